/*
 * Reads decoded shader records ahead of compilation. ScanDeclarations passes the leading
 * declarations to the compiler's CDeclarations and stops at the first record it does not recognise
 * as one, which splits the stream into declarations and instructions. The other scans look at
 * records only to classify them: whether they compute in floats or doubles, and whether the shader
 * merely copies inputs to outputs. ConfigureEncoder sets the encoder up from the stage, width and
 * feature bits.
 */
#include "brisk/front/declaration_scan.h"

#include "brisk/dag/instruction_tables.h"
#include "brisk/dag/operand_record.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/input_primitives.h"
#include "encoder/encoder.h"

#include <array>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;
using DUDI::RecordValue;
using DUDI::SDecodedOperand;

constexpr uint32_t kDoublePrecisionFlag = 0x1000; // dcl_globalFlags: enableDoublePrecisionFloatOps

uint32_t ImmediateIndex(const SDecodedOperand& operand, uint32_t dimension)
{
    return static_cast<uint32_t>(operand.Indices[dimension].Immediate);
}

uint8_t DimensionByte(const DecodedInstruction& record)
{
    return static_cast<uint8_t>(record.Values[0] & 0xFF);
}

const uint32_t* PayloadWords(const DecodedInstruction& record)
{
    return static_cast<const uint32_t*>(record.GetPayload());
}

bool HasPayload(const DecodedInstruction& record)
{
    return record.GetPayload() && record.GetPayloadSize() != 0;
}

// Declarations that the compiler only needs to step over.
bool IsPassiveDeclaration(uint32_t opcode)
{
    // The tests work on ranges of opcode numbers, so an opcode numbered inside a range is skipped
    // without being named here.
    return (opcode >= ToNumber(DclConstantBuffer) && opcode <= ToNumber(DclOutputSiv)) ||
           opcode == ToNumber(DclStream) || opcode == ToNumber(DclInputControlPointCount) ||
           (opcode >= ToNumber(DclTessellatorDomain) && opcode <= ToNumber(DclHsMaxTessFactor));
}

// Registers one declaration; false when the record is the first instruction.
bool RegisterDeclaration(CDeclarations& declarations, const DecodedInstruction& record)
{
    const uint32_t opcode = record.Opcode;
    // This opcode has no case in the switch below, so its value must be taken before the passive
    // test accepts the record.
    if (opcode == ToNumber(DclInputPrimitive)) {
        declarations.SetInputVertexCount(InputPrimitiveVertices(record.Values[0]));
    }
    if (IsPassiveDeclaration(opcode)) {
        return true;
    }
    const SDecodedOperand& operand = record.Operands[0];
    switch (static_cast<Opcode>(opcode)) {
    case CustomData:
        // Customdata of other classes (comments, debug data) is no constant data of the shader.
        if (HasPayload(record) && record.Values[0] == kCustomDataImmediateConstantBuffer) {
            declarations.SetImmediateConstantBuffer(record.GetPayload(), record.GetPayloadSize());
        }
        return true;
    case DclResource:
    case DclResourceRaw:
    case DclResourceStructured:
        declarations.DeclareResource(ImmediateIndex(operand, 0), DimensionByte(record),
                                     record.Values[RecordValue::Stride]);
        return true;
    case DclTemps:
        declarations.SetAllocatedTempCount(record.Values[0]);
        return true;
    case DclIndexableTemp:
        declarations.DeclareTemp(record.Values[0], record.Values[1]);
        return true;
    case DclGlobalFlags:
        declarations.SetDoublePrecision((record.Values[0] & kDoublePrecisionFlag) != 0);
        return true;
    case DclFunctionBody:
        declarations.DeclareFunctionBody(ImmediateIndex(operand, 0));
        return true;
    case DclFunctionTable:
        if (HasPayload(record)) {
            // The payload size is in bytes and the table is read as 32-bit words, so 12 bytes are
            // passed as 3 words.
            declarations.DeclareFunctionTable(ImmediateIndex(operand, 0), PayloadWords(record),
                                              record.GetPayloadSize() / 4);
        }
        return true;
    case DclInterface:
        if (HasPayload(record)) {
            declarations.DeclareInterface(ImmediateIndex(operand, 0), ImmediateIndex(operand, 1), PayloadWords(record),
                                          record.GetPayloadSize() / 4);
        }
        return true;
    case DclOutputControlPointCount:
    case DclHsForkPhaseInstanceCount:
    case DclHsJoinPhaseInstanceCount:
    case DclGsInstanceCount:
        declarations.SetPhaseInstanceCount(record.Values[0]);
        return true;
    case DclThreadGroup:
        declarations.SetThreadGroupSize(&record.Values[0]);
        return true;
    case DclUavTyped:
    case DclUavRaw:
    case DclUavStructured:
        declarations.DeclareUnorderedAccessView(ImmediateIndex(operand, 0), DimensionByte(record),
                                                record.Values[RecordValue::Stride]);
        return true;
    case DclTgsmRaw:
        // Raw memory passes its Stride value where structured memory passes the element count, and
        // 1 as the last argument. Structured memory with 16 elements of stride 12 passes 16 and
        // 12.
        declarations.DeclareSharedMemory(ImmediateIndex(operand, 0), DimensionByte(record),
                                         record.Values[RecordValue::Stride], 1);
        return true;
    case DclTgsmStructured:
        declarations.DeclareSharedMemory(ImmediateIndex(operand, 0), DimensionByte(record),
                                         record.Values[RecordValue::ElementCount], record.Values[RecordValue::Stride]);
        return true;
    default:
        // Any opcode not handled above ends the declaration scan, so a new kind of declaration
        // must be added here or it will be taken for the first instruction.
        return false;
    }
}

