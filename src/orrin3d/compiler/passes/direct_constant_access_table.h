#pragma once

#include "orrin3d/hardware/status.h"

#include <array>
#include <cstdint>

namespace Orrin3D {

// What a direct constant-buffer access reads. The buffer, the element and the operation applied on the way are keys,
// compared for equality; the offset counts components.
struct SDirectConstantAccess {
    uint32_t Buffer = 0;
    uint32_t Element = 0;
    uint32_t Offset = 0; // the channels of a run read successive offsets
    uint32_t Operation = 0;
};

// The direct constant-buffer accesses that the internal registers take, channel by channel, with the runs of channels
// that read successive components of one element the same way: a channel's run counts it and the channels above it
// whose components rise by one.
class CDirectConstantAccessTable {
public:
    static constexpr uint32_t kRegisterCount = 32;
    static constexpr uint32_t kChannelCount = 4;
    static constexpr int32_t kNoChannel = -1;

    // Fails for a register of 32 or more or a channel outside -1 to 3, and writes nothing then. Channel -1 is an
    // access of the register as a whole, which marks it and records no channel.
    [[nodiscard]] Status RecordDirectConstantBufferAccess(const SDirectConstantAccess& access, uint32_t reg,
                                                          int32_t channel);

    bool IsRecorded(uint32_t reg) const { return reg < kRegisterCount && m_Recorded[reg]; }
    // 0 for a channel that nothing was recorded for.
    uint32_t GetRunLength(uint32_t reg, uint32_t channel) const;
    const SDirectConstantAccess& GetAccess(uint32_t reg, uint32_t channel) const { return m_Accesses[reg][channel]; }

private:
    std::array<bool, kRegisterCount> m_Recorded = {};
    std::array<std::array<uint32_t, kChannelCount>, kRegisterCount> m_Runs = {};
    std::array<std::array<SDirectConstantAccess, kChannelCount>, kRegisterCount> m_Accesses = {};
};

} // namespace Orrin3D
