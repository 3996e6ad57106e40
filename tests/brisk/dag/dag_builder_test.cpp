/*
 * Assembles small shaders, parses them into records, cuts these into blocks and checks the
 * expression DAGs that the scalar, packed and structure-of-arrays builders make. In BuilderTest,
 * Load fills the parser and the declarations, Build picks a builder by m_Mode.Kind and runs it,
 * and Quads or Count searches the blocks. Load clears the declarations first, so views, resources,
 * buffers and option bits set by hand go between Load and Build. Some tests instead bind a builder
 * to a finished block and insert quads directly. Generated programs are checked for sound links,
 * cycles and schedule order.
 */
#include "brisk/dag/dag_builder_scalar.h"

#include "brisk/dag/dag_builder_packed.h"

#include "brisk/dag/flow_graph.h"
#include "brisk/front/bytecode_parser.h"
#include "brisk/front/compile_stages.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"
#include "host/shader/assembler.h"
#include "host/shader/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace WGFShaderCompiler {
namespace {

namespace Ref = Host::Shader;
using enum Opcode;

// Stands in for the code generator while blocks are cut and built: it hands out increasing labels
// from 1, reports each binding as successful and emits nothing. No machine code is needed to
// inspect a DAG.
class CLabels final : public IBlockCodeGenerator {
public:
    uint32_t NewLabel() override { return m_Next++; }
    bool BindLabel(uint32_t) override { return true; }
    void EmitFunctionEntry() override {}
    void EmitFunctionExit() override {}
    void EmitCallFrameReserve() override {}
    void PatchCallFrames(bool) override {}
    uint32_t EmitFunctionPrologue(bool) override { return 0; }
    void BeginBlock(CBasicBlock&) override {}
    void EmitLoopHead() override {}
    void SetMaskingEnabled(uint8_t) override {}
    void SetInitMaskAtEntry(uint8_t) override {}

private:
    uint32_t m_Next = 1;
};

// Goes by the mnemonic, plus two opcodes tested by number. The loaders step over the leading run
// of declarations with it and treat the first other record as the start of the body.
bool IsDeclaration(uint32_t opcode)
{
    return GetOpcodeName(opcode).starts_with("dcl_") || opcode == ToNumber(CustomData) || opcode == ToNumber(HsDecls);
}

// The eight temps agree with the default temp count of Load, so r0 to r7 exist and r8 is the first
// register outside. A body is appended to this text and closed with ret.
constexpr const char* kHeader = "vs_5_0\ndcl_input v0.xyzw\ndcl_output o0.xyzw\ndcl_temps 8\n";

// A body and how many quads of one opcode it should leave.
struct SQuadCase {
    const char* Name;
    const char* Code;
    uint32_t Opcode;
    size_t Count;
};

// A shader's records, with the declarations the tests care about taken in by hand.
class BuilderTest : public testing::Test {
protected:
    // Loads one program whose body is a single run of records after the declarations. It may be
    // called again in the same test, since the parser and the declarations are filled afresh. It
    // returns void because the ASSERT macros need that.
    void Load(const std::string& text, uint32_t stage = 1, uint32_t temps = 8)
    {
        std::vector<uint32_t> tokens = Ref::Assemble(text).Tokens;
        uint32_t count = 0;
        ASSERT_EQ(m_Parser.Parse(tokens.data(), static_cast<uint32_t>(tokens.size()), &count), DUDI::kParseOk) << text;
        DecodedInstruction* records = m_Parser.GetRecords();
        uint32_t first = 0;
        // Cleared before anything is set, so that arrays, views and options of the previous case
        // do not leak into this one. The target is a pointer to m_Mode, so tests choose the mode
        // before they build.
        m_Declarations.Clear();
        m_Declarations.SetTarget(&m_Mode);
        m_Declarations.SetShaderStage(stage);
        m_Declarations.SetAllocatedTempCount(temps);
        // Stops at the first record that is no declaration and leaves its index in first. Just the
        // indexable temps are taken over; views and resources are declared by the tests that need
        // them.
        for (; first < count && IsDeclaration(records[first].Opcode); ++first) {
            const DecodedInstruction& record = records[first];
            if (record.Opcode == ToNumber(DclIndexableTemp)) {
                m_Declarations.DeclareTemp(record.Values[0], record.Values[1]);
            }
        }
        // Has to follow the loop, as the arrays declared there take part in the slot layout.
        m_Declarations.AssignTempSlots();
        // Points into the parser's records and does not copy them, which lets a test patch an
        // opcode through m_Code before Build.
        m_Code = records + first;
        m_Count = count - first;
    }
    // A hull shader's phases as the compile driver prepares them: each phase's declarations scanned, the phases
    // called from a dispatcher, and the labels numbered.
    void LoadHullPhases(const std::string& text)
    {
        std::vector<uint32_t> tokens = Ref::Assemble(text).Tokens;
        uint32_t count = 0;
        ASSERT_EQ(m_Parser.Parse(tokens.data(), static_cast<uint32_t>(tokens.size()), &count), DUDI::kParseOk) << text;
        // No array is declared by hand here and no temp count is set, unlike in Load: the two
        // preparation steps below work on the compiler's own declarations.
        m_Declarations.Clear();
        m_Declarations.SetTarget(&m_Mode);
        m_Declarations.SetShaderStage(ToNumber(ShaderStage::Hull));
        // Both steps are given count, and m_Count takes it after the second one. The order
        // matters: labels are resolved on the restructured records, not on the parsed ones.
        // m_Phases holds the resulting array, because m_Code points into it.
        m_Phases = COwnedRecordArray(RestructureHullShader(*m_Compiler, m_Parser.GetRecords(), count), true);
        m_Phases = COwnedRecordArray(ResolveLabelsAndInterfaceCalls(m_Declarations, m_Phases.Get(), count), true);
        m_Code = m_Phases.Get();
        m_Count = count;
    }
    // A body behind the common header, loaded and built.
    void BuildBody(const char* code, bool optimise = false)
    {
        // Wraps the body between the common header and a closing ret, so a case needs to spell out
        // only the instructions it is about.
        Load(std::string(kHeader) + code + "ret\n");
        Build(optimise);
    }
    // Cuts and translates every block; the optimisation follows only when asked.
    void Build(bool optimise = false)
    {
        // Kind 2 selects the structure-of-arrays builder, 1 the packed one, and other values the
        // scalar one. The structure-of-arrays builder is a scalar builder as well, so both can
        // take the scalar folder.
        CDAGBuilderScalar& scalar = m_Mode.Kind == 2 ? m_SoaBuilder : m_Builder;
        CDAGBuilder& builder = m_Mode.Kind == 1 ? static_cast<CDAGBuilder&>(m_PackedBuilder) : scalar;
        // The graph gets its declarations and its source of labels before the blocks are cut, and
        // the builder drops state from an earlier program before it sees the first block.
        m_Graph.Initialize(&m_Declarations);
        m_Graph.SetCodeGenerator(&m_Labels);
        builder.SetDeclarations(&m_Declarations);
        m_Folder.SetDeclarations(&m_Declarations);
        scalar.SetFolder(&m_Folder);
        builder.ResetBlockState(true);
        m_Graph.CutBlocks(m_Code, m_Count);
        // The pipeline builds the blocks itself, so the loop below must not run as well, or each
        // block would be translated twice.
        if (optimise) {
            m_Graph.RunBlockPipeline(builder);
            return;
        }
        for (CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
            // Blocks of a hull shader can belong to different phases, so the phase is set again
            // before each block is translated.
            m_Declarations.SetCurrentPhase(block->m_Phase);
            builder.BuildBlock(*block);
        }
    }
    // Collects matches over all blocks in program order and, within a block, in insertion order.
    // Tests use that order when they take the first or last match. The opcode is the sole test, so
    // a quad that an optimisation gave another opcode no longer counts.
    std::vector<ExpressionQuad*> Quads(uint32_t opcode) const
    {
        std::vector<ExpressionQuad*> found;
        for (CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
            CDAGContainer& dag = *block->GetContainer();
            for (uint32_t i = 0; i < dag.GetQuadCount(); ++i) {
                if (dag.GetQuad(i)->m_Opcode == opcode) {
                    found.push_back(dag.GetQuad(i));
                }
            }
        }
        return found;
    }
    size_t Count(uint32_t opcode) const { return Quads(opcode).size(); }

