// What every pass over the decoded records shares: record arrays that know their count, record copies that give each
// copy its own payload, the list the code-motion pass works on, and the operand overlap test.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>
#include <list>

namespace WGFShaderCompiler {

using DUDI::DecodedInstruction;
using DUDI::SDecodedOperand;

// A new array of `count` empty records. Throws std::bad_alloc, also for a count whose size does not fit.
[[nodiscard]] DecodedInstruction* NewRecordArray(uint64_t count);
// Destroys every record (freeing the payloads they own), then the allocation. Null does nothing.
void ReleaseRecordArray(DecodedInstruction* records);
[[nodiscard]] uint64_t GetRecordArrayCount(const DecodedInstruction* records);

// Copies all 1016 bytes; a payload of customdata, function-table and interface records is copied too, so each
// record owns its own. The destination must own no payload. Throws std::bad_alloc, leaving it with a null payload.
void CopyRecord(DecodedInstruction& destination, const DecodedInstruction& source);
void CopyRecords(DecodedInstruction* destination, const DecodedInstruction* source, uint64_t count);

void MakeFourOperandRecord(DecodedInstruction& destination, uint32_t opcode, const SDecodedOperand& operand0,
                           const SDecodedOperand& operand1, const SDecodedOperand& operand2,
                           const SDecodedOperand& operand3);

// Whether `a` and `b` name the same register and share a component. Relative parts, representations and index
// dimensions are not compared; the test is not symmetric (`a` is the register a pass tracks).
[[nodiscard]] bool OperandsOverlap(const SDecodedOperand& a, const SDecodedOperand& b);

// Owns a record array or only points at one.
class COwnedRecordArray {
public:
    COwnedRecordArray() = default;
    COwnedRecordArray(DecodedInstruction* records, bool owns) : m_Owns(owns), m_Records(records) {}
    ~COwnedRecordArray() { Release(); }
    COwnedRecordArray(const COwnedRecordArray&) = delete;
    COwnedRecordArray& operator=(const COwnedRecordArray&) = delete;
    COwnedRecordArray& operator=(COwnedRecordArray&& source) noexcept;

    void Release();
    [[nodiscard]] DecodedInstruction* Get() const { return m_Records; }
    [[nodiscard]] bool Owns() const { return m_Owns; }
    // Gives the array up without releasing it.
    DecodedInstruction* Detach();

private:
    bool m_Owns = false;
    DecodedInstruction* m_Records = nullptr;
};

// A list of records that owns their payloads.
class CRecordList {
public:
    using Iterator = std::list<DecodedInstruction>::iterator;

    [[nodiscard]] size_t Count() const { return m_Records.size(); }
    [[nodiscard]] Iterator begin() { return m_Records.begin(); }
    [[nodiscard]] Iterator end() { return m_Records.end(); }
    // A copy of `record` before `position`. Throws std::bad_alloc.
    Iterator Insert(Iterator position, const DecodedInstruction& record);
    Iterator Erase(Iterator position) { return m_Records.erase(position); }
    // Moves the node at `from` before `position`, without copying the record.
    void Move(Iterator position, Iterator from) { m_Records.splice(position, m_Records, from); }

private:
    std::list<DecodedInstruction> m_Records;
};

// Throw std::bad_alloc.
[[nodiscard]] CRecordList MakeRecordList(const DecodedInstruction* records, uint64_t count);
[[nodiscard]] DecodedInstruction* RecordListToArray(CRecordList& list);

} // namespace WGFShaderCompiler
