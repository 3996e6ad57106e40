/*
 * Describes each sampler message as a row of a constant table and derives from that row both the
 * operands of an instruction and the native code that sends it. The constructor reads the row to
 * lay out sources, destinations and message length. EmitEU later reads the same row through a
 * short-lived emitter, which places address, gradients and parameters behind the header, fills the
 * header and sends. Both sides depend on one source order: the row's own sources, then the
 * run-time numbers, then the header. Resource, sampler, offsets and gather channel are read from
 * the fields at emission, so they have to be set before it.
 */
#include "orrin3d/compiler/lir/parallel/sample.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum ParallelSampleOp;

enum class Parameter : uint8_t { None, Float, Integer, Offsets, LevelInAddress, Zero };

// The parameters of a message are counted in channels from the address on, four to a register.
struct SParameter {
    Parameter Kind = Parameter::None;
    // Position / 4 picks the register after the header and position % 4 its channel: 5 is channel
    // y of the second one.
    uint8_t Position = 0;
    // Means nothing for None and Zero, which read no source; LevelInAddress leaves it at 0, the
    // address.
    uint8_t Source = 0;
};

struct SOpcodeRow {
    std::string_view Name;
    SamplerMessage Message;
    // Without the run-time numbers and the header, so it is also the index of the first source
    // after the row's own.
    uint8_t SourceCount;
    uint8_t Registers; // after the header
    EUType AddressType;
    // What follows the address, except the gradients: EmitGradients places those by rule, so
    // SAMPLE_G lists nothing here.
    SParameter Parameters[2] = {};

    // A float address marks the rows that sample or gather; for the integer ones the constructor
    // drops a run-time sampler number.
    bool UsesSampler() const { return AddressType == F; }
    bool HasGradients() const
    {
        return Message == SamplerMessage::SampleGradient || Message == SamplerMessage::SampleGradientCompare;
    }
};

constexpr SParameter kReference = {Parameter::Float, 4, 1};

// Indexed by opcode, so the rows have to stand in the order of ParallelSampleOp.
constexpr SOpcodeRow kRows[] = {
    {"LOAD_L", SamplerMessage::Load, 1, 1, D},
    {"SAMPLE_L", SamplerMessage::SampleLod, 1, 2, F, {{Parameter::LevelInAddress, 4}}},
    {"SAMPLE_PL", SamplerMessage::SampleLod, 2, 2, F, {{Parameter::Float, 4, 1}}},
    {"SAMPLE_C_LZ", SamplerMessage::SampleLodCompare, 2, 2, F, {kReference, {Parameter::Zero, 5}}},
    {"SAMPLE_G", SamplerMessage::SampleGradient, 3, 3, F},
    {"SAMPLE_PLC", SamplerMessage::SampleLodCompare, 3, 2, F, {kReference, {Parameter::Float, 5, 2}}},
    {"RESINFO_UINT", SamplerMessage::ResourceInfo, 1, 1, D},
    // The control data that LD_MCS returned is the third source, the one before the header.
    {"LOAD2DMS", SamplerMessage::Load2DMultisampled, 3, 2, D, {{Parameter::Integer, 4, 1}, {Parameter::Integer, 5, 2}}},
    {"SAMPLEINFO_UINT", SamplerMessage::SampleInfo, 0, 0, D},
    {"SAMPLE_LC", SamplerMessage::SampleLodCompare, 2, 2, F, {kReference, {Parameter::LevelInAddress, 5}}},
    {"GATHER4", SamplerMessage::Gather4, 1, 1, F},
    {"GATHER4_C", SamplerMessage::Gather4Compare, 2, 2, F, {kReference}},
    {"GATHER4_PO", SamplerMessage::Gather4Offset, 2, 2, F, {{Parameter::Offsets, 4, 1}}},
    {"GATHER4_PO_C",
     SamplerMessage::Gather4OffsetCompare,
     3,
     2,
     F,
     {{Parameter::Offsets, 4, 1}, {Parameter::Float, 3, 2}}},
    {"SAMPLE_G_C", SamplerMessage::SampleGradientCompare, 4, 3, F, {{Parameter::Float, 10, 3}}},
    {"LD_MCS", SamplerMessage::LoadMcs, 1, 1, D},
    {"LOAD_L_SIMD8", SamplerMessage::Load, 1, 3, D},
};
// Compares the count only: a new opcode without a row stops the build, two rows in the wrong order
// do not.
static_assert(std::size(kRows) == static_cast<size_t>(LOAD_L_SIMD8) + 1);

