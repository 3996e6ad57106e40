// The eight-lane structure-of-arrays generator (AVX only): each 32-bit shader value is one YMM register, lanes 0-3 in
// its low half and 4-7 in its high half. Floating-point work runs at 256 bits through the four-lane AVX emitters with
// the encoder in its 256-bit mode; integer work, which the first AVX instruction set has only on 128-bit registers,
// runs on the two halves, which are then joined. Execution masks are 256-bit lane masks.
#pragma once

#include "brisk/codegen/code_generator_soa.h"
#include "brisk/codegen/register_pool.h"

#include <initializer_list>
#include <unordered_set>
#include <utility>

namespace WGFShaderCompiler {

class CodeGeneratorSOA8 : public CodeGeneratorSOA<3> {
public:
    CodeGeneratorSOA8(WGFShaderCompilerEncoder::IEncoder* encoder, ICompilerCallbacks* routineProvider);

    void BeginBlock(CBasicBlock& block) override;
    void Finish() override;
    uint32_t GetLaneCount() const override { return 8; }
    uint32_t GetValueLaneCount() const override { return 8; }
    const WGFShaderCompilerEncoder::HelperCallDescriptor* GetRoutineDescriptor(uint32_t code) override;

    QueuedInstruction EmitImmediateOp(uint32_t code, Operand destination, Operand immediate) override;
    QueuedInstruction EmitBinaryOp(uint32_t code, Operand a, Operand b, Operand immediate = nullptr) override;
    QueuedInstruction EmitBinaryOp3(uint32_t code, Operand destination, Operand source1, Operand source2,
                                    Operand immediate = nullptr) override;
    QueuedInstruction EmitBinaryByForm(uint32_t form, Operand destination, Operand source) override;

