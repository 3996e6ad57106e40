// How the translator reads and writes each kind of IL register.
#include "orrin3d/compiler/decomposer/serial/serial_translator.h"
#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/common/kernel_trace.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

using enum DataMovementOp;
using enum SerialOp;

namespace {

constexpr uint32_t kSamplerIndexShift = 8; // its place in a message descriptor
// Past every constant buffer, and near enough that the byte address of its last word takes 32 bits.
constexpr uint32_t kFarthestConstantIndex = (1u << 28) - 1;

SSerialValue WithModifiers(const SSerialValue& value, const SILSource& source)
{
    return value.Modified(source.Negate, source.Absolute);
}

uint32_t RowOf(const SILRegister& name)
{
    return name.Register + name.Element.Offset();
}

SSerialValue ConditionRegister(const CSerialTranslator& t, uint32_t component)
{
    return t.PerInstance([&](uint32_t instance) { return t.Symbols.PredicateRegister(component, instance); });
}

// The values of a component that lives in registers.
std::optional<SSerialValue> FindRegister(const CSerialTranslator& t, const SILRegister& name, uint32_t component)
{
    using enum ILRegisterType;
    using CSymbols = COrvChannelSerialShaderSymbolTable;
    const auto in = [&](auto file, uint32_t number) {
        return t.PerInstance([&](uint32_t instance) { return (t.Symbols.*file)(number, component, instance); });
    };
    if (name.IsRelative()) {
        return std::nullopt;
    }
    if (name.IsPlainTemporary()) {
        return in(&CSymbols::Temporary, name.Register);
    }
    if (name.Is(Input)) {
        return in(&CSymbols::Input, RowOf(name));
    }
    if (name.Is(Output) && !t.Stage.IsOutputIndexed(RowOf(name))) {
        return in(&CSymbols::Output, RowOf(name));
    }
    if (name.Type >= ThreadId && name.Type <= FlattenedThreadIdInGroup) {
        return in(&CSymbols::Input, static_cast<uint32_t>(name.Type) - static_cast<uint32_t>(ThreadId));
    }
    if (!t.IsWelk() && name.Is(InputCoverageMask) && t.Stage.GetStage() == ShaderStage::Pixel) {
        return t.PerInstance([&](uint32_t instance) { return t.Symbols.InputCoverage(instance); });
    }
    return std::nullopt;
}

// --- Scratch memory, where a component is the registers of all instances, one after the other

void ReadScratch(CSerialTranslator& t, const SSerialValue& result, const SILRegister& name, uint32_t component);

SSerialValue LoadRelativeIndex(CSerialTranslator& t, const SILIndexRegister& index)
{
    const SILRegister name = {index.Type, index.Register, {index.Element}};
    if (!name.Is(ILRegisterType::Temporary)) {
        t.Fail();
        return {};
    }
    if (const auto value = FindRegister(t, name, index.Component)) {
        return *value;
    }
    const SSerialValue value = t.NewValue();
    ReadScratch(t, value, name, index.Component);
    return value;
}

struct SScratchAddress {
    SSerialValue Offsets; // of each channel, in dwords
    uint32_t Base;        // in registers
    ValueNumber Header;
};

// Where an indexed region of scratch memory begins, in registers, the row of it that the immediate index names, and
// the rows that an index may reach: for inputs those of their indexed ranges, numbered as the inputs are.
struct SScratchRegion {
    uint32_t Base;
    uint32_t First;
    uint32_t Lowest = 0;
    uint32_t Rows;
};

SScratchRegion RegionOf(const CSerialTranslator& t, const SILRegister& name)
{
    if (name.Is(ILRegisterType::Temporary)) {
        const uint32_t rows = t.Stage.GetShader().Declarations().TemporaryArrays[name.Register].RegisterCount;
        return {t.Symbols.GetRegisterOffset(name.Register), name.Element.Offset(), 0, rows};
    }
    if (name.Is(ILRegisterType::Output)) {
        return {t.Symbols.GetOutputScratchBase(), RowOf(name), 0, t.Symbols.Counts.Outputs};
    }
    const CShaderFiniteDecl& indexed = t.Stage.GetShader().Declarations().Inputs.GetIndexedRegisters();
    if (indexed.IsEmpty()) {
        return {0, RowOf(name), 0, t.Symbols.Counts.Inputs};
    }
    return {0, RowOf(name), indexed.GetLowest(), indexed.GetHighest() - indexed.GetLowest() + 1};
}

// The row that a relative index and the immediate index name together, kept within the region, so that a wild index
// of a damaged or careless shader reads and writes a row of the shader's own rather than whatever lies beyond: past
// the inputs lie registers and scratch memory that nothing of this shader has written.
SSerialValue LoadRelativeRow(CSerialTranslator& t, const SILRegister& name, const SScratchRegion& region)
{
    const SSerialValue index = LoadRelativeIndex(t, *name.Element.Relative);
    if (region.Rows == 0) {
        t.Fail(); // there is no row of its own to choose
        return index;
    }
    const SSerialValue row = t.NewValue();
    t.Alu(IADD, row, {index, IntLiteral(region.First)});
    if (region.Lowest != 0) {
        t.Alu(UMAX, row, {row, IntLiteral(region.Lowest)});
    }
    t.Alu(UMIN, row, {row, IntLiteral(region.Lowest + region.Rows - 1)});
    return row;
}

SScratchAddress AddressScratch(CSerialTranslator& t, const SILRegister& name, uint32_t component)
{
    const uint32_t componentSize = t.GetShape().Instances * t.GetShape().Halves;
    const uint32_t rowSize = kComponentCount * componentSize;
    const SScratchRegion region = RegionOf(t, name);
    const uint32_t row = region.Base + (name.Element.Relative ? 0 : region.First) * rowSize;
    SSerialValue offsets = t.ChannelNumbers();
    if (name.Element.Relative) {
        const SSerialValue index = LoadRelativeRow(t, name, region);
        const SSerialValue channels = std::exchange(offsets, t.NewValue());
        t.Alu(IMAD, offsets, {index, IntLiteral(rowSize * kDwordsPerRegister), channels});
    }
    return {offsets, row + component * componentSize, t.EmitReplaceSubregister()};
}

COrvCommonDataMovementInstruction& AppendScratchMessage(CSerialTranslator& t, DataMovementOp opcode,
                                                        const SScratchAddress& address)
{
    auto& message = t.Append(t.CreateDataMovement(opcode));
    message.SetSource(0, address.Header);
    message.SetSource(1, t.At(address.Offsets));
    message.RecordSourceLiteral(0, address.Base + t.GetInstance() * t.GetShape().Halves);
    return message;
}

void ReadScratch(CSerialTranslator& t, const SSerialValue& result, const SILRegister& name, uint32_t component)
{
    const SScratchAddress address = AddressScratch(t, name, component);
    const SScratchMessageCounts& counts = t.Stage.MessageCounts();
    t.ForEachInstance([&] {
        auto& read = AppendScratchMessage(t, READSCATTEREDSCRATCHREG, address);
        t.SetResult(read, 0, result);
        read.Attributes().TemporaryWriteCount = name.Is(ILRegisterType::Temporary) ? counts.TemporaryWrites : 0;
        read.Attributes().OutputWriteCount = name.Is(ILRegisterType::Output) ? counts.OutputWrites : 0;
    });
}

// Direct3D reads 0 past the end of an indexable array. The bounded row keeps the read itself within the array, so
// what it read is replaced where the index, as the shader gave it, lies past the last element.
void ZeroPastArray(CSerialTranslator& t, const SSerialValue& result, const SILRegister& name)
{
    if (!name.Element.Relative) {
        return;
    }
    const SScratchRegion region = RegionOf(t, name);
    const SSerialValue element =
        t.Compute(IADD, {LoadRelativeIndex(t, *name.Element.Relative), IntLiteral(region.First)});
    t.Move(Where(t.Compare(UCMP, element, LIRCondition::GreaterEqual, IntLiteral(region.Rows)), result), IntLiteral(0),
           IMOV);
}

void WriteScratch(CSerialTranslator& t, const SILRegister& name, uint32_t component, const SSerialValue& value)
{
    const SScratchAddress address = AddressScratch(t, name, component);
    const SSerialValue data = t.NewValue();
    t.Move(data, value);
    SScratchMessageCounts& counts = t.Stage.MessageCounts();
    t.ForEachInstance([&] {
        AppendScratchMessage(t, WRITESCATTEREDSCRATCHREG, address).SetSource(2, t.At(data));
        ++(name.Is(ILRegisterType::Output) ? counts.OutputWrites : counts.TemporaryWrites);
    });
}

bool MayLiveInScratch(const SILRegister& destination)
{
    return destination.Is(ILRegisterType::Temporary) || destination.Is(ILRegisterType::Output);
}

// --- Inputs with a relative index, read through a table of the words that address their registers

void GatherInput(CSerialTranslator& t, const SSerialValue& result, const SILRegister& name, uint32_t component)
{
    constexpr uint32_t kTableEntriesPerRegister = 16;
    const uint32_t last = t.Stage.GetIndexedInputRangeEnd();
    const SDataMovementShape shape = {.InputCount = t.Stage.GetIndexedInputCount(),
                                      .TableBlocks = last / kTableEntriesPerRegister + 1};
    const auto setInputs = [&](COrvLIRInstruction& instruction, uint32_t source) {
        for (uint32_t input = 0; input <= last; ++input) {
            if (t.Stage.IsInputIndexed(input)) {
                instruction.SetSource(source++, t.Symbols.Input(input, component, t.GetInstance()));
            }
        }
    };

    const SSerialValue channelBytes = t.ChannelNumbers(), entryBytes = t.NewValue();
    t.Alu(SHL, channelBytes, {channelBytes, IntLiteral(2)});
    t.Alu(SHL, entryBytes, {LoadRelativeRow(t, name, RegionOf(t, name)), IntLiteral(1)});
    t.ForEachInstance([&] {
        auto& table = t.Append(t.CreateDataMovement(INPUTLOOKUPTABLE, shape));
        table.SetDestination(0, t.Symbols.NewValue(table.Destination().Size()));
        setInputs(table, 0);

        auto& load = t.Append(t.CreateDataMovement(LOADINDIRECTINPUT, shape));
        load.SetSource(0, t.At(entryBytes));
        load.SetSource(1, table.Destination().Value());
        load.SetSource(2, t.At(channelBytes));
        setInputs(load, 3);
        t.SetResult(load, 0, result);
    });
}

// --- Indexes that choose a surface or a sampler. A message has one for all channels, so an active channel's counts.

ValueNumber EmitOnOneDword(CSerialTranslator& t, SerialOp opcode, ValueNumber value, uint32_t literal)
{
    auto& alu = t.GetList().Append(CreateCSALUInstruction(t.GetLIRContext(), opcode, 1, 1));
    alu.Flags() = kNoMaskFlags;
    alu.SetSourceFixedRegister(0, value, 0);
    alu.SetSourceLiteral(1, literal);
    alu.SetDestination(0, t.Symbols.NewValue());
    return alu.Destination().Value();
}

ValueNumber LoadUniformIndex(CSerialTranslator& t, const SILIndex& index)
{
    if (t.IsWelk()) {
        t.Fail();
        return 0;
    }
    const ValueNumber picked = t.ReadActiveChannel(LoadRelativeIndex(t, *index.Relative));
    return index.Offset() != 0 ? EmitOnOneDword(t, IADD, picked, index.Offset()) : picked;
}

// Two registers into one dword.
ValueNumber EmitOnOneDwordOfTwo(CSerialTranslator& t, SerialOp opcode, ValueNumber a, ValueNumber b)
{
    auto& alu = t.GetList().Append(CreateCSALUInstruction(t.GetLIRContext(), opcode, 1, 1));
    alu.Flags() = kNoMaskFlags;
    alu.SetSourceFixedRegister(0, a, 0);
    alu.SetSourceFixedRegister(1, b, 0);
    alu.SetDestination(0, t.Symbols.NewValue());
    return alu.Destination().Value();
}

// Direct3D leaves open what an index that names no resource of the kind the instruction reads gives, but the message
// that the instruction sends is laid out for that kind: sent to a raw buffer, a structured one's addresses are too
// many, and to another dimension a sample's coordinates mean nothing, so that the data port cannot take it. Such an
// index goes to the null entry after the resources, where every message reads zeros; one inside a run of slots
// declared alike stays as it is. `index` counts from the register of the operand. No flag is taken, so that the
// pixel masks and predicates that the flags hold stay as they are.
ValueNumber KeepToResourcesLike(CSerialTranslator& t, ValueNumber index, const SILRegister& name)
{
    // Raw and structured loads read a buffer of their own kind; every other instruction that chooses its resource at
    // run time names the dimension that it reads. One that names none is left as it was.
    using enum ILOpcode;
    const ResourceReturnType kind = t.Instruction.Opcode == LdRaw          ? ResourceReturnType::Raw
                                    : t.Instruction.Opcode == LdStructured ? ResourceReturnType::Structured
                                                                           : ResourceReturnType::Float;
    const ResourceDimension dimension = t.Instruction.Dimension.value_or(ResourceDimension::Unknown);
    if (kind == ResourceReturnType::Float && dimension == ResourceDimension::Unknown) {
        return index;
    }
    const std::vector<SResourceRun> runs = t.Stage.GetResourceRunsOf(kind, dimension);
    if (runs.size() == 1 && runs[0].First == 0 && runs[0].Last == kShaderResourceCount - 1) {
        return index;
    }
    // The index, or the null entry where it lies outside every run: index ^ ((index ^ null) & outside), where
    // `outside` is all ones outside every block of slots. A run is taken as blocks whose size is a power of two and
    // which start at a multiple of it, so that an index lies inside one when its difference from the start, shifted
    // by the size, is zero; that test takes an addition and shifts alone. A literal stands second in every operation.
    const uint32_t null = kShaderResourceCount - name.Register;
    std::optional<ValueNumber> outside;
    for (const SResourceRun& run : runs) {
        if (run.Last < name.Register) {
            continue;
        }
        const uint32_t end = run.Last - name.Register + 1;
        for (uint32_t first = std::max(run.First, name.Register) - name.Register; first < end;) {
            uint32_t shift = 0;
            while (first % (2u << shift) == 0 && first + (2u << shift) <= end) {
                ++shift;
            }
            const ValueNumber fromFirst = EmitOnOneDword(t, IADD, index, 0 - first);
            // Below 2^31 and zero inside the block; a single slot keeps its lowest bit apart.
            const ValueNumber above = shift != 0 ? EmitOnOneDword(t, SHR, fromFirst, shift)
                                                 : EmitOnOneDwordOfTwo(t, OR, EmitOnOneDword(t, SHR, fromFirst, 1),
                                                                       EmitOnOneDword(t, AND, fromFirst, 1));
            const ValueNumber past = EmitOnOneDword(t, ASR, EmitOnOneDword(t, IADD, above, 0x7FFFFFFF), 31);
            outside = outside ? EmitOnOneDwordOfTwo(t, AND, *outside, past) : past;
            first += 1u << shift;
        }
    }
    if (!outside) {
        return EmitOnOneDword(t, IADD, EmitOnOneDword(t, AND, index, 0), null);
    }
    return EmitOnOneDwordOfTwo(t, XOR, index,
                               EmitOnOneDwordOfTwo(t, AND, EmitOnOneDword(t, XOR, index, null), *outside));
}

void LoadBindingIndex(CSerialTranslator& t, const SSerialValue& result, const SILRegister& name)
{
    if (!name.Element.Relative) {
        return t.Fail();
    }
    ValueNumber index = LoadUniformIndex(t, name.Element);
    if (name.Is(ILRegisterType::Sampler)) {
        index = EmitOnOneDword(t, SHL, index, kSamplerIndexShift);
    } else if (name.Is(ILRegisterType::Resource)) {
        index = KeepToResourcesLike(t, index, name);
    }
    auto& copy = t.GetList().Append(CreateDataMovementInstruction(t.GetLIRContext(), COPYREG, 1, 1));
    copy.Flags() = kNoMaskFlags;
    copy.SetSource(0, index);
    copy.SetDestination(0, result.First[0]);
}

// --- Constant buffers

// The element that a relative index and its offset name, held past every buffer where it lies farther: the dword
// address would otherwise wrap into the buffer, where Direct3D reads 0 past its end (Direct3D 11.3, 7.5).
SSerialValue BoundedConstantIndex(CSerialTranslator& t, const SILIndex& element)
{
    SSerialValue index = LoadRelativeIndex(t, *element.Relative);
    if (element.Offset() != 0) {
        index = t.Compute(IADD, {index, IntLiteral(element.Offset())});
    }
    return t.Compute(UMIN, {index, IntLiteral(kFarthestConstantIndex)});
}

// A slot chosen at run time past the application's 0 to 13 reads as an empty slot, 0 (Direct3D 11.3, 7.11.2), where
// 14 and 15 would read the class instances and immediate constants that the driver keeps there.
ValueNumber ApplicationConstantSlot(CSerialTranslator& t, ValueNumber slot)
{
    const ValueNumber past = EmitOnOneDword(t, IADD, slot, kSlotsPastTheDriversOwn);
    return EmitOnOneDwordOfTwo(t, OR, slot, EmitOnOneDword(t, AND, past, kSlotsPastTheDriversOwnMask));
}

void LoadConstant(CSerialTranslator& t, const SSerialValue& result, const SILRegister& name, uint32_t component)
{
    const bool isDynamic = name.Outer.Relative.has_value();
    const ValueNumber slot = isDynamic ? ApplicationConstantSlot(t, LoadUniformIndex(t, name.Outer)) : 0;
    const auto appendLoad = [&](DataMovementOp opcode, uint32_t size, ValueNumber destination) -> auto&
    {
        auto& load = t.Append(CreateDataMovementInstruction(t.GetLIRContext(), opcode, t.GetExecWidth(), size,
                                                            {.DynamicSurfaceIndex = isDynamic}));
        if (load.UsesMessageRegisters()) {
            load.SetSource(0, t.Symbols.HeaderValue);
        }
        if (isDynamic) {
            load.SetSourceFixedRegister(load.GetSourceCount() - 1, slot, 0);
        }
        load.Attributes().SurfaceIndex = name.Register;
        load.Attributes().ConstantOffset = opcode == LOADBLOCKCONSTANT_I ? 0 : component;
        // A relative index has its offset added already.
        load.RecordSourceLiteral(0, name.Element.Relative ? 0 : name.Element.Offset());
        load.SetDestination(0, destination);
        return load;
    };

    if (name.Element.Relative) {
        const SSerialValue dwords = t.NewValue();
        t.Alu(SHL, dwords, {BoundedConstantIndex(t, name.Element), IntLiteral(2)});
        t.ForEachInstance([&] {
            auto& load = appendLoad(LOADSCATTEREDCONSTANT, t.GetRegisterCount(), t.At(result));
            load.SetSource(load.GetAddressSource(), t.At(dwords));
        });
    } else if (t.IsWelk() && t.Decomposer.IsInConditional()) {
        t.ForEachInstance([&] { appendLoad(LOADSCATTEREDCONSTANT_I, t.GetRegisterCount(), t.At(result)); });
    } else {
        t.ForEachInstance([&] {
            auto& load = appendLoad(LOADBLOCKCONSTANT_I, 1, t.Symbols.NewValue());
            load.SetChannelGroup(t.IsWelk() ? t.GetChannelGroup() : 0);
            t.Replicate(result, load.Destination().Value(), component);
        });
    }
}

void LoadComponent(CSerialTranslator& t, const SSerialValue& result, const SILRegister& name, uint32_t component)
{
    using enum ILRegisterType;
    if (const auto value = FindRegister(t, name, component)) {
        return t.Move(result, *value);
    }
    switch (name.Type) {
    case Input:
        if (!name.Element.Relative) {
            return t.Fail();
        }
        return (t.Stage.NeedsIndexedInputCopy() ? ReadScratch : GatherInput)(t, result, name, component);
    case Temporary:
        ReadScratch(t, result, name, component);
        return ZeroPastArray(t, result, name);
    case Output:
        return ReadScratch(t, result, name, component);
    case ConstantBuffer:
        return LoadConstant(t, result, name, component);
    case Internal:
        return t.Replicate(result, t.Symbols.ConstantRegisterValues[name.Register],
                           name.Register % 2 * kComponentCount + component);
    case Sampler:
    case Resource:
        return LoadBindingIndex(t, result, name);
    case CycleCounter:
        return t.Replicate(result, t.ReadCycleCounter(), component);
    case Rasterizer:
        return;
    default:
        return t.Fail();
    }
}

} // namespace

