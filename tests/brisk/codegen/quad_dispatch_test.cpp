// The quad driver generates each quad once, after what it depends on, routes each opcode to its emitter at each
// level, and switches the control word around double-precision quads only when the shader mixes precisions.
#include "brisk/dag/basic_block.h"
#include "brisk/dag/dag_container.h"
#include "tests/brisk/codegen/frame_only_generator.h"

#include <gtest/gtest.h>

#include <string>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;
using WGFShaderCompilerEncoder::EncoderInstruction;

// Records which emitter a quad reached; the emitters generate nothing.
template <uint32_t N>
class CRecordingGenerator final : public CFrameOnlyGenerator<N> {
public:
    using CFrameOnlyGenerator<N>::CFrameOnlyGenerator;

    // Each of these four overrides ignores its quad and opcode and reports success, so a quad
    // routed here is marked visited although no instruction is queued for it.
    bool EmitUnaryRoutineCall(ExpressionQuad*, int32_t) override { return Reached("routine call"); }
    bool EmitDoubleRound(ExpressionQuad*, int32_t) override { return Reached("double round"); }
    bool EmitDoubleBinary(ExpressionQuad*, int32_t) override { return Reached("double binary"); }
    bool EmitBinaryOperation(ExpressionQuad*, int32_t) override { return Reached("float binary"); }

    // Holds the latest emitter only: when a source is generated before its reader, the reader's
    // emitter is the one named. Calls counts across all four emitters.
    std::string Last;
    int Calls = 0;

private:
    bool Reached(const char* name)
    {
        Last = name;
        ++Calls;
        return true;
    }
};

// Labels sit in the same list as instructions, so they are skipped before the number is compared.
uint32_t CountQueued(CEncoder& encoder, EncoderInstruction instruction)
{
    uint32_t count = 0;
    for (const auto* node = encoder.GetFirstInstruction(); node; node = node->Next) {
        count += !node->IsLabel && node->Number == static_cast<uint32_t>(instruction) ? 1 : 0;
    }
    return count;
}

// A block whose live-out quads a test names.
class CTestBlock final : public CBasicBlock {
public:
    // The DAG is initialised with this block as its owner, so a test can append quads through
    // GetContainer at once.
    explicit CTestBlock(CDeclarations* declarations) : CBasicBlock(declarations, 0, 1)
    {
        m_Container = std::make_unique<CDAGContainerScalar>();
        m_Container->InitDag(declarations, this, 1);
    }
    // Liveness is decided by pointer, so a test must list the quad that AppendQuad returned, not
    // the local it passed in.
    bool IsLiveOut(const ExpressionQuad* quad) const override { return m_LiveOut.Contains(quad); }

    PointerListOf<const ExpressionQuad> m_LiveOut;
};

// N is the level under test. Level 3 encodes from the VEX table, levels 1 and 2 from the legacy
// one.
template <uint32_t N>
struct SDriverFixture {
    // The comma expression resets the encoder before the generator receives its address.
    explicit SDriverFixture(uint32_t precisionMode = PrecisionMode::NoDoubles)
        : Encoder(N == 3 ? WGFShaderCompilerEncoder::VexInstructionTable
                         : WGFShaderCompilerEncoder::LegacyInstructionTable),
          Generator((Encoder.Reset(0, 0), &Encoder), GeneratorForm::Scalar, 1),
          Shader(Generator, {ToNumber(GeneratorForm::Scalar), 1, N}), Block(&Shader.Declarations)
    {
        // One mode becomes two flags: Switched gives (true, true), DoublesOnly (false, true) and
        // NoDoubles (false, false).
        Shader.Declarations.SetPrecisionMode(precisionMode == PrecisionMode::Switched,
                                             precisionMode != PrecisionMode::NoDoubles);
        // The block is the last member built, so the generator can be given it only here.
        Generator.SetCurrentBlock(&Block);
    }

    // The declaration order matters: the generator takes the encoder's address, the shader takes
    // the generator, and the block takes the shader's declarations. Reordering the members would
    // hand out objects that are not yet constructed.
    CEncoder Encoder;
    CRecordingGenerator<N> Generator;
    SVertexShader Shader;
    CTestBlock Block;
};

