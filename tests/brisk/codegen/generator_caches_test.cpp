/*
 * Checks that both caches hand back the object made earlier when a key comes again, and that a key
 * they cannot serve throws BriskException; objects are told apart by address.
 */
#include "brisk/codegen/generator_caches.h"

#include "brisk/front/encoder_cache.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"

#include <gtest/gtest.h>

namespace WGFShaderCompiler {
namespace {

TEST(GeneratorCaches, AGeneratorIsMadeOnceAModeAndAFailedOneLeavesNoEntry)
{
    WGFShaderCompilerEncoder::CEncoder encoder(WGFShaderCompilerEncoder::LegacyInstructionTable);
    CodeGeneratorCache cache;
    const CodeGenMode soa{ToNumber(CodeGenKind::StructureOfArrays), 4, 1};
    ICodeGenerator& first = GetCodeGenerator(cache, soa, encoder, nullptr, nullptr);
    EXPECT_EQ(&GetCodeGenerator(cache, soa, encoder, nullptr, nullptr), &first);
    EXPECT_NE(&GetCodeGenerator(cache, CodeGenMode{soa.Kind, 4, 2}, encoder, nullptr, nullptr), &first);
    // The structure-of-arrays form has no generator of two lanes at AVX.
    EXPECT_THROW((void)GetCodeGenerator(cache, CodeGenMode{soa.Kind, 2, 3}, encoder, nullptr, nullptr), BriskException);
    // The two entries are four lanes at level 1 and at level 2; the lookup that threw must not
    // have added a third.
    EXPECT_EQ(cache.size(), 2u);
}

TEST(GeneratorCaches, TheSseLevelsShareAnEncoderAndAvxHasItsOwn)
{
    CEncoderCache cache;
    WGFShaderCompilerEncoder::CEncoder& sse2 = cache.GetEncoder(1);
    EXPECT_EQ(&cache.GetEncoder(2), &sse2);
    EXPECT_NE(&cache.GetEncoder(3), &sse2);
    // 0 and 4 are the nearest values outside levels 1 to 3. The catch is there to check the code,
    // which EXPECT_THROW would not.
    for (uint32_t level : {0u, 4u}) {
        try {
            (void)cache.GetEncoder(level);
            ADD_FAILURE() << level;
        } catch (const BriskException& e) {
            EXPECT_EQ(e.Code(), BriskCode::CpuLevelUnsupported) << level;
        }
    }
}

} // namespace
} // namespace WGFShaderCompiler
