#include "dudi/ia/fetch_kernels.h"

#include "dudi/ia/fetch_program.h"
#include "dudi/objects/element_layout.h"

#include <cstring>

namespace DUDI {

alignas(16) const uint8_t ZeroVertexBlock[kZeroVertexBlockBytes] = {};

namespace {

constexpr uint32_t kRegisterBytes = 16;
constexpr uint32_t kLaneRegisterBytes = 64;

void CallRoutine(const CFetchProgram* program, FetchRoutine routine, SVertexFetchState* state)
{
    reinterpret_cast<FetchRoutineEntry>(program->m_Routines[static_cast<uint32_t>(routine)])(state);
}

bool IsPerInstanceSlot(const CFetchProgram* program, uint32_t slot)
{
    const SInputSlotRecord& record = program->m_Layout->m_SlotRecords[slot];
    return record.Used && record.PerInstance;
}

bool IsPerVertexSlot(const CFetchProgram* program, uint32_t slot)
{
    const SInputSlotRecord& record = program->m_Layout->m_SlotRecords[slot];
    return record.Used && !record.PerInstance;
}

void Redirect(SFetchStream& stream)
{
    stream.Address = reinterpret_cast<uint64_t>(ZeroVertexBlock);
    stream.Stride = 0;
}

void RestoreRedirected(SVertexFetchState* state)
{
    for (SFetchStream& stream : state->Streams) {
        if (stream.Address == reinterpret_cast<uint64_t>(ZeroVertexBlock)) {
            stream.Address = stream.SavedAddress;
            stream.Stride = stream.SavedStride;
        }
    }
}

void PresetElementNumbers(SVertexFetchState* state, uint32_t lanes)
{
    for (uint32_t i = 0; i < lanes; ++i) {
        state->ElementNumbers[i] = i;
    }
}

// Writes register r of four one-vertex results (512 bytes apart) in lane layout: component c of lane i at 16c + 4i.
void TransposeRegister(const uint8_t* scratch, uint8_t* destination)
{
    uint32_t lanes[4][4];
    for (uint32_t i = 0; i < 4; ++i) {
        std::memcpy(lanes[i], scratch + i * kFetchLaneScratchBytes, kRegisterBytes);
    }
    uint32_t rows[4][4];
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t i = 0; i < 4; ++i) {
            rows[c][i] = lanes[i][c];
        }
    }
    std::memcpy(destination, rows, sizeof(rows));
}

} // namespace

template <uint32_t Lanes>
void BeginInstance(const CFetchProgram* program, SVertexFetchState* state, uint32_t instanceId)
{
    state->InstanceId = instanceId;
    PresetElementNumbers(state, Lanes);
    CallRoutine(program, Lanes == 1 ? FetchRoutine::PerInstance : FetchRoutine::PerInstanceBroadcast, state);
}

// A slot of stride 0 has 0 or unbounded elements, so the one test covers it.
template <uint32_t Lanes>
void BeginInstanceGuarded(const CFetchProgram* program, SVertexFetchState* state, uint32_t instanceId)
{
    bool redirected = false;
    for (uint32_t s = 0; s < kFetchStreams; ++s) {
        if (!IsPerInstanceSlot(program, s)) {
            continue;
        }
        const uint32_t stepRate = program->m_Layout->m_SlotRecords[s].StepRate;
        const uint32_t element = stepRate == 0 ? 0 : instanceId / stepRate;
        SFetchStream& stream = state->Streams[s];
        if (stream.Available <= element) {
            Redirect(stream);
            redirected = true;
        }
    }
    BeginInstance<Lanes>(program, state, instanceId);
    if (redirected) {
        RestoreRedirected(state);
    }
}

template <uint32_t Lanes>
void FetchVertexList(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements)
{
    std::memcpy(state->ElementNumbers, elements, Lanes * sizeof(uint32_t));
    CallRoutine(program, Lanes == 1 ? FetchRoutine::PerVertex : FetchRoutine::PerVertex4, state);
}

// Below the negative base vertex's magnitude an element lies before the buffer; a stride-0 slot never moves with it.
void FetchVertexGuarded(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements)
{
    const uint32_t element = elements[0];
    bool redirected = false;
    for (uint32_t s = 0; s < kFetchStreams; ++s) {
        if (!IsPerVertexSlot(program, s)) {
            continue;
        }
        SFetchStream& stream = state->Streams[s];
        if (stream.Available <= element || (stream.Stride != 0 && element < state->NegativeBaseMagnitude)) {
            Redirect(stream);
            redirected = true;
        }
    }
    state->ElementNumbers[0] = element;
    CallRoutine(program, FetchRoutine::PerVertex, state);
    if (redirected) {
        RestoreRedirected(state);
    }
}

void FetchVerticesGuarded(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements)
{
    const uint32_t lane0 = state->ElementNumbers[0];
    const uint64_t destination = state->Destination;
    uint32_t laneElements[4];
    std::memcpy(laneElements, elements, sizeof(laneElements));
    for (uint32_t i = 0; i < 4; ++i) {
        state->Destination = reinterpret_cast<uint64_t>(state->LaneScratch[i]);
        FetchVertexGuarded(program, state, &laneElements[i]);
    }
    state->ElementNumbers[0] = lane0;
    for (uint32_t r = 0; r < 32; ++r) {
        const SFetchRegister& reg = program->m_Registers[r];
        if (reg.Fetched && IsPerVertexSlot(program, reg.InputSlot)) {
            TransposeRegister(state->LaneScratch[0] + r * kRegisterBytes,
                              reinterpret_cast<uint8_t*>(destination) + r * kLaneRegisterBytes);
        }
    }
    state->Destination = destination;
}

template <uint32_t Lanes, bool Guarded>
void FetchNextVertices(const CFetchProgram* program, SVertexFetchState* state)
{
    uint32_t elements[Lanes];
    std::memcpy(elements, state->ElementNumbers, sizeof(elements));
    if constexpr (!Guarded) {
        FetchVertexList<Lanes>(program, state, elements);
    } else if constexpr (Lanes == 1) {
        FetchVertexGuarded(program, state, elements);
    } else {
        FetchVerticesGuarded(program, state, elements);
    }
    for (uint32_t i = 0; i < Lanes; ++i) {
        state->ElementNumbers[i] = elements[i] + Lanes;
    }
}

template void BeginInstance<1>(const CFetchProgram*, SVertexFetchState*, uint32_t);
template void BeginInstance<4>(const CFetchProgram*, SVertexFetchState*, uint32_t);
template void BeginInstanceGuarded<1>(const CFetchProgram*, SVertexFetchState*, uint32_t);
template void BeginInstanceGuarded<4>(const CFetchProgram*, SVertexFetchState*, uint32_t);
template void FetchVertexList<1>(const CFetchProgram*, SVertexFetchState*, const uint32_t*);
template void FetchVertexList<4>(const CFetchProgram*, SVertexFetchState*, const uint32_t*);
template void FetchNextVertices<1, false>(const CFetchProgram*, SVertexFetchState*);
template void FetchNextVertices<1, true>(const CFetchProgram*, SVertexFetchState*);
template void FetchNextVertices<4, false>(const CFetchProgram*, SVertexFetchState*);
template void FetchNextVertices<4, true>(const CFetchProgram*, SVertexFetchState*);

} // namespace DUDI
