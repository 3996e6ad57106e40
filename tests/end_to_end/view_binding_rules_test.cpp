// Views and their binding judged by Direct3D's rules: each row binds views of resources of known contents and runs one
// read, whose expected value the row computes from the rules alone. A row's views are bound in the vertex, geometry,
// pixel and compute stages at once (and in the hull and domain stages alone, where they read it in turn); its read
// runs in each (streamed out, read back from a one-pixel target, stored through a raw view), on every generation that
// has what it reads (shader model 5 on Ryss alone), on both device kinds, in step and with the processor lagging. The
// views are unbound and released once the read is issued, before the processor has run it where it lags. Render-target
// views of levels and slices are drawn into apart.
//
// The rules, as the rows compute them (Direct3D 11.3's sections in brackets):
// - A view shows its resource from its most detailed level and its first slice (or face) on; every address, level,
//   slice and size that a shader uses is the view's, counted from those, and out-of-range behaviour is the view's
//   too (5.2.1).
// - ld reads the texel at integer coordinates, level and slice; past the view's texels, levels or slices it reads 0
//   in the format's components and the defaults of those it lacks: 0, and alpha 1 (an integer 1 for an integer
//   format, a stencil view's among them). A buffer's element count is the view's (22.4.6, 19.1.3.3).
// - ld's address has only the components of its declared dimension: a 1D texture ignores y and z and a 2D texture
//   z, also through a view of one slice of an array; sample and gather ignore them so too. Immediate offsets count
//   in the view's level and leave the slice alone, and one that takes an address below 0 wraps it out of range
//   (22.4.6, 22.4.15).
// - sample_l clamps its level to the view's levels and its array index, rounded, to the view's slices; a cube array
//   takes its cube index so, in cubes of six faces counted from the view's first face, which need not be a multiple
//   of six (5.3.6.1, 5.3.8.1, 7.18.10). gather4 reads the view's most detailed level (22.4.2).
// - A cube can be viewed as an array of its faces, or as one face alone, hiding that it is a cube (5.3.8.1).
// - resinfo gives the width, height and depth or slice count of the view's level (a 1D array's slices in y, a 2D
//   array's in z, 0 in the places that the dimension lacks), 0 in all three past the view's levels, and the view's
//   level count in w, through the resource's swizzle; a cube gives its faces' size and 0 in z, a cube array its
//   faces' size and in z a value the text leaves undefined (22.4.14).
// - bufinfo gives the view's element count: elements of its format for a typed view, bytes for a raw one and
//   structures for a structured one (22.4.1); ld_raw and ld_structured read from the view's first element on (22.4.10,
//   22.4.12).
// - A typed buffer view starts at its first element, in elements of its format, whatever their size, and its elements
//   lie at that size's stride (5.2.1, 5.3.4.4, 7.16).
// - ld of a typed buffer reads each format by its own rules: signed integers widen with their sign, the two most
//   negative codes of a signed normalized format are -1, a denormal half widens exactly, a 32-bit float keeps its
//   bits (denormals and a NaN's payload too); the address's y, z and w are no buffer's and are ignored, and the
//   resource's swizzle moves the defaults of the missing components as it moves the rest (22.4.6, 19.1, 19.1.3.3).
// - ld_raw and ld_structured give 0 in each 32-bit component that lies past the view, and what the buffer holds in
//   those before it, whichever places the swizzle then gives them; through an unordered view as through a resource
//   view (22.4.10, 22.4.12).
// - ld_uav_typed reads views of R32_UINT, R32_SINT and R32_FLOAT as ld reads them: the element in x, 0 in y and z
//   and 1 of the declared type in w, within the view and past it alike (22.4.8, 22.4.6, 19.1.3.3).
// - A typeless resource takes the format of each view of its family, and reads the same memory through each by that
//   format's rules: normalized codes over their maximum (the most negative signed code -1), sRGB colour through the
//   sRGB curve and alpha linearly, integers as they are, floats as their bits say; two views of one resource in two
//   formats read alike at once (5.1.5, 19.1); a block-compressed colour widens by repeating its high bits, and as
//   sRGB is linearized as an eight-bit code is (19.5.3, 19.5.6).
// - A typed unordered-access view of one slice, declared without slices, is loaded and stored at that slice whatever
//   the address's slice component holds (5.3.9, 22.4.8, 22.4.9).
// - A slot with nothing bound reads 0 in all components, to ld, sample and gather alike; resinfo of it gives 0, whose
//   reciprocal is infinity in the sizes that the dimension returns (7.18.17, 22.4.6, 22.4.14).
// - Every stage, the hull and the domain stage too, has 128 view slots, 16 sampler slots and 14 constant buffer
//   slots, and the last of each serves as the first does; one view may be bound in several slots and stages at once,
//   each binding reading alike, and each stage samples it through the sampler bound in that stage (5.3.4.4, 7.16,
//   21).
// - A render-target view of a level and a range of slices of an array, or of a range of depth slices of a volume, is
//   rendered to at the slice that the primitive's render-target array index names, counted from the view's first; an
//   index past the view's slices renders to the view's first, while the pixel shader reads the index as the
//   primitive gave it; every other subresource keeps what it held (5.3.6.2, 5.3.7.2, 15.15). One level of a texture may
//   be read through a view while another level is rendered to (5.3.1).
// - A resolve of a slice of a multisampled resource in the standard pattern gives each pixel the mean of its samples
//   in the resolve format: a typeless family's data read as that format, an sRGB format's colour averaged in linear
//   space; it writes the destination subresource named, a level or a slice, and no other (5.6.6, 19.2.2, 19.2.4).
// - Reads between bindings, one draw or dispatch after another of one program, in every stage (the hull and domain
//   stages too where the generation has them), each read judged alone:
//   - 7.18.2: a sampler object's state is fixed when it is made, and any object may go into any of a stage's 16
//     slots, in several slots and stages at once; each draw samples through the objects bound when it was issued,
//     also where the one before it differed in a single field, and through thousands of objects a frame.
//   - 7.18.9.1, 7.18.15, 22.4.20: every component of the border colour and every comparison function is the
//     object's own; 22.4.18, 7.18.11: sample_l honours the object's MipLODBias, MinLOD and MaxLOD; 7.18.11: at a
//     MaxAnisotropy of 1 a footprint filters at the level of its longer axis; 7.18.6 to 7.18.9: the address modes
//     and filters are the object's own.
//   - 5.3.4.4, 7.16: the same slot of each stage holds that stage's own view and sampler, changed before each draw.
//   - 5.6.1, 5.6.1.2: a read sees every update, copy, clear, discarding map and map without overwrite issued before
//     it, and none issued after it, however far the processor lags.
//   - 6.3.3, 6.3.4: a command list begins with nothing bound and the default sampler in every slot, whatever the
//     context that runs it holds, and leaves that state behind unless asked to restore the context's own.
//
// Not judged, for want of a settled rule: resinfo's z of a cube array (undefined); ld_structured at a byte offset past
// the structure (undefined); a raw or structured address that is not a multiple of 4 (undefined, 7.13); ld_raw and
// ld_structured of a slot with nothing bound (their texts pin nothing); an offset on a buffer's ld (not defined,
// 22.4.6); ld_uav_typed of any format but the three (22.4.8); a resolve outside the standard pattern (its algorithm is
// the implementation's). Not reached: a subresource bound as an input and an output at once, which the runtime never
// hands on, as it unbinds the input (5.3.9.4).
#include "host/kernel/device_kind_setting.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/stage_reads.h"
#include "tests/end_to_end/streamed_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Host {
namespace {

using Shader::Vector;

// What a row's read needs of the generation: shader model 4.1 (every profile here) or 5.
enum class Model { Four, Five };

enum StageSet : uint32_t {
    kStreamed = 1,
    kPixel = 2,
    kCompute = 4,
    kEveryStage = kStreamed | kPixel | kCompute,
};

constexpr float kExactBits = -1;
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a row binds, slot by slot, in every stage that it runs in.
struct SBound {
    std::vector<std::pair<uint32_t, CShaderResourceView>> Views;
    std::vector<std::pair<uint32_t, CSampler>> Samplers;
    std::vector<std::pair<uint32_t, CResource>> Constants;
    // Bound in the pixel and the compute stage alone, from slot 1 on.
    std::vector<std::pair<uint32_t, CUnorderedAccessView>> Unordered;
};

struct SRow {
    std::string Name;
    std::string Declarations;
    std::string Read; // writing o0
    std::function<SBound(CDevice&)> Bind;
    Vector Expected;
    float Tolerance = kExactBits; // below 0: the bits must be the expected bits
    uint32_t Mask = 0xF;          // the components compared
    Model Needs = Model::Four;
    uint32_t Stages = kEveryStage;
    // Whether the device offers what the row reads; everything where not given.
    std::function<bool(CDevice&)> Offered = {};
    // A switching device may read a multisampled view on the hardware path.
    bool ReadsOnCpu = true;
};

// ---- Textures whose every texel tells where it lies ----

// Texel (x, y, z) of subresource s holds 1000 s + 100 z + 10 y + x, exact in a float.
float Code(uint32_t subresource, uint32_t x, uint32_t y = 0, uint32_t z = 0)
{
    return static_cast<float>(1000 * subresource + 100 * z + 10 * y + x);
}

// Every subresource of an R32_FLOAT resource, packed, each texel holding its code.
std::vector<float> CodedTexels(const SResourceDescription& resource)
{
    std::vector<float> texels;
    for (uint32_t s = 0; s < resource.SubresourceCount(); ++s) {
        const uint32_t level = s % resource.MipLevels;
        const uint32_t width = std::max(1u, resource.Width >> level);
        const uint32_t height =
            resource.Dimension == D3D10DDIRESOURCE_TEXTURE1D ? 1 : std::max(1u, resource.Height >> level);
        const uint32_t depth =
            resource.Dimension == D3D10DDIRESOURCE_TEXTURE3D ? std::max(1u, resource.Depth >> level) : 1;
        for (uint32_t z = 0; z < depth; ++z) {
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    texels.push_back(Code(s, x, y, z));
                }
            }
        }
    }
    return texels;
}

std::string Declaration(const std::string& dimension, uint32_t slot, const char* type = "float")
{
    const std::string t(type);
    return "dcl_resource_" + dimension + " (" + t + "," + t + "," + t + "," + t + ") t" + std::to_string(slot) + "; ";
}

constexpr const char* kPointSampler = "dcl_sampler s0, mode_default; ";

D3D10_DDI_SAMPLER_DESC PointClamp()
{
    return SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_CLAMP);
}

// A row reading a view of a coded R32_FLOAT resource bound at t1, with a point sampler at s0.
SRow CodedRow(std::string name, const SResourceDescription& resource, const SViewDescription& view,
              const std::string& dimension, std::string read, Vector expected, uint32_t mask = 0xF,
              Model needs = Model::Four)
{
    return {std::move(name),
            Declaration(dimension, 1) + kPointSampler,
            std::move(read),
            [resource, view](CDevice& device) {
                const std::vector<float> texels = CodedTexels(resource);
                const CResource texture = device.CreateResource(resource, std::as_bytes(std::span(texels)));
                return SBound{{{1, device.CreateShaderResourceView(texture, view)}},
                              {{0, device.CreateSampler(PointClamp())}}};
            },
            expected,
            kExactBits,
            mask,
            needs};
}

// Three levels of 4 x 4 in three slices.
constexpr SResourceDescription kArray = {
    .Format = DXGI_FORMAT_R32_FLOAT, .Width = 4, .Height = 4, .MipLevels = 3, .ArraySize = 3};
// Three levels of 8 texels in three slices.
constexpr SResourceDescription kLineArray = {.Dimension = D3D10DDIRESOURCE_TEXTURE1D,
                                             .Format = DXGI_FORMAT_R32_FLOAT,
                                             .Width = 8,
                                             .MipLevels = 3,
                                             .ArraySize = 3};
// Three levels of 4 x 4 x 4.
constexpr SResourceDescription kVolume = {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                                          .Format = DXGI_FORMAT_R32_FLOAT,
                                          .Width = 4,
                                          .Height = 4,
                                          .Depth = 4,
                                          .MipLevels = 3};

// Cubes of faces of 4 x 4 with two levels: subresource (face + 6 cube) * 2 + level.
SResourceDescription Cubes(uint32_t count)
{
    return {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
            .Format = DXGI_FORMAT_R32_FLOAT,
            .Width = 4,
            .Height = 4,
            .MipLevels = 2,
            .ArraySize = 6 * count};
}

constexpr uint32_t CubeSubresource(uint32_t face, uint32_t level)
{
    return face * 2 + level;
}

// Reads of views of sub-ranges of 2D and 1D arrays and of volumes: ld, sample_l, gather4 and resinfo.
void AddTextureViewRows(std::vector<SRow>& rows)
{
    // The last level and the last slice alone: subresource 2 * 3 + 2.
    const SViewDescription last = {.FirstMip = 2, .MipCount = 1, .First = 2, .Count = 1};
    const float lastTexel = Code(8, 0, 0);
    rows.push_back(CodedRow("view of the last level and slice: ld", kArray, last, "texture2darray",
                            "ld o0, l(0, 0, 0, 0), t1.xyzw", Red(lastTexel)));
    rows.push_back(CodedRow("view of the last level and slice: ld past its slice", kArray, last, "texture2darray",
                            "ld o0, l(0, 0, 1, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("view of the last level and slice: ld past its level", kArray, last, "texture2darray",
                            "ld o0, l(0, 0, 0, 1), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("view of the last level and slice: sample_l at level 4", kArray, last, "texture2darray",
                            "sample_l o0, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(4.0)", Red(lastTexel)));
    rows.push_back(CodedRow("view of the last level and slice: sample_l at slice 2", kArray, last, "texture2darray",
                            "sample_l o0, l(0.5, 0.5, 2.0, 0), t1.xyzw, s0, l(0.0)", Red(lastTexel)));
    rows.push_back(CodedRow("view of the last level and slice: sample_l at slice -1", kArray, last, "texture2darray",
                            "sample_l o0, l(0.5, 0.5, -1.0, 0), t1.xyzw, s0, l(0.0)", Red(lastTexel)));
    rows.push_back(CodedRow("view of the last level and slice: gather4", kArray, last, "texture2darray",
                            "gather4 o0, l(0.5, 0.5, 0, 0), t1.xyzw, s0.x",
                            F(lastTexel, lastTexel, lastTexel, lastTexel)));
    rows.push_back(CodedRow("view of the last level and slice: resinfo", kArray, last, "texture2darray",
                            "resinfo_uint o0, l(0), t1.xyzw", I(1, 1, 1, 1)));
    rows.push_back(CodedRow("view of the last level and slice: resinfo past its level", kArray, last, "texture2darray",
                            "resinfo_uint o0, l(1), t1.xyzw", I(0, 0, 0, 1)));

    // Levels 1 and 2 of slices 1 and 2: view level l of view slice s is subresource (s + 1) * 3 + l + 1.
    const SViewDescription middle = {.FirstMip = 1, .MipCount = 2, .First = 1, .Count = 2};
    const auto sub = [](uint32_t slice, uint32_t level) { return (slice + 1) * 3 + level + 1; };
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: ld", kArray, middle, "texture2darray",
                            "ld o0, l(1, 1, 1, 0), t1.xyzw", Red(Code(sub(1, 0), 1, 1))));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: ld of its last level", kArray, middle, "texture2darray",
                            "ld o0, l(0, 0, 1, 1), t1.xyzw", Red(Code(sub(1, 1), 0, 0))));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: ld past its texels", kArray, middle, "texture2darray",
                            "ld o0, l(2, 0, 0, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: ld past its levels", kArray, middle, "texture2darray",
                            "ld o0, l(0, 0, 0, 2), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: sample_l at level 0", kArray, middle, "texture2darray",
                            "sample_l o0, l(0.75, 0.25, 0, 0), t1.xyzw, s0, l(0.0)", Red(Code(sub(0, 0), 1, 0))));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: sample_l past its levels", kArray, middle,
                            "texture2darray", "sample_l o0, l(0.75, 0.25, 0, 0), t1.xyzw, s0, l(10.0)",
                            Red(Code(sub(0, 1), 0, 0))));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: sample_l past its slices", kArray, middle,
                            "texture2darray", "sample_l o0, l(0.75, 0.75, 7.0, 0), t1.xyzw, s0, l(0.0)",
                            Red(Code(sub(1, 0), 1, 1))));
    rows.push_back(
        CodedRow("view of levels 1-2 and slices 1-2: gather4", kArray, middle, "texture2darray",
                 "gather4 o0, l(0.5, 0.5, 1.0, 0), t1.xyzw, s0.x",
                 F(Code(sub(1, 0), 0, 1), Code(sub(1, 0), 1, 1), Code(sub(1, 0), 1, 0), Code(sub(1, 0), 0, 0))));
    // Addresses are unsigned: -1 in any place lies past the view.
    for (const char* address : {"l(-1, 0, 0, 0)", "l(0, -1, 0, 0)", "l(0, 0, -1, 0)", "l(0, 0, 0, -1)"}) {
        rows.push_back(CodedRow(std::string("view of levels 1-2 and slices 1-2: ld at ") + address, kArray, middle,
                                "texture2darray", std::string("ld o0, ") + address + ", t1.xyzw", Red(0)));
    }
    rows.push_back(CodedRow("volume view from level 1: ld at depth -1", kVolume, {.FirstMip = 1}, "texture3d",
                            "ld o0, l(0, 0, -1, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("volume view from level 1: ld at level -1", kVolume, {.FirstMip = 1}, "texture3d",
                            "ld o0, l(0, 0, 0, -1), t1.xyzw", Red(0)));
    // Offsets count in the view's level and leave the slice alone; one below 0 wraps out of range.
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: ld with an offset", kArray, middle, "texture2darray",
                            "ld_aoffimmi(1,1,1) o0, l(0, 0, 1, 0), t1.xyzw", Red(Code(sub(1, 0), 1, 1))));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: ld with an offset below 0", kArray, middle,
                            "texture2darray", "ld_aoffimmi(-1,0,0) o0, l(0, 0, 0, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: resinfo", kArray, middle, "texture2darray",
                            "resinfo_uint o0, l(0), t1.xyzw", I(2, 2, 2, 2)));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: resinfo of its last level", kArray, middle,
                            "texture2darray", "resinfo o0, l(1), t1.xyzw", F(1, 1, 2, 2)));
    rows.push_back(CodedRow("view of levels 1-2 and slices 1-2: resinfo past its levels", kArray, middle,
                            "texture2darray", "resinfo_uint o0, l(2), t1.xyzw", I(0, 0, 0, 2)));

    // One slice of an array viewed as a 2D texture, from level 1.
    const SViewDescription oneSlice = {.FirstMip = 1, .First = 2, .Count = 1};
    rows.push_back(CodedRow("2D view of slice 2 from level 1: ld", kArray, oneSlice, "texture2d",
                            "ld o0, l(1, 1, 0, 0), t1.xyzw", Red(Code(7, 1, 1))));
    rows.push_back(CodedRow("2D view of slice 2 from level 1: ld ignores a slice", kArray, oneSlice, "texture2d",
                            "ld o0, l(1, 1, 5, 0), t1.xyzw", Red(Code(7, 1, 1))));
    rows.push_back(CodedRow("2D view of slice 2 from level 1: ld ignores a slice that a register holds", kArray,
                            oneSlice, "texture2d", "mov r0, l(1, 1, 1, 0); ld o0, r0, t1.xyzw", Red(Code(7, 1, 1))));
    rows.push_back(CodedRow("2D view of slice 2 from level 1: sample_l ignores a slice", kArray, oneSlice, "texture2d",
                            "mov r0, l(0.75, 0.25, 1.0, 0); sample_l o0, r0, t1.xyzw, s0, l(0.0)", Red(Code(7, 1, 0))));
    rows.push_back(CodedRow("2D view of slice 2 from level 1: gather4 ignores a slice", kArray, oneSlice, "texture2d",
                            "mov r0, l(0.5, 0.5, 1.0, 0); gather4 o0, r0, t1.xyzw, s0.x",
                            F(Code(7, 0, 1), Code(7, 1, 1), Code(7, 1, 0), Code(7, 0, 0))));
    rows.push_back(CodedRow("2D view of slice 2 from level 1: resinfo", kArray, oneSlice, "texture2d",
                            "resinfo_uint o0, l(0), t1.xyzw", I(2, 2, 0, 2)));

    // A 1D array from level 1, slices 1 and 2: view level l of view slice s is subresource (s + 1) * 3 + l + 1.
    const SViewDescription lines = {.FirstMip = 1, .First = 1, .Count = 2};
    rows.push_back(CodedRow("1D array view from level 1 and slice 1: ld", kLineArray, lines, "texture1darray",
                            "ld o0, l(3, 1, 0, 0), t1.xyzw", Red(Code(sub(1, 0), 3))));
    rows.push_back(CodedRow("1D array view from level 1 and slice 1: ld ignores z", kLineArray, lines, "texture1darray",
                            "ld o0, l(3, 1, 9, 0), t1.xyzw", Red(Code(sub(1, 0), 3))));
    const SViewDescription line2 = {.FirstMip = 1, .First = 2, .Count = 1};
    rows.push_back(CodedRow("1D view of slice 2 from level 1: ld ignores a slice that a register holds", kLineArray,
                            line2, "texture1d", "mov r0, l(3, 1, 1, 0); ld o0, r0, t1.xyzw", Red(Code(7, 3))));
    rows.push_back(CodedRow("1D view of slice 2 from level 1: sample_l ignores a slice", kLineArray, line2, "texture1d",
                            "mov r0, l(0.625, 1.0, 1.0, 0); sample_l o0, r0, t1.xyzw, s0, l(0.0)", Red(Code(7, 2))));
    rows.push_back(CodedRow("1D array view from level 1 and slice 1: ld past its slices", kLineArray, lines,
                            "texture1darray", "ld o0, l(0, 2, 0, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("1D array view from level 1 and slice 1: sample_l", kLineArray, lines, "texture1darray",
                            "sample_l o0, l(0.625, 1.0, 0, 0), t1.xyzw, s0, l(1.0)", Red(Code(sub(1, 1), 1))));
    rows.push_back(CodedRow("1D array view from level 1 and slice 1: resinfo", kLineArray, lines, "texture1darray",
                            "resinfo_uint o0, l(1), t1.xyzw", I(2, 2, 0, 2)));

    // A volume from level 1 (2 x 2 x 2), and its last level alone.
    const SViewDescription fromLevel1 = {.FirstMip = 1};
    rows.push_back(CodedRow("volume view from level 1: ld", kVolume, fromLevel1, "texture3d",
                            "ld o0, l(1, 0, 1, 0), t1.xyzw", Red(Code(1, 1, 0, 1))));
    rows.push_back(CodedRow("volume view from level 1: ld with a depth offset", kVolume, fromLevel1, "texture3d",
                            "ld_aoffimmi(0,0,1) o0, l(1, 0, 0, 0), t1.xyzw", Red(Code(1, 1, 0, 1))));
    rows.push_back(CodedRow("volume view from level 1: ld with a depth offset below 0", kVolume, fromLevel1,
                            "texture3d", "ld_aoffimmi(0,0,-1) o0, l(1, 0, 0, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("volume view from level 1: ld past its depth", kVolume, fromLevel1, "texture3d",
                            "ld o0, l(0, 0, 2, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("volume view from level 1: sample_l", kVolume, fromLevel1, "texture3d",
                            "sample_l o0, l(0.75, 0.25, 0.75, 0), t1.xyzw, s0, l(0.0)", Red(Code(1, 1, 0, 1))));
    rows.push_back(CodedRow("volume view from level 1: sample_l past its levels", kVolume, fromLevel1, "texture3d",
                            "sample_l o0, l(0.75, 0.25, 0.75, 0), t1.xyzw, s0, l(3.0)", Red(Code(2, 0))));
    rows.push_back(CodedRow("volume view from level 1: resinfo", kVolume, fromLevel1, "texture3d",
                            "resinfo_uint o0, l(0), t1.xyzw", I(2, 2, 2, 2)));
    rows.push_back(CodedRow("volume view from level 1: resinfo of its last level", kVolume, fromLevel1, "texture3d",
                            "resinfo_uint o0, l(1), t1.xyzw", I(1, 1, 1, 2)));
    const SViewDescription lastVolumeLevel = {.FirstMip = 2, .MipCount = 1};
    rows.push_back(CodedRow("volume view of its last level: ld", kVolume, lastVolumeLevel, "texture3d",
                            "ld o0, l(0, 0, 0, 0), t1.xyzw", Red(Code(2, 0))));
    rows.push_back(CodedRow("volume view of its last level: ld past its level", kVolume, lastVolumeLevel, "texture3d",
                            "ld o0, l(0, 0, 0, 1), t1.xyzw", Red(0)));
    // Level 1 alone (2 x 2 x 2), whose depth is neither the first level's nor the last's.
    const SViewDescription level1 = {.FirstMip = 1, .MipCount = 1};
    rows.push_back(CodedRow("volume view of level 1 alone: ld of its last depth slice", kVolume, level1, "texture3d",
                            "ld o0, l(1, 1, 1, 0), t1.xyzw", Red(Code(1, 1, 1, 1))));
    rows.push_back(CodedRow("volume view of level 1 alone: sample_l past its level", kVolume, level1, "texture3d",
                            "sample_l o0, l(0.25, 0.75, 0.75, 0), t1.xyzw, s0, l(5.0)", Red(Code(1, 0, 1, 1))));
    rows.push_back(CodedRow("volume view of level 1 alone: resinfo", kVolume, level1, "texture3d",
                            "resinfo_uint o0, l(0), t1.xyzw", I(2, 2, 2, 1)));
    rows.push_back(CodedRow("volume view of level 1 alone: resinfo past its level", kVolume, level1, "texture3d",
                            "resinfo_uint o0, l(1), t1.xyzw", I(0, 0, 0, 1)));
    // Of a view of the first two levels of three, a level past the view is clamped to the view's last.
    const SViewDescription firstTwo = {.MipCount = 2};
    rows.push_back(CodedRow("view of the first two of three levels: sample_l past them", kArray, firstTwo,
                            "texture2darray", "sample_l o0, l(0.75, 0.75, 2.0, 0), t1.xyzw, s0, l(2.0)",
                            Red(Code(2 * 3 + 1, 1, 1))));
    rows.push_back(CodedRow("view of the first two of three levels: ld past them", kArray, firstTwo, "texture2darray",
                            "ld o0, l(0, 0, 0, 2), t1.xyzw", Red(0)));
}

