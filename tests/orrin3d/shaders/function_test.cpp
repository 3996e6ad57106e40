#include "orrin3d/shaders/constant_buffer_map.h"
#include "orrin3d/shaders/function.h"

#include <gtest/gtest.h>

namespace Orrin3D {
namespace {

using enum ShaderFunctionKind;

TEST(CallTree, MeasuresDepthsThroughSharedCallees)
{
    CShaderFunction entry(Entry, 0), shared(Subroutine, 1), body(Body, 2), leaf(Subroutine, 3), unused(Subroutine, 4);
    entry.AddCallee(shared);
    entry.AddCallee(body);
    entry.AddCallee(body);
    body.AddCallee(shared);
    shared.AddCallee(leaf);
    unused.AddCallee(leaf);
    entry.ComputeCallDepths();

    EXPECT_EQ(entry.Callees.size(), 2u);
    EXPECT_EQ(entry.MaxCallDepth, 3u);
    EXPECT_EQ(entry.SubroutineHeight, 2u);
    EXPECT_TRUE(leaf.Reachable);
    EXPECT_FALSE(unused.Reachable || entry.ReachesRecursion);
}

TEST(CallTree, MarksOnlyTheFunctionsOnACycle)
{
    CShaderFunction entry(Entry, 0), before(Subroutine, 1), first(Subroutine, 2), second(Subroutine, 3),
        other(Subroutine, 4);
    entry.AddCallee(before);
    entry.AddCallee(other);
    other.AddCallee(before);
    before.AddCallee(first);
    first.AddCallee(second);
    second.AddCallee(first);
    entry.ComputeCallDepths();

    EXPECT_TRUE(first.InCallCycle && second.InCallCycle);
    EXPECT_TRUE(entry.ReachesRecursion && other.ReachesRecursion);
    EXPECT_FALSE(entry.InCallCycle || before.InCallCycle || other.InCallCycle);
    EXPECT_FALSE(first.IsInlinable());
    EXPECT_TRUE(other.IsInlinable());
}

TEST(ConstantBufferMap, FindsAVectorOnlyWithinOneRegister)
{
    CShaderConstantBufferMap map;
    map.RecordDirectConstantBufferAccess(4, 2, {1, 7, 0});
    map.RecordDirectConstantBufferAccess(4, 3, {1, 7, 1});
    map.RecordDirectConstantBufferAccess(5, 0, {1, 7, 2});

    const auto found = map.FindVector(1, 7, "yx", ILOpcode::Nop);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Register, 4u);
    EXPECT_EQ(found->Swizzle, SILSwizzle("wz"));
    EXPECT_FALSE(map.FindVector(1, 7, "xyz", ILOpcode::Nop));
    EXPECT_FALSE(map.FindVector(1, 7, "x", ILOpcode::Rcp));
}

} // namespace
} // namespace Orrin3D
