// What the passes ask of COrvLIRInstruction.

#include "orrin3d/compiler/lir/instruction.h"

#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "orrin3d/compiler/lir/records/value_set.h"

#include <ranges>
#include <vector>

namespace Orrin3D {

namespace {

// The def-use table knows a flag operand by its first value alone.
template <typename Operand, typename Visit>
void ForEachTrackedValue(std::span<Operand> registers, std::span<Operand> flags, Visit visit)
{
    for (const Operand& operand : registers) {
        std::ranges::for_each(operand.Values, visit);
    }
    for (const Operand& flag : flags) {
        if (!flag.IsEmpty()) {
            visit(flag.Value());
        }
    }
}

// Whether a kind builds value-numbering keys; the listed ones do not. An evaluation of the interpolator computes
// nothing but its result, but it is a message that is never removed, so an equal one could not stand in for it.
bool IsNumbered(LIRKind kind)
{
    using enum LIRKind;
    constexpr LIRKind kUnnumbered[] = {
        FlowControl,
        Function,
        EndOfThread,
        Sync,
        Init,
        Label,
        Phi,
        Debug,
        KernelTrace,
        ParallelIndex,
        WelkSerialStore,
        RyssSerialStore,
        PixelEvaluate,
        RenderTargetWrite,
        VertexURBWrite,
        GeometryURB,
        GeometryStreamWrite,
        ComputeControl,
        ComputePointer,
    };
    return std::ranges::count(kUnnumbered, kind) == 0;
}

// A read of the accumulator is not in the key: the accumulator is chained in only after value numbering.
void AppendShape(CValueNumberingKey& key, std::span<const SLIRSource> sources)
{
    key.Append(sources.size());
    for (const SLIRSource& source : sources) {
        key.Append(source.Size(), source.SubRegister, source.Swizzle.Bits, source.PreservedChannels);
        key.AppendBits({source.Scalar, source.Replicated, source.Negate, source.Absolute, source.Implicit});
    }
}

void AppendShape(CValueNumberingKey& key, std::span<const SLIRDestination> destinations)
{
    key.Append(destinations.size());
    for (const SLIRDestination& destination : destinations) {
        key.Append(destination.Size(), destination.EffectiveMask(), destination.Saturate);
    }
}

} // namespace

void COrvLIRInstruction::SetQuarterControl(uint32_t instance, uint32_t half)
{
    // Sixteen channels are a whole instance, so they have no half of their own to name.
    constexpr uint32_t kInstanceWidth = 16;
    constexpr uint32_t kInstanceCount = 2;
    if (instance >= kInstanceCount || m_ExecWidth > kInstanceWidth) {
        return SetChannelGroup(0);
    }
    SetChannelGroup(2 * instance + (m_ExecWidth < kInstanceWidth && half != 0 ? 1 : 0));
}

void COrvLIRInstruction::RegisterInValueTables(COrvSSAMappingTable& table)
{
    if (!table.IsActive()) {
        return;
    }
    ForEachTrackedValue(Destinations(), FlagDestinations(),
                        [&](ValueNumber value) { table.SetDefiningInstruction(value, this); });
    ForEachTrackedValue(Sources(), FlagSources(), [&](ValueNumber value) { table.AddInstruction(value, *this); });
}

void COrvLIRInstruction::UnregisterFromValueTables(COrvSSAMappingTable& table)
{
    if (!table.IsActive()) {
        return;
    }
    // All flag components go: a table that was rebuilt or filled by renaming knows more than the first.
    ForEachSourceValue([&](ValueNumber value) { table.RemoveInstruction(value, *this); });
    ForEachDestinationValue([&](ValueNumber value) {
        if (table.GetDefiningInstruction(value) == this) {
            table.SetDefiningInstruction(value, nullptr);
        }
    });
}

void COrvLIRInstruction::PropagateNoMask(const COrvSSAMappingTable& table)
{
    std::vector<COrvLIRInstruction*> pending = {this};
    while (!pending.empty()) {
        COrvLIRInstruction* const instruction = pending.back();
        pending.pop_back();
        if (instruction && instruction->m_PassState.PlacementBlock == 0 && !instruction->m_Flags.NoMask) {
            instruction->m_Flags.NoMask = true;
            instruction->ForEachSourceValue(
                [&](ValueNumber value) { pending.push_back(table.GetDefiningInstruction(value)); });
        }
    }
}

void COrvLIRInstruction::UpdateValueTables(const CValueSet&, const CValueSet&, COrvSSAMappingTable& table)
{
    for (const std::span<SLIRSource> sources : {Sources(), FlagSources()}) {
        for (SLIRSource& source : sources) {
            if (source.Implicit && source.PreservedChannels == 0 && !source.IsEmpty()) {
                UnregisterFromValueTables(table);
                source.Values.clear();
                RegisterInValueTables(table);
            }
        }
    }
}

bool COrvLIRInstruction::MarkDefinedValues(uint32_t, CValueSet& nonMultiples) const
{
    bool grew = false;
    for (uint32_t destination = 0; destination < GetDestinationCount(); ++destination) {
        grew |= MarkDestinationValues(destination, nonMultiples);
    }
    return grew;
}

bool COrvLIRInstruction::MarkDestinationValues(uint32_t destination, CValueSet& values) const
{
    bool grew = false;
    if (destination < GetDestinationCount()) {
        for (const ValueNumber value : Destination(destination).Values) {
            grew |= values.Insert(value);
        }
    }
    return grew;
}

// In the instructions that ask this, literal slot i takes the place of source i, so literals before it do not move the
// source that is read.
bool COrvLIRInstruction::IsSourceMultipleOf(uint32_t i, uint32_t divisor, const CValueSet& nonMultiples) const
{
    if (IsSourceLiteral(i)) {
        return GetLiteral(i) % divisor == 0;
    }
    return i < GetSourceCount() && !nonMultiples.ContainsAny(Source(i).Values);
}

bool COrvLIRInstruction::AreSourcesMultiplesOf(uint32_t divisor, const CValueSet& nonMultiples) const
{
    return std::ranges::all_of(std::views::iota(0u, GetSourceCount()),
                               [&](uint32_t i) { return IsSourceMultipleOf(i, divisor, nonMultiples); });
}

bool COrvLIRInstruction::HasMultipleDestinations() const
{
    return GetFlagDestinationCount() > 0 && GetFlagDestinationCount() + GetDestinationCount() > 1;
}

bool COrvLIRInstruction::IsRemovableWhenUnused() const
{
    using enum LIRTrait;
    constexpr LIRTrait kKept = Copy | SchedulingBarrier | DebugOrTrace | SideEffects | MergeableConstantLoad |
                               InputLookupTable | ScratchRead | PointerAccess;
    const bool isStructural = IsPhi() || IsJoin() || IsFlowControl() || IsFunction() || IsInit() || IsLabel();
    return m_Message.DestinationCount == 0 && !isStructural && !Has(kKept) && !HasPartialDestinationWrite() &&
           !HasMultipleDestinations();
}

bool COrvLIRInstruction::IsDeadCodeCandidate() const
{
    return !HasPartialDestinationWrite() && m_FlagDestinations.empty() && IsRemovableWhenUnused();
}

bool COrvLIRInstruction::IsValueNumberingCandidate() const
{
    return m_FlagDestinations.empty() && IsFlagWritingValueNumberingCandidate();
}

bool COrvLIRInstruction::IsFlagWritingValueNumberingCandidate() const
{
    using enum LIRTrait;
    return !m_Predicated && !IsLabel() && !IsFlowControl() && !IsPhi() && !IsInit() &&
           !Has(Copy | SideEffects | Call | DebugOrTrace | NoValueNumbering);
}

std::optional<CValueNumberingKey> COrvLIRInstruction::BuildValueNumberingKey() const
{
    if (!IsNumbered(m_Kind) || Has(LIRTrait::NoKey)) {
        return std::nullopt;
    }
    // The keys of all kinds share one table, and the kind leads each, so keys of two kinds never match. The
    // double-precision forms share their family's kind and differ by opcode, and by the last of the bits.
    CValueNumberingKey key;
    key.Append(m_Kind, m_Opcode, m_ExecWidth, m_ChannelGroup);
    key.AppendBits({m_Flags.Precise, m_Flags.SecondHalf, m_Flags.DefaultMask, m_Flags.NoMask, m_Predicated,
                    m_PredicateInverted, IsDoublePrecision()});
    AppendShape(key, FlagSources());
    AppendShape(key, Sources());
    AppendShape(key, FlagDestinations());
    AppendShape(key, Destinations());
    key.Append(CountLiteralSources());
    for (uint32_t slot = 0; slot < m_Literals.size(); ++slot) {
        if (m_Literals[slot]) {
            key.Append(slot, *m_Literals[slot]);
        }
    }
    key.BeginSourceValues();
    ForEachSourceValue([&](ValueNumber value) { key.Append(value); });
    AppendToKey(key);
    return key;
}

bool COrvLIRInstruction::IsSelfCopy(const std::function<ValueNumber(ValueNumber)>& representative) const
{
    if (IsJoin() && !m_FlagDestinations.empty()) {
        return GetFlagSourceCount() >= 2 && FlagDestination().Value(0) == FlagSource(0).Value() &&
               FlagDestination().Value(1) == FlagSource(1).Value();
    }
    const uint32_t count = GetSourceValueCount();
    if (!(IsCopyRegOrFlag() || IsSplit() || IsJoin()) || count > GetDestinationValueCount()) {
        return false;
    }
    for (uint32_t position = 0; position < count; ++position) {
        if (representative(SourceValue(position)) != representative(DestinationValue(position))) {
            return false;
        }
    }
    return true;
}

void COrvLIRInstruction::ConvertToUniform()
{
    m_Flags.DefaultMask = false;
    m_Flags.NoMask = true;
    m_PassState.Placement = PlacementMode::Converted;
}

bool COrvLIRInstruction::PlaceValueAsFirstSource(ValueNumber value)
{
    if (m_Sources.empty() || m_Sources.size() > 2 || std::ranges::any_of(m_Sources, &SLIRSource::FromAccumulator)) {
        return false;
    }
    const auto reads = [&](uint32_t i) {
        return i < GetSourceCount() && !Source(i).IsEmpty() && Source(i).Value() == value;
    };
    if (reads(1) && !reads(0) && IsCommutative()) {
        SwapSources(0, 1);
    }
    return reads(0) && !reads(1);
}

bool COrvLIRInstruction::ReadsItsDestination() const
{
    if (Has(LIRTrait::AlwaysOverlaps | LIRTrait::NeverOverlaps)) {
        return Has(LIRTrait::AlwaysOverlaps);
    }
    if (GetLiteralSlotCount() > 1 && CountNonFixedDestinations() != GetDestinationCount()) {
        return true;
    }
    uint32_t preserved = 0;
    for (const std::span<const SLIRSource> sources : {Sources(), FlagSources()}) {
        for (const SLIRSource& source : sources) {
            preserved |= source.IsEmpty() ? 0 : source.PreservedChannels;
        }
    }
    return std::ranges::any_of(m_Destinations, [&](const SLIRDestination& destination) {
        return !destination.IsEmpty() && (preserved & destination.EffectiveMask()) != 0;
    });
}

// The first register of a wide result must not destroy a scalar that the second still has to read.
bool COrvLIRInstruction::WidensAScalar() const
{
    return !Has(LIRTrait::NeverOverlaps) && std::ranges::any_of(m_Sources, &SLIRSource::Scalar) &&
           std::ranges::any_of(m_Destinations,
                               [](const SLIRDestination& destination) { return destination.Size() > 1; });
}

RegisterClass COrvLIRInstruction::GetDestinationRegisterClass(uint32_t i) const
{
    const SLIRDestination& destination = Destination(i);
    if (m_Flags.NoMask || destination.Fixed || destination.IsEmpty()) {
        return RegisterClass::Whole;
    }
    const bool isPair = destination.Size() == 2;
    switch (m_ExecWidth) {
    case 8:
        if (IsDoublePrecision()) {
            return isPair ? QuarterClass(m_ChannelGroup, RegisterClass::FirstDoubleQuarter) : RegisterClass::Whole;
        }
        return QuarterClass(m_ChannelGroup);
    case 16:
        return isPair ? HalfClass(m_ChannelGroup) : RegisterClass::Whole;
    case 32:
        return RegisterClass::Whole;
    default:
        return RegisterClass::FirstQuarter;
    }
}

std::optional<SPayloadSource> COrvLIRInstruction::MapPayloadToSource(uint32_t, uint32_t) const
{
    return std::nullopt;
}

bool COrvLIRInstruction::IsPayloadInPlace(uint32_t destination, uint32_t first, uint32_t count) const
{
    return std::ranges::all_of(std::views::iota(first, first + count), [&](uint32_t component) {
        const std::optional<SPayloadSource> place = MapPayloadToSource(destination, component);
        return place && !Source(place->Source).IsEmpty() && Source(place->Source).IsPlain() &&
               Source(place->Source).Value(place->Component) == Destination(destination).Value(component);
    });
}

} // namespace Orrin3D
