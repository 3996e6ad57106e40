#include "orrin3d/compiler/eu/dependency_control.h"

#include "orrin3d/compiler/eu/decoder.h"
#include "orrin3d/compiler/eu/scheduler/instruction_info.h"

#include <algorithm>
#include <vector>

namespace Orrin3D {

namespace {

bool CanTakeHint(const CEUInstructionDecoder& instruction)
{
    const EUOpcode opcode = instruction.GetOpcode();
    const SEUOperand destination = instruction.GetDestination();
    return !IsSend(opcode) && opcode != EUOpcode::Math && !instruction.IsThreeSource() &&
           !instruction.Has(EUField::Predicate) && destination.File == EURegisterFile::General &&
           !destination.IsIndirect;
}

bool MayReadResultOf(const CEUInstructionDecoder& reader, const CEUInstructionDecoder& writer)
{
    const uint32_t first = writer.GetDestination().Number;
    const uint32_t end = first + writer.CountDestinationRegisters();
    return std::ranges::any_of(std::array{0u, 1u}, [&](uint32_t index) {
        const SEUOperand source = reader.GetSource(index);
        return source.File == EURegisterFile::General &&
               (source.IsIndirect ||
                (source.Number < end && first < source.Number + reader.CountSourceRegisters(index)));
    });
}

bool CanOverlap(const CEUInstructionDecoder& first, const CEUInstructionDecoder& second)
{
    using namespace EUField;
    const auto agree = [&](SField field) { return first.Get(field) == second.Get(field); };
    return CanTakeHint(first) && CanTakeHint(second) &&
           std::ranges::all_of(std::array{NoMask, Nibble, Quarter, ExecSize, DstRegister}, agree) &&
           !MayReadResultOf(second, first);
}

// Whether the sends of a run may all be issued after the instructions that follow them: none of those reads a response
// or writes what a send reads or writes, and each access is known before the kernel runs.
bool CanSinkPast(Platform::Generation generation, std::span<const SEUInstruction> run,
                 std::span<const SEUInstruction> passed)
{
    using ISAScheduler::CInstInfo;
    const auto isFixed = [](const CInstInfo& info) { return info.IsIndirect() || info.IsBarrier(); };
    std::vector<CInstInfo> sends;
    for (const SEUInstruction& send : run) {
        sends.emplace_back(CEUInstructionDecoder(generation, send));
        if (isFixed(sends.back())) {
            return false;
        }
    }
    return std::ranges::all_of(passed, [&](const SEUInstruction& instruction) {
        const CInstInfo other(CEUInstructionDecoder(generation, instruction));
        return !isFixed(other) && std::ranges::none_of(sends, [&](const CInstInfo& send) {
            return other.DependsOn(send) || send.DependsOn(other);
        });
    });
}

} // namespace

void SetDependencyHints(Platform::Generation generation, std::span<SEUInstruction> code)
{
    for (size_t index = 1; index < code.size(); ++index) {
        if (CanOverlap({generation, code[index - 1]}, {generation, code[index]})) {
            code[index - 1].Set(EUField::NoDependencyClear, true);
            code[index].Set(EUField::NoDependencyCheck, true);
        }
    }
}

void GroupAtomicSends(Platform::Generation generation, std::span<SEUInstruction> code)
{
    // The run found so far is kept together, directly before the last send that was seen. Where it cannot go further
    // without changing what the kernel computes, it stays, and the send that it could not reach begins the next one.
    auto runBegin = code.begin();
    auto runEnd = code.begin();
    const auto isSend = [](const SEUInstruction& instruction) { return IsSend(instruction.GetOpcode()); };
    const auto isAtomic = [](const SEUInstruction& instruction) {
        return instruction.Get<EUThreadControl>(EUField::ThreadControl) == EUThreadControl::Atomic;
    };
    const auto endsRun = [&](const SEUInstruction& instruction) {
        return isSend(instruction) && !isAtomic(instruction);
    };
    const auto end = std::find_if(code.rbegin(), code.rend(), endsRun).base();

    for (auto send = code.begin(); send != end; ++send) {
        if (isSend(*send)) {
            if (!CanSinkPast(generation, {runBegin, runEnd}, {runEnd, send})) {
                runBegin = runEnd = send;
            }
            runBegin = std::rotate(runBegin, runEnd, send);
            runEnd = send + 1;
            if (!isAtomic(*send)) {
                runBegin = runEnd;
            }
        }
    }
}

} // namespace Orrin3D
