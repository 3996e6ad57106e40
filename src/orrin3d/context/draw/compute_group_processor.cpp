#include "orrin3d/context/draw/compute_group_processor.h"

#include "orrin3d/context/context.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/state/stream/state_processor_stream.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {
namespace {

constexpr uint32_t kDimensions = 3;

// How a thread group of the bound kernel is spread over hardware threads.
struct SGroupShape {
    uint32_t LaneCount;
    uint32_t SimdWidth;
    std::array<uint32_t, 3> ThreadCounters;
};

Status GetGroupShape(const CPublicStateProcessor& state, SGroupShape& shape)
{
    const CComputeShader* shader = state.Record().ComputeShader;
    const SKernelDescription* kernel = state.Cache().GetCurrentKernel(ShaderStage::Compute);
    if (!shader || !kernel || kernel->SimdWidth == 0) {
        return Status::Failed;
    }
    const auto [x, y, z] = shader->Description().ThreadGroupSize.value_or(std::array{1u, 1u, 1u});
    shape = {x * y * z, kernel->SimdWidth, kernel->ThreadCounters};
    return Status::Success;
}

// The lanes of a group fill its hardware threads in order, so only the last thread can have idle ones. A group of
// more threads than one counter of the walker reaches is spread over its three counters as the kernel chose, the
// same for a direct and an indirect walk.
WalkerCommand MakeWalker(const SGroupShape& group)
{
    const uint32_t lanesInLastThread = group.LaneCount % group.SimdWidth;
    WalkerCommand walker;
    walker.Set(walker.SimdCode, std::countr_zero(group.SimdWidth / 8));
    walker.Set(walker.LastThreadMask, Plinth::LowBits(lanesInLastThread ? lanesInLastThread : group.SimdWidth));
    walker.Set(walker.LastThreadX, group.ThreadCounters[0]);
    walker.Set(walker.LastThreadZ, group.ThreadCounters[1]);
    walker.Set(walker.LastThreadY, group.ThreadCounters[2]);
    return walker;
}

} // namespace

Status CRyssComputeGroupProcessor::Initialize()
{
    const SPrivateSurfaceDescription scratch = {.Dimension = ResourceKind::Surface1D,
                                                .Use = PrivateSurfaceUse::Color,
                                                .Width = 2,
                                                .BitsPerElement = 32,
                                                .Usage = Binding::Primary,
                                                .Tiling = Tiling::Linear};
    return CPrivate2DResource::Create(m_Context.GetResourceManager(), scratch, m_Scratch);
}

uint32_t CRyssComputeGroupProcessor::GetDispatchSize() const
{
    return PayloadLoadCommand::kSize + WalkerCommand::kSize + MediaStateFlushCommand::kSize +
           ArbitrationCheckCommand::kSize + 2 * m_Context.GetCommandProcessor().GetPipeControlSize();
}

uint32_t CRyssComputeGroupProcessor::GetDispatchIndirectSize() const
{
    const CCommandProcessor& commands = m_Context.GetCommandProcessor();
    const uint32_t load = commands.GetRegisterLoadFromMemorySize();
    const uint32_t saveAndRestore = commands.kRegisterStoreSize + load + commands.GetPipeControlSize();
    // Room for the inversion of the application's predicate, which is written only while one is set.
    const uint32_t predicate = 3 * commands.kRegisterLoadImmediateSize + commands.GetPredicateSize() +
                               kDimensions * (load + commands.GetPredicateSize());
    return GetDispatchSize() + kDimensions * load + saveAndRestore + predicate;
}

Status CRyssComputeGroupProcessor::EmitDispatch(CCommandWriter& writer, uint32_t x, uint32_t y, uint32_t z)
{
    if (x == 0 || y == 0 || z == 0) {
        return Status::Success;
    }
    SGroupShape group;
    RETURN_IF_FAILED(GetGroupShape(m_Context.GetStateProcessor(), group));
    WalkerCommand walker = MakeWalker(group);
    walker.Set(walker.Predicated, m_Predicated);
    walker.Set(walker.GroupCountX, x);
    walker.Set(walker.GroupCountY, y);
    walker.Set(walker.GroupCountZ, z);
    return WriteWalk(writer, walker);
}

