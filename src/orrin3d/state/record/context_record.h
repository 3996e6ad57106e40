#pragma once

#include "orrin3d/hardware/flush_flags.h"
#include "orrin3d/hardware/primitive_topology.h"
#include "orrin3d/shaders/system_value.h"
#include "orrin3d/state/record/command_images.h"
#include "orrin3d/state/record/listed_stream_placement.h"
#include "orrin3d/state/record/state_environment.h"
#include "orrin3d/state/state_objects.h"
#include "orrin3d/transport/buffer_state.h"

#include <cstddef>
#include <cstring>
#include <optional>
#include <span>

namespace Orrin3D {

class CComputeShader;
class CDomainShader;
class CGeometryShader;
class CHullShader;
class IKernelTraceHandle;
class CPixelShader;
class CShader;
class CStreamOutput;
class CVertexShader;

inline constexpr uint32_t kSamplerSlotCount = 16;
inline constexpr uint32_t kResourceSlotCount = 128;
inline constexpr uint32_t kConstantBufferSlotCount = 16;
inline constexpr uint32_t kUavSlotCount = 8;
inline constexpr uint32_t kAuxiliarySlotCount = 31;
inline constexpr uint32_t kStageConstantCount = 32;
inline constexpr uint32_t kSwizzledAttributeCount = 16;
inline constexpr uint32_t kRemappedRegisterCount = 32;

// As a stream-output offset: go on where the buffer was left.
inline constexpr uint32_t kAppendOffset = UINT32_MAX;

using SConstantRegister = std::array<uint32_t, 4>;

// A table of views that knows how much of it is in use.
template <typename View, uint32_t kCount>
struct SViewTable {
    std::array<View*, kCount> Slots = {};
    uint32_t UsedCount = 0; // No slot from here on holds a view.
};

// Plain pointers among the bindings hold no reference: an object's last one goes through the state processor's Release
// operations, which take it out of every record.
struct SStageBindings {
    std::array<Plinth::CRef<CSamplerState>, kSamplerSlotCount> Samplers;
    SViewTable<CSurfaceState, kResourceSlotCount> Resources;
    SViewTable<CConstantBufferState, kConstantBufferSlotCount> ConstantBuffers;

    // The values of the internal registers that do not come from a constant buffer.
    std::array<SConstantRegister, kStageConstantCount> Constants = {};
};

struct SStreamOutputTarget {
    CBufferState* Buffer = nullptr;
    CBufferState* Previous = nullptr;    // Bound before Buffer, until the change has been emitted.
    Plinth::CRef<CBufferState> Counters; // Where the hardware records how far it has filled Buffer.
    uint32_t Offset = 0;
    // The slot's write position (Ryss: its write-offset register; Welk: its streamed-vertex index) counts for Buffer,
    // and counted for Previous when Previous left.
    bool OffsetInRegister = false;
    bool PreviousOffsetInRegister = false;
    uint32_t PreviousOffset = 0; // the offset that Previous was bound with
    // Welk, in a command list: where the list places Buffer when it runs, since it was last placed in this slot.
    Plinth::CRef<CListedStreamPlacement> Placement;
};

struct SVertexElement {
    SystemValue Kind = {};
    DriverFormat Format = DriverFormat::None;
    uint32_t Slot = 0;
    uint32_t Offset = 0;
    uint32_t SemanticIndex = 0;
    bool Valid = false;

    bool operator==(const SVertexElement&) const = default;
};

// A vertex buffer is bound as a view or, more often, as a bare resource; the view wins.
struct SVertexBufferBinding {
    CBufferState* State = nullptr;
    Plinth::CRef<CResource> Resource;
    uint32_t Stride = 0;
    uint32_t Offset = 0;
};

struct SInputAssembly {
    PrimitiveTopology Topology = PrimitiveTopology::PointList;

    std::array<SVertexElement, kVertexElementCount> Elements; // By input register.
    uint64_t ValidElements = 0;
    std::array<uint64_t, kSystemValueCount> ElementsByKind = {};
    std::optional<uint32_t> EdgeFlagElement;

    std::array<SVertexBufferBinding, kVertexBufferCount> VertexBuffers;
    uint64_t VertexBufferDirty = kAllVertexBuffers.Bits; // Slots whose images must be built again.
    Plinth::CRef<CBufferState> VertexBuffer0Counters;    // Of the stream-output buffer in slot 0, for automatic draws.

