// The compile driver: the working copy of the records, the forced form, the encoder cache; and a compile through the
// factories, with what it leaves of the caller's records and control word and what it reports.
#include "brisk/front/shader_compiler.h"

#include "brisk/front/bytecode_parser.h"
#include "brisk/front/code_container.h"
#include "brisk/front/compiler.h"
#include "brisk/front/cpu_level.h"
#include "host/shader/assembler.h"
#include "tests/brisk/front/record_builder.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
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

TEST(Compile, LeavesTheCallersRecordsAndControlWordAsTheyWere)
{
    CProgram program;
    AddMove(program);
    AddComment(program);
    alignas(8) unsigned char before[sizeof(DecodedInstruction)];
    std::memcpy(before, &program[1], sizeof(before));
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    ICompileOptions* options = CreateCompileOptions();
    ICodeContainer* container = CreateCodeContainer();
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr(kPipelineMxcsr);
    const int32_t result = compiler->Compile(container, program.Data(), program.Count(), 1, options);
    const uint32_t after = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(after, kPipelineMxcsr);
    // A compile either fails or leaves code.
    EXPECT_TRUE(result < 0 || container->GetCode() != nullptr) << result;
    EXPECT_EQ(std::memcmp(&program[1], before, sizeof(before)), 0);
    container->Release();
    delete options;
    compiler->Release();
}

struct SRefusalCase {
    const char* Name;
    std::function<void(CProgram&)> Build;
    std::function<void(CompileOptions&)> Ask;
    int32_t Result;
};

void AddAtomic(CProgram& program)
{
    program.Add(Opcode::AtomicIAdd, {Register(OperandType::UnorderedAccessView, 0), Selected(OperandType::Temp, 0, 0),
                                     Selected(OperandType::Temp, 1, 0)});
}

void AddDoubles(CProgram& program)
{
    program.Add(Opcode::DclGlobalFlags).Values[0] = 0x1000;
    program.Add(Opcode::DAdd, {Masked(OperandType::Temp, 0, kXyzw), Swizzled(OperandType::Temp, 1, 0, 1, 2, 3),
                               Swizzled(OperandType::Temp, 2, 0, 1, 2, 3)});
}

const SRefusalCase kRefusals[] = {
    {"an atomic at width 4", AddAtomic, [](CompileOptions& o) { o.SetSimdWidth(4); }, BriskCode::FormUnsupported},
    {"doubles at width 8", AddDoubles, [](CompileOptions& o) { o.SetSimdWidth(8); }, BriskCode::FormUnsupported},
    {"doubles forced scalar", AddDoubles, [](CompileOptions& o) { o.SetOption(OptionKey::ForcedForm, 0); },
     BriskCode::FormUnsupported},
    {"width 8 at SSE4.1", AddMove,
     [](CompileOptions& o) {
         o.SetSimdWidth(8);
         o.SetCpuLevel(CpuLevel::Sse41);
     },
     BriskCode::WidthNeedsAvx},
    {"level 4", AddMove, [](CompileOptions& o) { o.SetCpuLevel(4); }, BriskCode::CpuLevelUnsupported},
};

// Refusals that the form choice makes after the passes have run, each with the caller's control word back.
TEST(Compile, RefusesFormsTheShaderCannotTake)
{
    const SCpuFeatures avx{true, true};
    ForceCpuFeatures(&avx);
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    CCodeContainer container;
    for (const SRefusalCase& row : kRefusals) {
        CProgram program;
        row.Build(program);
        program.Add(Opcode::Ret);
        CompileOptions options;
        row.Ask(options);
        const uint32_t saved = _mm_getcsr();
        _mm_setcsr(kPipelineMxcsr);
        const int32_t result = compiler->Compile(&container, program.Data(), program.Count(), 1, &options);
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(result, row.Result) << row.Name;
        EXPECT_EQ(after, kPipelineMxcsr) << row.Name;
    }
    compiler->Release();
    ForceCpuFeatures(nullptr);
}

// With the call-depth check on, as the pipeline makes its compilers, a program whose calls may nest too deeply gets the
// nesting guard, whose budget lives in the scratch register above the program's own: the one-lane forms compile it.
TEST(Compile, GuardsCallsThatNestTooDeeplyAndCompilesThem)
{
    const Host::Shader::SShader shader = Host::Shader::Assemble(
        "vs_4_0; dcl_input v0; dcl_output o0.xyzw; dcl_temps 2; mov r0, l(0, 0, 0, 0); call l0; itof o0, r0; ret;"
        "label l0; iadd r0.x, r0.x, l(1); call l0; ret");
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    ASSERT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &count), DUDI::kParseOk);
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    compiler->SetCallDepthCheck(1);
    for (const CodeGenKind kind : {CodeGenKind::Scalar, CodeGenKind::Packed}) {
        CCodeContainer container;
        CompileOptions options;
        options.SetSimdWidth(1);
        options.SetCpuLevel(CpuLevel::Sse2);
        options.SetOption(OptionKey::ForcedForm, static_cast<int32_t>(ToNumber(kind)));
        EXPECT_EQ(compiler->Compile(&container, parser.GetRecords(), count, 1, &options), 0) << ToNumber(kind);
    }
    compiler->Release();
}

// A loop or if that the code never closes is refused in every form, not linked through an end it does not have.
TEST(Compile, RefusesConstructsLeftOpen)
{
    const std::function<void(CProgram&)> shapes[] = {
        [](CProgram& program) {
            program.Add(Opcode::Loop);
            program.Add(Opcode::Break);
        },
        [](CProgram& program) {
            program.Add(Opcode::If, {Selected(OperandType::Temp, 0, 0)}).Values[DUDI::RecordValue::Test] = 1;
            AddMove(program);
        },
    };
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    CCodeContainer container;
    for (const auto& shape : shapes) {
        for (uint32_t width : {1u, 4u}) {
            CProgram program;
            program.Add(Opcode::DclTemps).Values[0] = 1;
            shape(program);
            program.Add(Opcode::Ret);
            CompileOptions options;
            options.SetSimdWidth(width);
            EXPECT_LT(compiler->Compile(&container, program.Data(), program.Count(), 1, &options), 0) << width;
        }
    }
    compiler->Release();
}

TEST(Compile, RefusesWhatIsNotItsOwn)
{
    CProgram program;
    program.Add(Opcode::Ret);
    ICompiler* compiler = CreateCompiler(nullptr);
    ASSERT_NE(compiler, nullptr);
    ICompileOptions* options = CreateCompileOptions();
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
        result = compiler->Compile(container, program.Data(), program.Count(), 1, options);
        EXPECT_TRUE(refusal.Struck());
    }
    EXPECT_EQ(result, BriskCode::OutOfMemory);
    // The compiler stays usable: the next compile ends as a fresh compiler's does.
    ICompiler* fresh = CreateCompiler(nullptr);
    ASSERT_NE(fresh, nullptr);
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
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    compiler.SetDumpOption(true, folder.c_str());
    CCodeContainer container;
    compiler.DumpCallerRecords(container, program.Data(), program.Count(), CodeGenMode{1, 1, 2});
    const std::string path = folder + "/Shader_" + std::to_string(container.GetSerialNumber()) + ".psa";
    EXPECT_EQ(container.GetName(), path + ".inputs");
    std::ifstream file(path);
    std::string header;
    std::getline(file, header);
    EXPECT_EQ(header, "//(Compiler mode: AOS, CPU Arch: SSE4, Transposed Size: 1)");
}

} // namespace
