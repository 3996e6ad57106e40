#pragma once

#include "host/gpu/commands/held_state.h"
#include "host/gpu/commands/register_file.h"
#include "host/gpu/messages/urb.h"

namespace Host::Gpu {

struct SKernelEntry {
    uint32_t Offset = 0;        // from the instruction base
    uint32_t FirstRegister = 0; // of the constants, which the inputs follow
    uint32_t Width = 0;         // in pixels, for the pixel stage
};

// What the commands of all programmable stages have in common, wherever a generation keeps it.
struct SStageState {
    std::vector<SKernelEntry> Kernels; // none: the stage is off; several: a pixel stage's, narrowest first
    uint32_t ScratchCode = 0;
    uint32_t ScratchBase = 0; // from the general-state base
    uint32_t ReadOffset = 0;  // in rows of 32 bytes
    uint32_t ReadLength = 0;
    bool HasStatistics = false;
    std::optional<uint32_t> BindingTable;
    std::optional<uint32_t> SamplerTable;
    std::span<const uint8_t> Constants; // for the compute stage those of all threads

    bool IsEnabled() const { return !Kernels.empty(); }
};

SStageState DecodeStage(const CHeldState& state, Stage stage);

// The size of the stage's output entries.
uint32_t UrbEntryBytes(const CHeldState& state, Stage stage);

// Ryss: the entries of the vertex stage and of the enabled hull, domain and geometry stages lie apart from each other,
// behind the pushed constants and within the URB that the cache partition gives. Returns where they lie, and where
// the pushed constants of each stage that runs threads with constants lie.
SUrbLayout CheckUrbPartition(const CHeldState& state, CRegisterFile& registers);

std::array<uint32_t, 8> InterfaceDescriptor(const CHeldState& state);

} // namespace Host::Gpu
