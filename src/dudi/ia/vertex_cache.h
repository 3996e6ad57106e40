// The input assembler's post-vertex-shader cache: 128 vertex records that never move, found for an index either
// through a direct-mapped tag table with least-recently-used replacement, or through a cache plan made in advance.
#pragma once

#include "dudi/pipeline/vertex_record.h"

#include <cstdint>

namespace DUDI {

constexpr uint32_t kVertexCacheRecords = 128;
constexpr uint32_t kCacheSlotMask = kVertexCacheRecords - 1;
// The tag slot of a node that serves no tag.
constexpr uint32_t kNoTagSlot = kVertexCacheRecords;
constexpr uint32_t kEmptyTag = 0xFFFFFFFF;
// A plan byte: the record in its low bits, and this bit when the vertex must be shaded into it first.
constexpr uint8_t kPlanShade = 0x80;
constexpr uint8_t kPlanRecordMask = 0x7F;

struct SCacheNode {
    SCacheNode* Previous;
    SCacheNode* Next;
    uint32_t TagSlot;
    SVertexRecord* Record;
};

struct SCacheTag {
    SCacheNode* Node;
    uint32_t Tag;
};

struct SVertexCache {
    SVertexRecord Records[kVertexCacheRecords];
    SVertexRecord* RecordPointers[kVertexCacheRecords];
    uint32_t CyclicCounter; // next record of a non-indexed draw
    SCacheNode Head;        // its next is the least recently used node
    SCacheNode Nodes[kVertexCacheRecords];
    SCacheNode Tail; // its previous is the most recently used node
    SCacheTag Tags[kVertexCacheRecords + 1];
    const uint8_t* Plan;
    const uint8_t* PlanCursor;
    uint32_t PlanFirstIndex; // the position that the plan's first byte describes
};

void InitVertexCacheStorage(SVertexCache& cache);
// Takes the plan for the next run; without one the tag table and the replacement order start empty.
void ResetVertexCache(SVertexCache& cache, const uint8_t* plan, uint32_t planFirstIndex);
// The record that holds or is to hold `index`; `miss` tells whether it must be shaded.
SVertexRecord* LookUpVertex(SVertexCache& cache, uint32_t index, bool& miss);

} // namespace DUDI
