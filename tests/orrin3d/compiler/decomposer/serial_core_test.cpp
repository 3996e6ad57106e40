// Runs what the channel-serial decomposer makes of small programs as it is, with a register for every value and no
// pass in between.
#include "d3d10/shaders/translation/translator.h"
#include "host/shader/assembler.h"
#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/serial_symbol_table.h"
#include "orrin3d/shaders/il/builder.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <functional>

namespace Orrin3D::Tests {
namespace {

using enum ILOpcode;

class CBareStage final : public COrvShaderDecomposer {
public:
    CBareStage(const Platform::SAdapterInfo& adapter, const CShader& shader,
               COrvChannelSerialShaderSymbolTable& symbols)
        : COrvShaderDecomposer(adapter, shader, 8 * symbols.RegistersPerValue, symbols),
          m_Channels(CreateChannelSerialShaderDecomposer(*this, symbols))
    {
    }

private:
    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList&) override { return Status::Success; }
    Status EmitEpilogue(COrvLIRInstructionList&) override { return Status::Success; }

    std::unique_ptr<IChannelSerialDecomposer> m_Channels;
};

// A program from v0.x, which is the channel's number, to o0.x.
struct SCase {
    const char* Text;
    uint32_t (*Expected)(uint32_t);
    std::function<void(CILBuilder&)> Build; // in place of the text
};

uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

class SerialCore : public CEmissionFixture {
protected:
    void Check(std::initializer_list<SCase> cases)
    {
        for (const SCase& program : cases) {
            for (const SDispatchShape shape : {SDispatchShape{1, 1}, {1, 2}, {IsWelk() ? 1u : 2u, 2}}) {
                SCOPED_TRACE(testing::Message() << program.Text << ": " << shape.Instances << " x " << shape.Halves);
                EXPECT_NO_THROW(Check(program, shape)) << ToString(list);
            }
        }
    }

private:
    static Plinth::CRef<CPixelShader> Translate(const SCase& program)
    {
        const std::string text =
            std::string("ps_5_0; dcl_constantbuffer cb1[40], dynamicIndexed; dcl_temps 2;"
                        "dcl_input_ps constant v0.x; dcl_output o0.x; dcl_indexableTemp x0[2], 4;");
        Plinth::CRef<CPixelShader> shader;
        D3D10::STranslatedBuffers buffers;
        EXPECT_EQ(CPixelShader::Create(ShaderLevel::Model5_0, shader), Status::Success);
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
        EXPECT_EQ(shader->RegisterFunction(std::move(entry)), Status::Success);
        return shader;
    }

