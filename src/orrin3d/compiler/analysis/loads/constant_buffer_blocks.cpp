#include "orrin3d/compiler/analysis/loads/constant_buffer_blocks.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

#include <bit>

namespace Orrin3D {

using enum DataMovementOp;

namespace {

constexpr uint32_t kBlockElements = 8;       // the most that one block load brings: four registers
constexpr uint32_t kElementsPerRegister = 2; // of 16 bytes each
constexpr uint32_t kUpperElementDword = 4;
constexpr uint32_t kLoadWidth = 8; // the width at which a register holds its two elements for every channel

// Whether the reader takes no more of the register than its first element, so that it can take another element of
// another register as well.
bool ReadsFirstElementOnly(const SLIRSource& source)
{
    if (source.Implicit || source.Values.size() != 1) {
        return false;
    }
    return (source.Scalar && source.SubRegister < kUpperElementDword) || (source.Replicated && source.SubRegister == 0);
}

// A single direct load of one element whose every reader takes that element alone.
const COrvCommonDataMovementInstruction* AsMergeableLoad(const COrvLIRInstruction& instruction,
                                                         const COrvSSAMappingTable& table)
{
    const auto* load = instruction.As<COrvCommonDataMovementInstruction>();
    if (!load || !load->Is(LOADBLOCKCONSTANT_I) || load->HasAlternateEmission() || load->PassState().Removed ||
        load->IsPredicated() || load->GetImplicitSourceCount() != 0 || load->GetExecWidth() != kLoadWidth ||
        load->Destination().Size() != 1 || load->Destination().IsPartial()) {
        return nullptr;
    }
    const ValueNumber value = load->Destination().Value();
    for (const COrvLIRInstruction* reader : table.GetUsers(value)) {
        if (reader->IsPhi()) {
            return nullptr;
        }
        for (uint32_t i = 0; i < reader->GetSourceCount(); ++i) {
            const SLIRSource& source = reader->Source(i);
            if (std::ranges::find(source.Values, value) != source.Values.end() && !ReadsFirstElementOnly(source)) {
                return nullptr;
            }
        }
    }
    return load;
}

SOrvConstantAccess* FindBlock(std::vector<SOrvConstantAccess>& merged, const SOrvConstantAccess& access)
{
    const auto found = std::ranges::find_if(merged, [&](const auto& each) { return each.MatchesAccess(access); });
    return found == merged.end() ? nullptr : &*found;
}

class CBlockBuilder {
public:
    CBlockBuilder(COrvLIRBasicBlock& block, std::vector<SOrvConstantAccess>& merged, COrvSSAMappingTable& table,
                  COrvShaderSymbolTable& symbols)
        : m_Block(block), m_Merged(merged), m_Table(table), m_Symbols(symbols)
    {
    }

    bool Run()
    {
        std::vector<COrvCommonDataMovementInstruction*> loads;
        for (COrvLIRInstruction& instruction : m_Block.Instructions) {
            if (const auto* load = AsMergeableLoad(instruction, m_Table)) {
                loads.push_back(const_cast<COrvCommonDataMovementInstruction*>(load));
            }
        }
        for (const COrvCommonDataMovementInstruction* load : loads) {
            Merge(load->DescribeDirectConstantAccess(kBlockElements));
        }
        bool changed = false;
        for (COrvCommonDataMovementInstruction* load : loads) {
            const SOrvConstantAccess access = load->DescribeDirectConstantAccess(kBlockElements);
            SOrvConstantAccess& block = *FindBlock(m_Merged, access);
            if (!block.Loaded) {
                changed |= Emit(*load, block);
            }
            changed |= Supply(*load, access, block);
        }
        return changed;
    }

private:
    // Into the record of its block, which must be loaded again when it gains an element.
    void Merge(SOrvConstantAccess access)
    {
        SOrvConstantAccess* block = FindBlock(m_Merged, access);
        if (!block) {
            m_Merged.push_back(std::move(access));
            return;
        }
        for (uint32_t element = 0; element < kBlockElements; ++element) {
            if ((access.ElementMask >> element & 1) == 0) {
                continue;
            }
            block->Loaded = block->Loaded && block->ElementUses[element] != 0;
            ++block->ElementUses[element];
        }
        block->ElementMask |= access.ElementMask;
        block->Offset = std::min(block->Offset, access.Offset);
    }

