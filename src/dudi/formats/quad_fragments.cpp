#include "dudi/formats/fetch_fragments.h"
#include "dudi/formats/texel_conversion.h"

#include <cstring>

// Each quad entry is 16 bytes of code: it keeps RAX, pushes its row and enters the common body, which keeps every
// register that the platform convention of the texel fragments lets a call change, converts the four lanes through
// the row's texel fragment, and hands the four component vectors back in XMM0 to XMM3.
#ifdef __ELF__
#define ZOQ_HIDDEN(symbol) ".hidden " symbol "\n"
#else
#define ZOQ_HIDDEN(symbol)
#endif

extern "C" {
extern const uint8_t ZoqQuadFetchEntries[];
void ZoqQuadTranspose4x4();
void ZOQ_MS_ABI ZoqQuadByLanes(uint32_t row, const uint8_t* const* addresses, const uint32_t* subIndices,
                               float* result);
}

namespace {

constexpr uint32_t kQuadEntryBytes = 16;
constexpr uint32_t kQuadEntries = 70;

} // namespace

asm(".intel_syntax noprefix\n"
    ".text\n"
    ".globl ZoqQuadFetchEntries\n" ZOQ_HIDDEN(
        "ZoqQuadFetchEntries") ".p2align 4\n"
                               "ZoqQuadFetchEntries:\n"
                               ".set zoq_quad_row, 0\n"
                               ".rept 70\n"
                               ".p2align 4\n"
                               "    push rax\n"
                               "    push zoq_quad_row\n"
                               "    jmp ZoqQuadCommon\n"
                               ".set zoq_quad_row, zoq_quad_row + 1\n"
                               ".endr\n"
                               ".p2align 4\n"
                               // [rbp + 8] the row, [rbp + 16] the caller's RAX, [rbp + 24] the return address.
                               "ZoqQuadCommon:\n"
                               "    push rbp\n"
                               "    mov rbp, rsp\n"
                               "    push rcx\n"
                               "    push rdx\n"
                               "    push r8\n"
                               "    push r9\n"
                               "    push r10\n"
                               "    push r11\n"
                               "    and rsp, -16\n"
                               "    sub rsp, 128\n" // 32 bytes of shadow space, the 64-byte result at 32, the addresses
                                                    // at 96
                               "    mov [rsp + 96], r8\n"
                               "    mov [rsp + 104], r9\n"
                               "    mov [rsp + 112], r10\n"
                               "    mov [rsp + 120], r11\n"
                               "    mov ecx, [rbp + 8]\n"
                               "    lea rdx, [rsp + 96]\n"
                               "    mov r8, [rbp + 16]\n"
                               "    lea r9, [rsp + 32]\n"
                               "    call ZoqQuadByLanes\n"
                               "    movaps xmm0, [rsp + 32]\n"
                               "    movaps xmm1, [rsp + 48]\n"
                               "    movaps xmm2, [rsp + 64]\n"
                               "    movaps xmm3, [rsp + 80]\n"
                               "    lea rsp, [rbp - 48]\n"
                               "    pop r11\n"
                               "    pop r10\n"
                               "    pop r9\n"
                               "    pop r8\n"
                               "    pop rdx\n"
                               "    pop rcx\n"
                               "    pop rbp\n"
                               "    add rsp, 8\n"
                               "    pop rax\n"
                               "    ret\n"
                               ".globl ZoqQuadTranspose4x4\n" ZOQ_HIDDEN(
                                   "ZoqQuadTranspose4x4") ".p2align 4\n"
                                                          "ZoqQuadTranspose4x4:\n"
                                                          "    movaps xmm4, xmm0\n"
                                                          "    unpcklps xmm0, xmm1\n" // r0.x r1.x r0.y r1.y
                                                          "    unpckhps xmm4, xmm1\n" // r0.z r1.z r0.w r1.w
                                                          "    movaps xmm5, xmm2\n"
                                                          "    unpcklps xmm2, xmm3\n" // r2.x r3.x r2.y r3.y
                                                          "    unpckhps xmm5, xmm3\n" // r2.z r3.z r2.w r3.w
                                                          "    movaps xmm1, xmm0\n"
                                                          "    movlhps xmm0, xmm2\n" // column x
                                                          "    movhlps xmm2, xmm1\n" // column y
                                                          "    movaps xmm1, xmm2\n"
                                                          "    movaps xmm2, xmm4\n"
                                                          "    movlhps xmm2, xmm5\n" // column z
                                                          "    movhlps xmm5, xmm4\n" // column w
                                                          "    movaps xmm3, xmm5\n"
                                                          "    ret\n"
                                                          ".att_syntax prefix\n");

// The per-lane wrapper that every quad entry runs: the row's texel fragment once a lane, then the transpose.
extern "C" void ZOQ_MS_ABI ZoqQuadByLanes(uint32_t row, const uint8_t* const* addresses, const uint32_t* subIndices,
                                          float* result)
{
    const DUDI::TexelFetchFragment fragment = DUDI::FragmentOfRow(row);
    const bool usesSubIndex = DUDI::RowUsesSubIndex(row); // RAX holds anything for the other formats
    __m128 texels[4], columns[4];
    for (uint32_t lane = 0; lane < 4; ++lane) {
        texels[lane] = fragment(addresses[lane], usesSubIndex ? subIndices[lane] : 0);
    }
    DUDI::Transpose4x4(texels, columns);
    std::memcpy(result, columns, sizeof(columns));
}

namespace DUDI {

const void* SelectQuadFetchFragment(int32_t format)
{
    const int32_t row = FragmentRowOf(format);
    if (row < 0 || static_cast<uint32_t>(row) >= kQuadEntries) {
        return nullptr;
    }
    return ZoqQuadFetchEntries + kQuadEntryBytes * static_cast<uint32_t>(row);
}

const void* QuadTranspose4x4()
{
    return reinterpret_cast<const void*>(&ZoqQuadTranspose4x4);
}

} // namespace DUDI
