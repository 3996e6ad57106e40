#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"

namespace Orrin3D {

class CParallelTranslator;
// Translates one IL instruction. Each group of translators has a function that finds the one for an instruction, or
// gives null; the list of those is in parallel_decomposer.cpp. A predicate on an opcode that cannot have one is
// refused before.
using CParallelTranslation = void (*)(CParallelTranslator&);

// The channel decomposer of vertex, hull, domain and geometry programs, for all generations. It keeps what lasts from
// one instruction to the next, and hands each instruction to its translator (see parallel_translator.h).
class COrvChannelParallelShaderDecomposer final : public COrvChannelDecomposer {
public:
    COrvChannelParallelShaderDecomposer(COrvShaderDecomposer& stage, COrvChannelParallelShaderSymbolTable& symbols);

    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;
    // The same with `translate` in place of the translator that the instruction's opcode is routed to.
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list,
                                CParallelTranslation translate);
    Status EmitSpillWrite(const SSpillRequest& request) override;
    Status EmitSpillRead(const SSpillRequest& request) override;

    // --- For the translators

    COrvShaderDecomposer& Stage() const { return m_Stage; }
    COrvChannelParallelShaderSymbolTable& Symbols() const { return m_Symbols; }
    CStructuredFlow& Flow() { return m_Flow; }
    bool IsInConditional() const { return m_NestingDepth > 0; }

    using COrvChannelDecomposer::CallsOneElement;
    using COrvChannelDecomposer::DecomposeUntestedFlow;
    using COrvChannelDecomposer::EmitInterfaceCall;
    using COrvChannelDecomposer::EmitResetRoundingMode;
    using COrvChannelDecomposer::EmitSetRoundingMode;
    using COrvChannelDecomposer::GetClosedLoopHead;

private:
    COrvChannelParallelShaderSymbolTable& m_Symbols;
};

} // namespace Orrin3D