    // The load of the block's elements from the lowest that is read to the highest. The load itself serves when it
    // starts there and its register holds them all.
    bool Emit(const COrvCommonDataMovementInstruction& load, SOrvConstantAccess& block)
    {
        const auto first = static_cast<uint32_t>(std::countr_zero(block.ElementMask));
        const auto last = static_cast<uint32_t>(std::bit_width(block.ElementMask) - 1);
        const uint32_t registers = (last - first) / kElementsPerRegister + 1;
        block.Offset = block.RegisterIndex * static_cast<int32_t>(kBlockElements) + static_cast<int32_t>(first);
        block.FirstElement = first;
        block.Loaded = true;
        if (block.Offset == static_cast<int32_t>(load.GetLiteral()) && registers == 1) {
            block.Value = load.Destination().Value();
            return false;
        }
        LIRPtr<COrvCommonDataMovementInstruction> wide =
            CreateDataMovementInstruction(load.GetContext(), LOADBLOCKCONSTANT_I, load.GetExecWidth(), registers);
        if (wide->UsesMessageRegisters()) {
            wide->Source(0) = load.Source(0);
        }
        wide->Attributes().SurfaceIndex = block.SurfaceIndex;
        wide->RecordSourceLiteral(0, static_cast<uint32_t>(block.Offset));
        wide->Flags() = load.Flags();
        wide->SetChannelGroup(load.GetChannelGroup());
        block.Value = m_Symbols.NewValue(registers);
        wide->SetDestination(0, block.Value);
        ValueNumber fixed = m_Symbols.FixedDestinationValues;
        wide->AssignDestinationValues(fixed);
        m_Block.Insert(const_cast<COrvCommonDataMovementInstruction&>(load).GetNext(), std::move(wide), m_Table);
        return true;
    }

    // The readers of the load read its element where the block load brought it.
    bool Supply(const COrvCommonDataMovementInstruction& load, const SOrvConstantAccess& access,
                const SOrvConstantAccess& block)
    {
        const uint32_t position = static_cast<uint32_t>(std::countr_zero(access.ElementMask)) - block.FirstElement;
        const ValueNumber supplier = block.Value + position / kElementsPerRegister;
        const uint32_t dword = position % kElementsPerRegister * kUpperElementDword;
        const ValueNumber value = load.Destination().Value();
        if (supplier == value && dword == 0) {
            return false;
        }
        while (!m_Table.GetUsers(value).empty()) {
            COrvLIRInstruction& reader = *m_Table.GetUsers(value).back();
            m_Table.RemoveInstruction(value, reader);
            for (uint32_t i = 0; i < reader.GetSourceCount(); ++i) {
                SLIRSource& source = reader.Source(i);
                if (source.Values.size() == 1 && source.Values[0] == value) {
                    source.Values[0] = supplier;
                    source.SubRegister += dword;
                }
            }
            m_Table.AddInstruction(supplier, reader);
        }
        return true;
    }

    COrvLIRBasicBlock& m_Block;
    std::vector<SOrvConstantAccess>& m_Merged;
    COrvSSAMappingTable& m_Table;
    COrvShaderSymbolTable& m_Symbols;
};

} // namespace

bool BuildConstantBufferBlocks(COrvLIRBasicBlock& block, ConstantBlockForm form,
                               std::vector<SOrvConstantAccess>& merged, COrvSSAMappingTable& table,
                               COrvShaderSymbolTable& symbols)
{
    if (form != ConstantBlockForm::Direct) {
        return false;
    }
    return CBlockBuilder(block, merged, table, symbols).Run();
}

bool BuildConstantBufferBlocks(COrvKernelFunctionList& kernel, ConstantBlockForm form)
{
    bool changed = false;
    for (COrvKernelFunction& function : kernel.Functions()) {
        // What a block describes and loads serves the blocks it dominates, and no others: each block starts from
        // what its dominator left.
        std::vector<SOrvConstantAccess> merged;
        std::vector<std::vector<SOrvConstantAccess>> saved;
        function.Graph.WalkTree(
            &COrvLIRBasicBlock::Dominator,
            [&](COrvLIRBasicBlock& block) {
                saved.push_back(merged);
                changed |= BuildConstantBufferBlocks(block, form, merged, kernel.ValueTable(), kernel.Symbols());
            },
            [&](COrvLIRBasicBlock&) {
                merged = std::move(saved.back());
                saved.pop_back();
            });
    }
    return changed;
}

} // namespace Orrin3D
