// Runs whole vertex and pixel kernels on the model of the processor and compares what they leave with the reference
// interpreter.
#include "host/shader/generator.h"
#include "orrin3d/kernels/compute_width.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"
#include "tests/support/seed_range.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <sstream>

namespace Tests {
namespace {

using namespace Orrin3D;
using Platform::Workaround;
using Reference::STolerance;

constexpr uint32_t kGeneratedSeeds = 12;
constexpr uint32_t kGeneratedComputeSeeds = 4; // each of up to four groups of up to 1,024 threads

Reference::Vector Filled(const RunVector& value)
{
    Reference::Vector filled = {};
    for (uint32_t component = 0; component < 4; ++component) {
        filled[component] = value[component].value_or(0xDEADBEEF);
    }
    return filled;
}

// What a kernel computed, as the reference is to judge it. The units answer every NaN that a float operation meets or
// makes with one NaN of their own, where the reference carries the operand's; Direct3D leaves the bits of a NaN open,
// so the units' NaN stands for whatever quiet NaN the reference holds.
Reference::Vector Executed(const RunVector& value, const Reference::Vector& expected)
{
    constexpr uint32_t kUnitsNaN = 0x7FFFFFFF;
    Reference::Vector executed = Filled(value);
    for (uint32_t component = 0; component < 4; ++component) {
        const uint32_t wanted = expected[component];
        if (executed[component] == kUnitsNaN && std::isnan(std::bit_cast<float>(wanted)) &&
            Reference::IsFloatOperationResult(wanted)) {
            executed[component] = wanted;
        }
    }
    return executed;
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
    std::map<uint32_t, SRunTexture> Textures;
    std::map<uint32_t, bool> YUVSamplers;
    std::optional<uint32_t> BilinearComparisonSampler;
    std::string ReferenceText; // what the reference runs, where the kernel is to compute otherwise than Text says
    std::map<uint32_t, uint32_t> UnorderedStrides; // of the structured views
    std::map<uint32_t, uint32_t> BufferStrides;    // of the structured shader-resource views
    std::map<uint32_t, SRunTypedBuffer> TypedUnorderedBuffers;
};

Reference::SShader ReferenceOf(const SProgram& program)
{
    return Reference::Assemble(program.ReferenceText.empty() ? program.Text : program.ReferenceText);
}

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

// For the resource forms: floats that address texels, the edges and outside them, then integers that do the same.
uint32_t AddressValue(uint32_t source, uint32_t slot)
{
    const uint32_t lane = slot / 4, component = slot % 4;
    if (source == 1) {
        const uint32_t integers[] = {lane % 5, lane / 2 % 5, lane % 4, lane % 3};
        return integers[component];
    }
    const float floats[] = {(lane % 6) * 0.2f - 0.1f, (lane * 3 % 7) * 0.15f - 0.05f, (lane % 5) * 0.6f - 0.4f,
                            (lane % 4) * 0.5f};
    return std::bit_cast<uint32_t>(floats[component] * (source == 0 ? 1.0f : -0.5f));
}

// Directions into a cube with one clear major axis each, and an array index in w.
uint32_t DirectionValue(uint32_t source, uint32_t slot)
{
    const uint32_t lane = slot / 4 + 5 * source, component = slot % 4;
    if (component == 3) {
        return std::bit_cast<uint32_t>((lane % 3) * 0.7f - 0.2f);
    }
    const float sign = (lane / 3 + component) % 2 ? -1.0f : 1.0f;
    const float minor = ((lane * 7 + component * 3) % 11) * 0.13f - 0.65f;
    return std::bit_cast<uint32_t>(component == lane % 3 ? sign * (1.5f + 0.1f * (lane % 4)) : minor);
}

using SourceValues = uint32_t (*)(uint32_t source, uint32_t slot);

std::vector<Reference::Registers> VerticesOf(SourceValues values)
{
    std::vector<Reference::Registers> vertices(16);
    for (uint32_t vertex = 0; vertex < vertices.size(); ++vertex) {
        for (uint32_t source = 0; source < 3; ++source) {
            for (uint32_t component = 0; component < 4; ++component) {
                vertices[vertex][source][component] = values(source, 4 * vertex + component);
            }
        }
    }
    return vertices;
}

// Each writes r0 and maybe r4 from r1, r2 and r3; the minimum shader model is the row's second field.
struct SOpcodeRow {
    const char* Instruction;
    uint32_t Model = 40;
    bool Doubles = false; // the shader declares that it computes in double precision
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
    {"usubb r0, null, r1, -r2", 50},
    {"swapc r0, r4, r1, r2, r3", 50},
    {"msad r0, r1, r2, r3", 50},
    {"msad r0.yw, r2.wzyx, r3.x, r1", 50},
    // Write masks and modifiers that a translation has to carry into each channel.
    {"f32tof16 r0.yz, r1.wzyx", 50},
    {"f16tof32 r0.xw, r1.yyxx", 50},
    {"frc r0.xw, -r1.zyxw"},
    {"sincos r0.yz, null, r1.xxyy"},
    {"sincos null, r4.xw, |r1|"},
    {"usubb r0, null, -r1, r2", 50},
    {"usubb r0.yw, r4.xz, r1, -r2", 50},
    {"uaddc r0.x, null, r1.y, -r2.z", 50},
    {"ftou r0.zw, -r1.xxxy"},
    {"imul null, r0.yz, r1, -r2"},
    {"udiv null, r4.xw, r1, r2"},
    {"exp r0.y, -r1.w"},
    {"log r0.xz, |r1.yyyw|"},
    {"dadd r0, r1, r2", 50, true},
    {"dmul r0.zw, r1.xyxy, -r2.zwzw", 50, true},
    {"dmax r0, r1, r2", 50, true},
    {"dmin r0.xy, r1.zw, r2.xy", 50, true},
    {"deq r0.xy, r1, r2", 50, true},
    {"dge r0.zw, r1, r2", 50, true},
    {"dlt r0.xy, r1.zwxy, r2", 50, true},
    {"dne r0.xy, r1, r2.zwxy", 50, true},
    {"dmov r0.zw, -r1.xy", 50, true},
    {"dmovc r0, r3, r1, r2", 50, true},
    {"dtof r0.xz, r1", 50, true},
    {"ftod r0, r1.yw", 50, true},
    // Double pairs and their conditions taken by position, with modifiers on whole doubles.
    {"dmovc r0.zw, r3.yx, r1, r2", 50, true},
    {"dmovc r0.xy, r3.wz, r1.zwxy, -r2", 50, true},
    {"ftod r0.zw, r1.yx", 50, true},
    {"dtof r0.yw, -r1.zwxy", 50, true},
    {"dmul r0, |r1|, r2.zwxy", 50, true},
    {"dadd r0.zw, -|r1.xyxy|, r2", 50, true},
    {"deq r0.yw, r1.zwxy, -r2", 50, true},
    // Modifiers and swizzles on every source of the expanded and replicated forms.
    {"ibfe r0.yw, r1.wzyx, -r2, r3.yyzz", 50},
    {"uaddc r0.yz, r4.zw, r1.wzyx, r2", 50},
    {"imad r0.yw, -r1, r2.wzyx, r3"},
    {"dp2_sat r0.yz, -r1.wzyx, |r2|"},
    {"umul r0.xz, r4.yw, r1.xxxx, r2.yyyy"},
    {"imul r0.yz, null, r1.zzzz, -r2.wwww"},
    {"f32tof16 r0.yw, -|r1.wzyx|", 50},
    {"rcp_sat r0.xz, -r1.wzyx", 50},
};

std::string Mnemonic(std::string_view instruction)
{
    const std::string_view word = instruction.substr(0, instruction.find(' '));
    return std::string(word.substr(0, word.find("_sat")));
}

std::string OpcodeVertexShader(const std::string& instruction, uint32_t model, const std::string& declarations = "")
{
    return "vs_" + std::to_string(model / 10) + "_" + std::to_string(model % 10) + ";" + declarations +
           "; dcl_input v0; dcl_input v1; dcl_input v2; dcl_output_siv o0, position; dcl_output o1; dcl_output o2;"
           "dcl_temps 5; mov r0, l(0, 0, 0, 0); mov r4, l(0, 0, 0, 0); mov r1, v0; mov r2, v1; mov r3, v2; " +
           instruction + "; mov o0, l(0, 0, 0, 1); mov o1, r0; mov o2, r4; ret";
}

// The pixel at x, y takes its sources from the immediate constants 8 y + x, 16 further and 32 further.
std::string OpcodePixelShader(const std::string& instruction, uint32_t model, SourceValues values = EdgeValue,
                              const std::string& declarations = "")
{
    std::string constants;
    for (uint32_t source = 0; source < 3; ++source) {
        for (uint32_t lane = 0; lane < 16; ++lane) {
            constants += constants.empty() ? "{ " : ", { ";
            for (uint32_t component = 0; component < 4; ++component) {
                constants += (component ? ", " : "") + std::to_string(values(source, 4 * lane + component));
            }
            constants += " }";
        }
    }
    return "ps_" + std::to_string(model / 10) + "_" + std::to_string(model % 10) + "; dcl_immediateConstantBuffer { " +
           constants + " };" + declarations +
           "; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_output o1; dcl_temps 6;"
           "ftou r5.xy, v0.xy; imad r5.x, r5.y, l(8), r5.x; mov r1, icb[r5.x + 0]; mov r2, icb[r5.x + 16];"
           "mov r3, icb[r5.x + 32]; mov r0, l(0, 0, 0, 0); mov r4, l(0, 0, 0, 0); " +
           instruction + "; mov o0, r0; mov o1, r4; ret";
}

// Whether a case body of the program runs on into the next case: a label follows a line that is neither a label, a
// break nor the switch that opens the labels.
bool HasFallThroughBody(const std::string& text)
{
    std::istringstream lines(text);
    std::string previous;
    for (std::string line; std::getline(lines, line); previous = line) {
        const bool isLabel = line.starts_with("case ") || line == "default";
        const bool closes = previous.starts_with("case ") || previous == "default" || previous == "break" ||
                            previous.starts_with("switch ");
        if (isLabel && !closes) {
            return true;
        }
    }
    return false;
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

    SProgram Generated(Reference::Stage stage, uint32_t seed, const Reference::SGeneratorFeatures& features = {}) const
    {
        const Reference::SGeneratedProgram generated =
            Reference::Generate({stage, GeneratedModel(), seed, 40, features});
        return {generated.Text, generated.Resources, Reference::GeneratedTolerance, seed};
    }

    // Compiles the program, and gives the constant buffers with the immediate one. Without `status` the compile must
    // succeed.
    Plinth::CRef<CKernelProgram> Compile(const SProgram& program, Plinth::CRef<CShader>& shader,
                                         SRunResources& resources, Status* status = nullptr) const
    {
        std::vector<uint32_t> immediates;
        shader = m_Rig.Prepare(program.Text, &immediates);
        if (m_Specialises && !program.Resources.ClassInstances.empty()) {
            shader->Bindings().Linkage.Bindings = BindingsOf(program);
        }
        Plinth::CRef<CKernelProgram> kernel;
        const Status compiled = m_Rig.Compile(*shader, kernel);
        if (status) {
            *status = compiled;
        } else {
            EXPECT_EQ(compiled, Status::Success);
        }
        resources.ConstantBuffers = program.Resources.ConstantBuffers;
        resources.Textures = program.Textures;
        resources.YUVSamplers = program.YUVSamplers;
        resources.BilinearComparisonSampler = program.BilinearComparisonSampler;
        resources.UnorderedStrides = program.UnorderedStrides;
        for (const auto& [slot, buffer] : program.Resources.UnorderedBuffers) {
            resources.UnorderedBuffers[slot] = buffer.Words;
            if (program.UnorderedStrides.contains(slot)) {
                resources.UnorderedCounters[slot] = buffer.Counter;
            }
        }
        resources.TypedUnorderedBuffers = program.TypedUnorderedBuffers;
        for (const auto& [slot, buffer] : program.Resources.Buffers) {
            resources.Buffers[slot] = buffer.Words;
        }
        resources.BufferStrides = program.BufferStrides;
        std::vector<Reference::Vector>& table = resources.ConstantBuffers[kImmediateConstantBuffer];
        for (size_t word = 0; word + 4 <= immediates.size(); word += 4) {
            table.push_back({immediates[word], immediates[word + 1], immediates[word + 2], immediates[word + 3]});
        }
        if (!program.Resources.ClassInstances.empty()) {
            BindClassInstances(*shader, program, resources);
        }
        return kernel;
    }

    // The class instances of the program, as the device binds them after a compile: the kernel has filled in where
    // each body lies.
    static SInterfaceBindings BindingsOf(const SProgram& program)
    {
        SInterfaceBindings bindings;
        for (const Reference::SClassInstance& instance : program.Resources.ClassInstances) {
            bindings.Instances.push_back({instance.This, instance.FunctionTable});
        }
        return bindings;
    }

    static void BindClassInstances(const CShader& shader, const SProgram& program, SRunResources& resources)
    {
        const CShaderLinkage& linkage = shader.Bindings().Linkage;
        std::vector<SInterfaceRegister> table(linkage.GetInterfaceDataRegisterCount());
        EXPECT_TRUE(linkage.BuildInterfaceDataTable(table, BindingsOf(program)));
        std::vector<Reference::Vector>& buffer = resources.ConstantBuffers[kInterfaceConstantBuffer];
        buffer.assign(table.begin(), table.end());
    }

    // Both vertices of a thread, and a thread with one.
    void CheckVertices(const SProgram& program)
    {
        SCOPED_TRACE(program.Text);
        Plinth::CRef<CShader> shader;
        SRunResources resources;
        const auto kernel = Compile(program, shader, resources);
        ASSERT_TRUE(kernel);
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
        const Reference::SShader source = ReferenceOf(program);
        std::vector<RunRegisters> outputs;
        ASSERT_NO_THROW(outputs = RunVertexKernel(kernel, shader, m_Rig.Adapter, vertices, resources));
        for (uint32_t vertex = 0; vertex < vertices.size(); ++vertex) {
            Reference::SResources reference = program.Resources;
            CTexelTextures textures(resources);
            reference.Textures = &textures;
            const Reference::Registers expected =
                Reference::CInterpreter(source, reference).RunVertex(vertices[vertex]);
            for (const uint32_t number : shader.Declarations().Outputs) {
                const RunVector& actual = outputs[vertex][number];
                EXPECT_TRUE(
                    IsComplete(actual) &&
                    Reference::Matches(expected[number], Executed(actual, expected[number]), program.Tolerance(number)))
                    << "o" << number << " of vertex " << vertex << " of " << vertices.size() << " is"
                    << ToString(actual) << " and not " << Reference::ToString(expected[number]);
            }
        }
    }

    // Every group of a generated compute program through the kernel and through the reference: each word of each
    // view, u0's vectors as the program's outputs in turn and u1's atomics bit for bit.
    bool CompilesWithUnboundedBranches(CShader& shader) const
    {
        SKernelRig rig = m_Rig;
        rig.Hardware.Platform.Compiler.MinBranchDistance = std::numeric_limits<int32_t>::min();
        rig.Hardware.Platform.Compiler.MaxBranchDistance = std::numeric_limits<int32_t>::max();
        Plinth::CRef<CKernelProgram> kernel;
        return rig.Compile(shader, kernel) == Status::Success && kernel;
    }

    void CheckComputeGroups(const Reference::SGeneratedProgram& generated)
    {
        SCOPED_TRACE(generated.Text);
        const SProgram program = {generated.Text, generated.Resources, Reference::GeneratedTolerance};
        Plinth::CRef<CShader> shader;
        SRunResources resources;
        Status status = Status::Success;
        const auto kernel = Compile(program, shader, resources, &status);
        // The one case left out: where the group needs SIMD32, a kernel longer than a branch reaches does not compile.
        // It is that case only if the same shader compiles once branches reach as far as they need.
        const SComputeGroupFacts facts = SComputeGroupFacts::Of(static_cast<CComputeShader&>(*shader).Description());
        if (status == Status::Failed &&
            PlanRyssComputeWidth(facts, m_Rig.Hardware.Platform.Compiler).PreferredWidth == 32) {
            ASSERT_TRUE(CompilesWithUnboundedBranches(*shader)) << "fails for another reason than a branch's reach";
            return;
        }
        ASSERT_EQ(status, Status::Success);
        ASSERT_TRUE(kernel);
        const SShaderBindings& declarations = shader->Bindings();
        for (const uint32_t slot : declarations.UnorderedAccessViews) {
            if (const uint32_t stride = declarations.UnorderedAccessViews[slot].Stride; stride != 0) {
                resources.UnorderedStrides[slot] = stride;
            }
        }
        for (const uint32_t slot : declarations.Resources) {
            if (const uint32_t stride = declarations.Resources[slot].Stride; stride != 0) {
                resources.BufferStrides[slot] = stride;
            }
        }
        SCOPED_TRACE(std::to_string(kernel->Description().SimdWidth) + " channels");
        const auto [x, y, z] = generated.Groups;
        std::map<uint32_t, std::vector<uint32_t>> actual;
        ASSERT_NO_THROW(actual = RunComputeGroups(*kernel, static_cast<const CComputeShader&>(*shader), m_Rig.Adapter,
                                                  generated.Groups, resources));
        Reference::SResources reference = generated.Resources;
        Reference::CInterpreter(ReferenceOf(program), reference).Dispatch(x, y, z);
        // A wrong kernel gets most of thousands of vectors wrong; the first few tell enough.
        constexpr uint32_t kReportedVectors = 8;
        uint32_t wrong = 0;
        for (const auto& [slot, buffer] : reference.UnorderedBuffers) {
            const std::vector<uint32_t>& words = actual.at(slot);
            ASSERT_EQ(words.size(), buffer.Words.size());
            for (size_t first = 0; first < words.size(); first += 4) {
                const auto vector = [&](const std::vector<uint32_t>& from) {
                    Reference::Vector value = {};
                    std::copy_n(from.begin() + static_cast<ptrdiff_t>(first), 4, value.begin());
                    return value;
                };
                const auto number = static_cast<uint32_t>(first / 4);
                const STolerance tolerance =
                    slot == 0 ? program.Tolerance(number % 3) : STolerance{Reference::Comparison::Bitwise};
                if (!Reference::Matches(vector(buffer.Words), vector(words), tolerance) &&
                    ++wrong <= kReportedVectors) {
                    ADD_FAILURE() << "u" << slot << " at byte " << 4 * first << " is "
                                  << Reference::ToString(vector(words)) << " and not "
                                  << Reference::ToString(vector(buffer.Words));
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << "vectors differ";
    }

    // Two primitives, which share a thread where objects do, with the vertex header and without. The vertices of all
    // instances of a primitive follow one another, as the reference gives them; the second integer input of each
    // vertex lies in v2.
    void CheckGeometry(const SProgram& program)
    {
        SCOPED_TRACE(program.Text);
        Plinth::CRef<CShader> prepared;
        SRunResources resources;
        const auto kernel = Compile(program, prepared, resources);
        ASSERT_TRUE(kernel);
        const auto& shader = static_cast<const CGeometryShader&>(*prepared);
        const Reference::SShader source = ReferenceOf(program);
        const uint32_t vertices = GetVertexCount(shader.Description().InputPrimitive);
        const uint32_t instances = std::max(shader.Description().InstanceCount, 1u);
        std::vector<SGeometryPrimitive> primitives(2);
        for (uint32_t p = 0; p < primitives.size(); ++p) {
            primitives[p].Id = program.Seed + p;
            for (uint32_t vertex = 0; vertex < vertices; ++vertex) {
                const uint32_t number = program.Seed + vertices * p + vertex;
                Reference::Registers& added = primitives[p].Vertices.emplace_back(Reference::GenerateInputs(number));
                added[2] = Reference::GenerateInputs(~number)[1];
            }
        }
        for (const bool rasterized : {false, true}) {
            std::vector<std::vector<SGeometryVertex>> results;
            std::vector<SGeometryInputRelease> releases;
            ASSERT_NO_THROW(results = RunGeometryKernel(*kernel, shader, m_Rig.Adapter, primitives, rasterized,
                                                        resources, &releases));
            ASSERT_EQ(results.size(), primitives.size() * instances);
            ExpectInputsReleased(releases, kernel->Description(), primitives.size());
            for (uint32_t p = 0; p < primitives.size(); ++p) {
                Reference::SResources reference = program.Resources;
                CTexelTextures textures(resources);
                reference.Textures = &textures;
                const std::vector<Reference::SEmittedVertex> expected =
                    Reference::CInterpreter(source, reference).RunGeometry(primitives[p].Vertices, primitives[p].Id);
                std::vector<SGeometryVertex> emitted;
                std::vector<bool> startsStrip;
                for (uint32_t instance = 0; instance < instances; ++instance) {
                    const std::vector<SGeometryVertex>& own = results[p * instances + instance];
                    for (uint32_t i = 0; i < own.size(); ++i) {
                        startsStrip.push_back(i == 0 || own[i - 1].EndsStrip);
                        emitted.push_back(own[i]);
                    }
                }
                ASSERT_EQ(emitted.size(), expected.size()) << "primitive " << p;
                for (uint32_t i = 0; i < expected.size(); ++i) {
                    EXPECT_EQ(emitted[i].Stream, expected[i].Stream);
                    EXPECT_EQ(startsStrip[i], expected[i].StartsStrip) << "vertex " << i << " of primitive " << p;
                    for (const uint32_t number : shader.Declarations().Outputs) {
                        const RunVector& actual = emitted[i].Outputs[number];
                        EXPECT_TRUE(IsComplete(actual) &&
                                    Reference::Matches(expected[i].Outputs[number],
                                                       Executed(actual, expected[i].Outputs[number]),
                                                       program.Tolerance(number)))
                            << "o" << number << " of vertex " << i << " of primitive " << p << " is" << ToString(actual)
                            << " and not " << Reference::ToString(expected[i].Outputs[number]);
                    }
                }
            }
        }
    }

    // Every width that the program has, with a full dispatch and with a partial one that has a dead pixel.
    // `widest`, if given, receives the widest kernel that ran.
    void CheckPixels(const SProgram& program, uint32_t* widest = nullptr)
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
        for (const auto& [width, variant] :
             {std::pair{8u, &description.Simd8}, {16u, &description.Simd16}, {32u, &description.Simd32}}) {
            if (!variant->IsPresent) {
                continue;
            }
            ++widths;
            if (widest) {
                *widest = width;
            }
            for (const uint32_t lanes : {width, width - 4}) {
                SPixelRun run{.Width = width};
                for (uint32_t lane = 0; lane < lanes; ++lane) {
                    SPixelLane& added = run.Lanes.emplace_back(
                        SPixelLane{.IsLive = lane != 5, .Depth = (lane + 1) / 32.0f, .W = 1 + lane / 8.0f});
                    for (std::array<float, 2>& weights : added.Weights) {
                        weights = {sixteenths(random) / 16.0f, sixteenths(random) / 16.0f};
                    }
                }
                for (uint32_t vertex = 0; vertex < 3; ++vertex) {
                    run.Vertices[vertex] = Reference::GenerateInputs(program.Seed + vertex);
                }
                SPixelResult result;
                ASSERT_NO_THROW(result = RunPixelKernel(*kernel, *shader, m_Rig.Adapter, run, resources))
                    << width << " wide";
                CompareQuads(program, *shader, run, result, resources);
            }
        }
        EXPECT_GT(widths, 0u);
    }

    void CompareQuads(const SProgram& program, const CShader& shader, const SPixelRun& run, const SPixelResult& result,
                      const SRunResources& resources)
    {
        const auto& declarations = shader.Declarations();
        const Reference::SShader source = ReferenceOf(program);
        Reference::SResources reference = program.Resources;
        CTexelTextures textures(resources);
        reference.Textures = &textures;
        for (uint32_t quad = 0; quad < run.Lanes.size() / 4; ++quad) {
            std::array<Reference::SPixelInput, 4> pixels;
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t lane = 4 * quad + i;
                for (const uint32_t number : declarations.Inputs) {
                    pixels[i].Inputs[number] = InputAt(run, shader, lane, number);
                }
                pixels[i].Interpolate = [&run, &shader, lane](Reference::Opcode opcode, uint32_t input,
                                                              const Reference::Vector& where) {
                    return EvaluateAt(run, shader, lane, input, opcode, where);
                };
                pixels[i].Coverage = run.Lanes[lane].IsLive;
            }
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
                    EXPECT_TRUE(
                        result.Depth[lane] && expected[i].Depth &&
                        Reference::Matches({*expected[i].Depth}, {*result.Depth[lane]}, program.Tolerance(0), 0b0001))
                        << "depth of lane " << lane << " is " << result.Depth[lane].value_or(0xDEADBEEF);
                }
                if (declarations.Outputs.HasSystemValue(SystemValue::CoverageMask)) {
                    EXPECT_EQ(result.Coverage[lane], expected[i].Coverage) << "coverage of lane " << lane;
                }
                // Only what the shader declares is defined.
                for (const Reference::SSignatureElement& output : source.Outputs) {
                    if (output.Register == Reference::kNoRegister) {
                        continue;
                    }
                    const RunVector& actual = result.Targets[lane][output.Register];
                    const Reference::Vector& wanted = expected[i].Targets[output.Register];
                    EXPECT_TRUE(Reference::Matches(wanted, Executed(actual, wanted), program.Tolerance(output.Register),
                                                   output.Mask))
                        << "o" << output.Register << " of lane " << lane << " is" << ToString(actual) << " and not "
                        << Reference::ToString(wanted);
                }
            }
        }
        for (const auto& [slot, buffer] : reference.UnorderedBuffers) {
            EXPECT_EQ(result.UnorderedBuffers.at(slot), buffer.Words) << "u" << slot;
        }
        for (const auto& [slot, view] : textures.TypedViews()) {
            EXPECT_EQ(result.UnorderedBuffers.at(slot), view.Words) << "typed u" << slot;
        }
        for (const auto& [slot, count] : resources.UnorderedCounters) {
            EXPECT_EQ(result.UnorderedCounters.at(slot), reference.UnorderedBuffers.at(slot).Counter)
                << "the counter of u" << slot;
        }
    }