// Welk has no multisample control data.
constexpr SOpcodeRow kWelkMultisampledLoad = {"LOAD2DMS", SamplerMessage::Load, 2, 2, D, {{Parameter::Integer, 4, 1}}};

constexpr uint32_t kPayloadBlock = 1;
constexpr uint32_t kFirstGradient = 4;

// Every reader of a row has to come through here, because on Welk LOAD2DMS has two sources instead
// of three and sends another message. The rows are constants of the program, so the reference may
// be kept.
const SOpcodeRow& RowOf(const COrvCPSampleInstruction& sample)
{
    return sample.Is(LOAD2DMS) && sample.GetContext().IsWelk() ? kWelkMultisampledLoad
                                                               : kRows[static_cast<size_t>(sample.GetOpcode())];
}

uint32_t CountCoordinates(const SParallelSampleShape& shape)
{
    // The array index is no coordinate and has no derivatives: a 2D array with 3 components gives
    // 2, a cube array with 4 gives 3. The test for zero keeps the unsigned subtraction from
    // wrapping, which would turn an empty address into 3 coordinates.
    return std::min(shape.AddressComponents - (shape.IsArray && shape.AddressComponents != 0), 3u);
}

// Two coordinates have four derivatives, which fill positions 4 to 7, so SAMPLE_G then needs one
// register less. SAMPLE_G_C keeps all three, since its reference stays at position 10 however few
// coordinates there are.
uint32_t CountParameterRegisters(const COrvCPSampleInstruction& sample)
{
    return sample.Is(SAMPLE_G) && CountCoordinates(sample.GetShape()) < 3 ? 2 : RowOf(sample).Registers;
}

class CSampleEmitter : CParallelEmitter {
public:
    CSampleEmitter(const COrvCPSampleInstruction& sample, COrvCodeGeneratorContext& context)
        : CParallelEmitter(sample, context), m_Sample(sample), m_Row(RowOf(sample)),
          m_Coordinates(CountCoordinates(sample.GetShape())), m_Registers(CountParameterRegisters(sample))
    {
    }

    // The address goes first because its move writes all four channels: the reference of
    // GATHER4_PO_C belongs in w of that same register and would be lost under a later address. The
    // gradients precede the parameters for a like reason, as their zeroing can cover position 10,
    // where SAMPLE_G_C has its reference.
    void EmitMessage() const
    {
        if (m_Row.SourceCount != 0) {
            EmitAddress();
        }
        if (m_Row.HasGradients()) {
            EmitGradients();
        }
        for (const SParameter& parameter : m_Row.Parameters) {
            EmitParameter(parameter);
        }
        EmitHeader();
        const SEUOperand descriptor = EmitDescriptor();
        Emit(Align16(Send, 8, OwnHalf(), Register(m_Sample.Destination().Value()), MessageRegister(), descriptor)
                 .To(SharedFunction::Sampler));
    }

private:
    // Bits are moved as they are, unless a modifier has to know what they mean.
    void Place(uint32_t position, ComponentMask channels, const SEUOperand& value, EUType type = UD) const
    {
        // A float negated as an integer would change its value: 1.0 is 0x3F800000, whose integer
        // negation 0xC0800000 reads as -4.0.
        const EUType movedAs = value.IsNegated || value.IsAbsolute ? type : UD;
        const SEUOperand place = MessageRegister(1 + position / kComponentCount);
        Emit(Vector(Mov, place.Mask(uint32_t{channels} << position % kComponentCount).As(movedAs), value.As(movedAs)));
    }

    // A sample's level was put in w of its address by the decomposer, out of reach of the address's modifiers.
    SEUOperand LevelInAddress() const { return Broadcast(0, 3).Negate(false).Abs(false); }

    // A load's level is the program's own w of the address, so a negated address negates the level as well, as an
    // integer like the coordinates: -v0 reads where the negation of v0 points, on every level.
    void EmitAddress() const
    {
        // The second test asks about register 1 of the payload block, the one that
        // MapPayloadToSource offers to the address.
        if (!m_Sample.Message().IsInPlace(0) && m_Sample.NeedsPayloadCopy(1, 1)) {
            Place(0, kMaskXYZW, Source(0), m_Row.AddressType);
        }
    }

