/*
 * Turns four-lane loads and stores into one call per lane of the routines that a view record
 * holds, and hands out these kernels as the entries of a view's slots. A load splits the lane
 * vector into lanes, picks a routine by level, collects the results and writes them back in lane
 * layout at the end. Equal lanes may reuse a result in buffer and texture loads, but not in
 * multisample loads, where the sample index can differ. Levels that are clamped off or out of
 * range are not handled by a branch in the kernels: `LoadLevelOf` redirects them to one extra
 * entry of the routine tables.
 */
#include "dudi/sampler/load_kernels.h"

#include "dudi/sampler/zero_kernels.h"

#include <cstring>

namespace DUDI {

namespace {

constexpr uint32_t kLanes = 4;
// The entry after those of the levels, so a table indexed by `LoadLevelOf` needs kViewLevelLimit +
// 1 routines, the last one included.
constexpr uint32_t kZeroEntry = kViewLevelLimit;

// Untyped 32-bit words: coordinates and texels pass through bit for bit, whether they are integers
// or floats.
struct SLane {
    uint32_t V[4];
};

template <uint32_t Lanes>
SLane LaneOf(const void* vector, uint32_t lane)
{
    const auto* words = static_cast<const uint32_t*>(vector);
    // With four lanes, lane 1 is made of words 1, 5, 9 and 13.
    return {{words[lane], words[Lanes + lane], words[2 * Lanes + lane], words[3 * Lanes + lane]}};
}

// The loads call this after their last lane is read, so the output may overlap the coordinates in
// any way.
template <uint32_t Lanes>
void WriteLanes(void* output, const SLane* lanes)
{
    auto* words = static_cast<uint32_t*>(output);
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        for (uint32_t c = 0; c < 4; ++c) {
            words[c * Lanes + lane] = lanes[lane].V[c];
        }
    }
}

// View records keep routines under one common type. The type given here must be the one the
// routine really has, since nothing checks it and a call through another type is undefined.
template <typename TRoutine>
TRoutine As(ViewRoutine routine)
{
    return reinterpret_cast<TRoutine>(routine);
}

// Where a kernel finds its view: the binding record, or the view record itself.
enum class Source { Binding, View };

template <Source S>
const SampledTexture* ViewOf(const void* first)
{
    // `first` carries no type of its own, so S must match what the slot's caller passes, or the
    // wrong record is read.
    return S == Source::Binding ? static_cast<const SampleTarget*>(first)->Texture
                                : static_cast<const SampledTexture*>(first);
}

template <Source S>
uint32_t EntryOf(const void* first, uint32_t w, bool byLevel)
{
    // Only a binding has the level clamp that `LoadLevelOf` reads. A load straight from a view
    // record uses entry 0 and ignores w.
    return byLevel && S == Source::Binding ? LoadLevelOf(w, static_cast<const SampleTarget*>(first)) : 0;
}

// A buffer load: one element index a lane. Runs of equal indices reuse the result of the lane before.
template <uint32_t Lanes, Source S, typename TCall>
void LoadElements(const void* first, const uint32_t* indices, void* output, TCall call)
{
    const SampledTexture* view = ViewOf<S>(first);
    SLane results[Lanes];
    const auto load = [&](uint32_t lane) {
        const SLane coordinates = {{indices[lane], 0, 0, 0}};
        call(view, 0u, &coordinates, &results[lane]);
    };
    // Lane 0 is loaded unconditionally because the lanes after it may copy its result.
    load(0);
    bool uniform = true;
    for (uint32_t lane = 1; lane < Lanes; ++lane) {
        uniform = uniform && indices[lane] == indices[0];
    }
    for (uint32_t lane = 1; lane < Lanes; ++lane) {
        // Only the lane just before is looked at: indices 7, 7, 3, 7 load lanes 0, 2 and 3, and
        // the last 7 is loaded again.
        if (uniform || indices[lane] == indices[lane - 1]) {
            results[lane] = results[lane - 1];
        } else {
            load(lane);
        }
    }
    WriteLanes<Lanes>(output, results);
}

// A texture load: the coordinates of a lane are (x, y, slice or depth, level). Bitwise equal lanes load once.
template <uint32_t Lanes, Source S, typename TCall>
void LoadTexelLanes(const void* first, const void* coordinates, void* output, bool byLevel, TCall call)
{
    const SampledTexture* view = ViewOf<S>(first);
    SLane lanes[Lanes], results[Lanes];
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        lanes[lane] = LaneOf<Lanes>(coordinates, lane);
    }
    bool uniform = true;
    for (uint32_t lane = 1; lane < Lanes; ++lane) {
        // The comparison includes w, so lanes on the same texel of different levels are not taken
        // as equal.
        uniform = uniform && std::memcmp(&lanes[lane], &lanes[0], sizeof(SLane)) == 0;
    }
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        // Copying is all or nothing here: with lanes A, A, B, B each one loads, unlike in
        // `LoadElements`.
        if (uniform && lane > 0) {
            results[lane] = results[0];
            continue;
        }
        // The entry is chosen per lane, so one call can read several levels, and a lane with a bad
        // level does not affect the others.
        call(view, EntryOf<S>(first, lanes[lane].V[3], byLevel), &lanes[lane], &results[lane]);
    }
    WriteLanes<Lanes>(output, results);
}

