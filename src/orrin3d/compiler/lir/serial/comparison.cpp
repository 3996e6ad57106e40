/*
 * Describes the channel-serial comparisons and pixel discards and emits their native code. The
 * constructor lays out the operands for each opcode, constant propagation may turn one of them
 * into a literal, and EmitEU hands the instruction to an emitter that reads the operands by those
 * same positions. A comparison yields a flag and, on request, a value in each channel, while a
 * discard narrows the pixel mask inside a copied register. Types and traits come from a table
 * indexed by the distance from FCMP, and several decisions are range tests on the opcode, so the
 * enumeration, the table and these tests must keep the same order.
 */
#include "orrin3d/compiler/lir/serial/comparison.h"

#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "orrin3d/compiler/lir/serial/known_sources.h"
#include "orrin3d/compiler/lir/serial/serial_emitter.h"

namespace Orrin3D {

using namespace EU;
using enum SerialOp;

namespace {

struct SOpcodeRow {
    std::string_view Name;
    EUType Type;
    LIRTrait Traits;
};

constexpr LIRTrait kCommutes = LIRTrait::Commutative;
constexpr LIRTrait kCompare = LIRTrait::Compare;
constexpr LIRTrait kDiscard = LIRTrait::Discard | LIRTrait::AlwaysOverlaps | LIRTrait::NoValueNumbering;

constexpr SOpcodeRow kRows[] = {
    {"FCMP", F, kCompare | kCommutes | LIRTrait::FloatSources},
    {"FCMPN", F, kCompare | LIRTrait::FloatSources},
    {"ICMP", D, kCompare | kCommutes},
    {"UCMP", UD, kCompare | kCommutes},
    {"SCMP", W, kCompare | kCommutes},
    {"USCMP", UW, kCompare | kCommutes},
    {"BCMP", B, kCompare},
    {"UBCMP", UB, kCompare},
    {"DISCARD_FCMP", F, kDiscard | kCommutes | LIRTrait::FloatSources},
    {"DISCARD_ICMP", D, kDiscard | kCommutes},
    {"DISCARD_UCMP", UD, kDiscard | kCommutes},
    {"DISCARD_KILLPIX", UW, kDiscard},
    {"DISCARD_KILLPIX_PREDICATED", UW, kDiscard},
    {"DCMP", DF, LIRTrait::DoublePrecision | LIRTrait::KeepsDoubleDenormals | LIRTrait::SideEffects},
};
// This checks the number of rows, not their order. Two rows exchanged by mistake would still
// compile and give each opcode the other's type and traits.
static_assert(std::size(kRows) == static_cast<size_t>(DCMP) - static_cast<size_t>(FCMP) + 1);

const SOpcodeRow& RowOf(SerialOp opcode)
{
    return kRows[static_cast<size_t>(opcode) - static_cast<size_t>(FCMP)];
}

bool ComparesAndDiscards(SerialOp opcode)
{
    // Holds as long as the three opcodes that compare and discard stay next to each other in
    // SerialOp.
    return opcode >= DISCARD_FCMP && opcode <= DISCARD_UCMP;
}

LIRCondition Opposite(LIRCondition condition)
{
    using enum LIRCondition;
    // Indexed by the condition's own value, so the entries follow the order of LIRCondition. This
    // is the negation, which turns a < b into a >= b, not the mirroring for exchanged operands,
    // which turns it into b > a. None and Patched map to themselves.
    constexpr LIRCondition kOpposites[] = {None, LessEqual, NotEqual, Less, GreaterEqual, Equal, Greater, Patched};
    return kOpposites[static_cast<size_t>(condition)];
}

class CComparisonEmitter : CSerialEmitter {
public:
    CComparisonEmitter(const COrvCSComparisonInstruction& comparison, COrvCodeGeneratorContext& context)
        : CSerialEmitter(comparison, context), m_Opcode(comparison.GetOpcode()), m_Type(RowOf(m_Opcode).Type),
          m_Condition(comparison.GetCondition())
    {
    }

    Status EmitInstruction() const
    {
        // Double comparisons and both KILLPIX forms are taken out before the width is tested, so
        // HasSerialWidth() decides only about the remaining opcodes.
        if (m_Opcode == DCMP) {
            return EmitDoubleCompare();
        }
        if (m_Opcode == DISCARD_KILLPIX) {
            EmitDiscardKillPix();
        } else if (m_Opcode == DISCARD_KILLPIX_PREDICATED) {
            EmitDiscardKillPixPredicated();
        } else if (!HasSerialWidth()) {
            return Status::Failed;
        } else if (ComparesAndDiscards(m_Opcode)) {
            return EmitCompareAndDiscard();
        } else {
            const bool writesValue = m_Instruction.GetDestinationCount() > 0 && !m_Instruction.Destination().IsEmpty();
            EmitCompare(m_Condition, writesValue, m_Instruction.Flags().NoMask);
        }
        return Status::Success;
    }

private:
    ValueNumber Flag() const { return m_Instruction.FlagDestination().Value(); }