ValueNumber CSerialTranslator::ReadCycleCounter()
{
    // Only shaders of model 5 read the counter, and Welk runs none.
    if (IsWelk()) {
        Fail();
    } else if (m_CycleCounter == 0) {
        m_CycleCounter = Symbols.NewValue();
        GetList()
            .Append(CreateDebugInstruction(GetLIRContext(), Stage.GetExecWidth(), 1, {}))
            .SetDestination(0, m_CycleCounter);
    }
    return m_CycleCounter;
}

// Dword 2 of a compute thread's header holds what a message would take for an offset.
ValueNumber CSerialTranslator::EmitReplaceSubregister()
{
    if (!Decomposer.IsRyssCompute()) {
        return Symbols.HeaderValue;
    }
    auto& replace = GetList().Append(CreateCSALUInstruction(GetLIRContext(), REPLACE_SUBREG, 8, 1));
    replace.Flags() = kNoMaskFlags;
    replace.SetSource(0, Decomposer.GetScratchHeader());
    replace.RecordSourceLiteral(0, 2);
    replace.RecordSourceLiteral(1, 0);
    replace.SetDestination(0, Symbols.NewValue());
    return replace.Destination().Value();
}

ValueNumber CSerialTranslator::ReadActiveChannel(const SSerialValue& value)
{
    const auto append = [&](DataMovementOp opcode, uint32_t size) -> COrvLIRInstruction& {
        return GetList().Append(CreateDataMovementInstruction(GetLIRContext(), opcode, GetDispatchWidth(), size));
    };
    append(GET_ACTIVE_CHANNEL, 1).SetDestination(0, Symbols.ActiveChannelValue);

    COrvLIRInstruction& pick = append(GET_VALUE_FROM_ACTIVE_CHANNEL, GetShape().Halves);
    const uint32_t instances = pick.GetSourceCount() - 1;
    for (uint32_t instance = 0; instance < instances; ++instance) {
        pick.SetSource(instance, value.First[instance]);
    }
    pick.SetSource(instances, Symbols.ActiveChannelValue);
    for (SLIRDestination& destination : pick.Destinations()) {
        destination.SetConsecutive(Symbols.NewValue(destination.Size()));
    }
    return pick.Destination().Value();
}

