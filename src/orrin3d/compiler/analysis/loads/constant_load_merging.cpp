#include "orrin3d/compiler/analysis/loads/constant_load_merging.h"

#include "orrin3d/compiler/analysis/loads/constant_load_references.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

using enum DataMovementOp;

namespace {

constexpr uint32_t kDirectLoad = 0;
constexpr uint32_t kDualWidth = 8;           // the only width of the load of two registers
constexpr uint32_t kSecondRegisterDword = 4; // where the second register's components begin in its answer

bool IsReplaceable(const COrvLIRInstruction& load)
{
    return !load.PassState().Removed && !load.IsPredicated() && load.GetImplicitSourceCount() == 0 &&
           load.GetDestinationCount() == 1 && !load.Destination().IsPartial() && !load.Destination().Saturate;
}

class CConstantLoadMerger {
public:
    CConstantLoadMerger(COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols) : m_Table(table), m_Symbols(symbols)
    {
    }

    void Merge(const SConstantLoadGroup& group)
    {
        const auto& first = *group.References.front()->Load->As<COrvCommonDataMovementInstruction>();
        if (!std::ranges::all_of(group.References, [&](const auto* reference) {
                return IsReplaceable(*reference->Load) &&
                       reference->Load->UsesMessageRegisters() == first.UsesMessageRegisters();
            })) {
            return;
        }
        const bool isIndexed = group.LoadKind != kDirectLoad;
        const std::optional<SLIRSource> index = isIndexed ? FindElementIndexSource(first) : SLIRSource{};
        if (!index) {
            return;
        }
        // A pair through an index is served by a load of each register.
        const bool isDual = group.IsPair && !isIndexed && first.GetExecWidth() == kDualWidth;
        const DataMovementOp single = isIndexed ? LOADBLOCKCONSTANT : LOADBLOCKCONSTANT_I;
        const ValueNumber firstRegister =
            CreateWideLoad(first, group, isDual ? LOADDUALCONSTANT_I : single, group.FirstOffset, *index);
        // At other widths a pair is served by a load of each register.
        const ValueNumber secondRegister =
            group.IsPair && !isDual ? CreateWideLoad(first, group, single, group.SecondOffset, *index) : firstRegister;
        for (const SConstantLoadReference* reference : group.References) {
            const bool readsSecond = group.IsPair && reference->Offset != group.FirstOffset;
            const uint32_t dword = reference->Channel + (readsSecond && isDual ? kSecondRegisterDword : 0);
            Replace(*reference->Load, readsSecond ? secondRegister : firstRegister, dword);
        }
    }

    std::unordered_map<const COrvLIRInstruction*, COrvLIRBasicBlock*>* Blocks = nullptr;

private:
    // What the instruction that scales the first load's index by a dword's size reads: the index in registers, which
    // the block load adds to its offset. The group was started by a load placed at the entry, so the index is the same
    // in every channel and the block load's reading of the first channel's alone serves them all.
    std::optional<SLIRSource> FindElementIndexSource(const COrvCommonDataMovementInstruction& first) const
    {
        const SLIRSource& scaled = first.Source(first.GetAddressSource());
        const COrvLIRInstruction* scale = scaled.IsEmpty() ? nullptr : m_Table.GetDefiningInstruction(scaled.Value());
        if (!scale || scale->Source().IsEmpty() || first.PassState().PlacementBlock != 0) {
            return std::nullopt;
        }
        return scale->Source();
    }

    // In front of the group's first load. Returns the value that holds the register or the two.
    ValueNumber CreateWideLoad(const COrvCommonDataMovementInstruction& first, const SConstantLoadGroup& group,
                               DataMovementOp opcode, uint32_t offset, const SLIRSource& index)
    {
        LIRPtr<COrvCommonDataMovementInstruction> load =
            CreateDataMovementInstruction(first.GetContext(), opcode, first.GetExecWidth(), 1);
        if (load->UsesMessageRegisters()) {
            load->Source(0) = first.Source(0);
        }
        if (opcode == LOADBLOCKCONSTANT) {
            load->Source(load->GetAddressSource()) = index;
        }
        load->Attributes().SurfaceIndex = group.BufferIndex;
        load->RecordSourceLiteral(0, offset);
        if (opcode == LOADDUALCONSTANT_I) {
            load->RecordSourceLiteral(1, group.SecondOffset);
            load->Attributes().SplitOffsets = true;
        }
        load->Flags() = first.Flags();
        load->SetChannelGroup(first.GetChannelGroup());
        const ValueNumber value = m_Symbols.NewValue();
        load->SetDestination(0, value);
        ValueNumber fixed = m_Symbols.FixedDestinationValues;
        load->AssignDestinationValues(fixed);
        Blocks->at(&first)->Insert(const_cast<COrvCommonDataMovementInstruction*>(&first), std::move(load), m_Table);
        return value;
    }

