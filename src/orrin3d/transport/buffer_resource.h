#pragma once

#include "orrin3d/transport/create_object.h"
#include "orrin3d/transport/resource.h"

#include <optional>

namespace Orrin3D {

// Linear memory; every resource that is not a surface is one.
class CBufferResource : public CResource {
public:
    template <typename Result>
    static Status Create(AllocationHandle allocation, uint32_t byteWidth, BindingMask usage,
                         Plinth::CRef<Result>& buffer)
    {
        return CreateObject<CBufferResource>(buffer, ResourceKind::Buffer, allocation, byteWidth, usage);
    }

    CBufferResource(ResourceKind kind, AllocationHandle allocation, uint32_t byteWidth, BindingMask usage,
                    uint32_t stride = 0)
        : CResource(kind, allocation, byteWidth, Tiling::Linear, usage), m_ByteWidth(byteWidth), m_Stride(stride)
    {
    }

    uint32_t GetByteWidth() const { return m_ByteWidth; }

    // 0 unless the buffer is structured.
    uint32_t GetStride() const { return m_Stride; }

protected:
    CBufferResource(SCloneOf clone, const CBufferResource& source)
        : CResource(clone), m_ByteWidth(source.m_ByteWidth), m_Stride(source.m_Stride)
    {
    }

private:
    CResource* NewClone() override { return new CBufferResource(SCloneOf{*this}, *this); }

    uint32_t m_ByteWidth;
    uint32_t m_Stride;
};

class CStructuredBufferResource : public CBufferResource {
public:
    template <typename Result>
    static Status Create(AllocationHandle allocation, uint32_t byteWidth, uint32_t stride, BindingMask usage,
                         Plinth::CRef<Result>& buffer)
    {
        return CreateObject<CStructuredBufferResource>(buffer, allocation, byteWidth, stride, usage);
    }

    CStructuredBufferResource(AllocationHandle allocation, uint32_t byteWidth, uint32_t stride, BindingMask usage)
        : CBufferResource(ResourceKind::Buffer, allocation, byteWidth, usage, stride)
    {
    }
};

class CConstantBufferResource : public CBufferResource {
public:
    template <typename Result>
    static Status Create(AllocationHandle allocation, uint32_t byteWidth, BindingMask usage,
                         Plinth::CRef<Result>& buffer)
    {
        return CreateObject<CConstantBufferResource>(buffer, ResourceKind::ConstantBuffer, allocation, byteWidth,
                                                     usage);
    }

    using CBufferResource::CBufferResource;

    // Where the CPU can read the current contents, so that gathering constants needs no lock.
    const void* GetCpuData() const { return m_CpuData; }
    void SetCpuData(const void* data) { m_CpuData = data; }

private:
    CConstantBufferResource(SCloneOf clone, const CBufferResource& source) : CBufferResource(clone, source) {}
    CResource* NewClone() override { return new CConstantBufferResource(SCloneOf{*this}, *this); }

    const void* m_CpuData = nullptr;
};

// How far stream output has filled a buffer: StartOffset, and RecordedStride for each vertex that the processor
// counted.
struct SStreamFill {
    uint32_t StartOffset = 0;
    uint32_t RecordedStride = 0;
    bool PositionKnown = false;
    // The counters may hold what was streamed since they last started from 0.
    bool Counting = false;
    // Welk: the vertices that the slot's index had room for when the buffer was placed there, and the most that the
    // draws since may have moved the index by. While that fits, no primitive found the buffer full and the index
    // stands where the writes end; it is unknown once a draw's count was, or after a command list placed the buffer.
    uint32_t Room = 0;
    std::optional<uint64_t> MostStreamed;
};

class CStreamBufferResource : public CBufferResource {
public:
    template <typename Result>
    static Status Create(AllocationHandle allocation, uint32_t byteWidth, BindingMask usage,
                         Plinth::CRef<Result>& buffer)
    {
        return CreateObject<CStreamBufferResource>(buffer, ResourceKind::StreamBuffer, allocation, byteWidth, usage);
    }

    using CBufferResource::CBufferResource;

    SStreamFill& Fill() { return m_Fill; }
    const SStreamFill& Fill() const { return m_Fill; }

private:
    CStreamBufferResource(SCloneOf clone, const CBufferResource& source) : CBufferResource(clone, source) {}
    CResource* NewClone() override { return new CStreamBufferResource(SCloneOf{*this}, *this); }

    SStreamFill m_Fill;
};

// These answer null for a resource of another kind.

inline CBufferResource* AsBuffer(CResource* resource)
{
    return resource && !IsSurfaceKind(resource->GetKind()) ? static_cast<CBufferResource*>(resource) : nullptr;
}

inline CConstantBufferResource* AsConstantBuffer(CResource* resource)
{
    const bool matches = resource && resource->GetKind() == ResourceKind::ConstantBuffer;
    return matches ? static_cast<CConstantBufferResource*>(resource) : nullptr;
}

inline CStreamBufferResource* AsStreamBuffer(CResource* resource)
{
    const bool matches = resource && resource->GetKind() == ResourceKind::StreamBuffer;
    return matches ? static_cast<CStreamBufferResource*>(resource) : nullptr;
}

// The buffer that the application made, behind the handle that a command list recorded with: its fill position is the
// one that the immediate context and every list move as they run.
inline CStreamBufferResource* AsOriginalStreamBuffer(CResource* resource)
{
    while (resource && resource->IsClone()) {
        resource = &resource->GetParent();
    }
    return AsStreamBuffer(resource);
}

} // namespace Orrin3D
