/*
 * Writes draw commands for both generations, with the vertex count taken from the parameters, from
 * stream output or, on Ryss, from registers loaded from memory. The caller sizes a draw with a
 * Get...Size method and then calls the matching Emit method, so what is written has to fit the
 * size given before. Each Emit method passes m_Parameters to the generation's WritePrimitive and
 * ends in FinishDraw, which advances the fence and remembers the vertex count. Welk computes
 * automatic counts on the CPU and, in a deferred context, leaves them to a patch; Ryss lets the
 * GPU load them.
 */
#include "orrin3d/context/draw/primitive_processor.h"

#include "orrin3d/context/context.h"
#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/state/emission/stream_output_builder.h"
#include "orrin3d/transport/buffer_resource.h"
#include "orrin3d/transport/create_object.h"
#include "orrin3d/transport/generation_factory.h"

#include <algorithm>

namespace Orrin3D {
namespace {

// Welk's shorter command is padded to the same length.
constexpr uint32_t kPrimitiveSize = RyssPrimitiveCommand::kSize;

const SInputAssembly& GetInput(CContext& context)
{
    return context.GetStateProcessor().Record().Input;
}

// Sets just the fields that both generations have. The topology comes from the state record at the
// time of writing, the rest from the parameters; where the count comes from is set by the calling
// WritePrimitive.
template <typename Command>
Command MakePrimitive(CContext& context, const SDrawParameters& parameters)
{
    Command command;
    command.Set(Command::Topology, GetTopologyCode(GetInput(context).Topology));
    command.Set(Command::Indexed, parameters.Indexed);
    command.Set(Command::VertexCount, parameters.VertexCount);
    command.Set(Command::StartVertex, parameters.StartVertex);
    command.Set(Command::InstanceCount, parameters.InstanceCount);
    command.Set(Command::StartInstance, parameters.StartInstance);
    command.Set(Command::BaseVertex, parameters.BaseVertex);
    return command;
}

// The vertex count of an automatic draw that a Welk list records, counted each time the list runs from what the work
// before it streamed into the buffer, as the immediate context counts its own.
class CListedAutomaticDraw final : public IRecordedPatch {
public:
    CListedAutomaticDraw(CResource& buffer, CBufferState& counters, const SVertexBufferBinding& binding,
                         SStreamedCounterLayout layout, uint32_t position)
        : m_Buffer(&buffer), m_Counters(&counters), m_Offset(binding.Offset), m_Stride(binding.Stride),
          m_Layout(layout), m_Position(position)
    {
    }

    // Has to run before Update, which writes the count stored here. Only the resource manager is
    // taken from the context: offset, stride and counter layout were saved at recording, so the
    // state bound when the list runs has no influence.
    Status Prepare(CContextBase& context) override
    {
        const CStreamBufferResource* buffer = AsOriginalStreamBuffer(m_Buffer.Get());
        const CResource* counters = m_Counters->GetResource();
        if (!buffer || !counters) {
            return Status::Failed;
        }
        uint32_t streamed = 0;
        RETURN_IF_FAILED(CStreamedCounts(context.GetResourceManager(), m_Layout).ReadLargestCount(*counters, streamed));
        m_Count = CountStreamedVertices(buffer->Fill(), streamed, m_Offset, m_Stride);
        return Status::Success;
    }

    // Only the vertex count of the command at the recorded position changes; its other fields stay
    // as recorded.
    void Update(std::span<std::byte> commands) const override
    {
        PatchField(commands, m_Position, WelkPrimitiveCommand::VertexCount, m_Count);
    }

private:
    // The patch holds its own references, since other buffers may be bound by the time the list
    // runs.
    Plinth::CRef<CResource> m_Buffer;
    Plinth::CRef<CBufferState> m_Counters;
    uint32_t m_Offset;
    uint32_t m_Stride;
    SStreamedCounterLayout m_Layout;
    uint32_t m_Position;
    uint32_t m_Count = 0;
};

// Welk cannot load draw parameters from memory, so the CPU has to read how much was streamed out.
class CWelkPrimitiveProcessor : public CPublicPrimitiveProcessor {
public:
    using CPublicPrimitiveProcessor::CPublicPrimitiveProcessor;