bool IsDoubleArithmetic(uint32_t opcode)
{
    return (opcode >= ToNumber(DAdd) && opcode <= ToNumber(DNe)) ||
           (opcode >= ToNumber(DDiv) && opcode <= ToNumber(DAtan));
}

bool HasModifiedOperand(const DecodedInstruction& record)
{
    // OperandCount may be larger than the number of operands a record stores, hence the second
    // bound.
    for (uint32_t index = 0; index < record.OperandCount && index < DUDI::kMaxDecodedOperands; ++index) {
        if (record.Operands[index].Modifier != 0) {
            return true;
        }
    }
    return false;
}

// A float computation the record makes beyond its opcode: saturation, or a modifier on float sources.
bool ComputesFloats(const DecodedInstruction& record)
{
    if (OperandKindOfOpcode(record.Opcode, false) != ValueKind::Float) {
        return false;
    }
    if (record.Saturate != 0) {
        return true;
    }
    // Saturation counts on the first query alone, but a modifier needs both queries to answer
    // Float.
    return OperandKindOfOpcode(record.Opcode, true) == ValueKind::Float && HasModifiedOperand(record);
}

// Compares everything but the operand type, which differs between an input and an output, and the
// component selection, which is tested separately. Input register 2 matches output register 2 but
// not output register 1.
bool SameImmediateRegister(const SDecodedOperand& source, const SDecodedOperand& destination)
{
    for (uint32_t dimension = 0; dimension < 3; ++dimension) {
        if (source.Indices[dimension].Immediate != destination.Indices[dimension].Immediate) {
            return false;
        }
    }
    return source.ComponentCount == destination.ComponentCount && source.Extended == destination.Extended &&
           source.Modifier == destination.Modifier && source.ExtendedType == destination.ExtendedType &&
           std::equal(std::begin(source.Immediates), std::end(source.Immediates), std::begin(destination.Immediates));
}

// Write-mask bits of components 0 to 3, which sit in bits 4 to 7 of the mask.
constexpr std::array<uint32_t, 4> kComponentMaskBits = {0x10, 0x20, 0x40, 0x80};

bool ReadsEachComponentFromItself(const SDecodedOperand& source, uint32_t mask)
{
    // A single selected component feeds every written one, so it is a plain copy only if the mask
    // holds just that component: component 1 needs a mask of exactly 0x20.
    if (source.SelectionMode == static_cast<uint32_t>(DUDI::SelectionMode::SelectOne)) {
        const uint32_t component = source.Selectors[0];
        return component < kComponentMaskBits.size() && mask == kComponentMaskBits[component];
    }
    for (uint32_t component = 0; component < kComponentMaskBits.size(); ++component) {
        // Only written components matter. With mask 0x30, selectors 0, 1, 0, 0 pass because the
        // last two are never used.
        if ((mask & kComponentMaskBits[component]) != 0 && source.Selectors[component] != component) {
            return false;
        }
    }
    return true;
}