// Face 0 (+X) at (u, v) = (1/4, 1/4), face 4 (+Z) at (3/4, 1/4): texels (1, 1) and (3, 1) of level 0, (0, 0) and
// (1, 0) of level 1.
const std::string kPlusX = "1.0, 0.5, 0.5";
const std::string kPlusZ = "0.5, 0.5, 1.0";

std::string CubeSample(const std::string& direction, float index, uint32_t level)
{
    char text[128];
    std::snprintf(text, sizeof(text), "sample_l o0, l(%s, %.1f), t1.xyzw, s0, l(%u.0)", direction.c_str(), index,
                  level);
    return text;
}

void AddCubeViewRows(std::vector<SRow>& rows)
{
    const SResourceDescription cube = Cubes(1);
    rows.push_back(CodedRow("cube view of level 1: sample_l", cube, {.FirstMip = 1, .MipCount = 1}, "texturecube",
                            CubeSample(kPlusX, 0, 0), Red(Code(CubeSubresource(0, 1), 0, 0))));
    rows.push_back(CodedRow("cube view of level 1: sample_l past its level", cube, {.FirstMip = 1, .MipCount = 1},
                            "texturecube", CubeSample(kPlusZ, 0, 3), Red(Code(CubeSubresource(4, 1), 1, 0))));
    rows.push_back(CodedRow("cube view of level 1: resinfo", cube, {.FirstMip = 1, .MipCount = 1}, "texturecube",
                            "resinfo_uint o0, l(0), t1.xyzw", I(2, 2, 0, 1)));
    rows.push_back(CodedRow("cube view of both levels: sample_l at level 1", cube, {}, "texturecube",
                            CubeSample(kPlusZ, 0, 1), Red(Code(CubeSubresource(4, 1), 1, 0))));
    rows.push_back(CodedRow("cube view of both levels: resinfo", cube, {}, "texturecube",
                            "resinfo_uint o0, l(1), t1.xyzw", I(2, 2, 0, 2)));
    // Of three cubes, the second alone: cube 0 of the view is faces 6 to 11, and every index clamps to it.
    const SResourceDescription three = Cubes(3);
    const SViewDescription second = {.First = 6, .Count = 6};
    rows.push_back(CodedRow("cube array view of the second cube: sample_l", three, second, "texturecubearray",
                            CubeSample(kPlusX, 0, 0), Red(Code(CubeSubresource(6, 0), 1, 1))));
    rows.push_back(CodedRow("cube array view of the second cube: sample_l at cube 2", three, second, "texturecubearray",
                            CubeSample(kPlusZ, 2, 0), Red(Code(CubeSubresource(10, 0), 3, 1))));
    rows.push_back(CodedRow("cube array view of the second cube: resinfo", three, second, "texturecubearray",
                            "resinfo_uint o0, l(0), t1.xyzw", I(4, 4, 0, 2), 0xB));
    // Two cubes from face 2: cube c of the view is faces 2 + 6c to 7 + 6c.
    const SViewDescription fromFace2 = {.FirstMip = 1, .First = 2, .Count = 12};
    rows.push_back(CodedRow("cube array view from face 2: sample_l of cube 0", three, fromFace2, "texturecubearray",
                            CubeSample(kPlusX, 0, 0), Red(Code(CubeSubresource(2, 1), 0, 0))));
    rows.push_back(CodedRow("cube array view from face 2: sample_l of cube 1", three, fromFace2, "texturecubearray",
                            CubeSample(kPlusZ, 1, 0), Red(Code(CubeSubresource(12, 1), 1, 0))));
    rows.push_back(CodedRow("cube array view from face 2: sample_l past its cubes", three, fromFace2,
                            "texturecubearray", CubeSample(kPlusX, 5, 0), Red(Code(CubeSubresource(8, 1), 0, 0))));
    rows.push_back(CodedRow("cube array view from face 2: resinfo", three, fromFace2, "texturecubearray",
                            "resinfo_uint o0, l(0), t1.xyzw", I(2, 2, 0, 1), 0xB));
    // Faces as slices of a 2D array, and one face as a 2D texture.
    const SViewDescription faces = {.Dimension = D3D10DDIRESOURCE_TEXTURE2D, .First = 3, .Count = 2};
    rows.push_back(CodedRow("cube viewed as an array of faces 3 and 4: ld", cube, faces, "texture2darray",
                            "ld o0, l(1, 1, 1, 1), t1.xyzw", Red(Code(CubeSubresource(4, 1), 1, 1))));
    rows.push_back(CodedRow("cube viewed as an array of faces 3 and 4: ld past its faces", cube, faces,
                            "texture2darray", "ld o0, l(0, 0, 2, 0), t1.xyzw", Red(0)));
    rows.push_back(CodedRow("cube viewed as an array of faces 3 and 4: resinfo", cube, faces, "texture2darray",
                            "resinfo_uint o0, l(0), t1.xyzw", I(4, 4, 2, 2)));
    rows.push_back(CodedRow("cube face 5 viewed as a 2D texture: ld", cube,
                            {.Dimension = D3D10DDIRESOURCE_TEXTURE2D, .First = 5, .Count = 1}, "texture2d",
                            "ld o0, l(3, 2, 0, 0), t1.xyzw", Red(Code(CubeSubresource(5, 0), 3, 2))));
    rows.push_back(CodedRow("face 7 of two cubes viewed as a 2D texture: sample_l", Cubes(2),
                            {.Dimension = D3D10DDIRESOURCE_TEXTURE2D, .FirstMip = 1, .First = 7, .Count = 1},
                            "texture2d", "sample_l o0, l(0.75, 0.75, 0, 0), t1.xyzw, s0, l(0.0)",
                            Red(Code(CubeSubresource(7, 1), 1, 1))));
}

// ---- Buffers ----

template <typename T>
SBound BufferView(CDevice& device, const std::vector<T>& contents, const SViewDescription& view, uint32_t stride = 0,
                  uint32_t misc = 0)
{
    SResourceDescription description = BufferDescription(contents.size() * sizeof(T), D3D10_DDI_BIND_SHADER_RESOURCE);
    description.Stride = stride;
    description.Misc = misc;
    const CResource buffer = device.CreateResource(description, std::as_bytes(std::span(contents)));
    return {{{1, device.CreateShaderResourceView(buffer, view)}}};
}

std::vector<uint32_t> Words(uint32_t count)
{
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < count; ++i) {
        words.push_back(0xB0000000u | i);
    }
    return words;
}

SRow BufferRow(std::string name, const char* type, std::string read, std::function<SBound(CDevice&)> bind,
               Vector expected, Model needs = Model::Four, const char* declaration = nullptr)
{
    return {std::move(name),
            declaration ? std::string(declaration) : Declaration("buffer", 1, type),
            std::move(read),
            std::move(bind),
            expected,
            kExactBits,
            0xF,
            needs};
}

