/*
 * Runs BuildDepthBuffer on clean state records of both generations and reads back the command
 * images and dirty bits that it leaves there. A test binds a view through the record's
 * DepthStencil pointer, builds, and compares fields with the view, its surface or the default
 * images. The device rig supplies the resource manager and the allocation table against which the
 * tagged addresses are checked. Where hierarchical depth or a separate stencil matters,
 * CreateDepthAuxSurfaces must run before the build, because the builder takes those surfaces from
 * the auxiliary records kept with the depth surface.
 */
#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/state/depth_auxiliary.h"
#include "orrin3d/state/emission/depth_buffer_builder.h"
#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "tests/orrin3d/state/state_fixture.h"
#include "tests/orrin3d/transport/transport_rig.h"

namespace Orrin3D {
namespace {

using Command = WelkDepthBufferCommand;

TEST(DepthBuffer, WelkDescribesTheBoundViewOrNone)
{
    ::Test::SDeviceRig rig("welk");
    const ::Test::CBareContext context(rig);
    SCleanRecord state(kWelk);
    SWelkStateProcessorContext& record = state.Record;
    // The view is deliberately smaller than its surface, 32 by 16 at mip 1 against 64 by 32, so
    // the expectations can tell which of the two a field comes from.
    const auto view = MakeImageView(
        ResourceKind::Surface2D, {.Pitch = 256, .Tiling = Tiling::TileY, .Width = 64, .Height = 32, .ArraySize = 6},
        {.Format = DriverFormat::D24_UNORM_S8_UINT,
         .Range = {.Width = 32, .Height = 16, .FirstMip = 1, .LastMip = 1, .FirstSlice = 2, .LastSlice = 4}});
    record.DepthStencil = view.Get();
    ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success);

    const auto& image = record.Images.Welk.DepthBuffer;
    EXPECT_EQ(image.Get<SurfaceType>(Command::Type), SurfaceType::TwoD);
    EXPECT_EQ(image.Get<DepthBufferFormat>(Command::Format), DepthBufferFormat::D24UnormS8);
    EXPECT_TRUE(image.Get(Command::Tiled) && image.Get(Command::TileWalkY));
    EXPECT_EQ(image.Get(Command::PitchMinusOne), 255u);
    // Width and height are those of the whole surface, 64 and 32 less one, and not of the view;
    // the hardware gets the level through MipLevel instead.
    EXPECT_EQ(image.Get(Command::WidthMinusOne), 63u);
    EXPECT_EQ(image.Get(Command::HeightMinusOne), 31u);
    EXPECT_EQ(image.Get(Command::MipLevel), 1u);
    EXPECT_EQ(image.Get(Command::FirstSlice), 2u);
    // Slices 2 to 4 are three slices, stored less one.
    EXPECT_EQ(image.Get(Command::DepthMinusOne), 2u);
    // The address itself is not compared: the tag names the surface by its index in the
    // transport's allocation table.
    EXPECT_EQ(image.Tag.Get(AddressTag::AllocationIndex),
              context.GetTransport().GetAllocationTable()->Find(*view->GetResource()));
    EXPECT_TRUE(record.Dirty.Any(ImageDirty::DepthBuffer));

    record.DepthStencil = nullptr;
    // Cleaning between the two builds makes sure that the dirty bit expected below comes from the
    // unbinding and not from the first build.
    state.Clean();
    ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success);
    // Without a view the command is still written, with the null surface type, so that the
    // previous depth buffer does not stay bound.
    EXPECT_EQ(record.Images.Welk.DepthBuffer.Get<SurfaceType>(Command::Type), SurfaceType::Null);
    EXPECT_TRUE(record.Dirty.Any(ImageDirty::DepthBuffer));
}

