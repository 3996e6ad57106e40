/*
 * Turns IL flow control, subroutine calls, interface calls and rounding mode changes into LIR for
 * the channel families that derive from this base. BeginInstruction has to run before an
 * instruction is translated, because it updates the block depths and the stack of open loop heads
 * that the translation relies on; EndInstruction has to run after it, because it asks m_Flow
 * whether the block has closed. For an interface call, BeginInstruction also searches the program
 * for proof that the channels of a thread name one element, and keeps the answer until the next
 * instruction. The search answers false wherever it finds no proof.
 */
#include "orrin3d/compiler/decomposer/channel_decomposer.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/flow/function.h"

#include <algorithm>
#include <optional>

namespace Orrin3D {
namespace {

// Makes a call or a return read the registers of the function's return address, and notes the dword in a literal.
void SetReturnAddress(COrvLIRInstruction& instruction, uint32_t literalSlot, const COrvShaderSymbolTable& symbols,
                      uint32_t function)
{
    const std::optional<SReturnAddress> address = symbols.LookupRegister(function);
    // A function with a register of its own for the return address gives its subregister here.
    // Otherwise kReturnStack marks that the address lies on the return stack.
    instruction.RecordSourceLiteral(literalSlot,
                                    address ? address->SubRegister : COrvLIRFunctionInstruction::kReturnStack);
    // The inner max keeps a count of 0 from wrapping around when 1 is subtracted, so the last
    // position is then 0.
    const uint32_t lastOfStack = std::max(symbols.CallValueCount, 1u) - 1;
    uint32_t position = 0;
    instruction.ForEachSourceValue([&](ValueNumber& value) {
        // With a register, each source reads that same one. On the stack, the sources take
        // successive values and the last one repeats: with a CallValueCount of 2, three sources
        // read CallBaseValue + 0, + 1 and + 1.
        value = address ? address->Register : symbols.CallBaseValue + std::min(position++, lastOfStack);
    });
}

// An empty result means that the conversion needs no mode change; EmitSetRoundingMode turns it
// into a failure.
std::optional<DataMovementOp> GetRoundingModeSetter(ILOpcode conversion)
{
    using enum ILOpcode;
    if (IsAnyOf(conversion, F32ToF16, IToFZ, UToFZ)) {
        return DataMovementOp::SET_RTZ;
    }
    if (IsAnyOf(conversion, F32ToF16PI, IToFPI, UToFPI)) {
        return DataMovementOp::SET_RTPI;
    }
    if (IsAnyOf(conversion, F32ToF16NI, IToFNI, UToFNI)) {
        return DataMovementOp::SET_RTNI;
    }
    return std::nullopt;
}

bool WritesComponent(const SDecodedILInstruction& instruction, const SILIndexRegister& index)
{
    return std::ranges::any_of(instruction.Destinations, [&](const SILDestination& destination) {
        return destination.IsPlainTemporary() && destination.Register == index.Register &&
               destination.Writes(index.Component);
    });
}

// A constant buffer read at a fixed place gives each channel the same data. With a relative index
// the channels could read different places, so that does not count.
bool IsConstant(const SILSource& source)
{
    return source.IsLiteral() || (source.Is(ILRegisterType::ConstantBuffer) && !source.IsRelative());
}

// Summed over the instructions before a point, this gives the number of blocks open there. Else
// and Case stay at 0, since they neither open nor close a block.
int32_t DepthChange(ILOpcode opcode)
{
    using enum ILOpcode;
    if (IsILIf(opcode) || IsILLoopOrSwitchBegin(opcode) || opcode == Switch) {
        return 1;
    }
    return opcode == EndIf || IsILLoopEnd(opcode) || opcode == EndSwitch ? -1 : 0;
}

// Whether a temporary's component holds one value for all channels of a thread where a call reads it as its element.
class CElementUniformity {
public:
    explicit CElementUniformity(const CShader& shader) : m_Shader(shader) {}

