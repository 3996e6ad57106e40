#pragma once

#include <algorithm>
#include <deque>
#include <functional>

#include "host/gpu/executor/thread.h"
#include "host/gpu/messages/shared_functions.h"
#include "host/gpu/pipeline/pipeline.h"
#include "host/gpu/pipeline/primitive.h"
#include "host/gpu/pipeline/stage_state.h"

namespace Host::Gpu {

// What the six stages share: their kernels, their bindings and the starting of threads. All that a payload leaves out
// stays never-written.
class CProgrammableStage : public IBindings, public IFixedFunctions {
public:
    CProgrammableStage(SPipeline& pipeline, Stage stage);
    virtual ~CProgrammableStage() = default;

    bool IsEnabled() const { return m_State.IsEnabled(); }

    const SSurface& Surface(uint32_t bindingIndex) override;
    const SSamplerState& Sampler(uint32_t index) override;
    uint32_t OnUrbWrite(const SUrbEvent& write) override;
    void ReleaseInputEntry(uint32_t handle) override;

protected:
    static constexpr uint32_t kSlotDwords = 4; // each of a SIMD4x2 thread's two slots has half of every register

    static uint32_t SlotMask(size_t slots) { return slots == 1 ? 0x0F : 0xFF; }

    // Adds a thread to the group that Run will run, with its first register filled in as far as all stages agree.
    CRegisters& AddThread(uint32_t dispatchMask, size_t kernel = 0);

    // `work` describes what the threads work on; it is asked only for a fault's message.
    void Run(const std::function<std::string()>& work);

    // Each takes the register to start at and returns the next free one.
    static uint32_t PushBytes(CRegisters& registers, uint32_t reg, std::span<const uint8_t> bytes);
    uint32_t PushConstants(CRegisters& registers, size_t kernel = 0) const;
    uint32_t PushRows(CRegisters& registers, uint32_t reg, const CTrackedMemory& entry) const;
    uint32_t PushIntoSlot(CRegisters& registers, uint32_t reg, uint32_t slot, const CTrackedMemory& entry) const;

    // Entries live until the stage releases them all. An input entry that a kernel reads itself is its own to give
    // back, once all threads that read it are done.
    uint32_t NewEntry();
    uint32_t HandleFor(const CTrackedMemory& entry);
    Vertex TakeEntry(uint32_t handle);
    void ReleaseEntries();
    bool IsHeld(uint32_t handle) const { return std::ranges::find(m_Handles, handle) != m_Handles.end(); }

    void Count(uint32_t counter, uint64_t amount = 1)
    {
        m_Pipeline.Registers.Count(m_State.HasStatistics, counter, amount);
    }
    const SSurfaceRecord& RecordAt(uint32_t bindingIndex) const;

    SPipeline& m_Pipeline;
    const CHeldState& m_Held;
    const Stage m_Stage;
    const SStageState m_State;
    CTrackedMemory m_SharedMemory;
    std::optional<uint32_t> m_BarrierRegister; // of the threads added after it is set

private:
    uint32_t ScratchBytes() const;
    std::span<uint8_t> ScratchSpace() const;

    CSharedFunctions m_SharedFunctions;
    std::deque<CKernel> m_Kernels;
    std::deque<CThread> m_Threads;
    std::map<uint32_t, SSurface> m_Surfaces;
    std::map<uint32_t, SSamplerState> m_Samplers;
    std::vector<uint32_t> m_Handles;
    std::vector<uint32_t> m_Inputs; // those of m_Handles that HandleFor made
};

} // namespace Host::Gpu
