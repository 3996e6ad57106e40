/*
 * Derives new operands from existing ones: each method edits a copy and returns it, leaving the
 * original as it was. Register sources record swizzles and modifiers in fields, while literals
 * have their value words rewritten at once.
 */
#include "orrin3d/shaders/il/operand.h"

#include <bit>

namespace Orrin3D {
namespace {

constexpr uint32_t kSignBit = 0x80000000;

// A double keeps its sign in the second word of its pair.
uint32_t FloatSignBit(ILDataType type, uint32_t component)
{
    // For a double, words 1 and 3 give the sign bit; words 0 and 2 give 0 and so stay unchanged.
    return type == ILDataType::Float || component % 2 == 1 ? kSignBit : 0;
}

bool IsFloating(ILDataType type)
{
    return type == ILDataType::Float || type == ILDataType::Double;
}

} // namespace

SILDestination SILRegister::Masked(ComponentMask mask) const
{
    SILDestination destination(*this);
    destination.Mask = mask;
    return destination;
}

SILSource SILRegister::Swizzled(SILSwizzle swizzle) const
{
    return SILSource(*this).Swizzled(swizzle);
}

SILDestination SILDestination::Saturated() const
{
    SILDestination destination = *this;
    destination.Saturate = true;
    return destination;
}

SILSource SILSource::Swizzled(SILSwizzle swizzle) const
{
    SILSource source = *this;
    if (!IsLiteral()) {
        // The new selectors pick among the old ones: "zyxw" seen through "x" becomes "zzzz".
        source.Swizzle = {Swizzle[swizzle[0]], Swizzle[swizzle[1]], Swizzle[swizzle[2]], Swizzle[swizzle[3]]};
    } else if (LiteralCount == kComponentCount) {
        // A one-value literal skips this, as it reads the same in every component.
        source.Literal = {Literal[swizzle[0]], Literal[swizzle[1]], Literal[swizzle[2]], Literal[swizzle[3]]};
    }
    return source;
}

SILSource SILSource::ApplyNegate(ILDataType type) const
{
    SILSource source = *this;
    // Toggles, so negating twice restores the register source.
    source.Negate = !IsLiteral() && !Negate;
    for (uint32_t i = 0; i < LiteralCount; ++i) {
        // Integers negate by unsigned wraparound: 5 becomes 0xFFFFFFFB, and 0x80000000 stays
        // itself.
        source.Literal[i] = IsFloating(type) ? Literal[i] ^ FloatSignBit(type, i) : 0 - Literal[i];
    }
    return source;
}

SILSource SILSource::ApplyAbsolute(ILDataType type) const
{
    SILSource source = *this;
    source.Absolute = !IsLiteral();
    // Negate applies after Absolute, so an old one left set would yield -|x|.
    source.Negate = false;
    for (uint32_t i = 0; i < LiteralCount; ++i) {
        if (IsFloating(type)) {
            source.Literal[i] &= ~FloatSignBit(type, i);
        } else if ((Literal[i] & kSignBit) != 0) {
            source.Literal[i] = 0 - Literal[i];
        }
    }
    return source;
}

SILIndexRegister SILSource::AsIndexRegister() const
{
    // Outer is not carried over, nor is a relative part of Element.
    return {Type, Register, static_cast<uint8_t>(Swizzle[0]), Element.Immediate};
}

namespace IL {

SILSource Literal(uint32_t value)
{
    SILSource source = Literal(value, 0, 0, 0);
    // The four-value overload set the count to 4; with 1, LiteralValue returns word 0 for any
    // component.
    source.LiteralCount = 1;
    return source;
}

SILSource Literal(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
{
    SILSource source;
    source.Type = ILRegisterType::Literal;
    source.LiteralCount = kComponentCount;
    source.Literal = {x, y, z, w};
    return source;
}

SILSource Float(float value)
{
    // Keeps the bit pattern, not the number: 1.0f is stored as 0x3F800000.
    return Literal(std::bit_cast<uint32_t>(value));
}

SILSource Float(float x, float y, float z, float w)
{
    return Literal(std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), std::bit_cast<uint32_t>(z),
                   std::bit_cast<uint32_t>(w));
}

} // namespace IL
} // namespace Orrin3D
