// Barriers, memory fences and the end of a thread. Source 0 of each is the thread's header register.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

class CLIREmitter;

enum class SyncOp : uint8_t {
    SYNC,         // Welk: a barrier, with a destination of a work register and the reply. Later: see SSyncParts.
    MEMORY_FENCE, // Welk only; the destination takes the reply
    SYNC_BARRIER, // after Welk: a barrier among as many threads as literal 0 says
};

constexpr LIRKind KindOf(SyncOp)
{
    return LIRKind::Sync;
}

class CWelkCommonSyncInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Sync;
    static bool Matches(const COrvLIRInstruction& instruction) { return instruction.GetContext().IsWelk(); }

    CWelkCommonSyncInstruction(CLIRContext& context, SyncOp opcode, uint32_t execWidth);

    std::string_view GetName() const override { return Is(SyncOp::SYNC) ? "SYNC" : "MEMORY_FENCE"; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
    // The request and the reply are written on all channels, whichever are enabled.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
};

struct SSyncParts {
    bool Barrier = false;
    bool FenceDataCache = false;
    bool FenceRenderCache = false;
    bool FenceCommit = false; // the fences are answered
};

// Destination 0 is fixed and holds the message; a second one defines the register of a split barrier.
class CRyssCommonSyncInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::Sync;
    static bool Matches(const COrvLIRInstruction& instruction) { return !instruction.GetContext().IsWelk(); }

    CRyssCommonSyncInstruction(CLIRContext& context, SyncOp opcode, uint32_t execWidth, bool secondDestination);

    SSyncParts& Parts() { return m_Parts; }

    std::string_view GetName() const override { return Is(SyncOp::SYNC) ? "SYNC" : "SYNC_BARRIER"; }
    ValueNumber GetPayloadValue() const override { return Destination().Value(); }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    SSyncParts m_Parts;
};

// Tells the thread spawner that the thread is done. The fixed destination holds the message.
class CRyssCommonEOTInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::EndOfThread;

    CRyssCommonEOTInstruction(CLIRContext& context, uint32_t execWidth);

    std::string_view GetName() const override { return "EOT"; }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    ValueNumber GetPayloadValue() const override { return Destination().Value(); }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;
};

LIRPtr<CWelkCommonSyncInstruction> CreateWelkSyncInstruction(CLIRContext& context, SyncOp opcode, uint32_t execWidth);
LIRPtr<CRyssCommonSyncInstruction> CreateSyncInstruction(CLIRContext& context, bool secondDestination);
LIRPtr<CRyssCommonEOTInstruction> CreateEndOfThreadInstruction(CLIRContext& context, uint32_t execWidth);

// Moves the thread's header, source 0, into the instruction's message and tells the thread spawner that it is done.
void EmitThreadEnd(const CLIREmitter& emitter, COrvCodeGeneratorContext& context);

} // namespace Orrin3D
