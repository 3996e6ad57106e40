// Entry of the run-time routines that generated code calls.
//
// Generated code passes the operand in XMM0 (and XMM1), takes the result from XMM0, and relies on every register
// that a routine's descriptor does not name. Each routine is a body in the System V convention, which takes and
// returns its vectors in registers on both targets, behind a thunk that saves what that convention may destroy and
// the contract keeps (RSI, RDI, XMM6 to XMM15) and realigns the stack. The bodies use only legacy SSE encodings, so
// the upper halves of the YMM registers survive.
#pragma once

#include <xmmintrin.h>

// The code of a routine carries no instrumentation, whose calls could disturb registers that the contract keeps.
#define ZOQ_ROUTINE_CODE __attribute__((no_sanitize("address", "undefined", "thread")))
#define ZOQ_ROUTINE_BODY extern "C" __attribute__((sysv_abi)) ZOQ_ROUTINE_CODE

// Defines the thunk `name`, which calls `name##Body` with the operands where the caller left them.
// clang-format off
#define ZOQ_ROUTINE_THUNK(name)                                                                                       \
    asm(".text\n"                                                                                                      \
        ".globl " #name "\n"                                                                                           \
        ".p2align 4\n" #name ":\n"                                                                                     \
        "    pushq %rbp\n"                                                                                             \
        "    movq %rsp, %rbp\n"                                                                                        \
        "    pushq %rsi\n"                                                                                             \
        "    pushq %rdi\n"                                                                                             \
        "    andq $-16, %rsp\n"                                                                                        \
        "    subq $160, %rsp\n"                                                                                        \
        "    movdqa %xmm6, 0(%rsp)\n"                                                                                  \
        "    movdqa %xmm7, 16(%rsp)\n"                                                                                 \
        "    movdqa %xmm8, 32(%rsp)\n"                                                                                 \
        "    movdqa %xmm9, 48(%rsp)\n"                                                                                 \
        "    movdqa %xmm10, 64(%rsp)\n"                                                                                \
        "    movdqa %xmm11, 80(%rsp)\n"                                                                                \
        "    movdqa %xmm12, 96(%rsp)\n"                                                                                \
        "    movdqa %xmm13, 112(%rsp)\n"                                                                               \
        "    movdqa %xmm14, 128(%rsp)\n"                                                                               \
        "    movdqa %xmm15, 144(%rsp)\n"                                                                               \
        "    call " #name "Body\n"                                                                                     \
        "    movdqa 0(%rsp), %xmm6\n"                                                                                  \
        "    movdqa 16(%rsp), %xmm7\n"                                                                                 \
        "    movdqa 32(%rsp), %xmm8\n"                                                                                 \
        "    movdqa 48(%rsp), %xmm9\n"                                                                                 \
        "    movdqa 64(%rsp), %xmm10\n"                                                                                \
        "    movdqa 80(%rsp), %xmm11\n"                                                                                \
        "    movdqa 96(%rsp), %xmm12\n"                                                                                \
        "    movdqa 112(%rsp), %xmm13\n"                                                                               \
        "    movdqa 128(%rsp), %xmm14\n"                                                                               \
        "    movdqa 144(%rsp), %xmm15\n"                                                                               \
        "    leaq -16(%rbp), %rsp\n"                                                                                   \
        "    popq %rdi\n"                                                                                              \
        "    popq %rsi\n"                                                                                              \
        "    popq %rbp\n"                                                                                              \
        "    ret\n")
// clang-format on