TEST(QuadDriver, RoutesTheDoubleRoundingsByLevel)
{
    ExpressionQuadScalar round;
    round.m_Opcode = QOP_DROUND_Z;
    SDriverFixture<1> sse2;
    sse2.Generator.GenerateNode(&round, 0);
    EXPECT_EQ(sse2.Generator.Last, "routine call");
    // The first run marked the quad as visited. Left set, the mark would make the second driver
    // skip it, and Last would stay empty.
    round.m_Visited = 0;
    SDriverFixture<2> sse41;
    sse41.Generator.GenerateNode(&round, 0);
    EXPECT_EQ(sse41.Generator.Last, "double round");
}

TEST(QuadDriver, SwitchesTheControlWordAroundDoublesOnlyInMixedShaders)
{
    const struct {
        uint32_t Mode;
        uint32_t Opcode;
        // Expected number of LDMXCSR instructions: 2 is one switch before the quad and one back
        // after it.
        uint32_t Switches;
    } rows[] = {
        {PrecisionMode::Switched, QOP_DMUL, 2},
        {PrecisionMode::DoublesOnly, QOP_DMUL, 0},
        {PrecisionMode::Switched, QOP_MUL, 0},
    };
    for (const auto& row : rows) {
        SDriverFixture<2> fixture(row.Mode);
        ExpressionQuadScalar quad;
        quad.m_Opcode = row.Opcode;
        fixture.Generator.GenerateNode(&quad, 0);
        // The recording emitters queue nothing, so any LDMXCSR counted here was queued by the
        // driver itself.
        EXPECT_EQ(CountQueued(fixture.Encoder, EncoderInstruction::LDMXCSR), row.Switches) << "opcode " << row.Opcode;
        EXPECT_TRUE(quad.m_Visited);
    }
}

TEST(QuadDriver, GeneratesDependentsOnlyThroughAGeneratedQuad)
{
    // Opcode 89 has no code of its own and stays ungenerated; an opcode past the table generates nothing and counts
    // as generated.
    for (const uint32_t opcode : {uint32_t{QOP_IDIV_PAIR}, 200u}) {
        SDriverFixture<1> fixture;
        ExpressionQuadScalar first;
        ExpressionQuadScalar reader;
        ExpressionQuadScalar dependent;
        ExpressionQuadScalar unneeded;
        first.m_Opcode = opcode;
        // An opcode past the table lets the dependent become generated without reaching any
        // emitter.
        dependent.m_Opcode = 200;
        // The reader is what makes this quad needed; the other dependent is set up alike but has
        // no user.
        dependent.m_Users.Append(&reader);
        dependent.m_Dependencies.Append(&first);
        unneeded.m_Opcode = 200;
        unneeded.m_Dependencies.Append(&first);
        // The dependency is linked by hand in both directions: each dependent names the first
        // quad, and the first quad lists both dependents.
        first.m_ReverseDependencies.Append(&dependent);
        first.m_ReverseDependencies.Append(&unneeded);
        fixture.Generator.GenerateNode(&first, 0);
        const bool generated = opcode != QOP_IDIV_PAIR;
        EXPECT_EQ(first.m_Visited != 0, generated) << opcode;
        EXPECT_EQ(dependent.m_Visited != 0, generated) << opcode;
        EXPECT_FALSE(unneeded.m_Visited) << "a dependent that nothing needs";
        // Opcode 200 generates one of the two dependents and takes it off the list, so 2 - 1 = 1
        // is left. With QOP_IDIV_PAIR nothing is generated and both entries stay.
        EXPECT_EQ(first.m_ReverseDependencies.Count(), generated ? 1u : 2u);
    }
}

TEST(QuadDriver, GeneratesASourceReadTwiceOnce)
{
    SDriverFixture<1> fixture;
    ExpressionQuadScalar source;
    ExpressionQuadScalar sum;
    source.m_Opcode = QOP_MUL;
    sum.m_Opcode = QOP_ADD;
    sum.LinkOperand(1, &source);
    sum.LinkOperand(2, &source);
    // The count includes operand 0, so the two sources at 1 and 2 make it 3.
    sum.m_OperandCount = 3;
    fixture.Generator.GenerateNode(&sum, 0);
    // One call is for the multiply and one for the add. Generating the source again for operand 2
    // would make it 3.
    EXPECT_EQ(fixture.Generator.Calls, 2);
    EXPECT_TRUE(source.m_Visited);
    EXPECT_TRUE(sum.m_Visited);
}

