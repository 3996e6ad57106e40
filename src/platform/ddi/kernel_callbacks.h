// The runtime's callbacks that lead to the kernel-mode driver.
#pragma once

#include "platform/ddi/base_types.h"

// The private data is a bare pointer and byte count, because its layout is a matter between this
// driver and the kernel-mode driver. The record is passed as const, yet the buffer it points to is
// writable and takes the answer.
struct D3DDDICB_QUERYADAPTERINFO {
    void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
};

struct D3DDDI_ADAPTERCALLBACKS {
    HRESULT (*pfnQueryAdapterInfoCb)(HANDLE hAdapter, const D3DDDICB_QUERYADAPTERINFO*);
    HRESULT (*pfnGetMultisampleMethodListCb)(HANDLE hAdapter, void*);
};

enum D3DDDI_ALLOCATIONFLAGS : uint32_t {
    D3DDDI_ALLOCATION_PRIMARY = 0x1,
};

enum D3DDDI_ALLOCATIONINFO_FLAGS : uint32_t {
    D3DDDI_ALLOCATIONINFO_PRIMARY = 0x1,
};

// An element of the array in D3DDDICB_ALLOCATE. The callback writes the new kernel handle to
// hAllocation, so the array there is not const.
struct D3DDDI_ALLOCATIONINFO {
    D3DKMT_HANDLE hAllocation;
    const void* pSystemMem;
    void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
    uint32_t VidPnSourceId;
    uint32_t Flags;
};

struct D3DDDI_OPENALLOCATIONINFO {
    D3DKMT_HANDLE hAllocation;
    const void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
};

// hResource is the runtime's pointer-sized handle, while hKMResource is the kernel's 32-bit one
// and comes back from the call. The two kinds are not interchangeable.
struct D3DDDICB_ALLOCATE {
    const void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
    HANDLE hResource;
    D3DKMT_HANDLE hKMResource;
    uint32_t NumAllocations;
    D3DDDI_ALLOCATIONINFO* pAllocationInfo;
};

// Here and in the next two records, either the resource or the list names the allocations.
struct D3DDDICB_DEALLOCATE {
    HANDLE hResource;
    uint32_t NumAllocations;
    const D3DKMT_HANDLE* HandleList;
};

struct D3DDDICB_SETPRIORITY {
    HANDLE hResource;
    uint32_t NumAllocations;
    const D3DKMT_HANDLE* HandleList;
    // Runs parallel to HandleList: entry i is the priority of handle i.
    const uint32_t* pPriorities;
};

enum D3DDDI_RESIDENCYSTATUS : uint32_t {
    D3DDDI_RESIDENCYSTATUS_RESIDENTINGPUMEMORY = 1,
    D3DDDI_RESIDENCYSTATUS_RESIDENTINSHAREDMEMORY = 2,
    D3DDDI_RESIDENCYSTATUS_NOTRESIDENT = 3,
};

struct D3DDDICB_QUERYRESIDENCY {
    HANDLE hResource;
    uint32_t NumAllocations;
    const D3DKMT_HANDLE* HandleList;
    // The caller's array for the answers, with room for one per listed handle. The callback writes
    // to it although the record itself is const.
    D3DDDI_RESIDENCYSTATUS* pResidencyStatus;
};

struct D3DDDICB_SETDISPLAYMODE {
    D3DKMT_HANDLE hPrimaryAllocation;
    uint32_t PrivateDriverFormatAttribute;
};

