#pragma once

#include "orrin3d/context/clear/clear_kernels.h"
#include "orrin3d/context/clear/clear_processor.h"
#include "orrin3d/context/draw/primitive_processor.h"
#include "orrin3d/state/state_processor.h"

namespace Orrin3D {

// One corner of a clear or copy rectangle, as vertex buffer 0 holds it.
struct SClearVertex {
    std::array<float, 4> Position = {0, 0, 1, 1};
    std::array<uint32_t, 4> Attribute = {}; // colour words, or a texture coordinate
    uint32_t FirstSlice = 0;
    uint32_t LastSlice = 0;
};
static_assert(sizeof(SClearVertex) == 40);
using SClearVertices = std::array<SClearVertex, 3>;

// A copy vertex leaves out the slices.
inline constexpr uint32_t kCopyVertexStride = 32;
inline constexpr uint32_t kClearVertexStride = sizeof(SClearVertex);

// What the records of clears and resolves keep in the setup value that the state processor records and sends nowhere.
inline constexpr uint32_t kClearSetupValue10 = 2;

// The corners (right, bottom), (left, bottom), (left, top); the rectangle list adds the fourth.
SClearVertices BuildClearVertices(const SClearRectangle& rectangle, float depth, const SColorWords& attribute);
// The texture coordinate is the position itself, without y for a one-dimensional source.
SClearVertices BuildRectangleVertices(const SClearRectangle& rectangle, bool oneDimensional);
// The coordinate is a direction onto face `face` modulo 6 of a cube.
SClearVertices BuildCubeFaceVertices(const SClearRectangle& rectangle, uint32_t face);

// Makes a state record current for as long as it lives, then the one that was current before.
class CRecordSwitch {
public:
    CRecordSwitch(CPublicStateProcessor& state, SWelkStateProcessorContext& record)
        : m_State(state), m_Saved(state.Record())
    {
        m_State.SelectContext(record);
    }
    ~CRecordSwitch() { m_State.SelectContext(m_Saved); }
    CRecordSwitch(const CRecordSwitch&) = delete;
    CRecordSwitch& operator=(const CRecordSwitch&) = delete;

private:
    CPublicStateProcessor& m_State;
    SWelkStateProcessorContext& m_Saved;
};

// A view that the state processor has acquired, released when it goes.
class CClearBinding {
public:
    CClearBinding() = default;
    CClearBinding(CPublicStateProcessor& state, Plinth::CRef<CSurfaceState> view)
        : m_State(&state), m_View(std::move(view))
    {
    }
    CClearBinding(CClearBinding&& other) noexcept : m_State(other.m_State), m_View(std::move(other.m_View)) {}
    CClearBinding& operator=(CClearBinding&& other) noexcept;
    ~CClearBinding() { Reset(); }

    CSurfaceState* Get() const { return m_View.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_View); }
    void Reset();

private:
    CPublicStateProcessor* m_State = nullptr;
    Plinth::CRef<CSurfaceState> m_View;
};

// What every clear processor has: its own state records and primitive processor, and the drawing of a rectangle.
class CPrivateClearProcessor : public CPublicClearProcessor {
public:
    void NotifyFlush() override { m_Reemit = true; }

protected:
    static constexpr uint32_t kRecordCount = 3;
    static constexpr uint32_t kClearRecord = 0;
    static constexpr uint32_t kResolveRecord = 1;

    explicit CPrivateClearProcessor(CContext& context) : m_Context(context) {}
    ~CPrivateClearProcessor() override;

    // Creates the state records and the primitive processor.
    Status Initialize();

    CPublicStateProcessor& State() const;
    SWelkStateProcessorContext& ClearRecord(uint32_t index = kClearRecord) const { return *m_Records[index]; }
    bool Has(Platform::Workaround workaround) const;

    // Emits the state of the clear's own record: all of it in a new batch, else what changed. Flushes and retries
    // when the state area or the command buffer runs out, frees idle blocks and stream buffers when memory does, and
    // tries again after a failure that names no fault.
    Status EmitClearState();
    Status EmitClearPipeControl(FlushFlags flags);
    // Draws three vertices of `stride` bytes as one primitive.
    Status DrawClearRectangle(const void* vertices, uint32_t stride);
    void SetClearVertexElements();

