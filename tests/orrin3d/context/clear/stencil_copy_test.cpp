/*
 * Checks that raw copies and stencil resolves carry stencil values between two ways of keeping
 * them: in a separate 8-bit surface, named by a record in the depth surface's auxiliary table, or
 * in the texels themselves. Each test builds a rig for one profile, writes patterns computed from
 * pixel coordinates, runs the operation through Clears() inside Run, then reads the result back
 * and compares it with the same functions. The table has to be attached before the operation,
 * because the record's Stencil is what marks a surface as keeping its stencil apart. Single-sample
 * depth comes from SStencilRig and multisampled depth from CMultisampledDepth, whose samples
 * SamplePixel locates.
 */
#include "orrin3d/transport/auxiliary_records.h"
#include "orrin3d/transport/kernel_device.h"
#include "services/tallow/resource_info.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

#include <array>
#include <cstring>
#include <string>

namespace {

using namespace Orrin3D;
using namespace Test;

// The parameter is the profile name that each test hands to its rig. The multisampled tests below
// are plain TESTs instead, since their tables pair a profile with sample counts.
class StencilCopies : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Generations, StencilCopies, testing::Values("welk", "ryss0", "ryss5"));

// Small enough that the coordinates fit side by side in the 24 depth bits of the patterns below.
constexpr uint32_t kWidth = 16, kHeight = 8;

// The sum wraps at 256: (3, 2) gives 21 + 62 + 1 = 84, while (15, 7) gives 323, which is stored as
// 67. Over these 16 by 8 pixels it is never 0, the value the mip level test expects where nothing
// was copied, and never 0xA5, the top byte of DepthTexelOf. Keep both properties when changing the
// factors or the size.
uint8_t StencilOf(uint32_t x, uint32_t y)
{
    return static_cast<uint8_t>(7 * x + 31 * y + 1);
}

// x takes bits 12 to 15 and y bits 0 to 2, so the two never overlap or reach the top byte: (3, 2)
// gives 0xA5003002. A top byte that still reads 0xA5 afterwards shows that no stencil was written
// there.
uint32_t DepthTexelOf(uint32_t x, uint32_t y)
{
    return 0xA5000000 | (x << 12) | y;
}

// Adds surfaces of one common size and the pattern writer to the clear rig. The surfaces share
// their extent so that a pixel's coordinates mean the same in the depth texels and in the plane.
struct SStencilRig : SClearRig {
    using SClearRig::SClearRig;

    // The surface comes without an auxiliary table, so its stencil counts as part of the texels
    // until a test attaches one. That is the one difference between the two kinds of depth surface
    // in the raw copy tests.
    Plinth::CRef<CSurfaceResource> MakeDepth(uint32_t mips = 1)
    {
        return MakeSurface({.Use = PrivateSurfaceUse::Color,
                            .Width = kWidth,
                            .Height = kHeight,
                            .MipCount = mips,
                            .BitsPerElement = 32,
                            .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
                            .Tiling = Tiling::TileY});
    }

    // A stencil surface as the state processor makes one beside a depth surface.
    Plinth::CRef<CSurfaceResource> MakePlane(uint32_t samples, uint32_t mips = 1)
    {
        // Unlike the stencil of AttachStencil, this one can have several samples and levels, and
        // can also be bound as depth-stencil. It belongs to no depth surface until the caller puts
        // it in a record.
        return MakeSurface({.Use = PrivateSurfaceUse::Stencil,
                            .Width = kWidth,
                            .Height = kHeight,
                            .SampleCount = samples,
                            .MipCount = mips,
                            .BitsPerElement = 8,
                            .Usage = Binding::DepthStencil | Binding::RenderTarget | Binding::PixelShaderResource,
                            .Tiling = Tiling::TileY});
    }

    // A stencil surface of its own, made the depth surface's for mip 0.
    Plinth::CRef<CSurfaceResource> AttachStencil(CSurfaceResource& depth)
    {
        auto stencil = MakeSurface({.Use = PrivateSurfaceUse::Stencil,
                                    .Width = kWidth,
                                    .Height = kHeight,
                                    .BitsPerElement = 8,
                                    .Usage = Binding::RenderTarget | Binding::PixelShaderResource,
                                    .Tiling = Tiling::TileY});
        auto table = std::make_unique<SDepthAuxiliaryTable>();
        table->Mips[0].Stencil = stencil;
        // The depth surface takes over the table, and with it a reference to the stencil; a table
        // set earlier would be replaced. The caller gets a reference of its own so that it can
        // write and read the plane directly.
        depth.SetDepthAuxiliaryTable(std::move(table));
        return stencil;
    }

