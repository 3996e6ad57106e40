/*
 * Writes the offsets of indirect state, and the counts that go with them, into the command images
 * of the context record. Nothing is sent from here: an update changes an image and, where bits are
 * given, marks it dirty. Most setters choose between the Welk images, where one command holds the
 * pointers of several states or stages, and the Ryss images, where each has a command of its own.
 * Compute pointers go into the interface descriptor image, which has to be complete before it is
 * copied to memory and SetInterfaceDescriptor points to the copy.
 */
#include "orrin3d/state/stream/state_pointers.h"

#include "orrin3d/shaders/shader.h"

namespace Orrin3D {
// With the workaround the count is 0 whatever the table holds; otherwise 5 samplers give (5 + 3) /
// 4 = 2 groups.
uint32_t EncodeSamplerCount(const SStateEnvironment& environment, uint32_t samplerCount)
{
    return environment.Has(Platform::Workaround::NoStatePrefetch) ? 0 : CountSamplerGroups(samplerCount);
}

// A pointer's field drops the low bits of the offset, and the high ones beyond its width, so an offset off its
// alignment or out of its reach would name other state than the one written there: it is refused, and the command
// keeps pointing where it did.
template <typename Image>
bool CStatePointerSetters::SetPointer(Image& image, SField field, uint32_t offset, auto... dirtyBits)
{
    // With a shift of 5, offset 96 is stored as 3, while 100 is refused because its low bits, 4,
    // would be lost. Offset 0 passes both tests, so a pointer can always be set back to none.
    if ((offset & ~(~0u << field.Shift)) != 0 || (offset >> field.Shift) > field.MaxValue()) {
        return false;
    }
    m_Record.Update(image, field, offset >> field.Shift, dirtyBits...);
    return true;
}

template <typename Image>
void CStatePointerSetters::SetPointer(Image& image, const SFlaggedPointer& pointer, uint32_t offset, bool flag)
{
    // The flag follows only an accepted pointer; after a refusal the old pointer keeps the flag
    // that belongs to it.
    if (SetPointer(image, pointer.Pointer, offset)) {
        m_Record.Update(image, pointer.Flag, flag);
    }
}

template <typename WelkImage, typename RyssImage>
void CStatePointerSetters::SetOutputMergerPointer(WelkImage& welk, const SFlaggedPointer& pointer, RyssImage& ryss,
                                                  uint32_t offset)
{
    // On both generations the flag is off for offset 0, unlike the viewport and sampler pointers
    // of Welk, whose flag is set even then.
    if (Environment().IsRyss()) {
        SetPointer(ryss, RyssPointerCommand::OutputMergerState, offset, offset != 0);
    } else {
        SetPointer(welk, pointer, offset, offset != 0);
    }
}

void CStatePointerSetters::SetFixedState(FixedState state, uint32_t offset)
{
    SRyssImages& ryss = m_Record.Images.Ryss;
    auto& merger = m_Record.Images.Welk.OutputMergerPointers;
    auto& viewports = m_Record.Images.Welk.ViewportPointers;
    // The Ryss viewport commands take a bare pointer, but the Welk one is shared, so a flag there
    // goes with each pointer.
    const auto setViewports = [&](const SFlaggedPointer& welkPointer, auto& ryssImage) {
        if (Environment().IsRyss()) {
            SetPointer(ryssImage, RyssPointerCommand::Pointer, offset);
        } else {
            SetPointer(viewports, welkPointer, offset, true);
        }
    };

    switch (state) {
    case FixedState::Blend:
        return SetOutputMergerPointer(merger, merger.Blend, ryss.BlendPointer, offset);
    case FixedState::DepthStencil:
        return SetOutputMergerPointer(merger, merger.DepthStencil, ryss.DepthStencilPointer, offset);
    case FixedState::ColorCalculator:
        return SetOutputMergerPointer(merger, merger.ColorCalculator, ryss.ColorCalculatorPointer, offset);
    case FixedState::Scissors:
        SetPointer(m_Record.Images.ScissorPointer, ScissorPointerCommand::Pointer, offset);
        return;
    case FixedState::ClipViewports:
        return setViewports(viewports.Clip, ryss.ClipViewportPointer);
    case FixedState::SetupViewports:
        // Has no Ryss counterpart: the stream writes setup viewports for Welk only, as Ryss has a
        // single array for clip and setup.
        return SetPointer(viewports, viewports.Setup, offset, true);
    case FixedState::DepthRanges:
        return setViewports(viewports.DepthRange, ryss.DepthRangePointer);
    }
}

void CStatePointerSetters::SetSamplerTable(ShaderStage stage, uint32_t offset, uint32_t samplerCount)
{
    SRyssImages& ryss = m_Record.Images.Ryss;
    // The descriptor holds both the pointer and the count, so compute needs no stage command and
    // returns early.
    if (stage == ShaderStage::Compute) {
        SetPointer(ryss.Descriptor, InterfaceDescriptor::SamplerPointer, offset);
        m_Record.Update(ryss.Descriptor, InterfaceDescriptor::SamplerCount, CountSamplerGroups(samplerCount));
        return;
    }
    SetStageSamplerCount(stage, samplerCount);
    if (Environment().IsRyss()) {
        // The position picks both the image and its dirty bit, counted from the vertex one, so the
        // images and the bits have to keep the same order of stages. The Welk fields are indexed
        // by the value of the stage itself.
        SetPointer(ryss.SamplerPointers[PositionOf(stage)], RyssPointerCommand::Pointer, offset,
                   Nth(ImageDirty::VertexSamplerPointer, PositionOf(stage)));
    } else {
        SetPointer(m_Record.Images.Welk.SamplerPointers,
                   WelkSamplerPointersCommand::Stages[static_cast<uint32_t>(stage)], offset, true);
    }
}

// The vertex and geometry commands keep the layout, and the rule, of the first generation; the pixel, hull and domain
// commands prefetch whatever the table holds.
void CStatePointerSetters::SetStageSamplerCount(ShaderStage stage, uint32_t samplerCount)
{
    // A larger count leaves the stage command as it was; the caller still sets the pointer to the
    // table.
    if (samplerCount > kShaderSamplerCount) {
        return;
    }
    const uint32_t groups = CountSamplerGroups(samplerCount);
    SRyssImages& ryss = m_Record.Images.Ryss;
    switch (stage) {
    case ShaderStage::Vertex:
        // These counts go through EncodeSamplerCount, so the workaround can turn them to 0; the
        // plain group count used for the stages further down ignores it.
        m_Record.Update(m_Record.Images.VertexStage, VertexStageCommand::SamplerCount,
                        EncodeSamplerCount(Environment(), samplerCount));
        return;
    case ShaderStage::Geometry:
        m_Record.VisitImages([&](auto& images) {
            m_Record.Update(images.GeometryStage, GeometryStageCommand::SamplerCount,
                            EncodeSamplerCount(Environment(), samplerCount));
        });
        return;
    case ShaderStage::Pixel:
        m_Record.VisitImages([&](auto& images) {
            auto& command = images.PixelStageImage();
            m_Record.Update(command, command.SamplerCount, groups);
            m_Record.Update(command, command.UsesSamplers, samplerCount != 0);
        });
        return;
    case ShaderStage::Hull:
        m_Record.Update(ryss.HullStage, HullStageCommand::SamplerCount, groups);
        return;
    case ShaderStage::Domain:
        m_Record.Update(ryss.DomainStage, DomainStageCommand::SamplerCount, groups);
        return;
    default:
        return;
    }
}

void CStatePointerSetters::SetBindingTable(ShaderStage stage, uint32_t offset)
{
    SRyssImages& ryss = m_Record.Images.Ryss;
    if (stage == ShaderStage::Compute) {
        SetPointer(ryss.Descriptor, InterfaceDescriptor::BindingTablePointer, offset);
    } else if (Environment().IsRyss()) {
        SetPointer(ryss.BindingTablePointers[PositionOf(stage)], RyssPointerCommand::BindingTable, offset,
                   Nth(ImageDirty::VertexBindingTable, PositionOf(stage)));
    } else {
        SetPointer(m_Record.Images.Welk.BindingTablePointers,
                   WelkBindingTablePointersCommand::Stages[static_cast<uint32_t>(stage)], offset, true);
    }
}

// Stores the offset and the length together, in a copy of the command, so that the image is
// compared and marked once for both. Offset 0 stands for a stage that pushes nothing.
void CStatePointerSetters::SetPushConstants(ShaderStage stage, uint32_t offset, uint32_t registerCount)
{
    const auto index = static_cast<uint32_t>(stage);
    m_Record.Derived.PushRegisterCounts[stage] = registerCount;

    bool changed = false;
    if (Environment().IsRyss()) {
        RyssConstantsCommand command = m_Record.Images.Ryss.Constants[index];
        command.SetAligned(command.Offset, offset);
        command.Set(command.Length, registerCount);
        changed = m_Record.Store(m_Record.Images.Ryss.Constants[index], command);
    } else {
        const bool isRefused =
            (stage == ShaderStage::Vertex && Environment().Has(Platform::Workaround::NoVertexPushConstants)) ||
            (stage == ShaderStage::Pixel && Environment().Has(Platform::Workaround::NoPixelPushConstants));
        WelkConstantsCommand command = m_Record.Images.Welk.Constants[index];
        command.SetAligned(command.Offset, offset);
        // The field cannot tell no registers from one: 0 and 1 both give 0, and 3 gives 2. Valid,
        // which is off for offset 0, makes the difference.
        command.Set(command.LengthMinusOne, registerCount == 0 ? 0 : registerCount - 1);
        command.Set(command.Valid, offset != 0);
        // For a refused stage the test ends before Store, so its image stays as it is and no bit
        // is marked.
        changed = !isRefused && m_Record.Store(m_Record.Images.Welk.Constants[index], command);
    }

    // The stages whose index lies within the array have their bits there; hull and domain have
    // theirs among the buffer image bits. Any stage past the array other than hull would be marked
    // as domain, which is why compute must not be passed in.
    if (changed && index < kConstantsImageBits.size()) {
        m_Record.Dirty.Mark(kConstantsImageBits[index]);
    } else if (changed) {
        m_Record.Dirty.Mark(stage == ShaderStage::Hull ? BufferImageDirty::HullConstants
                                                       : BufferImageDirty::DomainConstants);
    }
}

void CStatePointerSetters::SetInterfaceDescriptor(uint32_t offset)
{
    // The offset is that of the copy which WriteInterfaceDescriptor makes of the descriptor image.
    // Sampler or binding table pointers set after that copy do not reach it.
    SetPointer(m_Record.Images.Ryss.DescriptorLoad, InterfaceDescriptorLoadCommand::Pointer, offset);
}

} // namespace Orrin3D
