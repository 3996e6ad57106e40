/*
 * Gives each slot of each shader stage an upload stream of its own, so slots never share a buffer.
 * SetConstantData puts the constants in the slot's stream, points the slot's view at them and
 * hands that view to the state processor. ReleaseAllBuffers later takes back the buffers of slots
 * that are not bound.
 */
#include "orrin3d/context/streams/constant_buffer_stream.h"

#include "orrin3d/context/context.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kBufferSize = 0x80000;
constexpr uint32_t kConstantSize = CConstantBufferState::kConstantSize;

} // namespace

CPrivateConstantBufferStream::CPrivateConstantBufferStream(CContext& context) : m_Context(context)
{
    const CResourceStreamManager stream(context.GetResourceManager(), PrivateResourceKind::Constants,
                                        Binding::AnyConstantBuffer, kBufferSize);
    for (auto& slots : m_Slots) {
        // The prototype has no buffer yet, so the copies share none.
        slots.fill({stream, {}});
    }
}

Status CPrivateConstantBufferStream::SetConstantData(ShaderStage stage, uint32_t index, const void* data,
                                                     uint32_t constantCount, void** cpuAddress)
{
    static_assert(kSlotCount == kConstantBufferSlotCount);
    if (index >= kSlotCount) {
        return Status::Failed;
    }
    SSlot& slot = m_Slots[stage][index];
    SUpload upload;
    // Comparing counts instead of bytes keeps the multiplication below from overflowing.
    if (constantCount == 0 || constantCount > kBufferSize / kConstantSize) {
        // The upload stays empty here, so the code below reports a null address and binds null.
        slot.Stream.MarkUnbound();
    } else {
        RETURN_IF_FAILED(slot.View ? Status::Success : CConstantBufferState::Create(0, 0, nullptr, slot.View));
        RETURN_IF_FAILED(slot.Stream.Upload(data, constantCount * kConstantSize, kConstantSize, upload));
        slot.View->SetResource(upload.Buffer);
        slot.View->SetOffset(upload.Offset);
        slot.View->SetLength(constantCount);
        slot.View->SetWindow(stage, {0, constantCount});
    }
    if (cpuAddress) {
        *cpuAddress = upload.CpuAddress;
    }
    m_Context.GetStateProcessor().Bindings().SetConstantBuffer(upload.Buffer ? slot.View.Get() : nullptr, stage, index);
    return Status::Success;
}

bool CPrivateConstantBufferStream::ReleaseAllBuffers()
{
    bool released = false;
    for (auto& slots : m_Slots) {
        for (SSlot& slot : slots) {
            if (slot.Stream.ReleaseIfUnbound()) {
                if (slot.View) {
                    // The view outlives the buffer for reuse, so it must let go of it here.
                    slot.View->SetResource(nullptr);
                }
                released = true;
            }
        }
    }
    return released;
}

} // namespace Orrin3D
