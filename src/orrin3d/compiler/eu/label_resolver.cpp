#include "orrin3d/compiler/eu/label_resolver.h"

#include "orrin3d/compiler/eu/decoder.h"

#include <algorithm>

namespace Orrin3D {

namespace {

using Platform::Generation;

// In jump units.
int32_t GetDistance(uint32_t from, uint32_t to)
{
    return static_cast<int32_t>(to - from) * static_cast<int32_t>(kEUInstructionSize / kEUJumpUnit);
}

} // namespace

Status CLabelResolver::Resolve()
{
    for (uint32_t index = 0; index < m_Code.size(); ++index) {
        RETURN_IF_FAILED(ResolveInstruction(index));
    }
    return Status::Success;
}

Status CLabelResolver::ResolveInstruction(uint32_t index)
{
    using enum EUOpcode;
    using EUField::JumpIP;
    using EUField::UpdateIP;
    const bool isWelk = m_Generation == Generation::Welk;
    const SField onlyTarget = isWelk ? EUField::WelkJumpCount : JumpIP;

    switch (const EUOpcode opcode = m_Code[index].GetOpcode()) {
    case Jmpi:
        ResolveRelativeJump(index);
        return Status::Success;
    case If:
        RETURN_IF_FAILED(ResolveField(index, onlyTarget));
        return isWelk ? Status::Success : ResolveField(index, UpdateIP);
    case Else:
    case Case:
    case While:
    case Fork:
        return ResolveField(index, onlyTarget);
    case Endif:
        return ResolveField(index, onlyTarget, {Else});
    case Break:
    case Cont:
        RETURN_IF_FAILED(ResolveField(index, JumpIP, {While, Else, Endif}));
        return opcode == Break && !isWelk ? ResolveField(index, UpdateIP, {While}) : ResolveField(index, UpdateIP);
    case Call:
        return ResolveField(index, JumpIP);
    case Brc:
        if (const SEUOperand target = CEUInstructionDecoder(m_Generation, m_Code[index]).GetSource(0);
            !target.IsImmediate()) {
            return ResolveRegisterTarget(index, target);
        }
        RETURN_IF_FAILED(ResolveField(index, JumpIP));
        return ResolveField(index, UpdateIP);
    default:
        return Status::Success;
    }
}

// A label stands after the instruction that closes its block. Where that is one of `landsOn`, the jump has to run it.
Status CLabelResolver::ResolveField(uint32_t index, SField field, std::initializer_list<EUOpcode> landsOn)
{
    const auto label = m_Labels.find(m_Code[index].Get(field));
    if (label == m_Labels.end()) {
        return Status::Failed;
    }
    uint32_t target = label->second;
    if (target > 0 && std::ranges::count(landsOn, m_Code[target - 1].GetOpcode()) != 0) {
        --target;
    }
    const int32_t distance = GetDistance(index, target);
    if (distance < m_Limits.MinBranchDistance || distance > m_Limits.MaxBranchDistance) {
        return Status::Failed;
    }
    m_Code[index].Set(field, distance);
    return Status::Success;
}

// The label is the immediate of the move that last wrote the branch's register.
Status CLabelResolver::ResolveRegisterTarget(uint32_t index, const SEUOperand& target)
{
    const auto writesTarget = [&](const SEUInstruction& instruction) {
        const SEUOperand written = CEUInstructionDecoder(m_Generation, instruction).GetDestination();
        return written.File == EURegisterFile::General && written.Number == target.Number &&
               written.Byte == target.Byte;
    };
    const auto earlier = m_Code.first(index);
    const auto move = std::find_if(earlier.rbegin(), earlier.rend(), writesTarget);
    if (target.File != EURegisterFile::General || move == earlier.rend() || move->GetOpcode() != EUOpcode::Mov) {
        return Status::Failed;
    }
    const CEUInstructionDecoder decoder(m_Generation, *move);
    const SEUOperand source = decoder.GetSource(0);
    const auto label = m_Labels.find(source.Number);
    if (decoder.GetDestination().Type != EUType::UD || source != EU::Imm(source.Number) || label == m_Labels.end()) {
        return Status::Failed;
    }

    const auto distance = static_cast<uint32_t>(GetDistance(index, label->second));
    if (m_Generation != Generation::Ryss_0) {
        move->Set(EUField::Immediate, m_Generation == Generation::Ryss_5 ? distance * kEUJumpUnit : distance);
        return Status::Success;
    }
    move->Set(EUField::JumpIP, distance);
    move->Set(EUField::UpdateIP, distance);
    return distance < EUField::JumpIP.MaxValue() ? Status::Success : Status::Failed;
}

// A jmpi counts from the instruction after it, in the jump units of every other branch. Without a label it is taken to
// hold its count already.
void CLabelResolver::ResolveRelativeJump(uint32_t index)
{
    SEUInstruction& jump = m_Code[index];
    if (const auto label = m_Labels.find(jump.Get(EUField::JumpIP)); label != m_Labels.end()) {
        jump.Set(EUField::JumpIP, GetDistance(index + 1, label->second + jump.Get(EUField::JumpPastLabel)));
        jump.Set(EUField::JumpPastLabel, false);
    }
}

} // namespace Orrin3D
