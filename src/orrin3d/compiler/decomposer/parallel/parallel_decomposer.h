#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/parallel_symbol_table.h"

namespace Orrin3D {

// The channel decomposer of vertex, hull, domain and geometry programs, for all generations. It keeps what lasts from
// one instruction to the next, and hands each instruction to its translator (see parallel_translator.h).
class COrvChannelParallelShaderDecomposer final : public COrvChannelDecomposer {
public:
    COrvChannelParallelShaderDecomposer(COrvShaderDecomposer& stage, COrvChannelParallelShaderSymbolTable& symbols);

    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;
    Status EmitSpillWrite(const SSpillRequest& request) override;
    Status EmitSpillRead(const SSpillRequest& request) override;

    // --- For the translators

    COrvShaderDecomposer& Stage() const { return m_Stage; }
    COrvChannelParallelShaderSymbolTable& Symbols() const { return m_Symbols; }
    CStructuredFlow& Flow() { return m_Flow; }
    bool IsInConditional() const { return m_NestingDepth > 0; }

    using COrvChannelDecomposer::DecomposeUntestedFlow;
    using COrvChannelDecomposer::EmitInterfaceCall;
    using COrvChannelDecomposer::EmitResetRoundingMode;
    using COrvChannelDecomposer::EmitSetRoundingMode;
    using COrvChannelDecomposer::GetClosedLoopHead;

private:
    COrvChannelParallelShaderSymbolTable& m_Symbols;
};

} // namespace Orrin3D
