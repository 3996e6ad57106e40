/*
 * Turns operand regions into one instruction for each instance and written channel. Binding puts
 * the registers or literals of the translator's sources and results into the columns of regions;
 * an emitter then walks the positions of its result, asks each region for the register that fits
 * the current row, column and half, and appends to the translator. The regions are the shared
 * state: reading a component or taking it as a result changes what later emitters find there. So
 * sources are bound first, results are taken after the sources of the same instruction are read,
 * and Store comes last.
 */
#include "orrin3d/compiler/decomposer/serial/region_emitters.h"

#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/common/split_join.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {
namespace {

// A channel of a source as a value, split or joined for the position; by default the current channel.
SSerialValue ValueOf(CSerialTranslator& t, const SSourceOperand& source, std::optional<uint32_t> channel = {})
{
    // An operand from LiteralOperand has no region and so no current column; it is read at channel
    // 0 unless the caller names another.
    const uint32_t wanted = channel.value_or(source.Region ? source.Region->GetCurrentColumn() : 0);
    SSerialValue value = {.Negate = source.Negate, .Absolute = source.Absolute};
    if (IsLiteralOperand(source)) {
        value.Literal = GetOperandImmediate(source, wanted);
    } else {
        // The swizzle is applied here, on top of whatever column the region stands at. The
        // component has to be extracted before its register is asked for, since extraction may
        // have to split or join it for this position.
        source.Region->ExtractOperandComponent(source.Swizzle[wanted]);
        // CSerialTranslator::At adds the half again.
        value.First.fill(source.Region->GetComponentValueAtColumn(source.Swizzle[wanted]) - t.GetHalf());
    }
    return value;
}

// Gives the current component as a destination. It is marked available before ValueOf extracts it,
// because the instruction about to be appended is what defines it.
SSerialResult ResultOf(CSerialTranslator& t, const SDestinationOperand& result)
{
    COrvOperandRegion& region = *result.Region;
    const uint32_t column = region.GetCurrentColumn();
    region.SetOperandComponentAvailable(region.GetCurrentRow(), column);
    SSerialResult value(ValueOf(t, {&region}, column), result.Saturate);
    if (const COrvOperandRegion* predicate = result.Predicate) {
        // The flag of each instance is taken from the same column as the result. The region keeps
        // the flag as it was computed, and its inversion is only a note, which is put on the value
        // here.
        value.Predicate = t.PerInstance([&](uint32_t row) {
                               return predicate->GetOperandComponentValue(row, column, 0);
                           }).NegatedIf(predicate->Notes().Inverted);
    }
    return value;
}

// Visits instances outside and channels inside. A region of one row is emitted for the first
// instance alone. A region of one column runs the body once, without looking at the write mask,
// and so keeps the channel of a ForEachChannel around it.
template <typename Body>
void ForEachPosition(CSerialTranslator& t, const SDestinationOperand& result, Body&& body)
{
    t.ForEachGroup({.FirstInstanceOnly = result.Region->GetRowCount() == 1},
                   [&] { result.Region->GetColumnCount() > 1 ? t.ForEachChannel(result.WriteMask, body) : body(); });
}

void EmitOperation(CSerialTranslator& t, SerialOp opcode, std::initializer_list<SDestinationOperand> results,
                   CRegionSources sources)
{
    ForEachPosition(t, *results.begin(), [&] {
        auto alu = CreateCSALUInstruction(t.GetLIRContext(), opcode, t.GetExecWidth(), t.GetRegisterCount(),
                                          results.begin()->Predicate != nullptr);
        // Sources go before results: a region may be both, as in an accumulating add, and its old
        // value must be looked up before the component is taken as a result.
        for (uint32_t i = 0; const SSourceOperand& source : sources) {
            t.SetAluSource(*alu, opcode, i++, ValueOf(t, source));
        }
        for (uint32_t i = 0; const SDestinationOperand& result : results) {
            SetDestinationChannelFromOperand(*alu, i++, result);
        }
        // Appended last, so that a split or join which a source needed already stands before the
        // instruction that reads it.
        t.Append(std::move(alu));
    });
}

void EmitModifiedMove(CSerialTranslator& t, const SDestinationOperand& result, const SSourceOperand& source,
                      SerialOp opcode)
{
    ForEachPosition(t, result, [&] {
        // Read into a local first. As two arguments of one call, the source and the result could
        // be evaluated in either order, and they may share a region.
        const SSerialValue value = ValueOf(t, source);
        t.Move(ResultOf(t, result), value, opcode);
    });
}

// BindValue keeps registers or literals but no modifiers, so they travel in the operand. The
// swizzle stays at its default because the columns were bound after the source's own swizzle,
// which must not be applied twice.
SSourceOperand WithModifiers(COrvOperandRegion& region, const SILSource& source)
{
    return {.Region = &region, .Negate = source.Negate, .Absolute = source.Absolute};
}

// A message has one index for all instances.
void BindIndex(CSerialTranslator& t, uint32_t source, COrvOperandRegion& region)
{
    const SILSource& operand = t.Instruction.Sources[source];
    // Register 3 with an offset of 2 gives the literal 5. A relative index gives a register
    // instead, and that of the first instance then stands for every instance.
    SSerialValue index = IntLiteral(operand.Register + operand.Element.Offset());
    if (operand.Element.Relative) {
        index = t.LoadSource(source, 0);
        index.First.fill(index.First[0]);
    }
    BindValue(region, 0, index);
}

} // namespace

