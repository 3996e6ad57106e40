/*
 * Allocates, copies into and frees decoded instruction records and the payload block that a record
 * may own. An array's length sits in the eight bytes before its first record, so callers hold a
 * pointer to the records while the allocator's block starts eight bytes earlier. Allocation writes
 * that count and deletion reads it back to know how many destructors to run. Arrays and payloads
 * come from D3D10::CAllocator and must go back to it.
 */
#include "brisk/interface/decoded_instruction.h"

#include "plinth/allocator.h"

#include <limits>
#include <new>

namespace DUDI {
namespace {

constexpr size_t kCountHeader = sizeof(uint64_t);
// The records follow the count directly, so they stay aligned only while eight is a multiple of
// their alignment.
static_assert(kCountHeader % alignof(DecodedInstruction) == 0);

uint64_t* CountOf(DecodedInstruction* records)
{
    return reinterpret_cast<uint64_t*>(reinterpret_cast<uint8_t*>(records) - kCountHeader);
}

} // namespace

bool SDecodedOperand::IsTwoLevelIndexedType(uint32_t type) const
{
    return type == ToNumber(OperandType::IndexableTemp) || type == ToNumber(OperandType::ConstantBuffer);
}

uint32_t SDecodedOperand::GetImmediateComponent(uint32_t component) const
{
    switch (static_cast<DUDI::ComponentCount>(ComponentCount)) {
    case ComponentCount::One:
        return Immediates[0];
    case ComponentCount::Four:
        return Immediates[component];
    default:
        return 0;
    }
}

void* AllocatePayload(uint32_t size) noexcept
{
    // A payload of no bytes is still a block of its own.
    return D3D10::CAllocator::Allocate(size == 0 ? 1 : size);
}

void FreePayload(void* payload) noexcept
{
    if (payload) {
        D3D10::CAllocator::Free(payload);
    }
}

void DecodedInstruction::ReleasePayload()
{
    if (OwnsPayload()) {
        FreePayload(GetPayload());
        SetPayload(nullptr);
    }
}

// The payload size must already be set in the record, and source must not lie in the old payload,
// which is freed first.
void DecodedInstruction::SetExtraData(const void* source)
{
    FreePayload(GetPayload());
    void* payload = AllocatePayload(GetPayloadSize());
    // Stored even when null, so that the throw below leaves no pointer to the freed block.
    SetPayload(payload);
    if (!payload) {
        throw std::bad_alloc();
    }
    if (GetPayloadSize() != 0) {
        std::memcpy(payload, source, GetPayloadSize());
    }
}

DecodedInstruction* AllocateDecodedInstructions(uint64_t count) noexcept
{
    // A larger count would make the byte size wrap round to a small block.
    constexpr uint64_t kMaxCount = (std::numeric_limits<uint64_t>::max() - kCountHeader) / sizeof(DecodedInstruction);
    if (count > kMaxCount) {
        return nullptr;
    }
    void* block = D3D10::CAllocator::Allocate(kCountHeader + count * sizeof(DecodedInstruction));
    if (!block) {
        return nullptr;
    }
    auto* records = reinterpret_cast<DecodedInstruction*>(static_cast<uint8_t*>(block) + kCountHeader);
    *CountOf(records) = count;
    for (uint64_t index = 0; index < count; ++index) {
        new (&records[index]) DecodedInstruction();
    }
    return records;
}

uint64_t GetDecodedInstructionCount(const DecodedInstruction* records)
{
    return *CountOf(const_cast<DecodedInstruction*>(records));
}

void DeleteDecodedInstruction(DecodedInstruction* records, uint32_t flags)
{
    if (!records) {
        return;
    }
    // A single record has no count before it, so its own address is the block to free.
    if ((flags & kDeleteArray) == 0) {
        records->~DecodedInstruction();
        if (flags & kDeleteFreesMemory) {
            D3D10::CAllocator::Free(records);
        }
        return;
    }
    uint64_t count = *CountOf(records);
    for (uint64_t index = 0; index < count; ++index) {
        records[index].~DecodedInstruction();
    }
    if (flags & kDeleteFreesMemory) {
        D3D10::CAllocator::Free(CountOf(records));
    }
}

} // namespace DUDI
