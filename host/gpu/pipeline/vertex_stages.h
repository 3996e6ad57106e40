#pragma once

#include "host/gpu/pipeline/programmable_stage.h"
#include "host/gpu/pipeline/tessellator.h"

namespace Host::Gpu {

class CVertexStage final : public CProgrammableStage {
public:
    explicit CVertexStage(SPipeline& pipeline) : CProgrammableStage(pipeline, Stage::Vertex) {}

    // Replaces each fetched vertex by what the kernel makes of it.
    void Shade(Primitives& primitives);
};

class CHullStage final : public CProgrammableStage {
public:
    explicit CHullStage(SPipeline& pipeline) : CProgrammableStage(pipeline, Stage::Hull) {}

    // Returns the patch's entry: the factors, the patch constants and the control points.
    Vertex Shade(const SPrimitive& patch);
};

class CDomainStage final : public CProgrammableStage {
public:
    explicit CDomainStage(SPipeline& pipeline) : CProgrammableStage(pipeline, Stage::Domain) {}

    std::vector<Vertex> Shade(const CTrackedMemory& patch, uint32_t patchId, const std::vector<DomainPoint>& points);
};

} // namespace Host::Gpu
