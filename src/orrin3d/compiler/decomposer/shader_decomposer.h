#pragma once

#include "orrin3d/compiler/analysis/kernel_decomposer.h"
#include "orrin3d/compiler/decomposer/label_allocator.h"
#include "orrin3d/compiler/decomposer/stages/pixel_state_key.h"
#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/compiler/lir/parallel/urb_access.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"

namespace Orrin3D {

class COrvChannelDecomposer;
struct SPointerFacts;

// An IL instruction in its function.
struct SILPosition {
    const SDecodedILInstruction& Instruction;
    const CShaderInstructionList& Program;
    uint32_t Index;
};

// Resource slots next to each other that a shader declares alike, the first and the last of them.
struct SResourceRun {
    uint32_t First = 0;
    uint32_t Last = 0;
};

// How many scratch messages of each kind there have been. A read records the count, so that value numbering does not
// take it for an earlier one.
struct SScratchMessageCounts {
    uint32_t TemporaryWrites = 0;
    uint32_t OutputWrites = 0;
    uint32_t SpillsAndFills = 0;
};

// The reads from the URB that a stage does for a source operand.
enum class URBOperand : uint8_t { PatchConstant, OutputControlPoint, OutputRegister, HullOutputEntry };

struct SURBOperandRead {
    URBOperand Kind;
    bool IsRelative; // the index is then in the source's staging value
    uint32_t Offset;
    uint32_t SpareSlot; // the first source slot that the instruction does not use
    uint32_t Source;
};

// The base of the stage decomposers. One turns the functions of a shader into low-level instructions for one kernel:
// it adds the thread's prologue and epilogue, translates the opcodes of its own stage, and hands all others to its
// channel decomposer, which asks it for whatever depends on the stage.
class COrvShaderDecomposer : public IKernelDecomposer {
public:
    COrvShaderDecomposer(const COrvShaderDecomposer&) = delete;
    COrvShaderDecomposer& operator=(const COrvShaderDecomposer&) = delete;
    virtual ~COrvShaderDecomposer();

    // --- For the pass pipeline

    Status DecomposeProgram(const CShaderFunction& function, COrvLIRInstructionList& list) override;
    Status DecomposeGeneratedFunction(COrvLIRInstructionList&) override { return Status::Success; }
    Status EmitSpill(const SSpillRequest& request) override;
    Status EmitFill(const SSpillRequest& request) override;
    bool UsesDiscard() const override { return false; }
    bool IsChannelParallel() const { return GetStage() != ShaderStage::Pixel && GetStage() != ShaderStage::Compute; }

    // --- The compile

    const Platform::SAdapterInfo& GetAdapter() const { return m_Adapter; }
    bool Has(Platform::Workaround workaround) const { return m_Adapter.Has(workaround); }
    Platform::Generation GetGeneration() const { return m_Adapter.Platform.Generation; }
    bool IsWelk() const { return GetGeneration() == Platform::Generation::Welk; }
    const CShader& GetShader() const { return m_Shader; }
    ShaderStage GetStage() const final { return m_Shader.GetStage(); }
    uint32_t GetExecWidth() const final { return m_ExecWidth; } // of one instance
    COrvShaderSymbolTable& GetSymbolTable() const { return m_SymbolTable; }
    bool IsMainFunction() const { return m_CurrentFunction == m_Shader.GetMainFunction(); }
    uint32_t GetCurrentFunctionId() const { return m_CurrentFunction ? m_CurrentFunction->Id : 0; }

    // --- Labels, counters and depths; they run on through all functions

    CLabelAllocator& Labels() { return m_Labels; }
    SScratchMessageCounts& MessageCounts() { return m_MessageCounts; }
    uint32_t GetMaxNestingDepth() const { return m_MaxNestingDepth; }
    uint32_t GetMaxLoopDepth() const { return m_MaxLoopDepth; }
    void OnNestingDepthChanged(uint32_t depth) { m_MaxNestingDepth = std::max(m_MaxNestingDepth, depth); }
    void OnLoopDepthChanged(uint32_t depth) { m_MaxLoopDepth = std::max(m_MaxLoopDepth, depth); }

    // --- Declarations

    // The dimension, return type, stride and offset of a resource, a view or shared memory; an empty entry for one
    // that is not declared.
    const SShaderResourceDeclType& GetResourceDeclaration(ILRegisterType type, uint32_t number) const;
    // The runs of resource slots that are declared raw, structured, or typed of a dimension, whose messages alone
    // suit the surface of such a slot.
    std::vector<SResourceRun> GetResourceRunsOf(ResourceReturnType kind, ResourceDimension dimension) const;
    // Whether a resource, sampler or constant-buffer slot is chosen at run time, and may differ between channels.
    virtual bool UsesDynamicResourceIndexing() const;

    bool IsInputIndexed(uint32_t number) const { return Inputs().GetIndexedRegisters().IsDeclared(number); }
    uint32_t GetIndexedInputRangeEnd() const { return Inputs().GetIndexedRegisters().GetHighest(); }
    uint32_t GetIndexedInputCount() const { return Inputs().GetIndexedRegisters().GetDeclaredCount(); }
    virtual uint32_t GetInputCount() const { return Inputs().GetDeclaredCount(); }
    virtual uint32_t GetHighestInputRegister() const { return Inputs().GetHighest(); }