void AddBufferRows(std::vector<SRow>& rows)
{
    const size_t first = rows.size();
    // Eight elements of four words, viewed from element 5: three of them.
    const auto fourWords = [](CDevice& d) {
        return BufferView(d, Words(32), {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .First = 5, .Count = 3});
    };
    rows.push_back(BufferRow("four-word view from element 5: its last element", "uint", "ld o0, l(2, 0, 0, 0), t1.xyzw",
                             fourWords, {0xB000001C, 0xB000001D, 0xB000001E, 0xB000001F}));
    rows.push_back(BufferRow("four-word view from element 5: past its end", "uint", "ld o0, l(3, 0, 0, 0), t1.xyzw",
                             fourWords, I(0, 0, 0, 0)));
    rows.push_back(BufferRow("four-word view from element 5: bufinfo", "uint", "bufinfo o0, t1", fourWords,
                             I(3, 3, 3, 3), Model::Five));
    // Sixteen-bit elements from element 3, at byte 6: element i holds 0x100 + i.
    std::vector<uint16_t> halves;
    for (uint16_t i = 0; i < 16; ++i) {
        halves.push_back(static_cast<uint16_t>(0x100 + i));
    }
    const auto sixteen = [halves](CDevice& d) {
        return BufferView(d, halves, {.Format = DXGI_FORMAT_R16_UINT, .First = 3, .Count = 4});
    };
    rows.push_back(BufferRow("16-bit view from element 3: its first element", "uint", "ld o0, l(0, 0, 0, 0), t1.xyzw",
                             sixteen, I(0x103, 0, 0, 1)));
    rows.push_back(BufferRow("16-bit view from element 3: its last element", "uint", "ld o0, l(3, 0, 0, 0), t1.xyzw",
                             sixteen, I(0x106, 0, 0, 1)));
    rows.push_back(BufferRow("16-bit view from element 3: past its end", "uint", "ld o0, l(4, 0, 0, 0), t1.xyzw",
                             sixteen, I(0, 0, 0, 1)));
    rows.push_back(BufferRow("16-bit view from element 3: bufinfo", "uint", "bufinfo o0, t1", sixteen, I(4, 4, 4, 4),
                             Model::Five));
    // Bytes from element 5.
    std::vector<uint8_t> bytes;
    for (uint8_t i = 0; i < 16; ++i) {
        bytes.push_back(static_cast<uint8_t>(0x40 + i));
    }
    const auto eight = [bytes](CDevice& d) {
        return BufferView(d, bytes, {.Format = DXGI_FORMAT_R8_UINT, .First = 5, .Count = 9});
    };
    rows.push_back(BufferRow("8-bit view from element 5: an element", "uint", "ld o0, l(2, 0, 0, 0), t1.xyzw", eight,
                             I(0x47, 0, 0, 1)));
    rows.push_back(BufferRow("8-bit view from element 5: its last element", "uint", "ld o0, l(8, 0, 0, 0), t1.xyzw",
                             eight, I(0x4D, 0, 0, 1)));
    rows.push_back(BufferRow("8-bit view from element 5: at element -1", "uint", "ld o0, l(-1, 0, 0, 0), t1.xyzw",
                             eight, I(0, 0, 0, 1)));
    rows.push_back(BufferRow("8-bit view from element 5: past its end", "uint", "ld o0, l(9, 0, 0, 0), t1.xyzw", eight,
                             I(0, 0, 0, 1)));
    // Three-word elements from element 1: element i holds words 3i to 3i + 2.
    const auto threeWords = [](CDevice& d) {
        return BufferView(d, Words(12), {.Format = DXGI_FORMAT_R32G32B32_UINT, .First = 1, .Count = 2});
    };
    rows.push_back(BufferRow("three-word view from element 1: its last element", "uint",
                             "ld o0, l(1, 0, 0, 0), t1.xyzw", threeWords, {0xB0000006, 0xB0000007, 0xB0000008, 1}));
    rows.push_back(BufferRow("three-word view from element 1: past its end", "uint", "ld o0, l(2, 0, 0, 0), t1.xyzw",
                             threeWords, I(0, 0, 0, 1)));
    rows.push_back(BufferRow("three-word view from element 1: bufinfo", "uint", "bufinfo o0, t1", threeWords,
                             I(2, 2, 2, 2), Model::Five));
    // Normalized bytes of four, from element 2.
    const auto colours = [](CDevice& d) {
        return BufferView(d, std::vector<uint32_t>{0, 0, 0xFF00807F, 0x01020304},
                          {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .First = 2});
    };
    rows.push_back(BufferRow("normalized view from element 2", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", colours,
                             F(127.0f / 255, 128.0f / 255, 0, 1)));
    rows.back().Tolerance = 1e-6f;
    rows.push_back(BufferRow("normalized view from element 2: bufinfo", "float", "bufinfo o0, t1", colours,
                             I(2, 2, 2, 2), Model::Five));
    // Raw from word 4, eight words; structured of 12 bytes from element 2, three of them.
    const auto raw = [](CDevice& d) {
        return BufferView(
            d, Words(16),
            {.Format = DXGI_FORMAT_R32_TYPELESS, .First = 4, .Count = 8, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW}, 0,
            D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
    };
    rows.push_back(BufferRow("raw view from word 4: bufinfo", "", "bufinfo o0, t1", raw, I(32, 32, 32, 32), Model::Five,
                             "dcl_resource_raw t1; "));
    rows.push_back(BufferRow("raw view from word 4: its last words", "", "ld_raw o0, l(24), t1.xyzw", raw,
                             {0xB000000A, 0xB000000B, 0, 0}, Model::Five, "dcl_resource_raw t1; "));
    // An address whose bytes would wrap past 2^32 to inside the view lies past it all the same.
    rows.push_back(BufferRow("raw view from word 4: at byte -4", "",
                             "mov o0, l(7, 7, 7, 7); ld_raw o0.x, l(-4), t1.xxxx", raw, {0, 7, 7, 7}, Model::Five,
                             "dcl_resource_raw t1; "));
    const auto structured = [](CDevice& d) {
        return BufferView(d, Words(24), {.Format = DXGI_FORMAT_UNKNOWN, .First = 2, .Count = 3}, 12);
    };
    rows.push_back(BufferRow("structured view from element 2: at an element whose bytes wrap past 2^32", "",
                             "ld_structured o0.xyz, l(0x15555556), l(0), t1.xyzx; mov o0.w, l(7)", structured,
                             {0, 0, 0, 7}, Model::Five, "dcl_resource_structured t1, 12; "));
    rows.push_back(BufferRow("structured view from element 2: bufinfo", "", "bufinfo o0, t1", structured, I(3, 3, 3, 3),
                             Model::Five, "dcl_resource_structured t1, 12; "));
    rows.push_back(BufferRow("structured view from element 2: its last element", "",
                             "ld_structured o0.xyz, l(2), l(0), t1.xyzx; mov o0.w, l(7)", structured,
                             {0xB000000C, 0xB000000D, 0xB000000E, 7}, Model::Five, "dcl_resource_structured t1, 12; "));
    rows.push_back(BufferRow("structured view from element 2: past its end", "",
                             "ld_structured o0.xyz, l(3), l(0), t1.xyzx; mov o0.w, l(7)", structured, {0, 0, 0, 7},
                             Model::Five, "dcl_resource_structured t1, 12; "));
    // Compute programs of model 4 read raw and structured views too, though they have no bufinfo.
    for (size_t row = first, end = rows.size(); row < end; ++row) {
        const std::string& declarations = rows[row].Declarations;
        const bool rawOrStructured =
            declarations.starts_with("dcl_resource_raw") || declarations.starts_with("dcl_resource_structured");
        if (rawOrStructured && rows[row].Read.find("bufinfo") == std::string::npos) {
            SRow model4 = rows[row];
            model4.Name += ", in a compute program of model 4";
            model4.Needs = Model::Four;
            model4.Stages = kCompute;
            rows.push_back(model4);
        }
    }
}

// ---- Typeless resources viewed in each format of their family ----

float SrgbToLinear(uint8_t code)
{
    const double c = code / 255.0;
    return static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
}

struct SCast {
    DXGI_FORMAT Format;
    const char* Type;
    Vector Expected;
    float Tolerance;
};

void AddTypelessRows(std::vector<SRow>& rows)
{
    struct SFamily {
        const char* Name;
        DXGI_FORMAT Typeless;
        std::vector<uint8_t> Texel;
        std::vector<SCast> Casts;
    };
    constexpr float kNorm = 1e-6f;
    constexpr float kSrgb = 1e-4f;
    const std::vector<SFamily> families = {
        {"R8G8B8A8",
         DXGI_FORMAT_R8G8B8A8_TYPELESS,
         {0x80, 0xFF, 0x01, 0x7F},
         {
             {DXGI_FORMAT_R8G8B8A8_UNORM, "float", F(128.0f / 255, 1, 1.0f / 255, 127.0f / 255), kNorm},
             {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, "float", F(SrgbToLinear(0x80), 1, SrgbToLinear(0x01), 127.0f / 255),
              kSrgb},
             {DXGI_FORMAT_R8G8B8A8_UINT, "uint", I(128, 255, 1, 127), kExactBits},
             {DXGI_FORMAT_R8G8B8A8_SNORM, "float", F(-1, -1.0f / 127, 1.0f / 127, 1), kNorm},
             {DXGI_FORMAT_R8G8B8A8_SINT, "sint", I(-128, -1, 1, 127), kExactBits},
         }},
        {"B8G8R8A8",
         DXGI_FORMAT_B8G8R8A8_TYPELESS,
         {0x10, 0x80, 0xFF, 0x40},
         {
             {DXGI_FORMAT_B8G8R8A8_UNORM, "float", F(1, 128.0f / 255, 16.0f / 255, 64.0f / 255), kNorm},
             {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, "float", F(1, SrgbToLinear(0x80), SrgbToLinear(0x10), 64.0f / 255),
              kSrgb},
         }},
        {"B8G8R8X8",
         DXGI_FORMAT_B8G8R8X8_TYPELESS,
         {0x10, 0x80, 0xFF, 0x40},
         {
             {DXGI_FORMAT_B8G8R8X8_UNORM, "float", F(1, 128.0f / 255, 16.0f / 255, 1), kNorm},
             {DXGI_FORMAT_B8G8R8X8_UNORM_SRGB, "float", F(1, SrgbToLinear(0x80), SrgbToLinear(0x10), 1), kSrgb},
         }},
        // Halves 1.0 and -2.0.
        {"R16G16",
         DXGI_FORMAT_R16G16_TYPELESS,
         {0x00, 0x3C, 0x00, 0xC0},
         {
             {DXGI_FORMAT_R16G16_FLOAT, "float", F(1, -2, 0, 1), kExactBits},
             {DXGI_FORMAT_R16G16_UNORM, "float", F(15360.0f / 65535, 49152.0f / 65535, 0, 1), kNorm},
             {DXGI_FORMAT_R16G16_UINT, "uint", I(15360, 49152, 0, 1), kExactBits},
             {DXGI_FORMAT_R16G16_SNORM, "float", F(15360.0f / 32767, -16384.0f / 32767, 0, 1), kNorm},
             {DXGI_FORMAT_R16G16_SINT, "sint", I(15360, -16384, 0, 1), kExactBits},
         }},
        {"R8G8",
         DXGI_FORMAT_R8G8_TYPELESS,
         {0x80, 0x7F},
         {
             {DXGI_FORMAT_R8G8_UNORM, "float", F(128.0f / 255, 127.0f / 255, 0, 1), kNorm},
             {DXGI_FORMAT_R8G8_UINT, "uint", I(128, 127, 0, 1), kExactBits},
             {DXGI_FORMAT_R8G8_SNORM, "float", F(-1, 1, 0, 1), kNorm},
             {DXGI_FORMAT_R8G8_SINT, "sint", I(-128, 127, 0, 1), kExactBits},
         }},
        // The half -3.0 (0xC200).
        {"R16",
         DXGI_FORMAT_R16_TYPELESS,
         {0x00, 0xC2},
         {
             {DXGI_FORMAT_R16_FLOAT, "float", F(-3, 0, 0, 1), kExactBits},
             {DXGI_FORMAT_R16_UNORM, "float", F(49664.0f / 65535, 0, 0, 1), kNorm},
             {DXGI_FORMAT_R16_UINT, "uint", I(49664, 0, 0, 1), kExactBits},
             {DXGI_FORMAT_R16_SNORM, "float", F(-15872.0f / 32767, 0, 0, 1), kNorm},
             {DXGI_FORMAT_R16_SINT, "sint", I(-15872, 0, 0, 1), kExactBits},
         }},
        {"R8",
         DXGI_FORMAT_R8_TYPELESS,
         {0x81},
         {
             {DXGI_FORMAT_R8_UNORM, "float", F(129.0f / 255, 0, 0, 1), kNorm},
             {DXGI_FORMAT_R8_UINT, "uint", I(129, 0, 0, 1), kExactBits},
             {DXGI_FORMAT_R8_SNORM, "float", F(-1, 0, 0, 1), kNorm},
             {DXGI_FORMAT_R8_SINT, "sint", I(-127, 0, 0, 1), kExactBits},
         }},
        // Depth 2^23 of 2^24 - 1 under stencil 0xA5: the depth in red, or the stencil in green, whose integer format
        // makes alpha an integer 1.
        {"R24G8",
         DXGI_FORMAT_R24G8_TYPELESS,
         {0x00, 0x00, 0x80, 0xA5},
         {
             {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, "float", F(8388608.0f / 16777215, 0, 0, 1), kNorm},
             {DXGI_FORMAT_X24_TYPELESS_G8_UINT, "uint", I(0, 0xA5, 0, 1), kExactBits},
         }},
        // Depth 0.75 and stencil 0x5A over 24 bits that neither view reads.
        {"R32G8X24",
         DXGI_FORMAT_R32G8X24_TYPELESS,
         {0x00, 0x00, 0x40, 0x3F, 0x5A, 0xEE, 0xEE, 0xEE},
         {
             {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, "float", F(0.75f, 0, 0, 1), kExactBits},
             {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, "uint", I(0, 0x5A, 0, 1), kExactBits},
         }},
        // The float -3.14159274 (0xC0490FDB).
        {"R32",
         DXGI_FORMAT_R32_TYPELESS,
         {0xDB, 0x0F, 0x49, 0xC0},
         {
             {DXGI_FORMAT_R32_FLOAT, "float", F(std::bit_cast<float>(0xC0490FDBu), 0, 0, 1), kExactBits},
             {DXGI_FORMAT_R32_UINT, "uint", {0xC0490FDB, 0, 0, 1}, kExactBits},
             {DXGI_FORMAT_R32_SINT, "sint", {0xC0490FDB, 0, 0, 1}, kExactBits},
         }},
        // Red 1023, green 512, blue 1, alpha 2.
        {"R10G10B10A2",
         DXGI_FORMAT_R10G10B10A2_TYPELESS,
         {0xFF, 0x03, 0x18, 0x80},
         {
             {DXGI_FORMAT_R10G10B10A2_UNORM, "float", F(1, 512.0f / 1023, 1.0f / 1023, 2.0f / 3), kNorm},
             {DXGI_FORMAT_R10G10B10A2_UINT, "uint", I(1023, 512, 1, 2), kExactBits},
         }},
        // Halves 0.5, -0.5, 65504 and -65504 (0x3800, 0xB800, 0x7BFF, 0xFBFF).
        {"R16G16B16A16",
         DXGI_FORMAT_R16G16B16A16_TYPELESS,
         {0x00, 0x38, 0x00, 0xB8, 0xFF, 0x7B, 0xFF, 0xFB},
         {
             {DXGI_FORMAT_R16G16B16A16_FLOAT, "float", F(0.5f, -0.5f, 65504, -65504), kExactBits},
             {DXGI_FORMAT_R16G16B16A16_UNORM, "float",
              F(14336.0f / 65535, 47104.0f / 65535, 31743.0f / 65535, 64511.0f / 65535), kNorm},
             {DXGI_FORMAT_R16G16B16A16_UINT, "uint", I(14336, 47104, 31743, 64511), kExactBits},
             {DXGI_FORMAT_R16G16B16A16_SNORM, "float",
              F(14336.0f / 32767, -18432.0f / 32767, 31743.0f / 32767, -1025.0f / 32767), kNorm},
             {DXGI_FORMAT_R16G16B16A16_SINT, "sint", I(14336, -18432, 31743, -1025), kExactBits},
         }},
        // The floats 1.5 and -0.25.
        {"R32G32",
         DXGI_FORMAT_R32G32_TYPELESS,
         {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x80, 0xBE},
         {
             {DXGI_FORMAT_R32G32_FLOAT, "float", F(1.5f, -0.25f, 0, 1), kExactBits},
             {DXGI_FORMAT_R32G32_UINT, "uint", {0x3FC00000, 0xBE800000, 0, 1}, kExactBits},
             {DXGI_FORMAT_R32G32_SINT, "sint", {0x3FC00000, 0xBE800000, 0, 1}, kExactBits},
         }},
        // The words 1, 0x80000000, 0xFFFFFFFF and 0x3F800000.
        {"R32G32B32A32",
         DXGI_FORMAT_R32G32B32A32_TYPELESS,
         {0x01, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F},
         {
             {DXGI_FORMAT_R32G32B32A32_UINT, "uint", {1, 0x80000000, 0xFFFFFFFF, 0x3F800000}, kExactBits},
             {DXGI_FORMAT_R32G32B32A32_SINT, "sint", {1, 0x80000000, 0xFFFFFFFF, 0x3F800000}, kExactBits},
             {DXGI_FORMAT_R32G32B32A32_FLOAT, "float", {1, 0x80000000, 0xFFFFFFFF, 0x3F800000}, kExactBits},
         }},
    };
    for (const SFamily& family : families) {
        // A 2 x 2 texture of two levels: the texel at (1, 1) of level 0, every other texel 0.
        const auto size = static_cast<uint32_t>(family.Texel.size());
        std::vector<uint8_t> contents(size * 5, 0);
        std::copy(family.Texel.begin(), family.Texel.end(), contents.begin() + 3 * size);
        const SResourceDescription resource = {.Format = family.Typeless, .Width = 2, .Height = 2, .MipLevels = 2};
        for (const SCast& cast : family.Casts) {
            SRow row{std::string(family.Name) + " typeless viewed as format " + std::to_string(cast.Format),
                     Declaration("texture2d", 1, cast.Type),
                     "ld o0, l(1, 1, 0, 0), t1.xyzw",
                     [resource, contents, format = cast.Format](CDevice& device) {
                         const CResource texture = device.CreateResource(resource, std::as_bytes(std::span(contents)));
                         return SBound{{{1, device.CreateShaderResourceView(texture, {.Format = format})}}};
                     },
                     cast.Expected,
                     cast.Tolerance};
            rows.push_back(row);
        }
    }
    // A BC1 block of one colour, 565 code (16, 32, 8), which widens to the eight-bit codes (132, 130, 66) by
    // repeating its high bits; as sRGB each is linearized as an eight-bit code is, to within one code's step.
    const std::array<uint8_t, 8> block = {0x08, 0x84, 0, 0, 0, 0, 0, 0};
    for (const auto& [format, expected, tolerance] :
         {std::tuple{DXGI_FORMAT_BC1_UNORM, F(132.0f / 255, 130.0f / 255, 66.0f / 255, 1), 1.0f / 255},
          std::tuple{DXGI_FORMAT_BC1_UNORM_SRGB, F(SrgbToLinear(132), SrgbToLinear(130), SrgbToLinear(66), 1),
                     6e-3f}}) {
        rows.push_back({"BC1 typeless viewed as format " + std::to_string(format), Declaration("texture2d", 1),
                        "ld o0, l(1, 2, 0, 0), t1.xyzw",
                        [block, format](CDevice& device) {
                            const CResource texture =
                                device.CreateResource({.Format = DXGI_FORMAT_BC1_TYPELESS, .Width = 4, .Height = 4},
                                                      std::as_bytes(std::span(block)));
                            return SBound{{{1, device.CreateShaderResourceView(texture, {.Format = format})}}};
                        },
                        expected, tolerance});
        rows.back().Offered = [format](CDevice& device) {
            return (device.FormatSupport(format) & D3D10_DDI_FORMAT_SUPPORT_SHADER_SAMPLE) != 0;
        };
    }
    // One R32_TYPELESS texture in two slots at once, as R32_UINT in t1 and R32_FLOAT in t2, each of its own level.
    rows.push_back(
        {"one typeless texture as uint and float in two slots",
         Declaration("texture2d", 1, "uint") + Declaration("texture2d", 2, "float"),
         "ld r0, l(1, 0, 0, 0), t1.xyzw; ld r1, l(0, 0, 0, 0), t2.xyzw; mov o0.xy, r0.xyxx; "
         "mov o0.zw, r1.xxxy",
         [](CDevice& device) {
             const std::vector<uint32_t> words = {1, 0xC0490FDB, 0x3F800000};
             const CResource texture =
                 device.CreateResource({.Format = DXGI_FORMAT_R32_TYPELESS, .Width = 2, .Height = 1, .MipLevels = 2},
                                       std::as_bytes(std::span(words)));
             return SBound{
                 {{1, device.CreateShaderResourceView(texture, {.Format = DXGI_FORMAT_R32_UINT})},
                  {2, device.CreateShaderResourceView(texture, {.Format = DXGI_FORMAT_R32_FLOAT, .FirstMip = 1})}}};
         },
         {0xC0490FDB, 0, 0x3F800000, 0}});
}

// ---- Slots ----

SBound OneTexel(CDevice& device, uint32_t slot, float value)
{
    const CResource texture = device.CreateResource({.Format = DXGI_FORMAT_R32_FLOAT, .Width = 1, .Height = 1},
                                                    std::as_bytes(std::span(&value, 1)));
    return {{{slot, device.CreateShaderResourceView(texture)}}};
}

void AddSlotRows(std::vector<SRow>& rows)
{
    const std::string unbound = Declaration("texture2d", 5) + kPointSampler;
    const auto samplerOnly = [](CDevice& d) { return SBound{{}, {{0, d.CreateSampler(PointClamp())}}}; };
    rows.push_back({"ld of an unbound slot", unbound, "ld o0, l(0, 0, 0, 0), t5.xyzw", samplerOnly, F(0, 0, 0, 0)});
    rows.push_back({"sample_l of an unbound slot", unbound, "sample_l o0, l(0.5, 0.5, 0, 0), t5.xyzw, s0, l(0.0)",
                    samplerOnly, F(0, 0, 0, 0)});
    rows.push_back({"gather4 of an unbound slot", unbound, "gather4 o0, l(0.5, 0.5, 0, 0), t5.xyzw, s0.x", samplerOnly,
                    F(0, 0, 0, 0)});
    rows.push_back(
        {"resinfo of an unbound slot", unbound, "resinfo_uint o0, l(0), t5.xyzw", samplerOnly, I(0, 0, 0, 0)});
    rows.push_back({"resinfo_rcpFloat of an unbound slot", unbound, "resinfo_rcpFloat o0, l(0), t5.xyzw", samplerOnly,
                    F(kInf, kInf, 0, 0), kExactBits, 0xB});
    rows.push_back({"ld of an unbound buffer slot", Declaration("buffer", 5, "uint"), "ld o0, l(0, 0, 0, 0), t5.xyzw",
                    samplerOnly, I(0, 0, 0, 0)});
    rows.push_back({"bufinfo of an unbound slot", Declaration("buffer", 5, "uint"), "bufinfo o0, t5", samplerOnly,
                    I(0, 0, 0, 0), kExactBits, 0xF, Model::Five});
    // A slot left unbound after its neighbour was bound.
    rows.push_back({"ld of the unbound slot after a bound one",
                    Declaration("texture2d", 1) + Declaration("texture2d", 2),
                    "ld r0, l(0, 0, 0, 0), t1.xyzw; ld r1, l(0, 0, 0, 0), t2.xyzw; mov o0.xy, r0.xwxx; "
                    "mov o0.zw, r1.xxxw",
                    [](CDevice& d) { return OneTexel(d, 1, 5.5f); }, F(5.5f, 1, 0, 0)});
    // The last slots of each kind.
    rows.push_back({"view 127 and sampler 15", Declaration("texture2d", 127) + "dcl_sampler s15, mode_default; ",
                    "sample_l o0, l(0.5, 0.5, 0, 0), t127.xyzw, s15, l(0.0)",
                    [](CDevice& d) {
                        SBound bound = OneTexel(d, 127, 12.25f);
                        bound.Samplers.push_back({15, d.CreateSampler(PointClamp())});
                        return bound;
                    },
                    Red(12.25f)});
    rows.push_back(
        {"views 0 and 127, constant buffer 13",
         Declaration("texture2d", 0) + Declaration("texture2d", 127) + "dcl_constantbuffer cb13[1], immediateIndexed; ",
         "ld r0, l(0, 0, 0, 0), t0.xyzw; ld r1, l(0, 0, 0, 0), t127.xyzw; add r0.x, r0.x, r1.x; "
         "add o0, r0.xxxx, cb13[0]",
         [](CDevice& d) {
             SBound bound = OneTexel(d, 0, 1.0f);
             bound.Views.push_back(OneTexel(d, 127, 20.0f).Views[0]);
             const std::array<float, 4> constants = {100, 200, 300, 400};
             bound.Constants.push_back(
                 {13, d.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::as_bytes(std::span(constants)))});
             return bound;
         },
         F(121, 221, 321, 421)});
    // One view in slots 0, 64 and 127 (and in every stage, as every row's views are).
    rows.push_back({"one view in three slots",
                    Declaration("texture2d", 0) + Declaration("texture2d", 64) + Declaration("texture2d", 127),
                    "ld r0, l(0, 0, 0, 0), t0.xyzw; ld r1, l(0, 0, 0, 0), t64.xyzw; ld r2, l(0, 0, 0, 0), t127.xyzw; "
                    "mov o0.x, r0.x; mov o0.y, r1.x; mov o0.z, r2.x; mov o0.w, r2.w",
                    [](CDevice& d) {
                        SBound bound = OneTexel(d, 0, 3.75f);
                        bound.Views.push_back({64, bound.Views[0].second});
                        bound.Views.push_back({127, bound.Views[0].second});
                        return bound;
                    },
                    F(3.75f, 3.75f, 3.75f, 1)});
    // Two views of different sub-ranges of one buffer in two slots.
    rows.push_back(
        {"two views of one buffer from different elements",
         Declaration("buffer", 1, "uint") + Declaration("buffer", 2, "uint"),
         "ld r0, l(0, 0, 0, 0), t1.xyzw; ld r1, l(1, 0, 0, 0), t2.xyzw; mov o0.xy, r0.xyxx; "
         "mov o0.zw, r1.xxxy",
         [](CDevice& d) {
             const CResource buffer = d.CreateBuffer(D3D10_DDI_BIND_SHADER_RESOURCE, Words(16));
             return SBound{
                 {{1, d.CreateShaderResourceView(buffer, {.Format = DXGI_FORMAT_R32G32_UINT, .First = 3, .Count = 2})},
                  {2, d.CreateShaderResourceView(buffer, {.Format = DXGI_FORMAT_R32_UINT, .First = 9, .Count = 4})}}};
         },
         {0xB0000006, 0xB0000007, 0xB000000A, 0}});
    // Three views of sub-ranges of one array in one program: levels 1-2 of slices 1-2 (view level l of view slice s
    // is subresource 3 (s + 1) + l + 1), the last level of the last slice (subresource 8), and level 0 of slice 0
    // alone, whose sample at level 1 is clamped to its one level.
    rows.push_back(
        {"three views of sub-ranges of one array",
         Declaration("texture2darray", 1) + Declaration("texture2darray", 2) + Declaration("texture2darray", 3) +
             kPointSampler,
         "sample_l r0, l(0.75, 0.25, 0, 0), t1.xyzw, s0, l(0.0); ld r1, l(0, 0, 0, 0), t2.xyzw; "
         "sample_l r2, l(0.75, 0.75, 0, 0), t3.xyzw, s0, l(1.0); mov o0.x, r0.x; mov o0.y, r1.x; mov o0.z, r2.x; "
         "resinfo_uint r0, l(0), t1.xyzw; mov o0.w, r0.w",
         [](CDevice& d) {
             const std::vector<float> texels = CodedTexels(kArray);
             const CResource texture = d.CreateResource(kArray, std::as_bytes(std::span(texels)));
             const auto view = [&](const SViewDescription& range) {
                 return d.CreateShaderResourceView(texture, range);
             };
             return SBound{{{1, view({.FirstMip = 1, .MipCount = 2, .First = 1, .Count = 2})},
                            {2, view({.FirstMip = 2, .MipCount = 1, .First = 2, .Count = 1})},
                            {3, view({.FirstMip = 0, .MipCount = 1, .First = 0, .Count = 1})}},
                           {{0, d.CreateSampler(PointClamp())}}};
         },
         {std::bit_cast<uint32_t>(Code(4, 1, 0)), std::bit_cast<uint32_t>(Code(8, 0, 0)),
          std::bit_cast<uint32_t>(Code(0, 3, 3)), 2}});
}

// ---- Multisampled arrays, and resources that earlier work wrote ----

// Slice s of a multisampled array cleared to (s / 5, 1 - s / 5, 1 / 5, 1): codes 51 s, 255 - 51 s and 51.
Vector SliceColour(uint32_t slice)
{
    const float fifth = static_cast<float>(slice) / 5;
    return F(fifth, 1 - fifth, 0.2f, 1);
}

std::string TargetGeometryShader(bool indexed);

// Through a view of slices 1 and 2, a primitive that the geometry shader sends to the view's slice 1 (slice 2).
const Vector kDrawnColour = F(0.6f, 0.4f, 0.2f, 1);

void DrawIntoViewSlice(CDevice& device, const CResource& texture, std::optional<DXGI_FORMAT> format = {})
{
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
    device.SetShader(device.CreateShader(kFourRegisterVertexShader));
    device.SetShader(device.CreateShader(TargetGeometryShader(true)));
    device.SetShader(device.CreateShader("ps_4_0; dcl_output o0.xyzw; mov o0, l(0.6, 0.4, 0.2, 1.0); ret"));
    Shader::Registers primitive = {};
    primitive[0] = {1, 0, 0, 0};
    BindRegisterVertices(device, std::span(&primitive, 1), 4);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.SetRenderTargets({device.CreateRenderTargetView(texture, {.Format = format, .First = 1, .Count = 2})});
    device.SetViewport(4, 4);
    device.Draw(1);
    device.SetRenderTargets({});
    device.SetShader(Stage::Geometry, {});
    device.SetRasterizerState({});
}