// Welk reads where the mip chain lies only of two-dimensional and cube surfaces.
TEST(DepthBuffer, WelkNamesTheMipLayoutOnlyOfPlanarSurfaces)
{
    ::Test::SDeviceRig rig("welk");
    const ::Test::CBareContext context(rig);
    struct SCase {
        ResourceKind Kind;
        bool MipsToTheRight, Expected;
    };
    // The third row shows that a planar surface without the layout leaves the field zero, and the
    // last two that the layout alone is not enough for the other kinds.
    const SCase cases[] = {
        {ResourceKind::Surface2D, true, true},   {ResourceKind::SurfaceCube, true, true},
        {ResourceKind::Surface2D, false, false}, {ResourceKind::Surface1D, true, false},
        {ResourceKind::Surface3D, true, false},
    };
    for (const SCase& row : cases) {
        // A new record for each row keeps the image of one case from leaking into the next.
        SCleanRecord state(kWelk);
        const auto view = MakeImageView(
            row.Kind, {.Pitch = 256, .Tiling = Tiling::TileY, .MipsToTheRight = row.MipsToTheRight, .Width = 64},
            {.Format = DriverFormat::R32_FLOAT, .Range = {.Width = 64}});
        state.Record.DepthStencil = view.Get();
        ASSERT_EQ(BuildDepthBuffer(state.Record, kDefaultImages, context.GetResourceManager()), Status::Success);
        EXPECT_EQ(state.Record.Images.Welk.DepthBuffer.Get(Command::MipLayout) != 0, row.Expected)
            << static_cast<int>(row.Kind) << (row.MipsToTheRight ? " with mips to the right" : "");
    }
}

TEST(DepthBuffer, RefusesWhatTheDepthUnitCannotTake)
{
    ::Test::SDeviceRig rig("welk");
    const ::Test::CBareContext context(rig);
    struct SCase {
        const char* Name;
        Tiling Layout;
        DriverFormat Format;
    };
    // Each row breaks one condition only: the linear surface has a depth format and the colour
    // format has a tiling that the other tests build with, so a refusal can be traced to its
    // cause.
    const SCase cases[] = {
        {"a linear surface", Tiling::Linear, DriverFormat::R32_FLOAT},
        {"a colour format", Tiling::TileY, DriverFormat::R8G8B8A8_UNORM},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        const auto view =
            MakeImageView(ResourceKind::Surface2D, {.Pitch = 256, .Tiling = row.Layout}, {.Format = row.Format});
        state.Record.DepthStencil = view.Get();
        EXPECT_EQ(BuildDepthBuffer(state.Record, kDefaultImages, context.GetResourceManager()), Status::Failed)
            << row.Name;
    }
}

TEST(DepthBuffer, RyssWritesWhatTheViewDoesNotReserveForReading)
{
    ::Test::SDeviceRig rig("ryss0");
    const ::Test::CBareContext context(rig);
    struct SCase {
        uint32_t Flags;
        bool DepthWrites, StencilWrites;
    };
    // The middle row makes depth alone read-only, which shows that the two write bits are derived
    // independently of each other.
    for (const SCase& row : {SCase{0, true, true}, SCase{ViewFlag::ReadOnlyDepth, false, true},
                             SCase{ViewFlag::ReadOnlyDepth | ViewFlag::ReadOnlyStencil, false, false}}) {
        SCleanRecord state(kRyss);
        SWelkStateProcessorContext& record = state.Record;
        const auto view = MakeImageView(ResourceKind::Surface2D, {.Pitch = 128, .Width = 16, .Height = 8},
                                        {.Format = DriverFormat::D24_UNORM_S8_UINT, .Flags = row.Flags});
        record.DepthStencil = view.Get();
        ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success);

        const RyssDepthBufferCommand& image = record.Images.Ryss.DepthBuffer;
        // The view's format is combined, but here the depth buffer carries the variant without
        // stencil, since on Ryss the stencil lies in a surface of its own.
        EXPECT_EQ(image.Get<DepthBufferFormat>(image.Format), DepthBufferFormat::D24UnormX8);
        // The setup command repeats the depth format, so a build has to update both commands
        // together.
        EXPECT_EQ(record.Images.Ryss.Setup.Get<DepthBufferFormat>(RyssSetupCommand::DepthFormat),
                  DepthBufferFormat::D24UnormX8);
        EXPECT_EQ(image.Get(image.PitchMinusOne), 127u);
        EXPECT_EQ(image.Get(image.HeightMinusOne), 7u);
        EXPECT_EQ(image.Get(image.DepthWriteEnable) != 0, row.DepthWrites) << row.Flags;
        EXPECT_EQ(image.Get(image.StencilWriteEnable) != 0, row.StencilWrites) << row.Flags;
    }
}

