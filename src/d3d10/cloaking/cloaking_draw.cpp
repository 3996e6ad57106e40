// The draws of the cloaking devices. A switching device decides for each draw whether the graphics processor or the
// software pipeline does its geometry, brings itself and the inner device onto that path, and either hands the draw
// to the inner device or cuts it into tasks for the workers, whose output the inner device draws in order.
#include "d3d10/cloaking/cloaking_device.h"
#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/cloaking/instantiate_both_kinds.h"
#include "d3d10/resources/resource.h"
#include "d3d10/tasks/cpu_copy_sync.h"
#include "d3d10/tasks/resource_walk.h"
#include "d3d10/tasks/state_snapshot.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/pipeline/geometry_input.h"
#include "services/instrumentation/instrumentation.h"
#include "services/settings.h"

#include <algorithm>
#include <cstring>

namespace D3D10 {

namespace {

// The rasterizer's fill mode that only the graphics processor draws.
constexpr uint32_t kWireframeFill = D3D10_DDI_FILL_WIREFRAME;
// The DrawAuto forms on the hardware path.
constexpr uint32_t kDrawAutoAsDraw = 1;
constexpr uint32_t kDrawAutoOnGpu = 2;
// Topologies the cut treats apart.
constexpr uint32_t kTriangleStripWithAdjacency = D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ;
constexpr uint32_t kFirstPatchList = 33;
constexpr uint32_t kLastPatchList = 64;
// The words of the two indirect argument records.
constexpr uint32_t kIndexedIndirectWords = 5;
constexpr uint32_t kIndirectWords = 4;

bool IsIndexed(DUDI::DrawKind kind)
{
    return kind == DUDI::DrawKind::DrawIndexed || kind == DUDI::DrawKind::DrawIndexedInstanced;
}

bool IsInstanced(DUDI::DrawKind kind)
{
    return kind == DUDI::DrawKind::DrawInstanced || kind == DUDI::DrawKind::DrawIndexedInstanced;
}

bool Overflows(uint32_t start, uint32_t count)
{
    return uint64_t{start} + count > UINT32_MAX;
}

// The contents of a stream-output buffer that the graphics processor wrote last, which the CPU copy lacks.
bool HoldsGpuContents(const DUDI::CBuffer& buffer)
{
    return buffer.m_DeviceFlag != 0;
}

bool HasStreamOutputBinding(const DUDI::CBuffer& buffer)
{
    return (buffer.GetBindFlags() & D3D10_DDI_BIND_STREAM_OUTPUT) != 0;
}

SCloakingResource* RecordOf(const DUDI::IResource& copy)
{
    return reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(copy.GetOwner()));
}

DUDI::CBuffer* CurrentBufferCopy(uint64_t handle)
{
    auto* record = reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(handle));
    return record ? dynamic_cast<DUDI::CBuffer*>(record->GetCpuResource()) : nullptr;
}

bool IsStrip(uint32_t topology)
{
    return topology == D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP ||
           topology == D3D10_DDI_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP ||
           topology == D3D10_DDI_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ;
}

// Whether the indices of the draw may hold a cut that a piece would have to follow. A cut restarts a strip where a
// piece boundary would not, so a strip is cut only where a current record shows one segment; a list only where no
// record shows several.
bool IndicesSpanSegments(const SDrawRecord& draw, const DUDI::SDrawState& state)
{
    if (IsStrip(state.Topology)) {
        return !IsIndexedStripOneSegment(draw, state);
    }
    const DUDI::CIndexRangeRef record =
        state.IndexBuffer->FindIndexRangeInfo(state.IndexFormat, state.IndexOffset, draw.StartIndex, draw.IndexCount);
    return record && DUDI::IndexRangeSpansSegments(*record, state.IndexOffset, draw.StartIndex, draw.IndexCount);
}

// The pieces of a draw that is not queued hold no claim of their own: the snapshot and its uses go back with them.
void DropPieces(IAsyncTask* const* tasks, uint32_t count)
{
    for (uint32_t piece = 0; piece < count; ++piece) {
        delete tasks[piece];
    }
}

} // namespace

template <CloakingKind Kind>
const DUDI::CShaderWithStreamOutput* CCloakingDevice<Kind>::BoundStreamOutputShader() const
{
    const DUDI::CShaderWithStreamOutput* shader = m_CpuState ? m_CpuState->StreamOutput.Shader : nullptr;
    return shader && shader->m_hasOutput ? shader : nullptr;
}

