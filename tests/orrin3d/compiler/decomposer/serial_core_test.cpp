// Runs what the channel-serial decomposer makes of small programs as it is, with a register for every value and no
// pass in between.
#include "d3d10/shaders/translation/translator.h"
#include "host/shader/assembler.h"
#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/serial/region_emitters.h"
#include "orrin3d/compiler/decomposer/serial_symbol_table.h"
#include "orrin3d/hardware/surface_format.h"
#include "orrin3d/shaders/il/builder.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <bit>
#include <cmath>
#include <functional>

namespace Orrin3D::Tests {
namespace {

using enum ILOpcode;

// `moves`, if given, translates the moves in place of their own translator.
class CBareStage final : public COrvShaderDecomposer {
public:
    // The channel decomposer is built with a reference to this stage and shares its symbol table
    // with the base. The caller's table therefore fixes both the number of channels, 8 for each
    // register of a value, and the value numbers that turn up in the list.
    CBareStage(const Platform::SAdapterInfo& adapter, const CShader& shader,
               COrvChannelSerialShaderSymbolTable& symbols, CSerialTranslation moves)
        : COrvShaderDecomposer(adapter, shader, 8 * symbols.RegistersPerValue, symbols),
          m_Channels(std::make_unique<COrvChannelSerialShaderDecomposer>(*this, symbols)), m_Moves(moves)
    {
    }

private:
    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override
    {
        // The override applies to the Mov opcode alone. The instructions around it keep their
        // usual translators, so a test can compute inputs in the ordinary way and route just the
        // moves through its own function. With no override given, a Mov takes the ordinary path
        // too.
        return m_Moves && position.Instruction.Opcode == Mov ? m_Channels->DecomposeInstruction(position, list, m_Moves)
                                                             : m_Channels->DecomposeInstruction(position, list);
    }
    // Prologue and epilogue emit nothing, so the list holds the body of the program alone. The
    // test loads the input registers before the run and reads the output registers after it.
    Status EmitPrologue(COrvLIRInstructionList&) override { return Status::Success; }
    Status EmitEpilogue(COrvLIRInstructionList&) override { return Status::Success; }

