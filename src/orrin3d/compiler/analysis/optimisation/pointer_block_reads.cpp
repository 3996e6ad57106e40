/*
 * Replaces a pointer read that has one constant address for every channel with a single 16-byte
 * block read, and can turn the constant addresses of other messages into literals.
 * ReadUniformPointerBlocks picks reads with IsCandidate, traces their addresses through the
 * def-use table, and lets CBlockReader put the block read and its replicas in their place.
 * SetConstantPointerAddresses uses the same trace but edits the access itself. When both run, the
 * block reads have to come first, because IsCandidate refuses an address that is already a
 * literal.
 */
#include "orrin3d/compiler/analysis/optimisation/pointer_block_reads.h"

#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/compute/pointer.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

#include <vector>

namespace Orrin3D {

namespace {

// A block read of four channels sends the 16 bytes of one block into the low half of its register.
constexpr uint32_t kBlockReadWidth = 4;

// Welk's messages count their addresses in dwords, so they read and write the dword that holds a byte address.
bool IsWelkDwordMessage(PointerOp opcode)
{
    return opcode == PointerOp::WELK_POINTER_SCATTERED_READ || opcode == PointerOp::WELK_POINTER_SCATTERED_WRITE;
}

// The messages whose payload can take a literal address.
bool TakesLiteralAddress(PointerOp opcode)
{
    return IsWelkDwordMessage(opcode) || opcode == PointerOp::POINTER_ALIGNED_UNTYPED_READ ||
           opcode == PointerOp::POINTER_ALIGNED_UNTYPED_WRITE;
}

// The address that every channel of an access gives, as a multiple of 4: a Welk message drops the low bits itself,
// any other must be given a multiple.
std::optional<uint32_t> FindConstantAddress(const CComputePointerInstruction& access, const COrvSSAMappingTable& table)
{
    // The address source follows the surface source. A constant 0x13 becomes 0x10 for a Welk dword
    // message, while any other message gets no address for it and stays as it was.
    const std::optional<uint32_t> address =
        FindConstantValue(access.Source(access.GetSurfaceSource() + 1).Value(), table);
    if (address && IsWelkDwordMessage(access.GetOpcode())) {
        return *address & ~(kDwordBytes - 1);
    }
    return address && *address % kDwordBytes == 0 ? address : std::nullopt;
}

// A read of dwords from a constant surface that every channel makes alike, and the dwords fit one block.
bool IsCandidate(const COrvLIRInstruction& instruction)
{
    const auto* read = instruction.As<CComputePointerInstruction>();
    if (!read) {
        return false;
    }
    const PointerOp opcode = read->GetOpcode();
    const bool reads = opcode == PointerOp::POINTER_ALIGNED_UNTYPED_READ ||
                       opcode == PointerOp::POINTER_SCATTERED_READ || opcode == PointerOp::WELK_POINTER_SCATTERED_READ;
    // Four components of 4 bytes fill the 16 bytes of a block exactly, so larger elements would
    // not fit.
    return reads && !read->IsPredicated() && read->IsSourceLiteral(read->GetSurfaceSource()) &&
           !read->IsSourceLiteral(read->GetSurfaceSource() + 1) && read->GetShape().ElementSize == kDwordBytes &&
           !read->Destination().IsPartial();
}

class CBlockReader {
public:
    CBlockReader(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
        : m_Block(block), m_Table(table), m_Symbols(symbols)
    {
    }

    // Returns the last instruction that stands in the read's place.
    COrvLIRInstruction* Replace(CComputePointerInstruction& read, uint32_t address)
    {
        CLIRContext& context = read.GetContext();
        const PointerOp opcode = read.GetOpcode() == PointerOp::WELK_POINTER_SCATTERED_READ
                                     ? PointerOp::WELK_POINTER_BLOCKREAD
                                     : PointerOp::POINTER_BLOCKREAD;
        auto block = CreateComputePointerInstruction(context, opcode, kBlockReadWidth, 1, {});
        if (!block) {
            // The untouched read is still in the block, so the caller's loop can step on from it.
            return &read;
        }
        const uint32_t surface = read.GetSurfaceSource();
        block->SetSourceLiteral(surface, read.GetLiteral(surface));
        block->SetSourceLiteral(surface + 1, address);
        block->SetSource(block->GetSourceCount() - 1, m_Symbols.HeaderValue);
        block->Flags() = read.Flags();
        // One message serves all channels, so it must fetch its words whichever of them are
        // enabled.
        block->Flags().NoMask = true;
        block->SetDestination(0, m_Symbols.NewValue());
        block->AssignDestinationValues([&] { return m_Symbols.NewValue(); });
        const ValueNumber words = block->Destination().Value();

        COrvLIRInstruction* const position = read.GetNext();
        const uint32_t registers = read.Destination().Size() / read.GetChannelCount();
        std::vector<LIRPtr<>> replicas;
        // `channel` picks the word of the block and `place` the run of destination registers,
        // which has no gaps for components left out. With components 1 and 3 read into two
        // registers each, word 1 goes to destination values 0 and 1, and word 3 to values 2 and 3.
        for (uint32_t channel = 0, place = 0; channel < kComponentCount; ++channel) {
            if (!HasComponent(read.GetShape().Channels, channel)) {
                continue;
            }
            auto replica = CreateDataMovementInstruction(context, DataMovementOp::REPLICATECOMPONENT,
                                                         read.GetExecWidth(), registers);
            replica->Flags() = read.Flags();
            replica->SetChannelGroup(read.GetChannelGroup());
            replica->SetSourceFixedRegister(0, words, channel);
            // The replicas define the same values as the read did, so its users need no change.
            for (uint32_t r = 0; r < registers; ++r) {
                replica->Destination().Values[r] = read.Destination().Value(place * registers + r);
            }
            replicas.push_back(std::move(replica));
            ++place;
        }
        // The read goes first, since in SSA form a value has one definer and the replicas take
        // over its values. The block read then precedes the replicas that use its words.
        m_Block.RemoveInstruction(read, m_Table);
        COrvLIRInstruction* last = &m_Block.Insert(position, std::move(block), m_Table);
        for (LIRPtr<>& replica : replicas) {
            last = &m_Block.Insert(position, std::move(replica), m_Table);
        }
        return last;
    }

private:
    COrvLIRBasicBlock& m_Block;
    COrvSSAMappingTable& m_Table;
    COrvShaderSymbolTable& m_Symbols;
};

} // namespace

// Follows every path back from the value with a stack, and gives up at the first that does not end
// in the same literal. For p = phi(m, c), with m a move of 32 and c a copy of p, the copy leads
// back to p, which is skipped as seen, and m sets the result to 32. A further input that moves 36
// would leave no result.
std::optional<uint32_t> FindConstantValue(ValueNumber value, const COrvSSAMappingTable& table)
{
    std::optional<uint32_t> found;
    std::vector<const COrvLIRInstruction*> seen;
    std::vector<ValueNumber> pending = {value};
    while (!pending.empty()) {
        const ValueNumber next = pending.back();
        pending.pop_back();
        const COrvLIRInstruction* definer = table.GetDefiningInstruction(next);
        if (!definer) {
            return std::nullopt;
        }
        if (std::ranges::find(seen, definer) != seen.end()) {
            continue;
        }
        seen.push_back(definer);
        if (definer->IsPhi()) {
            for (const SLIRSource& input : definer->Sources()) {
                pending.push_back(input.Value());
            }
        } else if (definer->IsCopyRegOrFlag() && definer->GetSourceCount() == 1 && definer->Source().IsPlain()) {
            pending.push_back(definer->Source().Value());
        } else if (definer->IsMove() && definer->IsSourceLiteral(0) && !definer->IsPredicated() &&
                   (!found || *found == definer->GetLiteral(0))) {
            found = definer->GetLiteral(0);
        } else {
            // A predicated move ends here too, since its literal does not reach the channels where
            // the predicate is off.
            return std::nullopt;
        }
    }
    return found;
}

void ReadUniformPointerBlocks(COrvLIRBasicBlock& block, COrvSSAMappingTable& table, COrvShaderSymbolTable& symbols)
{
    CBlockReader reader(block, table, symbols);
    for (COrvLIRInstruction* at = block.Instructions.GetFirst(); at; at = at->GetNext()) {
        if (!IsCandidate(*at)) {
            continue;
        }
        auto& read = static_cast<CComputePointerInstruction&>(*at);
        if (const std::optional<uint32_t> address = FindConstantAddress(read, table)) {
            // The read may be gone by now, so the walk resumes after the last instruction that
            // replaced it.
            at = reader.Replace(read, *address);
        }
    }
}

void ReadUniformPointerBlocks(COrvKernelFunctionList& kernel)
{
    kernel.ForEachBlock(
        [&](COrvLIRBasicBlock& block) { ReadUniformPointerBlocks(block, kernel.ValueTable(), kernel.Symbols()); });
}

void SetConstantPointerAddresses(COrvKernelFunctionList& kernel)
{
    kernel.ForEachInstruction([&](COrvLIRInstruction& instruction) {
        auto* access = instruction.As<CComputePointerInstruction>();
        const uint32_t address = CComputePointerInstruction::GetSurfaceSource() + 1;
        // A scattered read other than Welk's keeps its address in a register, even a constant one.
        if (!access || !TakesLiteralAddress(access->GetOpcode()) || access->IsSourceLiteral(address)) {
            return;
        }
        if (const std::optional<uint32_t> constant = FindConstantAddress(*access, kernel.ValueTable())) {
            access->MakeSourceLiteral(address, *constant, kernel.ValueTable());
        }
    });
}

} // namespace Orrin3D
