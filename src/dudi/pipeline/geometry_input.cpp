/*
 * Decides whether a draw's primitives suit the bound geometry shader, by comparing the vertex
 * count it declares with that of the topology feeding it, which is the tessellator's output when
 * the draw tessellates.
 */
#include "dudi/pipeline/geometry_input.h"

#include "dudi/ia/topology.h"
#include "dudi/objects/shader.h"

#include <iterator>

namespace DUDI {

uint32_t TessellatorOutputTopology(const SDrawState& state)
{
    constexpr uint32_t kTopologies[] = {0, Topology::PointList, Topology::LineList, Topology::TriangleList,
                                        Topology::TriangleList};
    // The hull shader is dereferenced untested, so callers must first know that one is bound.
    const uint32_t primitive = static_cast<const CHullShader*>(state.Binding(Stage::Hull).Shader)->m_OutputPrimitive;
    return primitive < std::size(kTopologies) ? kTopologies[primitive] : 0;
}

bool GeometryShaderTakesTheDrawnPrimitives(const SDrawState& state)
{
    const auto* geometry = static_cast<const CGeometryShader*>(state.Binding(Stage::Geometry).Shader);
    if (!geometry || !geometry->m_Compiled) {
        return true;
    }
    // All three conditions are needed; otherwise the drawn topology is compared directly.
    const bool tessellates =
        state.Binding(Stage::Hull).Shader && state.Binding(Stage::Domain).Shader && IsPatchList(state.Topology);
    const uint32_t topology = tessellates ? TessellatorOutputTopology(state) : state.Topology;
    return PrimitiveVertices(topology) == geometry->InputPrimitiveVertexCount();
}

} // namespace DUDI
