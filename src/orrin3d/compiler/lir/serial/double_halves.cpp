/*
 * Emits the moves that split eight doubles into their low and high dwords, and those that join
 * such halves again. Splitting needs one strided move for each half. Joining goes through
 * destination 1 as work space: unmasked dword moves build complete doubles there, then masked
 * double moves carry them to destination 0. Both report failure on Welk before anything is
 * emitted.
 */
#include "orrin3d/compiler/lir/serial/double_halves.h"

#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

// Both sequences write a destination while part of their sources is still unread, so a register
// shared between the two would lose halves that a later move needs.
constexpr LIRTrait kTraits = LIRTrait::DoublePrecision | LIRTrait::AlwaysOverlaps;

} // namespace

CRyssCSSplitDPInstruction::CRyssCSSplitDPInstruction(CLIRContext& context)
    : COrvLIRInstruction(context, kKind, SerialOp::SPLIT_DP, 8, kTraits)
{
    AddSource(2);
    AddDestination(1);
    AddDestination(1);
}

Status CRyssCSSplitDPInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CLIREmitter emitter(*this, context);
    for (const uint32_t half : {0u, 1u}) {
        // Half 0 reads dwords 0, 2, 4 up to 14, and half 1 reads 1, 3, 5 up to 15. A scalar keeps
        // its own region, since stepping would run past its one double.
        const SEUOperand halves = emitter.Source(0).At(half);
        emitter.Emit(emitter.Align1(Mov, 8, LIRHalf::First, emitter.Destination(half),
                                    halves.IsScalar() ? halves : halves.Region(8, 4, 2)));
    }
    return Status::Success;
}

CRyssCSJoinDPInstruction::CRyssCSJoinDPInstruction(CLIRContext& context)
    : COrvLIRInstruction(context, kKind, SerialOp::JOIN_DP, 8, kTraits)
{
    AddSources(2, 1);
    AddDestination(2);
    AddFixedDestination(2);
}

// Moves of dwords cannot follow the channel mask of doubles, so the halves are interleaved in the work space first.
Status CRyssCSJoinDPInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (GetContext().IsWelk()) {
        return Status::Failed;
    }
    const CLIREmitter emitter(*this, context);
    for (const uint32_t nibble : {0u, 1u}) {
        for (const uint32_t half : {0u, 1u}) {
            // The halves are raw bits, so no modifier may change them on the way. Low dwords land
            // in even places and high ones in odd places; nibble 1 takes values 4 to 7.
            const SEUOperand halves = emitter.SourceOrLiteral(half).Negate(false).Abs(false);
            emitter.EmitNoMask(Mov, 4, emitter.Destination(1, nibble).At(half).Stride(2),
                               halves.At(halves.IsScalar() ? 0 : 4 * nibble));
        }
    }
    // Runs only after all halves are in place, because each move reads low and high together as
    // one DF.
    for (const uint32_t nibble : {0u, 1u}) {
        const SEUOperand result = emitter.Destination(0, nibble).As(DF);
        emitter.Emit(
            emitter.Align1(Mov, 8, LIRHalf::First, result, emitter.Destination(1, nibble).As(DF)).Nibble(nibble != 0));
    }
    return Status::Success;
}

LIRPtr<CRyssCSSplitDPInstruction> CreateCSSplitDPInstruction(CLIRContext& context)
{
    return context.Create<CRyssCSSplitDPInstruction>();
}

LIRPtr<CRyssCSJoinDPInstruction> CreateCSJoinDPInstruction(CLIRContext& context)
{
    return context.Create<CRyssCSJoinDPInstruction>();
}

} // namespace Orrin3D