    void CheckPixelForms();
    void CheckOpcodeTable();
    void CheckResourceForms();
    void CheckBufferLoads();
    void CheckWithWorkarounds(bool isOn);
    void CheckWithTuning(const SKernelTuning& tuning, uint32_t seed);
    void CheckWithoutSteps(uint32_t first, uint32_t end);

    SKernelRig m_Rig{GetParam()};
    bool m_Specialises = false; // compiles interface calls for the program's class instances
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
    for (const uint32_t seed : ::Test::Seeds(kGeneratedSeeds)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CheckVertices(Generated(Reference::Stage::Vertex, seed));
    }
}

// Seeds outside the usual range that once failed, each run in every build, ahead of the usual ones.
std::vector<uint32_t> SeedsAfter(std::span<const uint32_t> replays, uint32_t usualCount)
{
    std::vector<uint32_t> seeds(replays.begin(), replays.end());
    std::ranges::copy(::Test::Seeds(usualCount), std::back_inserter(seeds));
    return seeds;
}

constexpr uint32_t kInterfaceCallReplays[] = {
    2066, // a patch of thirty points, four channels wide: a cut copied the control data over the register after it
};

// Through the kernel that dispatches at run time, and through the one that the device compiles for the bound class
// instances, of vertex, pixel and geometry shaders. The processors before shader model 5 have no interfaces.
TEST_P(KernelExecution, InterfaceCallsReachTheBoundBodies)
{
    if (GeneratedModel() < 50) {
        GTEST_SKIP() << "no interfaces before shader model 5";
    }
    for (const uint32_t seed : SeedsAfter(kInterfaceCallReplays, kGeneratedSeeds / 2)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const bool isSpecialised : {false, true}) {
            m_Specialises = isSpecialised;
            SCOPED_TRACE(isSpecialised ? "compiled for the bound instances" : "dispatched at run time");
            CheckVertices(Generated(Reference::Stage::Vertex, seed, {.Interfaces = true}));
            CheckPixels(Generated(Reference::Stage::Pixel, seed, {.Interfaces = true}));
            CheckGeometry(Generated(Reference::Stage::Geometry, seed, {.Interfaces = true}));
            CheckGeometry(Generated(Reference::Stage::Geometry, seed,
                                    {.Interfaces = true, .InputPrimitives = true, .Instances = true}));
        }
    }
}

// Interface calls that the first channel, vertex or primitive of a thread does not make. All channels branch to one
// body, so its distance has to come from a channel on the path.
constexpr char kInterfaceDeclarations[] =
    "dcl_constantbuffer cb0[1], immediateIndexed; dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2;"
    "dcl_function_body fb3; dcl_function_table ft0 = { fb0, fb1 }; dcl_function_table ft1 = { fb2, fb3 };"
    "dcl_interface_dynamicindexed fp0[2][2] = { ft0, ft1 };";
constexpr char kInterfaceBodies[] =
    "label fb0; iadd r0.x, r0.x, l(1); ret; label fb1; iadd r0.y, r0.y, l(20); ret;"
    "label fb2; iadd r0.z, r0.z, this[0].y; ret; label fb3; iadd r0.w, r0.w, l(4000); iadd r0.x, r0.x, this[0].y; ret";

struct SInterfaceForm {
    Reference::Stage Stage;
    const char* Main;
};

constexpr SInterfaceForm kInterfaceForms[] = {
    // Vertex 0 of the pair leaves the call to vertex 1, in a conditional and in a subroutine called conditionally.
    {Reference::Stage::Vertex,
     "vs_5_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1; dcl_temps 2; mov r0, l(0, 0, 0, 0);"
     "lt r1.x, v0.x, l(0.0); if_nz r1.x; fcall fp0[0][0]; endif; mov o0, v0; mov o1, r0; ret"},
    {Reference::Stage::Vertex,
     "vs_5_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1; dcl_temps 2; mov r0, l(0, 0, 0, 0);"
     "lt r1.x, v0.x, l(0.0); callc_nz r1.x, l0; mov o0, v0; mov o1, r0; ret;"
     "label l0; and r1.y, cb0[0].x, l(1); fcall fp0[r1.y + 0][1]; ret"},
    // Pixels in odd columns call; in a loop as often as their column says, through a subroutine, on odd turns.
    {Reference::Stage::Pixel,
     "ps_5_0; dcl_input_ps_siv linear noperspective v2.xy, position; dcl_output o0; dcl_temps 2;"
     "mov r0, l(0, 0, 0, 0); ftou r1.x, v2.x; and r1.y, r1.x, l(1); if_nz r1.y; fcall fp0[1][0]; endif;"
     "mov o0, r0; ret"},
    {Reference::Stage::Pixel,
     "ps_5_0; dcl_input_ps_siv linear noperspective v2.xy, position; dcl_output o0; dcl_temps 2;"
     "mov r0, l(0, 0, 0, 0); ftou r1.x, v2.x; and r1.x, r1.x, l(3); loop; breakc_z r1.x; iadd r1.x, r1.x, l(-1);"
     "and r1.z, r1.x, l(1); callc_nz r1.z, l0; endloop; mov o0, r0; ret;"
     "label l0; ushr r1.w, r1.x, l(1); fcall fp0[r1.w + 1][1]; ret"},
    // Of two primitives only the odd one calls.
    {Reference::Stage::Geometry,
     "gs_5_0; dcl_input_siv v[3][0], position; dcl_input vPrim; dcl_inputprimitive triangle; dcl_stream m0;"
     "dcl_outputtopology pointlist; dcl_output_siv o0, position; dcl_output o1; dcl_maxout 1; dcl_temps 2;"
     "mov r0, l(0, 0, 0, 0); and r1.x, vPrim, l(1); if_nz r1.x; fcall fp0[1][1]; endif; mov o0, v[0][0];"
     "mov o1, r0; emit_stream m0; ret"},
};

TEST_P(KernelExecution, InterfaceCallsOffTheFirstChannelReachTheirBodies)
{
    if (GeneratedModel() < 50) {
        GTEST_SKIP() << "no interfaces before shader model 5";
    }
    Reference::Registers calling = {}, passing = {};
    calling[0] = {std::bit_cast<uint32_t>(-0.5f), 1, 2, 3};
    passing[0] = {std::bit_cast<uint32_t>(0.5f), 4, 5, 6};
    for (const SInterfaceForm& form : kInterfaceForms) {
        std::string text = form.Main;
        text.insert(text.find(';') + 1, kInterfaceDeclarations);
        SProgram program{.Text = text + ";" + kInterfaceBodies, .Vertices = {passing, calling, calling, passing}};
        program.Resources.ConstantBuffers[0] = {{1, 0, 0, 0}};
        program.Resources.ClassInstances = {{1, {0, 300, 0, 0}}, {0, {0, 5000, 0, 0}}};
        for (const bool isSpecialised : {false, true}) {
            m_Specialises = isSpecialised;
            form.Stage == Reference::Stage::Vertex  ? CheckVertices(program)
            : form.Stage == Reference::Stage::Pixel ? CheckPixels(program)
                                                    : CheckGeometry(program);
        }
    }
}

// A geometry program has a kernel without the vertex header and one with it. Where a body that emits lies between a
// call and the body it reaches, the distance differs between the two, and each kernel has to read its own from the
// table, which is loaded or, for a call through a known element, pushed with the constants.
struct SGeometryInterfaceCall {
    const char* Fault;
    const char* Call;
    const char* Inputs = "dcl_input_siv v[3][0], position; dcl_inputprimitive triangle";
};

// A patch of more than 16 points runs four channels wide, where a value may lie in the upper half of its register.
constexpr char kLargePatch[] = "dcl_input v[17][0]; dcl_inputprimitive patch17";

constexpr SGeometryInterfaceCall kGeometryInterfaceCalls[] = {
    {"the kernel with the header took the distance of the one without",
     "xor r1.y, cb0[0].x, l(1); fcall fp0[r1.y + 0][0]"},
    {"a distance pushed with the constants was read from their first dword in either kernel", "fcall fp0[0][0]"},
    {"the first live channel and the distance picked from it went to the lower half of their registers",
     "xor r1.y, cb0[0].x, l(1); fcall fp0[r1.y + 0][0]", kLargePatch},
    {"the same, called with a literal index", "fcall fp0[1][0]", kLargePatch},
};

constexpr char kEmittingBodies[] =
    "label fb0; mov o0, v[2][0]; mov o1, r0; emit_stream m0; ret; label fb1; mov o0, v[2][0]; mov o1, r0;"
    "emit_stream m0; ret; label fb2; iadd r0.z, r0.z, this[0].y; ret; label fb3; iadd r0.w, r0.w, l(4000);"
    "iadd r0.x, r0.x, this[0].y; ret";

TEST_P(KernelExecution, GeometryInterfaceCallsReachTheirBodiesFromEitherKernel)
{
    if (GeneratedModel() < 50) {
        GTEST_SKIP() << "no interfaces before shader model 5";
    }
    for (const SGeometryInterfaceCall& row : kGeometryInterfaceCalls) {
        SCOPED_TRACE(row.Fault);
        const std::string text =
            std::string("gs_5_0;") + kInterfaceDeclarations + row.Inputs +
            "; dcl_stream m0; dcl_outputtopology pointlist;"
            "dcl_output_siv o0, position; dcl_output o1; dcl_maxout 3; dcl_temps 2; mov r0, l(0, 0, 0, 0);" +
            row.Call + "; mov o0, v[1][0]; mov o1, r0; emit_stream m0; ret;" + kEmittingBodies;
        SProgram program{.Text = text};
        program.Resources.ConstantBuffers[0] = {{1, 0, 0, 0}};
        program.Resources.ClassInstances = {{1, {0, 300, 0, 0}}, {0, {0, 5000, 0, 0}}};
        for (const bool isSpecialised : {false, true}) {
            m_Specialises = isSpecialised;
            CheckGeometry(program);
        }
    }
}

TEST_P(KernelExecution, GeneratedGeometryProgramsEmitAsTheReference)
{
    for (const uint32_t seed : ::Test::Seeds(kGeneratedSeeds)) {
        SCOPED_TRACE(seed);
        CheckGeometry(Generated(Reference::Stage::Geometry, seed));
    }
}

constexpr uint32_t kInstancedGeometryReplays[] = {
    2389, // 24 points in three instances: a read that only instance 0 made took instance 1's vertex count's register
};

// A generated program of 24 input points in three instances, cut down while it still failed. Instance 1 skips the
// branch in which instance 0 reads v[19][0]; the payload of that read, whose header is copied in on all channels, took
// the register of the vertex count that instance 1 kept meanwhile, and instance 1 emitted one vertex in place of five.
// Which registers meet depends on the whole program, which is why it is this long.
constexpr char kInstanceSkippingARead[] = R"(gs_5_0
dcl_immediateConstantBuffer { { 6, 2147483648, 487253179, 2147483647 }, { 3976571430, 1684104831, 7, 2607449594 }, { 65535, 4294967288, 0, 1260815290 }, { 4294967293, 3674045539, 1734834337, 0 }, { 2, 2147483648, 3786332840, 2547707475 }, { 1, 0, 2711548259, 3749991274 }, { 4, 156804307, 1309553999, 3283975356 }, { 1, 7, 4294967289, 127756986 } }
dcl_constantbuffer cb0[8], dynamicIndexed
dcl_constantbuffer cb1[8], dynamicIndexed
dcl_input v[24][0]
dcl_input v[24][1]
dcl_input vPrim
dcl_inputprimitive patch24
dcl_input v[24][2]
dcl_input vGSInstanceID
dcl_gsinstances 3
dcl_stream m0
dcl_outputtopology trianglestrip
dcl_output_siv o0, position
dcl_output o1
dcl_output o2
dcl_maxout 56
dcl_temps 20
dcl_indexableTemp x0[4], 4
dcl_indexableTemp x1[4], 4
mov r0, v[19][2].xyzw
mov r1, v[20][2].xyzw
mov r2, v[14][2].yyzw
mov r3, l(-5, 0, -688237878, 2074360187)
mov r4, v[12][0].xyzw
mov r5, v[14][0].xwyw
mov r6, v[8][0].xyzx
mov r7, l(0.000000, -6.500000, 5.000000, -4.250000)
mov r8, v[5][0].ywyw
mov r10, v[6][0].xyzw
mov r11, l(-2.000000, -1.000000, 0.000000, -1.000000)
mov x0[0], |r7.xyzw|
mov x1[0], r3.xxxx
mov x0[1], |r5.xyzw|
mov x1[1], v[9][1].yzxz
mov x0[2], -cb0[5].xxyw
mov x1[2], r1.xyzw
and r14.x, r0.x, l(3)
mov x0[3], v[14][0].xyzw
mov x1[3], cb1[r14.x + 4].zxxx
iadd r0, r0, vPrim
mov o0, r4.zxyx
mov o1, cb1[4].ywwx
mov o2, r10
emit_stream m0
mov o0, -r6.wzzy
mov o1, r1.zwyy
mov o2, r10
emit_stream m0
iadd r1, r1, vGSInstanceID.xxxx
and r15.x, r0.x, l(3)
loop
breakc_z r15.x
iadd r15.x, r15.x, l(-1)
mov r4, v[r15.x + 0][0]
mov o0, r7.wxyx
mov o1, icb[2].ywwx
mov o2, r10
emit_stream m0
endloop
and r12.x, r1.y, l(1)
if_nz r12.x
mov o0, |r6.wzxz|
mov o1, l(-1740956943, -234019074, 2147483647, 0)
mov o2, r10
emit_stream m0
cut_stream m0
mov o0, r4.xyzw
mov o1, r3.wyyy
mov o2, r10
emit_stream m0
mov o0, v[19][0].wzzy
mov o1, r1.xwxx
mov o2, r10
emit_stream m0
endif
mad r11.xw, r10.ywzw, l(0.3, -0.45, 0.1, 0.5), r6.xywx
add r12, |r8|, l(0.5)
dp4 r8.yz, l(6.750000, -4.000000, 7.000000, -8.000000), r7.yyzw
movc_sat r7.xyzw, r2.xyzy, l(0.000000, 1.000000, 1.500000, 6.250000), |r5.xyzw|
and r14.y, icb[3].y, l(1)
mov x1[r14.y + 1].xyz, r3.wzxz
itof r9.xyzw, r12
if_z r12.x
and r15.x, v[6][1].y, l(3)
loop
breakc_z r15.x
mad r8.xw, r5.zzxw, r7.wxzy, |r7.yxwz|
breakc_nz r12.x
endloop
mov r2.xyzw, x1[2].zwzz
movc r0.xz, r0.wyzw, icb[r14.x + 1].xyzw, l(-6)
else
uge r12.x, l(317315087), l(7)
if_z r12.x
umad r1.xyzw, r0.yywy, r3.wxyy, l(0, -1116260348, 1906217890, 0)
mad r8.xyzw, r7.yyyz, r4.zzww, r7.xyzw
endif
and r14.y, r0.w, l(3)
mov r2.xyzw, x1[r14.y + 0].xwwy
endif
add r12, |r5|, l(0.5)
log r10.xyzw, r12
imul r3.yz, r1.xy, r2.zyyz, icb[1].zxzz
ibfe r0.xyw, r2.yzwz, icb[3].zywz, r1.yzxy
if_nz r12.x
call l0
endif
swapc r1, r2, v[21][2].xyxw, r2.xyzw, v[6][1].xyzw
and r12, l(-2147483648, 0, 1, -1719946765), l(7)
loop
ige r12.x, r15.x, l(2)
breakc_nz r12.x
mov r0.zw, x1[0].xyyw
mul r12, -r5.xyzw, l(0.4)
exp_sat r11.xyzw, r12
iadd r15.x, r15.x, l(1)
endloop
and r14.x, r0.w, l(3)
movc r2.xz, r0.xyzw, r0.yyxz, icb[r14.x + 4].wzzx
imad r12, r12, l(31), r1
imad r12, r12, l(31), r2
imad r12, r12, l(31), r3
mul r13, r9, l(16.0)
imad r12, r12, l(31), r13
mov o0, r8.wxyy
mov o1, r12
add o2, r10, r11
emit_stream m0
ret
label l0
mov r16.x, l(0)
loop
ilt r12.x, r16.x, l(3)
breakc_z r12.x
iadd r16.x, r16.x, l(1)
call l1
and r14.y, l(65535), l(1)
mov r5.xyzw, x0[r14.y + 1].wxxw
retc_z r2.w
endloop
usubb r0.xz, r0.yw, r1.wyzz, l(-406177261, 1038791855, 4, 32)
min r9.xyzw, r5.xwzz, r5.ywxy
ret
label l1
mov r18.x, l(0)
loop
uge r12.x, r18.x, l(3)
breakc_nz r12.x
iadd r3.x, r2.xyzw, r18.x
mad r10.xzw, r6.yxwy, l(0.3, -0.45, 0.1, 0.5), -|r6.xyzw|
iadd r18.x, r18.x, l(1)
endloop
movc r0.xz, l(-507386826), r1.wwyz, r1.xyzw
and r14.y, r0.z, l(1)
mov x1[r14.y + 1].xzw, r0.zyzw
ret)";

