#pragma once

#include <functional>

#include "host/gpu/commands/held_state.h"
#include "host/gpu/commands/register_file.h"
#include "host/gpu/options.h"

namespace Host::Gpu {

struct SCounts {
    uint64_t Batches = 0;
    uint64_t CommandBytes = 0; // of the batches, up to their command length
    uint64_t Draws = 0;        // like the dispatches, not those that the predicate skips
    uint64_t Dispatches = 0;
    std::array<uint64_t, kStageCount> Threads{}; // by stage
};

// Called before each primitive or walker command is carried out; see TakeSnapshot.
using Observer = std::function<void(const CHeldState& state, const SCommand& work)>;

// The graphics processor as one context sees it. docs/gpu-model.md has the rules that it follows.
class CGpu {
public:
    CGpu(const SOptions& options, SCounts& counts) : m_Options(options), m_Counts(counts), m_State(options.Generation)
    {
    }

    // Runs a batch to its end. A fault is thrown as CFault and names the command and its offset.
    void Execute(const SBatch& batch, const Observer& observer = {});

private:
    void Run(const SCommand& command, const SBatch& batch, const Observer& observer);
    void RunPipeControl(const SCommand& command, const SBatch& batch);
    void RunPredicate(uint32_t word);
    void RunWork(const SCommand& command, const Observer& observer);
    void WriteReport(const SCommand& command);
    void WriteValue(const SAddress& address, uint64_t value, const SBatch& batch);

    const SOptions& m_Options;
    SCounts& m_Counts;
    CHeldState m_State;
    CRegisterFile m_Registers;
    std::optional<uint64_t> m_PendingFence;
};

} // namespace Host::Gpu
