// Generates the routines that move registers between vertex records and the lane records that four-lane shader code
// works on, touching only the registers (and components) that a declaration uses. Lane records hold register r's
// component c of lane i at byte 64 r + 16 c + 4 i.
#pragma once

#include "dudi/codegen/encoder_guard.h"
#include "encoder/jit_code_block.h"
#include "platform/process.h"

#include <cstdint>

namespace DUDI {

struct SElementDeclaration;

constexpr uint32_t kLaneRecordBytes = 2048;
constexpr uint32_t kBroadcastTargets = 14;
// The broadcast routines made: one a lane of the pipeline.
constexpr uint32_t kBroadcastLanes = 4;

// Where a routine goes: the owner's code block and the routine's address.
struct SLaneRoutine {
    WGFShaderCompilerEncoder::JitCodeBlock* Block;
    uint64_t Entry;
};

// The broadcast routines, one a lane: block 0 is the owner's; the generator makes blocks 1 to 3 (replacing any there),
// which the owner then frees.
struct SBroadcastTargets {
    WGFShaderCompilerEncoder::JitCodeBlock* Blocks[kBroadcastTargets];
    uint64_t Entries[kBroadcastTargets];
};

// gather (4 x n vertex-record pointers: lane 0's n, then lane 1's, ...; first destination lane record);
// gather one lane (n source record pointers; n destination pointers into one lane column);
// scatter (register arrays of lanes 0 to 3, then the source lane record);
// broadcast (a table with the destination at entry 0 and the source at entry 4).
using LaneRoutineEntry = void(ZOQ_MS_ABI*)(const void* first, void* second);

class CLaneCodeGenerator {
public:
    [[nodiscard]] uint32_t Initialize() { return m_Encoder.Initialize(); }

    // Each: 0; 0x80070057 for a null declaration or target or more than 32 records; 0x8007000E when a block is
    // missing or cannot be made.
    [[nodiscard]] uint32_t CompileGather(const SElementDeclaration* declaration, uint32_t elements, uint32_t stride,
                                         SLaneRoutine* target);
    [[nodiscard]] uint32_t CompileGatherLane(const SElementDeclaration* declaration, uint32_t elements,
                                             SLaneRoutine* target);
    [[nodiscard]] uint32_t CompileScatter(const SElementDeclaration* declaration, SLaneRoutine* target);
    [[nodiscard]] uint32_t CompileBroadcast(const SElementDeclaration* declaration, uint32_t records,
                                            SBroadcastTargets* targets);

private:
    // Fills the used flags from the declaration: whether it may be generated from.
    [[nodiscard]] uint32_t Begin(const SElementDeclaration* declaration, const void* target);
    // Begins, lets `write` queue the routine's body and assembles it with its return into the target.
    template <typename Write>
    [[nodiscard]] uint32_t GenerateRoutine(const SElementDeclaration* declaration, SLaneRoutine* target, Write write);

    CGeneratorEncoder m_Encoder;
    bool m_Used[32] = {};
    uint32_t m_RecordCount = 0;
};

} // namespace DUDI
