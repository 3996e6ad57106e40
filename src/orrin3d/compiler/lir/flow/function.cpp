/*
 * Encodes subroutine calls and returns, and the branches used for calls through interfaces. The
 * constructor adds the operands that each opcode needs, PropagateConstants may drop the
 * destination of a VFUNC_RET, and EmitEU selects the expansion. A return address sits either in a
 * dword of the first source or, with kReturnStack, on a stack in the register file that is reached
 * through an address register. For the stack, SETIPSTACK has to run before the first call, and
 * calls and returns must move the pointer by the same entry size.
 */
#include "orrin3d/compiler/lir/flow/function.h"

#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

using namespace EU;
using enum FunctionOp;

namespace {

constexpr uint32_t kCallRegisters = 9;
constexpr int32_t kStackEntrySize = 8; // the return address and the channel mask
// Keeps the stack address away from a0.0, where CLIREmitter completes message descriptors.
constexpr uint32_t kStackAddressElement = 7;
constexpr uint64_t kGreatestEntrySize = 48;
constexpr uint64_t kImmediateJumpLimit = 0xFFFF;

LIRTrait TraitsOf(FunctionOp opcode)
{
    return LIRTrait::SideEffects | (opcode == CALL         ? LIRTrait::Call
                                    : opcode == VFUNC_CALL ? LIRTrait::VirtualCall
                                    : opcode == VFUNC_BODY ? LIRTrait::VirtualFunctionBody
                                                           : LIRTrait::None);
}

class CFunctionEmitter : CLIREmitter {
public:
    using CLIREmitter::CLIREmitter;

    void EmitStackSetUp() const
    {
        // The literal is a value number, and its allocated register is where the stack lies. With
        // registers of 32 bytes, register 10 at byte 0 gives 320 + 8 = 328.
        const SEUOperand stack = Register(m_Instruction.GetLiteral());
        const uint32_t address = stack.Number * kEURegisterSize + stack.Byte + kStackEntrySize;
        Emit(m_Context.Align1(Mov, 1, StackPointer(), Imm(address)));
    }

    void EmitCall() const
    {
        const uint32_t dword = m_Instruction.GetLiteral(1);
        if (dword == COrvLIRFunctionInstruction::kReturnStack) {
            // The address register takes the old pointer before it advances. With the pointer at
            // 328 the call writes its entry at 328 and the callee sees 336. Both steps precede the
            // call, since what follows it runs only after the return.
            AddressTopOfStack();
            MoveStackPointer(kStackEntrySize);
        }
        Emit(m_Context.Align1(Call, 2, ReturnAddress(dword), Null().As(D)).JumpIP(m_Instruction.GetLiteral(0)));
    }

    void EmitReturn() const
    {
        const uint32_t dword = m_Instruction.GetLiteral(0);
        const bool onStack = dword == COrvLIRFunctionInstruction::kReturnStack;
        if (onStack) {
            // Mirrors EmitCall: the pointer steps back from 336 to 328 first, and then the address
            // register is loaded, so that the return reads the entry which the call wrote.
            MoveStackPointer(-kStackEntrySize);
            AddressTopOfStack();
        }
        Emit(m_Context.Align1(Ret, 2, Null().As(D), ReturnAddress(dword).Region(2, 2, 1)));
        if (onStack) {
            MoveStackPointer(kStackEntrySize); // reached while some channels have not returned yet
        }
    }

    void EmitIndirectBranch() const
    {
        m_Context.AddInterfaceCallSite(m_Instruction.GetLiteral(0), m_Instruction.GetLiteral(1),
                                       m_Instruction.GetLiteral(2));
        // The distance is a signed dword relative to ip, so it can also be negative.
        Emit(Align1(Brd, 1, LIRHalf::First, Ip(), Source(0).As(D).Scalar()));
    }

    void EmitConvergingBranch() const
    {
        const uint32_t label = m_Instruction.GetLiteral();
        CEUInstructionEncoder branch = Align1(Brc, 1, LIRHalf::First, Ip());
        // A destination that is still present means the jump may be too long for the instruction,
        // so the label goes through that register. Otherwise it is placed in the branch itself.
        if (m_Instruction.GetDestinationCount() == 1) {
            // The two distances share a dword on Ryss_0 and have one each after it.
            const uint32_t dwords = m_Context.GetGeneration() == Platform::Generation::Ryss_0 ? 1 : 2;
            EmitNoMask(Mov, dwords, Destination(), Imm(label));
            branch.Source(0, Destination().As(D).Region(2, 2, 1).Scalar(dwords == 1));
        } else if (m_Instruction.CountLiteralSources() == 1) {
            branch.Source(0, ImmD(0)).Source(1, ImmD(0)).JumpIP(label).UpdateIP(label);
        }
        Emit(branch);
    }

private:
    // A byte address in the register file, held in a word.
    SEUOperand StackPointer() const { return m_Context.ValueRegister(m_Instruction.Source().Value()).As(UW); }

