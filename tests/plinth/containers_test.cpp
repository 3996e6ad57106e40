/*
 * Checks the containers by running them beside a standard container that serves as the model, and
 * by fixed cases for limits and growth. In the random tests an operation that may allocate goes
 * through a helper of the fixture, which makes some allocations fail; the model is changed only
 * once the operation has succeeded, so the next comparison also shows whether a failed one left
 * traces. The random numbers come from one generator with a fixed seed, and adding or reordering
 * draws changes the sequence that follows.
 */
#include "plinth/array.h"
#include "plinth/binary_tree.h"
#include "plinth/bit_set.h"
#include "plinth/disjoint_set.h"
#include "plinth/fast_mask.h"
#include "plinth/hash_table.h"
#include "plinth/sparse_set.h"
#include "plinth/stream.h"
#include "plinth/text.h"
#include "tests/support/failing_allocation.h"

#include <gmock/gmock.h>

#include <deque>
#include <map>
#include <random>
#include <set>

namespace Plinth {
namespace {

using Orrin3D::CAllocator;
using ::Test::CFailingAllocation;
using testing::ElementsAre;

// Seeded random operations, of which some find no memory. Each must then report it and leave its container as it was.
class ContainerTest : public testing::Test {
protected:
    static constexpr uint32_t kSeed = 20261226;
    static constexpr uint32_t kSteps = 4000;

    // Gives a value from 0 to limit - 1; the limit must not be 0.
    uint32_t Below(uint32_t limit) { return m_Random() % limit; }

    // Runs the operation, about one time in four with an allocation due to fail after zero to two
    // requests have been let through. It must succeed exactly when no request was refused: success
    // despite a refusal fails the test, and so does failure without one. Pass only work on the
    // container under test, since changes to the model in here could be struck as well.
    template <typename Operation>
    bool Attempt(Operation operation)
    {
        bool succeeded;
        // The block ends the failing before the expectation below, which may itself allocate.
        bool struck;
        {
            CFailingAllocation failing(Below(4) == 0 ? Below(3) : CFailingAllocation::kNever);
            try {
                // A container may report the lack of memory by its result or by an exception; both
                // count as the same failure.
                succeeded = operation();
            } catch (const std::bad_alloc&) {
                succeeded = false;
            }
            struck = failing.Struck();
        }
        EXPECT_NE(succeeded, struck);
        m_Failures += struck;
        return succeeded;
    }

    // Without a single refusal the failure paths would have gone untested, so the test does not
    // pass.
    void TearDown() override { EXPECT_GT(m_Failures, 0u) << "no allocation ever failed"; }

