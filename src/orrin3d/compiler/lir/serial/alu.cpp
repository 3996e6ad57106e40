/*
 * Builds channel-serial arithmetic instructions from a table row per opcode and answers the
 * optimizer's questions about them. The constructor derives the traits from the row, then adds
 * predicate, sources and destinations, with the row's form deciding how many registers each spans.
 * Later methods address operands by the indices that this layout gives them, so the two must
 * change together. Several tests compare positions within SerialOp or SerialALUForm, which makes
 * the order of those enumerators part of the logic.
 */
#include "orrin3d/compiler/lir/serial/alu.h"

#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "orrin3d/compiler/lir/serial/alu_table.h"

namespace Orrin3D {

using enum SerialOp;
using Form = SerialALUForm;

namespace {

LIRTrait TraitsOf(SerialOp opcode, bool isWelk)
{
    const SSerialALURow& row = GetSerialALURow(opcode);
    LIRTrait traits = row.Traits | LIRTrait::PureDefinition;
    const auto add = [&](bool wanted, LIRTrait trait) { traits = wanted ? traits | trait : traits; };
    add(row.SourceType == EUType::F, LIRTrait::FloatSources);
    // Covers Double and every form declared after it, so the place of a new form in the
    // enumeration decides whether it counts as double precision.
    add(row.Form >= Form::Double, LIRTrait::DoublePrecision | LIRTrait::KeepsDoubleDenormals);
    add(row.Form == Form::Math && isWelk, LIRTrait::NoSourceSubstitution);
    add(row.Form == Form::MultiplyAdd && !isWelk, LIRTrait::AlwaysOverlaps);
    // This has to come last because it reads the traits added above: a Math operation on Welk has
    // just received NoSourceSubstitution and so does not propagate sources.
    add(!HasAny(traits, LIRTrait::NoSourceSubstitution), LIRTrait::PropagatesSources);
    return traits;
}

} // namespace

COrvCSALUInstruction::COrvCSALUInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                           uint32_t components, bool predicated)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, TraitsOf(opcode, context.IsWelk()))
{
    // The predicate is added before any other flag, which makes it flag source 0. Forms from
    // Select onwards get none, and Select adds a flag source of its own in LayOutSources.
    if (predicated && GetSerialALURow(opcode).Form < Form::Select) {
        AddPredicate();
    }
    LayOutSources(components);
    LayOutDestinations(components);
}

void COrvCSALUInstruction::LayOutSources(uint32_t components)
{
    const SSerialALURow& row = GetSerialALURow(GetOpcode());
    const auto resize = [&](uint32_t i, uint32_t size) { Source(i).Values.resize(size); };
    // All sources start with the same size, and the switch below resizes only those that differ.
    AddSources(row.SourceCount, row.Form == Form::MaskComposition ? 1 : components);
    ReserveLiterals(row.Form == Form::ReplaceSubRegister ? 2 : 1);
    switch (row.Form) {
    case Form::Select:
        return AddFlagSource();
    case Form::Plane:
        resize(0, 1);
        // At width 16, with two components, source 1 spans four registers and source 0 just one.
        return resize(1, 2 * components);
    case Form::ReplaceSubRegister:
    case Form::UnpackWords:
    case Form::ScratchPointer:
        return resize(0, 1);
    case Form::DoubleSelect:
    case Form::SingleToDouble:
        // Source 0 needs one register for every two of the double-precision result, so two
        // components give it one.
        return resize(0, components / 2);
    default:
        if (Is(SCALAR_ATOMIC_IADD_PSMASK) || Is(SCALAR_ATOMIC_ALLOC_PSMASK)) {
            // One source of these two operations is a single register at any width: source 2 for
            // the IADD, source 1 for the ALLOC.
            resize(Is(SCALAR_ATOMIC_IADD_PSMASK) ? 2 : 1, 1);
        }
    }
}

// The order of the calls fixes the indices that UpdateValueTables uses. After Welk, a Product has
// its results at 0 and 1 and its fixed destination at 2, while IMAD and UMAD have the fixed one at
// 1.
void COrvCSALUInstruction::LayOutDestinations(uint32_t components)
{
    const Form form = GetSerialALURow(GetOpcode()).Form;
    const bool isWelk = GetContext().IsWelk();
    switch (form) {
    case Form::MaskComposition:
    case Form::ReplaceSubRegister:
    case Form::ScratchPointer:
        return AddDestination(1);
    case Form::UnpackWords:
        return AddDestination(2);
    case Form::DoubleToSingle:
    case Form::SingleToDouble:
        // Components count the registers of the double-precision side. With two of them,
        // DoubleToSingle defines one register and SingleToDouble defines two.
        AddDestination(form == Form::DoubleToSingle ? components / 2 : components);
        return AddFixedDestination(2);
    default:
        AddDestination(components);
    }
    const bool coversPixels = Is(SCALAR_ATOMIC_IADD_PSMASK) || Is(SCALAR_ATOMIC_ALLOC_PSMASK);
    if (coversPixels || Is(SCALAR_ATOMIC_IADD_POST_PSMASK) || Is(SCALAR_ATOMIC_ALLOC_POST_PSMASK)) {
        AddFixedDestination(components);
    }
    if (form == Form::Product || form == Form::Carry || form == Form::AtomicPrefix) {
        AddDestination(components);
    }
    if (!isWelk && (form == Form::Product || Is(IMAD) || Is(UMAD))) {
        AddFixedDestination(form == Form::Product ? components : 1);
    }
    if (form == Form::DoubleSelect) {
        AddFlagDestination();
    }
}

