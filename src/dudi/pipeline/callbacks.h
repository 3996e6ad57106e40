// What the pipeline asks of the device layer: the output buffers into which it writes transformed vertices and
// indices, and the graphics processor's draws of them. Every operation but SetError returns 0 on success.
#pragma once

#include <cstdint>

namespace DUDI {

struct SElementDeclaration;

// The handle of an output buffer: the device layer's slot number.
using BufferHandle = uint64_t;
// A draw count that leaves the buffer's reuse to later draws.
constexpr uint32_t kNoDrawCount = 0xFFFFFFFF;

enum class OutputMapType : uint32_t { Write = 2, WriteDiscard = 4 };

class ICallbacks {
public:
    virtual ~ICallbacks() = default;
    virtual void SetError(uint32_t code) = 0;
    virtual uint32_t AllocateVertexBuffer(uint32_t size, BufferHandle* handle) = 0;
    virtual uint32_t AllocateIndexBuffer(uint32_t size, BufferHandle* handle) = 0;
    virtual uint32_t ReleaseBuffer(BufferHandle handle) = 0;
    virtual uint32_t MapBuffer(BufferHandle handle, uint32_t subresource, OutputMapType type, uint32_t flags,
                               void** data) = 0;
    virtual uint32_t UnmapBuffer(BufferHandle handle, uint32_t subresource) = 0;
    virtual uint32_t SetVertexBuffer(BufferHandle handle, uint32_t stride, uint32_t offset) = 0;
    virtual uint32_t SetIndexBuffer(BufferHandle handle, uint32_t format, uint32_t offset) = 0;
    virtual uint32_t SetOutputSignature(const SElementDeclaration* output, const SElementDeclaration* pixelInput) = 0;
    virtual uint32_t SetOutputTopology(uint32_t topology) = 0;
    // Queue an ordered draw of what was recorded; a draw count other than kNoDrawCount is the number of draws after
    // which the buffer's slot may be reused.
    virtual uint32_t Draw(uint32_t vertexCount, uint32_t startVertex, uint32_t vertexBufferDraws) = 0;
    virtual uint32_t DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                                 uint32_t vertexBufferDraws, uint32_t indexBufferDraws) = 0;
};

} // namespace DUDI
