#include "orrin3d/compiler/analysis/messages/message_registers.h"

#include "orrin3d/compiler/analysis/optimisation/saturate_folding.h"
#include "orrin3d/compiler/lir/records/register_ring.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "plinth/arithmetic.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kSpillMessageRegisters = 4; // spill code comes later, and sends from the start of the file
constexpr uint32_t kMaxInPlacePosition = 63;

// A message register that waits for the instruction that computes its value.
struct SPendingValue {
    ValueNumber Value;
    uint32_t Register;
    uint32_t Position;
    COrvLIRInstruction* Send;
    bool Clamps; // the send's own move would clamp the value to [0, 1]
};

bool IsMovedUnchanged(const SLIRSource& source)
{
    return source.IsPlain() && !source.Implicit && !source.Negate && !source.Absolute &&
           source.Swizzle.Bits == SILSwizzle().Bits;
}

// The message file cannot be read, so the expansion must not work in its destination. Arithmetic alone is written
// there: its expansion writes each destination once and reads none of it back, a send answers into general registers,
// and a copy that only moves a value into the payload is the move that this saves.
bool CanWriteMessageRegisters(const COrvLIRInstruction& instruction)
{
    const LIRKind kind = instruction.GetKind();
    return (kind == LIRKind::SerialALU || kind == LIRKind::ParallelALU) && instruction.GetDestinationCount() == 1 &&
           instruction.GetFlagDestinationCount() == 0 && !instruction.Destination().IsEmpty() &&
           instruction.Destination().Size() <= std::size(instruction.Message().Registers) &&
           !instruction.IsPredicated() && !instruction.HasPartialDestinationWrite() && !instruction.IsMathFunction() &&
           !instruction.ReadsItsDestination();
}

// The unit in which runs start: a whole register where two values fill one, and a pair of registers where each value of
// sixteen channels fills two, so that such a payload starts on an even register.
uint32_t RunGranularity(const COrvKernelFunctionList& kernel)
{
    const uint32_t width = kernel.Decomposer().GetExecWidth();
    return width == 4 || width == 16 ? 2 : 1;
}

class CMessageRegisterAssignment {
public:
    CMessageRegisterAssignment(COrvKernelFunctionList& kernel, const SPipelineRequest& request)
        : m_Granularity(RunGranularity(kernel)),
          m_First(
              std::max(request.FirstMessageRegister, m_Granularity * (request.MaySpill ? kSpillMessageRegisters : 1))),
          m_Limit(request.MessageRegisterLimit), m_Ring(m_Limit), m_Occurrences(kernel.Symbols().GetValueCount())
    {
        m_Ring.SetWrapRegister(m_First);
        m_Ring.SetNextRegister(m_First);
        kernel.ForEachInstruction([&](const COrvLIRInstruction& instruction) {
            instruction.ForEachSourceValue([&](ValueNumber value) { ++m_Occurrences[value]; });
            instruction.ForEachDestinationValue([&](ValueNumber value) { ++m_Occurrences[value]; });
        });
    }

    void Assign(COrvLIRBasicBlock& block)
    {
        for (COrvLIRInstruction& instruction : block.Instructions.Reversed()) {
            WriteInPlace(instruction);
            if (instruction.Message().Length != 0 && instruction.Message().Registers[0] == 0) {
                PlaceMessage(instruction);
            } else if (instruction.Message().Length != 0 || instruction.IsFunction()) {
                m_Pending.clear();
            }
        }
        m_Pending.clear();
        for (COrvLIRInstruction& instruction : block.Instructions) {
            if (instruction.Message().InPlaceSources != 0) {
                instruction.RemoveMarkedSourceValues();
            }
            instruction.DropDestinationValues();
        }
    }

private:
    void PlaceMessage(COrvLIRInstruction& send)
    {
        const uint32_t length = Plinth::AlignUp(send.Message().Length, m_Granularity);
        if (m_First + length > m_Limit) {
            send.Message().Registers[0] = m_Granularity;
            m_Pending.clear();
            return;
        }
        const uint32_t base = m_Ring.Allocate(length);
        send.Message().Registers[0] = base;
        // A value still waiting for its definer is computed before this send, whose payload would overwrite it in a
        // register that they share: such a value keeps its move. Nothing else keeps a run from being reused. The ring
        // is not steered around such registers: that would leave gaps in it for the sends before, and a value that
        // keeps its move costs one instruction, never a wrong payload.
        std::erase_if(m_Pending, [&](const SPendingValue& pending) { return pending.Register - base < length; });

        uint32_t position = 0;
        for (const SLIRSource& flag : send.FlagSources()) {
            position += flag.Size();
        }
        for (const SLIRSource& source : send.Sources()) {
            for (const ValueNumber value : source.Values) {
                const std::optional<uint32_t> slot = send.FindMessageSlot(position);
                const bool isOnlyWrittenAndSent = m_Occurrences[value] == 2;
                if (slot && isOnlyWrittenAndSent && IsMovedUnchanged(source) && position <= kMaxInPlacePosition) {
                    m_Pending.push_back({value, base + *slot, position, &send, send.ClampsMessageSlot(position)});
                }
                ++position;
            }
        }
    }

    void WriteInPlace(COrvLIRInstruction& instruction)
    {
        if (m_Pending.empty() || !CanWriteMessageRegisters(instruction)) {
            return;
        }
        const CValueList& results = instruction.Destination().Values;
        const auto find = [&](ValueNumber value) { return std::ranges::find(m_Pending, value, &SPendingValue::Value); };
        if (std::ranges::any_of(results, [&](ValueNumber value) { return find(value) == m_Pending.end(); })) {
            return;
        }
        // The clamp that the send would make goes into the instruction's own saturate: all of its results must be
        // clamped, and its native form must clamp a float.
        const auto clamps = [&](ValueNumber value) { return find(value)->Clamps; };
        const bool clampsAll = std::ranges::all_of(results, clamps);
        if ((clampsAll && !CanSaturateFloatResult(instruction)) ||
            (!clampsAll && std::ranges::any_of(results, clamps))) {
            return;
        }
        instruction.Destination().Saturate |= clampsAll;
        SLIRMessage& message = instruction.Message();
        for (const ValueNumber value : results) {
            const auto pending = find(value);
            message.Registers[message.DestinationCount++] = pending->Register;
            pending->Send->SetRemovableSourceValue(pending->Position, true);
            m_Pending.erase(pending);
        }
    }

    uint32_t m_Granularity; // in values
    uint32_t m_First;
    uint32_t m_Limit;
    COrvEURegisterAllocator m_Ring;
    std::vector<uint32_t> m_Occurrences;
    std::vector<SPendingValue> m_Pending;
};

} // namespace

void AssignMessageRegisters(COrvKernelFunctionList& kernel, const SPipelineRequest& request)
{
    CMessageRegisterAssignment assignment(kernel, request);
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) { assignment.Assign(block); });
}

} // namespace Orrin3D
