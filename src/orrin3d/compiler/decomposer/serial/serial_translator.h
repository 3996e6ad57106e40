#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_decomposer.h"
#include "orrin3d/compiler/decomposer/serial/serial_value.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

// The translation of one IL instruction: its operands, and the means to emit instructions. A translator is a function
// that takes this; it reports nothing, since the first failure sticks here and stops all further emission.
//
//     void DecomposeLerp(CSerialTranslator& t)
//     {
//         t.ComputeChannels([&](uint32_t c) {
//             const SSerialValue from = t.LoadSource(2, c), span = t.NewValue();
//             t.Alu(FADD, span, {t.LoadSource(1, c), -from});
//             t.Alu(FMAD, t.FinalResult(0, c), {t.LoadSource(0, c), span, from});
//         });
//     }
//
// Each call covers all instances; inside ForEachInstance or ForEachHalf it covers the current one alone. (Braces
// evaluate from left to right and arguments in any order, so let at most one argument of a call emit anything, or
// the kernel depends on the compiler. FinalResult counts as emitting only for a predicated instruction.)
class CSerialTranslator : public CChannelSerialContext {
public:
    using CSources = std::initializer_list<SSerialValue>;

    // `flags` go to every instruction that is emitted.
    CSerialTranslator(COrvChannelSerialShaderDecomposer& decomposer, const SDecodedILInstruction& instruction,
                      COrvLIRInstructionList& list, SLIRFlags flags = {});

    COrvChannelSerialShaderDecomposer& Decomposer;
    COrvShaderDecomposer& Stage;
    COrvChannelSerialShaderSymbolTable& Symbols;
    const SDecodedILInstruction& Instruction;
    SLIRFlags Flags;

    bool IsWelk() const { return Stage.IsWelk(); }
    bool Has(Platform::Workaround workaround) const { return Stage.Has(workaround); }
    uint32_t GetDispatchWidth() const { return GetShape().Instances * Stage.GetExecWidth(); }
    void Fail() { Record(Status::Failed); }

    // --- Values

    // Work space that nothing else uses.
    SSerialValue NewValue();
    SSerialValue NewFlag();
    // The symbol table's staging areas, without modifiers. The operand layer writes the first two only.
    SSerialValue SourceChannel(uint32_t source, uint32_t channel) const;
    SSerialValue Result(uint32_t destination, uint32_t channel) const;
    SSerialValue Staging(uint32_t index) const;
    SSerialValue Flag(uint32_t flag = 0) const;
    // The first register of a value at the current position.
    ValueNumber At(const SSerialValue& value) const { return value.First[GetInstance()] + GetHalf(); }

    // --- IL operands

    // Loads a channel, after the swizzle, into SourceChannel(source, channel), and gives that with the source's
    // modifiers. A resource or sampler with a relative index gives one dword, in First[0]: the index, for a sampler
    // shifted left by 8.
    SSerialValue LoadSource(uint32_t source, uint32_t channel);
    void LoadSourceChannels(uint32_t source, ComponentMask channels);
    // The same value, to be read only: it may be the source's own register, or a literal.
    SSerialValue ReadSource(uint32_t source, uint32_t channel);
    // What LoadSource gave.
    SSerialValue Source(uint32_t source, uint32_t channel) const;
    // LoadSource, with the modifiers applied in place by a move of the given type.
    SSerialValue LoadModifiedSource(uint32_t source, uint32_t channel, SerialOp move = SerialOp::FMOV);
    // The flag of a source that is the condition register.
    SSerialValue SourcePredicate(uint32_t source, uint32_t channel = 0) const;
    // The flag, perhaps inverted, under which a channel is written; none if the instruction is not predicated.
    std::optional<SSerialValue> InstructionPredicate(uint32_t channel) const;

    // The present content of a channel of a destination, into Result(destination, channel).
    SSerialValue LoadDestinationChannel(uint32_t destination, uint32_t channel);
    // Result(destination, channel) for the one instruction that gives it its final value: saturated as the destination
    // is, and for a predicated instruction loaded and predicated.
    SSerialResult FinalResult(uint32_t destination, uint32_t channel);
    // For a final value that comes from something that cannot be predicated, as a select or a message: `emit(result)`
    // writes the result, which is then merged under the predicate.
    template <typename Emit>
    void ComputeUnpredicated(uint32_t destination, uint32_t channel, Emit&& emit)
    {
        const SSerialValue value = Instruction.Predicate ? NewValue() : Result(destination, channel);
        emit(SSerialResult(value, Instruction.Destinations[destination].Saturate));
        if (Instruction.Predicate) {
            MergeResult(destination, channel, value);
        }
    }

    // Makes a finished value Result(destination, channel), under the predicate.
    void MergeResult(uint32_t destination, uint32_t channel, const SSerialValue& value);

    // Whatever the write mask. For the condition register the value is a flag.
    void StoreDestinationChannel(uint32_t destination, uint32_t channel, const SSerialValue& value);
    // The written channels, from Result.
    void StoreDestination(uint32_t destination);
    void StoreDestinations();

    ComponentMask WrittenChannels() const; // by any destination
    // Calls `compute(channel)` for each of those, and then stores the destinations.
    template <typename Compute>
    void ComputeChannels(Compute&& compute)
    {
        ForEachComponent(WrittenChannels(), compute);
        StoreDestinations();
    }

