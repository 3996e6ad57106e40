/*
 * Prepares operands for memory messages, by copying them or splitting them into halves, and takes
 * the answers apart into channels that can be stored through a swizzle.
 */
#include "orrin3d/compiler/decomposer/serial/message_values.h"

#include "orrin3d/compiler/lir/common/split_join.h"

namespace Orrin3D {

SSerialValue CopyOf(CSerialTranslator& t, const SSerialValue& value, SerialOp move)
{
    const SSerialValue copy = t.NewValue();
    t.Move(copy, value, move);
    return copy;
}

SSerialValue HalvesOf(CSerialTranslator& t, const SSerialValue& value)
{
    if (t.GetRegisterCount() == 1 || value.Literal) {
        return value;
    }
    // The split is done on a copy, so the caller's value stays whole. Modifiers are left off the
    // copy and put back on the halves.
    const SSerialValue halves = CopyOf(t, value.Plain());
    t.Split(halves);
    return halves.Modified(value.Negate, value.Absolute);
}

CSerialVector NewVector(CSerialTranslator& t)
{
    return {t.NewValue(), t.NewValue(), t.NewValue(), t.NewValue()};
}

COrvLIRInstruction& AppendWithResponse(CSerialTranslator& t, LIRPtr<> message, std::span<const SSerialValue> channels,
                                       bool dropsDeadChannels)
{
    // The size has to be read before the message is moved into the program.
    const uint32_t size = message->Destination().Size();
    const ValueNumber response = t.Symbols.NewValue(size);
    t.Append(std::move(message)).SetDestination(0, response);

    auto& split = t.Append(CreateSplitInstruction(t.GetLIRContext(), SplitOp::CHANNELSPLITREG, t.GetExecWidth(), size,
                                                  t.GetRegisterCount()));
    split.SetTrackLiveness(dropsDeadChannels);
    split.SetSource(0, response);
    // The span must have an entry for each destination of the split.
    for (uint32_t i = 0; i < split.GetDestinationCount(); ++i) {
        split.SetDestination(i, t.At(channels[i]));
    }
    return split;
}

void StoreSwizzled(CSerialTranslator& t, const CSerialVector& channels, SILSwizzle swizzle)
{
    // With the swizzle wzyx, destination x takes channels[3].
    t.ComputeChannels([&](uint32_t c) { t.Move(t.FinalResult(0, c), channels[swizzle[c]]); });
}

} // namespace Orrin3D
