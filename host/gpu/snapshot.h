#pragma once

#include <string>

#include "host/gpu/commands/held_state.h"

namespace Host::Gpu {

// The state that a draw or dispatch would use, by name ("clip", "blend state", "pixel binding 3", "vertex kernel").
// Whatever is pointed at stands in place of its heap offset, so two ways of sending the same state give equal
// snapshots. Of the viewports and of a sampler table only the first entry is taken, since no command tells how many
// there are.
using Snapshot = std::map<std::string, std::vector<uint32_t>>;

Snapshot TakeSnapshot(const CHeldState& state, const SCommand& work);

// The code of each kernel that a stage can dispatch, up to its last reachable instruction. None if the stage is off.
std::vector<std::vector<uint8_t>> BoundKernels(const CHeldState& state, Stage stage);

} // namespace Host::Gpu
