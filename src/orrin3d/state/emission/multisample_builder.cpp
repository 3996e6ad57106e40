#include "orrin3d/state/emission/multisample_builder.h"

#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/setters/output_merger_setters.h"
#include "orrin3d/transport/surface_resource.h"

#include <algorithm>
#include <optional>

namespace Orrin3D {
namespace {

// Each sample's position is a byte, x in sixteenths of a pixel in the high half; sample 0 is the lowest byte.
struct SSamplePattern {
    uint32_t Samples;
    uint32_t FirstFour;
    std::optional<uint32_t> LastFour; // Ryss only; kept as it was where there is none.
};

constexpr SSamplePattern kPatterns[] = {
    {1, 0x88888888, 0x88888888},
    {2, 0x44CC44CC, std::nullopt},
    {4, 0xAE2AE662, std::nullopt},
    {8, 0x53D97B95, 0xF1BF173D},
};

// The command counts one sample as 0, two and four as 2, and eight as 3.
uint32_t SampleCountCode(uint32_t samples)
{
    constexpr uint32_t kFourSamplesCode = 2;
    constexpr uint32_t kEightSamplesCode = 3;
    return samples <= 1 ? 0 : samples == 8 ? kEightSamplesCode : kFourSamplesCode;
}

void SetPattern(SWelkStateProcessorContext& record, auto& command, const SSamplePattern& pattern)
{
    const uint32_t firstX = pattern.FirstFour >> command.FirstSampleX.Shift & command.FirstSampleX.MaxValue();
    if (command.Get(command.FirstSampleX) == firstX) {
        return;
    }
    record.Update(command, command.FirstFourPositions, pattern.FirstFour);
    if constexpr (requires { command.LastFourPositions; }) {
        if (pattern.LastFour) {
            record.Update(command, command.LastFourPositions, *pattern.LastFour);
        }
    }
}

} // namespace

void BuildMultisampleState(SWelkStateProcessorContext& record)
{
    const CSurfaceResource* source = GetMultisampleSource(record);
    const uint32_t samples = source ? source->GetSampleCount() : 1;
    record.Derived.SampleCount = samples;
    record.VisitImages([&](auto& images) {
        auto& command = images.Multisample;
        if (record.Update(command, command.SampleCountLog2, SampleCountCode(samples))) {
            record.Dirty.Mark(ImageDirty::SampleMask);
            COutputMergerSetters(record).ApplySampleMask(record.SampleMask);
        }
        const uint32_t patternSamples = source && source->HasCenterPattern() ? 1 : samples;
        const auto* pattern = std::ranges::find(kPatterns, patternSamples, &SSamplePattern::Samples);
        if (pattern != std::end(kPatterns)) {
            SetPattern(record, command, *pattern);
        }
    });
    // From the recorded mask each time, so that it follows the count, and a depth clear's start and end.
    COutputMergerSetters(record).ApplySampleMask(record.SampleMask);
}

} // namespace Orrin3D
