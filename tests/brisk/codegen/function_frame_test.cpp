// Generated functions keep the Windows x64 convention: every callee-saved register and the caller's MXCSR come back
// unchanged, nothing above the frame is written, and the stack pointer moves before anything is stored below it.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/front/code_container.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"
#include "encoder/encoder_error.h"
#include "platform/process.h"
#include "tests/brisk/codegen/forwarding_encoder.h"
#include "tests/brisk/codegen/frame_only_generator.h"
#include "tests/brisk/codegen/instruction_set_level.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;

// Calls fn(context) the Windows way with canaries in every register the callee must keep, at a stack pointer
// `shift` bytes (a multiple of 16) below a 64-byte boundary, and writes what the registers hold after the call.
// Layout of `out`: RBX, RBP, RSI, RDI, R12-R15, XMM6-XMM15 (16 bytes each), the sentinel above the home area.
extern "C" __attribute__((sysv_abi)) void CanaryCall(void* fn, void* context, uint64_t* out, uint64_t shift);
asm(R"(
    .text
    .globl CanaryCall
CanaryCall:
    push %rbp
    push %rbx
    push %r12
    push %r13
    push %r14
    push %r15
    mov %rsp, %rax
    and $-64, %rsp
    sub %rcx, %rsp
    sub $64, %rsp
    mov %rax, 32(%rsp)
    mov %rdx, 40(%rsp)
    mov %rdi, 48(%rsp)
    movabs $0x5E5E5E5E5E5E5E5E, %rax
    mov %rax, 56(%rsp)
    mov %rsi, %rcx
    movabs $0x1111111111111111, %rbx
    movabs $0x2222222222222222, %rbp
    movabs $0x3333333333333333, %rsi
    movabs $0x4444444444444444, %rdi
    movabs $0x5555555555555555, %r12
    movabs $0x6666666666666666, %r13
    movabs $0x7777777777777777, %r14
    movabs $0x8888888888888888, %r15
    movq %rbx, %xmm6
    movq %rbp, %xmm7
    movq %rsi, %xmm8
    movq %rdi, %xmm9
    movq %r12, %xmm10
    movq %r13, %xmm11
    movq %r14, %xmm12
    movq %r15, %xmm13
    movq %rbx, %xmm14
    movq %rbp, %xmm15
    call *48(%rsp)
    mov 40(%rsp), %rax
    mov %rbx, 0(%rax)
    mov %rbp, 8(%rax)
    mov %rsi, 16(%rax)
    mov %rdi, 24(%rax)
    mov %r12, 32(%rax)
    mov %r13, 40(%rax)
    mov %r14, 48(%rax)
    mov %r15, 56(%rax)
    movdqu %xmm6, 64(%rax)
    movdqu %xmm7, 80(%rax)
    movdqu %xmm8, 96(%rax)
    movdqu %xmm9, 112(%rax)
    movdqu %xmm10, 128(%rax)
    movdqu %xmm11, 144(%rax)
    movdqu %xmm12, 160(%rax)
    movdqu %xmm13, 176(%rax)
    movdqu %xmm14, 192(%rax)
    movdqu %xmm15, 208(%rax)
    mov 56(%rsp), %rdx
    mov %rdx, 224(%rax)
    mov 32(%rsp), %rsp
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbx
    pop %rbp
    ret
)");

constexpr uint64_t kGprCanaries[8] = {0x1111111111111111, 0x2222222222222222, 0x3333333333333333, 0x4444444444444444,
                                      0x5555555555555555, 0x6666666666666666, 0x7777777777777777, 0x8888888888888888};
constexpr uint64_t kXmmCanaries[10] = {kGprCanaries[0], kGprCanaries[1], kGprCanaries[2], kGprCanaries[3],
                                       kGprCanaries[4], kGprCanaries[5], kGprCanaries[6], kGprCanaries[7],
                                       kGprCanaries[0], kGprCanaries[1]};
constexpr uint64_t kSentinel = 0x5E5E5E5E5E5E5E5E;

struct SFrameCase {
    const char* Name;
    uint32_t Level;
    GeneratorForm Form;
    uint32_t Lanes;
    uint32_t SpillSlots;
    uint32_t Stage;
    uint32_t PrecisionMode; // 1 doubles only: the whole shader honours denormals; 2 both: switched per quad
};

