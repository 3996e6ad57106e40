// Typed unordered-access loads and stores and the hidden-counter atomics, generated on their own in a function and
// run on a context whose views are bound, unbound (a null record pointer) or bound to a record without the routine:
// the routine is called with the record and the scratch entries, and without one loads give 0, writes are dropped
// and counters answer 0.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/sampled_texture.h"
#include "brisk/interface/shader_context_layout.h"
#include "encoder/encoder.h"
#include "host/shader/assembler.h"
#include "platform/process.h"
#include "tests/brisk/codegen/compiled_vertex_shader.h"
#include "tests/brisk/codegen/frame_only_generator.h"
#include "tests/support/atomic_forms_program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;

constexpr uint32_t kGarbage = 0xABABABAB;
constexpr uint32_t kLoadedMark = 0x5A5A0000;
// Where the test's body leaves a counter's answer, within the context.
constexpr int32_t kAnswer = 96;

using Entry = void ZOQ_MS_ABI (*)(uint8_t* context);

[[gnu::noinline]] void RunEntry(const uint8_t* code, uint8_t* record)
{
    reinterpret_cast<Entry>(code)(record);
}

// What the typed routines of the test's record were called with.
struct SCall {
    const DUDI::SampledTexture* Record = nullptr;
    uint32_t* Coordinates = nullptr;
    uint32_t* Data = nullptr;
    uint32_t Count = 0;
};
SCall g_Call;

void ZOQ_MS_ABI TypedRoutine(const DUDI::SampledTexture* record, uint32_t* coordinates, uint32_t* data)
{
    g_Call = {record, coordinates, data, g_Call.Count + 1};
    data[0] = kLoadedMark;
}

enum class Binding { Unbound, WithoutRoutine, Bound };

void SetPointer(uint8_t* at, const void* pointer)
{
    const auto address = reinterpret_cast<uint64_t>(pointer);
    std::memcpy(at, &address, 8);
}

uint32_t WordAt(const uint8_t* at)
{
    uint32_t word = 0;
    std::memcpy(&word, at, 4);
    return word;
}

// A compute context of one thread: the instance record (the scratch area among it), the dispatch record that the
// view and counter fields lie in, and the thread's record.
struct SContext {
    explicit SContext(uint32_t threadRecordBytes) : ThreadRecord(threadRecordBytes + 8, 0)
    {
        SetPointer(Record + InstanceHead::FieldBlock, Dispatch.data());
        SetPointer(Record + InstanceHead::ThreadData, ThreadRecord.data());
        SetPointer(Record + InstanceHead::ThreadDataEnd, ThreadRecord.data() + threadRecordBytes);
    }
    std::vector<uint8_t> Bytes = std::vector<uint8_t>(65536 + 64, 0);
    uint8_t* Record = Bytes.data() + (64 - reinterpret_cast<uintptr_t>(Bytes.data()) % 64);
    std::vector<uint8_t> Dispatch = std::vector<uint8_t>(65536, 0);
    std::vector<uint8_t> ThreadRecord;
};

struct SGenerated {
    CCodeContainer Container;
    uint32_t ThreadRecordBytes = 0;
    uint32_t RecordOffset = 0;
    uint32_t CounterOffset = 0;
    uint32_t ScratchOffset = 0;
};