    // The derivatives by x and by y alternate.
    void EmitGradients() const
    {
        if (m_Context.Has(Platform::Workaround::ZeroUnusedGradients) && m_Coordinates < 3) {
            // SAMPLE_G_C with two coordinates fills its first gradient register completely, so
            // zeroing starts at the second, positions 8 to 11. With one coordinate both registers
            // have gaps and both are cleared.
            const uint32_t first = m_Sample.Is(SAMPLE_G) ? 1 : std::max(m_Coordinates, 1u);
            for (uint32_t reg = first; reg < m_Registers; ++reg) {
                Place(kComponentCount * reg, kMaskXYZW, Imm(0));
            }
        }
        // Sources 1 and 2 are the x and y gradients. With two coordinates, positions 4 to 7
        // receive channel x of source 1, x of source 2, y of source 1 and y of source 2.
        for (uint32_t i = 0; i < 2 * m_Coordinates; ++i) {
            Place(kFirstGradient + i, kMaskX, Broadcast(1 + i % 2, i / 2), F);
        }
    }

    void EmitParameter(const SParameter& parameter) const
    {
        // A zero is exempt because its Source is merely the default 0: an address in place would
        // otherwise suppress the move of the constant.
        if (parameter.Kind != Parameter::Zero && m_Sample.Message().IsInPlace(parameter.Source)) {
            return;
        }
        switch (parameter.Kind) {
        case Parameter::None:
            break;
        case Parameter::Float:
            Place(parameter.Position, kMaskX, Broadcast(parameter.Source), F);
            break;
        case Parameter::Integer:
            Place(parameter.Position, kMaskX, Broadcast(parameter.Source), D);
            break;
        case Parameter::Offsets:
            Place(parameter.Position, kMaskX | kMaskY, Source(parameter.Source), D);
            break;
        case Parameter::LevelInAddress:
            Place(parameter.Position, kMaskX, LevelInAddress());
            break;
        case Parameter::Zero:
            Place(parameter.Position, kMaskX, Imm(0));
            break;
        }
    }

    void EmitHeader() const
    {
        const SEUOperand header = Register(m_Sample.Source(m_Sample.GetHeaderSource()).Value());
        // Unmasked, since the header belongs to the whole message and not to single channels. The
        // controls have to follow this copy, which writes dword 2 as well.
        Emit(m_Context.Align16(Mov, 8, MessageRegister(), header).NoMask());
        if (const std::optional<uint32_t> controls = m_Sample.GetHeaderControls()) {
            Emit(m_Context.Align16(Mov, 4, MessageRegister().Mask(kMaskZ), Imm(*controls)).NoMask());
        }
    }

    SEUOperand EmitDescriptor() const
    {
        const SParallelSampleShape& shape = m_Sample.GetShape();
        // The length counts the header too: SAMPLE_G with two coordinates sends 2 + 1 registers.
        const uint32_t descriptor = m_Context.GetDescriptors().BuildSamplerDescriptor(
            {m_Registers + 1, 1, true}, SamplerSimdMode::Simd4x2, m_Row.Message, m_Sample.GetSampler(),
            m_Context.GetResourceBindingTableIndex(m_Sample.GetResource()));
        return CompleteSamplerDescriptor(descriptor, m_Row.SourceCount, shape.DynamicResource, shape.DynamicSampler);
    }

    const COrvCPSampleInstruction& m_Sample;
    const SOpcodeRow& m_Row;
    uint32_t m_Coordinates;
    uint32_t m_Registers;
};

} // namespace

COrvCPSampleInstruction::COrvCPSampleInstruction(CLIRContext& context, ParallelSampleOp opcode, uint32_t execWidth,
                                                 uint32_t components, const SParallelSampleShape& shape)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::MessageHeader), m_Shape(shape)
{
    const SOpcodeRow& row = RowOf(*this);
    const bool isGroup = opcode == LOAD_L_SIMD8;
    const bool hasBlock = !context.IsWelk() && !isGroup;
    // Unusable run-time numbers are dropped before the sources are counted. GetResourceSource
    // steps back from the header by these flags, so a flag without its source would shift the
    // index.
    m_Shape.DynamicResource &= hasBlock;
    m_Shape.DynamicSampler &= hasBlock && row.UsesSampler();
    SetTrait(LIRTrait::SpecialSample, opcode == LOAD_L);
    SetTrait(LIRTrait::AlwaysOverlaps, hasBlock);
    // The range relies on GATHER4_C, GATHER4_PO and GATHER4_PO_C being neighbours in the
    // enumeration.
    SetTrait(LIRTrait::NoSourceSubstitution, opcode >= GATHER4_C && opcode <= GATHER4_PO_C);

    AddSources(uint32_t{row.SourceCount} + m_Shape.DynamicResource + m_Shape.DynamicSampler, 1);
    // The header must be added last, as GetHeaderSource takes the final explicit source.
    AddSource(isGroup ? 1 : components);
    AddDestination(isGroup ? kComponentCount * components : components);
    // One header serves all components: SAMPLE_PL with two of them has 2 * 2 + 1 = 5. The payload
    // block is sized from this, doubled at width 4, so the length has to be set first.
    Message().Length = CountParameterRegisters(*this) * (isGroup ? 1 : components) + 1;
    if (hasBlock) {
        AddFixedDestination(Message().Length * (execWidth == 4 ? 2 : 1));
    }
}

