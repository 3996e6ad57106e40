// The choice of the code-generation form: what a shader's instructions say about the forms it can take and what each
// would cost. The choice itself is CShaderCompiler::ChooseCodeGenMode.
#pragma once

#include "brisk/interface/compile_options.h"
#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompiler {

using DUDI::DecodedInstruction;

// One shader's facts for one choice. The flags and the costs are computed on first use; the costs also set the flags.
class FormAnalysis {
public:
    FormAnalysis(const DecodedInstruction* records, uint32_t count, uint32_t level)
        : m_Records(records), m_Count(count), m_Level(level)
    {
    }

    // Subroutine calls and atomic operations have no vector form.
    [[nodiscard]] bool UsesCallsOrAtomics();
    // Transposed loads have no packed form.
    [[nodiscard]] bool UsesTransposedLoads();
    // Double-precision instructions, with or without the global flag that declares them.
    [[nodiscard]] bool UsesDoubles();
    [[nodiscard]] float ScalarCost();
    [[nodiscard]] float PackedCost();
    // Above 0 when the shader is float arithmetic enough to gain from eight lanes.
    [[nodiscard]] int32_t WideScore();

private:
    void ComputeFlags();
    void ComputeCosts();

    const DecodedInstruction* m_Records;
    uint32_t m_Count;
    uint32_t m_Level;
    bool m_UsesCallsOrAtomics = false;
    bool m_UsesTransposedLoads = false;
    bool m_UsesDoubles = false;
    float m_ScalarCost = 0.0f;
    float m_PackedCost = 0.0f;
    int32_t m_WideScore = 0;
    bool m_CostsDone = false;
    bool m_FlagsDone = false;
};

// What the declarations and the stage say about the forms a shader can take.
struct SFormFacts {
    bool DoublePrecision = false;
    bool Compute = false;
    uint32_t ThreadCount = 0; // threads of a compute shader's group; 0 when none is declared
    // A form is forced on the compile, which then takes the doubles of the shader's instructions in that form: only
    // the declared flag refuses it.
    bool ForcedForm = false;
};

// The form for a requested width at a resolved CPU level. Throws BriskException -4 when the shader cannot take the
// requested vector form, -5 for a level outside 1 to 3 and -6 for width 8 below AVX.
[[nodiscard]] CodeGenMode SelectCodeGenMode(const DecodedInstruction* records, uint32_t count, uint32_t requestedWidth,
                                            uint32_t level, const SFormFacts& facts);

} // namespace WGFShaderCompiler