    std::unique_ptr<COrvChannelSerialShaderDecomposer> m_Channels;
    CSerialTranslation m_Moves;
};

// A program from v0.x, which is the channel's number, to o0.x.
struct SCase {
    // Text is assembled when Build is empty; otherwise it serves as a label in the failure trace.
    // The pointer is borrowed, so a string composed at run time has to outlive the Check or
    // Decompose call that uses it.
    const char* Text;
    // Takes the channel number and returns the bits expected in o0.x. It is a plain function
    // pointer, so a lambda given here cannot capture; expectations that need parameters are made
    // as templates instead. It may be null where a program is decomposed and not run.
    uint32_t (*Expected)(uint32_t);
    std::function<void(CILBuilder&)> Build; // in place of the text
    float Tolerance = 0;           // compares floats to within this, relative to their size where that is above 1
    bool FitsInstancePairs = true; // else a register for each value leaves too few for two instances of 16
    std::vector<uint32_t> Constants = {}; // the x components of cb1, where they matter
    bool SamplesTexture = false;          // t0, which holds float(x + 4y + 16c) in channel c of texel (x, y)
    CSerialTranslation Moves = nullptr;   // in place of the translator of the moves
};

// Sampling relies on this being 4: it masks with kTextureSize - 1, which needs a power of two, and
// it has the matching shift of 2 and the scale of 0.25 written out as literals. A new size means
// changing those as well.
constexpr uint32_t kTextureSize = 4;

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Decompose fills the fixture's list from a program, AssignRegisters rewrites the value numbers in
// it to registers, and the private Check runs it with the channel number in v0.x and compares
// o0.x. Tests that ask only whether a program is taken or refused, or what instructions it
// becomes, call Decompose directly.
class SerialCore : public CEmissionFixture {
protected:
    void Check(std::initializer_list<SCase> cases)
    {
        for (const SCase& program : cases) {
            // The shapes cover 8 channels, 16 in one instance, and 32 in two instances of 16. On
            // Welk the last one stays at one instance, so expectations for channels 16 and up are
            // reached on the other generations only.
            for (const SDispatchShape shape : {SDispatchShape{1, 1}, {1, 2}, {IsWelk() ? 1u : 2u, 2}}) {
                if (shape.Instances == 2 && !program.FitsInstancePairs) {
                    continue;
                }
                SCOPED_TRACE(testing::Message() << program.Text << ": " << shape.Instances << " x " << shape.Halves);
                // An exception is reported with the list as it stood and the loop goes on. A
                // failed ASSERT in the inner Check likewise ends just that one shape, so a broken
                // case does not hide the ones after it.
                EXPECT_NO_THROW(Check(program, shape)) << ToString(list);
            }
        }
    }

private:
    // Both kinds of program share one set of declarations, which is why these name a constant
    // buffer, an indexable array, a sampler and a texture that a given program may not use. The
    // register ranges here limit the cases: two temporaries, and 40 rows of cb1.
    static Plinth::CRef<CPixelShader> Translate(const SCase& program)
    {
        const std::string text =
            std::string("ps_5_0; dcl_constantbuffer cb1[40], dynamicIndexed; dcl_temps 2;"
                        "dcl_input_ps constant v0.x; dcl_output o0.x; dcl_indexableTemp x0[2], 4;"
                        "dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0;");
        Plinth::CRef<CPixelShader> shader;
        D3D10::STranslatedBuffers buffers;
        EXPECT_EQ(CPixelShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
        // A built program still sends its declarations and a ret through the assembler, since the
        // shader gets its declarations from there. Its body then comes from the builder, and the
        // translated instruction list is left unused.
        const auto source = Host::Shader::Assemble(text + (program.Build ? "" : program.Text) + "; ret");
        EXPECT_EQ(D3D10::TranslateShader(source.Tokens, *shader, buffers), Status::Success);

        auto entry = std::make_unique<CShaderFunction>(ShaderFunctionKind::Entry, 0);
        if (program.Build) {
            CILBuilder il(entry->Instructions);
            program.Build(il);
            EXPECT_EQ(il.End(), Status::Success);
        } else {
            entry->Instructions = shader->Declarations().InstructionList;
        }
        // The shader takes ownership of the entry function, so its instructions have to be
        // complete by now; the pointer is empty afterwards.
        EXPECT_EQ(shader->RegisterFunction(std::move(entry)), Status::Success);
        return shader;
    }

    // Keeps the order of the values, and gives each instance one flag.
    std::map<ValueNumber, uint32_t> AssignRegisters()
    {
        // The map is ordered by value number, and value 0 is entered up front so that it has a
        // place even if no operand names it. Values 0, 5, 6 and 9 become registers 0, 1, 2 and 3:
        // gaps close, and neighbours stay neighbours, which operands spanning consecutive
        // registers depend on.
        std::map<ValueNumber, uint32_t> registers = {{0, 0}};
        const auto forEachValue = [&](auto&& visit) {
            // The operand ranges are passed by value while their elements are taken by reference,
            // so a visitor that assigns to the value changes the instruction in the list. The last
            // of the walks below relies on this.
            const auto visitAll = [&](auto operands) {
                for (SLIROperand& operand : operands) {
                    std::ranges::for_each(operand.Values, visit);
                }
            };
            for (COrvLIRInstruction& instruction : list) {
                visitAll(instruction.Sources());
                visitAll(instruction.Destinations());
            }
        };
        // The numbering takes three steps because values do not appear in the list in ascending
        // order: collect them, number them in map order, then rewrite the operands. The map keeps
        // the old numbers as keys, so the caller can still look up what the symbol table calls an
        // input or output.
        forEachValue([&](ValueNumber value) { registers[value] = 0; });
        for (uint32_t next = 0; auto& entry : registers) {
            entry.second = next++;
        }
        forEachValue([&](ValueNumber& value) { value = registers[value]; });

        for (COrvLIRInstruction& instruction : list) {
            const auto numberFlags = [&](auto operands) {
                for (uint32_t i = 0; SLIROperand & flag : operands) {
                    // Channel groups 0 and 1 give flag 0, groups 2 and 3 give flag 1. A join
                    // refers to the flags of several instances at once, so its operands are
                    // numbered by position instead; by its own channel group they would all name
                    // the same flag.
                    flag.SetConsecutive(instruction.IsJoin() ? i++ : instruction.GetChannelGroup() / 2);
                }
            };
            numberFlags(instruction.FlagSources());
            numberFlags(instruction.FlagDestinations());
        }
        return registers;
    }

protected:
    // Leaves the result in the fixture's list and returns the status unchecked, since some tests
    // expect a refusal. The adapter is consulted during this call, so workarounds have to be set
    // before it. The symbol table belongs to the caller, who needs it afterwards to find the
    // values of v0 and o0.
    Status Decompose(const SCase& program, COrvChannelSerialShaderSymbolTable& symbols)
    {
        // One test decomposes many programs through the same fixture, so each starts over here
        // before anything is added to the list.
        Restart();
        const Plinth::CRef<CPixelShader> shader = Translate(program);
        symbols.HeaderValue = symbols.TakePayloadRegisters();
        symbols.AssignWorkValues();
        symbols.AssignInputValues(0);
        symbols.AssignOutputValues(0);
        // Two elements of one vector each, to match the x0[2], 4 in the declarations of Translate.
        // A larger array there needs more room here.
        symbols.AddIndexableArray(0, 2 * symbols.GetVectorSize());
        return CBareStage(adapter, *shader, symbols, program.Moves).DecomposeProgram(*shader->GetMainFunction(), list);
    }

private:
    void Check(const SCase& program, SDispatchShape shape)
    {
        COrvChannelSerialShaderSymbolTable symbols(shape.Instances, shape.Halves, {8, 1, 1, 1});
        ASSERT_EQ(Decompose(program, symbols), Status::Success);

        std::map<ValueNumber, uint32_t> registers = AssignRegisters();
        // No register is shared between values, so a long expansion can use up the file even
        // though few of its values are live at once. The size is checked before the code is run;
        // programs known to be too large for two instances clear FitsInstancePairs.
        ASSERT_LE(registers.size(), 128u);
        const uint32_t channels = 8 * shape.Instances * shape.Halves;
        code.BeginKernel({.DispatchWidth = channels});
        if (program.SamplesTexture) {
            // A row of the texture takes 4 texels of 16 bytes, four 32-bit floats each, which
            // makes the pitch 64 bytes with no padding. The fill below depends on that, as it
            // treats the texels as one unbroken array.
            layouts[code.GetResourceBindingTableIndex(0)] = {
                .Type = Host::Gpu::SurfaceType::Texture2D,
                .FormatCode = static_cast<uint32_t>(SurfaceFormat::R32G32B32A32Float),
                .Pitch = kTextureSize * 16,
                .Width = kTextureSize,
                .Height = kTextureSize,
            };
            std::vector<uint32_t>& texels = memory[code.GetResourceBindingTableIndex(0)];
            texels.resize(4 * kTextureSize * kTextureSize);
            for (uint32_t i = 0; i < texels.size(); ++i) {
                // Dword i belongs to channel i % 4 of texel i / 4. Dword 27, for example, is
                // channel 3 of texel 6, which is (2, 1), and holds 6 + 16 * 3 = 54.
                texels[i] = Bits(float(i / 4 + 16 * (i % 4)));
            }
        }
        if (!program.Constants.empty()) {
            std::vector<uint32_t>& dwords = memory[code.GetConstantBufferBindingTableIndex(1)];
            // 256 dwords make 64 rows, and what the case does not give stays zero. A case that
            // starts at row 16 reaches row 47 in channel 31, which is past its table but still
            // within this memory, so it reads zero there.
            dwords.assign(256, 0);
            for (uint32_t i = 0; i < program.Constants.size(); ++i) {
                dwords[4 * i] = program.Constants[i];
            }
        }
        // The mask has one bit for each channel: 0xFF for 8, 0xFFFF for 16 and all 32 bits for 32.
        // There are at least 8 channels, so the shift stays below the width of the type. The input
        // is looked up by its old value number, as the list has been renumbered.
        Run({.DispatchMask = UINT32_MAX >> (32 - channels)},
            {{registers[symbols.Input(0, 0, 0)], Sequence(0, channels)}});
        std::vector<uint32_t> expected = Sequence(0, channels);
        std::ranges::transform(expected, expected.begin(), program.Expected);
        const std::vector<uint32_t> results = Dwords(registers[symbols.Output(0, 0, 0)], channels);
        // Without a tolerance the raw dwords are compared, so the sign of a zero and the payload
        // of a NaN count, and integer results need no treatment of their own.
        if (program.Tolerance == 0) {
            EXPECT_EQ(results, expected) << ToString(list);
            return;
        }
        for (uint32_t channel = 0; channel < channels; ++channel) {
            const float result = std::bit_cast<float>(results[channel]), want = std::bit_cast<float>(expected[channel]);
            // The tolerance is absolute up to a magnitude of 1 and relative beyond: 2e-5 allows an
            // error of 2e-5 around 0.5 and of 1e-3 around 50. A NaN result fails, since no
            // difference from it is within bounds.
            EXPECT_NEAR(result, want, program.Tolerance * std::max(1.0f, std::abs(want))) << "channel " << channel;
        }
    }
};

TEST_P(SerialCore, ComputesAndAddressesPerChannel)
{
    // In the dp3 case the fourth literal must not count, or the factor would be -15 in place of
    // -7; channel 0 expects -0. The cb1 case subtracts dword 1 * 4 + 1 from dword (x + 2) * 4 + 2,
    // so it relies on the fixture's constants rising by one with each dword. In the x0 case even
    // channels pick element 0, which is 7, and odd ones element 1, which is their own number.
    Check({
        {"umul null, r0.x, v0.x, l(0x12345); ineg o0.x, r0.x", [](uint32_t x) { return 0 - x * 0x12345; }},
        {"ilt r0.x, l(5), v0.x; movc o0.x, r0.x, l(3), v0.x", [](uint32_t x) { return x > 5 ? 3 : x; }},
        {"utof r0.x, v0.x; dp3 o0.x, -r0.xxxx, l(1.0, 2.0, 4.0, 8.0)", [](uint32_t x) { return Bits(float(x) * -7); }},
        {"mov_sat r0.x, l(2.5); iadd o0.x, r0.x, v0.x", [](uint32_t x) { return Bits(1) + x; }},
        {"mov r0.y, v0.x; iadd o0.x, cb1[r0.y + 2].z, -cb1[1].y", [](uint32_t x) { return 4 * x + 10 - 5; }},
        {"and r0.x, v0.x, l(1); mov x0[0].y, l(7); mov x0[1].y, v0.x; mov o0.x, x0[r0.x + 0].y",
         [](uint32_t x) { return x % 2 ? x : 7; }},
        {"a negated predicate", [](uint32_t x) { return x < 3 ? x : x + 10; },
         [](CILBuilder& il) {
             // The compare sets the condition in channels 0 to 2, and the unpredicated move gives
             // each channel a result. The add then runs where the condition is clear: channel 2
             // keeps 2 and channel 3 becomes 13. Had the negation been dropped, it would be 12 and
             // 3.
             il.Op(ICmp, ILComparison::Less, SILRegister{ILRegisterType::Condition}.Masked(kMaskX),
                   {IL::Input(0), IL::Literal(3)});
             il.Mov(IL::Output(0).Masked(kMaskX), IL::Input(0));
             SDecodedILInstruction add(IAdd, {IL::Output(0).Masked(kMaskX)}, {IL::Input(0), IL::Literal(10)});
             add.Predicate = {.Negate = true};
             il.Append(add);
         }},
    });
}

TEST_P(SerialCore, BranchesAndLoopsDiverge)
{
    using namespace IL;
    // In the first case channels with bit 1 set reach the nested test, which they pass as they are
    // not zero. The second counts the odd numbers from 1 to x, because the continue skips the
    // count for even ones: channel 5 meets 1, 3 and 5 and gives 3. Channel 0 breaks before it
    // counts anything.
    Check({
        {"and r0.x, v0.x, l(2); if_z r0.x; mov o0.x, l(1); else; if_nz v0.x; mov o0.x, cb1[0].y; endif; endif",
         [](uint32_t x) { return x & 2 ? CEmissionFixture::Constant(1, 1) : 1; }},
        {"mov r0.xy, l(0); loop; uge r1.x, r0.x, v0.x; breakc_nz r1.x; iadd r0.x, r0.x, l(1); and r1.x, r0.x, l(1);"
         "if_z r1.x; continue; endif; iadd r0.y, r0.y, l(1); endloop; mov o0.x, r0.y",
         [](uint32_t x) { return (x + 1) / 2; }},
        {"a counted loop from a negated start, whose body has results too", [](uint32_t x) { return 100 + 2 * x; },
         [](CILBuilder& il) {
             il.Mov(Temp(1).Masked(kMaskX), Literal(100));
             // The loop runs from -x up to but not including x, which is 2x rounds: channel 3 goes
             // from -3 to 2 and ends at 106. Channel 0 starts at its limit and must skip the body,
             // so it keeps 100 while its neighbours iterate.
             il.Op(For, Temp(0).Masked(kMaskX),
                   {SILSource(Input(0)).ApplyNegate(ILDataType::Int), Input(0), Literal(1)});
             il.Op(IAdd, Temp(1).Masked(kMaskX), {Temp(1), Literal(1)});
             il.Op(EndFor);
             il.Mov(Output(0).Masked(kMaskX), Temp(1));
         }},
        {"a while loop on a swizzled source", [](uint32_t x) { return 3 * x; },
         [](CILBuilder& il) {
             il.Mov(Temp(0).Masked(kMaskX), Literal(0));
             il.Mov(Temp(0).Masked(kMaskY), Input(0).Swizzled("x"));
             // The test looks at the first channel of the swizzle, which is r0.y, the rounds left.
             // r0.x starts at zero, so a translation that ignored the swizzle would end the loop
             // at once and return 0. Each round adds 3 to x and, through UINT32_MAX, takes 1 from
             // y.
             il.When(While, ILTest::NonZero, Temp(0).Swizzled("yxxx"));
             il.Op(IAdd, Temp(0).Masked(kMaskXY), {Temp(0), Literal(3, UINT32_MAX, 0, 0)});
             il.Op(EndWhile);
             il.Mov(Output(0).Masked(kMaskX), Temp(0));
         }},
        {"a loop that ends in its test", [](uint32_t x) { return x / 4 * 4 + 4; },
         [](CILBuilder& il) {
             il.Mov(Temp(0).Masked(kMaskX), Literal(0));
             il.Op(Do);
             il.Op(IAdd, Temp(0).Masked(kMaskX), {Temp(0), Literal(4)});
             il.Op(UCmp, ILComparison::Greater, Temp(1).Masked(kMaskX), {Temp(0), Input(0)});
             // The test comes after the body, so channel 0 still makes one round and returns 4.
             // Channel 5 goes from 4, which is not above 5, to 8 and leaves there.
             il.When(Until, ILTest::NonZero, Temp(1));
             il.Mov(Output(0).Masked(kMaskX), Temp(0));
         }},
    });
}

// The opcodes that only the driver's own programs carry, on floats of each channel: r0 = (t, 2t + 2.25, 1 - t / 2,
// 3) with t = x / 16 - 1 for channel x. Closed forms judge them.
float T(uint32_t x)
{
    // The result is exact, as x / 16 needs few bits. Channels 0 to 31 span -1 to 0.9375, which
    // stays in the domain of the arc functions, and channel 16 is exactly 0, which the sign cases
    // depend on.
    return float(x) / 16 - 1;
}

std::function<void(CILBuilder&)> OnFloats(std::function<void(CILBuilder&)> body)
{
    // The body is captured by value because the returned function outlives the parameter. It runs
    // after r0 has been filled and may overwrite it.
    return [body](CILBuilder& il) {
        using namespace IL;
        il.Op(UToF, Temp(0), {SILSource(Input(0)).Swizzled("x")});
        // With t = x / 16 - 1, x / 8 + 0.25 is 2t + 2.25 and 1.5 - x / 32 is 1 - t / 2, while a
        // factor of 0 leaves the 3 in w. Channel 8 gets (-0.5, 1.25, 1.25, 3). The y and z
        // channels are positive throughout, so logarithm and power have valid inputs.
        il.Op(Mad, Temp(0), {Temp(0), Float(1 / 16.0f, 1 / 8.0f, -1 / 32.0f, 0), Float(-1, 0.25f, 1.5f, 3)});
        body(il);
    };
}

void Unary(CILBuilder& il, ILOpcode opcode, const SILSource& source)
{
    il.Op(opcode, IL::Output(0).Masked(kMaskX), {source});
}

TEST_P(SerialCore, ComputesTheDriversOwnMathOpcodes)
{
    using namespace IL;
    // The bodies below capture these by reference, which holds because Check builds and runs the
    // programs before it returns.
    const SILSource t = Temp(0).Swizzled("x"), big = Temp(0).Swizzled("y"), half = Temp(0).Swizzled("z");
    // The arc functions and the tangent get the looser bound. The arc functions also run without
    // the 32-channel shape, so there t goes no higher than -0.0625; the asin of a negated source
    // is what covers positive arguments.
    constexpr float kClose = 2e-5f, kApproximate = 2e-4f;
    Check({
        {"acos", [](uint32_t x) { return Bits(std::acos(T(x))); },
         OnFloats([&](CILBuilder& il) { Unary(il, ACos, t); }), kApproximate, false},
        {"asin", [](uint32_t x) { return Bits(std::asin(T(x))); },
         OnFloats([&](CILBuilder& il) { Unary(il, ASin, t); }), kApproximate, false},
        {"asin of a negated source", [](uint32_t x) { return Bits(std::asin(-T(x))); },
         OnFloats([&](CILBuilder& il) { Unary(il, ASin, t.ApplyNegate(ILDataType::Float)); }), kApproximate, false},
        {"atan, also beyond 1", [](uint32_t x) { return Bits(std::atan(2 * T(x) + 2.25f)); },
         OnFloats([&](CILBuilder& il) { Unary(il, ATan, big); }), kApproximate, false},
        {"tan", [](uint32_t x) { return Bits(std::tan(T(x))); }, OnFloats([&](CILBuilder& il) { Unary(il, Tan, t); }),
         kApproximate},
        {"natural exponential", [](uint32_t x) { return Bits(std::exp(T(x))); },
         OnFloats([&](CILBuilder& il) { Unary(il, ExpE, t); }), kClose},
        {"natural logarithm of a magnitude", [](uint32_t x) { return Bits(std::log(std::abs(2 * T(x) + 2.25f))); },
         OnFloats([&](CILBuilder& il) { Unary(il, LogE, big.ApplyAbsolute(ILDataType::Float)); }), kClose},
        {"power", [](uint32_t x) { return Bits(std::pow(1 - T(x) / 2, 2.5f)); }, OnFloats([&](CILBuilder& il) {
             il.Op(Pow, Output(0).Masked(kMaskX), {half, Float(2.5f)});
         }),
         kClose},
        {"sign", [](uint32_t x) { return Bits(x == 16  ? 0.0f
                                              : x < 16 ? 1.0f
                                                       : -1.0f); },
         OnFloats([&](CILBuilder& il) { Unary(il, Sign, t.ApplyNegate(ILDataType::Float)); })},
        {"saturated sign", [](uint32_t x) { return Bits(x > 16 ? 1.0f : 0.0f); }, OnFloats([&](CILBuilder& il) {
             SDecodedILInstruction sign(Sign, {Output(0).Masked(kMaskX)}, {t});
             // Saturation turns the -1 of channels 0 to 15 into 0. The unsaturated case before it
             // negates t, so channel 16 takes the sign of -0 there and still expects the bits of
             // +0.
             sign.Destinations[0].Saturate = true;
             il.Append(sign);
         })},
        {"clamp", [](uint32_t x) { return Bits(std::clamp(T(x), -0.5f, 0.25f)); }, OnFloats([&](CILBuilder& il) {
             il.Op(Clamp, Output(0).Masked(kMaskX), {t, Float(-0.5f), Float(0.25f)});
         })},
        {"lerp", [](uint32_t x) { return Bits(T(x) * (3 - (1 - T(x) / 2)) + (1 - T(x) / 2)); },
         OnFloats([&](CILBuilder& il) {
             // The weight comes first, then the value at weight 1, then the value at weight 0.
             // Channel 24 has t = 0.5 and z = 0.75, which gives 0.5 * (3 - 0.75) + 0.75 = 1.875.
             // Swapping the last two sources would give the same there but not elsewhere.
             il.Op(Lerp, Output(0).Masked(kMaskX), {t, Temp(0).Swizzled("w"), half});
         }),
         kClose},
        {"compare and select", [](uint32_t x) { return x < 8 ? 7 : x; }, OnFloats([&](CILBuilder& il) {
             // Channel 8 has t equal to -0.5 exactly and so is not less: it keeps its own number,
             // while channel 7 gets 7 from the literal. The comparison is on floats, but the
             // selected values are integers and must pass through unchanged.
             il.Op(CmpSelect, ILComparison::Less, Output(0).Masked(kMaskX),
                   {t, Float(-0.5f), Literal(7), SILSource(Input(0))});
         })},
        {"cross product, w included",
         [](uint32_t x) {
             const float a[] = {T(x), 2 * T(x) + 2.25f, 1 - T(x) / 2}, b[] = {a[1], a[2], 3};
             return Bits((a[1] * b[2] - a[2] * b[1]) + 2 * (a[2] * b[0] - a[0] * b[2]) +
                         4 * (a[0] * b[1] - a[1] * b[0]) + 8);
         },
         OnFloats([&](CILBuilder& il) {
             // The second source is (y, z, 3) of the first. The dot product folds the four
             // channels into one result with a different weight for each, so that swapped channels
             // show; the 8 in the expected sum asks for a 1 in w.
             il.Op(Cross, Temp(1), {Temp(0), Temp(0).Swizzled("yzww")});
             il.Op(Dp4, Output(0).Masked(kMaskX), {Temp(1), Float(1, 2, 4, 8)});
         }),
         kClose},
        {"homogeneous dot product",
         [](uint32_t x) { return Bits(T(x) * 5 + (2 * T(x) + 2.25f) * 6 + (1 - T(x) / 2) * 7 + 8); },
         OnFloats([&](CILBuilder& il) {
             // The w of the first source counts as 1: r0.w is 3, and an ordinary four-channel dot
             // product would add 24 where 8 is expected.
             il.Op(DpH, Output(0).Masked(kMaskX), {Temp(0), Float(5, 6, 7, 8)});
         }),
         kClose},
        {"normalized, one channel of three",
         [](uint32_t x) {
             const float a[] = {T(x), 2 * T(x) + 2.25f, 1 - T(x) / 2};
             return Bits(a[1] / std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]));
         },
         OnFloats([&](CILBuilder& il) {
             // One channel is written, but the length still has to take in all three source
             // channels. An expansion that read only what the write mask names would return 1.
             il.Op(Normalize3, Temp(1).Masked(kMaskY), {Temp(0)});
             il.Mov(Output(0).Masked(kMaskX), Temp(1).Swizzled("y"));
         }),
         kClose},
        {"sine and cosine as a vector", [](uint32_t x) { return Bits(std::cos(T(x)) + 2 * std::sin(T(x)) + 8); },
         OnFloats([&](CILBuilder& il) {
             // The weighted sum fixes the layout of the vector: cosine in x, sine in y, 0 in z and
             // 1 in w. A nonzero z would show with weight 4.
             il.Op(SinCosVector, Temp(1), {t});
             il.Op(Dp4, Output(0).Masked(kMaskX), {Temp(1), Float(1, 2, 4, 8)});
         }),
         kClose},
        {"normalized over two and over four",
         [](uint32_t x) {
             const float a[] = {T(x), 2 * T(x) + 2.25f, 1 - T(x) / 2, 3};
             return Bits(-a[1] / std::hypot(a[0], a[1]) +
                         2 * a[2] / std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + 9));
         },
         OnFloats([&](CILBuilder& il) {
             // Each normalization writes one channel of r1, and the weights 0, 1 and 2 pick those
             // two out. The negation reaches the y of the two-channel one, while its length is
             // unaffected; the four-channel one also counts r0.w, hence the 9 in the expected
             // length.
             il.Op(Normalize2, Temp(1).Masked(kMaskY), {SILSource(Temp(0)).ApplyNegate(ILDataType::Float)});
             il.Op(Normalize4, Temp(1).Masked(kMaskZ), {Temp(0)});
             il.Op(Dp3, Output(0).Masked(kMaskX), {Temp(1), Float(0, 1, 2, 0)});
         }),
         kClose},
        {"channels gathered from the x of each source",
         [](uint32_t x) { return Bits(T(x) + 2 * 3 + 4 * (1 - T(x) / 2) + 8 * 5); }, OnFloats([&](CILBuilder& il) {
             il.Op(GatherChannels, Temp(1), {t, Temp(0).Swizzled("w"), half, Float(5)});
             il.Op(Dp4, Output(0).Masked(kMaskX), {Temp(1), Float(1, 2, 4, 8)});
         }),
         kClose},
        {"integer compare and select", [](uint32_t x) { return x % 3 == 0 ? 100 + x
                                                               : x > 20   ? 7u
                                                                          : 9u; },
         [](CILBuilder& il) {
             using namespace IL;
             // The quotient goes to the first destination and the remainder to the second, in
             // different registers and channels. The remainder in r0.x then chooses: channel 21
             // has remainder 0 and gives 121, channel 22 is above 20 and gives 7, channel 4 gives
             // 9.
             il.Append(SDecodedILInstruction(UDiv, {Temp(1).Masked(kMaskW), Temp(0).Masked(kMaskX)},
                                             {SILSource(Input(0)).Swizzled("x"), Literal(3)}));
             il.Op(UCmpSelect, ILComparison::Greater, Temp(1).Masked(kMaskX),
                   {SILSource(Input(0)).Swizzled("x"), Literal(20), Literal(7), Literal(9)});
             il.Op(IAdd, Temp(1).Masked(kMaskY), {SILSource(Input(0)).Swizzled("x"), Literal(100)});
             il.Op(ICmpSelect, ILComparison::Equal, Output(0).Masked(kMaskX),
                   {Temp(0).Swizzled("x"), Literal(0), Temp(1).Swizzled("y"), Temp(1).Swizzled("x")});
         }},
    });
}