    // For the stack this reads through the address register, so AddressTopOfStack must have run
    // since the pointer last took the wanted value. The operand covers two dwords in a call or
    // return: the address and the channel mask.
    SEUOperand ReturnAddress(uint32_t dword) const
    {
        const bool onStack = dword == COrvLIRFunctionInstruction::kReturnStack;
        return (onStack ? Indirect(kStackAddressElement) : Register(m_Instruction.Source().Value(), dword)).As(D);
    }

    void AddressTopOfStack() const { EmitNoMask(Mov, 1, A0(kStackAddressElement).As(UW), StackPointer()); }

    // The step is a word immediate: the processor reads its low half, and like every word immediate we emit it is
    // repeated in the high half, which nothing reads.
    void MoveStackPointer(int32_t bytes) const
    {
        // The signed type lets one method step both ways: -8 becomes 0xFFF8 in the low half.
        EmitNoMask(Add, 1, StackPointer().As(W), StackPointer().As(W), ImmWord(static_cast<uint32_t>(bytes), W));
    }
};

} // namespace

COrvLIRFunctionInstruction::COrvLIRFunctionInstruction(CLIRContext& context, FunctionOp opcode, uint32_t execWidth,
                                                       uint32_t components, uint32_t function)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, TraitsOf(opcode)), m_Function(function)
{
    if (opcode == CALL || opcode == RET) {
        // At width 4 a value fills half a register, so nine registers take eighteen sources.
        AddSources(execWidth == 4 ? 2 * kCallRegisters : kCallRegisters, 1);
    } else if (opcode == SETIPSTACK || opcode == VFUNC_CALL) {
        AddSource(opcode == VFUNC_CALL ? components : 1);
    } else if (opcode == VFUNC_RET) {
        AddFixedDestination(1);
    }
}

std::string_view COrvLIRFunctionInstruction::GetName() const
{
    // Indexed by opcode, so a new FunctionOp needs its name at the same position.
    constexpr std::string_view kNames[] = {"SETIPSTACK", "CALL",      "FUNC",      "RET",
                                           "VFUNC_CALL", "VFUNC_RET", "VFUNC_BODY"};
    return kNames[OpcodeAs<size_t>()];
}

// Drops the register for the distance when the jump is sure to be short. At 48 bytes each, 1365
// entries make 65520 and pass, while 1366 make 65568 and keep it. A count of 0 passes too, so
// SetEntryCount has to come before this. The constants are 64 bits wide, which keeps the product
// from wrapping.
LIRPtr<> COrvLIRFunctionInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap&)
{
    if (GetOpcode() == VFUNC_RET && GetDestinationCount() == 1 &&
        m_EntryCount * kGreatestEntrySize < kImmediateJumpLimit) {
        // The value tables must forget the destination while the instruction still has it.
        UnregisterFromValueTables(table);
        RemoveDestination(0);
    }
    return nullptr;
}

Status COrvLIRFunctionInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    // Relies on the order of FunctionOp: the three interface opcodes come last, so one comparison
    // covers them.
    if (GetOpcode() >= VFUNC_CALL && GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CFunctionEmitter emitter(*this, context);
    // clang-format off
    switch (GetOpcode()) {
    case SETIPSTACK: emitter.EmitStackSetUp(); break;
    case CALL:       emitter.EmitCall(); break;
    case FUNC:       break;
    case RET:        emitter.EmitReturn(); break;
    case VFUNC_CALL: emitter.EmitIndirectBranch(); break;
    case VFUNC_RET:  emitter.EmitConvergingBranch(); break;
    // Emits no instruction; it reports to the context which call this copy of the body belongs to,
    // with the function number.
    case VFUNC_BODY: context.AddFunctionBody(GetLiteral(0), GetLiteral(1), m_Function); break;
    }
    // clang-format on
    return Status::Success;
}

LIRPtr<COrvLIRFunctionInstruction> CreateFunctionInstruction(CLIRContext& context, FunctionOp opcode,
                                                             uint32_t execWidth, uint32_t components, uint32_t function)
{
    return context.Create<COrvLIRFunctionInstruction>(opcode, execWidth, components, function);
}

} // namespace Orrin3D
