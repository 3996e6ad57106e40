/*
 * Computes on bit sets whose sizes may differ: the whole-set operations run over the destination's
 * words, read a source past its end as zero and drop source bits that the destination has no word
 * for. The Empty flag gives them shortcuts, which hold because a raised flag means zero words, so
 * code that writes bits has to lower it. A set must go through InitSlotSet before it can store a
 * bit. The pair functions build on the single-slot ones, and the array variants repeat those for
 * one component across an indexable array.
 */
#include "brisk/dag/slot_set.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/declarations.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

// Tests the word, not BitCount, so spare bits of the last word are accepted. A freed set has no
// words and rejects every slot, which keeps its null Words from being read.
bool IsValidSlot(const SlotSet& set, uint32_t slot)
{
    return slot / 32 < set.WordCount();
}

// Sets of different phases differ in size: a word past a set's end reads as zero.
uint32_t WordOf(const SlotSet& set, uint32_t i)
{
    return i < set.WordCount() ? set.Words[i] : 0;
}

// Word i is computed before it is stored and depends on index i alone, so the destination may also
// be one of the sources.
template <typename Combine>
void CombineWords(SlotSet& destination, Combine combine)
{
    for (uint32_t i = 0; i < destination.WordCount(); ++i) {
        destination.Words[i] = combine(i);
    }
    destination.Empty = 0;
}

template <typename Visit>
void ForEachArraySlot(const CDeclarations& declarations, const ExpressionQuad& quad, uint32_t component, Visit visit)
{
    uint32_t registers = declarations.GetTempArraySize(quad.m_Array);
    for (uint32_t r = 0; r < registers; ++r) {
        visit(declarations.GetTempSlot(quad.m_Array, r, component));
    }
}

} // namespace

void InitSlotSet(SlotSet& set, uint32_t slots)
{
    set.BitCount = slots + 4;
    // Whole words, with one more than the division yields: 40 slots give 44 / 8 = 5, rounded down
    // to 4, plus 4 = 8 bytes, or 64 bits.
    set.ByteSize = ((slots + 4) / 8 & ~3u) + 4;
    set.Words = std::make_unique<uint32_t[]>(set.WordCount());
    set.Empty = 1;
}

void FreeSlotSet(SlotSet& set)
{
    set.Words.reset();
    set.ByteSize = set.BitCount = 0;
    set.Empty = 1;
}

void ClearSlotSet(SlotSet& set)
{
    if (!set.Empty) {
        std::fill_n(set.Words.get(), set.WordCount(), 0u);
        set.Empty = 1;
    }
}

void FillSlotSet(SlotSet& set)
{
    CombineWords(set, [](uint32_t) { return 0xFFFFFFFFu; });
}

void CopySlotSet(SlotSet& destination, const SlotSet& source)
{
    if (source.Empty) {
        ClearSlotSet(destination);
        return;
    }
    CombineWords(destination, [&](uint32_t i) { return WordOf(source, i); });
}

void UnionSlotSet(SlotSet& destination, const SlotSet& source)
{
    if (source.Empty) {
        return;
    }
    if (destination.Empty) {
        CopySlotSet(destination, source);
        return;
    }
    CombineWords(destination, [&](uint32_t i) { return destination.Words[i] | WordOf(source, i); });
}

// The branches are shortcuts of the full formula in the last one. With a = 0001, b = 0110 and c =
// 0100 it gives 0001 | 0010 = 0011.
void CombineSlotSets(SlotSet& destination, const SlotSet& a, const SlotSet& b, const SlotSet& c)
{
    if (a.Empty && b.Empty) {
        ClearSlotSet(destination);
    } else if (c.Empty) {
        if (a.Empty || b.Empty) {
            CopySlotSet(destination, a.Empty ? b : a);
        } else {
            CombineWords(destination, [&](uint32_t i) { return WordOf(a, i) | WordOf(b, i); });
        }
    } else if (b.Empty) {
        CopySlotSet(destination, a);
    } else if (a.Empty) {
        CombineWords(destination, [&](uint32_t i) { return WordOf(b, i) & ~WordOf(c, i); });
    } else {
        CombineWords(destination, [&](uint32_t i) { return WordOf(a, i) | (WordOf(b, i) & ~WordOf(c, i)); });
    }
}

bool SlotSetsEqual(const SlotSet& a, const SlotSet& b)
{
    // A flagged set equals only another flagged one; zero words without the flag do not match it.
    if (a.Empty || b.Empty) {
        return a.Empty == b.Empty;
    }
    for (uint32_t i = 0; i < std::max(a.WordCount(), b.WordCount()); ++i) {
        if (WordOf(a, i) != WordOf(b, i)) {
            return false;
        }
    }
    return true;
}

bool TestSlot(const SlotSet& set, uint32_t slot)
{
    // Slot 37 is bit 5 of word 1.
    return IsValidSlot(set, slot) && (set.Words[slot / 32] >> (slot % 32) & 1) != 0;
}

void SetSlot(SlotSet& set, uint32_t slot)
{
    if (IsValidSlot(set, slot)) {
        set.Words[slot / 32] |= 1u << (slot % 32);
        set.Empty = 0;
    }
}

void ClearSlot(SlotSet& set, uint32_t slot)
{
    if (IsValidSlot(set, slot)) {
        set.Words[slot / 32] &= ~(1u << (slot % 32));
    }
}

void MarkSlotIfAbsent(SlotSetPair& pair, uint32_t slot)
{
    if (!TestSlot(pair.A, slot)) {
        SetSlot(pair.B, slot);
    }
}

void MarkArraySlotsIfAbsent(SlotSetPair& pair, const CDeclarations& declarations, const ExpressionQuad& quad,
                            uint32_t component)
{
    ForEachArraySlot(declarations, quad, component, [&](uint32_t slot) { MarkSlotIfAbsent(pair, slot); });
}

void AssignSlot(SlotSetPair& pair, uint32_t slot, bool inA)
{
    SlotSet& gains = inA ? pair.A : pair.B;
    SlotSet& loses = inA ? pair.B : pair.A;
    ClearSlot(loses, slot);
    SetSlot(gains, slot);
}

void AssignArraySlotsToA(SlotSetPair& pair, const CDeclarations& declarations, const ExpressionQuad& quad,
                         uint32_t component)
{
    ForEachArraySlot(declarations, quad, component, [&](uint32_t slot) { AssignSlot(pair, slot, true); });
}

} // namespace WGFShaderCompiler