TEST_P(KernelExecution, AReadThatOneInstanceSkipsLeavesTheOtherInstancesVertexCount)
{
    if (GeneratedModel() < 50) {
        GTEST_SKIP() << "no instances before shader model 5";
    }
    SProgram program{.Text = kInstanceSkippingARead, .Tolerance = Reference::GeneratedTolerance, .Seed = 2389};
    program.Resources.ConstantBuffers[0] = {
        {0x00000000, 0xc0b80000, 0x40700000, 0xbf800000}, {0x40b80000, 0xc0d80000, 0x40d00000, 0x00000000},
        {0xbfc00000, 0xc0e00000, 0x40f80000, 0x40d00000}, {0xc0900000, 0xbf400000, 0xbf800000, 0x40a80000},
        {0x40500000, 0xc0f00000, 0x40a80000, 0x40300000}, {0x40800000, 0x40d00000, 0xbf800000, 0x40980000},
        {0x40700000, 0xc0e00000, 0xbf000000, 0x3f000000}, {0x40200000, 0xc0a00000, 0x40b00000, 0x3f800000},
    };
    program.Resources.ConstantBuffers[1] = {
        {0x5ed48fbf, 0xd6e6c5e2, 0x00000004, 0x00000000}, {0x0000001f, 0x416d2769, 0x049ad0ef, 0xb3bcc779},
        {0xffffffff, 0x52d257c5, 0x0000001f, 0x00000001}, {0x00000020, 0x00000001, 0xfffffffd, 0x51f0029e},
        {0x1ba2fe25, 0x8beead27, 0xfffffffa, 0x00000001}, {0x00000005, 0x13e3e6d3, 0xe3917e17, 0x4df758ea},
        {0x4059160d, 0x00000003, 0x80000000, 0x00000006}, {0xdfba42f8, 0xa9baa096, 0x00000000, 0x00000008},
    };
    CheckGeometry(program);
}

// Geometry programs of every input primitive, patches of more than 16 points among them, and of several instances.
TEST_P(KernelExecution, GeneratedGeometryProgramsOfEveryPrimitiveAndInstancingEmitAsTheReference)
{
    for (const uint32_t seed : SeedsAfter(kInstancedGeometryReplays, kGeneratedSeeds)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CheckGeometry(Generated(Reference::Stage::Geometry, seed, {.InputPrimitives = true, .Instances = true}));
    }
}

// Seeds outside the usual range that once failed, each run in every build.
constexpr uint32_t kComputeReplays[] = {
    2312, // sixteen channels with a split barrier: the register that the gateway fills was spilled and lent to others
    4552, // the same at thirty-two channels
    2313, // a kernel of thirty-two channels, which spilled, branched too far, and failed the compile instead of SIMD16
};

// Groups of one to 1,024 threads over a few groups, at the width that each program's kernel takes. One program in four
// has no barrier and shares nothing. A third run on the small configuration, whose smaller budget of threads makes the
// largest groups take SIMD32, which larger parts only try and drop once it spills; a fifth on parts that pack the ids
// and split the barrier.
TEST_P(KernelExecution, GeneratedComputeProgramsComputeAsTheReference)
{
    if (Generation() == Platform::Generation::Welk) {
        GTEST_SKIP() << "a Welk runs compute shaders on the CPU";
    }
    const Platform::SAdapterInfo adapter = m_Rig.Adapter;
    std::vector<uint32_t> seeds(std::begin(kComputeReplays), std::end(kComputeReplays));
    std::ranges::copy(::Test::Seeds(kGeneratedComputeSeeds), std::back_inserter(seeds));
    for (const uint32_t seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        m_Rig.Adapter = adapter;
        m_Rig.Adapter.Set(Platform::Capability::SmallConfiguration, seed % 3 == 1);
        m_Rig.Adapter.Set(Workaround::PackedLocalIds, seed % 5 == 2);
        m_Rig.Adapter.Set(Workaround::SplitBarrier, seed % 5 == 2);
        m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
        CheckComputeGroups(Reference::Generate({Reference::Stage::Compute,
                                                GeneratedModel(),
                                                seed,
                                                40,
                                                {.SharedMemory = seed % 4 != 3, .ThreadGroups = true}}));
    }
}

TEST_P(KernelExecution, GeneratedPixelProgramsComputeAsTheReference)
{
    for (const uint32_t seed : ::Test::Seeds(kGeneratedSeeds)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CheckPixels(Generated(Reference::Stage::Pixel, seed));
    }
}

// Case bodies that end without a break, where the lanes that reach a body also run the next one's.
TEST_P(KernelExecution, GeneratedSwitchBodiesFallThroughAsInTheReference)
{
    uint32_t programs = 0;
    uint32_t falling = 0;
    for (const uint32_t seed : ::Test::Seeds(kGeneratedSeeds)) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        for (const Reference::Stage stage : {Reference::Stage::Vertex, Reference::Stage::Pixel}) {
            const SProgram program = Generated(stage, seed, {.FallThroughBodies = true});
            ++programs;
            falling += HasFallThroughBody(program.Text);
            stage == Reference::Stage::Vertex ? CheckVertices(program) : CheckPixels(program);
        }
    }
    // About two programs in three have one.
    EXPECT_GE(3 * falling, programs) << falling << " of " << programs << " programs have a body that falls through";
}

// Indexed temporaries keep nearly every generated pixel program at eight channels; without them many run sixteen wide
// as well, with all the flow control of the others.
TEST_P(KernelExecution, GeneratedPixelProgramsWithoutIndexedTemporariesComputeAsTheReferenceAtEachWidth)
{
    uint32_t wide = 0;
    for (uint32_t seed = 0; seed < kGeneratedSeeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        uint32_t widest = 0;
        CheckPixels(Generated(Reference::Stage::Pixel, seed, {.IndexedTemps = false}), &widest);
        wide += widest >= 16;
    }
    EXPECT_GE(wide, 2u);
}

// The smallest forms of generated programs that once computed wrongly, each with what went wrong.
struct SReducedProgram {
    const char* Fault;
    Reference::Stage Stage;
    const char* Text;
};

const SReducedProgram kReducedPrograms[] = {
    {"every channel breaks out of a switch inside a loop, and the copies for the switch's end stood between its "
     "while and the break's target, which then named the while of the outer loop",
     Reference::Stage::Vertex,
     "vs_5_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1; dcl_temps 3; mov r0, l(0, 0, 0, 0);"
     "mov r1, v0; loop; ige r2.x, r0.x, l(4); breakc_nz r2.x; iadd r0.x, r0.x, l(1); switch r0.x; case l(2);"
     "case l(3); iadd r1.y, r1.y, r0.x; break; endswitch; endloop; mov o0, l(0, 0, 0, 1.0); mov o1, r1; ret"},
    {"a count that every channel has alike was kept in one channel, but the copies that carry it round its loop "
     "wrote only the channels still in the loop, so it stood still once the first channel had left",
     Reference::Stage::Pixel,
     "ps_4_1; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_temps 3; ftou r0.xy, v0.xy;"
     "and r0.x, r0.x, l(1); mov r1.x, l(0); mov r2, l(0, 0, 0, 0); loop; uge r0.z, r1.x, l(64); breakc_nz r0.z;"
     "iadd r1.y, r1.x, l(1); ult r0.w, r0.x, r1.y; breakc_nz r0.w; iadd r2.x, r2.x, r1.x; mov r1.x, r1.y; endloop;"
     "mov o0, r2; ret"},
    {"channels left a loop at different turns, and what its count read after the loop was kept in one channel, which "
     "held the count of the last turn for all",
     Reference::Stage::Pixel,
     "ps_4_1; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_temps 3; ftou r0.xy, v0.xy;"
     "and r0.x, r0.x, l(1); mov r1.x, l(0); loop; iadd r1.x, r1.x, l(1); ult r0.w, r0.x, r1.x; breakc_nz r0.w;"
     "endloop; iadd r2.x, r1.x, l(5); mov r2.yzw, l(0, 0, 0, 0); mov o0, r2; ret"},
    {"the same through the phi of a loop with a second way out", Reference::Stage::Pixel,
     "ps_4_1; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_temps 3; ftou r0.xy, v0.xy;"
     "and r0.x, r0.x, l(1); mov r1.xy, l(0, 0, 0, 0); loop; uge r0.z, r1.x, l(64); breakc_nz r0.z;"
     "iadd r1.y, r1.x, l(1); ult r0.w, r0.x, r1.y; breakc_nz r0.w; mov r1.x, r1.y; endloop; iadd r2.x, r1.y, l(5);"
     "mov r2.yzw, l(0, 0, 0, 0); mov o0, r2; ret"},
    {"a value merged where the ways of an if meet again, which only some channels took, was computed once, in one "
     "channel, as though every channel had come the same way, because both of the values it merges are alike in all",
     Reference::Stage::Pixel,
     "ps_4_1; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_temps 3;"
     "dcl_indexableTemp x0[2], 4; mov r0, l(0, 0, 0, 0); mov r1, l(0, 0, 0, 0); mov x0[1], l(5, 6, 7, 8);"
     "ftou r2, v0.xyxy; if_z r2.x; ine r0.w, r0.xyzw, r1.zzxy; mov r1, x0[1]; endif; iadd o0, r0, r1; ret"},
};

TEST_P(KernelExecution, ReducedProgramsComputeAsTheReference)
{
    for (const SReducedProgram& row : kReducedPrograms) {
        SCOPED_TRACE(row.Fault);
        const SProgram program = {.Text = row.Text, .Seed = 1};
        row.Stage == Reference::Stage::Vertex  ? CheckVertices(program)
        : row.Stage == Reference::Stage::Pixel ? CheckPixels(program)
                                               : CheckGeometry(program);
    }
}

// A generated pixel program in the shapes of compiled code, reduced, with the resources of its seed. The switch's
// default comes last in the code and falls through into the case body before it; the channels that break out of the
// default wait behind the switch while the thread runs that body for the others, and a constant that the body loads
// into every channel once took the register in which the waiting channels kept a value.
constexpr char kDefaultFallingIntoAnEarlierCase[] =
    "ps_4_1; "
    "dcl_immediateConstantBuffer { { 2164657150, 1579909347, 3533057288, 2147483648 }, { 1340844599, 65535, 1, 0 }, { "
    "2012034961, 4294967293, 4294967293, 1215081907 }, { 185836490, 3175924196, 4294967293, 2766673752 }, { "
    "1781831069, 3, 3158088888, 1841802472 }, { 0, 2157809116, 4294967294, 1098117266 }, { 65535, 2831213309, "
    "2216483128, 1 }, { 0, 0, 2606742292, 2244953458 } }; "
    "dcl_constantbuffer cb0[8], dynamicIndexed; dcl_constantbuffer cb1[8], dynamicIndexed; "
    "dcl_input_ps constant v0; dcl_input_ps constant v1; dcl_input_ps_siv linear noperspective v2.xy, position; "
    "dcl_output o0; dcl_output o1; dcl_output o2; "
    "dcl_temps 20; dcl_indexableTemp x0[4], 4; dcl_indexableTemp x1[4], 4; mov r0, v1.xywy; "
    "mov r1, v1.xyzw; mov r2, v1.zzwy; mov r3, l(-1930705254, 1939820176, -2126697390, 827049706); "
    "mov r5, v0.zywx; mov r6, v0.zxzx; mov r7, l(-2.000000, -0.250000, 2.250000, 0.000000); "
    "mov r8, v0.xyxy; mov r9, v0.yxxx; mov x0[2], cb0[0].yxyz; mov x1[2], cb1[1].xzyy; "
    "mov x0[3], -r6.xyyy; ftou r12, v2.xyxy; imad r0, r12, l(1, 7, 2654435761, 40503), r0; "
    "imad r1, r12.yxyx, r12, r1; and r12, r0, l(7); utof r4, r12; ieq r12.x, r12.x, l(5); "
    "discard_nz r12.x; and r14.y, r2.z, l(1); mov r6.xy, x0[r14.y + 2].xyzw; "
    "and r12.x, l(-1816810921), l(7); switch r12.x; default; and r12.x, r0.y, l(4); breakc_z r12.x; "
    "utof r7.xzw, r12; and r14.x, r1.y, l(3); add r8.xz, r8, cb0[r14.x + 1].yyww; "
    "mul r12, r6.xyyw, l(0.4); exp_sat r11.xyzw, r12; ishr r12, r2.zyzx, l(24); case l(2); "
    "mov r3.yzw, r2.zwwy; mov r0.zw, x1[2].yzyz; mul r9.xyzw, r6.xwzz, l(-2.000000); "
    "add r9.xyzw, r9, r5.xwxy; and r12.x, cb1[4].z, l(7); switch r12.x; case l(6); "
    "max r4.xzw, r12, l(-8.0); case l(1); endswitch; imul null, r0.xyw, icb[r14.x + 0].wwzw, r3.xyyy; "
    "endswitch; rsq r10.xyzw, r12; and r12.x, r2.w, l(7); switch r12.x; case l(7); switch r12.x; "
    "endswitch; endswitch; and r12.x, r2.z, l(7); switch r12.x; case l(4); imad r12, r12, l(31), r13; "
    "mul r13, r9, l(16.0); imad r12, r12, l(31), r13; if_nz r0.w; endif; if_nz r0.z; endif; "
    "mov o1.y, r12; if_nz r3.x; add o2.z, r10, r11; endif; add o2.xyw, r10, r11; if_nz r12.x; ret; "
    "endif; breakc_nz r12.x; iadd r3.xyz, v1.xyzw, r3.xxxy; if_nz r12.x; endif; "
    "movc r7.xz, r2.xyzw, r4.wwxz, |r5.wzxy|; endswitch; add r9.xyw, r7.xyzw, v0.xywz; "
    "min r5.xyzw, |cb0[3].xxzw|, -r7.zxzz; add r12, |r4|, l(0.5); log r11.xyzw, r12; mov r12, r0; "
    "imad r12, r12, l(31), r1; imad r12, r12, l(31), r3; mul r13, r4, l(16.0); "
    "imad r12, r12, l(31), r13; mul r13, r5, l(16.0); imad r12, r12, l(31), r13; mul r13, r6, l(16.0); "
    "imad r12, r12, l(31), r13; mul r13, r9, l(16.0); imad r12, r12, l(31), r13; if_nz r1.y; "
    "mov o0.xyw, r9.xyzw; mov o0.xyw, -r7.yxyy; endif; mov o0.z, r8.xzzz; mov o1, r12; add o2, r10, r11";

TEST_P(KernelExecution, ChannelsThatBreakOutOfADefaultKeepTheirValuesWhileItFallsIntoAnEarlierCase)
{
    SProgram program = Generated(Reference::Stage::Pixel, 191, {.CompiledShapes = true});
    program.Text = kDefaultFallingIntoAnEarlierCase;
    CheckPixels(program);
}

// Interpolation makes the inputs inexact; the flat ones and the mask are moved.
constexpr STolerance kInterpolated = {Reference::Comparison::Untyped, 4};

constexpr const char* kPixelForms[] = {
    // Every interpolation mode of a pixel, into several targets.
    "ps_4_0; dcl_input_ps linear v0; dcl_input_ps linear centroid v1; dcl_input_ps linear noperspective v2;"
    "dcl_input_ps linear noperspective centroid v3; dcl_input_ps constant v4; dcl_output o0; dcl_output o1;"
    "dcl_output o2; dcl_output o3; dcl_output o4; mov o0, v0; mov o1, v1; mov o2, v2; mov o3, v3; mov o4, v4; ret",
    // Targets that are written in part, out of order, and one left alone.
    "ps_4_0; dcl_input_ps linear v0; dcl_output o1; dcl_output o2; dcl_output o5; mov o5.yw, v0.x; mov o1, v0.wzyx;"
    "mov o5.xz, v0.y; mov o2, l(0, 0, 0, 0); ret",
    "ps_4_0; dcl_input_ps linear v0; dcl_output o0; dcl_temps 1; lt r0.x, v0.x, v0.y; discard_nz r0.x;"
    "mov o0, v0; ret",
    "ps_4_0; dcl_input_ps linear v0; dcl_output o0; dcl_temps 1; ge r0.x, v0.z, v0.w; if_nz r0.x; discard_z r0.x;"
    "mov o0, v0.yyyy; ret; endif; mul o0, v0, v0; ret",
    "ps_4_0; dcl_input_ps linear v0; dcl_output o0; dcl_output oDepth; mov o0, v0; mov_sat oDepth, v0.z; ret",
    // Conservative depth that keeps its promise.
    "ps_5_0; dcl_input_ps_siv linear noperspective v1.z, position; dcl_input_ps linear v0; dcl_output o0;"
    "dcl_output oDepthGE; mov o0, v0; add_sat oDepthGE, v1.z, |v0.w|; ret",
    "ps_5_0; dcl_input_ps linear v0; dcl_input_ps_siv linear noperspective v2.xyzw, position; dcl_output o0;"
    "dcl_output oDepthLE; mul o0, v2, v0; add_sat oDepthLE, v2.z, -|v0.x|; ret",
    "ps_4_1; dcl_input_ps linear v0; dcl_output o0; dcl_output oMask; dcl_temps 1; mov o0, v0; ftou r0.x, v0.x;"
    "and oMask, r0.x, l(1); ret",
    "ps_4_1; dcl_input_ps linear sample v0; dcl_input_ps linear noperspective sample v1; dcl_output o0;"
    "dcl_output o1; mov o0, v0; mov o1, v1.wzyx; ret",
    // A shader that runs per sample and reads centroids too, which some adapters fetch for it.
    "ps_4_1; dcl_input_ps linear sample v0; dcl_input_ps linear centroid v1; dcl_input_ps linear noperspective "
    "centroid v2; dcl_output o0; dcl_output o1; dcl_output o2; mov o0, v0; mov o1, v1.wzyx; mov o2, v2; ret",
    // Conservative depth where no input holds the position: the kernel clamps against the rasterised depth, which it
    // adds after the other inputs, and a promise kept leaves the value alone, whatever the first input holds.
    "ps_5_0; dcl_input_ps linear v0; dcl_input_ps linear v1; dcl_output o0; dcl_output oDepthGE; add o0, v1, v0;"
    "mov oDepthGE, l(1.0); ret",
    // Derivatives of either precision.
    "ps_5_0; dcl_input_ps linear v0; dcl_input_ps linear v1; dcl_output o0; dcl_output o1; dcl_output o2; dcl_temps 1;"
    "deriv_rtx_coarse o0, v0; deriv_rty_fine o1, v0.wzyx; deriv_rtx_fine r0, v1; deriv_rty_coarse r0.yw, v1.xxyy;"
    "mov o2, r0; ret",
    // Attributes evaluated where the shader asks.
    "ps_5_0; dcl_input_ps linear v0; dcl_input_ps linear noperspective v1; dcl_input_ps linear centroid v2;"
    "dcl_output o0; dcl_output o1; dcl_output o2; dcl_output o3; dcl_temps 1; eval_centroid o0, v0;"
    "eval_sample_index o1, v1.yxwz, l(2); eval_snapped o2.xzw, v2, l(5, -8, 0, 0); eval_snapped r0, v1, l(-3, 7, 0, 0);"
    "mov o3, r0; ret",
    "ps_5_0; dcl_input_ps linear v0; dcl_input_ps linear noperspective v1; dcl_output o0; dcl_output o1; dcl_temps 1;"
    "mul r0.xyz, v0.xyzx, l(16.0, 16.0, 4.0, 0); ftoi r0.xyz, r0.xyzx; and r0.z, r0.z, l(3);"
    "eval_snapped o0, v1.wzyx, r0.xyxx; eval_sample_index o1, v0, r0.z; ret",
};

// Each pixel stores its own words, reads them back and counts itself in one more; dead ones must leave all alone.
constexpr char kPixelStores[] =
    "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps constant v1; dcl_uav_raw u1;"
    "dcl_output o0; dcl_temps 2; ftou r0.xy, v0.xy; imad r0.x, r0.y, l(8), r0.x; ishl r0.x, r0.x, l(4);"
    "store_raw u1.xyzw, r0.x, v1.wzyx; atomic_iadd u1, l(256), r0.x; ld_raw r1, r0.x, u1; iadd o0, r1, r0.xxxx;"
    "atomic_or u1, l(260), r0.x; atomic_umax u1, l(264), r0.y; atomic_imin u1, l(268), -r0.x; atomic_xor u1, l(272),"
    "r0.x; atomic_and u1, l(276), r0.y; ret";

