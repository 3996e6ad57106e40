// A channel decomposer translates the IL opcodes that all stages share. Its stage decomposer owns it, and answers
// whatever depends on the stage.
#pragma once

#include "orrin3d/compiler/decomposer/structured_flow.h"

namespace Orrin3D {

class COrvChannelParallelShaderSymbolTable;
class COrvChannelSerialShaderSymbolTable;

// What the two families share.
class COrvChannelDecomposer {
public:
    COrvChannelDecomposer(const COrvChannelDecomposer&) = delete;
    COrvChannelDecomposer& operator=(const COrvChannelDecomposer&) = delete;
    virtual ~COrvChannelDecomposer() = default;

    virtual Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) = 0;
    virtual Status EmitSpillWrite(const SSpillRequest& request) = 0;
    virtual Status EmitSpillRead(const SSpillRequest& request) = 0;

    bool IsOutsideAllBlocks() const { return m_Flow.IsOutsideAllBlocks(); }

protected:
    // Branches, calls and returns are `flowWidth` channels wide.
    COrvChannelDecomposer(COrvShaderDecomposer& stage, uint32_t flowWidth)
        : m_Stage(stage), m_Labels(stage.Labels()), m_Flow(stage, flowWidth)
    {
    }

    // These surround the translation of every instruction. The first counts the depths and refuses a predicate that
    // would be ignored; the second tells the stage when the outermost block has closed.
    Status BeginInstruction(const SILPosition& position);
    Status EndInstruction(ILOpcode opcode, COrvLIRInstructionList& list);
    // During an EndWhile or EndFor: the instruction that opened the loop.
    const SDecodedILInstruction& GetClosedLoopHead() const { return m_ClosedLoopHead; }

    // The flow control that has no register operand: Else, EndIf, Loop, Do, EndLoop, Break, Continue, Case, Default,
    // EndSwitch, Call, Label, Ret, FunctionBody and FunctionRet. Fails for any other opcode.
    Status DecomposeUntestedFlow(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);
    // An InterfaceCall, whose distance the family has read from channel VariantIndex of source 0 into dword 0 of a
    // value.
    Status EmitInterfaceCall(const SDecodedILInstruction& instruction, ValueNumber distance,
                             COrvLIRInstructionList& list);
    // During an InterfaceCall: whether every channel of a thread that reaches it calls through the same element of
    // the interface's array. So it does through an immediate element, and through an index that the straight code
    // before the call, or else one write at the top level of the entry function, computes from literals and constants
    // at fixed places, or that a caller hands so to a call site's forwarding function. Otherwise the family calls the
    // body of each element that its channels name in turn.
    bool CallsOneElement() const { return m_CallsOneElement; }
    // Sets the direction in which a conversion rounds; fails for an opcode that rounds to nearest.
    Status EmitSetRoundingMode(ILOpcode conversion, COrvLIRInstructionList& list) const;
    void EmitResetRoundingMode(COrvLIRInstructionList& list) const;
    // Whether the head of this loop carries its IL loop flag.
    bool CarriesLoopControl(const SDecodedILInstruction& instruction) const;

    COrvShaderDecomposer& m_Stage;
    CLabelAllocator& m_Labels;
    CStructuredFlow m_Flow;
    uint32_t m_NestingDepth = 0; // of conditionals
    uint32_t m_LoopDepth = 0;

private:
    // Call, Label and Ret; the last two give nothing in the main function.
    Status DecomposeSubroutineFlow(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);
    Status DecomposeFunctionBodyFlow(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list) const;

    bool FindsOneElement(const SILPosition& position) const;

    std::vector<uint32_t> m_LoopHeads; // the indexes of the open While and For instructions
    SDecodedILInstruction m_ClosedLoopHead;
    bool m_CallsOneElement = false;
};

// When a conditional block on flag 0 of an instance is entered.
struct SFlagTest {
    uint32_t Instance = 0;
    bool Inverted = false;
    bool AllChannels = false; // see COrvLIRFlowControlInstruction::SetAllChannelsPredicate
};

// What the pixel and compute stages use to translate opcodes of their own. Each operation covers all instances.
class IChannelSerialDecomposer : public COrvChannelDecomposer {
public:
    // A channel of a source, after its swizzle and without its modifiers, into SourceChannel(source, channel).
    virtual Status LoadSourceChannel(SLIRFlags flags, const SDecodedILInstruction& instruction, uint32_t source,
                                     uint32_t channel, COrvLIRInstructionList& list) = 0;
    // Result(destination, resultChannel) into a channel of the destination, whatever its write mask.
    virtual Status StoreDestinationChannel(SLIRFlags flags, const SDecodedILInstruction& instruction,
                                           uint32_t destination, uint32_t resultChannel, uint32_t channel,
                                           COrvLIRInstructionList& list) = 0;
    // The predicate of a channel into Flag(flag). Its negation is left to the caller.
    virtual Status LoadInstructionPredicate(SLIRFlags flags, const SDecodedILInstruction& instruction, uint32_t flag,
                                            uint32_t channel, COrvLIRInstructionList& list) = 0;
    // Also takes DerivRtx and DerivRty, which only the pixel stage sends.
    virtual Status DecomposeUnaryOperation(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list) = 0;
    virtual Status EmitIfFlag(SFlagTest test, COrvLIRInstructionList& list) = 0;
    virtual Status EmitEndIf(COrvLIRInstructionList& list) = 0;

protected:
    using COrvChannelDecomposer::COrvChannelDecomposer;
};

// Both build the class of the stage's generation. The stage is still being constructed, so they ask it for nothing
// virtual.
std::unique_ptr<IChannelSerialDecomposer>
CreateChannelSerialShaderDecomposer(COrvShaderDecomposer& stage, COrvChannelSerialShaderSymbolTable& symbols);
std::unique_ptr<COrvChannelDecomposer>
CreateChannelParallelShaderDecomposer(COrvShaderDecomposer& stage, COrvChannelParallelShaderSymbolTable& symbols);

} // namespace Orrin3D
