#include "brisk/dag/basic_block.h"
#include "brisk/dag/const_val.h"
#include "brisk/dag/dag_container.h"
#include "brisk/interface/declarations.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace WGFShaderCompiler {
namespace {

OperandRecord Location(uint32_t slot)
{
    return OperandRecord{ValueKind::Float, OperandClass::TempLocation, {slot, 0, 0, 0}, 0};
}

OperandRecord FloatImmediate(uint32_t bits)
{
    OperandRecord record = {};
    SetFloatImmediate(record, bits);
    return record;
}

OperandRecord RegisterWord(uint32_t type, uint32_t index)
{
    return OperandRecord{ValueKind::Address, OperandClass::RegisterWord, {PackUpper16(type, index), 0, 0, 0}, 0};
}

struct SSource {
    ExpressionQuad* Definition;
    OperandRecord Record;
};

// One scalar block of a vertex shader with eight temporaries.
class ScalarBlockTest : public testing::Test {
protected:
    ScalarBlockTest()
    {
        m_Declarations.SetShaderStage(1);
        m_Declarations.SetAllocatedTempCount(8);
        m_Declarations.AssignTempSlots();
    }

    CBasicBlockScalar& Block() { return m_Block; }
    CDAGContainer& Dag() { return *m_Block.GetContainer(); }

    ExpressionQuad* Add(uint32_t opcode, std::initializer_list<SSource> operands)
    {
        ExpressionQuadScalar scratch;
        scratch.m_Opcode = opcode;
        uint32_t i = 0;
        for (const SSource& source : operands) {
            scratch.m_Operands[i].Record = source.Record;
            scratch.m_Operands[i].Definition = source.Definition;
            ++i;
        }
        TrimOperandCount(scratch);
        ExpressionQuad* quad = Dag().AppendQuad(scratch);
        for (uint32_t j = 0; j < quad->m_OperandCount; ++j) {
            if (ExpressionQuad* definition = quad->m_Operands[j].Definition) {
                definition->m_Users.Append(quad);
            }
        }
        return quad;
    }
    ExpressionQuad* Load(uint32_t slot) { return Add(QOP_LOAD_FLOAT, {{nullptr, {}}, {nullptr, Location(slot)}}); }
    ExpressionQuad* Store(ExpressionQuad* value, uint32_t slot)
    {
        return Add(QOP_STORE_FLOAT, {{value, {}}, {nullptr, Location(slot)}});
    }
    std::vector<uint32_t> Schedule()
    {
        std::vector<uint32_t> order;
        for (uint32_t i = 0; i < Dag().GetOrderCount(); ++i) {
            order.push_back(Dag().GetOrderEntry(i));
        }
        return order;
    }
    static uint32_t Position(const std::vector<uint32_t>& order, const ExpressionQuad* quad)
    {
        return static_cast<uint32_t>(std::find(order.begin(), order.end(), quad->m_Index) - order.begin());
    }