    bool IsOutputDeclared(uint32_t number) const { return Outputs().IsDeclared(number); }
    bool IsOutputIndexed(uint32_t number) const { return Outputs().GetIndexedRegisters().IsDeclared(number); }
    uint32_t GetOutputCount() const { return Outputs().GetDeclaredCount(); }
    uint32_t GetHighestOutputRegister() const { return Outputs().GetHighest(); }

    // --- Hooks of the pixel stage

    virtual SSamplerKey GetSamplerKey(uint32_t /*sampler*/) const { return {}; }
    // The state for which the shader itself does the comparison of a sampling opcode on a sampler; null if it does not.
    virtual const SComparisonSamplingKey* GetDesignatedSample(ILOpcode, uint32_t /*sampler*/) const { return nullptr; }
    // Whether inputs with a relative index are read from scratch memory, and not gathered from registers.
    virtual bool NeedsIndexedInputCopy() const { return false; }
    // What the pointer registers of a compute program may hold; none in the other stages.
    virtual const SPointerFacts* GetPointerFacts() const { return nullptr; }
    // Welk compute: the register whose dword `WelkComputePayload::kSharedMemoryStartDword` holds where the group's
    // part of the shared-memory surface starts, once the prologue has run; 0 where there is none.
    virtual ValueNumber GetSharedMemoryStartValue() const { return 0; }
    // Welk compute: the register whose dword `WelkComputePayload::kScratchSlotDword` holds the thread's slot among
    // those that run at once, once the prologue has run; 0 where there is none.
    virtual ValueNumber GetScratchSlotValue() const { return 0; }
    // To be called for each instruction that takes pixels out of the pixel mask: counts the kill and marks the program
    // as one that kills pixels. Only the pixel stage can.
    virtual Status OnPixelKill() { return Status::Failed; }
    virtual Status OnOutermostBlockClosed(COrvLIRInstructionList&) { return Status::Success; }

    // --- Hooks of the channel-parallel stages

    // The vertices or control points of an input primitive.
    virtual uint32_t GetStageVertexCount() const { return 1; }
    virtual URBDispatchMode GetDispatchMode() const { return URBDispatchMode::DualObject; }
    // The registers that an output control point takes in the entry of its patch: a whole number of pairs.
    virtual uint32_t GetControlPointStride() const { return (GetHighestOutputRegister() / 2 + 1) * 2; }
    // The output control points of a patch, which a hull phase reads back from the patch's entry.
    virtual uint32_t GetOutputControlPointCount() const { return 1; }
    // The registers of patch constants that a patch's entry has room for, after the tessellation factors' header.
    virtual uint32_t GetPatchConstantCount() const { return 0; }
    // Whether the inputs come through LoadInputFromURB and not with the payload. It leaves the source operand's value
    // in the operand's slot.
    virtual bool PullsInputs() const { return false; }
    virtual Status LoadInputFromURB(SLIRFlags, const SDecodedILInstruction&, uint32_t /*source*/, ComponentMask,
                                    COrvLIRInstructionList&)
    {
        return Status::Failed;
    }
    virtual Status ReadURBOperand(const SURBOperandRead&, COrvLIRInstructionList&) { return Status::Failed; }

protected:
    COrvShaderDecomposer(const Platform::SAdapterInfo& adapter, const CShader& shader, uint32_t execWidth,
                         COrvShaderSymbolTable& symbols);

    virtual COrvChannelDecomposer& GetChannelDecomposer() = 0;
    // These surround the entry function.
    virtual Status EmitPrologue(COrvLIRInstructionList& list) = 0;
    virtual Status EmitEpilogue(COrvLIRInstructionList& list) = 0;
    // A stage takes its own opcodes and leaves the rest to this.
    virtual Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list);
    // Whether the instructions of the functions are translated; a stage whose program can give nothing to the stages
    // after it leaves them out, and keeps its prologue and epilogue.
    virtual bool TranslatesInstructions() const { return true; }

    // The two halves of DecomposeProgram: the instructions, and the operands that follow from the others.
    Status DecomposeFunction(const CShaderFunction& function, COrvLIRInstructionList& list);
    void CompleteOperands(COrvLIRInstructionList& list) const;

    // These give nothing unless the shader is traced.
    void EmitKernelTraceBegin(COrvLIRInstructionList& list);
    void EmitKernelTraceEnd(COrvLIRInstructionList& list) const;
    // Starts the stack of return addresses, if there is one.
    void EmitSetIPStack(COrvLIRInstructionList& list) const;
    // Keeps the header's register from being given to another value before this point, where the adapter needs that.
    void EmitHeaderUse(COrvLIRInstructionList& list) const;

    const CShaderInputDecl& Inputs() const { return m_Shader.Declarations().Inputs; }
    const CShaderOutputDecl& Outputs() const { return m_Shader.Declarations().Outputs; }

private:
    const Platform::SAdapterInfo& m_Adapter;
    const CShader& m_Shader;
    COrvShaderSymbolTable& m_SymbolTable;
    uint32_t m_ExecWidth;
    const CShaderFunction* m_CurrentFunction = nullptr;
    CLabelAllocator m_Labels;
    SScratchMessageCounts m_MessageCounts;
    uint32_t m_MaxNestingDepth = 0;
    uint32_t m_MaxLoopDepth = 0;
    ValueNumber m_TraceValues = 0; // the slot, a work register and the record
};

} // namespace Orrin3D
