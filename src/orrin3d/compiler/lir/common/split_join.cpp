/*
 * Joins small values into a larger one and splits a large one into smaller ones, emitting a move
 * only for the parts that are not already in place. Both instructions lay their operands out in
 * component order, and emission walks them in that order to match each part with its place in the
 * whole. Register joins and splits are plain moves, while flag joins go through work registers
 * that the constructor reserves. A split can also shrink: its liveness update records components
 * nobody reads, and the value table update that follows removes them and forgets the record.
 */
#include "orrin3d/compiler/lir/common/split_join.h"

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

// The channels of a move of one or two values; 0 for more.
uint32_t ChannelsOf(uint32_t values, uint32_t execWidth)
{
    // Two values take 16 channels whatever the width. Callers treat 0 as a failure, so a part of
    // three or more values cannot be emitted through this.
    return values == 2 ? 16 : values > 2 ? 0 : execWidth == 4 ? 4 : 8;
}

} // namespace

// The total must be a multiple of a nonzero part: 4 by 2 gives two sources of two values. A
// remainder would leave destination values without a source.
COrvCommonJoinInstruction::COrvCommonJoinInstruction(CLIRContext& context, JoinOp opcode, uint32_t execWidth,
                                                     uint32_t part, uint32_t total)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::NeverOverlaps)
{
    if (opcode != JoinOp::JOINFLAG) {
        AddSources(total / part, part);
        AddDestination(total);
        return;
    }
    for (uint32_t source = 0; source < total / part; ++source) {
        AddFlagSource(part);
    }
    AddFlagDestination(total);
    // Work registers for EmitJoinFlag, which finds them as destination 0.
    AddFixedDestination(2 * part);
}

std::string_view COrvCommonJoinInstruction::GetName() const
{
    // Indexed by opcode, so the names must stay in the order of JoinOp.
    constexpr std::string_view kNames[] = {"JOINREG", "MULTIJOINREG", "JOINFLAG"};
    return kNames[OpcodeAs<size_t>()];
}

bool COrvCommonJoinInstruction::MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const
{
    // A join only moves values, so multiples of the divisor remain multiples. The exception is
    // JOINFLAG, whose destination holds 0 or 1 while it works.
    const bool staysMultiple = GetOpcode() != JoinOp::JOINFLAG && AreSourcesMultiplesOf(divisor, nonMultiples);
    return !staysMultiple && MarkDestinationValues(0, nonMultiples);
}

RegisterClass COrvCommonJoinInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    if (Flags().NoMask || IsFixedDestination(destination) || Destination(destination).IsEmpty()) {
        return RegisterClass::Whole;
    }
    // Ties the destination to the channels it is written under: a half for 16 channels, a quarter
    // for 8, and the first quarter for narrower widths.
    return GetExecWidth() == 16 ? HalfClass(GetChannelGroup())
                                : QuarterClass(GetExecWidth() == 8 ? GetChannelGroup() : 0);
}

Status COrvCommonJoinInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (GetOpcode() == JoinOp::JOINFLAG) {
        return EmitJoinFlag(context);
    }
    const CLIREmitter emitter(*this, context);
    const bool joinsHalves = GetOpcode() == JoinOp::JOINREG;
    // The maximum avoids a division by zero for a join without sources, which then emits nothing.
    const uint32_t part = Destination().Size() / std::max(GetSourceCount(), 1u);
    // JOINREG sizes its moves by the part, MULTIJOINREG by the instruction's own width.
    const uint32_t channels = joinsHalves ? ChannelsOf(part, GetExecWidth()) : GetExecWidth();
    if (channels == 0) {
        return Status::Failed;
    }
    for (uint32_t i = 0; i < GetSourceCount(); ++i) {
        const SLIRSource& source = Source(i);
        if (!source.IsEmpty() && !(source.IsPlain() && source.Value() == Destination().Value(i * part))) {
            // When two single registers are joined, the second holds channels 8 to 15 and must be
            // moved under their half of the mask.
            const LIRHalf half = HalfOf(joinsHalves && channels == 8 && GetSourceCount() == 2 && i == 1);
            emitter.Emit(emitter.Align1(Mov, channels, half, emitter.Destination(0, i * part), emitter.Source(i)));
        }
    }
    return Status::Success;
}

// A flag that is not in its place travels through the work registers.
Status COrvCommonJoinInstruction::EmitJoinFlag(COrvCodeGeneratorContext& context) const
{
    if (GetExecWidth() != 16) {
        return Status::Failed;
    }
    const CLIREmitter emitter(*this, context);
    const SEUOperand work = emitter.Destination();
    for (uint32_t instance = 0; instance < FlagDestination().Size(); ++instance) {
        const ValueNumber from = FlagSource(instance).Value();
        const ValueNumber to = FlagDestination().Value(instance);
        // The flags of a join are those of the two halves of sixteen channels, so each has a half of its own.
        const LIRHalf half = HalfOf(instance != 0);
        // Writes 0, then 1 where the source flag is set, then compares with 0 to set the target
        // flag. The work registers are used again for the next flag, so the three must stay
        // together and in this order.
        if (from != to) {
            emitter.Emit(emitter.Align1(Mov, 16, half, work, Imm(0)));
            emitter.Emit(emitter.Align1(Mov, 16, half, work, Imm(1)).Predicate(from));
            emitter.Emit(
                emitter.IntoFlag(emitter.Align1(Cmp, 16, half, Null(), work, Imm(0)), EUCondition::NotEqual, to));
        }
    }
    return Status::Success;
}

