/*
 * Keeps a context's record of what is bound, what the hardware commands hold and what has yet to
 * be written. Setters change an image and, where the register needs it, ask for a flush through
 * RequestFlush, which gathers flags until the next one is emitted. Dirty bits link the setters to
 * the emission, and ClearHardwareDirty drops them by pipeline. The last two functions bring the
 * stream-output slots up to date after a draw and after a command list.
 */
#include "orrin3d/state/record/context_record.h"

#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/transport/buffer_resource.h"

#include <algorithm>

namespace Orrin3D {
namespace {

uint32_t TilingRegisterValue(Tiling tiling)
{
    constexpr uint32_t kTileX = 1 << 9;
    constexpr uint32_t kTileY = 1 << 7;
    // Both bits are in the mask, so going from one tiling to the other clears the old bit: TileX
    // gives 0x02800200, TileY 0x02800080 and anything else 0x02800000.
    return MaskedRegisterValue(kTileX | kTileY, tiling == Tiling::TileX   ? kTileX
                                                : tiling == Tiling::TileY ? kTileY
                                                                          : 0);
}

CStreamBufferResource* StreamBufferOf(const CBufferState* view)
{
    // No view gives no buffer, so callers can pass an empty slot.
    return view ? AsStreamBuffer(view->GetResource()) : nullptr;
}

} // namespace

SWelkStateProcessorContext::SWelkStateProcessorContext(const SStateEnvironment& environment) : Environment(&environment)
{
    const int32_t largest = environment.Hardware.DrawingRectangle.Max;
    Rasterizer.DrawingRectangle = {0, largest, 0, largest};
    MarkAllStateDirty();
    // Has to follow MarkAllStateDirty, which clears these very bits.
    if (!environment.IsRyss()) {
        Dirty.Mark(Run(ImageDirty::StreamedVertexBuffers, kStreamOutputTargetCount));
    }
}

// Asked for many times in each emission, so it reads the one member rather than gathering all six.
CShader* SWelkStateProcessorContext::GetShader(ShaderStage stage) const
{
    switch (stage) {
    case ShaderStage::Vertex:
        return VertexShader;
    case ShaderStage::Geometry:
        return GeometryShader;
    case ShaderStage::Pixel:
        return PixelShader;
    case ShaderStage::Hull:
        return HullShader;
    case ShaderStage::Domain:
        return DomainShader;
    case ShaderStage::Compute:
        return ComputeShader;
    }
    return nullptr;
}

void SWelkStateProcessorContext::RequestFlush(FlushFlags flags)
{
    PendingFlush.Flags |= flags;
    // A streamer stall goes with a write. Once set, this stays set when later requests come
    // without a stall.
    PendingFlush.WithWrite |= (flags & Flush::StreamerStall) != 0;
    Dirty.Mark(PipelineDirty::Flush);
}

void SWelkStateProcessorContext::CancelFlush(FlushFlags flags)
{
    RequestFlush(flags);
    PendingFlush.Flags &= ~flags;
}

void SWelkStateProcessorContext::ResolveResourceHazard()
{
    RequestFlush(Flush::WriteCaches | Flush::TextureCache | Flush::ConstantCache | Flush::VertexCache);
    // Marks every slot, bound or not, so that the vertex buffers are looked at again after the
    // hazard.
    Input.VertexBufferDirty = kAllVertexBuffers.Bits;
    PendingFlush.HazardPending = true;
}

void SWelkStateProcessorContext::SetTilingRegister(Tiling targetTiling)
{
    VisitImages([&](auto& images) {
        // The stall is asked for only when the value changes, so setting the same tiling again
        // costs no flush.
        if (Update(images.TilingRegister, RegisterLoadImmediateCommand::Value, TilingRegisterValue(targetTiling))) {
            RequestFlush(Flush::StreamerStall);
        }
    });
}

void SWelkStateProcessorContext::SetMultisampledTextureRegister(bool inUse)
{
    const uint32_t value = MaskedRegisterValue(kMultisampledTextureBit, inUse ? kMultisampledTextureBit : 0);
    if (Update(Images.Welk.SamplerRegister, RegisterLoadImmediateCommand::Value, value)) {
        RequestFlush(Flush::StreamerStall);
    }
}

void SWelkStateProcessorContext::MarkAllStateDirty()
{
    Dirty.Mark(kAll<BindDirty>, kAll<SetupDirty>, kAllKernelGroups, kAllCommandGroups, kAll<ImageDirty>,
               kAll<BufferImageDirty>, kAll<PipelineDirty>, kAll<ComputeDirty>, kAll<IndirectDirty>,
               kAll<ViewportDirty>);
    // Must come after the marking above, which covers these bits too. The commands behind them set
    // where streaming goes on, so writing them again merely because all state is dirty could move
    // a buffer's write position.
    Dirty.Clear(Run(ImageDirty::StreamedVertexBuffers, kStreamOutputTargetCount),
                Run(BufferImageDirty::OffsetsFromTarget, 4 * kStreamOutputTargetCount));
    Input.VertexBufferDirty = kAllVertexBuffers.Bits;
}

bool SWelkStateProcessorContext::IsHardwareStateDirty() const
{
    return Dirty.Any(kAll<IndirectDirty>, kAll<ViewportDirty>);
}

// Each pipeline writes only its own images, so those of the other stay marked.
void SWelkStateProcessorContext::ClearHardwareDirty()
{
    // A compute submission on Ryss clears the compute bits and keeps the image bits for the next
    // draw; a graphics submission does the reverse. Welk clears both groups each time.
    if (!Environment->IsRyss() || Submission == SubmissionMode::Graphics) {
        Dirty.Clear(kAll<ImageDirty>, kAll<BufferImageDirty>);
    }
    if (!Environment->IsRyss() || Submission == SubmissionMode::Compute) {
        Dirty.Clear(kAll<ComputeDirty>);
    }
    Dirty.Clear(kAll<PipelineDirty>, kAll<IndirectDirty>, kAll<ViewportDirty>);
}

void SWelkStateProcessorContext::NoteStreamOutputStarted()
{
    // Most draws stream nothing, and no buffer has left a slot since the last.
    if (std::ranges::none_of(StreamOutTargets,
                             [](const SStreamOutputTarget& target) { return target.Buffer || target.Previous; })) {
        // A slot whose buffer has left still counts through Previous, so the loop below runs once
        // more to clear it.
        return;
    }
    // The slots of the buffers that left hold those bound now.
    for (SStreamOutputTarget& target : StreamOutTargets) {
        target.Previous = nullptr;
        // A draw moves the write position by an amount not known here, so the buffer's recorded
        // position no longer holds. With ListsStreamOutput set, the record of the position is left
        // as it is.
        if (CStreamBufferResource* buffer = StreamBufferOf(target.Buffer); buffer && !ListsStreamOutput) {
            buffer->Fill().PositionKnown = false;
        }
    }
}

void SWelkStateProcessorContext::NoteCommandListExecuted()
{
    if (Environment->IsRyss()) {
        return;
    }
    // On Welk each slot forgets its earlier buffer, its placement and what the registers held, and
    // its bind bit is marked so that the offsets are worked out afresh.
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        SStreamOutputTarget& target = StreamOutTargets[slot];
        target.Previous = nullptr;
        target.OffsetInRegister = target.PreviousOffsetInRegister = false;
        target.Placement.Reset();
        Dirty.Mark(Nth(BindDirty::StreamOutputOffsets, slot));
    }
}

} // namespace Orrin3D
