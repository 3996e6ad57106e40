/*
 * Traces one channel of a value backwards through a single block. Each copy or partial write that
 * only passes the channel on renames the tracked value, so the caller learns both the computing
 * instruction and the name that the value has there.
 */
#include "orrin3d/compiler/analysis/loads/channel_trace.h"

#include <algorithm>

namespace Orrin3D {

namespace {

// A copy hands each channel of its source on unchanged.
bool IsChannelCopy(const COrvLIRInstruction& instruction)
{
    // The swizzle must be the identity, or the channel would come from a different channel of the
    // source and the trace would follow the wrong one.
    return instruction.IsCopyRegOrFlag() && instruction.GetSourceCount() != 0 &&
           IsUnmodifiedSource(instruction.Source()) && instruction.Source().Swizzle.IsIdentity();
}

} // namespace

bool IsUnmodifiedSource(const SLIRSource& source)
{
    return !source.Values.empty() && source.IsPlain() && !source.Negate && !source.Absolute;
}

const COrvLIRInstruction* FindChannelComputation(const COrvLIRInstruction& position, ValueNumber& value,
                                                 uint32_t channel)
{
    for (const COrvLIRInstruction* writer = position.GetPrevious(); writer; writer = writer->GetPrevious()) {
        for (uint32_t i = 0; i < writer->GetDestinationCount(); ++i) {
            const CValueList& written = writer->Destination(i).Values;
            const auto found = std::ranges::find(written, value);
            if (found == written.end()) {
                continue;
            }
            // The place in the destination also picks the value to go on with: the second value
            // written comes from the second value of the source.
            const auto component = static_cast<uint32_t>(found - written.begin());
            if (HasComponent(writer->Destination(i).EffectiveMask(), channel)) {
                if (!IsChannelCopy(*writer) || writer->Source().Size() <= component) {
                    return writer;
                }
                value = writer->Source().Values[component];
                continue;
            }
            // The write leaves this channel alone, so its content comes from the previous value.
            // If only channels 0 and 1 are written over previous value 5, a trace of channel 2
            // goes on with 5.
            const SLIRSource* previous = writer->FindPreviousValue(i);
            if (!previous || previous->Size() <= component || !HasComponent(previous->PreservedChannels, channel)) {
                return nullptr; // the channel is undefined here, so the value itself must serve
            }
            value = previous->Values[component];
        }
    }
    return nullptr;
}

} // namespace Orrin3D