template <CloakingKind Kind>
DUDI::CBuffer* CCloakingDevice<Kind>::WrittenStreamOutputTarget(uint32_t index) const
{
    const DUDI::CShaderWithStreamOutput* shader = BoundStreamOutputShader();
    if (!shader || index >= m_CpuState->StreamOutput.Count || index >= DUDI::kStreamOutputTargets ||
        !shader->m_bufferUsed[index]) {
        return nullptr;
    }
    return m_CpuState->StreamOutput.Targets[index];
}

// A geometry shader whose outputs do not fit the vertex elements cannot be handed back while anything is rasterized;
// nor can stream-output contents that only the graphics processor holds be read, nor can the software pipeline run a
// geometry shader on primitives other than those it declares.
template <CloakingKind Kind>
uint32_t CCloakingDevice<Kind>::ForcedPath() const
{
    const DUDI::SDrawState& state = *m_CpuState;
    if (state.FillMode == kWireframeFill) {
        return kGpuPath;
    }
    const DUDI::CShaderWithStreamOutput* geometry = state.StreamOutput.Shader;
    const uint32_t capacity = m_Lock->pDevice->State().Environment().Hardware.VertexElementCount;
    if (geometry && geometry->m_OutputDeclaration.ElementCount > capacity) {
        const bool rasterizesNothing =
            geometry->m_hasOutput && geometry->m_rasterizedStream == DUDI::kNoRasterizedStream;
        if (!rasterizesNothing &&
            (state.Binding(DUDI::Stage::Pixel).Shader || state.DepthEnable || state.StencilEnable)) {
            return kGpuPath;
        }
    }
    if (m_DrawRecord.Kind == DUDI::DrawKind::DrawAuto && ChooseDrawAutoForm() == kDrawAutoOnGpu) {
        return kGpuPath;
    }
    return StreamOutputNeedsGpuContents() || GeometryReadsUngatheredSamples() ||
                   !DUDI::GeometryShaderTakesTheDrawnPrimitives(state)
               ? kGpuPath
               : 0;
}

// The CPU's copy of a multisampled texture can take its samples only where the sample gather knows their layout.
template <CloakingKind Kind>
bool CCloakingDevice<Kind>::GeometryReadsUngatheredSamples() const
{
    const Platform::Generation generation = m_Lock->pDevice->GetAdapter().Platform.Generation;
    for (const DUDI::Stage stage :
         {DUDI::Stage::Vertex, DUDI::Stage::Hull, DUDI::Stage::Domain, DUDI::Stage::Geometry}) {
        const DUDI::SStageBinding& binding = m_CpuState->Binding(stage);
        for (uint32_t slot = 0; binding.Shader && slot < binding.ViewCount; ++slot) {
            const DUDI::CShaderResourceView* view = binding.Views[slot].View;
            const DUDI::IResource* copy = view ? view->GetResource() : nullptr;
            if (copy && !CanGatherSamples(generation, copy->GetSampleCount())) {
                return true;
            }
        }
    }
    return false;
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::StreamOutputNeedsGpuContents() const
{
    for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
        const DUDI::CBuffer* target = WrittenStreamOutputTarget(index);
        if (target && HoldsGpuContents(*target) && !target->m_FilledSizeValid) {
            return true;
        }
    }
    return false;
}

