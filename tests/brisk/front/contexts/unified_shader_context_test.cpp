// The context records: their two forms, the words of the instance head, the field stores and their failures, the
// thread ids of a compute group and the reallocation of its thread data.
#include "brisk/front/contexts/static_layouts.h"
#include "brisk/front/contexts/unified_shader_context.h"
#include "brisk/interface/brisk_exception.h"
#include "tests/brisk/front/contexts/record_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>

using namespace WGFShaderCompiler;
using ContextTest::Word;
using ContextTest::Word32;

namespace {

uint8_t* FieldBlock(IUnifiedShaderContext& context, uint32_t instance = 0)
{
    // The first word of an instance head holds the address of the field block, to which the field
    // offsets of section 1 are relative.
    return reinterpret_cast<uint8_t*>(Word(context.GetInstanceRecord(instance)));
}

// The head size that compute records need.
uint32_t ComputeHead(uint32_t w)
{
    return GetLayout(ContextFamily::Compute, w).GetSectionSize(0);
}

// A compute layout whose thread data holds nine registers a thread (the id registers and one more).
ShaderContextLayout ComputeLayout(uint32_t w, uint32_t x, uint32_t y, uint32_t z, uint32_t registers = 9)
{
    // Works on a copy, so the shared static layout keeps its empty section 2 for the other tests.
    ShaderContextLayout layout = GetLayout(ContextFamily::Compute, w);
    layout.SetThreadGroupDims(x, y, z);
    // Section 2 describes one block, which serves as many threads as there are lanes; the context
    // multiplies it by the number of blocks. Nine registers at width 4 take 9 x 64 = 576 bytes.
    layout.AllocateInSection2(registers * RegisterSize(w), 32);
    return layout;
}

class UnifiedShaderContextTest : public testing::Test {
protected:
    // The tests fetch static layouts straight away, so the set has to be built before each body
    // runs, whichever test is run alone.
    void SetUp() override { BuildStaticLayouts(); }
};

TEST_F(UnifiedShaderContextTest, AContiguousRecordIsOneBlockOfThreeSections)
{
    // The arguments are the bytes of one head and the number of instances. The head size is fixed
    // here, before the layout is given to Build, so it must already cover the layout's section 0.
    UnifiedShaderContext<1> context(GetLayout(ContextFamily::Tyx, 1).GetSectionSize(0), 1);
    context.Build(GetLayout(ContextFamily::Tyx, 1), true);
    uint8_t* head = context.GetInstanceRecord(0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(head) % 64, 0u);
    // The distances are section sizes rounded up to 64: 4376 becomes 4416 and 2056 becomes 2112,
    // while 131200 is already a multiple.
    EXPECT_EQ(Word(head + 0), reinterpret_cast<uint64_t>(head + 4416));
    EXPECT_EQ(Word(head + 8), reinterpret_cast<uint64_t>(head + 4416 + 2112));
    EXPECT_EQ(Word(head + 16), Word(head + 8));
    // The fourth word is the end of section 2, one past its last byte.
    EXPECT_EQ(Word(head + 24), reinterpret_cast<uint64_t>(head + 4416 + 2112 + 131200));
    EXPECT_EQ(context.GetInstanceRecord(1), nullptr);
    // The lane-mask table: row m, word k all ones when bit k of m is set.
    const uint8_t* table = FieldBlock(context);
    for (uint32_t m = 0; m < 16; ++m) {
        for (uint32_t k = 0; k < 4; ++k) {
            // Row 5, binary 0101, has words 0 and 2 all ones and words 1 and 3 zero.
            EXPECT_EQ(Word32(table + (m * 4 + k) * 4), (m >> k) & 1 ? 0xFFFFFFFFu : 0u) << m << " " << k;
        }
    }
    // The whole block is usable (the sanitizers see a write past it).
    std::memset(head, 0, 4416 + 2112 + 131200);
}

TEST_F(UnifiedShaderContextTest, SplitRecordsShareOneFieldBlock)
{
    UnifiedShaderContext<4> context(GetLayout(ContextFamily::Compute, 4).GetSectionSize(0), 3);
    // 8 x 2 x 1 threads at four lanes need four blocks for each instance. Passing false gives
    // every instance a head and thread data of its own.
    context.Build(ComputeLayout(4, 8, 2, 1), false);
    const uint32_t blockSize = 9 * 64;
    for (uint32_t instance = 0; instance < 3; ++instance) {
        uint8_t* head = context.GetInstanceRecord(instance);
        ASSERT_NE(head, nullptr);
        // Field values are therefore common to all instances; a store through the context is seen
        // by each of them.
        EXPECT_EQ(Word(head), Word(context.GetInstanceRecord(0)));
        EXPECT_EQ(Word(head + 16), Word(head + 8));
        // 16 threads in blocks of four lanes.
        EXPECT_EQ(Word(head + 24), Word(head + 8) + 4 * blockSize);
    }
    for (uint32_t instance = 0; instance < 3; ++instance) {
        // This also overwrites the address words in the heads, so the checks after it may compare
        // record addresses but not follow them.
        std::memset(context.GetInstanceRecord(instance), 0xCD, 39360); // the whole head is the instance's own
    }
    EXPECT_NE(context.GetInstanceRecord(1), context.GetInstanceRecord(2));
    EXPECT_EQ(context.GetInstanceRecord(3), nullptr);
}

TEST_F(UnifiedShaderContextTest, FieldStoresCopyTheFieldsSizeAndStorePointers)
{
    const ShaderContextLayout& layout = GetLayout(ContextFamily::Cloaking, 8);
    UnifiedShaderContext<8> context(layout.GetSectionSize(0), 1);
    context.Build(layout, true);
    uint8_t* fields = FieldBlock(context);
    uint8_t source[64];
    std::memset(source, 0xAB, sizeof(source));
    // Clears the neighbouring field first, so that a copy running past field 497 would leave 0xAB
    // there.
    std::memset(fields + layout.GetField(498).Offset, 0, 32);
    // For a data field the argument is the address of the source, not the value. Field 497 is the
    // first per-lane field and takes 8 x 4 = 32 of the 64 source bytes; the word at 28 is its
    // last.
    ASSERT_EQ(context.SetField(497, reinterpret_cast<uint64_t>(source)), 0);
    EXPECT_EQ(Word32(fields + layout.GetField(497).Offset + 28), 0xABABABABu);
    EXPECT_EQ(Word32(fields + layout.GetField(498).Offset), 0u) << "more than the field's 32 bytes were copied";

    // For a pointer field the argument itself is stored and never followed, so any bit pattern
    // will do.
    EXPECT_EQ(context.SetField(5, 0x1122334455667788), 0);
    EXPECT_EQ(Word(context.GetFieldAddress(5)), 0x1122334455667788u);
    EXPECT_EQ(context.GetFieldOffset(5), layout.GetField(5).Offset);
    // The table pointer takes the value itself and has no address to hand out.
    EXPECT_EQ(context.SetField(1038, 0xFEDCBA9876543210), 0);
    EXPECT_EQ(Word(fields + layout.GetField(1038).Offset), 0xFEDCBA9876543210u);
    EXPECT_EQ(context.GetFieldAddress(1038), nullptr);
    EXPECT_EQ(context.SetFieldValue32(1038, 7), 0);
    // Reading all eight bytes shows that the 32-bit store also clears the upper half of the
    // earlier value.
    EXPECT_EQ(Word(fields + layout.GetField(1038).Offset), 7u);
}

TEST_F(UnifiedShaderContextTest, ADataFieldOfOneLaneTakesFourBytes)
{
    const ShaderContextLayout& layout = GetLayout(ContextFamily::Tyx, 1);
    UnifiedShaderContext<1> context(layout.GetSectionSize(0), 1);
    context.Build(layout, true);
    const uint32_t value = 4096;
    const uint32_t next = 0x5A5A5A5A;
    // Field 65 begins four bytes after field 64, so a copy of eight bytes would destroy this
    // marker.
    std::memcpy(context.GetFieldAddress(65), &next, 4);
    context.SetField(64, reinterpret_cast<uint64_t>(&value));
    EXPECT_EQ(Word32(context.GetFieldAddress(64)), 4096u);
    EXPECT_EQ(Word32(context.GetFieldAddress(65)), next);
}

// A layout with one reservation field, as no static layout has.
ShaderContextLayout ReservationLayout()
{
    ShaderContextLayout layout;
    layout.ResizeFields(2);
    // A four-byte field at offset 256 that receives the offset of storage in the head, and not the
    // storage itself.
    layout.AddField(0, static_cast<uint32_t>(FieldKind::Section0Reservation), 4, 0);
    layout.AddPointerRange(1, 1, "pointer", false, false);
    return layout;
}

TEST_F(UnifiedShaderContextTest, ReservesSection0StorageInsideTheHead)
{
    // The bare head of width 1 takes 4288 bytes, which leaves exactly 100 for reservations.
    UnifiedShaderContext<1> context(4288 + 100, 1);
    context.Build(ReservationLayout(), true);
    EXPECT_EQ(context.ReserveFieldStorage(0, 64), 0);
    EXPECT_EQ(Word32(FieldBlock(context) + 256), 4288u);
    // Each reservation moves on and replaces the offset in the field: 4288 + 64 = 4352, and 36
    // more bytes reach the end at 4388. After that even a single byte must be refused.
    EXPECT_EQ(context.ReserveFieldStorage(0, 36), 0);
    EXPECT_EQ(Word32(FieldBlock(context) + 256), 4352u);
    EXPECT_THROW(context.ReserveFieldStorage(0, 1), BriskException) << "a block past the head was handed out";
    EXPECT_EQ(context.GetFieldAddress(0), nullptr);
}

struct SFailureCase {
    const char* Name;
    std::function<void()> Action;
    // The number is part of the exception's message, so it has to be updated here whenever the
    // reported one changes.
    uint32_t Line;
};

TEST_F(UnifiedShaderContextTest, FailuresNameTheirLineInTheirMessage)
{
    // Never built, so that each operation meets a context without a layout.
    UnifiedShaderContext<1> unbuilt(0, 1);
    UnifiedShaderContext<1> contiguous(GetLayout(ContextFamily::Cloaking, 1).GetSectionSize(0), 1);
    contiguous.Build(GetLayout(ContextFamily::Cloaking, 1), true);
    // A head size of 0 is accepted for this layout, whose section 0 is the bare 4288 bytes, but
    // not for Tyx, which needs 4376; the first case relies on that difference.
    UnifiedShaderContext<1> reservations(0, 1);
    reservations.Build(ReservationLayout(), true);
    const SFailureCase cases[] = {
        {"head smaller than the layout's",
         [] { UnifiedShaderContext<1>(0, 1).Build(GetLayout(ContextFamily::Tyx, 1), true); }, 262},
        {"thread layout of a contiguous record", [&] { contiguous.ApplyThreadLayout(ComputeLayout(1, 2, 1, 1)); }, 165},
        {"field store before the build", [&] { unbuilt.SetField(0, 0); }, 408},
        {"store into a reservation field", [&] { reservations.SetField(0, 0); }, 426},
        {"value store before the build", [&] { unbuilt.SetFieldValue32(0, 0); }, 435},
        {"reservation before the build", [&] { unbuilt.ReserveFieldStorage(0, 4); }, 481},
        {"reservation of an unknown field", [&] { contiguous.ReserveFieldStorage(CloakingField::Count, 4); }, 486},
        {"reservation in a pointer field", [&] { contiguous.ReserveFieldStorage(0, 4); }, 496},
    };
    for (const SFailureCase& failure : cases) {
        try {
            failure.Action();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << failure.Name << ": no exception";
        } catch (const BriskException& exception) {
            EXPECT_EQ(exception.Code(), -1) << failure.Name;
            EXPECT_EQ(std::string(exception.what()),
                      "Tesk exception in teskContext at line " + std::to_string(failure.Line))
                << failure.Name;
        }
    }
    // Asking for an address before the build gives null, unlike the stores, which throw.
    EXPECT_EQ(unbuilt.GetFieldAddress(0), nullptr);
    // Every field of the static layouts is refused as a reservation.
    for (uint32_t field = 0; field < CloakingField::Count; ++field) {
        EXPECT_THROW(contiguous.ReserveFieldStorage(field, 4), BriskException);
    }
    // A context of zero instances fails in its constructor, and with the standard exception
    // instead of a BriskException.
    EXPECT_THROW(UnifiedShaderContext<4>(0, 0), std::bad_alloc);
}

TEST_F(UnifiedShaderContextTest, ThreadIdsGoToTheirBlockAndLane)
{
    UnifiedShaderContext<4> context(ComputeHead(4), 2);
    context.Build(ComputeLayout(4, 8, 2, 1), false);
    const uint32_t id[3] = {3, 0, 5};
    context.SetThreadGroupId(id, 1);
    uint8_t* head = context.GetInstanceRecord(1);
    for (uint32_t lane = 0; lane < 4; ++lane) {
        // The head holds the group id once per lane: four equal words for x, then y 16 bytes on
        // and z 32 bytes on.
        EXPECT_EQ(Word32(head + 4224 + lane * 4), 3u);
        EXPECT_EQ(Word32(head + 4224 + 16 + lane * 4), 0u);
        EXPECT_EQ(Word32(head + 4224 + 32 + lane * 4), 5u);
    }
    const auto* data = reinterpret_cast<const uint8_t*>(Word(head + 8));
    const uint32_t blockSize = 9 * 64;
    for (uint32_t t = 0; t < 16; ++t) {
        const uint8_t* block = data + (t / 4) * blockSize;
        // Within a block each component has four neighbouring words, one per lane. Components 0 to
        // 2 are the id within the group, 4 to 6 the dispatch id and 8 the flat index; 3 and 7 fill
        // up their registers.
        const auto value = [&](uint32_t c) { return Word32(block + (c * 4 + t % 4) * 4); };
        const uint32_t x = t % 8;
        const uint32_t y = t / 8;
        EXPECT_EQ(value(0), x) << t;
        EXPECT_EQ(value(1), y) << t;
        EXPECT_EQ(value(2), 0u) << t;
        // The dispatch id is the group's size times the group id plus the thread's own id, for
        // each axis.
        EXPECT_EQ(value(4), 8 * 3 + x) << t;
        EXPECT_EQ(value(5), 2 * 0 + y) << t;
        EXPECT_EQ(value(6), 1 * 5 + 0u) << t;
        EXPECT_EQ(value(8), t) << t;
    }
    // Thread 9 (x 1, y 1): block 2, lane 1.
    EXPECT_EQ(Word32(data + 2 * blockSize + (4 * 4 + 1) * 4), 25u);
}

TEST_F(UnifiedShaderContextTest, ThreadDataTooSmallForTheIdsIsNotWrittenPast)
{
    // Two threads of one register each: the dispatch ids and the index have no room and are left out.
    UnifiedShaderContext<1> context(ComputeHead(1), 1);
    // At width 1 a block serves one thread and a register takes 16 bytes, so the thread data is 32
    // bytes in all. The dispatch id would need a second register in each block.
    context.Build(ComputeLayout(1, 2, 1, 1, 1), false);
    const uint32_t id[3] = {4, 5, 6};
    context.SetThreadGroupId(id, 0);
    const auto* data = reinterpret_cast<const uint8_t*>(Word(context.GetInstanceRecord(0) + 8));
    EXPECT_EQ(Word32(data + 16 + 0), 1u) << "thread 1's x id";
    EXPECT_EQ(Word32(data + 16 + 8), 0u) << "thread 1's z id";
}

TEST_F(UnifiedShaderContextTest, ThreadLayoutIsKeptWhenUnchangedAndReallocatedWhenNot)
{
    UnifiedShaderContext<8> context(ComputeHead(8), 2);
    // The static layout brings no thread data, so the first call to ApplyThreadLayout has to
    // provide it.
    context.Build(GetLayout(ContextFamily::Compute, 8), false);
    context.ApplyThreadLayout(ComputeLayout(8, 16, 1, 1));
    // Fetched once and read again after each change: new thread data updates the words in the
    // head, but the head stays where it is.
    uint8_t* head = context.GetInstanceRecord(1);
    const uint64_t first = Word(head + 8);
    // 16 threads at eight lanes make two blocks of 9 x 128 bytes.
    EXPECT_EQ(Word(head + 24), first + 2 * 9 * 128);
    context.ApplyThreadLayout(ComputeLayout(8, 16, 1, 1));
    EXPECT_EQ(Word(head + 8), first);

    // Both the number of blocks and their size grow: 32 threads make four blocks of 12 x 128
    // bytes, 6144 in all.
    context.ApplyThreadLayout(ComputeLayout(8, 16, 2, 1, 12));
    const uint64_t moved = Word(head + 8);
    EXPECT_EQ(Word(head + 16), moved);
    EXPECT_EQ(Word(head + 24), moved + 4 * 12 * 128);
    std::memset(reinterpret_cast<uint8_t*>(moved), 0xEE, 4 * 12 * 128);
    const uint32_t id[3] = {1, 1, 1};
    // Ids are written before the reset, so the loop below also shows that the reset does not keep
    // them.
    context.SetThreadGroupId(id, 1);
    context.ResetThreadData(1);
    for (uint32_t byte = 0; byte < 4 * 12 * 128; byte += 4) {
        ASSERT_EQ(Word32(reinterpret_cast<uint8_t*>(moved) + byte), 0u) << byte;
    }
}

TEST_F(UnifiedShaderContextTest, ResetClearsEveryThreadBlockOfTheInstanceOnly)
{
    ShaderContextLayout layout = GetLayout(ContextFamily::Compute, 1);
    layout.SetThreadGroupDims(3, 1, 1);
    // 96 bytes are the size of one block, and three threads at width 1 need three of them.
    layout.SetThreadDataSize(96);
    UnifiedShaderContext<1> context(ComputeHead(1), 2);
    context.Build(layout, false);
    uint8_t* data[2];
    for (uint32_t instance = 0; instance < 2; ++instance) {
        data[instance] = reinterpret_cast<uint8_t*>(Word(context.GetInstanceRecord(instance) + 8));
        EXPECT_EQ(Word(context.GetInstanceRecord(instance) + 24), reinterpret_cast<uint64_t>(data[instance]) + 3 * 96);
        std::memset(data[instance], 0x77, 3 * 96);
    }
    context.ResetThreadData(1);
    // Index 2 lies past the last instance; the call must do nothing, and the loop below confirms
    // that instance 0 still holds its pattern.
    context.ResetThreadData(2);
    for (uint32_t byte = 0; byte < 3 * 96; ++byte) {
        ASSERT_EQ(data[1][byte], 0) << byte;
        ASSERT_EQ(data[0][byte], 0x77) << byte;
    }
}

} // namespace
