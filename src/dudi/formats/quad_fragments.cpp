#include "dudi/formats/fetch_fragments.h"
#include "dudi/formats/quad_gathers.h"
#include "dudi/formats/texel_conversion.h"

#include <cstring>

// The per-lane wrapper. Each of its entries is 16 bytes of code: it keeps RAX, pushes its row and enters the common
// body, which keeps every register that the platform convention of the texel fragments lets a call change, converts
// the four lanes through the row's texel fragment, and hands the four component vectors back in XMM0 to XMM3.

extern "C" {
extern const uint8_t ZoqQuadFetchEntries[];
void ZoqQuadTranspose4x4();
void ZOQ_MS_ABI ZoqQuadByLanes(uint32_t row, const uint8_t* const* addresses, const uint32_t* subIndices,
                               float* result);
}

namespace {

constexpr uint32_t kQuadEntryBytes = 16;
constexpr uint32_t kQuadEntries = DUDI::kFragmentRows;
static_assert(kQuadEntries == 72, "the .rept count of the entries below");

} // namespace

asm(".intel_syntax noprefix\n"
    ".text\n"
    ".globl ZoqQuadFetchEntries\n" ZOQ_ASM_HIDDEN(
        "ZoqQuadFetchEntries") ".p2align 4\n"
                               "ZoqQuadFetchEntries:\n"
                               ".set zoq_quad_row, 0\n"
                               ".rept 72\n"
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
    const void* gather = SelectQuadGather(format);
    return gather ? gather : SelectQuadFetchByLanes(format);
}

const void* SelectQuadFetchByLanes(int32_t format)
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
