/*
 * Replaces label ids in branches by distances in two passes. Collect reads the ids and notes for
 * each field which instruction jumps, which one holds the distance and which index it reaches;
 * Write later computes the distances from those notes and stores them. Reaches can be asked in
 * between, and since the notes hold indices and not distances, code may still be inserted as long
 * as the indices are moved with it. Collect cannot be repeated after Write, as the ids are gone by
 * then.
 */
#include "orrin3d/compiler/eu/label_resolver.h"

#include "orrin3d/compiler/eu/decoder.h"

#include <algorithm>

namespace Orrin3D {

namespace {

using Platform::Generation;
using Form = SBranchField::Form;

// Contains Failed too, so that a plain test for failure catches it. Failed alone is what Collect
// returns when a label cannot be found.
constexpr Status kOutOfReach = Status::Failed | Status::OutOfReach;

} // namespace

Status CLabelResolver::Collect(std::span<const SEUInstruction> code, std::vector<SBranchField>& fields) const
{
    for (uint32_t index = 0; index < code.size(); ++index) {
        // Stops at the first failure. New entries are appended, so `fields` should come in empty,
        // and after a failure it holds only the branches before the bad one.
        RETURN_IF_FAILED(CollectInstruction(code, index, fields));
    }
    return Status::Success;
}

Status CLabelResolver::CollectInstruction(std::span<const SEUInstruction> code, uint32_t index,
                                          std::vector<SBranchField>& fields) const
{
    using enum EUOpcode;
    using EUField::JumpIP;
    using EUField::UpdateIP;
    const bool isWelk = m_Generation == Generation::Welk;
    // The field for branches that have a single target, which Welk keeps in a place of its own.
    const SField onlyTarget = isWelk ? EUField::WelkJumpCount : JumpIP;

    switch (const EUOpcode opcode = code[index].GetOpcode()) {
    case Jmpi:
        // Cannot fail: a jmpi whose value is no known label is left as it is.
        CollectRelativeJump(code, index, fields);
        return Status::Success;
    case If:
        RETURN_IF_FAILED(CollectField(code, index, onlyTarget, fields));
        // Outside Welk an if carries two labels, and each gets its own entry with the same branch.
        return isWelk ? Status::Success : CollectField(code, index, UpdateIP, fields);
    case Else:
    case Case:
    case While:
    case Fork:
        return CollectField(code, index, onlyTarget, fields);
    case Endif:
        // For an else at 9 with the label at 10, the endif gets target 9 and so runs the else.
        return CollectField(code, index, onlyTarget, fields, {Else});
    case Break:
    case Cont:
        RETURN_IF_FAILED(CollectField(code, index, JumpIP, fields, {While, Else, Endif}));
        // Only a break outside Welk has its second target pulled back onto the while. A Welk break
        // and every cont go to the place of the label itself.
        return opcode == Break && !isWelk ? CollectField(code, index, UpdateIP, fields, {While})
                                          : CollectField(code, index, UpdateIP, fields);
    case Call:
        return CollectField(code, index, JumpIP, fields);
    case Brc:
        if (const SEUOperand target = CEUInstructionDecoder(m_Generation, code[index]).GetSource(0);
            !target.IsImmediate()) {
            // With a register as target the branch has no label of its own; the id is in an
            // earlier move.
            return CollectRegisterTarget(code, index, target, fields);
        }
        RETURN_IF_FAILED(CollectField(code, index, JumpIP, fields));
        return CollectField(code, index, UpdateIP, fields);
    default:
        return Status::Success;
    }
}

// A label stands after the instruction that closes its block. Where that is one of `landsOn`, the jump has to run it.
Status CLabelResolver::CollectField(std::span<const SEUInstruction> code, uint32_t index, SField field,
                                    std::vector<SBranchField>& fields, std::initializer_list<EUOpcode> landsOn) const
{
    const auto label = m_Labels.find(code[index].Get(field));
    if (label == m_Labels.end()) {
        return Status::Failed;
    }
    uint32_t target = label->second;
    // A label at index 0 has no instruction before it, and the check keeps the subtraction from
    // wrapping. A label at the end of the code is fine here, since only the instruction before it
    // is read. With a while at 11 and the label at 12, `landsOn` = {While} gives target 11; an
    // empty list leaves 12.
    if (target > 0 && std::ranges::count(landsOn, code[target - 1].GetOpcode()) != 0) {
        --target;
    }
    fields.push_back({.Branch = index, .Holder = index, .Field = field, .Target = target});
    return Status::Success;
}

// The label is the immediate of the move that last wrote the branch's register.
Status CLabelResolver::CollectRegisterTarget(std::span<const SEUInstruction> code, uint32_t index,
                                             const SEUOperand& target, std::vector<SBranchField>& fields) const
{
    const auto writesTarget = [&](const SEUInstruction& instruction) {
        const SEUOperand written = CEUInstructionDecoder(m_Generation, instruction).GetDestination();
        return written.File == EURegisterFile::General && written.Number == target.Number &&
               written.Byte == target.Byte;
    };
    const auto earlier = code.first(index);
    // Searches backwards in stream order, not along the control flow, so the move has to stand
    // before the branch in the code. The nearest write decides: if it is anything but a mov, the
    // search does not go on to an older one.
    const auto move = std::find_if(earlier.rbegin(), earlier.rend(), writesTarget);
    if (target.File != EURegisterFile::General || move == earlier.rend() || move->GetOpcode() != EUOpcode::Mov) {
        return Status::Failed;
    }
    const CEUInstructionDecoder decoder(m_Generation, *move);
    const SEUOperand source = decoder.GetSource(0);
    const auto label = m_Labels.find(source.Number);
    // Number is read above without knowing what the source is. The comparison with an immediate of
    // the same number rules out a register whose number happens to equal a label id.
    if (decoder.GetDestination().Type != EUType::UD || source != EU::Imm(source.Number) || label == m_Labels.end()) {
        return Status::Failed;
    }
    // Turns the reverse iterator into a forward index. For a move at index 4 the distance to
    // rend() is 5, and 1 less gives 4.
    const auto holder = static_cast<uint32_t>(std::distance(move, earlier.rend()) - 1);
    // Field stays at its default because Write picks the field by generation for this form.
    fields.push_back({.Branch = index, .Holder = holder, .Target = label->second, .Kind = Form::RegisterTarget});
    return Status::Success;
}

// A jmpi counts from the instruction after it, in the jump units of every other branch. Without a label it is taken to
// hold its count already.
void CLabelResolver::CollectRelativeJump(std::span<const SEUInstruction> code, uint32_t index,
                                         std::vector<SBranchField>& fields) const
{
    const SEUInstruction& jump = code[index];
    if (const auto label = m_Labels.find(jump.Get(EUField::JumpIP)); label != m_Labels.end()) {
        // With the label at 20, a JumpPastLabel of 1 makes the target 21.
        const uint32_t target = label->second + jump.Get(EUField::JumpPastLabel);
        fields.push_back(
            {.Branch = index, .Holder = index, .Field = EUField::JumpIP, .Target = target, .Kind = Form::Relative});
    }
}

bool CLabelResolver::Reaches(const SBranchField& field) const
{
    switch (field.Kind) {
    case Form::Structured:
    case Form::Relative: {
        // A jmpi at 10 with target 11 has distance 0, whereas a structured branch between the same
        // two has the length of one instruction.
        const int32_t distance =
            GetJumpDistance(field.Kind == Form::Relative ? field.Branch + 1 : field.Branch, field.Target);
        return distance >= m_Limits.MinBranchDistance && distance <= m_Limits.MaxBranchDistance;
    }
    case Form::RegisterTarget:
        // Ryss_0 keeps the distance in a jump field; the later generations in a whole dword.
        return m_Generation != Generation::Ryss_0 ||
               static_cast<uint32_t>(GetJumpDistance(field.Branch, field.Target)) < EUField::JumpIP.MaxValue();
    case Form::InstructionPointer:
        return true;
    }
    return false;
}

Status CLabelResolver::Write(std::span<SEUInstruction> code, std::span<const SBranchField> fields) const
{
    for (const SBranchField& field : fields) {
        // The distance is always counted from Branch, even where Holder is the move ahead of it.
        SEUInstruction& holder = code[field.Holder];
        switch (field.Kind) {
        case Form::Structured:
            // Checked again because inserted code may have moved things apart. The fields before
            // this one are already written when it fails, so the code is then partly resolved.
            if (!Reaches(field)) {
                return kOutOfReach;
            }
            holder.Set(field.Field, GetJumpDistance(field.Branch, field.Target));
            break;
        case Form::Relative:
            if (!Reaches(field)) {
                return kOutOfReach;
            }
            holder.Set(EUField::JumpIP, GetJumpDistance(field.Branch + 1, field.Target));
            // Its value is already contained in Target.
            holder.Set(EUField::JumpPastLabel, false);
            break;
        case Form::RegisterTarget: {
            const auto distance = static_cast<uint32_t>(GetJumpDistance(field.Branch, field.Target));
            if (m_Generation != Generation::Ryss_0) {
                // Ryss_5 wants bytes here, the other generations jump units.
                holder.Set(EUField::Immediate, m_Generation == Generation::Ryss_5 ? distance * kEUJumpUnit : distance);
                break;
            }
            // The move names one label, so both jump fields receive the same distance.
            holder.Set(EUField::JumpIP, distance);
            holder.Set(EUField::UpdateIP, distance);
            if (!Reaches(field)) {
                return kOutOfReach;
            }
            break;
        }
        case Form::InstructionPointer:
            // Collect never makes this form. A backward distance wraps: from 5 to 3 it is the
            // two's complement of two instruction sizes, and adding that moves the pointer back.
            holder.Set(EUField::Immediate, static_cast<uint32_t>(field.Target - field.Branch) * kEUInstructionSize);
            break;
        }
    }
    return Status::Success;
}

} // namespace Orrin3D
