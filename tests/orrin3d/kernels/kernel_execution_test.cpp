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
    uint32_t Seed = 0;                          // of the inputs
    std::vector<Reference::Registers> Vertices; // in pairs; else two that the seed gives
};

// Edge values of floats and integers alike; each source of each lane takes another of them.
constexpr uint32_t kEdgeValues[] = {
    0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000, 0x7FC00000, 0x00000001,
    0x807FFFFF, 0x7F7FFFFF, 0x3F000000, 0xC0200000, 0x4B800001, 0xCF000000, 0x4F800000, 0x3DCCCCCD,
    0xFFFFFFFF, 0x7FFFFFFF, 0x0000001F, 0x00000020, 0x00000021, 0x0000003F, 0x00000002, 0x00000007,
    0x12345678, 0x0000FFFF, 0x00010000, 0xFFFFFFE0, 0x00000005, 0x40E00000, 0xC1F80000, 0x00800000,
};
constexpr uint32_t kEdgeCount = std::size(kEdgeValues);

uint32_t EdgeValue(uint32_t source, uint32_t slot)
{
    return kEdgeValues[(slot * (2 * source + 1) + 11 * source) % kEdgeCount];
}

// Each writes r0 and maybe r4 from r1, r2 and r3; the minimum shader model is the row's second field.
struct SOpcodeRow {
    const char* Instruction;
    uint32_t Model = 40;
};

constexpr SOpcodeRow kOpcodeRows[] = {
    {"add r0, r1, r2"},
    {"add_sat r0, -r1, |r2|"},
    {"mul r0, r1, r2"},
    {"mad r0, r1, r2, r3"},
    {"div r0, r1, r2"},
    {"dp2 r0, r1, r2"},
    {"dp3 r0, r1, r2"},
    {"dp4 r0, r1, r2"},
    {"min r0, r1, r2"},
    {"max r0, r1, r2"},
    {"frc r0, r1"},
    {"round_ne r0, r1"},
    {"round_ni r0, r1"},
    {"round_pi r0, r1"},
    {"round_z r0, r1"},
    {"sqrt r0, r1"},
    {"rsq r0, r1"},
    {"exp r0, r1"},
    {"log r0, r1"},
    {"sincos r0, r4, r1"},
    {"eq r0, r1, r2"},
    {"ne r0, r1, r2"},
    {"lt r0, r1, r2"},
    {"ge r0, r1, r2"},
    {"movc r0, r1, r2, r3"},
    {"mov r0, -|r1|"},
    {"mov_sat r0, r1"},
    {"ftoi r0, r1"},
    {"ftou r0, r1"},
    {"itof r0, r1"},
    {"utof r0, r1"},
    {"iadd r0, r1, -r2"},
    {"ineg r0, r1"},
    {"imul r4, r0, r1, r2"},
    {"umul r4, r0, r1, r2"},
    {"imad r0, r1, r2, r3"},
    {"umad r0, r1, r2, r3"},
    {"imax r0, r1, r2"},
    {"imin r0, r1, r2"},
    {"umax r0, r1, r2"},
    {"umin r0, r1, r2"},
    {"ishl r0, r1, r2"},
    {"ishr r0, r1, r2"},
    {"ushr r0, r1, r2"},
    {"and r0, r1, r2"},
    {"or r0, r1, r2"},
    {"xor r0, r1, r2"},
    {"not r0, r1"},
    {"ieq r0, r1, r2"},
    {"ine r0, r1, r2"},
    {"ilt r0, r1, r2"},
    {"ige r0, r1, r2"},
    {"ult r0, r1, r2"},
    {"uge r0, r1, r2"},
    {"udiv r0, r4, r1, r2"},
    {"mov r0.xw, r1.wzyx"},
    {"rcp r0, r1", 50},
    {"f32tof16 r0, r1", 50},
    {"f16tof32 r0, r1", 50},
    {"bfi r0, r1, r2, r3, r1.yzwx", 50},
    {"ubfe r0, r1, r2, r3", 50},
    {"ibfe r0, r1, r2, r3", 50},
    {"bfrev r0, r1", 50},
    {"countbits r0, r1", 50},
    {"firstbit_hi r0, r1", 50},
    {"firstbit_lo r0, r1", 50},
    {"firstbit_shi r0, r1", 50},
    {"uaddc r0, r4, r1, r2", 50},
    {"usubb r0, r4, r1, r2", 50},
    {"usubb r0, null, r1, r2", 50},
    {"swapc r0, r4, r1, r2, r3", 50},
};

std::string Mnemonic(std::string_view instruction)
{
    const std::string_view word = instruction.substr(0, instruction.find(' '));
    return std::string(word.substr(0, word.find("_sat")));
}

std::string OpcodeVertexShader(const SOpcodeRow& row, uint32_t model)
{
    return "vs_" + std::to_string(model / 10) + "_" + std::to_string(model % 10) +
           "; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0, position; dcl_output o1; dcl_output o2;"
           "dcl_temps 5; mov r0, l(0, 0, 0, 0); mov r4, l(0, 0, 0, 0); mov r1, v0; mov r2, v1; mov r3, v2; " +
           row.Instruction + "; mov o0, l(0, 0, 0, 1); mov o1, r0; mov o2, r4; ret";
}

