// Calls a run-time routine the way generated code does, with known values in every register that the routine must
// keep, and records what those registers hold afterwards.
#pragma once

#include "encoder/runtime/routine_adapter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ZoqTest {

inline constexpr int kKeptGeneralCount = 8; // RBX, RBP, RSI, RDI, R12 to R15
inline constexpr int kKeptVectorCount = 10; // XMM6 to XMM15, or YMM6 to YMM15 when UseAvx is set
inline constexpr int kKeptVectorFirst = 6;

struct alignas(32) SSentinelCall {
    uint64_t Routine;
    // Bytes by which the stack pointer at the call misses a multiple of 16, plus 8.
    uint64_t Misalign;
    uint64_t UseAvx;
    uint64_t RspBefore;
    uint64_t RspAfter;
    uint64_t SavedRsp;
    uint64_t GeneralIn[kKeptGeneralCount];
    uint64_t GeneralOut[kKeptGeneralCount];
    uint8_t Input0[32];
    uint8_t Input1[32];
    uint8_t Output[32];
    uint8_t VectorIn[kKeptVectorCount][32];
    uint8_t VectorOut[kKeptVectorCount][32];
};
static_assert(offsetof(SSentinelCall, Misalign) == 8);
static_assert(offsetof(SSentinelCall, UseAvx) == 16);
static_assert(offsetof(SSentinelCall, RspBefore) == 24);
static_assert(offsetof(SSentinelCall, RspAfter) == 32);
static_assert(offsetof(SSentinelCall, SavedRsp) == 40);
static_assert(offsetof(SSentinelCall, GeneralIn) == 48);
static_assert(offsetof(SSentinelCall, GeneralOut) == 112);
static_assert(offsetof(SSentinelCall, Input0) == 176);
static_assert(offsetof(SSentinelCall, Input1) == 208);
static_assert(offsetof(SSentinelCall, Output) == 240);
static_assert(offsetof(SSentinelCall, VectorIn) == 272);
static_assert(offsetof(SSentinelCall, VectorOut) == 592);

extern "C" ZOQ_MS_ABI void RunWithSentinels(SSentinelCall* call);

// True when the processor and the system both keep the YMM registers.
bool HasAvx();

// Fills the sentinels with a pattern derived from `seed`, sets the routine and its operand.
void PrepareSentinelCall(SSentinelCall& call, WGFShaderCompilerEncoder::RuntimeRoutine routine, const void* operand,
                         size_t operandSize, uint32_t seed);

// Runs an eight-lane routine on `operand` between sentinels and returns its lanes; `seed` picks the sentinel pattern.
std::array<float, 8> CallEightLanes(WGFShaderCompilerEncoder::RuntimeRoutine routine,
                                    const std::array<float, 8>& operand, uint32_t seed);

// A description of the first register that a call left changed, or empty. The vector registers count only when
// `checkVectors` is set.
std::string FirstChangedRegister(const SSentinelCall& call, bool checkVectors = true);

} // namespace ZoqTest