// Ryss names the separate stencil surface of a combined format, at whichever mip level the view starts; other formats
// and an unbound view name none.
TEST(DepthBuffer, RyssNamesTheSeparateStencilOfCombinedFormatsOnly)
{
    ::Test::SDeviceRig rig("ryss0");
    const ::Test::CBareContext context(rig);
    const auto depth =
        Plinth::MakeRef<CSurfaceResource>(ResourceKind::Surface2D, SSurfaceDescription{.Pitch = 256,
                                                                                       .Tiling = Tiling::TileY,
                                                                                       .Width = 64,
                                                                                       .Height = 32,
                                                                                       .MipCount = 3,
                                                                                       .ArraySize = 2,
                                                                                       .Usage = Binding::DepthStencil});
    // All views made here share the one depth surface, so auxiliary surfaces created through one
    // view are found through the others. A view covers a single mip level and both array slices.
    const auto view = [&](DriverFormat format, uint32_t mip) {
        return Plinth::MakeRef<CImageState>(
            ResourceKind::Surface2D,
            SImageViewDescription{.Format = format, .Range = {.FirstMip = mip, .LastMip = mip, .LastSlice = 1}},
            depth.Get());
    };
    // Starting at mip 2 instead of 0 shows that the stencil is found for a level other than the
    // first.
    const auto combined = view(DriverFormat::D24_UNORM_S8_UINT, 2);
    const SCleanRecord ryss(kRyss);
    const SStateEnvironment& environment = ryss.Environment;
    ASSERT_EQ(CreateDepthAuxSurfaces(environment, context.GetResourceManager(), *combined, {.Stencil = true}),
              Status::Success);
    const SDepthAuxiliaryTable* table = depth->GetDepthAuxiliaryTable();
    ASSERT_NE(table, nullptr);
    // The table keeps the reference; this plain pointer serves to compare identities later on.
    CSurfaceResource* stencil = table->Mips[0].Stencil.Get();
    ASSERT_NE(stencil, nullptr);
    // One stencil surface serves the whole mip chain, so the entries of levels 0 and 2 point to
    // the same object although it was created through a view of level 2.
    EXPECT_EQ(table->Mips[2].Stencil.Get(), stencil);
    // Level 2 halves 64 by 32 twice, which gives 16 by 8.
    EXPECT_EQ(table->Mips[2].Width, 16u);
    EXPECT_EQ(table->Mips[2].Height, 8u);
    // The stencil surface mirrors the depth surface's three levels and two slices and not the
    // single level of the view that caused it.
    EXPECT_EQ(stencil->GetMipCount(), 3u);
    EXPECT_EQ(stencil->GetArraySize(), 2u);
    // A second view finds the surface there.
    ASSERT_EQ(CreateDepthAuxSurfaces(environment, context.GetResourceManager(), *view(DriverFormat::R24_UNORM_X8, 0),
                                     {.Stencil = true}),
              Status::Success);
    // An unchanged pointer proves that the second call did not replace the surface, which would
    // have dropped the stencil stored in it.
    EXPECT_EQ(depth->GetDepthAuxiliaryTable()->Mips[0].Stencil.Get(), stencil);

    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    const auto& image = record.Images.Ryss.StencilBuffer;
    record.DepthStencil = combined.Get();
    ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success);
    // The pitch comes from the stencil surface, which has its own layout, and not from the 256 of
    // the depth surface.
    EXPECT_EQ(image.Get(image.PitchMinusOne), stencil->GetPitch() - 1);
    EXPECT_EQ(image.Tag.Get(AddressTag::AllocationIndex), context.GetTransport().GetAllocationTable()->Find(*stencil));
    // If the lookup and the tag were both zero, the comparison above would still hold; this line
    // makes sure that an allocation is really named.
    EXPECT_NE(image.Tag.Get(AddressTag::AllocationIndex), 0u);
    EXPECT_TRUE(record.Dirty.Any(ImageDirty::StencilBuffer));

    const auto depthOnly = view(DriverFormat::R16_UNORM, 0);
    // The casts give both pointers the one type that the initializer list needs.
    for (CSurfaceState* bound : {static_cast<CSurfaceState*>(depthOnly.Get()), static_cast<CSurfaceState*>(nullptr)}) {
        // Building with the combined view first leaves a stencil surface in the image. Without
        // that step the image could be at its default already, and neither the comparison nor the
        // dirty bit would show that the builder resets it.
        record.DepthStencil = combined.Get();
        ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success);
        state.Clean();
        record.DepthStencil = bound;
        ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success);
        EXPECT_TRUE(image == kDefaultImages.Ryss.StencilBuffer);
        EXPECT_TRUE(record.Dirty.Any(ImageDirty::StencilBuffer));
    }
}

