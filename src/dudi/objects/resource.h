// The pipeline's twin of a Direct3D resource: its extents and formats, and one record per subresource with the
// address at which the device layer has mapped it or the private copy the twin keeps. Buffers add the index-range
// records that the input assembler reads.
#pragma once

#include "dudi/objects/subresource_bits.h"
#include "platform/ddi/resources.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>

namespace DUDI {

struct SDrawParameters;
struct SIndexAnalysisContext;

constexpr uint32_t kResourceMiscAllowRawViews = 32;
constexpr uint32_t kResourceMiscStructured = 64;
constexpr uint32_t kBindConstantBuffer = 4;

// D3D10 DDI map types.
enum class MapType : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };

// The resource dimensions of the DDI, which views use too.
enum class ResourceDimension : uint32_t {
    Buffer = 1,
    Texture1D = 2,
    Texture2D = 3,
    Texture3D = 4,
    TextureCube = 5,
    BufferEx = 6,
};

struct SLevelDimensions {
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
};

struct SSubresourceRecord {
    uint64_t MappedData = 0; // where the device layer mapped the subresource
    uint32_t MapType = static_cast<uint32_t>(MapType::Read);
    uint32_t MapFlags = 0;
    uint64_t PrivateCopy = 0; // owned, 64-byte aligned
    uint32_t MapUseCount = 0;
    uint32_t ReferenceCount = 1; // above 1 while the pipeline still reads the subresource; atomic
    uint32_t WriteCount = 0;
    uint32_t DepthPitch = 0;
    uint32_t RowPitch = 0;
    uint64_t UserValue = 0;
};

// Tasks of the device layer that wait for the resource; the twin only keeps them.
class CPendingTaskQueue {
public:
    [[nodiscard]] bool Push(void* task) noexcept;
    // The oldest task, or null.
    void* Pop() noexcept;
    [[nodiscard]] bool IsEmpty() const noexcept { return m_Tasks.empty(); }
    void Clear() noexcept { m_Tasks.clear(); }

private:
    std::list<void*> m_Tasks; // a list, whose empty form allocates nothing
};

// One operation of the device layer's, in slot order. A bounded operation answers 0 or false for an index at or past
// the subresource count; the others need a valid index.
class IResource {
public:
    // Twins live on the pipeline's allocator; new yields null without memory.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    virtual void SetAllSubresourcesDirty(bool dirty) = 0;
    virtual bool HasDirtySubresources() const = 0;
    virtual void SetSubresourceDirty(uint32_t index, bool dirty) = 0;
    virtual bool IsSubresourceDirty(uint32_t index) const = 0;
    virtual uint32_t GetMipLevels() const = 0;
    virtual uint32_t GetArraySize() const = 0;
    virtual uint32_t GetSubresourceCount() const = 0;
    virtual const SLevelDimensions* GetMipDimensions(uint32_t level) const = 0;
    virtual uint32_t GetFormat() const = 0;
    virtual uint32_t GetCreatedFormat() const = 0;
    // Converts width x height x slices texels of a subresource, laid out in the created format at the region's
    // address and pitches (a mapping of it), into the kept format, packed one after the other at `destination`: 0;
    // 0x80070057 for no region or no destination; 0x80004005 for a format that cannot be converted.
    virtual uint32_t ConvertRegion(const D3D10DDI_MAPPED_SUBRESOURCE* region, uint32_t width, uint32_t height,
                                   uint32_t slices, void* destination) = 0;
    virtual uint64_t GetSubresourceData(uint32_t index) const = 0;
    virtual uint64_t GetSubresourceOverride(uint32_t index) const = 0;
    virtual uint64_t GetSubresourceBase(uint32_t index) const = 0;
    virtual bool AllocateSubresourceOverride(uint32_t index) = 0;
    virtual void MapSubresource(uint32_t index, uint32_t mapType, uint32_t mapFlags,
                                const D3D10DDI_MAPPED_SUBRESOURCE& mapped) = 0;
    virtual void SetSubresourceMapState(uint32_t index, uint32_t mapType, uint32_t mapFlags) = 0;
    virtual void UnmapSubresource(uint32_t index) = 0;
    virtual uint8_t GetShadowFlag() const = 0;
    virtual void SetShadowFlag(uint8_t flag) = 0;
    virtual uint32_t GetSampleCount() const = 0;
    virtual uint32_t GetSampleQuality() const = 0;
    virtual uint64_t GetSubresourceDataOrOverride(uint32_t index) const = 0;
    virtual uint64_t GetOwner() const = 0;
    virtual uint32_t GetDimension() const = 0;
    virtual void SetOwner(uint64_t owner) = 0;
    // A new buffer of the same description holding `data`, for a discard while the pipeline still reads this one.
    virtual IResource* Clone(const void* data) = 0;
    virtual uint32_t GetBindFlags() const = 0;
    virtual uint32_t GetMiscFlags() const = 0;
    virtual uint32_t AddMapUse(uint32_t index) = 0;
    virtual uint32_t ReleaseMapUse(uint32_t index) = 0;
    virtual uint32_t GetMapUseCount(uint32_t index) const = 0;
    virtual uint32_t GetMapType(uint32_t index) const = 0;
    virtual uint32_t AcquireSubresource(uint32_t index) = 0;
    virtual uint32_t ReleaseSubresource(uint32_t index) = 0;
    virtual bool IsAnySubresourceInUse() const = 0;
    virtual bool IsSubresourceInUse(uint32_t index) const = 0;
    virtual uint32_t SetData(uint32_t index, const void* data) = 0;
    virtual uint32_t GetDepthPitch(uint32_t index) const = 0;
    virtual uint32_t GetRowPitch(uint32_t index) const = 0;
    virtual CPendingTaskQueue* GetPendingTaskQueue() = 0;
    virtual void SetSubresourceOverride(uint32_t index, uint64_t userValue, uint64_t privateCopy) = 0;
    virtual uint64_t GetSubresourceUserValue(uint32_t index) const = 0;
    virtual uint64_t GetSubresourceOverrideUnchecked(uint32_t index) const = 0;
    virtual uint8_t GetPrivateCopyFlag() const = 0;
    virtual ~IResource() = default;
    // 0 or 0x8007000E.
    virtual uint32_t Initialize(const D3D11DDIARG_CREATERESOURCE& description) = 0;
    // The bytes of one subresource of `level`; 0 when that does not fit the allocator's sizes.
    virtual uint64_t GetSubresourceSize(uint32_t level) const = 0;
};

