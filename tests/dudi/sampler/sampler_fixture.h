// A view record over a surface of the GPU model, so that the software sampler and the model's texture filter read
// the same texels. The level routines stand where generated code would: they read the model's surface, and a
// coordinate outside its level reads NaN, which no texel holds.
#pragma once

#include "brisk/interface/sampled_texture.h"
#include "dudi/sampler/sample_state.h"
#include "dudi/sampler/tex_code_generator.h"
#include "host/gpu/surfaces/surface.h"
#include "tests/dudi/support/view_twins.h"

#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace DUDI::Testing {

constexpr uint32_t kModelRgba32Float = 0; // the model's code of R32G32B32A32_FLOAT
// The same format in the pipeline's numbering. The surface takes the model's code and the view
// record takes this one, so the two must not be exchanged.
constexpr uint32_t kRgba32Float = 2;

// The view record holds the address of this object, through which the level routines find their
// surface. A copy's record would still lead to the original, so copying is disabled.
class CSampledSurface {
public:
    // Texel (x, y) of slice s at level l holds (x + 64 y, s + 16 l, a hash, 1).
    CSampledSurface(const CSampledSurface&) = delete;
    // Each slice gets 4 * height + 16 rows of twice the level 0 width, room for its smaller levels
    // too, and a cube counts six slices. A single 8 by 8 slice takes 256 * 48 + 4096 = 16384
    // bytes. There must be at least one level, since the level field stores levels - 1.
    CSampledSurface(Host::Gpu::SurfaceType type, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels)
        : m_Memory(uint64_t{2 * width * 16} * (4 * height + 16) *
                       (type == Host::Gpu::SurfaceType::Cube ? 6 * depth : depth) +
                   4096)
    {
        m_Surface = {.Type = type,
                     .FormatCode = kModelRgba32Float,
                     .Allocation = m_Memory,
                     .Pitch = 2 * width * 16,
                     .Width = width,
                     .Height = height,
                     .Depth = depth,
                     .LevelField = levels - 1};
        // Texel (3, 2) of slice 1 at level 1 holds 131, 17, 4 and 1. The first two values name a
        // texel uniquely only while x stays below 64 and the slice below 16.
        for (uint32_t level = 0; level < levels; ++level) {
            for (uint32_t slice = 0; slice < m_Surface.SliceCount(level); ++slice) {
                for (uint32_t y = 0; y < m_Surface.LevelHeight(level); ++y) {
                    for (uint32_t x = 0; x < m_Surface.LevelWidth(level); ++x) {
                        const float texel[4] = {static_cast<float>(x + 64 * y), static_cast<float>(slice + 16 * level),
                                                static_cast<float>((x * 7 + y * 13 + slice * 5 + level * 3) % 17), 1};
                        Host::Gpu::Texel bits;
                        std::memcpy(bits.data(), texel, sizeof(texel));
                        m_Surface.Write({x, y, slice, level}, bits);
                    }
                }
            }
        }
        BuildView(type, width, height, depth, levels);
    }

    const Host::Gpu::SSurface& Surface() const { return m_Surface; }
    const SampledTexture* Texture() const { return &m_View.Record; }
    SampleTarget Target(float minLod = 0.0f, uint32_t minLevelFlag = 0) const
    {
        return {&m_View.Record, minLod, minLevelFlag};
    }

private:
    // A routine is not told its level, so the level is a template argument and each slot gets its
    // own instance. The surface is recovered from the record word that BuildView fills.
    template <uint32_t Level>
    static void ZOQ_MS_ABI ReadLevel(const SampledTexture* texture, const TexelCoord* coordinate, void* destination)
    {
        const auto& self = *reinterpret_cast<const CSampledSurface*>(texture->RecordWord);
        self.Read(Level, *coordinate, static_cast<float*>(destination));
    }

    // Fills the slots without a level. It gives zeros, unlike a coordinate outside an existing
    // level, which gives NaN.
    static void ZOQ_MS_ABI ReadNothing(const SampledTexture*, const TexelCoord*, void* destination)
    {
        std::memset(destination, 0, 16);
    }

    void Read(uint32_t level, const TexelCoord& c, float* destination) const
    {
        using Host::Gpu::SurfaceType;
        // Axes the dimension lacks stay 0 and so pass the range check below.
        int32_t x = c.X, y = 0, slice = 0;
        switch (m_Surface.Type) {
        case SurfaceType::Texture1D:
            slice = c.Y;
            break;
        case SurfaceType::Texture2D:
            y = c.Y;
            slice = c.Z;
            break;
        case SurfaceType::Texture3D:
            y = c.Y;
            slice = c.Z;
            break;
        default:
            y = c.Y;
            // Z is the face and W the cube of an array: face 2 of cube 1 is slice 8.
            slice = c.W * 6 + c.Z;
            break;
        }
        // The signed tests come before the casts to unsigned, so a negative coordinate is caught
        // here. The face has its own test because face 6 of cube 0 would otherwise pass as face 0
        // of cube 1 in an array.
        const bool inside = x >= 0 && y >= 0 && slice >= 0 && x < static_cast<int32_t>(m_Surface.LevelWidth(level)) &&
                            y < static_cast<int32_t>(m_Surface.LevelHeight(level)) &&
                            slice < static_cast<int32_t>(m_Surface.SliceCount(level)) &&
                            (m_Surface.Type != SurfaceType::Cube || (c.Z >= 0 && c.Z < 6));
        if (!inside) {
            // NaN survives multiplication by any weight, even 0, so a filter that touches a texel
            // outside the level shows it in its result.
            const float nan = std::numeric_limits<float>::quiet_NaN();
            destination[0] = destination[1] = destination[2] = destination[3] = nan;
            return;
        }
        const Host::Gpu::Texel texel =
            m_Surface.Read({static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(slice), level});
        std::memcpy(destination, texel.data(), 16);
    }

