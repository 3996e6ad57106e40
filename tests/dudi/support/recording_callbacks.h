// Plays the device layer for the pipeline's units: output buffers live between inaccessible guard pages and are
// themselves inaccessible while unmapped, so that a write past a mapping or through a stale pointer faults; every
// draw is recorded with the bytes it reads, so that a test can rebuild the primitives the graphics processor would
// receive. Maps and draws can be refused.
#pragma once

#include "dudi/pipeline/callbacks.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace DUDI::Testing {

class CGuardedBlock {
public:
    explicit CGuardedBlock(uint32_t size);
    ~CGuardedBlock();
    CGuardedBlock(const CGuardedBlock&) = delete;
    CGuardedBlock& operator=(const CGuardedBlock&) = delete;

    uint8_t* Data() const { return m_Data; }
    uint32_t Size() const { return m_Size; }
    // Makes the block writable, or inaccessible.
    void SetAccessible(bool accessible);

private:
    uint8_t* m_Base = nullptr;
    uint8_t* m_Data = nullptr;
    uint32_t m_Size = 0;
    size_t m_Reserved = 0;
};

struct SRecordedMap {
    BufferHandle Handle;
    OutputMapType Type;
    bool Refused;
};

// One draw as the graphics processor reads it: each vertex's bytes, in the order the draw uses them.
struct SRecordedDraw {
    bool Indexed;
    uint32_t Count;
    uint32_t VertexBufferDraws;
    uint32_t IndexBufferDraws;
    uint32_t Stride;
    std::vector<std::vector<uint8_t>> Vertices;
};

class CRecordingCallbacks final : public ICallbacks {
public:
    CRecordingCallbacks() = default;
    ~CRecordingCallbacks() override;

    void SetError(uint32_t code) override { Errors.push_back(code); }
    uint32_t AllocateVertexBuffer(uint32_t size, BufferHandle* handle) override;
    uint32_t AllocateIndexBuffer(uint32_t size, BufferHandle* handle) override;
    uint32_t ReleaseBuffer(BufferHandle handle) override;
    uint32_t MapBuffer(BufferHandle handle, uint32_t subresource, OutputMapType type, uint32_t flags,
                       void** data) override;
    uint32_t UnmapBuffer(BufferHandle handle, uint32_t subresource) override;
    uint32_t SetVertexBuffer(BufferHandle handle, uint32_t stride, uint32_t offset) override;
    uint32_t SetIndexBuffer(BufferHandle handle, uint32_t format, uint32_t offset) override;
    uint32_t SetOutputSignature(const SElementDeclaration* output, const SElementDeclaration* pixelInput) override
    {
        Signatures.push_back({output, pixelInput});
        return 0;
    }
    uint32_t SetOutputTopology(uint32_t topology) override
    {
        Topologies.push_back(topology);
        return 0;
    }
    uint32_t Draw(uint32_t vertexCount, uint32_t startVertex, uint32_t vertexBufferDraws) override;
    uint32_t DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex, uint32_t vertexBufferDraws,
                         uint32_t indexBufferDraws) override;

    // The buffer behind a handle; its bytes are readable only while it is mapped.
    CGuardedBlock& Buffer(BufferHandle handle) { return *m_Buffers[handle].Block; }
    bool IsMapped(BufferHandle handle) const { return m_Buffers[handle].Mapped; }

    // Given the map's number (from 0), whether to refuse it.
    std::function<bool(uint32_t)> RefuseMap = [](uint32_t) { return false; };
    // Given the draw's number (from 0), the result to return.
    std::function<uint32_t(uint32_t)> DrawResult = [](uint32_t) { return 0u; };

    std::vector<uint32_t> Errors;
    std::vector<SRecordedMap> Maps;
    std::vector<SRecordedDraw> Draws;
    // What the pipeline told of its output format, draw by draw: the output and pixel-input declarations, the
    // topology.
    std::vector<std::pair<const SElementDeclaration*, const SElementDeclaration*>> Signatures;
    std::vector<uint32_t> Topologies;
    uint32_t Releases = 0;

private:
    struct SBuffer {
        CGuardedBlock* Block;
        bool Mapped;
        bool Released;
    };
    uint32_t Allocate(uint32_t size, BufferHandle* handle);
    uint32_t NextDrawResult();
    std::vector<uint8_t> VertexBytes(uint32_t index) const;

    std::vector<SBuffer> m_Buffers;
    BufferHandle m_VertexBuffer = 0;
    uint32_t m_Stride = 0;
    uint32_t m_VertexOffset = 0;
    BufferHandle m_IndexBuffer = 0;
    uint32_t m_IndexOffset = 0;
    uint32_t m_DrawNumber = 0;
};

} // namespace DUDI::Testing