// Creates and initializes the twin: 0 or the failure of Initialize, with `resource` null on failure.
[[nodiscard]] uint32_t CreateResource(const D3D11DDIARG_CREATERESOURCE& description, IResource** resource);
// The same for a Direct3D 10 description, with a structure stride of 0.
[[nodiscard]] uint32_t CreateResource10(const D3D10DDIARG_CREATERESOURCE& description, IResource** resource);

// The device layer's switch for copying a constant buffer's initial data, read through this pointer; off while null.
void SetConstantBufferInitialCopySwitch(const std::atomic<uint32_t>* value);
// Whether small vertex and index buffers keep a private copy of their data; off unless set.
void SetSmallBufferPrivateCopies(bool on);

// The format a twin of `format` stores: block-compressed default and immutable resources are kept decompressed.
[[nodiscard]] uint32_t ResolveFormat(uint32_t format);

// What the index-buffer analysis found in a range of index positions.
struct SIndexSegment {
    uint32_t Start;
    uint32_t Length;
};

enum class IndexKind : uint32_t { Bits16 = 0, Bits32 = 1, NoIndexBuffer = 3 };

struct SIndexRangeRecord {
    uint32_t Kind;
    SIndexSegment* Segments; // owned; null means the inline segment
    SIndexSegment InlineSegment;
    uint32_t SegmentCount;
    uint32_t MaximumIndex;
    uint32_t MinimumIndex;
    uint8_t* CachePlan; // owned; one byte per index position
    uint32_t FirstIndex;
    uint32_t IndexCount;
};

// Frees the record's list; a count of 0 leaves the single inline segment. 0, or 0x8007000E with the count left at 1.
uint32_t SetIndexRangeSegments(SIndexRangeRecord& record, const SIndexSegment* segments, uint32_t count);
void FreeIndexRangeRecord(SIndexRangeRecord* record);

// A record held by the buffer's caches and by each reader that walks it: a worker's draw keeps the record it found
// while another worker's build drops the caches, so the record goes with its last holder.
using CIndexRangeRef = std::shared_ptr<const SIndexRangeRecord>;

struct SIndexSegmentSpan {
    uint32_t FirstSegment;
    uint32_t LastSegment;
    uint32_t StartPosition;
    uint32_t RemainingPositions;
};

