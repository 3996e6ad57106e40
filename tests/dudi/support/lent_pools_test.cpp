#include "tests/dudi/support/lent_pools.h"

#include <gtest/gtest.h>

namespace DUDI::Testing {
namespace {

// The pools a loan finds filled (as a process initialization leaves them) serve the lent objects meanwhile and hold
// what they held again afterwards, so that a later borrower in the same process does not wait for ever.
TEST(LentPools, SetTheFoundObjectsAsideAndGiveThemBack)
{
    CStateManager& manager = GetStateManager();
    CBytecodeParser found;
    CLaneCodeGenerator foundLinkage;
    ASSERT_TRUE(manager.m_Parsers.Push(&found));
    ASSERT_TRUE(manager.m_LinkageGenerators.Push(&foundLinkage));
    {
        const CLentPools pools(nullptr);
        ASSERT_TRUE(pools.Ready());
        EXPECT_EQ(manager.m_Parsers.Count(), 1u);
        {
            const CBorrowed<CBytecodeParser> parser(manager.m_Parsers);
            EXPECT_EQ(parser.Get(), &pools.m_Parser);
        }
        const CBorrowed<CLaneCodeGenerator> linkage(manager.m_LinkageGenerators);
        EXPECT_EQ(linkage.Get(), &pools.m_Linkage);
        EXPECT_EQ(manager.m_Compilers.Count(), 0u); // no compiler was lent
    }
    EXPECT_EQ(manager.m_Parsers.Count(), 1u);
    EXPECT_EQ(manager.m_Parsers.TryPop(), &found);
    EXPECT_EQ(manager.m_LinkageGenerators.Count(), 1u);
    EXPECT_EQ(manager.m_LinkageGenerators.TryPop(), &foundLinkage);
    EXPECT_EQ(manager.m_CopyGenerators.Count(), 0u);
    EXPECT_EQ(manager.m_TexCodeGenerators.Count(), 0u);
}

} // namespace
} // namespace DUDI::Testing