std::string_view COrvCSALUInstruction::GetName() const
{
    return GetSerialALURow(GetOpcode()).Name;
}

bool COrvCSALUInstruction::IsAroundAtomic() const
{
    const Form form = GetSerialALURow(GetOpcode()).Form;
    return form == Form::AtomicPrefix || form == Form::AtomicFixup;
}

bool COrvCSALUInstruction::IsExtendedOpcode() const
{
    return Is(UNPACK_WORD_TO_DWORD) || IsAroundAtomic();
}

bool COrvCSALUInstruction::HasWordFactor() const
{
    const uint32_t literal = IsSourceLiteral(1) ? 1 : 0;
    // The limit is inclusive: a literal factor of 65535 qualifies and 65536 does not.
    return IsSourceLiteral(literal) && GetLiteral(literal) <= UINT16_MAX;
}

bool COrvCSALUInstruction::ComputesEachChannelAlone() const
{
    const SerialOp opcode = GetOpcode();
    const auto isBetween = [&](SerialOp first, SerialOp last) { return first <= opcode && opcode <= last; };
    const bool isDerivative = opcode == DERIV_RTX_FINE || opcode == DERIV_RTY_FINE;
    // An opcode inserted into one of these ranges is taken to be independent per channel.
    // Derivatives are excluded because they are differences between neighbouring pixels.
    return isBetween(MOV_I, FDP4) || (isBetween(F32TO16, BFREV) && !isDerivative) || isBetween(ISHL, USUBB);
}

// The replacement reads every source of the operation, not its first alone, each at the dword that this one reads.
LIRPtr<> COrvCSALUInstruction::CreateScalarInstruction()
{
    LIRPtr<COrvCSALUInstruction> copy;
    // Up to width 8 this instruction itself is converted and the result is null. Null is also
    // returned, with nothing converted, for a wider instruction that is predicated or has several
    // destinations, so callers cannot tell the two cases apart by the result.
    if (GetExecWidth() > 8) {
        if (GetDestinationCount() > 1 || IsPredicated()) {
            return nullptr;
        }
        copy = CreateCSALUInstruction(GetContext(), GetOpcode(), 8, 1);
        copy->SetDestination(0, Destination().Value());
        copy->Destination().Saturate = Destination().Saturate;
        for (uint32_t i = 0; i < GetLiteralSlotCount(); ++i) {
            if (IsSourceLiteral(i)) {
                copy->SetSourceLiteral(i, GetLiteral(i));
            } else if (i < GetSourceCount() && !Source(i).IsEmpty()) {
                copy->Source(i) = Source(i);
                copy->SetSourceFixedRegister(i, Source(i).Value(), Source(i).SubRegister);
            }
        }
        // Predicated instructions were turned away above, so a flag source here belongs to the
        // form, as with Select, and the copy's own layout has made room for it.
        std::ranges::copy(FlagSources(), copy->FlagSources().begin());
        copy->SetPredicateInverted(IsPredicateInverted());
        copy->SetChannelGroup(GetChannelGroup());
        copy->Flags() = Flags();
    }
    (copy ? *copy : *this).ConvertToUniform();
    return copy;
}

void COrvCSALUInstruction::DropDestination(uint32_t i, COrvSSAMappingTable& table)
{
    if (Destination(i).IsEmpty()) {
        return;
    }
    // The instruction leaves the value tables before the destination changes and enters them again
    // afterwards, so they do not keep it under values that it no longer defines.
    UnregisterFromValueTables(table);
    Destination(i).Values.clear();
    if (SLIRSource* const previous = FindPreviousValue(i)) {
        previous->Values.clear();
    }
    RegisterInValueTables(table);
}

