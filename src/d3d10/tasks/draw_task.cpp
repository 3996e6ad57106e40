#include "d3d10/tasks/draw_task.h"

#include "d3d10/cloaking/cloaking_resource.h"
#include "d3d10/tasks/hazard_tracker.h"
#include "d3d10/tasks/resource_walk.h"
#include "dudi/objects/debug_log.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/pipeline/pipeline.h"
#include "dudi/units/loop_bound.h"

namespace D3D10 {

namespace {

// A target bound for stream output appends after the size its earlier draws filled; any other buffer is written from
// 0.
constexpr uint32_t kAppendsToFilledSize = D3D10_DDI_BIND_STREAM_OUTPUT;

const DUDI::CShaderWithStreamOutput* StreamOutputShader(const DUDI::SDrawState& state)
{
    const DUDI::CShaderWithStreamOutput* shader = state.StreamOutput.Shader;
    return shader && shader->m_hasOutput ? shader : nullptr;
}

bool UsesIndices(const SDrawRecord& draw)
{
    return draw.Kind == DUDI::DrawKind::DrawIndexed || draw.Kind == DUDI::DrawKind::DrawIndexedInstanced;
}

// The stages that a draw runs on the software pipeline; the hull and domain stages where it tessellates.
constexpr DUDI::Stage kCpuStages[] = {DUDI::Stage::Vertex, DUDI::Stage::Hull, DUDI::Stage::Domain,
                                      DUDI::Stage::Geometry};

// Whether the draw reaches the output merger: not when stream output runs with no stream rasterized, nor when
// neither a pixel shader nor depth or stencil would use what it rasterizes.
bool RasterizesTargets(const DUDI::SDrawState& state)
{
    const DUDI::CShaderWithStreamOutput* streamOutput = StreamOutputShader(state);
    if (streamOutput && streamOutput->m_rasterizedStream == DUDI::kNoRasterizedStream) {
        return false;
    }
    return state.Binding(DUDI::Stage::Pixel).Shader || state.DepthEnable || state.StencilEnable;
}

// The output slots hold render-target views and, where a pixel shader writes them, unordered-access views.
DUDI::IResource* TargetResource(DUDI::IResourceView* view)
{
    if (auto* target = dynamic_cast<DUDI::CTargetView*>(view)) {
        return target->m_Resource;
    }
    auto* unordered = dynamic_cast<DUDI::IShaderResourceView*>(view);
    return unordered ? unordered->GetResource() : nullptr;
}

// Calls `visit` with each stream-output target that the snapshot's shader writes, and the target's record.
template <typename TVisit>
void ForEachStreamOutputTarget(const DUDI::SDrawState& state, TVisit visit)
{
    const DUDI::CShaderWithStreamOutput* streamOutput = StreamOutputShader(state);
    if (!streamOutput) {
        return;
    }
    for (uint32_t index = 0; index < state.StreamOutput.Count && index < DUDI::kStreamOutputTargets; ++index) {
        DUDI::CBuffer* target = state.StreamOutput.Targets[index];
        if (target && streamOutput->m_bufferUsed[index]) {
            visit(index, *target, reinterpret_cast<SCloakingResource*>(static_cast<uintptr_t>(target->GetOwner())));
        }
    }
}

} // namespace

CStateSnapshotPool::~CStateSnapshotPool()
{
    for (DUDI::SDrawState* snapshot : m_All) {
        DUDI::DestroyCloakingStateRecord(snapshot);
        DUDI::FreeAligned64(snapshot);
    }
}

bool CStateSnapshotPool::Fill(uint32_t capacity)
{
    const std::lock_guard lock(m_Section);
    try {
        m_All.reserve(capacity);
        m_Free.reserve(capacity);
    } catch (const std::bad_alloc&) {
        return false;
    }
    while (m_All.size() < capacity) {
        void* block = DUDI::AllocateAligned64(sizeof(DUDI::SDrawState));
        if (!block) {
            return false;
        }
        DUDI::SDrawState* snapshot = DUDI::ConstructCloakingStateRecord(block);
        m_All.push_back(snapshot);
        m_Free.push_back(snapshot);
        ++m_Capacity;
    }
    return true;
}

DUDI::SDrawState* CStateSnapshotPool::Take()
{
    const std::lock_guard lock(m_Section);
    if (m_Free.empty()) {
        return nullptr;
    }
    DUDI::SDrawState* snapshot = m_Free.back();
    m_Free.pop_back();
    return snapshot;
}

void CStateSnapshotPool::Return(DUDI::SDrawState* snapshot)
{
    if (snapshot) {
        const std::lock_guard lock(m_Section);
        m_Free.push_back(snapshot);
    }
}

uint32_t CStateSnapshotPool::GetFreeCount()
{
    const std::lock_guard lock(m_Section);
    return static_cast<uint32_t>(m_Free.size());
}

void CDrawTask::ExecuteAsync(DUDI::IPipeline& pipeline)
{
    DUDI::SDrawState& state = *m_Snapshot;
    pipeline.SetState(&state);
    // A piece whose copies could not all be filled would read a copy without storage or without the resource's
    // contents: it draws nothing, and the failure is reported.
    const bool ready =
        !GetLock() || ApplyGeometryStageResources(CpuCopyPhase::Map, *GetLock(), state, UsesIndices(m_Draw));
    const DUDI::CShaderWithStreamOutput* streamOutput = StreamOutputShader(state);
    if (streamOutput) {
        ForEachStreamOutputTarget(state, [&](uint32_t target, DUDI::CBuffer& buffer, SCloakingResource* record) {
            // The pipeline streams into the resource's own memory, which the mapping stays open on.
            if (record && !record->BeginCpuAccess(buffer, 0, D3D10_DDI_MAP_WRITE) && GetLock()) {
                MarkRemoved(*GetLock());
            }
            if (m_Draw.StreamOutputOffsets[target] == DUDI::kUnknownStreamOutputEnd) {
                m_Draw.StreamOutputOffsets[target] =
                    (buffer.GetBindFlags() & kAppendsToFilledSize) ? buffer.m_StreamOutputFilledSize : 0;
            }
        });
    }
    if (ready) {
        static_cast<void>(pipeline.Draw(m_Draw));
    }
    // A program that ran past its bound on the loops has given up the device; what it left in the outputs is lost
    // with it.
    if (DUDI::TakeLoopOverrun() && GetLock()) {
        MarkRemoved(*GetLock());
    }
    if (GetLock()) {
        static_cast<void>(ApplyGeometryStageResources(CpuCopyPhase::Unmap, *GetLock(), state, UsesIndices(m_Draw)));
    }
    if (!streamOutput) {
        return;
    }
    ForEachStreamOutputTarget(state, [&](uint32_t, DUDI::CBuffer& buffer, SCloakingResource* record) {
        if (record) {
            record->EndCpuAccess(buffer, 0);
        }
    });
    if (GetTaskId() == 0) {
        for (uint32_t target = 0; target < DUDI::kStreamOutputTargets; ++target) {
            DUDI::CBuffer* buffer = state.StreamOutput.Targets[target];
            if (!buffer || !streamOutput->m_bufferUsed[target]) {
                continue;
            }
            const uint32_t end = m_Draw.StreamOutputEndOffsets[target];
            buffer->m_StreamOutputFilledSize =
                end != DUDI::kUnknownStreamOutputEnd
                    ? end
                    : m_Draw.StreamOutputOffsets[target] +
                          streamOutput->m_bufferStrides[target] * pipeline.GetStreamOutCount(target);
        }
    }
    static_cast<void>(pipeline.ResetStreamOutCounts());
}

void ApplyDrawResources(CpuCopyPhase phase, SDeviceLock& lock, DUDI::SDrawState& snapshot, bool indexed)
{
    static_cast<void>(ApplyGeometryStageResources(phase, lock, snapshot, indexed));
    ForEachStreamOutputTarget(snapshot, [&](uint32_t, DUDI::CBuffer& target, SCloakingResource* record) {
        if (phase == CpuCopyPhase::Pin) {
            static_cast<void>(target.AcquireSubresource(0));
        } else if (record) {
            record->ReleaseCpuResource(target, 0);
        } else {
            static_cast<void>(target.ReleaseSubresource(0));
        }
    });
    ApplyPixelStageResources(phase, lock, snapshot);
    ApplyOutputMergerResources(phase, snapshot);
}

void CDrawTask::Retire()
{
    if (GetLock()) {
        ApplyDrawResources(CpuCopyPhase::Release, *GetLock(), *m_Snapshot, UsesIndices(m_Draw));
    }
    if (m_Pool) {
        m_Pool->Return(m_Snapshot);
    }
}

uint32_t CDrawTask::ApplyBatchUses(CHazardTrackers& trackers, HazardPass pass, IAsyncTask** earliest)
{
    const DUDI::SDrawState& state = *m_Snapshot;
    const uint32_t flags = GetDependencyFlags();
    uint32_t result = 0;
    const auto apply = [&](const DUDI::IResource* copy,
                           uint32_t (SHazardTracker::*step)(IAsyncTask&, bool, IAsyncTask**)) {
        result += trackers.Apply(copy, step, *this, pass, earliest);
    };
    if ((flags & D3D10_DDI_BIND_INDEX_BUFFER) && UsesIndices(m_Draw)) {
        apply(state.IndexBuffer, &SHazardTracker::UseShared);
    }
    if (flags & D3D10_DDI_BIND_VERTEX_BUFFER) {
        for (uint32_t slot = 0; slot < DUDI::kVertexBufferSlots; ++slot) {
            if (ReadsVertexBuffer(state, slot)) {
                apply(state.VertexBuffers[slot].Buffer, &SHazardTracker::UseShared);
            }
        }
    }
    const DUDI::CShaderWithStreamOutput* streamOutput = StreamOutputShader(state);
    if ((flags & D3D10_DDI_BIND_STREAM_OUTPUT) && streamOutput) {
        for (uint32_t target = 0; target < DUDI::kStreamOutputTargets; ++target) {
            if (streamOutput->m_bufferUsed[target]) {
                apply(state.StreamOutput.Targets[target], &SHazardTracker::UseExclusive);
            }
        }
    }
    const bool tessellates = TessellatesPatches(state);
    const auto runsHere = [&](DUDI::Stage stage) {
        return tessellates || (stage != DUDI::Stage::Hull && stage != DUDI::Stage::Domain);
    };
    if (flags & D3D10_DDI_BIND_CONSTANT_BUFFER) {
        // A constant buffer that the inner device copies into, with the CPU copies of constant buffers turned off, is
        // read through its record when the draw runs: the draw waits for the copies queued before it, and the copies
        // after it for the draw.
        for (const DUDI::Stage stage : kCpuStages) {
            const DUDI::SStageBinding& binding = state.Binding(stage);
            if (!runsHere(stage) || !binding.Shader || !binding.ConstantBuffers) {
                continue;
            }
            for (uint32_t slot = 0; slot < binding.ConstantBufferCount; ++slot) {
                const DUDI::CBufferBase* buffer = binding.ConstantBuffers[slot].Buffer;
                if (buffer && ShaderUsesConstantBuffer(*binding.Shader, slot)) {
                    apply(buffer, &SHazardTracker::UseShared);
                }
            }
        }
    }
    if (flags & D3D10_DDI_BIND_SHADER_RESOURCE) {
        // The views of every stage that the draw runs here: a copy or a clear queued before or after the draw of a
        // patch waits for it or is waited for, as it does for the vertex and geometry stages' views, also where the
        // hull or domain stage alone reads the resource.
        for (const DUDI::Stage stage : kCpuStages) {
            const DUDI::SStageBinding& binding = state.Binding(stage);
            if (!runsHere(stage)) {
                continue;
            }
            if (!binding.Shader || !binding.Views) {
                continue;
            }
            for (uint32_t slot = 0; slot < binding.ViewCount; ++slot) {
                const DUDI::CShaderResourceView* view = binding.Views[slot].View;
                if (view && ShaderUsesView(*binding.Shader, slot)) {
                    apply(view->GetResource(), &SHazardTracker::UseShared);
                }
            }
        }
    }
    return result;
}

uint32_t CDrawTask::ApplyOrderedWrites(CHazardTrackers& trackers, HazardPass pass, IAsyncTask** earliest)
{
    const DUDI::SDrawState& state = *m_Snapshot;
    if (!RasterizesTargets(state)) {
        return 0;
    }
    uint32_t result = 0;
    if (GetDependencyFlags() & D3D10_DDI_BIND_RENDER_TARGET) {
        for (DUDI::IResourceView* view : state.OutputViews) {
            result += trackers.Apply(TargetResource(view), &SHazardTracker::UseOrderedWrite, *this, pass, earliest);
        }
    }
    if (GetDependencyFlags() & D3D10_DDI_BIND_DEPTH_STENCIL) {
        result += trackers.Apply(TargetResource(state.DepthStencilView), &SHazardTracker::UseOrderedWrite, *this, pass,
                                 earliest);
    }
    return result;
}

uint32_t CDrawTask::ApplyRegisteredUses(CHazardTrackers& trackers, HazardPass pass)
{
    const uint32_t result = ApplyBatchUses(trackers, pass, nullptr);
    return result + ApplyOrderedWrites(trackers, pass, nullptr);
}

uint32_t CDrawTask::CollectReadDependencies(CHazardTrackers& trackers, IAsyncTask** earliest)
{
    return ApplyBatchUses(trackers, HazardPass::Release, earliest);
}

// The ordered writes were registered once for the batch, and go with its last piece.
uint32_t CDrawTask::CollectWriteDependencies(CHazardTrackers& trackers, IAsyncTask** earliest)
{
    return IsLastOfBatch() ? ApplyOrderedWrites(trackers, HazardPass::Release, earliest) : 0;
}

void CDrawTask::Dump() const
{
    DUDI::LogPrintf("CDrawTask ");
    DumpFields();
}

} // namespace D3D10