    // The load gives way to a move of its channel of the wide load's answer.
    void Replace(COrvLIRInstruction& load, ValueNumber wide, uint32_t dword)
    {
        LIRPtr<COrvCommonDataMovementInstruction> move = CreateDataMovementInstruction(
            load.GetContext(), REPLICATECOMPONENT, load.GetExecWidth(), load.Destination().Size());
        move->SetSourceFixedRegister(0, wide, dword);
        move->Destination().Values = load.Destination().Values;
        move->Flags() = load.Flags();
        move->SetChannelGroup(load.GetChannelGroup());
        COrvLIRBasicBlock& block = *Blocks->at(&load);
        COrvLIRInstruction* const position = load.GetNext();
        block.RemoveInstruction(load, m_Table);
        block.Insert(position, std::move(move), m_Table);
    }

    COrvSSAMappingTable& m_Table;
    COrvShaderSymbolTable& m_Symbols;
};

} // namespace

SConstantLoadGroups CollectConstantBufferLoadGroups(COrvLIRControlFlowGraph& graph, const COrvSSAMappingTable& table,
                                                    ConstantGroupingMode mode)
{
    SConstantLoadGroups result;
    std::vector<SConstantLoadGroup*> active; // newest first
    std::vector<uint32_t> created;           // by each block on the walk's path
    graph.WalkTree(
        &COrvLIRBasicBlock::Dominator,
        [&](COrvLIRBasicBlock& block) {
            std::vector<SConstantLoadReference> references;
            CollectConstantLoadReferences(block, table, references);
            uint32_t count = 0;
            for (const SConstantLoadReference& found : references) {
                SConstantLoadReference& reference = result.References.emplace_back(found);
                result.Blocks[reference.Load] = &block;
                if (SConstantLoadGroup* group = FindDCBContext(active, reference, count, mode)) {
                    group->References.push_back(&reference);
                    continue;
                }
                // A load placed where a later pass wants it only joins what is there.
                if (reference.Load->PassState().PlacementBlock != 0) {
                    continue;
                }
                auto group = std::make_unique<SConstantLoadGroup>(SConstantLoadGroup{
                    .BufferIndex = reference.BufferIndex,
                    .IndexValue = reference.IndexValue,
                    .ExecWidth = reference.ExecWidth,
                    .LoadKind = reference.LoadKind,
                    .FirstOffset = reference.Offset,
                    .ChannelMask = static_cast<uint8_t>(1u << reference.Channel),
                    .References = {&reference},
                });
                active.insert(active.begin(), group.get());
                result.Groups.push_back(std::move(group));
                ++count;
            }
            created.push_back(count);
        },
        [&](COrvLIRBasicBlock&) {
            active.erase(active.begin(), active.begin() + created.back());
            created.pop_back();
        });
    return result;
}

void MergeConstantBufferLoads(SConstantLoadGroups& groups, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
{
    CConstantLoadMerger merger(table, symbols);
    merger.Blocks = &groups.Blocks;
    for (const auto& group : groups.Groups) {
        merger.Merge(*group);
    }
}

void MergeConstantBufferLoads(COrvKernelFunctionList& kernel)
{
    const uint32_t level = kernel.Options().ConstantGroupingLevel;
    if (level == 0) {
        return;
    }
    for (COrvKernelFunction& function : kernel.Functions()) {
        SConstantLoadGroups groups = CollectConstantBufferLoadGroups(function.Graph, kernel.ValueTable(),
                                                                     static_cast<ConstantGroupingMode>(level));
        MergeConstantBufferLoads(groups, kernel.ValueTable(), kernel.Symbols());
    }
}

} // namespace Orrin3D