    // Builds a kernel when it is first needed and keeps the state processor's hold on it in `slot`.
    template <typename Shader, typename Builder>
    Status ProvideKernel(Plinth::CRef<Shader>& slot, Builder&& build, Shader*& kernel)
    {
        if (!slot) {
            Plinth::CRef<Shader> built;
            RETURN_IF_FAILED(build(State().GetHighestShaderLevel(), built));
            slot = State().AcquireShader(built.Get());
            if (!slot) {
                return Status::OutOfMemory;
            }
        }
        kernel = slot.Get();
        return Status::Success;
    }
    // The vertex elements of a copy: position and texture coordinate, and the slices if it has them.
    void SetCopyVertexElements(bool withSlices);
    // A position alone, for vertices of 16 bytes.
    void SetPositionVertexElements();

    CContext& m_Context;
    Plinth::CRef<CPublicPrimitiveProcessor> m_Primitives;

private:
    bool ReleaseIdleMemory();

    std::array<SWelkStateProcessorContext*, kRecordCount> m_Records = {};
    bool m_Reemit = true;
};

// The clears and copies that every generation draws the same way.
class COrvClearProcessor : public CPrivateClearProcessor {
public:
    Status ClearRenderTarget(CSurfaceState& view, const SColor& color, const SClearRectangle* rectangle) final;
    Status ClearRenderTargetRect(CSurfaceState& view, const SClearRectangle& rectangle, const SColorWords& color,
                                 const SChannelMask& channels) override;
    Status ClearDepthStencilView(CSurfaceState& view, const SDepthStencilClear& clear) final;
    Status ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                             const SDepthStencilClear& clear) override;

    Status ResolveDepthClear(const SSubresource&) override { return Status::Success; }
    Status ResolveFastClear(CSurfaceResource&, uint32_t, DepthResolve) override { return Status::Success; }
    Status ResolveViewFastClear(CSurfaceState*, DepthResolve) override { return Status::Success; }
    Status ResolveSurfaceFastClear(CSurfaceResource*, DepthResolve) override { return Status::Success; }
    bool IsFastClearPending(const CSurfaceState*) const override { return false; }
    void MarkFastClear(const CSurfaceState*, DepthResolve) override {}

    Status ResolveSubresource(const SSubresource&, const SSubresource&, DriverFormat) override
    {
        return Status::Success;
    }
    Status ResolveSubresourceRegion(const SSurfaceRegion&, const SSurfaceRegion&) override { return Status::Success; }
    Status StretchSurface(const SSurfaceRegion&, const SSurfaceRegion&) override { return Status::Success; }
    Status CopySurfaceSamples(const SSurfaceRegion&, const SSurfaceRegion&) override { return Status::Success; }
    Status CopyColorSurface(CSurfaceResource&, CSurfaceResource&, DriverFormat) override { return Status::Success; }

    Status CopyDepthSurface(CSurfaceResource& destination, DriverFormat destinationFormat, CSurfaceResource& source,
                            DriverFormat sourceFormat) override;
    Status CopySurfaceRaw(CSurfaceResource& destination, uint32_t mip, uint32_t bitsPerElement,
                          CSurfaceResource& source) override;
    Status CopySubresourceRaw(const SSubresource& destination, const SSubresource& source,
                              uint32_t bitsPerElement) override;

    // The full rectangle of a view at its mip level, at least one pixel; Failed for a kind without one.
    static Status ComputeViewRectangle(const CSurfaceState& view, SClearRectangle& rectangle);

    uint32_t GetVertexBudget() const { return m_VertexBudget; }

