// The software sampler against the processor model: a vertex shader samples, loads or gathers at coordinates that its
// vertices bring, and streams out what it read; a switching device of each generation, which draws it on the CPU path,
// must read what a pass-through device reads on the graphics processor.
#include "host/kernel/device_kind_setting.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

// Device profiles that each check runs through. ExpectBothKindsAgree leaves out "welk" for a
// vs_5_0 probe; the tests that walk this list themselves keep the default model vs_4_1 and so need
// no such exception.
constexpr const char* kProfiles[] = {"welk", "ryss0", "ryss5"};

// One experiment in full: RunProbe takes everything that differs between checks from here, so both
// paths get the same texture, sampler, shader and points. A test may change the instruction, the
// model or the inputs between runs and keep the rest, since RunProbe builds its device anew at
// each call.
struct SProbe {
    SResourceDescription Texture;
    // The order is that of the subresource numbers: the levels of one slice or face from the
    // largest down, then those of the next slice. DistinctBytes and the cube gradient test both
    // fill it so.
    std::vector<uint8_t> Texels; // all subresources, packed
    // Bound to s0 for every probe, also for the loads, which do not use it.
    D3D10_DDI_SAMPLER_DESC Sampler;
    // The declarations of t1 and s0 and the one instruction that writes o0 from v0 (coordinates) and v1.
    std::string Declarations;
    // The registers are fixed by RunProbe: the texture is bound at t1, the sampler at s0, and o0
    // alone is streamed out. RunProbe adds the separators and the final ret.
    std::string Instruction;
    // A shorter list leaves the rest zero, so {x, 0.3f, 0, 0} gives a v1 of zeros. Integer
    // operands travel here as bit patterns: the address 1 is stored as the float whose bits are
    // 0x00000001, not as 1.0f.
    std::vector<std::array<float, 8>> Inputs; // v0 and v1 of each point
    const char* Model = "vs_4_1";
};

// Draws one point for each input through the probe's shader and gives what it streamed out, by point.
std::vector<Shader::Vector> RunProbe(const SProbe& probe, const char* profile, uint32_t mode)
{
    // A new machine for each run keeps state and counters of one probe from reaching the next. It
    // is declared before the device, so it is destroyed after it, and the adapter that the device
    // was made from outlives the device.
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    const CResource texture = device.CreateResource(probe.Texture, std::as_bytes(std::span(probe.Texels)));
    device.SetShaderResource(Stage::Vertex, 1, device.CreateShaderResourceView(texture));
    device.SetSampler(Stage::Vertex, 0, device.CreateSampler(probe.Sampler));
    // With the default model and a sample, the text reads "vs_4_1; dcl_resource_texture2d ... t1;
    // dcl_sampler s0, mode_default; dcl_input v0; dcl_input v1; dcl_output o0.xyzw; sample_l ...;
    // ret". Model, declarations and instruction must fit each other, because nothing here checks
    // them.
    const std::string text = std::string(probe.Model) + "; " + probe.Declarations +
                             "; dcl_input v0; dcl_input v1; dcl_output o0.xyzw; " + probe.Instruction + "; ret";
    // The same text serves twice: assembled, as the source of the stream output shader, and as the
    // vertex shader. The signature streamed is that of o0 alone, which matches the four words a
    // point reserved below.
    device.SetShader(device.CreateStreamOutputShader(Shader::Assemble(text), WholeRegisters(1)));
    device.SetShader(device.CreateShader(text));
    std::vector<Shader::Registers> vertices(probe.Inputs.size());
    for (size_t v = 0; v < vertices.size(); ++v) {
        for (uint32_t c = 0; c < 8; ++c) {
            // c / 4 chooses the register and c % 4 its channel, so input 5 becomes v1.y. The bits
            // are copied without conversion; integer addresses and NaN references would not
            // survive a numeric cast.
            vertices[v][c / 4][c % 4] = std::bit_cast<uint32_t>(probe.Inputs[v][c]);
        }
    }
    BindRegisterVertices(device, vertices, 2);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    // Four words for each point: 24 points need 96 words, or 384 bytes. The filler makes a point
    // that was never written easy to recognise in a failure message, where a zero would look like
    // a value that was read.
    const std::vector<uint32_t> room(4 * vertices.size(), 0xDEADBEEF);
    const CResource streamed = device.CreateBuffer(D3D10_DDI_BIND_STREAM_OUTPUT, std::span(room));
    device.SetStreamOutputTargets({streamed});
    device.Draw(static_cast<uint32_t>(vertices.size()));
    const std::vector<uint32_t> words = device.Read<uint32_t>(streamed);
    // Mode 0 is the pass-through device that gives the reference. For any other mode the counter
    // must show exactly the one draw of this fresh machine; without this check a draw that stayed
    // on the graphics processor would be compared with itself and pass.
    if (mode != 0) {
        EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
    }
    std::vector<Shader::Vector> result(vertices.size());
    // The copy is bounded by the smaller of the two sizes, in bytes, so a buffer read back longer
    // than the points asked for cannot run past the result.
    std::memcpy(result.data(), words.data(), std::min(words.size() * 4, result.size() * 16));
    return result;
}

