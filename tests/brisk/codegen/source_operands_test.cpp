// Sources become operands without loading what a register holds already: zero is made with XORPS once, other
// constants stay in memory, and register files and temporaries are addressed through their bindings.
#include "brisk/dag/operand_record.h"
#include "platform/process.h"
#include "tests/brisk/codegen/frame_only_generator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;
using WGFShaderCompilerEncoder::EncoderInstruction;

// Walks the encoder's linked list of queued instructions, before anything is assembled, and leaves
// labels out, so the result counts real instructions only. An empty list gives 0.
uint32_t QueuedCount(CEncoder& encoder)
{
    uint32_t count = 0;
    for (const auto* node = encoder.GetFirstInstruction(); node; node = node->Next) {
        count += node->IsLabel ? 0 : 1;
    }
    return count;
}

// An encoder, a generator and a started shader, which is what a test needs to ask for operands.
// The encoder uses the legacy table whatever N is.
template <uint32_t N = 1>
struct SOperandFixture {
    // The comma expression resets the encoder before the generator receives its address. Shader
    // comes last because its constructor takes the finished generator.
    explicit SOperandFixture(GeneratorForm form = GeneratorForm::Packed, uint32_t lanes = 1)
        : Encoder(WGFShaderCompilerEncoder::LegacyInstructionTable),
          Generator((Encoder.Reset(0, 0), &Encoder), form, lanes), Shader(Generator, {ToNumber(form), lanes, N})
    {
    }
    // Members are initialized in the order of their declaration, so Encoder has to stay ahead of
    // Generator, and Generator ahead of Shader.
    CEncoder Encoder;
    CFrameOnlyGenerator<N> Generator;
    SVertexShader Shader;
};

TEST(SourceOperands, MakesZeroOnceAndLeavesOtherConstantsInMemory)
{
    SOperandFixture<> fixture;
    auto& g = fixture.Generator;
    OperandRecord zero{};
    SetFloatImmediate(zero, 0);
    const Operand first = g.GetImmediateOperand(zero);
    ASSERT_TRUE(WGFShaderCompilerEncoder::IsRegisterOperand(first));
    // One instruction after the first request and still one after the second: the register that
    // was cleared for the first is handed out again.
    EXPECT_EQ(QueuedCount(fixture.Encoder), 1u);
    EXPECT_EQ(fixture.Encoder.GetFirstInstruction()->Number, static_cast<uint32_t>(EncoderInstruction::XORPS));
    const Operand second = g.GetImmediateOperand(zero);
    EXPECT_EQ(WGFShaderCompilerEncoder::GetRegisterIndex(second), WGFShaderCompilerEncoder::GetRegisterIndex(first));
    EXPECT_EQ(QueuedCount(fixture.Encoder), 1u);

    for (const GeneratorForm form : {GeneratorForm::Scalar, GeneratorForm::Packed}) {
        SOperandFixture<> formFixture(form);
        OperandRecord one{};
        // 0x3F800000 is the bit pattern of 1.0f.
        SetIntImmediate(one, 0x3F800000);
        const Operand constant = formFixture.Generator.GetImmediateOperand(one);
        ASSERT_TRUE(WGFShaderCompilerEncoder::IsConstantMemoryOperand(constant));
        EXPECT_EQ(constant->GetWidth(), form == GeneratorForm::Scalar ? 32u : 128u);
        // All 16 bytes are read even where the operand is 32 bits wide, so the constant has to be
        // stored as four equal words in the scalar form as well.
        uint32_t words[4];
        std::memcpy(words, constant->GetConstant(), sizeof(words));
        for (uint32_t word : words) {
            EXPECT_EQ(word, 0x3F800000u);
        }
        EXPECT_EQ(QueuedCount(formFixture.Encoder), 0u);
    }
}

TEST(SourceOperands, MaterializesAConstantThatARegisterHoldsWithoutCode)
{
    SOperandFixture<> fixture;
    ExpressionQuadPacked quad;
    SetFloatImmediate(quad.m_Operands[1].Record, 0);
    const uint8_t made = fixture.Generator.MaterializeConstant(&quad, 1);
    // The count is taken after the first call, since that call may queue code. Only the repeated
    // call must add nothing and name the same register.
    const uint32_t queued = QueuedCount(fixture.Encoder);
    EXPECT_EQ(fixture.Generator.MaterializeConstant(&quad, 1), made);
    EXPECT_EQ(QueuedCount(fixture.Encoder), queued);
}

