/*
 * Builds sampler messages for pixel and compute programs, from the choice of operands to the final
 * send. A table gives, for each opcode and hardware generation, the order of the parameters in the
 * message; the constructor picks the slots that have a source and sizes sources, response and
 * payload from them. Liveness may then drop the header or shrink the response, and emission reads
 * the outcome. The slot list, the channel mask and the header trait are what these stages share,
 * so a change to one of them has to keep the message length and the destination values in step.
 */
#include "orrin3d/compiler/lir/serial/sample.h"

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "orrin3d/compiler/lir/records/value_set.h"

namespace Orrin3D {

using namespace EU;
using enum SerialOp;

namespace {

using enum SampleParameter;

struct SOrder {
    // Eleven is the length of the longest order, that of SAMPLE_G_C. A longer list in the
    // constexpr table would index past the array and fail to compile.
    std::array<SampleParameter, 11> Slots = {};
    uint32_t Size = 0;

    constexpr SOrder(std::initializer_list<SampleParameter> slots = {})
    {
        for (const SampleParameter slot : slots) {
            Slots[Size++] = slot;
        }
    }
};

// The component limits are tested by EmitEU and not at creation. An opcode that Welk lacks has an
// empty Welk order, and EmitEU turns it down there.
struct SOpcodeRow {
    std::string_view Name;
    SamplerMessage Message;
    uint32_t FewestComponents; // of the address
    uint32_t MostComponents;
    SOrder Welk;
    SOrder Ryss;
};

// clang-format off
constexpr SOrder kAddress = {U, V, R, CubeIndex};
// Indexed by the opcode's distance from LOAD_BUFFER, so the rows have to stand in the order of the
// enumeration. The assertion below the table catches a missing row but not two that are swapped.
constexpr SOpcodeRow kRows[] = {
    {"LOAD_BUFFER", SamplerMessage::Load, 1, 3, {U, V, R}, {U, Level, V, R}},
    {"RESINFO_UINT32", SamplerMessage::ResourceInfo, 0, 0, {Level}, {Level}},
    {"LOAD", SamplerMessage::Load, 1, 3, {U, V, R, Level}, {U, Level, V, R}},
    {"LOAD2DMS", SamplerMessage::Load2DMultisampled, 1, 3,
        {U, V, R, Level, SampleIndex}, {SampleIndex, ControlData, U, V, R}},
    {"SAMPLE", SamplerMessage::Sample, 1, 4, kAddress, kAddress},
    {"SAMPLE_B", SamplerMessage::SampleBias, 1, 4, {U, V, R, CubeIndex, Level}, {Level, U, V, R, CubeIndex}},
    {"SAMPLE_G", SamplerMessage::SampleGradient, 1, 4,
        {U, V, R, CubeIndex, DuDx, DuDy, DvDx, DvDy, DrDx, DrDy},
        {U, DuDx, DuDy, V, DvDx, DvDy, R, DrDx, DrDy, CubeIndex}},
    {"SAMPLE_L", SamplerMessage::SampleLod, 1, 4, {U, V, R, CubeIndex, Level}, {Level, U, V, R, CubeIndex}},
    {"SAMPLE_C", SamplerMessage::SampleCompare, 1, 4, {U, V, R, CubeIndex, Reference}, {Reference, U, V, R, CubeIndex}},
    {"SAMPLE_BC", SamplerMessage::SampleBiasCompare, 1, 4,
        {U, V, R, CubeIndex, Reference, Level}, {Reference, Level, U, V, R, CubeIndex}},
    {"SAMPLE_LC", SamplerMessage::SampleLodCompare, 1, 4,
        {U, V, R, CubeIndex, Reference, Level}, {Reference, Level, U, V, R, CubeIndex}},
    {"SAMPLE_KILLPIX", SamplerMessage::SampleKillPixel, 1, 4, kAddress, kAddress},
    {"SAMPLEINFO_UINT", SamplerMessage::SampleInfo, 0, 0, {}, {}},
    {"SAMPLEINFO_RAST_UINT", SamplerMessage::SampleInfo, 0, 0, {}, {}},
    {"GATHER4", SamplerMessage::Gather4, 1, 4, kAddress, kAddress},
    {"LOD", SamplerMessage::Lod, 1, 4, kAddress, kAddress},
    {"SCALAR_RESINFO_UINT", SamplerMessage::ResourceInfo, 0, 0, {}, {}},
    {"GATHER4_C", SamplerMessage::Gather4Compare, 2, 4, {}, {Reference, U, V, R, CubeIndex}},
    {"GATHER4_PO", SamplerMessage::Gather4Offset, 2, 3, {}, {U, V, OffsetU, OffsetV, R}},
    {"GATHER4_PO_C", SamplerMessage::Gather4OffsetCompare, 2, 3, {}, {Reference, U, V, OffsetU, OffsetV, R}},
    {"LD_MCS", SamplerMessage::LoadMcs, 1, 3, {}, {U, V, R}},
    {"SAMPLE_G_C", SamplerMessage::SampleGradientCompare, 1, 4,
        {}, {Reference, U, DuDx, DuDy, V, DvDx, DvDy, R, DrDx, DrDy, CubeIndex}},
};
// clang-format on
static_assert(std::size(kRows) == static_cast<size_t>(SAMPLE_G_C) - static_cast<size_t>(LOAD_BUFFER) + 1);

constexpr uint32_t kPayloadBlock = 1;
// Five slots of two registers and a header come to 11 registers. A parameter in slot 5 or beyond
// limits the sample to eight channels.
constexpr uint32_t kMostWideSlots = 5;

// The dword of the header that the sampler reads.
constexpr uint32_t kControlDword = 2;
constexpr SField kTexelOffsets[] = {Bits(0, 11, 8), Bits(0, 7, 4), Bits(0, 3, 0)};
// A set bit switches its channel off, so a full channel mask leaves this field 0.
constexpr SField kDisabledChannels = Bits(0, 15, 12);
constexpr SField kGatherChannel = Bits(0, 17, 16);

const SOpcodeRow& RowOf(SerialOp opcode)
{
    return kRows[static_cast<size_t>(opcode) - static_cast<size_t>(LOAD_BUFFER)];
}

const SOrder& OrderOf(const CLIRContext& context, SerialOp opcode)
{
    return context.IsWelk() ? RowOf(opcode).Welk : RowOf(opcode).Ryss;
}

// Relies on the order of the enumeration: address parameters up to CubeIndex, then the gradients
// up to DrDy, then the rest.
bool HasSource(SampleParameter parameter, SerialOp opcode, const SSerialSampleControls& controls)
{
    if (parameter <= CubeIndex) {
        return parameter < AddressParameter(controls.AddressComponents);
    }
    if (parameter <= DrDy) {
        // An array's layer has no gradients, so a 2D array with three address components has
        // gradients for two.
        return parameter < GradientParameter(controls.AddressComponents - controls.IsArray, 0);
    }
    // The level of a buffer load has a slot but no source. EmitParameters fills that slot with 0
    // if a later parameter follows.
    return opcode != LOAD_BUFFER;
}

// The result ascends, and its index is the source number: source i goes to slot result[i]. A
// buffer load after Welk with two address components gives {0, 2}, leaving slot 1 to the level.
CSmallVector<uint8_t, 12> FindSlots(const CLIRContext& context, SerialOp opcode, const SSerialSampleControls& controls)
{
    const SOrder& order = OrderOf(context, opcode);
    CSmallVector<uint8_t, 12> slots;
    for (uint8_t slot = 0; slot < order.Size; ++slot) {
        if (HasSource(order.Slots[slot], opcode, controls)) {
            slots.push_back(slot);
        }
    }
    return slots;
}

} // namespace

class COrvCSSampleInstruction::CEmitter : CLIREmitter {
public:
    CEmitter(const COrvCSSampleInstruction& sample, COrvCodeGeneratorContext& context)
        : CLIREmitter(sample, context), m_Sample(sample), m_Controls(sample.m_Controls), m_Width(sample.GetExecWidth())
    {
    }

