/*
 * Joins the separately compiled phases of a hull shader into one kernel and encodes by hand the
 * control flow around them. LinkPhases makes a block of several phases in which each thread picks
 * its own; AssembleKernel then strings the blocks together with thread guards, barriers, the
 * release of the input entries and the end of the thread. The instructions added here work in the
 * registers from m_Facts.PayloadRegisters upwards and in flag 0, and keep nothing there across a
 * phase. Jump distances are worked out from instruction counts, so a helper that gains or loses an
 * instruction needs its distances changed too.
 */
#include "orrin3d/kernels/hull_kernel_assembly.h"

#include "orrin3d/compiler/decomposer/stages/hull_thread_header.h"
#include "orrin3d/compiler/decomposer/stages/input_vertex_reads.h"

#include <limits>
#include <numeric>

namespace Orrin3D {

using namespace EU;

namespace {

constexpr auto kRyss_0 = Platform::Generation::Ryss_0;
constexpr auto kRyss_5 = Platform::Generation::Ryss_5;

constexpr uint32_t kSize = kEUInstructionSize;
// The compare and the jump that EmitInstanceDispatch appends. The distances in the table rest on
// this number.
constexpr uint32_t kInstructionsPerDispatch = 2;
constexpr uint32_t kEndOfThreadRegister = 120;
constexpr uint32_t kHandlesPerRegister = 8;
constexpr uint32_t kFirstHandleRegister = 1;

// Write masks and swizzles of Align16 operands.
constexpr uint32_t kX = 0x1, kY = 0x2, kZ = 0x4;
// A swizzle has two bits for each of four channels: 0x55 picks channel 1 four times, 0xAA channel
// 2.
constexpr uint32_t kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA;

constexpr uint32_t kHeaderInstanceDword = SHullThreadHeader::kInstanceDword;

// A barrier request is dword 2 of a register: the barrier's id comes from the thread header, which holds it lower by
// this many bits; then the register of the request and the number of threads that the barrier waits for.
uint32_t BarrierIdShift(Platform::Generation generation)
{
    // A shift by 12 brings bits 12 to 15 of the header's dword to bits 24 to 27, which
    // kBarrierIdMask keeps; a shift by 11 does so for bits 13 to 16. With 0 the id is already in
    // place.
    return generation == kRyss_0 ? 12 : generation == kRyss_5 ? 11 : 0;
}

constexpr uint32_t kBarrierIdMask = 0x0F000000;
constexpr uint32_t kBarrierRegisterShift = 16;
constexpr uint32_t kBarrierRegisterMask = 0xFF0000;
constexpr uint32_t kBarrierCountShift = 9;
constexpr uint32_t kBarrierCountMask = 63;
// The bit just above the six of the count. After the shift the count is in bits 9 to 14 and this
// in bit 15, right below the register field.
constexpr uint32_t kBarrierCountEnable = 64;

// In jump units, for the jump fields of a branch.
constexpr uint32_t JumpUnits(uint32_t instructions)
{
    // Only the jump fields of if, endif and call count in these units. SizeOf and JumpBy count in
    // units of kEUInstructionSize, and a distance of one kind used as the other would land
    // elsewhere.
    return instructions * kSize / kEUJumpUnit;
}

uint32_t SizeOf(const HullCode& code)
{
    return static_cast<uint32_t>(code.size()) * kSize;
}

void Append(HullCode& code, const HullCode& more)
{
    code.insert(code.end(), more.begin(), more.end());
}

} // namespace

CHullKernelAssembler::CHullKernelAssembler(const Platform::SAdapterInfo& adapter, const SHullAssemblyFacts& facts)
    : m_Adapter(adapter), m_Facts(facts), m_Descriptors(adapter.Platform.Generation)
{
}

CEUInstructionEncoder CHullKernelAssembler::Align16(EUOpcode opcode, uint32_t channels) const
{
    return CEUInstructionEncoder(GetGeneration(), EUAccessMode::Align16, opcode).ExecSize(channels);
}

CEUInstructionEncoder CHullKernelAssembler::Align1(EUOpcode opcode, uint32_t channels) const
{
    return CEUInstructionEncoder(GetGeneration(), EUAccessMode::Align1, opcode).ExecSize(channels);
}

// Every comparison here writes flag 0, which the predicated jump or if behind it reads. Nothing
// that writes the flag may come between the two.
CEUInstructionEncoder CHullKernelAssembler::Compare(EUCondition condition, uint32_t channels) const
{
    return Align16(Cmp, channels)
        .NoMask()
        .Condition(condition, 0)
        .Switch(m_Adapter.Has(Platform::Workaround::ThreadSwitchOnFlagWrite));
}

// Jumps by adding to the instruction pointer, counted from the add itself, so a distance of kSize
// goes to the next instruction. It is unconditional unless the caller adds a predicate.
CEUInstructionEncoder CHullKernelAssembler::JumpBy(uint32_t distance) const
{
    return Align1(Add, 1).NoMask().Destination(Ip().As(UD)).Source(0, Ip().As(UD)).Source(1, Imm(distance));
}

// Puts a jump table in front of the phases when each can have a thread of its own. Otherwise the
// phases just follow one another, and the single thread that AssembleKernel lets in runs them all.
HullCode CHullKernelAssembler::LinkPhases(std::span<const HullCode> phases) const
{
    const auto n = static_cast<uint32_t>(phases.size());
    // Each phase takes one thread: a phase that still has several instances reads no instance id, so that all of
    // them compute the same.
    const bool dispatches = n >= 2 && m_Facts.ThreadCount >= 2 && n <= m_Facts.ThreadCount;
    HullCode block;
    if (dispatches) {
        EmitInstanceIndexSetup(block);
        // The offset of a phase counts from the end of the table and includes the jump behind each
        // phase before it. With phases of 3 and 5 instructions the second starts at 4: its table
        // jump, the last instruction of the table, goes 1 + 4 = 5 instructions forward.
        for (uint32_t i = 0, offset = 0; i < n; offset += SizeOf(phases[i]) + kSize, ++i) {
            EmitInstanceDispatch(n, i, i + 1, offset, block);
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        Append(block, phases[i]);
        if (dispatches && i + 1 < n) {
            const uint32_t rest =
                std::accumulate(phases.begin() + i + 1, phases.end(), 0u,
                                [](uint32_t sum, const HullCode& phase) { return sum + SizeOf(phase); });
            // Skips the later phases and their jumps. After the first of three phases that is the
            // code of two phases and two instructions: this jump and the one behind the second
            // phase. The last phase needs none and falls out of the block.
            EmitJumpForward(rest + kSize * (n - 1 - i), block);
        }
    }
    return block;
}

// The guards jump just past their block and never to the end, so that each thread still reaches
// the barriers and the arrival counter, which wait for the full number of threads.
HullCode CHullKernelAssembler::AssembleKernel(const SHullKernelParts& parts) const
{
    const uint32_t t = m_Facts.ThreadCount;
    HullCode code = parts.TraceBegin;
    if (m_Facts.HasControlPointPhase) {
        // Two control points to a thread.
        const uint32_t c = t > 1 ? (m_Facts.OutputControlPointCount + 1) / 2 : 1;
        // Three control points need (3 + 1) / 2 = 2 threads; of four threads, 2 and 3 skip the
        // phase. When the points occupy all threads there is nobody to keep out.
        if (t > 1 && c < t) {
            EmitThreadGuard(c, SizeOf(parts.ControlPoints), code);
        }
        Append(code, parts.ControlPoints);
    }
    if (m_Facts.ForkReadsOutputControlPoints && t > 1) {
        // The forks may read points that other threads wrote, so all threads have to be done with
        // the phase above.
        EmitBarrier(t, code);
    }

    // This has to stay right in front of the if: the guards and jump tables inside the blocks
    // overwrite the same flag.
    EmitPatchConstantCondition(code);
    const size_t condition = code.size();
    // Holds the place of the if, whose distance is known only once the blocks are in. It is found
    // again by index, as the code grows in the meantime.
    code.emplace_back();
    // Where more phases than threads all run on the first thread, the guard lets that one alone in.
    const auto guardedBlock = [&](uint32_t phases, const HullCode& block) {
        if (t > 1) {
            // Three phases on four threads let threads 0 to 2 in, one for each. Six phases on four
            // threads let in only thread 0, which matches LinkPhases leaving out its jump table in
            // that case.
            EmitThreadGuard(phases <= t ? phases : 1, SizeOf(block), code);
        }
        Append(code, block);
    };
    if (parts.ForkCount != 0) {
        guardedBlock(parts.ForkCount, parts.Forks);
    }
    // After a barrier in front of the forks the control points are already complete, so a second
    // wait is due only for patch constants that several instances write.
    if ((m_Facts.JoinReadsOutputControlPoints && t >= 2 && !m_Facts.ForkReadsOutputControlPoints) ||
        (m_Facts.JoinReadsPatchConstants && m_Facts.PatchConstantInstanceCount > 1)) {
        EmitBarrier(t, code);
    }
    if (parts.JoinCount != 0) {
        guardedBlock(parts.JoinCount, parts.Joins);
    }
    // Both jumps of the if reach the endif. Blocks longer than the jump field reaches leave no kernel.
    const auto between = static_cast<uint32_t>(code.size() - condition - 1);
    if (JumpUnits(between + 1) > static_cast<uint32_t>(std::numeric_limits<int16_t>::max())) {
        // Empty code is how the caller learns that there is no kernel.
        return {};
    }
    code[condition] =
        Align16(If, 8).NoMask().Predicate(0).JumpIP(JumpUnits(between + 1)).UpdateIP(JumpUnits(between + 1));
    code.push_back(Align16(Endif, 16).NoMask().JumpIP(JumpUnits(1)));

    if (m_Facts.PullsInputs) {
        // Placed behind the endif, where every thread passes, since the last arrival is recognised
        // by the number of threads before it.
        EmitInputHandleEpilogue(code);
    }
    Append(code, parts.TraceEnd);
    EmitEndOfThread(code);
    return code;
}

// Leaves the thread's instance number in the x channel of the first register behind the payload.
// The phases may use that register themselves, so each guard and each jump table works it out
// anew.
void CHullKernelAssembler::EmitInstanceIndexSetup(HullCode& code) const
{
    const SEUOperand index = Grf(m_Facts.PayloadRegisters).As(UD);
    code.push_back(Align16(And, 8)
                       .NoMask()
                       .Destination(index.Mask(kX))
                       .Source(0, Grf(0).As(UD).Scalar().Swizzle(kZZZZ))
                       .Source(1, Imm(SHullThreadHeader::InstanceMask(GetGeneration()))));
    code.push_back(Align16(Shr, 8)
                       .NoMask()
                       .Destination(index.Mask(kX))
                       .Source(0, index.Swizzle(kXXXX))
                       .Source(1, Imm(SHullThreadHeader::InstanceShift(GetGeneration()))));
}

void CHullKernelAssembler::EmitJumpForward(uint32_t distance, HullCode& code) const
{
    code.push_back(JumpBy(distance));
}

// The distance counts from this add, past the rest of the table, to the phase's code.
void CHullKernelAssembler::EmitInstanceDispatch(uint32_t phaseCount, uint32_t phase, uint32_t cumulative,
                                                uint32_t offset, HullCode& code) const
{
    const SEUOperand index = Grf(m_Facts.PayloadRegisters).As(UD);
    code.push_back(Compare(EUCondition::Less, 4)
                       .Destination(Null().As(UD).Mask(kX))
                       .Source(0, index.Swizzle(kXXXX))
                       .Source(1, Imm(cumulative)));
    // From this entry's jump to the end of the table: with two phases, 3 instructions for the
    // first entry and 1 for the second.
    const uint32_t rest = ((phaseCount - phase) * kInstructionsPerDispatch - 1) * kSize;
    code.push_back(JumpBy(rest + offset).Predicate(0));
}

// The first four channels, one vector, or the first eight.
uint32_t CHullKernelAssembler::PatchConstantChannels() const
{
    return (1u << m_Facts.PatchConstantWidth) - 1;
}

// Writes the whole flag register, so the bits above the width are cleared: a width of 4 gives 0xF,
// one of 8 gives 0xFF.
void CHullKernelAssembler::EmitPatchConstantCondition(HullCode& code) const
{
    code.push_back(
        Align16(Mov, 1).NoMask().Destination(FlagRegister(0).As(UD)).Source(0, Imm(PatchConstantChannels())));
}

// Lets only the threads with an index below `count` into the code that the caller appends next.
// `size` must be exactly the size of that code.
void CHullKernelAssembler::EmitThreadGuard(uint32_t count, uint32_t size, HullCode& code) const
{
    EmitInstanceIndexSetup(code);
    code.push_back(Compare(EUCondition::GreaterEqual, 8)
                       .Destination(Null().As(UD).Mask(kX))
                       .Source(0, Grf(m_Facts.PayloadRegisters).As(UD).Swizzle(kXXXX))
                       .Source(1, Imm(count)));
    // The extra kSize is this add itself, from which the distance counts.
    code.push_back(JumpBy(size + kSize).Predicate(0));
}

// Builds dword 2 of the request in three steps, shift, mask and fill in, sends it, and then waits.
void CHullKernelAssembler::EmitBarrier(uint32_t threads, HullCode& code) const
{
    const uint32_t p = m_Facts.PayloadRegisters;
    const SEUOperand request = Grf(p).As(UD);
    code.push_back(Align16(Shl, 4)
                       .NoMask()
                       .Destination(request.Mask(kZ))
                       .Source(0, Grf(0).As(UD))
                       .Source(1, Imm(BarrierIdShift(GetGeneration()))));
    code.push_back(
        Align16(And, 4).NoMask().Destination(request.Mask(kZ)).Source(0, request).Source(1, Imm(kBarrierIdMask)));
    // With 10 payload registers and 4 threads this is 11 << 16 | (4 | 64) << 9 = 0xB8800, which
    // leaves the id's bits free.
    const uint32_t fields = ((p + 1) << kBarrierRegisterShift & kBarrierRegisterMask) |
                            ((threads & kBarrierCountMask) | kBarrierCountEnable) << kBarrierCountShift;
    code.push_back(Align16(Or, 4).NoMask().Destination(request.Mask(kZ)).Source(0, request).Source(1, Imm(fields)));
    const uint32_t descriptor = m_Descriptors.BuildGatewayDescriptor({1, 0}, GatewayFunction::Barrier, 1, false);
    code.push_back(Align16(Send, 8)
                       .NoMask()
                       .Destination(Null().As(UD))
                       .Source(0, request)
                       .Source(1, Imm(descriptor))
                       .To(SharedFunction::Gateway));
    const SEUOperand notification = Arf(EUArchitectureRegister::Notification);
    // The send does not hold the thread back. This wait does, until the gateway notifies it that
    // the other threads have arrived.
    code.push_back(Align1(Wait, 1).NoMask().Destination(notification).Source(0, notification).Source(1, Null()));
}

// Of several threads, only the last to arrive at the patch's counter lets the entries go, and puts the counter back
// for the next patch.
void CHullKernelAssembler::EmitInputHandleEpilogue(HullCode& code) const
{
    const uint32_t p = m_Facts.PayloadRegisters;
    code.push_back(Align16(Mov, 8).NoMask().Destination(Grf(p).As(UD)).Source(0, Grf(0).As(UD)));
    if (!m_Facts.CountsArrivals()) {
        // With no counter to ask, this thread lets the entries go by itself.
        EmitInputHandleMessages(p + 3, p + 2, code);
        return;
    }
    // For 3 control points the if encloses 2 + 3 + 2 + 2 = 9 instructions, so its endif is 10
    // further on, as 5 + 3 + 2 gives.
    const uint32_t m = m_Facts.InputControlPointCount;
    EmitArrivalCounter(p + 2, p, p + 1, code);
    // From the if to its endif: the header, three instructions for each pair of control points and two for one that
    // is left over, and the reset.
    EmitLastArrivalTest(p + 2, JumpUnits(5 + 3 * (m / 2) + 2 * (m % 2)), code);
    EmitInputHandleMessages(p + 3, p + 2, code);
    EmitArrivalCounterReset(p, p + 1, code);
    EmitEndIf(code);
}

// Adds one to the patch's counter in the URB and gets the old value in `result`. The offset is
// left in the y channel of `work`, where EmitArrivalCounterReset expects it.
void CHullKernelAssembler::EmitArrivalCounter(uint32_t result, uint32_t header, uint32_t work, HullCode& code) const
{
    const SEUOperand offset = Grf(work).As(UD);
    const SEUOperand headerDword = Grf(0).Swizzle(kZZZZ);
    code.push_back(Align16(Mov, 4).NoMask().Destination(Grf(header).As(F).Mask(kX)).Source(0, headerDword.As(F)));
    // This 0 also serves the reset, which sends the same header.
    code.push_back(Align16(Mov, 4).NoMask().Destination(Grf(header).As(UD).Mask(kZ)).Source(0, Imm(0)));
    code.push_back(Align16(Shr, 4)
                       .NoMask()
                       .Destination(offset.Mask(kY))
                       .Source(0, headerDword.As(UD))
                       .Source(1, Imm(SArrivalCounterField::kOffsetShift)));
    // The shift brings the offset to its place in a message descriptor, and the mask applies
    // there, after the shift; the instance index is masked before it.
    code.push_back(Align16(And, 2)
                       .NoMask()
                       .Destination(offset.Mask(kY))
                       .Source(0, offset.Swizzle(kYYYY))
                       .Source(1, Imm(SArrivalCounterField::kOffsetMask)));
    const uint32_t increment =
        m_Descriptors.BuildURBDescriptor({1, 1, true, false}, {.Opcode = UrbOpcode::AtomicIncrement});
    // The offset is known only at run time, so the descriptor is put together in the address
    // register instead of being an immediate.
    code.push_back(
        Align16(Or, 1).NoMask().Destination(A0().As(UD)).Source(0, offset.Swizzle(kYYYY)).Source(1, Imm(increment)));
    code.push_back(Align16(Send, 8)
                       .NoMask()
                       .Destination(Grf(result).As(UD))
                       .Source(0, Grf(header).As(UD))
                       .Source(1, A0().As(UD))
                       .To(SharedFunction::Urb));
}

// The counter as it was before this thread's increment, in both halves.
void CHullKernelAssembler::EmitLastArrivalTest(uint32_t result, uint32_t jump, HullCode& code) const
{
    const SEUOperand arrived = Grf(result).As(UD);
    code.push_back(Align16(Mov, 8).NoMask().Destination(arrived).Source(0, arrived.Swizzle(kXXXX)));
    code.push_back(Align1(Mov, 4).NoMask().Destination(Grf(result, 4).As(UD)).Source(0, arrived));
    // Of four threads the old values are 0, 1, 2 and 3, and only the thread that got 3 goes in.
    code.push_back(Compare(EUCondition::GreaterEqual, 8)
                       .Destination(Null().As(UD).Mask(kX))
                       .Source(0, arrived.Swizzle(kXXXX))
                       .Source(1, Imm(m_Facts.ThreadCount - 1)));
    code.push_back(Align16(If, 1).Predicate(0, false, EUPredicate::X).JumpIP(jump).UpdateIP(jump));
}

// Two control points to a message, one in each slot; the read completes their entries, which lets them go.
void CHullKernelAssembler::EmitInputHandleMessages(uint32_t header, uint32_t result, HullCode& code) const
{
    const uint32_t m = m_Facts.InputControlPointCount;
    const SEUOperand message = Grf(header).As(UD);
    // Control point 9 has its handle in dword 1 of register 2.
    const auto handle = [](uint32_t point) {
        return Grf(kFirstHandleRegister + point / kHandlesPerRegister, point % kHandlesPerRegister).As(UD);
    };
    code.push_back(Align1(Mov, 8).NoMask().Destination(message).Source(0, Imm(0)));
    code.push_back(Align1(Mov, 1).NoMask().Destination(message.At(5)).Source(0, Grf(0, kHeaderInstanceDword).As(UD)));
    // Five control points take three messages: 0 with 1, 2 with 3, and 4 alone, without
    // interleaving. The last still carries the handle of point 3 in its dword 1.
    for (uint32_t v = 0; v < m; v += 2) {
        const bool isPair = v + 1 < m;
        code.push_back(Align1(Mov, 1).NoMask().Destination(message.At(0)).Source(0, handle(v)));
        if (isPair) {
            code.push_back(Align1(Mov, 1).NoMask().Destination(message.At(1)).Source(0, handle(v + 1)));
        }
        const uint32_t descriptor = m_Descriptors.BuildURBDescriptor(
            {1, 1, true, false}, {.Opcode = UrbOpcode::ReadOWord, .Interleave = isPair, .Complete = true});
        // All replies go to the same register, each over the one before: the data is not used,
        // only the completion counts.
        code.push_back(Align1(Send, 8)
                           .NoMask()
                           .Destination(Grf(result).As(UD).Stride(1))
                           .Source(0, message)
                           .Source(1, Imm(descriptor))
                           .To(SharedFunction::Urb));
    }
}

// The header still holds 0 in its dword 2, which the counter takes.
void CHullKernelAssembler::EmitArrivalCounterReset(uint32_t header, uint32_t work, HullCode& code) const
{
    const uint32_t move = m_Descriptors.BuildURBDescriptor({1, 0, true, false}, {.Opcode = UrbOpcode::AtomicMove});
    code.push_back(Align16(Or, 1)
                       .NoMask()
                       .Destination(A0().As(UD))
                       .Source(0, Grf(work).As(UD).Swizzle(kYYYY))
                       .Source(1, Imm(move)));
    code.push_back(Align1(Send, 8)
                       .NoMask()
                       .Destination(Null().As(UD))
                       .Source(0, Grf(header).As(UD))
                       .Source(1, A0().As(UD))
                       .To(SharedFunction::Urb));
}

void CHullKernelAssembler::EmitEndIf(HullCode& code) const
{
    code.push_back(Align16(Endif, 16).JumpIP(JumpUnits(1)));
}

// The thread ends by a write of no data to the URB, from a register that such a message may come from.
void CHullKernelAssembler::EmitEndOfThread(HullCode& code) const
{
    const SEUOperand header = Grf(kEndOfThreadRegister).As(UD);
    code.push_back(Align16(Mov, 8).NoMask().Destination(header).Source(0, Grf(0).As(UD)));
    if (m_Adapter.Has(Platform::Workaround::CallBeforeEndOfThread) && m_Facts.CallsFunctions) {
        // The call goes to the instruction right behind it, so the path of the thread does not
        // change.
        code.push_back(Align1(Call, 2).NoMask().Destination(Null().As(D)).Source(0, Null().As(D)).JumpIP(JumpUnits(1)));
    }
    // Unlike the other URB messages here, this one has the last flag of its message set, which
    // ends the thread. Nothing appended after it would run.
    const uint32_t descriptor = m_Descriptors.BuildURBDescriptor({1, 0, true, true}, {.Opcode = UrbOpcode::WriteHWord});
    code.push_back(Align16(Send, 8)
                       .NoMask()
                       .Destination(Null().As(UD))
                       .Source(0, header)
                       .Source(1, Imm(descriptor))
                       .To(SharedFunction::Urb));
}

} // namespace Orrin3D