// A function of the one quad, of `lanes` lanes at level N; for a counter, its answer is stored at kAnswer.
template <uint32_t N>
void Generate(uint32_t opcode, uint32_t atomicCode, uint32_t lanes, SGenerated& generated)
{
    BuildStaticLayouts();
    CEncoder encoder(N == 3 ? WGFShaderCompilerEncoder::VexInstructionTable
                            : WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, 0);
    const GeneratorForm form = lanes == 1 ? GeneratorForm::Scalar : GeneratorForm::StructureOfArrays;
    CFrameOnlyGenerator<N> generator(&encoder, form, lanes);
    CDeclarations declarations;
    declarations.SetShaderStage(ShaderStage::Compute);
    const CodeGenMode mode{ToNumber(form), lanes, N};
    declarations.SetTarget(&mode);
    declarations.AssignTempSlots();
    generator.BeginShader(&declarations, &generated.Container);
    generator.EmitFunctionEntry();
    ExpressionQuadScalar quad;
    quad.m_Opcode = opcode;
    quad.m_Operands[6].Record.Class = OperandClass::Immediate;
    quad.m_Operands[12].Record.Value[0] = atomicCode;
    quad.m_Users.Append(&quad); // a live result
    if (opcode == QOP_IMM_ATOMIC_COUNTER) {
        generator.EmitCounterAtomic(&quad, static_cast<int32_t>(opcode));
        encoder.MOVD(encoder.MemBaseDisp(Reg::RBX, kAnswer, 32), encoder.Xmm(quad.GetHoldingRegister(0)));
    } else {
        generator.EmitTypedUavAccess(&quad, static_cast<int32_t>(opcode));
    }
    generator.EmitFunctionExit();
    generator.EmitFunctionPrologue(lanes != 1);
    generator.Finish();
    const ContextLayoutBindings& bindings = generator.Bindings();
    generated.RecordOffset = bindings.GetOffset(ContextBinding::UavRecords, 0, 0);
    generated.CounterOffset = bindings.GetOffset(ContextBinding::UavCounters, 0, 0);
    generated.ScratchOffset = bindings.GetOffset(ContextBinding::Scratch, 0, 0);
    generated.ThreadRecordBytes = generated.Container.GetContextLayout()->GetSectionSize(2);
}

template <uint32_t N>
void ExpectTypedAccesses(uint32_t lanes)
{
    for (const bool store : {false, true}) {
        SGenerated generated;
        Generate<N>(store ? QOP_STORE_UAV_TYPED : QOP_LD_UAV_TYPED, 0, lanes, generated);
        for (const Binding binding : {Binding::Unbound, Binding::WithoutRoutine, Binding::Bound}) {
            SCOPED_TRACE(testing::Message() << "level " << N << ", " << lanes << " lanes, "
                                            << (store ? "store" : "load") << ", binding " << int(binding));
            SContext context(generated.ThreadRecordBytes);
            DUDI::SampledTexture record{};
            const auto routine = reinterpret_cast<DUDI::ViewRoutine>(&TypedRoutine);
            record.LevelRoutine[0] = record.StoreRoutine = routine;
            record.LoadSlots.Fetch4 = record.StoreSlots.Store4 = routine;
            DUDI::SampledTexture empty{};
            if (binding != Binding::Unbound) {
                SetPointer(context.Dispatch.data() + generated.RecordOffset,
                           binding == Binding::Bound ? &record : &empty);
            }
            std::memset(context.Record + generated.ScratchOffset, 0xAB, 4 * 16 * lanes);
            g_Call = {};
            RunEntry(generated.Container.GetCode(), context.Record);
            const uint32_t entry = 16 * lanes;
            if (binding == Binding::Bound) {
                EXPECT_EQ(g_Call.Count, 1u);
                EXPECT_EQ(g_Call.Record, &record);
                EXPECT_EQ(g_Call.Coordinates,
                          reinterpret_cast<uint32_t*>(context.Record + generated.ScratchOffset + entry));
                EXPECT_EQ(g_Call.Data, reinterpret_cast<uint32_t*>(context.Record + generated.ScratchOffset +
                                                                   (store ? 2 * entry : 0)));
                continue;
            }
            EXPECT_EQ(g_Call.Count, 0u);
            for (uint32_t word = 0; word < 4 * lanes; ++word) {
                EXPECT_EQ(WordAt(context.Record + generated.ScratchOffset + 4 * word), store ? kGarbage : 0u)
                    << "word " << word;
            }
        }
    }
}

TEST(TypedUavEmitters, CallTheRecordsRoutineOrLoadZerosWithoutOne)
{
    for (const uint32_t lanes : {1u, 4u}) {
        ExpectTypedAccesses<1>(lanes);
        ExpectTypedAccesses<2>(lanes);
        ExpectTypedAccesses<3>(lanes);
    }
}

struct SCounterCase {
    const char* Name;
    uint32_t Code; // 11 alloc, 12 consume
    bool Bound;
    uint32_t Answer;
    uint32_t After;
};

const SCounterCase kCounterCases[] = {
    {"alloc", 11, true, 5, 6},
    {"consume", 12, true, 4, 4},
    {"alloc without a counter", 11, false, 0, 5},
    {"consume without a counter", 12, false, 0, 5},
};