    // Before the instruction at `position` of `list`: the last write in the straight code before it gives every
    // channel that runs on to it the same value; or, where that code holds none, the program's one write does.
    bool IsSameBefore(const CShaderInstructionList& list, uint32_t position, const SILIndexRegister& index,
                      uint32_t depth = 0) const
    {
        // The recursion passes through HandsOnOneValue and back, one level deeper for each write
        // followed. Depth 8 is still searched and depth 9 is refused, which bounds the work on
        // long chains; a refusal only means that nothing was proved.
        if (!IsPlainTemporary(index) || depth > kGreatestDepth) {
            return false;
        }
        // The decrement in the test starts the walk just before `position`: from 3 it visits 2, 1
        // and 0, and from 0 nothing. The instruction's own write is thus never taken for its
        // input.
        for (uint32_t at = position; at-- > 0;) {
            const ILOpcode opcode = list.GetOpcode(at);
            // Beyond a branch or a label, a write may have run in only some of the channels that
            // arrive here, so nothing found there would prove anything.
            if (IsILFlowControlOpcode(opcode)) {
                break;
            }
            const SDecodedILInstruction write = list.GetInstruction(at);
            if (WritesComponent(write, index)) {
                // The nearest write decides alone, even when the answer is false. A predicated
                // write leaves the old value in the channels it skips, so they may differ from the
                // rest.
                return !write.Predicate && HandsOnOneValue(list, at, write, depth + 1);
            }
        }
        return IsSetOnceFromConstants(index);
    }

    // The element that a caller hands to the function that makes a call site's one interface call: each write is
    // followed at once by the call to it, with a value that is the same in every channel, and only the interface
    // calls of such functions read it. The channels that run the function each ran the write just before.
    bool IsHandedToForwarder(const SILIndexRegister& index) const
    {
        if (!IsPlainTemporary(index)) {
            return false;
        }
        bool isWritten = false;
        for (const CShaderFunction* function : m_Shader.GetFunctions()) {
            const CShaderInstructionList& list = function->Instructions;
            for (uint32_t position = 0; position < list.GetInstructionCount(); ++position) {
                const SDecodedILInstruction instruction = list.GetInstruction(position);
                // The read is tested before the write, so an instruction that updates the
                // component from its own old value is refused here, as that is a read outside a
                // forwarder's interface call.
                if (ReadsComponent(instruction, index) && (function->Kind != ShaderFunctionKind::Forwarder ||
                                                           instruction.Opcode != ILOpcode::InterfaceCall)) {
                    return false;
                }
                if (!WritesComponent(instruction, index)) {
                    continue;
                }
                // With an instruction between the write and the call, the channels that enter the
                // function might no longer be just those that wrote the value.
                const bool isCallNext =
                    position + 1 < list.GetInstructionCount() && list.GetOpcode(position + 1) == ILOpcode::Call;
                if (!isCallNext || instruction.Predicate || !HandsOnOneValue(list, position, instruction, 0)) {
                    return false;
                }
                isWritten = true;
            }
        }
        // A component that nobody writes passes the loop without an objection, but that proves
        // nothing about its value.
        return isWritten;
    }

private:
    // How many writes back a value is followed through temporaries.
    static constexpr uint32_t kGreatestDepth = 8;

    static bool IsPlainTemporary(const SILIndexRegister& index)
    {
        return index.Type == ILRegisterType::Temporary && !index.Element;
    }

    static bool ReadsComponent(const SDecodedILInstruction& instruction, const SILIndexRegister& index)
    {
        bool reads = false;
        instruction.ForEachOperand([&](const SILRegister& operand) {
            const SILIndex* indices[] = {&operand.Element, &operand.Outer};
            for (const SILIndex* part : indices) {
                reads |= part->Relative && part->Relative->Type == index.Type &&
                         part->Relative->Register == index.Register && part->Relative->Component == index.Component;
            }
        });
        for (const SILSource& source : instruction.Sources) {
            // The swizzle is ignored, so a read of r3.y also counts as a read of r3.x. This errs
            // towards refusing the proof.
            reads |= source.IsPlainTemporary() && source.Register == index.Register;
        }
        return reads;
    }

