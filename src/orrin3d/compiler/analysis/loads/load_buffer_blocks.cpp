/*
 * Groups buffer loads whose addresses differ only by a literal, one block at a time. It first
 * walks the whole block, traces each eligible load's address to a base value, channel and offset,
 * and files the load under a key that leaves the offset out. Only then does it rewrite: two to
 * four loads get one grouped load and a channel split at the first of them, and four moves rebuild
 * each old load's result under its own value number.
 */
#include "orrin3d/compiler/analysis/loads/load_buffer_blocks.h"

#include "orrin3d/compiler/analysis/loads/channel_trace.h"
#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/sample.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kGroupSize = 4; // the addresses that one grouped message takes
// The grouped message is laid out for the surface at this entry of the binding table alone.
constexpr uint32_t kGroupedBindingTableIndex = 1;

// Gives null for a load that cannot be grouped. Address and result must be one value each, because
// the tracing and the gathering moves read only the first value of either.
const COrvCPSampleInstruction* AsBufferLoad(const COrvLIRInstruction& instruction)
{
    const auto* load = instruction.As<COrvCPSampleInstruction>();
    const bool isGroupable = load && load->Is(ParallelSampleOp::LOAD_L) && !load->GetShape().DynamicResource &&
                             load->Destination().Size() == 1 && load->Source().Size() == 1 && !load->IsPredicated();
    return isGroupable ? load : nullptr;
}

// Loads that may share a message.
struct SLoadGroupKey {
    uint32_t Resource;
    uint32_t Sampler;
    SLIRFlags Flags;
    uint32_t ChannelGroup;
    uint32_t ExecWidth;
    ValueNumber Base;
    uint32_t Channel;

    bool operator==(const SLoadGroupKey&) const = default;
};

// The loads of one block that read one buffer from one base, in the order of the code.
class COrvLoadBufferBlock {
public:
    explicit COrvLoadBufferBlock(const SLoadGroupKey& key) : m_Key(key) {}

    const SLoadGroupKey& GetKey() const { return m_Key; }

    void AddLoad(uint32_t offset, COrvCPSampleInstruction& load) { m_Loads.push_back({offset, &load}); }
    uint32_t GetLoadCount() const { return static_cast<uint32_t>(m_Loads.size()); }
    uint32_t GetOffset(uint32_t i) const { return m_Loads[i].first; }
    COrvCPSampleInstruction& GetLoad(uint32_t i) const { return *m_Loads[i].second; }

private:
    SLoadGroupKey m_Key;
    std::vector<std::pair<uint32_t, COrvCPSampleInstruction*>> m_Loads;
};

class CLoadGrouping {
public:
    CLoadGrouping(COrvKernelFunctionList& kernel, const COrvCodeGeneratorContext& context, COrvLIRBasicBlock& block)
        : m_Kernel(kernel), m_Context(context), m_Block(block)
    {
    }

    void Run()
    {
        // Collecting ends before any rewriting starts, since replacing a group removes
        // instructions from the list that is walked here.
        Collect();
        for (const COrvLoadBufferBlock& loads : m_Records) {
            // A load left alone needs no group.
            for (uint32_t first = 0; first + 1 < loads.GetLoadCount(); first += kGroupSize) {
                // Six loads give the groups 0 to 3 and 4 to 5. With five, the fifth stays as it
                // is, because 4 + 1 is not below 5.
                ReplaceGroup(loads, first, std::min(first + kGroupSize, loads.GetLoadCount()));
            }
        }
    }

private:
    void Collect()
    {
        for (COrvLIRInstruction& instruction : m_Block.Instructions) {
            const COrvCPSampleInstruction* load = AsBufferLoad(instruction);
            if (!load || m_Context.GetResourceBindingTableIndex(load->GetResource()) != kGroupedBindingTableIndex) {
                continue;
            }
            const SBufferLoadAddress address = TraceBufferLoadAddress(*load);
            const SLoadGroupKey key = {load->GetResource(),     load->GetSampler(),   load->Flags(),
                                       load->GetChannelGroup(), load->GetExecWidth(), address.Base,
                                       address.Channel};
            auto record = std::ranges::find(m_Records, key, &COrvLoadBufferBlock::GetKey);
            if (record == m_Records.end()) {
                record = m_Records.emplace(m_Records.end(), key);
            }
            record->AddLoad(address.Offset, *instruction.As<COrvCPSampleInstruction>());
        }
    }