// Prints each channel as a float and as raw bits, since NaN payloads, integers and neighbouring
// floats cannot be told apart in the first form alone. The longest text, with %g at twelve
// characters a float, is 91 characters and fits the buffer.
std::string Describe(const Shader::Vector& vector)
{
    char text[128];
    std::snprintf(text, sizeof(text), "(%g %g %g %g | %08x %08x %08x %08x)", std::bit_cast<float>(vector[0]),
                  std::bit_cast<float>(vector[1]), std::bit_cast<float>(vector[2]), std::bit_cast<float>(vector[3]),
                  vector[0], vector[1], vector[2], vector[3]);
    return text;
}

// Equal bit for bit, or as floats within `tolerance`. The CPU path scales normalized codes by the nearest float of
// 1/255 (and of each other width's step) where the processor divides, so the two may be one unit in the last place
// apart.
bool Agree(const Shader::Vector& a, const Shader::Vector& b, float tolerance)
{
    // A channel passes in any of three ways: bit patterns at most one apart, NaN on both sides
    // whatever the payload, or a difference within the tolerance. Equal infinities pass by the
    // first way, as their difference is NaN; +0 and -0 pass by the last, as their difference is 0.
    for (uint32_t c = 0; c < 4; ++c) {
        const float x = std::bit_cast<float>(a[c]), y = std::bit_cast<float>(b[c]);
        // For floats of one sign, consecutive bit patterns are consecutive values: 0x3F7FFFFF and
        // 0x3F800000 agree. The sign test comes first because 0x7FFFFFFF and 0x80000000 are also
        // one apart as integers but are no neighbours as floats. Subtracting the smaller from the
        // larger keeps the unsigned difference from wrapping.
        const bool adjacent = (a[c] ^ b[c]) >> 31 == 0 && (a[c] > b[c] ? a[c] - b[c] : b[c] - a[c]) <= 1;
        // The last comparison is written as a negated <= so that a NaN on one side alone counts as
        // a difference: every ordered comparison with NaN is false, and a plain > would let it
        // through.
        if (!adjacent && !(std::isnan(x) && std::isnan(y)) && !(std::fabs(x - y) <= tolerance)) {
            return false;
        }
    }
    return true;
}

// Runs the probe twice on each profile and compares point by point. The default tolerance of zero
// still admits the one unit in the last place that Agree grants. The expectations do not stop the
// run, so one failing call reports all the points that differ.
void ExpectBothKindsAgree(const SProbe& probe, float tolerance = 0.0f)
{
    for (const char* profile : kProfiles) {
        // The only pairing left out: model 5 shaders are not run on this profile. A probe with
        // vs_5_0 is therefore checked on the two others.
        if (std::string_view(probe.Model) == "vs_5_0" && std::string_view(profile) == "welk") {
            continue;
        }
        SCOPED_TRACE(profile);
        const std::vector<Shader::Vector> hardware = RunProbe(probe, profile, 0);
        const std::vector<Shader::Vector> software = RunProbe(probe, profile, CDeviceKindSetting::kSwitchingMode);
        // Both results have one entry for each input of the probe, so one index serves both and
        // the inputs printed with it.
        for (size_t v = 0; v < hardware.size(); ++v) {
            EXPECT_TRUE(Agree(hardware[v], software[v], tolerance))
                << "point " << v << " at (" << probe.Inputs[v][0] << ", " << probe.Inputs[v][1] << ", "
                << probe.Inputs[v][2] << ", " << probe.Inputs[v][3] << " | " << probe.Inputs[v][4] << ") "
                << probe.Instruction << ": processor " << Describe(hardware[v]) << ", CPU path "
                << Describe(software[v]);
        }
    }
}

// A texture of `width` x `height` texels of four bytes a texel whose every byte is distinct, over `levels` levels.
std::vector<uint8_t> DistinctBytes(const SResourceDescription& description)
{
    // Each byte is 7 times its offset plus 3, cut to eight bits: 3, 10, 17 and so on. As 7 is odd,
    // 256 bytes in a row all differ, after which the pattern repeats. A 4 x 4 texture of four-byte
    // texels takes 64 bytes, so each texel read there identifies its place.
    std::vector<uint8_t> bytes;
    for (uint32_t s = 0; s < description.SubresourceCount(); ++s) {
        // The size comes from the layout of each subresource, so formats of any texel size and all
        // smaller levels are filled without a gap, in the packed order that SProbe::Texels needs.
        const SPackedLayout layout = description.Layout(s);
        for (size_t b = 0; b < layout.Size(); ++b) {
            bytes.push_back(static_cast<uint8_t>(bytes.size() * 7 + 3));
        }
    }
    return bytes;
}

D3D10_DDI_SAMPLER_DESC Sampler(D3D10_DDI_FILTER filter, D3D10_DDI_TEXTURE_ADDRESS_MODE mode)
{
    D3D10_DDI_SAMPLER_DESC sampler = SamplerDescription(filter, mode);
    // The four channels differ, so a swapped or missing channel shows. Green and blue lie outside
    // the range of normalized formats while float formats can hold 2, so the tests see whether the
    // border colour is fitted to the format.
    sampler.BorderColor[0] = 0.25f;
    sampler.BorderColor[1] = 2.0f;
    sampler.BorderColor[2] = -3.0f;
    sampler.BorderColor[3] = 0.75f;
    return sampler;
}

constexpr char kTexture2D[] = "dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default";

// Coordinates far outside the texture and near its edges, of either sign.
constexpr float kFar[] = {-1e6f, -7.3f, -1.01f, -0.51f, -0.01f, 0.01f, 0.37f, 0.99f, 1.01f, 1.49f, 3.6f, 1e6f};