SIndexSegmentSpan FindIndexSegment(const SIndexRangeRecord& record, uint32_t indexCount, uint32_t firstPosition);
bool IndexRangeSpansSegments(const SIndexRangeRecord& record, uint32_t byteOffset, uint32_t firstIndex,
                             uint32_t indexCount);

// The index buffer bound for a draw.
struct SIndexBinding {
    class CBuffer* Buffer;
    uint32_t Format;
    uint32_t ByteOffset;
};

class CResource : public IResource {
public:
    CResource() noexcept = default;
    ~CResource() override;

    void SetAllSubresourcesDirty(bool dirty) override;
    bool HasDirtySubresources() const override { return m_DirtyCount != 0; }
    void SetSubresourceDirty(uint32_t index, bool dirty) override;
    bool IsSubresourceDirty(uint32_t index) const override;
    uint32_t GetMipLevels() const override { return m_MipLevels; }
    uint32_t GetArraySize() const override { return m_ArraySize; }
    uint32_t GetSubresourceCount() const override { return m_SubresourceCount; }
    const SLevelDimensions* GetMipDimensions(uint32_t level) const override;
    uint32_t GetFormat() const override { return m_Format; }
    uint32_t GetCreatedFormat() const override { return m_CreatedFormat; }
    uint32_t ConvertRegion(const D3D10DDI_MAPPED_SUBRESOURCE* region, uint32_t width, uint32_t height, uint32_t slices,
                           void* destination) override;
    uint64_t GetSubresourceData(uint32_t index) const override;
    uint64_t GetSubresourceOverride(uint32_t index) const override;
    uint64_t GetSubresourceBase(uint32_t index) const override;
    bool AllocateSubresourceOverride(uint32_t index) override;
    void MapSubresource(uint32_t index, uint32_t mapType, uint32_t mapFlags,
                        const D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    void SetSubresourceMapState(uint32_t index, uint32_t mapType, uint32_t mapFlags) override;
    void UnmapSubresource(uint32_t index) override;
    uint8_t GetShadowFlag() const override { return m_ShadowFlag; }
    void SetShadowFlag(uint8_t flag) override { m_ShadowFlag = flag; }
    uint32_t GetSampleCount() const override { return m_SampleCount; }
    uint32_t GetSampleQuality() const override { return m_SampleQuality; }
    uint64_t GetSubresourceDataOrOverride(uint32_t index) const override;
    uint64_t GetOwner() const override { return m_Owner; }
    uint32_t GetDimension() const override { return m_Dimension; }
    void SetOwner(uint64_t owner) override { m_Owner = owner; }
    IResource* Clone(const void* data) override;
    uint32_t GetBindFlags() const override { return m_BindFlags; }
    uint32_t GetMiscFlags() const override { return m_MiscFlags; }
    uint32_t AddMapUse(uint32_t index) override;
    uint32_t ReleaseMapUse(uint32_t index) override;
    uint32_t GetMapUseCount(uint32_t index) const override;
    uint32_t GetMapType(uint32_t index) const override;
    uint32_t AcquireSubresource(uint32_t index) override;
    uint32_t ReleaseSubresource(uint32_t index) override;
    bool IsAnySubresourceInUse() const override;
    bool IsSubresourceInUse(uint32_t index) const override;
    uint32_t SetData(uint32_t index, const void* data) override;
    uint32_t GetDepthPitch(uint32_t index) const override;
    uint32_t GetRowPitch(uint32_t index) const override;
    CPendingTaskQueue* GetPendingTaskQueue() override { return &m_PendingTasks; }
    void SetSubresourceOverride(uint32_t index, uint64_t userValue, uint64_t privateCopy) override;
    uint64_t GetSubresourceUserValue(uint32_t index) const override;
    uint64_t GetSubresourceOverrideUnchecked(uint32_t index) const override;
    uint8_t GetPrivateCopyFlag() const override { return m_PrivateCopyFlag; }
    uint32_t Initialize(const D3D11DDIARG_CREATERESOURCE& description) override;
    uint64_t GetSubresourceSize(uint32_t level) const override;

protected:
    // Copies what a clone keeps of this twin, with one subresource record holding `data`.
    [[nodiscard]] bool InitializeClone(const CResource& source);

    SLevelDimensions* m_LevelDimensions = nullptr; // owned, one per level
    uint32_t m_MipLevels = 0;
    uint32_t m_ArraySize = 0;
    uint32_t m_Format = 0;
    uint32_t m_CreatedFormat = 0;
    uint64_t m_Owner = 0;
    uint32_t m_DirtyCount = 0;
    uint32_t m_Dimension = 0;
    uint32_t m_SampleCount = 0;
    uint32_t m_SampleQuality = 0;
    uint32_t m_TotalReferenceCount = 0;           // atomic
    SSubresourceRecord* m_Subresources = nullptr; // owned
    CSubresourceBits m_DirtyBits;
    uint32_t m_SubresourceCount = 0;
    uint32_t m_BindFlags = 0;
    uint32_t m_MiscFlags = 0;
    uint8_t m_ShadowFlag = 0;
    CPendingTaskQueue m_PendingTasks;
    uint8_t m_PrivateCopyFlag = 0;
};

// Buffers of every kind: the lock of the index-range caches and the structure stride.
class CBufferBase : public CResource {
public:
    uint32_t SetData(uint32_t index, const void* data) override;
    uint32_t Initialize(const D3D11DDIARG_CREATERESOURCE& description) override;
    [[nodiscard]] uint32_t GetStructureStride() const { return m_StructureStride; }
    // Makes this buffer a clone of `source`: one subresource, marked dirty.
    [[nodiscard]] bool InitializeCloneOf(const CBufferBase& source, uint32_t stride);

protected:
    std::mutex m_Lock;
    uint32_t m_StructureStride = 0;
};

class CConstantBuffer final : public CBufferBase {
public:
    IResource* Clone(const void* data) override;
    uint32_t Initialize(const D3D11DDIARG_CREATERESOURCE& description) override;
};

// The key of a cached index range: first index position and index count.
struct SIndexRangeKey {
    uint32_t FirstIndex;
    uint32_t IndexCount;
    bool operator<(const SIndexRangeKey& other) const
    {
        return FirstIndex != other.FirstIndex ? FirstIndex < other.FirstIndex : IndexCount < other.IndexCount;
    }
};

class CBuffer final : public CBufferBase {
public:
    ~CBuffer() override;

