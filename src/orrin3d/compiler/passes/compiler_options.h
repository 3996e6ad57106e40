#pragma once

#include <cstdint>

namespace Orrin3D {

// The passes that can be switched off. One that is on still runs only if the program has something for it.
enum class ShaderPass : uint32_t {
    FlattenTemporaryArrays = 1 << 0,
    UnrollLoops = 1 << 2,
    CombineInstructions = 1 << 3,
    SimplifyConditionalExpressions = 1 << 4,
    LowerSingleLabelSwitches = 1 << 5,
    EarlyDiscard = 1 << 6,
    LowerSwitches = 1 << 7,
    InlineSubroutines = 1 << 9,
    PushConstants = 1 << 10,
    SelectRegisterTemporaryArrays = 1 << 11,
    PropagateConstants = 1 << 12,
    LowerExtendedFormInstructions = 1 << 13,
};

struct SShaderCompilerOptions {
    uint32_t Flags = 0x1FFF;               // Every pass but the lowering of the extended form.
    uint32_t UnrollInstructionLimit = 256; // How many instructions unrolling one loop may add.
    uint32_t DirectAccessLimit = 16;       // Pairs of internal registers for pushed constants.
    uint32_t UnrollFactor = 1;             // From 2 up, loops that cannot be unrolled fully are unrolled by it.
    uint32_t PredicationLimit = 6;         // Blocks of fewer instructions than this run predicated.

    bool Has(ShaderPass pass) const { return (Flags & static_cast<uint32_t>(pass)) != 0; }
    void Enable(ShaderPass pass) { Flags |= static_cast<uint32_t>(pass); }
    void Disable(ShaderPass pass) { Flags &= ~static_cast<uint32_t>(pass); }
};

// The options of this process, which an application's profile may narrow.
SShaderCompilerOptions GetDefaultShaderCompilerOptions();
void DisableShaderPassByDefault(ShaderPass pass);

} // namespace Orrin3D