// Each pixel loads its element of a typed view of one uint and of one float, stores it changed and loads it back, adds
// to it atomically, and stores to its element of views of four uints and four floats; loads and stores past the end
// find nothing.
constexpr char kPixelTypedViews[] =
    "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_typed_buffer (uint,uint,uint,uint) u4;"
    "dcl_uav_typed_buffer (float,float,float,float) u5; dcl_uav_typed_buffer (uint,uint,uint,uint) u6;"
    "dcl_uav_typed_buffer (float,float,float,float) u7; dcl_output o0; dcl_output o1; dcl_temps 4;"
    "ftou r0.xy, v0.xy; imad r0.x, r0.y, l(8), r0.x; ld_uav_typed r1.x, r0.xxxx, u4.xxxx;"
    "ld_uav_typed r1.y, r0.xxxx, u5.yxzw; ld_uav_typed r1.z, l(1000, 0, 0, 0), u4.xxxx;"
    "iadd r2, r1.xxxx, r0.xyxy; store_uav_typed u4.xyzw, r0.xxxx, r2.yxzw;"
    "mul r3, r1.yyyy, l(2.0, 0.5, -1.0, 4.0); store_uav_typed u5.xyzw, r0.xxxx, r3.zxyw;"
    "ld_uav_typed r1.w, r0.xxxx, u4.xxxx; imm_atomic_iadd r2.z, u4, r0.xxxx, l(7);"
    "store_uav_typed u6.xyzw, r0.xxxx, r2.wzyx; store_uav_typed u7.xyzw, r0.xxxx, r3;"
    "store_uav_typed u6.xyzw, l(1000, 0, 0, 0), r2; mov o0, r1; mov o1, r2; ret";

// Each pixel takes a number from the counter of one structured view and gives one back to that of another, and sets
// the bit of its number in a raw view, so that what the pixels did is the same in whichever order they did it.
constexpr char kPixelCounters[] =
    "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u1; dcl_uav_structured u2, 4;"
    "dcl_uav_structured u3, 4; dcl_output o0; dcl_temps 3; imm_atomic_alloc r0.x, u2; imm_atomic_consume r0.y, u3;"
    "ushr r1.xy, r0.xyxx, l(5, 5, 0, 0); ishl r1.xy, r1.xyxx, l(2, 2, 0, 0); iadd r1.y, r1.y, l(32);"
    "ishl r2.xy, l(1, 1, 0, 0), r0.xyxx; atomic_or u1, r1.x, r2.x; atomic_or u1, r1.y, r2.y; ftou o0, v0.xyxy; ret";

// Each pixel has an element of 16 bytes in a structured view and in a raw one, in which it stores, loads and makes
// every atomic that returns the old value, and those that do not, with values on both sides of each comparison.
constexpr char kPixelViewAtomics[] =
    "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_structured u2, 16; dcl_uav_raw u3;"
    "dcl_output o0; dcl_output o1; dcl_output o2; dcl_output o3; dcl_temps 7; ftou r0.xy, v0.xy;"
    "imad r0.x, r0.y, l(8), r0.x; mov r0.z, l(8); ishl r0.w, r0.x, l(4); iadd r3, r0.xxxx, l(3, 0x80000000, -7, "
    "0xFFFF);"
    "mov r1, l(0, 0, 0, 0); mov r6.x, r0.x; mov r6.y, l(12); store_structured u2.xyz, r0.x, l(0), r3.wzyx;"
    "ld_structured r1.xyz, r0.x, l(4), u2.zxyy; imm_atomic_iadd r2.x, u2, r0.xz, r0.y;"
    "imm_atomic_exch r2.y, u2, r0.xz, l(5); imm_atomic_cmp_exch r2.z, u2, r0.xz, l(5), r3.y;"
    "imm_atomic_cmp_exch r2.w, u2, r0.xz, l(5), r3.z; atomic_cmp_store u2, r0.xz, r3.y, r3.x;"
    "atomic_cmp_store u2, r6.xy, r3.w, r3.z; atomic_imax u2, r0.xz, r3.z; atomic_umin u2, r6.xy, r3.w;"
    "imm_atomic_imax r4.x, u3, r0.w, r3.z; imm_atomic_umin r4.y, u3, r0.w, r3.y; iadd r5.x, r0.w, l(4);"
    "imm_atomic_imin r4.z, u3, r5.x, r3.z; imm_atomic_umax r4.w, u3, r5.x, r3.w; iadd r5.y, r0.w, l(8);"
    "imm_atomic_and r5.z, u3, r5.y, r3.w; imm_atomic_or r5.w, u3, r5.y, r3.y; iadd r6.y, r0.w, l(12);"
    "imm_atomic_xor r5.x, u3, r6.y, r3.x; atomic_imax u3, r6.y, r3.z; atomic_umin u3, r5.y, r3.z;"
    "ld_raw r6.xzw, r0.w, u3.yxzw; imm_atomic_iadd r5.y, u3, r6.y, r3.x; mov o0, r2; mov o1, r4; mov o2, r5;"
    "iadd o3, r6, r1; ret";

void KernelExecution::CheckPixelForms()
{
    for (const char* text : kPixelForms) {
        const auto model = static_cast<uint32_t>(10 * (text[3] - '0') + (text[5] - '0'));
        if (model <= GeneratedModel()) {
            CheckPixels({.Text = text, .Tolerance = [](uint32_t) { return kInterpolated; }});
        }
    }
    // A power computed through the logarithm, which a kernel may fuse into one power or keep as it is.
    const auto powers = [](uint32_t) { return STolerance{Reference::Comparison::Float, 0, 1e-6, 0.002}; };
    CheckVertices({.Text = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; dcl_temps 1;"
                           "log r0, |v0.yxwz|; mul r0, r0, v1.wzyx; exp o0, r0; ret",
                   .Tolerance = powers});
    CheckPixels({.Text = "ps_4_0; dcl_input_ps linear v0; dcl_output o0; dcl_temps 1; log r0, |v0|;"
                         "mul r0, r0, l(2.5, -1.5, 0.5, 3.0); exp o0, r0; ret",
                 .Tolerance = powers});
    if (GeneratedModel() >= 50) {
        SProgram stores = {.Text = kPixelStores};
        stores.Resources.UnorderedBuffers[1].Words.resize(80);
        stores.Resources.UnorderedBuffers[1].Words[276 / 4] = 0xFFFFFFFF; // for the AND
        CheckPixels(stores);
        SProgram atomics = {.Text = kPixelViewAtomics, .UnorderedStrides = {{2, 16}}};
        for (const uint32_t slot : {2, 3}) {
            std::vector<uint32_t>& words = atomics.Resources.UnorderedBuffers[slot].Words;
            for (uint32_t word = 0; word < 4 * 64; ++word) {
                words.push_back((word * 0x01030507u) ^ (slot == 2 ? 0x80000005u : 0x7FFF0003u));
            }
        }
        CheckPixels(atomics);

        SProgram typed = {.Text = kPixelTypedViews};
        using enum RunFormat;
        for (const auto& [slot, format] :
             {std::pair{4u, R32Uint}, {5u, R32Float}, {6u, R32G32B32A32Uint}, {7u, R32G32B32A32Float}}) {
            SRunTypedBuffer& view = typed.TypedUnorderedBuffers[slot];
            view.Format = format;
            const uint32_t channels = format == R32Uint || format == R32Float ? 1 : 4;
            for (uint32_t word = 0; word < 64 * channels; ++word) {
                // Quarters keep the products of the floats exact.
                view.Words.push_back(format == R32Float ? std::bit_cast<uint32_t>(static_cast<float>(word % 9) / 4 - 1)
                                                        : word * 0x01030507u ^ 0x80000005u);
            }
        }
        CheckPixels(typed);

        SProgram counters = {.Text = kPixelCounters, .UnorderedStrides = {{2, 4}, {3, 4}}};
        counters.Resources.UnorderedBuffers[1].Words.resize(16);
        counters.Resources.UnorderedBuffers[2] = {.Words = std::vector<uint32_t>(4), .Counter = 40};
        counters.Resources.UnorderedBuffers[3] = {.Words = std::vector<uint32_t>(4), .Counter = 100};
        CheckPixels(counters);
    }
}

void KernelExecution::CheckOpcodeTable()
{
    const std::vector<Reference::Registers> vertices = VerticesOf(EdgeValue);
    for (const SOpcodeRow& row : kOpcodeRows) {
        if (row.Model > GeneratedModel()) {
            continue;
        }
        const std::optional<Reference::Opcode> opcode = Reference::FindOpcode(Mnemonic(row.Instruction));
        ASSERT_TRUE(opcode) << row.Instruction;
        const auto tolerance = [&](uint32_t) { return Reference::ToleranceOf(*opcode); };
        const std::string declarations = row.Doubles ? "dcl_globalFlags enableDoublePrecisionFloatOps" : "";
        CheckVertices({.Text = OpcodeVertexShader(row.Instruction, GeneratedModel(), declarations),
                       .Tolerance = tolerance,
                       .Vertices = vertices});
        CheckPixels({.Text = OpcodePixelShader(row.Instruction, GeneratedModel(), EdgeValue, declarations),
                     .Tolerance = tolerance});
    }
}

using Gpu = Host::Gpu::SurfaceType;

const std::map<uint32_t, SRunTexture> kTextures = {
    {0, {Gpu::Texture1D, 8, 1, 1, 2}},
    {1, {Gpu::Texture1D, 8, 1, 3, 2, true}},
    {2, {Gpu::Texture2D, 4, 4, 1, 2}},
    {3, {Gpu::Texture2D, 4, 4, 3, 2, true}},
    {4, {Gpu::Texture3D, 4, 4, 4, 2}},
    // With one level, an implicit one is the same on every implementation.
    {5, {Gpu::Texture2D, 4, 4, 1, 1}},
    {6, {Gpu::Texture2D, 4, 4, 3, 1, true}},
    {7, {Gpu::Cube, 4, 4, 1, 1}},
    {8, {Gpu::Cube, 4, 4, 2, 1, true}},
    {9, {Gpu::Buffer, 8}},
    {10, {Gpu::Texture2D, 4, 4, 1, 1, false, 4}},
    {11, {Gpu::Texture2D, 4, 4, 3, 1, true, 4}},
    {12, {Gpu::Texture2D, 4, 4, 1, 1, false, 2}},
    {13, {Gpu::Texture2D, 4, 4, 1, 1, false, 8}},
    {14, {Gpu::Texture1D, 8, 1, 1, 1}},
    {15, {Gpu::Texture1D, 8, 1, 3, 1, true}},
    {16, {Gpu::Texture3D, 4, 4, 4, 1}},
};

constexpr char kTextureDeclarations[] =
    "dcl_resource_texture1d (float, float, float, float) t0; dcl_resource_texture1darray (float, float, float, float) "
    "t1;"
    "dcl_resource_texture2d (float, float, float, float) t2; dcl_resource_texture2darray (float, float, float, float) "
    "t3;"
    "dcl_resource_texture3d (float, float, float, float) t4; dcl_resource_texture2d (float, float, float, float) t5;"
    "dcl_resource_texture2darray (float, float, float, float) t6; dcl_resource_texturecube (float, float, float, "
    "float) t7;"
    "dcl_resource_buffer (float, float, float, float) t9; dcl_sampler s0, mode_default; dcl_sampler s1, "
    "mode_comparison;"
    "dcl_resource_texture2dms(4) (float, float, float, float) t10;"
    "dcl_resource_texture2dmsarray(4) (float, float, float, float) t11;"
    "dcl_resource_texture2dms(2) (float, float, float, float) t12;"
    "dcl_resource_texture1d (float, float, float, float) t14; dcl_resource_texture1darray (float, float, float, float) "
    "t15; dcl_resource_texture3d (float, float, float, float) t16";
constexpr char kCubeArray[] = "; dcl_resource_texturecubearray (float, float, float, float) t8";
constexpr char kEightSamples[] = "; dcl_resource_texture2dms(8) (float, float, float, float) t13";

// r1 holds float coordinates, r2 integer ones and r3 smaller floats. The second field: whether a vertex shader may
// have the form.
struct SResourceForm {
    const char* Instruction;
    bool InVertexShader = true;
    uint32_t Model = 40;
    SourceValues Values = AddressValue;
};

// r1 holds float coordinates, r2 integer ones and r3 smaller floats.
const SResourceForm kResourceForms[] = {
    {"ld r0, r2, t0", true},
    {"ld r0, r2.xzyw, t1.yxwz", true},
    {"ld r0, r2, t2", true},
    {"ld_aoffimmi(-1,1,0) r0.xzw, r2, t2.wzyx", true},
    {"ld r0, r2, t3.zzxy", true},
    {"ld r0, r2, t4", true},
    {"sample_l r0, r1, t0, s0, r1.w", true},
    {"sample_l_aoffimmi(1,0,0) r0, r1.xzyw, t1, s0, r1.w", true},
    {"sample_l r0, r1, t2.yxwz, s0, r1.w", true},
    {"sample_l r0.yw, r1, t3, s0, r1.w", true},
    {"sample_l_aoffimmi(1,-2,1) r0, r1, t4, s0, r1.w", true},
    {"sample_l r0, -r1, t2, s0, r3.w", true},
    {"resinfo r0, r2.w, t2", true},
    {"resinfo_uint r0, r2.z, t3.wzyx", true},
    {"resinfo_rcpFloat r0, r2.w, t4", true},
    {"resinfo r0, r2.y, t1", true},
    {"resinfo r0, r2.x, t7", true},
    {"resinfo_uint r0, r2.w, t8.yxzw", true, 41},
    {"resinfo r0.xyw, l(0), t10", true},
    {"resinfo_rcpFloat r0, r2.z, t11.wzyx", true, 41},
    {"sample r0, r1, t5, s0", false},
    {"sample_aoffimmi(-2,1,0) r0.xz, r1, t6.wwxy, s0", false},
    {"sample_b r0, r1, t6, s0, r3.x", false},
    {"sample_d r0, r1, t5, s0, r3, r3.yxwz", true},
    {"sample r0, |r1|, t6, s0", false},
    // The level that the gradients ask for.
    {"mul r4, r1, l(8.0, 2.0, 1.0, 1.0); sample r0, r4, t2, s0", false},
    {"mul r4, r1, l(1.0, 6.0, 3.0, 1.0); sample_b r0.xzw, r4, t3.yxzw, s0, r3.x", false},
    {"mul r4, r1, l(4.0, 4.0, 2.0, 1.0); sample r0, r4, t4, s0; sample_b r4, r4, t0, s0, l(-0.5)", false},
    {"mul r4, r3, l(40.0); sample_d r0, r1, t2.wzyx, s0, r4, r3", true},
    {"lod r0.xy, r1, t5, s0; lod r4.xy, r1.yxzw, t6.yxzw, s0", false, 41},
    {"mul r4, r1, l(4.0, 0.5, 1.0, 1.0); lod r0.yw, r4, t2.xxxy, s0; lod r4.xy, r1, t0, s0; lod r4.zw, r4, t4.zzxy, s0",
     false, 41},
    {"sample_l r0, r1, t7, s0, l(0)", true, 40, DirectionValue},
    {"sample r0.xzw, -r1, t7.zxyw, s0", false, 40, DirectionValue},
    {"sample_d r0, r1, t7, s0, r3, r2", true, 40, DirectionValue},
    {"sample_l r0, r1, t8.yxwz, s0, l(0)", true, 41, DirectionValue},
    {"sample_d r0.xyw, r1, t8, s0, r3, r2", true, 41, DirectionValue},
    {"sample_b r0, |r1|, t8.wzyx, s0, l(0.5)", false, 41, DirectionValue},
    {"ld r0, r2.x, t9", true},
    {"ld r0.yw, r2.y, t9.zxwy", true},
    {"ld r0, r2.x, t9; ld r4, r2.y, t9.yxzw", true}, // two loads of one buffer are not merged into one message
    {"bufinfo r0, t9; bufinfo r4.yw, t9.wzyx", true, 50},
    {"sampleinfo r0, t2.yxwz", true, 41},
    {"sampleinfo_uint r0.zw, t3.xxxy", true, 41},
    {"samplepos r0, t2.yxzw, r2.x", true, 41},
    {"samplepos r0, t10.yxzw, r2.x", true, 41},
    {"samplepos r0.xzw, t11.wxyz, r2.z", true, 41},
    {"samplepos r0.yw, t12.yxzw, r2.y", true, 41},
    {"samplepos r0, t13.xywz, r2.x; samplepos r4, t13, r2.z; iadd r4.x, r2.x, l(4); samplepos r4.zw, t13.zzxy, r4.x",
     true, 50},
    {"gather4 r0, r1, t5, s0", true, 41},
    {"gather4_aoffimmi(1,-1,0) r0.xyw, r1.zwxy, t6.yxzw, s0", true, 41},
    {"gather4 r0.xyw, r1.wzyx, t5.yxzw, s0", true, 41},
    {"gather4 r0.xzw, r1, t8.wzyx, s0", true, 41, DirectionValue},
    {"gather4 r0, r1.zxyw, t7.yxzw, s0", true, 41, DirectionValue},
    {"gather4_po r0.yw, r1, r2.yx, t5.wzyx, s0", true, 50},
    {"gather4_po r0, r1.yxzw, r2.zw, t6.yxwz, s0", true, 50},
    {"ldms r0, r2, t10, r2.w", true},
    {"ldms_aoffimmi(1,-1,0) r0.xzw, r2.xyzw, t11.wzyx, r2.y", true, 41},
    {"sampleinfo r0, t10.yxwz", true, 41},
    {"sampleinfo_uint r0.zw, t11.xxxy", true, 41},
    // References that pass some texels and fail others.
    {"mul r4.x, r1.z, l(16); sample_c r0.xz, r1, t5.yxzw, s1, r4.x", false},
    {"mul r4.x, r1.z, l(16); sample_c_lz r0, r1.yxzw, t6, s1, r4.x", true},
    {"mul r4.x, r1.w, l(40); sample_c_lz r0.yw, r1, t7.x, s1, -r4.x", true, 41, DirectionValue},
    {"mul r4.x, r1.z, l(20); gather4_c r0, r1, t5, s1, r4.x", true, 50},
    {"mul r4.x, r1.w, l(40); gather4_c r0.xzw, r1, t8.zxyw, s1, r4.x", true, 50, DirectionValue},
    {"mul r4.x, r1.w, l(40); sample_c_lz r0, r1, t8.yxwz, s1, r4.x", true, 41, DirectionValue},
    {"mul r4.x, r1.x, l(16); sample_c r0.yz, r1, t0, s1, -r4.x", false},
    {"mul r4.x, r1.z, l(16); gather4_po_c r0.xyw, r1, r2.xy, t6.zyxw, s1, r4.x", true, 50},
    // Modifiers on coordinates, gradients, levels, biases and references, where they go before anything else.
    {"sample_d r0, r1, t5, s0, -r3, |r3.yxwz|", false},
    {"sample_d r0, -r1.zyxw, t7, s0, |r3|, -r2", false, 40, DirectionValue},
    {"sample_d r0.yz, r1, t8.wzyx, s0, -r3.zyxw, r2", false, 41, DirectionValue},
    {"sample_l r0, r1, t3, s0, -r3.w", true},
    {"sample_l_aoffimmi(1,-1,0) r0, r1, t3, s0, |r3.w|", true},
    {"sample_b r0, -r1.yxzw, t6, s0, -r3.x", false},
    {"sample_c_lz r0.zw, -r1.yxzw, t5.xxxy, s1, r3.x", true},
    {"mul r4.x, r1.w, l(40); gather4_c r0.yw, -r1.zyxw, t7.wzyx, s1, -r4.x", true, 50, DirectionValue},
    {"gather4_aoffimmi(-1,1,0) r0.zw, -r1, t3.wzyx, s0", true, 41},
    {"lod r0.yw, -r1, t6.zzxy, s0", false, 41},
    // Results that a resource swizzle moves, repeats or inverts.
    {"ld_aoffimmi(1,0,0) r0.yw, r2.yxzw, t1.zzxy", true},
    {"ldms r0.zw, r2.yxzw, t11.xxxy, -r2.w", true, 41},
    {"samplepos r0.zw, t10.xxxy, r2.x; samplepos r4.xy, t12.yxxy, r2.w", true, 41},
    {"resinfo_rcpFloat r0.yzw, r2.x, t3.wxyz", true},
    {"resinfo_rcpFloat r0, r2.x, t1.xyxy", true},
    {"resinfo_uint r0, r2.w, t2.wwww", true},
    // The dimensions that the forms above leave out, on textures of one level where the level would be implicit.
    {"sample r0, r1, t14, s0; sample_aoffimmi(-2,0,0) r4.xzw, r1.yxzw, t14.wzyx, s0", false},
    {"sample_aoffimmi(3,0,0) r0.yw, r1, t15.zxyw, s0", false},
    {"sample_aoffimmi(1,-1,2) r0, r1, t16.yxwz, s0", false},
    {"sample r0.xzw, r1, t8.yxzw, s0", false, 41, DirectionValue},
    {"sample_b r0, r1, t7.wzyx, s0, r3.x", false, 40, DirectionValue},
    {"sample_b_aoffimmi(-1,0,0) r0, -r1, t15, s0, r3.y", false},
    {"sample_b r0.xy, r1.zxyw, t16, s0, r3.z", false},
    {"sample_d_aoffimmi(2,0,0) r0, r1, t14.yxwz, s0, r3, r3.yxwz", true},
    {"sample_d r0.yzw, r1, t15, s0, -r3, r3", true},
    {"sample_d_aoffimmi(1,1,0) r0, r1, t6.zyxw, s0, r3, |r3.wzyx|", true},
    {"sample_d_aoffimmi(0,-1,1) r0.xw, r1.zxyw, t16, s0, r3, r3.yxwz", true},
    {"mul r4.x, r1.x, l(16); sample_c_aoffimmi(1,0,0) r0, r1, t15.yxzw, s1, r4.x", false},
    {"mul r4.x, r1.z, l(16); sample_c_aoffimmi(-1,1,0) r0.yw, r1, t6, s1, r4.x", false},
    {"mul r4.x, r1.w, l(40); sample_c r0, r1, t7.yxwz, s1, r4.x", false, 40, DirectionValue},
    {"mul r4.x, r1.w, l(40); sample_c r0.xz, -r1, t8, s1, r4.x", false, 41, DirectionValue},
    {"mul r4.x, r1.x, l(16); sample_c_lz_aoffimmi(2,0,0) r0, r1, t14.wzyx, s1, r4.x", true},
    {"mul r4.x, r1.x, l(16); sample_c_lz r0.xyw, r1.yxzw, t15, s1, -r4.x", true},
    {"mul r4.x, r1.z, l(20); gather4_c_aoffimmi(1,0,0) r0.xzw, r1, t6.yxzw, s1, r4.x", true, 50},
    {"mul r4.x, r1.z, l(20); gather4_po_c r0, r1.yxzw, r2.wz, t5.wzyx, s1, r4.x", true, 50},
    {"lod r0.xzw, r1, t1.yxzw, s0", false, 41},
    {"sample_b r0.yzw, r1, t5.zxyw, s0, -r3.y", false},
    {"resinfo_uint r0.xzw, r2.w, t0.yxzw; resinfo r4, r2.x, t14", true},
};

