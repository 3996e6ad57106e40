#include "d3d10/entry/device_entries.h"
#include "d3d10/shaders/shader.h"
#include "host/shader/assembler.h"
#include "tests/d3d10/device/device_rig.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

namespace Tests {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Creates the shader through the device's function table, as the runtime does, and gives back whether a shader was
// made; what the device reported stays in the rig.
bool CreateThroughTable(SDeviceFixture& rig, const Host::Shader::SShader& shader)
{
    const D3D11DDI_DEVICEFUNCS& table = D3D10::DeviceFunctions11();
    D3D10::IDevice* device = rig.Device.Get();
    const D3D10DDI_HDEVICE deviceHandle{&device};
    void* slot = nullptr;
    const D3D10DDI_HSHADER shaderHandle{&slot};
    using Host::Shader::Stage;
    const Stage stage = shader.GetStage();
    const uint32_t* const code = shader.Tokens.data();
    if (stage == Stage::Hull || stage == Stage::Domain) {
        const auto create = stage == Stage::Hull ? table.pfnCreateHullShader : table.pfnCreateDomainShader;
        create(deviceHandle, code, shaderHandle, {}, nullptr);
    } else {
        const auto create = stage == Stage::Vertex     ? table.pfnCreateVertexShader
                            : stage == Stage::Geometry ? table.pfnCreateGeometryShader
                                                       : table.pfnCreatePixelShader;
        create(deviceHandle, code, shaderHandle, {}, nullptr);
    }
    const bool isMade = slot != nullptr;
    if (isMade) {
        table.pfnDestroyShader(deviceHandle, shaderHandle);
    }
    return isMade;
}

// Relative indexing of inputs and outputs needs a declared index range. A shader that indexes a register without one
// is invalid, and its creation fails as such, not for want of memory; with the range, the same shader is made.
TEST(ShaderCreation, ARelativeIndexWithoutARangeIsAnInvalidShader)
{
    struct SCase {
        const char* Name;
        std::string Declarations;
        std::string Range; // that makes the program valid
        std::string Body;
    };
    const SCase cases[] = {
        {"vertex input", "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1;",
         "dcl_indexrange v0.xyzw, 2;", "mov r0.x, l(1); mov o0, v[r0.x + 0]; ret"},
        {"vertex output",
         "vs_4_0; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 1;",
         "dcl_indexrange o1.xyzw, 2;", "mov r0.x, l(1); mov o0, l(0, 0, 0, 1.0); mov o[r0.x + 1], l(0, 0, 0, 0); ret"},
        {"pixel input",
         "ps_4_0; dcl_input_ps linear v1.xyzw; dcl_input_ps linear v2.xyzw; dcl_output o0.xyzw; dcl_temps 1;",
         "dcl_indexrange v1.xyzw, 2;", "mov r0.x, l(1); mov o0, v[r0.x + 1]; ret"},
        {"geometry input",
         "gs_4_0; dcl_input_siv v[1][0].xyzw, position; dcl_input v[1][1].xyzw; dcl_input v[1][2].xyzw;"
         "dcl_inputprimitive point; dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_maxout 1;"
         "dcl_temps 1;",
         "dcl_indexrange v[1][1].xyzw, 2;", "mov r0.x, l(1); mov o0, v[0][r0.x + 1]; emit; ret"},
        {"hull control point",
         "hs_5_0; hs_decls; dcl_input_control_point_count 1; dcl_output_control_point_count 1;"
         "dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer;"
         "dcl_tessellator_output_primitive output_point; hs_control_point_phase; dcl_input v[1][0].xyzw;"
         "dcl_input v[1][1].xyzw; dcl_output o0.xyzw; dcl_temps 1;",
         "dcl_indexrange v[1][0].xyzw, 2;",
         "mov r0.x, l(1); mov o0, v[0][r0.x + 0]; ret; hs_fork_phase;"
         "dcl_output_siv o0.x, finallinedetailtessfactor; dcl_output_siv o0.y, finallinedensitytessfactor;"
         "mov o0.xy, l(1.0, 1.0, 0, 0); ret"},
        {"domain control point",
         "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
         "dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1;",
         "dcl_indexrange vicp[3][0].xyzw, 2;", "ftou r0.x, vDomain.x; mov o0, vicp[1][r0.x + 0]; ret"},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        for (const bool hasRange : {false, true}) {
            SDeviceFixture rig;
            const std::string text = test.Declarations + (hasRange ? test.Range : "") + test.Body;
            EXPECT_EQ(CreateThroughTable(rig, Host::Shader::Assemble(text)), hasRange) << text;
            if (hasRange) {
                EXPECT_THAT(rig.RuntimeErrors, IsEmpty());
            } else {
                EXPECT_THAT(rig.RuntimeErrors, ElementsAre(E_FAIL));
            }
        }
    }
}

// A shader that could not be made for want of memory is still reported as such, wherever its creation ran out: in
// the shader object, or while the state processor prepared the program for the hardware.
TEST(ShaderCreation, ALackOfMemoryIsReportedAsSuch)
{
    SDeviceFixture rig;
    const Host::Shader::SShader shader = Host::Shader::Assemble(
        "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; mul r0, v0, l(2.0, 2.0, 2.0, 1.0);"
        "mov o0, r0; ret");
    for (size_t index = 0;; ++index) {
        rig.RuntimeErrors.clear();
        bool isMade = true;
        bool struck = false;
        {
            const ::Test::CFailingAllocation failing(index);
            isMade = CreateThroughTable(rig, shader);
            struck = failing.Struck();
        }
        if (!struck) {
            EXPECT_TRUE(isMade);
            EXPECT_THAT(rig.RuntimeErrors, IsEmpty());
            break;
        }
        if (!isMade) {
            ASSERT_THAT(rig.RuntimeErrors, ElementsAre(E_OUTOFMEMORY)) << "allocation " << index;
        } else {
            // The kernel is compiled ahead of the first draw, and a failure there shows only at that draw.
            ASSERT_THAT(rig.RuntimeErrors, IsEmpty()) << "allocation " << index;
        }
    }
}

} // namespace
} // namespace Tests
