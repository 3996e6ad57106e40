// The pipeline's half of a query. Statistics queries sample the running counters of every worker's pipeline at Begin
// and End and add the differences to the graphics processor's result; every other query only lets the device layer
// wait until the hardware ends it queued behind pipeline work have been issued.
#pragma once

#include "dudi/pipeline/pipeline.h"
#include "platform/ddi/queries.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace DUDI {

class CQueryBase {
public:
    explicit CQueryBase(uint32_t type) noexcept : m_QueryType(type) {}
    virtual ~CQueryBase() = default;
    CQueryBase(const CQueryBase&) = delete;
    CQueryBase& operator=(const CQueryBase&) = delete;

    virtual void Begin(IQueryDataSource* const* sources, uint32_t count);
    virtual void End(IQueryDataSource* const* sources, uint32_t count);
    // Adds this query's counts into the caller's record, whose type follows the query type; never overwrites it.
    virtual void GetData(void* result);

    void SetEndBatch(uint32_t batch) { m_EndBatch = batch; }
    void AddPendingEnd();
    // The hardware end queued last has been issued: wakes a waiting reader when none is left.
    void CompletePendingEnd();
    // True at once when the query's end is still in `batch`, which the caller must submit first; otherwise waits
    // until no hardware end of the query is pending and returns false.
    [[nodiscard]] bool WaitForHardwareEnds(uint32_t batch);

    [[nodiscard]] uint32_t GetQueryType() const { return m_QueryType; }

private:
    uint32_t m_PendingEnds = 0;
    std::mutex m_Lock;
    std::condition_variable m_Event;
    uint32_t m_EndBatch = 0;
    uint32_t m_Waiting = 0;
    uint32_t m_QueryType;
};

// Pipeline statistics of query type 4 (the first eight counters) or 8 (all eleven).
class CQueryPipelineStats : public CQueryBase {
public:
    explicit CQueryPipelineStats(uint32_t type) noexcept : CQueryBase(type) {}

    void Begin(IQueryDataSource* const* sources, uint32_t count) override;
    void End(IQueryDataSource* const* sources, uint32_t count) override;
    // The input-assembler counts are net of the indices and primitives that the pre-raster output handed to the
    // graphics processor, which counts them again when it draws them.
    void GetData(void* result) override;

private:
    SPipelineStatistics m_Begin = {};
    SPipelineStatistics m_End = {};
    SStreamOutStatistics m_BeginTotals = {};
    SStreamOutStatistics m_EndTotals = {};
};

// Stream-output statistics; the record is {primitives written, storage needed}.
class CQuerySOStatsBase : public CQueryBase {
public:
    CQuerySOStatsBase() noexcept : CQueryBase(D3D10DDI_QUERY_STREAMOUTPUTSTATS) {}

    void GetData(void* result) override;
    virtual void BeginStream(IQueryDataSource* const* sources, uint32_t count, uint32_t stream);
    virtual void EndStream(IQueryDataSource* const* sources, uint32_t count, uint32_t stream);

protected:
    SStreamOutStatistics m_Begin = {};
    SStreamOutStatistics m_End = {};
};

class CQuerySOStats final : public CQuerySOStatsBase {
public:
    explicit CQuerySOStats(uint32_t stream) noexcept : m_Stream(stream) {}

    void Begin(IQueryDataSource* const* sources, uint32_t count) override;
    void End(IQueryDataSource* const* sources, uint32_t count) override;

    uint32_t m_Stream;
};

// The overflow predicate over all four streams: the counts summed over the streams.
class CQuerySOStats_AllStreams final : public CQuerySOStatsBase {
public:
    void Begin(IQueryDataSource* const* sources, uint32_t count) override;
    void End(IQueryDataSource* const* sources, uint32_t count) override;
};

class CQueryProcessor {
public:
    CQueryProcessor() = default;
    virtual ~CQueryProcessor() = default;

    // Stores the query made for the record's type: 0, or 0x80004005 with a null query when it cannot be allocated.
    virtual uint32_t CreateQuery(const D3D10DDIARG_CREATEQUERY& description, CQueryBase** query);
    virtual void DestroyQuery(CQueryBase* query);
};

} // namespace DUDI