    void EmitSampleMessage() const
    {
        // The parameters yield the length for the descriptor, and the descriptor has to be
        // complete before the send that takes it.
        const uint32_t length = EmitParameters();
        EmitHeader();
        const bool isWide = m_Width == 16;
        const SEUOperand descriptor = EmitDescriptor(length, isWide ? SamplerSimdMode::Simd16 : SamplerSimdMode::Simd8);
        // Sixteen words fill the same 32 bytes as eight dwords, so the send's operands span one
        // register at either width.
        const EUType type = isWide ? UW : UD;
        Emit(Align1(Send, m_Width, OwnHalf(), Destination().As(type), MessageRegister().As(type), descriptor)
                 .Atomic(!IsWelk() && m_Sample.PassState().SequenceFlag)
                 .To(SharedFunction::Sampler));
    }

    void EmitScalarResourceInfo() const
    {
        // This opcode has no sources. Its one parameter, mip level 0, is written straight into the
        // first slot, behind the header if there is one, so the length is 2 with a header and 1
        // without.
        const uint32_t level = m_Sample.GetSlotOffset(0);
        EmitHeader();
        EmitNoMask(Mov, 8, MessageRegister(level).As(D), ImmD(0));
        const SEUOperand descriptor = EmitDescriptor(level + 1, SamplerSimdMode::Simd4x2);
        Emit(m_Context.Align16(Send, m_Width, Destination(), MessageRegister(), descriptor)
                 .NoMask()
                 .To(SharedFunction::Sampler));
    }

private:
    bool IsWelk() const { return m_Sample.GetContext().IsWelk(); }

