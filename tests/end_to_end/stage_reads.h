// One read of four words run in each stage that can run it, for tables of rows that judge a read by its words: the
// shader's text with its placeholders filled, the compute stage's store of its result, the pixel stage's one-pixel
// target, and the comparison of what came back with what the row expects.
#pragma once

#include "host/runtime/device.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/passing_shaders.h"
#include "tests/end_to_end/register_vertices.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Host {

// Four words of floats or of integers.
inline Shader::Vector F(float x, float y = 0, float z = 0, float w = 0)
{
    return {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
            std::bit_cast<uint32_t>(w)};
}

inline Shader::Vector I(int32_t x, int32_t y = 0, int32_t z = 0, int32_t w = 0)
{
    return {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(z), static_cast<uint32_t>(w)};
}

// A value of a format with one channel: the missing channels read 0, and alpha 1.
inline Shader::Vector Red(float value)
{
    return F(value, 0, 0, 1);
}

enum class ReadStage { Vertex, Geometry, Pixel, Compute, Hull, Domain };

inline const char* StageName(ReadStage stage)
{
    constexpr const char* kNames[] = {"vertex", "geometry", "pixel", "compute", "hull", "domain"};
    return kNames[static_cast<size_t>(stage)];
}

// `text` with every `from` replaced by `to`.
inline std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A hull program of shader model 5 whose control point phase runs `body` (its own declarations and its read, of the
// patch's v[0][0] and v[0][1]) and hands o0 on, behind `declarations`, cutting each patch into one triangle.
inline std::string HullReadShader(const std::string& declarations, const std::string& body)
{
    return "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
           "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
           "dcl_tessellator_output_primitive output_triangle_cw; " +
           declarations +
           "hs_control_point_phase; dcl_input v[3][0].xyzw; dcl_input v[3][1].xyzw; dcl_output o0.xyzw; " + body +
           "; ret; hs_fork_phase; dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, "
           "finaltriveq0edgetessfactor; dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, "
           "finaltriinsidetessfactor; mov o0.x, l(1.0); mov o1.x, l(1.0); mov o2.x, l(1.0); mov o3.x, l(1.0); ret";
}

// A domain program that runs `body`, which reads control point 0's vicp[0][0] and vicp[0][1], and hands o0 on.
inline std::string DomainReadShader(const std::string& declarations, const std::string& body)
{
    return "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vicp[3][0].xyzw; "
           "dcl_input vicp[3][1].xyzw; " +
           declarations + "dcl_output o0.xyzw; " + body + "; ret";
}

// The domain program behind a hull program that reads: it hands control point 0's o0 on.
inline constexpr std::string_view kPassingReadDomainShader =
    "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vicp[3][0].xyzw; "
    "dcl_output o0.xyzw; mov o0, vicp[0][0]; ret";

// The program of `stage` that runs `read`, which writes o0 and may use r0 to r2, behind `declarations`, in the shader
// model that `version` names ("_4_1; " or "_5_0; "): a vertex or a geometry program hands o0 on, a pixel program
// writes it, a compute program of one thread stores it at the start of the raw view in u0, and a hull or a domain
// program (shader model 5 whatever `version` says) reads control point 0 in place of v0 and hands o0 on.
inline std::string StageReadShader(ReadStage stage, const std::string& version, const std::string& declarations,
                                   const std::string& read)
{
    switch (stage) {
    case ReadStage::Vertex:
        return "vs" + version + declarations + "dcl_input v0; dcl_output o0.xyzw; dcl_temps 3; " + read + "; ret";
    case ReadStage::Geometry:
        return "gs" + version + declarations +
               "dcl_input v[1][0]; dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output o0.xyzw; "
               "dcl_maxout 1; dcl_temps 3; " +
               read + "; emit; ret";
    case ReadStage::Pixel:
        return "ps" + version + declarations + "dcl_input_ps constant v0; dcl_output o0.xyzw; dcl_temps 3; " + read +
               "; ret";
    case ReadStage::Hull:
        return HullReadShader(declarations, "dcl_temps 3; " + ReplaceAll(read, "v0", "v[0][0]"));
    case ReadStage::Domain:
        return DomainReadShader(declarations, "dcl_temps 3; " + ReplaceAll(read, "v0", "vicp[0][0]"));
    case ReadStage::Compute:
        break;
    }
    return "cs" + version + declarations + "dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; " +
           ReplaceAll(read, "o0", "r3") + "; store_raw u0.xyzw, l(0), r3.xyzw; ret";
}

// The four words as floats and as bits.
inline std::string DescribeWords(const Shader::Vector& vector)
{
    char text[160];
    std::snprintf(text, sizeof(text), "(%.9g %.9g %.9g %.9g | %08x %08x %08x %08x)", std::bit_cast<float>(vector[0]),
                  std::bit_cast<float>(vector[1]), std::bit_cast<float>(vector[2]), std::bit_cast<float>(vector[3]),
                  vector[0], vector[1], vector[2], vector[3]);
    return text;
}

// Whether the components of `mask` that were read are the expected ones: to the bit where `tolerance` is below 0,
// else as floats within it.
inline bool WordsMatch(const Shader::Vector& expected, const Shader::Vector& read, float tolerance, uint32_t mask)
{
    for (uint32_t c = 0; c < 4; ++c) {
        if ((mask >> c & 1) == 0) {
            continue;
        }
        const float want = std::bit_cast<float>(expected[c]), got = std::bit_cast<float>(read[c]);
        // Within a tolerance any NaN stands for a NaN, whose bits the text lets a read change.
        const bool same =
            tolerance < 0 ? expected[c] == read[c]
                          : got == want || std::fabs(got - want) <= tolerance || (std::isnan(want) && std::isnan(got));
        if (!same) {
            return false;
        }
    }
    return true;
}

// A row's read issued in one stage, and where its words land: the stream output of draw `Streamed`, or `Target`.
template <typename Case>
struct SDrawnRead {
    const Case* Row;
    ReadStage Stage;
    std::optional<size_t> Streamed;
    CResource Target;
};

// Binds a raw view of a new buffer of four words, none of them written yet, in u0 of the compute stage, and gives the
// buffer.
inline CResource BoundRawOutput(CDevice& device, CContext& context)
{
    SResourceDescription description = BufferDescription(16, D3D11_DDI_BIND_UNORDERED_ACCESS);
    description.Misc = D3D11_DDI_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const std::array<uint32_t, 4> unwritten = {0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    const CResource output = device.CreateResource(description, std::as_bytes(std::span(unwritten)));
    context.SetUnorderedAccessView(Stage::Compute, 0,
                                   device.CreateUnorderedAccessView(output, {.Format = DXGI_FORMAT_R32_TYPELESS,
                                                                             .Flags = D3D11_DDI_BUFFER_UAV_FLAG_RAW}));
    return output;
}

// Dispatches one group of `shader` on `context` (the device's own or one of its deferred contexts), which stores its
// four words at the start of the raw view bound in u0, and gives the buffer behind the view.
inline CResource DispatchedIntoRawView(CDevice& device, CContext& context, std::string_view shader)
{
    const CResource output = BoundRawOutput(device, context);
    context.SetShader(device.CreateShader(shader));
    context.Dispatch(1);
    context.SetUnorderedAccessView(Stage::Compute, 0, {});
    return output;
}

inline CResource DispatchedIntoRawView(CDevice& device, std::string_view shader)
{
    return DispatchedIntoRawView(device, device, shader);
}

// Draws one point at the centre of a new 1 x 1 R32G32B32A32_UINT target through `pixelShader`, whose flat inputs v0
// and v1 are those of `inputs`, with no geometry shader and no stream output, and gives the target.
inline CResource DrawnIntoOnePixel(CDevice& device, std::string_view pixelShader, Shader::Registers inputs = {})
{
    device.SetStreamOutputTargets({});
    device.SetShader(Stage::Geometry, {});
    device.SetShader(device.CreateShader(kPixelFeedingVertexShader));
    device.SetShader(device.CreateShader(pixelShader));
    inputs[2] = {0, 0, 0, std::bit_cast<uint32_t>(1.0f)};
    BindRegisterVertices(device, std::span(&inputs, 1), 3);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    CResource target = device.CreateResource(
        {.Format = DXGI_FORMAT_R32G32B32A32_UINT, .Width = 1, .Height = 1, .Bind = D3D10_DDI_BIND_RENDER_TARGET});
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(1, 1);
    device.Draw(1);
    return target;
}

// Who records a test's lists: the runtime, as the adapter's caps ask, and the driver's own entries, which the
// pass-through device alone offers.
inline std::vector<ListRecording> Recorders(const SRun& run)
{
    std::vector<ListRecording> recordings = {ListRecording::AsTheCapsSay};
    if (!run.IsSwitching) {
        recordings.push_back(ListRecording::ByDriver);
    }
    return recordings;
}

} // namespace Host