// One immediate index is required, so an input with a relative index or with a second dimension is
// never taken for a copy.
bool IsInputCopy(const SDecodedOperand& destination, const SDecodedOperand& source)
{
    return source.Type == ToNumber(OperandType::Input) && source.IndexDimension == 1 &&
           source.Representations[0] == static_cast<uint32_t>(DUDI::IndexRepresentation::Immediate32) &&
           SameImmediateRegister(source, destination) && ReadsEachComponentFromItself(source, destination.GetMask());
}

// Code-writer kinds of the stages 0 to 7.
constexpr std::array<uint32_t, 8> kEncoderKindCodes = {11, 9, 10, 12, 13, 15, 14, 16};

} // namespace

// Returns the index of the first instruction and lowers count to the records from there on: 10
// records with 4 leading declarations return 4 and leave count at 6. If all are declarations,
// count becomes 0.
uint32_t ScanDeclarations(CShaderCompiler& compiler, const DecodedInstruction* records, uint32_t& count)
{
    uint32_t index = 0;
    while (index < count && RegisterDeclaration(compiler.Declarations(), records[index])) {
        ++index;
    }
    count -= index;
    return index;
}

void ScanPrecisionMode(CShaderCompiler& compiler, const DecodedInstruction* records, uint32_t count)
{
    bool floats = false;
    bool doubles = false;
    // Stops once both kinds have been seen, as further records cannot change the answer.
    for (uint32_t index = 0; index < count && !(floats && doubles); ++index) {
        const DecodedInstruction& record = records[index];
        // Each record sets at most one flag, and saturation and modifiers are looked at only when
        // the opcode alone has not decided.
        if (IsFloatResultOpcode(record.Opcode)) {
            floats = true;
        } else if (IsDoubleArithmetic(record.Opcode)) {
            doubles = true;
        } else if (ComputesFloats(record)) {
            floats = true;
        }
    }
    compiler.Declarations().SetPrecisionMode(floats, doubles);
}

// Accepts nothing but moves and returns, and an empty list passes. Moves to anything other than an
// output are ignored, while each move to an output must copy the same components of the same input
// register.
bool IsPassThroughShader(const DecodedInstruction* records, uint32_t count)
{
    for (uint32_t index = 0; index < count; ++index) {
        const DecodedInstruction& record = records[index];
        if (record.Opcode == ToNumber(Ret)) {
            continue;
        }
        if (record.Opcode != ToNumber(Mov)) {
            return false;
        }
        const SDecodedOperand& destination = record.Operands[0];
        // A saturated move clamps what it copies, so its output is no longer the input: such a shader has work to do.
        if (destination.Type == ToNumber(OperandType::Output) &&
            (record.Saturate != 0 || !IsInputCopy(destination, record.Operands[1]))) {
            return false;
        }
    }
    return true;
}

uint32_t EncoderKindCode(uint32_t stage)
{
    // Stage 5 gives 15; a stage of 8 or more gives 0 instead of reading past the table.
    return stage < kEncoderKindCodes.size() ? kEncoderKindCodes[stage] : 0;
}

void ConfigureEncoder(CShaderCompiler& compiler, WGFShaderCompilerEncoder::CEncoder& encoder, uint32_t stage,
                      uint32_t width, uint32_t featureBits)
{
    // Only width 8 sets the second argument to 1; widths 1 and 4 both pass 0.
    encoder.Reset(EncoderKindCode(stage), width == 8 ? 1 : 0);
    encoder.SetWriterOption(compiler.GetEncoderFlag() != 0);
    encoder.SetBranchOptions((featureBits & FeatureBit::ShortJumps) != 0,
                             (featureBits & FeatureBit::DropJumpToNext) != 0);
}

} // namespace WGFShaderCompiler