    // The sampler takes what a message leaves out at its end for 0.
    uint32_t CountSentParameters() const
    {
        uint32_t count = m_Sample.GetParameterCount();
        // A two-component LOAD on Welk uses slots 0, 1 and 3. If its level is literal 0, U and V
        // alone are sent, and the gap at slot 2 needs no filling either. One parameter stays even
        // if it is 0, so that the message does not become empty.
        while (count > 1 && m_Sample.IsSourceLiteral(count - 1) && m_Sample.GetLiteral(count - 1) == 0) {
            --count;
        }
        return count;
    }

    // Bits are moved as they are, unless a modifier has to know what they mean.
    void Place(uint32_t slot, const SEUOperand& value, EUType type) const
    {
        const EUType movedAs = value.IsNegated || value.IsAbsolute ? type : UD;
        Emit(Align1(Mov, m_Width, OwnHalf(), MessageRegister(m_Sample.GetSlotOffset(slot)).As(movedAs),
                    value.As(movedAs)));
    }

    bool IsInPlace(uint32_t source) const
    {
        // A source can already be in the message registers themselves or, after Welk, in the
        // payload destination. The first test counts positions source by source, the second by
        // message register, gaps included. A literal has no register and has to be moved.
        return !m_Sample.IsSourceLiteral(source) &&
               (m_Sample.Message().IsInPlace(m_Sample.GetFlatPosition(source)) ||
                !m_Sample.NeedsPayloadCopy(m_Sample.GetSlotOffset(m_Sample.m_Slots[source]),
                                           m_Sample.GetRegisterCount()));
    }

    // Returns the length of the message.
    uint32_t EmitParameters() const
    {
        uint32_t slot = 0;
        for (uint32_t source = 0, count = CountSentParameters(); source < count; ++source, ++slot) {
            // Slots between two sources have to hold 0, as the sampler reads them. SAMPLE_B on
            // Welk with two address components uses slots 0, 1 and 4, so slots 2 and 3 are cleared
            // here.
            for (; slot < m_Sample.m_Slots[source]; ++slot) {
                Place(slot, Imm(0), UD);
            }
            if (!IsInPlace(source)) {
                Place(slot, SourceOrLiteral(source), m_Sample.IsIntegerParameter(source) ? D : F);
            }
        }
        // The slot is now one past the last one written, so its offset is the length, header
        // included. With no parameters it is the length of the header alone.
        return m_Sample.GetSlotOffset(slot);
    }