    // The CPU supplies the count, so an automatic draw takes no more room than a plain one.
    uint32_t GetDrawAutoSize() const override { return GetDrawSize(); }
    Status EmitDrawAuto(CCommandWriter& writer) override;
    bool CountsRecordedDrawAutoWhenListRuns() const override { return true; }
    // Without loads from memory there is no indirect draw on Welk: nothing to reserve, and
    // emitting one fails.
    uint32_t GetDrawIndirectSize() const override { return 0; }
    Status EmitDrawIndirect(CCommandWriter&, CResource&, uint32_t) override { return Status::Failed; }

private:
    void WritePrimitive(CCommandWriter& writer, const SDrawParameters& parameters, CountSource source) const override;
    Status CountStreamedVertices(const SInputAssembly& input, uint32_t& count) const;
    Status ListAutomaticDraw(const SInputAssembly& input, const CCommandWriter& writer);
};

void CWelkPrimitiveProcessor::WritePrimitive(CCommandWriter& writer, const SDrawParameters& parameters,
                                             CountSource source) const
{
    auto command = MakePrimitive<WelkPrimitiveCommand>(m_Context, parameters);
    command.Set(command.UsesStreamedCount, source == CountSource::StreamOutput);
    writer.Write(command);
    // GetDrawMultipleSize counts kPrimitiveSize for each draw on both generations, so the padding
    // makes up the difference.
    writer.WriteZeros(kPrimitiveSize - command.kSize);
}

Status CWelkPrimitiveProcessor::EmitDrawAuto(CCommandWriter& writer)
{
    const SInputAssembly& input = GetInput(m_Context);
    // Zero is also what a deferred context writes into the command, until the patch fills in the
    // real count.
    m_Parameters.VertexCount = m_Parameters.StartVertex = 0;

    // What a deferred context records has not run yet: its count is written when the list runs. The processor's own
    // count is that of what slot 0 streamed since it was last set, which knows neither where the buffer started nor
    // the vertex buffer's offset.
    const bool counts = input.VertexBuffer0Counters != nullptr;
    // The patch has to be recorded before WritePrimitive, because it takes the writer's current
    // position as that of the command.
    if (counts && m_Context.IsDeferred()) {
        RETURN_IF_FAILED(ListAutomaticDraw(input, writer));
    } else if (counts) {
        RETURN_IF_FAILED(CountStreamedVertices(input, m_Parameters.VertexCount));
    }
    // With counters the count is already in the command, or will be patched into it, so the
    // processor must not use its own.
    WritePrimitive(writer, m_Parameters, counts ? CountSource::Parameters : CountSource::StreamOutput);
    // The count is reported as unknown even where the CPU has just computed it, so that automatic
    // draws look the same on either path.
    FinishDraw(writer, kUnknownVertexCount);
    return Status::Success;
}

// Records a patch for the command that the caller writes next. Slot 0 must hold a stream buffer,
// or the draw fails here, before any command is written.
Status CWelkPrimitiveProcessor::ListAutomaticDraw(const SInputAssembly& input, const CCommandWriter& writer)
{
    CResource* buffer = input.VertexBuffers[0].Resource.Get();
    if (!buffer || !AsStreamBuffer(buffer)) {
        return Status::Failed;
    }
    Plinth::CRef<CListedAutomaticDraw> draw;
    RETURN_IF_FAILED(CreateObject<CListedAutomaticDraw>(
        draw, *buffer, *input.VertexBuffer0Counters, input.VertexBuffers[0],
        m_Context.GetStateProcessor().GetStreamedCounterLayout(), m_Context.GetTransport().PositionOf(writer)));
    return m_Context.GetTransport().RecordPatch(*draw);
}

// The immediate counterpart of CListedAutomaticDraw::Prepare: it reads the counters now, through
// the state processor, and leaves the count untouched on failure.
Status CWelkPrimitiveProcessor::CountStreamedVertices(const SInputAssembly& input, uint32_t& count) const
{
    const CResource* counters = input.VertexBuffer0Counters->GetResource();
    const SVertexBufferBinding& binding = input.VertexBuffers[0];
    const CStreamBufferResource* buffer = AsStreamBuffer(binding.Resource.Get());
    if (!counters || !buffer) {
        return Status::Failed;
    }
    uint32_t streamed = 0;
    RETURN_IF_FAILED(m_Context.GetStateProcessor().ReadLargestStreamedCount(*counters, streamed));
    // Qualified, because the member function of the same name hides the free one.
    count = Orrin3D::CountStreamedVertices(buffer->Fill(), streamed, binding.Offset, binding.Stride);
    return Status::Success;
}

// Loads counts into registers on the GPU, so the CPU never reads them and the same commands serve
// immediate and deferred contexts without a patch.
class CRyssPrimitiveProcessor : public CPublicPrimitiveProcessor {
public:
    using CPublicPrimitiveProcessor::CPublicPrimitiveProcessor;

