// Entry of the run-time routines that generated code calls.
//
// Generated code passes the operand in XMM0 (or YMM0), takes the result from there, and relies on every register
// that a routine's descriptor does not name. Each routine is a body in the Windows convention, whose kept registers
// are the contract's, behind a thunk that realigns the stack and passes the operand and the result through memory.
// The bodies of the scalar and 4-wide routines use only legacy SSE encodings, so the upper halves of the YMM registers
// survive them.
#pragma once

#include "platform/process.h"

#include <immintrin.h>

// The code of a routine carries no instrumentation, whose calls could disturb registers that the contract keeps.
#define ZOQ_ROUTINE_CODE __attribute__((no_sanitize("address", "undefined", "thread")))
#define ZOQ_ROUTINE_BODY extern "C" ZOQ_MS_ABI ZOQ_ROUTINE_CODE

// clang-format off
// Defines the thunk `name`, which calls `void name##Body(const T* operand, T* result)` with the operand from XMM0
// (`load` and `store` move 16 bytes) or YMM0 (32 bytes), and returns the result there.
#define ZOQ_ROUTINE_THUNK_WITH(name, load, store, reg)                                                                \
    asm(".text\n"                                                                                                      \
        ".globl " #name "\n"                                                                                           \
        ".p2align 4\n" #name ":\n"                                                                                     \
        "    pushq %rbp\n"                                                                                             \
        "    movq %rsp, %rbp\n"                                                                                        \
        "    andq $-32, %rsp\n"                                                                                        \
        "    subq $96, %rsp\n"                                                                                         \
        "    " store " %" reg "0, 32(%rsp)\n"                                                                          \
        "    leaq 32(%rsp), %rcx\n"                                                                                    \
        "    leaq 64(%rsp), %rdx\n"                                                                                    \
        "    call " #name "Body\n"                                                                                     \
        "    " load " 64(%rsp), %" reg "0\n"                                                                           \
        "    movq %rbp, %rsp\n"                                                                                        \
        "    popq %rbp\n"                                                                                              \
        "    ret\n")
// clang-format on

#define ZOQ_ROUTINE_THUNK(name) ZOQ_ROUTINE_THUNK_WITH(name, "movups", "movups", "xmm")
#define ZOQ_WIDE_ROUTINE_THUNK(name) ZOQ_ROUTINE_THUNK_WITH(name, "vmovups", "vmovups", "ymm")
