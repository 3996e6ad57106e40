/*
 * Builds the channel-serial loads, stores and atomics on resources, views and shared memory, and
 * keeps their message payload in order. A table row per opcode gives the place and the number of
 * address sources, from which the constructor lays out sources, result and payload. The payload is
 * the last destination, and its registers map back to sources so that copies can be avoided.
 * Atomic additions can also be turned into a single scalar message with a prefix before it and a
 * fixup after it, and turned back with the record of that rewrite. Loads drop channels that nobody
 * reads.
 */
#include "orrin3d/compiler/lir/serial/memory.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

using enum SerialOp;

namespace {

enum class Memory : uint8_t { Resource, View, TypedView, Shared };

struct SOpcodeRow {
    std::string_view Name;
    Memory Place;
    uint32_t AddressSources;
};

// Rows stand in the order of SerialOp from LD_RAW_SRV to ATOMIC_TYPED_UAV_3D, because RowOf finds
// them by subtraction. A new opcode needs its row at the same position; the assertion below
// compares the counts, not the order.
constexpr SOpcodeRow kRows[] = {
    {"LD_RAW_SRV", Memory::Resource, 1},
    {"LD_RAW_UAV", Memory::View, 1},
    {"LD_RAW_TGSM", Memory::Shared, 1},
    {"LD_STRUCTURED_SRV", Memory::Resource, 2},
    {"LD_STRUCTURED_UAV", Memory::View, 2},
    {"LD_TYPED_UAV_1D", Memory::TypedView, 1},
    {"LD_TYPED_UAV_2D", Memory::TypedView, 2},
    {"LD_TYPED_UAV_3D", Memory::TypedView, 3},
    {"IMM_ATOMIC_ALLOC_UAV", Memory::View, 1},
    {"IMM_ATOMIC_CONSUME_UAV", Memory::View, 1},
    {"IMM_ATOMIC_RAW_UAV", Memory::View, 1},
    {"IMM_ATOMIC_STRUCTURED_UAV", Memory::View, 2},
    {"IMM_ATOMIC_RAW_TGSM", Memory::Shared, 1},
    {"IMM_ATOMIC_TYPED_UAV_1D", Memory::TypedView, 1},
    {"IMM_ATOMIC_TYPED_UAV_2D", Memory::TypedView, 2},
    {"IMM_ATOMIC_TYPED_UAV_3D", Memory::TypedView, 3},
    {"STORE_RAW_UAV", Memory::View, 1},
    {"STORE_RAW_TGSM", Memory::Shared, 1},
    {"STORE_STRUCTURED_UAV", Memory::View, 2},
    {"STORE_TYPED_UAV_1D", Memory::TypedView, 1},
    {"STORE_TYPED_UAV_2D", Memory::TypedView, 2},
    {"STORE_TYPED_UAV_3D", Memory::TypedView, 3},
    {"ATOMIC_RAW_UAV", Memory::View, 1},
    {"ATOMIC_STRUCTURED_UAV", Memory::View, 2},
    {"ATOMIC_RAW_TGSM", Memory::Shared, 1},
    {"ATOMIC_TYPED_UAV_1D", Memory::TypedView, 1},
    {"ATOMIC_TYPED_UAV_2D", Memory::TypedView, 2},
    {"ATOMIC_TYPED_UAV_3D", Memory::TypedView, 3},
};
static_assert(std::size(kRows) == static_cast<size_t>(ATOMIC_TYPED_UAV_3D) - static_cast<size_t>(LD_RAW_SRV) + 1);

constexpr uint32_t kHighestView = 7;
constexpr uint32_t kHighestSharedMemory = 1;

const SOpcodeRow& RowOf(SerialOp opcode)
{
    return kRows[static_cast<size_t>(opcode) - static_cast<size_t>(LD_RAW_SRV)];
}

// Tests the upper end only, so it holds for memory opcodes alone and needs the loads to stay first
// among them.
bool IsLoad(SerialOp opcode)
{
    return opcode <= LD_TYPED_UAV_3D;
}

bool IsStore(SerialOp opcode)
{
    return opcode >= STORE_RAW_UAV && opcode <= STORE_TYPED_UAV_3D;
}

// The counter opcodes fix their own operation whatever was requested, and loads and stores have
// none.
AtomicOperation OperationOf(SerialOp opcode, AtomicOperation requested)
{
    if (opcode == IMM_ATOMIC_ALLOC_UAV || opcode == IMM_ATOMIC_CONSUME_UAV) {
        return opcode == IMM_ATOMIC_ALLOC_UAV ? AtomicOperation::Increment : AtomicOperation::PreDecrement;
    }
    return IsLoad(opcode) || IsStore(opcode) ? AtomicOperation::None : requested;
}

// A store has one source per data channel, a compare-exchange two, and other atomics one.
// Consuming has none, while allocating keeps one, which the scalar rewrite fills with the total.
uint32_t CountDataSources(SerialOp opcode, const SMemoryShape& shape)
{
    if (IsLoad(opcode) || opcode == IMM_ATOMIC_CONSUME_UAV) {
        return 0;
    }
    return IsStore(opcode) ? shape.DataChannels : shape.Operation == AtomicOperation::CompareExchange ? 2 : 1;
}

// A request for a dynamic index is ignored for views and shared memory.
bool HasDynamicIndex(SerialOp opcode, const SMemoryShape& shape)
{
    return shape.DynamicIndex && RowOf(opcode).Place == Memory::Resource;
}

// A literal has to be set as such on the target; a register source is copied whole, modifiers
// included.
void CopySource(const COrvLIRInstruction& from, uint32_t i, COrvLIRInstruction& to, uint32_t j)
{
    if (from.IsSourceLiteral(i)) {
        to.SetSourceLiteral(j, from.GetLiteral(i));
    } else {
        to.Source(j) = from.Source(i);
    }
}

void NumberDestinations(COrvLIRInstruction& instruction, ValueNumber& counter)
{
    instruction.ForEachDestinationValue([&](ValueNumber& value) { value = counter++; });
}

} // namespace

