#include "orrin3d/compiler/analysis/allocation/finishing.h"

#include "orrin3d/compiler/analysis/dataflow/lanes.h"
#include "orrin3d/compiler/lir/common/data_movement.h"

#include <map>

namespace Orrin3D {

using enum DataMovementOp;

namespace {

bool IsHalfCopy(const COrvLIRInstruction* copy, uint32_t half)
{
    return copy && copy->Is(COPYREG) && copy->GetExecWidth() == 8 && copy->Destination().Size() == 1 &&
           copy->Source().Size() == 1 && copy->Source().IsPlain() && copy->Source().Value() % 2 == half &&
           copy->Destination().Value() % 2 == half && copy->GetChannelGroup() % 2 == half;
}

bool AreHalvesOfOneCopy(const COrvLIRInstruction* low, const COrvLIRInstruction* high)
{
    return IsHalfCopy(low, 0) && IsHalfCopy(high, 1) && high->Source().Value() == low->Source().Value() + 1 &&
           high->Destination().Value() == low->Destination().Value() + 1 &&
           high->GetChannelGroup() == low->GetChannelGroup() + 1 && high->Flags().NoMask == low->Flags().NoMask;
}

// Follows through one block which slot each register mirrors, and which registers each flag.
class CFillRemoval {
public:
    CFillRemoval(COrvKernelFunctionList& kernel, COrvLIRBasicBlock& block) : m_Kernel(kernel), m_Block(block) {}

    void Run()
    {
        for (COrvLIRInstruction& instruction : m_Block.Instructions) {
            const bool isWhole = instruction.Flags().NoMask;
            if (isWhole && instruction.Is(REGTOFLAG)) {
                VisitFlagFill(instruction);
            } else if (isWhole && instruction.Is(FLAGTOREG)) {
                Forget(instruction);
                Mirror(instruction.FlagSource().Value(), instruction.Destination(), instruction);
            } else if (isWhole && instruction.Has(LIRTrait::ScratchFill)) {
                VisitFill(instruction);
            } else {
                Forget(instruction);
                if (isWhole && instruction.Has(LIRTrait::ScratchSpill)) {
                    Remember(instruction.Source(1), instruction.GetLiteral());
                }
            }
        }
    }

private:
    void Forget(const COrvLIRInstruction& instruction)
    {
        if (instruction.IsFunction()) {
            m_Slots.clear();
            m_Mirrors.clear();
        }
        if (instruction.Has(LIRTrait::ScratchSpill)) {
            std::erase_if(m_Slots, [&](const auto& held) {
                return held.second - instruction.GetLiteral() < instruction.Source(1).Size();
            });
        }
        ForEachWrite(instruction, [&](ValueNumber written, ValueKind kind, const SLanes&) {
            if (kind == ValueKind::Register) {
                m_Slots.erase(written);
            }
            std::erase_if(m_Mirrors, [&](const SFlagMirror& mirror) {
                return kind == ValueKind::Flag ? mirror.Flag == written
                                               : std::ranges::count(mirror.Register, written) != 0;
            });
        });
    }

    void Remember(const SLIROperand& registers, uint32_t slot)
    {
        for (const ValueNumber value : registers.Values) {
            m_Slots[value] = slot++;
        }
    }

    // A flag that holds what a register holds, as a spill wrote the register from it or a fill wrote it from the
    // register, with the channels of that move.
    struct SFlagMirror {
        ValueNumber Flag;
        CValueList Register;
        uint32_t ChannelGroup;
        uint32_t ExecWidth;
    };

    void Mirror(ValueNumber flag, const SLIROperand& home, const COrvLIRInstruction& move)
    {
        m_Mirrors.push_back({flag, home.Values, move.GetChannelGroup(), move.GetExecWidth()});
    }