// Conversions to half floats in each rounding direction, of the values where they differ. Channel x takes row x of the
// table, from cb1; IL 63 to 65 come from no Direct3D shader. Denormal floats are left out: after Welk the conversion
// flushes them to zero first, as Direct3D allows, where Welk's expansion keeps them.
struct SHalfRow {
    // Held as bits rather than as a float, so that the signalling NaN and the signed zeros reach
    // the constant buffer unchanged.
    uint32_t Float;
    uint16_t TowardZero, NearestEven, TowardPositive, TowardNegative;
};

// clang-format off
constexpr SHalfRow kHalfRows[] = {
    {0x3F800000, 0x3C00, 0x3C00, 0x3C00, 0x3C00}, // 1
    {0x80000000, 0x8000, 0x8000, 0x8000, 0x8000}, // -0
    {0x477FF000, 0x7BFF, 0x7C00, 0x7C00, 0x7BFF}, // 65520, beyond the largest half
    {0xC77FF000, 0xFBFF, 0xFC00, 0xFBFF, 0xFC00},
    {0x477FE000, 0x7BFF, 0x7BFF, 0x7BFF, 0x7BFF}, // 65504, the largest
    {0x7F7FFFFF, 0x7BFF, 0x7C00, 0x7C00, 0x7BFF},
    {0x33000000, 0x0000, 0x0000, 0x0001, 0x0000}, // half of the least half, a tie
    {0x33000001, 0x0000, 0x0001, 0x0001, 0x0000},
    {0x32000000, 0x0000, 0x0000, 0x0001, 0x0000}, // far below it
    {0xB2000000, 0x8000, 0x8000, 0x8000, 0x8001},
    {0x33800000, 0x0001, 0x0001, 0x0001, 0x0001}, // the least half
    {0x33C00000, 0x0001, 0x0002, 0x0002, 0x0001}, // one and a half of it
    {0x38800000, 0x0400, 0x0400, 0x0400, 0x0400}, // the least normal half
    {0x3FC01000, 0x3E00, 0x3E00, 0x3E01, 0x3E00}, // ties to an even and to an odd last unit
    {0x3FC03000, 0x3E01, 0x3E02, 0x3E02, 0x3E01},
    {0xBFC03000, 0xBE01, 0xBE02, 0xBE01, 0xBE02},
    {0x3FC03001, 0x3E01, 0x3E02, 0x3E02, 0x3E01},
    {0x7F800000, 0x7C00, 0x7C00, 0x7C00, 0x7C00},
    {0xFF800000, 0xFC00, 0xFC00, 0xFC00, 0xFC00},
    {0x7F800001, 0x7E00, 0x7E00, 0x7E00, 0x7E00}, // NaNs stay NaNs, quiet
    {0xFFC00000, 0xFE00, 0xFE00, 0xFE00, 0xFE00},
};
// clang-format on