SSerialValue CSerialTranslator::Source(uint32_t source, uint32_t channel) const
{
    return WithModifiers(SourceChannel(source, channel), Instruction.Sources[source]);
}

SSerialValue CSerialTranslator::LoadSource(uint32_t source, uint32_t channel)
{
    const SILSource& operand = Instruction.Sources[source];
    if (operand.IsLiteral()) {
        Move(SourceChannel(source, channel), IntLiteral(operand.LiteralValue(channel)));
    } else {
        LoadComponent(*this, SourceChannel(source, channel), operand, operand.Swizzle[channel]);
    }
    return Source(source, channel);
}

SSerialValue CSerialTranslator::ReadSource(uint32_t source, uint32_t channel)
{
    const SILSource& operand = Instruction.Sources[source];
    const std::optional<SSerialValue> value = operand.IsLiteral()
                                                  ? IntLiteral(operand.LiteralValue(channel))
                                                  : FindRegister(*this, operand, operand.Swizzle[channel]);
    return value ? WithModifiers(*value, operand) : LoadSource(source, channel);
}

void CSerialTranslator::LoadSourceChannels(uint32_t source, ComponentMask channels)
{
    ForEachComponent(channels, [&](uint32_t channel) { LoadSource(source, channel); });
}

SSerialValue CSerialTranslator::LoadModifiedSource(uint32_t source, uint32_t channel, SerialOp move)
{
    const SSerialValue value = LoadSource(source, channel);
    if (value.HasModifier()) {
        Move(value, value, move);
    }
    return value.Plain();
}