    // A fill of a flag that already holds its register goes; one of another flag that holds it becomes a copy of that
    // flag, which takes every bit as the fill of all channels does.
    void VisitFlagFill(COrvLIRInstruction& fill)
    {
        const auto holds = [&](const SFlagMirror& mirror) {
            return mirror.Register == fill.Source().Values && fill.Source().IsPlain() &&
                   mirror.ChannelGroup == fill.GetChannelGroup() && mirror.ExecWidth == fill.GetExecWidth();
        };
        const ValueNumber flag = fill.FlagDestination().Value();
        const auto same =
            std::ranges::find_if(m_Mirrors, [&](const SFlagMirror& m) { return m.Flag == flag && holds(m); });
        if (same != m_Mirrors.end()) {
            m_Block.Instructions.Remove(fill);
            return;
        }
        const auto other = std::ranges::find_if(m_Mirrors, holds);
        const std::optional<ValueNumber> holder = other == m_Mirrors.end() ? std::nullopt : std::optional(other->Flag);
        Forget(fill);
        Mirror(flag, fill.Source(), fill);
        if (holder) {
            CMoveInserter(m_Kernel, m_Block, &fill).Copy(ValueKind::Flag, flag, *holder, GetLanes(fill));
            m_Block.Instructions.Remove(fill);
        }
    }

    // Where each component can come from: its own register, or one that the copies leave alone.
    std::optional<CValueList> FindHolders(const COrvLIRInstruction& fill) const
    {
        CValueList holders;
        const CValueList& targets = fill.Destination().Values;
        for (const ValueNumber target : targets) {
            const auto holder = std::ranges::find_if(m_Slots, [&](const auto& held) {
                return held.second == fill.GetLiteral() + holders.size() &&
                       (held.first == target || std::ranges::count(targets, held.first) == 0);
            });
            if (holder == m_Slots.end()) {
                return std::nullopt;
            }
            holders.push_back(holder->first);
        }
        return holders;
    }

    void VisitFill(COrvLIRInstruction& fill)
    {
        const std::optional<CValueList> holders = FindHolders(fill);
        Forget(fill);
        Remember(fill.Destination(), fill.GetLiteral());
        if (holders) {
            const CMoveInserter inserter(m_Kernel, m_Block, &fill);
            for (uint32_t component = 0; component < holders->size(); ++component) {
                inserter.Copy(ValueKind::Register, fill.Destination().Value(component), (*holders)[component],
                              kAllLanes);
            }
            m_Block.Instructions.Remove(fill);
        }
    }

    COrvKernelFunctionList& m_Kernel;
    COrvLIRBasicBlock& m_Block;
    std::map<ValueNumber, uint32_t> m_Slots;
    std::vector<SFlagMirror> m_Mirrors;
};

} // namespace

void ApplyRegisterAssignment(COrvKernelFunctionList& kernel, std::span<const uint32_t> registers)
{
    const auto rename = [&](ValueNumber& value) { value = registers[value]; };
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
        block.LiveIn.clear();
        block.LiveOut.clear();
        for (COrvLIRInstruction& instruction : block.Instructions) {
            instruction.ForEachSourceValue(rename);
            instruction.ForEachDestinationValue(rename);
            if (instruction.IsInit() || (instruction.IsCopyRegOrFlag() && instruction.IsSelfCopy() &&
                                         std::ranges::all_of(instruction.Sources(), &SLIRSource::IsPlain))) {
                block.Instructions.Remove(instruction);
            }
        }
    });
}

void JoinHalfCopies(COrvKernelFunctionList& kernel)
{
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
        for (COrvLIRInstruction& high : block.Instructions) {
            COrvLIRInstruction* const low = high.GetPrevious();
            if (AreHalvesOfOneCopy(low, &high)) {
                auto& wide = block.Instructions.InsertBefore(
                    low, CreateDataMovementInstruction(kernel.GetContext(), COPYREG, 16, 2));
                wide.SetDestination(0, low->Destination().Value());
                wide.SetSource(0, low->Source().Value());
                SetLanes(wide, GetLanes(*low));
                block.Instructions.Remove(*low);
                block.Instructions.Remove(high);
            }
        }
    });
}

void RemoveRedundantFills(COrvKernelFunctionList& kernel)
{
    kernel.ForEachBlock([&](COrvLIRBasicBlock& block) { CFillRemoval(kernel, block).Run(); });
}

} // namespace Orrin3D
