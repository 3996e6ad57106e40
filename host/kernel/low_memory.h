#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Host {

// Zeroed pages whose addresses fit 32 bits.
class CLowMemory {
public:
    // Throws std::bad_alloc.
    explicit CLowMemory(size_t size);
    ~CLowMemory();
    CLowMemory(const CLowMemory&) = delete;
    CLowMemory& operator=(const CLowMemory&) = delete;

    std::span<uint8_t> Bytes() const { return m_Bytes; }

private:
    std::span<uint8_t> m_Bytes;
};

} // namespace Host
