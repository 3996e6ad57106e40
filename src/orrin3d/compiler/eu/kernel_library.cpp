/*
 * Collects a kernel's instructions in m_Code and remembers labels as indices into it. Encode and
 * MessageMove only start an encoder and leave the stream alone; an instruction joins the stream
 * through Emit, which adjusts it and sometimes the one before it. ResolveLabels then reads the
 * label ids out of the branches and overwrites them with distances. ClearCode empties the state of
 * one kernel, while adapter, limits and descriptors stay for the next.
 */
#include "orrin3d/compiler/eu/kernel_library.h"

#include "orrin3d/compiler/eu/decoder.h"
#include "orrin3d/compiler/eu/dependency_control.h"
#include "orrin3d/compiler/eu/far_branches.h"

#include <algorithm>

namespace Orrin3D {

COrvKernelLibrary::COrvKernelLibrary(const Platform::SAdapterInfo& adapter, const SHardwareLimits& limits)
    : m_Adapter(adapter), m_Limits(limits), m_Descriptors(adapter.Platform.Generation)
{
}

CEUInstructionEncoder COrvKernelLibrary::Encode(EUAccessMode mode, EUOpcode opcode, uint32_t channels,
                                                std::initializer_list<SEUOperand> operands) const
{
    CEUInstructionEncoder encoder(GetGeneration(), mode, opcode);
    encoder.ExecSize(channels);
    for (uint32_t position = 0; const SEUOperand& operand : operands) {
        // The list {d, a, b} sets d as destination, a as source 0 and b as source 1. An empty list
        // sets no operand at all.
        position == 0 ? encoder.Destination(operand) : encoder.Source(position - 1, operand);
        ++position;
    }
    return encoder;
}

CEUInstructionEncoder COrvKernelLibrary::MessageMove(uint32_t messageRegister, const SEUOperand& source,
                                                     uint32_t channels, EUAccessMode mode) const
{
    // The payload register takes the type of the source, so the move copies bits and converts
    // nothing.
    return Encode(mode, EUOpcode::Mov, channels, {EU::Payload(messageRegister).As(source.Type), source}).NoMask();
}

void COrvKernelLibrary::Emit(SEUInstruction instruction)
{
    const CEUInstructionDecoder decoder(GetGeneration(), instruction);
    const EUOpcode opcode = decoder.GetOpcode();

    // A new mode only takes effect after a thread switch.
    if (decoder.GetOpcodeInfo().HasDestination && decoder.GetDestination().Is(EUArchitectureRegister::Control)) {
        instruction.Set(EUField::ThreadControl, EUThreadControl::Switch);
    }
    if (IsSend(opcode) && Has(Platform::Workaround::ThreadSwitchOnIndirectMessageWrite)) {
        // Has to come before the push_back below, because it takes m_Code.back() for the
        // instruction ahead of the send.
        SwitchThreadBeforeSend(instruction);
    }
    // Channels 16 to 31 reach the upper flag sub-register through their quarter.
    if (GetGeneration() != Platform::Generation::Welk && decoder.Get(EUField::Quarter) >= 2 &&
        opcode != EUOpcode::Dim) {
        // Three-source instructions keep this flag in another field, so the form decides which one
        // is cleared.
        instruction.Set(decoder.IsThreeSource() ? EUField::ThreeSource::WelkFlag : EUField::WelkFlag, 0);
    }
    m_Code.push_back(instruction);
}

// The send would overtake the instruction before it if that fills one of its registers from an indirect source.
void COrvKernelLibrary::SwitchThreadBeforeSend(const SEUInstruction& send)
{
    const SEUOperand payload = CEUInstructionDecoder(GetGeneration(), send).GetSource(0);
    if (m_Code.empty() || payload.File != EURegisterFile::Message) {
        return;
    }
    // The descriptor lies in the send's immediate, so the field is shifted to that word before it
    // is read.
    const uint32_t length = send.Get(DescriptorField::MessageLength + EUField::Immediate.WordIndex);
    const CEUInstructionDecoder last(GetGeneration(), m_Code.back());
    const SEUOperand written = last.GetDestination();
    // One unsigned comparison tests both ends of the range. With a payload at 2 and length 3,
    // registers 2 to 4 give 0 to 2 and pass; register 1 wraps to a huge number and is left out.
    if (written.File != EURegisterFile::Message || written.Number - payload.Number >= length) {
        return;
    }
    for (uint32_t index = 0; index < last.GetOpcodeInfo().SourceCount; ++index) {
        if (last.GetSource(index).IsIndirect) {
            m_Code.back().Set(EUField::ThreadControl, EUThreadControl::Switch);
        }
    }
}

void COrvKernelLibrary::RegisterLabel(uint32_t label)
{
    // After three instructions a label gets index 3. A label at the very end gets an index one
    // past the last instruction, which is a valid target.
    m_Labels.try_emplace(label, GetInstructionCount());
}

Status COrvKernelLibrary::ResolveLabels(std::vector<SInsertedCode>* inserted)
{
    const CLabelResolver resolver(GetGeneration(), m_Limits, m_Labels);
    std::vector<SBranchField> fields;
    // Collect needs the ids still in the branches, so it runs before anything is written, and a
    // second ResolveLabels on the same code would read distances as ids.
    RETURN_IF_FAILED(resolver.Collect(m_Code, fields));
    if (!std::ranges::all_of(fields, [&](const SBranchField& field) { return resolver.Reaches(field); })) {
        std::vector<SInsertedCode> none;
        // Entered only if at least one distance is too long. Any failure in it is reported as out
        // of reach, while an unknown label has already returned above with the status of Collect.
        if (Failed(ReachFarTargets(GetGeneration(), m_Limits, resolver, m_Code, fields, inserted ? *inserted : none))) {
            return Status::Failed | Status::OutOfReach;
        }
    }
    // Write goes by the indices in `fields`, not by m_Labels.
    return resolver.Write(m_Code, fields);
}

void COrvKernelLibrary::ApplyDependencyControl()
{
    SetDependencyHints(GetGeneration(), m_Code);
    GroupAtomicSends(GetGeneration(), m_Code);
}

void COrvKernelLibrary::ClearCode()
{
    m_Code.clear();
    m_Labels.clear();
    // A size left over from a compacted kernel would make GetCode cut the next one at the wrong
    // byte.
    m_PackedSize.reset();
}

void COrvKernelLibrary::InsertBeforeLastInstruction(const SEUInstruction& instruction)
{
    // Needs a stream that is not empty. Labels keep their indices, so one that stood before the
    // last instruction now stands before the inserted one.
    m_Code.insert(m_Code.end() - 1, instruction);
}

} // namespace Orrin3D