    CBufferState* IndexBufferState = nullptr;
    Plinth::CRef<CResource> IndexBufferResource;
    DriverFormat IndexFormat = DriverFormat::None;
    uint32_t IndexBufferOffset = 0;
    bool CutIndexEnable = false;
};

// All four edges belong to the rectangle.
template <typename T>
struct SBounds {
    T Left = 0, Right = 0, Top = 0, Bottom = 0;

    bool operator==(const SBounds&) const = default;
};

struct SViewport {
    int32_t X = 0;
    int32_t Y = 0;
    uint32_t Width = 0;
    uint32_t Height = 0;
    float MinDepth = 0.0f;
    float MaxDepth = 0.0f;

    // As the application gave them; Ryss takes fractional viewports.
    float ExactX = static_cast<float>(X);
    float ExactY = static_cast<float>(Y);
    float ExactWidth = static_cast<float>(Width);
    float ExactHeight = static_cast<float>(Height);

    // Set through the viewport setter. A viewport that nobody set, as in the records of the driver's own clears and
    // copies, leaves the whole target to the scissor; one that was set covers only what it spans.
    bool Applied = false;
};

// The rasterizer's values that do not go straight into a command.
struct SRasterizerValues {
    FillMode FrontFillMode = FillMode::Solid;
    FillMode BackFillMode = FillMode::Solid;
    float PointSizeMin = 0.125f;
    float PointSizeMax = 255.875f;
    bool MultisampleEnable = false;
    bool MultisampleEnableAlt = false;
    float LineWidth = 0.0f; // as the state asks, where lines are not multisampled quadrilaterals

    std::array<SViewport, kViewportCount> Viewports;
    uint32_t HighestViewport = 0;
    SBounds<float> GuardbandRectangle;
    std::array<SBounds<int32_t>, kViewportCount> ScissorRects;
    bool ScissorEnable = false;
    SBounds<int32_t> DrawingRectangle;
    std::array<int32_t, 2> DrawingOrigin = {};

    bool AttributeSwizzleEnable = false;
    std::array<uint32_t, kSwizzledAttributeCount> SwizzleSource =
        MakeArray<kSwizzledAttributeCount>([](uint32_t attribute) { return attribute; });
    std::array<bool, kSwizzledAttributeCount> PointSpriteEnable = {};
    // Kept for whoever sets them: nothing reads the modes, and the remap only renames the semantic index that points
    // look up in PointSpriteEnable.
    std::array<uint32_t, kSwizzledAttributeCount> SwizzleMode = {};
    bool RemapFlag = false;
    std::array<uint32_t, kRemappedRegisterCount> RegisterRemap =
        MakeArray<kRemappedRegisterCount>([](uint32_t entry) { return entry; });
};

struct SFog {
    bool Enable = false;
    SColor Color = {};
    std::array<float, 2> Range = {};
    float Density = 0.0f;
};

// The counters of the pipeline statistics.
namespace Statistic {
constexpr uint32_t InputAssembler = 1 << 0;
constexpr uint32_t VertexShader = 1 << 1;
constexpr uint32_t HullShader = 1 << 2;
constexpr uint32_t DomainShader = 1 << 3;
constexpr uint32_t GeometryShader = 1 << 4;
constexpr uint32_t StreamOutput = 1 << 5;
constexpr uint32_t Clipper = 1 << 6;
constexpr uint32_t PixelShader = 1 << 7;
constexpr uint32_t Occlusion = 1 << 8;
constexpr uint32_t ComputeShader = 1 << 9;
constexpr uint32_t All = 0x3FF;
} // namespace Statistic

enum class SubmissionMode : uint32_t { Graphics, Compute };

// How render targets are described to the hardware. Clears go faster through a format with wider pixels.
enum class SurfaceStateMode : uint32_t { Normal, DoubleWidth, QuadrupleWidth, OverrideFormat };

// The flush that precedes the next state commands.
struct SPendingFlush {
    FlushFlags Flags = 0;
    bool WithWrite = false;     // It must also write to the fence page.
    bool HazardPending = false; // A resource that was written is about to be read.

