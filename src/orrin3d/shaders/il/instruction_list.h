#pragma once

#include "orrin3d/shaders/il/instruction.h"

#include <cstddef>
#include <iterator>

namespace Orrin3D {

// An IL program or function, kept in its compact stored form. It holds only valid instructions, so reading cannot
// fail; each read decodes. A pass reads one list and appends to a new one. Growing throws std::bad_alloc.
class CShaderInstructionList final : public IILSink {
public:
    class CIterator {
    public:
        using value_type = SDecodedILInstruction;
        using difference_type = std::ptrdiff_t;

        CIterator() = default;
        CIterator(const CShaderInstructionList* list, uint32_t index) : m_List(list), m_Index(index) {}

        SDecodedILInstruction operator*() const { return m_List->GetInstruction(m_Index); }
        CIterator& operator++()
        {
            ++m_Index;
            return *this;
        }
        CIterator operator++(int) { return {m_List, m_Index++}; }
        bool operator==(const CIterator&) const = default;

    private:
        const CShaderInstructionList* m_List = nullptr;
        uint32_t m_Index = 0;
    };

    Status AppendInstruction(const SDecodedILInstruction& instruction) override;

    uint32_t GetInstructionCount() const { return static_cast<uint32_t>(m_Index.size()); }
    bool IsEmpty() const { return m_Index.empty(); }
    SDecodedILInstruction GetInstruction(uint32_t index) const;
    // Without decoding.
    ILOpcode GetOpcode(uint32_t index) const { return m_Index[index].Opcode; }
    std::span<const uint8_t> GetTokens() const { return m_Tokens; }

    CIterator begin() const { return {this, 0}; }
    CIterator end() const { return {this, GetInstructionCount()}; }

    bool operator==(const CShaderInstructionList& other) const { return m_Tokens == other.m_Tokens; }

private:
    struct SEntry {
        uint32_t Offset;
        ILOpcode Opcode;
    };

    std::vector<uint8_t> m_Tokens;
    std::vector<SEntry> m_Index;
};

} // namespace Orrin3D
