/*
 * Collapses short chains of math instructions into one: the reciprocal of a root becomes the
 * opposite root, and an exponential of a scaled logarithm becomes a power. Both entry points start
 * at the last instruction of the chain and walk back through the SSA mapping table to the
 * producers of its operands. They then build a replacement that reads the first operand of the
 * chain and takes over the last result. The matched instructions are const here, so the outcome is
 * carried by the returned rewrite: the replacement plus the moves to place before it, or nothing
 * when a check fails.
 */
#include "orrin3d/compiler/analysis/optimisation/math_function_rewrites.h"

#include "orrin3d/compiler/analysis/optimisation/local_rewrites.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/records/symbol_table.h"
#include "orrin3d/compiler/lir/serial/alu.h"

namespace Orrin3D {

namespace {

// One operation in the opcodes of either ALU.
struct SMathOps {
    uint32_t Reciprocal;
    uint32_t SquareRoot;
    uint32_t ReciprocalSquareRoot;
    uint32_t Exponential;
    uint32_t Logarithm;
    uint32_t Multiply;
    uint32_t Power;
};

template <typename Opcode>
constexpr SMathOps MathOps()
{
    // The initialisers are positional, so their order must match the field order of SMathOps. Both
    // opcode enumerations have to spell these operations alike.
    return {static_cast<uint32_t>(Opcode::FRCP),  static_cast<uint32_t>(Opcode::FSQRT),
            static_cast<uint32_t>(Opcode::FRSQ),  static_cast<uint32_t>(Opcode::FEXP2),
            static_cast<uint32_t>(Opcode::FLOG2), static_cast<uint32_t>(Opcode::FMUL),
            static_cast<uint32_t>(Opcode::FPOW)};
}

constexpr SMathOps kSerialOps = MathOps<SerialOp>();
constexpr SMathOps kParallelOps = MathOps<ParallelOp>();

bool IsSerial(const COrvLIRInstruction& instruction)
{
    return instruction.GetKind() == LIRKind::SerialALU;
}

// Accepts null and answers false, so callers can pass a producer lookup that found nothing. The
// kind is compared before the cast because the opcode number has a meaning only within its own
// ALU's enumeration.
bool Is(const COrvLIRInstruction* instruction, LIRKind kind, uint32_t opcode)
{
    if (!instruction || instruction->GetKind() != kind) {
        return false;
    }
    return kind == LIRKind::SerialALU ? instruction->Is(static_cast<SerialOp>(opcode))
                                      : instruction->Is(static_cast<ParallelOp>(opcode));
}

bool IsPlain(const SLIRSource& source)
{
    return !source.Negate && !source.Absolute && !source.FromAccumulator;
}

// Not predicated, one result that no clamp changes, and nothing kept of a previous value.
bool IsWholeUnclampedResult(const COrvLIRInstruction& instruction)
{
    // A clamp in the middle of a chain would be lost by fusing. With sqrt(4) clamped to 1 the
    // reciprocal is 1, while the reciprocal square root of 4 is 0.5.
    return !instruction.IsPredicated() && instruction.GetDestinationCount() == 1 &&
           instruction.GetFlagDestinationCount() == 0 && !instruction.Destination().Saturate &&
           instruction.GetImplicitSourceCount() == 0;
}

// The instruction that computes source i of the reader, and the swizzle through which the reader's channels see
// that instruction's results.
SProducer FindOperandProducer(const COrvLIRInstruction& reader, uint32_t i, const COrvSSAMappingTable& table)
{
    if (IsSerial(reader)) {
        // Serial operands carry no channel selection, so the swizzle keeps its default here and
        // callers do not apply it to serial replacements.
        return {SkipTieCopies(table, reader.Source(i), reader.GetChannelGroup())};
    }
    return FindSourceProducer(table, reader, i);
}

// Gives only the shape of the replaced instruction: context, width and component count. Callers
// still have to fill in the sources and the result.
LIRPtr<> CreateLike(const COrvLIRInstruction& replaced, uint32_t opcode)
{
    CLIRContext& context = replaced.GetContext();
    const uint32_t width = replaced.GetExecWidth();
    const uint32_t components = replaced.Destination().Size();
    if (IsSerial(replaced)) {
        return CreateCSALUInstruction(context, static_cast<SerialOp>(opcode), width, components);
    }
    return CreateCPALUInstruction(context, static_cast<ParallelOp>(opcode), width, components);
}

// Welk's channel-parallel math functions read their sources unswizzled.
bool TakesSwizzle(const COrvLIRInstruction& replaced, SILSwizzle swizzle)
{
    return IsSerial(replaced) || swizzle.IsIdentity() || !replaced.GetContext().IsWelk();
}

// A move that gives source `to` of the new instruction what source `from` of another reads, seen through the swizzle,
// and with its modifiers; or the literal of that source. The new source then reads the move's fresh values whole.
LIRPtr<> CreateOperandMove(const COrvLIRInstruction& other, uint32_t from, SILSwizzle swizzle,
                           COrvLIRInstruction& instruction, uint32_t to, COrvShaderSymbolTable& symbols)
{
    CLIRContext& context = instruction.GetContext();
    const uint32_t width = instruction.GetExecWidth();
    // Read before the source is reset below, since the size of the move follows from it.
    const uint32_t components = instruction.Source(to).Size();
    const bool isLiteral = other.IsSourceLiteral(from);
    const bool hasModifiers = !IsPlain(other.Source(from));
    LIRPtr<> move;
    if (IsSerial(instruction)) {
        move = CreateCSALUInstruction(context, isLiteral ? SerialOp::MOV_I : SerialOp::FMOV, width, components);
    } else {
        // A plain move copies the bits, whatever they are; a float move applies the modifiers.
        move = CreateCPALUInstruction(context, hasModifiers ? ParallelOp::FMOV : ParallelOp::IMOV, width, components);
    }
    if (isLiteral) {
        const SLIRSource& source = other.Source(from);
        // Modifiers are folded into the constant, so a negated literal 2.0 is loaded as -2.0 and
        // the move's own source needs none.
        move->SetSourceLiteral(
            0, ApplySourceModifiers(other.GetLiteral(from), ConstantType::Float, source.Absolute, source.Negate));
    } else if (CopyFullSource(other, from, *move, 0) != Status::Success) {
        return nullptr;
    } else if (!IsSerial(instruction)) {
        move->Source().Swizzle = swizzle;
    }
    move->SetDestination(0, symbols.NewValue(move->Destination().Size()));
    // Copied from the new instruction as it stands, so both callers run TakeOverResult before
    // asking for a move.
    move->Flags() = instruction.Flags();
    move->SetChannelGroup(instruction.GetChannelGroup());
    // The reset drops the swizzle and modifiers copied earlier. The move has applied them already,
    // and a second negation, for example, would cancel the first.
    instruction.Source(to) = {};
    instruction.Source(to).Values = move->Destination().Values;
    return move;
}

} // namespace

SPeepholeRewrite RewriteReciprocalRoot(const COrvLIRInstruction& reciprocal, const COrvSSAMappingTable& table,
                                       COrvShaderSymbolTable* symbols)
{
    const LIRKind kind = reciprocal.GetKind();
    const SMathOps& ops = kind == LIRKind::SerialALU ? kSerialOps : kParallelOps;
    // A modifier here acts on the root's result and cannot pass to its operand: 1 / -sqrt(4) is
    // -0.5, but the reciprocal square root of -4 is not a real number.
    if (!Is(&reciprocal, kind, ops.Reciprocal) || reciprocal.IsPredicated() || !IsPlain(reciprocal.Source())) {
        return {};
    }
    const SProducer root = FindOperandProducer(reciprocal, 0, table);
    const bool isSquareRoot = Is(root.Instruction, kind, ops.SquareRoot);
    if ((!isSquareRoot && !Is(root.Instruction, kind, ops.ReciprocalSquareRoot)) ||
        !IsWholeUnclampedResult(*root.Instruction)) {
        return {};
    }
    const ComponentMask written = reciprocal.Destination().EffectiveMask();
    const SILSwizzle swizzle = ComposeSwizzles(root.Instruction->Source().Swizzle, root.Swizzle, written);
    const bool needsMove = !TakesSwizzle(reciprocal, swizzle);
    if (needsMove && !symbols) {
        return {};
    }
    SPeepholeRewrite rewrite;
    // The two roots are each other's reciprocals: for 4 they are 2 and 0.5. Modifiers on the
    // root's own source act before either function, so they remain valid on the new source.
    rewrite.Replacement = CreateLike(reciprocal, isSquareRoot ? ops.ReciprocalSquareRoot : ops.SquareRoot);
    COrvLIRInstruction& rewritten = *rewrite.Replacement;
    if (CopyFullSource(*root.Instruction, 0, rewritten, 0) != Status::Success ||
        TakeOverResult(reciprocal, rewritten) != Status::Success) {
        return {};
    }
    if (needsMove) {
        rewrite.Before[0] = CreateOperandMove(*root.Instruction, 0, swizzle, rewritten, 0, *symbols);
        return rewrite.Before[0] ? std::move(rewrite) : SPeepholeRewrite{};
    }
    // The copied source has just the root's swizzle; a parallel replacement also needs the one
    // through which the reciprocal read the root.
    rewritten.Source().Swizzle = IsSerial(reciprocal) ? rewritten.Source().Swizzle : swizzle;
    return rewrite;
}

// Uses exp2(log2(x) * y) = x^y: for x = 8 and y = 2 the logarithm is 3, the product 6 and the
// result 64, which is 8 squared.
SPeepholeRewrite FusePower(const COrvLIRInstruction& exponential, const COrvSSAMappingTable& table,
                           COrvShaderSymbolTable* symbols)
{
    const LIRKind kind = exponential.GetKind();
    const SMathOps& ops = kind == LIRKind::SerialALU ? kSerialOps : kParallelOps;
    if (!Is(&exponential, kind, ops.Exponential) || exponential.IsPredicated() || !IsPlain(exponential.Source())) {
        return {};
    }
    const SProducer product = FindOperandProducer(exponential, 0, table);
    if (!Is(product.Instruction, kind, ops.Multiply) || !IsWholeUnclampedResult(*product.Instruction)) {
        return {};
    }
    const COrvLIRInstruction& multiplication = *product.Instruction;
    // Either factor may be the logarithm. A failure below moves on to the other factor instead of
    // giving up.
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t other = 1 - k;
        // A modified logarithm is not a power of x: |log2(0.5)| * 1 gives 2, while 0.5 to the
        // power 1 is 0.5.
        if (!IsPlain(multiplication.Source(k)) || multiplication.IsSourceLiteral(k)) {
            continue;
        }
        const SProducer logarithm = FindOperandProducer(multiplication, k, table);
        if (!Is(logarithm.Instruction, kind, ops.Logarithm) || !IsWholeUnclampedResult(*logarithm.Instruction)) {
            continue;
        }
        const ComponentMask written = exponential.Destination().EffectiveMask();
        // Selections are followed from the exponential back to the logarithm's operand. If a
        // channel reads y of the product, the product reads the logarithm through wzyx, and the
        // logarithm reads its operand through yzwx, then y leads to z and z to w.
        const SILSwizzle base = ComposeSwizzles(logarithm.Instruction->Source().Swizzle,
                                                ComposeSwizzles(logarithm.Swizzle, product.Swizzle, written), written);
        const SILSwizzle power = ComposeSwizzles(multiplication.Source(other).Swizzle, product.Swizzle, written);
        // The power's sources are register operands of its own kind, read unswizzled on Welk's parallel unit.
        const bool movesBase = !TakesSwizzle(exponential, base);
        const bool movesPower = !TakesSwizzle(exponential, power) || multiplication.IsSourceLiteral(other) ||
                                !IsPlain(multiplication.Source(other));
        // The other factor may still match without needing a move, so the search continues.
        if ((movesBase || movesPower) && !symbols) {
            continue;
        }
        SPeepholeRewrite rewrite;
        rewrite.Replacement = CreateLike(exponential, ops.Power);
        COrvLIRInstruction& fused = *rewrite.Replacement;
        if (CopyFullSource(*logarithm.Instruction, 0, fused, 0) != Status::Success ||
            (!multiplication.IsSourceLiteral(other) &&
             CopyFullSource(multiplication, other, fused, 1) != Status::Success) ||
            TakeOverResult(exponential, fused) != Status::Success) {
            continue;
        }
        if (!IsSerial(exponential)) {
            // Set before the moves are made, because a move resets the source it feeds; setting
            // these afterwards would apply the swizzle twice.
            fused.Source(0).Swizzle = base;
            fused.Source(1).Swizzle = power;
        }
        if (movesBase) {
            rewrite.Before[0] = CreateOperandMove(*logarithm.Instruction, 0, base, fused, 0, *symbols);
        }
        // The slots are fixed, base in 0 and exponent in 1, so the second can be filled while the
        // first is null.
        if (movesPower) {
            rewrite.Before[1] = CreateOperandMove(multiplication, other, power, fused, 1, *symbols);
        }
        if ((movesBase && !rewrite.Before[0]) || (movesPower && !rewrite.Before[1])) {
            continue;
        }
        return rewrite;
    }
    return {};
}

} // namespace Orrin3D