SSerialValue CSerialTranslator::SourcePredicate(uint32_t source, uint32_t channel) const
{
    return ConditionRegister(*this, Instruction.Sources[source].Swizzle[channel]);
}

std::optional<SSerialValue> CSerialTranslator::InstructionPredicate(uint32_t channel) const
{
    if (const std::optional<SILPredicate>& predicate = Instruction.Predicate) {
        return ConditionRegister(*this, predicate->Swizzle[channel]).NegatedIf(predicate->Negate);
    }
    return std::nullopt;
}

SSerialValue CSerialTranslator::LoadDestinationChannel(uint32_t destination, uint32_t channel)
{
    const SILDestination& operand = Instruction.Destinations[destination];
    const SSerialValue result = Result(destination, channel);
    MayLiveInScratch(operand) ? LoadComponent(*this, result, operand, channel) : Fail();
    return result;
}

SSerialResult CSerialTranslator::FinalResult(uint32_t destination, uint32_t channel)
{
    return {Instruction.Predicate ? LoadDestinationChannel(destination, channel) : Result(destination, channel),
            Instruction.Destinations[destination].Saturate, InstructionPredicate(channel)};
}

void CSerialTranslator::MergeResult(uint32_t destination, uint32_t channel, const SSerialValue& value)
{
    SSerialResult result = FinalResult(destination, channel);
    result.Saturate = false;
    Move(result, value);
}