// The initialisers may call members here because those read just the opcode, which the base
// already holds. Typed access uses one register per source, whatever the caller passes.
CRyssCSMemoryInstruction::CRyssCSMemoryInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                   uint32_t registers, const SMemoryShape& shape)
    : COrvLIRInstruction(context, KindOf(opcode), opcode, execWidth, LIRTrait::AlwaysOverlaps), m_Stage(shape.Stage),
      m_Operation(OperationOf(opcode, shape.Operation)), m_RegisterCount(IsTyped() ? 1 : registers),
      m_PayloadSourceCount(GetAddressSourceCount() + CountDataSources(opcode, shape))
{
    const bool answers = KindOf(opcode) == LIRKind::RyssSerialLoad;
    SetTrait(LIRTrait::SideEffects, !IsLoad(opcode));
    SetTrait(LIRTrait::NoSourceSubstitution, answers);
    // A header carries the mask that keeps helper pixels from writing.
    SetTrait(LIRTrait::MessageHeader, IsTyped() || (m_Stage == ShaderStage::Pixel && !IsLoad(opcode)));

    // Payload sources come first, addresses before data, so that a payload position can be divided
    // back into a source. The dynamic index and the header follow as single values outside that
    // scheme.
    AddSources(m_PayloadSourceCount, m_RegisterCount);
    AddSources(uint32_t{HasDynamicIndex(opcode, shape)} + IsHeaderFromSource(), 1);
    if (answers) {
        AddDestination((IsLoad(opcode) ? 4 : 1) * m_RegisterCount);
    }
    // Must be added last, as other methods find the payload at the end. A raw store of four
    // channels in two registers has 1 + 4 sources and needs 10 registers, plus one for a header.
    AddFixedDestination(UsesMessageRegisters() + m_PayloadSourceCount * m_RegisterCount);
    if (IsStore(opcode)) {
        // Three data channels give (1 << 3) - 1 = 7, the mask of the first three components.
        m_ChannelMask = static_cast<ComponentMask>((1u << shape.DataChannels) - 1);
    }
}

bool CRyssCSMemoryInstruction::IsTyped() const
{
    return RowOf(GetOpcode()).Place == Memory::TypedView;
}

