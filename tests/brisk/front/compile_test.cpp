// A compile through the factories: what it leaves of the caller's records and control word, and what it reports.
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

// Runs compiles and checks what the caller can observe afterwards: its records, its MXCSR
// register, the result code and the listing file. CProgram holds the records, and the compiler
// reads them through Data and Count. Compilers and containers that come from a factory end with
// Release, options with delete.
constexpr uint32_t kPipelineMxcsr = 0x9FC0;
const uint32_t kComment[4] = {0x6d6d6f63, 0x746e65, 0, 0};

void AddComment(CProgram& program)
{
    DecodedInstruction& record = program.Add(Opcode::CustomData);
    record.Values[DUDI::RecordValue::PayloadSize] = sizeof(kComment);
    // The payload is a namespace-scope array, so its address stays good for as long as a record
    // refers to it.
    record.SetExtraData(kComment);
}

void AddMove(CProgram& program)
{
    program.Add(Opcode::Mov, {Masked(OperandType::Output, 0, kXyzw), Swizzled(OperandType::Input, 0, 0, 1, 2, 3)});
}

TEST(Compile, LeavesTheCallersRecordsAndControlWordAsTheyWere)
{
    CProgram program;
    AddMove(program);
    AddComment(program);
    alignas(8) unsigned char before[sizeof(DecodedInstruction)];
    // Record 1 is the comment, since AddMove filled record 0. Raw bytes are kept, so a changed
    // pointer or size inside the record shows as well.
    std::memcpy(before, &program[1], sizeof(before));
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    ICompileOptions* options = CreateCompileOptions();
    ICodeContainer* container = CreateCodeContainer();
    const uint32_t saved = _mm_getcsr();
    // 0x9FC0 is the power-on value 0x1F80 plus flush-to-zero (0x8000) and denormals-are-zero
    // (0x40), so a compile that left the power-on value behind would be noticed.
    _mm_setcsr(kPipelineMxcsr);
    const int32_t result = compiler->Compile(container, program.Data(), program.Count(), 1, options);
    const uint32_t after = _mm_getcsr();
    // Put back before the first expectation, so the rest of the process runs under its own mode
    // even when one fails.
    _mm_setcsr(saved);
    EXPECT_EQ(after, kPipelineMxcsr);
    // A compile either fails or leaves code.
    EXPECT_TRUE(result < 0 || container->GetCode() != nullptr) << result;
    EXPECT_EQ(std::memcmp(&program[1], before, sizeof(before)), 0);
    container->Release();
    delete options;
    compiler->Release();
}

TEST(Compile, RefusesWhatIsNotItsOwn)
{
    CProgram program;
    program.Add(Opcode::Ret);
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    ICompileOptions* options = CreateCompileOptions();
    // The program and options are real, which leaves the null container as the reason for the
    // refusal.
    EXPECT_EQ(compiler->Compile(nullptr, program.Data(), 1, 1, options), BriskCode::Invalid);
    delete options;
    compiler->Release();
}

TEST(Compile, ReportsMemoryRunningOut)
{
    CProgram program;
    AddMove(program);
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    ICompileOptions* options = CreateCompileOptions();
    ICodeContainer* container = CreateCodeContainer();
    int32_t result = 0;
    {
        ::Test::CFailingAllocation refusal(0);
        // The first allocation is refused, and Struck shows that the compile really asked for
        // memory. The refusal ends with this scope, because the later compiles need memory again.
        result = compiler->Compile(container, program.Data(), program.Count(), 1, options);
        EXPECT_TRUE(refusal.Struck());
    }
    EXPECT_EQ(result, BriskCode::OutOfMemory);
    // The compiler stays usable: the next compile ends as a fresh compiler's does.
    ICompiler* fresh = CreateCompiler(nullptr);
    ASSERT_NE(fresh, nullptr);
    // The result of this program is not fixed here, so a fresh compiler supplies the value to
    // compare with.
    const int32_t expected = fresh->Compile(container, program.Data(), program.Count(), 1, options);
    EXPECT_NE(expected, BriskCode::OutOfMemory);
    EXPECT_EQ(compiler->Compile(container, program.Data(), program.Count(), 1, options), expected);
    fresh->Release();
    container->Release();
    delete options;
    compiler->Release();
}

TEST(Compile, NamesTheListingAfterTheContainer)
{
    CProgram program;
    AddMove(program);
    CShaderCompiler compiler(nullptr, nullptr);
    std::string folder = testing::TempDir();
    // The path below adds its own slash, so "/tmp/" has to become "/tmp" first.
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    compiler.SetDumpOption(true, folder.c_str());
    CCodeContainer container;
    compiler.DumpCallerRecords(container, program.Data(), program.Count(), CodeGenMode{1, 1, 2});
    const std::string path = folder + "/Shader_" + std::to_string(container.GetSerialNumber()) + ".psa";
    // The container's name carries a suffix that the listing's path does not, so the file is
    // opened by path and not by name.
    EXPECT_EQ(container.GetName(), path + ".inputs");
    std::ifstream file(path);
    std::string header;
    std::getline(file, header);
    EXPECT_EQ(header, "//(Compiler mode: AOS, CPU Arch: SSE4, Transposed Size: 1)");
}

} // namespace
