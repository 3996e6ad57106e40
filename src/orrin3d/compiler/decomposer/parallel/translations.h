// The groups of channel-parallel translators. Each function gives the translator of an instruction, or null.
#pragma once

#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"

namespace Orrin3D {

CParallelTranslation FindArithmeticTranslation(const CParallelTranslator& t);
CParallelTranslation FindSelectionTranslation(const CParallelTranslator& t);
CParallelTranslation FindIntegerTranslation(const CParallelTranslator& t);
CParallelTranslation FindMathTranslation(const CParallelTranslator& t);
CParallelTranslation FindDoubleTranslation(const CParallelTranslator& t);
CParallelTranslation FindFlowTranslation(const CParallelTranslator& t);
CParallelTranslation FindBufferLoadTranslation(const CParallelTranslator& t);
CParallelTranslation FindSamplingTranslation(const CParallelTranslator& t);
CParallelTranslation FindResourceQueryTranslation(const CParallelTranslator& t);

// Translations that no generation's routing chooses; COrvChannelParallelShaderDecomposer::DecomposeInstruction runs
// them when it is handed them. Each refuses, and creates nothing for, an opcode outside its own.
//
// ACos, ASin and ATan through one expansion on the source register as it is, with one move for the swizzle, the
// write mask and the predicate.
void DecomposeExpandedMathFunction(CParallelTranslator& t);
// SinCos as one instruction with both results.
void DecomposePairedResultOperation(CParallelTranslator& t);

} // namespace Orrin3D
