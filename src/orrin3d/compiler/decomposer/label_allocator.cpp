#include "orrin3d/compiler/decomposer/label_allocator.h"

namespace Orrin3D {
namespace {

// A label waits in a signed 16-bit jump field until it is resolved.
constexpr uint32_t kLabelLimit = 32767;
constexpr uint32_t kLoopLabelCount = 3; // begin, continue and break

} // namespace

Status CLabelAllocator::AllocateLabel(uint32_t& label)
{
    if (m_NextLabel >= kLabelLimit) {
        return Status::Failed;
    }
    label = m_NextLabel++;
    return Status::Success;
}

Status CLabelAllocator::GetFunctionLabel(uint32_t function, uint32_t& label)
{
    if (const auto found = m_FunctionLabels.find(function); found != m_FunctionLabels.end()) {
        label = found->second;
        return Status::Success;
    }
    RETURN_IF_FAILED(AllocateLabel(label));
    m_FunctionLabels.emplace(function, label);
    return Status::Success;
}

// A loop takes its three labels together or not at all, so that its three stacks stay in step.
Status CLabelAllocator::PushLoopLabels()
{
    if (m_NextLabel + kLoopLabelCount > kLabelLimit) {
        return Status::Failed;
    }
    for (CStack* stack : {&m_LoopBeginLabels, &m_LoopContinueLabels, &m_BreakLabels}) {
        stack->push_back(m_NextLabel++);
    }
    return Status::Success;
}

Status CLabelAllocator::PopLoopLabels()
{
    if (m_LoopBeginLabels.empty() || m_LoopContinueLabels.empty() || m_BreakLabels.empty()) {
        return Status::Failed;
    }
    for (CStack* stack : {&m_LoopBeginLabels, &m_LoopContinueLabels, &m_BreakLabels}) {
        stack->pop_back();
    }
    return Status::Success;
}

Status CLabelAllocator::Push(CStack& stack)
{
    uint32_t label = 0;
    RETURN_IF_FAILED(AllocateLabel(label));
    stack.push_back(label);
    return Status::Success;
}

Status CLabelAllocator::Pop(CStack& stack)
{
    if (stack.empty()) {
        return Status::Failed;
    }
    stack.pop_back();
    return Status::Success;
}

} // namespace Orrin3D