    // The first field is the form that Build switches on: 0 scalar, 1 packed, 2 structure of
    // arrays.
    CodeGenMode m_Mode{0, 1, 1};
    DUDI::CBytecodeParser m_Parser;
    // The compiler owns the declarations that its hull-shader preparation fills.
    std::unique_ptr<CShaderCompiler> m_Compiler = std::make_unique<CShaderCompiler>(nullptr, nullptr);
    // Refers to an object inside m_Compiler, so m_Compiler has to be declared, and thereby
    // initialised, before this line.
    CDeclarations& m_Declarations = m_Compiler->Declarations();
    // Keeps the rewritten records of a hull shader alive; for other stages m_Code points into the
    // parser instead.
    COwnedRecordArray m_Phases;
    CLabels m_Labels;
    CFlowGraph m_Graph;
    CDAGBuilderScalar m_Builder;
    CDAGBuilderSOA m_SoaBuilder;
    CDAGBuilderPacked m_PackedBuilder;
    ConstantFolderScalar m_Folder;
    // The first record after the declarations and the number of records from there on; neither
    // owns anything.
    DecodedInstruction* m_Code = nullptr;
    uint32_t m_Count = 0;
};

TEST_F(BuilderTest, ValueNumberingSharesEqualComputations)
{
    // Each row counts the quads left after a plain build. Swapped factors share one product, but
    // r1 / r2 and r2 / r1 are two quotients. imin(x, x) is x, so no quad remains. 1.0 and the
    // integer 0x3f800000 are the same 32 bits and need one literal. The two rcp are both 1.0
    // divided by r1.x, hence one division.
    const SQuadCase cases[] = {
        {"two equal adds", "add r0.x, r1.x, r2.x\nadd r3.x, r1.x, r2.x\n", QOP_ADD, 1},
        {"a product with its operands swapped", "mul r0.x, r1.x, r2.x\nmul r3.x, r2.x, r1.x\n", QOP_MUL, 1},
        {"a quotient with its operands swapped", "div r0.x, r1.x, r2.x\ndiv r3.x, r2.x, r1.x\n", QOP_DIV, 2},
        {"imin of a value with itself", "imin r0.x, r1.x, r1.x\n", QOP_IMIN, 0},
        // A float min flushes a denormal that the value itself keeps.
        {"min of a value with itself", "min r0.x, r1.x, r1.x\n", QOP_MIN, 1},
        {"a stored value is read back without a load", "mov r0.x, v0.x\nmov r1.x, r0.x\n", QOP_LOAD_FLOAT, 0},
        {"one load of r1.x for four components", "mov r0, r1.xxxx\n", QOP_LOAD_FLOAT, 1},
        {"mad is a product and a sum", "mad r0.x, r1.x, r2.x, r3.x\nmul r4.x, r1.x, r2.x\n", QOP_MUL, 1},
        {"equal bits share one literal", "mov r0.x, l(1.0)\niadd r1.x, r2.x, l(0x3f800000)\n", QOP_LOAD_FLOAT, 1},
        {"rcp twice", "rcp r0.x, r1.x\nrcp r2.x, r1.x\n", QOP_DIV, 1},
    };
    for (const SQuadCase& row : cases) {
        SCOPED_TRACE(row.Name);
        BuildBody(row.Code);
        std::vector<ExpressionQuad*> quads = Quads(row.Opcode);
        // A load of r1 to r3 reads from before the block; the others are what the case is about.
        size_t count = std::count_if(quads.begin(), quads.end(), [](const ExpressionQuad* quad) {
            return !(IsDirectLoad(quad->m_Opcode) && quad->m_Operands[1].Record.Class == OperandClass::TempLocation &&
                     CDeclarations::SlotToRegister(quad->GetSlot()) >= 1 &&
                     CDeclarations::SlotToRegister(quad->GetSlot()) <= 3 &&
                     quad->m_Operands[1].Record.Value[0] % 4 != 0);
        });
        // Rows about loads compare the unfiltered total, so mov r0, r1.xxxx may leave one load in
        // all and the read-back row none.
        EXPECT_EQ(row.Opcode == QOP_LOAD_FLOAT ? quads.size() : count, row.Count);
    }
}

TEST_F(BuilderTest, OverwrittenStoresGoUnlessALoadReadsThem)
{
    // Two stores of r0.x: the first goes when only a forwarded load stands between them.
    Load(std::string(kHeader) + "mov r0.x, v0.x\nmov r1.x, r0.x\nmov r0.x, v0.y\nret\n");
    // The middle move takes v0.x from the value of the first store, not from the register. Nothing
    // then reads that store, and the third instruction overwrites it.
    Build();
    EXPECT_EQ(Count(QOP_STORE_FLOAT), 2u); // r1.x and the second r0.x
}

// Binds the builder to a block for quads handed in directly.
struct SBinder : CDAGBuilderScalar {
    // Resets the tracked state and then points the builder at an existing container, reached
    // through the derived type. InsertQuad calls after this add to that block, with no record
    // behind them.
    static void Bind(CDAGBuilderScalar& builder, CDAGContainer& container)
    {
        builder.ResetBlockState(false);
        static_cast<SBinder&>(builder).m_Container = &container;
    }
};

// Makes a temp record of a chosen number. The numbers are written out by the tests, so each needs
// one that its block does not use yet.
OperandRecord Temp(uint32_t id, uint32_t kind = ValueKind::Integer)
{
    return OperandRecord{kind, OperandClass::Temp, {id, 0, 0, 0}, 0};
}

TEST_F(BuilderTest, ALoadOfAnotherWidthKeepsTheStoreItReads)
{
    // Folding leaves stores of immediates; a double load of r0.xy between two of them reads the first.
    Load(std::string(kHeader) + "ret\n");
    // A program of nothing but ret is enough to get a real block, whose container then receives
    // the quads made by hand.
    Build();
    CDAGContainer& dag = *m_Graph.GetFirstBlock()->GetContainer();
    SBinder::Bind(m_Builder, dag);
    OperandRecord place{
        ValueKind::Float, OperandClass::TempLocation, {m_Declarations.GetTempSlot(-1, 0, 0), 0, 0, 0}, 0};
    // InsertQuad works from a local quad, so the block's own copy is fetched from the end of the
    // container. That copy is what later insertions can mark dead or link.
    auto store = [&](uint32_t bits) {
        ExpressionQuadScalar quad;
        quad.m_Opcode = QOP_STORE_FLOAT;
        SetFloatImmediate(quad.m_Operands[0].Record, bits);
        quad.m_Operands[1].Record = place;
        m_Builder.InsertQuad(quad);
        return dag.GetQuad(dag.GetQuadCount() - 1);
    };
    ExpressionQuad* first = store(0x3F800000);
    ExpressionQuadScalar wide;
    wide.m_Opcode = QOP_LOAD_DOUBLE;
    wide.m_Operands[0].Record = Temp(50000, ValueKind::Double);
    wide.m_Operands[1].Record = place;
    // Same slot, wider kind: from r0.x a double covers x and y, so it overlaps the float store
    // without being the same access and cannot simply take the stored value.
    wide.m_Operands[1].Record.Kind = ValueKind::Double;
    m_Builder.InsertQuad(wide);
    ExpressionQuad* load = dag.GetQuad(dag.GetQuadCount() - 1);
    ExpressionQuad* second = store(0x40000000);
    // The second store writes the same place, yet the first must live, because the load in between
    // needs its value. The two dependencies fix the order: first store, load, second store.
    EXPECT_EQ(first->m_Opcode, QOP_STORE_FLOAT);
    EXPECT_TRUE(load->m_Dependencies.Contains(first));
    EXPECT_TRUE(second->m_Dependencies.Contains(load));
    // Without a load between them the first store goes.
    ExpressionQuad* third = store(0x40400000);
    EXPECT_TRUE(second->IsDead());
    EXPECT_FALSE(third->IsDead());
}

TEST_F(BuilderTest, MemoryAccessesAreNeverMerged)
{
    Load(std::string(kHeader) + "ret\n");
    Build();
    CDAGContainer& dag = *m_Graph.GetFirstBlock()->GetContainer();
    m_Builder.ResetBlockState(false);
    // The block already holds what ret left, so the test compares growth and not totals.
    uint32_t before = dag.GetQuadCount();
    const uint32_t opcodes[] = {
        QOP_LD_RAW,     QOP_LD_STRUCTURED,       QOP_LD_UAV_TYPED,       QOP_ATOMIC,
        QOP_IMM_ATOMIC, QOP_IMM_ATOMIC_CMP_EXCH, QOP_IMM_ATOMIC_COUNTER, QOP_ATOMIC_CMP_STORE_TYPED};
    // The builder adds to the block it is bound to.
    SBinder::Bind(m_Builder, dag);
    ExpressionQuadScalar result;
    result.m_Opcode = QOP_RESULT;
    OperandRecord temp = {};
    TempIdentifierManager identifiers;
    for (uint32_t opcode : opcodes) {
        // Two copies that differ in their result temp alone. Merging equal computations would keep
        // one of them, which would be wrong here: memory can change between two reads, and each
        // atomic has an effect of its own.
        for (int copy = 0; copy < 2; ++copy) {
            ExpressionQuadScalar quad;
            quad.m_Opcode = opcode;
            SetIntImmediate(quad.m_Operands[6].Record, 1);
            SetIntImmediate(quad.m_Operands[10].Record, 5);
            // opcode * 2 + copy gives each quad its own temp number across both loops, so no
            // insertion redefines the result of another.
            quad.m_Operands[0].Record =
                OperandRecord{ValueKind::Integer, OperandClass::Temp, {9000u + opcode * 2 + copy, 0, 0, 0}, 0};
            m_Builder.InsertQuad(quad);
        }
    }
    // Eight opcodes, two copies each: the block has to grow by exactly 16 quads.
    EXPECT_EQ(dag.GetQuadCount() - before, 2 * std::size(opcodes));
    (void)temp;
    (void)identifiers;
    (void)result;
}

TEST_F(BuilderTest, EveryViewAccessOfAProgramStays)
{
    // Two views, a raw one in u0 and a structured one in u1 with a stride of 4, so one header
    // serves all rows.
    const char* header = "cs_5_0\ndcl_globalFlags refactoringAllowed\ndcl_uav_raw u0\ndcl_uav_structured u1, 4\n"
                         "dcl_temps 4\ndcl_thread_group 4, 1, 1\n";
    // In each row the second access has the same operands as the first. It may not reuse the
    // earlier result: a store can lie between, and two additions of 1 must add 2.
    const SQuadCase cases[] = {
        {"a reload after a store",
         "ld_raw r0.x, l(0), u0.xxxx\nstore_raw u0.x, l(0), r1.x\nld_raw r2.x, l(0), u0.xxxx\n", QOP_LD_RAW, 2},
        {"two additions", "atomic_iadd u0, l(0), l(1)\natomic_iadd u0, l(0), l(1)\n", QOP_ATOMIC, 2},
        {"two returning additions", "imm_atomic_iadd r0.x, u0, l(0), l(1)\nimm_atomic_iadd r1.x, u0, l(0), l(1)\n",
         QOP_IMM_ATOMIC, 2},
        {"two allocations", "imm_atomic_alloc r0.x, u1\nimm_atomic_alloc r1.x, u1\n", QOP_IMM_ATOMIC_COUNTER, 2},
        {"a structured reload",
         "ld_structured r0.x, l(1), l(0), u1.xxxx\nstore_structured u1.x, l(1), l(0), r2.x\n"
         "ld_structured r3.x, l(1), l(0), u1.xxxx\n",
         QOP_LD_STRUCTURED, 2},
    };
    for (uint32_t form : {0u, 1u}) {
        m_Mode = CodeGenMode{form, 1, 1};
        for (const SQuadCase& row : cases) {
            SCOPED_TRACE(std::string(row.Name) + (form == 1 ? " packed" : " scalar"));
            Load(std::string(header) + row.Code + "ret\n", 5, 4);
            // Load skips the view declarations of the text, so both views are entered here, after
            // Load has cleared the old ones and before Build looks them up. The 4 for u1 is the
            // stride given in the header.
            m_Declarations.DeclareUnorderedAccessView(0, 11, 0);
            m_Declarations.DeclareUnorderedAccessView(1, 12, 4);
            Build();
            EXPECT_EQ(Count(row.Opcode), row.Count);
        }
    }
}

TEST_F(BuilderTest, ResultCopiesOrderTheAtomicsAfterThem)
{
    Load(std::string(kHeader) + "ret\n");
    Build();
    CDAGContainer& dag = *m_Graph.GetFirstBlock()->GetContainer();
    for (uint32_t opcode : {QOP_ATOMIC, QOP_ATOMIC_CMP_STORE, QOP_IMM_ATOMIC, QOP_IMM_ATOMIC_CMP_EXCH}) {
        // Starts each round without tracked state, so the atomic can be ordered only after the
        // copy made in this round, although all rounds fill the same block.
        m_Builder.ResetBlockState(false);
        SBinder::Bind(m_Builder, dag);
        ExpressionQuadScalar copy;
        copy.m_Opcode = QOP_RESULT;
        // The bases 10000, 20000 and 30000 plus the opcode keep source, copy and atomic temps
        // apart from each other and between rounds.
        copy.m_Operands[1].Record =
            OperandRecord{ValueKind::Integer, OperandClass::Temp, {10000u + opcode, 0, 0, 0}, 0};
        copy.m_Operands[0].Record =
            OperandRecord{ValueKind::Integer, OperandClass::Temp, {20000u + opcode, 0, 0, 0}, 0};
        SetIntImmediate(copy.m_Operands[2].Record, 1);
        m_Builder.InsertQuad(copy);
        ExpressionQuad* anchor = dag.GetQuad(dag.GetQuadCount() - 1);
        ExpressionQuadScalar atomic;
        atomic.m_Opcode = opcode;
        atomic.m_Operands[0].Record =
            OperandRecord{ValueKind::Integer, OperandClass::Temp, {30000u + opcode, 0, 0, 0}, 0};
        m_Builder.InsertQuad(atomic);
        // The atomic reads nothing from the copy, so no operand link orders the two. The ordering
        // predecessor is what stops the scheduler from moving the atomic ahead of it.
        EXPECT_TRUE(dag.GetQuad(dag.GetQuadCount() - 1)->m_OrderingPredecessors.Contains(anchor)) << opcode;
    }
}

TEST_F(BuilderTest, TracksTheWholeLayoutOfALargeHullPhase)
{
    // dcl_temps 4096 in a hull phase lays out 4101 registers: the join instance ID is the last.
    Load("hs_5_0\nhs_fork_phase\nret\n", 3, 4096);
    // The body is replaced by one local ret record, which has to outlive Build; m_Code points to
    // it from here on.
    m_Code = nullptr;
    m_Count = 0;
    DecodedInstruction ret;
    ret.Opcode = ToNumber(Ret);
    m_Code = &ret;
    m_Count = 1;
    Build();
    CDAGContainer& dag = *m_Graph.GetFirstBlock()->GetContainer();
    m_Builder.ResetBlockState(false);
    SBinder::Bind(m_Builder, dag);
    // With four slots a register, the last of 4101 registers is number 4100 and starts at slot
    // 4100 * 4 = 16400; component 3 gives 16403. The check below makes sure that the test really
    // reaches the end of the layout.
    uint32_t slot = m_Declarations.GetTempSlot(-1, m_Declarations.GetJoinInstanceIdTemp(), 3);
    ASSERT_GE(slot, 16400u);
    OperandRecord place{ValueKind::Integer, OperandClass::TempLocation, {slot, 0, 0, 0}, 0};
    ExpressionQuadScalar store;
    store.m_Opcode = QOP_STORE_INT;
    store.m_Operands[0].Record = OperandRecord{ValueKind::Integer, OperandClass::Temp, {40000, 0, 0, 0}, 0};
    store.m_Operands[1].Record = place;
    m_Builder.InsertQuad(store);
    ExpressionQuadScalar load;
    load.m_Opcode = QOP_LOAD_INT;
    load.m_Operands[0].Record = OperandRecord{ValueKind::Integer, OperandClass::Temp, {40001, 0, 0, 0}, 0};
    load.m_Operands[1].Record = place;
    // Counted after the store, so an unchanged total means that the load itself added nothing.
    uint32_t before = dag.GetQuadCount();
    m_Builder.InsertQuad(load);
    EXPECT_EQ(dag.GetQuadCount(), before); // forwarded from the store
    // The load's temp 40001 now stands for 40000, the value stored. A tracker too small for this
    // slot would have to emit a real load.
    EXPECT_EQ(m_Builder.ResolveTempId(load.m_Operands[0].Record), 40000u);
}

TEST_F(BuilderTest, TracksPositionsPastSixteenBits)
{
    // An unrolled block can hold far more than 65,535 quads; the tracker must still find the last store.
    Load(std::string(kHeader) + "ret\n");
    Build();
    CDAGContainer& dag = *m_Graph.GetFirstBlock()->GetContainer();
    SBinder::Bind(m_Builder, dag);
    OperandRecord place{
        ValueKind::Integer, OperandClass::TempLocation, {m_Declarations.GetTempSlot(-1, 0, 0), 0, 0, 0}, 0};
    // A little more than 65,536, so positions near the end no longer fit in 16 bits; cut to that
    // width, 65,599 would come out as 63 and name a much older store.
    constexpr uint32_t kStores = 65600;
    for (uint32_t i = 0; i < kStores; ++i) {
        ExpressionQuadScalar store;
        store.m_Opcode = QOP_STORE_INT;
        // Each store writes its own index, so the value found tells exactly which store the load
        // was matched with.
        SetIntImmediate(store.m_Operands[0].Record, i);
        store.m_Operands[1].Record = place;
        m_Builder.InsertQuad(store);
    }
    ExpressionQuadScalar load;
    load.m_Opcode = QOP_LOAD_INT;
    load.m_Operands[0].Record = Temp(70000);
    load.m_Operands[1].Record = place;
    m_Builder.InsertQuad(load);
    const ExpressionQuad* last = dag.GetQuad(dag.GetQuadCount() - 1);
    // The stored value is an immediate and has no quad to share, so the forwarded load becomes a
    // literal quad at the end of the block. It must hold 65599.
    ASSERT_TRUE(last->IsConstant()); // the load of the last stored value
    EXPECT_EQ(last->m_Operands[1].Record.Value[0], kStores - 1);
}

TEST_F(BuilderTest, ImmediateConstantBufferWordsPastItsEndReadZero)
{
    Load(std::string(kHeader) + "mov r0, icb[1].yxwz\nmov r1.x, icb[9].x\nret\n");
    const uint32_t words[8] = {10, 11, 12, 13, 20, 21, 22, 23};
    // Set after Load, which clears the declarations, and before Build, which turns the buffer
    // reads into literals. Eight words are elements 0 and 1, so icb[9] lies past the end.
    m_Declarations.SetImmediateConstantBuffer(words, sizeof(words));
    Build();
    // A set ignores order and repeats, so the swizzle yxwz does not matter here. Element 1 gives
    // 20 to 23, and the read past the end adds the 0.
    std::set<uint32_t> literals;
    for (ExpressionQuad* quad : Quads(QOP_LOAD_FLOAT)) {
        if (quad->IsConstant()) {
            literals.insert(quad->m_Operands[1].Record.Value[0]);
        }
    }
    EXPECT_EQ(literals, (std::set<uint32_t>{20, 21, 22, 23, 0}));
}

// A transposed load reads each computed component on its own, from the place that the view's swizzle gives it; a
// double takes two components and its loads step by two.
TEST_F(BuilderTest, TransposedLoadsReadEachComponentWhereTheSwizzleSays)
{
    struct SCase {
        Opcode Transposed;
        const char* Load;
        uint32_t QuadOpcode;
        uint32_t StoreOpcode;
        std::vector<uint32_t> Places; // the swizzle byte of each load, in component order
        std::vector<uint32_t> Slots;  // the components of r0 stored
    };
    // With swizzle wzyx, y reads z and z reads y, so writing r0.yz loads bytes {2, 1}. With zwxy
    // the doubles start at x and z, which read from z and x: bytes {2, 0}, stored at components
    // {0, 2}.
    const SCase cases[] = {
        {LdRawTransposed, "ld_raw r0.yz, r1.x, u0.wzyx\n", QOP_LD_RAW_TRANSPOSED, QOP_STORE_FLOAT, {2, 1}, {1, 2}},
        {DLdRawTransposed, "ld_raw r0.xyzw, r1.x, u0.zwxy\n", QOP_DLD_RAW_TRANSPOSED, QOP_STORE_DOUBLE, {2, 0}, {0, 2}},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Load);
        Load(std::string("cs_5_0\ndcl_uav_raw u0\ndcl_temps 2\ndcl_thread_group 1, 1, 1\n") + row.Load + "ret\n", 5, 2);
        // The text holds a plain ld_raw, whose operands are kept while its opcode is exchanged for
        // the transposed one. The check guards against patching some other record.
        ASSERT_EQ(m_Code[0].Opcode, ToNumber(LdRaw));
        m_Code[0].Opcode = ToNumber(row.Transposed);
        Build();
        std::vector<uint32_t> places;
        std::set<const ExpressionQuad*> loads;
        for (ExpressionQuad* quad : Quads(row.QuadOpcode)) {
            // Operand 3 of each load holds the component it reads; the quads come in insertion
            // order, which the expected list follows.
            places.push_back(quad->m_Operands[3].Record.Value[0]);
            // The view is named by a register word with the operand type in the upper half and
            // register 0, for u0, in the lower.
            EXPECT_EQ(quad->m_Operands[1].Record.Value[0],
                      PackUpper16(ToNumber(DUDI::OperandType::UnorderedAccessView), 0));
            EXPECT_EQ(quad->m_Operands[2].Record.Class, OperandClass::Temp); // the address that r1.x holds
            loads.insert(quad);
        }
        EXPECT_EQ(places, row.Places);
        std::vector<uint32_t> slots;
        for (ExpressionQuad* store : Quads(row.StoreOpcode)) {
            slots.push_back(m_Declarations.SlotToComponent(store->GetSlot()));
            // Each store must read one of the loads gathered above directly, so a conversion or a
            // mix-up in between would fail here.
            EXPECT_TRUE(loads.count(store->m_Operands[0].Definition)) << "a store of something else";
        }
        EXPECT_EQ(slots, row.Slots);
    }
}