// Three slices of 4 x 4 in `samples` samples, each cleared to its colour, and then, where `drawn`, drawn into.
void AddMultisampledRows(std::vector<SRow>& rows)
{
    for (const uint32_t samples : {2u, 4u, 8u}) {
        const SResourceDescription resource = {.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                               .Width = 4,
                                               .Height = 4,
                                               .ArraySize = 3,
                                               .SampleCount = samples,
                                               .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET};
        const std::string count = std::to_string(samples);
        const auto add = [&](const std::string& name, const SViewDescription& view, const std::string& dimension,
                             std::string read, Vector expected, float tolerance, uint32_t mask = 0xF,
                             bool drawn = false) {
            rows.push_back(
                {count + "-sample array, " + name, Declaration(dimension + "(" + count + ")", 1), std::move(read),
                 [resource, view, drawn](CDevice& device) {
                     const CResource texture = device.CreateResource(resource);
                     for (uint32_t slice = 0; slice < resource.ArraySize; ++slice) {
                         const Vector colour = SliceColour(slice);
                         device.Clear(device.CreateRenderTargetView(texture, {.First = slice, .Count = 1}),
                                      {std::bit_cast<float>(colour[0]), std::bit_cast<float>(colour[1]),
                                       std::bit_cast<float>(colour[2]), 1});
                     }
                     if (drawn) {
                         DrawIntoViewSlice(device, texture);
                     }
                     return SBound{{{1, device.CreateShaderResourceView(texture, view)}}};
                 },
                 expected, tolerance, mask, Model::Four, kEveryStage,
                 [samples](CDevice& device) { return device.QualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples) > 0; },
                 false});
        };
        const std::string last = "l(" + std::to_string(samples - 1) + ")";
        const SViewDescription fromSlice1 = {.First = 1, .Count = 2};
        add("view of slices 1 and 2: its last slice's last sample", fromSlice1, "texture2dmsarray",
            "ldms o0, l(1, 2, 1, 0), t1.xyzw, " + last, SliceColour(2), 1e-6f);
        add("view of slices 1 and 2: its first slice's first sample", fromSlice1, "texture2dmsarray",
            "ldms o0, l(3, 3, 0, 0), t1.xyzw, l(0)", SliceColour(1), 1e-6f);
        add("view of slices 1 and 2: past its slices", fromSlice1, "texture2dmsarray",
            "ldms o0, l(0, 0, 2, 0), t1.xyzw, l(0)", F(0, 0, 0, 0), 1e-6f);
        add("view of slices 1 and 2: resinfo", fromSlice1, "texture2dmsarray", "resinfo_uint o0, l(0), t1.xyzw",
            I(4, 4, 2, 1), kExactBits);
        add("view of slices 1 and 2: sampleinfo", fromSlice1, "texture2dmsarray", "sampleinfo_uint o0, t1.xyzw",
            I(static_cast<int32_t>(samples), 0, 0, 0), kExactBits, 0x1);
        add("2D view of slice 2", {.First = 2, .Count = 1}, "texture2dms", "ldms o0, l(2, 1, 0, 0), t1.xyzw, " + last,
            SliceColour(2), 1e-6f);
        add("2D view of slice 2: ldms ignores a slice", {.First = 2, .Count = 1}, "texture2dms",
            "mov r0, l(2, 1, 1, 0); ldms o0, r0, t1.xyzw, " + last, SliceColour(2), 1e-6f);
        add("2D view of slice 1: resinfo", {.First = 1, .Count = 1}, "texture2dms", "resinfo_uint o0, l(0), t1.xyzw",
            I(4, 4, 0, 1), kExactBits);
        add("drawn at slice 1 of a view of slices 1 and 2: slice 2", {.First = 2, .Count = 1}, "texture2dms",
            "ldms o0, l(2, 3, 0, 0), t1.xyzw, " + last, kDrawnColour, 1e-6f, 0xF, true);
        add("drawn at slice 1 of a view of slices 1 and 2: slice 1", {.First = 1, .Count = 1}, "texture2dms",
            "ldms o0, l(2, 3, 0, 0), t1.xyzw, " + last, SliceColour(1), 1e-6f, 0xF, true);
    }
}

// Two levels of two slices of 4 x 4 coded texels, drawable.
constexpr SResourceDescription kDrawableArray = {.Format = DXGI_FORMAT_R32_FLOAT,
                                                 .Width = 4,
                                                 .Height = 4,
                                                 .MipLevels = 2,
                                                 .ArraySize = 2,
                                                 .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET};

// A row of the drawable array after `write` wrote into it, read through a view of it all.
SRow WrittenRow(std::string name, std::function<void(CDevice&, const CResource&)> write, std::string read,
                Vector expected, Model needs = Model::Four)
{
    return {std::move(name),
            Declaration("texture2darray", 1),
            std::move(read),
            [write](CDevice& device) {
                const std::vector<float> texels = CodedTexels(kDrawableArray);
                const CResource texture = device.CreateResource(kDrawableArray, std::as_bytes(std::span(texels)));
                write(device, texture);
                return SBound{{{1, device.CreateShaderResourceView(texture)}}};
            },
            expected,
            kExactBits,
            0xF,
            needs};
}

void AddWrittenRows(std::vector<SRow>& rows)
{
    // Subresource s is slice * 2 + level.
    const auto clearLevel1Slice1 = [](CDevice& device, const CResource& texture) {
        device.Clear(device.CreateRenderTargetView(texture, {.FirstMip = 1, .First = 1, .Count = 1}), {7.5f, 0, 0, 0});
    };
    rows.push_back(WrittenRow("cleared through a view of level 1 of slice 1: that texel", clearLevel1Slice1,
                              "ld o0, l(1, 1, 1, 1), t1.xyzw", Red(7.5f)));
    rows.push_back(WrittenRow("cleared through a view of level 1 of slice 1: the same level of slice 0",
                              clearLevel1Slice1, "ld o0, l(1, 1, 0, 1), t1.xyzw", Red(Code(1, 1, 1))));
    rows.push_back(WrittenRow("cleared through a view of level 1 of slice 1: level 0 of slice 1", clearLevel1Slice1,
                              "ld o0, l(1, 1, 1, 0), t1.xyzw", Red(Code(2, 1, 1))));
    // Level 1 of slice 0 cleared, then a box of slice 1's level 1 copied over it.
    const auto clearedThenCopied = [](CDevice& device, const CResource& texture) {
        device.Clear(device.CreateRenderTargetView(texture, {.FirstMip = 1, .Count = 1}), {-2.0f, 0, 0, 0});
        device.CopyRegion(texture, 1, {1, 0, 0}, texture, 3, D3D10_DDI_BOX{0, 0, 0, 1, 2, 1});
    };
    rows.push_back(WrittenRow("cleared, then a box of another slice copied in: a copied texel", clearedThenCopied,
                              "ld o0, l(1, 1, 0, 1), t1.xyzw", Red(Code(3, 0, 1))));
    rows.push_back(WrittenRow("cleared, then a box of another slice copied in: a texel beside the box",
                              clearedThenCopied, "ld o0, l(0, 1, 0, 1), t1.xyzw", Red(-2.0f)));
    rows.push_back(WrittenRow("cleared, then a box of another slice copied in: sample_l of the level",
                              clearedThenCopied, "sample_l o0, l(0.75, 0.25, 0, 0), t1.xyzw, s0, l(1.0)",
                              Red(Code(3, 0, 0))));
    rows.back().Declarations += kPointSampler;
    const auto bindsSampler = rows.back().Bind;
    rows.back().Bind = [bindsSampler](CDevice& device) {
        SBound bound = bindsSampler(device);
        bound.Samplers.push_back({0, device.CreateSampler(PointClamp())});
        return bound;
    };
    // A buffer that an earlier draw streamed out, read through a view from element 2.
    rows.push_back(
        {"streamed out by an earlier draw, read from element 2", Declaration("buffer", 1, "uint"),
         "ld o0, l(1, 0, 0, 0), t1.xyzw",
         [](CDevice& device) {
             const CResource buffer = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT | D3D10_DDI_BIND_SHADER_RESOURCE,
                                                          std::vector<uint32_t>(16, 0));
             const CResource target = BindStreamedPointShader(
                 device,
                 Shader::Assemble("vs_4_0; dcl_input v0; dcl_input_sgv v1.x, vertex_id; dcl_output o0.xyzw; "
                                  "iadd o0, v1.xxxx, l(10, 20, 30, 40); ret"),
                 1);
             Shader::Registers input[4] = {};
             BindRegisterVertices(device, input, 1);
             device.SetStreamOutputTargets({buffer});
             device.Draw(4);
             device.SetStreamOutputTargets({});
             return SBound{
                 {{1, device.CreateShaderResourceView(buffer, {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .First = 2})}}};
         },
         I(13, 23, 33, 43)});
    // An update of one texel of level 0 of slice 1.
    rows.push_back(WrittenRow(
        "updated in a box of one texel",
        [](CDevice& device, const CResource& texture) {
            const float value = 0.125f;
            device.Update(texture, std::as_bytes(std::span(&value, 1)), 2, D3D10_DDI_BOX{3, 2, 0, 4, 3, 1});
        },
        "ld o0, l(3, 2, 1, 0), t1.xyzw", Red(0.125f)));
}

// ---- Unordered-access views read where they are bound ----

SResourceDescription Unordered(SResourceDescription resource)
{
    resource.Bind = D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE;
    return resource;
}

// Every subresource of an R32_UINT resource, each texel holding its code as an integer.
std::vector<uint32_t> CodedWords(const SResourceDescription& resource)
{
    std::vector<uint32_t> words;
    for (const float texel : CodedTexels(resource)) {
        words.push_back(static_cast<uint32_t>(texel));
    }
    return words;
}

// A buffer of `words`, bound for unordered access through `view` at u7.
SBound UnorderedBufferView(CDevice& device, const std::vector<uint32_t>& words, const SViewDescription& view,
                           uint32_t stride = 0, uint32_t misc = 0)
{
    SResourceDescription description = BufferDescription(
        4 * static_cast<uint32_t>(words.size()), D3D11_DDI_BIND_UNORDERED_ACCESS | D3D10_DDI_BIND_SHADER_RESOURCE);
    description.Stride = stride;
    description.Misc = misc;
    const CResource buffer = device.CreateResource(description, std::as_bytes(std::span(words)));
    return SBound{{}, {}, {}, {{7, device.CreateUnorderedAccessView(buffer, view)}}};
}

SRow UnorderedRow(std::string name, const SResourceDescription& resource, const SViewDescription& view,
                  const std::string& declaration, std::string read, Vector expected, uint32_t mask = 0xF)
{
    return {std::move(name),
            declaration,
            std::move(read),
            [resource, view](CDevice& device) {
                const std::vector<uint32_t> words = CodedWords(resource);
                const CResource texture = device.CreateResource(resource, std::as_bytes(std::span(words)));
                return SBound{{}, {}, {}, {{7, device.CreateUnorderedAccessView(texture, view)}}};
            },
            expected,
            kExactBits,
            mask,
            Model::Five,
            kPixel | kCompute};
}

void AddUnorderedRows(std::vector<SRow>& rows)
{
    // The last slot; levels and slices as of the coded array, in words.
    SResourceDescription array = Unordered(kArray);
    array.Format = DXGI_FORMAT_R32_UINT;
    const SViewDescription slices = {.FirstMip = 1, .First = 1, .Count = 2};
    const std::string declaration = "dcl_uav_typed_texture2darray (uint,uint,uint,uint) u7; ";
    rows.push_back(UnorderedRow("typed view u7 of level 1 of slices 1 and 2: a load", array, slices, declaration,
                                "ld_uav_typed o0, l(1, 0, 1, 0), u7.xyzw", I(static_cast<int32_t>(Code(7, 1, 0))),
                                0x1));
    rows.push_back(UnorderedRow("typed view u7 of level 1 of slices 1 and 2: a load past its slices", array, slices,
                                declaration, "ld_uav_typed o0, l(0, 0, 2, 0), u7.xyzw", I(0), 0x1));
    rows.push_back(UnorderedRow("typed view u7 of level 1 of slices 1 and 2: all four components past its slices",
                                array, slices, declaration, "ld_uav_typed o0, l(0, 0, 2, 0), u7.xyzw", I(0, 0, 0, 1)));
    rows.push_back(UnorderedRow("typed view u7 of level 1 of slices 1 and 2: resinfo", array, slices, declaration,
                                "resinfo_uint o0, l(0), u7.xyzw", I(2, 2, 2, 1)));
    rows.push_back(UnorderedRow("typed view u7 of level 1 of slices 1 and 2: resinfo past its level", array, slices,
                                declaration, "resinfo_uint o0, l(1), u7.xyzw", I(0, 0, 0, 1)));
    rows.push_back(
        UnorderedRow("typed 2D view u7 of level 1 of slice 2: resinfo", array, {.FirstMip = 1, .First = 2, .Count = 1},
                     "dcl_uav_typed_texture2d (uint,uint,uint,uint) u7; ", "resinfo o0, l(0), u7.xyzw", F(2, 2, 0, 1)));
    rows.push_back(UnorderedRow(
        "typed 2D view u7 of level 1 of slice 2: a load ignores a slice", array,
        {.FirstMip = 1, .First = 2, .Count = 1}, "dcl_uav_typed_texture2d (uint,uint,uint,uint) u7; ",
        "mov r0, l(1, 1, 1, 0); ld_uav_typed o0, r0, u7.xyzw", I(static_cast<int32_t>(Code(7, 1, 1))), 0x1));
    SResourceDescription lines = Unordered(kLineArray);
    lines.Format = DXGI_FORMAT_R32_UINT;
    rows.push_back(
        UnorderedRow("typed 1D view u7 of level 1 of slice 2: a load ignores a slice", lines,
                     {.FirstMip = 1, .First = 2, .Count = 1}, "dcl_uav_typed_texture1d (uint,uint,uint,uint) u7; ",
                     "mov r0, l(3, 1, 1, 0); ld_uav_typed o0, r0, u7.xyzw", I(static_cast<int32_t>(Code(7, 3))), 0x1));
    rows.push_back(UnorderedRow("typed 1D array view u7 of level 1 of slices 1 and 2: resinfo", lines, slices,
                                "dcl_uav_typed_texture1darray (uint,uint,uint,uint) u7; ",
                                "resinfo_uint o0, l(0), u7.xyzw", I(4, 2, 0, 1)));
    rows.push_back(UnorderedRow("typed 1D array view u7 of level 1 of slices 1 and 2: a load", lines, slices,
                                "dcl_uav_typed_texture1darray (uint,uint,uint,uint) u7; ",
                                "ld_uav_typed o0, l(3, 1, 0, 0), u7.xyzw", I(static_cast<int32_t>(Code(7, 3))), 0x1));
    SResourceDescription volume = Unordered(kVolume);
    volume.Format = DXGI_FORMAT_R32_UINT;
    const SViewDescription depths = {.First = 1, .Count = 2};
    const std::string volumeDeclaration = "dcl_uav_typed_texture3d (uint,uint,uint,uint) u7; ";
    rows.push_back(UnorderedRow("typed view u7 of depth slices 1 and 2: a load", volume, depths, volumeDeclaration,
                                "ld_uav_typed o0, l(3, 2, 1, 0), u7.xyzw", I(static_cast<int32_t>(Code(0, 3, 2, 2))),
                                0x1));
    rows.push_back(UnorderedRow("typed view u7 of depth slices 1 and 2: a load past them", volume, depths,
                                volumeDeclaration, "ld_uav_typed o0, l(0, 0, 2, 0), u7.xyzw", I(0), 0x1));
    rows.push_back(UnorderedRow("typed view u7 of depth slices 1 and 2: resinfo", volume, depths, volumeDeclaration,
                                "resinfo_uint o0, l(0), u7.xyzw", I(4, 4, 2, 1)));
    rows.push_back(UnorderedRow("typed view u7 of depth slice 1 of level 1: resinfo", volume,
                                {.FirstMip = 1, .First = 1, .Count = 1}, volumeDeclaration,
                                "resinfo_rcpFloat o0, l(0), u7.xyzw", F(0.5f, 0.5f, 1, 1)));
    rows.push_back(UnorderedRow(
        "typed view u7 of depth slice 1 of level 1: a load", volume, {.FirstMip = 1, .First = 1, .Count = 1},
        volumeDeclaration, "ld_uav_typed o0, l(1, 0, 0, 0), u7.xyzw", I(static_cast<int32_t>(Code(1, 1, 0, 1))), 0x1));
    // Slots with nothing bound read 0, also the size of their level count.
    const auto nothing = [](CDevice&) { return SBound{}; };
    rows.push_back({"resinfo of an unbound unordered slot", "dcl_uav_typed_texture2darray (uint,uint,uint,uint) u6; ",
                    "resinfo_uint o0, l(0), u6.xyzw", nothing, I(0, 0, 0, 0), kExactBits, 0xF, Model::Five,
                    kPixel | kCompute});
    rows.push_back({"a load of an unbound volume's unordered slot",
                    "dcl_uav_typed_texture3d (uint,uint,uint,uint) u6; ", "ld_uav_typed o0, l(0, 0, 0, 0), u6.xyzw",
                    nothing, I(0), kExactBits, 0x1, Model::Five, kPixel | kCompute});
    // Buffers: typed from element 3, raw from word 4, structured of 8 bytes from element 1.
    const auto bufferRow = [&](std::string name, const SViewDescription& view, uint32_t stride, uint32_t misc,
                               const std::string& declaration, std::string read, Vector expected) {
        rows.push_back({std::move(name), declaration, std::move(read),
                        [view, stride, misc](CDevice& device) {
                            return UnorderedBufferView(device, Words(16), view, stride, misc);
                        },
                        expected, kExactBits, 0xF, Model::Five, kPixel | kCompute});
    };
    const SViewDescription typed = {.Format = DXGI_FORMAT_R32_UINT, .First = 3, .Count = 5};
    bufferRow("typed buffer view u7 from element 3: bufinfo", typed, 0, 0,
              "dcl_uav_typed_buffer (uint,uint,uint,uint) u7; ", "bufinfo o0, u7", I(5, 5, 5, 5));
    bufferRow("typed buffer view u7 from element 3: its last element", typed, 0, 0,
              "dcl_uav_typed_buffer (uint,uint,uint,uint) u7; ",
              "mov o0, l(0, 0, 0, 0); ld_uav_typed o0.x, l(4, 0, 0, 0), u7.xyzw", {0xB0000007, 0, 0, 0});
    bufferRow("typed buffer view u7 from element 3: past its end", typed, 0, 0,
              "dcl_uav_typed_buffer (uint,uint,uint,uint) u7; ",
              "mov o0, l(9, 9, 9, 9); ld_uav_typed o0.x, l(5, 0, 0, 0), u7.xyzw", {0, 9, 9, 9});
    const SViewDescription raw = {
        .Format = DXGI_FORMAT_R32_TYPELESS, .First = 4, .Count = 8, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW};
    bufferRow("raw view u7 from word 4: bufinfo", raw, 0, D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS,
              "dcl_uav_raw u7; ", "bufinfo o0, u7", I(32, 32, 32, 32));
    bufferRow("raw view u7 from word 4: its last words", raw, 0, D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS,
              "dcl_uav_raw u7; ", "ld_raw o0, l(24), u7.xyzw", {0xB000000A, 0xB000000B, 0, 0});
    const SViewDescription structured = {.Format = DXGI_FORMAT_UNKNOWN, .First = 1, .Count = 4};
    bufferRow("structured view u7 of 8 bytes from element 1: bufinfo", structured, 8, 0, "dcl_uav_structured u7, 8; ",
              "bufinfo o0, u7", I(4, 4, 4, 4));
    bufferRow("structured view u7 of 8 bytes from element 1: its last element", structured, 8, 0,
              "dcl_uav_structured u7, 8; ", "mov o0, l(5, 5, 5, 5); ld_structured o0.xy, l(3), l(0), u7.xyxx",
              {0xB0000008, 0xB0000009, 5, 5});
    // One texture read through a view of level 0 while a view of its level 1 is bound for unordered access.
    rows.push_back({"a view of level 0 beside an unordered view of level 1",
                    Declaration("texture2d", 1, "uint") + "dcl_uav_typed_texture2d (uint,uint,uint,uint) u2; ",
                    "ld r0, l(1, 1, 0, 0), t1.xyzw; ld_uav_typed r1.x, l(1, 1, 0, 0), u2.xyzw; mov o0, r0.xxxx; "
                    "mov o0.y, r1.x",
                    [](CDevice& device) {
                        SResourceDescription texture = Unordered(kArray);
                        texture.Format = DXGI_FORMAT_R32_UINT;
                        texture.ArraySize = 1;
                        const std::vector<uint32_t> words = CodedWords(texture);
                        const CResource resource = device.CreateResource(texture, std::as_bytes(std::span(words)));
                        return SBound{{{1, device.CreateShaderResourceView(resource, {.MipCount = 1})}},
                                      {},
                                      {},
                                      {{2, device.CreateUnorderedAccessView(resource, {.FirstMip = 1})}}};
                    },
                    I(11, 1011, 11, 11), kExactBits, 0xF, Model::Five, kPixel | kCompute});
}

std::vector<SRow> Rows()
{
    std::vector<SRow> rows;
    AddTextureViewRows(rows);
    AddCubeViewRows(rows);
    AddBufferRows(rows);
    AddTypelessRows(rows);
    AddSlotRows(rows);
    AddMultisampledRows(rows);
    AddWrittenRows(rows);
    AddUnorderedRows(rows);
    return rows;
}

// ---- Reads of buffers: every format's components and defaults, swizzles past a view's end, unordered views ----

