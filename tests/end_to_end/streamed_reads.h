// Draws of one point that stream what they read, the vertex and constant 0, into a slot of their own of one
// stream-output buffer, for tests that judge each draw by what the application had written when it issued it.
#pragma once

#include "host/runtime/device.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/metrics_tool.h"

#include <array>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace Host {

using SValue = std::array<float, 4>;

// Streams the vertex it reads and constant 0.
inline constexpr std::string_view kStreamedReadsShader =
    "vs_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; "
    "mov o0, v0; mov o1, cb0[0]; ret";

// What one draw read, as it streamed it.
struct SDrawSeen {
    SValue Vertex;
    SValue Constant;
    bool operator==(const SDrawSeen&) const = default;
};

inline std::string Describe(const SValue& value)
{
    std::ostringstream text;
    text << "(" << value[0] << ", " << value[1] << ", " << value[2] << ", " << value[3] << ")";
    return text.str();
}

inline void PrintTo(const SDrawSeen& seen, std::ostream* out)
{
    *out << Describe(seen.Vertex) << " " << Describe(seen.Constant);
}

// The shader, streaming into slots of SDrawSeen, and an input layout of one float4, made once for any context of the
// device to bind with point lists.
class CStreamedReads {
public:
    explicit CStreamedReads(CDevice& device)
        : m_Shader(device.CreateShader(kStreamedReadsShader)),
          m_Streaming(device.CreateStreamOutputShader(
              Shader::Assemble(kStreamedReadsShader),
              {.Entries = {{0, 0, 0, 0xF}, {0, 0, 1, 0xF}}, .Strides = {sizeof(SDrawSeen)}})),
          m_Layout(device.CreateElementLayout({PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT)}))
    {
    }

    void Bind(CContext& context) const
    {
        context.SetShader(m_Shader);
        context.SetShader(m_Streaming);
        context.SetInputLayout(m_Layout);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_POINTLIST);
    }

private:
    CShader m_Shader;
    CShader m_Streaming;
    CElementLayout m_Layout;
};

} // namespace Host
