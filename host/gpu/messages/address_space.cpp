/*
 * Turns a data-port message's binding index into a range of bytes and carries out bounds-checked
 * loads and stores on it. The constructor settles which memory backs the range and how large it
 * is; Load and Store then test the address against that size before they touch tracked memory or a
 * surface's bytes. ApplyAtomic only computes, so its caller loads the old value first and stores
 * the result afterwards.
 */
#include "host/gpu/messages/address_space.h"

#include "host/gpu/messages/receivers.h"

namespace Host::Gpu {
namespace {

constexpr uint32_t kSharedMemoryIndex = 254;
constexpr uint32_t kScratchIndex = 255;
constexpr uint32_t kWelkElementBytes = 16;

uint32_t Combine(AtomicOperation operation, uint32_t old, uint32_t operand)
{
    using enum AtomicOperation;
    // As a signed number 0xFFFFFFFF is -1, so against 1 SignedMax gives 1 where UnsignedMax gives
    // 0xFFFFFFFF.
    const bool signedLess = static_cast<int32_t>(old) < static_cast<int32_t>(operand);
    switch (operation) {
    case And:
        return old & operand;
    case Or:
        return old | operand;
    case Xor:
        return old ^ operand;
    case Increment:
        return old + 1;
    case Decrement:
    case PreDecrement:
        return old - 1;
    case Add:
        return old + operand;
    case Subtract:
        return old - operand;
    case ReverseSubtract:
        return operand - old;
    case SignedMax:
        return signedLess ? operand : old;
    case SignedMin:
        return signedLess ? old : operand;
    case UnsignedMax:
        return std::max(old, operand);
    case UnsignedMin:
        return std::min(old, operand);
    default:
        Fail("unknown atomic operation %u", static_cast<uint32_t>(operation));
    }
}

} // namespace

CAddressSpace::CAddressSpace(const SEnvironment& environment, const SMessage& message)
{
    const uint32_t index = BindingIndexOf(message);
    m_IsScratch = index == kScratchIndex;
    // On Welk index 254 is an ordinary entry of the binding table.
    if (m_IsScratch || (index == kSharedMemoryIndex && !environment.IsWelk())) {
        m_Memory =
            m_IsScratch ? &Present(message.Scratch, "scratch") : &Present(environment.SharedMemory, "shared memory");
        m_Size = m_Memory->Size();
        if (m_IsScratch) {
            m_ScratchSpace = message.ScratchSpace;
        }
        return;
    }
    m_Surface = &SurfaceOf(environment, message);
    // A null surface passes both tests and keeps size 0, which puts every access outside. The
    // product is formed in 64 bits: 100 elements make 1600 bytes on Welk, and 400 elsewhere if the
    // pitch is 4.
    if (m_Surface->IsBuffer()) {
        m_Size = uint64_t{m_Surface->Width} * (environment.IsWelk() ? kWelkElementBytes : m_Surface->Pitch);
    } else if (m_Surface->Type != SurfaceType::Null) {
        Fail("binding %u is not a buffer", index);
    }
}

SValue CAddressSpace::Load(SValue address, uint32_t size) const
{
    // An access that crosses the end is outside as a whole: 4 bytes at 398 of 400 are not read.
    const bool outside = address.Bits + size > m_Size;
    if (!address.IsWritten() || (outside && m_IsScratch)) {
        return {0, LowMask(8 * size)};
    }
    if (outside) {
        return {0};
    }
    if (m_Memory != nullptr) {
        return m_Memory->Load(address.Bits, size);
    }
    SValue value;
    std::memcpy(&value.Bits, m_Surface->BytesAt(address.Bits, size).data(), size);
    return value;
}

void CAddressSpace::Store(SValue address, SValue value, uint32_t size)
{
    address.Require("the address of a write");
    if (address.Bits + size > m_Size) {
        if (m_IsScratch) {
            Fail("a write beyond the thread's %u bytes of scratch", static_cast<uint32_t>(m_Size));
        }
    } else if (m_Memory != nullptr) {
        m_Memory->Store(address.Bits, value, size);
        // Load reads the tracked copy only; this keeps the thread's own scratch bytes in step with
        // it.
        if (!m_ScratchSpace.empty()) {
            std::memcpy(m_ScratchSpace.subspan(address.Bits, size).data(), &value.Bits, size);
        }
    } else {
        // A surface holds plain bytes and cannot record unwritten bits as tracked memory does, so
        // the bits that are stored, and only those, must be written.
        const uint32_t bits = value.Field(0, 8 * size - 1).Require("a write to memory");
        std::memcpy(m_Surface->BytesAt(address.Bits, size).data(), &bits, size);
    }
}

uint32_t OperandCount(AtomicOperation operation)
{
    using enum AtomicOperation;
    if (operation == Increment || operation == Decrement || operation == PreDecrement) {
        return 0;
    }
    return operation == CompareAndWrite ? 2 : 1;
}

SAtomicResult ApplyAtomic(AtomicOperation operation, SValue old, SValue first, SValue second)
{
    // The old value has no part in what a move stores, so it may be unwritten.
    if (operation == AtomicOperation::Move) {
        return {first, old};
    }
    SValue stored = {0, UINT32_MAX};
    if (old.IsWritten() && first.IsWritten()) {
        if (operation == AtomicOperation::CompareAndWrite) {
            stored = old.Bits == first.Bits ? second : old;
        } else {
            stored = {Combine(operation, old.Dword(), first.Dword())};
        }
    }
    // From 5 both decrements store 4, but Decrement returns 5 and PreDecrement 4.
    return {stored, operation == AtomicOperation::PreDecrement ? stored : old};
}

} // namespace Host::Gpu