    // Texels that tell where they lie, with a top byte that no stencil has, and a different stencil for each pixel.
    void Fill(CSurfaceResource& depth, CSurfaceResource& plane)
    {
        // The two pitches differ in meaning as well as in value: texels have 4 bytes and lie row
        // after row, while the plane has one byte per pixel in an order of its own.
        const uint32_t depthPitch = LockPitch(depth), planePitch = LockPitch(plane);
        Write(depth, [&](uint8_t* bytes) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const uint32_t texel = DepthTexelOf(x, y);
                    // Copied in little-endian order, so the top byte, where a combined texel keeps
                    // its stencil, is the fourth one at offset 3.
                    std::memcpy(bytes + y * depthPitch + 4 * x, &texel, 4);
                }
            }
        });
        Write(plane, [&](uint8_t* bytes) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                for (uint32_t x = 0; x < kWidth; ++x) {
                    // The bytes of a plane are not at y * pitch + x; StencilPlaneOffset gives the
                    // place, and the checks must use the same function to find them again.
                    bytes[StencilPlaneOffset(x, y, planePitch)] = StencilOf(x, y);
                }
            }
        });
    }

    uint32_t LockPitch(const CSurfaceResource& surface) const
    {
        // The empty query selects the first mip level and slice. Other levels have an offset and a
        // pitch of their own, which the mip level test asks for itself.
        return Tallow::ResourceInfoGetOffset(*surface.GetLayout(), {}).LockPitch;
    }
};

// A copy from a depth surface that keeps its stencil apart into one that keeps it in the top byte of each texel, and
// the other way round.
TEST_P(StencilCopies, RawCopiesCarryTheStencilWhereEachSideKeepsIt)
{
    SStencilRig rig(GetParam());
    const auto apart = rig.MakeDepth();
    const auto plane = rig.AttachStencil(*apart);
    const auto together = rig.MakeDepth();
    // Also used to read the other surface: both come from MakeDepth with the same arguments, so
    // their layouts agree.
    const uint32_t depthPitch = rig.LockPitch(*apart);
    rig.Fill(*apart, *plane);

    // The source has a stencil plane and the destination has none, so the copy must combine the
    // two.
    ASSERT_OK(rig.Run([&] { return rig.Clears().CopySubresourceRaw({*together, 0, 0}, {*apart, 0, 0}, 32); }));
    const std::vector<uint8_t> combined = rig.ReadBack(*together);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &combined[y * depthPitch + 4 * x], 4);
            // For (3, 2) the depth texel 0xA5003002 loses its top byte and gains the stencil 84,
            // or 0x54, which makes 0x54003002.
            EXPECT_EQ(texel, (DepthTexelOf(x, y) & 0xFFFFFF) | uint32_t{StencilOf(x, y)} << 24)
                << "combined at " << x << ", " << y;
        }
    }

    // Back into a surface with a stencil of its own.
    const auto again = rig.MakeDepth();
    const auto againPlane = rig.AttachStencil(*again);
    // Now the destination has the plane and the source has none, so the same call must split the
    // stencil off. Its input is the result of the first copy, so the expected stencil is still the
    // one Fill wrote.
    ASSERT_OK(rig.Run([&] { return rig.Clears().CopySubresourceRaw({*again, 0, 0}, {*together, 0, 0}, 32); }));
    const std::vector<uint8_t> extracted = rig.ReadBack(*againPlane);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            EXPECT_EQ(extracted[StencilPlaneOffset(x, y, rig.LockPitch(*againPlane))], StencilOf(x, y))
                << "extracted at " << x << ", " << y;
        }
    }
    // Extraction leaves the texels as they were in the source, stencil byte included. The whole
    // buffers are compared, which works because the layouts are the same.
    EXPECT_EQ(rig.ReadBack(*again), combined);
}

