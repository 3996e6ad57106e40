#pragma once

#include "host/shader/decoder.h"

#include <map>

namespace Host::Shader {

// A register file and a number in it.
using Binding = std::pair<OperandType, uint32_t>;

struct SPhase {
    Opcode Kind;
    size_t Start;
    uint32_t Instances = 1;
};

// A shader made ready to run: its jumps resolved and its declarations gathered.
struct SProgram {
    explicit SProgram(const SShader& shader);

    Stage ShaderStage;
    std::vector<SInstruction> Instructions;

    // For if, else, break, continue and endloop, the instruction after which they go on. For switch, case and default,
    // the next case, default or endswitch.
    std::vector<size_t> Targets;
    std::map<Binding, size_t> Labels;
    std::map<uint32_t, std::vector<uint32_t>> FunctionTables;
    std::vector<SPhase> Phases;

    std::vector<Vector> ImmediateConstants;
    std::map<Binding, uint32_t> Strides; // of raw (0) and structured memory
    std::map<Binding, ResourceDimension> Dimensions;
    std::map<uint32_t, uint32_t> SharedBytes;
    std::map<uint32_t, uint32_t> ArraySizes; // the largest of any phase
    uint32_t TempCount = 0;                  // likewise
    uint32_t MaxVertices = 0;
    uint32_t GeometryInstances = 1;
    uint32_t OutputControlPoints = 0;
    std::array<uint32_t, 3> GroupSize = {1, 1, 1};

private:
    void Declare(const SInstruction& instruction, size_t position);
    void ResolveJumps();
};

} // namespace Host::Shader
