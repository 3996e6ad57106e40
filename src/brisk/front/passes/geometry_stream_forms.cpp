// Brings a geometry shader into the one form the code generators take: every `emit`, `cut` and `emitthencut`
// carries its stream, and the shader's instances are run by the program itself, which calls the source program as
// a subroutine once per instance.
#include "brisk/front/compile_stages.h"
#include "brisk/front/passes/pass_records.h"
#include "brisk/front/shader_compiler.h"
#include "brisk/interface/declarations.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;

// The stream that the instancing wrapper cuts after each instance: past the four of the source text.
constexpr uint32_t kInstanceEndStream = 4;

SDecodedOperand StreamOperand(uint32_t stream)
{
    SDecodedOperand operand{};
    operand.Type = DUDI::ToNumber(OperandType::Stream);
    operand.Indices[0].Immediate = static_cast<int32_t>(stream);
    operand.IndexDimension = 1;
    return operand;
}

// Gives every output instruction its stream and returns one more than the highest plain label number.
uint32_t SetStreamForms(DecodedInstruction* records, uint32_t count)
{
    static constexpr struct {
        Opcode Stream;
        Opcode Plain;
    } kStreamForms[] = {{EmitStream, Emit}, {CutStream, Cut}, {EmitThenCutStream, EmitThenCut}};
    uint32_t labels = 0;
    for (uint32_t index = 0; index < count; ++index) {
        DecodedInstruction& record = records[index];
        if (IsAnyOf(record, {Cut, Emit, EmitThenCut})) {
            record.Operands[0] = StreamOperand(0);
            record.OperandCount = 1;
        } else if (Is(record, Label) && HasType(record.Operands[0], OperandType::Label)) {
            labels = std::max(labels, LabelNumber(record.Operands[0]) + 1);
        } else {
            for (const auto& form : kStreamForms) {
                if (Is(record, form.Stream)) {
                    record.Opcode = ToNumber(form.Plain);
                }
            }
        }
    }
    return labels;
}

} // namespace

DecodedInstruction* PrepareGeometryShader(CDeclarations& declarations, DecodedInstruction* records, uint32_t& count)
{
    const uint32_t labels = SetStreamForms(records, count);
    // The wrapper's label is the first number after every label of the source text, once the label pass has moved
    // plain labels past the function bodies.
    declarations.SetLabelCount(declarations.GetFunctionBodyCount() + labels);
    const uint32_t instances = declarations.GetPhaseInstanceCount();
    if (instances == 0) {
        return records;
    }
    const uint64_t newCount = 3 * uint64_t{instances} + count + 2;
    CRecordArrayBuilder output(newCount);
    for (uint32_t instance = 0; instance < instances; ++instance) {
        output.AppendNew(Mov, {MaskedX(OperandType::InputGsInstanceId, 0), ScalarImmediate(instance)});
        output.AppendNew(Call, {LabelOperand(labels)});
        output.AppendNew(Cut, {StreamOperand(kInstanceEndStream)});
    }
    output.AppendNew(Ret);
    output.AppendNew(Label, {LabelOperand(labels)});
    output.AppendRange(records, 0, count);
    count = static_cast<uint32_t>(newCount);
    return output.Finish(records);
}

} // namespace WGFShaderCompiler