// Resolving the stencil writes a separate stencil back into the top byte of each texel and leaves the depth bits.
TEST_P(StencilCopies, AStencilResolveMergesThePlaneIntoTheTexels)
{
    SStencilRig rig(GetParam());
    const auto depth = rig.MakeDepth();
    const auto plane = rig.AttachStencil(*depth);
    // Refers into the table that the surface owns, so it holds only while that table stays
    // attached.
    SDepthAuxiliaryRecord& record = depth->GetDepthAuxiliaryTable()->Mips[0];
    record.HierarchicalDepth = rig.MakeDepth();
    const uint32_t depthPitch = rig.LockPitch(*depth);
    rig.Fill(*depth, *plane);
    // Nothing to merge while the separate stencil is not known to be valid.
    ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveFastClear(*depth, 0, DepthResolve::Stencil); }));
    // Byte 3 is the top byte of the texel at (0, 0). A merge would have put StencilOf(0, 0), which
    // is 1, in place of the 0xA5.
    EXPECT_EQ(rig.ReadBack(*depth)[3], 0xA5);

    // The flag alone changes between the two resolves, so the difference in outcome comes from it.
    record.StencilValid = true;
    ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveFastClear(*depth, 0, DepthResolve::Stencil); }));
    // The merge copies out of the plane without using it up: the flag stays set, and the plane
    // still counts as valid.
    EXPECT_TRUE(record.StencilValid);
    const std::vector<uint8_t> merged = rig.ReadBack(*depth);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t texel = 0;
            std::memcpy(&texel, &merged[y * depthPitch + 4 * x], 4);
            EXPECT_EQ(texel, (DepthTexelOf(x, y) & 0xFFFFFF) | uint32_t{StencilOf(x, y)} << 24)
                << "merged at " << x << ", " << y;
        }
    }
}

// A raw copy of the second mip level carries the stencil of that level, from the separate stencil or from the top
// bytes of the texels, into the second level of the destination's stencil surface; its first level keeps what it had.
TEST_P(StencilCopies, ARawCopyOfALevelCarriesThatLevelsStencil)
{
    // Level 1 rather than 0, so that an operation that ignores the level, or its offset, reads or
    // writes the wrong bytes.
    constexpr uint32_t kMips = 2, kLevel = 1;
    for (const bool fromPlane : {true, false}) {
        SCOPED_TRACE(fromPlane ? "from a separate stencil" : "from the texels");
        SStencilRig rig(GetParam());
        const auto source = rig.MakeDepth(kMips);
        const auto destination = rig.MakeDepth(kMips);
        const auto destinationPlane = rig.MakePlane(1, kMips);
        // Made in both rounds but attached in the first alone. In the second the source has no
        // table, which makes its texels the place of the stencil.
        const auto sourcePlane = rig.MakePlane(1, kMips);
        const auto attach = [&](CSurfaceResource& depth, const Plinth::CRef<CSurfaceResource>& plane) {
            auto table = std::make_unique<SDepthAuxiliaryTable>();
            // One plane holds the stencil of all levels, so each record refers to the same
            // surface, and the level picks the part of it to use.
            for (SDepthAuxiliaryRecord& record : table->Mips) {
                record.Stencil = plane;
            }
            depth.SetDepthAuxiliaryTable(std::move(table));
        };
        attach(*destination, destinationPlane);
        // Gives the start and the pitch of one level within the surface's bytes, as Write and
        // ReadBack lay them out.
        const auto placeOf = [](const CSurfaceResource& surface, uint32_t mip) {
            return Tallow::ResourceInfoGetOffset(*surface.GetLayout(), {.MipLevel = mip});
        };
        // Level 1 is 8 by 4 pixels, half the first level in each direction.
        const uint32_t width = kWidth >> kLevel, height = kHeight >> kLevel;
        if (fromPlane) {
            attach(*source, sourcePlane);
            const Tallow::SSubresourceOffset plane = placeOf(*sourcePlane, kLevel);
            // The source's depth texels are left unwritten here, because the test compares nothing
            // but stencil.
            rig.Write(*sourcePlane, [&](uint8_t* bytes) {
                for (uint32_t y = 0; y < height; ++y) {
                    for (uint32_t x = 0; x < width; ++x) {
                        // StencilPlaneOffset counts from the start of a level, so the level's own
                        // offset is added to it.
                        bytes[plane.LockOffset + StencilPlaneOffset(x, y, plane.LockPitch)] = StencilOf(x, y);
                    }
                }
            });
        } else {
            const Tallow::SSubresourceOffset place = placeOf(*source, kLevel);
            rig.Write(*source, [&](uint8_t* bytes) {
                for (uint32_t y = 0; y < height; ++y) {
                    for (uint32_t x = 0; x < width; ++x) {
                        // The stencil replaces the 0xA5, which gives the texel the combined form
                        // that the first test expects of a copy.
                        const uint32_t texel = (DepthTexelOf(x, y) & 0xFFFFFF) | uint32_t{StencilOf(x, y)} << 24;
                        std::memcpy(bytes + place.LockOffset + size_t{y} * place.LockPitch + 4 * x, &texel, 4);
                    }
                }
            });
        }
        ASSERT_OK(rig.Run([&] {
            return rig.Clears().CopySubresourceRaw({*destination, kLevel, 0}, {*source, kLevel, 0}, 32);
        }));
        const std::vector<uint8_t> stencil = rig.ReadBack(*destinationPlane);
        for (uint32_t mip = 0; mip < kMips; ++mip) {
            const Tallow::SSubresourceOffset plane = placeOf(*destinationPlane, mip);
            for (uint32_t y = 0; y < (kHeight >> mip); ++y) {
                for (uint32_t x = 0; x < (kWidth >> mip); ++x) {
                    // Within level 1 the pattern runs from 1 to 143, so a byte written into level
                    // 0 by mistake cannot pass for the expected 0.
                    EXPECT_EQ(stencil[plane.LockOffset + StencilPlaneOffset(x, y, plane.LockPitch)],
                              mip == kLevel ? StencilOf(x, y) : 0)
                        << "level " << mip << " at " << x << ", " << y;
                }
            }
        }
        // Drops the tables, and their references to the planes, while the rig still exists.
        source->SetDepthAuxiliaryTable(nullptr);
        destination->SetDepthAuxiliaryTable(nullptr);
    }
}

