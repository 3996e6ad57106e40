// Runs whole vertex and pixel kernels on the model of the processor and compares what they leave with the reference
// interpreter.
#include "host/shader/generator.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <random>

namespace Tests {
namespace {

using namespace Orrin3D;

Reference::Vector Filled(const RunVector& value)
{
    Reference::Vector filled = {};
    for (uint32_t component = 0; component < 4; ++component) {
        filled[component] = value[component].value_or(0xDEADBEEF);
    }
    return filled;
}

bool IsComplete(const RunVector& value)
{
    return std::ranges::all_of(value, [](const auto& component) { return component.has_value(); });
}

class KernelExecution : public testing::TestWithParam<const char*> {
protected:
    Platform::Generation Generation() const { return m_Rig.Adapter.Platform.Generation; }

    // Both vertices of a thread, and a thread with one.
    void CheckVertices(const std::string& text, const Reference::STolerance& tolerance = {})
    {
        SCOPED_TRACE(text);
        const auto shader = m_Rig.Prepare(text);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(m_Rig.Compile(*shader, program), Status::Success);
        const Reference::SShader source = Reference::Assemble(text);
        const Reference::Registers vertices[] = {Reference::GenerateInputs(3), Reference::GenerateInputs(4)};
        for (const size_t count : {2u, 1u}) {
            std::vector<RunRegisters> outputs;
            ASSERT_NO_THROW(outputs = RunVertexKernel(*program, *shader, Generation(), std::span(vertices, count)));
            for (uint32_t vertex = 0; vertex < count; ++vertex) {
                Reference::SResources resources;
                const Reference::Registers expected =
                    Reference::CInterpreter(source, resources).RunVertex(vertices[vertex]);
                for (const uint32_t number : shader->Declarations().Outputs) {
                    const RunVector& actual = outputs[vertex][number];
                    EXPECT_TRUE(IsComplete(actual) && Reference::Matches(expected[number], Filled(actual), tolerance))
                        << "o" << number << " of vertex " << vertex << " of " << count << " is" << ToString(actual)
                        << " and not " << Reference::ToString(expected[number]);
                }
            }
        }
    }

    // Every width that the program has, with a full dispatch and with a partial one that has a dead pixel.
    void CheckPixels(const std::string& text, const Reference::STolerance& tolerance = {})
    {
        SCOPED_TRACE(text);
        const auto shader = m_Rig.Prepare(text);
        Plinth::CRef<CKernelProgram> program;
        ASSERT_EQ(m_Rig.Compile(*shader, program), Status::Success);
        const SPixelKernelDescription& kernel = program->Description().Pixel;
        const Reference::SShader source = Reference::Assemble(text);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> weight(0, 0.5f);
        uint32_t widths = 0;
        for (const auto& [width, variant] : {std::pair{8u, &kernel.Simd8}, {16u, &kernel.Simd16}}) {
            if (!variant->IsPresent) {
                continue;
            }
            ++widths;
            for (const uint32_t lanes : {width, width - 4}) {
                SPixelRun run{.Width = width};
                for (uint32_t lane = 0; lane < lanes; ++lane) {
                    run.Lanes.push_back({lane != 5, {weight(random), weight(random)}});
                }
                for (uint32_t vertex = 0; vertex < 3; ++vertex) {
                    run.Vertices[vertex] = Reference::GenerateInputs(10 + vertex);
                }
                SPixelResult result;
                ASSERT_NO_THROW(result = RunPixelKernel(*program, Generation(), run)) << width << " wide";
                CompareQuads(source, *shader, run, result, tolerance);
            }
        }
        EXPECT_GT(widths, 0u);
    }

    void CompareQuads(const Reference::SShader& source, const CShader& shader, const SPixelRun& run,
                      const SPixelResult& result, const Reference::STolerance& tolerance)
    {
        const auto& declarations = shader.Declarations();
        Reference::SResources resources;
        for (uint32_t quad = 0; quad < run.Lanes.size() / 4; ++quad) {
            std::array<Reference::SPixelInput, 4> pixels;
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t lane = 4 * quad + i;
                for (const uint32_t number : declarations.Inputs) {
                    const bool isConstant = declarations.Inputs[number].Interpolation == InterpolationMode::Constant;
                    pixels[i].Inputs[number] = InterpolateAt(run, lane, number, isConstant);
                }
                pixels[i].Coverage = run.Lanes[lane].IsLive;
            }
            const auto expected = Reference::CInterpreter(source, resources).RunQuad(pixels);
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t lane = 4 * quad + i;
                // The fixed functions drop the pixels that are not live, whatever a kernel writes.
                if (!run.Lanes[lane].IsLive) {
                    continue;
                }
                EXPECT_EQ(result.Written[lane], !expected[i].Discarded) << "lane " << lane;
                if (expected[i].Discarded) {
                    continue;
                }
                for (const uint32_t number : declarations.Outputs) {
                    const RunVector& actual = result.Targets[lane][number];
                    EXPECT_TRUE(IsComplete(actual) &&
                                Reference::Matches(expected[i].Targets[number], Filled(actual), tolerance))
                        << "o" << number << " of lane " << lane << " is" << ToString(actual) << " and not "
                        << Reference::ToString(expected[i].Targets[number]);
                }
            }
        }
    }

    SKernelRig m_Rig{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(, KernelExecution, testing::ValuesIn(kProfiles), [](const auto& each) { return each.param; });

TEST_P(KernelExecution, MoveVertexShaderPassesItsInputOn)
{
    CheckVertices(kMoveVertexShader);
}

TEST_P(KernelExecution, ConstantColourPixelShaderFillsItsPixels)
{
    CheckPixels(kColorPixelShader);
}

} // namespace
} // namespace Tests