TEST(TypedUavEmitters, CountersAnswerAsTheirOperationAndZeroWithoutACounter)
{
    for (const SCounterCase& row : kCounterCases) {
        SGenerated generated;
        Generate<2>(QOP_IMM_ATOMIC_COUNTER, row.Code, 1, generated);
        SContext context(generated.ThreadRecordBytes);
        uint32_t counter = 5;
        if (row.Bound) {
            SetPointer(context.Dispatch.data() + generated.CounterOffset, &counter);
        }
        std::memset(context.Record + kAnswer, 0xAB, 4);
        RunEntry(generated.Container.GetCode(), context.Record);
        EXPECT_EQ(WordAt(context.Record + kAnswer), row.Answer) << row.Name;
        EXPECT_EQ(counter, row.After) << row.Name;
    }
}

// Typed atomics at one lane call the view's address routine between reading their operands and using them, and
// every register the routine may change is emptied first. In the first program the value of the addition and the one
// stored by the compare-exchange are computed for the atomic alone, so the call must not lose them; the threads of
// the group take their turns in order, so the additions at elements 0 and 1 find what the thread two before left, and
// each compare-exchange at element 2 finds the identifier of its thread, which the thread before stored.
struct STypedAtomicCase {
    const char* Name;
    const char* Text;
    std::vector<uint32_t> Elements;
    std::vector<uint32_t> ElementsAfter;
    std::vector<uint32_t> Found;
};

const STypedAtomicCase kTypedAtomicCases[] = {
    {"values computed for the atomic",
     "cs_5_0; dcl_uav_typed_buffer (uint,uint,uint,uint) u0; dcl_uav_raw u1; dcl_input vThreadIDInGroupFlattened;"
     "dcl_temps 2; dcl_thread_group 4, 1, 1; and r0.x, vThreadIDInGroupFlattened.x, l(1);"
     "iadd r0.y, vThreadIDInGroupFlattened.x, l(10); imm_atomic_iadd r1.x, u0, r0.xxxx, r0.y;"
     "iadd r0.z, vThreadIDInGroupFlattened.x, l(1);"
     "imm_atomic_cmp_exch r1.y, u0, l(2, 0, 0, 0), vThreadIDInGroupFlattened.x, r0.z;"
     "ishl r0.w, vThreadIDInGroupFlattened.x, l(3); store_raw u1.xy, r0.w, r1.xyxx; ret",
     {100, 200, 0, 7},
     {122, 224, 4, 7},
     {100, 0, 200, 1, 110, 2, 211, 3}},
};

TEST(TypedUavEmitters, AtomicsAtOneLaneKeepTheSourcesTheyReadAfterTheCall)
{
    for (const STypedAtomicCase& row : kTypedAtomicCases) {
        const Host::Shader::SShader shader = Host::Shader::Assemble(row.Text);
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            if (form.Lanes != 1) {
                continue;
            }
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                SCOPED_TRACE(testing::Message() << row.Name << ", " << form.Name << ", " << folding.Name);
                std::vector<uint32_t> elements = row.Elements;
                std::vector<uint32_t> found(8, kGarbage);
                uint32_t mxcsr = 0;
                const int32_t result = ::Test::RunComputeShader(
                    shader, form, folding.FeatureBits, {}, {},
                    {{0, {.Words = &elements, .Stride = 0, .Typed = true}}, {1, {.Words = &found, .Stride = 0}}},
                    {1, 1, 1}, mxcsr);
                if (result == BriskCode::CpuLevelUnsupported) {
                    continue;
                }
                ASSERT_EQ(result, 0);
                EXPECT_EQ(elements, row.ElementsAfter);
                EXPECT_EQ(found, row.Found);
            }
        }
    }
}

// An atomic on a raw or structured view changes nothing and answers 0 where lane 0's address lies outside the view: in
// a view without elements, which is what a slot without a view holds and whose limit words lie below 0, and past the
// end, before the start or off the word in a view of four words, or of two structures of 8 bytes. Each thread stores
// what its atomic answered, or 7 for a form without an answer, into u0, as the same atomics inside the views do.
struct SOutsideAtomicCase {
    const char* Atomic;
    bool Answers;
};

