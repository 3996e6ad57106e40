/*
 * Builds and emits the compares of channel-parallel code, which set a flag and may also write all
 * ones or zeros to a register. The opcode indexes a table of native opcodes, operand types and
 * traits. Constant propagation may turn one source into a literal, which has to end up as source
 * 1, since emission fails on a literal in source 0. Emission is either a single compare or, for
 * doubles, a sequence that selects the answer through the flag.
 */
#include "orrin3d/compiler/lir/parallel/comparison.h"

#include "orrin3d/compiler/lir/parallel/channel_constants.h"
#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum ParallelCompareOp;

struct SOpcodeRow {
    std::string_view Name;
    EUOpcode Native;
    EUType Type;
    LIRTrait Traits;
};

constexpr LIRTrait kSymmetric = LIRTrait::Commutative | LIRTrait::MaskableDestinations;

// Indexed by ParallelCompareOp, so the rows must keep the order of the enum; the assertion below
// checks only their number. FCMPN and DCMP are not commutative, so constant propagation leaves
// them alone.
constexpr SOpcodeRow kRows[] = {
    {"VFCMP", Cmp, F, kSymmetric | LIRTrait::FloatSources},
    {"FCMP", Cmp, F, kSymmetric | LIRTrait::FloatSources},
    {"FCMPN", Cmpn, F, LIRTrait::MaskableDestinations | LIRTrait::FloatSources},
    {"ICMP", Cmp, D, kSymmetric},
    {"UCMP", Cmp, UD, kSymmetric},
    {"DCMP", Cmp, DF,
     LIRTrait::SideEffects | LIRTrait::DoublePrecision | LIRTrait::KeepsDoubleDenormals | LIRTrait::FloatSources},
};
static_assert(std::size(kRows) == static_cast<size_t>(DCMP) + 1);

const SOpcodeRow& RowOf(ParallelCompareOp opcode)
{
    return kRows[static_cast<size_t>(opcode)];
}

// The flag is written in the same channels as the result.
ComponentMask GetComparedChannels(const COrvCPComparisonInstruction& compare)
{
    const ComponentMask flag = compare.FlagDestination().EffectiveMask();
    if (!compare.WritesResultRegister()) {
        return flag;
    }
    // A channel that only the flag needs is added if the result's write mask has it. An effective
    // result mask of x, a write mask of xyz and a flag mask of zw give x and z.
    return compare.Destination().EffectiveMask() | (compare.Destination().WriteMask & flag);
}

class CCompareEmitter : CParallelEmitter {
public:
    CCompareEmitter(const COrvCPComparisonInstruction& compare, COrvCodeGeneratorContext& context)
        : CParallelEmitter(compare, context), m_Compare(compare), m_Flag(compare.FlagDestination().Value()),
          m_Condition(GetConditionModifier(compare.GetCondition()))
    {
    }

    void EmitCompare() const
    {
        if (m_Compare.WritesResultRegister()) {
            PreservePreviousValue();
        }
        // The channels that this compare leaves alone come over from the flag that held them. A flag number names
        // a half of f0 or of f1, so numbers 2 and 3 are in the second flag register, not beyond the end of f0.
        const SLIRSource* previous = m_Compare.FindPreviousFlagValue(0);
        if (previous && !previous->IsEmpty() && previous->Value() != m_Flag) {
            EmitNoMask(Mov, 1, FlagRegister(m_Flag), FlagRegister(previous->Value()));
        }
        const SOpcodeRow& row = RowOf(m_Compare.GetOpcode());
        // The literal then holds four packed floats and is read as VF, while source 0 stays F.
        const bool isPacked = m_Compare.Is(VFCMP) && m_Compare.IsSourceLiteral(1);
        const SEUOperand result = m_Compare.WritesResultRegister() ? Destination() : Null();
        CEUInstructionEncoder compare = Vector(row.Native, result.Mask(GetComparedChannels(m_Compare)).As(row.Type),
                                               Source(0).As(row.Type), SourceOrLiteral(1).As(isPacked ? VF : row.Type));
        Emit(m_Compare.WritesResultRegister() ? compare.Condition(m_Condition, m_Flag)
                                              : IntoFlag(compare, m_Condition, m_Flag));
    }

