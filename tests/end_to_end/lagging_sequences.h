// Runs seeded sequences of device calls that judge themselves, each on every generation and device kind, in step and
// lagging, and fails on what a sequence found, on an exception and on what the kernel stand-in calls misuse.
#pragma once

#include "host/kernel/misuse.h"
#include "tests/end_to_end/lagging_device.h"
#include "tests/support/seed_range.h"

#include <gmock/gmock.h>

#include <exception>
#include <string>
#include <vector>

namespace Host {

// TSequence is made of a device and a seed, and has Run(), Mismatches() and Calls(); a crash prints the seed and the
// calls so far.
template <typename TSequence>
void RunSeededSequences(uint32_t usualCount)
{
    for (const uint32_t seed : ::Test::Seeds(usualCount)) {
        for (const SDeviceMode& mode : AllDeviceModes()) {
            const std::string where = "seed " + std::to_string(seed) + " on " + mode.Name();
            const TSequence* running = nullptr;
            const ::Test::CCaseNote note([&] { return where + "\n" + (running ? running->Calls() : ""); });
            const CMisuseLog misuse;
            std::string error;
            std::vector<std::string> mismatches;
            std::string calls;
            {
                SModeDevice run(mode);
                TSequence sequence(run.Device, seed);
                running = &sequence;
                try {
                    sequence.Run();
                } catch (const std::exception& thrown) {
                    error = thrown.what();
                }
                mismatches = sequence.Mismatches();
                calls = sequence.Calls();
                running = nullptr;
            }
            EXPECT_EQ(error, "") << where << ", calls:\n" << calls;
            EXPECT_THAT(mismatches, testing::IsEmpty()) << where << ", calls:\n" << calls;
            EXPECT_THAT(misuse.Complaints, testing::IsEmpty()) << where << ", calls:\n" << calls;
        }
    }
}

} // namespace Host
