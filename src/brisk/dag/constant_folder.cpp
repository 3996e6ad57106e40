/*
 * Walks a block's quads once in schedule order and replaces work on constants with the constants
 * themselves. FoldQuad gathers what is known of the four operands, offers the quad to the
 * flavour's Fold, then tries evaluation, and last copies single constants into the operands. The
 * address folds cooperate across quads: FoldBufferAddress turns a constant-buffer address into a
 * register address and patches its users, while FoldBufferLoad deals with loads whose address
 * stayed unresolved. SetDeclarations has to come first, because the array and buffer folds read
 * m_Declarations without a null test.
 */
#include "brisk/dag/constant_folder.h"

#include "brisk/dag/const_val.h"
#include "brisk/dag/constant_evaluator.h"
#include "brisk/dag/dag_container.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::HelperCallColumn;

HelperCallColumn RoutineColumn(const CodeGenMode& mode)
{
    bool legacy = mode.Level <= CpuLevel::Sse2;
    switch (static_cast<CodeGenKind>(mode.Kind)) {
    case CodeGenKind::Scalar:
        return legacy ? HelperCallColumn::ScalarL1 : HelperCallColumn::ScalarL23;
    case CodeGenKind::Packed:
        return legacy ? HelperCallColumn::PackedL1 : HelperCallColumn::PackedL23;
    default:
        if (mode.Width == 8) {
            return HelperCallColumn::Soa8;
        }
        return legacy ? HelperCallColumn::SoaL1 : HelperCallColumn::SoaL23;
    }
}

namespace {

// The limits of the constant-buffer register file.
constexpr uint32_t kConstantBufferCount = 15;
constexpr uint32_t kConstantBufferElements = 4096;
constexpr uint32_t kElementBytes = 16;
// The operand type of the immediate constant buffer in a register word's upper half.
constexpr uint32_t kImmediateConstantBufferType = 9;

bool IsImmediate(const OperandRecord& record)
{
    return IsValidQuadOperand(record);
}

// An operand is constant when it is an immediate or the result of a constant quad.
bool IsConstantOperand(const ExpressionQuad& quad, uint32_t i)
{
    const ExpressionQuad* definition = quad.m_Operands[i].Definition;
    return definition != nullptr ? definition->IsConstant() : IsImmediate(quad.m_Operands[i].Record);
}

// Keeps a quad without operands from passing as all-constant in FoldQuad, where an absent operand
// counts as constant.
bool HasAnyOperand(const ExpressionQuad& quad)
{
    for (uint32_t i = 0; i < 4; ++i) {
        if (quad.m_Operands[i].Definition != nullptr || IsImmediate(quad.m_Operands[i].Record)) {
            return true;
        }
    }
    return false;
}

uint32_t DirectOpcode(uint32_t indexed)
{
    switch (indexed) {
    case QOP_LOAD_FLOAT_AT:
        return QOP_LOAD_FLOAT;
    case QOP_LOAD_DOUBLE_AT:
        return QOP_LOAD_DOUBLE;
    case QOP_LOAD_INT_AT:
        return QOP_LOAD_INT;
    case QOP_STORE_FLOAT_AT:
        return QOP_STORE_FLOAT;
    case QOP_STORE_DOUBLE_AT:
        return QOP_STORE_DOUBLE;
    case QOP_STORE_INT_AT:
        return QOP_STORE_INT;
    default:
        return QOP_NONE;
    }
}

// The user link goes first, while the pointer to the definition is still there; clearing the
// operand alone would leave this quad in the definition's user list.
void UnlinkAndClear(ExpressionQuad& quad, uint32_t i)
{
    if (ExpressionQuad* definition = quad.m_Operands[i].Definition) {
        definition->RemoveUser(&quad);
    }
    quad.m_Operands[i].Definition = nullptr;
    ClearQuadOperand(quad.m_Operands[i].Record);
}

} // namespace

void ConstantFolder::SetDeclarations(CDeclarations* declarations)
{
    m_Declarations = declarations;
    if (declarations != nullptr && declarations->GetTarget() != nullptr) {
        m_RoutineColumn = RoutineColumn(*declarations->GetTarget());
    }
}

void ConstantFolder::FoldContainer(CDAGContainer& container, bool evaluateOnly)
{
    // The flag outlives this pass, so a later call of the one-argument overload runs with it too.
    SetEvaluateOnly(evaluateOnly);
    FoldContainer(container);
}

void ConstantFolder::FoldContainer(CDAGContainer& container)
{
    m_Container = &container;
    container.ScheduleQuads(false);
    uint32_t count = container.GetOrderCount();
    for (uint32_t p = 0; p < count; ++p) {
        FoldQuad(container.GetQuad(container.GetOrderEntry(p)));
    }
}

