#include "orrin3d/compiler/analysis/optimisation/move_forwarding.h"

#include "orrin3d/compiler/analysis/optimisation/local_rewrites.h"
#include "orrin3d/compiler/analysis/optimisation/saturate_folding.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

namespace {

// An unpredicated, unclamped move of a register, whose one result the source reads whole.
const COrvLIRInstruction* FindForwardedMove(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader,
                                            const SLIRSource& source, bool isSerial)
{
    if (source.IsEmpty() || !source.IsPlain() || source.FromAccumulator) {
        return nullptr;
    }
    const COrvLIRInstruction* move = table.GetDefiningInstruction(source.Value());
    const bool isMove = move && (isSerial ? move->Is(SerialOp::FMOV) : move->Is(ParallelOp::FMOV));
    if (!isMove || move->IsPredicated() || move->GetDestinationCount() != 1 || move->Destination().Saturate ||
        move->GetFlagSourceCount() != 0 || move->IsSourceLiteral(0) || move->Source().IsEmpty() ||
        move->Source().FromAccumulator || move->Destination().Values != source.Values ||
        move->GetExecWidth() != reader.GetExecWidth()) {
        return nullptr;
    }
    const SLIRSource& moved = move->Source();
    return moved.IsPlain() && moved.Size() == source.Size() ? move : nullptr;
}

// Float modifiers of a move mean nothing to an integer operation, and some instructions take none. A conversion of a
// half reads the half in the low bits of its source and would apply them to that half instead of the float.
bool TakesModifiersOf(const COrvLIRInstruction& reader, const SLIRSource& moved)
{
    return (!moved.Negate && !moved.Absolute) ||
           (reader.Has(LIRTrait::FloatSources) && reader.SupportsSaturate() && !reader.Is(ParallelOp::F16TO32));
}

void TakeMove(SLIRSource& source, const SLIRSource& moved)
{
    source.Values = moved.Values;
    if (!source.Absolute) {
        source.Absolute = moved.Absolute;
        source.Negate = source.Negate != moved.Negate;
    }
}

bool FoldMoveIntoProducer(COrvLIRInstruction& move, COrvSSAMappingTable& table)
{
    if (!move.Is(SerialOp::FMOV) || move.IsPredicated() || move.GetFlagSourceCount() != 0 ||
        move.GetExplicitSourceCount() != 1 || move.GetImplicitSourceCount() != 0 || move.IsSourceLiteral(0)) {
        return false;
    }
    const SLIRSource& source = move.Source();
    if (source.IsEmpty() || source.Negate || source.Absolute || !source.IsPlain() || move.PassState().Removed ||
        move.IsFixedDestination(0) || move.Message().DestinationCount != 0) {
        return false;
    }
    // Any instruction may write the move's result in place of its own; a clamp to [0, 1] moves only onto a float
    // result whose native form has the saturate bit.
    COrvLIRInstruction* producer = table.GetDefiningInstruction(source.Value());
    const bool clamps = move.Destination().Saturate;
    if (!producer || producer->PassState().Removed || producer->IsPredicated() ||
        producer->GetDestinationCount() != 1 || producer->IsFixedDestination(0) ||
        producer->GetFlagDestinationCount() != 0 || producer->GetImplicitSourceCount() != 0 ||
        producer->Destination().Values != source.Values ||
        producer->Destination().Size() != move.Destination().Size() || producer->Message().DestinationCount != 0 ||
        producer->GetChannelGroup() != move.GetChannelGroup() || producer->GetExecWidth() != move.GetExecWidth() ||
        std::ranges::any_of(source.Values, [&](ValueNumber value) { return table.GetUsers(value).size() != 1; }) ||
        (clamps && (!CanSaturateFloatResult(*producer) || producer->IsMathFunction()))) {
        return false;
    }
    producer->UnregisterFromValueTables(table);
    move.UnregisterFromValueTables(table);
    producer->Destination().Values = move.Destination().Values;
    producer->Destination().Saturate = producer->Destination().Saturate || clamps;
    move.PassState().Removed = true;
    producer->RegisterInValueTables(table);
    return true;
}

// The instruction that computes channel x alone, whose only reader is a move that repeats x into other channels: it
// can compute those channels itself. Its operands are read through the swizzles that select what x read.
// The swizzle through which the broadcast reads a source that the producer read through `swizzle`: each channel that
// the move writes takes the producer's x select.
SILSwizzle ComposeBroadcast(SILSwizzle swizzle, ComponentMask written)
{
    SILSwizzle composed;
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        if (HasComponent(written, c)) {
            composed.Bits = static_cast<uint8_t>((composed.Bits & ~(3u << 2 * c)) | swizzle[0] << 2 * c);
        }
    }
    return composed;
}

