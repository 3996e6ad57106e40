// Negation lifting of the scalar builder: (-x) * y becomes -(x * y), and (-x) * (-y) becomes x * y, where the
// product without the negation, or with the other operand's negation, is already in the block, so that value numbering
// can share it.
#include "brisk/dag/dag_builder_scalar.h"

#include "brisk/dag/dag_container.h"

#include <vector>

namespace WGFShaderCompiler {

namespace {

// A null quad counts as no negation. The integer and the float form are both accepted, so the
// caller has to make sure that the kind fits the product.
bool IsNegationQuad(const ExpressionQuad* quad)
{
    return quad && (quad->m_Opcode == QOP_INEG || quad->m_Opcode == QOP_FNEG);
}

// Operand k of q now reads `value` itself.
void Relink(ExpressionQuad& q, uint32_t k, ExpressionQuad* value)
{
    q.m_Operands[k].Record = value->m_Operands[0].Record;
    q.m_Operands[k].Definition = value;
    // The new link is entered on both sides. Callers first take q out of the old source's user
    // list, or the old source would still count q as a reader.
    value->m_Users.Append(&q);
}

} // namespace

// Lists the opcodes where negating one source negates the result. The unsigned wide product is
// absent because -1 is read as 0xFFFFFFFF there: times 2 it gives the high word 1, which is not
// the negation of 1 * 2.
bool CDAGBuilderScalar::IsNegationTransparent(uint32_t opcode) const
{
    return opcode == QOP_MUL || opcode == QOP_DIV || opcode == QOP_IMUL_WIDE;
}

// Division is left out because x / y and y / x differ, so its twin must hold x in the same slot.
bool CDAGBuilderScalar::IsCommutativeProduct(uint32_t opcode) const
{
    return opcode == QOP_MUL || opcode == QOP_IMUL_WIDE || opcode == QOP_UMUL_WIDE;
}

bool CDAGBuilderScalar::IsIntegerSignQuad(const ExpressionQuad* quad) const
{
    return quad && (quad->m_Opcode == QOP_IMUL_WIDE || quad->m_Opcode == QOP_INEG);
}

void CDAGBuilderScalar::PropagateNegations(CDAGContainer& container)
{
    m_Container = &container;
    // The count is taken before the loop, so negations appended on the way are not visited
    // themselves.
    uint32_t count = container.GetQuadCount();
    if (count == 0) {
        container.ClearDag();
        ResetBlockState(false);
        m_Container = &container;
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        ExpressionQuad* quad = container.GetQuad(i);
        if (!TryLiftNegation(*quad)) {
            continue;
        }
        if (quad->m_Opcode == QOP_IMUL_WIDE) {
            // The sign goes after each reader of the wide product, not after the product itself.
            // The readers are copied first, so that the walk does not depend on a list that the
            // insertions could change.
            std::vector<ExpressionQuad*> halves(quad->m_Users.begin(), quad->m_Users.end());
            for (ExpressionQuad* half : halves) {
                InsertNegationAfter(*half, QOP_INEG);
            }
        } else {
            InsertNegationAfter(*quad, QOP_FNEG);
        }
    }
}

// Returns true when one negation was taken out of a source, and the caller must then negate the
// result. When both sources are negated the signs cancel, so the quad is relinked in place and the
// answer is false.
bool CDAGBuilderScalar::TryLiftNegation(ExpressionQuad& quad)
{
    if (!IsNegationTransparent(quad.m_Opcode)) {
        return false;
    }
    if (quad.m_Opcode == QOP_IMUL_WIDE) {
        // Negation passes through the low half but not the high one. For the product 1 the high
        // word is 0 and its negation is 0, yet the high word of -1 is 0xFFFFFFFF.
        for (const ExpressionQuad* user : quad.m_Users) {
            if (user->m_Opcode == QOP_IMUL_HI) {
                return false;
            }
        }
    }
    ExpressionQuad* sources[3] = {nullptr, quad.m_Operands[1].Definition, quad.m_Operands[2].Definition};
    bool integer = IsIntegerSignQuad(&quad);
    for (uint32_t k = 1; k <= 2; ++k) {
        // Both sources must agree with the product: neither may be an integer sign quad under a
        // float product, and both must be one under the wide integer product.
        if (sources[k] && IsIntegerSignQuad(sources[k]) != integer) {
            return false;
        }
        if (!sources[k]) {
            return false;
        }
    }
    bool negated[3] = {false, IsNegationQuad(sources[1]), IsNegationQuad(sources[2])};
    if (!negated[1] && !negated[2]) {
        return false;
    }
    if (negated[1] && negated[2]) {
        if (!sources[1]->m_Operands[1].Definition || !sources[2]->m_Operands[1].Definition) {
            return false;
        }
        for (uint32_t k = 1; k <= 2; ++k) {
            sources[k]->m_Users.Remove(&quad);
            Relink(quad, k, sources[k]->m_Operands[1].Definition);
        }
        return false;
    }
    uint32_t k = negated[1] ? 1 : 2;
    ExpressionQuad* inner = sources[k]->m_Operands[1].Definition;
    if (!inner || !HasUnnegatedTwin(quad, k, quad.m_Opcode)) {
        return false;
    }
    sources[k]->m_Users.Remove(&quad);
    Relink(quad, k, inner);
    return true;
}

// Looks through the other readers of x for a product of the same opcode over x and y, or x and -y.
// The slot of y is 3 - k, so k = 1 gives 2 and k = 2 gives 1. The quad itself is skipped, since in
// (-x) * x it also reads x.
bool CDAGBuilderScalar::HasUnnegatedTwin(const ExpressionQuad& quad, uint32_t k, uint32_t opcode) const
{
    const ExpressionQuad* negation = quad.m_Operands[k].Definition;
    const ExpressionQuad* x = negation ? negation->m_Operands[1].Definition : nullptr;
    const ExpressionQuad* y = quad.m_Operands[3 - k].Definition;
    if (!x) {
        return false;
    }
    auto isYOrItsNegation = [&](const ExpressionQuad* candidate) {
        return candidate && (candidate == y || (IsNegationQuad(candidate) && candidate->m_Operands[1].Definition == y));
    };
    auto search = [&](uint32_t xAt) {
        for (const ExpressionQuad* user : x->m_Users) {
            if (user != &quad && user->m_Opcode == opcode && user->m_Operands[xAt].Definition == x &&
                isYOrItsNegation(user->m_Operands[3 - xAt].Definition)) {
                return true;
            }
        }
        return false;
    };
    return search(k) || (IsCommutativeProduct(opcode) && search(3 - k));
}

// Puts a negation between quad and its readers. With x = 2 and y = 3, a quad that was (-x) * y =
// -6 now yields 6, and its former readers get -6 from the negation.
void CDAGBuilderScalar::InsertNegationAfter(ExpressionQuad& quad, uint32_t negation)
{
    ExpressionQuadScalar built;
    built.m_Opcode = negation;
    built.m_Operands[1].Record = quad.m_Operands[0].Record;
    built.m_Operands[0].Record = NewTemp(negation == QOP_INEG ? ValueKind::Integer : ValueKind::Float);
    TrimOperandCount(built);
    ExpressionQuad& inserted = *m_Container->GetQuad(AppendQuadCopy(built));
    std::vector<ExpressionQuad*> earlierUsers(inserted.m_Users.begin(), inserted.m_Users.end());
    inserted.m_Users.Clear();
    // Without this the loop below would redirect the negation's own source to the negation, which
    // would then read itself.
    quad.m_Users.RemoveAll(&inserted);
    struct SRedirect {
        ExpressionQuad* User;
        uint32_t Slot;
    };
    // Slots are gathered before any is rewritten. A user reading both quad and its negation needs
    // the two exchanged, and immediate rewriting would let the next loop turn the new links back.
    std::vector<SRedirect> redirects;
    for (ExpressionQuad* user : quad.m_Users) {
        for (uint32_t i = 0; i < user->m_OperandCount; ++i) {
            if (user->m_Operands[i].Definition == &quad) {
                redirects.push_back({user, i});
            }
        }
        inserted.m_Users.Append(user);
    }
    quad.m_Users.Clear();
    quad.m_Users.Append(&inserted);
    for (ExpressionQuad* memoryUser : quad.m_MemoryUsers) {
        inserted.m_MemoryUsers.AppendUnique(memoryUser);
    }
    quad.m_MemoryUsers.Clear();
    // Readers that the negation already had wanted the negated old value of quad, which is what
    // quad itself now yields, so they read it directly.
    for (ExpressionQuad* user : earlierUsers) {
        for (uint32_t i = 0; i < user->m_OperandCount; ++i) {
            if (user->m_Operands[i].Definition == &inserted) {
                user->m_Operands[i].Record = quad.m_Operands[0].Record;
                user->m_Operands[i].Definition = &quad;
            }
        }
        quad.m_Users.Append(user);
    }
    for (const SRedirect& redirect : redirects) {
        redirect.User->m_Operands[redirect.Slot].Record = inserted.m_Operands[0].Record;
        redirect.User->m_Operands[redirect.Slot].Definition = &inserted;
    }
}

} // namespace WGFShaderCompiler