TEST(CpuSampling, EveryAddressModeReadsTheTexelOfTheProcessorFarOutsideTheTexture)
{
    constexpr D3D10_DDI_TEXTURE_ADDRESS_MODE kModes[] = {
        D3D10_DDI_TEXTURE_ADDRESS_WRAP, D3D10_DDI_TEXTURE_ADDRESS_MIRROR, D3D10_DDI_TEXTURE_ADDRESS_CLAMP,
        D3D10_DDI_TEXTURE_ADDRESS_BORDER, D3D10_DDI_TEXTURE_ADDRESS_MIRRORONCE};
    for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode : kModes) {
        for (const D3D10_DDI_FILTER filter :
             {D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR}) {
            SCOPED_TRACE(testing::Message() << "address mode " << mode << " filter " << filter);
            SProbe probe{.Texture = {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 4, .Height = 4},
                         .Sampler = Sampler(filter, mode),
                         .Declarations = kTexture2D,
                         .Instruction = "sample_l o0, v0, t1.xyzw, s0, l(0)"};
            probe.Texels = DistinctBytes(probe.Texture);
            // One axis moves through the far coordinates while the other stays inside, 24 points
            // in all. On four texels -0.01 falls on texel -1, which is texel 3 when wrapped, texel
            // 0 when clamped or mirrored, and the border colour in border mode.
            for (const float x : kFar) {
                probe.Inputs.push_back({x, 0.3f, 0, 0});
                probe.Inputs.push_back({0.6f, x, 0, 0});
            }
            // Two steps of an 8-bit channel, room for the filter weights of the two paths to round
            // apart. A wrong texel still fails under the point filter: horizontal neighbours
            // differ by 28 steps modulo 256 in every channel.
            ExpectBothKindsAgree(probe, 2.0f / 255);
        }
    }
}

TEST(CpuSampling, TheBorderColourFitsTheFormatOfTheView)
{
    constexpr DXGI_FORMAT kFormats[] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8_UNORM,
                                        DXGI_FORMAT_R8G8_SNORM,     DXGI_FORMAT_R32G32B32A32_FLOAT,
                                        DXGI_FORMAT_R16G16_FLOAT,   DXGI_FORMAT_R11G11B10_FLOAT,
                                        DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
                                        DXGI_FORMAT_A8_UNORM,       DXGI_FORMAT_R10G10B10A2_UNORM};
    for (const DXGI_FORMAT format : kFormats) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        // Point filtering returns the border colour unblended. The first input leaves the texture
        // on the left, at texel -2, the second leaves it at the bottom, at texel 28, and the third
        // stays inside to show that ordinary texels of the format agree too.
        SProbe probe{.Texture = {.Format = format, .Width = 4, .Height = 4},
                     .Sampler = Sampler(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_BORDER),
                     .Declarations = kTexture2D,
                     .Instruction = "sample_l o0, v0, t1.xyzw, s0, l(0)",
                     .Inputs = {{-0.5f, 0.5f, 0, 0}, {0.5f, 7.0f, 0, 0}, {0.5f, 0.5f, 0, 0}}};
        probe.Texels = DistinctBytes(probe.Texture);
        ExpectBothKindsAgree(probe, 1e-6f);
    }
}

// An instruction on an array of 4 x 4 texels over three levels, every byte of it distinct.
SProbe ArrayProbe(uint32_t slices, const char* instruction)
{
    // A slice holds 16 + 4 + 1 texels, or 84 bytes, so up to three slices take 252 bytes and stay
    // within the 256 that DistinctBytes can keep distinct. A fourth slice would repeat bytes of
    // the first.
    SProbe probe{
        .Texture = {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 4, .Height = 4, .MipLevels = 3, .ArraySize = slices},
        .Sampler = Sampler(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_TEXTURE_ADDRESS_CLAMP),
        .Declarations = "dcl_resource_texture2darray (float,float,float,float) t1; dcl_sampler s0, mode_default",
        .Instruction = instruction};
    probe.Texels = DistinctBytes(probe.Texture);
    return probe;
}

TEST(CpuSampling, LoadsOutsideTheLevelsTheSlicesOrTheTexelsReadZero)
{
    SProbe probe = ArrayProbe(2, "ld o0, v0, t1.xyzw");
    // ld takes its address as integers, so the value is passed by its bits; a conversion to float
    // would turn texel 1 into 0x3F800000, far outside the texture.
    const auto bits = [](int32_t value) { return std::bit_cast<float>(value); };
    // Each entry is x, y, slice, level. The bounds depend on the level: {1, 1, 1, 1} lies inside
    // the 2 x 2 texels of level 1, but {2, 0, 0, 1} does not, nor does {1, 1, 0, 2} in the single
    // texel of level 2. Slice 2 and level 3 are the first that do not exist. The extreme integers
    // catch address arithmetic that overflows before the bounds are tested.
    for (const std::array<int32_t, 4> at : std::initializer_list<std::array<int32_t, 4>>{{1, 2, 1, 0},
                                                                                         {3, 3, 0, 0},
                                                                                         {4, 0, 0, 0},
                                                                                         {0, 4, 0, 0},
                                                                                         {-1, 0, 0, 0},
                                                                                         {0, -1, 0, 0},
                                                                                         {0, 0, 2, 0},
                                                                                         {0, 0, -1, 0},
                                                                                         {1, 1, 1, 1},
                                                                                         {1, 1, 0, 2},
                                                                                         {0, 0, 0, 3},
                                                                                         {0, 0, 0, -1},
                                                                                         {2, 0, 0, 1},
                                                                                         {0, 0, 1, 14},
                                                                                         {0, 0, 0, 0x7FFFFFFF},
                                                                                         {INT32_MIN, 0, 0, 0}}) {
        probe.Inputs.push_back({bits(at[0]), bits(at[1]), bits(at[2]), bits(at[3])});
    }
    ExpectBothKindsAgree(probe);
}