// A block generates its live-out stores, and through them what they store; a quad that nothing needs stays
// ungenerated.
TEST(QuadDriver, GeneratesABlockFromWhatLeavesIt)
{
    for (const bool liveOut : {true, false}) {
        SDriverFixture<1> fixture;
        CDAGContainer& dag = *fixture.Block.GetContainer();
        ExpressionQuadScalar sum;
        sum.m_Opcode = QOP_ADD;
        ExpressionQuad* stored = dag.AppendQuad(sum);
        ExpressionQuadScalar unread;
        unread.m_Opcode = QOP_MUL;
        dag.AppendQuad(unread);
        ExpressionQuadScalar write;
        write.m_Opcode = QOP_STORE_FLOAT;
        write.m_OperandCount = 2;
        write.m_Operands[1].Record.Class = OperandClass::TempLocation;
        ExpressionQuad* store = dag.AppendQuad(write);
        // Operand 0 is the value stored. The definition leads from the store to its source, and
        // the user entry leads back; both use the container's quads.
        store->m_Operands[0].Definition = stored;
        stored->m_Users.Append(store);
        if (liveOut) {
            fixture.Block.m_LiveOut.Append(store);
        }
        fixture.Generator.BeginBlock(fixture.Block);
        // The single call is the add. The store reaches none of the recording emitters, and
        // generating the unread multiply would raise the count to 2.
        EXPECT_EQ(fixture.Generator.Calls, liveOut ? 1 : 0);
        EXPECT_EQ(store->m_Visited != 0, liveOut);
        EXPECT_EQ(stored->m_Visited != 0, liveOut);
    }
}

// The condition test takes only the flow-control conditions; any other quad it answers as not generated, with no code.
TEST(QuadDriver, TheConditionTestRefusesAQuadOfAnotherOperation)
{
    // Besides an ordinary add, the opcodes just below QOP_TEST and just above QOP_RETURN are
    // tried, so a bound that is off by one at either end shows up.
    for (const uint32_t opcode : {uint32_t{QOP_ADD}, uint32_t{QOP_TEST - 1}, uint32_t{QOP_RETURN + 1}}) {
        SDriverFixture<1> fixture;
        ExpressionQuadScalar quad;
        quad.m_Opcode = opcode;
        EXPECT_FALSE(fixture.Generator.EmitConditionTest(&quad, static_cast<int32_t>(opcode))) << opcode;
        EXPECT_EQ(fixture.Encoder.GetFirstInstruction(), nullptr) << opcode;
    }
}

TEST(QuadDriver, QueuesFormInstructionsByNumber)
{
    SDriverFixture<1> fixture;
    auto& g = fixture.Generator;
    auto& e = fixture.Encoder;
    const auto number = [](EncoderInstruction instruction) { return static_cast<uint32_t>(instruction); };
    // Building the array queues the instructions, in row order. A register-to-register MOVSS
    // becomes MOVAPS, while the load from memory stays MOVSS. ADDPS and JZ are not among the
    // accepted forms and yield a NOP node, so the result can be dereferenced in every row.
    const struct {
        const WGFShaderCompilerEncoder::InstructionNode* Queued;
        EncoderInstruction Expected;
    } rows[] = {
        {g.EmitBinaryByForm(number(EncoderInstruction::MOVSS), e.Xmm(1), e.Xmm(2)), EncoderInstruction::MOVAPS},
        {g.EmitBinaryByForm(number(EncoderInstruction::MOVSS), e.Xmm(1), e.MemBaseDisp(Reg::RSP, 4, 32)),
         EncoderInstruction::MOVSS},
        {g.EmitBinaryByForm(number(EncoderInstruction::CMOVBE), e.Gpr32(0), e.Gpr32(1)), EncoderInstruction::CMOVBE},
        {g.EmitBinaryByForm(number(EncoderInstruction::ADDPS), e.Xmm(1), e.Xmm(2)), EncoderInstruction::NOP},
        {g.EmitUnaryByForm(number(EncoderInstruction::SHL), e.Gpr32(0)), EncoderInstruction::SHL},
        {g.EmitUnaryByForm(number(EncoderInstruction::JNB), e.JumpLabel(1)), EncoderInstruction::JNB},
        {g.EmitUnaryByForm(number(EncoderInstruction::JZ), e.JumpLabel(1)), EncoderInstruction::NOP},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.Queued->Number, number(row.Expected));
    }
}

} // namespace
} // namespace WGFShaderCompiler
