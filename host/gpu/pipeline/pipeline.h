#pragma once

#include "host/gpu/commands/held_state.h"
#include "host/gpu/commands/register_file.h"
#include "host/gpu/options.h"

namespace Host::Gpu {

// What all units share for the length of one draw or dispatch.
struct SPipeline {
    const SOptions& Options;
    CHeldState& State;
    CRegisterFile& Registers;
    std::array<uint64_t, kStageCount>& ThreadCounts;
    CUrb Urb = {};
};

// A resolve brings memory up to date with the hierarchical depth or a fast clear. In the model memory always is, so
// such a draw does nothing.
bool IsDepthResolve(const CHeldState& state);

void Draw(SPipeline& pipeline, const SCommand& primitive);
void Dispatch(SPipeline& pipeline, const SCommand& walker);

} // namespace Host::Gpu