// A literal becomes a note for its column and needs no registers, the same in each row. The
// Immediate note covers the whole region, not one column.
void BindValue(COrvOperandRegion& region, uint32_t column, const SSerialValue& value)
{
    if (value.Literal) {
        region.Notes().Immediate = true;
        region.Notes().Immediates[column] = *value.Literal;
        return;
    }
    region.SetForm(RegionForm::Registers);
    for (uint32_t row = 0; row < region.GetRowCount(); ++row) {
        for (uint32_t pair = 0; pair < region.GetPairCount(); ++pair) {
            // The registers of a wide value are consecutive: one that starts at 40 and has two
            // parts gets 40 and 41.
            region.SetComponentRegister(row, column, pair, value.First[row] + pair);
        }
    }
}

SSourceOperand BindSourceOperand(CSerialTranslator& t, uint32_t source, COrvOperandRegion& region,
                                 ComponentMask channels)
{
    using enum ILRegisterType;
    const SILSource& operand = t.Instruction.Sources[source];
    if (operand.Is(Sampler) || operand.Is(Resource) || operand.Is(UnorderedAccessView)) {
        BindIndex(t, source, region);
        return {&region};
    }
    region.Notes().Bound = true;
    // Channels beyond the region's columns are dropped: one column gives the mask 1 and binds x
    // alone, four give 15.
    t.ForEachComponent(channels & ((1u << region.GetColumnCount()) - 1),
                       [&](uint32_t c) { BindValue(region, c, t.ReadSource(source, c)); });
    return WithModifiers(region, operand);
}

// The channel lands in column 0 and the operand replicates that column, so an emitter reads it
// whatever channel it is at.
SSourceOperand BindSourceChannel(CSerialTranslator& t, uint32_t source, uint32_t channel, COrvOperandRegion& region)
{
    region.Notes().Bound = true;
    BindValue(region, 0, t.ReadSource(source, channel));
    return ChannelOf(WithModifiers(region, t.Instruction.Sources[source]), 0);
}

CRegionResult::CRegionResult(CSerialTranslator& t, uint32_t destination)
    : m_Translator(t), m_Destination(destination), m_Values(COrvOperandRegion::Vector(t))
{
    const SILDestination& operand = t.Instruction.Destinations[destination];
    // Region, and Predicate below, point at members of this object. A copy would still point into
    // the one it was made from, so the result has to stay where it was built.
    Region = &m_Values;
    WriteMask = operand.Mask;
    Saturate = operand.Saturate;
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        // Each column gets a register, also those outside the write mask, so none is left unbound.
        BindValue(m_Values, c, operand.Writes(c) ? t.FinalResult(destination, c).Value : t.Result(destination, c));
    }
    if (t.Instruction.Predicate) {
        Predicate = &m_Predicate.emplace(t, t.GetShape().Instances, 1, kComponentCount);
        for (uint32_t c = 0; c < kComponentCount; ++c) {
            BindValue(*m_Predicate, c, *t.InstructionPredicate(c));
        }
        // Has to follow the loop, because BindValue sets the form to Registers whenever it binds a
        // register.
        m_Predicate->SetForm(RegionForm::Flags);
        m_Predicate->Notes().Inverted = t.Instruction.Predicate->Negate;
    }
}

