#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/parallel/opcode.h"

namespace Orrin3D {

// The ALU instruction of vertex, hull, domain and geometry shaders, for all generations and both precisions. The width
// is 8 for two instances and 4 for one, whose values are then register halves.
class COrvCPALUInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ParallelALU;

    COrvCPALUInstruction(CLIRContext& context, ParallelOp opcode, uint32_t execWidth, uint32_t components,
                         bool predicated);

    ParallelOp GetOpcode() const { return OpcodeAs<ParallelOp>(); }
    // Whether the opcode takes immediates beside its register sources, the selects of an immediate among them. Their
    // literal slots are numbered apart from the sources, so that slot i then stands for no source i.
    bool HasImmediateInputs() const;
    // The literal moves and the 32-bit immediate forms of the float and integer add and multiply, of the logic and
    // shift operations and of the float multiply-add; not the packed-float, 16-bit-result, integer multiply-add and
    // select immediate forms.
    bool IsLiteralFormOpcode() const;

    // These build an instruction to take this one's place, with its results, predicate and flags.
    LIRPtr<> CreateLiteralMove(ParallelOp move, uint32_t literal, uint32_t destination = 0) const;
    LIRPtr<> CreateSourceMove(uint32_t source, bool negate = false) const;
    // From some of this one's sources, the first of them negated if asked, and immediates.
    LIRPtr<> CreateRewrite(ParallelOp opcode, std::initializer_list<uint32_t> sources,
                           std::initializer_list<uint32_t> literals = {}, bool negate = false) const;

    std::string_view GetName() const override;
    // Exchanging the sources of a select inverts its predicate.
    void SwapSources(uint32_t i, uint32_t j) override;
    bool AllowsSourceSubstitution() const override;
    bool IsReusableAcrossEffects(const SBlockEffects& effects) const override;
    bool IsChannelMaskableInPass(uint32_t destination, bool isFlag) const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void LayOutDestinations(uint32_t components);
    LIRPtr<COrvCPALUInstruction> CreateReplacement(ParallelOp opcode, uint32_t destination) const;
};

// `components` sizes the result of the literal moves and math functions, and all operands of DMOV and of the opcodes
// from F32TO16 to USUBB. A predicated instruction reads flag source 0 through its swizzle.
LIRPtr<COrvCPALUInstruction> CreateCPALUInstruction(CLIRContext& context, ParallelOp opcode, uint32_t execWidth,
                                                    uint32_t components = 1, bool predicated = false);

} // namespace Orrin3D
