#pragma once

#include "orrin3d/hardware/status.h"

#include <unordered_map>
#include <vector>

namespace Orrin3D {

// The label numbers of one kernel, and the labels of the blocks that are open. Taking a label fails when the numbers
// run out, and popping fails when there is no such block; an empty stack reads as label 0.
class CLabelAllocator {
public:
    Status AllocateLabel(uint32_t& label);
    // The same label for every mention of an IL function.
    Status GetFunctionLabel(uint32_t function, uint32_t& label);

    Status PushLoopLabels(); // begin, continue and break
    Status PopLoopLabels();
    Status PushIfLabel() { return Push(m_IfLabels); }
    Status PopIfLabel() { return Pop(m_IfLabels); }
    Status PushBreakLabel() { return Push(m_BreakLabels); } // of a switch
    Status PopBreakLabel() { return Pop(m_BreakLabels); }

    uint32_t GetLoopBeginLabel() const { return Top(m_LoopBeginLabels); }
    uint32_t GetLoopContinueLabel() const { return Top(m_LoopContinueLabels); }
    uint32_t GetBreakLabel() const { return Top(m_BreakLabels); }
    uint32_t GetIfLabel() const { return Top(m_IfLabels); }
    bool IsIfStackEmpty() const { return m_IfLabels.empty(); }

private:
    using CStack = std::vector<uint32_t>;

    Status Push(CStack& stack);
    static Status Pop(CStack& stack);
    static uint32_t Top(const CStack& stack) { return stack.empty() ? 0 : stack.back(); }

    uint32_t m_NextLabel = 1; // on every stage, since an empty stack reads as label 0
    CStack m_IfLabels;
    CStack m_LoopBeginLabels;
    CStack m_LoopContinueLabels;
    CStack m_BreakLabels;
    std::unordered_map<uint32_t, uint32_t> m_FunctionLabels;
};

} // namespace Orrin3D
