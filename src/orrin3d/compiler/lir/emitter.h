#pragma once

#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// Which half of an instruction's channels a native instruction covers; one that covers them all counts as the first.
enum class LIRHalf : uint8_t { First, Second };

constexpr LIRHalf HalfOf(bool second)
{
    return second ? LIRHalf::Second : LIRHalf::First;
}

EUCondition GetConditionModifier(LIRCondition condition);

// Turns the operands and controls of one allocated instruction into those of native instructions. An instruction's
// EmitEU makes one on the stack, or derives its own with the expansions as members:
//
//     using namespace EU;
//     const CLIREmitter emitter(*this, context);
//     emitter.Emit(emitter.Align1(Add, GetExecWidth(), LIRHalf::First, emitter.Result().As(F), emitter.Source(0).As(F),
//                                 emitter.SourceOrLiteral(1).As(F)));
//
// Operands are UD and are placed by the byte, so that a change of type does not move them.
class CLIREmitter {
public:
    CLIREmitter(const COrvLIRInstruction& instruction, COrvCodeGeneratorContext& context)
        : m_Instruction(instruction), m_Context(context)
    {
    }

    // --- Operands

    SEUOperand Register(ValueNumber value, uint32_t dword = 0) const;
    // With its sub-register, swizzle and modifiers, and its region if it is scalar or replicated; or the accumulator.
    SEUOperand Source(const SLIRSource& source, uint32_t component = 0) const;
    SEUOperand Source(uint32_t i, uint32_t component = 0) const { return Source(m_Instruction.Source(i), component); }
    // Only for opcodes where a literal replaces its source.
    SEUOperand SourceOrLiteral(uint32_t i, uint32_t component = 0) const;
    // With its effective write mask.
    SEUOperand Destination(uint32_t i = 0, uint32_t component = 0) const;
    // Destination 0, or the message register or the accumulator that a pass has sent it to.
    SEUOperand Result(uint32_t component = 0) const;
    // A register of the instruction's own message.
    SEUOperand MessageRegister(uint32_t offset = 0, uint32_t dword = 0) const;

    // Whether the results go to message registers that one instruction of the full width cannot write.
    bool HasSplitResult() const;
    // The half that an instruction of eight channels was told to cover.
    LIRHalf OwnHalf() const { return HalfOf(m_Instruction.GetExecWidth() == 8 && m_Instruction.Flags().SecondHalf); }

    // --- Instructions

    // These start an instruction with the channel group and the mask control of the low-level one.
    [[nodiscard]] CEUInstructionEncoder Encode(EUAccessMode mode, EUOpcode opcode, uint32_t channels, LIRHalf half,
                                               std::initializer_list<SEUOperand> operands = {}) const;

    [[nodiscard]] CEUInstructionEncoder Align1(EUOpcode opcode, uint32_t channels, LIRHalf half,
                                               const std::same_as<SEUOperand> auto&... operands) const
    {
        return Encode(EUAccessMode::Align1, opcode, channels, half, {operands...});
    }

    [[nodiscard]] CEUInstructionEncoder Align16(EUOpcode opcode, uint32_t channels, LIRHalf half,
                                                const std::same_as<SEUOperand> auto&... operands) const
    {
        return Encode(EUAccessMode::Align16, opcode, channels, half, {operands...});
    }

    CEUInstructionEncoder& SetEncoderQuarterControl(CEUInstructionEncoder& encoder, LIRHalf half) const;
    // Predicates on flag source 0: in Align16 through its swizzle.
    [[nodiscard]] CEUInstructionEncoder OnFlag(CEUInstructionEncoder encoder) const;
    // The same, if the instruction is predicated.
    [[nodiscard]] CEUInstructionEncoder Predicated(const CEUInstructionEncoder& encoder) const;
    // Makes a compare write a flag, with the thread switch that some processors need for that.
    [[nodiscard]] CEUInstructionEncoder IntoFlag(CEUInstructionEncoder compare, EUCondition condition,
                                                 ValueNumber flag) const;

    void Emit(const SEUInstruction& instruction) const { m_Context.Emit(instruction); }

    // Housekeeping: Align1, on all channels, without a channel group.
    void EmitNoMask(EUOpcode opcode, uint32_t channels, const std::same_as<SEUOperand> auto&... operands) const
    {
        Emit(m_Context.Align1(opcode, channels, operands...).NoMask());
    }

    // --- Messages

    // Completes a descriptor in a0.0, which it returns: the binding-table index grows by a source, clamped to a limit.
    // The limit is the last entry of the index's kind, not the count of them: one past it lies an entry of another
    // kind, which an index out of range would read as the wrong kind of surface.
    SEUOperand EmitEUAlternate(uint32_t descriptor, uint32_t indexSource, uint32_t limit) const;
    // The same for the sampler, where the run-time numbers of the resource and of the sampler (shifted left by 8) are
    // the sources from `source` on. Without either it is an immediate.
    SEUOperand CompleteSamplerDescriptor(uint32_t descriptor, uint32_t source, bool dynamicResource,
                                         bool dynamicSampler) const;

protected:
    const COrvLIRInstruction& m_Instruction;
    COrvCodeGeneratorContext& m_Context;
};

} // namespace Orrin3D
