/*
 * Translates a queued instruction and its table entry into the library's description and has the
 * library encode it. The description is built in a fixed order: operand width, the node's operands
 * with the first one repeated where the entry asks, then the entry's own immediate and XMM0. The
 * conversion helpers resolve operand records into registers, addresses, immediates and branch
 * displacements and keep no state; the description and request live in the caller's scratch and
 * are overwritten by the next encode. A failure leaves as an EResultCode holding kResultFail.
 */
#include "encoder/instruction_build.h"

#include "encoder/encoder_error.h"

#include "mirex/encode.h"
#include "mirex/registers.h"

namespace WGFShaderCompilerEncoder {

namespace {

using Kind = MIREX_ENCODER_OPERAND_KIND;
using R = MIREX_REG_ENUM_T;

constexpr uint32_t kGeneralRegisterCount = 16;
// Forms 0 to 7 have an index; those from kFormIndexOnlyFirst up to 7 have no base besides it.
constexpr int32_t kFormScaledLast = 7;
constexpr int32_t kFormIndexOnlyFirst = kMemoryFormIndexOnly;
constexpr uint32_t kRipDisplacementWidth = 32;
constexpr uint32_t kBranchWidth = 32;
constexpr uint32_t kAppendedImmediateWidth = 8;

// Being noreturn, it lets a function that returns a value end a switch branch with this call.
[[noreturn]] void Fail()
{
    throw EResultCode(kResultFail);
}

bool HasIndex(int32_t form)
{
    return form >= 0 && form <= kFormScaledLast;
}

bool HasBase(int32_t form)
{
    return !(form >= kFormIndexOnlyFirst && form <= kFormScaledLast) && form != kMemoryFormConstant;
}

// The default stands for the 64-bit immediate, so callers must pass immediate kinds only.
uint32_t ImmediateWidth(uint32_t kind)
{
    switch (kind) {
    case OPERAND_IMM8:
        return 8;
    case OPERAND_IMM16:
        return 16;
    case OPERAND_IMM32:
        return 32;
    default:
        return 64;
    }
}

// The value of an immediate record sign-extended from its width.
uint64_t ImmediateValue(const COperand* operand)
{
    switch (operand->GetKind()) {
    case OPERAND_IMM8:
        // The cast to the signed type of the same width must come before the widening: byte 0xF0
        // becomes 0xFFFFFFFFFFFFFFF0, where a direct widening would give 240.
        return static_cast<uint64_t>(int64_t{static_cast<int8_t>(operand->GetRegisterByte())});
    case OPERAND_IMM16:
        return static_cast<uint64_t>(int64_t{static_cast<int16_t>(operand->GetWord())});
    case OPERAND_IMM32:
        return static_cast<uint64_t>(int64_t{static_cast<int32_t>(operand->GetCode())});
    default:
        return operand->GetQword();
    }
}

// The base and index bytes are read only when the form has them; otherwise the register is
// INVALID, so a leftover byte in the record cannot add a register to the address.
mirex_encoder_operand_t MemoryOperand(const COperand* operand)
{
    const auto form = static_cast<int32_t>(operand->GetCode());
    mirex_encoder_operand_t result;
    result.kind = Kind::MEM;
    result.memory.base = HasBase(form) ? mirex_gpr64_from_number(operand->GetBaseByte()) : R::INVALID;
    result.memory.index = HasIndex(form) ? mirex_gpr64_from_number(operand->GetIndexByte()) : R::INVALID;
    result.memory.scale = mirex_scale_from_form(static_cast<uint32_t>(form));
    const SMirexDisplacement displacement = mirex_displacement_from_operand(operand);
    result.memory.displacement = displacement.Value;
    result.memory.displacement_width = displacement.Width;
    result.width = operand->GetWidth();
    return result;
}

// The operands of a description as they are placed, with the count a description can hold.
class COperandList {
public:
    explicit COperandList(mirex_encoder_instruction_t& description) : m_Description(description) {}

    void Add(const mirex_encoder_operand_t& operand)
    {
        // The check comes before the write, so an operand too many throws instead of running past
        // the array. The count lives in the description and must be zero before the first Add.
        if (m_Description.operand_count == kMirexDescriptionOperands) {
            Fail();
        }
        m_Description.operands[m_Description.operand_count++] = operand;
    }

    // An instruction's second immediate is the second immediate of its encoding (ENTER, EXTRQ, INSERTQ).
    void AddImmediate(mirex_encoder_operand_t operand)
    {
        // Counts the node's immediates and the table's appended one alike. For ENTER with 16 and
        // 1, the 16 stays IMM0 and the 1 becomes IMM1, whose value travels in the byte field and
        // is cut to 8 bits.
        if (m_Immediates++ > 0) {
            operand.kind = Kind::IMM1;
            operand.byte = static_cast<uint8_t>(operand.unsigned_value);
        }
        Add(operand);
    }

