// Operands of execution-unit instructions as plain values: Grf(10, 2).As(EUType::F).Scalar(), -Acc(), Imm(4).
#pragma once

#include "orrin3d/compiler/eu/instruction.h"

#include <bit>
#include <optional>

namespace Orrin3D {

// <VerticalStride; Width, HorizontalStride>, in elements. Align16 has the vertical stride alone.
struct SEURegion {
    static constexpr uint16_t kPerRowAddress = 0xFFFE; // a vertical stride: every row has an address register
    static constexpr uint16_t kInvalid = 0xFFFF;       // what a reserved code decodes to

    uint16_t VerticalStride;
    uint16_t Width;
    uint16_t HorizontalStride;

    constexpr bool operator==(const SEURegion&) const = default;
};

// Modifiers return a changed copy. What does not apply to the operand's place is ignored: a region on a destination,
// a swizzle in Align1, anything but the type on an immediate.
struct [[nodiscard]] SEUOperand {
    static constexpr uint8_t kIdentitySwizzle = 0xE4;
    static constexpr uint8_t kAllComponents = 0xF;

    EURegisterFile File = EURegisterFile::Architecture;
    EUType Type = EUType::UD;
    bool IsPayload = false; // the encoder picks the file in which its generation builds messages
    bool IsIndirect = false;
    bool IsNegated = false;
    bool IsAbsolute = false;
    uint8_t Selects = kIdentitySwizzle; // two bits a component, x lowest
    uint8_t WriteMask = kAllComponents;
    uint8_t DestinationStride = 1;
    uint32_t Number = 0;                     // the register, an indirect operand's address element, or the immediate
    uint32_t Element = 0;                    // counted in the type that the operand ends up with
    uint32_t Byte = 0;                       // added to that; an indirect operand's offset
    std::optional<SEURegion> SourceRegion{}; // without one the execution size decides

    constexpr SEUOperand As(EUType type) const { return With(&SEUOperand::Type, type); }
    constexpr SEUOperand At(uint32_t element) const { return With(&SEUOperand::Element, element); }
    constexpr SEUOperand AtByte(uint32_t byte) const { return At(0).With(&SEUOperand::Byte, byte); }

    // Some registers further on. An immediate stays as it is.
    constexpr SEUOperand Next(uint32_t registers = 1) const
    {
        return IsImmediate() ? *this : With(&SEUOperand::Number, Number + registers);
    }

    constexpr SEUOperand Region(uint32_t verticalStride, uint32_t width, uint32_t horizontalStride) const
    {
        return With(&SEUOperand::SourceRegion,
                    SEURegion{static_cast<uint16_t>(verticalStride), static_cast<uint16_t>(width),
                              static_cast<uint16_t>(horizontalStride)});
    }

    // <0;1,0> in Align1, vertical stride 0 in Align16, replication in a three-source instruction.
    constexpr SEUOperand Scalar(bool on = true) const { return on ? Region(0, 1, 0) : *this; }
    constexpr SEUOperand Swizzle(uint32_t selects) const { return With(&SEUOperand::Selects, selects); }
    constexpr SEUOperand Negate(bool on = true) const { return With(&SEUOperand::IsNegated, on); }
    constexpr SEUOperand Abs(bool on = true) const { return With(&SEUOperand::IsAbsolute, on); }
    constexpr SEUOperand operator-() const { return Negate(!IsNegated); }

    constexpr SEUOperand Stride(uint32_t elements) const { return With(&SEUOperand::DestinationStride, elements); }
    constexpr SEUOperand Mask(uint32_t components) const { return With(&SEUOperand::WriteMask, components); }

    constexpr bool IsImmediate() const { return File == EURegisterFile::Immediate; }
    constexpr bool IsScalar() const { return SourceRegion && SourceRegion->VerticalStride == 0; }
    constexpr uint32_t GetByteOffset() const { return ScaleByDataTypeSize(Type, Element) + Byte; }
    constexpr EUArchitectureRegister GetClass() const { return static_cast<EUArchitectureRegister>(Number & 0xF0); }
    constexpr uint32_t GetIndexInClass() const { return Number & 0xF; }
    constexpr bool Is(EUArchitectureRegister registerClass) const
    {
        return File == EURegisterFile::Architecture && GetClass() == registerClass;
    }