    uint32_t GetDrawAutoSize() const override;
    Status EmitDrawAuto(CCommandWriter& writer) override;
    uint32_t GetDrawIndirectSize() const override;
    Status EmitDrawIndirect(CCommandWriter& writer, CResource& arguments, uint32_t offset) override;

private:
    // One value of an indirect draw: its byte offset from the start of the arguments, and the
    // register that receives it.
    struct SArgument {
        uint32_t Offset;
        Register Target;
    };

    void WritePrimitive(CCommandWriter& writer, const SDrawParameters& parameters, CountSource source) const override;
    std::span<const SArgument> GetArguments() const;
};

void CRyssPrimitiveProcessor::WritePrimitive(CCommandWriter& writer, const SDrawParameters& parameters,
                                             CountSource source) const
{
    auto command = MakePrimitive<RyssPrimitiveCommand>(m_Context, parameters);
    command.Set(command.Predicated, m_Predicated);
    // At most one of these two flags is set. With CountSource::Parameters neither is, and the draw
    // uses the count in the command itself.
    command.Set(command.Indirect, source == CountSource::Registers);
    command.Set(command.UsesEndOffset, source == CountSource::StreamOutput);
    writer.Write(command);
}

uint32_t CRyssPrimitiveProcessor::GetDrawAutoSize() const
{
    // The load is counted even when no counters are bound, since EmitDrawAuto then writes zeros of
    // the same length.
    const CCommandProcessor& commands = m_Context.GetCommandProcessor();
    return commands.GetPipeControlSize() + commands.GetRegisterLoadFromMemorySize() + GetDrawSize();
}

Status CRyssPrimitiveProcessor::EmitDrawAuto(CCommandWriter& writer)
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    const CCommandProcessor& commands = m_Context.GetCommandProcessor();
    const CBufferState* view = GetInput(m_Context).VertexBuffer0Counters.Get();
    CResource* counters = view ? view->GetResource() : nullptr;

    SAllocationAddress endOffset;
    // Without counters this step succeeds and endOffset stays unused.
    RETURN_IF_FAILED(counters ? resources.ReferenceResource(*counters, Access::Write, endOffset) : Status::Success);

    // Stream output must have stored its offset before the streamer loads it.
    resources.WriteResourceValueAt16(writer, Flush::StreamerStall);
    if (counters) {
        commands.WriteRegisterLoadFromMemory(writer, endOffset, Register::PrimitiveEndOffset);
    } else {
        // Fills the place of the load, so that the length written still matches GetDrawAutoSize.
        writer.WriteZeros(commands.GetRegisterLoadFromMemorySize());
    }
    WritePrimitive(writer, m_Parameters, CountSource::StreamOutput);
    FinishDraw(writer, kUnknownVertexCount);
    return Status::Success;
}

// The list depends on m_Parameters.Indexed, which must therefore not change between
// GetDrawIndirectSize and EmitDrawIndirect: a plain draw has four loads, an indexed one five.
std::span<const CRyssPrimitiveProcessor::SArgument> CRyssPrimitiveProcessor::GetArguments() const
{
    using enum Register;
    static constexpr SArgument kPlain[] = {{8, PrimitiveStartVertex},
                                           {0, PrimitiveVertexCount},
                                           {4, PrimitiveInstanceCount},
                                           {12, PrimitiveStartInstance}};
    // The two layouts part at byte 12, which holds the start instance of a plain draw but the base
    // vertex of an indexed one, whose start instance moves to byte 16.
    static constexpr SArgument kIndexed[] = {{8, PrimitiveStartVertex},
                                             {0, PrimitiveVertexCount},
                                             {4, PrimitiveInstanceCount},
                                             {16, PrimitiveStartInstance},
                                             {12, PrimitiveBaseVertex}};
    return m_Parameters.Indexed ? std::span<const SArgument>(kIndexed) : kPlain;
}

uint32_t CRyssPrimitiveProcessor::GetDrawIndirectSize() const
{
    const CCommandProcessor& commands = m_Context.GetCommandProcessor();
    const auto loads = static_cast<uint32_t>(GetArguments().size());
    // The two pipe controls are the flush before the loads and the value write after them;
    // GetDrawSize covers the draw itself.
    return 2 * commands.GetPipeControlSize() + loads * commands.GetRegisterLoadFromMemorySize() + GetDrawSize();
}

Status CRyssPrimitiveProcessor::EmitDrawIndirect(CCommandWriter& writer, CResource& arguments, uint32_t offset)
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    CCommandProcessor& commands = m_Context.GetCommandProcessor();
    SAllocationAddress buffer;
    RETURN_IF_FAILED(resources.ReferenceResource(arguments, Access::Read, buffer));