protected:
    // Which of the depth and stencil a clear or copy writes, and how.
    struct SClearSetup {
        bool ColorClear = false;
        bool Tiled = false;
        bool DepthWrite = false;
        bool StencilWrite = false;
        uint32_t StencilReference = 0;
        bool CopyWithoutSlices = false;
        bool CopyWithSlices = false;
        CSurfaceState* Target = nullptr;
        SChannelMask Channels = {true, true, true, true};
    };

    enum class PixelKernel : uint32_t {
        Clear,       // the plain clear of all channels
        ClearMasked, // any other clear
        CopyOneD,
        CopyTwoD,
        CopyCube,
        CopyMultisampled,
        DepthCopy,
    };
    static constexpr uint32_t kPixelKernelCount = 7;

    explicit COrvClearProcessor(CContext& context) : CPrivateClearProcessor(context) {}
    ~COrvClearProcessor() override;

    Status Initialize();

    // Writes the whole pipeline state of a clear or copy draw into the clear record and makes it current.
    // Fails when the clear kernel cannot be built; no kernel is bound then.
    [[nodiscard]] virtual Status SetClearState(const SClearSetup& setup);
    virtual Status GetClearKernel(bool allChannels, bool tiled, CPixelShader*& kernel);
    virtual Status BuildCopyKernel(CopySource source, bool multisampled, Plinth::CRef<CPixelShader>& kernel);
    virtual Status CopySurface(CSurfaceResource& destination, DriverFormat destinationFormat, uint32_t mip,
                               CSurfaceResource& source, DriverFormat sourceFormat, bool cubeAsArray);

    Status GetPixelKernel(PixelKernel kernel, CPixelShader*& shader);
    Status GetSliceKernel(SliceKernel kernel, CGeometryShader*& shader);

    // A view of the given mip and slices, as the state processor binds it. A volume gets none, and succeeds.
    Status CreateClearSurfaceBinding(CSurfaceResource& surface, uint32_t mip, uint32_t firstSlice, uint32_t lastSlice,
                                     DriverFormat format, bool cubeAsArray, CClearBinding& binding);
    // Hands a view made for a clear to the state processor, which binds it until the binding goes.
    Status AcquireClearBinding(Plinth::CRef<CSurfaceState> view, CClearBinding& binding);

    // Draw the rectangle into each slice of the view, as many slices a draw as the vertex budget allows.
    Status DrawRenderTargetSlices(CSurfaceState& view, SClearVertices& vertices);
    Status DrawVolumeTargetRuns(CSurfaceState& view, SClearVertices& vertices);
    Status DrawDepthStencilSlices(CSurfaceState& view, SClearVertices& vertices);
    Status DrawCopySlices(CSurfaceState& destination, SClearVertices& vertices, uint32_t start, uint32_t end,
                          bool cubeAsArray);
    Status DrawSliceBatches(SClearVertices& vertices, uint32_t start, uint32_t end, CGeometryShader* kernel);

    Status CopySubresourceByDraw(CSurfaceResource& destination, DriverFormat destinationFormat, uint32_t destinationMip,
                                 uint32_t destinationSlice, CSurfaceResource& source, DriverFormat sourceFormat,
                                 uint32_t sourceMip, uint32_t sourceSlice, bool cubeAsArray);

    uint32_t m_VertexBudget = 0;

    void SetPipelineDefaults();

private:
    Status CopyByDrawing(CSurfaceResource& destination, DriverFormat destinationFormat, uint32_t destinationMip,
                         uint32_t destinationFirst, CSurfaceResource& source, DriverFormat sourceFormat,
                         uint32_t sourceMip, uint32_t sourceFirst, bool cubeAsArray, bool wholeMip);

    std::array<Plinth::CRef<CGeometryShader>, kSliceKernelCount> m_SliceKernels;
    std::array<Plinth::CRef<CPixelShader>, kPixelKernelCount> m_PixelKernels;
};

// The surface of a view; null for a view of a buffer.
CSurfaceResource* SurfaceOf(const CSurfaceState& view);
const SImageRange* RangeOf(const CSurfaceState& view);
uint32_t MipOf(const CSurfaceState& view);

// Raw copies go through an unsigned format of the element size.
DriverFormat RawCopyFormat(uint32_t bitsPerElement);

} // namespace Orrin3D
