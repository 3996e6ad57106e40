#include "orrin3d/compiler/lir/parallel/geometry_bit_set.h"

#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <cstring>

namespace Orrin3D::Tests {
namespace {

using enum GeometryBitSetOp;

class GeometryBitSetEmission : public CEmissionFixture {
protected:
    // The index is read from dword 3 of its register, to show that its sub-register counts.
    static constexpr ValueNumber kIndex = 20, kContainer = 30, kMaskTable = 40, kResult = 50;
    static constexpr uint32_t kIndexDword = 3;
    static constexpr uint32_t kContainerBytes = 8 * kEURegisterSize;

    // Bits set here and there, so that a wrong byte or a wrong bit shows.
    static uint8_t Pattern(uint32_t byte) { return static_cast<uint8_t>(byte * 37 + 0x5A); }

    void Append(GeometryBitSetOp opcode, ValueNumber result = kResult)
    {
        auto& bits = list.Append(CreateGSDataContainerInstruction(lir, opcode));
        bits.SetSource(0, kIndex);
        bits.Source(0).SubRegister = kIndexDword;
        bits.SetSource(1, kContainer);
        bits.SetSource(2, kMaskTable);
        bits.SetDestination(0, opcode == SETBITSET ? kContainer : result);
    }

    static std::vector<uint8_t> PatternBytes()
    {
        std::vector<uint8_t> bytes(kContainerBytes);
        for (uint32_t byte = 0; byte < kContainerBytes; ++byte) {
            bytes[byte] = Pattern(byte);
        }
        return bytes;
    }

    // A kernel of one operation.
    void RunAlone(GeometryBitSetOp opcode, uint32_t index)
    {
        Restart();
        Append(opcode);
        RunWithIndex(index);
    }

    void RunWithIndex(uint32_t index)
    {
        std::map<uint32_t, std::vector<uint32_t>> presets = {
            {kIndex, {0, 0, 0, index, 0, 0, 0, 0}},
            {kMaskTable, {kBitSetMaskTable[0], kBitSetMaskTable[1], 0, 0, 0, 0, 0, 0}},
        };
        const std::vector<uint8_t> bytes = PatternBytes();
        for (uint32_t reg = 0; reg < 8; ++reg) {
            std::vector<uint32_t>& dwords = presets[kContainer + reg];
            dwords.resize(8);
            std::memcpy(dwords.data(), bytes.data() + reg * kEURegisterSize, kEURegisterSize);
        }
        Run({.DispatchMask = 0xFF}, presets);
    }

    std::vector<uint8_t> ContainerBytes() const
    {
        const std::vector<uint32_t> dwords = Dwords(kContainer, 64);
        std::vector<uint8_t> bytes(kContainerBytes);
        std::memcpy(bytes.data(), dwords.data(), kContainerBytes);
        return bytes;
    }
};

INSTANTIATE_TEST_SUITE_P(, GeometryBitSetEmission, kAllGenerations);

// Bits in the first and the last byte, in the middle of a register and past the first register; the pattern has
// bits of each kind, so that clear and set bits are both tested.
constexpr uint32_t kIndices[] = {0, 1, 13, 7, 254, 255, 256, 1000, 2047};

TEST_P(GeometryBitSetEmission, SetChangesOnlyTheIndexedBit)
{
    for (const uint32_t index : kIndices) {
        SCOPED_TRACE(testing::Message() << "bit " << index);
        RunAlone(SETBITSET, index);
        std::vector<uint8_t> expected = PatternBytes();
        expected[index / 8] |= static_cast<uint8_t>(1u << index % 8);
        EXPECT_EQ(ContainerBytes(), expected);
    }
}

// A set bit yields its mask, not 1; the result is a whole dword.
TEST_P(GeometryBitSetEmission, GetYieldsTheMaskOfASetBit)
{
    for (const uint32_t index : kIndices) {
        SCOPED_TRACE(testing::Message() << "bit " << index);
        RunAlone(GETBITSET, index);
        const uint32_t mask = 1u << index % 8;
        EXPECT_EQ(Dwords(kResult, 1)[0], Pattern(index / 8) & mask);
    }
}

// A test after a set in the same kernel sees the new bit; a0 is taken afresh by each.
TEST_P(GeometryBitSetEmission, GetAfterSetSeesTheBit)
{
    constexpr uint32_t kBit = 15; // the top bit of byte 1, which the pattern leaves clear
    ASSERT_EQ(Pattern(1) & 0x80, 0);
    Append(GETBITSET);
    Append(SETBITSET);
    Append(GETBITSET, kResult + 1);
    RunWithIndex(kBit);
    EXPECT_EQ(Dwords(kResult, 1)[0], 0u);
    EXPECT_EQ(Dwords(kResult + 1, 1)[0], 0x80u);
}

} // namespace
} // namespace Orrin3D::Tests