std::string ResourceDeclarations(const SResourceForm& form)
{
    return kTextureDeclarations + std::string(form.Model >= 41 ? kCubeArray : "") +
           (form.Model >= 50 ? kEightSamples : "");
}

// The dimensions over which each form is judged, as Direct3D admits them, and whether it takes immediate offsets. The
// level of detail of a cube is left out: the model and the reference choose it differently where a quad spans faces.
struct SFormDimensions {
    std::string_view Form;
    std::vector<std::string_view> Dimensions;
    bool TakesOffsets = false;
};

const std::vector<SFormDimensions>& FormDimensions()
{
    const std::vector<std::string_view> sampled = {"1d", "1darray", "2d", "2darray", "3d", "cube", "cubearray"};
    const std::vector<std::string_view> compared = {"1d", "1darray", "2d", "2darray", "cube", "cubearray"};
    const std::vector<std::string_view> gathered = {"2d", "2darray", "cube", "cubearray"};
    static const std::vector<SFormDimensions> forms = {
        {"ld", {"buffer", "1d", "1darray", "2d", "2darray", "3d"}, true},
        {"ldms", {"2dms", "2dmsarray"}, true},
        {"sample", sampled, true},
        {"sample_b", sampled, true},
        {"sample_d", sampled, true},
        {"sample_l", sampled, true},
        {"sample_c", compared, true},
        {"sample_c_lz", compared, true},
        {"gather4", gathered, true},
        {"gather4_c", gathered, true},
        {"gather4_po", {"2d", "2darray"}},
        {"gather4_po_c", {"2d", "2darray"}},
        {"lod", {"1d", "1darray", "2d", "2darray", "3d"}},
        {"resinfo", {"1d", "1darray", "2d", "2darray", "3d", "cube", "cubearray", "2dms", "2dmsarray"}},
        {"sampleinfo", {"2dms", "2dmsarray"}},
        {"samplepos", {"2dms", "2dmsarray"}},
        {"bufinfo", {"buffer"}},
    };
    return forms;
}

std::string DimensionName(const SRunTexture& texture)
{
    if (texture.Type == Gpu::Buffer) {
        return "buffer";
    }
    const std::string arrayed = texture.Arrayed ? "array" : "";
    if (texture.Samples > 1) {
        return "2dms" + arrayed;
    }
    return (texture.Type == Gpu::Texture1D   ? "1d"
            : texture.Type == Gpu::Texture2D ? "2d"
            : texture.Type == Gpu::Texture3D ? "3d"
                                             : "cube") +
           arrayed;
}

TEST(KernelExecutionTables, HaveEveryArithmeticOpcodeAndEveryResourceFormOverEachOfItsDimensions)
{
    for (const uint32_t model : {41u, 50u}) {
        for (uint32_t number = 0; number < Reference::kOpcodeCount; ++number) {
            const auto opcode = static_cast<Reference::Opcode>(number);
            const std::string_view name = Reference::InfoOf(opcode).Name;
            if (Reference::InfoOf(opcode).Kind == Reference::OpcodeKind::Arithmetic &&
                Reference::FirstModelOf(opcode) <= model) {
                EXPECT_TRUE(std::ranges::any_of(
                    kOpcodeRows,
                    [&](const SOpcodeRow& row) { return row.Model <= model && Mnemonic(row.Instruction) == name; }))
                    << name << " of shader model " << model;
            }
        }
    }
    std::set<std::pair<std::string, std::string>> judged;
    std::set<std::string> offset;
    for (const SResourceForm& row : kResourceForms) {
        std::istringstream instructions(row.Instruction);
        for (std::string instruction; std::getline(instructions, instruction, ';');) {
            std::istringstream words(instruction);
            std::string form, operand;
            words >> form;
            if (const size_t offsets = form.find("_aoffimmi"); offsets != std::string::npos) {
                form.erase(offsets);
                offset.insert(form);
            }
            for (const std::string_view suffix : {"_sat", "_uint", "_rcpFloat"}) {
                if (form.ends_with(suffix)) {
                    form.erase(form.size() - suffix.size());
                }
            }
            while (words >> operand) {
                if (operand.starts_with('t') && operand.size() > 1 && std::isdigit(operand[1])) {
                    judged.insert({form, DimensionName(kTextures.at(std::stoul(operand.substr(1))))});
                }
            }
        }
    }
    for (const SFormDimensions& form : FormDimensions()) {
        for (const std::string_view dimension : form.Dimensions) {
            EXPECT_TRUE(judged.contains({std::string(form.Form), std::string(dimension)}))
                << form.Form << " of a " << dimension;
        }
        EXPECT_TRUE(!form.TakesOffsets || offset.contains(std::string(form.Form))) << form.Form << " with offsets";
    }
}

// Loads from a raw view t20 and a structured view t21 of 16-byte elements, at addresses that r2's small integers make.
constexpr const char* kBufferLoads[] = {
    "and r4.x, r2.x, l(7); ishl r4.x, r4.x, l(2); ld_raw r0.xzw, r4.x, t20.wzyx; ld_raw r4.y, l(8), t20.yyyy",
    "and r4.y, r2.y, l(1); ishl r4.y, r4.y, l(3); ld_structured r0.xzw, r2.x, r4.y, t21.yxyx;"
    "ld_structured r4.yz, r2.z, l(4), t21.xxyx",
};

void KernelExecution::CheckBufferLoads()
{
    constexpr char kDeclarations[] = "dcl_resource_raw t20; dcl_resource_structured t21, 16";
    SProgram program = {.BufferStrides = {{21, 16}}};
    for (const uint32_t slot : {20, 21}) {
        std::vector<uint32_t>& words = program.Resources.Buffers[slot].Words;
        for (uint32_t word = 0; word < 4 * 16; ++word) {
            words.push_back(word * 0x01010101u + slot);
        }
    }
    for (const char* instruction : kBufferLoads) {
        program.Text = OpcodeVertexShader(instruction, GeneratedModel(), kDeclarations);
        program.Vertices = VerticesOf(AddressValue);
        CheckVertices(program);
        program.Text = OpcodePixelShader(instruction, GeneratedModel(), AddressValue, kDeclarations);
        program.Vertices = {};
        CheckPixels(program);
    }
}

void KernelExecution::CheckResourceForms()
{
    for (const SResourceForm& form : kResourceForms) {
        if (form.Model > GeneratedModel()) {
            continue;
        }
        const std::string declarations = ResourceDeclarations(form);
        if (form.InVertexShader) {
            CheckVertices({.Text = OpcodeVertexShader(form.Instruction, GeneratedModel(), declarations),
                           .Vertices = VerticesOf(form.Values),
                           .Textures = kTextures});
        }
        CheckPixels({.Text = OpcodePixelShader(form.Instruction, GeneratedModel(), form.Values, declarations),
                     .Textures = kTextures});
    }
    // Enough waiting on the sampler that a 32-wide pixel kernel pays on Welk.
    std::string chain = "sample r0, r1, t5, s0";
    for (uint32_t i = 0; i < 12; ++i) {
        chain += "; mul r4.xy, r0.xyxx, l(0.01, 0.02, 0, 0); sample r0, r4.xyxx, t5, s0";
    }
    CheckBufferLoads();
    uint32_t widest = 0;
    CheckPixels(
        {.Text = OpcodePixelShader(chain, GeneratedModel(), AddressValue, kTextureDeclarations), .Textures = kTextures},
        &widest);
    EXPECT_EQ(widest, Generation() == Platform::Generation::Welk ? 32u : 16u);
}

// The text without the immediate texel offsets that the adapters which drop them lose: in the vertex stages those of
// every form but the samples with gradients, the multisample load and, after Welk, the gathers; in a pixel shader those
// of the multisample load alone.
std::string WithoutDroppedOffsets(std::string text, bool isPixel, bool isWelk)
{
    constexpr std::string_view kOffsets = "_aoffimmi(";
    for (size_t at = text.find(kOffsets); at != std::string::npos; at = text.find(kOffsets, at + 1)) {
        const size_t start = text.find_last_of(" ;", at) + 1;
        const std::string_view mnemonic = std::string_view(text).substr(start, at - start);
        const bool isKept =
            mnemonic == "ldms" || mnemonic.starts_with("sample_d") || (mnemonic.starts_with("gather4") && !isWelk);
        if (isPixel ? mnemonic == "ldms" : !isKept) {
            text.erase(at, text.find(')', at) + 1 - at);
        }
    }
    return text;
}

// The bit that drops texel offsets is the one that changes what a kernel computes, into what its shader computes
// without them.
TEST_P(KernelExecution, KernelsOfAdaptersThatDropTexelOffsetsSampleWithoutThem)
{
    m_Rig.Adapter.Set(Workaround::DropTexelOffsets);
    m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
    const bool isWelk = Generation() == Platform::Generation::Welk;
    for (const SResourceForm& form : kResourceForms) {
        if (form.Model > GeneratedModel() ||
            std::string_view(form.Instruction).find("_aoffimmi") == std::string_view::npos) {
            continue;
        }
        const std::string declarations = ResourceDeclarations(form);
        if (form.InVertexShader) {
            const std::string text = OpcodeVertexShader(form.Instruction, GeneratedModel(), declarations);
            CheckVertices({.Text = text,
                           .Vertices = VerticesOf(form.Values),
                           .Textures = kTextures,
                           .ReferenceText = WithoutDroppedOffsets(text, false, isWelk)});
        }
        const std::string text = OpcodePixelShader(form.Instruction, GeneratedModel(), form.Values, declarations);
        CheckPixels({.Text = text, .Textures = kTextures, .ReferenceText = WithoutDroppedOffsets(text, true, isWelk)});
    }
}

// On adapters that clamp the array index, a sample beyond the 512th slice of an array, or beyond the 85th cube of a
// cube array, takes the last one below that, as the reference does when given that index, in every form and stage
// alike; a load's index is an integer and passes unchanged.
TEST_P(KernelExecution, KernelsOfAdaptersThatClampTheArrayIndexSampleNoFurtherThanTheLimit)
{
    m_Rig.Adapter.Set(Workaround::ClampArrayIndex);
    m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
    const std::map<uint32_t, SRunTexture> textures = {{0, {Gpu::Texture1D, 4, 1, 600, 1, true}},
                                                      {1, {Gpu::Texture2D, 4, 1, 600, 1, true}},
                                                      {2, {Gpu::Cube, 1, 1, 90, 1, true}}};
    const std::string declarations =
        "dcl_resource_texture1darray (float, float, float, float) t0;"
        "dcl_resource_texture2darray (float, float, float, float) t1;"
        "dcl_resource_texturecubearray (float, float, float, float) t2; dcl_sampler s0, mode_default;"
        "dcl_sampler s1, mode_comparison";
    // The texels of slice 511 are below the reference of 35000, those of slice 599 above it; those of the +y faces of
    // cubes 84 and 88 lie on either side of 33000.
    struct SCase {
        const char* Instruction;
        const char* AsClamped;
        uint32_t Model = 41;
        bool IsPixelOnly = false; // it takes the level from the derivatives of its address
    };
    const SCase kCases[] = {
        {"sample r0, l(0.1, 560.0, 0, 0), t0, s0", "sample r0, l(0.1, 511.0, 0, 0), t0, s0", 41, true},
        {"sample_b r0.yw, l(0.6, 0.5, 599.0, 0), t1.zyxw, s0, l(0.5)",
         "sample_b r0.yw, l(0.6, 0.5, 511.0, 0), t1.zyxw, s0, l(0.5)", 41, true},
        {"sample_c r0, l(-0.2, 1.0, 0.5, 88.0), t2, s1, l(33000.0)",
         "sample_c r0, l(-0.2, 1.0, 0.5, 84.0), t2, s1, l(33000.0)", 41, true},
        {"sample_c r0, l(0.6, 0.5, 599.0, 0), t1, s1, l(35000.0)",
         "sample_c r0, l(0.6, 0.5, 511.0, 0), t1, s1, l(35000.0)", 41, true},
        {"sample_l r0, l(0.1, 560.0, 0, 0), t0, s0, l(0)", "sample_l r0, l(0.1, 511.0, 0, 0), t0, s0, l(0)"},
        {"sample_l r0.xzw, l(0.6, 0.5, 599.0, 0), t1.yxwz, s0, l(0)",
         "sample_l r0.xzw, l(0.6, 0.5, 511.0, 0), t1.yxwz, s0, l(0)"},
        {"sample_l r0, l(0.2, 0.5, 511.0, 0), t1, s0, l(0)", "sample_l r0, l(0.2, 0.5, 511.0, 0), t1, s0, l(0)"},
        {"sample_l r0, l(-0.2, 1.0, 0.5, 88.0), t2, s0, l(0)", "sample_l r0, l(-0.2, 1.0, 0.5, 84.0), t2, s0, l(0)"},
        {"sample_d r0, l(0.6, 0.5, 599.0, 0), t1, s0, l(0.1, 0, 0, 0), l(0, 0.1, 0, 0)",
         "sample_d r0, l(0.6, 0.5, 511.0, 0), t1, s0, l(0.1, 0, 0, 0), l(0, 0.1, 0, 0)"},
        {"sample_c_lz r0, l(0.6, 0.5, 599.0, 0), t1, s1, l(35000.0)",
         "sample_c_lz r0, l(0.6, 0.5, 511.0, 0), t1, s1, l(35000.0)"},
        {"gather4 r0, l(0.6, 0.5, 599.0, 0), t1.yxzw, s0", "gather4 r0, l(0.6, 0.5, 511.0, 0), t1.yxzw, s0"},
        {"gather4_c r0, l(0.6, 0.5, 599.0, 0), t1, s1, l(35000.0)",
         "gather4_c r0, l(0.6, 0.5, 511.0, 0), t1, s1, l(35000.0)", 50},
        {"ld r0, l(1, 0, 560, 0), t1", "ld r0, l(1, 0, 560, 0), t1"},
    };
    for (const SCase& row : kCases) {
        if (row.Model > GeneratedModel()) {
            continue;
        }
        if (!row.IsPixelOnly) {
            CheckVertices({.Text = OpcodeVertexShader(row.Instruction, GeneratedModel(), declarations),
                           .Textures = textures,
                           .ReferenceText = OpcodeVertexShader(row.AsClamped, GeneratedModel(), declarations)});
        }
        CheckPixels({.Text = OpcodePixelShader(row.Instruction, GeneratedModel(), AddressValue, declarations),
                     .Textures = textures,
                     .ReferenceText = OpcodePixelShader(row.AsClamped, GeneratedModel(), AddressValue, declarations)});
    }
}

// The bits whose steps the model of the processor has no reason for, so that the results alone cannot tell whether they
// were taken: each vertex kernel is compiled with the bit and without it, must differ where the generation and the
// form take the step and be the same where they do not, and computes what its shader says either way.
TEST_P(KernelExecution, WorkaroundsThatTheModelCannotSeeChangeTheVertexKernelsTheyShould)
{
    struct SCase {
        Workaround Bit;
        const char* Instruction;
        bool ChangesOnWelk;
        bool ChangesAfterWelk;
        uint32_t Model = 41;
    };
    const SCase kCases[] = {
        // Only Welk forces the cosine of an argument below 2^-12 to 1, and only where a cosine is written.
        {Workaround::CosineSmallArgument, "sincos r0, r4, r1", true, false},
        {Workaround::CosineSmallArgument, "sincos r0.yw, null, r1", false, false},
        // After Welk the size of what has no array reports 0 slices.
        {Workaround::ZeroArraySize, "resinfo r0, r2.w, t2", false, true},
        {Workaround::ZeroArraySize, "resinfo_uint r0, r2.y, t0", false, true},
        {Workaround::ZeroArraySize, "resinfo r0, r2.w, t3", false, false},
        {Workaround::SampleCount2As4, "sampleinfo_uint r0, t12", true, true},
        {Workaround::ZeroSampleCount, "sampleinfo r0, t10", true, true},
        {Workaround::SignedBitFieldExtract, "ibfe r0, r1, r2, r3", false, true, 50},
        {Workaround::SignedBitFieldExtract, "ubfe r0, r1, r2, r3", false, false, 50},
    };
    const Platform::SAdapterInfo profile = m_Rig.Adapter;
    for (const SCase& row : kCases) {
        if (row.Model > GeneratedModel()) {
            continue;
        }
        SCOPED_TRACE(row.Instruction);
        const SProgram program = {.Text = OpcodeVertexShader(row.Instruction, GeneratedModel(), kTextureDeclarations),
                                  .Vertices = VerticesOf(AddressValue),
                                  .Textures = kTextures};
        std::array<Plinth::CRef<CKernelProgram>, 2> kernels;
        for (const bool isSet : {false, true}) {
            m_Rig.Adapter = profile;
            m_Rig.Adapter.Set(row.Bit, isSet);
            m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
            Plinth::CRef<CShader> shader;
            SRunResources resources;
            kernels[isSet] = Compile(program, shader, resources);
            ASSERT_TRUE(kernels[isSet]);
            CheckVertices(program);
        }
        const bool changed = !std::ranges::equal(kernels[0]->GetKernel(0), kernels[1]->GetKernel(0));
        EXPECT_EQ(changed, Generation() == Platform::Generation::Welk ? row.ChangesOnWelk : row.ChangesAfterWelk);
    }
}

// A sampler of YUV textures, which a pixel kernel's key announces, gives colours in either colour space. Every value
// stays below 1: after Welk some forms saturate alpha whatever the destination asks, and Welk does so only when asked.
TEST_P(KernelExecution, YUVTexturesSampleAsColors)
{
    std::map<uint32_t, SRunTexture> textures = kTextures;
    for (const uint32_t slot : {5, 6}) {
        textures.at(slot).Scale = 1 / 256.0f;
    }
    for (const bool isBT709 : {false, true}) {
        m_Rig.Pixel.Samplers[0] = {.ConvertsYUV = true, .IsBT709 = isBT709};
        for (const char* instruction : {"sample r0, r1, t5, s0", "sample_l r0.xzw, r1, t6.yxzw, s0, l(0)",
                                        "sample_b_sat r0, r1, t5.wzyx, s0, r3.x", "sample_d r0, r1, t6, s0, r3, r3"}) {
            SCOPED_TRACE(isBT709 ? "BT.709" : "BT.601");
            CheckPixels({.Text = OpcodePixelShader(instruction, GeneratedModel(), AddressValue, kTextureDeclarations),
                         .Tolerance =
                             [](uint32_t) {
                                 return STolerance{Reference::Comparison::Float, 4, 1e-6};
                             },
                         .Textures = textures,
                         .YUVSamplers = {{0, isBT709}}});
        }
    }
}

// A short branch may run without branching, each of its instructions under a predicate. A write through a relative
// index must still not reach the channels that did not take the branch: their index can be anything, or nothing.
struct SBranchedWrite {
    const char* Main;
    const char* Subroutine = nullptr; // l0
};

