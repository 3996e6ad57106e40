/*
 * Checks the fragments that convert four texels at once, which take their arguments in registers a
 * C++ call cannot set. CallQuad goes through an assembly bridge that loads those registers, calls
 * the fragment and stores what came back in an SQuadResult. The tests then compare the lanes with
 * the single-texel fragments, and check that addresses, sub-index pointer and XMM6 to XMM15 are
 * preserved. The offsets in the assembly and the layout of SQuadResult must change together.
 */
#include "dudi/formats/fetch_fragments.h"
#include "dudi/formats/format_table.h"
#include "tests/dudi/ia/ia_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <random>

// Calls a quad fragment under its own convention: the addresses in R8 to R11, the sub-index address in RAX, the
// rows of a transpose in XMM0 to XMM3 from `io`, and XMM6 to XMM15 loaded from `io` + 112. Writes XMM0 to XMM3 back to
// `io`, then R8 to R11 and RAX as they came back, then XMM6 to XMM15 at `io` + 272.
#ifdef __ELF__
#define ZOQ_TEST_HIDDEN ".hidden ZoqTestCallQuad\n"
#else
#define ZOQ_TEST_HIDDEN
#endif
// C linkage keeps the name unmangled, so that it matches the label in the assembly. The four
// arguments arrive in RCX, RDX, R8 and R9 in that order, and the assembly depends on it.
extern "C" void ZOQ_MS_ABI ZoqTestCallQuad(const void* entry, const uint8_t* const* addresses,
                                           const uint32_t* subIndices, void* io);
// The order of the first moves matters: io leaves R9 and the sub-index address leaves R8 before
// both registers are overwritten with lane addresses. R12 carries io across the call, so a
// fragment must leave it intact, and RCX stays untouched until it is called. The caller's XMM6 to
// XMM15 wait on the stack while the test pattern occupies them. The closing directive restores the
// syntax that the assembler expects for the rest of the unit.
asm(".intel_syntax noprefix\n"
    ".text\n"
    ".globl ZoqTestCallQuad\n" ZOQ_TEST_HIDDEN "ZoqTestCallQuad:\n"
    "    push r12\n"
    "    mov r12, r9\n"
    "    mov rax, r8\n"
    "    mov r8, [rdx]\n"
    "    mov r9, [rdx + 8]\n"
    "    mov r10, [rdx + 16]\n"
    "    mov r11, [rdx + 24]\n"
    "    movups xmm0, [r12]\n"
    "    movups xmm1, [r12 + 16]\n"
    "    movups xmm2, [r12 + 32]\n"
    "    movups xmm3, [r12 + 48]\n"
    "    sub rsp, 168\n" // XMM6 to XMM15 are kept across the call, as the platform convention wants
    "    movups [rsp], xmm6\n"
    "    movups [rsp + 16], xmm7\n"
    "    movups [rsp + 32], xmm8\n"
    "    movups [rsp + 48], xmm9\n"
    "    movups [rsp + 64], xmm10\n"
    "    movups [rsp + 80], xmm11\n"
    "    movups [rsp + 96], xmm12\n"
    "    movups [rsp + 112], xmm13\n"
    "    movups [rsp + 128], xmm14\n"
    "    movups [rsp + 144], xmm15\n"
    "    movups xmm6, [r12 + 112]\n"
    "    movups xmm7, [r12 + 128]\n"
    "    movups xmm8, [r12 + 144]\n"
    "    movups xmm9, [r12 + 160]\n"
    "    movups xmm10, [r12 + 176]\n"
    "    movups xmm11, [r12 + 192]\n"
    "    movups xmm12, [r12 + 208]\n"
    "    movups xmm13, [r12 + 224]\n"
    "    movups xmm14, [r12 + 240]\n"
    "    movups xmm15, [r12 + 256]\n"
    "    call rcx\n"
    "    movups [r12 + 272], xmm6\n"
    "    movups [r12 + 288], xmm7\n"
    "    movups [r12 + 304], xmm8\n"
    "    movups [r12 + 320], xmm9\n"
    "    movups [r12 + 336], xmm10\n"
    "    movups [r12 + 352], xmm11\n"
    "    movups [r12 + 368], xmm12\n"
    "    movups [r12 + 384], xmm13\n"
    "    movups [r12 + 400], xmm14\n"
    "    movups [r12 + 416], xmm15\n"
    "    movups xmm6, [rsp]\n"
    "    movups xmm7, [rsp + 16]\n"
    "    movups xmm8, [rsp + 32]\n"
    "    movups xmm9, [rsp + 48]\n"
    "    movups xmm10, [rsp + 64]\n"
    "    movups xmm11, [rsp + 80]\n"
    "    movups xmm12, [rsp + 96]\n"
    "    movups xmm13, [rsp + 112]\n"
    "    movups xmm14, [rsp + 128]\n"
    "    movups xmm15, [rsp + 144]\n"
    "    add rsp, 168\n"
    "    movups [r12], xmm0\n"
    "    movups [r12 + 16], xmm1\n"
    "    movups [r12 + 32], xmm2\n"
    "    movups [r12 + 48], xmm3\n"
    "    mov [r12 + 64], r8\n"
    "    mov [r12 + 72], r9\n"
    "    mov [r12 + 80], r10\n"
    "    mov [r12 + 88], r11\n"
    "    mov [r12 + 96], rax\n"
    "    pop r12\n"
    "    ret\n"
    ".att_syntax prefix\n");