    // Gives each slot below the level count the reader of its own level and every later one the
    // reader of zeros.
    template <size_t... Levels>
    void InstallLevels(uint32_t levels, std::index_sequence<Levels...>)
    {
        ((m_View.Record.LevelRoutine[Levels] =
              Levels < levels ? AsRoutine(&ReadLevel<Levels>) : AsRoutine(&ReadNothing)),
         ...);
    }

    static ViewRoutine AsRoutine(LevelFetchRoutine routine) { return reinterpret_cast<ViewRoutine>(routine); }

    void BuildView(Host::Gpu::SurfaceType type, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels)
    {
        SampledTexture& record = m_View.Record;
        const bool isVolume = type == Host::Gpu::SurfaceType::Texture3D;
        record.RecordWord = reinterpret_cast<uint64_t>(this);
        // A cube array is counted in faces. A volume has one array slice and keeps its depth in
        // the level size instead.
        record.ArraySize = isVolume ? 1 : (type == Host::Gpu::SurfaceType::Cube ? 6 * depth : depth);
        record.MipLevels = levels;
        // Only level 0 gets a size here; the planted routines take the sizes of smaller levels
        // from the model's surface.
        record.Levels[0].Width = width;
        record.Levels[0].Height = height;
        record.Levels[0].Depth = isVolume ? depth : 1;
        InstallLevels(levels, std::make_index_sequence<kLevelRoutineSlots>());
        // This slot reads zeros however many levels the surface has.
        record.LevelRoutine[kViewLevelLimit] = AsRoutine(&ReadNothing);
        m_View.RequestedFormat = kRgba32Float;
    }

    std::vector<uint8_t> m_Memory;
    Host::Gpu::SSurface m_Surface;
    SViewRecordBlock m_View{};
};

// A twin of the model's surface in the pipeline's own resource, read through the routines generated for its view:
// every subresource packed, as a resource keeps its private copies.
class CGeneratedView {
public:
    // Copies the model's texels into the twin first, then makes a view over it and generates the
    // view's routines, so that both sides read equal data.
    CGeneratedView(const Host::Gpu::SSurface& surface, uint32_t levels)
    {
        const bool volume = surface.Type == Host::Gpu::SurfaceType::Texture3D;
        const bool cube = surface.Type == Host::Gpu::SurfaceType::Cube;
        const auto dimension = surface.Type == Host::Gpu::SurfaceType::Texture1D ? D3D10DDIRESOURCE_TEXTURE1D
                               : volume                                          ? D3D10DDIRESOURCE_TEXTURE3D
                               : cube                                            ? D3D10DDIRESOURCE_TEXTURECUBE
                                                                                 : D3D10DDIRESOURCE_TEXTURE2D;
        const uint32_t slices = volume ? 1 : cube ? 6 * surface.Depth : surface.Depth;
        m_Twin = std::make_unique<STwin>(dimension, DXGI_FORMAT_R32G32B32A32_FLOAT, surface.Width, surface.Height,
                                         levels, slices, 0, 0, volume ? surface.Depth : 1);
        for (uint32_t slice = 0; slice < slices; ++slice) {
            for (uint32_t level = 0; level < levels; ++level) {
                // Subresources are numbered level by level within a slice: level 2 of slice 1,
                // with three levels, is 5. The pointer then just runs on, which relies on rows and
                // layers without padding.
                auto* out = reinterpret_cast<Host::Gpu::Texel*>(m_Twin->Bytes(slice * levels + level));
                // A volume's layers all lie in the subresource of their level, and their number
                // comes from that level, as it shrinks with the other sizes.
                const uint32_t depth = volume ? surface.SliceCount(level) : 1;
                for (uint32_t z = 0; z < depth; ++z) {
                    for (uint32_t y = 0; y < surface.LevelHeight(level); ++y) {
                        for (uint32_t x = 0; x < surface.LevelWidth(level); ++x) {
                            *out++ = surface.Read({x, y, volume ? z : slice, level});
                        }
                    }
                }
            }
        }
        D3D11DDIARG_CREATESHADERRESOURCEVIEW description =
            TextureView(dimension, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, levels, 0, slices);
        // Volumes and cubes are described by their own members of the description, so these
        // replace what the helper filled in. The cube member counts whole cubes, not faces.
        if (volume) {
            description.Tex3D = {0, levels};
        } else if (cube) {
            description.TexCube = {0, levels, 0, surface.Depth};
        }
        m_View = MakeView(description, m_Twin->Resource);
        m_View->UpdateAddresses();
        // A constructor cannot use the fatal assertions, so a failure is reported here and the
        // construction goes on.
        EXPECT_NE(InitTexCodeGenerator(&m_Generator), nullptr);
        EXPECT_EQ(m_Generator.CompileViewRoutines(*m_View), 0u);
    }

    SampleTarget Target() const { return {m_View->GetViewRecord(), 0.0f, 0}; }
    CShaderResourceView* View() const { return m_View.get(); }

private:
    // Declared first and so destroyed last, after the view made over its resource.
    std::unique_ptr<STwin> m_Twin;
    CViewPtr m_View;
    CTexCodeGenerator m_Generator;
};

} // namespace DUDI::Testing
