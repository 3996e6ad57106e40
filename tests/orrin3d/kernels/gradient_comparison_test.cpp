// The comparison sample with explicit gradients, which no Direct3D shader asks for: the kernel finds the level itself
// from the gradients and the size of the texture, and compares at that level. The IL is written by hand into a compute
// shader and into a vertex shader, whose kernels translate it channel by channel and a vector at a time, the kernel
// runs on the model of the processor, and the level is read back through two comparisons.
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <gmock/gmock.h>

#include <bit>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr uint32_t kLanes = 16;
constexpr uint32_t kWidth = 8, kHeight = 16, kLevels = 4;

// Channel n, held in r3.x, asks for level n % 4 with s = 2^(n % 4): the first eight through the gradient along x,
// which is s texels long, beside one along y of s / 2 texels; the other eight the other way round. On a texture of
// 8 × 16 texels a swapped extent or a gradient summed over the wrong axis moves the level. r5.x is the red of texel
// (0, 0) of the level asked for, and r5.y just above it: at that level the first comparison passes and the second
// fails. The comparisons take the place of the bfrev.
constexpr char kDeclarations[] =
    "dcl_resource_texture2d (float, float, float, float) t0; dcl_sampler s1, mode_comparison; dcl_temps 6;";
constexpr char kLevelRequest[] =
    "and r3.y, r3.x, l(3); ishl r3.z, l(1), r3.y; utof r3.z, r3.z;"
    "ushr r3.w, r3.x, l(3); movc r0.zw, r3.wwww, l(0, 0, 0.0625, 0.0625), l(0, 0, 0.125, 0.03125);"
    "mov r1, l(0, 0, 0, 0); mul r1.x, r3.z, r0.z; mov r4, l(0, 0, 0, 0); mul r4.y, r3.z, r0.w;"
    "mov r0, l(0.03, 0.03, 0, 0); utof r5.z, r3.y; mad r5.x, r5.z, l(512.0), l(1.0); add r5.y, r5.x, l(1.0);"
    "mov r2, l(0, 0, 0, 0); bfrev r2.z, r3.x;";

// A compute program of one group of 16 channels that writes r2.x and r2.y of channel n to words 2n and 2n + 1 of u0.
std::string ComputeProgram(const char* declarations, const char* request)
{
    return std::string("cs_5_0;") + declarations +
           "dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 16, 1, 1;"
           "mov r3.x, vThreadIDInGroupFlattened.x;" +
           request + "ishl r3.y, r3.x, l(3); store_raw u0.xy, r3.y, r2.xyxx; ret";
}

// Vertex v asks as channel v.x does, both vertices of a thread at once.
std::string VertexProgram(const char* declarations, const char* request)
{
    return std::string("vs_5_0;") + declarations + "dcl_input v0; dcl_output o0; mov r3.x, v0.x;" + request +
           "mov o0, r2; ret";
}

SDecodedILInstruction CompareAtGradients(ComponentMask result, const SILSource& reference)
{
    return SDecodedILInstruction(ILOpcode::SampleDC, {IL::Temp(2).Masked(result)},
                                 {SILSource(IL::Temp(0)), SILSource(IL::Resource(0)), SILSource(IL::Sampler(1)),
                                  SILSource(IL::Temp(1)), SILSource(IL::Temp(4)), reference});
}

// The two comparisons in place of the bfrev.
std::vector<SDecodedILInstruction> Comparisons()
{
    return {CompareAtGradients(kMaskX, IL::Temp(5).Swizzled("x")),
            CompareAtGradients(kMaskY, IL::Temp(5).Swizzled("y"))};
}

// Every channel of the compute program passes its first comparison and fails its second.
void ExpectComputeLevels(const SKernelRig& rig, const std::string& text, const SRunTexture& texture)
{
    const Plinth::CRef<CKernelProgram> program = rig.CompileReplacingBitReversal(text, Comparisons());
    ASSERT_TRUE(program);
    SRunResources resources;
    resources.UnorderedBuffers[0] = std::vector<uint32_t>(2 * kLanes);
    resources.Textures[0] = texture;
    const std::vector<uint32_t> words = RunComputeKernel(*program, rig.Adapter, resources).at(0);
    const uint32_t width = program->Description().SimdWidth;
    ASSERT_LE(width, kLanes);
    std::vector<uint32_t> expected(2 * kLanes);
    for (uint32_t lane = 0; lane < width; ++lane) {
        expected[2 * lane] = std::bit_cast<uint32_t>(1.0f);
        expected[2 * lane + 1] = std::bit_cast<uint32_t>(0.0f);
    }
    EXPECT_THAT(words, testing::ElementsAreArray(expected));
}

