/*
 * Checks the literal indices of operands that name inputs, outputs, control points or patch
 * constants. A first pass over the records collects the declared vertex and control-point counts,
 * and a second tests each operand against them, stopping at the first that fails. Relative indices
 * and operands of other types are accepted unchecked, as is any program whose stage number lies
 * above Compute.
 */
#include "brisk/front/operand_bounds.h"

#include "brisk/interface/compiler.h"
#include "brisk/interface/input_primitives.h"
#include "brisk/interface/opcodes.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

using DUDI::DecodedInstruction;
using DUDI::IndexRepresentation;
using DUDI::OperandType;
using DUDI::SDecodedOperand;

// The vertices and control points that the program's stage declares.
struct SVertexCounts {
    uint32_t InputVertices = 0;
    uint32_t InputControlPoints = 0;
    uint32_t OutputControlPoints = 0;
};

SVertexCounts DeclaredCounts(const DecodedInstruction* records, uint32_t count)
{
    // Counts that are never declared stay 0, and a repeated declaration replaces the earlier one.
    SVertexCounts counts;
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        // Caps a declared control-point count at what the pipeline lays out: a declaration of 100
        // gives a limit of 32, so control point 32 is still refused.
        const auto limited = std::min(record.Values[0], kMaxInputVertices);
        switch (static_cast<Opcode>(record.Opcode)) {
        case Opcode::DclInputPrimitive:
            counts.InputVertices = InputPrimitiveVertices(record.Values[0]);
            break;
        case Opcode::DclInputControlPointCount:
            counts.InputControlPoints = limited;
            break;
        case Opcode::DclOutputControlPointCount:
            counts.OutputControlPoints = limited;
            break;
        default:
            break;
        }
    }
    return counts;
}

// The vertices or control points that the outer index of a two-dimensional operand of `type` may name; 0 where the
// stage has no such file.
uint32_t VertexLimit(uint32_t type, uint32_t stage, const SVertexCounts& counts)
{
    switch (static_cast<OperandType>(type)) {
    case OperandType::Input:
        // Only geometry and hull shaders have an outer vertex index on plain inputs. The 0 for
        // other stages makes each literal vertex index of an instruction fail, since no unsigned
        // number is below it.
        return stage == ToNumber(ShaderStage::Geometry) ? counts.InputVertices
               : stage == ToNumber(ShaderStage::Hull)   ? counts.InputControlPoints
                                                        : 0;
    case OperandType::InputControlPoint:
        return counts.InputControlPoints;
    case OperandType::OutputControlPoint:
        return counts.OutputControlPoints;
    default:
        return 0;
    }
}

bool IsVertexFile(uint32_t type)
{
    return type == ToNumber(OperandType::Input) || type == ToNumber(OperandType::Output) ||
           type == ToNumber(OperandType::InputControlPoint) || type == ToNumber(OperandType::OutputControlPoint) ||
           type == ToNumber(OperandType::InputPatchConstant);
}

bool IsLiteral(const SDecodedOperand& operand, uint32_t dimension)
{
    return operand.Representations[dimension] == ToNumber(IndexRepresentation::Immediate32);
}

uint32_t LiteralIndex(const SDecodedOperand& operand, uint32_t dimension)
{
    // Keeps the low 32 bits, and means something only after IsLiteral has accepted the same
    // dimension.
    return static_cast<uint32_t>(operand.Indices[dimension].Immediate);
}

// An input or output declaration names a count of vertices where an instruction names one vertex.
bool DeclaresRegisters(uint32_t opcode)
{
    return opcode >= ToNumber(Opcode::DclInput) && opcode <= ToNumber(Opcode::DclOutputSiv);
}

bool OperandStaysInBounds(const SDecodedOperand& operand, bool declaration, uint32_t stage, const SVertexCounts& counts)
{
    if (!IsVertexFile(operand.Type) || operand.IndexDimension == 0 || operand.IndexDimension > 2) {
        return true;
    }
    // The last index names the register and, with two dimensions, the first names the vertex. The
    // register is tested even if the vertex index is relative.
    const uint32_t last = operand.IndexDimension - 1;
    if (IsLiteral(operand, last) && LiteralIndex(operand, last) >= kMaxVertexRegisters) {
        return false;
    }
    if (operand.IndexDimension == 1 || !IsLiteral(operand, 0)) {
        return true;
    }
    const uint32_t limit = VertexLimit(operand.Type, stage, counts);
    const uint32_t vertex = LiteralIndex(operand, 0);
    // With a triangle's three vertices, an instruction may name vertices 0 to 2, while a
    // declaration may also carry 3, the count itself.
    return declaration ? vertex <= limit : vertex < limit;
}

} // namespace

bool IndicesStayInBounds(const DecodedInstruction* records, uint32_t count, uint32_t stage)
{
    // The pipeline's own shaders read what it lays out for them.
    if (stage > ToNumber(ShaderStage::Compute)) {
        return true;
    }
    // Gathered over all records before any operand is tested, so the result does not depend on
    // where the declarations stand.
    const SVertexCounts counts = DeclaredCounts(records, count);
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        const bool declaration = DeclaresRegisters(record.Opcode);
        // The stored count may exceed the record's fixed operand array, and the walk must end with
        // the array.
        const uint32_t operands = std::min(record.OperandCount, DUDI::kMaxDecodedOperands);
        if (!std::all_of(record.Operands, record.Operands + operands, [&](const SDecodedOperand& operand) {
                return OperandStaysInBounds(operand, declaration, stage, counts);
            })) {
            return false;
        }
    }
    return true;
}

} // namespace WGFShaderCompiler
