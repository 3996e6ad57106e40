// The structure-of-arrays generator: four invocations of a shader run side by side, each 32-bit shader value in one
// vector register whose element i belongs to lane i. Arithmetic is one packed instruction per operation whatever the
// shader's component layout, which the expression graph has already taken apart. When the lanes may take different
// paths, every lane runs through every block and the generated code keeps the active lanes in the shader context;
// stores in such blocks merge under the lane mask.
#pragma once

#include "brisk/codegen/code_generator.h"

#include <functional>

namespace WGFShaderCompiler {

template <uint32_t N>
class CodeGeneratorSOA : public CodeGenerator<N> {
public:
    // The lane width is 4; the eight-lane form passes 8.
    CodeGeneratorSOA(WGFShaderCompilerEncoder::IEncoder* encoder, ICompilerCallbacks* routineProvider,
                     uint32_t laneWidth = 4);

    void BeginBlock(CBasicBlock& block) override;
    void SetMaskingEnabled(uint8_t enabled) override { m_MaskingEnabled = enabled; }
    void SetInitMaskAtEntry(uint8_t enabled) override { m_InitMaskAtEntry = enabled; }
    uint32_t GetForm() const override { return ToNumber(GeneratorForm::StructureOfArrays); }
    uint32_t GetLaneCount() const override { return 4; }
    bool IsVectorForm() const override { return true; }
    uint32_t GetValueLaneCount() const override { return 4; }

    QueuedInstruction EmitImmediateOp(uint32_t code, Operand destination, Operand immediate) override;
    QueuedInstruction EmitBinaryOp(uint32_t code, Operand a, Operand b, Operand immediate = nullptr) override;
    QueuedInstruction EmitBinaryOp3(uint32_t code, Operand destination, Operand source1, Operand source2,
                                    Operand immediate = nullptr) override;
    QueuedInstruction EmitAvxSingleForm(uint32_t form, Operand destination, Operand source1, Operand source2) override;
    QueuedInstruction EmitSingleForm(uint32_t form, Operand destination, Operand source) override;
    QueuedInstruction EmitAvxDoubleForm(uint32_t form, Operand destination, Operand source1, Operand source2) override;
    QueuedInstruction EmitDoubleForm(uint32_t form, Operand destination, Operand source) override;