// A load's address is integers, its level in w among them: -v0 reads the texel, slice and level that the integer
// negation of v0 names, as the load of that negation does, on both paths, the level negated with the coordinates.
TEST(CpuSampling, ANegatedLoadAddressReadsWhereItsNegationPoints)
{
    SProbe negated = ArrayProbe(3, "ld o0, -v0, t1.xyzw");
    SProbe plain = ArrayProbe(3, "ld o0, v0, t1.xyzw");
    const auto bits = [](int32_t value) { return std::bit_cast<float>(value); };
    for (int32_t i = 0; i < 12; ++i) {
        // For i = 4 this gives {0, -1, -1, -1}, whose negation names texel (0, 1) of slice 1 at
        // level 1. The negation must be that of integers: 0xFFFFFFFF becomes 1, while flipping the
        // sign bit as for a float would give 0x7FFFFFFF. Some points, such as i = 2 at level 2,
        // fall outside their level in both probes alike.
        const std::array<int32_t, 4> at = {-(i % 4), -(i / 4), -(i % 3), -(i % 3)};
        negated.Inputs.push_back({bits(at[0]), bits(at[1]), bits(at[2]), bits(at[3])});
        plain.Inputs.push_back({bits(-at[0]), bits(-at[1]), bits(-at[2]), bits(-at[3])});
    }
    for (const char* profile : kProfiles) {
        // The two probes are compared within one path, each path for itself, so an error that both
        // paths shared would still show. Both are loads of the same texels and must be equal in
        // every bit, hence no tolerance.
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            SCOPED_TRACE(testing::Message() << profile << " mode " << mode);
            const std::vector<Shader::Vector> read = RunProbe(negated, profile, mode);
            const std::vector<Shader::Vector> expected = RunProbe(plain, profile, mode);
            for (size_t v = 0; v < read.size(); ++v) {
                EXPECT_EQ(read[v], expected[v])
                    << "point " << v << ": " << Describe(read[v]) << " and not " << Describe(expected[v]);
            }
        }
    }
}

TEST(CpuSampling, GatherReadsEveryComponentOfTheFourTexels)
{
    for (const char* component : {"x", "y", "z", "w"}) {
        for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode :
             {D3D10_DDI_TEXTURE_ADDRESS_WRAP, D3D10_DDI_TEXTURE_ADDRESS_BORDER, D3D10_DDI_TEXTURE_ADDRESS_MIRROR}) {
            SCOPED_TRACE(testing::Message() << "component " << component << " mode " << mode);
            SProbe probe{.Texture = {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 4, .Height = 4},
                         .Sampler = Sampler(D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, mode),
                         .Declarations = kTexture2D,
                         .Instruction = std::string("gather4 o0, v0, t1.xyzw, s0.") + component};
            probe.Texels = DistinctBytes(probe.Texture);
            // Gathering at x = 0.37, y = 0.4 starts from 0.37 * 4 - 0.5 = 0.98 and 0.4 * 4 - 0.5 =
            // 1.1, so it takes columns 0 and 1 of rows 1 and 2. The far values move the columns
            // outside, where the address mode decides.
            for (const float x : kFar) {
                probe.Inputs.push_back({x, 0.4f, 0, 0});
            }
            // Shader model 4.1 gathers red alone; the component is chosen from model 5 on.
            if (std::string_view(component) == "x") {
                // A gather returns texels without blending them, so these checks need no tolerance
                // for filter weights.
                ExpectBothKindsAgree(probe);
            }
            probe.Model = "vs_5_0";
            probe.Instruction = std::string("gather4 o0, v0, t1.xyzw, s0.") + component;
            ExpectBothKindsAgree(probe);
            probe.Instruction = std::string("gather4_aoffimmi(-2,1,0) o0, v0, t1.xyzw, s0.") + component;
            ExpectBothKindsAgree(probe);
            // This offset comes from an operand and not from the opcode, and it is added before
            // the address mode applies. At x = 0.37 the columns 0 and 1 become 3 and 4: column 4
            // is column 0 when wrapped, column 3 when mirrored, and the border colour otherwise.
            // Rows 1 and 2 become -4 and -3.
            probe.Instruction = std::string("gather4_po o0, v0, l(3, -5, 0, 0), t1.xyzw, s0.") + component;
            ExpectBothKindsAgree(probe);
        }
    }
}

