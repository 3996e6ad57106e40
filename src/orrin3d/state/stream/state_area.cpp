/*
 * Hands out offsets for a batch's surface states and binding tables and keeps their contents as
 * tagged records until a copy moves them into the command buffer. A new state takes room twice, in
 * the offset allocator and in the records, and its tag links the two. Reset has to come first; a
 * copy empties the records, while the offsets and the known surfaces stay valid for the rest of
 * the batch.
 */
#include "orrin3d/state/stream/state_area.h"

#include "orrin3d/hardware/shader_stage.h"

namespace Orrin3D {
namespace {

// A full table of distinct surfaces for every stage.
constexpr uint32_t kRecordCapacity =
    kShaderStageCount *
    (CStateArea::kMaxBindingTableEntries * (sizeof(SSurfaceImage) + sizeof(uint32_t)) + BindingTableTag::kSize);

uint8_t HashOf(const SSurfaceImage& image)
{
    constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;
    uint64_t hash = 0;
    for (uint64_t word : std::bit_cast<std::array<uint64_t, sizeof(image) / sizeof(uint64_t)>>(image)) {
        // The rotation makes the order of the words count, and the product carries low bits
        // upwards, so the top byte is the one to return.
        hash = (std::rotl(hash, 29) ^ word) * kGoldenRatio;
    }
    return static_cast<uint8_t>(hash >> 56);
}

} // namespace

Status CStateArea::Initialize(uint32_t size)
{
    m_Offsets = CIndirectStateLinearAllocator(size, true);
    return m_Records.Allocate(kRecordCapacity, sizeof(uint32_t)) ? Status::Success : Status::OutOfMemory;
}

void CStateArea::Reset(const SSurfaceImage& nullSurface)
{
    m_Offsets.Rewind();
    m_Records.SetUsed(0);
    // Makes every known surface stale without clearing the table. The number is at least 1 from
    // here on, so entries never filled, whose batch is 0, do not match.
    ++m_Batch;
    // An area without room for one state has none for a table that would name it either.
    static_cast<void>(AddSurface(nullSurface, m_NullSurfaceOffset));
}

Status CStateArea::AddRecord(uint32_t tagSize, uint32_t stateSize, uint32_t& offset, uint8_t*& record)
{
    RETURN_IF_FAILED(m_Offsets.Allocate(stateSize, kStateAreaAlignment, offset));
    record = m_Records.Take(tagSize + stateSize);
    return record ? Status::Success : Status::NoHeapSpace;
}

Status CStateArea::AddSurface(const SSurfaceImage& image, uint32_t& offset)
{
    SKnownSurface& known = m_KnownSurfaces[HashOf(image)];
    // The hash only picks the entry. Two images that share one replace each other, and the
    // replaced one gets a second state when it comes again.
    if (known.Batch == m_Batch && known.Image == image) {
        offset = known.Offset;
        return Status::Success;
    }

    uint8_t* record = nullptr;
    RETURN_IF_FAILED(AddRecord(SurfaceTag::kSize, SurfaceStateWords::kSize, offset, record));
    // Keeps the image as it was passed in: the placed copy has its offset in the tag and would not
    // equal the next request.
    known = {image, offset, m_Batch};

    SSurfaceImage placed = image;
    placed.Tag.Set(SurfaceTag::StateOffset, offset / kStateAreaAlignment);
    std::memcpy(record, &placed, sizeof(placed));
    return Status::Success;
}

Status CStateArea::AddOwnSurface(const SSurfaceImage& image, uint32_t& offset, uint32_t& record)
{
    // Read before the record is taken, so it is where the tag begins, counted from the last copy.
    record = m_Records.GetUsed();
    uint8_t* bytes = nullptr;
    RETURN_IF_FAILED(AddRecord(SurfaceTag::kSize, SurfaceStateWords::kSize, offset, bytes));
    SSurfaceImage placed = image;
    placed.Tag.Set(SurfaceTag::StateOffset, offset / kStateAreaAlignment);
    std::memcpy(bytes, &placed, sizeof(placed));
    return Status::Success;
}

Status CStateArea::AddBindingTable(std::span<const uint32_t> entries, uint32_t& offset)
{
    uint8_t* record = nullptr;
    RETURN_IF_FAILED(AddRecord(BindingTableTag::kSize, static_cast<uint32_t>(entries.size_bytes()), offset, record));

    BindingTableTag tag;
    tag.Set(BindingTableTag::StateOffset, offset / kStateAreaAlignment);
    tag.Set(BindingTableTag::EntryCount, entries.size());
    std::memcpy(record, &tag, sizeof(tag));
    std::memcpy(record + sizeof(tag), entries.data(), entries.size_bytes());
    return Status::Success;
}

void CStateArea::CopyBatchesToBuffer(CCommandWriter& writer)
{
    writer.WriteBytes(m_Records.GetData(), m_Records.GetUsed());
    m_Records.SetUsed(0);
}

} // namespace Orrin3D
