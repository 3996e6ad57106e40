// The switches with which the metrics tool changes what the driver or the hardware does.
#pragma once

#include "platform/escape_packets.h"

#include <span>

namespace Services {

enum class Override : uint32_t {
    NullHardware,
    CpuVertexProcessing,
    GpuVertexProcessing,
    NullQuery,
    CullAtVertexFetch,
    CullAtSetup,
    CullAtWindower,
    LimitEuThreads,
    LimitEuCores,
};
inline constexpr uint32_t kOverrideCount = 9;

// Stands for whichever process the tool watches.
inline constexpr uint32_t kAnyProcess = 0xFFFFFFFF;

bool OverrideIsOn(Override which, uint32_t processId);

namespace OverrideFlag {
enum : uint32_t {
    NullHardware = 0x1,
    NullQuery = 0x8,
    CullAtVertexFetch = 0x10,
    CullAtSetup = 0x20,
    CullAtWindower = 0x40,
    LimitEuCores = 0x80,
    LimitEuThreads = 0x100,
};
}

struct SRegisterList {
    uint32_t Marker;
    uint32_t Count;
    Platform::SRegisterWrite Writes[128];

    std::span<const Platform::SRegisterWrite> View() const { return {Writes, Count}; }
};

// The register writes that put the overrides into force around a piece of work.
struct OverrideRegisterRecord {
    uint32_t Flags;
    uint32_t Reserved;
    std::byte EuLimitReply[112]; // The EU-limit escape from its function word on.
    SRegisterList Apply;
    SRegisterList Restore;
};
static_assert(sizeof(OverrideRegisterRecord) == 2184 && offsetof(OverrideRegisterRecord, Restore) == 1152);

// Leaves the record alone while instrumentation is inactive.
void OverrideBuildRegisterLists(OverrideRegisterRecord& record);

} // namespace Services
