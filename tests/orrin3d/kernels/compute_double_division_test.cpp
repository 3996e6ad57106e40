// The division and reciprocal of doubles, which no Direct3D shader asks for: the IL is written by hand into a compute
// shader, the kernel runs on the model of the processor, and each quotient must be the host's to the bit.
#include "tests/orrin3d/kernels/kernel_rig.h"
#include "tests/orrin3d/kernels/kernel_runner.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <bit>

namespace Tests {
namespace {

using namespace Orrin3D;

// Matches the thread group size in the program below. At two words a lane, the output buffer holds
// 32 words.
constexpr uint32_t kLanes = 16;

// r3.x is the channel's number. The instructions under test stand in place of the bfrev and leave the double in r2.xy,
// which is stored at 8 bytes a channel.
constexpr char kProgram[] =
    "cs_5_0; dcl_globalFlags enableDoublePrecisionFloatOps; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened;"
    "dcl_temps 4; dcl_thread_group 16, 1, 1; mov r3.x, vThreadIDInGroupFlattened.x; mov r2.xy, l(0, 0, 0, 0);"
    "bfrev r2.z, r3.x; ishl r3.y, r3.x, l(3); store_raw u0.xy, r3.y, r2.xyxx; ret";

// x is the channel's number; the numerator is the double in r0, the denominator that in r1.
struct SDivisionCase {
    const char* Name;
    double NumeratorScale, NumeratorOffset;
    double DenominatorScale, DenominatorOffset;
    // Takes the reciprocal of the numerator; the denominator is still computed but has no part in
    // the result.
    bool IsReciprocal = false;
    bool NegatesNumerator = false;
    bool TakesDenominatorMagnitude = false;
    bool NegatesDenominator = false;
    bool Saturates = false;
};

// Lane 0 already overflows in the quotient that reaches infinity, 2^1000 / 2^-30 = 2^1030, while
// the infinite numerator begins at lane 1 with 2 * 2^1023. The plain reciprocals meet zero at lane
// 4, 0.75 * 4 - 3. In the division by -0 the numerators 2x - 3 are odd, so both infinities occur
// but 0 / 0 does not.
constexpr SDivisionCase kCases[] = {
    {"-x / |-3|", 1, 0, 0, -3, false, true, true},
    {"a subnormal numerator", 0x1p-1070, 0, 0, 3},
    {"a subnormal denominator", 0x1p-100, 0x1p-100, 0, 0x1.8p-1059},
    {"a quotient below the normals", 0x1p-1000, 0x1p-1000, 0, 0x1.8p31},
    {"an infinite numerator and the largest mantissa", 0x1p1023, 0x1p1023, 0, 2 - 0x1p-52},
    {"a division by -0", 2, -3, 0, 0, false, false, false, true},
    {"zero over subnormals", 0, 0, 0x1p-1070, 0x1p-1074},
    {"a quotient that reaches infinity", 0x1p1000, 0x1p1000, 0, 0x1p-30},
    {"reciprocals, of +0 too", 0.75, -3, 0, 0, true},
    {"reciprocals of subnormals", 0x1p-1060, 0x1p-1070, 0, 0, true, true},
    {"saturated quotients", 1, -5, 0, 4, false, false, false, false, true},
    {"saturated reciprocals, of +0 too", 0.25, -1, 0, 0, true, false, false, false, true},
};

// Low word first. The pair is repeated so that xy and zw hold the same double.
SILSource DoubleLiteral(double value)
{
    const auto bits = std::bit_cast<uint64_t>(value);
    const auto low = static_cast<uint32_t>(bits), high = static_cast<uint32_t>(bits >> 32);
    return IL::Literal(low, high, low, high);
}

// r`temp`.xy = x × scale + offset, exact for the values above.
void AppendChannelDouble(std::vector<SDecodedILInstruction>& program, uint32_t temp, double scale, double offset)
{
    const SILDestination pair = IL::Temp(temp).Masked(kMaskXY);
    // The channel's number is converted first, then the multiply-add reads the pair and overwrites
    // it with the final value.
    program.emplace_back(ILOpcode::UToD, std::initializer_list{pair}, std::initializer_list{IL::Temp(3).Swizzled("x")});
    program.emplace_back(ILOpcode::DMad, std::initializer_list{pair},
                         std::initializer_list{SILSource(IL::Temp(temp)), DoubleLiteral(scale), DoubleLiteral(offset)});
}

// Builds the operands in r0 and r1 and leaves the quotient in r2.xy, where the surrounding program
// stores it from. The modifiers are put on the sources of the division itself rather than computed
// beforehand, so its handling of them is covered too.
std::vector<SDecodedILInstruction> Division(const SDivisionCase& each)
{
    std::vector<SDecodedILInstruction> program;
    AppendChannelDouble(program, 0, each.NumeratorScale, each.NumeratorOffset);
    AppendChannelDouble(program, 1, each.DenominatorScale, each.DenominatorOffset);
    SILSource numerator = IL::Temp(0), denominator = IL::Temp(1);
    numerator = each.NegatesNumerator ? numerator.ApplyNegate(ILDataType::Double) : numerator;
    // The magnitude is applied before the negation, so a case that set both would divide by -|x|.
    // Expected keeps the same order.
    denominator = each.TakesDenominatorMagnitude ? denominator.ApplyAbsolute(ILDataType::Double) : denominator;
    denominator = each.NegatesDenominator ? denominator.ApplyNegate(ILDataType::Double) : denominator;
    const SILDestination pair = IL::Temp(2).Masked(kMaskXY), quotient = each.Saturates ? pair.Saturated() : pair;
    program.push_back(each.IsReciprocal ? SDecodedILInstruction(ILOpcode::DRcp, {quotient}, {numerator})
                                        : SDecodedILInstruction(ILOpcode::DDiv, {quotient}, {numerator, denominator}));
    return program;
}

double Expected(const SDivisionCase& each, uint32_t lane)
{
    double numerator = lane * each.NumeratorScale + each.NumeratorOffset;
    double denominator = lane * each.DenominatorScale + each.DenominatorOffset;
    numerator = each.NegatesNumerator ? -numerator : numerator;
    denominator = each.TakesDenominatorMagnitude ? std::abs(denominator) : denominator;
    denominator = each.NegatesDenominator ? -denominator : denominator;
    const double quotient = each.IsReciprocal ? 1 / numerator : numerator / denominator;
    // Clamping leaves -0 as it is, because it compares equal to 0; adding +0 turns it into +0.
    // Infinity saturates to 1, as for the reciprocal of 0.25 * 4 - 1.
    return each.Saturates ? std::clamp(quotient, 0.0, 1.0) + 0.0 : quotient;
}

// Compares bit patterns rather than doubles, so the sign of a zero counts and infinities must
// match exactly. It takes just the rig, which lets it serve as the callback for each tuning.
void CheckQuotients(const SKernelRig& rig)
{
    for (const SDivisionCase& each : kCases) {
        SCOPED_TRACE(each.Name);
        const auto [words, width] = rig.RunReplacingBitReversal(kProgram, Division(each), 2 * kLanes);
        // A width of 0 would leave nothing to compare, and one above kLanes would write past the
        // end of `expected`. Either ends the check for this rig, including the cases still to
        // come.
        ASSERT_NE(width, 0u);
        ASSERT_LE(width, kLanes);
        // Lanes beyond the width keep their zeros, so the words that no channel stores must read
        // back as zero.
        std::vector<uint32_t> expected(2 * kLanes);
        for (uint32_t lane = 0; lane < width; ++lane) {
            const auto bits = std::bit_cast<uint64_t>(Expected(each, lane));
            expected[2 * lane] = static_cast<uint32_t>(bits);
            expected[2 * lane + 1] = static_cast<uint32_t>(bits >> 32);
        }
        EXPECT_THAT(words, testing::ElementsAreArray(expected));
    }
}

class ComputeDoubleDivision : public testing::TestWithParam<const char*> {};

TEST_P(ComputeDoubleDivision, QuotientsAreTheHostsToTheBit)
{
    CheckQuotients(SKernelRig(GetParam()));
}

TEST_P(ComputeDoubleDivision, QuotientsStayTheHostsWithEachOptionalStepLeftOut)
{
    // Repeats every case on each rig that the helper makes for the profile, so the quotients may
    // not depend on an optional step.
    ForEachOptionalTuning(GetParam(), CheckQuotients);
}

// The parameter is the profile's name, from which the rig is made; the cases run on Ryss profiles.
INSTANTIATE_TEST_SUITE_P(EachGeneration, ComputeDoubleDivision, testing::Values("ryss0", "ryss5"));

} // namespace
} // namespace Tests