template <uint32_t Lanes>
void ZOQ_MS_ABI LoadTexelsOfBuffer(const SampleTarget* binding, const uint32_t* indices, void* output,
                                   const int8_t* offsets)
{
    LoadElements<Lanes, Source::Binding>(binding, indices, output,
                                         [&](const SampledTexture* view, uint32_t, const SLane* c, SLane* r) {
                                             // Buffers have no levels: entry 0 is used whatever
                                             // the binding's level clamp says.
                                             As<LoadRoutine>(view->LoadRoutines[0])(view, c, r, offsets);
                                         });
}

template <uint32_t Lanes>
void ZOQ_MS_ABI LoadTexelsOfTexture(const SampleTarget* binding, const void* coordinates, void* output,
                                    const int8_t* offsets)
{
    LoadTexelLanes<Lanes, Source::Binding>(binding, coordinates, output, true,
                                           [&](const SampledTexture* view, uint32_t entry, const SLane* c, SLane* r) {
                                               As<LoadRoutine>(view->LoadRoutines[entry])(view, c, r, offsets);
                                           });
}

// The form without offsets, which goes through `LevelRoutine` instead of `LoadRoutines`. S is a
// parameter because the same slot receives a view record for unordered access and a binding
// otherwise.
template <uint32_t Lanes, Source S>
void ZOQ_MS_ABI LoadTexelsSecondaryOfBuffer(const void* first, const uint32_t* indices, void* output)
{
    LoadElements<Lanes, S>(first, indices, output, [](const SampledTexture* view, uint32_t, const SLane* c, SLane* r) {
        As<FetchRoutine>(view->LevelRoutine[0])(view, c, r);
    });
}

template <uint32_t Lanes, Source S>
void ZOQ_MS_ABI LoadTexelsSecondaryOfTexture(const void* first, const void* coordinates, void* output)
{
    LoadTexelLanes<Lanes, S>(first, coordinates, output, true,
                             [](const SampledTexture* view, uint32_t entry, const SLane* c, SLane* r) {
                                 As<FetchRoutine>(view->LevelRoutine[entry])(view, c, r);
                             });
}

// A sample is read from level 0: the address's w names no level, and is ignored (Direct3D 11.3, 22.4.7). The
// resource's clamp still cuts that level off.
template <uint32_t Lanes>
void ZOQ_MS_ABI LoadSampleTexelsWithOffsets(const SampleTarget* binding, const void* coordinates, void* output,
                                            const int8_t* offsets, const uint32_t* sampleIndices)
{
    SLane results[Lanes];
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        const SLane c = LaneOf<Lanes>(coordinates, lane);
        // With w fixed at 0, a clamp of 0 gives entry 0, and a clamp of 1 or more gives
        // kZeroEntry.
        const uint32_t entry = LoadLevelOf(0, binding);
        As<MultisampleWithOffsetsRoutine>(binding->Texture->MultisampleWithOffsetsRoutines[entry])(
            binding->Texture, &c, &results[lane], offsets, &sampleIndices[lane]);
    }
    WriteLanes<Lanes>(output, results);
}