std::vector<SRow> BufferReadRows()
{
    std::vector<SRow> rows;
    const auto typed = [&](std::string name, const char* type, std::string read, DXGI_FORMAT format,
                           std::vector<uint32_t> words, uint32_t first, uint32_t count, Vector expected,
                           float tolerance = kExactBits) {
        rows.push_back(BufferRow(
            std::move(name), type, std::move(read),
            [words, format, first, count](CDevice& d) {
                return BufferView(d, words, {.Format = format, .First = first, .Count = count});
            },
            expected));
        rows.back().Tolerance = tolerance;
    };
    // Signed bytes in pairs, from element 2: (-128, 127) and (-1, 5); the address's y, z and w are not a buffer's.
    const std::vector<uint32_t> signedPairs = {0x04030201, 0x05FF7F80};
    typed("R8G8_SINT from element 2: its first element", "sint", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R8G8_SINT,
          signedPairs, 2, 2, I(-128, 127, 0, 1));
    typed("R8G8_SINT from element 2: its last element, y, z and w ignored", "sint", "ld o0, l(1, 7, 7, 7), t1.xyzw",
          DXGI_FORMAT_R8G8_SINT, signedPairs, 2, 2, I(-1, 5, 0, 1));
    typed("R8G8_SINT from element 2: past its end", "sint", "ld o0, l(2, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R8G8_SINT,
          signedPairs, 2, 2, I(0, 0, 0, 1));
    typed("R8G8_SINT from element 2: the defaults through a swizzle", "sint", "ld o0, l(0, 0, 0, 0), t1.wzyx",
          DXGI_FORMAT_R8G8_SINT, signedPairs, 2, 2, I(1, 0, 127, -128));
    // Halves from element 1: 2^-24 (the least denormal) and -0; then 0.5 and infinity.
    const std::vector<uint32_t> halves = {0x80000001, 0x7C003800};
    typed("R16G16_FLOAT from element 0: a denormal half and -0", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw",
          DXGI_FORMAT_R16G16_FLOAT, halves, 0, 2, {0x33800000, 0x80000000, 0, 0x3F800000});
    typed("R16G16_FLOAT from element 1", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R16G16_FLOAT, halves, 1,
          1, F(0.5f, kInf, 0, 1));
    typed("R16G16_FLOAT from element 1: past its end", "float", "ld o0, l(1, 0, 0, 0), t1.xyzw",
          DXGI_FORMAT_R16G16_FLOAT, halves, 1, 1, F(0, 0, 0, 1));
    // Floats kept to the bit, denormals and a NaN's payload among them.
    const std::vector<uint32_t> floats = {0x00000001, 0x807FFFFF, 0x7FC12345, 0xFF800000, 0x3FC00000, 0xC0400000};
    typed("R32G32B32A32_FLOAT: denormals and a NaN to the bit", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw",
          DXGI_FORMAT_R32G32B32A32_FLOAT, floats, 0, 1, {0x00000001, 0x807FFFFF, 0x7FC12345, 0xFF800000});
    typed("R32G32_FLOAT from element 2", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R32G32_FLOAT, floats, 2,
          1, F(1.5f, -3, 0, 1));
    typed("R32G32_FLOAT from element 2: past its end", "float", "ld o0, l(1, 0, 0, 0), t1.xyzw",
          DXGI_FORMAT_R32G32_FLOAT, floats, 2, 1, F(0, 0, 0, 1));
    typed("R32_FLOAT from element 1: a denormal to the bit", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw",
          DXGI_FORMAT_R32_FLOAT, floats, 1, 2, {0x807FFFFF, 0, 0, 0x3F800000});
    typed("R32_SINT from element 4: past its end", "sint", "ld o0, l(2, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R32_SINT,
          floats, 4, 2, I(0, 0, 0, 1));
    // 1.0, 0.5 and 2.0 of eleven, eleven and ten bits.
    typed("R11G11B10_FLOAT", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R11G11B10_FLOAT,
          {0x3C0u | 0x380u << 11 | 0x200u << 22}, 0, 1, F(1, 0.5f, 2, 1));
    // Blue, green, red and alpha in memory.
    typed("B8G8R8A8_UNORM from element 1", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_B8G8R8A8_UNORM,
          {0, 0x80FF0033}, 1, 1, F(1, 0, 51.0f / 255, 128.0f / 255), 1e-6f);
    typed("B8G8R8A8_UNORM from element 1: past its end", "float", "ld o0, l(1, 0, 0, 0), t1.xyzw",
          DXGI_FORMAT_B8G8R8A8_UNORM, {0, 0x80FF0033}, 1, 1, F(0, 0, 0, 0));
    // The most negative signed code is -1, as is the one above it.
    typed("R16G16B16A16_SNORM", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R16G16B16A16_SNORM,
          {0x7FFF8000, 0xC0008001}, 0, 1, F(-1, 1, -1, -16384.0f / 32767), 1e-6f);
    typed("R8_SNORM from element 1", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R8_SNORM, {0x00008081}, 1, 2,
          F(-1, 0, 0, 1));
    typed("R16G16B16A16_SINT", "sint", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R16G16B16A16_SINT,
          {0x7FFF8000, 0x0001FFFF}, 0, 1, I(-32768, 32767, -1, 1));
    typed("R10G10B10A2_UNORM", "float", "ld o0, l(0, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R10G10B10A2_UNORM,
          {1023u | 512u << 20 | 2u << 30}, 0, 1, F(1, 0, 512.0f / 1023, 2.0f / 3), 1e-6f);
    typed("R16_UNORM from element 3: past its end", "float", "ld o0, l(1, 0, 0, 0), t1.xyzw", DXGI_FORMAT_R16_UNORM,
          {0xFFFFFFFF, 0xFFFFFFFF}, 3, 1, F(0, 0, 0, 1));
    // Raw from word 4, eight words: a swizzle takes a word past the view's end into x, those before it elsewhere.
    const auto raw = [](CDevice& d) {
        return BufferView(
            d, Words(16),
            {.Format = DXGI_FORMAT_R32_TYPELESS, .First = 4, .Count = 8, .Flags = D3D11_DDI_BUFFEREX_SRV_FLAG_RAW}, 0,
            D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
    };
    rows.push_back(BufferRow("raw view from word 4: words 5 to 8 reversed", "", "ld_raw o0, l(20), t1.wzyx", raw,
                             {0, 0xB000000B, 0xB000000A, 0xB0000009}, Model::Five, "dcl_resource_raw t1; "));
    rows.push_back(BufferRow("raw view from word 4: its last word twice", "",
                             "mov o0, l(7, 7, 7, 7); ld_raw o0.xy, l(28), t1.xxxx", raw, {0xB000000B, 0xB000000B, 7, 7},
                             Model::Five, "dcl_resource_raw t1; "));
    // Structured of 12 bytes from element 2, three of them.
    const auto structured = [](CDevice& d) {
        return BufferView(d, Words(24), {.Format = DXGI_FORMAT_UNKNOWN, .First = 2, .Count = 3}, 12);
    };
    rows.push_back(BufferRow("structured view from element 2: bytes 4 to 11 of element 1, swapped", "",
                             "mov o0, l(7, 7, 7, 7); ld_structured o0.xy, l(1), l(4), t1.yxxx", structured,
                             {0xB000000B, 0xB000000A, 7, 7}, Model::Five, "dcl_resource_structured t1, 12; "));
    // Compute programs of model 4 read raw and structured views too.
    for (size_t row = 0, end = rows.size(); row < end; ++row) {
        if (rows[row].Needs == Model::Five) {
            SRow model4 = rows[row];
            model4.Name += ", in a compute program of model 4";
            model4.Needs = Model::Four;
            model4.Stages = kCompute;
            rows.push_back(model4);
        }
    }
    // Unordered views, read in the pixel and the compute stage.
    const auto unorderedRow = [&](std::string name, std::string declaration, std::string read,
                                  std::function<SBound(CDevice&)> bind, Vector expected) {
        rows.push_back({std::move(name), std::move(declaration), std::move(read), std::move(bind), expected, kExactBits,
                        0xF, Model::Five, kPixel | kCompute});
    };
    // Typed unordered views of R32 buffers, from element 3, five of them: ld_uav_typed reads as ld does, the
    // defaults of the missing components too.
    const auto typedUnordered = [&](std::string name, DXGI_FORMAT format, const std::string& type, std::string read,
                                    Vector expected) {
        unorderedRow(
            std::move(name), "dcl_uav_typed_buffer (" + type + "," + type + "," + type + "," + type + ") u7; ",
            std::move(read),
            [format](CDevice& device) {
                return UnorderedBufferView(device, Words(16), {.Format = format, .First = 3, .Count = 5});
            },
            expected);
    };
    typedUnordered("typed R32_UINT view u7 from element 3: all four components", DXGI_FORMAT_R32_UINT, "uint",
                   "ld_uav_typed o0, l(4, 0, 0, 0), u7.xyzw", {0xB0000007, 0, 0, 1});
    typedUnordered("typed R32_UINT view u7 from element 3: all four past its end", DXGI_FORMAT_R32_UINT, "uint",
                   "ld_uav_typed o0, l(5, 0, 0, 0), u7.xyzw", I(0, 0, 0, 1));
    typedUnordered("typed R32_UINT view u7 from element 3: the defaults through a swizzle", DXGI_FORMAT_R32_UINT,
                   "uint", "ld_uav_typed o0, l(0, 0, 0, 0), u7.wzyx", {1, 0, 0, 0xB0000003});
    typedUnordered("typed R32_SINT view u7 from element 3: all four components", DXGI_FORMAT_R32_SINT, "sint",
                   "ld_uav_typed o0, l(1, 0, 0, 0), u7.xyzw", {0xB0000004, 0, 0, 1});
    typedUnordered("typed R32_FLOAT view u7 from element 3: all four, the bits kept", DXGI_FORMAT_R32_FLOAT, "float",
                   "ld_uav_typed o0, l(2, 0, 0, 0), u7.xyzw", {0xB0000005, 0, 0, 0x3F800000});
    typedUnordered("typed R32_FLOAT view u7 from element 3: all four past its end", DXGI_FORMAT_R32_FLOAT, "float",
                   "ld_uav_typed o0, l(0xFFFFFFFD, 0, 0, 0), u7.xyzw", F(0, 0, 0, 1));
    // A denormal through a typed unordered view of floats keeps its bits.
    unorderedRow("typed R32_FLOAT view u7: a denormal to the bit",
                 "dcl_uav_typed_buffer (float,float,float,float) u7; ", "ld_uav_typed o0, l(1, 0, 0, 0), u7.xyzw",
                 [](CDevice& device) {
                     return UnorderedBufferView(device, {0x3F800000, 0x807FFFFF, 0x00000001, 0},
                                                {.Format = DXGI_FORMAT_R32_FLOAT, .First = 1, .Count = 2});
                 },
                 {0x00000001, 0, 0, 0x3F800000});
    // Raw and structured unordered views: a swizzle past the end, and a structure past it.
    unorderedRow(
        "raw view u7 from word 4: words 5 to 8 reversed", "dcl_uav_raw u7; ", "ld_raw o0, l(20), u7.wzyx",
        [](CDevice& device) {
            return UnorderedBufferView(
                device, Words(16),
                {.Format = DXGI_FORMAT_R32_TYPELESS, .First = 4, .Count = 8, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}, 0,
                D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
        },
        {0, 0xB000000B, 0xB000000A, 0xB0000009});
    const auto structures = [](CDevice& device) {
        return UnorderedBufferView(device, Words(16), {.Format = DXGI_FORMAT_UNKNOWN, .First = 1, .Count = 4}, 8);
    };
    unorderedRow("structured view u7 of 8 bytes from element 1: past its end", "dcl_uav_structured u7, 8; ",
                 "mov o0, l(5, 5, 5, 5); ld_structured o0.xy, l(4), l(0), u7.xyxx", structures, {0, 0, 5, 5});
    unorderedRow("structured view u7 of 8 bytes from element 1: its second word, swizzled",
                 "dcl_uav_structured u7, 8; ", "ld_structured o0, l(2), l(4), u7.xxxx", structures,
                 {0xB0000007, 0xB0000007, 0xB0000007, 0xB0000007});
    // Structures of 16 bytes from element 1, two of them: all four words of the last, and of the one past it.
    const auto wide = [](CDevice& device) {
        return UnorderedBufferView(device, Words(16), {.Format = DXGI_FORMAT_UNKNOWN, .First = 1, .Count = 2}, 16);
    };
    unorderedRow("structured view u7 of 16 bytes from element 1: its last element", "dcl_uav_structured u7, 16; ",
                 "ld_structured o0, l(1), l(0), u7.xyzw", wide, {0xB0000008, 0xB0000009, 0xB000000A, 0xB000000B});
    unorderedRow("structured view u7 of 16 bytes from element 1: past its end", "dcl_uav_structured u7, 16; ",
                 "ld_structured o0, l(2), l(0), u7.xyzw", wide, I(0, 0, 0, 0));
    return rows;
}

// ---- Running the rows ----

std::string ShaderOf(const SRow& row, ReadStage stage)
{
    return StageReadShader(stage, row.Needs == Model::Five ? "_5_0; " : "_4_1; ", row.Declarations, row.Read);
}

constexpr Stage kBoundStages[] = {Stage::Vertex, Stage::Geometry, Stage::Pixel, Stage::Compute};
constexpr Stage kTessellationStages[] = {Stage::Hull, Stage::Domain};

void Bind(CDevice& device, const SBound& bound, std::span<const Stage> stages = kBoundStages)
{
    for (const Stage stage : stages) {
        for (const auto& [slot, view] : bound.Views) {
            device.SetShaderResource(stage, slot, view);
        }
        for (const auto& [slot, sampler] : bound.Samplers) {
            device.SetSampler(stage, slot, sampler);
        }
        for (const auto& [slot, buffer] : bound.Constants) {
            device.SetConstantBuffer(stage, slot, buffer);
        }
    }
    for (const auto& [slot, view] : bound.Unordered) {
        device.SetUnorderedAccessView(Stage::Compute, slot, view);
    }
}

// The pixel stage's unordered-access views go with its target, from the first slot that holds one on.
void BindPixelUnorderedAccess(CDevice& device, const SBound& bound)
{
    if (bound.Unordered.empty()) {
        return;
    }
    uint32_t first = UINT32_MAX, end = 0;
    for (const auto& [slot, view] : bound.Unordered) {
        first = std::min(first, slot);
        end = std::max(end, slot + 1);
    }
    std::vector<CUnorderedAccessView> views(end - first);
    for (const auto& [slot, view] : bound.Unordered) {
        views[slot - first] = view;
    }
    device.SetRenderTargetsAndUnorderedAccessViews({}, {}, first, views);
}

void Unbind(CDevice& device, const SBound& bound, std::span<const Stage> stages = kBoundStages)
{
    for (const auto& [slot, view] : bound.Unordered) {
        device.SetUnorderedAccessView(Stage::Compute, slot, {});
    }
    if (!bound.Unordered.empty()) {
        device.SetRenderTargetsAndUnorderedAccessViews({}, {}, 0, {});
    }
    for (const Stage stage : stages) {
        for (const auto& [slot, view] : bound.Views) {
            device.SetShaderResource(stage, slot, {});
        }
        for (const auto& [slot, buffer] : bound.Constants) {
            device.SetConstantBuffer(stage, slot, {});
        }
    }
}

class ViewBindingRules : public testing::TestWithParam<SRun> {};

// Issues every row that the generation offers in each of its stages, and checks what each read once all are issued.
void ReadEveryRow(const SRun& run, const std::vector<SRow>& rows)
{
    const bool hasModel5 = HasShaderModel5(run);
    SPointDevice points(run);
    CDevice& device = points.Device;

    using SDrawn = SDrawnRead<SRow>;
    std::vector<SDrawn> drawn;
    for (const SRow& row : rows) {
        if ((row.Needs == Model::Five && !hasModel5) || (row.Offered && !row.Offered(device))) {
            continue;
        }
        const SBound bound = row.Bind(device);
        Bind(device, bound);
        Shader::Registers inputs = {};
        if ((row.Stages & kStreamed) != 0) {
            for (const ReadStage stage : {ReadStage::Vertex, ReadStage::Geometry}) {
                points.Draw(ShaderOf(row, stage), std::span(&inputs, 1), 1, 1);
                if (run.IsSwitching && row.ReadsOnCpu) {
                    EXPECT_TRUE(points.RanOnCpu())
                        << row.Name << " in the " << StageName(stage) << " stage ran on the hardware path";
                }
                drawn.push_back({&row, stage, points.Streamed.size() - 1, {}});
            }
            device.SetShader(Stage::Geometry, {});
        }
        if ((row.Stages & kCompute) != 0) {
            drawn.push_back(
                {&row, ReadStage::Compute, {}, DispatchedIntoRawView(device, ShaderOf(row, ReadStage::Compute))});
        }
        if ((row.Stages & kPixel) != 0) {
            BindPixelUnorderedAccess(device, bound);
            drawn.push_back({&row, ReadStage::Pixel, {}, DrawnIntoOnePixel(device, ShaderOf(row, ReadStage::Pixel))});
        }
        // The views go before the processor has run the reads that use them, where it lags.
        Unbind(device, bound);
    }
    for (const SDrawn& d : drawn) {
        Vector read = {};
        const std::vector<uint32_t> words = d.Streamed ? points.Read(*d.Streamed) : device.Read<uint32_t>(d.Target);
        std::copy_n(words.begin(), 4, read.begin());
        EXPECT_TRUE(WordsMatch(d.Row->Expected, read, d.Row->Tolerance, d.Row->Mask))
            << d.Row->Name << " in the " << StageName(d.Stage) << " stage: " << d.Row->Read << " read "
            << DescribeWords(read) << " and not " << DescribeWords(d.Row->Expected);
    }
}

TEST_P(ViewBindingRules, EveryReadThroughABoundViewGivesWhatDirect3DsRulesSay)
{
    ReadEveryRow(GetParam(), Rows());
}

TEST_P(ViewBindingRules, EveryReadOfABufferGivesWhatDirect3DsRulesSay)
{
    ReadEveryRow(GetParam(), BufferReadRows());
}

// One view of two texels, 10 and 20, bound in slot 3 of every stage, sampled at u = -0.25 through sampler 2, which
// each stage binds a sampler of its own to: clamped (10), wrapped to 0.75 (20), or outside the texture, where each of
// two samplers gives its own border colour. Every stage samples through the sampler that it was given.
TEST_P(ViewBindingRules, OneViewInEveryStageIsSampledThroughEachStagesOwnSampler)
{
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const std::array<float, 2> texels = {10, 20};
    const CShaderResourceView view = device.CreateShaderResourceView(device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 1}, std::as_bytes(std::span(texels))));
    const auto bordered = [&](float colour) {
        D3D10_DDI_SAMPLER_DESC description =
            SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_BORDER);
        std::fill_n(description.BorderColor, 4, colour);
        return device.CreateSampler(description);
    };
    const std::pair<Stage, CSampler> samplers[] = {
        {Stage::Vertex, device.CreateSampler(PointClamp())},
        {Stage::Geometry,
         device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_WRAP))},
        {Stage::Pixel, bordered(7)},
        {Stage::Compute, bordered(3)},
    };
    for (const auto& [stage, sampler] : samplers) {
        device.SetShaderResource(stage, 3, view);
        device.SetSampler(stage, 2, sampler);
    }
    const SRow row = {"", Declaration("texture2d", 3) + "dcl_sampler s2, mode_default; ",
                      "sample_l o0, l(-0.25, 0.5, 0, 0), t3.xyzw, s2, l(0.0)"};
    const Shader::Registers input = {};
    for (const ReadStage stage : {ReadStage::Vertex, ReadStage::Geometry}) {
        points.Draw(ShaderOf(row, stage), std::span(&input, 1), 1, 1);
    }
    device.SetShader(Stage::Geometry, {});
    const CResource dispatched = DispatchedIntoRawView(device, ShaderOf(row, ReadStage::Compute));
    const CResource pixel = DrawnIntoOnePixel(device, ShaderOf(row, ReadStage::Pixel));
    for (const auto& [stage, sampler] : samplers) {
        device.SetShaderResource(stage, 3, {});
        device.SetSampler(stage, 2, {});
    }
    const auto red = [](std::vector<uint32_t> words) { return std::bit_cast<float>(words.at(0)); };
    EXPECT_EQ(red(points.Read(0)), 10) << "vertex stage, clamped";
    EXPECT_EQ(red(points.Read(1)), 20) << "geometry stage, wrapped";
    EXPECT_EQ(red(device.Read<uint32_t>(pixel)), 7) << "pixel stage, its border";
    EXPECT_EQ(red(device.Read<uint32_t>(dispatched)), 3) << "compute stage, its border";
}

// Ranges of view slots bound and unbound in one call each, in every stage: views in slots 120 to 127, then the last
// four unbound by nulls, then two new views over slots 122 and 123, then all eight unbound. Each read sees what its
// slots hold at its draw: the slots that a range names change, and no others.
TEST_P(ViewBindingRules, RangesOfSlotsBoundAndUnboundInOneCallChangeThoseSlotsAlone)
{
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const auto views = [&](uint32_t first, uint32_t count, float base) {
        std::vector<CShaderResourceView> made;
        for (uint32_t slot = first; slot < first + count; ++slot) {
            made.push_back(OneTexel(device, slot, base + static_cast<float>(slot)).Views[0].second);
        }
        return made;
    };
    struct SPhase {
        uint32_t First;
        std::vector<CShaderResourceView> Views;
        Vector Expected; // t120, t123, t124 and t127
    };
    const SPhase phases[] = {
        {120, views(120, 8, 1000), F(1120, 1123, 1124, 1127)},
        {124, std::vector<CShaderResourceView>(4), F(1120, 1123, 0, 0)},
        {122, views(122, 2, 2000), F(1120, 2123, 0, 0)},
        {120, std::vector<CShaderResourceView>(8), F(0, 0, 0, 0)},
    };
    std::string declarations;
    for (const uint32_t slot : {120, 123, 124, 127}) {
        declarations += Declaration("texture2d", slot);
    }
    const SRow row = {"", declarations,
                      "ld r0, l(0, 0, 0, 0), t120.xyzw; ld r1, l(0, 0, 0, 0), t123.xyzw; mov o0.x, r0.x; "
                      "mov o0.y, r1.x; ld r0, l(0, 0, 0, 0), t124.xyzw; ld r1, l(0, 0, 0, 0), t127.xyzw; "
                      "mov o0.z, r0.x; mov o0.w, r1.x"};
    const Shader::Registers input = {};
    std::vector<std::pair<const char*, std::function<std::vector<uint32_t>()>>> reads;
    for (const SPhase& phase : phases) {
        for (const Stage stage : kBoundStages) {
            device.SetShaderResources(stage, phase.First, phase.Views);
        }
        for (const ReadStage stage : {ReadStage::Vertex, ReadStage::Geometry}) {
            points.Draw(ShaderOf(row, stage), std::span(&input, 1), 1, 1);
            reads.push_back({StageName(stage), [&, draw = points.Streamed.size() - 1] { return points.Read(draw); }});
        }
        device.SetShader(Stage::Geometry, {});
        const CResource dispatched = DispatchedIntoRawView(device, ShaderOf(row, ReadStage::Compute));
        const CResource pixel = DrawnIntoOnePixel(device, ShaderOf(row, ReadStage::Pixel));
        reads.push_back({"compute", [&, dispatched] { return device.Read<uint32_t>(dispatched); }});
        reads.push_back({"pixel", [&, pixel] { return device.Read<uint32_t>(pixel); }});
    }
    for (size_t r = 0; r < reads.size(); ++r) {
        const Vector& expected = phases[r / 4].Expected;
        const std::vector<uint32_t> words = reads[r].second();
        Vector read = {};
        std::copy_n(words.begin(), 4, read.begin());
        EXPECT_EQ(read, expected) << "after range " << r / 4 << ", in the " << reads[r].first << " stage: read "
                                  << DescribeWords(read) << " and not " << DescribeWords(expected);
    }
}

