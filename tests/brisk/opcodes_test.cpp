// The opcode table against the reference decoder's own table, and the classes the passes ask about.
#include "brisk/interface/opcodes.h"

#include "host/shader/opcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace WGFShaderCompiler;

namespace {

// Asks the reference table, not the one under test, so a wrong entry there cannot hide itself. The
// cast relies on both tables using the same opcode numbers.
bool IsDeclaration(uint32_t opcode)
{
    return Host::Shader::InfoOf(static_cast<Host::Shader::Opcode>(opcode)).Kind ==
           Host::Shader::OpcodeKind::Declaration;
}

TEST(OpcodeTable, InstructionOperandCountsAreThoseOfTheFormat)
{
    // Ends at the last opcode that has a token form, because the compiler's own opcodes have no
    // counterpart in the reference table.
    for (uint32_t opcode = 0; opcode <= kLastTokenOpcode; ++opcode) {
        // Declarations follow a different rule and `fcall` has a fixed count; the next test covers
        // both.
        if (IsDeclaration(opcode) || opcode == ToNumber(Opcode::FCall)) {
            continue;
        }
        const auto& reference = Host::Shader::InfoOf(static_cast<Host::Shader::Opcode>(opcode));
        EXPECT_EQ(GetDecodedOperandCount(opcode), reference.OperandCount()) << GetOpcodeName(opcode);
        EXPECT_EQ(kOpcodeInfo[opcode].Destinations, reference.Destinations.size()) << GetOpcodeName(opcode);
    }
}

TEST(OpcodeTable, DeclarationsDecodeOneOperandOnlyWhenTheyCarryARegister)
{
    // Opcode numbers of the declarations that name a register. Any other declaration must report
    // zero operands, so a new one that carries a register has to be added here.
    constexpr uint32_t kWithRegister[] = {88,  89,  90,  91,  95,  96,  97,  98,  99,  100, 101, 102,
                                          103, 143, 144, 145, 146, 156, 157, 158, 159, 160, 161, 162};
    for (uint32_t opcode = 0; opcode <= kLastTokenOpcode; ++opcode) {
        if (!IsDeclaration(opcode)) {
            continue;
        }
        bool withRegister =
            std::find(std::begin(kWithRegister), std::end(kWithRegister), opcode) != std::end(kWithRegister);
        EXPECT_EQ(GetDecodedOperandCount(opcode), withRegister ? 1u : 0u) << opcode;
    }
    EXPECT_EQ(GetDecodedOperandCount(ToNumber(Opcode::FCall)), 3u);
}

TEST(OpcodeTable, NamesFollowTheNumbers)
{
    EXPECT_EQ(GetOpcodeName(ToNumber(Opcode::CustomData)), "dcl_immediateConstantBuffer");
    EXPECT_EQ(GetOpcodeName(ToNumber(Opcode::DMov)), "dmov");
    EXPECT_EQ(GetOpcodeName(ToNumber(Opcode::DclGsInstanceCount)), "dcl_gs_instance_count");
    EXPECT_EQ(GetOpcodeName(ToNumber(Opcode::IDiv)), "idiv");
    EXPECT_EQ(GetOpcodeName(ToNumber(Opcode::Phase)), "phase");
    EXPECT_EQ(GetOpcodeName(ToNumber(Opcode::NumOpcodes)), "num_opcodes");
    // A number without a name gives an empty string, not an error.
    EXPECT_EQ(GetOpcodeName(236), "");
}

// One row holds the expected answer of each class query for one opcode, in the order in which the
// test asks them.
struct SClassCase {
    Opcode Code;
    bool ControlFlow;
    bool ConditionTest;
    bool Opens;
    bool FloatResult;
    uint32_t Destinations;
};

TEST(OpcodeTable, Classes)
{
    // Some answers go against the name. IToF does not count as a float result although Ld and
    // F16ToF32 do, and HsForkPhase opens a block without being control flow. HsForkPhase and Phase
    // report one destination though neither writes a register, so that count alone does not show
    // that a result is written. Of the atomics, the Imm form has a destination and the plain one
    // has none.
    constexpr SClassCase kCases[] = {
        {Opcode::BreakC, true, true, false, false, 0},
        {Opcode::If, true, true, true, false, 0},
        {Opcode::Label, true, false, true, false, 0},
        {Opcode::HsForkPhase, false, false, true, false, 1},
        {Opcode::Sync, true, false, false, false, 0},
        {Opcode::Phase, true, false, false, false, 1},
        {Opcode::SinCos, false, false, false, true, 2},
        {Opcode::SwapC, false, false, false, false, 2},
        {Opcode::DSinCos, false, false, false, false, 2},
        {Opcode::StoreRaw, false, false, false, false, 0},
        {Opcode::AtomicUMin, false, false, false, false, 0},
        {Opcode::ImmAtomicIAdd, false, false, false, false, 1},
        {Opcode::Nop, false, false, false, false, 0},
        {Opcode::Ld, false, false, false, true, 1},
        {Opcode::Gather4PoC, false, false, false, true, 1},
        {Opcode::F16ToF32, false, false, false, true, 1},
        {Opcode::Atan, false, false, false, true, 1},
        {Opcode::IToF, false, false, false, false, 1},
        {Opcode::LdRawTransposed, false, false, false, false, 1},
    };
    for (const SClassCase& row : kCases) {
        uint32_t opcode = ToNumber(row.Code);
        EXPECT_EQ(IsControlFlowOpcode(opcode), row.ControlFlow) << GetOpcodeName(opcode);
        EXPECT_EQ(HasConditionTest(opcode), row.ConditionTest) << GetOpcodeName(opcode);
        EXPECT_EQ(OpensBlock(opcode), row.Opens) << GetOpcodeName(opcode);
        EXPECT_EQ(IsFloatResultOpcode(opcode), row.FloatResult) << GetOpcodeName(opcode);
        EXPECT_EQ(GetDestinationCount(opcode), row.Destinations) << GetOpcodeName(opcode);
    }
    // The query must also answer for numbers far beyond the opcodes listed above.
    EXPECT_FALSE(IsControlFlowOpcode(500));
}

} // namespace
