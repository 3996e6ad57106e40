// Every call that Direct3D predicates, and a map and a creation with contents, which it does not, each made on a device
// of the caller's with a predicate that the caller sets right before it. A call writes red into a 4x4 target, or the
// like into a resource of its kind, that held nothing.
#pragma once

#include "host/runtime/device.h"

#include <functional>
#include <span>
#include <vector>

namespace Host {

// What a call left in the resource that it writes, with what the resource held before and what the call writes.
struct SPredicatedOutcome {
    std::vector<uint32_t> Read;
    std::vector<uint32_t> Untouched;
    std::vector<uint32_t> Done;
};

struct SPredicatedCall {
    const char* Name;
    // Ends the predication before it reads the outcome.
    std::function<SPredicatedOutcome(CDevice&, const std::function<void()>& setPredicate)> Run;
    bool IsPredicated = true;
    // Feature level 10.0 has no typed unordered-access views.
    bool NeedsTypedViews = false;
    // Direct3D 10 has no indirect draw, no dispatch and no unordered-access view.
    bool OfDirect3D11 = false;
};

const std::vector<SPredicatedCall>& PredicatedCalls();

inline std::vector<uint32_t> Words(uint32_t count, uint32_t word)
{
    return std::vector<uint32_t>(count, word);
}

template <typename T>
std::span<const std::byte> Bytes(const std::vector<T>& elements)
{
    return std::as_bytes(std::span(elements));
}

// A buffer of the arguments of an indirect draw or dispatch.
CResource ArgumentBuffer(CDevice& device, const std::vector<uint32_t>& arguments);

// A buffer of four words that holds nothing, written with 7 by each thread of a group of four that `dispatch` runs.
std::vector<uint32_t> AfterDispatch(CDevice& device, const std::function<void()>& dispatch);

} // namespace Host