    void EmitCompare(LIRCondition condition, bool writesValue, bool noMask) const
    {
        // A narrow comparison writes its value as a whole dword of the same signedness, so that
        // users find a full 32-bit result in each channel.
        const EUType valueType = !IsNarrow(m_Type) ? m_Type : IsSigned(m_Type) ? D : UD;
        const EUCondition modifier = GetConditionModifier(condition);
        ForEachPass(m_Context.Has(Platform::Workaround::SplitWideCompare), [&](SSerialPass pass) {
            const SEUOperand result = writesValue ? Destination(0, pass.Component).As(valueType) : Null().As(m_Type);
            CEUInstructionEncoder compare = Begin(m_Opcode == FCMPN ? Cmpn : Cmp, pass, result,
                                                  Read(0, m_Type, pass.Component), Read(1, m_Type, pass.Component));
            compare.NoMask(noMask);
            // With a value wanted, one instruction writes both the value and the flag. Otherwise
            // the result goes to the null register and the flag alone is kept.
            Emit(writesValue ? compare.Condition(modifier, Flag()) : IntoFlag(compare, modifier, Flag()));
        });
    }

    // The flag tells who survives, and channels that do not take part keep the bit that it starts with.
    Status EmitCompareAndDiscard() const
    {
        // A condition that is still to be patched has no opposite yet, so it is refused before
        // anything is emitted.
        if (m_Condition == LIRCondition::Patched) {
            return Status::Failed;
        }
        EmitRegisterCopy(Destination(), Source(2));
        // Take an incoming mask of 0x00F0 and a test that holds in channels 4 and 5. The flag
        // starts as 0xFFFF, the opposite comparison clears bits 4 and 5 and leaves 0xFFCF, and the
        // And gives 0x00C0. The compare must run under the channel mask, or it would overwrite the
        // bits of channels that take no part.
        EmitNoMask(Mov, 1, FlagRegister(Flag()), ImmWord(0xFFFF));
        EmitCompare(Opposite(m_Condition), false, false);
        EmitNoMask(And, 1, MaskWord(Destination()), FlagRegister(Flag()), MaskWord(Source(2)));
        return Status::Success;
    }

    // The sampler's mask covers eight channels; the other eight stay.
    void EmitDiscardKillPix() const
    {
        const SEUOperand survivors = Destination(1).As(UW);
        EmitRegisterCopy(Destination(), Source(0));
        // A sampler mask of 0x0F becomes 0x0FFF for the second half and 0xFF0F for the first. The
        // ones stand for the eight channels that this instruction does not judge, so that the And
        // below keeps their bits.
        if (m_Instruction.Flags().SecondHalf) {
            EmitNoMask(Shl, 1, survivors, Source(1).As(UW), ImmWord(8));
            EmitNoMask(Or, 1, survivors, survivors, ImmWord(0x00FF));
        } else {
            EmitNoMask(Or, 1, survivors, Source(1).As(UW), ImmWord(0xFF00));
        }
        EmitNoMask(And, 1, MaskWord(Destination()), MaskWord(Source(0)), survivors);
    }

    // Channels that the predicate leaves out survive too.
    void EmitDiscardKillPixPredicated() const
    {
        const SEUOperand survivors = Destination(1).As(UW);
        const auto flag = [&](uint32_t i) { return FlagRegister(m_Instruction.FlagSource(i).Value()); };
        EmitRegisterCopy(Destination(), Source(0));
        // Flag source 1 is the predicate and flag source 0 the outcome of the test. With a
        // predicate of 0x00FF and an outcome of 0x000F, the survivors are 0xFF00 | 0x000F =
        // 0xFF0F. An inverted predicate already has ones for the channels left out, so it is moved
        // instead of negated.
        EmitNoMask(m_Instruction.IsPredicateInverted() ? Mov : Not, 1, survivors, flag(1));
        EmitNoMask(Or, 1, survivors, flag(0), survivors);
        EmitNoMask(And, 1, MaskWord(Destination()), survivors, MaskWord(Destination()));
    }

