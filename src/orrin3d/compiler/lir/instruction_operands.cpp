// The operands of COrvLIRInstruction: their layout, the edits, and the implicit sources of partial writes.

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/records/constant_map.h"

namespace Orrin3D {

namespace {

// The sign of a 32-bit float, and of a two's complement integer.
constexpr uint32_t kSignBit = 0x80000000;

// Appends an operand with the given number of value slots and hands it back so that the caller can
// set its other fields.
template <typename Operands>
auto& AddOperand(Operands& operands, uint32_t components)
{
    operands.resize(operands.size() + 1);
    operands.back().Values.resize(components);
    return operands.back();
}

// The value list that holds a flat position, which becomes the index within it.
template <typename Flags, typename Registers>
auto& Locate(Flags& flags, Registers& registers, uint32_t& position)
{
    // The loop has no end of its own, so the position must be below the total number of values.
    // Flag operands are counted first and empty lists are stepped over: with one flag value and
    // register lists of 2 and 3 values, position 4 becomes 3, then 1, the second value of the
    // second list.
    for (uint32_t i = 0;; ++i) {
        auto& values = (i < flags.size() ? flags[i] : registers[i - flags.size()]).Values;
        if (position < values.size()) {
            return values;
        }
        position -= values.size();
    }
}

uint32_t CountExplicit(std::span<const SLIRSource> sources)
{
    return static_cast<uint32_t>(std::ranges::count(sources, false, &SLIRSource::Implicit));
}

const SLIRSource* ImplicitSource(std::span<const SLIRSource> sources, uint32_t ordinal)
{
    // Relies on the implicit sources standing behind all explicit ones. With 2 explicit sources,
    // ordinal 1 is index 3; a null result means that the instruction has no such implicit source.
    const uint32_t index = CountExplicit(sources) + ordinal;
    return index < sources.size() ? &sources[index] : nullptr;
}

// The constant that all components of a source hold.
template <typename Find>
std::optional<uint32_t> CommonConstant(const SLIRSource& source, ConstantType type, Find find)
{
    // An empty source is turned away first, because Value() would read as value 0 and might find a
    // constant that the source does not hold.
    const std::optional<uint32_t> constant = source.IsEmpty() ? std::nullopt : find(source.Value());
    if (!constant || !std::ranges::all_of(source.Values, [&](ValueNumber value) { return find(value) == constant; })) {
        return std::nullopt;
    }
    // The modifiers are already part of the result, so whoever puts it in place of the source must
    // not apply them again.
    return ApplySourceModifiers(*constant, type, source.Absolute, source.Negate);
}

} // namespace

uint32_t ApplySourceModifiers(uint32_t constant, ConstantType type, bool absolute, bool negate)
{
    if (type == ConstantType::Float) {
        // The absolute value is taken before the negation, so both together always set the sign
        // bit: 0x40000000 (2.0) becomes 0xC0000000 (-2.0).
        return (absolute ? constant & ~kSignBit : constant) ^ (negate ? kSignBit : 0);
    }
    if (type == ConstantType::Signed) {
        // Unsigned arithmetic keeps the negation defined for every input: 0xFFFFFFFB (-5) becomes
        // 5, while 0x80000000 has no positive counterpart and stays as it is.
        const uint32_t magnitude = absolute && (constant & kSignBit) ? 0 - constant : constant;
        return negate ? 0 - magnitude : magnitude;
    }
    // For the remaining types both modifiers are ignored.
    return constant;
}

SLIRSource& COrvLIRInstruction::AddSource(uint32_t components)
{
    return AddOperand(m_Sources, components);
}

void COrvLIRInstruction::AddSources(uint32_t count, uint32_t components)
{
    for (uint32_t i = 0; i < count; ++i) {
        AddSource(components);
    }
}

void COrvLIRInstruction::AddFlagSource(uint32_t components)
{
    AddOperand(m_FlagSources, components);
}

void COrvLIRInstruction::AddPredicate()
{
    // A predicated instruction reads its predicate from flag source 0, so this has to run before
    // any other flag source is added.
    AddFlagSource();
    m_Predicated = true;
}

void COrvLIRInstruction::AddDestination(uint32_t components)
{
    AddOperand(m_Destinations, components);
}

void COrvLIRInstruction::AddFixedDestination(uint32_t components)
{
    AddOperand(m_Destinations, components).Fixed = true;
}

void COrvLIRInstruction::AddFlagDestination(uint32_t components)
{
    AddOperand(m_FlagDestinations, components);
}

void COrvLIRInstruction::ReserveLiterals(uint32_t slots)
{
    // Only ever grows, so literals that are already recorded survive a smaller request.
    m_Literals.resize(std::max(slots, m_Literals.size()));
}

uint32_t COrvLIRInstruction::GetExplicitSourceCount() const
{
    return CountExplicit(m_Sources);
}

uint32_t COrvLIRInstruction::CountNonFixedDestinations() const
{
    return static_cast<uint32_t>(std::ranges::count(m_Destinations, false, &SLIRDestination::Fixed));
}

void COrvLIRInstruction::AssignDestinationValues(const std::function<ValueNumber()>& nextValue)
{
    for (SLIRDestination& destination : m_Destinations) {
        if (destination.Fixed) {
            std::ranges::generate(destination.Values, std::cref(nextValue));
        }
    }
}

void COrvLIRInstruction::AssignDestinationValues(ValueNumber& counter)
{
    AssignDestinationValues([&] { return counter++; });
}

void COrvLIRInstruction::AssignDestinationsFromTable(std::span<const ValueNumber> table, ValueNumber limit)
{
    size_t next = 0;
    AssignDestinationValues([&] {
        // An entry at or above the limit is used up but yields 0, as does a table that has run
        // out: {5, 9} with limit 8 gives 5, 0, and 0 from then on.
        const ValueNumber value = next < table.size() ? table[next++] : 0;
        return value < limit ? value : 0;
    });
}

Status COrvLIRInstruction::CopySourceOperand(const COrvLIRInstruction& other, uint32_t from, uint32_t to)
{
    // Copies where the operand is read from, not its modifiers or swizzle. Scalar and replicated
    // sources hold a single value and so fit a target of any size; others need equal sizes. On
    // failure the target is unchanged.
    const SLIRSource& source = other.Source(from);
    if (source.Scalar) {
        SetSourceFixedRegister(to, source.Value(), source.SubRegister);
    } else if (source.Replicated) {
        SetSourceFixedRegisterReplicated(to, source.Value(), source.SubRegister);
    } else if (source.Size() == Source(to).Size()) {
        Source(to).Values = source.Values;
    } else {
        return Status::Failed;
    }
    return Status::Success;
}

Status COrvLIRInstruction::CopyDestinationOperand(const COrvLIRInstruction& other, uint32_t from, uint32_t to)
{
    if (other.Destination(from).Size() != Destination(to).Size()) {
        return Status::Failed;
    }
    // Only the values are taken over; the target keeps its own masks and saturation.
    Destination(to).Values = other.Destination(from).Values;
    return Status::Success;
}

void COrvLIRInstruction::SetSourceFixedRegister(uint32_t i, ValueNumber value, uint32_t subRegister)
{
    // The list shrinks to one value, which Value() then supplies for every component. This also
    // lowers the flat positions of the sources behind it.
    Source(i).Values = {value};
    Source(i).SubRegister = subRegister;
    Source(i).Scalar = true;
}

void COrvLIRInstruction::SetSourceFixedRegisterReplicated(uint32_t i, ValueNumber value, uint32_t subRegister)
{
    Source(i).Values = {value};
    Source(i).SubRegister = subRegister;
    Source(i).Replicated = true;
}

void COrvLIRInstruction::SetSourceFromAccumulator(uint32_t i)
{
    // Without values the source takes up no flat positions and names no register.
    Source(i).Values.clear();
    Source(i).FromAccumulator = true;
}

void COrvLIRInstruction::SwapSources(uint32_t i, uint32_t j)
{
    // The literal list may be shorter than the source list, so both slots must exist before they
    // are exchanged.
    ReserveLiterals(std::max(i, j) + 1);
    std::swap(m_Sources[i], m_Sources[j]);
    std::swap(m_Literals[i], m_Literals[j]);
}

uint32_t COrvLIRInstruction::CountLiteralSources() const
{
    return static_cast<uint32_t>(std::ranges::count_if(m_Literals, [](const auto& slot) { return slot.has_value(); }));
}

void COrvLIRInstruction::SetSourceLiteral(uint32_t i, uint32_t value)
{
    // A slot that already holds a literal keeps it, and the new value is ignored.
    if (IsSourceLiteral(i)) {
        return;
    }
    RecordSourceLiteral(i, value);
    // Slots past the explicit sources stand for immediates without a register operand, so there is
    // nothing to clear. Otherwise the whole source is reset, modifiers included, since the
    // constant lookups have already applied those to the value.
    if (i < GetExplicitSourceCount()) {
        Source(i) = {};
    }
}

void COrvLIRInstruction::MakeSourceLiteral(uint32_t i, uint32_t value, COrvSSAMappingTable& table)
{
    // Has to come first, while the source still lists the values it was registered with; setting
    // the literal empties that list.
    UnregisterFromValueTables(table);
    SetSourceLiteral(i, value);
    RegisterInValueTables(table);
}

// Fills the slot without touching the source of the same number, which instructions need whose
// immediates are numbered apart from their sources.
void COrvLIRInstruction::RecordSourceLiteral(uint32_t slot, uint32_t value)
{
    ReserveLiterals(slot + 1);
    m_Literals[slot] = value;
}

void COrvLIRInstruction::ClearSourceLiteral(uint32_t i, uint32_t components)
{
    if (IsSourceLiteral(i)) {
        // The literal had emptied the value list, so it is sized again here; the caller still has
        // to fill in the values.
        Source(i).Values.resize(components);
        m_Literals[i].reset();
    }
}

std::optional<uint32_t> COrvLIRInstruction::LookupSourceConstant(uint32_t i, ConstantType type,
                                                                 const COrvRegImmedMap& map) const
{
    return CommonConstant(Source(i), type, [&](ValueNumber value) { return map.FindConstant(value); });
}

std::optional<uint32_t> COrvLIRInstruction::LookupSourceChannelConstant(uint32_t i, uint32_t channel, ConstantType type,
                                                                        const COrvRegImmedMap& map) const
{
    return CommonConstant(Source(i), type, [&](ValueNumber value) { return map.FindChannelConstant(value, channel); });
}

void COrvLIRInstruction::ForwardConstants(COrvRegImmedMap& map) const
{
    // Pairs sources and destinations by flat position, flags included. The smaller count bounds
    // both lookups, as Locate must not be given a position past the end.
    for (uint32_t position = std::min(GetSourceValueCount(), GetDestinationValueCount()); position-- > 0;) {
        map.CopyConstants(SourceValue(position), DestinationValue(position));
    }
}

uint32_t COrvLIRInstruction::GetSourceValueCount() const
{
    uint32_t count = 0;
    ForEachSourceValue([&](ValueNumber) { ++count; });
    return count;
}

uint32_t COrvLIRInstruction::GetDestinationValueCount() const
{
    uint32_t count = 0;
    ForEachDestinationValue([&](ValueNumber) { ++count; });
    return count;
}

ValueNumber& COrvLIRInstruction::SourceValue(uint32_t position)
{
    // Locate reduces position to an index within the list it returns, so the next line must use
    // the changed variable.
    CValueList& values = Locate(m_FlagSources, m_Sources, position);
    return values[position];
}

ValueNumber COrvLIRInstruction::SourceValue(uint32_t position) const
{
    // The cast is harmless, since the other overload only looks the value up and this one returns
    // a copy.
    return const_cast<COrvLIRInstruction*>(this)->SourceValue(position);
}

ValueNumber& COrvLIRInstruction::DestinationValue(uint32_t position)
{
    CValueList& values = Locate(m_FlagDestinations, m_Destinations, position);
    return values[position];
}

ValueNumber COrvLIRInstruction::DestinationValue(uint32_t position) const
{
    return const_cast<COrvLIRInstruction*>(this)->DestinationValue(position);
}

void COrvLIRInstruction::RemoveSourceValue(uint32_t position)
{
    // Positions past the end are ignored here, before Locate would run beyond the lists.
    if (position < GetSourceValueCount()) {
        CValueList& values = Locate(m_FlagSources, m_Sources, position);
        values.erase(position);
    }
}

void COrvLIRInstruction::RemoveDestinationValue(uint32_t position)
{
    if (position >= GetDestinationValueCount()) {
        return;
    }
    CValueList& values = Locate(m_FlagDestinations, m_Destinations, position);
    values.erase(position);
}

void COrvLIRInstruction::SetRemovableSourceValue(uint32_t position, bool inPlace)
{
    // The marks are bits of a 64-bit mask, so later positions cannot be marked and are ignored.
    // The exclusive or runs only when the bit differs, and therefore sets or clears it as asked.
    if (position < 64 && m_Message.IsInPlace(position) != inPlace) {
        m_Message.InPlaceSources ^= uint64_t{1} << position;
    }
}

void COrvLIRInstruction::RemoveMarkedSourceValues()
{
    // Goes from the back, because erasing a value moves all later ones down while the marks still
    // refer to the old positions.
    for (uint32_t position = GetSourceValueCount(); position-- > 0;) {
        if (m_Message.IsInPlace(position)) {
            RemoveSourceValue(position);
        }
    }
}

void COrvLIRInstruction::DropDestinationValues()
{
    if (m_Message.DestinationCount != 0 || m_WritesAccumulator) {
        // From the back again, so that each position still exists when its turn comes. The
        // operands themselves stay, only without values.
        for (uint32_t position = GetDestinationValueCount(); position-- > 0;) {
            RemoveDestinationValue(position);
        }
    }
}

bool COrvLIRInstruction::HasPartialDestinationWrite() const
{
    // Fixed destinations do not count, since nothing of them is preserved.
    return std::ranges::any_of(m_Destinations,
                               [](const auto& written) { return !written.Fixed && written.IsPartial(); });
}

void COrvLIRInstruction::AddImplicitSourcesForPartialWrites()
{
    // A second call must not append the sources again, nor may one that follows
    // CopyImplicitSources.
    const bool hasThem = ImplicitSource(m_Sources, 0) || ImplicitSource(m_FlagSources, 0);
    const bool needsThem = m_Predicated || HasPartialDestinationWrite() ||
                           std::ranges::any_of(m_FlagDestinations, &SLIRDestination::IsPartial);
    if (hasThem || !needsThem) {
        return;
    }
    const auto previousValue = [&](const SLIRDestination& destination) {
        SLIRSource source;
        // The source starts with the destination's own value numbers, which before the write still
        // name the old contents.
        source.Values = destination.Values;
        source.Implicit = true;
        if (!destination.IsEmpty()) {
            // A predicate may switch off any channel, so all of them are carried over. Without
            // one, only the channels left unwritten are: a write of x and y preserves z and w. An
            // empty destination keeps the default of none.
            source.PreservedChannels = m_Predicated ? kMaskXYZW : kMaskXYZW & ~destination.EffectiveMask();
        }
        return source;
    };
    for (const SLIRDestination& flag : m_FlagDestinations) {
        m_FlagSources.push_back(previousValue(flag));
        // One value is enough for a flag's previous contents; an empty flag destination stays
        // empty.
        m_FlagSources.back().Values.resize(std::min(flag.Size(), 1u));
    }
    // Every destination that is not fixed gets a source, even one that is written in full, because
    // FindPreviousValue matches them by their order.
    for (const SLIRDestination& destination : m_Destinations) {
        if (!destination.Fixed) {
            m_Sources.push_back(previousValue(destination));
        }
    }
}

void COrvLIRInstruction::CopyImplicitSources(const COrvLIRInstruction& other)
{
    // Depends on the implicit sources coming last. Those of the flags are not copied.
    for (const SLIRSource& source : other.Sources().subspan(other.GetExplicitSourceCount())) {
        m_Sources.push_back(source);
        // With no value left there is nothing to carry over, and a zero mask makes IsSourceUnused
        // report the source.
        m_Sources.back().PreservedChannels = source.IsEmpty() ? 0 : source.PreservedChannels;
    }
}

const SLIRSource* COrvLIRInstruction::FindPreviousValue(uint32_t destination) const
{
    if (IsFixedDestination(destination)) {
        return nullptr;
    }
    // Fixed destinations have no implicit source and must not be counted: in the order result,
    // fixed, result, the last one has ordinal 1, not 2.
    const auto ordinal = std::ranges::count(Destinations().first(destination), false, &SLIRDestination::Fixed);
    return ImplicitSource(m_Sources, static_cast<uint32_t>(ordinal));
}

SLIRSource* COrvLIRInstruction::FindPreviousValue(uint32_t destination)
{
    return const_cast<SLIRSource*>(std::as_const(*this).FindPreviousValue(destination));
}

const SLIRSource* COrvLIRInstruction::FindPreviousFlagValue(uint32_t flagDestination) const
{
    // Here the index is the ordinal, since each flag destination received a source.
    return ImplicitSource(m_FlagSources, flagDestination);
}

SLIRSource* COrvLIRInstruction::FindPreviousFlagValue(uint32_t flagDestination)
{
    return const_cast<SLIRSource*>(std::as_const(*this).FindPreviousFlagValue(flagDestination));
}

bool COrvLIRInstruction::SourceReadsUnwrittenChannel() const
{
    // The channels read by all sources are pooled, so one source is enough to make the answer true
    // for every destination. If a source reads x and w and a destination writes only x, w remains
    // and the result is true.
    uint32_t read = 0;
    for (const SLIRSource& source : m_Sources) {
        read |= source.Swizzle.Reads();
    }
    return std::ranges::any_of(m_Destinations, [&](const SLIRDestination& destination) {
        return !destination.IsEmpty() && (read & ~destination.EffectiveMask()) != 0;
    });
}

bool COrvLIRInstruction::IsSourceUnused(uint32_t i, uint32_t) const
{
    // An implicit source that preserves no channel adds nothing to the destination, whereas an
    // explicit one is never reported here.
    return Source(i).Implicit && Source(i).PreservedChannels == 0;
}

bool COrvLIRInstruction::IsLeadingSourceUnused(uint32_t flagSource) const
{
    return FlagSource(flagSource).Implicit && FlagSource(flagSource).PreservedChannels == 0;
}

bool COrvLIRInstruction::IsChannelMaskable(uint32_t destination, bool isFlag) const
{
    // The destination index is tested only for registers, as it would otherwise pick an unrelated
    // register destination for a flag.
    return Has(LIRTrait::MaskableDestinations) && (isFlag || !IsFixedDestination(destination));
}

bool COrvLIRInstruction::IsChannelMaskableInPass(uint32_t destination, bool isFlag) const
{
    // The default makes no exception; an override can exempt destinations, as the parallel ALU
    // instruction does for some multiplications and math functions.
    return IsChannelMaskable(destination, isFlag);
}

} // namespace Orrin3D
