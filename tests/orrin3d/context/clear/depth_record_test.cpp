/*
 * Tests the clears and stencil kernels of the hierarchical-depth layer through a small subclass.
 * For each row the first test fills a surface with known depth and stencil, writes the row's
 * starting state straight into the surface's auxiliary record, clears through the layer, and
 * compares both the record and the texels read back. The record can be found only once a view has
 * made it, and the filling clear has to come before the state is set. The second test asks twice
 * for each shader variant and compares the answers.
 */
#include "orrin3d/context/clear/tarv75_clear_processor.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/create_object.h"
#include "services/tallow/resource_info.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

// The hierarchical-depth layer by itself: no generation draws with it alone, but its clear keeps the records that the
// generations' own clears keep too.
class CHierarchicalDepthLayer : public CTarv_75ClearProcessor {
public:
    explicit CHierarchicalDepthLayer(CContext& context) : CTarv_75ClearProcessor(context) {}

    // The lower vertex budget is set only after the base class has initialized, and a failure
    // there returns first. Welk keeps the base's own budget; every other generation gets 32.
    Status Initialize()
    {
        RETURN_IF_FAILED(CTarv_75ClearProcessor::Initialize());
        // The Ryss geometry stage has room for no more vertices than the Ryss clears draw at once.
        constexpr uint32_t kRyssVertexBudget = 32;
        if (m_Context.GetGeneration() != Platform::Generation::Welk) {
            m_VertexBudget = kRyssVertexBudget;
        }
        return Status::Success;
    }

    using CTarv_75ClearProcessor::GetDepthStencilCombineKernel;
    using CTarv_75ClearProcessor::GetStencilMergeKernel;
};

constexpr uint32_t kWidth = 16, kHeight = 8;
// Depths 0.25 and 0.5 in 24 bits: times 0xFFFFFF they are 4194303.75 and 8388607.5, which round up
// to 0x400000 and 0x800000.
constexpr uint32_t kQuarter = 0x400000, kHalf = 0x800000;

// The part of a level's record that a row sets before its clear and expects after it. A row whose
// After names only three values expects kNeverCleared, that is, that the clear recorded no depth.
struct SFlags {
    bool DepthValid = false;
    bool AuxiliaryStale = false;
    bool ResolveNeeded = false;
    float FastClearDepth = SDepthAuxiliaryRecord::kNeverCleared;
};

struct SRecordCase {
    const char* Name;
    uint32_t Slices;
    // First and last slice of the view, both included.
    std::pair<uint32_t, uint32_t> ViewSlices;
    SFlags Before;
    SClearRectangle Rectangle;
    SDepthStencilClear Clear;
    SFlags After;
    // A Right of zero means that the record's rectangle is not compared.
    SClearRectangle Recorded; // the fast-clear rectangle afterwards
    SClearRectangle Written;  // where the new depth or stencil lands
};

class DepthRecords : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, DepthRecords, testing::Values("welk", "ryss0"));

