// The two files that the driver shares with the metrics tool. The tool works on them at the same time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Services {

// A timer or counter has two ids: its value's, and after it that of its number of samples.
namespace StatisticId {
enum : uint32_t { FrameCount = 0, FrameRate = 1, FirstTimer = 2, FirstCounter = 20, Count = 26 };
}

enum class CollectionState : uint32_t { Idle = 0, Stop = 1, Collect = 2, Pause = 3 };

namespace OverrideWord {
enum : uint32_t { On = 1u << 0, Changed = 1u << 28 };
}

// The device layer reads one bank of override words, and the builder of register lists the other.
enum OverrideBank : uint32_t { kQueryBank, kRegisterBank };

// "GfxMetrics.cfg", written by the tool.
struct SMetricsConfiguration {
    std::byte ToolHeader[1024];
    std::atomic<uint32_t> Enabled[StatisticId::Count];
    std::atomic<uint32_t> TargetProcessId;
    std::atomic<CollectionState> State;
    std::atomic<uint32_t> Overrides[2][10];
    std::byte Reserved[320];
};

// "GfxDrvMetrics-<process id>.stat", created by the tool and written by the driver.
struct SMetricsStatistics {
    static constexpr uint32_t kRingSize = 64;

    struct SEvent {
        int64_t Id;
        uint64_t Timestamp;
        uint64_t Value;
        uint64_t Reserved;
    };
    struct STimer {
        uint64_t Start;
        uint32_t Depth;
        uint32_t Reserved;
    };

    std::byte ToolHeader[1024];
    uint64_t Values[StatisticId::Count];
    std::atomic<uint32_t> RingRead;
    std::atomic<uint32_t> RingWrite;
    uint32_t RingOverflows;
    uint32_t Reserved0;
    SEvent Ring[kRingSize];
    STimer Timers[10];
    std::byte Reserved1[128];
};

static_assert(sizeof(SMetricsConfiguration) == 1536 && sizeof(SMetricsStatistics) == 3584);
static_assert(offsetof(SMetricsConfiguration, TargetProcessId) == 1128 &&
              offsetof(SMetricsConfiguration, Overrides) == 1136);
static_assert(offsetof(SMetricsStatistics, RingRead) == 1232 && offsetof(SMetricsStatistics, Timers) == 3296);

} // namespace Services
