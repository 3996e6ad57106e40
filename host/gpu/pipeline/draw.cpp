/*
 * Takes a draw command from vertex fetch to setup. Draw fetches one instance at a time and passes
 * its primitives to CDraw::Run, which sends them through whichever of the vertex, tessellation and
 * geometry stages are on, each working on the result of the one before. The stages are built once
 * and serve all instances of the draw.
 */
#include "host/gpu/pipeline/geometry_stage.h"
#include "host/gpu/pipeline/setup.h"
#include "host/gpu/pipeline/stream_output.h"
#include "host/gpu/pipeline/vertex_fetch.h"
#include "host/gpu/pipeline/vertex_stages.h"

namespace Host::Gpu {
namespace {

class CDraw {
public:
    explicit CDraw(SPipeline& pipeline)
        : m_Pipeline(pipeline), m_Vertex(pipeline), m_Hull(pipeline), m_Domain(pipeline),
          m_Geometry(CGeometryStage::Create(pipeline)), m_Setup(pipeline)
    {
        // TessellateAll uses hull stage, tessellator and domain stage as one step, so they must
        // agree. On Welk this is false, and an enabled hull or domain stage fails.
        const bool tessellates = !pipeline.State.IsWelk() && Bit(pipeline.State.Get(Command::Tessellator)[1], 0);
        if (m_Hull.IsEnabled() != tessellates || m_Domain.IsEnabled() != tessellates) {
            Fail("hull stage, tessellator and domain stage are not all on or all off");
        }
    }

    void Run(Primitives primitives)
    {
        if (m_Vertex.IsEnabled()) {
            m_Vertex.Shade(primitives);
        }
        if (m_Hull.IsEnabled()) {
            primitives = TessellateAll(primitives);
        }
        if (m_Geometry->IsEnabled()) {
            primitives = m_Geometry->Shade(std::move(primitives));
        }
        for (const SPrimitive& primitive : primitives) {
            // Adjacent vertices are of use only up to the geometry stage; stream output and setup
            // get the primitive without them.
            const SPrimitive plain = primitive.WithoutAdjacency();
            // Welk's geometry stage has done its stream output already, so only the question of
            // rendering is left. On Ryss, StreamOut runs here for each primitive and its result
            // decides.
            if (m_Pipeline.State.IsWelk() ? WelkRenders() : StreamOut(m_Pipeline, plain)) {
                m_Setup.Draw(plain);
            }
        }
    }

private:
    bool WelkRenders() const
    {
        return !m_Geometry->IsEnabled() || Bit(m_Pipeline.State.Get(Command::GeometryStage)[5], 8);
    }

    Primitives TessellateAll(const Primitives& patches)
    {
        for (const SPrimitive& patch : patches) {
            if (patch.Kind != Shape::Patch) {
                Fail("the hull stage is on, but the topology is not a patch list");
            }
        }
        // Hull entries are matched to patches by position, so entries[p] must belong to
        // patches[p].
        const std::vector<Vertex> entries = m_Hull.Shade(patches);
        Primitives primitives;
        for (size_t p = 0; p < patches.size(); ++p) {
            const SPrimitive& patch = patches[p];
            const Vertex& entry = entries[p];
            const STessellation mesh = Tessellate(m_Pipeline.State.Get(Command::Tessellator), *entry);
            // Each point of the mesh is shaded once, and primitives that name the same point take
            // the same vertex.
            const std::vector<Vertex> vertices = m_Domain.Shade(*entry, patch.Id, mesh.Points);
            for (const std::vector<uint32_t>& points : mesh.Primitives) {
                // All primitives of a patch carry its id.
                SPrimitive& primitive = primitives.emplace_back(SPrimitive{mesh.Kind, false, {}, patch.Id});
                for (const uint32_t point : points) {
                    primitive.Vertices.push_back(vertices[point]);
                }
            }
        }
        return primitives;
    }

    SPipeline& m_Pipeline;
    CVertexStage m_Vertex;
    CHullStage m_Hull;
    CDomainStage m_Domain;
    std::unique_ptr<CGeometryStage> m_Geometry;
    CSetup m_Setup;
};

} // namespace

bool IsDepthResolve(const CHeldState& state)
{
    const uint32_t operations = state.Get(Command::PixelDispatch)[state.IsWelk() ? 4 : 1];
    return Bits(operations, 27, 28) != 0 || (!state.IsWelk() && Bit(state.Get(Command::PixelStage)[4], 6));
}

void Draw(SPipeline& pipeline, const SCommand& primitive)
{
    CVertexFetch fetch(pipeline, primitive);
    // Leaves before CDraw is built, so a skipped draw does not run the checks of its constructor
    // either.
    if (fetch.InstanceCount() == 0 || IsDepthResolve(pipeline.State)) {
        return;
    }
    CDraw draw(pipeline);
    for (uint32_t instance = 0; instance < fetch.InstanceCount(); ++instance) {
        draw.Run(fetch.Fetch(instance));
    }
}

} // namespace Host::Gpu
