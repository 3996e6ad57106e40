#pragma once

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/constant_buffer_map.h"
#include "orrin3d/shaders/shader.h"
#include "orrin3d/state/images/sampler.h"
#include "orrin3d/state/record/context_record.h"
#include "orrin3d/transport/command_list.h"

#include <bitset>
#include <functional>
#include <optional>
#include <vector>

namespace Orrin3D {

class CContextBase;

inline constexpr uint32_t kRegisterSize = 32;

// Room for the most registers that a thread can be pushed. Payloads are put together here, because the heap's memory
// is slow to read and likes to be written in order.
using SThreadPayload = std::array<uint32_t, 64 * kRegisterSize / sizeof(uint32_t)>;

class CIndirectStateHeap;

// Writes into a state heap that a recorded batch reads, as the batch is submitted. The heap stays mapped while its
// context records into it; later it is mapped for the writes alone, which touch only state that no queued work reads.
Status WriteRecordedHeap(CIndirectStateHeap& heap, const std::function<Status(std::byte* heap)>& write);

// The views that a hardware sampler samples: the one of the pair of a sampler and a view that the compiler gave it, or
// all that the program's sampler samples.
std::bitset<kShaderResourceCount> GetSampledViews(const CShader& shader, uint32_t slot);

// The resource clamps that a hardware sampler of Welk carries for the bound views that it samples, counted in their
// levels: where they share one clamp, the sampler's MinLOD and MaxLOD are raised to it; where they differ, MinLOD is
// left and MaxLOD raised to the highest, so that the programs, which then take each view's clamp themselves, can reach
// it. Views that the clamp leaves without levels are left out; 0 where no clamp is in force.
SSamplerLodClamps GetSamplerLodClamps(const SStageBindings& bindings, const CShader& shader, uint32_t slot);

// Puts together the clamps of GetSamplerLodClamps from the views that the hardware sampler samples, one at a time, for
// a list to do so again by the clamps in force when it runs.
class CSamplerLodClampFold {
public:
    void Add(const CSurfaceState* view);
    SSamplerLodClamps Get() const;

private:
    std::optional<float> m_Shared;
    bool m_Agree = true;
    float m_Highest = 0.0f;
};

// The bound constant buffers that a stage reads, each with the part of it that the stage sees.
struct SConstantWindow {
    Plinth::CRef<CConstantBufferState> View;
    CConstantBufferState::SStageWindow Window;
};
using SConstantWindows = std::array<SConstantWindow, kConstantBufferSlotCount>;

// What a recorded stage pushes of buffers that the application owns, and of the first levels that the resources'
// clamps leave its views. A buffer that the recording gave memory of its own holds what the recording wrote, which the
// recorded draws read as they were recorded; those are left out.
class CListedConstants final : public IRecordedConstants {
public:
    static Status Create(Plinth::CRef<CListedConstants>& listed);

    bool IsEmpty() const
    {
        return m_Reads.empty() && m_FirstLevels.empty() && m_SampleLevels.empty() && m_Ceilings.empty();
    }

    // The word of the pushed registers that the constant fills.
    Status AddRead(uint32_t word, const SPushedConstant& constant);
    // The word of the pushed registers that holds the first level that the program may read through the view, by the
    // clamp that the view's resource has when the list runs.
    Status AddFirstLevel(uint32_t word, CSurfaceState& view);
    // The word that holds the least level of detail of the view's reads, by the clamp that the view's resource has when
    // the list runs.
    Status AddLodClamp(uint32_t word, CSurfaceState& view);
    // The word that holds the least level of an explicit-level sample of the view through the sampler, by the clamp
    // that the view's resource has when the list runs.
    Status AddSampleLevel(uint32_t word, CSurfaceState& view, CSamplerState& sampler);
    // The word that holds the ceiling of the program's sampler, with its bias or less it, by the clamps that the
    // resources of the views that it samples have when the list runs, as the listed sampler entries take them.
    Status AddSamplerCeiling(uint32_t word, CSamplerState& sampler, std::vector<Plinth::CRef<CSurfaceState>> views,
                             bool lessBias);

    // The stage's buffers as the recording bound them.
    void SetWindows(const SConstantWindows& windows) { m_Windows = windows; }

    // Where in the heap the registers lie.
    void Place(CIndirectStateHeap& heap, uint32_t offset);

    Status Gather(CContextBase& context) override;

private:
    struct SRead {
        uint32_t Word;
        SPushedConstant Constant;
    };

    struct SFirstLevel {
        uint32_t Word;
        Plinth::CRef<CSurfaceState> View;
        uint32_t Buffer; // kViewFirstLevelSource or kViewLodClampSource
    };

    SConstantWindows m_Windows;
    std::vector<SRead> m_Reads;
    std::vector<SFirstLevel> m_FirstLevels;

    struct SSampleLevel {
        uint32_t Word;
        Plinth::CRef<CSurfaceState> View;
        Plinth::CRef<CSamplerState> Sampler;
    };
    std::vector<SSampleLevel> m_SampleLevels;

    struct SSamplerCeiling {
        uint32_t Word;
        Plinth::CRef<CSamplerState> Sampler;
        std::vector<Plinth::CRef<CSurfaceState>> Views;
        bool LessBias;
    };
    std::vector<SSamplerCeiling> m_Ceilings;
    Plinth::CRef<CIndirectStateHeap> m_Heap;
    uint32_t m_Offset = 0;
};

// Fills the kernel's PushRegisterCount registers: the system constants, then what the shader reads of its constant
// buffers. NoCommandSpace means that the batch itself writes one of those, and has to be submitted first. Where the
// registers are recorded into a command list, the reads of the application's buffers are also noted in the listed
// constants, so that the list can gather them again when it runs.
Status BuildPushConstants(CContextBase& context, const SWelkStateProcessorContext& record, ShaderStage stage,
                          const SKernelDescription& kernel, SThreadPayload& payload,
                          CListedConstants* listed = nullptr);

} // namespace Orrin3D