void CRegionResult::Store()
{
    m_Values.FlushRegionJoins();
    m_Translator.StoreDestination(m_Destination);
}

void EmitCSALU(CSerialTranslator& t, SerialOp opcode, const SDestinationOperand& result, CRegionSources sources)
{
    EmitOperation(t, opcode, {result}, sources);
}

void EmitCSALUDualDestination(CSerialTranslator& t, SerialOp opcode, const SDestinationOperand& first,
                              const SDestinationOperand& second, CRegionSources sources)
{
    EmitOperation(t, opcode, {first, second}, sources);
}

void EmitModifiedIntegerMove(CSerialTranslator& t, const SDestinationOperand& result, const SSourceOperand& source)
{
    EmitModifiedMove(t, result, source, SerialOp::IMOV);
}

void EmitModifiedFloatMove(CSerialTranslator& t, const SDestinationOperand& result, const SSourceOperand& source)
{
    EmitModifiedMove(t, result, source, SerialOp::FMOV);
}

SSerialValue EmitCSComparison(CSerialTranslator& t, SerialOp opcode, const SSourceOperand& a, LIRCondition condition,
                              const SSourceOperand& b)
{
    SSerialValue flag;
    t.ForEachInstance([&] {
        const SSerialValue left = ValueOf(t, a), right = ValueOf(t, b);
        // Compare runs once per instance, and only the entry of that instance is kept; after the
        // loop the value names the flag of each.
        flag.First[t.GetInstance()] = t.Compare(opcode, left, condition, right).First[t.GetInstance()];
    });
    return flag;
}

void EmitCSSelect(CSerialTranslator& t, SerialOp opcode, const SDestinationOperand& result, const SSerialValue& flag,
                  const SSourceOperand& a, const SSourceOperand& b)
{
    ForEachPosition(t, result, [&] {
        const SSerialValue first = ValueOf(t, a), second = ValueOf(t, b);
        const SSerialResult target = ResultOf(t, result);
        // The select already depends on a flag of its own, so under a predicate it writes a new
        // value, and a predicated move copies that to the result. Saturation is applied by the
        // select, and the move needs none. The sources are read before the result is taken, since
        // either may be the result's own region.
        const SSerialValue selected = target.Predicate ? t.NewValue() : target.Value;
        t.Select(opcode, {selected, target.Saturate}, flag, first, second);
        if (target.Predicate) {
            t.Move(Where(*target.Predicate, target.Value), selected);
        }
    });
}

void EmitInit(CSerialTranslator& t, const SDestinationOperand& result)
{
    // Only the register of the result is used; its predicate and saturation play no part, as
    // nothing is computed.
    ForEachPosition(t, result, [&] {
        auto init = CreateInitInstruction(t.GetLIRContext(), ValueKind::Register, t.GetRegisterCount());
        t.SetResult(*init, 0, ResultOf(t, result).Value);
        t.Append(std::move(init));
    });
}

void EmitChannelSplit(CSerialTranslator& t, COrvOperandRegion& region, bool trackLiveness)
{
    t.ForEachInstance([&] {
        const uint32_t count = t.GetRegisterCount();
        auto& split = t.Append(CreateSplitInstruction(t.GetLIRContext(), SplitOp::CHANNELSPLITREG, t.GetExecWidth(),
                                                      kComponentCount * count, count));
        split.SetTrackLiveness(trackLiveness);
        for (uint32_t i = 0; i < kComponentCount * count; ++i) {
            // Source and destination name the same register, so the region stays as it was bound.
            // With two registers to a channel, entry 5 is the second register of channel z: 5 / 2
            // is 2, and 5 % 2 is 1.
            split.Source().Values[i] = split.Destination(i / count).Values[i % count] =
                region.GetComponentValueAtColumn(i / count, i % count);
        }
    });
}

void ResolveSourceOperand(CSerialTranslator& t, COrvLIRInstruction& instruction, uint32_t i,
                          const SSourceOperand& source, std::optional<uint32_t> channel)
{
    IsLiteralOperand(source) ? t.SetSource(instruction, i, ValueOf(t, source, channel))
                             : SetSourceChannelFromOperand(instruction, i, source, channel);
}

} // namespace Orrin3D