// From cb1[channel + first].x through r0.y.
std::function<void(CILBuilder&)> OnHalfRows(ILOpcode opcode, uint32_t first)
{
    return [=](CILBuilder& il) {
        using namespace IL;
        il.Op(IAdd, Temp(0).Masked(kMaskY), {SILSource(Input(0)).Swizzled("x"), Literal(first)});
        SILRegister row = Constant(1, 0);
        // The index is component 1 of r0, the r0.y written just before. Channel 3 of a case
        // starting at row 16 thus reads cb1[19].x, the signalling NaN, for which 0x7E00 is
        // expected in each direction. The conversion comes from a register, as the row is moved to
        // r0.x first.
        row.Element.Relative = SILIndexRegister{ILRegisterType::Temporary, 0, 1};
        il.Mov(Temp(0).Masked(kMaskX), SILSource(row).Swizzled("x"));
        il.Op(opcode, Output(0).Masked(kMaskX), {Temp(0).Swizzled("x")});
    };
}

std::vector<uint32_t> HalfRowFloats()
{
    std::vector<uint32_t> floats;
    std::ranges::transform(kHalfRows, std::back_inserter(floats), &SHalfRow::Float);
    return floats;
}

// The rounding direction and the first row are template arguments because the expectation must be
// a plain function, with no room for captured values.
template <uint16_t SHalfRow::*kDirection, uint32_t kFirst>
uint32_t ExpectedHalf(uint32_t x)
{
    // Rows past the end read as zero, and zero converts to zero. With 21 rows, a case starting at
    // row 16 has table rows in channels 0 to 4 and zeros from channel 5 on.
    return x + kFirst < std::size(kHalfRows) ? kHalfRows[x + kFirst].*kDirection : 0;
}

TEST_P(SerialCore, ConvertsToHalvesInEachRoundingDirection)
{
    // The second case of each takes the rows from 16 on; the channels past the table read zeros.
    Check({
        {"f32tof16", ExpectedHalf<&SHalfRow::TowardZero, 0>, OnHalfRows(F32ToF16, 0), 0, true, HalfRowFloats()},
        {"f32tof16", ExpectedHalf<&SHalfRow::TowardZero, 16>, OnHalfRows(F32ToF16, 16), 0, true, HalfRowFloats()},
        {"f32tof16 to nearest even", ExpectedHalf<&SHalfRow::NearestEven, 0>, OnHalfRows(F32ToF16NE, 0), 0, true,
         HalfRowFloats()},
        {"f32tof16 to nearest even", ExpectedHalf<&SHalfRow::NearestEven, 16>, OnHalfRows(F32ToF16NE, 16), 0, true,
         HalfRowFloats()},
        {"f32tof16 toward positive infinity", ExpectedHalf<&SHalfRow::TowardPositive, 0>, OnHalfRows(F32ToF16PI, 0), 0,
         true, HalfRowFloats()},
        {"f32tof16 toward positive infinity", ExpectedHalf<&SHalfRow::TowardPositive, 16>, OnHalfRows(F32ToF16PI, 16),
         0, true, HalfRowFloats()},
        {"f32tof16 toward negative infinity", ExpectedHalf<&SHalfRow::TowardNegative, 0>, OnHalfRows(F32ToF16NI, 0), 0,
         true, HalfRowFloats()},
        {"f32tof16 toward negative infinity", ExpectedHalf<&SHalfRow::TowardNegative, 16>, OnHalfRows(F32ToF16NI, 16),
         0, true, HalfRowFloats()},
    });
}

// A conversion that writes other channels than x decides each by its own source channel. Source x, which no written
// channel reads, is out of range both ways, so that a channel taking its ways would come out infinite or a NaN.
constexpr char kHalvesOfTwoChannels[] =
    "utof r1.x, v0.x; mul r1.xyz, r1.xxxx, l(0.5, -3.0, 1.0e6, 0); add r1.z, r1.z, l(1.0e6);"
    "f32tof16 r0.yz, r1.zxyw; ";
// r0.y converts r1.x, the denormal half x * 2^-24, and r0.z converts r1.y, which is 1 + x / 1024.
// Channel 3 expects 3 * 2^-24 and the float of 0x3C03. The NaN 0x7C01 sits where the x of the
// swizzled source is, which neither written channel may look at.
constexpr char kFloatsOfTwoHalves[] = "iadd r1.y, v0.x, l(0x3C00); mov r1.x, v0.x; mov r1.z, l(0x7C01);"
                                      "f16tof32 r0.yz, r1.zxyw; ";

