#include "dudi/ia/fetch_kernels.h"

#include "dudi/formats/format_table.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/objects/element_layout.h"

#include <cstring>
#include <utility>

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

// Copies into `bounce` (zeroed, laid out as one element of the slot) the fetched elements of the slot's element
// `number` that lie wholly in its buffer, and gives the registers of those that do not.
uint32_t GatherWholeElements(const CFetchProgram* program, const SFetchStream& stream, uint32_t slot, uint32_t number,
                             uint8_t* bounce, bool& any)
{
    const uint64_t start = uint64_t{number} * stream.SavedStride;
    const CElementLayout& layout = *program->m_Layout;
    uint32_t outside = 0;
    for (uint32_t e = 0; e < layout.m_ElementCount; ++e) {
        const SLayoutElement& element = layout.m_Elements[e];
        const uint32_t bytes = FetchedElementBytes(*program, element);
        if (element.InputSlot != slot || bytes == 0) {
            continue;
        }
        const uint64_t end = uint64_t{element.AlignedByteOffset} + bytes;
        if (end > kZeroVertexBlockBytes || start + end > stream.Room) {
            outside |= 1u << element.InputRegister;
            continue;
        }
        std::memcpy(bounce + element.AlignedByteOffset,
                    reinterpret_cast<const uint8_t*>(stream.SavedAddress) + start + element.AlignedByteOffset, bytes);
        any = true;
    }
    return outside;
}

// Runs the routine once more for each slot that the guard sent to the zero block past its available elements, with
// only that slot enabled and pointed at a copy of the elements that lie wholly in the buffer: Direct3D bounds each
// element on its own, so an element of the vertex that fits is read though a later one of the same slot does not.
// The registers of the elements that do not fit keep what the zero block gave them, also where elements overlap.
void FetchWholeElements(const CFetchProgram* program, SVertexFetchState* state, FetchRoutine routine,
                        const uint32_t (&numbers)[kFetchStreams], uint32_t slots)
{
    const uint32_t registerBytes = routine == FetchRoutine::PerInstanceBroadcast ? kLaneRegisterBytes : kRegisterBytes;
    uint8_t* destination = reinterpret_cast<uint8_t*>(state->Destination);
    for (uint32_t s = 0; s < kFetchStreams; ++s) {
        if ((slots >> s & 1) == 0) {
            continue;
        }
        alignas(16) uint8_t bounce[kZeroVertexBlockBytes] = {};
        bool any = false;
        const uint32_t outside = GatherWholeElements(program, state->Streams[s], s, numbers[s], bounce, any);
        if (!any) {
            continue;
        }
        alignas(16) uint8_t kept[32][kLaneRegisterBytes];
        for (uint32_t r = 0; r < 32; ++r) {
            if (outside >> r & 1) {
                std::memcpy(kept[r], destination + r * registerBytes, registerBytes);
            }
        }
        uint32_t enabled[kFetchStreams];
        for (uint32_t t = 0; t < kFetchStreams; ++t) {
            enabled[t] = state->Streams[t].Enabled;
            state->Streams[t].Enabled = t == s ? enabled[t] : 0;
        }
        state->Streams[s].Address = reinterpret_cast<uint64_t>(bounce);
        state->Streams[s].Stride = 0;
        CallRoutine(program, routine, state);
        state->Streams[s].Address = state->Streams[s].SavedAddress;
        state->Streams[s].Stride = state->Streams[s].SavedStride;
        for (uint32_t t = 0; t < kFetchStreams; ++t) {
            state->Streams[t].Enabled = enabled[t];
        }
        for (uint32_t r = 0; r < 32; ++r) {
            if (outside >> r & 1) {
                std::memcpy(destination + r * registerBytes, kept[r], registerBytes);
            }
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

uint32_t FetchedElementBytes(const CFetchProgram& program, const SLayoutElement& element)
{
    if (element.InputRegister >= 32 || !program.m_Registers[element.InputRegister].Fetched) {
        return 0;
    }
    return FormatDesc(element.Format).ElementBits / 8;
}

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
    uint32_t numbers[kFetchStreams] = {};
    uint32_t redirected = 0;
    for (uint32_t s = 0; s < kFetchStreams; ++s) {
        if (!IsPerInstanceSlot(program, s)) {
            continue;
        }
        const uint32_t stepRate = program->m_Layout->m_SlotRecords[s].StepRate;
        numbers[s] = stepRate == 0 ? 0 : instanceId / stepRate;
        SFetchStream& stream = state->Streams[s];
        if (stream.Available <= numbers[s]) {
            Redirect(stream);
            redirected |= 1u << s;
        }
    }
    BeginInstance<Lanes>(program, state, instanceId);
    if (redirected != 0) {
        RestoreRedirected(state);
        FetchWholeElements(program, state, Lanes == 1 ? FetchRoutine::PerInstance : FetchRoutine::PerInstanceBroadcast,
                           numbers, redirected);
    }
}

template <uint32_t Lanes>
void FetchVertexList(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements)
{
    std::memcpy(state->ElementNumbers, elements, Lanes * sizeof(uint32_t));
    CallRoutine(program, Lanes == 1 ? FetchRoutine::PerVertex : FetchRoutine::PerVertex4, state);
}

namespace {

// Swaps the per-vertex slots between the draw's start and the start they were opened at.
void SwapOpenedVertexStreams(const CFetchProgram* program, SVertexFetchState* state)
{
    for (uint32_t s = 0; s < kFetchStreams; ++s) {
        if (IsPerVertexSlot(program, s)) {
            std::swap(state->Streams[s], state->OpenedStreams[s]);
        }
    }
}

// Below the negative base vertex's magnitude an element lies before the buffer; a stride-0 slot never moves with it.
void FetchElementGuarded(const CFetchProgram* program, SVertexFetchState* state, uint32_t element)
{
    uint32_t numbers[kFetchStreams] = {};
    bool redirected = false;
    uint32_t pastTheEnd = 0;
    for (uint32_t s = 0; s < kFetchStreams; ++s) {
        if (!IsPerVertexSlot(program, s)) {
            continue;
        }
        SFetchStream& stream = state->Streams[s];
        const bool beforeTheStart = stream.Stride != 0 && element < state->NegativeBaseMagnitude;
        if (stream.Available <= element || beforeTheStart) {
            Redirect(stream);
            redirected = true;
            numbers[s] = element;
            pastTheEnd |= beforeTheStart ? 0 : 1u << s;
        }
    }
    state->ElementNumbers[0] = element;
    CallRoutine(program, FetchRoutine::PerVertex, state);
    if (redirected) {
        RestoreRedirected(state);
        FetchWholeElements(program, state, FetchRoutine::PerVertex, numbers, pastTheEnd);
    }
}

} // namespace

// The input assembler adds the base vertex to the index in 32 bits (Direct3D 11.3, 8.19.1): an index whose sum with a
// positive base vertex passes 2^32 names the element the sum wraps to, counted from where the slot was opened.
void FetchVertexGuarded(const CFetchProgram* program, SVertexFetchState* state, const uint32_t* elements)
{
    const uint32_t element = elements[0];
    const uint32_t base = state->PositiveBase;
    if (base == 0 || element < 0u - base) {
        FetchElementGuarded(program, state, element);
        return;
    }
    SwapOpenedVertexStreams(program, state);
    FetchElementGuarded(program, state, element + base);
    SwapOpenedVertexStreams(program, state);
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
