#pragma once

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

// Two moves of packed vectors leave the numbers 0 to 7 in the dwords of a register: the first into all eight, the
// second into the lower four.
constexpr SEUOperand kUpperRamp = EU::Imm(0x77665544, EUType::V);
constexpr SEUOperand kLowerRamp = EU::Imm(0x33221100, EUType::V);

// The expansions of the data-movement instruction.
class CDataMovementEmitter : CLIREmitter {
public:
    CDataMovementEmitter(const COrvCommonDataMovementInstruction& move, COrvCodeGeneratorContext& context)
        : CLIREmitter(move, context), m_Move(move), m_Opcode(move.GetOpcode()), m_Width(move.GetExecWidth())
    {
    }

    Status EmitDataMovement() const;

private:
    // The sizes of the data port's block messages.
    enum BlockControl : uint32_t { kLowOWord, kHighOWord, kOneRegister, kTwoRegisters, kFourRegisters };

    // The form of a message with an address for each channel.
    struct SScattered {
        uint32_t Channels;

        uint32_t Registers() const { return Channels / 8; }
        uint32_t Control() const { return Channels == 16 ? 3 : 2; }
        EUType Type() const { return Channels == 16 ? EUType::UW : EUType::UD; }
    };

    static BlockControl ControlOf(uint32_t registers);
    bool IsWelk() const { return m_Context.GetGeneration() == Platform::Generation::Welk; }
    bool HasWidth(std::initializer_list<uint32_t> widths) const { return std::ranges::count(widths, m_Width) != 0; }
    bool IsSupported() const;
    uint32_t GetHeaderLength() const { return m_Move.GetAddressSource(); }
    uint32_t GetResultRegisters() const { return m_Move.Destination().Size() / (m_Width == 4 ? 2 : 1); }

    // move_emission.cpp
    void EmitCopyReg() const;
    void EmitFlagMove() const;
    void EmitActiveChannelMask() const;
    void EmitIntegerRamp(uint32_t registers) const;
    void EmitInterleaveWords() const;
    void EmitReplicate() const;
    void EmitLoadIndirectInput() const;
    void EmitInputLookupTable() const;
    void EmitPackedPart(EUType type, uint32_t source, uint32_t fromElement, uint32_t toElement) const;
    void EmitUnpackedPart(EUType type, uint32_t element) const;
    void EmitPack(EUType type) const;
    void EmitGetActiveChannel() const;
    void EmitGetValueFromActiveChannel() const;
    void EmitSetRoundingMode() const;

    // constant_load_emission.cpp, with what all messages share
    DataPort GetMessageTarget() const;
    uint32_t GetBindingTableIndex() const;
    uint32_t ReadDescriptor(uint32_t length, uint32_t response, DataPortRead operation, uint32_t control) const;
    SEUOperand PrepareDescriptor(uint32_t descriptor) const;
    SEUOperand ChangeDescriptor(uint32_t from, uint32_t to) const;
    void EmitHeaderCopy(EUType type = EUType::UD) const;
    void EmitScatteredHeaderCopy(SScattered form, LIRHalf half) const;
    CEUInstructionEncoder PlainRead(uint32_t channels, const SEUOperand& result, const SEUOperand& descriptor) const;
    void EmitLoadScatteredConstant() const;
    void EmitLoadDualConstantImmediate() const;
    void EmitRowAddress(uint32_t messageRegister, uint32_t row, bool noMask) const;
    void EmitSplitRowAddresses(uint32_t messageRegister, const SEUOperand& firstIndex) const;
    void EmitLoadDualConstant() const;
    void EmitLoadBlockConstantImmediate() const;
    void EmitLoadBlockConstant() const;
    void EmitSamplerRowLoad() const;
    void EmitSamplerRowLoad4() const;

    // scratch_emission.cpp
    bool UsesSharedScratchSurface() const;
    SEUOperand BlockOffset(uint32_t component) const;
    void EmitBlockAddress(uint32_t component, uint32_t offsetSource) const;
    CEUInstructionEncoder Write(uint32_t channels, LIRHalf half, EUType type, uint32_t length, DataPortWrite operation,
                                uint32_t control) const;
    void EmitBlockTransfer(const SLIROperand& data, bool write) const;
    void EmitReadBlockScratch() const;
    void EmitWriteBlockScratch() const;
    void EmitScatteredRead(SScattered form, const SEUOperand& offsets, uint32_t component) const;
    void EmitReadScatteredScratchFill() const;
    void EmitWriteScatteredScratch() const;
    void EmitDualAddresses(const std::optional<SEUOperand>& offsets, bool bothHalves) const;
    void EmitReadDualScratch() const;
    void EmitWriteDualScratch() const;

    const COrvCommonDataMovementInstruction& m_Move;
    DataMovementOp m_Opcode;
    uint32_t m_Width;
};

} // namespace Orrin3D
