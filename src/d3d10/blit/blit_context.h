// What the driver's own drawing operations share: a state record of their own, their samplers, their programs, the
// rectangle draw and views of single subresources.
#pragma once

#include "d3d10/resources/resource.h"
#include "orrin3d/context/clear/clear_kernels.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/state_objects.h"
#include "orrin3d/transport/surface_state.h"

#include <array>

namespace Orrin3D {
class CPublicStateProcessor;
struct SWelkStateProcessorContext;
} // namespace Orrin3D

namespace D3D10 {

class CDevice;

// How the sampler of a blit filters.
enum class BlitFilter : uint8_t { Point, Linear };

// One input of the rectangle that a blit draws: where in the vertex it lies and what it means to the pixel program.
struct SBlitVertexElement {
    Orrin3D::SystemValue Kind;
    Orrin3D::DriverFormat Format;
    uint32_t Offset;
};

// The fixed state in which one kind of blit draws. Everything else is the same for every blit.
struct SBlitSetup {
    Orrin3D::CullMode Cull;
    bool SetsDepthBias;
    std::span<const SBlitVertexElement> Elements;
};

// The base of the blit, copy and mip-generation objects. Each draws in a state record of its own, which it fills once,
// so that the application's state is never read or changed: while a CBlitScope lives its record is current, and the
// state processor brings back whatever differs when the application's record is current again.
class CBltContext : public Plinth::CObject<CAllocator> {
public:
    ~CBltContext() override;
    CBltContext(const CBltContext&) = delete;
    CBltContext& operator=(const CBltContext&) = delete;

    CDevice& GetDevice() const { return m_Device; }

    static constexpr uint32_t kMostSamplers = 2;
    static constexpr uint32_t kMostPrograms = 9;

protected:
    explicit CBltContext(CDevice& device) : m_Device(device) {}

    Orrin3D::CPublicStateProcessor& State() const;

    // Makes the samplers, in the order of their indices, and the state record. False when any cannot be made.
    [[nodiscard]] bool Initialize(std::span<const BlitFilter> samplers, const SBlitSetup& setup);

    // Draws the rectangle of a rectangle list from three vertices: (right, bottom), (left, bottom), (left, top). It
    // makes room in the batch as an application draw does and counts as a draw.
    [[nodiscard]] Orrin3D::Status Draw(const void* vertices, uint32_t stride, uint32_t count);

    // A view of one subresource and, for arrays, the slices from its own to the last; null when it cannot be made or
    // the state processor refuses it. The width is scaled, for copies that move several texels as one.
    CRef<Orrin3D::CSurfaceState> CreateSurfaceHandle(CResource& resource, uint32_t subresource,
                                                     Orrin3D::DriverFormat format, float widthScale = 1.0f);
    // Views that render into exactly one slice of one mip level, or read exactly one. A cube is seen as its faces.
    CRef<Orrin3D::CSurfaceState> CreateSliceHandle(CResource& resource, uint32_t mip, uint32_t slice,
                                                   Orrin3D::DriverFormat format, float widthScale = 1.0f)
    {
        return CreateMipHandle(resource, mip, slice, slice, format, widthScale);
    }
    // A view of exactly one mip level and the slices from `first` to `last`: array slices, the faces of a cube as the
    // slices of a 2D array, or the depth slices of a volume.
    CRef<Orrin3D::CSurfaceState> CreateMipHandle(CResource& resource, uint32_t mip, uint32_t first, uint32_t last,
                                                 Orrin3D::DriverFormat format, float widthScale = 1.0f);
    // A view of exactly one mip level of the cube whose faces begin at `firstFace`, seen as a cube.
    CRef<Orrin3D::CSurfaceState> CreateCubeHandle(CResource& resource, uint32_t mip, uint32_t firstFace,
                                                  Orrin3D::DriverFormat format);
    CRef<Orrin3D::CSurfaceState> Register(CRef<Orrin3D::CSurfaceState> state);
    static void StartAtSlice(const CResource& resource, Orrin3D::SImageViewDescription& view);
    void ReleaseSurfaceHandle(CRef<Orrin3D::CSurfaceState>& handle);

    // The programs of each blit, built on first use and kept, by variant below kMostPrograms.
    Orrin3D::CPixelShader* GetProgram(uint32_t variant) const
    {
        return variant < m_Programs.size() ? m_Programs[variant].Get() : nullptr;
    }
    // Registers a finished program and keeps it under its variant; null when the state processor refuses it.
    Orrin3D::CPixelShader* StoreProgram(uint32_t variant, CRef<Orrin3D::CPixelShader> program);
    Orrin3D::CSamplerState* GetSampler(uint32_t index) const { return m_Samplers[index].Get(); }

    // The geometry program that sends a rectangle into slices of the render target, built on first use and kept; null
    // when it cannot be built. The kernels that loop emit at most `GetGeometryVertexLimit()` vertices.
    Orrin3D::CGeometryShader* GetSliceProgram(Orrin3D::SliceKernel kernel);
    // The most vertices that one invocation of a geometry program may emit on this generation; zero for a
    // generation whose limit is not known.
    uint32_t GetGeometryVertexLimit() const;

    // Binds the source at pixel resource 0, the destination at render target 0 and the programs.
    [[nodiscard]] bool BindPass(Orrin3D::CSurfaceState& source, Orrin3D::CSurfaceState& destination,
                                Orrin3D::CPixelShader* program, Orrin3D::CGeometryShader* slices = nullptr);
    void UnbindPass();

    friend class CBlitScope;

private:
    [[nodiscard]] bool CreateSampler(BlitFilter filter);
    void RecordFixedState(const SBlitSetup& setup);

    CDevice& m_Device;
    Orrin3D::SWelkStateProcessorContext* m_Record = nullptr;
    // Fixed in size, so that neither needs memory of its own.
    std::array<CRef<Orrin3D::CSamplerState>, kMostSamplers> m_Samplers;
    uint32_t m_SamplerCount = 0;
    std::array<CRef<Orrin3D::CPixelShader>, kMostPrograms> m_Programs;
    std::array<CRef<Orrin3D::CGeometryShader>, Orrin3D::kSliceKernelCount> m_SlicePrograms;
};

// Makes a blit's state record current for its lifetime, and then the application's again, with the caches that read
// what the blit wrote flushed.
class CBlitScope {
public:
    explicit CBlitScope(CBltContext& blit);
    ~CBlitScope();
    CBlitScope(const CBlitScope&) = delete;
    CBlitScope& operator=(const CBlitScope&) = delete;

private:
    CBltContext& m_Blit;
};

} // namespace D3D10
