/*
 * Copies 32-bit words between the scratch area and buffer memory for one, four or eight lanes, and
 * looks up the address of the function that does a given kind of copy. The exported functions are
 * thin wrappers over four templates, with the lane count and the structured or raw form as
 * template arguments. The one-lane templates settle alignment and index once in OneLaneBase and
 * then test each component, while the multi-lane ones ask LaneAddress anew for each lane and
 * component. EmitBufferAccessCall gets its call target from FindRoutine, so a wrapper's parameter
 * order must agree with the order in which that method places the arguments. The only state held
 * here is the constant routine table.
 */
#include "brisk/codegen/buffer_access_routines.h"

#include <cstring>

namespace WGFShaderCompiler::BufferAccess {

namespace {

constexpr uint32_t kComponents = 4;
constexpr uint32_t kWordBytes = 4;

// Components keep their positions and are not packed: with mask 0xA, component 1 uses word 1 of
// the value and the memory at offset + 4, and component 3 uses word 3 and offset + 12.
bool HasComponent(const uint32_t* mask, uint32_t c)
{
    return ((*mask & 0xFF) >> c & 1) != 0;
}

// The cast to bytes makes later additions to the pointer count bytes, the unit of offsets and
// strides.
uint8_t* Data(const SampledTexture& view)
{
    return reinterpret_cast<uint8_t*>(view.BaseAddress);
}

uint32_t ReadWord(const uint8_t* address)
{
    // The copy through memcpy asks no alignment of the address. The callers check the offset for a
    // multiple of four, but not the view's base address.
    uint32_t word = 0;
    std::memcpy(&word, address, sizeof(word));
    return word;
}

void WriteWord(uint8_t* address, uint32_t word)
{
    std::memcpy(address, &word, sizeof(word));
}

// Where one lane's access starts, with the limit that every component's last byte must stay within: the element of a
// structured view and its stride, or the start of a raw view and its size.
struct SAccessBase {
    uint8_t* Start;
    uint32_t Limit;
};

// One lane: the offset is unsigned, and the bound o + 4c + 4 <= limit is taken without wrapping, so that an offset
// near 2^32 does not come round to a small one.
bool FitsOneLane(uint32_t offset, uint32_t c, uint32_t limit)
{
    // With offset 0xFFFFFFFC and component 1 the sum is 2^32 + 4, which fails against every 32-bit
    // limit; in 32 bits it would come to 4 and pass.
    return uint64_t{offset} + kWordBytes * c + kWordBytes <= limit;
}

// Several lanes: the offset is signed, 0 <= o <= limit - 4 - 4c, taken in 64 bits so that a limit below 4 + 4c
// admits nothing.
bool FitsLane(uint32_t offset, uint32_t c, uint32_t limit)
{
    // Offset 0x80000000 becomes negative here and is refused whatever the limit, whereas
    // FitsOneLane admits it in a raw view large enough. With limit 16, component 3 allows only
    // offset 0, since 16 - 4 - 12 = 0.
    const auto signedOffset = int64_t{static_cast<int32_t>(offset)};
    return signedOffset >= 0 && signedOffset <= int64_t{limit} - kWordBytes - kWordBytes * c;
}

template <bool Structured>
bool OneLaneBase(const SampledTexture* view, uint32_t offset, const uint32_t* index, SAccessBase& base)
{
    // The null test must come first, as the code below reads the view. One alignment test covers
    // all four components, because they lie multiples of four bytes apart.
    if (!view || offset % kWordBytes != 0) {
        return false;
    }
    if constexpr (Structured) {
        // ElementCount counts structures here, but in the raw branch it serves as the size in
        // bytes.
        if (*index >= view->ElementCount) {
            return false;
        }
        // The product is taken in 64 bits: index 0x200000 with stride 2048 gives 2^32, which would
        // wrap to 0 in 32. With the stride as limit, an access cannot run on into the next
        // structure: at stride 12 and offset 8, component 0 ends at 12 and fits, while component 1
        // ends at 16 and does not.
        base = {Data(*view) + uint64_t{*index} * view->StructureStride, view->StructureStride};
    } else {
        base = {Data(*view), view->ElementCount};
    }
    return true;
}

template <bool Structured>
void LoadOneLane(uint32_t* result, const uint32_t* offset, const uint32_t* index, const uint32_t* mask,
                 const SampledTexture* view)
{
    SAccessBase base{};
    // A null view, a misaligned offset or an index out of range clears all four words, whatever
    // the mask. Past this point, words of components outside the mask keep their old contents.
    if (!OneLaneBase<Structured>(view, *offset, index, base)) {
        std::memset(result, 0, kComponents * kWordBytes);
        return;
    }
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (HasComponent(mask, c)) {
            result[c] = FitsOneLane(*offset, c, base.Limit) ? ReadWord(base.Start + *offset + kWordBytes * c) : 0;
        }
    }
}

template <bool Structured>
void StoreOneLane(const uint32_t* data, const uint32_t* offset, const uint32_t* index, const uint32_t* mask,
                  const SampledTexture* view)
{
    SAccessBase base{};
    if (!OneLaneBase<Structured>(view, *offset, index, base)) {
        return;
    }
    for (uint32_t c = 0; c < kComponents; ++c) {
        // Each component is tested by itself, so a store that crosses the limit still writes the
        // components that fit.
        if (HasComponent(mask, c) && FitsOneLane(*offset, c, base.Limit)) {
            WriteWord(base.Start + *offset + kWordBytes * c, data[c]);
        }
    }
}

// The address of component c of one lane, or null when the lane may not touch it. The index is compared unsigned.
template <bool Structured>
uint8_t* LaneAddress(const SampledTexture& view, uint32_t offset, const uint32_t* indices, uint32_t lane, uint32_t c)
{
    // The lane is refused alone; the others go on with their own offsets.
    if (offset % kWordBytes != 0) {
        return nullptr;
    }
    // The raw wrappers pass null for the indices, so only the structured branch may read them.
    if constexpr (Structured) {
        const uint32_t index = indices[lane];
        if (index >= view.ElementCount || !FitsLane(offset, c, view.StructureStride)) {
            return nullptr;
        }
        return Data(view) + uint64_t{index} * view.StructureStride + offset + kWordBytes * c;
    } else {
        if (!FitsLane(offset, c, view.ElementCount)) {
            return nullptr;
        }
        return Data(view) + offset + kWordBytes * c;
    }
}

template <uint32_t Lanes, bool Structured>
void LoadLanes(uint32_t* result, const uint32_t* offsets, const uint32_t* indices, const uint32_t* mask,
               const SampledTexture* view)
{
    if (!view) {
        std::memset(result, 0, kComponents * Lanes * kWordBytes);
        return;
    }
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (!HasComponent(mask, c)) {
            continue;
        }
        // Loads take no lane mask, so disabled lanes are read and checked like the rest.
        for (uint32_t lane = 0; lane < Lanes; ++lane) {
            const uint8_t* address = LaneAddress<Structured>(*view, offsets[lane], indices, lane, c);
            // With four lanes, component 2 of lane 1 goes to word 4 x 2 + 1 = 9.
            result[Lanes * c + lane] = address ? ReadWord(address) : 0;
        }
    }
}