// Destination i starts at source component i * part, a correspondence that the liveness and
// emission code count on.
COrvCommonSplitInstruction::COrvCommonSplitInstruction(CLIRContext& context, SplitOp opcode, uint32_t execWidth,
                                                       uint32_t total, uint32_t part)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::AlwaysOverlaps)
{
    AddSource(total);
    for (uint32_t destination = 0; destination < total / part; ++destination) {
        AddDestination(part);
    }
}

std::string_view COrvCommonSplitInstruction::GetName() const
{
    return GetOpcode() == SplitOp::SIMDSPLITREG ? "SIMDSPLITREG" : "CHANNELSPLITREG";
}

bool COrvCommonSplitInstruction::IsSourceUnused(uint32_t i, uint32_t component) const
{
    return i == 0 && m_UnusedComponents.Contains(component);
}

void COrvCommonSplitInstruction::UpdateSourceLiveness(const CValueSet& liveRegisters, const CValueSet&)
{
    m_UnusedComponents.Clear();
    uint32_t component = 0;
    for (const SLIRDestination& part : Destinations()) {
        // A part counts as dead only if none of its values is live, so one live value keeps the
        // whole part. With two parts of two values and the second dead, components 2 and 3 are
        // recorded.
        const bool isDead = m_TrackLiveness && !liveRegisters.ContainsAny(part.Values);
        for (const uint32_t end = component + part.Size(); component < end; ++component) {
            if (isDead) {
                m_UnusedComponents.Insert(component);
            }
        }
    }
}

void COrvCommonSplitInstruction::UpdateValueTables(const CValueSet&, const CValueSet&, COrvSSAMappingTable& table)
{
    if (m_UnusedComponents.IsEmpty()) {
        return;
    }
    // Has to happen while the operands are still those that were registered; they are registered
    // again after the removal.
    UnregisterFromValueTables(table);
    // Goes from the top down because a removal shifts the components above it: with 1 and 3
    // unused, removing 1 first would turn 3 into 2. Source and destination lose the same
    // component, so the rest still match.
    for (uint32_t component = GetDestinationValueCount(); component-- > 0;) {
        if (m_UnusedComponents.Contains(component)) {
            RemoveSourceValue(component);
            RemoveDestinationValue(component);
        }
    }
    m_UnusedComponents.Clear();
    RegisterInValueTables(table);
}

bool COrvCommonSplitInstruction::MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const
{
    return !AreSourcesMultiplesOf(divisor, nonMultiples) &&
           COrvLIRInstruction::MarkDefinedValues(divisor, nonMultiples);
}

LIRPtr<> COrvCommonSplitInstruction::PropagateConstants(COrvSSAMappingTable&, COrvRegImmedMap& map)
{
    ForwardConstants(map);
    return nullptr;
}

RegisterClass COrvCommonSplitInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    if (GetOpcode() == SplitOp::CHANNELSPLITREG) {
        return COrvLIRInstruction::GetDestinationRegisterClass(destination);
    }
    if (Flags().NoMask || (GetExecWidth() >= 16 && GetChannelGroup() % 2 != 0)) {
        return RegisterClass::Whole;
    }
    // At 16 channels or more the first destination gets the group's own quarter and the later ones
    // the next: for group 2 these are 2 and 3. It agrees with the halves chosen in EmitEU.
    return QuarterClass(GetExecWidth() < 16 ? 0 : GetChannelGroup() + std::min(destination, 1u));
}

Status COrvCommonSplitInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const CLIREmitter emitter(*this, context);
    uint32_t component = 0;
    for (uint32_t i = 0; i < GetDestinationCount(); ++i) {
        const SLIRDestination& part = Destination(i);
        const uint32_t channels = ChannelsOf(part.Size(), GetExecWidth());
        if (channels == 0) {
            return Status::Failed;
        }
        if (!part.IsEmpty() && !(Source().IsPlain() && part.Value() == Source().Value(component))) {
            // Single registers after the first hold the upper channels of a SIMD split, so they
            // move under the second half of the mask.
            const LIRHalf half = HalfOf(GetOpcode() == SplitOp::SIMDSPLITREG && part.Size() == 1 && i != 0);
            emitter.Emit(emitter.Align1(Mov, channels, half, emitter.Destination(i), emitter.Source(0, component)));
        }
        // Advances for skipped parts too, or the parts after them would read the wrong components.
        component += part.Size();
    }
    return Status::Success;
}

void COrvCommonSplitInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // Keeps splits that differ only in liveness tracking from getting equal keys.
    key.Append(m_TrackLiveness);
}

LIRPtr<COrvCommonJoinInstruction> CreateJoinInstruction(CLIRContext& context, JoinOp opcode, uint32_t execWidth,
                                                        uint32_t part, uint32_t total)
{
    return context.Create<COrvCommonJoinInstruction>(opcode, execWidth, part, total);
}

// Takes the total before the part, the reverse of CreateJoinInstruction. Both are plain integers,
// so a swap compiles, and 4 and 1 the wrong way round would give a split without destinations.
LIRPtr<COrvCommonSplitInstruction> CreateSplitInstruction(CLIRContext& context, SplitOp opcode, uint32_t execWidth,
                                                          uint32_t total, uint32_t part)
{
    return context.Create<COrvCommonSplitInstruction>(opcode, execWidth, total, part);
}

} // namespace Orrin3D
