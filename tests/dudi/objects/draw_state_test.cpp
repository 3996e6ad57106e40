#include "dudi/objects/allocator.h"
#include "dudi/objects/draw_state.h"

#include <gtest/gtest.h>

namespace DUDI {
namespace {

struct SRecord {
    SRecord() : Block(AllocateAligned64(sizeof(SDrawState))), State(ConstructCloakingStateRecord(Block)) {}
    ~SRecord()
    {
        DestroyCloakingStateRecord(State);
        FreeAligned64(Block);
    }
    void* Block;
    SDrawState* State;
};

TEST(DrawState, ANewRecordHoldsTheInitialState)
{
    SRecord record;
    const SDrawState& s = *record.State;
    EXPECT_EQ(s.DepthEnable, 1);
    EXPECT_EQ(s.StencilEnable, 1);
    EXPECT_EQ(s.FillMode, 3u);
    EXPECT_EQ(s.CullMode, 1u);
    EXPECT_EQ(s.DepthClipEnable, 0);
    EXPECT_EQ(s.IndexBuffer, nullptr);
    EXPECT_EQ(s.ViewportList[15].Width, 0.0f);
    for (const SViewportRecord& viewport : s.ViewportBlock.Viewports) {
        EXPECT_EQ(viewport.Scale[3], 1.0f);
        EXPECT_EQ(viewport.GuardBand[0], 0.0f);
    }
    for (uint32_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(s.ViewportBlock.FourLanes[11][lane], 1.0f);
        EXPECT_EQ(s.ViewportBlock.FourLanes[10][lane], 0.0f);
    }
    EXPECT_EQ(s.Binding(Stage::Pixel).Views, nullptr);
    EXPECT_TRUE(IsMinLodMapEmpty(s.MinLods));
}

TEST(DrawState, InitializationGivesEveryStageItsArrays)
{
    SRecord record;
    ASSERT_EQ(InitializeCloakingStateRecord(*record.State, 16384.0f), 0u);
    for (const SStageBinding& binding : record.State->Stages) {
        ASSERT_NE(binding.Views, nullptr);
        EXPECT_EQ(binding.ViewCapacity, 128u);
        EXPECT_EQ(binding.SamplerCapacity, 16u);
        EXPECT_EQ(binding.ConstantBufferCapacity, 15u);
        EXPECT_EQ(binding.Views[127].View, nullptr);
        EXPECT_EQ(binding.InterfaceArrays[1][252], 0u);
    }
    EXPECT_EQ(record.State->ViewportBlock.GuardBandExtents[1], 8191.0f);
}

struct SViewportCase {
    const char* Name;
    float GuardBandSize; // 0: no guard-band set-up
    SViewport Viewport;
    float Guard[4]; // G(-x), G(-y), G(+x), G(+y)
};

TEST(DrawState, ViewportsGetTheirGuardBandScaleAndOffset)
{
    const SViewportCase cases[] = {
        {"no set-up", 0, {0, 0, 1024, 768, 0, 1}, {1, 1, 1, 1}},
        {"16384 band",
         16384,
         {0, 0, 1024, 768, 0, 1},
         {17, 1 + 16384.0f / 768, 16382.0f / 1024 - 1, 16382.0f / 768 - 1}},
        // Wider than the band: the +x plane stays on the side plane instead of folding inside the viewport.
        {"wider than the band", 16384, {0, 0, 16384, 768, 0, 1}, {2, 1 + 16384.0f / 768, 1, 16382.0f / 768 - 1}},
        {"taller than the band", 16384, {0, 0, 1024, 20000, 0, 1}, {17, 1 + 16384.0f / 20000, 16382.0f / 1024 - 1, 1}},
    };
    for (const SViewportCase& c : cases) {
        SViewportBlock block;
        if (c.GuardBandSize != 0) {
            SetGuardBand(block, c.GuardBandSize);
        }
        SetViewport(block, 0, c.Viewport);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(block.Viewports[0].GuardBand[i], c.Guard[i]) << c.Name << " factor " << i;
            EXPECT_EQ(block.FourLanes[i][3], block.Viewports[0].GuardBand[i]) << c.Name;
        }
    }
    SViewportBlock block;
    SetGuardBand(block, 16384);
    SetViewport(block, 0, {0, 0, 1024, 768, 0, 1});
    EXPECT_EQ(block.Viewports[0].GuardBand[2], 14.998046875f);
    const SViewportRecord& r = block.Viewports[0];
    EXPECT_EQ(r.Offset[0], 512.0f);
    EXPECT_EQ(r.Offset[1], 384.0f);
    EXPECT_EQ(r.Scale[0], 512.0f);
    EXPECT_EQ(r.Scale[1], -384.0f);
    EXPECT_EQ(r.Scale[2], 1.0f);
    EXPECT_EQ(r.Scale[3], 1.0f);
    EXPECT_EQ(block.FourLanes[9][2], -384.0f);
}

TEST(DrawState, OnlyViewportZeroFillsTheFourLaneBlock)
{
    SViewportBlock block;
    SetViewport(block, 3, {10, 20, 100, 50, 0.25f, 0.75f});
    EXPECT_EQ(block.Viewports[3].Offset[0], 60.0f);
    EXPECT_EQ(block.Viewports[3].Offset[2], 0.25f);
    EXPECT_EQ(block.Viewports[3].Scale[2], 0.5f);
    for (uint32_t value = 0; value < 12; ++value) {
        EXPECT_EQ(block.FourLanes[value][0], value == 11 ? 1.0f : 0.0f);
    }
}

TEST(DrawState, MinimumLodsAreStoredOverwrittenAndErased)
{
    CMinLodMap map;
    EXPECT_EQ(LookupResourceMinLod(map, 0x1000), 0.0f);
    ASSERT_EQ(StoreResourceMinLod(map, 0x1000, 2.5f), 0u);
    ASSERT_EQ(StoreResourceMinLod(map, 0x1000, 3.0f), 0u);
    EXPECT_EQ(LookupResourceMinLod(map, 0x1000), 3.0f);
    EXPECT_FALSE(IsMinLodMapEmpty(map));
    EraseResourceMinLod(map, 0x1000);
    EXPECT_TRUE(IsMinLodMapEmpty(map));
}

} // namespace
} // namespace DUDI
