/*
 * Within one block at a time, float adds and multiplies are found whose register result the
 * accumulator can replace, and both ends of the hand-over are rewritten. CanWriteAccumulator
 * screens a producer, FindConsumers scans the rest of the block for its readers, and Chain edits
 * the producer and those readers while keeping the value table in step. It is all or nothing: one
 * reader that cannot use the accumulator leaves the producer with its register. LiveOut must be
 * current on entry, because the scan ends with the block.
 */
#include "orrin3d/compiler/analysis/optimisation/accumulator_chaining.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

#include <algorithm>
#include <vector>

namespace Orrin3D {

namespace {

// The channel-serial operations that are emitted without touching the accumulator. Every other instruction may write
// it (products, dot products and interpolations use it for their partial results) and so ends a chain.
constexpr SerialOp kAccumulatorFree[] = {
    SerialOp::FADD,  SerialOp::FMUL,    SerialOp::FMOV,    SerialOp::IMOV,    SerialOp::FMAX,
    SerialOp::FMIN,  SerialOp::IADD,    SerialOp::UADD,    SerialOp::AND,     SerialOp::OR,
    SerialOp::XOR,   SerialOp::SHL,     SerialOp::SHR,     SerialOp::ASR,     SerialOp::NOT,
    SerialOp::FTOI,  SerialOp::ITOF,    SerialOp::FTOU,    SerialOp::UTOF,    SerialOp::FFRC,
    SerialOp::MOV_I, SerialOp::FRND_NE, SerialOp::FRND_NI, SerialOp::FRND_PI, SerialOp::FRND_Z,
};

bool LeavesAccumulatorAlone(const COrvLIRInstruction& instruction)
{
    // Asked before the opcode, because an FADD or FMUL that is already chained is in the list
    // above and yet writes the accumulator.
    if (instruction.WritesAccumulator()) {
        return false;
    }
    switch (instruction.GetKind()) {
    case LIRKind::SerialALU:
        return std::ranges::any_of(kAccumulatorFree, [&](SerialOp opcode) { return instruction.Is(opcode); });
    case LIRKind::DataMovement:
        return instruction.Is(DataMovementOp::COPYREG) || instruction.Is(DataMovementOp::USEREG);
    case LIRKind::SerialSample:
    case LIRKind::RyssSerialLoad:
    case LIRKind::WelkSerialLoad:
        return true;
    // A kind not named here counts as a write: that may lose a chain, but never hands a consumer a
    // wrong value.
    default:
        return false;
    }
}

bool IsPlainSerial(const COrvLIRInstruction& instruction)
{
    return instruction.GetKind() == LIRKind::SerialALU && !instruction.IsMathFunction() &&
           instruction.GetFlagSourceCount() == 0 && instruction.GetFlagDestinationCount() == 0 &&
           !instruction.IsPredicated() && instruction.Message().DestinationCount == 0 &&
           instruction.Message().InPlaceSources == 0;
}

// An add or multiply whose whole result is one plain destination.
bool CanWriteAccumulator(const COrvLIRInstruction& instruction)
{
    return IsPlainSerial(instruction) && (instruction.Is(SerialOp::FADD) || instruction.Is(SerialOp::FMUL)) &&
           !instruction.WritesAccumulator() && !instruction.IsMove() && instruction.GetImplicitSourceCount() == 0 &&
           !instruction.SourceReadsUnwrittenChannel() && instruction.GetDestinationCount() == 1 &&
           !instruction.Destination().IsEmpty() && !instruction.Destination().IsPartial() &&
           !instruction.IsFixedDestination(0);
}

bool RunsLike(const COrvLIRInstruction& a, const COrvLIRInstruction& b)
{
    // The accumulator holds what the producer left in the channels it ran for, so a consumer of
    // another width, channel group or mask could read channels that were not written.
    return a.GetExecWidth() == b.GetExecWidth() && a.GetChannelGroup() == b.GetChannelGroup() && a.Flags() == b.Flags();
}

bool ReadsAll(const SLIRSource& source, const CValueList& values)
{
    return !source.FromAccumulator && source.IsPlain() && source.Values == values;
}

// One shared value is enough: a partial read still needs the register that the producer would
// lose.
bool ReadsAny(const SLIRSource& source, const CValueList& values)
{
    return std::ranges::any_of(source.Values,
                               [&](ValueNumber value) { return std::ranges::find(values, value) != values.end(); });
}

// Whether the add can take the values in source 0 from the accumulator, after exchanging its sources if need be.
bool TakeAccumulatorSource(COrvLIRInstruction& consumer, const COrvLIRInstruction& producer)
{
    const CValueList& values = producer.Destination().Values;
    if (!IsPlainSerial(consumer) || !consumer.Is(SerialOp::FADD) || consumer.GetSourceCount() != 2 ||
        !RunsLike(consumer, producer) || std::ranges::any_of(consumer.Sources(), &SLIRSource::FromAccumulator)) {
        return false;
    }
    const bool first = ReadsAll(consumer.Source(0), values);
    const bool second = ReadsAll(consumer.Source(1), values);
    // The other source must not touch the result. With r = a * b, r + y is taken as it stands and
    // y + r after an exchange, but r + r is refused, since its second operand would still need the
    // register.
    if (first && !ReadsAny(consumer.Source(1), values)) {
        return true;
    }
    if (second && consumer.IsCommutative() && !ReadsAny(consumer.Source(0), values)) {
        consumer.SwapSources(0, 1);
        return true;
    }
    return false;
}

bool Redefines(const COrvLIRInstruction& instruction, const CValueList& values)
{
    bool redefines = false;
    instruction.ForEachDestinationValue(
        [&](ValueNumber value) { redefines |= std::ranges::find(values, value) != values.end(); });
    return redefines;
}

// The adds that take the producer's result from the accumulator; none when anything else reads it.
std::vector<COrvLIRInstruction*> FindConsumers(COrvLIRInstruction& producer)
{
    const CValueList& values = producer.Destination().Values;
    std::vector<COrvLIRInstruction*> consumers;
    bool isOverwritten = false;
    for (COrvLIRInstruction* later = producer.GetNext(); later; later = later->GetNext()) {
        const bool readsValue =
            std::ranges::any_of(later->Sources(), [&](const SLIRSource& source) { return ReadsAny(source, values); });
        if (!readsValue) {
            // This matters only if another reader follows; a write after the last consumer does no
            // harm.
            isOverwritten |= !LeavesAccumulatorAlone(*later);
            if (Redefines(*later, values)) {
                break;
            }
            continue;
        }
        // An empty list drops the consumers gathered so far as well, because the producer cannot
        // keep its register for just some of them.
        if (isOverwritten || !TakeAccumulatorSource(*later, producer)) {
            return {};
        }
        consumers.push_back(later);
        // Updated after the test above, since a consumer reads the accumulator before it
        // overwrites it. If this add already feeds a later one through the accumulator, it can end
        // the chain but no further reader may follow.
        isOverwritten |= !LeavesAccumulatorAlone(*later);
    }
    return consumers;
}

void Chain(COrvLIRInstruction& producer, std::span<COrvLIRInstruction* const> consumers, COrvSSAMappingTable& table)
{
    for (COrvLIRInstruction* consumer : consumers) {
        consumer->UnregisterFromValueTables(table);
        consumer->SetSourceFromAccumulator(0);
        consumer->RegisterInValueTables(table);
    }
    // The table entries are removed while the destination still names its values, so that none is
    // left pointing at a producer without a result.
    producer.UnregisterFromValueTables(table);
    producer.SetWritesAccumulator();
    producer.DropDestinationValues();
    producer.RegisterInValueTables(table);
}

} // namespace

void ChainThroughAccumulator(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, ValueNumber firstTemporary)
{
    // Going backwards, everything after a producer has its final form. For a feeding b and d, and
    // b feeding c, b is chained to c first; the scan for a then sees b write the accumulator
    // before d and refuses.
    for (COrvLIRInstruction& producer : block.Instructions.Reversed()) {
        if (!CanWriteAccumulator(producer) ||
            std::ranges::any_of(producer.Destination().Values, [&](ValueNumber value) {
                // A value that is live out has readers that FindConsumers does not see, and they
                // need the register.
                return value < firstTemporary || IsLive(block.LiveOut, value);
            })) {
            continue;
        }
        const std::vector<COrvLIRInstruction*> consumers = FindConsumers(producer);
        if (!consumers.empty()) {
            Chain(producer, consumers, table);
        }
    }
}

void ChainThroughAccumulator(COrvKernelFunctionList& kernel)
{
    const ValueNumber firstTemporary = kernel.Symbols().FixedValueCount;
    kernel.ForEachBlock(
        [&](COrvLIRBasicBlock& block) { ChainThroughAccumulator(block, kernel.ValueTable(), firstTemporary); });
}

} // namespace Orrin3D