// Single bits to be combined in D3DDDICB_LOCK::Flags, such as 0x2 | 0x80 = 0x82 for a write-only,
// discarding lock. That field is a plain integer because an OR of these enumerators yields one.
enum D3DDDICB_LOCKFLAGS : uint32_t {
    D3DDDI_LOCK_READONLY = 0x1,
    D3DDDI_LOCK_WRITEONLY = 0x2,
    D3DDDI_LOCK_DONOTWAIT = 0x4,
    D3DDDI_LOCK_IGNORESYNC = 0x8,
    D3DDDI_LOCK_LOCKENTIRE = 0x10,
    D3DDDI_LOCK_DONOTEVICT = 0x20,
    D3DDDI_LOCK_ACQUIREAPERTURE = 0x40,
    D3DDDI_LOCK_DISCARD = 0x80,
    D3DDDI_LOCK_NOEXISTINGREFERENCE = 0x100,
    D3DDDI_LOCK_USEALTERNATEVA = 0x200,
    D3DDDI_LOCK_IGNOREREADSYNC = 0x400,
};

struct D3DDDICB_LOCK {
    D3DKMT_HANDLE hAllocation; // A discarding lock may hand back another.
    uint32_t PrivateDriverData;
    uint32_t NumPages;
    const uint32_t* pPages;
    void* pData;
    uint32_t Flags;
};

struct D3DDDICB_UNLOCK {
    uint32_t NumAllocations;
    const D3DKMT_HANDLE* phAllocations;
};

enum D3DDDI_ESCAPEFLAGS : uint32_t {
    D3DDDI_ESCAPE_HARDWAREACCESS = 0x1,
};

struct D3DDDICB_ESCAPE {
    HANDLE hDevice;
    uint32_t Flags;
    void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
    HANDLE hContext;
};

enum D3DDDI_ALLOCATIONLISTFLAGS : uint32_t {
    D3DDDI_ALLOCATIONLIST_WRITEOPERATION = 0x1,
};

struct D3DDDI_ALLOCATIONLIST {
    D3DKMT_HANDLE hAllocation;
    uint32_t Flags;
};

// Tells where in the command buffer an address has to be filled in. With AllocationIndex 2,
// AllocationOffset 0x100 and PatchOffset 0x40, the address of entry 2 of the allocation list plus
// 0x100 goes to byte 0x40.
struct D3DDDI_PATCHLOCATIONLIST {
    uint32_t AllocationIndex;
    uint32_t SlotId; // The low 24 bits.
    uint32_t DriverId;
    uint32_t AllocationOffset;
    uint32_t PatchOffset;
    uint32_t SplitOffset;
};

// The ordinal, affinity, flags and private data go in; the context handle and the first three
// buffers with their sizes come out. Later buffers come from D3DDDICB_RENDER.
struct D3DDDICB_CREATECONTEXT {
    uint32_t NodeOrdinal;
    uint32_t EngineAffinity;
    uint32_t Flags;
    void* pPrivateDriverData;
    uint32_t PrivateDriverDataSize;
    HANDLE hContext;
    void* pCommandBuffer;
    uint32_t CommandBufferSize;
    D3DDDI_ALLOCATIONLIST* pAllocationList;
    uint32_t AllocationListSize;
    D3DDDI_PATCHLOCATIONLIST* pPatchLocationList;
    uint32_t PatchLocationListSize;
};

struct D3DDDICB_DESTROYCONTEXT {
    HANDLE hContext;
};

// Fixes the length of the array in D3DDDICB_RENDER, so BroadcastContextCount must not exceed 64.
inline constexpr uint32_t D3DDDI_MAX_BROADCAST_CONTEXT = 64;

enum D3DDDICB_RENDERFLAGS : uint32_t {
    D3DDDI_RENDER_RESIZECOMMANDBUFFER = 0x1,
    D3DDDI_RENDER_RESIZEALLOCATIONLIST = 0x2,
    D3DDDI_RENDER_RESIZEPATCHLOCATIONLIST = 0x4,
};

