#include "orrin3d/state/emission/stream_output_builder.h"

#include "orrin3d/shaders/stream_output.h"
#include "orrin3d/transport/buffer_resource.h"

#include <bit>

namespace Orrin3D {
namespace {

// A buffer that the declaration does not write is left unbounded.
constexpr uint32_t kUnusedMaxIndex = 0x80000000;

// Bytes per vertex that the declaration writes to one buffer.
uint32_t GetVertexStride(const CStreamOutput& declaration, uint32_t slot)
{
    uint32_t stride = 0;
    if (declaration.UsesOnlyBuffer0(false)) {
        stride = declaration.GetStride(slot);
    } else {
        // With several buffers each takes exactly one element.
        for (const SStreamOutputDeclaration& entry : declaration.GetEntries()) {
            if (entry.Buffer == slot) {
                stride = static_cast<uint32_t>(std::popcount(entry.Mask & 0xFu)) * uint32_t{sizeof(float)};
                break;
            }
        }
    }
    return stride != 0 ? stride : 1;
}

uint32_t GetMaxIndex(uint32_t size, uint32_t offset, uint32_t stride)
{
    return offset < size ? (size - offset) / stride : 0;
}

void SetIndexes(SWelkStateProcessorContext& record, uint32_t slot, uint32_t writeIndex, uint32_t maxIndex)
{
    StreamedVertexBufferCommand& image = record.Images.Welk.StreamedVertexBuffers[slot];
    const auto dirtyBit = Nth(ImageDirty::StreamedVertexBuffers, slot);
    record.Update(image, image.WriteIndex, writeIndex, dirtyBit);
    record.Update(image, image.MaxIndex, maxIndex, dirtyBit);
}

} // namespace

Status BuildWelkStreamOutput(SWelkStateProcessorContext& record, bool recording, IStreamedCountReader& counts)
{
    const CStreamOutput* declaration = record.GeometryStreamOutput;
    if (!declaration) {
        return Status::Success;
    }
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        SStreamOutputTarget& target = record.StreamOutTargets[slot];
        if (!declaration->IsBufferUsed(slot)) {
            SetIndexes(record, slot, 0, kUnusedMaxIndex);
            continue;
        }
        if (!target.Buffer) {
            SetIndexes(record, slot, 0, 0);
            continue;
        }
        CStreamBufferResource* buffer = AsStreamBuffer(target.Buffer->GetResource());
        if (target.Buffer->GetKind() != ResourceKind::StreamBuffer || !buffer) {
            return Status::Failed;
        }
        if (!record.Dirty.Any(Nth(BindDirty::StreamOutputOffsets, slot))) {
            continue;
        }

        const uint32_t stride = GetVertexStride(*declaration, slot);
        const uint32_t size = buffer->GetByteWidth();
        SStreamFill& fill = buffer->Fill();
        if (target.Offset == kAppendOffset && !fill.PositionKnown && !recording) {
            if (fill.ReadBack) {
                continue; // The counters stay with the hardware, which goes on where it stopped.
            }
            if (!target.Counters || !target.Counters->GetResource()) {
                return Status::Failed;
            }
            uint32_t largest = 0;
            RETURN_IF_FAILED(counts.ReadLargestCount(*target.Counters->GetResource(), largest));
            const uint64_t filled = uint64_t{largest} * fill.RecordedStride + fill.StartOffset;
            const uint32_t end = filled < size ? static_cast<uint32_t>(filled) : size;
            SetIndexes(record, slot, 0, (size - end) / stride);
            target.Offset = end;
            fill.StartOffset = end;
            fill.PositionKnown = true;
            continue;
        }

        const uint32_t offset = target.Offset == kAppendOffset ? fill.StartOffset : target.Offset;
        SetIndexes(record, slot, 0, GetMaxIndex(size, offset, stride));
        fill.RecordedStride = stride;
    }
    return Status::Success;
}

} // namespace Orrin3D
