#include "orrin3d/compiler/eu/dependency_control.h"

#include "orrin3d/compiler/eu/decoder.h"

#include <algorithm>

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

void GroupAtomicSends(std::span<SEUInstruction> code)
{
    // The run found so far is kept together, directly before the last send that was seen.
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
            runBegin = std::rotate(runBegin, runEnd, send);
            runEnd = send + 1;
            if (!isAtomic(*send)) {
                runBegin = runEnd;
            }
        }
    }
}

} // namespace Orrin3D
