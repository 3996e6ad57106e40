// The view record: the part of a pipeline shader resource view that generated shader code, the pipeline's kernels
// and the software sampler read at fixed byte offsets. Generated code bakes these offsets into its instructions, so
// the layout is exact and asserted below.
#pragma once

#include "platform/process.h"

#include <cstddef>
#include <cstdint>

namespace DUDI {

struct SampledTexture;

// The type of every routine and kernel slot of the view record. Each family has its own arguments (the per-level
// texel routines take the view record, the coordinates, the 16-byte result and one family-specific pointer; the lane
// kernels take their result first); the writer and the caller of a slot agree on them and cast to that signature.
// All of them follow the Windows x64 calling convention, the convention of generated code, on both targets.
using ViewRoutine = void(ZOQ_MS_ABI*)();

// A view covers at most this many levels; slot 14 of every per-level table is the routine that answers zeros.
constexpr uint32_t kViewLevelLimit = 14;
constexpr uint32_t kLevelRoutineSlots = 15;

// The extents and pitches of one covered level. Generated code reads the array size at 64 x L, the record's own first
// word for level 0 and a word of the previous level's record for the others.
struct SViewLevel {
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t RowPitch;
    uint32_t SlicePitch;
    uint32_t Unused[9];
    uint32_t ArraySizeOfNextLevel;
    uint32_t Padding;
};
static_assert(sizeof(SViewLevel) == 64);

// One-, four- and eight-lane members of a kernel family lie next to each other.
struct SLaneKernels {
    ViewRoutine OneLane;
    ViewRoutine FourLanes;
    ViewRoutine EightLanes;
};

// The four load slots of a view: through its load routines and through its fetch routines, for four and eight lanes.
struct SLoadSlots {
    ViewRoutine Load4;
    ViewRoutine Fetch4;
    ViewRoutine Load8;
    ViewRoutine Fetch8;
};

// The store slots of an unordered-access view.
struct SStoreSlots {
    ViewRoutine Store4;
    ViewRoutine Store8;
    ViewRoutine MaskedStore4;
    ViewRoutine MaskedStore8;
};

// The multisample load slots: through the routines with offsets, and without, for four and eight lanes.
struct SMultisampleSlots {
    ViewRoutine LoadWithOffsets4;
    ViewRoutine Load4;
    ViewRoutine LoadWithOffsets8;
    ViewRoutine Load8;
};

// The gather operations, each a family of three lane counts.
enum class GatherOperation : uint32_t { Gather, GatherOffset, GatherCmp, GatherCmpOffset, Count };
// The sampling operations, each a family of three lane counts.
enum class SamplingOperation : uint32_t { Grad, Level, LevelZero, LevelZeroIndirect, CmpLevelZero, Count };

struct SampledTexture {
    uint32_t ArraySize; // slices of the view; 6 x the cube count for cube views
    uint32_t MipLevels; // 1 to 14
    SViewLevel Levels[kViewLevelLimit];
    uint32_t SampleCount;
    uint32_t SampleQuality; // the sample-pattern column; 0xFFFFFFFF standard, 0xFFFFFFFE centre
    uint32_t ElementCount;  // buffers: elements; raw views: bytes
    uint32_t StructureStride;
    uint64_t BaseAddress;     // the first covered data: first level of the first slice, or the first element
    uint64_t SubresourceData; // address of the table of u64 data addresses, slice x level count + level
    uint64_t RecordWord;      // the word the view hands out on request; nothing of the pipeline writes it
    ViewRoutine LoadRoutines[kLevelRoutineSlots];
    ViewRoutine LevelRoutine[kLevelRoutineSlots]; // the fetch routines; also the typed UAV load at entry 0
    SLoadSlots LoadSlots;
    ViewRoutine StoreRoutine;
    SStoreSlots StoreSlots;
    ViewRoutine AddressRoutine; // returns the address of the addressed element
    ViewRoutine MultisampleWithOffsetsRoutines[kLevelRoutineSlots];
    ViewRoutine MultisampleRoutines[kLevelRoutineSlots];
    SMultisampleSlots MultisampleSlots;
    ViewRoutine Unused[14];
    SLaneKernels SamplePosition;
    SLaneKernels Gather[static_cast<uint32_t>(GatherOperation::Count)];
    ViewRoutine GatherFourLaneForm; // a four-lane kernel that generated code names beside the gathers
    ViewRoutine SampleFourLaneForm; // the same for a four-lane sampling form
    SLaneKernels Sampling[static_cast<uint32_t>(SamplingOperation::Count)];
};

static_assert(sizeof(SampledTexture) == 1904);
static_assert(offsetof(SampledTexture, ArraySize) == 0);
static_assert(offsetof(SampledTexture, MipLevels) == 4);
static_assert(offsetof(SampledTexture, Levels) == 8);
static_assert(offsetof(SampledTexture, Levels[0].ArraySizeOfNextLevel) == 64);
static_assert(offsetof(SampledTexture, SampleCount) == 904);
static_assert(offsetof(SampledTexture, SampleQuality) == 908);
static_assert(offsetof(SampledTexture, ElementCount) == 912);
static_assert(offsetof(SampledTexture, StructureStride) == 916);
static_assert(offsetof(SampledTexture, BaseAddress) == 920);
static_assert(offsetof(SampledTexture, SubresourceData) == 928);
static_assert(offsetof(SampledTexture, RecordWord) == 936);
static_assert(offsetof(SampledTexture, LoadRoutines) == 944);
static_assert(offsetof(SampledTexture, LevelRoutine) == 1064);
static_assert(offsetof(SampledTexture, LoadSlots) == 1184);
static_assert(offsetof(SampledTexture, StoreRoutine) == 1216);
static_assert(offsetof(SampledTexture, StoreSlots) == 1224);
static_assert(offsetof(SampledTexture, AddressRoutine) == 1256);
static_assert(offsetof(SampledTexture, MultisampleWithOffsetsRoutines) == 1264);
static_assert(offsetof(SampledTexture, MultisampleRoutines) == 1384);
static_assert(offsetof(SampledTexture, MultisampleSlots) == 1504);
static_assert(offsetof(SampledTexture, SamplePosition) == 1648);
static_assert(offsetof(SampledTexture, Gather) == 1672);
static_assert(offsetof(SampledTexture, GatherFourLaneForm) == 1768);
static_assert(offsetof(SampledTexture, SampleFourLaneForm) == 1776);
static_assert(offsetof(SampledTexture, Sampling) == 1784);

// The byte offset of level L's record, as generated code computes it (L shifted left by 6).
constexpr uint32_t ViewLevelOffset(uint32_t level)
{
    return static_cast<uint32_t>(offsetof(SampledTexture, Levels)) + 64 * level;
}

// In the view object the record is followed at once by the format that the view's description names; the sampler
// reads it at record offset 1904.
struct SViewRecordBlock {
    SampledTexture Record;
    uint32_t RequestedFormat;
};
static_assert(offsetof(SViewRecordBlock, RequestedFormat) == 1904);

inline uint32_t RequestedFormatOf(const SampledTexture& record)
{
    return reinterpret_cast<const SViewRecordBlock&>(record).RequestedFormat;
}

} // namespace DUDI
