// How the tests hear what a device answers: the error that a call reported, and a query's result or the failure
// that came in its place.
#pragma once

#include "host/runtime/device.h"
#include "host/scenes/targets.h"
#include "tests/end_to_end/device_runs.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace Host {

// The result that a call reports: S_OK, or the error that reached the runtime.
template <typename TCall>
HRESULT Reported(TCall&& call)
{
    try {
        call();
        return S_OK;
    } catch (const CDriverError& error) {
        return error.Result;
    }
}

// Asks for a query's result until it comes or the device reports an error; S_FALSE while it is still drawing after
// as many tries as no processor needs.
template <typename T>
HRESULT AwaitResult(CDevice& device, const CQuery& query, T& result)
{
    constexpr int kTries = 2000;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        try {
            if (const std::optional<T> answer = device.TryGetData<T>(query)) {
                result = *answer;
                return S_OK;
            }
            device.Finish();
        } catch (const CDriverError& error) {
            return error.Result;
        }
    }
    return S_FALSE;
}

// Runs `body` on a thread of its own, so that a wait that never ends stops the run, naming `what`, instead of hanging
// it.
template <typename TBody>
void RunWithinTimeLimit(const std::string& what, TBody&& body)
{
    constexpr auto kTimeLimit = std::chrono::seconds(60);
    std::future<void> run = std::async(std::launch::async, std::forward<TBody>(body));
    if (run.wait_for(kTimeLimit) == std::future_status::timeout) {
        std::cerr << what << ": the device waits for ever\n";
        std::abort();
    }
    run.get();
}

// The device that a case troubles, of a system of the run's generation whose kernel holds the batches back where the
// run lags, and beside it a healthy device of the same adapter, made first, with a target of its own: whatever befalls
// the one, the other draws on. The troubled device is of `interface`.
struct SDeviceBesideHealthy {
    SDeviceBesideHealthy(const SRun& run, uint32_t size, Interface interface = Interface::Direct3D11)
        : System(run.Profile), Healthy(HoldingBatches(System, run.Lags)), Beside(Healthy, size, size),
          Device(System, interface)
    {
    }

    // Clears the healthy device's target to `colour`, and expects every pixel of it to read as `pixel`.
    void ExpectHealthyClear(const Color& colour, uint32_t pixel)
    {
        Healthy.Clear(Beside.View, colour);
        EXPECT_THAT(Beside.Read(Healthy).Pixels, testing::Each(pixel));
    }

    CSystem System;
    CDevice Healthy;
    CTarget Beside;
    CDevice Device;

private:
    static CSystem& HoldingBatches(CSystem& system, bool lags)
    {
        system.Kernel.HoldBatches(lags);
        return system;
    }
};

} // namespace Host