// Component by component, lane by lane: where two lanes write one address the higher lane's value stays.
template <uint32_t Lanes, bool Structured>
void StoreLanes(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices, const uint32_t* mask,
                const uint32_t* laneMask, const SampledTexture* view)
{
    if (!view) {
        return;
    }
    // The component loop is the outer one, so the lane order decides only within one component. If
    // lane 0 stores at offset 0 and lane 1 at offset 4, both reach byte 4, and lane 0's component
    // 1 is written there after lane 1's component 0.
    for (uint32_t c = 0; c < kComponents; ++c) {
        if (!HasComponent(mask, c)) {
            continue;
        }
        for (uint32_t lane = 0; lane < Lanes; ++lane) {
            // A null lane mask, as the unmasked wrappers pass, enables every lane.
            if (laneMask && (laneMask[lane] & 1) == 0) {
                continue;
            }
            if (uint8_t* address = LaneAddress<Structured>(*view, offsets[lane], indices, lane, c)) {
                WriteWord(address, data[Lanes * c + lane]);
            }
        }
    }
}

// A template, because the routines differ in their parameter lists. The number returned no longer
// carries the signature, so the flags in the table row are all that tells a caller which arguments
// to pass.
template <typename Routine>
uint64_t Target(Routine routine)
{
    return reinterpret_cast<uint64_t>(routine);
}

} // namespace

void ZOQ_MS_ABI LoadStructured1(uint32_t* result, const uint32_t* offset, const uint32_t* index, const uint32_t* mask,
                                const SampledTexture* view)
{
    LoadOneLane<true>(result, offset, index, mask, view);
}

void ZOQ_MS_ABI LoadRaw1(uint32_t* result, const uint32_t* offset, const uint32_t* mask, const SampledTexture* view)
{
    LoadOneLane<false>(result, offset, nullptr, mask, view);
}

void ZOQ_MS_ABI StoreStructured1(const uint32_t* data, const uint32_t* offset, const uint32_t* index,
                                 const uint32_t* mask, const SampledTexture* view)
{
    StoreOneLane<true>(data, offset, index, mask, view);
}

void ZOQ_MS_ABI StoreRaw1(const uint32_t* data, const uint32_t* offset, const uint32_t* mask,
                          const SampledTexture* view)
{
    StoreOneLane<false>(data, offset, nullptr, mask, view);
}

