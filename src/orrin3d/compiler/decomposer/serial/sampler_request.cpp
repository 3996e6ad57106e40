/*
 * Collects the controls, parameters and run-time indices of a sampler message, then emits it whole
 * or in halves. A caller fills the request through a constructor, BindSampler, operator[] and
 * Controls before sending it. Send and QuerySize work on copies, so one request can serve several
 * messages, such as a size query ahead of the sample itself. SendAndKill builds on Send and then
 * updates the pixel mask.
 */
#include "orrin3d/compiler/decomposer/serial/sampler_request.h"

#include "orrin3d/compiler/lir/serial/comparison.h"

namespace Orrin3D {

using enum SerialOp;

CSamplerRequest::CSamplerRequest(CSerialTranslator& translator, uint32_t resource) : t(translator)
{
    const SILSource& operand = t.Instruction.Sources[resource];
    Controls.Surface = operand.Is(ILRegisterType::UnorderedAccessView) ? SampledSurface::UnorderedAccessView
                                                                       : SampledSurface::Resource;
    Controls.DynamicResource = operand.IsRelative() && !operand.Is(ILRegisterType::Rasterizer);
    // A fixed offset is folded into the binding, so register 4 with offset 2 gives 6. With a
    // run-time index the register alone stays here, and the index travels apart in
    // m_ResourceIndex.
    Controls.Resource = operand.Register + (Controls.DynamicResource ? 0 : operand.Element.Offset());
    if (Controls.DynamicResource) {
        m_ResourceIndex = t.LoadSource(resource, 0).First[0];
    }
}

CSamplerRequest::CSamplerRequest(CSerialTranslator& translator, const SILRegister& view) : t(translator)
{
    Controls.Surface = SampledSurface::UnorderedAccessViewSize;
    Controls.Resource = view.Register;
}

void CSamplerRequest::BindSampler(uint32_t source)
{
    const SILSource& operand = t.Instruction.Sources[source];
    Controls.DynamicSampler = operand.IsRelative();
    Controls.Sampler = operand.Register + (Controls.DynamicSampler ? 0 : operand.Element.Offset());
    if (Controls.DynamicSampler) {
        m_SamplerIndex = t.LoadSource(source, 0).First[0];
    }
}

LIRPtr<COrvCSSampleInstruction> CSamplerRequest::CreateMessage(SerialOp opcode) const
{
    auto message = CreateCSSampleInstruction(t.GetLIRContext(), opcode, t.GetExecWidth(), Controls);
    message->Flags().SecondHalf = t.GetHalf() != 0;
    for (uint32_t i = 0; i < message->GetParameterCount(); ++i) {
        const SSerialValue& value = m_Parameters[static_cast<size_t>(message->GetParameter(i))];
        // A literal with a modifier takes the other path, since SetSourceLiteral gets the bare
        // number and a negate or absolute value would be lost.
        if (value.Literal && !value.HasModifier()) {
            message->SetSourceLiteral(i, *value.Literal);
        } else {
            t.SetSource(*message, i, value);
        }
    }
    if (message->GetControls().DynamicResource) {
        message->SetSourceFixedRegister(message->GetResourceSource(), m_ResourceIndex, 0);
    }
    if (message->GetControls().DynamicSampler) {
        message->SetSourceFixedRegister(message->GetSamplerSource(), m_SamplerIndex, 0);
    }
    if (message->UsesMessageRegisters()) {
        message->SetSource(message->GetHeaderSource(), t.Symbols.HeaderValue);
    }
    return message;
}

void CSamplerRequest::SplitParameters(SerialOp opcode)
{
    // Limited to the parameters that this opcode sends, so unused entries of the array are not
    // split.
    for (const SampleParameter parameter : GetSampleParameters(t.GetLIRContext(), opcode, Controls)) {
        (*this)[parameter] = HalvesOf(t, (*this)[parameter]);
    }
}

CSerialVector CSamplerRequest::Send(SerialOp opcode, const SSerialValue& survivors) const
{
    const bool perHalf = IsEightChannelSample(t.GetLIRContext(), opcode, Controls);
    CSamplerRequest sent = *this;
    if (perHalf) {
        sent.SplitParameters(opcode);
    }
    const CSerialVector texel = NewVector(t);
    // Taken once, outside the loop, so that the messages of both halves carry the same number.
    const uint32_t number = t.Decomposer.TakeMessageNumber();
    t.ForEachGroup({.PerHalf = perHalf}, [&] {
        LIRPtr<> message = sent.CreateMessage(opcode);
        message->PassState().SequenceIndex = number;
        const bool narrows = message->UsesMessageRegisters() && t.GetRegisterCount() > 1;
        const std::array channels = {texel[0], texel[1], texel[2], texel[3], survivors};
        // The survivors lie in the dword of the first channel, which need not be enabled.
        AppendWithResponse(t, std::move(message), channels, narrows).Flags().NoMask = opcode == SAMPLE_KILLPIX;
    });
    // Messages sent for each half leave a channel in two parts, which have to be joined before
    // later code reads it as one value.
    if (perHalf) {
        std::ranges::for_each(texel, [&](const SSerialValue& channel) { t.Join(channel); });
    }
    return texel;
}

CSerialVector CSamplerRequest::Send(SerialOp opcode) const
{
    return Send(opcode, {});
}

CSerialVector CSamplerRequest::SendAndKill(bool inverted) const
{
    const SSerialValue survivors = t.NewValue();
    const CSerialVector texel = Send(SAMPLE_KILLPIX, survivors);
    t.ForEachHalf([&] {
        // The flip runs without the execution mask because the bits stand for pixels, not for the
        // channel that computes them: a disabled channel could otherwise leave its part of the
        // survivors unflipped.
        if (inverted) {
            t.Alu(NOT, survivors, {survivors});
            t.GetList().GetLast()->Flags() = kNoMaskFlags;
        }
        auto& discard =
            t.Append(CreateCSComparisonInstruction(t.GetLIRContext(), DISCARD_KILLPIX, t.Stage.GetExecWidth(), 1));
        // The mask is both source and destination, so this discard starts from what earlier ones
        // left, and later code finds the result in the same value.
        const ValueNumber mask = t.Symbols.PixelMask(t.GetInstance());
        discard.SetQuarterControl(t.GetInstance());
        discard.Flags() = {.SecondHalf = t.GetHalf() != 0, .NoMask = true};
        discard.SetSource(0, mask);
        discard.SetSource(1, t.At(survivors));
        discard.SetDestination(0, mask);
        discard.SetDestination(1, t.Symbols.NewValue());
        // The translation asked the stage before the message, and stopped where no pixel can be killed.
        static_cast<void>(t.Stage.OnPixelKill());
    });
    return texel;
}

CSerialVector CSamplerRequest::QuerySize(const SSerialValue& level, ComponentMask channels) const
{
    // The copy brings m_ResourceIndex along, which a dynamic resource still needs. The fresh
    // controls drop what belongs to the sample alone, such as its sampler, array flag and texel
    // offsets, and the caller's own level stays untouched.
    CSamplerRequest query = *this;
    query.Controls = {.RequestedChannels = channels,
                      .Resource = Controls.Resource,
                      .Surface = Controls.Surface,
                      .DynamicResource = Controls.DynamicResource};
    query[SampleParameter::Level] = level;
    return query.Send(RESINFO_UINT32);
}

ComponentMask GetRequestedChannels(const CSerialTranslator& t)
{
    return t.Has(Platform::Workaround::SampleAllChannels) ? kMaskXYZW : t.WrittenChannels();
}

} // namespace Orrin3D
