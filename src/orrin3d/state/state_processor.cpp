#include "orrin3d/state/state_processor.h"

#include "orrin3d/compiler/passes/shader_compiler.h"
#include "orrin3d/state/record/redundancy_filter.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "orrin3d/transport/command_transport.h"

#include <algorithm>

namespace Orrin3D {

CPublicStateProcessor::CPublicStateProcessor(CContextBase& context)
    : m_Context(context), m_Environment{context.GetAdapter(), LoadHardwareDescription(context.GetAdapter())}
{
}

CPublicStateProcessor::~CPublicStateProcessor() = default;

Status CPublicStateProcessor::Initialize(Plinth::CRef<CStateProcessorCache> cache)
{
    m_ShaderCompiler = CreateShaderCompiler(m_Environment.Adapter, m_Environment.Hardware);
    m_Cache = std::move(cache);
    m_Shadow.reset(new SShadowState);
    m_Current = m_Working = CreateContext();
    m_Stream.reset(new CStateProcessorStream(*this));
    if (!m_ShaderCompiler || !m_Cache || !m_Shadow || !m_Working || !m_Stream) {
        return Status::OutOfMemory;
    }
    RETURN_IF_FAILED(CIndirectStateMemoryManager::Create(m_Context, *this, m_Memory));
    return m_Stream->Initialize();
}

SWelkStateProcessorContext* CPublicStateProcessor::CreateContext()
{
    std::unique_ptr<SWelkStateProcessorContext> record(new SWelkStateProcessorContext(m_Environment));
    if (!record || !m_Records.PushBack(std::move(record))) {
        return nullptr;
    }
    m_Records.Back()->ListsStreamOutput = m_Context.IsDeferred() && !m_Environment.IsRyss();
    InitializeContextRecord(*m_Records.Back());
    return m_Records.Back().get();
}

void CPublicStateProcessor::SelectContext(SWelkStateProcessorContext& record)
{
    if (&record == m_Current) {
        return;
    }
    // A flush that is due concerns the hardware, whichever record draws next.
    const SPendingFlush pending = m_Current->PendingFlush;
    m_Current = &record;
    record.PendingFlush |= pending;
    MarkAllStateDirty();
}

bool CPublicStateProcessor::CopyContext(const SWelkStateProcessorContext& source)
{
    if (&source == m_Current) {
        return false;
    }
    // As when another record is selected, a flush that is due stays due: the copy replaces the state, not what the
    // hardware still has to do.
    const SPendingFlush pending = m_Current->PendingFlush;
    *m_Current = source;
    m_Current->Environment = &m_Environment;
    m_Current->PendingFlush |= pending;
    MarkAllStateDirty();
    return true;
}

void CPublicStateProcessor::DestroyContext(SWelkStateProcessorContext* record)
{
    if (!record || record == m_Working) {
        return;
    }
    if (record == m_Current) {
        SelectContext(*m_Working);
    }
    m_Records.RemoveNode(std::ranges::find(m_Records, record, &std::unique_ptr<SWelkStateProcessorContext>::get));
}

// Binding cannot fail here: the heaps are the first entries of a new batch, and later they are on its list already.
void CPublicStateProcessor::MarkAllStateDirty()
{
    m_Current->MarkAllStateDirty();
    static_cast<void>(m_Memory->BindHeaps());
}

void CPublicStateProcessor::FilterRedundantState()
{
    FilterRedundantImages(*m_Current, m_Shadow->Images);
}

void CPublicStateProcessor::EmitState(CCommandWriter& writer)
{
    EmitAllStateCommands(writer);
    auto& transport = m_Context.GetTransport();
    if (!transport.IsStateWritten()) {
        m_WrittenModes = 0;
    }
    transport.SetStateWritten();
    m_WrittenModes |= ModeBit();
}

// The commands of the render pipeline and of the compute pipeline are apart: a batch that has one has not the other.
bool CPublicStateProcessor::IsStateWritten() const
{
    return m_Context.GetTransport().IsStateWritten() && (m_WrittenModes & ModeBit()) != 0;
}

uint32_t CPublicStateProcessor::GetDeltaStateCommandSize()
{
    return IsStateWritten() ? GetDirtyStateCommandsSize() : GetStateCommandSize();
}

void CPublicStateProcessor::EmitDeltaState(CCommandWriter& writer)
{
    if (IsStateWritten()) {
        EmitDirtyStateCommands(writer);
    } else {
        EmitState(writer);
    }
}

// The write indices of the stream-output buffers stay with the hardware, which went on from them in the batches that
// were submitted; writing them again with all state would write over what those batches streamed.
void CPublicStateProcessor::ReemitBatch()
{
    MarkAllStateDirty();
    m_Stream->ResetStateArea();
}

void CPublicStateProcessor::BatchDropped()
{
    for (const auto& record : m_Records) {
        SDerivedState& derived = record->Derived;
        derived.PipelineSelectWritten = derived.LineCoverageWritten = derived.TextFilterWritten = false;
    }
}

void CPublicStateProcessor::ReemitAfterSubmission()
{
    m_Memory->ResetHeaps();
    MarkAllStateDirty();
}

void CPublicStateProcessor::SetStateAreaSize(uint32_t size)
{
    m_Stream->SetStateAreaSize(size);
}

bool CPublicStateProcessor::CompanionsAreIdle()
{
    return m_Stream->ReleaseIdleBlocks();
}

Status CPublicStateProcessor::BindHeap(HeapKind kind, CIndirectStateHeap& heap)
{
    const uint32_t index = m_Context.GetResourceManager().AddToAllocationList(heap, Access::Read);
    if (index == 0) {
        return Status::NoCommandSpace;
    }
    m_Current->VisitImages([&](auto& images) {
        StateBaseAddressTag& tag = images.StateBaseAddress.Tag;
        if (kind == HeapKind::General) {
            tag.Set(StateBaseAddressTag::GeneralHeap, index);
            tag.Set(StateBaseAddressTag::InstructionHeap, index);
        } else if (kind == HeapKind::Dynamic) {
            tag.Set(StateBaseAddressTag::DynamicHeap, index);
        }
    });
    m_Current->Dirty.Mark(PipelineDirty::StateBaseAddress);
    return Status::Success;
}

void CPublicStateProcessor::MarkHeapDirty(HeapKind kind)
{
    m_Current->Dirty.Mark(kind == HeapKind::General   ? kKernelSelections
                          : kind == HeapKind::Dynamic ? kDynamicStateGroups
                                                      : kBindingTableGroups);
}

void CPublicStateProcessor::InvalidateStateCaches()
{
    m_Current->RequestFlush(Flush::InstructionCache | Flush::ConstantCache);
}

void CPublicStateProcessor::AddActiveQuery()
{
    if (m_ActiveQueryCount++ == 0) {
        Record().Dirty.Mark(KernelGroup::Multisample);
    }
}

void CPublicStateProcessor::RemoveActiveQuery()
{
    if (m_ActiveQueryCount != 0 && --m_ActiveQueryCount == 0) {
        Record().Dirty.Mark(KernelGroup::Multisample);
    }
}

} // namespace Orrin3D
