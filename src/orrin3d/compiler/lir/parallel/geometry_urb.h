#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

enum class GeometryURBOp : uint8_t {
    URB_WRITE, // the handle of a new entry, if it allocates = data ..., the header with the handle
    FF_SYNC,   // the answer = a header: with stream output, x has the primitives and, from bit 16, the vertices
};

constexpr LIRKind KindOf(GeometryURBOp)
{
    return LIRKind::GeometryURB;
}

// What a Welk geometry thread's write does to its entry: a write that completes a used entry hands a vertex on, and
// one that allocates returns the handle of the next entry.
struct SGeometryURBFlags {
    uint32_t GlobalOffset = 0; // in rows
    bool Used = false;
    bool Complete = false;
    bool Allocate = false;
    bool EndOfThread = false;
};

// A URB write of a Welk geometry thread, or the synchronisation with the fixed function that a thread which streams out
// sends first: it tells how much the thread will stream, and the answer has the index at which each buffer's share
// begins in dwords 1 to 4.
//
// A Welk geometry thread runs one object in the lower half of its registers, and its write packs the vectors of its
// sources two to a register of the message, in the order of the entry.
class COrvGSURBInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryURB;
    static constexpr uint32_t kVectorsPerRegister = 2;
    static constexpr uint32_t kMaxData = 14 * kVectorsPerRegister;

    COrvGSURBInstruction(CLIRContext& context, GeometryURBOp opcode, uint32_t dataCount,
                         const SGeometryURBFlags& flags);

    const SGeometryURBFlags& GetURBFlags() const { return m_URBFlags; }

    std::string_view GetName() const override { return Is(GeometryURBOp::FF_SYNC) ? "GS_FF_SYNC" : "GS_URB_WRITE"; }
    bool IsRemovableWhenUnused() const override { return false; }
    // A response fills a register.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
    // Only a vector that starts a register may be computed into it, since an instruction writes the whole register.
    std::optional<uint32_t> FindMessageSlot(uint32_t position) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;
    std::optional<SEUOperand> FindPairMove(const CParallelEmitter& emitter, uint32_t data) const;
    void EmitURBWrite(COrvCodeGeneratorContext& context) const;

    SGeometryURBFlags m_URBFlags;
};

LIRPtr<COrvGSURBInstruction> CreateGSURBInstruction(CLIRContext& context, GeometryURBOp opcode, uint32_t dataCount,
                                                    const SGeometryURBFlags& flags);

} // namespace Orrin3D
