/*
 * Checks the whole list from PlaceholderRoutines: first that entries and names are unique, then
 * that each routine, run between sentinels, hands back its first operand and keeps the checked
 * registers.
 */
#include "encoder/runtime/placeholders.h"

#include "sentinel_call.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>
#include <string>

using namespace WGFShaderCompilerEncoder;

namespace {

TEST(Placeholders, EachHasAnEntryOfItsOwn)
{
    std::set<RuntimeRoutine> entries;
    std::set<std::string> names;
    for (const SNamedRoutine& routine : PlaceholderRoutines()) {
        // insert reports false in second for a duplicate, so the message names the later of two
        // routines that share an entry.
        EXPECT_TRUE(entries.insert(routine.Entry).second) << routine.Name;
        EXPECT_TRUE(names.insert(routine.Name).second) << routine.Name;
    }
    // The count is exact, so adding or removing a placeholder means changing it here.
    EXPECT_EQ(entries.size(), 102u);
    EXPECT_TRUE(names.count("TanPlaceholderScalar1") && names.count("Log10PlaceholderVector8") &&
                names.count("DRoundNePlaceholderSOA1") && names.count("DLog10PlaceholderSOA23"));
}

TEST(Placeholders, ReturnTheFirstOperandAndChangeNoRegister)
{
    // NaN, infinity and signed zero in both float and double lanes.
    const float kFloats[8] = {std::numeric_limits<float>::quiet_NaN(),
                              -std::numeric_limits<float>::infinity(),
                              -0.0f,
                              1.5f,
                              1e-42f,
                              3.0f,
                              -7.0f,
                              0.0f};
    uint32_t seed = 100;
    for (const SNamedRoutine& routine : PlaceholderRoutines()) {
        ZoqTest::SSentinelCall call;
        ZoqTest::PrepareSentinelCall(call, routine.Entry, kFloats, sizeof(kFloats), ++seed);
        const double second[2] = {-0.0, std::numeric_limits<double>::infinity()};
        // This must follow PrepareSentinelCall, which clears the whole record. A routine that
        // returned its second operand would then fail the output check.
        std::memcpy(call.Input1, second, sizeof(second));
        ZoqTest::RunWithSentinels(&call);
        EXPECT_EQ(ZoqTest::FirstChangedRegister(call), "") << routine.Name;
        // Bytes are compared because NaN never equals itself and -0 equals +0 as floats.
        EXPECT_EQ(std::memcmp(call.Output, kFloats, call.UseAvx ? 32 : 16), 0) << routine.Name;
    }
}

} // namespace
