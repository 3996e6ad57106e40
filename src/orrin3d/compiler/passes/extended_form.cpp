// AppendRecord adds a record to a buffer whose first word counts the bytes taken: a header word, then a type word and
// a value for each further source. Its result is 0, or all ones when the record does not fit below the limit.
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

namespace Orrin3D {
namespace {

using enum ILOpcode;
using namespace IL;

constexpr uint32_t kTwoWordType = 6;
constexpr uint32_t kWordSize = sizeof(uint32_t);

// One store of the record. Sizes are in bytes, the unit of the buffer's counter and addresses.
struct SField {
    SILSource Value;
    bool HasTwoWords = false;

    uint32_t Size() const { return HasTwoWords ? 2 * kWordSize : kWordSize; }
};

// Lays the record out in the order of its stores. A header and one value of the two-word type give
// fields of 4, 4 and 8 bytes, 16 in all. A record without sources still gets a header word, 0.
std::vector<SField> GetFields(const SDecodedILInstruction& record)
{
    std::vector<SField> fields = {{Literal(record.Sources.empty() ? 0 : record.Sources[0].Register)}};
    for (uint32_t index = 1; index < record.Sources.size(); ++index) {
        SILSource value = record.Sources[index];
        // The prefix carries the type. Taking it out also clears it, so the value is stored as an
        // ordinary source.
        const uint32_t type = std::exchange(value.Prefix, 0);
        fields.push_back({Literal(type)});
        fields.push_back({value, type == kTwoWordType});
    }
    return fields;
}

// Reserves space first, then tests whether it lies below the limit, and stores the fields only if
// it does.
void WriteRecord(CShader& shader, const SDecodedILInstruction& record, const SILSource& limit, CILBuilder& il)
{
    const std::vector<SField> fields = GetFields(record);
    uint32_t size = 0;
    for (const SField& field : fields) {
        size += field.Size();
    }
    const SILRegister& buffer = record.Destinations[1];
    const SILDestination offset = Temp(shader.DeclareNewTemporary()).Masked(kMaskX);
    const SILDestination end = Temp(shader.DeclareNewTemporary()).Masked(kMaskX);

    // The atomic add returns the count from before it, which gives every invocation a range of its
    // own. That count is used as the record's address unchanged, so it has to include the
    // counter's own word. The counter grows even when the record is then refused.
    il.Append(SDecodedILInstruction(ImmAtomicIAdd, {offset, buffer.Masked(kMaskX)}, {Literal(0), Literal(size)}));
    il.Op(IAdd, end, {offset.Swizzled("x"), Literal(size)});
    // The end must be strictly below the limit: a record of 16 bytes at offset 100 needs a limit
    // above 116.
    il.When(IfICmp, end.Swizzled("x"), ILComparison::Less, limit);
    for (const SField& field : fields) {
        il.Op(StoreRaw, buffer.Masked(field.HasTwoWords ? kMaskXY : kMaskX), {offset.Swizzled("x"), field.Value});
        il.Op(IAdd, offset, {offset.Swizzled("x"), Literal(field.Size())});
    }
    // The result is written after the last store, because a field may read the register that
    // receives it.
    il.Mov(record.Destinations[0], Literal(0));
    il.Op(Else);
    il.Mov(record.Destinations[0], Literal(UINT32_MAX));
    il.Op(EndIf);
}

bool LowerExtendedFormInstructionsInList(CShader& shader, const CShaderInstructionList& oldList, CILBuilder& newList,
                                         const SILSource& limit)
{
    return ExpandInstructionsInList(
        oldList, newList, OpcodeIs(AppendRecord),
        [&](const SDecodedILInstruction& record, CILBuilder& il) { WriteRecord(shader, record, limit, il); });
}

Status LowerExtendedFormInstructionsInFunction(CShader& shader, CShaderFunction& function, const SILSource& limit)
{
    return RewriteFunction(function, [&](CILBuilder& il) {
        return LowerExtendedFormInstructionsInList(shader, function.Instructions, il, limit);
    });
}

} // namespace

Status LowerExtendedFormInstructions(CShader& shader)
{
    // Leaves before a register is declared, so shaders without such records do not spend one on
    // the limit.
    if (!HasOpcode(shader.Declarations().InstructionList, OpcodeIs(AppendRecord))) {
        return Status::Success;
    }
    // The register is kept in the pass results, so a later run uses the same one.
    std::optional<uint32_t>& limitRegister = shader.Declarations().PassResults.ExtendedFormLimitRegister;
    if (!limitRegister) {
        CShaderFiniteDecl& registers = shader.Bindings().InternalRegisters;
        if (!registers.Declare(registers.GetHighest() + 1)) {
            return Status::Failed;
        }
        // The register just declared is now the highest.
        limitRegister = registers.GetHighest();
    }
    const SILSource limit = SILRegister{ILRegisterType::Internal, *limitRegister}.Swizzled("x");
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(LowerExtendedFormInstructionsInFunction(shader, *function, limit));
    }
    return Status::Success;
}

} // namespace Orrin3D
