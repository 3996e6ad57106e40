/*
 * Gives the folding pass its scalar and packed flavours. Both send Fold to the shared Simplify and
 * differ in how a constant is stored and when it may be copied into an operand: the scalar one
 * writes a single word or double, the packed one vectors of four words. AdjustSubstitutableSources
 * runs after the common rules; it can withdraw a permission for scalar stores, but only adds
 * permissions for packed quads. The buffer hooks finish what the base class's address and load
 * folds begin.
 */
#include "brisk/dag/constant_folders.h"

#include "brisk/dag/const_val.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/declarations.h"

#include <cstring>

namespace WGFShaderCompiler {

namespace {

// The slot between the addressed loads and stores, which no builder emits; the packed folder lets it take a shared
// index constant like its neighbours.
constexpr uint32_t kUnnamedAddressedOpcode = QOP_LOAD_INT_AT + 1;

// Looks at the opcode alone, not at the source; QOP_LOAD_INT is left out, and the store rule tests
// it separately.
bool IsConstantLoad(const ExpressionQuad& definition)
{
    return definition.m_Opcode == QOP_LOAD_FLOAT || definition.m_Opcode == QOP_LOAD_DOUBLE;
}

// Word i of the immediate constant buffer, 0 past its end.
uint32_t BufferWord(const CDeclarations& declarations, uint32_t i)
{
    uint32_t word = 0;
    if (declarations.GetImmediateConstantBuffer() != nullptr &&
        i < declarations.GetImmediateConstantBufferSize() / sizeof(uint32_t)) {
        std::memcpy(&word, declarations.GetImmediateConstantBuffer() + i * sizeof(uint32_t), sizeof(word));
    }
    return word;
}

} // namespace

ConstVal* ConstantFolderScalar::CreateConstVal()
{
    return new ConstValScalar();
}

bool ConstantFolderScalar::Fold(ExpressionQuad& quad, SOperandConstants& constants)
{
    return Simplify(quad, constants, false);
}

// Sharing does not hold back a quad that is constant: its value may be copied however many users
// it has. AdjustSubstitutableSources makes the exception for stores.
bool ConstantFolderScalar::MaySubstitute(const ExpressionQuad* definition) const
{
    if (definition == nullptr || definition->IsConstant()) {
        return true;
    }
    return !(IsConstantLoad(*definition) && definition->m_Users.Count() > 1);
}

void ConstantFolderScalar::AdjustSubstitutableSources(const ExpressionQuad& quad, SOperandConstants& constants) const
{
    if (!IsRegisterStore(quad.m_Opcode) || constants.AllConstant) {
        return;
    }
    // A stored constant that other quads share stays in its quad.
    const ExpressionQuad* stored = quad.m_Operands[0].Definition;
    // A shared float or double constant stays in its quad, and one with a single user is copied.
    // An integer constant stays only if it has several users and at least two output accessors; an
    // immediate is copied.
    if (constants.Constant[0] == 0) {
        constants.Substitute[0] = 0;
    } else if (stored != nullptr &&
               (IsConstantLoad(*stored) || (stored->m_Opcode == QOP_LOAD_INT && stored->CountOutputAccessors() >= 2))) {
        constants.Substitute[0] = stored->m_Users.Count() > 1 ? 0 : 1;
    } else {
        constants.Substitute[0] = 1;
    }
}

void ConstantFolderScalar::SetBufferLoadValue(ExpressionQuad& quad, bool inRange, uint32_t element)
{
    OperandRecord& record = quad.m_Operands[1].Record;
    bool doubles = IsDoubleOperation(quad.m_Opcode);
    uint32_t pending = static_cast<ExpressionQuadScalar&>(quad).m_PendingComponent;
    // The pending component is a byte offset within the element: element 3 with pending 8 gives
    // word 14, and a double then takes words 14 and 15, low half first.
    uint32_t word = (pending == kNoComponent ? 0 : pending / 4) + element * 4;
    uint64_t low = inRange ? BufferWord(*m_Declarations, word) : 0;
    uint64_t high = inRange && doubles ? BufferWord(*m_Declarations, word + 1) : 0;
    if (doubles) {
        SetDoubleImmediate(record, high << 32 | low);
    } else {
        SetIntImmediate(record, static_cast<uint32_t>(low));
    }
}

void ConstantFolderScalar::SetElementOffset(ExpressionQuad& user, uint32_t offset)
{
    SetIntImmediate(user.m_Operands[2].Record, offset);
}

ConstVal* ConstantFolderPacked::CreateConstVal()
{
    return new ConstValPacked();
}

bool ConstantFolderPacked::Fold(ExpressionQuad& quad, SOperandConstants& constants)
{
    return Simplify(quad, constants, true);
}

// Unlike the scalar rule, a constant with several users stays in its quad, unless that quad's
// operand 0 is of address kind.
bool ConstantFolderPacked::MaySubstitute(const ExpressionQuad* definition) const
{
    return definition == nullptr || definition->m_Operands[0].Record.Kind == ValueKind::Address ||
           definition->m_Users.Count() <= 1;
}

void ConstantFolderPacked::AdjustSubstitutableSources(const ExpressionQuad& quad, SOperandConstants& constants) const
{
    // These positions take a constant even when its quad is shared.
    switch (quad.m_Opcode) {
    case QOP_STORE_FLOAT:
    case QOP_STORE_DOUBLE:
    case QOP_STORE_INT:
    case QOP_STORE_FLOAT_AT:
    case QOP_STORE_DOUBLE_AT:
    case QOP_STORE_INT_AT:
        constants.Substitute[0] = constants.Constant[0];
        break;
    case QOP_MERGE_MASK:
    case QOP_SOA_IADD:
    case QOP_SOA_AND:
    case QOP_SOA_ISHL:
    case QOP_IMUL_WIDE:
    case QOP_UDIV_PAIR:
    case QOP_IDIV_PAIR:
    case QOP_TEST:
    case QOP_CASE:
        constants.Substitute[1] = constants.Constant[1];
        constants.Substitute[2] = constants.Constant[2];
        break;
    default:
        break;
    }
    // This is a second switch because an opcode can need both: QOP_STORE_FLOAT_AT gets its stored
    // value from the first and its index from this one.
    switch (quad.m_Opcode) {
    case QOP_ADDR_CBUF:
    case QOP_LOAD_FLOAT_AT:
    case QOP_LOAD_INT_AT:
    case kUnnamedAddressedOpcode:
    case QOP_STORE_FLOAT_AT:
    case QOP_STORE_INT_AT:
    case QOP_DIV:
    case QOP_ISHL:
    case QOP_ISHR:
    case QOP_USHR:
        constants.Substitute[2] = constants.Constant[2];
        break;
    default:
        break;
    }
}

void ConstantFolderPacked::SetIndexOperand(ExpressionQuad& quad, const ConstVal& value)
{
    ConstantFolder::SetIndexOperand(quad, value);
    quad.SetOperandMask(2, 0);
}

uint32_t ConstantFolderPacked::IndexWord(const ExpressionQuad& quad, uint32_t operand) const
{
    const QuadOperandSlot& slot = quad.m_Operands[operand];
    const OperandRecord& record = slot.Definition != nullptr ? slot.Definition->m_Operands[1].Record : slot.Record;
    uint32_t component = 0;
    if (slot.Definition != nullptr || record.VectorFlag != 0) {
        uint8_t mask = 0;
        quad.GetOperandMask(mask, operand);
        // A single-bit mask picks its lane: mask 4 on the vector 0, 16, 32, 48 reads 32. Masks
        // such as 0 or 15 fall back to word 0.
        component = mask == 2 ? 1 : mask == 4 ? 2 : mask == 8 ? 3 : 0;
    }
    return record.VectorFlag != 0 ? record.Value[component] : record.Value[0];
}

void ConstantFolderPacked::SetBufferLoadValue(ExpressionQuad& quad, bool inRange, uint32_t element)
{
    uint32_t words[4] = {};
    // Element 2 takes words 8 to 11; out of range the loop does not run and the four zeros stand.
    for (uint32_t i = 0; inRange && i < 4; ++i) {
        words[i] = BufferWord(*m_Declarations, element * 4 + i);
    }
    SetImmediateVector(quad.m_Operands[1].Record, words, ValueKind::Integer);
}

void ConstantFolderPacked::SetElementOffset(ExpressionQuad& user, uint32_t offset)
{
    // The offset fills all four lanes, so a reader gets it whichever lane it uses.
    uint32_t words[4] = {offset, offset, offset, offset};
    SetImmediateVector(user.m_Operands[2].Record, words, ValueKind::Integer);
}

} // namespace WGFShaderCompiler
