#pragma once

#include "orrin3d/compiler/decomposer/parallel/parallel_decomposer.h"
#include "orrin3d/compiler/decomposer/parallel/parallel_value.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/comparison.h"

namespace Orrin3D {

// The translation of one IL instruction: its operands, and the means to emit instructions. A translator is a function
// that takes this; it reports nothing, since the first failure sticks here and ends the compile.
//
//     void DecomposeLerp(CParallelTranslator& t)
//     {
//         t.LoadOperands();
//         t.Alu(FLERP, t.FinalResult(), {t.Source(0), t.Source(1), t.Source(2)});
//         t.StoreDestinationOperand();
//     }
//
// Loading or storing an operand may overwrite the index values, and loading also the first source slot that the
// instruction does not use. Arguments are evaluated in any order, so let at most one argument of a call emit anything.
class CParallelTranslator {
public:
    using CSources = std::initializer_list<SParallelValue>;

    CParallelTranslator(COrvChannelParallelShaderDecomposer& decomposer, const SDecodedILInstruction& instruction,
                        COrvLIRInstructionList& list);

    COrvChannelParallelShaderDecomposer& Decomposer;
    COrvShaderDecomposer& Stage;
    COrvChannelParallelShaderSymbolTable& Symbols;
    const SDecodedILInstruction& Instruction;
    COrvLIRInstructionList& List;

    bool IsWelk() const { return Stage.IsWelk(); }
    bool Has(Platform::Workaround workaround) const { return Stage.Has(workaround); }
    uint32_t GetExecWidth() const { return Stage.GetExecWidth(); }
    // The values that fill a register: 1 at width 8, and 2 at width 4.
    uint32_t GetPartCount() const { return Symbols.RegistersPerValue; }

    Status GetStatus() const { return m_Status; }
    void Record(Status status) { m_Status = Failed(m_Status) ? m_Status : status; }
    void Fail() { Record(Status::Failed); }

    // --- Values. None of these emits anything.

    // Work space that nothing else uses, with room for all parts. Give it a whole value before writing it in part.
    SParallelValue NewValue() { return {Symbols.NewValue(GetPartCount())}; }
    // The symbol table's staging areas, each of eight parts.
    SParallelValue SourceSlot(uint32_t slot) const { return {Symbols.SourceStaging(slot)}; }
    SParallelValue Result(uint32_t destination = 0) const { return {Symbols.DestinationStaging(destination)}; }
    SParallelValue Index(uint32_t index) const { return {Symbols.IndexValue(index)}; }
    SParallelValue Flag(uint32_t flag = 0) const { return {Symbols.Flag(flag)}; }
    SParallelValue Header() const { return {Symbols.HeaderValue}; }

    // SourceSlot(source) with the swizzle and modifiers of the IL source.
    SParallelValue Source(uint32_t source) const;
    // Result(destination) with the mask and saturation of the IL destination, and under the instruction's predicate.
    SParallelResult FinalResult(uint32_t destination = 0) const;
    // Flag 0 with the predicate's swizzle and inversion; none if the instruction is not predicated.
    std::optional<SParallelValue> Predicate() const;
    ComponentMask WrittenChannels() const; // by any destination
    // Only a comparison gives the condition register a value: a number written there leaves it as it was, so its
    // translation emits nothing.
    bool WritesNumberToCondition() const { return Instruction.Destinations[0].Is(ILRegisterType::Condition); }

    // --- IL operands

    // The register as it is, into SourceSlot(source); gives Source(source). Of a literal only `channels` are loaded.
    // A resource or sampler with a relative index gives one dword: the index, for a sampler shifted left by 8.
    SParallelValue LoadSourceOperand(uint32_t source, ComponentMask channels = kMaskXYZW);
    // The component that `value`'s swizzle selects first, in the first instance that runs, into dword 0 of `to`, which
    // it gives as a scalar: for what has one value for all channels, as a message's surface or a branch's target.
    SParallelValue ReadActiveChannel(const SParallelValue& value, const SParallelValue& to);
    // The present content of a destination, into Result(destination).
    void LoadDestinationOperand(uint32_t destination = 0);
    // LoadDestinationOperand, if the mask or the predicate leave any of it as it is.
    void PrepareDestination(uint32_t destination = 0);
    // The condition register into flag 0, if the instruction is predicated.
    void LoadPredicate();
    // PrepareDestination for each destination, and LoadPredicate.
    void PrepareDestinations();
    // All sources for the written channels, and PrepareDestinations.
    void LoadOperands();
    // Result(destination), or for the condition register flag 0, into the IL destination. `mask` holds only where that
    // is kept in a register. A destination that is thrown away is neither loaded nor stored.
    void StoreDestinationOperand(uint32_t destination = 0, ComponentMask mask = kMaskXYZW);
    // All of them. Two that name the same register each get their own channels.
    void StoreDestinationOperands();

