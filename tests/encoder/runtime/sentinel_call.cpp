/*
 * Runs a routine with known register contents and reports what it changed. PrepareSentinelCall
 * fills the record, RunWithSentinels loads the registers from it, makes the call and stores them
 * back, and FirstChangedRegister compares the two sets. The assembly addresses the record by fixed
 * byte offsets, so the field order in SSentinelCall must move with it. The record pointer is
 * pushed before the call because RCX need not survive it, and SavedRsp brings the stack back to
 * the host's saved registers whatever Misalign was.
 */
#include "sentinel_call.h"

#include <cstring>
#include <string>

namespace ZoqTest {

// Windows convention: the record arrives in RCX. The host's own kept registers go to the stack first.
asm(".text\n"
    ".globl RunWithSentinels\n"
    ".p2align 4\n"
    "RunWithSentinels:\n"
    "    pushq %rbx\n"
    "    pushq %rbp\n"
    "    pushq %rsi\n"
    "    pushq %rdi\n"
    "    pushq %r12\n"
    "    pushq %r13\n"
    "    pushq %r14\n"
    "    pushq %r15\n"
    "    subq $168, %rsp\n"
    "    movdqu %xmm6, 0(%rsp)\n"
    "    movdqu %xmm7, 16(%rsp)\n"
    "    movdqu %xmm8, 32(%rsp)\n"
    "    movdqu %xmm9, 48(%rsp)\n"
    "    movdqu %xmm10, 64(%rsp)\n"
    "    movdqu %xmm11, 80(%rsp)\n"
    "    movdqu %xmm12, 96(%rsp)\n"
    "    movdqu %xmm13, 112(%rsp)\n"
    "    movdqu %xmm14, 128(%rsp)\n"
    "    movdqu %xmm15, 144(%rsp)\n"
    "    movq %rsp, 40(%rcx)\n"
    "    subq 8(%rcx), %rsp\n"
    "    pushq %rcx\n"
    "    movq %rsp, 24(%rcx)\n"
    "    cmpq $0, 16(%rcx)\n"
    "    je 1f\n"
    "    vmovdqu 272(%rcx), %ymm6\n"
    "    vmovdqu 304(%rcx), %ymm7\n"
    "    vmovdqu 336(%rcx), %ymm8\n"
    "    vmovdqu 368(%rcx), %ymm9\n"
    "    vmovdqu 400(%rcx), %ymm10\n"
    "    vmovdqu 432(%rcx), %ymm11\n"
    "    vmovdqu 464(%rcx), %ymm12\n"
    "    vmovdqu 496(%rcx), %ymm13\n"
    "    vmovdqu 528(%rcx), %ymm14\n"
    "    vmovdqu 560(%rcx), %ymm15\n"
    "    vmovdqu 176(%rcx), %ymm0\n"
    "    vmovdqu 208(%rcx), %ymm1\n"
    "    jmp 2f\n"
    "1:\n"
    "    movdqu 272(%rcx), %xmm6\n"
    "    movdqu 304(%rcx), %xmm7\n"
    "    movdqu 336(%rcx), %xmm8\n"
    "    movdqu 368(%rcx), %xmm9\n"
    "    movdqu 400(%rcx), %xmm10\n"
    "    movdqu 432(%rcx), %xmm11\n"
    "    movdqu 464(%rcx), %xmm12\n"
    "    movdqu 496(%rcx), %xmm13\n"
    "    movdqu 528(%rcx), %xmm14\n"
    "    movdqu 560(%rcx), %xmm15\n"
    "    movdqu 176(%rcx), %xmm0\n"
    "    movdqu 208(%rcx), %xmm1\n"
    "2:\n"
    "    movq 48(%rcx), %rbx\n"
    "    movq 56(%rcx), %rbp\n"
    "    movq 64(%rcx), %rsi\n"
    "    movq 72(%rcx), %rdi\n"
    "    movq 80(%rcx), %r12\n"
    "    movq 88(%rcx), %r13\n"
    "    movq 96(%rcx), %r14\n"
    "    movq 104(%rcx), %r15\n"
    "    movq 0(%rcx), %rax\n"
    "    call *%rax\n"
    "    popq %rcx\n"
    "    leaq -8(%rsp), %rax\n"
    "    movq %rax, 32(%rcx)\n"
    "    movq %rbx, 112(%rcx)\n"
    "    movq %rbp, 120(%rcx)\n"
    "    movq %rsi, 128(%rcx)\n"
    "    movq %rdi, 136(%rcx)\n"
    "    movq %r12, 144(%rcx)\n"
    "    movq %r13, 152(%rcx)\n"
    "    movq %r14, 160(%rcx)\n"
    "    movq %r15, 168(%rcx)\n"
    "    cmpq $0, 16(%rcx)\n"
    "    je 3f\n"
    "    vmovdqu %ymm0, 240(%rcx)\n"
    "    vmovdqu %ymm6, 592(%rcx)\n"
    "    vmovdqu %ymm7, 624(%rcx)\n"
    "    vmovdqu %ymm8, 656(%rcx)\n"
    "    vmovdqu %ymm9, 688(%rcx)\n"
    "    vmovdqu %ymm10, 720(%rcx)\n"
    "    vmovdqu %ymm11, 752(%rcx)\n"
    "    vmovdqu %ymm12, 784(%rcx)\n"
    "    vmovdqu %ymm13, 816(%rcx)\n"
    "    vmovdqu %ymm14, 848(%rcx)\n"
    "    vmovdqu %ymm15, 880(%rcx)\n"
    "    vzeroupper\n"
    "    jmp 4f\n"
    "3:\n"
    "    movdqu %xmm0, 240(%rcx)\n"
    "    movdqu %xmm6, 592(%rcx)\n"
    "    movdqu %xmm7, 624(%rcx)\n"
    "    movdqu %xmm8, 656(%rcx)\n"
    "    movdqu %xmm9, 688(%rcx)\n"
    "    movdqu %xmm10, 720(%rcx)\n"
    "    movdqu %xmm11, 752(%rcx)\n"
    "    movdqu %xmm12, 784(%rcx)\n"
    "    movdqu %xmm13, 816(%rcx)\n"
    "    movdqu %xmm14, 848(%rcx)\n"
    "    movdqu %xmm15, 880(%rcx)\n"
    "4:\n"
    "    movq 40(%rcx), %rsp\n"
    "    movdqu 0(%rsp), %xmm6\n"
    "    movdqu 16(%rsp), %xmm7\n"
    "    movdqu 32(%rsp), %xmm8\n"
    "    movdqu 48(%rsp), %xmm9\n"
    "    movdqu 64(%rsp), %xmm10\n"
    "    movdqu 80(%rsp), %xmm11\n"
    "    movdqu 96(%rsp), %xmm12\n"
    "    movdqu 112(%rsp), %xmm13\n"
    "    movdqu 128(%rsp), %xmm14\n"
    "    movdqu 144(%rsp), %xmm15\n"
    "    addq $168, %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rdi\n"
    "    popq %rsi\n"
    "    popq %rbp\n"
    "    popq %rbx\n"
    "    ret\n");

// The answer chooses between the YMM and XMM paths of RunWithSentinels; on a processor without AVX
// the YMM moves would fault.
bool HasAvx()
{
    return __builtin_cpu_supports("avx");
}

void PrepareSentinelCall(SSentinelCall& call, WGFShaderCompilerEncoder::RuntimeRoutine routine, const void* operand,
                         size_t operandSize, uint32_t seed)
{
    // Clearing comes first, since everything below writes into the record. It also leaves Input1
    // zero, along with the part of Input0 that a short operand does not cover.
    std::memset(&call, 0, sizeof(call));
    call.Routine = reinterpret_cast<uint64_t>(routine);
    // RunWithSentinels subtracts this from an aligned stack pointer and then pushes 8 bytes, so 8
    // makes 16 in all and the call is aligned.
    call.Misalign = 8;
    call.UseAvx = HasAvx();
    // Adding 1 keeps seed 0 from giving a zero state, which the shifts and exclusive ors below
    // could never leave.
    uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (uint64_t& value : call.GeneralIn) {
        value = next();
    }
    for (auto& vector : call.VectorIn) {
        // All 32 bytes are filled in four steps, even without AVX, where only the lower 16 are
        // loaded.
        for (size_t offset = 0; offset < sizeof(vector); offset += 8) {
            const uint64_t value = next();
            std::memcpy(vector + offset, &value, 8);
        }
    }
    // operandSize must not exceed the 32 bytes of Input0.
    std::memcpy(call.Input0, operand, operandSize);
}

// All eight lanes are recorded only when HasAvx is true; otherwise the upper four come back as
// zero from the cleared record. Changed registers are not reported here.
std::array<float, 8> CallEightLanes(WGFShaderCompilerEncoder::RuntimeRoutine routine,
                                    const std::array<float, 8>& operand, uint32_t seed)
{
    SSentinelCall call;
    PrepareSentinelCall(call, routine, operand.data(), sizeof(operand), seed);
    RunWithSentinels(&call);
    std::array<float, 8> result;
    std::memcpy(result.data(), call.Output, sizeof(result));
    return result;
}

// Looks at the general registers, then the vector registers, then the stack pointer, and names
// only the first mismatch. An empty string means that all those checked were kept.
std::string FirstChangedRegister(const SSentinelCall& call, bool checkVectors)
{
    // The order must match the order in which the assembly loads and stores the general registers.
    constexpr const char* kGeneralNames[kKeptGeneralCount] = {"RBX", "RBP", "RSI", "RDI", "R12", "R13", "R14", "R15"};
    for (int index = 0; index < kKeptGeneralCount; ++index) {
        if (call.GeneralIn[index] != call.GeneralOut[index]) {
            return kGeneralNames[index];
        }
    }
    // Without AVX only the lower 16 bytes were stored, and the upper half of VectorOut is still
    // zero, so comparing it would report a false change.
    const size_t vectorBytes = call.UseAvx ? 32 : 16;
    for (int index = 0; checkVectors && index < kKeptVectorCount; ++index) {
        if (std::memcmp(call.VectorIn[index], call.VectorOut[index], vectorBytes) != 0) {
            // Index 0 is register 6, so a mismatch at index 3 reads YMM9 or XMM9.
            return (call.UseAvx ? "YMM" : "XMM") + std::to_string(kKeptVectorFirst + index);
        }
    }
    // RspBefore is taken after the record pointer is pushed, and RspAfter is worked out as 8 below
    // the stack pointer once it is popped, so a balanced routine makes them equal.
    if (call.RspBefore != call.RspAfter) {
        return "RSP";
    }
    return {};
}

} // namespace ZoqTest
