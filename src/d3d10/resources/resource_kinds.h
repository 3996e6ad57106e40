// The kinds of resources that lock their memory in a way of their own.
#pragma once

#include "d3d10/resources/resource.h"
#include "orrin3d/transport/buffer_state.h"
#include "plinth/linear_allocator.h"

namespace D3D10 {

// A buffer that keeps a lock that ignores synchronisation open until a lock that does not.
class CResourceBuffer : public CResource {
public:
    CResourceBuffer(IResourceHost& host, HANDLE runtimeHandle, ResourceClass resourceClass)
        : CResource(host, runtimeHandle, resourceClass)
    {
    }
    ~CResourceBuffer() override;

    HRESULT Lock(D3DDDICB_LOCK& lock) override;
    HRESULT Unlock() override;
    [[nodiscard]] bool MoveToAllocation(Orrin3D::AllocationHandle allocation) override;
    void LeaveAllocation() override;

    // What stream output writes through; null for other buffers.
    Orrin3D::CBufferState* GetStreamOutputState() const { return m_StreamState.Get(); }

protected:
    bool InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData) override;
    bool FinishCreation() override;

private:
    std::byte* m_PersistentAddress = nullptr;
    CRef<Orrin3D::CBufferState> m_StreamState;
};

// A vertex or index buffer that the application rewrites every frame. Each discard moves it to the next of up to 32
// allocations, all kept locked, so that the CPU need not wait for the processor.
class CResourceBufferVBIB : public CResource {
public:
    static constexpr uint32_t kMostEntries = 32;
    static constexpr uint64_t kMostBytes = 0x800000;

    CResourceBufferVBIB(IResourceHost& host, HANDLE runtimeHandle)
        : CResource(host, runtimeHandle, ResourceClass::VertexIndexBuffer)
    {
    }
    ~CResourceBufferVBIB() override;

    HRESULT Lock(D3DDDICB_LOCK& lock) override;
    // The allocations stay locked.
    HRESULT Unlock() override { return S_OK; }
    // The entries start over from the new memory alone.
    [[nodiscard]] bool MoveToAllocation(Orrin3D::AllocationHandle allocation) override;
    void LeaveAllocation() override;

    uint32_t GetEntryCount() const { return static_cast<uint32_t>(m_Entries.size()); }
    uint32_t GetCurrentEntry() const { return m_Current; }

protected:
    bool InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData) override;

private:
    struct SEntry {
        CRef<Orrin3D::CResource> Hardware;
        std::byte* Address = nullptr;
        // The discard of the whole ring moved the entry to memory that nothing has named since, and the ring has not
        // handed it out yet: no draw can read it, whatever the processor still runs.
        bool Fresh = false;
    };

    HRESULT Rename(uint32_t flags);
    HRESULT WaitForCurrent(uint32_t flags);
    // With `vouchEach`, each entry that no unsubmitted batch names is locked as such.
    HRESULT LockAll(uint32_t flags, bool vouchEach = false);
    void UnlockAll();
    // A new entry at the end, locked; false when there is no memory for one, a failed lock in `result`.
    bool Grow(HRESULT& result);

    std::vector<SEntry> m_Entries;
    uint32_t m_Current = 0;
};

// Constants: buffers that are rewritten whole take 64-byte slots from a block that stays locked, and the block grows
// or shrinks with the number of times it fills per frame. Other constant buffers are written through a CPU shadow.
class CResourceConstantBuffer : public CResource {
public:
    CResourceConstantBuffer(IResourceHost& host, HANDLE runtimeHandle)
        : CResource(host, runtimeHandle, ResourceClass::ConstantBuffer)
    {
    }
    ~CResourceConstantBuffer() override;

    HRESULT Lock(D3DDDICB_LOCK& lock) override;
    HRESULT Unlock() override;
    SMappedSubresource GetSubresourceLayout(uint32_t subresource, std::byte* base) const override;

    // Makes a fresh allocation, which a deferred context has just been given for a clone, the clone's block. False
    // when the block cannot be locked or its constant-buffer state not made.
    [[nodiscard]] bool MoveToAllocation(Orrin3D::AllocationHandle allocation) override;
    void LeaveAllocation() override;

    bool IsRing() const { return m_Ring; }
    uint32_t GetBlockSize() const { return m_BlockSize; }
    uint32_t GetSlotOffset() const { return m_SlotOffset; }
    // What the constant stream binds: the current slot of the block.
    Orrin3D::CConstantBufferState* GetState() const { return m_State.Get(); }

protected:
    D3D10DDI_MIPINFO GetLayoutMip() const override;
    bool InitializeContents(const D3D10_DDIARG_SUBRESOURCE_UP* initialData) override;

private:
    HRESULT LockBlock(uint32_t flags);
    void UnlockBlock();
    bool TakeSlot();
    HRESULT Wrap();
    void ReviewSize();
    void Resize(uint32_t size);
    void Publish();
    HRESULT LockShadow(D3DDDICB_LOCK& lock);

    bool m_Ring = false;
    uint32_t m_BlockSize = 0;
    uint32_t m_MinimumBlockSize = 0;
    uint32_t m_SlotOffset = 0;
    std::byte* m_BlockBase = nullptr;
    std::byte* m_LockedAddress = nullptr; // of the allocation, behind the shadow
    Plinth::CLinearAllocator<CAllocator> m_Slots;
    std::unique_ptr<std::byte[], Plinth::SFreeStorage> m_Shadow;
    CRef<Orrin3D::CConstantBufferState> m_State;
    uint32_t m_WrapsSinceReview = 0;
    uint32_t m_UnvouchedDiscards = 0; // of the block, since a lock last said that nothing unsubmitted uses it
    uint32_t m_PresentsAtReview = UINT32_MAX;
    bool m_SkipShrink = true;
    Orrin3D::AllocationHandle m_PendingRelease = 0;
};

// A volume: levels deeper than two slices are mapped through a linear copy in system memory, since their slices do not
// lie at one distance from each other.
class CResource3D : public CResource {
public:
    CResource3D(IResourceHost& host, HANDLE runtimeHandle) : CResource(host, runtimeHandle, ResourceClass::Texture3D) {}

    bool UsesSystemCopy() const override { return true; }
    bool FillSystemCopy(uint32_t subresource, std::byte* base, D3D10_DDI_MAP type, SMappedSubresource& mapped) override;
    bool FlushSystemCopy(uint32_t subresource) override;

protected:
    void SwapKindIdentity(CResource& other) override
    {
        std::swap(m_SystemCopies, static_cast<CResource3D&>(other).m_SystemCopies);
    }

private:
    struct SSystemCopy {
        std::unique_ptr<std::byte[], Plinth::SFreeStorage> Data;
        uint32_t RowPitch = 0;
        uint32_t DepthPitch = 0;
    };

    bool NeedsSystemCopy(uint32_t subresource) const
    {
        return subresource != 0 && GetSubresourceDepth(subresource) >= 3;
    }
    bool AllocateSystemCopy(uint32_t subresource);
    bool CopyToSystemCopy(uint32_t subresource, std::byte* base, D3D10_DDI_MAP type, SMappedSubresource& mapped);
    bool CopyFromSystemCopy(uint32_t subresource, std::byte* base);
    // The layout that the memory of the copy comes from: the linear twin's when there is one.
    CResource& Holder();

    std::vector<SSystemCopy> m_SystemCopies;
};

} // namespace D3D10
