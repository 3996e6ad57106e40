/*
 * Packs a kernel in place by giving instructions their 8-byte compact form where they have one,
 * then repairs the distances that this changes. CompactCode takes one CCompactor through fixed
 * steps: record the jumps as pairs of instruction indices, place the packed instructions, rewrite
 * jump counts and call tables from the new byte positions, and write the bytes. The first two
 * steps change neither the code nor the tables, so a kernel that fails one of them keeps its
 * contents and its full size.
 */
#include "orrin3d/compiler/eu/compaction.h"

#include "orrin3d/compiler/eu/compact_format.h"
#include "orrin3d/compiler/eu/decoder.h"

#include <algorithm>
#include <cstring>

namespace Orrin3D {

namespace {

using Platform::Generation;

// Signed, so that backward counts divide correctly: -6 units / 2 is -3 instructions.
constexpr int32_t kUnitsPerInstruction = kEUInstructionSize / kEUJumpUnit;

// A field of instruction `From` that holds the distance to instruction `To`.
struct SJump {
    uint32_t From;
    uint32_t To;
    // Receives the new distance; the old one may have been read from another field.
    SField Field;
    uint32_t BytesPerCount = kEUJumpUnit;
    // Measures from the end of `From`, which lies 8 or 16 bytes after its start once the code is
    // packed.
    bool CountsFromNext = false;
};

class CCompactor {
public:
    CCompactor(Generation generation, std::span<SEUInstruction> code, SInterfaceCallTables& calls)
        : m_Generation(generation), m_Code(code), m_Calls(calls)
    {
    }

    bool FindJumpTargets();
    bool Place();
    void FixJumpOffsets();
    uint32_t WriteBack();

private:
    bool FindJumpsOf(uint32_t index);
    bool FindInstructionPointerJump(uint32_t index, const CEUInstructionDecoder& add);
    bool AddCount(uint32_t index, SField field) { return AddCount(index, field, field); }
    bool AddCount(uint32_t index, SField read, SField written, bool countsFromNext = false);
    bool AddJump(int64_t instructions, SJump jump);
    bool IsCallSite(uint32_t index) const;

