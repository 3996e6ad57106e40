// A triangle over all of its viewport in the colour that a constant buffer holds: what a test draws where only which
// pixels a draw reaches, and in which colour, matters.
#pragma once

#include "host/runtime/device.h"

#include <vector>

namespace Host {

class CColouredTriangle {
public:
    explicit CColouredTriangle(CDevice& device)
        : m_Vertices(device.CreateBuffer(D3D10_DDI_BIND_VERTEX_BUFFER,
                                         std::vector<float>{-1, -1, 0, 1, -1, 3, 0, 1, 3, -1, 0, 1})),
          m_Layout(device.CreateElementLayout({PerVertex(0, DXGI_FORMAT_R32G32B32A32_FLOAT)})),
          m_VertexShader(
              device.CreateShader("vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret")),
          m_PixelShader(device.CreateShader(
              "ps_4_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw; mov o0, cb0[0]; ret"))
    {
    }

    // Binds all that the triangle is drawn with on any context, the colour at the pixel stage's constant buffer 0;
    // Draw(3) then draws it.
    void Bind(CContext& context, const CRenderTargetView& target, const D3D10_DDI_VIEWPORT& viewport,
              const CResource& colour) const
    {
        context.SetRenderTargets({target});
        context.SetViewports({viewport});
        context.SetInputLayout(m_Layout);
        context.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context.SetVertexBuffer(0, m_Vertices, 4 * sizeof(float));
        context.SetShader(m_VertexShader);
        context.SetShader(m_PixelShader);
        context.SetConstantBuffer(Stage::Pixel, 0, colour);
    }

private:
    CResource m_Vertices;
    CElementLayout m_Layout;
    CShader m_VertexShader;
    CShader m_PixelShader;
};

} // namespace Host