void COrvCPSampleInstruction::SetTexelOffsets(int32_t u, int32_t v, int32_t r)
{
    // Negative counts keep their low four bits in two's complement: (1, -2, 0) gives 0x1E0. Counts
    // outside -8 to 7 wrap, so 16 becomes 0.
    m_TexelOffsets = static_cast<uint32_t>((u & 0xF) << 8 | (v & 0xF) << 4 | (r & 0xF));
}

void COrvCPSampleInstruction::SetGatherChannel(uint32_t channel)
{
    if (!GetContext().IsWelk()) {
        // Taken modulo four, so 5 selects channel 1.
        m_GatherChannel = channel % kComponentCount;
    }
}

std::optional<uint32_t> COrvCPSampleInstruction::GetHeaderControls() const
{
    constexpr SField kGatherChannel = Bits(0, 17, 16);
    // A gather channel of 0 that was set explicitly still yields a value, so dword 2 is then
    // written; only an unset one leaves the copied header as it is.
    if (!HasTexelOffsets() && !m_GatherChannel) {
        return std::nullopt;
    }
    return m_TexelOffsets | kGatherChannel.Place(m_GatherChannel.value_or(0));
}

std::string_view COrvCPSampleInstruction::GetName() const
{
    return RowOf(*this).Name;
}

RegisterClass COrvCPSampleInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    const RegisterClass channels = GetParallelRegisterClass(*this, destination);
    const bool hasHeader = IsFixedDestination(destination) && !Flags().NoMask && !Destination(destination).IsEmpty();
    return hasHeader ? channels | RegisterClass::OneHeaderRegister : channels;
}

// Only the address can be computed in place. A parameter that is later moved into its register, as the reference of
// GATHER4_PO_C into w, overwrites only an address that dies here: one that lives on is never given the same register.
std::optional<SPayloadSource> COrvCPSampleInstruction::MapPayloadToSource(uint32_t destination,
                                                                          uint32_t component) const
{
    const SLIRSource& address = Source();
    // An address computed in place gets no move of its own, and so nothing that could apply a
    // modifier or reorder its channels.
    const bool isUnchanged = !address.Negate && !address.Absolute && address.Swizzle.IsIdentity();
    // SAMPLEINFO_UINT has no address: its first source is the header.
    if (!HasPayload() || destination != kPayloadBlock || component != 1 || !isUnchanged || GetExecWidth() == 4 ||
        Is(SAMPLEINFO_UINT)) {
        return std::nullopt;
    }
    return SPayloadSource{0, 0};
}

ValueNumber COrvCPSampleInstruction::GetPayloadValue() const
{
    return HasPayload() ? Destination(kPayloadBlock).Value() : COrvLIRInstruction::GetPayloadValue();
}

bool COrvCPSampleInstruction::NeedsPayloadCopy(uint32_t first, uint32_t count) const
{
    return !IsPayloadInPlace(kPayloadBlock, first, count);
}

void COrvCPSampleInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // The array flag itself is left out: the emitter takes nothing from the shape but the
    // coordinate count and the two run-time flags.
    key.Append(m_Resource, m_Sampler, GetHeaderControls().value_or(0), CountCoordinates(m_Shape));
    key.AppendBits({m_Shape.DynamicResource, m_Shape.DynamicSampler});
}

Status COrvCPSampleInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    // Both limits rest on the order of the enumeration: Welk stops after GATHER4, later hardware
    // only at the group, which has no message of its own.
    if (GetOpcode() >= (GetContext().IsWelk() ? GATHER4_C : LOAD_L_SIMD8)) {
        return Status::Failed;
    }
    CSampleEmitter(*this, context).EmitMessage();
    return Status::Success;
}

LIRPtr<COrvCPSampleInstruction> CreateCPSampleInstruction(CLIRContext& context, ParallelSampleOp opcode,
                                                          uint32_t execWidth, uint32_t components,
                                                          const SParallelSampleShape& shape)
{
    return context.Create<COrvCPSampleInstruction>(opcode, execWidth, components, shape);
}

} // namespace Orrin3D
