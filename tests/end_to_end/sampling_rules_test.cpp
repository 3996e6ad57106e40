// Sampling and texture reads judged by Direct3D's rules: each row is a small texture of known texels, a sampler and one
// read, whose expected value the row computes from the rules alone. Every row runs in the vertex and the geometry
// stage (streamed out) and, unless it takes its gradients from the pixel quad, in the pixel stage (one pixel of a
// point, read back from its target) and in a compute program of one thread (stored through a raw view), on every
// generation that has what the row reads (shader model 5 on Ryss alone), on both device kinds, in step and with the
// processor lagging. A switching device samples the vertex and geometry rows on the CPU path; Welk's compute programs
// run on the CPU compute engine of either kind; the graphics processor samples everything else. On Ryss the rows of
// offsets, gathers, comparisons and cube gradients read in a domain program too, and the pixel stage's comparison and
// offset rows read once more on a processor whose pixel programs compare, or move the address by the offsets, in
// their own code: by the sampler's rules still, the reference taken into the format's range, a slot with nothing
// bound giving 0, sample_c_lz at the level that the clamps and the bias choose, its offsets in that level's texels.
// The rows of arrays at a NaN index read once more, in every stage of every generation, on a processor whose
// programs hold the index below a limit: NaN still reads the first slice or cube.
//
// The rules, as the rows compute them:
// - A point filter reads texel floor(u * W); a linear one blends the texels around u * W - 0.5, each axis by its
//   fraction. Weights carry at least six bits of fraction, so the rows keep to weights of 1/64 or state their
//   tolerance. An sRGB texture is decoded before it is filtered.
// - Address modes apply to each axis apart, w too: wrap repeats, mirror reflects every period, mirror once reflects
//   about 0 and then clamps, clamp holds the edge texel, and border reads the sampler's border colour. Before them the
//   coordinate is reduced, wrap to its fraction and mirror to twice the fraction of its half, so that from 2^23 on it
//   is whole and an infinity becomes NaN, and the other modes to [-10, 10]; scaled to texels (less half a texel for a
//   linear filter) it is converted to fixed point, where a NaN is 0, which reads texel 0 alone (7.18.6 to 7.18.8,
//   3.2.4.1).
// - The border colour is returned as given where it lies in the range of the view's format, clamped into the range
//   where it does not; of the components that the format lacks the defaults are read, not the border's. It is given
//   in linear space, so that an sRGB format returns it as it stands, within the precision that the filter holds it
//   at (7.18.9.1).
// - The level of detail is log2 of the longer gradient in texels (zero gradients give minus infinity), plus the
//   sampler's bias (anything from -16 to 15.99) and sample_b's (clamped to that range), then clamped to [MinLOD,
//   MaxLOD] as max(MinLOD, min(MaxLOD, level)), below which minus infinity lies; a level of detail above 0 minifies,
//   else magnifies. The clamp's min and max lose a NaN to the other operand, so that a level of detail of NaN, with
//   a bias or not, becomes max(MinLOD, MaxLOD), and a MinLOD above MaxLOD holds whatever the level (7.18.11). A point
//   mip filter reads the nearest level, a linear one blends two, within the view's levels (the fifteenth of 16384
//   texels too). sample_c_lz starts from level 0 whatever the gradients, and is clamped as any level is.
// - A resource's own minimum level of detail counts the resource's levels and clamps every view's reads as MinLOD
//   does, after the sampler's clamps; a load below its whole part, a gather once it cuts off the view's level 0, and
//   every read where it lies past the view's last level are out of bounds; lod gives the level of detail as clamped
//   by both, 0 where no level is left; resinfo's level count does not see it, and its sizes of a level that it cuts
//   off are not judged (5.8, 22.4.2, 22.4.14, 22.5.6). A multisampled resource's one
//   level is left by a clamp of 0 alone, and the border of a level that the clamp cuts off is out of bounds too. Set on
//   a deferred context, the clamp holds from where the list runs it. A sample of a view that the clamp leaves without
//   levels is out of bounds through any sampler, a border sampler's too, and a comparison compares 0 (5.8.5,
//   5.8.6.3).
// - The two level clamps, a rule a line, as the rows of AddLevelClampRows, AddClampedDimensionRows and the clamp
//   tests after the table hold them to (Direct3D 11.3):
//   - 7.18.3: a sampler's MinLOD and MaxLOD are floats, its MipLODBias -16 to 15.99.
//   - 7.18.11: clampedLOD = max(MinLOD, min(MaxLOD, LOD + MipLODBias (+ sample_b's bias))), so that MinLOD wins over a
//     lower MaxLOD; a NaN loses to the other operand.
//   - 7.18.10: a point mip filter takes the integer part of the clamped level plus 0.5, a linear one blends the
//     integer part and the next by the fraction, both within the view's levels.
//   - 5.8.2: the resource's clamp is a queued command that holds for every read of every view after it, and none
//     before; set on a deferred context it is a command of the list.
//   - 5.8.3: it counts the resource's levels, the sampler's the view's: in the view it is the clamp less the view's
//     first level, and nothing where that is 0 or less.
//   - 5.8.4, 5.8.6.1: it applies after the sampler's clamps, as max(clamp, sampler-clamped LOD), its fraction blended
//     under a linear mip filter; its integer part is the first level that ld and gathers may read, a thousandth short
//     of the next level too.
//   - 5.8.6.2: a clamp above the sampler's MaxLOD holds over it, for samples of any level and for lod.
//   - 5.8.5, 5.8.6.3: a clamp past the view's last level leaves no level: every read, a border sampler's too, is out
//     of bounds, and lod gives 0 as its clamped level; so too however far or near past it lies (a thousandth), past
//     the last level of the longest chain of either feature level too.
//   - 5.8.5: sample_l asking for a level that the clamp cuts takes the clamp's; a border of a cut level is out of
//     bounds; ld* honour the clamp where they ignore the sampler's.
//   - 22.4.2 to 22.4.5: gathers read the view's level 0, out of bounds once the clamp cuts it; the comparisons
//     compare the out-of-bounds 0.
//   - 22.4.6, 22.4.7: ld of a level below the clamp's integer part is out of bounds; a multisampled resource's one
//     level is cut by any clamp above 0.
//   - 22.4.14: resinfo gives the view's level count whatever the clamp.
//   - 22.4.15 to 22.4.20: sample, sample_b and sample_d compute their level and sample_l and sample_c_lz give it (0
//     for the latter), and all clamp it by both clamps.
//   - 22.5.6: lod gives (clamped, unclamped) levels, the clamped one by both clamps.
// - An isotropic footprint filters anisotropically as a trilinear filter does, at any MaxAnisotropy; at a
//   MaxAnisotropy of 1 any footprint does, at the level of detail of its longer axis.
// - ld reads the texel at integer coordinates and level (or element, or sample); past the view's levels, slices,
//   texels or elements it reads 0 in the format's channels and the defaults of those it lacks: 0, and alpha 1 (an
//   integer 1 for an integer format). An ldms sample index past the count gives a result the text leaves undefined,
//   only that it stays in the device's memory (22.4.7): no row reads one. A sample of an array rounds its slice or
//   cube to the nearest, a tie to the even one, and clamps it to the array.
// - Immediate and register texel offsets move the texel addresses before the address modes, after the coordinate is
//   reduced, so also at huge coordinates; gather4_po's offsets are the low six bits of each component, as signed
//   integers. An immediate offset moves along the texture's own axes alone: never along an array's axis, and v and w
//   of a 1D texture and w of a 2D one count for nothing; a load's offset below 0 is out of bounds (22.4.6, 22.4.15).
//   An offset counts in texels of the level read, also where MinLOD or the resource's clamp chooses it (22.4.15).
// - The resource's swizzle orders the four components read, and the destination's mask then chooses those written;
//   the others keep what they held. Every operand is read through its swizzle, the components of the address that a
//   dimension does not read count for nothing (g and b of a 1D texture, b of a 2D one or of a 1D array, a load's
//   level of a buffer, a of ld2dms's address, which names no level), and a read leaves the registers of its operands
//   as they were (22.4.6, 22.4.7, 22.4.15). Each lane of many vertices, pixels or threads reads at its own address,
//   level, gradients, reference or offsets. ld returns a 32-bit float's bits as they are, a denormal's too (22.4.6).
// - The largest textures address every texel: 8192 along a 1D or 2D texture and 512 slices from feature level 10,
//   16384 and 2048 slices from 11, a volume 2048 deep, each coordinate at least 16.8 in fixed point (7.18.7, 7.18.8,
//   5.3.6.1, 5.3.8.1).
// - gather4 reads one component of the four texels of a bilinear footprint in the order (0,1), (1,1), (1,0), (0,0)
//   counted from the upper left texel (i0, j0), the default of a channel that the format lacks; gather4_c compares
//   each of them. Of the sampler only the address modes count: its filter (a comparison's too), anisotropy, bias and
//   level clamps change nothing, and the view's most detailed level is read (22.4.2 to 22.4.5). Float texels come
//   back as they are, denormals, zeros of either sign and infinities too (22.4.2, 22.4.4). Every gather runs in every
//   stage, the hull and the domain stages too (22.1.1).
// - A comparison passes where "reference OP texel" holds, per texel (border texels too, whose depth is the border
//   colour's red, clamped into the format's range as any border is), and the results are filtered as values, by a
//   linear filter as by a point one. The reference is first taken at the format's precision, as depth is for the
//   depth test: a normalised format turns NaN into 0, clamps to its range and rounds to the nearest step; a 32-bit
//   float compares as it is, under the rules of float comparisons: a denormal on either side is a zero of its sign,
//   and the two zeros are equal (22.4.19, 22.4.3, 3.1.3.2, 7.18.9.1). sample_c_lz starts from level 0 and the
//   sampler's bias moves it from there; without gradients an anisotropic filter is an isotropic one (22.4.20).
// - Formats decode as Direct3D defines: normalised codes over their maximum (a signed code of -2^(n-1) is -1), sRGB
//   colour channels through the sRGB curve and alpha linearly, shared exponents, small floats, block compression of
//   every kind, and depth read as the red channel; a format's missing channels read 0, and alpha 1.
// - Conversions to float are exact: a normalised code is the float nearest to its quotient over 2^n - 1 (2^(n-1) - 1
//   signed), and 0 and 255 of sRGB are 0 and 1. Half floats keep their denormals, which become normal floats, their
//   infinities, NaN and minus zero; the 11- and 10-bit floats their denormals, infinity and NaN; a shared exponent of
//   31 is a value like any other (3.1.5, 3.1.6, 3.2.2, 3.2.3).
// - A format's missing channels take their defaults in every dimension (1D and its arrays, 2D arrays, volumes, cubes,
//   typed buffers) and through every read: ld, sample, gather of the missing channel, border; the integer 1 for
//   alpha where the first channel present is an integer, gather too. Outside the view's texels, levels, slices or
//   elements, ld reads 0 in the format's own channels: alpha 0 where the format has it (alpha alone too), 1 where it
//   does not. A stencil view reads the stencil in green, its blue 0 and alpha the integer 1. A slot with nothing bound
//   reads 0 in every channel, alpha too (19.1.3.3, 22.4.2, 22.4.6, 7.18.9.1).
// - A sub-sampled pair gives each of its texels its own green and the pair's red and blue (19.4).
// - Block-compressed texels, read by ld and by a point sample at their centres alike (19.5.2 to 19.5.14): BC6H and
//   BC7 decode bit for bit as the text's decoder does, each BC7 channel an 8-bit code whose float is exact (3.2.3.2),
//   in every mode, rotation and index selector. BC1 to BC5 may promote their end points (19.5.3, 19.5.4) or divide
//   as they like, within an absolute error of the format (1/255 for the colours and BC2 and BC3 alpha, 1/65535 for
//   BC4 and BC5, 1/32767 signed) plus 3% of the distance between the two end points, stored or promoted, whichever
//   is the larger; a value that the text's decoder gives as 0, 1 or -1 is exact, and so are BC4's and BC5's end
//   points. BC1's derived colours are 2/3 and 1/3 (or 1/2 and transparent black) of the promoted 8-bit end points;
//   BC4's and BC5's are sevenths or fifths of the end points as values, where a signed code of -128 is -1 like -127
//   and the two are compared as signed codes. The sRGB forms blend in sRGB space and then take the curve as an
//   8-bit sRGB channel does, within half a unit on the sRGB side, and one more unit for a palette finer than 8 bits
//   (19.5.6); alpha stays linear. Rows whose tolerance is tighter than the text's are older and hold on every path.
// - A block-compressed texture is filtered as its decoded texels, across the edges of its blocks as within them; an
//   sRGB one is decoded to linear before the blend. A level smaller than a block has the texels of its own size: its
//   address modes wrap and clamp at them and ld past them reads 0. Blocks lie where the texture's levels, slices,
//   depth slices and faces put them, at any row length.
// - CopySubresourceRegion moves a box of blocks as they are, a box at a level's edge or of a whole level smaller
//   than a block too, also into the sRGB format of the family, and leaves the blocks around it; a map of a dynamic
//   compressed texture takes its rows of blocks at the map's pitch.
// - A cube direction selects the face of its major axis and its coordinates on that face, the minor components over the
//   major one at any magnitude, 0 where the major one is infinite (7.18.7); a linear filter at an edge blends the
//   texels of the neighbouring face. sample_d projects its gradients onto the face of the major axis, z's before y's
//   before x's on a tie, by the quotient rule, and measures them in half the face's texels a unit (7.18.11). At a
//   corner the texel missing where three faces meet is the mean of the three that do (gather4 and its comparison); a
//   linear filter may instead share its weight between the two beside it, so the rows' corner texels are those where
//   the two ways agree, or their comparisons within the tolerance. So at every edge and every corner, from each face
//   that meets there. gather4_c compares before it takes the mean; the text lets the missing texel's result be any of
//   0, 1/3, 2/3 and 1 (22.4.3), which the sweep leaves unjudged and the older corner row holds to the mean.
// - resinfo gives the level's width, height and depth or slice count (at least 1 for an array), 0 past the levels,
//   and the view's level count in w, through the resource's swizzle; sampleinfo gives the sample count; samplepos
//   past the sample count gives 0, and within it, of a resource of the standard pattern, the standard positions of
//   2, 4 and 8 samples (those that the device offers), and of the centre pattern 0. A one-sample resource holds its
//   sample at the pixel's centre, the trivial standard pattern (19.2.4): sampleinfo 1, samplepos 0. Quality levels
//   from 0 up are the vendor's patterns, which the text does not place: no row asks for their positions.
// - The queries beside the samples, a rule a line, as the rows of AddQuerySweepRows hold them to (Direct3D 11.3):
//   - 22.4.14: resinfo gives x the width, y the height or a 1D array's slices, z the depth or a 2D array's slices,
//     and 0 where the dimension has none (1D: y and z, 1D array and 2D and cube: z); w the view's level count.
//   - 22.4.14: sizes and counts are the view's, from its first level and slice; a multisampled view's are in texels,
//     of its one level.
//   - 22.4.14: _rcpFloat inverts the width, height and depth alone, never a slice count nor a 0 that the dimension
//     does not return; past the view's levels the sizes are 0, whose reciprocals are infinities, and w stays.
//   - 22.4.14: of a cube array z is undefined (no row compares it); of a slot with nothing bound every size and the
//     level count are 0, the reciprocals infinities; the level is the component that its operand selects.
//   - 22.4.21: sampleinfo gives (count, 0, 0, 0) through the resource's swizzle, as a float or with _uint an integer,
//     of a multisampled array view too, and of the rasterizer the count of its target; 0 of an empty slot.
//   - 22.4.22: samplepos gives (x, y, 0, 0) through the swizzle, for the index that its operand selects, a register's
//     too; an index past the count, 2^31 and 2^32 - 1 too, gives a zero vector, and an empty slot 0.
//   - 22.4.22, 19.2.4: of a view of two or eight samples, the positions of its own count and pattern, the centre of
//     each sample of the centre pattern, a zero vector from the count on, and the destination's other components kept
//     (AddSamplePatternRows).
//   - 22.4.1: bufinfo writes every component of its mask with the view's elements: of a typed view in its format's
//     elements, of a raw view in bytes, of a structured view in structures, counted from the view's first element.
//   - 22.4.7: ld2dms of a sample within the view reads the format's components and the defaults of the missing ones
//     (0, and alpha 1, an integer 1 for an integer format); past the view's texels or slices, a negative coordinate
//     and an offset counted, 0 in the format's components and the defaults in the others; of an empty slot 0 in all.
//   - 22.5.6: lod gives (clamped, unclamped, 0, 0) of 1D, 2D, 3D and cube views, measured in the view's level 0; a
//     cube's by the gradients projected onto the major face, in half the face's texels a unit (7.18.11); 0 of an
//     empty slot.
//   - 7.18.17, 22.4.3, 22.4.5: every sample, gather and comparison of a slot with nothing bound gives 0 in all
//     components, where comparing a reference of -1 against a texel of 0 would pass.
//
// - The filters and the choice of levels, a rule a line, as the rows of FilterSweepRows and the quad test hold them
//   to (Direct3D 11.3):
//   - 7.18.3, 7.18.10: a filter names the minification, magnification and mip filters apart; an anisotropic filter
//     selects its levels as a linear mip filter does.
//   - 7.18.11: magnification where the clamped level of detail is 0 or less, minification above; the choice comes
//     after the clamps, so that MinLOD above 0 minifies a magnified footprint and MaxLOD of 0 or less magnifies a
//     minified one.
//   - 7.18.10, 7.18.16.1: a point mip filter reads the integer part of the level plus 0.5 (0.5 reads level 1), a linear
//     one blends the integer part and the next by the fraction, at least 8 bits of it.
//   - 7.18.8, 7.18.16.1: a linear filter blends the texels around u * W - 0.5 by the fraction, at least 8 bits of it;
//     the rows keep to weights that 8 bits hold, where the filter's result is exact.
//   - 7.18.11: gradients are measured in texels of the view's most detailed level, which a view that starts at level 1
//     takes from that level; a level's size is that of level 0 halved and rounded down, at least 1, along each axis
//     apart, on textures of any size; a volume's level of detail takes w's gradients too.
//   - 7.18.11: anisotropic filtering applies to 2D textures alone: the ratio is major^2 / determinant, limited to
//     MaxAnisotropy, the level of detail log2 of the minor axis (major / ratio where the ratio is limited); a volume
//     with an anisotropic filter takes the isotropic level of detail, log2 of the longer gradient.
//   - 22.4.20: sample_c_lz starts from level 0, the sampler's bias and clamps move it from there; the comparison forms
//     of every filter compare each texel and filter the results as the filter of the same name filters values.
//   - 3.2.3, 19.1, 7.18.16.3: an sRGB texel is decoded before it is filtered, across texels and levels alike; a signed
//     normalised code of -2^(n-1) is -1 as -2^(n-1) + 1 is, so a filter of either gives -1; a format's missing channels
//     read 0 and alpha 1 after filtering; small floats filter as the values they hold.
//   - 7.18.11, 22.5.2: a sample in the pixel stage takes its gradients from its quad, also where the primitive
//     covers part of it.
//   - 7.18.11: an anisotropic footprint of ratio above 1 is judged on the CPU path alone, as the processor model
//     filters it as a linear one.
//
// Not judged, for want of a settled rule: the border of a float format with a sign above its largest value; an
// anisotropic filter at a cube's edges, which the text holds only to be no worse than a trilinear one (7.18.13); and
// comparisons of formats other than the depth formats' red views, R16_UNORM and R32_FLOAT, which the text leaves to
// a format list outside it and the device's format support does not list apart. The texel that a point filter reads
// at a direction between two faces (a tie of major axes): the face is z's before y's before x's (7.18.7), but the
// direction meets it at its edge, at a coordinate of 1, where the text pins neither the last texel of the face nor
// the first of the next (7.18.12 pins a linear filter's spill and the corner's blend alone): no row asks, and the
// rows of ties judge the level of detail alone. Where a coordinate is or becomes NaN (wrap or mirror of an infinity)
// the text does not say whether an offset moves texel 0 that the conversion makes of it, or is lost with the NaN: no
// row asks. A direction with a NaN component is not judged either.
#include "host/kernel/device_kind_setting.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"
#include "tests/end_to_end/stage_reads.h"
#include "tests/end_to_end/streamed_points.h"
#include "tests/end_to_end/triangle_stages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace Host {
namespace {

using Shader::Vector;

// What a row's read needs of the generation: shader model 4.1 (every profile here) or 5.
enum class Model { Four, Five };

// The stages a row's read runs in: sample, sample_b and sample_c take gradients from the pixel quad.
// A row that runs in the streamed stages also runs in a compute program.
// The hull and domain stages, of shader model 5, are read by the rows that ask for them alone.
enum StageSet : uint32_t {
    kStreamed = 1,
    kPixel = 2,
    kCompute = 4,
    kEveryStage = kStreamed | kPixel | kCompute,
    kTessellation = 8,
};

struct STexture {
    SResourceDescription Resource;
    std::vector<uint8_t> Bytes; // every subresource, packed; none for a multisampled texture
    SViewDescription View = {};
    std::string Declaration = "texture2d"; // of t1, as dcl_resource_ names it
    std::optional<Color> Cleared = {};     // of a render target, before it is read
    // What is written into the texture after it is made and before it is read; it keeps what it makes in `kept`.
    std::function<void(CDevice& device, const CResource& texture, std::vector<CResource>& kept)> Written = {};
    std::string ReturnType = "float"; // of each of t1's components
    float ResourceMinLod = 0;         // the resource's own clamp on its levels, set once it is made
};

struct SRow {
    std::string Name;
    STexture Texture;
    D3D10_DDI_SAMPLER_DESC Sampler;
    // The read, writing o0: $a and $b stand for the row's two inputs, $p for the pixel's position (pixel stage only).
    std::string Instruction;
    Vector A, B;
    Vector Expected;
    float Tolerance = 0; // Below 0: the bits must be the expected bits.
    uint32_t Mask = 0xF; // The components compared.
    Model Needs = Model::Four;
    uint32_t Stages = kEveryStage;
    // A texture bound at t2 as well, sampled through the same s0; $t then stands for a temporary of the read's own.
    std::optional<STexture> Second = {}; // How many views the program also declares from t3 on, left unbound, and
                                         // samples through s0 at $a, adding the
    // x of each read to z of the result (which such a row leaves out of its mask): with a second texture, sixteen of
    // them give the program more pairs of a sampler and a view than a processor has samplers.
    uint32_t Crowd = 0;
    // Judged on the CPU path alone (the streamed stages of a switching device, Welk's compute programs): the
    // processor model filters an anisotropic footprint as a linear one, so it cannot judge the hardware path's.
    bool CpuPathOnly = false;
};

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kExactBits = -1;

// A float as a row's name gives it, to its last digit.
std::string Decimal(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

template <typename T>
std::vector<uint8_t> BytesOf(const std::vector<T>& values)
{
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

D3D10_DDI_SAMPLER_DESC Sampler(D3D10_DDI_FILTER filter, D3D10_DDI_TEXTURE_ADDRESS_MODE mode,
                               std::array<float, 4> border = {0.25f, 0.5f, 1.0f, 0.0f})
{
    D3D10_DDI_SAMPLER_DESC sampler = SamplerDescription(filter, mode);
    std::copy(border.begin(), border.end(), sampler.BorderColor);
    return sampler;
}

constexpr D3D10_DDI_FILTER kPoint = D3D10_DDI_FILTER_MIN_MAG_MIP_POINT;
constexpr D3D10_DDI_FILTER kLinear = D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR;
constexpr D3D10_DDI_TEXTURE_ADDRESS_MODE kWrap = D3D10_DDI_TEXTURE_ADDRESS_WRAP;
constexpr D3D10_DDI_TEXTURE_ADDRESS_MODE kMirror = D3D10_DDI_TEXTURE_ADDRESS_MIRROR;
constexpr D3D10_DDI_TEXTURE_ADDRESS_MODE kClamp = D3D10_DDI_TEXTURE_ADDRESS_CLAMP;
constexpr D3D10_DDI_TEXTURE_ADDRESS_MODE kBorder = D3D10_DDI_TEXTURE_ADDRESS_BORDER;
constexpr D3D10_DDI_TEXTURE_ADDRESS_MODE kMirrorOnce = D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE;

// A point comparison that passes where the reference is less than the texel, clamped.
D3D10_DDI_SAMPLER_DESC PointLess()
{
    D3D10_DDI_SAMPLER_DESC sampler = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
    sampler.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    return sampler;
}

// ---- A 4 x 4 grid of R32_FLOAT texels and a sampler of its values by the rules ----

constexpr int32_t kGrid = 4;

// Texel (x, y) of the grid holds 1 + x + 4y: 1 to 16, distinct, so that any texel read in place of another shows.
float GridValue(int32_t x, int32_t y)
{
    return static_cast<float>(1 + x + kGrid * y);
}

// The comparison grid holds (x + 4y) / 16: values in [0, 1), exact in every float format.
float DepthValue(int32_t x, int32_t y)
{
    return static_cast<float>(x + kGrid * y) / 16;
}

STexture GridTexture(const std::function<float(int32_t, int32_t)>& value)
{
    std::vector<float> texels;
    for (int32_t y = 0; y < kGrid; ++y) {
        for (int32_t x = 0; x < kGrid; ++x) {
            texels.push_back(value(x, y));
        }
    }
    return {{.Format = DXGI_FORMAT_R32_FLOAT, .Width = kGrid, .Height = kGrid}, BytesOf(texels)};
}

// The texel index that an address mode makes of index `i` along an axis of `size` texels; none for the border.
std::optional<int32_t> Address(D3D10_DDI_TEXTURE_ADDRESS_MODE mode, int32_t i, int32_t size)
{
    switch (mode) {
    case D3D10_DDI_TEXTURE_ADDRESS_WRAP:
        return ((i % size) + size) % size;
    case D3D10_DDI_TEXTURE_ADDRESS_MIRROR: {
        const int32_t m = ((i % (2 * size)) + 2 * size) % (2 * size);
        return m < size ? m : 2 * size - 1 - m;
    }
    case D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE:
        return std::clamp(i < 0 ? -1 - i : i, 0, size - 1);
    case D3D10_DDI_TEXTURE_ADDRESS_BORDER:
        return i >= 0 && i < size ? std::optional(i) : std::nullopt;
    default:
        return std::clamp(i, 0, size - 1);
    }
}

struct SGridSampler {
    std::function<float(int32_t, int32_t)> Value = GridValue;
    D3D10_DDI_TEXTURE_ADDRESS_MODE U = kClamp, V = kClamp;
    float Border = 0.25f;

    float Fetch(int32_t x, int32_t y) const
    {
        const std::optional<int32_t> ax = Address(U, x, kGrid), ay = Address(V, y, kGrid);
        return ax && ay ? Value(*ax, *ay) : Border;
    }

    float Point(float u, float v, int32_t dx = 0, int32_t dy = 0) const
    {
        return Fetch(static_cast<int32_t>(std::floor(u * kGrid)) + dx,
                     static_cast<int32_t>(std::floor(v * kGrid)) + dy);
    }

    // The upper left texel of the bilinear footprint of (u, v), and the weights toward the next texels.
    static std::array<float, 4> Footprint(float u, float v)
    {
        const float x = u * kGrid - 0.5f, y = v * kGrid - 0.5f;
        return {std::floor(x), std::floor(y), x - std::floor(x), y - std::floor(y)};
    }

    // Filters the four texels of the footprint as `of` makes them values.
    float Bilinear(
        float u, float v, const std::function<float(float)>& of = [](float t) { return t; }) const
    {
        const auto [x0, y0, a, b] = Footprint(u, v);
        const auto i = static_cast<int32_t>(x0), j = static_cast<int32_t>(y0);
        const float top = (1 - a) * of(Fetch(i, j)) + a * of(Fetch(i + 1, j));
        const float bottom = (1 - a) * of(Fetch(i, j + 1)) + a * of(Fetch(i + 1, j + 1));
        return (1 - b) * top + b * bottom;
    }

    // The four texels of the footprint in gather's order: (0,1), (1,1), (1,0), (0,0).
    std::array<float, 4> Gather(float u, float v, int32_t dx = 0, int32_t dy = 0) const
    {
        const auto [x0, y0, a, b] = Footprint(u, v);
        const int32_t i = static_cast<int32_t>(x0) + dx, j = static_cast<int32_t>(y0) + dy;
        return {Fetch(i, j + 1), Fetch(i + 1, j + 1), Fetch(i + 1, j), Fetch(i, j)};
    }
};

Vector Gathered(const std::array<float, 4>& texels)
{
    return F(texels[0], texels[1], texels[2], texels[3]);
}

const std::string kSampleLevel0 = "sample_l o0, $a, t1.xyzw, s0, l(0)";

// Every float of 2^23 and more is a whole number: wrap reduces it to a fraction of 0, and mirror too from 2^24 on, so
// it reads the first texel (a linear filter blends the last and the first halfway); 2^23 + 1 is odd, which mirror
// reflects onto the last texel. On 4 texels and on 3, whose period no power of two divides.
void AddHugeCoordinateRows(std::vector<SRow>& rows)
{
    const STexture grid = GridTexture(GridValue);
    const STexture three{{.Format = DXGI_FORMAT_R32_FLOAT, .Width = 3, .Height = 1},
                         BytesOf(std::vector<float>{1, 2, 3})};
    struct SCase {
        D3D10_DDI_FILTER Filter;
        D3D10_DDI_TEXTURE_ADDRESS_MODE Mode;
        float U;
        float Grid, Three; // what the grid's row 1 and the three texels read
    };
    const float first = GridValue(0, 1), last = GridValue(3, 1);
    const SCase kCases[] = {
        {kPoint, kWrap, 2147483648.0f, first, 1},
        {kPoint, kWrap, 3e9f, first, 1},
        {kPoint, kWrap, -3e9f, first, 1},
        {kPoint, kWrap, 1e10f, first, 1},
        {kPoint, kWrap, 1e20f, first, 1},
        {kLinear, kWrap, 3e9f, (first + last) / 2, 2},
        {kLinear, kWrap, -3e9f, (first + last) / 2, 2},
        {kPoint, kMirror, 1e10f, first, 1},
        {kPoint, kMirror, -1e20f, first, 1},
        {kLinear, kMirror, 3e9f, first, 1},
        {kPoint, kMirror, 8388609.0f, last, 3},
    };
    for (const SCase& c : kCases) {
        const std::string name = std::string(c.Filter == kPoint ? "point" : "linear") +
                                 (c.Mode == kWrap ? " wrap" : " mirror") + " at u = " + Decimal(c.U);
        rows.push_back({name, grid, Sampler(c.Filter, c.Mode), kSampleLevel0, F(c.U, 0.375f), {}, Red(c.Grid), 1e-5f});
        rows.push_back({name + " on three texels",
                        three,
                        Sampler(c.Filter, c.Mode),
                        kSampleLevel0,
                        F(c.U, 0.5f),
                        {},
                        Red(c.Three),
                        1e-5f});
    }
}

// Four R32_FLOAT texels of a 1D texture, holding 1 to 4.
STexture LineTexture()
{
    return {{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 4},
            BytesOf(std::vector<float>{1, 2, 3, 4}),
            {},
            "texture1d"};
}

// A 1D array of four slices of four texels, texel x of slice s holding 100 s + x.
STexture LineArray()
{
    std::vector<float> lines;
    for (int32_t slice = 0; slice < 4; ++slice) {
        for (int32_t x = 0; x < 4; ++x) {
            lines.push_back(static_cast<float>(100 * slice + x));
        }
    }
    return {{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 4, .ArraySize = 4},
            BytesOf(lines),
            {},
            "texture1darray"};
}

// A volume of 2 x 2 x 4 texels, each holding its z + 1.
STexture DepthVolume()
{
    std::vector<float> depths;
    for (int32_t z = 0; z < 4; ++z) {
        depths.insert(depths.end(), 4, static_cast<float>(z + 1));
    }
    return {
        {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 2, .Depth = 4},
        BytesOf(depths),
        {},
        "texture3d"};
}

// A typed view of the last three of a buffer of four floats, 1.5 to 4.5.
STexture BufferOfFour()
{
    return {{.Dimension = D3D10DDIRESOURCE_BUFFER, .Format = DXGI_FORMAT_UNKNOWN, .Width = 16},
            BytesOf(std::vector<float>{1.5f, 2.5f, 3.5f, 4.5f}),
            {.Format = DXGI_FORMAT_R32_FLOAT, .Dimension = D3D10DDIRESOURCE_BUFFER, .First = 1, .Count = 3},
            "buffer"};
}

// Slices of 4 x 4 texels over two levels (defined with the loads).
STexture ArrayTexture(const SViewDescription& view = {}, uint32_t slices = 2);

const char* ModeName(D3D10_DDI_TEXTURE_ADDRESS_MODE mode)
{
    switch (mode) {
    case D3D10_DDI_TEXTURE_ADDRESS_WRAP:
        return "wrap";
    case D3D10_DDI_TEXTURE_ADDRESS_MIRROR:
        return "mirror";
    case D3D10_DDI_TEXTURE_ADDRESS_CLAMP:
        return "clamp";
    case D3D10_DDI_TEXTURE_ADDRESS_BORDER:
        return "border";
    default:
        return "mirror once";
    }
}

// What a point or linear filter reads along an axis of `size` texels at the normalised coordinate u, as Direct3D
// addresses it: wrap keeps u's fraction, mirror the fraction of u / 2, twice over, and the other modes clamp u to
// [-10, 10]; the result is scaled (less half a texel for a linear filter) and converted to fixed point, where a NaN is
// 0; an immediate offset moves the texels, and then the address mode applies to each, and `fetch` gives a texel's
// value.
float AlongAxis(D3D10_DDI_FILTER filter, D3D10_DDI_TEXTURE_ADDRESS_MODE mode, float u, int32_t size,
                const std::function<float(int32_t)>& fetch, float border, int32_t offset = 0)
{
    float reduced = u;
    if (mode == kWrap) {
        reduced = u - std::floor(u);
    } else if (mode == kMirror) {
        reduced = (u / 2 - std::trunc(u / 2)) * 2;
    } else if (u <= -10) {
        reduced = -10;
    } else if (u >= 10) {
        reduced = 10;
    }
    const bool linear = filter == kLinear;
    float scaled = reduced * static_cast<float>(size) - (linear ? 0.5f : 0.0f);
    if (std::isnan(scaled)) {
        scaled = 0;
    }
    const float first = std::floor(scaled), weight = linear ? scaled - first : 0;
    const auto texel = [&](int32_t i) {
        const std::optional<int32_t> at = Address(mode, i, size);
        return at ? fetch(*at) : border;
    };
    const auto i = static_cast<int32_t>(first) + offset;
    return weight == 0 ? texel(i) : (1 - weight) * texel(i) + weight * texel(i + 1);
}

// Coordinates that range reduction and the conversion to fixed point decide: 2^23 and more, whose fraction is 0; minus
// zero; the infinities, whose fraction is NaN in wrap and mirror and which the other modes clamp; and NaN, which the
// conversion makes 0. Every address mode and both filters along u of a 2D texture, and the point filter along the
// only axis of a 1D texture, the w of a volume and the u of an array's slice.
void AddSpecialCoordinateRows(std::vector<SRow>& rows)
{
    constexpr D3D10_DDI_TEXTURE_ADDRESS_MODE kModes[] = {kWrap, kMirror, kClamp, kBorder, kMirrorOnce};
    constexpr float kSpecial[] = {8388608.0f, 2147483648.0f, 1e20f, -1e20f, -0.0f, kInf, -kInf, kNaN};
    constexpr float kBorderRed = 0.25f;
    const STexture grid = GridTexture(GridValue);
    const STexture line = LineTexture();
    const STexture volume = DepthVolume();
    const STexture array = ArrayTexture();
    for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : kModes) {
        for (const float u : kSpecial) {
            const std::string at = std::string(" ") + ModeName(mode) + " at " + Decimal(u);
            for (const D3D10_DDI_FILTER filter : {kPoint, kLinear}) {
                // Row 1 of the grid, which v = 0.375 reads alone under either filter.
                const float reads = AlongAxis(
                    filter, mode, u, kGrid, [](int32_t x) { return GridValue(x, 1); }, kBorderRed);
                rows.push_back({std::string(filter == kPoint ? "point" : "linear") + at,
                                grid,
                                Sampler(filter, mode),
                                kSampleLevel0,
                                F(u, 0.375f),
                                {},
                                Red(reads),
                                1e-5f});
            }
            // The offset moves whole texels after the coordinate is reduced, also where it is huge. Where the
            // coordinate is or becomes NaN the text leaves open whether the offset moves texel 0: no row asks.
            for (const int32_t offset : {-1, 3}) {
                if (std::isnan(u) || (std::isinf(u) && (mode == kWrap || mode == kMirror))) {
                    break;
                }
                const float reads = AlongAxis(
                    kLinear, mode, u, kGrid, [](int32_t x) { return GridValue(x, 1); }, kBorderRed, offset);
                rows.push_back({"linear with offset " + std::to_string(offset) + at,
                                grid,
                                Sampler(kLinear, mode),
                                "sample_l_aoffimmi(" + std::to_string(offset) + ",0,0) o0, $a, t1.xyzw, s0, l(0)",
                                F(u, 0.375f),
                                {},
                                Red(reads),
                                1e-5f});
                rows.push_back(
                    {"point with offset " + std::to_string(offset) + at,
                     grid,
                     Sampler(kPoint, mode),
                     "sample_l_aoffimmi(" + std::to_string(offset) + ",0,0) o0, $a, t1.xyzw, s0, l(0)",
                     F(u, 0.375f),
                     {},
                     Red(AlongAxis(
                         kPoint, mode, u, kGrid, [](int32_t x) { return GridValue(x, 1); }, kBorderRed, offset)),
                     1e-5f});
            }
            const auto point = [&](int32_t size, const std::function<float(int32_t)>& fetch) {
                return Red(AlongAxis(kPoint, mode, u, size, fetch, kBorderRed));
            };
            rows.push_back({"point of a 1D texture" + at,
                            line,
                            Sampler(kPoint, mode),
                            kSampleLevel0,
                            F(u),
                            {},
                            point(4, [](int32_t x) { return static_cast<float>(x + 1); }),
                            1e-5f});
            rows.push_back({"point of a volume along w" + at,
                            volume,
                            Sampler(kPoint, mode),
                            kSampleLevel0,
                            F(0.25f, 0.75f, u),
                            {},
                            point(4, [](int32_t z) { return static_cast<float>(z + 1); }),
                            1e-5f});
            // Slice 1, row 2 of the array: texels 100 + the grid's value.
            rows.push_back({"point of an array's slice" + at,
                            array,
                            Sampler(kPoint, mode),
                            kSampleLevel0,
                            F(u, 0.625f, 1),
                            {},
                            point(kGrid, [](int32_t x) { return 100 + GridValue(x, 2); }),
                            1e-5f});
        }
    }
}

void AddFilterAndAddressRows(std::vector<SRow>& rows)
{
    struct SCase {
        const char* Name;
        D3D10_DDI_FILTER Filter;
        D3D10_DDI_TEXTURE_ADDRESS_MODE U, V;
        float X, Y;
    };
    // The coordinates keep off texel edges, where a point filter's choice rests on rounding.
    constexpr SCase kCases[] = {
        {"point inside", kPoint, kClamp, kClamp, 0.375f, 0.625f},
        {"point wrap", kPoint, kWrap, kWrap, 1.375f, -0.375f},
        {"point mirror", kPoint, kMirror, kMirror, -0.375f, 1.375f},
        {"point mirror twice over", kPoint, kMirror, kMirror, 2.875f, -2.375f},
        {"point mirror once", kPoint, kMirrorOnce, kMirrorOnce, -0.375f, -1.625f},
        {"point mirror once just below zero", kPoint, kMirrorOnce, kMirrorOnce, -0.125f, -0.875f},
        {"point clamp", kPoint, kClamp, kClamp, 7.3f, -2.0f},
        {"point border", kPoint, kBorder, kBorder, 1.1f, 0.375f},
        {"point wrap along u, clamp along v", kPoint, kWrap, kClamp, 1.375f, 1.375f},
        {"point mirror along u, border along v", kPoint, kMirror, kBorder, -0.125f, -0.125f},
        {"linear inside", kLinear, kClamp, kClamp, 0.4375f, 0.75f},
        {"linear wrap at the edge", kLinear, kWrap, kWrap, 0.0f, 0.375f},
        {"linear wrap at the corner", kLinear, kWrap, kWrap, 1.0f, 0.0f},
        {"linear mirror at the edge", kLinear, kMirror, kMirror, 0.0f, 0.375f},
        {"linear mirror once far out", kLinear, kMirrorOnce, kMirrorOnce, -0.96875f, 0.375f},
        {"linear mirror once about zero", kLinear, kMirrorOnce, kMirrorOnce, 0.0f, -0.0625f},
        {"linear mirror once across its reflection", kLinear, kMirrorOnce, kMirrorOnce, -0.4375f, -1.0625f},
        {"linear clamp at the edge", kLinear, kClamp, kClamp, 1.0f, 0.375f},
        {"linear border at the edge", kLinear, kBorder, kBorder, 0.0f, 0.375f},
        {"linear border at the corner", kLinear, kBorder, kBorder, 0.0f, 0.0f},
        {"linear border far out", kLinear, kBorder, kBorder, 0.5f, -3.0f},
    };
    for (const SCase& c : kCases) {
        const SGridSampler grid{.U = c.U, .V = c.V};
        const bool linear = c.Filter == kLinear;
        D3D10_DDI_SAMPLER_DESC sampler = Sampler(c.Filter, c.U);
        sampler.AddressV = c.V;
        // A border texel of an R32_FLOAT view is compared in red alone, which the format has.
        rows.push_back({c.Name,
                        GridTexture(GridValue),
                        sampler,
                        kSampleLevel0,
                        F(c.X, c.Y),
                        {},
                        Red(linear ? grid.Bilinear(c.X, c.Y) : grid.Point(c.X, c.Y)),
                        1e-5f,
                        c.U == kBorder || c.V == kBorder ? 0x1u : 0xFu});
    }
    // A weight of 0.3 is not a multiple of 1/64: six bits of fraction put it within 1/128 of the texels' difference.
    // At level of detail 0 the magnification filter applies, above 0 the minification filter (of level 0 still).
    // Immediate offsets move the texel before the address mode.
    const SGridSampler grid, wrapped{.U = kWrap, .V = kWrap};
    struct SCoordinateCase {
        const char* Name;
        D3D10_DDI_FILTER Filter;
        D3D10_DDI_TEXTURE_ADDRESS_MODE Mode;
        const char* Instruction;
        float X, Y;
        float Reads;
        float Tolerance = 1e-5f;
    };
    constexpr D3D10_DDI_FILTER kMinifyLinearly = D3D10_DDI_FILTER_MIN_LINEAR_MAG_MIP_POINT;
    const SCoordinateCase kCoordinateCases[] = {
        {"linear weight between steps", kLinear, kClamp, kSampleLevel0.c_str(), 0.45f, 0.625f,
         grid.Bilinear(0.45f, 0.625f), 1.0f / 128},
        {"magnification at level of detail 0", kMinifyLinearly, kClamp, kSampleLevel0.c_str(), 0.4375f, 0.75f,
         grid.Point(0.4375f, 0.75f)},
        {"minification above level of detail 0", kMinifyLinearly, kClamp, "sample_l o0, $a, t1.xyzw, s0, l(0.5)",
         0.4375f, 0.75f, grid.Bilinear(0.4375f, 0.75f)},
        {"point with an immediate offset", kPoint, kClamp, "sample_l_aoffimmi(1,-1,0) o0, $a, t1.xyzw, s0, l(0)",
         0.375f, 0.375f, grid.Point(0.375f, 0.375f, 1, -1)},
        {"point with an offset that wraps", kPoint, kWrap, "sample_l_aoffimmi(2,-3,0) o0, $a, t1.xyzw, s0, l(0)",
         0.875f, 0.375f, wrapped.Point(0.875f, 0.375f, 2, -3)},
        // Texels -7 and -6 along u, 9 and 10 along v: all four clamp to texel (0, 3).
        {"linear with an offset off the edge", kLinear, kClamp, "sample_l_aoffimmi(-8,7,0) o0, $a, t1.xyzw, s0, l(0)",
         0.4375f, 0.75f, GridValue(0, 3)},
    };
    for (const SCoordinateCase& c : kCoordinateCases) {
        rows.push_back({c.Name,
                        GridTexture(GridValue),
                        Sampler(c.Filter, c.Mode),
                        c.Instruction,
                        F(c.X, c.Y),
                        {},
                        Red(c.Reads),
                        c.Tolerance});
    }
    // An sRGB texture filters what it decodes: halfway from black to white is 0.5, in colour and in alpha.
    const STexture blackToWhite{{.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, .Width = 2, .Height = 1},
                                {0, 0, 0, 0, 255, 255, 255, 255}};
    rows.push_back({"linear filter of sRGB texels",
                    blackToWhite,
                    Sampler(kLinear, kClamp),
                    kSampleLevel0,
                    F(0.5f, 0.5f),
                    {},
                    F(0.5f, 0.5f, 0.5f, 0.5f),
                    1.0f / 128});
    AddHugeCoordinateRows(rows);
    AddSpecialCoordinateRows(rows);
    // A volume of 2 x 2 x 4 texels, each holding its z: the address modes along w.
    STexture volume{
        {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 2, .Depth = 4},
        {},
        {},
        "texture3d"};
    std::vector<float> depths;
    for (int32_t z = 0; z < 4; ++z) {
        depths.insert(depths.end(), 4, static_cast<float>(z));
    }
    volume.Bytes = BytesOf(depths);
    for (const auto& [name, mode, w, reads] : {std::tuple{"volume wrapped along w", kWrap, -0.375f, 2.0f},
                                               std::tuple{"volume mirrored along w", kMirror, 1.125f, 3.0f},
                                               std::tuple{"volume clamped along w", kClamp, -4.0f, 0.0f}}) {
        rows.push_back({name, volume, Sampler(kPoint, mode), kSampleLevel0, F(0.25f, 0.75f, w), {}, Red(reads), 0});
    }
}

// The border colour of each format class, in the range of the format, is returned as it stands; of a format that
// lacks components, only its own are used and the others read as its defaults; and each is clamped into the range of
// the format (a float without a sign holds nothing below 0, a shared exponent nothing above 511/512 of 2^16).
void AddBorderColourRows(std::vector<SRow>& rows)
{
    struct SCase {
        const char* Name;
        DXGI_FORMAT Format;
        std::array<float, 4> Border;
        std::optional<std::array<float, 4>> Expected; // none: the border itself
        float Tolerance;
    };
    // Normalised formats may hold the border at the format's precision: half a step.
    const SCase kCases[] = {
        {"border colour of a float format", DXGI_FORMAT_R32G32B32A32_FLOAT, {0.25f, 2.0f, -3.0f, 0.75f}, {}, 1e-6f},
        {"border colour of a half format", DXGI_FORMAT_R16G16B16A16_FLOAT, {0.25f, 2.0f, -3.0f, 0.75f}, {}, 1e-3f},
        {"border colour of a unorm format", DXGI_FORMAT_R8G8B8A8_UNORM, {0.25f, 0.5f, 1.0f, 0.0f}, {}, 0.5f / 255},
        {"border colour of a snorm format", DXGI_FORMAT_R8G8B8A8_SNORM, {-0.5f, 0.25f, 1.0f, -1.0f}, {}, 0.5f / 127},
        {"border colour of a wide unorm format", DXGI_FORMAT_R16G16B16A16_UNORM, {0.25f, 0.5f, 1.0f, 0.0f}, {}, 1e-4f},
        {"border colour of a red format",
         DXGI_FORMAT_R8_UNORM,
         {0.25f, 0.5f, 1.0f, 0.75f},
         std::array{0.25f, 0.0f, 0.0f, 1.0f},
         0.5f / 255},
        {"border colour of a two-channel half format",
         DXGI_FORMAT_R16G16_FLOAT,
         {0.25f, -2.0f, 1.0f, 0.75f},
         std::array{0.25f, -2.0f, 0.0f, 1.0f},
         1e-3f},
        {"border colour of small floats",
         DXGI_FORMAT_R11G11B10_FLOAT,
         {0.25f, -2.0f, 3.0f, 0.75f},
         std::array{0.25f, 0.0f, 3.0f, 1.0f},
         1e-3f},
        {"border colour of a shared exponent",
         DXGI_FORMAT_R9G9B9E5_SHAREDEXP,
         {0.25f, -2.0f, 70000.0f, 0.75f},
         std::array{0.25f, 0.0f, 65408.0f, 1.0f},
         1e-3f},
        {"border colour of a red format above its range",
         DXGI_FORMAT_R8_UNORM,
         {2.0f, 0.5f, 1.0f, 0.75f},
         std::array{1.0f, 0.0f, 0.0f, 1.0f},
         0.5f / 255},
        {"border colour of two unorm channels out of their range",
         DXGI_FORMAT_R8G8_UNORM,
         {-0.5f, 1.5f, 0.25f, 0.5f},
         std::array{0.0f, 1.0f, 0.0f, 1.0f},
         0.5f / 255},
        {"border colour of two snorm channels out of their range",
         DXGI_FORMAT_R8G8_SNORM,
         {-2.0f, 3.0f, 0.5f, 0.25f},
         std::array{-1.0f, 1.0f, 0.0f, 1.0f},
         0.5f / 127},
        {"border colour of a wide unorm format out of its range",
         DXGI_FORMAT_R16G16B16A16_UNORM,
         {1.5f, -0.25f, 0.5f, 2.0f},
         std::array{1.0f, 0.0f, 0.5f, 1.0f},
         1e-4f},
        {"border colour of five, six and five bits",
         DXGI_FORMAT_B5G6R5_UNORM,
         {0.25f, 0.5f, 1.0f, 0.0f},
         std::array{0.25f, 0.5f, 1.0f, 1.0f},
         0.5f / 31},
        {"border colour of ten-bit channels and alpha below its range",
         DXGI_FORMAT_R10G10B10A2_UNORM,
         {0.25f, 0.5f, 1.0f, -1.0f},
         std::array{0.25f, 0.5f, 1.0f, 0.0f},
         0.5f / 1023},
        {"border colour of alpha alone above its range",
         DXGI_FORMAT_A8_UNORM,
         {0.25f, 0.5f, 1.0f, 1.5f},
         std::array{0.0f, 0.0f, 0.0f, 1.0f},
         0.5f / 255},
        {"border colour of a compressed red format",
         DXGI_FORMAT_BC4_UNORM,
         {0.25f, 0.5f, 1.0f, 0.75f},
         std::array{0.25f, 0.0f, 0.0f, 1.0f},
         0.5f / 255},
        {"border colour of a compressed signed red and green format",
         DXGI_FORMAT_BC5_SNORM,
         {-2.0f, 0.5f, 1.0f, 0.75f},
         std::array{-1.0f, 0.5f, 0.0f, 1.0f},
         0.5f / 127},
        {"border colour of an sRGB format out of its range",
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
         {1.5f, -0.5f, 0.25f, 2.0f},
         std::array{1.0f, 0.0f, 0.25f, 1.0f},
         0.005f},
        // The border is given in linear space and read as it stands, not through the sRGB curve; held as an 8-bit
        // sRGB code it may move by half a code, at most 0.005 in linear below 0.8.
        {"border colour of an sRGB format", DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0.25f, 0.5f, 0.75f, 0.5f}, {}, 0.005f},
    };
    for (const SCase& c : kCases) {
        STexture texture{{.Format = c.Format, .Width = 4, .Height = 4}};
        texture.Bytes.assign(texture.Resource.Layout(0).Size(), 0x3C);
        const std::array<float, 4> expected = c.Expected.value_or(c.Border);
        rows.push_back({c.Name,
                        texture,
                        Sampler(kPoint, kBorder, c.Border),
                        kSampleLevel0,
                        F(1.5f, 0.375f),
                        {},
                        F(expected[0], expected[1], expected[2], expected[3]),
                        c.Tolerance});
    }
}

// ---- Levels ----

// A square chain of R32_FLOAT texels, `size` wide at level 0, whose texels of level L all hold `value(L)`.
STexture SquareChain(uint32_t size, uint32_t levels, const std::function<float(uint32_t)>& value,
                     const SViewDescription& view = {})
{
    std::vector<float> texels;
    for (uint32_t level = 0; level < levels; ++level) {
        const uint32_t side = std::max(size >> level, 1u);
        texels.insert(texels.end(), side * side, value(level));
    }
    return {
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = size, .Height = size, .MipLevels = levels}, BytesOf(texels), view};
}

// A chain of 16 x 16 R32_FLOAT texels down to 1 x 1, whose texels of level L all hold `value(L)`.
STexture LevelChain(const std::function<float(uint32_t)>& value, const SViewDescription& view = {})
{
    return SquareChain(16, 5, value, view);
}

float LevelNumber(uint32_t level)
{
    return static_cast<float>(level);
}

D3D10_DDI_SAMPLER_DESC LevelSampler(D3D10_DDI_FILTER filter, float bias = 0, float minLod = -FLT_MAX,
                                    float maxLod = FLT_MAX)
{
    D3D10_DDI_SAMPLER_DESC sampler = Sampler(filter, kClamp);
    sampler.MipLODBias = bias;
    sampler.MinLOD = minLod;
    sampler.MaxLOD = maxLod;
    sampler.MaxAnisotropy = 16;
    return sampler;
}

D3D10_DDI_SAMPLER_DESC MaxAnisotropy(D3D10_DDI_SAMPLER_DESC sampler, uint32_t anisotropy)
{
    sampler.MaxAnisotropy = anisotropy;
    return sampler;
}

// The pixel's position, (0.5, 0.5), scaled by $b: the gradients of u and v along x and y are $b.x and $b.y, a level
// of detail of log2(16 * scale).
const std::string kScaledByPosition = "mul r0.xy, $p.xyxx, $b.xyxx; ";

float Scale(float levelOfDetail)
{
    return std::exp2(levelOfDetail) / 16;
}

STexture ResourceClamped(STexture texture, float minLod);

// A chain of `levels` levels from `width` texels, whose level L holds L / 255.
STexture LongChain(uint32_t width, uint32_t levels)
{
    STexture chain{{.Format = DXGI_FORMAT_R8_UNORM, .Width = width, .MipLevels = levels}};
    for (uint32_t level = 0; level < levels; ++level) {
        chain.Bytes.insert(chain.Bytes.end(), std::max(width >> level, 1u), static_cast<uint8_t>(level));
    }
    return chain;
}

// A resource's clamp past the last level of the longest chain leaves no level to read, however far past it lies: a
// sample and a load of the last level are out of bounds (Direct3D 11.3, 5.8.5).
void AddClampPastTheLastLevelRows(std::vector<SRow>& rows, const STexture& chain, Model needs)
{
    const uint32_t last = chain.Resource.MipLevels - 1;
    const struct {
        float Clamp;
        const char* Name;
    } kClamps[] = {{static_cast<float>(last) + 0.5f, "half a level"}, {1e30f, "1e30 levels"}};
    for (const auto& clamp : kClamps) {
        const std::string name = std::string(" of the last level under a resource clamp ") + clamp.Name +
                                 " past it, of " + std::to_string(chain.Resource.Width) + " texels";
        const STexture clamped = ResourceClamped(chain, clamp.Clamp);
        rows.push_back({"sample_l" + name,
                        clamped,
                        LevelSampler(kPoint),
                        "sample_l o0, $a, t1.xyzw, s0, l(" + std::to_string(last) + ".0)",
                        F(0.5f, 0.5f),
                        {},
                        Red(0),
                        0,
                        0xF,
                        needs});
        rows.push_back({"ld" + name,
                        clamped,
                        LevelSampler(kPoint),
                        "ld o0, $a, t1.xyzw",
                        I(0, 0, 0, static_cast<int32_t>(last)),
                        {},
                        Red(0),
                        0,
                        0xF,
                        needs});
    }
}

// Feature level 11's longest texture, 16384 texels, has 15 levels: the last, 14, is reached by a level of detail of
// 14 and by a MinLOD of 14, under the default MaxLOD, the largest float. Texels of level L hold L / 255.
void AddLongestChainRows(std::vector<SRow>& rows)
{
    const STexture chain = LongChain(16384, 15);
    const auto level = [](uint32_t l) { return Red(static_cast<float>(l) / 255); };
    // Shader model 5 stands for feature level 11, which Ryss alone offers.
    rows.push_back({"the last level of the longest chain",
                    chain,
                    LevelSampler(kPoint),
                    "sample_l o0, $a, t1.xyzw, s0, l(14.0)",
                    F(0.5f, 0.5f),
                    {},
                    level(14),
                    1e-6f,
                    0xF,
                    Model::Five});
    rows.push_back({"the last level of the longest chain under MinLOD",
                    chain,
                    LevelSampler(kPoint, 0, 14.0f),
                    kSampleLevel0,
                    F(0.5f, 0.5f),
                    {},
                    level(14),
                    1e-6f,
                    0xF,
                    Model::Five});
    rows.push_back({"the level before the last of the longest chain",
                    chain,
                    LevelSampler(kPoint),
                    "sample_l o0, $a, t1.xyzw, s0, l(13.0)",
                    F(0.5f, 0.5f),
                    {},
                    level(13),
                    1e-6f,
                    0xF,
                    Model::Five});
    AddClampPastTheLastLevelRows(rows, chain, Model::Five);
    // Feature level 10's longest, 8192 texels, has 14.
    AddClampPastTheLastLevelRows(rows, LongChain(8192, 14), Model::Four);
}

void AddLevelRows(std::vector<SRow>& rows)
{
    const STexture chain = LevelChain(LevelNumber);
    // Reads in the pixel stage whose gradients are those of a level of detail (or zero, or huge).
    struct SImplicit {
        const char* Name;
        D3D10_DDI_SAMPLER_DESC Sampler;
        const char* Instruction;
        float Gradient; // of u along x and of v along y
        float Reads;
    };
    const SImplicit kImplicit[] = {
        {"implicit gradients", LevelSampler(kPoint), "sample o0, r0.xyxx, t1.xyzw, s0", Scale(2), 2},
        {"implicit gradients and the sampler's bias", LevelSampler(kPoint, -1.0f), "sample o0, r0.xyxx, t1.xyzw, s0",
         Scale(3), 2},
        {"sample_b adds its bias to the sampler's", LevelSampler(kPoint, 1.0f),
         "sample_b o0, r0.xyxx, t1.xyzw, s0, l(-2.0)", Scale(2), 1},
        // Zero gradients give minus infinity, which MinLOD 1.5 raises to the nearest level, 2.
        {"zero implicit gradients under MinLOD", LevelSampler(kPoint, 0, 1.5f), "sample o0, r0.xyxx, t1.xyzw, s0", 0,
         2},
        {"huge implicit gradients read the last level", LevelSampler(kPoint), "sample o0, r0.xyxx, t1.xyzw, s0", 1e30f,
         4},
        // The sampler's bias may be anything from -16 to 15.99; sample_b's is clamped to that range. From a level of
        // detail of 18 a bias of -16 gives 2, and from -14 a bias of 15.99 gives 1.99, whose nearest level is 2.
        {"the sampler's least bias", LevelSampler(kPoint, -16.0f), "sample o0, r0.xyxx, t1.xyzw, s0", Scale(18), 2},
        {"the sampler's greatest bias", LevelSampler(kPoint, 15.99f), "sample o0, r0.xyxx, t1.xyzw, s0", Scale(-14), 2},
        {"sample_b clamps a bias below -16", LevelSampler(kPoint), "sample_b o0, r0.xyxx, t1.xyzw, s0, l(-100.0)",
         Scale(18), 2},
        {"sample_b clamps a bias above 15.99", LevelSampler(kPoint), "sample_b o0, r0.xyxx, t1.xyzw, s0, l(100.0)",
         Scale(-14), 2},
        // The bias comes before the clamps: 3 + 1 is held to MaxLOD 1, and 1 - 1 raised to MinLOD 2.
        {"sample_b under MaxLOD", LevelSampler(kPoint, 0, -FLT_MAX, 1.0f), "sample_b o0, r0.xyxx, t1.xyzw, s0, l(1.0)",
         Scale(3), 1},
        {"sample_b under MinLOD", LevelSampler(kPoint, 0, 2.0f), "sample_b o0, r0.xyxx, t1.xyzw, s0, l(-1.0)", Scale(1),
         2},
        // NaN coordinates give the quad NaN gradients, and infinite ones the NaN of inf - inf: a level of detail of
        // NaN, which the clamps make max(MinLOD, MaxLOD), whatever the biases. Every texel of a level is alike, so
        // that the texel that such a coordinate addresses does not count.
        {"NaN coordinates under MaxLOD", LevelSampler(kPoint, 0, -FLT_MAX, 2.0f), "sample o0, r0.xyxx, t1.xyzw, s0",
         kNaN, 2},
        {"infinite coordinates under MaxLOD", LevelSampler(kPoint, 0, -FLT_MAX, 2.0f),
         "sample o0, r0.xyxx, t1.xyzw, s0", kInf, 2},
        {"NaN coordinates with the sampler's bias under a MinLOD above MaxLOD", LevelSampler(kPoint, -1.0f, 3.0f, 1.0f),
         "sample o0, r0.xyxx, t1.xyzw, s0", kNaN, 3},
        {"sample_b of NaN coordinates under MaxLOD", LevelSampler(kPoint, 0, -FLT_MAX, 2.0f),
         "sample_b o0, r0.xyxx, t1.xyzw, s0, l(1.0)", kNaN, 2},
    };
    for (const SImplicit& c : kImplicit) {
        rows.push_back({c.Name,
                        chain,
                        c.Sampler,
                        kScaledByPosition + c.Instruction,
                        {},
                        F(c.Gradient, c.Gradient),
                        Red(c.Reads),
                        0,
                        0xF,
                        Model::Four,
                        kPixel});
    }
    // lod gives the level of detail clamped to the view's levels in x, and as computed in y; of NaN coordinates the
    // clamped one is max(MinLOD, MaxLOD), the computed one NaN, which no row compares.
    const D3D10_DDI_SAMPLER_DESC trilinear = LevelSampler(kLinear);
    const D3D10_DDI_SAMPLER_DESC trilinearToTwo = LevelSampler(kLinear, 0, -FLT_MAX, 2.5f);
    for (const auto& [name, sampler, gradient, clamped, computed, mask] :
         {std::tuple{"lod of implicit gradients", trilinear, Scale(2), 2.0f, 2.0f, 0x3u},
          std::tuple{"lod of huge gradients", trilinear, 1e30f, 4.0f, 0.0f, 0x1u},
          std::tuple{"lod of zero gradients", trilinear, 0.0f, 0.0f, -kInf, 0x3u},
          std::tuple{"lod of NaN coordinates", trilinear, kNaN, 4.0f, 0.0f, 0x1u},
          std::tuple{"lod of NaN coordinates under MaxLOD", trilinearToTwo, kNaN, 2.5f, 0.0f, 0x1u}}) {
        rows.push_back({name,
                        chain,
                        sampler,
                        kScaledByPosition + "lod o0, r0.xyxx, t1.xyzw, s0",
                        {},
                        F(gradient, gradient),
                        F(clamped, computed),
                        1e-4f,
                        mask,
                        Model::Four,
                        kPixel});
    }
    // Reads of every stage at explicit gradients or levels, on the chain or on a view of its levels 1 and 2, which
    // reads level 2 at any higher level of detail and its own level 0 (the resource's 1) at any lower one.
    const STexture view = LevelChain(LevelNumber, {.FirstMip = 1, .MipCount = 2});
    const float isotropic = std::log2(2.5f); // a footprint of 2.5 texels, trilinear between levels 1 and 2
    struct SExplicit {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_SAMPLER_DESC Sampler;
        const char* Instruction;
        Vector B;
        float Reads;
        float Tolerance = 0;
    };
    const SExplicit kExplicit[] = {
        {"explicit gradients",
         chain,
         LevelSampler(kPoint),
         "sample_d o0, $a, t1.xyzw, s0, l(0.25, 0, 0, 0), l(0, 0.125, 0, 0)",
         {},
         2},
        {"explicit infinite gradients", chain, LevelSampler(kPoint), "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.yxyy",
         F(kInf, 0), 4},
        // Gradients of 4 texels give a level of detail of 2, which the sampler's clamps hold.
        {"explicit gradients under MaxLOD",
         chain,
         LevelSampler(kPoint, 0, -FLT_MAX, 1.0f),
         "sample_d o0, $a, t1.xyzw, s0, l(0.25, 0, 0, 0), l(0, 0.125, 0, 0)",
         {},
         1},
        {"explicit gradients under MinLOD",
         chain,
         LevelSampler(kPoint, 0, 3.0f),
         "sample_d o0, $a, t1.xyzw, s0, l(0.25, 0, 0, 0), l(0, 0.125, 0, 0)",
         {},
         3},
        {"explicit zero gradients under MinLOD",
         chain,
         LevelSampler(kPoint, 0, 1.0f),
         "sample_d o0, $a, t1.xyzw, s0, l(0, 0, 0, 0), l(0, 0, 0, 0)",
         {},
         1},
        // MaxLOD 2.5 holds a level of detail of 4 to 2.5, which a linear mip filter reads halfway from 2 to 3.
        {"a level above MaxLOD, blended",
         chain,
         LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR, 0, -FLT_MAX, 2.5f),
         "sample_l o0, $a, t1.xyzw, s0, l(4.0)",
         {},
         2.5f,
         1.0f / 64},
        {"a level past the view's last", view, LevelSampler(kPoint), "sample_l o0, $a, t1.xyzw, s0, l(10.0)", {}, 2},
        {"a level below the view's first", view, LevelSampler(kPoint), "sample_l o0, $a, t1.xyzw, s0, l(-3.0)", {}, 1},
        {"anisotropic filtering of an isotropic footprint",
         chain,
         LevelSampler(D3D10_DDI_FILTER_ANISOTROPIC),
         "sample_d o0, $a, t1.xyzw, s0, l(0.15625, 0, 0, 0), l(0, 0.15625, 0, 0)",
         {},
         isotropic,
         1.0f / 32},
        {"anisotropic filtering of an isotropic footprint at an anisotropy of 1",
         chain,
         MaxAnisotropy(LevelSampler(D3D10_DDI_FILTER_ANISOTROPIC), 1),
         "sample_d o0, $a, t1.xyzw, s0, l(0.15625, 0, 0, 0), l(0, 0.15625, 0, 0)",
         {},
         isotropic,
         1.0f / 32},
        // At an anisotropy of 1 a footprint of 4 by 1 texels is filtered at the level of its longer axis, 2.
        {"anisotropic filtering at an anisotropy of 1 of a long footprint",
         chain,
         MaxAnisotropy(LevelSampler(D3D10_DDI_FILTER_ANISOTROPIC), 1),
         "sample_d o0, $a, t1.xyzw, s0, l(0.25, 0, 0, 0), l(0, 0.0625, 0, 0)",
         {},
         2,
         1.0f / 32},
        // Minus infinity lies below any MinLOD.
        {"a level of minus infinity", chain, LevelSampler(kLinear), "sample_l o0, $a, t1.xyzw, s0, $b.x", F(-kInf), 0},
        {"a level of minus infinity under MinLOD", chain, LevelSampler(kLinear, 0, 1.0f),
         "sample_l o0, $a, t1.xyzw, s0, $b.x", F(-kInf), 1},
        // A level of detail of NaN loses both clamps' min and max to the other operand: max(MinLOD, min(MaxLOD,
        // NaN)) is max(MinLOD, MaxLOD), a bias added to it or not.
        {"a level of NaN", chain, LevelSampler(kPoint), "sample_l o0, $a, t1.xyzw, s0, $b.x", F(kNaN), 4},
        {"a level of NaN under MaxLOD", chain, LevelSampler(kPoint, 0, -FLT_MAX, 2.0f),
         "sample_l o0, $a, t1.xyzw, s0, $b.x", F(kNaN), 2},
        {"a level of NaN with the sampler's bias under MaxLOD", chain, LevelSampler(kPoint, -1.0f, -FLT_MAX, 3.0f),
         "sample_l o0, $a, t1.xyzw, s0, $b.x", F(kNaN), 3},
        {"a level of NaN under a fractional MaxLOD, blended", chain,
         LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR, 0, -FLT_MAX, 2.5f),
         "sample_l o0, $a, t1.xyzw, s0, $b.x", F(kNaN), 2.5f, 1.0f / 64},
        {"a level of NaN under a MinLOD above MaxLOD", chain, LevelSampler(kPoint, 0, 3.0f, 1.0f),
         "sample_l o0, $a, t1.xyzw, s0, $b.x", F(kNaN), 3},
        {"a level of plus infinity under MaxLOD", chain, LevelSampler(kPoint, 0, -FLT_MAX, 2.0f),
         "sample_l o0, $a, t1.xyzw, s0, $b.x", F(kInf), 2},
        // NaN gradients give lengths of NaN, whose maximum is NaN: a level of detail of NaN. Zero ones give minus
        // infinity, which no bias brings back.
        {"NaN gradients under MaxLOD", chain, LevelSampler(kPoint, 0, -FLT_MAX, 2.0f),
         "sample_d o0, $a, t1.xyzw, s0, $b.xxxx, $b.xxxx", F(kNaN), 2},
        {"zero gradients with the sampler's bias",
         chain,
         LevelSampler(kPoint, 2.0f),
         "sample_d o0, $a, t1.xyzw, s0, l(0, 0, 0, 0), l(0, 0, 0, 0)",
         {},
         0},
        // Where MinLOD is above MaxLOD, MinLOD holds whatever the level of detail.
        {"a low level under a MinLOD above MaxLOD",
         chain,
         LevelSampler(kPoint, 0, 3.0f, 1.0f),
         "sample_l o0, $a, t1.xyzw, s0, l(0.0)",
         {},
         3},
        {"a high level under a MinLOD above MaxLOD",
         chain,
         LevelSampler(kPoint, 0, 3.0f, 1.0f),
         "sample_l o0, $a, t1.xyzw, s0, l(4.0)",
         {},
         3},
        {"a MinLOD above MaxLOD, blended",
         chain,
         LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR, 0, 1.5f, 0.5f),
         "sample_l o0, $a, t1.xyzw, s0, l(0.0)",
         {},
         1.5f,
         1.0f / 64},
        {"trilinear filtering of the same footprint",
         chain,
         LevelSampler(kLinear),
         "sample_d o0, $a, t1.xyzw, s0, l(0.15625, 0, 0, 0), l(0, 0.15625, 0, 0)",
         {},
         isotropic,
         1.0f / 32},
    };
    for (const SExplicit& c : kExplicit) {
        rows.push_back({c.Name, c.Texture, c.Sampler, c.Instruction, F(0.5f, 0.5f), c.B, Red(c.Reads), c.Tolerance});
    }
    AddLongestChainRows(rows);
}

// A 4 x 4 render target of four samples that the rows read, all of the cleared colour.
STexture FourSamples(DXGI_FORMAT format, Color cleared)
{
    return {{.Format = format,
             .Width = 4,
             .Height = 4,
             .SampleCount = 4,
             .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET},
            {},
            {},
            "texture2dms(4)",
            cleared};
}

// ---- Level clamps of the sampler and of the resource ----

// The resource's own clamp, set once it is made: no view of it reads a level of the resource below `minLod`.
STexture ResourceClamped(STexture texture, float minLod)
{
    texture.Resource.Misc |= D3D11_DDI_RESOURCE_MISC_RESOURCE_CLAMP;
    texture.ResourceMinLod = minLod;
    texture.Written = [minLod](CDevice& device, const CResource& resource, std::vector<CResource>&) {
        device.SetResourceMinLOD(resource, minLod);
    };
    return texture;
}

float LevelPlusOne(uint32_t level)
{
    return static_cast<float>(level) + 1;
}

// The resource's clamp counts the resource's levels and the sampler's the view's; a level of detail is clamped by
// both, as max(resource clamp - the view's first level, max(MinLOD, min(MaxLOD, level))), and fractions of either
// blend under a linear mip filter. A load of a level below the clamp's whole part is out of bounds, as a gather is
// once the clamp cuts off the view's level 0; a clamp past the view's last level leaves nothing, so that every read
// is out of bounds and lod gives 0 as its clamped level. resinfo knows no clamp (Direct3D 11.3, 5.8, 22.4.2, 22.5.6).
void AddLevelClampRows(std::vector<SRow>& rows)
{
    const auto add = [&](std::string name, const STexture& texture, const D3D10_DDI_SAMPLER_DESC& sampler,
                         std::string instruction, Vector a, Vector b, Vector expected, float tolerance = 0,
                         uint32_t mask = 0xF, Model needs = Model::Four, uint32_t stages = kEveryStage) {
        rows.push_back({std::move(name), texture, sampler, std::move(instruction), a, b, expected, tolerance, mask,
                        needs, stages});
    };
    const Vector outside = Red(0);
    const Vector gatheredOutside = F(0, 0, 0, 0);
    const float blend = 1.0f / 64;
    const STexture chain = LevelChain(LevelPlusOne);
    const STexture depths = LevelChain([](uint32_t level) { return 0.25f * static_cast<float>(level); });
    D3D10_DDI_SAMPLER_DESC less = LevelSampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    less.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    D3D10_DDI_SAMPLER_DESC greater = less;
    greater.ComparisonFunc = D3D10_DDI_COMPARISON_GREATER;
    const auto pixel = [&](std::string name, const STexture& texture, const D3D10_DDI_SAMPLER_DESC& sampler,
                           const std::string& instruction, float gradient, Vector expected, float tolerance = 0,
                           uint32_t mask = 0xF) {
        add(std::move(name), texture, sampler, kScaledByPosition + instruction, {}, F(gradient, gradient), expected,
            tolerance, mask, Model::Four, kPixel);
    };
    const std::string sampleAt = "sample_l o0, $a, t1.xyzw, s0, ";
    const std::string load = "ld o0, $a, t1.xyzw";
    const std::string gather = "gather4 o0, $a, t1.xyzw, s0.x";
    const std::string compareGather = "gather4_c o0, $a, t1.xyzw, s0.x, l(0.5)";
    const Vector middle = F(0.5f, 0.5f);

    // The resource's clamp alone, on the whole chain: level L holds L + 1.
    add("sample_l below the resource's clamp", ResourceClamped(chain, 2), LevelSampler(kPoint), sampleAt + "l(0.0)",
        middle, {}, Red(3));
    add("sample_l above the resource's clamp", ResourceClamped(chain, 2), LevelSampler(kPoint), sampleAt + "l(3.0)",
        middle, {}, Red(4));
    add("sample_l under a fractional resource clamp", ResourceClamped(chain, 1.5f),
        LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR), sampleAt + "l(0.0)", middle, {}, Red(2.5f), blend);
    add("sample_l under a resource clamp at the last level", ResourceClamped(chain, 4), LevelSampler(kPoint),
        sampleAt + "l(0.0)", middle, {}, Red(5));
    add("sample_d of zero gradients under the resource's clamp", ResourceClamped(chain, 3), LevelSampler(kPoint),
        "sample_d o0, $a, t1.xyzw, s0, l(0, 0, 0, 0), l(0, 0, 0, 0)", middle, {}, Red(4));
    pixel("sample under the resource's clamp", ResourceClamped(chain, 3), LevelSampler(kPoint),
          "sample o0, r0.xyxx, t1.xyzw, s0", Scale(1), Red(4));
    pixel("sample_b under the resource's clamp", ResourceClamped(chain, 3), LevelSampler(kPoint),
          "sample_b o0, r0.xyxx, t1.xyzw, s0, l(-1.0)", Scale(2), Red(4));
    // Level L of the comparison chain holds L / 4: a reference of 0.1 passes LESS from level 1 on.
    add("sample_c_lz under the resource's clamp", ResourceClamped(depths, 2), less,
        "sample_c_lz o0, $a, t1.xxxx, s0, l(0.1)", middle, {}, F(1, 1, 1, 1));
    pixel("sample_c under the resource's clamp", ResourceClamped(depths, 2), less,
          "sample_c o0, r0.xyxx, t1.xxxx, s0, l(0.1)", Scale(0), F(1, 1, 1, 1));
    add("gather4 under a resource clamp within level 0", ResourceClamped(chain, 0.5f), LevelSampler(kPoint), gather,
        middle, {}, F(1, 1, 1, 1), 0, 0xF, Model::Five);
    add("gather4 under a resource clamp past level 0", ResourceClamped(chain, 1), LevelSampler(kPoint), gather, middle,
        {}, gatheredOutside, 0, 0xF, Model::Five);
    // Out of bounds, each texel compared is 0, which a reference of 0.5 passes GREATER; level 0's 1 would not.
    add("gather4_c under a resource clamp past level 0", ResourceClamped(chain, 1), greater, compareGather, middle, {},
        F(1, 1, 1, 1), 0, 0xF, Model::Five);
    // gather4_po and gather4_po_c read the view's level 0 as gather4 does, at any offset.
    const std::string offsetGather = "gather4_po o0, $a, $b, t1.xyzw, s0.x";
    const std::string offsetCompareGather = "gather4_po_c o0, $a, $b, t1.xyzw, s0.x, l(0.5)";
    const Vector offset = I(3, -2);
    add("gather4_po under a resource clamp within level 0", ResourceClamped(chain, 0.5f), LevelSampler(kPoint),
        offsetGather, middle, offset, F(1, 1, 1, 1), 0, 0xF, Model::Five);
    add("gather4_po under a resource clamp past level 0", ResourceClamped(chain, 1), LevelSampler(kPoint), offsetGather,
        middle, offset, gatheredOutside, 0, 0xF, Model::Five);
    add("gather4_po_c under a resource clamp past level 0", ResourceClamped(chain, 1), greater, offsetCompareGather,
        middle, offset, F(1, 1, 1, 1), 0, 0xF, Model::Five);
    // Model 4.1's gather4, which Welk's processor runs too.
    add("gather4 of model 4.1 under a resource clamp within level 0", ResourceClamped(chain, 0.5f),
        LevelSampler(kPoint), gather, middle, {}, F(1, 1, 1, 1));
    add("gather4 of model 4.1 under a resource clamp past level 0", ResourceClamped(chain, 1), LevelSampler(kPoint),
        gather, middle, {}, gatheredOutside);
    // Where the clamp cuts off the level that is read, the border is out of bounds too: 0, not the border's red.
    add("gather4 of the border under a resource clamp past level 0", ResourceClamped(chain, 1),
        Sampler(kPoint, kBorder), gather, F(0, 0), {}, gatheredOutside, 0, 0xF, Model::Five);
    add("ld_aoffimmi of a level that the resource's clamp cuts off", ResourceClamped(chain, 1), LevelSampler(kPoint),
        "ld_aoffimmi(1,-1,0) o0, $a, t1.xyzw", I(1, 1, 0, 0), {}, outside);
    add("ld_aoffimmi of the whole part of a fractional resource clamp", ResourceClamped(chain, 1.5f),
        LevelSampler(kPoint), "ld_aoffimmi(1,-1,0) o0, $a, t1.xyzw", I(1, 1, 0, 1), {}, Red(2));
    add("ld of a level that the resource's clamp cuts off", ResourceClamped(chain, 1), LevelSampler(kPoint), load,
        I(1, 1, 0, 0), {}, outside);
    add("ld of the whole part of a fractional resource clamp", ResourceClamped(chain, 1.5f), LevelSampler(kPoint), load,
        I(1, 1, 0, 1), {}, Red(2));
    add("ld of level 0 under a resource clamp within it", ResourceClamped(chain, 0.5f), LevelSampler(kPoint), load,
        I(1, 1, 0, 0), {}, Red(1));
    add("ld of the last level under a resource clamp at it", ResourceClamped(chain, 4), LevelSampler(kPoint), load,
        I(0, 0, 0, 4), {}, Red(5));
    // A clamp a thousandth short of a whole level keeps the level of its whole part; one a thousandth past the last
    // level leaves none.
    add("ld of the whole part of a resource clamp just short of the next level", ResourceClamped(chain, 2.999f),
        LevelSampler(kPoint), load, I(0, 0, 0, 2), {}, Red(3));
    add("gather4 under a resource clamp just short of level 1", ResourceClamped(chain, 0.999f), LevelSampler(kPoint),
        gather, middle, {}, F(1, 1, 1, 1));
    add("sample_l under a resource clamp just past the last level", ResourceClamped(chain, 4.001f),
        LevelSampler(kPoint), sampleAt + "l(0.0)", middle, {}, outside);
    add("ld under a resource clamp just past the last level", ResourceClamped(chain, 4.001f), LevelSampler(kPoint),
        load, I(0, 0, 0, 4), {}, outside);
    pixel("lod under the resource's clamp", ResourceClamped(chain, 2.5f), LevelSampler(kLinear),
          "lod o0, r0.xyxx, t1.xyzw, s0", Scale(1), F(2.5f, 1), 1.0f / 256, 0x3);
    add("resinfo under the resource's clamp", ResourceClamped(chain, 3), LevelSampler(kPoint),
        "resinfo_uint o0, l(1), t1.xyzw", {}, {}, I(8, 8, 0, 5), kExactBits);

    // A clamp past the last level of the view leaves no level to read.
    const STexture firstFour = LevelChain(LevelPlusOne, {.MipCount = 4});
    add("sample_l under a resource clamp past the view's levels", ResourceClamped(firstFour, 3.5f),
        LevelSampler(kPoint), sampleAt + "l(0.0)", middle, {}, outside);
    add("ld under a resource clamp past the view's levels", ResourceClamped(firstFour, 3.5f), LevelSampler(kPoint),
        load, I(0, 0, 0, 3), {}, outside);
    add("gather4 of model 4.1 under a resource clamp past the view's levels", ResourceClamped(firstFour, 3.5f),
        LevelSampler(kPoint), gather, middle, {}, gatheredOutside);
    add("sample_l under a resource clamp past the last level", ResourceClamped(chain, 4.25f), LevelSampler(kPoint),
        sampleAt + "l(4.0)", middle, {}, outside);
    // Out of bounds, the texel compared is 0, which a reference of 0.1 does not pass LESS; level 3's 0.75 would.
    add("sample_c_lz under a resource clamp past the view's levels",
        ResourceClamped(LevelChain([](uint32_t level) { return 0.25f * static_cast<float>(level); }, {.MipCount = 4}),
                        3.5f),
        less, "sample_c_lz o0, $a, t1.xxxx, s0, l(0.1)", middle, {}, F(0, 0, 0, 0));
    // No level of this chain holds 0 (level L holds (L + 1) / 4), so only the out-of-bounds texel 0 passes GREATER
    // with a reference of 0.1, whichever level a read that ignored the clamp would take.
    const STexture raisedDepths =
        ResourceClamped(LevelChain([](uint32_t level) { return 0.25f * LevelPlusOne(level); }, {.MipCount = 4}), 3.5f);
    add("sample_c_lz of raised depths under a resource clamp past the view's levels", raisedDepths, greater,
        "sample_c_lz o0, $a, t1.xxxx, s0, l(0.1)", middle, {}, F(1, 1, 1, 1));
    pixel("sample_c of raised depths under a resource clamp past the view's levels", raisedDepths, greater,
          "sample_c o0, r0.xyxx, t1.xxxx, s0, l(0.1)", Scale(0), F(1, 1, 1, 1));
    pixel("lod under a resource clamp past the view's levels", ResourceClamped(firstFour, 3.5f), LevelSampler(kLinear),
          "lod o0, r0.xyxx, t1.xyzw, s0", Scale(1), F(0, 1), 1.0f / 256, 0x3);

    // The sampler's clamps with the reads that the level rows leave out: sample_c_lz starts from level 0 and is
    // clamped; gather4 reads the view's level 0 whatever the sampler says.
    D3D10_DDI_SAMPLER_DESC lessFromTwo = less;
    lessFromTwo.MinLOD = 2;
    add("sample_c_lz under the sampler's MinLOD", depths, lessFromTwo, "sample_c_lz o0, $a, t1.xxxx, s0, l(0.1)",
        middle, {}, F(1, 1, 1, 1));
    D3D10_DDI_SAMPLER_DESC lessToOne = less;
    lessToOne.MaxLOD = 1;
    // Level 1 holds 0.25, which a reference of 0.3 does not pass LESS; level 3 would.
    pixel("sample_c under the sampler's MaxLOD", depths, lessToOne, "sample_c o0, r0.xyxx, t1.xxxx, s0, l(0.3)",
          Scale(3), F(0, 0, 0, 0));
    add("gather4 under the sampler's MinLOD", chain, LevelSampler(kPoint, 0, 2), gather, middle, {}, F(1, 1, 1, 1), 0,
        0xF, Model::Five);
    add("gather4_po under the sampler's MinLOD", chain, LevelSampler(kPoint, 0, 2), offsetGather, middle, offset,
        F(1, 1, 1, 1), 0, 0xF, Model::Five);
    // Level 0 of the comparison chain holds 0, which a reference of 0.5 passes GREATER; level 2's 0.5 would not.
    D3D10_DDI_SAMPLER_DESC greaterFromTwo = greater;
    greaterFromTwo.MinLOD = 2;
    add("gather4_c under the sampler's MinLOD", depths, greaterFromTwo, compareGather, middle, {}, F(1, 1, 1, 1), 0,
        0xF, Model::Five);
    add("gather4_po_c under the sampler's MinLOD", depths, greaterFromTwo, offsetCompareGather, middle, offset,
        F(1, 1, 1, 1), 0, 0xF, Model::Five);
    pixel("lod under the sampler's MaxLOD", chain, LevelSampler(kLinear, 0, -FLT_MAX, 1.5f),
          "lod o0, r0.xyxx, t1.xyzw, s0", Scale(3), F(1.5f, 3), 1.0f / 256, 0x3);
    pixel("lod under the sampler's MinLOD", chain, LevelSampler(kLinear, 0, 2.5f), "lod o0, r0.xyxx, t1.xyzw, s0",
          Scale(1), F(2.5f, 1), 1.0f / 256, 0x3);

    // Both clamps on a view of levels 1 to 6 of eight, whose level L holds L, under a trilinear sampler that clamps
    // to [1.2, 4] of the view's levels: the resource's clamp within the sampler's, within the view above the
    // sampler's, and past the view. Level 0 of the view is 64 texels wide, which a gradient of 2^l / 64 gives l.
    const STexture eight = SquareChain(128, 8, LevelNumber, {.FirstMip = 1, .MipCount = 6});
    const D3D10_DDI_SAMPLER_DESC both = LevelSampler(kLinear, 0, 1.2f, 4.0f);
    const float fromMinusTwo = std::exp2(-2.0f) / 64;
    struct SCase {
        const char* Name;
        float Clamp;  // of the resource
        float Reads;  // at any level of detail; the view's level as read is Reads - 1
        float Lod;    // as lod clamps it
        uint32_t Cut; // the view's level below which loads are out of bounds
    };
    const SCase kCases[] = {
        {"a resource clamp within the sampler's", 3.5f, 3.5f, 2.5f, 2},
        {"a resource clamp within the view above the sampler's", 5.5f, 5.5f, 4.5f, 4},
    };
    for (const SCase& c : kCases) {
        const STexture clamped = ResourceClamped(eight, c.Clamp);
        const std::string under = std::string(" under ") + c.Name;
        for (const char* level : {"-2.0", "2.0"}) {
            add(std::string("sample_l of ") + level + under, clamped, both, sampleAt + "l(" + level + ")", middle, {},
                Red(c.Reads), blend);
        }
        pixel("sample" + under, clamped, both, "sample o0, r0.xyxx, t1.xyzw, s0", fromMinusTwo, Red(c.Reads), blend);
        pixel("lod" + under, clamped, both, "lod o0, r0.xyxx, t1.xyzw, s0", fromMinusTwo, F(c.Lod, -2), 1.0f / 256,
              0x3);
        add("ld of the clamp's level" + under, clamped, both, load, I(0, 0, 0, static_cast<int32_t>(c.Cut)), {},
            Red(static_cast<float>(c.Cut) + 1));
        add("ld below the clamp's level" + under, clamped, both, load, I(0, 0, 0, static_cast<int32_t>(c.Cut) - 1), {},
            outside);
        add("gather4" + under, clamped, both, gather, middle, {}, gatheredOutside, 0, 0xF, Model::Five);
        add("gather4_c" + under, clamped, greater, compareGather, middle, {}, F(1, 1, 1, 1), 0, 0xF, Model::Five);
        add("gather4_po" + under, clamped, both, offsetGather, middle, offset, gatheredOutside, 0, 0xF, Model::Five);
        add("ld_aoffimmi of the clamp's level" + under, clamped, both, "ld_aoffimmi(-1,2,0) o0, $a, t1.xyzw",
            I(1, 0, 0, static_cast<int32_t>(c.Cut)), {}, Red(static_cast<float>(c.Cut) + 1));
    }
    const STexture past = ResourceClamped(eight, 6.5f);
    const std::string under = " under a resource clamp past the view";
    for (const char* level : {"-2.0", "2.0"}) {
        add(std::string("sample_l of ") + level + under, past, both, sampleAt + "l(" + level + ")", middle, {},
            outside);
    }
    pixel("sample" + under, past, both, "sample o0, r0.xyxx, t1.xyzw, s0", fromMinusTwo, outside);
    pixel("lod" + under, past, both, "lod o0, r0.xyxx, t1.xyzw, s0", fromMinusTwo, F(0, -2), 1.0f / 256, 0x3);
    add("ld of the view's last level" + under, past, both, load, I(0, 0, 0, 5), {}, outside);
    add("gather4" + under, past, both, gather, middle, {}, gatheredOutside, 0, 0xF, Model::Five);
    // With no level left, the border is out of bounds too: 0 and the defaults, not the border's red.
    D3D10_DDI_SAMPLER_DESC bordered = both;
    bordered.AddressU = bordered.AddressV = kBorder;
    add("sample_l of the border" + under, past, bordered, sampleAt + "l(0.0)", F(-0.5f, 0.5f), {}, outside);

    // A fractional clamp under a point mip filter takes the level nearest to it, the floor of 1.25 and the level
    // above 1.75; a linear one blends the two (5.8.4, 7.18.10).
    add("sample_l of a point mip filter under a resource clamp of 1.25", ResourceClamped(chain, 1.25f),
        LevelSampler(kPoint), sampleAt + "l(0.0)", middle, {}, Red(2));
    add("sample_l of a point mip filter under a resource clamp of 1.75", ResourceClamped(chain, 1.75f),
        LevelSampler(kPoint), sampleAt + "l(0.0)", middle, {}, Red(3));
    add("sample_l of a linear mip filter under a resource clamp of 1.75", ResourceClamped(chain, 1.75f),
        LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR), sampleAt + "l(0.0)", middle, {}, Red(2.75f), blend);
    // A view of levels 1 to 4 of the chain, whose level L holds L + 1: a resource clamp at or below the view's first
    // level cuts none of its levels, and one inside its level 0 leaves that level to loads and gathers, while samples
    // keep to the fraction above it (5.8.3, 5.8.4).
    const STexture fromOne = LevelChain(LevelPlusOne, {.FirstMip = 1});
    for (const float clamp : {0.5f, 1.0f}) {
        const std::string name = " under a resource clamp of " + std::string(clamp == 1.0f ? "1" : "0.5") +
                                 ", at or below the first level of a view from level 1";
        add("sample_l" + name, ResourceClamped(fromOne, clamp), LevelSampler(kPoint), sampleAt + "l(0.0)", middle, {},
            Red(2));
        add("ld of the view's level 0" + name, ResourceClamped(fromOne, clamp), LevelSampler(kPoint), load,
            I(1, 1, 0, 0), {}, Red(2));
        add("gather4" + name, ResourceClamped(fromOne, clamp), LevelSampler(kPoint), gather, middle, {}, F(2, 2, 2, 2));
    }
    const std::string insideFromOne = " under a resource clamp of 1.5, inside level 0 of a view from level 1";
    add("sample_l of a linear mip filter" + insideFromOne, ResourceClamped(fromOne, 1.5f),
        LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR), sampleAt + "l(0.0)", middle, {}, Red(2.5f), blend);
    add("ld of the view's level 0" + insideFromOne, ResourceClamped(fromOne, 1.5f), LevelSampler(kPoint), load,
        I(1, 1, 0, 0), {}, Red(2));
    add("gather4" + insideFromOne, ResourceClamped(fromOne, 1.5f), LevelSampler(kPoint), gather, middle, {},
        F(2, 2, 2, 2));
    add("ld of the view's level 0 under a resource clamp of 2, past level 0 of a view from level 1",
        ResourceClamped(fromOne, 2), LevelSampler(kPoint), load, I(1, 1, 0, 0), {}, outside);
    // resinfo gives the view's level count and the sizes of a level that the clamp leaves: level 1 of the view is
    // the resource's level 2, of 4 x 4 texels (22.4.14).
    add("resinfo of a view from level 1 under the resource's clamp", ResourceClamped(fromOne, 2), LevelSampler(kPoint),
        "resinfo_uint o0, l(1), t1.xyzw", {}, {}, I(4, 4, 0, 4), kExactBits);
    // A MinLOD above MaxLOD holds the level at MinLOD, 3, which the resource's clamp raises where it lies above it;
    // and a resource clamp above the sampler's MaxLOD holds over it, for explicit gradients and the comparisons'
    // level 0 too: max(clamp, max(MinLOD, min(MaxLOD, lod))) (5.8.2, 5.8.6.2, 7.18.11).
    const D3D10_DDI_SAMPLER_DESC crossed = LevelSampler(kPoint, 0, 3, 1);
    add("sample_l under a MinLOD above MaxLOD and a resource clamp below MinLOD", ResourceClamped(chain, 2), crossed,
        sampleAt + "l(0.0)", middle, {}, Red(4));
    add("sample_l under a MinLOD above MaxLOD and a resource clamp above MinLOD", ResourceClamped(chain, 4), crossed,
        sampleAt + "l(0.0)", middle, {}, Red(5));
    // sample_l takes the sampler's bias before both clamps (22.4.18): 2.5 - 1 is raised to the clamp of 2, and 2 + 1
    // lies above it.
    add("sample_l whose bias leaves its level under the resource's clamp", ResourceClamped(chain, 2),
        LevelSampler(kPoint, -1), sampleAt + "l(2.5)", middle, {}, Red(3));
    add("sample_l whose bias lifts its level above the resource's clamp", ResourceClamped(chain, 2),
        LevelSampler(kPoint, 1), sampleAt + "l(2.0)", middle, {}, Red(4));
    const D3D10_DDI_SAMPLER_DESC toOne = LevelSampler(kPoint, 0, -FLT_MAX, 1);
    add("sample_d under a resource clamp above the sampler's MaxLOD", ResourceClamped(chain, 3), toOne,
        "sample_d o0, $a, t1.xyzw, s0, l(0.0625, 0, 0, 0), l(0, 0.0625, 0, 0)", middle, {}, Red(4));
    // Level 2 holds 0.5, which a reference of 0.3 passes LESS; level 0's 0, which MaxLOD alone leaves, would not.
    D3D10_DDI_SAMPLER_DESC lessToOneLevel = less;
    lessToOneLevel.MaxLOD = 1;
    add("sample_c_lz under a resource clamp above the sampler's MaxLOD", ResourceClamped(depths, 2), lessToOneLevel,
        "sample_c_lz o0, $a, t1.xxxx, s0, l(0.3)", middle, {}, F(1, 1, 1, 1));

    // A multisampled resource has one level, which a clamp of 0 leaves and any clamp above it cuts off, since it lies
    // past the last level (ld2dms is one of the loads that the clamp holds for).
    const STexture samples = FourSamples(DXGI_FORMAT_R8G8B8A8_UNORM, Color{0.2f, 0.4f, 0.6f, 1.0f});
    add("ldms under a resource clamp of 0", ResourceClamped(samples, 0), LevelSampler(kPoint),
        "ldms o0, $a, t1.xyzw, l(1)", I(1, 2), {}, F(0.2f, 0.4f, 0.6f, 1.0f), 1e-6f);
    add("ldms under a resource clamp past its level", ResourceClamped(samples, 0.5f), LevelSampler(kPoint),
        "ldms o0, $a, t1.xyzw, l(1)", I(1, 2), {}, F(0, 0, 0, 0), 1e-6f);
}

// ---- Loads and arrays ----

// Slices of 4 x 4 texels over two levels; texel (x, y) of slice s and level l holds 1000 l + 100 s + grid value.
STexture ArrayTexture(const SViewDescription& view, uint32_t slices)
{
    std::vector<float> texels;
    for (int32_t slice = 0; slice < static_cast<int32_t>(slices); ++slice) {
        for (int32_t level = 0; level < 2; ++level) {
            const int32_t size = kGrid >> level;
            for (int32_t y = 0; y < size; ++y) {
                for (int32_t x = 0; x < size; ++x) {
                    texels.push_back(static_cast<float>(1000 * level + 100 * slice) + GridValue(x, y));
                }
            }
        }
    }
    return {{.Format = DXGI_FORMAT_R32_FLOAT, .Width = kGrid, .Height = kGrid, .MipLevels = 2, .ArraySize = slices},
            BytesOf(texels),
            view,
            "texture2darray"};
}

// An array index halfway between two slices rounds to the even one (0.5 to 0, 1.5 and 2.5 to 2), and one just below a
// half rounds down, in every instruction that reads an array and every dimension with arrays.
void AddArrayIndexRows(std::vector<SRow>& rows)
{
    constexpr float kJustBelowHalf = 0.49999997f;
    const STexture four = ArrayTexture({}, 4);
    const D3D10_DDI_SAMPLER_DESC less = PointLess();
    const SGridSampler grid;
    for (const auto& [index, slice] :
         {std::pair{0.5f, 0}, std::pair{1.5f, 2}, std::pair{2.5f, 2}, std::pair{kJustBelowHalf, 0}}) {
        const std::string at = " at array index " + Decimal(index);
        const float base = 100.0f * static_cast<float>(slice);
        rows.push_back({"sample" + at,
                        four,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.375f, 0.625f, index),
                        {},
                        Red(base + GridValue(1, 2)),
                        0});
        std::array<float, 4> texels = grid.Gather(0.5f, 0.5f);
        for (float& texel : texels) {
            texel += base;
        }
        rows.push_back({"gather" + at,
                        four,
                        Sampler(kPoint, kClamp),
                        "gather4 o0, $a, t1.xyzw, s0.x",
                        F(0.5f, 0.5f, index),
                        {},
                        Gathered(texels),
                        0});
        // LESS against 50 above the slice's texels: passes at every slice after the one chosen.
        const float reference = base + 50;
        rows.push_back({"comparison" + at, four, less, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                        F(0.375f, 0.625f, index), F(reference), F(0, 0, 0, 0), 0});
    }
    // The infinities and a huge index round to themselves and clamp to the first or the last slice.
    for (const auto& [index, slice] : {std::pair{kInf, 3}, std::pair{-kInf, 0}, std::pair{1e20f, 3}}) {
        rows.push_back({"sample at array index " + Decimal(index),
                        four,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.375f, 0.625f, index),
                        {},
                        Red(100.0f * static_cast<float>(slice) + GridValue(1, 2)),
                        0});
    }
    // A 1D array, and a view of its slices 1 and 2, within which the index rounds and clamps.
    STexture line = LineArray();
    STexture lineMiddle = line;
    lineMiddle.View = {.First = 1, .Count = 2};
    for (const auto& [texture, of, index, slice] :
         {std::tuple{&line, "1D array", 0.5f, 0}, std::tuple{&line, "1D array", 2.5f, 2},
          std::tuple{&line, "1D array", kJustBelowHalf, 0}, std::tuple{&lineMiddle, "1D sub-range", 0.5f, 1},
          std::tuple{&lineMiddle, "1D sub-range", 1.5f, 2}, std::tuple{&lineMiddle, "1D sub-range", -3.0f, 1},
          std::tuple{&lineMiddle, "1D sub-range", kInf, 2}}) {
        const std::string at = std::string(" of a ") + of + " at array index " + Decimal(index);
        rows.push_back({"sample" + at,
                        *texture,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.625f, index),
                        {},
                        Red(static_cast<float>(100 * slice + 2)),
                        0});
        rows.push_back({"comparison" + at, *texture, less, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(0.625f, index),
                        F(static_cast<float>(100 * slice + 52)), F(0, 0, 0, 0), 0});
    }
    // A view of slices 1 and 2 of four, from its level 1 of 2 x 2 texels: the index rounds and clamps within the
    // view, in every instruction that reads an array, and gather4_po's offsets do not move the slice.
    STexture middle = ArrayTexture({.FirstMip = 1, .First = 1, .Count = 2}, 4);
    const auto level1 = [](int32_t slice, int32_t x, int32_t y) {
        return static_cast<float>(1000 + 100 * slice) + GridValue(x, y);
    };
    for (const auto& [index, slice] : {std::pair{0.5f, 1}, std::pair{1.5f, 2}, std::pair{-1.0f, 1}, std::pair{5.0f, 2},
                                       std::pair{kNaN, 1}, std::pair{kJustBelowHalf, 1}}) {
        const std::string at = " of a sub-range at array index " + Decimal(index);
        rows.push_back({"sample" + at,
                        middle,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.75f, 0.25f, index),
                        {},
                        Red(level1(slice, 1, 0)),
                        0});
        rows.push_back({"gather" + at,
                        middle,
                        Sampler(kPoint, kClamp),
                        "gather4 o0, $a, t1.xyzw, s0.x",
                        F(0.5f, 0.5f, index),
                        {},
                        F(level1(slice, 0, 1), level1(slice, 1, 1), level1(slice, 1, 0), level1(slice, 0, 0)),
                        0});
        rows.push_back({"comparison" + at, middle, less, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                        F(0.75f, 0.25f, index), F(level1(slice, 1, 0) + 50), F(0, 0, 0, 0), 0});
    }
    // Offsets (1, 1, and a z that gather4_po ignores) on the view's 2 x 2 texels, clamped: (0, 0) moves to (1, 1).
    rows.push_back({"gather with a register offset of a sub-range", middle, Sampler(kPoint, kClamp),
                    "gather4_po o0, $a, $b, t1.xyzw, s0.x", F(0.5f, 0.5f, 1), I(1, 1, 1, 1),
                    F(level1(2, 1, 1), level1(2, 1, 1), level1(2, 1, 1), level1(2, 1, 1)), 0, 0xF, Model::Five});
}

// A load past the texels, the levels or the slices of a format that lacks components reads 0 in its own and the
// defaults in the others: 0, and alpha 1, an integer 1 where the format's first component is an integer.
void AddOutsideDefaultRows(std::vector<SRow>& rows)
{
    struct SFormatCase {
        DXGI_FORMAT Format;
        const char* ReturnType;
    };
    constexpr SFormatCase kFormats[] = {
        {DXGI_FORMAT_R8_UNORM, "float"},       {DXGI_FORMAT_R32_FLOAT, "float"},
        {DXGI_FORMAT_R16G16_FLOAT, "float"},   {DXGI_FORMAT_R11G11B10_FLOAT, "float"},
        {DXGI_FORMAT_B5G6R5_UNORM, "float"},   {DXGI_FORMAT_R8G8_SNORM, "float"},
        {DXGI_FORMAT_R16G16_UINT, "uint"},     {DXGI_FORMAT_R32G32_SINT, "sint"},
        {DXGI_FORMAT_R8_UINT, "uint"},         {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, "float"},
        {DXGI_FORMAT_B8G8R8X8_UNORM, "float"}, {DXGI_FORMAT_R32G32B32_UINT, "uint"},
    };
    for (const SFormatCase& format : kFormats) {
        STexture texture{{.Format = format.Format, .Width = 4, .Height = 4, .MipLevels = 2, .ArraySize = 2},
                         {},
                         {},
                         "texture2darray",
                         {},
                         {},
                         format.ReturnType};
        for (uint32_t s = 0; s < texture.Resource.SubresourceCount(); ++s) {
            texture.Bytes.resize(texture.Bytes.size() + texture.Resource.Layout(s).Size(), 0x5A);
        }
        const bool integer = std::string_view(format.ReturnType) != "float";
        const Vector outside = integer ? I(0, 0, 0, 1) : F(0, 0, 0, 1);
        for (const auto& [where, at] :
             {std::pair{"past the texels", I(4, 0, 0, 0)}, std::pair{"past the levels", I(0, 0, 0, 2)},
              std::pair{"past the slices", I(0, 0, 2, 0)}}) {
            rows.push_back({std::string("ld ") + where + " of format " + std::to_string(format.Format),
                            texture,
                            Sampler(kPoint, kClamp),
                            "ld o0, $a, t1.xyzw",
                            at,
                            {},
                            outside,
                            kExactBits});
        }
    }
}

void AddLoadRows(std::vector<SRow>& rows)
{
    struct SCase {
        const char* Name;
        Vector At;
        std::optional<float> Reads; // none: outside, 0 in red and the defaults of the rest
        SViewDescription View = {};
        const char* Instruction = "ld o0, $a, t1.xyzw";
    };
    const SCase kCases[] = {
        {"ld inside", I(1, 2, 1, 0), 100 + GridValue(1, 2)},
        {"ld of level 1", I(1, 1, 0, 1), 1000 + GridValue(1, 1)},
        {"ld past the texels along x", I(4, 0, 0, 0), {}},
        {"ld past the texels along y of level 1", I(0, 2, 0, 1), {}},
        {"ld before the texels", I(-1, 0, 0, 0), {}},
        {"ld past the last slice", I(0, 0, 2, 0), {}},
        {"ld before the first slice", I(0, 0, -1, 0), {}},
        {"ld past the levels", I(0, 0, 0, 2), {}},
        {"ld at a huge level", I(0, 0, 0, 0x7FFFFFFF), {}},
        {"ld past the levels of a view", I(0, 0, 0, 1), {}, {.FirstMip = 1}},
        {"ld past the slices of a view", I(0, 0, 1, 0), {}, {.First = 1, .Count = 1}},
        {"ld in a view of the second slice", I(2, 3, 0, 0), 100 + GridValue(2, 3), {.First = 1, .Count = 1}},
        {"ld with an offset", I(1, 1, 0, 0), GridValue(2, 0), {}, "ld_aoffimmi(1,-1,0) o0, $a, t1.xyzw"},
        {"ld with an offset past the texels", I(3, 0, 0, 0), {}, {}, "ld_aoffimmi(1,0,0) o0, $a, t1.xyzw"},
    };
    // Past the view a load reads 0 in the channels of the format and the defaults of those it lacks.
    for (const SCase& c : kCases) {
        rows.push_back({c.Name,
                        ArrayTexture(c.View),
                        Sampler(kPoint, kClamp),
                        c.Instruction,
                        c.At,
                        {},
                        Red(c.Reads.value_or(0)),
                        kExactBits});
    }
    // A format with alpha reads 0 in all four.
    STexture colours{{.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 4, .Height = 4, .MipLevels = 2}};
    colours.Bytes.assign(4 * (16 + 4), 0xFF);
    for (const auto& [name, at] : {std::pair{"ld of a colour past the texels", I(0, 4, 0, 0)},
                                   std::pair{"ld of a colour past the levels", I(0, 0, 0, 2)}}) {
        rows.push_back(
            {name, colours, Sampler(kPoint, kClamp), "ld o0, $a, t1.xyzw", at, {}, F(0, 0, 0, 0), kExactBits});
    }
    // A typed buffer of four floats, and a view of its last three.
    const STexture buffer = BufferOfFour();
    for (const auto& [name, element, reads] :
         {std::tuple{"ld of a buffer's element", 2, std::optional(4.5f)},
          std::tuple{"ld past a buffer's elements", 3, std::optional<float>()},
          std::tuple{"ld far past a buffer's elements", -1, std::optional<float>()}}) {
        rows.push_back({name,
                        buffer,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(element),
                        {},
                        Red(reads.value_or(0)),
                        kExactBits});
    }
    // Four samples, all of the cleared colour; a read past the texels reads 0.
    const STexture multisampled = FourSamples(DXGI_FORMAT_R8G8B8A8_UNORM, Color{0.2f, 0.4f, 0.6f, 1.0f});
    for (const auto& [name, instruction, at, reads] :
         {std::tuple{"ld of the last sample", "ldms o0, $a, t1.xyzw, l(3)", I(1, 2), F(0.2f, 0.4f, 0.6f, 1.0f)},
          std::tuple{"ld past the texels of a sample", "ldms o0, $a, t1.xyzw, l(0)", I(4, 0), F(0, 0, 0, 0)},
          // b of a 2D address and a of every one are ignored: a names no level (22.4.7).
          std::tuple{"ld of a sample at an address whose b and a are set", "ldms o0, $a, t1.xyzw, l(3)", I(1, 2, 5, 7),
                     F(0.2f, 0.4f, 0.6f, 1.0f)},
          std::tuple{"ld of a sample at an address whose a is negative", "ldms o0, $a, t1.xyzw, l(1)", I(1, 2, 0, -1),
                     F(0.2f, 0.4f, 0.6f, 1.0f)},
          std::tuple{"ld of a sample by an offset at an address whose a is set",
                     "ldms_aoffimmi(1,0,0) o0, $a, t1.xyzw, l(2)", I(0, 2, 0, 9), F(0.2f, 0.4f, 0.6f, 1.0f)}}) {
        rows.push_back({name, multisampled, Sampler(kPoint, kClamp), instruction, at, {}, reads, 1e-6f});
    }
    // Sixteen-bit colour is multisampled from feature level 10.1 on; a sample reads its five, six and five bits, and
    // alpha as one.
    const STexture sixteenBits = FourSamples(DXGI_FORMAT_B5G6R5_UNORM, Color{1.0f, 0.0f, 1.0f, 0.0f});
    rows.push_back({"ld of a sample of B5G6R5",
                    sixteenBits,
                    Sampler(kPoint, kClamp),
                    "ldms o0, $a, t1.xyzw, l(2)",
                    I(2, 1),
                    {},
                    F(1, 0, 1, 1),
                    1e-6f});
    // A sample rounds its slice to the nearest and clamps it to the array.
    const std::string level0 = "sample_l o0, $a, t1.xyzw, s0, l(0)";
    for (const auto& [name, slice, reads] :
         {std::tuple{"sample past the last slice", 5.0f, 1}, std::tuple{"sample before the first slice", -3.0f, 0},
          std::tuple{"sample rounds its slice", 0.6f, 1}, std::tuple{"sample rounds its slice down", 1.4f, 1},
          std::tuple{"sample at a slice below one half", 0.4f, 0}}) {
        rows.push_back({name,
                        ArrayTexture(),
                        Sampler(kPoint, kClamp),
                        level0,
                        F(0.375f, 0.625f, slice),
                        {},
                        Red(100.0f * static_cast<float>(reads) + GridValue(1, 2)),
                        0});
    }
    AddArrayIndexRows(rows);
    AddOutsideDefaultRows(rows);
}

// ---- Gather and comparison ----

void AddGatherRows(std::vector<SRow>& rows)
{
    const SGridSampler grid, wrapped{.U = kWrap, .V = kWrap}, bordered{.U = kBorder, .V = kBorder};
    // From shader model 5 the sampler's swizzle chooses the component gathered: blue holds twice the grid's value,
    // alpha 7.
    std::vector<float> colours;
    for (int32_t y = 0; y < kGrid; ++y) {
        for (int32_t x = 0; x < kGrid; ++x) {
            colours.insert(colours.end(), {-GridValue(x, y), 0.5f, 2 * GridValue(x, y), 7.0f});
        }
    }
    const STexture rgba{{.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = kGrid, .Height = kGrid}, BytesOf(colours)};
    const SGridSampler doubled{.Value = [](int32_t x, int32_t y) { return 2 * GridValue(x, y); }};
    // gather4_c compares each texel: LESS passes where the reference is below the texel.
    const STexture depths = GridTexture(DepthValue);
    const D3D10_DDI_SAMPLER_DESC less = PointLess();
    const SGridSampler depthGrid{.Value = DepthValue};
    const auto compared = [&](std::array<float, 4> texels, float reference) {
        for (float& t : texels) {
            t = reference < t ? 1.0f : 0.0f;
        }
        return Gathered(texels);
    };
    struct SCase {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_SAMPLER_DESC Sampler;
        const char* Instruction;
        float X, Y;
        Vector B;
        Vector Reads;
        Model Needs;
    };
    const STexture texture = GridTexture(GridValue);
    const SCase kCases[] = {
        {"gather inside",
         texture,
         Sampler(kPoint, kClamp),
         "gather4 o0, $a, t1.xyzw, s0.x",
         0.5f,
         0.5f,
         {},
         Gathered(grid.Gather(0.5f, 0.5f)),
         Model::Four},
        {"gather wrapping at the corner",
         texture,
         Sampler(kPoint, kWrap),
         "gather4 o0, $a, t1.xyzw, s0.x",
         0,
         0,
         {},
         Gathered(wrapped.Gather(0, 0)),
         Model::Four},
        {"gather of the border",
         texture,
         Sampler(kPoint, kBorder),
         "gather4 o0, $a, t1.xyzw, s0.x",
         0,
         0,
         {},
         Gathered(bordered.Gather(0, 0)),
         Model::Four},
        {"gather with an immediate offset",
         texture,
         Sampler(kPoint, kClamp),
         "gather4_aoffimmi(1,-1,0) o0, $a, t1.xyzw, s0.x",
         0.5f,
         0.5f,
         {},
         Gathered(grid.Gather(0.5f, 0.5f, 1, -1)),
         Model::Four},
        {"gather with a register offset", texture, Sampler(kPoint, kClamp), "gather4_po o0, $a, $b, t1.xyzw, s0.x",
         0.5f, 0.5f, I(-1, 1), Gathered(grid.Gather(0.5f, 0.5f, -1, 1)), Model::Five},
        // Only the low six bits count: 63 is -1 and 64 is 0.
        {"gather with offsets of their low six bits", texture, Sampler(kPoint, kClamp),
         "gather4_po o0, $a, $b, t1.xyzw, s0.x", 0.5f, 0.5f, I(63, 64), Gathered(grid.Gather(0.5f, 0.5f, -1, 0)),
         Model::Five},
        {"gather of blue",
         rgba,
         Sampler(kPoint, kClamp),
         "gather4 o0, $a, t1.xyzw, s0.z",
         0.5f,
         0.5f,
         {},
         Gathered(doubled.Gather(0.5f, 0.5f)),
         Model::Five},
        // Of the footprint at (0, 0) only texel (0, 0), second in gather's order, is inside; the border's alpha is 0.
        {"gather of alpha at the border",
         rgba,
         Sampler(kPoint, kBorder),
         "gather4 o0, $a, t1.xyzw, s0.w",
         0,
         0,
         {},
         F(0, 7, 0, 0),
         Model::Five},
        {"comparing gather", depths, less, "gather4_c o0, $a, t1.xyzw, s0.x, $b.x", 0.5f, 0.5f, F(0.4f),
         compared(depthGrid.Gather(0.5f, 0.5f), 0.4f), Model::Five},
        {"comparing gather with a register offset", depths, less, "gather4_po_c o0, $a, $b, t1.xyzw, s0.x, $b.z", 0.5f,
         0.5f, Vector{1, 1, std::bit_cast<uint32_t>(0.6f), 0}, compared(depthGrid.Gather(0.5f, 0.5f, 1, 1), 0.6f),
         Model::Five},
        // An offset of 62 is -2 in its low six bits: the footprint from (-1, 1) takes the border's 0.25 at x = -1 and
        // 0.5 and 0.25 at (0, 2) and (0, 1), of which LESS than 0.3 passes at 0.5 alone.
        {"comparing gather with offsets of their low six bits into the border", depths,
         [&less] {
             D3D10_DDI_SAMPLER_DESC border = less;
             border.AddressU = border.AddressV = border.AddressW = kBorder;
             return border;
         }(),
         "gather4_po_c o0, $a, $b, t1.xyzw, s0.x, $b.z", 0.5f, 0.5f, Vector{62, 0, std::bit_cast<uint32_t>(0.3f), 0},
         F(0, 1, 0, 0), Model::Five},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name, c.Texture, c.Sampler, c.Instruction, F(c.X, c.Y), c.B, c.Reads, 0, 0xF, c.Needs});
    }
    // A gather reads the view's first level and its slices from the view's first: slice 1, level 1 of the array.
    {
        std::array<float, 4> texels = SGridSampler{}.Gather(0.25f, 0.25f);
        for (float& texel : texels) {
            texel += 1100;
        }
        rows.push_back({"gather of a view from level 1 and slice 1",
                        ArrayTexture({.FirstMip = 1, .First = 1, .Count = 1}),
                        Sampler(kPoint, kClamp),
                        "gather4 o0, $a, t1.xyzw, s0.x",
                        F(0.5f, 0.5f, 0),
                        {},
                        Gathered(texels),
                        0});
    }
    // A gather of a channel that the format lacks reads its default: 0, and 1 for alpha.
    for (const auto& [name, instruction, reads] :
         {std::tuple{"gather of green that the format lacks", "gather4 o0, $a, t1.xyzw, s0.y", 0.0f},
          std::tuple{"gather of alpha that the format lacks", "gather4 o0, $a, t1.xyzw, s0.w", 1.0f}}) {
        rows.push_back({name,
                        texture,
                        Sampler(kPoint, kClamp),
                        instruction,
                        F(0.5f, 0.5f),
                        {},
                        F(reads, reads, reads, reads),
                        0,
                        0xF,
                        Model::Five});
    }
}

bool Compare(D3D10_DDI_COMPARISON_FUNC function, float reference, float texel)
{
    switch (function) {
    case D3D10_DDI_COMPARISON_NEVER:
        return false;
    case D3D10_DDI_COMPARISON_LESS:
        return reference < texel;
    case D3D10_DDI_COMPARISON_EQUAL:
        return reference == texel;
    case D3D10_DDI_COMPARISON_LESS_EQUAL:
        return reference <= texel;
    case D3D10_DDI_COMPARISON_GREATER:
        return reference > texel;
    case D3D10_DDI_COMPARISON_NOT_EQUAL:
        return reference != texel;
    case D3D10_DDI_COMPARISON_GREATER_EQUAL:
        return reference >= texel;
    default:
        return true;
    }
}

// A comparison's reference is taken at the precision of the texture's format first, as depth is before the depth
// test: a normalised format of n bits turns NaN into 0, clamps to [0, 1] and rounds to the nearest of its 2^n - 1
// steps; a 32-bit float is compared as it is. Every function, at references that a format's own steps, its range and
// its NaN change, on depth formats read through views of their red channel.
void AddReferenceRows(std::vector<SRow>& rows)
{
    constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_DEPTH_STENCIL;
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct SFormatCase {
        const char* Name;
        DXGI_FORMAT Resource, View;
        uint32_t Bits;     // of a normalised depth; 0 for a float
        uint32_t Size;     // of a texel, in bytes
        bool Depth = true; // or a colour texture of one channel
    };
    constexpr SFormatCase kFormats[] = {
        {"16-bit depth", DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, 16, 2},
        {"24-bit depth", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 24, 4},
        {"32-bit float depth", DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, 0, 4},
        {"32-bit float depth beside stencil", DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, 0,
         8},
        {"16-bit red", DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16_UNORM, 16, 2, false},
        {"32-bit float red", DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, 0, 4, false},
    };
    struct SReference {
        const char* Name;
        float Reference;
        double Texel; // as a fraction of the format's range, or the float itself
    };
    const SReference kReferences[] = {
        {"just below the step of the texel", 0.49999f, 32767.0 / 65535},
        // 1 - 2^-23 lies a ten-millionth of a step above code 2^24 - 3 of a 24-bit format: the
        // conversion's 0.6-step tolerance leaves that code alone.
        {"just below the top against the third step from it", 0.99999988f, 16777213.0 / 16777215},
        {"infinity against the top", kInf, 1.0},
        {"minus infinity against zero", -kInf, 0.0},
        {"NaN against zero", kNaN, 0.0},
        {"above the range against the top", 1.5f, 1.0},
        {"below the range against zero", -0.5f, 0.0},
        // A float texel of NaN fails every comparison but NOT_EQUAL; a normalised one holds no NaN, only its code 0.
        {"against a NaN texel", 0.5f, std::numeric_limits<double>::quiet_NaN()},
        // A float comparison flushes denormals to a zero of their sign, which equals the other zero.
        {"of a denormal against zero", 1e-40f, 0.0},
        {"of minus a denormal against zero", -1e-40f, 0.0},
        {"of zero against a denormal texel", 0.0f, 1e-40},
        {"of zero against minus zero", 0.0f, -0.0},
    };
    const auto flushed = [](double value) { return std::fabs(value) < FLT_MIN ? std::copysign(0.0, value) : value; };
    for (const SFormatCase& format : kFormats) {
        // A texture of one texel of the format, which depth formats may also bind as depth.
        const auto oneTexel = [&format](std::vector<uint8_t> bytes) {
            return STexture{{.Format = format.Resource,
                             .Width = 1,
                             .Height = 1,
                             .Bind = format.Depth ? kBind : uint32_t{D3D10_DDI_BIND_SHADER_RESOURCE}},
                            std::move(bytes),
                            {.Format = format.View}};
        };
        const double highest = format.Bits == 0 ? 1 : std::ldexp(1.0, static_cast<int>(format.Bits)) - 1;
        for (const SReference& reference : kReferences) {
            if (std::isnan(reference.Texel) && format.Bits != 0) {
                continue;
            }
            // The texel's code, and the reference's as the format quantizes it.
            const auto code = static_cast<uint32_t>(std::llround(reference.Texel * highest));
            const double quantized =
                format.Bits == 0
                    ? flushed(reference.Reference)
                    : std::floor(
                          (std::isnan(reference.Reference) ? 0.0 : std::clamp(double{reference.Reference}, 0.0, 1.0)) *
                              highest +
                          0.5);
            const double texel = format.Bits == 0 ? flushed(static_cast<float>(reference.Texel)) : code;
            std::vector<uint8_t> bytes(8);
            if (format.Bits == 0) {
                const float value = static_cast<float>(reference.Texel);
                std::memcpy(bytes.data(), &value, 4);
            } else {
                std::memcpy(bytes.data(), &code, 4);
            }
            bytes.resize(format.Size);
            const STexture texture = oneTexel(bytes);
            for (uint32_t f = D3D10_DDI_COMPARISON_NEVER; f <= D3D10_DDI_COMPARISON_ALWAYS; ++f) {
                const auto function = static_cast<D3D10_DDI_COMPARISON_FUNC>(f);
                D3D10_DDI_SAMPLER_DESC sampler = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
                sampler.ComparisonFunc = function;
                const float passes = Compare(function, static_cast<float>(quantized), static_cast<float>(texel));
                rows.push_back({std::string("comparison function ") + std::to_string(f) + " on " + format.Name +
                                    ", a reference " + reference.Name,
                                texture, sampler, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(0.5f, 0.5f),
                                F(reference.Reference), F(passes, passes, passes, passes), 0});
            }
            // gather4_c takes its reference at the format's precision as sample_c does, for each of the four.
            for (const D3D10_DDI_COMPARISON_FUNC function :
                 {D3D10_DDI_COMPARISON_LESS_EQUAL, D3D10_DDI_COMPARISON_GREATER}) {
                D3D10_DDI_SAMPLER_DESC sampler = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
                sampler.ComparisonFunc = function;
                const float passes = Compare(function, static_cast<float>(quantized), static_cast<float>(texel));
                rows.push_back({std::string("gather4_c with comparison function ") + std::to_string(function) + " on " +
                                    format.Name + ", a reference " + reference.Name,
                                texture, sampler, "gather4_c o0, $a, t1.xyzw, s0.x, $b.x", F(0.5f, 0.5f),
                                F(reference.Reference), F(passes, passes, passes, passes), 0, 0xF, Model::Five});
                // And a linear filter, whose footprint the clamp holds on the one texel, so that it blends the
                // results of comparing it twice.
                sampler.Filter = D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR;
                rows.push_back({std::string("linear comparison function ") + std::to_string(function) + " on " +
                                    format.Name + ", a reference " + reference.Name,
                                texture, sampler, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(0.375f, 0.5f),
                                F(reference.Reference), F(passes, passes, passes, passes), 0});
            }
            // Every dimension that compares takes its reference so: a 1D texture, a 2D array, a cube and a cube
            // array, all of whose texels hold the row's texel, read at the last slice or cube.
            const std::string_view name = reference.Name;
            if (name.starts_with("infinity") || name.starts_with("NaN") || name.starts_with("just below") ||
                name.starts_with("of minus a denormal")) {
                struct SDimension {
                    const char* Name;
                    D3D10DDIRESOURCE_TYPE Dimension;
                    uint32_t Slices;
                    const char* Declaration;
                    Vector At;
                };
                const SDimension kDimensions[] = {
                    {"a 1D texture", D3D10DDIRESOURCE_TEXTURE1D, 1, "texture1d", F(0.5f)},
                    {"a 2D array", D3D10DDIRESOURCE_TEXTURE2D, 2, "texture2darray", F(0.5f, 0.5f, 1)},
                    {"a cube", D3D10DDIRESOURCE_TEXTURECUBE, 6, "texturecube", F(1, 0.5f, 0.5f)},
                    {"a cube array", D3D10DDIRESOURCE_TEXTURECUBE, 12, "texturecubearray", F(1, 0.5f, 0.5f, 1)},
                };
                for (const SDimension& dimension : kDimensions) {
                    STexture shaped = texture;
                    shaped.Resource.Dimension = dimension.Dimension;
                    shaped.Resource.ArraySize = dimension.Slices;
                    shaped.Declaration = dimension.Declaration;
                    for (uint32_t slice = 1; slice < dimension.Slices; ++slice) {
                        shaped.Bytes.insert(shaped.Bytes.end(), texture.Bytes.begin(), texture.Bytes.end());
                    }
                    for (const D3D10_DDI_COMPARISON_FUNC function :
                         {D3D10_DDI_COMPARISON_EQUAL, D3D10_DDI_COMPARISON_LESS_EQUAL}) {
                        D3D10_DDI_SAMPLER_DESC sampler = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
                        sampler.ComparisonFunc = function;
                        const float passes =
                            Compare(function, static_cast<float>(quantized), static_cast<float>(texel));
                        rows.push_back({std::string("comparison function ") + std::to_string(function) + " of " +
                                            dimension.Name + " on " + format.Name + ", a reference " + reference.Name,
                                        shaped, sampler, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", dimension.At,
                                        F(reference.Reference), F(passes, passes, passes, passes), 0});
                    }
                }
            }
        }
        // The border's red is clamped into the format's range, as the reference is, before the comparison: on a
        // normalised format 1.5 compares as 1 and -0.5 as 0, on a float one as they are (7.18.9.1).
        const STexture texture = oneTexel(std::vector<uint8_t>(format.Size));
        for (const auto& [border, function, reference] : {std::tuple{1.5f, D3D10_DDI_COMPARISON_GREATER_EQUAL, 1.0f},
                                                          std::tuple{-0.5f, D3D10_DDI_COMPARISON_LESS_EQUAL, -0.25f}}) {
            D3D10_DDI_SAMPLER_DESC sampler =
                Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kBorder, {border, 0, 0, 0});
            sampler.ComparisonFunc = function;
            const double clampedBorder = format.Bits == 0 ? border : std::clamp(double{border}, 0.0, 1.0);
            const double clampedReference = format.Bits == 0 ? reference : std::clamp(double{reference}, 0.0, 1.0);
            const float passes =
                Compare(function, static_cast<float>(clampedReference), static_cast<float>(clampedBorder));
            const std::string name = " with a border of " + Decimal(border) + " on " + format.Name;
            rows.push_back({"comparison" + name, texture, sampler, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                            F(1.5f, 0.5f), F(reference), F(passes, passes, passes, passes), 0});
            rows.push_back({"comparing gather" + name, texture, sampler, "gather4_c o0, $a, t1.xyzw, s0.x, $b.x",
                            F(1.5f, 0.5f), F(reference), F(passes, passes, passes, passes), 0, 0xF, Model::Five});
        }
    }
}

void AddComparisonRows(std::vector<SRow>& rows)
{
    const STexture depths = GridTexture(DepthValue);
    // At texel (1, 1), 0.3125, with a reference equal to it and one above.
    for (uint32_t f = D3D10_DDI_COMPARISON_NEVER; f <= D3D10_DDI_COMPARISON_ALWAYS; ++f) {
        const auto function = static_cast<D3D10_DDI_COMPARISON_FUNC>(f);
        for (const float reference : {0.3125f, 0.5f}) {
            D3D10_DDI_SAMPLER_DESC sampler = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
            sampler.ComparisonFunc = function;
            const float passes = Compare(function, reference, DepthValue(1, 1)) ? 1.0f : 0.0f;
            rows.push_back({"comparison function " + std::to_string(f) + " against " + std::to_string(reference),
                            depths, sampler, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(0.375f, 0.375f), F(reference),
                            F(passes, passes, passes, passes), 0});
        }
    }
    // Linear comparison: each of the four texels compared, then filtered by the weights (1/4 along u, 1/2 along v).
    for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : {kClamp, kBorder}) {
        D3D10_DDI_SAMPLER_DESC sampler = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, mode);
        sampler.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
        const SGridSampler filtered{.Value = DepthValue, .U = mode, .V = mode};
        const float u = mode == kClamp ? 0.4375f : 0.0f;
        const float expected = filtered.Bilinear(u, 0.5f, [](float t) { return 0.35f < t ? 1.0f : 0.0f; });
        rows.push_back({mode == kClamp ? "linear comparison" : "linear comparison with the border", depths, sampler,
                        "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(u, 0.5f), F(0.35f),
                        F(expected, expected, expected, expected), 1e-5f});
    }
    // Outside the texels a comparison compares the border colour's red, and its other channels count for nothing.
    for (const auto& [name, border, passes] :
         {std::tuple{"comparison with the border's red above the reference", std::array{0.5f, 0.0f, 0.0f, 0.0f}, 1.0f},
          std::tuple{"comparison with the border's red below the reference", std::array{0.25f, 0.9f, 0.9f, 0.9f},
                     0.0f}}) {
        D3D10_DDI_SAMPLER_DESC sampler = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kBorder, border);
        sampler.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
        rows.push_back({name, depths, sampler, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(1.5f, 0.375f), F(0.4f),
                        F(passes, passes, passes, passes), 0});
    }
    // Derivatives count for nothing in sample_c_lz, so that an anisotropic filter is an isotropic one: bilinear at
    // level 0 (22.4.20).
    {
        D3D10_DDI_SAMPLER_DESC sampler = MaxAnisotropy(Sampler(D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC, kClamp), 16);
        sampler.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
        const SGridSampler filtered{.Value = DepthValue, .U = kClamp, .V = kClamp};
        const float expected = filtered.Bilinear(0.4375f, 0.5f, [](float t) { return 0.35f < t ? 1.0f : 0.0f; });
        rows.push_back({"anisotropic comparison", depths, sampler, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                        F(0.4375f, 0.5f), F(0.35f), F(expected, expected, expected, expected), 1e-5f});
    }
    // Offsets move the texels compared: from texel (1, 1) by (1, -1) to (2, 0), which holds 0.125; gather4_c's
    // footprint from (1, 1) to (2, 0): (2, 1), (3, 1), (3, 0) and (2, 0), 0.375, 0.4375, 0.1875 and 0.125.
    {
        D3D10_DDI_SAMPLER_DESC equal = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
        equal.ComparisonFunc = D3D10_DDI_COMPARISON_EQUAL;
        rows.push_back({"comparison with an immediate offset", depths, equal,
                        "sample_c_lz_aoffimmi(1,-1,0) o0, $a, t1.xxxx, s0, $b.x", F(0.375f, 0.375f), F(0.125f),
                        F(1, 1, 1, 1), 0});
        D3D10_DDI_SAMPLER_DESC less = equal;
        less.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
        rows.push_back({"comparing gather with an immediate offset", depths, less,
                        "gather4_c_aoffimmi(1,-1,0) o0, $a, t1.xyzw, s0.x, $b.x", F(0.5f, 0.5f), F(0.3f), F(1, 1, 0, 0),
                        0, 0xF, Model::Five});
        // A view from level 1 and slice 1 of a 2D array: level 1 of slice s holds 1100 + 100 (s - 1) + the grid's
        // value; texel (1, 0) holds 1102, and the footprint at the middle 1105, 1106, 1102 and 1101.
        const STexture subRange = ArrayTexture({.FirstMip = 1, .MipCount = 1, .First = 1, .Count = 2}, 4);
        rows.push_back({"comparison of a view from level 1 and slice 1", subRange, equal,
                        "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(0.75f, 0.25f, 0), F(1102), F(1, 1, 1, 1), 0});
        rows.push_back({"comparing gather of a view from level 1 and slice 1", subRange, less,
                        "gather4_c o0, $a, t1.xyzw, s0.x, $b.x", F(0.5f, 0.5f, 0), F(1103.5f), F(1, 1, 0, 0), 0, 0xF,
                        Model::Five});
        // A 1D texture of 1, 2, 3 and 4, linear halfway between texels 1 and 2: LESS against 2.5 passes at 3 alone.
        const STexture line{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 4},
                            BytesOf(std::vector<float>{1, 2, 3, 4}),
                            {},
                            "texture1d"};
        less.Filter = D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR;
        rows.push_back({"linear comparison of a 1D texture", line, less, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                        F(0.5f), F(2.5f), F(0.5f, 0.5f, 0.5f, 0.5f), 1.0f / 64});
    }
    AddReferenceRows(rows);
    // sample_c_lz reads level 0 whatever the gradients; sample_c reads the level that they choose.
    const STexture chain = LevelChain([](uint32_t level) { return 0.25f * static_cast<float>(level); });
    // sample_c_lz's level 0 is biased by the sampler as any level is: a bias of 2 reads level 2, which holds 0.5, and
    // one of 1.25 between levels 1 and 2 blends a failing comparison at 0.25 with 3/4 and a passing one with 1/4. So
    // too on a 16-bit normalised chain of the same values (codes 0, 16384, 32768, 49151 and 65535, each within a
    // quarter step of them).
    STexture chain16{{.Format = DXGI_FORMAT_R16_UNORM, .Width = 16, .Height = 16, .MipLevels = 5}, {}, {}};
    for (uint32_t level = 0; level < 5; ++level) {
        const auto code = static_cast<uint16_t>(std::lround(0.25 * level * 65535));
        for (uint32_t texel = 0; texel < (256u >> (2 * level)); ++texel) {
            chain16.Bytes.insert(chain16.Bytes.end(), {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)});
        }
    }
    for (const auto& [bias, filter, passes] :
         {std::tuple{2.0f, D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, 1.0f},
          std::tuple{1.25f, D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, 0.25f}}) {
        D3D10_DDI_SAMPLER_DESC biased = LevelSampler(filter, bias);
        biased.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
        for (const auto& [texture, format] :
             {std::pair<const STexture*, const char*>{&chain, ""}, {&chain16, " of 16-bit texels"}}) {
            rows.push_back({"sample_c_lz under a bias of " + Decimal(bias) + format,
                            *texture,
                            biased,
                            "sample_c_lz o0, $a, t1.xxxx, s0, l(0.4)",
                            F(0.5f, 0.5f),
                            {},
                            F(passes, passes, passes, passes),
                            1.0f / 64});
        }
    }
    D3D10_DDI_SAMPLER_DESC sampler = LevelSampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    sampler.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    // Level 0 holds 0, level 2 holds 0.5: a reference of 0.1 passes LESS at level 2 alone.
    for (const auto& [name, instruction, gradient, passes] :
         {std::tuple{"sample_c_lz at level 0 under huge gradients", "sample_c_lz o0, r0.xyxx, t1.xxxx, s0, l(0.1)",
                     1e30f, 0.0f},
          std::tuple{"sample_c at the level of its gradients", "sample_c o0, r0.xyxx, t1.xxxx, s0, l(0.1)", Scale(2),
                     1.0f}}) {
        rows.push_back({name,
                        chain,
                        sampler,
                        kScaledByPosition + instruction,
                        {},
                        F(gradient, gradient),
                        F(passes, passes, passes, passes),
                        0,
                        0xF,
                        Model::Four,
                        kPixel});
    }
}

// ---- Format decodes ----

STexture OneTexel(DXGI_FORMAT format, std::vector<uint8_t> bytes)
{
    return {{.Format = format, .Width = 1, .Height = 1}, std::move(bytes)};
}

template <typename Word>
std::vector<uint8_t> WordBytes(std::initializer_list<Word> words)
{
    return BytesOf(std::vector<Word>(words));
}

// The light of a stored sRGB value from 0 to 1.
float SrgbToLinear(double c)
{
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

float Srgb(uint8_t code)
{
    return SrgbToLinear(code / 255.0);
}

// The resource's swizzle orders the four components read, and the destination's mask then chooses which of them are
// written; the others keep what they held (22.4.15). A swizzle may read components that the mask does not name.
void AddSwizzledResultRows(std::vector<SRow>& rows)
{
    const STexture texels{{.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = 2, .Height = 2},
                          BytesOf(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})};
    const STexture depth = OneTexel(DXGI_FORMAT_R32_FLOAT, WordBytes<float>({0.5f}));
    const D3D10_DDI_SAMPLER_DESC less = PointLess();
    const std::string cleared = "mov o0, l(0, 0, 0, 0); ";
    struct SCase {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_SAMPLER_DESC Sampler;
        const char* Instruction;
        Vector A, B;
        Vector Expected;
        uint32_t Stages = kEveryStage;
    };
    const SCase kCases[] = {
        {"sample_l of one component through a swizzle",
         texels,
         Sampler(kPoint, kClamp),
         "sample_l o0.x, $a, t1.yxzw, s0, l(0)",
         F(0.25f, 0.25f),
         {},
         F(2)},
        {"sample_l of two components through a swizzle",
         texels,
         Sampler(kPoint, kClamp),
         "sample_l o0.yw, $a, t1.wxzy, s0, l(0)",
         F(0.25f, 0.25f),
         {},
         F(0, 1, 0, 2)},
        {"sample_l of the low components from the high",
         texels,
         Sampler(kPoint, kClamp),
         "sample_l o0.xy, $a, t1.zwxy, s0, l(0)",
         F(0.75f, 0.25f),
         {},
         F(7, 8)},
        {"ld of one component through a swizzle",
         texels,
         Sampler(kPoint, kClamp),
         "ld o0.z, l(1, 1, 0, 0), t1.wwww",
         {},
         {},
         F(0, 0, 16)},
        {"gather4 of one component through a swizzle",
         texels,
         Sampler(kPoint, kClamp),
         "gather4 o0.x, $a, t1.yxzw, s0.x",
         F(0.5f, 0.5f),
         {},
         F(13)},
        {"sample_c_lz of one component through a swizzle", depth, less, "sample_c_lz o0.y, $a, t1.xxxx, s0, $b.x",
         F(0.5f, 0.5f), F(0.25f), F(0, 1)},
        {"sample of one component through a swizzle",
         texels,
         Sampler(kPoint, kClamp),
         "sample o0.w, $a, t1.xyzx, s0",
         F(0.25f, 0.75f),
         {},
         F(0, 0, 0, 9),
         kPixel},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name, c.Texture, c.Sampler, cleared + c.Instruction, c.A, c.B, c.Expected, 0, 0xF,
                        Model::Four, c.Stages});
    }
}

// A 1D array of four texels a slice, texel x of slice s holding 1 + x + 10 s.
STexture LineArray(uint32_t slices, const SViewDescription& view = {})
{
    std::vector<float> lines;
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t x = 0; x < 4; ++x) {
            lines.push_back(static_cast<float>(1 + x + 10 * slice));
        }
    }
    return {{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 4, .ArraySize = slices},
            BytesOf(lines),
            view,
            "texture1darray"};
}

// A read of one texel's red through a point sampler that clamps.
struct SRedRead {
    const char* Name;
    const STexture& Texture;
    std::string Instruction;
    Vector A;
    float Expected;
};

void AddRedReads(std::vector<SRow>& rows, std::span<const SRedRead> reads)
{
    for (const SRedRead& read : reads) {
        rows.push_back(
            {read.Name, read.Texture, Sampler(kPoint, kClamp), read.Instruction, read.A, {}, Red(read.Expected), 0});
    }
}

// An immediate offset moves the texel address along the texture's own axes alone: never along the array axis, and
// of a 1D texture v and w, of a 2D texture w, count for nothing (22.4.15, 22.4.6).
void AddOffsetAxisRows(std::vector<SRow>& rows)
{
    const STexture line{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 4},
                        BytesOf(std::vector<float>{1, 2, 3, 4}),
                        {},
                        "texture1d"};
    const STexture lineArray = LineArray(2);
    // Texel (x, y, z) of the volume holds 1 + x + 2 y + 4 z.
    const STexture volume{
        {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 2, .Depth = 2},
        BytesOf(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}),
        {},
        "texture3d"};
    const STexture array = ArrayTexture();
    const STexture grid = GridTexture(GridValue);
    const SRedRead kReads[] = {
        {"sample_l of a 1D texture offset along v and w", line, "sample_l_aoffimmi(1,3,5) o0, $a, t1.xyzw, s0, l(0)",
         F(0.125f, 0.9f, 0.9f), 2},
        {"sample_l of a 1D array offset along v", lineArray, "sample_l_aoffimmi(1,1,0) o0, $a, t1.xyzw, s0, l(0)",
         F(0.125f, 0), 2},
        {"ld of a 1D array offset along v", lineArray, "ld_aoffimmi(1,1,0) o0, $a, t1.xyzw", I(0, 0, 0, 0), 2},
        {"sample_l of a 2D texture offset along w", grid, "sample_l_aoffimmi(1,0,3) o0, $a, t1.xyzw, s0, l(0)",
         F(0.125f, 0.125f, 0.9f), GridValue(1, 0)},
        {"sample_l of a 2D array offset along w", array, "sample_l_aoffimmi(1,1,1) o0, $a, t1.xyzw, s0, l(0)",
         F(0.125f, 0.125f, 0), GridValue(1, 1)},
        {"ld of a 2D array offset along w", array, "ld_aoffimmi(1,1,1) o0, $a, t1.xyzw", I(0, 0, 0, 0),
         GridValue(1, 1)},
        {"sample_l of a volume offset along w", volume, "sample_l_aoffimmi(0,1,1) o0, $a, t1.xyzw, s0, l(0)",
         F(0.25f, 0.25f, 0.25f), 7},
        {"ld of a volume offset along w", volume, "ld_aoffimmi(1,0,1) o0, $a, t1.xyzw", I(0, 0, 0, 0), 6},
    };
    AddRedReads(rows, kReads);
}

// ld bounds each axis of its own dimension by the level it reads: a 1D array's slice, a volume's depth, which halves
// with the levels as width and height do, and an offset coordinate as the one it lands on (22.4.6). Outside, red
// reads 0 and alpha 1.
void AddShapeBoundRows(std::vector<SRow>& rows)
{
    const STexture lineArray = LineArray(2);
    // Texel (x, y, z) of level 0 holds 1 + x + 2 y + 4 z; level 1's one texel holds 9.
    const STexture volume{{.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                           .Format = DXGI_FORMAT_R32_FLOAT,
                           .Width = 2,
                           .Height = 2,
                           .Depth = 2,
                           .MipLevels = 2},
                          BytesOf(std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}),
                          {},
                          "texture3d"};
    const Vector outside = F(0, 0, 0, 1);
    struct SCase {
        const char* Name;
        const STexture& Texture;
        const char* Instruction;
        Vector At;
        Vector Expected;
    };
    const SCase kCases[] = {
        {"ld of a 1D array's last slice", lineArray, "ld o0, $a, t1.xyzw", I(3, 1, 0, 0), F(14, 0, 0, 1)},
        {"ld past a 1D array's slices", lineArray, "ld o0, $a, t1.xyzw", I(0, 2, 0, 0), outside},
        {"ld before a 1D array's slices", lineArray, "ld o0, $a, t1.xyzw", I(0, -1, 0, 0), outside},
        {"ld of a volume's second level", volume, "ld o0, $a, t1.xyzw", I(0, 0, 0, 1), F(9, 0, 0, 1)},
        {"ld past the depth of a volume's second level", volume, "ld o0, $a, t1.xyzw", I(0, 0, 1, 1), outside},
        {"ld past a volume's depth", volume, "ld o0, $a, t1.xyzw", I(1, 1, 2, 0), outside},
        {"ld offset past a volume's depth", volume, "ld_aoffimmi(0,0,1) o0, $a, t1.xyzw", I(0, 0, 1, 0), outside},
        {"ld offset back into a volume's depth", volume, "ld_aoffimmi(0,0,-1) o0, $a, t1.xyzw", I(1, 1, 2, 0),
         F(8, 0, 0, 1)},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name, c.Texture, Sampler(kPoint, kClamp), c.Instruction, c.At, {}, c.Expected, kExactBits});
    }
}

void AddFormatRows(std::vector<SRow>& rows)
{
    struct SCase {
        const char* Name;
        STexture Texture;
        Vector Expected;
        float Tolerance = 1e-6f;
    };
    const SCase kCases[] = {
        {"unorm", OneTexel(DXGI_FORMAT_R8G8B8A8_UNORM, {0, 128, 255, 51}), F(0, 128.0f / 255, 1, 0.2f)},
        // Alpha is linear in an sRGB format.
        {"sRGB", OneTexel(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {10, 128, 255, 128}),
         F(Srgb(10), Srgb(128), 1, 128.0f / 255), 2e-4f},
        {"sRGB of blue, green, red and alpha", OneTexel(DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, {200, 64, 0, 255}),
         F(0, Srgb(64), Srgb(200), 1), 2e-4f},
        {"blue, green, red and alpha", OneTexel(DXGI_FORMAT_B8G8R8A8_UNORM, {255, 0, 51, 102}), F(0.2f, 0, 1, 0.4f)},
        {"snorm at its ends", OneTexel(DXGI_FORMAT_R8G8_SNORM, {0x80, 0x81}), F(-1, -1, 0, 1)},
        {"snorm inside", OneTexel(DXGI_FORMAT_R8G8_SNORM, {0x7F, 0x01}), F(1, 1.0f / 127, 0, 1)},
        {"wide snorm", OneTexel(DXGI_FORMAT_R16_SNORM, WordBytes<uint16_t>({0x8000})), Red(-1)},
        {"wide unorm", OneTexel(DXGI_FORMAT_R16G16_UNORM, WordBytes<uint16_t>({0xFFFF, 0x4000})),
         F(1, 16384.0f / 65535, 0, 1)},
        {"ten-bit unorm", OneTexel(DXGI_FORMAT_R10G10B10A2_UNORM, WordBytes<uint32_t>({1023u | 512u << 10 | 2u << 30})),
         F(1, 512.0f / 1023, 0, 2.0f / 3)},
        {"alpha alone", OneTexel(DXGI_FORMAT_A8_UNORM, {51}), F(0, 0, 0, 0.2f)},
        {"two floats", OneTexel(DXGI_FORMAT_R32G32_FLOAT, BytesOf(std::vector<float>{-2.5f, 1e20f})),
         F(-2.5f, 1e20f, 0, 1)},
        {"halves", OneTexel(DXGI_FORMAT_R16G16B16A16_FLOAT, WordBytes<uint16_t>({0xC000, 0x7C00, 0x3800, 0x3555})),
         F(-2, kInf, 0.5f, 0.333251953125f)},
        // Eleven- and ten-bit floats without sign: 1.0, 0.5 and 2.0.
        {"small floats",
         OneTexel(DXGI_FORMAT_R11G11B10_FLOAT, WordBytes<uint32_t>({0x3C0u | 0x380u << 11 | 0x200u << 22})),
         F(1, 0.5f, 2, 1)},
        // Mantissas 256, 128 and 511 under the shared exponent 16: each times 2^(16 - 15 - 9).
        {"shared exponent",
         OneTexel(DXGI_FORMAT_R9G9B9E5_SHAREDEXP, WordBytes<uint32_t>({256u | 128u << 9 | 511u << 18 | 16u << 27})),
         F(1, 0.5f, 511.0f / 256, 1)},
        {"shared exponent at its smallest",
         OneTexel(DXGI_FORMAT_R9G9B9E5_SHAREDEXP, WordBytes<uint32_t>({1u | 0u << 9 | 3u << 18 | 0u << 27})),
         F(std::ldexp(1.0f, -24), 0, std::ldexp(3.0f, -24), 1)},
    };
    for (const SCase& c : kCases) {
        rows.push_back({std::string("decode of ") + c.Name,
                        c.Texture,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.5f, 0.5f),
                        {},
                        c.Expected,
                        c.Tolerance});
    }
}

// The components that a format lacks read 0, and alpha 1 in the type of its first component, through every read: a
// load inside the texels, a sample, a gather of the missing component and the border (whose own value of a missing
// component is not read).
void AddMissingComponentRows(std::vector<SRow>& rows)
{
    constexpr uint32_t kDepthBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_DEPTH_STENCIL;
    const auto texel = [](DXGI_FORMAT format, std::vector<uint8_t> bytes, const char* type = "float",
                          DXGI_FORMAT view = DXGI_FORMAT_UNKNOWN) {
        STexture texture = OneTexel(format, std::move(bytes));
        texture.ReturnType = type;
        if (view != DXGI_FORMAT_UNKNOWN) {
            texture.Resource.Bind = kDepthBind;
            texture.View.Format = view;
        }
        return texture;
    };
    const std::array<float, 4> border = {0.25f, 0.5f, 1.0f, 0.75f};
    struct SCase {
        const char* Name;
        STexture Texture;
        const char* Instruction;
        Vector A;
        Vector Expected;
        float Tolerance;
        Model Needs = Model::Four;
    };
    const std::string load = "ld o0, $a, t1.xyzw";
    const SCase kCases[] = {
        {"ld of an 8-bit unsigned red", texel(DXGI_FORMAT_R8_UINT, {7}, "uint"), load.c_str(), I(0, 0), I(7, 0, 0, 1),
         kExactBits},
        {"ld of two signed integers", texel(DXGI_FORMAT_R16G16_SINT, WordBytes<int16_t>({-3, 5}), "sint"), load.c_str(),
         I(0, 0), I(-3, 5, 0, 1), kExactBits},
        {"ld of three unsigned integers", texel(DXGI_FORMAT_R32G32B32_UINT, WordBytes<uint32_t>({1, 2, 3}), "uint"),
         load.c_str(), I(0, 0), I(1, 2, 3, 1), kExactBits},
        {"sample of blue, green and red without alpha", texel(DXGI_FORMAT_B8G8R8X8_UNORM, {51, 102, 255, 0}),
         kSampleLevel0.c_str(), F(0.5f, 0.5f), F(1, 0.4f, 0.2f, 1), 1e-6f},
        {"sample of 32-bit float depth beside stencil",
         texel(DXGI_FORMAT_R32G8X24_TYPELESS, {0, 0, 0xC0, 0x3E, 0x5A, 0, 0, 0}, "float",
               DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS),
         kSampleLevel0.c_str(), F(0.5f, 0.5f), F(0.375f, 0, 0, 1), 1e-6f},
        {"the border of blue, green and red without alpha", texel(DXGI_FORMAT_B8G8R8X8_UNORM, {51, 102, 255, 0}),
         kSampleLevel0.c_str(), F(1.5f, 0.5f), F(0.25f, 0.5f, 1, 1), 0.5f / 255},
        {"the border of alpha alone", texel(DXGI_FORMAT_A8_UNORM, {51}), kSampleLevel0.c_str(), F(1.5f, 0.5f),
         F(0, 0, 0, 0.75f), 0.5f / 255},
        {"the border of 24-bit depth",
         texel(DXGI_FORMAT_R24G8_TYPELESS, WordBytes<uint32_t>({0x5A800000u}), "float",
               DXGI_FORMAT_R24_UNORM_X8_TYPELESS),
         kSampleLevel0.c_str(), F(1.5f, 0.5f), F(0.25f, 0, 0, 1), 1e-5f},
        {"the border of 16-bit depth",
         texel(DXGI_FORMAT_R16_TYPELESS, WordBytes<uint16_t>({0x8000}), "float", DXGI_FORMAT_R16_UNORM),
         kSampleLevel0.c_str(), F(1.5f, 0.5f), F(0.25f, 0, 0, 1), 1e-4f},
        {"the border of a 1D red texture",
         STexture{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R8_UNORM}, {51}, {}, "texture1d"},
         kSampleLevel0.c_str(), F(1.5f), F(0.25f, 0, 0, 1), 0.5f / 255},
        {"the border of a volume of red and green along w",
         STexture{
             {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Format = DXGI_FORMAT_R8G8_UNORM}, {51, 102}, {}, "texture3d"},
         kSampleLevel0.c_str(), F(0.5f, 0.5f, 1.5f), F(0.25f, 0.5f, 0, 1), 0.5f / 255},
        // Of the footprint at (0, 0) only the texel, second in gather's order, is inside.
        {"gather of red at the border of red", texel(DXGI_FORMAT_R8_UNORM, {51}), "gather4 o0, $a, t1.xyzw, s0.x",
         F(0, 0), F(0.25f, 0.2f, 0.25f, 0.25f), 0.5f / 255},
        {"gather of green at the border of red", texel(DXGI_FORMAT_R8_UNORM, {51}), "gather4 o0, $a, t1.xyzw, s0.y",
         F(0, 0), F(0, 0, 0, 0), 0, Model::Five},
        {"gather of alpha at the border of red", texel(DXGI_FORMAT_R8_UNORM, {51}), "gather4 o0, $a, t1.xyzw, s0.w",
         F(0, 0), F(1, 1, 1, 1), 0, Model::Five},
        {"gather of alpha that blue, green and red lack", texel(DXGI_FORMAT_B8G8R8X8_UNORM, {51, 102, 255, 0}),
         "gather4 o0, $a, t1.xyzw, s0.w", F(0.5f, 0.5f), F(1, 1, 1, 1), 0, Model::Five},
        {"gather of blue that two channels lack", texel(DXGI_FORMAT_R8G8_UNORM, {51, 102}),
         "gather4 o0, $a, t1.xyzw, s0.z", F(0.5f, 0.5f), F(0, 0, 0, 0), 0, Model::Five},
        {"gather of alpha that two channels lack", texel(DXGI_FORMAT_R8G8_UNORM, {51, 102}),
         "gather4 o0, $a, t1.xyzw, s0.w", F(0.5f, 0.5f), F(1, 1, 1, 1), 0, Model::Five},
        {"gather of green that 24-bit depth lacks",
         texel(DXGI_FORMAT_R24G8_TYPELESS, WordBytes<uint32_t>({0x5A800000u}), "float",
               DXGI_FORMAT_R24_UNORM_X8_TYPELESS),
         "gather4 o0, $a, t1.xyzw, s0.y", F(0.5f, 0.5f), F(0, 0, 0, 0), 0, Model::Five},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name,
                        c.Texture,
                        Sampler(kPoint, kBorder, border),
                        c.Instruction,
                        c.A,
                        {},
                        c.Expected,
                        c.Tolerance,
                        0xF,
                        c.Needs});
    }
}

// Conversions to float are exact: a normalised code is the float nearest to its quotient, the codes here those that a
// product with the reciprocal misses. Small floats keep their denormals, infinities and NaN, and a shared exponent of
// 31 is a value like any other. An 8-bit sRGB code of 0 or 255 is 0 or 1 exactly.
void AddExactConversionRows(std::vector<SRow>& rows)
{
    const auto unorm = [](int32_t code, int32_t bits) {
        return static_cast<float>(code) / static_cast<float>((1 << bits) - 1);
    };
    const auto snorm = [](int32_t code, int32_t bits) {
        return static_cast<float>(code) / static_cast<float>((1 << (bits - 1)) - 1);
    };
    const auto word = [](std::initializer_list<uint32_t> fields, std::initializer_list<uint32_t> shifts) {
        uint32_t packed = 0;
        for (size_t i = 0; i < fields.size(); ++i) {
            packed |= fields.begin()[i] << shifts.begin()[i];
        }
        return WordBytes<uint32_t>({packed});
    };
    struct SCase {
        const char* Name;
        STexture Texture;
        Vector Expected;
        float Tolerance = kExactBits;
    };
    const SCase kCases[] = {
        {"8-bit unorm codes", OneTexel(DXGI_FORMAT_R8G8B8A8_UNORM, {3, 7, 13, 24}),
         F(unorm(3, 8), unorm(7, 8), unorm(13, 8), unorm(24, 8))},
        {"16-bit unorm codes", OneTexel(DXGI_FORMAT_R16G16B16A16_UNORM, WordBytes<uint16_t>({257, 261, 265, 269})),
         F(unorm(257, 16), unorm(261, 16), unorm(265, 16), unorm(269, 16))},
        {"10-bit unorm codes", OneTexel(DXGI_FORMAT_R10G10B10A2_UNORM, word({17, 21, 25, 2}, {0, 10, 20, 30})),
         F(unorm(17, 10), unorm(21, 10), unorm(25, 10), unorm(2, 2))},
        {"8-bit snorm codes",
         OneTexel(DXGI_FORMAT_R8G8B8A8_SNORM, {static_cast<uint8_t>(-104), 72, 13, static_cast<uint8_t>(-9)}),
         F(snorm(-104, 8), snorm(72, 8), snorm(13, 8), snorm(-9, 8))},
        {"16-bit snorm codes",
         OneTexel(DXGI_FORMAT_R16G16B16A16_SNORM, WordBytes<int16_t>({-32672, 32544, -32416, 31776})),
         F(snorm(-32672, 16), snorm(32544, 16), snorm(-32416, 16), snorm(31776, 16))},
        {"5-, 6- and 5-bit codes", OneTexel(DXGI_FORMAT_B5G6R5_UNORM, WordBytes<uint16_t>({3 | 21 << 5 | 13 << 11})),
         F(unorm(13, 5), unorm(21, 6), unorm(3, 5), 1)},
        {"5-bit codes and a bit of alpha",
         OneTexel(DXGI_FORMAT_B5G5R5A1_UNORM, WordBytes<uint16_t>({3 | 7 << 5 | 13 << 10 | 1 << 15})),
         F(unorm(13, 5), unorm(7, 5), unorm(3, 5), 1)},
        {"the ends of sRGB", OneTexel(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0, 255, 255, 0}), F(0, 1, 1, 0)},
        {"half denormals and minus zero",
         OneTexel(DXGI_FORMAT_R16G16B16A16_FLOAT, WordBytes<uint16_t>({0x0001, 0x8001, 0x03FF, 0x8000})),
         F(std::ldexp(1.0f, -24), -std::ldexp(1.0f, -24), std::ldexp(1023.0f, -24), -0.0f)},
        {"half infinity, largest, NaN and smallest normal",
         OneTexel(DXGI_FORMAT_R16G16B16A16_FLOAT, WordBytes<uint16_t>({0xFC00, 0x7BFF, 0x7E01, 0x0400})),
         F(-kInf, 65504, kNaN, std::ldexp(1.0f, -14)), 0},
        // Eleven bits: 5 of exponent and 6 of fraction; ten bits: 5 and 5.
        {"small float denormals and infinity",
         OneTexel(DXGI_FORMAT_R11G11B10_FLOAT, word({0x001, 0x7C0, 0x01F}, {0, 11, 22})),
         F(std::ldexp(1.0f, -20), kInf, std::ldexp(31.0f, -19), 1)},
        {"small float NaN, largest denormal and infinity",
         OneTexel(DXGI_FORMAT_R11G11B10_FLOAT, word({0x7C1, 0x03F, 0x3E0}, {0, 11, 22})),
         F(kNaN, std::ldexp(63.0f, -20), kInf, 1), 0},
        {"shared exponent of 31", OneTexel(DXGI_FORMAT_R9G9B9E5_SHAREDEXP, word({511, 1, 0, 31}, {0, 9, 18, 27})),
         F(65408, 128, 0, 1)},
    };
    for (const SCase& c : kCases) {
        rows.push_back({std::string("exact decode of ") + c.Name,
                        c.Texture,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(0, 0),
                        {},
                        c.Expected,
                        c.Tolerance});
    }
}

// Every dimension reads a format's missing components as their defaults, inside its texels and, by load, outside:
// one red texel of 51 (0.2), an alpha-only texel, integers, depth, and stencil through the green of its views.
void AddComponentsByDimensionRows(std::vector<SRow>& rows)
{
    constexpr uint32_t kDepthBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_DEPTH_STENCIL;
    const float red = 51.0f / 255;
    const auto texture = [](SResourceDescription resource, std::vector<uint8_t> bytes, const char* declaration,
                            const char* type = "float", SViewDescription view = {}) {
        STexture made{resource, std::move(bytes), view, declaration};
        made.ReturnType = type;
        return made;
    };
    const STexture line =
        texture({.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R8_UNORM}, {51}, "texture1d");
    const STexture lines =
        texture({.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R8_UNORM, .ArraySize = 2}, {0, 51},
                "texture1darray");
    const STexture volume = texture(
        {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Format = DXGI_FORMAT_R8_UNORM, .Depth = 2}, {0, 51}, "texture3d");
    const STexture cube =
        texture({.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Format = DXGI_FORMAT_R8_UNORM, .ArraySize = 6},
                {51, 51, 51, 51, 51, 51}, "texturecube");
    const STexture slices =
        texture({.Format = DXGI_FORMAT_R8_UNORM, .Width = 2, .Height = 2, .MipLevels = 2, .ArraySize = 2},
                {0, 0, 0, 0, 0, 0, 0, 0, 0, 51}, "texture2darray", "float", {.FirstMip = 1, .First = 1});
    const STexture redBuffer =
        texture({.Dimension = D3D10DDIRESOURCE_BUFFER, .Format = DXGI_FORMAT_UNKNOWN, .Width = 4}, {0, 51, 0, 0},
                "buffer", "float", {.Format = DXGI_FORMAT_R8_UNORM, .Dimension = D3D10DDIRESOURCE_BUFFER});
    const STexture pairBuffer =
        texture({.Dimension = D3D10DDIRESOURCE_BUFFER, .Format = DXGI_FORMAT_UNKNOWN, .Width = 8},
                WordBytes<uint16_t>({1, 2, 7, 9}), "buffer", "uint",
                {.Format = DXGI_FORMAT_R16G16_UINT, .Dimension = D3D10DDIRESOURCE_BUFFER, .First = 1, .Count = 1});
    const auto typedBuffer = [&](DXGI_FORMAT format, std::vector<uint8_t> bytes, const char* type) {
        const auto size = static_cast<uint32_t>(bytes.size());
        return texture({.Dimension = D3D10DDIRESOURCE_BUFFER, .Format = DXGI_FORMAT_UNKNOWN, .Width = size},
                       std::move(bytes), "buffer", type, {.Format = format, .Dimension = D3D10DDIRESOURCE_BUFFER});
    };
    const STexture colourBuffer = typedBuffer(DXGI_FORMAT_R8G8B8A8_UNORM, {51, 0, 255, 51}, "float");
    const STexture threeFloatBuffer =
        typedBuffer(DXGI_FORMAT_R32G32B32_FLOAT, BytesOf(std::vector<float>{1, 2, 3}), "float");
    const STexture tenBitBuffer = typedBuffer(DXGI_FORMAT_R10G10B10A2_UINT, WordBytes<uint32_t>({0xFFFFFFFFu}), "uint");
    const STexture cubes =
        texture({.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Format = DXGI_FORMAT_R8_UNORM, .ArraySize = 12},
                {0, 0, 0, 0, 0, 0, 51, 51, 51, 51, 51, 51}, "texturecubearray");
    const STexture alpha = OneTexel(DXGI_FORMAT_A8_UNORM, {51});
    const STexture stencil24 =
        texture({.Format = DXGI_FORMAT_R24G8_TYPELESS, .Bind = kDepthBind}, WordBytes<uint32_t>({0x5A800000u}),
                "texture2d", "uint", {.Format = DXGI_FORMAT_X24_TYPELESS_G8_UINT});
    const STexture stencil32 =
        texture({.Format = DXGI_FORMAT_R32G8X24_TYPELESS, .Bind = kDepthBind}, {0, 0, 0xC0, 0x3E, 0x5A, 0, 0, 0},
                "texture2d", "uint", {.Format = DXGI_FORMAT_X32_TYPELESS_G8X24_UINT});
    // The texture's bytes go in before its stencil view is made: a read of another resource between the two writes
    // out the contents that creation left waiting, so that the view finds them already in place.
    const auto before = [](STexture texture) {
        texture.Written = [](CDevice& device, const CResource&, std::vector<CResource>& kept) {
            const std::array<uint32_t, 1> word = {7};
            kept.push_back(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(word)));
            EXPECT_EQ(device.Read<uint32_t>(kept.back()).at(0), 7u);
        };
        return texture;
    };
    const STexture stencil24Before = before(stencil24), stencil32Before = before(stencil32);
    const STexture depth24 =
        texture({.Format = DXGI_FORMAT_R24G8_TYPELESS, .Bind = kDepthBind}, WordBytes<uint32_t>({0x5A800000u}),
                "texture2d", "float", {.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS});
    const STexture depth32 =
        texture({.Format = DXGI_FORMAT_R32G8X24_TYPELESS, .Bind = kDepthBind}, {0, 0, 0xC0, 0x3E, 0x5A, 0, 0, 0},
                "texture2d", "float", {.Format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS});
    const STexture three = OneTexel(DXGI_FORMAT_R32G32B32_FLOAT, BytesOf(std::vector<float>{1, 2, 3}));
    const STexture fiveBits = OneTexel(DXGI_FORMAT_B5G5R5A1_UNORM, WordBytes<uint16_t>({0xFFFF}));
    const STexture srgbWithoutAlpha = OneTexel(DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, {0, 0, 255, 0});
    const STexture integers =
        texture({.Format = DXGI_FORMAT_R16G16_SINT}, WordBytes<int16_t>({5, -9}), "texture2d", "sint");
    struct SCase {
        const char* Name;
        STexture Texture;
        const char* Instruction;
        Vector A;
        Vector Expected;
        uint32_t Mask = 0xF;
        Model Needs = Model::Four;
    };
    const char* const load = "ld o0, $a, t1.xyzw";
    const char* const sample = kSampleLevel0.c_str();
    const SCase kCases[] = {
        {"ld of a 1D texture", line, load, I(0), Red(red)},
        {"sample of a 1D texture", line, sample, F(0.5f), Red(red)},
        {"ld past a 1D texture", line, load, I(1), Red(0)},
        {"ld of a 1D array", lines, load, I(0, 1), Red(red)},
        {"sample of a 1D array", lines, sample, F(0.5f, 1), Red(red)},
        {"ld past a 1D array's slices", lines, load, I(0, 2), Red(0)},
        {"ld of a volume", volume, load, I(0, 0, 1), Red(red)},
        {"sample of a volume", volume, sample, F(0.5f, 0.5f, 0.75f), Red(red)},
        {"ld past a volume's depth", volume, load, I(0, 0, 2), Red(0)},
        {"sample of a cube", cube, sample, F(1, 0.25f, -0.5f), Red(red)},
        {"ld of a view from level 1 and slice 1", slices, load, I(0, 0, 0, 0), Red(red)},
        {"sample of a view from level 1 and slice 1", slices, sample, F(0.5f, 0.5f, 0), Red(red)},
        {"ld past a view from level 1 and slice 1", slices, load, I(0, 0, 1, 0), Red(0)},
        {"ld of a typed buffer of red", redBuffer, load, I(1), Red(red)},
        {"ld past a typed buffer of red", redBuffer, load, I(4), Red(0)},
        {"ld of a typed buffer of two integers", pairBuffer, load, I(0), I(7, 9, 0, 1)},
        {"ld past a typed buffer of two integers", pairBuffer, load, I(1), I(0, 0, 0, 1)},
        {"ld past a typed buffer of colour", colourBuffer, load, I(1), F(0, 0, 0, 0)},
        {"ld of a typed buffer of three floats", threeFloatBuffer, load, I(0), F(1, 2, 3, 1)},
        {"ld past a typed buffer of three floats", threeFloatBuffer, load, I(1), F(0, 0, 0, 1)},
        {"ld of a typed buffer of ten-bit integers", tenBitBuffer, load, I(0), I(1023, 1023, 1023, 3)},
        {"ld past a typed buffer of ten-bit integers", tenBitBuffer, load, I(1), I(0, 0, 0, 0)},
        {"sample of the second cube of an array", cubes, sample, F(-1, 0.25f, 0.5f, 1), Red(red)},
        {"ld of alpha alone", alpha, load, I(0, 0), F(0, 0, 0, red)},
        {"ld past alpha alone", alpha, load, I(1, 0), F(0, 0, 0, 0)},
        {"gather of the red that alpha alone lacks", alpha, "gather4 o0, $a, t1.xyzw, s0.x", F(0.5f, 0.5f),
         F(0, 0, 0, 0)},
        {"gather of alpha alone", alpha, "gather4 o0, $a, t1.xyzw, s0.w", F(0.5f, 0.5f), F(red, red, red, red), 0xF,
         Model::Five},
        // The stencil is green; red is the depth's place, which the view leaves untyped.
        {"ld of stencil beside 24-bit depth", stencil24, load, I(0, 0), I(0, 0x5A, 0, 1), 0xE},
        {"ld past stencil beside 24-bit depth", stencil24, load, I(1, 0), I(0, 0, 0, 1), 0xE},
        {"ld of stencil beside 32-bit depth", stencil32, load, I(0, 0), I(0, 0x5A, 0, 1), 0xE},
        {"ld past stencil beside 32-bit depth", stencil32, load, I(0, 1), I(0, 0, 0, 1), 0xE},
        {"gather of stencil beside 24-bit depth", stencil24, "gather4 o0, $a, t1.xyzw, s0.y", F(0.5f, 0.5f),
         I(0x5A, 0x5A, 0x5A, 0x5A), 0xF, Model::Five},
        {"ld of stencil beside 24-bit depth written before its view", stencil24Before, load, I(0, 0), I(0, 0x5A, 0, 1),
         0xE},
        {"gather of stencil beside 24-bit depth written before its view", stencil24Before,
         "gather4 o0, $a, t1.xyzw, s0.y", F(0.5f, 0.5f), I(0x5A, 0x5A, 0x5A, 0x5A), 0xF, Model::Five},
        {"ld of stencil beside 32-bit depth written before its view", stencil32Before, load, I(0, 0), I(0, 0x5A, 0, 1),
         0xE},
        {"ld past 24-bit depth", depth24, load, I(1, 0), F(0, 0, 0, 1)},
        {"ld past 32-bit depth beside stencil", depth32, load, I(0, 1), F(0, 0, 0, 1)},
        {"ld past three floats", three, load, I(1, 0), F(0, 0, 0, 1)},
        {"ld past five-bit channels and a bit of alpha", fiveBits, load, I(1, 0), F(0, 0, 0, 0)},
        {"sample of sRGB blue, green and red without alpha", srgbWithoutAlpha, sample, F(0.5f, 0.5f), F(1, 0, 0, 1)},
        // An integer format's missing alpha is the integer 1, in a gather as in a load.
        {"gather of alpha that two integers lack", integers, "gather4 o0, $a, t1.xyzw, s0.w", F(0.5f, 0.5f),
         I(1, 1, 1, 1), 0xF, Model::Five},
        {"gather of blue that two integers lack", integers, "gather4 o0, $a, t1.xyzw, s0.z", F(0.5f, 0.5f),
         I(0, 0, 0, 0), 0xF, Model::Five},
        {"gather of green of two integers", integers, "gather4 o0, $a, t1.xyzw, s0.y", F(0.5f, 0.5f), I(-9, -9, -9, -9),
         0xF, Model::Five},
        // Nothing bound reads 0 in every component, alpha too.
        {"ld of a view slot with nothing bound", alpha, "ld o0, $a, $unbound.xyzw", I(0, 0), F(0, 0, 0, 0)},
    };
    for (const SCase& c : kCases) {
        SRow row{c.Name, c.Texture, Sampler(kPoint, kClamp), c.Instruction, c.A, {}, c.Expected, kExactBits,
                 c.Mask, c.Needs};
        // A sample goes through the filter, which may hold a texel at its own precision.
        if (std::string_view(c.Instruction).starts_with("sample")) {
            row.Tolerance = 1e-6f;
        }
        rows.push_back(std::move(row));
    }
}

// Depth formats read through views of their red channel.
void AddDepthRows(std::vector<SRow>& rows)
{
    constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_DEPTH_STENCIL;
    struct SCase {
        const char* Name;
        DXGI_FORMAT Resource, View;
        std::vector<uint8_t> Bytes;
        float Reads;
    };
    const SCase kCases[] = {
        {"32-bit float depth", DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, BytesOf(std::vector<float>{0.375f}),
         0.375f},
        {"24-bit depth beside stencil", DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
         WordBytes<uint32_t>({0x5A800000u}), static_cast<float>(0x800000 / double(0xFFFFFF))},
        {"16-bit depth", DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, WordBytes<uint16_t>({0x8000}),
         32768.0f / 65535},
    };
    for (const SCase& c : kCases) {
        STexture texture{{.Format = c.Resource, .Width = 1, .Height = 1, .Bind = kBind}, c.Bytes, {.Format = c.View}};
        rows.push_back({std::string("decode of ") + c.Name,
                        texture,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.5f, 0.5f),
                        {},
                        Red(c.Reads),
                        1e-6f});
    }
}

// A row of four texels of 32-bit float depth beside stencil reads each texel's own depth in red and its own stencil
// in green, given as the texture's contents or copied whole from a texture that is no depth target.
void AddWideDepthRowRows(std::vector<SRow>& rows)
{
    constexpr uint32_t kBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_DEPTH_STENCIL;
    const float depths[] = {0.5f, 0.75f, 0.25f, 0.125f};
    std::vector<uint8_t> bytes;
    for (uint32_t x = 0; x < 4; ++x) {
        const std::vector<uint8_t> depth = BytesOf(std::vector<float>{depths[x]});
        bytes.insert(bytes.end(), depth.begin(), depth.end());
        bytes.insert(bytes.end(), {static_cast<uint8_t>(x + 1), 0, 0, 0});
    }
    const auto made = [&](SViewDescription view, const char* type, bool copied) {
        STexture texture{{.Format = DXGI_FORMAT_R32G8X24_TYPELESS, .Width = 4, .Height = 1, .Bind = kBind},
                         copied ? std::vector<uint8_t>{} : bytes,
                         view};
        texture.ReturnType = type;
        if (copied) {
            const SResourceDescription source{.Format = DXGI_FORMAT_R32G8X24_TYPELESS, .Width = 4, .Height = 1};
            texture.Written = [source, bytes](CDevice& device, const CResource& resource,
                                              std::vector<CResource>& kept) {
                kept.push_back(device.CreateResource(source, std::as_bytes(std::span(bytes))));
                device.Copy(resource, kept.back());
            };
        }
        return texture;
    };
    struct SCase {
        const char* Name;
        bool Stencil;
        const char* Instruction;
        Vector A;
        Vector Expected;
        float Tolerance = kExactBits;
        uint32_t Mask = 0xF;
    };
    const char* const load = "ld o0, $a, t1.xyzw";
    const SCase kCases[] = {
        {"ld of texel 1 of a row of 32-bit depth", false, load, I(1, 0), F(0.75f, 0, 0, 1)},
        {"point sample of texel 2 of a row of 32-bit depth", false, kSampleLevel0.c_str(), F(0.625f, 0.5f),
         F(0.25f, 0, 0, 1), 1e-6f},
        {"ld of texel 3 of a row of 32-bit depth", false, load, I(3, 0), F(0.125f, 0, 0, 1)},
        // The view leaves red, the depth's place, untyped.
        {"ld of the stencil of texel 2 of a row beside 32-bit depth", true, load, I(2, 0), I(0, 3, 0, 1), kExactBits,
         0xE},
    };
    for (const bool copied : {false, true}) {
        const std::string how = copied ? " copied from a texture" : " given at creation";
        for (const SCase& c : kCases) {
            const STexture texture = c.Stencil
                                         ? made({.Format = DXGI_FORMAT_X32_TYPELESS_G8X24_UINT}, "uint", copied)
                                         : made({.Format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS}, "float", copied);
            rows.push_back({c.Name + how,
                            texture,
                            Sampler(kPoint, kClamp),
                            c.Instruction,
                            c.A,
                            {},
                            c.Expected,
                            c.Tolerance,
                            c.Mask});
        }
    }
}

// ---- Block compression ----

// 128 bits of a block, written from bit 0 up.
struct SBlockBits {
    std::array<uint64_t, 2> Words = {};
    uint32_t At = 0;

    SBlockBits& Put(uint64_t value, uint32_t bits)
    {
        for (uint32_t b = 0; b < bits; ++b, ++At) {
            Words[At / 64] |= ((value >> b) & 1) << (At % 64);
        }
        return *this;
    }
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes = BytesOf(std::vector<uint64_t>(Words.begin(), Words.end()));
        bytes.resize((At + 7) / 8);
        return bytes;
    }
};

// A block of two end points of `endBits` each and an index of `indexBits` for each texel, row by row: a colour block
// of 5:6:5 end points and two-bit indices, or a block of one eight-bit channel and three-bit indices.
SBlockBits EndPointBlock(uint32_t e0, uint32_t e1, uint32_t endBits, uint32_t indexBits,
                         const std::array<uint32_t, 16>& indices)
{
    SBlockBits block;
    block.Put(e0, endBits).Put(e1, endBits);
    for (const uint32_t index : indices) {
        block.Put(index, indexBits);
    }
    return block;
}

SBlockBits ColourBlock(uint16_t c0, uint16_t c1, const std::array<uint32_t, 16>& indices)
{
    return EndPointBlock(c0, c1, 16, 2, indices);
}

SBlockBits ChannelBlock(uint8_t e0, uint8_t e1, const std::array<uint32_t, 16>& indices)
{
    return EndPointBlock(e0, e1, 8, 3, indices);
}

std::vector<uint8_t> Concatenate(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    std::vector<uint8_t> bytes = a;
    bytes.insert(bytes.end(), b.begin(), b.end());
    return bytes;
}

STexture Block(DXGI_FORMAT format, std::vector<uint8_t> bytes)
{
    return {{.Format = format, .Width = 4, .Height = 4}, std::move(bytes)};
}

// The eight values of a channel block, from its end points as values.
std::array<float, 8> ChannelValues(float a, float b, bool eight)
{
    if (eight) {
        return {a,
                b,
                (6 * a + b) / 7,
                (5 * a + 2 * b) / 7,
                (4 * a + 3 * b) / 7,
                (3 * a + 4 * b) / 7,
                (2 * a + 5 * b) / 7,
                (a + 6 * b) / 7};
    }
    return {a, b, (4 * a + b) / 5, (3 * a + 2 * b) / 5, (2 * a + 3 * b) / 5, (a + 4 * b) / 5, 0, 1};
}

constexpr std::array<uint32_t, 16> kIndexByTexel = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<uint32_t, 16> kColourIndexByTexel = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

// The weights of the four-bit indices of the later block formats, in 64ths.
constexpr uint32_t kWeights4[] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

uint32_t Interpolate(uint32_t a, uint32_t b, uint32_t index)
{
    return ((64 - kWeights4[index]) * a + kWeights4[index] * b + 32) >> 6;
}

// A half float's value.
float Half(uint32_t bits)
{
    const uint32_t exponent = (bits >> 10) & 0x1F, mantissa = bits & 0x3FF;
    const float sign = (bits & 0x8000) != 0 ? -1.0f : 1.0f;
    if (exponent == 0) {
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    }
    return sign * std::ldexp(1.0f + static_cast<float>(mantissa) / 1024, static_cast<int>(exponent) - 15);
}

// What a row of a decoded texel takes: a name, the texture, ld's coordinates, the expected texel, the shader model
// and the tolerance.
using BlockRowAdder = std::function<void(const std::string&, const STexture&, Vector, Vector, Model, float)>;

// The tolerance that the palette formats are allowed over the text's decoder: an absolute error of the format plus
// 3% of the distance between the two end points, stored or promoted, whichever is the larger.
float PaletteTolerance(float absolute, float storedDistance, float promotedDistance)
{
    return absolute + 0.03f * std::max(storedDistance, promotedDistance);
}

// The palette formats within the text's tolerance where it is wide, and exact where the text says exact.
void AddPaletteToleranceRows(const BlockRowAdder& add)
{
    const auto ld = [](int32_t x, int32_t y) { return I(x, y, 0, 0); };
    // BC1 in sRGB blends its colours in sRGB space, then takes them through the curve as an 8-bit sRGB channel is
    // taken: within half a unit on the sRGB side, and one more unit for a palette finer than 8 bits. End points of
    // 3:6:3 promote to 24 in every channel, so the derived colours are 16 and 8; dark ones, whose light lies within
    // a few thousandths of 0, where holding the light at 8 bits would miss by more than the text allows.
    const uint16_t dark = (3u << 11) | (6u << 5) | 3u;
    const STexture darkBlock = Block(DXGI_FORMAT_BC1_UNORM_SRGB, ColourBlock(dark, 0, kColourIndexByTexel).Bytes());
    const float srgbAllowed = PaletteTolerance(1.0f / 255, 3.0f / 31, 24.0f / 255) + 1.5f / 255;
    for (const auto& [name, t, code] :
         {std::tuple{"the first end point", 0u, 24u}, std::tuple{"a third of the first", 3u, 8u},
          std::tuple{"two thirds of the first", 2u, 16u}}) {
        const double stored = code / 255.0;
        const float light = SrgbToLinear(stored);
        const float allowed =
            std::max(SrgbToLinear(stored + srgbAllowed) - light, light - SrgbToLinear(stored - srgbAllowed));
        add(std::string("dark BC1 in sRGB, ") + name, darkBlock, ld(t % 4, t / 4), F(light, light, light, 1),
            Model::Four, allowed);
    }
    add("dark BC1 in sRGB, the second end point", darkBlock, ld(1, 0), F(0, 0, 0, 1), Model::Four, 0);

    // Signed BC5: each half decodes as signed BC4, -128 and -127 both -1; the end points, -1 and 1 are exact. The
    // red half's end points -128 and 64 and the green half's -127 and 127 give blocks of six values.
    const STexture bc5s = Block(DXGI_FORMAT_BC5_SNORM, Concatenate(ChannelBlock(0x80, 0x40, kIndexByTexel).Bytes(),
                                                                   ChannelBlock(0x81, 0x7F, kIndexByTexel).Bytes()));
    add("signed BC5, -128 and -127", bc5s, ld(0, 0), F(-1, -1, 0, 1), Model::Four, 0);
    add("signed BC5, the second end points", bc5s, ld(1, 0), F(64.0f / 127, 1, 0, 1), Model::Four, 0);
    add("signed BC5, -1 of six values", bc5s, ld(2, 1), F(-1, -1, 0, 1), Model::Four, 0);
    add("signed BC5, 1 of six values", bc5s, ld(3, 1), F(1, 1, 0, 1), Model::Four, 0);
    add("signed BC5, a blend", bc5s, ld(3, 0), F((3 * -1.0f + 2 * 64.0f / 127) / 5, (3 * -1.0f + 2 * 1.0f) / 5, 0, 1),
        Model::Four, PaletteTolerance(1.0f / 32767, 2, 2));

    // End points a code apart leave their derived values a tolerance finer than 8 bits, unsigned and signed.
    const STexture near = Block(DXGI_FORMAT_BC4_UNORM, ChannelBlock(11, 10, kIndexByTexel).Bytes());
    const STexture signedNear = Block(DXGI_FORMAT_BC4_SNORM, ChannelBlock(11, 10, kIndexByTexel).Bytes());
    for (uint32_t t = 2; t < 8; t += 2) {
        const float between = ((8.0f - t) * 11 + (t - 1.0f) * 10) / 7;
        add("BC4 between end points a code apart, index " + std::to_string(t), near, ld(t % 4, t / 4),
            Red(between / 255), Model::Four, PaletteTolerance(1.0f / 65535, 1.0f / 255, 1.0f / 255));
        add("signed BC4 between end points a code apart, index " + std::to_string(t), signedNear, ld(t % 4, t / 4),
            Red(between / 127), Model::Four, PaletteTolerance(1.0f / 32767, 1.0f / 127, 1.0f / 127));
    }

    // BC4 within its tolerance: eight values between 200 and 10.
    const STexture bc4 = Block(DXGI_FORMAT_BC4_UNORM, ChannelBlock(200, 10, kIndexByTexel).Bytes());
    for (uint32_t t = 2; t < 8; ++t) {
        const float value = ((8.0f - t) * 200 + (t - 1.0f) * 10) / 7 / 255;
        add("BC4 within its tolerance, index " + std::to_string(t), bc4, ld(t % 4, t / 4), Red(value), Model::Four,
            PaletteTolerance(1.0f / 65535, 190.0f / 255, 190.0f / 255));
    }
}

// The end points of a BC7 subset as 8-bit codes, and a texel's indices into its colour and alpha palettes.
struct SBc7Ends {
    std::array<uint32_t, 4> First, Second;
};

uint32_t Bc7Weight(uint32_t index, uint32_t bits)
{
    constexpr uint32_t kWeights2[] = {0, 21, 43, 64};
    constexpr uint32_t kWeights3[] = {0, 9, 18, 27, 37, 46, 55, 64};
    return bits == 2 ? kWeights2[index] : bits == 3 ? kWeights3[index] : kWeights4[index];
}

// The texel of the text's decoder: each channel blended by its palette's weight, rounded, and the channel that the
// rotation names traded with alpha.
Vector Bc7Texel(const SBc7Ends& ends, uint32_t colourIndex, uint32_t colourBits, uint32_t alphaIndex,
                uint32_t alphaBits, uint32_t rotation = 0)
{
    std::array<float, 4> texel;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t weight = c == 3 ? Bc7Weight(alphaIndex, alphaBits) : Bc7Weight(colourIndex, colourBits);
        texel[c] = static_cast<float>(((64 - weight) * ends.First[c] + weight * ends.Second[c] + 32) >> 6) / 255;
    }
    if (rotation != 0) {
        std::swap(texel[rotation - 1], texel[3]);
    }
    return F(texel[0], texel[1], texel[2], texel[3]);
}

// An n-bit end point channel widened to 8 bits by repeating its top bits.
uint32_t Widened(uint32_t value, uint32_t bits)
{
    return (value << (8 - bits)) | (value >> (2 * bits - 8));
}

// A texel's index in a set of indices where the first texel (the anchor) has one bit less.
void PutIndices(SBlockBits& block, uint32_t bits, const std::function<uint32_t(uint32_t)>& index,
                std::initializer_list<uint32_t> anchors = {0})
{
    for (uint32_t t = 0; t < 16; ++t) {
        const bool anchor = std::find(anchors.begin(), anchors.end(), t) != anchors.end();
        block.Put(index(t), anchor ? bits - 1 : bits);
    }
}

// BC7 of the modes of separate alpha (4 and 5, each rotation) and of two subsets with shared p-bits (1), bit for bit
// as the text's decoder gives them.
void AddBc7ModeRows(const BlockRowAdder& add)
{
    const auto at = [](uint32_t t) { return I(static_cast<int32_t>(t % 4), static_cast<int32_t>(t / 4), 0, 0); };
    // Mode 5: a rotation, seven-bit colour and eight-bit alpha end points, and two-bit indices for each.
    const std::array<uint32_t, 3> rgb0 = {100, 5, 64}, rgb1 = {20, 120, 127};
    const uint32_t a0 = 200, a1 = 13;
    const auto colour5 = [](uint32_t t) { return t % 4; };
    const auto alpha5 = [](uint32_t t) { return (3 * t + 1) % 4; };
    for (const uint32_t rotation : {0u, 1u}) {
        SBlockBits block;
        block.Put(1u << 5, 6).Put(rotation, 2);
        for (uint32_t c = 0; c < 3; ++c) {
            block.Put(rgb0[c], 7).Put(rgb1[c], 7);
        }
        block.Put(a0, 8).Put(a1, 8);
        PutIndices(block, 2, colour5);
        PutIndices(block, 2, alpha5);
        const SBc7Ends ends = {{Widened(rgb0[0], 7), Widened(rgb0[1], 7), Widened(rgb0[2], 7), a0},
                               {Widened(rgb1[0], 7), Widened(rgb1[1], 7), Widened(rgb1[2], 7), a1}};
        const STexture texture = Block(DXGI_FORMAT_BC7_UNORM, block.Bytes());
        for (const uint32_t t : {0u, 5u, 10u, 15u}) {
            add("BC7 mode 5, rotation " + std::to_string(rotation) + ", texel " + std::to_string(t), texture, at(t),
                Bc7Texel(ends, colour5(t), 2, alpha5(t), 2, rotation), Model::Five, 0);
        }
    }
    // Mode 4: rotation 2 and the index selector set, so that colour takes the three-bit indices and alpha the
    // two-bit ones; five-bit colour and six-bit alpha end points.
    const std::array<uint32_t, 3> low0 = {31, 10, 0}, low1 = {2, 25, 17};
    const uint32_t alpha0 = 5, alpha1 = 60;
    const auto twoBit = [](uint32_t t) { return t == 0 ? 1 : (t + 1) % 4; };
    const auto threeBit = [](uint32_t t) { return (5 * t + 3) % 8; };
    SBlockBits mode4;
    mode4.Put(1u << 4, 5).Put(2, 2).Put(1, 1);
    for (uint32_t c = 0; c < 3; ++c) {
        mode4.Put(low0[c], 5).Put(low1[c], 5);
    }
    mode4.Put(alpha0, 6).Put(alpha1, 6);
    PutIndices(mode4, 2, twoBit);
    PutIndices(mode4, 3, threeBit);
    const SBc7Ends ends4 = {{Widened(low0[0], 5), Widened(low0[1], 5), Widened(low0[2], 5), Widened(alpha0, 6)},
                            {Widened(low1[0], 5), Widened(low1[1], 5), Widened(low1[2], 5), Widened(alpha1, 6)}};
    const STexture texture4 = Block(DXGI_FORMAT_BC7_UNORM, mode4.Bytes());
    for (const uint32_t t : {0u, 3u, 6u, 9u, 12u}) {
        add("BC7 mode 4, texel " + std::to_string(t), texture4, at(t), Bc7Texel(ends4, threeBit(t), 3, twoBit(t), 2, 2),
            Model::Five, 0);
    }
    // Mode 1: two subsets of partition 0 (the right half of each row in the second, whose anchor is texel 15),
    // six-bit end points with a p-bit shared by each subset's two, and three-bit indices.
    const std::array<std::array<uint32_t, 4>, 3> ends6 = {{{60, 3, 33, 17}, {1, 62, 40, 9}, {20, 20, 63, 0}}};
    const std::array<uint32_t, 2> pBits = {1, 0};
    const auto index1 = [](uint32_t t) { return t == 0 || t == 15 ? t % 4 : (7 * t + 2) % 8; };
    SBlockBits mode1;
    mode1.Put(0b10, 2).Put(0, 6);
    for (const auto& channel : ends6) {
        for (const uint32_t e : channel) {
            mode1.Put(e, 6);
        }
    }
    mode1.Put(pBits[0], 1).Put(pBits[1], 1);
    PutIndices(mode1, 3, index1, {0, 15});
    const STexture texture1 = Block(DXGI_FORMAT_BC7_UNORM, mode1.Bytes());
    for (const uint32_t t : {0u, 2u, 5u, 7u, 12u, 15u}) {
        const uint32_t subset = t % 4 >= 2 ? 1 : 0;
        SBc7Ends ends = {{0, 0, 0, 255}, {0, 0, 0, 255}};
        for (uint32_t c = 0; c < 3; ++c) {
            ends.First[c] = Widened(ends6[c][2 * subset] << 1 | pBits[subset], 7);
            ends.Second[c] = Widened(ends6[c][2 * subset + 1] << 1 | pBits[subset], 7);
        }
        add("BC7 mode 1, texel " + std::to_string(t), texture1, at(t), Bc7Texel(ends, index1(t), 3, index1(t), 3),
            Model::Five, 0);
    }
}

void AddBlockRows(std::vector<SRow>& rows)
{
    constexpr uint16_t kRed = 0xF800, kBlue = 0x001F;
    const float tolerance = 2.0f / 255; // end points and blends at eight bits or better
    const auto ld = [](int32_t x, int32_t y) { return I(x, y, 0, 0); };
    // Each texel is read twice: by ld, and by a point sample at its centre, which returns the decoded texel.
    const auto add = [&](const std::string& name, const STexture& texture, Vector at, Vector expected, Model model,
                         float allowed) {
        const D3D10_DDI_SAMPLER_DESC sampler = Sampler(kPoint, kClamp);
        rows.push_back(
            {"decode of " + name, texture, sampler, "ld o0, $a, t1.xyzw", at, {}, expected, allowed, 0xF, model});
        const auto centre = [&](uint32_t c) { return (static_cast<float>(static_cast<int32_t>(at[c])) + 0.5f) / 4; };
        rows.push_back({"point sample of " + name,
                        texture,
                        sampler,
                        kSampleLevel0,
                        F(centre(0), centre(1)),
                        {},
                        expected,
                        allowed,
                        0xF,
                        model});
    };
    // Four colours where c0 > c1: c0, c1, 2/3 c0 + 1/3 c1, 1/3 c0 + 2/3 c1.
    const STexture four = Block(DXGI_FORMAT_BC1_UNORM, ColourBlock(kRed, kBlue, kColourIndexByTexel).Bytes());
    const float third = 1.0f / 3;
    add("BC1, first end point", four, ld(0, 0), F(1, 0, 0, 1), Model::Four, 0);
    add("BC1, second end point", four, ld(1, 1), F(0, 0, 1, 1), Model::Four, 0);
    add("BC1, two thirds of the first", four, ld(2, 2), F(2 * third, 0, third, 1), Model::Four, tolerance);
    add("BC1, a third of the first", four, ld(3, 3), F(third, 0, 2 * third, 1), Model::Four, tolerance);
    // Three colours and transparent black where c0 <= c1.
    const STexture three = Block(DXGI_FORMAT_BC1_UNORM, ColourBlock(kBlue, kRed, kColourIndexByTexel).Bytes());
    add("BC1 of three colours, the middle", three, ld(2, 0), F(0.5f, 0, 0.5f, 1), Model::Four, tolerance);
    add("BC1 of three colours, transparent black", three, ld(3, 1), F(0, 0, 0, 0), Model::Four, 0);
    // BC2: explicit four-bit alphas (texel t holds t), then a colour block of four colours.
    SBlockBits alphas;
    for (uint32_t t = 0; t < 16; ++t) {
        alphas.Put(t, 4);
    }
    const STexture bc2 = Block(DXGI_FORMAT_BC2_UNORM,
                               Concatenate(alphas.Bytes(), ColourBlock(kBlue, kRed, kColourIndexByTexel).Bytes()));
    // BC2's colour block has four colours whatever the order of its end points.
    add("BC2", bc2, ld(2, 1), F(third, 0, 2 * third, 6.0f / 15), Model::Four, tolerance);
    add("BC2, fully opaque", bc2, ld(3, 3), F(2 * third, 0, third, 1), Model::Four, tolerance);
    // BC3: an eight-value alpha block where a0 > a1, a six-value one with 0 and 1 where a0 <= a1.
    const auto bc3 = [&](uint8_t a0, uint8_t a1) {
        return Block(DXGI_FORMAT_BC3_UNORM, Concatenate(ChannelBlock(a0, a1, kIndexByTexel).Bytes(),
                                                        ColourBlock(kRed, kBlue, kColourIndexByTexel).Bytes()));
    };
    const std::array<float, 8> eight = ChannelValues(1.0f, 0.2f, true), six = ChannelValues(0.2f, 1.0f, false);
    add("BC3, eight alphas", bc3(255, 51), ld(2, 0), F(2 * third, 0, third, eight[2]), Model::Four, tolerance);
    add("BC3, eight alphas, the last", bc3(255, 51), ld(3, 1), F(third, 0, 2 * third, eight[7]), Model::Four,
        tolerance);
    add("BC3, six alphas", bc3(51, 255), ld(3, 0), F(third, 0, 2 * third, six[3]), Model::Four, tolerance);
    add("BC3, six alphas and 0", bc3(51, 255), ld(2, 1), F(2 * third, 0, third, six[6]), Model::Four, tolerance);
    add("BC3, six alphas and 1", bc3(51, 255), ld(3, 1), F(third, 0, 2 * third, six[7]), Model::Four, tolerance);
    // BC4 and BC5: the channel blocks alone, unsigned and signed (-128 and -127 are both -1).
    const STexture bc4 = Block(DXGI_FORMAT_BC4_UNORM, ChannelBlock(255, 51, kIndexByTexel).Bytes());
    add("BC4, the second end point", bc4, ld(1, 2), Red(51.0f / 255), Model::Four, 0);
    add("BC4, a blend", bc4, ld(3, 2), Red(eight[3]), Model::Four, tolerance);
    const STexture bc4s = Block(DXGI_FORMAT_BC4_SNORM, ChannelBlock(0x7F, 0x80, kIndexByTexel).Bytes());
    const std::array<float, 8> signedEight = ChannelValues(1.0f, -1.0f, true);
    add("signed BC4, -128", bc4s, ld(1, 0), Red(-1), Model::Four, 0);
    add("signed BC4, a blend", bc4s, ld(2, 0), Red(signedEight[2]), Model::Four, tolerance);
    const STexture bc4s6 = Block(DXGI_FORMAT_BC4_SNORM, ChannelBlock(0x81, 0x40, kIndexByTexel).Bytes());
    const std::array<float, 8> signedSix = ChannelValues(-1.0f, 64.0f / 127, false);
    add("signed BC4 of six values, -1", bc4s6, ld(2, 1), Red(-1), Model::Four, 0);
    add("signed BC4 of six values, a blend", bc4s6, ld(3, 0), Red(signedSix[3]), Model::Four, tolerance);
    add("signed BC4 of six values, 1", bc4s6, ld(3, 1), Red(1), Model::Four, 0);
    const STexture bc5 = Block(DXGI_FORMAT_BC5_UNORM, Concatenate(ChannelBlock(255, 51, kIndexByTexel).Bytes(),
                                                                  ChannelBlock(51, 255, kIndexByTexel).Bytes()));
    add("BC5", bc5, ld(3, 0), F(eight[3], six[3], 0, 1), Model::Four, tolerance);
    // BC6H (unsigned), mode 11: ten-bit end points in one region and four-bit indices, the first of three bits.
    // A ten-bit end point e unquantises to 64 e + 32, a blend of those finishes as (x * 31) >> 6 half bits.
    const std::array<uint32_t, 3> e0 = {495, 0, 1023}, e1 = {0, 495, 200};
    SBlockBits bc6;
    bc6.Put(0b00011, 5);
    for (const uint32_t e : e0) {
        bc6.Put(e, 10);
    }
    for (const uint32_t e : e1) {
        bc6.Put(e, 10);
    }
    for (uint32_t t = 0; t < 16; ++t) {
        bc6.Put(t == 0 ? 0 : 15 - t, t == 0 ? 3 : 4);
    }
    const auto unquantise = [](uint32_t e) { return e == 0 ? 0u : e == 1023 ? 0xFFFFu : ((e << 16) + 0x8000) >> 10; };
    const auto bc6Texel = [&](uint32_t index) {
        float values[3];
        for (uint32_t c = 0; c < 3; ++c) {
            values[c] = Half((Interpolate(unquantise(e0[c]), unquantise(e1[c]), index) * 31) >> 6);
        }
        return F(values[0], values[1], values[2], 1);
    };
    const STexture bc6h = Block(DXGI_FORMAT_BC6H_UF16, bc6.Bytes());
    add("BC6H, the first end point", bc6h, ld(0, 0), bc6Texel(0), Model::Five, 0);
    add("BC6H, a blend", bc6h, ld(3, 1), bc6Texel(15 - 7), Model::Five, 0);
    add("BC6H, the second end point", bc6h, ld(1, 0), bc6Texel(14), Model::Five, 0);
    // BC6H (unsigned), mode 1: two regions of partition 21 (texels 4, 8, 9, 12, 13 and 14 in the second, whose
    // anchor is texel 8), ten-bit bases w at bits 5, 15 and 25, x's red a five-bit difference at bit 35, the
    // partition's number at bit 77, and three-bit indices from bit 82. The other differences are 0: the second
    // region's end points are both w.
    const std::array<uint32_t, 3> base = {600, 40, 900};
    const int32_t difference = -9;
    SBlockBits twoRegions;
    twoRegions.Put(0b00, 2).Put(0, 3).Put(base[0], 10).Put(base[1], 10).Put(base[2], 10);
    twoRegions.Put(static_cast<uint32_t>(difference) & 0x1F, 5).Put(0, 77 - 40).Put(21, 5);
    for (uint32_t t = 0; t < 16; ++t) {
        twoRegions.Put((t * 3 + 1) % (t == 0 || t == 8 ? 4 : 8), t == 0 || t == 8 ? 2 : 3);
    }
    const auto twoRegionTexel = [&](uint32_t t) {
        constexpr const char* kPartition21 = "0000100011001110";
        constexpr uint32_t kWeights3[] = {0, 9, 18, 27, 37, 46, 55, 64};
        const uint32_t weight = kWeights3[(t * 3 + 1) % (t == 0 || t == 8 ? 4 : 8)];
        float values[3];
        for (uint32_t c = 0; c < 3; ++c) {
            const uint32_t other = kPartition21[t] == '1' || c != 0 ? base[c] : base[c] + difference;
            const uint32_t blend = ((64 - weight) * unquantise(base[c]) + weight * unquantise(other) + 32) >> 6;
            values[c] = Half((blend * 31) >> 6);
        }
        return F(values[0], values[1], values[2], 1);
    };
    const STexture bc6hRegions = Block(DXGI_FORMAT_BC6H_UF16, twoRegions.Bytes());
    add("BC6H of two regions, the first region after the second's anchor", bc6hRegions, ld(2, 2), twoRegionTexel(10),
        Model::Five, 0);
    add("BC6H of two regions, the second region", bc6hRegions, ld(1, 2), twoRegionTexel(9), Model::Five, 0);
    // BC7 mode 6: seven-bit end points of RGBA with one p-bit each, four-bit indices, the first of three bits.
    const std::array<uint32_t, 4> c0 = {127, 0, 64, 100}, c1 = {0, 127, 32, 20};
    const uint32_t p0 = 1, p1 = 0;
    SBlockBits bc7;
    bc7.Put(1u << 6, 7);
    for (uint32_t c = 0; c < 4; ++c) {
        bc7.Put(c0[c], 7).Put(c1[c], 7);
    }
    bc7.Put(p0, 1).Put(p1, 1);
    for (uint32_t t = 0; t < 16; ++t) {
        bc7.Put(t == 0 ? 0 : t, t == 0 ? 3 : 4);
    }
    const auto bc7Texel = [&](uint32_t index) {
        float values[4];
        for (uint32_t c = 0; c < 4; ++c) {
            values[c] = static_cast<float>(Interpolate(c0[c] << 1 | p0, c1[c] << 1 | p1, index)) / 255;
        }
        return F(values[0], values[1], values[2], values[3]);
    };
    const STexture bc7Block = Block(DXGI_FORMAT_BC7_UNORM, bc7.Bytes());
    // BC7 decodes bit for bit as the text's decoder does (19.5.2): each texel is its 8-bit code over 255 exactly.
    for (uint32_t t = 0; t < 16; ++t) {
        add("BC7, index " + std::to_string(t), bc7Block, ld(t % 4, t / 4), bc7Texel(t), Model::Five, 0);
    }

    // The sRGB formats decode the colour channels through the curve, after the block's blend, and alpha linearly.
    const auto srgb = [](Vector linear) {
        const auto channel = [&](uint32_t c) { return SrgbToLinear(std::bit_cast<float>(linear[c])); };
        return F(channel(0), channel(1), channel(2), std::bit_cast<float>(linear[3]));
    };
    const auto asSrgb = [](STexture texture, DXGI_FORMAT format) {
        texture.Resource.Format = format;
        return texture;
    };
    add("BC1 in sRGB", asSrgb(four, DXGI_FORMAT_BC1_UNORM_SRGB), ld(2, 2), srgb(F(2 * third, 0, third, 1)), Model::Four,
        tolerance);
    add("BC2 in sRGB", asSrgb(bc2, DXGI_FORMAT_BC2_UNORM_SRGB), ld(2, 1), srgb(F(third, 0, 2 * third, 6.0f / 15)),
        Model::Four, tolerance);
    add("BC3 in sRGB", asSrgb(bc3(255, 51), DXGI_FORMAT_BC3_UNORM_SRGB), ld(2, 0),
        srgb(F(2 * third, 0, third, eight[2])), Model::Four, tolerance);
    add("BC7 in sRGB", asSrgb(bc7Block, DXGI_FORMAT_BC7_UNORM_SRGB), ld(1, 1), srgb(bc7Texel(5)), Model::Five,
        0.5f / 255);
    // A typeless texture reads as its view's format says.
    STexture typeless = asSrgb(bc7Block, DXGI_FORMAT_BC7_TYPELESS);
    typeless.View.Format = DXGI_FORMAT_BC7_UNORM_SRGB;
    add("BC7 through an sRGB view of a typeless texture", typeless, ld(1, 1), srgb(bc7Texel(5)), Model::Five,
        0.5f / 255);
    typeless = asSrgb(four, DXGI_FORMAT_BC1_TYPELESS);
    typeless.View.Format = DXGI_FORMAT_BC1_UNORM;
    add("BC1 through a view of a typeless texture", typeless, ld(2, 2), F(2 * third, 0, third, 1), Model::Four,
        tolerance);

    // BC6H (signed), mode 11 again: the ten-bit end points are signed, and unquantise by magnitude to
    // ((|e| << 15) + 0x4000) >> 9 with the sign put back, 0 to 0 and the largest magnitude to 0x7FFF; a blend finishes
    // as 31/32 of itself, by magnitude.
    const std::array<int32_t, 3> s0 = {-100, 300, -511}, s1 = {300, -100, 0};
    SBlockBits signedBc6;
    signedBc6.Put(0b00011, 5);
    for (const int32_t e : s0) {
        signedBc6.Put(static_cast<uint32_t>(e) & 0x3FF, 10);
    }
    for (const int32_t e : s1) {
        signedBc6.Put(static_cast<uint32_t>(e) & 0x3FF, 10);
    }
    for (uint32_t t = 0; t < 16; ++t) {
        signedBc6.Put(t == 0 ? 0 : t, t == 0 ? 3 : 4);
    }
    const auto signedUnquantise = [](int32_t e) {
        const int32_t magnitude = std::abs(e);
        const int32_t value = magnitude == 0 ? 0 : magnitude >= 511 ? 0x7FFF : ((magnitude << 15) + 0x4000) >> 9;
        return e < 0 ? -value : value;
    };
    const auto signedTexel = [&](uint32_t index) {
        float values[3];
        for (uint32_t c = 0; c < 3; ++c) {
            const int32_t a = signedUnquantise(s0[c]), b = signedUnquantise(s1[c]);
            const auto weight = static_cast<int32_t>(kWeights4[index]);
            const int32_t blend = static_cast<int32_t>(std::floor(((64 - weight) * a + weight * b + 32) / 64.0));
            const float magnitude = Half(static_cast<uint32_t>(std::abs(blend) * 31 / 32));
            values[c] = blend < 0 ? -magnitude : magnitude;
        }
        return F(values[0], values[1], values[2], 1);
    };
    const STexture signedBc6h = Block(DXGI_FORMAT_BC6H_SF16, signedBc6.Bytes());
    add("signed BC6H, the first end point", signedBc6h, ld(0, 0), signedTexel(0), Model::Five, 0);
    add("signed BC6H, a blend", signedBc6h, ld(2, 1), signedTexel(6), Model::Five, 0);
    add("signed BC6H, the second end point", signedBc6h, ld(3, 3), signedTexel(15), Model::Five, 0);

    AddPaletteToleranceRows(add);
    AddBc7ModeRows(add);
}

// A texture of blocks, every subresource's in turn.
STexture Blocks(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t levels,
                const std::vector<SBlockBits>& blocks)
{
    std::vector<uint8_t> bytes;
    for (const SBlockBits& block : blocks) {
        bytes = Concatenate(bytes, block.Bytes());
    }
    return {{.Format = format, .Width = width, .Height = height, .MipLevels = levels}, std::move(bytes)};
}

// BC4 blocks of end points of their own, texel t of index t % 8; a seed tells one set from another.
struct SChannelBlocks {
    uint32_t Seed;

    std::array<uint8_t, 2> Ends(uint32_t block) const
    {
        return {static_cast<uint8_t>((Seed + 53 * block) % 256),
                static_cast<uint8_t>((7 * Seed + 101 * block + 90) % 256)};
    }
    float Value(uint32_t block, uint32_t texel) const
    {
        const auto [e0, e1] = Ends(block);
        return ChannelValues(e0 / 255.0f, e1 / 255.0f, e0 > e1)[texel % 8];
    }
    std::vector<SBlockBits> Bits(uint32_t count) const
    {
        std::vector<SBlockBits> blocks;
        for (uint32_t b = 0; b < count; ++b) {
            blocks.push_back(ChannelBlock(Ends(b)[0], Ends(b)[1], kIndexByTexel));
        }
        return blocks;
    }
};

// Texel t of a block at (x, y) of a level that starts at block `first` and is `across` blocks wide.
struct SBlockAt {
    uint32_t Block, Texel;
};
SBlockAt BlockAt(uint32_t first, uint32_t across, uint32_t x, uint32_t y)
{
    return {first + y / 4 * across + x / 4, x % 4 + 4 * (y % 4)};
}

void AddBlockFilterRows(std::vector<SRow>& rows)
{
    // BC4 of 8 x 8 texels and four levels: level 0 has 2 x 2 blocks, and levels 1, 2 and 3 (of 4, 2 and 1 texels a
    // side) a block each. Every block has end points of its own and texel t of index t % 8.
    const std::array<std::array<uint8_t, 2>, 7> ends = {
        {{250, 10}, {200, 40}, {30, 230}, {120, 250}, {240, 0}, {180, 60}, {90, 170}}};
    std::vector<SBlockBits> blocks;
    for (const auto& [e0, e1] : ends) {
        blocks.push_back(ChannelBlock(e0, e1, kIndexByTexel));
    }
    const STexture levels = Blocks(DXGI_FORMAT_BC4_UNORM, 8, 8, 4, blocks);
    // Texel t of block b.
    const auto value = [&](uint32_t b, uint32_t t) {
        const auto [e0, e1] = ends[b];
        return ChannelValues(e0 / 255.0f, e1 / 255.0f, e0 > e1)[t % 8];
    };
    const float tolerance = 2.0f / 255;
    const auto add = [&](const std::string& name, const STexture& texture, D3D10_DDI_FILTER filter,
                         D3D10_DDI_TEXTURE_ADDRESS_MODE mode, const std::string& instruction, Vector at,
                         Vector expected, uint32_t mask = 0xF) {
        rows.push_back({name, texture, Sampler(filter, mode), instruction, at, {}, expected, tolerance, mask});
    };
    const auto resinfo = [&](const std::string& name, const STexture& texture, const std::string& instruction,
                             Vector expected) {
        rows.push_back({name, texture, Sampler(kPoint, kClamp), instruction, {}, {}, expected, kExactBits});
    };
    const std::string load = "ld o0, $a, t1.xyzw";
    const auto sampleAt = [](uint32_t level) {
        return "sample_l o0, $a, t1.xyzw, s0, l(" + std::to_string(level) + ".0)";
    };
    add("ld of a level of 2 x 2 texels, less than a block", levels, kPoint, kClamp, load, I(1, 1, 0, 2),
        Red(value(5, 5)));
    add("ld of a level of one texel", levels, kPoint, kClamp, load, I(0, 0, 0, 3), Red(value(6, 0)));
    add("ld past a level of 2 x 2 texels, inside its block", levels, kPoint, kClamp, load, I(2, 0, 0, 2), Red(0));
    add("ld past a level of one texel, inside its block", levels, kPoint, kClamp, load, I(0, 1, 0, 3), Red(0));
    add("a point sample of a level of 2 x 2 texels", levels, kPoint, kClamp, sampleAt(2), F(0.75f, 0.25f),
        Red(value(5, 1)));
    add("a linear sample that wraps in a level of 2 x 2 texels", levels, kLinear, kWrap, sampleAt(2), F(0, 0),
        Red((value(5, 0) + value(5, 1) + value(5, 4) + value(5, 5)) / 4));
    add("a linear sample that clamps at the far corner of a level of 2 x 2 texels", levels, kLinear, kClamp,
        sampleAt(2), F(1, 1), Red(value(5, 5)));
    add("a linear sample of a level of one texel", levels, kLinear, kWrap, sampleAt(3), F(0.9f, 0.1f),
        Red(value(6, 0)));
    resinfo("resinfo of a level of 2 x 2 texels", levels, "resinfo_uint o0, l(2), t1.xyzw", I(2, 2, 0, 4));
    resinfo("resinfo of a level of one texel", levels, "resinfo_uint o0, l(3), t1.xyzw", I(1, 1, 0, 4));

    // Level 0: texel (x, y) is texel x % 4 + 4 (y % 4) of block x / 4 + 2 (y / 4).
    const auto texel = [&](uint32_t x, uint32_t y) { return value(x / 4 + 2 * (y / 4), x % 4 + 4 * (y % 4)); };
    add("a linear sample across the corner of four blocks", levels, kLinear, kClamp, sampleAt(0), F(0.5f, 0.5f),
        Red((texel(3, 3) + texel(4, 3) + texel(3, 4) + texel(4, 4)) / 4));
    add("a linear sample across the edge of two blocks in a row", levels, kLinear, kClamp, sampleAt(0),
        F(3.75f / 8, 1.5f / 8), Red(0.75f * texel(3, 1) + 0.25f * texel(4, 1)));
    add("a linear sample across the edge of two blocks in a column", levels, kLinear, kClamp, sampleAt(0),
        F(2.5f / 8, 0.5f), Red((texel(2, 3) + texel(2, 4)) / 2));
    add("a linear sample that wraps across the texture's edge into another block", levels, kLinear, kWrap, sampleAt(0),
        F(0, 1.5f / 8), Red((texel(7, 1) + texel(0, 1)) / 2));
    add("gather4 across the corner of four blocks", levels, kPoint, kClamp, "gather4 o0, $a, t1.xyzw, s0.x",
        F(0.5f, 0.5f), F(texel(3, 4), texel(4, 4), texel(4, 3), texel(3, 3)));
    // A level of detail of 1.5 blends the level of 4 x 4 texels and that of 2 x 2 halfway, each at its own texels:
    // at (0.25, 0.125), halfway between texels 0 and 1 of the first's top row, and texel 0 of the second's, clamped.
    add("a trilinear sample between a block and a level smaller than it", levels, kLinear, kClamp,
        "sample_l o0, $a, t1.xyzw, s0, l(1.5)", F(0.25f, 0.125f),
        Red(((value(4, 0) + value(4, 1)) / 2 + value(5, 0)) / 2));

    // The places of blocks: slices of an array, depth slices of a volume, a view from a later level, and rows of
    // blocks of a pitch of no round number.
    const SChannelBlocks sliced{37};
    STexture array = Blocks(DXGI_FORMAT_BC4_UNORM, 8, 8, 2, sliced.Bits(10));
    array.Resource.ArraySize = 2;
    array.Declaration = "texture2darray";
    add("ld of the second slice of an array", array, kPoint, kClamp, load, I(5, 6, 1, 0),
        Red(sliced.Value(5 + 3, 1 + 8)));
    add("ld of the second slice's second level", array, kPoint, kClamp, load, I(3, 2, 1, 1), Red(sliced.Value(9, 11)));
    add("a sample of the second slice's second level", array, kPoint, kClamp, sampleAt(1), F(0.9f, 0.1f, 1),
        Red(sliced.Value(9, 3)));
    // 12 x 12 of two levels and two slices: the rows from one slice to the next count whole blocks, of every size.
    const SChannelBlocks uneven{53};
    STexture unevenArray = Blocks(DXGI_FORMAT_BC4_UNORM, 12, 12, 2, uneven.Bits(2 * (9 + 4)));
    unevenArray.Resource.ArraySize = 2;
    unevenArray.Declaration = "texture2darray";
    add("ld of the second slice of an array of 12 x 12", unevenArray, kPoint, kClamp, load, I(9, 5, 1, 0),
        Red(uneven.Value(13 + 5, 1 + 4)));
    add("ld of the second slice's level of 6 x 6", unevenArray, kPoint, kClamp, load, I(5, 4, 1, 1),
        Red(uneven.Value(13 + 9 + 3, 1)));
    const SChannelBlocks deep{43};
    STexture volume = Blocks(DXGI_FORMAT_BC4_UNORM, 8, 8, 2, deep.Bits(8 + 1));
    volume.Resource.Dimension = D3D10DDIRESOURCE_TEXTURE3D;
    volume.Resource.Depth = 2;
    volume.Declaration = "texture3d";
    add("ld of a volume's second depth slice", volume, kPoint, kClamp, load, I(4, 0, 1, 0), Red(deep.Value(5, 0)));
    add("ld of a volume's second level", volume, kPoint, kClamp, load, I(2, 3, 0, 1), Red(deep.Value(8, 14)));
    // A cube of a block a face: (1, 0.5, 0.5) meets face +x at (0.25, 0.25), texel 5 of its block; (0.5, -2, -0.5)
    // meets face -y at (0.625, 0.625), texel 10.
    const SChannelBlocks faces{71};
    STexture cube = Blocks(DXGI_FORMAT_BC4_UNORM, 4, 4, 1, faces.Bits(6));
    cube.Resource.Dimension = D3D10DDIRESOURCE_TEXTURECUBE;
    cube.Resource.ArraySize = 6;
    cube.Declaration = "texturecube";
    add("a sample of a cube's face +x", cube, kPoint, kClamp, sampleAt(0), F(1, 0.5f, 0.5f), Red(faces.Value(0, 5)));
    add("a sample of a cube's face -y", cube, kPoint, kClamp, sampleAt(0), F(0.5f, -2, -0.5f), Red(faces.Value(3, 10)));
    STexture fromLevel1 = levels;
    fromLevel1.View = {.FirstMip = 1};
    add("ld of a view from level 1", fromLevel1, kPoint, kClamp, load, I(3, 1, 0, 0), Red(value(4, 7)));
    add("ld of a view from level 1, its level of one texel", fromLevel1, kPoint, kClamp, load, I(0, 0, 0, 2),
        Red(value(6, 0)));
    resinfo("resinfo of a view from level 1", fromLevel1, "resinfo_uint o0, l(1), t1.xyzw", I(2, 2, 0, 3));
    // 260 x 8 texels: 65 x 2 blocks, then 33 x 1 of 130 x 4 texels.
    const SChannelBlocks broad{59};
    const STexture wide = Blocks(DXGI_FORMAT_BC4_UNORM, 260, 8, 2, broad.Bits(130 + 33));
    add("ld of the last block of a wide texture's second row", wide, kPoint, kClamp, load, I(259, 7, 0, 0),
        Red(broad.Value(129, 15)));
    add("ld of the last texel of a wide texture's second level", wide, kPoint, kClamp, load, I(129, 3, 0, 1),
        Red(broad.Value(130 + 32, 13)));

    // BC1 in sRGB, two blocks of one colour each, side by side: the blend between them is of linear colours.
    const auto rgb565 = [](uint32_t r, uint32_t g, uint32_t b) { return static_cast<uint16_t>(r << 11 | g << 5 | b); };
    const std::array<std::array<uint32_t, 3>, 2> colours = {{{16, 32, 16}, {4, 60, 28}}};
    std::vector<SBlockBits> solid;
    for (const auto& [r, g, b] : colours) {
        solid.push_back(ColourBlock(rgb565(r, g, b), 0, {}));
    }
    const STexture srgb = Blocks(DXGI_FORMAT_BC1_UNORM_SRGB, 8, 4, 1, solid);
    float blend[3];
    for (uint32_t c = 0; c < 3; ++c) {
        const double scale = c == 1 ? 63 : 31;
        blend[c] = (SrgbToLinear(colours[0][c] / scale) + SrgbToLinear(colours[1][c] / scale)) / 2;
    }
    add("a linear sample of sRGB blocks blends decoded colours", srgb, kLinear, kClamp, sampleAt(0), F(0.5f, 0.5f),
        F(blend[0], blend[1], blend[2], 1));
}

// ---- Copies of blocks ----

// A copy of a box of a source's subresource into a subresource of the texture, the source made from `source`.
STexture CopiedInto(STexture destination, STexture source, uint32_t to, std::array<uint32_t, 3> corner, uint32_t from,
                    D3D10_DDI_BOX box)
{
    destination.Written = [source, to, corner, from, box](CDevice& device, const CResource& texture,
                                                          std::vector<CResource>& kept) {
        kept.push_back(device.CreateResource(source.Resource, std::as_bytes(std::span(source.Bytes))));
        device.CopyRegion(texture, to, corner, kept.back(), from, box);
    };
    return destination;
}

// CopySubresourceRegion moves a box of blocks as they are, between levels, at the edges of levels whose size is no
// multiple of a block, of a level smaller than a block, between the formats of a family and of blocks of 16 bytes;
// the blocks around the box keep what they held.
void AddBlockCopyRows(std::vector<SRow>& rows)
{
    // 12 x 12 texels and three levels: 3 x 3 blocks, then 2 x 2 of 6 x 6 texels from block 9, then one of 3 x 3
    // texels, block 13.
    const SChannelBlocks held{11};
    const STexture destination = Blocks(DXGI_FORMAT_BC4_UNORM, 12, 12, 3, held.Bits(14));
    const uint32_t firstBlock[] = {0, 9, 13}, across[] = {3, 2, 1};
    const auto heldAt = [&](uint32_t level, uint32_t x, uint32_t y) {
        const SBlockAt at = BlockAt(firstBlock[level], across[level], x, y);
        return held.Value(at.Block, at.Texel);
    };
    const float tolerance = 2.0f / 255;
    const auto add = [&](const std::string& name, const STexture& texture, uint32_t level, uint32_t x, uint32_t y,
                         Vector expected, uint32_t mask = 0xF) {
        rows.push_back({"blocks written by a copy or a map, " + name,
                        texture,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(static_cast<int32_t>(x), static_cast<int32_t>(y), 0, static_cast<int32_t>(level)),
                        {},
                        expected,
                        tolerance,
                        mask});
    };

    // Block (1, 1) of an 8 x 8 source into block (2, 0) of level 0.
    const SChannelBlocks aligned{17};
    const STexture intoLevel0 = CopiedInto(destination, Blocks(DXGI_FORMAT_BC4_UNORM, 8, 8, 1, aligned.Bits(4)), 0,
                                           {8, 0, 0}, 0, {4, 4, 0, 8, 8, 1});
    add("a block-aligned box, its first texel", intoLevel0, 0, 8, 0, Red(aligned.Value(3, 0)));
    add("a block-aligned box, its last texel", intoLevel0, 0, 11, 3, Red(aligned.Value(3, 15)));
    add("a block-aligned box, the block to its left", intoLevel0, 0, 7, 0, Red(heldAt(0, 7, 0)));
    add("a block-aligned box, the block below it", intoLevel0, 0, 8, 4, Red(heldAt(0, 8, 4)));

    // The last column of blocks of level 1 of a source of the same shape, two texels wide, into the same place.
    const SChannelBlocks edge{29};
    const STexture atTheEdge = CopiedInto(destination, Blocks(DXGI_FORMAT_BC4_UNORM, 12, 12, 3, edge.Bits(14)), 1,
                                          {4, 0, 0}, 1, {4, 0, 0, 6, 6, 1});
    add("a box at the edge of a level, its first texel", atTheEdge, 1, 4, 0, Red(edge.Value(10, 0)));
    add("a box at the edge of a level, a texel of the first block", atTheEdge, 1, 5, 1, Red(edge.Value(10, 5)));
    add("a box at the edge of a level, the last texel", atTheEdge, 1, 5, 5, Red(edge.Value(12, 5)));
    add("a box at the edge of a level, the block to its left", atTheEdge, 1, 3, 0, Red(heldAt(1, 3, 0)));
    add("a box at the edge of a level, the block below its left", atTheEdge, 1, 0, 4, Red(heldAt(1, 0, 4)));

    // The level of 3 x 3 texels of a source of the same shape, whole: a box of its own size.
    const SChannelBlocks small{61};
    const STexture wholeSmallLevel = CopiedInto(destination, Blocks(DXGI_FORMAT_BC4_UNORM, 12, 12, 3, small.Bits(14)),
                                                2, {0, 0, 0}, 2, {0, 0, 0, 3, 3, 1});
    add("a level smaller than a block, its last texel", wholeSmallLevel, 2, 2, 2, Red(small.Value(13, 10)));
    add("a level smaller than a block, its first texel", wholeSmallLevel, 2, 0, 0, Red(small.Value(13, 0)));
    add("a level smaller than a block, ld past it", wholeSmallLevel, 2, 3, 0, Red(0));
    add("a level smaller than a block, level 0 kept", wholeSmallLevel, 0, 0, 0, Red(heldAt(0, 0, 0)));

    // A dynamic texture's blocks written through a map, row of blocks by row of blocks at the map's pitch.
    const SChannelBlocks mapped{97};
    STexture dynamic = Blocks(DXGI_FORMAT_BC4_UNORM, 8, 8, 1, held.Bits(4));
    dynamic.Resource.Usage = D3D10_DDI_USAGE_DYNAMIC;
    dynamic.Written = [bytes = Blocks(DXGI_FORMAT_BC4_UNORM, 8, 8, 1, mapped.Bits(4)).Bytes](
                          CDevice& device, const CResource& texture, std::vector<CResource>&) {
        device.Write(texture, std::as_bytes(std::span(bytes)));
    };
    add("written through a map, the first row of blocks", dynamic, 0, 6, 1, Red(mapped.Value(1, 6)));
    add("written through a map, the second row of blocks", dynamic, 0, 1, 7, Red(mapped.Value(2, 13)));

    // BC1 into BC1 in sRGB: the same blocks, read through the curve.
    constexpr uint16_t kColours[][2] = {{0xF81F, 0x0400}, {0xA514, 0x2945}};
    std::vector<SBlockBits> colourBlocks;
    for (const auto& [c0, c1] : kColours) {
        colourBlocks.push_back(ColourBlock(c0, c1, kColourIndexByTexel));
    }
    const auto linear = [](uint16_t c, bool srgb) {
        const float r = static_cast<float>(c >> 11) / 31, g = static_cast<float>(c >> 5 & 63) / 63,
                    b = static_cast<float>(c & 31) / 31;
        return srgb ? F(SrgbToLinear(r), SrgbToLinear(g), SrgbToLinear(b), 1) : F(r, g, b, 1);
    };
    STexture srgbDestination = Blocks(DXGI_FORMAT_BC1_UNORM_SRGB, 8, 4, 1, {colourBlocks[1], colourBlocks[0]});
    const STexture toSrgb = CopiedInto(srgbDestination, Blocks(DXGI_FORMAT_BC1_UNORM, 8, 4, 1, colourBlocks), 0,
                                       {0, 0, 0}, 0, {0, 0, 0, 4, 4, 1});
    add("into the sRGB format of the family", toSrgb, 0, 1, 1, linear(kColours[0][1], true));
    add("into the sRGB format of the family, the block beside it", toSrgb, 0, 4, 0, linear(kColours[0][0], true));

    // Blocks of 16 bytes: BC5, two channel blocks each.
    const SChannelBlocks reds{5}, greens{83}, heldReds{131}, heldGreens{200};
    const auto bc5 = [](const SChannelBlocks& r, const SChannelBlocks& g) {
        std::vector<SBlockBits> blocks;
        for (uint32_t b = 0; b < 4; ++b) {
            SBlockBits both = r.Bits(4)[b];
            SBlockBits green = g.Bits(4)[b];
            both.Words[1] = green.Words[0];
            both.At = 128;
            blocks.push_back(both);
        }
        return Blocks(DXGI_FORMAT_BC5_UNORM, 8, 8, 1, blocks);
    };
    const STexture wide = CopiedInto(bc5(heldReds, heldGreens), bc5(reds, greens), 0, {4, 0, 0}, 0, {0, 4, 0, 4, 8, 1});
    add("of 16 bytes, its first texel", wide, 0, 4, 0, F(reds.Value(2, 0), greens.Value(2, 0), 0, 1));
    add("of 16 bytes, its last texel", wide, 0, 7, 3, F(reds.Value(2, 15), greens.Value(2, 15), 0, 1));
    add("of 16 bytes, the block to its left", wide, 0, 3, 3, F(heldReds.Value(0, 15), heldGreens.Value(0, 15), 0, 1));
}

// ---- Cubes ----

// Cubes of 2 x 2 texels a face: texel (x, y) of face f of cube c holds 100 c + 10 f + 1 + x + 2 y.
float CubeValue(int32_t cube, int32_t face, int32_t x, int32_t y)
{
    return static_cast<float>(100 * cube + 10 * face + 1 + x + 2 * y);
}

STexture Cubes(uint32_t count)
{
    std::vector<float> texels;
    for (uint32_t c = 0; c < count; ++c) {
        for (int32_t face = 0; face < 6; ++face) {
            for (int32_t y = 0; y < 2; ++y) {
                for (int32_t x = 0; x < 2; ++x) {
                    texels.push_back(CubeValue(static_cast<int32_t>(c), face, x, y));
                }
            }
        }
    }
    return {{.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
             .Format = DXGI_FORMAT_R32_FLOAT,
             .Width = 2,
             .Height = 2,
             .ArraySize = 6 * count},
            BytesOf(texels),
            {},
            count == 1 ? "texturecube" : "texturecubearray"};
}

// Cubes of `side` x `side` texels a face and `levels` levels, whose texels of level L of cube c all hold
// `value(c, L)`.
STexture CubeChain(uint32_t count, uint32_t side, uint32_t levels,
                   const std::function<float(uint32_t, uint32_t)>& value)
{
    std::vector<float> texels;
    for (uint32_t c = 0; c < count; ++c) {
        for (uint32_t face = 0; face < 6; ++face) {
            for (uint32_t level = 0; level < levels; ++level) {
                texels.insert(texels.end(), (side >> level) * (side >> level), value(c, level));
            }
        }
    }
    return {{.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
             .Format = DXGI_FORMAT_R32_FLOAT,
             .Width = side,
             .Height = side,
             .MipLevels = levels,
             .ArraySize = 6 * count},
            BytesOf(texels),
            {},
            count == 1 ? "texturecube" : "texturecubearray"};
}

float LevelOfCube(uint32_t cube, uint32_t level)
{
    return static_cast<float>(100 * cube + level + 1);
}

// The face of a direction and its coordinates on the face, by the major axis.
struct SFacePoint {
    int32_t Face;
    float U, V;
};

SFacePoint FaceOf(float x, float y, float z)
{
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    int32_t face;
    float sc, tc, ma;
    if (az >= ax && az >= ay) {
        face = z >= 0 ? 4 : 5;
        sc = z >= 0 ? x : -x;
        tc = -y;
        ma = az;
    } else if (ay >= ax) {
        face = y >= 0 ? 2 : 3;
        sc = x;
        tc = y >= 0 ? z : -z;
        ma = ay;
    } else {
        face = x >= 0 ? 0 : 1;
        sc = x >= 0 ? -z : z;
        tc = -y;
        ma = ax;
    }
    return {face, (sc / ma + 1) / 2, (tc / ma + 1) / 2};
}

// The direction through a point of a face, at coordinates from -1 to 1 along its columns and rows: FaceOf undone.
std::array<float, 3> DirectionOf(int32_t face, float sc, float tc)
{
    switch (face) {
    case 0:
        return {1, -tc, -sc};
    case 1:
        return {-1, -tc, sc};
    case 2:
        return {sc, 1, tc};
    case 3:
        return {sc, -1, -tc};
    case 4:
        return {sc, -tc, 1};
    default:
        return {-sc, -tc, -1};
    }
}

// The texel that a footprint on `face` takes at (x, y), on the face or one texel past one of its edges: the texel of
// the neighbouring face that the direction through its centre meets.
struct SCubeTexel {
    int32_t Face, X, Y;
};

SCubeTexel TexelOfCube(int32_t face, int32_t x, int32_t y, int32_t size)
{
    const auto centre = [size](int32_t i) { return (2.0f * static_cast<float>(i) + 1) / static_cast<float>(size) - 1; };
    const auto [dx, dy, dz] = DirectionOf(face, centre(x), centre(y));
    const SFacePoint point = FaceOf(dx, dy, dz);
    const auto texel = [size](float u) { return std::clamp(static_cast<int32_t>(std::floor(u * size)), 0, size - 1); };
    return {point.Face, texel(point.U), texel(point.V)};
}

// A footprint at a cube's corner: the texel missing where three faces meet counts as the mean of the three that meet
// there (for gather4 always; a linear filter may instead share its weight between the two beside it).
void AddCubeCornerRows(std::vector<SRow>& rows)
{
    // Face +X at (u, v) = (1/8, 1/8), a quarter texel from its corner with +Y and +Z: the footprint's upper left
    // texel (-1, -1) is the missing one, with weights 1/4 and 3/4 along each axis.
    const std::array<float, 3> corner = DirectionOf(0, -0.75f, -0.75f);
    STexture cube = Cubes(1);
    std::vector<float> values(cube.Bytes.size() / 4);
    std::memcpy(values.data(), cube.Bytes.data(), cube.Bytes.size());
    const auto at = [](SCubeTexel t) { return static_cast<size_t>(4 * t.Face + t.X + 2 * t.Y); };
    const SCubeTexel own = TexelOfCube(0, 0, 0, 2), acrossX = TexelOfCube(0, -1, 0, 2),
                     acrossY = TexelOfCube(0, 0, -1, 2);
    // The texel of the corner's own face is the mean of the two beside it, so that both ways of weighing the
    // corner give one result, and one that differs from either neighbour's taking the whole weight.
    values[at(acrossX)] = 20;
    values[at(acrossY)] = 44;
    values[at(own)] = 32;
    cube.Bytes = BytesOf(values);
    const float missing = (values[at(own)] + values[at(acrossX)] + values[at(acrossY)]) / 3;
    const float bilinear = (missing + 3 * values[at(acrossY)] + 3 * values[at(acrossX)] + 9 * values[at(own)]) / 16;
    // gather4's order from the footprint's upper left (-1, -1): (-1, 0), (0, 0), (0, -1), then the missing one.
    const Vector gathered = F(values[at(acrossX)], values[at(own)], values[at(acrossY)], missing);
    for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : {kClamp, kWrap}) {
        const std::string name = mode == kClamp ? ", clamped" : ", wrapped";
        rows.push_back({"cube corner filtered" + name,
                        cube,
                        Sampler(kLinear, mode),
                        kSampleLevel0,
                        F(corner[0], corner[1], corner[2]),
                        {},
                        Red(bilinear),
                        1.0f / 64});
        rows.push_back({"cube corner gathered" + name,
                        cube,
                        Sampler(kPoint, mode),
                        "gather4 o0, $a, t1.xyzw, s0.x",
                        F(corner[0], corner[1], corner[2]),
                        {},
                        gathered,
                        1e-5f});
    }
    // Compared first, each of the three, then averaged: LESS against 30 passes at 32 and 44 alone.
    D3D10_DDI_SAMPLER_DESC less = PointLess();
    rows.push_back({"cube corner gathered with a comparison", cube, less, "gather4_c o0, $a, t1.xyzw, s0.x, $b.x",
                    F(corner[0], corner[1], corner[2]), F(30), F(0, 1, 1, 2.0f / 3), 1e-5f, 0xF, Model::Five});
    less.Filter = D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR;
    // The missing texel compares as 2/3; 1/16 (2/3) + 3/16 (0) + 3/16 + 9/16.
    rows.push_back({"cube corner filtered with a comparison", cube, less, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                    F(corner[0], corner[1], corner[2]), F(30), F(19.0f / 24, 19.0f / 24, 19.0f / 24, 19.0f / 24),
                    1.0f / 64});
}

// The level of detail of explicit gradients on a cube: they are projected onto the face of the major axis, z's before
// y's before x's where two are of one magnitude, by the quotient rule, and measured in half the face's texels a unit
// (7.18.11). Only the positive faces, on which the text's projection is the derivative of the face's coordinates.
float CubeLevelOfDetail(const std::array<float, 3>& tc, const std::array<float, 3>& dx, const std::array<float, 3>& dy,
                        float size)
{
    struct SFaceAxes {
        size_t Major, S, T;
        float SignS, SignT;
    };
    const float ax = std::fabs(tc[0]), ay = std::fabs(tc[1]), az = std::fabs(tc[2]);
    const SFaceAxes face = az >= ax && az >= ay ? SFaceAxes{2, 0, 1, 1, -1}
                           : ay >= ax           ? SFaceAxes{1, 0, 2, 1, 1}
                                                : SFaceAxes{0, 2, 1, -1, -1};
    const float major = tc[face.Major];
    const auto length = [&](const std::array<float, 3>& d) {
        const float u = face.SignS * (major * d[face.S] - tc[face.S] * d[face.Major]) / (major * major);
        const float v = face.SignT * (major * d[face.T] - tc[face.T] * d[face.Major]) / (major * major);
        return 0.5f * size * std::hypot(u, v);
    };
    return std::log2(std::max(length(dx), length(dy)));
}

void AddCubeGradientRows(std::vector<SRow>& rows)
{
    // Faces of 4 x 4 texels and three levels, level L of cube c holding 100 c + L + 1 on every face: a linear mip
    // filter reads that at the level of detail, within 8 bits of its fraction (7.18.16.1).
    constexpr uint32_t kSide = 4, kLevels = 3;
    const STexture cube = CubeChain(1, kSide, kLevels, LevelOfCube), cubes = CubeChain(2, kSide, kLevels, LevelOfCube);
    // The second cube of an array, whose index follows the direction, at an explicit level, at the level of its
    // gradients, and gathered.
    rows.push_back({"sample_l of a cube array's second cube at level 1",
                    cubes,
                    LevelSampler(kPoint),
                    "sample_l o0, $a, t1.xyzw, s0, l(1.0)",
                    F(0, 0, 1, 1),
                    {},
                    Red(102),
                    0});
    rows.push_back({"sample_d of a cube array's second cube", cubes, LevelSampler(kLinear),
                    "sample_d o0, $a, t1.xyzw, s0, $b, l(0, 0, 0, 0)", F(0, 0, 1, 1), F(1, 0, 0),
                    Red(100 + 1 + CubeLevelOfDetail({0, 0, 1}, {1, 0, 0}, {0, 0, 0}, kSide)), 1.0f / 256 + 1e-5f});
    rows.push_back({"gather4 of a cube array's second cube",
                    cubes,
                    LevelSampler(kPoint),
                    "gather4 o0, $a, t1.xyzw, s0.x",
                    F(0, 0, 1, 1),
                    {},
                    F(101, 101, 101, 101),
                    0});
    // g makes the level of detail on the face that the text chooses at a tie exactly 1; on the other face it is
    // log2(2 g), 0.84. At a tie of 10.25 the tied component times the reciprocal of the major one rounds to just
    // below 1, so the face that the address names is not chosen again where it is read: only the text's face gives
    // its level. A gradient along x where all three tie gives 1 on z's face and 1.5 on x's.
    const float g = 1 / std::sqrt(1.25f);
    constexpr float kTie = 10.25f;
    struct SCase {
        const char* Name;
        std::array<float, 3> Direction, Gradient;
        bool AlsoOfArray = false;
    };
    const SCase kCases[] = {
        {"at a face's centre", {1, 0, 0}, {0, 0, 1}},
        {"with a major axis of 2", {2, 0, 0}, {0, 0, 1}},
        {"off a face's centre, a gradient along the major axis", {1, 0.5f, 0}, {2, 0, 0}},
        {"between levels", {0, 0, 1}, {0.75f, 0, 0}},
        {"where x and z tie", {1, 0.5f, 1}, {0, 0, g}},
        {"where y and z tie", {0.5f, 1, 1}, {0, 0, g}},
        {"where x and y tie", {1, 1, 0.5f}, {0, g, 0}},
        {"where x and z tie at 10.25", {kTie, kTie / 2, kTie}, {0, 0, kTie * g}, true},
        {"where y and z tie at 10.25", {kTie / 2, kTie, kTie}, {0, 0, kTie * g}, true},
        {"where x and y tie at 10.25", {kTie, kTie, kTie / 2}, {0, kTie * g, 0}, true},
        {"where x, y and z tie at 10.25", {kTie, kTie, kTie}, {kTie, 0, 0}, true},
    };
    for (const SCase& c : kCases) {
        const float level =
            std::clamp(CubeLevelOfDetail(c.Direction, c.Gradient, {0, 0, 0}, kSide), 0.0f, kLevels - 1.0f);
        const auto& [x, y, z] = c.Direction;
        const auto& [gx, gy, gz] = c.Gradient;
        rows.push_back({std::string("sample_d of a cube ") + c.Name, cube, LevelSampler(kLinear),
                        "sample_d o0, $a, t1.xyzw, s0, $b, l(0, 0, 0, 0)", F(x, y, z), F(gx, gy, gz), Red(1 + level),
                        1.0f / 256 + 1e-5f});
        if (c.AlsoOfArray) {
            rows.push_back({std::string("sample_d of a cube array's second cube ") + c.Name, cubes,
                            LevelSampler(kLinear), "sample_d o0, $a, t1.xyzw, s0, $b, l(0, 0, 0, 0)", F(x, y, z, 1),
                            F(gx, gy, gz), Red(100 + 1 + level), 1.0f / 256 + 1e-5f});
        }
    }
}

// The address, the reference and the gradients are read through their swizzles, in every dimension: the cube's
// direction, the array index and a load's level among them.
void AddSwizzledOperandRows(std::vector<SRow>& rows)
{
    const STexture grid = GridTexture(GridValue), array = ArrayTexture(), cube = Cubes(1),
                   depths = GridTexture(DepthValue);
    const SGridSampler sampled;
    const D3D10_DDI_SAMPLER_DESC less = PointLess();
    const STexture chain = LevelChain(LevelNumber);
    const D3D10_DDI_SAMPLER_DESC levels = LevelSampler(kPoint);
    const STexture cubes = CubeChain(2, 2, 2, LevelOfCube);
    const SFacePoint toX = FaceOf(1, 0.5f, 0.5f);
    const auto texel = [](float u) { return static_cast<int32_t>(std::floor(u * 2)); };
    const std::array<float, 4> gatheredFromArray = [&] {
        std::array<float, 4> texels = sampled.Gather(0.25f, 0.5f);
        for (float& t : texels) {
            t += 100;
        }
        return texels;
    }();
    const D3D10_DDI_SAMPLER_DESC point = Sampler(kPoint, kClamp);
    struct SCase {
        const char* Name;
        const STexture& Texture;
        const char* Instruction;
        Vector A;
        Vector Expected;
        Vector B = {};
        const D3D10_DDI_SAMPLER_DESC* Through = nullptr; // a point sampler that clamps, unless given
    };
    const SCase kCases[] = {
        {"sample_l of a 2D texture", grid, "sample_l o0, $a.yxzw, t1.xyzw, s0, l(0)", F(0.625f, 0.375f),
         Red(GridValue(1, 2))},
        {"sample_l of a 2D array", array, "sample_l o0, $a.wzyx, t1.xyzw, s0, l(0)", F(9, 1, 0.625f, 0.375f),
         Red(100 + GridValue(1, 2))},
        {"sample_l of a cube", cube, "sample_l o0, $a.zxyw, t1.xyzw, s0, l(0)", F(0.5f, 0.5f, 1),
         Red(CubeValue(0, toX.Face, texel(toX.U), texel(toX.V)))},
        {"sample_l of a cube array", cubes, "sample_l o0, $a.wzyx, t1.xyzw, s0, l(1.0)", F(1, 1, 0, 0), Red(102)},
        {"ld of a 2D array", array, "ld o0, $a.wzyx, t1.xyzw", I(1, 1, 0, 1), Red(1100 + GridValue(1, 0))},
        {"gather4 of a 2D texture", grid, "gather4 o0, $a.yxzw, t1.xyzw, s0.x", F(0.5f, 0.25f),
         Gathered(sampled.Gather(0.25f, 0.5f))},
        {"gather4 of a 2D array", array, "gather4 o0, $a.zyxw, t1.xyzw, s0.x", F(1, 0.5f, 0.25f),
         Gathered(gatheredFromArray)},
        {"sample_c_lz of a 2D texture", depths, "sample_c_lz o0, $a.yxzw, t1.xxxx, s0, $b.y", F(0.625f, 0.375f),
         F(1, 1, 1, 1), F(0.9f, 0.5f), &less},
        // x-gradients of 4 texels and y-gradients of 8: level 3.
        {"sample_d of a 2D texture", chain, "sample_d o0, $a.yxzw, t1.xyzw, s0, $b.xyxx, $b.zwzz", F(0.5f, 0.5f),
         Red(3), F(0.25f, 0, 0, 0.5f), &levels},
    };
    for (const SCase& c : kCases) {
        rows.push_back({std::string(c.Name) + " through swizzled operands", c.Texture, c.Through ? *c.Through : point,
                        c.Instruction, c.A, c.B, c.Expected, 0});
    }
}

// A view of one slice of a 1D array holds that slice alone: a load of the next is outside it, and a sample's index
// clamps to the view's slice (22.4.6, 22.4.15). A load at the level -1 names level 4294967295, past the levels.
void AddOneSliceViewRows(std::vector<SRow>& rows)
{
    const STexture second = LineArray(3, {.First = 1, .Count = 1}), whole = LineArray(3);
    const SRedRead kReads[] = {
        {"ld in a view of a 1D array's second slice", second, "ld o0, $a, t1.xyzw", I(1, 0, 0, 0), 12},
        {"ld past the one slice of a view of a 1D array", second, "ld o0, $a, t1.xyzw", I(1, 1, 0, 0), 0},
        {"sample_l past the one slice of a view of a 1D array", second, kSampleLevel0, F(0.375f, 1), 12},
        {"sample_l before the one slice of a view of a 1D array", second, kSampleLevel0, F(0.375f, -1), 12},
        {"ld of a 1D array at level -1", whole, "ld o0, $a, t1.xyzw", I(1, 1, 0, -1), 0},
    };
    AddRedReads(rows, kReads);
}

// Components of the address that a dimension does not read count for nothing, whatever they hold: w of a 2D
// texture, an array of them or a cube, and g, b and a of a 1D texture (22.4.15). They hold levels, biases and slices
// here that a read taking them would show.
void AddUnreadAddressRows(std::vector<SRow>& rows)
{
    const STexture chain = LevelChain(LevelNumber), depths = LevelChain([](uint32_t l) { return 0.25f * l; });
    const STexture array = ArrayTexture();
    STexture line{
        {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R32_FLOAT, .Width = 4, .MipLevels = 2},
        BytesOf(std::vector<float>{1, 2, 3, 4, 1001, 1002}),
        {},
        "texture1d"};
    const STexture cube = CubeChain(1, 2, 2, LevelOfCube);
    D3D10_DDI_SAMPLER_DESC less = LevelSampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    less.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    struct SCase {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_SAMPLER_DESC Sampler;
        std::string Instruction;
        Vector A, B;
        Vector Expected;
        uint32_t Stages = kEveryStage;
    };
    const SCase kCases[] = {
        {"sample_l of a 2D texture", chain, LevelSampler(kPoint), kSampleLevel0, F(0.5f, 0.5f, 0.5f, 3), {}, Red(0)},
        {"sample_l of a 2D array",
         array,
         LevelSampler(kPoint),
         kSampleLevel0,
         F(0.375f, 0.625f, 1, 1),
         {},
         Red(100 + GridValue(1, 2))},
        {"sample_l of a 1D texture", line, LevelSampler(kPoint), kSampleLevel0, F(0.375f, 0.9f, 7, 1), {}, Red(2)},
        {"sample_l of a cube", cube, LevelSampler(kPoint), kSampleLevel0, F(1, 0.5f, 0.5f, 1), {}, Red(1)},
        {"sample_d of a 2D texture",
         chain,
         LevelSampler(kPoint),
         "sample_d o0, $a, t1.xyzw, s0, l(0.25, 0, 0, 0), l(0, 0, 0, 0)",
         F(0.5f, 0.5f, 0.5f, 4),
         {},
         Red(2)},
        {"sample_c_lz of a 2D texture",
         depths,
         less,
         "sample_c_lz o0, $a, t1.xxxx, s0, l(0.1)",
         F(0.5f, 0.5f, 0.5f, 3),
         {},
         F(0, 0, 0, 0)},
        // A gradient of 2 texels gives a level of detail of 1.
        {"sample_b of a 2D texture",
         chain,
         LevelSampler(kPoint),
         kScaledByPosition + "mov r0.zw, l(0, 0, 0.5, 3.0); sample_b o0, r0, t1.xyzw, s0, l(0.0)",
         {},
         F(Scale(1), Scale(1)),
         Red(1),
         kPixel},
        {"sample of a 2D texture",
         chain,
         LevelSampler(kPoint),
         kScaledByPosition + "mov r0.zw, l(0, 0, 0.5, 3.0); sample o0, r0, t1.xyzw, s0",
         {},
         F(Scale(1), Scale(1)),
         Red(1),
         kPixel},
    };
    for (const SCase& c : kCases) {
        rows.push_back({std::string(c.Name) + " with values in the components that it does not read", c.Texture,
                        c.Sampler, c.Instruction, c.A, c.B, c.Expected, 0, 0xF, Model::Four, c.Stages});
    }
}

// A read leaves its operands as they were: the register that held a cube's direction, a gather's address or a load's
// coordinates holds them afterwards, however the read prepared them for the sampler.
void AddKeptOperandRows(std::vector<SRow>& rows)
{
    const STexture cube = Cubes(1), cubes = Cubes(2), grid = GridTexture(GridValue);
    const STexture oneSlice = ArrayTexture({.First = 1, .Count = 1});
    const SGridSampler sampled;
    const D3D10_DDI_SAMPLER_DESC less = PointLess();
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    // Direction (2, 1, 0.5) meets face +X at (0.375, 0.25): texel (0, 0), and the gather's footprint from there.
    const std::array<float, 4> gathered = sampled.Gather(0.5f, 0.5f);
    struct SCase {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_SAMPLER_DESC Sampler;
        const char* Instruction;
        Vector A;
        Vector Expected;
    };
    const SCase kCases[] = {
        {"sample_l of a cube", cube, Sampler(kPoint, kClamp),
         "mov r0, $a; sample_l o0, r0, t1.xyzw, s0, l(0); mov o0.yzw, r0.xxyz", F(2, 1, 0.5f, 7),
         F(CubeValue(0, 0, 0, 0), 2, 1, 0.5f)},
        {"sample_l of a cube array", cubes, Sampler(kPoint, kClamp),
         "mov r0, $a; sample_l o0, r0, t1.xyzw, s0, l(0); mov o0.yzw, r0.xxyw", F(2, 1, 0.5f, 1),
         F(CubeValue(1, 0, 0, 0), 2, 1, 1)},
        {"sample_c_lz of a cube", cube, less,
         "mov r0, $a; sample_c_lz o0, r0, t1.xxxx, s0, l(100.0); mov o0.yzw, r0.xxyz", F(2, 1, 0.5f, 7),
         F(0, 2, 1, 0.5f)},
        {"gather4 of a 2D texture", grid, Sampler(kPoint, kClamp),
         "mov r0, $a; gather4 o0, r0, t1.xyzw, s0.x; mov o0.zw, r0.zzzw", F(0.5f, 0.5f, 3, 7),
         F(gathered[0], gathered[1], 3, 7)},
        {"gather4 of a cube", cube, Sampler(kPoint, kClamp),
         "mov r0, $a; gather4 o0, r0, t1.xyzw, s0.x; mov o0.zw, r0.zzzw", F(2, 1, 0.5f, 7),
         F(CubeValue(0, 0, 0, 1), CubeValue(0, 0, 1, 1), 0.5f, 7)},
        {"ld past the one slice of a view", oneSlice, Sampler(kPoint, kClamp),
         "mov r0, $a; ld o0, r0, t1.xyzw; mov o0.yzw, r0.xxyz", I(1, 2, 1, 0), Vector{bits(0), 1, 2, 1}},
    };
    for (const SCase& c : kCases) {
        rows.push_back({std::string(c.Name) + " keeps its operands",
                        c.Texture,
                        c.Sampler,
                        c.Instruction,
                        c.A,
                        {},
                        c.Expected,
                        kExactBits});
    }
}

// Every edge and every corner of a cube, from each face that meets there, at a quarter texel from the face's edge:
// the footprint of a linear filter and of gather4 spills one texel across an edge onto the face beside it, and at a
// corner the texel missing where three faces meet is the mean of the three that do; a comparison compares each of the
// three first (7.18.12, 22.4.2, 22.4.3). Of a single cube and of the second cube of an array.
void AddCubeSweepRows(std::vector<SRow>& rows)
{
    struct SSpot {
        const char* Name;
        float U, V;
    };
    // Corners a quarter texel in along both axes; edges a quarter texel in across the edge and off the middle along
    // it, so that the footprint stays within the face's width there.
    constexpr SSpot kCorners[] = {{"upper left corner", 0.125f, 0.125f},
                                  {"upper right corner", 0.875f, 0.125f},
                                  {"lower left corner", 0.125f, 0.875f},
                                  {"lower right corner", 0.875f, 0.875f}};
    constexpr SSpot kEdges[] = {{"left edge", 0.125f, 0.375f},
                                {"right edge", 0.875f, 0.625f},
                                {"upper edge", 0.625f, 0.125f},
                                {"lower edge", 0.375f, 0.875f}};
    D3D10_DDI_SAMPLER_DESC lessPoint = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
    lessPoint.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    D3D10_DDI_SAMPLER_DESC lessLinear = lessPoint;
    lessLinear.Filter = D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR;
    for (const uint32_t cubes : {1u, 2u}) {
        const int32_t cube = static_cast<int32_t>(cubes) - 1;
        const std::string of = cubes == 1 ? " of a cube" : " of a cube array's second cube";
        const STexture texture = Cubes(cubes);
        std::vector<float> values(texture.Bytes.size() / 4);
        std::memcpy(values.data(), texture.Bytes.data(), texture.Bytes.size());
        const auto index = [cube](SCubeTexel t) { return static_cast<size_t>(24 * cube + 4 * t.Face + t.X + 2 * t.Y); };
        for (int32_t face = 0; face < 6; ++face) {
            for (const bool corner : {true, false}) {
                for (const SSpot& spot : corner ? std::span(kCorners) : std::span(kEdges)) {
                    const std::string name = std::string(" at face ") + std::to_string(face) + "'s " + spot.Name + of;
                    const std::array<float, 3> d = DirectionOf(face, 2 * spot.U - 1, 2 * spot.V - 1);
                    const Vector at = F(d[0], d[1], d[2], static_cast<float>(cube));
                    // The footprint's texels from its upper left (i0, j0), and the weights of i0 and j0.
                    const auto i0 = static_cast<int32_t>(std::floor(2 * spot.U - 0.5f)),
                               j0 = static_cast<int32_t>(std::floor(2 * spot.V - 0.5f));
                    const float wi = 1 - (2 * spot.U - 0.5f - static_cast<float>(i0)),
                                wj = 1 - (2 * spot.V - 0.5f - static_cast<float>(j0));
                    const auto off = [](int32_t i) { return i < 0 || i > 1; };
                    // The footprint in gather's order, (i0, j1), (i1, j1), (i1, j0), (i0, j0), and the place of the
                    // missing texel there, if any.
                    const std::array<std::pair<int32_t, int32_t>, 4> order = {
                        std::pair{i0, j0 + 1}, {i0 + 1, j0 + 1}, {i0 + 1, j0}, {i0, j0}};
                    const std::array<float, 4> weights = {wi * (1 - wj), (1 - wi) * (1 - wj), (1 - wi) * wj, wi * wj};
                    int32_t missing = -1;
                    std::array<SCubeTexel, 4> texels = {};
                    for (size_t k = 0; k < 4; ++k) {
                        const auto [x, y] = order[k];
                        if (off(x) && off(y)) {
                            missing = static_cast<int32_t>(k);
                        } else {
                            texels[k] = TexelOfCube(face, x, y, 2);
                        }
                    }
                    // The four values of the footprint as a read of `value` sees them, the missing one the mean of
                    // the three others.
                    const auto footprint = [&](const std::function<float(SCubeTexel)>& value) {
                        std::array<float, 4> read = {};
                        float sum = 0;
                        for (size_t k = 0; k < 4; ++k) {
                            if (static_cast<int32_t>(k) != missing) {
                                read[k] = value(texels[k]);
                                sum += read[k];
                            }
                        }
                        if (missing >= 0) {
                            read[static_cast<size_t>(missing)] = sum / 3;
                        }
                        return read;
                    };
                    const auto blend = [&weights](const std::array<float, 4>& read) {
                        float sum = 0;
                        for (size_t k = 0; k < 4; ++k) {
                            sum += weights[k] * read[k];
                        }
                        return sum;
                    };
                    const auto valueIn = [&](const std::vector<float>& in) {
                        return [&in, &index](SCubeTexel t) { return in[index(t)]; };
                    };
                    const std::array<float, 4> gathered = footprint(valueIn(values));
                    rows.push_back({"gather" + name,
                                    texture,
                                    Sampler(kPoint, kClamp),
                                    "gather4 o0, $a, t1.xyzw, s0.x",
                                    at,
                                    {},
                                    Gathered(gathered),
                                    1e-4f});
                    // A point filter reads the face's own texel nearest the spot.
                    const SCubeTexel nearest = TexelOfCube(face, spot.U < 0.5f ? 0 : 1, spot.V < 0.5f ? 0 : 1, 2);
                    if (cube == 0) {
                        rows.push_back({"point sample" + name,
                                        texture,
                                        Sampler(kPoint, kClamp),
                                        kSampleLevel0,
                                        at,
                                        {},
                                        Red(values[index(nearest)]),
                                        0});
                    }
                    // The linear filter may also give the missing texel's weight to the two texels beside it alone:
                    // at a corner the face's own texel is made the mean of those two, where both ways agree.
                    STexture filteredTexture = texture;
                    std::vector<float> filtered = values;
                    if (missing >= 0) {
                        const size_t k = static_cast<size_t>(missing);
                        const SCubeTexel beside1 = texels[(k + 1) % 4], beside2 = texels[(k + 3) % 4],
                                         own = texels[(k + 2) % 4];
                        filtered[index(own)] = (filtered[index(beside1)] + filtered[index(beside2)]) / 2;
                        filteredTexture.Bytes = BytesOf(filtered);
                    }
                    rows.push_back({"linear sample" + name,
                                    filteredTexture,
                                    Sampler(kLinear, kClamp),
                                    kSampleLevel0,
                                    at,
                                    {},
                                    Red(blend(footprint(valueIn(filtered)))),
                                    1.0f / 64});
                    // LESS against a reference between two of the texels (at a corner, the two beside the missing
                    // one), so that some pass and some fail. Filtered, the other way of weighing the corner moves
                    // the result by a sixth of the missing texel's weight of 1/16, within the tolerance.
                    const size_t first = missing >= 0 ? (static_cast<size_t>(missing) + 1) % 4 : 0;
                    const size_t second = missing >= 0 ? (static_cast<size_t>(missing) + 3) % 4 : 2;
                    if (cube != 0) {
                        continue;
                    }
                    const float reference = (values[index(texels[first])] + values[index(texels[second])]) / 2 + 0.25f;
                    const auto compared =
                        footprint([&](SCubeTexel t) { return reference < values[index(t)] ? 1.0f : 0.0f; });
                    rows.push_back({"linear comparison" + name, texture, lessLinear,
                                    "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", at, F(reference),
                                    F(blend(compared), blend(compared), blend(compared), blend(compared)), 1.0f / 64});
                    // gather4_c returns the three real texels' results as they are; the result for the missing one
                    // is left to the implementation among 0, 1/3, 2/3 and 1.
                    const uint32_t mask = missing >= 0 ? 0xF & ~(1u << static_cast<uint32_t>(missing)) : 0xF;
                    rows.push_back({"comparing gather" + name, texture, lessPoint,
                                    "gather4_c o0, $a, t1.xyzw, s0.x, $b.x", at, F(reference), Gathered(compared), 0,
                                    mask, Model::Five});
                }
            }
        }
    }
}

void AddCubeRows(std::vector<SRow>& rows)
{
    // Directions away from the edges, one a face, with no tie between axes.
    const std::array<float, 3> kDirections[] = {{1, 0.5f, 0.5f},   {-1, -0.5f, 0.5f}, {0.5f, 2, -0.5f},
                                                {0.5f, -2, -0.5f}, {-0.5f, 0.5f, 1},  {-0.5f, -0.5f, -1}};
    for (const auto& [x, y, z] : kDirections) {
        const SFacePoint point = FaceOf(x, y, z);
        const float reads = CubeValue(0, point.Face, static_cast<int32_t>(std::floor(point.U * 2)),
                                      static_cast<int32_t>(std::floor(point.V * 2)));
        rows.push_back({"cube face " + std::to_string(point.Face),
                        Cubes(1),
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(x, y, z),
                        {},
                        Red(reads),
                        0});
    }
    // Near the edge of +X toward -Z (u = 1 - 1/128 on +X): a linear filter takes texel (1, 0) of +X with weight
    // 33/64 and texel (0, 0) of -Z across the edge with 31/64, whatever the address mode.
    const float edge = (33.0f * CubeValue(0, 0, 1, 0) + 31.0f * CubeValue(0, 5, 0, 0)) / 64;
    for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : {kClamp, kWrap}) {
        rows.push_back({std::string("cube edge filtered across faces, ") + (mode == kClamp ? "clamped" : "wrapped"),
                        Cubes(1),
                        Sampler(kLinear, mode),
                        kSampleLevel0,
                        F(1, 0.5f, -(1 - 1.0f / 64)),
                        {},
                        Red(edge),
                        0.05f});
    }
    AddCubeCornerRows(rows);
    AddCubeSweepRows(rows);
    // A cube array rounds its cube index and clamps it to the array.
    // Halfway between two cubes it rounds to the even one.
    for (const auto& [index, cube] :
         {std::pair{5.0f, 2}, std::pair{0.7f, 1}, std::pair{-2.0f, 0}, std::pair{0.5f, 0}, std::pair{1.5f, 2},
          std::pair{0.49999997f, 0}, std::pair{kInf, 2}, std::pair{-kInf, 0}}) {
        rows.push_back({"cube array at index " + Decimal(index),
                        Cubes(3),
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(1, 0.5f, 0.5f, index),
                        {},
                        Red(CubeValue(cube, 0, 0, 0)),
                        0});
    }
    // Gathers and comparisons round the cube index as samples do: toward +X, on texels (0, 0) to (1, 1) of the face.
    const D3D10_DDI_SAMPLER_DESC less = PointLess();
    for (const auto& [index, cube] : {std::pair{0.5f, 0}, std::pair{1.5f, 2}, std::pair{0.49999997f, 0}}) {
        const std::string at = " of a cube array at index " + Decimal(index);
        const auto value = [cube](int32_t x, int32_t y) { return CubeValue(cube, 0, x, y); };
        rows.push_back({"gather" + at,
                        Cubes(3),
                        Sampler(kPoint, kClamp),
                        "gather4 o0, $a, t1.xyzw, s0.x",
                        F(1, 0.5f, 0.5f, index),
                        {},
                        F(value(0, 1), value(1, 1), value(1, 0), value(0, 0)),
                        0});
        // LESS against 50 above texel (0, 0) of the cube chosen: passes at every cube after it.
        rows.push_back({"comparison" + at, Cubes(3), less, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                        F(1, 0.5f, 0.5f, index), F(value(0, 0) + 50), F(0, 0, 0, 0), 0});
    }
    // A view of cubes may start at any face, each six faces from there a cube of the view, whose index rounds and
    // clamps within the view; and a view of a cube's faces as a 2D array reads the slice that its index rounds to.
    STexture fromFace3 = Cubes(3);
    fromFace3.View = {.First = 3, .Count = 12};
    for (const auto& [index, cube] : {std::pair{0.5f, 0}, std::pair{1.5f, 1}, std::pair{-1.0f, 0}}) {
        // +X of the view's cube c is face 3 + 6 c of the resource: face 3 of the resource's cube c.
        rows.push_back({"cube array viewed from face 3 at index " + Decimal(index),
                        fromFace3,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(1, 0.5f, 0.5f, index),
                        {},
                        Red(CubeValue(cube, 3, 0, 0)),
                        0});
    }
    // A comparison in a view from the second cube: its cube 0, whose +X texel (0, 0) holds 101, where the first
    // cube's holds 1.
    STexture fromCube1 = Cubes(2);
    fromCube1.View = {.First = 6, .Count = 6};
    rows.push_back({"comparison of a cube array viewed from its second cube", fromCube1, less,
                    "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(1, 0.5f, 0.5f, 0), F(100.5f), F(1, 1, 1, 1), 0});
    STexture faces = Cubes(1);
    faces.View = {.Dimension = D3D10DDIRESOURCE_TEXTURE2D, .First = 0, .Count = 6};
    faces.Declaration = "texture2darray";
    for (const auto& [index, face] : {std::pair{2.5f, 2}, std::pair{3.5f, 4}, std::pair{9.0f, 5}}) {
        rows.push_back({"a cube's faces as an array at index " + Decimal(index),
                        faces,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.75f, 0.25f, index),
                        {},
                        Red(CubeValue(0, face, 1, 0)),
                        0});
    }
}

// ---- Address components and offsets that a dimension lacks, and the largest textures ----

// A read ignores the address components and offsets that its dimension lacks: g and b of a 1D texture, b of a 2D
// one, a of a buffer's load; and an offset never moves the array axis. An offset below 0 of a load wraps to a large
// unsigned address, out of bounds. An array index that is NaN rounds and clamps to the first slice.
void AddIgnoredComponentRows(std::vector<SRow>& rows)
{
    const STexture line = LineTexture();
    const STexture lineArray = LineArray();
    const STexture volume = DepthVolume();
    const STexture grid = GridTexture(GridValue), array = ArrayTexture({}, 4);
    const STexture buffer = BufferOfFour();
    const std::string point = "sample_l o0, $a, t1.xyzw, s0, l(0)";
    struct SCase {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_TEXTURE_ADDRESS_MODE Mode;
        std::string Instruction;
        Vector At;
        std::optional<float> Reads; // none: out of bounds
    };
    const SCase kCases[] = {
        {"sample of a 1D texture ignores g and b", line, kClamp, point, F(0.625f, kNaN, 7), 3},
        {"sample of a 2D texture ignores b", grid, kClamp, point, F(0.375f, 0.625f, kNaN), GridValue(1, 2)},
        {"sample of a 1D array ignores b", lineArray, kClamp, point, F(0.625f, 2, kNaN), 202},
        {"sample of a 1D texture ignores the offset's v and w", line, kClamp,
         "sample_l_aoffimmi(1,-3,5) o0, $a, t1.xyzw, s0, l(0)", F(0.375f), 3},
        {"sample of a 2D texture ignores the offset's w", grid, kClamp,
         "sample_l_aoffimmi(1,1,-4) o0, $a, t1.xyzw, s0, l(0)", F(0.375f, 0.375f), GridValue(2, 2)},
        {"sample of a 1D array keeps its slice under an offset", lineArray, kClamp,
         "sample_l_aoffimmi(1,1,0) o0, $a, t1.xyzw, s0, l(0)", F(0.375f, 1), 102},
        {"sample of a 2D array keeps its slice under an offset", array, kClamp,
         "sample_l_aoffimmi(1,-1,1) o0, $a, t1.xyzw, s0, l(0)", F(0.375f, 0.625f, 1), 100 + GridValue(2, 1)},
        {"sample of a volume wraps an offset along w", volume, kWrap,
         "sample_l_aoffimmi(0,0,1) o0, $a, t1.xyzw, s0, l(0)", F(0.25f, 0.75f, 0.875f), 1},
        {"sample of a volume mirrors an offset along w", volume, kMirror,
         "sample_l_aoffimmi(0,0,-2) o0, $a, t1.xyzw, s0, l(0)", F(0.25f, 0.75f, 0.125f), 2},
        {"sample of a 2D array at index NaN", array, kClamp, point, F(0.375f, 0.625f, kNaN), GridValue(1, 2)},
        {"sample of a 1D array at index NaN", lineArray, kClamp, point, F(0.625f, kNaN), 2},
        {"ld of a 1D texture ignores g and b", line, kClamp, "ld o0, $a, t1.xyzw", I(2, 7, 9, 0), 3},
        {"ld of a 2D texture ignores b", grid, kClamp, "ld o0, $a, t1.xyzw", I(1, 2, 5, 0), GridValue(1, 2)},
        {"ld of a 1D array ignores b", lineArray, kClamp, "ld o0, $a, t1.xyzw", I(2, 1, 9, 0), 102},
        {"ld of a buffer ignores the level", buffer, kClamp, "ld o0, $a, t1.xyzw", I(2, 7, 7, 3), 4.5f},
        {"ld of a 1D texture ignores the offset's v and w", line, kClamp, "ld_aoffimmi(1,7,-8) o0, $a, t1.xyzw", I(1),
         3},
        {"ld of a 2D texture ignores the offset's w", grid, kClamp, "ld_aoffimmi(1,0,3) o0, $a, t1.xyzw", I(1, 2),
         GridValue(2, 2)},
        {"ld of a 1D array keeps its slice under an offset", lineArray, kClamp, "ld_aoffimmi(1,1,1) o0, $a, t1.xyzw",
         I(1, 2), 202},
        {"ld of a 2D array keeps its slice under an offset", array, kClamp, "ld_aoffimmi(0,1,1) o0, $a, t1.xyzw",
         I(1, 1, 1, 0), 100 + GridValue(1, 2)},
        {"ld of a volume moves w by the offset", volume, kClamp, "ld_aoffimmi(0,0,-1) o0, $a, t1.xyzw", I(1, 1, 3, 0),
         3},
        {"ld of a volume below w = 0 by the offset",
         volume,
         kClamp,
         "ld_aoffimmi(0,0,-1) o0, $a, t1.xyzw",
         I(1, 1, 0, 0),
         {}},
        {"ld below x = 0 by the offset", grid, kClamp, "ld_aoffimmi(-1,0,0) o0, $a, t1.xyzw", I(0, 1), {}},
        {"ld of a 1D texture below x = 0 by the offset", line, kClamp, "ld_aoffimmi(-2,0,0) o0, $a, t1.xyzw", I(1), {}},
        {"ld past the end of a volume", volume, kClamp, "ld o0, $a, t1.xyzw", I(0, 0, 4, 0), {}},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name,
                        c.Texture,
                        Sampler(kPoint, c.Mode),
                        c.Instruction,
                        c.At,
                        {},
                        Red(c.Reads.value_or(0)),
                        kExactBits});
    }
    // ld returns a 32-bit float's bits untouched, a denormal's too (22.4.6), of either sign.
    const STexture denormals{{.Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 1},
                             BytesOf(std::vector<uint32_t>{0x00000001, 0x807FFFFF})};
    for (const auto& [x, bits] : {std::pair{0, 0x00000001u}, std::pair{1, 0x807FFFFFu}}) {
        rows.push_back({"ld of a denormal texel " + std::to_string(x),
                        denormals,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(x),
                        {},
                        Vector{bits, 0, 0, std::bit_cast<uint32_t>(1.0f)},
                        kExactBits});
    }
    // A direction whose major axis is huge or infinite selects its face and its place on it as any other does: the
    // minor components over the major one, 0 where it is infinite, which puts them at the centre of the face.
    for (const auto& [x, y, z] :
         {std::array{kInf, 0.5f, 0.5f}, std::array{-kInf, -0.5f, 0.25f}, std::array{0.5f, kInf, -0.5f},
          std::array{0.25f, 0.5f, -kInf}, std::array{1e38f, 0.5f, 0.5f}, std::array{0.5f, -3e38f, 1e37f},
          std::array{-1e30f, 1e29f, 0.5f}}) {
        const SFacePoint point = FaceOf(std::isinf(x) ? std::copysign(1.0f, x) : x / 1e30f,
                                        std::isinf(y) ? std::copysign(1.0f, y) : y / 1e30f,
                                        std::isinf(z) ? std::copysign(1.0f, z) : z / 1e30f);
        const std::string toward =
            "cube toward a huge axis (" + Decimal(x) + ", " + Decimal(y) + ", " + Decimal(z) + ")";
        const Vector reads = Red(CubeValue(0, point.Face, std::min(static_cast<int32_t>(point.U * 2), 1),
                                           std::min(static_cast<int32_t>(point.V * 2), 1)));
        rows.push_back({toward, Cubes(1), Sampler(kPoint, kClamp), kSampleLevel0, F(x, y, z), {}, reads, 0});
        // With gradients of 0, whose level of detail is level 0's.
        rows.push_back({toward + " with gradients", Cubes(1), Sampler(kPoint, kClamp),
                        "sample_d o0, $a, t1.xyzw, s0, $b, $b", F(x, y, z), F(0, 0, 0, 0), reads, 0});
        rows.push_back({toward + " with the pixel quad's gradients",
                        Cubes(1),
                        Sampler(kPoint, kClamp),
                        "sample o0, $a, t1.xyzw, s0",
                        F(x, y, z),
                        {},
                        reads,
                        0,
                        0xF,
                        Model::Four,
                        kPixel});
    }
    // The cube index of a cube array: NaN is the first cube.
    rows.push_back({"cube array at index NaN",
                    Cubes(3),
                    Sampler(kPoint, kClamp),
                    kSampleLevel0,
                    F(1, 0.5f, 0.5f, kNaN),
                    {},
                    Red(CubeValue(0, 0, 0, 0)),
                    0});
    // v of a 2D texture under every mode, at the coordinates that range reduction and the conversion decide.
    for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : {kWrap, kMirror, kClamp, kBorder, kMirrorOnce}) {
        for (const float v : {2147483648.0f, -1e20f, kInf, -kInf, kNaN}) {
            rows.push_back({std::string("point along v ") + ModeName(mode) + " at " + Decimal(v),
                            grid,
                            Sampler(kPoint, mode),
                            kSampleLevel0,
                            F(0.375f, v),
                            {},
                            Red(AlongAxis(
                                kPoint, mode, v, kGrid, [](int32_t y) { return GridValue(1, y); }, 0.25f)),
                            1e-5f});
        }
    }
}

// Two rows of a 2D texture of `size` R32_FLOAT texels: the first holds each texel's index, the second the index plus
// 20000.
STexture TwoRowsOf(int32_t size)
{
    std::vector<float> two;
    for (const float plus : {0, 20000}) {
        for (int32_t i = 0; i < size; ++i) {
            two.push_back(static_cast<float>(i) + plus);
        }
    }
    return {{.Format = DXGI_FORMAT_R32_FLOAT, .Width = static_cast<uint32_t>(size), .Height = 2}, BytesOf(two)};
}

// The largest textures of a feature level: 8192 texels along a 1D or 2D texture and 512 slices from 10.0 on, 16384
// and 2048 from 11; 2048 along each axis of a volume. Each texel holds its index along the long axis, so that a read
// one texel off shows; the coordinates keep to texel centres and weights of a quarter.
void AddLargestTextureRows(std::vector<SRow>& rows)
{
    for (const auto& [size, slices, needs] :
         {std::tuple{8192, 512, Model::Four}, std::tuple{16384, 2048, Model::Five}}) {
        const auto s = static_cast<float>(size);
        std::vector<float> indices(static_cast<size_t>(size));
        for (int32_t i = 0; i < size; ++i) {
            indices[static_cast<size_t>(i)] = static_cast<float>(i);
        }
        const std::string of = " of " + std::to_string(size);
        const STexture line{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D,
                             .Format = DXGI_FORMAT_R32_FLOAT,
                             .Width = static_cast<uint32_t>(size)},
                            BytesOf(indices),
                            {},
                            "texture1d"};
        const STexture wide = TwoRowsOf(size);
        struct SCase {
            const char* Name;
            D3D10_DDI_FILTER Filter;
            D3D10_DDI_TEXTURE_ADDRESS_MODE Mode;
            float U;
        };
        const SCase kCases[] = {
            {"point at the last texel", kPoint, kClamp, (s - 0.5f) / s},
            {"point at the middle texel", kPoint, kClamp, (s / 2 + 0.5f) / s},
            {"point at the second texel", kPoint, kClamp, 1.5f / s},
            {"point wrapped below 0", kPoint, kWrap, -0.5f / s},
            {"point wrapped past 1", kPoint, kWrap, 1 + 2.5f / s},
            {"point mirrored past 1", kPoint, kMirror, 1 + 0.5f / s},
            {"point mirrored below -1", kPoint, kMirror, -1 - 2.5f / s},
            {"point mirrored once below 0", kPoint, kMirrorOnce, -2.5f / s},
            {"point clamped far out", kPoint, kClamp, 9.5f},
            {"linear in the middle", kLinear, kClamp, (s / 2 + 0.25f) / s},
            {"linear wrapped at 0", kLinear, kWrap, 0},
            {"linear at the last texel's edge", kLinear, kBorder, 1},
        };
        for (const SCase& c : kCases) {
            const auto along = [&](float plus) {
                return Red(AlongAxis(
                    c.Filter, c.Mode, c.U, size, [plus](int32_t i) { return static_cast<float>(i) + plus; }, 0));
            };
            // An 8-bit weight of a quarter is exact; the values reach 2^15, where a float holds 2^-8.
            rows.push_back({std::string(c.Name) + " of a 1D texture" + of,
                            line,
                            Sampler(c.Filter, c.Mode, {0, 0, 0, 0}),
                            kSampleLevel0,
                            F(c.U),
                            {},
                            along(0),
                            1.0f / 64,
                            0xF,
                            needs});
            rows.push_back({std::string(c.Name) + " of a 2D texture" + of,
                            wide,
                            Sampler(c.Filter, c.Mode, {0, 0, 0, 0}),
                            kSampleLevel0,
                            F(c.U, 0.75f),
                            {},
                            along(20000),
                            1.0f / 64,
                            0xF,
                            needs});
        }
        rows.push_back({"ld of the last texel" + of,
                        wide,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(size - 1, 1),
                        {},
                        Red(s - 1 + 20000),
                        kExactBits,
                        0xF,
                        needs});
        // Arrays of one texel a slice, holding the slice's index.
        std::vector<float> sliceIndices(indices.begin(), indices.begin() + slices);
        const auto n = static_cast<float>(slices);
        const STexture array{
            {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 1, .Height = 1, .ArraySize = static_cast<uint32_t>(slices)},
            BytesOf(sliceIndices),
            {},
            "texture2darray"};
        const STexture lineArray{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D,
                                  .Format = DXGI_FORMAT_R32_FLOAT,
                                  .Width = 1,
                                  .ArraySize = static_cast<uint32_t>(slices)},
                                 BytesOf(sliceIndices),
                                 {},
                                 "texture1darray"};
        const std::string ofSlices = " of " + std::to_string(slices) + " slices";
        for (const auto& [index, slice] :
             {std::pair{n - 1, n - 1}, std::pair{n - 1.5f, n - 2}, std::pair{n - 2.5f, n - 2}, std::pair{n + 7, n - 1},
              std::pair{1e20f, n - 1}}) {
            rows.push_back({"sample at index " + Decimal(index) + ofSlices,
                            array,
                            Sampler(kPoint, kClamp),
                            kSampleLevel0,
                            F(0.5f, 0.5f, index),
                            {},
                            Red(slice),
                            0,
                            0xF,
                            needs});
            rows.push_back({"sample of a 1D array at index " + Decimal(index) + ofSlices,
                            lineArray,
                            Sampler(kPoint, kClamp),
                            kSampleLevel0,
                            F(0.5f, index),
                            {},
                            Red(slice),
                            0,
                            0xF,
                            needs});
        }
        rows.push_back({"ld of the last slice" + ofSlices,
                        array,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(0, 0, slices - 1, 0),
                        {},
                        Red(n - 1),
                        kExactBits,
                        0xF,
                        needs});
        // A cube array of as many whole cubes as the slices hold, each texel its slice's index.
        const int32_t cubes = slices / 6;
        const STexture cubeArray{{.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
                                  .Format = DXGI_FORMAT_R32_FLOAT,
                                  .Width = 1,
                                  .Height = 1,
                                  .ArraySize = static_cast<uint32_t>(6 * cubes)},
                                 BytesOf(std::vector<float>(indices.begin(), indices.begin() + 6 * cubes)),
                                 {},
                                 "texturecubearray"};
        const auto c = static_cast<float>(cubes);
        // Toward +X, face 0 of each cube.
        // An odd count of cubes: c - 1.5 rounds up to the last cube and c - 2.5 down to the one before the next.
        for (const auto& [index, cube] : {std::pair{c - 1, c - 1}, std::pair{c - 1.5f, c - 1},
                                          std::pair{c - 2.5f, c - 3}, std::pair{c + 3, c - 1}}) {
            rows.push_back({"cube array at index " + Decimal(index) + " of " + std::to_string(cubes) + " cubes",
                            cubeArray,
                            Sampler(kPoint, kClamp),
                            kSampleLevel0,
                            F(1, 0.25f, -0.25f, index),
                            {},
                            Red(6 * cube),
                            0,
                            0xF,
                            needs});
        }
    }
    // A volume of 2048 texels along w, each its index.
    constexpr int32_t kDeep = 2048;
    std::vector<float> depths(kDeep);
    for (int32_t z = 0; z < kDeep; ++z) {
        depths[static_cast<size_t>(z)] = static_cast<float>(z);
    }
    const STexture volume{{.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                           .Format = DXGI_FORMAT_R32_FLOAT,
                           .Width = 1,
                           .Height = 1,
                           .Depth = kDeep},
                          BytesOf(depths),
                          {},
                          "texture3d"};
    for (const auto& [name, filter, mode, w] :
         {std::tuple{"point at the last depth", kPoint, kClamp, (kDeep - 0.5f) / kDeep},
          std::tuple{"point wrapped below 0", kPoint, kWrap, -1.5f / kDeep},
          std::tuple{"point mirrored past 1", kPoint, kMirror, 1 + 1.5f / kDeep},
          std::tuple{"linear in the middle", kLinear, kClamp, (kDeep / 2 + 0.25f) / kDeep}}) {
        const float reads = AlongAxis(
            filter, mode, w, kDeep, [](int32_t z) { return static_cast<float>(z); }, 0);
        rows.push_back({std::string(name) + " of a volume 2048 deep",
                        volume,
                        Sampler(filter, mode),
                        kSampleLevel0,
                        F(0.5f, 0.5f, w),
                        {},
                        Red(reads),
                        1.0f / 64});
    }
}

// ---- Queries ----

void AddQueryRows(std::vector<SRow>& rows)
{
    // 8 x 4 texels, three levels, two slices.
    const SResourceDescription resource = {
        .Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 8, .Height = 4, .MipLevels = 3, .ArraySize = 2};
    STexture array{resource, std::vector<uint8_t>(4 * (32 + 8 + 2) * 2, 0x11), {}, "texture2darray"};
    const auto add = [&](const char* name, const STexture& texture, const std::string& instruction, Vector expected,
                         uint32_t mask = 0xF) {
        rows.push_back({name, texture, Sampler(kPoint, kClamp), instruction, {}, {}, expected, kExactBits, mask});
    };
    add("resinfo of level 1", array, "resinfo o0, l(1), t1.xyzw", F(4, 2, 2, 3));
    add("resinfo of the last level", array, "resinfo_uint o0, l(2), t1.xyzw", I(2, 1, 2, 3));
    add("resinfo past the levels", array, "resinfo o0, l(3), t1.xyzw", F(0, 0, 0, 3));
    add("resinfo far past the levels", array, "resinfo_uint o0, l(0xFFFFFFFF), t1.xyzw", I(0, 0, 0, 3));
    add("resinfo of reciprocals", array, "resinfo_rcpFloat o0, l(1), t1.xyzw", F(0.25f, 0.5f, 0, 3), 0xB);
    add("resinfo swizzled", array, "resinfo_uint o0, l(0), t1.wzyx", I(3, 2, 4, 8));
    STexture view = array;
    view.View = {.FirstMip = 1, .MipCount = 1, .First = 1, .Count = 1};
    add("resinfo of a view of one level and slice", view, "resinfo_uint o0, l(0), t1.xyzw", I(4, 2, 1, 1));
    add("resinfo of one channel through a swizzle", array, "mov o0, l(0, 0, 0, 0); resinfo_uint o0.x, l(1), t1.zzzz",
        I(2, 0, 0, 0));
    add("resinfo of two channels through a swizzle", array, "mov o0, l(0, 0, 0, 0); resinfo o0.yw, l(0), t1.wxzy",
        F(0, 8, 0, 4));
    STexture single = array;
    single.Resource.ArraySize = 1;
    single.Bytes.resize(single.Bytes.size() / 2);
    add("resinfo of an array of one slice", single, "resinfo_uint o0, l(0), t1.xyzw", I(8, 4, 1, 3));
    add("resinfo of the slices alone of an array of one slice", single,
        "mov o0, l(0, 0, 0, 0); resinfo_uint o0.x, l(1), t1.zzzz", I(1, 0, 0, 0));
    add("resinfo past the levels of an array of one slice", single, "resinfo_uint o0, l(3), t1.xyzw", I(0, 0, 0, 3));
    STexture line{
        {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 8, .ArraySize = 2},
        std::vector<uint8_t>(4 * 8 * 2, 0x33),
        {.First = 1, .Count = 1},
        "texture1darray"};
    add("resinfo of a view of one slice of a 1D array", line, "resinfo_uint o0, l(0), t1.xyzw", I(8, 1, 0, 1));
    add("resinfo past the levels of one slice", line, "resinfo_uint o0, l(1), t1.xyzw", I(0, 0, 0, 1));
    STexture volume{{.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                     .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                     .Width = 4,
                     .Height = 8,
                     .Depth = 16,
                     .MipLevels = 2},
                    std::vector<uint8_t>(4 * (4 * 8 * 16 + 2 * 4 * 8), 0x22),
                    {},
                    "texture3d"};
    add("resinfo of a volume's level 1", volume, "resinfo_uint o0, l(1), t1.xyzw", I(2, 4, 8, 2));
    // Multisampled: four samples, whose positions past the count read 0.
    STexture multisampled{{.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                           .Width = 4,
                           .Height = 4,
                           .SampleCount = 4,
                           .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET},
                          {},
                          {},
                          "texture2dms(4)"};
    add("sampleinfo", multisampled, "sampleinfo o0, t1.xyzw", F(4, 0, 0, 0));
    add("sampleinfo in integers", multisampled, "sampleinfo_uint o0, t1.xyzw", I(4, 0, 0, 0));
    add("samplepos past the samples", multisampled, "samplepos o0, t1.xyzw, l(4)", F(0, 0, 0, 0));
    // The standard patterns, in sixteenths of a pixel from its centre, where the resource asks for them.
    struct SPattern {
        uint32_t Samples;
        std::vector<std::array<int32_t, 2>> Positions;
    };
    const SPattern kPatterns[] = {
        {2, {{4, 4}, {-4, -4}}},
        {4, {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}}},
        {8, {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}}},
    };
    // The centre pattern puts every sample at the centre of the pixel.
    STexture centred = multisampled;
    centred.Resource.SampleQuality = D3D10_1_DDIARG_CENTER_MULTISAMPLE_PATTERN;
    for (const uint32_t i : {0u, 3u}) {
        rows.push_back({"samplepos of sample " + std::to_string(i) + " of the centre pattern",
                        centred,
                        Sampler(kPoint, kClamp),
                        "samplepos o0, t1.xyzw, l(" + std::to_string(i) + ")",
                        {},
                        {},
                        F(0, 0),
                        kExactBits});
    }
    for (const SPattern& pattern : kPatterns) {
        STexture standard = multisampled;
        standard.Resource.SampleCount = pattern.Samples;
        standard.Resource.SampleQuality = D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN;
        standard.Declaration = "texture2dms(" + std::to_string(pattern.Samples) + ")";
        for (uint32_t i = 0; i < pattern.Samples; ++i) {
            const auto [x, y] = pattern.Positions[i];
            rows.push_back({"samplepos of sample " + std::to_string(i) + " of the standard " +
                                std::to_string(pattern.Samples) + "-sample pattern",
                            standard,
                            Sampler(kPoint, kClamp),
                            "samplepos o0, t1.xyzw, l(" + std::to_string(i) + ")",
                            {},
                            {},
                            F(static_cast<float>(x) / 16, static_cast<float>(y) / 16),
                            kExactBits});
        }
    }
    // A one-sample resource holds its one sample at the pixel's centre, as a one-sample target rasterizes there.
    STexture oneSample = multisampled;
    oneSample.Resource.SampleCount = 1;
    oneSample.Declaration = "texture2dms(1)";
    add("sampleinfo of one sample", oneSample, "sampleinfo_uint o0, t1.xyzw", I(1, 0, 0, 0));
    add("samplepos of the one sample", oneSample, "samplepos o0, t1.xyzw, l(0)", F(0, 0, 0, 0));
    add("samplepos past the one sample", oneSample, "samplepos o0, t1.xyzw, l(1)", F(0, 0, 0, 0));
}

// The queries beside the samples, swept by dimension, view range and return type, and the reads of multisampled
// views and of empty slots that no other row takes: what each component holds where the dimension has nothing to
// give, the reciprocals' infinities past a view's levels, the sizes and counts of a view of a sub-range, the element
// counts of each kind of buffer view, ld2dms past a view's texels or slices in every kind of format, and lod in each
// dimension that it reads.
void AddQuerySweepRows(std::vector<SRow>& rows)
{
    const auto add = [&](std::string name, const STexture& texture, const std::string& instruction, Vector expected,
                         uint32_t mask = 0xF, Model needs = Model::Four, uint32_t stages = kEveryStage) {
        rows.push_back({std::move(name),
                        texture,
                        Sampler(kPoint, kClamp),
                        instruction,
                        {},
                        {},
                        expected,
                        kExactBits,
                        mask,
                        needs,
                        stages});
    };
    const auto withView = [](STexture texture, SViewDescription view) {
        texture.View = view;
        return texture;
    };
    // resinfo: sizes of the view's own levels, the reciprocals of those alone that the dimension returns (never of a
    // slice count), infinities where a level past the view's has none, and the view's level count whatever the level.
    const STexture line{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 16, .MipLevels = 5}, {}, {}, "texture1d"};
    add("resinfo_rcpFloat of a 1D level", line, "resinfo_rcpFloat o0, l(2), t1.xyzw", F(0.25f, 0, 0, 5));
    add("resinfo_rcpFloat past a 1D texture's levels", line, "resinfo_rcpFloat o0, l(5), t1.xyzw", F(kInf, 0, 0, 5));
    add("resinfo_uint of a 1D view from level 2", withView(line, {.FirstMip = 2}), "resinfo_uint o0, l(1), t1.xyzw",
        I(2, 0, 0, 3));
    const STexture lines{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 8, .MipLevels = 3, .ArraySize = 4},
                         {},
                         {},
                         "texture1darray"};
    const STexture someLines = withView(lines, {.FirstMip = 1, .First = 1, .Count = 2});
    add("resinfo_rcpFloat of a 1D array view of levels and slices", someLines, "resinfo_rcpFloat o0, l(0), t1.xyzw",
        F(0.25f, 2, 0, 2));
    add("resinfo_rcpFloat past a 1D array view's levels", someLines, "resinfo_rcpFloat o0, l(2), t1.xyzw",
        F(kInf, 0, 0, 2));
    add("resinfo of a 1D array view's last level", someLines, "resinfo o0, l(1), t1.xyzw", F(2, 2, 0, 2));
    const STexture square{{.Width = 8, .Height = 8, .MipLevels = 4}, {}, {}, "texture2d"};
    add("resinfo_rcpFloat past a 2D texture's levels", square, "resinfo_rcpFloat o0, l(4), t1.xyzw",
        F(kInf, kInf, 0, 4));
    // The level from a component of a register other than its first, through the view's swizzle as well.
    rows.push_back({"resinfo_uint of a register's level",
                    square,
                    Sampler(kPoint, kClamp),
                    "resinfo_uint o0, $a.y, t1.xyzw",
                    I(0, 2),
                    {},
                    I(2, 2, 0, 4),
                    kExactBits});
    rows.push_back({"resinfo_uint of a register's level through a swizzle",
                    square,
                    Sampler(kPoint, kClamp),
                    "resinfo_uint o0, $a.z, t1.wzyx",
                    I(3, 0, 1),
                    {},
                    I(4, 0, 4, 4),
                    kExactBits});
    const STexture slices{{.Width = 16, .Height = 4, .MipLevels = 3, .ArraySize = 6}, {}, {}, "texture2darray"};
    const STexture someSlices = withView(slices, {.FirstMip = 2, .MipCount = 1, .First = 3, .Count = 3});
    add("resinfo_rcpFloat of a 2D array view of one level and three slices", someSlices,
        "resinfo_rcpFloat o0, l(0), t1.xyzw", F(0.25f, 1, 3, 1));
    add("resinfo_rcpFloat past a 2D array view's levels", someSlices, "resinfo_rcpFloat o0, l(1), t1.xyzw",
        F(kInf, kInf, 0, 1));
    const STexture volume{
        {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Width = 4, .Height = 8, .Depth = 16, .MipLevels = 3},
        {},
        {},
        "texture3d"};
    add("resinfo_rcpFloat of a volume's level", volume, "resinfo_rcpFloat o0, l(2), t1.xyzw", F(1, 0.5f, 0.25f, 3));
    add("resinfo_rcpFloat past a volume's levels", volume, "resinfo_rcpFloat o0, l(3), t1.xyzw",
        F(kInf, kInf, kInf, 3));
    add("resinfo_uint of a volume view from level 1", withView(volume, {.FirstMip = 1}),
        "resinfo_uint o0, l(1), t1.xyzw", I(1, 2, 4, 2));
    const STexture cube{
        {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 8, .Height = 8, .MipLevels = 4, .ArraySize = 6},
        {},
        {},
        "texturecube"};
    const STexture cubeFromOne = withView(cube, {.FirstMip = 1});
    add("resinfo_uint of a cube view from level 1", cubeFromOne, "resinfo_uint o0, l(0), t1.xyzw", I(4, 4, 0, 3));
    add("resinfo_rcpFloat of a cube view's last level", cubeFromOne, "resinfo_rcpFloat o0, l(2), t1.xyzw",
        F(1, 1, 0, 3));
    add("resinfo_rcpFloat past a cube view's levels", cubeFromOne, "resinfo_rcpFloat o0, l(3), t1.xyzw",
        F(kInf, kInf, 0, 3));
    // A cube seen as an array of its faces counts the faces that its view holds.
    STexture faces = withView(cube, {.Dimension = D3D10DDIRESOURCE_TEXTURE2D, .FirstMip = 1, .First = 2, .Count = 3});
    faces.Declaration = "texture2darray";
    add("resinfo_uint of three faces of a cube from level 1", faces, "resinfo_uint o0, l(0), t1.xyzw", I(4, 4, 3, 3));
    // A cube array's z is left undefined (22.4.14): the rows leave it out.
    const STexture cubes{
        {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 4, .Height = 4, .MipLevels = 3, .ArraySize = 12},
        {},
        {},
        "texturecubearray"};
    const STexture secondCube = withView(cubes, {.FirstMip = 1, .First = 6, .Count = 6});
    add("resinfo_uint of a view of the second cube from level 1", secondCube, "resinfo_uint o0, l(0), t1.xyzw",
        I(2, 2, 0, 2), 0xB);
    add("resinfo of a cube array view's last level", secondCube, "resinfo o0, l(1), t1.xyzw", F(1, 1, 0, 2), 0xB);
    add("resinfo_rcpFloat past a cube array view's levels", secondCube, "resinfo_rcpFloat o0, l(2), t1.xyzw",
        F(kInf, kInf, 0, 2), 0xB);
    // A multisampled view's sizes are in texels, of its one level.
    const uint32_t target = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
    const STexture samples{
        {.Width = 8, .Height = 2, .SampleCount = 4, .Bind = target}, {}, {}, "texture2dms(4)", Color{0, 0, 0, 0}};
    add("resinfo_uint of a multisampled view", samples, "resinfo_uint o0, l(0), t1.xyzw", I(8, 2, 0, 1));
    add("resinfo_rcpFloat of a multisampled view", samples, "resinfo_rcpFloat o0, l(0), t1.xyzw",
        F(0.125f, 0.5f, 0, 1));
    add("resinfo past a multisampled view's level", samples, "resinfo o0, l(1), t1.xyzw", F(0, 0, 0, 1));
    STexture sampleSlices = samples;
    sampleSlices.Resource.ArraySize = 3;
    sampleSlices.Declaration = "texture2dmsarray(4)";
    sampleSlices.View = {.First = 1, .Count = 2};
    add("resinfo_uint of a multisampled array view of two slices", sampleSlices, "resinfo_uint o0, l(0), t1.xyzw",
        I(8, 2, 2, 1));
    // A slot with nothing bound: sizes and levels of 0, whose reciprocals are infinities (22.4.14).
    const STexture any = square;
    add("resinfo of an empty slot", any, "resinfo o0, l(0), $unbound.xyzw", F(0, 0, 0, 0));
    add("resinfo_uint of an empty slot", any, "resinfo_uint o0, l(1), $unbound.xyzw", I(0, 0, 0, 0));
    add("resinfo_rcpFloat of an empty slot", any, "resinfo_rcpFloat o0, l(0), $unbound.xyzw", F(kInf, kInf, 0, 0));
    add("resinfo_rcpFloat of an empty cube slot", any, "resinfo_rcpFloat o0, l(0), $unboundcube.xyzw",
        F(kInf, kInf, 0, 0));

    // sampleinfo gives (count, 0, 0, 0) and samplepos (x, y, 0, 0), through the resource's swizzle; samplepos of an
    // index past the count, a register's too, is a zero vector, and both give 0 of an empty slot (22.4.21, 22.4.22).
    STexture standard = samples;
    standard.Resource.SampleQuality = D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN;
    add("sampleinfo_uint swizzled", standard, "sampleinfo_uint o0, t1.yxxw", I(0, 4, 4, 0));
    add("samplepos swizzled", standard, "samplepos o0, t1.yzxw, l(1)", F(-2.0f / 16, 0, 6.0f / 16, 0));
    rows.push_back({"samplepos of a register's index",
                    standard,
                    Sampler(kPoint, kClamp),
                    "samplepos o0, t1.xyzw, $a.y",
                    I(0, 2),
                    {},
                    F(-6.0f / 16, 2.0f / 16),
                    kExactBits});
    for (const uint32_t index : {4u, 0x80000000u, 0xFFFFFFFFu}) {
        rows.push_back({"samplepos of a register's index " + std::to_string(index) + " past the samples",
                        standard,
                        Sampler(kPoint, kClamp),
                        "samplepos o0, t1.xyzw, $a.x",
                        Vector{index, 0, 0, 0},
                        {},
                        F(0, 0),
                        kExactBits});
    }
    STexture standardSlices = sampleSlices;
    standardSlices.Resource.SampleQuality = D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN;
    add("sampleinfo of a multisampled array view", standardSlices, "sampleinfo o0, t1.xyzw", F(4, 0, 0, 0));
    add("samplepos of a multisampled array view", standardSlices, "samplepos o0, t1.xyzw, l(3)",
        F(2.0f / 16, 6.0f / 16));
    // One program, declared without a sample count, reads views of two, four and eight samples in turn.
    const std::array<std::array<int32_t, 2>, 3> kSecondSamples = {{{-4, -4}, {6, -2}, {-1, 3}}};
    for (uint32_t i = 0; i < kSecondSamples.size(); ++i) {
        STexture uncounted = standard;
        uncounted.Resource.SampleCount = 2u << i;
        uncounted.Declaration = "texture2dms(0)";
        const std::string samples = std::to_string(2u << i);
        add("sampleinfo_uint of " + samples + " samples through a program of no sample count", uncounted,
            "sampleinfo_uint o0, t1.xyzw", I(static_cast<int32_t>(2u << i)));
        const auto [x, y] = kSecondSamples[i];
        add("samplepos of sample 1 of " + samples + " through a program of no sample count", uncounted,
            "samplepos o0, t1.xyzw, l(1)", F(static_cast<float>(x) / 16, static_cast<float>(y) / 16));
    }
    add("sampleinfo of an empty slot", any, "sampleinfo o0, $unboundms.xyzw", F(0, 0, 0, 0));
    add("sampleinfo_uint of an empty slot", any, "sampleinfo_uint o0, $unboundms.xyzw", I(0, 0, 0, 0));
    add("samplepos of an empty slot", any, "samplepos o0, $unboundms.xyzw, l(0)", F(0, 0, 0, 0));
    // The rasterizer of the pixel rows draws into a target of one sample, at the pixel's centre.
    add("sampleinfo_uint of the rasterizer", any, "sampleinfo_uint o0, rasterizer.xyzw", I(1, 0, 0, 0), 0xF,
        Model::Four, kPixel);
    add("samplepos of the rasterizer's one sample", any, "samplepos o0, rasterizer.xyzw, l(0)", F(0, 0, 0, 0), 0xF,
        Model::Four, kPixel);
    add("samplepos past the rasterizer's samples", any, "samplepos o0, rasterizer.xyzw, l(1)", F(0, 0, 0, 0), 0xF,
        Model::Four, kPixel);

    // bufinfo: the view's elements of a typed view, its bytes of a raw one, its structures of a structured one, in
    // every component written, counted from the view's first element (22.4.1).
    const STexture typed{BufferDescription(256, D3D10_DDI_BIND_SHADER_RESOURCE),
                         {},
                         {.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .First = 3, .Count = 5},
                         "buffer"};
    add("bufinfo of a typed view from element 3", typed, "bufinfo o0, t1.xyzw", I(5, 5, 5, 5), 0xF, Model::Five);
    STexture whole = typed;
    whole.View = {.Format = DXGI_FORMAT_R16_UINT};
    whole.ReturnType = "uint";
    add("bufinfo of a whole typed view of 16-bit elements", whole, "mov o0, l(9, 9, 9, 9); bufinfo o0.yz, t1.xyzw",
        I(9, 128, 128, 9), 0xF, Model::Five);
    STexture raw = typed;
    raw.Resource.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    raw.View = {.Format = DXGI_FORMAT_R32_TYPELESS, .First = 2, .Count = 6, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW};
    raw.Declaration = "raw $slot";
    raw.ReturnType = "";
    add("bufinfo of a raw view from word 2", raw, "bufinfo o0, t1.xyzw", I(24, 24, 24, 24), 0xF, Model::Five);
    STexture structured = typed;
    structured.Resource.Stride = 12;
    structured.Resource.Width = 120;
    structured.View = {.Format = DXGI_FORMAT_UNKNOWN, .First = 4, .Count = 3};
    structured.Declaration = "structured $slot, 12";
    structured.ReturnType = "";
    add("bufinfo of a structured view from structure 4", structured, "bufinfo o0, t1.xyzw", I(3, 3, 3, 3), 0xF,
        Model::Five);

    // ld2dms: a sample of the view reads the format's components and the defaults of those it lacks; past the view's
    // texels or slices, its offsets counted, it reads 0 in the format's components and the defaults in the others,
    // and of an empty slot 0 in all (22.4.7).
    struct SFormat {
        const char* Name;
        DXGI_FORMAT Format;
        const char* ReturnType;
        Color Cleared;
        Vector Inside, Outside;
    };
    const SFormat kFormats[] = {
        {"R8_UNORM", DXGI_FORMAT_R8_UNORM, "float", {1, 1, 1, 0}, F(1, 0, 0, 1), F(0, 0, 0, 1)},
        {"R16G16_FLOAT", DXGI_FORMAT_R16G16_FLOAT, "float", {0.5f, 0.25f, 1, 0}, F(0.5f, 0.25f, 0, 1), F(0, 0, 0, 1)},
        {"R11G11B10_FLOAT", DXGI_FORMAT_R11G11B10_FLOAT, "float", {0.5f, 2, 4, 0}, F(0.5f, 2, 4, 1), F(0, 0, 0, 1)},
        {"R32_UINT", DXGI_FORMAT_R32_UINT, "uint", {7, 7, 7, 7}, I(7, 0, 0, 1), I(0, 0, 0, 1)},
        {"R16G16_SINT", DXGI_FORMAT_R16G16_SINT, "sint", {-3, 5, 7, 7}, I(-3, 5, 0, 1), I(0, 0, 0, 1)},
        {"R8G8B8A8_UNORM", DXGI_FORMAT_R8G8B8A8_UNORM, "float", {1, 0, 1, 1}, F(1, 0, 1, 1), F(0, 0, 0, 0)},
        {"A8_UNORM", DXGI_FORMAT_A8_UNORM, "float", {0, 0, 0, 1}, F(0, 0, 0, 1), F(0, 0, 0, 0)},
    };
    for (const SFormat& format : kFormats) {
        STexture texture{
            {.Format = format.Format, .Width = 4, .Height = 2, .ArraySize = 3, .SampleCount = 4, .Bind = target},
            {},
            {.First = 1, .Count = 2},
            "texture2dmsarray(4)",
            format.Cleared};
        texture.ReturnType = format.ReturnType;
        const std::string name = std::string("ld2dms of ") + format.Name;
        const auto load = [&](const std::string& what, const std::string& instruction, Vector address,
                              const Vector& expected) {
            rows.push_back(
                {name + " " + what, texture, Sampler(kPoint, kClamp), instruction, address, {}, expected, kExactBits});
        };
        const std::string at = "ldms o0, $a, t1.xyzw, l(3)";
        load("at the view's last texel and slice", at, I(3, 1, 1), format.Inside);
        load("past the view's width", at, I(4, 0, 0), format.Outside);
        load("at a negative row", at, I(0, -1, 0), format.Outside);
        load("past the view's slices", at, I(0, 0, 2), format.Outside);
        load("moved inside by its offset", "ldms_aoffimmi(-1,1,0) o0, $a, t1.xyzw, l(1)", I(4, 0, 1), format.Inside);
        load("moved past the height by its offset", "ldms_aoffimmi(0,1,0) o0, $a, t1.xyzw, l(0)", I(0, 1, 0),
             format.Outside);
        // Of two and eight samples, the last sample of the plain texture's last texel, and past its width.
        for (const uint32_t count : {2u, 8u}) {
            STexture plain = texture;
            plain.Resource.ArraySize = 1;
            plain.Resource.SampleCount = count;
            plain.View = {};
            plain.Declaration = "texture2dms(" + std::to_string(count) + ")";
            const std::string last = "ldms o0, $a, t1.xyzw, l(" + std::to_string(count - 1) + ")";
            const std::string samples = " of " + std::to_string(count) + " samples";
            rows.push_back({name + samples + " at the last texel",
                            plain,
                            Sampler(kPoint, kClamp),
                            last,
                            I(3, 1),
                            {},
                            format.Inside,
                            kExactBits});
            rows.push_back({name + samples + " past the width",
                            plain,
                            Sampler(kPoint, kClamp),
                            last,
                            I(4, 1),
                            {},
                            format.Outside,
                            kExactBits});
        }
    }
    add("ld2dms of an empty slot", any, "ldms o0, l(0, 0, 0, 0), $unboundms.xyzw, l(0)", F(0, 0, 0, 0));

    // Every read of a slot with nothing bound gives 0 in all components, alpha too, a comparison's too where
    // comparing against a texel of 0 would pass (7.18.17, 22.4.3, 22.4.5).
    struct SEmptyRead {
        const char* Name;
        std::string Instruction;
        bool Compares;
        Model Needs = Model::Four;
        uint32_t Stages = kEveryStage;
    };
    const SEmptyRead kEmptyReads[] = {
        {"sample_l", "sample_l o0, $a, $unbound.xyzw, s0, l(0.0)", false},
        {"sample_l of a cube", "sample_l o0, $a, $unboundcube.xyzw, s0, l(0.0)", false},
        {"sample_d", "sample_d o0, $a, $unbound.xyzw, s0, l(0.25, 0, 0, 0), l(0, 0.25, 0, 0)", false},
        {"gather4", "gather4 o0, $a, $unbound.xyzw, s0.x", false},
        {"gather4 of alpha", "gather4 o0, $a, $unbound.xyzw, s0.w", false, Model::Five},
        {"sample_c_lz", "sample_c_lz o0, $a, $unbound.xxxx, s0, l(-1.0)", true},
        {"gather4_c", "gather4_c o0, $a, $unbound.xyzw, s0.x, l(-1.0)", true, Model::Five},
        {"gather4_po", "gather4_po o0, $a, l(1, 1, 0, 0), $unbound.xyzw, s0.x", false, Model::Five},
        {"gather4_po_c", "gather4_po_c o0, $a, l(1, 1, 0, 0), $unbound.xyzw, s0.x, l(-1.0)", true, Model::Five},
        {"sample", "sample o0, $a, $unbound.xyzw, s0", false, Model::Four, kPixel},
        {"sample_b", "sample_b o0, $a, $unbound.xyzw, s0, l(1.0)", false, Model::Four, kPixel},
        {"sample_c", "sample_c o0, $a, $unbound.xxxx, s0, l(-1.0)", true, Model::Four, kPixel},
    };
    for (const SEmptyRead& read : kEmptyReads) {
        rows.push_back({std::string(read.Name) + " of an empty slot",
                        any,
                        read.Compares ? PointLess() : Sampler(kPoint, kClamp, {0.25f, 0.5f, 1.0f, 1.0f}),
                        read.Instruction,
                        F(0.5f, 0.5f, 0.5f),
                        {},
                        F(0, 0, 0, 0),
                        kExactBits,
                        0xF,
                        read.Needs,
                        read.Stages});
    }
    // And through a linear filter and a function that a reference of 0.5 passes against a texel of 0.
    D3D10_DDI_SAMPLER_DESC linearNotBelow = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, kClamp);
    linearNotBelow.ComparisonFunc = D3D10_DDI_COMPARISON_GREATER_EQUAL;
    rows.push_back({"linear sample_c_lz of an empty slot",
                    any,
                    linearNotBelow,
                    "sample_c_lz o0, $a, $unbound.xxxx, s0, l(0.5)",
                    F(0.5f, 0.5f, 0.5f),
                    {},
                    F(0, 0, 0, 0),
                    kExactBits});

    // The scalar operands of the reads beside the queries, from a register's last component, as samplepos's index
    // is: a level of sample_l and a reference of sample_c_lz (22.4.18, 22.4.20).
    rows.push_back({"sample_l at a register's last component as its level", LevelChain(LevelNumber),
                    LevelSampler(kPoint), "sample_l o0, $a, t1.xyzw, s0, $b.w", F(0.5f, 0.5f), F(0, 0, 0, 2), Red(2),
                    0});
    // Texel (1, 2) of the comparison grid holds 9/16, which 0.5 is below and 0.9 is not.
    rows.push_back({"sample_c_lz at a register's last component as its reference", GridTexture(DepthValue), PointLess(),
                    "sample_c_lz o0, $a, t1.xxxx, s0, $b.w", F(0.375f, 0.625f), F(0.9f, 0.9f, 0.9f, 0.5f),
                    F(1, 1, 1, 1), 0});

    // lod of each dimension that it reads: the view's level 0 counts, the gradients of u (and v, w or the face's
    // coordinates) of the pixel's position scaled by b, here of 4 texels of a 16-texel level a pixel, lod 2; its z and
    // w are 0; and of an empty slot it is 0 altogether (22.5.6, 7.18.11).
    const D3D10_DDI_SAMPLER_DESC trilinear = LevelSampler(kLinear);
    const auto lod = [&](std::string name, const STexture& texture, const std::string& instruction, float clamped,
                         float computed) {
        rows.push_back({std::move(name),
                        texture,
                        trilinear,
                        instruction,
                        {},
                        F(0.25f, 0.25f),
                        F(clamped, computed),
                        1.0f / 256,
                        0xF,
                        Model::Four,
                        kPixel});
    };
    lod("lod of a 1D texture", line, "mul r0.x, $p.x, $b.x; lod o0, r0.xxxx, t1.xyzw, s0", 2, 2);
    lod("lod of a 1D view from level 1", withView(line, {.FirstMip = 1}),
        "mul r0.x, $p.x, $b.x; lod o0, r0.xxxx, t1.xyzw, s0", 1, 1);
    const STexture deep{
        {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Width = 16, .Height = 16, .Depth = 16, .MipLevels = 5},
        {},
        {},
        "texture3d"};
    lod("lod of a volume", deep, "mul r0.xy, $p.xyxx, $b.xyxx; mov r0.z, l(0.5); lod o0, r0.xyzx, t1.xyzw, s0", 2, 2);
    lod("lod of a volume along its depth", deep,
        "mul r0.z, $p.x, $b.x; mov r0.xy, l(0.5, 0.5, 0, 0); lod o0, r0.xyzx, t1.xyzw, s0", 2, 2);
    // On the face of +x the face's coordinates move by the direction's y and z over its x of 1, measured in half the
    // face's 16 texels a unit: 0.5 a pixel is 4 texels.
    const STexture cubeChain{
        {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 16, .Height = 16, .MipLevels = 5, .ArraySize = 6},
        {},
        {},
        "texturecube"};
    lod("lod of a cube", cubeChain,
        "mul r0.yz, $p.yyxy, $b.xxyx; add r0.yz, r0.yyzy, r0.yyzy; mov r0.x, l(1.0); lod o0, r0.xyzx, t1.xyzw, s0", 2,
        2);
    lod("lod of an empty slot", any, "mul r0.xy, $p.xyxx, $b.xyxx; lod o0, r0.xyxx, $unbound.xyzw, s0", 0, 0);
}

// The sample queries of views of two and eight samples, each of the standard and of the centre pattern, that the
// four-sample rows of AddQuerySweepRows leave: the count and the positions of the view's own count and pattern (the
// processor keeps two samples as four, of which the last two are no samples of the view), a zero vector past the
// count, the centre of every sample of the centre pattern, and the components outside the mask kept.
void AddSamplePatternRows(std::vector<SRow>& rows)
{
    const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
    const std::vector<std::array<int32_t, 2>> kPatterns[] = {
        {{4, 4}, {-4, -4}},
        {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}},
    };
    for (const auto& pattern : kPatterns) {
        for (const bool centred : {false, true}) {
            const auto count = static_cast<uint32_t>(pattern.size());
            const STexture texture{{.Width = 4,
                                    .Height = 2,
                                    .SampleCount = count,
                                    .SampleQuality = centred ? D3D10_1_DDIARG_CENTER_MULTISAMPLE_PATTERN
                                                             : D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN,
                                    .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET},
                                   {},
                                   {},
                                   "texture2dms(" + std::to_string(count) + ")",
                                   Color{0, 0, 0, 0}};
            const std::string of = " of " + std::to_string(count) + (centred ? " centred" : "") + " samples";
            const auto add = [&](std::string name, const std::string& instruction, Vector expected) {
                rows.push_back({std::move(name) + of,
                                texture,
                                Sampler(kPoint, kClamp),
                                instruction,
                                {},
                                {},
                                expected,
                                kExactBits});
            };
            add("sampleinfo swizzled", "sampleinfo o0, t1.xwxy",
                F(static_cast<float>(count), 0, static_cast<float>(count), 0));
            // The count through a swizzle that takes it from a component outside the mask, and the count's zeros.
            add("sampleinfo_uint into .xw through .wxxy", "mov o0, l(9, 9, 9, 9); sampleinfo_uint o0.xw, t1.wxxy",
                Vector{0, 9, 9, 0});
            add("sampleinfo into .yz through .zxzz", "mov o0, l(9, 9, 9, 9); sampleinfo o0.yz, t1.zxzz",
                Vector{9, bits(static_cast<float>(count)), 0, 9});
            for (uint32_t i = 0; i < count; ++i) {
                const float x = centred ? 0.0f : static_cast<float>(pattern[i][0]) / 16;
                const float y = centred ? 0.0f : static_cast<float>(pattern[i][1]) / 16;
                add("samplepos of sample " + std::to_string(i) + " swizzled",
                    "samplepos o0, t1.yxzy, l(" + std::to_string(i) + ")", F(y, x, 0, y));
            }
            for (const uint32_t past : {count, count + 1}) {
                add("samplepos of index " + std::to_string(past),
                    "samplepos o0, t1.xyzw, l(" + std::to_string(past) + ")", F(0, 0, 0, 0));
            }
            const float lastX = centred ? 0.0f : static_cast<float>(pattern.back()[0]) / 16;
            const float lastY = centred ? 0.0f : static_cast<float>(pattern.back()[1]) / 16;
            add("samplepos of the last sample into .xz",
                "mov o0, l(9, 9, 9, 9); samplepos o0.xz, t1.xyzw, l(" + std::to_string(count - 1) + ")",
                Vector{bits(lastX), 9, 0, 9});
            add("samplepos of the last sample into .yw through .yyxx",
                "mov o0, l(9, 9, 9, 9); samplepos o0.yw, t1.yyxx, l(" + std::to_string(count - 1) + ")",
                Vector{9, bits(lastY), 9, bits(lastX)});
        }
    }
}

// The resource's clamp in the other dimensions: a 1D chain and a volume whose level L holds L + 1, the slices of an
// array (level L of slice s holds 1000 L + 100 s + the grid value), and a cube of one level, which a clamp of 0.5
// leaves without a level.
void AddClampedDimensionRows(std::vector<SRow>& rows)
{
    const auto chain = [](D3D10DDIRESOURCE_TYPE dimension, const char* declaration) {
        const bool volume = dimension == D3D10DDIRESOURCE_TEXTURE3D;
        constexpr uint32_t kSize = 4, kLevels = 2;
        std::vector<float> texels;
        for (uint32_t level = 0; level < kLevels; ++level) {
            const uint32_t side = kSize >> level;
            texels.insert(texels.end(), volume ? side * side * side : side, LevelPlusOne(level));
        }
        return ResourceClamped({{.Dimension = dimension,
                                 .Format = DXGI_FORMAT_R32_FLOAT,
                                 .Width = kSize,
                                 .Height = volume ? kSize : 1,
                                 .Depth = volume ? kSize : 1,
                                 .MipLevels = kLevels},
                                BytesOf(texels),
                                {},
                                declaration},
                               1);
    };
    const STexture line = chain(D3D10DDIRESOURCE_TEXTURE1D, "texture1d");
    const STexture volume = chain(D3D10DDIRESOURCE_TEXTURE3D, "texture3d");
    const STexture array = ResourceClamped(ArrayTexture(), 1);
    const std::string load = "ld o0, $a, t1.xyzw";
    const auto add = [&](std::string name, const STexture& texture, std::string instruction, Vector a, Vector reads) {
        rows.push_back({std::move(name), texture, LevelSampler(kPoint), std::move(instruction), a, {}, reads, 0});
    };
    add("sample_l of a 1D chain under the resource's clamp", line, kSampleLevel0, F(0.5f), Red(2));
    add("ld of a 1D chain below the resource's clamp", line, load, I(1, 0, 0, 0), Red(0));
    add("sample_l of a volume under the resource's clamp", volume, kSampleLevel0, F(0.5f, 0.5f, 0.5f), Red(2));
    add("ld of a volume below the resource's clamp", volume, load, I(1, 1, 1, 0), Red(0));
    add("ld of a volume at the resource's clamp", volume, load, I(1, 1, 1, 1), Red(2));
    add("sample_l of an array's slice under the resource's clamp", array, kSampleLevel0, F(0.5f, 0.5f, 1),
        Red(1100 + GridValue(1, 1)));
    add("ld of an array's slice below the resource's clamp", array, load, I(1, 1, 1, 0), Red(0));
    add("sample_l of a cube under a resource clamp past its level", ResourceClamped(Cubes(1), 0.5f), kSampleLevel0,
        F(1, 0.5f, 0.5f), Red(0));

    // Cubes of 4 x 4 texels a face and three levels, whose level L of cube c holds 100 c + L + 1 on every face, and
    // whose comparison chain holds L / 4: both clamps, as on any texture, and gather4's level 0 of the view.
    const STexture cube = CubeChain(1, 4, 3, LevelOfCube), cubes = CubeChain(2, 4, 3, LevelOfCube);
    const STexture cubeDepths =
        CubeChain(1, 4, 3, [](uint32_t, uint32_t level) { return 0.25f * static_cast<float>(level); });
    const Vector toX = F(1, 0.5f, 0.5f), toXOfCube1 = F(1, 0.5f, 0.5f, 1);
    const auto cubeRow = [&](std::string name, const STexture& texture, const D3D10_DDI_SAMPLER_DESC& sampler,
                             std::string instruction, Vector a, Vector reads, float tolerance = 0,
                             Model needs = Model::Four, std::optional<STexture> second = {}) {
        rows.push_back({std::move(name),
                        texture,
                        sampler,
                        std::move(instruction),
                        a,
                        {},
                        reads,
                        tolerance,
                        0xF,
                        needs,
                        kEveryStage,
                        std::move(second)});
    };
    const std::string cubeGather = "gather4 o0, $a, t1.xyzw, s0.x";
    D3D10_DDI_SAMPLER_DESC cubeGreater = LevelSampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    cubeGreater.ComparisonFunc = D3D10_DDI_COMPARISON_GREATER;
    D3D10_DDI_SAMPLER_DESC cubeGreaterFromTwo = cubeGreater;
    cubeGreaterFromTwo.MinLOD = 2;
    cubeRow("sample_l of a cube under the resource's clamp", ResourceClamped(cube, 1), LevelSampler(kPoint),
            kSampleLevel0, toX, Red(2));
    cubeRow("sample_l of a cube under the sampler's MinLOD", cube, LevelSampler(kPoint, 0, 1), kSampleLevel0, toX,
            Red(2));
    cubeRow("sample_l through one sampler of cubes under different resource clamps", ResourceClamped(cube, 1),
            LevelSampler(kPoint),
            "sample_l $t, $a, t2.xyzw, s0, l(0.0); sample_l o0, $a, t1.xyzw, s0, l(0.0); mov o0.y, $t.x", toX,
            F(2, 3, 0, 1), 0, Model::Four, ResourceClamped(cube, 2));
    cubeRow("sample_l of a cube under a fractional resource clamp", ResourceClamped(cube, 1.5f),
            LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR), kSampleLevel0, toX, Red(2.5f), 1.0f / 64);
    cubeRow("sample_l of a cube under a resource clamp above the sampler's", ResourceClamped(cube, 2),
            LevelSampler(kPoint, 0, 1), kSampleLevel0, toX, Red(3));
    cubeRow("sample_l of a cube under a sampler's clamp above the resource's", ResourceClamped(cube, 1),
            LevelSampler(kPoint, 0, 2), kSampleLevel0, toX, Red(3));
    cubeRow("sample_l of a cube under a resource clamp past its levels", ResourceClamped(cube, 2.5f),
            LevelSampler(kPoint), kSampleLevel0, toX, Red(0));
    cubeRow("sample_l of a cube array under the resource's clamp", ResourceClamped(cubes, 2), LevelSampler(kPoint),
            kSampleLevel0, toXOfCube1, Red(103));
    cubeRow("sample_l of a cube array under the sampler's MinLOD", cubes, LevelSampler(kPoint, 0, 1), kSampleLevel0,
            toXOfCube1, Red(102));
    // Crowded, so that one sampler serves the two cube arrays and neither's clamp: cube 0 at the clamp's level 1
    // through t1 and at level 0 through t2 (a cube array's level is not where its index is).
    rows.push_back({"sample_l of a cube array through a crowded sampler of a view that the clamp cuts and one that it "
                    "leaves whole",
                    ResourceClamped(cubes, 1),
                    LevelSampler(kPoint),
                    "sample_l $t, $a, t2.xyzw, s0, l(0.0); sample_l o0, $a, t1.xyzw, s0, l(0.0); mov o0.y, $t.x",
                    toX,
                    {},
                    F(2, 1, 0, 1),
                    0,
                    0xB,
                    Model::Four,
                    kEveryStage,
                    cubes,
                    16});
    cubeRow("sample_c_lz of a cube under the resource's clamp", ResourceClamped(cubeDepths, 2), cubeGreater,
            "sample_c_lz o0, $a, t1.xxxx, s0, l(0.3)", toX, F(0, 0, 0, 0));
    cubeRow("gather4 of a cube under a resource clamp within level 0", ResourceClamped(cube, 0.5f),
            LevelSampler(kPoint), cubeGather, toX, F(1, 1, 1, 1));
    cubeRow("gather4 of a cube under a resource clamp past level 0", ResourceClamped(cube, 1), LevelSampler(kPoint),
            cubeGather, toX, F(0, 0, 0, 0));
    cubeRow("gather4 of a cube under the sampler's MinLOD", cube, LevelSampler(kPoint, 0, 2), cubeGather, toX,
            F(1, 1, 1, 1));
    cubeRow("gather4 of a cube array under a resource clamp past level 0", ResourceClamped(cubes, 1),
            LevelSampler(kPoint), cubeGather, toXOfCube1, F(0, 0, 0, 0));
    // Out of bounds each texel compared is 0, which 0.5 passes GREATER, where level 0's 1 would not.
    cubeRow("gather4_c of a cube under a resource clamp past level 0", ResourceClamped(cube, 1), cubeGreater,
            "gather4_c o0, $a, t1.xyzw, s0.x, l(0.5)", toX, F(1, 1, 1, 1), 0, Model::Five);
    cubeRow("gather4_c of a cube under the sampler's MinLOD", cubeDepths, cubeGreaterFromTwo,
            "gather4_c o0, $a, t1.xyzw, s0.x, l(0.5)", toX, F(1, 1, 1, 1), 0, Model::Five);
}

// One sampler shared by views under different resource clamps clamps each read by its own view's clamp: level L of
// each chain holds L + 1, and of the comparison chains L / 4 (Direct3D 11.3, 5.8.4, 7.18.9.1).
void AddSharedSamplerRows(std::vector<SRow>& rows)
{
    const auto add = [&](std::string name, const STexture& first, const STexture& second,
                         const D3D10_DDI_SAMPLER_DESC& sampler, std::string instruction, Vector a, Vector b,
                         Vector expected, float tolerance = 0, uint32_t mask = 0xF, uint32_t stages = kEveryStage) {
        rows.push_back({std::move(name), first, sampler, std::move(instruction), a, b, expected, tolerance, mask,
                        Model::Four, stages, second});
    };
    const STexture chain = LevelChain(LevelPlusOne);
    const STexture depths = LevelChain([](uint32_t level) { return 0.25f * static_cast<float>(level); });
    const Vector middle = F(0.5f, 0.5f);
    // Both reads of the view at t2 go to $t, whose x becomes y of the result.
    const auto both = [](const std::string& read, const std::string& secondCoordinates = "$a") {
        return ReplaceAll(ReplaceAll(read, "$v", "$t"), "$c", secondCoordinates) + "; " +
               ReplaceAll(ReplaceAll(ReplaceAll(read, "$v", "o0"), "$c", "$a"), "t2", "t1") + "; mov o0.y, $t.x";
    };
    const std::string sampleAt = both("sample_l $v, $c, t2.xyzw, s0, l(0.0)");
    add("sample_l through one sampler of views under different resource clamps", ResourceClamped(chain, 1),
        ResourceClamped(chain, 3), LevelSampler(kPoint), sampleAt, middle, {}, F(2, 4, 0, 1));
    add("sample_l through one sampler of a clamped view and one without a clamp", ResourceClamped(chain, 0),
        ResourceClamped(chain, 2), LevelSampler(kPoint), sampleAt, middle, {}, F(1, 3, 0, 1));
    add("sample_l through one sampler of views under different fractional resource clamps",
        ResourceClamped(chain, 1.5f), ResourceClamped(chain, 2.25f),
        LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR), sampleAt, middle, {}, F(2.5f, 3.25f, 0, 1), 1.0f / 64);
    // The border of a level that the clamp keeps is the sampler's: red 0.25, and the format's defaults.
    add("sample_l of the border through one sampler of views under different resource clamps",
        ResourceClamped(chain, 1), ResourceClamped(chain, 2), Sampler(kPoint, kBorder),
        both("sample_l $v, $c, t2.xyzw, s0, l(0.0)", "$b"), middle, F(-0.5f, 0.5f), F(2, 0.25f, 0, 1));
    // A reference of 0.6 passes LESS against level 3's 0.75, and not against level 1's 0.25.
    D3D10_DDI_SAMPLER_DESC less = LevelSampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    less.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    add("sample_c_lz through one sampler of views under different resource clamps", ResourceClamped(depths, 1),
        ResourceClamped(depths, 3), less, both("sample_c_lz $v, $c, t2.xxxx, s0, l(0.6)"), middle, {}, F(0, 1, 0, 0));
    add("sample through one sampler of views under different resource clamps", ResourceClamped(chain, 2),
        ResourceClamped(chain, 3), LevelSampler(kPoint), kScaledByPosition + both("sample $v, r0.xyxx, t2.xyzw, s0"),
        {}, F(Scale(1), Scale(1)), F(3, 4, 0, 1), 0, 0xF, kPixel);
    add("lod through one sampler of views under different resource clamps", ResourceClamped(chain, 1.5f),
        ResourceClamped(chain, 2.5f), LevelSampler(kLinear), kScaledByPosition + both("lod $v, r0.xyxx, t2.xyzw, s0"),
        {}, F(Scale(1), Scale(1)), F(1.5f, 2.5f), 1.0f / 256, 0x3, kPixel);
}

// Where a program samples more views through one sampler than a processor has samplers, a sample of a view that the
// resource's clamp leaves without levels is out of bounds still, a border sampler's too, while the same sampler reads
// its border colour outside a view that keeps levels: 0 (and alpha 1) through t1, whose clamp lies past its levels,
// and the border's red 0.25 through t2, whose clamp keeps levels 1 to 4, both outside the texture (Direct3D 11.3,
// 5.8.5, 7.18.9.1). A comparison compares 0 through t1, which a reference of 0.1 passes GREATER, and the border's
// 0.25 through t2, which it does not.
void AddCrowdedSamplerRows(std::vector<SRow>& rows)
{
    const STexture emptied = ResourceClamped(LevelChain(LevelPlusOne), 4.25f);
    const STexture keeping = ResourceClamped(LevelChain(LevelPlusOne), 1);
    const auto depths = [](float clamp) {
        return ResourceClamped(LevelChain([](uint32_t level) { return 0.25f * LevelPlusOne(level); }), clamp);
    };
    const Vector outside = F(1.25f, -0.75f);
    const std::string away = kScaledByPosition + "add r0.xy, r0.xyxx, l(1.25, -0.75, 0, 0); ";
    const auto both = [](const std::string& read) {
        return ReplaceAll(read, "$v", "$t") + "; " + ReplaceAll(ReplaceAll(read, "$v", "o0"), "t2", "t1") +
               "; mov o0.y, $t.x";
    };
    D3D10_DDI_SAMPLER_DESC greater = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, kBorder);
    greater.ComparisonFunc = D3D10_DDI_COMPARISON_GREATER;
    const D3D10_DDI_FILTER aniso = D3D10_DDI_FILTER_ANISOTROPIC;
    for (const D3D10_DDI_FILTER filter : {kPoint, kLinear, aniso}) {
        D3D10_DDI_SAMPLER_DESC border = Sampler(filter, kBorder, {0.25f, 0.5f, 1.0f, 0.75f});
        border.MaxAnisotropy = 16;
        const std::string through = std::string(" through a crowded ") +
                                    (filter == kPoint    ? "point"
                                     : filter == kLinear ? "linear"
                                                         : "anisotropic") +
                                    " border sampler of an emptied view and one that keeps levels";
        const struct {
            const char* Name;
            std::string Read;
            Vector A, B;
            uint32_t Stages;
        } kReads[] = {
            {"sample_l", "sample_l $v, $a, t2.xyzw, s0, l(0.0)", outside, {}, kEveryStage},
            {"sample_l of a far level", "sample_l $v, $a, t2.xyzw, s0, l(9.0)", outside, {}, kEveryStage},
            {"sample_l_aoffimmi", "sample_l_aoffimmi(-3,2,0) $v, $a, t2.xyzw, s0, l(0.0)", outside, {}, kEveryStage},
            {"sample_d of long gradients",
             "sample_d $v, $a, t2.xyzw, s0, l(0.5, 0, 0, 0), l(0, 0.03125, 0, 0)",
             outside,
             {},
             kEveryStage},
            {"sample", away + "sample $v, r0.xyxx, t2.xyzw, s0", {}, F(Scale(1), Scale(1)), kPixel},
            {"sample_b", away + "sample_b $v, r0.xyxx, t2.xyzw, s0, l(-2.0)", {}, F(Scale(3), Scale(3)), kPixel},
        };
        for (const auto& read : kReads) {
            rows.push_back({read.Name + through, emptied, border, both(read.Read), read.A, read.B, F(0, 0.25f, 0, 1), 0,
                            0xB, Model::Four, read.Stages, keeping, 16});
        }
    }
    // A view whose clamp, 2.25, cuts off some of its levels shares the crowded sampler with one that no clamp cuts, so
    // that the sampler carries neither's clamp: sample_l takes the clamp's level where the sampler's bias leaves the
    // level under it, as a nearest level or a quarter of the way from level 2 to 3 (an anisotropic sampler filters
    // an explicit level as a linear one), and a level above the clamp keeps its own (5.8.4, 5.8.6.1, 22.4.18).
    const STexture cut = ResourceClamped(LevelChain(LevelPlusOne), 2.25f);
    const Vector inside = F(0.5f, 0.5f);
    const float blend = 1.0f / 64;
    const struct {
        const char* Name;
        D3D10_DDI_FILTER Filter;
        float Bias;
        float Level;
        Vector Expected;
        float Tolerance;
    } kCutReads[] = {
        {"a nearest level under the clamp", kPoint, 0, 0, F(3, 1, 0, 1), 0},
        {"a blended level under the clamp", kLinear, 0, 0, F(3.25f, 1, 0, 1), blend},
        {"an anisotropic level under the clamp", aniso, 0, 0, F(3.25f, 1, 0, 1), blend},
        {"a level that the bias leaves under the clamp", kLinear, 1, 0, F(3.25f, 2, 0, 1), blend},
        {"a level above the clamp", kLinear, 0, 3.5f, F(4.5f, 4.5f, 0, 1), blend},
    };
    for (const auto& read : kCutReads) {
        rows.push_back({std::string("sample_l of ") + read.Name +
                            " through a crowded sampler of a view that the clamp cuts and one that it leaves whole",
                        cut,
                        LevelSampler(read.Filter, read.Bias),
                        both("sample_l $v, $a, t2.xyzw, s0, l(" + Decimal(read.Level) + ")"),
                        inside,
                        {},
                        read.Expected,
                        read.Tolerance,
                        0xB,
                        Model::Four,
                        kEveryStage,
                        LevelChain(LevelPlusOne),
                        16});
    }
    // The reads whose level the hardware computes, and lod, of the same pair of views: sample at a level of detail of
    // 1 and sample_b at 2 with a bias of -1 take the clamp's 2.25 through t1, the nearest level 2 or a quarter of the
    // way to level 3 (an anisotropic sampler filters an isotropic footprint as a linear one does), and level 1
    // through t2, while a level of detail of 3 stays above the clamp; sample_d's gradients of one texel give 0, of
    // eight 3, with the sampler's bias of 1 and sample_b's of -2 adding up to -1 (7.18.11). lod gives
    // max(clamp, max(MinLOD, min(MaxLOD, level))) as its clamped level of detail, the clamp's 2.25 above a MaxLOD of
    // 1 too (5.8.6.1, 5.8.6.2, 22.5.6). Level L of the depth chain holds L / 4, so that a reference of 0.3 passes
    // LESS from level 2 on: through t1, whose clamp holds the level there, and not through t2 at level 0 (22.4.19,
    // 22.4.20).
    const STexture cutDepths =
        ResourceClamped(LevelChain([](uint32_t level) { return 0.25f * static_cast<float>(level); }), 2.25f);
    D3D10_DDI_SAMPLER_DESC less = LevelSampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    less.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    const std::string scaled = kScaledByPosition;
    const D3D10_DDI_SAMPLER_DESC overOne = LevelSampler(kLinear, 0, -FLT_MAX, 1);
    const struct {
        const char* Name;
        D3D10_DDI_SAMPLER_DESC Sampler;
        std::string Read;
        Vector B;
        Vector Expected;
        float Tolerance;
        uint32_t Stages;
    } kComputedReads[] = {
        {"sample of a nearest level under the clamp", LevelSampler(kPoint), scaled + "sample $v, r0.xyxx, t2.xyzw, s0",
         F(Scale(1), Scale(1)), F(3, 2, 0, 1), 0, kPixel},
        {"sample of a blended level under the clamp", LevelSampler(kLinear), scaled + "sample $v, r0.xyxx, t2.xyzw, s0",
         F(Scale(1), Scale(1)), F(3.25f, 2, 0, 1), blend, kPixel},
        {"sample of an anisotropic level under the clamp", LevelSampler(aniso),
         scaled + "sample $v, r0.xyxx, t2.xyzw, s0", F(Scale(1), Scale(1)), F(3.25f, 2, 0, 1), blend, kPixel},
        {"sample of a level above the clamp", LevelSampler(kPoint), scaled + "sample $v, r0.xyxx, t2.xyzw, s0",
         F(Scale(3), Scale(3)), F(4, 4, 0, 1), 0, kPixel},
        {"sample_b of a level under the clamp", LevelSampler(kLinear),
         scaled + "sample_b $v, r0.xyxx, t2.xyzw, s0, l(-1.0)", F(Scale(2), Scale(2)), F(3.25f, 2, 0, 1), blend,
         kPixel},
        {"sample_b of a level that both biases leave under the clamp", LevelSampler(kPoint, 1),
         scaled + "sample_b $v, r0.xyxx, t2.xyzw, s0, l(-2.0)", F(Scale(2), Scale(2)), F(3, 2, 0, 1), 0, kPixel},
        {"sample_d of a level under the clamp",
         LevelSampler(kLinear),
         "sample_d $v, $a, t2.xyzw, s0, l(0.0625, 0, 0, 0), l(0, 0.0625, 0, 0)",
         {},
         F(3.25f, 1, 0, 1),
         blend,
         kEveryStage},
        {"sample_d of a level above the clamp",
         LevelSampler(kPoint),
         "sample_d $v, $a, t2.xyzw, s0, l(0.5, 0, 0, 0), l(0, 0.5, 0, 0)",
         {},
         F(4, 4, 0, 1),
         0,
         kEveryStage},
        {"lod under the clamp", LevelSampler(kLinear), scaled + "lod $v, r0.xyxx, t2.xyzw, s0", F(Scale(1), Scale(1)),
         F(2.25f, 1, 0, 0), 1.0f / 256, kPixel},
        {"lod under a clamp above MaxLOD", LevelSampler(kLinear, 0, -FLT_MAX, 1),
         scaled + "lod $v, r0.xyxx, t2.xyzw, s0", F(Scale(0), Scale(0)), F(2.25f, 0, 0, 0), 1.0f / 256, kPixel},
        // Above MaxLOD, the clamp's level is read all the same, while the view that no clamp cuts keeps to MaxLOD.
        {"lod of a level above MaxLOD under a clamp above it", overOne, scaled + "lod $v, r0.xyxx, t2.xyzw, s0",
         F(Scale(3), Scale(3)), F(2.25f, 1, 0, 0), 1.0f / 256, kPixel},
        {"sample_l of a level above MaxLOD under a clamp above it",
         overOne,
         "sample_l $v, $a, t2.xyzw, s0, l(3.0)",
         {},
         F(3.25f, 2, 0, 1),
         blend,
         kEveryStage},
        {"sample of a level above MaxLOD under a clamp above it", overOne, scaled + "sample $v, r0.xyxx, t2.xyzw, s0",
         F(Scale(3), Scale(3)), F(3.25f, 2, 0, 1), blend, kPixel},
        {"sample_d of a level above MaxLOD under a clamp above it",
         overOne,
         "sample_d $v, $a, t2.xyzw, s0, l(0.5, 0, 0, 0), l(0, 0.5, 0, 0)",
         {},
         F(3.25f, 2, 0, 1),
         blend,
         kEveryStage},
        // A level of detail of NaN (of NaN coordinates, of the NaN that infinite ones give the quad's gradients, of NaN
        // gradients, or sample_l's own) is max(MinLOD, MaxLOD), 1, before the resource's clamp raises it to 2.25
        // through t1; an infinite one is held to MaxLOD as any high level. Under the default MaxLOD the NaN reads the
        // last level, 4, of both.
        {"sample of NaN coordinates under a clamp above MaxLOD", overOne, scaled + "sample $v, r0.xyxx, t2.xyzw, s0",
         F(kNaN, kNaN), F(3.25f, 2, 0, 1), blend, kPixel},
        {"sample of infinite coordinates under a clamp above MaxLOD", overOne,
         scaled + "sample $v, r0.xyxx, t2.xyzw, s0", F(kInf, kInf), F(3.25f, 2, 0, 1), blend, kPixel},
        {"sample of NaN coordinates under the clamp", LevelSampler(kLinear), scaled + "sample $v, r0.xyxx, t2.xyzw, s0",
         F(kNaN, kNaN), F(5, 5, 0, 1), blend, kPixel},
        {"sample_d of NaN gradients under a clamp above MaxLOD", overOne,
         "sample_d $v, $a, t2.xyzw, s0, $b.xxxx, $b.xxxx", F(kNaN), F(3.25f, 2, 0, 1), blend, kEveryStage},
        {"sample_d of infinite gradients under a clamp above MaxLOD", overOne,
         "sample_d $v, $a, t2.xyzw, s0, $b.xxxx, $b.xxxx", F(kInf), F(3.25f, 2, 0, 1), blend, kEveryStage},
        // A NaN gradient's length loses to the other's, one texel of t2's level 0: a level of detail of 0.
        {"sample_d of a NaN gradient beside a short one under a clamp above MaxLOD", overOne,
         "sample_d $v, $a, t2.xyzw, s0, $b.xxxx, l(0, 0.0625, 0, 0)", F(kNaN), F(3.25f, 1, 0, 1), blend, kEveryStage},
        {"lod of NaN coordinates under a clamp above MaxLOD", overOne, scaled + "lod $v, r0.xyxx, t2.xyzw, s0",
         F(kNaN, kNaN), F(2.25f, 1, 0, 0), 1.0f / 256, kPixel},
        {"sample_l of a level of NaN under a clamp above MaxLOD", overOne, "sample_l $v, $a, t2.xyzw, s0, $b.x",
         F(kNaN), F(3.25f, 2, 0, 1), blend, kEveryStage},
        {"sample_l of a level of plus infinity under a clamp above MaxLOD", overOne,
         "sample_l $v, $a, t2.xyzw, s0, $b.x", F(kInf), F(3.25f, 2, 0, 1), blend, kEveryStage},
    };
    for (const auto& read : kComputedReads) {
        rows.push_back({std::string(read.Name) +
                            " through a crowded sampler of a view that the clamp cuts and one that it leaves whole",
                        cut, read.Sampler, both(read.Read), inside, read.B, read.Expected, read.Tolerance, 0xB,
                        Model::Four, read.Stages, LevelChain(LevelPlusOne), 16});
    }
    // Under a MaxLOD of 1, the level of detail of 3 of sample_c, or the bias of 3 of sample_c_lz, reads level 1 through
    // t2, whose 0.25 a reference of 0.3 does not pass, and the clamp's level 2 through t1 (5.8.6.2).
    D3D10_DDI_SAMPLER_DESC lessToOne = less;
    lessToOne.MaxLOD = 1;
    D3D10_DDI_SAMPLER_DESC biasedToOne = lessToOne;
    biasedToOne.MipLODBias = 3;
    for (const auto& [name, sampler, read, gradient, stages] :
         {std::tuple{"sample_c", less, scaled + "sample_c $v, r0.xyxx, t2.xxxx, s0, l(0.3)", Scale(0), kPixel},
          std::tuple{"sample_c_lz", less, std::string("sample_c_lz $v, $a, t2.xxxx, s0, l(0.3)"), Scale(0),
                     kEveryStage},
          std::tuple{"sample_c of a level above MaxLOD under a clamp above it", lessToOne,
                     scaled + "sample_c $v, r0.xyxx, t2.xxxx, s0, l(0.3)", Scale(3), kPixel},
          std::tuple{"sample_c_lz of a bias above MaxLOD under a clamp above it", biasedToOne,
                     std::string("sample_c_lz $v, $a, t2.xxxx, s0, l(0.3)"), Scale(0), kEveryStage},
          std::tuple{"sample_c of NaN coordinates under a clamp above MaxLOD", lessToOne,
                     scaled + "sample_c $v, r0.xyxx, t2.xxxx, s0, l(0.3)", kNaN, kPixel}}) {
        rows.push_back({std::string(name) +
                            " through a crowded sampler of a view that the clamp cuts and one that it leaves whole",
                        cutDepths, sampler, both(read), inside, F(gradient, gradient), F(1, 0, 0, 1), 0, 0xB,
                        Model::Four, static_cast<uint32_t>(stages),
                        LevelChain([](uint32_t level) { return 0.25f * static_cast<float>(level); }), 16});
    }
    // A cube array's comparisons through the same crowded sampler, on depth of 16 bits and of floats and on a float
    // colour texture: faces of 4 x 4 texels and three levels, level L of cube 0 holding L / 4 and of cube 1
    // (2 - L) / 4, so that a reference of 0.3 passes LESS at level 2 of cube 0 and at level 0 of cube 1 alone. Through
    // t1, whose clamp of 2 cuts off levels 0 and 1, sample_c at a level of detail of 0 and sample_c_lz read level 2;
    // through t2, which no clamp cuts, level 0. Under a MaxLOD of 1 and a bias of 3, t2 reads level 1, which fails in
    // both cubes, and t1 the clamp's level 2 all the same (5.8.4, 5.8.6.2, 7.18.11, 22.4.19, 22.4.20). sample_c's
    // direction is (1, y, z) with y and z half a unit apart across the quad, one texel of level 0 on the +x face.
    constexpr uint32_t kDepthBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_DEPTH_STENCIL;
    const struct {
        const char* Name;
        DXGI_FORMAT Resource, View;
        bool Unorm16;
        uint32_t Bind;
    } kCubeDepths[] = {
        {"16-bit depth", DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_UNORM, true, kDepthBind},
        {"32-bit float depth", DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, false, kDepthBind},
        {"32-bit float red", DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32_FLOAT, false, D3D10_DDI_BIND_SHADER_RESOURCE},
    };
    const std::string facing =
        "add r0.yz, $p.xxyx, l(0, -1.0, -1.0, 0); mul r0.yz, r0.yyzy, $b.xxyx; mov r0.xw, $a.xxxw; ";
    for (const auto& format : kCubeDepths) {
        STexture cubes = CubeChain(2, 4, 3, [](uint32_t cube, uint32_t level) {
            return 0.25f * static_cast<float>(cube == 0 ? level : 2 - level);
        });
        if (format.Unorm16) {
            std::vector<float> values(cubes.Bytes.size() / sizeof(float));
            std::memcpy(values.data(), cubes.Bytes.data(), cubes.Bytes.size());
            std::vector<uint16_t> codes;
            for (const float value : values) {
                codes.push_back(static_cast<uint16_t>(std::lround(value * 65535)));
            }
            cubes.Bytes = BytesOf(codes);
        }
        cubes.Resource.Format = format.Resource;
        cubes.Resource.Bind = format.Bind;
        cubes.View.Format = format.View;
        for (const uint32_t cube : {0u, 1u}) {
            // Of each cube, what LESS 0.3 gives at level 0, 1 and 2.
            const float passes[3] = {cube == 0 ? 0.0f : 1.0f, 0.0f, cube == 0 ? 1.0f : 0.0f};
            for (const auto& [name, sampler, read, stages, t1, t2] :
                 {std::tuple{"sample_c", less, facing + "sample_c $v, r0, t2.xxxx, s0, l(0.3)", kPixel, 2, 0},
                  std::tuple{"sample_c_lz", less, std::string("sample_c_lz $v, $a, t2.xxxx, s0, l(0.3)"), kEveryStage,
                             2, 0},
                  std::tuple{"sample_c of a level above MaxLOD under a clamp above it", biasedToOne,
                             facing + "sample_c $v, r0, t2.xxxx, s0, l(0.3)", kPixel, 2, 1},
                  std::tuple{"sample_c_lz of a bias above MaxLOD under a clamp above it", biasedToOne,
                             std::string("sample_c_lz $v, $a, t2.xxxx, s0, l(0.3)"), kEveryStage, 2, 1}}) {
                rows.push_back({std::string(name) + " of cube " + std::to_string(cube) + " of a " + format.Name +
                                    " cube array through a crowded sampler of a view that the clamp cuts and one "
                                    "that it leaves whole",
                                ResourceClamped(cubes, 2), sampler, both(read), F(1, 0.25f, 0.25f, cube), F(0.5f, 0.5f),
                                F(passes[t1], passes[t2], 0, passes[t1]), 0, 0xB, Model::Four,
                                static_cast<uint32_t>(stages), cubes, 16});
            }
        }
    }
    rows.push_back({"sample_c_lz through a crowded border sampler of an emptied view and one that keeps levels",
                    depths(4.25f),
                    greater,
                    both("sample_c_lz $v, $a, t2.xxxx, s0, l(0.1)"),
                    outside,
                    {},
                    F(1, 0, 0, 1),
                    0,
                    0xB,
                    Model::Four,
                    kEveryStage,
                    depths(1),
                    16});
    // A cube's and a cube array's sample_d through the crowded sampler of a view whose clamp, 1.25, cuts off some of
    // its levels and one that it leaves whole, both of faces of 4 x 4 texels and three levels, level L of cube c
    // holding 100 c + L + 1: the level of detail is that of the gradients projected onto the face of the major axis
    // by the quotient rule, in half the face's texels a unit (7.18.7, 7.18.11). Under the clamp t1 reads its level,
    // over it its own; t2 reads its own, held to MaxLOD, which a clamp above MaxLOD leaves so for it (5.8.4, 5.8.6.1,
    // 5.8.6.2). Only the positive faces, or gradients whose quotient term vanishes, on which the text's projection is
    // the derivative of the face's coordinates; of a major axis of 2^127 the text's level is log2(3), which the
    // helper's square of it cannot give.
    constexpr float kClamp = 1.25f, kTop = 2;
    const struct {
        const char* Name;
        std::array<float, 3> Direction, AlongX, AlongY;
        float MaxLod;
        std::optional<float> Level;
    } kCubeReads[] = {
        {"on +x under the clamp, whose gradient along the major axis partly cancels the other",
         {1, 0.5f, 0},
         {2, 0.5f, 0},
         {},
         FLT_MAX},
        {"on +x over the clamp by its gradient along the major axis alone", {1, 0.5f, 0}, {3, 0, 0}, {}, FLT_MAX},
        {"on +y over the clamp", {0, 1, 0.5f}, {1, 3, 0}, {}, FLT_MAX},
        {"on +z above MaxLOD under a clamp above it", {0.5f, 0, 1}, {2.5f, 0, 1}, {}, 1},
        {"on -x with a major axis of 2 under the clamp", {-2, 0, 0}, {0, 0, 1}, {}, FLT_MAX},
        {"on -y over the clamp by its longer gradient along y", {0, -1, 0}, {0.25f, 5, 0}, {0, 0, 2}, FLT_MAX},
        {"on -z over the clamp", {0.25f, 0.5f, -1}, {1.5f, 0, 0}, {}, FLT_MAX},
        {"on +y with a major axis of 2^127 over the clamp",
         {0, 0x1p127f, 0},
         {0x1.8p127f, 0, 0},
         {},
         FLT_MAX,
         std::log2(3.0f)},
    };
    // A whole number without its point would be read as an integer's bits.
    const auto floatLiteral = [](float value) {
        const std::string digits = Decimal(value);
        return digits.find_first_of(".e") == std::string::npos ? digits + ".0" : digits;
    };
    for (const bool array : {false, true}) {
        const STexture whole = CubeChain(array ? 2 : 1, 4, 3, LevelOfCube);
        const float first = array ? 101 : 1;
        for (const auto& read : kCubeReads) {
            const float level = read.Level.value_or(CubeLevelOfDetail(read.Direction, read.AlongX, read.AlongY, 4));
            const float held = std::min(level, read.MaxLod);
            const auto& [x, y, z] = read.Direction;
            const auto& [gx, gy, gz] = read.AlongX;
            const auto& [hx, hy, hz] = read.AlongY;
            rows.push_back(
                {std::string("sample_d of a ") + (array ? "cube array's second cube " : "cube ") + read.Name +
                     " through a crowded sampler of a view that the clamp cuts and one that it leaves whole",
                 ResourceClamped(whole, kClamp), LevelSampler(kLinear, 0, -FLT_MAX, read.MaxLod),
                 both("sample_d $v, $a, t2.xyzw, s0, $b, l(" + floatLiteral(hx) + ", " + floatLiteral(hy) + ", " +
                      floatLiteral(hz) + ", 0.0)"),
                 F(x, y, z, 1), F(gx, gy, gz),
                 F(first + std::clamp(std::max(kClamp, held), 0.0f, kTop), first + std::clamp(held, 0.0f, kTop), 0, 1),
                 1.0f / 256 + 1e-5f, 0xB, Model::Four, kEveryStage, whole, 16});
        }
    }
}

// A chain of 16 x 16 texels down to 1 x 1 of `format`, every texel (every block, of a block format) of every level
// holding `element`, which does not decode to 0.
STexture FilledChain(DXGI_FORMAT format, const std::vector<uint8_t>& element, bool isBlock,
                     const SViewDescription& view)
{
    std::vector<uint8_t> bytes;
    for (uint32_t level = 0; level < 5; ++level) {
        const uint32_t side = std::max(16u >> level, 1u);
        const uint32_t across = isBlock ? (side + 3) / 4 : side;
        for (uint32_t n = 0; n < across * across; ++n) {
            bytes.insert(bytes.end(), element.begin(), element.end());
        }
    }
    return {{.Format = format, .Width = 16, .Height = 16, .MipLevels = 5}, std::move(bytes), view};
}

// Every sample of a view that the resource's clamp leaves without levels is out of bounds: 0 in the components of the
// resource's format and the defaults of those it lacks (0, and alpha 1), whatever the level of detail, the texel offset
// and the address mode; a border sampler reads it as well, not its border colour, and a comparison compares 0
// (Direct3D 11.3, 5.8.5, 5.8.6.3). Each view's levels hold texels other than 0, and the coordinates lie outside the
// texture, where the border would be read.
void AddEmptiedViewRows(std::vector<SRow>& rows)
{
    const SViewDescription firstFour = {.MipCount = 4};
    const STexture r8 = ResourceClamped(FilledChain(DXGI_FORMAT_R8_UNORM, {0xFF}, false, firstFour), 3.5f);
    const Vector outside = F(1.25f, -0.75f);
    const std::string away = kScaledByPosition + "add r0.xy, r0.xyxx, l(1.25, -0.75, 0, 0); ";
    const D3D10_DDI_FILTER aniso = D3D10_DDI_FILTER_ANISOTROPIC;
    for (const auto& [mode, filter] :
         {std::pair{kWrap, kLinear}, std::pair{kBorder, kPoint}, std::pair{kBorder, aniso}}) {
        D3D10_DDI_SAMPLER_DESC sampler = Sampler(filter, mode, {0.25f, 0.5f, 1.0f, 0.75f});
        sampler.MaxAnisotropy = 16;
        const std::string of = std::string(" of an emptied R8_UNORM view through a ") + ModeName(mode) +
                               (filter == aniso ? " anisotropic" : "") + " sampler";
        const auto pixel = [&](const std::string& name, const std::string& instruction, float lod,
                               Vector expected = Red(0)) {
            rows.push_back({name + of,
                            r8,
                            sampler,
                            away + instruction,
                            {},
                            F(Scale(lod), Scale(lod)),
                            expected,
                            0,
                            0xF,
                            Model::Four,
                            kPixel});
        };
        for (const char* level : {"l(0.0)", "l(2.0)", "l(9.0)"}) {
            rows.push_back({std::string("sample_l at ") + level + of,
                            r8,
                            sampler,
                            std::string("sample_l o0, $a, t1.xyzw, s0, ") + level,
                            outside,
                            {},
                            Red(0)});
        }
        rows.push_back({"sample_d" + of,
                        r8,
                        sampler,
                        "sample_d o0, $a, t1.xyzw, s0, l(0.5, 0, 0, 0), l(0, 0.5, 0, 0)",
                        outside,
                        {},
                        Red(0)});
        rows.push_back({"sample_l_aoffimmi" + of,
                        r8,
                        sampler,
                        "sample_l_aoffimmi(-3,2,0) o0, $a, t1.xyzw, s0, l(0)",
                        outside,
                        {},
                        Red(0)});
        pixel("sample", "sample o0, r0.xyxx, t1.xyzw, s0", 1);
        pixel("sample_b", "sample_b o0, r0.xyxx, t1.xyzw, s0, l(-2.0)", 3);
        // The same program asking the view's level count, which is the view's whatever the clamp, and its level of
        // detail: 0 clamped, 2 unclamped (resinfo's sizes of a level that the clamp cuts off are not defined).
        rows.push_back({"sample_l with resinfo" + of,
                        r8,
                        sampler,
                        "resinfo r0, l(0), t1.xyzw; mov o0.y, r0.w; sample_l r0, $a, t1.xyzw, s0, l(0); "
                        "mov o0.xzw, r0.xxyw",
                        outside,
                        {},
                        F(0, 4, 0, 1)});
        pixel("sample with lod", "lod o0.xy, r0.xyxx, t1.xyzw, s0; sample r0, r0.xyxx, t1.xyzw, s0; mov o0.zw, r0.xxxw",
              2, F(0, 2, 0, 1));
    }

    // Formats that lack components, a block format whose block of zero bytes is not transparent black, an array and
    // a cube.
    const D3D10_DDI_SAMPLER_DESC border = Sampler(kLinear, kBorder, {0.25f, 0.5f, 1.0f, 0.75f});
    const std::vector<uint8_t> opaqueWhite = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    const std::pair<const char*, STexture> kFormats[] = {
        {"R16G16_FLOAT", FilledChain(DXGI_FORMAT_R16G16_FLOAT, {0x00, 0x3C, 0x00, 0x3C}, false, firstFour)},
        {"B5G6R5_UNORM", FilledChain(DXGI_FORMAT_B5G6R5_UNORM, {0xFF, 0xFF}, false, firstFour)},
        {"BC1_UNORM", FilledChain(DXGI_FORMAT_BC1_UNORM, opaqueWhite, true, firstFour)},
    };
    const Vector expected[] = {Red(0), Red(0), F(0, 0, 0, 0)};
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        const STexture texture = ResourceClamped(kFormats[i].second, 3.5f);
        const std::string of = std::string(" of an emptied ") + kFormats[i].first + " view";
        rows.push_back(
            {"sample_l through a border sampler" + of, texture, border, kSampleLevel0, outside, {}, expected[i]});
        rows.push_back({"sample_l through a wrap sampler" + of,
                        texture,
                        Sampler(kPoint, kWrap),
                        kSampleLevel0,
                        F(0.5f, 0.5f),
                        {},
                        expected[i]});
    }
    STexture slices = ResourceClamped(ArrayTexture(), 1.5f);
    rows.push_back({"sample_l of an emptied 2D array view through a border sampler",
                    slices,
                    border,
                    "sample_l o0, $a, t1.xyzw, s0, l(0)",
                    F(1.25f, -0.75f, 1),
                    {},
                    Red(0)});
    rows.push_back({"sample_l of an emptied 2D array view past its slices",
                    slices,
                    Sampler(kPoint, kWrap),
                    "sample_l o0, $a, t1.xyzw, s0, l(0)",
                    F(0.5f, 0.5f, 7),
                    {},
                    Red(0)});
    rows.push_back({"sample_l of an emptied cube view through a border sampler",
                    ResourceClamped(Cubes(1), 0.5f),
                    border,
                    "sample_l o0, $a, t1.xyzw, s0, l(0)",
                    F(-0.25f, 1, 0.5f),
                    {},
                    Red(0)});

    // Comparisons: no level holds 0 ((L + 1) / 4), nor does the border's red, so only the out-of-bounds 0 passes
    // GREATER with a reference of 0.1.
    D3D10_DDI_SAMPLER_DESC greater = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, kBorder);
    greater.ComparisonFunc = D3D10_DDI_COMPARISON_GREATER;
    const STexture raisedDepths =
        ResourceClamped(LevelChain([](uint32_t level) { return 0.25f * LevelPlusOne(level); }, firstFour), 3.5f);
    rows.push_back({"sample_c_lz of an emptied view through a border sampler",
                    raisedDepths,
                    greater,
                    "sample_c_lz o0, $a, t1.xxxx, s0, l(0.1)",
                    outside,
                    {},
                    F(1, 1, 1, 1)});
    rows.push_back({"sample_c of an emptied view through a border sampler",
                    raisedDepths,
                    greater,
                    away + "sample_c o0, r0.xyxx, t1.xxxx, s0, l(0.1)",
                    {},
                    F(Scale(2), Scale(2)),
                    F(1, 1, 1, 1),
                    0,
                    0xF,
                    Model::Four,
                    kPixel});
}

// ---- Offsets at the level read ----

// Texel offsets count in texels of the level that a read takes, not of the view's most detailed one (22.4.15:
// "relative to each miplevel being accessed"). A comparison at level 0 clamped to level 1, by the sampler's MinLOD or
// the resource's own clamp, offsets by level 1's texels, and so does sample_l at level 1. An 8 x 8 chain of two
// levels: texel x of level 0 holds x, of level 1 10 + x, on every row.
void AddLevelOffsetRows(std::vector<SRow>& rows)
{
    std::vector<float> texels;
    for (uint32_t level = 0; level < 2; ++level) {
        const uint32_t side = 8 >> level;
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                texels.push_back(static_cast<float>(10 * level + x));
            }
        }
    }
    const STexture chain = {{.Format = DXGI_FORMAT_R32_FLOAT, .Width = 8, .Height = 8, .MipLevels = 2},
                            BytesOf(texels)};
    D3D10_DDI_SAMPLER_DESC equal = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
    equal.ComparisonFunc = D3D10_DDI_COMPARISON_EQUAL;
    D3D10_DDI_SAMPLER_DESC fromOne = equal;
    fromOne.MinLOD = 1;
    D3D10_DDI_SAMPLER_DESC linearLess = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT, kClamp);
    linearLess.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    linearLess.MinLOD = 1;
    const Vector passes = F(1, 1, 1, 1);
    // u = 0.3125 lies at texel 1.25 of level 1, so that (1, 0) reads texel 2, 12; by level 0's texels it would move to
    // 0.4375, texel 1.75 of level 1. u = 0.6875, texel 2.75, moved by (-1, 0) reads texel 1, 11.
    rows.push_back({"sample_c_lz offset by level 1's texels under MinLOD 1", chain, fromOne,
                    "sample_c_lz_aoffimmi(1,0,0) o0, $a, t1.xxxx, s0, $b.x", F(0.3125f, 0.5f), F(12), passes, 0});
    rows.push_back({"sample_c_lz offset back by level 1's texels under MinLOD 1", chain, fromOne,
                    "sample_c_lz_aoffimmi(-1,0,0) o0, $a, t1.xxxx, s0, $b.x", F(0.6875f, 0.5f), F(11), passes, 0});
    rows.push_back({"sample_c_lz offset by level 1's texels under the resource's clamp", ResourceClamped(chain, 1),
                    equal, "sample_c_lz_aoffimmi(1,0,0) o0, $a, t1.xxxx, s0, $b.x", F(0.3125f, 0.5f), F(12), passes,
                    0});
    // Linear at level 1: 4 u - 0.5 + 1 = 1.75 blends texels 1 (11) and 2 (12) by 0.75, and only 12 passes LESS 11.5.
    rows.push_back({"linear sample_c_lz offset by level 1's texels under MinLOD 1", chain, linearLess,
                    "sample_c_lz_aoffimmi(1,0,0) o0, $a, t1.xxxx, s0, $b.x", F(0.3125f, 0.5f), F(11.5f),
                    F(0.75f, 0.75f, 0.75f, 0.75f), 1.0f / 64});
    rows.push_back({"sample_l offset by level 1's texels",
                    chain,
                    LevelSampler(kPoint),
                    "sample_l_aoffimmi(1,0,0) o0, $a, t1.xyzw, s0, l(1.0)",
                    F(0.3125f, 0.5f),
                    {},
                    Red(12),
                    0});
}

// ---- Filters and the choice of levels, swept (their rules are the last at the head of the file) ----

// A chain of R32_FLOAT levels of any dimension, each level half the one before along each axis, rounded down.
// An array's slices (`slices` of them, each level of slice s holding the texels of z = s) precede one another whole.
STexture SweptChain(D3D10DDIRESOURCE_TYPE dimension, std::array<uint32_t, 3> size, uint32_t levels,
                    const std::function<float(uint32_t level, uint32_t x, uint32_t y, uint32_t z)>& value,
                    const SViewDescription& view = {}, uint32_t slices = 1)
{
    std::vector<float> texels;
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t w = std::max(size[0] >> level, 1u), h = std::max(size[1] >> level, 1u),
                           d = std::max(size[2] >> level, 1u);
            for (uint32_t z = 0; z < d; ++z) {
                for (uint32_t y = 0; y < h; ++y) {
                    for (uint32_t x = 0; x < w; ++x) {
                        texels.push_back(value(level, x, y, slices > 1 ? slice : z));
                    }
                }
            }
        }
    }
    const std::string declaration = std::string(dimension == D3D10DDIRESOURCE_TEXTURE1D   ? "texture1d"
                                                : dimension == D3D10DDIRESOURCE_TEXTURE3D ? "texture3d"
                                                                                          : "texture2d") +
                                    (slices > 1 ? "array" : "");
    return {{.Dimension = dimension,
             .Format = DXGI_FORMAT_R32_FLOAT,
             .Width = size[0],
             .Height = size[1],
             .Depth = size[2],
             .MipLevels = levels,
             .ArraySize = slices},
            BytesOf(texels),
            view,
            declaration};
}

// What the filter `filter` (its comparison form too) reads along u of a chain of `levels` levels, level 0 `width`
// texels wide, at the clamped level of detail `lod`; `texel` gives a texel's value, or its comparison's result.
float SweptFilter(D3D10_DDI_FILTER filter, float lod, float u, uint32_t width, uint32_t levels,
                  const std::function<float(uint32_t level, int32_t x)>& texel)
{
    const bool magnifies = lod <= 0;
    const bool linear = (filter & (magnifies ? 0x4 : 0x10)) != 0, linearMip = (filter & 0x1) != 0;
    const auto at = [&](float level) {
        const auto l = static_cast<uint32_t>(std::clamp(level, 0.0f, static_cast<float>(levels - 1)));
        return AlongAxis(
            linear ? kLinear : kPoint, kClamp, u, static_cast<int32_t>(std::max(width >> l, 1u)),
            [&](int32_t x) { return texel(l, x); }, 0);
    };
    if (!linearMip) {
        return at(std::floor(lod + 0.5f));
    }
    const float first = std::floor(lod), weight = lod < 0 ? 0 : lod - first;
    return weight == 0 ? at(first) : (1 - weight) * at(first) + weight * at(first + 1);
}

// The eight point and linear combinations, and their comparison forms, at levels of detail about the threshold and the
// rounding of the point mip filter, on a chain of 8 x 8 texels whose texel x of level L holds 16 L + x. At u = 11/32 a
// linear filter weighs texels 2 and 3 of level 0 by 1/4, 0 and 1 of level 1 by 7/8, those of level 2 by 3/16.
void AddFilterSweepRows(std::vector<SRow>& rows)
{
    constexpr uint32_t kWidth = 8, kLevels = 4;
    constexpr float kU = 11.0f / 32;
    const STexture chain =
        SweptChain(D3D10DDIRESOURCE_TEXTURE2D, {kWidth, kWidth, 1}, kLevels,
                   [](uint32_t level, uint32_t x, uint32_t, uint32_t) { return static_cast<float>(16 * level + x); });
    const auto value = [](uint32_t level, int32_t x) { return static_cast<float>(16 * level + x); };
    constexpr D3D10_DDI_FILTER kFilters[] = {
        D3D10_DDI_FILTER_MIN_MAG_MIP_POINT,
        D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR,
        D3D10_DDI_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
        D3D10_DDI_FILTER_MIN_POINT_MAG_MIP_LINEAR,
        D3D10_DDI_FILTER_MIN_LINEAR_MAG_MIP_POINT,
        D3D10_DDI_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
        D3D10_DDI_FILTER_MIN_MAG_LINEAR_MIP_POINT,
        D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR,
    };
    struct SLevel {
        float Lod; // of sample_l, or the bias of sample_c_lz
        float MinLod = -FLT_MAX, MaxLod = FLT_MAX;
        float Clamped; // the level of detail as the clamps leave it
    };
    const SLevel kLevelsRead[] = {
        {-1, -FLT_MAX, FLT_MAX, -1},
        {0, -FLT_MAX, FLT_MAX, 0},
        {0.25f, -FLT_MAX, FLT_MAX, 0.25f},
        {0.5f, -FLT_MAX, FLT_MAX, 0.5f},
        {1.5f, -FLT_MAX, FLT_MAX, 1.5f},
        {1.75f, -FLT_MAX, FLT_MAX, 1.75f},
        {5, -FLT_MAX, FLT_MAX, 5},
        // The clamps come before the choice of filter: MinLOD 0.5 minifies, MaxLOD 0 magnifies.
        {-2, 0.5f, FLT_MAX, 0.5f},
        {3, -FLT_MAX, 0, 0},
        {3, -FLT_MAX, -1, -1},
        // The least step of a level of detail that eight bits of fraction hold minifies. Welk's sampler states hold
        // the clamps in steps of 1/64, which the text's eight bits outrun: Ryss alone is judged.
        {-2, 1.0f / 256, FLT_MAX, 1.0f / 256},
        {0, 1.0f / 256, FLT_MAX, 1.0f / 256},
        {1.0f / 256, -FLT_MAX, FLT_MAX, 1.0f / 256},
    };
    for (const D3D10_DDI_FILTER filter : kFilters) {
        for (const SLevel& level : kLevelsRead) {
            const std::string name = "filter " + std::to_string(filter) + " at level of detail " + Decimal(level.Lod) +
                                     " clamped to " + Decimal(level.Clamped);
            rows.push_back({name, chain, LevelSampler(filter, 0, level.MinLod, level.MaxLod),
                            "sample_l o0, $a, t1.xyzw, s0, $b.x", F(kU, 0.5f), F(level.Lod),
                            Red(SweptFilter(filter, level.Clamped, kU, kWidth, kLevels, value)), 1e-4f});
            // The comparison form, from level 0 moved by the sampler's bias: 2.5 is less than texels 3 and up of
            // level 0 and every texel of the levels after it.
            const auto filterOfComparison = static_cast<D3D10_DDI_FILTER>(filter | 0x80);
            D3D10_DDI_SAMPLER_DESC comparison = LevelSampler(filterOfComparison, level.Lod, level.MinLod, level.MaxLod);
            comparison.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
            const auto passes = [&](uint32_t l, int32_t x) { return 2.5f < value(l, x) ? 1.0f : 0.0f; };
            rows.push_back({"comparison " + name, chain, comparison, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x",
                            F(kU, 0.5f), F(2.5f), F(SweptFilter(filter, level.Clamped, kU, kWidth, kLevels, passes)),
                            1e-4f, 0x1});
            // The comparison's level is the sampler's bias, which Welk holds in steps of 1/64 as it does the clamps.
            const auto belowWelksStep = [](float lod) { return lod > 0 && lod < 1.0f / 64; };
            if (belowWelksStep(level.MinLod)) {
                rows[rows.size() - 2].Needs = Model::Five;
            }
            if (belowWelksStep(level.MinLod) || belowWelksStep(level.Lod)) {
                rows.back().Needs = Model::Five;
            }
        }
    }
    // A view of levels 1 to 3 counts its levels from its first, the resource's level 1 of 4 texels: 17.5 is less than
    // no texel of it and every texel after it.
    const STexture fromOne =
        SweptChain(D3D10DDIRESOURCE_TEXTURE2D, {kWidth, kWidth, 1}, kLevels,
                   [](uint32_t level, uint32_t x, uint32_t, uint32_t) { return static_cast<float>(16 * level + x); },
                   {.FirstMip = 1});
    for (const D3D10_DDI_FILTER filter : kFilters) {
        for (const float bias : {0.25f, 0.5f}) {
            D3D10_DDI_SAMPLER_DESC comparison = LevelSampler(static_cast<D3D10_DDI_FILTER>(filter | 0x80), bias);
            comparison.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
            const auto passes = [&](uint32_t l, int32_t x) { return 17.5f < value(l + 1, x) ? 1.0f : 0.0f; };
            rows.push_back(
                {"comparison filter " + std::to_string(filter) + " of a view from level 1 at bias " + Decimal(bias),
                 fromOne, comparison, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(kU, 0.5f), F(17.5f),
                 F(SweptFilter(filter, bias, kU, kWidth / 2, kLevels - 1, passes)), 1e-4f, 0x1});
        }
    }
    // An immediate offset moves by texels of the level read: at level 1 texel 1 + 1, blended with level 0's 2 + 1.
    for (const auto& [name, filter, lod, reads] :
         {std::tuple{"offset at level 1", kPoint, 1.0f, value(1, 2)},
          std::tuple{"offset at levels 0 and 1, blended", D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR, 0.5f,
                     (value(0, 3) + value(1, 2)) / 2},
          std::tuple{"offset linearly at level 2", D3D10_DDI_FILTER_MIN_MAG_LINEAR_MIP_POINT, 2.0f,
                     SweptFilter(kLinear, 2, kU + 1.0f / 2, kWidth, kLevels, value)}}) {
        rows.push_back({name, chain, LevelSampler(filter), "sample_l_aoffimmi(1,0,0) o0, $a, t1.xyzw, s0, $b.x",
                        F(kU, 0.5f), F(lod), Red(reads), 1e-4f});
    }
    // Eight bits of fraction, of a texel and of a level, hold a weight of 0.98 within 1/256, where six would be 1/64
    // off.
    rows.push_back({"a texel weight of eight bits",
                    GridTexture(GridValue),
                    Sampler(kLinear, kClamp),
                    kSampleLevel0,
                    F(2.48f / kGrid, 0.375f),
                    {},
                    Red(GridValue(1, 1) + 0.98f),
                    1.0f / 256});
    rows.push_back({"a level weight of eight bits",
                    LevelChain(LevelNumber),
                    LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR),
                    "sample_l o0, $a, t1.xyzw, s0, l(0.98)",
                    F(0.5f, 0.5f),
                    {},
                    Red(0.98f),
                    1.0f / 256});
    // An anisotropic filter selects its levels as a linear mip filter does, from sample_l's level or sample_c_lz's
    // bias: on levels of one value each, halfway between levels 0 and 1 and a quarter of the way from 1 to 2.
    const STexture levels = LevelChain(LevelNumber);
    for (const float lod : {0.5f, 1.25f}) {
        rows.push_back({"anisotropic filter at level of detail " + Decimal(lod), levels,
                        LevelSampler(D3D10_DDI_FILTER_ANISOTROPIC), "sample_l o0, $a, t1.xyzw, s0, $b.x", F(0.5f, 0.5f),
                        F(lod), Red(lod), 1.0f / 256});
        D3D10_DDI_SAMPLER_DESC comparison = LevelSampler(D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC, lod);
        comparison.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
        // 0.5 is less than every texel from level 1 on.
        rows.push_back({"comparison anisotropic filter at bias " + Decimal(lod), levels, comparison,
                        "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", F(0.5f, 0.5f), F(0.5f), F(std::min(lod, 1.0f)),
                        1.0f / 256, 0x1});
    }
}

// Anisotropic footprints measured in texels of level 0 of a 16 x 16 chain whose level L holds L: the ratio is
// major^2 / determinant, limited to MaxAnisotropy, and the level log2 of the minor axis, major / ratio where limited.
void AddAnisotropySweepRows(std::vector<SRow>& rows)
{
    const STexture levels = LevelChain(LevelNumber);
    struct SCase {
        uint32_t MaxAnisotropy;
        float Major, Minor; // in texels, along u and v
        float Reads;
    };
    constexpr SCase kCases[] = {
        {16, 32, 1, 1}, // a ratio of 32 limited to 16: minor 2
        {16, 8, 2, 1},  // a ratio of 4: minor 2
        {16, 4, 1, 0},  // a ratio of 4: minor 1
        {2, 8, 2, 2},   // a ratio of 4 limited to 2: minor 4
        {1, 8, 2, 3},   // a ratio limited to 1: the major axis, 8
        {16, 4, 4, 2},  // isotropic
    };
    for (const SCase& c : kCases) {
        rows.push_back({"anisotropy " + std::to_string(c.MaxAnisotropy) + " of a footprint of " + Decimal(c.Major) +
                            " by " + Decimal(c.Minor),
                        levels, MaxAnisotropy(LevelSampler(D3D10_DDI_FILTER_ANISOTROPIC), c.MaxAnisotropy),
                        "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.zwzz", F(0.5f, 0.5f),
                        F(c.Major / 16, 0, 0, c.Minor / 16), Red(c.Reads), 1.0f / 32});
        rows.back().CpuPathOnly = c.Major / c.Minor > 1;
    }
}

// Levels of 1D, 2D and 3D textures of sizes that are not powers of two, and of views that start at level 1: texel
// (x, y, z) of level L holds 100 L + 16 z + 4 y + x (of a 1D texture 100 L + x).
void AddLevelSizeRows(std::vector<SRow>& rows)
{
    const auto value = [](uint32_t level, uint32_t x, uint32_t y, uint32_t z) {
        return static_cast<float>(100 * level + 16 * z + 4 * y + x);
    };
    // 12 x 5, 6 x 2, 3 x 1, 1 x 1.
    const STexture flat = SweptChain(D3D10DDIRESOURCE_TEXTURE2D, {12, 5, 1}, 4, value);
    const STexture flatFromOne = SweptChain(D3D10DDIRESOURCE_TEXTURE2D, {12, 5, 1}, 4, value, {.FirstMip = 1});
    // 12, 6, 3, 1.
    const STexture line = SweptChain(D3D10DDIRESOURCE_TEXTURE1D, {12, 1, 1}, 4, value);
    // 6 x 4 x 3, 3 x 2 x 1, 1 x 1 x 1.
    const STexture volume = SweptChain(D3D10DDIRESOURCE_TEXTURE3D, {6, 4, 3}, 3, value);
    const STexture volumeFromOne = SweptChain(D3D10DDIRESOURCE_TEXTURE3D, {6, 4, 3}, 3, value, {.FirstMip = 1});
    // Cubes of 8 texels a side whose level L holds 100 c + L + 1, viewed from level 1, 4 texels a side.
    STexture cubeFromOne = CubeChain(1, 8, 4, LevelOfCube), cubesFromOne = CubeChain(2, 8, 4, LevelOfCube);
    cubeFromOne.View = cubesFromOne.View = {.FirstMip = 1};
    // Three slices of 12 x 5 and two of 12 texels (slice s counted as z), viewed from level 1 and slice 1.
    const STexture flatSlices =
        SweptChain(D3D10DDIRESOURCE_TEXTURE2D, {12, 5, 1}, 4, value, {.FirstMip = 1, .First = 1, .Count = 2}, 3);
    const STexture lineSlices =
        SweptChain(D3D10DDIRESOURCE_TEXTURE1D, {12, 1, 1}, 4, value, {.FirstMip = 1, .First = 1, .Count = 1}, 2);
    // 16 x 16 to 1 x 1, level L holding L, and its view of levels 1 to 4, whose level 0 is 8 texels wide.
    const STexture fromOne = LevelChain(LevelNumber, {.FirstMip = 1});
    const D3D10_DDI_FILTER kPointMipLinear = D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR;
    const D3D10_DDI_FILTER kLinearMipPoint = D3D10_DDI_FILTER_MIN_MAG_LINEAR_MIP_POINT;
    struct SCase {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_FILTER Filter;
        const char* Instruction;
        Vector A, B;
        float Reads;
    };
    const SCase kCases[] = {
        // Level 1 of 12 x 5 is 6 x 2: v = 0.45 is in row 0 (in row 1 of a height of 3).
        {"point of level 1 of 12 by 5",
         flat,
         kPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(1.0)",
         F(0.75f, 0.45f),
         {},
         value(1, 4, 0, 0)},
        // Level 2 is 3 x 1: u = 0.375 is 1.125 - 0.5 texels, texel 0 weighed 3/8 and 1 weighed 5/8.
        {"linear of level 2 of 12 by 5",
         flat,
         kLinearMipPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(2.0)",
         F(0.375f, 0.5f),
         {},
         value(2, 0, 0, 0) + 0.625f},
        // A gradient of 1/4 along u is 3 texels of 12: log2(3) = 1.58, whose nearest level is 2.
        {"gradient of 3 texels of 12", flat, kPoint, "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.zwzz", F(0.375f, 0.45f),
         F(0.25f, 0, 0, 0), value(2, 1, 0, 0)},
        // A gradient of 0.3 along v is 1.5 texels of 5: log2(1.5) = 0.58, level 1.
        {"gradient of 1.5 texels of 5", flat, kPoint, "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.zwzz",
         F(0.375f, 0.45f), F(0, 0, 0, 0.3f), value(1, 2, 0, 0)},
        // The view's level 0 is the resource's level 1, 6 x 2: a gradient of 1/6 is 1 texel, level of detail 0.
        {"gradient of one texel of a view from level 1", flatFromOne, kPoint,
         "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.zwzz", F(0.375f, 0.45f), F(1.0f / 6, 0, 0, 0), value(1, 2, 0, 0)},
        {"level 1 of a view from level 1",
         flatFromOne,
         kPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(1.0)",
         F(0.375f, 0.45f),
         {},
         value(2, 1, 0, 0)},
        // A gradient of 1/4 is 2 texels of the view's 8: level 1 of the view, the resource's 2.
        {"gradient of 2 texels of a view from level 1", fromOne, kPoint,
         "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.zwzz", F(0.5f, 0.5f), F(0.25f, 0, 0, 0), 2},
        {"blended levels of a view from level 1",
         fromOne,
         kPointMipLinear,
         "sample_l o0, $a, t1.xyzw, s0, l(0.5)",
         F(0.5f, 0.5f),
         {},
         1.5f},
        // The view's level 1 is the resource's 2, 3 x 1, and its slice 0 the resource's 1.
        {"level 1 of an array viewed from level 1 and slice 1",
         flatSlices,
         kPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(1.0)",
         F(0.375f, 0.45f, 0),
         {},
         value(2, 1, 0, 1)},
        // A gradient of 1/6 is one texel of the view's level 0, the resource's 1 (6 x 2), in the resource's slice 2.
        {"gradient of one texel of an array viewed from level 1 and slice 1", flatSlices, kPoint,
         "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.zwzz", F(0.375f, 0.45f, 1), F(1.0f / 6, 0, 0, 0),
         value(1, 2, 0, 2)},
        {"blended levels of an array viewed from level 1 and slice 1",
         flatSlices,
         kPointMipLinear,
         "sample_l o0, $a, t1.xyzw, s0, l(0.5)",
         F(0.375f, 0.45f, 0),
         {},
         (value(1, 2, 0, 1) + value(2, 1, 0, 1)) / 2},
        {"level 1 of a 1D array viewed from level 1 and slice 1",
         lineSlices,
         kPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(1.0)",
         F(0.9f, 0),
         {},
         value(2, 2, 0, 1)},
        // A gradient of 1/6 is one texel of the view's level 0, 6 wide: u = 0.9 is its texel 5.
        {"gradient of one texel of a 1D array viewed from level 1 and slice 1", lineSlices, kPoint,
         "sample_d o0, $a, t1.xyzw, s0, $b.xxxx, $b.yyyy", F(0.9f, 0), F(1.0f / 6, 0), value(1, 5, 0, 1)},
        // The view's level 0 is the resource's 1, 3 x 2 x 1: a gradient of 1 along w is one texel, level of detail 0.
        {"gradient along w of a volume viewed from level 1", volumeFromOne, kPoint,
         "sample_d o0, $a, t1.xyzw, s0, $b.xxyx, $b.xxxx", F(0.5f, 0.6f, 0.9f), F(0, 1), value(1, 1, 1, 0)},
        // On the face of +x a gradient of 1 along z is one unit of the face's s, half of its texels a unit: 2 texels
        // of the view's level 0, level of detail 1, the view's level 1 and the resource's 2.
        {"gradient of a cube viewed from level 1", cubeFromOne, kPoint,
         "sample_d o0, $a, t1.xyzw, s0, $b.xyzx, $b.wwww", F(1, 0, 0), F(0, 0, 1, 0), LevelOfCube(0, 2)},
        {"gradient of a cube array viewed from level 1", cubesFromOne, kPoint,
         "sample_d o0, $a, t1.xyzw, s0, $b.xyzx, $b.wwww", F(1, 0, 0, 1), F(0, 0, 1, 0), LevelOfCube(1, 2)},
        {"level 1 of a cube viewed from level 1",
         cubeFromOne,
         kPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(1.0)",
         F(0, 0, -1),
         {},
         LevelOfCube(0, 2)},
        // Level 2 of 12 texels is 3: u = 0.9 is texel 2.
        {"point of level 2 of a 1D texture of 12",
         line,
         kPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(2.0)",
         F(0.9f),
         {},
         value(2, 2, 0, 0)},
        {"gradient of 3 texels of a 1D texture of 12", line, kPoint, "sample_d o0, $a, t1.xyzw, s0, $b.xxxx, $b.yyyy",
         F(0.9f), F(0.25f, 0), value(2, 2, 0, 0)},
        // Level 1 of 6 x 4 x 3 is 3 x 2 x 1: w = 0.9 is slice 0 (slice 1 of a depth of 2).
        {"point of level 1 of a volume of 6 by 4 by 3",
         volume,
         kPoint,
         "sample_l o0, $a, t1.xyzw, s0, l(1.0)",
         F(0.5f, 0.6f, 0.9f),
         {},
         value(1, 1, 1, 0)},
        // A gradient of 1 along w is 3 texels: level 2, whatever u and v do.
        {"gradient along w of a volume", volume, kPoint, "sample_d o0, $a, t1.xyzw, s0, $b.xxyx, $b.xxxx",
         F(0.5f, 0.6f, 0.9f), F(0, 1), value(2, 0, 0, 0)},
        // An anisotropic filter of a volume takes the isotropic level of detail: log2 of 6 texels along u, with one
        // along v, blends levels 2 and 3, which is the last level, 2, alone. The anisotropic one would be 0.
        {"anisotropic filter of a volume", volume, D3D10_DDI_FILTER_ANISOTROPIC,
         "sample_d o0, $a, t1.xyzw, s0, $b.xyyy, $b.yzyy", F(0.5f, 0.6f, 0.9f), F(1, 0, 0.25f), value(2, 0, 0, 0)},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name, c.Texture, LevelSampler(c.Filter), c.Instruction, c.A, c.B, Red(c.Reads), 1e-4f});
    }
    // In the pixel stage, the gradients of the quad: $b.x along u and $b.y along v, as a pixel's position scales them.
    for (const auto& [name, gradient, reads] :
         {std::tuple{"implicit gradient of 3 texels of 12", F(0.25f, 0), value(2, 0, 0, 0)},
          std::tuple{"implicit gradient of 1.5 texels of 5", F(0, 0.3f), value(1, 0, 0, 0)}}) {
        rows.push_back({name,
                        flat,
                        LevelSampler(kPoint),
                        kScaledByPosition + "sample o0, r0.xyxx, t1.xyzw, s0",
                        {},
                        gradient,
                        Red(reads),
                        1e-4f,
                        0xF,
                        Model::Four,
                        kPixel});
    }
}

// Formats filtered as the values they decode to: sRGB across texels and levels, channels that the format lacks, small
// floats, and signed codes of -1.
void AddFormatFilterRows(std::vector<SRow>& rows)
{
    const float light = Srgb(188), alpha = 188.0f / 255;
    // Two texels of (188, 188, 188, 188) and black; a chain of 2 x 2 such texels over 1 x 1 of black.
    const STexture srgbPair{{.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, .Width = 2, .Height = 1},
                            {188, 188, 188, 188, 0, 0, 0, 0}};
    STexture srgbLevels{{.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, .Width = 2, .Height = 2, .MipLevels = 2}};
    for (int i = 0; i < 4; ++i) {
        srgbLevels.Bytes.insert(srgbLevels.Bytes.end(), {188, 188, 188, 188});
    }
    srgbLevels.Bytes.insert(srgbLevels.Bytes.end(), {0, 0, 0, 0});
    STexture bgraPair = srgbPair;
    bgraPair.Resource.Format = DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    const Vector halfLight = F(light / 2, light / 2, light / 2, alpha / 2);
    // R11G11B10: (1, 2, 4) and (3, 6, 0.5), whose halfway blend is (2, 4, 2.25).
    const auto packed = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 11 | b << 22; };
    const STexture smallFloats{{.Format = DXGI_FORMAT_R11G11B10_FLOAT, .Width = 2, .Height = 1},
                               WordBytes<uint32_t>({packed(0x3C0, 0x400, 0x220), packed(0x420, 0x460, 0x1C0)})};
    // Half floats 1 and 2 (0x3C00, 0x4000), weighed 3/4 and 1/4.
    const STexture halves{{.Format = DXGI_FORMAT_R16_FLOAT, .Width = 2, .Height = 1},
                          WordBytes<uint16_t>({0x3C00, 0x4000})};
    const STexture pairOfTwo{{.Format = DXGI_FORMAT_R8G8_UNORM, .Width = 2, .Height = 1}, {0, 255, 255, 0}};
    const STexture minusOnes{{.Format = DXGI_FORMAT_R8_SNORM, .Width = 2, .Height = 1}, {0x80, 0x81}};
    const STexture wideMinusOnes{{.Format = DXGI_FORMAT_R16G16_SNORM, .Width = 2, .Height = 1},
                                 WordBytes<uint16_t>({0x8000, 0x8001, 0x8001, 0x8000})};
    STexture signedLevels{{.Format = DXGI_FORMAT_R8_SNORM, .Width = 2, .Height = 2, .MipLevels = 2},
                          {0x80, 0x80, 0x80, 0x80, 0x81}};
    const STexture signedColours{{.Format = DXGI_FORMAT_R8G8B8A8_SNORM, .Width = 2, .Height = 1},
                                 {0x80, 0x81, 0x80, 0x81, 0x81, 0x80, 0x81, 0x80}};
    // Alpha of 2 bits, 0 and 3, beside colours 0 and 1023.
    const STexture twoBitAlpha{{.Format = DXGI_FORMAT_R10G10B10A2_UNORM, .Width = 2, .Height = 1},
                               WordBytes<uint32_t>({0x00000000u, 0xFFFFFFFFu})};
    // Blue 31 and red 31 of 5 bits; no alpha.
    const STexture fiveSixFive{{.Format = DXGI_FORMAT_B5G6R5_UNORM, .Width = 2, .Height = 1},
                               WordBytes<uint16_t>({0x001F, 0xF800})};
    const STexture alphaAlone{{.Format = DXGI_FORMAT_A8_UNORM, .Width = 2, .Height = 1}, {0, 255}};
    // Half floats of infinity and 1 along a 1D texture, where no weight is 0: as the float rules blend them, half the
    // infinity and half of 1 is infinity (a weight of 0 may give NaN, which 2D textures of one row would weigh).
    const STexture infiniteHalf{{.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Format = DXGI_FORMAT_R16_FLOAT, .Width = 2},
                                WordBytes<uint16_t>({0x7C00, 0x3C00}),
                                {},
                                "texture1d"};
    const STexture infiniteCorner{{.Format = DXGI_FORMAT_R16_FLOAT, .Width = 2, .Height = 2},
                                  WordBytes<uint16_t>({0x7C00, 0x3C00, 0x3C00, 0x3C00})};
    const D3D10_DDI_SAMPLER_DESC linear = Sampler(kLinear, kClamp);
    const D3D10_DDI_SAMPLER_DESC mipLinear = LevelSampler(D3D10_DDI_FILTER_MIN_MAG_POINT_MIP_LINEAR);
    struct SCase {
        const char* Name;
        const STexture& Texture;
        D3D10_DDI_SAMPLER_DESC Sampler;
        const char* Instruction;
        float U;
        Vector Expected;
        float Tolerance;
    };
    const SCase kCases[] = {
        {"sRGB texels decoded before they are blended", srgbPair, linear, kSampleLevel0.c_str(), 0.5f, halfLight,
         1.0f / 255},
        {"sRGB levels decoded before they are blended", srgbLevels, mipLinear, "sample_l o0, $a, t1.xyzw, s0, l(0.5)",
         0.5f, halfLight, 1.0f / 255},
        {"BGRA sRGB texels decoded before they are blended", bgraPair, linear, kSampleLevel0.c_str(), 0.5f, halfLight,
         1.0f / 255},
        {"small floats blended", smallFloats, linear, kSampleLevel0.c_str(), 0.5f, F(2, 4, 2.25f, 1), 1e-3f},
        {"half floats blended", halves, linear, kSampleLevel0.c_str(), 0.375f, Red(1.25f), 1e-3f},
        {"two channels blended", pairOfTwo, linear, kSampleLevel0.c_str(), 0.5f, F(0.5f, 0.5f, 0, 1), 1.0f / 255},
        {"the two signed codes of -1 blended", minusOnes, linear, kSampleLevel0.c_str(), 0.5f, Red(-1), 1e-6f},
        {"the two 16-bit signed codes of -1 blended", wideMinusOnes, linear, kSampleLevel0.c_str(), 0.625f,
         F(-1, -1, 0, 1), 1e-6f},
        {"the two signed codes of -1 blended in four channels", signedColours, linear, kSampleLevel0.c_str(), 0.5f,
         F(-1, -1, -1, -1), 1e-6f},
        {"alpha of two bits blended", twoBitAlpha, linear, kSampleLevel0.c_str(), 0.5f, F(0.5f, 0.5f, 0.5f, 0.5f),
         1.0f / 1023},
        {"five and six bits blended, alpha 1", fiveSixFive, linear, kSampleLevel0.c_str(), 0.5f, F(0.5f, 0, 0.5f, 1),
         1.0f / 63},
        {"alpha alone blended, colour 0", alphaAlone, linear, kSampleLevel0.c_str(), 0.5f, F(0, 0, 0, 0.5f),
         1.0f / 255},
        {"an infinite half float blended", infiniteHalf, linear, kSampleLevel0.c_str(), 0.5f, Red(kInf), kExactBits},
        {"an infinite half float blended with three texels", infiniteCorner, linear, kSampleLevel0.c_str(), 0.5f,
         Red(kInf), kExactBits},
        {"levels of the two signed codes of -1 blended", signedLevels, mipLinear,
         "sample_l o0, $a, t1.xyzw, s0, l(0.5)", 0.5f, Red(-1), 1e-6f},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name, c.Texture, c.Sampler, c.Instruction, F(c.U, 0.5f), {}, c.Expected, c.Tolerance});
    }
}

// Linear filters of every dimension over texels that grow linearly, x + 4 y + 16 z + 100 L (z the slice of an
// array), where a blend of texels inside the level gives the value at the scaled position itself, and blends of levels
// of one value each (a cube's level L holding L + 1).
void AddDimensionFilterRows(std::vector<SRow>& rows)
{
    const auto value = [](uint32_t level, uint32_t x, uint32_t y, uint32_t z) {
        return static_cast<float>(x + 4 * y + 16 * z + 100 * level);
    };
    const auto at = [](float x, float y, float z, uint32_t level) { return x + 4 * y + 16 * z + 100.0f * level; };
    const STexture volume = SweptChain(D3D10DDIRESOURCE_TEXTURE3D, {4, 4, 4}, 2, value);
    const STexture line = SweptChain(D3D10DDIRESOURCE_TEXTURE1D, {8, 1, 1}, 2, value);
    const STexture slices = SweptChain(D3D10DDIRESOURCE_TEXTURE2D, {4, 4, 1}, 1, value, {}, 3);
    const STexture lineSlices = SweptChain(D3D10DDIRESOURCE_TEXTURE1D, {8, 1, 1}, 2, value, {}, 2);
    const STexture cube = CubeChain(1, 4, 3, LevelOfCube), cubes = CubeChain(2, 4, 3, LevelOfCube);
    const D3D10_DDI_SAMPLER_DESC trilinear = LevelSampler(kLinear);
    struct SCase {
        const char* Name;
        const STexture& Texture;
        const char* Instruction;
        Vector A;
        float Reads;
    };
    const SCase kCases[] = {
        // (0.4375, 0.5625, 0.3125) of 4 texels a side is (1.25, 1.75, 0.75) less half a texel.
        {"linear of a volume", volume, kSampleLevel0.c_str(), F(0.4375f, 0.5625f, 0.3125f), at(1.25f, 1.75f, 0.75f, 0)},
        // Level 1 is 2 texels a side: (0.375, 0.625, 0.125).
        {"trilinear of a volume", volume, "sample_l o0, $a, t1.xyzw, s0, l(0.5)", F(0.4375f, 0.5625f, 0.3125f),
         (at(1.25f, 1.75f, 0.75f, 0) + at(0.375f, 0.625f, 0.125f, 1)) / 2},
        // u = 0.40625 is 2.75 of level 0's 8 texels and 1.125 of level 1's 4.
        {"trilinear of a 1D texture", line, "sample_l o0, $a, t1.xyzw, s0, l(0.25)", F(0.40625f),
         0.75f * at(2.75f, 0, 0, 0) + 0.25f * at(1.125f, 0, 0, 1)},
        {"trilinear of a 1D array's slice", lineSlices, "sample_l o0, $a, t1.xyzw, s0, l(0.25)", F(0.40625f, 1),
         0.75f * at(2.75f, 0, 1, 0) + 0.25f * at(1.125f, 0, 1, 1)},
        // The slice is not blended: 1.4 reads slice 1 alone.
        {"linear of a 2D array's slice", slices, kSampleLevel0.c_str(), F(0.4375f, 0.5625f, 1.4f),
         at(1.25f, 1.75f, 1, 0)},
        {"trilinear of a cube", cube, "sample_l o0, $a, t1.xyzw, s0, l(0.5)", F(0.3f, 0.2f, 1), 1.5f},
        {"trilinear of a cube array", cubes, "sample_l o0, $a, t1.xyzw, s0, l(1.25)", F(0.3f, 0.2f, -1, 1), 102.25f},
    };
    for (const SCase& c : kCases) {
        rows.push_back({c.Name, c.Texture, trilinear, c.Instruction, c.A, {}, Red(c.Reads), 1e-3f});
    }
    // Comparisons of a cube's levels, and of a 1D array's: 1.5 is less than the cube's levels 1 and 2, and 50 than
    // every texel of the array's level 0 in slice 1 (from 16) and of level 1 (from 100), not of slice 0's level 0.
    for (const auto& [name, texture, address, reference, bias, filter, reads] :
         {std::tuple{"comparison of a cube's level 0", cube, F(0.3f, 0.2f, 1), 1.5f, 0.0f, kLinear, 0.0f},
          std::tuple{"comparison of a cube blended toward level 1", cube, F(0.3f, 0.2f, 1), 1.5f, 0.5f, kLinear, 0.5f},
          std::tuple{"comparison of a cube's level 1", cube, F(0.3f, 0.2f, 1), 1.5f, 1.0f, kPoint, 1.0f},
          std::tuple{"comparison of a 1D array's slice 0 blended toward level 1", lineSlices, F(0.40625f, 0), 50.0f,
                     0.25f, kLinear, 0.25f},
          std::tuple{"comparison of a 1D array's slice 1", lineSlices, F(0.40625f, 1), 50.0f, 0.0f, kLinear, 0.0f}}) {
        D3D10_DDI_SAMPLER_DESC comparison =
            LevelSampler(filter == kLinear ? D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR
                                           : D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
                         bias);
        comparison.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
        rows.push_back({name, texture, comparison, "sample_c_lz o0, $a, t1.xxxx, s0, $b.x", address, F(reference),
                        F(reads), 1e-3f, 0x1});
    }
    // An anisotropic filter of a 2D array measures its footprint as a 2D texture's: 4 by 1 texels, level 0 (CPU
    // path alone, as for 2D textures).
    const STexture levelSlices = SweptChain(
        D3D10DDIRESOURCE_TEXTURE2D, {16, 16, 1}, 5,
        [](uint32_t level, uint32_t, uint32_t, uint32_t z) { return static_cast<float>(level + 10 * z); }, {}, 2);
    rows.push_back({"anisotropic footprint of 4 by 1 of a 2D array's slice", levelSlices,
                    LevelSampler(D3D10_DDI_FILTER_ANISOTROPIC), "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, $b.zwzz",
                    F(0.5f, 0.5f, 1), F(0.25f, 0, 0, 1.0f / 16), Red(10), 1.0f / 32});
    rows.back().CpuPathOnly = true;
}

// The sweep of filters and levels, a table of its own beside the main one.
std::vector<SRow> FilterSweepRows()
{
    std::vector<SRow> rows;
    AddFilterSweepRows(rows);
    AddAnisotropySweepRows(rows);
    AddLevelSizeRows(rows);
    AddFormatFilterRows(rows);
    AddDimensionFilterRows(rows);
    return rows;
}

// ---- The gathers swept: formats, samplers, addressing and offsets that the rows above leave out ----

// A gather uses only the sampler's addressing modes and reads the view's most detailed level: its filter, its
// anisotropy, its bias and its level clamps count for nothing, and a sample of the same view through the same sampler
// beside it filters as the sampler says (22.4.2, 22.4.4). Float texels come back as they are, denormals, zeros of
// either sign and infinities too; other formats decode as any read does, sRGB through its curve and its alpha
// linearly, integers as integers, and the channels of a format in its own order. The addresses wrap, mirror and clamp
// per texel at any size, and gather4_po takes the low six bits of each offset as a signed number, -32 to 31.
void AddGatherSweepRows(std::vector<SRow>& rows)
{
    const std::string gather = "gather4 o0, $a, t1.xyzw, s0.x";
    const std::string offsetGather = "gather4_po o0, $a, $b, t1.xyzw, s0.x";
    // Slice 0 of the array holds the grid at level 0 and 1000 more at level 1: the footprint at (0.5, 0.5) is the
    // grid's texels (1, 1) to (2, 2), whatever the sampler's filter or levels.
    STexture levels = ArrayTexture({}, 1);
    levels.View = {.Dimension = D3D10DDIRESOURCE_TEXTURE2D};
    levels.Declaration = "texture2d";
    const Vector levelZero = Gathered(SGridSampler{}.Gather(0.5f, 0.5f));
    const struct {
        const char* Name;
        D3D10_DDI_SAMPLER_DESC Sampler;
    } kSamplers[] = {
        {"a linear filter", LevelSampler(kLinear, 0, -FLT_MAX, FLT_MAX)},
        {"an anisotropic filter", LevelSampler(D3D10_DDI_FILTER_ANISOTROPIC, 0, -FLT_MAX, FLT_MAX)},
        {"a bias of 15", LevelSampler(kLinear, 15, -FLT_MAX, FLT_MAX)},
        {"levels clamped to 1", LevelSampler(kPoint, 0, 1, 1)},
        {"a MaxLOD below 0", LevelSampler(kLinear, 0, -FLT_MAX, -1)},
    };
    for (const auto& s : kSamplers) {
        rows.push_back(
            {std::string("gather4 under ") + s.Name, levels, s.Sampler, gather, F(0.5f, 0.5f), {}, levelZero, 0});
        rows.push_back({std::string("gather4_po under ") + s.Name, levels, s.Sampler, offsetGather, F(0.5f, 0.5f),
                        I(0, 0), levelZero, 0, 0xF, Model::Five});
    }
    // Beside a sample of the same view through the same linear sampler: the sample blends the four texels of the
    // footprint equally at level 0, or reads level 1's 1000 + grid under the bias; the gather keeps level 0's texels.
    const float blended = (GridValue(1, 1) + GridValue(2, 1) + GridValue(1, 2) + GridValue(2, 2)) / 4;
    rows.push_back({"gather4 after a linear sample of the same view",
                    levels,
                    LevelSampler(kLinear, 0, -FLT_MAX, FLT_MAX),
                    "sample_l r0, $a, t1.xyzw, s0, l(0); gather4 o0, $a, t1.xyzw, s0.x; mov o0.w, r0.x",
                    F(0.5f, 0.5f),
                    {},
                    F(GridValue(1, 2), GridValue(2, 2), GridValue(2, 1), blended),
                    1e-5f});
    rows.push_back({"a linear sample at level 1 after gather4 of the same view",
                    levels,
                    LevelSampler(kLinear, 0, -FLT_MAX, FLT_MAX),
                    "gather4 r0, $a, t1.xyzw, s0.x; sample_l o0, $a, t1.xyzw, s0, l(1.0); mov o0.yzw, r0.yyzw",
                    F(0.5f, 0.5f),
                    {},
                    F(1000 + (GridValue(0, 0) + GridValue(1, 0) + GridValue(0, 1) + GridValue(1, 1)) / 4,
                      GridValue(2, 2), GridValue(2, 1), GridValue(1, 1)),
                    1e-4f});

    // Float texels gathered as they are: (0, 0) a denormal, (1, 0) minus zero, (0, 1) infinity, (1, 1) minus it.
    const float denormal = std::bit_cast<float>(0x00000005u);
    const std::vector<float> specials = {denormal, -0.0f, kInf, -kInf};
    const STexture special{{.Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 2}, BytesOf(specials)};
    std::vector<float> pairs;
    for (const float value : specials) {
        pairs.insert(pairs.end(), {1.0f, value});
    }
    const STexture specialGreen{{.Format = DXGI_FORMAT_R32G32_FLOAT, .Width = 2, .Height = 2}, BytesOf(pairs)};
    const Vector unaltered = F(kInf, -kInf, -0.0f, denormal);
    rows.push_back({"gather4 of float specials",
                    special,
                    Sampler(kPoint, kClamp),
                    gather,
                    F(0.5f, 0.5f),
                    {},
                    unaltered,
                    kExactBits});
    rows.push_back({"gather4_po of float specials", special, Sampler(kPoint, kClamp), offsetGather, F(0.5f, 0.5f),
                    I(0, 0), unaltered, kExactBits, 0xF, Model::Five});
    rows.push_back({"gather4 of green float specials",
                    specialGreen,
                    Sampler(kPoint, kClamp),
                    "gather4 o0, $a, t1.xyzw, s0.y",
                    F(0.5f, 0.5f),
                    {},
                    unaltered,
                    kExactBits,
                    0xF,
                    Model::Five});

    // Formats of two by two texels, gathered at their centre: (0, 1), (1, 1), (1, 0), (0, 0).
    const auto square = [](DXGI_FORMAT format, std::vector<uint8_t> bytes, const char* type = "float") {
        STexture texture{{.Format = format, .Width = 2, .Height = 2}, std::move(bytes)};
        texture.ReturnType = type;
        return texture;
    };
    const STexture srgb =
        square(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {10, 0, 0, 0, 64, 0, 0, 51, 128, 0, 0, 102, 255, 0, 0, 255});
    const STexture bgra =
        square(DXGI_FORMAT_B8G8R8A8_UNORM, {0, 0, 51, 0, 255, 0, 102, 0, 0, 0, 153, 0, 255, 0, 204, 0});
    const STexture fiveSixFive =
        square(DXGI_FORMAT_B5G6R5_UNORM, WordBytes<uint16_t>({0x001F, 0x0001, 0x0010, 0x0000}));
    const STexture tenBits =
        square(DXGI_FORMAT_R10G10B10A2_UNORM, WordBytes<uint32_t>({0u << 30, 1u << 30, 2u << 30, 3u << 30}));
    const STexture signedBytes =
        square(DXGI_FORMAT_R8G8B8A8_SINT, {0, 0, 0, 0x80, 0, 0, 0, 0xFF, 0, 0, 0, 0x7F, 0, 0, 0, 5}, "sint");
    const STexture words = square(DXGI_FORMAT_R32_UINT, WordBytes<uint32_t>({0xFFFFFFFFu, 0x80000000u, 7, 0}), "uint");
    const STexture halves = square(DXGI_FORMAT_R16_UINT, WordBytes<uint16_t>({65535, 1, 32768, 2}), "uint");
    // A view reads its own format of the resource's family: the sRGB texels from a typeless resource as sRGB and as
    // unsigned integers, and the 32-bit words as integers.
    const auto viewedAs = [](STexture texture, DXGI_FORMAT resource, DXGI_FORMAT view, const char* type) {
        texture.Resource.Format = resource;
        texture.View.Format = view;
        texture.ReturnType = type;
        return texture;
    };
    const STexture typelessSrgb =
        viewedAs(srgb, DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, "float");
    const STexture typelessBytes = viewedAs(srgb, DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_UINT, "uint");
    const STexture typelessWords = viewedAs(words, DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_UINT, "uint");
    const struct {
        const char* Name;
        const STexture& Texture;
        const char* Instruction;
        Vector Reads;
        float Tolerance;
        Model Needs;
    } kFormats[] = {
        {"gather4 of sRGB red", srgb, "gather4 o0, $a, t1.xyzw, s0.x", F(Srgb(128), Srgb(255), Srgb(64), Srgb(10)),
         2e-4f, Model::Five},
        {"gather4 of sRGB alpha", srgb, "gather4 o0, $a, t1.xyzw, s0.w", F(0.4f, 1, 0.2f, 0), 1e-6f, Model::Five},
        {"gather4 of red of blue, green, red and alpha", bgra, "gather4 o0, $a, t1.xyzw, s0.x",
         F(0.6f, 0.8f, 0.4f, 0.2f), 1e-6f, Model::Five},
        {"gather4 of blue of blue, green, red and alpha", bgra, "gather4 o0, $a, t1.xyzw, s0.z", F(0, 1, 1, 0), 1e-6f,
         Model::Five},
        {"gather4 of blue of five, six and five bits", fiveSixFive, "gather4 o0, $a, t1.xyzw, s0.z",
         F(16.0f / 31, 0, 1.0f / 31, 1), 1e-6f, Model::Five},
        {"gather4 of two bits of alpha", tenBits, "gather4 o0, $a, t1.xyzw, s0.w", F(2.0f / 3, 1, 1.0f / 3, 0), 1e-6f,
         Model::Five},
        {"gather4 of signed integer alpha", signedBytes, "gather4 o0, $a, t1.xyzw, s0.w", I(127, 5, -1, -128),
         kExactBits, Model::Five},
        {"gather4 of 32-bit unsigned integers", words, "gather4 o0, $a, t1.xyzw, s0.x",
         Vector{7, 0, 0x80000000u, 0xFFFFFFFFu}, kExactBits, Model::Five},
        {"gather4 of 16-bit unsigned integers", halves, "gather4 o0, $a, t1.xyzw, s0.x", Vector{32768, 2, 1, 65535},
         kExactBits, Model::Five},
        {"gather4 of sRGB red viewed from a typeless resource", typelessSrgb, "gather4 o0, $a, t1.xyzw, s0.x",
         F(Srgb(128), Srgb(255), Srgb(64), Srgb(10)), 2e-4f, Model::Five},
        {"gather4 of integer alpha viewed from a typeless resource", typelessBytes, "gather4 o0, $a, t1.xyzw, s0.w",
         I(102, 255, 51, 0), kExactBits, Model::Five},
        {"gather4 of words viewed from a typeless resource", typelessWords, "gather4 o0, $a, t1.xyzw, s0.x",
         Vector{7, 0, 0x80000000u, 0xFFFFFFFFu}, kExactBits, Model::Five},
    };
    for (const auto& f : kFormats) {
        rows.push_back({f.Name,
                        f.Texture,
                        Sampler(kPoint, kClamp),
                        f.Instruction,
                        F(0.5f, 0.5f),
                        {},
                        f.Reads,
                        f.Tolerance,
                        0xF,
                        f.Needs});
    }

    // Addressing per texel on three by three texels, 1 + x + 3 y, a size that no mask of bits wraps: the footprint at
    // (0, 0) reaches texel -1 on both axes, at (1, 1) texel 3, and gather4_po's offsets move it by their low six bits.
    const auto three = [](int32_t x, int32_t y) { return static_cast<float>(1 + x + 3 * y); };
    std::vector<float> threeTexels;
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            threeTexels.push_back(three(x, y));
        }
    }
    const STexture threeByThree{{.Format = DXGI_FORMAT_R32_FLOAT, .Width = 3, .Height = 3}, BytesOf(threeTexels)};
    const auto footprint = [&](D3D10_DDI_TEXTURE_ADDRESS_MODE u, D3D10_DDI_TEXTURE_ADDRESS_MODE v, float at, int32_t dx,
                               int32_t dy) {
        const auto i = static_cast<int32_t>(std::floor(at * 3 - 0.5f)) + dx;
        const auto j = static_cast<int32_t>(std::floor(at * 3 - 0.5f)) + dy;
        const auto fetch = [&](int32_t x, int32_t y) {
            const std::optional<int32_t> ax = Address(u, x, 3), ay = Address(v, y, 3);
            return ax && ay ? three(*ax, *ay) : 0.25f; // the border's red
        };
        return F(fetch(i, j + 1), fetch(i + 1, j + 1), fetch(i + 1, j), fetch(i, j));
    };
    const auto modeName = [](D3D10_DDI_TEXTURE_ADDRESS_MODE mode) {
        switch (mode) {
        case kWrap:
            return "wrap";
        case kMirror:
            return "mirror";
        case kMirrorOnce:
            return "mirror once";
        case kBorder:
            return "border";
        default:
            return "clamp";
        }
    };
    const std::pair<D3D10_DDI_TEXTURE_ADDRESS_MODE, D3D10_DDI_TEXTURE_ADDRESS_MODE> kModes[] = {
        {kWrap, kWrap},     {kMirror, kMirror}, {kMirrorOnce, kMirrorOnce}, {kClamp, kClamp},
        {kBorder, kBorder}, {kMirror, kBorder}, {kWrap, kMirrorOnce},
    };
    for (const auto& [u, v] : kModes) {
        D3D10_DDI_SAMPLER_DESC sampler = Sampler(kPoint, u);
        sampler.AddressV = v;
        const std::string modes = std::string(modeName(u)) + " by " + modeName(v);
        for (const float at : {0.0f, 1.0f}) {
            rows.push_back({"gather4 of three texels, " + modes + ", at " + Decimal(at),
                            threeByThree,
                            sampler,
                            gather,
                            F(at, at),
                            {},
                            footprint(u, v, at, 0, 0),
                            0});
        }
    }
    // The offsets' low six bits, as signed numbers: 31 and -32 are their ends, 32 is -32, -33 is 31 and 0x7FFFFFE0 is
    // -32; wrapped on three texels each of them lands apart from what the whole number would.
    const struct {
        int32_t X, Y;
        int32_t Dx, Dy; // as the low six bits make them
    } kOffsets[] = {{31, -32, 31, -32}, {32, -33, -32, 31}, {0x7FFFFFE0, 0x3F, -32, -1}, {-64, 95, 0, 31}};
    D3D10_DDI_SAMPLER_DESC wrap = Sampler(kPoint, kWrap);
    for (const auto& o : kOffsets) {
        const std::string name =
            "gather4_po of three texels, offsets " + std::to_string(o.X) + ", " + std::to_string(o.Y);
        rows.push_back({name, threeByThree, wrap, offsetGather, F(0.5f, 0.5f), I(o.X, o.Y, 1 << 30, -7),
                        footprint(kWrap, kWrap, 0.5f, o.Dx, o.Dy), 0, 0xF, Model::Five});
        D3D10_DDI_SAMPLER_DESC lessWrap = PointLess();
        lessWrap.AddressU = lessWrap.AddressV = lessWrap.AddressW = kWrap;
        // LESS than 4.5 passes at the texels from 5 up.
        const Vector texels = footprint(kWrap, kWrap, 0.5f, o.Dx, o.Dy);
        Vector passed;
        for (size_t c = 0; c < 4; ++c) {
            passed[c] = std::bit_cast<uint32_t>(4.5f < std::bit_cast<float>(texels[c]) ? 1.0f : 0.0f);
        }
        rows.push_back({"gather4_po_c of three texels, offsets " + std::to_string(o.X) + ", " + std::to_string(o.Y),
                        threeByThree, lessWrap, "gather4_po_c o0, $a, $b, t1.xyzw, s0.x, l(4.5)", F(0.5f, 0.5f),
                        I(o.X, o.Y), passed, 0, 0xF, Model::Five});
    }

    // A 2D array from its second slice: gather4_po_c at the view's slice 0 with offset (1, 1) compares the grid's
    // texels (2, 2) to (3, 3) of slice 1, 100 + 11 to 100 + 16, LESS than 113.5.
    STexture secondSlice = ArrayTexture({.First = 1, .Count = 1});
    const D3D10_DDI_SAMPLER_DESC less = PointLess();
    const auto over = [](float texel, float reference) { return reference < texel ? 1.0f : 0.0f; };
    rows.push_back({"gather4_po_c of a 2D array viewed from its second slice", secondSlice, less,
                    "gather4_po_c o0, $a, $b, t1.xyzw, s0.x, l(113.5)", F(0.5f, 0.5f, 0), I(1, 1),
                    F(over(100 + GridValue(2, 3), 113.5f), over(100 + GridValue(3, 3), 113.5f),
                      over(100 + GridValue(3, 2), 113.5f), over(100 + GridValue(2, 2), 113.5f)),
                    0, 0xF, Model::Five});
    // A cube array from its second cube: the view's cube 0 toward +X reads the resource's cube 1, gathered and
    // compared; and the third cube of a whole array by its index.
    STexture fromCube1 = Cubes(3);
    fromCube1.View = {.First = 6, .Count = 12};
    const auto face0 = [](int32_t cube) {
        return F(CubeValue(cube, 0, 0, 1), CubeValue(cube, 0, 1, 1), CubeValue(cube, 0, 1, 0),
                 CubeValue(cube, 0, 0, 0));
    };
    rows.push_back({"gather4 of a cube array viewed from its second cube",
                    fromCube1,
                    Sampler(kPoint, kClamp),
                    gather,
                    F(1, 0.5f, 0.5f, 0),
                    {},
                    face0(1),
                    0});
    rows.push_back({"gather4 of the view's second cube, viewed from the second",
                    fromCube1,
                    Sampler(kPoint, kClamp),
                    gather,
                    F(1, 0.5f, 0.5f, 1),
                    {},
                    face0(2),
                    0});
    // LESS than 102.5: texels 101 to 104 of cube 1's +X pass from 103 on.
    const Vector cubeTexels = face0(1);
    Vector cubePassed;
    for (size_t c = 0; c < 4; ++c) {
        cubePassed[c] = std::bit_cast<uint32_t>(over(std::bit_cast<float>(cubeTexels[c]), 102.5f));
    }
    rows.push_back({"gather4_c of a cube array viewed from its second cube",
                    fromCube1,
                    less,
                    "gather4_c o0, $a, t1.xyzw, s0.x, l(102.5)",
                    F(1, 0.5f, 0.5f, 0),
                    {},
                    cubePassed,
                    0,
                    0xF,
                    Model::Five});

    // Cubes viewed from their second level: the view's most detailed level is the resource's level 1, 100 c + 2 on
    // every face of cube c, gathered and compared (LESS than 101.5 passes at cube 1's 102 alone).
    STexture cubeFromLevel1 = CubeChain(1, 4, 3, LevelOfCube);
    cubeFromLevel1.View = {.FirstMip = 1};
    STexture cubesFromLevel1 = CubeChain(2, 4, 3, LevelOfCube);
    cubesFromLevel1.View = {.FirstMip = 1, .First = 6, .Count = 6};
    D3D10_DDI_SAMPLER_DESC lessLevels = less;
    lessLevels.MinLOD = -FLT_MAX;
    lessLevels.MaxLOD = FLT_MAX;
    rows.push_back({"gather4 of a cube viewed from its second level",
                    cubeFromLevel1,
                    LevelSampler(kPoint),
                    gather,
                    F(1, 0.5f, 0.5f),
                    {},
                    F(2, 2, 2, 2),
                    0});
    rows.push_back({"gather4 of a cube array viewed from its second level and cube",
                    cubesFromLevel1,
                    LevelSampler(kPoint),
                    gather,
                    F(-0.5f, 1, 0.5f, 0),
                    {},
                    F(102, 102, 102, 102),
                    0});
    rows.push_back({"gather4_c of a cube array viewed from its second level and cube",
                    cubesFromLevel1,
                    lessLevels,
                    "gather4_c o0, $a, t1.xyzw, s0.x, l(101.5)",
                    F(0.5f, 0.5f, -1, 0),
                    {},
                    F(1, 1, 1, 1),
                    0,
                    0xF,
                    Model::Five});
    // A comparison's filter counts for nothing in a gather: off the texels' centres a linear or an anisotropic
    // comparison still gives each texel's own result, 0 or 1, of the depth grid's footprint LESS than 0.4.
    const SGridSampler depthGrid{.Value = DepthValue};
    const STexture depths = GridTexture(DepthValue);
    std::array<float, 4> footprintAt = depthGrid.Gather(0.4f, 0.6f);
    for (float& texel : footprintAt) {
        texel = 0.4f < texel ? 1.0f : 0.0f;
    }
    for (const D3D10_DDI_FILTER filter :
         {D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC}) {
        D3D10_DDI_SAMPLER_DESC filtered = MaxAnisotropy(less, 16);
        filtered.Filter = filter;
        const std::string by = filter == D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC ? "an anisotropic" : "a linear";
        rows.push_back({"gather4_c under " + by + " comparison filter",
                        depths,
                        filtered,
                        "gather4_c o0, $a, t1.xyzw, s0.x, l(0.4)",
                        F(0.4f, 0.6f),
                        {},
                        Gathered(footprintAt),
                        0,
                        0xF,
                        Model::Five});
        rows.push_back({"gather4_po_c under " + by + " comparison filter", depths, filtered,
                        "gather4_po_c o0, $a, $b, t1.xyzw, s0.x, l(0.4)", F(0.4f, 0.6f), I(0, 0), Gathered(footprintAt),
                        0, 0xF, Model::Five});
    }

    // The largest textures, 8192 texels wide from feature level 10 and 16384 from 11: the footprint between the last
    // two texels, and wrapped at 0 between the last and the first, each of both rows.
    for (const auto& [size, needs] : {std::pair{8192, Model::Four}, std::pair{16384, Model::Five}}) {
        const auto s = static_cast<float>(size);
        const STexture wide = TwoRowsOf(size);
        rows.push_back({"gather4 of the last texels of " + std::to_string(size),
                        wide,
                        Sampler(kPoint, kClamp),
                        gather,
                        F((s - 1) / s, 0.5f),
                        {},
                        F(s - 2 + 20000, s - 1 + 20000, s - 1, s - 2),
                        0,
                        0xF,
                        needs});
        rows.push_back({"gather4 wrapped at 0 of " + std::to_string(size),
                        wide,
                        Sampler(kPoint, kWrap),
                        gather,
                        F(0, 0.5f),
                        {},
                        F(s - 1 + 20000, 20000, 0, s - 1),
                        0,
                        0xF,
                        needs});
    }

    // The address components that a dimension does not read count for nothing: w of a 2D array, w of a cube, z and w
    // of a 2D texture under gather4_po.
    std::array<float, 4> secondSliceTexels = SGridSampler{}.Gather(0.5f, 0.5f);
    for (float& texel : secondSliceTexels) {
        texel += 100;
    }
    rows.push_back({"gather4 of a 2D array with w set",
                    ArrayTexture(),
                    Sampler(kPoint, kClamp),
                    gather,
                    F(0.5f, 0.5f, 1, 7),
                    {},
                    Gathered(secondSliceTexels),
                    0});
    rows.push_back({"gather4_c of a 2D array with w set",
                    ArrayTexture(),
                    less,
                    "gather4_c o0, $a, t1.xyzw, s0.x, l(107.5)",
                    F(0.5f, 0.5f, 1, 7),
                    {},
                    F(over(secondSliceTexels[0], 107.5f), over(secondSliceTexels[1], 107.5f),
                      over(secondSliceTexels[2], 107.5f), over(secondSliceTexels[3], 107.5f)),
                    0,
                    0xF,
                    Model::Five});
    rows.push_back({"gather4_po of a 2D array with w set", ArrayTexture(), Sampler(kPoint, kClamp), offsetGather,
                    F(0.5f, 0.5f, 1, 7), I(0, 0, 5, 5), Gathered(secondSliceTexels), 0, 0xF, Model::Five});
    rows.push_back({"gather4 of a cube with w set",
                    Cubes(1),
                    Sampler(kPoint, kClamp),
                    gather,
                    F(1, 0.5f, 0.5f, 5),
                    {},
                    face0(0),
                    0});
    rows.push_back({"gather4_po of a 2D texture with z and w set", GridTexture(GridValue), Sampler(kPoint, kClamp),
                    offsetGather, F(0.5f, 0.5f, 3, 7), I(1, 0), Gathered(SGridSampler{}.Gather(0.5f, 0.5f, 1, 0)), 0,
                    0xF, Model::Five});

    // What earlier work wrote is what a gather reads: a clear of a target, gathered and compared (0.5 cleared into
    // R16_UNORM is the code that a reference of 0.5 is taken at), and a texel that an update wrote.
    constexpr uint32_t kTarget = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
    STexture clearedFloat{{.Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 2, .Bind = kTarget}, {}};
    clearedFloat.Cleared = Color{0.75f, 0, 0, 0};
    STexture clearedWord{{.Format = DXGI_FORMAT_R16_UNORM, .Width = 2, .Height = 2, .Bind = kTarget}, {}};
    clearedWord.Cleared = Color{0.5f, 0, 0, 0};
    D3D10_DDI_SAMPLER_DESC equal = PointLess();
    equal.ComparisonFunc = D3D10_DDI_COMPARISON_EQUAL;
    rows.push_back({"gather4 of a cleared target",
                    clearedFloat,
                    Sampler(kPoint, kClamp),
                    gather,
                    F(0.5f, 0.5f),
                    {},
                    F(0.75f, 0.75f, 0.75f, 0.75f),
                    0});
    rows.push_back({"gather4_c of a cleared target",
                    clearedWord,
                    equal,
                    "gather4_c o0, $a, t1.xyzw, s0.x, l(0.5)",
                    F(0.5f, 0.5f),
                    {},
                    F(1, 1, 1, 1),
                    0,
                    0xF,
                    Model::Five});
    STexture updated = GridTexture(GridValue);
    updated.Written = [](CDevice& device, const CResource& texture, std::vector<CResource>&) {
        const float texel = 99;
        device.Update(texture, std::as_bytes(std::span(&texel, 1)), 0, D3D10_DDI_BOX{1, 1, 0, 2, 2, 1});
    };
    rows.push_back({"gather4 of a texel that an update wrote",
                    updated,
                    Sampler(kPoint, kClamp),
                    gather,
                    F(0.5f, 0.5f),
                    {},
                    F(GridValue(1, 2), GridValue(2, 2), GridValue(2, 1), 99),
                    0});

    // Immediate offsets at their ends, -8 and 7, wrapped on three texels; and gather4_po's offsets read through their
    // operand's swizzle.
    rows.push_back({"gather4 of three texels, immediate offsets -8, 7",
                    threeByThree,
                    wrap,
                    "gather4_aoffimmi(-8,7,0) o0, $a, t1.xyzw, s0.x",
                    F(0.5f, 0.5f),
                    {},
                    footprint(kWrap, kWrap, 0.5f, -8, 7),
                    0});
    rows.push_back({"gather4_po of three texels, offsets swizzled", threeByThree, wrap,
                    "gather4_po o0, $a, $b.wzyx, t1.xyzw, s0.x", F(0.5f, 0.5f), I(5, 5, 1, -1),
                    footprint(kWrap, kWrap, 0.5f, -1, 1), 0, 0xF, Model::Five});
    // Coordinates of 2^23 and more are whole: wrapped they are 0, where the footprint takes the last texel and the
    // first; mirrored from 2^24 on as well.
    const SGridSampler wrapped{.U = kWrap, .V = kWrap}, mirrored{.U = kMirror, .V = kMirror};
    const STexture grid = GridTexture(GridValue);
    for (const float u : {3e9f, -3e9f, 1e20f, 16777216.0f}) {
        for (const auto& [mode, name, reads] :
             {std::tuple{kWrap, " wrapped", &wrapped}, std::tuple{kMirror, " mirrored", &mirrored}}) {
            rows.push_back({std::string("gather4") + name + " at u = " + Decimal(u),
                            grid,
                            Sampler(kPoint, mode),
                            gather,
                            F(u, 0.375f),
                            {},
                            Gathered(reads->Gather(0, 0.375f)),
                            0});
        }
    }
    rows.push_back({"gather4_po wrapped at u = 3e+09", grid, Sampler(kPoint, kWrap), offsetGather, F(3e9f, 0.375f),
                    I(1, 0), Gathered(wrapped.Gather(0, 0.375f, 1, 0)), 0, 0xF, Model::Five});

    // A border colour outside the range of a normalised format is clamped into it, for each texel gathered and for
    // each texel compared: the footprint at (0, 0) has texel (0, 0), second in gather's order, inside.
    const STexture oneByte = OneTexel(DXGI_FORMAT_R8_UNORM, {51});
    const STexture oneSigned = OneTexel(DXGI_FORMAT_R8_SNORM, {0x81});
    const struct {
        const char* Name;
        const STexture& Texture;
        float Border;
        Vector Reads;
    } kBorders[] = {
        {"gather4 of a border above an unsigned normalised range", oneByte, 1.5f, F(1, 0.2f, 1, 1)},
        {"gather4 of a border below an unsigned normalised range", oneByte, -0.5f, F(0, 0.2f, 0, 0)},
        {"gather4 of a border below a signed normalised range", oneSigned, -2, F(-1, -1, -1, -1)},
    };
    for (const auto& b : kBorders) {
        rows.push_back(
            {b.Name, b.Texture, Sampler(kPoint, kBorder, {b.Border, 0, 0, 0}), gather, F(0, 0), {}, b.Reads, 1e-6f});
    }
    // R16_UNORM holding 1 under a border of -0.5, which clamps to 0: EQUAL to 0 passes at the border alone.
    const STexture oneWord = OneTexel(DXGI_FORMAT_R16_UNORM, WordBytes<uint16_t>({65535}));
    D3D10_DDI_SAMPLER_DESC equalBorder =
        Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kBorder, {-0.5f, 0, 0, 0});
    equalBorder.ComparisonFunc = D3D10_DDI_COMPARISON_EQUAL;
    rows.push_back({"gather4_c of a border below the format's range",
                    oneWord,
                    equalBorder,
                    "gather4_c o0, $a, t1.xyzw, s0.x, l(0.0)",
                    F(0, 0),
                    {},
                    F(1, 0, 1, 1),
                    0,
                    0xF,
                    Model::Five});
    rows.push_back({"gather4_po_c of a border below the format's range", oneWord, equalBorder,
                    "gather4_po_c o0, $a, $b, t1.xyzw, s0.x, l(0.0)", F(0, 0), I(0, 0), F(1, 0, 1, 1), 0, 0xF,
                    Model::Five});
}

std::vector<SRow> Rows()
{
    std::vector<SRow> rows;
    AddFilterAndAddressRows(rows);
    AddOffsetAxisRows(rows);
    AddBorderColourRows(rows);
    AddLevelRows(rows);
    AddLevelClampRows(rows);
    AddEmptiedViewRows(rows);
    AddLoadRows(rows);
    AddOneSliceViewRows(rows);
    AddSwizzledResultRows(rows);
    AddSwizzledOperandRows(rows);
    AddUnreadAddressRows(rows);
    AddKeptOperandRows(rows);
    AddGatherRows(rows);
    AddComparisonRows(rows);
    AddFormatRows(rows);
    AddShapeBoundRows(rows);
    AddDepthRows(rows);
    AddMissingComponentRows(rows);
    AddExactConversionRows(rows);
    AddComponentsByDimensionRows(rows);
    AddBlockRows(rows);
    AddBlockFilterRows(rows);
    AddBlockCopyRows(rows);
    AddCubeRows(rows);
    AddClampedDimensionRows(rows);
    AddSharedSamplerRows(rows);
    AddCrowdedSamplerRows(rows);
    AddQueryRows(rows);
    AddIgnoredComponentRows(rows);
    AddLargestTextureRows(rows);
    return rows;
}

// ---- Running the rows ----

// A row's program but for its stage: the declarations of its views and sampler, its temporaries and its read.
struct SRowProgram {
    std::string Declarations, Temps, Read;
};

SRowProgram RowProgram(const SRow& row, bool computes)
{
    const bool comparison = row.Sampler.Filter >= D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT &&
                            row.Sampler.Filter <= D3D10_DDI_FILTER_COMPARISON_ANISOTROPIC;
    // A view without a return type (raw or structured) names its slot where its declaration puts it, as $slot.
    const auto declaration = [](const STexture& texture, const char* slot) {
        const std::string& type = texture.ReturnType;
        if (type.empty()) {
            return "dcl_resource_" + ReplaceAll(texture.Declaration, "$slot", slot) + "; ";
        }
        return "dcl_resource_" + texture.Declaration + " (" + type + "," + type + "," + type + "," + type + ") " +
               slot + "; ";
    };
    std::string declarations = declaration(row.Texture, "t1") + (row.Second ? declaration(*row.Second, "t2") : "") +
                               (comparison ? "dcl_sampler s0, mode_comparison; " : "dcl_sampler s0, mode_default; ");
    std::string instruction = row.Instruction;
    // Slots that the row reads with nothing bound to them, each declared as its name says (the longer names first).
    constexpr std::array<std::array<const char*, 3>, 3> kUnbound = {{
        {"$unboundms", "texture2dms(4)", "t6"},
        {"$unboundcube", "texturecube", "t5"},
        {"$unbound", "texture2d", "t7"},
    }};
    for (const auto& [placeholder, kind, slot] : kUnbound) {
        if (instruction.find(placeholder) != std::string::npos) {
            declarations += "dcl_resource_" + std::string(kind) + " (float,float,float,float) " + slot + "; ";
            instruction = ReplaceAll(instruction, placeholder, slot);
        }
    }
    for (uint32_t view = 3; view < 3 + row.Crowd; ++view) {
        const std::string slot = "t" + std::to_string(view);
        declarations += "dcl_resource_texture2d (float,float,float,float) " + slot + "; ";
        instruction += comparison ? "; sample_c_lz $u, $a, " + slot + ".xxxx, s0, l(0.5)"
                                  : "; sample_l $u, $a, " + slot + ".xyzw, s0, l(0.0)";
        instruction += "; add o0.z, o0.z, $u.x";
    }
    // The graphics stages keep their own temporaries in r1 and r2.
    return {declarations,
            row.Crowd != 0 ? "dcl_temps 3; "
            : row.Second   ? "dcl_temps 2; "
                           : "dcl_temps 1; ",
            ReplaceAll(ReplaceAll(instruction, "$t", computes ? "r0" : "r1"), "$u", computes ? "r4" : "r2")};
}

std::string ShaderOf(const SRow& row, ReadStage stage)
{
    const bool model5 = row.Needs == Model::Five || stage == ReadStage::Hull || stage == ReadStage::Domain;
    const std::string version = model5 ? "_5_0; " : "_4_1; ";
    auto [declarations, temps, read] = RowProgram(row, stage == ReadStage::Compute);
    switch (stage) {
    case ReadStage::Vertex:
        read = ReplaceAll(ReplaceAll(read, "$a", "v0"), "$b", "v1");
        return "vs" + version + declarations + "dcl_input v0; dcl_input v1; dcl_output o0.xyzw; " + temps + read +
               "; ret";
    case ReadStage::Geometry:
        read = ReplaceAll(ReplaceAll(read, "$a", "v[0][0]"), "$b", "v[0][1]");
        return "gs" + version + declarations +
               "dcl_input v[1][0]; dcl_input v[1][1]; dcl_inputprimitive point; dcl_outputtopology pointlist; "
               "dcl_output o0.xyzw; dcl_maxout 1; " +
               temps + read + "; emit; ret";
    case ReadStage::Pixel:
        read = ReplaceAll(ReplaceAll(ReplaceAll(read, "$a", "v0"), "$b", "v1"), "$p", "v2");
        return "ps" + version + declarations +
               "dcl_input_ps constant v0; dcl_input_ps constant v1; dcl_input_ps_siv linear noperspective v2.xy, "
               "position; dcl_output o0.xyzw; " +
               temps + read + "; ret";
    case ReadStage::Hull:
        return HullReadShader(declarations, temps + ReplaceAll(ReplaceAll(read, "$a", "v[0][0]"), "$b", "v[0][1]"));
    case ReadStage::Domain:
        return DomainReadShader(declarations,
                                temps + ReplaceAll(ReplaceAll(read, "$a", "vicp[0][0]"), "$b", "vicp[0][1]"));
    case ReadStage::Compute:
        break;
    }
    // One thread takes the inputs from cb0 and stores what it read at the start of u0.
    read = ReplaceAll(ReplaceAll(ReplaceAll(read, "o0", "r3"), "$a", "r1"), "$b", "r2");
    return "cs" + version + declarations + "dcl_constantbuffer cb0[2], immediateIndexed; dcl_uav_raw u0; " +
           (row.Crowd != 0 ? "dcl_temps 5; " : "dcl_temps 4; ") +
           "dcl_thread_group 1, 1, 1; "
           "mov r1, cb0[0]; mov r2, cb0[1]; " +
           read + "; store_raw u0.xyzw, l(0), r3.xyzw; ret";
}

// Dispatches the row's read once and gives the buffer that its thread stores into.
// The views of a row: t1, and t2 where the row has a second texture.
struct SRowViews {
    CShaderResourceView First;
    std::optional<CShaderResourceView> Second = {};

    void Bind(CDevice& device, Stage stage) const
    {
        device.SetShaderResource(stage, 1, First);
        if (Second) {
            device.SetShaderResource(stage, 2, *Second);
        }
    }

    void Unbind(CDevice& device, Stage stage) const
    {
        device.SetShaderResource(stage, 1, {});
        if (Second) {
            device.SetShaderResource(stage, 2, {});
        }
    }
};

CResource Dispatched(CDevice& device, const SRow& row, const SRowViews& views, const CSampler& sampler)
{
    const Vector inputs[] = {row.A, row.B};
    device.SetConstantBuffer(Stage::Compute, 0,
                             device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(inputs))));
    views.Bind(device, Stage::Compute);
    device.SetSampler(Stage::Compute, 0, sampler);
    const CResource output = DispatchedIntoRawView(device, ShaderOf(row, ReadStage::Compute));
    views.Unbind(device, Stage::Compute);
    return output;
}

bool Matches(const SRow& row, const Vector& read)
{
    return WordsMatch(row.Expected, read, row.Tolerance, row.Mask);
}

// Whether the device offers the resource's sample count in its format.
bool Multisamples(CDevice& device, const SResourceDescription& resource)
{
    return resource.SampleCount == 1 || device.QualityLevels(resource.Format, resource.SampleCount) > 0;
}

// Whether the device offers a format that it may refuse: the sub-sampled formats.
bool Offered(CDevice& device, DXGI_FORMAT format)
{
    const bool optional = format == DXGI_FORMAT_R8G8_B8G8_UNORM || format == DXGI_FORMAT_G8R8_G8B8_UNORM;
    return !optional || (device.FormatSupport(format) & D3D10_DDI_FORMAT_SUPPORT_SHADER_SAMPLE) != 0;
}

// The most levels that a view of the CPU path holds: 14, the chain of Welk's 8192 texels.
constexpr uint32_t kCpuPathLevels = 14;

// Issues rows' reads in every stage that they run in, and afterwards compares what each read.
class CRowReads {
public:
    explicit CRowReads(const SRun& run) : CRowReads(run, GetAdapterProfile(run.Profile)) {}

    // On a machine of the run's generation, kind and pace whose processor is that of `profile`.
    CRowReads(const SRun& run, const SAdapterProfile& profile)
        : m_Run(run), m_HasModel5(std::string_view(run.Profile) != "welk"),
          m_Points(profile, run.IsSwitching ? CDeviceKindSetting::kSwitchingMode : 0, run.Lags)
    {
    }

    CDevice& Device() { return m_Points.Device; }
    bool HasModel5() const { return m_HasModel5; }

    // The row must outlive the check.
    void Issue(const SRow& row, const CShaderResourceView& view, const CSampler& sampler)
    {
        Issue(row, SRowViews{view}, sampler);
    }

    void Issue(const SRow& row, const SRowViews& views, const CSampler& sampler)
    {
        CDevice& device = Device();
        Shader::Registers inputs = {};
        inputs[0] = row.A;
        inputs[1] = row.B;
        const uint32_t cpuPath =
            (m_Run.IsSwitching ? uint32_t{kStreamed} : 0u) | (m_HasModel5 ? 0u : uint32_t{kCompute});
        const uint32_t stages = row.CpuPathOnly ? cpuPath : row.Stages;
        // The stages whose reads are streamed out: a hull read's control points pass through a domain program, a
        // domain read's through the hull program that hands them on as they came.
        std::vector<ReadStage> streamed;
        if ((stages & kStreamed) != 0) {
            streamed = {ReadStage::Vertex, ReadStage::Geometry};
        }
        if ((stages & kTessellation) != 0 && m_HasModel5) {
            streamed.insert(streamed.end(), {ReadStage::Hull, ReadStage::Domain});
        }
        constexpr Stage kBound[] = {Stage::Vertex,  Stage::Geometry, Stage::Pixel,
                                    Stage::Compute, Stage::Hull,     Stage::Domain};
        for (const ReadStage stage : streamed) {
            const Stage bound = kBound[static_cast<size_t>(stage)];
            views.Bind(device, bound);
            device.SetSampler(bound, 0, sampler);
            if (stage == ReadStage::Hull) {
                m_Points.DrawPatch(ShaderOf(row, stage), std::string(kPassingReadDomainShader), inputs, 4, 1);
            } else if (stage == ReadStage::Domain) {
                m_Points.DrawPatch(PassingHullShader("1.0"), ShaderOf(row, stage), inputs, 4, 1);
            } else {
                m_Points.Draw(ShaderOf(row, stage), std::span(&inputs, 1), 4, 1);
            }
            // A switching device may draw the reads of a multisampled view on the hardware path, those of a
            // view of more levels than the CPU path's views hold, and a crowded row's program.
            if (m_Run.IsSwitching && row.Texture.Resource.SampleCount == 1 &&
                row.Texture.Resource.MipLevels <= kCpuPathLevels && row.Crowd == 0) {
                EXPECT_TRUE(m_Points.RanOnCpu())
                    << row.Name << " in the " << StageName(stage) << " stage ran on the hardware path";
            }
            m_Drawn.push_back({&row, stage, m_Points.Streamed.size() - 1, {}});
            views.Unbind(device, bound);
        }
        for (const ReadStage stage : streamed) {
            if (stage == ReadStage::Geometry || stage == ReadStage::Hull || stage == ReadStage::Domain) {
                device.SetShader(kBound[static_cast<size_t>(stage)], {});
            }
        }
        if ((stages & kCompute) != 0) {
            m_Drawn.push_back({&row, ReadStage::Compute, {}, Dispatched(device, row, views, sampler)});
        }
        if ((stages & kPixel) != 0) {
            views.Bind(device, Stage::Pixel);
            device.SetSampler(Stage::Pixel, 0, sampler);
            const CResource target = DrawnIntoOnePixel(device, ShaderOf(row, ReadStage::Pixel), inputs);
            views.Unbind(device, Stage::Pixel);
            m_Drawn.push_back({&row, ReadStage::Pixel, {}, target});
        }
    }

    void Check()
    {
        for (const SDrawn& d : m_Drawn) {
            Vector read = {};
            const std::vector<uint32_t> words =
                d.Streamed ? m_Points.Read(*d.Streamed) : Device().Read<uint32_t>(d.Target);
            std::copy_n(words.begin(), 4, read.begin());
            EXPECT_TRUE(Matches(*d.Row, read))
                << d.Row->Name << " in the " << StageName(d.Stage) << " stage: " << d.Row->Instruction << " read "
                << DescribeWords(read) << " and not " << DescribeWords(d.Row->Expected);
        }
    }

private:
    using SDrawn = SDrawnRead<SRow>;

    SRun m_Run;
    bool m_HasModel5;
    SPointDevice m_Points;
    std::vector<SDrawn> m_Drawn;
};

class SamplingRules : public testing::TestWithParam<SRun> {};

// ---- Reads of many lanes ----

// Every row above reads in one lane. Here each of 64 vertices, pixels or threads reads at an address of its own, so
// that every half and every part of a program's registers carries the read of its own lanes: texel (x, y) of lane
// 16 y + x, at a level, with gradients, a reference or a gather's footprint of its own, which gather4_po moves by
// offsets of its own (shader model 5 alone). Level L of the 16 x 4 texture holds 1000 L + 1 + x + (16 >> L) y.
constexpr uint32_t kLanesWide = 16, kLanesHigh = 4, kLanes = kLanesWide * kLanesHigh;

float LaneTexel(int32_t level, int32_t x, int32_t y)
{
    const int32_t width = static_cast<int32_t>(kLanesWide) >> level, height = static_cast<int32_t>(kLanesHigh) >> level;
    return static_cast<float>(1000 * level + 1 + std::clamp(x, 0, width - 1) + width * std::clamp(y, 0, height - 1));
}

struct SLaneRead {
    const char* Name;
    std::string Instruction; // $a and $b are the lane's two inputs
    std::function<std::pair<Vector, Vector>(int32_t x, int32_t y)> Inputs;
    std::function<Vector(int32_t x, int32_t y)> Expected;
    Model Needs = Model::Four;
};

std::vector<SLaneRead> LaneReads()
{
    const auto centre = [](int32_t x, int32_t y) {
        return F((static_cast<float>(x) + 0.5f) / kLanesWide, (static_cast<float>(y) + 0.5f) / kLanesHigh);
    };
    // Odd lanes read level 1.
    const auto level = [](int32_t x, int32_t y) { return (x + y) & 1; };
    // The corner of texel (x, y), whose footprint it is the upper left texel of, and the footprint from (i, j).
    const auto corner = [](int32_t x, int32_t y) {
        return F(static_cast<float>(x + 1) / kLanesWide, static_cast<float>(y + 1) / kLanesHigh);
    };
    const auto footprint = [](int32_t i, int32_t j) {
        return std::array{LaneTexel(0, i, j + 1), LaneTexel(0, i + 1, j + 1), LaneTexel(0, i + 1, j),
                          LaneTexel(0, i, j)};
    };
    const auto laneOffset = [](int32_t x, int32_t y) { return std::array{x % 3 - 1, (y & 1) != 0 ? -1 : 1}; };
    const auto moved = [=](int32_t x, int32_t y) {
        return footprint(x + laneOffset(x, y)[0], y + laneOffset(x, y)[1]);
    };
    const auto laneReference = [](int32_t x, int32_t y) { return LaneTexel(0, x, y) + ((x & 1) != 0 ? -0.5f : 0.5f); };
    const auto comparedAt = [](std::array<float, 4> texels, float reference) {
        for (float& texel : texels) {
            texel = reference < texel ? 1.0f : 0.0f;
        }
        return Gathered(texels);
    };
    return {
        {"sample_l at a level of each lane's own", "sample_l o0, $a, t1.xyzw, s0, $b.x",
         [=](int32_t x, int32_t y) {
             return std::pair{centre(x, y), F(static_cast<float>(level(x, y)))};
         },
         [=](int32_t x, int32_t y) { return Red(LaneTexel(level(x, y), x >> level(x, y), y >> level(x, y))); }},
        // A gradient of 2 texels along u chooses level 1.
        {"sample_d with gradients of each lane's own", "sample_d o0, $a, t1.xyzw, s0, $b.xyxx, l(0, 0, 0, 0)",
         [=](int32_t x, int32_t y) {
             return std::pair{centre(x, y), F(level(x, y) ? 2.0f / kLanesWide : 0)};
         },
         [=](int32_t x, int32_t y) { return Red(LaneTexel(level(x, y), x >> level(x, y), y >> level(x, y))); }},
        // LESS passes where the reference lies half below the lane's texel, in lanes of odd x.
        {"sample_c_lz against a reference of each lane's own", "sample_c_lz o0, $a, t1.xxxx, s1, $b.x",
         [=](int32_t x, int32_t y) {
             return std::pair{centre(x, y), F(LaneTexel(0, x, y) + ((x & 1) != 0 ? -0.5f : 0.5f))};
         },
         [](int32_t x, int32_t) {
             const float passes = (x & 1) != 0 ? 1.0f : 0.0f;
             return F(passes, passes, passes, passes);
         }},
        // At the corner of texel (x, y), whose footprint it is the upper left texel of.
        {"gather4 of each lane's own footprint", "gather4 o0, $a, t1.xyzw, s0.x",
         [](int32_t x, int32_t y) {
             return std::pair{F(static_cast<float>(x + 1) / kLanesWide, static_cast<float>(y + 1) / kLanesHigh),
                              Vector{}};
         },
         [](int32_t x, int32_t y) {
             return F(LaneTexel(0, x, y + 1), LaneTexel(0, x + 1, y + 1), LaneTexel(0, x + 1, y), LaneTexel(0, x, y));
         }},
        // The same footprints moved by offsets of each lane's own, -1 to 1 across and 1 or -1 down; clamped.
        {"gather4_po with offsets of each lane's own", "gather4_po o0, $a, $b, t1.xyzw, s0.x",
         [=](int32_t x, int32_t y) {
             return std::pair{corner(x, y), I(laneOffset(x, y)[0], laneOffset(x, y)[1])};
         },
         [=](int32_t x, int32_t y) { return Gathered(moved(x, y)); }, Model::Five},
        // LESS passes where the lane's own reference, half below or above its texel (x, y), lies below each texel.
        {"gather4_c against a reference of each lane's own", "gather4_c o0, $a, t1.xyzw, s1.x, $b.x",
         [=](int32_t x, int32_t y) {
             return std::pair{corner(x, y), F(laneReference(x, y))};
         },
         [=](int32_t x, int32_t y) { return comparedAt(footprint(x, y), laneReference(x, y)); }, Model::Five},
        {"gather4_po_c with offsets and a reference of each lane's own", "gather4_po_c o0, $a, $b, t1.xyzw, s1.x, $b.z",
         [=](int32_t x, int32_t y) {
             const auto [dx, dy] = laneOffset(x, y);
             return std::pair{corner(x, y), Vector{static_cast<uint32_t>(dx), static_cast<uint32_t>(dy),
                                                   std::bit_cast<uint32_t>(laneReference(x, y)), 0}};
         },
         [=](int32_t x, int32_t y) { return comparedAt(moved(x, y), laneReference(x, y)); }, Model::Five},
        {"ld of each lane's own texel and level", "ld o0, $a, t1.xyzw",
         [=](int32_t x, int32_t y) {
             return std::pair{I(x >> level(x, y), y >> level(x, y), 0, level(x, y)), Vector{}};
         },
         [=](int32_t x, int32_t y) { return Red(LaneTexel(level(x, y), x >> level(x, y), y >> level(x, y))); }},
    };
}

std::string LaneShader(const SLaneRead& read, ReadStage stage)
{
    const std::string version = read.Needs == Model::Five ? "_5_0; " : "_4_1; ";
    const std::string declarations = "dcl_resource_texture2d (float,float,float,float) t1; dcl_resource_texture2d "
                                     "(uint,uint,uint,uint) t3; dcl_sampler s0, mode_default; dcl_sampler s1, "
                                     "mode_comparison; ";
    // The pixel stage and the compute stage take their inputs from row 0 and row 1 of t3, at the lane's number.
    const std::string fetched = "mov r3.yzw, l(0, 0, 0, 0); ld r1, r3, t3.xyzw; mov r3.y, l(1); ld r2, r3, t3.xyzw; ";
    switch (stage) {
    case ReadStage::Vertex:
        return "vs" + version + declarations + "dcl_input v0; dcl_input v1; dcl_output o0.xyzw; " +
               ReplaceAll(ReplaceAll(read.Instruction, "$a", "v0"), "$b", "v1") + "; ret";
    case ReadStage::Geometry:
        return "gs" + version + declarations +
               "dcl_input v[1][0]; dcl_input v[1][1]; dcl_inputprimitive point; dcl_outputtopology pointlist; "
               "dcl_output o0.xyzw; dcl_maxout 1; " +
               ReplaceAll(ReplaceAll(read.Instruction, "$a", "v[0][0]"), "$b", "v[0][1]") + "; emit; ret";
    case ReadStage::Pixel:
        return "ps" + version + declarations +
               "dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 4; "
               "ftoi r3.xy, v0.xyxx; imad r3.x, r3.y, l(16), r3.x; " +
               fetched + ReplaceAll(ReplaceAll(read.Instruction, "$a", "r1"), "$b", "r2") + "; ret";
    case ReadStage::Compute:
    case ReadStage::Hull: // the lanes are read in the vertex, geometry, pixel and compute stages alone
    case ReadStage::Domain:
        break;
    }
    return "cs_5_0; " + declarations +
           "dcl_uav_raw u0; dcl_input vThreadID.xy; dcl_temps 5; dcl_thread_group 16, 4, 1; "
           "imad r3.x, vThreadID.y, l(16), vThreadID.x; mov r4.x, r3.x; " +
           fetched + ReplaceAll(ReplaceAll(ReplaceAll(read.Instruction, "o0", "r0"), "$a", "r1"), "$b", "r2") +
           "; ishl r4.x, r4.x, l(4); store_raw u0.xyzw, r4.x, r0.xyzw; ret";
}

TEST_P(SamplingRules, EveryLaneReadsAtItsOwnAddress)
{
    const SRun& run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    std::vector<float> texels;
    for (int32_t level = 0; level < 2; ++level) {
        for (int32_t y = 0; y < static_cast<int32_t>(kLanesHigh) >> level; ++y) {
            for (int32_t x = 0; x < static_cast<int32_t>(kLanesWide) >> level; ++x) {
                texels.push_back(LaneTexel(level, x, y));
            }
        }
    }
    const CResource texture = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = kLanesWide, .Height = kLanesHigh, .MipLevels = 2},
        std::as_bytes(std::span(texels)));
    const CShaderResourceView view = device.CreateShaderResourceView(texture, {});
    const CSampler point = device.CreateSampler(LevelSampler(kPoint));
    D3D10_DDI_SAMPLER_DESC lessDescription = Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT, kClamp);
    lessDescription.ComparisonFunc = D3D10_DDI_COMPARISON_LESS;
    const CSampler less = device.CreateSampler(lessDescription);
    const auto bind = [&](Stage stage, const std::optional<CShaderResourceView>& inputs) {
        device.SetShaderResource(stage, 1, view);
        if (inputs) {
            device.SetShaderResource(stage, 3, *inputs);
        }
        device.SetSampler(stage, 0, point);
        device.SetSampler(stage, 1, less);
    };

    using SIssued = SDrawnRead<SLaneRead>;
    const std::vector<SLaneRead> reads = LaneReads();
    std::vector<SIssued> issued;
    std::vector<CResource> kept;
    const bool hasModel5 = std::string_view(run.Profile) != "welk";
    for (const SLaneRead& read : reads) {
        if (read.Needs == Model::Five && !hasModel5) {
            continue;
        }
        std::vector<Shader::Registers> vertices(kLanes);
        std::vector<uint32_t> rows(2 * kLanes * 4);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const auto [a, b] =
                read.Inputs(static_cast<int32_t>(lane % kLanesWide), static_cast<int32_t>(lane / kLanesWide));
            vertices[lane][0] = a;
            vertices[lane][1] = b;
            std::copy(a.begin(), a.end(), rows.begin() + 4 * lane);
            std::copy(b.begin(), b.end(), rows.begin() + 4 * (kLanes + lane));
        }
        for (const ReadStage stage : {ReadStage::Vertex, ReadStage::Geometry}) {
            const Stage bound = stage == ReadStage::Vertex ? Stage::Vertex : Stage::Geometry;
            bind(bound, std::nullopt);
            points.Draw(LaneShader(read, stage), vertices, 2, 1);
            issued.push_back({&read, stage, points.Streamed.size() - 1, {}});
        }
        device.SetShader(Stage::Geometry, {});
        device.SetStreamOutputTargets({});

        kept.push_back(device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = kLanes, .Height = 2},
                                             std::as_bytes(std::span(rows))));
        const CShaderResourceView inputs = device.CreateShaderResourceView(kept.back(), {});

        bind(Stage::Compute, inputs);
        SResourceDescription description = BufferDescription(16 * kLanes, D3D11_DDI_BIND_UNORDERED_ACCESS);
        description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        const std::vector<uint32_t> unwritten(4 * kLanes, 0xDEADBEEF);
        const CResource output = device.CreateResource(description, std::as_bytes(std::span(unwritten)));
        device.SetUnorderedAccessView(
            Stage::Compute, 0,
            device.CreateUnorderedAccessView(
                output, {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
        device.SetShader(device.CreateShader(LaneShader(read, ReadStage::Compute)));
        device.Dispatch(1);
        device.SetUnorderedAccessView(Stage::Compute, 0, {});
        issued.push_back({&read, ReadStage::Compute, {}, output});

        bind(Stage::Pixel, inputs);
        device.SetShader(device.CreateShader(kPositionVertexShader));
        device.SetShader(device.CreateShader(LaneShader(read, ReadStage::Pixel)));
        issued.push_back({&read,
                          ReadStage::Pixel,
                          {},
                          DrawOverNewTarget(device, DXGI_FORMAT_R32G32B32A32_UINT, kLanesWide, kLanesHigh)});
    }
    for (const SIssued& i : issued) {
        const std::vector<uint32_t> words = i.Streamed ? points.Read(*i.Streamed) : device.Read<uint32_t>(i.Target);
        ASSERT_GE(words.size(), 4 * kLanes);
        for (uint32_t lane = 0; lane < kLanes; ++lane) {
            const int32_t x = static_cast<int32_t>(lane % kLanesWide), y = static_cast<int32_t>(lane / kLanesWide);
            const Vector expected = i.Row->Expected(x, y);
            const Vector read = {words[4 * lane], words[4 * lane + 1], words[4 * lane + 2], words[4 * lane + 3]};
            EXPECT_TRUE(WordsMatch(expected, read, 0, 0xF))
                << i.Row->Name << " in the " << StageName(i.Stage) << " stage, lane (" << x << ", " << y << ") read "
                << DescribeWords(read) << " and not " << DescribeWords(expected);
        }
    }
}

// Makes each row's textures and issues its read; the caller checks them all at once.
void IssueRows(CRowReads& reads, const std::vector<SRow>& rows, std::vector<CResource>& textures,
               std::vector<CResource>& written)
{
    CDevice& device = reads.Device();
    for (const SRow& row : rows) {
        if ((row.Needs == Model::Five && !reads.HasModel5()) || !Multisamples(device, row.Texture.Resource)) {
            continue;
        }
        const auto viewOf = [&](const STexture& texture) -> std::optional<CShaderResourceView> {
            size_t size = 0;
            for (uint32_t s = 0; s < texture.Resource.SubresourceCount(); ++s) {
                size += texture.Resource.Layout(s).Size();
            }
            if (!texture.Bytes.empty() && texture.Bytes.size() != size) {
                ADD_FAILURE() << row.Name << ": " << texture.Bytes.size() << " bytes for " << size;
                return std::nullopt;
            }
            textures.push_back(texture.Bytes.empty()
                                   ? device.CreateResource(texture.Resource)
                                   : device.CreateResource(texture.Resource, std::as_bytes(std::span(texture.Bytes))));
            if (texture.Cleared) {
                device.Clear(device.CreateRenderTargetView(textures.back()), *texture.Cleared);
            }
            if (texture.Written) {
                texture.Written(device, textures.back(), written);
            }
            return device.CreateShaderResourceView(textures.back(), texture.View);
        };
        const std::optional<CShaderResourceView> first = viewOf(row.Texture);
        const std::optional<CShaderResourceView> second = row.Second ? viewOf(*row.Second) : std::nullopt;
        if (!first || (row.Second && !second)) {
            continue;
        }
        reads.Issue(row, SRowViews{*first, second}, device.CreateSampler(row.Sampler));
    }
}

// Issues a table's rows on one device and checks them all; the reads keep pointers to the rows until then.
void ExpectEveryRow(const SRun& run, const std::vector<SRow>& rows)
{
    CRowReads reads(run);
    std::vector<CResource> textures, written;
    IssueRows(reads, rows, textures, written);
    reads.Check();
}

// Issues and checks the rows of one row list of its own.
void CheckRowsOf(const SRun& run, void (*add)(std::vector<SRow>&))
{
    std::vector<SRow> rows;
    add(rows);
    ExpectEveryRow(run, rows);
}

TEST_P(SamplingRules, EveryReadGivesWhatDirect3DsRulesSay)
{
    ExpectEveryRow(GetParam(), Rows());
}

TEST_P(SamplingRules, EveryFilterAndLevelReadsWhatDirect3DsRulesSay)
{
    ExpectEveryRow(GetParam(), FilterSweepRows());
}

// The gradients of a sample in the pixel stage come from its quad, the pixels of which the primitive leaves out too
// (Direct3D 11.3, 7.18.11, 22.5.2): u = x / 4 and v = y / 8 of the pixel's position give gradients of 4 and 2 texels of
// a 16 x 16 chain, level of detail 2, in every pixel of a triangle whose edge cuts its quads and of a point whose
// pixel is the last of its quad, however the quads lie.
TEST_P(SamplingRules, EveryPixelOfAQuadThatThePrimitiveCutsReadsTheLevelOfItsGradients)
{
    constexpr uint32_t kSide = 8;
    CRowReads reads(GetParam());
    CDevice& device = reads.Device();
    const STexture chain = LevelChain(LevelNumber);
    const CResource texture = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
    device.SetShaderResource(Stage::Pixel, 1, device.CreateShaderResourceView(texture));
    device.SetSampler(Stage::Pixel, 0, device.CreateSampler(LevelSampler(kPoint)));
    constexpr float kUntouched = -1;
    const std::vector<float> untouched(kSide * kSide, kUntouched);
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = kSide, .Height = kSide, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
        std::as_bytes(std::span(untouched)));
    device.SetStreamOutputTargets({});
    device.SetShader(Stage::Geometry, {});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(kSide, kSide);
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
    device.SetShader(device.CreateShader("vs_4_0; dcl_input v0; dcl_output_siv o0.xyzw, position; mov o0, v0; ret"));
    device.SetShader(device.CreateShader(
        "ps_4_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; "
        "dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.x; dcl_temps 1; "
        "mul r0.xy, v0.xyxx, l(0.25, 0.125, 0, 0); sample r0, r0.xyxx, t1.xyzw, s0; mov o0.x, r0.x; ret"));
    device.SetInputLayout(
        device.CreateElementLayout({{0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, 0}}));
    // The upper right half of the target, and a point at the centre of pixel (3, 5), which the triangle leaves out.
    const std::vector<std::array<float, 4>> triangle = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {1, -1, 0, 1}};
    const std::vector<std::array<float, 4>> point = {{3.5f / 4 - 1, 1 - 5.5f / 4, 0, 1}};
    for (const auto& [vertices, topology] : {std::pair{triangle, D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST},
                                             std::pair{point, D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST}}) {
        device.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(vertices)), 16);
        device.SetTopology(topology);
        device.Draw(static_cast<uint32_t>(vertices.size()));
    }
    const std::vector<float> picture = device.Read<float>(target);
    uint32_t covered = 0;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const float read = picture[y * kSide + x];
            // The triangle covers the centres above its diagonal, and those on it as the top-left rule says.
            const bool inside = x > y || (x == 3 && y == 5);
            const bool outside = x < y && !(x == 3 && y == 5);
            EXPECT_TRUE(read == 2 || (!inside && read == kUntouched))
                << "pixel (" << x << ", " << y << ") read " << read;
            EXPECT_TRUE(!outside || read == kUntouched) << "pixel (" << x << ", " << y << ") read " << read;
            covered += read == 2 ? 1 : 0;
        }
    }
    EXPECT_GE(covered, 29u);
}

// The queries and multisampled loads of AddQuerySweepRows, in a table of their own.
TEST_P(SamplingRules, EveryQueryGivesWhatDirect3DsRulesSay)
{
    CheckRowsOf(GetParam(), AddQuerySweepRows);
}

// A tie of major axes goes to z, then to y (Direct3D 11.3, 7.18.7), and a cube's gradients are measured on that face
// (7.18.11), the components tying to the last bit.
TEST_P(SamplingRules, CubeGradientsTakeTheLevelOfTheFaceOfTheMajorAxis)
{
    CheckRowsOf(GetParam(), AddCubeGradientRows);
}

TEST_P(SamplingRules, OffsetsCountInTexelsOfTheLevelRead)
{
    CheckRowsOf(GetParam(), AddLevelOffsetRows);
}

// ---- Reads of the hull and domain stages ----

// The rows of the vertex stage of the families of offsets, comparisons and cube gradients read in hull and domain
// programs as well (shader model 5 alone); the gathers' own test takes theirs.
TEST_P(SamplingRules, HullAndDomainProgramsReadByTheSameRules)
{
    if (std::string_view(GetParam().Profile) == "welk") {
        GTEST_SKIP() << "Welk has no hull or domain stage";
    }
    std::vector<SRow> families;
    AddOffsetAxisRows(families);
    AddLevelOffsetRows(families);
    AddComparisonRows(families);
    AddCubeGradientRows(families);
    std::vector<SRow> rows;
    for (SRow& row : families) {
        if ((row.Stages & kStreamed) != 0) {
            row.Stages = kTessellation;
            rows.push_back(row);
        }
    }
    ExpectEveryRow(GetParam(), rows);
}

// The sample queries of views of two and eight samples, of either pattern, in a table of their own.
TEST_P(SamplingRules, EverySamplePatternQueryGivesWhatDirect3DsRulesSay)
{
    CheckRowsOf(GetParam(), AddSamplePatternRows);
}

// The gathers' own sweep, in a table of its own beside the whole one, and in the hull and domain stages too; the
// whole table's gathers of 2D textures, of cubes and of missing components in those two stages alone.
TEST_P(SamplingRules, EveryGatherGivesWhatDirect3DsRulesSay)
{
    std::vector<SRow> rows;
    AddGatherSweepRows(rows);
    for (SRow& row : rows) {
        row.Stages |= kTessellation;
    }
    std::vector<SRow> gathers;
    AddGatherRows(gathers);
    AddCubeRows(gathers);
    AddMissingComponentRows(gathers);
    for (SRow& row : gathers) {
        if (row.Instruction.starts_with("gather4")) {
            row.Stages = kTessellation;
            rows.push_back(row);
        }
    }
    ExpectEveryRow(GetParam(), rows);
}

// The pixel-stage rows of the read tables whose instruction `selects`, each reading into a temporary that it then
// writes to o0, as a program does that works on what it read; the read `repeats` times over.
std::vector<SRow> PixelReadsThrough(const std::function<bool(const std::string& read)>& selects, uint32_t repeats = 1)
{
    std::vector<SRow> rows, queries, levelOffsets;
    AddQuerySweepRows(queries);
    AddLevelOffsetRows(levelOffsets);
    for (const std::vector<SRow>& list : {Rows(), FilterSweepRows(), queries, levelOffsets}) {
        for (const SRow& row : list) {
            const std::string& read = row.Instruction;
            const size_t target = read.find(" o0, ");
            if (selects(read) && (row.Stages & kPixel) != 0 && target != std::string::npos &&
                target == read.find(' ') && read.find("r0") == std::string::npos && !row.Second && row.Crowd == 0) {
                SRow& copy = rows.emplace_back(row);
                copy.Instruction.clear();
                for (uint32_t i = 0; i < repeats; ++i) {
                    copy.Instruction += read.substr(0, target) + " r0, " + read.substr(target + 5) + "; ";
                }
                copy.Instruction += "mov o0, r0";
                copy.Stages = kPixel;
            }
        }
    }
    return rows;
}

// Issues and checks the rows on a machine of the run whose processor has `workaround` as well, on Welk too where
// `onWelk` says that its programs take it.
void ExpectEveryRowWith(const SRun& run, Platform::Workaround workaround, const std::vector<SRow>& rows,
                        bool onWelk = false)
{
    if (std::string_view(run.Profile) == "welk" && !onWelk) {
        return;
    }
    ASSERT_FALSE(rows.empty());
    SAdapterProfile profile = GetAdapterProfile(run.Profile);
    profile.Info.Set(workaround);
    CRowReads reads(run, profile);
    std::vector<CResource> textures, written;
    IssueRows(reads, rows, textures, written);
    reads.Check();
}

// The comparison rows on a processor whose pixel programs compare in their own code where the sampler's function and
// filter and the view allow it: such a program compares by the same rules as the sampler.
TEST_P(SamplingRules, ComparisonsThatPixelProgramsMakeThemselvesReadByTheSameRules)
{
    ExpectEveryRowWith(GetParam(), Platform::Workaround::ComparisonSampleVariants,
                       PixelReadsThrough([](const std::string& read) {
                           return read.starts_with("sample_c") || read.starts_with("gather4_c");
                       }));
}

// The rows of immediate and register offsets on a processor whose pixel programs move the addresses of the resource
// that they read most often with offsets themselves, each row's read made thrice so that its resource is one: the
// offsets count as the sampler counts them.
TEST_P(SamplingRules, OffsetsThatPixelProgramsApplyThemselvesReadByTheSameRules)
{
    ExpectEveryRowWith(GetParam(), Platform::Workaround::ShaderTexelOffsets,
                       PixelReadsThrough(
                           [](const std::string& read) {
                               return read.find("_aoffimmi") != std::string::npos || read.starts_with("gather4_po");
                           },
                           3));
}

// The rows of arrays at a NaN index on a processor whose programs hold the index below the largest that its sampler
// takes, in every stage: NaN still reads the first slice or cube.
TEST_P(SamplingRules, ArrayIndicesThatProgramsHoldBelowALimitReadByTheSameRules)
{
    std::vector<SRow> rows;
    for (const std::vector<SRow>& list : {Rows(), FilterSweepRows()}) {
        std::ranges::copy_if(list, std::back_inserter(rows), [](const SRow& row) {
            return row.Name.find("index NaN") != std::string::npos || row.Name.find("index nan") != std::string::npos;
        });
    }
    ExpectEveryRowWith(GetParam(), Platform::Workaround::ClampArrayIndex, rows, true);
}

// The stencil rows whose texture's bytes went in before its view was made, in every stage.
TEST_P(SamplingRules, StencilWrittenBeforeItsViewReadsItsOwn)
{
    CheckRowsOf(GetParam(), [](std::vector<SRow>& rows) {
        AddComponentsByDimensionRows(rows);
        std::erase_if(rows, [](const SRow& row) { return !row.Name.ends_with("written before its view"); });
    });
}

// The stencil beside 24-bit depth, read in hull and domain programs as soon as its texture is made with its bytes. On a
// switching device the work still queued may write those bytes out before the view is made, or after: each texture
// reads its own either way, however many are made one after another.
TEST_P(SamplingRules, HullAndDomainProgramsReadTheStencilOfNewTextures)
{
    if (std::string_view(GetParam().Profile) == "welk") {
        GTEST_SKIP() << "Welk has no domain stage";
    }
    std::vector<SRow> components;
    AddComponentsByDimensionRows(components);
    std::erase_if(components, [](const SRow& row) {
        return row.Name != "ld of stencil beside 24-bit depth" && row.Name != "gather of stencil beside 24-bit depth";
    });
    ASSERT_EQ(components.size(), 2u);
    for (SRow& row : components) {
        row.Stages = kTessellation;
    }
    constexpr uint32_t kRepeats = 64;
    std::vector<SRow> rows;
    for (uint32_t repeat = 0; repeat < kRepeats; ++repeat) {
        rows.insert(rows.end(), components.begin(), components.end());
    }
    ExpectEveryRow(GetParam(), rows);
}

// Each texel of 32-bit float depth beside stencil is read where it lies, however its contents came.
TEST_P(SamplingRules, EachTexelOfFloatDepthBesideStencilReadsItsOwn)
{
    CheckRowsOf(GetParam(), AddWideDepthRowRows);
}

// The clamp is queued as any call is: reads issued before it read the levels that it cuts off, and reads after a
// lower clamp read them again, whatever work the processor has still to run (5.8.2).
TEST_P(SamplingRules, AResourceClampHoldsForTheReadsAfterIt)
{
    CRowReads reads(GetParam());
    CDevice& device = reads.Device();
    const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
    const CResource texture = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
    const CShaderResourceView view = device.CreateShaderResourceView(texture);
    const CSampler sampler = device.CreateSampler(LevelSampler(kPoint));
    const auto read = [&](std::string name, Vector expected) {
        return SRow{std::move(name), chain,     LevelSampler(kPoint), "ld o0, $a, t1.xyzw", I(1, 1, 0, 0), {},
                    expected,        kExactBits};
    };
    const SRow steps[] = {read("ld of level 0 before the clamp", Red(1)),
                          read("ld of level 0 under a clamp of 1", Red(0)),
                          read("ld of level 0 once the clamp is 0.5", Red(1))};
    const float clamps[] = {0, 1, 0.5f};
    for (size_t i = 0; i < std::size(steps); ++i) {
        device.SetResourceMinLOD(texture, clamps[i]);
        reads.Issue(steps[i], view, sampler);
    }
    reads.Check();
}

// A clamp set on a deferred context is a command of its list like any other: the list's reads before it and every read
// of the device before the list runs see the clamp as it was, the list's reads after it and the device's reads after
// the list see the list's clamp, and a list that never runs changes nothing (5.8.2, 6.3.5); each compute program
// loads and samples. As the runtime records the lists, which the adapter's caps ask for, and as the driver's own
// entries record them (the pass-through device alone makes deferred contexts).
TEST_P(SamplingRules, AResourceClampSetInAListHoldsWhenTheListRuns)
{
    for (const ListRecording recorder : Recorders(GetParam())) {
        CRowReads reads(GetParam());
        CDevice& device = reads.Device();
        const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
        const CResource texture = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
        const CShaderResourceView view = device.CreateShaderResourceView(texture);
        // Level L holds L + 1 at every texel; a level that the clamp cuts off reads 0. A sample_l of level 0 beside
        // the load reads the clamp's level.
        const CSampler sampler = device.CreateSampler(LevelSampler(kPoint));
        const auto load = [&](CContext& context, uint32_t level) {
            context.SetShaderResource(Stage::Compute, 1, view);
            context.SetSampler(Stage::Compute, 0, sampler);
            const CResource read = DispatchedIntoRawView(
                device, context,
                "cs_4_1; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; "
                "dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; ld r0, l(1, 1, 0, " +
                    std::to_string(level) +
                    "), t1.xyzw; sample_l r1, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0.0); mov r0.y, r1.x; "
                    "store_raw u0.xyzw, l(0), r0.xyzw; ret");
            context.SetShaderResource(Stage::Compute, 1, {});
            return read;
        };
        CDeferredContext recording(device, recorder), unrun(device, recorder), reading(device, recorder);
        const CResource listBeforeItsClamp = load(recording, 0);
        recording.SetResourceMinLOD(texture, 1);
        const CResource listAfterItsClamp = load(recording, 0);
        const CCommandList list = recording.Finish();
        unrun.SetResourceMinLOD(texture, 2);
        const CCommandList neverRun = unrun.Finish();
        // Recorded before any clamp, and run after the first list's.
        const CResource laterList = load(reading, 0);
        const CCommandList later = reading.Finish();
        const CResource beforeTheList = load(device, 0);
        device.Execute(list);
        const CResource afterTheListLevel0 = load(device, 0);
        const CResource afterTheListLevel1 = load(device, 1);
        device.Execute(later);
        const std::pair<const char*, const CResource*> steps[] = {
            {"the list's ld of level 0 before its clamp", &listBeforeItsClamp},
            {"the list's ld of level 0 after its clamp of 1", &listAfterItsClamp},
            {"the device's ld of level 0 before the list runs", &beforeTheList},
            {"the device's ld of level 0 after the list", &afterTheListLevel0},
            {"the device's ld of level 1 after the list, under the clamp of a list that never ran",
             &afterTheListLevel1},
            {"the ld of level 0 of a list recorded before the clamp and run after it", &laterList}};
        const float expected[] = {1, 0, 1, 0, 2, 0};
        const float clampInForce[] = {0, 1, 0, 1, 1, 1};
        for (size_t i = 0; i < std::size(steps); ++i) {
            const std::vector<uint32_t> words = device.Read<uint32_t>(*steps[i].second);
            const std::string by = recorder == ListRecording::ByDriver ? ", recorded by the driver" : "";
            EXPECT_EQ(std::bit_cast<float>(words[0]), expected[i]) << steps[i].first << by;
            EXPECT_EQ(std::bit_cast<float>(words[1]), clampInForce[i] + 1)
                << "the sample_l of level 0 beside " << steps[i].first << by;
        }
    }
}

// Binds the pixel program, with a vertex program that feeds it, and one point that covers the one pixel of the target
// that it returns, for draws of the program one after another.
CResource BoundForOnePixel(CDevice& device, const std::string& pixelShader)
{
    device.SetStreamOutputTargets({});
    device.SetShader(Stage::Geometry, {});
    device.SetShader(device.CreateShader(kPixelFeedingVertexShader));
    device.SetShader(device.CreateShader(pixelShader));
    Shader::Registers inputs = {};
    inputs[2] = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
    BindRegisterVertices(device, std::span(&inputs, 1), 3);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.SetViewport(1, 1);
    const CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    return target;
}

// A clamp set while one pixel program, view and sampler stay bound reaches the draws after it: a load of level 1
// and a sample at level 0 under clamps of 0, 2 and 1, where level L holds L + 1 (5.8.2, 5.8.5).
TEST_P(SamplingRules, AResourceClampReachesTheProgramThatStaysBound)
{
    CRowReads reads(GetParam());
    CDevice& device = reads.Device();
    const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
    const CResource texture = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
    device.SetShaderResource(Stage::Pixel, 1, device.CreateShaderResourceView(texture));
    device.SetSampler(Stage::Pixel, 0, device.CreateSampler(LevelSampler(kPoint)));
    const CResource target = BoundForOnePixel(
        device, "ps_4_1; dcl_resource_texture2d (float, float, float, float) t1; dcl_sampler s0, mode_default; "
                "dcl_output o0.xyzw; dcl_temps 2; ld r0, l(1, 1, 0, 1), t1.xyzw; "
                "sample_l r1, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0.0); mov o0.x, r0.x; mov o0.y, r1.x; "
                "mov o0.zw, l(0, 0, 0, 0); ret");
    struct SStep {
        float Clamp;
        float Loaded, Sampled;
    };
    const SStep kSteps[] = {{0, 2, 1}, {2, 0, 3}, {1, 2, 2}};
    for (const SStep& step : kSteps) {
        device.SetResourceMinLOD(texture, step.Clamp);
        device.Draw(1);
        const std::vector<uint32_t> words = device.Read<uint32_t>(target);
        EXPECT_EQ(std::bit_cast<float>(words[0]), step.Loaded) << "ld under a clamp of " << step.Clamp;
        EXPECT_EQ(std::bit_cast<float>(words[1]), step.Sampled) << "sample_l under a clamp of " << step.Clamp;
    }
    // Again with nothing between the draws but the clamp and the target, each draw's own, made before the first and
    // all read once the last is drawn.
    std::vector<CResource> targets;
    std::vector<CRenderTargetView> targetViews;
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        targets.push_back(device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
        targetViews.push_back(device.CreateRenderTargetView(targets.back()));
    }
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        device.SetResourceMinLOD(texture, kSteps[i].Clamp);
        device.SetRenderTargets({targetViews[i]});
        device.Draw(1);
    }
    for (size_t i = 0; i < std::size(kSteps); ++i) {
        const std::vector<uint32_t> words = device.Read<uint32_t>(targets[i]);
        EXPECT_EQ(std::bit_cast<float>(words[0]), kSteps[i].Loaded)
            << "ld under a clamp of " << kSteps[i].Clamp << ", drawn after the draw before it without a read";
        EXPECT_EQ(std::bit_cast<float>(words[1]), kSteps[i].Sampled)
            << "sample_l under a clamp of " << kSteps[i].Clamp << ", drawn after the draw before it without a read";
    }
}

// A pixel program whose pairs of a sampler and a view outnumber a processor's samplers samples level 0 of a view
// clamped to 2 and of one that no clamp cuts, through one sampler, and sixteen unbound views more; the sampler is
// changed between the draws to biases of 0, 1 and 3, which apply before the clamp: level L holds L + 1 (5.8.4).
TEST_P(SamplingRules, AClampedSampleFollowsTheSamplerBoundAfterIt)
{
    CRowReads reads(GetParam());
    CDevice& device = reads.Device();
    const STexture clamped = ResourceClamped(LevelChain(LevelPlusOne), 2);
    const STexture whole = LevelChain(LevelPlusOne);
    const CResource first = device.CreateResource(clamped.Resource, std::as_bytes(std::span(clamped.Bytes)));
    device.SetResourceMinLOD(first, 2);
    device.SetShaderResource(Stage::Pixel, 1, device.CreateShaderResourceView(first));
    device.SetShaderResource(
        Stage::Pixel, 2,
        device.CreateShaderResourceView(device.CreateResource(whole.Resource, std::as_bytes(std::span(whole.Bytes)))));
    std::string declarations = "ps_4_1; ";
    std::string others;
    for (uint32_t view = 1; view <= 18; ++view) {
        const std::string slot = "t" + std::to_string(view);
        declarations += "dcl_resource_texture2d (float, float, float, float) " + slot + "; ";
        if (view > 2) {
            others += "sample_l r1, l(0.5, 0.5, 0, 0), " + slot + ".xyzw, s0, l(0.0); add o0.z, o0.z, r1.x; ";
        }
    }
    const CResource target = BoundForOnePixel(
        device, declarations +
                    "dcl_sampler s0, mode_default; dcl_output o0.xyzw; dcl_temps 2; mov o0, l(0, 0, 0, 0); " + others +
                    "sample_l r0, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0.0); mov o0.x, r0.x; "
                    "sample_l r0, l(0.5, 0.5, 0, 0), t2.xyzw, s0, l(0.0); mov o0.y, r0.x; ret");
    struct SStep {
        float Bias;
        float Clamped, Whole;
    };
    for (const SStep& step : {SStep{0, 3, 1}, SStep{1, 3, 2}, SStep{3, 4, 4}}) {
        device.SetSampler(Stage::Pixel, 0, device.CreateSampler(LevelSampler(kPoint, step.Bias)));
        device.Draw(1);
        const std::vector<uint32_t> words = device.Read<uint32_t>(target);
        EXPECT_EQ(std::bit_cast<float>(words[0]), step.Clamped) << "the clamped view under a bias of " << step.Bias;
        EXPECT_EQ(std::bit_cast<float>(words[1]), step.Whole) << "the whole view under a bias of " << step.Bias;
    }
}

// A program of each stage over `declarations` that runs `body`, of two temporaries, and writes its r0: out of the
// vertex and the geometry stage (for stream output), to the pixel's target, and through the raw view u0.
struct SStagePrograms {
    std::string Vertex, Geometry, Pixel, Compute;
};

SStagePrograms ProgramsOf(const std::string& declarations, const std::string& body)
{
    return {"vs_4_1; " + declarations + "dcl_input v0; dcl_output o0.xyzw; dcl_temps 2; " + body + "mov o0, r0; ret",
            "gs_4_1; " + declarations +
                "dcl_input v[1][0]; dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output o0.xyzw; "
                "dcl_maxout 1; dcl_temps 2; " +
                body + "mov o0, r0; emit; ret",
            "ps_4_1; " + declarations + "dcl_output o0.xyzw; dcl_temps 2; " + body + "mov o0, r0; ret",
            "cs_4_1; " + declarations + "dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; " + body +
                "store_raw u0.xyzw, l(0), r0.xyzw; ret"};
}

// A program that stays bound gathers from the view and through the sampler bound for each draw: a view of another size
// and format, a sampler of another address mode, and the first view again under a border, in every stage and in a
// list, all read once every draw was issued. At (0, 0) the footprint reaches texel -1 on both axes (22.4.2, 7.18.9).
TEST_P(SamplingRules, AGatherFollowsTheViewAndSamplerBoundForEachDraw)
{
    const SRun& run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    std::vector<float> threeTexels(9);
    std::iota(threeTexels.begin(), threeTexels.end(), 1.0f);
    const STexture grid = GridTexture(GridValue), oneByte = OneTexel(DXGI_FORMAT_R8_UNORM, {51});
    const STexture three{{.Format = DXGI_FORMAT_R32_FLOAT, .Width = 3, .Height = 3}, BytesOf(threeTexels)};
    const SGridSampler wrapped{.U = kWrap, .V = kWrap}, bordered{.U = kBorder, .V = kBorder, .Border = 0.5f};
    struct SStep {
        const STexture& Texture;
        D3D10_DDI_SAMPLER_DESC Sampler;
        Vector Expected;
    };
    const SStep kSteps[] = {
        {grid, Sampler(kPoint, kWrap), Gathered(wrapped.Gather(0, 0))},
        {oneByte, Sampler(kPoint, kBorder, {1, 1, 1, 1}), F(1, 0.2f, 1, 1)},
        // Texel (x, y) of three holds 1 + x + 3 y: wrapped, texel -1 is texel 2.
        {three, Sampler(kPoint, kWrap), F(3, 1, 7, 9)},
        {grid, Sampler(kPoint, kBorder, {0.5f, 0, 0, 0}), Gathered(bordered.Gather(0, 0))},
    };
    std::vector<CShaderResourceView> views;
    std::vector<CSampler> samplers;
    for (const SStep& step : kSteps) {
        views.push_back(device.CreateShaderResourceView(
            device.CreateResource(step.Texture.Resource, std::as_bytes(std::span(step.Texture.Bytes)))));
        samplers.push_back(device.CreateSampler(step.Sampler));
    }
    const SStagePrograms programs =
        ProgramsOf("dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; ",
                   "gather4 r0, l(0, 0, 0, 0), t1.xyzw, s0.x; ");
    struct SRead {
        const char* Stage;
        size_t Step;
        CResource Written;
    };
    std::vector<SRead> reads;
    const auto bind = [&](Stage stage, size_t step) {
        device.SetShaderResource(stage, 1, views[step]);
        device.SetSampler(stage, 0, samplers[step]);
    };
    const Shader::Registers vertex = {};
    for (const bool geometry : {false, true}) {
        const Stage stage = geometry ? Stage::Geometry : Stage::Vertex;
        points.Kept.push_back(
            BindStreamedPointShader(device, Shader::Assemble(geometry ? programs.Geometry : programs.Vertex), 1));
        if (geometry) {
            device.SetShader(device.CreateShader(kFourRegisterVertexShader));
        }
        BindRegisterVertices(device, std::span(&vertex, 1), 1);
        for (size_t step = 0; step < std::size(kSteps); ++step) {
            bind(stage, step);
            const std::vector<uint32_t> room(4, 0xDEADBEEF);
            const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
            device.SetStreamOutputTargets({streamed});
            device.Draw(1);
            reads.push_back({geometry ? "geometry stage" : "vertex stage", step, streamed});
        }
        device.SetStreamOutputTargets({});
        device.SetShader(Stage::Geometry, {});
    }
    const CResource target = BoundForOnePixel(device, programs.Pixel);
    for (size_t step = 0; step < std::size(kSteps); ++step) {
        bind(Stage::Pixel, step);
        device.Draw(1);
        const CResource copy =
            device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1});
        device.Copy(copy, target);
        reads.push_back({"pixel stage", step, copy});
    }
    device.SetShader(device.CreateShader(programs.Compute));
    for (size_t step = 0; step < std::size(kSteps); ++step) {
        bind(Stage::Compute, step);
        const CResource output = BoundRawOutput(device, device);
        device.Dispatch(1);
        reads.push_back({"compute stage", step, output});
    }
    // And the same dispatches recorded in a list, each with the view and the sampler bound before it in the list.
    for (const ListRecording recorder : Recorders(run)) {
        CDeferredContext list(device, recorder);
        for (size_t step = 0; step < std::size(kSteps); ++step) {
            list.SetShaderResource(Stage::Compute, 1, views[step]);
            list.SetSampler(Stage::Compute, 0, samplers[step]);
            reads.push_back({recorder == ListRecording::ByDriver ? "compute stage of a list that the driver recorded"
                                                                 : "compute stage of a list",
                             step, DispatchedIntoRawView(device, list, programs.Compute)});
        }
        device.Execute(list.Finish());
    }
    for (const SRead& read : reads) {
        const std::vector<uint32_t> words = device.Read<uint32_t>(read.Written);
        ASSERT_GE(words.size(), 4u);
        const Vector got = {words[0], words[1], words[2], words[3]};
        EXPECT_TRUE(WordsMatch(kSteps[read.Step].Expected, got, 1e-6f, 0xF))
            << "draw " << read.Step << " in the " << read.Stage << " read " << DescribeWords(got) << " and not "
            << DescribeWords(kSteps[read.Step].Expected);
    }
}

// Each of a program's 128 view slots carries its own clamp: a vertex, geometry and pixel program sums the load of
// level 0 of the views in slots 0 to 126 and of level 1 of slot 127, all of one texture whose level L holds L + 1,
// which under a clamp of 1 is the last load's 2 alone, and under a clamp of 0 is 127 + 2 (5.8.5).
TEST_P(SamplingRules, AResourceClampHoldsForLoadsOfEveryViewSlot)
{
    constexpr uint32_t kViewSlots = 128;
    const SRun& run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
    const CResource texture = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
    const CShaderResourceView view = device.CreateShaderResourceView(texture);
    std::string declarations, sum = "mov r0, l(0, 0, 0, 1); ";
    for (uint32_t slot = 0; slot < kViewSlots; ++slot) {
        const std::string t = "t" + std::to_string(slot);
        declarations += "dcl_resource_texture2d (float,float,float,float) " + t + "; ";
        sum += "ld r1, l(1, 1, 0, " + std::string(slot + 1 == kViewSlots ? "1" : "0") + "), " + t +
               ".xyzw; add r0.x, r0.x, r1.x; ";
    }
    const auto [vertex, geometry, pixel, compute] = ProgramsOf(declarations, sum);
    const auto bind = [&](Stage stage, const CShaderResourceView& bound) {
        for (uint32_t slot = 0; slot < kViewSlots; ++slot) {
            device.SetShaderResource(stage, slot, bound);
        }
    };
    struct SRead {
        std::string What;
        float Expected;
        std::optional<size_t> Streamed;
        CResource Target;
    };
    std::vector<SRead> reads;
    const Shader::Registers inputs = {};
    for (const float clamp : {1.0f, 0.0f}) {
        device.SetResourceMinLOD(texture, clamp);
        const float expected = clamp == 0 ? kViewSlots - 1 + 2 : 2;
        const std::string under = " under a clamp of " + Decimal(clamp);
        for (const Stage stage : {Stage::Vertex, Stage::Geometry}) {
            bind(stage, view);
            points.Draw(stage == Stage::Vertex ? vertex : geometry, std::span(&inputs, 1), 1, 1);
            bind(stage, {});
            reads.push_back({(stage == Stage::Vertex ? "the vertex program" : "the geometry program") + under,
                             expected,
                             points.Streamed.size() - 1,
                             {}});
        }
        device.SetShader(Stage::Geometry, {});
        bind(Stage::Pixel, view);
        reads.push_back({"the pixel program" + under, expected, {}, DrawnIntoOnePixel(device, pixel)});
        bind(Stage::Pixel, {});
    }
    for (const SRead& read : reads) {
        const std::vector<uint32_t> words =
            read.Streamed ? points.Read(*read.Streamed) : device.Read<uint32_t>(read.Target);
        EXPECT_EQ(std::bit_cast<float>(words[0]), read.Expected) << read.What;
    }
}

// Clamps set one after another between streamed draws and dispatches, with no read among them, hold each for the
// work after it alone, whatever work is still queued: a vertex, a geometry and a compute program sample level 0 and
// load level 1 of a view that stays bound, under clamps of 0, 2 and 1 (then 0 again), where level L holds L + 1; all
// are read once the last has run (5.8.2, 5.8.5, 22.4.18).
TEST_P(SamplingRules, AResourceClampHoldsForTheQueuedWorkAfterIt)
{
    SPointDevice points(GetParam());
    CDevice& device = points.Device;
    const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
    const CResource texture = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
    const CShaderResourceView view = device.CreateShaderResourceView(texture);
    const CSampler sampler = device.CreateSampler(LevelSampler(kPoint));
    const std::string declarations =
        "dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; ";
    const std::string reads = "sample_l r0, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0.0); ld r1, l(1, 1, 0, 1), t1.xyzw; "
                              "mov r0.y, r1.x; mov r0.zw, l(0, 0, 0, 0); ";
    const auto [vertex, geometry, pixel, compute] = ProgramsOf(declarations, reads);
    for (const Stage stage : {Stage::Vertex, Stage::Geometry, Stage::Compute}) {
        device.SetShaderResource(stage, 1, view);
        device.SetSampler(stage, 0, sampler);
    }
    struct SRead {
        std::string What;
        float Sampled, Loaded;
        std::optional<size_t> Streamed;
        CResource Dispatched;
    };
    std::vector<SRead> written;
    const Shader::Registers inputs = {};
    // Each program in turn, each under every clamp, each clamp another than the one before it.
    constexpr float kClamps[] = {0, 2, 1};
    constexpr const char* kPrograms[] = {"the vertex program", "the geometry program", "the compute program"};
    for (uint32_t i = 0; i < 9; ++i) {
        const float clamp = kClamps[(i + i / 3) % 3];
        const std::string what = std::string(kPrograms[i % 3]) + " under a clamp of " + Decimal(clamp);
        const float sampled = clamp + 1, loaded = clamp > 1 ? 0 : 2;
        device.SetResourceMinLOD(texture, clamp);
        if (i % 3 == 2) {
            written.push_back({what, sampled, loaded, {}, DispatchedIntoRawView(device, compute)});
            continue;
        }
        points.Draw(i % 3 == 0 ? vertex : geometry, std::span(&inputs, 1), 1, 1);
        device.SetShader(Stage::Geometry, {});
        written.push_back({what, sampled, loaded, points.Streamed.size() - 1, {}});
    }
    for (const SRead& read : written) {
        const std::vector<uint32_t> words =
            read.Streamed ? points.Read(*read.Streamed) : device.Read<uint32_t>(read.Dispatched);
        EXPECT_EQ(std::bit_cast<float>(words[0]), read.Sampled) << "sample_l of " << read.What;
        EXPECT_EQ(std::bit_cast<float>(words[1]), read.Loaded) << "ld of " << read.What;
    }
}

// A vertex program that samples a view and asks for its size leaves the next vertex program every view at its own
// slot: the first samples and measures t1, left empty, while a buffer of 7.0 is bound at t2, which the second, drawn
// next with no view bound anew, loads. An empty slot reads 0 in every component, its size and level count too
// (7.18.17, 22.4.14); the buffer's element has the defaults of the components that R32_FLOAT lacks (22.4.6).
TEST_P(SamplingRules, AVertexProgramThatMeasuresAViewLeavesTheNextItsViews)
{
    SPointDevice points(GetParam());
    CDevice& device = points.Device;
    const std::vector<float> sevens(4, 7.0f);
    const CResource buffer = device.CreateBuffer(D3D10_DDI_BIND_SHADER_RESOURCE, std::span(sevens));
    const std::vector<uint32_t> room(8, 0xDEADBEEF);
    const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
    const Shader::SShader measuring = Shader::Assemble(
        "vs_4_1; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_input v0; "
        "dcl_output o0.xyzw; dcl_temps 1; resinfo r0, l(0), t1.xyzw; mov o0.y, r0.w; "
        "sample_l r0, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0); mov o0.xzw, r0.xxyw; ret");
    const Shader::SShader loading =
        Shader::Assemble("vs_4_1; dcl_resource_buffer (float,float,float,float) t2; dcl_input v0; dcl_output o0.xyzw; "
                         "dcl_temps 1; ld o0, l(1, 0, 0, 0), t2.xyzw; ret");
    const CShader loadingShader = device.CreateShader(loading);
    const CShader loadingStream = device.CreateStreamOutputShader(loading, WholeRegisters(1));
    device.SetShaderResource(Stage::Vertex, 2,
                             device.CreateShaderResourceView(buffer, {.Format = DXGI_FORMAT_R32_FLOAT}));
    device.SetSampler(Stage::Vertex, 0, device.CreateSampler(Sampler(kPoint, kWrap)));
    points.Kept.push_back(BindStreamedPointShader(device, measuring, 1));
    const Shader::Registers inputs = {};
    BindRegisterVertices(device, std::span(&inputs, 1), 1);
    device.SetStreamOutputTargets({streamed});
    device.Draw(1);
    device.SetShader(loadingShader);
    device.SetShader(loadingStream);
    device.Draw(1);
    const std::vector<uint32_t> words = device.Read<uint32_t>(streamed);
    const Vector measured = {words[0], words[1], words[2], words[3]}, loaded = {words[4], words[5], words[6], words[7]};
    EXPECT_TRUE(WordsMatch(F(0, 0, 0, 0), measured, 0, 0xF))
        << "the measuring program's reads of an empty slot: " << DescribeWords(measured);
    EXPECT_TRUE(WordsMatch(F(7, 0, 0, 1), loaded, 0, 0xF))
        << "the next program's load of the buffer at t2: " << DescribeWords(loaded);
}

// Sets a recording up to draw points with a pixel program that reads t1 and t2 through s0 into o0.x and o0.y by
// `reads`, with r0 and r1 free; crowded, the program samples sixteen unbound views more through s0, into o0.z, more
// pairs of a sampler and a view than a processor has samplers.
void DrawTwoViewsThroughOneSampler(CDevice& device, CDeferredContext& recording, bool crowded, const CResource& first,
                                   const CResource& second, const D3D10_DDI_SAMPLER_DESC& sampler,
                                   const std::string& reads)
{
    std::vector<uint32_t> vertex(12, 0);
    vertex[11] = std::bit_cast<uint32_t>(1.0f);
    std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements;
    for (uint32_t r = 0; r < 3; ++r) {
        elements.push_back({0, 16 * r, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, r});
    }
    std::string declarations = "ps_4_1; dcl_resource_texture2d (float, float, float, float) t1; "
                               "dcl_resource_texture2d (float, float, float, float) t2; ";
    std::string others;
    for (uint32_t view = 3; crowded && view <= 18; ++view) {
        const std::string slot = "t" + std::to_string(view);
        declarations += "dcl_resource_texture2d (float, float, float, float) " + slot + "; ";
        others += "; sample_l r1, l(0.5, 0.5, 0, 0), " + slot + ".xyzw, s0, l(0.0); add o0.z, o0.z, r1.x";
    }
    recording.SetInputLayout(device.CreateElementLayout(elements));
    recording.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(vertex)), 48);
    recording.SetShader(device.CreateShader(kPixelFeedingVertexShader));
    recording.SetShader(device.CreateShader(
        declarations + "dcl_sampler s0, mode_default; dcl_output o0.xyzw; dcl_temps 2; " + reads + others + "; ret"));
    recording.SetShaderResource(Stage::Pixel, 1, device.CreateShaderResourceView(first));
    recording.SetShaderResource(Stage::Pixel, 2, device.CreateShaderResourceView(second));
    recording.SetSampler(Stage::Pixel, 0, device.CreateSampler(sampler));
    recording.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    recording.SetViewport(1, 1);
}

// Clamps set after a list is recorded and before it runs reach the list's samples, as they reach its loads: a pixel
// program samples level 0 of two views through one sampler, whose textures are clamped to 1 and 3 once the list is
// made, and level L holds L + 1 (5.8.2, 5.8.4); a sample at constant coordinates, whose level of detail is -inf,
// takes the clamp's level, and lod gives the clamp as its clamped level of detail (22.5.6). The list then clamps the
// first to 2 and draws again, which that draw sees and the one before it does not; run a second time once the device
// has set both clamps to 0, its first draw reads level 0 of both and its second the list's own clamp of the first.
// Crowded, the program samples sixteen unbound views more through that sampler, more pairs of a sampler and a view
// than a processor has samplers; as the runtime records the list, and as the driver does (the pass-through device
// alone makes deferred contexts).
TEST_P(SamplingRules, ResourceClampsSetBeforeAListRunsReachItsSamples)
{
    for (const ListRecording recorder : Recorders(GetParam())) {
        for (const bool crowded : {false, true}) {
            CRowReads reads(GetParam());
            CDevice& device = reads.Device();
            const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
            const CResource first = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
            const CResource second = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
            const auto target = [&] {
                return device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                              .Width = 1,
                                              .Height = 1,
                                              .Bind = D3D10_DDI_BIND_RENDER_TARGET});
            };
            const CResource beforeItsClamp = target(), afterItsClamp = target();
            CDeferredContext recording(device, recorder);
            DrawTwoViewsThroughOneSampler(device, recording, crowded, first, second, LevelSampler(kPoint),
                                          "sample_l r0, l(0.5, 0.5, 0, 0), t2.xyzw, s0, l(0.0); "
                                          "sample_l o0, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0.0); mov o0.y, r0.x; "
                                          "sample r0, l(0.5, 0.5, 0, 0), t1.xyzw, s0; "
                                          "lod r1, l(0.5, 0.5, 0, 0), t2.xyzw, s0; mad o0.w, r1.x, l(10.0), r0.x");
            recording.SetRenderTargets({device.CreateRenderTargetView(beforeItsClamp)});
            recording.Draw(1);
            recording.SetResourceMinLOD(first, 2);
            recording.SetRenderTargets({device.CreateRenderTargetView(afterItsClamp)});
            recording.Draw(1);
            const CCommandList list = recording.Finish();
            const std::string program = std::string(crowded ? " of the crowded program" : "") +
                                        (recorder == ListRecording::ByDriver ? " recorded by the driver" : "");
            // The device's clamps before each run, and what each of the list's draws reads: the levels plus one of
            // t1 and t2, and (the first run, whose clamps are all above 0) ten times lod's clamped level of detail of
            // t2 plus the level plus one that t1's sample at constant coordinates reads.
            struct SRun {
                float First, Second;
                float Before[3], After[3];
            };
            const SRun kRuns[] = {{1, 3, {2, 4, 32}, {3, 4, 33}}, {0, 0, {1, 1, 0}, {3, 1, 0}}};
            for (size_t run = 0; run < std::size(kRuns); ++run) {
                device.SetResourceMinLOD(first, kRuns[run].First);
                device.SetResourceMinLOD(second, kRuns[run].Second);
                device.Execute(list);
                for (const auto& [written, expected, when] : {std::tuple{&beforeItsClamp, kRuns[run].Before, "before"},
                                                              std::tuple{&afterItsClamp, kRuns[run].After, "after"}}) {
                    const std::vector<uint32_t> words = device.Read<uint32_t>(*written);
                    for (uint32_t view = 0; view < 2; ++view) {
                        EXPECT_EQ(std::bit_cast<float>(words[view]), expected[view])
                            << "run " << run + 1 << ", the sample of t" << view + 1 << " " << when
                            << " the list's clamp" << program;
                    }
                    if (run == 0) {
                        EXPECT_EQ(std::bit_cast<float>(words[3]), expected[2])
                            << "ten times lod's clamped level of detail of t2, plus the sample at the level of detail "
                               "of constant coordinates of t1, "
                            << when << " the list's clamp" << program;
                    }
                }
            }
        }
    }
}

// A crowded sampler whose views' clamps differ when a list runs raises its MaxLOD to the highest of them then, though
// none was set when the list was recorded, and holds the views that no clamp cuts to its MaxLOD all the same: under a
// MaxLOD of 1, sample_l at level 3 reads level 3 of t1, clamped to 3 once the list is made, and level 1 of t2, whose
// clamp is 0, where level L holds L + 1 (5.8.2, 5.8.4, 7.18.11); a second run, once t1's clamp is back to 0, reads
// level 1 of both. As the runtime records the list, and as the driver does.
TEST_P(SamplingRules, AClampAboveMaxLodSetBeforeACrowdedListRunsReachesItsSamples)
{
    for (const ListRecording recorder : Recorders(GetParam())) {
        CRowReads reads(GetParam());
        CDevice& device = reads.Device();
        const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
        const CResource first = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
        const CResource second = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
        const CResource target = device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        CDeferredContext recording(device, recorder);
        DrawTwoViewsThroughOneSampler(device, recording, true, first, second, LevelSampler(kPoint, 0, -FLT_MAX, 1),
                                      "sample_l r0, l(0.5, 0.5, 0, 0), t2.xyzw, s0, l(3.0); "
                                      "sample_l o0, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(3.0); mov o0.y, r0.x");
        recording.SetRenderTargets({device.CreateRenderTargetView(target)});
        recording.Draw(1);
        const CCommandList list = recording.Finish();
        const std::string by = recorder == ListRecording::ByDriver ? ", recorded by the driver" : "";
        for (const auto& [clamp, expected] : {std::pair{3.0f, 4.0f}, std::pair{0.0f, 2.0f}}) {
            device.SetResourceMinLOD(first, clamp);
            device.Execute(list);
            const std::vector<uint32_t> words = device.Read<uint32_t>(target);
            EXPECT_EQ(std::bit_cast<float>(words[0]), expected) << "t1 clamped to " << clamp << by;
            EXPECT_EQ(std::bit_cast<float>(words[1]), 2.0f) << "t2 under t1's clamp of " << clamp << by;
        }
    }
}

// A list samples and loads a view by the clamp that its resource has when the list runs: one recorded while the clamp
// left the view its levels reads out of bounds once a clamp past its last level is set before it runs, and one
// recorded while the view had no level reads level 0 once the clamp is 0 again; level L holds L + 1. Outside the
// texture a border sampler reads out of bounds too in the emptied view, and its border colour in the refilled one, as
// in the emptied one once its clamp is 0 again and its list runs a second time: red, and the defaults of the channels
// that R32_FLOAT lacks (5.8.2, 5.8.5, 7.18.9.1). As the runtime records the lists and as the driver's own entries do
// (the pass-through device alone makes deferred contexts), and in a program whose sampler samples more views than a
// processor has samplers as well.
TEST_P(SamplingRules, AResourceClampThatEmptiesAViewWhenAListRunsReachesItsSamples)
{
    struct SRead {
        const char* What;
        D3D10_DDI_TEXTURE_ADDRESS_MODE Mode;
        const char* U;
        Vector Refilled;
        const char* Read = "sample_l o0, $at, t1.xyzw, s0, l(0.0)";
    };
    const SRead kReads[] = {{"inside through a wrapping sampler", kWrap, "0.5", Red(1)},
                            {"outside through a border sampler", kBorder, "-0.5", Red(0.25f)},
                            {"a load of level 0", kWrap, "0.5", Red(1), "ld o0, l(1, 1, 0, 0), t1.xyzw"}};
    // Crowded, the program samples seventeen views more through s0, more pairs of a sampler and a view than a
    // processor has samplers: t2, of levels that no clamp cuts off, and t3 to t18, left unbound.
    const auto program = [](const SRead& read, bool crowded) {
        const std::string at = std::string("l(") + read.U + ", 0.5, 0, 0)";
        std::string declarations = "ps_4_1; dcl_resource_texture2d (float, float, float, float) t1; ";
        std::string others;
        for (uint32_t view = 2; crowded && view <= 18; ++view) {
            const std::string slot = "t" + std::to_string(view);
            declarations += "dcl_resource_texture2d (float, float, float, float) " + slot + "; ";
            others += "; sample_l r0, " + at + ", " + slot + ".xyzw, s0, l(0.0); mad o0.z, r0.x, l(0.0), o0.z";
        }
        return declarations + "dcl_sampler s0, mode_default; dcl_output o0.xyzw; dcl_temps 1; " +
               ReplaceAll(read.Read, "$at", at) + others + "; ret";
    };
    for (const ListRecording recorder : Recorders(GetParam())) {
        for (const bool crowded : {false, true}) {
            for (const SRead& read : kReads) {
                CRowReads reads(GetParam());
                CDevice& device = reads.Device();
                const STexture chain = ResourceClamped(LevelChain(LevelPlusOne), 0);
                const CResource emptied = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
                const CResource refilled = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
                const CResource keeping = device.CreateResource(chain.Resource, std::as_bytes(std::span(chain.Bytes)));
                device.SetResourceMinLOD(refilled, 4.5f);
                std::vector<uint32_t> vertex(12, 0);
                vertex[11] = std::bit_cast<uint32_t>(1.0f);
                std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC> elements;
                for (uint32_t r = 0; r < 3; ++r) {
                    elements.push_back(
                        {0, 16 * r, DXGI_FORMAT_R32G32B32A32_UINT, D3D10_DDI_INPUT_PER_VERTEX_DATA, 0, r});
                }
                const auto record = [&](CDeferredContext& context, const CResource& texture, const CResource& target) {
                    context.SetInputLayout(device.CreateElementLayout(elements));
                    context.SetVertexBuffer(0, device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER, std::span(vertex)),
                                            48);
                    context.SetShader(device.CreateShader(kPixelFeedingVertexShader));
                    context.SetShader(device.CreateShader(program(read, crowded)));
                    context.SetShaderResource(Stage::Pixel, 1, device.CreateShaderResourceView(texture));
                    if (crowded) {
                        context.SetShaderResource(Stage::Pixel, 2, device.CreateShaderResourceView(keeping));
                    }
                    context.SetSampler(Stage::Pixel, 0, device.CreateSampler(Sampler(kPoint, read.Mode)));
                    context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
                    context.SetRenderTargets({device.CreateRenderTargetView(target)});
                    context.SetViewport(1, 1);
                    context.Draw(1);
                    return context.Finish();
                };
                const auto target = [&] {
                    return device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                  .Width = 1,
                                                  .Height = 1,
                                                  .Bind = D3D10_DDI_BIND_RENDER_TARGET});
                };
                const CResource emptiedRead = target(), refilledRead = target();
                CDeferredContext first(device, recorder), second(device, recorder);
                const CCommandList emptiedList = record(first, emptied, emptiedRead);
                const CCommandList refilledList = record(second, refilled, refilledRead);
                device.SetResourceMinLOD(emptied, 4.5f);
                device.SetResourceMinLOD(refilled, 0);
                device.Execute(emptiedList);
                device.Execute(refilledList);
                const std::string by =
                    std::string(recorder == ListRecording::ByDriver ? ", recorded by the driver" : "") +
                    (crowded ? ", in a crowded program" : "");
                const std::pair<const CResource*, Vector> kExpected[] = {{&emptiedRead, Red(0)},
                                                                         {&refilledRead, read.Refilled}};
                for (const auto& [written, expected] : kExpected) {
                    const std::vector<uint32_t> words = device.Read<uint32_t>(*written);
                    EXPECT_TRUE(std::equal(words.begin(), words.begin() + 4, expected.begin()))
                        << (written == &emptiedRead ? "the view emptied after the recording"
                                                    : "the view refilled after it")
                        << ", " << read.What << by << " read "
                        << DescribeWords({words[0], words[1], words[2], words[3]});
                }
                // Run again once the clamp leaves the view its levels, the list reads them.
                device.SetResourceMinLOD(emptied, 0);
                device.Execute(emptiedList);
                const std::vector<uint32_t> words = device.Read<uint32_t>(emptiedRead);
                EXPECT_TRUE(std::equal(words.begin(), words.begin() + 4, read.Refilled.begin()))
                    << "the emptied view's list run again once refilled, " << read.What << by << " read "
                    << DescribeWords({words[0], words[1], words[2], words[3]});
            }
        }
    }
}

// A sub-sampled pair gives each texel its own green and the pair's red and blue (19.4), and a load past the pair reads
// alpha's default alone. Read in the streamed stages of a switching device, on the CPU path: the processor's own
// surfaces of these formats are not modelled, so the hardware path's reads of them are not judged here.
TEST_P(SamplingRules, SubSampledTexelsShareTheirPairsRedAndBlue)
{
    if (!GetParam().IsSwitching) {
        GTEST_SKIP() << "a pass-through device reads these formats on the processor alone";
    }
    CRowReads reads(GetParam());
    CDevice& device = reads.Device();
    // Red 51, blue 153, and the greens 102 and 204, in each order of the pair.
    const STexture pairs[] = {{{.Format = DXGI_FORMAT_R8G8_B8G8_UNORM, .Width = 2}, {51, 102, 153, 204}},
                              {{.Format = DXGI_FORMAT_G8R8_G8B8_UNORM, .Width = 2}, {102, 51, 204, 153}}};
    const Vector even = F(51.0f / 255, 102.0f / 255, 153.0f / 255, 1),
                 odd = F(51.0f / 255, 204.0f / 255, 153.0f / 255, 1);
    std::vector<SRow> rows;
    for (const STexture& pair : pairs) {
        const std::string format = " of format " + std::to_string(pair.Resource.Format);
        rows.push_back({"ld of the even texel" + format,
                        pair,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(0, 0),
                        {},
                        even,
                        kExactBits});
        rows.push_back({"ld of the odd texel" + format,
                        pair,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(1, 0),
                        {},
                        odd,
                        kExactBits});
        rows.push_back({"sample of the odd texel" + format,
                        pair,
                        Sampler(kPoint, kClamp),
                        kSampleLevel0,
                        F(0.75f, 0.5f),
                        {},
                        odd,
                        1e-6f});
        rows.push_back({"ld past the pair" + format,
                        pair,
                        Sampler(kPoint, kClamp),
                        "ld o0, $a, t1.xyzw",
                        I(2, 0),
                        {},
                        F(0, 0, 0, 1),
                        kExactBits});
    }
    std::vector<CResource> textures;
    for (SRow& row : rows) {
        if (!Offered(device, row.Texture.Resource.Format)) {
            continue;
        }
        row.Stages = kStreamed;
        textures.push_back(device.CreateResource(row.Texture.Resource, std::as_bytes(std::span(row.Texture.Bytes))));
        reads.Issue(row, device.CreateShaderResourceView(textures.back(), {}), device.CreateSampler(row.Sampler));
    }
    reads.Check();
}

// One texel of depth beside stencil, 32-bit float and 24-bit, read by a pixel program through a stencil view.
struct SStencilBesideDepth {
    static constexpr uint32_t kDepthBind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_DEPTH_STENCIL;
    DXGI_FORMAT Resource, View;
    std::function<std::vector<uint8_t>(uint8_t)> Texel; // of depth 0.375 or 0.5 and the stencil given
};

const SStencilBesideDepth kStencilBesideDepth[] = {
    {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT,
     [](uint8_t stencil) { return std::vector<uint8_t>{0, 0, 0xC0, 0x3E, stencil, 0, 0, 0}; }},
    {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_X24_TYPELESS_G8_UINT,
     [](uint8_t stencil) {
         return std::vector<uint8_t>{0, 0, 0x80, stencil};
     }},
};

// Binds a stencil view of `read` to a pixel program that writes the stencil of texel (0, 0) into the target returned.
CResource BoundStencilReader(CDevice& device, const CResource& read, DXGI_FORMAT view)
{
    device.SetShaderResource(Stage::Pixel, 1, device.CreateShaderResourceView(read, {.Format = view}));
    return BoundForOnePixel(device, "ps_4_1; dcl_resource_texture2d (uint,uint,uint,uint) t1; "
                                    "dcl_output o0.xyzw; ld o0, l(0, 0, 0, 0), t1.xyzw; ret");
}

// A stencil view that stays bound to a pixel program reads, after a copy into its resource, what the copy wrote: every
// read sees all work issued before it (5.6). Beside 32-bit float depth and 24-bit depth, the stencil in green.
TEST_P(SamplingRules, AStencilViewThatStaysBoundReadsWhatACopyWrote)
{
    CRowReads reads(GetParam());
    CDevice& device = reads.Device();
    for (const SStencilBesideDepth& c : kStencilBesideDepth) {
        const SResourceDescription description{.Format = c.Resource, .Bind = SStencilBesideDepth::kDepthBind};
        const std::vector<uint8_t> first = c.Texel(0x5A), second = c.Texel(0x33);
        const CResource read = device.CreateResource(description, std::as_bytes(std::span(first)));
        const CResource copied = device.CreateResource(description, std::as_bytes(std::span(second)));
        const CResource target = BoundStencilReader(device, read, c.View);
        device.Draw(1);
        EXPECT_EQ(device.Read<uint32_t>(target)[1], 0x5Au) << "the stencil of format " << c.Resource;
        device.Copy(read, copied);
        device.Draw(1);
        EXPECT_EQ(device.Read<uint32_t>(target)[1], 0x33u) << "the stencil of format " << c.Resource << " after a copy";
    }
}

// A stencil view that a pixel program has read reads, after each UpdateSubresource of its resource, what the update
// wrote: every read sees all work issued before it. Beside 32-bit float depth and 24-bit depth, the stencil in green.
TEST_P(SamplingRules, AStencilViewReadsWhatEachUpdateWrote)
{
    CRowReads reads(GetParam());
    CDevice& device = reads.Device();
    for (const SStencilBesideDepth& c : kStencilBesideDepth) {
        const std::vector<uint8_t> first = c.Texel(0x5A);
        const CResource read = device.CreateResource({.Format = c.Resource, .Bind = SStencilBesideDepth::kDepthBind},
                                                     std::as_bytes(std::span(first)));
        const CResource target = BoundStencilReader(device, read, c.View);
        device.Draw(1);
        EXPECT_EQ(device.Read<uint32_t>(target)[1], 0x5Au) << "the stencil of format " << c.Resource;
        for (const uint8_t stencil : {uint8_t{0x33}, uint8_t{0x44}}) {
            const std::vector<uint8_t> texel = c.Texel(stencil);
            device.Update(read, std::as_bytes(std::span(texel)));
            device.Draw(1);
            EXPECT_EQ(device.Read<uint32_t>(target)[1], stencil)
                << "the stencil of format " << c.Resource << " after an update";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, SamplingRules, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