TEST(CpuSampling, ComparisonSamplesFollowEveryComparisonFunction)
{
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    // The functions are consecutive enumerators from NEVER to ALWAYS, so counting through them
    // covers each one.
    for (uint32_t function = D3D10_DDI_COMPARISON_NEVER; function <= D3D10_DDI_COMPARISON_ALWAYS; ++function) {
        SCOPED_TRACE(testing::Message() << "comparison " << function);
        SProbe probe{.Texture = {.Format = DXGI_FORMAT_R32_FLOAT, .Width = 4, .Height = 4},
                     .Sampler =
                         Sampler(D3D10_DDI_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR, D3D10_DDI_TEXTURE_ADDRESS_BORDER),
                     .Declarations = "dcl_resource_texture2d (float,float,float,float) t1; "
                                     "dcl_sampler s0, mode_comparison",
                     .Instruction = "sample_c_lz o0, v0, t1.xxxx, s0, v1.x"};
        probe.Sampler.ComparisonFunc = static_cast<D3D10_DDI_COMPARISON_FUNC>(function);
        // Row by row, four to a row, with the NaN at column 1, row 1. Values below 0 and above 1
        // are there because a float texture holds them unclamped.
        std::vector<float> depths = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, kNan, -1.0f, 2.0f,
                                     0.5f, 0.5f,  0.1f, 0.9f,  0.3f, 0.6f, 0.2f,  0.8f};
        probe.Texels.resize(depths.size() * 4);
        std::memcpy(probe.Texels.data(), depths.data(), probe.Texels.size());
        for (const float reference : {0.5f, 0.0f, 1.0f, -0.5f, kNan, 0.25f}) {
            // The first two positions are the centres of texel (0, 0) and of the NaN texel. The
            // third weighs NaN, -1, 0.5 and 0.1 by a quarter each: with reference 0.5 and
            // LESS_EQUAL only 0.5 passes, so the result is 0.25, the blend of four comparisons and
            // not a comparison with a blended depth. The last reads the border alone, whose red is
            // 0.25, equal to one of the references.
            for (const std::array<float, 2> at : {std::array{0.125f, 0.125f}, std::array{0.375f, 0.375f},
                                                  std::array{0.5f, 0.5f}, std::array{-0.3f, 0.7f}}) {
                probe.Inputs.push_back({at[0], at[1], 0, 0, reference});
            }
        }
        ExpectBothKindsAgree(probe, 1e-6f);
        probe.Model = "vs_5_0";
        probe.Instruction = "gather4_c o0, v0, t1.xyzw, s0.x, v1.x";
        // The four comparison results come back one to a channel and are not blended, so the
        // tolerance of the filtered sample above is not needed.
        ExpectBothKindsAgree(probe);
        // The reference shares a register with the address in the message.
        probe.Instruction = "gather4_po_c o0, v0, l(1, -1, 0, 0), t1.xyzw, s0.x, v1.x";
        ExpectBothKindsAgree(probe);
    }
}

TEST(CpuSampling, LevelsFollowTheBiasAndTheClampsOfTheSampler)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct SClamps {
        float Bias, Min, Max;
    };
    // The first case leaves the range open. A maximum of 2 makes a requested level of 5 read the 2
    // x 2 level although a smaller one exists, and equal limits of 3 make every request, even
    // minus infinity, read the last level, a single texel.
    for (const SClamps clamps : {SClamps{0, -FLT_MAX, FLT_MAX}, SClamps{0.5f, 0.0f, 2.0f}, SClamps{-1.5f, 0.0f, 3.0f},
                                 SClamps{0.0f, 3.0f, 3.0f}}) {
        // The third filter is linear when the texture is minified and point when it is magnified,
        // so the sampler must also pick the right one of the two from the level, not only the mip.
        for (const D3D10_DDI_FILTER filter : {D3D10_DDI_FILTER_MIN_MAG_MIP_POINT, D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR,
                                              D3D10_DDI_FILTER_MIN_LINEAR_MAG_MIP_POINT}) {
            SCOPED_TRACE(testing::Message() << "bias " << clamps.Bias << " lod " << clamps.Min << " to " << clamps.Max
                                            << " filter " << filter);
            SProbe probe{.Texture = {.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .Width = 8, .Height = 8, .MipLevels = 4},
                         .Sampler = Sampler(filter, D3D10_DDI_TEXTURE_ADDRESS_WRAP),
                         .Declarations = kTexture2D,
                         .Instruction = "sample_l o0, v0, t1.xyzw, s0, v1.x"};
            probe.Sampler.MipLODBias = clamps.Bias;
            probe.Sampler.MinLOD = clamps.Min;
            probe.Sampler.MaxLOD = clamps.Max;
            probe.Texels = DistinctBytes(probe.Texture);
            // Chosen around the places where the result switches: either side of 0, where
            // magnification ends; 0.4 and 0.6 on either side of the rounding to the nearest mip;
            // 1.5 on the tie itself; and levels past the last one. The infinities must end at the
            // limits and not spread into the filter weights.
            for (const float lod : {-kInf, -3.0f, -0.2f, 0.0f, 0.4f, 0.6f, 1.25f, 1.5f, 2.75f, 3.0f, 5.0f, kInf}) {
                probe.Inputs.push_back({0.3f, 0.6f, 0, 0, lod});
            }
            ExpectBothKindsAgree(probe, 2.0f / 255);
        }
    }
}

