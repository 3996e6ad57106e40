/*
 * Instructions are put together as four dwords each, and Assemble turns a list of them into the
 * bytes of a kernel. Register, Grf, Arf and Imm make operands, Op, Branch and SendTo place them in
 * an instruction, and the methods of SCode add modifiers to a copy, so calls can be chained and a
 * base instruction reused.
 */
#pragma once

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "host/gpu/executor/thread.h"

// Just enough of an assembler to write kernels for the model by hand.
namespace Host::Gpu::Testing {

// An operand before it is placed. For an immediate, Word is the value itself, so Region, Swizzle
// and Negated suit registers only.
struct SArgument {
    uint32_t File = 0;
    uint32_t TypeCode = 0;
    uint32_t Word = 0; // as in a source dword

    SArgument Region(uint32_t vertical, uint32_t width, uint32_t horizontal) const
    {
        // Strides 0, 1, 2, 4, 8 become 0 to 4, and widths, which start at 1, one less. Region
        // <4;4,0> gives the codes 3, 2 and 0. Other numbers than powers of two would silently take
        // the code of a smaller one.
        const auto code = [](uint32_t value) { return static_cast<uint32_t>(std::bit_width(value)); };
        return {File, TypeCode,
                (Word & 0xFFFF) | code(horizontal) << 16 | (code(width) - 1) << 18 | code(vertical) << 21};
    }
    SArgument Scalar() const { return Region(0, 1, 0); }
    SArgument Swizzle(uint32_t selects) const
    {
        // The selects overwrite the low four bits of the byte offset, so only offsets of 0 and 16
        // survive.
        return {File, TypeCode, (Word & 0xFFF0) | (selects & 15) | (selects >> 4) << 16 | 3 << 21};
    }
    SArgument Negated() const { return {File, TypeCode, Word | 1 << 14}; }
};

inline SArgument Register(uint32_t file, uint32_t number, Type type, uint32_t byte = 0)
{
    // Registers are 32 bytes long: byte 16 of r4 is 4 * 32 + 16 = 144.
    return SArgument{file, static_cast<uint32_t>(type), number << 5 | byte}.Region(8, 8, 1);
}

inline SArgument Grf(uint32_t number, Type type = Type::UD, uint32_t byte = 0)
{
    return Register(1, number, type, byte);
}
inline SArgument Arf(uint32_t number, Type type = Type::UD)
{
    return Register(0, number, type);
}
inline SArgument Imm(uint32_t bits, Type type = Type::UD)
{
    return {3, static_cast<uint32_t>(type), bits};
}

struct SCode {
    std::array<uint32_t, 4> Words;

    // Bits can be added but not cleared, so setting the same field twice merges the values.
    // Function and When share one field.
    SCode With(uint32_t word, uint32_t bits) const
    {
        SCode code = *this;
        code.Words[word] |= bits;
        return code;
    }
    // For a register (not an immediate) as source 1 of a two-source instruction.
    SCode SecondSourceAt(uint32_t number) const
    {
        SCode code = *this;
        code.Words[3] = (code.Words[3] & ~(0xFFu << 5)) | number << 5;
        return code;
    }
    SCode Function(uint32_t code) const { return With(0, code << 24); }
    SCode When(Condition condition) const { return Function(static_cast<uint32_t>(condition)); }
    SCode Predicated(uint32_t control = 1) const { return With(0, control << 16); }
    SCode NoMask() const { return With(0, 1 << 9); }
    // The write mask shares its bits with the low part of the destination's byte offset, which
    // therefore has to be a multiple of 16.
    SCode Align16(uint32_t writeMask = 0xF) const { return With(0, 1 << 8).With(1, writeMask << 16); }
};

inline SCode Op(Opcode opcode, uint32_t channels, SArgument to = {}, SArgument a = {}, SArgument b = {})
{
    // An immediate sits in the last dword even when it is the first source, so nothing of a second
    // source's Word is kept then. The channel count is stored as its logarithm and has to be a
    // power of two.
    const bool immediateFirst = a.File == 3;
    return {{static_cast<uint32_t>(opcode) | static_cast<uint32_t>(std::countr_zero(channels)) << 21,
             to.File | to.TypeCode << 2 | a.File << 5 | a.TypeCode << 7 | b.File << 10 | b.TypeCode << 12 |
                 (to.Word & 0x1FFF) << 16 | 1 << 29,
             immediateFirst ? 0 : a.Word, immediateFirst ? a.Word : b.Word}};
}

// Distances count instructions.
inline SCode Branch(Generation generation, Opcode opcode, int jump, int update = 0)
{
    // Distances are stored in units of 8 bytes, two to an instruction, as 16-bit two's complement:
    // -11 becomes -22, or 0xFFEA.
    const auto units = [](int distance) { return static_cast<uint32_t>(2 * distance) & 0xFFFF; };
    SCode code = Op(opcode, 8);
    const bool inSecondWord = generation == Generation::Welk && opcode >= Opcode::If && opcode <= Opcode::While;
    // For Welk, the opcodes from If to While hold a single distance, and update is dropped.
    code.Words[inSecondWord ? 1 : 3] = inSecondWord ? units(jump) << 16 : units(jump) | units(update) << 16;
    return code;
}

constexpr uint32_t Lengths(uint32_t message, uint32_t response, bool header = false)
{
    return message << 25 | response << 20 | (header ? 1u << 19 : 0);
}

inline SCode SendTo(SharedFunction target, uint32_t channels, SArgument to, uint32_t payload, uint32_t descriptor)
{
    return Op(Opcode::Send, channels, to, Grf(payload), Imm(descriptor)).Function(static_cast<uint32_t>(target));
}

inline std::vector<uint8_t> Assemble(const std::vector<SCode>& program)
{
    // SCode must hold nothing but its four words, since its memory is copied as it is.
    std::vector<uint8_t> bytes(program.size() * sizeof(SCode));
    std::memcpy(bytes.data(), program.data(), bytes.size());
    return bytes;
}

// The text of the fault that `action` ends in; empty if there is none.
template <typename Action>
std::string FaultOf(Action action)
{
    // Exceptions other than CFault pass through to the test.
    try {
        action();
    } catch (const CFault& fault) {
        return fault.what();
    }
    return {};
}

} // namespace Host::Gpu::Testing
