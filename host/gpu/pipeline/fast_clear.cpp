/*
 * Gives a surface the clear colour from its surface state, at once or in two steps. With one
 * sample, each FastClear call fills one block of the surface's memory. With several it only marks
 * slices in the auxiliary surface, and FinishMultisampleClear later finds the marks, removes them
 * and writes the colour to each sample.
 */
#include "host/gpu/pipeline/fast_clear.h"

#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

constexpr uint64_t kClearedMark = 0xC1EA'5ED5'11CE'0001;

Texel ClearColor(const SSurfaceRecord& record, const SFormat& format)
{
    Texel color;
    for (uint32_t channel = 0; channel < color.size(); ++channel) {
        // Each channel has one bit, counted down from bit 31, which picks between zero and the
        // format's default for channel 3.
        color[channel] = Bit(record.State[7], 31 - channel) ? format.DefaultOf(3) : 0;
    }
    return color;
}

void SetMark(const SSurfaceRecord& record, uint32_t slice, uint64_t mark)
{
    // The marks are indexed by the surface's own slice number, not the view's: slice 3 has its
    // mark at byte 24.
    std::memcpy(record.Auxiliary.At(slice * sizeof(mark), sizeof(mark), "the control surface").data(), &mark,
                sizeof(mark));
}

void FillBlock(const SSurface& surface, const Texel& color, uint32_t x, uint32_t y)
{
    // Both shapes cover 16384 bytes: 256 by 64 or 512 by 32. Here x and y count such blocks, not
    // pixels.
    const uint32_t blockBytes = surface.Tiles == Tiling::Y ? 256 : 512;
    const uint32_t blockRows = surface.Tiles == Tiling::Y ? 64 : 32;
    const SFormat& format = GetFormat(surface.FormatCode);
    // Blocks that reach past the last full row of the allocation or past the pitch are filled only
    // up to there.
    const size_t rows = std::min<size_t>((y + 1) * blockRows, surface.Allocation.size() / surface.Pitch);
    for (uint64_t row = y * blockRows; row < rows; ++row) {
        for (uint32_t byte = x * blockBytes; byte < std::min((x + 1) * blockBytes, surface.Pitch);
             byte += format.Bytes) {
            format.Pack(color, surface.BytesAt(row * surface.Pitch + byte, format.Bytes));
        }
    }
}

} // namespace

bool HasAuxiliary(const SSurfaceRecord& record)
{
    return !record.Auxiliary.IsNull() && Bit(record.State[6], 0);
}

void FastClear(const SSurfaceRecord& record, const SSurface& surface, uint32_t x, uint32_t y)
{
    if (!HasAuxiliary(record)) {
        Fail("a fast clear of a surface whose auxiliary surface is off");
    }
    if (surface.Samples == 1) {
        FillBlock(surface, ClearColor(record, GetFormat(surface.FormatCode)), x, y);
        return;
    }
    for (uint32_t slice = 0; slice < surface.Depth; ++slice) {
        SetMark(record, surface.FirstSlice + slice, kClearedMark);
    }
}

void FinishMultisampleClear(const SSurfaceRecord& record, const SSurface& surface)
{
    if (surface.Samples == 1 || !HasAuxiliary(record)) {
        return;
    }
    for (uint32_t slice = surface.FirstSlice; slice < surface.FirstSlice + surface.Depth; ++slice) {
        if (record.Auxiliary.Load<uint64_t>(slice * sizeof(kClearedMark), "the control surface") != kClearedMark) {
            continue;
        }
        // Removing the mark keeps a later call from clearing again over what has been drawn since.
        SetMark(record, slice, 0);
        const Texel color = ClearColor(record, GetFormat(surface.FormatCode));
        for (uint32_t pixel = 0; pixel < surface.Width * surface.Height; ++pixel) {
            for (uint32_t sample = 0; sample < surface.Samples; ++sample) {
                surface.Write({pixel % surface.Width, pixel / surface.Width, slice, 0, sample}, color);
            }
        }
    }
}

} // namespace Host::Gpu