    // Adds what another flush asks for.
    SPendingFlush& operator|=(const SPendingFlush& other)
    {
        Flags |= other.Flags;
        WithWrite |= other.WithWrite;
        HazardPending |= other.HazardPending;
        return *this;
    }
};

// Which stages take part in a draw.
struct SStagePresence {
    SPerStage<bool> Bound = {};
    SPerStage<bool> HasConstants = {};
    bool PixelStageNeeded = false;
    bool UsesUnorderedAccess = false; // Set when a binding table names such views.

    // Whether a draw takes the same stages, with and without constants, as `other`. Every draw asks, so the flags
    // before the unordered access are compared as one run of bytes.
    bool DrawsAlike(const SStagePresence& other) const
    {
        return std::memcmp(this, &other, offsetof(SStagePresence, UsesUnorderedAccess)) == 0;
    }
};
static_assert(offsetof(SStagePresence, UsesUnorderedAccess) == 2 * kShaderStageCount + 1);

// The kinds of layout elements that the vertex elements pass on.
struct SSuppliedElements {
    bool PointSize = false;
    bool TextureCoordinates = false;
    bool PrimitiveId = false;
    bool VertexHeader = false;
};

// What the emission derives and keeps from one draw to the next. The setters leave it alone.
struct SDerivedState {
    SStagePresence Presence;
    uint32_t SampleCount = 1;
    uint32_t VertexElementCount = 0;
    SSuppliedElements SuppliedElements;
    SPerStage<uint32_t> MaxThreads = {};
    SPerStage<uint32_t> PushRegisterCounts = {};
    std::array<SBounds<int32_t>, kViewportCount> EffectiveScissors;

    // Commands that are written only once for a record.
    bool PipelineSelectWritten = false;
    bool LineCoverageWritten = false;
    bool TextFilterWritten = false;

    bool UsesSystemInstructionPointer = false;
    // Whether Welk's vertex binding table, as last written, names at a register of the program's size queries the
    // view that they measure, in place of the view bound at that slot.
    bool VertexTableMeasuresApart = false;
    uint32_t CacheConfiguration = 0;
    std::optional<PrimitiveTopology> PatchTopology;
};

// The whole pipeline state of a context, on either generation. A state processor has one for the application, and the
// clear processors keep their own.
struct SWelkStateProcessorContext : Plinth::CAllocated<CAllocator> {
    explicit SWelkStateProcessorContext(const SStateEnvironment& environment);

    const SStateEnvironment* Environment;
    CDirtyState Dirty;

    CVertexShader* VertexShader = nullptr;
    CHullShader* HullShader = nullptr;
    CDomainShader* DomainShader = nullptr;
    CGeometryShader* GeometryShader = nullptr;
    CPixelShader* PixelShader = nullptr;
    CComputeShader* ComputeShader = nullptr;
    CStreamOutput* GeometryStreamOutput = nullptr;

    SPerStage<SStageBindings> Stages;
    std::array<Plinth::CRef<CSurfaceState>, kRenderTargetCount> RenderTargets;
    CSurfaceState* DepthStencil = nullptr;
    std::array<CSurfaceState*, kUavSlotCount> PixelUavs = {};
    std::array<CSurfaceState*, kUavSlotCount> ComputeUavs = {};
    CSurfaceState* CounterView = nullptr; // Receives the records of instrumented kernels.
    std::array<CSurfaceState*, kAuxiliarySlotCount> AuxiliaryResources = {};
    std::array<SStreamOutputTarget, kStreamOutputTargetCount> StreamOutTargets;
    // A Welk context that records a command list, which cannot know how far the buffers are filled when it runs:
    // it leaves the fill positions, which other contexts share, to its placements.
    bool ListsStreamOutput = false;
    // The vertices (or indices) and instances of the draw that the state is written for, where the CPU knows them;
    // an automatic or indirect draw takes its counts from memory.
    struct SDrawCounts {
        uint32_t Vertices = 0;
        uint32_t Instances = 1;
    };
    std::optional<SDrawCounts> DrawCounts;

    // A bound blend or depth-stencil object takes the place of the separate values.
    Plinth::CRef<CBlendState> BlendState;
    Plinth::CRef<CDepthStencilState> DepthStencilState;
    Plinth::CRef<CRasterState> RasterizerState;
    SBlendDescription BlendValues; // Only the factors, alpha tests and alpha to coverage; the rest is in the image.
    SDepthStencilDescription DepthStencilValues;

