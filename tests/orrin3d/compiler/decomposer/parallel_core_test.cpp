// Runs what the channel-parallel decomposer makes of vertex programs as it is, with a register for every value, and
// compares both vertices with the reference interpreter.
#include "d3d10/shaders/translation/translator.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"
#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/parallel/translations.h"
#include "orrin3d/compiler/decomposer/ryss_parallel_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/decomposer/stages/stage_decomposers.h"
#include "orrin3d/compiler/decomposer/stages/vertex_decomposer.h"
#include "orrin3d/compiler/passes/shader_compiler.h"
#include "orrin3d/shaders/il/builder.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <cfloat>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <set>

namespace Orrin3D::Tests {
namespace {

namespace Reference = Host::Shader;
using Platform::Workaround;

constexpr uint32_t kInputs = 2;
constexpr uint32_t kOutputs = 3;
// The first of the consecutive words behind t2, in the buffer and in the texture alike. A wrong
// address shows up as a wrong word: reading n words too far gives a value n too large.
constexpr uint32_t kFirstWord = 0x3F805000;

// Translators that no generation routes to, handed the instructions of their opcodes, and how many LIR instructions
// the last of them created.
struct SDirectRoutes {
    // An opcode found here goes to its translation instead of the generation's own choice. With an
    // empty map, as in a new fixture, nothing is rerouted.
    std::map<ILOpcode, CParallelTranslation> Translations;
    // Both counters are restarted by each rerouted instruction and filled in even if its
    // translation fails, so they describe that instruction alone and not the program.
    uint32_t Created = 0;
    uint32_t FloatMoves = 0;
};

// Has the vertex stage's prologue, and leaves the outputs where they are.
class CBareVertexStage final : public COrvShaderDecomposer {
public:
    // The eight channels are the four components of two vertices. `routes` belongs to the caller
    // and must outlive the stage, which writes the counts into it; null leaves the ordinary
    // translation for each instruction.
    CBareVertexStage(const Platform::SAdapterInfo& adapter, const CShader& shader,
                     COrvChannelParallelShaderSymbolTable& symbols, SDirectRoutes* routes = nullptr)
        : COrvShaderDecomposer(adapter, shader, 8, symbols), m_Symbols(symbols),
          m_Channels(std::make_unique<COrvChannelParallelShaderDecomposer>(*this, symbols)), m_Routes(routes)
    {
    }

private:
    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override
    {
        if (m_Routes == nullptr || !m_Routes->Translations.contains(position.Instruction.Opcode)) {
            return m_Channels->DecomposeInstruction(position, list);
        }
        // The tail before the call marks where the new instructions begin. If the list was empty
        // there is no tail, and the count starts from the first instruction.
        const COrvLIRInstruction* const last = list.GetLast();
        const Status status =
            m_Channels->DecomposeInstruction(position, list, m_Routes->Translations[position.Instruction.Opcode]);
        m_Routes->Created = m_Routes->FloatMoves = 0;
        for (const COrvLIRInstruction* i = last ? last->GetNext() : list.GetFirst(); i; i = i->GetNext()) {
            ++m_Routes->Created;
            m_Routes->FloatMoves += i->Is(ParallelOp::FMOV) ? 1 : 0;
        }
        return status;
    }
    Status EmitPrologue(COrvLIRInstructionList& list) override
    {
        EmitRegisterDefaults(list, 8, GetShader().Declarations(), m_Symbols);
        EmitLookupTables(list, 8, Inputs(), Outputs(), m_Symbols);
        return Status::Success;
    }
    Status EmitEpilogue(COrvLIRInstructionList&) override { return Status::Success; }

    COrvChannelParallelShaderSymbolTable& m_Symbols;
    std::unique_ptr<COrvChannelParallelShaderDecomposer> m_Channels;
    SDirectRoutes* m_Routes;
};

// Four by four texels, which hold the words of the buffer. Nothing is filtered.
class CPointTexture final : public Reference::ITextures {
public:
    Reference::Vector Read(const Reference::STextureRequest& request) override
    {
        if (request.Operation == Reference::Opcode::ResInfo) {
            return {4, 4, 0, 1};
        }
        // A load has integer coordinates, while the sampling operations have floats that are
        // multiplied by the size, 4, and cut to a whole number: 0.35 becomes 1.4 and then texel 1.
        // Offsets are added in whole texels without wrapping or clamping, so the programs must
        // stay inside the texture.
        const auto texel = [&](size_t axis) {
            const uint32_t bits = request.Address[axis];
            const bool isLoad = request.Operation == Reference::Opcode::Ld;
            return (isLoad ? bits : static_cast<uint32_t>(4 * std::bit_cast<float>(bits))) +
                   static_cast<uint32_t>(request.Offset[axis]);
        };
        // Four words to a texel and four texels to a row: texel (1, 2) starts at word 4 * (4 * 2 +
        // 1) = 36 of the sequence.
        const uint32_t word = kFirstWord + 4 * (4 * texel(1) + texel(0));
        return {word, word + 1, word + 2, word + 3};
    }
    void Write(uint32_t, const Reference::Vector&, const Reference::Vector&) override {}
};

// Doubles as the low and the high dword of x and y, and of z and w.
Reference::Vector Doubles(double first, double second)
{
    const auto [a, b] = std::bit_cast<std::array<uint32_t, 2>>(first);
    const auto [c, d] = std::bit_cast<std::array<uint32_t, 2>>(second);
    return {a, b, c, d};
}

std::array<uint64_t, 2> BitsOfDoubles(const Reference::Vector& v)
{
    return {uint64_t{v[1]} << 32 | v[0], uint64_t{v[3]} << 32 | v[2]};
}

std::array<double, 2> DoublesOf(const Reference::Vector& v)
{
    const auto [first, second] = BitsOfDoubles(v);
    return {std::bit_cast<double>(first), std::bit_cast<double>(second)};
}

// Any NaN stands for a NaN, and a finite double may be `ulps` units in the last place away, on the same side of 0.
auto DoublesWithin(uint64_t ulps)
{
    return [ulps](const Reference::Vector& expected, const Reference::Vector& actual) {
        for (uint32_t i = 0; i < 2; ++i) {
            // With equal signs, the bit patterns of finite doubles are ordered like their
            // magnitudes, so the difference of the patterns counts units in the last place. The
            // exclusive or has its top bit clear only if the signs agree. With `ulps` at 0 the
            // patterns must be equal, so -0 does not pass for 0.
            const uint64_t wanted = BitsOfDoubles(expected)[i], got = BitsOfDoubles(actual)[i];
            const double value = std::bit_cast<double>(wanted);
            const bool isNear = std::isfinite(value) && (wanted ^ got) >> 63 == 0 &&
                                std::max(wanted, got) - std::min(wanted, got) <= ulps;
            if (std::isnan(value) ? !std::isnan(std::bit_cast<double>(got)) : wanted != got && !isNear) {
                return false;
            }
        }
        return true;
    };
}

// Floats within `relative` of the expected ones, or of 1 where those are smaller; NaNs and infinities exactly.
auto FloatsWithin(float relative)
{
    return [relative](const Reference::Vector& expected, const Reference::Vector& actual) {
        for (uint32_t c = 0; c < kComponentCount; ++c) {
            const float wanted = std::bit_cast<float>(expected[c]), got = std::bit_cast<float>(actual[c]);
            // The allowance does not fall below `relative` itself: at 1e-4, an expected 0.001 may
            // be 1e-4 off and an expected 100 may be 0.01 off. A NaN that was not expected fails,
            // because comparisons with it are false. With `relative` at 0 the values must compare
            // equal, which lets -0 stand for 0.
            const bool isNear = std::abs(got - wanted) <= relative * std::max(1.0f, std::abs(wanted));
            if (std::isnan(wanted) ? !std::isnan(got) : std::isfinite(wanted) ? !isNear : got != wanted) {
                return false;
            }
        }
        return true;
    };
}

SILSource LiteralDoubles(double first, double second)
{
    const Reference::Vector words = Doubles(first, second);
    return IL::Literal(words[0], words[1], words[2], words[3]);
}

class ParallelCore : public CEmissionFixture {
protected:
    void CheckLines(std::initializer_list<const char*> programs, const std::string& declarations = "")
    {
        Reference::SResources resources;
        for (uint32_t element = 0; element < 8; ++element) {
            // The offsets of 100 and 200 and the negated last component tell the elements apart
            // and, from element 1 on, the components too, so that a wrong index or swizzle changes
            // the result.
            resources.ConstantBuffers[1].push_back({element, element + 100, element + 200, 0 - element});
        }
        resources.Buffers[2].Words = Sequence(kFirstWord, 64);
        CPointTexture texture;
        // The resources only point to this local, so it has to outlive the checks in the loop
        // below, which copy the resources by value.
        resources.Textures = &texture;
        for (const char* lines : programs) {
            // The outputs are cleared first because their unwritten channels are compared too.
            // Each program then starts with r0 = v1 and r1 = v1.wzyx, so it has values to work on
            // that differ from channel to channel in order. The extra declarations must stand
            // before the first instruction, after those that are common to the programs.
            Check("vs_5_0; dcl_constantbuffer cb1[8], dynamicIndexed; dcl_input v0; dcl_input v1; dcl_output o0; "
                  "dcl_output o1;"
                  "dcl_output o2; dcl_temps 3; dcl_indexableTemp x0[4], 4;" +
                      declarations + "mov o0, l(0); mov o1, l(0); mov o2, l(0); mov r0, v1; mov r1, v1.wzyx;" + lines +
                      "; ret",
                  resources);
        }
    }

    void Check(const std::string& text, Reference::SResources resources)
    {
        SCOPED_TRACE(text);
        const Reference::SShader source = Reference::Assemble(text);
        Restart();
        const Plinth::CRef<CVertexShader> shader = Prepare(source, resources);
        CVertexOutputs actual;
        // A failure inside `Execute` must end the check here, because `actual` has no values until
        // `Execute` has filled it.
        ASSERT_NO_FATAL_FAILURE(Execute(*shader, actual));
        for (uint32_t vertex = 0; vertex < 2; ++vertex) {
            // Each vertex gets an interpreter of its own, so that what the first vertex leaves in
            // temporaries and arrays can't reach the second.
            const Reference::Registers expected =
                Reference::CInterpreter(source, resources).RunVertex(kVertices[vertex]);
            for (uint32_t output = 0; output < kOutputs; ++output) {
                EXPECT_TRUE(Matches(expected[output], actual[vertex][output], Reference::GeneratedTolerance(output)))
                    << "o" << output << " of vertex " << vertex << " is " << Reference::ToString(actual[vertex][output])
                    << " and not " << Reference::ToString(expected[output]);
            }
        }
    }

    // What the outputs of a vertex hold, from its inputs.
    using CExpectedOutputs = std::function<std::array<Reference::Vector, kOutputs>(const Reference::Registers&)>;

    // Whether an output is as good as the expected one.
    using CMatch = std::function<bool(const Reference::Vector& expected, const Reference::Vector& actual)>;

