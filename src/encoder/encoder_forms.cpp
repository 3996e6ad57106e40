// The instruction-form methods: each queues its instruction under its number, with the operands as given.
#include "encoder/encoder.h"

namespace WGFShaderCompilerEncoder {

// Pasting the count onto the macro names picks a parameter list and the matching argument list,
// which pads the missing operands with null: count 2 takes a and b and passes a, b, nullptr,
// nullptr to Emit.
#define ZOQ_DEFINE_FORM(name, count)                                                                                   \
    InstructionNode* CEncoder::name ZOQ_FORM_NAME_END(ZOQ_FORM_PARAMETERS_##count)                                     \
    {                                                                                                                  \
        return Emit(static_cast<uint32_t>(EncoderInstruction::name), ZOQ_FORM_ARGUMENTS_##count);                      \
    }
// The count of a one-operand shift is CL.
#define ZOQ_DEFINE_SHIFT(name)                                                                                         \
    InstructionNode* CEncoder::name ZOQ_FORM_NAME_END(const COperand* a)                                               \
    {                                                                                                                  \
        return Emit(static_cast<uint32_t>(EncoderInstruction::name), a, Gpr8(1), nullptr, nullptr);                    \
    }
// Class and predicate are dropped here because the instruction number alone is queued; the table
// entry of that number supplies both when the node is encoded.
#define ZOQ_DEFINE_COMPARE(name, iclass, predicate, count) ZOQ_DEFINE_FORM(name, count)

// Both plain groups get the same body, since they differ only in their table entries.
ZOQ_ENCODER_FORMS(ZOQ_DEFINE_FORM, ZOQ_DEFINE_FORM, ZOQ_DEFINE_SHIFT)
ZOQ_ENCODER_COMPARE_FORMS(ZOQ_DEFINE_COMPARE)

} // namespace WGFShaderCompilerEncoder
