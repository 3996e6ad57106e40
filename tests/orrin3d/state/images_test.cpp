/*
 * Checks the exact words and fields that the image builders encode, and the patch locations
 * derived from address tags. Descriptions and resources are made directly, without a device rig,
 * and each builder gets its generation from the environment of a clean record. Expected values are
 * written as shifted fields where the packing matters, so a changed field position shows up as
 * well as a changed value.
 */
#include "orrin3d/hardware/float_conversion.h"
#include "orrin3d/state/images/output_merger.h"
#include "orrin3d/state/images/sampler.h"
#include "orrin3d/state/images/surface.h"
#include "orrin3d/state/patch_locations.h"
#include "orrin3d/transport/auxiliary_records.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

// Whether the record begins with these words.
bool Begins(const auto& image, std::initializer_list<uint32_t> words)
{
    // The comparison runs over the listed words only: later words of the image go unchecked, and
    // the list must not be longer than the image.
    return std::equal(words.begin(), words.end(), image.Words().begin());
}

TEST(DefaultImages, AreWhatTheHardwareStartsFrom)
{
    const SWelkImages& welk = kDefaultImages.Welk;
    const SRyssImages& ryss = kDefaultImages.Ryss;
    EXPECT_TRUE(Begins(kDefaultImages.PipelineSelect, {0x69040000}));
    EXPECT_TRUE(Begins(kDefaultImages.Statistics, {0x680B0000}));
    EXPECT_TRUE(Begins(kDefaultImages.Clip, {0x78120002, 0, 0x40000001, 0x20}));
    EXPECT_TRUE(Begins(kDefaultImages.IndexBuffer.Tag, {0xF80A0002}));
    EXPECT_TRUE(Begins(kDefaultImages.VertexBuffers[32].Entry, {0x80002000}));
    EXPECT_TRUE(Begins(kDefaultImages.Blend[7], {0x00108021, 0xA}));
    EXPECT_TRUE(Begins(VertexBuffersTag(), {0xF8080062}));
    EXPECT_TRUE(Begins(BindingTableTag(), {0xF8FE0000}));
    EXPECT_TRUE(Begins(welk.StateBaseAddress.Tag, {0xE1010001}));
    EXPECT_TRUE(Begins(welk.DepthBuffer, {0x79050005, 0xE4000000}));
    EXPECT_TRUE(Begins(welk.Setup, {0x78130012, 0, 1, 0x20020000, 0x02004808}));
    EXPECT_TRUE(Begins(welk.PixelDispatch, {0x78140007, 0, 0, 0, 0, 0x020A8000}));
    EXPECT_TRUE(Begins(welk.SamplerRegister, {0x11000001, 0x208C, 0x02000000}));
    EXPECT_TRUE(Begins(ryss.PixelDispatch, {0x78140001, 0x20000280}));
    EXPECT_TRUE(Begins(ryss.PixelStage, {0x78200006, 0, 0x04000000, 0, 0x07000000}));
    EXPECT_TRUE(Begins(ryss.Constants[4], {0x781A0005, 0, 0, 3}));
    EXPECT_TRUE(Begins(ryss.SamplerPointers[PositionOf(ShaderStage::Pixel)], {0x782F0000}));
    EXPECT_TRUE(Begins(ryss.StreamOutputBuffers[0].Tag, {0xF9180002}));
    EXPECT_TRUE(Begins(ryss.FrontEnd, {0x70000006, 0, 0x44}));

    // The temporary record lives until the end of the statement, which is long enough for the
    // environment it lends; the image is kept by value.
    const SSurfaceImage null = NullSurfaceImage(SCleanRecord(kWelk).Environment);
    EXPECT_TRUE(Begins(null.Tag, {0xF8FF0002}) && Begins(null.State, {0xE31C0000, 0, 0, 3, 2}));
}

TEST(BlendImage, EncodesFactorsAndWriteMask)
{
    SBlendDescription description;
    description.AlphaToCoverageEnable = true;
    // Only target 5 is described and only image 5 is read, which shows that a target's settings
    // reach the image of the same index.
    description.Targets[5] = {.BlendEnable = true,
                              .Op = BlendOp::Maximum,
                              .SrcBlend = BlendFactor::Zero,
                              .DestBlend = BlendFactor::InverseSecondSourceAlpha,
                              .WriteEnables = {.Red = true}};
    // The source factor zero is code 17 in the bits from 5 up, and the destination factor is code
    // 26 below it. The second word stores channels that are not written, so enabling red alone
    // leaves three of the four mask bits set, 0xB.
    EXPECT_TRUE(Begins(BuildBlendImage(description)[5], {0x8010A000 | 17 << 5 | 26, 0xAB00000A}));
}

