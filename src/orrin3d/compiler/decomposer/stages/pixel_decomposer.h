#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/stages/instance_builder.h"
#include "orrin3d/compiler/decomposer/stages/pixel_symbol_table.h"
#include "orrin3d/compiler/lir/pixel/alu.h"

namespace Orrin3D {

struct SInterpolation;

// Turns the thread's payload into the input registers, discards pixels, and sends the outputs to the render targets.
class CWelk_0PixelShaderDecomposer : public COrvShaderDecomposer {
public:
    CWelk_0PixelShaderDecomposer(const Platform::SAdapterInfo& adapter, const CPixelShader& shader,
                                 const SPixelStateKey& key, COrvPixelShaderSymbolTable& symbols);

    Status DecomposeProgram(const CShaderFunction& function, COrvLIRInstructionList& list) override;
    SSamplerKey GetSamplerKey(uint32_t sampler) const override;
    bool NeedsIndexedInputCopy() const override;
    bool UsesDiscard() const override { return m_DiscardCount != 0; }
    Status OnPixelKill() override;
    Status OnOutermostBlockClosed(COrvLIRInstructionList& list) override;

protected:
    // The barycentric coordinates of the centroid, and those of the pixel's centre that may stand in for them.
    struct SCentroidForm {
        InterpolationMode Centroid;
        InterpolationMode Centre;
    };

    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList& list) override;
    Status EmitEpilogue(COrvLIRInstructionList& list) override;
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;

    virtual PixelOp GetSampleIndexOpcode() const { return PixelOp::SIMD_WELK_SAMPLEINDEX; }
    virtual Status SetupCentroidBarycentrics(const CInstanceBuilder&, SCentroidForm) { return Status::Failed; }
    virtual Status DecomposeEvaluate(const SDecodedILInstruction&, COrvLIRInstructionList&) { return Status::Failed; }
    virtual Status DecomposeSync(const SDecodedILInstruction&, COrvLIRInstructionList&) { return Status::Failed; }

    auto Instances(COrvLIRInstructionList& list) const { return InstancesOf(list, m_Symbols); }
    uint32_t PayloadInstance(const CInstanceBuilder& build) const
    {
        return m_Symbols.GetPayloadInstance(build.Instance());
    }
    // Of an operation that writes flag 0.
    static COrvPSALUInstruction& SetFlag(const CInstanceBuilder& build, PixelOp opcode,
                                         CInstanceBuilder::CValues sources);
    void Interpolate(const CInstanceBuilder& build, ValueNumber result, uint32_t input, uint32_t component,
                     ValueNumber barycentrics) const;
    // Gives a mode other coordinates in the channels where flag 0 is clear.
    void ReplaceBarycentrics(const CInstanceBuilder& build, InterpolationMode mode, ValueNumber others);
    // Sets flag 0 where the hardware's centroid stands, and clears it where the centre stands in for it.
    void FlagHardwareCentroids(const CInstanceBuilder& build) const;

    const SPixelShaderDescription& m_Description;
    const SPixelStateKey& m_Key;
    std::vector<ValueNumber> m_PairMargins; // by instance, 0 or below where the hardware's centroid stands
    COrvPixelShaderSymbolTable& m_Symbols;
    std::unique_ptr<IChannelSerialDecomposer> m_Channels;

private:
    class CTargetWriter;

    // pixel_decomposer.cpp
    Status DecomposeProgramSplit(const CShaderFunction& function, COrvLIRInstructionList& list);
    Status DecomposeDiscard(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);
    Status DecomposeKill(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);
    Status LoadSources(const SDecodedILInstruction& instruction, uint32_t channel, COrvLIRInstructionList& list);
    Status FinishDiscard(COrvLIRInstructionList& list);

    // pixel_prologue.cpp
    Status SetupCentroids(const CInstanceBuilder& build);
    void SetupInput(const CInstanceBuilder& build, uint32_t number, uint32_t component);
    void SetupPositionInput(const CInstanceBuilder& build, ValueNumber result, uint32_t component, bool isAtCentroid);
    ValueNumber SampleOffset(const CInstanceBuilder& build, uint32_t component) const;
    ValueNumber CentroidOffset(const CInstanceBuilder& build, uint32_t component);
    // The barycentric coordinates without perspective at the pixel's centre and their gradients along x and y.
    struct SScreenCoordinates {
        ValueNumber U, V, Ux, Uy, Vx, Vy;
    };
    SScreenCoordinates ScreenCoordinatesAtCentre(const CInstanceBuilder& build);
    std::array<ValueNumber, 2> CoordinatesAt(const CInstanceBuilder& build, InterpolationMode mode);
    void CentreCoveredPairs(const CInstanceBuilder& build);
    std::array<std::pair<bool, SCentroidForm>, 2> CentroidForms() const;
    void SetupAttributeInput(const CInstanceBuilder& build, ValueNumber result, uint32_t input, uint32_t component,
                             InterpolationMode mode);
    ValueNumber GetAlignedBarycentrics(const CInstanceBuilder& build, InterpolationMode mode);
    void InitializeRegisters(const CInstanceBuilder& build);
    void ZeroIndexedInputGaps(const CInstanceBuilder& build);
    // Where a component of an indexed register lies in its area of scratch memory.
    uint32_t GetScratchOffset(const CInstanceBuilder& build, uint32_t number, uint32_t component) const;
    ValueNumber FogFactor(const CInstanceBuilder& build) const
    {
        return m_FogFactor + build.Instance() * build.Registers();
    }

    // pixel_epilogue.cpp. The early form ends a thread that has no pixel left.
    void DecomposeEpilogue(COrvLIRInstructionList& list, bool early);

    const uint32_t m_InstanceCount;
    const ValueNumber m_FogFactor;
    std::vector<ValueNumber> m_ScatteredBarycentrics; // sets whose registers were computed one by one
    uint32_t m_DiscardCount = 0;
    bool m_ChecksForEarlyEnd = false;
    uint32_t m_WriteSequenceNumber = 1;
};

class CRyss_0PixelShaderDecomposer final : public CWelk_0PixelShaderDecomposer {
public:
    using CWelk_0PixelShaderDecomposer::CWelk_0PixelShaderDecomposer;

    const SComparisonSamplingKey* GetDesignatedSample(ILOpcode opcode, uint32_t sampler) const override;

private:
    PixelOp GetSampleIndexOpcode() const override { return PixelOp::SIMD_RYSS_SAMPLEINDEX; }
    Status SetupCentroidBarycentrics(const CInstanceBuilder& build, SCentroidForm form) override;
    Status DecomposeEvaluate(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list) override;
    Status DecomposeSync(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list) override;

    Status LoadPlace(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);
    void Evaluate(const CInstanceBuilder& build, SInterpolation request, uint32_t input, uint32_t bank) const;
    void EvaluateAtAnySample(const CInstanceBuilder& build, uint32_t input) const;
    void EvaluateAtCentroid(const CInstanceBuilder& build, uint32_t input) const;
};

} // namespace Orrin3D
