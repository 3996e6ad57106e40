// The pixel programs that the device's copies and mip generation write for themselves, compiled for each generation and
// run on the model of the processor.
#include "d3d10/blit/copy_programs.h"
#include "d3d10/blit/mip_programs.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <bit>

namespace Tests {
namespace {

using namespace Orrin3D;

// Builds a pixel program, runs the compiler's passes over it and compiles it to a kernel, once for
// each profile. Tests that check pixels then hand the kernel to the runner with textures whose
// contents are known, and compare each lane with an average worked out on the host.
class BlitPrograms : public testing::TestWithParam<const char*> {
protected:
    ShaderLevel Level() const
    {
        return m_Rig.Adapter.Platform.Generation == Platform::Generation::Welk ? ShaderLevel::Model4_1
                                                                               : ShaderLevel::Model5_0;
    }

    // Null, with a failure, when the program does not compile.
    template <typename Builder>
    Plinth::CRef<CKernelProgram> Compile(Builder&& build, Plinth::CRef<CPixelShader>& shader) const
    {
        // The shader goes back to the caller beside the kernel because the runner needs both. The
        // passes have to run between building and compiling. These checks do not stop the
        // function, so callers must test the kernel before they dereference it.
        shader = Plinth::MakeRef<CPixelShader>(Level());
        EXPECT_EQ(build(*shader), Status::Success);
        EXPECT_EQ(CreateShaderCompiler(m_Rig.Adapter, m_Rig.Hardware)->RunPasses(*shader, m_Rig.Passes),
                  Status::Success);
        Plinth::CRef<CKernelProgram> kernel;
        EXPECT_EQ(m_Rig.Compile(*shader, kernel), Status::Success);
        return kernel;
    }

    SKernelRig m_Rig{GetParam()};
};

// The parameter itself becomes the test's name, so a profile may contain only characters that are
// valid there.
INSTANTIATE_TEST_SUITE_P(, BlitPrograms, testing::ValuesIn(kProfiles), [](const auto& each) { return each.param; });

TEST_P(BlitPrograms, EveryProgramCompiles)
{
    Plinth::CRef<CPixelShader> shader;
    // Walks the enumeration by number, so a program added below the count is covered without a
    // change here.
    for (uint32_t program = 0; program < D3D10::kMipProgramCount; ++program) {
        SCOPED_TRACE(testing::Message() << "mip program " << program);
        EXPECT_TRUE(Compile([&](CPixelShader& s) { return BuildMipProgram(D3D10::MipProgram(program), s); }, shader));
    }
    for (uint32_t program = 0; program < D3D10::kCopyProgramCount; ++program) {
        SCOPED_TRACE(testing::Message() << "copy program " << program);
        EXPECT_TRUE(Compile([&](CPixelShader& s) { return BuildCopyProgram(D3D10::CopyProgram(program), s); }, shader));
    }
}

// What the stand-in's textures hold in their first channel at a texel: a number that tells where it lies.
float TexelNumber(uint32_t x, uint32_t y, uint32_t slice = 0)
{
    // Numbers stay distinct while x and y are below 8: texel (5, 2) of slice 2 holds 1 + 5 + 16 +
    // 128 = 150. Counting from 1 keeps texel 0 apart from a target that was not written. The sums
    // and their quarters or eighths are exact in a float, which allows comparison for equality.
    return static_cast<float>(1 + x + 8 * y + 64 * slice);
}

// The pixel (x, y) of a lane of the runner's quads.
std::array<uint32_t, 2> PixelOf(uint32_t lane)
{
    // Lanes go quad by quad, two across and two down, with the quads side by side: lanes 0 to 3
    // are (0, 0), (1, 0), (0, 1), (1, 1), and lane 4 is (2, 0). Eight lanes therefore cover x from
    // 0 to 3 and y from 0 to 1.
    return {2 * (lane / 4) + lane % 2, (lane % 4) / 2};
}

Reference::Vector Floats(float x, float y, float z, float w)
{
    return {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
            std::bit_cast<uint32_t>(w)};
}

// Gives all vertices the same attribute in register 1, so that interpolation yields that value at
// every pixel and a program can use it as a constant.
SPixelRun EightLanes(const Reference::Vector& attribute)
{
    SPixelRun run{.Width = 8, .Lanes = std::vector<SPixelLane>(8)};
    for (Reference::Registers& vertex : run.Vertices) {
        vertex[1] = attribute;
    }
    return run;
}

// The first channel of the first target. A channel that was not written reads as 0, which matches
// no expected average, since texel numbers start at 1.
float Result(const SPixelResult& result, uint32_t lane)
{
    return std::bit_cast<float>(result.Targets[lane][0][0].value_or(0));
}

// A level of 8 x 3 texels: the taps of the second row of destination texels reach beyond the last row and are held
// to it.
TEST_P(BlitPrograms, TheTwoDimensionalLoadAveragesFourClampedTexels)
{
    Plinth::CRef<CPixelShader> shader;
    const auto kernel = Compile([](CPixelShader& s) { return BuildMipProgram(D3D10::MipProgram::Load2D, s); }, shader);
    ASSERT_TRUE(kernel);
    SRunResources resources;
    resources.Textures[0] = {.Type = Host::Gpu::SurfaceType::Texture2D, .Width = 8, .Height = 3};
    // The attribute carries the last column and the last row, 7 and 2, of the 8 x 3 level.
    const SPixelResult result =
        RunPixelKernel(*kernel, *shader, m_Rig.Adapter, EightLanes(Floats(7, 2, 0, 0)), resources);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        const auto [x, y] = PixelOf(lane);
        // For y = 1 the row below would be 3 and is held to 2, so row 2 counts twice: pixel (0, 1)
        // averages 17, 18, 17, 18 to 17.5. Pixel (0, 0) averages 1, 2, 9, 10 to 5.5.
        const uint32_t below = std::min(2 * y + 1, 2u);
        const float expected = (TexelNumber(2 * x, 2 * y) + TexelNumber(2 * x + 1, 2 * y) + TexelNumber(2 * x, below) +
                                TexelNumber(2 * x + 1, below)) /
                               4;
        EXPECT_EQ(Result(result, lane), expected) << "pixel " << x << ", " << y;
    }
}

TEST_P(BlitPrograms, TheOneDimensionalLoadAveragesTwoTexels)
{
    Plinth::CRef<CPixelShader> shader;
    const auto kernel = Compile([](CPixelShader& s) { return BuildMipProgram(D3D10::MipProgram::Load1D, s); }, shader);
    ASSERT_TRUE(kernel);
    SRunResources resources;
    resources.Textures[0] = {.Type = Host::Gpu::SurfaceType::Texture1D, .Width = 16};
    const SPixelResult result = RunPixelKernel(*kernel, *shader, m_Rig.Adapter, EightLanes({}), resources);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        // The lane's row plays no part, so both rows of a quad expect the same value; pixel 3
        // averages 7 and 8 to 7.5.
        const uint32_t x = PixelOf(lane)[0];
        EXPECT_EQ(Result(result, lane), (TexelNumber(2 * x, 0) + TexelNumber(2 * x + 1, 0)) / 2) << "pixel " << x;
    }
}

