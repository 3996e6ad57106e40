// The moves and the message of the vertex stage's URB writes, and the Welk descriptor fields that the geometry stage's
// writes share.
#pragma once

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

#include <optional>
#include <vector>

namespace Orrin3D {
namespace URBWriting {

using namespace EU;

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

// How a write is described. A vertex thread always marks its entry used and completes it with its last write.
struct SURBWrite {
    uint32_t GlobalOffset = 0; // in rows
    std::optional<bool> Used;
    std::optional<bool> Complete;
    uint32_t MinimumLength = 3;
};

// Writes the sources into the URB, one register of the message for each, the last source being its header. On Welk
// the halves of a register belong to the entries of the two slots.
class CURBWriteEmitter : CParallelEmitter {
public:
    using CParallelEmitter::CParallelEmitter;

    void EmitURBWrite(const SURBWrite& write) const
    {
        EmitMoves(CollectMoves());
        const SMessageFrame frame = {std::max(m_Instruction.GetSourceCount(), write.MinimumLength), 0, true,
                                     m_Instruction.IsEndOfThread()};
        uint32_t descriptor = 0;
        if (IsWelk()) {
            using namespace WelkDescriptor;
            descriptor = m_Context.GetDescriptors().BuildWelkURBDescriptor(frame, false, 0) |
                         GlobalOffset.Place(write.GlobalOffset) | Interleave.Mask() |
                         Used.Place(write.Used.value_or(true)) |
                         Complete.Place(write.Complete.value_or(frame.EndOfThread));
        } else {
            const SEUOperand enables = MessageRegister(0, kChannelEnables.WordIndex);
            EmitNoMask(Or, 1, enables, enables, Imm(kChannelEnables.Mask()));
            descriptor =
                m_Context.GetDescriptors().BuildURBDescriptor(frame, {UrbOpcode::WriteHWord, write.GlobalOffset, true});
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

} // namespace URBWriting

using URBWriting::CURBWriteEmitter;
using URBWriting::SURBWrite;

} // namespace Orrin3D
