#pragma once

#include "orrin3d/compiler/lir/small_vector.h"
#include "orrin3d/shaders/il/operand.h"

#include <cstdint>

namespace Orrin3D {

// Names one register-sized value of the program; after register allocation, the register (or flag) that holds it.
using ValueNumber = uint32_t;
constexpr ValueNumber kNoValue = 0xFFFFFFFF;

using CValueList = CSmallVector<ValueNumber, 4>;

struct SLIROperand {
    // One value for each component. The list is empty when a literal, the accumulator or a message register stands in
    // for the operand, or when a pass has found it unneeded.
    CValueList Values;

    uint32_t Size() const { return Values.size(); }
    bool IsEmpty() const { return Values.empty(); }

    // An operand that was reduced to one value supplies it for every component; an empty one reads as value 0.
    ValueNumber Value(uint32_t component = 0) const { return IsEmpty() ? 0 : Values[std::min(component, Size() - 1)]; }

    // Gives the components the values first, first + 1, ...
    void SetConsecutive(ValueNumber first)
    {
        for (ValueNumber& value : Values) {
            value = first++;
        }
    }
};

struct SLIRSource : SLIROperand {
    uint32_t SubRegister = 0; // in dwords
    SILSwizzle Swizzle;
    bool Scalar = false;     // every channel reads the one dword at SubRegister
    bool Replicated = false; // every four channels read the four dwords at SubRegister
    bool Negate = false;
    bool Absolute = false;
    bool FromAccumulator = false;
    // An implicit source is the previous value of a destination that is written in part. They come last.
    bool Implicit = false;
    ComponentMask PreservedChannels = 0; // implicit sources: the channels to carry over into the destination

    // Whether each channel reads its own dword of the values.
    bool IsPlain() const { return !Scalar && !Replicated && SubRegister == 0; }
};

struct SLIRDestination : SLIROperand {
    ComponentMask WriteMask = kMaskXYZW;
    ComponentMask LiveMask = kMaskXYZW; // narrowed by the liveness analysis
    bool Saturate = false;
    // A payload block or work space: no result of the program, so nothing of it is preserved or spilled.
    bool Fixed = false;

    ComponentMask EffectiveMask() const { return WriteMask & LiveMask & kMaskXYZW; }
    bool IsPartial() const { return EffectiveMask() != kMaskXYZW; }
};

} // namespace Orrin3D