// A depth surface of several samples, laid out as the device lays out depth: each sample is a pixel of its own.
class CMultisampledDepth {
public:
    // The rig must outlive this object, which keeps a reference to its device and uses it in the
    // destructor. A bitsPerElement other than 64 gives 32-bit texels.
    CMultisampledDepth(SClearRig& rig, uint32_t samples, uint32_t bitsPerElement = 32) : m_Device(*rig.Rig.Device)
    {
        Tallow::ResourceInfoDescriptor descriptor = {};
        descriptor.Type = Tallow::ResourceType::Texture2D;
        descriptor.Format = bitsPerElement == 64 ? Tallow::Format::Generic64 : Tallow::Format::Generic32;
        descriptor.Flags.Placement = Tallow::Placement::TiledY;
        descriptor.Flags.Usage = Tallow::Usage::Depth | Tallow::Usage::Texture | Tallow::Usage::RenderTarget;
        descriptor.SamplePattern = Tallow::SamplePattern::Standard;
        descriptor.SampleCount = samples;
        descriptor.Width = kWidth;
        descriptor.Height = kHeight;
        descriptor.Depth = descriptor.ArraySize = 1;
        m_Layout = Tallow::ResourceInfoCreate(descriptor);
        // The order is fixed by what each step needs: the layout sizes the allocation, and the
        // surface is then created over that allocation with the layout's pitch and size.
        EXPECT_OK(m_Device.Allocate(*m_Layout, m_Allocation));
        EXPECT_OK(CSurfaceResourceFactory<ResourceKind::Surface2D>::Create(
            {.Allocation = m_Allocation,
             .Pitch = m_Layout->RenderPitch,
             .Size = m_Layout->RenderSize,
             .Tiling = Tiling::TileY,
             .Width = kWidth,
             .Height = kHeight,
             .SampleCount = samples,
             .Usage = Binding::DepthStencil | Binding::RenderTarget | Binding::PixelShaderResource},
            m_Surface));
        // The surface gets a plain pointer, and m_Layout keeps the ownership. LockPitch reads the
        // layout through the surface, so the layout has to live as long as the surface is in use.
        m_Surface->SetLayout(m_Layout.get());
    }
    ~CMultisampledDepth()
    {
        // The surface goes before the memory it was created over; the layout follows later, as a
        // member.
        m_Surface.Reset();
        m_Device.Deallocate(m_Allocation);
    }
    // A copy would free the same allocation a second time.
    CMultisampledDepth(const CMultisampledDepth&) = delete;
    CMultisampledDepth& operator=(const CMultisampledDepth&) = delete;