void CSerialTranslator::StoreDestinationChannel(uint32_t destination, uint32_t channel, const SSerialValue& value)
{
    const SILDestination& operand = Instruction.Destinations[destination];
    if (operand.Is(ILRegisterType::Condition)) {
        CopyFlag(ConditionRegister(*this, channel), value);
    } else if (!MayLiveInScratch(operand)) {
        Fail();
    } else if (const auto registers = FindRegister(*this, operand, channel)) {
        Move(*registers, value);
    } else {
        WriteScratch(*this, operand, channel, value);
    }
}

void CSerialTranslator::StoreDestination(uint32_t destination)
{
    const SILDestination& operand = Instruction.Destinations[destination];
    if (operand.Is(ILRegisterType::Condition)) {
        return Fail();
    }
    ForEachComponent(operand.Mask, [&](uint32_t channel) {
        StoreDestinationChannel(destination, channel, Result(destination, channel));
    });
}

void CSerialTranslator::StoreDestinations()
{
    for (uint32_t destination = 0; destination < Instruction.Destinations.size(); ++destination) {
        StoreDestination(destination);
    }
}

ComponentMask CSerialTranslator::WrittenChannels() const
{
    ComponentMask channels = 0;
    for (const SILDestination& destination : Instruction.Destinations) {
        channels = UnionChannelMasks(channels, destination.Mask);
    }
    return channels;
}

} // namespace Orrin3D