    Status EmitDoubleCompare() const
    {
        if (m_Instruction.GetContext().IsWelk() || m_Condition == LIRCondition::None ||
            m_Condition == LIRCondition::Patched) {
            return Status::Failed;
        }
        m_Context.EnableDoublePrecisionMode();
        const uint32_t channels = m_Context.GetGeneration() == Platform::Generation::Ryss_5 ? 4 : 8;
        // Two compares cover the channels, and both write the same flag. The nibble control
        // directs each to its own part, so the flag is complete only after the second.
        for (const uint32_t nibble : {0u, 1u}) {
            const auto read = [&](uint32_t i) {
                const SEUOperand source = Read(i, DF, nibble);
                return source.IsScalar() && channels == 4 ? source.Region(0, 1, 1) : source;
            };
            CEUInstructionEncoder compare = Align1(Cmp, channels, LIRHalf::First, Null().As(DF), read(0), read(1));
            Emit(IntoFlag(compare.Nibble(nibble != 0), GetConditionModifier(m_Condition), Flag()));
        }
        // The select takes a literal in its second source only, so the all-ones value is put in
        // the destination first. The select then keeps it where the flag is set and writes 0
        // elsewhere.
        Emit(Begin(Mov, WholePass(), Destination(), Imm(UINT32_MAX)));
        Emit(Begin(Sel, WholePass(), Destination(), Destination(), Imm(0)).Predicate(Flag()));
        return Status::Success;
    }

    SerialOp m_Opcode;
    EUType m_Type;
    LIRCondition m_Condition;
};

} // namespace

COrvCSComparisonInstruction::COrvCSComparisonInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                         uint32_t components, bool valueDestination)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, RowOf(opcode).Traits | LIRTrait::PropagatesSources)
{
    // The order of these calls fixes the indices that the emitter uses: source 0 is the register
    // with the incoming mask, destination 0 its updated copy, and destination 1 the word in which
    // the survivors are worked out.
    if (opcode == DISCARD_KILLPIX || opcode == DISCARD_KILLPIX_PREDICATED) {
        AddSources(opcode == DISCARD_KILLPIX ? 2 : 1, 1);
        if (opcode == DISCARD_KILLPIX_PREDICATED) {
            AddFlagSource();
            AddFlagSource();
        }
        AddDestination(1);
        AddDestination(1);
        return;
    }
    AddSources(2, components);
    AddFlagDestination();
    if (ComparesAndDiscards(opcode)) {
        // This becomes source 2, the register with the incoming mask, after the two operands of
        // the comparison.
        AddSource(1);
        AddDestination(1);
    } else if (opcode == DCMP) {
        // The sources are doubles and the result is a dword in each channel, half the size: two
        // components for each source give one for the result.
        AddDestination(components / 2);
    } else if (valueDestination) {
        AddDestination(components);
    }
}

std::string_view COrvCSComparisonInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

void COrvCSComparisonInstruction::SwapSources(uint32_t i, uint32_t j)
{
    COrvLIRInstruction::SwapSources(i, j);
    // Exchanging the operands keeps the outcome only if the condition turns as well: a < b becomes
    // b > a, while equality stays as it is. A caller that swaps through this method must not
    // mirror the condition itself.
    m_Condition = Mirrored(m_Condition);
}

bool COrvCSComparisonInstruction::HasMultipleDestinations() const
{
    return !ComparesAndDiscards(GetOpcode()) && COrvLIRInstruction::HasMultipleDestinations();
}

// One constant becomes the literal second source.
LIRPtr<> COrvCSComparisonInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map)
{
    // Everything after DISCARD_UCMP in the enumeration, which means both KILLPIX forms and DCMP,
    // is left as it is.
    if (GetImplicitSourceCount() > 0 || GetOpcode() > DISCARD_UCMP) {
        return nullptr;
    }
    const EUType type = RowOf(GetOpcode()).Type;
    const std::optional<uint32_t> first = FindKnownSource(*this, 0, type, map);
    const std::optional<uint32_t> second = FindKnownSource(*this, 1, type, map);
    // The comparison itself is never evaluated. With both sources known the second still becomes
    // the literal and the first stays in its place.
    if (second && (first || (type != B && type != UB))) {
        MakeSourceLiteral(1, *second, table);
    } else if (first && IsCommutative() && (m_Condition != LIRCondition::Patched || IsSourceLiteral(0))) {
        MakeSourceLiteral(0, *first, table);
        SwapSources(0, 1);
    }
    return nullptr;
}

RegisterClass COrvCSComparisonInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    return Is(DCMP) ? QuarterClass(GetChannelGroup()) : COrvLIRInstruction::GetDestinationRegisterClass(destination);
}

void COrvCSComparisonInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // Without the condition in the key, a < b and a > b on the same sources would look like the
    // same value.
    key.Append(m_Condition);
}

Status COrvCSComparisonInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CComparisonEmitter(*this, context).EmitInstruction();
}

LIRPtr<COrvCSComparisonInstruction> CreateCSComparisonInstruction(CLIRContext& context, SerialOp opcode,
                                                                  uint32_t execWidth, uint32_t components,
                                                                  bool valueDestination)
{
    return context.Create<COrvCSComparisonInstruction>(opcode, execWidth, components, valueDestination);
}

LIRPtr<COrvCSComparisonInstruction> CreateCSComparisonDPInstruction(CLIRContext& context)
{
    return CreateCSComparisonInstruction(context, DCMP, 8, 2);
}

} // namespace Orrin3D
