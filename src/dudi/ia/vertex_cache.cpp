/*
 * Keeps the vertex records in a list ordered by use and finds them by the low bits of the index.
 * ResetVertexCache without a plan links the list that LookUpVertex relies on; each lookup then
 * moves its node to the tail, so a miss reuses the node at the head.
 */
#include "dudi/ia/vertex_cache.h"

#include <cstring>

namespace DUDI {

namespace {

void Unlink(SCacheNode* node)
{
    node->Previous->Next = node->Next;
    node->Next->Previous = node->Previous;
}

void LinkBeforeTail(SVertexCache& cache, SCacheNode* node)
{
    node->Previous = cache.Tail.Previous;
    node->Next = &cache.Tail;
    cache.Tail.Previous->Next = node;
    cache.Tail.Previous = node;
}

} // namespace

void InitVertexCacheStorage(SVertexCache& cache)
{
    std::memset(static_cast<void*>(&cache), 0, sizeof(cache));
    for (uint32_t i = 0; i < kVertexCacheRecords; ++i) {
        cache.RecordPointers[i] = &cache.Records[i];
    }
}

void ResetVertexCache(SVertexCache& cache, const uint8_t* plan, uint32_t planFirstIndex)
{
    cache.Plan = plan;
    cache.PlanFirstIndex = planFirstIndex;
    if (plan) {
        return;
    }
    cache.Head.Next = &cache.Tail;
    cache.Tail.Previous = &cache.Head;
    for (uint32_t j = 0; j < kVertexCacheRecords; ++j) {
        // kNoTagSlot is 128, the spare last entry of Tags, so the first reuse of a node clears
        // that entry and not a live one.
        cache.Nodes[j].TagSlot = kNoTagSlot;
        cache.Nodes[j].Record = &cache.Records[j];
        LinkBeforeTail(cache, &cache.Nodes[j]);
    }
    for (SCacheTag& tag : cache.Tags) {
        tag = {nullptr, kEmptyTag};
    }
}

// A node that served slot s and is reused clears entry s whatever index then sits there: at worst an extra miss, never
// a stale hit.
SVertexRecord* LookUpVertex(SVertexCache& cache, uint32_t index, bool& miss)
{
    const uint32_t slot = index & kCacheSlotMask;
    SCacheTag& tag = cache.Tags[slot];
    SCacheNode* node;
    miss = tag.Node == nullptr || tag.Tag != index;
    if (!miss) {
        node = tag.Node;
        Unlink(node);
    } else {
        node = cache.Head.Next;
        Unlink(node);
        // Must come before the new tag is written: when index 133 reuses the node of index 5, both
        // map to slot 5, and a later clear would wipe the new tag.
        cache.Tags[node->TagSlot].Tag = kEmptyTag;
        node->TagSlot = slot;
        tag = {node, index};
    }
    LinkBeforeTail(cache, node);
    return node->Record;
}

} // namespace DUDI