Status CRyssComputeGroupProcessor::EmitDispatchIndirect(CCommandWriter& writer, CResource& arguments, uint32_t offset)
{
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    CCommandProcessor& commands = m_Context.GetCommandProcessor();
    SAllocationAddress scratch, counts;
    RETURN_IF_FAILED(resources.ReferenceResource(*m_Scratch, Access::Write, scratch));
    RETURN_IF_FAILED(resources.ReferenceResource(arguments, Access::Read, counts));
    counts.Offset = offset;

    // Some processors hang on a walk over no groups.
    const bool skipsEmptyWalk = m_Context.GetAdapter().Has(Platform::Workaround::SkipEmptyIndirectDispatch);
    if (skipsEmptyWalk) {
        commands.WriteRegisterStore(writer, scratch, Register::PredicateResult);
        PredicateOnGroupCounts(writer, counts);
    }
    for (uint32_t byte = 0; byte < kDimensions * sizeof(uint32_t); byte += sizeof(uint32_t)) {
        commands.WriteRegisterLoadFromMemory(writer, counts + byte, Register::DispatchGroupCounts + byte);
    }

    SGroupShape group;
    RETURN_IF_FAILED(GetGroupShape(m_Context.GetStateProcessor(), group));
    WalkerCommand walker = MakeWalker(group);
    walker.Set(walker.Indirect, true);
    walker.Set(walker.Predicated, skipsEmptyWalk || m_Predicated);
    RETURN_IF_FAILED(WriteWalk(writer, walker));

    if (skipsEmptyWalk) {
        commands.WriteRegisterLoadFromMemory(writer, scratch, Register::PredicateResult);
        commands.WritePipeControl(writer, Flush::StreamerStall);
    }
    return Status::Success;
}

// Sets the predicate unless one of the counts is zero. The walk then runs under this predicate alone, so while the
// application has one set it must still skip the walk: its predicate is inverted first and taken into the sum of the
// zero counts, and the walk runs only when the application's predicate allowed it and no count is zero.
void CRyssComputeGroupProcessor::PredicateOnGroupCounts(CCommandWriter& writer, SAllocationAddress counts) const
{
    const CCommandProcessor& commands = m_Context.GetCommandProcessor();
    if (m_Predicated) {
        commands.WriteLoadRegisterImmediate(writer, Register::PredicateSource0, 0);
        commands.WriteLoadRegisterImmediate(writer, Register::PredicateSource1, 0);
        commands.WritePredicate(writer, PredicateLoad::LoadInverted, PredicateCombine::And,
                                PredicateCompare::SourcesEqual);
    } else {
        commands.WriteLoadRegisterImmediate(writer, Register::PredicateResult, 0);
    }
    for (uint32_t dimension = 0; dimension < kDimensions; ++dimension) {
        commands.WriteRegisterLoadFromMemory(writer, counts + dimension * sizeof(uint32_t), Register::PredicateSource0);
        if (dimension == 0) {
            commands.WriteLoadRegisterImmediate(writer, Register::PredicateSource1, 0);
        }
        commands.WritePredicate(writer,
                                dimension + 1 == kDimensions ? PredicateLoad::LoadInverted : PredicateLoad::Load,
                                PredicateCombine::Or, PredicateCompare::SourcesEqual);
    }
}

Status CRyssComputeGroupProcessor::WriteWalk(CCommandWriter& writer, const WalkerCommand& walker)
{
    CStateProcessorStream::SComputePayload payload;
    RETURN_IF_FAILED(m_Context.GetStateProcessor().Stream().GetComputePayload(payload));
    if (payload.Size != 0) {
        PayloadLoadCommand load;
        load.Set(load.Size, payload.Size);
        load.Set(load.Offset, payload.Offset);
        writer.Write(load);
    }
    m_Context.GetCommandProcessor().WritePipeControl(writer, Flush::Everything);
    writer.Write(walker);
    writer.Write(MediaStateFlushCommand());
    writer.Write(ArbitrationCheckCommand());

    // The fence that is announced here must not also be given to the work that follows.
    CPrivateResourceManager& resources = m_Context.GetResourceManager();
    resources.AdvanceFence();
    resources.StampBoundResources();
    resources.WriteResourceValue(writer, 0);
    resources.AdvanceFence();
    return Status::Success;
}

} // namespace Orrin3D