const SFrameCase kFrameCases[] = {
    {"level 1 packed, no spills", 1, GeneratorForm::Packed, 1, 0, ShaderStage::Vertex, 1},
    {"level 2 scalar, a few spills", 2, GeneratorForm::Scalar, 1, 7, ShaderStage::Hull, 2},
    {"level 1 SOA, two pages of spills", 1, GeneratorForm::StructureOfArrays, 4, 520, ShaderStage::Domain, 1},
    {"level 3 SOA, geometry stores the stack pointer", 3, GeneratorForm::StructureOfArrays, 4, 40,
     ShaderStage::Geometry, 2},
    {"level 3 eight lanes, realigned to 32", 3, GeneratorForm::StructureOfArrays, 8, 300, ShaderStage::Vertex, 1},
};

// A generated function of the case's form and its context record.
struct SBuiltFunction {
    CCodeContainer Container;
    std::vector<uint8_t> Context;
    void* Record = nullptr;
};

template <uint32_t N>
void BuildFunction(const SFrameCase& c, SBuiltFunction& built)
{
    BuildStaticLayouts();
    CEncoder encoder(N == 3 ? WGFShaderCompilerEncoder::VexInstructionTable
                            : WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, c.Lanes == 8 ? 1 : 0);
    CFrameOnlyGenerator<N> generator(&encoder, c.Form, c.Lanes);
    CDeclarations declarations;
    declarations.SetShaderStage(c.Stage);
    const CodeGenMode mode{ToNumber(c.Form), c.Lanes, N};
    declarations.SetTarget(&mode);
    declarations.SetPrecisionMode(c.PrecisionMode == 2, true);
    CCodeContainer& container = built.Container;
    generator.SetStoreStackPointer(c.Stage == ShaderStage::Geometry);
    generator.BeginShader(&declarations, &container);
    generator.EmitFunctionEntry();
    std::vector<ExpressionQuadScalar> owners(c.SpillSlots);
    for (ExpressionQuadScalar& owner : owners) {
        owner.m_Users.Append(&owner); // a live owner keeps its slot
    }
    generator.EmitClobberingBody(c.SpillSlots, owners);
    generator.EmitFunctionExit();
    generator.EmitFunctionPrologue(c.Form != GeneratorForm::Scalar);
    generator.Finish();

    const ShaderContextLayout& layout = *container.GetContextLayout();
    const size_t contextBytes = 65536 + layout.GetSectionSize(0);
    built.Context.assign(contextBytes + 64, 0);
    built.Record = built.Context.data() + (64 - reinterpret_cast<uintptr_t>(built.Context.data()) % 64);
}

// Whether the registers after a call are the canaries, and nothing above the call's frame was written.
bool KeptCanaries(const uint64_t (&out)[29])
{
    for (int i = 0; i < 8; ++i) {
        if (out[i] != kGprCanaries[i]) {
            return false;
        }
    }
    for (int i = 0; i < 10; ++i) {
        if (out[8 + 2 * i] != kXmmCanaries[i] || out[9 + 2 * i] != 0) {
            return false;
        }
    }
    return out[28] == kSentinel;
}

template <uint32_t N>
void RunFrameCase(const SFrameCase& c)
{
    SBuiltFunction built;
    BuildFunction<N>(c, built);
    void* record = built.Record;
    CCodeContainer& container = built.Container;
#ifndef _WIN32
    // The disassembler that judges the level is a Linux program; the Windows build checks the frame alone.
    const std::vector<uint8_t> code(container.GetCode(), container.GetCode() + container.GetCodeSize());
    const SRequiredLevel required = HighestRequiredLevel(code);
    EXPECT_LE(required.Level, N) << c.Name << " queues " << required.Instruction;
#endif
    const uint32_t callerMxcsr = _mm_getcsr();
    const uint32_t flushing = (callerMxcsr | 0x8040u) & ~0x3Fu;
    for (uint64_t shift = 0; shift < 64; shift += 16) {
        SCOPED_TRACE(testing::Message() << c.Name << ", stack shift " << shift);
        uint64_t out[29] = {};
        _mm_setcsr(flushing);
        CanaryCall(container.GetCode(), record, out, shift);
        const uint32_t after = _mm_getcsr();
        _mm_setcsr(callerMxcsr);
        EXPECT_EQ(after, flushing);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(out[i], kGprCanaries[i]) << "register " << i;
        }
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(out[8 + 2 * i], kXmmCanaries[i]) << "xmm" << 6 + i;
            EXPECT_EQ(out[9 + 2 * i], 0u) << "xmm" << 6 + i;
        }
        EXPECT_EQ(out[28], kSentinel);
        uint32_t inside = 0;
        std::memcpy(&inside, static_cast<uint8_t*>(record) + kRecordedMxcsr, 4);
        EXPECT_EQ(inside, c.PrecisionMode == 1 ? (flushing & 0x7FBFu) : flushing);
    }
}

