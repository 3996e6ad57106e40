#pragma once

#include <cstdint>

namespace Orrin3D {

// Hands out runs of consecutive registers round a ring, so that neighbouring messages use different ones. Whether a
// run is still in use is the caller's concern.
class COrvEURegisterAllocator {
public:
    explicit COrvEURegisterAllocator(uint32_t registerLimit) : m_RegisterLimit(registerLimit) {}

    uint32_t Allocate(uint32_t count)
    {
        const uint32_t first = m_NextRegister + count <= m_RegisterLimit ? m_NextRegister : m_WrapRegister;
        m_NextRegister = first + count;
        return first;
    }

    uint32_t GetNextRegister() const { return m_NextRegister; }

    void SetNextRegister(uint32_t next)
    {
        m_NextRegister = m_WrapRegister <= next && next < m_RegisterLimit ? next : m_WrapRegister;
    }

    void SetWrapRegister(uint32_t wrap) { m_WrapRegister = wrap; }
    void SetRegisterLimit(uint32_t limit) { m_RegisterLimit = limit; }

private:
    uint32_t m_RegisterLimit;
    uint32_t m_WrapRegister = 1;
    uint32_t m_NextRegister = 1;
};

} // namespace Orrin3D
