/*
 * Hooks the observer of the system's GPU model and collects the distinct kernels bound for each
 * command it is shown, passing new ones to OnKernel.
 */
#include "host/scenes/activity.h"

#include "host/gpu/snapshot.h"

#include <algorithm>

namespace Host {

CActivity::CActivity(CSystem& system) : m_System(system)
{
    m_System.Gpu.Observer = [this](const Gpu::CHeldState& state, const Gpu::SCommand& work) {
        using Gpu::Stage;
        constexpr Stage kDrawStages[] = {Stage::Vertex, Stage::Hull, Stage::Domain, Stage::Geometry, Stage::Pixel};
        constexpr Stage kDispatchStages[] = {Stage::Compute};
        const std::span<const Stage> stages =
            work.Format->Kind == Gpu::Command::Walker ? std::span<const Stage>(kDispatchStages) : kDrawStages;
        for (const Stage stage : stages) {
            for (std::vector<uint8_t>& code : Gpu::BoundKernels(state, stage)) {
                // The stage is compared as well, so the same code bound at two stages counts as
                // two kernels.
                const bool known = std::ranges::any_of(
                    m_Kernels, [&](const SKernel& kernel) { return kernel.Stage == stage && kernel.Code == code; });
                if (!known) {
                    m_Kernels.push_back({stage, std::move(code)});
                    if (OnKernel) {
                        OnKernel(m_Kernels.back());
                    }
                }
            }
        }
    };
}

CActivity::~CActivity()
{
    // The observer captures this object, so it must not outlive it: the next draw would call into
    // a destroyed CActivity.
    m_System.Gpu.Observer = nullptr;
}

} // namespace Host
