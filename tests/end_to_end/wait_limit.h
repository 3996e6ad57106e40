// Runs a case on a thread of its own, so that a wait of the driver's that never ends stops the run, naming the case,
// instead of hanging it.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <string>

namespace Host {

// How long a case may run before it counts as waiting for ever. A case of the refusal suites takes well under a second
// as a rule and at most about two, also under the thread checker on two processors shared with busy loops. A machine
// that runs short of memory was seen to stop every process on it, these cases included, for up to a minute and a half
// at a time, after which the cases went on and passed; the limit lies well past that, and a wait that never ends still
// stops the run.
inline constexpr auto kWaitForEverLimit = std::chrono::minutes(5);

inline void RunOrStopIfItWaitsForEver(const std::string& what, const std::function<void()>& work)
{
    std::future<void> run = std::async(std::launch::async, work);
    if (run.wait_for(kWaitForEverLimit) == std::future_status::timeout) {
        std::cerr << what << ": the device waits for ever\n";
        std::abort();
    }
    run.get();
}

} // namespace Host