constexpr SBranchedWrite kIndexedWritesInBranches[] = {
    // The index is computed in the branch.
    {"lt r0.x, v0.x, l(3.0); if_nz r0.x; ftou r1.y, v0.y; and r1.y, r1.y, l(1); mov x0[r1.y + 1], l(1.0); endif"},
    // It points out of the array where the branch is not taken, and the write is in the other arm.
    {"ftou r1.x, v0.y; lt r0.y, v0.x, l(2.0); movc r1.x, r0.y, r1.x, l(9000); if_z r0.y; mov r0.z, l(5); else; "
     "mov x0[r1.x + 1].yw, v0.xxxy; endif"},
    // Into outputs.
    {"lt r0.x, v0.x, l(3.0); if_nz r0.x; ftou r1.x, v0.y; and r1.x, r1.x, l(1); mov o[r1.x + 2], v0.yyxx; endif"},
    {"call l0",
     "ge r0.x, v0.x, l(1.0); if_nz r0.x; ftou r2.x, v0.y; and r2.x, r2.x, l(1); mov x0[r2.x + 0].xz, l(-1.0); endif"},
};

TEST_P(KernelExecution, IndexedWritesInABranchLeaveTheOtherChannelsAlone)
{
    for (const auto& [main, subroutine] : kIndexedWritesInBranches) {
        std::string text =
            "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_output o1;"
            "dcl_output o2; dcl_output o3; dcl_indexrange o2.xyzw, 2; dcl_temps 3; "
            "dcl_indexableTemp x0[4], 4; mov x0[0], l(0.5); mov x0[1], l(0.5); mov x0[2], l(0.5); "
            "mov x0[3], l(0.5); mov o2, l(0.25); mov o3, l(0.75); ";
        text += std::string(main) + "; mov o0, x0[1]; add o1, x0[0], x0[2]; ret";
        if (subroutine != nullptr) {
            text += std::string("; label l0; ") + subroutine + "; ret";
        }
        CheckPixels({.Text = text});
    }
}

// More vectors are live at once than a vertex thread has registers, so the allocator spills some of them to scratch
// memory and fills them back, each register holding the vector of both vertices.
TEST_P(KernelExecution, VertexKernelsThatSpillComputeAsTheReference)
{
    constexpr uint32_t kLive = 160;
    const SProgram program{
        .Text = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; dcl_output o1; dcl_temps " +
                std::to_string(kLive) + ";" +
                ManyLiveTemporaries(kLive, [](uint32_t n) { return "v" + std::to_string(n % 2); }) +
                "mov o0, r0; ishl o1, r0, l(1, 2, 3, 4); ret"};
    Plinth::CRef<CShader> shader;
    SRunResources resources;
    const auto kernel = Compile(program, shader, resources);
    ASSERT_TRUE(kernel);
    EXPECT_GT(kernel->Description().ScratchSize, 0u);
    CheckVertices(program);
}

// An instruction other than a move reads the time stamp as any source. The counter runs on, and the reference counts
// its own steps, so only what the instructions make of one read is judged: a later read is not below an earlier one,
// and a sum and a conversion take the value they read.
TEST_P(KernelExecution, InstructionsThatReadTheCycleCounterComputeWithIt)
{
    if (GeneratedModel() < 50) {
        GTEST_SKIP() << "no cycle counter before shader model 5";
    }
    constexpr uint32_t kAdded = 1u << 20;
    const SProgram program{.Text = "vs_5_0; dcl_input v0; dcl_input vCycleCounter; dcl_output_siv o0, position;"
                                   "dcl_output o1; dcl_temps 1; mov r0.x, vCycleCounter.x;"
                                   "iadd r0.y, vCycleCounter.x, l(1048576); utof r0.z, vCycleCounter.yyxy;"
                                   "iadd r0.w, vCycleCounter.y, l(7); mov o0, v0; mov o1, r0; ret"};
    Plinth::CRef<CShader> shader;
    SRunResources resources;
    const auto kernel = Compile(program, shader, resources);
    ASSERT_TRUE(kernel);
    const std::vector<Reference::Registers> vertices = {Reference::GenerateInputs(1), Reference::GenerateInputs(2)};
    std::vector<RunRegisters> outputs;
    ASSERT_NO_THROW(outputs = RunVertexKernel(*kernel, *shader, m_Rig.Adapter, vertices, resources));
    for (uint32_t vertex = 0; vertex < vertices.size(); ++vertex) {
        const RunVector& read = outputs[vertex][1];
        ASSERT_TRUE(IsComplete(read)) << "vertex " << vertex;
        const uint32_t first = *read[0], sum = *read[1], high = *read[3] - 7;
        EXPECT_GE(sum - kAdded, first) << "vertex " << vertex;
        EXPECT_LT(sum - kAdded - first, 1000u) << "vertex " << vertex;
        const float converted = std::bit_cast<float>(*read[2]);
        EXPECT_GE(converted, static_cast<float>(first)) << "vertex " << vertex;
        EXPECT_LT(converted - static_cast<float>(first), 1000.0f) << "vertex " << vertex;
        EXPECT_LT(high, 1000u) << "the high word of vertex " << vertex;
    }
}

// An early return from a subroutine that a loop calls leaves a loop of one turn within that loop. Both ways out of
// the inner loop carry values to the next turn of the outer one.
TEST_P(KernelExecution, ASubroutineThatReturnsEarlyLetsItsLoopRunOn)
{
    const std::string loop =
        "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0; dcl_temps 3;"
        "mov r0, l(0, 0, 0, 0); mov r1, l(0, 0, 0, 0); mov r2, l(0, 0, 0, 0); loop; "
        "lt r1.x, l(0.75), r0.x; breakc_nz r1.x; add r0.x, r0.x, l(0.25); mov r2.x, r0.x; "
        "lt r1.y, v0.x, l(2.0); call l0; endloop; mov o0, r2; ret; label l0; ";
    for (const char* subroutine :
         {"retc_z r1.x; ret", "mov r2.z, l(7.0); retc_nz r1.y; add r2.y, r2.y, r0.x; mov r2.z, l(9.0); ret"}) {
        CheckPixels({.Text = loop + subroutine});
    }
}

// Switches whose bodies fall through into the next, whole or where a conditional break lets channels on; r0.z selects
// and r0.w decides the conditional breaks, so that the channels of a thread take every way.
constexpr const char* kFallingSwitches[] = {
    "switch r0.z; case l(0); iadd r1.x, r1.x, l(1); breakc_nz r0.w; case l(1); iadd r1.y, r1.y, l(10); case l(2);"
    "iadd r1.z, r1.z, l(100); breakc_z r0.w; default; iadd r1.w, r1.w, l(1000); endswitch",
    // In a loop, where a body's conditional break is the last thing before the next case, and the selector changes.
    "mov r2.x, l(0); loop; uge r2.y, r2.x, l(3); breakc_nz r2.y; iadd r2.z, r2.x, r0.z; and r2.z, r2.z, l(3);"
    "switch r2.z; case l(3); iadd r1.x, r1.x, r2.x; case l(0); iadd r1.y, r1.y, l(2); breakc_nz r0.w; case l(1);"
    "iadd r1.z, r1.z, l(3); break; default; iadd r1.w, r1.w, l(5); breakc_z r0.w; endswitch; iadd r2.x, r2.x, l(1);"
    "endloop",
};

TEST_P(KernelExecution, SwitchesFallThroughWhereNoBreakCloses)
{
    std::vector<Reference::Registers> vertices(8);
    for (uint32_t vertex = 0; vertex < vertices.size(); ++vertex) {
        vertices[vertex][0] = {vertex % 4, vertex / 4, 0, 0x3F800000};
    }
    for (const char* body : kFallingSwitches) {
        SCOPED_TRACE(body);
        CheckVertices({.Text = std::string("vs_4_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1;"
                                           "dcl_temps 3; and r0.zw, v0.xxxy, l(0, 0, 3, 1); mov r1, l(0, 0, 0, 0);") +
                               body + "; mov o0, v0; mov o1, r1; ret",
                       .Vertices = vertices});
        CheckPixels({.Text = std::string("ps_4_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0;"
                                         "dcl_temps 3; ftou r0.xy, v0.xy; and r0.z, r0.x, l(3); and r0.w, r0.y, l(1);"
                                         "mov r1, l(0, 0, 0, 0);") +
                             body + "; mov o0, r1; ret"});
    }
}

// Generated programs that once computed wrongly, by cause.
constexpr std::pair<Reference::Stage, uint32_t> kGeneratedThatFailed[] = {
    // A count kept in one channel, in a loop that channels leave by returning, stood still once the first had left.
    {Reference::Stage::Pixel, 1219},
    // A write through a relative index under a predicate.
    {Reference::Stage::Pixel, 24},
    {Reference::Stage::Pixel, 78},
    {Reference::Stage::Pixel, 95},
    {Reference::Stage::Pixel, 346},
    {Reference::Stage::Pixel, 372},
    {Reference::Stage::Pixel, 417},
    {Reference::Stage::Pixel, 592},
    {Reference::Stage::Pixel, 616},
    {Reference::Stage::Pixel, 674},
    {Reference::Stage::Pixel, 4028},
    // A copy between the end of a loop and the place where its breaks resume.
    {Reference::Stage::Pixel, 395},
    {Reference::Stage::Pixel, 1464},
    {Reference::Stage::Pixel, 1583},
    {Reference::Stage::Vertex, 59},
    {Reference::Stage::Vertex, 292},
    {Reference::Stage::Vertex, 299},
    {Reference::Stage::Vertex, 421},
    {Reference::Stage::Vertex, 499},
    {Reference::Stage::Vertex, 728},
    // A value merged at the end of an if that only some channels took, computed once for all.
    {Reference::Stage::Pixel, 3572},
};

// Geometry programs that call through interfaces, after Welk, by cause.
constexpr uint32_t kInterfaceGeometryThatFailed[] = {
    // The first live channel was found by comparing r0, which held never-written bits, with itself.
    970,
    // The kernel with the vertex header took the distances of the one without.
    1076,
    1171,
    // A distance pushed with the constants was read from their first dword.
    1167,
};

TEST_P(KernelExecution, GeneratedProgramsThatOnceFailedComputeAsTheReference)
{
    for (const auto& [stage, seed] : kGeneratedThatFailed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SProgram program = Generated(stage, seed);
        stage == Reference::Stage::Pixel ? CheckPixels(program) : CheckVertices(program);
    }
    if (GeneratedModel() < 50) {
        return;
    }
    for (const uint32_t seed : kInterfaceGeometryThatFailed) {
        SCOPED_TRACE("interface seed " + std::to_string(seed));
        for (const bool isSpecialised : {false, true}) {
            m_Specialises = isSpecialised;
            CheckGeometry(Generated(Reference::Stage::Geometry, seed, {.Interfaces = true}));
        }
    }
}

// Where the pipeline names the sampler of a pixel shader's first comparison and the adapter asks for it, the shader
// compares a plain sample or a gather itself; else the sampler compares. The model's comparison sampler filters to the
// nearest texel and passes where the reference is at most the texel, which the key says too.
TEST_P(KernelExecution, ComparisonsThatTheShaderMakesItselfPassWhereTheSamplersWould)
{
    if (Generation() == Platform::Generation::Welk) {
        GTEST_SKIP() << "Welk's sampler makes every comparison";
    }
    m_Rig.Pixel.Comparison = {.IsValid = true, .Sampler = kComparisonSampler, .Function = CompareFunction::LessEqual};
    // The reference lies half a unit above the red of the texel at the coordinates, so that a comparison passes where
    // an offset reaches a greater texel. Three offset samples of one resource have their offsets applied in the shader
    // where the workaround asks for it.
    const std::string offsets =
        "mul r4.xy, r1.xyxx, l(4.0, 4.0, 0, 0); round_ni r4.xy, r4.xyxx; mad r4.x, r4.y, l(8.0), r4.x;"
        "add r4.x, r4.x, l(1.5); sample_c_lz_aoffimmi(1,1,0) r0.yw, r1, t5.wzyx, s1, r4.x;"
        "sample_c_lz_aoffimmi(-1,0,0) r0.x, r1, t5, s1, r4.x; sample_c_lz_aoffimmi(0,1,0) r0.z, r1, t5, s1, r4.x";
    for (const bool offsetsInShader : {false, true}) {
        for (const bool comparesInShader : {false, true}) {
            SCOPED_TRACE(comparesInShader ? "compared in the shader" : "compared by the sampler");
            m_Rig.Adapter.Set(Workaround::ComparisonSampleVariants, comparesInShader);
            m_Rig.Adapter.Set(Workaround::ShaderTexelOffsets, offsetsInShader);
            m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
            for (const std::string& instruction :
                 {std::string("mul r4.x, r1.z, l(16); sample_c r0.xz, r1, t5.yxzw, s1, r4.x"),
                  std::string("mul r4.x, r1.z, l(16); sample_c_lz r0, -r1.yxzw, t5, s1, -r4.x"),
                  std::string("mul r4.x, r1.z, l(20); gather4_c r0.yzw, r1, t5.wzyx, s1, r4.x"), offsets}) {
                SCOPED_TRACE(offsetsInShader ? "offsets in the shader" : "offsets in the message");
                CheckPixels(
                    {.Text = OpcodePixelShader(instruction, GeneratedModel(), AddressValue, kTextureDeclarations),
                     .Textures = kTextures});
            }
        }
    }
}

// Where the key names a bilinear filter, a comparison that the shader makes itself compares the four texels of a gather
// and blends the passes by the address's place among their centres; a gather that compares keeps each texel's pass.
TEST_P(KernelExecution, ComparisonsThatTheShaderFiltersItselfBlendTheFourNearestPasses)
{
    if (Generation() == Platform::Generation::Welk) {
        GTEST_SKIP() << "Welk's sampler makes every comparison";
    }
    m_Rig.Adapter.Set(Workaround::ComparisonSampleVariants);
    m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
    m_Rig.Pixel.Comparison = {.IsValid = true,
                              .Sampler = kComparisonSampler,
                              .Function = CompareFunction::LessEqual,
                              .Filter = TextureFilter::Linear};
    // The reference lies half a unit above the red of the first of the four texels, or seven and a half, so that the
    // passes differ along both axes, or along the second alone.
    const std::string reference = "mad r4.xy, r1.xyxx, l(4.0, 4.0, 0, 0), l(-0.5, -0.5, 0, 0); round_ni r4.xy, r4.xyxx;"
                                  "mad r4.x, r4.y, l(8.0), r4.x; add r4.x, r4.x, ";
    for (const std::string& instruction : {reference + "l(1.5); sample_c r0.xz, r1, t5.yxzw, s1, r4.x",
                                           reference + "l(8.5); sample_c r0, r1, t5, s1, r4.x",
                                           reference + "l(1.5); sample_c_lz r0.yw, r1.xyzx, t5.wzyx, s1, r4.x",
                                           reference + "l(1.5); gather4_c r0.yzw, r1, t5.wzyx, s1, r4.x"}) {
        CheckPixels(
            {.Text = OpcodePixelShader(instruction, GeneratedModel(), AddressValue, kTextureDeclarations),
             .Tolerance = [](uint32_t) { return STolerance{.Kind = Reference::Comparison::Float, .Absolute = 1e-5}; },
             .Textures = kTextures,
             .BilinearComparisonSampler = kComparisonSampler});
    }
}

// A resource that a pixel shader gathers or compares with offsets at least three times gets its texel size up front,
// and the kernel then adds the offsets to the coordinates itself. The array index of a 1D or 2D array rides along
// unchanged; the shader model is the second field.
constexpr std::pair<const char*, uint32_t> kOffsetsThatTheShaderApplies[] = {
    {"gather4_aoffimmi(1,-1,0) r0, r1, t5, s0; gather4_aoffimmi(-1,0,0) r4.xy, r1.yxzw, t5.wzyx, s0;"
     "gather4_aoffimmi(0,1,0) r4.zw, r1, t5, s0",
     41},
    {"gather4_aoffimmi(1,0,0) r0, r1, t6, s0; gather4_aoffimmi(0,1,0) r4.xy, r1.yxzw, t6.wzyx, s0;"
     "gather4_aoffimmi(-1,-1,0) r4.zw, r1.xyzx, t6, s0",
     41},
    {"mul r4.x, r1.x, l(16); sample_c_lz_aoffimmi(1,0,0) r0.x, r1, t15, s1, r4.x;"
     "sample_c_lz_aoffimmi(-1,0,0) r0.y, r1, t15, s1, r4.x; sample_c_lz_aoffimmi(2,0,0) r0.zw, r1, t15.xxyx, s1, r4.x",
     41},
    {"mul r4.x, r1.z, l(16); sample_c_lz_aoffimmi(1,1,0) r0.x, r1, t6, s1, r4.x;"
     "sample_c_lz_aoffimmi(-1,0,0) r0.y, r1.xyzx, t6, s1, r4.x; sample_c_lz_aoffimmi(0,-2,0) r0.zw, r1, t6.xxyx, s1, "
     "r4.x",
     41},
    {"mul r4.x, r1.x, l(16); sample_c_lz_aoffimmi(1,0,0) r0.x, r1, t14, s1, r4.x;"
     "sample_c_lz_aoffimmi(-2,0,0) r0.yz, r1, t14.xxyx, s1, r4.x; sample_c_lz_aoffimmi(3,0,0) r0.w, r1, t14, s1, r4.x",
     41},
    {"mul r4.x, r1.z, l(20); gather4_c_aoffimmi(1,0,0) r0, r1, t6, s1, r4.x;"
     "gather4_c_aoffimmi(0,-1,0) r4.xy, r1, t6.yxzw, s1, r4.x; gather4_c_aoffimmi(-1,1,0) r4.zw, r1, t6, s1, r4.x",
     50},
    {"gather4_po r0, r1, r2.xy, t6, s0; gather4_po r4.xy, r1.yxzw, r2.zw, t6.wzyx, s0;"
     "gather4_po r4.zw, r1, r2.yx, t6, s0",
     50},
};

TEST_P(KernelExecution, TexelOffsetsThatTheShaderAppliesItselfReachEachDimension)
{
    for (const bool offsetsInShader : {false, true}) {
        SCOPED_TRACE(offsetsInShader ? "offsets in the shader" : "offsets in the message");
        m_Rig.Adapter.Set(Workaround::ShaderTexelOffsets, offsetsInShader);
        m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
        for (const auto& [instruction, model] : kOffsetsThatTheShaderApplies) {
            if (model <= GeneratedModel()) {
                CheckPixels({.Text = OpcodePixelShader(instruction, GeneratedModel(), AddressValue,
                                                       ResourceDeclarations({.Model = model})),
                             .Textures = kTextures});
            }
        }
    }
}

// Loops that hold a block which the compiler wraps in a loop of its own that runs once, whose breaks must leave that
// block alone and let the loop around go on: a switch whose clauses break, one of them writing a part of a register
// that the loop carries, and a subroutine that returns early. Each runs four times and sums what changes on the way.
constexpr const char* kBlocksInLoops[] = {
    // A call that carries values from one turn to the next, and a switch with a default that never runs.
    "mov r1, l(0, 0, 0, 0); mov r2, l(0, 0, 0, 0); mov r3, l(0, 0, 0, 0); loop; lt r4.x, l(0.75), r0.x;"
    "breakc_nz r4.x; add r0.x, r0.x, l(0.25); frc r3.w, -r2.x; call l1; mov r4.x, l(0); switch r4.x; case l(0);"
    "break; default; mov r3.yzw, l(0); break; endswitch; endloop; mov r0.yzw, r2.xxyz; add r0.y, r0.y, r3.w",
    // A switch on the input, the taken clause doubling and the other clearing.
    "mov r1, v0; loop; ige r4.x, r0.z, l(4); breakc_nz r4.x; iadd r0.z, r0.z, l(1); add r0.w, r0.w, r1.x;"
    "ge r4.y, v0.y, l(0.0); and r4.y, r4.y, l(1); switch r4.y; case l(1); mul r1.x, r1.x, l(0.5); break; default;"
    "mov r1.yzw, l(0); break; endswitch; endloop; mov r0.xy, r1.xyxx",
    // A subroutine that returns from inside its loop, called from inside another.
    "mov r1, v0; loop; ige r4.x, r0.z, l(4); breakc_nz r4.x; iadd r0.z, r0.z, l(1); call l2; add r0.w, r0.w, r1.x;"
    "endloop; mov r0.xy, r1.xyxx",
};

constexpr char kBlocksInLoopsSubroutines[] =
    "; label l1; mad r2, l(-2.25), r1.wzwy, l(0.5); mov_sat r1.xyw, v0.ywxw; ret;"
    "label l2; mov r4.y, l(0); loop; ige r4.z, r4.y, l(3); breakc_nz r4.z; iadd r4.y, r4.y, l(1);"
    "lt r4.w, r1.x, l(-0.5); retc_nz r4.w; mul r1.x, r1.x, l(1.5); endloop; mov r1.y, l(0); ret";

TEST_P(KernelExecution, BlocksInALoopLetTheLoopGoOn)
{
    for (const char* body : kBlocksInLoops) {
        SCOPED_TRACE(body);
        CheckVertices({.Text = OpcodeVertexShader(body, 40) + kBlocksInLoopsSubroutines});
    }
}

TEST_P(KernelExecution, DiscardDepthCoverageTargetsAndInterpolation)
{
    CheckPixelForms();
}

TEST_P(KernelExecution, EveryOpcodeOnEdgeValues)
{
    CheckOpcodeTable();
}

