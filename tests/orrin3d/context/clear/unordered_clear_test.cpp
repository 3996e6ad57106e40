/*
 * Clears texture and buffer views through the rig's clear processor, then reads the memory back
 * and compares it element by element, or inspects the state words that the next work would write.
 * The two texture tests build a fresh rig for each pass, so no state carries over from one case to
 * the next. The buffer test keeps one rig and one buffer for its three kinds of view, so each
 * clear there runs over the result of the one before. Each clear runs inside the rig's Run, and
 * the read-back comes after it.
 */
#include "orrin3d/transport/buffer_state.h"
#include "tests/orrin3d/context/clear/clear_rig.h"

namespace {

using namespace Orrin3D;
using namespace Test;

// Ryss clears unordered-access views by drawing into them through a raw format of one to sixteen pixels an element.
TEST(UnorderedAccessClears, TexturesTakeTheLowBitsOfEachChannel)
{
    // One clear and the bytes it must leave. IsFloat picks the entry point, so only one of Color
    // and Words is used and the other stays empty. Texel lists one element's bytes in memory
    // order, and its length must equal BitsPerElement / 8.
    struct SCase {
        const char* Name;
        DriverFormat Format;
        uint32_t BitsPerElement;
        bool IsFloat;
        SColor Color;
        SColorWords Words;
        std::vector<uint8_t> Texel;
    };
    // Integer clears cut each word to the channel's width: 0x1AB becomes 0xAB in 8 bits, and
    // 0xFFFFFFFE (-2) becomes 0xFE. Float clears convert: 0.5 * 255 = 127.5 is stored as 0x80 and
    // 0.25 * 255 = 63.75 as 0x40. As halves, 1.0 is 0x3C00 and -2.0 is 0xC000, low byte first.
    const SCase cases[] = {
        {"bytes", DriverFormat::R8_UINT, 8, false, {}, {0x1AB, 0, 0, 0}, {0xAB}},
        {"signed pairs", DriverFormat::R8G8_SINT, 16, false, {}, {0xFFFFFFFE, 3, 0, 0}, {0xFE, 0x03}},
        {"unorm from floats",
         DriverFormat::R8G8B8A8_UNORM,
         32,
         true,
         {1.0f, 0.5f, 0.0f, 0.25f},
         {},
         {0xFF, 0x80, 0x00, 0x40}},
        {"halves from floats", DriverFormat::R16G16_FLOAT, 32, true, {1.0f, -2.0f, 0, 0}, {}, {0x00, 0x3C, 0x00, 0xC0}},
    };
    for (const SCase& row : cases) {
        SClearRig rig("ryss0");
        constexpr uint32_t kWidth = 64, kHeight = 2;
        // Linear tiling keeps the elements of a row next to each other, which the offset
        // arithmetic of the read-back below depends on.
        const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                              .Width = kWidth,
                                              .Height = kHeight,
                                              .BitsPerElement = row.BitsPerElement,
                                              .Usage = Binding::PixelUnorderedAccess,
                                              .Tiling = Tiling::Linear});
        const auto view = rig.MakeView(*surface, row.Format);
        ASSERT_OK(rig.Run([&] {
            return row.IsFloat ? rig.Clears().ClearUnorderedAccessViewFloat(*view, row.Color)
                               : rig.Clears().ClearUnorderedAccessViewUint(*view, row.Words);
        })) << row.Name;
        const std::vector<uint8_t> bytes = rig.ReadBack(*surface);
        const uint32_t size = row.BitsPerElement / 8;
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                // Rows are a pitch apart, which may be more than 64 elements. With 4-byte
                // elements, the one at x = 3, y = 1 starts at pitch + 12.
                const size_t at = size_t{y} * surface->GetPitch() + size_t{x} * size;
                EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + size), row.Texel)
                    << row.Name << " at " << x << ", " << y;
            }
        }
    }
}

