// Geometry programs that the reference interpreter, a one-lane stand-in and a four-lane stand-in all run, with the
// lane routines that the shader object generates for them.
#pragma once

#include "dudi/objects/shader.h"
#include "platform/process.h"
#include "tests/dudi/support/lent_pools.h"
#include "tests/dudi/units/stand_in_program.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DUDI::Testing {

// Each emit writes o0 from input register 0 of vertex `first` and o1 from register 1 of vertex `second`, or from the
// primitive ID; a cut may follow.
constexpr uint32_t kFromPrimitiveId = 99;

struct SEmitStep {
    uint32_t first;
    uint32_t second;
    bool cut;
};

struct SLaneProgram {
    const char* name;
    uint32_t inputTopology;
    uint32_t k;
    const char* inputPrimitive;
    uint32_t outputTopology;
    const char* outputName;
    std::vector<SEmitStep> steps;
    uint32_t instances = 1;

    [[nodiscard]] bool UsesPrimitiveId() const;
    [[nodiscard]] uint32_t PerPrimitive() const { return outputTopology == 1 ? 1 : outputTopology == 3 ? 2 : 3; }
    [[nodiscard]] std::string Text() const;
};

// Programs of every input class and output kind within the lane path's limits, with cuts and primitive IDs.
std::vector<SLaneProgram> LanePrograms();

// The players read the program that the current test set.
extern const SLaneProgram* g_program;
void ZOQ_MS_ABI PlayOneLane(void* record);
// Inputs and outputs in lane records: register r, component c of lane i at 64 r + 16 c + 4 i.
void ZOQ_MS_ABI PlayFourLanes(void* record);

SElementDeclaration TwoRegisters();

// A geometry shader object of a program: both stand-in programs, two registers in and out, and the lane linkage
// that the shader object generates for them.
struct SLaneShader {
    CLentPools pools{nullptr};
    CStandInProgram oneLane{1, -1, PlayOneLane};
    CStandInProgram fourLanes{4, -1, PlayFourLanes};
    CGeometryShader* shader;

    // Without `lanes` the shader has its one-lane program alone.
    SLaneShader(CGeometryShader& target, const SLaneProgram& program, bool lanes);
    ~SLaneShader();
    SLaneShader(const SLaneShader&) = delete;
    SLaneShader& operator=(const SLaneShader&) = delete;
};

} // namespace DUDI::Testing