TEST_F(BuilderTest, ModifiedFloatSourcesOfSamplingAreFloats)
{
    // A negated level of detail negates the float, an absolute reference value takes the float's magnitude.
    const char* header = "ps_5_0\ndcl_resource_texture2d (float,float,float,float) t0\ndcl_sampler s0, mode_default\n"
                         "dcl_input_ps linear v0.xy\ndcl_output o0.xyzw\ndcl_temps 2\n";
    struct SCase {
        const char* Code;
        uint32_t Modifier;
        uint32_t Sampling;
    };
    // Each row pairs the modifier expected on a source with the sampling quad. -|x| has an opcode
    // of its own, so it is not counted as an FNEG or an FABS.
    const SCase cases[] = {
        {"sample_l r0, v0.xyxx, t0.xyzw, s0, -r1.x\n", QOP_FNEG, QOP_SAMPLE_L},
        {"sample_c r0.x, v0.xyxx, t0.xxxx, s0, |r1.x|\n", QOP_FABS, QOP_SAMPLE_C},
        {"sample_c_lz r0.x, v0.xyxx, t0.xxxx, s0, -|r1.y|\n", QOP_FABSNEG, QOP_SAMPLE_C_LZ},
        {"sample_d r0, -v0.xyxx, t0.xyzw, s0, |r1.xyxx|, r1.zwzz\n", QOP_FNEG, QOP_SAMPLE_D},
        {"gather4_c r0, v0.xyxx, t0.xyzw, s0.x, -r1.x\n", QOP_FNEG, QOP_GATHER4_C},
    };
    for (uint32_t form : {0u, 1u}) {
        m_Mode = CodeGenMode{form, 1, 1};
        for (const SCase& row : cases) {
            SCOPED_TRACE(std::string(row.Code) + (form == 1 ? " packed" : " scalar"));
            Load(std::string(header) + row.Code + "ret\n", 0, 2);
            // Gives t0 the dimension 3 by hand, since Load skips resource declarations. The
            // sampling quad has to carry this same number in operand 5.
            m_Declarations.DeclareResource(0, 3, 0);
            Build();
            // At least one, because the scalar form makes a modifier quad for each component it
            // needs, as for the negated coordinates of sample_d.
            EXPECT_GE(Count(row.Modifier), 1u);
            // Negating the bits as an integer would give a wrong number: 1.0 is 0x3F800000, and
            // its integer negation 0xC0800000 is the float -4.0.
            EXPECT_EQ(Count(QOP_INEG), 0u);
            ASSERT_EQ(Count(row.Sampling), 1u);
            EXPECT_EQ(Quads(row.Sampling)[0]->m_Operands[5].Record.Value[0], 3u); // the declared dimension
        }
    }
}