TEST(FunctionFrame, KeepsTheCallersRegistersAndControlWordAtEveryAlignment)
{
    for (const SFrameCase& c : kFrameCases) {
        switch (c.Level) {
        case 1:
            RunFrameCase<1>(c);
            break;
        case 2:
            RunFrameCase<2>(c);
            break;
        default:
            RunFrameCase<3>(c);
            break;
        }
    }
}

TEST(FunctionFrame, RefusesAMaskStackDeeperThanTheHeaderHolds)
{
    CEncoder encoder(WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, 0);
    CFrameOnlyGenerator<2> generator(&encoder, GeneratorForm::StructureOfArrays, 4);
    SVertexShader shader(generator, {ToNumber(GeneratorForm::StructureOfArrays), 4, 2});
    const Operand deepest = generator.GetMaskStackOperand(128);
    EXPECT_EQ(deepest->GetDisplacement() + 32, static_cast<int32_t>(InstanceHead::ThreadGroupId));
    try {
        (void)generator.GetMaskStackOperand(129);
        ADD_FAILURE() << "a 129th level reaches the group values";
    } catch (const BriskException& e) {
        EXPECT_EQ(e.Code(), BriskCode::FormUnsupported);
    }
}

// The compute stage's function runs its body once for every thread record, from the first to the end the context
// names, with RSI on the current record.
TEST(FunctionFrame, RunsAComputeBodyForEveryThreadRecord)
{
    CEncoder encoder(WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, 0);
    CFrameOnlyGenerator<1> generator(&encoder, GeneratorForm::StructureOfArrays, 4);
    SVertexShader shader(generator, {ToNumber(GeneratorForm::StructureOfArrays), 4, 1}, ShaderStage::Compute);
    generator.EmitFunctionEntry();
    constexpr int32_t kBodyRuns = 64;
    encoder.ADD(encoder.MemBaseDisp(Reg::RBX, kBodyRuns, 32), encoder.Imm8(1));
    encoder.ADD(encoder.MemBaseDisp(Reg::RSI, 0, 32), encoder.Imm8(1));
    generator.EmitFunctionExit();
    generator.EmitFunctionPrologue(true);
    generator.Finish();

    const uint32_t stride = shader.Container.GetContextLayout()->GetSectionSize(2);
    ASSERT_GT(stride, 0u);
    constexpr uint32_t kRecords = 3;
    std::vector<uint8_t> records(stride * kRecords + 8, 0);
    std::vector<uint8_t> dispatch(64, 0);
    alignas(64) uint8_t context[128] = {};
    const auto setWord = [&](uint32_t offset, const void* pointer) {
        const auto address = reinterpret_cast<uint64_t>(pointer);
        std::memcpy(context + offset, &address, 8);
    };
    setWord(InstanceHead::FieldBlock, dispatch.data());
    setWord(InstanceHead::ThreadData, records.data());
    setWord(InstanceHead::ThreadDataEnd, records.data() + stride * kRecords);
    uint64_t out[29] = {};
    CanaryCall(shader.Container.GetCode(), context, out, 0);
    EXPECT_TRUE(KeptCanaries(out));
    uint32_t runs = 0;
    std::memcpy(&runs, context + kBodyRuns, 4);
    EXPECT_EQ(runs, kRecords);
    for (uint32_t i = 0; i < kRecords; ++i) {
        EXPECT_EQ(records[i * stride], 1u) << "record " << i;
    }
}

// What the routine below was called with.
uint64_t g_Arguments[6] = {};

void ZOQ_MS_ABI RecordArguments(uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e, uint64_t f)
{
    const uint64_t arguments[6] = {a, b, c, d, e, f};
    std::copy(arguments, arguments + 6, g_Arguments);
}

