// The instruction selection that the packed and structure-of-arrays forms share: for a quad operation code, or for
// the encoder form of the scalar SSE instruction an emitter would use, the packed instruction that does the same to
// every component. Each queues exactly one instruction, or a NOP when its table has no entry; none allocates or binds.
#pragma once

#include <cstdint>

namespace WGFShaderCompilerEncoder {
class COperand;
class IEncoder;
struct HelperCallDescriptor;
struct InstructionNode;
} // namespace WGFShaderCompilerEncoder

namespace WGFShaderCompiler {

using SelectionOperand = const WGFShaderCompilerEncoder::COperand*;
using SelectedInstruction = WGFShaderCompilerEncoder::InstructionNode*;

// A shift, add, and, multiply or compare with an immediate; which immediates an operation takes is in its row.
SelectedInstruction SelectPackedImmediateOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code,
                                            SelectionOperand destination, SelectionOperand immediate);
// Two-operand forms take (a, b) as destination and source, one-operand forms a alone, a routine call its address in a.
SelectedInstruction SelectPackedBinaryOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code, SelectionOperand a,
                                         SelectionOperand b, SelectionOperand immediate);
// The three-operand AVX forms; below level 3 a NOP.
SelectedInstruction SelectPackedBinaryOp3(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t code,
                                          SelectionOperand destination, SelectionOperand source1,
                                          SelectionOperand source2, SelectionOperand immediate);
// A scalar form number turned into its packed AVX form with three operands; below level 3 a NOP.
SelectedInstruction SelectAvxSingleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t form,
                                        SelectionOperand destination, SelectionOperand source1,
                                        SelectionOperand source2);
SelectedInstruction SelectAvxDoubleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t form,
                                        SelectionOperand destination, SelectionOperand source1,
                                        SelectionOperand source2);
// A scalar form number turned into its packed form with the same two operands.
SelectedInstruction SelectSingleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t form,
                                     SelectionOperand destination, SelectionOperand source);
SelectedInstruction SelectDoubleForm(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t form,
                                     SelectionOperand destination, SelectionOperand source);
// The structure-of-arrays form's tables: the packed ones with the index arithmetic as lane-wise vector operations
// and, at level 3, the vector forms of the integer multiplies, min/max and the case compare.
SelectedInstruction SelectSoaImmediateOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code,
                                         SelectionOperand destination, SelectionOperand immediate);
SelectedInstruction SelectSoaBinaryOp(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t code, SelectionOperand a,
                                      SelectionOperand b, SelectionOperand immediate);
SelectedInstruction SelectSoaBinaryOp3(WGFShaderCompilerEncoder::IEncoder& encoder, uint32_t level, uint32_t code,
                                       SelectionOperand destination, SelectionOperand source1, SelectionOperand source2,
                                       SelectionOperand immediate);
[[nodiscard]] const WGFShaderCompilerEncoder::HelperCallDescriptor* SoaRoutineDescriptor(uint32_t level, uint32_t code);
// The four-float math routine of an operation code at a level; an unlisted code gives the logarithm's.
[[nodiscard]] const WGFShaderCompilerEncoder::HelperCallDescriptor* PackedRoutineDescriptor(uint32_t level,
                                                                                            uint32_t code);

} // namespace WGFShaderCompiler