TEST_F(BuilderTest, NegationsMoveBehindProductsThatTheBlockShares)
{
    struct SCase {
        const char* Name;
        const char* Code;
        bool NegatedProduct; // a negation reads the first product
        bool NegatedSource;  // the first product still reads a negation
    };
    // (-a) * b and a * b can share one product once the negation is applied to the result. In (-a)
    // * (-b) the signs cancel and no negation is left. Without a twin nothing would be shared, so
    // the negation stays on the source.
    const SCase cases[] = {
        {"a product and its twin without the negation",
         "mul r0.x, -r1.x, r2.x\nmul r3.x, r1.x, r2.x\nmov o0.x, r0.x\nmov o0.y, r3.x\n", true, false},
        {"two negations cancel", "mul r0.x, -r1.x, -r2.x\nmov o0.x, r0.x\n", false, false},
        {"a negation without a twin stays", "mul r0.x, -r1.x, r2.x\nmov o0.x, r0.x\n", false, true},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        Load(std::string(kHeader) + row.Code + "ret\n");
        // Set after Load, which clears the declarations. The rewrite belongs to the optimising
        // run, hence Build(true).
        m_Declarations.SetOptionBits(FeatureBit::NegationLifting);
        Build(true);
        std::vector<ExpressionQuad*> products = Quads(QOP_MUL);
        ASSERT_FALSE(products.empty());
        const ExpressionQuad* first = products[0];
        bool negatedProduct = false;
        // Looks for a negation that takes the first product as its source, which is the form after
        // lifting.
        for (const ExpressionQuad* negation : Quads(QOP_FNEG)) {
            negatedProduct |= negation->m_Operands[1].Definition == first;
        }
        bool negatedSource = false;
        // Looks at the other side: a source of the product, operand 1 or 2, that is still a
        // negation.
        for (uint32_t k = 1; k <= 2; ++k) {
            const ExpressionQuad* source = first->m_Operands[k].Definition;
            negatedSource |= source && source->m_Opcode == QOP_FNEG;
        }
        EXPECT_EQ(negatedProduct, row.NegatedProduct);
        EXPECT_EQ(negatedSource, row.NegatedSource);
    }
}