    SInputAssembly Input;
    SRasterizerValues Rasterizer;
    SFog Fog;
    float AlphaTestReference = 0.0f;
    bool ColorWritesEnabled = true;
    // Setup values that the record keeps for whoever sets them; no command reads them.
    uint32_t SetupValue10 = 0;
    uint32_t SetupValue11 = 0;
    uint32_t SetupValue12 = 0;
    SColor SetupQuad13 = {};
    SColor SetupQuad14 = {};
    bool SetupValue15 = false;
    bool SetupValue16 = false;
    bool SetupValue17 = false;
    uint32_t SetupValue21 = 0;
    uint32_t SetupValue23 = 0;
    uint32_t SampleMask = 0xFF;
    uint32_t StatisticsEnables = Statistic::All;
    bool StatisticsAllowed = true;
    SubmissionMode Submission = SubmissionMode::Graphics;
    SurfaceStateMode SurfaceMode = SurfaceStateMode::Normal;
    DriverFormat OverrideFormat = DriverFormat::None;
    uint32_t TraceFlag = 0;                    // Not 0 while new shaders also get a kernel that traces itself.
    IKernelTraceHandle* TraceHandle = nullptr; // The running kernel trace, if any.

    SPendingFlush PendingFlush;
    SDerivedState Derived;
    SCommandImages Images;

    CShader* GetShader(ShaderStage stage) const;

    // Calls `visit` with the SWelkImages or the SRyssImages.
    decltype(auto) VisitImages(auto visit) { return Environment->IsRyss() ? visit(Images.Ryss) : visit(Images.Welk); }
    decltype(auto) VisitImages(auto visit) const
    {
        return Environment->IsRyss() ? visit(Images.Ryss) : visit(Images.Welk);
    }

    // The rule of all setters: compare, and only on a difference store and mark. Each tells whether there was one.
    template <typename T>
    bool Store(T& recorded, const std::type_identity_t<T>& value, auto... dirtyBits)
    {
        if (recorded == value) {
            return false;
        }
        recorded = value;
        Dirty.Mark(dirtyBits...);
        return true;
    }

    // Touches no reference count unless the object changes.
    template <typename T>
    bool Bind(Plinth::CRef<T>& bound, T* object, auto... dirtyBits)
    {
        return bound != object && Store(bound, object, dirtyBits...);
    }

    // A float is stored, and compared, by its bits. An STracked image needs no further bits.
    template <typename Image, typename T>
    bool Update(Image& image, SField field, T value, auto... dirtyBits)
    {
        if constexpr (std::is_floating_point_v<T>) {
            return Update(image, field, std::bit_cast<uint32_t>(value), dirtyBits...);
        } else {
            if (!image.Update(field, value)) {
                return false;
            }
            if constexpr (requires { Image::kDirtyBit; }) {
                Dirty.Mark(Image::kDirtyBit);
            }
            Dirty.Mark(dirtyBits...);
            return true;
        }
    }

    // A streamer stall always goes with a write to the fence page.
    void RequestFlush(FlushFlags flags);
    void CancelFlush(FlushFlags flags);

    // Makes what was written so far visible to all that reads.
    void ResolveResourceHazard();

    // Both registers may only change while the pipeline is idle.
    void SetTilingRegister(Tiling targetTiling);
    void SetMultisampledTextureRegister(bool inUse);

    // For a new batch, in which the hardware knows nothing. Leaves out the stream-output indexes and offsets, which
    // have an effect beyond setting state.
    void MarkAllStateDirty();

    bool IsHardwareStateDirty() const;
    void ClearHardwareDirty();

    // After the state of a draw has been written: from now on only the hardware knows how full the stream-output
    // buffers are.
    void NoteStreamOutputStarted();

    // After a command list ran on the context: Welk's streamed-vertex indexes are what the list left, and count for
    // none of the buffers that the context binds, which the next draw places anew.
    void NoteCommandListExecuted();
};

// What was last written into the command buffer.
struct SShadowState : Plinth::CAllocated<CAllocator> {
    SCommandImages Images;
    SStagePresence Presence;
};

// The base of the classes that group the setters. They are short-lived views of the current record.
class CRecordEditor {
public:
    explicit CRecordEditor(SWelkStateProcessorContext& record) : m_Record(record) {}

protected:
    const SStateEnvironment& Environment() const { return *m_Record.Environment; }

    SWelkStateProcessorContext& m_Record;
};

} // namespace Orrin3D