void ConstantFolder::FoldQuad(ExpressionQuad* quad)
{
    if (quad == nullptr || quad->IsConstant() || !IsFoldableOpcode(quad->m_Opcode)) {
        return;
    }
    SOperandConstants constants = {};
    GatherSourceConstants(*quad, constants);
    constants.AllConstant = HasAnyOperand(*quad);
    for (uint8_t constant : constants.Constant) {
        constants.AllConstant = constants.AllConstant && constant != 0;
    }
    GetSubstitutableSources(*quad, constants);
    bool handled = Fold(*quad, constants);
    if ((quad->m_Opcode == QOP_TEST || quad->m_Opcode == QOP_CASE) && constants.AllConstant) {
        // A condition test is never evaluated away, and its compared operand keeps its reference.
        constants.AllConstant = false;
        constants.Substitute[2] = 0;
    }
    if (handled) {
        return;
    }
    if (constants.AllConstant && EvaluateConstantOperation(*this, *quad, *constants.Value[0], *constants.Value[1],
                                                           *constants.Value[2], *constants.Value[3])) {
        return;
    }
    // An evaluate-only pass stops here, so a quad that is only partly constant keeps its
    // references.
    if (IsEvaluateOnly()) {
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (quad->m_Operands[i].Definition != nullptr && constants.Substitute[i] != 0) {
            quad->SubstituteConstantSource(i);
        }
    }
}

// Operand 0 is treated apart: without a definition it stays constant, and with one its kind and
// value are read from the definition's operand 1 even when that quad is not constant, so
// Constant[0] has to be checked before the value is relied on. The values of operands 1 to 3 are
// read from a definition only when it is constant.
void ConstantFolder::GatherSourceConstants(const ExpressionQuad& quad, SOperandConstants& constants)
{
    for (uint32_t i = 0; i < 4; ++i) {
        constants.Value[i].reset(CreateConstVal());
        constants.Constant[i] = 1;
        constants.Kind[i] = ValueKind::None;
    }
    if (const ExpressionQuad* definition = quad.m_Operands[0].Definition) {
        constants.Constant[0] = definition->IsConstant() ? 1 : 0;
        constants.Value[0]->FromOperand(definition->m_Operands[1].Record);
        constants.Kind[0] = definition->m_Operands[1].Record.Kind;
    }
    for (uint32_t i = 1; i < 4; ++i) {
        const ExpressionQuad* definition = quad.m_Operands[i].Definition;
        if (definition != nullptr) {
            constants.Constant[i] = definition->IsConstant() ? 1 : 0;
            if (constants.Constant[i] != 0) {
                (void)GetImmediateIntoConstVal(definition->m_Operands[1].Record, constants.Kind[i],
                                               *constants.Value[i]);
            }
        } else {
            constants.Constant[i] =
                GetImmediateIntoConstVal(quad.m_Operands[i].Record, constants.Kind[i], *constants.Value[i]) ? 1 : 0;
        }
    }
}

// When every operand is constant all four flags are set and MaySubstitute is not asked; otherwise
// a constant operand also needs its consent. The flavour's adjustment comes last and can overrule
// both.
void ConstantFolder::GetSubstitutableSources(const ExpressionQuad& quad, SOperandConstants& constants) const
{
    for (uint32_t i = 0; i < 4; ++i) {
        constants.Substitute[i] =
            constants.AllConstant || (constants.Constant[i] != 0 && MaySubstitute(quad.m_Operands[i].Definition));
    }
    AdjustSubstitutableSources(quad, constants);
}

void ConstantFolder::SetIndexOperand(ExpressionQuad& quad, const ConstVal& value)
{
    quad.ReplaceSourceWithConstant(2, value, ValueKind::Integer, false);
}

// The operand must be constant: the word comes from operand 1 of the defining quad, where a
// constant load keeps its value, or from the operand's own record.
uint32_t ConstantFolder::IndexWord(const ExpressionQuad& quad, uint32_t operand) const
{
    const ExpressionQuad* definition = quad.m_Operands[operand].Definition;
    return definition != nullptr ? definition->m_Operands[1].Record.Value[0] : quad.m_Operands[operand].Record.Value[0];
}

