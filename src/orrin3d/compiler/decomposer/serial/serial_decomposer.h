#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/serial_symbol_table.h"

namespace Orrin3D {

class CSerialTranslator;
// Translates one IL instruction. Each group of translators has a function that finds the one for an instruction, or
// gives null; the list of those is in serial_decomposer.cpp. A predicate on an opcode that cannot have one is refused
// before.
using CSerialTranslation = void (*)(CSerialTranslator&);

// The channel decomposer of pixel and compute programs, for all generations. It keeps what lasts from one instruction
// to the next, and hands each instruction to its translator (see serial_translator.h).
class COrvChannelSerialShaderDecomposer final : public IChannelSerialDecomposer {
public:
    COrvChannelSerialShaderDecomposer(COrvShaderDecomposer& stage, COrvChannelSerialShaderSymbolTable& symbols);

    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;
    // The same with `translate` in place of the translator that the instruction's opcode is routed to.
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list,
                                CSerialTranslation translate);
    Status EmitSpillWrite(const SSpillRequest& request) override;
    Status EmitSpillRead(const SSpillRequest& request) override;

    Status LoadSourceChannel(SLIRFlags flags, const SDecodedILInstruction& instruction, uint32_t source,
                             uint32_t channel, COrvLIRInstructionList& list) override;
    Status StoreDestinationChannel(SLIRFlags flags, const SDecodedILInstruction& instruction, uint32_t destination,
                                   uint32_t resultChannel, uint32_t channel, COrvLIRInstructionList& list) override;
    Status LoadInstructionPredicate(SLIRFlags flags, const SDecodedILInstruction& instruction, uint32_t flag,
                                    uint32_t channel, COrvLIRInstructionList& list) override;
    Status DecomposeUnaryOperation(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list) override;
    Status EmitIfFlag(SFlagTest test, COrvLIRInstructionList& list) override;
    Status EmitEndIf(COrvLIRInstructionList& list) override { return m_Flow.EmitEndIf(list); }

    // --- For the translators

    COrvShaderDecomposer& Stage() const { return m_Stage; }
    COrvChannelSerialShaderSymbolTable& Symbols() const { return m_Symbols; }
    CRegisterSlotAllocator& Slots() { return m_Slots; }
    CStructuredFlow& Flow() { return m_Flow; }
    bool IsInConditional() const { return m_NestingDepth > 0; }
    uint32_t GetNestingDepth() const { return m_NestingDepth; }
    bool IsRyssCompute() const { return !m_Stage.IsWelk() && m_Stage.GetStage() == ShaderStage::Compute; }
    // The thread's header, with the scratch pointer that messages need.
    ValueNumber GetScratchHeader() const;
    // The number that the sampler messages of one instruction share.
    uint32_t TakeMessageNumber() { return m_NextMessageNumber++; }

    using COrvChannelDecomposer::CallsOneElement;
    using COrvChannelDecomposer::CarriesLoopControl;
    using COrvChannelDecomposer::DecomposeUntestedFlow;
    using COrvChannelDecomposer::EmitInterfaceCall;
    using COrvChannelDecomposer::EmitResetRoundingMode;
    using COrvChannelDecomposer::EmitSetRoundingMode;
    using COrvChannelDecomposer::GetClosedLoopHead;

private:
    COrvChannelSerialShaderSymbolTable& m_Symbols;
    CRegisterSlotAllocator m_Slots;
    uint32_t m_NextMessageNumber = 1;
};

} // namespace Orrin3D