    bool DispatchQuad(ExpressionQuad* quad, uint8_t flag) override;
    bool EmitShift(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerDivide(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitFloatToUint(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitHalfToFloat(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitFloatToHalf(ExpressionQuad* quad, int32_t opcode) override;
    void EmitBroadcastShuffle(uint8_t r, uint8_t selector) override;
    void EmitUpperStateClear() override;
    Operand GetMaskStackOperand(uint32_t i) override;
    bool EmitDerivative(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleToFloat(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitFloatToDouble(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitDoubleMoveConditional(ExpressionQuad* quad, int32_t opcode) override;
    void NarrowDoubleMasks(const uint8_t pair[2]) override;
    bool EmitConditionTest(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitConditionalClear(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitBlockMaskPrologue(CBasicBlock& block) override;
    void EmitBlockMaskEpilogue(CBasicBlock& block) override;
    void ComputeActiveMask(uint8_t full) override;
    void EmitAllLanesActive() override;
    bool EmitCountBits(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitBfrev(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitFirstBit(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerCompare(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitIntegerMinMax(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitMoveConditional(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitNotNegate(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitRegisterFileLoad(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitMemorySourceOperation(ExpressionQuad* quad, uint8_t flag) override;
    bool EmitConstantBufferAddress(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitLaneScatter(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitLaneGather(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitResourceInfo(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitRawBufferAccess(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitStructuredBufferAccess(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitSharedMemoryAccess(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitSampleInfo(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitPackedMultiply(ExpressionQuad* quad, int32_t opcode) override;
    bool EmitMultiplyLow(ExpressionQuad* quad, int32_t opcode) override;

    // The first set bit of each lane of `source` into `destination`: from the low end, from the high end, or the
    // first bit that differs from the sign (`code`), counted from bit 0 or from bit 31; all ones where none is.
    virtual void EmitFirstBitSearch(uint8_t source, uint8_t destination, uint32_t code);
    // Reverses the bits of every lane of r in place.
    virtual void EmitBitReverse(uint8_t r);

    // destination = source1 `code` source2 on all eight lanes, one 128-bit half at a time; `code` is an operation of
    // EmitBinaryOp3. `source2` is a register, memory or an immediate; `tempA` and `tempB` are scratch registers or
    // 255 for ones of the pool's choosing. Without `varying` all lanes hold the same value: the low half is computed
    // and copied into the high half.
    virtual void EmitOnHalves(uint32_t code, uint8_t destination, uint8_t source1, Operand source2, uint8_t tempA,
                              uint8_t tempB, bool varying);

private:
    // Splits an instruction just queued whose 256-bit integer form the first AVX set lacks into two 128-bit ones.
    QueuedInstruction SplitWideInteger(QueuedInstruction node);
    // Whether a node is such an instruction.
    [[nodiscard]] bool IsWideInteger(const WGFShaderCompilerEncoder::InstructionNode& node);
    [[nodiscard]] bool IsYmm(Operand operand);
    [[nodiscard]] bool IsXmm(Operand operand);
    // Whether a node moves one word or qword into the low lanes of vector register r.
    [[nodiscard]] bool IsScalarMoveInto(const WGFShaderCompilerEncoder::InstructionNode& node, uint8_t r);
    // A node's full registers as their low halves.
    void NarrowOperands(WGFShaderCompilerEncoder::InstructionNode& node);
    // Repeats on the high halves what the four-lane emitters queued after `before` on the low halves alone, and
    // joins the halves of the registers it wrote; refuses a sequence that cannot be repeated lane-wise.
    void RepeatOnHighHalves(WGFShaderCompilerEncoder::InstructionNode* before);
    // The high half of a source for the second 128-bit operation: a register's extracted into a scratch register,
    // memory 16 bytes on (a 16-byte constant serves both halves), anything else as it is.
    Operand HighHalfOf(Operand source, Operand extracted);
    Operand LowHalfOf(Operand source);
    // Half `half` of register r: its low 128 bits, or `high` where its high 128 bits were copied.
    Operand HalfOf(uint8_t r, uint32_t half, uint8_t high);
    // Copies the high 128 bits of each register into its partner; a register of 255 is skipped.
    void ExtractHighHalves(std::initializer_list<std::pair<uint8_t, uint8_t>> registers);
    // A general-purpose register or memory word into the element `position` of a 128-bit half.
    void InsertLaneWord(uint32_t position, Operand half, Operand word);
    // The displacement of the quad's component in its lane array, or in a constant buffer's element.
    int32_t ComponentDisplacement(ExpressionQuad* quad);
    // The part of a per-lane address that all lanes share: operand i in a general-purpose register, or the base
    // register of the quad's temporary array and the displacement returned.
    int32_t UniformAddressPart(ExpressionQuad* quad, uint32_t i, uint8_t& uniform);
    // A load through a pointer of each lane, at an index of each lane or one for all.
    void EmitPerLanePointerLoad8(ExpressionQuad* quad);
    // The word at `offset` of the level record that each lane's level (the quad's source 1) selects, into register
    // `into`; 0 in the lanes whose level lies outside the view.
    void EmitLevelRecordReads(ExpressionQuad* quad, uint8_t descriptor, int32_t offset, uint8_t into);
    // A shift by a count of each lane, lane by lane through CL.
    void EmitLaneShift8(ExpressionQuad* quad, uint32_t code);
    void EmitMaskedBranch8(ExpressionQuad* quad, uint32_t code);
    void EmitMaskedJump8(ExpressionQuad* quad);
    // Narrows the loop level (and its continue level) to the lanes in `stay`; false when the jump leaves a switch.
    bool KeepLanes8(uint8_t stay, uint8_t work);
    // PTEST of the register, then the quad's jump when no lane is left.
    void LeaveWhenEmpty(ExpressionQuad* quad, uint8_t r);
    // Half-precision floats in the low 16 bits of each lane of one 128-bit half to floats, in place.
    void ConvertHalfToFloatHalf(uint8_t x);
    // Floats in one 128-bit half to half-precision floats in the low 16 bits of each lane of another.
    void ConvertFloatToHalfHalf(uint8_t from, uint8_t into);
    uint8_t Scratch();
    Operand AllLanes();
    Operand Y(uint8_t r);
    Operand X(uint8_t r);

    // Records, when it goes, every instruction queued since it was made as one of the class's own.
    struct SOwnNodes {
        explicit SOwnNodes(CodeGeneratorSOA8& generator);
        ~SOwnNodes();
        CodeGeneratorSOA8& Generator;
        WGFShaderCompilerEncoder::InstructionNode* Before;
    };

    uint32_t m_DispatchDepth = 0;
    // The instructions this class queued on halves itself, which need no second run.
    std::unordered_set<const WGFShaderCompilerEncoder::InstructionNode*> m_Halves;
};

} // namespace WGFShaderCompiler
