#pragma once

#include "orrin3d/hardware/status.h"
#include "orrin3d/transport/binding_tracker.h"
#include "plinth/object.h"

#include <atomic>
#include <memory>

namespace Tallow {
struct ResourceInfo;
}

namespace Orrin3D {

class CBufferState;
struct SColorAuxiliaryRecord;
struct SDepthAuxiliaryTable;

// The kinds of resources and of their views. Raw and structured buffers differ from plain ones only as views.
enum class ResourceKind : uint32_t {
    None = 0,
    Surface1D = 1,
    Surface2D = 2,
    Surface3D = 3,
    SurfaceCube = 4,
    ConstantBuffer = 5,
    StreamBuffer = 8,
    Buffer = 9,
    RawBuffer = 10,
    StructuredBuffer = 11,
};

constexpr bool IsSurfaceKind(ResourceKind kind)
{
    return kind >= ResourceKind::Surface1D && kind <= ResourceKind::SurfaceCube;
}

enum class Tiling : uint32_t { Linear, TileX, TileY };
enum class Access : uint32_t { Read, Write };

// The runtime's name for a piece of graphics memory; 0 is none.
using AllocationHandle = uint32_t;

// Numbers the work of a context in the order in which the processor finishes it.
using Fence = uint64_t;

// A piece of graphics memory. A deferred context works on clones, which have binding state of their own, get an
// allocation only when a map renames theirs, and share all else with their source.
class CResource : public Plinth::CObject<CAllocator> {
public:
    ~CResource() override;

    static Status CreateFrom(CResource& source, Plinth::CRef<CResource>& clone);

    ResourceKind GetKind() const { return m_Kind; }
    BindingMask GetUsage() const { return m_Usage; }
    uint32_t GetSize() const { return m_Size; }
    Tiling GetTiling() const { return m_Tiling; }

    // A primary resource is its own parent.
    bool IsClone() const { return static_cast<bool>(m_Source); }
    CResource& GetParent() { return m_Source ? *m_Source : *this; }
    const CResource& GetParent() const { return m_Source ? *m_Source : *this; }

    SBindingTracker& Tracker() { return m_Tracker; }
    const SBindingTracker& Tracker() const { return m_Tracker; }

    // Shaders only read it as long as it was last bound for reading.
    Access GetBoundAccess() const { return m_Tracker.Kind == BindingKind::Read ? Access::Read : Access::Write; }

    AllocationHandle GetAllocationHandle() const { return m_Allocation; }
    AllocationHandle GetSourceAllocationHandle() const { return m_SourceAllocation; }

    // After a discard: moves the resource to other memory and has its bindings emitted again.
    void SetAllocationHandle(AllocationHandle allocation);

    // The fence of the last work that uses the resource in this way.
    Fence GetFence(Access access) const { return m_Fences[static_cast<uint32_t>(access)]; }
    void SetFence(Access access, Fence fence) { m_Fences[static_cast<uint32_t>(access)] = fence; }

    // Where an allocation table last put it. Only a hint: all contexts share it.
    uint32_t GetAllocationTableIndex() const { return m_AllocationTableIndex.load(std::memory_order_relaxed); }
    void SetAllocationTableIndex(uint32_t index) { m_AllocationTableIndex.store(index, std::memory_order_relaxed); }

    // Every batch needs the state heaps, so ending a batch early for their sake would gain nothing.
    virtual bool IsExemptFromBudget() const { return false; }

    // The getters below answer with the parent's where the resource has nothing of its own.

    // The layout belongs to whoever made the allocation.
    const Tallow::ResourceInfo* GetLayout() const;
    void SetLayout(const Tallow::ResourceInfo* layout) { m_Layout = layout; }

    // Where the application has the resource mapped. A clone shares it with its source.
    void* GetMappedAddress() const { return m_Source ? m_Source->GetMappedAddress() : m_MappedAddress; }
    void SetMappedAddress(void* address);

    // The buffer in which stream output keeps its write offsets for this resource.
    CBufferState* GetCounterBuffer() const;
    void SetCounterBuffer(CBufferState* buffer);
    bool OwnsCounterBuffer() const { return static_cast<bool>(m_CounterBuffer); }

    // Auxiliary data describes the memory, so the setters too go to the parent.
    SDepthAuxiliaryTable* GetDepthAuxiliaryTable() const;
    void SetDepthAuxiliaryTable(std::unique_ptr<SDepthAuxiliaryTable> table);
    SColorAuxiliaryRecord* GetColorAuxiliaryRecord() const;
    void SetColorAuxiliaryRecord(std::unique_ptr<SColorAuxiliaryRecord> record);

    // Exchanges the memory of two resources of one class, and all that describes it.
    virtual void SwapIdentity(CResource& other);

protected:
    struct SCloneOf {
        CResource& Source;
    };

    CResource(ResourceKind kind, AllocationHandle allocation, uint32_t size, Tiling tiling, BindingMask usage);
    explicit CResource(SCloneOf clone);

    // For a resource that makes its own allocation after it is constructed.
    void AdoptAllocation(AllocationHandle allocation, uint32_t size, Tiling tiling = Tiling::Linear);

private:
    // Null when memory ran out.
    virtual CResource* NewClone() = 0;
    CResource& GetRoot() { return m_Source ? m_Source->GetRoot() : *this; }

    ResourceKind m_Kind;
    BindingMask m_Usage;
    Plinth::CRef<CResource> m_Source;
    SBindingTracker m_Tracker;
    AllocationHandle m_Allocation = 0;
    AllocationHandle m_SourceAllocation;
    std::atomic<uint32_t> m_AllocationTableIndex = 0;
    uint32_t m_Size;
    Tiling m_Tiling;
    Fence m_Fences[2] = {};
    const Tallow::ResourceInfo* m_Layout = nullptr;
    void* m_MappedAddress = nullptr;
    Plinth::CRef<CBufferState> m_CounterBuffer;
    std::unique_ptr<SDepthAuxiliaryTable> m_DepthAuxiliary;
    std::unique_ptr<SColorAuxiliaryRecord> m_ColorAuxiliary;
};

} // namespace Orrin3D