bool CRyssCSMemoryInstruction::AccessesSharedMemory() const
{
    return RowOf(GetOpcode()).Place == Memory::Shared;
}

uint32_t CRyssCSMemoryInstruction::GetAddressSourceCount() const
{
    return RowOf(GetOpcode()).AddressSources;
}

std::string_view CRyssCSMemoryInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

// An index above the limit of its place is dropped and the earlier one stays: shared memory
// accepts 0 and 1, so 2 changes nothing.
void CRyssCSMemoryInstruction::SetResourceIndex(uint32_t index)
{
    const Memory place = RowOf(GetOpcode()).Place;
    const uint32_t highest = place == Memory::Resource ? kHighestShaderResource
                             : place == Memory::Shared ? kHighestSharedMemory
                                                       : kHighestView;
    m_ResourceIndex = index <= highest ? index : m_ResourceIndex;
}

void CRyssCSMemoryInstruction::SetResourceRegisterType(ILRegisterType type)
{
    using enum ILRegisterType;
    m_RegisterType = type == Resource || type == UnorderedAccessView || type == SharedMemory ? type : m_RegisterType;
}

RegisterClass CRyssCSMemoryInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    // An unmasked instruction also writes inactive channels, so no narrower class would describe
    // it.
    if (Flags().NoMask) {
        return RegisterClass::Whole;
    }
    const RegisterClass channels = GetExecWidth() == 8 ? QuarterClass(GetChannelGroup()) : HalfClass(GetChannelGroup());
    return IsPayloadDestination(destination) && UsesMessageRegisters() ? channels | RegisterClass::OneHeaderRegister
                                                                       : channels;
}

std::optional<SPayloadSource> CRyssCSMemoryInstruction::MapPayloadToSource(uint32_t destination,
                                                                           uint32_t component) const
{
    const uint32_t header = UsesMessageRegisters();
    if (!IsPayloadDestination(destination) || component < header || Is(IMM_ATOMIC_ALLOC_UAV)) {
        return std::nullopt;
    }
    // Undoes the payload layout: with a header and two registers per source, component 4 gives (4
    // - 1) / 2 = 1 and (4 - 1) % 2 = 1, the second register of source 1.
    const SPayloadSource place = {(component - header) / m_RegisterCount, (component - header) % m_RegisterCount};
    // Literals and modified sources have no register that already holds the payload value, so they
    // need a copy.
    if (place.Source >= m_PayloadSourceCount || IsSourceLiteral(place.Source) || !Source(place.Source).IsPlain()) {
        return std::nullopt;
    }
    return place;
}

bool CRyssCSMemoryInstruction::NeedsPayloadCopy(uint32_t first, uint32_t count) const
{
    // A scalar message always builds its payload by copying, even where the values happen to lie
    // in place.
    return m_IsScalar || !IsPayloadInPlace(GetDestinationCount() - 1, first, count);
}

// Zero means that there is no addend. It cannot be mistaken for a real one, since every row has at
// least one address source and source 0 is therefore an address.
uint32_t CRyssCSMemoryInstruction::GetAtomicAddDataSource() const
{
    return m_Operation == AtomicOperation::Add || Is(IMM_ATOMIC_ALLOC_UAV) ? GetAddressSourceCount() : 0;
}

LIRPtr<> CRyssCSMemoryInstruction::CreateAroundAtomic(SerialOp opcode) const
{
    LIRPtr<> instruction = CreateCSALUInstruction(GetContext(), opcode, 8 * m_RegisterCount, m_RegisterCount);
    instruction->SetChannelGroup(GetChannelGroup());
    return instruction;
}