    // One write in the whole program, which every channel of the entry function runs, from constants alone.
    bool IsSetOnceFromConstants(const SILIndexRegister& index) const
    {
        const CShaderFunction* entry = m_Shader.GetMainFunction();
        // The list decodes each instruction as it is read, so the write is kept as a copy.
        std::optional<SDecodedILInstruction> write;
        bool isAtTopLevel = false;
        for (const CShaderFunction* function : m_Shader.GetFunctions()) {
            // Depth restarts for each function, but only the entry function's can qualify a write:
            // a write in another function may be run by a part of the channels, or by none.
            int32_t depth = 0;
            for (const SDecodedILInstruction& instruction : function->Instructions) {
                if (WritesComponent(instruction, index)) {
                    if (write) {
                        // A second write anywhere ends the search, since the order in which the
                        // two run is not examined.
                        return false;
                    }
                    write = instruction;
                    isAtTopLevel = function == entry && depth == 0;
                }
                depth += DepthChange(instruction.Opcode);
            }
        }
        // The test for empty sources matters because all_of holds for an empty range, and would
        // accept an instruction about whose value nothing is known.
        return write && isAtTopLevel && !write->Predicate && !write->Sources.empty() &&
               std::ranges::all_of(write->Sources, IsConstant);
    }

    // Each source of the write at `position` a constant, or one component of a temporary that holds the same value in
    // every channel there.
    bool HandsOnOneValue(const CShaderInstructionList& list, uint32_t position, const SDecodedILInstruction& write,
                         uint32_t depth) const
    {
        return !write.Sources.empty() && std::ranges::all_of(write.Sources, [&](const SILSource& source) {
            if (IsConstant(source)) {
                return true;
            }
            // The first swizzle component can stand for all four because the next condition
            // demands a replicated swizzle. For a source r0.yyyy the search goes on for r0.y,
            // starting before this write.
            const SILIndexRegister read = {source.Type, source.Register, static_cast<uint8_t>(source.Swizzle[0])};
            return source.IsPlainTemporary() && source.Swizzle.IsReplicate() && !source.HasModifier() &&
                   IsSameBefore(list, position, read, depth);
        });
    }