    // The value of the first channel that runs, in a dword that it gives: for what has one value for all channels, as a
    // message's surface or a branch's target.
    ValueNumber ReadActiveChannel(const SSerialValue& value);
    // The header for scratch and constant messages: for a compute program after Welk a copy of the thread's header
    // whose offset dword is replaced, which this emits; elsewhere the header itself.
    ValueNumber EmitReplaceSubregister();
    // A register with the dwords of the counter, which an instruction reads once.
    ValueNumber ReadCycleCounter();

    // --- Instructions. A literal may stand for any source: it is moved to a register where it has to be.

    void Alu(SerialOp opcode, const SSerialResult& result, CSources sources);
    void Alu(SerialOp opcode, const SSerialResult& first, const SSerialResult& second, CSources sources);
    // Into a new value.
    SSerialValue Compute(SerialOp opcode, CSources sources);
    // A copy or a move of a literal if that will do, and otherwise `opcode`.
    void Move(const SSerialResult& result, const SSerialValue& source, SerialOp opcode = SerialOp::FMOV);
    void CopyFlag(const SSerialValue& flag, const SSerialValue& source);
    // One dword of a register, into all channels.
    void Replicate(const SSerialValue& result, ValueNumber source, uint32_t dword);
    // Each channel's number within its instance.
    SSerialValue ChannelNumbers();
    // Gives a new flag; `mask` also gets all ones or zero.
    SSerialValue Compare(SerialOp opcode, const SSerialValue& a, LIRCondition condition, const SSerialValue& b,
                         const std::optional<SSerialValue>& mask = {});
    // `a` where the flag is set, else `b`. The result cannot be predicated.
    void Select(SerialOp opcode, const SSerialResult& result, const SSerialValue& flag, const SSerialValue& a,
                const SSerialValue& b);

    // A value of sixteen channels is split before ForEachHalf reads it, and joined after ForEachHalf has written it.
    // Both work in place, and do nothing at width 8.
    void Split(const SSerialValue& value);
    void Join(const SSerialValue& value);

    // --- Branches. After Welk one covers the whole dispatch, so do not put it into ForEachInstance. On Welk it covers
    // one instance, so for two the whole block belongs there. EmitIfBlock does whichever is right.

    void EmitIf(const SSerialValue& flag, bool allChannels = false);
    void EmitElse();
    void EmitEndIf();
    // `body` may call EmitElse.
    template <typename Body>
    void EmitIfBlock(const SSerialValue& flag, Body&& body)
    {
        const auto block = [&] {
            EmitIf(flag);
            body();
            EmitEndIf();
        };
        IsWelk() ? ForEachInstance(block) : block();
    }
    // A branch of an _F opcode with its flag, which at width 32 is joined first; hand it to Decomposer.Flow().
    CStructuredFlow::CBranchPtr CreateBranch(FlowOp opcode, const SSerialValue& flag);

    // --- For other instructions: create one in a loop, with GetExecWidth() and GetRegisterCount(), fill it, append it.

    template <typename Body>
    void ForEachInstance(Body&& body)
    {
        ForEachGroup({}, body);
    }
    template <typename Body>
    void ForEachHalf(Body&& body)
    {
        ForEachGroup({.PerHalf = true}, body);
    }
    template <typename Body>
    void ForEachComponent(ComponentMask mask, Body&& body)
    {
        for (uint32_t component = 0; component < kComponentCount && IsGood(); ++component) {
            if (HasComponent(mask, component)) {
                body(component);
            }
        }
    }

    LIRPtr<COrvCommonDataMovementInstruction> CreateDataMovement(DataMovementOp opcode,
                                                                 const SDataMovementShape& shape = {}) const;
    // With the modifiers. A literal is moved to a register, so append the instruction after filling it.
    void SetSource(COrvLIRInstruction& instruction, uint32_t i, const SSerialValue& source);
    // The same, but a literal stays one where the ALU or comparison opcode can take it.
    void SetAluSource(COrvLIRInstruction& instruction, SerialOp opcode, uint32_t i, const SSerialValue& source);
    void SetFlagSource(COrvLIRInstruction& instruction, const SSerialValue& flag) const;
    void SetResult(COrvLIRInstruction& instruction, uint32_t i, const SSerialResult& result) const;
    static bool AcceptsLiteral(SerialOp opcode, uint32_t i, uint32_t literal);

    // Gives the instruction the channel group of the position, and Flags unless it has some of its own.
    template <typename T>
    T& Append(LIRPtr<T> instruction)
    {
        instruction->SetChannelGroup(GetChannelGroup());
        if (instruction->Flags() == SLIRFlags()) {
            instruction->Flags() = Flags;
        }
        return GetList().Append(std::move(instruction));
    }

    // The value for which `valueOf(instance)` gives the first register.
    template <typename ValueOf>
    SSerialValue PerInstance(ValueOf&& valueOf) const
    {
        SSerialValue value;
        for (uint32_t instance = 0; instance < GetShape().Instances; ++instance) {
            value.First[instance] = valueOf(instance);
        }
        return value;
    }

private:
    void EmitAlu(SerialOp opcode, std::initializer_list<SSerialResult> results, CSources sources);

    ValueNumber m_CycleCounter = 0;
};

} // namespace Orrin3D