TEST_F(BuilderTest, RegistersOutsideTheLayoutAreRefused)
{
    // r8 is the first register past the eight temps and is tried as source and as target. x0[4] is
    // one past the end of an array of four, x1 is not declared, r9 fails as an index, and the last
    // row puts an absolute value on an integer source.
    for (const char* code : {"mov r0, r8\n", "mov r8.x, l(1.0)\n", "mov r0, x0[4]\n", "mov r0, x1[0]\n",
                             "mov r0, cb0[r9.x]\n", "ineg r0.x, |r1.x|\n"}) {
        Load(std::string(kHeader) + "dcl_indexableTemp x0[4], 4\ndcl_constantbuffer cb0[4], dynamicIndexed\n" + code +
             "ret\n");
        try {
            Build();
            // Reached only if the translation did not throw; without it a silently accepted
            // program would pass.
            ADD_FAILURE() << "translated " << code;
        } catch (const WGFShaderCompilerEncoder::EResultCode& failure) {
            EXPECT_EQ(failure.Code(), WGFShaderCompilerEncoder::kResultFail) << code;
        }
    }
}

// What the scalar form refuses; the packed form also refuses every derivative, plain sampling and the transposed
// loads. A program that fails must hold one of these.
bool NeedsUntranslated(const DecodedInstruction* code, uint32_t count, bool packed)
{
    // Opcodes that just the packed form refuses. The second set holds for all forms. One record
    // from a set that applies is enough to excuse a refused program.
    const std::set<uint32_t> unpacked = {ToNumber(DerivRtx),        ToNumber(DerivRty), ToNumber(DerivRtxCoarse),
                                         ToNumber(DerivRtyCoarse),  ToNumber(Sample),   ToNumber(LdRawTransposed),
                                         ToNumber(DLdRawTransposed)};
    const std::set<uint32_t> unbuilt = {ToNumber(DerivRtxFine),    ToNumber(DerivRtyFine),      ToNumber(EvalSnapped),
                                        ToNumber(EvalSampleIndex), ToNumber(EvalCentroid),      ToNumber(EmitStream),
                                        ToNumber(CutStream),       ToNumber(EmitThenCutStream), ToNumber(Lod)};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t opcode = code[i].Opcode;
        if (unbuilt.count(opcode) || (packed && unpacked.count(opcode))) {
            return true;
        }
    }
    return false;
}

// No quad reaches itself through its producers, dependencies and ordering predecessors.
void ExpectAcyclic(CDAGContainer& dag, const std::string& where)
{
    // Indexed by m_Index. A depth-first walk with its own stack replaces recursion, so a long
    // chain of quads cannot exhaust the call stack. State 0 means not reached yet.
    std::vector<uint8_t> state(dag.GetQuadCount(), 0); // 1 on the path, 2 done
    for (uint32_t root = 0; root < dag.GetQuadCount(); ++root) {
        // Each entry pairs a quad with the number of its next link to follow. A root finished in
        // an earlier walk is popped at once, so no quad's links are followed twice.
        std::vector<std::pair<const ExpressionQuad*, uint32_t>> path = {{dag.GetQuad(root), 0}};
        while (!path.empty()) {
            // These names refer to the top entry of the vector, and push_back may move it. So next
            // is advanced before the push, and neither name is used after it.
            auto& [quad, next] = path.back();
            // Rebuilt each time the quad is on top, in the same order: operands, dependencies,
            // ordering predecessors. Because the order is stable, next keeps its meaning between
            // visits.
            std::vector<const ExpressionQuad*> earlier;
            for (uint32_t k = 0; k < quad->m_OperandCount; ++k) {
                earlier.push_back(quad->m_Operands[k].Definition);
            }
            earlier.insert(earlier.end(), quad->m_Dependencies.begin(), quad->m_Dependencies.end());
            earlier.insert(earlier.end(), quad->m_OrderingPredecessors.begin(), quad->m_OrderingPredecessors.end());
            uint8_t& mine = state[static_cast<uint32_t>(quad->m_Index)];
            // With all links followed, nothing below this quad leads back to the current path, so
            // it is done and leaves the path.
            if (mine == 2 || next == earlier.size()) {
                mine = 2;
                path.pop_back();
                continue;
            }
            mine = 1;
            const ExpressionQuad* step = earlier[next++];
            // Empty operands and dead quads cannot hold up the schedule, so the walk does not go
            // through them.
            if (!step || step->IsDead()) {
                continue;
            }
            // A link to a quad in state 1 returns to the path being walked. For example, if a
            // store waits for a load and the load for the store, the walk goes from store to load
            // and finds the store still marked 1.
            ASSERT_NE(state[static_cast<uint32_t>(step->m_Index)], 1)
                << where << " a cycle through quad " << step->m_Index;
            if (state[static_cast<uint32_t>(step->m_Index)] == 0) {
                path.push_back({step, 0});
            }
        }
    }
}

