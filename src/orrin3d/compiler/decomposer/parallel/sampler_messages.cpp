/*
 * Builds the sampler messages of one IL instruction and appends them to the translator's
 * instruction list. The constructor settles the resource, the sampler and the dimension, which
 * Send puts into each message. The queries are sends with a fresh value for the response, and
 * RejectAbsentSamples builds on one of them. Return comes last and writes a response to the
 * instruction's destination.
 */
#include "orrin3d/compiler/decomposer/parallel/sampler_messages.h"

namespace Orrin3D {

// m_Dimension is computed from m_Resource, so it must stay declared after it. Both operand members
// point into t.Instruction, which has to outlive this object.
CParallelSamplerMessages::CParallelSamplerMessages(CParallelTranslator& translator, uint32_t resourceSource)
    : t(translator), m_ResourceSource(resourceSource), m_Resource(t.Instruction.Sources[resourceSource]),
      m_Sampler(IsILSampleInstruction(t.Instruction.Opcode) ? &t.Instruction.Sampler() : nullptr),
      m_Dimension(GetDimensionInfo(t.Stage.GetShader().GetResourceDimension(t.Instruction, m_Resource)))
{
    if (!m_Resource.Is(ILRegisterType::Resource)) {
        t.Fail();
    }
    // Send reads these numbers back through SourceSlot, so they must be loaded before the first
    // message.
    if (m_Resource.IsRelative()) {
        t.LoadSourceOperand(resourceSource);
    }
    if (m_Sampler && m_Sampler->IsRelative()) {
        t.LoadSourceOperand(resourceSource + 1);
    }
}

COrvCPSampleInstruction& CParallelSamplerMessages::Send(ParallelSampleOp opcode, const SParallelValue& response,
                                                        std::span<const SParallelValue> parameters)
{
    const SParallelSampleShape shape = {m_Dimension.AddressComponents(), m_Dimension.IsArray, m_Resource.IsRelative(),
                                        m_Sampler && m_Sampler->IsRelative()};
    auto& message = t.List.Append(
        CreateCPSampleInstruction(t.List.GetContext(), opcode, t.GetExecWidth(), t.GetPartCount(), shape));
    message.SetDestination(0, response.First);
    for (uint32_t i = 0; i < parameters.size(); ++i) {
        t.SetSource(message, i, parameters[i]);
    }
    // Scalar makes all instances read dword 0 of the slot: one message takes one resource number.
    if (message.GetShape().DynamicResource) {
        t.SetSource(message, message.GetResourceSource(), t.SourceSlot(m_ResourceSource).Scalar());
    }
    if (message.GetShape().DynamicSampler) {
        t.SetSource(message, message.GetSamplerSource(), t.SourceSlot(m_ResourceSource + 1).Scalar());
    }
    t.SetSource(message, message.GetHeaderSource(), t.Header());
    message.SetResource(m_Resource.Register);
    // A size query names no sampler, even when it is sent on behalf of a sample instruction, as
    // for the level of SampleDC.
    message.SetSampler(m_Sampler && opcode != ParallelSampleOp::RESINFO_UINT ? m_Sampler->Register : 0);
    t.Split(response);
    return message;
}

SParallelValue CParallelSamplerMessages::QuerySize(const SParallelValue& level)
{
    const SParallelValue size = t.NewValue();
    Send(ParallelSampleOp::RESINFO_UINT, size, {&level, 1});
    return size;
}

SParallelValue CParallelSamplerMessages::QuerySamples()
{
    const SParallelValue samples = t.NewValue();
    Send(ParallelSampleOp::SAMPLEINFO_UINT, samples, {});
    return samples;
}

SParallelValue CParallelSamplerMessages::RejectAbsentSamples(const SParallelValue& index)
{
    using enum ParallelCompareOp;
    constexpr uint32_t kPatternChannel = 3;
    constexpr uint32_t kTwoSamples = 2;
    constexpr uint32_t kStoredSamples = 4; // the first that a surface of two kept as four lacks too
    const uint32_t twoSamplesCode =
        GetSamplePatternCode(SamplePattern::TwoSamples, t.Has(Platform::Workaround::AlternatePatternCodes));
    const SParallelValue info = QuerySamples();
    const SParallelValue isTwoSamples =
        t.Compare(ICMP, info.Channel(kPatternChannel), LIRCondition::GreaterEqual, SParallelValue::Int(twoSamplesCode));
    // With two samples the limit is 2: index 1 stays, while 2 and 3 become 4. The compare is
    // unsigned, so -1 becomes 4 too.
    const SParallelValue limit = t.NewValue();
    t.Move(limit, SParallelValue::Int(UINT32_MAX), ParallelOp::IMOV);
    t.Move(SParallelResult(limit, kMaskXYZW).Where(isTwoSamples), SParallelValue::Int(kTwoSamples), ParallelOp::IMOV);
    // The predicated move below leaves the other instances as they are, so its destination must
    // hold the index already.
    const SParallelValue kept = t.NewValue();
    t.Move(kept, index, ParallelOp::IMOV);
    const SParallelValue isAbsent = t.Compare(UCMP, kept, LIRCondition::GreaterEqual, limit);
    t.Move(SParallelResult(kept, kMaskXYZW).Where(isAbsent), SParallelValue::Int(kStoredSamples), ParallelOp::IMOV);
    return kept;
}

void CParallelSamplerMessages::Return(const SParallelValue& response)
{
    t.PrepareDestinations();
    // A swizzle of yxzw stores the response's y in x. A response already replicated from one
    // channel, as for BufInfo, gives that channel whatever the swizzle.
    t.Move(t.FinalResult(), response.Swizzled(m_Resource.Swizzle));
    t.StoreDestinationOperand();
}

} // namespace Orrin3D
