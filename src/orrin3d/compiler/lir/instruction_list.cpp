/*
 * Maintains a doubly linked chain through the instructions' own links, with ownership passing in
 * through Link's callers and out through the pointer that Remove returns.
 */
#include "orrin3d/compiler/lir/instruction_list.h"

namespace Orrin3D {

COrvLIRInstructionList::~COrvLIRInstructionList()
{
    // The pointer that Remove returns is dropped at once, which destroys the instruction.
    while (m_Last) {
        Remove(*m_Last);
    }
}

void COrvLIRInstructionList::Link(COrvLIRInstruction* position, COrvLIRInstruction& instruction)
{
    COrvLIRInstruction*& behind = position ? position->m_Previous : m_Last;
    instruction.m_Previous = behind;
    instruction.m_Next = position;
    (behind ? behind->m_Next : m_First) = &instruction;
    // Comes last, because behind refers to the very link that the lines above still read.
    behind = &instruction;
    ++m_Count;
}

LIRPtr<> COrvLIRInstructionList::Remove(COrvLIRInstruction& instruction)
{
    COrvLIRInstruction* const previous = std::exchange(instruction.m_Previous, nullptr);
    COrvLIRInstruction* const next = std::exchange(instruction.m_Next, nullptr);
    (previous ? previous->m_Next : m_First) = next;
    (next ? next->m_Previous : m_Last) = previous;
    --m_Count;
    return LIRPtr<>(&instruction);
}

void COrvLIRInstructionList::MoveInstructionRangeToEnd(uint32_t from, uint32_t to)
{
    // In an empty list m_Count - 1 wraps around, so only IsEmpty() catches that case.
    if (from > to || to >= m_Count - 1 || IsEmpty()) {
        return;
    }
    CForward position = std::ranges::next(begin(), from);
    for (uint32_t index = from; index <= to; ++index) {
        Append(Remove(*position++));
    }
}

} // namespace Orrin3D