// Each clear is read back byte for byte, and the level's record is compared field by field: a clear of the whole level
// and all its slices makes the hierarchical depth trustworthy, a fast one leaves its value and rectangle to resolve.
TEST_P(DepthRecords, ADepthClearKeepsTheLevelsRecord)
{
    // The order is left, right, top, bottom, with right and bottom outside: kPart covers columns 2
    // to 11 and rows 1 to 6.
    constexpr SClearRectangle kAll = {0, kWidth, 0, kHeight}, kPart = {2, 12, 1, 7};
    constexpr SClearRectangle kNone = {};
    // A partial clear is fast only where the record is already valid, and then replaces both value
    // and rectangle, 0.75 becoming 0.5; with DepthValid false the same part must record no value.
    // View slices 1 to 5 of 6 miss slice 0, so even a full rectangle is slow there. The 0.75
    // exists only in the record: the texels hold 0.25 from the filling clear, and that is what
    // must remain outside the written part.
    const SRecordCase cases[] = {
        {"a clear of the whole level is fast",
         1,
         {0, 0},
         {false, true, false},
         kAll,
         {0.5f, 0, true, false},
         {true, false, true, 0.5f},
         kAll,
         kAll},
        {"a rectangle beyond the level is clamped to it",
         1,
         {0, 0},
         {false, true, false},
         {-4, 40, -2, 20},
         {0.5f, 0, true, false},
         {true, false, true, 0.5f},
         kAll,
         kAll},
        {"a part replaces the pending fast clear",
         1,
         {0, 0},
         {true, false, true, 0.75f},
         kPart,
         {0.5f, 0, true, false},
         {true, false, true, 0.5f},
         kPart,
         kPart},
        {"an untrusted level is cleared slowly",
         1,
         {0, 0},
         {false, true, false},
         kPart,
         {0.5f, 0, true, false},
         {false, true, false},
         kNone,
         kPart},
        {"some slices are not the whole level",
         6,
         {1, 5},
         {false, true, false},
         kAll,
         {0.5f, 0, true, false},
         {false, true, false},
         kNone,
         kAll},
        {"a stencil clear leaves depth and record",
         1,
         {0, 0},
         {true, false, true, 0.75f},
         kAll,
         {0.0f, 0x5A, false, true},
         {true, false, true, 0.75f},
         kNone,
         kAll},
    };
    for (const SRecordCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SClearRig rig(GetParam());
        Plinth::CRef<CPublicClearProcessor> layer;
        ASSERT_OK(CreateObject<CHierarchicalDepthLayer>(layer, *rig.Context));
        const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .ArraySize = row.Slices,
                                              // A second level spaces the slices as those of a depth buffer.
                                              .MipCount = row.Slices > 1 ? 2u : 1u,
                                              .BitsPerElement = 32,
                                              .Usage = Binding::DepthStencil,
                                              .Tiling = Tiling::TileY});
        const auto all = rig.MakeView(*surface, DriverFormat::D24_UNORM_S8_UINT, 0, 0, row.Slices - 1);
        // Depth 0.25 and stencil 0x11 differ from what the rows write, so a texel missed or
        // touched by mistake shows up.
        ASSERT_OK(rig.Run([&] { return rig.Clears().ClearDepthStencilView(*all, {0.25f, 0x11, true, true}); }));
        const auto view =
            rig.MakeView(*surface, DriverFormat::D24_UNORM_S8_UINT, 0, row.ViewSlices.first, row.ViewSlices.second);

        // Both made the table with the first view, with its hierarchical depth and companion view.
        SDepthAuxiliaryRecord* const found = rig.FindHierarchicalDepth(*surface);
        ASSERT_NE(found, nullptr);
        SDepthAuxiliaryRecord& record = *found;
        // Needed for the ResolveNeeded check alone: the two slow depth rows expect true on Welk
        // and false on Ryss.
        const bool welk = std::string_view(GetParam()) == "welk";
        // What the view and the filling clear left in these fields is overwritten, so the clear
        // under test starts from the row's state. The fast-clear rectangle is not set here, so
        // rows that record none have nothing to compare it with.
        record.Width = kWidth;
        record.Height = kHeight;
        record.DepthValid = row.Before.DepthValid;
        record.AuxiliaryStale = row.Before.AuxiliaryStale;
        record.ResolveNeeded = row.Before.ResolveNeeded;
        record.FastClearDepth = row.Before.FastClearDepth;

        layer->NotifyFlush();
        ASSERT_OK(layer->ClearDepthStencil(*view, row.Rectangle, row.Clear));
        EXPECT_EQ(record.DepthValid, row.After.DepthValid);
        EXPECT_EQ(record.AuxiliaryStale, row.After.AuxiliaryStale);
        // Welk draws a clear that is not fast with hierarchical depth on, which leaves the depth to be resolved.
        EXPECT_EQ(record.ResolveNeeded, row.After.ResolveNeeded || (welk && row.Clear.ClearDepth));
        EXPECT_EQ(record.FastClearDepth, row.After.FastClearDepth);
        if (row.Recorded.Right > 0) {
            const auto& recorded = record.FastClearRectangle;
            EXPECT_EQ((std::array{recorded.Left, recorded.Right, recorded.Top, recorded.Bottom}),
                      (std::array{row.Recorded.Left, row.Recorded.Right, row.Recorded.Top, row.Recorded.Bottom}));
        }

        const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
        // Where the record holds a stencil surface of its own, stencil is read from there;
        // otherwise it is the top byte of the depth texel.
        const CSurfaceResource* separate = record.Stencil.Get();
        const std::vector<uint8_t> stencil = separate ? rig.ReadBack(*separate) : std::vector<uint8_t>{};
        for (uint32_t slice = 0; slice < row.Slices; ++slice) {
            const Tallow::SSubresourceOffset place =
                Tallow::ResourceInfoGetOffset(*surface->GetLayout(), {.ArrayIndex = slice});
            const bool viewed = slice >= row.ViewSlices.first && slice <= row.ViewSlices.second;
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const auto& written = row.Written;
                    // Written is already clamped to the level, unlike Rectangle: the row that
                    // clears from -4 to 40 expects columns 0 to 15.
                    const bool inside =
                        viewed && x >= written.Left && x < written.Right && y >= written.Top && y < written.Bottom;
                    uint32_t texel = 0;
                    std::memcpy(&texel, &bytes[place.LockOffset + size_t{y} * place.LockPitch + 4 * x], 4);
                    const bool depthWritten = inside && row.Clear.ClearDepth;
                    // The low 24 bits are depth. Each row that clears depth uses 0.5, so kHalf is
                    // fixed here; a row with another depth would need its own expected value.
                    EXPECT_EQ(texel & 0xFFFFFF, depthWritten ? kHalf : kQuarter)
                        << "slice " << slice << " at " << x << ", " << y;
                    // The stencil lookup takes x, y and a pitch but no slice, so only rows with a
                    // single slice compare stencil.
                    if (row.Slices == 1) {
                        const uint32_t held =
                            separate ? stencil[StencilPlaneOffset(x, y, separate->GetPitch())] : texel >> 24;
                        EXPECT_EQ(held, inside && row.Clear.ClearStencil ? row.Clear.Stencil : 0x11u) << x << ", " << y;
                    }
                }
            }
        }
    }
}

