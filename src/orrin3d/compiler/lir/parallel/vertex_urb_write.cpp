/*
 * Implements the vertex stage's output write: sources that hold one constant are folded to
 * literals, the others are given message slots, and CURBWriteEmitter emits the moves and the send.
 * The header is the last source but register 0 of the message.
 */
#include "orrin3d/compiler/lir/parallel/vertex_urb_write.h"

#include "orrin3d/compiler/lir/parallel/channel_constants.h"
#include "orrin3d/compiler/lir/parallel/urb_write_emitter.h"

#include <vector>

namespace Orrin3D {

using namespace EU;

COrvVSWriteURBInstruction::COrvVSWriteURBInstruction(CLIRContext& context, uint32_t outputCount)
    : COrvLIRInstruction(context, kKind, VertexURBOp::WRITEURB, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::FloatSources)
{
    AddSources(outputCount + 1, 1);
    Message().Length = GetSourceCount();
}

LIRPtr<> COrvVSWriteURBInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map)
{
    // The tables must not hold the instruction while its sources change.
    UnregisterFromValueTables(table);
    FoldUniformSources(*this, map);
    RegisterInValueTables(table);
    return nullptr;
}

// Positions skip literals, as in CollectMoves. With outputs a, literal, b, position 1 gives slot
// 3; position 2 is the header and gives none.
std::optional<uint32_t> COrvVSWriteURBInstruction::FindMessageSlot(uint32_t position) const
{
    for (uint32_t output = 0; output + 1 < GetSourceCount(); ++output) {
        if (!IsSourceLiteral(output) && position-- == 0) {
            return 1 + output;
        }
    }
    return std::nullopt;
}

Status COrvVSWriteURBInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (GetSourceCount() > kMaxOutputs + 1) {
        return Status::Failed;
    }
    CURBWriteEmitter(*this, context).EmitURBWrite({.GlobalOffset = m_GlobalOffset});
    return Status::Success;
}

LIRPtr<COrvVSWriteURBInstruction> CreateVSWriteURBInstruction(CLIRContext& context, uint32_t outputCount)
{
    return context.Create<COrvVSWriteURBInstruction>(outputCount);
}

void FoldUniformSources(COrvLIRInstruction& write, const COrvRegImmedMap& map)
{
    for (uint32_t source = 0; source < write.GetExplicitSourceCount(); ++source) {
        // A literal is one float for all channels: (1, 1, 1, 1) folds, (0, 0, 0, 1) stays.
        const std::optional<SChannelConstants> known = LookupChannelConstants(write, source, kMaskXYZW, F, map);
        if (known && known->Uniform()) {
            write.SetSourceLiteral(source, *known->Uniform());
        }
    }
}

} // namespace Orrin3D
