// A bit set over the temporary slots of a phase (slot = register x 4 + component), with a flag that knows it empty.
// The basic blocks keep their liveness and varying sets in them, the DAG containers the registers that a block
// defines and uses. A slot whose word lies past the set's size is never set and reads as absent.
#pragma once

#include <cstdint>
#include <memory>

namespace WGFShaderCompiler {

class CDeclarations;
class ExpressionQuad;

struct SlotSet {
    std::unique_ptr<uint32_t[]> Words;
    uint32_t ByteSize = 0;
    uint32_t BitCount = 0;
    uint8_t Empty = 1; // the words are all zero; a set computed word by word clears it even when they come out zero

    [[nodiscard]] uint32_t WordCount() const { return ByteSize / 4; }
};

// A register group of a DAG container: in the definition groups A holds what the block defines and B what it uses
// before defining it; in the varying group A the varying components and B the uniform ones.
struct SlotSetPair {
    SlotSet A;
    SlotSet B;
};

// Sized for `slots` slots and zeroed. Throws std::bad_alloc.
void InitSlotSet(SlotSet& set, uint32_t slots);
void FreeSlotSet(SlotSet& set);
// Clears every word unless the set is flagged empty already, and flags it empty.
void ClearSlotSet(SlotSet& set);
// Sets every bit (not flagged empty).
void FillSlotSet(SlotSet& set);
void CopySlotSet(SlotSet& destination, const SlotSet& source);
void UnionSlotSet(SlotSet& destination, const SlotSet& source);
// destination = a | (b & ~c).
void CombineSlotSets(SlotSet& destination, const SlotSet& a, const SlotSet& b, const SlotSet& c);
[[nodiscard]] bool SlotSetsEqual(const SlotSet& a, const SlotSet& b);
[[nodiscard]] bool TestSlot(const SlotSet& set, uint32_t slot);
void SetSlot(SlotSet& set, uint32_t slot);
void ClearSlot(SlotSet& set, uint32_t slot);
// Marks the slot in B unless A has it: a use before any definition.
void MarkSlotIfAbsent(SlotSetPair& pair, uint32_t slot);
// The same for one component of every register of the quad's indexable array.
void MarkArraySlotsIfAbsent(SlotSetPair& pair, const CDeclarations& declarations, const ExpressionQuad& quad,
                            uint32_t component);
// `inA` set: the slot moves to A; clear: it moves to B.
void AssignSlot(SlotSetPair& pair, uint32_t slot, bool inA);
void AssignArraySlotsToA(SlotSetPair& pair, const CDeclarations& declarations, const ExpressionQuad& quad,
                         uint32_t component);

} // namespace WGFShaderCompiler
