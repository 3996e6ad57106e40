// The operands with which channel-serial translators emit instructions.
#pragma once

#include "orrin3d/compiler/decomposer/serial_symbol_table.h"

#include <bit>

namespace Orrin3D {

// One scalar, or one flag, for every channel of the dispatch; or a literal.
struct SSerialValue {
    COrvChannelSerialShaderSymbolTable::CPerInstance First = {}; // the first value of each instance
    std::optional<uint32_t> Literal = {};
    bool Negate = false; // on a flag: inverted
    bool Absolute = false;

    bool HasModifier() const { return Negate || Absolute; }
    SSerialValue Modified(bool negate, bool absolute) const { return {First, Literal, negate, absolute}; }
    SSerialValue operator-() const { return Modified(!Negate, Absolute); }
    SSerialValue Abs() const { return Modified(false, true); }
    SSerialValue Plain() const { return Modified(false, false); }
    SSerialValue NegatedIf(bool negate) const { return Modified(Negate != negate, Absolute); }
};

inline SSerialValue IntLiteral(uint32_t bits)
{
    return {.Literal = bits};
}

inline SSerialValue FloatLiteral(float value)
{
    return IntLiteral(std::bit_cast<uint32_t>(value));
}

// A value as a destination.
struct SSerialResult {
    SSerialValue Value;
    bool Saturate = false;
    std::optional<SSerialValue> Predicate; // the other channels keep what the value held

    SSerialResult(const SSerialValue& value, bool saturate = false, std::optional<SSerialValue> predicate = {})
        : Value(value.Plain()), Saturate(saturate), Predicate(predicate)
    {
    }
};

inline SSerialResult Where(const SSerialValue& flag, const SSerialValue& value)
{
    return {value, false, flag};
}

} // namespace Orrin3D
