// The groups of channel-parallel translators. Each function gives the translator of an instruction, or null.
#pragma once

#include "orrin3d/compiler/decomposer/parallel/parallel_translator.h"

namespace Orrin3D {

CParallelTranslation FindArithmeticTranslation(const CParallelTranslator& t);
CParallelTranslation FindSelectionTranslation(const CParallelTranslator& t);
CParallelTranslation FindIntegerTranslation(const CParallelTranslator& t);
CParallelTranslation FindFlowTranslation(const CParallelTranslator& t);
CParallelTranslation FindBufferLoadTranslation(const CParallelTranslator& t);
CParallelTranslation FindSamplingTranslation(const CParallelTranslator& t);
CParallelTranslation FindResourceQueryTranslation(const CParallelTranslator& t);

} // namespace Orrin3D
