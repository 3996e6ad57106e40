/*
 * Supplies hand-written SSE code that fetches four texels at once for formats made of plain
 * fields, and looks that code up by DXGI format code. A lookup goes from the code to an entry
 * number in `kGatherEntries`, from there to a byte offset in `ZoqQuadGatherOffsets`, and so to an
 * address inside the block of fragments. The fragments are put together from assembler macros in
 * three steps: load the elements, split them into fields, convert the fields. The C++ table and
 * the assembler's list of names have to agree in order, because nothing but the entry number
 * connects them.
 */
#include "dudi/formats/quad_gathers.h"

#include <algorithm>
#include <iterator>

// The gathering quad fragments, in the quad fragments' convention (see fetch_fragments.h): each loads exactly the
// bytes of the element at R8 to R11, spreads one component of the four lanes into each of XMM0 to XMM3 with loads,
// unpacks, shifts and masks, and converts each component vector with one conversion and one multiplication. Only
// XMM4 and XMM5 and the flags change; the half conversions keep XMM6 and XMM7 on a 16-byte aligned frame of their
// own. Nothing here branches: half floats with a zero exponent are converted beside the others and selected by a
// mask.

extern "C" {
// The start of the fragments, declared as bytes because C++ just does address arithmetic on it.
// The fragments take their addresses in R8 to R11 and return four vectors, which no C++ function
// type describes, so they are to be entered from generated code and not called from here. The
// constants follow the last fragment and are reached relative to RIP; they need their 16-byte
// alignment, since `pand`, `divps`, `maxps` and `movaps` fault on an unaligned memory operand.
extern const uint8_t ZoqQuadGathers[];
// Byte distances from `ZoqQuadGathers`, one for each name in the `.irp` list at the end of the
// assembly. Both ends of a distance lie in the same section, so the assembler works it out and the
// table holds no absolute addresses. The distances are unsigned, which holds because the fragments
// come after the base label; entry 0 has distance 0, as its code starts right there.
extern const uint32_t ZoqQuadGatherOffsets[];
}

