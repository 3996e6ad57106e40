#include "host/scenes/targets.h"
#include "tests/end_to_end/reference_picture.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

// The triangle with red and blue swapped, then, after a cut, turned half round about the picture's centre in its
// own colours.
constexpr std::string_view kTwoTriangles =
    "gs_4_0; dcl_temps 1; dcl_input_siv v[3][0], position; dcl_input v[3][1]; dcl_inputprimitive triangle; "
    "dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_maxout 6; "
    "mov r0.x, l(0); loop; uge r0.y, r0.x, l(3); breakc_nz r0.y; "
    "mov o0, v[r0.x + 0][0]; mov o1, v[r0.x + 0][1].zyxw; emit; iadd r0.x, r0.x, l(1); endloop; cut; "
    "mul o0, v[0][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[0][1]; emit; "
    "mul o0, v[1][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[1][1]; emit; "
    "mul o0, v[2][0], l(-1.0, -1.0, 1.0, 1.0); mov o1, v[2][1]; emit; ret";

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

} // namespace
} // namespace Host