struct SKernelCase {
    ResourceKind Dimension;
    uint32_t BitsPerElement;
    uint32_t Samples;
    Status Expected;
};

// Every variant of the merge and combine kernels compiles, once; an element size other than 32 and 64 bits or a
// volume gets no kernel.
TEST_P(DepthRecords, TheStencilKernelsExistForEveryVariantTheyServe)
{
    // The volume row asks for 32 bits and one sample, which succeed for a plain surface, so its
    // failure comes from the dimension alone.
    const SKernelCase cases[] = {
        {ResourceKind::Surface1D, 32, 1, Status::Success}, {ResourceKind::Surface1D, 64, 1, Status::Success},
        {ResourceKind::Surface2D, 32, 1, Status::Success}, {ResourceKind::SurfaceCube, 64, 1, Status::Success},
        {ResourceKind::Surface2D, 32, 4, Status::Success}, {ResourceKind::Surface2D, 32, 8, Status::Success},
        {ResourceKind::Surface2D, 64, 4, Status::Success}, {ResourceKind::Surface2D, 64, 8, Status::Success},
        {ResourceKind::Surface2D, 16, 1, Status::Failed},  {ResourceKind::Surface2D, 128, 4, Status::Failed},
        {ResourceKind::Surface3D, 32, 1, Status::Failed},
    };
    SClearRig rig(GetParam());
    Plinth::CRef<CHierarchicalDepthLayer> layer;
    ASSERT_OK(CreateObject<CHierarchicalDepthLayer>(layer, *rig.Context));
    for (const SKernelCase& row : cases) {
        SCOPED_TRACE(testing::Message() << "dimension " << static_cast<uint32_t>(row.Dimension) << ", "
                                        << row.BitsPerElement << " bits, " << row.Samples << " samples");
        for (const bool merge : {true, false}) {
            // Both pointers start as null, and a getter that fails has to leave them so to pass
            // the last check.
            CPixelShader* first = nullptr;
            CPixelShader* again = nullptr;
            const auto get = [&](CPixelShader*& kernel) {
                return merge ? layer->GetStencilMergeKernel(row.Dimension, row.BitsPerElement, row.Samples, kernel)
                             : layer->GetDepthStencilCombineKernel(row.Dimension, row.BitsPerElement, row.Samples,
                                                                   kernel);
            };
            EXPECT_EQ(get(first), row.Expected) << (merge ? "merge" : "combine");
            EXPECT_EQ(get(again), row.Expected);
            // Equal pointers show that the second request got the kept shader. In a failing row
            // both are null and equal too, so the null check below is what tells the cases apart.
            EXPECT_EQ(first, again) << "built once";
            EXPECT_EQ(first != nullptr, row.Expected == Status::Success);
        }
    }
}

} // namespace
