#include "orrin3d/compiler/decomposer/label_allocator.h"

namespace Orrin3D {
namespace {

// A label waits in a signed 16-bit jump field until it is resolved.
constexpr uint32_t kLabelLimit = 32767;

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

Status CLabelAllocator::PushLoopLabels()
{
    RETURN_IF_FAILED(Push(m_LoopBeginLabels));
    RETURN_IF_FAILED(Push(m_LoopContinueLabels));
    return Push(m_BreakLabels);
}

Status CLabelAllocator::PopLoopLabels()
{
    RETURN_IF_FAILED(Pop(m_LoopBeginLabels));
    RETURN_IF_FAILED(Pop(m_LoopContinueLabels));
    return Pop(m_BreakLabels);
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