    Generation m_Generation;
    std::span<SEUInstruction> m_Code;
    SInterfaceCallTables& m_Calls;
    std::vector<SJump> m_Jumps;
    std::vector<uint32_t> m_Positions; // in bytes, of every instruction and of the end
};

bool CCompactor::FindJumpTargets()
{
    for (uint32_t index = 0; index < m_Code.size(); ++index) {
        if (!FindJumpsOf(index)) {
            return false;
        }
    }
    return true;
}

// False for a jump that cannot be followed, which makes CompactCode give up on the whole kernel: a
// distance worked out at run time would still count unpacked instructions.
bool CCompactor::FindJumpsOf(uint32_t index)
{
    using enum EUOpcode;
    using EUField::Immediate;
    using EUField::JumpIP;
    const CEUInstructionDecoder instruction(m_Generation, m_Code[index]);
    // These instructions hold two distances, and each becomes a jump with its own target.
    const auto addBothCounts = [&] { return AddCount(index, JumpIP) && AddCount(index, EUField::UpdateIP); };

    // Welk's fork keeps its count where if and while keep theirs, and packing shortens it alike: a count left as it was
    // emitted would jump past its target.
    if (m_Generation == Generation::Welk && instruction.GetOpcodeInfo().Class == EUOpcodeClass::CountedFlow) {
        return AddCount(index, EUField::WelkJumpCount);
    }
    switch (instruction.GetOpcode()) {
    case Jmpi:
        // This count starts at the following instruction: at index 3, a count of 4 units means 4 /
        // 2 + 1 = 3 instructions on, which is index 6.
        return instruction.GetSource(1).IsImmediate() && AddCount(index, JumpIP, Immediate, true);
    case Brd:
        // A register target is accepted at a listed call site, because FixJumpOffsets moves the
        // positions in the call tables.
        return instruction.GetSource(0).IsImmediate() ? AddCount(index, JumpIP, Immediate) : IsCallSite(index);
    case Brc:
        return instruction.GetSource(0).IsImmediate() && addBothCounts();
    case If:
    case Break:
    case Cont:
    case Halt:
        return addBothCounts();
    case Else:
    case Endif:
    case While:
        return AddCount(index, JumpIP);
    case Call:
        return AddCount(index, JumpIP, Immediate);
    case Add:
        return FindInstructionPointerJump(index, instruction);
    default:
        return true;
    }
}

// An add that both reads and writes the instruction pointer jumps by a distance in bytes, so 48
// means 48 / 16 = 3 instructions, and the new distance is stored with one byte per count.
bool CCompactor::FindInstructionPointerJump(uint32_t index, const CEUInstructionDecoder& add)
{
    if (!add.GetDestination().Is(EUArchitectureRegister::InstructionPointer) ||
        !add.GetSource(0).Is(EUArchitectureRegister::InstructionPointer)) {
        return true;
    }
    const SEUOperand offset = add.GetSource(1);
    const bool isSigned = m_Generation == Generation::Welk &&
                          (offset.Type == EUType::D || offset.Type == EUType::W || offset.Type == EUType::B);
    // Goes through int32_t before widening, so that 0xFFFFFFE0 becomes -32, two instructions back,
    // and not a huge forward distance.
    const int64_t bytes = isSigned ? int64_t{static_cast<int32_t>(offset.Number)} : offset.Number;
    return offset.IsImmediate() && offset.Type <= EUType::B &&
           AddJump(bytes / kEUInstructionSize, {index, 0, EUField::Immediate, 1});
}

bool CCompactor::AddCount(uint32_t index, SField read, SField written, bool countsFromNext)
{
    const int32_t instructions = m_Code[index].Get<int16_t>(read) / kUnitsPerInstruction + (countsFromNext ? 1 : 0);
    return AddJump(instructions, {index, 0, written, kEUJumpUnit, countsFromNext});
}

bool CCompactor::AddJump(int64_t instructions, SJump jump)
{
    const int64_t target = jump.From + instructions;
    // A negative target wraps here and is still recorded, but the false result stops CompactCode
    // before the list is used. A jump to the very end of the code counts as outside too.
    jump.To = static_cast<uint32_t>(target);
    m_Jumps.push_back(jump);
    return target >= 0 && target < std::ssize(m_Code);
}

bool CCompactor::IsCallSite(uint32_t index) const
{
    return std::ranges::any_of(m_Calls.CallSites,
                               [index](const auto& site) { return site.second / kUnitsPerInstruction == index; });
}

// False when no instruction but nenops would shrink, and the kernel is best left as it is.
bool CCompactor::Place()
{
    bool shrinks = false;
    m_Positions.assign(1, 0);
    for (const SEUInstruction& instruction : m_Code) {
        shrinks |= TryCompact(m_Generation, instruction).has_value();
        // Sizes of 16, 8 and 16 give the positions 0, 16, 24 and 40. The forms are chosen while
        // the jumps still hold their old distances, so this has to run before FixJumpOffsets.
        m_Positions.push_back(m_Positions.back() + GetEncodedSize(GetPackedForm(m_Generation, instruction)));
    }
    return shrinks;
}

void CCompactor::FixJumpOffsets()
{
    for (const SJump& jump : m_Jumps) {
        const uint32_t origin = m_Positions[jump.From + (jump.CountsFromNext ? 1 : 0)];
        // The unsigned difference wraps for a backward jump and the cast restores its sign; the
        // divisor is cast too, or the division would be unsigned. From index 3 to 6, counted from
        // 4, with 4 and 5 both compact, the count is 16 / 8 = 2.
        const auto bytes = static_cast<int32_t>(m_Positions[jump.To] - origin);
        m_Code[jump.From].Set(jump.Field, bytes / static_cast<int32_t>(jump.BytesPerCount));
    }
    const auto move = [&](auto& table) {
        for (auto& [key, position] : table) {
            // Old units lead to an instruction index and that to new units: position 10 is
            // instruction 5, and if it now starts at byte 56, the position becomes 7.
            position = m_Positions[position / kUnitsPerInstruction] / kEUJumpUnit;
        }
    };
    move(m_Calls.CallSites);
    move(m_Calls.FunctionBodies);
    move(m_Calls.Returns);
}

// Distances only shrink, so a jump that was given a compact place still fits it. One that was given a native place
// keeps its native form even when its new distance would fit the compact one, since what follows it is placed.
uint32_t CCompactor::WriteBack()
{
    const std::span<std::byte> bytes = std::as_writable_bytes(m_Code);
    // Must run front to back: a packed instruction ends no later than its old place did, so a
    // write cannot reach one that is still to be read.
    for (uint32_t index = 0; index < m_Code.size(); ++index) {
        const uint32_t size = m_Positions[index + 1] - m_Positions[index];
        const SEUInstruction packed = size == kEUJumpUnit ? GetPackedForm(m_Generation, m_Code[index]) : m_Code[index];
        std::memcpy(&bytes[m_Positions[index]], packed.Words, size);
    }
    std::ranges::fill(bytes.subspan(m_Positions.back()), std::byte{0});
    return m_Positions.back();
}

} // namespace

uint32_t CompactCode(Generation generation, std::span<SEUInstruction> code, SInterfaceCallTables& calls)
{
    CCompactor compactor(generation, code, calls);
    if (!compactor.FindJumpTargets() || !compactor.Place()) {
        return static_cast<uint32_t>(code.size_bytes());
    }
    compactor.FixJumpOffsets();
    return compactor.WriteBack();
}

} // namespace Orrin3D
