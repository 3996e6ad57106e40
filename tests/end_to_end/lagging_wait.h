// Runs a call of the driver's while the kernel holds batches, for a test that judges whether the driver's own waits
// still end.
#pragma once

#include "host/kernel/kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace Host {

// A wait that never ends fails the test instead of hanging it: the kernel then lets the processor catch up, so that
// the call can return.
inline void ExpectReturnsWhileLagging(CKernel& kernel, const std::function<void()>& call)
{
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
        ADD_FAILURE() << "the driver waits for work that the kernel holds, and never asks the kernel for it";
        kernel.DrainBatches();
    }
    done.get();
}

} // namespace Host