    constexpr bool operator==(const SEUOperand&) const = default;

private:
    template <typename TMember, typename TValue>
    constexpr SEUOperand With(TMember SEUOperand::*member, TValue value) const
    {
        SEUOperand changed = *this;
        changed.*member = static_cast<TMember>(value);
        return changed;
    }
};

// The assembler's vocabulary, for `using namespace EU` in an emitter's source file. Operands are UD unless told.
namespace EU {

using enum EUOpcode;
using enum EUType;

constexpr SEUOperand Register(EURegisterFile file, uint32_t number, uint32_t element = 0)
{
    return {.File = file, .Number = number, .Element = element};
}

constexpr SEUOperand Grf(uint32_t number, uint32_t element = 0)
{
    return Register(EURegisterFile::General, number, element);
}

constexpr SEUOperand Mrf(uint32_t number, uint32_t element = 0)
{
    return Register(EURegisterFile::Message, number, element);
}

// A register of a message: Mrf on Welk, Grf on later generations.
constexpr SEUOperand Payload(uint32_t number, uint32_t element = 0)
{
    return {.File = EURegisterFile::Message, .IsPayload = true, .Number = number, .Element = element};
}

constexpr SEUOperand Arf(EUArchitectureRegister registerClass, uint32_t index = 0, uint32_t element = 0)
{
    return Register(EURegisterFile::Architecture, MakeArchitectureRegisterNumber(registerClass, index), element);
}

constexpr SEUOperand Null()
{
    return Arf(EUArchitectureRegister::Null);
}

constexpr SEUOperand Acc(uint32_t index = 0, uint32_t element = 0)
{
    return Arf(EUArchitectureRegister::Accumulator, index, element);
}

constexpr SEUOperand A0(uint32_t element = 0)
{
    return Arf(EUArchitectureRegister::Address, 0, element);
}

constexpr SEUOperand Cr0(uint32_t element = 0)
{
    return Arf(EUArchitectureRegister::Control, 0, element);
}

constexpr SEUOperand Sr0(uint32_t element = 0)
{
    return Arf(EUArchitectureRegister::State, 0, element);
}

constexpr SEUOperand Ip()
{
    return Arf(EUArchitectureRegister::InstructionPointer);
}

// The 16 bits of flag f0.0, f0.1, f1.0 or f1.1 (0 to 3), as UW.
constexpr SEUOperand FlagRegister(uint32_t flag)
{
    return Arf(EUArchitectureRegister::Flag, flag >> 1, flag & 1).As(UW);
}

// The general registers at byte a0.<addressElement> + offset. Align1 only; as a source <4;4,1> unless told.
constexpr SEUOperand Indirect(uint32_t addressElement, uint32_t offset = 0)
{
    return {.File = EURegisterFile::General, .IsIndirect = true, .Number = addressElement, .Byte = offset};
}

// The 32 bits go into the instruction as they are, whatever the type.
constexpr SEUOperand Imm(uint32_t bits, EUType type = UD)
{
    return Register(EURegisterFile::Immediate, bits).As(type);
}

constexpr SEUOperand ImmD(int32_t value)
{
    return Imm(static_cast<uint32_t>(value), D);
}

constexpr SEUOperand ImmF(float value)
{
    return Imm(std::bit_cast<uint32_t>(value), F);
}

// A word, repeated in both halves of the immediate.
constexpr SEUOperand ImmWord(uint32_t value, EUType type = UW)
{
    return Imm((value & 0xFFFF) * 0x10001, type);
}

// The Align16 predicate that reads a flag through a swizzle: one component for all if the four selects are equal.
constexpr EUPredicate PredicateOfSwizzle(uint32_t selects)
{
    const uint32_t x = selects & 3;
    return selects == x * 0x55 ? static_cast<EUPredicate>(static_cast<uint32_t>(EUPredicate::X) + x)
                               : EUPredicate::Normal;
}

} // namespace EU

} // namespace Orrin3D
