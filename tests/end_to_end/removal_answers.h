// How the tests hear what a device answers: the error that a call reported, and a query's result or the failure
// that came in its place.
#pragma once

#include "host/runtime/device.h"

#include <optional>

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

} // namespace Host
