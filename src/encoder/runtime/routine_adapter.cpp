#include "encoder/runtime/routine_adapter.h"

// Both adapters follow the Windows convention: the arguments arrive in RCX, RDX and R8, and the 32-byte home area
// plus the return address keep the stack aligned at the call.
asm(".text\n"
    ".globl CallVectorRoutine\n"
    ".p2align 4\n"
    "CallVectorRoutine:\n"
    "    subq $40, %rsp\n"
    "    movups (%rcx), %xmm0\n"
    "    call *%rdx\n"
    "    addq $40, %rsp\n"
    "    ret\n"
    ".globl CallVectorRoutine2\n"
    ".p2align 4\n"
    "CallVectorRoutine2:\n"
    "    subq $56, %rsp\n"
    "    movups %xmm1, 32(%rsp)\n"
    "    movups (%rcx), %xmm0\n"
    "    movups (%rdx), %xmm1\n"
    "    call *%r8\n"
    "    movups 32(%rsp), %xmm1\n"
    "    addq $56, %rsp\n"
    "    ret\n");