// The three sizes are requests on the way in, when their flag is set, and answers on the way out.
struct D3DDDICB_RENDER {
    uint32_t CommandLength;
    uint32_t CommandOffset;
    uint32_t NumAllocations;
    uint32_t NumPatchLocations;
    // After a successful submission, recording has to go on in the buffers returned here and
    // below, not in the ones just submitted.
    void* pNewCommandBuffer;
    uint32_t NewCommandBufferSize;
    D3DDDI_ALLOCATIONLIST* pNewAllocationList;
    uint32_t NewAllocationListSize;
    D3DDDI_PATCHLOCATIONLIST* pNewPatchLocationList;
    uint32_t NewPatchLocationListSize;
    uint32_t Flags;
    HANDLE hContext;
    uint32_t BroadcastContextCount;
    HANDLE BroadcastContext[D3DDDI_MAX_BROADCAST_CONTEXT];
    uint32_t QueuedBufferCount;
};

using PFND3DDDI_ESCAPECB = HRESULT (*)(HANDLE hAdapter, const D3DDDICB_ESCAPE*);

// The type of the callbacks that this driver never makes, whose records are therefore not declared.
using PFND3DDDI_UNUSEDCB = HRESULT (*)(HANDLE hDevice, void*);

// The runtime fills this table and the driver calls through it by position, so the order is part
// of the binary interface. Unused callbacks keep their slots for that reason: without
// pfnPresentCb, pfnRenderCb would move from byte 48 to byte 40.
struct D3DDDI_DEVICECALLBACKS {
    HRESULT (*pfnAllocateCb)(HANDLE hDevice, D3DDDICB_ALLOCATE*);
    HRESULT (*pfnDeallocateCb)(HANDLE hDevice, const D3DDDICB_DEALLOCATE*);
    HRESULT (*pfnSetPriorityCb)(HANDLE hDevice, const D3DDDICB_SETPRIORITY*);
    HRESULT (*pfnQueryResidencyCb)(HANDLE hDevice, const D3DDDICB_QUERYRESIDENCY*);
    HRESULT (*pfnSetDisplayModeCb)(HANDLE hDevice, D3DDDICB_SETDISPLAYMODE*);
    PFND3DDDI_UNUSEDCB pfnPresentCb;
    HRESULT (*pfnRenderCb)(HANDLE hDevice, D3DDDICB_RENDER*);
    HRESULT (*pfnLockCb)(HANDLE hDevice, D3DDDICB_LOCK*);
    HRESULT (*pfnUnlockCb)(HANDLE hDevice, const D3DDDICB_UNLOCK*);
    // Unlike its neighbours it takes the adapter's handle first; the device is named inside the
    // record.
    PFND3DDDI_ESCAPECB pfnEscapeCb;
    PFND3DDDI_UNUSEDCB pfnCreateOverlayCb;
    PFND3DDDI_UNUSEDCB pfnUpdateOverlayCb;
    PFND3DDDI_UNUSEDCB pfnFlipOverlayCb;
    PFND3DDDI_UNUSEDCB pfnDestroyOverlayCb;
    HRESULT (*pfnCreateContextCb)(HANDLE hDevice, D3DDDICB_CREATECONTEXT*);
    HRESULT (*pfnDestroyContextCb)(HANDLE hDevice, const D3DDDICB_DESTROYCONTEXT*);
    PFND3DDDI_UNUSEDCB pfnCreateSynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnDestroySynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnWaitForSynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnSignalSynchronizationObjectCb;
    PFND3DDDI_UNUSEDCB pfnSetAsyncCallbacksCb;
    PFND3DDDI_UNUSEDCB pfnSetDisplayPrivateDriverFormatCb;
};

// Catches a slot that is added or dropped, but not two that are swapped, as all have the same
// size.
static_assert(sizeof(D3DDDI_DEVICECALLBACKS) == 22 * sizeof(void*));
static_assert(sizeof(D3DDDI_ALLOCATIONLIST) == 8 && sizeof(D3DDDI_PATCHLOCATIONLIST) == 24);
// These sizes include padding and hold for 8-byte pointers. With 4-byte pointers
// D3DDDI_ALLOCATIONINFO would take 24 bytes and the build would stop here.
static_assert(sizeof(D3DDDI_ALLOCATIONINFO) == 40 && sizeof(D3DDDICB_LOCK) == 40 && sizeof(D3DDDICB_ESCAPE) == 40);