// The clear writes through the render cache, and what the application does next may read the view through another
// cache: the state that the application's next work writes flushes the render cache first.
TEST(UnorderedAccessClears, TheApplicationsNextWorkFlushesTheRenderCache)
{
    for (const bool isFloat : {false, true}) {
        SCOPED_TRACE(isFloat ? "float" : "integer");
        SClearRig rig("ryss0");
        const auto surface = rig.MakeSurface({.Use = PrivateSurfaceUse::Color,
                                              .Width = 64,
                                              .Height = 2,
                                              .BitsPerElement = 32,
                                              .Usage = Binding::PixelUnorderedAccess,
                                              .Tiling = Tiling::Linear});
        const auto view = rig.MakeView(*surface, DriverFormat::R32_UINT);
        // Flushing the batch and writing out the pending state first, with the words thrown away,
        // keeps what was marked before the clear from being mistaken for its effect.
        FlushBatch(*rig.Context);
        static_cast<void>(WriteStateWords(*rig.Context));
        ASSERT_OK(rig.Run([&] {
            return isFloat ? rig.Clears().ClearUnorderedAccessViewFloat(*view, {1, 0, 0, 0})
                           : rig.Clears().ClearUnorderedAccessViewUint(*view, {7, 0, 0, 0});
        }));
        // No draw follows the clear. These are the words that the next piece of work would be
        // preceded by, and the flush has to be among them.
        const std::vector<uint32_t> words = WriteStateWords(*rig.Context);
        EXPECT_TRUE(FlushesBeforeTheDraw(words, {PipeControlCommand::FlushRenderCache}));
    }
}

// A view with a first element clears its own range of the buffer and keeps its offset.
TEST(UnorderedAccessClears, BufferViewsClearTheirOwnRange)
{
    SClearRig rig("ryss0");
    // The views cover 100 words from byte 256, so bytes 256 to 655 change and the rest of the 4096
    // must not.
    constexpr uint32_t kSize = 4096, kOffset = 256, kWords = 100;
    constexpr uint32_t kStride = 8;
    Plinth::CRef<CPrivateResource> buffer;
    ASSERT_OK(CreateObject<CPrivateResource>(buffer, rig.Context->GetResourceManager(), PrivateResourceKind::Results,
                                             kSize, BindingMask{0}, kStride));
    ASSERT_NE(buffer->Lock(LockMode::WriteNoWait), nullptr);
    // The fill gives every word outside the view a known value, 0x5C5C5C5C. It has to be written
    // between Lock and Unlock, while the buffer is mapped.
    std::memset(buffer->GetMapping(), 0x5C, kSize);
    ASSERT_TRUE(buffer->Unlock());
    struct SCase {
        const char* Name;
        ResourceKind Kind;
        uint32_t Value;
    };
    // The values differ because the three views cover the same bytes of the same buffer: a clear
    // that wrote nothing would leave the previous row's value and fail.
    for (const SCase row :
         {SCase{"typed", ResourceKind::Buffer, 0xDEADBEEF}, SCase{"raw", ResourceKind::RawBuffer, 0x0BADF00D},
          SCase{"structured", ResourceKind::StructuredBuffer, 0x600DCAFE}}) {
        Plinth::CRef<CSurfaceState> view;
        if (row.Kind == ResourceKind::Buffer) {
            ASSERT_OK(CBufferState::Create(DriverFormat::R32_UINT, kOffset, kWords, buffer.Get(), view));
        } else if (row.Kind == ResourceKind::StructuredBuffer) {
            // Each kind of view measures the same 400 bytes in its own unit: 100 typed elements of
            // 4 bytes, 4 * 100 / 8 = 50 structures of 8 bytes, or 400 raw bytes. The offset is 256
            // for all three.
            ASSERT_OK(CStructuredBufferState::Create(DriverFormat::R32_UINT, kOffset, 4 * kWords / kStride, false,
                                                     buffer.Get(), view));
        } else {
            ASSERT_OK(CRawBufferState::Create(DriverFormat::R32_UINT, kOffset, 4 * kWords, buffer.Get(), view));
        }
        const auto acquired = rig.State().AcquireResourceView(view.Get());
        ASSERT_OK(rig.Run([&] {
            // Only the first word may reach the buffer. The 1, 2 and 3 would show up if the clear
            // spread its four channels over neighbouring words, or over the two words of a
            // structure.
            return rig.Clears().ClearUnorderedAccessViewUint(*acquired, {row.Value, 1, 2, 3});
        })) << row.Name;
        EXPECT_EQ(acquired->GetOffset(), kOffset) << row.Name;
        const std::vector<uint8_t> bytes = rig.ReadBack(*buffer);
        for (uint32_t at = 0; at < kSize; at += 4) {
            uint32_t word = 0;
            std::memcpy(&word, &bytes[at], 4);
            // The end is exclusive: the word at 652 is the last one cleared, and the word at 656
            // still holds the fill.
            const bool inside = at >= kOffset && at < kOffset + 4 * kWords;
            EXPECT_EQ(word, inside ? row.Value : 0x5C5C5C5Cu) << row.Name << " at byte " << at;
        }
    }
}

} // namespace