// The half of a value that one holds exactly: the sign, the exponent rebased and the top ten bits of the mantissa.
uint32_t ExactHalf(float value)
{
    const uint32_t bits = Bits(value), magnitude = bits & 0x7FFFFFFF;
    // The exponent bias drops from 127 to 15, a difference of 112. For 1.5, 0x3FC00000 less
    // 0x38000000 is 0x07C00000, which shifted by 13 gives 0x3E00. Zero is taken out first because
    // the subtraction would wrap; -0 keeps its sign and becomes 0x8000. The value must be zero or
    // in the normal range of a half.
    return (bits >> 16 & 0x8000) | (magnitude == 0 ? 0 : (magnitude - (112u << 23)) >> 13);
}

TEST_P(SerialCore, ConvertsEachWrittenChannelOfAHalfConversionByItsOwnSource)
{
    // The strings are kept in an array that outlives the Check, since the cases hold only pointers
    // to their characters. Each conversion is run twice, once for each of its two written
    // channels.
    const std::string halves[] = {
        std::string(kHalvesOfTwoChannels) + "mov o0.x, r0.y", std::string(kHalvesOfTwoChannels) + "mov o0.x, r0.z",
        std::string(kFloatsOfTwoHalves) + "mov o0.x, r0.y", std::string(kFloatsOfTwoHalves) + "mov o0.x, r0.z"};
    Check({
        {halves[0].c_str(), [](uint32_t x) { return ExactHalf(x * 0.5f); }},
        {halves[1].c_str(), [](uint32_t x) { return ExactHalf(x * -3.0f); }},
        {halves[2].c_str(), [](uint32_t x) { return Bits(x * 0x1p-24f); }},
        {halves[3].c_str(), [](uint32_t x) { return Bits(1 + x / 1024.0f); }},
    });
}

// The modifiers of a conversion's source act on the half: an absolute one clears its sign, a negation flips it.
TEST_P(SerialCore, ConvertsAHalfUnderItsOwnModifiers)
{
    // 0xBC00 + x is the half of -(1 + x / 1024), with its sign in bit 15. A modifier applied to
    // bit 31 of the source dword would not reach it. The last case starts from a positive half, so
    // a negation is tested in both directions.
    Check({
        {"iadd r1.y, v0.x, l(0xBC00); f16tof32 o0.x, |r1.y|", [](uint32_t x) { return Bits(1 + x / 1024.0f); }},
        {"iadd r1.y, v0.x, l(0xBC00); f16tof32 o0.x, -|r1.y|", [](uint32_t x) { return Bits(-1 - x / 1024.0f); }},
        {"iadd r1.y, v0.x, l(0xBC00); f16tof32 o0.x, -r1.y", [](uint32_t x) { return Bits(1 + x / 1024.0f); }},
        {"iadd r1.y, v0.x, l(0x3C00); f16tof32 o0.x, -r1.y", [](uint32_t x) { return Bits(-1 - x / 1024.0f); }},
    });
}

// Where the math unit's power is not to be trusted, a logarithm, a product and an exponential stand in for it.
TEST_P(SerialCore, ExpandsThePowerWhereTheWorkaroundAsks)
{
    using namespace IL;
    // This has to come before Check, because the decomposer consults the adapter when it
    // translates the power.
    adapter.Set(Platform::Workaround::PowerExpansion);
    Check({
        {"power of a magnitude to a negated exponent",
         [](uint32_t x) { return Bits(std::pow(std::abs(T(x)) + 0.5f, -1.5f * (1 - T(x) / 2))); },
         OnFloats([](CILBuilder& il) {
             // Adding 0.5 to the magnitude keeps the base between 0.5 and 1.5, so its logarithm is
             // finite. The negation is left as a modifier on the exponent, which the expansion
             // must carry into its product. Channel 16 computes 0.5 to the power -1.5, about 2.83.
             il.Op(Add, Temp(1).Masked(kMaskX), {Temp(0).Swizzled("x").ApplyAbsolute(ILDataType::Float), Float(0.5f)});
             il.Op(Mul, Temp(1).Masked(kMaskY), {Temp(0).Swizzled("z"), Float(1.5f)});
             il.Op(Pow, Output(0).Masked(kMaskX),
                   {Temp(1).Swizzled("x"), Temp(1).Swizzled("y").ApplyNegate(ILDataType::Float)});
         }),
         2e-5f},
    });
}

// Integer conversions that round in a given direction, and leading zeros of narrow integers; no Direct3D shader asks
// for either.
enum class Rounding : uint8_t { TowardZero, TowardPositive, TowardNegative };

float Rounded(double value, Rounding direction)
{
    // The cast rounds to nearest, which is less than one float away from the value, so a single
    // step corrects it where it fell on the wrong side. A double holds 32-bit integers exactly,
    // which keeps the comparisons exact. 33554433 rounds to 33554432; toward positive infinity it
    // steps up to 33554436, and toward zero it stays.
    float nearest = static_cast<float>(value);
    if (direction == Rounding::TowardPositive && nearest < value) {
        nearest = std::nextafter(nearest, INFINITY);
    } else if (direction == Rounding::TowardNegative && nearest > value) {
        nearest = std::nextafter(nearest, -INFINITY);
    } else if (direction == Rounding::TowardZero && std::abs(nearest) > std::abs(value)) {
        nearest = std::nextafter(nearest, 0.0f);
    }
    return nearest;
}

// Between 2^25 and 2^26, where a float keeps every fourth integer: 5x + 1 lands on each remainder.
constexpr uint32_t Unrepresentable(uint32_t x)
{
    // Channels 0 to 3 have remainders 1, 2, 3 and 0 by 4: below the midpoint, a tie, above it, and
    // a value that floats hold and that no direction may move.
    return 0x02000001 + 5 * x;
}

template <Rounding kDirection, bool kIsSigned>
uint32_t ExpectedConversion(uint32_t x)
{
    const double value = kIsSigned ? -double(Unrepresentable(x)) : double(Unrepresentable(x));
    return Bits(Rounded(value, kDirection));
}

std::function<void(CILBuilder&)> Converting(ILOpcode opcode, bool isSigned)
{
    return [=](CILBuilder& il) {
        using namespace IL;
        // Computes Unrepresentable(x) in the shader, with the factor 5 repeated from there, so the
        // two have to change together. The signed variants negate it, which makes rounding toward
        // zero and toward negative infinity part ways.
        il.Op(IMad, Temp(0).Masked(kMaskX),
              {SILSource(Input(0)).Swizzled("x"), Literal(5), Literal(Unrepresentable(0))});
        if (isSigned) {
            il.Op(INeg, Temp(0).Masked(kMaskX), {Temp(0).Swizzled("x")});
        }
        Unary(il, opcode, Temp(0).Swizzled("x"));
    };
}

template <uint32_t kBits>
uint32_t ExpectedLeadingZeros(uint32_t x)
{
    // Counts over 32 bits and takes off those above the narrow width. For channel 10, 0x8000 >> 10
    // is 0x20: 26 - 24 = 2 zeros of 8 bits, and 26 - 16 = 10 of 16. Where no bit is left the
    // result is the width itself, as for channel 3 with 8 bits.
    return std::countl_zero((0x8000u >> x) & ((1u << kBits) - 1)) - (32 - kBits);
}

std::function<void(CILBuilder&)> CountingLeadingZeros(ILOpcode opcode)
{
    return [=](CILBuilder& il) {
        using namespace IL;
        il.Op(UShr, Temp(0).Masked(kMaskX), {Literal(0x8000), SILSource(Input(0)).Swizzled("x")});
        // Fills the upper half with set bits that the count has to ignore; one taken over all 32
        // bits would return 0 in each channel. For the 8-bit opcode, channels 0 to 7 also have
        // their one bit above the byte.
        il.Op(Or, Temp(0).Masked(kMaskX), {Temp(0).Swizzled("x"), Literal(0xABCD0000)});
        Unary(il, opcode, Temp(0).Swizzled("x"));
    };
}

TEST_P(SerialCore, ConvertsIntegersInTheDirectionTheyAsk)
{
    using enum Rounding;
    const std::initializer_list<SCase> cases = {
        {"utof toward zero", ExpectedConversion<TowardZero, false>, Converting(UToFZ, false)},
        {"utof toward positive infinity", ExpectedConversion<TowardPositive, false>, Converting(UToFPI, false)},
        {"utof toward negative infinity", ExpectedConversion<TowardNegative, false>, Converting(UToFNI, false)},
        {"itof toward zero", ExpectedConversion<TowardZero, true>, Converting(IToFZ, true)},
        {"itof toward positive infinity", ExpectedConversion<TowardPositive, true>, Converting(IToFPI, true)},
        {"itof toward negative infinity", ExpectedConversion<TowardNegative, true>, Converting(IToFNI, true)},
    };
    if (!IsWelk()) {
        return Check(cases);
    }
    // Welk has no rounding mode to set, and rounding to nearest would be wrong.
    for (const SCase& program : cases) {
        COrvChannelSerialShaderSymbolTable symbols(1, 1, {8, 1, 1, 1});
        EXPECT_EQ(Decompose(program, symbols), Status::Failed) << program.Text;
    }
}

TEST_P(SerialCore, CountsTheLeadingZerosOfNarrowIntegers)
{
    Check({
        {"leading zeros of 16 bits", ExpectedLeadingZeros<16>, CountingLeadingZeros(USLzd)},
        {"leading zeros of 8 bits", ExpectedLeadingZeros<8>, CountingLeadingZeros(UBLzd)},
    });
}

