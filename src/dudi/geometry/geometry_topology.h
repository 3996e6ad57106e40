// The geometry-shader unit's reading of topology codes: the input classes by vertices per primitive, and the output
// kinds.
#pragma once

#include "dudi/geometry/geometry_shader_unit.h"
#include "dudi/ia/topology.h"

#include <cstdint>

namespace DUDI::GeometryTopology {

constexpr uint32_t kPointList = Topology::PointList;
constexpr uint32_t kLineStrip = Topology::LineStrip;
constexpr uint32_t kTriangleStrip = Topology::TriangleStrip;
// The input class of patch lists takes its vertex count from the topology when it runs.
constexpr uint32_t kPatchVertices = 0;
constexpr uint32_t kNoClass = 0xFFFFFFFF;

// Vertices per input primitive by topology code, kPatchVertices for patch lists, or kNoClass.
constexpr uint32_t InputVertexCount(uint32_t topology)
{
    if (IsPatchList(topology)) {
        return kPatchVertices;
    }
    const bool classed = (topology >= Topology::PointList && topology <= Topology::TriangleStrip) ||
                         (topology >= Topology::LineListAdjacency && topology <= Topology::TriangleStripAdjacency);
    return classed ? PrimitiveVertices(topology) : kNoClass;
}

// The vertices of a patch list's primitive, or of a fixed class.
constexpr uint32_t VerticesOf(uint32_t k, uint32_t topology)
{
    return k == kPatchVertices ? PrimitiveVertices(topology) : k;
}

constexpr bool OutputKind(uint32_t topology, GeometryOutput* output)
{
    switch (topology) {
    case kPointList:
        *output = GeometryOutput::Points;
        return true;
    case kLineStrip:
        *output = GeometryOutput::LineStrip;
        return true;
    case kTriangleStrip:
        *output = GeometryOutput::TriangleStrip;
        return true;
    default:
        return false;
    }
}

// Vertices a restarted strip still needs before its first primitive, and the size of the window less one.
constexpr uint32_t WindowSize(GeometryOutput output)
{
    return static_cast<uint32_t>(output);
}

// The lane program's linkage that the shader object generated, or null where it has none.
inline LaneGatherOneRoutine LaneGatherOne(const CGeometryShader& shader)
{
    return reinterpret_cast<LaneGatherOneRoutine>(shader.m_InputGathering.m_Current->GetCode());
}

inline LaneGatherGroupRoutine LaneGatherGroup(const CGeometryShader& shader)
{
    return reinterpret_cast<LaneGatherGroupRoutine>(shader.m_PrimitiveRoutines.m_Current->GetCode());
}

inline LaneStoreRoutine LaneStoreOutputs(const CGeometryShader& shader)
{
    return reinterpret_cast<LaneStoreRoutine>(shader.m_OutputLinkage.m_Current->GetCode());
}

} // namespace DUDI::GeometryTopology