    // Keeps the order of the values, and gives each instance one flag.
    std::map<ValueNumber, uint32_t> AssignRegisters()
    {
        std::map<ValueNumber, uint32_t> registers = {{0, 0}};
        const auto forEachValue = [&](auto&& visit) {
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
        forEachValue([&](ValueNumber value) { registers[value] = 0; });
        for (uint32_t next = 0; auto& entry : registers) {
            entry.second = next++;
        }
        forEachValue([&](ValueNumber& value) { value = registers[value]; });

        for (COrvLIRInstruction& instruction : list) {
            const auto numberFlags = [&](auto operands) {
                for (uint32_t i = 0; SLIROperand & flag : operands) {
                    flag.SetConsecutive(instruction.IsJoin() ? i++ : instruction.GetChannelGroup() / 2);
                }
            };
            numberFlags(instruction.FlagSources());
            numberFlags(instruction.FlagDestinations());
        }
        return registers;
    }

protected:
    Status Decompose(const SCase& program, COrvChannelSerialShaderSymbolTable& symbols)
    {
        Restart();
        const Plinth::CRef<CPixelShader> shader = Translate(program);
        symbols.HeaderValue = symbols.TakePayloadRegisters();
        symbols.AssignWorkValues();
        symbols.AssignInputValues(0);
        symbols.AssignOutputValues(0);
        symbols.AddIndexableArray(0, 2 * symbols.GetVectorSize());
        return CBareStage(adapter, *shader, symbols).DecomposeProgram(*shader->GetMainFunction(), list);
    }

private:
    void Check(const SCase& program, SDispatchShape shape)
    {
        COrvChannelSerialShaderSymbolTable symbols(shape.Instances, shape.Halves, {8, 1, 1, 1});
        ASSERT_EQ(Decompose(program, symbols), Status::Success);

        std::map<ValueNumber, uint32_t> registers = AssignRegisters();
        ASSERT_LE(registers.size(), 128u);
        const uint32_t channels = 8 * shape.Instances * shape.Halves;
        code.BeginKernel({.DispatchWidth = channels});
        Run({.DispatchMask = UINT32_MAX >> (32 - channels)},
            {{registers[symbols.Input(0, 0, 0)], Sequence(0, channels)}});
        std::vector<uint32_t> expected = Sequence(0, channels);
        std::ranges::transform(expected, expected.begin(), program.Expected);
        EXPECT_EQ(Dwords(registers[symbols.Output(0, 0, 0)], channels), expected) << ToString(list);
    }
};

TEST_P(SerialCore, ComputesAndAddressesPerChannel)
{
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
    Check({
        {"and r0.x, v0.x, l(2); if_z r0.x; mov o0.x, l(1); else; if_nz v0.x; mov o0.x, cb1[0].y; endif; endif",
         [](uint32_t x) { return x & 2 ? CEmissionFixture::Constant(1, 1) : 1; }},
        {"mov r0.xy, l(0); loop; uge r1.x, r0.x, v0.x; breakc_nz r1.x; iadd r0.x, r0.x, l(1); and r1.x, r0.x, l(1);"
         "if_z r1.x; continue; endif; iadd r0.y, r0.y, l(1); endloop; mov o0.x, r0.y",
         [](uint32_t x) { return (x + 1) / 2; }},
        {"a counted loop from a negated start, whose body has results too", [](uint32_t x) { return 100 + 2 * x; },
         [](CILBuilder& il) {
             il.Mov(Temp(1).Masked(kMaskX), Literal(100));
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
             il.When(Until, ILTest::NonZero, Temp(1));
             il.Mov(Output(0).Masked(kMaskX), Temp(0));
         }},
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
        if (info.MinimumLevel > (IsWelk() ? ShaderLevel::Model4_1 : ShaderLevel::Model5_0)) {
            continue;
        }
        for (const bool isPredicated : {false, true}) {
            SCOPED_TRACE(testing::Message() << info.Name << (isPredicated ? ", predicated" : ""));
            // Only the predicate may make the difference.
            SDecodedILInstruction instruction(opcode);
            for (uint32_t i = 0; i < info.DestinationCount; ++i) {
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

using WelkSerialCore = SerialCore;

TEST_P(WelkSerialCore, SwitchSectionsFallThrough)
{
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
    });
}

using RyssSerialCore = SerialCore;

TEST_P(RyssSerialCore, ExpandsWhatTakesSeveralInstructions)
{
    adapter.Set(Platform::Workaround::SignedBitFieldExtract);
    Check({
        {"ibfe o0.x, v0.x, l(8), l(0x80F0F000)",
         [](uint32_t x) {
             return x == 0 ? 0 : uint32_t(x < 24 ? int32_t(0x80F0F000 << (24 - x)) >> (32 - x) : -0x7F0F10);
         }},
        {"usubb r0.x, r1.x, v0.x, l(11); iadd o0.x, r0.x, r1.x", [](uint32_t x) { return x - 11 + (x < 11); }},
        {"swapc r0.x, r1.x, v0.x, l(1), l(4); ishl o0.x, r0.x, r1.x", [](uint32_t x) { return x ? 8u : 16; }},
        {"dmovc r0.xy, v0.x, d(2.0), d(5.0); mov o0.x, r0.y", [](uint32_t x) { return x ? 0x40000000u : 0x40140000; }},
        {"mov r0.x, l(0); iadd r0.y, v0.x, l(0x40300000); dtof o0.x, -r0.xyxy",
         [](uint32_t x) { return Bits(-16) + 8 * x; }},
        {"a masked sum", [](uint32_t x) { return 0x20 + (x > 9 ? x - 9 : 9 - x); },
         [](CILBuilder& il) {
             il.Op(Msad, IL::Output(0).Masked(kMaskX), {IL::Literal(0x20000009), IL::Input(0), IL::Literal(0)});
         }},
    });
}

INSTANTIATE_TEST_SUITE_P(, SerialCore, kAllGenerations);
INSTANTIATE_TEST_SUITE_P(, WelkSerialCore, testing::Values(Platform::Generation::Welk));
INSTANTIATE_TEST_SUITE_P(, RyssSerialCore, kRyssGenerations);

} // namespace
} // namespace Orrin3D::Tests
