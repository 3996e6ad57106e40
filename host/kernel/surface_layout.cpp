/*
 * Works out where every mip level and array slice of a surface lies in memory, and how large and
 * how aligned that memory must be. LayOutSurface refuses a surface that breaks the adapter's
 * limits and otherwise writes the layout into the same record. Sizes start in pixels, are padded
 * to alignment units, and are then converted to bytes and memory rows. That footprint is widened
 * to the pitch and tile rules, and the level offsets are filled in at the end. A refusal for pitch
 * or size comes after the alignment units and the tiling have been written.
 */
#include "host/kernel/surface_layout.h"

#include "host/kernel/restrictions.h"

#include <algorithm>
#include <bit>

namespace Host {
namespace {

using namespace Tallow;
using Platform::Workaround;

constexpr uint64_t kPageSize = 4096;
constexpr uint64_t kMaxSize = 0x80000000;

// Works for any unit except 0, not just powers of two: 413 in units of 32 gives 444 / 32 = 13, so
// 416.
constexpr uint64_t RoundUp(uint64_t value, uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The room that a surface takes before it is tiled.
struct SFootprint {
    uint64_t RowBytes;
    uint64_t Rows;
};

class CLayout {
public:
    CLayout(const Platform::SAdapterInfo& adapter, ResourceInfo& surface)
        : m_Adapter(adapter), m_Surface(surface), m_Restriction(RestrictionOf(adapter, surface)),
          m_Ryss(adapter.Platform.Generation != Platform::Generation::Welk)
    {
    }

    bool Run()
    {
        // These checks also guard the arithmetic below. A restriction that nothing fits has a
        // pitch alignment of 0, and AcceptsDimensions refuses it before RoundUp could divide by
        // it.
        if (!AcceptsFlags() || !AcceptsDimensions() || !AcceptsSamples()) {
            return false;
        }
        // Units that the caller has set are kept. They must be settled before a footprint is
        // taken, as each padded width and height depends on them.
        if (m_Surface.HAlign == 0 && m_Surface.VAlign == 0) {
            ChooseUnits();
        }
        SettleTiling();
        if (!SetPitchesAndSizes(IsLinearType() ? LinearFootprint()
                                : IsVolume()   ? VolumeFootprint()
                                               : ArrayFootprint())) {
            return false;
        }
        if (IsVolume()) {
            PlaceVolumeLevels();
        } else if (!IsLinearType()) {
            PlaceArrayLevels();
        }
        return true;
    }

private:
    bool Uses(uint32_t usage) const { return m_Surface.Flags.Usage & usage; }
    bool IsStencil() const { return Uses(Usage::SeparateStencil); }
    bool IsVolume() const { return m_Surface.Type == ResourceType::Texture3D; }
    bool IsCube() const { return m_Surface.Type == ResourceType::Cube; }
    // Relies on the order of the enumeration, in which the types after Cube are plain runs of
    // bytes.
    bool IsLinearType() const { return m_Surface.Type > ResourceType::Cube; }

    // Otherwise each sample of a pixel lies in a slice of its own.
    bool InterleavesSamples() const { return !m_Ryss || Uses(Usage::Depth | Usage::SeparateStencil); }
    uint32_t SlicesPerElement() const { return InterleavesSamples() ? 1 : m_Surface.SampleCount; }

    bool AcceptsFlags() const
    {
        const auto hasAll = [](uint32_t word, uint32_t bits) { return (word & bits) == bits; };
        const ResourceInfo& s = m_Surface;
        const bool fullySupported = s.Format >= Format::FirstPlanar && s.Format < Format::Last;
        // True only for X without Y. With both bits set SettleTiling picks Y, so a depth surface
        // may carry both.
        const bool tiledX = (s.Flags.Placement & (Placement::TiledX | Placement::TiledY)) == Placement::TiledX;
        return s.BitsPerElement != 0 && s.BitsPerElement % 8 == 0 && (s.Flags.Placement & Placement::TilingMask) &&
               !hasAll(s.Flags.Placement, Placement::NonLocalOnly | Placement::LocalOnly) &&
               !hasAll(s.Flags.Usage, Usage::Overlay | Usage::FlipChain) &&
               (!Uses(Usage::Presentable) || fullySupported) && !(Uses(Usage::Depth) && tiledX) &&
               (!Uses(Usage::Auxiliary) || (m_Ryss && s.Type == ResourceType::Texture2D && s.HighestMipLevel == 0));
    }

    bool AcceptsDimensions() const
    {
        const ResourceInfo& s = m_Surface;
        const SRestriction& limits = m_Restriction;
        // The highest level follows from the longest side: 16384 is 2 to the 14th and 8192 is 2 to
        // the 13th. Depth has no lower bound here, and VolumeDepth counts a depth of 0 as 1.
        return s.Type >= ResourceType::Texture1D && s.Type <= ResourceType::Buffer && s.Width >= 1 &&
               s.Width <= limits.MaxWidth && s.Height >= std::max(limits.MinHeight, 1u) &&
               s.Height <= limits.MaxHeight && s.Depth <= limits.MaxDepth &&
               s.HighestMipLevel <= (m_Ryss ? 14u : 13u) &&
               (IsVolume() || IsLinearType() || s.ArraySize <= limits.MaxArraySize) &&
               (!IsCube() || s.Width == s.Height) && (!IsLinearType() || s.Height == 1);
    }

    bool AcceptsSamples() const
    {
        const ResourceInfo& s = m_Surface;
        if (s.SampleCount == 1) {
            return true;
        }
        // The last condition limits the bits of a whole pixel. Eight samples of 64 bits make 512
        // and pass on the later generations, while eight of 128 bits do not. A sample count of 0
        // is refused as well.
        return s.Type == ResourceType::Texture2D && s.HighestMipLevel == 0 &&
               Uses(Usage::Depth | Usage::HierarchicalDepth | Usage::RenderTarget | Usage::SeparateStencil) &&
               (s.Format < Format::FirstCompressed || s.Format > Format::LastPackedVideo) &&
               (s.SampleCount == 4 || (m_Ryss && s.SampleCount == 8)) &&
               s.SampleCount * s.BitsPerElement <= (m_Ryss ? 512u : 256u);
    }

    void ChooseUnits()
    {
        ResourceInfo& s = m_Surface;
        s.HAlign = s.VAlign = 4;
        // The first matching branch wins, so a surface used for both depth and stencil gets the
        // units of depth. For compressed formats the units are the block's own size, on which
        // BytesOf and RowsOf rely.
        if (IsCompressed(s.Format)) {
            s.HAlign = s.Format == Format::Compressed8x4 ? 8 : 4;
        } else if (IsPackedVideo(s.Format)) {
            s.VAlign = 2;
        } else if (Uses(Usage::Depth | Usage::HierarchicalDepth)) {
            s.HAlign = m_Ryss && s.BitsPerElement == 16 ? 8 : 4;
        } else if (IsStencil()) {
            s.HAlign = 8;
            s.VAlign = m_Ryss ? 8 : 4;
        } else if (s.SampleCount == 1) {
            // On Welk with the workaround, a 128 by 64 texture keeps units of 4 rows, while a 100
            // by 64 one gets 2.
            const bool regular =
                s.Type != ResourceType::Texture1D && std::popcount(s.Width) == 1 && std::popcount(s.Height) == 1;
            const bool wide = s.BitsPerElement == 96 && (!m_Ryss || m_Adapter.Has(Workaround::VerticalAlign2For96Bit));
            s.VAlign =
                wide || (!m_Ryss && !regular && m_Adapter.Has(Workaround::VerticalAlign2ForNonPowerOfTwo)) ? 2 : 4;
        }
    }

    void SettleTiling()
    {
        const uint32_t maxPitch = m_Ryss ? 0x40000 : 0x20000;
        uint32_t& placement = m_Surface.Flags.Placement;
        const uint32_t requested = placement;
        placement &= ~Placement::TilingMask;
        // Y is preferred to X and X to linear, and the one chosen is the only one of the three
        // left set. Both tile shapes hold 4096 bytes: 128 by 32 and 512 by 8.
        if (requested & Placement::TiledY) {
            placement |= Placement::TiledY;
            m_Surface.Tile = {128, 32, 4096, maxPitch};
            m_Surface.LayoutMark = LayoutMark::TiledY;
        } else if (requested & Placement::TiledX) {
            placement |= Placement::TiledX;
            m_Surface.Tile = {512, 8, 4096, maxPitch};
            m_Surface.LayoutMark = LayoutMark::TiledX;
        } else {
            placement |= Placement::Linear;
            m_Surface.Tile = {};
            m_Surface.LayoutMark = LayoutMark::Linear;
        }
    }

    // In pixels, with their interleaved samples: 2 by 2 for four samples, 4 by 2 for eight.
    uint64_t AlignedWidth(uint32_t level) const
    {
        // A level never shrinks below one pixel. With four interleaved samples a width of 101 is
        // rounded to 102 and doubled to 204, and with eight it becomes 408.
        const uint64_t width = std::max(m_Surface.Width >> level, 1u);
        const bool spread = InterleavesSamples() && m_Surface.SampleCount > 1;
        return RoundUp(spread ? RoundUp(width, 2) * m_Surface.SampleCount / 2 : width, m_Surface.HAlign);
    }

    uint64_t AlignedHeight(uint32_t level) const
    {
        const uint64_t height = std::max(m_Surface.Height >> level, 1u);
        const bool spread = InterleavesSamples() && m_Surface.SampleCount > 1;
        return RoundUp(spread ? RoundUp(height, 2) * 2 : height, m_Surface.VAlign);
    }

    // Compressed pixels are stored by the block, and two rows of stencil values share one row of memory.
    uint64_t BytesOf(uint64_t pixels) const
    {
        // The pixels must already be padded to the units, or the division would lose a partial
        // block. A stencil 64 pixels wide and 64 high takes 128 bytes by 32 rows.
        const uint64_t elements = IsCompressed(m_Surface.Format) ? pixels / m_Surface.HAlign
                                  : IsStencil()                  ? pixels * 2
                                                                 : pixels;
        return elements * m_Surface.BitsPerElement / 8;
    }

    uint64_t RowsOf(uint64_t pixels) const
    {
        return pixels / (IsCompressed(m_Surface.Format) ? m_Surface.VAlign : IsStencil() ? 2 : 1);
    }

    SFootprint LinearFootprint() const
    {
        // Width counts bytes here, so BitsPerElement plays no part. For a buffer it is the size of
        // one element: 16 bytes and an ArraySize of 100 give 1600.
        const uint32_t elements = m_Surface.Type == ResourceType::Buffer ? std::max(m_Surface.ArraySize, 1u) : 1;
        return {uint64_t{m_Surface.Width} * elements, m_Surface.Height};
    }

    // Level 1 lies below level 0, and the smaller levels are stacked to the right of level 1.
    uint64_t ArrayLevelTop(uint32_t level) const
    {
        // For 64 rows in units of 4 the levels start at 0, 64, 64, 80 and 88. Levels 1 and 2 share
        // a top because they lie side by side.
        uint64_t top = level > 0 ? AlignedHeight(0) : 0;
        for (uint32_t above = 2; above < level; ++above) {
            top += AlignedHeight(above);
        }
        return top;
    }

    bool PacksSlicesTightly() const
    {
        return m_Ryss ? m_Surface.HighestMipLevel == 0 &&
                            !Uses(Usage::Depth | Usage::HierarchicalDepth | Usage::SeparateStencil)
                      : IsStencil();
    }

    // The rows from one slice to the next.
    uint64_t QPitch() const
    {
        // The gap is in pixel rows, so RowsOf converts it with the rest. On Ryss, 64 rows in units
        // of 4 with mip levels give 64 + 32 + 48 = 144, or 36 rows of compressed blocks.
        const uint64_t gap = (m_Ryss ? 12 : 11) * m_Surface.VAlign;
        return RowsOf(PacksSlicesTightly() ? AlignedHeight(0) : AlignedHeight(0) + AlignedHeight(1) + gap);
    }

    uint64_t SliceCount() const
    {
        // Counts slices in memory: two cubes make 12, and three elements with eight separately
        // stored samples make 24.
        return uint64_t{std::max(m_Surface.ArraySize, 1u)} * (IsCube() ? 6 : 1) * SlicesPerElement();
    }

    SFootprint ArrayFootprint() const
    {
        const uint32_t last = m_Surface.HighestMipLevel;
        uint64_t width = AlignedWidth(0);
        if (last >= 2) {
            // This matters for small surfaces. A width of 4 in units of 4 needs 8 pixels, as
            // levels 1 and 2 are each padded to 4.
            width = std::max(width, AlignedWidth(1) + AlignedWidth(2));
        } else if (!m_Ryss && !IsCompressed(m_Surface.Format) && !IsStencil() && m_Surface.SampleCount == 1) {
            width = m_Surface.Width;
        }
        if (SliceCount() > 1) {
            return {BytesOf(width), QPitch() * SliceCount()};
        }
        // Either column may be the taller. For a 64 by 64 surface in units of 4, levels 0 and 1
        // reach 96 rows, and the stack beside level 1 reaches 100 once there are seven levels.
        const uint64_t height =
            last == 0 ? AlignedHeight(0) : std::max(AlignedHeight(0) + AlignedHeight(1), ArrayLevelTop(last + 1));
        return {BytesOf(width), RowsOf(height)};
    }

    void PlaceArrayLevels()
    {
        ResourceInfo& s = m_Surface;
        s.Flags.Placement = (s.Flags.Placement | Placement::MipsBelow) & ~Placement::MipsRight;
        s.ArraySpacingLod0 = SliceCount() > 1 && PacksSlicesTightly();
        s.Array = {};
        if (s.ArraySize > 1 || IsCube()) {
            // The distance to the next element or cube face spans all its sample slices. It needs
            // the pitches, so SetPitchesAndSizes must have run.
            s.Array.LockArrayPitch = static_cast<uint32_t>(s.LockPitch * QPitch() * SlicesPerElement());
            s.Array.RenderArrayPitch = static_cast<uint32_t>(s.RenderPitch * QPitch() * SlicesPerElement());
        }
        for (uint32_t level = 0; level <= s.HighestMipLevel; ++level) {
            // Columns are in bytes and rows are rows of memory, not pixels.
            s.Array.MipColumn[level] = static_cast<uint32_t>(level >= 2 ? BytesOf(AlignedWidth(1)) : 0);
            s.Array.MipRow[level] = static_cast<uint32_t>(RowsOf(ArrayLevelTop(level)));
        }
    }

    uint64_t VolumeDepth(uint32_t level) const { return std::max(m_Surface.Depth >> level, 1u); }

    uint64_t VolumeLevelRows(uint32_t level) const
    {
        // A level puts 2 to the power of its number of slices side by side. At 64 by 64 by 16,
        // level 0 takes 16 times 64 = 1024 rows, and level 1 has 8 slices in 4 pairs, so 4 times
        // 32 = 128.
        return (RoundUp(VolumeDepth(level), 1u << level) >> level) * RowsOf(AlignedHeight(level));
    }

    SFootprint VolumeFootprint() const
    {
        SFootprint footprint{};
        for (uint32_t level = 0; level <= m_Surface.HighestMipLevel; ++level) {
            // A level with fewer slices than fit in one row is only as wide as the slices it has.
            const uint64_t sideBySide = std::min<uint64_t>(1u << level, VolumeDepth(level));
            footprint.RowBytes = std::max(footprint.RowBytes, sideBySide * BytesOf(AlignedWidth(level)));
            footprint.Rows += VolumeLevelRows(level);
        }
        return footprint;
    }

    void PlaceVolumeLevels()
    {
        SVolumePlacement volume{.SliceSize = static_cast<uint32_t>(m_Surface.RenderPitch * RowsOf(AlignedHeight(0)))};
        for (uint32_t level = 1; level <= m_Surface.HighestMipLevel; ++level) {
            // Levels are stacked in order, so each starts where the one before it ends: 0, 1024
            // and 1152 in the example above.
            volume.MipRow[level] = static_cast<uint32_t>(volume.MipRow[level - 1] + VolumeLevelRows(level - 1));
        }
        m_Surface.Volume = volume;
    }

    bool SetPitchesAndSizes(SFootprint footprint)
    {
        ResourceInfo& s = m_Surface;
        // A linear surface has a tile width of 0, which counts as 1 here. A row of 400 bytes with
        // a pitch alignment of 32 becomes 416 when linear and 512 when tiled X.
        const uint64_t tilePitch =
            RoundUp(RoundUp(footprint.RowBytes, m_Restriction.PitchAlignment), std::max(s.Tile.WidthInBytes, 1u));
        const uint64_t pitch = RoundUp(tilePitch, m_Restriction.PitchAlignment);
        uint64_t rows = footprint.Rows;
        if (!IsLinearType()) {
            // The sampler reads up to 16 bytes past the row after the last in these formats.
            if (IsPackedVideo(s.Format) || s.BitsPerElement == 48 || s.BitsPerElement == 96) {
                // A pitch of 16 bytes or more adds two rows, and a smaller one adds more, because
                // 15 bytes then span further rows.
                rows += (tilePitch + 15) / tilePitch + 1;
            }
            rows = RoundUp(rows, 2);
        }
        rows = RoundUp(rows, std::max(s.Tile.HeightInRows, 1u));
        // Dividing avoids forming a product that could be too large. Since the limit is itself a
        // multiple of the page size, the sizes rounded below cannot exceed it and fit in 32 bits.
        if (pitch > m_Restriction.MaxPitch || rows > kMaxSize / pitch) {
            return false;
        }
        s.TilePitch = static_cast<uint32_t>(tilePitch);
        s.LockPitch = s.RenderPitch = static_cast<uint32_t>(pitch);
        s.LockSize = s.RenderSize = static_cast<uint32_t>(RoundUp(pitch * rows, kPageSize));
        s.Size = static_cast<uint32_t>(RoundUp(tilePitch * rows, kPageSize));
        s.BaseAlignment = m_Restriction.Alignment;
        return true;
    }

    const Platform::SAdapterInfo& m_Adapter;
    ResourceInfo& m_Surface;
    const SRestriction m_Restriction;
    const bool m_Ryss;
};

} // namespace

bool LayOutSurface(const Platform::SAdapterInfo& adapter, ResourceInfo& surface)
{
    return CLayout(adapter, surface).Run();
}

} // namespace Host