// The pixel at x, y takes its sources from the immediate constants 8 y + x, 16 further and 32 further.
std::string OpcodePixelShader(const SOpcodeRow& row, uint32_t model)
{
    std::string constants;
    for (uint32_t source = 0; source < 3; ++source) {
        for (uint32_t lane = 0; lane < 16; ++lane) {
            constants += constants.empty() ? "{ " : ", { ";
            for (uint32_t component = 0; component < 4; ++component) {
                constants += (component ? ", " : "") + std::to_string(EdgeValue(source, 4 * lane + component));
            }
            constants += " }";
        }
    }
    return "ps_" + std::to_string(model / 10) + "_" + std::to_string(model % 10) + "; dcl_immediateConstantBuffer { " +
           constants +
           " }; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_output o1; dcl_temps 6;"
           "ftou r5.xy, v0.xy; imad r5.x, r5.y, l(8), r5.x; mov r1, icb[r5.x + 0]; mov r2, icb[r5.x + 16];"
           "mov r3, icb[r5.x + 32]; mov r0, l(0, 0, 0, 0); mov r4, l(0, 0, 0, 0); " +
           row.Instruction + "; mov o0, r0; mov o1, r4; ret";
}

bool IsTarget(const SShaderRegisterDeclType& output)
{
    return !output.Has(SystemValue::Depth) && !output.Has(SystemValue::DepthGreaterEqual) &&
           !output.Has(SystemValue::DepthLessEqual) && !output.Has(SystemValue::CoverageMask);
}

bool WritesDepth(const CShaderOutputDecl& outputs)
{
    return outputs.HasSystemValue(SystemValue::Depth) || outputs.HasSystemValue(SystemValue::DepthGreaterEqual) ||
           outputs.HasSystemValue(SystemValue::DepthLessEqual);
}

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
        std::vector<Reference::Registers> vertices = program.Vertices;
        if (vertices.empty()) {
            vertices = {Reference::GenerateInputs(program.Seed), Reference::GenerateInputs(program.Seed + 1)};
        }
        for (size_t first = 0; first < vertices.size(); first += 2) {
            for (const size_t count : {2u, 1u}) {
                if (count == 2 || first == 0) {
                    CheckThread(program, *kernel, *shader, resources, std::span(vertices).subspan(first, count));
                }
            }
        }
    }

    void CheckThread(const SProgram& program, const CKernelProgram& kernel, const CShader& shader,
                     const SRunResources& resources, std::span<const Reference::Registers> vertices)
    {
        const Reference::SShader source = Reference::Assemble(program.Text);
        std::vector<RunRegisters> outputs;
        ASSERT_NO_THROW(outputs = RunVertexKernel(kernel, shader, Generation(), vertices, resources));
        for (uint32_t vertex = 0; vertex < vertices.size(); ++vertex) {
            Reference::SResources reference = program.Resources;
            const Reference::Registers expected =
                Reference::CInterpreter(source, reference).RunVertex(vertices[vertex]);
            for (const uint32_t number : shader.Declarations().Outputs) {
                const RunVector& actual = outputs[vertex][number];
                EXPECT_TRUE(IsComplete(actual) &&
                            Reference::Matches(expected[number], Filled(actual), program.Tolerance(number)))
                    << "o" << number << " of vertex " << vertex << " of " << vertices.size() << " is"
                    << ToString(actual) << " and not " << Reference::ToString(expected[number]);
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
                    SPixelLane& added = run.Lanes.emplace_back(SPixelLane{.IsLive = lane != 5});
                    for (std::array<float, 2>& weights : added.Weights) {
                        weights = {sixteenths(random) / 16.0f, sixteenths(random) / 16.0f};
                    }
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
                if (WritesDepth(declarations.Outputs)) {
                    EXPECT_EQ(result.Depth[lane], expected[i].Depth) << "depth of lane " << lane;
                }
                if (declarations.Outputs.HasSystemValue(SystemValue::CoverageMask)) {
                    EXPECT_EQ(result.Coverage[lane], expected[i].Coverage) << "coverage of lane " << lane;
                }
                for (const uint32_t number : declarations.Outputs) {
                    if (!IsTarget(declarations.Outputs[number])) {
                        continue;
                    }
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

TEST_P(KernelExecution, EveryOpcodeOnEdgeValues)
{
    std::vector<Reference::Registers> vertices(16);
    for (uint32_t vertex = 0; vertex < vertices.size(); ++vertex) {
        for (uint32_t source = 0; source < 3; ++source) {
            for (uint32_t component = 0; component < 4; ++component) {
                vertices[vertex][source][component] = EdgeValue(source, 4 * vertex + component);
            }
        }
    }
    for (const SOpcodeRow& row : kOpcodeRows) {
        if (row.Model > GeneratedModel()) {
            continue;
        }
        const std::optional<Reference::Opcode> opcode = Reference::FindOpcode(Mnemonic(row.Instruction));
        ASSERT_TRUE(opcode) << row.Instruction;
        const auto tolerance = [&](uint32_t) { return Reference::ToleranceOf(*opcode); };
        CheckVertices(
            {.Text = OpcodeVertexShader(row, GeneratedModel()), .Tolerance = tolerance, .Vertices = vertices});
        CheckPixels({.Text = OpcodePixelShader(row, GeneratedModel()), .Tolerance = tolerance});
    }
}

} // namespace
} // namespace Tests
