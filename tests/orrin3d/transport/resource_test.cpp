/*
 * Checks how a surface, its clone and the views on both share one allocation, and how the driver's
 * own resources are described to the layout calculator. Both tests build a rig and then a bare
 * context on it, create resources through the context's resource manager, and read results from
 * the objects or from the memory the rig's session keeps for an allocation handle. The rig must be
 * declared first, because the context refers to its device and adapter and has to be destroyed
 * before them.
 */
#include "orrin3d/transport/auxiliary_records.h"
#include "tests/orrin3d/transport/transport_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

TEST(Resource, AViewOfACloneKeepsTheSourceAliveAndSharesItsAuxiliaryData)
{
    SDeviceRig rig("ryss0");
    const CBareContext context(rig);
    // Counted once the context exists, so that the allocations of its managers belong to the
    // baseline and only those of this test show up as a difference.
    const size_t before = rig.Session.Allocations.HandleCount();

    Plinth::CRef<CSurfaceResource> surface;
    EXPECT_OK(CPrivate2DResource::Create(context.GetResourceManager(), {.Width = 100, .Height = 50}, surface));
    Plinth::CRef<CResource> clone;
    EXPECT_OK(CResource::CreateFrom(*surface, clone));
    Plinth::CRef<CSurfaceState> view, derived;
    EXPECT_OK(CSurface2DState::Create({DriverFormat::R8_UINT, {.LastSlice = 3}, 4096}, surface.Get(), view));
    // The derived view takes its slice range and offset from the first view but its resource from
    // the clone, so the checks below expect LastSlice 3 and offset 4096 again.
    EXPECT_OK(CSurfaceState::CreateForResource(*view, clone.Get(), derived));
    // Set through the clone and read back through the source, which shows that the table is shared
    // and not kept for each object.
    clone->SetDepthAuxiliaryTable(std::make_unique<SDepthAuxiliaryTable>());

    EXPECT_NE(surface->GetDepthAuxiliaryTable(), nullptr);
    // A clone has no allocation of its own; its handle stays 0 while its pitch comes from the
    // source.
    EXPECT_EQ(clone->GetAllocationHandle(), 0u);
    EXPECT_GE(AsSurface(clone.Get())->GetPitch(), 100u);
    EXPECT_EQ(AsImageState(derived.Get())->GetRange().LastSlice, 3u);
    EXPECT_EQ(derived->GetOffset(), 4096u);
    EXPECT_TRUE(view->IsTouched() && !derived->IsTouched());

    // With these three references gone, only the derived view still holds the chain to the source.
    // The layout must stay readable until that view goes too, and only then may the handle count
    // fall back.
    surface.Reset();
    clone.Reset();
    view.Reset();
    EXPECT_EQ(derived->GetResource()->GetLayout()->Width, 100u);
    derived.Reset();
    EXPECT_EQ(rig.Session.Allocations.HandleCount(), before);
}

// What the layout calculator is told of the driver's own allocations, as the kernel-mode driver received it.
TEST(Resource, APrivateResourceIsDescribedAsItsKindAsks)
{
    SDeviceRig rig("welk");
    const CBareContext context(rig);
    const auto layoutOf = [&](const CResource& resource) -> const Tallow::ResourceInfo& {
        return rig.Session.Allocations.MemoryOf(resource.GetAllocationHandle())->Layout();
    };

    const struct {
        PrivateResourceKind Kind;
        uint32_t Type, Placement, Usage;
    } buffers[] = {
        {PrivateResourceKind::StateHeap, 6, 0x2004, 0x400000}, {PrivateResourceKind::Results, 6, 0x22004, 0x800000},
        {PrivateResourceKind::Vertices, 6, 0x2004, 0x1},       {PrivateResourceKind::Indices, 6, 0x2004, 0x2},
        {PrivateResourceKind::Constants, 6, 0x2004, 0x4},      {PrivateResourceKind::Journal, 5, 0x2004, 0x20000},
        {PrivateResourceKind::Texture, 6, 0x2004, 0x10},
    };
    // A buffer is described as a row of bytes: the 3000 asked for becomes the width, and the other
    // extents are 1 for each kind.
    for (const auto& test : buffers) {
        SCOPED_TRACE(static_cast<uint32_t>(test.Kind));
        Plinth::CRef<CPrivateResource> buffer;
        // An assertion and not an expectation, since the lines below dereference the resource.
        ASSERT_EQ(context.GetResourceManager().CreateResource(test.Kind, 3000, 0, buffer), Status::Success);
        const Tallow::ResourceInfo& layout = layoutOf(*buffer);
        EXPECT_EQ(static_cast<uint32_t>(layout.Type), test.Type);
        EXPECT_EQ(layout.Flags.Placement, test.Placement);
        EXPECT_EQ(layout.Flags.Usage, test.Usage);
        EXPECT_EQ(std::tuple(layout.Width, layout.Height, layout.Depth, layout.ArraySize),
                  std::tuple(3000u, 1u, 1u, 1u));
    }

    // The layout calculator completes the placement with where the mip levels go, so only the tiling is compared. It
    // makes auxiliary surfaces over, so their description is not seen here.
    using Color = std::array<uint32_t, 4>;  // type, format, tiling, usage
    using Extent = std::array<uint32_t, 4>; // depth, array size, sample count, highest mip level
    // The first row shows that a 3D surface turns its ArraySize of 4 into depth 4 with array size
    // 1, and that a MipCount of 2 gives 1 as the highest level, which counts from zero. In the
    // third row a SampleCount of 2 is expected as 4 samples in the layout.
    const struct {
        SPrivateSurfaceDescription Surface;
        Color Expected;
        Extent Sizes;
    } surfaces[] = {
        {{.Dimension = ResourceKind::Surface3D, .Width = 16, .Height = 8, .ArraySize = 4, .MipCount = 2},
         {3, 1, 0x2, 0x200},
         {4, 1, 1, 1}},
        {{.Use = PrivateSurfaceUse::HierarchicalDepth, .Width = 64, .Height = 32}, {2, 1, 0x2, 0x400}, {1, 1, 1, 0}},
        {{.Use = PrivateSurfaceUse::Color, .Width = 32, .Height = 32, .SampleCount = 2, .BitsPerElement = 32},
         {2, 4, 0x2, 0x30},
         {1, 1, 4, 0}},
        {{.Use = PrivateSurfaceUse::Color, .Width = 8, .Height = 8, .BitsPerElement = 32, .Tiling = Tiling::TileX},
         {2, 4, 0x1, 0x30},
         {1, 1, 1, 0}},
    };
    for (const auto& test : surfaces) {
        SCOPED_TRACE(static_cast<uint32_t>(test.Surface.Use));
        Plinth::CRef<CSurfaceResource> surface;
        ASSERT_EQ(CPrivate2DResource::Create(context.GetResourceManager(), test.Surface, surface), Status::Success);
        const Tallow::ResourceInfo& layout = layoutOf(*surface);
        // The outer parentheses keep the macro from splitting its argument at the commas inside
        // the braces.
        EXPECT_EQ((Color{static_cast<uint32_t>(layout.Type), static_cast<uint32_t>(layout.Format),
                         layout.Flags.Placement & Tallow::Placement::TilingMask, layout.Flags.Usage}),
                  test.Expected);
        EXPECT_EQ((Extent{layout.Depth, layout.ArraySize, layout.SampleCount, layout.HighestMipLevel}), test.Sizes);
        EXPECT_EQ(layout.SamplePattern,
                  test.Sizes[2] > 1 ? Tallow::SamplePattern::Standard : Tallow::SamplePattern::Single);
    }
}

} // namespace