// Some of the same opcodes under a negated predicate: channels below 3 keep the v0.x that o0.x held. Left out are
// those whose expansions test flags of their own: here every flag of an instance is the same register.
std::function<void(CILBuilder&)> PredicatedOnFloats(ILOpcode opcode, std::vector<SILSource> sources)
{
    return [=](CILBuilder& il) {
        using namespace IL;
        il.Op(ICmp, ILComparison::Less, SILRegister{ILRegisterType::Condition}.Masked(kMaskX), {Input(0), Literal(3)});
        il.Mov(Output(0).Masked(kMaskX), Input(0));
        // With an empty body this only fills r0, without a predicate, so the sources are valid in
        // each channel. The condition and the fallback in o0.x are set before the operation, whose
        // predicate then holds back channels 0 to 2.
        OnFloats([](CILBuilder&) {})(il);
        SDecodedILInstruction operation(opcode, {Output(0).Masked(kMaskX)});
        std::ranges::for_each(sources, [&](const SILSource& source) { operation.Sources.push_back(source); });
        operation.Predicate = {.Negate = true};
        il.Append(operation);
    };
}

template <float (*kFunction)(float)>
uint32_t UnlessBelowThree(uint32_t x)
{
    // Channels 0 to 2 expect the integer x that the unpredicated move left, the others the bits of
    // a float result.
    return x < 3 ? x : Bits(kFunction(T(x)));
}

float Clamped(float t)
{
    return std::clamp(t, -0.5f, 0.25f);
}
float Cosine(float t)
{
    return std::cos(t);
}
float AboveHalf(float t)
{
    return std::max(t, 0.5f);
}
float Interpolated(float t)
{
    return t * 3 + (1 - t) * 0.5f;
}
float UnsignedMinimumWithOne(float t)
{
    // Compares the bit patterns, as the opcode does. A negative float has its top bit set and so
    // counts as larger than 1.0: channels below 16 return 1, while from channel 16 on t itself is
    // the smaller.
    return std::bit_cast<float>(std::min(std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(1.0f)));
}
float CrossX(float t)
{
    // The x channel of the product of (t, 2t + 2.25, 1 - t / 2) and its yzw swizzle: y * w - z * z
    // with w = 3.
    return (2 * t + 2.25f) * 3 - (1 - t / 2) * (1 - t / 2);
}

TEST_P(SerialCore, HonoursThePredicateOfTheDriversOwnMathOpcodes)
{
    using namespace IL;
    const SILSource t = Temp(0).Swizzled("x");
    Check({
        {"predicated clamp", UnlessBelowThree<Clamped>, PredicatedOnFloats(Clamp, {t, Float(-0.5f), Float(0.25f)})},
        {"predicated sine and cosine as a vector", UnlessBelowThree<Cosine>, PredicatedOnFloats(SinCosVector, {t}),
         2e-5f},
        {"predicated cross product", UnlessBelowThree<CrossX>,
         PredicatedOnFloats(Cross, {Temp(0), Temp(0).Swizzled("yzww")}), 2e-5f},
        {"predicated maximum", UnlessBelowThree<AboveHalf>, PredicatedOnFloats(Max, {t, Float(0.5f)})},
        {"predicated unsigned minimum", UnlessBelowThree<UnsignedMinimumWithOne>,
         PredicatedOnFloats(UMin, {t, Float(1)})},
        {"predicated interpolation", UnlessBelowThree<Interpolated>,
         PredicatedOnFloats(Lerp, {t, Float(3), Float(0.5f)}), 2e-6f},
    });
}

// Projective samples divide the coordinates by w, and the others leave them alone; no Direct3D shader has them.
// Channel x aims at the centre of texel (x % 4, x / 4 % 4), with w = 1 or 2.5.
uint32_t ExpectedTexel(uint32_t x)
{
    return Bits(float(x % kTextureSize + kTextureSize * (x / kTextureSize % kTextureSize)));
}

std::function<void(CILBuilder&)> Sampling(ILOpcode opcode)
{
    return [=](CILBuilder& il) {
        using namespace IL;
        const SILSource x = SILSource(Input(0)).Swizzled("x");
        il.Op(And, Temp(0).Masked(kMaskX), {x, Literal(kTextureSize - 1)});
        il.Op(UShr, Temp(0).Masked(kMaskY), {x, Literal(2)});
        il.Op(And, Temp(0).Masked(kMaskY), {Temp(0).Swizzled("y"), Literal(kTextureSize - 1)});
        il.Op(And, Temp(0).Masked(kMaskZ), {x, Literal(1)});
        il.Op(UToF, Temp(0).Masked(kMaskXYZ), {Temp(0)});
        // The centre of texel i lies at (i + 0.5) / 4, which is 0.25i + 0.125. The parity of the
        // channel in z becomes w, 1 for even channels and 2.5 for odd ones.
        il.Op(Mad, Temp(0), {Temp(0).Swizzled("xyzz"), Float(0.25f, 0.25f, 0, 1.5f), Float(0.125f, 0.125f, 0, 1)});
        // Scaling by w makes the division of a projective sample give the centre back: channel 7
        // aims at (0.875, 0.375) and passes (2.1875, 0.9375) with w = 2.5. The plain sample gets
        // unscaled coordinates with the same w, so one that divided would miss its texel in odd
        // channels.
        if (opcode != Sample) {
            il.Op(Mul, Temp(0).Masked(kMaskXY), {Temp(0), Temp(0).Swizzled("wwww")});
        }
        SDecodedILInstruction sample(opcode, {Output(0).Masked(kMaskX)}, {Temp(0), Resource(0), Sampler(0)});
        if (GetILOpcodeInfo(opcode).SourceCount > 3) {
            sample.Sources.push_back(Float(0.5f)); // a level or bias, which a texture of one level ignores
        }
        il.Append(sample);
    };
}

TEST_P(SerialCore, SamplesProjectivelyWhereTheOpcodeSays)
{
    Check({
        {"sample", ExpectedTexel, Sampling(Sample), 0, true, {}, true},
        {"projective sample", ExpectedTexel, Sampling(SampleP), 0, true, {}, true},
        {"projective sample with a bias", ExpectedTexel, Sampling(SamplePB), 0, true, {}, true},
        {"projective sample at a level", ExpectedTexel, Sampling(SamplePL), 0, true, {}, true},
    });
}

// The opcodes that no translator predicates. Their translations would ignore or misbind a predicate, so a predicated
// one is refused, and the pass that predicates leaves them alone.
constexpr ILOpcode kUnpredicableOpcodes[] = {
    Frc,        DAdd,     DMul,  DMad,  DDiv,       DRcp,       DMin,        DMax, F32ToF16, F32ToF16NE,  F32ToF16PI,
    F32ToF16NI, F16ToF32, UAddC, USubB, FirstBitHi, FirstBitLo, FirstBitSHi, UBfe, IBfe,     UBCountBits, USCountBits,
    CountBits,  BfRev,    Bfi,   DToF,  DToU,       DToI,       FToD,        UToD, IToD,
};

TEST_P(SerialCore, RefusesAPredicateWhereItsTranslationWouldDropIt)
{
    for (const ILOpcode opcode : kUnpredicableOpcodes) {
        const SILOpcodeInfo& info = GetILOpcodeInfo(opcode);
        // Opcodes above the generation's shader model are left out, since the unpredicated form
        // must succeed for the comparison to mean anything.
        if (info.MinimumLevel > (IsWelk() ? ShaderLevel::Model4_1 : ShaderLevel::Model5_0)) {
            continue;
        }
        for (const bool isPredicated : {false, true}) {
            SCOPED_TRACE(testing::Message() << info.Name << (isPredicated ? ", predicated" : ""));
            // Only the predicate may make the difference.
            SDecodedILInstruction instruction(opcode);
            for (uint32_t i = 0; i < info.DestinationCount; ++i) {
                // Two channels are written so that opcodes on doubles have a whole pair. The
                // destinations take r0 and r1 in turn, which the two declared temporaries allow.
                instruction.Destinations.push_back(IL::Temp(i).Masked(kMaskXY));
            }
            for (uint32_t i = 0; i < info.SourceCount; ++i) {
                instruction.Sources.push_back(IL::Temp(1));
            }
            if (isPredicated) {
                instruction.Predicate = SILPredicate{};
            }
            const auto build = [&](CILBuilder& il) {
                il.Op(ICmp, ILComparison::Less, SILRegister{ILRegisterType::Condition}.Masked(kMaskX),
                      {IL::Input(0), IL::Literal(3)});
                il.Mov(IL::Temp(1), IL::Input(0));
                il.Append(instruction);
            };
            COrvChannelSerialShaderSymbolTable symbols(1, 1, {8, 1, 1, 1});
            EXPECT_EQ(Decompose({"", nullptr, build}, symbols), isPredicated ? Status::Failed : Status::Success);
        }
    }
}

// A counted loop without a written channel has no counter for its test to compare, so it is refused; one channel will
// do.
TEST_P(SerialCore, RefusesACountedLoopWithoutACounter)
{
    // The loop is the same but for its write mask. With y alone the counter lives in r1.y, which
    // is also what the final move reads.
    for (const ComponentMask mask : {ComponentMask{0}, kMaskY}) {
        const auto build = [mask](CILBuilder& il) {
            using namespace IL;
            il.Append(SDecodedILInstruction(For, {Temp(1).Masked(mask)}, {Literal(0), Literal(3), Literal(1)}));
            il.Op(EndFor);
            il.Mov(Output(0).Masked(kMaskX), Temp(1).Swizzled("y"));
        };
        COrvChannelSerialShaderSymbolTable symbols(1, 1, {8, 1, 1, 1});
        EXPECT_EQ(Decompose({"", nullptr, build}, symbols), mask == 0 ? Status::Failed : Status::Success);
    }
}

