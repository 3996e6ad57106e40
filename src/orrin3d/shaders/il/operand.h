// The operands of IL instructions, as plain values.
#pragma once

#include "orrin3d/shaders/il/opcode.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Orrin3D {

enum class ILRegisterType : uint8_t {
    None = 0,
    Temporary = 1, // With an element index: an element of the indexable array of that number.
    Input = 2,
    Output = 3,
    Sampler = 4,
    Resource = 5,
    ConstantBuffer = 6,
    Internal = 7, // A constant that is pushed with the thread's payload.
    Condition = 8,
    Literal = 9,
    PrimitiveId = 10,
    Null = 11,
    Rasterizer = 12,
    PatchConstant = 13,
    OutputControlPoint = 14,
    OutputControlPointId = 15,
    ForkInstanceId = 16,
    JoinInstanceId = 17,
    DomainPoint = 18,
    UnorderedAccessView = 19,
    SharedMemory = 20,
    ThreadMemory = 21, // Memory of which each compute thread has its own copy.
    ThreadId = 22,
    ThreadGroupId = 23,
    ThreadIdInGroup = 24,
    FlattenedThreadIdInGroup = 25,
    Pointer = 26,
    GeometryInstanceId = 27,
    CycleCounter = 29,
    HullOutputEntry = 30, // A register of the output entry of a hull thread.
    Reserved32 = 32,
    InputCoverageMask = 33,
};

// Registers with a fixed role.
inline constexpr uint32_t kDepthOutputRegister = 8;
inline constexpr uint32_t kCoverageOutputRegister = 9;
inline constexpr uint32_t kInterfaceConstantBuffer = 14;
inline constexpr uint32_t kImmediateConstantBuffer = 15;
// The application binds the slots below the driver's own. A slot s that a program chooses at run time is taken as
// s | ((s + kSlotsPastTheDriversOwn) & kSlotsPastTheDriversOwnMask): the application's stay as they are, and every
// other one lands at 16 or past it, on the null entry, without a flag (s + 2 reaches 16 exactly where s reaches 14,
// and s itself lies past 16 where the sum wraps).
inline constexpr uint32_t kSlotsPastTheDriversOwn = 16 - kInterfaceConstantBuffer;
inline constexpr uint32_t kSlotsPastTheDriversOwnMask = ~15u;

// Bit c stands for component c: x, y, z, w.
using ComponentMask = uint32_t;
inline constexpr ComponentMask kMaskX = 1;
inline constexpr ComponentMask kMaskY = 2;
inline constexpr ComponentMask kMaskZ = 4;
inline constexpr ComponentMask kMaskW = 8;
inline constexpr ComponentMask kMaskXY = 3;
inline constexpr ComponentMask kMaskXYZ = 7;
inline constexpr ComponentMask kMaskXYZW = 15;
inline constexpr uint32_t kComponentCount = 4;

constexpr bool HasComponent(ComponentMask mask, uint32_t component)
{
    return (mask >> component & 1) != 0;
}

// The components that both masks name, or either; what lies above w is dropped.
constexpr ComponentMask IntersectChannelMasks(ComponentMask a, ComponentMask b)
{
    return a & b & kMaskXYZW;
}
constexpr ComponentMask UnionChannelMasks(ComponentMask a, ComponentMask b)
{
    return (a | b) & kMaskXYZW;
}

// Which component a source reads for each of x, y, z and w.
struct SILSwizzle {
    uint8_t Bits = 0xE4; // Two for each selector, x lowest.

    constexpr SILSwizzle() = default;
    constexpr SILSwizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w)
        : Bits(static_cast<uint8_t>(x | y << 2 | z << 4 | w << 6))
    {
    }
    // From letters such as "zyxw"; the last letter repeats.
    consteval SILSwizzle(const char* letters) : Bits(0)
    {
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            Bits |= static_cast<uint8_t>(std::string_view("xyzw").find(*letters) << 2 * component);
            letters += letters[1] != '\0' ? 1 : 0;
        }
    }
    static constexpr SILSwizzle FromBits(uint32_t bits)
    {
        return {bits & 3, bits >> 2 & 3, bits >> 4 & 3, bits >> 6 & 3};
    }
    static constexpr SILSwizzle Replicate(uint32_t component) { return {component, component, component, component}; }

    constexpr uint32_t operator[](uint32_t component) const { return uint32_t{Bits} >> 2 * component & 3; }
    constexpr bool IsIdentity() const { return *this == SILSwizzle(); }
    constexpr bool IsReplicate() const { return *this == Replicate((*this)[0]); }
    // The register's components that are read when the components of `used` are.
    constexpr ComponentMask Reads(ComponentMask used = kMaskXYZW) const
    {
        ComponentMask read = 0;
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            read |= HasComponent(used, component) ? 1u << (*this)[component] : 0;
        }
        return read;
    }
    constexpr bool operator==(const SILSwizzle&) const = default;
};

// The register component that supplies a relative index.
struct SILIndexRegister {
    ILRegisterType Type = ILRegisterType::Temporary;
    uint32_t Register = 0;
    uint8_t Component = 0;
    std::optional<uint32_t> Element = {};

