// The query behind the runtime's query handle. Each holds one query of the hardware context and turns its result into
// the layout that the runtime reads.
#pragma once

#include "d3d10/cloaking/cpu_twin.h"
#include "d3d10/device/device_interface.h"
#include "orrin3d/context/query/query.h"
#include "platform/adapter_info.h"
#include "platform/ddi/queries.h"

namespace Orrin3D {
class CPublicQueryProcessor;
}

namespace DUDI {
class CQueryBase;
} // namespace DUDI

namespace D3D10 {

// What a query needs of the device that made it.
class IQueryHost {
public:
    virtual const Platform::SAdapterInfo& GetAdapter() const = 0;
    virtual Orrin3D::CPublicQueryProcessor& GetQueryProcessor() const = 0;
    // Whether predicates are made for the processor to test by itself.
    virtual bool HasHardwarePredication() const = 0;
    virtual Status Flush() = 0;
    // Brings the device's state back into the batch, which some queries need after they have flushed it.
    virtual Status PrepareForExecution() = 0;
    virtual void SetError(HRESULT error) = 0;
    // Whether the device is lost, so that work not yet done never will be.
    virtual bool IsRemoved() const = 0;

protected:
    ~IQueryHost() = default;
};

// The counter that stands for a dump of the kernels, which the driver never makes.
inline constexpr uint32_t kKernelDumpCounter = D3D10DDI_COUNTER_DEVICE_DEPENDENT_0 + 7;
// A counter query that the driver does not offer is refused with this code of its own.
inline constexpr HRESULT kCounterRefused = MakeResult(0x887B0003);

// Whether a predicate's result equals the value given to SetPredication, so that the work it predicates is skipped.
// Both are BOOLs, which any value but 0 makes TRUE: a value of 2 skips the work of a predicate that answered 1
// (Direct3D 11.3, 20.3.6).
inline bool MatchesPredicateValue(BOOL result, BOOL value)
{
    return (result != 0) == (value != 0);
}

class CQuery : public Plinth::CObject<CAllocator> {
public:
    // Without arguments the query is a deferred context's stand-in for `source`. Every failure is reported through
    // the host.
    static CRef<CQuery> Create(IQueryHost& host, const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source);

    CQuery(IQueryHost& host, D3D10DDI_QUERY type) : m_Host(host), m_Type(type) {}
    ~CQuery() override;
    CQuery(const CQuery&) = delete;
    CQuery& operator=(const CQuery&) = delete;

    D3D10DDI_QUERY GetType() const { return m_Type; }
    // The application's query that a deferred context's stand-in stands for; the query itself for any other.
    CQuery& GetOriginal() { return m_Source ? m_Source->GetOriginal() : *this; }

    // The software pipeline's query of the same type, which counts its work.
    CCpuTwin<DUDI::CQueryBase> CpuQuery;
    Orrin3D::QueryKind GetHardwareKind() const { return m_Kind; }
    Orrin3D::CPrivateQuery& GetHardwareQuery() const { return *m_Hardware; }
    bool IsPredicate() const { return m_Predicate; }
    bool IsPredicateHint() const { return (m_MiscFlags & D3D10DDI_QUERY_MISCFLAG_PREDICATEHINT) != 0; }

    // Whether the type counts a range that a Begin opens, rather than answering at its End alone.
    bool HasBegin() const;
    // Whether a Begin of the runtime's has opened a range that no End has closed yet.
    bool IsBuilding() const { return m_Building; }
    void SetBuilding(bool building) { m_Building = building; }

    // Failures are not reported further; the runtime learns of them from the result.
    void Begin();
    void End();
    void SetPredicate(bool value);

    // DXGI_DDI_ERR_WASSTILLDRAWING until the result is there; E_FAIL for a ready result and no place to put it.
    HRESULT GetData(uint32_t flags, void* data);
    // Waits until the processor has passed the commands that last ended the query, where they were submitted. A poll of
    // GetData alone is no wait that the kernel sees, and a kernel may hold work until somebody waits for it, so the
    // driver's own waits for a result poll with this between.
    void AwaitSubmittedEnd();
    // The counts behind a stream-output overflow predicate's last result that GetData answered.
    D3D10_DDI_QUERY_DATA_SO_STATISTICS GetStreamOutputCounts() const;

    // The hardware kind of a runtime type, 0 for one that the device does not know.
    static Orrin3D::QueryKind KindOfType(uint32_t type, bool hardwarePredication,
                                         const Orrin3D::CPublicQueryProcessor& processor);

protected:
    IQueryHost& Host() const { return m_Host; }

    virtual bool Initialize(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source);
    // Where the processor puts the result of the query's kind.
    virtual void* ResultArea() { return m_Raw.Bytes; }
    // Turns the result in the area into what the runtime reads.
    virtual HRESULT Deliver(void* data) const;
    // After a read has submitted the batch with the query's end.
    virtual void AfterFlush() {}

private:
    // Room for the largest result of the standard kinds, which the processor writes in the type of the kind.
    struct SRawResult {
        alignas(uint64_t) std::byte Bytes[sizeof(Orrin3D::SPipelineStatisticsResult)] = {};

        template <typename T>
        T As() const;
    };

    template <typename Operation>
    void WriteWithRoom(Operation&& operation);
    void WriteResult(void* data) const;

    IQueryHost& m_Host;
    D3D10DDI_QUERY m_Type;
    uint32_t m_MiscFlags = 0;
    bool m_Predicate = false;
    bool m_Building = false;
    Orrin3D::QueryKind m_Kind = Orrin3D::QueryKind::None;
    CRef<Orrin3D::CPrivateQuery> m_Hardware;
    CRef<CQuery> m_Source;
    SRawResult m_Raw;
};

// The kind of a device-dependent counter, 0 past the processor's counters.
Orrin3D::QueryKind GetCounterHardwareKind(uint32_t counter, const Orrin3D::CPublicQueryProcessor& processor);

} // namespace D3D10