// Without a ramp the addend is the only source. With one, an addition takes addend, ramp, mask,
// while an allocation takes ramp, mask and the literal 1.
LIRPtr<> CRyssCSMemoryInstruction::CreatePrefix(ValueNumber& counter, const COrvLIRInstruction* ramp,
                                                ValueNumber pixelMask) const
{
    const bool allocates = Is(IMM_ATOMIC_ALLOC_UAV);
    LIRPtr<> prefix = CreateAroundAtomic(allocates ? (ramp ? SCALAR_ATOMIC_ALLOC_PSMASK : SCALAR_ATOMIC_ALLOC)
                                                   : (ramp ? SCALAR_ATOMIC_IADD_PSMASK : SCALAR_ATOMIC_IADD));
    if (allocates) {
        prefix->SetSourceLiteral(ramp ? 2 : 0, 1);
    } else {
        CopySource(*this, GetAtomicAddDataSource(), *prefix, 0);
    }
    if (ramp) {
        prefix->Source(allocates ? 0 : 1).Values = ramp->Destination().Values;
        prefix->SetSource(allocates ? 1 : 2, pixelMask);
    }
    NumberDestinations(*prefix, counter);
    prefix->Flags() = kNoMaskFlags;
    return prefix;
}

// Takes over the atomic's old result values, so later readers need no change. It must therefore
// run before the caller gives the atomic its new destination.
LIRPtr<> CRyssCSMemoryInstruction::CreateFixup(ValueNumber& counter, const COrvLIRInstruction& prefix) const
{
    const bool allocates = Is(IMM_ATOMIC_ALLOC_UAV);
    const bool isPixel = m_Stage == ShaderStage::Pixel;
    LIRPtr<> fixup = CreateAroundAtomic(!isPixel    ? SCALAR_ATOMIC_IADD_POST
                                        : allocates ? SCALAR_ATOMIC_ALLOC_POST_PSMASK
                                                    : SCALAR_ATOMIC_IADD_POST_PSMASK);
    fixup->Source(0).Values = prefix.Destination().Values;
    // Reserves a number for each register of the atomic's new result: with the counter at 40 and
    // two registers, the source starts at 40 and the counter moves to 42.
    fixup->SetSource(1, std::exchange(counter, counter + m_RegisterCount));
    if (allocates) {
        fixup->SetSourceLiteral(isPixel ? 3 : 2, 1);
    } else {
        CopySource(*this, GetAtomicAddDataSource(), *fixup, 2);
    }
    if (isPixel) {
        // The pixel forms also need the prefix's third destination; it sits before the literal 1
        // of an allocation but after the addend of an addition.
        fixup->Source(allocates ? 2 : 3).Values = prefix.Destination(2).Values;
    }
    fixup->Destination().Values = Destination().Values;
    fixup->AssignDestinationValues(counter);
    return fixup;
}

// Returns an empty rewrite and changes nothing unless the operation is an addition or an
// allocation. Otherwise the caller receives the new instructions to place around this one, with a
// ramp for pixel shaders only.
SScalarAtomicRewrite CRyssCSMemoryInstruction::ConvertToScalarAtomic(ValueNumber& counter, ValueNumber pixelMask)
{
    SScalarAtomicRewrite rewrite;
    const uint32_t data = GetAtomicAddDataSource();
    if (data == 0) {
        return rewrite;
    }
    if (m_Stage == ShaderStage::Pixel) {
        rewrite.Ramp =
            CreateDataMovementInstruction(GetContext(), DataMovementOp::IRAMP_I, 8 * m_RegisterCount, m_RegisterCount);
        rewrite.Ramp->Flags() = kNoMaskFlags;
        NumberDestinations(*rewrite.Ramp, counter);
    }
    // The prefix copies the addend, so it has to be created before the data source is overwritten
    // below.
    rewrite.Prefix = CreatePrefix(counter, rewrite.Ramp.get(), pixelMask);
    // When destination 0 is already the payload, the atomic returns nothing and needs no fixup.
    if (!IsPayloadDestination(0)) {
        rewrite.Fixup = CreateFixup(counter, *rewrite.Prefix);
        Destination().Values = rewrite.Fixup->Source(1).Values;
    }
    // A literal addend goes too, not only the counter's 1: the one channel that sends must send the sum.
    ClearSourceLiteral(data, m_RegisterCount);
    // Clearing the whole source drops its old modifiers, which the prefix has already taken over
    // and which would otherwise act on the sum again.
    Source(data) = {};
    Source(data).Values = rewrite.Prefix->Destination().Values;
    Flags().NoMask = m_IsScalar = true;
    return rewrite;
}

