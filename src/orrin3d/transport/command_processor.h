#pragma once

#include "orrin3d/hardware/control_commands.h"
#include "orrin3d/hardware/flush_flags.h"
#include "orrin3d/hardware/primitive_topology.h"
#include "orrin3d/hardware/state/cache_configuration.h"
#include "orrin3d/transport/context_base.h"

namespace Orrin3D {

// What a pipe control writes when the work before it is done.
struct SPostSync {
    PostSyncOperation Operation = PostSyncOperation::None;
    SAllocationAddress Target;
    uint64_t Value = 0;
};

// Writes the streamer's own commands into reserved space. Every writer produces a fixed number of bytes, which the
// size beside it tells; what a generation cannot do has size 0.
class CCommandProcessor : public Plinth::CObject<CAllocator> {
public:
    // No-ops in front of a tag, which the kernel-mode driver may overwrite with commands of its own.
    static constexpr uint32_t kLeadInSize = 64;
    static constexpr uint32_t kTaggedPrefixSize = kLeadInSize + AddressTag::kSize;

    static constexpr uint32_t kRegisterLoadImmediateSize = RegisterLoadImmediateCommand::kSize;
    static constexpr uint32_t kValueStoreSize = kTaggedPrefixSize + ValueStoreCommand::kSize;
    static constexpr uint32_t kRegisterStoreSize = kTaggedPrefixSize + RegisterStoreCommand::kSize;
    static constexpr uint32_t kPerformanceReportSize = kTaggedPrefixSize + PerformanceReportCommand::kSize;
    static constexpr uint32_t kBatchBufferStartSize = AddressTag::kSize + BatchBufferStartCommand::kSize;

    explicit CCommandProcessor(CContextBase& context) : m_Context(context) {}

    virtual uint32_t GetPipeControlSize() const = 0;
    void WritePipeControl(CCommandWriter& writer, FlushFlags flags) { WritePipeControlToAllocation(writer, flags, {}); }
    virtual void WritePipeControlToAllocation(CCommandWriter& writer, FlushFlags flags, const SPostSync& postSync) = 0;

    // A write that nobody reads, for the pipe controls that must have one.
    SPostSync GetScratchWrite() const;

    // A batch is about to be submitted, which stalls the streamer as a pipe control would.
    virtual void ResetPipeControlCounter() {}

    void WriteLoadRegisterImmediate(CCommandWriter& writer, Register target, uint32_t value) const;
    void WriteValueStore(CCommandWriter& writer, SAllocationAddress target, uint64_t value) const;
    void WriteRegisterStore(CCommandWriter& writer, SAllocationAddress target, Register source) const;
    void WritePerformanceReport(CCommandWriter& writer, SAllocationAddress target) const;
    void WriteBatchBufferStart(CCommandWriter& writer, uint32_t address) const;

    virtual uint32_t GetRegisterLoadFromMemorySize() const { return 0; }
    virtual void WriteRegisterLoadFromMemory(CCommandWriter&, SAllocationAddress, Register) const {}

    virtual uint32_t GetPredicateSize() const { return 0; }
    virtual void WritePredicate(CCommandWriter&, PredicateLoad, PredicateCombine, PredicateCompare) const {}

    // One word each.
    void WriteArbitrationOnOff(CCommandWriter& writer, bool enable) const;
    void WriteBatchBufferEnd(CCommandWriter& writer) const;
    void WriteMarker(CCommandWriter& writer, bool writeIdentifier, uint32_t identifier) const;

    // The bare commands, for memory whose graphics address is known.
    void WriteValueStoreAt(CCommandWriter& writer, uint32_t address, uint64_t value) const;
    void WriteRegisterStoreAt(CCommandWriter& writer, uint32_t address, Register source) const;
    void WritePerformanceReportAt(CCommandWriter& writer, uint32_t address) const;
    virtual void WriteRegisterLoadFromMemoryAt(CCommandWriter&, uint32_t, Register) const {}

protected:
    // A pipe control and the place where it writes.
    struct SPipeControl {
        PipeControlCommand Command;
        SAllocationAddress Target;

        void SetPostSync(const SPostSync& postSync);
        void SetReadCaches(FlushFlags flags);
    };

    CContextBase& m_Context;
};

class CWelkCommandProcessor : public CCommandProcessor {
public:
    using CCommandProcessor::CCommandProcessor;

    uint32_t GetPipeControlSize() const override;
    void WritePipeControlToAllocation(CCommandWriter& writer, FlushFlags flags, const SPostSync& postSync) override;
};

class CRyssCommandProcessor : public CCommandProcessor {
public:
    static constexpr uint32_t kCacheConfigurationSize = 3 * kRegisterLoadImmediateSize;

    using CCommandProcessor::CCommandProcessor;

    uint32_t GetPipeControlSize() const override;
    void WritePipeControlToAllocation(CCommandWriter& writer, FlushFlags flags, const SPostSync& postSync) override;
    void ResetPipeControlCounter() override { m_PipeControlCounter = 0; }

    uint32_t GetRegisterLoadFromMemorySize() const override;
    void WriteRegisterLoadFromMemory(CCommandWriter& writer, SAllocationAddress source, Register target) const override;
    void WriteRegisterLoadFromMemoryAt(CCommandWriter& writer, uint32_t address, Register target) const override;

    uint32_t GetPredicateSize() const override { return PredicateCommand::kSize; }
    void WritePredicate(CCommandWriter& writer, PredicateLoad load, PredicateCombine combine,
                        PredicateCompare compare) const override;

    void WriteCacheConfiguration(CCommandWriter& writer, const SCacheConfiguration& configuration) const;
    void WriteTopologyFilter(CCommandWriter& writer, PrimitiveTopology topology) const;
    void ClearTopologyFilter(CCommandWriter& writer) const;
    void WriteRangeCommand(CCommandWriter& writer, uint32_t low, uint32_t high) const;

private:
    void CountPipeControl(PipeControlCommand& command);

    uint32_t m_PipeControlCounter = 0;
};

Status CreateCommandProcessor(CContextBase& context, Plinth::CRef<CCommandProcessor>& processor);

} // namespace Orrin3D
