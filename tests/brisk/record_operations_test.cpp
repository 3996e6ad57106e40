// Record arrays, copies that own their payloads, and the operand overlap test.
#include "brisk/interface/record_operations.h"

#include <gtest/gtest.h>

#include "plinth/allocator.h"

#include <cstring>
#include <iterator>
#include <new>

using namespace WGFShaderCompiler;

namespace {

constexpr uint32_t kIcbWords[] = {1, 2, 3, 4, 5, 6, 7, 8};

// Makes a record that owns a payload: the opcode marks it as an owner, and the size has to be
// stored before SetExtraData, which reads it to copy the words.
void MakeIcb(DecodedInstruction& record)
{
    record.Opcode = ToNumber(Opcode::CustomData);
    record.Values[DUDI::RecordValue::PayloadSize] = sizeof(kIcbWords);
    record.SetExtraData(kIcbWords);
}

TEST(RecordArray, KeepsItsCountAndStartsEmpty)
{
    DecodedInstruction* records = NewRecordArray(3);
    EXPECT_EQ(GetRecordArrayCount(records), 3u);
    DecodedInstruction empty;
    for (uint32_t index = 0; index < 3; ++index) {
        // Compares whole records, so each element must start out exactly like a default
        // constructed one.
        EXPECT_EQ(std::memcmp(&records[index], &empty, sizeof(empty)), 0);
    }
    ReleaseRecordArray(records);
    // The size in bytes of so many records does not fit in 64 bits. It has to be refused, not
    // wrapped round to a small allocation.
    EXPECT_THROW((void)NewRecordArray(UINT64_MAX / 2), std::bad_alloc);
}

// Only the second record has a payload, so the copy meets both kinds.
TEST(RecordArray, CopiesOwnTheirPayloads)
{
    DecodedInstruction* first = NewRecordArray(2);
    MakeIcb(first[1]);
    DecodedInstruction* second = NewRecordArray(2);
    CopyRecords(second, first, 2);
    ASSERT_NE(second[1].GetPayload(), first[1].GetPayload());
    ReleaseRecordArray(first);
    // Under the sanitizers a shared payload would be read after it was freed here.
    EXPECT_EQ(std::memcmp(second[1].GetPayload(), kIcbWords, sizeof(kIcbWords)), 0);
    ReleaseRecordArray(second);
}

// Values[2] shares its place with the payload pointer. For a thread group it holds the number 1,
// and following that as an address would crash; equal bytes show that it was copied as a plain
// value.
TEST(RecordArray, OnlyOwningOpcodesCopyTheWordsAt984AsAPayload)
{
    DecodedInstruction source;
    source.Opcode = ToNumber(Opcode::DclThreadGroup);
    source.Values[0] = 8;
    source.Values[1] = 2;
    source.Values[2] = 1; // z, not an address
    DecodedInstruction copy;
    CopyRecord(copy, source);
    EXPECT_EQ(std::memcmp(&copy, &source, sizeof(source)), 0);
}

TEST(RecordArray, HolderMovesOwnership)
{
    DecodedInstruction* records = NewRecordArray(1);
    MakeIcb(records[0]);
    COwnedRecordArray owner(records, true);
    // Both holders refer to one array, but only the first would release it.
    COwnedRecordArray borrower(records, false);
    // Taking the same array from an owner hands the ownership over without releasing anything.
    borrower = std::move(owner);
    EXPECT_TRUE(borrower.Owns());
    EXPECT_FALSE(owner.Owns());
    // A holder that gave up ownership still points at the array, so it may be read for as long as
    // the new owner keeps it.
    EXPECT_EQ(owner.Get(), records);

    COwnedRecordArray other(NewRecordArray(2), true);
    borrower = std::move(other); // releases the first array
    EXPECT_EQ(GetRecordArrayCount(borrower.Get()), 2u);
    // Moving a holder onto itself must neither release the array nor drop the ownership.
    borrower = std::move(borrower);
    EXPECT_TRUE(borrower.Owns());
}

TEST(RecordList, RoundTripKeepsOrderAndPayloads)
{
    DecodedInstruction* records = NewRecordArray(3);
    records[0].Opcode = ToNumber(Opcode::Mov);
    MakeIcb(records[1]);
    records[2].Opcode = ToNumber(Opcode::Ret);
    CRecordList list = MakeRecordList(records, 3);
    // The list is used after its source is gone, so it must hold copies of the payloads.
    ReleaseRecordArray(records);
    // Moves the last record to the front: mov, custom data, ret becomes ret, mov, custom data.
    list.Move(list.begin(), std::prev(list.end()));
    DecodedInstruction* back = RecordListToArray(list);
    ASSERT_EQ(GetRecordArrayCount(back), 3u);
    EXPECT_EQ(back[0].Opcode, ToNumber(Opcode::Ret));
    EXPECT_EQ(back[1].Opcode, ToNumber(Opcode::Mov));
    EXPECT_EQ(std::memcmp(back[2].GetPayload(), kIcbWords, sizeof(kIcbWords)), 0);
    // The array made from the list has a payload of its own too, so either one can be released
    // first.
    EXPECT_NE(back[2].GetPayload(), std::next(list.begin(), 2)->GetPayload());
    ReleaseRecordArray(back);
}

TEST(DeleteDecodedInstruction, SingleRecordFreesItsPayloadAndOnlyOnRequestItsMemory)
{
    // The block comes from the allocator that the deleting call returns memory to, which the
    // second half of the test depends on.
    void* block = D3D10::CAllocator::Allocate(sizeof(DecodedInstruction));
    auto* record = new (block) DecodedInstruction();
    MakeIcb(*record);
    // With no flags the record is destroyed and its payload freed, but the block remains.
    DUDI::DeleteDecodedInstruction(record, 0);
    // Destroyed but not freed: the block is still ours to free (the leak checker would see it otherwise).
    D3D10::CAllocator::Free(block);

    record = new (D3D10::CAllocator::Allocate(sizeof(DecodedInstruction))) DecodedInstruction();
    MakeIcb(*record);
    DUDI::DeleteDecodedInstruction(record, DUDI::kDeleteFreesMemory);
    // A null pointer is accepted, even with the array flag.
    DUDI::DeleteDecodedInstruction(nullptr, DUDI::kDeleteArray | DUDI::kDeleteFreesMemory);
}

TEST(SetExtraData, ReplacesThePayload)
{
    DecodedInstruction record;
    MakeIcb(record);
    void* before = record.GetPayload();
    // A size of zero with no source still yields a payload that is not null and differs from the
    // old one.
    record.Values[DUDI::RecordValue::PayloadSize] = 0;
    record.SetExtraData(nullptr);
    EXPECT_NE(record.GetPayload(), nullptr);
    EXPECT_NE(record.GetPayload(), before);

    DecodedInstruction copy;
    CopyRecord(copy, record);
    // The words are copied even when they come from another record's payload, so the two do not
    // end up sharing it.
    copy.SetExtraData(record.GetPayload());
    EXPECT_NE(copy.GetPayload(), record.GetPayload());
}

TEST(Operand, ImmediateComponents)
{
    SDecodedOperand operand{};
    operand.Immediates[0] = 7;
    operand.Immediates[2] = 9;
    // ComponentCount is a code, not a number: 1 means a single value, which is returned for every
    // component asked for.
    operand.ComponentCount = 1;
    for (uint32_t component = 0; component < 4; ++component) {
        EXPECT_EQ(operand.GetImmediateComponent(component), 7u);
    }
    // Code 2 means four components, so component 2 is read from its own place and gives 9. Code 0
    // means none and gives 0, although Immediates[0] holds 7.
    operand.ComponentCount = 2;
    EXPECT_EQ(operand.GetImmediateComponent(2), 9u);
    operand.ComponentCount = 0;
    EXPECT_EQ(operand.GetImmediateComponent(0), 0u);
    // The types 3 and 8 are indexable temps and constant buffers, which take a register number and
    // an element.
    EXPECT_TRUE(operand.IsTwoLevelIndexedType(3));
    EXPECT_TRUE(operand.IsTwoLevelIndexedType(8));
    EXPECT_FALSE(operand.IsTwoLevelIndexedType(22));
}

SDecodedOperand Register(uint32_t number)
{
    SDecodedOperand operand{};
    operand.Type = 0;
    operand.ComponentCount = 2;
    operand.IndexDimension = 1;
    operand.Indices[0].Immediate = static_cast<int32_t>(number);
    operand.Indices[0].Source = DUDI::kIndexSourceImmediate;
    return operand;
}

// Mode 2 selects a single component. Masked leaves the mode at 0, which stands for a mask.
SDecodedOperand Selected(uint32_t number, uint8_t component)
{
    SDecodedOperand operand = Register(number);
    operand.SelectionMode = 2;
    operand.SelectedComponent = component;
    std::memset(operand.Selectors, component, 4);
    return operand;
}

SDecodedOperand Masked(uint32_t number, uint32_t mask)
{
    SDecodedOperand operand = Register(number);
    operand.SetMask(mask);
    return operand;
}

TEST(OperandsOverlap, ComparesRegisterAndComponents)
{
    // Component 1 is y, mask bit 0x20. The mask 0x50 is x and z and misses it, while 0x30 is x and
    // y and contains it.
    EXPECT_FALSE(OperandsOverlap(Selected(3, 1), Masked(3, 0x50)));
    EXPECT_TRUE(OperandsOverlap(Selected(3, 1), Masked(3, 0x30)));
    EXPECT_FALSE(OperandsOverlap(Selected(3, 1), Masked(4, 0x30)));
    EXPECT_TRUE(OperandsOverlap(Masked(3, 0x30), Masked(3, 0x30)));
    // Two masks are not tested for shared bits: 0x30 and 0x10 have x in common and still give
    // false, while equal masks give true.
    EXPECT_FALSE(OperandsOverlap(Masked(3, 0x30), Masked(3, 0x10)));
    SDecodedOperand absolute = Selected(3, 0);
    absolute.Extended = 1;
    absolute.ExtendedType = 1;
    absolute.Modifier = 2;
    // Same register and component, but the modifier on one side makes the answer false. A false
    // result therefore does not prove that two operands touch different registers.
    EXPECT_FALSE(OperandsOverlap(Selected(3, 0), absolute));
    EXPECT_TRUE(OperandsOverlap(Selected(3, 0), Selected(3, 0)));
}

} // namespace