// The expansions that end in a select of an immediate, each under the workaround that asks for it, writing x alone and
// then moved within their register, which lets the move and the select become one instruction.
TEST_P(KernelExecution, ExpansionsEndingInASelectKeepTheirValueThroughAMoveWithinTheirRegister)
{
    struct SCase {
        Workaround Asks;
        const char* Instruction;
        uint32_t Model;
    };
    constexpr SCase kCases[] = {
        {Workaround::SignedBitFieldExtract, "ibfe r0.x, r1.x, r2.x, r3.x; mov r0.x, r0.x", 50},
        {Workaround::FractionBelowOne, "frc r0.x, r1.x; mov r0.x, r0.x", 40},
    };
    const Platform::SAdapterInfo profile = m_Rig.Adapter;
    const std::vector<Reference::Registers> vertices = VerticesOf(EdgeValue);
    for (const SCase& row : kCases) {
        if (row.Model > GeneratedModel()) {
            continue;
        }
        SCOPED_TRACE(row.Instruction);
        m_Rig.Adapter = profile;
        m_Rig.Adapter.Set(row.Asks);
        m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
        const std::optional<Reference::Opcode> opcode = Reference::FindOpcode(Mnemonic(row.Instruction));
        ASSERT_TRUE(opcode);
        CheckVertices({.Text = OpcodeVertexShader(row.Instruction, GeneratedModel()),
                       .Tolerance = [&](uint32_t) { return Reference::ToleranceOf(*opcode); },
                       .Vertices = vertices});
    }
}

TEST_P(KernelExecution, ResourceFormsOverEveryDimension)
{
    CheckResourceForms();
}

// The bits of the workaround table that the compiler reads. Each changes how a kernel computes, never what. Left out:
// the one that drops the texel offsets of every vertex-stage sample but the multisample load, which the processor
// model has no reason to need and which changes the result; and the one that dispatches a geometry thread per object
// when the shader reads the primitive id, which vertex and pixel kernels do not read.
constexpr Platform::Workaround kCompilerWorkarounds[] = {
    Workaround::ShaderTexelOffsets,
    Workaround::AlternatePatternCodes,
    Workaround::ClampArrayIndex,
    Workaround::ZeroSampleCount,
    Workaround::ZeroArraySize,
    Workaround::UntypedMessagesIgnoreQuarter,
    Workaround::ThreadSwitchOnFlagWrite,
    Workaround::SignedBitFieldExtract,
    Workaround::SampleCount2As4,
    Workaround::PullCentroidBarycentrics,
    Workaround::PowerExpansion,
    Workaround::NoRepeatedThreeSourceOperands,
    Workaround::LargeComputeScratch,
    Workaround::FractionWithoutSign,
    Workaround::FractionBelowOne,
    Workaround::FixCentroidOfUnlitPixels,
    Workaround::CosineSmallArgument,
    Workaround::ClampColorNaN,
    Workaround::ZeroUnusedGradients,
    Workaround::TypedWritesOneLaneAtATime,
    Workaround::ThreadSwitchOnIndirectMessageWrite,
    Workaround::StreamOutputEntryAlwaysBound,
    Workaround::SplitWideCompare,
    Workaround::SamplerConstantLoad,
    Workaround::SampleAllChannels,
    Workaround::PackedLocalIds,
    Workaround::NoTwoComponentDotProduct,
    Workaround::NoScatteredConstantCacheReads,
    Workaround::NoDualSourceBlend,
    Workaround::NoConstantCache,
    Workaround::LinearScratch,
    Workaround::KeepHeaderRegister,
    Workaround::HeaderWithDepthWrite,
    Workaround::GeometryBindingTableGaps,
    Workaround::CopyTypedResults,
    Workaround::ComparisonSampleVariants,
    Workaround::CheckMultisampledSlice,
    Workaround::CallBeforeEndOfThread,
    Workaround::AlwaysSendSource0Alpha,
};

void KernelExecution::CheckWithWorkarounds(bool isOn)
{
    for (const Platform::Workaround workaround : kCompilerWorkarounds) {
        // Welk has no constant load through the sampler and no pulled interpolation, and refuses to compile for
        // either.
        const bool isRyssOnly =
            workaround == Workaround::SamplerConstantLoad || workaround == Workaround::PullCentroidBarycentrics;
        m_Rig.Adapter.Set(workaround, isOn && !(isRyssOnly && Generation() == Platform::Generation::Welk));
    }
    m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
    CheckPixelForms();
    CheckOpcodeTable();
    CheckResourceForms();
    for (uint32_t seed = 0; seed < 3; ++seed) {
        CheckVertices(Generated(Reference::Stage::Vertex, seed));
        CheckPixels(Generated(Reference::Stage::Pixel, seed));
        // Bodies that interfaces call stay functions of their own, which some adapters end the kernel by calling.
        if (GeneratedModel() >= 50) {
            CheckVertices(Generated(Reference::Stage::Vertex, seed, {.Interfaces = true}));
            CheckPixels(Generated(Reference::Stage::Pixel, seed, {.Interfaces = true}));
        }
    }
}

// One stage a seed, the three in turn, to keep the sweeps short.
void KernelExecution::CheckWithTuning(const SKernelTuning& tuning, uint32_t seed)
{
    m_Rig.Tuning = tuning;
    switch (seed % 3) {
    case 0:
        CheckVertices(Generated(Reference::Stage::Vertex, seed));
        break;
    case 1:
        CheckPixels(Generated(Reference::Stage::Pixel, seed));
        break;
    default:
        CheckGeometry(Generated(Reference::Stage::Geometry, seed));
        break;
    }
}

// Small programs that an optional pass must change, or must leave as it is: each is compiled with the pass and without
// it, and compared with the reference with it.
struct SPassCase {
    const char* Name;
    CompileOption Pass; // None for the grouping of constant loads
    bool ChangesOnWelk;
    bool ChangesAfterWelk;
    SProgram Program;
    // Keeps the front end from pushing the constants and from predicating the conditionals.
    bool LoadsConstants = false;
    // Left out of both compiles: steps that would simplify the program before the pass sees it.
    CompileOption Without = CompileOption::None;
};

constexpr uint32_t kOne = 0x3F800000;
constexpr uint32_t kHalf = 0x3F000000;
constexpr uint32_t kTwo = 0x40000000;

// cb0[0] and cb0[1] are float vectors. The loops run 0 to 3 times, as the quarters of v0.x say, which the compiler
// cannot know.
const Reference::SResources kLoopConstants = {
    .ConstantBuffers = {{0, {{kOne, kHalf, kTwo, kOne}, {kTwo, kOne, kHalf, kHalf}}}}};

// Five float vectors, each different from the next in every component.
const Reference::SResources kFiveConstants = {.ConstantBuffers = {{0,
                                                                   {{kOne, kHalf, kTwo, kOne},
                                                                    {kTwo, kOne, kHalf, kHalf},
                                                                    {kHalf, kTwo, kOne, kTwo},
                                                                    {kTwo, kHalf, kHalf, kOne},
                                                                    {kOne, kTwo, kTwo, kHalf}}}}};

std::string LoopProgram(bool isPixel, std::string_view body)
{
    return std::string(isPixel ? "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw;"
                               : "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position;") +
           "dcl_constantbuffer cb0[2], immediateIndexed; dcl_temps 4; mov r0, l(0, 0, 0, 0); mov r1.x, l(0);"
           "mul r1.w, v0.x, l(4.0); ftoi r1.z, r1.w; and r1.z, r1.z, l(3); loop; ige r1.y, r1.x, r1.z; breakc_nz "
           "r1.y;" +
           std::string(body) + "iadd r1.x, r1.x, l(1); endloop; mov o0, r0; ret";
}

// A conditional that a constant decides, so that every channel takes the same way and what the then-part loads can
// be loaded before it.
std::string ConditionalProgram(std::string_view body)
{
    return "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_constantbuffer cb0[2], dynamicIndexed;"
           "dcl_temps 2; mov r0, v0; lt r1.x, l(0.5), cb0[0].x; if_nz r1.x;" +
           std::string(body) + "endif; mov o0, r0; ret";
}

const std::vector<SPassCase>& PassCases()
{
    static const std::vector<SPassCase> cases = {
        {"a product of inputs and constants in a loop",
         CompileOption::LoopInvariantMotion,
         true,
         true,
         {LoopProgram(false, "mul r2, v0, cb0[1]; add r2, r2, cb0[0]; add r0, r0, r2;"), kLoopConstants}},
        {"the same in a pixel program",
         CompileOption::LoopInvariantMotion,
         true,
         true,
         {LoopProgram(true, "mul r2, v0, cb0[1]; add r2, r2, cb0[0]; add r0, r0, r2;"), kLoopConstants}},
        {"an invariant value under a condition in the loop",
         CompileOption::LoopInvariantMotion,
         true,
         true,
         {LoopProgram(false, "ieq r3.x, r1.x, r1.z; if_nz r3.x; mad r2, v0, cb0[1], cb0[0]; add r0, r0, r2; endif;"),
          kLoopConstants}},
        // The product leaves both loops, the sum with the outer loop's counter only the inner one.
        {"nested loops",
         CompileOption::LoopInvariantMotion,
         true,
         true,
         {LoopProgram(false, "itof r3.x, r1.x; mov r1.w, l(0); loop; ige r2.w, r1.w, r1.z; breakc_nz r2.w;"
                             "mul r2.xyz, v0.xyzx, cb0[1].xyzx; add r2.xyz, r2.xyzx, r3.xxxx; add r0.xyz, r0.xyzx, "
                             "r2.xyzx; iadd r1.w, r1.w, l(1); endloop;"),
          kLoopConstants}},
        {"a loop of values that each iteration changes",
         CompileOption::LoopInvariantMotion,
         false,
         false,
         {LoopProgram(false, "add r0, r0, v0; mul r0.yw, r0.yyyw, r0.xxxz;"), kLoopConstants}},
        // The operands that the new math function cannot read as the old chain did come through moves. On Welk the
        // root is found through the move in which the decomposer has swizzled the math function's operand already.
        {"the reciprocal of a swizzled root",
         CompileOption::Peephole,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2; sqrt r0, |v0.wzyx|;"
          "rcp o0, r0.yxzz; ret",
          {},
          [](uint32_t) {
              return STolerance{Reference::Comparison::Float, 0, 1e-6, 0.002};
          }}},
        // The root reaches the reciprocal through the channels that a dot product keeps of it, read swapped, where
        // no reader has been made to look past the dot product before.
        {"the reciprocal of a root that a partial write keeps",
         CompileOption::Peephole,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
          "sqrt r0, |v0|; dp4 r0.w, v1, v1; rcp o0, r0.yxzy; ret",
          {},
          [](uint32_t) {
              return STolerance{Reference::Comparison::Float, 0, 1e-6, 0.002};
          }},
         false,
         CompileOption::SourceForwarding},
        // A clamp between the root and the reciprocal keeps them apart.
        {"the reciprocal of a clamped root",
         CompileOption::Peephole,
         false,
         false,
         {"vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2; sqrt r0, |v0|;"
          "mov_sat r1, r0; rcp o0, r1; ret",
          {},
          [](uint32_t) {
              return STolerance{Reference::Comparison::Float, 0, 1e-6, 0.002};
          }}},
        {"a power of a negated and swizzled exponent",
         CompileOption::Peephole,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
          "log r0, |v0.yxwz|; mul r0, r0.zwxy, -v1.wzyx; exp o0, r0; ret",
          {},
          [](uint32_t) {
              return STolerance{Reference::Comparison::Float, 0, 1e-6, 0.002};
          }}},
        {"a power of a literal exponent",
         CompileOption::Peephole,
         true,
         true,
         {"ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_temps 1; log r0, |v0|;"
          "mul r0, r0, l(2.5, -1.5, 0.5, 3.0); exp o0, r0; ret",
          {},
          [](uint32_t) {
              return STolerance{Reference::Comparison::Float, 0, 1e-6, 0.002};
          }}},
        // A broadcast of the one channel that an instruction computes becomes the instruction in every channel: of a
        // math function whose operand Welk's decomposer repeated into a register, and of one whose channel the
        // broadcast keeps, which then writes that too.
        {"a broadcast of a math function's channel",
         CompileOption::SimplifyALU,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; rsq r0.x, |v0.y|;"
          "mov o0, r0.xxxx; ret",
          {},
          [](uint32_t) {
              return STolerance{Reference::Comparison::Float, 0, 1e-6, 0.002};
          }}},
        {"a broadcast that keeps the computed channel",
         CompileOption::SimplifyALU,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; mul r0.x, v0.x, v0.y;"
          "mov r0.yzw, r0.xxxx; mov o0, r0; ret"}},
        // A clamped broadcast becomes the clamped product in every channel; the sum of integers keeps its move, for
        // the clamp is of floats.
        {"a clamped broadcast of a product",
         CompileOption::SimplifyALU,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; mul r0.x, v0.x, v0.y;"
          "mov_sat o0, r0.xxxx; ret"}},
        {"a clamped broadcast of an integer sum",
         CompileOption::SimplifyALU,
         false,
         false,
         {"vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; iadd r0.x, v0.x, v0.y;"
          "mov_sat o0, r0.xxxx; ret"}},
        // The dot products read every channel of the swizzled move through their own swizzles, one of them negated.
        {"dot products of a swizzled move",
         CompileOption::SimplifyALU,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1;"
          "mov r0, -v0.yzwx; dp4 o0.x, r0, v1; dp3 o0.y, r0.wzyx, v1; dp2 o0.zw, -r0.zwzw, v1.yxyx; ret"}},
        // The sum keeps x and y of a partial move that swaps them of v0: it keeps what the move wrote.
        {"a partial write that keeps what a partial move swapped",
         CompileOption::SimplifyALU,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; mov r0, v1;"
          "mov r0.xy, v0.yxxx; add r0.zw, r0.xxxy, v1.zzzw; mov o0, r0; ret"}},
        // The two sums read x of the maximum through what a dot product kept of it and y through a copy made before:
        // they become one sum that reads the maximum itself.
        {"sums into two channels of one value read through different values",
         CompileOption::Peephole,
         true,
         true,
         {"vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 3; mov r0, v0;"
          "max r1, v0, v1; mov r2, r1; dp4 r1.y, v1, v1; add r0.x, r1.x, v1.x; add r0.y, r2.y, v1.y; mov o0, r0;"
          "ret"},
         false,
         CompileOption::SourceForwarding},
        // A product under a condition that the two vertices of a thread decide apart is predicated. Where the
        // predicate fails the output keeps what it held before, so the product stays in its own register, which holds
        // that, and is moved into the message from there: written straight into the message, it would leave those
        // channels with whatever the message register held.
        {"a predicated product that goes to the vertex's entry",
         CompileOption::MessageRegisters,
         true,
         false,
         {"vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw;"
          "dcl_temps 1; mov o0, v0; mov o1, v1; lt r0.x, v0.x, v1.x; if_nz r0.x; mad o1, v0, v1, v0; endif; ret"}},
        // Welk reads constants in a conditional one component at a time; after Welk it reads the register whole.
        {"constants read in a conditional",
         CompileOption::None,
         true,
         false,
         {ConditionalProgram("mul r0, v0, cb0[1]; add r0, r0, cb0[0].wzyx;"), kLoopConstants},
         true},
        {"one constant read in a conditional",
         CompileOption::None,
         true,
         false,
         {ConditionalProgram("add r0.y, v0.y, cb0[1].z;"), kLoopConstants},
         true},
        {"constants read through an index in a conditional",
         CompileOption::None,
         false,
         false,
         {ConditionalProgram("ftoi r1.y, v0.z; and r1.y, r1.y, l(1); add r0, v0, cb0[r1.y + 0];"), kLoopConstants},
         true},
        // An index that every channel computes alike serves the components of its register with one load on Welk.
        {"constants read through an index that every pixel shares in a conditional",
         CompileOption::None,
         true,
         false,
         {"ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_constantbuffer cb0[2], dynamicIndexed;"
          "dcl_temps 2; mov r0, v0; ftoi r1.y, cb0[0].w; and r1.y, r1.y, l(1); lt r1.x, l(0.5), cb0[0].x; if_nz r1.x;"
          "add r0.xz, v0.xxzx, cb0[r1.y + 0].xxzx; endif; mov o0, r0; ret",
          kLoopConstants},
         true},
    };
    return cases;
}

TEST_P(KernelExecution, EachOptionalPassChangesTheProgramsItShouldAndComputesTheSame)
{
    for (const SPassCase& each : PassCases()) {
        SCOPED_TRACE(each.Name);
        const bool isPixel = each.Program.Text.starts_with("ps");
        m_Rig.Passes = {};
        if (each.LoadsConstants) {
            m_Rig.Passes.DirectAccessLimit = 0;
            m_Rig.Passes.PredicationLimit = 0;
        }
        std::array<Plinth::CRef<CKernelProgram>, 2> kernels;
        for (const bool runs : {false, true}) {
            m_Rig.Tuning = {.Enabled = runs ? each.Pass : CompileOption::None,
                            .Disabled = (runs ? CompileOption::None : each.Pass) | each.Without,
                            .GroupsConstants = runs || each.Pass != CompileOption::None};
            Plinth::CRef<CShader> shader;
            SRunResources resources;
            kernels[runs] = Compile(each.Program, shader, resources);
            ASSERT_TRUE(kernels[runs]);
        }
        bool changed = false;
        for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
            changed |= !std::ranges::equal(kernels[0]->GetKernel(variant), kernels[1]->GetKernel(variant));
        }
        EXPECT_EQ(changed, Generation() == Platform::Generation::Welk ? each.ChangesOnWelk : each.ChangesAfterWelk);
        isPixel ? CheckPixels(each.Program) : CheckVertices(each.Program);
    }
}

TEST_P(KernelExecution, StepsThatNoStageAsksForComputeTheSame)
{
    m_Rig.Tuning.Enabled = kUnrequestedSteps;
    CheckOpcodeTable();
}

// Each step in turn is left out of the full set, on a program of each stage with seeds of its own. In two halves, to
// keep each short.
void KernelExecution::CheckWithoutSteps(uint32_t first, uint32_t end)
{
    for (uint32_t step = first; step < end; ++step) {
        SCOPED_TRACE("without option bit " +
                     std::to_string(std::countr_zero(static_cast<uint64_t>(kOptionalSteps[step]))));
        for (uint32_t stage = 0; stage < 3; ++stage) {
            CheckWithTuning({.Enabled = kUnrequestedSteps, .Disabled = kOptionalSteps[step]}, 3 * step + stage);
        }
    }
}

constexpr uint32_t kHalfOfTheSteps = std::size(kOptionalSteps) / 2;

TEST_P(KernelExecution, EachOfTheFirstOptionalStepsLeftOutComputesTheSame)
{
    CheckWithoutSteps(0, kHalfOfTheSteps);
}

TEST_P(KernelExecution, EachOfTheLastOptionalStepsLeftOutComputesTheSame)
{
    CheckWithoutSteps(kHalfOfTheSteps, std::size(kOptionalSteps));
}

// The grouping of constant loads is a level, not a bit: the same sweep without it, one program of each stage.
TEST_P(KernelExecution, ConstantLoadGroupingLeftOutComputesTheSame)
{
    for (uint32_t seed = 0; seed < 3; ++seed) {
        CheckWithTuning({.Enabled = kUnrequestedSteps, .GroupsConstants = false}, seed);
    }
}

TEST_P(KernelExecution, SchedulingAndCompactionOnAndOffComputeTheSame)
{
    for (const bool schedules : {true, false}) {
        for (const bool compacts : {true, false}) {
            SCOPED_TRACE(std::string(schedules ? "scheduled" : "in order") + (compacts ? ", compacted" : ", native"));
            const SKernelTuning tuning = {.Enabled = kUnrequestedSteps,
                                          .Disabled =
                                              schedules ? CompileOption::None : CompileOption::InstructionScheduling,
                                          .Compacts = compacts};
            for (uint32_t seed = 0; seed < 3; ++seed) {
                CheckWithTuning(tuning, 3 * (schedules + 2 * compacts) + seed);
            }
        }
    }
}

// Small programs that an optional step must change on the profiles named, and must leave as they are on the others.
// Each is run with the step and without it.
enum class Effect : uint8_t {
    Shrinks,
    Grows,
    Moves, // the same number of instructions, in another order
};

struct SStepEffect {
    const char* Name;
    CompileOption Step;
    const char* Text;
    std::vector<std::string_view> ChangesOn;
    Effect Change = Effect::Shrinks; // where it changes the kernel
    uint32_t UnorderedWords = 0;     // of a raw view u1, which starts at zeros
    Reference::SResources Resources = {};
    bool LoadsConstants = false; // keeps the front end from pushing the constants
    bool Samples = false;        // of the textures of the opcode table
    // Compiled for an adapter that reads constants through an index by the sampler, which Welk has not.
    bool ReadsConstantsBySampler = false;
    CompileOption Without = CompileOption::None; // left out of both compiles, where it would do the step's work first
};

