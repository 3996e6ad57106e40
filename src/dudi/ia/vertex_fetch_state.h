// The input assembler's vertex-fetch state: where each input slot's data starts for the draw, how many elements it
// still holds, and the fetch kernels chosen for the draw. The generated fetch routines read it at fixed offsets.
#pragma once

#include "platform/process.h"

#include <cstddef>
#include <cstdint>

namespace DUDI {

class CFetchProgram;
struct SVertexBufferBinding;

constexpr uint32_t kFetchStreams = 32;
constexpr uint32_t kFetchLaneScratchBytes = 512; // 32 registers of 16 bytes
constexpr uint32_t kMaxFetchLanes = 8;
// The available count of a stride-0 slot whose one element lies in the buffer: every element number reads it.
constexpr uint32_t kUnboundedElements = 0xFFFFFFFF;

struct SFetchStream {
    uint64_t Address; // the draw's first element of the slot
    uint32_t Stride;
    uint32_t Enabled;
    uint32_t Available;    // elements from Address whose fetched bytes all lie in the buffer
    uint32_t Room;         // bytes from Address to the end of the buffer, saturated; read by the guarded kernels only
    uint64_t SavedAddress; // what the guarded kernels restore after pointing the slot at the zero block
    uint32_t SavedStride;
    uint32_t Reserved1;
};
static_assert(sizeof(SFetchStream) == 40);

struct SVertexFetchState;

using BeginInstanceKernel = void (*)(const CFetchProgram* program, SVertexFetchState* state, uint32_t instanceId);
using FetchVerticesKernel = void (*)(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements);
using FetchNextVerticesKernel = void (*)(const CFetchProgram* program, SVertexFetchState* state);
// A generated routine of a fetch program.
using FetchRoutineEntry = void(ZOQ_MS_ABI*)(SVertexFetchState* state);

struct SFetchRoutineSlot {
    uint64_t Routine;
    int32_t ProgramAdjustment;
    uint32_t Reserved;
    uint64_t Zero;
};
static_assert(sizeof(SFetchRoutineSlot) == 24);

enum class FetchSlot : uint32_t { BeginInstance = 0, Fetch = 1, Step = 2, Count = 3 };

struct alignas(16) SVertexFetchState {
    uint8_t LaneScratch[kMaxFetchLanes][kFetchLaneScratchBytes];
    SFetchStream Streams[kFetchStreams];
    uint8_t OverrunFlag;    // some per-instance slot holds fewer elements than the draw's instances read
    uint8_t RangeGuardFlag; // some per-vertex slot can be read outside its available elements
    uint8_t Reserved[2];
    uint32_t InstanceId;
    uint32_t ElementNumbers[kMaxFetchLanes];
    uint64_t Destination;
    SFetchRoutineSlot Routines[static_cast<uint32_t>(FetchSlot::Count)];
    uint32_t NegativeBaseMagnitude;
    // An indexed draw's base vertex when positive, and each slot as it was opened at the binding's offset, before the
    // base vertex moved it: the guarded kernels read an index whose sum with the base vertex passes 2^32 from there.
    // The generated routines read neither.
    uint32_t PositiveBase;
    SFetchStream OpenedStreams[kFetchStreams];

    [[nodiscard]] BeginInstanceKernel BeginInstanceRoutine() const
    {
        return reinterpret_cast<BeginInstanceKernel>(Routines[0].Routine);
    }
    [[nodiscard]] FetchVerticesKernel FetchRoutine() const
    {
        return reinterpret_cast<FetchVerticesKernel>(Routines[1].Routine);
    }
    [[nodiscard]] FetchNextVerticesKernel StepRoutine() const
    {
        return reinterpret_cast<FetchNextVerticesKernel>(Routines[2].Routine);
    }
};
static_assert(offsetof(SVertexFetchState, Streams) == 4096);
static_assert(offsetof(SVertexFetchState, OverrunFlag) == 5376);
static_assert(offsetof(SVertexFetchState, RangeGuardFlag) == 5377);
static_assert(offsetof(SVertexFetchState, InstanceId) == 5380);
static_assert(offsetof(SVertexFetchState, ElementNumbers) == 5384);
static_assert(offsetof(SVertexFetchState, Destination) == 5416);
static_assert(offsetof(SVertexFetchState, Routines) == 5424);
static_assert(offsetof(SVertexFetchState, NegativeBaseMagnitude) == 5496);
static_assert(offsetof(SVertexFetchState, PositiveBase) == 5500);

// What the draw asks of the fetch state besides the bindings.
struct SFetchDrawRange {
    uint32_t HighestIndex;    // largest vertex element number the draw reads
    uint32_t LowestIndex;     // smallest
    uint32_t FirstInstanceId; // the ID of the piece's first instance
    uint32_t InstanceCount;
    void* Destination;
    uint8_t LaneFlag;
    uint32_t Lanes;
};

// Fills the state for an indexed draw and installs its kernels. Each slot is bounded by the end of its largest fetched
// element, so that the last element counted available is read whole.
void PrepareIndexedVertexFetchState(const CFetchProgram& program, SVertexFetchState& state,
                                    const SVertexBufferBinding* bindings, int32_t baseVertex, uint32_t startInstance,
                                    const SFetchDrawRange& range);
// The same for a non-indexed draw starting at `startVertex`.
void PrepareVertexFetchState(const CFetchProgram& program, SVertexFetchState& state,
                             const SVertexBufferBinding* bindings, uint32_t startVertex, uint32_t startInstance,
                             const SFetchDrawRange& range);
// Installs the kernels that the two flags and the lane mode call for; with the lane flag set and a lane count other
// than 4 (the pipeline's) nothing is installed.
void SelectVertexFetchRoutines(SVertexFetchState& state, uint8_t laneFlag, uint32_t lanes);

} // namespace DUDI