// Welk's sampler messages have no room for the index of a resource or sampler that is only known at run time.
TEST_P(SerialCore, RefusesARuntimeResourceIndexOnlyWhereTheMessageCannotTakeIt)
{
    // The mnemonic, then the operands; an index only known at run time needs the dimension in the instruction.
    constexpr std::pair<const char*, const char*> kForms[] = {
        {"sample", "r0, r1, t{}, s{}"},    {"sample_l", "r0, r1, t{}, s{}, l(1.0)"},
        {"gather4", "r0, r1, t{}, s{}.x"}, {"lod", "r0, r1, t{}, s{}"},
        {"resinfo", "r0, l(0), t{}"},      {"ld", "r0, l(0), t{}"},
    };
    for (const auto& [mnemonic, operands] : kForms) {
        for (const bool isDynamic : {false, true}) {
            std::string text = "ftou r0.x, v0.x; mov r1, l(0.5, 0.5, 0.5, 0.5); " + std::string(mnemonic) +
                               (isDynamic ? "_indexable(texture2d)(float,float,float,float) " : " ") + operands;
            // Fills in each placeholder, the texture's and the sampler's alike, with the same
            // index: the run-time form of sample reads t[r0.x + 0] and s[r0.x + 0]. The loop ends
            // because neither replacement contains braces.
            for (const std::string index = isDynamic ? "[r0.x + 0]" : "0"; text.find("{}") != std::string::npos;) {
                text.replace(text.find("{}"), 2, index);
            }
            SCOPED_TRACE(text);
            COrvChannelSerialShaderSymbolTable symbols(1, 1, {8, 1, 1, 1});
            EXPECT_EQ(Decompose({text.c_str(), nullptr}, symbols),
                      isDynamic && IsWelk() ? Status::Failed : Status::Success);
        }
    }
}

// A buffer has no levels to compare at: the comparisons with a level, a bias or level zero are refused there, on every
// generation, while a plain sample of it is taken.
TEST_P(SerialCore, RefusesAComparisonAtALevelOfABuffer)
{
    // The last row repeats the refused comparison on the texture t0, which shows that it is the
    // buffer, and not the opcode or the sampler, that is turned down.
    constexpr std::pair<const char*, bool> kRows[] = {
        {"sample r0, r1, t3, s0", true},
        {"sample_c_lz r0.x, r1, t3.xxxx, s1, l(0.5)", false},
        {"sample_c_lz r0.x, r1, t0.xxxx, s1, l(0.5)", true},
    };
    for (const auto& [instruction, compiles] : kRows) {
        SCOPED_TRACE(instruction);
        const std::string text = "dcl_sampler s1, mode_comparison; dcl_resource_buffer (float,float,float,float) t3;"
                                 "mov r1, l(0.5, 0.5, 0.5, 0.5); " +
                                 std::string(instruction) + "; mov o0.x, r0.x";
        COrvChannelSerialShaderSymbolTable symbols(1, 1, {8, 1, 1, 1});
        EXPECT_EQ(Decompose({text.c_str(), nullptr}, symbols), compiles ? Status::Success : Status::Failed);
    }
}

// After Welk a multiply with two destinations whose sources are the same in every channel, and which no predicate
// limits, multiplies once and copies the product into the other channels.
TEST_P(SerialCore, MultipliesWithTwoDestinationsOnceWhereEveryChannelHasTheSameProduct)
{
    // The low words land in r1.xz and the high ones in r0.yw, and o0.x sums the four.
    constexpr const char* kSum = "; iadd r0.x, r0.y, r0.w; iadd r0.x, r0.x, r1.x; iadd o0.x, r0.x, r1.z";
    // The product is x * 2^31 + x, so its high word is x >> 1. The two low words add up to 2x, as
    // their top bits cancel in 32 bits. For x = 5 the words are 2 and 0x80000005, and the sum is 4
    // + 10 = 14.
    const auto expected = [](uint32_t x) { return 2 * (x >> 1) + 2 * x; };
    // In the second program r1.x and r1.y hold the same number, but they are different channels,
    // so the multiplies may not be merged.
    const std::string rows[] = {
        std::string("umul r0.yw, r1.xz, v0.xxxx, l(0x80000001)") + kSum,
        std::string("mov r1.xy, v0.xx; umul r0.yw, r1.xz, r1.xyxy, l(0x80000001)") + kSum,
    };
    const uint32_t instances = IsWelk() ? 1 : 2;
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const SCase program = {rows[i].c_str(), +expected};
        Check({program});
        // Check leaves the list of whichever shape it ran last, already renumbered, so the count
        // is taken from a fresh one of known shape. After Welk that is 2 multiplies for the first
        // program and 8 for the second; on Welk it is 4 for both.
        COrvChannelSerialShaderSymbolTable symbols(instances, 2, {8, 1, 1, 1});
        ASSERT_EQ(Decompose(program, symbols), Status::Success);
        const auto multiplies = std::ranges::count_if(
            list, [](const COrvLIRInstruction& instruction) { return instruction.Is(SerialOp::UMUL); });
        // One for each instance, or one for each written channel of each instance.
        EXPECT_EQ(multiplies, instances * (i == 0 && !IsWelk() ? 1 : 4)) << rows[i];
    }
}

using WelkSerialCore = SerialCore;

TEST_P(WelkSerialCore, SwitchSectionsFallThrough)
{
    // In the first program channel 1 falls from case 1 into case 2 and counts, while channel 5
    // leaves at the conditional break. In the second, case 1 runs on into a default in the middle
    // for 1 + 10, yet channel 3 must skip that default. In the third the default runs on into case
    // 3 for 110, which channel 3 enters alone for 100.
    Check({
        {"mov r0.x, l(0); and r0.y, v0.x, l(3); and r0.z, v0.x, l(4); switch r0.y; case l(1); breakc_nz r0.z;"
         "case l(2); iadd r0.x, r0.x, l(1); break; endswitch; mov o0.x, r0.x",
         [](uint32_t x) { return uint32_t{x % 4 == 2 || x % 8 == 1}; }},
        {"mov r0.x, l(0); and r0.z, v0.x, l(8); and r0.y, v0.x, l(7); switch r0.y; case l(1); iadd r0.x, r0.x, l(1);"
         "default; iadd r0.x, r0.x, l(10); break; case l(3); iadd r0.x, r0.x, l(100); breakc_nz r0.z; endswitch;"
         "mov o0.x, r0.x",
         [](uint32_t x) { return x % 8 == 1   ? 11u
                                 : x % 8 == 3 ? 100
                                              : 10; }},
        {"mov r0.x, l(0); switch v0.x; case l(1); break; default; iadd r0.x, r0.x, l(10); case l(3);"
         "iadd r0.x, r0.x, l(100); break; endswitch; mov o0.x, r0.x",
         [](uint32_t x) { return x == 1   ? 0u
                                 : x == 3 ? 100
                                          : 110; }},
        {"a switch on the first channel of a swizzle that reads another in the next", [](uint32_t x) { return x % 4; },
         [](CILBuilder& il) {
             using namespace IL;
             il.Mov(Temp(0).Masked(kMaskX), Literal(0));
             il.Op(And, Temp(0).Masked(kMaskY), {SILSource(Input(0)).Swizzled("x"), Literal(3)});
             // The selector is r0.y, the first channel of the swizzle. r0.x is zero at this point,
             // so a switch on it would match no section and return 0 in each channel. There is no
             // default: channels with x % 4 == 0 keep that zero.
             il.Append(SDecodedILInstruction(Switch, {}, {Temp(0).Swizzled("yxxx")}));
             for (uint32_t section = 1; section < 4; ++section) {
                 il.Append(SDecodedILInstruction(Case, {}, {Literal(section)}));
                 il.Mov(Temp(0).Masked(kMaskX), Literal(section));
                 il.Op(Break);
             }
             il.Op(EndSwitch);
             il.Mov(Output(0).Masked(kMaskX), Temp(0).Swizzled("x"));
         }},
        // An empty default after a break still runs into the case that follows it.
        {"mov r0.x, l(0); switch v0.x; case l(1); iadd r0.x, r0.x, l(1); break; default; case l(3);"
         "iadd r0.x, r0.x, l(100); break; endswitch; mov o0.x, r0.x",
         [](uint32_t x) { return x == 1 ? 1u : 100; }},
    });
}

// The loop flag of an IL loop reaches the instruction that opens the loop, in each of Welk's three loop forms.
TEST_P(WelkSerialCore, LoopHeadsCarryTheLoopFlag)
{
    using namespace IL;
    for (const bool loopFlag : {false, true}) {
        const auto build = [loopFlag](CILBuilder& il) {
            const auto flagged = [loopFlag](SDecodedILInstruction head) {
                head.LoopFlag = loopFlag;
                return head;
            };
            il.Mov(Temp(0).Masked(kMaskX), Literal(0));
            il.Append(flagged(SDecodedILInstruction(Loop)));
            il.Op(Break);
            il.Op(EndLoop);
            il.Append(flagged(SDecodedILInstruction(While, {}, {Temp(0).Swizzled("x")}).With(ILTest::NonZero)));
            il.Op(EndWhile);
            il.Append(
                flagged(SDecodedILInstruction(For, {Temp(1).Masked(kMaskX)}, {Literal(0), Literal(3), Literal(1)})));
            il.Op(EndFor);
            il.Mov(Output(0).Masked(kMaskX), Temp(1));
        };
        COrvChannelSerialShaderSymbolTable symbols(1, 1, {8, 1, 1, 1});
        ASSERT_EQ(Decompose({"", nullptr, build}, symbols), Status::Success);
        std::vector<std::pair<FlowOp, bool>> heads;
        for (const COrvLIRInstruction& instruction : list) {
            // Picks out the instructions that open a loop, in list order, which is the order of
            // the three loops above. Each must carry the flag when it is set and must not when it
            // is clear.
            const auto* flow = instruction.As<COrvLIRFlowControlInstruction>();
            if (flow && flow->IsLoopStart()) {
                heads.emplace_back(flow->GetOpcode(), flow->HasLoopControl());
            }
        }
        using enum FlowOp;
        const std::vector<std::pair<FlowOp, bool>> expected = {
            {LOOP, loopFlag}, {WHILE_ICMP_I, loopFlag}, {FOR_ICMP, loopFlag}};
        EXPECT_EQ(heads, expected) << ToString(list);
    }
}