// A patch of three control points whose triangle the tessellator leaves whole: three domain points. Either the hull
// shader reads, each control point carrying what it read to a domain shader that streams out the first's, or the
// domain shader reads behind a hull shader that hands its control points on.
std::string TessellationShader(const SRow& row, Stage stage, bool reads)
{
    if (stage == Stage::Domain) {
        return "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; " +
               (reads ? row.Declarations + "dcl_output o0.xyzw; dcl_temps 3; " + row.Read
                      : std::string("dcl_input vicp[3][0].xyzw; dcl_output o0.xyzw; mov o0, vicp[0][0]")) +
               "; ret";
    }
    return "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
           "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
           "dcl_tessellator_output_primitive output_triangle_cw; " +
           (reads
                ? row.Declarations + "hs_control_point_phase; dcl_output o0.xyzw; dcl_temps 3; " + row.Read + "; ret; "
                : std::string()) +
           "hs_fork_phase; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, "
           "finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; mov o0.x, l(1.0); "
           "mov o1.x, l(1.0); mov o2.x, l(1.0); ret; hs_join_phase; dcl_output_siv o3.x, finalTriInsideTessFactor; "
           "mov o3.x, l(1.0); ret";
}

// Every row that the vertex and geometry stages read, read by the hull and by the domain stage, its views, samplers
// and constant buffers bound in those two stages alone: their last slots and every binding serve as the others'.
void ReadEveryRowInTessellation(const SRun& run, const std::vector<SRow>& rows)
{
    SPointDevice points(run);
    CDevice& device = points.Device;
    struct SDrawn {
        const SRow* Row;
        Stage Reader;
        size_t Streamed;
    };
    std::vector<SDrawn> drawn;
    const std::vector<Shader::Registers> controlPoints(3);
    for (const SRow& row : rows) {
        if ((row.Stages & kStreamed) == 0 || (row.Offered && !row.Offered(device))) {
            continue;
        }
        const SBound bound = row.Bind(device);
        Bind(device, bound, kTessellationStages);
        for (const Stage reader : kTessellationStages) {
            device.SetShader(device.CreateShader(kFourRegisterVertexShader));
            device.SetShader(device.CreateShader(TessellationShader(row, Stage::Hull, reader == Stage::Hull)));
            const Shader::SShader domain =
                Shader::Assemble(TessellationShader(row, Stage::Domain, reader == Stage::Domain));
            points.Kept.push_back(BindStreamedPointShader(device, domain, 1));
            device.SetTopology(
                static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
            BindRegisterVertices(device, controlPoints, 1);
            points.Streamed.push_back(
                device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4 * 3, 0xDEADBEEF)));
            device.SetStreamOutputTargets({points.Streamed.back()});
            device.Draw(3);
            if (run.IsSwitching && row.ReadsOnCpu) {
                EXPECT_TRUE(points.RanOnCpu()) << row.Name << " in the " << (reader == Stage::Hull ? "hull" : "domain")
                                               << " stage ran on the hardware path";
            }
            drawn.push_back({&row, reader, points.Streamed.size() - 1});
        }
        device.SetStreamOutputTargets({});
        device.SetShader(Stage::Hull, {});
        device.SetShader(Stage::Domain, {});
        device.SetShader(Stage::Geometry, {});
        Unbind(device, bound, kTessellationStages);
    }
    for (const SDrawn& d : drawn) {
        const std::vector<uint32_t> words = points.Read(d.Streamed);
        for (uint32_t point = 0; point < 3; ++point) {
            Vector read = {};
            std::copy_n(words.begin() + 4 * point, 4, read.begin());
            EXPECT_TRUE(WordsMatch(d.Row->Expected, read, d.Row->Tolerance, d.Row->Mask))
                << d.Row->Name << " in the " << (d.Reader == Stage::Hull ? "hull" : "domain") << " stage, point "
                << point << ": " << d.Row->Read << " read " << DescribeWords(read) << " and not "
                << DescribeWords(d.Row->Expected);
        }
    }
}

TEST_P(ViewBindingRules, TheHullAndDomainStagesReadTheirBindingsAsTheOthersDo)
{
    if (!HasShaderModel5(GetParam())) {
        GTEST_SKIP() << "tessellation needs shader model 5";
    }
    ReadEveryRowInTessellation(GetParam(), Rows());
}

TEST_P(ViewBindingRules, TheHullAndDomainStagesReadBuffersAsTheOthersDo)
{
    if (!HasShaderModel5(GetParam())) {
        GTEST_SKIP() << "tessellation needs shader model 5";
    }
    ReadEveryRowInTessellation(GetParam(), BufferReadRows());
}

// ---- Resolves of multisampled slices drawn through views ----

// The sRGB curve's code of a linear value, unrounded.
double LinearToSrgb(double linear)
{
    const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return c * 255;
}

// Three slices of an R8G8B8A8_TYPELESS array in the standard sample pattern, each cleared through a view of its own
// to its colour; then a primitive drawn at slice 1 of a view of slices 1 and 2 under a sample mask of sample 0 alone,
// so that slice 2 holds the drawn colour in sample 0 and its own in the rest. Each slice is resolved into a level or a
// slice of a typed or a typeless destination, in a format of the family: each channel is the mean of the samples'
// values in that format, taken in linear space where the format is sRGB (the standard pattern resolves to the plain
// mean), and every other subresource of the destination keeps what it held.
TEST_P(ViewBindingRules, ResolvesOfSlicesDrawnThroughAViewTakeTheMeanOfTheirSamplesInTheResolvesFormat)
{
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    constexpr uint8_t kKept = 0xCD;
    struct SResolve {
        const char* Name;
        uint32_t Slice;
        SResourceDescription Destination;
        uint32_t DestinationSubresource;
        std::optional<DXGI_FORMAT> Format; // that of a typeless destination
    };
    const SResolve resolves[] = {
        {"slice 2 into level 1 of slice 2 of a typed array",
         2,
         {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 8, .Height = 8, .MipLevels = 2, .ArraySize = 3},
         2 * 2 + 1,
         {}},
        {"slice 2 into an sRGB texture",
         2,
         {.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, .Width = 4, .Height = 4},
         0,
         {}},
        {"slice 2 into a typeless texture as sRGB",
         2,
         {.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS, .Width = 4, .Height = 4},
         0,
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
        {"slice 1 into slice 0 of a typeless array as UNORM",
         1,
         {.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS, .Width = 4, .Height = 4, .ArraySize = 2},
         0,
         DXGI_FORMAT_R8G8B8A8_UNORM},
        {"slice 0 into a typeless texture as sRGB",
         0,
         {.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS, .Width = 4, .Height = 4},
         0,
         DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
    };
    const auto codes = [](const Vector& colour) {
        std::array<double, 4> bytes;
        for (uint32_t c = 0; c < 4; ++c) {
            bytes[c] = std::round(std::bit_cast<float>(colour[c]) * 255);
        }
        return bytes;
    };
    for (const uint32_t samples : {2u, 8u}) {
        if (device.QualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples) == 0) {
            continue;
        }
        SCOPED_TRACE(testing::Message() << samples << " samples");
        const CResource source = device.CreateResource({.Format = DXGI_FORMAT_R8G8B8A8_TYPELESS,
                                                        .Width = 4,
                                                        .Height = 4,
                                                        .ArraySize = 3,
                                                        .SampleCount = samples,
                                                        .SampleQuality = D3D10_1_DDIARG_STANDARD_MULTISAMPLE_PATTERN,
                                                        .Bind = D3D10_DDI_BIND_RENDER_TARGET});
        for (uint32_t slice = 0; slice < 3; ++slice) {
            const Vector colour = SliceColour(slice);
            device.Clear(
                device.CreateRenderTargetView(source,
                                              {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .First = slice, .Count = 1}),
                {std::bit_cast<float>(colour[0]), std::bit_cast<float>(colour[1]), std::bit_cast<float>(colour[2]), 1});
        }
        device.SetBlendState(device.CreateBlendState(kDefaultBlend), {1, 1, 1, 1}, 0x1);
        DrawIntoViewSlice(device, source, DXGI_FORMAT_R8G8B8A8_UNORM);
        device.SetBlendState({}, {1, 1, 1, 1}, ~0u);
        std::vector<CResource> destinations;
        for (const SResolve& resolve : resolves) {
            SResourceDescription description = resolve.Destination;
            description.Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET;
            size_t size = 0;
            for (uint32_t s = 0; s < description.SubresourceCount(); ++s) {
                size += description.Layout(s).Size();
            }
            const std::vector<uint8_t> kept(size, kKept);
            destinations.push_back(device.CreateResource(description, std::as_bytes(std::span(kept))));
            device.Resolve(destinations.back(), source, resolve.DestinationSubresource, resolve.Slice, resolve.Format);
        }
        for (size_t r = 0; r < std::size(resolves); ++r) {
            const SResolve& resolve = resolves[r];
            SCOPED_TRACE(resolve.Name);
            const DXGI_FORMAT format = resolve.Format.value_or(resolve.Destination.Format);
            const bool srgb = format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
            // Sample 0 and the rest.
            const std::array<double, 4> first = codes(resolve.Slice == 2 ? kDrawnColour : SliceColour(resolve.Slice));
            const std::array<double, 4> rest = codes(SliceColour(resolve.Slice));
            std::array<double, 4> mean;
            for (uint32_t c = 0; c < 4; ++c) {
                const bool linear = srgb && c < 3;
                const auto value = [&](double code) {
                    return linear ? SrgbToLinear(static_cast<uint8_t>(code)) : code;
                };
                const double average = (value(first[c]) + (samples - 1) * value(rest[c])) / samples;
                mean[c] = linear ? LinearToSrgb(average) : average;
            }
            for (uint32_t s = 0; s < resolve.Destination.SubresourceCount(); ++s) {
                const std::vector<uint8_t> read = device.Read(destinations[r], s);
                ASSERT_EQ(read.size() % 4, 0u);
                for (size_t texel = 0; texel < read.size() / 4; ++texel) {
                    for (uint32_t c = 0; c < 4; ++c) {
                        if (s == resolve.DestinationSubresource) {
                            // Conversions to eight bits may miss the nearest code by 0.6 of one.
                            EXPECT_NEAR(read[4 * texel + c], mean[c], 0.6) << "texel " << texel << ", channel " << c;
                        } else {
                            EXPECT_EQ(read[4 * texel + c], kKept) << "subresource " << s << ", texel " << texel;
                        }
                    }
                }
            }
        }
    }
}

// ---- Render-target views of levels and slices ----

// What each subresource holds before a case draws: its own word.
constexpr uint32_t Untouched(uint32_t subresource)
{
    return 0xCAFE0000u + subresource;
}

struct STargetCase {
    const char* Name;
    SResourceDescription Resource;
    SViewDescription View;
    // The render-target array index of each primitive, in order, or none to leave the index out; primitive i
    // writes 1 + i over the whole level.
    std::optional<std::vector<uint32_t>> Indices;
    // Whether the pixel shader writes the index that it reads instead, as the primitive gave it (Direct3D 11.3,
    // 15.15).
    bool WritesIndex = false;
};

// Four slices of two levels.
constexpr SResourceDescription kTargetArray = {.Format = DXGI_FORMAT_R32_UINT,
                                               .Width = 4,
                                               .Height = 4,
                                               .MipLevels = 2,
                                               .ArraySize = 4,
                                               .Bind = D3D10_DDI_BIND_RENDER_TARGET};

const STargetCase kTargetCases[] = {
    {"level 1 of slices 1 and 2 of four",
     kTargetArray,
     {.FirstMip = 1, .First = 1, .Count = 2},
     std::vector<uint32_t>{1, 0, 5}},
    {"level 0 of slices 1 to 3, the first primitive past them",
     kTargetArray,
     {.First = 1, .Count = 3},
     std::vector<uint32_t>{3, 2}},
    {"slice 2 of an array without an index",
     {.Format = DXGI_FORMAT_R32_UINT, .Width = 4, .Height = 4, .ArraySize = 3, .Bind = D3D10_DDI_BIND_RENDER_TARGET},
     {.First = 2, .Count = 1},
     std::nullopt},
    {"depth slices 1 and 2 of level 1 of a volume",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 4,
      .Height = 4,
      .Depth = 8,
      .MipLevels = 2,
      .Bind = D3D10_DDI_BIND_RENDER_TARGET},
     {.FirstMip = 1, .First = 1, .Count = 2},
     std::vector<uint32_t>{0, 1, 2}},
    {"depth slices from 2 to the end of a volume, two primitives past them",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 2,
      .Height = 2,
      .Depth = 4,
      .Bind = D3D10_DDI_BIND_RENDER_TARGET},
     {.First = 2},
     std::vector<uint32_t>{1, 2, 0, 7}},
    {"depth slices from 2 to the end of a volume, the pixel shader writing the index that it reads",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 2,
      .Height = 2,
      .Depth = 4,
      .Bind = D3D10_DDI_BIND_RENDER_TARGET},
     {.First = 2},
     std::vector<uint32_t>{1, 7},
     true},
    {"slices 1 to 3 of an array, the pixel shader writing the index that it reads",
     kTargetArray,
     {.FirstMip = 1, .First = 1, .Count = 3},
     std::vector<uint32_t>{9, 2},
     true},
    {"the last depth slice of a volume",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 4,
      .Height = 2,
      .Depth = 4,
      .Bind = D3D10_DDI_BIND_RENDER_TARGET},
     {.First = 3, .Count = 1},
     std::vector<uint32_t>{0}},
    {"faces 2 to 4 of a cube",
     {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 4,
      .Height = 4,
      .ArraySize = 6,
      .Bind = D3D10_DDI_BIND_RENDER_TARGET},
     {.Dimension = D3D10DDIRESOURCE_TEXTURE2D, .First = 2, .Count = 3},
     std::vector<uint32_t>{2, 0}},
    {"slice 2 of a 1D array from level 1",
     {.Dimension = D3D10DDIRESOURCE_TEXTURE1D,
      .Format = DXGI_FORMAT_R32_UINT,
      .Width = 8,
      .MipLevels = 2,
      .ArraySize = 3,
      .Bind = D3D10_DDI_BIND_RENDER_TARGET},
     {.FirstMip = 1, .First = 2, .Count = 1},
     std::vector<uint32_t>{0, 1}},
};

// Each primitive is a point that the geometry shader makes a strip over the whole target, sent to the slice in v0.x
// and carrying its word in v1.x.
std::string TargetGeometryShader(bool indexed)
{
    std::string text = "gs_4_0; dcl_input v[1][0].xyzw; dcl_input v[1][1].xyzw; dcl_inputprimitive point; "
                       "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; ";
    text += indexed ? "dcl_output_siv o1.x, rendertarget_array_index; " : "dcl_output o1.x; ";
    text += "dcl_output o2.xyzw; dcl_maxout 4; ";
    for (const char* corner : {"-1.0, 1.0", "1.0, 1.0", "-1.0, -1.0", "1.0, -1.0"}) {
        text += "mov o0, l(" + std::string(corner) + ", 0.5, 1.0); mov o1.x, v[0][0].x; mov o2, v[0][1]; emit; ";
    }
    return text + "ret";
}

// The word that each texel of each subresource holds after the case's primitives: the view's level, at the slice
// that the index names (the view's first past its range), takes the last primitive's word.
std::vector<std::vector<uint32_t>> ExpectedTargets(const STargetCase& c)
{
    const SResourceDescription& r = c.Resource;
    const bool volume = r.Dimension == D3D10DDIRESOURCE_TEXTURE3D;
    const uint32_t levelDepth = volume ? std::max(1u, r.Depth >> c.View.FirstMip) : 1;
    const uint32_t slices = c.View.Count.value_or((volume ? levelDepth : r.ArraySize) - c.View.First);
    std::vector<std::vector<uint32_t>> expected;
    for (uint32_t s = 0; s < r.SubresourceCount(); ++s) {
        expected.emplace_back(r.Layout(s).Size() / 4, Untouched(s));
    }
    const std::vector<uint32_t> indices = c.Indices.value_or(std::vector<uint32_t>{0});
    for (uint32_t i = 0; i < indices.size(); ++i) {
        const uint32_t slice = c.View.First + (indices[i] < slices ? indices[i] : 0);
        const uint32_t subresource = volume ? c.View.FirstMip : slice * r.MipLevels + c.View.FirstMip;
        std::vector<uint32_t>& words = expected[subresource];
        const size_t perSlice = volume ? words.size() / levelDepth : words.size();
        const size_t first = volume ? slice * perSlice : 0;
        std::fill_n(words.begin() + static_cast<ptrdiff_t>(first), perSlice, c.WritesIndex ? indices[i] : 1 + i);
    }
    return expected;
}

TEST_P(ViewBindingRules, ARenderTargetViewOfLevelsAndSlicesTakesTheSliceThatTheIndexNames)
{
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    D3D10_DDI_RASTERIZER_DESC rasterizer = kDefaultRasterizer;
    rasterizer.CullMode = D3D10_DDI_CULL_NONE;
    device.SetRasterizerState(device.CreateRasterizerState(rasterizer));
    device.SetShader(device.CreateShader(kFourRegisterVertexShader));
    const CShader writesWord =
        device.CreateShader("ps_4_0; dcl_input_ps constant v2.x; dcl_output o0.xyzw; mov o0, v2.xxxx; ret");
    const CShader writesIndex = device.CreateShader("ps_4_0; dcl_input_ps_siv constant v1.x, rendertarget_array_index; "
                                                    "dcl_output o0.xyzw; mov o0, v1.xxxx; ret");
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    std::vector<CResource> targets;
    for (const STargetCase& c : kTargetCases) {
        device.SetShader(c.WritesIndex ? writesIndex : writesWord);
        std::vector<uint32_t> contents;
        for (uint32_t s = 0; s < c.Resource.SubresourceCount(); ++s) {
            contents.insert(contents.end(), c.Resource.Layout(s).Size() / 4, Untouched(s));
        }
        targets.push_back(device.CreateResource(c.Resource, std::as_bytes(std::span(contents))));
        device.SetShader(device.CreateShader(TargetGeometryShader(c.Indices.has_value())));
        const std::vector<uint32_t> indices = c.Indices.value_or(std::vector<uint32_t>{0});
        std::vector<Shader::Registers> primitives(indices.size());
        for (uint32_t i = 0; i < indices.size(); ++i) {
            primitives[i][0] = {indices[i], 0, 0, 0};
            primitives[i][1] = {1 + i, 0, 0, 0};
        }
        BindRegisterVertices(device, primitives, 4);
        device.SetRenderTargets({device.CreateRenderTargetView(targets.back(), c.View)});
        const D3D10DDI_MIPINFO level = c.Resource.MipInfo(c.View.FirstMip);
        device.SetViewport(static_cast<float>(level.TexelWidth), static_cast<float>(level.TexelHeight));
        device.Draw(static_cast<uint32_t>(indices.size()));
        device.SetRenderTargets({});
    }
    for (size_t t = 0; t < std::size(kTargetCases); ++t) {
        const std::vector<std::vector<uint32_t>> expected = ExpectedTargets(kTargetCases[t]);
        for (uint32_t s = 0; s < expected.size(); ++s) {
            EXPECT_EQ(device.Read<uint32_t>(targets[t], s), expected[s])
                << kTargetCases[t].Name << ", subresource " << s;
        }
    }
}

// Level 0 of a texture read through a view while level 1 is rendered to, then level 1 read while level 0 is
// rendered to: each draw reads what the draw before it wrote, and writes its level alone.
TEST_P(ViewBindingRules, OneLevelIsReadWhileAnotherIsRenderedTo)
{
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const SResourceDescription resource = {.Format = DXGI_FORMAT_R32_UINT,
                                           .Width = 4,
                                           .Height = 4,
                                           .MipLevels = 2,
                                           .Bind = D3D10_DDI_BIND_RENDER_TARGET | D3D10_DDI_BIND_SHADER_RESOURCE};
    std::vector<uint32_t> contents(16 + 4, 0);
    contents[0] = 100;
    const CResource texture = device.CreateResource(resource, std::as_bytes(std::span(contents)));
    device.SetShader(device.CreateShader(kPixelFeedingVertexShader));
    device.SetShader(device.CreateShader("ps_4_0; dcl_resource_texture2d (uint,uint,uint,uint) t0; dcl_input_ps "
                                         "constant v0.x; dcl_output o0.xyzw; dcl_temps 1; ld r0, l(0, 0, 0, 0), "
                                         "t0.xyzw; iadd o0, r0.xxxx, v0.xxxx; ret"));
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // Passes of two triangles over the target, adding 1, 20 and 300 to what the other level holds at (0, 0).
    constexpr std::pair<uint32_t, uint32_t> kPasses[] = {{0, 1}, {1, 0}, {0, 1}};
    constexpr uint32_t kAdded[] = {1, 20, 300};
    for (size_t pass = 0; pass < std::size(kPasses); ++pass) {
        const auto [read, written] = kPasses[pass];
        std::vector<Shader::Registers> corners;
        for (const auto& [x, y] :
             {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}}) {
            corners.push_back({});
            corners.back()[0] = {kAdded[pass], 0, 0, 0};
            corners.back()[2] = F(x, y, 0.5f, 1);
        }
        BindRegisterVertices(device, corners, 3);
        device.SetShaderResource(Stage::Pixel, 0,
                                 device.CreateShaderResourceView(texture, {.FirstMip = read, .MipCount = 1}));
        device.SetRenderTargets({device.CreateRenderTargetView(texture, {.FirstMip = written})});
        device.SetViewport(static_cast<float>(4 >> written), static_cast<float>(4 >> written));
        device.Draw(6);
        device.SetRenderTargets({});
        device.SetShaderResource(Stage::Pixel, 0, {});
    }
    // Level 1 takes 101, level 0 then 121 everywhere, level 1 then 421.
    EXPECT_EQ(device.Read<uint32_t>(texture, 0), std::vector<uint32_t>(16, 121));
    EXPECT_EQ(device.Read<uint32_t>(texture, 1), std::vector<uint32_t>(4, 421));
}

