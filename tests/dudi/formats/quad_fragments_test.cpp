#include "dudi/formats/fetch_fragments.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

// Calls a quad fragment under its own convention: the addresses in R8 to R11, the sub-index address in RAX, the
// rows of a transpose in XMM0 to XMM3 from `io`. Writes XMM0 to XMM3 back to `io`, then R8 to R11 and RAX as they
// came back.
#ifdef __ELF__
#define ZOQ_TEST_HIDDEN ".hidden ZoqTestCallQuad\n"
#else
#define ZOQ_TEST_HIDDEN
#endif
extern "C" void ZOQ_MS_ABI ZoqTestCallQuad(const void* entry, const uint8_t* const* addresses,
                                           const uint32_t* subIndices, void* io);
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
    "    call rcx\n"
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

struct SQuadResult {
    uint32_t Vectors[16];
    uint64_t Kept[5];
};

SQuadResult CallQuad(const void* entry, const uint8_t* const* addresses, const uint32_t* subIndices)
{
    SQuadResult result{};
    ZoqTestCallQuad(entry, addresses, subIndices, &result);
    return result;
}

TEST(QuadFragments, EveryFormatConvertsItsFourLanesAsItsTexelFragment)
{
    const uint32_t seed = 1907;
    std::mt19937 random(seed);
    alignas(16) uint8_t elements[4][16];
    const uint32_t subIndices[4] = {3, 0, 15, 6};
    for (int32_t format = -1; format <= 100; ++format) {
        const void* quad = SelectQuadFetchFragment(format);
        const TexelFetchFragment texel = SelectTexelFetchFragment(format);
        ASSERT_EQ(quad != nullptr, texel != nullptr) << format;
        if (quad == nullptr) {
            continue;
        }
        for (auto& element : elements) {
            for (uint8_t& byte : element) {
                byte = static_cast<uint8_t>(random());
            }
        }
        // The 4:2:2 formats take odd texels two bytes into their pair.
        const bool pairs = format == 68 || format == 69;
        const uint8_t* addresses[4];
        for (uint32_t lane = 0; lane < 4; ++lane) {
            addresses[lane] = elements[lane] + (pairs && (subIndices[lane] & 1) ? 2 : 0);
        }
        const SQuadResult result = CallQuad(quad, addresses, subIndices);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const __m128 expected = texel(addresses[lane], subIndices[lane]);
            uint32_t bits[4];
            std::memcpy(bits, &expected, sizeof(bits));
            for (uint32_t c = 0; c < 4; ++c) {
                ASSERT_EQ(result.Vectors[4 * c + lane], bits[c])
                    << "seed " << seed << " format " << format << " lane " << lane << " component " << c;
            }
            EXPECT_EQ(result.Kept[lane], reinterpret_cast<uint64_t>(addresses[lane])) << "the addresses survive";
        }
        EXPECT_EQ(result.Kept[4], reinterpret_cast<uint64_t>(subIndices)) << "RAX survives";
    }
    EXPECT_EQ(SelectQuadFetchFragment(3), SelectQuadFetchFragment(2));
    EXPECT_EQ(SelectQuadFetchFragment(89), SelectQuadFetchFragment(24));
    EXPECT_NE(SelectQuadFetchFragment(25), SelectQuadFetchFragment(24));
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
    const uint8_t* none[4] = {};
    ZoqTestCallQuad(QuadTranspose4x4(), none, nullptr, &rows);
    EXPECT_EQ(rows.Vectors[1], 4u);
    EXPECT_EQ(rows.Vectors[4], 1u);
    ZoqTestCallQuad(QuadTranspose4x4(), none, nullptr, &rows);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(rows.Vectors[i], i);
    }
}

} // namespace
} // namespace DUDI
