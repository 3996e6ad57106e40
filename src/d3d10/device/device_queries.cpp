// Queries, the predicate and the device-dependent counters, as the device drives them around the query objects.
#include "d3d10/device/device.h"
#include "d3d10/queries/counter_catalogue.h"
#include "d3d10/queries/counter_queries.h"
#include "orrin3d/context/query/query_processor.h"

namespace D3D10 {
namespace {

bool IsCounterId(uint32_t counter)
{
    return (counter & D3D10DDI_COUNTER_DEVICE_DEPENDENT_0) != 0;
}

// A recorded predicate, tested when the list runs on the device that runs it, as that device tests its own: the work
// of the gated batches is skipped when the application's query answers the value.
class CRecordedPredicate final : public Orrin3D::IRecordedGate {
public:
    CRecordedPredicate(CDevice& device, CQuery& predicate, BOOL value)
        : m_Device(device), m_Predicate(&predicate), m_Value(value)
    {
    }

    bool Passes() override { return !m_Device.IsSkippedBy(*m_Predicate, m_Value); }

private:
    CDevice& m_Device;
    CRef<CQuery> m_Predicate;
    BOOL m_Value;
};

} // namespace

CRef<CQuery> CDevice::CreateQuery(const D3D10DDIARG_CREATEQUERY* arguments, CQuery* source)
{
    CRef<CQuery> query = CQuery::Create(*this, arguments, source);
    if (query) {
        m_Queries.NoteCreation(*this, *query);
    }
    return query;
}

void CDevice::DestroyQuery(CRef<CQuery> query)
{
    if (!query) {
        return;
    }
    m_Queries.NoteDestruction(*query);
    // A predicate that goes away predicates nothing any more.
    if (m_Predicate == query.Get()) {
        m_Predicate = nullptr;
    }
}

bool IDevice::IsQueryRangeUnopened(const CQuery& query) const
{
    return query.HasBegin() && !query.IsBuilding();
}

void IDevice::NoteQueryRange(CQuery& query, bool open)
{
    query.SetBuilding(open);
}

// A query counts what a list does whatever a recorded predicate answers, so its commands go where no test skips them.
void CDevice::QueryBegin(CQuery& query)
{
    if (IsDeferred()) {
        m_Queries.NoteOpened(query);
    }
    const CRecordedGatePause ungated(*this);
    WriteCreationContents();
    query.Begin();
    m_Queries.NoteBegin(query, GetDrawsSincePresent());
}

void CDevice::QueryEnd(CQuery& query)
{
    m_Queries.NoteClosed(query);
    const CRecordedGatePause ungated(*this);
    WriteCreationContents();
    query.End();
    m_Queries.NoteEnd(query, GetDrawsSincePresent());
}

HRESULT CDevice::QueryGetData(CQuery& query, uint32_t flags, void* data)
{
    const HRESULT result = query.GetData(flags, data);
    if (result == S_OK) {
        m_Queries.CorrectResult(query, flags, data);
    }
    return result;
}

// The device tests the predicate itself before each predicated operation. Where the processor can test it too, it
// is also loaded there, so that work already in the batch skips itself once the result arrives. A recording on a
// processor that cannot has the list test it when it runs, before each batch of the work that follows.
void CDevice::SetPredication(CQuery* query, BOOL value)
{
    m_Predicate = query;
    m_PredicateValue = value;
    if (!HasHardwarePredication()) {
        if (IsDeferred()) {
            CRef<Orrin3D::IRecordedGate> gate;
            if (query) {
                gate = Plinth::MakeRef<CRecordedPredicate>(GetOwner(), query->GetOriginal(), value);
                if (!gate) {
                    SetError(E_OUTOFMEMORY);
                }
            }
            SetRecordedGate(std::move(gate));
        }
        return;
    }
    if (query) {
        query->SetPredicate(value != 0);
    }
    EnableHardwarePredication(query != nullptr);
}

// The listed range ends with the last counter that CreateQuery makes: a kind that the processor names but that no
// query serves, such as the kernel dump, would otherwise be listed and described, and then refused.
uint32_t CDevice::CheckCounterInfo()
{
    auto count = static_cast<uint32_t>(GetQueryProcessor().GetCounterKinds().size());
    while (count != 0 && !IsOfferedCounter(D3D10DDI_COUNTER_DEVICE_DEPENDENT_0 + count - 1)) {
        --count;
    }
    return count;
}

// Only a counter that CreateQuery makes is described.
void CDevice::CheckCounter(D3D10DDI_QUERY counter, const SCounterAnswer& answer)
{
    const Orrin3D::QueryKind kind = IsCounterId(counter) && IsOfferedCounter(counter)
                                        ? GetCounterHardwareKind(counter, GetQueryProcessor())
                                        : Orrin3D::QueryKind::None;
    const HRESULT result = DescribeCounter(kind, answer);
    if (result != S_OK) {
        SetError(result);
    }
}

} // namespace D3D10
