/*
 * Rewrites a quad with constant operands into a cheaper or simpler equivalent, such as a shift for
 * a multiplication or a plain value for a selection. Simplify is the entry: it tries the load and
 * index folds, moves a lone constant to the second source, then hands the quad to the helper for
 * its opcode. The helpers edit the graph in place, changing opcodes, operand slots and user lists,
 * and several call FoldQuad again so that the new form is folded in turn. A packed quad works on
 * four lanes, so rewrites that need one number first check that its lanes agree.
 */
#include "brisk/dag/const_val.h"
#include "brisk/dag/constant_evaluator.h"
#include "brisk/dag/constant_folder.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/dag/quad_opcodes.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <memory>
#include <vector>

namespace WGFShaderCompiler {

namespace {

constexpr uint32_t kCommutative[] = {QOP_MUL,  QOP_ADD,       QOP_MIN,       QOP_MAX,  QOP_AND,  QOP_OR,   QOP_XOR,
                                     QOP_IADD, QOP_IMUL_WIDE, QOP_UMUL_WIDE, QOP_IMIN, QOP_IMAX, QOP_UMIN, QOP_UMAX,
                                     QOP_TEST, QOP_CASE,      QOP_DMUL,      QOP_DADD, QOP_DMIN, QOP_DMAX};
// A wide multiplication or a division pair yields two results at once. The quads in these two
// lists are the users that pick one of them, so a rewrite of the pair has to be carried into them.
constexpr uint32_t kWideSelectors[] = {QOP_IMUL_LO, QOP_IMUL_HI, QOP_UMUL_LO, QOP_UMUL_HI};
constexpr uint32_t kDivisionSelectors[] = {QOP_UDIV_QUOT, QOP_UDIV_REM, QOP_IDIV_QUOT, QOP_IDIV_REM};
// The mask value of a merge made from a selection carries this bit beside the lane bits.
constexpr uint32_t kMergeFromSelection = 0x40;
// These two bits record which source of a merge MergeConstantLanes has turned into an immediate.
// They lie above lane bits 0 to 3, so setting them leaves the lane choice intact.
constexpr uint32_t kMergeConstantSecond = 0x20;
constexpr uint32_t kMergeConstantFirst = 0x10;
// A wide multiplication by a power of two becomes a shift only below this constant.
constexpr uint32_t kShiftableFactorLimit = 0xFE;
constexpr uint32_t kNegativeZero = 0x80000000;

template <size_t N>
bool Contains(const uint32_t (&set)[N], uint32_t opcode)
{
    return std::ranges::find(set, opcode) != std::end(set);
}

void SwapSources(ExpressionQuad& quad)
{
    std::swap(quad.m_Operands[1], quad.m_Operands[2]);
}

// Zero is excluded explicitly, because 0 & (0 - 1) is also 0 and would pass the bit test. One does
// pass, as two to the power 0.
bool IsPowerOfTwo(uint32_t c)
{
    return c != 0 && (c & (c - 1)) == 0;
}

// A packed value must hold the same word in all four lanes for the rewrites that take one number.
bool UniformLane(const ConstVal& value, bool packed, uint32_t& word)
{
    // The word is written even when the result is false; it is then only lane 0 and does not stand
    // for the others.
    word = *value.GetUInt32(0);
    return !packed || value.AllEqualUInt32(word);
}

// Turns those users of the quad whose opcode is among the selectors into the integer constant
// `word`; users with another opcode are left as they are.
void GiveUsersConstant(ExpressionQuad& quad, ConstantFolder& folder, uint32_t word, const uint32_t* selectors,
                       size_t count)
{
    std::unique_ptr<ConstVal> value(folder.CreateConstVal());
    value->SetUInt32(word);
    for (ExpressionQuad* user : quad.m_Users) {
        if (std::find(selectors, selectors + count, user->m_Opcode) != selectors + count) {
            user->ReplaceWithConstant(*value, ValueKind::Integer);
        }
    }
}

} // namespace

// Returns true when the quad has been dealt with and false when the caller still has it to handle.
// False does not mean untouched: a packed merge may get its constant lanes rewritten and still
// returns false.
bool ConstantFolder::Simplify(ExpressionQuad& quad, SOperandConstants& constants, bool packed)
{
    // For this fold and the next one, a result of false ends the simplification, and Simplify then
    // reports true.
    if (quad.m_Operands[1].Definition != nullptr && !FoldBufferLoad(quad)) {
        return true;
    }
    if (!FoldIndexedAccess(quad, *constants.Value[2])) {
        return true;
    }
    uint32_t opcode = quad.m_Opcode;
    bool commutative = Contains(kCommutative, opcode) || (packed && (opcode == QOP_SOA_IADD || opcode == QOP_SOA_AND));
    // With every operand constant there is nothing to simplify around, so the quad is left as it
    // stands.
    if (constants.AllConstant) {
        return false;
    }
    // The swap needs a second source that is not substitutable; with both substitutable, swapping
    // would gain nothing and the refold could swap them back again.
    if (commutative && constants.Substitute[1] != 0 && constants.Substitute[2] == 0) {
        // A constant always ends up as the second source.
        SwapSources(quad);
        FoldQuad(&quad);
        return true;
    }
    // Only the condition has to be constant here. The two values it chooses between may both be
    // variable, which is why this comes before the test that gives up without a constant in
    // operand 1 or 2.
    if ((opcode == QOP_MOVC || opcode == QOP_DMOVC) && constants.Constant[1] != 0) {
        return SelectByConstant(quad, *constants.Value[1], packed);
    }
    if (constants.Constant[1] == 0 && constants.Constant[2] == 0) {
        return false;
    }
    auto Side = [&](uint32_t i) { return SSide{quad.m_Operands[i].Definition, quad.m_Operands[i].Record, i}; };
    // When operands 1 and 2 are both constant, as can happen with a variable third operand,
    // operand 1 is treated as the constant and operand 2 as the variable.
    bool secondConstant = constants.Constant[1] == 0;
    SSide constant = Side(secondConstant ? 2 : 1);
    SSide variable = Side(secondConstant ? 1 : 2);
    const ConstVal& one = *constants.Value[secondConstant ? 2 : 1];
    if (packed && opcode == QOP_MERGE_MASK) {
        MergeConstantLanes(quad, constants);
        return false;
    }
    if (opcode == QOP_DIV && secondConstant && DivideByReciprocal(quad, constant, one)) {
        return true;
    }
    return SimplifyWithConstant(quad, constant, variable, one, packed);
}

// Resolves a selection whose condition is known. Operand 1 is the condition, operand 2 the value
// for true and operand 3 the value for false. A uniform condition forwards one value to the users;
// a mixed one, possible only when packed, becomes a merge.
bool ConstantFolder::SelectByConstant(ExpressionQuad& quad, const ConstVal& condition, bool packed)
{
    bool doubles = quad.m_Opcode == QOP_DMOVC;
    bool allTrue;
    bool allFalse;
    if (!packed) {
        allTrue = condition.AllNotEqualUInt32(0);
        allFalse = !allTrue;
    } else if (doubles) {
        // A packed double selection has two conditions, in words 0 and 1, each deciding a pair of
        // 32-bit lanes.
        allTrue = *condition.GetUInt32(0) != 0 && *condition.GetUInt32(1) != 0;
        allFalse = *condition.GetUInt32(0) == 0 && *condition.GetUInt32(1) == 0;
    } else {
        allTrue = condition.AllNotEqualUInt32(0);
        allFalse = condition.AllEqualUInt32(0);
    }
    if (allTrue || allFalse) {
        const QuadOperandSlot chosen = quad.m_Operands[allTrue ? 2 : 3];
        quad.ReplaceUsesWith(chosen.Definition, chosen.Record);
        FoldQuad(chosen.Definition);
        return true;
    }
    // Mixed lanes: a merge that takes the second source where the condition holds.
    uint32_t mask = kMergeFromSelection;
    // Bit i set means that lane i comes from the first source. A condition true in lanes 0 and 2
    // gives 0x40 | 0x5 = 0x45; for doubles, true only in word 1 sets bits 2 and 3, giving 0x4C.
    for (uint32_t i = 0; i < (doubles ? 2u : 4u); ++i) {
        if (*condition.GetUInt32(i) != 0) {
            mask |= doubles ? 3u << (2 * i) : 1u << i;
        }
    }
    // The values move down one slot in this order, since operand 2 must be copied before operand 3
    // overwrites it. Operand 3 is then free for the mask.
    quad.m_Operands[1] = quad.m_Operands[2];
    quad.m_Operands[2] = quad.m_Operands[3];
    SetIntImmediate(quad.m_Operands[3].Record, mask);
    quad.m_Operands[3].Definition = nullptr;
    quad.m_Opcode = QOP_MERGE_MASK;
    FoldQuad(&quad);
    return true;
}

// Folds the constant source of a packed merge into an immediate. With mask 0x45 and a constant
// second source, lanes 0 and 2 are cleared and the mask becomes 0x65; with a constant first
// source, lanes 1 and 3 are cleared and it becomes 0x55.
void ConstantFolder::MergeConstantLanes(ExpressionQuad& quad, const SOperandConstants& constants)
{
    uint32_t& mask = quad.m_Operands[3].Record.Value[0];
    uint32_t kind = quad.m_Operands[0].Record.Kind;
    bool second = constants.Constant[2] != 0 && constants.Constant[1] == 0;
    if (!second && constants.Constant[1] == 0) {
        return;
    }
    uint32_t operand = second ? 2 : 1;
    std::unique_ptr<ConstVal> value(constants.Value[operand]->Clone());
    // The lanes that the other source provides do not matter; they are written as zero.
    for (uint32_t i = 0; i < 4; ++i) {
        bool fromFirst = (mask >> i & 1) != 0;
        if (fromFirst == second) {
            *value->UInt32At(i) = 0;
        }
    }
    SetImmediateFromConstVal(quad.m_Operands[operand].Record, *value, kind);
    quad.m_Operands[operand].Definition = nullptr;
    mask |= second ? kMergeConstantSecond : kMergeConstantFirst;
}

// Turns x / c into x * (1 / c), so that x / 4.0 becomes x * 0.25. Every lane is checked before the
// quad is changed, so a result of false leaves it a division.
bool ConstantFolder::DivideByReciprocal(ExpressionQuad& quad, const SSide& constant, const ConstVal& divisor)
{
    ExpressionQuad* definition = constant.Definition;
    // In evaluate-only mode the reciprocal is written into the constant's own quad, so another
    // user of that quad would suddenly read 1 / c in place of c.
    if (definition != nullptr && IsEvaluateOnly() && !definition->HasOnlyUser(&quad)) {
        return false;
    }
    std::unique_ptr<ConstVal> t(divisor.Clone());
    // A denormal divisor becomes a signed zero here and so gets a signed infinity as its
    // reciprocal.
    t->FlushDenormals();
    std::unique_ptr<ConstVal> r(CreateConstVal());
    for (uint32_t i = 0; i < t->GetComponentCount(); ++i) {
        uint32_t bits = *t->GetUInt32(i);
        float value = *t->GetFloat(i);
        if (IsNaNFloat(bits)) {
            *r->UInt32At(i) = bits;
        } else if (IsInfFloat(bits)) {
            *r->UInt32At(i) = bits & kNegativeZero;
        } else if (IsZeroFloat(bits)) {
            *r->UInt32At(i) = (bits & kNegativeZero) | 0x7F800000;
        } else {
            *r->FloatAt(i) = 1.0f / value;
        }
        // A reciprocal that is zero or denormal would lose the quotient.
        if (IsDenormalOrZeroFloat(*r->GetUInt32(i))) {
            // A divisor of 2^127 stops here, as 2^-127 is below the smallest normal float, and so
            // does an infinite divisor, whose reciprocal is zero. One such lane keeps the whole
            // division.
            return false;
        }
    }
    quad.m_Opcode = QOP_MUL;
    OperandRecord* target;
    if (!IsEvaluateOnly() || definition == nullptr) {
        if (ExpressionQuad* divisorQuad = quad.m_Operands[2].Definition) {
            // The divisor's quad must forget this user before the slot drops its definition;
            // otherwise it would still list a quad that now holds an immediate.
            divisorQuad->m_Users.RemoveAll(&quad);
            quad.m_Operands[2].Definition = nullptr;
        }
        target = &quad.m_Operands[2].Record;
    } else {
        // The constant quad feeds only this division: it now holds the reciprocal itself.
        target = &definition->m_Operands[1].Record;
    }
    SetImmediateFromConstVal(*target, *r, ValueKind::Float);
    FoldQuad(&quad);
    return true;
}

// Tries the identities that need a single constant operand, in order, and returns false when none
// applies. `one` is the value of that operand, not the number one.
bool ConstantFolder::SimplifyWithConstant(ExpressionQuad& quad, const SSide& constant, const SSide& variable,
                                          const ConstVal& one, bool packed)
{
    uint32_t opcode = quad.m_Opcode;
    bool countIsConstant = constant.Operand == 2;
    if (opcode == QOP_MUL && one.AllEqualFloat(1.0f)) {
        // x + -0.0 is x for every x, -0.0 included.
        if (constant.Definition != nullptr) {
            constant.Definition->m_Users.RemoveAll(&quad);
        }
        quad.m_Opcode = QOP_ADD;
        QuadOperandSlot& slot = quad.m_Operands[constant.Operand];
        slot.Definition = nullptr;
        uint32_t words[4] = {kNegativeZero, kNegativeZero, kNegativeZero, kNegativeZero};
        if (packed) {
            SetFloatImmediateVector(slot.Record, words, 1);
        } else {
            SetFloatImmediate(slot.Record, kNegativeZero);
        }
        FoldQuad(variable.Definition);
        return true;
    }
    // Zero is neutral on either side of an addition, but for a shift only as the count: 0 << x is
    // 0, not x.
    bool addsOrShifts = opcode == QOP_IADD || (packed && opcode == QOP_SOA_IADD) ||
                        (countIsConstant && (opcode == QOP_ISHL || opcode == QOP_ISHR || opcode == QOP_USHR));
    if (addsOrShifts && one.AllEqualUInt32(0)) {
        quad.ReplaceUsesWith(variable.Definition, variable.Record);
        FoldQuad(variable.Definition);
        return true;
    }
    bool wide = opcode == QOP_IMUL_WIDE || opcode == QOP_UMUL_WIDE;
    if (wide && one.AllEqualUInt32(0)) {
        quad.ReplaceUsesWith(constant.Definition, constant.Record);
        GiveUsersConstant(quad, *this, 0, kWideSelectors, std::size(kWideSelectors));
        return true;
    }
    // The low half of x * 1 is x itself. The high half is the sign extension of x, so the rewrite
    // requires the low-half reader to be the only user.
    if (packed && opcode == QOP_IMUL_WIDE && one.AllEqualUInt32(1) && quad.m_Users.Count() == 1 &&
        quad.m_Users[0]->m_Opcode == QOP_IMUL_LO) {
        quad.m_Users[0]->ReplaceUsesWith(variable.Definition, variable.Record);
        FoldQuad(variable.Definition);
        return true;
    }
    uint32_t factor = 0;
    // With the limit of 0xFE the largest factor that passes is 128.
    if (opcode == QOP_IMUL_WIDE && UniformLane(one, packed, factor) && IsPowerOfTwo(factor) &&
        factor < kShiftableFactorLimit) {
        return ShiftForPowerOfTwo(quad, variable, factor, packed);
    }
    bool division = opcode == QOP_UDIV_PAIR || opcode == QOP_IDIV_PAIR;
    // Division by a constant zero gives all ones for the quotient and for the remainder, signed or
    // unsigned.
    if (division && countIsConstant && one.AllEqualUInt32(0)) {
        GiveUsersConstant(quad, *this, 0xFFFFFFFF, kDivisionSelectors, std::size(kDivisionSelectors));
        return true;
    }
    if (opcode == QOP_UDIV_PAIR && countIsConstant) {
        return SplitDivisionByPowerOfTwo(quad, one, packed);
    }
    // A constant base of 2 makes the power an EXP of the exponent, which moves into operand 1. A
    // base of 1 gives 1 whatever the exponent is.
    if (opcode == QOP_POW && constant.Operand == 1) {
        bool two = packed ? one.AllEqualFloat(2.0f) : *one.GetFloat(0) == 2.0f;
        bool unit = packed ? one.AllEqualFloat(1.0f) : *one.GetFloat(0) == 1.0f;
        if (two) {
            quad.m_Opcode = QOP_EXP;
            quad.m_Operands[1] = quad.m_Operands[2];
            ClearQuadOperand(quad.m_Operands[2].Record);
            quad.m_Operands[2].Definition = nullptr;
            FoldQuad(&quad);
            return true;
        }
        if (unit) {
            quad.ReplaceUsesWith(constant.Definition, constant.Record);
            FoldQuad(constant.Definition);
            return true;
        }
    }
    return false;
}

// Replaces a signed wide multiplication by a left shift, x * 8 becoming x << 3. The shift goes
// into the low-half reader, or into the quad itself when a scalar addition reads it directly.
bool ConstantFolder::ShiftForPowerOfTwo(ExpressionQuad& quad, const SSide& variable, uint32_t factor, bool packed)
{
    ExpressionQuad* target = nullptr;
    bool hasHigh = false;
    for (ExpressionQuad* user : quad.m_Users) {
        if (!packed && user->m_Opcode == QOP_IADD) {
            target = &quad;
            break;
        }
        if (user->m_Opcode == QOP_IMUL_LO) {
            target = user;
        } else if (user->m_Opcode == QOP_IMUL_HI) {
            hasHigh = true;
        }
    }
    // A left shift yields only the low word, so a reader of the high half keeps the multiplication
    // when the shift would go into the low-half reader.
    if (target == nullptr || (target != &quad && hasHigh)) {
        return false;
    }
    // Clearing the quad comes first: when the target is the quad itself, the next line must have
    // the last word.
    quad.m_Opcode = QOP_NONE;
    target->m_Opcode = QOP_ISHL;
    target->m_Operands[1].Record = variable.Record;
    target->m_Operands[1].Definition = variable.Definition;
    if (variable.Definition != nullptr) {
        variable.Definition->m_Users.RemoveAll(&quad);
        variable.Definition->m_Users.Append(target);
    }
    SetIntImmediate(target->m_Operands[2].Record, static_cast<uint32_t>(std::countr_zero(factor)));
    target->m_Operands[2].Record.VectorFlag = 0;
    target->m_Operands[2].Definition = nullptr;
    return true;
}

// Rewrites the users of an unsigned division by a power of two. For c = 16 the remainder becomes x
// & 15 and the quotient x >> 4; c = 1 gives x & 0 and x >> 0.
bool ConstantFolder::SplitDivisionByPowerOfTwo(ExpressionQuad& quad, const ConstVal& divisor, bool packed)
{
    uint32_t c = 0;
    if (!UniformLane(divisor, packed, c) || !IsPowerOfTwo(c)) {
        return false;
    }
    for (ExpressionQuad* user : quad.m_Users) {
        user->m_Operands[1].Record = quad.m_Operands[1].Record;
        user->m_Operands[1].Definition = quad.m_Operands[1].Definition;
        OperandRecord& operand = user->m_Operands[2].Record;
        // The value is chosen before the opcode is rewritten below, since the choice depends on
        // which half the user reads.
        uint32_t value = user->m_Opcode == QOP_UDIV_REM ? c - 1 : static_cast<uint32_t>(std::countr_zero(c));
        if (user->m_Opcode == QOP_UDIV_REM) {
            user->m_Opcode = QOP_AND;
        } else if (user->m_Opcode == QOP_UDIV_QUOT) {
            user->m_Opcode = QOP_USHR;
        } else {
            continue;
        }
        uint32_t words[4] = {value, value, value, value};
        SetIntImmediate(operand, value);
        // A packed AND needs the mask in all four lanes, while the shift keeps a single immediate
        // as its count.
        if (packed && user->m_Opcode == QOP_AND) {
            SetImmediateVector(operand, words, ValueKind::Integer);
        }
    }
    quad.m_Opcode = QOP_NONE;
    return true;
}

} // namespace WGFShaderCompiler