// The low half of a product with a 16-bit factor takes one multiplication and no work space.
void COrvCSALUInstruction::UpdateValueTables(const CValueSet& liveRegisters, const CValueSet& liveFlags,
                                             COrvSSAMappingTable& table)
{
    // The fixed destinations that are dropped below are not added on Welk.
    if (GetContext().IsWelk()) {
        COrvLIRInstruction::UpdateValueTables(liveRegisters, liveFlags, table);
    } else if (Has(LIRTrait::IntegerMultiply)) {
        for (const uint32_t half : {0u, 1u}) {
            if (!liveRegisters.ContainsAny(Destination(half).Values)) {
                DropDestination(half, table);
            }
        }
        // Tested after the loop, which may just have emptied destination 0, the high half. A
        // product with 10 whose high half is unread loses destination 2, but one with 70000 keeps
        // it.
        if (HasWordFactor() && Destination(0).IsEmpty()) {
            DropDestination(2, table);
        }
    } else if ((Is(IMAD) || Is(UMAD)) && HasWordFactor()) {
        DropDestination(1, table);
    }
}

bool COrvCSALUInstruction::MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const
{
    const auto multiple = [&](uint32_t i) { return IsSourceMultipleOf(i, divisor, nonMultiples); };
    const auto markUnless = [&](bool isMultiple, uint32_t destination = 0) {
        return !isMultiple && MarkDestinationValues(destination, nonMultiples);
    };
    switch (GetOpcode()) {
    case MOV_I:
        return markUnless(GetLiteral() % divisor == 0);
    case IMOV:
        return markUnless(multiple(0));
    case OR:
    case IADD:
    case UADD:
    case ISEL:
    case USEL:
        // Both sources must be multiples: for a divisor of 4, 8 and 12 add up to 20. For OR the
        // rule needs a divisor that is a power of two, since 3 | 6 is 7.
        return markUnless(multiple(0) && multiple(1));
    case IMUL:
    case UMUL: {
        // One factor that is a multiple suffices for the low half, destination 1. Nothing follows
        // for the high half, which is marked regardless. Marking the low half in a statement of
        // its own keeps the short circuit below from skipping it.
        const bool markedLow = markUnless(multiple(0) || multiple(1), 1);
        return MarkDestinationValues(0, nonMultiples) || markedLow;
    }
    case IMAD:
    case UMAD:
        return markUnless((multiple(0) || multiple(1)) && multiple(2));
    case SHL:
        // The processor shifts by the low five bits of the count, so a count of 33 multiplies by 2, not by 2^33.
        return markUnless(multiple(0) || (IsSourceLiteral(1) && (1u << GetLiteral(1) % 32) % divisor == 0));
    case TGSM_OFFSET_IADD:
        return markUnless(!IsSourceLiteral(1) || multiple(1));
    default:
        return COrvLIRInstruction::MarkDefinedValues(divisor, nonMultiples);
    }
}

bool COrvCSALUInstruction::IsDeadCodeCandidate() const
{
    // Operations around an atomic stay even when their results appear unused.
    return !IsAroundAtomic() && COrvLIRInstruction::IsDeadCodeCandidate();
}

// The half conversions round as the thread's mode says, which the code around each sets for it alone.
bool COrvCSALUInstruction::IsReusableAcrossEffects(const SBlockEffects& effects) const
{
    const bool readsRoundingMode = GetOpcode() >= SerialOp::F32TO16 && GetOpcode() <= SerialOp::F32TO16_PI;
    return !(effects.ChangesRoundingMode && readsRoundingMode);
}

bool COrvCSALUInstruction::IsFusableMultiplyOrAdd() const
{
    return (Is(FADD) || Is(FMUL)) && !SourceReadsUnwrittenChannel() && GetImplicitSourceCount() == 0 &&
           Message().DestinationCount == 0;
}

bool COrvCSALUInstruction::ReadsItsDestination() const
{
    const Form form = GetSerialALURow(GetOpcode()).Form;
    return (IsPredicated() && (form == Form::Math || form == Form::Minimum || form == Form::Maximum)) ||
           COrvLIRInstruction::ReadsItsDestination();
}

RegisterClass COrvCSALUInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    // With the channel mask in force, the narrowed result gets a register class that depends on
    // its channel group. With NoMask the general rule applies.
    if (destination == 0 && GetSerialALURow(GetOpcode()).Form == Form::DoubleToSingle && !Flags().NoMask) {
        return QuarterClass(GetChannelGroup());
    }
    return COrvLIRInstruction::GetDestinationRegisterClass(destination);
}

void COrvCSALUInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // Without this word, value numbering could merge two PULL operations that differ only in their
    // group of sixteen pixels.
    key.Append(m_AuxiliaryWord);
}

LIRPtr<COrvCSALUInstruction> CreateCSALUInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                    uint32_t components, bool predicated)
{
    return context.Create<COrvCSALUInstruction>(opcode, execWidth, components, predicated);
}

LIRPtr<COrvCSALUInstruction> CreateCSALUDPInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                      uint32_t components)
{
    // Eight channels of 64 bits fill two registers, hence the default of two components at width
    // 8. No predicate is requested.
    return CreateCSALUInstruction(context, opcode, execWidth, components);
}

} // namespace Orrin3D