    CSurfaceResource& operator*() const { return *m_Surface; }

private:
    CKernelDevice& m_Device;
    Tallow::ResourceInfoPtr m_Layout;
    AllocationHandle m_Allocation = 0;
    Plinth::CRef<CSurfaceResource> m_Surface;
};

// Where the processor keeps sample s of pixel (x, y) of a surface whose samples are pixels of their own.
std::pair<uint32_t, uint32_t> SamplePixel(uint32_t x, uint32_t y, uint32_t s, uint32_t samples)
{
    // Blocks of 2 by 2 pixels stay together, and the samples of a block are set side by side: bit
    // 0 of s moves 2 to the right, bit 1 moves 2 down and bit 2 moves 4 to the right. With 4
    // samples, (3, 2) sample 1 lies at (7, 4); with 8 samples, sample 5 of that pixel lies at (15,
    // 4). The 16 by 8 pixels thus fill 32 by 16 or 64 by 16. It holds for 4 and 8 samples; for 1
    // the factor samples / 2 would be 0.
    return {(x & ~1u) * (samples / 2) + (x & 1) + 2 * (s & 1) + (s & 4), (y & ~1u) * 2 + (y & 1) + (s & 2)};
}

uint8_t SampleStencilOf(uint32_t x, uint32_t y, uint32_t s)
{
    // The term 53 * s separates the samples of one pixel: at (3, 2) samples 0 and 1 hold 84 and
    // 137. A pass that read one sample for all of them would be noticed.
    return static_cast<uint8_t>(7 * x + 31 * y + 53 * s + 1);
}

uint32_t SampleDepthOf(uint32_t x, uint32_t y, uint32_t s)
{
    // The sample number takes bits 0 to 2 and y moves up to bits 4 to 6, so x, y and s stay apart:
    // (3, 2) sample 1 gives 0xA5003021.
    return 0xA5000000 | (x << 12) | (y << 4) | s;
}

struct SMultisampleCase {
    const char* Profile;
    uint32_t Samples;
    uint32_t BitsPerElement; // 32: the stencil is the top byte; 64: the second word
};