TEST(SamplerImage, KeepsDefaultsForValuesOutOfRange)
{
    SSamplerDescription description = {.MaxLod = 13.5f, .LodBias = -1.5f, .MaxAnisotropy = 16};
    const SamplerImage welk = BuildSamplerImage(SCleanRecord(kWelk).Environment, description);
    const SamplerImage ryss = BuildSamplerImage(SCleanRecord(kRyss).Environment, description);
    // A maximum of 13.5 is out of Welk's range, so its field keeps the default 0. Ryss accepts it
    // with eight fraction bits: 13.5 * 256 = 3456.
    EXPECT_EQ(welk.Get(WelkSamplerFields::MaxLod), 0u);
    EXPECT_EQ(ryss.Get(RyssSamplerFields::MaxLod), 3456u);
    // The negative bias is stored in two's complement. Welk has six fraction bits in an 11-bit
    // field, so 1.5 * 64 = 96 is taken from 2048; Ryss has eight in 13 bits, so 384 is taken from
    // 8192.
    EXPECT_EQ(welk.Get(WelkSamplerFields::LodBias), 2048u - 96);
    EXPECT_EQ(ryss.Get(RyssSamplerFields::LodBias), 8192u - 384);
    // The ratio is stored in steps of two starting at 2:1, so 16 becomes 16 / 2 - 1 = 7.
    EXPECT_EQ(welk.Get(SamplerImage::MaxAnisotropy), 7u);
}

TEST(BorderColor, WelkHasItInEveryFormat)
{
    SWelkBorderColor border;
    EncodeBorderColor(SCleanRecord(kWelk).Environment, {1.0f, -0.5f, -1.0f, NAN},
                      reinterpret_cast<std::byte*>(&border));
    // The unsigned format clamps both negative channels to 0 and turns NaN into 0 too.
    EXPECT_EQ(std::to_array(border.Unorm8), (std::array<uint8_t, 4>{255, 0, 0, 0}));
    EXPECT_EQ(std::to_array(border.Snorm8), (std::array<uint8_t, 4>{0x7F, 0xC0, 0xFF, 0}));
    EXPECT_EQ(std::to_array(border.Half), (std::array<uint16_t, 4>{0x3C00, 0xB800, 0xBC00, 0xFE00}));
    // Too large a value saturates at the largest finite half, 65504, instead of becoming infinity.
    EXPECT_EQ(FloatToHalf(70000.0f), 0x7BFF);
    // The smallest half denormal must survive and not be flushed to zero.
    EXPECT_EQ(FloatToHalf(0x1p-24f), 1);
    // Half of 0xFFFFFF is 8388607.5, which rounds up to 0x800000.
    EXPECT_EQ(FloatToUnorm24(0.5f), 0x800000u);
    EXPECT_EQ(FloatToUnorm24(INFINITY), 0xFFFFFFu);
}

TEST(SurfaceImage, SplitsABuffersLengthAndGivesAnEmptyOneNoSurface)
{
    const auto build = [](Platform::Generation generation, uint32_t count) {
        const auto buffer = Plinth::MakeRef<CBufferResource>(ResourceKind::Buffer, 1u, count * 4, 0u);
        const CBufferState view(ResourceKind::Buffer, DriverFormat::R32_UINT, 16, count, buffer.Get());
        return BuildSurfaceImage(SCleanRecord(generation).Environment, view);
    };
    // The element count less one is split over width, height and depth. Here it is 2^20 + 4: the
    // low seven bits give width 4, the next thirteen give height 0, and the rest give depth 1. The
    // 3 beside the depth is the four-byte element size less one.
    EXPECT_TRUE(Begins(build(kWelk, (1 << 20) + 5).State, {4u << 29 | 215 << 18, 0, 4 << 6, 1 << 21 | 3 << 3 | 1}));
    // 999999 is 0xF423F: its low seven bits are 0x3F, and the bits above them are 0x1E84.
    EXPECT_EQ(build(kRyss, 1000000).State.Words()[2], 0x1E84u << 16 | 0x3F);
    EXPECT_EQ(build(kRyss, 1).Tag.Get(SurfaceTag::ResourceOffset), 16u);
    // No elements less one would wrap around to a huge length, so an empty view becomes a null
    // surface.
    EXPECT_EQ(build(kRyss, 0).State.Get<SurfaceType>(SurfaceStateWords::Type), SurfaceType::Null);
}

