#pragma once

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// The indirect states of which there is one for the whole pipeline.
enum class FixedState : uint32_t {
    Blend,
    DepthStencil,
    ColorCalculator,
    Scissors,
    ClipViewports,
    SetupViewports,
    DepthRanges
};
inline constexpr uint32_t kFixedStateCount = 7;

// The stage commands count the samplers that their threads fetch ahead in groups of four.
constexpr uint32_t CountSamplerGroups(uint32_t samplerCount)
{
    constexpr uint32_t kSamplersPerGroup = 4;
    return (samplerCount + kSamplersPerGroup - 1) / kSamplersPerGroup;
}

// Puts the offsets of indirect state into the commands that point to it; 0 is none.
class CStatePointerSetters : public CRecordEditor {
public:
    using CRecordEditor::CRecordEditor;

    void SetFixedState(FixedState state, uint32_t offset);
    void SetSamplerTable(ShaderStage stage, uint32_t offset, uint32_t samplerCount);
    void SetBindingTable(ShaderStage stage, uint32_t offset);
    // Of a graphics stage.
    void SetPushConstants(ShaderStage stage, uint32_t offset, uint32_t registerCount);
    void SetInterfaceDescriptor(uint32_t offset);

private:
    // How many samplers a stage's threads fetch ahead.
    void SetStageSamplerCount(ShaderStage stage, uint32_t samplerCount);
    template <typename Image>
    bool SetPointer(Image& image, SField field, uint32_t offset, auto... dirtyBits);
    template <typename Image>
    void SetPointer(Image& image, const SFlaggedPointer& pointer, uint32_t offset, bool flag);
    template <typename WelkImage, typename RyssImage>
    void SetOutputMergerPointer(WelkImage& welk, const SFlaggedPointer& pointer, RyssImage& ryss, uint32_t offset);
};

// The value of a stage command's sampler count, which tells the hardware how many to fetch ahead.
uint32_t EncodeSamplerCount(const SStateEnvironment& environment, uint32_t samplerCount);

} // namespace Orrin3D