template <uint32_t Lanes>
void ZOQ_MS_ABI LoadSampleTexels(const SampleTarget* binding, const void* coordinates, void* output,
                                 const uint32_t* sampleIndices)
{
    // Each lane loads even where coordinates repeat, as two lanes may ask for different samples of
    // one texel.
    SLane results[Lanes];
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        const SLane c = LaneOf<Lanes>(coordinates, lane);
        const uint32_t entry = LoadLevelOf(0, binding);
        As<MultisampleRoutine>(binding->Texture->MultisampleRoutines[entry])(binding->Texture, &c, &results[lane],
                                                                             &sampleIndices[lane]);
    }
    WriteLanes<Lanes>(output, results);
}

// Lanes store in ascending order, so of two lanes on one texel the higher one's data remains.
template <uint32_t Lanes>
void StoreLanes(const SampledTexture* view, const void* coordinates, const void* data, const uint32_t* mask)
{
    const auto store = As<StoreRoutine>(view->StoreRoutine);
    for (uint32_t lane = 0; lane < Lanes; ++lane) {
        // No mask means that all lanes store. Otherwise any nonzero word enables its lane, not
        // just one with all bits set.
        if (mask != nullptr && mask[lane] == 0) {
            continue;
        }
        const SLane c = LaneOf<Lanes>(coordinates, lane), d = LaneOf<Lanes>(data, lane);
        store(view, &c, &d);
    }
}

template <uint32_t Lanes>
void ZOQ_MS_ABI StoreTexels(const SampledTexture* view, const void* coordinates, const void* data)
{
    StoreLanes<Lanes>(view, coordinates, data, nullptr);
}

template <uint32_t Lanes>
void ZOQ_MS_ABI StoreTexelsMasked(const SampledTexture* view, const void* coordinates, const void* data,
                                  const uint32_t* mask)
{
    StoreLanes<Lanes>(view, coordinates, data, mask);
}

} // namespace

uint32_t LoadLevelOf(uint32_t w, const SampleTarget* binding)
{
    // With a clamp of 2, w = 1 goes to kZeroEntry and w = 2 stays 2. As w is unsigned, a negative
    // level such as -1 becomes a huge number and also ends at kZeroEntry, so the result is always
    // a valid index up to that entry.
    return w < binding->MinLevelFlag || w > kZeroEntry ? kZeroEntry : w;
}

SLoadSlots LoadSlotsFor(bool isBuffer, bool isUnorderedAccess)
{
    const ViewRoutine zero8 = AsViewRoutine(ZeroTexels8);
    if (isBuffer) {
        // Only this slot depends on the kind of access. The first slot takes a binding in both
        // cases.
        const ViewRoutine fetch = isUnorderedAccess
                                      ? AsViewRoutine(LoadTexelsSecondaryOfBuffer<kLanes, Source::View>)
                                      : AsViewRoutine(LoadTexelsSecondaryOfBuffer<kLanes, Source::Binding>);
        // Filled by position, and the slots are untyped, so a swapped pair would compile and then
        // be called with the wrong arguments.
        return {AsViewRoutine(LoadTexelsOfBuffer<kLanes>), fetch, zero8, zero8};
    }
    const ViewRoutine fetch = isUnorderedAccess ? AsViewRoutine(LoadTexelsSecondaryOfTexture<kLanes, Source::View>)
                                                : AsViewRoutine(LoadTexelsSecondaryOfTexture<kLanes, Source::Binding>);
    return {AsViewRoutine(LoadTexelsOfTexture<kLanes>), fetch, zero8, zero8};
}

SMultisampleSlots MultisampleSlotsFor()
{
    const ViewRoutine zero8 = AsViewRoutine(ZeroTexels8);
    // The kernel with offsets comes first, as in `LoadSlotsFor`. The two differ in their
    // parameters, so they cannot trade places.
    return {AsViewRoutine(LoadSampleTexelsWithOffsets<kLanes>), AsViewRoutine(LoadSampleTexels<kLanes>), zero8, zero8};
}

SStoreSlots StoreSlotsFor()
{
    const ViewRoutine ignore = AsViewRoutine(IgnoreStore);
    // The plain and the masked store alternate with `IgnoreStore`, which takes the second and
    // fourth slots.
    return {AsViewRoutine(StoreTexels<kLanes>), ignore, AsViewRoutine(StoreTexelsMasked<kLanes>), ignore};
}

} // namespace DUDI