    void EmitHeader() const
    {
        if (m_Sample.UsesMessageRegisters()) {
            EmitNoMask(Mov, 8, MessageRegister(), Source(m_Sample.GetHeaderSource()));
            // Has to follow the copy of the whole register, which would otherwise overwrite the
            // controls.
            EmitNoMask(Mov, 1, MessageRegister(0, kControlDword).As(D), Imm(m_Sample.GetHeaderControls(), D));
        }
    }

    uint32_t BindingTableIndex() const
    {
        // The rasterizer query goes by its opcode and ignores the surface and resource in the
        // controls.
        if (m_Sample.Is(SAMPLEINFO_RAST_UINT)) {
            return m_Context.GetRasterizerBindingTableIndex();
        }
        switch (m_Controls.Surface) {
        case SampledSurface::UnorderedAccessView:
            return m_Context.GetUAVBindingTableIndex(m_Controls.Resource);
        case SampledSurface::UnorderedAccessViewSize:
            return m_Context.GetUAVCounterBindingTableIndex(m_Controls.Resource);
        case SampledSurface::Resource:
            break;
        }
        return m_Context.GetResourceBindingTableIndex(m_Controls.Resource);
    }

    SEUOperand EmitDescriptor(uint32_t length, SamplerSimdMode mode) const
    {
        // On Welk a multisampled load goes out as an ordinary load, with the sample index as its
        // last parameter.
        const SamplerMessage message =
            IsWelk() && m_Sample.Is(LOAD2DMS) ? SamplerMessage::Load : RowOf(m_Sample.GetOpcode()).Message;
        // The response length is the current size of destination 0, so a response shortened by
        // NarrowResponse is described correctly without further work here.
        const uint32_t descriptor = m_Context.GetDescriptors().BuildSamplerDescriptor(
            {length, m_Sample.Destination().Size(), m_Sample.UsesMessageRegisters()}, mode, message, m_Controls.Sampler,
            BindingTableIndex());
        return CompleteSamplerDescriptor(descriptor, m_Sample.GetResourceSource(), m_Controls.DynamicResource,
                                         m_Controls.DynamicSampler);
    }

    const COrvCSSampleInstruction& m_Sample;
    const SSerialSampleControls& m_Controls;
    uint32_t m_Width;
};

COrvCSSampleInstruction::COrvCSSampleInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                 const SSerialSampleControls& controls)
    : COrvLIRInstruction(context, kKind, opcode, execWidth,
                         context.IsWelk() ? LIRTrait::None : LIRTrait::AlwaysOverlaps | LIRTrait::NoSourceSubstitution),
      m_Controls(controls), m_Slots(FindSlots(context, opcode, controls))
{
    const bool isScalar = opcode == SCALAR_RESINFO_UINT;
    if (context.IsWelk()) {
        // Welk takes none of these controls. They are reset before HasHeaderContent reads them, or
        // a gather channel would ask for a header.
        m_Controls.Surface = SampledSurface::Resource;
        m_Controls.GatherChannel.reset();
        m_Controls.DynamicResource = m_Controls.DynamicSampler = false;
    }
    // After Welk the header is there until liveness shows that it will not be needed to drop channels.
    SetTrait(LIRTrait::MessageHeader, context.IsWelk() ? HasHeaderContent() : !isScalar);

    const uint32_t registers = GetRegisterCount();
    AddSources(GetParameterCount(), registers);
    // The one-register sources follow the parameters: first those between the parameters and the
    // header source, then the header itself if the message has one.
    AddSources(GetHeaderSource() - GetParameterCount() + UsesMessageRegisters(), 1);
    // Four channels, and a fifth block for SAMPLE_KILLPIX: 8 registers for SAMPLE at width 16, 5
    // for SAMPLE_KILLPIX at width 8.
    AddDestination(isScalar ? 1 : (kComponentCount + (opcode == SAMPLE_KILLPIX)) * registers);
    // The message ends at the last slot that the instruction fills, not at the end of its form's order: the sampler
    // reads the parameters that a shorter message leaves out as 0, which is what they would have held.
    Message().Length = GetSlotOffset(m_Slots.empty() ? isScalar : m_Slots.back() + 1u);
    // The payload destination is as long as the message, so the length has to be set by now.
    // RemoveHeader later shortens both together.
    if (!context.IsWelk()) {
        AddFixedDestination(Message().Length);
    }
}

