// The entry of the software geometry pipeline. One pipeline runs on each worker thread of a switching device: the
// device layer hands it a draw-state snapshot and then the draw, and reads the stream-output counts afterwards.
#pragma once

#include "dudi/objects/allocator.h"
#include "platform/ddi/queries.h"

#include <cstddef>
#include <cstdint>

namespace DUDI {

class ICallbacks;
struct SDrawState;
struct SDrawParameters;

// The counters of a pipeline-statistics query, in the query's order, and of a stream-output statistics query.
using SPipelineStatistics = D3D11_DDI_QUERY_DATA_PIPELINE_STATISTICS;
using SStreamOutStatistics = D3D10_DDI_QUERY_DATA_SO_STATISTICS;

// What pipeline-statistics queries read of a worker's pipeline. The counters run from the pipeline's creation.
class IQueryDataSource {
public:
    virtual void GetPipelineStatistics(SPipelineStatistics* statistics) = 0;
    virtual void GetStreamOutStatistics(uint32_t stream, SStreamOutStatistics* statistics) = 0;
    // What the pre-raster output emitted since creation: the index count, then the primitive count.
    virtual void GetTotalStreamOutStatistics(SStreamOutStatistics* statistics) = 0;

protected:
    ~IQueryDataSource() = default;
};

// A pipeline lives in a 64-byte aligned block, because its units hold aligned vector data; new yields null without
// memory.
class IPipeline {
public:
    static void* operator new(size_t size) noexcept { return AllocateAligned64(size); }
    static void operator delete(void* block) noexcept { FreeAligned64(block); }

    virtual ~IPipeline() = default;
    // Keeps the snapshot for the following Draw; not owned.
    virtual void SetState(const SDrawState* state) = 0;
    // Runs the draw on the calling thread: 0 for an empty draw, else the input assembler's result.
    virtual uint32_t Draw(const SDrawParameters& parameters) = 0;
    // Vertices written to stream-output slot `stream` (0 to 3).
    virtual uint32_t GetStreamOutCount(uint32_t stream) = 0;
    virtual uint32_t ResetStreamOutCounts() = 0;
    virtual void GetPipelineStatistics(SPipelineStatistics* statistics) = 0;
    virtual void GetStreamOutStatistics(uint32_t stream, SStreamOutStatistics* statistics) = 0;
    virtual IQueryDataSource* GetQueryDataSource() = 0;
};

// The stack a worker thread that runs a pipeline needs at least: the tessellator keeps a ring of 256 vertex records
// (139,264 bytes) in its frame. Windows builds keep the compiler's stack probes, so the frame may exceed a page.
constexpr size_t kPipelineWorkerStackBytes = size_t{1} << 20;

// The device's pipeline mode: 0 for Direct3D 10.0, 1 for 10.1, bits 1 to 3 of the creation flags for 11; only 2
// tessellates.
constexpr uint32_t kTessellatingPipelineMode = 2;

// A pipeline, or null on any failure. The callbacks are not owned.
IPipeline* CreatePipeline(ICallbacks* callbacks, uint32_t mode);

} // namespace DUDI
