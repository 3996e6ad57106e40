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

    // Returns each patch's entry: the factors, the patch constants and the control points. Several patches are in
    // flight at once, each with its own arrival counter, and their threads run interleaved.
    std::vector<Vertex> Shade(std::span<const SPrimitive> patches);

private:
    static constexpr size_t kPatchesInFlight = 8;
    // Where dword 2 of a thread's header names its patch's counter among the semaphores.
    static constexpr uint32_t kCounterShift = 24;

    std::vector<Vertex> ShadeInFlight(std::span<const SPrimitive> patches);
};

class CDomainStage final : public CProgrammableStage {
public:
    explicit CDomainStage(SPipeline& pipeline) : CProgrammableStage(pipeline, Stage::Domain) {}

    std::vector<Vertex> Shade(const CTrackedMemory& patch, uint32_t patchId, const std::vector<DomainPoint>& points);
};

} // namespace Host::Gpu