// Every link of a block's DAG stays inside the block, and the schedule puts every producer,
// dependency and ordering anchor before the quads that need it.
void ExpectConsistent(const CFlowGraph& graph, const std::string& where)
{
    // Checks each block in three steps: the links as built, the absence of cycles, and then the
    // order that the scheduler makes from them. Each step relies on the one before.
    for (const CBasicBlock* block = graph.GetFirstBlock(); block; block = block->m_Next) {
        CDAGContainer& dag = *block->GetContainer();
        std::set<const ExpressionQuad*> inBlock;
        for (uint32_t i = 0; i < dag.GetQuadCount(); ++i) {
            inBlock.insert(dag.GetQuad(i));
        }
        for (uint32_t i = 0; i < dag.GetQuadCount(); ++i) {
            const ExpressionQuad* quad = dag.GetQuad(i);
            // A removed quad may keep stale links, so its own are not checked; a live quad that
            // reads a dead one is an error.
            if (quad->IsDead()) {
                continue;
            }
            for (uint32_t k = 0; k < quad->m_OperandCount; ++k) {
                const ExpressionQuad* producer = quad->m_Operands[k].Definition;
                if (!producer) {
                    continue;
                }
                ASSERT_TRUE(inBlock.count(producer)) << where;
                ASSERT_FALSE(producer->IsDead()) << where << " quad " << i << " reads a dead quad";
                // Links run both ways. A producer that does not know a user could be removed or
                // rewritten while that user still reads it.
                ASSERT_TRUE(producer->m_Users.Contains(quad))
                    << where << " quad " << i << " is no user of its producer";
            }
            for (const PointerList* list : {&quad->m_Dependencies, &quad->m_OrderingPredecessors}) {
                for (const ExpressionQuad* earlier : *list) {
                    ASSERT_TRUE(inBlock.count(earlier)) << where;
                    // Dependencies and anchors are made toward quads already in the block, so
                    // their index has to be smaller. Operands are not held to this, which is why
                    // the cycle check follows as a separate step.
                    ASSERT_LT(earlier->m_Index, quad->m_Index) << where;
                }
            }
        }
        // Comes before scheduling, since quads in a cycle have no order that satisfies all of
        // them.
        ExpectAcyclic(dag, where);
        dag.ScheduleQuads(false);
        // Turns the order around: from the index of a quad to its place in the schedule.
        std::map<int32_t, uint32_t> position;
        for (uint32_t i = 0; i < dag.GetOrderCount(); ++i) {
            position[static_cast<int32_t>(dag.GetOrderEntry(i))] = i;
        }
        for (auto [index, at] : position) {
            const ExpressionQuad* quad = dag.GetQuad(static_cast<uint32_t>(index));
            // Holds for a missing, dead or unscheduled quad, as there is nothing to wait for;
            // otherwise the earlier quad needs a strictly smaller place.
            auto before = [&](const ExpressionQuad* earlier) {
                return !earlier || earlier->IsDead() || !position.count(earlier->m_Index) ||
                       position[earlier->m_Index] < at;
            };
            for (uint32_t k = 0; k < quad->m_OperandCount; ++k) {
                ASSERT_TRUE(before(quad->m_Operands[k].Definition)) << where;
            }
            for (const ExpressionQuad* anchor : quad->m_OrderingPredecessors) {
                ASSERT_TRUE(before(anchor)) << where << " an anchor runs after its dependent";
            }
            for (const ExpressionQuad* dependency : quad->m_Dependencies) {
                ASSERT_TRUE(before(dependency)) << where;
            }
        }
    }
}

TEST_F(BuilderTest, GeneratedProgramsBuildConsistentDags)
{
    const Ref::Stage stages[] = {Ref::Stage::Vertex, Ref::Stage::Pixel,   Ref::Stage::Geometry,
                                 Ref::Stage::Domain, Ref::Stage::Compute, Ref::Stage::Hull};
    // Counted by form, indexed with the same 0, 1 and 2 as the mode's first field.
    uint32_t built[3] = {};
    uint32_t refused[3] = {};
    size_t packedMerges = 0;
    for (Ref::Stage stage : stages) {
        // Six stages, 30 seeds, three forms, each plain and optimised, make 1080 builds, or 360
        // for each form. The seeds are fixed numbers, so a failure can be repeated from the seed
        // in its message.
        for (uint32_t seed = 1; seed <= 30; ++seed) {
            for (uint32_t form : {0u, 1u, 2u}) {
                for (bool optimise : {false, true}) {
                    m_Mode = CodeGenMode{form, form == 2 ? 4u : 1u, 1};
                    const std::string text = Ref::Generate({stage, 50, seed, 50, {}}).Text;
                    // Hull shaders have several phases with declarations of their own and need the
                    // compiler's preparation; the other stages are one body and go through Load.
                    if (stage == Ref::Stage::Hull) {
                        LoadHullPhases(text);
                    } else {
                        Load(text, static_cast<uint32_t>(stage), 32);
                    }
                    // Set after loading, which clears the declarations, and to 0 explicitly for
                    // the plain run.
                    m_Declarations.SetOptionBits(optimise ? FeatureBit::NegationLifting | FeatureBit::ConstantFolding
                                                          : 0);
                    std::string where = "stage " + std::to_string(int(stage)) + " seed " + std::to_string(seed);
                    try {
                        Build(optimise);
                    } catch (const WGFShaderCompilerEncoder::EResultCode&) {
                        // A refusal counts as correct only if the program holds an opcode that
                        // this form does not translate. Any other exception type is not caught and
                        // fails the test.
                        ASSERT_TRUE(NeedsUntranslated(m_Code, m_Count, form == 1)) << where << " refused\n" << text;
                        ++refused[form];
                        continue;
                    }
                    ++built[form];
                    packedMerges += form == 1 ? Count(QOP_MERGE_MASK) + Count(QOP_SWIZZLE) : 0;
                    ExpectConsistent(m_Graph, where + " form " + std::to_string(form) + (optimise ? " optimised" : ""));
                    // A fatal failure inside ExpectConsistent ends that function alone, so it is
                    // checked here. The test then stops and prints the one program that failed.
                    if (HasFatalFailure()) {
                        FAIL() << text;
                    }
                }
            }
        }
    }
    for (uint32_t form : {0u, 1u, 2u}) {
        std::printf("form %u: built %u programs, refused %u that it does not translate\n", form, built[form],
                    refused[form]);
        // Without a lower bound the test could pass by refusing nearly everything.
        EXPECT_GT(built[form], 40u);
    }
    std::printf("%zu merges and swizzles in the packed DAGs\n", packedMerges);
    // Shows that the generated programs reach the merges and swizzles peculiar to the packed form.
    EXPECT_GT(packedMerges, 0u);
}

} // namespace
} // namespace WGFShaderCompiler

namespace WGFShaderCompiler {
namespace {

// Notes what the structure-of-arrays analysis tells the generator.
class CMaskFlags final : public IBlockCodeGenerator {
public:
    // Labels count up from 1 as the graph asks for them; apart from the two flag setters below,
    // the overrides do no work.
    uint32_t NewLabel() override { return m_Next++; }
    bool BindLabel(uint32_t) override { return true; }
    void EmitFunctionEntry() override {}
    void EmitFunctionExit() override {}
    void EmitCallFrameReserve() override {}
    void PatchCallFrames(bool) override {}
    uint32_t EmitFunctionPrologue(bool) override { return 0; }
    void BeginBlock(CBasicBlock&) override {}
    void EmitLoopHead() override {}
    // The pipeline reports through these two calls whether lane masks are in use and whether one
    // is set up at entry. The last value reported is kept.
    void SetMaskingEnabled(uint8_t enabled) override { m_Masks = enabled; }
    void SetInitMaskAtEntry(uint8_t enabled) override { m_ReturnMask = enabled; }

    // 99 is neither answer, so a test that expects 0 also proves that the setter was called.
    uint8_t m_Masks = 99;
    uint8_t m_ReturnMask = 99;

private:
    uint32_t m_Next = 1;
};

class StructureOfArraysTest : public testing::Test {
protected:
    // Takes in none of the declarations from the text, as these tests use no arrays or views, but
    // sets the four temps by hand. It runs the whole pipeline, because the mask slots and flags
    // are read after its analysis.
    void Build(const std::string& code)
    {
        std::string text =
            "vs_5_0\ndcl_input v0.xyzw\ndcl_output o0.xyzw\ndcl_constantbuffer cb0[4], immediateIndexed\n"
            "dcl_temps 4\n" +
            code + "ret\n";
        std::vector<uint32_t> tokens = Ref::Assemble(text).Tokens;
        uint32_t count = 0;
        ASSERT_EQ(m_Parser.Parse(tokens.data(), static_cast<uint32_t>(tokens.size()), &count), DUDI::kParseOk);
        DecodedInstruction* records = m_Parser.GetRecords();
        uint32_t first = 0;
        while (first < count && IsDeclaration(records[first].Opcode)) {
            ++first;
        }
        m_Declarations.Clear();
        m_Declarations.SetTarget(&m_Mode);
        m_Declarations.SetShaderStage(1);
        m_Declarations.SetAllocatedTempCount(4);
        m_Declarations.AssignTempSlots();
        m_Graph.Initialize(&m_Declarations);
        m_Graph.SetCodeGenerator(&m_Flags);
        m_Builder.SetDeclarations(&m_Declarations);
        m_Builder.ResetBlockState(true);
        m_Graph.CutBlocks(records + first, count - first);
        m_Graph.RunBlockPipeline(m_Builder);
        m_Code = records + first;
    }
    // The blocks by the opcode of their last record, in program order.
    std::vector<CBasicBlock*> Blocks(Opcode opcode) const
    {
        // Empty blocks are skipped before their last record is read, as they have none to look at.
        std::vector<CBasicBlock*> found;
        for (CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
            if (block->m_RecordCount != 0 && block->m_LastRecord->Opcode == ToNumber(opcode)) {
                found.push_back(block);
            }
        }
        return found;
    }

