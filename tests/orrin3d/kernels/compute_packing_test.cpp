// Packing bytes and halves of words, which no Direct3D shader asks for: the IL is written by hand into a compute
// shader, and the kernel runs on the model of the processor.
#include "orrin3d/kernels/compute_kernel_program.h"
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <gmock/gmock.h>

#include <functional>

namespace Tests {
namespace {

using namespace Orrin3D;

constexpr uint32_t kLanes = 16;

// Four vectors r0 to r3 whose components differ in every channel and all have bits above their lowest byte and half.
// r4 to r7 hold 7 before the instruction under test, which stands in place of the bfrev; then r4 to r7 are stored,
// 64 bytes for each channel.
constexpr char kProgram[] =
    "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 9; dcl_thread_group 16, 1, 1;"
    "imad r0, vThreadIDInGroupFlattened.xxxx, l(0x10203, 0x5a5a, 0x70001, 0x123), l(0x12345678, 0xfedcba98, 0x1ff, "
    "0x80007fff);"
    "imad r1, vThreadIDInGroupFlattened.xxxx, l(0x301, 0x11, 0x10101, 0x7), l(0xabcdef01, 0x1fe, 0x8000, 0x3ff);"
    "imad r2, vThreadIDInGroupFlattened.xxxx, l(0x5, 0x40403, 0x1001, 0x2f), l(0x1ff, 0x7f80, 0xff00ff, 0x55aa55aa);"
    "imad r3, vThreadIDInGroupFlattened.xxxx, l(0x3, 0x101, 0x9, 0x30303), l(0xfffffffe, 0x100, 0x80, 0x7fff7fff);"
    "mov r4, l(7, 7, 7, 7); mov r5, l(7, 7, 7, 7); mov r6, l(7, 7, 7, 7); mov r7, l(7, 7, 7, 7);"
    "bfrev r4, r0;"
    "ishl r8.x, vThreadIDInGroupFlattened.x, l(6); store_raw u0.xyzw, r8.x, r4.xyzw; iadd r8.x, r8.x, l(16);"
    "store_raw u0.xyzw, r8.x, r5.xyzw; iadd r8.x, r8.x, l(16); store_raw u0.xyzw, r8.x, r6.xyzw;"
    "iadd r8.x, r8.x, l(16); store_raw u0.xyzw, r8.x, r7.xyzw; ret";

using Vector = std::array<uint32_t, 4>;
using Registers = std::array<Vector, 8>;

// What the program computes for a channel up to the instruction under test.
Registers Before(uint32_t lane)
{
    const auto imad = [lane](Vector multiplier, Vector addend) {
        Vector result;
        for (uint32_t c = 0; c < 4; ++c) {
            result[c] = lane * multiplier[c] + addend[c];
        }
        return result;
    };
    return {imad({0x10203, 0x5a5a, 0x70001, 0x123}, {0x12345678, 0xfedcba98, 0x1ff, 0x80007fff}),
            imad({0x301, 0x11, 0x10101, 0x7}, {0xabcdef01, 0x1fe, 0x8000, 0x3ff}),
            imad({0x5, 0x40403, 0x1001, 0x2f}, {0x1ff, 0x7f80, 0xff00ff, 0x55aa55aa}),
            imad({0x3, 0x101, 0x9, 0x30303}, {0xfffffffe, 0x100, 0x80, 0x7fff7fff}),
            Vector{7, 7, 7, 7},
            Vector{7, 7, 7, 7},
            Vector{7, 7, 7, 7},
            Vector{7, 7, 7, 7}};
}

struct SPackingCase {
    const char* Name;
    ILOpcode Opcode;
    uint32_t Sources;                   // r0, r1, ... in order
    std::vector<ComponentMask> Targets; // of r4, r5, ... in order
    // Writes the expected results of a channel into its registers.
    std::function<void(Registers&)> Expect;
};

constexpr ComponentMask kAll = 0xF;

uint32_t Part(uint32_t word, uint32_t bits, uint32_t index)
{
    return (word >> (bits * index)) & ((1u << bits) - 1);
}

const SPackingCase kCases[] = {
    {"four bytes into a word",
     ILOpcode::BytePack,
     4,
     {kAll},
     [](Registers& r) {
         for (uint32_t c = 0; c < 4; ++c) {
             r[4][c] =
                 Part(r[0][c], 8, 0) | Part(r[1][c], 8, 0) << 8 | Part(r[2][c], 8, 0) << 16 | Part(r[3][c], 8, 0) << 24;
         }
     }},
    {"two halves into a word, two components",
     ILOpcode::ShortPack,
     2,
     {0x5},
     [](Registers& r) {
         for (const uint32_t c : {0u, 2u}) {
             r[4][c] = Part(r[0][c], 16, 0) | Part(r[1][c], 16, 0) << 16;
         }
     }},
    {"a word into four bytes",
     ILOpcode::ByteUnpack,
     1,
     {kAll, kAll, kAll, kAll},
     [](Registers& r) {
         const Vector source = r[0];
         for (uint32_t n = 0; n < 4; ++n) {
             for (uint32_t c = 0; c < 4; ++c) {
                 r[4 + n][c] = Part(source[c], 8, n);
             }
         }
     }},
    {"bytes of some components into some registers",
     ILOpcode::ByteUnpack,
     1,
     {0x1, 0, 0xA, 0x4},
     [](Registers& r) {
         r[4][0] = Part(r[0][0], 8, 0);
         r[6][1] = Part(r[0][1], 8, 2);
         r[6][3] = Part(r[0][3], 8, 2);
         r[7][2] = Part(r[0][2], 8, 3);
     }},
    // A component that only the second destination writes gives only the upper half.
    {"a word into two halves with masks that differ",
     ILOpcode::ShortUnpack,
     1,
     {0x3, 0x6},
     [](Registers& r) {
         const Vector source = r[0];
         r[4][0] = Part(source[0], 16, 0);
         r[4][1] = Part(source[1], 16, 0);
         r[5][1] = Part(source[1], 16, 1);
         r[5][2] = Part(source[2], 16, 1);
     }},
};

// The packing instruction, from the first of r0 to r3 into the first of r4 to r7.
SDecodedILInstruction Packing(const SPackingCase& each)
{
    SDecodedILInstruction packing(each.Opcode);
    for (uint32_t n = 0; n < each.Targets.size(); ++n) {
        packing.Destinations.push_back(IL::Temp(4 + n).Masked(each.Targets[n]));
    }
    for (uint32_t n = 0; n < each.Sources; ++n) {
        packing.Sources.push_back(IL::Temp(n));
    }
    return packing;
}

void CheckPacking(const SKernelRig& rig)
{
    for (const SPackingCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        const auto [words, width] = rig.RunReplacingBitReversal(kProgram, {Packing(each)}, 16 * kLanes);
        ASSERT_NE(width, 0u);
        ASSERT_LE(width, kLanes);
        std::vector<uint32_t> expected(16 * kLanes);
        for (uint32_t lane = 0; lane < width; ++lane) {
            Registers registers = Before(lane);
            each.Expect(registers);
            for (uint32_t n = 0; n < 4; ++n) {
                std::ranges::copy(registers[4 + n], expected.begin() + 16 * lane + 4 * n);
            }
        }
        EXPECT_THAT(words, testing::ElementsAreArray(expected));
    }
}

class ComputePacking : public testing::TestWithParam<const char*> {};

TEST_P(ComputePacking, PacksAndUnpacksEachChannelAsItsMasksAsk)
{
    CheckPacking(SKernelRig(GetParam()));
}

TEST_P(ComputePacking, PacksAndUnpacksTheSameWithEachOptionalStepLeftOut)
{
    ForEachOptionalTuning(GetParam(), CheckPacking);
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputePacking, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