// The stencil kernels of 4 and 8 samples: each sample's stencil byte lies at its own pixel of the plane, and each
// pass reads and writes exactly that sample's texel. The combine makes a surface of both (the stencil in the top byte
// of 32-bit texels, or in the second word of 64-bit ones) from a depth surface that keeps 32 bits of depth beside its
// separate stencil, the extraction takes the stencil back out into a plane, and the merge writes the plane back into
// the top byte of every sample of the 32-bit surface.
TEST(MultisampledStencilCopies, EverySampleKeepsItsOwnStencil)
{
    const SMultisampleCase cases[] = {
        {"welk", 4, 32}, {"ryss0", 4, 32}, {"ryss0", 8, 32}, {"welk", 4, 64}, {"ryss0", 8, 64}};
    for (const SMultisampleCase& row : cases) {
        SCOPED_TRACE(std::string(row.Profile) + " with " + std::to_string(row.Samples) + " samples of " +
                     std::to_string(row.BitsPerElement) + " bits");
        const uint32_t bits = row.BitsPerElement;
        SStencilRig rig(row.Profile);
        const uint32_t samples = row.Samples;
        // The first always has 32-bit texels, since its stencil lies in the plane; the row's width
        // applies to the combined surface.
        CMultisampledDepth apart(rig, samples), together(rig, samples, bits);
        const auto plane = rig.MakePlane(samples);
        auto table = std::make_unique<SDepthAuxiliaryTable>();
        SDepthAuxiliaryRecord& record = table->Mips[0];
        record.Stencil = plane;
        record.HierarchicalDepth = rig.MakeDepth();
        // Needed by the resolve at the end, which would otherwise leave the texels alone, as the
        // single-sample resolve test shows.
        record.StencilValid = true;
        (*apart).SetDepthAuxiliaryTable(std::move(table));

        const uint32_t planePitch = rig.LockPitch(*plane);
        // Walks the samples for writing and checking alike, so both use the same places: the pixel
        // and sample, the position among the texels, and the byte offset in the plane.
        const auto eachSample = [&](auto&& visit) {
            for (uint32_t s = 0; s < samples; ++s) {
                for (uint32_t y = 0; y < kHeight; ++y) {
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        const auto [px, py] = SamplePixel(x, y, s, samples);
                        visit(x, y, s, px, py, StencilPlaneOffset(px, py, planePitch));
                    }
                }
            }
        };
        const auto texelAt = [&](const CSurfaceResource& surface, uint32_t px, uint32_t py, uint32_t texelBits) {
            // Sample 1 of (3, 2) with 4 samples and 64-bit texels starts at 4 rows plus 8 * 7 = 56
            // bytes.
            return size_t{py} * rig.LockPitch(surface) + size_t{texelBits / 8} * px;
        };
        rig.Write(*apart, [&](uint8_t* bytes) {
            eachSample([&](uint32_t x, uint32_t y, uint32_t s, uint32_t px, uint32_t py, size_t) {
                const uint32_t value = SampleDepthOf(x, y, s);
                std::memcpy(bytes + texelAt(*apart, px, py, 32), &value, 4);
            });
        });
        rig.Write(*plane, [&](uint8_t* bytes) {
            eachSample([&](uint32_t x, uint32_t y, uint32_t s, uint32_t, uint32_t, size_t stencil) {
                bytes[stencil] = SampleStencilOf(x, y, s);
            });
        });
        const auto expectCombined = [&](const CSurfaceResource& surface, uint32_t texelBits, const char* what) {
            const std::vector<uint8_t> bytes = rig.ReadBack(surface);
            eachSample([&](uint32_t x, uint32_t y, uint32_t s, uint32_t px, uint32_t py, size_t) {
                // Starts at zero because a 32-bit texel fills just the first word; the second then
                // matches the 0 in the expected pair.
                std::array<uint32_t, 2> value = {};
                std::memcpy(value.data(), &bytes[texelAt(surface, px, py, texelBits)], texelBits / 8);
                const uint32_t depth = SampleDepthOf(x, y, s), stencil = SampleStencilOf(x, y, s);
                // For (3, 2) sample 1, with stencil 0x89, 64 bits hold 0xA5003021 and 0x89, while
                // 32 bits hold 0x89003021. The wide form keeps all 32 bits of depth, 0xA5
                // included.
                const std::array<uint32_t, 2> expected =
                    texelBits == 64 ? std::array<uint32_t, 2>{depth, stencil}
                                    : std::array<uint32_t, 2>{(depth & 0xFFFFFF) | stencil << 24, 0};
                EXPECT_EQ(value, expected) << what << " at " << x << ", " << y << " sample " << s;
            });
        };

        ASSERT_OK(rig.Run([&] { return rig.Clears().CopySubresourceRaw({*together, 0, 0}, {*apart, 0, 0}, bits); }));
        expectCombined(*together, bits, "combined");

        const auto again = rig.MakePlane(samples);
        // The destination has 32-bit texels even when the source has 64, so in those rows the
        // stencil has to come from the second word. Its plane is checked below, its texels are
        // not.
        CMultisampledDepth extracted(rig, samples);
        auto extractedTable = std::make_unique<SDepthAuxiliaryTable>();
        extractedTable->Mips[0].Stencil = again;
        (*extracted).SetDepthAuxiliaryTable(std::move(extractedTable));
        ASSERT_OK(rig.Run([&] {
            return rig.Clears().CopySubresourceRaw({*extracted, 0, 0}, {*together, 0, 0}, bits);
        }));
        const std::vector<uint8_t> stencil = rig.ReadBack(*again);
        eachSample([&](uint32_t x, uint32_t y, uint32_t s, uint32_t, uint32_t, size_t at) {
            EXPECT_EQ(stencil[at], SampleStencilOf(x, y, s)) << "extracted at " << x << ", " << y << " sample " << s;
        });

        // Comes last because it overwrites the 0xA5 in the texels of the first surface. Run before
        // the combine, it would change the depth word that the 64-bit rows expect.
        ASSERT_OK(rig.Run([&] { return rig.Clears().ResolveFastClear(*apart, 0, DepthResolve::Stencil); }));
        expectCombined(*apart, 32, "merged");
        (*apart).SetDepthAuxiliaryTable(nullptr);
        (*extracted).SetDepthAuxiliaryTable(nullptr);
    }
}

struct SSampleCountCase {
    const char* Profile;
    uint32_t From;
    uint32_t To;
};

