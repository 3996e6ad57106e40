// The compile driver: the working copy of the records, the forced form, the encoder cache, and the control word and
// the caller's records after a compile.
#include "brisk/front/shader_compiler.h"

#include "brisk/front/code_container.h"
#include "brisk/front/compiler.h"
#include "tests/brisk/front/record_builder.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <xmmintrin.h>

using namespace WGFShaderCompiler;
using namespace RecordBuilder;
using DUDI::OperandType;

namespace {

constexpr uint32_t kPipelineMxcsr = 0x9FC0;
const uint32_t kComment[4] = {0x6d6d6f63, 0x746e65, 0, 0};

DecodedInstruction& AddComment(CProgram& program)
{
    DecodedInstruction& record = program.Add(Opcode::CustomData);
    record.Values[DUDI::RecordValue::PayloadSize] = sizeof(kComment);
    record.SetExtraData(kComment);
    return record;
}

void AddMove(CProgram& program)
{
    program.Add(Opcode::Mov, {Masked(OperandType::Output, 0, kXyzw), Swizzled(OperandType::Input, 0, 0, 1, 2, 3)});
}

struct SCopyCase {
    const char* Name;
    uint32_t Declarations;
    uint32_t Moves;
    bool EndsWithRet;
    uint32_t WorkingCount;
};

const SCopyCase kCopyCases[] = {
    {"declarations only", 2, 0, false, 1},
    {"nothing at all", 0, 0, false, 1},
    {"ends with ret", 1, 2, true, 3},
    {"ends without ret", 1, 2, false, 3},
};

TEST(CompileDriver, CopiesTheInstructionsAndClosesThemWithOneRet)
{
    for (const SCopyCase& row : kCopyCases) {
        CProgram program;
        for (uint32_t index = 0; index < row.Declarations; ++index) {
            program.Add(Opcode::DclTemps).Values[0] = 1;
        }
        for (uint32_t index = 0; index < row.Moves; ++index) {
            AddMove(program);
        }
        if (row.EndsWithRet) {
            program.Add(Opcode::Ret);
        }
        CShaderCompiler compiler(nullptr, nullptr);
        uint32_t count = program.Count();
        COwnedRecordArray working;
        compiler.PrepareRecords(program.Data(), count, working);
        ASSERT_EQ(count, row.WorkingCount) << row.Name;
        EXPECT_EQ(working.Get()[count - 1].Opcode, ToNumber(Opcode::Ret)) << row.Name;
        EXPECT_EQ(working.Get()[count - 1].OperandCount, 0u) << row.Name;
        for (uint32_t index = 0; index + 1 < count; ++index) {
            EXPECT_EQ(working.Get()[index].Opcode, ToNumber(Opcode::Mov)) << row.Name;
        }
    }
}

TEST(CompileDriver, GivesEveryCopiedRecordItsOwnPayload)
{
    CProgram program;
    AddMove(program);
    AddComment(program); // in the code, so the copy owns a payload too
    program.Add(Opcode::Ret);
    CShaderCompiler compiler(nullptr, nullptr);
    uint32_t count = program.Count();
    {
        COwnedRecordArray working;
        compiler.PrepareRecords(program.Data(), count, working);
        ASSERT_EQ(count, 3u);
        const DecodedInstruction& copy = working.Get()[1];
        ASSERT_NE(copy.GetPayload(), nullptr);
        EXPECT_NE(copy.GetPayload(), program[1].GetPayload());
        EXPECT_EQ(std::memcmp(copy.GetPayload(), kComment, sizeof(kComment)), 0);
    }
    // Releasing the copy left the caller's payload alone.
    EXPECT_EQ(std::memcmp(program[1].GetPayload(), kComment, sizeof(kComment)), 0);
}

TEST(CompileDriver, ForcesAFormOnlyWhereDoublesAllowIt)
{
    CProgram program;
    program.Add(Opcode::DclGlobalFlags).Values[0] = 0x1000;
    program.Add(Opcode::DAdd);
    program.Add(Opcode::Ret);
    CShaderCompiler compiler(nullptr, nullptr);
    uint32_t count = program.Count();
    COwnedRecordArray working;
    compiler.PrepareRecords(program.Data(), count, working);
    CompileOptions options;
    options.SetCpuLevel(CpuLevel::Sse2);
    options.SetOption(OptionKey::ForcedForm, ToNumber(CodeGenKind::Scalar));
    EXPECT_EQ(
        CompileResultOf([&] { return static_cast<int32_t>(compiler.SettleMode(options, working.Get(), count).Kind); }),
        BriskCode::FormUnsupported);
    options.SetOption(OptionKey::ForcedForm, ToNumber(CodeGenKind::Packed));
    EXPECT_EQ(compiler.SettleMode(options, working.Get(), count), (CodeGenMode{1, 1, 1}));
}

TEST(CompileDriver, KeepsOneEncoderForSseLevelsAndOneForAvx)
{
    CShaderCompiler compiler(nullptr, nullptr);
    EXPECT_EQ(&compiler.GetEncoder(1), &compiler.GetEncoder(2));
    EXPECT_NE(&compiler.GetEncoder(2), &compiler.GetEncoder(3));
    EXPECT_EQ(&compiler.GetEncoder(3), &compiler.GetEncoder(3));
    for (uint32_t level : {0u, 4u}) {
        EXPECT_EQ(CompileResultOf([&] { return (void)compiler.GetEncoder(level), 0; }), BriskCode::CpuLevelUnsupported);
    }
}

} // namespace
