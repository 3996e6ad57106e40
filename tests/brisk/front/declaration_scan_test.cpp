// The declaration scan, the shader-wide tests and the encoder's set-up.
#include "brisk/front/declaration_scan.h"

#include "brisk/front/shader_compiler.h"
#include "encoder/encoder.h"
#include "tests/brisk/front/record_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace WGFShaderCompiler;
using namespace RecordBuilder;
using DUDI::OperandType;

namespace {

// The array reference parameter keeps the length in the type, so sizeof(words) gives the payload
// size of 16 bytes; a plain pointer would give the size of the pointer.
void AddCustomData(CProgram& program, uint32_t customDataClass, const uint32_t (&words)[4])
{
    DecodedInstruction& record = program.Add(Opcode::CustomData);
    record.Values[0] = customDataClass;
    record.Values[DUDI::RecordValue::PayloadSize] = sizeof(words);
    record.SetExtraData(words);
}

TEST(DeclarationScan, RegistersTheLeadingDeclarations)
{
    CProgram program;
    program.Add(Opcode::DclTemps).Values[0] = 4;
    program.Add(Opcode::DclInput, {Masked(OperandType::Input, 0, kXyzw)});
    program.Add(Opcode::Mov, {Masked(OperandType::Output, 0, kXyzw), Swizzled(OperandType::Input, 0, 0, 1, 2, 3)});
    program.Add(Opcode::Ret);
    CShaderCompiler compiler(nullptr, nullptr);
    // The count goes in as the number of records and comes back as what follows the declarations.
    // Here 4 go in, the scan stops at the mov and returns 2, and the mov and the ret are the 2
    // left.
    uint32_t count = program.Count();
    EXPECT_EQ(ScanDeclarations(compiler, program.Data(), count), 2u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(compiler.Declarations().GetAllocatedTempCount(), 4u);

    // A program of declarations only.
    uint32_t declarations = 2;
    // The same records with a count of 2 end right after the last declaration, so here the count
    // must stop the scan before it reaches the mov.
    EXPECT_EQ(ScanDeclarations(compiler, program.Data(), declarations), 2u);
    EXPECT_EQ(declarations, 0u);
}

TEST(DeclarationScan, TakesOnlyClassThreeCustomDataAsTheImmediateConstantBuffer)
{
    const uint32_t constants[4] = {1, 2, 3, 4};
    const uint32_t comment[4] = {0x6d6d6f63, 0x746e65, 0, 0};
    CProgram program;
    AddCustomData(program, kCustomDataImmediateConstantBuffer, constants);
    AddCustomData(program, 0, comment); // a comment block after the buffer must not replace it
    program.Add(Opcode::Ret);
    CShaderCompiler compiler(nullptr, nullptr);
    uint32_t count = program.Count();
    // Both custom data records count as declarations, whatever their class, so only the ret is
    // left over.
    EXPECT_EQ(ScanDeclarations(compiler, program.Data(), count), 2u);
    const CDeclarations& declarations = compiler.Declarations();
    ASSERT_EQ(declarations.GetImmediateConstantBufferSize(), sizeof(constants));
    EXPECT_EQ(std::memcmp(declarations.GetImmediateConstantBuffer(), constants, sizeof(constants)), 0);

    CProgram commentOnly;
    AddCustomData(commentOnly, 0, comment);
    // A second compiler starts without a buffer, so the size of 0 shows that the comment block
    // alone registers nothing. This program has no ret, so the count is what ends the scan.
    CShaderCompiler other(nullptr, nullptr);
    count = commentOnly.Count();
    (void)ScanDeclarations(other, commentOnly.Data(), count);
    EXPECT_EQ(other.Declarations().GetImmediateConstantBufferSize(), 0u);
}

TEST(DeclarationScan, ReadsThreadGroupsViewsAndSharedMemory)
{
    CProgram program;
    // Each record is filled in before the next Add, so the test does not rely on a reference
    // staying valid while the program grows.
    DecodedInstruction& group = program.Add(Opcode::DclThreadGroup);
    group.Values[0] = 2;
    group.Values[1] = 2;
    group.Values[2] = 1;
    DecodedInstruction& resource = program.Add(Opcode::DclResourceStructured, {Register(OperandType::Resource, 3)});
    resource.Values[0] = 12; // structured buffer
    resource.Values[DUDI::RecordValue::Stride] = 16;
    DecodedInstruction& view = program.Add(Opcode::DclUavRaw, {Register(OperandType::UnorderedAccessView, 1)});
    view.Values[0] = 11;
    program.Add(Opcode::DclGlobalFlags).Values[0] = 0x1000;
    program.Add(Opcode::Ret);
    CShaderCompiler compiler(nullptr, nullptr);
    uint32_t count = program.Count();
    EXPECT_EQ(ScanDeclarations(compiler, program.Data(), count), 4u);
    const CDeclarations& declarations = compiler.Declarations();
    // 2 * 2 * 1 threads. The views below are looked up by the register number of their operand, 3
    // and 1, not by their order in the program.
    EXPECT_EQ(declarations.GetThreadGroupThreadCount(), 4u);
    EXPECT_EQ(declarations.GetResourceDimension(3), 12);
    EXPECT_EQ(declarations.GetUnorderedAccessViewDimension(1), 11);
    EXPECT_TRUE(declarations.IsDoublePrecision());
}

struct SPassThroughCase {
    const char* Name;
    // Adds the row's instructions without the closing ret, which the test appends.
    std::function<void(CProgram&)> Build;
    bool PassThrough;
};

// Takes the operand by value and returns the changed copy. The row that uses it is otherwise an
// identity copy of input 1 to output 1, so the modifier alone must cause the refusal.
SDecodedOperand Negated(SDecodedOperand operand)
{
    operand.Extended = 1;
    operand.ExtendedType = 1;
    operand.Modifier = 1;
    return operand;
}

// Each refused move to an output differs from an accepted copy in one respect, so a wrong answer
// points to one rule.
const SPassThroughCase kPassThroughCases[] = {
    {"empty", [](CProgram&) {}, true},
    {"xy from the identity swizzle",
     [](CProgram& p) {
         p.Add(Opcode::Mov, {Masked(OperandType::Output, 1, kX | kY), Swizzled(OperandType::Input, 1, 0, 1, 2, 3)});
     },
     true},
    {"xy from y, x",
     [](CProgram& p) {
         // Swizzle entries are read per destination component, so 1, 0 would put input y into
         // output x and input x into output y.
         p.Add(Opcode::Mov, {Masked(OperandType::Output, 1, kX | kY), Swizzled(OperandType::Input, 1, 1, 0, 2, 3)});
     },
     false},
    {"x from a selected x",
     [](CProgram& p) {
         p.Add(Opcode::Mov, {Masked(OperandType::Output, 1, kX), Selected(OperandType::Input, 1, 0)});
     },
     true},
    {"xy from a selected x",
     [](CProgram& p) {
         // A selected component goes to every written component: right for x, but y would receive
         // x too.
         p.Add(Opcode::Mov, {Masked(OperandType::Output, 1, kX | kY), Selected(OperandType::Input, 1, 0)});
     },
     false},
    {"output 1 from input 2",
     [](CProgram& p) {
         p.Add(Opcode::Mov, {Masked(OperandType::Output, 1, kXyzw), Swizzled(OperandType::Input, 2, 0, 1, 2, 3)});
     },
     false},
    {"a negated input",
     [](CProgram& p) {
         p.Add(Opcode::Mov,
               {Masked(OperandType::Output, 1, kXyzw), Negated(Swizzled(OperandType::Input, 1, 0, 1, 2, 3))});
     },
     false},
    {"a saturated copy of an input",
     [](CProgram& p) {
         p.Add(Opcode::Mov, {Masked(OperandType::Output, 1, kXyzw), Swizzled(OperandType::Input, 1, 0, 1, 2, 3)})
             .Saturate = 0x2000; // _sat, as the parser records it
     },
     false},
    {"a move into a temporary",
     [](CProgram& p) {
         // Accepted despite the reversed swizzle and the different register numbers, since the
         // move writes a temporary and no output.
         p.Add(Opcode::Mov, {Masked(OperandType::Temp, 0, kXyzw), Swizzled(OperandType::Temp, 3, 3, 2, 1, 0)});
     },
     true},
    {"an addition",
     [](CProgram& p) {
         // This also writes only a temporary, yet it is refused: the operation itself rules the
         // program out.
         p.Add(Opcode::Add, {Masked(OperandType::Temp, 0, kXyzw), Swizzled(OperandType::Temp, 3, 0, 1, 2, 3),
                             Swizzled(OperandType::Temp, 3, 0, 1, 2, 3)});
     },
     false},
};

TEST(PassThrough, AcceptsOnlyMovesOfEachInputToItsOwnOutput)
{
    for (const SPassThroughCase& row : kPassThroughCases) {
        CProgram program;
        row.Build(program);
        // The ret must not count against a program; in the row that adds nothing it is the only
        // record.
        program.Add(Opcode::Ret);
        EXPECT_EQ(IsPassThroughShader(program.Data(), program.Count()), row.PassThrough) << row.Name;
    }
}

struct SPrecisionCase {
    const char* Name;
    // The list does not own its elements. The arrays behind it last as long as the table because
    // the rows are initialized in place with braces; a copy that outlives its row would dangle.
    std::initializer_list<Opcode> Instructions;
    uint32_t Mode;
};

// Integer instructions do not count as floats: DAdd with IAdd gives 1, while DAdd with Mul gives
// 2.
const SPrecisionCase kPrecisionCases[] = {
    {"floats only", {Opcode::Mul}, 0},
    {"floats and doubles", {Opcode::Mul, Opcode::DAdd}, 2},
    {"doubles and integers", {Opcode::DAdd, Opcode::IAdd}, 1},
    {"nothing", {}, 0},
};

TEST(PrecisionMode, FollowsTheFloatAndDoubleInstructions)
{
    for (const SPrecisionCase& row : kPrecisionCases) {
        CProgram program;
        for (Opcode opcode : row.Instructions) {
            program.Add(opcode);
        }
        program.Add(Opcode::Ret);
        // A new compiler for each row keeps the mode of one row from showing in the next.
        CShaderCompiler compiler(nullptr, nullptr);
        ScanPrecisionMode(compiler, program.Data(), program.Count());
        EXPECT_EQ(compiler.Declarations().GetPrecisionMode(), row.Mode) << row.Name;
    }
}

TEST(EncoderSetUp, GivesEachStageItsKindAndWidthEightTheWideRegisters)
{
    // Indexed by stage number. The codes do not simply rise with the stage: 5 gives 15 and 6 gives
    // 14.
    const uint32_t kinds[] = {11, 9, 10, 12, 13, 15, 14, 16, 0};
    for (uint32_t stage = 0; stage < 9; ++stage) {
        EXPECT_EQ(EncoderKindCode(stage), kinds[stage]) << stage;
    }
    CShaderCompiler compiler(nullptr, nullptr);
    WGFShaderCompilerEncoder::CEncoder& encoder = compiler.GetEncoder(CpuLevel::Avx);
    ConfigureEncoder(compiler, encoder, ToNumber(ShaderStage::Compute), 8, kDefaultFeatureBits);
    EXPECT_EQ(encoder.GetVectorBits(), 256u);
    // The same encoder is configured again, so this also checks that the width goes back down. The
    // bits are 32 times the width: 8 gives 256, 4 gives 128.
    ConfigureEncoder(compiler, encoder, ToNumber(ShaderStage::Compute), 4, kDefaultFeatureBits);
    EXPECT_EQ(encoder.GetVectorBits(), 128u);
}

} // namespace
