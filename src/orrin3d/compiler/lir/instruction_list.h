#pragma once

#include "orrin3d/compiler/lir/instruction.h"

#include <iterator>
#include <ranges>

namespace Orrin3D {

// Instructions in program order: what a decomposer produces, and the body of a basic block. The list owns them and
// links them through the instructions themselves, so an instruction is its own position.
class COrvLIRInstructionList {
public:
    // Holds the step after the current one in hand: a loop may erase or replace the current instruction, and does not
    // visit what it inserts next to it. To do otherwise, walk with GetNext().
    template <COrvLIRInstruction* COrvLIRInstruction::*Step>
    class CIterator {
    public:
        using value_type = COrvLIRInstruction;
        using difference_type = std::ptrdiff_t;

        CIterator() : CIterator(nullptr) {}
        explicit CIterator(COrvLIRInstruction* current)
            : m_Current(current), m_Ahead(current ? current->*Step : nullptr)
        {
        }
        COrvLIRInstruction& operator*() const { return *m_Current; }
        CIterator& operator++() { return *this = CIterator(m_Ahead); }
        CIterator operator++(int) { return std::exchange(*this, CIterator(m_Ahead)); }
        bool operator==(const CIterator& other) const { return m_Current == other.m_Current; }

    private:
        COrvLIRInstruction* m_Current;
        COrvLIRInstruction* m_Ahead;
    };

    using CForward = CIterator<&COrvLIRInstruction::m_Next>;
    using CBackward = CIterator<&COrvLIRInstruction::m_Previous>;

    explicit COrvLIRInstructionList(CLIRContext& context) : m_Context(context) {}
    COrvLIRInstructionList(const COrvLIRInstructionList&) = delete;
    COrvLIRInstructionList& operator=(const COrvLIRInstructionList&) = delete;
    ~COrvLIRInstructionList();

    CLIRContext& GetContext() const { return m_Context; }
    uint32_t GetCount() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    COrvLIRInstruction* GetFirst() const { return m_First; }
    COrvLIRInstruction* GetLast() const { return m_Last; }
    CForward begin() const { return CForward(m_First); }
    CForward end() const { return {}; }
    std::ranges::subrange<CBackward> Reversed() const { return {CBackward(m_Last), CBackward()}; }

    // A null position is the end of the list.
    template <typename T>
    T& InsertBefore(COrvLIRInstruction* position, LIRPtr<T> instruction)
    {
        Link(position, *instruction);
        return *instruction.release();
    }

    template <typename T>
    T& InsertAfter(COrvLIRInstruction& position, LIRPtr<T> instruction)
    {
        return InsertBefore(position.m_Next, std::move(instruction));
    }

    template <typename T>
    T& Append(LIRPtr<T> instruction)
    {
        return InsertBefore(nullptr, std::move(instruction));
    }

    // Destroys the old instruction.
    template <typename T>
    T& Replace(COrvLIRInstruction& old, LIRPtr<T> instruction)
    {
        T& replacement = InsertAfter(old, std::move(instruction));
        Remove(old);
        return replacement;
    }

    // Hands the instruction back; dropping the result destroys it.
    LIRPtr<> Remove(COrvLIRInstruction& instruction);

    // Moves the instructions at the indexes from..to, inclusive, behind all later ones.
    void MoveInstructionRangeToEnd(uint32_t from, uint32_t to);

private:
    void Link(COrvLIRInstruction* position, COrvLIRInstruction& instruction);

    CLIRContext& m_Context;
    COrvLIRInstruction* m_First = nullptr;
    COrvLIRInstruction* m_Last = nullptr;
    uint32_t m_Count = 0;
};

} // namespace Orrin3D
