// A pixel shader whose first input is the primitive id, drawn after a last stage whose first output is the position:
// the pixel shader's inputs are matched by register, and the primitive id is made by the pipeline, not written by the
// stage, so one register number names two things. A switching device must draw the shapes and ids that a
// pass-through device draws on the graphics processor.
#include "tests/end_to_end/metrics_tool.h"
#include "tests/end_to_end/register_vertices.h"

#include <gtest/gtest.h>

#include <bit>
#include <span>
#include <string>
#include <vector>

namespace Host {
namespace {

constexpr uint32_t kSide = 8;
constexpr uint32_t kTriangles = 8;
constexpr uint32_t kFirstColour = 100;

// The position in o0 and a word of colour in o1, which the pixel shader reads in v1.
constexpr char kVertexShader[] = "vs_4_0; dcl_input v0; dcl_input v1.x; dcl_output_siv o0.xyzw, position; "
                                 "dcl_output o1.x; mov o0, v0; mov o1.x, v1.x; ret";
constexpr char kPixelShader[] = "ps_4_0; dcl_input_ps_sgv constant v0.x, primitive_id; dcl_input_ps constant v1.x; "
                                "dcl_output o0.xyzw; mov o0.xy, v0.xxxx; mov o0.y, v1.x; mov o0.zw, l(0, 0, 0, 0); ret";

// Eight triangles that tile the whole target, two to each quarter; vertex v carries the colour 100 + v, so a
// triangle's constant colour is that of its first vertex, 100 + 3 x its id.
std::vector<Shader::Registers> TileVertices()
{
    const auto corner = [](float x, float y, uint32_t colour) {
        Shader::Registers registers = {};
        registers[0] = {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), 0, std::bit_cast<uint32_t>(1.0f)};
        registers[1] = {colour, 0, 0, 0};
        return registers;
    };
    std::vector<Shader::Registers> vertices;
    for (uint32_t quarter = 0; quarter < 4; ++quarter) {
        const float left = quarter % 2 == 0 ? -1.0f : 0.0f, top = quarter < 2 ? 1.0f : 0.0f;
        const float corners[4][2] = {{left, top}, {left + 1, top}, {left + 1, top - 1}, {left, top - 1}};
        for (const uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u}) {
            const auto next = static_cast<uint32_t>(vertices.size());
            vertices.push_back(corner(corners[index][0], corners[index][1], kFirstColour + next));
        }
    }
    return vertices;
}

// Each pixel's id and colour; `indexed` draws through an index buffer, whose output vertices a switching device
// shares between the triangles that name them.
std::vector<uint32_t> DrawIds(const char* profile, uint32_t mode, bool indexed)
{
    const std::unique_ptr<SKindsMachine> machine = MachineOfKind(profile, mode);
    CDevice device(*machine->Adapter, Interface::Direct3D11);
    const std::vector<uint32_t> untouched(kSide * kSide * 4, 0xDEADBEEF);
    const CResource target = device.CreateResource({.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                                                    .Width = kSide,
                                                    .Height = kSide,
                                                    .Bind = D3D10_DDI_BIND_RENDER_TARGET},
                                                   std::span(untouched));
    device.SetRenderTargets({device.CreateRenderTargetView(target)});
    device.SetViewport(kSide, kSide);
    device.SetShader(device.CreateShader(kVertexShader));
    device.SetShader(device.CreateShader(kPixelShader));
    const std::vector<Shader::Registers> vertices = TileVertices();
    BindRegisterVertices(device, vertices, 2);
    device.SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    const auto count = static_cast<uint32_t>(vertices.size());
    if (indexed) {
        std::vector<uint16_t> indices(count);
        for (uint16_t i = 0; i < count; ++i) {
            indices[i] = i;
        }
        device.SetIndexBuffer(device.CreateBuffer(D3D10_DDI_BIND_INDEX_BUFFER, std::span(indices)));
        device.DrawIndexed(count);
    } else {
        device.Draw(count);
    }
    const std::vector<uint32_t> picture = device.Read<uint32_t>(target);
    if (mode != 0) {
        EXPECT_EQ(machine->Tool.CpuVertexValue(), 1u) << "the draw ran on the hardware path";
    }
    return picture;
}

TEST(PrimitiveIdInputs, AnIdInTheRegisterOfThePositionDrawsTheShapesAndIdsOfTheProcessor)
{
    for (const char* profile : {"welk", "ryss0", "ryss5"}) {
        for (const bool indexed : {false, true}) {
            SCOPED_TRACE(std::string(profile) + (indexed ? ", indexed" : ""));
            const std::vector<uint32_t> hardware = DrawIds(profile, 0, indexed);
            std::vector<bool> seen(kTriangles);
            for (uint32_t pixel = 0; pixel < kSide * kSide; ++pixel) {
                const uint32_t id = hardware[4 * pixel], colour = hardware[4 * pixel + 1];
                ASSERT_LT(id, kTriangles) << "pixel " << pixel;
                EXPECT_EQ(colour, kFirstColour + 3 * id) << "pixel " << pixel;
                seen[id] = true;
            }
            EXPECT_EQ(seen, std::vector<bool>(kTriangles, true));
            EXPECT_EQ(DrawIds(profile, CDeviceKindSetting::kSwitchingMode, indexed), hardware);
        }
    }
}

} // namespace
} // namespace Host
