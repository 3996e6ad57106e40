#pragma once

#include "host/gpu/executor/message.h"
#include "host/gpu/messages/environment.h"

namespace Host::Gpu {

// What a data-port message's binding index names, as bytes: a buffer, the group's shared memory or the thread's
// scratch.
class CAddressSpace {
public:
    CAddressSpace(const SEnvironment& environment, const SMessage& message);

    // Null unless a surface is bound.
    const SSurface* Surface() const { return m_Surface; }

    // Beyond a buffer or the shared memory reads give 0 and writes are dropped. Beyond the scratch reads give
    // never-written values and writes fault. Only the address that is in use has to be written.
    SValue Load(SValue address, uint32_t size = 4) const;
    void Store(SValue address, SValue value, uint32_t size = 4);

private:
    const SSurface* m_Surface = nullptr;
    CTrackedMemory* m_Memory = nullptr;
    std::span<uint8_t> m_ScratchSpace;
    uint64_t m_Size = 0;
    bool m_IsScratch = false;
};

// An address that no space contains.
inline constexpr SValue kOutOfBounds = {uint64_t{1} << 48};

// index * scale + offset, without wrapping.
inline SValue ByteAddress(SValue index, uint32_t scale, uint64_t offset = 0)
{
    return {index.Bits * scale + offset, index.Unwritten};
}

// In the order of Ryss's codes.
enum class AtomicOperation : uint32_t {
    And = 1,
    Or,
    Xor,
    Move,
    Increment,
    Decrement,
    Add,
    Subtract,
    ReverseSubtract,
    SignedMax,
    SignedMin,
    UnsignedMax,
    UnsignedMin,
    CompareAndWrite,
    PreDecrement,
};

uint32_t OperandCount(AtomicOperation operation);

struct SAtomicResult {
    SValue Stored;
    SValue Returned;
};

// Compare-and-write compares with `first` and writes `second`.
SAtomicResult ApplyAtomic(AtomicOperation operation, SValue old, SValue first, SValue second);

} // namespace Host::Gpu