    // The grouped load returns one register for each channel of the loads, which holds that channel of load k in its
    // channel k. Each load's result is gathered from those, a channel at a time.
    void ReplaceGroup(const COrvLoadBufferBlock& loads, uint32_t first, uint32_t end)
    {
        const SLoadGroupKey& key = loads.GetKey();
        COrvCPSampleInstruction& head = loads.GetLoad(first);
        COrvShaderSymbolTable& symbols = m_Kernel.Symbols();
        const ValueNumber returned = symbols.NewValue(kComponentCount);
        // The four numbers are consecutive, so channels + c names the split register of channel c.
        const ValueNumber channels = symbols.NewValue(kComponentCount);

        auto grouped = CreateCPSampleInstruction(head.GetContext(), ParallelSampleOp::LOAD_L_SIMD8, key.ExecWidth, 1);
        grouped->SetDestination(0, returned);
        // The head's own address was traced to this base, so the base is defined ahead of the
        // grouped load even if a later load computes its add further down.
        grouped->SetSource(0, key.Base);
        grouped->Source(0).Swizzle = SILSwizzle::Replicate(key.Channel);
        grouped->Source(grouped->GetHeaderSource()) = head.Source(head.GetHeaderSource());
        grouped->SetResource(key.Resource);
        grouped->SetSampler(key.Sampler);
        grouped->Flags() = key.Flags;
        grouped->SetChannelGroup(key.ChannelGroup);
        for (uint32_t i = first; i < end; ++i) {
            // The slot is the load's place in the group, the same number by which GatherResult
            // selects: in a group that starts at 4, load 5 has its offset in slot 1 and its result
            // in channel 1.
            grouped->RecordSourceLiteral(i - first, loads.GetOffset(i));
        }
        m_Block.Insert(&head, std::move(grouped), m_Kernel.ValueTable());

        auto split =
            CreateSplitInstruction(head.GetContext(), SplitOp::CHANNELSPLITREG, key.ExecWidth, kComponentCount, 1);
        split->SetSource(0, returned);
        for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
            split->SetDestination(channel, channels + channel);
        }
        split->SetChannelGroup(key.ChannelGroup);
        m_Block.Insert(&head, std::move(split), m_Kernel.ValueTable());

        // This has to come last, because its first pass removes the head, which marks the place
        // for both insertions above.
        for (uint32_t i = first; i < end; ++i) {
            GatherResult(loads.GetLoad(i), channels, i - first);
        }
    }

    // In SSA form each channel's move writes a value of its own on top of the one before.
    void GatherResult(COrvCPSampleInstruction& load, ValueNumber channels, uint32_t position)
    {
        const ValueNumber result = load.Destination().Value();
        ValueNumber previous = kNoValue;
        for (uint32_t channel = 0; channel < kComponentCount; ++channel) {
            // The last move takes over the load's own value number, so readers of the result need
            // no change; the three before it write new values.
            const ValueNumber written = channel + 1 == kComponentCount ? result : m_Kernel.Symbols().NewValue();
            auto move = CreateCPALUInstruction(load.GetContext(), ParallelOp::IMOV, load.GetExecWidth());
            move->SetDestination(0, written);
            move->SetSource(0, channels + channel);
            move->Source(0).Swizzle = SILSwizzle::Replicate(position);
            move->Flags() = load.Flags();
            move->SetChannelGroup(load.GetChannelGroup());
            if (previous != kNoValue) {
                // The first move keeps its default mask. Each later one writes its own channel,
                // with mask 4 for channel 2, and takes the others from the previous value. The
                // implicit source must be added before it can be found and pointed at that value.
                move->Destination().WriteMask = static_cast<ComponentMask>(1u << channel);
                move->AddImplicitSourcesForPartialWrites();
                move->FindPreviousValue(0)->Values = {previous};
            }
            m_Block.Insert(&load, std::move(move), m_Kernel.ValueTable());
            previous = written;
        }
        m_Block.RemoveInstruction(load, m_Kernel.ValueTable());
    }

    COrvKernelFunctionList& m_Kernel;
    const COrvCodeGeneratorContext& m_Context;
    COrvLIRBasicBlock& m_Block;
    std::vector<COrvLoadBufferBlock> m_Records;
};

} // namespace

SBufferLoadAddress TraceBufferLoadAddress(const COrvLIRInstruction& load)
{
    const SLIRSource& address = load.Source();
    SBufferLoadAddress traced = {address.Value(), address.Swizzle.IsReplicate() ? address.Swizzle[0] : 0, 0};
    for (const COrvLIRInstruction* position = &load;;) {
        // The search updates Base and Channel as it goes back through copies, so that progress is
        // kept even where no usable writer turns up.
        const COrvLIRInstruction* const writer = FindChannelComputation(*position, traced.Base, traced.Channel);
        const auto* alu = writer ? writer->As<COrvCPALUInstruction>() : nullptr;
        if (!alu || alu->IsPredicated() || alu->Destination().Size() != 1 || !IsUnmodifiedSource(alu->Source())) {
            return traced;
        }
        const SLIRSource& input = alu->Source();
        const bool isMove = alu->Is(ParallelOp::IMOV);
        const bool isAdd = (alu->Is(ParallelOp::IADD_I) || alu->Is(ParallelOp::UADD_I)) && alu->IsSourceLiteral(0);
        if (!isMove && !isAdd) {
            return traced;
        }
        // Channel c of the result came from the channel that the input's swizzle names at c: with
        // yyzw, channel 0 continues as channel 1.
        traced = {input.Value(), input.Swizzle[traced.Channel], 0};
        if (isAdd) {
            FindChannelComputation(*alu, traced.Base, traced.Channel); // past the add only copies are followed
            // An earlier add stays inside Base: for a = b + 16 and c = a + 32, the address c gives
            // base a with offset 32, not b with 48.
            traced.Offset = alu->GetLiteral(0);
            return traced;
        }
        position = alu;
    }
}

void BuildLoadBufferBlocks(COrvKernelFunctionList& kernel, const COrvCodeGeneratorContext& context)
{
    for (COrvKernelFunction& function : kernel.Functions()) {
        for (COrvLIRBasicBlock& block : function.Graph.Blocks()) {
            // Each block gets its own grouping and records, so loads of different blocks never
            // share a message.
            CLoadGrouping(kernel, context, block).Run();
        }
    }
    if (kernel.ValueTable().IsActive()) {
        kernel.RebuildValueTable();
    }
}

} // namespace Orrin3D