// False means that the quad became a direct access or a register address. True covers both an
// untouched quad and one where only the index operand was replaced.
bool ConstantFolder::FoldIndexedAccess(ExpressionQuad& quad, const ConstVal& index)
{
    if (!IsConstantOperand(quad, 2) ||
        (quad.m_Operands[3].Record.Class != OperandClass::None && !IsConstantOperand(quad, 3))) {
        return true;
    }
    if (!FoldBufferAddress(quad)) {
        return false;
    }
    uint32_t direct = DirectOpcode(quad.m_Opcode);
    // An address that is still QOP_ADDR_CBUF was not resolved to a register, so the access keeps
    // its indexed form.
    const ExpressionQuad* address = quad.m_Operands[1].Definition;
    if (direct == QOP_NONE || (address != nullptr && address->m_Opcode == QOP_ADDR_CBUF)) {
        return true;
    }
    OperandRecord& location = quad.m_Operands[1].Record;
    if (location.Kind == ValueKind::Address) {
        SetIndexOperand(quad, index);
        return true;
    }
    quad.m_Opcode = direct;
    if (IsRegisterStore(direct)) {
        SetIndexOperand(quad, index);
    }
    if (ExpressionQuad* definition = quad.m_Operands[2].Definition) {
        location.Value[0] = definition->GetImmediateValue(1);
        location.VectorFlag = 0;
        quad.m_Operands[2].Definition = nullptr;
    } else {
        for (uint32_t w = 0; w < 4; ++w) {
            location.Value[w] = quad.m_Operands[2].Record.Value[w];
        }
    }
    // The index is a byte offset. Offset 36 gives element 9; for an array number other than
    // GetTempLimit() that splits into component 1 of element 2, while the array number equal to it
    // keeps element 9 and component 0.
    uint32_t element = location.Value[0] / 4;
    uint32_t component = 0;
    if (static_cast<uint32_t>(quad.m_Array) != m_Declarations->GetTempLimit()) {
        component = element % 4;
        element /= 4;
    }
    location.Kind = ValueKind::Float;
    location.Class = OperandClass::ArrayLocation;
    location.Value[0] = m_Declarations->GetTempSlot(quad.m_Array, element, component);
    quad.ApplyPendingComponent();
    quad.m_Visited = 1;
    quad.m_Operands[2].Record = quad.m_Operands[3].Record;
    NoteQuad(quad);
    return false;
}

// Expects constant indices in operands 2 and 3, which FoldIndexedAccess checks beforehand. The
// register word carries the type in its upper half and receives the buffer in its lower half: type
// 8 with buffer 2 gives 0x00080002. True means that nothing was changed.
bool ConstantFolder::FoldBufferAddress(ExpressionQuad& quad)
{
    uint32_t registerWord = quad.m_Operands[1].Record.Value[0];
    uint32_t type = registerWord >> 16;
    if (quad.m_Opcode != QOP_ADDR_CBUF || type == kImmediateConstantBufferType) {
        return true;
    }
    // Both indices are read before UnlinkAndClear wipes their operands.
    uint32_t buffer = IndexWord(quad, 3);
    uint32_t element = IndexWord(quad, 2);
    // Out-of-range addresses stay unresolved, which lets FoldBufferLoad recognise them and give
    // zero.
    if (buffer >= kConstantBufferCount || element >= kConstantBufferElements) {
        return true;
    }
    quad.m_Opcode = QOP_ADDR_REG;
    OperandRecord& word = quad.m_Operands[1].Record;
    word.Kind = ValueKind::Address;
    word.Class = OperandClass::RegisterWord;
    word.Value[0] = type << 16 | buffer;
    UnlinkAndClear(quad, 2);
    UnlinkAndClear(quad, 3);
    // The new address names only the buffer, so each user has to carry the element: element 5
    // becomes byte offset 80.
    for (ExpressionQuad* user : quad.m_Users) {
        SetElementOffset(*user, element * kElementBytes);
    }
    return false;
}

// Handles two cases: a load from the immediate constant buffer at a constant element, and a load
// from an ordinary buffer whose constant address is out of range, which becomes zero. True means
// that the load was left alone.
bool ConstantFolder::FoldBufferLoad(ExpressionQuad& quad)
{
    const ExpressionQuad* address = quad.m_Operands[1].Definition;
    if (address == nullptr || address->m_Opcode != QOP_ADDR_CBUF) {
        return true;
    }
    bool immediateBuffer = address->m_Operands[1].Record.Value[0] >> 16 == kImmediateConstantBufferType;
    if (!IsConstantOperand(*address, 2)) {
        return true;
    }
    uint32_t element = IndexWord(*address, 2);
    bool inRange;
    if (immediateBuffer) {
        // A 48-byte buffer has elements 0 to 2; element 3 is out of range and loads zero.
        inRange = element < m_Declarations->GetImmediateConstantBufferSize() / kElementBytes;
    } else {
        if (!IsConstantOperand(*address, 3)) {
            return true;
        }
        inRange = IndexWord(*address, 3) < kConstantBufferCount && element < kConstantBufferElements;
        // An ordinary constant buffer is filled only at run time.
        if (inRange) {
            return true;
        }
    }
    uint32_t direct = DirectOpcode(quad.m_Opcode);
    if (direct == QOP_NONE || IsRegisterStore(direct)) {
        return true;
    }
    // The opcode changes first because the scalar SetBufferLoadValue looks at it to choose between
    // one word and a double.
    quad.m_Opcode = direct;
    SetBufferLoadValue(quad, inRange, element);
    for (uint32_t i = 0; i < 4; ++i) {
        quad.m_Operands[i].Definition = nullptr;
    }
    return false;
}

} // namespace WGFShaderCompiler
