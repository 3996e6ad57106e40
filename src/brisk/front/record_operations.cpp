/*
 * Creates, copies, compares and frees decoded instruction records. A record may own a payload
 * block, so copying its bytes alone would give one block two owners; CopyRecord settles this, and
 * the array and list copies all go through it. Raw arrays come from NewRecordArray and go back
 * through ReleaseRecordArray, while COwnedRecordArray pairs such an array with a flag saying
 * whether it must release it. MakeRecordList and RecordListToArray convert between the array form
 * and the list form, copying each time.
 */
#include "brisk/interface/record_operations.h"

#include <new>

namespace WGFShaderCompiler {

DecodedInstruction* NewRecordArray(uint64_t count)
{
    // A null result becomes std::bad_alloc here, so callers use the returned array without testing
    // it.
    DecodedInstruction* records = DUDI::AllocateDecodedInstructions(count);
    if (!records) {
        throw std::bad_alloc();
    }
    return records;
}

void ReleaseRecordArray(DecodedInstruction* records)
{
    DUDI::DeleteDecodedInstruction(records, DUDI::kDeleteArray | DUDI::kDeleteFreesMemory);
}

uint64_t GetRecordArrayCount(const DecodedInstruction* records)
{
    return DUDI::GetDecodedInstructionCount(records);
}

void CopyRecord(DecodedInstruction& destination, const DecodedInstruction& source)
{
    // Overwrites whatever destination held without releasing it, so destination must not own a
    // payload on entry. The callers here pass newly made records.
    std::memcpy(static_cast<void*>(&destination), &source, sizeof(DecodedInstruction));
    if (source.OwnsPayload() && source.GetPayload()) {
        // The bytes copied above name the source's payload; the copy gets a block of its own.
        destination.SetPayload(nullptr);
        // Since the pointer was cleared first, a throw here leaves destination without the
        // source's block, and the clean-up in Insert or RecordListToArray cannot free it.
        destination.SetExtraData(source.GetPayload());
    }
}

void CopyRecords(DecodedInstruction* destination, const DecodedInstruction* source, uint64_t count)
{
    for (uint64_t index = 0; index < count; ++index) {
        CopyRecord(destination[index], source[index]);
    }
}

void MakeFourOperandRecord(DecodedInstruction& destination, uint32_t opcode, const SDecodedOperand& operand0,
                           const SDecodedOperand& operand1, const SDecodedOperand& operand2,
                           const SDecodedOperand& operand3)
{
    // Must precede the memset, which would wipe the pointer to an owned payload and leak the
    // block.
    destination.ReleasePayload();
    std::memset(static_cast<void*>(&destination), 0, sizeof(DecodedInstruction));
    destination.Opcode = opcode;
    destination.OperandCount = 4;
    destination.Operands[0] = operand0;
    destination.Operands[1] = operand1;
    destination.Operands[2] = operand2;
    destination.Operands[3] = operand3;
}

namespace {

bool SameRegister(const SDecodedOperand& a, const SDecodedOperand& b)
{
    // Only the immediate part of each index is compared; two relative indices that differ just in
    // their address register count as equal.
    for (uint32_t index = 0; index < 3; ++index) {
        if (a.Indices[index].Immediate != b.Indices[index].Immediate) {
            return false;
        }
    }
    return a.Type == b.Type && a.ComponentCount == b.ComponentCount && a.Extended == b.Extended &&
           a.Modifier == b.Modifier && a.ExtendedType == b.ExtendedType &&
           std::memcmp(a.Immediates, b.Immediates, sizeof(a.Immediates)) == 0;
}

bool ShareComponent(const SDecodedOperand& a, const SDecodedOperand& b)
{
    constexpr auto kMask = static_cast<uint32_t>(DUDI::SelectionMode::Mask);
    if (b.SelectionMode != kMask) {
        for (uint8_t selector : a.Selectors) {
            if (selector == b.Selectors[0]) {
                return true;
            }
        }
        return false;
    }
    if (a.SelectionMode == kMask) {
        return a.GetMask() == b.GetMask();
    }
    // A component number 0 to 3 must be written by b's mask; any other selector passes.
    uint8_t component = a.Selectors[0];
    // The range test comes first and keeps the shift within the mask's four bits. Selector 2 tests
    // 0x10 << 2 = 0x40, the z bit.
    return component > 3 || (b.GetMask() & (0x10u << component)) != 0;
}

} // namespace

bool OperandsOverlap(const SDecodedOperand& a, const SDecodedOperand& b)
{
    return SameRegister(a, b) && ShareComponent(a, b);
}

COwnedRecordArray& COwnedRecordArray::operator=(COwnedRecordArray&& source) noexcept
{
    if (this == &source) {
        return *this;
    }
    // If both objects hold the same array, releasing it would leave this one dangling, so only the
    // ownership moves. The source keeps its pointer but no longer owns the array.
    if (m_Records != source.m_Records) {
        Release();
        m_Owns = source.m_Owns;
    } else if (source.m_Owns) {
        m_Owns = true;
    }
    m_Records = source.m_Records;
    source.m_Owns = false;
    return *this;
}

void COwnedRecordArray::Release()
{
    if (m_Owns && m_Records) {
        ReleaseRecordArray(m_Records);
    }
    m_Owns = false;
    m_Records = nullptr;
}

DecodedInstruction* COwnedRecordArray::Detach()
{
    DecodedInstruction* records = m_Records;
    m_Owns = false;
    m_Records = nullptr;
    return records;
}

CRecordList::Iterator CRecordList::Insert(Iterator position, const DecodedInstruction& record)
{
    Iterator node = m_Records.emplace(position);
    try {
        CopyRecord(*node, record);
    } catch (...) {
        // Takes the half-made node out again, so a failed insert leaves the list as it was.
        m_Records.erase(node);
        throw;
    }
    return node;
}

CRecordList MakeRecordList(const DecodedInstruction* records, uint64_t count)
{
    CRecordList list;
    for (uint64_t index = 0; index < count; ++index) {
        list.Insert(list.end(), records[index]);
    }
    return list;
}

DecodedInstruction* RecordListToArray(CRecordList& list)
{
    DecodedInstruction* records = NewRecordArray(list.Count());
    try {
        uint64_t index = 0;
        for (DecodedInstruction& record : list) {
            CopyRecord(records[index++], record);
        }
    } catch (...) {
        // No owner holds the new array yet, so it has to be released by hand before the exception
        // goes on.
        ReleaseRecordArray(records);
        throw;
    }
    return records;
}

} // namespace WGFShaderCompiler
