// Buffers that end at an inaccessible page, for the tests of whatever reads a buffer: a read past the end faults
// instead of passing unseen.
#pragma once

#include "dudi/objects/resource.h"

#include <cstddef>
#include <cstdint>

namespace DUDI::Test {

// `bytes` of memory whose last byte sits right before a page that faults when touched.
class CGuardedBlock {
public:
    explicit CGuardedBlock(size_t bytes);
    ~CGuardedBlock();
    CGuardedBlock(const CGuardedBlock&) = delete;
    CGuardedBlock& operator=(const CGuardedBlock&) = delete;

    [[nodiscard]] uint8_t* Data() const { return m_Data; }

private:
    uint8_t* m_Mapping = nullptr;
    size_t m_MappingBytes = 0;
    uint8_t* m_Data = nullptr;
};

// A buffer twin over a guarded block.
class CTestBuffer {
public:
    CTestBuffer(const void* data, uint32_t bytes);
    ~CTestBuffer();
    [[nodiscard]] CBuffer* Twin() const { return m_Twin; }
    [[nodiscard]] uint8_t* Data() const { return m_Block.Data(); }
    // Marks the data written twice, so that its index ranges get no cache plan.
    void MarkRewritten();

private:
    CGuardedBlock m_Block;
    CBuffer* m_Twin = nullptr;
};

} // namespace DUDI::Test