    CDeclarations m_Declarations;
    CBasicBlockScalar m_Block{&m_Declarations, 1, 9};
};

TEST_F(ScalarBlockTest, RemovesUnusedChainsAndSchedulesOperandsFirst)
{
    ExpressionQuad* x = Load(0);
    ExpressionQuad* y = Load(4);
    ExpressionQuad* sum = Add(QOP_ADD, {{nullptr, {}}, {x, {}}, {y, {}}});
    ExpressionQuad* unused = Add(QOP_MUL, {{nullptr, {}}, {sum, {}}, {nullptr, FloatImmediate(0x40000000)}});
    Add(QOP_SQRT, {{nullptr, {}}, {unused, {}}});
    ExpressionQuad* store = Store(sum, 8);

    Dag().RemoveDeadQuads();
    EXPECT_TRUE(unused->IsDead());
    EXPECT_EQ(Dag().GetQuad(4)->m_Opcode, QOP_NONE); // the square root that fed nothing
    EXPECT_FALSE(store->IsDead());                   // every register is live after a block that has not been analysed
    std::vector<uint32_t> order = Schedule();
    ASSERT_EQ(order.size(), 4u);
    EXPECT_LT(Position(order, x), Position(order, sum));
    EXPECT_LT(Position(order, y), Position(order, sum));
    EXPECT_LT(Position(order, sum), Position(order, store));
    EXPECT_FALSE(sum->m_Users.Contains(unused));
}

TEST_F(ScalarBlockTest, KillsStoresThatNothingReadsButKeepsOutputs)
{
    ASSERT_FALSE(Block().UpdateLiveness()); // no successor: nothing is live at the end
    ExpressionQuad* value = Load(0);
    ExpressionQuad* temp = Store(value, 4);
    ExpressionQuad* output =
        Add(QOP_ADDR_REG, {{nullptr, {}}, {nullptr, RegisterWord(DUDI::ToNumber(DUDI::OperandType::Output), 0)}});
    ExpressionQuad* written = Add(QOP_STORE_FLOAT_AT, {{value, {}}, {output, {}}});
    Dag().ScheduleQuads(true);
    EXPECT_TRUE(temp->IsDead());
    EXPECT_FALSE(written->IsDead());
    EXPECT_TRUE(Block().IsLiveOut(written));
    EXPECT_EQ(Schedule().size(), 3u);
}

TEST_F(ScalarBlockTest, OrderingPredecessorsKeepEmitsInOrder)
{
    std::vector<ExpressionQuad*> emits;
    for (int i = 0; i < 5; ++i) {
        emits.push_back(Add(QOP_EMIT, {}));
        if (i > 0) {
            emits[i]->m_OrderingPredecessors.Append(emits[i - 1]);
        }
    }
    Dag().ScheduleQuads(false);
    std::vector<uint32_t> order = Schedule();
    ASSERT_EQ(order.size(), 5u);
    for (int i = 1; i < 5; ++i) {
        EXPECT_LT(Position(order, emits[i - 1]), Position(order, emits[i]));
    }
}

TEST_F(ScalarBlockTest, QuadsStayInPlaceAsChunksAreAdded)
{
    std::vector<ExpressionQuad*> quads;
    for (uint32_t i = 0; i < 3 * kQuadChunkSize + 1; ++i) {
        quads.push_back(Load(i % 32));
    }
    for (uint32_t i = 0; i < quads.size(); ++i) {
        EXPECT_EQ(Dag().GetQuad(i), quads[i]);
        EXPECT_EQ(quads[i]->m_Index, static_cast<int32_t>(i));
    }
    EXPECT_EQ(Dag().GetQuadCount(), quads.size());
}

// A table that cannot grow throws the allocation failure that the compile reports as memory running out, and keeps the
// quads already stored in place: the block can be appended to again once memory is there.
TEST_F(ScalarBlockTest, AQuadTableThatCannotGrowKeepsItsQuads)
{
    std::vector<ExpressionQuad*> quads;
    size_t refused = 0;
    while (quads.size() < 5 * kQuadChunkSize) {
        bool struck = false;
        {
            const ::Test::CFailingAllocation refusal(0);
            try {
                quads.push_back(Load(static_cast<uint32_t>(quads.size() % 32)));
            } catch (const std::bad_alloc&) {
                // The refusal, as the compile sees it.
            }
            struck = refusal.Struck();
        }
        if (struck) {
            ++refused;
            quads.push_back(Load(static_cast<uint32_t>(quads.size() % 32)));
        }
    }
    EXPECT_GT(refused, 0u);
    for (const ExpressionQuad* quad : quads) {
        EXPECT_EQ(Dag().GetQuad(static_cast<uint32_t>(quad->m_Index)), quad);
    }
}

TEST_F(ScalarBlockTest, LivenessFlowsBackAcrossBlocks)
{
    CBasicBlockScalar later(&m_Declarations, 2, 9);
    Block().m_FallThrough = &later;
    Block().m_Jump = &later; // one edge, counted once
    Store(Load(1), 4);
    ExpressionQuadScalar scratch;
    scratch.m_Opcode = QOP_LOAD_FLOAT;
    scratch.m_Operands[1].Record = Location(4);
    later.GetContainer()->AppendQuad(scratch);
    scratch.m_Operands[1].Record = Location(9);
    later.GetContainer()->AppendQuad(scratch);

    EXPECT_TRUE(later.UpdateLiveness());
    EXPECT_TRUE(Block().UpdateLiveness());
    EXPECT_TRUE(TestSlot(Block().m_LiveOut, 4));
    EXPECT_TRUE(TestSlot(Block().m_LiveOut, 9));
    EXPECT_FALSE(TestSlot(Block().m_LiveIn, 4)); // defined here
    EXPECT_TRUE(TestSlot(Block().m_LiveIn, 9));
    EXPECT_TRUE(TestSlot(Block().m_LiveIn, 1));
    EXPECT_FALSE(Block().UpdateLiveness());
}

TEST(BasicBlock, ThreadIdsVaryAndGroupIdsOnlyWhenTheyFlowIn)
{
    CDeclarations declarations;
    declarations.SetShaderStage(5);
    declarations.SetAllocatedTempCount(2);
    declarations.AssignTempSlots();
    CBasicBlockScalar block(&declarations, 0, declarations.GetTotalTempRegisterCount());
    ExpressionQuadScalar load;
    load.m_Opcode = QOP_LOAD_INT;
    load.m_Operands[1].Record = Location(declarations.GetTempSlot(-1, declarations.GetThreadIdTemp(), 0));
    EXPECT_TRUE(block.IsVarying(&load));
    load.m_Operands[1].Record = Location(declarations.GetTempSlot(-1, declarations.GetThreadGroupIdTemp(), 0));
    EXPECT_FALSE(block.IsVarying(&load));
    SetSlot(block.m_VaryingIn, load.GetSlot());
    EXPECT_TRUE(block.IsVarying(&load));
    EXPECT_FALSE(block.IsVarying(nullptr));
}

TEST(ExpressionQuad, ReplacingAQuadRedirectsEveryReadingOperand)
{
    ExpressionQuadScalar old, replacement, user, dependent;
    old.m_Opcode = QOP_ADD;
    user.m_Opcode = QOP_MUL;
    user.m_OperandCount = 3;
    user.m_Operands[1].Definition = &old;
    user.m_Operands[2].Definition = &old;
    old.m_Users.Append(&user);
    old.m_Users.Append(&user);
    old.m_ReverseDependencies.Append(&dependent);
    dependent.m_Dependencies.Append(&old);
    OperandRecord record = {};
    SetFloatImmediate(record, 0x3F800000);

    old.ReplaceUsesWith(&replacement, record);
    EXPECT_TRUE(old.IsDead());
    EXPECT_EQ(user.m_Operands[1].Definition, &replacement);
    EXPECT_EQ(user.m_Operands[2].Record, record);
    EXPECT_EQ(replacement.m_Users.Count(), 2u);
    EXPECT_TRUE(dependent.m_Dependencies.Contains(&replacement));
    EXPECT_FALSE(dependent.m_Dependencies.Contains(&old));

    replacement.RemoveUser(&user);
    EXPECT_FALSE(replacement.m_Visited);
    replacement.RemoveUser(&dependent); // not a user: leaves the list as it is
    replacement.RemoveUser(&user);
    EXPECT_TRUE(replacement.m_Visited);
    EXPECT_TRUE(replacement.HasOnlyUser(&user));
    EXPECT_FALSE(replacement.HasOnlyUser(nullptr));
}

TEST(ExpressionQuad, BecomesAConstantUnlessItHasTwoResults)
{
    ExpressionQuadScalar pair;
    pair.m_Opcode = QOP_IDIV_PAIR;
    const uint32_t words[2] = {3, 0};
    pair.MakeConstant(words, ValueKind::Integer);
    EXPECT_EQ(pair.m_Opcode, QOP_IDIV_PAIR);

    ExpressionQuadPacked sum, source;
    sum.m_Opcode = QOP_IADD;
    sum.m_Operands[1].Definition = &source;
    sum.m_Dependencies.Append(&source);
    const uint32_t lanes[4] = {1, 2, 3, 4};
    sum.MakeConstant(lanes, ValueKind::Integer);
    EXPECT_EQ(sum.m_Opcode, QOP_LOAD_INT);
    EXPECT_TRUE(sum.IsConstant());
    EXPECT_EQ(sum.m_Operands[1].Definition, nullptr);
    EXPECT_TRUE(sum.m_Dependencies.Empty());
    EXPECT_EQ(sum.m_Operands[1].Record.Value[3], 4u);

    // A source read through one component takes that component's word in all four.
    ExpressionQuadPacked user;
    user.m_Opcode = QOP_ADD;
    user.m_Operands[2].ReadMask = 4;
    ConstValPacked value;
    for (uint32_t i = 0; i < 4; ++i) {
        *value.UInt32At(i) = 10 + i;
    }
    user.ReplaceSourceWithConstant(2, value, ValueKind::Float, false);
    EXPECT_EQ(std::vector<uint32_t>(user.m_Operands[2].Record.Value, user.m_Operands[2].Record.Value + 4),
              (std::vector<uint32_t>{12, 12, 12, 12}));
}

TEST(ExpressionQuad, TrimsToTheLastOperandInUse)
{
    ExpressionQuadScalar quad;
    TrimOperandCount(quad);
    EXPECT_EQ(quad.m_OperandCount, 3u);
    quad.m_OperandCount = kQuadOperandSlots;
    quad.m_Operands[19].Record.Class = OperandClass::Immediate;
    TrimOperandCount(quad);
    EXPECT_EQ(quad.m_OperandCount, 20u);
    quad.m_Operands[19].Record.Class = OperandClass::None;
    quad.m_Operands[6].Record.Class = OperandClass::Temp;
    TrimOperandCount(quad);
    EXPECT_EQ(quad.m_OperandCount, 7u);
}

} // namespace
} // namespace WGFShaderCompiler