    testing::ScopedTrace m_Trace{__FILE__, __LINE__, testing::Message() << "seed " << kSeed};
    std::mt19937 m_Random{kSeed};
    uint32_t m_Failures = 0;
};

TEST_F(ContainerTest, ListAgreesWithDeque)
{
    CLinkedList<uint32_t, CAllocator> list;
    std::deque<uint32_t> expected;
    for (uint32_t step = 0; step < kSteps; ++step) {
        const uint32_t value = Below(20);
        // An empty list can only be added to, since the model's front and back do not exist then.
        const uint32_t choice = expected.empty() ? 0 : Below(6);
        // When the attempt fails, none of the later branches matches the same choice, so the step
        // falls through to the comparison with an unchanged model.
        if (choice < 2 && Attempt([&] { return list.Add(value); })) {
            expected.push_front(value);
        } else if (choice == 2 && Attempt([&] { return list.PushBack(value); })) {
            expected.push_back(value);
        } else if (choice == 3) {
            ASSERT_EQ(list.PopFront(), expected.front());
            expected.pop_front();
        } else if (choice == 4) {
            ASSERT_EQ(list.PopBack(), expected.back());
            expected.pop_back();
        } else if (choice == 5) {
            // With only 20 different values duplicates are common, and Remove must take the one
            // nearest the front, as the search in the model does.
            const auto found = std::ranges::find(expected, value);
            ASSERT_EQ(list.Remove(value), found != expected.end());
            if (found != expected.end()) {
                expected.erase(found);
            }
        }
        ASSERT_EQ(list.GetCount(), expected.size());
        ASSERT_TRUE(std::ranges::equal(list, expected));
    }
}

TEST_F(ContainerTest, ArraysAgreeWithVector)
{
    for (uint32_t round = 0; round < 40; ++round) {
        CDynamicArray<uint32_t, CAllocator> array;
        CLinearStack<uint32_t, CAllocator> stack;
        std::vector<uint32_t> expected;
        std::vector<uint32_t> pushed;
        for (uint32_t step = 1; step < 100; ++step) {
            const uint32_t index = Below(3 * step);
            const uint32_t choice = Below(8);
            if (choice == 0 && Attempt([&] { return array.SetExactSize(index); })) {
                // The elements that a vector gains are 0, so the array has to clear what it
                // exposes, even where an earlier shrink left old values.
                expected.resize(index);
            } else if (choice == 1 && Attempt([&] { return array.Resize(index + 1); })) {
                expected.resize(index + 1);
            } else if (choice > 1 && Attempt([&] { return array.SetAt(index, step); })) {
                // A write beyond the end grows the array: with two elements, setting index 5 makes
                // six, of which 2 to 4 are 0.
                expected.resize(std::max<size_t>(expected.size(), index + 1));
                expected[index] = step;
            }
            // An access just past the end must neither grow the array nor keep the 7; it reads as
            // 0 and the elements stay as they were.
            array[array.GetCount()] = 7;
            ASSERT_EQ(array[array.GetCount()], 0u);
            ASSERT_TRUE(std::ranges::equal(array, expected));
            if (Attempt([&] { return stack.Push(step); })) {
                pushed.push_back(step);
            }
        }
        for (; !pushed.empty(); pushed.pop_back()) {
            ASSERT_EQ(stack.Pop(), pushed.back());
        }
        // An empty stack gives 0, which no push stored, as the steps begin at 1.
        ASSERT_EQ(stack.Pop(), 0u);
    }
}

TEST_F(ContainerTest, HashTableFindsTheNewestEntryAndTreeTheOldest)
{
    CHashTable<uint64_t, uint32_t, CAllocator> table;
    CBinaryTree<uint64_t, uint32_t, CAllocator> tree;
    std::map<uint64_t, std::vector<uint32_t>> inTable;
    std::map<uint64_t, uint32_t> inTree;
    for (uint32_t step = 1; step < kSteps; ++step) {
        // Eight upper halves and 40 lower ones give 320 keys. Many differ only above bit 31, so a
        // comparison cut to 32 bits would mix them up.
        const uint64_t key = uint64_t{Below(8)} << 32 | Below(40);
        std::vector<uint32_t>& values = inTable[key];
        // The table stacks entries of the same key and finds the last one added. 0 stands for a
        // missing key, since the stored steps begin at 1.
        ASSERT_EQ(table.Find(key) ? *table.Find(key) : 0, values.empty() ? 0 : values.back());
        ASSERT_EQ(tree.Find(key) ? *tree.Find(key) : 0, inTree.contains(key) ? inTree[key] : 0);
        if (Below(3) == 0) {
            ASSERT_EQ(table.RemoveKey(key), !values.empty());
            // Removing a key takes off only its newest entry and uncovers the one before; the
            // subtraction is 0 for a key that has none.
            values.resize(values.size() - !values.empty());
        } else if (Attempt([&] { return table.Add(key, step); })) {
            values.push_back(step);
        }
        // Inserting a key that is present succeeds but keeps the old value, just as emplace does
        // in the model.
        if (Attempt([&] { return tree.Insert(key, step); })) {
            inTree.emplace(key, step);
        }
    }
    table.RemoveIf([](uint64_t, uint32_t value) { return value % 2 == 0; });
    size_t odd = 0;
    for (const auto& [key, values] : inTable) {
        odd += std::ranges::count_if(values, [](uint32_t value) { return value % 2 != 0; });
    }
    EXPECT_EQ(table.GetCount(), odd);
}

TEST_F(ContainerTest, SetsAgreeWithSet)
{
    for (uint32_t round = 0; round < 200; ++round) {
        CBitSet bits[2];
        CSparseSet sparse[2];
        std::set<uint32_t> expected[2];
        for (uint32_t step = 1; step < 100; ++step) {
            const uint32_t side = Below(2);
            // Side 0 draws below twice the step and side 1 below three times, so the two sets tend
            // to differ in length when they are combined.
            const uint32_t value = Below(step * (side + 2));
            if (Below(4) == 0) {
                bits[side].Reset(value);
                ASSERT_EQ(sparse[side].Remove(value), expected[side].erase(value) != 0);
            } else {
                // Repeated until both inserts have found memory. A bit set before the second
                // insert failed does no harm, as setting it again changes nothing.
                while (!Attempt([&] { return bits[side].Set(value), sparse[side].Insert(value), true; })) {
                }
                expected[side].insert(value);
            }
        }
        ASSERT_EQ(std::set(sparse[0].begin(), sparse[0].end()), expected[0]);

        std::vector<uint32_t> wanted;
        const auto out = std::back_inserter(wanted);
        // Either side can be the target, so the shorter set is combined into the longer one and
        // the other way round.
        const uint32_t a = Below(2);
        const uint32_t b = 1 - a;
        bool changed;
        if (round % 3 == 0) {
            changed = bits[a].Union(bits[b]);
            std::ranges::set_union(expected[a], expected[b], out);
        } else if (round % 3 == 1) {
            changed = bits[a].Intersect(bits[b]);
            std::ranges::set_intersection(expected[a], expected[b], out);
        } else {
            changed = bits[a].Subtract(bits[b]);
            std::ranges::set_difference(expected[a], expected[b], out);
        }
        std::vector<uint32_t> members;
        bits[a].ForEach([&](uint32_t bit) { members.push_back(bit); });
        // The model's result is sorted, so ForEach must visit the bits in ascending order.
        ASSERT_EQ(members, wanted);
        // A union can only add members and the other two can only remove them, so an equal size
        // means an unchanged set.
        ASSERT_EQ(changed, wanted.size() != expected[a].size());
    }
}

TEST_F(ContainerTest, StreamAndStringKeepWhatWasWritten)
{
    CStream<CAllocator> stream;
    CString text;
    std::string inStream;
    std::string inText;
    EXPECT_EQ(stream.GetLinearBuffer(), nullptr);
    for (uint32_t step = 0; step < 200; ++step) {
        const std::string piece(1 + Below(5000), static_cast<char>('a' + step % 26));
        uint8_t* bytes = nullptr;
        // The assignment's value is the result: a null pointer reports the failure, and otherwise
        // the bytes are there to be filled.
        if (Attempt([&] { return bytes = stream.Allocate(piece.size()); })) {
            std::ranges::copy(piece, bytes);
            inStream += piece;
        }
        if (Below(8) == 0 && !inStream.empty() && Attempt([&] { return bytes = stream.GetLinearBuffer(); })) {
            ASSERT_EQ(std::string(bytes, bytes + stream.GetSize()), inStream);
        }
        // Success is read from the length. The number and the piece each have at least one
        // character, so a completed append changes it and a failed one must not.
        if (Attempt(
                [&] { return text.AppendFormat("%u%s", step, piece.c_str()), text.GetLength() != inText.size(); })) {
            inText += std::to_string(step) + piece;
        }
        ASSERT_EQ(text.GetText(), inText);
    }
}

TEST(LinkedList, ReusesALimitedNumberOfNodes)
{
    CLinkedList<int, CAllocator> list;
    const auto allocationsToAdd = [&](int count) {
        const CFailingAllocation counter;
        while (count-- > 0 && list.Add(count)) {
        }
        return counter.Requests();
    };
    // Each new node costs one request. The values run from 39 down to 0 and go in at the front, so
    // the list reads 0 to 39.
    EXPECT_EQ(allocationsToAdd(40), 40u);
    list.Clear();
    EXPECT_FALSE(list.RemoveNode(list.end()));
    EXPECT_EQ(list.PopBack(), 0);
    // Of the 40 cleared nodes 33 were kept for reuse, which leaves 40 - 33 = 7 to allocate.
    EXPECT_EQ(allocationsToAdd(40), 7u);

    CLinkedList<int, CAllocator> other;
    // The copy goes in front of the 99, which is therefore still the last element, and keeps the
    // order of its source.
    ASSERT_TRUE(other.Add(99) && other.PrependCopy(list));
    EXPECT_EQ(other.PopBack(), 99);
    EXPECT_TRUE(std::ranges::equal(other, list));
}

// A growth doubles the storage where that is enough, and else takes the count rounded up to 32 elements; a count of 0
// changes nothing.
TEST(Array, GrowsByDoublingOrToTheNextMultipleOf32)
{
    struct SStep {
        bool Exact; // SetExactSize in place of Resize
        uint32_t Count;
        uint32_t Capacity, ElementCount;
    };
    struct SCase {
        const char* Name;
        std::vector<SStep> Steps;
    };
    // In the first row 5 takes 32, as doubling nothing is not enough; 40 fits the doubled 64; 200
    // exceeds 128 and is rounded up to 224. From an exact size of 3, 5 fits the doubled 6, but 7
    // does not and takes 32.
    const SCase cases[] = {
        {"from nothing", {{false, 5, 32, 5}, {false, 40, 64, 40}, {false, 200, 224, 200}, {false, 0, 224, 200}}},
        {"within the storage", {{false, 10, 32, 10}, {false, 3, 32, 3}, {false, 32, 32, 32}}},
        {"doubling an exact size", {{true, 3, 3, 3}, {false, 5, 6, 5}, {false, 7, 12, 7}}},
        {"past double an exact size", {{true, 3, 3, 3}, {false, 7, 32, 7}}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        CDynamicArray<uint32_t, CAllocator> array;
        for (const SStep& step : row.Steps) {
            ASSERT_TRUE(step.Exact ? array.SetExactSize(step.Count) : array.Resize(step.Count));
            EXPECT_EQ(array.GetCapacity(), step.Capacity) << step.Count;
            EXPECT_EQ(array.GetCount(), step.ElementCount) << step.Count;
        }
    }
}

TEST(Array, HandsOutFreedSlotsOldestFirst)
{
    CArray<int, CAllocator> array;
    // Setting index 9 makes ten elements. The freed slots 9 and 2 come back in the order they were
    // freed, and the third request, with none left, appends at 10.
    ASSERT_TRUE(array.SetAt(9, 1) && array.SetAt(2, 2) && array.FreeSlot(9) && array.FreeSlot(2));
    uint32_t slots[3];
    for (uint32_t& slot : slots) {
        ASSERT_TRUE(array.TakeSlot(5, slot));
    }
    EXPECT_THAT(slots, ElementsAre(9, 2, 10));
}

TEST(Sets, KeepTheirBounds)
{
    CBitSet bits(65);
    bits.SetAll();
    EXPECT_EQ(bits.GetMemberCount(), 65u);
    // Shrinking must drop the bits from 31 up, or growing to 100 would show them again and the
    // count would exceed 31.
    bits.Resize(31);
    bits.Resize(100);
    EXPECT_EQ(bits.GetMemberCount(), 31u);

    CFastMask<1> mask;
    // A pair is the slot and the one after it. 6 gives 6 and 7; 5 adds only itself, as 6 is
    // present; 31 has no successor within the mask; and ~0 adds nothing, so it must not wrap round
    // to 0.
    for (const uint32_t slot : {6u, 5u, 31u, ~0u}) {
        mask.InsertPair(slot);
    }
    EXPECT_THAT(std::vector(mask.begin(), mask.end()), ElementsAre(6, 7, 5, 31));

    CDisjointSet<uint32_t> forest[6];
    // Joins each element to the one two further on, which gives the sets 0, 2, 4 and 1, 3, 5. The
    // argument's root becomes the root of the union, so 4 and 5 end up representing them.
    for (uint32_t i = 0; i + 2 < 6; ++i) {
        forest[i].Union(forest[i + 2]);
    }
    EXPECT_EQ(&forest[0].Find(), &forest[4]);
    EXPECT_EQ(&forest[1].Find(), &forest[5]);
}

} // namespace
} // namespace Plinth