    void SetAllSubresourcesDirty(bool dirty) override;
    void SetSubresourceDirty(uint32_t index, bool dirty) override;
    void MapSubresource(uint32_t index, uint32_t mapType, uint32_t mapFlags,
                        const D3D10DDI_MAPPED_SUBRESOURCE& mapped) override;
    void SetSubresourceMapState(uint32_t index, uint32_t mapType, uint32_t mapFlags) override;
    void UnmapSubresource(uint32_t index) override;
    IResource* Clone(const void* data) override;
    uint32_t Initialize(const D3D11DDIARG_CREATERESOURCE& description) override;

    // Makes sure an index-range record exists for the draw's range: 0 or 0x8007000E. With `found`, also hands back
    // that record (the range's or the whole buffer's) taken under the same lock, which a later lookup might miss once
    // a build on another worker has dropped the caches.
    [[nodiscard]] uint32_t BuildIndexRangeInfo(SIndexAnalysisContext& context, const SIndexBinding& binding,
                                               const SDrawParameters& draw, CIndexRangeRef* found = nullptr);
    // The cached record for the range, or the whole-buffer record, or null.
    [[nodiscard]] CIndexRangeRef FindIndexRangeInfo(uint32_t format, uint32_t byteOffset, uint32_t firstIndex,
                                                    uint32_t indexCount);

    // Whether a write map or a stale mark since the last build makes the cached index ranges describe old data.
    [[nodiscard]] bool AreIndexRangesStale() const { return m_IndexRangesStale.load(std::memory_order_acquire); }

    // What the device layer keeps for stream output and automatic draws.
    uint32_t m_FilledSize = 0;
    uint8_t m_FilledSizeValid = 0;
    uint32_t m_StreamOutputFilledSize = 0;
    uint8_t m_DeviceFlag = 0;

private:
    struct SIndexFamily {
        CIndexRangeRef WholeBuffer;
        std::map<SIndexRangeKey, CIndexRangeRef> Ranges;
    };
    void DropIndexRanges();
    void MarkIndexRangesStale() { m_IndexRangesStale.store(true, std::memory_order_release); }

    SIndexFamily m_Indices32;
    SIndexFamily m_Indices16;
    // Set by every write map and every stale mark of the contents: the cached ranges no longer describe the data. It
    // is apart from the stale mark itself, which tells the device layer to refresh the CPU copy: a build on one
    // worker must not clear that mark while the copy still lacks what the application wrote since.
    std::atomic<bool> m_IndexRangesStale = false;
};

} // namespace DUDI