    // The conversion marks each immediate as IMM0, because only this list knows how many came
    // before it.
    void AddConverted(const COperand* operand, int32_t ripDisplacement)
    {
        const mirex_encoder_operand_t converted = mirex_encoder_operand_from_operand(operand, ripDisplacement);
        if (converted.kind == Kind::IMM0) {
            AddImmediate(converted);
        } else {
            Add(converted);
        }
    }

private:
    mirex_encoder_instruction_t& m_Description;
    uint32_t m_Immediates = 0;
};

bool IsPresent(const COperand* operand)
{
    return operand->GetKind() != OPERAND_NONE;
}

bool IsRegisterOrAbsent(const COperand* operand)
{
    return operand->GetKind() == OPERAND_NONE || operand->GetKind() == OPERAND_REGISTER;
}

// A constant is a load as much as any memory operand: the forms are issued alike at every instruction-set level.
bool IsLoadSourceOrAbsent(const COperand* operand)
{
    return operand->GetKind() == OPERAND_NONE || operand->IsMemory();
}

// Decides whether the destination is also passed as the first source, as three-operand VEX forms
// need. With REPEAT_FIRST_IF_REGISTERS, xmm1, xmm2 becomes xmm1, xmm1, xmm2, while a load into
// xmm1 keeps two operands. With REPEAT_FIRST_IF_LOAD it is the other way round, and a store is
// never repeated because its first operand is memory.
bool RepeatsFirst(const COperand* first, const COperand* second, uint32_t flags)
{
    if ((flags & REPEAT_FIRST) != 0) {
        return true;
    }
    if ((flags & REPEAT_FIRST_IF_REGISTERS) != 0 && IsRegisterOrAbsent(first) && IsRegisterOrAbsent(second)) {
        return true;
    }
    return (flags & REPEAT_FIRST_IF_LOAD) != 0 && IsRegisterOrAbsent(first) && IsLoadSourceOrAbsent(second);
}

} // namespace

MIREX_REG_ENUM_T mirex_register_from_operand(const COperand* operand)
{
    const COperand* resolved = ResolveOperand(operand);
    const uint32_t number = resolved->GetRegisterByte();
    switch (resolved->GetClass()) {
    case REGCLASS_GPR8:
        return mirex_gpr8_from_number(number);
    case REGCLASS_GPR16:
        return mirex_gpr16_from_number(number);
    case REGCLASS_GPR32:
        return mirex_gpr32_from_number(number);
    case REGCLASS_GPR64:
        return mirex_gpr64_from_number(number);
    case REGCLASS_MMX:
        // The range check keeps the offset from MMX0 inside the eight MMX registers; a number
        // beyond, such as 255 for no register, gives INVALID rather than an exception.
        return number < 8 ? mirex_reg_at(R::MMX0, number) : R::INVALID;
    case REGCLASS_XMM:
        return number < kGeneralRegisterCount ? mirex_reg_at(R::XMM0, number) : R::INVALID;
    case REGCLASS_YMM:
        return number < kGeneralRegisterCount ? mirex_reg_at(R::YMM0, number) : R::INVALID;
    default:
        return R::INVALID;
    }
}

SMirexDisplacement mirex_displacement_from_operand(const COperand* operand)
{
    const COperand* resolved = ResolveOperand(operand);
    const int32_t displacement = resolved->GetDisplacement();
    SMirexDisplacement result{displacement, 0};
    if (displacement != 0) {
        // Takes the shortest width that holds the value: 0 needs none, 127 takes 8 bits, 128 takes
        // 32.
        result.Width = displacement >= -128 && displacement <= 127 ? 8 : 32;
    }
    const auto form = static_cast<int32_t>(resolved->GetCode());
    // A base number of 16 or more counts as no base even when the form has one. With such a base,
    // index register 3 and displacement 0, the width found above is 0 and is raised to 32 below.
    const bool hasBase = HasBase(form) && resolved->GetBaseByte() < kGeneralRegisterCount;
    if (!hasBase && HasIndex(form) && (resolved->GetIndexByte() < kGeneralRegisterCount || result.Width == 32)) {
        result.Width = 32;
    }
    return result;
}

mirex_encoder_operand_t mirex_encoder_operand_from_operand(const COperand* operand, int32_t ripDisplacement)
{
    const COperand* resolved = ResolveOperand(operand);
    mirex_encoder_operand_t result;
    switch (resolved->GetKind()) {
    case OPERAND_REGISTER:
        result.kind = Kind::REG;
        result.reg = mirex_register_from_operand(resolved);
        return result;
    case OPERAND_MEMORY:
        return MemoryOperand(resolved);
    case OPERAND_CONSTANT:
        result.kind = Kind::MEM;
        result.memory.base = R::RIP;
        // The width is 32 bits whatever the value, so the instruction's length does not depend on
        // where the constant lies.
        result.memory.displacement = ripDisplacement;
        result.memory.displacement_width = kRipDisplacementWidth;
        result.width = resolved->GetWidth();
        return result;
    case OPERAND_IMM8:
    case OPERAND_IMM16:
    case OPERAND_IMM32:
    case OPERAND_IMM64:
        result.kind = Kind::IMM0;
        result.unsigned_value = ImmediateValue(resolved);
        result.width = ImmediateWidth(resolved->GetKind());
        return result;
    case OPERAND_CALL_LABEL:
    case OPERAND_ABSOLUTE_TARGET:
    case OPERAND_JUMP_LABEL:
        result.kind = Kind::BRDISP;
        // The record's code is passed on as a signed number; no label is turned into a distance
        // here.
        result.signed_value = static_cast<int32_t>(resolved->GetCode());
        result.width = kBranchWidth;
        return result;
    default:
        Fail();
    }
}

// The first matching rule wins, so the flag rules come before the entry's fixed width, and the
// first operand's own width is used only when neither applies. OUT takes the width of its second
// operand, since its first is the port: DX with AL gives 8, not 16. An instruction without
// operands and without a fixed width gets 64.
uint32_t EffectiveOperandWidth(const InstructionNode& node, const InstructionTableEntry& entry)
{
    const COperand* first = node.Operand(0);
    const COperand* second = node.Operand(1);
    if ((entry.flags & WIDTH_FROM_SECOND) != 0 && IsPresent(second)) {
        return second->GetWidth();
    }
    if ((entry.flags & WIDTH_16_FROM_SECOND) != 0 && second->GetWidth() == 16) {
        return 16;
    }
    if ((entry.flags & WIDTH_64_FOR_IMMEDIATE) != 0 && (first->IsImm8() || first->IsImm32())) {
        return 64;
    }
    if ((entry.flags & WIDTH_32_FOR_MMX) != 0 && first->IsRegister() && first->GetClass() == REGCLASS_MMX) {
        return 32;
    }
    if (entry.operandWidth != 0) {
        return entry.operandWidth;
    }
    return IsPresent(first) ? first->GetWidth() : 64;
}

void mirex_inst_build(mirex_encoder_instruction_t& description, const InstructionNode& node,
                      const InstructionTableEntry& entry, int32_t ripDisplacement)
{
    // Every field is set; operands past the count are not read.
    description.machine = kEncoderMachineState;
    description.iclass = static_cast<MIREX_ICLASS_ENUM_T>(entry.iclass);
    description.address_width = 0;
    description.operand_count = 0;
    description.prefixes = node.Lock != 0 ? MIREX_PREFIX_LOCK : 0;
    description.operand_width = EffectiveOperandWidth(node, entry);

    COperandList list(description);
    const COperand* first = node.Operand(0);
    if (IsPresent(first)) {
        list.AddConverted(first, ripDisplacement);
        // The copy must follow the destination directly, ahead of the other sources: a VEX entry
        // turns ADDPS xmm1, xmm2 into VADDPS xmm1, xmm1, xmm2.
        if (RepeatsFirst(first, node.Operand(1), entry.flags)) {
            list.AddConverted(first, ripDisplacement);
        }
    }
    for (uint32_t index = 1; index < kNodeOperands; ++index) {
        // Absent operands are skipped without leaving a gap, so later ones move up.
        if (IsPresent(node.Operand(index))) {
            list.AddConverted(node.Operand(index), ripDisplacement);
        }
    }
    const uint32_t immediate = entry.immediate & 0xFF;
    // The presence bit is needed because a predicate of 0 is a real immediate and must still be
    // appended.
    if ((immediate & kTableImmediatePresent) != 0) {
        mirex_encoder_operand_t appended;
        appended.kind = Kind::IMM0;
        appended.unsigned_value = immediate & kTableImmediateValueMask;
        appended.width = kAppendedImmediateWidth;
        list.AddImmediate(appended);
    }
    // Added last because the VEX variable blends take their mask as the final operand: BLENDVPS
    // xmm1, xmm2 becomes VBLENDVPS xmm1, xmm1, xmm2, xmm0.
    if ((entry.flags & APPEND_XMM0) != 0) {
        mirex_encoder_operand_t xmm0;
        xmm0.kind = Kind::REG;
        xmm0.reg = R::XMM0;
        list.Add(xmm0);
    }
}

uint32_t EncodeInstruction(const InstructionNode& node, const InstructionTableEntry& entry, uint8_t* output,
                           uint32_t limit, int32_t ripDisplacement, SEncodeScratch& scratch)
{
    mirex_inst_build(scratch.Description, node, entry, ripDisplacement);
    // The conversion clears the request and sets the machine state first.
    if (!mirex_convert_to_encoder_request(scratch.Request, scratch.Description)) {
        Fail();
    }
    uint32_t length = 0;
    // The library reports failure by its return value; turning it into an exception here means
    // that a returned length always belongs to an encoded instruction.
    if (mirex_encode(scratch.Request, output, limit, &length) != MIREX_ERROR_ENUM_T::NONE) {
        Fail();
    }
    return length;
}

} // namespace WGFShaderCompilerEncoder