// Order matters where registers are reused. `ZQ_FOUR16` overwrites XMM0 last because y is still
// taken from it, and the half formats split their fields before the first `ZQ_HALF`, which
// destroys XMM4 and XMM5. In `ZQ_HALF`, 0x3C00 shifted by 13 is 0x07800000, and adding 0x38000000
// gives 0x3F800000, 1.0f. Infinity, 0x7C00, comes to 0x47800000 and needs the exponent bits set to
// reach 0x7F800000. The denormal 0x0001 is converted as the integer 1 and scaled to 2^-24.
// `ZQ_SNORM` clamps because the 8-bit code -128 over 127 falls below -1.
asm(".intel_syntax noprefix\n"
    ".text\n"
    ".globl ZoqQuadGathers\n" ZOQ_ASM_HIDDEN("ZoqQuadGathers")
        ZOQ_ASM_HIDDEN("ZoqQuadTranspose4x4") ".globl ZoqQuadGatherOffsets\n" ZOQ_ASM_HIDDEN("ZoqQuadGatherOffsets") R"(
// The 32-bit words of the four elements in XMM4.
.macro ZQ_LOAD4
    movd xmm4, dword ptr [r8]
    movd xmm5, dword ptr [r9]
    punpckldq xmm4, xmm5
    movd xmm5, dword ptr [r10]
    movd xmm0, dword ptr [r11]
    punpckldq xmm5, xmm0
    punpcklqdq xmm4, xmm5
.endm
// The 16-bit elements zero-extended in XMM4.
.macro ZQ_LOAD2
    pxor xmm4, xmm4
    pinsrw xmm4, word ptr [r8], 0
    pinsrw xmm4, word ptr [r9], 2
    pinsrw xmm4, word ptr [r10], 4
    pinsrw xmm4, word ptr [r11], 6
.endm
// The bytes zero-extended in XMM4; RAX is kept on the stack meanwhile.
.macro ZQ_LOAD1
    push rax
    movzx eax, byte ptr [r8]
    movd xmm4, eax
    movzx eax, byte ptr [r9]
    pinsrw xmm4, eax, 2
    movzx eax, byte ptr [r10]
    pinsrw xmm4, eax, 4
    movzx eax, byte ptr [r11]
    pinsrw xmm4, eax, 6
    pop rax
.endm
// The first 32-bit words of the four 8-byte elements in XMM0, the second in XMM4.
.macro ZQ_LOAD8
    movq xmm0, qword ptr [r8]
    movq xmm4, qword ptr [r9]
    punpcklqdq xmm0, xmm4
    movq xmm1, qword ptr [r10]
    movq xmm4, qword ptr [r11]
    punpcklqdq xmm1, xmm4
    movaps xmm4, xmm0
    shufps xmm0, xmm1, 0x88
    shufps xmm4, xmm1, 0xDD
.endm
// Rows in XMM0 to XMM3 become columns.
.macro ZQ_TRANSPOSE
    movaps xmm4, xmm0
    unpcklps xmm0, xmm1
    unpckhps xmm4, xmm1
    movaps xmm5, xmm2
    unpcklps xmm2, xmm3
    unpckhps xmm5, xmm3
    movaps xmm1, xmm0
    movlhps xmm0, xmm2
    movhlps xmm2, xmm1
    movaps xmm1, xmm2
    movaps xmm2, xmm4
    movlhps xmm2, xmm5
    movhlps xmm5, xmm4
    movaps xmm3, xmm5
.endm
.macro ZQ_LOAD16
    movups xmm0, xmmword ptr [r8]
    movups xmm1, xmmword ptr [r9]
    movups xmm2, xmmword ptr [r10]
    movups xmm3, xmmword ptr [r11]
    ZQ_TRANSPOSE
.endm
// Three words of one element as a row, its fourth lane 0.
.macro ZQ_ROW12 row, address
    movq \row, qword ptr [\address]
    movss xmm4, dword ptr [\address + 8]
    movlhps \row, xmm4
.endm
.macro ZQ_LOAD12
    ZQ_ROW12 xmm0, r8
    ZQ_ROW12 xmm1, r9
    ZQ_ROW12 xmm2, r10
    ZQ_ROW12 xmm3, r11
    ZQ_TRANSPOSE
.endm
.macro ZQ_COPY dst, src
    .ifnc \dst,\src
    movdqa \dst, \src
    .endif
.endm
// The field of `width` bits at bit `shift` of each lane of `src`, zero- or sign-extended into `dst`.
.macro ZQ_UFIELD dst, src, shift, width
    ZQ_COPY \dst, \src
    .if \shift
    psrld \dst, \shift
    .endif
    .if \shift + \width < 32
    pand \dst, xmmword ptr [rip + zq_mask\width]
    .endif
.endm
.macro ZQ_SFIELD dst, src, shift, width
    ZQ_COPY \dst, \src
    .if 32 - \shift - \width
    pslld \dst, 32 - \shift - \width
    .endif
    psrad \dst, 32 - \width
.endm
// A code over the largest code of its width, rounded once, as the texel fragments convert it.
.macro ZQ_UNORM dst, largest
    cvtdq2ps \dst, \dst
    divps \dst, xmmword ptr [rip + zq_\largest]
.endm
.macro ZQ_SNORM dst, largest
    ZQ_UNORM \dst, \largest
    maxps \dst, xmmword ptr [rip + zq_minus_one]
.endm
.macro ZQ_ZERO dst
    xorps \dst, \dst
.endm
.macro ZQ_CONST dst, name
    movaps \dst, xmmword ptr [rip + zq_\name]
.endm
// Absent components: y and z 0 and w the default `one` (one_f or one_i), or z 0 and w the default.
.macro ZQ_ONLY_X one
    ZQ_ZERO xmm1
    ZQ_ONLY_XY \one
.endm
.macro ZQ_ONLY_XY one
    ZQ_ZERO xmm2
    ZQ_CONST xmm3, \one
.endm
// Rows of one, two or four equal fields: the load, the field's extension, its width, the default w, and the
// conversion with its scale when the format has one.
.macro ZQ_X load, field, width, one, conv, scale
    \load
    \field xmm0, xmm4, 0, \width
    .ifnb \conv
    \conv xmm0, \scale
    .endif
    ZQ_ONLY_X \one
    ret
.endm
.macro ZQ_XY load, field, width, one, conv, scale
    \load
    \field xmm0, xmm4, 0, \width
    \field xmm1, xmm4, \width, \width
    .ifnb \conv
    ZQ_EACH \conv, xmm0, xmm1, , , \scale
    .endif
    ZQ_ONLY_XY \one
    ret
.endm
.macro ZQ_XYZW load, four, field, conv, scale
    \load
    \four \field
    .ifnb \conv
    ZQ_EACH \conv, xmm0, xmm1, xmm2, xmm3, \scale
    .endif
    ret
.endm
.macro ZQ_SAVE67
    push rbp
    mov rbp, rsp
    and rsp, -16
    sub rsp, 32
    movdqa xmmword ptr [rsp], xmm6
    movdqa xmmword ptr [rsp + 16], xmm7
.endm
.macro ZQ_RESTORE67
    movdqa xmm6, xmmword ptr [rsp]
    movdqa xmm7, xmmword ptr [rsp + 16]
    mov rsp, rbp
    pop rbp
.endm
// Half floats in the low 16 bits of each lane become floats: sign, exponent rebased by 112 and mantissa shifted by
// 13, the all-ones exponent kept all ones; a zero exponent gives mantissa x 2^-24, exact.
.macro ZQ_HALF dst
    movdqa xmm4, \dst
    pand xmm4, xmmword ptr [rip + zq_mask15]
    pand \dst, xmmword ptr [rip + zq_half_sign]
    pslld \dst, 16
    movdqa xmm5, xmm4
    pslld xmm5, 13
    paddd xmm5, xmmword ptr [rip + zq_rebias]
    movdqa xmm6, xmm4
    pcmpgtd xmm6, xmmword ptr [rip + zq_half_finite]
    pand xmm6, xmmword ptr [rip + zq_exponent]
    por xmm5, xmm6
    movdqa xmm6, xmm4
    pand xmm6, xmmword ptr [rip + zq_half_exponent]
    pxor xmm7, xmm7
    pcmpeqd xmm6, xmm7
    cvtdq2ps xmm4, xmm4
    mulps xmm4, xmmword ptr [rip + zq_denormal_scale]
    pand xmm4, xmm6
    pandn xmm6, xmm5
    por xmm4, xmm6
    por \dst, xmm4
.endm
// Four 16-bit fields of 8-byte elements, from the two words that ZQ_LOAD8 leaves.
.macro ZQ_FOUR16 field
    \field xmm3, xmm4, 16, 16
    \field xmm2, xmm4, 0, 16
    \field xmm1, xmm0, 16, 16
    \field xmm0, xmm0, 0, 16
.endm
.macro ZQ_FOUR8 field
    \field xmm0, xmm4, 0, 8
    \field xmm1, xmm4, 8, 8
    \field xmm2, xmm4, 16, 8
    \field xmm3, xmm4, 24, 8
.endm
.macro ZQ_EACH op, a, b, c, d, arg
    \op \a, \arg
    \op \b, \arg
    .ifnb \c
    \op \c, \arg
    .endif
    .ifnb \d
    \op \d, \arg
    .endif
.endm

.globl ZoqQuadTranspose4x4
.p2align 4
ZoqQuadTranspose4x4:
    ZQ_TRANSPOSE
    ret

.p2align 4
ZoqQuadGathers:
zq_rgba32:
    ZQ_LOAD16
    ret
zq_rgb32f:
    ZQ_LOAD12
    ZQ_CONST xmm3, one_f
    ret
zq_rgb32i:
    ZQ_LOAD12
    ZQ_CONST xmm3, one_i
    ret
zq_rgba16f:
    ZQ_LOAD8
    ZQ_FOUR16 ZQ_UFIELD
    ZQ_SAVE67
    ZQ_HALF xmm0
    ZQ_HALF xmm1
    ZQ_HALF xmm2
    ZQ_HALF xmm3
    ZQ_RESTORE67
    ret
zq_rgba16un:
    ZQ_XYZW ZQ_LOAD8, ZQ_FOUR16, ZQ_UFIELD, ZQ_UNORM, unorm16
zq_rgba16ui:
    ZQ_XYZW ZQ_LOAD8, ZQ_FOUR16, ZQ_UFIELD
zq_rgba16sn:
    ZQ_XYZW ZQ_LOAD8, ZQ_FOUR16, ZQ_SFIELD, ZQ_SNORM, snorm16
zq_rgba16si:
    ZQ_XYZW ZQ_LOAD8, ZQ_FOUR16, ZQ_SFIELD
zq_rg32f:
    ZQ_LOAD8
    movaps xmm1, xmm4
    ZQ_ONLY_XY one_f
    ret
zq_rg32i:
    ZQ_LOAD8
    movaps xmm1, xmm4
    ZQ_ONLY_XY one_i
    ret
zq_r32f:
    ZQ_X ZQ_LOAD4, ZQ_UFIELD, 32, one_f
zq_x32g8:
    ZQ_LOAD8
    ZQ_UFIELD xmm1, xmm4, 0, 8
    ZQ_ZERO xmm0
    ZQ_ONLY_XY one_i
    ret
zq_rgb10a2un:
    ZQ_LOAD4
    ZQ_UFIELD xmm0, xmm4, 0, 10
    ZQ_UFIELD xmm1, xmm4, 10, 10
    ZQ_UFIELD xmm2, xmm4, 20, 10
    ZQ_UFIELD xmm3, xmm4, 30, 2
    ZQ_EACH ZQ_UNORM, xmm0, xmm1, xmm2, , unorm10
    ZQ_UNORM xmm3, unorm2
    ret
zq_rgb10a2ui:
    ZQ_LOAD4
    ZQ_UFIELD xmm0, xmm4, 0, 10
    ZQ_UFIELD xmm1, xmm4, 10, 10
    ZQ_UFIELD xmm2, xmm4, 20, 10
    ZQ_UFIELD xmm3, xmm4, 30, 2
    ret
zq_r11g11b10f:
    ZQ_LOAD4
    ZQ_UFIELD xmm0, xmm4, 0, 11
    pslld xmm0, 4
    ZQ_UFIELD xmm1, xmm4, 11, 11
    pslld xmm1, 4
    ZQ_UFIELD xmm2, xmm4, 22, 10
    pslld xmm2, 5
    ZQ_SAVE67
    ZQ_HALF xmm0
    ZQ_HALF xmm1
    ZQ_HALF xmm2
    ZQ_RESTORE67
    ZQ_CONST xmm3, one_f
    ret
zq_rgba8un:
    ZQ_XYZW ZQ_LOAD4, ZQ_FOUR8, ZQ_UFIELD, ZQ_UNORM, unorm8
zq_rgba8ui:
    ZQ_XYZW ZQ_LOAD4, ZQ_FOUR8, ZQ_UFIELD
zq_rgba8sn:
    ZQ_XYZW ZQ_LOAD4, ZQ_FOUR8, ZQ_SFIELD, ZQ_SNORM, snorm8
zq_rgba8si:
    ZQ_XYZW ZQ_LOAD4, ZQ_FOUR8, ZQ_SFIELD
zq_rg16f:
    ZQ_LOAD4
    ZQ_UFIELD xmm0, xmm4, 0, 16
    ZQ_UFIELD xmm1, xmm4, 16, 16
    ZQ_SAVE67
    ZQ_HALF xmm0
    ZQ_HALF xmm1
    ZQ_RESTORE67
    ZQ_ONLY_XY one_f
    ret
zq_rg16un:
    ZQ_XY ZQ_LOAD4, ZQ_UFIELD, 16, one_f, ZQ_UNORM, unorm16
zq_rg16ui:
    ZQ_XY ZQ_LOAD4, ZQ_UFIELD, 16, one_i
zq_rg16sn:
    ZQ_XY ZQ_LOAD4, ZQ_SFIELD, 16, one_f, ZQ_SNORM, snorm16
zq_rg16si:
    ZQ_XY ZQ_LOAD4, ZQ_SFIELD, 16, one_i
zq_r32i:
    ZQ_X ZQ_LOAD4, ZQ_UFIELD, 32, one_i
zq_r24x8:
    ZQ_X ZQ_LOAD4, ZQ_UFIELD, 24, one_f, ZQ_UNORM, unorm24
zq_x24g8:
    ZQ_LOAD4
    ZQ_UFIELD xmm1, xmm4, 24, 8
    ZQ_ZERO xmm0
    ZQ_ONLY_XY one_i
    ret
zq_rg8un:
    ZQ_XY ZQ_LOAD2, ZQ_UFIELD, 8, one_f, ZQ_UNORM, unorm8
zq_rg8ui:
    ZQ_XY ZQ_LOAD2, ZQ_UFIELD, 8, one_i
zq_rg8sn:
    ZQ_XY ZQ_LOAD2, ZQ_SFIELD, 8, one_f, ZQ_SNORM, snorm8
zq_rg8si:
    ZQ_XY ZQ_LOAD2, ZQ_SFIELD, 8, one_i
zq_r16f:
    ZQ_LOAD2
    movdqa xmm0, xmm4
    ZQ_SAVE67
    ZQ_HALF xmm0
    ZQ_RESTORE67
    ZQ_ONLY_X one_f
    ret
zq_r16un:
    ZQ_X ZQ_LOAD2, ZQ_UFIELD, 16, one_f, ZQ_UNORM, unorm16
zq_r16ui:
    ZQ_X ZQ_LOAD2, ZQ_UFIELD, 16, one_i
zq_r16sn:
    ZQ_X ZQ_LOAD2, ZQ_SFIELD, 16, one_f, ZQ_SNORM, snorm16
zq_r16si:
    ZQ_X ZQ_LOAD2, ZQ_SFIELD, 16, one_i
zq_r8un:
    ZQ_X ZQ_LOAD1, ZQ_UFIELD, 8, one_f, ZQ_UNORM, unorm8
zq_r8ui:
    ZQ_X ZQ_LOAD1, ZQ_UFIELD, 8, one_i
zq_r8sn:
    ZQ_X ZQ_LOAD1, ZQ_SFIELD, 8, one_f, ZQ_SNORM, snorm8
zq_r8si:
    ZQ_X ZQ_LOAD1, ZQ_SFIELD, 8, one_i
zq_a8un:
    ZQ_LOAD1
    movdqa xmm3, xmm4
    ZQ_UNORM xmm3, unorm8
    ZQ_ZERO xmm0
    ZQ_ZERO xmm1
    ZQ_ZERO xmm2
    ret
zq_bgra8un:
    ZQ_LOAD4
    ZQ_UFIELD xmm0, xmm4, 16, 8
    ZQ_UFIELD xmm1, xmm4, 8, 8
    ZQ_UFIELD xmm2, xmm4, 0, 8
    ZQ_UFIELD xmm3, xmm4, 24, 8
    ZQ_EACH ZQ_UNORM, xmm0, xmm1, xmm2, xmm3, unorm8
    ret
zq_bgrx8un:
    ZQ_LOAD4
    ZQ_UFIELD xmm0, xmm4, 16, 8
    ZQ_UFIELD xmm1, xmm4, 8, 8
    ZQ_UFIELD xmm2, xmm4, 0, 8
    ZQ_EACH ZQ_UNORM, xmm0, xmm1, xmm2, , unorm8
    ZQ_CONST xmm3, one_f
    ret

.macro ZQ_SPLAT name, bits
zq_\name:
    .long \bits, \bits, \bits, \bits
.endm
.p2align 4
ZQ_SPLAT mask2, 0x3
ZQ_SPLAT mask8, 0xFF
ZQ_SPLAT mask10, 0x3FF
ZQ_SPLAT mask11, 0x7FF
ZQ_SPLAT mask15, 0x7FFF
ZQ_SPLAT mask16, 0xFFFF
ZQ_SPLAT mask24, 0xFFFFFF
ZQ_SPLAT unorm8, 0x437F0000
ZQ_SPLAT snorm8, 0x42FE0000
ZQ_SPLAT unorm16, 0x477FFF00
ZQ_SPLAT snorm16, 0x46FFFE00
ZQ_SPLAT unorm10, 0x447FC000
ZQ_SPLAT unorm2, 0x40400000
ZQ_SPLAT unorm24, 0x4B7FFFFF
ZQ_SPLAT minus_one, 0xBF800000
ZQ_SPLAT one_f, 0x3F800000
ZQ_SPLAT one_i, 0x1
ZQ_SPLAT half_sign, 0x8000
ZQ_SPLAT half_exponent, 0x7C00
ZQ_SPLAT half_finite, 0x7BFF
ZQ_SPLAT rebias, 0x38000000
ZQ_SPLAT exponent, 0x7F800000
ZQ_SPLAT denormal_scale, 0x33800000

// In the order of kGatherEntries.
ZoqQuadGatherOffsets:
.irp entry, rgba32, rgb32f, rgb32i, rgba16f, rgba16un, rgba16ui, rgba16sn, rgba16si, rg32f, rg32i, r32f, x32g8, rgb10a2un, rgb10a2ui, r11g11b10f, rgba8un, rgba8ui, rgba8sn, rgba8si, rg16f, rg16un, rg16ui, rg16sn, rg16si, r32i, r24x8, x24g8, rg8un, rg8ui, rg8sn, rg8si, r16f, r16un, r16ui, r16sn, r16si, r8un, r8ui, r8sn, r8si, a8un, bgra8un, bgrx8un
    .long zq_\entry - ZoqQuadGathers
.endr
.att_syntax prefix
)");

