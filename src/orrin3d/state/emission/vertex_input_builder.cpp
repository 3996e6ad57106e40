#include "orrin3d/state/emission/vertex_input_builder.h"

#include "orrin3d/transport/allocation_table.h"
#include "orrin3d/transport/resource_manager.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace Orrin3D {
namespace {

// A vertex can be no further from the next than the hardware's largest element offset.
constexpr uint32_t kMaxVertexPitch = 2048;

struct SIndexFormat {
    DriverFormat Format;
    IndexSize Size;
    uint32_t Alignment;
};

constexpr SIndexFormat kIndexFormats[] = {
    {DriverFormat::R32_UINT, IndexSize::Long, 4},
    {DriverFormat::R16_UINT, IndexSize::Short, 2},
    {DriverFormat::R8_UINT, IndexSize::Byte, 1},
};

} // namespace

// While the fetch cache is to be flushed, the first entry rebuilt with a buffer tells the fetcher to drop what it
// holds; an unbound slot fetches nothing and takes the default entry.
Status CVertexInputBuilder::BuildVertexBuffers()
{
    uint64_t& rebuild = m_Record.Input.VertexBufferDirty;
    bool invalidates = (m_Record.PendingFlush.Flags & Flush::VertexCache) != 0;
    for (uint64_t slots = rebuild & kAllVertexBuffers.Bits; slots != 0; slots &= slots - 1) {
        RETURN_IF_FAILED(BuildVertexBuffer(static_cast<uint32_t>(std::countr_zero(slots)), invalidates));
        rebuild &= ~(uint64_t{1} << std::countr_zero(slots));
    }
    return Status::Success;
}

Status CVertexInputBuilder::BuildVertexBuffer(uint32_t slot, bool& invalidatesFetchCache)
{
    const SVertexBufferBinding& binding = m_Record.Input.VertexBuffers[slot];
    CResource* resource = binding.State ? binding.State->GetResource() : binding.Resource.Get();
    SVertexBufferImage& image = m_Record.Images.VertexBuffers[slot];
    const SVertexBufferImage before = image;
    image.Tag = {};
    uint32_t size = 0;
    if (resource) {
        if (binding.Stride > kMaxVertexPitch) {
            return Status::Failed;
        }
        size = binding.State ? binding.State->GetLength() * binding.Stride : resource->GetSize();
        const uint32_t offset = std::min(binding.Offset + (binding.State ? binding.State->GetOffset() : 0), size);
        const uint32_t index = m_Resources.AddToAllocationList(*resource, Access::Read);
        if (index == CAllocationTable::kNoAllocation) {
            return Status::NoCommandSpace;
        }
        // The buffer is drawn from where it lies now.
        resource->Tracker().PendingMask &= ~Binding::VertexBuffer;
        image.Tag.Set(VertexBufferTagEntry::AllocationIndex, index);
        image.Tag.Set(VertexBufferTagEntry::Size, size - offset);
        image.Tag.Set(VertexBufferTagEntry::Offset, offset);
    }
    image.Entry.Set(VertexBufferEntry::Pitch, resource ? binding.Stride : 0);
    image.Entry.Set(VertexBufferEntry::IsNull, size == 0);
    // Ryss takes the place of a buffer from an entry only when the entry says that it changed, and every entry
    // rebuilt with a buffer names its place anew.
    image.Entry.Set(VertexBufferEntry::AddressModified, resource && m_Record.Environment->IsRyss());
    image.Entry.Set(VertexBufferEntry::InvalidateFetchCache, resource && std::exchange(invalidatesFetchCache, false));
    if (!(image == before)) {
        m_Record.Dirty.Mark(Nth(BufferImageDirty::VertexBuffers, slot));
    }
    return Status::Success;
}

Status CVertexInputBuilder::BuildIndexBuffer()
{
    const SInputAssembly& input = m_Record.Input;
    CResource* resource =
        input.IndexBufferState ? input.IndexBufferState->GetResource() : input.IndexBufferResource.Get();
    auto& image = m_Record.Images.IndexBuffer;
    m_Record.Dirty.Mark(image.kDirtyBit);
    if (!resource) {
        image = kDefaultImages.IndexBuffer;
        return Status::Success;
    }
    const DriverFormat format = input.IndexBufferState ? input.IndexBufferState->GetFormat() : input.IndexFormat;
    const auto* indexFormat = std::ranges::find(kIndexFormats, format, &SIndexFormat::Format);
    if (indexFormat == std::end(kIndexFormats)) {
        return Status::Failed;
    }
    const uint32_t size = resource->GetSize();
    const uint32_t offset =
        std::min(input.IndexBufferState ? input.IndexBufferState->GetOffset() : input.IndexBufferOffset, size);
    if (offset % indexFormat->Alignment != 0 || size % indexFormat->Alignment != 0) {
        return Status::Failed;
    }
    const uint32_t index = m_Resources.AddToAllocationList(*resource, Access::Read);
    if (index == CAllocationTable::kNoAllocation) {
        return Status::NoCommandSpace;
    }
    image.Set(IndexBufferCommand::Format, indexFormat->Size);
    image.Set(IndexBufferCommand::CutIndexEnable, input.CutIndexEnable);
    image.Tag.Set(RangeTag::AllocationIndex, index);
    image.Tag.Set(RangeTag::Size, size - offset);
    image.Tag.Set(RangeTag::Offset, offset);
    return Status::Success;
}

} // namespace Orrin3D