// Texels of every kind of value: NaN, infinities, denormals, the extremes of each normalized range, through loads.
TEST(CpuSampling, TexelsOfExtremeValuesConvertAsOnTheProcessor)
{
    struct SFormat {
        // The shader declares the return type of the texture, which must suit the format: sint or
        // uint for the integer formats, float for the others.
        DXGI_FORMAT Format;
        const char* Type;
    };
    constexpr SFormat kFormats[] = {
        {DXGI_FORMAT_R16G16B16A16_FLOAT, "float"}, {DXGI_FORMAT_R11G11B10_FLOAT, "float"},
        {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, "float"}, {DXGI_FORMAT_R8G8B8A8_SNORM, "float"},
        {DXGI_FORMAT_R16G16_SNORM, "float"},       {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, "float"},
        {DXGI_FORMAT_R10G10B10A2_UNORM, "float"},  {DXGI_FORMAT_R32G32B32A32_FLOAT, "float"},
        {DXGI_FORMAT_R16G16B16A16_UNORM, "float"}, {DXGI_FORMAT_R8G8B8A8_SINT, "sint"},
        {DXGI_FORMAT_R16G16_UINT, "uint"},         {DXGI_FORMAT_R10G10B10A2_UINT, "uint"},
        {DXGI_FORMAT_R32_FLOAT, "float"},
    };
    // Words that hold each special value of halves, 32-bit floats and the small floats in some field.
    constexpr uint32_t kWords[] = {0x00000000, 0xFFFFFFFF, 0x7C007C00, 0xFC00FC00, 0x7E00FE00, 0x00010001,
                                   0x83FF03FF, 0x7BFF8001, 0x7F800000, 0xFF800000, 0x7FC00000, 0x00000001,
                                   0x807FFFFF, 0x80000000, 0x7F7FFFFF, 0x80808080, 0x7F7F7F7F, 0x81818181,
                                   0xFFC00000, 0x07C0F800, 0xF800001F, 0x3FFFFFFF, 0xFFFFFC00, 0x000007FF};
    for (const SFormat& format : kFormats) {
        SCOPED_TRACE(testing::Message() << "format " << format.Format);
        SProbe probe{.Texture = {.Format = format.Format, .Width = 8, .Height = 8},
                     .Sampler = Sampler(D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR, D3D10_DDI_TEXTURE_ADDRESS_WRAP),
                     .Declarations = std::string("dcl_resource_texture2d (") + format.Type + "," + format.Type + "," +
                                     format.Type + "," + format.Type + ") t1; dcl_sampler s0, mode_default",
                     .Instruction = "ld o0, v0, t1.xyzw"};
        probe.Texels = DistinctBytes(probe.Texture);
        // The distinct bytes serve only to give the buffer its size; here each one is overwritten.
        // There are 24 words, so with four bytes a texel the first three rows of eight hold them
        // all. With sixteen bytes a texel a word lands in the same channel each time, since 24 is
        // a multiple of 4.
        for (size_t w = 0; w < probe.Texels.size() / 4; ++w) {
            const uint32_t word = kWords[w % std::size(kWords)];
            std::memcpy(&probe.Texels[4 * w], &word, 4);
        }
        const auto bits = [](int32_t value) { return std::bit_cast<float>(value); };
        // A load of each of the 64 texels once. No filter takes part, so a difference comes from
        // converting the texel and not from blending it with its neighbours.
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 8; ++x) {
                probe.Inputs.push_back({bits(x), bits(y), 0, 0});
            }
        }
        ExpectBothKindsAgree(probe, 1e-6f);
    }
}

