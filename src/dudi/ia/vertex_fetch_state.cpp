/*
 * Turns a draw's vertex buffer bindings into per-slot start addresses and element counts, then
 * chooses fetch kernels to match. Both prepare functions fill the draw-wide fields first, then
 * open each slot at its binding's offset and move it to the draw's first element. On the way they
 * gather two flags, one for per-instance slots and one for per-vertex slots, and these decide
 * between guarded and plain kernels at the end.
 */
#include "dudi/ia/vertex_fetch_state.h"

#include "dudi/ia/fetch_kernels.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"

#include <algorithm>
#include <cstring>

namespace DUDI {

namespace {

// The end of the slot's last fetched byte within one element: the largest aligned offset plus element size of the
// elements whose registers the program fetches. 0 when the program fetches nothing from the slot.
uint64_t FetchedElementEnd(const CFetchProgram& program, uint32_t slot)
{
    uint64_t end = 0;
    const CElementLayout& layout = *program.m_Layout;
    for (uint32_t e = 0; e < layout.m_ElementCount; ++e) {
        const SLayoutElement& element = layout.m_Elements[e];
        const uint32_t bytes = FetchedElementBytes(program, element);
        if (element.InputSlot == slot && bytes != 0) {
            end = std::max(end, uint64_t{element.AlignedByteOffset} + bytes);
        }
    }
    return end;
}

// The elements from the binding's offset whose fetched bytes lie in the buffer. A stride-0 slot reads one element for
// every number: all of them, or none.
uint32_t AvailableElements(uint64_t size, uint32_t offset, uint32_t stride, uint64_t elementEnd)
{
    // Also keeps the unsigned subtraction below from wrapping when the offset lies past the end.
    if (size <= offset) {
        return 0;
    }
    const uint64_t room = size - offset;
    if (stride == 0) {
        return elementEnd != 0 && room >= elementEnd ? kUnboundedElements : 0;
    }
    // Nothing is fetched from the slot, so whole strides are counted.
    if (elementEnd == 0) {
        return static_cast<uint32_t>(std::min<uint64_t>(room / stride, kUnboundedElements - 1));
    }
    if (room < elementEnd) {
        return 0;
    }
    // The last element needs only its fetched bytes, not a full stride. With 96 bytes of room,
    // stride 16 and an end of 12, (96 - 12) / 16 + 1 gives 6 elements, the last ending at byte 92.
    // The cap keeps a real count distinct from kUnboundedElements.
    return static_cast<uint32_t>(std::min<uint64_t>((room - elementEnd) / stride + 1, kUnboundedElements - 1));
}

// Moves a slot's start `first` elements on (negative: back), keeping its available count and room in step.
void Advance(SFetchStream& stream, int64_t first)
{
    // Every element number reads the same bytes, so the start doesn't move.
    if (stream.Stride == 0) {
        return;
    }
    stream.Room = static_cast<uint32_t>(
        std::clamp<int64_t>(int64_t{stream.Room} - first * int64_t{stream.Stride}, 0, int64_t{0xFFFFFFFF}));
    if (stream.Available == kUnboundedElements) {
        return;
    }
    // Clamped so that a start past the data leaves 0: 6 available and 10 elements on gives 0, not
    // a wrapped count. Moving back 3 gives 9, since the count runs from the new start.
    const int64_t left = int64_t{stream.Available} - first;
    stream.Available =
        static_cast<uint32_t>(std::clamp<int64_t>(left, 0, static_cast<int64_t>(kUnboundedElements) - 1));
}

// Holds references to the caller's arguments, so it must not outlive the prepare call that builds
// it.
struct SPreparation {
    const CFetchProgram& Program;
    SVertexFetchState& State;
    const SVertexBufferBinding* Bindings;
    uint32_t StartInstance;
    const SFetchDrawRange& Range;
};

void Begin(SVertexFetchState& state, const SFetchDrawRange& range, int64_t baseVertex)
{
    // The base vertex arrives as 64 bits, so even the lowest int32_t can be negated and its
    // magnitude fits in uint32_t.
    const uint32_t negativeBase = baseVertex < 0 ? static_cast<uint32_t>(-baseVertex) : 0;
    state.InstanceId = 0;
    for (uint32_t i = 0; i < kMaxFetchLanes; ++i) {
        // With 4 lanes this gives 0, 1, 2, 3 and then zeros for the unused entries.
        state.ElementNumbers[i] = i < range.Lanes ? i : 0;
    }
    state.Destination = reinterpret_cast<uint64_t>(range.Destination);
    state.NegativeBaseMagnitude = negativeBase;
    state.PositiveBase = baseVertex > 0 ? static_cast<uint32_t>(baseVertex) : 0;
}

// Opens slot s on its buffer at the binding's offset, or disables it: whether it is read.
bool OpenStream(const SPreparation& p, uint32_t s)
{
    SFetchStream& stream = p.State.Streams[s];
    const SVertexBufferBinding& binding = p.Bindings[s];
    if (!p.Program.m_Layout->m_SlotRecords[s].Used || !binding.Buffer) {
        // Only the enable mark is cleared; the slot's other fields keep their earlier values.
        stream.Enabled = 0;
        return false;
    }
    const SLevelDimensions* dimensions = binding.Buffer->GetMipDimensions(0);
    // Without dimensions the size counts as 0, which leaves the slot no available elements and no
    // room.
    const uint64_t size = dimensions ? dimensions->Width : 0;
    stream.Address = binding.Buffer->GetSubresourceData(0) + binding.Offset;
    stream.Stride = binding.Stride;
    stream.Enabled = 1;
    stream.Available = AvailableElements(size, binding.Offset, binding.Stride, FetchedElementEnd(p.Program, s));
    stream.Room =
        static_cast<uint32_t>(size > binding.Offset ? std::min<uint64_t>(size - binding.Offset, 0xFFFFFFFF) : 0);
    return true;
}

// Per-instance slots read element (instance ID / step rate) from the start instance on, for the piece's instance IDs.
bool PrepareInstanceStream(const SPreparation& p, uint32_t s)
{
    SFetchStream& stream = p.State.Streams[s];
    stream.Address += uint64_t{static_cast<uint32_t>(stream.Stride * p.StartInstance)};
    Advance(stream, p.StartInstance);
    const uint32_t stepRate = p.Program.m_Layout->m_SlotRecords[s].StepRate;
    const uint64_t lastId = uint64_t{p.Range.FirstInstanceId} + p.Range.InstanceCount;
    // Rounds up to the number of elements read. First ID 4 with 6 instances at step rate 4 gives
    // (10 + 3) / 4 = 3, as the last ID, 9, reads element 2. At step rate 0 all instances share one
    // element.
    const uint64_t needed = stepRate == 0 ? 1 : (lastId + stepRate - 1) / stepRate;
    return needed > stream.Available;
}

bool PrepareVertexStream(const SPreparation& p, uint32_t s, int64_t firstElement)
{
    SFetchStream& stream = p.State.Streams[s];
    // The product is cut to 32 bits and sign-extended, so a negative base vertex moves the address
    // back: stride 16 and base -3 give -48.
    stream.Address += static_cast<uint64_t>(int64_t{static_cast<int32_t>(stream.Stride * firstElement)});
    Advance(stream, firstElement);
    // Available counts from the moved start, so with 6 available index 5 passes and index 6 needs
    // the guard. The second test catches reads before the binding's offset: base -3 with lowest
    // index 2 would reach element -1.
    return p.Range.HighestIndex >= stream.Available ||
           (stream.Stride != 0 && p.State.NegativeBaseMagnitude > p.Range.LowestIndex);
}

void PrepareStreams(const SPreparation& p, int64_t firstElement, bool signedProduct)
{
    bool overrun = false;
    bool rangeGuard = false;
    for (uint32_t s = 0; s < kFetchStreams; ++s) {
        if (!OpenStream(p, s)) {
            continue;
        }
        SFetchStream& stream = p.State.Streams[s];
        // The copy must be taken before the slot is moved. Without a positive base vertex, as in
        // non-indexed draws, OpenedStreams is left untouched.
        if (p.State.PositiveBase != 0) {
            p.State.OpenedStreams[s] = stream;
            p.State.OpenedStreams[s].SavedAddress = stream.Address;
            p.State.OpenedStreams[s].SavedStride = stream.Stride;
        }
        if (p.Program.m_Layout->m_SlotRecords[s].PerInstance) {
            // The compound assignment runs the call even when the flag is already set; a
            // short-circuiting test would leave later slots unmoved.
            overrun |= PrepareInstanceStream(p, s);
        } else if (signedProduct) {
            rangeGuard |= PrepareVertexStream(p, s, firstElement);
        } else {
            // The start vertex is unsigned, so here the 32-bit product is zero-extended and no
            // test for reads before the start is needed.
            stream.Address += uint64_t{static_cast<uint32_t>(stream.Stride * static_cast<uint32_t>(firstElement))};
            Advance(stream, firstElement);
            rangeGuard |= p.Range.HighestIndex >= stream.Available;
        }
        // Saved only after the move, so that restoring a slot brings back the draw's first element
        // and not the binding's offset.
        stream.SavedAddress = stream.Address;
        stream.SavedStride = stream.Stride;
    }
    // Both flags must be stored before the selection, which reads them from the state.
    p.State.OverrunFlag = overrun;
    p.State.RangeGuardFlag = rangeGuard;
    SelectVertexFetchRoutines(p.State, p.Range.LaneFlag, p.Range.Lanes);
}

void Install(SVertexFetchState& state, FetchSlot slot, uint64_t routine)
{
    state.Routines[static_cast<uint32_t>(slot)] = {routine, 0, 0, 0};
}

template <typename Function>
uint64_t Address(Function* function)
{
    return reinterpret_cast<uint64_t>(function);
}

// The overrun flag decides only the instance kernel, and the range guard flag decides fetch and
// step together. The guarded fetch is passed in because it is a different function for one lane
// and for four.
template <uint32_t Lanes>
void InstallGroup(SVertexFetchState& state, FetchVerticesKernel guardedFetch)
{
    Install(state, FetchSlot::BeginInstance,
            state.OverrunFlag ? Address(&BeginInstanceGuarded<Lanes>) : Address(&BeginInstance<Lanes>));
    if (state.RangeGuardFlag) {
        Install(state, FetchSlot::Fetch, Address(guardedFetch));
        Install(state, FetchSlot::Step, Address(&FetchNextVertices<Lanes, true>));
    } else {
        Install(state, FetchSlot::Fetch, Address(&FetchVertexList<Lanes>));
        Install(state, FetchSlot::Step, Address(&FetchNextVertices<Lanes, false>));
    }
}

} // namespace

void PrepareIndexedVertexFetchState(const CFetchProgram& program, SVertexFetchState& state,
                                    const SVertexBufferBinding* bindings, int32_t baseVertex, uint32_t startInstance,
                                    const SFetchDrawRange& range)
{
    Begin(state, range, baseVertex);
    PrepareStreams({program, state, bindings, startInstance, range}, baseVertex, true);
}

void PrepareVertexFetchState(const CFetchProgram& program, SVertexFetchState& state,
                             const SVertexBufferBinding* bindings, uint32_t startVertex, uint32_t startInstance,
                             const SFetchDrawRange& range)
{
    // Base 0 keeps both base fields at zero; the start vertex moves only the slot addresses. The
    // range's indices are therefore compared as counts from the start vertex.
    Begin(state, range, 0);
    PrepareStreams({program, state, bindings, startInstance, range}, startVertex, false);
}

// Relies on the overrun and range guard flags already being set in the state.
void SelectVertexFetchRoutines(SVertexFetchState& state, uint8_t laneFlag, uint32_t lanes)
{
    if (!laneFlag) {
        InstallGroup<1>(state, &FetchVertexGuarded);
    } else if (lanes == 4) {
        InstallGroup<4>(state, &FetchVerticesGuarded);
        if (state.RangeGuardFlag) {
            // Zeroes the scratch of all 8 lanes, 4096 bytes, and only when the guarded four-lane
            // kernels are installed.
            std::memset(state.LaneScratch, 0, sizeof(state.LaneScratch));
        }
    }
}

} // namespace DUDI
