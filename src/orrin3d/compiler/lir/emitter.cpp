/*
 * Translates the sources, destinations, literals and flags of one allocated instruction into
 * native operands and encoders. An operand starts as a register looked up in the context, then
 * takes on its region, swizzle, modifiers or write mask. Encoders come from Encode, which applies
 * the channel group and mask control, and OnFlag, Predicated and IntoFlag add the use of a flag to
 * them. The two descriptor methods emit instructions themselves and may return a0.0, so the
 * message has to use that operand before a0.0 is written again.
 */
#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

SEUOperand PlacedByByte(const SEUOperand& operand)
{
    return operand.AtByte(operand.GetByteOffset());
}

} // namespace

EUCondition GetConditionModifier(LIRCondition condition)
{
    using enum EUCondition;
    // The index works as a set of bits: 1 for greater, 2 for equal, 4 for less. Condition 5 is
    // thus less or greater, which is NotEqual, and 6 is LessEqual. Reordering either enumeration
    // breaks the lookup.
    constexpr EUCondition kModifiers[] = {None, Greater, Equal, GreaterEqual, Less, NotEqual, LessEqual, Placeholder};
    return kModifiers[static_cast<size_t>(condition)];
}

SEUOperand CLIREmitter::Register(ValueNumber value, uint32_t dword) const
{
    return PlacedByByte(m_Context.ValueRegister(value, dword));
}

SEUOperand CLIREmitter::Source(const SLIRSource& source, uint32_t component) const
{
    SEUOperand operand =
        source.FromAccumulator ? Acc(component) : Register(source.Value(component), source.SubRegister);
    // Replicated takes precedence over Scalar. Region 0,4,1 rereads the same four elements for
    // each group of four channels.
    operand = source.Replicated ? operand.Region(0, 4, 1) : operand.Scalar(source.Scalar);
    return operand.Swizzle(source.Swizzle.Bits).Negate(source.Negate).Abs(source.Absolute);
}

SEUOperand CLIREmitter::SourceOrLiteral(uint32_t i, uint32_t component) const
{
    // A literal has one value for the whole source, so the component does not matter to it.
    return m_Instruction.IsSourceLiteral(i) ? Imm(m_Instruction.GetLiteral(i)) : Source(i, component);
}

SEUOperand CLIREmitter::Destination(uint32_t i, uint32_t component) const
{
    const SLIRDestination& destination = m_Instruction.Destination(i);
    return Register(destination.Value(component)).Mask(destination.EffectiveMask());
}

// The accumulator is tested first and so wins over a message register; it is also the one case
// that returns no write mask.
SEUOperand CLIREmitter::Result(uint32_t component) const
{
    if (m_Instruction.WritesAccumulator()) {
        return Acc(component);
    }
    if (m_Instruction.Message().DestinationCount == 0) {
        return Destination(0, component);
    }
    // Only the number and byte of the allocated place carry over to the new message operand, so
    // the write mask has to be applied again.
    const SEUOperand place = Register(m_Instruction.Message().Registers[component]);
    return Mrf(place.Number).AtByte(place.Byte).Mask(m_Instruction.Destination().EffectiveMask());
}

SEUOperand CLIREmitter::MessageRegister(uint32_t offset, uint32_t dword) const
{
    return PlacedByByte(Payload(m_Context.GetRegisterNumber(m_Instruction.GetPayloadValue()) + offset, dword));
}

// A sixteen-wide write fills two adjacent registers. Message registers 4 and 5 can be written at
// once, while 4 and 6 need one instruction for each half.
bool CLIREmitter::HasSplitResult() const
{
    const SLIRMessage& message = m_Instruction.Message();
    return message.DestinationCount != 0 && m_Instruction.GetExecWidth() == 16 &&
           message.Registers[1] != message.Registers[0] + 1;
}

CEUInstructionEncoder CLIREmitter::Encode(EUAccessMode mode, EUOpcode opcode, uint32_t channels, LIRHalf half,
                                          std::initializer_list<SEUOperand> operands) const
{
    CEUInstructionEncoder encoder = m_Context.Encode(mode, opcode, channels, operands);
    return SetEncoderQuarterControl(encoder, half).NoMask(m_Instruction.Flags().NoMask);
}

