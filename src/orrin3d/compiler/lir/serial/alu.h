#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

// One arithmetic, logic or conversion operation of a channel-serial program, in single or double precision, for all
// generations. SerialOp gives the operands.
class COrvCSALUInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::SerialALU;

    COrvCSALUInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth, uint32_t components,
                         bool predicated);

    SerialOp GetOpcode() const { return OpcodeAs<SerialOp>(); }
    // Nonzero: a PULL operation is for the second group of sixteen pixels.
    uint32_t GetAuxiliaryWord() const { return m_AuxiliaryWord; }
    void SetAuxiliaryWord(uint32_t word) { m_AuxiliaryWord = word; }
    // Whether channels of the result depend on other channels in a way that no general rule describes.
    bool IsExtendedOpcode() const;
    // Whether one factor of an integer product is a literal of at most 16 bits.
    bool HasWordFactor() const;
    // Whether each channel's result depends on that channel's sources alone, not on other channels or the thread.
    bool ComputesEachChannelAlone() const;

    // Turns an operation on uniform values into its single-register form: in place up to width 8, else as a
    // replacement, which an instruction with several destinations does not get.
    LIRPtr<> CreateScalarInstruction();

    std::string_view GetName() const override;
    void UpdateValueTables(const CValueSet& liveRegisters, const CValueSet& liveFlags,
                           COrvSSAMappingTable& table) override;
    bool MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const override;
    bool IsDeadCodeCandidate() const override;
    bool IsReusableAcrossEffects(const SBlockEffects& effects) const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    bool IsFusableMultiplyOrAdd() const override;
    bool ReadsItsDestination() const override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;
    bool IsAroundAtomic() const;
    void LayOutSources(uint32_t components);
    void LayOutDestinations(uint32_t components);
    void DropDestination(uint32_t i, COrvSSAMappingTable& table);

    uint32_t m_AuxiliaryWord = 0;
};

// `components` is the number of registers of a value: 1 at width 8, 2 at width 16. A predicated instruction has its
// predicate in flag source 0; an opcode that cannot be predicated ignores the request.
LIRPtr<COrvCSALUInstruction> CreateCSALUInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                    uint32_t components, bool predicated = false);

// For DMOV to ITOD, on every generation after Welk: Ryss_5 runs them in the same two passes of eight channels as
// Ryss_0, and refusing them there would fail the double-precision shaders of an adapter that reports doubles.
LIRPtr<COrvCSALUInstruction> CreateCSALUDPInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth = 8,
                                                      uint32_t components = 2);

} // namespace Orrin3D
