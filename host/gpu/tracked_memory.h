#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/gpu/bits.h"
#include "host/gpu/fault.h"

namespace Host::Gpu {

// Up to 64 bits, and which of them stem from storage that nobody has written. Such bits may be moved about and computed
// with freely; it is a fault only when they decide something or reach a result.
struct SValue {
    uint64_t Bits = 0;
    uint64_t Unwritten = 0;

    bool IsWritten() const { return Unwritten == 0; }
    uint32_t Dword() const { return static_cast<uint32_t>(Bits); }

    // The value, for a use that must not depend on unwritten bits. `what` names that use in the fault.
    uint32_t Require(const char* what) const
    {
        if (!IsWritten()) {
            Fail("%s depends on a never-written value", what);
        }
        return Dword();
    }

    SValue Field(uint32_t first, uint32_t last) const
    {
        const uint64_t mask = LowMask(last - first + 1);
        return {(Bits >> first) & mask, (Unwritten >> first) & mask};
    }

    bool operator==(const SValue&) const = default;
};

inline constexpr SValue kUnwritten = {0, ~uint64_t{0}};

// Storage inside the processor (registers, scratch, shared memory, URB entries). It starts out unwritten.
class CTrackedMemory {
public:
    explicit CTrackedMemory(size_t size = 0) : m_Bytes(size), m_Unwritten(size, 0xFF) {}

    size_t Size() const { return m_Bytes.size(); }
    bool Contains(uint64_t offset, uint32_t size) const { return offset <= Size() && size <= Size() - offset; }

    SValue Load(uint64_t offset, uint32_t size = 4) const
    {
        Check(offset, size);
        return {Read(m_Bytes.data() + offset, size), Read(m_Unwritten.data() + offset, size)};
    }

    void Store(uint64_t offset, SValue value, uint32_t size = 4)
    {
        Check(offset, size);
        Write(m_Bytes.data() + offset, value.Bits, size);
        Write(m_Unwritten.data() + offset, value.Unwritten, size);
    }

private:
    void Check(uint64_t offset, uint32_t size) const
    {
        if (!Contains(offset, size)) {
            Fail("offset %.0f is outside a storage of %u bytes", static_cast<double>(offset),
                 static_cast<uint32_t>(Size()));
        }
    }

    // Nearly every access is to a dword, and a copy of constant size costs a fraction of the general one.
    static uint64_t Read(const uint8_t* from, uint32_t size)
    {
        if (size == 4) {
            uint32_t dword;
            std::memcpy(&dword, from, 4);
            return dword;
        }
        uint64_t bits = 0;
        std::memcpy(&bits, from, size);
        return bits;
    }

    static void Write(uint8_t* to, uint64_t bits, uint32_t size)
    {
        if (size == 4) {
            std::memcpy(to, &bits, 4);
        } else {
            std::memcpy(to, &bits, size);
        }
    }

    std::vector<uint8_t> m_Bytes;
    std::vector<uint8_t> m_Unwritten;
};

} // namespace Host::Gpu