    CodeGenMode m_Mode{2, 4, 1};
    DUDI::CBytecodeParser m_Parser;
    // The compiler owns the declarations that its hull-shader preparation fills.
    std::unique_ptr<CShaderCompiler> m_Compiler = std::make_unique<CShaderCompiler>(nullptr, nullptr);
    CDeclarations& m_Declarations = m_Compiler->Declarations();
    COwnedRecordArray m_Phases;
    CMaskFlags m_Flags;
    CFlowGraph m_Graph;
    CDAGBuilderSOA m_Builder;
    DecodedInstruction* m_Code = nullptr;
};

TEST_F(StructureOfArraysTest, UniformConditionsNeedNoMasks)
{
    // A constant buffer holds one value for all lanes, so they all take the same way and an
    // ordinary jump is enough. Slot 0 means that a block has no mask level.
    Build("if_nz cb0[0].x\nmov o0, l(1.0)\nendif\n");
    for (CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
        EXPECT_FALSE(block->m_DivergentControl);
        EXPECT_EQ(block->m_MaskSlot, 0u);
    }
    EXPECT_EQ(m_Flags.m_Masks, 0);
    EXPECT_EQ(m_Flags.m_ReturnMask, 0);
}

TEST_F(StructureOfArraysTest, VaryingConstructsTakeMaskSlots)
{
    // An input can differ from lane to lane. The if then needs one mask level, the block behind it
    // runs with some lanes off, and the endif is where the lanes join again.
    Build("if_nz v0.x\nmov o0, l(1.0)\nendif\n");
    CBasicBlock* branch = Blocks(If).at(0);
    EXPECT_EQ(branch->m_MaskSlot, 1u);
    EXPECT_TRUE(Blocks(EndIf).at(0)->m_DivergentControl);
    EXPECT_TRUE(branch->m_Next->m_InDivergentRegion);
    EXPECT_EQ(m_Flags.m_Masks, 1);

    // An if with an else takes two levels, 2 at the if and 1 at the else. The endif gives both
    // back, so the next if starts again at 1 and not at 3.
    Build("if_nz v0.x\nmov o0, l(1.0)\nelse\nmov o0, l(2.0)\nendif\nif_z v0.y\nmov o0, l(3.0)\nendif\n");
    EXPECT_EQ(Blocks(If).at(0)->m_MaskSlot, 2u);
    EXPECT_EQ(Blocks(Else).at(0)->m_MaskSlot, 1u);
    EXPECT_EQ(Blocks(If).at(1)->m_MaskSlot, 1u); // back to 0 after the first endif

    // A switch needs a level for each of its labels: two cases and the default make 3. The labels
    // then count down 3, 2, 1 in program order, and the switch records the default's slot, 1.
    Build("switch v0.x\ncase l(1)\nmov o0, l(1.0)\nbreak\ncase l(2)\nmov o0, l(2.0)\nbreak\ndefault\nmov o0, l(3.0)\n"
          "break\nendswitch\n");
    EXPECT_EQ(Blocks(Switch).at(0)->m_MaskSlot, 3u);
    std::vector<uint32_t> cases;
    for (CBasicBlock* block = m_Graph.GetFirstBlock(); block; block = block->m_Next) {
        if (block->m_ControlKind == BlockKind::Case || block->m_ControlKind == BlockKind::Default) {
            cases.push_back(block->m_MaskSlot);
        }
    }
    EXPECT_EQ(cases, (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(Blocks(Switch).at(0)->m_DefaultSlot, 1u);
}

TEST_F(StructureOfArraysTest, MoreMaskLevelsThanTheContextHoldsAreRefused)
{
    // The limit from both sides: 128 cases fit and use slot 128, while one more has to be refused.
    // There is no default, so the number of cases is the number of levels.
    for (uint32_t cases : {128u, 129u}) {
        std::string code = "switch v0.x\n";
        for (uint32_t i = 0; i < cases; ++i) {
            code += "case l(" + std::to_string(i) + ")\nmov o0, l(1.0)\nbreak\n";
        }
        code += "endswitch\n";
        if (cases == 128) {
            Build(code);
            EXPECT_EQ(Blocks(Switch).at(0)->m_MaskSlot, 128u);
            continue;
        }
        try {
            Build(code);
            ADD_FAILURE() << "a switch of 129 divergent cases was accepted";
        } catch (const BriskException& exception) {
            // The refusal has to be the error for an unsupported form, not a general failure code.
            EXPECT_EQ(exception.Code(), BriskCode::FormUnsupported);
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler

namespace WGFShaderCompiler {
namespace {

// The packed form: one quad a vector, its swizzles and merges explicit.
class PackedBuilderTest : public BuilderTest {
protected:
    // Runs after the base members are initialised and replaces the scalar mode; the mode has to be
    // in place before Load hands it to the declarations.
    PackedBuilderTest() { m_Mode = CodeGenMode{1, 1, 1}; }
    // The live quads of an opcode in the first block.
    std::vector<ExpressionQuadPacked*> Live(uint32_t opcode) const
    {
        std::vector<ExpressionQuadPacked*> found;
        // The downcast holds because this fixture's mode makes Build use the packed builder, whose
        // quads are of the packed type. The order of Quads is kept.
        for (ExpressionQuad* quad : Quads(opcode)) {
            found.push_back(static_cast<ExpressionQuadPacked*>(quad));
        }
        return found;
    }
};

TEST_F(PackedBuilderTest, InstructionsBuildWholeVectorQuads)
{
    // Counts for whole vectors. When both sources have the swizzle yxzw, one add runs on the plain
    // registers and one swizzle follows it; r1.x with r2.y needs a swizzle on each source. mov_sat
    // limits to 0 and 1 with a max and a min, and an integer add has no such clamp.
    const SQuadCase cases[] = {
        {"a swizzle that both sources share goes on the result", "add r0.xy, r1.yxzw, r2.yxzw\n", QOP_SWIZZLE, 1},
        {"one add for the shared swizzle", "add r0.xy, r1.yxzw, r2.yxzw\n", QOP_ADD, 1},
        {"different components swizzle each source", "add r0, r1.x, r2.y\n", QOP_SWIZZLE, 2},
        {"immediates need no swizzle", "add r0, l(1, 2, 3, 4), l(5, 6, 7, 8)\n", QOP_SWIZZLE, 0},
        {"a shift by an immediate shifts by x", "ishl r0, r1, l(3)\n", QOP_ISHL, 1},
        {"a shift by a vector shifts each component", "ishl r0, r1, r2\n", QOP_PACKED_ISHL, 1},
        {"a shift by one component moves it into x", "ishl r0, r1, r2.y\n", QOP_ISHL, 1},
        {"a full write merges nothing", "mov r0, r1\n", QOP_MERGE_MASK, 0},
        {"a partial write merges with the old value", "mov r0.y, r1\n", QOP_MERGE_MASK, 1},
        {"a dot product is one quad", "dp3 r0.x, r1.xyzx, r2.xyzx\n", QOP_DOT, 1},
        {"rcp divides 1.0", "rcp r0, r1\n", QOP_DIV, 1},
        {"two equal adds", "add r0, r1, r2\nadd r3, r1, r2\n", QOP_ADD, 1},
        {"a product with its operands swapped", "mul r0, r1, r2\nmul r3, r2, r1\n", QOP_MUL, 1},
        {"imin of a value with itself", "imin r0, r1, r1\n", QOP_IMIN, 0},
        {"min of a value with itself", "min r0, r1, r1\n", QOP_MIN, 1},
        {"an overwritten store goes", "mov r0, r1\nmov r0, r2\n", QOP_STORE_FLOAT, 1},
        {"saturation clamps from below and above", "mov_sat r0, r1\n", QOP_MIN, 1},
        {"an integer move is not clamped", "iadd r0, r1, r2\n", QOP_MAX, 0},
    };
    for (const SQuadCase& row : cases) {
        SCOPED_TRACE(row.Name);
        BuildBody(row.Code);
        EXPECT_EQ(Live(row.Opcode).size(), row.Count);
    }
}

TEST_F(PackedBuilderTest, SwizzlesAndMergesFoldTheirChains)
{
    // A swizzle of a swizzle is one swizzle of the first source with the composed code.
    Load(std::string(kHeader) + "mov r0, r1.yzwx\nmov r2, r0.yzwx\nret\n");
    Build();
    std::vector<ExpressionQuadPacked*> swizzles = Live(QOP_SWIZZLE);
    ASSERT_EQ(swizzles.size(), 2u);
    // Two bits a lane, x lowest: z w x y is 2 + 3 * 4 + 0 * 16 + 1 * 64 = 78, or 0x4E. It comes
    // from applying yzwx twice, where x takes y, which took z.
    EXPECT_EQ(swizzles[1]->m_Operands[2].Record.Value[0], 0x4Eu); // z w x y
    // Both swizzles read the same quad, so the second no longer depends on the first.
    EXPECT_EQ(swizzles[1]->m_Operands[1].Definition, swizzles[0]->m_Operands[1].Definition);

    // Two partial writes of one register from one source become one merge of both components.
    Load(std::string(kHeader) + "mov r0.x, r1.x\nmov r0.y, r1.y\nmov o0, r0\nret\n");
    // Joining the merges belongs to the optimising run; a plain build would leave one for each
    // partial write.
    Build(true);
    std::vector<ExpressionQuadPacked*> merges;
    for (ExpressionQuadPacked* merge : Live(QOP_MERGE_MASK)) {
        // A merge that was taken into another one may still be in the block but has no users, so
        // it is left out.
        if (!merge->m_Users.Empty()) {
            merges.push_back(merge);
        }
    }
    ASSERT_EQ(merges.size(), 1u);
    // Bit 0 for x and bit 1 for y: 1 | 2 = 3.
    EXPECT_EQ(merges[0]->m_Operands[3].Record.Value[0], 3u);
}

TEST_F(PackedBuilderTest, LoadsTakeTheValueThatAStoreLeft)
{
    // r0.x holds the literal when the add reads it: the add's first source is the literal quad, through no load.
    Load(std::string(kHeader) + "mov r0.x, l(1.0)\nadd r1, r0.x, r2\nret\n");
    Build();
    std::vector<ExpressionQuadPacked*> adds = Live(QOP_ADD);
    ASSERT_EQ(adds.size(), 1u);
    const ExpressionQuad* source = adds[0]->m_Operands[1].Definition;
    // r0.x is spread over all lanes for the add, so swizzles may stand between it and the literal.
    // The walk passes through them and stops at the first other quad.
    while (source && source->m_Opcode == QOP_SWIZZLE) {
        source = source->m_Operands[1].Definition;
    }
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->IsConstant());
}

TEST_F(PackedBuilderTest, ComponentUsageFlowsBackFromTheStores)
{
    struct SCase {
        const char* Name;
        const char* Code;
        uint32_t Opcode;
        uint8_t Needed;
    };
    // Needed is a lane mask with x as bit 0. Writing o0.x from v0.yyyy needs y of the load, so 2.
    // The three-component dot product needs x, y and z, so 1 + 2 + 4 = 7, although it yields a
    // single number. A shift by one amount reads x of it.
    const SCase cases[] = {
        {"a vector of which x is written", "add r0, v0, v0\nmov o0.x, r0.x\n", QOP_ADD, 1},
        {"a y swizzle that x is written from", "mov o0.x, v0.yyyy\n", QOP_LOAD_FLOAT_AT, 2},
        {"a dot product of three components", "dp3 r0.x, v0.xyzx, v0.xyzx\nmov o0.x, r0.x\n", QOP_LOAD_FLOAT_AT, 7},
        {"the amount of a shift by x", "ishl r0, v0, r1.x\nmov o0, r0\n", QOP_LOAD_INT, 1},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        BuildBody(row.Code, true);
        std::vector<ExpressionQuadPacked*> quads = Live(row.Opcode);
        ASSERT_FALSE(quads.empty());
        // Takes the last quad of the opcode. Too small a mask would lose a lane that a store
        // needs; too large a one would mean that usage was not followed back.
        EXPECT_EQ(quads.back()->m_NeededMask, row.Needed);
    }
}

TEST_F(PackedBuilderTest, AStoreOfWhatThePlaceHoldsGoes)
{
    // Storing back a value just loaded changes nothing, unless a store that may reach the place came between.
    const std::string header = "vs_5_0\ndcl_input v0.xyzw\ndcl_output o0.xyzw\ndcl_temps 4\n"
                               "dcl_indexableTemp x0[4], 4\n";
    struct SCase {
        const char* Name;
        const char* Code;
        size_t Stores;
    };
    // In the first row x0[1] gets back what it already holds, so the store can go. In the second,
    // r1.x might be 1 at run time and the indexed store may have changed x0[1], so the restore has
    // to stay.
    const SCase cases[] = {
        {"a plain write-back", "mov r2, x0[1]\nmov x0[1], r2\n", 0},
        {"a restore after an indexed store", "mov r2, x0[1]\nmov x0[r1.x], r3\nmov x0[1], r2\n", 1},
    };
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // The closing read of x0[r1.y] can reach each element, so the array is still in use after
        // the stores and none is dropped for lack of a reader.
        Load(header + row.Code + "mov o0, x0[r1.y]\nret\n", 1, 4);
        Build(true);
        size_t stores = 0;
        for (ExpressionQuad* store : Quads(QOP_STORE_FLOAT)) {
            // Counts direct stores into the array only, leaving out those to plain registers.
            stores += store->m_Operands[1].Record.Class == OperandClass::ArrayLocation ? 1 : 0;
        }
        EXPECT_EQ(stores, row.Stores);
    }
}

} // namespace
} // namespace WGFShaderCompiler

namespace WGFShaderCompiler {
namespace {

TEST_F(PackedBuilderTest, AtomicsFollowTheResultCopiesBeforeThem)
{
    const char* header = "cs_5_0\ndcl_globalFlags refactoringAllowed\ndcl_uav_raw u0\ndcl_uav_structured u1, 4\n"
                         "dcl_temps 4\ndcl_thread_group 4, 1, 1\n";
    // The two atomics without and the two with a returned value, each given after the same ld_raw.
    // The opcode list below runs in the same order, as one index serves both.
    const char* atomics[] = {"atomic_iadd u0, l(0), l(1)\n", "atomic_cmp_store u0, l(0), l(1), l(2)\n",
                             "imm_atomic_iadd r1.x, u0, l(0), l(1)\n",
                             "imm_atomic_cmp_exch r1.x, u0, l(0), l(1), l(2)\n"};
    const uint32_t opcodes[] = {QOP_ATOMIC, QOP_ATOMIC_CMP_STORE, QOP_IMM_ATOMIC, QOP_IMM_ATOMIC_CMP_EXCH};
    for (uint32_t i = 0; i < std::size(atomics); ++i) {
        SCOPED_TRACE(atomics[i]);
        Load(std::string(header) + "ld_raw r0.x, l(0), u0.xxxx\n" + atomics[i] + "ret\n", 5, 4);
        m_Declarations.DeclareUnorderedAccessView(0, 11, 0);
        Build();
        // The ld_raw leaves the one result copy. Checking for exactly one of each makes the index
        // 0 below unambiguous.
        ASSERT_EQ(Count(QOP_RESULT), 1u);
        ASSERT_EQ(Count(opcodes[i]), 1u);
        // Checks the packed builder through whole programs, where the scalar counterpart inserts
        // its quads by hand.
        EXPECT_TRUE(Quads(opcodes[i])[0]->m_OrderingPredecessors.Contains(Quads(QOP_RESULT)[0]));
    }
}

} // namespace
} // namespace WGFShaderCompiler