    // Runs IL written by `build` in place of what a vertex shader translates to, after the outputs are cleared.
    void CheckWritten(const std::function<void(CILBuilder&)>& build, const CExpectedOutputs& expected,
                      const CMatch& matches)
    {
        const Plinth::CRef<CVertexShader> shader = Written(build);
        CVertexOutputs actual;
        ASSERT_NO_FATAL_FAILURE(Execute(*shader, actual));
        for (uint32_t vertex = 0; vertex < 2; ++vertex) {
            // The wanted outputs are computed on the host from the same vertex inputs that the
            // registers are filled with, since this IL has no assembled source for the reference
            // interpreter to run.
            const std::array<Reference::Vector, kOutputs> wanted = expected(kVertices[vertex]);
            for (uint32_t output = 0; output < kOutputs; ++output) {
                EXPECT_TRUE(matches(wanted[output], actual[vertex][output]))
                    << "o" << output << " of vertex " << vertex << " is " << Reference::ToString(actual[vertex][output])
                    << " and not " << Reference::ToString(wanted[output]);
            }
        }
    }

    // Only decomposes what CheckWritten would run, with a symbol table of the given kind.
    template <class CSymbolTable = COrvChannelParallelShaderSymbolTable>
    Status DecomposeWritten(const std::function<void(CILBuilder&)>& build)
    {
        const Plinth::CRef<CVertexShader> shader = Written(build);
        // The table must derive from the channel-parallel one, as `AssignValues` and the stage
        // take it by that type. The set of preset values is dropped because nothing is run or
        // checked for order here; what counts is the status and what is left in `list` and
        // `routes`.
        CSymbolTable symbols(1, {64, kInputs, kOutputs, 4});
        (void)AssignValues(*shader, symbols);
        return CBareVertexStage(adapter, *shader, symbols, &routes).DecomposeProgram(*shader->GetMainFunction(), list);
    }

    // Lives as long as the fixture, so a translation put here stays in force for later programs of
    // the same test until the map is replaced.
    SDirectRoutes routes;

private:
    using CVertexOutputs = std::array<std::array<Reference::Vector, kOutputs>, 2>;

    // The vertices are generated from different arguments, so that branches, indexes and loop
    // counts can differ within one thread and a mix-up of the halves of a register can change a
    // result.
    inline static const Reference::Registers kVertices[] = {Reference::GenerateInputs(1), Reference::GenerateInputs(2)};