// Whether the producer reads x of a move's result, and every channel that the broadcast writes holds that same value
// in it: the broadcast can then read the move's result unswizzled. The move's modifiers are in that result already.
bool RepeatsBroadcastValue(const COrvLIRInstruction& producer, const COrvLIRInstruction& move,
                           const COrvSSAMappingTable& table)
{
    if (producer.GetExplicitSourceCount() != 1 || producer.IsSourceLiteral(0) || producer.Source().Size() != 1 ||
        producer.Source().Swizzle[0] != 0 || !producer.Source().IsPlain()) {
        return false;
    }
    const COrvLIRInstruction* repeat = table.GetDefiningInstruction(producer.Source().Value());
    if (!repeat || !repeat->Is(ParallelOp::FMOV) || repeat->IsPredicated() || repeat->GetDestinationCount() != 1 ||
        repeat->Destination().EffectiveMask() != kMaskXYZW || repeat->Destination().Saturate ||
        repeat->IsSourceLiteral(0) || repeat->Source().IsEmpty() ||
        repeat->Destination().Values != producer.Source().Values) {
        return false;
    }
    const SILSwizzle swizzle = repeat->Source().Swizzle;
    const ComponentMask written = move.Destination().EffectiveMask();
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        if (HasComponent(written, c) && swizzle[c] != swizzle[0]) {
            return false;
        }
    }
    return true;
}

// Welk's math functions read their sources unswizzled: the broadcast must need no swizzle, or read a repeated value.
bool ReadsUnswizzled(const COrvLIRInstruction& producer, const COrvLIRInstruction& move,
                     const COrvSSAMappingTable& table)
{
    const ComponentMask written = move.Destination().EffectiveMask();
    bool needsNone = true;
    for (uint32_t i = 0; i < producer.GetExplicitSourceCount(); ++i) {
        needsNone = needsNone &&
                    (producer.IsSourceLiteral(i) || ComposeBroadcast(producer.Source(i).Swizzle, written).IsIdentity());
    }
    return needsNone || RepeatsBroadcastValue(producer, move, table);
}

// A move that keeps what the producer wrote in the channels that it leaves alone writes those too; where it read the
// producer's own result, on the producer's previous value, and then nothing of that result is needed any more.
void ExtendOverProducer(const COrvLIRInstruction& producer, const COrvLIRInstruction& move, COrvLIRInstruction& folded)
{
    const SLIRSource* previous = move.FindPreviousValue(0);
    const SLIRSource* producerPrevious = producer.FindPreviousValue(0);
    SLIRSource* kept = folded.FindPreviousValue(0);
    const bool readsProducer = move.Source().Values == producer.Destination().Values;
    if (move.Destination().EffectiveMask() == kMaskXYZW || !previous || !kept || previous->IsEmpty() ||
        previous->Values != move.Source().Values ||
        (readsProducer && (!producerPrevious || producerPrevious->Size() != previous->Size()))) {
        return;
    }
    const ComponentMask added = producer.Destination().EffectiveMask();
    folded.Destination().WriteMask |= added;
    kept->PreservedChannels &= static_cast<ComponentMask>(~added);
    if (readsProducer) {
        kept->Values = producerPrevious->Values;
    }
}

const COrvLIRInstruction* FindBroadcastProducer(const COrvLIRInstruction& move, const COrvSSAMappingTable& table)
{
    if (!move.Is(ParallelOp::FMOV) || move.IsPredicated() || move.IsSourceLiteral(0)) {
        return nullptr;
    }
    const SLIRSource& source = move.Source();
    if (source.IsEmpty() || source.Negate || source.Absolute || move.GetDestinationCount() != 1) {
        return nullptr;
    }
    const COrvLIRInstruction* computed = FindSourceProducer(table, move, 0).Instruction;
    const auto* alu = computed ? computed->As<COrvCPALUInstruction>() : nullptr;
    // The fold reads a literal in slot i as standing for source i, as constant folding leaves it; an opcode with
    // immediate inputs numbers its slots apart from its sources.
    if (!alu || alu->IsPredicated() || !alu->IsChannelwiseALU() || alu->HasImmediateInputs() ||
        alu->GetDestinationCount() != 1 || alu->GetFlagDestinationCount() != 0 ||
        alu->Destination().EffectiveMask() != kMaskX || alu->GetExecWidth() != move.GetExecWidth() ||
        alu->Flags() != move.Flags() || alu->GetChannelGroup() != move.GetChannelGroup() ||
        std::ranges::any_of(alu->FlagSources(), &SLIRSource::Implicit) ||
        (alu->IsMathFunction() && move.GetContext().IsWelk() && !ReadsUnswizzled(*alu, move, table)) ||
        // The move's clamp to [0, 1] goes over only onto a float result whose native form has the saturate bit.
        (move.Destination().Saturate && !alu->SupportsSaturate()) ||
        std::ranges::any_of(alu->Destination().Values,
                            [&](ValueNumber value) { return table.GetUsers(value).size() != 1; })) {
        return nullptr;
    }
    return alu;
}

