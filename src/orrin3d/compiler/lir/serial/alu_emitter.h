/*
 * Turns one channel-serial ALU instruction into native EU code. EmitInstruction is the way in: it
 * refuses what has no emission, copies the values that a predicate preserves, and lets the form in
 * the opcode's table row choose one emitting method. That method works in passes, reading sources
 * through In, addressing the result through Out, and finishing a destination through EmitResult.
 * The emitter keeps no state that changes between these steps; its output goes to the code
 * generator context.
 */
#pragma once

#include "orrin3d/compiler/lir/serial/alu.h"
#include "orrin3d/compiler/lir/serial/serial_emitter.h"

namespace Orrin3D {

// The native code of one channel-serial ALU instruction.
class CSerialALUEmitter : CSerialEmitter {
public:
    CSerialALUEmitter(const COrvCSALUInstruction& alu, COrvCodeGeneratorContext& context)
        : CSerialEmitter(alu, context), m_ALU(alu), m_Row(GetSerialALURow(alu.GetOpcode()))
    {
    }

    Status EmitInstruction() const;

private:
    bool IsWelk() const { return m_ALU.GetContext().IsWelk(); }
    bool IsSupported() const;
    SEUOperand In(uint32_t i, SSerialPass pass) const { return Read(i, m_Row.SourceType, pass.Component); }
    SEUOperand Out(SSerialPass pass) const { return Lanes(Result(pass.Component), m_Row.ResultType); }
    // For the native instruction that completes a destination: with the predicate and the saturation.
    void EmitResult(CEUInstructionEncoder encoder, uint32_t destination = 0) const;
    void EmitPreservingCopies() const;

    // alu_emission.cpp
    void EmitLiteralMove() const;
    void EmitOperation() const;
    void EmitMath() const;
    CEUInstructionEncoder ThreeSourceOperation(SSerialPass pass) const;
    void EmitGradient() const;
    void EmitDotProduct() const;
    void EmitPlane() const;
    void EmitMaskComposition() const;
    void EmitBitFieldInsert() const;
    void EmitCarryBorrow() const;
    void EmitPullInterpolation() const;

    // multiply_emission.cpp
    SEUOperand Factor(uint32_t i, SSerialPass pass) const;
    // Counts in groups of eight channels and tells the odd ones. Group 0 with component 1 is an
    // upper quarter, and so is group 1 with component 0, as happens when the instruction itself
    // covers only the second half.
    bool IsUpperQuarter(SSerialPass pass) const { return (Group() + pass.Component) % 2 != 0; }
    void EmitUnmaskedProduct(const SEUOperand& high, SSerialPass pass) const;
    void EmitProduct(SSerialPass pass) const;
    void EmitUpperQuarterProduct(SSerialPass pass) const;
    void EmitIntegerMultiply() const;
    void EmitWelkMultiplyAdd() const;
    void EmitIntegerMultiplyAdd() const;
    void EmitSmallMultiplyAdd() const;
    void EmitMultiplyAdd() const;

    // double_emission.cpp
    template <typename Make>
    void EmitDoublePasses(Make make) const;
    void EmitDoubleOperation() const;
    void EmitDoubleSelect() const;
    void EmitDoubleToSingle() const;
    void EmitSingleToDouble() const;

    // scalar_atomic_emission.cpp
    void EmitCoverage() const;
    void EmitScanStep(uint32_t distance) const;
    void EmitScalarAtomicPrefix() const;
    void EmitScalarAtomicFixup() const;
    void EmitRecalcScratchPointer() const;

    // Held by reference, so the instruction must outlive the emitter.
    const COrvCSALUInstruction& m_ALU;
    const SSerialALURow& m_Row;
};

} // namespace Orrin3D
