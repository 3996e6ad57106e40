#pragma once

#include "host/gpu/pipeline/blending.h"
#include "host/gpu/pipeline/depth_stencil.h"
#include "host/gpu/pipeline/programmable_stage.h"
#include "host/gpu/pipeline/rasteriser.h"

namespace Host::Gpu {

struct SPrimitiveSetup {
    const SPrimitive* Primitive = nullptr;
    const CTrackedMemory* Provoking = nullptr;
    uint32_t Viewport = 0;
    uint32_t ArrayIndex = 0;
    bool IsBackFacing = false;
    SPlane Plane = {};
    std::optional<SAntialiasedLine> Antialiasing; // whose coverage scales the alpha written
};

// Gathers covered pixels into threads, and takes what those write through the tests to the render targets.
class CPixelStage final : public CProgrammableStage {
public:
    CPixelStage(SPipeline& pipeline, const CRasteriser& rasteriser);

    void Shade(const SPrimitiveSetup& setup, const std::vector<SQuad>& quads);

    void WriteRenderTarget(const SRenderTargetWrite& write) override;
    bool KernelWritesCoverage() const override { return m_Mode.WritesCoverage; }
    std::array<float, 2> Interpolate(const SInterpolation& request) override;

private:
    // In the order of each three barycentric modes.
    enum class Location : uint32_t { Centre, Centroid, Sample };

    struct SMode {
        uint32_t Barycentrics = 0; // a bit for each location, with perspective and then without
        Location PositionAt = Location::Centre;
        bool PerSample = false;
        bool UsesDepth = false;
        bool UsesW = false;
        bool UsesCoverage = false;
        bool WritesDepth = false;
        bool WritesCoverage = false;
        bool TestsEarly = false;
        bool FastClears = false;
    };

    // A pixel, or with per-sample dispatch one sample of it. Four lanes in a row are a quad.
    struct SLane {
        uint32_t X = 0;
        uint32_t Y = 0;
        uint32_t Sample = 0;
        uint32_t Covered = 0; // by the primitive
        uint32_t Alive = 0;   // of those, so far
    };

    void DecodeMode();
    std::vector<SLane> LanesOf(const std::vector<SQuad>& quads);
    size_t ChooseKernel(size_t lanes) const;
    void RunThread(size_t kernel);
    void PushPixels(CRegisters& registers, uint32_t width) const;
    SPoint PointOf(const SLane& lane, Location location) const;
    std::array<float, 2> WeightsAt(SPoint point, bool perspective) const;
    uint32_t Test(const SLane& lane, std::optional<SValue> depth);
    void MergeLane(uint32_t index);
    SRenderTargetWrite::SPixel Antialiased(SRenderTargetWrite::SPixel pixel, const SLane& lane) const;
    const CBlender& TargetOf(const SRenderTargetWrite& write);

    const CRasteriser& m_Rasteriser;
    CDepthStencil m_DepthStencil;
    SMode m_Mode;
    std::map<std::pair<uint32_t, uint32_t>, CBlender> m_Targets;

    const SPrimitiveSetup* m_Setup = nullptr;
    std::array<uint32_t, 2> m_DepthRange{};
    std::vector<SValue> m_Attributes;
    std::span<SLane> m_Lanes; // of the running thread
    std::vector<SRenderTargetWrite> m_Writes;
};

} // namespace Host::Gpu
