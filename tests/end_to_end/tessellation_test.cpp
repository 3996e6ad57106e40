#include "host/scenes/targets.h"
#include "tests/end_to_end/reference_picture.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

// The control points pass on unchanged, and each edge and the inside are cut into as many parts as the factor says.
std::string PassingHullShader(const char* factor)
{
    return std::string(
               "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3;"
               "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer;"
               "dcl_tessellator_output_primitive output_triangle_cw;"
               "hs_fork_phase; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw;"
               "dcl_output_siv o0.x, finaltriueq0edgetessfactor; dcl_output_siv o1.x, finaltriveq0edgetessfactor;"
               "dcl_output_siv o2.x, finaltriweq0edgetessfactor; dcl_output_siv o3.x, finaltriinsidetessfactor;"
               "mov o0.x, l(") +
           factor + "); mov o1.x, l(" + factor + "); mov o2.x, l(" + factor + "); mov o3.x, l(" + factor + "); ret";
}

// Position and colour at a point of the patch are those of its corners, weighted by the point's coordinates. Its
// patch constants are the hull shader's, as they would be in a compiled signature.
constexpr std::string_view kInterpolatingDomainShader =
    "ds_5_0; dcl_tessellator_domain domain_tri; dcl_input_control_point_count 3; dcl_input vDomain.xyz;"
    "dcl_input_siv vpc0.x, finaltriueq0edgetessfactor; dcl_input_siv vpc1.x, finaltriveq0edgetessfactor;"
    "dcl_input_siv vpc2.x, finaltriweq0edgetessfactor; dcl_input_siv vpc3.x, finaltriinsidetessfactor;"
    "dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
    "dcl_temps 1; mul r0, vDomain.xxxx, vicp[0][0]; mad r0, vDomain.yyyy, vicp[1][0], r0;"
    "mad o0, vDomain.zzzz, vicp[2][0], r0; mul r0, vDomain.xxxx, vicp[0][1]; mad r0, vDomain.yyyy, vicp[1][1], r0;"
    "mad o1, vDomain.zzzz, vicp[2][1], r0; ret";

class Tessellation : public testing::TestWithParam<const char*> {
protected:
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
};

TEST_P(Tessellation, APatchOfTheTriangleDrawsTheTriangle)
{
    // Cut in four, the new corners lie exactly on the triangle's edges, so that the same pixels are covered.
    for (const char* factor : {"1.0", "4.0"}) {
        SCOPED_TRACE(factor);
        const CTarget target = PrepareTriangle(m_Device);
        m_Device.SetShader(m_Device.CreateShader(PassingHullShader(factor)));
        m_Device.SetShader(m_Device.CreateShader(kInterpolatingDomainShader));
        m_Device.SetTopology(
            static_cast<D3D10_DDI_PRIMITIVE_TOPOLOGY>(D3D11_DDI_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST + 2));
        m_Device.Draw(3);
        ExpectPicture(target.Read(m_Device), ExpectedTriangle());
    }
}

INSTANTIATE_TEST_SUITE_P(EachGenerationWithTheStages, Tessellation, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Host
