#pragma once

#include "orrin3d/compiler/analysis/kernel_decomposer.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/shaders/function.h"

#include <deque>

namespace Orrin3D::Tests {

struct SProgramShape {
    uint32_t Width = 8;
    uint32_t Variables = 6;
    uint32_t Flags = 1;
    uint32_t Statements = 30; // of each function
    uint32_t Nesting = 0;
    uint32_t Subroutines = 0;
};

// A seeded channel-serial program that plays its own decomposer and can say what each channel must compute. Its input
// is in the registers from kInputRegister on; the result, a digest of all variables, is the source of its first
// USEREG. Code follows that, so that a run can stop there without stopping at the entry of a subroutine.
class CRandomProgram final : public IKernelDecomposer {
public:
    static constexpr uint32_t kInputRegister = 2;
    static constexpr uint32_t kFixedRegisters = 4;

    CRandomProgram(uint32_t seed, const SProgramShape& shape);
    ~CRandomProgram();

    uint32_t Evaluate(uint32_t input) const;

    ShaderStage GetStage() const override { return ShaderStage::Pixel; }
    uint32_t GetExecWidth() const override { return m_Shape.Width; }
    bool UsesDiscard() const override { return false; }
    Status DecomposeProgram(const CShaderFunction& function, COrvLIRInstructionList& list) override;
    Status DecomposeGeneratedFunction(COrvLIRInstructionList&) override { return Status::Failed; }
    Status EmitSpill(const SSpillRequest& request) override;
    Status EmitFill(const SSpillRequest& request) override;

    COrvShaderSymbolTable Symbols;
    std::deque<CShaderFunction> Functions;

private:
    struct SStatement;
    class CGenerator;
    class CInterpreter;
    class CTranslator;

    SProgramShape m_Shape;
    std::vector<std::vector<SStatement>> m_Bodies;
    ValueNumber m_FirstVariable = 0;
    ValueNumber m_FirstFlag = 0;
    ValueNumber m_ReturnAddresses = 0;
    uint32_t m_NextLabel = 0;
};

} // namespace Orrin3D::Tests