const SOutsideAtomicCase kOutsideAtomicCases[] = {
    {"atomic_iadd u1, r0.x, l(9)", false},
    {"imm_atomic_iadd r0.y, u1, r0.x, l(9)", true},
    {"atomic_umax u2, l(0, 4, 0, 0), l(9)", false},
    {"imm_atomic_exch r0.y, u2, r1.xy, l(5)", true},
    {"imm_atomic_imax r0.y, u1, l(0), l(9)", true},
    {"atomic_cmp_store u2, r1.xy, l(0), l(5)", false},
    {"imm_atomic_cmp_exch r0.y, u1, r0.x, l(0), l(5)", true},
    {"imm_atomic_or r0.y, u3, l(16), l(9)", true},
    {"imm_atomic_umin r0.y, u3, l(-4), l(9)", true},
    {"atomic_xor u3, l(6), l(9)", false},
    {"imm_atomic_and r0.y, u3, l(0x80000000), l(9)", true},
    {"imm_atomic_iadd r0.y, u4, l(2, 0, 0, 0), l(9)", true},
    {"imm_atomic_imin r0.y, u4, l(-1, 0, 0, 0), l(9)", true},
    {"imm_atomic_umax r0.y, u4, l(1, 8, 0, 0), l(9)", true},
    {"atomic_and u4, l(1, -4, 0, 0), l(9)", false},
    {"imm_atomic_exch r0.y, u4, l(1, 2, 0, 0), l(5)", true},
};

TEST(TypedUavEmitters, AtomicsOutsideARawOrStructuredViewChangeNothingAndAnswerZero)
{
    const std::vector<uint32_t> held = {1, 2, 3, 4};
    for (const SOutsideAtomicCase& row : kOutsideAtomicCases) {
        const Host::Shader::SShader shader = Host::Shader::Assemble(
            std::string("cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_uav_structured u2, 8; dcl_uav_raw u3;"
                        "dcl_uav_structured u4, 8; dcl_input vThreadIDInGroupFlattened; dcl_temps 2;"
                        "dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroupFlattened.x, l(2); mov r0.y, l(7);"
                        "mov r1.x, vThreadIDInGroupFlattened.x; mov r1.y, l(4); ") +
            row.Atomic + "; store_raw u0.x, r0.x, r0.y; ret");
        for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
            if (form.Lanes != 1) {
                continue;
            }
            for (const ::Test::SFolding& folding : ::Test::Foldings()) {
                SCOPED_TRACE(testing::Message() << row.Atomic << ", " << form.Name << ", " << folding.Name);
                std::vector<uint32_t> answers(8, kGarbage), noRaw, noStructures, raw = held, structures = held;
                uint32_t mxcsr = 0;
                const int32_t result = ::Test::RunComputeShader(shader, form, folding.FeatureBits, {}, {},
                                                                {{0, {.Words = &answers, .Stride = 0}},
                                                                 {1, {.Words = &noRaw, .Stride = 0}},
                                                                 {2, {.Words = &noStructures, .Stride = 8}},
                                                                 {3, {.Words = &raw, .Stride = 0}},
                                                                 {4, {.Words = &structures, .Stride = 8}}},
                                                                {1, 1, 1}, mxcsr);
                if (result == BriskCode::CpuLevelUnsupported) {
                    continue;
                }
                ASSERT_EQ(result, 0);
                EXPECT_EQ(answers, std::vector<uint32_t>(8, row.Answers ? 0 : 7));
                EXPECT_EQ(raw, held);
                EXPECT_EQ(structures, held);
            }
        }
    }
}

// The program of every atomic form keeps its values across two barriers: after the typed atomics' calls, a value
// whose component x waits in a register that the calls keep is read whole from where the rest of it was kept. The
// vector forms refuse the typed atomics; every one-lane form compiles the program.

TEST(TypedUavEmitters, TheProgramOfEveryAtomicFormCompilesAtOneLane)
{
    const Host::Shader::SShader shader = Host::Shader::Assemble(::Test::kAtomicForms);
    for (const ::Test::SCodeGenerationForm& form : ::Test::CodeGenerationForms()) {
        for (const ::Test::SFolding& folding : ::Test::Foldings()) {
            CCodeContainer container;
            const int32_t result = ::Test::CompileShader(shader, form, folding.FeatureBits, &container);
            // A processor without the level's instructions.
            if (result == BriskCode::CpuLevelUnsupported) {
                continue;
            }
            if (form.Lanes == 1) {
                EXPECT_EQ(result, 0) << form.Name << ", " << folding.Name;
            } else {
                EXPECT_TRUE(::Test::IsRefusalOfTheForm(result)) << result << ", " << form.Name << ", " << folding.Name;
            }
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
