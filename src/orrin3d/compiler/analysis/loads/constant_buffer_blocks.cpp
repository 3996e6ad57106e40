#include "orrin3d/compiler/analysis/loads/constant_buffer_blocks.h"

#include "orrin3d/compiler/analysis/loads/channel_trace.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

#include <bit>
#include <optional>

namespace Orrin3D {

using enum DataMovementOp;

namespace {

// The most that one block load brings: four registers of two elements, or four rows of one.
constexpr uint32_t kDirectBlockElements = 8;
constexpr uint32_t kIndexedBlockElements = 4;
constexpr uint32_t kElementsPerRegister = 2; // of 16 bytes each
constexpr uint32_t kUpperElementDword = 4;
constexpr uint32_t kLoadWidth = 8; // the width at which a register holds its two elements for every channel
// At this width a value is half a register, one instance's four dwords: a direct block load brings an element to each
// value, an indexed one a row to each pair of values, one for each instance.
constexpr uint32_t kHalfRegisterWidth = 4;
constexpr uint32_t kValuesPerRegister = 2;
constexpr uint32_t kSplitRows = 3; // an indexed load of three rows takes two messages, of four one
constexpr uint32_t kWholeRows = 4;
// From this length of the shader's program on, four rows come through the constant cache even where the sampler
// could bring them.
constexpr uint32_t kLongProgramLength = 65536;

// Whether the reader takes no more of the register than its first element, so that it can take another element of
// another register as well.
bool ReadsFirstElementOnly(const SLIRSource& source)
{
    if (source.Implicit || source.Values.size() != 1) {
        return false;
    }
    return (source.Scalar && source.SubRegister < kUpperElementDword) || (source.Replicated && source.SubRegister == 0);
}

// The single loads of constants, at a literal element or through an index; the sampler's indexed load is one of them.
bool IsSingleLoadOf(const COrvLIRInstruction& load, ConstantBlockForm form)
{
    const bool isIndexed = load.Has(LIRTrait::IndexedConstantLoad);
    return load.Has(LIRTrait::MergeableConstantLoad) && isIndexed == (form == ConstantBlockForm::Indexed);
}

// The load of an indexed block's rows: the sampler's where the adapter reads indexed constants through it, but for
// four rows of a long program; else the constant cache's.
DataMovementOp ChooseIndexedBlockLoad(const SConstantBlockTarget& target, uint32_t rows)
{
    const bool isSampler = target.ExecWidth == kLoadWidth && target.SamplerLoads &&
                           (rows != kWholeRows || target.ProgramLength < kLongProgramLength);
    return isSampler ? LOADDUALCONSTANT_SAMPLER : LOADDUALCONSTANT;
}

// The split that hands out the two halves of a direct load that fills a register four channels wide, as the
// channel-parallel translator makes it: the first half holds the element, and nothing reads the second.
const COrvCommonSplitInstruction* FindHalvesSplit(const COrvCommonDataMovementInstruction& load,
                                                  const COrvSSAMappingTable& table)
{
    const std::span<COrvLIRInstruction* const> users = table.GetUsers(load.Destination().Value());
    const auto* split = users.size() == 1 ? users.front()->As<COrvCommonSplitInstruction>() : nullptr;
    if (!split || split->Source().Values != load.Destination().Values || split->GetDestinationCount() != 2 ||
        !table.GetUsers(split->Destination(1).Value()).empty()) {
        return nullptr;
    }
    for (const COrvLIRInstruction* reader : table.GetUsers(split->Destination(0).Value())) {
        for (uint32_t i = 0; i < reader->GetSourceCount() && !reader->IsPhi(); ++i) {
            const SLIRSource& source = reader->Source(i);
            if (std::ranges::find(source.Values, split->Destination(0).Value()) != source.Values.end() &&
                (source.Implicit || source.Values.size() != 1)) {
                return nullptr;
            }
        }
        if (reader->IsPhi()) {
            return nullptr;
        }
    }
    return split;
}

// A single load of one element. A direct one is taken only when every reader takes that element alone: its block
// load brings two elements in each register. An indexed block load brings one element for each instance in each
// register, laid out as the single load's, and its rows take each instance's own index. At width 4 the load's values
// are its halves, and a reader of one takes that alone.
const COrvCommonDataMovementInstruction* AsMergeableLoad(const COrvLIRInstruction& instruction, ConstantBlockForm form,
                                                         uint32_t kernelWidth, const COrvSSAMappingTable& table)
{
    const auto* load = instruction.As<COrvCommonDataMovementInstruction>();
    if (!load || !IsSingleLoadOf(*load, form) || load->HasAlternateEmission() || load->Attributes().SplitOffsets ||
        load->PassState().Removed || load->IsPredicated() || load->GetImplicitSourceCount() != 0 ||
        load->Destination().IsPartial()) {
        return nullptr;
    }
    const bool isHalves = kernelWidth == kHalfRegisterWidth;
    if (isHalves && form == ConstantBlockForm::Direct && load->GetExecWidth() == kHalfRegisterWidth &&
        load->Destination().Size() == kValuesPerRegister) {
        return FindHalvesSplit(*load, table) ? load : nullptr;
    }
    const uint32_t values = isHalves && form == ConstantBlockForm::Indexed ? kValuesPerRegister : 1;
    if (load->GetExecWidth() != (isHalves ? kHalfRegisterWidth : kLoadWidth) || load->Destination().Size() != values) {
        return nullptr;
    }
    if (form == ConstantBlockForm::Indexed) {
        return load->Source(load->GetAddressSource()).Values.size() == 1 ? load : nullptr;
    }
    // A reader that takes the value together with its neighbour as one register cannot take another in its place.
    const ValueNumber value = load->Destination().Value();
    for (const COrvLIRInstruction* reader : table.GetUsers(value)) {
        if (reader->IsPhi()) {
            return nullptr;
        }
        for (uint32_t i = 0; i < reader->GetSourceCount(); ++i) {
            const SLIRSource& source = reader->Source(i);
            const bool isTaken = std::ranges::find(source.Values, value) != source.Values.end();
            if (isTaken && (isHalves ? source.Implicit || source.Values.size() != 1 : !ReadsFirstElementOnly(source))) {
                return nullptr;
            }
        }
    }
    return load;
}

// The literal that an integer add puts to its first source: the immediate form's literal, or a second source that
// constant folding made a literal.
std::optional<uint32_t> FindAddedLiteral(const COrvCPALUInstruction& add)
{
    if ((add.Is(ParallelOp::IADD_I) || add.Is(ParallelOp::UADD_I)) && add.IsSourceLiteral(0)) {
        return add.GetLiteral(0);
    }
    if (add.Is(ParallelOp::IADD) && add.IsSourceLiteral(1) && !add.Source(1).Negate && !add.Source(1).Absolute) {
        return add.GetLiteral(1);
    }
    return std::nullopt;
}

// An index that earlier instructions of the block computed by adding literals to another value is read as that
// value, with the literals in the offset: loads through r1.x and through r1.x + 1 then fall into one block. The walk
// follows copies, unmodified integer moves and preserved channels, and stops at anything else.
void FoldIndexOffset(const COrvCommonDataMovementInstruction& load, SOrvConstantAccess& access)
{
    if (!access.AddressSwizzle.IsReplicate()) {
        return;
    }
    ValueNumber index = access.AddressValue;
    uint32_t channel = access.AddressSwizzle[0];
    auto offset = static_cast<uint32_t>(access.Offset); // wraps as the address arithmetic does
    bool folded = false;
    for (const COrvLIRInstruction* position = &load;;) {
        const COrvLIRInstruction* const writer = FindChannelComputation(*position, index, channel);
        const auto* alu = writer ? writer->As<COrvCPALUInstruction>() : nullptr;
        if (!alu) {
            break;
        }
        // Only a move or an add is followed; a move of an immediate, such as a temporary's start value, has no
        // source to follow.
        const std::optional<uint32_t> added = FindAddedLiteral(*alu);
        if ((!alu->Is(ParallelOp::IMOV) && !added) || alu->IsPredicated() || alu->Destination().Saturate ||
            alu->Destination().Size() != 1 || !IsUnmodifiedSource(alu->Source())) {
            break;
        }
        if (added) {
            offset += *added;
            folded = true;
        }
        index = alu->Source().Value();
        channel = alu->Source().Swizzle[channel];
        position = alu;
    }
    if (index == access.AddressValue && channel == access.AddressSwizzle[0]) {
        return;
    }
    access.AddressValue = access.BaseAddressValue = index;
    access.AddressSwizzle = SILSwizzle::Replicate(channel);
    if (folded) {
        load.UpdateConstantAccessOffset(static_cast<int32_t>(offset), access);
    }
}

SOrvConstantAccess Describe(const COrvCommonDataMovementInstruction& load, ConstantBlockForm form)
{
    if (form == ConstantBlockForm::Direct) {
        return load.DescribeDirectConstantAccess(kDirectBlockElements);
    }
    const SLIRSource& index = load.Source(load.GetAddressSource());
    SOrvConstantAccess access = load.DescribeConstantAccess(kIndexedBlockElements, index.Value(), index.Swizzle);
    FoldIndexOffset(load, access);
    return access;
}

SOrvConstantAccess* FindBlock(std::vector<SOrvConstantAccess>& merged, const SOrvConstantAccess& access)
{
    const auto found = std::ranges::find_if(merged, [&](const auto& each) { return each.MatchesAccess(access); });
    return found == merged.end() ? nullptr : &*found;
}

class CBlockBuilder {
public:
    CBlockBuilder(COrvLIRBasicBlock& block, ConstantBlockForm form, const SConstantBlockTarget& target,
                  std::vector<SOrvConstantAccess>& merged, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
        : m_Block(block), m_Form(form), m_Target(target), m_Merged(merged), m_Table(table), m_Symbols(symbols)
    {
    }

    bool Run()
    {
        std::vector<COrvCommonDataMovementInstruction*> loads;
        for (COrvLIRInstruction& instruction : m_Block.Instructions) {
            if (const auto* load = AsMergeableLoad(instruction, m_Form, m_Target.ExecWidth, m_Table)) {
                loads.push_back(const_cast<COrvCommonDataMovementInstruction*>(load));
            }
        }
        for (const COrvCommonDataMovementInstruction* load : loads) {
            Merge(Describe(*load, m_Form));
        }
        bool changed = false;
        for (COrvCommonDataMovementInstruction* load : loads) {
            const SOrvConstantAccess access = Describe(*load, m_Form);
            SOrvConstantAccess& block = *FindBlock(m_Merged, access);
            if (!block.Loaded) {
                changed |= Emit(*load, access, block);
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
        for (uint32_t element = 0; element < access.ElementUses.size(); ++element) {
            if ((access.ElementMask >> element & 1) == 0) {
                continue;
            }
            block->Loaded = block->Loaded && block->ElementUses[element] != 0;
            ++block->ElementUses[element];
        }
        block->ElementMask |= access.ElementMask;
        block->Offset = std::min(block->Offset, access.Offset);
    }

    // The load of the block's elements from the lowest that is read to the highest: a direct one in registers of two,
    // an indexed one in rows of one, where three rows come as four. The load itself serves when it starts there and
    // holds them all. Rows through the sampler are sent one at a time, or four in one message.
    bool Emit(const COrvCommonDataMovementInstruction& load, const SOrvConstantAccess& access,
              SOrvConstantAccess& block)
    {
        const auto first = static_cast<uint32_t>(std::countr_zero(block.ElementMask));
        const auto last = static_cast<uint32_t>(std::bit_width(block.ElementMask) - 1);
        const uint32_t registers = (last - first) / ElementsPerRegister() + 1;
        // The blocks below zero begin one element later. A damaged program may name a register so far out that the
        // offset wraps, as the address that the hardware computes from it does.
        block.Offset =
            static_cast<int32_t>(int64_t{block.RegisterIndex} * static_cast<int64_t>(block.ElementUses.size()) + first +
                                 (block.RegisterIndex < 0 ? 1 : 0));
        block.FirstElement = first;
        block.SplitValue = 0;
        block.Loaded = true;
        // A load that a split hands out serves its own element only.
        const uint32_t heldElements =
            IsSplitIntoHalves(load) ? 1 : load.Destination().Size() * ElementsPerValue() / ValuesPerElement();
        if (block.Offset == access.Offset && last - first < heldElements) {
            block.Value = load.Destination().Value();
            return false;
        }
        const uint32_t rows = m_Form == ConstantBlockForm::Indexed && registers == kSplitRows ? kWholeRows : registers;
        const uint32_t size = rows * (IsHalves() ? kValuesPerRegister : 1);
        const DataMovementOp opcode =
            m_Form == ConstantBlockForm::Direct ? LOADBLOCKCONSTANT_I : ChooseIndexedBlockLoad(m_Target, rows);
        LIRPtr<COrvCommonDataMovementInstruction> wide =
            CreateDataMovementInstruction(load.GetContext(), opcode, load.GetExecWidth(), size);
        // Only Welk's loads take a header, and Welk has no sampler load of constants.
        if (wide->UsesMessageRegisters() && load.UsesMessageRegisters()) {
            wide->Source(0) = load.Source(0);
        }
        if (m_Form == ConstantBlockForm::Indexed) {
            // The block's index, which may be one that the load's index was computed from.
            SLIRSource& index = wide->Source(wide->GetAddressSource());
            index = load.Source(load.GetAddressSource());
            index.Values = {block.BaseAddressValue};
            index.Swizzle = block.AddressSwizzle;
        }
        wide->Attributes().SurfaceIndex = block.SurfaceIndex;
        wide->RecordSourceLiteral(0, static_cast<uint32_t>(block.Offset));
        wide->Flags() = load.Flags();
        wide->SetChannelGroup(load.GetChannelGroup());
        block.Value = m_Symbols.NewValue(size);
        wide->SetDestination(0, block.Value);
        ValueNumber fixed = m_Symbols.FixedDestinationValues;
        wide->AssignDestinationValues(fixed);
        COrvLIRInstruction& inserted =
            m_Block.Insert(const_cast<COrvCommonDataMovementInstruction&>(load).GetNext(), std::move(wide), m_Table);
        if (IsHalves()) {
            Split(inserted, block, size);
        }
        return true;
    }

    // Half-register values of one load stay one allocation; a split hands them out one by one, so that each reader
    // takes its own half. Its values follow the load's in order.
    void Split(COrvLIRInstruction& wide, SOrvConstantAccess& block, uint32_t size)
    {
        LIRPtr<COrvCommonSplitInstruction> split =
            CreateSplitInstruction(wide.GetContext(), SplitOp::CHANNELSPLITREG, wide.GetExecWidth(), size, 1);
        split->Flags() = wide.Flags();
        split->SetChannelGroup(wide.GetChannelGroup());
        split->Source().Values = wide.Destination().Values;
        block.SplitValue = m_Symbols.NewValue(size);
        for (uint32_t d = 0; d < size; ++d) {
            split->SetDestination(d, block.SplitValue + d);
        }
        m_Block.Insert(wide.GetNext(), std::move(split), m_Table);
    }

    bool IsHalves() const { return m_Target.ExecWidth == kHalfRegisterWidth; }
    bool IsSplitIntoHalves(const COrvCommonDataMovementInstruction& load) const
    {
        return IsHalves() && m_Form == ConstantBlockForm::Direct && load.Destination().Size() == kValuesPerRegister;
    }
    uint32_t ElementsPerRegister() const { return m_Form == ConstantBlockForm::Direct ? kElementsPerRegister : 1; }
    uint32_t ElementsPerValue() const { return IsHalves() ? 1 : ElementsPerRegister(); }
    // At half-register width an indexed row fills a register, a value for each instance.
    uint32_t ValuesPerElement() const
    {
        return m_Form == ConstantBlockForm::Indexed && IsHalves() ? kValuesPerRegister : 1;
    }

    // The readers of the load read its element where the block load brought it: each value of the load one value of
    // the block, or of its split.
    bool Supply(const COrvCommonDataMovementInstruction& load, const SOrvConstantAccess& access,
                const SOrvConstantAccess& block)
    {
        const uint32_t position = static_cast<uint32_t>(std::countr_zero(access.ElementMask)) - block.FirstElement;
        const ValueNumber first = block.SplitValue != 0 ? block.SplitValue : block.Value;
        const ValueNumber supplier = first + position / ElementsPerValue() * ValuesPerElement();
        const uint32_t dword = position % ElementsPerValue() * kUpperElementDword;
        if (supplier == load.Destination().Value() && dword == 0) {
            return false;
        }
        if (IsSplitIntoHalves(load)) {
            Rename(FindHalvesSplit(load, m_Table)->Destination(0).Value(), supplier, dword);
            return true;
        }
        for (uint32_t c = 0; c < load.Destination().Size(); ++c) {
            Rename(load.Destination().Values[c], supplier + c, dword);
        }
        return true;
    }

    void Rename(ValueNumber value, ValueNumber supplier, uint32_t dword)
    {
        while (!m_Table.GetUsers(value).empty()) {
            COrvLIRInstruction& reader = *m_Table.GetUsers(value).back();
            m_Table.RemoveInstruction(value, reader);
            for (uint32_t i = 0; i < reader.GetSourceCount(); ++i) {
                SLIRSource& source = reader.Source(i);
                for (ValueNumber& read : source.Values) {
                    if (read == value) {
                        read = supplier;
                        source.SubRegister += dword; // a direct reader reads the one value alone
                    }
                }
            }
            m_Table.AddInstruction(supplier, reader);
        }
    }

    COrvLIRBasicBlock& m_Block;
    ConstantBlockForm m_Form;
    const SConstantBlockTarget& m_Target;
    std::vector<SOrvConstantAccess>& m_Merged;
    COrvSSAMappingTable& m_Table;
    COrvShaderSymbolTable& m_Symbols;
};

} // namespace

bool BuildConstantBufferBlocks(COrvLIRBasicBlock& block, ConstantBlockForm form, const SConstantBlockTarget& target,
                               std::vector<SOrvConstantAccess>& merged, COrvSSAMappingTable& table,
                               COrvShaderSymbolTable& symbols)
{
    return CBlockBuilder(block, form, target, merged, table, symbols).Run();
}

bool BuildConstantBufferBlocks(COrvKernelFunctionList& kernel, ConstantBlockForm form, uint32_t programLength)
{
    const SConstantBlockTarget target = {.ExecWidth = kernel.Decomposer().GetExecWidth(),
                                         .SamplerLoads =
                                             kernel.GetAdapter().Has(Platform::Workaround::SamplerConstantLoad),
                                         .ProgramLength = programLength};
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
                changed |=
                    BuildConstantBufferBlocks(block, form, target, merged, kernel.ValueTable(), kernel.Symbols());
            },
            [&](COrvLIRBasicBlock&) {
                merged = std::move(saved.back());
                saved.pop_back();
            });
    }
    return changed;
}

} // namespace Orrin3D
