// The packed generator: one shader invocation, each four-component shader value in one vector register (component x
// in bits 0-31 up to w in bits 96-127; a double value as two 64-bit halves). Operations on whole values are the
// packed SSE forms. A single component that an operation needs alone (an address, an index, a scalar operand) is
// moved into a general-purpose register; such a location is recorded with the component's code (1 for x to 4 for w),
// a vector location with code 5.
#pragma once

#include "brisk/codegen/code_generator.h"

#include <functional>

namespace WGFShaderCompiler {

template <uint32_t N>
class CodeGeneratorPacked : public CodeGenerator<N> {
public:
    CodeGeneratorPacked(WGFShaderCompilerEncoder::IEncoder* encoder, ICompilerCallbacks* routineProvider);

    uint32_t GetForm() const override { return ToNumber(GeneratorForm::Packed); }
    uint32_t GetLaneCount() const override { return 1; }
    bool IsVectorForm() const override { return true; }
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
    bool HasComponentByteOffset(ExpressionQuad* quad) override;
    uint32_t GetSourceComponent(ExpressionQuad* quad, uint32_t i) override;
    uint32_t GetLeafByteOffset(ExpressionQuad*) override { return 0; }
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
    bool RecordSampleCall(ExpressionQuad* quad) override;
    // The four components of a packed value: true when any of them is described.
    bool DescribeOperandAddress(ExpressionQuad* value, OperandAddress (&addresses)[4]);
    using CodeGenerator<N>::DescribeOperandAddress;
    bool EmitCountBits(ExpressionQuad* quad, int32_t opcode) override;
    bool DispatchQuad(ExpressionQuad* quad, uint8_t flag) override;
    bool EmitRegisterFileLoad(ExpressionQuad* quad, int32_t opcode) override;

    // The form's own operations.
    virtual bool EmitDotProduct(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSwizzle(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitMaskedMerge(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitStoreValue(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIndexedStore(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDotProductGeneric(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitUnsignedMultiply(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitVariableShift(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleDotProduct(ExpressionQuad* quad, int32_t opcode);
    // Level 1 has no packed multiply: both return true there without emitting.
    virtual bool EmitPackedMultiply(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitMultiplyLow(ExpressionQuad* quad, int32_t opcode);

protected:
    // The vector register of a value, or 255.
    [[nodiscard]] static uint8_t VectorLocation(const ExpressionQuad* node);
    [[nodiscard]] bool DefersLeaf(ExpressionQuad* quad, uint8_t force);
    // Emits a producer that its user needs before the producer's own turn; the register of its first location.
    uint8_t GenerateSourceNow(ExpressionQuad* node);
    // Component k of vector register x into a general-purpose register bound to `owner` with component code c.
    uint8_t ExtractComponent(ExpressionQuad* owner, uint8_t x, uint32_t k, uint32_t c);
    // The stored value in a vector register: an immediate with its per-component flag clear is word 0 in every lane.
    uint8_t LoadStoredValue(ExpressionQuad* quad);
    // destination = the components of `mask` from `fresh`, the others from `destination`; fresh is left intact.
    void EmitBlend(uint8_t destination, uint8_t fresh, uint8_t mask);
    // One step on component k of a value, in the 32-bit general-purpose register g.
    using ComponentStep = std::function<void(uint32_t k, Operand g)>;
    // Runs `step` on the components of vector register r and puts the results back in r: the components of `mask`
    // at levels 2 and 3, all four at level 1. With `second` (a vector register of the operation's own, or 255) the
    // matching component of it is in ECX at each step.
    void EmitComponentWalk(uint8_t r, uint8_t mask, uint8_t second, const ComponentStep& step);
    // g = g * value, by the multiply planner's shifts and LEAs where it has a plan.
    void EmitMultiplyByConstant(Operand g, uint32_t value);
    // A general-purpose register holding the pointer to the view record that source i names.
    uint8_t LoadViewRecord(ExpressionQuad* quad, uint32_t i, bool unorderedAccessView);
    // Where component `component` of a packed value comes from.
    bool DescribeComponent(ExpressionQuad* value, uint32_t component, OperandAddress& address);
};

extern template class CodeGeneratorPacked<1>;
extern template class CodeGeneratorPacked<2>;
extern template class CodeGeneratorPacked<3>;

} // namespace WGFShaderCompiler