// Changes the encoder it is given and returns that same one. The execution size must already be
// set, because the channel count is read back from it as a power of two: a field of 3 means eight
// channels.
CEUInstructionEncoder& CLIREmitter::SetEncoderQuarterControl(CEUInstructionEncoder& encoder, LIRHalf half) const
{
    const bool second = half == LIRHalf::Second;
    if (encoder.GetGeneration() == Platform::Generation::Welk) {
        return encoder.SecondHalf(second);
    }
    const uint32_t channels = 1u << encoder.GetInstruction().Get(EUField::ExecSize);
    const uint32_t group = m_Instruction.GetChannelGroup();
    // Sixteen channels in the second half belong to work thirty-two wide, whose upper half starts
    // at quarter 2.
    if (second && channels == 16) {
        return encoder.Quarter(2);
    }
    // A narrower instruction in the second half of sixteen-channel work takes that half's channel enables, whatever
    // its own size, also one or two channels wide.
    return encoder.Quarter(second && m_Instruction.GetExecWidth() == 16 ? group | 1 : group);
}

CEUInstructionEncoder CLIREmitter::OnFlag(CEUInstructionEncoder encoder) const
{
    const SLIRSource& flag = m_Instruction.FlagSource();
    const bool align16 = encoder.GetInstruction().Has(EUField::AccessMode);
    return encoder.Predicate(flag.Value(), m_Instruction.IsPredicateInverted(),
                             align16 ? PredicateOfSwizzle(flag.Swizzle.Bits) : EUPredicate::Normal);
}

CEUInstructionEncoder CLIREmitter::Predicated(const CEUInstructionEncoder& encoder) const
{
    return m_Instruction.IsPredicated() ? OnFlag(encoder) : encoder;
}

CEUInstructionEncoder CLIREmitter::IntoFlag(CEUInstructionEncoder compare, EUCondition condition,
                                            ValueNumber flag) const
{
    return compare.Condition(condition, flag).Switch(m_Context.Has(Platform::Workaround::ThreadSwitchOnFlagWrite));
}

SEUOperand CLIREmitter::EmitEUAlternate(uint32_t descriptor, uint32_t indexSource, uint32_t limit) const
{
    // An empty source means that the index is known now, so one move of the finished descriptor is
    // enough.
    if (m_Instruction.Source(indexSource).IsEmpty()) {
        const uint32_t index = descriptor + std::min(m_Instruction.GetLiteral(indexSource), limit);
        const SField field = DescriptorField::BindingTableIndex;
        EmitNoMask(Mov, 1, A0(), Imm((descriptor & ~field.Mask()) | field.Place(index)));
    } else {
        const SEUOperand index = Source(indexSource).Scalar();
        // Select with the condition Less yields the smaller of index and limit. The accumulator
        // serves as scratch here, so a value kept in it across this call is lost.
        Emit(m_Context.Align1(Sel, 1, Acc(), index, Imm(limit)).Condition(EUCondition::Less).NoMask());
        EmitNoMask(Add, 1, A0(), Acc(), Imm(descriptor));
    }
    return A0();
}

SEUOperand CLIREmitter::CompleteSamplerDescriptor(uint32_t descriptor, uint32_t source, bool dynamicResource,
                                                  bool dynamicSampler) const
{
    const uint32_t samplerSource = source + dynamicResource;
    if (dynamicSampler && m_Instruction.IsSourceLiteral(samplerSource)) {
        const uint32_t field = DescriptorField::SamplerIndex.Mask();
        // The literal is already shifted into place, so it adds directly to the field: 0x200 plus
        // a literal of 0x100 gives 0x300. Masking the sum keeps a carry out of the neighbouring
        // bits.
        descriptor = (descriptor & ~field) | (((descriptor & field) + m_Instruction.GetLiteral(samplerSource)) & field);
        dynamicSampler = false;
    }
    // The resource comes first because this step overwrites a0.0. The sampler is then added to
    // whatever it returned, be that a0.0 or an immediate.
    const SEUOperand completed =
        dynamicResource ? EmitEUAlternate(descriptor, source, m_Context.GetHighestTextureIndex()) : Imm(descriptor);
    if (!dynamicSampler) {
        return completed;
    }
    const SLIRSource& sampler = m_Instruction.Source(samplerSource);
    EmitNoMask(Add, 1, A0(), Register(sampler.Value(), sampler.SubRegister + sampler.Swizzle[0]).Scalar(), completed);
    return A0();
}

} // namespace Orrin3D