// Welk draws with a level's hierarchical depth where its stencil can leave the depth surface: the depth format then
// drops the stencil (the 24-bit depth's code 2 becomes 3, the float depth keeps its code 1), both enable bits are set
// and both surfaces are named; where it cannot, the depth buffer keeps the stencil and the hierarchical depth is off.
TEST(DepthBuffer, WelkUsesTheHierarchicalDepthWhereTheStencilCanLeaveTheDepth)
{
    ::Test::SDeviceRig rig("welk");
    const ::Test::CBareContext context(rig);
    // DepthFormat is the expected code in the command, and Hierarchical stands for both enable
    // bits, which the builder switches together.
    struct SCase {
        const char* Name;
        DriverFormat Format;
        bool WithStencil, ReadsStencilApart;
        uint32_t DepthFormat;
        bool Hierarchical;
    };
    const SCase cases[] = {
        {"24-bit depth with its stencil apart", DriverFormat::D24_UNORM_S8_UINT, true, false, 3, true},
        {"24-bit depth without a stencil surface", DriverFormat::D24_UNORM_S8_UINT, false, false, 2, false},
        {"24-bit depth that reads the stencil apart", DriverFormat::D24_UNORM_S8_UINT, false, true, 3, true},
        {"float depth", DriverFormat::R32_FLOAT, false, false, 1, true},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        // With this workaround set, the 24-bit depth drops its stencil even though the level has
        // no stencil surface: the code is 3 instead of the 2 of the row before, and the stencil
        // command stays at its default.
        if (row.ReadsStencilApart) {
            state.Adapter.WaTable.Set(Platform::Workaround::HierarchicalDepthOfReadStencil);
        }
        SWelkStateProcessorContext& record = state.Record;
        const auto view = MakeImageView(
            ResourceKind::Surface2D,
            {.Pitch = 256, .Tiling = Tiling::TileY, .Width = 64, .Height = 32, .Usage = Binding::DepthStencil},
            {.Format = row.Format});
        const auto& image = static_cast<const CImageState&>(*view);
        // The auxiliary surfaces have to exist before the build. Hierarchical depth is requested
        // in every row, so the second row shows the builder declining a surface that was asked
        // for.
        ASSERT_EQ(CreateDepthAuxSurfaces(state.Environment, context.GetResourceManager(), image,
                                         {.HierarchicalDepth = true, .Stencil = row.WithStencil}),
                  Status::Success)
            << row.Name;
        // The record belongs to the level that the view names; it is looked up once and read again
        // after the build, because the build may change its DepthValid flag.
        SDepthAuxiliaryRecord* auxiliary = GetDepthAuxRecord(view.Get());
        ASSERT_NE(auxiliary, nullptr) << row.Name;
        record.DepthStencil = view.Get();
        ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success) << row.Name;

        const SWelkImages& images = record.Images.Welk;
        const auto* allocations = context.GetTransport().GetAllocationTable();
        EXPECT_EQ(images.DepthBuffer.Get(Command::Format), row.DepthFormat) << row.Name;
        EXPECT_EQ(images.DepthBuffer.Get(Command::HierarchicalDepthEnable) != 0, row.Hierarchical) << row.Name;
        // The separate stencil bit follows the hierarchical depth bit and not the presence of a
        // stencil surface: the float depth has no stencil and still expects it set.
        EXPECT_EQ(images.DepthBuffer.Get(Command::SeparateStencilEnable) != 0, row.Hierarchical) << row.Name;
        const auto& hierarchical = images.HierarchicalDepthBuffer;
        if (row.Hierarchical) {
            CSurfaceResource* surface = auxiliary->HierarchicalDepth.Get();
            EXPECT_EQ(hierarchical.Get(hierarchical.PitchMinusOne), surface->GetPitch() - 1) << row.Name;
            EXPECT_EQ(hierarchical.Tag.Get(AddressTag::AllocationIndex), allocations->Find(*surface)) << row.Name;
            // The level was never cleared, so the clear parameters take its value: 999 saturates the 24 bits.
            const auto& clear = images.ClearParameters;
            EXPECT_TRUE(clear.Get(clear.Valid)) << row.Name;
            // The float format is not limited in that way and takes the bit pattern of 999.0,
            // which is 0x4479C000.
            EXPECT_EQ(clear.Get(clear.DepthValue), row.Format == DriverFormat::R32_FLOAT ? 0x4479C000u : 0xFFFFFFu)
                << row.Name;
        } else {
            EXPECT_TRUE(hierarchical == kDefaultImages.Welk.HierarchicalDepthBuffer) << row.Name;
            // Drawing without the hierarchical depth does not keep it up to date, so its contents
            // must not be marked valid here.
            EXPECT_FALSE(auxiliary->DepthValid) << row.Name;
        }
        const auto& stencil = images.StencilBuffer;
        if (row.WithStencil) {
            EXPECT_EQ(stencil.Tag.Get(AddressTag::AllocationIndex), allocations->Find(*auxiliary->Stencil)) << row.Name;
            // As two zero indices would also be equal, the tag has to name a real allocation.
            EXPECT_NE(stencil.Tag.Get(AddressTag::AllocationIndex), 0u) << row.Name;
        } else {
            EXPECT_TRUE(stencil == kDefaultImages.Welk.StencilBuffer) << row.Name;
        }

        // Unbinding names neither surface and switches both off.
        state.Clean();
        record.DepthStencil = nullptr;
        ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success) << row.Name;
        // The whole images are compared, so the enable bits, formats and address tags must all be
        // back at their defaults.
        EXPECT_TRUE(images.DepthBuffer == kDefaultImages.Welk.DepthBuffer) << row.Name;
        EXPECT_TRUE(images.HierarchicalDepthBuffer == kDefaultImages.Welk.HierarchicalDepthBuffer) << row.Name;
        EXPECT_TRUE(images.StencilBuffer == kDefaultImages.Welk.StencilBuffer) << row.Name;
        // In the other row the hierarchical command was at its default already, so no new emission
        // is demanded there.
        if (row.Hierarchical) {
            EXPECT_TRUE(record.Dirty.Any(ImageDirty::HierarchicalDepthBuffer)) << row.Name;
        }
    }
}