TEST(SurfaceImage, DescribesMipsSlicesAndFaces)
{
    const SCleanRecord welk(kWelk);
    const SSurfaceDescription surface = {.Pitch = 512, .Tiling = Tiling::TileY, .MipCount = 4, .ArraySize = 12};
    // The range is 64 by 32, mips 1 to 3 and slices 6 to 11.
    const SImageViewDescription view = {DriverFormat::B8G8R8X8_UNORM, {64, 32, 1, 3, 6, 11}};
    const auto array = MakeImageView(ResourceKind::Surface2D, surface, view);
    // For sampling, the mip field holds the level count less one, 2, and the first level 1 stands
    // in a later word. The six slices are stored as 5.
    EXPECT_TRUE(Begins(
        BuildSurfaceImage(welk.Environment, *array).State,
        {1 << 29 | 233 << 18, 0, 31 << 19 | 63 << 6 | 2 << 2, 5 << 21 | 511 << 3 | 3, 1 << 28 | 6 << 17, 1 << 24}));
    // As a target the same mip field holds the level to draw to, 1, and the slice count less one
    // is repeated beside the first slice. The format code changes as well, from 233 to 192.
    EXPECT_TRUE(
        Begins(BuildSurfaceImage(welk.Environment, *array, {SurfaceForm::Target}).State,
               {1 << 29 | 192 << 18, 0, 31 << 19 | 63 << 6 | 1 << 2, 5 << 21 | 511 << 3 | 3, 6 << 17 | 5 << 8}));
    // Quadruple width counts four elements as one: 64 / 4 - 1 = 15.
    EXPECT_EQ(BuildSurfaceImage(welk.Environment, *array, {SurfaceForm::Target, SurfaceStateMode::QuadrupleWidth})
                  .State.Get(WelkSurfaceFields::Width),
              15u);

    const auto cubes = MakeImageView(ResourceKind::SurfaceCube, surface,
                                     {view.Format, {.Width = 8, .Height = 8, .LastSlice = 11, .FaceMask = 0b000011}});
    const SurfaceStateWords ryss = BuildSurfaceImage(SCleanRecord(kRyss).Environment, *cubes).State;
    // Twelve slices make two cubes, stored less one.
    EXPECT_EQ(ryss.Get(SurfaceStateWords::Depth), 1u);
    // The hardware field lists the faces in the reverse order, so the mask's two lowest bits
    // become the two highest.
    EXPECT_EQ(ryss.Get(SurfaceStateWords::CubeFaces), 0b110000u);
}

