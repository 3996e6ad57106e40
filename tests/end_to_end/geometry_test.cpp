#include "host/gpu/commands/held_state.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/reference_picture.h"
#include "tests/end_to_end/triangle_stages.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

SPicture ExpectedTwoTriangles()
{
    SMesh mesh;
    for (const STriangleCorner& corner : kTriangleCorners) {
        const Color& c = corner.Colour;
        mesh.Vertices.push_back({corner.X, corner.Y, 0.0f, {c[2], c[1], c[0], c[3]}});
    }
    for (const STriangleCorner& corner : kTriangleCorners) {
        mesh.Vertices.push_back({kTriangleSize - corner.X, kTriangleSize - corner.Y, 0.0f, corner.Colour});
    }
    mesh.Indices = {0, 1, 2, 3, 4, 5};
    SReferencePicture picture(kTriangleSize, kTriangleSize, kTriangleBackground);
    picture.Draw({.Mesh = mesh, .IndexCount = 6, .CullsBackFaces = true});
    return picture.ToPicture();
}

class Geometry : public testing::TestWithParam<const char*> {
protected:
    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
};

TEST_P(Geometry, TheShaderMakesTheTriangles)
{
    const CTarget target = PrepareTriangle(m_Device);
    m_Device.SetShader(m_Device.CreateShader(kTwoTriangles));
    m_Device.Draw(3);
    ExpectPicture(target.Read(m_Device), ExpectedTwoTriangles());
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, Geometry, testing::Values("welk", "ryss0", "ryss5"));

// A geometry shader of 91 instructions that emits a vertex more than its triangle has; its last literal decides its
// program hash.
std::string AmplifyingProgram(std::string_view literal)
{
    std::string text = "gs_4_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle; "
                       "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; "
                       "dcl_temps 1; dcl_maxout 4; mov r0, l(0, 0, 0, 0);";
    constexpr int kFillers = 80;
    for (int filler = 0; filler < kFillers; ++filler) {
        text += " iadd r0.y, r0.y, l(1);";
    }
    return text + " mov o0, v[0][0]; mov o1, r0; emit; mov o0, v[1][0]; emit; mov o0, v[2][0]; mov o1, l(0, 0, 0, " +
           std::string(literal) + "); emit; ret";
}

// On the small configuration Welk keeps 4 threads of a geometry shader that emits more vertices than its input
// primitive has, but 14 of two programs that it knows by the low half of their hash. The literal 0x7272D845 makes
// the hash 0xA063CEB2'E1609EAB, one of the two; the next literal makes another.
TEST(WelkGeometryThreads, AKnownAmplifyingProgramKeepsMoreThreadsOnTheSmallConfiguration)
{
    CSystem system(GetAdapterProfileWith("welk", Platform::Capability::SmallConfiguration));
    uint32_t threads = 0;
    system.Gpu.Observer = [&](const Gpu::CHeldState& held, const Gpu::SCommand&) {
        constexpr uint32_t kMaxThreadsShift = 25;
        threads = (held.Get(Gpu::Command::GeometryStage)[5] >> kMaxThreadsShift) + 1;
    };
    CDevice device(system);
    const CTarget target = PrepareTriangle(device);
    const auto threadsOf = [&](std::string_view literal) {
        device.SetShader(device.CreateShader(AmplifyingProgram(literal)));
        device.Draw(3);
        device.Finish();
        return threads;
    };
    EXPECT_EQ(threadsOf("0x7272D845"), 14u);
    EXPECT_EQ(threadsOf("0x7272D846"), 4u);
}

} // namespace
} // namespace Host
