// The scalar generator: one shader invocation, one value per quad. The scalar expression graph has already split
// every instruction into one quad per written component, so a quad's value is a 32-bit float or integer, a double or
// a 64-bit address. Integers and addresses live in general-purpose registers, floats and doubles in the low lane of a
// vector register computed with the scalar SSE forms; a value may sit in both classes at once and moves between them
// with MOVD. A value in no register is in its spill slot, or, for a leaf not yet loaded, still in the shader context,
// where its single user reads it straight from memory.
#pragma once

#include "brisk/codegen/code_generator.h"

namespace WGFShaderCompiler {

template <uint32_t N>
class CodeGeneratorScalar : public CodeGenerator<N> {
public:
    CodeGeneratorScalar(WGFShaderCompilerEncoder::IEncoder* encoder, ICompilerCallbacks* routineProvider);

    uint32_t GetForm() const override { return ToNumber(GeneratorForm::Scalar); }
    uint32_t GetLaneCount() const override { return 1; }
    bool IsVectorForm() const override { return false; }
    uint32_t GetValueLaneCount() const override { return 1; }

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
    bool AllocateLeafRegister(ExpressionQuad* quad, uint32_t& componentOffset, uint8_t& reg) override;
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
    uint8_t LoadSource(ExpressionQuad* quad, uint32_t i, uint8_t preferred = Reg::None) override;
    bool DispatchQuad(ExpressionQuad* quad, uint8_t flag) override;
    bool EmitIndexedLoad(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitCountBits(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitBfrev(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerCompare(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitReciprocalSqrt(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerMinMax(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitMoveConditional(ExpressionQuad* quad, int32_t opcode) override;

    // The form's own operations.
    // A double leaf; false when the load is left to its single user.
    virtual bool EmitLoadDouble(ExpressionQuad* quad, uint8_t force);
    virtual bool EmitStoreInteger(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIndexedStoreInteger(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitStoreFloat(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitStoreDouble(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIndexedStoreFloat(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIndexedStoreDouble(ExpressionQuad* quad, int32_t opcode);
    // Unsigned and signed division with both results; a zero divisor gives 0xFFFFFFFF for each without a trap.
    virtual bool EmitCheckedDivide(ExpressionQuad* quad, int32_t opcode);
    // Reverses the 32 bits of x in place, with t as scratch.
    virtual void EmitBitReverseSequence(Operand x, Operand t);

protected:
    // Source i in a general-purpose register when it is an immediate (directly, or through the leaf that loads it),
    // since CMP and CMOVcc take no immediate where it is used; otherwise the component operand.
    Operand GetSourceGprOrConstant(ExpressionQuad* quad, uint32_t i);
    // Generates a source quad that its user needs in a register before its own turn; false when its code emits
    // nothing.
    bool GenerateSourceNow(ExpressionQuad* node);
    // The general-purpose register of a value, and the vector one; 255 when it has none.
    [[nodiscard]] static uint8_t GprLocation(const ExpressionQuad* node);
    [[nodiscard]] static uint8_t VectorLocation(const ExpressionQuad* node);
    // A leaf whose load is left to its single user.
    [[nodiscard]] bool DefersLeaf(ExpressionQuad* quad, uint8_t force);
    // The memory operand of an indexed store's element.
    Operand IndexedStoreAddress(ExpressionQuad* quad, uint32_t width, int32_t extra = 0);
    // The record pointer of a resource query: operand i is the index, an immediate or a register.
    uint8_t LoadResourceRecord(ExpressionQuad* quad, uint32_t i, bool unorderedAccessView);
    // The result of a 32-bit integer emitter that overwrites its first operand: source i taken over for the quad.
    uint8_t TakeOverSource(ExpressionQuad* quad, uint32_t i);
    // Frees a fixed register for the current operation, its old value kept elsewhere when still needed.
    void FreeRegister(uint8_t r);
    // A source register that is EAX or EDX becomes the operation's own, the value kept elsewhere when others still
    // read it; returns the register.
    uint8_t ClearFixedRegister(ExpressionQuad* quad, uint8_t r);
    // One multiply-by-constant step on R: an LEA of the scale code with `index`, or a shift by the count.
    void EmitMultiplyStep(Operand reg, uint8_t r, uint8_t index, uint32_t value, bool lea);
};

extern template class CodeGeneratorScalar<1>;
extern template class CodeGeneratorScalar<2>;
extern template class CodeGeneratorScalar<3>;

} // namespace WGFShaderCompiler