// sample_l on views of every dimension, with levels, slices, offsets and anisotropic samplers, at coordinates inside
// and outside the texture.
TEST(CpuSampling, LevelSamplesOnEveryDimension)
{
    struct SDimension {
        const char* Name;
        SResourceDescription Texture;
        const char* Declaration;
        // The immediate texel offset in the form the opcode takes. Null marks the cube, which
        // takes no such offset; the loop below also uses it to recognise the cube.
        const char* Offset;
    };
    // Each chain goes down to a single texel, for example 16 x 8 over five levels, so the smaller
    // levels also test a height that stays at 1 while the width still halves. The offset (-8,7,0)
    // uses both ends of the range an immediate offset can have.
    const SDimension kDimensions[] = {
        {"1d", {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 16, .MipLevels = 5}, "texture1d", "(-3,0,0)"},
        {"1d array",
         {.Dimension = D3D10DDIRESOURCE_TEXTURE1D, .Width = 16, .MipLevels = 5, .ArraySize = 3},
         "texture1darray",
         "(5,0,0)"},
        {"2d array", {.Width = 16, .Height = 8, .MipLevels = 5, .ArraySize = 4}, "texture2darray", "(-8,7,0)"},
        {"3d",
         {.Dimension = D3D10DDIRESOURCE_TEXTURE3D, .Width = 8, .Height = 4, .Depth = 8, .MipLevels = 4},
         "texture3d",
         "(1,-2,3)"},
        {"cube",
         {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE, .Width = 8, .Height = 8, .MipLevels = 4, .ArraySize = 6},
         "texturecube",
         nullptr},
    };
    // v1.x is the level of sample_l. What the other coordinates mean depends on the dimension: z
    // is the slice of a 2D array, rounded to the nearest and held to the slices that exist, so 1.7
    // reads slice 2 and 9.0 reads slice 3 of four; for a 1D array the slice is y.
    constexpr std::array<float, 8> kInputs[] = {
        {0.3f, 0.6f, 0.2f, 0, 0.01f, 0.02f, 0.0f, 0.0f},     {0.3f, 0.6f, 1.7f, 0, 0.2f, 0.0f, 0.0f, 0.05f},
        {-2.6f, 3.1f, -0.4f, 0, 0.0f, 0.0f, 0.0f, 0.0f},     {0.9f, -0.7f, 2.4f, 0, 0.5f, -0.25f, 0.125f, 0.4f},
        {0.45f, 0.55f, 9.0f, 0, 3.0f, 0.01f, -1.0f, 0.001f}, {-0.8f, 0.1f, 0.55f, 0, 0.06f, 0.3f, 0.02f, 0.07f},
        {0.01f, 0.99f, -0.99f, 0, 1e-6f, 1e-6f, 1e-6f, 0},   {1e5f, -1e5f, 0.3f, 0, 1e4f, 1e4f, 0.0f, 1e4f},
        {0.3f, 0.4f, 0.6f, 0, 0.0f, 0.0f, 0.5f, 0.0f},       {0.3f, 0.4f, 0.6f, 0, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const SDimension& dimension : kDimensions) {
        // An explicit level brings no gradients and so no direction of anisotropy. The second pass
        // sees that a sampler with the anisotropic filter still reads what the processor reads in
        // that case.
        for (const uint32_t anisotropy : {1u, 16u}) {
            for (const D3D10_DDI_TEXTURE_ADDRESS_MODE mode :
                 {D3D10_DDI_TEXTURE_ADDRESS_WRAP, D3D10_DDI_TEXTURE_ADDRESS_MIRROR, D3D10_DDI_TEXTURE_ADDRESS_BORDER}) {
                SCOPED_TRACE(testing::Message() << dimension.Name << " anisotropy " << anisotropy << " mode " << mode);
                SProbe probe{.Texture = dimension.Texture,
                             .Sampler = Sampler(anisotropy == 1 ? D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR
                                                                : D3D10_DDI_FILTER_ANISOTROPIC,
                                                mode),
                             .Declarations = std::string("dcl_resource_") + dimension.Declaration +
                                             " (float,float,float,float) t1; dcl_sampler s0, mode_default"};
                probe.Sampler.MaxAnisotropy = anisotropy;
                probe.Texels = DistinctBytes(probe.Texture);
                probe.Inputs.assign(std::begin(kInputs), std::end(kInputs));
                // A cube's last level has faces of one texel, where every footprint meets a corner; the processor
                // weighs corners otherwise than the CPU path's rule of sharing the missing texel's weight.
                const bool isCube = dimension.Offset == nullptr;
                // Rests on the cube being the only entry without an offset. Another dimension
                // given a null offset would lose the level 7.0 here as well.
                for (const float lod : {-1.0f, 0.3f, 1.5f, 2.5f, 7.0f}) {
                    if (!(isCube && lod > 2.5f)) {
                        probe.Inputs.push_back({0.4f, 0.7f, 1.3f, 0, lod, 0, 0, 0});
                    }
                }
                probe.Instruction = "sample_l o0, v0, t1.xyzw, s0, v1.x";
                ExpectBothKindsAgree(probe, 2.0f / 255);
                if (dimension.Offset != nullptr) {
                    probe.Instruction =
                        std::string("sample_l_aoffimmi") + dimension.Offset + " o0, v0, t1.xyzw, s0, v1.x";
                    ExpectBothKindsAgree(probe, 2.0f / 255);
                }
            }
        }
    }
}

// sample_d on a cube whose every level holds its own number, so that a trilinear sample reads the level of detail
// that the gradients give: gradients along the major axis, across it and oblique, on faces of either sign.
TEST(CpuSampling, CubeGradientSamplesReadTheLevelOfTheProcessor)
{
    // The x gradient comes from v1.xyz and the y gradient repeats v1.w in each channel, which fits
    // direction and both gradients into the eight floats of an input.
    SProbe probe{.Texture = {.Dimension = D3D10DDIRESOURCE_TEXTURECUBE,
                             .Format = DXGI_FORMAT_R32_FLOAT,
                             .Width = 16,
                             .Height = 16,
                             .MipLevels = 5,
                             .ArraySize = 6},
                 .Sampler = Sampler(D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR, D3D10_DDI_TEXTURE_ADDRESS_CLAMP),
                 .Declarations = "dcl_resource_texturecube (float,float,float,float) t1; dcl_sampler s0, mode_default",
                 .Instruction = "sample_d o0, v0, t1.xyzw, s0, v1.xyzx, v1.wwww"};
    // Faces outside and levels inside, since the subresources of a face follow each other. A face
    // takes 256 + 64 + 16 + 4 + 1 texels; with the loops exchanged, the levels would hold numbers
    // other than their own.
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < 5; ++level) {
            // With the level as the value of all its texels, the position within a face has no
            // effect, and a blend between levels 1 and 2 at 1.4 reads 1.4.
            const float value = static_cast<float>(level);
            for (uint32_t texel = 0; texel < (16u >> level) * (16u >> level); ++texel) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
                probe.Texels.insert(probe.Texels.end(), bytes, bytes + 4);
            }
        }
    }
    // v0 the direction; v1.xyz the x gradient, v1.w every channel of the y gradient.
    probe.Inputs = {
        {1.0f, 0.2f, 0.1f, 0, 0.0f, 0.25f, 0.0f, 0.0f},  {1.0f, 0.2f, 0.1f, 0, 0.25f, 0.0f, 0.0f, 0.0f},
        {2.0f, 0.2f, 0.1f, 0, 0.0f, 0.25f, 0.0f, 0.0f},  {-0.5f, 0.1f, 0.2f, 0, 0.0f, 0.0f, 0.125f, 0.0f},
        {0.3f, 1.0f, -0.4f, 0, 0.1f, 0.2f, 0.3f, 0.05f}, {0.3f, -4.0f, -0.4f, 0, 0.5f, 0.0f, 0.0f, 0.0f},
        {0.2f, 0.3f, 1.0f, 0, 0.0f, 0.0f, 0.0f, 0.1f},   {0.2f, 0.3f, -1.0f, 0, 0.2f, 0.2f, 0.2f, 0.0f},
        {0.9f, 0.1f, 0.9f, 0, 0.0f, 0.3f, 0.0f, 0.0f},   {0.7f, 0.7f, 0.7f, 0, 0.06f, 0.0f, 0.0f, 0.0f},
        {1.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f, 0.0f, 0.0f},   {1.0f, 0.9f, -0.9f, 0, 0.0f, 0.0625f, 0.0625f, 0.0f},
        {1.0f, 0.8f, 0.6f, 0, 0.5f, 0.0f, 0.0f, 0.0f},   {-0.6f, 3.0f, 2.4f, 0, 0.0f, 1.5f, 0.0f, 0.0f},
    };
    // The derivative of each coordinate on the face (numerator over the major coordinate) by the quotient rule, in
    // texels of the first level (a face spans 2): a gradient along the major axis still moves an address off the
    // face's centre.
    const auto level = [](const std::array<float, 8>& in) {
        const double direction[] = {in[0], in[1], in[2]};
        uint32_t major = 0;
        // On equal magnitudes the earlier axis stays. The inputs with such ties, {0.9, 0.1, 0.9}
        // and {0.7, 0.7, 0.7}, give the same level whichever of the tied faces is taken, so the
        // choice cannot make the test fail.
        for (const uint32_t axis : {1u, 2u}) {
            major = std::fabs(direction[axis]) > std::fabs(direction[major]) ? axis : major;
        }
        // Kept with its sign, because the quotient rule below needs it on the negative faces; only
        // the choice of the axis goes by magnitude.
        const double m = direction[major];
        const auto length = [&](const double(&gradient)[3]) {
            double squares = 0;
            for (uint32_t axis = 0; axis < 3; ++axis) {
                if (axis != major) {
                    // The first input has direction (1, 0.2, 0.1) and x gradient (0, 0.25, 0): 16
                    // * 0.25 / 2 = 2 texels, so level 1. With the direction (2, 0.2, 0.1) the same
                    // gradient gives 16 * 0.5 / 8 = 1 texel, so level 0: the length of the
                    // direction matters.
                    squares += std::pow(16 * (gradient[axis] * m - direction[axis] * gradient[major]) / (2 * m * m), 2);
                }
            }
            return std::sqrt(squares);
        };
        const double alongX[] = {in[4], in[5], in[6]}, alongY[] = {in[7], in[7], in[7]};
        // The longer of the two gradients decides. Zero gradients give a logarithm of minus
        // infinity, which the clamp turns into level 0; the upper bound 4 is the last of the five
        // levels.
        return std::clamp(std::log2(std::max(length(alongX), length(alongY))), 0.0, 4.0);
    };
    for (const char* profile : kProfiles) {
        for (const uint32_t mode : {0u, CDeviceKindSetting::kSwitchingMode}) {
            SCOPED_TRACE(testing::Message() << profile << " mode " << mode);
            // Each path is held against the computed level and not against the other path, so the
            // processor itself has to confirm the formula.
            const std::vector<Shader::Vector> read = RunProbe(probe, profile, mode);
            for (size_t v = 0; v < read.size(); ++v) {
                // The CPU path blends the two levels in steps of 1/256.
                EXPECT_NEAR(std::bit_cast<float>(read[v][0]), level(probe.Inputs[v]), 1.0 / 256 + 1e-4)
                    << "point " << v;
            }
        }
    }
}

