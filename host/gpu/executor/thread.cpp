/*
 * Runs the kernel of one hardware thread, or of a group that shares a barrier, one instruction at
 * a time. Step hands each instruction to the ALU, the flow control or the message path and moves
 * on to the next address. For a message, Send fills the thread's one SMessage from registers,
 * Deliver has it answered here or by ISharedFunctions, and WriteResponse puts the answer into
 * registers. The address and the flags for ending, barrier and notification outlive each call, so
 * a waiting thread can be resumed where it stopped. RunGroup releases a barrier only when all
 * threads of the group have reached it.
 */
#include "host/gpu/executor/thread.h"

#include <algorithm>
#include <cstdlib>

namespace Host::Gpu {
namespace {

constexpr uint32_t kGatewayBarrier = 4;
// What the gateway leaves in the register of a split barrier; any value would do, as none is read.
constexpr uint32_t kBarrierFill = 0xBA55BA55;

} // namespace

std::FILE* DefaultTrace()
{
    // The environment is read once, at the first call, and only the variable's presence counts,
    // not its value.
    static const bool enabled = std::getenv("ZOQ_GPU_TRACE") != nullptr;
    return enabled ? stderr : nullptr;
}

CThread::CThread(CKernel& kernel, ISharedFunctions& sharedFunctions, const SThreadSetup& setup)
    : m_Kernel(kernel), m_SharedFunctions(sharedFunctions), m_Setup(setup), m_Registers(setup.DispatchMask),
      m_Scratch(setup.ScratchSize), m_Alu(kernel.GetGeneration(), m_Registers, setup.ChannelParallel, setup.Trace),
      m_Flow(kernel, m_Registers, setup.DispatchMask)
{
    // The message points into this object, so a copied thread would still use the scratch of the
    // first one.
    m_Message.Scratch = &m_Scratch;
    m_Message.ScratchSpace = setup.ScratchSpace;
}

void CThread::Run()
{
    CThread* const self = this;
    // As a group of one, the thread has its barrier released as soon as it waits for it.
    RunGroup({&self, 1});
}

void CThread::RunUntil(uint32_t end)
{
    Resume(end);
    // Nothing releases a barrier here, so a thread that stops at a wait can never go on. One that
    // a message ended before `end` is accepted.
    if (!m_Ended && m_Address != end) {
        Fail("kernel offset 0x%x: the thread waits for ever", m_Address);
    }
}

void CThread::RunGroup(std::span<CThread* const> threads)
{
    for (;;) {
        for (CThread* thread : threads) {
            // For a thread that has ended this returns at once, so the loop need not skip it.
            thread->Resume(kNowhere);
        }
        const auto waiting = std::ranges::find(threads, false, &CThread::m_Ended);
        if (waiting == threads.end()) {
            return;
        }
        // Each thread that has not ended now stands at a wait. If one ended without reaching the
        // barrier, it can no longer join, and the others would never be released.
        if (!std::ranges::all_of(threads, &CThread::m_AtBarrier)) {
            Fail("kernel offset 0x%x: the thread waits for a barrier that not all of its group reach",
                 (*waiting)->m_Address);
        }
        for (CThread* thread : threads) {
            // Clearing this allows the next barrier message, and the notification lets the pending
            // wait pass once.
            thread->m_AtBarrier = false;
            thread->m_Notified = true;
            if (const std::optional<uint32_t> reg = thread->m_Setup.BarrierRegister) {
                for (uint32_t dword = 0; dword < kRegisterDwords; ++dword) {
                    thread->m_Registers.Set(*reg, dword, {kBarrierFill});
                }
            }
        }
    }
}

void CThread::Resume(uint32_t end)
{
    const SInstruction* instruction = nullptr;
    try {
        while (!m_Ended && m_Address != end) {
            // At can throw too. Without this reset, its fault would be reported with the words of
            // the previous instruction.
            instruction = nullptr;
            instruction = &m_Kernel.At(m_Address);
            if (!Step(*instruction)) {
                // The address still names the wait, so the next Resume tries it again.
                return;
            }
        }
    } catch (const CFault& fault) {
        if (instruction == nullptr) {
            Fail("kernel offset 0x%x: %s", m_Address, fault.what());
        }
        const auto& words = instruction->Words;
        Fail("kernel offset 0x%x, %s (%08x %08x %08x %08x): %s", m_Address, instruction->Mnemonic, words[0], words[1],
             words[2], words[3], fault.what());
    }
}

// False if the thread has to wait.
bool CThread::Step(const SInstruction& instruction)
{
    // This comes before the count and the trace, so a wait that is tried twice is counted and
    // traced once.
    if (instruction.ExecutedBy == Unit::Wait && !m_Notified) {
        return false;
    }
    if (++m_InstructionCount > m_Setup.InstructionLimit) {
        Fail("the thread does not end");
    }
    // The flow control must learn the address before the trace and the instruction ask it for the
    // active channels.
    m_Flow.Arrive(m_Address);
    if (m_Setup.Trace != nullptr) {
        const auto& words = instruction.Words;
        std::fprintf(m_Setup.Trace, "%05x %-7s %08x %08x %08x %08x active %08x |", m_Address, instruction.Mnemonic,
                     words[0], words[1], words[2], words[3], m_Flow.ActiveChannels());
    }

    uint32_t next = m_Address + instruction.Length;
    switch (instruction.ExecutedBy) {
    case Unit::Alu:
        next = Compute(instruction);
        break;
    case Unit::Flow:
        next = m_Flow.Execute(instruction, m_Address);
        break;
    case Unit::Send:
        Send(instruction);
        break;
    case Unit::Wait:
        m_Notified = false;
        break;
    case Unit::None:
        break;
    }
    m_Address = next;

    if (m_Setup.Trace != nullptr) {
        std::fputc('\n', m_Setup.Trace);
    }
    return true;
}

uint32_t CThread::EnabledLanes(const SInstruction& instruction) const
{
    // The shift turns channels into lanes: active channels 0xFF00 with FirstChannel 8 give 0xFF.
    // Bits beyond the instruction's size are not removed here; Send does that itself.
    return instruction.NoMask ? UINT32_MAX : m_Flow.ActiveChannels() >> instruction.FirstChannel;
}

// Returns the address of the next instruction, which an ALU instruction can change through the instruction pointer.
uint32_t CThread::Compute(const SInstruction& instruction)
{
    CTrackedMemory& contents = m_Registers.Contents();
    // Both registers are set first because the instruction may read them as sources.
    contents.Store(Storage::kInstructionPointer, {m_Address});
    contents.Store(Storage::kTimestamp, {m_InstructionCount}, 8);
    m_Alu.Execute(instruction, EnabledLanes(instruction));
    const uint32_t target = contents.Load(Storage::kInstructionPointer).Require("the jump");
    // A pointer that still holds the instruction's own address means no jump: at 0x40 with Length
    // 16 the thread goes on at 0x50.
    return target != m_Address ? target : m_Address + instruction.Length;
}

void CThread::Send(const SInstruction& instruction)
{
    SMessage& message = m_Message;
    const auto lanes = static_cast<uint32_t>(EnabledLanes(instruction) & LowMask(instruction.ExecSize));
    const SValue predicate = m_Registers.Predicate(instruction);
    const SOperand& descriptor = instruction.Sources[1];
    message.Target = static_cast<SharedFunction>(instruction.Function);
    message.Descriptor = descriptor.Mode == Addressing::Immediate
                             ? descriptor.Immediate
                             : m_Registers.ReadAt(descriptor, 0, 4).Require("the descriptor");
    message.ExecSize = instruction.ExecSize;
    message.FirstChannel = instruction.FirstChannel;
    // Flags of lanes that are off are masked away before Require, so an unwritten one among them
    // does no harm.
    message.EnabledLanes = SValue{predicate.Bits & lanes, predicate.Unwritten & lanes}.Require("the predicate");
    if (message.Length() == 0 || (message.EndsThread() && message.ResponseLength() != 0)) {
        Fail("a message without registers, or a response to a thread that has ended");
    }

    message.Payload.resize(message.Length() * kRegisterDwords);
    for (uint32_t dword = 0; dword < message.Payload.size(); ++dword) {
        message.Payload[dword] = m_Registers.ReadAt(instruction.Sources[0], 4 * dword, 4);
    }
    // The same message serves all sends, so an old response left here would be written again.
    message.Response.clear();
    Deliver();
    WriteResponse(instruction);
    // This is set last, so that the message that ends the thread is still delivered.
    m_Ended = message.EndsThread();
}

void CThread::Deliver()
{
    if (m_Message.Target == SharedFunction::ThreadSpawner) {
        if (!m_Message.EndsThread()) {
            Fail("the thread spawner is modelled only for ending a thread");
        }
    } else if (m_Message.Target == SharedFunction::Gateway) {
        // If m_AtBarrier is still set, a second barrier message came before the first was
        // released.
        if (Bits(m_Message.Descriptor, 0, 2) != kGatewayBarrier || m_AtBarrier) {
            Fail("the gateway is modelled only for one barrier at a time");
        }
        m_AtBarrier = true;
        // The response is due now, though the release is not: the thread runs on until its wait
        // instruction.
        m_Message.FillResponse({0});
    } else {
        m_SharedFunctions.Receive(m_Message);
    }
}

void CThread::WriteResponse(const SInstruction& instruction)
{
    // A URB read chooses the register's half through its header.
    SOperand destination = instruction.Destination;
    if (m_Message.Target == SharedFunction::Urb) {
        // Rounds down to the start of the register: with registers of 32 bytes, offset 112 becomes
        // 96.
        destination.Offset -= destination.Offset % static_cast<int32_t>(kRegisterBytes);
    }
    for (const auto& [index, value] : m_Message.Response) {
        // The mask applies to each group of four dwords, so index 6 is governed by bit 2. Masked
        // dwords still appear in the trace.
        if (Bit(instruction.WriteMask, index % 4)) {
            m_Registers.WriteAt(destination, 4 * index, value, 4);
        }
        if (m_Setup.Trace != nullptr) {
            std::fprintf(m_Setup.Trace, " %u:%x%s", index, value.Dword(), value.IsWritten() ? "" : "?");
        }
    }
}

} // namespace Host::Gpu
