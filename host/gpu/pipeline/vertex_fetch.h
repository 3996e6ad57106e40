#pragma once

#include "host/gpu/pipeline/pipeline.h"
#include "host/gpu/pipeline/primitive.h"

namespace Host::Gpu {

// Turns a primitive command into primitives of fetched vertices, one instance at a time.
class CVertexFetch {
public:
    CVertexFetch(SPipeline& pipeline, const SCommand& primitive);

    // 0 if the draw has no whole primitive or the topology filter drops it.
    uint32_t InstanceCount() const { return m_InstanceCount; }

    // An index that occurs twice gives the same vertex.
    Primitives Fetch(uint32_t instance);

private:
    void DecodeParameters(const SCommand& primitive);
    std::optional<uint32_t> IndexAt(uint32_t position) const;
    Vertex FetchVertex(uint32_t vertexId, uint32_t instance) const;
    Texel FetchElement(uint32_t word, uint32_t vertexId, uint32_t instance) const;
    const SVertexBuffer& Buffer(uint32_t slot) const;

    SPipeline& m_Pipeline;
    const CHeldState& m_State;
    uint32_t m_Topology = 0;
    bool m_Indexed = false;
    uint32_t m_VertexCount = 0;
    uint32_t m_StartVertex = 0;
    uint32_t m_InstanceCount = 0;
    uint32_t m_StartInstance = 0;
    uint32_t m_BaseVertex = 0;
};

} // namespace Host::Gpu
