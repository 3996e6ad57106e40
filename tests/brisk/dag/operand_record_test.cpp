#include "brisk/dag/const_val.h"
#include "brisk/dag/operand_record.h"
#include "brisk/dag/pointer_list.h"
#include "brisk/interface/brisk_exception.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

namespace WGFShaderCompiler {
namespace {

OperandRecord Immediate(uint32_t kind, std::initializer_list<uint32_t> words, uint8_t vector)
{
    OperandRecord record = {};
    std::vector<uint32_t> values(words);
    values.resize(4);
    SetImmediateVector(record, values.data(), kind);
    record.VectorFlag = vector;
    return record;
}

TEST(OperandRecord, AnImmediateIsANumberKindOfTheImmediateClass)
{
    OperandRecord record = {};
    record.Kind = ValueKind::Address;
    record.Class = OperandClass::Immediate;
    EXPECT_FALSE(IsValidQuadOperand(record));
    record.Kind = ValueKind::Float;
    record.Class = OperandClass::RegisterWord;
    EXPECT_FALSE(IsValidQuadOperand(record));
    SetDoubleImmediate(record, 0x4000000000000001);
    EXPECT_TRUE(IsValidQuadOperand(record));
    EXPECT_EQ(record.Double(), 0x4000000000000001u);

    uint32_t kind = 99;
    uint32_t words[4] = {7, 7, 7, 7};
    EXPECT_TRUE(GetImmediateVector(OperandRecord{}, kind, words)); // empty: nothing written
    EXPECT_EQ(kind, 99u);
    EXPECT_EQ(words[0], 7u);
    record.Class = OperandClass::Temp;
    EXPECT_FALSE(GetImmediateVector(record, kind, words));
}

TEST(OperandRecord, ReplicatedImmediatesDifferInTheirVectorFlag)
{
    const uint32_t words[4] = {5, 6, 7, 8};
    OperandRecord integer = {};
    SetIntImmediateVector(integer, words, 0);
    OperandRecord real = {};
    SetFloatImmediateVector(real, words, 0);
    for (const OperandRecord* record : {&integer, &real}) {
        EXPECT_EQ(std::vector<uint32_t>(record->Value, record->Value + 4), (std::vector<uint32_t>{5, 5, 5, 5}));
    }
    EXPECT_EQ(integer.VectorFlag, 0);
    EXPECT_EQ(real.VectorFlag, 1);

    uint32_t kind = 0;
    uint32_t out[4] = {};
    ASSERT_TRUE(GetImmediateVector(Immediate(ValueKind::Integer, {3, 4}, 0), kind, out));
    EXPECT_EQ(std::vector<uint32_t>(out, out + 4), (std::vector<uint32_t>{3, 3, 3, 3}));
}

TEST(OperandRecord, WidthCodes)
{
    const std::pair<uint8_t, uint32_t> codes[] = {{0, 0}, {1, 1}, {2, 2}, {4, 3}, {8, 4}, {3, 5}, {16, 5}, {255, 5}};
    for (auto [mask, code] : codes) {
        EXPECT_EQ(GetWidthCode(mask), code) << int(mask);
    }
    EXPECT_FALSE(IsSupportedWidth(3));
    EXPECT_TRUE(IsSupportedWidth(8));
    EXPECT_EQ(Log2Width(8), 3u);
    for (auto refuse : {+[] { (void)Log2Width(3); }, +[] { (void)IsSupportedWidth(0); }}) {
        try {
            refuse();
            ADD_FAILURE() << "accepted";
        } catch (const BriskException& exception) {
            EXPECT_EQ(exception.Code(), BriskCode::Internal);
        }
    }
}

TEST(OperandRecord, MaskedComponentsAreEqualOnlyWhereTheMaskLooks)
{
    OperandRecord record = Immediate(ValueKind::Integer, {1, 2, 2, 2}, 1);
    uint32_t word = 0;
    EXPECT_EQ(AreMaskedComponentsEqual(record, 0xE, word), 1u);
    EXPECT_EQ(word, 2u);
    word = 77;
    EXPECT_EQ(AreMaskedComponentsEqual(record, 0x3, word), 0u);
    EXPECT_EQ(word, 77u);
}

TEST(TempIdentifierManager, NumbersOnlyTheValueKinds)
{
    TempIdentifierManager identifiers;
    OperandRecord record = {};
    identifiers.NewTemp(record, ValueKind::Float);
    identifiers.NewTemp(record, 9);
    EXPECT_EQ(record.Kind, ValueKind::None);
    EXPECT_EQ(record.Class, OperandClass::Temp);
    identifiers.NewTemp(record, ValueKind::Address);
    EXPECT_EQ(record.Value[0], 1u);
    identifiers.ResetTempIds();
    identifiers.NewTemp(record, ValueKind::Integer);
    EXPECT_EQ(record.Value[0], 0u);
}

TEST(PointerList, RemoveAllAlsoTakesTheEntryMovedIntoAFreedPlace)
{
    int a = 0, b = 0, c = 0;
    PointerListOf<int> list;
    for (int* entry : {&a, &b, &c, &a, &b, &a}) {
        list.Append(entry);
    }
    list.RemoveAll(&a); // the last entry, itself an a, is moved into the first a's place
    EXPECT_FALSE(list.Contains(&a));
    EXPECT_EQ(list.Count(), 3u);
    list.Remove(&b);
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(list.Contains(&b));
    EXPECT_THROW((void)list.At(2), WGFShaderCompilerEncoder::EListOutOfRange);
    PointerListOf<int> copy = list;
    list.Clear();
    EXPECT_EQ(copy.Count(), 2u);
}

TEST(ConstVal, FreshValuesArePoisoned)
{
    ConstValScalar scalar;
    EXPECT_EQ(*scalar.GetUInt64(0), kConstValPoison);
    EXPECT_EQ(*scalar.GetUInt32(0), 0x0F00DBADu);
    ConstValPacked packed;
    EXPECT_TRUE(packed.AllEqualUInt32(0x0F00DBAD));
    std::unique_ptr<ConstVal> twin(packed.CreateNew());
    EXPECT_TRUE(twin->AllEqualUInt64(kConstValPoison));
    EXPECT_EQ(twin->GetComponentCount(), 4u);
}

TEST(ConstVal, ReadsImmediateRecords)
{
    ConstValPacked packed;
    packed.FromOperand(Immediate(ValueKind::Float, {0x3F800000, 2, 3, 4}, 0));
    EXPECT_TRUE(packed.AllEqualFloat(1.0f));
    packed.FromOperand(Immediate(ValueKind::Integer, {1, 2, 3, 4}, 1));
    EXPECT_EQ(*packed.GetInt32(3), 4);
    packed.FromOperand(Immediate(ValueKind::Double, {0, 0x3FF00000, 0, 0x40000000}, 0));
    EXPECT_TRUE(packed.AllEqualDouble(1.0));
    packed.FromOperand(Immediate(ValueKind::Double, {0, 0x3FF00000, 0, 0x40000000}, 1));
    EXPECT_EQ(*packed.GetDouble(1), 2.0);

    OperandRecord place = {};
    place.Kind = ValueKind::Float;
    place.Class = OperandClass::TempLocation;
    packed.FromOperand(place);
    EXPECT_TRUE(packed.AllEqualUInt64(kConstValPoison));

    ConstValScalar scalar;
    scalar.FromOperand(Immediate(ValueKind::Integer, {5}, 0));
    EXPECT_EQ(*scalar.GetUInt64(0), 0x0F00DBAD00000005u); // the high half keeps what it held
}

TEST(ConstVal, ComparesEveryLaneInOrder)
{
    ConstValPacked packed;
    const uint32_t lanes[4] = {1, 2, 2, 2};
    for (uint32_t i = 0; i < 4; ++i) {
        *packed.UInt32At(i) = lanes[i];
    }
    EXPECT_FALSE(packed.AllEqualUInt32(1));
    EXPECT_FALSE(packed.AllNotEqualUInt32(1));

    ConstValScalar scalar;
    scalar.SetFloat(-0.0f);
    EXPECT_TRUE(scalar.AllEqualFloat(0.0f));
    *scalar.UInt32At(0) = 0x7FC00000;
    EXPECT_FALSE(scalar.AllEqualFloat(std::bit_cast<float>(0x7FC00000u)));
    EXPECT_TRUE(scalar.AllNotEqualFloat(std::bit_cast<float>(0x7FC00000u)));
}

TEST(ConstVal, FlushesDenormalsToASignedZero)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x80000001, 0x80000000}, {0x007FFFFF, 0}, {0x00800000, 0x00800000}, {0x7F800001, 0x7F800001}};
    for (auto [in, out] : cases) {
        ConstValScalar value;
        *value.UInt32At(0) = in;
        value.FlushDenormals();
        EXPECT_EQ(*value.GetUInt32(0), out) << std::hex << in;
    }
}

TEST(ConstVal, ScalarCopiesAndVectorsTouchOnlyTheLowLane)
{
    ConstValScalar source;
    source.SetDouble(1.0); // 0x3FF0000000000000
    ConstValScalar target;
    target.SetDouble(-2.0); // 0xC000000000000000
    target.Assign(source);
    EXPECT_EQ(*target.GetUInt64(0), 0xC000000000000000u);

    ConstValScalar one;
    one.SetFloat(1.0f);
    __m128i vector;
    one.GetVector32(vector);
    alignas(16) uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), vector);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 4), (std::vector<uint32_t>{0x3F800000, 0, 0, 0}));
    uint32_t high = static_cast<uint32_t>(*one.GetUInt64(0) >> 32);
    one.SetVector32(_mm_setr_epi32(0x40000000, 0x40400000, 0x40800000, 0x40A00000));
    EXPECT_EQ(*one.GetFloat(0), 2.0f);
    EXPECT_EQ(static_cast<uint32_t>(*one.GetUInt64(0) >> 32), high);

    std::unique_ptr<ConstVal> clone(one.Clone());
    EXPECT_EQ(*clone->GetUInt64(0), *one.GetUInt64(0));
}

} // namespace
} // namespace WGFShaderCompiler
