// The DXGI blit with one of the driver's allocations or of the runtime's callbacks refused, each in turn. The blit
// returns a result, and the runtime lets it answer E_OUTOFMEMORY: a blit that reports nothing has copied its source,
// and one that found no memory says so and leaves the destination as it was. Nothing waits for ever, and the same blit
// made again afterwards copies.
//
// Every case runs on every generation, on both device kinds, in step and with the processor lagging.
#include "host/kernel/misuse.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/device_runs.h"
#include "tests/end_to_end/removal_answers.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>

namespace Host {
namespace {

constexpr uint32_t kSize = 4;
constexpr Color kRed = {1.0f, 0.0f, 0.0f, 1.0f};
constexpr Color kGreen = {0.0f, 1.0f, 0.0f, 1.0f};
constexpr uint32_t kRedPixel = 0xFF0000FFu;
constexpr uint32_t kGreenPixel = 0xFF00FF00u;
constexpr D3D10_DDI_RECT kWhole = {0, 0, kSize, kSize};

using RefusedBlits = CRunOfKind;

TEST_P(RefusedBlits, ABlitWithoutMemorySaysSoAndLeavesItsDestination)
{
    const SRun& run = GetParam();
    size_t refusals = 0;
    size_t reported = 0;
    for (size_t refused = 0;; ++refused) {
        SCOPED_TRACE("refusal " + std::to_string(refused));
        const CMisuseLog misuse;
        bool struck = false;
        {
            CSystem system(run.Profile);
            system.Kernel.HoldBatches(run.Lags);
            CDevice device(system);
            const CTarget source(device, kSize, kSize);
            const CTarget destination(device, kSize, kSize);
            device.Clear(source.View, kGreen);
            device.Clear(destination.View, kRed);
            // The blit's program is built at its first use, which a blit elsewhere has made, so that the refusals
            // strike what every blit asks for.
            const CTarget first(device, kSize, kSize);
            device.Blt(first.Resource, kWhole, source.Resource);
            device.Finish();
            HRESULT blitted = S_OK;
            {
                const ::Test::CFailingAllocation refusal(refused, ::Test::Reach::HeapAndRuntime);
                blitted = Reported([&] { device.Blt(destination.Resource, kWhole, source.Resource); });
                struck = refusal.Struck();
            }
            std::optional<SPicture> picture;
            // A blit that was queued and failed as it ran is reported at the next call that can report.
            const HRESULT read = Reported([&] { picture = destination.Read(device); });
            if (blitted == S_OK && read == S_OK) {
                EXPECT_THAT(picture->Pixels, testing::Each(kGreenPixel));
            } else if (blitted != S_OK) {
                EXPECT_EQ(blitted, E_OUTOFMEMORY);
                ++reported;
                if (read == S_OK) {
                    EXPECT_THAT(picture->Pixels, testing::Each(kRedPixel));
                }
            }
            if (read != S_OK) {
                EXPECT_EQ(read, E_OUTOFMEMORY);
            }
            if (!struck) {
                EXPECT_EQ(blitted, S_OK);
                EXPECT_EQ(read, S_OK);
            } else {
                device.Blt(destination.Resource, kWhole, source.Resource);
                EXPECT_THAT(destination.Read(device).Pixels, testing::Each(kGreenPixel));
            }
        }
        EXPECT_THAT(misuse.Complaints, testing::IsEmpty());
        if (!struck) {
            break;
        }
        ++refusals;
    }
    EXPECT_GT(refusals, 0u);
    EXPECT_GT(reported, 0u) << "no refusal reached the blit's own surfaces";
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, RefusedBlits, testing::ValuesIn(EveryGenerationKindAndPace()), NameOf);

} // namespace
} // namespace Host
