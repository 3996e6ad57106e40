/*
 * Connects the operands of a translated shader instruction, held as regions or bare literals, to
 * the sources, flags and destinations of an LIR instruction. The setters take the position from
 * the region's context, turn a channel into a region column through the swizzle, and copy value
 * numbers out of that column. Sources are extracted before their values are read, and destination
 * columns are first marked available. The number of values copied comes from the size that the
 * instruction gave its operand beforehand, so its layout must exist before these calls.
 */
#include "orrin3d/compiler/lir/regions/region_operands.h"

namespace Orrin3D {

namespace {

uint32_t CurrentChannel(const SSourceOperand& operand)
{
    return operand.Region ? operand.Region->GetCurrentColumn() : 0;
}

void FillFromColumn(std::span<ValueNumber> values, const COrvOperandRegion& region, uint32_t column)
{
    for (uint32_t pair = 0; pair < values.size(); ++pair) {
        values[pair] = region.GetComponentValueAtColumn(column, pair);
    }
}

void FillFromRows(SLIROperand& flag, const COrvOperandRegion& region, uint32_t column)
{
    // A row is an instance here, so a flag operand with two values takes row 0 and row 1 of the
    // same column.
    for (uint32_t row = 0; row < flag.Size(); ++row) {
        flag.Values[row] = region.GetOperandComponentValue(row, column, 0);
    }
}

void WriteColumn(std::span<ValueNumber> values, COrvOperandRegion& region, uint32_t column)
{
    // The column is marked available in the current row first, and its value numbers are read
    // last, after the extraction.
    region.SetOperandComponentAvailable(region.GetCurrentRow(), column);
    region.ExtractOperandComponent(column);
    FillFromColumn(values, region, column);
}

// False for a region of flags, which is no place for a register result.
bool BeginDestination(COrvLIRInstruction& instruction, uint32_t i, const SDestinationOperand& operand)
{
    // This test comes first, so a refused destination leaves the predicate and the saturation of
    // the instruction as they were.
    if (operand.Region->IsValueForm()) {
        return false;
    }
    if (operand.Predicate) {
        SetPredicateSourceFromOperand(instruction, *operand.Predicate);
    }
    instruction.Destination(i).Saturate |= operand.Saturate;
    return true;
}

} // namespace

bool IsRegisterOperand(const SSourceOperand& operand)
{
    return operand.Region && operand.Region->GetForm() == RegionForm::Registers;
}

bool IsLiteralOperand(const SSourceOperand& operand)
{
    // An operand without a region is a literal for every channel. One with immediates stops being
    // a literal once Resolved is set, and is then read through its registers.
    return !operand.Region || (operand.Region->Notes().Immediate && !operand.Resolved);
}

bool HasNoRegisterKind(const SSourceOperand& operand)
{
    return !operand.Region || operand.Region->IsUnallocated();
}

uint32_t GetOperandImmediate(const SSourceOperand& operand, uint32_t channel)
{
    // The swizzle applies to a region's immediates too: if it maps channel 0 to 1, channel 0 reads
    // Immediates[1]. A bare literal is the same for all channels.
    return operand.Region ? operand.Region->Notes().Immediates[operand.Swizzle[channel]] : operand.Literal;
}

uint32_t GetOperandComponentValue(const SSourceOperand& operand)
{
    return GetOperandImmediate(operand, CurrentChannel(operand));
}

uint32_t GetOperandPairCount(const SSourceOperand& operand, uint32_t channel)
{
    // The region must not be null here, unlike in the functions above.
    return operand.Region->GetCellPairCount(operand.Region->GetCurrentRow(), operand.Swizzle[channel]);
}

void SetSourceChannelFromOperand(COrvLIRInstruction& instruction, uint32_t i, const SSourceOperand& operand,
                                 std::optional<uint32_t> channel)
{
    const uint32_t wanted = channel.value_or(CurrentChannel(operand));
    if (IsLiteralOperand(operand)) {
        const ConstantType type = instruction.Has(LIRTrait::FloatSources) ? ConstantType::Float : ConstantType::Signed;
        const uint32_t literal = GetOperandImmediate(operand, wanted);
        // The modifiers are folded into the number, as a float or a signed integer depending on
        // the instruction's traits. Returning here keeps them from being set on the source as well
        // and applied twice.
        instruction.SetSourceLiteral(i, ApplySourceModifiers(literal, type, operand.Absolute, operand.Negate));
        return;
    }
    SLIRSource& source = instruction.Source(i);
    COrvOperandRegion& region = *operand.Region;
    if (region.IsUnallocated()) {
        // A region with nothing allocated gives an empty source, without modifiers.
        source.Values.clear();
        return;
    }
    const uint32_t column = operand.Swizzle[wanted];
    region.ExtractOperandComponent(column);
    FillFromColumn(source.Values, region, column);
    if (region.IsMarked()) {
        // This has to follow the fill, because it pins the value that was just written to the
        // source.
        instruction.SetSourceFixedRegister(i, source.Value(), region.Notes().IndirectOffset);
    }
    source.Absolute |= operand.Absolute;
    source.Negate |= operand.Negate;
}

void SetFlagFromOperand(COrvLIRInstruction& instruction, const SSourceOperand& flag)
{
    if (!HasNoRegisterKind(flag)) {
        const uint32_t column = flag.Swizzle[CurrentChannel(flag)];
        flag.Region->ExtractOperandComponent(column);
        FillFromColumn(instruction.FlagSource().Values, *flag.Region, column);
    }
}

void SetPredicateSourceFromOperand(COrvLIRInstruction& instruction, const COrvOperandRegion& predicate)
{
    // An instruction that was created without a predicate may have no flag source to fill, and
    // then stays unpredicated.
    if (!predicate.IsUnallocated() && instruction.GetFlagSourceCount() > 0) {
        FillFromColumn(instruction.FlagSource().Values, predicate, predicate.GetCurrentColumn());
        instruction.SetPredicateInverted(predicate.Notes().Inverted);
    }
}

void SetDestinationChannelFromOperand(COrvLIRInstruction& instruction, uint32_t i, const SDestinationOperand& operand)
{
    if (BeginDestination(instruction, i, operand)) {
        WriteColumn(instruction.Destination(i).Values, *operand.Region, operand.Region->GetCurrentColumn());
    }
}

void SetDestinationFromOperand(COrvLIRInstruction& instruction, const SDestinationOperand& operand)
{
    if (!BeginDestination(instruction, 0, operand)) {
        return;
    }
    const std::span<ValueNumber> values = instruction.Destination().Values;
    const size_t perChannel = operand.Region->GetContext().GetRegisterCount();
    // Stops at the last column that fits completely. With two registers per channel, eight values
    // fill four columns, starting at 0, 2, 4 and 6, while four values fill only columns 0 and 1.
    for (uint32_t column = 0; column < 4 && (column + 1) * perChannel <= values.size(); ++column) {
        WriteColumn(values.subspan(column * perChannel, perChannel), *operand.Region, column);
    }
}

void SetFlagSourceFromOperand(COrvLIRInstruction& branch, const SSourceOperand& flag)
{
    if (!HasNoRegisterKind(flag)) {
        FillFromRows(branch.FlagSource(), *flag.Region, flag.Swizzle[0]);
    }
}

void SetSourceValueFromRegion(COrvLIRInstruction& join, uint32_t instance, const SSourceOperand& flag)
{
    if (!HasNoRegisterKind(flag)) {
        flag.Region->ExtractOperandComponent(flag.Swizzle[CurrentChannel(flag)]);
        // The instance picks both the flag source and the row, so instance 1 supplies flag source
        // 1 from row 1.
        join.FlagSource(instance).SetConsecutive(flag.Region->GetOperandComponentValue(instance, flag.Swizzle[0], 0));
    }
}

void SetDestinationValuesFromRegion(COrvLIRInstruction& join, COrvOperandRegion& flag)
{
    // Allocation comes before the form is tested, and a region that already has values keeps them.
    if (flag.IsUnallocated()) {
        flag.AllocateOperandComponentValues();
    }
    if (flag.IsValueForm()) {
        const uint32_t column = flag.GetCurrentColumn();
        flag.SetOperandComponentAvailable(flag.GetCurrentRow(), column);
        flag.ExtractOperandComponent(column);
        FillFromRows(join.FlagDestination(), flag, 0);
    }
}

} // namespace Orrin3D
