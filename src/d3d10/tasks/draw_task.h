// A draw that runs its geometry on the CPU: the routine that cuts its work into pieces, one task per piece in one
// batch, and the snapshots of the device's state that the pieces share.
#pragma once

#include "d3d10/tasks/resource_walk.h"
#include "d3d10/tasks/task.h"
#include "dudi/objects/draw_state.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace D3D10 {

// Work below twice this is never cut; above it a piece gets at least this much.
constexpr uint32_t kDrawPieceWork = 256;

// The device's pool of state records, from which each CPU draw takes the snapshot its pieces share, and to which the
// batch's last piece gives it back at retirement.
class CStateSnapshotPool {
public:
    CStateSnapshotPool() = default;
    ~CStateSnapshotPool();
    CStateSnapshotPool(const CStateSnapshotPool&) = delete;
    CStateSnapshotPool& operator=(const CStateSnapshotPool&) = delete;

    // Builds `capacity` records: false without memory, with those made kept.
    [[nodiscard]] bool Fill(uint32_t capacity);
    // Null when every record is out.
    DUDI::SDrawState* Take();
    void Return(DUDI::SDrawState* snapshot);
    uint32_t GetFreeCount();
    uint32_t GetCapacity() const { return m_Capacity; }

private:
    std::mutex m_Section;
    std::vector<DUDI::SDrawState*> m_Free;
    std::vector<DUDI::SDrawState*> m_All;
    uint32_t m_Capacity = 0;
};

// The units of work of a draw: vertices, indices, or instances times either.
uint32_t GetDrawWork(const SDrawRecord& draw);
// Primitives that `vertices` input vertices make in `topology`, and the vertices of one output primitive.
uint32_t GetTopologyPrimitiveCount(uint32_t topology, uint32_t vertices);
uint32_t GetTopologyVertexCount(uint32_t topology);

// Whether an indexed strip may be cut: only when the index buffer's current range record shows the draw's indices in
// one segment, for a cut restarts the strip where a piece does not.
bool IsIndexedStripOneSegment(const SDrawRecord& draw, const DUDI::SDrawState& state);

// Fills the first `count` (1 to 20) pieces of the draw and answers in `overlap` how many vertices more than one piece
// runs. The pieces must be zeroed.
void SplitDrawWork(const SDrawRecord& draw, const DUDI::SDrawState& state, SDrawPiece* pieces, uint32_t count,
                   uint32_t& overlap);
void SplitListWork(uint32_t work, uint32_t topology, SDrawPiece* pieces, uint32_t count, uint32_t& overlap);
void SplitStripWork(uint32_t work, uint32_t topology, SDrawPiece* pieces, uint32_t count, uint32_t& overlap);
void SplitInstancedWork(uint32_t instances, SDrawPiece* pieces, uint32_t count, const DUDI::SDrawState& state);
// The output vertices each piece is expected to write, for planning stream-output offsets.
void EstimatePieceOutput(const DUDI::SDrawState& state, SDrawPiece* pieces, uint32_t count);

// Every copy a CPU draw reads or writes: the geometry stages' inputs, the stream-output targets the shader writes,
// the pixel stage's inputs and the output merger's views. The device pins them when it queues the draw, and the
// retirement of its last piece releases them.
void ApplyDrawResources(CpuCopyPhase phase, SDeviceLock& lock, DUDI::SDrawState& snapshot, bool indexed);

// One piece of a CPU draw. The device pins the geometry stages' CPU copies when it records the draw
// (ApplyGeometryStageResources with CpuCopyPhase::Pin); each piece brings them up to date before it runs, and the last
// piece's retirement gives the pins back.
class CDrawTask final : public IAsyncTask {
public:
    CDrawTask(const SParameters& parameters, const SDrawRecord& draw, DUDI::SDrawState* snapshot,
              CStateSnapshotPool* pool)
        : IAsyncTask(parameters), m_Draw(draw), m_Snapshot(snapshot), m_Pool(pool)
    {
    }

    void ExecuteAsync(DUDI::IPipeline& pipeline) override;
    void Retire() override;
    uint32_t CollectReadDependencies(CHazardTrackers& trackers, IAsyncTask** earliest) override;
    uint32_t CollectWriteDependencies(CHazardTrackers& trackers, IAsyncTask** earliest) override;
    void Dump() const override;

    const SDrawRecord& GetDraw() const { return m_Draw; }
    DUDI::SDrawState* GetSnapshot() const { return m_Snapshot; }

private:
    uint32_t ApplyRegisteredUses(CHazardTrackers& trackers, HazardPass pass) override;
    // Takes one pass over each use the task tracks, in the rows' order.
    uint32_t ApplyBatchUses(CHazardTrackers& trackers, HazardPass pass, IAsyncTask** earliest);
    uint32_t ApplyOrderedWrites(CHazardTrackers& trackers, HazardPass pass, IAsyncTask** earliest);

    SDrawRecord m_Draw;
    DUDI::SDrawState* m_Snapshot;
    CStateSnapshotPool* m_Pool;
};

} // namespace D3D10
