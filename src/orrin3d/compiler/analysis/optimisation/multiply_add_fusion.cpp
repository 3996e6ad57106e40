/*
 * Replaces an addition and the multiplication behind one of its operands with a single
 * multiply-add, on the serial or the parallel ALU and in single or double precision. A table row
 * ties the three opcodes of a kind together: the addition selects the row, and the later steps
 * take their opcodes and operand rules from it. The first operand whose sole definer is a fusable
 * multiplication supplies the two factors, and the other operand becomes the third source. Both
 * input instructions and the mapping table are only read, so the caller has to put the result in
 * the addition's place.
 */
#include "orrin3d/compiler/analysis/optimisation/multiply_add_fusion.h"

#include "orrin3d/compiler/analysis/optimisation/local_rewrites.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

namespace {

// Serves both as the number of factors and as the number of addition operands tried; `1 - k` below
// relies on it being two.
constexpr uint32_t kProductSources = 2;

// Opcodes are held as plain integers because the serial and parallel enumerations are different
// types; Kind tells which one to cast back to.
struct SFusion {
    LIRKind Kind;
    uint32_t Addition;
    uint32_t Multiplication;
    uint32_t MultiplyAdd;
    bool IsDouble;
};

template <typename Opcode>
constexpr SFusion Fusion(Opcode add, Opcode multiply, Opcode multiplyAdd, bool isDouble)
{
    return {KindOf(add), static_cast<uint32_t>(add), static_cast<uint32_t>(multiply),
            static_cast<uint32_t>(multiplyAdd), isDouble};
}

constexpr SFusion kFusions[] = {
    Fusion(SerialOp::FADD, SerialOp::FMUL, SerialOp::FMAD, false),
    Fusion(SerialOp::DADD, SerialOp::DMUL, SerialOp::DMAD, true),
    Fusion(ParallelOp::FADD, ParallelOp::FMUL, ParallelOp::FMAD, false),
    Fusion(ParallelOp::DADD, ParallelOp::DMUL, ParallelOp::DMAD, true),
};

template <typename Opcode>
bool IsOpcode(const COrvLIRInstruction& instruction, uint32_t opcode)
{
    return instruction.Is(static_cast<Opcode>(opcode));
}

bool Is(const COrvLIRInstruction& instruction, LIRKind kind, uint32_t opcode)
{
    // Every kind but SerialALU is cast to ParallelOp, so a row for a third ALU would need a case
    // of its own.
    return kind == LIRKind::SerialALU ? IsOpcode<SerialOp>(instruction, opcode)
                                      : IsOpcode<ParallelOp>(instruction, opcode);
}

const SFusion* FindFusion(const COrvLIRInstruction& addition)
{
    const auto found =
        std::ranges::find_if(kFusions, [&](const SFusion& row) { return Is(addition, row.Kind, row.Addition); });
    return found == std::end(kFusions) ? nullptr : &*found;
}

bool HasLiteralOperand(const COrvLIRInstruction& instruction)
{
    return instruction.IsSourceLiteral(0) || instruction.IsSourceLiteral(1);
}

// Both operands the same value, or the two halves of one pair, are left: they stand for a square or a doubling.
bool HasDistinctOperands(const COrvLIRInstruction& addition)
{
    const SLIRSource& a = addition.Source(0);
    const SLIRSource& b = addition.Source(1);
    if (a.IsEmpty() || b.IsEmpty()) {
        return true;
    }
    // Either operand may be the lower half: a of size 2 with value 8 and b with value 9 form a
    // pair, as 8 + 1 == 9, and so do the same two swapped.
    const bool isPair = (a.Size() == 2 && a.Value() + 1 == b.Value()) || (b.Size() == 2 && b.Value() + 1 == a.Value());
    return a.Value() != b.Value() && !isPair;
}

// A parallel multiply-add repeats a dword but no vector; the operands of a double must be whole registers.
bool IsFusableOperand(const SFusion& fusion, const SLIRSource& source)
{
    if (fusion.Kind == LIRKind::SerialALU) {
        return !source.FromAccumulator;
    }
    return source.IsPlain() && !source.FromAccumulator && (!fusion.IsDouble || source.Swizzle.IsIdentity());
}

bool IsFusableInstruction(const SFusion& fusion, const COrvLIRInstruction& instruction)
{
    // Both the addition and the multiplication have to pass, so a predicate, a Precise flag or a
    // literal on either one prevents the fusion.
    return !instruction.IsPredicated() && !instruction.Flags().Precise && !HasLiteralOperand(instruction) &&
           IsFusableOperand(fusion, instruction.Source(0)) && IsFusableOperand(fusion, instruction.Source(1)) &&
           instruction.GetDestinationCount() == 1 && instruction.GetFlagDestinationCount() == 0;
}

struct SProduct {
    const COrvLIRInstruction* Multiplication = nullptr;
    SILSwizzle Swizzle; // through which the addition reads the product's channels
};

SProduct FindProduct(const SFusion& fusion, const COrvLIRInstruction& addition, uint32_t k,
                     const COrvSSAMappingTable& table)
{
    // The product reaches the addition alone, directly or through copies of the whole register, and so goes when
    // the two are fused.
    const COrvLIRInstruction* multiplication = FindSoleDefiner(table, addition, addition.Source(k));
    // A saturated product is clamped before it is added, for which a multiply-add has no step. A
    // partial write leaves channels in the register that the multiplication did not compute.
    if (!multiplication || !Is(*multiplication, fusion.Kind, fusion.Multiplication) ||
        !IsFusableInstruction(fusion, *multiplication) || multiplication->Destination().Saturate ||
        multiplication->Destination().IsPartial()) {
        return {};
    }
    return {multiplication, addition.Source(k).Swizzle};
}

LIRPtr<> CreateMultiplyAdd(const SFusion& fusion, const COrvLIRInstruction& addition)
{
    CLIRContext& context = addition.GetContext();
    const uint32_t width = addition.GetExecWidth();
    const uint32_t components = addition.Destination().Size();
    if (fusion.Kind == LIRKind::SerialALU) {
        const auto opcode = static_cast<SerialOp>(fusion.MultiplyAdd);
        return fusion.IsDouble ? LIRPtr<>(CreateCSALUDPInstruction(context, opcode, width, components))
                               : LIRPtr<>(CreateCSALUInstruction(context, opcode, width, components));
    }
    return CreateCPALUInstruction(context, static_cast<ParallelOp>(fusion.MultiplyAdd), width, components);
}

// The addition's modifiers on the product go onto the factors: -|a * b| is -|a| * |b|, |a * b| is |a| * |b|.
void MoveProductModifiers(const SLIRSource& product, SLIRSource& first, SLIRSource& second)
{
    if (product.Absolute) {
        first.Absolute = second.Absolute = true;
        // The absolute value discards the factors' own signs, so their flags are overwritten and
        // not flipped: -|-a * b| becomes -|a| * |b|.
        first.Negate = product.Negate;
        second.Negate = false;
    } else if (product.Negate) {
        // One flip negates the whole product: -(-a * b) becomes a * b. Flipping both factors would
        // cancel out.
        first.Negate = !first.Negate;
    }
}

// Where the addition reads the product through a swizzle, each factor is read through it too.
SILSwizzle ComposeFactorSwizzle(SILSwizzle factor, SILSwizzle product, ComponentMask written)
{
    uint32_t selects[kComponentCount];
    for (uint32_t c = 0; c < kComponentCount; ++c) {
        // Channel c of the addition reads channel product[c], which the multiplication computed
        // from factor[product[c]]. With factor yxzw and product yyyy, each written channel selects
        // factor[1], which is x; unwritten channels keep the factor's own select.
        selects[c] = HasComponent(written, c) ? factor[product[c]] : factor[c];
    }
    return {selects[0], selects[1], selects[2], selects[3]};
}

Status BuildMultiplyAddOperands(const COrvLIRInstruction& multiplication, const COrvLIRInstruction& addition,
                                uint32_t k, SILSwizzle swizzle, COrvLIRInstruction& multiplyAdd)
{
    RETURN_IF_FAILED(CopyFullSource(multiplication, 0, multiplyAdd, 0));
    RETURN_IF_FAILED(CopyFullSource(multiplication, 1, multiplyAdd, 1));
    RETURN_IF_FAILED(CopyFullSource(addition, 1 - k, multiplyAdd, 2));
    RETURN_IF_FAILED(TakeOverResult(addition, multiplyAdd));
    const ComponentMask written = addition.Destination().EffectiveMask();
    // The addend in source 2 is left out, since the addition read it directly and not through the
    // product's swizzle.
    for (uint32_t i = 0; i < kProductSources; ++i) {
        SLIRSource& source = multiplyAdd.Source(i);
        source.Swizzle = ComposeFactorSwizzle(source.Swizzle, swizzle, written);
    }
    // Has to follow the copies: a plain negation flips the sign that the first factor brought from
    // the multiplication.
    MoveProductModifiers(addition.Source(k), multiplyAdd.Source(0), multiplyAdd.Source(1));
    return Status::Success;
}

} // namespace

LIRPtr<> FuseMultiplyAdd(const COrvLIRInstruction& addition, const COrvSSAMappingTable& table)
{
    const SFusion* fusion = FindFusion(addition);
    if (!fusion || !IsFusableInstruction(*fusion, addition) || !HasDistinctOperands(addition)) {
        return nullptr;
    }
    // In a * b + c * d with both products fusable, operand 0 wins and c * d stays as the addend.
    // Operand 1 gets its turn when operand 0 has no fusable product or building from it fails.
    for (uint32_t k = 0; k < kProductSources; ++k) {
        const SProduct product = FindProduct(*fusion, addition, k, table);
        if (!product.Multiplication) {
            continue;
        }
        LIRPtr<> multiplyAdd = CreateMultiplyAdd(*fusion, addition);
        if (BuildMultiplyAddOperands(*product.Multiplication, addition, k, product.Swizzle, *multiplyAdd) ==
            Status::Success) {
            return multiplyAdd;
        }
    }
    return nullptr;
}

} // namespace Orrin3D