    const CShader& m_Shader;
};

} // namespace

// An immediate element needs no search. For an index, the code around the call is tried first; the
// second test serves a call inside a forwarding function, where the write lies in the caller.
bool COrvChannelDecomposer::FindsOneElement(const SILPosition& position) const
{
    const std::optional<SILIndexRegister>& index = position.Instruction.Sources[0].Element.Relative;
    if (!index) {
        return true;
    }
    const CElementUniformity uniformity(m_Stage.GetShader());
    return uniformity.IsSameBefore(position.Program, position.Index, *index) || uniformity.IsHandedToForwarder(*index);
}

// Welk's channel-serial loop heads hand the IL loop flag on.
bool COrvChannelDecomposer::CarriesLoopControl(const SDecodedILInstruction& instruction) const
{
    return instruction.LoopFlag && m_Stage.IsWelk() && !m_Stage.IsChannelParallel();
}

Status COrvChannelDecomposer::BeginInstruction(const SILPosition& position)
{
    using enum ILOpcode;
    const ILOpcode opcode = position.Instruction.Opcode;
    if (position.Instruction.Predicate && !TakesILPredicate(opcode)) {
        return Status::Failed;
    }
    // Assigned at each instruction, so an answer never outlives its interface call; the opcode
    // test comes first and spares the others the search.
    m_CallsOneElement = opcode == InterfaceCall && FindsOneElement(position);
    if (IsAnyOf(opcode, While, For)) {
        m_LoopHeads.push_back(position.Index);
    } else if (IsAnyOf(opcode, EndWhile, EndFor)) {
        // The innermost open head must be of the matching kind: an EndFor that meets a While, or
        // no open head at all, fails before the stack is touched.
        if (m_LoopHeads.empty() || position.Program.GetOpcode(m_LoopHeads.back()) != (opcode == EndFor ? For : While)) {
            return Status::Failed;
        }
        // Copied before its index is popped, because the translation of the loop's end still needs
        // the head's operands through GetClosedLoopHead.
        m_ClosedLoopHead = position.Program.GetInstruction(m_LoopHeads.back());
        m_LoopHeads.pop_back();
    }

    if (IsILIf(opcode)) {
        m_Stage.OnNestingDepthChanged(++m_NestingDepth);
    } else if (IsILLoopOrSwitchBegin(opcode)) {
        m_Stage.OnLoopDepthChanged(++m_LoopDepth);
    } else if (opcode == EndIf) {
        --m_NestingDepth;
    } else if (IsILLoopEnd(opcode)) {
        --m_LoopDepth;
    } else if (IsAnyOf(opcode, SampleD, SampleDC)) {
        // Only the stage hears of the extra level, 3 where two conditionals are open. The member
        // keeps its count, since no EndIf in the IL will answer to a branch of the expansion.
        m_Stage.OnNestingDepthChanged(m_NestingDepth + 1); // their expansion may branch
    }
    return Status::Success;
}

// An EndIf inside a loop closes a block but leaves the loop open, so the stage is not called for
// it.
Status COrvChannelDecomposer::EndInstruction(ILOpcode opcode, COrvLIRInstructionList& list)
{
    const bool closesBlock = IsAnyOf(opcode, ILOpcode::EndIf, ILOpcode::EndSwitch) || IsILLoopEnd(opcode);
    return closesBlock && IsOutsideAllBlocks() ? m_Stage.OnOutermostBlockClosed(list) : Status::Success;
}

Status COrvChannelDecomposer::DecomposeUntestedFlow(const SDecodedILInstruction& instruction,
                                                    COrvLIRInstructionList& list)
{
    using enum ILOpcode;
    // clang-format off
    switch (instruction.Opcode) {
    case Else:      return m_Flow.EmitElse(list);
    case EndIf:     return m_Flow.EmitEndIf(list);
    case Loop:
    case Do:        return m_Flow.EmitLoop(list, CarriesLoopControl(instruction));
    case EndLoop:   return m_Flow.EmitEndLoop(m_Flow.Create(FlowOp::ENDLOOP, list), list);
    case Break:     return m_Flow.EmitJump(m_Flow.Create(FlowOp::BREAK, list), list);
    case Continue:  return m_Flow.EmitJump(m_Flow.Create(FlowOp::CONTINUE, list), list);
    case Case:      return m_Flow.EmitCase(instruction.Sources[0].LiteralValue(0), list);
    case Default:   return m_Flow.BeginDefault(list);
    case EndSwitch: return m_Flow.EndSwitch(list);
    case Call:
    case Label:
    case Ret:       return DecomposeSubroutineFlow(instruction, list);
    case FunctionBody:
    case FunctionRet: return DecomposeFunctionBodyFlow(instruction, list);
    default:        return Status::Failed;
    }
    // clang-format on
}

Status COrvChannelDecomposer::EmitInterfaceCall(const SDecodedILInstruction& instruction, ValueNumber distance,
                                                COrvLIRInstructionList& list)
{
    const SShaderInterfaceDeclType* declaration =
        m_Stage.GetShader().Bindings().Linkage.FindInterface(instruction.Label);
    const uint32_t callSite = instruction.Sources[1].LiteralValue(0);
    // The range check has to come before CallSites is indexed below: with three call sites, 0 to 2
    // pass and 3 fails.
    if (m_Stage.IsWelk() || !declaration || callSite >= declaration->CallSites.size()) {
        return Status::Failed;
    }
    uint32_t returnLabel = 0;
    // Allocated before anything is appended, so running out of labels leaves the list unchanged.
    RETURN_IF_FAILED(m_Labels.AllocateLabel(returnLabel));
    auto& call =
        list.Append(CreateFunctionInstruction(list.GetContext(), FunctionOp::VFUNC_CALL, m_Stage.GetExecWidth(), 1, 0));
    call.Flags() = kNoMaskFlags;
    call.SetSource(0, distance);
    call.RecordSourceLiteral(0, instruction.Label);
    call.RecordSourceLiteral(1, callSite);
    call.RecordSourceLiteral(2, returnLabel); // where a call through an element without an instance goes
    call.SetVirtualCallTargets(declaration->CallSites[callSite].Bodies);
    // Placed directly behind the call, so a channel without an instance to call simply goes on
    // with the next instruction.
    AppendLabel(returnLabel, list);
    return Status::Success;
}

Status COrvChannelDecomposer::DecomposeFunctionBodyFlow(const SDecodedILInstruction& instruction,
                                                        COrvLIRInstructionList& list) const
{
    if (m_Stage.IsWelk()) {
        return Status::Failed;
    }
    const bool begins = instruction.Opcode == ILOpcode::FunctionBody;
    // A body carries the number of its function, while a return names none and passes 0.
    auto& flow = list.Append(CreateFunctionInstruction(
        list.GetContext(), begins ? FunctionOp::VFUNC_BODY : FunctionOp::VFUNC_RET, m_Stage.GetExecWidth(),
        m_Stage.GetSymbolTable().RegistersPerValue, begins ? instruction.Label : 0));
    if (!begins) {
        flow.Flags() = kNoMaskFlags;
        flow.RecordSourceLiteral(0, 0); // the label is known once the body has its place behind a call
        if (m_Stage.GetGeneration() == Platform::Generation::Ryss_0) {
            flow.RemoveDestination(0);
        }
    }
    return Status::Success;
}

Status COrvChannelDecomposer::DecomposeSubroutineFlow(const SDecodedILInstruction& instruction,
                                                      COrvLIRInstructionList& list)
{
    const COrvShaderSymbolTable& symbols = m_Stage.GetSymbolTable();
    const auto append = [&](FunctionOp opcode, uint32_t function) -> COrvLIRInstruction& {
        return list.Append(CreateFunctionInstruction(list.GetContext(), opcode, m_Flow.GetExecWidth(),
                                                     symbols.RegistersPerValue, function));
    };

    uint32_t label = 0;
    if (instruction.Opcode == ILOpcode::Call) {
        // The allocator gives a function its label at the first request and the same one
        // afterwards, so a call may come before or after the Label it refers to.
        RETURN_IF_FAILED(m_Labels.GetFunctionLabel(instruction.Label, label));
        COrvLIRInstruction& call = append(FunctionOp::CALL, instruction.Label);
        call.RecordSourceLiteral(0, label);
        // Literal 0 already holds the jump label, so the return address goes into literal 1; a
        // return has no label and uses literal 0.
        SetReturnAddress(call, 1, symbols, instruction.Label);
    } else if (m_Stage.IsMainFunction()) {
        return Status::Success;
    } else if (instruction.Opcode == ILOpcode::Label) {
        RETURN_IF_FAILED(m_Labels.GetFunctionLabel(instruction.Label, label));
        AppendLabel(label, list);
        append(FunctionOp::FUNC, instruction.Label);
    } else {
        // The id must be the one that callers pass for this function, so that call and return look
        // up the same return address.
        const uint32_t function = m_Stage.GetCurrentFunctionId();
        SetReturnAddress(append(FunctionOp::RET, function), 0, symbols, function);
    }
    return Status::Success;
}

Status COrvChannelDecomposer::EmitSetRoundingMode(ILOpcode conversion, COrvLIRInstructionList& list) const
{
    const std::optional<DataMovementOp> setter = GetRoundingModeSetter(conversion);
    if (!setter) {
        return Status::Failed;
    }
    list.Append(CreateDataMovementInstruction(list.GetContext(), *setter, m_Stage.GetExecWidth(),
                                              m_Stage.GetSymbolTable().RegistersPerValue));
    return Status::Success;
}

// Belongs after each conversion that EmitSetRoundingMode prepared. It sets round to nearest even
// without regard to the mode before, and conversions that have no setter count on finding that
// mode.
void COrvChannelDecomposer::EmitResetRoundingMode(COrvLIRInstructionList& list) const
{
    list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::SET_RTNE, m_Stage.GetExecWidth(),
                                              m_Stage.GetSymbolTable().RegistersPerValue));
}

} // namespace Orrin3D
