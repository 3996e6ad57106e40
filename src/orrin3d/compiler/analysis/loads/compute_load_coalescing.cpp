#include "orrin3d/compiler/analysis/loads/compute_load_coalescing.h"

#include "orrin3d/compiler/analysis/ssa/construction.h"
#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/memory.h"

#include <bit>
#include <vector>

namespace Orrin3D {

using enum SerialOp;

namespace {

constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kBlockDwords = kBlockBytes / kDwordBytes;

// Shared memory loads stay even when nothing reads them, so merging them would only add one.
constexpr SerialOp kCoalescedLoads[] = {LD_RAW_SRV, LD_RAW_UAV, LD_STRUCTURED_SRV, LD_STRUCTURED_UAV};

bool IsStructured(const COrvLIRInstruction& load)
{
    return load.Is(LD_STRUCTURED_SRV) || load.Is(LD_STRUCTURED_UAV);
}

bool IsPlainRead(const SLIRSource& source)
{
    return !source.IsEmpty() && source.IsPlain() && !source.Negate && !source.Absolute && !source.FromAccumulator;
}

// The instruction whose only result the values are, computed in every channel that reads them.
const COrvLIRInstruction* FindWholeDefiner(const CValueList& values, const COrvSSAMappingTable& table)
{
    const COrvLIRInstruction* definer = table.GetDefiningInstruction(values[0]);
    if (!definer || definer->IsPredicated() || definer->GetDestinationCount() == 0 || definer->IsFixedDestination(0) ||
        definer->GetFlagDestinationCount() != 0 || definer->Destination().Values != values ||
        definer->Destination().IsPartial() || definer->Destination().Saturate) {
        return nullptr;
    }
    return definer;
}

// The literal that an integer addition adds to its other source, which it returns; null unless it is one.
const SLIRSource* FindAddedLiteral(const COrvLIRInstruction& add, uint32_t& literal)
{
    if (!add.Is(IADD) || add.GetImplicitSourceCount() != 0 || add.IsSourceLiteral(0) == add.IsSourceLiteral(1)) {
        return nullptr;
    }
    const uint32_t constant = add.IsSourceLiteral(0) ? 0 : 1;
    const SLIRSource& other = add.Source(1 - constant);
    if (!IsPlainRead(other) || add.Source(constant).Negate || add.Source(constant).Absolute) {
        return nullptr;
    }
    literal = add.GetLiteral(constant);
    return &other;
}

// The literals by which an integer multiply-add scales its first source and then adds to it, which it returns; null
// unless it is one. The low word of the result is the same for either sign. Welk's 32-bit form multiplies only the
// low word of the first source.
const SLIRSource* FindScaleAndLiteral(const COrvLIRInstruction& mad, uint32_t& scale, uint32_t& literal)
{
    const bool isMultiplyAdd = mad.Is(IMAD) || mad.Is(UMAD) || (mad.Is(IMAD_32) && !mad.GetContext().IsWelk());
    if (!isMultiplyAdd || mad.GetImplicitSourceCount() != 0 || mad.IsSourceLiteral(0) || !mad.IsSourceLiteral(1) ||
        !mad.IsSourceLiteral(2) || !IsPlainRead(mad.Source(0))) {
        return nullptr;
    }
    for (uint32_t i = 1; i <= 2; ++i) {
        if (mad.Source(i).Negate || mad.Source(i).Absolute) {
            return nullptr;
        }
    }
    scale = mad.GetLiteral(1);
    literal = mad.GetLiteral(2);
    return &mad.Source(0);
}

// The loads of one group read the same block through the same message form.
bool IsSameGroup(const SLdInstructionDescriptor& a, const SLdInstructionDescriptor& b)
{
    const auto& x = static_cast<const CRyssCSLdInstruction&>(*a.Load);
    const auto& y = static_cast<const CRyssCSLdInstruction&>(*b.Load);
    return x.GetOpcode() == y.GetOpcode() && x.GetResourceIndex() == y.GetResourceIndex() &&
           x.GetResourceRegisterType() == y.GetResourceRegisterType() && x.GetExecWidth() == y.GetExecWidth() &&
           x.GetChannelGroup() == y.GetChannelGroup() && x.Flags() == y.Flags() && a.Address.Base == b.Address.Base &&
           a.Address.Scale == b.Address.Scale && a.Address.Offset / kBlockBytes == b.Address.Offset / kBlockBytes;
}

// An instruction after which a load may read something else than before it.
bool EndsGroups(const COrvLIRInstruction& instruction)
{
    return instruction.HasSideEffects() || instruction.IsCall() || instruction.GetKind() == LIRKind::Sync ||
           instruction.IsSchedulingBarrier();
}

using CGroup = std::vector<SLdInstructionDescriptor>;

class CLoadCoalescer {
public:
    CLoadCoalescer(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
        : m_Block(block), m_Table(table), m_Symbols(symbols)
    {
    }

    bool Run()
    {
        std::vector<CGroup> groups;
        for (COrvLIRInstruction& instruction : m_Block.Instructions) {
            if (EndsGroups(instruction)) {
                MergeAll(groups);
                continue;
            }
            std::optional<SLdInstructionDescriptor> load = AnalyseLoad(instruction, m_Table);
            if (!load) {
                continue;
            }
            const auto group =
                std::ranges::find_if(groups, [&](const CGroup& loads) { return IsSameGroup(loads.front(), *load); });
            group != groups.end() ? group->push_back(*load) : groups.push_back({*load});
        }
        MergeAll(groups);
        return m_Changed;
    }

private:
    void MergeAll(std::vector<CGroup>& groups)
    {
        for (const CGroup& group : groups) {
            if (group.size() >= 2) {
                MergeGroup(group);
            }
        }
        groups.clear();
    }

    void MergeGroup(const CGroup& group)
    {
        const COrvLIRInstruction& split = CreateCoalescedLoad(group.front());
        for (const SLdInstructionDescriptor& load : group) {
            for (uint32_t k = load.UsedDestinationCount; k-- > 0;) {
                const CValueList& from = load.Split->Destination(k).Values;
                const CValueList& to = split.Destination(load.DwordIndex + k).Values;
                for (uint32_t r = 0; r < from.size(); ++r) {
                    ReplaceValueUses(m_Table, from[r], to[r]);
                }
            }
        }
        m_Changed = true;
    }

    // The load of the whole block, in front of the first load of the group, and the split of its answer. Returns the
    // split.
    const COrvLIRInstruction& CreateCoalescedLoad(const SLdInstructionDescriptor& first)
    {
        const auto& representative = static_cast<const CRyssCSLdInstruction&>(*first.Load);
        const uint32_t registers = representative.Destination().Size() / std::popcount(representative.GetChannelMask());
        const uint32_t width = representative.GetExecWidth();
        const uint32_t back = kDwordBytes * first.DwordIndex;
        COrvLIRInstruction* const position = first.Load;

        LIRPtr<CRyssCSLdInstruction> load =
            CreateCSLdInstruction(representative.GetContext(), representative.GetOpcode(), width, registers,
                                  {.Stage = representative.GetStage()});
        load->SetResourceRegisterType(representative.GetResourceRegisterType());
        load->SetResourceIndex(representative.GetResourceIndex());
        load->Flags() = representative.Flags();
        load->SetChannelGroup(representative.GetChannelGroup());
        load->PassState().PlacementBlock = representative.PassState().PlacementBlock;
        // A structured load moves its offset in the structure, a raw one its byte address.
        const uint32_t moved = IsStructured(representative) ? 1 : 0;
        if (IsStructured(representative)) {
            load->Source(0) = representative.Source(0);
        }
        if (representative.IsSourceLiteral(moved) || back == 0) {
            if (representative.IsSourceLiteral(moved)) {
                load->SetSourceLiteral(moved, representative.GetLiteral(moved) - back);
            } else {
                load->Source(moved) = representative.Source(moved);
            }
        } else {
            load->Source(moved).Values = InsertAddition(representative, moved, position, 0u - back);
        }
        load->SetDestination(0, m_Symbols.NewValue(load->Destination().Size()));
        ValueNumber fixed = m_Symbols.FixedDestinationValues;
        load->AssignDestinationValues(fixed);

        LIRPtr<COrvCommonSplitInstruction> split = CreateSplitInstruction(
            representative.GetContext(), SplitOp::CHANNELSPLITREG, width, kBlockDwords * registers, registers);
        split->Flags() = representative.Flags();
        split->SetChannelGroup(representative.GetChannelGroup());
        split->SetTrackLiveness(true);
        split->Source().Values = load->Destination().Values;
        for (uint32_t d = 0; d < split->GetDestinationCount(); ++d) {
            split->SetDestination(d, m_Symbols.NewValue(registers));
        }
        m_Block.Insert(position, std::move(load), m_Table);
        return m_Block.Insert(position, std::move(split), m_Table);
    }

    // The values of source i of the instruction plus the literal, computed before the position.
    CValueList InsertAddition(const COrvLIRInstruction& instruction, uint32_t i, COrvLIRInstruction* position,
                              uint32_t literal)
    {
        const SLIRSource& source = instruction.Source(i);
        LIRPtr<COrvCSALUInstruction> add =
            CreateCSALUInstruction(instruction.GetContext(), IADD, instruction.GetExecWidth(), source.Size());
        add->Flags() = instruction.Flags();
        add->SetChannelGroup(instruction.GetChannelGroup());
        add->Source(0) = source;
        add->SetSourceLiteral(1, literal);
        add->SetDestination(0, m_Symbols.NewValue(source.Size()));
        return m_Block.Insert(position, std::move(add), m_Table).Destination().Values;
    }

    COrvLIRBasicBlock& m_Block;
    COrvSSAMappingTable& m_Table;
    COrvShaderSymbolTable& m_Symbols;
    bool m_Changed = false;
};

} // namespace

std::optional<SConstantOffsetAddress> FindConstantOffset(const COrvLIRInstruction& instruction, uint32_t source,
                                                         const COrvSSAMappingTable& table)
{
    if (instruction.IsSourceLiteral(source)) {
        return SConstantOffsetAddress{{}, instruction.GetLiteral(source)};
    }
    if (!IsPlainRead(instruction.Source(source))) {
        return std::nullopt;
    }
    // The arithmetic wraps as addresses do, so the constants sum in any order. What an inner step adds is scaled by
    // every multiplication outside it.
    // A value that no addition or multiply-add reaches is its own base at offset 0: the first dword of a group is
    // most often read at the base itself, and it shares its block with the dwords read at literals past it.
    SConstantOffsetAddress address = {instruction.Source(source).Values, 0};
    while (const COrvLIRInstruction* definer = FindWholeDefiner(address.Base, table)) {
        uint32_t literal = 0;
        uint32_t scale = 1;
        if (definer->Is(DataMovementOp::COPYREG) && IsPlainRead(definer->Source())) {
            address.Base = definer->Source().Values;
        } else if (definer->IsMove() && definer->IsSourceLiteral(0) && definer->GetImplicitSourceCount() == 0) {
            return SConstantOffsetAddress{{}, address.Offset + address.Scale * definer->GetLiteral(0)};
        } else if (const SLIRSource* other = FindAddedLiteral(*definer, literal)) {
            address.Base = other->Values;
            address.Offset += address.Scale * literal;
        } else if (const SLIRSource* scaled = FindScaleAndLiteral(*definer, scale, literal)) {
            address.Base = scaled->Values;
            address.Offset += address.Scale * literal;
            address.Scale *= scale;
        } else {
            break;
        }
    }
    return address;
}

std::optional<SLdInstructionDescriptor> AnalyseLoad(COrvLIRInstruction& instruction, const COrvSSAMappingTable& table)
{
    const auto* load = instruction.As<CRyssCSLdInstruction>();
    if (!load || std::ranges::find(kCoalescedLoads, load->GetOpcode()) == std::end(kCoalescedLoads) ||
        load->PassState().Removed || load->IsPredicated() || load->HasAlternateEmission() || load->IsCounterAccess() ||
        load->GetChannelMask() == 0 || load->Destination().Size() % std::popcount(load->GetChannelMask()) != 0) {
        return std::nullopt;
    }
    SLdInstructionDescriptor descriptor = {.Load = &instruction};
    if (IsStructured(*load)) {
        // The structure's index stays; only a constant offset in the structure can tell the dwords apart.
        const std::optional<SConstantOffsetAddress> offset = FindConstantOffset(*load, 1, table);
        if (!offset || !offset->Base.empty() || load->IsSourceLiteral(0) || !IsPlainRead(load->Source(0))) {
            return std::nullopt;
        }
        descriptor.Address = {load->Source(0).Values, offset->Offset};
    } else {
        const std::optional<SConstantOffsetAddress> address = FindConstantOffset(*load, 0, table);
        if (!address) {
            return std::nullopt;
        }
        descriptor.Address = *address;
    }
    if (descriptor.Address.Offset % kDwordBytes != 0) {
        return std::nullopt;
    }
    descriptor.DwordIndex = descriptor.Address.Offset / kDwordBytes % kBlockDwords;

    // The readers of a load take its dwords from the split of its channels, whose destinations are what the merged
    // load's split hands them instead. An answer read whole, or by another reader beside the split, has no dword of
    // its own to hand over, so such a load keeps its message.
    const auto users = table.GetUsers(load->Destination().Value());
    COrvLIRInstruction* split = users.size() == 1 ? users[0] : nullptr;
    if (!split || !split->Is(SplitOp::CHANNELSPLITREG) || split->GetDestinationCount() != kBlockDwords ||
        split->Source().Values != load->Destination().Values || split->PassState().Removed) {
        return std::nullopt;
    }
    descriptor.Split = split;
    for (uint32_t d = split->GetDestinationCount(); d-- > 0 && descriptor.UsedDestinationCount == 0;) {
        const bool isRead = std::ranges::any_of(split->Destination(d).Values,
                                                [&](ValueNumber value) { return !table.GetUsers(value).empty(); });
        descriptor.UsedDestinationCount = isRead ? d + 1 : 0;
    }
    // The load fetches only the channels of its mask, and the split has values for those alone.
    for (uint32_t d = 0; d < descriptor.UsedDestinationCount; ++d) {
        if (!split->Destination(d).IsEmpty() && !HasComponent(load->GetChannelMask(), d)) {
            return std::nullopt;
        }
    }
    // The dwords that the load reads must all lie in the block.
    if (descriptor.DwordIndex + descriptor.UsedDestinationCount > kBlockDwords) {
        return std::nullopt;
    }
    return descriptor;
}

bool CoalesceLoads(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
{
    return CLoadCoalescer(block, table, symbols).Run();
}

void CoalesceLoads(COrvKernelFunctionList& kernel)
{
    if (kernel.Decomposer().GetStage() != ShaderStage::Compute || kernel.GetContext().IsWelk()) {
        return;
    }
    for (COrvKernelFunction& function : kernel.Functions()) {
        for (auto block = function.Graph.Blocks().rbegin(); block != function.Graph.Blocks().rend(); ++block) {
            CoalesceLoads(*block, kernel.ValueTable(), kernel.Symbols());
        }
    }
}

} // namespace Orrin3D