    uint8_t LoadComponentToGpr(ExpressionQuad* quad, uint32_t i, uint8_t preferred = Reg::None,
                               uint32_t selector = kWholeValue) override;
    Operand GetComponentOperand(ExpressionQuad* quad, uint32_t i) override;
    uint8_t LoadSourceToVector(ExpressionQuad* quad, uint32_t i, uint8_t preferred = Reg::None,
                               uint32_t selector = kWholeValue) override;
    uint32_t CountGprUses(ExpressionQuad* quad) override;
    uint32_t CountVectorUses(ExpressionQuad* quad) override;
    bool HasSingleUse(ExpressionQuad* quad) override;
    bool AllocateLeafRegister(ExpressionQuad*, uint32_t&, uint8_t&) override { return true; }
    uint32_t GetComponentByteOffset(ExpressionQuad* quad) override;
    uint32_t GetSourceComponent(ExpressionQuad*, uint32_t) override { return 0; }
    uint32_t GetLeafByteOffset(ExpressionQuad* quad) override { return GetComponentByteOffset(quad); }
    const WGFShaderCompilerEncoder::HelperCallDescriptor* GetRoutineDescriptor(uint32_t code) override;
    bool EvaluateLeaf(ExpressionQuad* quad, uint8_t force) override;
    bool LoadLeafScalar(ExpressionQuad* quad, uint8_t force) override;
    bool LoadLeafVector(ExpressionQuad* quad, uint8_t force) override;
    bool EmitShift(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerMultiply(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerDivide(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitResourceInfo(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitSampleInfo(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitCountBits(ExpressionQuad* quad, int32_t opcode) override;
    bool DispatchQuad(ExpressionQuad* quad, uint8_t flag) override;
    bool EmitRegisterFileLoad(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitMemorySourceOperation(ExpressionQuad* quad, uint8_t flag) override;
    bool EmitConstantBufferAddress(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIndexedLoad(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitConditionTest(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitConditionalClear(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleBinary(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleBinarySwapped(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleUnary(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleMinMax(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleSignOp(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleToFloat(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitFloatToDouble(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleMoveConditional(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleRound(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleFraction(ExpressionQuad* quad, int32_t opcode) override;

    // The form's own operations.
    // The two registers of a double source (lanes 0 and 1, lanes 2 and 3); `required` may be null.
    virtual void LoadDoubleSource(uint8_t pair[2], ExpressionQuad* quad, uint32_t i, const uint8_t* required);
    // For a move quad: its component offset and new registers for its value; false for any other quad.
    virtual bool PrepareMove(ExpressionQuad* quad, uint32_t& componentOffset, uint8_t pair[2]);
    virtual bool EmitLoadDouble(ExpressionQuad* quad, uint8_t force);
    virtual bool EmitStoreValue(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIndexedStore(ExpressionQuad* quad, int32_t opcode);
    // Double loads and stores whose lanes each have their own address, one lane at a time.
    virtual bool EmitLaneScatter(ExpressionQuad* quad, int32_t opcode);
    // A routine of one or two double sources: each source in a pair of registers, the result in XMM0 and XMM1.
    // The 64-bit masks of a double compare's two registers become four 32-bit masks in lane order, in pair[0].
    virtual void NarrowDoubleMasks(const uint8_t pair[2]);
    virtual bool EmitDoubleRoutineCall(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleRoutineCall2(ExpressionQuad* quad, int32_t opcode);
    // Loads, stores and shifts whose lanes each have their own address or count, one lane at a time; false for any
    // other quad.
    virtual bool EmitLaneGather(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitBlockMaskPrologue(CBasicBlock& block);
    virtual void EmitBlockMaskEpilogue(CBasicBlock& block);
    // Recomputes the active lanes from the mask levels that apply to the current block; with `full`, also the lane
    // mask that stores merge under.
    virtual void ComputeActiveMask(uint8_t full);
    // Every lane active and none returned, in every mask word that the blocks read: the state each thread resumes
    // in after a barrier.
    virtual void EmitAllLanesActive();
    bool EmitThreadGroupBarrier(ExpressionQuad* quad, int32_t opcode) override;
    // Whether the block holds a store that merges under the lane mask.
    virtual bool BlockNeedsLaneMask(CBasicBlock& block);
    // The lane mask in a vector register, preferably `preferred`; a register that holds it already is reused.
    // The high and low halves of four 32 x 32-bit products; the signed product at levels 2 and 3.
    virtual bool EmitUnsignedMultiplyWide(ExpressionQuad* quad, int32_t opcode);
    virtual uint8_t LoadLaneMaskRegister(uint8_t preferred);
    // Levels 2 and 3: the products, of which only the low halves when no user reads the high ones.
    virtual bool EmitPackedMultiply(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitMultiplyLow(ExpressionQuad* quad, int32_t opcode);

protected:
    // The flow-control quads of a block that updates the mask stack.
    void EmitMaskedBranch(ExpressionQuad* quad, uint32_t code);
    void EmitMaskedJump(ExpressionQuad* quad);
    // `stay` holds the lanes that stay in the loop: they become its level (and its continue level). Whether a jump
    // may leave the construct when none stays: not out of a switch.
    bool KeepBreakingLanes(Operand stay, Operand work);
    // The first register of a quad's value at location `location`, or 255.
    [[nodiscard]] uint8_t VectorLocation(const ExpressionQuad* node, uint32_t location) const;
    // A leaf whose load is left to its single user, which reads it from memory.
    [[nodiscard]] bool DefersLeaf(ExpressionQuad* quad, uint8_t force);
    // Generates a source quad that its user needs before its own turn.
    void GenerateSourceNow(ExpressionQuad* node);
    Operand MaskStackLevel(uint32_t level) { return this->GetMaskStackOperand(level); }
    Operand ActiveMask() { return this->ContextOperand(ContextBinding::ActiveMask, 0, 0, 0, 32); }
    Operand LaneMask(int32_t displacement = 0) { return this->GetActiveMaskOperand(displacement, VectorBits()); }
    [[nodiscard]] uint32_t VectorBits() { return this->m_Encoder->GetVectorBits(); }
    // The width of a store's memory operand: 128 bits below level 3.
    [[nodiscard]] uint32_t StoreBits() { return N >= 3 ? VectorBits() : 128; }
    // Merges value register `value` into memory `memory` under the lane mask in `mask` (level 2 and 3) or through
    // the scratch `scratch` (level 1); `half` widens the mask for a double's half (0 or 1), or is -1.
    void EmitMaskedStore(uint32_t form, Operand memory, uint8_t value, uint8_t mask, uint8_t scratch, int32_t half,
                         ExpressionQuad* quad);
    // The eight-lane mask of register `half` (0 or 1) of a double into `mask`, using `scratch`.
    void WidenEightLaneMask(uint8_t mask, uint8_t scratch, int32_t half);
    // Fetches the value of a store and writes its registers to the memory `memoryOf` gives for each, merged under
    // the lane mask in a divergent block.
    void StoreValueRegisters(ExpressionQuad* quad, uint8_t mask, const std::function<Operand(uint32_t)>& memoryOf);
    // Takes the mask register of a divergent store before the value is fetched (levels 2 and 3).
    uint8_t PrepareStoreMask(bool isDouble);
    // Lane `lane` of vector register `reg` into `destination`, a general-purpose register or a word of memory. Level 1
    // shifts `reg` down to it, using `scratch`, so `reg` must be a copy of its own, walked from lane 0 upward.
    void ExtractLane(uint32_t lane, Operand destination, Operand reg, Operand scratch);
    void WalkToLane(uint32_t lane, Operand reg, Operand scratch);
    void FinishLaneWalk(uint32_t lane, Operand reg, Operand scratch);
    // Source i in a vector register that the lane walk may change: at level 1 a copy of its own.
    uint8_t LoadWalkedSource(ExpressionQuad* quad, uint32_t i);
    void EmitLaneShift(ExpressionQuad* quad, uint32_t code);
    // A 32-bit load through a pointer of each lane (lanes 0 and 2 in the pointer's first register, 1 and 3 in its
    // second), at an index of each lane or one for all.
    void EmitPerLanePointerLoad(ExpressionQuad* quad);
    // Both registers of a double result, as locations 0 and 1.
    void BindDoubleResult(ExpressionQuad* quad, const uint8_t pair[2]);
    // Source i's two registers, taken over by the quad to be overwritten.
    void TakeOverDoubleSource(ExpressionQuad* quad, uint32_t i, uint8_t pair[2]);
    void EmitDoubleRoutineCallOf(ExpressionQuad* quad, int32_t opcode, uint32_t sources);
    // The pointer of the view that a query names by source `numberOperand`, an immediate or a computed number.
    Operand ResourceDescriptorOperand(ExpressionQuad* quad, uint32_t numberOperand, uint32_t type);

    uint8_t m_MasksStale = 0;
    uint8_t m_MaskingEnabled = 0;
    uint8_t m_InitMaskAtEntry = 0;
};

extern template class CodeGeneratorSOA<1>;
extern template class CodeGeneratorSOA<2>;
extern template class CodeGeneratorSOA<3>;

} // namespace WGFShaderCompiler