    // Decomposes the program of the shader and runs it for both vertices.
    void Execute(const CVertexShader& shader, CVertexOutputs& outputs)
    {
        COrvChannelParallelShaderSymbolTable symbols(1, {64, kInputs, kOutputs, 4});
        const std::set<ValueNumber> preset = AssignValues(shader, symbols);
        ASSERT_EQ(CBareVertexStage(adapter, shader, symbols, &routes).DecomposeProgram(*shader.GetMainFunction(), list),
                  Status::Success);
        // This check needs the value numbers, so it has to come before `AssignRegisters`, which
        // overwrites them in `list` with registers. Afterwards it would look up registers in a set
        // of values.
        ExpectDefinitionsBeforeUses(preset);
        std::map<ValueNumber, uint32_t> registers = AssignRegisters(symbols);

        std::map<uint32_t, std::vector<uint32_t>> inputs;
        for (uint32_t dword = 0; dword < 8 * kInputs; ++dword) {
            // A register holds one input for both vertices: dwords 0 to 3 belong to vertex 0 and 4
            // to 7 to vertex 1. Dword 13, for instance, is input 13 / 8 = 1, vertex 13 / 4 % 2 =
            // 1, component 13 % 4 = 1. The key is the value number itself, which `AssignRegisters`
            // must leave unchanged for the inputs.
            inputs[symbols.InputValues[dword / 8]].push_back(kVertices[dword / 4 % 2][dword / 8][dword % 4]);
        }
        ASSERT_NO_THROW(Run({.ChannelParallel = true}, inputs)) << ToString(list);
        for (uint32_t vertex = 0; vertex < 2; ++vertex) {
            for (uint32_t output = 0; output < kOutputs; ++output) {
                std::ranges::copy(Dwords(registers[symbols.OutputValues[output]], 4, 4 * vertex),
                                  outputs[vertex][output].begin());
            }
        }
    }

protected:
    // A shader whose program `build` writes after the outputs are cleared; null if the builder fails.
    Plinth::CRef<CVertexShader> Written(const std::function<void(CILBuilder&)>& build)
    {
        Restart();
        Plinth::CRef<CVertexShader> shader = Prepare(
            Reference::Assemble(
                "vs_5_0; dcl_input v0; dcl_input v1; dcl_output o0; dcl_output o1; dcl_output o2; dcl_temps 3; ret"),
            {});
        CShaderInstructionList& instructions = shader->GetMainFunction()->Instructions;
        // The assembled program only supplies the declarations and a main function. Its
        // instructions are dropped after `Prepare` has run the passes, so what `build` writes
        // reaches the decomposer without having gone through them.
        instructions = {};
        CILBuilder il(instructions);
        // Channels that `build` leaves alone are compared as well, and the expected outputs give 0
        // for them.
        for (uint32_t output = 0; output < kOutputs; ++output) {
            il.Mov(IL::Output(output).Masked(kMaskXYZW), IL::Literal(0));
        }
        build(il);
        EXPECT_EQ(il.End(), Status::Success);
        return shader;
    }

private:
    Plinth::CRef<CVertexShader> Prepare(const Reference::SShader& source, const Reference::SResources& resources)
    {
        Plinth::CRef<CVertexShader> shader;
        D3D10::STranslatedBuffers buffers;
        EXPECT_EQ(CVertexShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
        EXPECT_EQ(D3D10::TranslateShader(source.Tokens, *shader, buffers), Status::Success);
        SShaderCompilerOptions options;
        // With these passes on, loops and constant reads could be changed or gone before the
        // decomposer sees them. `Execute` also fills no registers but those of the inputs, so a
        // constant that was pushed into one would have no value.
        for (const ShaderPass pass :
             {ShaderPass::PushConstants, ShaderPass::PropagateConstants, ShaderPass::UnrollLoops}) {
            options.Disable(pass);
        }
        EXPECT_EQ(CreateShaderCompiler(adapter, LoadHardwareDescription(adapter))->RunPasses(*shader, options),
                  Status::Success);

        const auto bind = [&](uint32_t slot, std::span<const std::byte> bytes) {
            // The copy has no bounds check, so the data must fit in the 256 elements. The largest
            // buffer that these tests bind is the 64 words of slot 2, which are 256 bytes.
            memory[slot].resize(256);
            std::ranges::copy(bytes, reinterpret_cast<std::byte*>(memory[slot].data()));
        };
        bind(kImmediateConstantBuffer, std::as_bytes(buffers.ImmediateConstants));
        for (const auto& [slot, elements] : resources.ConstantBuffers) {
            bind(slot, std::as_bytes(std::span(elements)));
        }
        for (const auto& [slot, buffer] : resources.Buffers) {
            bind(slot, std::as_bytes(std::span(buffer.Words)));
        }
        return shader;
    }

    // Gives the values that may be read before anything writes them.
    static std::set<ValueNumber> AssignValues(const CShader& shader, COrvChannelParallelShaderSymbolTable& symbols)
    {
        // The payload registers, for the header, v0 and v1, are taken before the work values, the
        // temporaries and the outputs. `Execute` uses the numbers of the inputs as register
        // numbers, so nothing else may be taken ahead of them.
        std::set<ValueNumber> preset = {symbols.HeaderValue = symbols.TakePayloadRegisters()};
        for (uint32_t number = 0; number < kInputs; ++number) {
            symbols.InputValues.Set(number, symbols.TakePayloadRegisters());
            preset.insert(symbols.InputValues[number]);
        }
        symbols.AssignWorkValues();
        for (CRegisterTable* table : {&symbols.TemporaryValues, &symbols.OutputValues}) {
            // Temporaries and outputs are not in the returned set, so a program that reads one
            // before the prologue or an instruction has written it fails
            // `ExpectDefinitionsBeforeUses`.
            for (uint32_t number = 0; number < table->GetCount(); ++number) {
                table->Set(number, symbols.NewValue());
            }
        }
        const auto takeRun = [&](uint32_t count) {
            // A table or an array is reached by an index, so its values are numbered
            // consecutively. The whole run counts as preset, because which element an indexed
            // access touches is known only when the program runs. An array of four registers adds
            // four values to the set.
            const std::vector<uint32_t> run = Sequence(symbols.NewValue(count), count);
            preset.insert(run.begin(), run.end());
            return run[0];
        };
        symbols.OutputLookupTable = takeRun(2);
        for (const uint32_t array : shader.Declarations().TemporaryArrays) {
            const uint32_t size = shader.Declarations().TemporaryArrays[array].RegisterCount;
            symbols.AddIndexableArray(array, size);
            symbols.ArrayBaseValues.Set(array, takeRun(size));
        }
        return preset;
    }

    // Walks the list from top to bottom without following branches, so a write inside a
    // conditional or a loop counts as a definition for what comes after it. The set is a copy that
    // grows with each destination. Sources are tested before the destinations of the same
    // instruction are added, so an instruction can't vouch for its own source. A source marked as
    // unused may name any value.
    void ExpectDefinitionsBeforeUses(std::set<ValueNumber> defined)
    {
        for (const COrvLIRInstruction& instruction : list) {
            for (uint32_t i = 0; i < instruction.GetSourceCount(); ++i) {
                for (const ValueNumber value : instruction.Source(i).Values) {
                    EXPECT_TRUE(defined.contains(value) || instruction.IsSourceUnused(i, 0)) << ToString(instruction);
                }
            }
            instruction.ForEachDestinationValue([&](ValueNumber value) { defined.insert(value); });
        }
    }

    // Keeps the order of the values. Messages of Welk begin at its second message register.
    std::map<ValueNumber, uint32_t> AssignRegisters(const COrvChannelParallelShaderSymbolTable& symbols)
    {
        // The numbers 0 to 2 are present from the start, so they sort first and map to themselves
        // even if a program ignores an input. `Execute` depends on that: it fills the input
        // registers by value number, without asking this map.
        std::map<ValueNumber, uint32_t> registers = {{0, 0}, {1, 0}, {2, 0}};
        for (COrvLIRInstruction& instruction : list) {
            instruction.ForEachSourceValue([&](ValueNumber value) { registers[value] = 0; });
            instruction.ForEachDestinationValue([&](ValueNumber value) { registers[value] = 0; });
        }
        // The map is sorted by value, so counting through it closes the gaps that unused values
        // leave and keeps the order: values 0, 1, 2, 7 and 9 become registers 0 to 4.
        for (uint32_t next = 0; auto& entry : registers) {
            entry.second = next++;
        }
        // Flags and the predicate have a numbering of their own, so their entries are overwritten
        // after the count. If this came first, the count would replace them, and the walk below
        // would write general register numbers into flag operands.
        registers[symbols.Flag()] = 0;
        registers[symbols.PredicateValue] = 1;
        // Welk has the halves of f0 alone; no program here holds the predicate and flag 1 at once.
        registers[symbols.Flag(1)] = IsWelk() ? 1 : 2;
        for (COrvLIRInstruction& instruction : list) {
            instruction.ForEachSourceValue([&](ValueNumber& value) { value = registers[value]; });
            instruction.ForEachDestinationValue([&](ValueNumber& value) { value = registers[value]; });
            instruction.Message().Registers[0] = 1;
        }
        return registers;
    }
};

TEST_P(ParallelCore, KeepsMasksSwizzlesAndModifiers)
{
    // Each program runs with the three workarounds off and then on. The interpreter knows nothing
    // of them, so an expanded dot product or fraction has to agree with the same reference as the
    // direct one.
    for (const bool workarounds : {false, true}) {
        for (const Workaround bit :
             {Workaround::NoTwoComponentDotProduct, Workaround::FractionBelowOne, Workaround::FractionWithoutSign}) {
            adapter.Set(bit, workarounds);
        }
        // The operations with two destinations are given with either one null and with both
        // present, since each shape writes a different set of registers. Where both lie in the
        // same register, as in the sine and cosine, their masks do not overlap, and neither result
        // may disturb the other's channels.
        CheckLines({
            "mad o0.xzw, -v0.yzwx, l(0.5, 3.0, 64.0, 0.5), |v0|; mov_sat o2.yw, -v0; ineg o1.y, v1.x",
            "dp2 o0.xy, v0.zwxy, -v0.yzxx; dp3 o0.z, v0, l(1.0, 2.0, 32.0, 8.0); dp4 o0.w, v0, v0; frc o2.xyw, -v0",
            "lt r0.xz, v0, v0.yxwz; movc o1, r0.xxzz, v1, l(3, 0, 3, 7); uge o1.y, v1.x, v1.y",
            "imul r0.x, r0.y, v1.x, v1.z; umul null, r0.z, v1.y, v1.w; mov o1, r0",
            "umul o1.xy, null, v1, r1; imul r0.z, o1.zw, v1, -r1",
            "sincos r0.xz, r0.yw, -v0.yxwz; mov o0, r0",
        });
    }
}

TEST_P(ParallelCore, IndexesDifferBetweenTheVertices)
{
    // The masks keep the indexes in range for any input: r0.y is 0 to 3, so cb1[r0.y + 2] reaches
    // elements 2 to 5 of 8. In the second program r0 is 0 or 1, so the write goes to x0[1] or
    // x0[2] and the indexed reads to x0[0] to x0[3], within the four elements.
    CheckLines({
        "and r0, v1, l(3); iadd o1, cb1[r0.y + 2], -cb1[1].yzwx; if_nz r0.x; mov o1.w, cb1[5].z; endif",
        "mov x0[0], v1; mov x0[1], r1; mov x0[2], l(7); mov x0[3], l(8); and r0, v1, l(1);"
        "mov x0[r0.x + 1].yz, l(1, 2, 3, 4); iadd r2, x0[r0.y + 0], x0[r0.z + 2]; iadd o1, r2, x0[1]",
    });
}

TEST_P(ParallelCore, VerticesBranchApart)
{
    // The first program adds up the odd counts up to v1.x & 7 and skips the even ones with a
    // continue: for 5 that is 1 + 3 + 5 = 9 after five turns. In the second, cases 0 and 1 add 1
    // and fall through into case 2 unless r0.x is 0, giving r1 + 11 or r1 + 1. In the third, a
    // vertex whose r0.z is 0 returns early and keeps o0 at 0.
    CheckLines({
        "and r0.y, v1.x, l(7); mov r0.xz, l(0); loop; uge r1.w, r0.x, r0.y; breakc_nz r1.w; iadd r0.x, r0.x, l(1);"
        "and r1.y, r0.x, l(1); continuec_z r1.y; iadd r0.z, r0.z, r0.x; endloop; mov o1, r0",
        "and r0, v1, l(3); switch r0.y; case l(0); case l(1); iadd r1, r1, l(1); breakc_z r0.x; case l(2); iadd r1, "
        "r1, l(10);"
        "break; default; mov r1.x, l(9); break; endswitch; mov o1, r1",
        "lt r0.z, v0.x, v0.y; if_nz r0.z; iadd o1.xw, v1, r1; else; mov o1.y, l(5); endif; retc_z r0.z; mov o0, v0",
    });
}

TEST_P(ParallelCore, LoadsConsecutiveWords)
{
    // 256 is the size of the 64 words in bytes. The mask 28 gives a multiple of 4 no greater than
    // 28, so the words read from there on lie well inside.
    surface.Width = 256;
    CheckLines({"and r0.z, v1.x, l(28); ld_raw o1.xyw, r0.z, t2.wxyz"}, "dcl_resource_raw t2;");
    surface.Type = IsWelk() ? surface.Type : Host::Gpu::SurfaceType::StructuredBuffer;
    // The same 256 bytes are now 16 elements of 16 bytes. Index and byte offset are each 0 or 4,
    // and the farthest channel read is z, at byte 4 + 8 = 12 at most, which is still inside the
    // element.
    surface.Width = 16;
    CheckLines({"and r0, v1, l(4); ld_structured o1.yzw, r0.y, r0.z, t2.xzxy"}, "dcl_resource_structured t2, 16;");
}

TEST_P(ParallelCore, SamplesAndQueriesATexture)
{
    surface = {.Type = Host::Gpu::SurfaceType::Texture2D, .Allocation = {}, .Pitch = 64, .Width = 4, .Height = 4};
    // The sampled coordinates avoid texel borders, where rounding could choose either side: (v1 &
    // 3) * 0.25 + 0.1 is 0.1, 0.35, 0.6 or 0.85, which times 4 is 0.4, 1.4, 2.4 or 3.4. In the
    // load, x is 0 or 1 plus the offset 1 and y is 0 or 1 plus 2, so both stay below 4.
    CheckLines(
        {
            "and r0, v1, l(0, 1, 0, 1); ld_aoffimmi(1, 2, 0) o1.xzw, r0.wyxx, t2.wxyz",
            "and r0, v1, l(3); utof r0, r0; mad r0, r0, l(0.25), l(0.1); sample_l o1.yz, r0.zwxx, t2.xwxx, s1, l(0.0);"
            "sample_d o1.xw, r0.yxxx, t2, s1, l(0.1), l(0.1)",
            "resinfo_uint o1.xzw, l(0), t2.wxyz; resinfo_rcpFloat o2, l(0), t2",
        },
        "dcl_resource_texture2d (float, float, float, float) t2; dcl_sampler s1, mode_default;");
}

// Outside every conditional both vertices of a thread run, so a constant at a fixed place is read once for both and
// replicated, in a loop as well; inside a conditional each vertex that runs reads its own.
TEST_P(ParallelCore, ReadsAConstantOnceForBothVerticesOutsideConditionals)
{
    using enum DataMovementOp;
    // The read of cb1[4] is in a loop, but the loop lies in no conditional and its break has no
    // condition, so both vertices run it. cb1[5] stands behind `if_nz`, which one vertex may enter
    // without the other.
    CheckLines({"and r0, v1, l(1); mov o1, cb1[3]; loop; iadd o2, cb1[4], l(1); break; endloop; if_nz r0.x;"
                "iadd o1, cb1[5], o1; iadd o1, o1, l(1); iadd o1, o1, l(2); iadd o1, o1, l(3); iadd o1, o1, l(4);"
                "iadd o1, o1, l(5); endif"});
    std::vector<DataMovementOp> loads;
    for (const COrvLIRInstruction& instruction : list) {
        for (const DataMovementOp load : {LOADBLOCKCONSTANT_I, LOADDUALCONSTANT_I}) {
            if (instruction.Is(load)) {
                loads.push_back(load);
            }
        }
    }
    // One load for each of the three reads, in program order: elements 3 and 4 with the block
    // load, element 5 with the dual one. `list` still holds the program after the run, as the
    // assignment of registers changes operands and not opcodes.
    EXPECT_EQ(loads, (std::vector{LOADBLOCKCONSTANT_I, LOADBLOCKCONSTANT_I, LOADDUALCONSTANT_I}));
}

using RyssParallelCore = ParallelCore;

TEST_P(RyssParallelCore, ExpandsTheLaterOpcodes)
{
    // The first program has the edge cases of width and offset: width 0 gives 0, 20 bits from bit
    // 12 end exactly at bit 32, and 5 bits from bit 30 reach past it, so only two are there to
    // extract. The second takes width and offset from registers, where they can have bits beyond
    // the low five.
    for (const bool expands : {false, true}) {
        adapter.Set(Workaround::SignedBitFieldExtract, expands);
        CheckLines({"ibfe o1, l(0, 8, 20, 5), l(3, 4, 12, 30), v1.yzwx", "ibfe o1.yw, v1, r1, -v1.x"});
    }
    CheckLines({
        "usubb o1.xy, null, v1, r1; usubb r0.x, r0.y, v1.x, v1.y; mov o1.zw, r0.xxxy",
        // Without the borrow or the carry the difference is a sum, which keeps the sources' own negations.
        "usubb o1.yz, null, v1, -r1; uaddc o1.xw, null, -v1.wzyx, r1",
        "uaddc o1.x, o1.yzw, v1, r1",
        "and r2, v1, l(1); swapc r0.xy, r0.zw, r2, l(1, 2, 3, 4), r1; mov o1, r0",
        "bfi o1.yw, l(5), v1.x, v1.y, v1.z",
        "f32tof16 r0, v0; f16tof32 o0, r0",
    });
}

TEST_P(RyssParallelCore, ReachesIndexedRanges)
{
    // r0 is 0 or 1, so the destination is o1 or o2 and the source v0 or v1, which are the
    // registers of the two declared ranges.
    CheckLines({"and r0, v1, l(1); mov o[r0.x + 1].xz, v[r0.y + 0].yxwz"}, "dcl_indexrange v0 2; dcl_indexrange o1 2;");
}

// A vertex program has none of the registers that only a hull phase or a domain kernel has: an operand of one fails
// instead of reading a value that nothing wrote.
TEST_P(RyssParallelCore, RefusesTheRegistersOfTheTessellationStages)
{
    using enum ILRegisterType;
    for (const ILRegisterType type : {DomainPoint, OutputControlPointId, ForkInstanceId, JoinInstanceId}) {
        SCOPED_TRACE(static_cast<uint32_t>(type));
        EXPECT_EQ(DecomposeWritten([&](CILBuilder& il) { il.Mov(IL::Output(0).Masked(kMaskXYZW), SILRegister{type}); }),
                  Status::Failed);
    }
    // Here the hull output entry is a destination, with the symbol table that has no tessellation
    // registers; the test below repeats it with the table that has them.
    EXPECT_EQ(
        DecomposeWritten([](CILBuilder& il) { il.Mov(SILRegister{HullOutputEntry}.Masked(kMaskXYZW), IL::Input(0)); }),
        Status::Failed);
}

// A hull thread reads its output entry from the URB, and nothing gives the entry's registers values to write into: a
// destination of one fails even where the registers of the tessellation stages exist.
TEST_P(RyssParallelCore, RefusesToWriteTheHullOutputEntry)
{
    for (const ComponentMask mask : {kMaskXYZW, kMaskX}) {
        SCOPED_TRACE(static_cast<uint32_t>(mask));
        const auto write = [&](ILRegisterType type) {
            return DecomposeWritten<CRyssChannelParallelShaderSymbolTable>(
                [&](CILBuilder& il) { il.Mov(SILRegister{type}.Masked(mask), IL::Input(0)); });
        };
        // The write to an ordinary output is the control: it shows that the table and the mask are
        // usable, so the failure in the next line is due to the register type.
        EXPECT_EQ(write(ILRegisterType::Output), Status::Success);
        EXPECT_EQ(write(ILRegisterType::HullOutputEntry), Status::Failed);
    }
}

// Nothing pushes the factor that scales the depth of a vertex kernel without a shader, so that kernel and the
// replacement of a register's z fail rather than read a value that nothing wrote.
TEST_P(ParallelCore, NeedsAPositionFactorForTheDepthOfAKernelWithoutAShader)
{
    for (const bool hasFactor : {false, true}) {
        SCOPED_TRACE(hasFactor);
        const Plinth::CRef<CVertexShader> shader = Written([](CILBuilder&) {});
        COrvVertexShaderSymbolTable symbols({64, kInputs, kOutputs, 4});
        symbols.VertexEntry.HeaderValues = symbols.NewValue(SVertexEntryLayout::kMaxHeaderSize);
        if (hasFactor) {
            symbols.VertexEntry.PositionFactorValue = symbols.NewValue();
        }
        const std::unique_ptr<COrvShaderDecomposer> created = CreateVertexShaderDecomposer(adapter, *shader, symbols);
        // The cast goes to the Welk class for the Ryss generations as well, so their decomposer
        // has to derive from it for this test to get past the assertion.
        auto* decomposer = dynamic_cast<CWelk_0VertexShaderDecomposer*>(created.get());
        ASSERT_NE(decomposer, nullptr);
        const Status expected = hasFactor ? Status::Success : Status::Failed;
        EXPECT_EQ(decomposer->DecomposeGeneratedFunction(list), expected);
        EXPECT_EQ(decomposer->ReplaceRegisterZ(list, ILRegisterType::Output, 0), expected);
        // A refusal has to come before the first instruction is created: the list is empty after
        // both failed calls, and not after the successful ones.
        EXPECT_EQ(list.IsEmpty(), !hasFactor);
    }
}

// The channel-parallel translators serve Welk and the two Ryss generations, Ryss_5 through the Ryss_0 class; a later
// generation gets no decomposer, so that its compile fails rather than run the translation of another.
TEST_P(ParallelCore, AVertexDecomposerIsMadeOnlyForTheGenerationsThatItServes)
{
    using enum Platform::Generation;
    const Plinth::CRef<CVertexShader> shader = Written([](CILBuilder&) {});
    COrvVertexShaderSymbolTable symbols({64, kInputs, kOutputs, 4});
    // A copy whose generation is changed in the loop, so that the fixture's adapter keeps the
    // generation under test.
    Platform::SAdapterInfo other = adapter;
    for (const Platform::Generation generation : {Welk, Ryss_0, Ryss_5, Sarn}) {
        SCOPED_TRACE(static_cast<uint32_t>(generation));
        other.Platform.Generation = generation;
        const std::unique_ptr<COrvShaderDecomposer> created = CreateVertexShaderDecomposer(other, *shader, symbols);
        EXPECT_EQ(created != nullptr, generation != Sarn);
        // For Sarn the pointer is null, and a dynamic cast of null is null, so the comparison
        // holds there too.
        EXPECT_EQ(dynamic_cast<CRyss_0VertexShaderDecomposer*>(created.get()) != nullptr,
                  generation == Ryss_0 || generation == Ryss_5);
    }
}

// Fixed, so that a failure comes back on the next run. The trace prints the operands along with
// it, because the C++ standard leaves the exact output of the distributions to the library.
constexpr uint64_t kDivisionSeed = 20261229;

// No Direct3D shader divides doubles. The double multiply-add of the processor rounds its product, so the refinement
// leaves a quotient or a reciprocal a unit in the last place off now and then; the edge cases are exact. Each program
// divides once, for a register to each value.
TEST_P(RyssParallelCore, DividesAndInvertsDoubles)
{
    using enum ILOpcode;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // The largest mantissa, with all 53 bits set: one unit in the last place below 2.
    constexpr double kGreatestMantissa = 2 - 0x1p-52;
    const Reference::Vector kZero = {};
    // Dividend and divisor of the two doubles of a vector.
    constexpr std::array<double, 4> kPairs[] = {
        {1, 3, 10, -7},
        {-6.5, 0x1p-1030, 0x1p-1074, 3},
        {0, 0, 5, 0},
        {-5, 0, 0, -5},
        {kInfinity, 2, 2, -kInfinity},
        {kInfinity, kInfinity, kNaN, 1},
        {1, kNaN, 1e300, 1e-300},
        {1e-300, 1e300, DBL_MAX, 0.5},
        {DBL_MIN, 2, 3 * 0x1p-1000, kGreatestMantissa * 0x1p-20},
        {0x1p1023, 0x1p-1, 0x1.8p-1022, 0x1p1023},
        {1.5, kGreatestMantissa, -kGreatestMantissa, kGreatestMantissa},
    };
    // Some results leave the normal range: -6.5 / 2^-1030 overflows to minus infinity, and 2^-1074
    // / 3 is under half the smallest double and becomes 0. Of the special operands, 0 / 0 is NaN,
    // 5 / 0 is infinity, and 0 / -5 is -0, whose sign bit is compared as well.
    for (const auto& [a, b, c, d] : kPairs) {
        SCOPED_TRACE(testing::Message() << a << " / " << b << ", " << c << " / " << d);
        CheckWritten(
            [&](CILBuilder& il) {
                // The pairs lie across the operands: the first literal has both dividends, a and
                // c, and the second both divisors, b and d.
                il.Op(DDiv, IL::Output(0).Masked(kMaskXYZW), {LiteralDoubles(a, c), LiteralDoubles(b, d)});
            },
            [&](const Reference::Registers&) {
                return std::array{Doubles(a / b, c / d), kZero, kZero};
            },
            DoublesWithin(0));
        // The reciprocal takes the same divisors. It is allowed one unit, where the quotients
        // above must match to the bit.
        CheckWritten([&](CILBuilder& il) { il.Op(DRcp, IL::Output(1).Masked(kMaskXYZW), {LiteralDoubles(b, d)}); },
                     [&](const Reference::Registers&) {
                         return std::array{kZero, Doubles(1 / b, 1 / d), kZero};
                     },
                     DoublesWithin(1));
    }
    // Mantissas of every kind, whose quotients round every way.
    std::mt19937_64 random(kDivisionSeed);
    // Mantissas from 1 to 2 and exponents from -60 to 60 keep each quotient between 2^-121 and
    // 2^121, far from overflow and denormals, so what is tested here is the rounding alone.
    std::uniform_real_distribution<double> mantissas(1, 2);
    std::uniform_int_distribution<int> exponents(-60, 60);
    for (uint32_t i = 0; i < 150; ++i) {
        std::array<double, 4> operands;
        for (double& operand : operands) {
            operand = std::ldexp(mantissas(random), exponents(random));
        }
        const auto [a, b, c, d] = operands;
        SCOPED_TRACE(testing::Message() << "seed " << kDivisionSeed << ": " << a << " / " << b << ", " << c << " / "
                                        << d);
        CheckWritten(
            [&](CILBuilder& il) {
                il.Op(DDiv, IL::Output(0).Masked(kMaskXYZW), {LiteralDoubles(a, c), LiteralDoubles(b, d)});
            },
            [&](const Reference::Registers&) {
                return std::array{Doubles(a / b, c / d), kZero, kZero};
            },
            DoublesWithin(1));
    }
    // Inputs whose words make doubles of every kind, read through swizzles and modifiers, into some channels.
    CheckWritten(
        [](CILBuilder& il) {
            // A double takes two channels, so the mask zw writes the second double of o2 and
            // leaves xy at 0. Through .zwxy the second double of the dividend is v0.xy. The
            // divisor is v1.zw, negated as a double, which changes the sign bit in w and leaves z
            // alone.
            il.Op(DDiv, IL::Output(2).Masked(kMaskZ | kMaskW),
                  {IL::Input(0).Swizzled("zwxy"), SILSource(IL::Input(1)).ApplyNegate(ILDataType::Double)});
        },
        [&](const Reference::Registers& inputs) {
            return std::array{kZero, kZero, Doubles(0, DoublesOf(inputs[0])[0] / -DoublesOf(inputs[1])[1])};
        },
        DoublesWithin(1));
    CheckWritten([](CILBuilder& il) { il.Op(DRcp, IL::Output(1).Masked(kMaskXY), {IL::Input(1).Swizzled("zwzw")}); },
                 [&](const Reference::Registers& inputs) {
                     return std::array{kZero, Doubles(1 / DoublesOf(inputs[1])[1], 0), kZero};
                 },
                 DoublesWithin(1));
}

// The product is rounded before the addition, as the processor rounds it (see above).
TEST_P(RyssParallelCore, MultipliesAndAddsDoubles)
{
    using enum ILOpcode;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const Reference::Vector kZero = {};
    // a, b and c of the first double, then of the second: the result is a x b + c.
    constexpr std::array<double, 6> kOperands[] = {
        {1.5, -2, 0.25, 3, 7, -21},
        {0, -0.0, -0.0, -0.0, 5, 0},
        {kInfinity, 0, 1, kInfinity, -1, kInfinity},
        {kNaN, 1, 1, DBL_MAX, 2, -DBL_MAX},
        {0x1p-1074, 0.5, 0, DBL_MIN, 0x1p-30, 0x1p-1074},
        {1 + 0x1p-52, 1 - 0x1p-53, -1, 0x1p511, 0x1p512, -DBL_MAX},
    };
    // Signs of zero count: 0 * -0 + -0 stays -0, while -0 * 5 + 0 becomes +0. DBL_MAX * 2 has
    // already overflowed when -DBL_MAX is added, so the result is infinity. In the last row (1 +
    // 2^-52) * (1 - 2^-53) rounds to 1, and less 1 that is 0, where an unrounded product would
    // leave about 2^-53.
    for (const auto& [a, b, c, d, e, f] : kOperands) {
        SCOPED_TRACE(testing::Message() << a << " x " << b << " + " << c << ", " << d << " x " << e << " + " << f);
        CheckWritten(
            [&](CILBuilder& il) {
                il.Op(DMad, IL::Output(0).Masked(kMaskXYZW),
                      {LiteralDoubles(a, d), LiteralDoubles(b, e), LiteralDoubles(c, f)});
            },
            [&](const Reference::Registers&) {
                return std::array{Doubles(a * b + c, d * e + f), kZero, kZero};
            },
            DoublesWithin(0));
    }
    // Inputs whose words make doubles of every kind, read through swizzles and modifiers, into some channels.
    CheckWritten(
        [](CILBuilder& il) {
            // Only o2.zw is written, from the second double of each source: v0.xy through the
            // swizzle, times -v1.zw, plus the magnitude of v0.zw. Both modifiers act on doubles,
            // so they touch w and not z.
            il.Op(DMad, IL::Output(2).Masked(kMaskZ | kMaskW),
                  {IL::Input(0).Swizzled("zwxy"), SILSource(IL::Input(1)).ApplyNegate(ILDataType::Double),
                   SILSource(IL::Input(0)).ApplyAbsolute(ILDataType::Double)});
        },
        [&](const Reference::Registers& inputs) {
            const auto [first, second] = DoublesOf(inputs[0]);
            return std::array{kZero, kZero, Doubles(0, first * -DoublesOf(inputs[1])[1] + std::abs(second))};
        },
        DoublesWithin(0));
}

using CFloats = std::array<float, kComponentCount>;

Reference::Vector Words(const CFloats& floats)
{
    return std::bit_cast<Reference::Vector>(floats);
}

// Each vertex takes r0 = frac(v0 * (0.3, 0.7, 0.11, 0.5)) * (1.8, 4, -1.6, 0) + (-0.9, -2, 0.8, 3): x and z within
// the domain of the arc functions, y beyond it, and w = 3.
void LoadArguments(CILBuilder& il)
{
    using namespace IL;
    // The fraction brings any finite v0 into the range from 0 to just below 1, and the
    // multiply-add stretches that: x goes from -0.9 to 0.9, y from -2 to 2, and z from 0.8 down to
    // -0.8. The factor 0 makes w independent of the input, which gives the tests one channel with
    // a known sign.
    il.Op(ILOpcode::Mul, Temp(0).Masked(kMaskXYZW), {Input(0), Float(0.3f, 0.7f, 0.11f, 0.5f)});
    il.Op(ILOpcode::Frc, Temp(0).Masked(kMaskXYZW), {Temp(0)});
    il.Op(ILOpcode::Mad, Temp(0).Masked(kMaskXYZW), {Temp(0), Float(1.8f, 4, -1.6f, 0), Float(-0.9f, -2, 0.8f, 3)});
}

// Repeats `LoadArguments` on the host, so the constants have to be changed in both places
// together. `scaled - floor(scaled)` is the fraction below 0 as well: -0.25 - (-1) = 0.75.
CFloats ArgumentsOf(const Reference::Registers& inputs)
{
    constexpr CFloats kScale = {0.3f, 0.7f, 0.11f, 0.5f}, kSpan = {1.8f, 4, -1.6f, 0}, kBase = {-0.9f, -2, 0.8f, 3};
    CFloats t;
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        const float scaled = std::bit_cast<float>(inputs[0][c]) * kScale[c];
        t[c] = (scaled - std::floor(scaled)) * kSpan[c] + kBase[c];
    }
    return t;
}

// An opcode that only the driver's own programs carry, into o0 from the arguments in r0.
struct SMathRow {
    const char* Name;
    std::function<void(CILBuilder&)> Build;
    // Takes the values that `LoadArguments` has put in r0, and must give 0 for the channels that
    // `Build` does not write, since o0 was cleared before.
    std::function<CFloats(const CFloats& t)> Expected;
    float Tolerance = 2e-5f;
};

TEST_P(ParallelCore, ComputesTheDriversOwnMathOpcodes)
{
    using enum ILOpcode;
    using namespace IL;
    using Data = ILDataType;
    constexpr float kApproximate = 2e-4f;
    const auto o0 = [](ComponentMask mask) { return Output(0).Masked(mask); };
    const auto length = [](const CFloats& v, uint32_t count) {
        float sum = 0;
        for (uint32_t c = 0; c < count; ++c) {
            sum += v[c] * v[c];
        }
        return std::sqrt(sum);
    };
    const SMathRow rows[] = {
        {"arc cosine through a swizzle",
         [&](CILBuilder& il) { il.Op(ACos, o0(kMaskXYZW), {Temp(0).Swizzled("xzzx")}); },
         [](const CFloats& a) {
             return CFloats{std::acos(a[0]), std::acos(a[2]), std::acos(a[2]), std::acos(a[0])};
         },
         kApproximate},
        {"arc sine of a negated source, in three channels",
         [&](CILBuilder& il) {
             il.Op(ASin, o0(kMaskX | kMaskY | kMaskW), {Temp(0).Swizzled("zxxz").ApplyNegate(Data::Float)});
         },
         [](const CFloats& a) {
             return CFloats{std::asin(-a[2]), std::asin(-a[0]), 0, std::asin(-a[2])};
         },
         kApproximate},
        {"arc sine, saturated after it is taken from the arc cosine",
         [&](CILBuilder& il) { il.Op(ASin, o0(kMaskXYZW).Saturated(), {Temp(0).Swizzled("xzzx")}); },
         [](const CFloats& a) {
             // The clamp must come after the subtraction: asin(-0.5) = pi / 2 - acos(-0.5) =
             // 1.5708 - 2.0944 = -0.5236, which saturates to 0. Had the arc cosine been clamped to
             // 1 first, the result would be 0.5708.
             const auto saturated = [](float x) { return std::clamp(std::asin(x), 0.0f, 1.0f); };
             return CFloats{saturated(a[0]), saturated(a[2]), saturated(a[2]), saturated(a[0])};
         },
         kApproximate},
        {"arc tangent, also beyond 1", [&](CILBuilder& il) { il.Op(ATan, o0(kMaskXYZW), {Temp(0).Swizzled("yyxw")}); },
         [](const CFloats& a) {
             return CFloats{std::atan(a[1]), std::atan(a[1]), std::atan(a[0]), std::atan(a[3])};
         },
         kApproximate},
        {"tangent in two channels",
         [&](CILBuilder& il) { il.Op(Tan, o0(kMaskY | kMaskZ), {Temp(0).Swizzled("xzxz")}); },
         [](const CFloats& a) {
             return CFloats{0, std::tan(a[2]), std::tan(a[0]), 0};
         },
         kApproximate},
        {"natural exponential", [&](CILBuilder& il) { il.Op(ExpE, o0(kMaskXYZW), {Temp(0).Swizzled("xyzw")}); },
         [](const CFloats& a) {
             return CFloats{std::exp(a[0]), std::exp(a[1]), std::exp(a[2]), std::exp(a[3])};
         }},
        {"natural logarithm of a magnitude",
         [&](CILBuilder& il) { il.Op(LogE, o0(kMaskXYZW), {Temp(0).Swizzled("ywzx").ApplyAbsolute(Data::Float)}); },
         [](const CFloats& a) {
             return CFloats{std::log(std::abs(a[1])), std::log(std::abs(a[3])), std::log(std::abs(a[2])),
                            std::log(std::abs(a[0]))};
         }},
        {"power of magnitudes above one half",
         [&](CILBuilder& il) {
             // The added 0.5 keeps each base at 0.5 or more, where a power is defined for negative
             // and fractional exponents too. The exponents are channels of r0 itself, so they can
             // have either sign.
             il.Op(Add, Temp(1).Masked(kMaskXYZW), {Temp(0).Swizzled("xyzw").ApplyAbsolute(Data::Float), Float(0.5f)});
             il.Op(Pow, o0(kMaskXYZW), {SILSource(Temp(1)).Swizzled("yxwz"), Temp(0).Swizzled("xzyw")});
         },
         [](const CFloats& a) {
             const auto base = [&](uint32_t c) { return std::abs(a[c]) + 0.5f; };
             return CFloats{std::pow(base(1), a[0]), std::pow(base(0), a[2]), std::pow(base(3), a[1]),
                            std::pow(base(2), a[3])};
         },
         kApproximate},
        {"sign of a negated source",
         [&](CILBuilder& il) { il.Op(Sign, o0(kMaskXYZW), {Temp(0).Swizzled("xyzw").ApplyNegate(Data::Float)}); },
         [](const CFloats& a) {
             CFloats sign;
             std::ranges::transform(a, sign.begin(), [](float x) { return -x > 0 ? 1.0f : -x < 0 ? -1.0f : 0.0f; });
             return sign;
         }},
        // The saturation clamps the sign as any result: a negative source gives 0, not -1.
        {"sign, saturated",
         [&](CILBuilder& il) {
             il.Op(Sign, o0(kMaskXYZW).Saturated(), {Temp(0).Swizzled("wzyx").ApplyNegate(Data::Float)});
         },
         [](const CFloats& a) {
             return CFloats{-a[3] > 0 ? 1.0f : 0.0f, -a[2] > 0 ? 1.0f : 0.0f, -a[1] > 0 ? 1.0f : 0.0f,
                            -a[0] > 0 ? 1.0f : 0.0f};
         }},
        {"clamp",
         [&](CILBuilder& il) {
             il.Op(Clamp, o0(kMaskXYZW), {Temp(0).Swizzled("xyzw"), Float(-0.5f), Float(0.25f)});
         },
         [](const CFloats& a) {
             CFloats clamped;
             std::ranges::transform(a, clamped.begin(), [](float x) { return std::clamp(x, -0.5f, 0.25f); });
             return clamped;
         }},
        {"lerp",
         [&](CILBuilder& il) {
             // The first source is the weight, and the other two are mixed by it: s * second + (1
             // - s) * third. The weight is not clamped, so -0.5 extrapolates to -0.5 * 3 + 1.5 *
             // u.
             il.Op(Lerp, o0(kMaskXYZW), {Temp(0).Swizzled("xxzz"), Temp(0).Swizzled("wwww"), Temp(0).Swizzled("zyxw")});
         },
         [](const CFloats& a) {
             const CFloats s = {a[0], a[0], a[2], a[2]}, u = {a[2], a[1], a[0], a[3]};
             CFloats mixed;
             for (uint32_t c = 0; c < kComponentCount; ++c) {
                 mixed[c] = s[c] * a[3] + (1 - s[c]) * u[c];
             }
             return mixed;
         }},
        {"compare and select",
         [&](CILBuilder& il) {
             // The first two sources are compared channel by channel; the third is taken where the
             // comparison holds and the fourth elsewhere. With r0.x = -0.7, o0.x is 7; with 0.2 it
             // is r0.w, which is 3.
             il.Op(CmpSelect, ILComparison::Less, o0(kMaskXYZW),
                   {Temp(0).Swizzled("xyzw"), Float(-0.5f), Float(7), Temp(0).Swizzled("wzyx")});
         },
         [](const CFloats& a) {
             return CFloats{a[0] < -0.5f ? 7 : a[3], a[1] < -0.5f ? 7 : a[2], a[2] < -0.5f ? 7 : a[1],
                            a[3] < -0.5f ? 7 : a[0]};
         }},
        {"cross product, w included",
         [&](CILBuilder& il) {
             il.Op(Cross, o0(kMaskXYZW), {Temp(0).Swizzled("xyzw"), Temp(0).Swizzled("yzww")});
         },
         [](const CFloats& a) {
             // The second source is r0.yzww. The three differences use x, y and z of both sources;
             // w is computed from neither and comes out as 1.
             const CFloats b = {a[1], a[2], a[3], a[3]};
             return CFloats{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 1};
         }},
        {"homogeneous dot product in two channels",
         [&](CILBuilder& il) {
             // The w of the first source counts as 1, so the last term is 8 and not r0.w * 8 = 24.
             // The one sum goes to both written channels.
             il.Op(DpH, o0(kMaskY | kMaskZ), {Temp(0).Swizzled("xyzw"), Float(5, 6, 7, 8)});
         },
         [](const CFloats& a) {
             const float product = a[0] * 5 + a[1] * 6 + a[2] * 7 + 8;
             return CFloats{0, product, product, 0};
         }},
        {"normalized in two channels",
         [&](CILBuilder& il) { il.Op(Normalize2, o0(kMaskXYZW), {Temp(0).Swizzled("zxyw")}); },
         [&](const CFloats& a) {
             // The length is that of the first two channels after the swizzle, r0.z and r0.x, but
             // the scale is applied to all four.
             const float scale = 1 / length({a[2], a[0]}, 2);
             return CFloats{a[2] * scale, a[0] * scale, a[1] * scale, a[3] * scale};
         }},
        {"normalized in three channels, written in two",
         [&](CILBuilder& il) { il.Op(Normalize3, o0(kMaskY | kMaskW), {Temp(0).Swizzled("xyzw")}); },
         [&](const CFloats& a) {
             // The mask does not narrow the length: x and z count in it although only y and w are
             // written.
             return CFloats{0, a[1] / length(a, 3), 0, a[3] / length(a, 3)};
         }},
        {"normalized in four channels, negated",
         [&](CILBuilder& il) { il.Op(Normalize4, o0(kMaskXYZW), {Temp(0).Swizzled("xyzw").ApplyNegate(Data::Float)}); },
         [&](const CFloats& a) {
             const float scale = -1 / length(a, 4);
             return CFloats{a[0] * scale, a[1] * scale, a[2] * scale, a[3] * scale};
         }},
        {"sine and cosine as a vector",
         [&](CILBuilder& il) { il.Op(SinCosVector, o0(kMaskXYZW), {Temp(0).Swizzled("zzzz")}); },
         [](const CFloats& a) {
             // x is the cosine and y the sine, while z and w are constants. The two rows after
             // this one ask for parts of the vector alone, first the sine and then the constants.
             return CFloats{std::cos(a[2]), std::sin(a[2]), 0, 1};
         },
         kApproximate},
        {"sine and cosine as a vector, in y alone",
         [&](CILBuilder& il) { il.Op(SinCosVector, o0(kMaskY), {Temp(0).Swizzled("zzzz")}); },
         [](const CFloats& a) {
             return CFloats{0, std::sin(a[2]), 0, 0};
         },
         kApproximate},
        {"sine and cosine as a vector, in z and w alone",
         [&](CILBuilder& il) { il.Op(SinCosVector, o0(kMaskZ | kMaskW), {Temp(0).Swizzled("zzzz")}); },
         [](const CFloats&) {
             return CFloats{0, 0, 0, 1};
         }},
        {"channels gathered from four sources",
         [&](CILBuilder& il) {
             // Source i supplies channel i, with its own modifier. The third source would go to z,
             // which the mask leaves out, so its magnitude must appear nowhere.
             il.Op(GatherChannels, o0(kMaskX | kMaskY | kMaskW),
                   {Temp(0).Swizzled("yyyy"), Temp(0).Swizzled("xxxx").ApplyNegate(Data::Float),
                    Temp(0).Swizzled("zzzz").ApplyAbsolute(Data::Float), Float(2)});
         },
         [](const CFloats& a) {
             return CFloats{a[1], -a[0], 0, 2};
         }},
    };
    const auto check = [&](const SMathRow& row) {
        SCOPED_TRACE(row.Name);
        CheckWritten(
            [&](CILBuilder& il) {
                LoadArguments(il);
                row.Build(il);
            },
            [&](const Reference::Registers& inputs) {
                return std::array{Words(row.Expected(ArgumentsOf(inputs))), Reference::Vector{}, Reference::Vector{}};
            },
            FloatsWithin(row.Tolerance));
    };
    std::ranges::for_each(rows, check);
    // The adapters that ask for it get a power as the exponential of the product with the logarithm.
    const SMathRow& power =
        *std::ranges::find(rows, std::string_view("power of magnitudes above one half"), &SMathRow::Name);
    for (const bool expands : {false, true}) {
        adapter.Set(Workaround::PowerExpansion, expands);
        check(power);
        // `list` still holds the last decomposition. Both ways give a result within the tolerance,
        // so only the opcode tells them apart: a power instruction without the workaround and none
        // with it.
        EXPECT_EQ(
            std::any_of(list.begin(), list.end(), [](const COrvLIRInstruction& i) { return i.Is(ParallelOp::FPOW); }),
            !expands);
    }
}

// Each family of operations under a predicate that holds where r0 is below 0, or, negated, where it is not: there the
// written channels get the result, and elsewhere keep the -7 that o0 held. The extrema compute without the predicate
// and a move merges them under it; the others carry it themselves. Each operand's own modifiers
// and the destination's saturation go with it.
struct SPredicatedRow {
    const char* Name;
    SDecodedILInstruction Instruction;
    bool Negate;
    // Channel c from a = r0 and b = r0.wzyx.
    std::function<float(uint32_t c, float a, float b)> Expected;
    // An integer result may have the bits of a NaN, and `FloatsWithin` would take one NaN for
    // another and a near value for an equal one.
    bool IsExact = false; // integers, whose bits are compared
};

TEST_P(ParallelCore, HonoursThePredicateAndTheModifiersOfEachFamily)
{
    using enum ILOpcode;
    using namespace IL;
    using Data = ILDataType;
    const SILSource a = Temp(0), b = Temp(0).Swizzled("wzyx");
    const auto o0 = [](ComponentMask mask) { return Output(0).Masked(mask); };
    const auto bits = [](float x) { return std::bit_cast<uint32_t>(x); };
    const auto signedBits = [](float x) { return std::bit_cast<int32_t>(x); };
    // The same numbers as in the literals of the interpolation rows. The weight 2 in w goes past
    // the end of the mix and gives 2 * x - y.
    constexpr CFloats kWeights = {0.25f, 0.5f, 0.75f, 2};
    const SPredicatedRow rows[] = {
        {"maximum", SDecodedILInstruction(Max, {o0(kMaskXYZW)}, {a, SILSource(b).ApplyNegate(Data::Float)}), false,
         [](uint32_t, float x, float y) { return std::max(x, -y); }},
        {"minimum of magnitudes in x, y and w, negated",
         SDecodedILInstruction(Min, {o0(kMaskX | kMaskY | kMaskW)},
                               {SILSource(a).ApplyAbsolute(Data::Float), SILSource(b).ApplyAbsolute(Data::Float)}),
         true, [](uint32_t, float x, float y) { return std::min(std::abs(x), std::abs(y)); }},
        {"signed maximum of the bits", SDecodedILInstruction(IMax, {o0(kMaskXYZW)}, {a, b}), true,
         [&](uint32_t, float x, float y) { return std::bit_cast<float>(std::max(signedBits(x), signedBits(y))); }},
        {"signed minimum of the bits in z", SDecodedILInstruction(IMin, {o0(kMaskZ)}, {a, b}), false,
         [&](uint32_t, float x, float y) { return std::bit_cast<float>(std::min(signedBits(x), signedBits(y))); }},
        {"unsigned maximum of the bits", SDecodedILInstruction(UMax, {o0(kMaskXYZW)}, {a, b}), false,
         [&](uint32_t, float x, float y) { return std::bit_cast<float>(std::max(bits(x), bits(y))); }},
        {"unsigned minimum of the bits in x and w", SDecodedILInstruction(UMin, {o0(kMaskX | kMaskW)}, {a, b}), true,
         [&](uint32_t, float x, float y) { return std::bit_cast<float>(std::min(bits(x), bits(y))); }},
        {"saturated maximum", SDecodedILInstruction(Max, {o0(kMaskXYZW).Saturated()}, {a, Float(-0.5f)}), true,
         [](uint32_t, float x, float) { return std::clamp(std::max(x, -0.5f), 0.0f, 1.0f); }},
        {"interpolation", SDecodedILInstruction(Lerp, {o0(kMaskXYZW)}, {Float(0.25f, 0.5f, 0.75f, 2), a, b}), false,
         [&](uint32_t c, float x, float y) { return kWeights[c] * x + (1 - kWeights[c]) * y; }},
        {"saturated interpolation of a negated source in y and z, negated",
         SDecodedILInstruction(Lerp, {o0(kMaskY | kMaskZ).Saturated()},
                               {Float(0.25f, 0.5f, 0.75f, 2), SILSource(a).ApplyNegate(Data::Float), b}),
         true,
         [&](uint32_t c, float x, float y) {
             return std::clamp(kWeights[c] * -x + (1 - kWeights[c]) * y, 0.0f, 1.0f);
         }},
        {"saturated sum of a negated source and a magnitude",
         SDecodedILInstruction(Add, {o0(kMaskXYZW).Saturated()},
                               {SILSource(a).ApplyNegate(Data::Float), SILSource(b).ApplyAbsolute(Data::Float)}),
         false, [](uint32_t, float x, float y) { return std::clamp(-x + std::abs(y), 0.0f, 1.0f); }},
        {"product of a magnitude and a negated source in y and w, negated",
         SDecodedILInstruction(Mul, {o0(kMaskY | kMaskW)},
                               {SILSource(a).ApplyAbsolute(Data::Float), SILSource(b).ApplyNegate(Data::Float)}),
         true, [](uint32_t, float x, float y) { return std::abs(x) * -y; }},
        {"quotient by a negated magnitude",
         SDecodedILInstruction(Div, {o0(kMaskXYZW)}, {a, SILSource(b).ApplyNegativeAbsolute(Data::Float)}), false,
         [](uint32_t, float x, float y) { return x / -std::abs(y); }},
        {"saturated multiply-add of a negated source and a magnitude in x, y and z",
         SDecodedILInstruction(Mad, {o0(kMaskX | kMaskY | kMaskZ).Saturated()},
                               {SILSource(a).ApplyNegate(Data::Float), b, SILSource(a).ApplyAbsolute(Data::Float)}),
         false, [](uint32_t, float x, float y) { return std::clamp(-x * y + std::abs(x), 0.0f, 1.0f); }},
        {"integer sum with a negated source",
         SDecodedILInstruction(IAdd, {o0(kMaskXYZW)}, {a, SILSource(b).ApplyNegate(Data::Int)}), true,
         [&](uint32_t, float x, float y) { return std::bit_cast<float>(bits(x) - bits(y)); }, true},
        {"signed multiply-add less its first source",
         SDecodedILInstruction(IMad, {o0(kMaskXYZW)}, {a, b, SILSource(a).ApplyNegate(Data::Int)}), false,
         [&](uint32_t, float x, float y) { return std::bit_cast<float>(bits(x) * bits(y) - bits(x)); }, true},
    };
    for (const SPredicatedRow& row : rows) {
        SCOPED_TRACE(row.Name);
        CheckWritten(
            [&](CILBuilder& il) {
                LoadArguments(il);
                // The condition has a result for each channel, of which w is settled: r0.w is 3,
                // so it is not below 0. A row without negation therefore leaves w at -7, and a
                // negated row writes it if its mask has w.
                il.Op(Cmp, ILComparison::Less, SILRegister{ILRegisterType::Condition}.Masked(kMaskXYZW),
                      {Temp(0), Float(0)});
                // Must come before the instruction under test, to give the lanes that the
                // predicate turns off something recognisable to keep: a 0 could also be left from
                // the clearing of the outputs.
                il.Mov(o0(kMaskXYZW), Float(-7));
                SDecodedILInstruction instruction = row.Instruction;
                instruction.Predicate = SILPredicate{.Swizzle = "xyzw", .Negate = row.Negate};
                il.Append(instruction);
            },
            [&](const Reference::Registers& inputs) {
                const CFloats r0 = ArgumentsOf(inputs);
                CFloats o0 = {-7, -7, -7, -7};
                for (uint32_t c = 0; c < kComponentCount; ++c) {
                    // A channel changes only if the mask has it and the predicate holds. For r0.x
                    // = 0.4 the comparison is false, so with `Negate` false the -7 stays, and with
                    // `Negate` true `Expected` supplies the value.
                    if (HasComponent(row.Instruction.Destinations[0].Mask, c) && (r0[c] < 0) != row.Negate) {
                        o0[c] = row.Expected(c, r0[c], r0[3 - c]);
                    }
                }
                return std::array{Words(o0), Reference::Vector{}, Reference::Vector{}};
            },
            row.IsExact ? CMatch(std::equal_to<Reference::Vector>()) : CMatch(FloatsWithin(1e-6f)));
    }
}

// Signed division, compare-and-select of integers, from the integers of v1.
TEST_P(ParallelCore, DividesAndSelectsIntegers)
{
    using enum ILOpcode;
    using namespace IL;
    const auto exactly = [](const Reference::Vector& expected, const Reference::Vector& actual) {
        return expected == actual;
    };
    CheckWritten(
        [](CILBuilder& il) {
            // Clearing the top bit makes the dividend positive or 0. The low twelve bits with bit
            // 0 set make the divisor odd, from 1 to 4095, so no division by 0 occurs. The
            // instruction itself then negates the divisor, so the two signs differ.
            il.Op(And, Temp(0).Masked(kMaskXYZW), {Input(1), Literal(0x7FFFFFFF)});
            il.Op(And, Temp(1).Masked(kMaskXYZW), {SILSource(Input(1)).Swizzled("yxwz"), Literal(0xFFF)});
            il.Op(Or, Temp(1).Masked(kMaskXYZW), {Temp(1), Literal(1)});
            il.Append(SDecodedILInstruction(IDiv, {Output(0).Masked(kMaskXYZW), Output(1).Masked(kMaskX | kMaskZ)},
                                            {Temp(0), SILSource(Temp(1)).ApplyNegate(ILDataType::Int)}));
        },
        [](const Reference::Registers& inputs) {
            Reference::Vector quotient, remainder = {};
            for (uint32_t c = 0; c < kComponentCount; ++c) {
                const auto dividend = static_cast<int32_t>(inputs[1][c] & 0x7FFFFFFF);
                const int32_t divisor = -static_cast<int32_t>((inputs[1][c ^ 1] & 0xFFF) | 1);
                // Division in C++ drops the fraction, and the remainder has the sign of the
                // dividend: 7 / -3 is -2 with remainder 1. The remainder goes to x and z alone, so
                // y and w stay 0.
                quotient[c] = static_cast<uint32_t>(dividend / divisor);
                remainder[c] = c % 2 == 0 ? static_cast<uint32_t>(dividend % divisor) : 0;
            }
            return std::array{quotient, remainder, Reference::Vector{}};
        },
        exactly);
    for (const auto& [opcode, isSigned] : {std::pair{ICmpSelect, true}, {UCmpSelect, false}}) {
        // Both opcodes get the same operands and differ in how they order them: 0xFFFFFFFF is
        // below 1 as a signed number and above it as an unsigned one. Where the comparison holds
        // the result is 7, elsewhere v1.yxwz, which is `c ^ 1` on the host.
        CheckWritten(
            [opcode](CILBuilder& il) {
                il.Op(
                    opcode, ILComparison::Less, Output(2).Masked(kMaskXYZW),
                    {Input(1), SILSource(Input(1)).Swizzled("wzyx"), Literal(7), SILSource(Input(1)).Swizzled("yxwz")});
            },
            [isSigned](const Reference::Registers& inputs) {
                Reference::Vector selected;
                for (uint32_t c = 0; c < kComponentCount; ++c) {
                    const uint32_t a = inputs[1][c], b = inputs[1][3 - c];
                    const bool isLess = isSigned ? static_cast<int32_t>(a) < static_cast<int32_t>(b) : a < b;
                    selected[c] = isLess ? 7 : inputs[1][c ^ 1];
                }
                return std::array{Reference::Vector{}, Reference::Vector{}, selected};
            },
            exactly);
    }
}

// The loops that no Direct3D shader gives: counted, with a test at the head, and with one at the end. Each vertex takes
// n turns, three bits of v1.x, in r2.x; the two vertices of a thread run apart.
TEST_P(ParallelCore, RunsTheLoopsOfTheDriversOwnPrograms)
{
    using enum ILOpcode;
    using namespace IL;
    struct SLoopRow {
        const char* Name;
        std::function<void(CILBuilder&)> Body;
        std::function<Reference::Vector(uint32_t n)> Expected; // o1
    };
    const SLoopRow rows[] = {
        {"a counted loop from a negated start, whose counter ends at the bound",
         [](CILBuilder& il) {
             il.Mov(Temp(1).Masked(kMaskX), Literal(100));
             // Counts from -n up to but not including n: for n = 3 that is -3 to 2, six turns, so
             // r1.x ends at 106 and the counter at 3. For n = 0 the body is not run, and the
             // results are 100 and 0.
             il.Op(For, Temp(0).Masked(kMaskX), {SILSource(Temp(2)).ApplyNegate(ILDataType::Int), Temp(2), Literal(1)});
             il.Op(IAdd, Temp(1).Masked(kMaskX), {Temp(1), Literal(1)});
             il.Op(EndFor);
             il.Mov(Output(1).Masked(kMaskX), Temp(1));
             il.Mov(Output(1).Masked(kMaskY), Temp(0).Swizzled("x"));
         },
         [](uint32_t n) {
             return Reference::Vector{100 + 2 * n, n, 0, 0};
         }},
        {"a counted loop that counts in z, the highest channel it writes, and steps by two",
         [](CILBuilder& il) {
             il.Mov(Temp(1).Masked(kMaskX), Literal(0));
             il.Op(Mov, Temp(3).Masked(kMaskXYZW), {Literal(100, 0, 0, 0)});
             il.Mov(Temp(3).Masked(kMaskZ), Temp(2).Swizzled("x"));
             // The counter is z. The other written channel, x, starts at 5 with the bound 100 and
             // would give far more turns if it were tested instead. For n = 5 the counter takes 0,
             // 2 and 4, three turns, and ends at 6, past the bound.
             il.Op(For, Temp(0).Masked(kMaskX | kMaskZ), {Literal(5, 0, 0, 0), Temp(3), Literal(2)});
             il.Op(IAdd, Temp(1).Masked(kMaskX), {Temp(1), Literal(1)});
             il.Op(EndFor);
             il.Mov(Output(1).Masked(kMaskX), Temp(1));
             il.Mov(Output(1).Masked(kMaskZ), Temp(0));
         },
         [](uint32_t n) {
             return Reference::Vector{(n + 1) / 2, 0, (n + 1) / 2 * 2, 0};
         }},
        {"a continue and a break in a counted loop, where the counter still steps",
         [](CILBuilder& il) {
             il.Mov(Temp(1).Masked(kMaskX), Literal(0));
             il.Op(For, Temp(0).Masked(kMaskX), {Literal(0), Temp(2), Literal(1)});
             // The break leaves at 5 and the continue skips odd counters, so for n = 7 the turns
             // with 0, 2 and 4 are counted, which is 3. If a continue went past the step, the
             // counter would stay at 1 and the loop would not end.
             il.Op(ICmp, ILComparison::Equal, Temp(3).Masked(kMaskX), {Temp(0), Literal(5)});
             il.When(BreakC, ILTest::NonZero, Temp(3).Swizzled("x"));
             il.Op(And, Temp(3).Masked(kMaskX), {Temp(0), Literal(1)});
             il.When(ContinueC, ILTest::NonZero, Temp(3).Swizzled("x"));
             il.Op(IAdd, Temp(1).Masked(kMaskX), {Temp(1), Literal(1)});
             il.Op(EndFor);
             il.Mov(Output(1).Masked(kMaskX), Temp(1));
         },
         [](uint32_t n) {
             return Reference::Vector{(std::min(n, 5u) + 1) / 2, 0, 0, 0};
         }},
        {"a while loop on a swizzled source, which a break leaves after three turns",
         [](CILBuilder& il) {
             il.Mov(Temp(0).Masked(kMaskX), Literal(0));
             il.Mov(Temp(0).Masked(kMaskZ), Temp(2).Swizzled("x"));
             // The loop goes on while the first channel of the swizzled source, r0.z, is not 0.
             // Each turn adds 3 to x and UINT32_MAX, which is -1 modulo 2^32, to z. For n = 2 the
             // test ends it with x at 6; for n = 7 the break leaves as soon as x is 9.
             il.When(While, ILTest::NonZero, Temp(0).Swizzled("zxxx"));
             il.Op(IAdd, Temp(0).Masked(kMaskX | kMaskZ), {Temp(0), Literal(3, 0, UINT32_MAX, 0)});
             il.Op(ICmp, ILComparison::Equal, Temp(1).Masked(kMaskX), {Temp(0), Literal(9)});
             il.When(BreakC, ILTest::NonZero, Temp(1).Swizzled("x"));
             il.Op(EndWhile);
             il.Mov(Output(1).Masked(kMaskX), Temp(0));
         },
         [](uint32_t n) {
             return Reference::Vector{3 * std::min(n, 3u), 0, 0, 0};
         }},
        {"a loop that ends in its test, and continues past its body",
         [](CILBuilder& il) {
             il.Mov(Temp(0).Masked(kMaskXY), Literal(0));
             il.Op(Do);
             il.Op(IAdd, Temp(0).Masked(kMaskX), {Temp(0), Literal(4)});
             il.Op(UCmp, ILComparison::GreaterEqual, Temp(1).Masked(kMaskX), {Temp(0), Literal(8)});
             // The continue must go to the test at the end, not to the head. For n = 7 the first
             // turn gives x = 4 and y = 1, and 4 > 7 is false, so the loop repeats. The second
             // gives x = 8 and continues with r1.x still set by the comparison with 8, so `Until`
             // leaves and y stays 1. Going back to the head, the loop would take this path again
             // each turn.
             il.When(ContinueC, ILTest::NonZero, Temp(1).Swizzled("x"));
             il.Op(IAdd, Temp(0).Masked(kMaskY), {Temp(0), Literal(1)});
             il.Op(UCmp, ILComparison::Greater, Temp(1).Masked(kMaskX), {Temp(0), Temp(2)});
             il.When(Until, ILTest::NonZero, Temp(1));
             il.Mov(Output(1).Masked(kMaskXY), Temp(0));
         },
         [](uint32_t n) {
             return Reference::Vector{n / 4 * 4 + 4, 1, 0, 0};
         }},
    };
    for (const SLoopRow& row : rows) {
        // The shifts take n from bits 0 to 2, 3 to 5, 6 to 8 and 9 to 11 of v1.x, so each body
        // runs with up to four different counts in each of the two vertices.
        for (const uint32_t shift : {0u, 3u, 6u, 9u}) {
            SCOPED_TRACE(std::string(row.Name) + ", n from bit " + std::to_string(shift));
            CheckWritten(
                [&](CILBuilder& il) {
                    il.Op(UShr, Temp(2).Masked(kMaskX), {SILSource(Input(1)).Swizzled("x"), Literal(shift)});
                    il.Op(And, Temp(2).Masked(kMaskX), {Temp(2), Literal(7)});
                    row.Body(il);
                },
                [&](const Reference::Registers& inputs) {
                    return std::array{Reference::Vector{}, row.Expected(inputs[1][0] >> shift & 7),
                                      Reference::Vector{}};
                },
                [](const Reference::Vector& expected, const Reference::Vector& actual) { return expected == actual; });
        }
    }
}

// Only a comparison gives the condition register its value. A number written there leaves it as it was, also where
// a comparison since has left flag 0 otherwise: here the one of a select, which holds where the register does not.
TEST_P(ParallelCore, ANumberWrittenIntoTheConditionRegisterLeavesItAsItWas)
{
    using enum ILOpcode;
    using namespace IL;
    const SILRegister condition = SILRegister{ILRegisterType::Condition}.Masked(kMaskXYZW);
    const std::vector<SILSource> operands = {Temp(0), Temp(0).Swizzled("yxwz"), Temp(0).Swizzled("zwxy")};
    for (const auto& [opcode, sources] : {std::pair{Add, 2u},
                                          {Mul, 2u},
                                          {IAdd, 2u},
                                          {And, 2u},
                                          {Xor, 2u},
                                          {IShl, 2u},
                                          {Max, 2u},
                                          {Min, 2u},
                                          {IMax, 2u},
                                          {UMin, 2u},
                                          {Not, 1u},
                                          {FToI, 1u},
                                          {Mad, 3u},
                                          {UMad, 3u}}) {
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        CheckWritten(
            [&](CILBuilder& il) {
                LoadArguments(il);
                il.Op(Cmp, ILComparison::Less, condition, {Temp(0), Float(0)});
                il.Op(CmpSelect, ILComparison::GreaterEqual, Output(1).Masked(kMaskXYZW),
                      {Temp(0), Float(0), Float(1), Float(2)});
                SDecodedILInstruction written(opcode, {condition});
                for (uint32_t source = 0; source < sources; ++source) {
                    written.Sources.push_back(operands[source]);
                }
                il.Append(written);
                // o0 shows what the condition register holds after the write: a 2 is overwritten
                // with 1 where the predicate is true. For r0.x = -0.4 the first comparison holds,
                // so o0.x must be 1, while the select, whose comparison fails there, gives o1.x =
                // 2. A register that had taken over the flag of the select or of the written
                // number would change o0.
                il.Mov(Output(0).Masked(kMaskXYZW), Float(2));
                SDecodedILInstruction marked(Mov, {Output(0).Masked(kMaskXYZW)}, {Float(1)});
                marked.Predicate = SILPredicate{.Swizzle = "xyzw"};
                il.Append(marked);
            },
            [&](const Reference::Registers& inputs) {
                const CFloats a = ArgumentsOf(inputs);
                CFloats below, above;
                for (uint32_t c = 0; c < kComponentCount; ++c) {
                    below[c] = a[c] < 0 ? 1.0f : 2.0f;
                    above[c] = a[c] >= 0 ? 1.0f : 2.0f;
                }
                return std::array{Words(below), Words(above), Reference::Vector{}};
            },
            FloatsWithin(0));
    }
}

// A translation that no generation routes to, run on an instruction of its own opcodes, with the arguments in r0 and
// r1 = r0.xzxz, all within the domain of the arc functions. Under a predicate the lanes where r0 is below 0 are
// written. The processor has no sine-cosine function to run the paired translation with.
struct SDirectRow {
    const char* Name;
    CParallelTranslation Translation;
    SDecodedILInstruction Instruction;
    std::function<std::array<CFloats, 2>(const CFloats& a, const CFloats& r1)> Expected;
    std::optional<uint32_t> FloatMoves; // where the translation's moves are what the row is about
};

TEST_P(ParallelCore, TranslatesArcFunctionsAndPairedSinesWhenHandedThem)
{
    using enum ILOpcode;
    using namespace IL;
    using Data = ILDataType;
    constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
    const auto o = [](uint32_t output, ComponentMask mask) { return Output(output).Masked(mask); };
    const auto predicated = [](SDecodedILInstruction instruction, bool negate) {
        instruction.Predicate = SILPredicate{.Swizzle = "xyzw", .Negate = negate};
        return instruction;
    };
    const auto where = [](const CFloats& a, bool negate, const CFloats& value) {
        CFloats result = {};
        for (uint32_t c = 0; c < kComponentCount; ++c) {
            // Lanes that the predicate turns off keep the 0 from the clearing of the outputs.
            result[c] = (a[c] < 0) != negate ? value[c] : 0;
        }
        return result;
    };
    // The parameter type picks the float overload of a function such as `std::acos`, which the
    // name alone could not do.
    const auto each = [](const CFloats& v, float (*f)(float)) {
        CFloats result = {};
        std::ranges::transform(v, result.begin(), f);
        return result;
    };
    const auto swizzled = [](const CFloats& v, SILSwizzle s) { return CFloats{v[s[0]], v[s[1]], v[s[2]], v[s[3]]}; };
    const auto saturate = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    // In the arc rows, one move is expected where the result can't be left in place: for a
    // swizzle, for a partial and saturated destination, and under a predicate. The whole,
    // unswizzled rows expect none.
    const SDirectRow rows[] = {
        {"arc cosine, whole and unswizzled, writes the result in place", DecomposeExpandedMathFunction,
         SDecodedILInstruction(ACos, {o(0, kMaskXYZW)}, {Temp(1)}),
         [&](const CFloats&, const CFloats& r1) {
             return std::array{each(r1, std::acos), CFloats{}};
         },
         0},
        {"arc cosine through .yzwx, which the move applies", DecomposeExpandedMathFunction,
         SDecodedILInstruction(ACos, {o(0, kMaskXYZW)}, {Temp(1).Swizzled("yzwx")}),
         [&](const CFloats&, const CFloats& r1) {
             return std::array{each(swizzled(r1, "yzwx"), std::acos), CFloats{}};
         },
         1},
        {"arc sine, negated and saturated, in two channels", DecomposeExpandedMathFunction,
         SDecodedILInstruction(ASin, {o(0, kMaskX | kMaskZ).Saturated()},
                               {Temp(1).Swizzled("zyxw").ApplyNegate(Data::Float)}),
         [&](const CFloats&, const CFloats& r1) {
             const CFloats x = swizzled(r1, "zyxw");
             return std::array{CFloats{saturate(std::asin(-x[0])), 0, saturate(std::asin(-x[2])), 0}, CFloats{}};
         },
         1},
        {"arc sine, whole, of a magnitude", DecomposeExpandedMathFunction,
         SDecodedILInstruction(ASin, {o(0, kMaskXYZW)}, {SILSource(Temp(1)).ApplyAbsolute(Data::Float)}),
         [&](const CFloats&, const CFloats& r1) {
             CFloats result;
             // The arc sine is expected as pi / 2 less the arc cosine: for 0.5 that is 1.5708 -
             // 1.0472 = 0.5236.
             std::ranges::transform(r1, result.begin(), [](float x) { return kHalfPi - std::acos(std::abs(x)); });
             return std::array{result, CFloats{}};
         },
         0},
        {"arc tangent under a predicate, also beyond 1", DecomposeExpandedMathFunction,
         predicated(SDecodedILInstruction(ATan, {o(0, kMaskXYZW)}, {Temp(0).Swizzled("yxwz")}), false),
         [&](const CFloats& a, const CFloats&) {
             return std::array{where(a, false, each(swizzled(a, "yxwz"), std::atan)), CFloats{}};
         },
         1},
        // One instruction computes both and writes the cosine after the sine; a move takes each where it goes.
        {"sine and cosine, both whole", DecomposePairedResultOperation,
         SDecodedILInstruction(SinCos, {o(0, kMaskXYZW), o(1, kMaskXYZW)}, {Temp(1)}),
         [&](const CFloats&, const CFloats& r1) {
             return std::array{each(r1, std::sin), each(r1, std::cos)};
         },
         std::nullopt},
        {"the sine alone, in two channels, of a negated swizzle", DecomposePairedResultOperation,
         SDecodedILInstruction(SinCos, {o(0, kMaskX | kMaskW), SILRegister{ILRegisterType::Null}.Masked(kMaskXYZW)},
                               {Temp(1).Swizzled("wzyx").ApplyNegate(Data::Float)}),
         [&](const CFloats&, const CFloats& r1) {
             const CFloats x = swizzled(r1, "wzyx");
             return std::array{CFloats{std::sin(-x[0]), 0, 0, std::sin(-x[3])}, CFloats{}};
         },
         std::nullopt},
        {"the cosine alone, saturated, of a magnitude", DecomposePairedResultOperation,
         SDecodedILInstruction(SinCos,
                               {SILRegister{ILRegisterType::Null}.Masked(kMaskXYZW), o(1, kMaskY | kMaskZ).Saturated()},
                               {SILSource(Temp(1)).ApplyAbsolute(Data::Float)}),
         [&](const CFloats&, const CFloats& r1) {
             const auto at = [&](uint32_t c) { return saturate(std::cos(std::abs(r1[c]))); };
             return std::array{CFloats{}, CFloats{0, at(1), at(2), 0}};
         },
         std::nullopt},
        {"sine and cosine under a predicate", DecomposePairedResultOperation,
         predicated(SDecodedILInstruction(SinCos, {o(0, kMaskXYZW), o(1, kMaskXYZW)}, {Temp(0).Swizzled("yxwz")}),
                    true),
         [&](const CFloats& a, const CFloats&) {
             const CFloats x = swizzled(a, "yxwz");
             return std::array{where(a, true, each(x, std::sin)), where(a, true, each(x, std::cos))};
         },
         std::nullopt},
    };
    for (const SDirectRow& row : rows) {
        SCOPED_TRACE(row.Name);
        routes.Translations = {{row.Instruction.Opcode, row.Translation}};
        CheckWritten(
            [&](CILBuilder& il) {
                LoadArguments(il);
                il.Mov(Temp(1).Masked(kMaskXYZW), Temp(0).Swizzled("xzxz"));
                il.Op(Cmp, ILComparison::Less, SILRegister{ILRegisterType::Condition}.Masked(kMaskXYZW),
                      {Temp(0), Float(0)});
                il.Append(row.Instruction);
            },
            [&](const Reference::Registers& inputs) {
                const CFloats a = ArgumentsOf(inputs);
                const auto [o0, o1] = row.Expected(a, swizzled(a, "xzxz"));
                return std::array{Words(o0), Words(o1), Reference::Vector{}};
            },
            FloatsWithin(2e-4f));
        if (row.FloatMoves) {
            EXPECT_EQ(routes.FloatMoves, *row.FloatMoves);
        }
    }
}

TEST_P(ParallelCore, TranslationsHandedAnotherOpcodeCreateNothing)
{
    using enum ILOpcode;
    using namespace IL;
    for (const auto& [translation, opcode] :
         {std::pair<CParallelTranslation, ILOpcode>{DecomposeExpandedMathFunction, SinCos},
          {DecomposeExpandedMathFunction, Exp},
          {DecomposePairedResultOperation, ACos}}) {
        routes.Translations = {{opcode, translation}};
        // The sine and cosine have two destinations, so the second is added here; what is refused
        // is then the opcode and not a missing operand.
        const bool isPair = opcode == SinCos;
        SDecodedILInstruction instruction(opcode, {Output(0).Masked(kMaskXYZW)}, {Temp(0)});
        if (isPair) {
            instruction.Destinations.push_back(Output(1).Masked(kMaskXYZW));
        }
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        EXPECT_EQ(DecomposeWritten([&](CILBuilder& il) {
                      il.Mov(Temp(0).Masked(kMaskXYZW), Input(0));
                      il.Append(instruction);
                  }),
                  Status::Failed);
        // The count is taken even when a translation fails, so 0 means that it refused before it
        // created anything.
        EXPECT_EQ(routes.Created, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(, ParallelCore, kAllGenerations);
// Both suites use the same fixture class, but the test macros go by name: the alias gives its
// tests a suite of their own, which is run for the Ryss generations only.
INSTANTIATE_TEST_SUITE_P(, RyssParallelCore, kRyssGenerations);

} // namespace
} // namespace Orrin3D::Tests