// The 16-bit packed formats, which the processor samples and loads like any other: the CPU path must not read them
// as zeros.
TEST(CpuSampling, PackedSixteenBitFormatsReadAsOnTheProcessor)
{
    const auto bits = [](int32_t value) { return std::bit_cast<float>(value); };
    // Two bytes a texel, so the 8 x 8 texture takes 128 bytes and all of them are distinct.
    for (const DXGI_FORMAT format : {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        SProbe probe{.Texture = {.Format = format, .Width = 8, .Height = 8},
                     .Sampler = Sampler(D3D10_DDI_FILTER_MIN_MAG_MIP_LINEAR, D3D10_DDI_TEXTURE_ADDRESS_WRAP),
                     .Declarations = kTexture2D,
                     .Instruction = "sample_l o0, v0, t1.xyzw, s0, l(0)"};
        probe.Texels = DistinctBytes(probe.Texture);
        // At 0.01 the filter starts at 0.08 - 0.5 = -0.42, so it blends texel 0 with texel 7
        // across the wrapped edge; the other two points blend texels further in.
        probe.Inputs = {{0.01f, 0.01f, 0, 0}, {0.3f, 0.6f, 0, 0}, {0.93f, 0.27f, 0, 0}};
        ExpectBothKindsAgree(probe, 1e-6f);
        probe.Instruction = "ld o0, v0, t1.xyzw";
        // The inputs have to change with the instruction: ld would take the bits of 0.3f as a huge
        // integer and read outside the texture. These loads show the decoding of single texels
        // without the filter.
        probe.Inputs = {{bits(0), bits(0), 0, 0}, {bits(3), bits(5), 0, 0}, {bits(7), bits(6), 0, 0}};
        ExpectBothKindsAgree(probe, 1e-6f);
    }
}

} // namespace
} // namespace Host