// The channels in which an instruction reads its sources: for a channel-wise one those that its results write, of both
// where it has two (a product's high and low halves, a sum and its carry); a dot product may take any channel of its
// sources into its one result, and so reads every channel that its swizzles name.
std::optional<ComponentMask> FindReadChannels(const COrvLIRInstruction& reader)
{
    constexpr uint32_t kMaxResults = 2;
    if (reader.Has(LIRTrait::DotProduct)) {
        return kMaskXYZW;
    }
    if (!reader.IsChannelwiseALU()) {
        return std::nullopt;
    }
    const uint32_t count = reader.GetDestinationCount();
    if (count == 0 || count > kMaxResults) {
        return std::nullopt;
    }
    ComponentMask channels = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (reader.IsFixedDestination(i)) {
            return std::nullopt;
        }
        channels |= reader.Destination(i).EffectiveMask();
    }
    return channels;
}

// Whether a move copies the channels that it writes unswizzled, so that each of them holds the same channel of its
// source.
bool CopiesChannelsInPlace(const COrvLIRInstruction& move)
{
    const SILSwizzle swizzle = move.Source().Swizzle;
    const ComponentMask written = move.Destination().EffectiveMask();
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        if (HasComponent(written, c) && swizzle[c] != c) {
            return false;
        }
    }
    return true;
}

// The values that an implicit source can carry over in place of a partial move's result: the move's own carried
// value when the channels kept come through the move untouched, or the move's source when the move wrote all of them
// in place and unmodified.
const CValueList* FindCarriedThroughMove(const COrvSSAMappingTable& table, const COrvLIRInstruction& reader,
                                         const SLIRSource& carried)
{
    const COrvLIRInstruction* move = carried.IsEmpty() ? nullptr : table.GetDefiningInstruction(carried.Value());
    if (!move || !move->Is(ParallelOp::FMOV) || move->IsPredicated() || move->GetDestinationCount() != 1 ||
        move->IsFixedDestination(0) || move->Destination().Saturate || move->GetFlagSourceCount() != 0 ||
        move->GetImplicitSourceCount() != 1 || move->Destination().Values != carried.Values ||
        move->GetExecWidth() != reader.GetExecWidth() || move->GetChannelGroup() != reader.GetChannelGroup()) {
        return nullptr;
    }
    const ComponentMask kept = carried.PreservedChannels;
    const SLIRSource& movedCarried = move->Source(move->GetExplicitSourceCount());
    if (!movedCarried.IsEmpty() && (kept & ~movedCarried.PreservedChannels) == 0 &&
        (kept & move->Destination().EffectiveMask()) == 0 && movedCarried.Size() == carried.Size()) {
        return &movedCarried.Values;
    }
    const SLIRSource& moved = move->Source();
    if ((kept & ~move->Destination().EffectiveMask()) == 0 && CopiesChannelsInPlace(*move) && !moved.Negate &&
        !moved.Absolute && !move->IsSourceLiteral(0) && !moved.IsEmpty() && moved.IsPlain() && !moved.FromAccumulator &&
        moved.Size() == carried.Size()) {
        return &moved.Values;
    }
    return nullptr;
}

// A source whose swizzle names none of the channels that a partial move writes reads them where the move kept them.
const CValueList* FindKeptByMove(const COrvLIRInstruction& move, const SLIRSource& source)
{
    if (move.GetImplicitSourceCount() != 1) {
        return nullptr;
    }
    const SLIRSource& kept = move.Source(move.GetExplicitSourceCount());
    const bool readsWritten = (source.Swizzle.Reads(kMaskXYZW) & move.Destination().EffectiveMask()) != 0;
    return readsWritten || kept.IsEmpty() || !kept.IsPlain() || kept.FromAccumulator || kept.Size() != source.Size()
               ? nullptr
               : &kept.Values;
}

// An implicit source that carries channels of a partial move's result over reads them where the move found them.
bool ForwardCarriedValues(COrvLIRInstruction& reader, COrvSSAMappingTable& table)
{
    bool changed = false;
    for (uint32_t s = reader.GetSourceCount(); s-- > reader.GetExplicitSourceCount();) {
        const CValueList* values = FindCarriedThroughMove(table, reader, reader.Source(s));
        if (!values) {
            continue;
        }
        const CValueList forwarded = *values;
        reader.UnregisterFromValueTables(table);
        reader.Source(s).Values = forwarded;
        reader.RegisterInValueTables(table);
        changed = true;
    }
    return changed;
}

} // namespace