// A pending fast clear is drawn through the auxiliary surface only by a target view of an element size whose blocks it
// records; a view of another size, or one that samples, sees the surface alone. No view reads every other row.
TEST(SurfaceImage, APendingFastClearTakesTheAuxiliarySurfaceOnlyForTargetsOfItsElementSizes)
{
    const SCleanRecord ryss(kRyss);
    const auto surface = Plinth::MakeRef<CSurfaceResource>(ResourceKind::Surface2D,
                                                           SSurfaceDescription{.Pitch = 256, .Tiling = Tiling::TileY});
    auto auxiliary = std::make_unique<SColorAuxiliaryRecord>();
    auxiliary->Surface = Plinth::MakeRef<CSurfaceResource>(ResourceKind::Surface2D, SSurfaceDescription{.Pitch = 512});
    // The flag has to be set before the record is moved into the surface, which owns it from then
    // on.
    auxiliary->FastClearPending = true;
    surface->SetColorAuxiliaryRecord(std::move(auxiliary));
    // Elements of 4, 8 and 16 bytes take the auxiliary surface, those of 2 and 1 do not. The last
    // row repeats an accepted format with a sampling view, so the form alone decides there.
    const struct {
        DriverFormat Format;
        SurfaceForm Form;
        bool Enabled;
    } rows[] = {
        {DriverFormat::R8G8B8A8_UNORM, SurfaceForm::Target, true},
        {DriverFormat::R16G16B16A16_FLOAT, SurfaceForm::Target, true},
        {DriverFormat::R32G32B32A32_FLOAT, SurfaceForm::Target, true},
        {DriverFormat::R16_UNORM, SurfaceForm::Target, false},
        {DriverFormat::R8_UNORM, SurfaceForm::Target, false},
        {DriverFormat::R8G8B8A8_UNORM, SurfaceForm::Sampled, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(static_cast<uint32_t>(row.Format));
        const SImageViewDescription description = {row.Format, {.Width = 64, .Height = 64, .OffsetX = 8, .OffsetY = 4}};
        const auto view = Plinth::MakeRef<CImageState>(ResourceKind::Surface2D, description, surface.Get());
        const SurfaceStateWords image = BuildSurfaceImage(ryss.Environment, *view, {row.Form}).State;
        EXPECT_EQ(image.Get(RyssSurfaceFields::AuxEnable), row.Enabled ? 1u : 0u);
        // The auxiliary pitch is counted in tiles of 128 bytes, less one: 512 / 128 - 1 = 3. It is
        // written even where the surface is not enabled.
        EXPECT_EQ(image.Get(RyssSurfaceFields::AuxPitch), 3u);
        // The horizontal offset is stored in units of four pixels, so 8 becomes 2.
        EXPECT_EQ(image.Get(SurfaceStateWords::OffsetX), 2u);
        EXPECT_EQ(image.Get(SurfaceStateWords::VerticalLineStride), 0u);
        EXPECT_EQ(image.Get(SurfaceStateWords::VerticalLineStrideOffset), 0u);
    }
}

TEST(SurfaceImage, ClearExtentCoversAllSamples)
{
    uint32_t width = 0, height = 0;
    EXPECT_EQ(ComputeClearExtent(5, 3, 8, DriverFormat::R8_UINT, width, height), Status::Success);
    EXPECT_EQ(std::pair(width, height), std::pair(6u, 8u));
    EXPECT_EQ(ComputeClearExtent(5, 3, 4, DriverFormat::R32G32B32A32_UINT, width, height), Status::Failed);
}

TEST(PatchLocations, NameBothEndsOfARangeAndSkipWhatIsUnbound)
{
    VertexBufferTagEntry tag;
    // A tag without an allocation index counts as unbound and yields no locations.
    EXPECT_TRUE(CPatchLocations::OfVertexBuffer(3, tag, 100).GetEntries().empty());
    tag.Set(tag.AllocationIndex, 7);
    tag.Set(tag.Size, 0x100);
    tag.Set(tag.Offset, 0x40);
    const CPatchLocations locations = CPatchLocations::OfVertexBuffer(3, tag, 100);
    ASSERT_EQ(locations.GetEntries().size(), 2u);
    const SPatchLocationEntry& end = locations.GetEntries()[1];
    // The end address is inclusive: 0x40 + 0x100 - 1 = 0x13F. It sits in the third word of the
    // entry, so its patch offset is 100 + 2 * 4 = 108.
    EXPECT_EQ(std::tuple(end.SlotId, end.AllocationIndex, end.AllocationOffset, end.PatchOffset),
              std::tuple(11u, 7u, 0x13Fu, 108u));

    // The kernel-mode driver tells the depth surfaces apart by their slot ids.
    const AddressTag depth(0, {.AllocationIndex = 9});
    for (const auto& [slot, id] :
         {std::pair{PatchSlot::DepthBuffer, 3u}, std::pair{PatchSlot::HierarchicalDepthBuffer, 4u},
          std::pair{PatchSlot::StencilBuffer, 5u}}) {
        const CPatchLocations surface = CPatchLocations::OfDepthSurface(slot, depth, 200);
        // A depth surface has one address to patch, unlike a vertex buffer with its two ends.
        ASSERT_EQ(surface.GetEntries().size(), 1u);
        EXPECT_EQ(surface.GetEntries()[0].SlotId, id);
    }

    // Of the heaps only the instruction heap has an allocation: its base and its bound, at words 5 and 9, with the
    // flags that those words hold as their offsets.
    CStateBaseAddressImage stateBase{StateBaseAddressCommand::ForRyss()};
    stateBase.Tag.Set(StateBaseAddressTag::InstructionHeap, 5);
    const CPatchLocations heapLocations = CPatchLocations::OfStateBaseAddress(stateBase, 1000);
    const auto heaps = heapLocations.GetEntries();
    ASSERT_EQ(heaps.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        // Patch offsets are in bytes from the command's start at 1000: word 5 gives 1020 and word
        // 9 gives 1036.
        EXPECT_EQ(
            std::tuple(heaps[i].SlotId, heaps[i].AllocationIndex, heaps[i].AllocationOffset, heaps[i].PatchOffset),
            std::tuple(2u, 5u, i == 0 ? 0x301u : 1u, i == 0 ? 1020u : 1036u));
    }
}

} // namespace
} // namespace Orrin3D