namespace DUDI {

namespace {

// The formats of the gathering fragments, each at the place of its entry in ZoqQuadGatherOffsets; codes that read
// alike share an entry.
struct SGatherEntry {
    // The DXGI code, signed like the parameter of `SelectQuadGather`, so that a negative code is
    // compared as it stands and finds no row.
    int32_t Format;
    // The index into `ZoqQuadGatherOffsets`, counted from 0 along the `.irp` list. It is not
    // checked against the length of that list, so a name inserted in the middle of the list shifts
    // the entries after it and their numbers here have to follow.
    uint32_t Entry;
};

// Codes share an entry when the same bits have to come out. Formats 2, 3 and 4 copy four 32-bit
// words whatever their type, but formats 6 and 7 differ because the absent w reads as 1.0f in one
// and as the integer 1 in the other. Formats 21 and 41 share entry 10, which reads just the first
// word of the element and so suits both the 8-byte and the 4-byte one. A code listed here bypasses
// the per-lane wrapper, so its entry has to give what the texel fragment gives, bit for bit.
constexpr SGatherEntry kGatherEntries[] = {
    {2, 0},   {3, 0},   {4, 0},   {6, 1},   {7, 2},   {8, 2},   {10, 3},  {11, 4},  {12, 5},  {13, 6},
    {14, 7},  {16, 8},  {17, 9},  {18, 9},  {21, 10}, {41, 10}, {22, 11}, {24, 12}, {89, 12}, {25, 13},
    {26, 14}, {28, 15}, {30, 16}, {31, 17}, {32, 18}, {34, 19}, {35, 20}, {36, 21}, {37, 22}, {38, 23},
    {42, 24}, {43, 24}, {46, 25}, {47, 26}, {49, 27}, {50, 28}, {51, 29}, {52, 30}, {54, 31}, {56, 32},
    {57, 33}, {58, 34}, {59, 35}, {61, 36}, {62, 37}, {63, 38}, {64, 39}, {65, 40}, {87, 41}, {88, 42},
};

} // namespace

// Returns null for a code without a gathering fragment, which is an ordinary outcome:
// `SelectQuadFetchFragment` then falls back to the per-lane wrapper. The sRGB format 29 and the
// block formats take that way, for example. A code added to the table needs a texel fragment as
// well, or the quad selection would no longer be null exactly where the texel selection is.
const void* SelectQuadGather(int32_t format)
{
    // A linear search that compares the `Format` of the rows, so their order is free and the first
    // row of a code wins. The table is a plain array, which makes the result a pointer that can be
    // compared with its end.
    const auto* entry = std::ranges::find(kGatherEntries, format, &SGatherEntry::Format);
    // The offset counts bytes, as does the pointer it is added to. Format 28 finds entry 15, whose
    // offset leads to `zq_rgba8un`. The end is tested first because there is no row to read an
    // entry from when the search fails.
    return entry == std::end(kGatherEntries) ? nullptr : ZoqQuadGathers + ZoqQuadGatherOffsets[entry->Entry];
}

} // namespace DUDI