// Depth slice 1 of the destination averages the source's slices 2 and 3; a source of 8 x 3 x 4 holds the taps below
// its last row to that row.
TEST_P(BlitPrograms, TheVolumeLoadAveragesEightTexelsOfTwoSlices)
{
    Plinth::CRef<CPixelShader> shader;
    const auto kernel = Compile([](CPixelShader& s) { return BuildMipProgram(D3D10::MipProgram::Load3D, s); }, shader);
    ASSERT_TRUE(kernel);
    SRunResources resources;
    resources.Textures[0] = {.Type = Host::Gpu::SurfaceType::Texture3D, .Width = 8, .Height = 3, .Depth = 4};
    // The attribute holds the last texel on each axis, 7, 2 and 3, and then the destination slice,
    // 1.
    const SPixelResult result =
        RunPixelKernel(*kernel, *shader, m_Rig.Adapter, EightLanes(Floats(7, 2, 3, 1)), resources);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        const auto [x, y] = PixelOf(lane);
        float sum = 0;
        // The corner's bits choose, from the lowest, the column, the row and the slice. Pixel (0,
        // 0) averages 133.5 in slice 2 and 197.5 in slice 3, which gives 165.5.
        for (uint32_t corner = 0; corner < 8; ++corner) {
            const uint32_t u = 2 * x + corner % 2, v = std::min(2 * y + (corner / 2) % 2, 2u);
            sum += TexelNumber(u, v, 2 + corner / 4);
        }
        EXPECT_EQ(Result(result, lane), sum / 8) << "pixel " << x << ", " << y;
    }
}

TEST_P(BlitPrograms, TheCopyLoadReadsTheTexelItsCoordinatesName)
{
    Plinth::CRef<CPixelShader> shader;
    const auto kernel =
        Compile([](CPixelShader& s) { return BuildCopyProgram(D3D10::CopyProgram::Texture2DArray, s); }, shader);
    ASSERT_TRUE(kernel);
    SRunResources resources;
    resources.Textures[0] = {
        .Type = Host::Gpu::SurfaceType::Texture2D, .Width = 8, .Height = 4, .Depth = 3, .Arrayed = true};
    // The coordinates point at texel centres, so 5.5 and 2.5 must select texel (5, 2), in slice 2.
    // As the attribute is constant, every lane expects the same number, 150.
    const SPixelResult result =
        RunPixelKernel(*kernel, *shader, m_Rig.Adapter, EightLanes(Floats(5.5f, 2.5f, 2, 0)), resources);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(Result(result, lane), TexelNumber(5, 2, 2));
    }
}

} // namespace
} // namespace Tests
