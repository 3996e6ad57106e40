#include "host/gpu/executor/flow_control.h"

#include <algorithm>

#include "host/gpu/executor/arithmetic.h"

namespace Host::Gpu {
namespace {

uint32_t ChannelsOf(const SInstruction& instruction)
{
    return static_cast<uint32_t>(LowMask(instruction.ExecSize) << instruction.FirstChannel);
}

uint32_t Displace(uint32_t address, int32_t distance)
{
    return address + static_cast<uint32_t>(distance);
}

uint32_t Forward(uint32_t address, int32_t distance)
{
    if (distance <= 0) {
        Fail("the target does not lie ahead");
    }
    return Displace(address, distance);
}

template <typename Visitor>
void ForEachChannel(uint32_t channels, Visitor visit)
{
    for (; channels != 0; channels &= channels - 1) {
        visit(static_cast<uint32_t>(std::countr_zero(channels)));
    }
}

void RefusePredicate(const SInstruction& instruction)
{
    if (instruction.Predicate.Test != SPredicate::Kind::None) {
        Fail("the instruction is not modelled with a predicate");
    }
}

} // namespace

void CFlowControl::Arrive(uint32_t address)
{
    ForEachChannel(m_Waiting, [&](uint32_t channel) {
        if (m_ResumeAddresses[channel] == address) {
            m_Waiting &= ~(1u << channel);
            m_Active |= 1u << channel;
        }
    });
}

uint32_t CFlowControl::Execute(const SInstruction& instruction, uint32_t address)
{
    const uint32_t next = address + instruction.Length;
    const uint32_t present = m_Active & ChannelsOf(instruction);
    switch (instruction.Operation) {
    case Opcode::If:
    case Opcode::Case:
        Park(present & ~ChannelsThatPass(instruction), Forward(address, instruction.JumpBytes));
        break;
    case Opcode::Else:
        Park(present, Forward(address, instruction.JumpBytes));
        break;
    case Opcode::Break:
        // A Welk switch whose default has been moved to its end falls through into an earlier case. A Ryss break
        // names the while of its loop, which lies ahead.
        if (instruction.UpdateBytes < 0 && m_Kernel.GetGeneration() == Generation::Welk) {
            return JumpBack(instruction, address, instruction.UpdateBytes);
        }
        Park(ChannelsThatPass(instruction), BreakTarget(instruction, address));
        break;
    case Opcode::Cont:
        Park(ChannelsThatPass(instruction), Forward(address, instruction.UpdateBytes));
        break;
    case Opcode::While:
        return JumpBack(instruction, address, instruction.JumpBytes);
    case Opcode::Call:
        return Call(instruction, address);
    case Opcode::Ret:
        return Return(instruction, next);
    case Opcode::Fork:
        return Fork(instruction, address);
    case Opcode::Jmpi:
        return m_Registers.Predicate(instruction).Field(0, 0).Require("the jump") != 0
                   ? Displace(next, instruction.JumpBytes)
                   : next;
    case Opcode::Brd:
    case Opcode::Brc:
        RefusePredicate(instruction);
        return Displace(address, BranchDistance(instruction));
    default:
        break;
    }
    return Proceed(instruction, next);
}

// The active channels of the instruction for which its predicate and its own comparison hold.
uint32_t CFlowControl::ChannelsThatPass(const SInstruction& instruction) const
{
    const SValue predicate = m_Registers.Predicate(instruction);
    const CArithmetic arithmetic(instruction, {});
    uint32_t passing = 0;
    ForEachChannel(m_Active & ChannelsOf(instruction), [&](uint32_t channel) {
        const uint32_t lane = channel - instruction.FirstChannel;
        uint32_t passes = predicate.Field(lane, lane).Require("the branch");
        if (passes != 0 && instruction.SourceCount == 2) {
            const SValue left = m_Registers.Read(instruction, instruction.Sources[0], lane);
            const SValue right = m_Registers.Read(instruction, instruction.Sources[1], lane);
            passes = arithmetic.Compare(left, right).Require("the branch");
        }
        passing |= passes << channel;
    });
    return passing;
}

void CFlowControl::Park(uint32_t channels, uint32_t address)
{
    ForEachChannel(channels, [&](uint32_t channel) { m_ResumeAddresses[channel] = address; });
    m_Active &= ~channels;
    m_Waiting |= channels;
}

// With no channel left on the path, execution skips to the nearest place where one waits.
uint32_t CFlowControl::Proceed(const SInstruction& instruction, uint32_t next) const
{
    const uint32_t channels = ChannelsOf(instruction);
    if ((m_Active & channels) != 0) {
        return next;
    }
    uint32_t nearest = UINT32_MAX;
    ForEachChannel(m_Waiting & channels, [&](uint32_t channel) {
        if (m_ResumeAddresses[channel] >= next) {
            nearest = std::min(nearest, m_ResumeAddresses[channel]);
        }
    });
    return nearest != UINT32_MAX ? nearest : next;
}

// On Ryss a break names the while of its loop, and its channels come back where that while falls through; a break
// that names anything else has no loop to leave. On Welk it names the instruction after the while.
uint32_t CFlowControl::BreakTarget(const SInstruction& instruction, uint32_t address)
{
    const uint32_t target = Forward(address, instruction.UpdateBytes);
    if (m_Kernel.GetGeneration() == Generation::Welk) {
        return target;
    }
    const SInstruction& named = m_Kernel.At(target);
    if (named.Operation != Opcode::While) {
        Fail("the break names no while");
    }
    return target + named.Length;
}

uint32_t CFlowControl::JumpBack(const SInstruction& instruction, uint32_t address, int32_t distance)
{
    const uint32_t next = address + instruction.Length;
    const uint32_t repeating = ChannelsThatPass(instruction);
    if (repeating == 0) {
        return Proceed(instruction, next);
    }
    if (distance > 0) {
        Fail("the loop's head lies ahead");
    }
    Park(m_Active & ChannelsOf(instruction) & ~repeating, next);
    return Displace(address, distance);
}

// The two dwords that a call saves are the return address and the channels that called.
uint32_t CFlowControl::Call(const SInstruction& instruction, uint32_t address)
{
    RefusePredicate(instruction);
    m_Registers.WriteAt(instruction.Destination, 0, {address + instruction.Length}, 4);
    m_Registers.WriteAt(instruction.Destination, 4, {m_Active}, 4);
    return Displace(address, instruction.JumpBytes);
}

// Until the last of the calling channels returns, a return falls through with no channel active.
uint32_t CFlowControl::Return(const SInstruction& instruction, uint32_t next)
{
    RefusePredicate(instruction);
    const uint32_t target = m_Registers.ReadAt(instruction.Sources[0], 0, 4).Require("the return address");
    const uint32_t callers = m_Registers.ReadAt(instruction.Sources[0], 4, 4).Require("the return mask");
    m_Active = 0;
    if ((m_Waiting & callers) != 0) {
        return next;
    }
    m_Active = callers;
    return target;
}

// Starts one half of a split dispatch: the source is that half's word of the dispatch mask.
uint32_t CFlowControl::Fork(const SInstruction& instruction, uint32_t address)
{
    if (instruction.Sources[0].Mode != Addressing::Null) {
        m_Active = m_Registers.ReadAt(instruction.Sources[0], 0, 2).Require("the fork");
        m_Waiting = 0;
    }
    return m_Active != 0 ? address + instruction.Length : Forward(address, instruction.JumpBytes);
}

int32_t CFlowControl::BranchDistance(const SInstruction& instruction) const
{
    if (instruction.Sources[0].Mode == Addressing::Immediate) {
        return instruction.JumpBytes;
    }
    const uint32_t distance = m_Registers.ReadAt(instruction.Sources[0], 0, 4).Require("the branch target");
    return m_Kernel.GetGeneration() == Generation::Ryss_0 ? 8 * SignExtend(distance, 16)
                                                          : static_cast<int32_t>(distance);
}

} // namespace Host::Gpu