// Needs the rewrite that the conversion returned, with its prefix and fixup unaltered: the addend
// comes back from source 0 of the prefix, and the result values from the fixup if there is one.
void CRyssCSMemoryInstruction::RevertScalarAtomic(const SScalarAtomicRewrite& rewrite)
{
    if (Is(IMM_ATOMIC_ALLOC_UAV)) {
        SetSourceLiteral(GetAtomicAddDataSource(), 1);
    } else {
        CopySource(*rewrite.Prefix, 0, *this, GetAtomicAddDataSource());
    }
    if (rewrite.Fixup) {
        Destination().Values = rewrite.Fixup->Destination().Values;
    }
    Flags().NoMask = m_IsScalar = false;
}

// Uses the same test as the base constructor, so the flag agrees with whether an index source was
// added.
CRyssCSLdInstruction::CRyssCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                           uint32_t registers, const SMemoryShape& shape)
    : CRyssCSMemoryInstruction(context, opcode, execWidth, registers, shape),
      m_DynamicIndex(HasDynamicIndex(opcode, shape))
{
}

// Narrows a load to the channels that are read. One that has none is left to the removal of dead code.
void CRyssCSLdInstruction::UpdateValueTables(const CValueSet& liveRegisters, const CValueSet&,
                                             COrvSSAMappingTable& table)
{
    if (IsAtomicMessage()) {
        return;
    }
    ComponentMask liveChannels = 0;
    CValueList kept;
    for (uint32_t channel = 0, position = 0; channel < 4; ++channel) {
        CValueList values;
        // Values are stored only for channels in the mask, so the position advances with those.
        // With mask 1011 and two registers, channel 3 owns values 4 and 5; if channel 1 is dead,
        // values 0, 1, 4 and 5 remain with mask 1001.
        while (HasComponent(GetChannelMask(), channel) && values.size() < GetRegisterCount()) {
            values.push_back(Destination().Value(position++));
        }
        // One live register keeps all registers of its channel, since the mask selects whole
        // channels.
        if (liveRegisters.ContainsAny(values)) {
            liveChannels |= static_cast<ComponentMask>(1u << channel);
            std::ranges::for_each(values, [&](ValueNumber value) { kept.push_back(value); });
        }
    }
    if (liveChannels != 0 && liveChannels != GetChannelMask()) {
        // The tables must forget the old values before the list shrinks, and learn the remaining
        // ones afterwards.
        UnregisterFromValueTables(table);
        Destination().Values = std::move(kept);
        SetChannelMask(liveChannels);
        RegisterInValueTables(table);
    }
}

// Read-only resources survive any effect. Other loads are tied to writes of their own kind of
// memory, and writes through pointers or synchronisation rule out reuse for both kinds.
bool CRyssCSLdInstruction::IsReusableAcrossEffects(const SBlockEffects& effects) const
{
    if (RowOf(GetOpcode()).Place == Memory::Resource) {
        return true;
    }
    const bool written = AccessesSharedMemory() ? effects.WritesSharedMemory : effects.WritesUnorderedAccess;
    return !written && !effects.WritesThroughPointer && !effects.Synchronises;
}

void CRyssCSLdInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // Keeps loads apart that share an address but differ in resource or in the channels they
    // return.
    key.Append(GetResourceIndex(), GetChannelMask());
}

// Adds no state of its own: the base derives the channel mask of a store from its data channels
// and leaves that of an atomic alone.
CRyssCSStoreInstruction::CRyssCSStoreInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                 uint32_t registers, const SMemoryShape& shape)
    : CRyssCSMemoryInstruction(context, opcode, execWidth, registers, shape)
{
}

LIRPtr<CRyssCSLdInstruction> CreateCSLdInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                   uint32_t registers, const SMemoryShape& shape)
{
    return context.Create<CRyssCSLdInstruction>(opcode, execWidth, registers, shape);
}

LIRPtr<CRyssCSStoreInstruction> CreateCSStoreInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                         uint32_t registers, const SMemoryShape& shape)
{
    return context.Create<CRyssCSStoreInstruction>(opcode, execWidth, registers, shape);
}

} // namespace Orrin3D