// A draw that a bound object without its twin would need stays on the graphics processor.
template <CloakingKind Kind>
uint32_t CCloakingDevice<Kind>::DecideCpuPath()
{
    const uint32_t forced = GetMissingTwinCount() != 0 ? kGpuPath : ForcedPath();
    const uint32_t path = m_FrameTracker->ChoosePath(forced, Services::GetDriverSettings().DUDILoadBalancingMode);
    SwitchDeviceMode(path);
    return path;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::UnmapWrittenStreamOutputTargets()
{
    for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
        if (const DUDI::CBuffer* target = WrittenStreamOutputTarget(index)) {
            if (SCloakingResource* record = RecordOf(*target)) {
                SCloakingResource::UnmapSubresource(record->GetResource(), 0);
            }
        }
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SwitchDeviceMode(uint32_t path)
{
    if (path == m_CurrentPath) {
        if (path == kGpuPath) {
            Synchronize();
            UnmapWrittenStreamOutputTargets();
            ApplyHardwareState();
        }
    } else if (path == kCpuPath) {
        EnterCpuPath();
    } else {
        EnterGpuPath();
    }
    HandOverStreamOutputTargets();
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::EnterCpuPath()
{
    CDevice& inner = *m_Lock->pDevice;
    inner.SetCpuPathActive(true);
    SetCpuPathHardwareMode(inner);
    {
        // Workers may still run queued single tasks on the inner device.
        const CDeviceLockScope scope(*m_Lock);
        m_HWGPState->ResetForCpuPath(inner);
    }
    m_CurrentPath = kCpuPath;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::EnterGpuPath()
{
    CDevice& inner = *m_Lock->pDevice;
    Synchronize();
    WriteBackCpuBuffers();
    UnmapWrittenStreamOutputTargets();
    inner.SetCpuPathActive(false);
    SetGpuPathHardwareMode(inner, m_CpuState->DepthClipEnable != 0, false);
    ApplyHardwareState();
    m_CurrentPath = kGpuPath;
}

// The record reaches the inner device only now, at a draw, which may report no other failure than a removed device.
// What the inner device could not take, a shader's class instances without memory above all, would leave the draw
// running on state that the application never set, after its own call had been answered without a word: the draw is
// lost, and the device with it.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::ApplyHardwareState()
{
    CDevice& inner = *m_Lock->pDevice;
    inner.HoldErrors(true);
    m_HWGPState->Apply(inner);
    const HRESULT refused = inner.HeldError();
    inner.HoldErrors(false);
    if (FAILED(refused)) {
        inner.MarkRemoved();
    }
}

// On the hardware path a target that the software pipeline filled last is bound again at the fill it reached, once,
// and holds the graphics processor's contents from then on.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::HandOverStreamOutputTargets()
{
    for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
        DUDI::CBuffer* target = WrittenStreamOutputTarget(index);
        if (!target) {
            continue;
        }
        if (m_CurrentPath != kGpuPath) {
            target->m_DeviceFlag = 0;
            continue;
        }
        SCloakingResource* record = RecordOf(*target);
        if (!HoldsGpuContents(*target) && !target->m_FilledSizeValid && record) {
            m_HWGPState->StreamOutputTargets[index] = {
                .Buffer = record->GetResource(),
                .Offset = HasStreamOutputBinding(*target) ? target->m_StreamOutputFilledSize : 0};
            m_HWGPState->Dirty.StreamOutput |= 1u << index;
            m_HWGPState->ApplyNeeded = true;
        }
        target->m_FilledSizeValid = 0;
        target->m_DeviceFlag = 1;
    }
    // The draw that finds the targets handed over writes at their new offsets.
    if (m_CurrentPath == kGpuPath) {
        ApplyHardwareState();
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::WriteBackCpuBuffers()
{
    CDevice& inner = *m_Lock->pDevice;
    for (const auto& [resource, buffer] : m_WriteBackBuffers) {
        SCloakingResource* record = buffer->Cloaking.Get();
        DUDI::IResource* copy = record ? record->GetCpuResource() : nullptr;
        if (!copy) {
            continue;
        }
        record->m_CpuCopyCurrent = false;
        const auto data = reinterpret_cast<const void*>(static_cast<uintptr_t>(copy->GetSubresourceOverride(0)));
        if (data) {
            inner.ResourceUpdateSubresourceUPInPlace(*buffer, 0, nullptr, data, 0, 0);
        }
    }
    m_WriteBackBuffers.clear();
}

template <CloakingKind Kind>
uint32_t CCloakingDevice<Kind>::GetDrawAutoVertexCount()
{
    const DUDI::SVertexBufferBinding& binding = m_CpuState->VertexBuffers[0];
    DUDI::CBuffer* copy = m_CpuState->VertexBufferBound[0] ? CurrentBufferCopy(binding.Handle) : nullptr;
    if (!copy || binding.Stride == 0) {
        return 0;
    }
    if (!m_Synchronous && copy->IsSubresourceInUse(0)) {
        Synchronize();
    }
    const uint32_t filled = copy->m_FilledSizeValid         ? copy->m_FilledSize
                            : HasStreamOutputBinding(*copy) ? copy->m_StreamOutputFilledSize
                                                            : 0;
    // The draw reads from the vertex buffer's offset up to the filled size, and nothing from an offset at or past it
    // (Direct3D 11.3, 8.9); counting from the start of the buffer would draw vertices past what was streamed.
    return filled > binding.Offset ? (filled - binding.Offset) / binding.Stride : 0;
}

template <CloakingKind Kind>
uint32_t CCloakingDevice<Kind>::ChooseDrawAutoForm() const
{
    const DUDI::CElementLayout* layout = m_CpuState->InputLayout;
    const DUDI::CBuffer* copy =
        m_CpuState->VertexBufferBound[0] ? CurrentBufferCopy(m_CpuState->VertexBuffers[0].Handle) : nullptr;
    const bool readsSlot0 = layout && layout->m_SlotRecords[0].Used;
    return readsSlot0 && copy && HoldsGpuContents(*copy) ? kDrawAutoOnGpu : kDrawAutoAsDraw;
}

template <CloakingKind Kind>
template <typename TDraw>
void CCloakingDevice<Kind>::RunDraw(const SDrawRecord& record, TDraw drawOnGpu)
{
    if constexpr (Kind == CloakingKind::Switching) {
        if (!IsPredicatedOff()) {
            m_DrawRecord = record;
            const uint32_t path = DecideCpuPath();
            Services::InstrumentationCounterAdd(Services::Counter::CpuVertexProcessing, path == kCpuPath ? 1 : 0);
            if (path == kCpuPath) {
                SubmitCpuDraw();
            } else {
                drawOnGpu();
            }
        }
    } else {
        drawOnGpu();
    }
    ++m_DrawCount;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    RunDraw({.VertexCount = vertexCount, .StartVertex = startVertex, .Kind = DUDI::DrawKind::Draw},
            [&] { CForwardingDevice::Draw(vertexCount, startVertex); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    RunDraw({.IndexCount = indexCount,
             .StartIndex = startIndex,
             .BaseVertex = baseVertex,
             .Kind = DUDI::DrawKind::DrawIndexed},
            [&] { CForwardingDevice::DrawIndexed(indexCount, startIndex, baseVertex); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                                          uint32_t startInstance)
{
    RunDraw({.VertexCount = vertexCount,
             .StartVertex = startVertex,
             .InstanceCount = instanceCount,
             .StartInstance = startInstance,
             .Kind = DUDI::DrawKind::DrawInstanced},
            [&] { CForwardingDevice::DrawInstanced(vertexCount, instanceCount, startVertex, startInstance); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                                 int32_t baseVertex, uint32_t startInstance)
{
    RunDraw({.IndexCount = indexCount,
             .StartIndex = startIndex,
             .BaseVertex = baseVertex,
             .InstanceCount = instanceCount,
             .StartInstance = startInstance,
             .Kind = DUDI::DrawKind::DrawIndexedInstanced},
            [&] {
                CForwardingDevice::DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex,
                                                        startInstance);
            });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawAuto()
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        RunDraw({}, [&] { CForwardingDevice::DrawAuto(); });
    } else {
        const uint32_t count = IsPredicatedOff() ? 0 : GetDrawAutoVertexCount();
        RunDraw({.VertexCount = count, .Kind = DUDI::DrawKind::DrawAuto}, [&] {
            if (ChooseDrawAutoForm() == kDrawAutoAsDraw) {
                CForwardingDevice::Draw(count, 0);
            } else {
                CForwardingDevice::DrawAuto();
            }
        });
    }
}

// The path is decided before the arguments are read, on a record that holds only the draw's kind; only the software
// path reads them. An argument map that fails sends the draw back to the graphics processor, which reads them itself.
template <CloakingKind Kind>
template <typename TDraw>
void CCloakingDevice<Kind>::RunIndirectDraw(CResource& arguments, uint32_t offset, DUDI::DrawKind kind, TDraw drawOnGpu)
{
    if constexpr (Kind == CloakingKind::PassThrough) {
        drawOnGpu();
        ++m_DrawCount;
        return;
    }
    if (IsPredicatedOff()) {
        ++m_DrawCount;
        return;
    }
    m_DrawRecord = {.Kind = kind};
    uint32_t path = DecideCpuPath();
    Services::InstrumentationCounterAdd(Services::Counter::CpuVertexProcessing, path == kCpuPath ? 1 : 0);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    const HRESULT result = path == kCpuPath ? ResourceMap(arguments, 0, D3D10_DDI_MAP_READ, 0, mapped) : E_FAIL;
    if (FAILED(result)) {
        if (path == kCpuPath) {
            m_FrameTracker->ChoosePath(kGpuPath, 0);
            SwitchDeviceMode(kGpuPath);
        }
        drawOnGpu();
        ++m_DrawCount;
        return;
    }
    if (result == S_OK) {
        const uint32_t words = kind == DUDI::DrawKind::DrawIndexedInstanced ? kIndexedIndirectWords : kIndirectWords;
        const bool inside = uint64_t{offset} + words * sizeof(uint32_t) <= arguments.GetMip(0).TexelWidth;
        uint32_t values[kIndexedIndirectWords] = {};
        if (inside && mapped.pData) {
            std::memcpy(values, static_cast<const uint8_t*>(mapped.pData) + offset, words * sizeof(uint32_t));
        }
        ResourceUnmap(arguments, 0);
        if (inside && mapped.pData) {
            if (kind == DUDI::DrawKind::DrawIndexedInstanced) {
                m_DrawRecord = {.IndexCount = values[0],
                                .StartIndex = values[2],
                                .BaseVertex = static_cast<int32_t>(values[3]),
                                .InstanceCount = values[1],
                                .StartInstance = values[4],
                                .Kind = kind};
            } else {
                m_DrawRecord = {.VertexCount = values[0],
                                .StartVertex = values[2],
                                .InstanceCount = values[1],
                                .StartInstance = values[3],
                                .Kind = kind};
            }
            SubmitCpuDraw();
        }
    }
    ++m_DrawCount;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawInstancedIndirect(CResource& arguments, uint32_t offset)
{
    RunIndirectDraw(arguments, offset, DUDI::DrawKind::DrawInstanced,
                    [&] { CForwardingDevice::DrawInstancedIndirect(arguments, offset); });
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::DrawIndexedInstancedIndirect(CResource& arguments, uint32_t offset)
{
    RunIndirectDraw(arguments, offset, DUDI::DrawKind::DrawIndexedInstanced,
                    [&] { CForwardingDevice::DrawIndexedInstancedIndirect(arguments, offset); });
}

// When the output buffers are all in use the draws that give them back have to run first.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::SubmitCpuDraw()
{
    if (m_OutputBuffers->IsBacklogFull() && !m_Synchronous) {
        Synchronize();
    }
    SplitAndQueueDraw();
}

namespace {

// The pieces of a draw write their buffers from places worked out beforehand, as though every input primitive gave
// the geometry shader's declared maximum of vertices in one strip on stream 0. That holds only for a straight program
// of at least that many emits: no loop, branch, subroutine, cut or early return, no instances and no stream of its
// own; any other shader would leave gaps between the pieces' writes, or overlap them, and count room it does not use.
bool EmitsItsMaximum(const DUDI::CShaderWithStreamOutput& geometry)
{
    return geometry.m_SimpleProgram != 0 && geometry.m_UsesStreamInstructions == 0 && geometry.m_InstanceCount <= 1 &&
           geometry.m_EmitsInsideLoops == 0 && geometry.m_EmitsInsideConditionals == 0 &&
           geometry.m_CutsInsideConditionals == 0 && geometry.m_EmitsOutsideLoops >= geometry.m_MaxOutputVertexCount;
}

} // namespace

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::IsSinglePieceStreamOutputDraw() const
{
    const DUDI::SDrawState& state = *m_CpuState;
    const DUDI::CShaderWithStreamOutput* geometry = state.StreamOutput.Shader;
    const bool emitsVary = geometry && geometry->m_Compiled && !EmitsItsMaximum(*geometry);
    const bool tessellates = state.Binding(DUDI::Stage::Hull).Shader && state.Binding(DUDI::Stage::Domain).Shader &&
                             state.Topology >= kFirstPatchList && state.Topology <= kLastPatchList;
    return IsInstanced(m_DrawRecord.Kind) || emitsVary || tessellates || state.Topology == kTriangleStripWithAdjacency;
}

// Only stream-output draws are cut, for the pieces' writes can be placed in advance; a draw of little work, or one
// whose pieces would not agree with the whole, stays one piece.
template <CloakingKind Kind>
bool CCloakingDevice<Kind>::IsSinglePieceDraw() const
{
    const SDrawRecord& draw = m_DrawRecord;
    const DUDI::SDrawState& state = *m_CpuState;
    if (m_Workers.Count == 1 || !BoundStreamOutputShader() || GetDrawWork(draw) < 2 * kDrawPieceWork) {
        return true;
    }
    switch (draw.Kind) {
    case DUDI::DrawKind::Draw:
        if (state.Topology == kTriangleStripWithAdjacency) {
            return true;
        }
        break;
    case DUDI::DrawKind::DrawIndexed:
        if (state.Topology == kTriangleStripWithAdjacency || Overflows(draw.StartIndex, draw.IndexCount) ||
            !state.IndexBuffer || IndicesSpanSegments(draw, state)) {
            return true;
        }
        break;
    case DUDI::DrawKind::DrawInstanced:
    case DUDI::DrawKind::DrawIndexedInstanced:
        if (draw.InstanceCount <= 1 || Overflows(draw.StartInstance, draw.InstanceCount)) {
            return true;
        }
        break;
    case DUDI::DrawKind::DrawAuto:
        return true;
    }
    return IsSinglePieceStreamOutputDraw();
}

template <CloakingKind Kind>
uint32_t CCloakingDevice<Kind>::CountPieces() const
{
    return std::min(GetDrawWork(m_DrawRecord) / kDrawPieceWork, m_Workers.Count);
}

// A single piece appends to each target where it stands when the piece runs, unless its fill is known now. Several
// pieces, which come only where every fill is known, write one after the other from the known fills, each as far as
// its expected output reaches, within what the targets hold.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::PlanStreamOutput(uint32_t pieces, const SDrawPiece* records, uint32_t (&startOffsets)[4])
{
    const DUDI::CShaderWithStreamOutput& shader = *BoundStreamOutputShader();
    SDrawRecord& draw = m_DrawRecord;
    std::fill(std::begin(draw.StreamOutputEndOffsets), std::end(draw.StreamOutputEndOffsets),
              DUDI::kUnknownStreamOutputEnd);
    if (pieces <= 1) {
        draw.StreamOutputLimited = 1;
        for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
            // Each target by its own fill: one bound at an offset starts there though another appends behind
            // work that has not run yet (Direct3D 11.3, 14.4).
            if (const DUDI::CBuffer* target = WrittenStreamOutputTarget(index)) {
                startOffsets[index] = target->m_FilledSizeValid ? target->m_FilledSize : DUDI::kUnknownStreamOutputEnd;
            }
        }
    } else {
        uint32_t total = 0;
        for (uint32_t piece = 0; piece < pieces; ++piece) {
            total += records[piece].EstimatedOutputVertices;
        }
        for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
            if (!shader.m_bufferUsed[index]) {
                continue;
            }
            const DUDI::CBuffer* target = WrittenStreamOutputTarget(index);
            if (!target) {
                draw.StreamOutputLimited = 1;
                continue;
            }
            startOffsets[index] = target->m_FilledSize;
            const uint64_t size = target->GetSubresourceSize(0);
            const uint32_t stride = std::max(shader.m_bufferStrides[index], 1u);
            const auto room =
                static_cast<uint32_t>((size > target->m_FilledSize ? size - target->m_FilledSize : 0) / stride);
            if (total > room) {
                total = room;
                draw.StreamOutputLimited = 1;
            }
        }
        for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
            if (WrittenStreamOutputTarget(index)) {
                draw.StreamOutputEndOffsets[index] = startOffsets[index] + shader.m_bufferStrides[index] * total;
            }
        }
    }
    for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
        if (DUDI::CBuffer* target = WrittenStreamOutputTarget(index)) {
            target->m_FilledSizeValid = 0;
        }
    }
}

template <CloakingKind Kind>
bool CCloakingDevice<Kind>::QueuePieces(DUDI::SDrawState& snapshot, const SDrawPiece* records, uint32_t pieces,
                                        uint32_t (&startOffsets)[4])
{
    SDrawRecord& draw = m_DrawRecord;
    const DUDI::CShaderWithStreamOutput* streamOutput = BoundStreamOutputShader();
    const TaskState initial = m_AsyncBindMask != 0 ? TaskState::Waiting : TaskState::Ready;
    std::array<IAsyncTask*, kMaxDrawPieces> tasks = {};
    for (uint32_t piece = 0; piece < pieces; ++piece) {
        const SDrawPiece& record = records[piece];
        switch (draw.Kind) {
        case DUDI::DrawKind::Draw:
            draw.PieceFirstVertex = record.Start;
            draw.PieceFirstPrimitive = record.FirstPrimitive;
            draw.VertexCount = record.Count;
            break;
        case DUDI::DrawKind::DrawIndexed:
            draw.IndexCount = record.Count;
            draw.PieceFirstIndex = record.Start;
            draw.PieceFirstPrimitive = record.FirstPrimitive;
            break;
        case DUDI::DrawKind::DrawInstanced:
            draw.InstanceCount = record.Count;
            draw.PieceFirstInstance = record.Start;
            break;
        case DUDI::DrawKind::DrawIndexedInstanced:
            draw.InstanceCount = record.Count;
            draw.PieceFirstInstance = record.Start;
            draw.PieceFirstIndex = 0;
            break;
        case DUDI::DrawKind::DrawAuto:
            draw.VertexCount = record.Count;
            break;
        }
        if (streamOutput) {
            for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
                if (WrittenStreamOutputTarget(index)) {
                    draw.StreamOutputOffsets[index] = startOffsets[index];
                    if (startOffsets[index] != DUDI::kUnknownStreamOutputEnd) {
                        startOffsets[index] += streamOutput->m_bufferStrides[index] * record.EstimatedOutputVertices;
                    }
                }
            }
        }
        const IAsyncTask::SParameters parameters = {.Sequence = m_SequenceNumber + piece,
                                                    .TaskId = piece,
                                                    .BatchCount = pieces,
                                                    .IncomingDrawIndex = static_cast<int64_t>(m_DrawCount),
                                                    .State = initial,
                                                    .Lock = m_Lock.get(),
                                                    .DependencyFlags = m_AsyncBindMask};
        tasks[piece] = new (m_DrawTaskBlocks) CDrawTask(parameters, draw, &snapshot, &m_Snapshots);
        if (!tasks[piece]) {
            DropPieces(tasks.data(), piece);
            D3D10::MarkRemoved(*m_Lock);
            return false;
        }
    }
    std::copy_n(tasks.begin(), pieces, tasks[0]->BatchMembers.begin());
    MarkAsynchronous();
    if (!m_TaskQueue->EnqueueTasks(tasks.data(), pieces)) {
        DropPieces(tasks.data(), pieces);
        D3D10::MarkRemoved(*m_Lock);
        return false;
    }
    m_SequenceNumber += pieces;
    return true;
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SplitAndQueueDraw()
{
    const DUDI::CShaderWithStreamOutput* streamOutput = BoundStreamOutputShader();
    const bool single = IsSinglePieceDraw();
    bool fillsKnown = true;
    for (uint32_t index = 0; index < DUDI::kStreamOutputTargets; ++index) {
        const DUDI::CBuffer* target = WrittenStreamOutputTarget(index);
        fillsKnown = fillsKnown && !(target && !target->m_FilledSizeValid);
    }
    const uint32_t pieces = single || (streamOutput && !fillsKnown) ? 1 : CountPieces();
    SDrawPiece records[kMaxDrawPieces] = {};
    uint32_t overlap = 0;
    SplitDrawWork(m_DrawRecord, *m_CpuState, records, pieces, overlap);
    m_OverlapVertexCount += overlap;
    uint32_t startOffsets[DUDI::kStreamOutputTargets] = {};
    if (streamOutput) {
        PlanStreamOutput(pieces, records, startOffsets);
    }
    if (m_Snapshots.GetFreeCount() == 0 && !m_Synchronous) {
        Synchronize();
    }
    constexpr uint32_t kStreamOutputInputs = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT;
    if (streamOutput && (m_AsyncBindMask & kStreamOutputInputs) != kStreamOutputInputs) {
        Synchronize();
        if (m_AsyncStreamOutputAllowed) {
            m_AsyncBindMask |= kStreamOutputInputs;
        }
    }
    // A draw whose work cannot be queued is lost. It may report no other failure than a removed device, and a lack of
    // memory reported here would be taken by the runtime for a critical failure all the same: the device is given up.
    DUDI::SDrawState* snapshot = m_Snapshots.Take();
    if (!snapshot || CopyCpuStateRecord(*snapshot, *m_CpuState) != 0) {
        m_Snapshots.Return(snapshot);
        D3D10::MarkRemoved(*m_Lock);
        return;
    }
    const bool indexed = IsIndexed(m_DrawRecord.Kind);
    ApplyDrawResources(CpuCopyPhase::Pin, *m_Lock, *snapshot, indexed);
    if (!QueuePieces(*snapshot, records, pieces, startOffsets)) {
        ApplyDrawResources(CpuCopyPhase::Release, *m_Lock, *snapshot, indexed);
        m_Snapshots.Return(snapshot);
        return;
    }
    if (streamOutput && !m_AsyncStreamOutputAllowed) {
        Synchronize();
    }
}

template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetupOutputVertexElements(CDevice& device, const CBaseBackendDrawTask& draw)
{
    static_cast<void>(
        D3D10::SetupOutputVertexElements(device, draw.GetDraw().OutputSignature, draw.GetDraw().PixelInputSignature));
}

// Vertices the pipeline clipped and projected, unless the draw left clipping to the hardware.
template <CloakingKind Kind>
void CCloakingDevice<Kind>::SetBackendHardwareMode(CDevice& device, const CBaseBackendDrawTask& draw)
{
    const auto* owner = dynamic_cast<const CDrawTask*>(&draw.GetOwner());
    if (owner && owner->GetDraw().ClipOffload != 0) {
        SetGpuPathHardwareMode(device, owner->GetSnapshot()->DepthClipEnable != 0, true);
    } else {
        SetCpuPathHardwareMode(device);
    }
}

// The members that only the draws call, which the class's instantiation elsewhere does not see defined.
#define INSTANTIATE_CONST_FOR_BOTH_KINDS(Return, Name)                                                                 \
    template Return CCloakingDevice<CloakingKind::PassThrough>::Name() const;                                          \
    template Return CCloakingDevice<CloakingKind::Switching>::Name() const;

INSTANTIATE_FOR_BOTH_KINDS(uint32_t, DecideCpuPath)
INSTANTIATE_CONST_FOR_BOTH_KINDS(uint32_t, ForcedPath)
INSTANTIATE_CONST_FOR_BOTH_KINDS(bool, StreamOutputNeedsGpuContents)
INSTANTIATE_CONST_FOR_BOTH_KINDS(bool, GeometryReadsUngatheredSamples)
INSTANTIATE_FOR_BOTH_KINDS(void, SwitchDeviceMode, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, EnterCpuPath)
INSTANTIATE_FOR_BOTH_KINDS(void, EnterGpuPath)
INSTANTIATE_FOR_BOTH_KINDS(void, ApplyHardwareState)
INSTANTIATE_FOR_BOTH_KINDS(void, UnmapWrittenStreamOutputTargets)
INSTANTIATE_FOR_BOTH_KINDS(void, HandOverStreamOutputTargets)
INSTANTIATE_FOR_BOTH_KINDS(void, WriteBackCpuBuffers)
INSTANTIATE_FOR_BOTH_KINDS(uint32_t, GetDrawAutoVertexCount)
INSTANTIATE_CONST_FOR_BOTH_KINDS(uint32_t, ChooseDrawAutoForm)
INSTANTIATE_FOR_BOTH_KINDS(void, SubmitCpuDraw)
INSTANTIATE_FOR_BOTH_KINDS(void, SplitAndQueueDraw)
INSTANTIATE_CONST_FOR_BOTH_KINDS(bool, IsSinglePieceDraw)
INSTANTIATE_CONST_FOR_BOTH_KINDS(bool, IsSinglePieceStreamOutputDraw)
INSTANTIATE_CONST_FOR_BOTH_KINDS(uint32_t, CountPieces)
INSTANTIATE_FOR_BOTH_KINDS(void, PlanStreamOutput, uint32_t, const SDrawPiece*, uint32_t (&)[4])
INSTANTIATE_CONST_FOR_BOTH_KINDS(const DUDI::CShaderWithStreamOutput*, BoundStreamOutputShader)
template DUDI::CBuffer* CCloakingDevice<CloakingKind::PassThrough>::WrittenStreamOutputTarget(uint32_t) const;
template DUDI::CBuffer* CCloakingDevice<CloakingKind::Switching>::WrittenStreamOutputTarget(uint32_t) const;
INSTANTIATE_FOR_BOTH_KINDS(bool, QueuePieces, DUDI::SDrawState&, const SDrawPiece*, uint32_t, uint32_t (&)[4])
INSTANTIATE_FOR_BOTH_KINDS(void, Draw, uint32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DrawIndexed, uint32_t, uint32_t, int32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DrawInstanced, uint32_t, uint32_t, uint32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DrawIndexedInstanced, uint32_t, uint32_t, uint32_t, int32_t, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DrawAuto)
INSTANTIATE_FOR_BOTH_KINDS(void, DrawInstancedIndirect, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, DrawIndexedInstancedIndirect, CResource&, uint32_t)
INSTANTIATE_FOR_BOTH_KINDS(void, SetupOutputVertexElements, CDevice&, const CBaseBackendDrawTask&)
INSTANTIATE_FOR_BOTH_KINDS(void, SetBackendHardwareMode, CDevice&, const CBaseBackendDrawTask&)

} // namespace D3D10
