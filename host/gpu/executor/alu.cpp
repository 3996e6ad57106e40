/*
 * Carries out an arithmetic instruction element by element on the register contents. Execute first
 * computes a result for each enabled element, through Compute and CArithmetic, and keeps it in
 * m_Results; only then does Commit write destination, accumulator and flags. The two passes keep
 * an element from reading what another element of the same instruction has just written.
 */
#include "host/gpu/executor/alu.h"

#include <cinttypes>

namespace Host::Gpu {
namespace {

constexpr uint32_t kDoublesPerRegister = 4;

// For these opcodes the accumulator receives a result of its own rather than a copy of the
// destination's value.
bool LeavesSecondResult(Opcode opcode)
{
    return opcode == Opcode::Mach || opcode == Opcode::Addc || opcode == Opcode::Subb;
}

} // namespace

void CAlu::Execute(const SInstruction& instruction, uint32_t enabledLanes)
{
    const CArithmetic arithmetic(instruction, {m_Registers.GetRounding(), m_Registers.KeepsDoubleDenormals(),
                                               m_Generation >= Generation::Ryss_0});
    const SValue predicate = m_Registers.Predicate(instruction);
    // A Sel without a condition uses its predicate to choose a source, so a lane whose predicate
    // is 0 still produces a value. Elsewhere the predicate switches lanes off, also for a Sel with
    // a condition.
    const bool predicateSelects = instruction.Operation == Opcode::Sel && instruction.Test == Condition::None;
    // Doubles are counted by what fills a register, whatever ExecSize says.
    const uint32_t count = instruction.UsesDoubles ? kDoublesPerRegister : instruction.ExecSize;

    uint32_t computed = 0;
    for (uint32_t index = 0; index < count; ++index) {
        const SElement element = ElementAt(instruction, index);
        const SValue holds = predicate.Field(element.FlagLane, element.FlagLane);
        if (!Bit(enabledLanes, element.Lane) || EnabledDwords(instruction, index) == 0 ||
            (!predicateSelects && holds == SValue{0})) {
            continue;
        }
        // Under a never-written predicate nobody knows whether the old or the new value stands.
        m_Results[index] = holds.IsWritten() ? Compute(instruction, arithmetic, index, holds)
                                             : SLaneResult{kUnwritten, kUnwritten, kUnwritten};
        // Skipped elements leave old results in m_Results; this mask keeps the second pass away
        // from them.
        computed |= 1u << index;
    }
    for (uint32_t index = 0; index < count; ++index) {
        if (Bit(computed, index)) {
            Commit(instruction, ElementAt(instruction, index), m_Results[index]);
        }
    }
}

// In SIMD4x2 code a double takes two channels of its instance.
bool CAlu::PairsChannels(const SInstruction& instruction) const
{
    return instruction.UsesDoubles && instruction.Align16 && m_ChannelParallel;
}

// Elements 0 to 3 of paired doubles start at channels 0, 2, 4 and 6, while their flags lie at 0,
// 1, 4 and 5. In other code the three numbers are the same.
CAlu::SElement CAlu::ElementAt(const SInstruction& instruction, uint32_t index) const
{
    if (PairsChannels(instruction)) {
        return {index, 2 * index, 4 * (index / 2) + index % 2};
    }
    return {index, index, index};
}

// The element's share of the write mask: one bit, or two for the place of a double.
uint32_t CAlu::EnabledDwords(const SInstruction& instruction, uint32_t index) const
{
    // With a write mask of binary 1100, double 0 gets 0 and is skipped, and double 1 gets 3, both
    // of its dwords.
    return instruction.UsesDoubles ? (instruction.WriteMask >> (2 * (index % 2))) & 3
                                   : (instruction.WriteMask >> (index % 4)) & 1;
}

SLaneResult CAlu::Compute(const SInstruction& instruction, const CArithmetic& arithmetic, uint32_t index,
                          SValue selector) const
{
    SLaneInputs inputs;
    inputs.Selector = selector;
    switch (instruction.Operation) {
    case Opcode::Dp2:
        return DotProduct(instruction, arithmetic, index, 2);
    case Opcode::Dp3:
        return DotProduct(instruction, arithmetic, index, 3);
    case Opcode::Dp4:
        return DotProduct(instruction, arithmetic, index, 4);
    case Opcode::Plane:
        return Plane(instruction, arithmetic, index);
    case Opcode::Mac:
        // The third source of Mac is the accumulator, which the instruction does not list. Its 16
        // dwords repeat, so lane 17 reads dword 1.
        inputs.Sources[2] = m_Registers.Contents().Load(Storage::kAccumulator + 4 * (index % 16));
        break;
    default:
        break;
    }
    for (uint32_t i = 0; i < instruction.SourceCount; ++i) {
        const SOperand& source = instruction.Sources[i];
        inputs.Sources[i] = instruction.UsesDoubles ? ReadForDouble(instruction, source, index)
                                                    : m_Registers.Read(instruction, source, index);
    }
    return arithmetic.Evaluate(inputs);
}

SLaneResult CAlu::DotProduct(const SInstruction& instruction, const CArithmetic& arithmetic, uint32_t lane,
                             uint32_t terms) const
{
    std::array<SValue, 4> left;
    std::array<SValue, 4> right;
    for (uint32_t i = 0; i < terms; ++i) {
        // Lanes work in groups of four, and each lane of a group gets the same sum: lane 6 with
        // three terms reads lanes 4, 5 and 6.
        left[i] = m_Registers.Read(instruction, instruction.Sources[0], lane / 4 * 4 + i);
        right[i] = m_Registers.Read(instruction, instruction.Sources[1], lane / 4 * 4 + i);
    }
    return arithmetic.SumOfProducts({left.data(), terms}, {right.data(), terms});
}

// Source 0 starts the coefficients (p, q, unused, r); source 1 has a register of x and one of y for every eight lanes.
SLaneResult CAlu::Plane(const SInstruction& instruction, const CArithmetic& arithmetic, uint32_t lane) const
{
    const auto dword = [&](uint32_t source, uint32_t index) {
        return m_Registers.ReadAt(instruction.Sources[source], 4 * index, 4);
    };
    // With 8 dwords to a register, lane 11 finds its x at 1 * 2 * 8 + 3 = 19 and its y one
    // register on, at 27.
    const uint32_t x = lane / 8 * 2 * kRegisterDwords + lane % 8;
    // The third coefficient has no partner in the position, so the two lists differ in length.
    const SValue coefficients[] = {dword(0, 0), dword(0, 1), dword(0, 3)};
    const SValue position[] = {dword(1, x), dword(1, x + kRegisterDwords)};
    return arithmetic.SumOfProducts(coefficients, position);
}

SValue CAlu::ReadForDouble(const SInstruction& instruction, const SOperand& source, uint32_t index) const
{
    if (source.DataType != Type::DF) {
        return m_Registers.Read(instruction, source, ElementAt(instruction, index).FlagLane);
    }
    // Here the double lies in one piece and is read whole; a vertical stride of 0 repeats the
    // first one for all elements.
    if (!instruction.Align16 || source.HorizontalStride == 0) {
        return m_Registers.ReadAt(source, source.VerticalStride == 0 ? 0 : 8 * index, 8);
    }
    // Swizzles and strides count dwords.
    const auto half = [&](uint32_t which) {
        // With a vertical stride of 4 and the swizzle 0, 1, 2, 3, element 3 takes dwords 4 + 2 and
        // 4 + 3, bytes 24 to 31. Another swizzle can join dwords that are not neighbours, hence
        // the two reads.
        return m_Registers.ReadAt(source,
                                  4 * (index / 2 * source.VerticalStride + source.Swizzle[2 * (index % 2) + which]), 4);
    };
    const SValue low = half(0);
    const SValue high = half(1);
    // The marks for unwritten bits are joined in the same way as the bits, so a half that was
    // never written stays recognisable.
    return {low.Bits | high.Bits << 32, low.Unwritten | high.Unwritten << 32};
}

void CAlu::Commit(const SInstruction& instruction, const SElement& element, const SLaneResult& result)
{
    const SOperand& destination = instruction.Destination;
    WriteDestination(instruction, element.Index, result.Value);
    if (WritesCosine(instruction)) {
        // The cosines follow the whole first result: for 8 lanes of 4 bytes with stride 1 they
        // start 32 bytes on.
        const uint32_t firstResultBytes =
            instruction.ExecSize * destination.HorizontalStride * SizeOf(destination.DataType);
        WriteDestination(instruction, element.Index, result.Cosine, firstResultBytes);
    }

    const bool secondResult = LeavesSecondResult(instruction.Operation);
    if (secondResult || instruction.WritesAccumulator) {
        // The accumulator lanes line up with the destination's place in its register: at byte
        // offset 80, 80 % 32 / 4 = 4, so element 2 goes to dword 6. An indirect destination counts
        // from 0.
        const uint32_t first =
            destination.Mode == Addressing::Direct ? static_cast<uint32_t>(destination.Offset) % kRegisterBytes / 4 : 0;
        m_Registers.Contents().Store(Storage::kAccumulator + 4 * ((first + element.Index) % 16),
                                     secondResult ? result.Accumulator : result.Value);
    }

    // The condition of a Sel serves its choice and sets no flags. A destination that is the flag
    // register itself keeps the value just written, which SetFlag would otherwise change.
    if (instruction.Test != Condition::None && instruction.Operation != Opcode::Sel &&
        !destination.IsAt(Storage::kFlag)) {
        m_Registers.SetFlag(instruction, element.FlagLane, result.Flag);
        if (PairsChannels(instruction)) {
            // The second channel of a paired double gets the same flag: lanes 0, 1, 4 and 5 are
            // joined by 2, 3, 6 and 7.
            m_Registers.SetFlag(instruction, element.FlagLane + 2, result.Flag);
        }
    }

    if (m_Trace != nullptr) {
        // Shows only the bits that fit the destination's type; a question mark means that some of
        // them were never written.
        const SValue shown = result.Value.Field(0, 8 * SizeOf(destination.DataType) - 1);
        std::fprintf(m_Trace, " %u:%" PRIx64 "%s", element.Index, shown.Bits, shown.IsWritten() ? "" : "?");
    }
}

void CAlu::WriteDestination(const SInstruction& instruction, uint32_t index, SValue value, uint32_t offset)
{
    const SOperand& destination = instruction.Destination;
    const uint32_t size = SizeOf(destination.DataType);
    if (!instruction.UsesDoubles) {
        m_Registers.WriteAt(destination, offset + index * destination.HorizontalStride * size, value, size);
    } else if (destination.DataType != Type::DF) {
        // A narrower result of a double instruction still takes a place of 8 bytes for each
        // element.
        m_Registers.WriteAt(destination, 8 * index, value, size);
    } else {
        // Written by halves because the write mask can enable one dword alone: for element 1,
        // binary 0100 writes bytes 8 to 11 and leaves 12 to 15.
        for (uint32_t half = 0; half < 2; ++half) {
            if (Bit(EnabledDwords(instruction, index), half)) {
                m_Registers.WriteAt(destination, 8 * index + 4 * half, value.Field(32 * half, 32 * half + 31), 4);
            }
        }
    }
}

} // namespace Host::Gpu
