// Runs whole vertex and pixel kernels on the model of the processor and compares what they leave with the reference
// interpreter.
#include "host/shader/generator.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <functional>
#include <random>

namespace Tests {
namespace {

using namespace Orrin3D;
using Reference::STolerance;

constexpr uint32_t kGeneratedSeeds = 12;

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

// A program and what it reads, and how closely each output must agree.
struct SProgram {
    std::string Text;
    Reference::SResources Resources = {};
    std::function<STolerance(uint32_t)> Tolerance = [](uint32_t) { return STolerance{}; };
    uint32_t Seed = 0; // of the inputs
};

class KernelExecution : public testing::TestWithParam<const char*> {
protected:
    Platform::Generation Generation() const { return m_Rig.Adapter.Platform.Generation; }
    uint32_t GeneratedModel() const { return Generation() == Platform::Generation::Welk ? 41 : 50; }

    SProgram Generated(Reference::Stage stage, uint32_t seed) const
    {
        const Reference::SGeneratedProgram generated = Reference::Generate({stage, GeneratedModel(), seed});
        return {generated.Text, generated.Resources, Reference::GeneratedTolerance, seed};
    }

    // Compiles the program, and gives the constant buffers with the immediate one.
    Plinth::CRef<CKernelProgram> Compile(const SProgram& program, Plinth::CRef<CShader>& shader,
                                         SRunResources& resources) const
    {
        std::vector<uint32_t> immediates;
        shader = m_Rig.Prepare(program.Text, &immediates);
        Plinth::CRef<CKernelProgram> kernel;
        EXPECT_EQ(m_Rig.Compile(*shader, kernel), Status::Success);
        resources.ConstantBuffers = program.Resources.ConstantBuffers;
        std::vector<Reference::Vector>& table = resources.ConstantBuffers[kImmediateConstantBuffer];
        for (size_t word = 0; word + 4 <= immediates.size(); word += 4) {
            table.push_back({immediates[word], immediates[word + 1], immediates[word + 2], immediates[word + 3]});
        }
        return kernel;
    }

    // Both vertices of a thread, and a thread with one.
    void CheckVertices(const SProgram& program)
    {
        SCOPED_TRACE(program.Text);
        Plinth::CRef<CShader> shader;
        SRunResources resources;
        const auto kernel = Compile(program, shader, resources);
        ASSERT_TRUE(kernel);
        const Reference::SShader source = Reference::Assemble(program.Text);
        const Reference::Registers vertices[] = {Reference::GenerateInputs(program.Seed),
                                                 Reference::GenerateInputs(program.Seed + 1)};
        for (const size_t count : {2u, 1u}) {
            std::vector<RunRegisters> outputs;
            ASSERT_NO_THROW(outputs =
                                RunVertexKernel(*kernel, *shader, Generation(), std::span(vertices, count), resources));
            for (uint32_t vertex = 0; vertex < count; ++vertex) {
                Reference::SResources reference = program.Resources;
                const Reference::Registers expected =
                    Reference::CInterpreter(source, reference).RunVertex(vertices[vertex]);
                for (const uint32_t number : shader->Declarations().Outputs) {
                    const RunVector& actual = outputs[vertex][number];
                    EXPECT_TRUE(IsComplete(actual) &&
                                Reference::Matches(expected[number], Filled(actual), program.Tolerance(number)))
                        << "o" << number << " of vertex " << vertex << " of " << count << " is" << ToString(actual)
                        << " and not " << Reference::ToString(expected[number]);
                }
            }
        }
    }

    // Every width that the program has, with a full dispatch and with a partial one that has a dead pixel.
    void CheckPixels(const SProgram& program)
    {
        SCOPED_TRACE(program.Text);
        Plinth::CRef<CShader> shader;
        SRunResources resources;
        const auto kernel = Compile(program, shader, resources);
        ASSERT_TRUE(kernel);
        const SPixelKernelDescription& description = kernel->Description().Pixel;
        std::mt19937 random(program.Seed);
        // Sixteenths keep the interpolation exact.
        std::uniform_int_distribution<uint32_t> sixteenths(0, 8);
        uint32_t widths = 0;
        for (const auto& [width, variant] : {std::pair{8u, &description.Simd8}, {16u, &description.Simd16}}) {
            if (!variant->IsPresent) {
                continue;
            }
            ++widths;
            for (const uint32_t lanes : {width, width - 4}) {
                SPixelRun run{.Width = width};
                for (uint32_t lane = 0; lane < lanes; ++lane) {
                    run.Lanes.push_back({lane != 5, {sixteenths(random) / 16.0f, sixteenths(random) / 16.0f}});
                }
                for (uint32_t vertex = 0; vertex < 3; ++vertex) {
                    run.Vertices[vertex] = Reference::GenerateInputs(program.Seed + vertex);
                }
                SPixelResult result;
                ASSERT_NO_THROW(result = RunPixelKernel(*kernel, *shader, Generation(), run, resources))
                    << width << " wide";
                CompareQuads(program, *shader, run, result);
            }
        }
        EXPECT_GT(widths, 0u);
    }

    void CompareQuads(const SProgram& program, const CShader& shader, const SPixelRun& run, const SPixelResult& result)
    {
        const auto& declarations = shader.Declarations();
        const Reference::SShader source = Reference::Assemble(program.Text);
        for (uint32_t quad = 0; quad < run.Lanes.size() / 4; ++quad) {
            std::array<Reference::SPixelInput, 4> pixels;
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t lane = 4 * quad + i;
                for (const uint32_t number : declarations.Inputs) {
                    pixels[i].Inputs[number] = InputAt(run, shader, lane, number);
                }
                pixels[i].Coverage = run.Lanes[lane].IsLive;
            }
            Reference::SResources reference = program.Resources;
            const auto expected = Reference::CInterpreter(source, reference).RunQuad(pixels);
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
                    EXPECT_TRUE(IsComplete(actual) && Reference::Matches(expected[i].Targets[number], Filled(actual),
                                                                         program.Tolerance(number)))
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
    CheckVertices({kMoveVertexShader});
}

TEST_P(KernelExecution, ConstantColourPixelShaderFillsItsPixels)
{
    CheckPixels({kColorPixelShader});
}

TEST_P(KernelExecution, GeneratedVertexProgramsComputeAsTheReference)
{
    for (uint32_t seed = 0; seed < kGeneratedSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CheckVertices(Generated(Reference::Stage::Vertex, seed));
    }
}

TEST_P(KernelExecution, GeneratedPixelProgramsComputeAsTheReference)
{
    for (uint32_t seed = 0; seed < kGeneratedSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CheckPixels(Generated(Reference::Stage::Pixel, seed));
    }
}

} // namespace
} // namespace Tests
