/*
 * Cycles a fixed pool of timestamp queries through the frames and turns the number still
 * unfinished into a choice between two geometry paths. OnPresentEnd takes a free record for the
 * coming frame, the next OnPresentBegin ends its query and queues it, and a later OnPresentEnd
 * frees it once its result can be read. The timestamps are thrown away, since only completion
 * matters. ChoosePath works from the figures the last OnPresentEnd stored and does not call the
 * device. Every call on the device is made inside a CDeviceLockScope.
 */
#include "d3d10/cloaking/frame_tracker.h"

#include "d3d10/queries/query.h"

#include <new>

namespace D3D10 {
namespace {

// The getting of a query's data that does not flush the batch.
constexpr uint32_t kGetDataDoNotFlush = 1;
constexpr uint32_t kBalancedLoadMode = 2;

} // namespace

std::unique_ptr<CFrameTracker> CFrameTracker::Create(SDeviceLock* lock)
{
    if (!lock || !lock->pDevice) {
        return nullptr;
    }
    std::unique_ptr<CFrameTracker> tracker(new CFrameTracker(*lock));
    try {
        if (!tracker || !tracker->Initialize()) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return tracker;
}

// A disjoint query run once first, so that the processor's timestamp frequency is known before the first frame.
bool CFrameTracker::Initialize()
{
    m_InFlight.reserve(kRecordCount);
    m_Free.reserve(kRecordCount);
    CRef<CQuery> disjoint = CreateQuery(D3D10DDI_QUERY_TIMESTAMPDISJOINT);
    if (!disjoint) {
        return false;
    }
    {
        const CDeviceLockScope scope(*m_pLock);
        m_pLock->pDevice->QueryBegin(*disjoint);
        m_pLock->pDevice->QueryEnd(*disjoint);
    }
    std::array<uint64_t, 2> frequency = {};
    static_cast<void>(ReadQuery(*disjoint, true, frequency.data()));
    DestroyQuery(disjoint);
    for (uint32_t record = 0; record < kRecordCount; ++record) {
        std::unique_ptr<FRAMEINFO> info(new FRAMEINFO);
        if (!info) {
            continue;
        }
        info->Query = CreateQuery(D3D10DDI_QUERY_TIMESTAMP);
        const bool made = info->Query != nullptr;
        // Stored before the failure is reported, so the destructor also meets a record without a
        // query; DestroyQuery accepts that.
        m_Free.push_back(std::move(info));
        if (!made) {
            return false;
        }
    }
    return true;
}

CFrameTracker::~CFrameTracker()
{
    for (std::unique_ptr<FRAMEINFO>& info : m_InFlight) {
        uint64_t timestamp = 0;
        // Waits until the device is done with the query before destroying it.
        static_cast<void>(ReadQuery(*info->Query, true, &timestamp));
        DestroyQuery(info->Query);
    }
    for (std::unique_ptr<FRAMEINFO>& info : m_Free) {
        DestroyQuery(info->Query);
    }
    if (m_pCurrent) {
        DestroyQuery(m_pCurrent->Query);
    }
}

// The record leaves the current place as it is queued, so that a frame that finds no free record is not measured
// with a record that is already in flight.
void CFrameTracker::OnPresentBegin()
{
    if (!m_pCurrent) {
        return;
    }
    {
        const CDeviceLockScope scope(*m_pLock);
        m_pLock->pDevice->QueryEnd(*m_pCurrent->Query);
    }
    m_InFlight.push_back(std::move(m_pCurrent));
}

void CFrameTracker::OnPresentEnd()
{
    ++m_FrameCount;
    while (!m_InFlight.empty()) {
        uint64_t timestamp = 0;
        // Oldest first, so the first unfinished query ends the search; an error stops it too and
        // leaves the record queued.
        if (ReadQuery(*m_InFlight.front()->Query, false, &timestamp) != S_OK) {
            break;
        }
        m_Free.push_back(std::move(m_InFlight.front()));
        m_InFlight.erase(m_InFlight.begin());
    }
    m_FramesInFlight = static_cast<float>(m_InFlight.size());
    // The count was already raised, so frame 1 fills entry 1 and frame 3 entry 0. Until three
    // frames have passed, the zeros pull the average down.
    m_FramesInFlightHistory[m_FrameCount % m_FramesInFlightHistory.size()] = m_FramesInFlight;
    m_AverageFramesInFlight =
        (m_FramesInFlightHistory[0] + m_FramesInFlightHistory[1] + m_FramesInFlightHistory[2]) / 3.0f;
    if (!m_Free.empty()) {
        m_pCurrent = std::move(m_Free.front());
        m_Free.erase(m_Free.begin());
    }
}

uint32_t CFrameTracker::ChoosePath(uint32_t forced, uint32_t loadBalancingMode)
{
    constexpr uint32_t kCpuPath = 1, kGpuPath = 2;
    if (forced != 0) {
        m_Path = forced;
    } else if (loadBalancingMode != kBalancedLoadMode) {
        m_Path = kCpuPath;
    } else {
        // Written so that a lag that is not a number keeps the graphics processor.
        const bool lagging =
            m_FramesInFlight > 1.0f && m_AverageFramesInFlight >= static_cast<float>(m_FramesInFlightThreshold);
        m_Path = lagging ? kCpuPath : kGpuPath;
    }
    return m_Path;
}

HRESULT CFrameTracker::ReadQuery(CQuery& query, bool wait, void* data)
{
    HRESULT result;
    do {
        const CDeviceLockScope scope(*m_pLock);
        // A waiting read must allow the flush, or it could wait on a query still sitting in an
        // unsubmitted batch. The lock is released between attempts.
        result = m_pLock->pDevice->QueryGetData(query, wait ? 0 : kGetDataDoNotFlush, data);
        if (wait && result == DXGI_DDI_ERR_WASSTILLDRAWING) {
            query.AwaitSubmittedEnd();
        }
    } while (wait && result == DXGI_DDI_ERR_WASSTILLDRAWING);
    return result;
}

CRef<CQuery> CFrameTracker::CreateQuery(D3D10DDI_QUERY type)
{
    const D3D10DDIARG_CREATEQUERY arguments = {type, 0};
    const CDeviceLockScope scope(*m_pLock);
    return m_pLock->pDevice->CreateQuery(&arguments, nullptr);
}

void CFrameTracker::DestroyQuery(CRef<CQuery>& query)
{
    if (query) {
        const CDeviceLockScope scope(*m_pLock);
        m_pLock->pDevice->DestroyQuery(std::move(query));
    }
}

} // namespace D3D10