SampleParameter COrvCSSampleInstruction::GetParameter(uint32_t source) const
{
    return OrderOf(GetContext(), GetOpcode()).Slots[m_Slots[source]];
}

bool COrvCSSampleInstruction::IsIntegerParameter(uint32_t source) const
{
    // The comparison takes in the first four sampler opcodes, LOAD_BUFFER to LOAD2DMS. For the
    // others it is the parameter that decides, again by its place in the enumeration.
    return GetOpcode() <= LOAD2DMS || Is(LD_MCS) || GetParameter(source) >= SampleIndex;
}

std::string_view COrvCSSampleInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

bool COrvCSSampleInstruction::HasHeaderContent() const
{
    // A gather channel counts even if it is channel 0, whose header bits are all clear. The two
    // sample-info queries have no parameters, so without a header their message would have no
    // register at all.
    return GetHeaderControls() != 0 || m_Controls.RequestedChannels != kMaskXYZW || m_Controls.GatherChannel ||
           Is(SAMPLEINFO_UINT) || Is(SAMPLEINFO_RAST_UINT);
}

uint32_t COrvCSSampleInstruction::GetHeaderControls() const
{
    // With x and y enabled the mask is 0b0011 and the disabled field 0b1100, which gives 0xC000.
    // This uses the current mask, so a narrowed response shows up here by itself.
    uint32_t controls =
        kDisabledChannels.Place(~m_ChannelMask) | kGatherChannel.Place(m_Controls.GatherChannel.value_or(0));
    for (uint32_t axis = 0; axis < std::size(kTexelOffsets); ++axis) {
        controls |= kTexelOffsets[axis].Place(static_cast<uint32_t>(m_Controls.TexelOffsets[axis]));
    }
    return controls;
}

// --- Liveness

ComponentMask COrvCSSampleInstruction::FindLiveChannels(const CValueSet& liveRegisters) const
{
    const uint32_t registers = GetRegisterCount();
    ComponentMask live = 0;
    for (uint32_t channel = 0, position = 0; channel < kComponentCount; ++channel) {
        // At width 8 a channel that is left out keeps its place in the response.
        const uint32_t end = position + (HasComponent(m_ChannelMask, channel) || registers == 1 ? registers : 0);
        for (; position < end; ++position) {
            live |= ComponentMask{liveRegisters.Contains(Destination().Value(position))} << channel;
        }
    }
    return live & m_ChannelMask;
}

bool COrvCSSampleInstruction::IsSourceUnused(uint32_t i, uint32_t) const
{
    // Reports the header as unused as soon as its removal is decided, although UpdateValueTables
    // takes it out later.
    return m_IsHeaderRemovable && UsesMessageRegisters() && i == GetHeaderSource();
}

// A header pays when it lets a wide message leave out two channels or more.
void COrvCSSampleInstruction::UpdateSourceLiveness(const CValueSet& liveRegisters, const CValueSet&)
{
    if (!GetContext().IsWelk() && !HasHeaderContent()) {
        // The decision sticks once made, and UpdateValueTables acts on it. At one register a
        // channel, leaving channels out would not shorten the response, so the header goes at
        // once. A response that has been narrowed no longer gets here, since its disabled channels
        // count as header content.
        m_IsHeaderRemovable |= GetRegisterCount() == 1 || std::popcount(FindLiveChannels(liveRegisters)) >= 3;
    }
}

void COrvCSSampleInstruction::UpdateValueTables(const CValueSet& liveRegisters, const CValueSet&,
                                                COrvSSAMappingTable& table)
{
    // The channel mask travels in the header, so without one the response cannot be narrowed.
    if (!UsesMessageRegisters() || Is(SCALAR_RESINFO_UINT)) {
        return;
    }
    const ComponentMask live = FindLiveChannels(liveRegisters);
    // A response with no live channel is left alone rather than given an empty mask.
    const bool narrows = live != 0 && live != m_ChannelMask && (GetContext().IsWelk() || GetRegisterCount() > 1);
    if (m_IsHeaderRemovable || narrows) {
        // Both changes remove destination values, so the tables have to forget the instruction
        // before and learn it again after. Removing the header takes precedence over narrowing.
        UnregisterFromValueTables(table);
        m_IsHeaderRemovable ? RemoveHeader() : NarrowResponse(live);
        RegisterInValueTables(table);
    }
}

