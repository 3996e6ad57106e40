#include "orrin3d/compiler/analysis/optimisation/pointer_alignment.h"

#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/compute/pointer.h"
#include "orrin3d/compiler/lir/serial/alu.h"

#include <optional>
#include <vector>

namespace Orrin3D {

namespace {

// A shift to the left by this much or more leaves the two low bits clear.
constexpr uint32_t kDwordShift = 2;
// A shift takes its count modulo this.
constexpr uint32_t kShiftCounts = 32;

class CAlignmentProof {
public:
    explicit CAlignmentProof(const COrvSSAMappingTable& table) : m_Table(table) {}

    bool IsMultiple(ValueNumber value)
    {
        const COrvLIRInstruction* definer = m_Table.GetDefiningInstruction(value);
        if (!definer) {
            return false;
        }
        // Around a loop the other inputs of its phis decide, since each step keeps what it was given.
        if (std::ranges::find(m_Seen, definer) != m_Seen.end()) {
            return true;
        }
        m_Seen.push_back(definer);
        if (const std::optional<uint32_t> literal = LiteralOf(value)) {
            return *literal % kDwordBytes == 0;
        }
        if (definer->IsPhi()) {
            return std::ranges::all_of(definer->Sources(), [&](const SLIRSource& input) { return IsMultiple(input); });
        }
        // Where a predicate is off the value is the one that the instruction's implicit sources hold.
        if (definer->IsPredicated() && definer->GetImplicitSourceCount() == 0) {
            return false;
        }
        for (uint32_t i = definer->GetExplicitSourceCount(); i < definer->GetSourceCount(); ++i) {
            if (!IsMultiple(definer->Source(i))) {
                return false;
            }
        }
        if (definer->IsMove() || definer->IsCopyRegOrFlag()) {
            return definer->GetExplicitSourceCount() == 1 && IsSourceMultiple(*definer, 0);
        }
        const auto* alu = definer->As<COrvCSALUInstruction>();
        if (alu && alu->GetOpcode() == SerialOp::IMOV) {
            return IsSourceMultiple(*alu, 0);
        }
        if (!alu || alu->GetExplicitSourceCount() < 2) {
            return false;
        }
        switch (alu->GetOpcode()) {
        case SerialOp::IADD:
        case SerialOp::OR:
        case SerialOp::USEL:
            return IsSourceMultiple(*alu, 0) && IsSourceMultiple(*alu, 1);
        case SerialOp::AND:
            return IsSourceMultiple(*alu, 0) || IsSourceMultiple(*alu, 1);
        // The group's part of the shared-memory surface starts at a multiple of its size, which is one of 16.
        case SerialOp::TGSM_OFFSET_IADD:
            return IsSourceMultiple(*alu, 1);
        case SerialOp::SHL:
            return IsShiftOfAtLeast(*alu, 1, kDwordShift) || IsSourceMultiple(*alu, 0);
        default:
            return false;
        }
    }

private:
    bool IsMultiple(const SLIRSource& source)
    {
        return !source.IsEmpty() &&
               std::ranges::all_of(source.Values, [&](ValueNumber value) { return IsMultiple(value); });
    }

    // Whether the source holds a shift count of at least `bits` in every channel.
    bool IsShiftOfAtLeast(const COrvLIRInstruction& instruction, uint32_t i, uint32_t bits) const
    {
        const std::optional<uint32_t> count = LiteralOf(instruction, i);
        return count && *count % kShiftCounts >= bits;
    }

    // The literal that a source holds in every channel. Where constants are not folded into their users it is a
    // register that a move of the literal wrote, seen through copies.
    std::optional<uint32_t> LiteralOf(const COrvLIRInstruction& instruction, uint32_t i) const
    {
        if (instruction.IsSourceLiteral(i)) {
            return instruction.GetLiteral(i);
        }
        if (i >= instruction.GetSourceCount() || instruction.Source(i).IsEmpty()) {
            return std::nullopt;
        }
        std::optional<uint32_t> literal;
        for (const ValueNumber value : instruction.Source(i).Values) {
            const std::optional<uint32_t> each = LiteralOf(value);
            if (!each || (literal && *literal != *each)) {
                return std::nullopt;
            }
            literal = each;
        }
        return literal;
    }

    std::optional<uint32_t> LiteralOf(ValueNumber value) const
    {
        const COrvLIRInstruction* definer = m_Table.GetDefiningInstruction(value);
        const auto* alu = definer ? definer->As<COrvCSALUInstruction>() : nullptr;
        if (!alu || alu->IsPredicated() || alu->Destination().Saturate) {
            return std::nullopt;
        }
        if (alu->GetOpcode() == SerialOp::MOV_I) {
            return alu->GetLiteral(0);
        }
        if (alu->GetOpcode() == SerialOp::IMOV && alu->GetSourceCount() == 1) {
            return LiteralOf(*alu, 0);
        }
        return std::nullopt;
    }

    bool IsSourceMultiple(const COrvLIRInstruction& instruction, uint32_t i)
    {
        if (instruction.IsSourceLiteral(i)) {
            return instruction.GetLiteral(i) % kDwordBytes == 0;
        }
        return i < instruction.GetSourceCount() && IsMultiple(instruction.Source(i));
    }

    const COrvSSAMappingTable& m_Table;
    std::vector<const COrvLIRInstruction*> m_Seen;
};

} // namespace

bool IsKnownDwordMultiple(ValueNumber value, const COrvSSAMappingTable& table)
{
    return CAlignmentProof(table).IsMultiple(value);
}

void ProvePointerAlignment(COrvKernelFunctionList& kernel)
{
    if (kernel.GetAdapter().Platform.Generation != Platform::Generation::Welk) {
        return;
    }
    kernel.ForEachInstruction([&](COrvLIRInstruction& instruction) {
        auto* access = instruction.As<CComputePointerInstruction>();
        if (!access || access->GetShape().IsDwordAligned) {
            return;
        }
        const uint32_t address = access->GetSurfaceSource() + 1;
        const bool isMultiple = access->IsSourceLiteral(address)
                                    ? access->GetLiteral(address) % kDwordBytes == 0
                                    : std::ranges::all_of(access->Source(address).Values, [&](ValueNumber value) {
                                          return IsKnownDwordMultiple(value, kernel.ValueTable());
                                      });
        if (isMultiple) {
            access->SetDwordAligned(true);
        }
    });
}

} // namespace Orrin3D