// With several samples and the adapter's rectangle rule, an even right or bottom edge of the first scissor or of the
// drawing rectangle, whichever is nearer, limits the depth buffer's size; odd ones and one sample leave it whole.
TEST(DepthBuffer, MultisampledRectanglesLimitTheDepthBufferOnlyAtEvenEdges)
{
    ::Test::SDeviceRig rig("welk");
    const ::Test::CBareContext context(rig);
    struct SCase {
        const char* Name;
        uint32_t Samples, ScissorRight, ScissorBottom, DrawingRight, DrawingBottom;
        uint32_t Width, Height; // less one
    };
    // One even edge limits both dimensions. In the first row the nearer edges are 40 and 21; 40 is
    // even, so the odd 21 is taken too. In the second the drawing rectangle is nearer with 41 and
    // 30, and the even 30 brings 41 along. Rows three and four keep the surface's own 63 and 31.
    const SCase cases[] = {
        {"an even scissor", 4, 40, 21, 63, 31, 40, 21},
        {"an even drawing rectangle", 4, 63, 31, 41, 30, 41, 30},
        {"odd edges", 4, 41, 21, 63, 31, 63, 31},
        {"one sample", 1, 40, 20, 63, 31, 63, 31},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        state.Adapter.WaTable.Set(Platform::Workaround::EvenMultisampleRectangles);
        SWelkStateProcessorContext& record = state.Record;
        const auto view = MakeImageView(
            ResourceKind::Surface2D,
            {.Pitch = 256, .Tiling = Tiling::TileY, .Width = 64, .Height = 32, .SampleCount = row.Samples},
            {.Format = DriverFormat::R32_FLOAT});
        record.DepthStencil = view.Get();
        // The builder runs alone here, so the derived sample count, the scissor and the drawing
        // rectangle are written into the record by hand. They must be in place before the build,
        // and the sample count has to agree with that of the surface.
        record.Derived.SampleCount = row.Samples;
        record.Images.Scissors[0].Set(ScissorImage::MaxX, row.ScissorRight);
        record.Images.Scissors[0].Set(ScissorImage::MaxY, row.ScissorBottom);
        record.Images.DrawingRectangle.Set(DrawingRectangleCommand::MaxX, row.DrawingRight);
        record.Images.DrawingRectangle.Set(DrawingRectangleCommand::MaxY, row.DrawingBottom);
        ASSERT_EQ(BuildDepthBuffer(record, kDefaultImages, context.GetResourceManager()), Status::Success) << row.Name;
        EXPECT_EQ(record.Images.Welk.DepthBuffer.Get(Command::WidthMinusOne), row.Width) << row.Name;
        EXPECT_EQ(record.Images.Welk.DepthBuffer.Get(Command::HeightMinusOne), row.Height) << row.Name;
    }
}

} // namespace
} // namespace Orrin3D