using RyssSerialCore = SerialCore;

TEST_P(RyssSerialCore, ExpandsWhatTakesSeveralInstructions)
{
    adapter.Set(Platform::Workaround::SignedBitFieldExtract);
    // In the dtof case x is added to the high word of the double 16, which holds 20 bits of
    // mantissa against a float's 23, so each step moves the float by 8 units. The borrow of usubb
    // is added as 1, not as a mask. swapc exchanges 1 and 4 where x is nonzero: 4 << 1 is 8, else
    // 1 << 4 is 16.
    Check({
        {"ibfe o0.x, v0.x, l(8), l(0x80F0F000)",
         [](uint32_t x) {
             // Width 0 gives 0 and is kept apart, as the formula would shift by 32. From width 24
             // on the field reaches past bit 31, and the result is the value shifted right by 8
             // with its sign, -0x7F0F10. Channel 8 extracts 0xF0, which extends to -16.
             return x == 0 ? 0 : uint32_t(x < 24 ? int32_t(0x80F0F000 << (24 - x)) >> (32 - x) : -0x7F0F10);
         }},
        // The modifiers of width and offset count before their low five bits are taken.
        {"and r0.x, v0.x, l(7); iadd r0.y, r0.x, l(1); ineg r0.xy, r0.xyxx; ibfe o0.x, -r0.y, -r0.x, l(0x80F0F000)",
         [](uint32_t x) {
             const uint32_t offset = x % 8, width = offset + 1;
             return uint32_t(int32_t(0x80F0F000 << (32 - width - offset)) >> (32 - width));
         }},
        {"usubb r0.x, r1.x, v0.x, l(11); iadd o0.x, r0.x, r1.x", [](uint32_t x) { return x - 11 + (x < 11); }},
        {"swapc r0.x, r1.x, v0.x, l(1), l(4); ishl o0.x, r0.x, r1.x", [](uint32_t x) { return x ? 8u : 16; }},
        {"dmovc r0.xy, v0.x, d(2.0), d(5.0); mov o0.x, r0.y", [](uint32_t x) { return x ? 0x40000000u : 0x40140000; }},
        {"mov r0.x, l(0); iadd r0.y, v0.x, l(0x40300000); dtof o0.x, -r0.xyxy",
         [](uint32_t x) { return Bits(-16) + 8 * x; }},
        {"a masked sum", [](uint32_t x) { return 0x20 + (x > 9 ? x - 9 : 9 - x); },
         [](CILBuilder& il) {
             // Reference bytes that are zero are left out of the sum. 0x20000009 has two others:
             // the lowest gives the distance between 9 and x, and the highest, against a zero byte
             // of the source, gives 0x20.
             il.Op(Msad, IL::Output(0).Masked(kMaskX), {IL::Literal(0x20000009), IL::Input(0), IL::Literal(0)});
         }},
    });
}

// Where an adapter's typed messages write lanes that they were not sent for, a pixel program copies what a typed load
// or a typed atomic answers only into the lanes of lit pixels, which one lane predicate of each register of each
// instance picks; untyped atomics and the counters keep their answers as they come.
TEST_P(RyssSerialCore, CopiesWhatMemoryAnswersOnlyIntoLitPixelsWhereTheAdapterAsks)
{
    constexpr std::pair<const char*, bool> kRows[] = {
        {"dcl_uav_typed_texture1d (uint,uint,uint,uint) u1; ld_uav_typed r0.x, v0.xxxx, u1.xxxx", true},
        {"dcl_uav_typed_texture1d (uint,uint,uint,uint) u1; imm_atomic_iadd r0.x, u1, v0.x, l(1)", true},
        {"dcl_uav_raw u1; imm_atomic_iadd r0.x, u1, l(0), v0.x", false},
        {"dcl_uav_structured u1, 8; imm_atomic_cmp_exch r0.x, u1, l(1, 4, 0, 0), v0.x, l(2)", false},
        {"dcl_uav_raw u1; imm_atomic_alloc r0.x, u1", false},
    };
    for (const auto& [text, isCopied] : kRows) {
        for (const bool asks : {false, true}) {
            SCOPED_TRACE(testing::Message() << text << (asks ? ", where the adapter asks" : ""));
            // Set explicitly both ways, because the adapter keeps its state from one row to the
            // next.
            adapter.Set(Platform::Workaround::CopyTypedResults, asks);
            const std::string program = std::string(text) + "; mov o0.x, r0.x";
            COrvChannelSerialShaderSymbolTable symbols(2, 2, {8, 1, 1, 1});
            ASSERT_EQ(Decompose({program.c_str(), nullptr}, symbols), Status::Success);
            const auto predicates = std::ranges::count_if(
                list, [](const COrvLIRInstruction& instruction) { return instruction.Is(DataMovementOp::REGTOFLAG); });
            // Two instances with two registers to each value make four predicates. Counting
            // REGTOFLAG works because these programs have no other use for it, which the expected
            // 0 in the remaining cases confirms.
            EXPECT_EQ(predicates, asks && isCopied ? 2 * 2 : 0) << ToString(list);
        }
    }
}

// Moves as the masked byte-difference sum moves its start, through operand regions.
void MoveFloatsThroughRegions(CSerialTranslator& t)
{
    auto values = COrvOperandRegion::Vector(t);
    // The result is set up before the source is bound because the binding takes its write mask,
    // and it is stored after the move has been emitted.
    CRegionResult result(t, 0);
    EmitModifiedFloatMove(t, result, BindSourceOperand(t, 0, values, result.WriteMask));
    result.Store();
}

float Slope(uint32_t x)
{
    // Falls from 1 through exactly 0 in channel 4 to negative values, so the modifiers meet both
    // signs and a zero. The negated move expects -0 in channel 4, as the comparison is exact.
    return 1 - 0.25f * float(x);
}

// A zero of either sign saturates to +0.
float Saturated(float value)
{
    // A negative value or a zero of either sign fails the comparison and gives +0, so the expected
    // bits do not depend on how std::max orders the two zeros.
    return value > 0 ? std::min(value, 1.0f) : 0.0f;
}

// Each program has its moves replaced, while utof, mad and add keep their own translators. The
// last one writes the separate channels y and w through one move and adds them, so a channel left
// out would show: channel 8 has slope -1 and gives 1 + 1.
TEST_P(RyssSerialCore, MovesFloatsThroughRegionsWithTheirModifiers)
{
    // Each program first makes r0.x = Slope(x), which is exact.
    Check({
        {.Text = "utof r0.x, v0.x; mad r0.x, r0.x, l(-0.25), l(1.0); mov o0.x, -r0.x",
         .Expected = [](uint32_t x) { return Bits(-Slope(x)); },
         .Moves = MoveFloatsThroughRegions},
        {.Text = "utof r0.x, v0.x; mad r0.x, r0.x, l(-0.25), l(1.0); mov_sat o0.x, |r0.x|",
         .Expected = [](uint32_t x) { return Bits(Saturated(std::abs(Slope(x)))); },
         .Moves = MoveFloatsThroughRegions},
        {.Text = "utof r0.x, v0.x; mad r0.x, r0.x, l(-0.25), l(1.0); mov o0.x, -|r0.x|",
         .Expected = [](uint32_t x) { return Bits(-std::abs(Slope(x))); },
         .Moves = MoveFloatsThroughRegions},
        {.Text = "utof r0.x, v0.x; mad r0.x, r0.x, l(-0.25), l(1.0); mov o0.x, r0.x",
         .Expected = [](uint32_t x) { return Bits(Slope(x)); },
         .Moves = MoveFloatsThroughRegions},
        {.Text = "mov o0.x, l(-2.5)",
         .Expected = [](uint32_t) { return Bits(-2.5f); },
         .Moves = MoveFloatsThroughRegions},
        {.Text = "utof r0.x, v0.x; mad r0.x, r0.x, l(-0.25), l(1.0); mov_sat r1.yw, -r0.xxxx; add o0.x, r1.y, r1.w",
         .Expected = [](uint32_t x) { return Bits(2 * Saturated(-Slope(x))); },
         .Moves = MoveFloatsThroughRegions},
    });
}

INSTANTIATE_TEST_SUITE_P(, SerialCore, kAllGenerations);
// The alias is the same class under another name, and the macros build the suite from that name.
// This is what lets these tests be limited to some generations while the plain SerialCore ones run
// on all of them.
INSTANTIATE_TEST_SUITE_P(, WelkSerialCore, testing::Values(Platform::Generation::Welk));
INSTANTIATE_TEST_SUITE_P(, RyssSerialCore, kRyssGenerations);

} // namespace
} // namespace Orrin3D::Tests
