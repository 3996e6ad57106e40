/*
 * Answers what passes need to know about operands when they follow values through temporaries.
 * ComponentRead and SoleComponentWritten name a single component or give nothing, so an operand
 * that is modified, indexed or clamped counts as unknown. The DependsOn tests build on
 * IsIndexedBy, so a register used for addressing counts as read just like one used for data. The
 * two Make functions work out the final index first and change the operand only once it has passed
 * the declarations.
 */
#include "orrin3d/compiler/passes/data_flow.h"

#include "orrin3d/shaders/geometry_shader.h"

#include <bit>

namespace Orrin3D {
namespace {

constexpr uint32_t kConstantBufferElementCount = 4096;
constexpr uint32_t kMaxControlPointCount = 32;

// Matches by component: if r2.y is written, an operand indexed by r2.y matches and one indexed by
// r2.x does not. An index that is itself an array element is never a match.
bool IsIndexedBy(const SILRegister& operand, const SILDestination& written)
{
    bool isIndexed = false;
    ForEachIndexRegister(operand, [&](const SILIndexRegister& index) {
        isIndexed |= written.Is(index.Type) && index.Register == written.Register && !index.Element &&
                     written.Writes(index.Component);
    });
    return isIndexed;
}

bool HasElement(const CShader& shader, const SILRegister& operand, uint32_t element)
{
    const SShaderDeclarations& declarations = shader.Declarations();
    switch (operand.Type) {
    case ILRegisterType::Temporary:
        return element < declarations.TemporaryArrays[operand.Register].RegisterCount;
    case ILRegisterType::Input:
        // The element counts on from the operand's register: register 2 with element 3 needs
        // register 5 to be declared.
        return declarations.Inputs.IsDeclared(operand.Register + element);
    case ILRegisterType::Output:
        return declarations.Outputs.IsDeclared(operand.Register + element);
    case ILRegisterType::ConstantBuffer:
        return element < kConstantBufferElementCount;
    default:
        return false;
    }
}

uint32_t GetInputVertexLimit(const CShader& shader)
{
    // The cast holds only because the stage is tested first.
    return shader.GetStage() == ShaderStage::Geometry
               ? GetVertexCount(static_cast<const CGeometryShader&>(shader).Description().InputPrimitive)
               : kMaxControlPointCount;
}

} // namespace

std::optional<STemporaryComponent> ComponentRead(const SILSource& source, uint32_t channel)
{
    if (!source.IsPlainTemporary() || source.HasModifier()) {
        return std::nullopt;
    }
    // The channel goes through the swizzle: with "yx", channel 0 is component 1.
    return STemporaryComponent{source.Register, source.Swizzle[channel]};
}

std::optional<STemporaryComponent> ComponentRead(const SILIndex& index)
{
    if (!index.Relative || index.Relative->Type != ILRegisterType::Temporary || index.Relative->Element) {
        return std::nullopt;
    }
    return STemporaryComponent{index.Relative->Register, index.Relative->Component};
}

std::optional<STemporaryComponent> SoleComponentWritten(const SILDestination& destination)
{
    // An empty mask has no single bit and yields nothing either. A mask of 0b0100 yields component
    // 2.
    if (!destination.IsPlainTemporary() || destination.Saturate || !std::has_single_bit(destination.Mask)) {
        return std::nullopt;
    }
    return STemporaryComponent{destination.Register, static_cast<uint32_t>(std::countr_zero(destination.Mask))};
}

bool DependsOn(const SILSource& source, ComponentMask channels, const SILDestination& written)
{
    // A temporary array and a plain temporary can share type and number, so both must be plain or
    // neither.
    const bool isSameRegister = source.Is(written.Type) && source.Register == written.Register &&
                                source.IsPlainTemporary() == written.IsPlainTemporary();
    return (isSameRegister && (source.Swizzle.Reads(channels) & written.Mask) != 0) || IsIndexedBy(source, written);
}

bool DependsOn(const SDecodedILInstruction& instruction, STemporaryComponent component)
{
    // Wrapping the component as a destination lets the other overload do the test. Sources are
    // tested in all four channels, destinations only for their indices.
    const SILDestination written = IL::Temp(component.Register).Masked(1u << component.Component);
    return std::ranges::any_of(instruction.Sources,
                               [&](const SILSource& source) { return DependsOn(source, kMaskXYZW, written); }) ||
           std::ranges::any_of(instruction.Destinations,
                               [&](const SILDestination& destination) { return IsIndexedBy(destination, written); });
}

bool MakeElementImmediate(const CShader& shader, SILRegister& operand, uint32_t value)
{
    // The sum wraps at 32 bits, so offset 5 and a value of -2 give element 3.
    const uint32_t element = operand.Element.Offset() + value;
    if (!HasElement(shader, operand, element)) {
        return false;
    }
    operand.Element = {element};
    return true;
}

bool MakeOuterImmediate(const CShader& shader, SILRegister& operand, uint32_t value)
{
    const uint32_t outer = operand.Outer.Offset() + value;
    // For a constant buffer the outer index selects the buffer, so it becomes the register number.
    // An input keeps its register, and its outer index selects the vertex.
    if (operand.Is(ILRegisterType::ConstantBuffer) && shader.Bindings().ConstantBuffers.IsDeclared(outer)) {
        operand.Register = outer;
        operand.Outer = {};
        return true;
    }
    if (operand.Is(ILRegisterType::Input) && outer < GetInputVertexLimit(shader)) {
        operand.Outer = {outer};
        return true;
    }
    return false;
}

} // namespace Orrin3D