void ZOQ_MS_ABI LoadStructured4(uint32_t* result, const uint32_t* offsets, const uint32_t* indices,
                                const uint32_t* mask, const SampledTexture* view)
{
    LoadLanes<4, true>(result, offsets, indices, mask, view);
}

void ZOQ_MS_ABI LoadRaw4(uint32_t* result, const uint32_t* offsets, const uint32_t* mask, const SampledTexture* view)
{
    LoadLanes<4, false>(result, offsets, nullptr, mask, view);
}

void ZOQ_MS_ABI StoreStructured4(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                 const uint32_t* mask, const SampledTexture* view)
{
    StoreLanes<4, true>(data, offsets, indices, mask, nullptr, view);
}

// Six arguments, the longest list: the lane mask stands between the component mask and the view,
// where EmitBufferAccessCall places it when the store is masked. The raw form drops the indices
// and moves the later arguments up by one.
void ZOQ_MS_ABI StoreStructuredMasked4(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                       const uint32_t* mask, const uint32_t* laneMask, const SampledTexture* view)
{
    StoreLanes<4, true>(data, offsets, indices, mask, laneMask, view);
}

void ZOQ_MS_ABI StoreRaw4(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                          const SampledTexture* view)
{
    StoreLanes<4, false>(data, offsets, nullptr, mask, nullptr, view);
}

void ZOQ_MS_ABI StoreRawMasked4(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                                const uint32_t* laneMask, const SampledTexture* view)
{
    StoreLanes<4, false>(data, offsets, nullptr, mask, laneMask, view);
}

void ZOQ_MS_ABI LoadStructured8(uint32_t* result, const uint32_t* offsets, const uint32_t* indices,
                                const uint32_t* mask, const SampledTexture* view)
{
    LoadLanes<8, true>(result, offsets, indices, mask, view);
}

void ZOQ_MS_ABI LoadRaw8(uint32_t* result, const uint32_t* offsets, const uint32_t* mask, const SampledTexture* view)
{
    LoadLanes<8, false>(result, offsets, nullptr, mask, view);
}

void ZOQ_MS_ABI StoreStructured8(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                 const uint32_t* mask, const SampledTexture* view)
{
    StoreLanes<8, true>(data, offsets, indices, mask, nullptr, view);
}

void ZOQ_MS_ABI StoreStructuredMasked8(const uint32_t* data, const uint32_t* offsets, const uint32_t* indices,
                                       const uint32_t* mask, const uint32_t* laneMask, const SampledTexture* view)
{
    StoreLanes<8, true>(data, offsets, indices, mask, laneMask, view);
}

void ZOQ_MS_ABI StoreRaw8(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                          const SampledTexture* view)
{
    StoreLanes<8, false>(data, offsets, nullptr, mask, nullptr, view);
}

void ZOQ_MS_ABI StoreRawMasked8(const uint32_t* data, const uint32_t* offsets, const uint32_t* mask,
                                const uint32_t* laneMask, const SampledTexture* view)
{
    StoreLanes<8, false>(data, offsets, nullptr, mask, laneMask, view);
}

namespace {

struct SRoutineRow {
    uint32_t Lanes;
    bool Structured;
    bool Store;
    bool Masked;
    uint64_t Routine;
};

// The flags of a row must match the routine's parameters: Structured adds the indices and Masked
// the lane mask. No combination occurs twice, so the order of rows does not matter.
const SRoutineRow kRoutines[] = {
    {1, true, false, false, Target(LoadStructured1)}, {1, false, false, false, Target(LoadRaw1)},
    {1, true, true, false, Target(StoreStructured1)}, {1, false, true, false, Target(StoreRaw1)},
    {4, true, false, false, Target(LoadStructured4)}, {4, false, false, false, Target(LoadRaw4)},
    {4, true, true, false, Target(StoreStructured4)}, {4, true, true, true, Target(StoreStructuredMasked4)},
    {4, false, true, false, Target(StoreRaw4)},       {4, false, true, true, Target(StoreRawMasked4)},
    {8, true, false, false, Target(LoadStructured8)}, {8, false, false, false, Target(LoadRaw8)},
    {8, true, true, false, Target(StoreStructured8)}, {8, true, true, true, Target(StoreStructuredMasked8)},
    {8, false, true, false, Target(StoreRaw8)},       {8, false, true, true, Target(StoreRawMasked8)},
};

} // namespace

uint64_t FindRoutine(uint32_t lanes, bool structured, bool store, bool masked)
{
    for (const SRoutineRow& row : kRoutines) {
        if (row.Lanes == lanes && row.Structured == structured && row.Store == store && row.Masked == masked) {
            return row.Routine;
        }
    }
    // Reached, for example, for a masked one-lane store or a masked load. EmitBufferAccessCall
    // turns the 0 into an exception before it emits the call.
    return 0;
}

} // namespace WGFShaderCompiler::BufferAccess