// A then-part long enough to stay a branch, and its else-part, for programs with v0 and r0 that write o0.
#define ARMS                                                                                                           \
    "mul r1, v0.xyxy, l(3, 3, 3, 3); add r1, r1, v0.yxyx; mul r1, r1, r1; add r0, r1, v0.xyxy; mul r0, r0, r1;"        \
    "add o0, r0, l(2, 2, 2, 2); else; mov o0, v0.yxyx; endif; ret"

const SStepEffect kStepEffects[] = {
    // The two products read the same literal operands, which a multiply-add takes through moves: one set of moves.
    {"TwoMultiplyAddsOfOneLiteralPairShareItsMoves",
     CompileOption::ValueNumbering,
     "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2;"
     "mad r0, v0, l(3.0, 5.0, 7.0, 9.0), l(0.5, 0.25, 2.0, 4.0); mad r1, v1, l(3.0, 5.0, 7.0, 9.0), l(0.5, 0.25, 2.0, "
     "4.0); add o0, r0, r1; ret",
     {"welk", "ryss0", "ryss5"}},
    // A pixel program's move of a negated input goes: the product and the sum read the input with the negation.
    {"AMoveOfANegatedInputIsReadThroughByThePixelsArithmetic",
     CompileOption::SimplifyALU,
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_temps 2; mov r0, -v0.yxwz; mul r1, r0, v0;"
     "add o0, r1, r0; ret",
     {"welk", "ryss0", "ryss5"}},
    // So does a vertex program's, whose channels run side by side.
    {"AMoveOfANegatedInputIsReadThroughByTheVertexsArithmetic",
     CompileOption::SimplifyALU,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2; mov r0, -v0.yxwz; mul r1, r0, v0;"
     "add o0, r1, r0; ret",
     {"welk", "ryss0", "ryss5"}},
    // Each channel of the sum is clamped twice, in two channels of the clamps: the sum clamps itself and the later
    // clamps go; the earlier ones then clamp a clamped value.
    {"TwoClampsOfOneSumLetTheSumClamp",
     CompileOption::SaturateFolding,
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "add r0, v0, v1; mov_sat r1, r0; mov_sat r2, r0.yxwz; mul r1, r1, v1; mul r2, r2, v0; add o0, r1, r2; ret",
     {"welk", "ryss0", "ryss5"}},
    // The sum is clamped after the branch, in a block of its own: it clamps itself there all the same. Where one arm
    // reads it as it is, or the code after the branch that clamps it, the clamp stays. The forwarding of moves, which
    // folds a clamp into a sum that nothing else reads, is left out of the first.
    {"ASumClampedAfterABranchLetsTheSumClamp",
     CompileOption::SaturateFolding,
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "add r0, v0, v1; lt r2.x, v0.x, l(0.5); if_nz r2.x; mul r1, v1.yxwz, l(3, 3, 3, 3); add r1, r1, v0;"
     "mul r1, r1, r1; add r1, r1, v0.xyxy; mul r1, r1, v1; add r1, r1, l(2, 2, 2, 2); mul r1, r1, v0.wzyx;"
     "add r1, r1, v1.zwxy; mul r1, r1, r1; add r1, r1, l(0.5, 0.5, 0.5, 0.5); else; mov r1, v0.yxyx; endif;"
     "mov_sat r2, r0; add o0, r2, r1; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Shrinks,
     0,
     {},
     false,
     false,
     false,
     CompileOption::SimplifyALU},
    {"ASumReadInABranchAndClampedAfterItKeepsTheClamp",
     CompileOption::SaturateFolding,
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "add r0, v0, v1; lt r2.x, v0.x, l(0.5); if_nz r2.x; mul r1, r0.yxwz, l(3, 3, 3, 3); add r1, r1, v0;"
     "mul r1, r1, r1; add r1, r1, v0.xyxy; mul r1, r1, v1; add r1, r1, l(2, 2, 2, 2); mul r1, r1, v0.wzyx;"
     "add r1, r1, v1.zwxy; mul r1, r1, r1; add r1, r1, l(0.5, 0.5, 0.5, 0.5); else; mov r1, v0.yxyx; endif;"
     "mov_sat r2, r0; add o0, r2, r1; ret",
     {}},
    {"ASumClampedInABranchAndReadAfterItKeepsTheClamp",
     CompileOption::SaturateFolding,
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 3;"
     "add r0, v0, v1; lt r2.x, v0.x, l(0.5); if_nz r2.x; mov_sat r1, r0; mul r1, r1, v1.yxwz; add r1, r1, v0;"
     "mul r1, r1, r1; add r1, r1, v0.xyxy; mul r1, r1, v1; add r1, r1, l(2, 2, 2, 2); mul r1, r1, v0.wzyx;"
     "add r1, r1, v1.zwxy; mul r1, r1, r1; add r1, r1, l(0.5, 0.5, 0.5, 0.5); else; mov r1, v0.yxyx; endif;"
     "add o0, r0, r1; ret",
     {}},
    // The constants are pushed into registers of the payload; the sum and the product read them there.
    {"PushedConstantsAreReadInTheirRegisters",
     CompileOption::CopyPropagation,
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_constantbuffer cb0[2], immediateIndexed;"
     "dcl_temps 1; add r0, v0, cb0[0]; mul o0, r0, cb0[1].xxxx; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Shrinks,
     0,
     kLoopConstants},
    // The sum keeps x and y of the partial move, which copied them of v0 in place: it keeps them of v0 and the move
    // goes. Ryss's kernels come out of one size either way.
    {"APartialWriteKeepsWhatAPartialMoveCopiedOfItsSource",
     CompileOption::SimplifyALU,
     "vs_4_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1; mov r0, v1;"
     "mov r0.xy, v0.xyxx; add r0.zw, r0.xxxy, v1.zzzw; mov o0, r0; ret",
     {"welk"}},
    {"ABranchOnAComparisonWithAConstantCompares",
     CompileOption::Peephole,
     "ps_4_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 2; lt r0.x, v0.x, l(0.3); if_nz r0.x;" ARMS,
     {"welk", "ryss0", "ryss5"}},
    {"ABranchOnAComparisonOfTwoValuesCompares",
     CompileOption::Peephole,
     "ps_4_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 2; ige r0.x, v0.x, v0.y; if_nz r0.x;" ARMS,
     {"welk", "ryss0", "ryss5"}},
    {"AVertexBranchOnOneChannelOfAComparisonCompares",
     CompileOption::Peephole,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2; ge r0.yz, v0.zzxz, v0.wwyw;"
     "if_nz r0.z;" ARMS,
     {"welk"}},
    {"AVertexBranchOnAComparisonWithAConstantCompares",
     CompileOption::Peephole,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 2; lt r0.x, v0.y, l(0.25); if_nz "
     "r0.x;" ARMS,
     {"welk"}},
    // One channel adds for all: the sum of the increments and what each would have read cost instructions.
    {"AnAtomicAdditionToOnePlaceIsMadeOnce",
     CompileOption::ScalarAtomics,
     "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u1; dcl_output o0; dcl_temps 1;"
     "ftou r0.xy, v0.xy; imad r0.x, r0.y, l(3), r0.x; imm_atomic_iadd r0.y, u1, l(4), r0.x;"
     "atomic_iadd u1, l(8), r0.x; utof o0, r0.xyxy; ret",
     {"ryss0", "ryss5"},
     Effect::Grows,
     4},
    {"AnAtomicAdditionToPlacesOfEachChannelStays",
     CompileOption::ScalarAtomics,
     "ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_uav_raw u1; dcl_output o0; dcl_temps 1;"
     "ftou r0.xy, v0.xy; and r0.y, r0.x, l(3); ishl r0.y, r0.y, l(2); atomic_iadd u1, r0.y, r0.x;"
     "utof o0, r0.xyxy; ret",
     {},
     Effect::Shrinks,
     4},
    // A count that is the same in every channel is kept in one channel, and its readers read that channel.
    {"AConstantThatEveryChannelReadsIsKeptInOneChannel",
     CompileOption::ScalarConversion,
     "ps_4_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 2; mov r0, v0.xyxy; mov r1.x, l(0); loop;"
     "ige r1.y, r1.x, l(3); breakc_nz r1.y; mul r0, r0, l(1.5, 1.5, 1.5, 1.5); add r0, r0, v0.yxyx;"
     "iadd r1.x, r1.x, l(1); endloop; mov o0, r0; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Moves},
    // Channels that continue apart come back to the next turn together and leave the loop together, so the count
    // stays the same in every channel, also after the loop. Here that costs two instructions.
    {"ACountThatChannelsContinueApartIsKeptInOneChannel",
     CompileOption::ScalarConversion,
     "ps_4_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 3; mov r0, v0.xyxy; mov r1.x, l(0); loop;"
     "ige r1.y, r1.x, l(3); breakc_nz r1.y; iadd r1.x, r1.x, l(1); lt r2.x, v0.x, l(0.5); continuec_nz r2.x;"
     "itof r2.y, r1.x; mad r0, r0, l(1.5, 1.5, 1.5, 1.5), r2.yyyy; endloop; itof r2.z, r1.x; add o0, r0, r2.zzzz;"
     "ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Grows},
    // Which channels take the branch depends on the interpolated input, so the addition is not made once for all.
    {"AnAtomicAdditionThatAnInputDecidesIsMadeByEachChannel",
     CompileOption::ScalarAtomics,
     "ps_5_0; dcl_input_ps linear v0.xy; dcl_uav_raw u1; dcl_output o0.xyzw; dcl_temps 1; lt r0.x, v0.x, l(0.5);"
     "if_nz r0.x; atomic_iadd u1, l(4), l(1); endif; mov o0, v0.xyxy; ret",
     {},
     Effect::Shrinks,
     4},
    // What only the then-part reads is computed there, after the label that begins it.
    {"ASumThatOnlyTheThenPartReadsMovesThere",
     CompileOption::ConditionalMotion,
     "ps_4_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 3; mul r2, v0.xyxy, v0.yxyx;"
     "lt r0.x, v0.x, l(0.3); if_nz r0.x; max r2, r2, v0.xyxy; mul r1, r2, r2; max r1, r1, r2; mul r1, r1, v0.yxyx;"
     "min r1, r1, l(1, 1, 1, 1); mul o0, r1, r2; else; mov o0, v0.yxyx; endif; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Moves},
    {"ASumThatBothArmsReadStays",
     CompileOption::ConditionalMotion,
     "ps_4_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 3; mul r2, v0.xyxy, v0.yxyx;"
     "lt r0.x, v0.x, l(0.3); if_nz r0.x; max r2, r2, v0.xyxy; mul r1, r2, r2; max r1, r1, r2; mul r1, r1, v0.yxyx;"
     "min r1, r1, l(1, 1, 1, 1); mul o0, r1, r2; else; add o0, v0.yxyx, r2; endif; ret",
     {},
     Effect::Moves},
    // Neighbouring constants come with one read of their block.
    {"TwoConstantsOfOneBlockAreReadOnce",
     CompileOption::DirectConstantBlocks,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_constantbuffer cb0[2], immediateIndexed;"
     "dcl_temps 1; mul r0, v0, cb0[1]; add o0, r0, cb0[0].wzyx; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Shrinks,
     0,
     kLoopConstants,
     true},
    // A gradient sample of sixteen channels is sent as two messages, which go out one right after the other.
    {"TheHalvesOfAWideSampleAreSentTogether",
     CompileOption::AtomicSendRuns,
     "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float, float, float, float) t5;"
     "dcl_input_ps linear v0.xy; dcl_output o0.xyzw; sample_d o0, v0.xyxx, t5.xyzw, s0, l(0.1, 0, 0, 0), "
     "l(0, 0.1, 0, 0); ret",
     {"ryss0", "ryss5"},
     Effect::Moves,
     0,
     {},
     false,
     true},
    // A product that two sums read alone is handed to them in the accumulator.
    {"AProductThatTwoSumsReadGoesThroughTheAccumulator",
     CompileOption::AccumulatorChaining,
     "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_temps 3; mul r0, v0, v0.yxwz;"
     "add r1, r0, v0.zwxy; add r2, r0, v0; mul o0, r1, r2; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Moves},
    // A double that one instruction leaves in the two halves of a register is read by the next as the double it was.
    {"ADoubleThatTheNextInstructionReadsIsNotTakenApartAndJoinedAgain",
     CompileOption::DoubleRoundTrips,
     "ps_5_0; dcl_globalFlags enableDoublePrecisionFloatOps; dcl_input_ps linear v0.xy; dcl_output o0.xyzw;"
     "dcl_temps 2; ftod r0.xy, v0.x; dmul r1.xy, r0.xy, r0.xy; dadd r1.xy, r1.xy, r0.xy; dtof r0.x, r1.xy;"
     "mov o0, r0.xxxx; ret",
     {"ryss0", "ryss5"}},
    // A sample whose coordinates are there from the start goes out before the arithmetic that it does not read.
    {"ASampleGoesOutBeforeTheArithmeticThatItDoesNotRead",
     CompileOption::LatencyMotion,
     "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float, float, float, float) t5;"
     "dcl_input_ps linear v0.xy; dcl_input_ps linear v1.xy; dcl_output o0.xyzw; dcl_temps 2; mul r0, v1.xyxy, v1.yxyx;"
     "add r0, r0, v1.yxyx; mul r0, r0, r0; sample r1, v0.xyxx, t5.xyzw, s0; mul o0, r0, r1; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Moves,
     0,
     {},
     false,
     true},
    // What the two halves of a gradient sample read is computed in halves.
    {"AWideProductThatASampleReadsInHalvesIsComputedInHalves",
     CompileOption::SplitWideALU,
     "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float, float, float, float) t5;"
     "dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 1; mul r0.xy, v0.xyxx, v0.yxyy;"
     "sample_d o0, r0.xyxx, t5.xyzw, s0, l(0.1, 0, 0, 0), l(0, 0.1, 0, 0); ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Grows,
     0,
     {},
     false,
     true},
    // Neighbouring constants through one index come with one read of their rows, for each vertex through its own;
    // three rows are read as four, in one message.
    {"ThreeConstantsThroughOneIndexAreReadOnce",
     CompileOption::IndexedConstantBlocks,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_constantbuffer cb0[5], dynamicIndexed;"
     "dcl_temps 2; ftoi r1.x, v0.z; and r1.x, r1.x, l(1); add r0, v0, cb0[r1.x + 0]; mul r0, r0, cb0[r1.x + 1];"
     "add o0, r0, cb0[r1.x + 2]; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Shrinks,
     0,
     kFiveConstants,
     true},
    // An index with a literal added is read as the index it was computed from, with the literal in the offset.
    {"ConstantsThroughSumsOfOneIndexAreReadOnce",
     CompileOption::IndexedConstantBlocks,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_constantbuffer cb0[5], dynamicIndexed;"
     "dcl_temps 2; ftoi r1.x, v0.z; and r1.x, r1.x, l(1); iadd r1.y, r1.x, l(1); iadd r1.z, r1.y, l(1);"
     "add r0, v0, cb0[r1.x + 0]; mul r0, r0, cb0[r1.y + 0]; add o0, r0, cb0[r1.z + 0]; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Shrinks,
     0,
     kFiveConstants,
     true},
    // Literals that take the index below the block's start are folded in as well: the block then lies below it.
    {"ConstantsThroughDifferencesOfOneIndexAreReadOnce",
     CompileOption::IndexedConstantBlocks,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_constantbuffer cb0[5], dynamicIndexed;"
     "dcl_temps 2; ftoi r1.x, v0.z; and r1.x, r1.x, l(1); or r1.x, r1.x, l(2); iadd r1.y, r1.x, l(-1);"
     "iadd r1.z, r1.x, l(-2); add r0, v0, cb0[r1.y + 0]; mul o0, r0, cb0[r1.z + 0]; ret",
     {"welk", "ryss0", "ryss5"},
     Effect::Shrinks,
     0,
     kFiveConstants,
     true},
    // Through the sampler four rows come in one message whose answer arrives a register per component and is moved
    // into the rows, so that three single loads, a send each, make a longer kernel. Fewer rows are sent one by one,
    // and the literal that their index adds then costs nothing.
    {"ThreeConstantsThroughOneIndexAreReadAsFourRowsBySampler",
     CompileOption::IndexedConstantBlocks,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_constantbuffer cb0[5], dynamicIndexed;"
     "dcl_temps 2; ftoi r1.x, v0.z; and r1.x, r1.x, l(1); add r0, v0, cb0[r1.x + 0]; mul r0, r0, cb0[r1.x + 1];"
     "add o0, r0, cb0[r1.x + 2]; ret",
     {"ryss0", "ryss5"},
     Effect::Grows,
     0,
     kFiveConstants,
     true,
     false,
     true},
    {"TwoConstantsThroughOneIndexAreReadAsTwoRowsBySampler",
     CompileOption::IndexedConstantBlocks,
     "vs_4_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_constantbuffer cb0[5], dynamicIndexed;"
     "dcl_temps 2; ftoi r1.x, v0.z; and r1.x, r1.x, l(3); iadd r1.y, r1.x, l(1); add r0, v0, cb0[r1.x + 0];"
     "mul o0, r0, cb0[r1.y + 0]; ret",
     {"ryss0", "ryss5"},
     Effect::Shrinks,
     0,
     kFiveConstants,
     true,
     false,
     true},
    {"ABranchOnASumStays",
     CompileOption::Peephole,
     "ps_4_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 2; iadd r0.x, v0.x, v0.y; if_nz r0.x;" ARMS,
     {}},
};

#undef ARMS

uint32_t CountInstructions(const CKernelProgram& program)
{
    constexpr size_t kNativeSize = 16;
    uint32_t count = 0;
    for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
        count += static_cast<uint32_t>(program.GetKernel(variant).size() / kNativeSize);
    }
    return count;
}

TEST_P(KernelExecution, EachStepChangesTheSizeOfWhatItShouldAndComputesTheSame)
{
    for (const SStepEffect& row : kStepEffects) {
        SCOPED_TRACE(row.Name);
        if (10u * (row.Text[3] - '0') + (row.Text[5] - '0') > GeneratedModel() ||
            (row.ReadsConstantsBySampler && Generation() == Platform::Generation::Welk)) {
            continue;
        }
        m_Rig.Adapter.Set(Workaround::SamplerConstantLoad, row.ReadsConstantsBySampler);
        m_Rig.Hardware = LoadHardwareDescription(m_Rig.Adapter);
        uint32_t counts[2] = {};
        std::vector<std::byte> code[2];
        m_Rig.Passes = {};
        if (row.LoadsConstants) {
            m_Rig.Passes.DirectAccessLimit = 0;
        }
        for (const bool takesStep : {true, false}) {
            m_Rig.Tuning = {.Enabled = takesStep ? row.Step : CompileOption::None,
                            .Disabled = (takesStep ? CompileOption::None : row.Step) | row.Without,
                            .Compacts = false};
            const Plinth::CRef<CKernelProgram> program = m_Rig.Compile(row.Text);
            ASSERT_TRUE(program);
            counts[takesStep] = CountInstructions(*program);
            for (uint32_t variant = 0; variant < CKernelProgram::kVariantCount; ++variant) {
                const auto kernel = program->GetKernel(variant);
                code[takesStep].insert(code[takesStep].end(), kernel.begin(), kernel.end());
            }
            SProgram run = {row.Text, row.Resources};
            if (row.Samples) {
                run.Textures = kTextures;
            }
            if (row.UnorderedWords != 0) {
                run.Resources.UnorderedBuffers[1].Words.resize(row.UnorderedWords);
            }
            std::string_view(row.Text).starts_with("vs_") ? CheckVertices(run) : CheckPixels(run);
        }
        const bool changes = std::ranges::find(row.ChangesOn, std::string_view(GetParam())) != row.ChangesOn.end();
        if (row.Change == Effect::Moves) {
            EXPECT_EQ(counts[true], counts[false]);
            EXPECT_EQ(code[true] != code[false], changes);
        } else if (!changes) {
            EXPECT_EQ(counts[true], counts[false]);
        } else if (row.Change == Effect::Grows) {
            EXPECT_GT(counts[true], counts[false]);
        } else {
            EXPECT_LT(counts[true], counts[false]);
        }
    }
}

// Welk's float sum clamps itself into the colour's message registers, so the clamp costs no instruction there.
TEST_P(KernelExecution, AClampedColourIsComputedClampedIntoItsMessage)
{
    constexpr std::string_view kSum = "ps_4_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw;"
                                      "dcl_output o0.xyzw; dcl_temps 1; mul r0, v0, l(3, 3, 3, 3);";
    uint32_t counts[2] = {};
    for (const bool clamps : {true, false}) {
        const std::string text =
            std::string(kSum) + (clamps ? "add r0, r0, -v1; mov_sat o0, r0; ret" : "add o0, r0, -v1; ret");
        SCOPED_TRACE(text);
        const Plinth::CRef<CKernelProgram> program = m_Rig.Compile(text);
        ASSERT_TRUE(program);
        counts[clamps] = CountInstructions(*program);
        CheckPixels({text});
    }
    if (Generation() == Platform::Generation::Welk) {
        EXPECT_EQ(counts[true], counts[false]);
    }
}

TEST_P(KernelExecution, EveryWorkaroundOnComputesTheSame)
{
    CheckWithWorkarounds(true);
}

TEST_P(KernelExecution, EveryWorkaroundOffComputesTheSame)
{
    CheckWithWorkarounds(false);
}

} // namespace
} // namespace Tests