void COrvCSSampleInstruction::RemoveHeader()
{
    // The source itself stays, without values, so the numbers of the sources do not shift.
    Source(GetHeaderSource()).Values.clear();
    // Values are counted across the destinations, so the first index past the response is the
    // payload's first register, the one for the header.
    RemoveDestinationValue(Destination().Size());
    SetTrait(LIRTrait::MessageHeader, false);
    --Message().Length;
}

void COrvCSSampleInstruction::NarrowResponse(ComponentMask channels)
{
    const uint32_t registers = GetRegisterCount();
    // Removing a value moves the later ones down, so the position advances past kept values alone.
    // Narrowing xyzw to xz at width 16 keeps 0 and 1, removes index 2 twice, keeps 2 and 3, and
    // removes index 4 twice. At width 8 nothing is removed and just the mask changes.
    for (uint32_t channel = 0, position = 0; channel < kComponentCount && registers > 1; ++channel) {
        for (uint32_t i = 0; i < registers && HasComponent(m_ChannelMask, channel); ++i) {
            if (HasComponent(channels, channel)) {
                ++position;
            } else {
                RemoveDestinationValue(position);
            }
        }
    }
    // Set last, because the loop needs the old mask to know which channels still have values.
    m_ChannelMask = channels;
}

// --- Optimisation

bool COrvCSSampleInstruction::IsDeadCodeCandidate() const
{
    return COrvLIRInstruction::IsDeadCodeCandidate() && (m_ChannelMask == kMaskXYZW || GetRegisterCount() > 1);
}

LIRPtr<> COrvCSSampleInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map)
{
    // Stops short of the header, which has to be a register. The sources after the parameters are
    // looked up as signed integers.
    for (uint32_t i = 0; i < GetHeaderSource(); ++i) {
        const bool isFloat = i < GetParameterCount() && !IsIntegerParameter(i);
        if (const auto constant = LookupSourceConstant(i, isFloat ? ConstantType::Float : ConstantType::Signed, map)) {
            MakeSourceLiteral(i, *constant, table);
        }
    }
    return nullptr;
}

void COrvCSSampleInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // What tells two samples apart beyond their sources has to be in this key. The header controls
    // stand for the texel offsets, the gather channel and the channel mask.
    key.Append(m_Controls.Resource, m_Controls.Surface, m_Controls.Sampler, GetHeaderControls(),
               m_Controls.AddressComponents);
    key.AppendBits({m_Controls.IsArray, m_Controls.DynamicResource, m_Controls.DynamicSampler});
}

// --- Registers

RegisterClass COrvCSSampleInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    const bool hasHeader = destination == kPayloadBlock && UsesMessageRegisters();
    // A payload that is nothing but a header holds no channel data, so it needs no quarter or
    // half.
    if (Flags().NoMask || Destination(destination).Size() <= uint32_t{hasHeader}) {
        return RegisterClass::Whole;
    }
    const RegisterClass channels = GetExecWidth() == 8    ? QuarterClass(GetChannelGroup())
                                   : GetExecWidth() == 16 ? HalfClass(GetChannelGroup())
                                                          : RegisterClass::Whole;
    // The header is written without a mask, in all eight dwords, while the registers after it
    // belong to the instruction's own channels. The extra flag keeps the two apart.
    return hasHeader ? channels | RegisterClass::OneHeaderRegister : channels;
}

bool COrvCSSampleInstruction::IsMovedUnchanged(uint32_t source) const
{
    // A literal or a modifier takes a move to apply, so such a source cannot be computed directly
    // in its message register.
    return !IsSourceLiteral(source) && Source(source).IsPlain() && !Source(source).Negate && !Source(source).Absolute;
}

// As it was before the values that are in place were removed.
uint32_t COrvCSSampleInstruction::GetFlatPosition(uint32_t source) const
{
    uint32_t position = 0;
    for (uint32_t i = 0; i < source; ++i) {
        position += IsMovedUnchanged(i) ? GetRegisterCount() : Source(i).Size();
    }
    return position;
}

