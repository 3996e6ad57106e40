#pragma once

#include "orrin3d/context/query/query_writer.h"
#include "platform/escape_packets.h"

#include <span>

namespace Orrin3D {

class CContext;
struct SCounterLayout;

enum class QueryReadMode : uint32_t {
    NoFlush,      // an unsubmitted query is just not ready
    FlushAllowed, // an unsubmitted query answers NoCommandSpace
    Wait,         // as FlushAllowed, and a submitted query is waited for
};

// Turns queries into commands, and what the processor stored into results. Operations that write commands answer
// NoCommandSpace when they want a flush and another call.
class CPublicQueryProcessor : public Plinth::CObject<CAllocator> {
public:
    explicit CPublicQueryProcessor(CContext& context) : m_Context(context) {}
    Status Initialize();

    Status CreateQuery(QueryKind kind, Plinth::CRef<CPrivateQuery>& query);

    // On a deferred context the new query works on the source's behalf; otherwise it only has the same kind.
    Status CreateDependentQuery(CPrivateQuery& source, Plinth::CRef<CPrivateQuery>& query);

    // Around the life of a kernel-trace query; nothing for the other kinds.
    virtual Status RegisterQuery(CPrivateQuery&) { return Status::Success; }
    virtual void UnregisterQuery(CPrivateQuery&) {}

    Status BeginQuery(CPrivateQuery& query) { return WriteSnapshot(query, QueryEdge::Begin); }
    Status EndQuery(CPrivateQuery& query) { return WriteSnapshot(query, QueryEdge::End); }

    // NotReady until the processor has passed the query's end. `result` has the type that the kind asks for.
    Status GetQueryData(CPrivateQuery& query, QueryReadMode mode, void* result);

    // Makes predicated work skip itself when the query's result equals the value.
    Status SetPredicate(CPrivateQuery& query, bool value);
    virtual bool IsPredicationCapable() const = 0;

    // The kinds of the device-dependent counters, by their number.
    virtual std::span<const QueryKind> GetCounterKinds() const = 0;
    bool IsCounterKindSupported(QueryKind kind) const;
    static bool IsReportQuery(const CPrivateQuery& query);

    // Counter queries send their configuration this way.
    void SetEscapeRoute(const Platform::SEscapeRoute& route) { m_EscapeRoute = route; }

    // The driver turns the pipeline statistics off around its own draws.
    void SetStatisticsEnable(bool enable);
    bool GetStatisticsEnable() const { return m_StatisticsEnable; }
    void ForwardStatisticsEnable(bool enable);
    void SetStatisticsMask(uint32_t mask);

    uint32_t GetQueryDataSize(QueryKind kind) const;

protected:
    // Reserves, has `write` fill in `size` bytes, adds the fence at an end, and commits; or leaves the batch as it was.
    template <typename Writer>
    Status WriteStep(CPrivateQuery& query, QueryEdge edge, uint32_t size, Writer&& write, FlushFlags fenceFlags = 0)
    {
        const bool ends = edge == QueryEdge::End;
        return GetTransport().WriteCommands(size + (ends ? GetPipeControlSize() : 0), [&](CCommandWriter& writer) {
            SAllocationAddress memory;
            RETURN_IF_FAILED(size ? ReferenceMemory(query, memory) : Status::Success);
            CQueryWriter step(GetTransport().GetCommandProcessor(), writer, memory);
            write(step);
            return ends ? WriteFence(query, writer, fenceFlags) : Status::Success;
        });
    }

    CPublicCommandTransport& GetTransport() const;
    uint32_t GetPipeControlSize() const { return GetTransport().GetCommandProcessor().GetPipeControlSize(); }

    virtual Status NewQuery(QueryKind kind, Plinth::CRef<CPrivateQuery>& query);
    virtual const SCounterLayout& GetCounterLayout() const = 0;
    virtual uint32_t GetStreamOutputSize(QueryKind kind) const = 0;

    virtual Status WriteOcclusionSnapshot(CPrivateQuery& query, QueryEdge edge);
    virtual Status WriteStatisticsSnapshot(CPrivateQuery& query, QueryEdge edge) = 0;
    virtual Status WriteStreamOutSnapshot(CPrivateQuery& query, QueryEdge edge) = 0;
    virtual Status WriteKernelTrace(CPrivateQuery&, QueryEdge) { return Status::Success; }
    virtual Status SetOcclusionPredicate(CPrivateQuery&, bool) { return Status::Success; }
    virtual Status SetStreamOverflowPredicate(CPrivateQuery&, bool) { return Status::Success; }

    virtual SPipelineStatisticsResult ResolveStatistics(const CPrivateQuery& query) const = 0;
    virtual SStreamOutputResult ResolveStreamOutput(const CPrivateQuery& query) const;
    virtual void ResolveKernelTrace(CPrivateQuery&, void*) {}

    // The difference of the two snapshots of one stream, which begin at the offset.
    static SStreamOutputResult ResolveStream(const CPrivateQuery& query, uint32_t offset);

    CContext& m_Context;

private:
    Status ReferenceMemory(const CPrivateQuery& query, SAllocationAddress& memory) const;
    Status WriteFence(CPrivateQuery& query, CCommandWriter& writer, FlushFlags flags) const;
    Status WriteSnapshot(CPrivateQuery& query, QueryEdge edge);
    Status WriteOcclusion(CPrivateQuery& query, QueryEdge edge);
    Status WriteTimestamp(CPrivateQuery& query, QueryEdge edge, uint32_t offset);
    Status WriteCounters(CPrivateQuery& query, QueryEdge edge);
    Status WriteRegisterOverrides(CPrivateQuery& query, QueryEdge edge);
    Status ResolveQueryData(CPrivateQuery& query, void* result);
    uint64_t ResolveTimestamp(CPrivateQuery& query);

    Plinth::CRef<CGraphicsHeapManager> m_Heaps; // a deferred context has none
    Platform::SEscapeRoute m_EscapeRoute = {};
    bool m_StatisticsEnable = false;
    uint32_t m_LastCounterSet = 0;
    uint64_t m_LastCpuCount = 0;
    uint64_t m_LastTimestamp = 0;
};

Status CreateQueryProcessor(CContext& context, Plinth::CRef<CPublicQueryProcessor>& processor);

// Gives a timestamp of which only the low 29 bits count its upper bits, from an earlier one and the CPU's counter at
// both. The two clocks are taken to run at about the same rate.
uint64_t ExtendTimestamp(uint64_t raw, uint64_t cpuCount, uint64_t lastTimestamp, uint64_t lastCpuCount);

} // namespace Orrin3D