    // The whole translation of an instruction that is one operation on all its sources.
    void Compute(ParallelOp opcode);
    // For a final value that comes from something that cannot be predicated, or that needs flag 0: `emit(result)`
    // writes it, and it is then merged under the predicate, which this loads.
    template <typename Emit>
    void ComputeUnpredicated(Emit&& emit, ParallelOp move = ParallelOp::FMOV)
    {
        if (!Instruction.Predicate) {
            emit(FinalResult());
            return;
        }
        const SParallelValue value = NewValue();
        emit(SParallelResult(value, kMaskXYZW, FinalResult().Saturate));
        LoadPredicate();
        Alu(move, FinalResult().Unsaturated(), {value});
    }

    // --- Instructions

    // `inputs` are the sources and immediates in the order of ParallelOp's remarks; source 1 of a two-source operation
    // may be a literal too. `parts` sizes the operands for which CreateCPALUInstruction says so. An opcode that has a
    // flag destination or work values gets flag 1 and index value 0.
    COrvCPALUInstruction& Alu(ParallelOp opcode, const SParallelResult& result, CSources inputs, uint32_t parts = 1);
    void Alu(ParallelOp opcode, const SParallelResult& first, const SParallelResult& second, CSources inputs);
    // A copy or a move of a literal if that will do, and otherwise `opcode`.
    void Move(const SParallelResult& result, const SParallelValue& source, ParallelOp opcode = ParallelOp::FMOV);
    // Applies a value's swizzle and modifiers in place, if it has any, and gives it plain.
    SParallelValue Resolve(const SParallelValue& value, ParallelOp move = ParallelOp::FMOV);
    void CopyFlag(const SParallelValue& flag, const SParallelValue& source);
    // Writes Flag(flag) and gives it; `b` may be a literal. `mask` gets all ones or zero.
    SParallelValue Compare(ParallelCompareOp opcode, const SParallelValue& a, LIRCondition condition,
                           const SParallelValue& b, uint32_t flag = 0, const std::optional<SParallelResult>& mask = {});
    // `a` where the flag is set, else `b`, which is a literal for the _I opcodes. The result cannot be predicated.
    void Select(ParallelOp opcode, const SParallelResult& result, const SParallelValue& flag, const SParallelValue& a,
                const SParallelValue& b);

    // A math function that takes a whole register on Welk: there the result's parts are joined before and split after.
    // The inputs have no modifiers, and on Welk no swizzle.
    void MathFunction(ParallelOp opcode, const SParallelResult& result, CSources inputs);
    // Defines a value without computing it.
    void Init(const SParallelValue& value);
    // Both work in place, on GetPartCount() parts, and do nothing if there is only one.
    void Join(const SParallelValue& value);
    void Split(const SParallelValue& value);
    void JoinValues(ValueNumber first, uint32_t count);
    void SplitValues(SplitOp opcode, ValueNumber to, ValueNumber from, uint32_t count);

    // --- Branches. Each instance goes its own way, so the flag should be the same in its four channels.

    void EmitIf(const SParallelValue& flag);
    // On the comparison of a value with an unsigned number; after Welk this overwrites flag 0.
    void EmitIfCompareImmediate(const SParallelValue& value, LIRCondition condition, uint32_t immediate);
    void EmitElse();
    void EmitEndIf();
    // A branch of an _F opcode with its flag; hand it to Decomposer.Flow().
    CStructuredFlow::CBranchPtr CreateBranch(FlowOp opcode, const SParallelValue& flag) const;
    // One of Welk's branches that compare; `b` is a literal for the _I opcodes.
    CStructuredFlow::CBranchPtr CreateBranch(FlowOp opcode, const SParallelValue& a, LIRCondition condition,
                                             const SParallelValue& b) const;

    // --- For other instructions: append one to List, and fill it with these.

    COrvCommonDataMovementInstruction& AppendDataMovement(DataMovementOp opcode, uint32_t size = 1,
                                                          const SDataMovementShape& shape = {});
    static void SetSource(COrvLIRInstruction& instruction, uint32_t i, const SParallelValue& source);
    static void SetFlagSource(COrvLIRInstruction& instruction, const SParallelValue& flag);
    static void SetResult(COrvLIRInstruction& instruction, uint32_t i, const SParallelResult& result);

private:
    Status m_Status = Status::Success;
};

} // namespace Orrin3D
