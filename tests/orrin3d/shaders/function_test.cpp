/*
 * Checks the call graph of shader functions, the copying of a function map, and the map from
 * registers to the constant buffer values they hold. AddCallee links the functions;
 * ComputeCallDepths, run on the entry, then derives depths, reachability and recursion, so the
 * edges have to be there first.
 */
#include "orrin3d/shaders/constant_buffer_map.h"
#include "orrin3d/shaders/function.h"

#include <gtest/gtest.h>

namespace Orrin3D {
namespace {

using enum ShaderFunctionKind;

TEST(CallTree, MeasuresDepthsThroughSharedCallees)
{
    // The longest path, entry to body to shared to leaf, is 3 calls deep. The body does not count
    // towards SubroutineHeight, which leaves 2. Adding body twice still makes one callee.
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
    // Closes the cycle between first and second. The others merely lead to it, and other stays
    // inlinable.
    second.AddCallee(first);
    entry.ComputeCallDepths();

    EXPECT_TRUE(first.InCallCycle && second.InCallCycle);
    EXPECT_TRUE(entry.ReachesRecursion && other.ReachesRecursion);
    EXPECT_FALSE(entry.InCallCycle || before.InCallCycle || other.InCallCycle);
    EXPECT_FALSE(first.IsInlinable());
    EXPECT_TRUE(other.IsInlinable());
}

// A program copied for another kernel: the copy's functions are its own, and its call graph is built afresh.
TEST(FunctionsMap, ACopyHasFunctionsOfItsOwnWithoutTheSourcesCallGraph)
{
    CShaderFunctionsMap source;
    ASSERT_EQ(source.AddFunction(std::make_unique<CShaderFunction>(Entry, 0)), Status::Success);
    ASSERT_EQ(source.AddFunction(std::make_unique<CShaderFunction>(Body, 7)), Status::Success);
    // GetFunction goes by position, here 1, and Find by the function's number, here 7.
    source.GetFunction(1).BodyId = 3;
    source.GetFunction(0).AddCallee(*source.Find(7));

    const CShaderFunctionsMap copy(source);
    ASSERT_EQ(copy.GetFunctionCount(), 2u);
    CShaderFunction* body = copy.Find(7);
    ASSERT_TRUE(body);
    EXPECT_NE(body, source.Find(7));
    EXPECT_EQ(body->Position, 1u);
    EXPECT_EQ(body->BodyId, 3u);
    EXPECT_TRUE(body->Callers.empty() && copy.GetFunction(0).Callees.empty());
    EXPECT_EQ(source.GetFunction(0).Callees.size(), 1u);
}

TEST(ConstantBufferMap, FindsAVectorOnlyWithinOneRegister)
{
    CShaderConstantBufferMap map;
    map.RecordDirectConstantBufferAccess(4, 2, {1, 7, 0});
    map.RecordDirectConstantBufferAccess(4, 3, {1, 7, 1});
    map.RecordDirectConstantBufferAccess(5, 0, {1, 7, 2});

    // Register 4 holds component x in z and y in w, so yx is read as wz. Component z lies in
    // register 5, so xyz is not found.
    const auto found = map.FindVector(1, 7, "yx", ILOpcode::Nop);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Register, 4u);
    EXPECT_EQ(found->Swizzle, SILSwizzle("wz"));
    EXPECT_FALSE(map.FindVector(1, 7, "xyz", ILOpcode::Nop));
    EXPECT_FALSE(map.FindVector(1, 7, "x", ILOpcode::Rcp));
}

} // namespace
} // namespace Orrin3D
