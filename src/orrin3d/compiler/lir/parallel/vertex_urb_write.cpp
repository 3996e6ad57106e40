#include "orrin3d/compiler/lir/parallel/vertex_urb_write.h"

#include "orrin3d/compiler/lir/parallel/channel_constants.h"
#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

#include <vector>

namespace Orrin3D {

using namespace EU;

namespace {

constexpr uint32_t kShortestMessage = 3;

namespace WelkDescriptor {
constexpr SField GlobalOffset = Bits(0, 9, 4);
constexpr SField Interleave = Bit(0, 10);
constexpr SField Used = Bit(0, 14);
constexpr SField Complete = Bit(0, 15);
} // namespace WelkDescriptor

// In the header, after Welk.
constexpr SField kChannelEnables = Bits(5, 15, 8);

struct SMove {
    SEUOperand To;
    SEUOperand From;
    bool NoMask;
};

class CWriteEmitter : CParallelEmitter {
public:
    using CParallelEmitter::CParallelEmitter;

    void EmitURBWrite(uint32_t globalOffset) const
    {
        EmitMoves(CollectMoves());
        const SMessageFrame frame = {std::max(m_Instruction.GetSourceCount(), kShortestMessage), 0, true,
                                     m_Instruction.IsEndOfThread()};
        uint32_t descriptor = 0;
        if (IsWelk()) {
            using namespace WelkDescriptor;
            descriptor = m_Context.GetDescriptors().BuildWelkURBDescriptor(frame, false, 0) |
                         GlobalOffset.Place(globalOffset) | Interleave.Mask() | Used.Mask() |
                         Complete.Place(frame.EndOfThread);
        } else {
            const SEUOperand enables = MessageRegister(0, kChannelEnables.WordIndex);
            EmitNoMask(Or, 1, enables, enables, Imm(kChannelEnables.Mask()));
            descriptor =
                m_Context.GetDescriptors().BuildURBDescriptor(frame, {UrbOpcode::WriteHWord, globalOffset, true});
        }
        Emit(m_Context.Align16(Send, 8, Null(), MessageRegister(), Imm(descriptor)).To(SharedFunction::Urb));
    }

private:
    // A literal has no place among the flat values.
    std::vector<SMove> CollectMoves() const
    {
        std::vector<SMove> moves;
        const uint32_t header = m_Instruction.GetSourceCount() - 1;
        for (uint32_t source = 0, position = 0; source <= header; ++source) {
            if (m_Instruction.IsSourceLiteral(source) || !m_Instruction.Message().IsInPlace(position++)) {
                moves.push_back({MessageRegister(source == header ? 0 : 1 + source).As(F),
                                 SourceOrLiteral(source).As(F), source == header || m_Instruction.Flags().NoMask});
            }
        }
        return moves;
    }

    // In the general file a register of the message may still hold a source. The accumulator breaks a cycle.
    void EmitMoves(std::vector<SMove> moves) const
    {
        const auto reads = [&](const SMove& reader, const SEUOperand& place) {
            return !IsWelk() && reader.From.File == EURegisterFile::General && reader.From.Number == place.Number;
        };
        const auto isReady = [&](const SMove& move) {
            return std::ranges::none_of(moves,
                                        [&](const SMove& other) { return &other != &move && reads(other, move.To); });
        };
        while (!moves.empty()) {
            const auto next = std::ranges::find_if(moves, isReady);
            if (next != moves.end()) {
                Emit(Vector(Mov, next->To, next->From).NoMask(next->NoMask));
                moves.erase(next);
            } else {
                Emit(Vector(Mov, Acc().As(F), moves.front().From).NoMask());
                moves.front().From = Acc().As(F);
            }
        }
    }
};

} // namespace

COrvVSWriteURBInstruction::COrvVSWriteURBInstruction(CLIRContext& context, uint32_t outputCount)
    : COrvLIRInstruction(context, kKind, VertexURBOp::WRITEURB, 8,
                         LIRTrait::SideEffects | LIRTrait::MessageHeader | LIRTrait::FloatSources)
{
    AddSources(outputCount + 1, 1);
    Message().Length = GetSourceCount();
}

LIRPtr<> COrvVSWriteURBInstruction::PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map)
{
    UnregisterFromValueTables(table);
    FoldUniformSources(*this, map);
    RegisterInValueTables(table);
    return nullptr;
}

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
    CWriteEmitter(*this, context).EmitURBWrite(m_GlobalOffset);
    return Status::Success;
}

LIRPtr<COrvVSWriteURBInstruction> CreateVSWriteURBInstruction(CLIRContext& context, uint32_t outputCount)
{
    return context.Create<COrvVSWriteURBInstruction>(outputCount);
}

void FoldUniformSources(COrvLIRInstruction& write, const COrvRegImmedMap& map)
{
    for (uint32_t source = 0; source < write.GetExplicitSourceCount(); ++source) {
        const std::optional<SChannelConstants> known = LookupChannelConstants(write, source, kMaskXYZW, F, map);
        if (known && known->Uniform()) {
            write.SetSourceLiteral(source, *known->Uniform());
        }
    }
}

} // namespace Orrin3D
