#pragma once

#include "plinth/arithmetic.h"
#include "plinth/object.h"

#include <optional>

namespace Plinth {

// A bump allocator over an address range. The range need not be memory: with a base of 0 it hands out offsets.
template <typename Allocator>
class CLinearAllocator : public CObject<Allocator> {
public:
    CLinearAllocator() = default;
    CLinearAllocator(uint64_t base, uint32_t size) : m_Base(base), m_Size(size) {}

    // Nothing when the range has no room for the bytes and their padding.
    std::optional<uint64_t> Allocate(uint32_t bytes, uint32_t alignment = 1)
    {
        const uint64_t next = m_Base + m_Used;
        const uint64_t address = AlignUp(next, alignment);
        const uint64_t needed = address - next + bytes;
        if (needed > GetAvailable()) {
            return std::nullopt;
        }
        m_Used += static_cast<uint32_t>(needed);
        return address;
    }

    void SetSize(uint32_t size) { m_Size = size; }
    void SetUsed(uint32_t used) { m_Used = used; }

    // Keeps bytes at the end of the range from being handed out.
    void SetReserved(uint32_t reserved) { m_Reserved = reserved; }

    uint64_t GetBase() const { return m_Base; }
    uint32_t GetSize() const { return m_Size; }
    uint32_t GetUsed() const { return m_Used; }
    uint32_t GetReserved() const { return m_Reserved; }
    uint32_t GetAvailable() const
    {
        const uint64_t taken = uint64_t{m_Used} + m_Reserved;
        return taken < m_Size ? static_cast<uint32_t>(m_Size - taken) : 0;
    }

protected:
    void SetRange(uint64_t base, uint32_t size)
    {
        m_Base = base;
        m_Size = size;
        m_Used = m_Reserved = 0;
    }

private:
    uint64_t m_Base = 0;
    uint32_t m_Size = 0;
    uint32_t m_Used = 0;
    uint32_t m_Reserved = 0;
};

// A linear allocator over memory of its own.
template <typename Allocator>
class CBuffer : public CLinearAllocator<Allocator> {
public:
    // Replaces the storage by zeroed bytes. True when the buffer now holds at least one.
    [[nodiscard]] bool Allocate(uint32_t size, uint32_t alignment)
    {
        m_Storage.reset();
        m_Storage = AllocateStorage<uint8_t>(size_t{size} + alignment);
        this->SetRange(AlignUp(reinterpret_cast<uintptr_t>(m_Storage.get()), alignment), m_Storage ? size : 0);
        return this->GetSize() != 0;
    }

    // The next bytes of the buffer, or null when it is full.
    uint8_t* Take(uint32_t bytes, uint32_t alignment = 1)
    {
        return reinterpret_cast<uint8_t*>(CLinearAllocator<Allocator>::Allocate(bytes, alignment).value_or(0));
    }

    uint8_t* GetData() const { return reinterpret_cast<uint8_t*>(this->GetBase()); }

private:
    CStorage<uint8_t> m_Storage;
};

} // namespace Plinth
