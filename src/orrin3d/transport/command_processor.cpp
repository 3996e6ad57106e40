/*
 * Encodes the streamer's commands into space that the caller has already reserved. Commands that
 * touch an allocation go out behind a lead-in of zeros and a tag that names the target, while the
 * variants ending in At put a known address into the bare command. For pipe controls, each
 * generation spreads the flush flags and an optional write over a fixed number of slots and fills
 * the unused ones with zeros, so the size asked for beforehand holds whatever the flags are. The
 * factory at the end picks the generation's class.
 */
#include "orrin3d/transport/command_processor.h"

#include "orrin3d/hardware/work_commands.h"
#include "orrin3d/transport/allocation_table.h"
#include "orrin3d/transport/generation_factory.h"
#include "orrin3d/transport/resource_manager.h"
#include "platform/adapter_info.h"

namespace Orrin3D {
namespace {

using Platform::Workaround;

constexpr uint32_t kTaggedPipeControlSize = AddressTag::kSize + PipeControlCommand::kSize;
// One slot each for the guard write, the separate cache flush and the main control, which is the
// most that one request emits.
constexpr uint32_t kWelkPipeControlsPerBlock = 3;
constexpr uint32_t kRyssPipeControlSlotSize = CCommandProcessor::kLeadInSize + kTaggedPipeControlSize;
constexpr uint32_t kRyssPipeControlsPerBlock = 2;

constexpr FlushFlags kTargetCaches = Flush::RenderCache | Flush::DepthCache;

constexpr bool Any(FlushFlags flags, FlushFlags wanted)
{
    return (flags & wanted) != 0;
}

template <typename Command>
void SetValue(Command& command, uint64_t value)
{
    command.Set(Command::ValueLow, value);
    command.Set(Command::ValueHigh, value >> 32);
}

template <typename Command>
Command At(Command command, uint32_t address)
{
    command.SetAligned(Command::Address, address);
    return command;
}

ValueStoreCommand MakeValueStore(uint64_t value)
{
    ValueStoreCommand command;
    SetValue(command, value);
    return command;
}

PerformanceReportCommand MakePerformanceReport(const Platform::SAdapterInfo& adapter)
{
    PerformanceReportCommand command;
    command.Set(command.UsesGlobalAddress, adapter.Has(Workaround::GlobalPerformanceReports));
    return command;
}

// The processor refuses a depth stall beside a flush of the render or depth cache.
void SetTargetCaches(PipeControlCommand& command, FlushFlags flags)
{
    command.Set(command.FlushRenderCache, Any(flags, Flush::RenderCache));
    command.Set(command.FlushDepthCache, Any(flags, Flush::DepthCache));
    // A request for DepthStall with DepthCache therefore yields the flush alone; the stall
    // survives only in a control that flushes neither target cache.
    command.Set(command.DepthStall, Any(flags, Flush::DepthStall) && !Any(flags, kTargetCaches));
}

// The tag repeats the command's first word, so that word must be final before this is called. The
// bytes come to kTaggedPrefixSize plus the command's size, as the size constants in the header
// assume, so the two must change together.
template <typename Command>
void WriteWithLeadIn(CCommandWriter& writer, const Command& command, SAllocationAddress target)
{
    writer.WriteZeros(CCommandProcessor::kLeadInSize);
    writer.Write(AddressTag(command.Words()[0], target));
    writer.Write(command);
}

} // namespace

// Overwrites whatever write the control held; an SPostSync with its defaults removes it. The
// target stays beside the command because it goes into the tag.
void CCommandProcessor::SPipeControl::SetPostSync(const SPostSync& postSync)
{
    Command.Set(Command.PostSync, postSync.Operation);
    SetValue(Command, postSync.Value);
    Target = postSync.Target;
}

// InstructionCache drives two fields, the state cache as well as the instruction cache. Each field
// is set or cleared, so flags from an earlier call do not linger.
void CCommandProcessor::SPipeControl::SetReadCaches(FlushFlags flags)
{
    Command.Set(Command.InvalidateStateCache, Any(flags, Flush::InstructionCache));
    Command.Set(Command.InvalidateInstructionCache, Any(flags, Flush::InstructionCache));
    Command.Set(Command.InvalidateTextureCache, Any(flags, Flush::TextureCache));
    Command.Set(Command.InvalidateConstantCache, Any(flags, Flush::ConstantCache));
    Command.Set(Command.InvalidateVertexCache, Any(flags, Flush::VertexCache));
}

SPostSync CCommandProcessor::GetScratchWrite() const
{
    return {PostSyncOperation::WriteValue,
            {CAllocationTable::kFencePageIndex, offsetof(SFencePage, Scratch)},
            m_Context.GetResourceManager().GetCurrentFence()};
}

void CCommandProcessor::WriteLoadRegisterImmediate(CCommandWriter& writer, Register target, uint32_t value) const
{
    writer.Write(RegisterLoadImmediateCommand(target, value));
}

void CCommandProcessor::WriteValueStore(CCommandWriter& writer, SAllocationAddress target, uint64_t value) const
{
    WriteWithLeadIn(writer, MakeValueStore(value), target);
}

void CCommandProcessor::WriteRegisterStore(CCommandWriter& writer, SAllocationAddress target, Register source) const
{
    WriteWithLeadIn(writer, RegisterStoreCommand(source), target);
}

void CCommandProcessor::WritePerformanceReport(CCommandWriter& writer, SAllocationAddress target) const
{
    WriteWithLeadIn(writer, MakePerformanceReport(m_Context.GetAdapter()), target);
}

// The address is already known, so the tag gets no target and no lead-in precedes it:
// kBatchBufferStartSize counts only the tag and the command.
void CCommandProcessor::WriteBatchBufferStart(CCommandWriter& writer, uint32_t address) const
{
    const BatchBufferStartCommand command = At(BatchBufferStartCommand(), address);
    writer.Write(AddressTag(command.Words()[0]));
    writer.Write(command);
}

void CCommandProcessor::WriteArbitrationOnOff(CCommandWriter& writer, bool enable) const
{
    ArbitrationSwitchCommand command;
    command.Set(command.Enable, enable);
    writer.Write(command);
}

void CCommandProcessor::WriteBatchBufferEnd(CCommandWriter& writer) const
{
    writer.Write(BatchEndCommand());
}

void CCommandProcessor::WriteMarker(CCommandWriter& writer, bool writeIdentifier, uint32_t identifier) const
{
    MarkerCommand command;
    command.Set(command.WritesIdentifier, writeIdentifier);
    command.Set(command.Identifier, identifier);
    writer.Write(command);
}

// Writes neither lead-in nor tag, so the space needed is ValueStoreCommand::kSize and not
// kValueStoreSize.
void CCommandProcessor::WriteValueStoreAt(CCommandWriter& writer, uint32_t address, uint64_t value) const
{
    writer.Write(At(MakeValueStore(value), address));
}

void CCommandProcessor::WriteRegisterStoreAt(CCommandWriter& writer, uint32_t address, Register source) const
{
    writer.Write(At(RegisterStoreCommand(source), address));
}

void CCommandProcessor::WritePerformanceReportAt(CCommandWriter& writer, uint32_t address) const
{
    writer.Write(At(MakePerformanceReport(m_Context.GetAdapter()), address));
}

uint32_t CWelkCommandProcessor::GetPipeControlSize() const
{
    return kWelkPipeControlsPerBlock * kTaggedPipeControlSize;
}

// Emits up to three controls in a fixed order: a guard write that some adapters need first, a
// flush of the target caches when read caches are invalidated too, and the main control with what
// remains. RenderCache together with a read cache, on an adapter without workarounds, gives flush,
// main and one slot of zeros.
void CWelkCommandProcessor::WritePipeControlToAllocation(CCommandWriter& writer, FlushFlags flags,
                                                         const SPostSync& postSync)
{
    const Platform::SAdapterInfo& adapter = m_Context.GetAdapter();
    const bool invalidates = Any(flags, Flush::ReadCaches);
    const bool flushes = Any(flags, kTargetCaches);
    const bool writes = postSync.Operation != PostSyncOperation::None;

    uint32_t slotsLeft = kWelkPipeControlsPerBlock;
    const auto emit = [&](SPipeControl control) {
        control.Command.Set(PipeControlCommand::WelkUsesGlobalAddress, true);
        writer.Write(AddressTag(control.Command.Words()[0], control.Target));
        writer.Write(control.Command);
        --slotsLeft;
    };

    const bool guardsCaches = (invalidates && adapter.Has(Workaround::WriteBeforeCacheInvalidation)) ||
                              (flushes && adapter.Has(Workaround::WriteBeforeCacheFlush));
    if (guardsCaches || (Any(flags, Flush::DepthStall) && adapter.Has(Workaround::WriteBeforeDepthStall))) {
        SPipeControl guard;
        guard.SetPostSync(GetScratchWrite());
        // A guard for the caches always stalls; one needed only for a depth stall does so just
        // where the adapter asks for it.
        guard.Command.Set(PipeControlCommand::StreamerStall,
                          guardsCaches || adapter.Has(Workaround::StallBeforeDepthStall));
        emit(guard);
    }

    // What is flushed must have reached memory before the read caches can fetch it again.
    if (invalidates && flushes) {
        SPipeControl flush;
        SetTargetCaches(flush.Command, flags & kTargetCaches);
        flush.Command.Set(PipeControlCommand::StreamerStall, true);
        emit(flush);
        // With these flags gone the main control does not flush again, and a requested depth
        // stall, which SetTargetCaches would drop beside a flush, can take effect in it.
        flags &= ~kTargetCaches;
    }

    const bool stalls = Any(flags, Flush::StreamerStall) || postSync.Operation == PostSyncOperation::WriteValue ||
                        adapter.Has(Workaround::StallOnEveryPipeControl);
    SPipeControl main;
    main.SetReadCaches(flags);
    SetTargetCaches(main.Command, flags);
    main.Command.Set(PipeControlCommand::StreamerStall, stalls);

    // A pipe control must do something, and a stall needs something to wait for.
    const bool waitsForWork = writes || Any(flags, kTargetCaches | Flush::DepthStall);
    // Empty flags without a write get a scratch write here, as does a lone StreamerStall. An
    // invalidation that does not stall needs none unless the adapter demands it. Both alternatives
    // require that the caller brought no write, so the scratch write never displaces a real one.
    const bool needsWrite = (!waitsForWork && (stalls || !invalidates)) ||
                            (invalidates && !writes && adapter.Has(Workaround::WriteWithCacheInvalidation));
    main.SetPostSync(needsWrite ? GetScratchWrite() : postSync);
    emit(main);

    // Keeps the output at GetPipeControlSize bytes: when only the main control was emitted, two
    // slots of zeros follow it.
    writer.WriteZeros(slotsLeft * kTaggedPipeControlSize);
}

uint32_t CRyssCommandProcessor::GetPipeControlSize() const
{
    return kRyssPipeControlsPerBlock * kRyssPipeControlSlotSize;
}

// Always fills two slots. If the invalidation must wait, the first holds the flushes and stalls
// and the second the invalidation and the caller's write; otherwise the first is zeros and the
// second does everything. The main control thus lies at the same offset either way.
void CRyssCommandProcessor::WritePipeControlToAllocation(CCommandWriter& writer, FlushFlags flags,
                                                         const SPostSync& postSync)
{
    const bool invalidates = Any(flags, Flush::ReadCaches);
    const auto emit = [&](SPipeControl control) {
        control.Command.Set(PipeControlCommand::RyssUsesGlobalAddress, true);
        WriteWithLeadIn(writer, control.Command, control.Target);
    };

    SPipeControl flush;
    SetTargetCaches(flush.Command, flags);
    flush.Command.Set(PipeControlCommand::FlushDataCache, Any(flags, Flush::DataCache));
    flush.Command.Set(PipeControlCommand::StreamerStall, Any(flags, Flush::StreamerStall));

    // What is flushed must have reached memory before the read caches can fetch it again.
    SPipeControl main;
    if ((invalidates && Any(flags, Flush::WriteCaches)) ||
        (Any(flags, Flush::InstructionCache) && m_Context.GetAdapter().Has(Workaround::WriteBeforeCacheInvalidation))) {
        // The stall is forced even if the caller did not ask for it, because the invalidation in
        // the next control relies on the flush being finished.
        flush.Command.Set(PipeControlCommand::StreamerStall, true);
        flush.SetPostSync(GetScratchWrite());
        // Counting comes before emission, since it may set the stall bit in the command.
        CountPipeControl(flush.Command);
        emit(flush);
    } else {
        writer.WriteZeros(kRyssPipeControlSlotSize);
        main = flush;
    }

    // A stall needs something to wait for.
    const bool onlyStalls = Any(flags, Flush::StreamerStall) && !Any(flags, kTargetCaches | Flush::DepthStall) &&
                            postSync.Operation == PostSyncOperation::None;
    main.SetReadCaches(flags);
    main.Command.Set(PipeControlCommand::StallAtScoreboard, Any(flags, Flush::ScoreboardStall));
    main.SetPostSync(onlyStalls ? GetScratchWrite() : postSync);

    // A pure invalidation, with no scoreboard stall, depth stall or write, does not count towards
    // the stall interval. The fields are read back from the command, so this has to follow the
    // settings above.
    const PipeControlCommand& command = main.Command;
    if (!invalidates || command.Get(command.StallAtScoreboard) || command.Get(command.DepthStall) ||
        command.Get(command.PostSync)) {
        CountPipeControl(main.Command);
    }
    emit(main);
}

// The counter moves only on adapters with the workaround, since the test short-circuits. From
// zero, three calls leave the command alone and the fourth, 4 % 4 == 0, sets its stall. A control
// that already stalls is counted like the others.
void CRyssCommandProcessor::CountPipeControl(PipeControlCommand& command)
{
    constexpr uint32_t kStallInterval = 4;
    if (m_Context.GetAdapter().Has(Workaround::StallEveryFourthPipeControl) &&
        ++m_PipeControlCounter % kStallInterval == 0) {
        command.Set(command.StreamerStall, true);
    }
}

uint32_t CRyssCommandProcessor::GetRegisterLoadFromMemorySize() const
{
    return kTaggedPrefixSize + RegisterLoadFromMemoryCommand::kSize;
}

void CRyssCommandProcessor::WriteRegisterLoadFromMemory(CCommandWriter& writer, SAllocationAddress source,
                                                        Register target) const
{
    WriteWithLeadIn(writer, RegisterLoadFromMemoryCommand(target), source);
}

void CRyssCommandProcessor::WriteRegisterLoadFromMemoryAt(CCommandWriter& writer, uint32_t address,
                                                          Register target) const
{
    writer.Write(At(RegisterLoadFromMemoryCommand(target), address));
}

void CRyssCommandProcessor::WritePredicate(CCommandWriter& writer, PredicateLoad load, PredicateCombine combine,
                                           PredicateCompare compare) const
{
    PredicateCommand command;
    command.Set(command.Load, load);
    command.Set(command.Combine, combine);
    command.Set(command.Compare, compare);
    writer.Write(command);
}

// kCacheConfigurationSize allows for three register loads, so the number of commands made here
// must stay in step with it.
void CRyssCommandProcessor::WriteCacheConfiguration(CCommandWriter& writer,
                                                    const SCacheConfiguration& configuration) const
{
    for (const RegisterLoadImmediateCommand& command : MakeCacheConfigurationCommands(configuration)) {
        writer.Write(command);
    }
}

void CRyssCommandProcessor::WriteTopologyFilter(CCommandWriter& writer, PrimitiveTopology topology) const
{
    TopologyFilterCommand command;
    command.Set(command.Topology, GetTopologyCode(topology));
    writer.Write(command);
}

void CRyssCommandProcessor::ClearTopologyFilter(CCommandWriter& writer) const
{
    writer.Write(TopologyFilterCommand());
}

void CRyssCommandProcessor::WriteRangeCommand(CCommandWriter& writer, uint32_t low, uint32_t high) const
{
    RangeCommand command;
    command.Set(command.Low, low);
    command.Set(command.High, high);
    writer.Write(command);
}

// The processor keeps a reference to the context, so the context must outlive it.
Status CreateCommandProcessor(CContextBase& context, Plinth::CRef<CCommandProcessor>& processor)
{
    return CreateForGeneration<CWelkCommandProcessor, CRyssCommandProcessor>(context.GetGeneration(), processor,
                                                                             context);
}

} // namespace Orrin3D
