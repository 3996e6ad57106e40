// The stages of a compile that lie outside the compile driver: the passes over the records and the code-generation
// back end (the generator cache and the flow graph). The driver calls them in a fixed order; each is written with its
// own floor.
//
// A pass takes the current record array and its count and returns the array to continue with. When it makes a new
// array it releases the old one, but only once the new one is complete: a pass that throws leaves the array it was
// given to its caller, who releases it.
#pragma once

#include "brisk/interface/code_container.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompilerEncoder {
class CEncoder;
}

namespace WGFShaderCompiler {

class CCodeContainer;
class CDeclarations;
class ITempsManager;
class CShaderCompiler;
class ICompilerCallbacks;

using DUDI::DecodedInstruction;

// Builds the array of a hull shader's phases from the caller's records (read only), running the declaration scan
// for each phase; the count becomes the new array's length.
[[nodiscard]] DecodedInstruction* RestructureHullShader(CShaderCompiler& compiler, const DecodedInstruction* records,
                                                        uint32_t& count);
// Whether subroutine nesting must be guarded; changes nothing.
[[nodiscard]] bool AnalyseCallDepth(const CDeclarations& declarations, const DecodedInstruction* records,
                                    uint32_t count, uint32_t stage);

[[nodiscard]] DecodedInstruction* PrepareGeometryShader(CDeclarations& declarations, DecodedInstruction* records,
                                                        uint32_t& count);
[[nodiscard]] DecodedInstruction* ResolveLabelsAndInterfaceCalls(const CDeclarations& declarations,
                                                                 DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* GuardCallDepth(CDeclarations& declarations, DecodedInstruction* records,
                                                 uint32_t& count);
[[nodiscard]] DecodedInstruction* RemoveEmptyConstructs(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* ExpandConditionalCalls(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* InlineSubroutines(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* FormConditionalMoves(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* ContractConditionalJumps(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* UnrollCounterLoops(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* UnrollCompareLoops(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* RotateLoops(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* ExpandConditionalBreaks(DecodedInstruction* records, uint32_t& count);
[[nodiscard]] DecodedInstruction* MoveCodeIntoBranches(ITempsManager& temps, DecodedInstruction* records,
                                                       uint32_t& count);

// What the driver learns of the code generator chosen for a compile.
struct SGeneratorFacts {
    uint32_t Kind;       // CodeGenKind
    uint32_t VectorSize; // lanes per run
};

// The code generators of every form a compiler has compiled for, and the flow graph that drives them. One back end
// lives in each compiler, made at its first code generation.
class ICodeGenerationBackEnd {
public:
    virtual ~ICodeGenerationBackEnd() = default;
    // The cached generator for the mode, made with the encoder on first use, told whether the stage is a geometry
    // or a pixel shader. Throws BriskException -1 when no generator exists for the mode.
    [[nodiscard]] virtual SGeneratorFacts
    PrepareGenerator(const CodeGenMode& mode, WGFShaderCompilerEncoder::CEncoder& encoder, uint32_t stage) = 0;
    // Cuts the records into basic blocks, builds and folds their DAGs, has the prepared generator emit every block
    // and finish into the container's code block.
    virtual void GenerateCode(CDeclarations& declarations, DecodedInstruction* records, uint32_t count,
                              CCodeContainer& container) = 0;
};

// The generators get both pointers unchanged; the second is always null.
[[nodiscard]] ICodeGenerationBackEnd* CreateCodeGenerationBackEnd(ICompilerCallbacks* callbacks, void* extra);

} // namespace WGFShaderCompiler