// A compute program stores 1 + z through a typed view of two depth slices of a volume's level at depths 0 to 3 of
// the view, and adds 100 there with an atomic: the view's slices take them, every other slice keeps its word, and
// the atomics past the view answer 0.
TEST_P(ViewBindingRules, WritesThroughAVolumesViewStayInItsDepthSlices)
{
    const SRun run = GetParam();
    if (!HasShaderModel5(run)) {
        GTEST_SKIP() << "typed views need shader model 5";
    }
    SPointDevice points(run);
    CDevice& device = points.Device;
    for (const uint32_t level : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const SResourceDescription resource = {.Dimension = D3D10DDIRESOURCE_TEXTURE3D,
                                               .Format = DXGI_FORMAT_R32_UINT,
                                               .Width = 4,
                                               .Height = 4,
                                               .Depth = 8,
                                               .MipLevels = 2,
                                               .Bind = D3D11_DDI_BIND_UNORDERED_ACCESS};
        const std::vector<uint32_t> contents = CodedWords(resource);
        const CResource volume = device.CreateResource(resource, std::as_bytes(std::span(contents)));
        device.SetUnorderedAccessView(
            Stage::Compute, 1,
            device.CreateUnorderedAccessView(
                volume, {.Format = DXGI_FORMAT_R32_UINT, .FirstMip = level, .First = 1, .Count = 2}));
        const CResource answers = DispatchedIntoRawView(
            device, "cs_5_0; dcl_uav_raw u0; dcl_uav_typed_texture3d (uint,uint,uint,uint) u1; dcl_temps 2; "
                    "dcl_thread_group 4, 1, 1; dcl_input vThreadID.x; mov r0, l(1, 1, 0, 0); mov r0.z, vThreadID.x; "
                    "iadd r1.x, vThreadID.x, l(1); store_uav_typed u1.xyzw, r0.xyzz, r1.xxxx; "
                    "imm_atomic_iadd r1.y, u1, r0.xyzz, l(100); ishl r1.x, vThreadID.x, l(2); "
                    "store_raw u0.x, r1.x, r1.y; ret");
        device.SetUnorderedAccessView(Stage::Compute, 1, {});
        std::vector<uint32_t> expected = std::vector<uint32_t>(contents.begin(), contents.end());
        const uint32_t size = 4 >> level, depth = 8 >> level;
        const size_t levelStart = level == 0 ? 0 : 4 * 4 * 8;
        for (uint32_t z = 1; z <= 2; ++z) {
            expected[levelStart + (z * size + 1) * size + 1] = z + 100;
        }
        std::vector<uint32_t> read = device.Read<uint32_t>(volume, level);
        EXPECT_EQ(read,
                  std::vector<uint32_t>(expected.begin() + static_cast<ptrdiff_t>(levelStart),
                                        expected.begin() + static_cast<ptrdiff_t>(levelStart) + size * size * depth));
        EXPECT_EQ(device.Read<uint32_t>(answers), (std::vector<uint32_t>{1, 2, 0, 0}));
    }
}

// A compute program stores through typed views of one slice of a level, declared without slices, at an address whose
// slice component is 1: each store lands in the view's slice, which that component does not name, and every other
// subresource keeps its words.
TEST_P(ViewBindingRules, StoresThroughAViewOfOneSliceDeclaredWithoutSlicesLandInThatSlice)
{
    const SRun run = GetParam();
    if (!HasShaderModel5(run)) {
        GTEST_SKIP() << "typed views need shader model 5";
    }
    SPointDevice points(run);
    CDevice& device = points.Device;
    struct SCase {
        SResourceDescription Resource;
        const char* Declaration;
        uint32_t Texel; // the word that the store lands on within the view's level
    };
    const SCase cases[] = {
        {kArray, "dcl_uav_typed_texture2d (uint,uint,uint,uint) u1", 2 + 1},
        {kLineArray, "dcl_uav_typed_texture1d (uint,uint,uint,uint) u1", 1},
    };
    for (const SCase& c : cases) {
        SResourceDescription resource = Unordered(c.Resource);
        resource.Format = DXGI_FORMAT_R32_UINT;
        const std::vector<uint32_t> contents = CodedWords(resource);
        const CResource texture = device.CreateResource(resource, std::as_bytes(std::span(contents)));
        device.SetUnorderedAccessView(
            Stage::Compute, 1, device.CreateUnorderedAccessView(texture, {.FirstMip = 1, .First = 2, .Count = 1}));
        points.Kept.push_back(DispatchedIntoRawView(
            device, std::string("cs_5_0; dcl_uav_raw u0; ") + c.Declaration +
                        "; dcl_thread_group 1, 1, 1; store_uav_typed u1.xyzw, l(1, 1, 1, 0), l(77, 77, 77, 77); ret"));
        device.SetUnorderedAccessView(Stage::Compute, 1, {});
        const uint32_t levels = resource.MipLevels;
        for (uint32_t s = 0; s < resource.SubresourceCount(); ++s) {
            const size_t first = [&] {
                size_t at = 0;
                for (uint32_t before = 0; before < s; ++before) {
                    at += resource.Layout(before).Size() / 4;
                }
                return at;
            }();
            std::vector<uint32_t> expected(contents.begin() + static_cast<ptrdiff_t>(first),
                                           contents.begin() +
                                               static_cast<ptrdiff_t>(first + resource.Layout(s).Size() / 4));
            if (s == 2 * levels + 1) {
                expected[c.Texel] = 77;
            }
            EXPECT_EQ(device.Read<uint32_t>(texture, s), expected) << c.Declaration << ", subresource " << s;
        }
    }
}

// Hundreds of draws in one frame, each through a view of its own: a view of one element of a buffer, made just before
// its draw and released by the next binding, before the processor has run the draw where it lags; every third draw
// binds one early view again instead, in the last view slot. Each draw streams out what it read at its own place.
TEST_P(ViewBindingRules, EachOfHundredsOfDrawsReadsTheViewBoundForIt)
{
    constexpr uint32_t kDraws = 300;
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const CResource buffer = device.CreateBuffer(D3D10_DDI_BIND_SHADER_RESOURCE, Words(kDraws));
    const CShaderResourceView early =
        device.CreateShaderResourceView(buffer, {.Format = DXGI_FORMAT_R32_UINT, .First = 7, .Count = 1});
    const Shader::SShader shader = Shader::Assemble(
        "vs_4_0; dcl_resource_buffer (uint,uint,uint,uint) t0; dcl_resource_buffer (uint,uint,uint,uint) t127; "
        "dcl_input v0; dcl_output o0.xyzw; dcl_temps 2; ld r0, l(0, 0, 0, 0), t0.xyzw; ld r1, l(0, 0, 0, 0), "
        "t127.xyzw; or o0, r0, r1; ret");
    points.Kept.push_back(BindStreamedPointShader(device, shader, 1));
    const Shader::Registers input = {};
    BindRegisterVertices(device, std::span(&input, 1), 1);
    const CResource streamed =
        device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::vector<uint32_t>(4 * kDraws, 0xDEADBEEF));
    std::vector<uint32_t> expected;
    for (uint32_t draw = 0; draw < kDraws; ++draw) {
        const bool again = draw % 3 == 2;
        device.SetShaderResource(Stage::Vertex, again ? 0 : 127, {});
        device.SetShaderResource(Stage::Vertex, again ? 127 : 0,
                                 again ? early
                                       : device.CreateShaderResourceView(
                                             buffer, {.Format = DXGI_FORMAT_R32_UINT, .First = draw, .Count = 1}));
        device.SetStreamOutputTargets({streamed}, 16 * draw);
        device.Draw(1);
        expected.insert(expected.end(), {0xB0000000u | (again ? 7 : draw), 0, 0, 1});
    }
    device.SetStreamOutputTargets({});
    device.SetShaderResource(Stage::Vertex, 0, {});
    device.SetShaderResource(Stage::Vertex, 127, {});
    EXPECT_EQ(device.Read<uint32_t>(streamed), expected);
}

// ---- Bindings changed between draws of one program ----

// What one stage read in each of a run of reads: a vertex, geometry, pixel or compute program reads once a turn, a
// hull or domain program for each of the three points of its patch.
struct SStageReads {
    Stage Reader;
    uint32_t Points;
    std::vector<Vector> Words; // `Points` a turn
};

const char* StageNameOf(Stage stage)
{
    switch (stage) {
    case Stage::Vertex:
        return "vertex";
    case Stage::Geometry:
        return "geometry";
    case Stage::Hull:
        return "hull";
    case Stage::Domain:
        return "domain";
    case Stage::Pixel:
        return "pixel";
    case Stage::Compute:
        break;
    }
    return "compute";
}

// The stages that a run reads in: the hull and domain stages where the generation has shader model 5.
std::vector<Stage> ReadingStages(const SRun& run)
{
    std::vector<Stage> stages = {Stage::Vertex, Stage::Geometry, Stage::Pixel, Stage::Compute};
    if (HasShaderModel5(run)) {
        stages.insert(stages.end(), {Stage::Hull, Stage::Domain});
    }
    return stages;
}

// Runs `read` `count` times in a row in each stage of the run through one program of that stage, bound once, with
// `before(stage, i)` changing the stage's bindings before read i, and gives each stage's words in the order of its
// reads. Besides what `before` binds, only the outputs change between the reads. A switching device must run the
// vertex, geometry, hull and domain reads on the CPU path.
std::vector<SStageReads> ReadsBetweenBindings(SPointDevice& points, const SRun& run, const std::string& declarations,
                                              const std::string& read, uint32_t count,
                                              const std::function<void(Stage, uint32_t)>& before)
{
    CDevice& device = points.Device;
    const SRow row = {"", declarations, read};
    std::vector<SStageReads> reads;
    const auto vectors = [](const std::vector<uint32_t>& words, std::vector<Vector>& into) {
        for (size_t at = 0; at + 4 <= words.size(); at += 4) {
            into.push_back({words[at], words[at + 1], words[at + 2], words[at + 3]});
        }
    };
    // Streams out `points` outputs a draw, with the pipeline's programs bound by `bind`.
    const auto streamed = [&](Stage reader, uint32_t patchPoints, const std::function<void()>& bind) {
        bind();
        const CResource into = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT,
                                                   std::vector<uint32_t>(4 * patchPoints * count, 0xDEADBEEF));
        for (uint32_t i = 0; i < count; ++i) {
            before(reader, i);
            device.SetStreamOutputTargets({into}, 16 * patchPoints * i);
            device.Draw(patchPoints);
            if (run.IsSwitching && !points.RanOnCpu()) {
                ADD_FAILURE() << "read " << i << " in the " << StageNameOf(reader) << " stage left the CPU path";
            }
        }
        device.SetStreamOutputTargets({});
        device.SetShader(Stage::Geometry, {});
        device.SetShader(Stage::Hull, {});
        device.SetShader(Stage::Domain, {});
        reads.push_back({reader, patchPoints, {}});
        vectors(device.Read<uint32_t>(into), reads.back().Words);
    };
    const Shader::Registers input = {};
    for (const ReadStage stage : {ReadStage::Vertex, ReadStage::Geometry}) {
        streamed(stage == ReadStage::Vertex ? Stage::Vertex : Stage::Geometry, 1, [&] {
            points.Kept.push_back(BindStreamedPointShader(device, Shader::Assemble(ShaderOf(row, stage)), 1));
            if (stage == ReadStage::Geometry) {
                device.SetShader(device.CreateShader(kFourRegisterVertexShader));
            }
            BindRegisterVertices(device, std::span(&input, 1), 1);
        });
    }
    if (HasShaderModel5(run)) {
        const std::vector<Shader::Registers> controlPoints(3);
        for (const Stage reader : kTessellationStages) {
            streamed(reader, 3, [&] {
                const Shader::SShader domain =
                    Shader::Assemble(TessellationShader(row, Stage::Domain, reader == Stage::Domain));
                points.Kept.push_back(BindStreamedPointShader(device, domain, 1));
                device.SetShader(device.CreateShader(kFourRegisterVertexShader));
                device.SetShader(device.CreateShader(TessellationShader(row, Stage::Hull, reader == Stage::Hull)));
                device.SetTopology(static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(
                    D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
                BindRegisterVertices(device, controlPoints, 1);
            });
        }
    }

    std::vector<CResource> pixels;
    Shader::Registers inputs = {};
    inputs[2] = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
    device.SetShader(device.CreateShader(kPixelFeedingVertexShader));
    device.SetShader(device.CreateShader(ShaderOf(row, ReadStage::Pixel)));
    BindRegisterVertices(device, std::span(&inputs, 1), 3);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    device.SetViewport(1, 1);
    for (uint32_t i = 0; i < count; ++i) {
        before(Stage::Pixel, i);
        pixels.push_back(device.CreateResource(
            {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET}));
        device.SetRenderTargets({device.CreateRenderTargetView(pixels.back())});
        device.Draw(1);
    }
    device.SetRenderTargets({});

    std::vector<CResource> dispatched;
    SResourceDescription description = BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const std::array<uint32_t, 4> unwritten = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    device.SetShader(device.CreateShader(ShaderOf(row, ReadStage::Compute)));
    for (uint32_t i = 0; i < count; ++i) {
        before(Stage::Compute, i);
        dispatched.push_back(device.CreateResource(description, std::as_bytes(std::span(unwritten))));
        device.SetUnorderedAccessView(
            Stage::Compute, 0,
            device.CreateUnorderedAccessView(
                dispatched.back(), {.Format = DXGI_FORMAT_R32_TYPELESS, .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
        device.Dispatch(1);
    }
    device.SetUnorderedAccessView(Stage::Compute, 0, {});

    reads.push_back({Stage::Pixel, 1, {}});
    for (const CResource& pixel : pixels) {
        vectors(device.Read<uint32_t>(pixel), reads.back().Words);
    }
    reads.push_back({Stage::Compute, 1, {}});
    for (const CResource& buffer : dispatched) {
        vectors(device.Read<uint32_t>(buffer), reads.back().Words);
    }
    return reads;
}

// Checks each point of each turn of each stage's reads against `expected(stage, turn)`, where it gives a value, on
// the components of `mask`, and says of at most three wrong reads a stage what they read.
void CheckReadsBetweenBindings(const std::vector<SStageReads>& reads, uint32_t count,
                               const std::function<std::optional<Vector>(Stage, uint32_t)>& expected,
                               const std::string& what, uint32_t mask = 0xF)
{
    for (const SStageReads& stage : reads) {
        uint32_t wrong = 0;
        for (uint32_t turn = 0; turn < count; ++turn) {
            const std::optional<Vector> want = expected(stage.Reader, turn);
            for (uint32_t point = 0; want && point < stage.Points; ++point) {
                const Vector& read = stage.Words.at(turn * stage.Points + point);
                if (!WordsMatch(*want, read, kExactBits, mask) && ++wrong <= 3) {
                    ADD_FAILURE() << what << ", turn " << turn << " in the " << StageNameOf(stage.Reader) << " stage"
                                  << (stage.Points > 1 ? ", point " + std::to_string(point) : "") << " read "
                                  << DescribeWords(read) << " and not " << DescribeWords(*want);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << what << ": wrong reads in the " << StageNameOf(stage.Reader) << " stage";
    }
}

// A sampler bound in turn with the one before it differing in a single field.
struct SSamplerTurn {
    D3D10_DDI_SAMPLER_DESC Sampler;
    std::optional<Vector> Expected; // none where the rules leave the read open
};

struct SSamplerSequence {
    std::string Name;
    std::string Read; // through t0 and s15
    std::function<CShaderResourceView(CDevice&)> View;
    std::vector<SSamplerTurn> Turns;
    uint32_t Mask = 0xF;
    const char* Mode = "mode_default"; // of s15
};

D3D10_DDI_SAMPLER_DESC Bordered(float r, float g, float b, float a)
{
    D3D10_DDI_SAMPLER_DESC description =
        SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_BORDER);
    description.BorderColor[0] = r;
    description.BorderColor[1] = g;
    description.BorderColor[2] = b;
    description.BorderColor[3] = a;
    return description;
}

D3D10_DDI_SAMPLER_DESC Compared(D3D10_DDI_COMPARISON_FUNC function)
{
    D3D10_DDI_SAMPLER_DESC description = SamplerDescription(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_POINT);
    description.ComparisonFunc = function;
    return description;
}

D3D10_DDI_SAMPLER_DESC Levelled(float bias, float minLod = -FLT_MAX, float maxLod = FLT_MAX)
{
    D3D10_DDI_SAMPLER_DESC description = PointClamp();
    description.MipLODBias = bias;
    description.MinLOD = minLod;
    description.MaxLOD = maxLod;
    return description;
}

D3D10_DDI_SAMPLER_DESC Addressed(D3D10_DDI_TEXTURE_ADDRESS_MODE mode,
                                 D3D10_DDI_FILTER filter = D3D10_DDI_FILTER_MIN_MAG_MIP_POINT)
{
    return SamplerDescription(filter, mode);
}

// Two texels, 10 and 20, of R32_FLOAT.
CShaderResourceView TwoTexels(CDevice& device)
{
    const std::array<float, 2> texels = {10, 20};
    return device.CreateShaderResourceView(device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 1}, std::as_bytes(std::span(texels))));
}

std::vector<SSamplerSequence> SamplerSequences()
{
    std::vector<SSamplerSequence> sequences;
    // Outside the texture every component is the border's, each turn changing one of them (7.18.9.1).
    sequences.push_back({"border colours",
                         "sample_l o0, l(-0.25, 0.5, 0, 0), t0.xyzw, s15, l(0.0)",
                         [](CDevice& d) {
                             const std::array<float, 4> texel = {1, 1, 1, 1};
                             return d.CreateShaderResourceView(
                                 d.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_FLOAT, .Width = 1, .Height = 1},
                                                  std::as_bytes(std::span(texel))));
                         },
                         {{Bordered(0.25f, 0.5f, 0.75f, 1), F(0.25f, 0.5f, 0.75f, 1)},
                          {Bordered(0.25f, 0.5f, 0.75f, 0.5f), F(0.25f, 0.5f, 0.75f, 0.5f)},
                          {Bordered(0.25f, 0.5f, 2, 0.5f), F(0.25f, 0.5f, 2, 0.5f)},
                          {Bordered(0.25f, -3, 2, 0.5f), F(0.25f, -3, 2, 0.5f)},
                          {Bordered(8, -3, 2, 0.5f), F(8, -3, 2, 0.5f)},
                          {Bordered(0.25f, 0.5f, 0.75f, 1), F(0.25f, 0.5f, 0.75f, 1)}}});
    // "reference OP texel" with the reference 0.25 against the texel 0.5, one function a turn (22.4.20, 7.18.15).
    sequences.push_back({"comparison functions",
                         "sample_c_lz r0, l(0.5, 0.5, 0, 0), t0.xxxx, s15, l(0.25); mov o0, r0.xxxx",
                         [](CDevice& d) {
                             const float texel = 0.5f;
                             return d.CreateShaderResourceView(
                                 d.CreateResource({.Format = DXGI_FORMAT_R32_FLOAT, .Width = 1, .Height = 1},
                                                  std::as_bytes(std::span(&texel, 1))));
                         },
                         {{Compared(D3D10_DDI_COMPARISON_NEVER), F(0)},
                          {Compared(D3D10_DDI_COMPARISON_LESS), F(1)},
                          {Compared(D3D10_DDI_COMPARISON_EQUAL), F(0)},
                          {Compared(D3D10_DDI_COMPARISON_LESS_EQUAL), F(1)},
                          {Compared(D3D10_DDI_COMPARISON_GREATER), F(0)},
                          {Compared(D3D10_DDI_COMPARISON_NOT_EQUAL), F(1)},
                          {Compared(D3D10_DDI_COMPARISON_GREATER_EQUAL), F(0)},
                          {Compared(D3D10_DDI_COMPARISON_ALWAYS), F(1)}},
                         0x1,
                         "mode_comparison"});
    // sample_l honours the sampler's bias and its level clamps; a point mip filter takes the nearest level of three
    // whose texels are all 1, 2 and 3 (22.4.18, 7.18.10, 7.18.11).
    sequences.push_back({"level biases and clamps",
                         "sample_l r0, l(0.5, 0.5, 0, 0), t0.xyzw, s15, l(0.0); mov o0, r0.xxxx",
                         [](CDevice& d) {
                             std::vector<float> texels(16, 1.0f);
                             texels.insert(texels.end(), 4, 2.0f);
                             texels.push_back(3.0f);
                             return d.CreateShaderResourceView(d.CreateResource(
                                 {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 4, .Height = 4, .MipLevels = 3},
                                 std::as_bytes(std::span(texels))));
                         },
                         {{Levelled(0), F(1)},
                          {Levelled(1), F(2)},
                          {Levelled(2), F(3)},
                          {Levelled(0.75f), F(2)},
                          {Levelled(0.25f), F(1)},
                          {Levelled(0.25f, 2), F(3)},
                          {Levelled(0.25f, 1), F(2)},
                          {Levelled(2, 1, 1), F(2)},
                          {Levelled(2, 1, 2), F(3)}},
                         0x1});
    // At u = 1.25 wrap reads 0.25 (texel 0), mirror 0.75 (texel 1), clamp the last texel and border the border; at
    // u = 0.5 a point filter reads texel 1 and a linear one the mean of both (7.18.6 to 7.18.9).
    sequences.push_back(
        {"address modes and filters",
         "sample_l r0, l(1.25, 0.5, 0, 0), t0.xyzw, s15, l(0.0); "
         "sample_l r1, l(0.5, 0.5, 0, 0), t0.xyzw, s15, l(0.0); mov o0.xy, r0.xwxx; mov o0.z, r1.x",
         TwoTexels,
         {{Addressed(D3D10_DDI_TEXTURE_ADDRESS_WRAP), F(10, 1, 20)},
          {Addressed(D3D10_DDI_TEXTURE_ADDRESS_MIRROR), F(20, 1, 20)},
          {Addressed(D3D10_DDI_TEXTURE_ADDRESS_WRAP), F(10, 1, 20)},
          {Addressed(D3D10_DDI_TEXTURE_ADDRESS_BORDER), F(0, 1, 20)},
          {Addressed(D3D10_DDI_TEXTURE_ADDRESS_CLAMP), F(20, 1, 20)},
          {Addressed(D3D10_DDI_TEXTURE_ADDRESS_CLAMP, D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR), F(20, 1, 15)},
          {Addressed(D3D10_DDI_TEXTURE_ADDRESS_CLAMP), F(20, 1, 20)}},
         0x7});
    // At a MaxAnisotropy of 1 an anisotropic filter takes the level of the footprint's longer axis, 4 texels of the
    // 16 x 16 level 0 (level 2); at 16 the text leaves the level and the taps to the filter, so those turns only
    // come between (7.18.11, 7.18.13). Level k holds k + 1 at every texel.
    D3D10_DDI_SAMPLER_DESC anisotropic = SamplerDescription(D3D10_DDI_FILTER_ANISOTROPIC);
    D3D10_DDI_SAMPLER_DESC wide = anisotropic;
    wide.MaxAnisotropy = 16;
    sequences.push_back({"MaxAnisotropy",
                         "sample_d r0, l(0.5, 0.5, 0, 0), t0.xyzw, s15, l(0.25, 0, 0, 0), l(0, 0.0625, 0, 0); "
                         "mov o0, r0.xxxx",
                         [](CDevice& d) {
                             std::vector<float> texels;
                             for (uint32_t level = 0, size = 16; level < 5; ++level, size /= 2) {
                                 texels.insert(texels.end(), size * size, static_cast<float>(level + 1));
                             }
                             return d.CreateShaderResourceView(d.CreateResource(
                                 {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 16, .Height = 16, .MipLevels = 5},
                                 std::as_bytes(std::span(texels))));
                         },
                         {{anisotropic, F(3)}, {wide, {}}, {anisotropic, F(3)}, {wide, {}}, {anisotropic, F(3)}},
                         0x1});
    return sequences;
}

// Each draw of one program samples through the sampler bound for it, in slot 15 of its stage: samplers that differ
// from the one before in one field alone, as a driver that keeps sampler state by a key that misses the field would
// mix them up. Each sampler is made just before its draw and released by the next binding; a stage's reads follow one
// another with nothing else in between.
TEST_P(ViewBindingRules, EachDrawSamplesThroughTheSamplerBoundForIt)
{
    const SRun run = GetParam();
    for (const SSamplerSequence& sequence : SamplerSequences()) {
        SPointDevice points(run);
        CDevice& device = points.Device;
        const CShaderResourceView view = sequence.View(device);
        const auto before = [&](Stage stage, uint32_t turn) {
            device.SetShaderResource(stage, 0, view);
            device.SetSampler(stage, 15, device.CreateSampler(sequence.Turns[turn].Sampler));
        };
        const auto count = static_cast<uint32_t>(sequence.Turns.size());
        CheckReadsBetweenBindings(
            ReadsBetweenBindings(points, run, Declaration("texture2d", 0) + "dcl_sampler s15, " + sequence.Mode + "; ",
                                 sequence.Read, count, before),
            count, [&](Stage, uint32_t turn) { return sequence.Turns[turn].Expected; }, sequence.Name, sequence.Mask);
    }
}

// Two thousand draws of one frame, each through a sampler of its own whose border red is the draw's number, made for
// it and released once the next is bound, so that more samplers pass through the frame than a driver may keep at
// once. Every third draw binds one early sampler again instead. Each draw streams out the border it read.
TEST_P(ViewBindingRules, EachOfThousandsOfDrawsSamplesThroughItsOwnSampler)
{
    constexpr uint32_t kDraws = 2000;
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const CShaderResourceView view = TwoTexels(device);
    const CSampler early = device.CreateSampler(Bordered(7, 0, 0, 0));
    const auto before = [&](Stage stage, uint32_t draw) {
        device.SetShaderResource(stage, 0, view);
        device.SetSampler(stage, 0,
                          draw % 3 == 2 ? early : device.CreateSampler(Bordered(static_cast<float>(draw), 0, 0, 0)));
    };
    CheckReadsBetweenBindings(
        ReadsBetweenBindings(points, run, Declaration("texture2d", 0) + kPointSampler,
                             "sample_l o0, l(-0.5, 0.5, 0, 0), t0.xyzw, s0, l(0.0)", kDraws, before),
        kDraws, [](Stage, uint32_t draw) { return Red(draw % 3 == 2 ? 7.0f : static_cast<float>(draw)); },
        "the border of each draw's sampler");
}

// Writes between the draws of one program that sample what they wrote: t0, a default texture of two texels, is
// updated, cleared as a render target, copied into whole or by region, or cleared as an unordered-access view (where
// the generation has them) before each draw, t1, a dynamic texel, is mapped with a discard, t2, a default buffer, is
// updated whole or in part, and each draw samples t0 through a linear sampler between its texels and reads the others.
// Every read sees the writes issued before it, and none after it, however far the processor lags: on a switching
// device also where the hull or domain stage alone reads the texture, so that a copy issued between two such draws
// runs between them.
TEST_P(ViewBindingRules, EachDrawSamplesWhatWasWrittenBeforeIt)
{
    enum class Write { Update, RenderTargetClear, Copy, Region, UnorderedClear };
    const SRun run = GetParam();
    const bool unordered = HasShaderModel5(run);
    SPointDevice points(run);
    CDevice& device = points.Device;
    const CResource texture =
        device.CreateResource({.Format = DXGI_FORMAT_R32_FLOAT,
                               .Width = 2,
                               .Height = 1,
                               .Bind = D3D10_DDI_BIND_SHADER_RESOURCE | D3D10_DDI_BIND_RENDER_TARGET |
                                       (unordered ? uint32_t{D3D11_DDI_BIND_UNORDERED_ACCESS} : 0u)});
    const CResource dynamic = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 1, .Height = 1, .Usage = D3D10_DDI_USAGE_DYNAMIC});
    const CShaderResourceView views[] = {device.CreateShaderResourceView(texture),
                                         device.CreateShaderResourceView(dynamic)};
    const CRenderTargetView target = device.CreateRenderTargetView(texture);
    const CUnorderedAccessView access = unordered ? device.CreateUnorderedAccessView(texture) : CUnorderedAccessView{};
    const CSampler linear = device.CreateSampler(SamplerDescription(D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR));
    // t2, a default buffer of two elements, is updated before each read, its second element alone every other turn.
    const CResource elements = device.CreateBuffer(D3D10_DDI_BIND_SHADER_RESOURCE, std::vector<float>(2, 0.0f));
    const CShaderResourceView second =
        device.CreateShaderResourceView(elements, {.Format = DXGI_FORMAT_R32_FLOAT, .First = 1, .Count = 1});
    std::vector<Write> writes = {
        Write::Update, Write::RenderTargetClear, Write::Copy, Write::Region, Write::Update, Write::Copy,
        Write::Region, Write::RenderTargetClear};
    if (unordered) {
        writes.insert(writes.begin() + 3, Write::UnorderedClear);
        writes.push_back(Write::UnorderedClear);
    }
    // Each turn of each stage writes texels of its own, (a, a + 2) with a = 8 turn + 128 stage, and 1000 + a to t1.
    std::vector<CResource> sources;
    const auto First = [](Stage stage, uint32_t turn) {
        return static_cast<float>(8 * turn + 128 * static_cast<uint32_t>(stage));
    };
    const auto before = [&](Stage stage, uint32_t turn) {
        const float a = First(stage, turn), b = a + 2;
        const std::array<float, 2> texels = {a, b};
        const float single = a + 1000;
        switch (writes[turn]) {
        case Write::Update:
            device.Update(texture, std::as_bytes(std::span(texels)));
            break;
        case Write::RenderTargetClear:
            device.Clear(target, {(a + b) / 2, 0, 0, 0});
            break;
        case Write::UnorderedClear:
            device.ClearFloat(access, {(a + b) / 2, 0, 0, 0});
            break;
        case Write::Copy:
        case Write::Region:
            sources.push_back(device.CreateResource({.Format = DXGI_FORMAT_R32_FLOAT, .Width = 2, .Height = 1},
                                                    std::as_bytes(std::span(texels))));
            if (writes[turn] == Write::Copy) {
                device.Copy(texture, sources.back());
            } else {
                device.CopyRegion(texture, 0, {0, 0, 0}, sources.back(), 0);
            }
            break;
        }
        device.Write(dynamic, std::as_bytes(std::span(&single, 1)));
        const std::array<float, 2> updated = {a, a + 2000};
        if (turn % 2 == 0) {
            device.Update(elements, std::as_bytes(std::span(updated)));
        } else {
            device.Update(elements, std::as_bytes(std::span(updated).subspan(1)), 0, D3D10_DDI_BOX{4, 0, 0, 8, 1, 1});
        }
        device.SetShaderResource(stage, 2, second);
        device.SetShaderResource(stage, 0, views[0]);
        device.SetShaderResource(stage, 1, views[1]);
        device.SetSampler(stage, 0, linear);
    };
    // Between the two texels a linear filter reads their mean; a clear writes that mean to both.
    CheckReadsBetweenBindings(
        ReadsBetweenBindings(points, run,
                             Declaration("texture2d", 0) + Declaration("texture2d", 1) + Declaration("buffer", 2) +
                                 kPointSampler,
                             "sample_l r0, l(0.5, 0.5, 0, 0), t0.xyzw, s0, l(0.0); "
                             "sample_l r1, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0.0); mov o0.xy, r0.xwxx; mov o0.z, r1.x; "
                             "ld r0, l(0, 0, 0, 0), t2.xyzw; mov o0.w, r0.x",
                             static_cast<uint32_t>(writes.size()), before),
        static_cast<uint32_t>(writes.size()),
        [&](Stage stage, uint32_t turn) {
            const float a = First(stage, turn);
            return F(a + 1, 1, a + 1000, a + 2000);
        },
        "the texels written before each read");
}