TEST(SourceOperands, AddressesTheInterfaceBuffersJustPastTheTemporaries)
{
    // Temporaries are numbered from 0, so the declared count is itself the first index past them.
    // That index gives the InterfaceThisBuffers entry and the next one InterfaceBuffers. The base
    // starts as Reg::None, so finding RBX in it shows that the call wrote it.
    SOperandFixture<> fixture;
    const ContextLayoutBindings& b = fixture.Generator.Bindings();
    const uint32_t declared = fixture.Shader.Declarations.GetDeclaredTempCount();
    uint8_t base = Reg::None;
    EXPECT_EQ(fixture.Generator.GetTempAddress(base, declared), b.GetOffset(ContextBinding::InterfaceThisBuffers));
    EXPECT_EQ(base, Reg::RBX);
    EXPECT_EQ(fixture.Generator.GetTempAddress(base, declared + 1), b.GetOffset(ContextBinding::InterfaceBuffers));
}

TEST(SourceOperands, AddressesARegisterFileByItsOperandType)
{
    SOperandFixture<> fixture;
    const ContextLayoutBindings& b = fixture.Generator.Bindings();
    ExpressionQuadPacked file;
    file.m_Opcode = QOP_ADDR_REG;
    file.m_Operands[1].Record.Class = OperandClass::RegisterWord;
    const struct {
        DUDI::OperandType Type;
        ContextBinding Binding;
    } rows[] = {
        {DUDI::OperandType::Input, ContextBinding::InputBuffers},
        {DUDI::OperandType::Output, ContextBinding::OutputBuffers},
        {DUDI::OperandType::ConstantBuffer, ContextBinding::ConstantBuffers},
        {DUDI::OperandType::InputPatchConstant, ContextBinding::PatchConstants},
    };
    for (const auto& row : rows) {
        // The record packs the operand type with register number 3. The direct request adds 1 to
        // it, which is why the expected displacement is that of entry 4. The indexed request adds
        // 0 and takes the rest of the index from RDX.
        file.m_Operands[1].Record.Value[0] = PackUpper16(DUDI::ToNumber(row.Type), 3);
        const Operand direct = fixture.Generator.GetRegisterFileOperand(&file, 1);
        EXPECT_EQ(direct->GetDisplacement(), static_cast<int32_t>(b.GetOffset(row.Binding, 4)));
        EXPECT_EQ(direct->GetWidth(), 64u);
        const Operand indexed = fixture.Generator.GetRegisterFileOperand(&file, 0, Reg::RDX);
        EXPECT_TRUE(WGFShaderCompilerEncoder::IsScaledMemoryOperand(indexed));
        EXPECT_EQ(WGFShaderCompilerEncoder::GetMemoryIndexRegister(indexed), Reg::RDX);
        // A scale code of 3 multiplies the index by 2^3 = 8, the size of one 64-bit pointer.
        EXPECT_EQ(indexed->GetCode(), 3u) << "the index counts 8-byte entries";
    }
}

TEST(SourceOperands, TurnsAConstantBufferByteOffsetIntoItsElement)
{
    SOperandFixture<> fixture;
    ExpressionQuadPacked file;
    file.m_Opcode = QOP_ADDR_REG;
    file.m_Operands[1].Record.Class = OperandClass::RegisterWord;
    file.m_Operands[1].Record.Value[0] = PackUpper16(DUDI::ToNumber(DUDI::OperandType::ConstantBuffer), 2);
    ExpressionQuadPacked load;
    load.m_Opcode = QOP_LOAD_FLOAT_AT;
    load.m_Operands[1].Record.Kind = ValueKind::Address;
    load.m_Operands[1].Definition = &file;
    // Byte offset 0x35 is 53, and 53 / 16 = 3 with 5 bytes left over, so the access falls in
    // element 3. The buffer number 2 comes from the record of the quad that defines the address.
    SetIntImmediate(load.m_Operands[2].Record, 0x35);
    uint32_t buffer = 0;
    uint32_t element = 0;
    ASSERT_TRUE(fixture.Generator.GetStaticConstantBufferAccess(&load, buffer, element));
    EXPECT_EQ(buffer, 2u);
    EXPECT_EQ(element, 3u);
    // The same load through an input register file has to be refused, because the file's operand
    // type decides whether this is a constant buffer access.
    file.m_Operands[1].Record.Value[0] = PackUpper16(DUDI::ToNumber(DUDI::OperandType::Input), 2);
    EXPECT_FALSE(fixture.Generator.GetStaticConstantBufferAccess(&load, buffer, element));
}