std::optional<SPayloadSource> COrvCSSampleInstruction::MapPayloadToSource(uint32_t destination,
                                                                          uint32_t component) const
{
    for (uint32_t i = 0; i < GetParameterCount() && destination == kPayloadBlock; ++i) {
        // The subtraction is unsigned: a component ahead of the slot wraps to a huge number and
        // fails the comparison. The header and the gaps between slots therefore match no source.
        const uint32_t within = component - GetSlotOffset(m_Slots[i]);
        if (within < GetRegisterCount() && IsMovedUnchanged(i)) {
            return SPayloadSource{i, within};
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> COrvCSSampleInstruction::FindMessageSlot(uint32_t position) const
{
    // Turns a position counted over the sources into a message register. For SAMPLE_B on Welk at
    // width 8 with two address components, the level is at position 2 but in slot 4, so register 5
    // behind a header.
    for (uint32_t i = 0; i < GetParameterCount(); ++i) {
        const uint32_t within = position - GetFlatPosition(i);
        if (within < GetRegisterCount() && IsMovedUnchanged(i)) {
            return GetSlotOffset(m_Slots[i]) + within;
        }
    }
    return std::nullopt;
}

ValueNumber COrvCSSampleInstruction::GetPayloadValue() const
{
    // Welk instructions have no payload destination of their own; the constructor adds it for
    // later generations.
    return GetContext().IsWelk() ? COrvLIRInstruction::GetPayloadValue() : Destination(kPayloadBlock).Value();
}

bool COrvCSSampleInstruction::NeedsPayloadCopy(uint32_t first, uint32_t count) const
{
    return !HasPayload() || !IsPayloadInPlace(kPayloadBlock, first, count);
}

Status COrvCSSampleInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const SOpcodeRow& row = RowOf(GetOpcode());
    const uint32_t components = m_Controls.AddressComponents;
    // Unsupported combinations are turned down before anything is emitted: other widths, 16
    // channels for a sample that has to run on eight, and an address of the wrong size.
    const bool hasWidth =
        GetExecWidth() == 8 || (GetExecWidth() == 16 && !IsEightChannelSample(GetContext(), GetOpcode(), m_Controls));
    if (!hasWidth || components < row.FewestComponents || components > row.MostComponents ||
        (GetContext().IsWelk() && GetOpcode() >= GATHER4_C)) {
        return Status::Failed;
    }
    const CEmitter emitter(*this, context);
    Is(SCALAR_RESINFO_UINT) ? emitter.EmitScalarResourceInfo() : emitter.EmitSampleMessage();
    return Status::Success;
}

// Entry i is the parameter that source i has to hold. The order differs between generations, and
// the answer fits an instruction created with the same opcode and controls.
std::vector<SampleParameter> GetSampleParameters(const CLIRContext& context, SerialOp opcode,
                                                 const SSerialSampleControls& controls)
{
    std::vector<SampleParameter> parameters;
    for (const uint8_t slot : FindSlots(context, opcode, controls)) {
        parameters.push_back(OrderOf(context, opcode).Slots[slot]);
    }
    return parameters;
}

bool IsEightChannelSample(const CLIRContext& context, SerialOp opcode, const SSerialSampleControls& controls)
{
    const auto slots = FindSlots(context, opcode, controls);
    // The slots ascend, so the last is the highest. After Welk, SAMPLE_BC with three address
    // components ends at slot 4 and can run at 16 channels; with four it ends at slot 5 and
    // cannot. The opcodes named first are limited to eight whatever their address.
    return opcode == SAMPLE_G || opcode == SAMPLE_G_C || opcode == SAMPLE_KILLPIX ||
           (!slots.empty() && slots.back() >= kMostWideSlots);
}

LIRPtr<COrvCSSampleInstruction> CreateCSSampleInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                          const SSerialSampleControls& controls)
{
    return context.Create<COrvCSSampleInstruction>(opcode, execWidth, controls);
}

} // namespace Orrin3D
