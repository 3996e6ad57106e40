/*
 * Base for geometry stages: a derived class supplies RunThreads, and Cut turns the vertices
 * gathered in m_Run into primitives.
 */
#pragma once

#include "host/gpu/pipeline/programmable_stage.h"

namespace Host::Gpu {

class CGeometryStage : public CProgrammableStage {
public:
    static std::unique_ptr<CGeometryStage> Create(SPipeline& pipeline);

    explicit CGeometryStage(SPipeline& pipeline)
        : CProgrammableStage(pipeline, Stage::Geometry), m_Command(m_Held.Get(Command::GeometryStage))
    {
    }

    Primitives Shade(Primitives inputs);

protected:
    virtual bool DiscardsAdjacency() const = 0;
    virtual void RunThreads(const Primitives& inputs) = 0;

    // Turns the vertices since the last cut into primitives.
    void Cut(uint32_t topology, uint32_t primitiveId, uint32_t stream = 0);

    // Bound from m_Held, which is ready by then because the base class is constructed before this
    // member.
    const SCommand& m_Command;
    std::vector<Vertex> m_Run;

private:
    Primitives m_Outputs;
};

} // namespace Host::Gpu
