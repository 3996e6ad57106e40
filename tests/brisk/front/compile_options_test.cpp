// Compile options and the mapping of a compile's failures to its result.
#include "brisk/front/compiler.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace WGFShaderCompiler;

namespace {

// Checks that CompileOptions starts with, and resets to, a single stored entry, and that
// CompileResultOf turns whatever a compile body throws into an int32_t result. ReadOrCode joins
// the two: it runs Read inside CompileResultOf and folds the value to 0 or 1, so a stored value is
// not mistaken for a failure code.
int32_t ReadOrCode(const CompileOptions& options, int32_t key)
{
    return CompileResultOf([&] { return options.Read(key) == 0 ? 0 : 1; });
}

TEST(CompileOptions, HoldTheDefaultFeatureBitsAndNothingElse)
{
    CompileOptions options;
    EXPECT_EQ(options.Count(), 1u);
    EXPECT_EQ(options.Find(OptionKey::FeatureBits), static_cast<int32_t>(0xFFFEFFF7));
    options.SetSimdWidth(4);
    options.SetCpuLevel(2);
    options.SetOption(OptionKey::ForcedForm, 1);
    EXPECT_EQ(options.Read(OptionKey::SimdWidth), 4);
    options.Reset();
    EXPECT_EQ(options.Count(), 1u);
    // Width and level read 0 when they are missing; the feature bits fail the compile.
    EXPECT_EQ(ReadOrCode(options, OptionKey::SimdWidth), 0);
    EXPECT_EQ(ReadOrCode(options, OptionKey::CpuLevel), 0);
    // ForcedForm was set above but went with the Reset, so after this erase both keys are missing
    // and both reads below fail.
    options.Erase(OptionKey::FeatureBits);
    EXPECT_EQ(ReadOrCode(options, OptionKey::FeatureBits), BriskCode::Invalid);
    EXPECT_EQ(ReadOrCode(options, OptionKey::ForcedForm), BriskCode::Invalid);
}

struct SFailureCase {
    const char* Name;
    std::function<int32_t()> Body;
    int32_t Result;
};

// A lambda that only throws would deduce void, so those rows spell out int32_t to fit Body.
// std::bad_alloc derives from std::exception, so it has to be matched first to give -2 and not -3.
const SFailureCase kFailures[] = {
    {"success", [] { return 0; }, 0},
    {"a compiler code", []() -> int32_t { throw BriskException(BriskCode::FormUnsupported); }, -4},
    {"a context-layer code", []() -> int32_t { throw BriskException(-1, "Tesk exception in teskContext at line 3"); },
     -1},
    {"out of memory", []() -> int32_t { throw std::bad_alloc(); }, -2},
    {"an encoder result", []() -> int32_t { throw WGFShaderCompilerEncoder::EResultCode(0x80004005); }, -1},
    {"a list index out of range", []() -> int32_t { throw WGFShaderCompilerEncoder::EListOutOfRange(); }, -3},
    {"a file that cannot be written", []() -> int32_t { throw std::exception(); }, -3},
    {"anything else", []() -> int32_t { throw 7; }, -3},
};

TEST(CompileResult, MapsEachFailure)
{
    for (const SFailureCase& row : kFailures) {
        EXPECT_EQ(CompileResultOf(row.Body), row.Result) << row.Name;
    }
}

} // namespace