    bool operator==(const SILIndexRegister&) const = default;
};

// One index of an operand: the sum of the parts that are present.
struct SILIndex {
    std::optional<uint32_t> Immediate = {};
    std::optional<SILIndexRegister> Relative = {};

    bool IsPresent() const { return Immediate || Relative; }
    uint32_t Offset() const { return Immediate.value_or(0); }
    bool operator==(const SILIndex&) const = default;
};

struct SILDestination;
struct SILSource;

// What an operand names. It converts to a destination of all four components and to an unswizzled source.
//
//   x2[r0.x + 1]     Register 2, Element {1, r0.x}
//   v[r0.x + 2]      Register 2, Element {none, r0.x}: for inputs and outputs the element adds to the register
//   v[r0.x + 1][3]   Register 0, Element {3}, Outer {1, r0.x}
//   cb2[5]           Register 2, Element {5}
//   cb[r0.x + 3][5]  Register 0, Element {5}, Outer {3, r0.x}
//   t[r0.x + 4]      Register 0, Element {4, r0.x}
struct SILRegister {
    ILRegisterType Type = ILRegisterType::None;
    uint32_t Register = 0;
    SILIndex Element = {};
    SILIndex Outer = {}; // The vertex, control point or constant-buffer slot. Sources only.

    bool Is(ILRegisterType type) const { return Type == type; }
    bool IsRelative() const { return Element.Relative || Outer.Relative; }
    // A temporary that is no array element.
    bool IsPlainTemporary() const { return Type == ILRegisterType::Temporary && !Element.IsPresent(); }

    SILDestination Masked(ComponentMask mask) const;
    SILSource Swizzled(SILSwizzle swizzle) const;

    bool operator==(const SILRegister&) const = default;
};

struct SILDestination : SILRegister {
    ComponentMask Mask = kMaskXYZW; // Empty for a result that is thrown away.
    bool Saturate = false;

    SILDestination() = default;
    SILDestination(const SILRegister& name) : SILRegister(name) {}

    bool Writes(uint32_t component) const { return HasComponent(Mask, component); }
    SILDestination Saturated() const;

    bool operator==(const SILDestination&) const = default;
};

struct SILSource : SILRegister {
    SILSwizzle Swizzle;
    bool Negate = false; // Applied after Absolute.
    bool Absolute = false;
    uint8_t LiteralCount = 0; // 1 or 4. A literal has neither a swizzle nor modifiers.
    std::array<uint32_t, kComponentCount> Literal = {};
    uint32_t Prefix = 0; // AppendRecord only, and never 0 there: the type word that is stored before the value.

    SILSource() = default;
    SILSource(const SILRegister& name) : SILRegister(name) {}

    bool IsLiteral() const { return Type == ILRegisterType::Literal; }
    bool HasModifier() const { return Negate || Absolute; }
    uint32_t LiteralValue(uint32_t component) const { return Literal[LiteralCount == 1 ? 0 : component]; }

    // This source seen through a further swizzle; a literal has its values rearranged.
    SILSource Swizzled(SILSwizzle swizzle) const;
    // The modifiers of a register change; a literal has its values rewritten as values of `type`.
    SILSource ApplyNegate(ILDataType type) const;
    SILSource ApplyAbsolute(ILDataType type) const;
    SILSource ApplyNegativeAbsolute(ILDataType type) const { return ApplyAbsolute(type).ApplyNegate(type); }
    // The x component as a relative index. The source must not be relative itself.
    SILIndexRegister AsIndexRegister() const;

    bool operator==(const SILSource&) const = default;
};

// Makes an instruction run only where the condition register is set (or clear, when negated).
struct SILPredicate {
    uint32_t Register = 0;
    SILSwizzle Swizzle = "x";
    bool Negate = false;

    bool operator==(const SILPredicate&) const = default;
};

// Short names for operands: Temp(0).Masked(kMaskXY), Input(1).Swizzled("x"), Float(0.5f).
namespace IL {

inline SILRegister Temp(uint32_t number)
{
    return {ILRegisterType::Temporary, number};
}
inline SILRegister Input(uint32_t number)
{
    return {ILRegisterType::Input, number};
}
inline SILRegister VertexInput(uint32_t vertex, uint32_t number)
{
    return {ILRegisterType::Input, 0, {number}, {vertex}};
}
inline SILRegister Output(uint32_t number)
{
    return {ILRegisterType::Output, number};
}
inline SILRegister Sampler(uint32_t number)
{
    return {ILRegisterType::Sampler, number};
}
inline SILRegister Resource(uint32_t number)
{
    return {ILRegisterType::Resource, number};
}
inline SILRegister Uav(uint32_t number)
{
    return {ILRegisterType::UnorderedAccessView, number};
}
inline SILRegister Constant(uint32_t buffer, uint32_t element)
{
    return {ILRegisterType::ConstantBuffer, buffer, {element}};
}

SILSource Literal(uint32_t value);
SILSource Literal(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
SILSource Float(float value);
SILSource Float(float x, float y, float z, float w);

} // namespace IL
} // namespace Orrin3D