namespace DUDI {
namespace {

// The memory behind io. Vectors holds XMM0 to XMM3, one component each, so component c of a lane
// is at 4 * c + lane. Kept holds R8 to R11 and then RAX. The first two members end at byte 104,
// and Pad moves the vector patterns to 112, where the assembly reads them.
struct SQuadResult {
    uint32_t Vectors[16];
    uint64_t Kept[5];
    uint32_t Pad[2];
    uint32_t KeptVectorsBefore[40]; // XMM6 to XMM15
    uint32_t KeptVectorsAfter[40];
};
static_assert(offsetof(SQuadResult, KeptVectorsBefore) == 112 && offsetof(SQuadResult, KeptVectorsAfter) == 272);

SQuadResult CallQuad(const void* entry, const uint8_t* const* addresses, const uint32_t* subIndices)
{
    SQuadResult result{};
    for (uint32_t i = 0; i < 40; ++i) {
        // Each 32-bit part gets a value of its own, so a register that comes back swapped or
        // partly overwritten is noticed, not just one that was cleared.
        result.KeptVectorsBefore[i] = 0x5A5A0000u + i;
    }
    ZoqTestCallQuad(entry, addresses, subIndices, &result);
    EXPECT_EQ(std::memcmp(result.KeptVectorsBefore, result.KeptVectorsAfter, sizeof(result.KeptVectorsAfter)), 0)
        << "XMM6 to XMM15 survive";
    return result;
}

// Bytes that reach the edges of every field: zero and all-ones exponents of halves and small floats, sign bits, the
// largest codes; otherwise random.
uint8_t EdgeByte(std::mt19937& random)
{
    constexpr uint8_t kEdges[] = {0x00, 0x01, 0x7C, 0x7E, 0x80, 0xFC, 0xFF, 0x03, 0x7F, 0x83};
    // About half the bytes are edge values. Neighbouring bytes form the wider fields, so 0x00
    // followed by 0x7C makes the half 0x7C00, an infinity, far more often than random bytes would.
    return random() % 2 ? kEdges[random() % std::size(kEdges)] : static_cast<uint8_t>(random());
}

// Each format's quad fragment, gathering or per lane, gives the bits of its texel fragment in every lane and the bits
// of its per-lane wrapper, over random elements rich in edge values.
TEST(QuadFragments, EveryFormatConvertsItsFourLanesAsItsTexelFragment)
{
    const uint32_t seed = 1907;
    // One generator runs through all formats, so the bytes a format sees depend on the formats
    // before it. Repeating a failure needs the same loop from its start, not just the seed.
    std::mt19937 random(seed);
    alignas(16) uint8_t elements[4][16];
    // Lanes 0 and 2 are odd and lanes 1 and 3 even, so a fragment that used one lane's sub-index
    // for all four would fail on the pair formats.
    const uint32_t subIndices[4] = {3, 0, 15, 6};
    uint32_t gathering = 0;
    for (int32_t format = -1; format <= 100; ++format) {
        const void* quad = SelectQuadFetchFragment(format);
        const void* byLanes = SelectQuadFetchByLanes(format);
        const TexelFetchFragment texel = SelectTexelFetchFragment(format);
        ASSERT_EQ(quad != nullptr, texel != nullptr) << format;
        ASSERT_EQ(byLanes != nullptr, texel != nullptr) << format;
        if (quad == nullptr) {
            continue;
        }
        // A format whose two selectors return different addresses has a gathering fragment of its
        // own; the others fall back on the per-lane wrapper.
        gathering += quad != byLanes;
        for (uint32_t trial = 0; trial < 200; ++trial) {
            for (auto& element : elements) {
                for (uint8_t& byte : element) {
                    byte = EdgeByte(random);
                }
            }
            // The 4:2:2 formats take odd texels two bytes into their pair.
            const bool pairs = format == 68 || format == 69;
            const uint8_t* addresses[4];
            for (uint32_t lane = 0; lane < 4; ++lane) {
                // Only the low bit decides the offset, so sub-index 15 moves the address by 2
                // bytes, not 30, and the four-byte pair stays inside the element.
                addresses[lane] = elements[lane] + (pairs && (subIndices[lane] & 1) ? 2 : 0);
            }
            const SQuadResult result = CallQuad(quad, addresses, subIndices);
            const SQuadResult looped = CallQuad(byLanes, addresses, subIndices);
            ASSERT_EQ(std::memcmp(result.Vectors, looped.Vectors, sizeof(result.Vectors)), 0)
                << "seed " << seed << " format " << format << " trial " << trial;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const __m128 expected = texel(addresses[lane], subIndices[lane]);
                uint32_t bits[4];
                std::memcpy(bits, &expected, sizeof(bits));
                for (uint32_t c = 0; c < 4; ++c) {
                    // The quad result is ordered by component and the texel result by lane, so
                    // lane 2 of component 1 is Vectors[6] and is compared with bits[1].
                    ASSERT_EQ(result.Vectors[4 * c + lane], bits[c])
                        << "seed " << seed << " format " << format << " lane " << lane << " component " << c;
                }
                EXPECT_EQ(result.Kept[lane], reinterpret_cast<uint64_t>(addresses[lane])) << "the addresses survive";
            }
            EXPECT_EQ(result.Kept[4], reinterpret_cast<uint64_t>(subIndices)) << "RAX survives";
        }
    }
    // The count catches a format that silently drops back to the wrapper, which would still give
    // correct lanes. It has to be adjusted when a gathering fragment is added or removed.
    EXPECT_EQ(gathering, 50u) << "every format of plain fields gathers";
    EXPECT_EQ(SelectQuadFetchFragment(3), SelectQuadFetchFragment(2));
    EXPECT_EQ(SelectQuadFetchFragment(89), SelectQuadFetchFragment(24));
    EXPECT_NE(SelectQuadFetchFragment(25), SelectQuadFetchFragment(24));
}

// A gathering fragment reads only its element's bytes: every lane's element ends right before a page that faults.
TEST(QuadFragments, GathersReadOnlyTheirElements)
{
    const DUDI::Test::CGuardedBlock block(64);
    // With the same byte everywhere, elements of any size at any of the addresses decode alike.
    std::memset(block.Data(), 0x3C, 64);
    for (int32_t format = 0; format <= 100; ++format) {
        const void* quad = SelectQuadFetchFragment(format);
        // Per-lane wrappers are passed over; only fragments that gather are run here.
        if (quad == nullptr || quad == SelectQuadFetchByLanes(format)) {
            continue;
        }
        const uint32_t bytes = FormatDesc(static_cast<uint32_t>(format)).ElementBits / 8;
        const uint8_t* last = block.Data() + 64 - bytes;
        // Lanes 0 and 2 end on the block's last byte, where reading one byte more would fault.
        // Lanes 1 and 3 lie one and three elements earlier, which still fits: with 16-byte
        // elements the farthest starts at 64 - 16 - 48 = 0.
        const uint8_t* addresses[4] = {last, last - bytes, last, last - 3 * bytes};
        // The null sub-index pointer also makes a gathering fragment fault if it tries to read a
        // sub-index.
        const SQuadResult result = CallQuad(quad, addresses, nullptr);
        const __m128 expected = SelectTexelFetchFragment(format)(last, 0);
        uint32_t bits[4];
        std::memcpy(bits, &expected, sizeof(bits));
        for (uint32_t c = 0; c < 4; ++c) {
            // Index 4 * c is lane 0, one of the two lanes that touch the end of the block.
            EXPECT_EQ(result.Vectors[4 * c], bits[c]) << "format " << format << " component " << c;
        }
    }
}

TEST(QuadFragments, SameAddressGivesEqualLanesAndTransposingTwiceGivesTheRows)
{
    const uint8_t element[4] = {10, 20, 30, 40};
    const uint8_t* addresses[4] = {element, element, element, element};
    const SQuadResult same = CallQuad(SelectQuadFetchFragment(28), addresses, nullptr);
    for (uint32_t c = 0; c < 4; ++c) {
        for (uint32_t lane = 1; lane < 4; ++lane) {
            EXPECT_EQ(same.Vectors[4 * c + lane], same.Vectors[4 * c]);
        }
    }
    SQuadResult rows{};
    for (uint32_t i = 0; i < 16; ++i) {
        rows.Vectors[i] = i;
    }
    // The bridge loads four addresses whatever the entry does, so a transpose needs a real array
    // even though its pointers are null.
    const uint8_t* none[4] = {};
    // The bridge is called directly because CallQuad starts from zeroed vectors, while a transpose
    // takes its rows from them. The result lands in the same place and becomes the input of the
    // second call.
    ZoqTestCallQuad(QuadTranspose4x4(), none, nullptr, &rows);
    // Elements 1 and 4 must have changed places, which rules out a fragment that returns its input
    // and would pass the round trip.
    EXPECT_EQ(rows.Vectors[1], 4u);
    EXPECT_EQ(rows.Vectors[4], 1u);
    ZoqTestCallQuad(QuadTranspose4x4(), none, nullptr, &rows);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rows.Vectors[i], i);
    }
}

} // namespace
} // namespace DUDI
