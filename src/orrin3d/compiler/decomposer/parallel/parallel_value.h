// The operands with which channel-parallel translators emit instructions.
#pragma once

#include "orrin3d/compiler/lir/operand.h"

#include <bit>

namespace Orrin3D {

// A vector of four for each instance, a flag, or a literal. The parts of a wide value follow its first.
struct SParallelValue {
    ValueNumber First = 0;
    std::optional<uint32_t> Literal = {};
    SILSwizzle Swizzle = {};
    bool Negate = false; // on a flag: inverted
    bool Absolute = false;
    std::optional<uint32_t> Dword = {}; // all channels of all instances read this one

    static SParallelValue Int(uint32_t bits) { return {.Literal = bits}; }
    static SParallelValue Float(float value) { return Int(std::bit_cast<uint32_t>(value)); }

    bool HasModifier() const { return Negate || Absolute; }
    bool IsPlain() const { return !HasModifier() && Swizzle.IsIdentity() && !Dword && !Literal; }

    SParallelValue Plain() const { return {First}; }
    SParallelValue Part(uint32_t part) const { return {First + part, Literal, Swizzle, Negate, Absolute}; }
    SParallelValue Scalar(uint32_t dword = 0) const { return {.First = First, .Dword = dword}; }
    SParallelValue Modified(bool negate, bool absolute) const
    {
        return {First, Literal, Swizzle, negate, absolute, Dword};
    }
    SParallelValue Unmodified() const { return Modified(false, false); }
    SParallelValue NegatedIf(bool negate) const { return Modified(Negate != negate, Absolute); }
    SParallelValue operator-() const { return NegatedIf(true); }
    SParallelValue Abs() const { return Modified(false, true); }
    SParallelValue Unswizzled() const { return {First, Literal, {}, Negate, Absolute, Dword}; }
    // These select from what the present swizzle gives.
    SParallelValue Swizzled(SILSwizzle s) const
    {
        return {First, Literal, {Swizzle[s[0]], Swizzle[s[1]], Swizzle[s[2]], Swizzle[s[3]]}, Negate, Absolute, Dword};
    }
    SParallelValue Channel(uint32_t channel) const { return Swizzled(SILSwizzle::Replicate(channel)); }
};

// A value as a destination. The channels that the mask or the predicate leave out keep what the value held.
struct SParallelResult {
    ValueNumber First;
    ComponentMask Mask;
    bool Saturate;
    std::optional<SParallelValue> Predicate;

    SParallelResult(const SParallelValue& value, ComponentMask mask = kMaskXYZW, bool saturate = false,
                    std::optional<SParallelValue> predicate = {})
        : First(value.First), Mask(mask), Saturate(saturate), Predicate(predicate)
    {
    }

    SParallelValue Value() const { return {First}; }
    bool IsWhole() const { return Mask == kMaskXYZW && !Predicate; }
    SParallelResult Masked(ComponentMask mask) const
    {
        return {Value(), IntersectChannelMasks(Mask, mask), Saturate, Predicate};
    }
    SParallelResult Unsaturated() const { return {Value(), Mask, false, Predicate}; }
    SParallelResult Where(const SParallelValue& flag) const { return {Value(), Mask, Saturate, flag}; }
    // The same manner of writing, to another value.
    SParallelResult Into(const SParallelValue& value) const { return {value, Mask, Saturate, Predicate}; }
};

} // namespace Orrin3D