// A default constant buffer, bound as cb0 in every stage, is given new contents before each read by an update
// (Direct3D 11.3, 5.6.8), a copy of the whole resource (5.6.3) or of a region (5.6.2), with the draws before it still
// queued: each read of cb0 (7.5) sees the constants written before it and none written after it, as the immediate
// context's commands take effect as issued (6.3.1), also where the hull or domain program alone reads them, and also
// beside a second device, which turns off the CPU copies of constant buffers. Turn i of stage s writes (a, a + 1, a +
// 2, a + 3) with a = 8 i + 128 s.
TEST_P(ViewBindingRules, EachDrawReadsTheConstantsWrittenBeforeIt)
{
    enum class Write { Update, Copy, Region };
    const SRun run = GetParam();
    for (const bool beside : {false, true}) {
        SPointDevice points(run);
        CDevice& device = points.Device;
        std::optional<CDevice> second;
        if (beside) {
            second.emplace(*points.Machine->Adapter, Interface::Direct3D11);
        }
        const CResource constants = device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, std::vector<uint32_t>(4, 0));
        const std::vector<Write> writes = {Write::Copy,   Write::Update, Write::Region, Write::Copy,
                                           Write::Region, Write::Update, Write::Copy,   Write::Region};
        const auto First = [](Stage stage, uint32_t turn) { return 8 * turn + 128 * static_cast<uint32_t>(stage); };
        std::vector<CResource> sources;
        const auto before = [&](Stage stage, uint32_t turn) {
            const uint32_t a = First(stage, turn);
            const std::vector<uint32_t> words = {a, a + 1, a + 2, a + 3};
            switch (writes[turn]) {
            case Write::Update:
                device.Update(constants, std::as_bytes(std::span(words)));
                break;
            case Write::Copy:
            case Write::Region:
                sources.push_back(device.CreateBuffer(D3D10_DDI_BIND_CONSTANT_BUFFER, words));
                if (writes[turn] == Write::Copy) {
                    device.Copy(constants, sources.back());
                } else {
                    device.CopyRegion(constants, 0, {0, 0, 0}, sources.back(), 0);
                }
                break;
            }
            device.SetConstantBuffer(stage, 0, constants);
        };
        CheckReadsBetweenBindings(
            ReadsBetweenBindings(points, run, "dcl_constantbuffer cb0[1], immediateIndexed; ", "mov o0, cb0[0]",
                                 static_cast<uint32_t>(writes.size()), before),
            static_cast<uint32_t>(writes.size()),
            [&](Stage stage, uint32_t turn) {
                const uint32_t a = First(stage, turn);
                return Vector{a, a + 1, a + 2, a + 3};
            },
            std::string("the constants written before each read") + (beside ? ", beside a second device" : ""));
    }
}

// A command list begins with nothing bound and the default sampler in every slot, whatever the device has bound
// (Direct3D 11.3, 6.3.3), and leaves the device in that state after it, or in the device's own where asked to restore
// it (6.3.4). The device binds a texel of 5 at t0, two texels, 10 and 20, at t1, and border samplers of 7 and 9 at s0
// and s15; the list binds t1 alone. Sampled at u = -0.25, the default sampler (linear, clamped) reads texel 0.
TEST_P(ViewBindingRules, ACommandListSamplesFromTheDefaultStateAndLeavesItBehind)
{
    const SRun run = GetParam();
    for (const ListRecording recorder : Recorders(run)) {
        SPointDevice points(run);
        CDevice& device = points.Device;
        const CShaderResourceView two = TwoTexels(device);
        const CShaderResourceView five = OneTexel(device, 0, 5).Views[0].second;
        const std::string shader =
            "cs_4_1; " + Declaration("texture2d", 0) + Declaration("texture2d", 1) +
            "dcl_sampler s0, mode_default; dcl_sampler s15, mode_default; dcl_uav_raw u0; dcl_temps 4; "
            "dcl_thread_group 1, 1, 1; ld r0, l(0, 0, 0, 0), t0.xyzw; "
            "sample_l r1, l(-0.25, 0.5, 0, 0), t1.xyzw, s0, l(0.0); "
            "sample_l r2, l(-0.25, 0.5, 0, 0), t1.xyzw, s15, l(0.0); mov r3.xy, r0.xwxx; mov r3.z, r1.x; "
            "mov r3.w, r2.x; store_raw u0.xyzw, l(0), r3.xyzw; ret";
        const auto bindDevice = [&] {
            device.SetShaderResource(Stage::Compute, 0, five);
            device.SetShaderResource(Stage::Compute, 1, two);
            device.SetSampler(Stage::Compute, 0, device.CreateSampler(Bordered(7, 0, 0, 0)));
            device.SetSampler(Stage::Compute, 15, device.CreateSampler(Bordered(9, 0, 0, 0)));
        };
        bindDevice();
        CDeferredContext recording(device, recorder);
        recording.SetShaderResource(Stage::Compute, 1, two);
        const CResource listed = DispatchedIntoRawView(device, recording, shader);
        const CCommandList list = recording.Finish();
        const CResource before = DispatchedIntoRawView(device, shader);
        device.Execute(list);
        const CResource afterList = DispatchedIntoRawView(device, shader);
        bindDevice();
        device.Execute(list, true);
        const CResource afterRestoringList = DispatchedIntoRawView(device, shader);
        const std::pair<const char*, const CResource*> steps[] = {
            {"the device before the list", &before},
            {"the list", &listed},
            {"the device after the list", &afterList},
            {"the device after a list that restores its state", &afterRestoringList}};
        const Vector expected[] = {F(5, 1, 7, 9), F(0, 0, 10, 10), F(0, 0, 0, 0), F(5, 1, 7, 9)};
        for (size_t i = 0; i < std::size(steps); ++i) {
            Vector read = {};
            const std::vector<uint32_t> words = device.Read<uint32_t>(*steps[i].second);
            std::copy_n(words.begin(), 4, read.begin());
            EXPECT_TRUE(WordsMatch(expected[i], read, kExactBits, 0xF))
                << steps[i].first << (recorder == ListRecording::ByDriver ? ", recorded by the driver" : "") << " read "
                << DescribeWords(read) << " and not " << DescribeWords(expected[i]);
        }
    }
}

// The same slots of every stage hold views and samplers of their own, all bound at once and changed before each
// draw: t127 of stage s at turn t holds a texel of 100 s + t, and s15 a border sampler of 1000 s + t. Each read
// loads t127 and samples it outside the texture, through its own stage's bindings alone.
TEST_P(ViewBindingRules, TheSameSlotsOfEachStageHoldTheirOwnBindingsDrawAfterDraw)
{
    constexpr uint32_t kTurns = 6;
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const std::vector<Stage> stages = ReadingStages(run);
    const auto value = [](Stage stage, uint32_t turn, float scale) {
        return scale * static_cast<float>(static_cast<uint32_t>(stage) + 1) + static_cast<float>(turn);
    };
    const auto before = [&](Stage, uint32_t turn) {
        for (const Stage stage : stages) {
            device.SetShaderResource(stage, 127, OneTexel(device, 127, value(stage, turn, 100)).Views[0].second);
            device.SetSampler(stage, 15, device.CreateSampler(Bordered(value(stage, turn, 1000), 0, 0, 0)));
        }
    };
    CheckReadsBetweenBindings(
        ReadsBetweenBindings(
            points, run, Declaration("texture2d", 127) + "dcl_sampler s15, mode_default; ",
            "ld r0, l(0, 0, 0, 0), t127.xyzw; sample_l r1, l(-0.25, 0.5, 0, 0), t127.xyzw, s15, l(0.0); "
            "mov o0.xy, r0.xwxx; mov o0.zw, r1.xxxw",
            kTurns, before),
        kTurns, [&](Stage stage, uint32_t turn) { return F(value(stage, turn, 100), 1, value(stage, turn, 1000), 1); },
        "each stage's own t127 and s15");
}

// A dynamic buffer written a new element before each draw, the first time with a discard and then without
// overwriting (Direct3D 11.3, 5.6.1.2), each draw loading the element written for it through a view of that element
// alone, and sampling a dynamic texture that each draw's discarding map gives contents of its own. No write touches
// what an earlier draw reads, so each read sees the value written for it, however far the processor lags.
TEST_P(ViewBindingRules, EachDrawReadsTheDynamicElementsMappedForIt)
{
    constexpr uint32_t kTurns = 8;
    const SRun run = GetParam();
    SPointDevice points(run);
    CDevice& device = points.Device;
    const std::vector<Stage> stages = ReadingStages(run);
    const auto count = static_cast<uint32_t>(stages.size() * kTurns);
    const CResource buffer = device.CreateResource({.Dimension = D3D10DDIRESOURCE_BUFFER,
                                                    .Format = DXGI_FORMAT_UNKNOWN,
                                                    .Width = 4 * count,
                                                    .Usage = D3D10_DDI_USAGE_DYNAMIC});
    const CResource texture = device.CreateResource(
        {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 1, .Height = 1, .Usage = D3D10_DDI_USAGE_DYNAMIC});
    const CShaderResourceView texel = device.CreateShaderResourceView(texture);
    const CSampler sampler = device.CreateSampler(PointClamp());
    // Element e of the buffer, written at the e-th read overall, holds 3 e + 1, and the texture 7 e + 2.
    uint32_t element = 0;
    std::vector<std::pair<Stage, uint32_t>> order;
    const auto before = [&](Stage stage, uint32_t turn) {
        const D3D10DDI_MAPPED_SUBRESOURCE mapped =
            device.Map(buffer, element == 0 ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE_NOOVERWRITE);
        ASSERT_NE(mapped.pData, nullptr);
        static_cast<float*>(mapped.pData)[element] = static_cast<float>(3 * element + 1);
        device.Unmap(buffer);
        const float value = static_cast<float>(7 * element + 2);
        device.Write(texture, std::as_bytes(std::span(&value, 1)));
        device.SetShaderResource(
            stage, 0,
            device.CreateShaderResourceView(buffer, {.Format = DXGI_FORMAT_R32_FLOAT, .First = element, .Count = 1}));
        device.SetShaderResource(stage, 1, texel);
        device.SetSampler(stage, 0, sampler);
        order.push_back({stage, turn});
        ++element;
    };
    const std::vector<SStageReads> reads =
        ReadsBetweenBindings(points, run, Declaration("buffer", 0) + Declaration("texture2d", 1) + kPointSampler,
                             "ld r0, l(0, 0, 0, 0), t0.xyzw; sample_l r1, l(0.5, 0.5, 0, 0), t1.xyzw, s0, l(0.0); "
                             "mov o0.xy, r0.xwxx; mov o0.z, r1.x",
                             kTurns, before);
    CheckReadsBetweenBindings(
        reads, kTurns,
        [&](Stage stage, uint32_t turn) {
            const auto e =
                static_cast<uint32_t>(std::find(order.begin(), order.end(), std::pair(stage, turn)) - order.begin());
            return F(static_cast<float>(3 * e + 1), 1, static_cast<float>(7 * e + 2));
        },
        "the elements mapped for each read", 0x7);
}

INSTANTIATE_TEST_SUITE_P(EveryGenerationKindAndPace, ViewBindingRules, testing::ValuesIn(EveryGenerationKindAndPace()),
                         NameOf);

} // namespace
} // namespace Host
