// What the passes that follow values through temporaries ask of operands.
#pragma once

#include "orrin3d/shaders/shader.h"

#include <compare>

namespace Orrin3D {

// One component of a plain temporary.
struct STemporaryComponent {
    uint32_t Register = 0;
    uint32_t Component = 0;

    auto operator<=>(const STemporaryComponent&) const = default;
};

// What a source yields in `channel`, if that is a component of a plain temporary as it stands.
std::optional<STemporaryComponent> ComponentRead(const SILSource& source, uint32_t channel = 0);
std::optional<STemporaryComponent> ComponentRead(const SILIndex& index);
// The one component that a destination gets unclamped, if it is of a plain temporary.
std::optional<STemporaryComponent> SoleComponentWritten(const SILDestination& destination);

// Calls `visit(STemporaryComponent)` for all that the instruction may write in plain temporaries.
template <typename TVisit>
void ForEachComponentWritten(const SDecodedILInstruction& instruction, TVisit visit)
{
    for (const SILDestination& destination : instruction.Destinations) {
        for (uint32_t component = 0; destination.IsPlainTemporary() && component < kComponentCount; ++component) {
            if (destination.Writes(component)) {
                visit(STemporaryComponent{destination.Register, component});
            }
        }
    }
}

// Calls `visit(SILIndexRegister&)` for the registers that index an operand.
template <typename TOperand, typename TVisit>
void ForEachIndexRegister(TOperand& operand, TVisit visit)
{
    for (auto* index : {&operand.Element, &operand.Outer}) {
        if (index->Relative) {
            visit(*index->Relative);
        }
    }
}

// Whether the instruction may change temporaries that its destinations do not name.
constexpr bool HasHiddenWrites(ILOpcode opcode)
{
    return IsILCall(opcode) || IsBetween(opcode, ILOpcode::Reserved28, ILOpcode::Reserved32);
}

// Whether the `channels` of a source, or its indices, read what `written`, a register without an index, receives.
bool DependsOn(const SILSource& source, ComponentMask channels, const SILDestination& written);
bool DependsOn(const SDecodedILInstruction& instruction, STemporaryComponent component);

// These replace the relative part of an index of a temporary, input, output or constant by its value. They refuse
// one that lies outside the declarations: code that never runs can hold it, and only a relative index may be wild.
bool MakeElementImmediate(const CShader& shader, SILRegister& operand, uint32_t value);
bool MakeOuterImmediate(const CShader& shader, SILRegister& operand, uint32_t value);

} // namespace Orrin3D
