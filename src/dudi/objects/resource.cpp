/*
 * Builds and runs the CPU-side twin of a graphics resource. CreateResource picks a class by
 * dimension and bind flags and calls its Initialize, which sizes the level table, the subresource
 * records and the dirty bits that the other operations index. Mapping stores an address and
 * pitches in a record, while SetData fills an owned private copy, and lookups prefer that copy
 * over the mapped address. Buffer classes layer stride, cloning and index-range staleness on the
 * base class and call down to it. Failures travel back as result codes or null, and a half-built
 * twin is deleted by whoever created it.
 */
#include "dudi/objects/resource.h"

#include "dudi/formats/fetch_fragments.h"
#include "dudi/formats/format_table.h"
#include "dudi/formats/texel_conversion.h"
#include "dudi/formats/texel_store.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/result_codes.h"

#include <atomic>
#include <cstring>
#include <new>

namespace DUDI {

namespace {

// A pointer to a switch that lives elsewhere, so both the pointer and the value behind it are
// atomic. The value is read afresh at each constant buffer's Initialize, so the pointed-to object
// must stay alive for as long as it is registered here.
std::atomic<const std::atomic<uint32_t>*> g_ConstantBufferInitialCopySwitch{nullptr};
// Read once per CBuffer::Initialize, so a change affects buffers created afterwards and leaves
// existing ones as they are.
std::atomic<bool> g_SmallBufferPrivateCopies{false};

// Vertex and index buffers below this size may keep a private copy.
constexpr uint32_t kSmallBufferLimit = 0x400000;

// Returns the value after the addition, whereas fetch_add returns the one before it. A delta of -1
// becomes 0xFFFFFFFF and the unsigned sum wraps: a word of 2 gives 2 + 0xFFFFFFFF = 1.
uint32_t AtomicAdd(uint32_t& word, int32_t delta)
{
    return std::atomic_ref<uint32_t>(word).fetch_add(static_cast<uint32_t>(delta)) + static_cast<uint32_t>(delta);
}

// Map types 2, 3 and 4 mark a subresource dirty. WriteNoOverwrite (5) is left out here but counts
// in IsWriteMap, so such a map makes a buffer's index ranges stale without setting its dirty bit.
bool IsDirtyingMap(uint32_t mapType)
{
    return mapType == static_cast<uint32_t>(MapType::Write) || mapType == static_cast<uint32_t>(MapType::ReadWrite) ||
           mapType == static_cast<uint32_t>(MapType::WriteDiscard);
}

bool IsWriteMap(uint32_t mapType)
{
    return mapType >= static_cast<uint32_t>(MapType::Write) &&
           mapType <= static_cast<uint32_t>(MapType::WriteNoOverwrite);
}

// One row of the table below: a twin created in format From stores its texels in format To.
struct SResolvedFormat {
    uint32_t From;
    uint32_t To;
};

// Block-compressed formats that the CPU path keeps decompressed, and the format it keeps them in. The colour formats
// keep their 8-bit palettes, the sRGB ones as sRGB codes: held as 8-bit light, a dark colour would lose more than the
// curve's tolerance allows (Direct3D 11.3, 19.5.6 and 3.2.3.7). BC4 and BC5 keep floats, for their derived values
// are finer than 8 bits and a signed end point has no exact 16-bit code (19.5.9 to 19.5.12). BC6H keeps all three
// of its half-float channels.
constexpr SResolvedFormat kResolvedFormats[] = {
    {71, 28}, {72, 29}, {74, 28}, {75, 29}, {77, 28}, {78, 29}, {98, 28},
    {99, 29}, {80, 41}, {81, 41}, {83, 16}, {84, 16}, {95, 10}, {96, 10},
};

} // namespace

void SetConstantBufferInitialCopySwitch(const std::atomic<uint32_t>* value)
{
    g_ConstantBufferInitialCopySwitch = value;
}

void SetSmallBufferPrivateCopies(bool on)
{
    g_SmallBufferPrivateCopies = on;
}

// A linear search that hands back any format without a row unchanged: 71 gives 28, while 28 gives
// 28. Resolving twice therefore gives the same result as resolving once.
uint32_t ResolveFormat(uint32_t format)
{
    for (const SResolvedFormat& row : kResolvedFormats) {
        if (row.From == format) {
            return row.To;
        }
    }
    return format;
}

bool CPendingTaskQueue::Push(void* task) noexcept
{
    // The function is noexcept, so an allocation failure that escaped here would end the process.
    // It becomes false instead, and the queue stays as it was.
    try {
        m_Tasks.push_back(task);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Tasks leave in the order they were pushed. A null that had been pushed would look the same as an
// empty queue.
void* CPendingTaskQueue::Pop() noexcept
{
    if (m_Tasks.empty()) {
        return nullptr;
    }
    void* task = m_Tasks.front();
    m_Tasks.pop_front();
    return task;
}

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor. The null checks after new in CloneBuffer and CreateResource depend on that.
void* IResource::operator new(size_t size) noexcept
{
    return CAllocator::Allocate(size);
}

void IResource::operator delete(void* block) noexcept
{
    CAllocator::Free(block);
}

// Also runs on a twin whose Initialize stopped halfway, when the record array may still be null
// although the count is already set. Private copies belong to the records and are freed with them;
// mapped addresses are not owned and are left alone.
CResource::~CResource()
{
    delete[] m_LevelDimensions;
    if (m_Subresources) {
        for (uint32_t i = 0; i < m_SubresourceCount; ++i) {
            FreeAligned64(reinterpret_cast<void*>(m_Subresources[i].PrivateCopy));
        }
    }
    delete[] m_Subresources;
    m_Owner = 0;
    m_PendingTasks.Clear();
}

uint32_t CResource::Initialize(const D3D11DDIARG_CREATERESOURCE& description)
{
    m_MiscFlags = description.MiscFlags;
    m_BindFlags = description.BindFlags;
    m_SampleCount = description.SampleDesc.Count;
    m_SampleQuality = description.SampleDesc.Quality;
    m_MipLevels = description.MipLevels;
    m_ArraySize = description.ArraySize;
    // One record per level of each array element: 3 levels and 2 elements give 6 records, with
    // level 1 of element 1 at index 1 * 3 + 1 = 4.
    m_SubresourceCount = m_MipLevels * m_ArraySize;
    m_Dimension = description.ResourceDimension;
    m_CreatedFormat = description.Format;
    // Resources of other usages keep their created format, so block-compressed data in them stays
    // compressed.
    const bool keptDecompressed =
        description.Usage == D3D10_DDI_USAGE_DEFAULT || description.Usage == D3D10_DDI_USAGE_IMMUTABLE;
    m_Format = keptDecompressed ? ResolveFormat(description.Format) : description.Format;
    if (m_MipLevels != 0) {
        // On an early return the arrays allocated so far stay in the members, and the destructor
        // releases them when the caller deletes the twin.
        m_LevelDimensions = new (std::nothrow) SLevelDimensions[m_MipLevels];
        if (!m_LevelDimensions) {
            return kOutOfMemory;
        }
        for (uint32_t level = 0; level < m_MipLevels; ++level) {
            const D3D10DDI_MIPINFO& info = description.pMipInfoList[level];
            m_LevelDimensions[level] = {info.TexelWidth, info.TexelHeight, info.TexelDepth};
        }
    }
    m_Subresources = new (std::nothrow) SSubresourceRecord[m_SubresourceCount];
    if (!m_Subresources || !m_DirtyBits.Resize(m_SubresourceCount)) {
        return kOutOfMemory;
    }
    // Each record starts with a reference count of 1, so the total starts at one per subresource.
    m_TotalReferenceCount = m_SubresourceCount;
    // Every subresource starts stale, a buffer's too, and the count says so: a count of 0 beside a set bit would drop
    // to -1 at the first refresh, and the next mark would bring it back to 0, so that a stale copy passed for current.
    m_DirtyCount = m_SubresourceCount;
    m_DirtyBits.SetAll();
    return kSuccess;
}

// Sets the count and the bits together so that they keep agreeing. WriteCount is not touched here;
// it moves in SetSubresourceDirty.
void CResource::SetAllSubresourcesDirty(bool dirty)
{
    m_DirtyCount = dirty ? m_SubresourceCount : 0;
    dirty ? m_DirtyBits.SetAll() : m_DirtyBits.ClearAll();
}

void CResource::SetSubresourceDirty(uint32_t index, bool dirty)
{
    // Repeating a mark changes nothing, so the dirty count stays equal to the number of set bits.
    // The count also moves only when Set or Clear reports success.
    if (index >= m_SubresourceCount || m_DirtyBits.Test(index) == dirty) {
        return;
    }
    if (dirty) {
        if (m_DirtyBits.Set(index)) {
            ++m_Subresources[index].WriteCount;
            ++m_DirtyCount;
        }
    } else if (m_DirtyBits.Clear(index)) {
        --m_DirtyCount;
    }
}

bool CResource::IsSubresourceDirty(uint32_t index) const
{
    return index < m_SubresourceCount && m_DirtyBits.Test(index);
}

const SLevelDimensions* CResource::GetMipDimensions(uint32_t level) const
{
    return level < m_MipLevels ? &m_LevelDimensions[level] : nullptr;
}

// The region is a subresource as the created format lays it out, its rows and slices at the region's pitches. Each
// texel goes through the created format's texel fragment and is packed in the kept format, rows and slices of the
// destination one after the other.
uint32_t CResource::ConvertRegion(const D3D10DDI_MAPPED_SUBRESOURCE* region, uint32_t width, uint32_t height,
                                  uint32_t slices, void* destination)
{
    if (!region || !region->pData || !destination) {
        return kInvalidArgument;
    }
    const TexelFetchFragment fragment = SelectTexelFetchFragment(static_cast<int32_t>(m_CreatedFormat));
    const SFormatDesc& created = FormatDesc(m_CreatedFormat);
    const uint32_t keptBytes = FormatDesc(m_Format).ElementBits / 8;
    // The kept element must fit the local buffer that each texel is packed into, and the created
    // format needs a fragment that can read it.
    if (!fragment || keptBytes == 0 || keptBytes > kMaxElementBytes) {
        return kFail;
    }
    const auto* source = static_cast<const uint8_t*>(region->pData);
    const bool blocks = created.BlockWidth == 4;
    const bool pairs = IsPixelPairFormat(m_CreatedFormat);
    const uint32_t elementBytes = pairs ? 2 : created.ElementBits / 8;
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t z = 0; z < slices; ++z) {
        for (uint32_t v = 0; v < height; ++v) {
            for (uint32_t u = 0; u < width; ++u) {
                // In a block format, u and v select a 4x4 block and the sub-index selects the
                // texel in it. For u = 5, v = 6 the block is column 1, row 1, and the sub-index is
                // 2 * 4 + 1 = 9. In a pair format each texel advances 2 bytes and the sub-index
                // alternates between 0 and 1.
                const uint32_t column = blocks ? u / 4 : u, row = blocks ? v / 4 : v;
                const uint32_t subIndex = blocks ? (v % 4) * 4 + u % 4 : pairs ? u % 2 : 0;
                // The offsets are computed in 64 bits because slice times depth pitch can exceed
                // 32 bits in a large volume.
                const uint8_t* element = source + uint64_t{z} * region->DepthPitch + uint64_t{row} * region->RowPitch +
                                         uint64_t{column} * elementBytes;
                STexel texel = ToTexel(fragment(element, subIndex));
                uint8_t packed[kMaxElementBytes];
                uint32_t bytes = 0;
                // A failure here leaves the texels already packed in the destination, so the
                // caller must not use its contents after an error.
                if (!EncodeTexel(m_Format, texel.Bits, packed, &bytes)) {
                    return kFail;
                }
                // Rows are packed without padding, so the destination needs width * height *
                // slices * keptBytes bytes.
                std::memcpy(out, packed, keptBytes);
                out += keptBytes;
            }
        }
    }
    return kSuccess;
}

uint64_t CResource::GetSubresourceData(uint32_t index) const
{
    if (index >= m_SubresourceCount) {
        return 0;
    }
    const SSubresourceRecord& record = m_Subresources[index];
    // The private copy wins even while the subresource is mapped. GetSubresourceBase gives the
    // mapped address alone and GetSubresourceOverride the copy alone.
    return record.PrivateCopy ? record.PrivateCopy : record.MappedData;
}

uint64_t CResource::GetSubresourceOverride(uint32_t index) const
{
    return index < m_SubresourceCount ? m_Subresources[index].PrivateCopy : 0;
}

uint64_t CResource::GetSubresourceBase(uint32_t index) const
{
    return index < m_SubresourceCount ? m_Subresources[index].MappedData : 0;
}

bool CResource::AllocateSubresourceOverride(uint32_t index)
{
    // The level count is checked as well because it is the divisor below.
    if (index >= m_SubresourceCount || m_MipLevels == 0) {
        return false;
    }
    SSubresourceRecord& record = m_Subresources[index];
    // An existing copy is kept with its contents, so the call can be repeated.
    if (record.PrivateCopy) {
        return true;
    }
    // Levels of one array element lie together, so the remainder is the level: with 3 levels,
    // index 4 is level 1. A size of 0, which also stands for one too large, makes the call fail.
    const uint64_t size = GetSubresourceSize(index % m_MipLevels);
    void* copy = size ? AllocateAligned64(size) : nullptr;
    record.PrivateCopy = reinterpret_cast<uint64_t>(copy);
    return copy != nullptr;
}

void CResource::MapSubresource(uint32_t index, uint32_t mapType, uint32_t mapFlags,
                               const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    if (index >= m_SubresourceCount) {
        return;
    }
    SSubresourceRecord& record = m_Subresources[index];
    record.MapType = mapType;
    record.MapFlags = mapFlags;
    record.MappedData = reinterpret_cast<uint64_t>(mapped.pData);
    record.RowPitch = mapped.RowPitch;
    record.DepthPitch = mapped.DepthPitch;
    // The call is virtual, so a CBuffer twin also marks its cached index ranges stale here.
    if (IsDirtyingMap(mapType)) {
        SetSubresourceDirty(index, true);
    }
}

// Changes the map type and flags as MapSubresource does, but leaves the address and pitches of the
// record alone.
void CResource::SetSubresourceMapState(uint32_t index, uint32_t mapType, uint32_t mapFlags)
{
    if (index >= m_SubresourceCount) {
        return;
    }
    m_Subresources[index].MapType = mapType;
    m_Subresources[index].MapFlags = mapFlags;
    if (IsDirtyingMap(mapType)) {
        SetSubresourceDirty(index, true);
    }
}

// The pitches and the dirty bit survive the unmap; the address is cleared so that
// GetSubresourceData falls back to the private copy or 0.
void CResource::UnmapSubresource(uint32_t index)
{
    if (index >= m_SubresourceCount) {
        return;
    }
    SSubresourceRecord& record = m_Subresources[index];
    record.MapType = 0;
    record.MapFlags = 0;
    record.MappedData = 0;
}

uint64_t CResource::GetSubresourceDataOrOverride(uint32_t index) const
{
    const uint64_t data = GetSubresourceData(index);
    return data ? data : GetSubresourceOverride(index);
}

// Buffers that can be cloned override this. CBufferBase does not, so a twin of the BUFFEREX
// dimension answers null as well.
IResource* CResource::Clone(const void*)
{
    return nullptr;
}

// A plain increment, unlike the atomic reference counts, so callers must not change the same
// record's map count from two threads at once.
uint32_t CResource::AddMapUse(uint32_t index)
{
    return ++m_Subresources[index].MapUseCount;
}

uint32_t CResource::ReleaseMapUse(uint32_t index)
{
    return --m_Subresources[index].MapUseCount;
}

uint32_t CResource::GetMapUseCount(uint32_t index) const
{
    return m_Subresources[index].MapUseCount;
}

uint32_t CResource::GetMapType(uint32_t index) const
{
    return m_Subresources[index].MapType;
}

// Raises the subresource's own count and the total, and returns the new total rather than the
// subresource's count. With 6 subresources at rest, the first acquire returns 7 and the matching
// release returns 6.
uint32_t CResource::AcquireSubresource(uint32_t index)
{
    AtomicAdd(m_Subresources[index].ReferenceCount, 1);
    return AtomicAdd(m_TotalReferenceCount, 1);
}

uint32_t CResource::ReleaseSubresource(uint32_t index)
{
    AtomicAdd(m_Subresources[index].ReferenceCount, -1);
    return AtomicAdd(m_TotalReferenceCount, -1);
}

bool CResource::IsAnySubresourceInUse() const
{
    for (uint32_t i = 0; i < m_SubresourceCount; ++i) {
        if (IsSubresourceInUse(i)) {
            return true;
        }
    }
    return false;
}

bool CResource::IsSubresourceInUse(uint32_t index) const
{
    // The record's initial reference is not a reader, so a count of 1 means idle and 2 means one
    // outstanding acquire.
    return std::atomic_ref<uint32_t>(m_Subresources[index].ReferenceCount).load() > 1;
}

uint32_t CResource::SetData(uint32_t, const void*)
{
    return kFail;
}

uint32_t CResource::GetDepthPitch(uint32_t index) const
{
    return m_Subresources[index].DepthPitch;
}

uint32_t CResource::GetRowPitch(uint32_t index) const
{
    return m_Subresources[index].RowPitch;
}

// The destructor frees whatever address is stored here with FreeAligned64, so it must come from
// the matching allocator. A copy already in the record is replaced without being freed and remains
// the caller's to deal with.
void CResource::SetSubresourceOverride(uint32_t index, uint64_t userValue, uint64_t privateCopy)
{
    m_Subresources[index].UserValue = userValue;
    m_Subresources[index].PrivateCopy = privateCopy;
}

uint64_t CResource::GetSubresourceUserValue(uint32_t index) const
{
    return m_Subresources[index].UserValue;
}

uint64_t CResource::GetSubresourceOverrideUnchecked(uint32_t index) const
{
    return m_Subresources[index].PrivateCopy;
}

uint64_t CResource::GetSubresourceSize(uint32_t level) const
{
    const SLevelDimensions* extents = GetMipDimensions(level);
    if (!extents) {
        return 0;
    }
    // The first factor is widened so that the whole product is formed in 64 bits. One sample of
    // depth 1 with 256 rows of 1024 bytes gives 262144; 65536 rows of 65536 bytes give 2^32, one
    // above the limit, and so 0.
    const uint64_t size = uint64_t{m_SampleCount} * extents->Depth * BlockRows(m_Format, extents->Height) *
                          RowBytes(m_Format, extents->Width);
    return size <= UINT32_MAX ? size : 0;
}

// Room is made for one level and one record while the counts are copied, so the source must have a
// single subresource. Reference counts start at rest: readers of the source do not hold the clone.
// On false the caller deletes the clone, which frees what was allocated.
bool CResource::InitializeClone(const CResource& source)
{
    m_MipLevels = source.m_MipLevels;
    m_ArraySize = source.m_ArraySize;
    m_Format = source.m_Format;
    m_CreatedFormat = source.m_CreatedFormat;
    m_Owner = source.m_Owner;
    m_Dimension = source.m_Dimension;
    m_SubresourceCount = source.m_SubresourceCount;
    m_TotalReferenceCount = m_SubresourceCount;
    m_DirtyCount = m_SubresourceCount;
    m_BindFlags = source.m_BindFlags;
    // The clone takes the source's place behind the application's buffer, so it keeps the raw and structured flags
    // (and, through its caller, the structure stride) that views created after the discard read from it.
    m_MiscFlags = source.m_MiscFlags;
    m_ShadowFlag = source.m_ShadowFlag;
    m_SampleCount = source.m_SampleCount;
    m_SampleQuality = source.m_SampleQuality;
    m_LevelDimensions = new (std::nothrow) SLevelDimensions[1];
    m_Subresources = new (std::nothrow) SSubresourceRecord[1];
    if (!m_LevelDimensions || !m_Subresources || !m_DirtyBits.Set(0)) {
        return false;
    }
    if (source.m_LevelDimensions) {
        m_LevelDimensions[0] = source.m_LevelDimensions[0];
    }
    return true;
}

uint32_t CBufferBase::Initialize(const D3D11DDIARG_CREATERESOURCE& description)
{
    m_StructureStride = description.ByteStride;
    return CResource::Initialize(description);
}

// Fills the private copy of record 0, creating it on first use. The width of level 0 is the
// buffer's length in bytes, so `data` must supply that many. Null data zeroes a constant buffer
// and leaves the copy of other buffers unwritten.
uint32_t CBufferBase::SetData(uint32_t index, const void* data)
{
    if (m_SubresourceCount == 0 || !m_LevelDimensions) {
        return kFail;
    }
    if (!m_Subresources[0].PrivateCopy && !AllocateSubresourceOverride(index)) {
        return kOutOfMemory;
    }
    void* copy = reinterpret_cast<void*>(m_Subresources[0].PrivateCopy);
    if (data) {
        std::memcpy(copy, data, m_LevelDimensions[0].Width);
    } else if (m_BindFlags & kBindConstantBuffer) {
        std::memset(copy, 0, m_LevelDimensions[0].Width);
    }
    return kSuccess;
}

// A template, so that the clone has the same concrete class as its source. InitializeCloneOf must
// come first, since SetData needs the record and the level width it sets up.
template <typename TBuffer>
IResource* CloneBuffer(const TBuffer& source, uint32_t stride, const void* data)
{
    TBuffer* clone = new TBuffer;
    if (!clone) {
        return nullptr;
    }
    if (!clone->InitializeCloneOf(source, stride) || clone->SetData(0, data) != kSuccess) {
        delete clone;
        return nullptr;
    }
    return clone;
}

bool CBufferBase::InitializeCloneOf(const CBufferBase& source, uint32_t stride)
{
    m_StructureStride = stride;
    return InitializeClone(source);
}

uint32_t CConstantBuffer::Initialize(const D3D11DDIARG_CREATERESOURCE& description)
{
    const uint32_t result = CBufferBase::Initialize(description);
    const std::atomic<uint32_t>* copySwitch = g_ConstantBufferInitialCopySwitch;
    // A failed base Initialize is returned as it is; a missing or zero switch leaves the buffer
    // without a private copy and still reports success.
    if (result != kSuccess || !copySwitch || *copySwitch == 0) {
        return result;
    }
    // Without initial data this passes null, and SetData then zeroes the copy because the
    // constant-buffer flag is set.
    return SetData(0, description.pInitialDataUP ? description.pInitialDataUP[0].pSysMem : nullptr);
}

IResource* CConstantBuffer::Clone(const void* data)
{
    return CloneBuffer(*this, m_StructureStride, data);
}

CBuffer::~CBuffer()
{
    DropIndexRanges();
}

uint32_t CBuffer::Initialize(const D3D11DDIARG_CREATERESOURCE& description)
{
    const uint32_t result = CBufferBase::Initialize(description);
    // Bind flags 1, 2 and 3 are vertex, index and both. A value of 0, or one with any higher flag
    // such as 5, does not qualify.
    const bool vertexOrIndexOnly = m_BindFlags >= 1 && m_BindFlags <= 3;
    // The width limit is exclusive: 0x3FFFFF bytes still get a private copy, 0x400000 do not.
    if (result != kSuccess || !vertexOrIndexOnly || !g_SmallBufferPrivateCopies || !m_LevelDimensions ||
        m_LevelDimensions[0].Width >= kSmallBufferLimit) {
        return result;
    }
    m_PrivateCopyFlag = 1;
    if (description.pInitialDataUP && description.pInitialDataUP[0].pSysMem) {
        return SetData(0, description.pInitialDataUP[0].pSysMem);
    }
    // SetData with null would write nothing for a buffer without the constant-buffer flag, so a
    // block of the full width is passed instead. SetData copies it, so it can go when this
    // function returns.
    Plinth::CStorage<uint8_t> zeros = Plinth::AllocateStorage<uint8_t>(m_LevelDimensions[0].Width);
    if (!zeros) {
        return kOutOfMemory;
    }
    return SetData(0, zeros.get());
}

void CBuffer::SetAllSubresourcesDirty(bool dirty)
{
    // Clearing the dirty state leaves the index ranges stale, since refreshing the data does not
    // rebuild them.
    if (dirty) {
        MarkIndexRangesStale();
    }
    CResource::SetAllSubresourcesDirty(dirty);
}

void CBuffer::SetSubresourceDirty(uint32_t index, bool dirty)
{
    // Done ahead of the base call, which returns early when the bit is already set. A further
    // write to an already dirty buffer must still make the cached ranges stale.
    if (dirty && index == 0) {
        MarkIndexRangesStale();
    }
    CResource::SetSubresourceDirty(index, dirty);
}

// The index is ignored: a buffer has one subresource, so the map goes to record 0, as the unmap
// does.
void CBuffer::MapSubresource(uint32_t, uint32_t mapType, uint32_t mapFlags, const D3D10DDI_MAPPED_SUBRESOURCE& mapped)
{
    // WriteNoOverwrite counts here too, since it can add indices to a range that has already been
    // analysed.
    if (IsWriteMap(mapType)) {
        MarkIndexRangesStale();
    }
    CResource::MapSubresource(0, mapType, mapFlags, mapped);
}

void CBuffer::SetSubresourceMapState(uint32_t index, uint32_t mapType, uint32_t mapFlags)
{
    if (IsWriteMap(mapType)) {
        MarkIndexRangesStale();
    }
    CResource::SetSubresourceMapState(index, mapType, mapFlags);
}

void CBuffer::UnmapSubresource(uint32_t)
{
    CResource::UnmapSubresource(0);
}

IResource* CBuffer::Clone(const void* data)
{
    return CloneBuffer(*this, m_StructureStride, data);
}

uint32_t CreateResource(const D3D11DDIARG_CREATERESOURCE& description, IResource** resource)
{
    *resource = nullptr;
    IResource* twin = nullptr;
    if (description.ResourceDimension == D3D10DDIRESOURCE_BUFFER) {
        // The comparison is for equality, so a buffer that combines the constant-buffer flag with
        // another becomes a CBuffer.
        twin = description.BindFlags == kBindConstantBuffer ? static_cast<IResource*>(new CConstantBuffer)
                                                            : static_cast<IResource*>(new CBuffer);
    } else if (description.ResourceDimension == D3D11DDIRESOURCE_BUFFEREX) {
        twin = new CBufferBase;
    } else {
        twin = new CResource;
    }
    if (!twin) {
        return kOutOfMemory;
    }
    // Any nonzero result is a failure. The twin is then deleted through its virtual destructor,
    // and the caller's pointer keeps the null set at the start.
    if (const uint32_t result = twin->Initialize(description)) {
        delete twin;
        return result;
    }
    *resource = twin;
    return kSuccess;
}

uint32_t CreateResource10(const D3D10DDIARG_CREATERESOURCE& description, IResource** resource)
{
    // Zeroed first, so that fields the Direct3D 10 description lacks hold 0. The assignment below
    // then copies just the part the two descriptions share.
    D3D11DDIARG_CREATERESOURCE converted = {};
    static_cast<D3D10DDIARG_CREATERESOURCE&>(converted) = description;
    converted.ByteStride = 0;
    return CreateResource(converted, resource);
}

} // namespace DUDI
