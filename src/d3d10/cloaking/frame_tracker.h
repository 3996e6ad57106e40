// How far the graphics processor lags behind the application: a timestamp query ended at every present, and the
// number of those the processor has not completed yet. In load-balancing mode 2 a switching device moves geometry to
// the CPU only while that lag is large.
#pragma once

#include "d3d10/cloaking/device_lock.h"
#include "d3d10/tasks/copy_tasks.h"

#include <array>
#include <memory>
#include <vector>

namespace D3D10 {

// One end-of-frame timestamp query of the inner device.
struct FRAMEINFO : Plinth::CAllocated<CAllocator> {
    CRef<CQuery> Query;
};

class CFrameTracker : public Plinth::CAllocated<CAllocator>, public IPresentTiming {
public:
    // The number of records, and so the most frames that can be measured in flight at once.
    static constexpr uint32_t kRecordCount = 32;
    // The lag in frames, on average over the last three, from which load balancing moves geometry to the CPU.
    static constexpr uint32_t kFramesInFlightThreshold = 2;

    // Null when the tracker or one of its queries cannot be made.
    static std::unique_ptr<CFrameTracker> Create(SDeviceLock* lock);
    explicit CFrameTracker(SDeviceLock& lock) : m_pLock(&lock) {}
    ~CFrameTracker();
    CFrameTracker(const CFrameTracker&) = delete;
    CFrameTracker& operator=(const CFrameTracker&) = delete;

    // Around the inner device's present.
    void OnPresentBegin() override;
    void OnPresentEnd() override;

    // 1 for the CPU pipeline, 2 for the graphics processor: `forced` when it is not 0, else by the load-balancing
    // mode and the lag. Stored as the last path chosen.
    uint32_t ChoosePath(uint32_t forced, uint32_t loadBalancingMode);

    uint32_t m_Path = 0;
    uint64_t m_FrameCount = 0;
    float m_FramesInFlight = 0;
    std::array<float, 3> m_FramesInFlightHistory = {};
    float m_AverageFramesInFlight = 0;
    uint32_t m_FramesInFlightThreshold = kFramesInFlightThreshold;

private:
    bool Initialize();
    // Reads a query's result, waiting while the processor is still drawing when `wait` is set: S_OK once complete.
    HRESULT ReadQuery(CQuery& query, bool wait, void* data);
    CRef<CQuery> CreateQuery(D3D10DDI_QUERY type);
    void DestroyQuery(CRef<CQuery>& query);

    SDeviceLock* m_pLock;
    // Records whose query was ended and not yet seen complete, oldest first. Both hold room for every record, so
    // that a present never allocates.
    std::vector<std::unique_ptr<FRAMEINFO>> m_InFlight;
    std::vector<std::unique_ptr<FRAMEINFO>> m_Free;
    // The record of the frame being recorded; null when every record was in flight as the frame began.
    std::unique_ptr<FRAMEINFO> m_pCurrent;
};

} // namespace D3D10