bool ForwardParallelMoves(COrvLIRInstruction& reader, COrvSSAMappingTable& table)
{
    if (reader.GetKind() != LIRKind::ParallelALU) {
        return false;
    }
    const std::optional<ComponentMask> read = FindReadChannels(reader);
    if (!read) {
        return ForwardCarriedValues(reader, table);
    }
    bool changed = false;
    const ComponentMask channels = *read;
    for (uint32_t s = reader.GetExplicitSourceCount(); s-- > 0;) {
        SLIRSource& source = reader.Source(s);
        const COrvLIRInstruction* move =
            reader.IsSourceLiteral(s) ? nullptr : FindForwardedMove(table, reader, source, false);
        if (const CValueList* kept = move ? FindKeptByMove(*move, source) : nullptr) {
            const CValueList values = *kept;
            reader.UnregisterFromValueTables(table);
            source.Values = values;
            reader.RegisterInValueTables(table);
            changed = true;
            continue;
        }
        if (!move || !move->IsChannelwiseALU() ||
            (source.Swizzle.Reads(channels) & ~move->Destination().EffectiveMask()) != 0 ||
            !TakesModifiersOf(reader, move->Source())) {
            continue;
        }
        const SILSwizzle swizzle = ComposeSwizzles(move->Source().Swizzle, source.Swizzle, channels);
        // Welk's math functions read their sources unswizzled.
        if (!swizzle.IsIdentity() && reader.GetContext().IsWelk() && reader.IsMathFunction()) {
            continue;
        }
        reader.UnregisterFromValueTables(table);
        TakeMove(source, move->Source());
        source.Swizzle = swizzle;
        reader.RegisterInValueTables(table);
        changed = true;
    }
    return ForwardCarriedValues(reader, table) || changed;
}

bool ForwardSerialMoves(COrvLIRInstruction& reader, COrvSSAMappingTable& table)
{
    if (reader.GetKind() != LIRKind::SerialALU) {
        return false;
    }
    bool changed = false;
    for (uint32_t s = reader.GetSourceCount(); s-- > 0;) {
        SLIRSource& source = reader.Source(s);
        const COrvLIRInstruction* move =
            !source.Implicit && reader.IsSourceLiteral(s) ? nullptr : FindForwardedMove(table, reader, source, true);
        // What a predicated write keeps is the previous value as it stands: it takes no modifier.
        const bool takesModifiers = move && (source.Implicit ? !move->Source().Negate && !move->Source().Absolute
                                                             : TakesModifiersOf(reader, move->Source()));
        if (!takesModifiers) {
            continue;
        }
        reader.UnregisterFromValueTables(table);
        TakeMove(source, move->Source());
        reader.RegisterInValueTables(table);
        changed = true;
    }
    return FoldMoveIntoProducer(reader, table) || changed;
}

LIRPtr<> FoldScalarBroadcast(const COrvLIRInstruction& move, const COrvSSAMappingTable& table)
{
    const COrvLIRInstruction* producer = FindBroadcastProducer(move, table);
    if (!producer) {
        return nullptr;
    }
    const auto* alu = producer->As<COrvCPALUInstruction>();
    LIRPtr<> folded =
        CreateCPALUInstruction(move.GetContext(), alu->GetOpcode(), move.GetExecWidth(), move.Destination().Size());
    for (uint32_t i = 0; i < producer->GetExplicitSourceCount(); ++i) {
        // A literal operand is one dword, read alike in every channel.
        if (producer->IsSourceLiteral(i)) {
            folded->SetSourceLiteral(i, producer->GetLiteral(i));
            continue;
        }
        if (CopyFullSource(*producer, i, *folded, i) != Status::Success) {
            return nullptr;
        }
        // Every channel of the move reads x of the producer, which read its sources through their x selects.
        folded->Source(i).Swizzle = SILSwizzle::Replicate(producer->Source(i).Swizzle[0]);
    }
    // Where Welk's math function takes a source unswizzled, the broadcast needs none, or its value repeats already.
    if (alu->IsMathFunction() && move.GetContext().IsWelk()) {
        for (uint32_t i = 0; i < producer->GetExplicitSourceCount(); ++i) {
            folded->Source(i).Swizzle = SILSwizzle();
        }
    }
    for (uint32_t i = 0; i < producer->GetFlagSourceCount(); ++i) {
        folded->FlagSource(i).Values = producer->FlagSource(i).Values;
        folded->FlagSource(i).Swizzle = SILSwizzle::Replicate(producer->FlagSource(i).Swizzle[0]);
    }
    if (TakeOverResult(move, *folded) != Status::Success) {
        return nullptr;
    }
    folded->Destination().Saturate = producer->Destination().Saturate || move.Destination().Saturate;
    folded->SetPredicateInverted(producer->IsPredicateInverted());
    ExtendOverProducer(*producer, move, *folded);
    return folded;
}

} // namespace Orrin3D