    // The flag selects between two doubles whose low dwords are the two answers.
    void EmitDoubleCompare() const
    {
        // Above a low dword of all ones this makes the greatest finite double, where a high dword
        // of all ones would make a NaN. Its low dword is the answer for true, and that of 0.0 the
        // answer for false.
        constexpr uint32_t kHighDwordOfGreatestDouble = 0x7FEFFFFF;
        const auto channels = [](const SEUOperand& operand, SILSwizzle swizzle) {
            return operand.Swizzle(swizzle.Bits);
        };
        const SEUOperand work = Destination(1);
        m_Context.EnableDoublePrecisionMode();
        PreservePreviousValue();
        Emit(IntoFlag(Doubles(Cmp, Null().As(DF), Source(0).As(DF), Source(1).As(DF)), m_Condition, m_Flag));
        Emit(Vector(Mov, work.Mask(kMaskX), Imm(UINT32_MAX)).NoMask());
        Emit(Vector(Mov, work.Mask(kMaskY), Imm(kHighDwordOfGreatestDouble)).NoMask());
        Emit(Vector(Mov, work.Mask(kMaskZ | kMaskW), Imm(0)).NoMask());
        const SEUOperand doubles = work.As(DF);
        Emit(Doubles(Sel, doubles, channels(doubles, "xyxy"), channels(doubles, "zwzw")).Predicate(m_Flag));
        // Dwords x and z are the low halves of the two selected doubles. The first answer goes to
        // x and z, the second to y and w.
        Emit(Vector(Mov, Destination(), channels(work, "xzxz")));
    }

private:
    const COrvCPComparisonInstruction& m_Compare;
    ValueNumber m_Flag;
    EUCondition m_Condition;
};

} // namespace

COrvCPComparisonInstruction::COrvCPComparisonInstruction(CLIRContext& context, ParallelCompareOp opcode,
                                                         uint32_t execWidth, bool writesResultRegister)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, RowOf(opcode).Traits)
{
    AddSources(2, 1);
    AddFlagDestination();
    // DCMP gets a result whatever the caller asks for, so WritesResultRegister holds for it.
    if (writesResultRegister || opcode == DCMP) {
        AddDestination(1);
    }
    if (opcode == DCMP) {
        AddFixedDestination(1);
    }
}

void COrvCPComparisonInstruction::SetCondition(LIRCondition condition)
{
    if (condition != LIRCondition::None) {
        m_Condition = condition;
    }
}

std::string_view COrvCPComparisonInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

void COrvCPComparisonInstruction::SwapSources(uint32_t i, uint32_t j)
{
    COrvLIRInstruction::SwapSources(i, j);
    // Exchanged operands need the mirrored condition: 1 < x turns into x > 1.
    m_Condition = Mirrored(m_Condition);
}

// One write mask serves the flag and the result.
bool COrvCPComparisonInstruction::IsChannelMaskableInPass(uint32_t destination, bool isFlag) const
{
    return !WritesResultRegister() && IsChannelMaskable(destination, isFlag);
}

// Changes the instruction in place and returns null on every path. Nothing changes if there is a
// literal already, or if both sources or neither are known.
LIRPtr<> COrvCPComparisonInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map)
{
    if (!IsCommutative() || CountLiteralSources() != 0 || GetImplicitSourceCount() != 0) {
        return nullptr;
    }
    const auto lookUp = [&](uint32_t source) {
        return LookupChannelConstants(*this, source, GetComparedChannels(*this), RowOf(GetOpcode()).Type, map);
    };
    const std::optional<SChannelConstants> known[] = {lookUp(0), lookUp(1)};
    if (Is(VFCMP) || known[0].has_value() == known[1].has_value()) {
        return nullptr;
    }
    const uint32_t source = known[0] ? 0 : 1;
    std::optional<uint32_t> literal = known[source]->Uniform();
    // Only FCMP can fall back on packed floats: 1.0, 2.0, 1.0, 2.0 has no uniform word but can be
    // packed. An ICMP with 1, 2, 1, 2 keeps its register.
    if (!literal && Is(FCMP) && known[source]->Packed()) {
        SetOpcode(VFCMP);
        literal = known[source]->Packed();
    }
    if (literal) {
        MakeSourceLiteral(source, *literal, table);
        // EmitEU fails on a literal in source 0, so it moves to source 1, and the swap adjusts the
        // condition.
        if (source == 0) {
            SwapSources(0, 1);
        }
    }
    return nullptr;
}

RegisterClass COrvCPComparisonInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    return GetParallelRegisterClass(*this, destination);
}

void COrvCPComparisonInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // Compares of the same sources under different conditions give different results, so their
    // keys must differ.
    key.Append(m_Condition);
}

Status COrvCPComparisonInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const bool refusesDoubles = GetContext().IsWelk() || IsSourceLiteral(1);
    // These cases are refused before the emitter exists, so a failure here emits nothing.
    if (m_Condition == LIRCondition::Patched || IsSourceLiteral(0) || (Is(DCMP) && refusesDoubles)) {
        return Status::Failed;
    }
    const CCompareEmitter emitter(*this, context);
    if (Is(DCMP)) {
        emitter.EmitDoubleCompare();
    } else {
        emitter.EmitCompare();
    }
    return Status::Success;
}

LIRPtr<COrvCPComparisonInstruction> CreateCPComparisonInstruction(CLIRContext& context, ParallelCompareOp opcode,
                                                                  uint32_t execWidth, bool writesResultRegister)
{
    return context.Create<COrvCPComparisonInstruction>(opcode, execWidth, writesResultRegister);
}

} // namespace Orrin3D
