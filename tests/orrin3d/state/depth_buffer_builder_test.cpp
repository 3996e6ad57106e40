#include "orrin3d/hardware/state/surface_image.h"
#include "orrin3d/state/emission/depth_buffer_builder.h"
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
    const auto view = MakeImageView(
        ResourceKind::Surface2D, {.Pitch = 256, .Tiling = Tiling::TileY, .Width = 64, .Height = 32, .ArraySize = 6},
        {.Format = DriverFormat::D24_UNORM_S8_UINT,
         .Range = {.Width = 32, .Height = 16, .FirstMip = 1, .LastMip = 1, .FirstSlice = 2, .LastSlice = 4}});
    record.DepthStencil = view.Get();
    ASSERT_EQ(BuildDepthBuffer(record, context.GetResourceManager()), Status::Success);

    const auto& image = record.Images.Welk.DepthBuffer;
    EXPECT_EQ(image.Get<SurfaceType>(Command::Type), SurfaceType::TwoD);
    EXPECT_EQ(image.Get<DepthBufferFormat>(Command::Format), DepthBufferFormat::D24UnormS8);
    EXPECT_TRUE(image.Get(Command::Tiled) && image.Get(Command::TileWalkY));
    EXPECT_EQ(image.Get(Command::PitchMinusOne), 255u);
    EXPECT_EQ(image.Get(Command::WidthMinusOne), 63u);
    EXPECT_EQ(image.Get(Command::HeightMinusOne), 31u);
    EXPECT_EQ(image.Get(Command::MipLevel), 1u);
    EXPECT_EQ(image.Get(Command::FirstSlice), 2u);
    EXPECT_EQ(image.Get(Command::DepthMinusOne), 2u);
    EXPECT_EQ(image.Tag.Get(AddressTag::AllocationIndex),
              context.GetTransport().GetAllocationTable()->Find(*view->GetResource()));
    EXPECT_TRUE(record.Dirty.Any(ImageDirty::DepthBuffer));

    record.DepthStencil = nullptr;
    state.Clean();
    ASSERT_EQ(BuildDepthBuffer(record, context.GetResourceManager()), Status::Success);
    EXPECT_EQ(record.Images.Welk.DepthBuffer.Get<SurfaceType>(Command::Type), SurfaceType::Null);
    EXPECT_TRUE(record.Dirty.Any(ImageDirty::DepthBuffer));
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
    const SCase cases[] = {
        {"a linear surface", Tiling::Linear, DriverFormat::R32_FLOAT},
        {"a colour format", Tiling::TileY, DriverFormat::R8G8B8A8_UNORM},
    };
    for (const SCase& row : cases) {
        SCleanRecord state(kWelk);
        const auto view =
            MakeImageView(ResourceKind::Surface2D, {.Pitch = 256, .Tiling = row.Layout}, {.Format = row.Format});
        state.Record.DepthStencil = view.Get();
        EXPECT_EQ(BuildDepthBuffer(state.Record, context.GetResourceManager()), Status::Failed) << row.Name;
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
    for (const SCase& row : {SCase{0, true, true}, SCase{ViewFlag::ReadOnlyDepth, false, true},
                             SCase{ViewFlag::ReadOnlyDepth | ViewFlag::ReadOnlyStencil, false, false}}) {
        SCleanRecord state(kRyss);
        SWelkStateProcessorContext& record = state.Record;
        const auto view = MakeImageView(ResourceKind::Surface2D, {.Pitch = 128, .Width = 16, .Height = 8},
                                        {.Format = DriverFormat::D24_UNORM_S8_UINT, .Flags = row.Flags});
        record.DepthStencil = view.Get();
        ASSERT_EQ(BuildDepthBuffer(record, context.GetResourceManager()), Status::Success);

        const RyssDepthBufferCommand& image = record.Images.Ryss.DepthBuffer;
        EXPECT_EQ(image.Get<DepthBufferFormat>(image.Format), DepthBufferFormat::D24UnormX8);
        EXPECT_EQ(record.Images.Ryss.Setup.Get<DepthBufferFormat>(RyssSetupCommand::DepthFormat),
                  DepthBufferFormat::D24UnormX8);
        EXPECT_EQ(image.Get(image.PitchMinusOne), 127u);
        EXPECT_EQ(image.Get(image.HeightMinusOne), 7u);
        EXPECT_EQ(image.Get(image.DepthWriteEnable) != 0, row.DepthWrites) << row.Flags;
        EXPECT_EQ(image.Get(image.StencilWriteEnable) != 0, row.StencilWrites) << row.Flags;
    }
}

} // namespace
} // namespace Orrin3D