    // Earlier work may have produced the arguments, so the flush has to come before the loads that
    // read them.
    commands.WritePipeControl(writer, Flush::Everything);
    for (const SArgument& argument : GetArguments()) {
        // With offset 32, an indexed draw reads its vertex count at byte 32, its base vertex at 44
        // and its start instance at 48.
        commands.WriteRegisterLoadFromMemory(writer, buffer + (offset + argument.Offset), argument.Target);
    }
    resources.WriteResourceValueAt16(writer, Flush::StreamerStall);
    WritePrimitive(writer, m_Parameters, CountSource::Registers);
    FinishDraw(writer, kUnknownVertexCount);
    return Status::Success;
}

} // namespace

uint32_t CPublicPrimitiveProcessor::GetDrawMultipleSize(uint32_t count) const
{
    const bool flushes = m_Context.GetAdapter().Has(Platform::Capability::FlushAfterDraw);
    // One flush serves the whole batch: three draws take three times kPrimitiveSize and, where the
    // adapter needs it, a single pipe control.
    return count * kPrimitiveSize + (flushes ? m_Context.GetCommandProcessor().GetPipeControlSize() : 0);
}

void CPublicPrimitiveProcessor::EmitDraw(CCommandWriter& writer)
{
    WritePrimitive(writer, m_Parameters, CountSource::Parameters);
    FinishDraw(writer, m_Parameters.VertexCount);
}

// Draws consecutive ranges of equal length. With 6 vertices from vertex 0 and a count of 3, the
// draws start at 0, 6 and 12, and m_Parameters.StartVertex is left at 18.
void CPublicPrimitiveProcessor::EmitDrawMultiple(CCommandWriter& writer, uint32_t count)
{
    for (uint32_t draw = 0; draw < count; ++draw) {
        WritePrimitive(writer, m_Parameters, CountSource::Parameters);
        m_Parameters.StartVertex += m_Parameters.VertexCount;
    }
    // Called once after the loop, so the batch shares one fence value, and the count remembered is
    // that of a single draw, 6 in the example, not the sum.
    FinishDraw(writer, m_Parameters.VertexCount);
}

// Every Emit method that succeeds ends here. The fence advances before the stamping, so the bound
// resources carry the value of this draw and not that of the one before.
void CPublicPrimitiveProcessor::FinishDraw(CCommandWriter& writer, uint32_t vertexCount)
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    resources.AdvanceFence();
    resources.StampBoundResources();
    if (m_Context.GetAdapter().Has(Platform::Capability::FlushAfterDraw)) {
        m_Context.GetCommandProcessor().WritePipeControl(writer, Flush::Everything);
    }
    m_LastVertexCount = vertexCount;
}

Status CreatePrimitiveProcessor(CContext& context, Plinth::CRef<CPublicPrimitiveProcessor>& processor)
{
    return CreateForGeneration<CWelkPrimitiveProcessor, CRyssPrimitiveProcessor>(context.GetGeneration(), processor,
                                                                                 context);
}

} // namespace Orrin3D