// A call of an outside routine passes its fifth and later arguments on the stack, written after the frame moves.
TEST(FunctionFrame, PassesStackArgumentsToAnOutsideRoutine)
{
    CEncoder encoder(WGFShaderCompilerEncoder::LegacyInstructionTable);
    encoder.Reset(0, 0);
    CFrameOnlyGenerator<1> generator(&encoder, GeneratorForm::Scalar, 1);
    SVertexShader shader(generator, {ToNumber(GeneratorForm::Scalar), 1, 1});
    generator.EmitFunctionEntry();
    constexpr uint8_t kArgumentRegisters[] = {Reg::RCX, Reg::RDX, Reg::R8, Reg::R9};
    for (uint32_t i = 0; i < 4; ++i) {
        encoder.MOV(encoder.Gpr64(kArgumentRegisters[i]), encoder.Imm32(101 + i));
    }
    const uint32_t frame = generator.EmitOutsideCallReserve(6);
    EXPECT_EQ(frame, 48u);
    for (uint32_t number = 5; number <= 6; ++number) {
        encoder.MOV(encoder.Gpr64(Reg::RAX), encoder.Imm32(100 + number));
        encoder.MOV(generator.StackArgumentOperand(number), encoder.Gpr64(Reg::RAX));
    }
    encoder.MOV(encoder.Gpr64(Reg::RAX), encoder.Imm64(reinterpret_cast<uint64_t>(&RecordArguments)));
    encoder.CALL_NEAR(encoder.Gpr64(Reg::RAX));
    generator.EmitOutsideCallRelease(frame);
    generator.EmitFunctionExit();
    generator.EmitFunctionPrologue(false);
    generator.Finish();
    alignas(64) uint8_t context[8192] = {};
    for (uint64_t shift = 0; shift < 64; shift += 16) {
        std::fill(std::begin(g_Arguments), std::end(g_Arguments), 0);
        uint64_t out[29] = {};
        CanaryCall(shader.Container.GetCode(), context, out, shift);
        EXPECT_TRUE(KeptCanaries(out)) << "stack shift " << shift;
        for (uint32_t i = 0; i < 6; ++i) {
            EXPECT_EQ(g_Arguments[i], 101u + i) << "argument " << i + 1 << ", stack shift " << shift;
        }
    }
}

// An emitter whose code block gives no memory: Assemble reports it as a result instead of throwing.
class CNoMemoryEncoder final : public CForwardingEncoder {
public:
    using CForwardingEncoder::CForwardingEncoder;
    uint32_t Assemble(JitCodeBlock&) override { return WGFShaderCompilerEncoder::kResultOutOfMemory; }
};

TEST(FunctionFrame, FinishFailsWhenTheCodeCannotBeAssembled)
{
    CEncoder inner(WGFShaderCompilerEncoder::LegacyInstructionTable);
    inner.Reset(0, 0);
    CNoMemoryEncoder encoder(inner);
    CFrameOnlyGenerator<1> generator(&encoder, GeneratorForm::Scalar, 1);
    SVertexShader shader(generator, {ToNumber(GeneratorForm::Scalar), 1, 1});
    generator.EmitFunctionEntry();
    generator.EmitFunctionExit();
    generator.EmitFunctionPrologue(false);
    try {
        generator.Finish();
        ADD_FAILURE() << "a shader without code reported as compiled";
    } catch (const WGFShaderCompilerEncoder::EResultCode& e) {
        EXPECT_EQ(e.Code(), WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
    EXPECT_EQ(shader.Container.GetCode(), nullptr);
}

#ifndef _WIN32
void IgnoreSignal(int) {}

// A signal delivered while the frame is built or taken down writes its frame below the stack pointer: saves made
// below RSP before it moves, or loads made after it is back, would meet the signal's frame. The function saves
// every callee-saved register, so its save area reaches far past the 128 bytes that a signal leaves alone.
TEST(FunctionFrame, KeepsTheCallersRegistersUnderASignalStorm)
{
    const SFrameCase c = {"level 2 SOA under signals", 2, GeneratorForm::StructureOfArrays, 4, 3,
                          ShaderStage::Vertex,         1};
    SBuiltFunction built;
    BuildFunction<2>(c, built);

    struct sigaction action = {};
    action.sa_handler = IgnoreSignal;
    action.sa_flags = SA_RESTART;
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    std::atomic<bool> stop{false};
    const pthread_t target = pthread_self();
    std::thread storm([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            pthread_kill(target, SIGUSR1);
        }
    });
    uint32_t corrupted = 0;
    for (uint32_t call = 0; call < 40000; ++call) {
        uint64_t out[29] = {};
        CanaryCall(built.Container.GetCode(), built.Record, out, (call % 4) * 16);
        corrupted += KeptCanaries(out) ? 0 : 1;
    }
    stop = true;
    storm.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(corrupted, 0u);
}
#endif

} // namespace
} // namespace WGFShaderCompiler
