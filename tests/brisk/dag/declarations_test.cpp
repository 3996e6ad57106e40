/*
 * Checks how a shader's declarations turn into registers, slots, offsets and sizes, and which
 * numbers are refused. The layout tests follow one order: set the stage, declare the temporaries,
 * call AssignTempSlots, then read the slots back. A slot is a register number times four plus a
 * component, and indices relative to r0 may be negative, held as wrapped unsigned values. The
 * remaining tests cover index masks, table limits and what Clear drops.
 */
#include "brisk/interface/declarations.h"

#include "encoder/encoder_error.h"
#include "plinth/allocator.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace WGFShaderCompiler {
namespace {

struct SFree {
    // The array from GetTempArraySizes belongs to the caller and goes back through CAllocator, not
    // through delete[].
    void operator()(uint32_t* block) const noexcept { D3D10::CAllocator::Free(block); }
};

struct SLayoutCase {
    const char* Name;
    uint32_t Stage;
    uint32_t Temps;
    uint32_t R0; // absolute register of r0
    // An absolute register like R0. In the geometry row, registers 0 to 4 hold primitive ID, r0,
    // r1, scratch and instance ID, which gives 1, 3 and 5 in the last three columns.
    uint32_t Scratch;
    uint32_t Total;
};

// Declared with dcl_temps alone: what lies below r0, and the scratch register above the declared ones.
constexpr SLayoutCase kLayouts[] = {
    {"vertex", 1, 3, 0, 3, 4},
    {"geometry", 2, 2, 1, 3, 5}, // primitive ID below, instance ID above the scratch register
    {"hull", 3, 1, 1, 2, 6},     // primitive ID below; scratch, control point, fork and join IDs above
    {"domain", 4, 1, 2, 3, 4},   // primitive ID and domain point below
    {"compute", 5, 2, 4, 6, 7},  // the four thread registers below
};

TEST(Declarations, LaysOutSystemValuesAroundTheTemporaries)
{
    for (const SLayoutCase& layout : kLayouts) {
        SCOPED_TRACE(layout.Name);
        CDeclarations declarations;
        CodeGenMode mode{0, 4, 1};
        declarations.SetTarget(&mode);
        declarations.SetShaderStage(layout.Stage);
        declarations.SetAllocatedTempCount(layout.Temps);
        // Runs after the stage and the temp count are set, as both decide the layout.
        declarations.AssignTempSlots();
        EXPECT_EQ(CDeclarations::SlotToRegister(declarations.GetTempSlot(-1, 0, 0)), layout.R0);
        // GetScratchTemp is relative to r0 and GetTempSlot adds the base back. Component 2 makes
        // the vertex row 3 * 4 + 2 = 14.
        EXPECT_EQ(declarations.GetTempSlot(-1, declarations.GetScratchTemp(), 2), layout.Scratch * 4 + 2);
        EXPECT_EQ(declarations.GetTotalTempRegisterCount(), layout.Total);
        // Sixteen bytes for each register, times the four lanes of the mode: the hull row takes 6
        // * 16 * 4 = 384 bytes.
        EXPECT_EQ(declarations.GetTempStorageSize(), layout.Total * 16 * 4);
    }
}

TEST(Declarations, AbsoluteSystemValuesWrapAsRelativeIndices)
{
    CDeclarations declarations;
    declarations.SetShaderStage(5);
    declarations.SetAllocatedTempCount(2);
    declarations.AssignTempSlots();
    // r0 is register 4 in a compute shader, so register 0 has the index 0 - 4, wrapped to 32 bits.
    // GetTempSlot adds the 4 again and wraps back to register 0.
    EXPECT_EQ(declarations.GetThreadIdTemp(), static_cast<uint32_t>(-4));
    EXPECT_EQ(declarations.GetTempSlot(-1, declarations.GetThreadIdTemp(), 1), 1u);
    EXPECT_TRUE(declarations.IsThreadIdSlot(1));
    EXPECT_TRUE(declarations.IsPerLaneSystemValueSlot(4 * 3));
    EXPECT_FALSE(declarations.IsPerLaneSystemValueSlot(4 * 1)); // the group ID is the same for every thread
    EXPECT_FALSE(declarations.IsPrimitiveIdSlot(0));

    CDeclarations hull;
    hull.SetShaderStage(3);
    hull.SetAllocatedTempCount(1);
    hull.AssignTempSlots();
    std::vector<uint32_t> relative = {hull.GetScratchTemp(), hull.GetOutputControlPointIdTemp(),
                                      hull.GetForkInstanceIdTemp(), hull.GetJoinInstanceIdTemp()};
    std::vector<uint32_t> absolute;
    for (uint32_t index : relative) {
        absolute.push_back(CDeclarations::SlotToRegister(hull.GetTempSlot(-1, index, 0)));
    }
    EXPECT_EQ(absolute, (std::vector<uint32_t>{2, 3, 4, 5}));
    // Slot 3 is the last component of register 0, so the answer must hold beyond the register's
    // first component.
    EXPECT_TRUE(hull.IsPrimitiveIdSlot(3));
}

TEST(Declarations, PlacesIndexableTemporariesAndSharedMemoryInNumberOrder)
{
    CDeclarations declarations;
    CodeGenMode mode{0, 8, 3};
    declarations.SetTarget(&mode);
    declarations.SetShaderStage(5);
    // Array 2 is declared before array 0, yet array 0 must still get the lower registers.
    declarations.DeclareTemp(2, 3);
    declarations.DeclareTemp(0, 4);
    declarations.DeclareSharedMemory(1, 12, 10, 12);
    declarations.DeclareSharedMemory(0, 11, 100, 1);
    declarations.AssignTempSlots();

    EXPECT_EQ(declarations.GetDeclaredTempCount(), 3u);
    std::unique_ptr<uint32_t[], SFree> sizes(declarations.GetTempArraySizes());
    EXPECT_EQ(std::vector<uint32_t>(sizes.get(), sizes.get() + declarations.GetTempLimit()),
              (std::vector<uint32_t>{4, 0, 3, 0}));
    // Four thread registers and the scratch register come first.
    EXPECT_EQ(declarations.GetTempSlot(0, 0, 0), 5u * 4);
    // Array 0 fills registers 5 to 8, so array 2 begins at 9 and its element 1 is register 10,
    // slot 43.
    EXPECT_EQ(declarations.GetTempSlot(2, 1, 3), (5u + 4 + 1) * 4 + 3);
    EXPECT_EQ(declarations.GetTempSlot(3, 7, 1), 7u * 4 + 1); // the count addresses absolutely
    EXPECT_EQ(declarations.GetRelativeIndexMask(3, false), 127u);
    // Twelve registers: four for the thread, one scratch, four of array 0 and three of array 2.
    // Another 128 bytes are added per lane before the sum is multiplied by eight lanes.
    EXPECT_EQ(declarations.GetTempStorageSize(), (12u * 16 + 128) * 8);
    EXPECT_EQ(declarations.GetSharedMemoryOffset(0), 0u);
    EXPECT_EQ(declarations.GetSharedMemoryOffset(1), 100u); // packed without alignment
    EXPECT_EQ(declarations.GetSharedMemoryStride(0), 1u);
    EXPECT_EQ(declarations.GetSharedMemoryDimension(1), 12u);
}

TEST(Declarations, RelativeIndexMasksFollowTheStage)
{
    CDeclarations declarations;
    // The masks follow the stage set last, so one object can move from stage to stage here without
    // assigning slots.
    declarations.SetShaderStage(0);
    EXPECT_EQ(declarations.GetRelativeIndexMask(1, true), 511u);
    EXPECT_EQ(declarations.GetRelativeIndexMask(1, false), 31u);
    EXPECT_EQ(declarations.GetRelativeIndexMask(2, true), 0u);
    EXPECT_EQ(declarations.GetRelativeIndexMask(19, false), 1023u);
    declarations.SetShaderStage(6);
    EXPECT_EQ(declarations.GetRelativeIndexMask(2, true), 511u);
    declarations.SetShaderStage(7);
    EXPECT_EQ(declarations.GetRelativeIndexMask(7, false), 0u);
}

TEST(Declarations, RefusesNumbersPastTheTables)
{
    CDeclarations declarations;
    // Yields true just for a failure with kResultFail. A call that returns, or fails with another
    // code, gives false; an exception of another type escapes and fails the test.
    auto refused = [](auto declare) {
        try {
            declare();
        } catch (const WGFShaderCompilerEncoder::EResultCode& failure) {
            return failure.Code() == WGFShaderCompilerEncoder::kResultFail;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { declarations.DeclareTemp(4096, 1); }));
    EXPECT_TRUE(refused([&] { declarations.DeclareResource(128, 2, 0); }));
    EXPECT_TRUE(refused([&] { declarations.DeclareUnorderedAccessView(8, 2, 0); }));
    EXPECT_TRUE(refused([&] { declarations.DeclareSharedMemory(8192, 11, 4, 1); }));
    EXPECT_TRUE(refused([&] { declarations.SetCurrentPhase(129); }));
    EXPECT_TRUE(refused([&] { (void)declarations.GetFunctionTableBody(5, 0); }));
    // The number just below the refused 128 is still accepted, which pins the limit from both
    // sides.
    declarations.DeclareResource(127, 2, 9);
    EXPECT_EQ(declarations.GetResourceDeclaration(7, 127), 9u);
    EXPECT_FALSE(declarations.IsFirstResourceOnly());
}

TEST(Declarations, ClearForgetsTheCompileButKeepsThePrecisionMode)
{
    CDeclarations declarations;
    const uint32_t words[2] = {1, 2};
    declarations.SetImmediateConstantBuffer(words, sizeof(words));
    declarations.SetPrecisionMode(false, true);
    const uint32_t bodies[] = {4, 7};
    declarations.DeclareFunctionTable(3, bodies, 2);
    EXPECT_EQ(declarations.GetFunctionTableBody(3, 1), 7u);
    declarations.SetShaderStage(5);
    declarations.Clear();
    EXPECT_EQ(declarations.GetImmediateConstantBuffer(), nullptr);
    EXPECT_EQ(declarations.GetImmediateConstantBufferSize(), 0u);
    EXPECT_EQ(declarations.GetShaderStage(), kNoStage);
    EXPECT_EQ(declarations.GetPrecisionMode(), 1u);
    // With no array declared, the limit falls back to 1: a count of zero plus the one entry past
    // it.
    EXPECT_EQ(declarations.GetTempLimit(), 1u);
}

} // namespace
} // namespace WGFShaderCompiler