// The same of every vertex of the vertex program.
void ExpectVertexLevels(const SKernelRig& rig, const std::string& text, const SRunTexture& texture)
{
    const Plinth::CRef<CShader> shader = rig.ReplaceBitReversal(text, Comparisons());
    ASSERT_EQ(CreateShaderCompiler(rig.Adapter, rig.Hardware)->RunPasses(*shader, rig.Passes), Status::Success);
    Plinth::CRef<CKernelProgram> program;
    ASSERT_EQ(rig.Compile(*shader, program), Status::Success);
    SRunResources resources;
    resources.Textures[0] = texture;
    for (uint32_t lane = 0; lane < kLanes; lane += 2) {
        SCOPED_TRACE(lane);
        std::vector<Reference::Registers> vertices(2);
        vertices[0][0] = {lane, 0, 0, 0};
        vertices[1][0] = {kLanes - 1 - lane, 0, 0, 0};
        for (const RunRegisters& output : RunVertexKernel(*program, *shader, rig.Adapter, vertices, resources)) {
            EXPECT_EQ(output[0][0], std::bit_cast<uint32_t>(1.0f));
            EXPECT_EQ(output[0][1], std::bit_cast<uint32_t>(0.0f));
        }
    }
}

constexpr SRunTexture kTexture = {Host::Gpu::SurfaceType::Texture2D, kWidth, kHeight, 1, kLevels};

// A cube of 16 texels a side and four levels, asked in the corner of face +x where texel (0, 0) is read at every
// level: channel n asks for level n % 4 with a gradient of 2^(n % 4) / 8 along z, which runs along the face's s, for
// the first eight channels, and along y, its t, for the others. The face spans two units across 16 texels, so that is
// 2^(n % 4) texels. A level taken from the direction's own axes rather than the face's misses it.
constexpr uint32_t kCubeSide = 16;
constexpr char kCubeLevelRequest[] =
    "and r3.y, r3.x, l(3); ishl r3.z, l(1), r3.y; utof r3.z, r3.z; mul r3.z, r3.z, l(0.125); ushr r3.w, r3.x, l(3);"
    "mov r1, l(0, 0, 0, 0); mov r4, l(0, 0, 0, 0); movc r1.z, r3.w, l(0), r3.z; movc r4.y, r3.w, r3.z, l(0);"
    "mov r0, l(1.0, 0.95, 0.95, 0); utof r5.z, r3.y; mad r5.x, r5.z, l(512.0), l(1.0); add r5.y, r5.x, l(1.0);"
    "mov r2, l(0, 0, 0, 0); bfrev r2.z, r3.x;";
constexpr char kCubeDeclarations[] =
    "dcl_resource_texturecube (float, float, float, float) t0; dcl_sampler s1, mode_comparison; dcl_temps 6;";

constexpr SRunTexture kCube = {Host::Gpu::SurfaceType::Cube, kCubeSide, kCubeSide, 1, kLevels};

class GradientComparison : public testing::TestWithParam<const char*> {};

TEST_P(GradientComparison, ComparesAtTheLevelThatTheGradientsAskFor)
{
    ExpectComputeLevels(SKernelRig(GetParam()), ComputeProgram(kDeclarations, kLevelRequest), kTexture);
}

TEST_P(GradientComparison, ComparesAtTheLevelThatTheGradientsAskForInAVertexProgram)
{
    ExpectVertexLevels(SKernelRig(GetParam()), VertexProgram(kDeclarations, kLevelRequest), kTexture);
}

TEST_P(GradientComparison, ComparesACubeAtTheLevelThatTheGradientsOnItsFaceAskFor)
{
    ExpectComputeLevels(SKernelRig(GetParam()), ComputeProgram(kCubeDeclarations, kCubeLevelRequest), kCube);
}

TEST_P(GradientComparison, ComparesACubeAtTheLevelThatTheGradientsOnItsFaceAskForInAVertexProgram)
{
    ExpectVertexLevels(SKernelRig(GetParam()), VertexProgram(kCubeDeclarations, kCubeLevelRequest), kCube);
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, GradientComparison, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
