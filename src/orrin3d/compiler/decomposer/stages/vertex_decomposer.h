#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/domain_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/patch_entry.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/compiler/decomposer/stages/vertex_symbol_table.h"

namespace Orrin3D {

class CDomainShader;

// Frames the program of two vertices: their inputs come with the payload, and their outputs go to the URB. Registers
// of an indexed range live in scratch memory.
class CWelk_0VertexShaderDecomposer : public COrvShaderDecomposer {
public:
    CWelk_0VertexShaderDecomposer(const Platform::SAdapterInfo& adapter, const CShader& shader,
                                  COrvVertexShaderSymbolTable& symbols);

    // Passes a vertex on, with its depth made from its w. Both fail when the entry has no position factor.
    Status DecomposeGeneratedFunction(COrvLIRInstructionList& list) override;
    // Gives an input or an output the z of the position factor.
    Status ReplaceRegisterZ(COrvLIRInstructionList& list, ILRegisterType type, uint32_t number);

protected:
    // For a stage that writes its output as a vertex entry but whose table is not a vertex table.
    CWelk_0VertexShaderDecomposer(const Platform::SAdapterInfo& adapter, const CShader& shader,
                                  COrvChannelParallelShaderSymbolTable& symbols, const SVertexEntryValues& entry);

    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList& list) override;
    Status EmitEpilogue(COrvLIRInstructionList& list) override;

    virtual void PrepareIndexedRanges(COrvLIRInstructionList& list);
    // Leaves an output in a staging value.
    virtual void LoadURBDataRegister(COrvLIRInstructionList& list, uint32_t number, ValueNumber staging);
    virtual void EmitURBWrites(COrvLIRInstructionList& list, std::span<const ValueNumber> entry);

    COrvChannelParallelShaderSymbolTable& m_Symbols;
    const SVertexEntryValues& m_Entry;

private:
    void StoreToScratch(COrvLIRInstructionList& list, uint32_t offset, ValueNumber value) const;
    ValueNumber LoadPositionFactor(COrvLIRInstructionList& list) const;

    std::unique_ptr<COrvChannelDecomposer> m_Channels;
    SVertexHeaderOutputs m_HeaderOutputs;
};

// Keeps the indexed ranges in registers.
class CRyss_0VertexShaderDecomposer : public CWelk_0VertexShaderDecomposer {
public:
    using CWelk_0VertexShaderDecomposer::CWelk_0VertexShaderDecomposer;

protected:
    void PrepareIndexedRanges(COrvLIRInstructionList& list) override;
    void LoadURBDataRegister(COrvLIRInstructionList& list, uint32_t number, ValueNumber staging) override;
    void EmitURBWrites(COrvLIRInstructionList& list, std::span<const ValueNumber> entry) override;
};

// Two points of one patch, whose control points and patch constants both share, written out as vertices. The payload
// brings the patch constants, and the control points unless `pullsInputs`: then each read of one takes it from the
// patch's entry. A patch constant by a relative index comes from the entry too.
class CRyssDomainShaderDecomposer final : public CRyss_0VertexShaderDecomposer {
public:
    CRyssDomainShaderDecomposer(const Platform::SAdapterInfo& adapter, const CDomainShader& shader,
                                const SPatchEntryLayout& patch, bool pullsInputs,
                                CRyssDomainShaderSymbolTable& symbols);

    uint32_t GetStageVertexCount() const override { return m_ControlPointCount; }
    uint32_t GetPatchConstantCount() const override
    {
        return m_FirstControlPoint - SPatchEntryLayout::kHeaderRegisters;
    }
    URBDispatchMode GetDispatchMode() const override { return URBDispatchMode::DualInstance; }
    // A control point's registers are those that the hull stage writes, whatever the shader declares of them.
    uint32_t GetInputCount() const override { return m_InputStride; }
    uint32_t GetHighestInputRegister() const override { return m_InputStride - 1; }
    bool PullsInputs() const override { return m_PullsInputs; }
    Status LoadInputFromURB(SLIRFlags, const SDecodedILInstruction& instruction, uint32_t source, ComponentMask,
                            COrvLIRInstructionList& list) override;

private:
    Status EmitPrologue(COrvLIRInstructionList& list) override;
    void EmitPatchHeader(COrvLIRInstructionList& list);

    CRyssDomainShaderSymbolTable& m_DomainSymbols;
    uint32_t m_ControlPointCount;
    uint32_t m_InputStride;       // registers of a control point
    uint32_t m_FirstControlPoint; // the vector of the entry at which the control points begin
    bool m_PullsInputs;
};

} // namespace Orrin3D