// A raw copy between depth surfaces whose separate stencils have different sample counts goes through two temporary
// surfaces that the records keep. Every sample of a pixel holds the same stencil, so each destination sample must read
// exactly that value, whichever way the count changes.
TEST(MultisampledStencilCopies, ACopyBetweenSampleCountsCarriesEachPixelsStencil)
{
    // The rows go down to one sample, up from one, and from four to eight, where both sides are
    // multisampled.
    const SSampleCountCase cases[] = {
        {"welk", 4, 1}, {"welk", 1, 4}, {"ryss0", 8, 1}, {"ryss0", 1, 4}, {"ryss0", 4, 8},
    };
    for (const SSampleCountCase& row : cases) {
        SCOPED_TRACE(std::string(row.Profile) + " from " + std::to_string(row.From) + " to " + std::to_string(row.To));
        SStencilRig rig(row.Profile);
        // Held by pointer since the class cannot be copied; growth of the vector also leaves the
        // objects, and the pointers handed out below, in place.
        std::vector<std::unique_ptr<CMultisampledDepth>> multisampled;
        std::vector<Plinth::CRef<CSurfaceResource>> planes;
        // Returns plain pointers, so the two vectors have to keep the depth surfaces and planes
        // alive for the rest of the round.
        const auto makeApart = [&](uint32_t samples) -> std::pair<CSurfaceResource*, SDepthAuxiliaryRecord*> {
            Plinth::CRef<CSurfaceResource> single;
            CSurfaceResource* depth = nullptr;
            if (samples > 1) {
                multisampled.push_back(std::make_unique<CMultisampledDepth>(rig, samples));
                depth = &**multisampled.back();
            } else {
                single = rig.MakeDepth();
                // Without this reference the single-sample surface would go when the lambda
                // returns, and the pointer to it would dangle.
                planes.push_back(single);
                depth = single.Get();
            }
            planes.push_back(rig.MakePlane(samples));
            auto table = std::make_unique<SDepthAuxiliaryTable>();
            table->Mips[0].Stencil = planes.back();
            depth->SetDepthAuxiliaryTable(std::move(table));
            return {depth, &depth->GetDepthAuxiliaryTable()->Mips[0]};
        };
        const auto [source, sourceRecord] = makeApart(row.From);
        const auto [destination, destinationRecord] = makeApart(row.To);
        const auto eachSample = [&](uint32_t samples, auto&& visit) {
            for (uint32_t s = 0; s < samples; ++s) {
                for (uint32_t y = 0; y < kHeight; ++y) {
                    for (uint32_t x = 0; x < kWidth; ++x) {
                        // SamplePixel does not describe a single-sample surface, where a pixel
                        // lies at its own coordinates.
                        const auto [px, py] = samples > 1 ? SamplePixel(x, y, s, samples) : std::pair{x, y};
                        visit(x, y, s, StencilPlaneOffset(px, py, rig.LockPitch(*sourceRecord->Stencil)));
                    }
                }
            }
        };
        // Writes the stencil and no depth, because only the stencil is compared.
        rig.Write(*sourceRecord->Stencil, [&](uint8_t* bytes) {
            eachSample(row.From, [&](uint32_t x, uint32_t y, uint32_t, size_t at) { bytes[at] = StencilOf(x, y); });
        });

        ASSERT_OK(rig.Run([&] { return rig.Clears().CopySubresourceRaw({*destination, 0, 0}, {*source, 0, 0}, 32); }));
        // makeApart sets nothing but Stencil in the records, so temporaries found here were put
        // there by the copy.
        EXPECT_TRUE(sourceRecord->TemporaryStencil && destinationRecord->TemporaryStencil);
        const std::vector<uint8_t> stencil = rig.ReadBack(*destinationRecord->Stencil);
        // eachSample computes offsets with the source plane's pitch, so they fit the destination's
        // bytes only if both pitches are equal.
        ASSERT_EQ(rig.LockPitch(*destinationRecord->Stencil), rig.LockPitch(*sourceRecord->Stencil));
        eachSample(row.To, [&](uint32_t x, uint32_t y, uint32_t s, size_t at) {
            EXPECT_EQ(stencil[at], StencilOf(x, y)) << "at " << x << ", " << y << " sample " << s;
        });
        source->SetDepthAuxiliaryTable(nullptr);
        destination->SetDepthAuxiliaryTable(nullptr);
    }
}

} // namespace