using MoveRun = void ZOQ_MS_ABI (*)(uint32_t* words);

// Builds and runs one small function for each of the 16 pairs, those with equal places included.
// RCX holds the first argument under the Microsoft x64 convention: the function loads the four
// words from there, moves the component and stores them back.
TEST(SourceOperands, MovesAComponentToEveryOtherPlace)
{
    for (int8_t from = 0; from < 4; ++from) {
        for (int8_t to = 0; to < 4; ++to) {
            SOperandFixture<> fixture;
            auto& e = fixture.Encoder;
            e.Reset(0, 0);
            e.MOVUPS(e.Xmm(2), e.MemBaseDisp(Reg::RCX, 0, 128));
            fixture.Generator.MoveComponent(e.Xmm(2), from, to);
            e.MOVUPS(e.MemBaseDisp(Reg::RCX, 0, 128), e.Xmm(2));
            e.RET_NEAR();
            WGFShaderCompilerEncoder::JitCodeBlock block;
            ASSERT_EQ(e.Assemble(block), 0u);
            // Each word is 10 plus its place, so the value found at the target tells which
            // component arrived. Moving 2 to 0 must leave 12 in words[0]. The other words are not
            // checked, so the move may change them.
            std::array<uint32_t, 4> words = {10, 11, 12, 13};
            reinterpret_cast<MoveRun>(block.GetCode())(words.data());
            EXPECT_EQ(words[to], 10u + from) << "from " << int(from) << " to " << int(to);
        }
    }
}

TEST(CodeGenerator, LeavesMemoryAndSamplingQuadsToThemselvesWhenFolding)
{
    // The quads are given by number, and several neighbours fall on different sides: 22 folds
    // between 21 and 23, which do not, 143 folds between 142 and 144, and 185 does not between 184
    // and 186.
    for (uint32_t kind : {0u, 4u, 5u, 6u, 19u, 20u, 21u, 23u, 28u, 32u, 130u, 137u, 142u, 144u, 152u, 185u}) {
        EXPECT_FALSE(IsFoldableQuadKind(kind)) << kind;
    }
    for (uint32_t kind : {1u, 7u, 22u, 33u, 37u, 129u, 143u, 153u, 184u, 186u, 188u}) {
        EXPECT_TRUE(IsFoldableQuadKind(kind)) << kind;
    }
}

TEST(CodeGenerator, StartsEveryShaderAfresh)
{
    SOperandFixture<> fixture;
    auto& g = fixture.Generator;
    // Leaves traces of a first shader in the generator: a spill slot, vector register 9 bound to a
    // quad, and R12 marked as used.
    ExpressionQuadPacked spilled;
    ExpressionQuadPacked user;
    spilled.m_Users.Append(&user);
    g.Spills().AllocateSlot(&spilled);
    g.VectorPool().Allocate(&spilled, 0, 9);
    g.GprPool().Allocate(nullptr, 0, Reg::R12);
    // Constructing a second shader on the same generator is the step under test. The slot count,
    // the peak, the marks of used registers and the bound node must all be back at their starting
    // values afterwards.
    SVertexShader next(g, {ToNumber(GeneratorForm::Packed), 1, 1});
    EXPECT_EQ(g.Spills().GetSlotCount(), 0u);
    EXPECT_EQ(g.Spills().GetShaderPeak(), 0);
    EXPECT_FALSE(g.VectorPool().IsEverUsed(9));
    EXPECT_FALSE(g.GprPool().IsEverUsed(Reg::R12));
    EXPECT_EQ(g.VectorPool().GetBoundNode(9), nullptr);
}

} // namespace
} // namespace WGFShaderCompiler
