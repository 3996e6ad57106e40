#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace Host::Gpu {

// Graphics memory. State outlives the batch that set it, so whatever names memory also keeps it alive.
struct SMemory {
    std::shared_ptr<void> Owner = {};
    std::span<uint8_t> Bytes = {};

    bool IsNull() const { return Bytes.data() == nullptr; }

    // Faults unless all of the range is inside. `what` names the range in the fault.
    std::span<uint8_t> At(uint64_t offset, uint64_t size, const char* what) const;

    template <typename T>
    T Load(uint64_t offset, const char* what) const
    {
        T value;
        std::memcpy(&value, At(offset, sizeof(T), what).data(), sizeof(T));
        return value;
    }
};

// One submission. Allocation 0 stands for none, allocation 1 is the fence page.
struct SBatch {
    std::span<const uint8_t> Commands;
    std::vector<SMemory> Allocations;
};

} // namespace Host::Gpu
