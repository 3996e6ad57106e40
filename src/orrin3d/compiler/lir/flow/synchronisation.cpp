#include "orrin3d/compiler/lir/flow/synchronisation.h"

#include "orrin3d/compiler/lir/emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

constexpr LIRTrait kSyncTraits = LIRTrait::SideEffects | LIRTrait::SchedulingBarrier;
constexpr SEUOperand kNotification = Arf(EUArchitectureRegister::Notification);

// Dword 2 of a barrier request.
constexpr SField kBarrierId = Bits(2, 27, 24);
constexpr SField kBarrierRegister = Bits(2, 23, 16);
constexpr SField kBarrierCountEnable = Bit(2, 15);
constexpr SField kBarrierCount = Bits(2, 14, 9);

constexpr uint32_t kCommitFence = 32;
constexpr uint32_t kEightDwords = 2;
constexpr uint32_t kStatelessSurface = 255;

class CSyncEmitter : CLIREmitter {
public:
    using CLIREmitter::CLIREmitter;

    void EmitWelkBarrier() const
    {
        const SEUOperand request = Destination(0, 0);
        EmitNoMask(Mov, 8, request, Source(0));
        EmitNoMask(And, 1, request.At(2), request.At(2), Imm(~kBarrierRegister.Mask()));
        EmitNoMask(Or, 1, request.At(2), request.At(2), Imm(kBarrierRegister.Place(request.Number)));
        EmitNoMask(Mov, 8, MessageRegister(), request);
        EmitSend(SharedFunction::Gateway, Destination(0, 1),
                 m_Context.GetDescriptors().BuildGatewayDescriptor({1, 1}, GatewayFunction::Barrier, 0, true));
        EmitWait();
    }

    // A committed write to no valid address; reading its reply waits for the writes before it.
    void EmitWelkFence() const
    {
        EmitNoMask(Mov, 8, MessageRegister(), Source(0));
        EmitNoMask(Mov, 8, MessageRegister(1).As(D), Imm(0xFFFFFFFF));
        EmitSend(SharedFunction::RenderCache, Destination(),
                 m_Context.GetDescriptors().BuildDataPortWriteDescriptor({3, 1, true}, DataPortWrite::DwordScattered,
                                                                         kEightDwords, kStatelessSurface, true));
        EmitNoMask(Mov, 8, Destination(), Destination());
    }

    void EmitSync(const SSyncParts& parts) const
    {
        if (parts.Barrier) {
            EmitNoMask(And, 8, MessageRegister(), Source(0).At(2).Scalar(), Imm(kBarrierId.Mask()));
            EmitSend(SharedFunction::Gateway, Null().As(F), BarrierDescriptor());
        }
        // The reply goes where the message was, the one register that is known to hold nothing of the program.
        const SEUOperand reply = parts.FenceCommit ? MessageRegister() : Null();
        const uint32_t fence = m_Context.GetDescriptors().BuildDataPortWriteDescriptor(
            {1, parts.FenceCommit ? 1u : 0u, true}, DataPortWrite::MemoryFence, parts.FenceCommit ? kCommitFence : 0,
            0);
        if (parts.FenceDataCache) {
            EmitSend(SharedFunction::DataCache, reply, fence);
        }
        if (parts.FenceRenderCache) {
            EmitSend(SharedFunction::RenderCache, reply, fence);
        }
        if (parts.Barrier) {
            EmitWait();
        }
    }

    void EmitCountedBarrier() const
    {
        const SEUOperand request = MessageRegister();
        const auto setThirdDword = [&](EUOpcode opcode, const SEUOperand& from, uint32_t immediate) {
            Emit(m_Context.Align16(opcode, 4, request.Mask(kMaskZ), from, Imm(immediate)).NoMask());
        };
        setThirdDword(Shl, Source(0), m_Context.GetGeneration() == Platform::Generation::Ryss_0 ? 12 : 11);
        setThirdDword(And, request, kBarrierId.Mask());
        setThirdDword(Or, request,
                      kBarrierRegister.Place(request.Number) | kBarrierCountEnable.Mask() |
                          kBarrierCount.Place(m_Instruction.GetLiteral()));
        Emit(
            m_Context.Align16(Send, 8, Null(), request, Imm(BarrierDescriptor())).To(SharedFunction::Gateway).NoMask());
        EmitNoMask(Wait, 1, kNotification, kNotification, Null());
    }

private:
    uint32_t BarrierDescriptor() const
    {
        return m_Context.GetDescriptors().BuildGatewayDescriptor({1, 0}, GatewayFunction::Barrier, 1, false);
    }

    void EmitSend(SharedFunction target, const SEUOperand& reply, uint32_t descriptor) const
    {
        Emit(m_Context.Align1(Send, 8, reply, MessageRegister(), Imm(descriptor)).To(target).NoMask());
    }

    void EmitWait() const { EmitNoMask(Wait, 1, kNotification, kNotification); }
};

} // namespace

CWelkCommonSyncInstruction::CWelkCommonSyncInstruction(CLIRContext& context, SyncOp opcode, uint32_t execWidth)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, kSyncTraits)
{
    const bool isFence = opcode == SyncOp::MEMORY_FENCE;
    SetTrait(LIRTrait::MessageHeader, isFence);
    AddSource(1);
    AddDestination(isFence ? 1 : 2);
    Message().Length = isFence ? 3 : 1;
}

Status CWelkCommonSyncInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (Is(SyncOp::SYNC_BARRIER)) {
        return Status::Failed;
    }
    const CSyncEmitter emitter(*this, context);
    Is(SyncOp::SYNC) ? emitter.EmitWelkBarrier() : emitter.EmitWelkFence();
    return Status::Success;
}

CRyssCommonSyncInstruction::CRyssCommonSyncInstruction(CLIRContext& context, SyncOp opcode, uint32_t execWidth,
                                                       bool secondDestination)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, kSyncTraits)
{
    const uint32_t components = (opcode == SyncOp::SYNC ? execWidth == 4 : execWidth != 8) ? 2 : 1;
    AddSource(components);
    AddFixedDestination(components);
    if (secondDestination) {
        AddDestination(1);
    }
}

Status CRyssCommonSyncInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    if (Is(SyncOp::MEMORY_FENCE)) {
        return Status::Failed;
    }
    const CSyncEmitter emitter(*this, context);
    Is(SyncOp::SYNC) ? emitter.EmitSync(m_Parts) : emitter.EmitCountedBarrier();
    return Status::Success;
}

CRyssCommonEOTInstruction::CRyssCommonEOTInstruction(CLIRContext& context, uint32_t execWidth)
    : COrvLIRInstruction(context, kKind, 0, execWidth, LIRTrait::SideEffects | LIRTrait::EndOfThread)
{
    AddSource(1);
    AddFixedDestination(1);
}

std::optional<SPayloadSource> CRyssCommonEOTInstruction::MapPayloadToSource(uint32_t, uint32_t component) const
{
    return component == 0 ? std::optional(SPayloadSource{0, 0}) : std::nullopt;
}

void EmitThreadEnd(const CLIREmitter& emitter, COrvCodeGeneratorContext& context)
{
    const uint32_t descriptor =
        context.GetDescriptors().BuildThreadSpawnerDescriptor({.MessageLength = 1, .EndOfThread = true}, true);
    emitter.EmitNoMask(Mov, 8, emitter.MessageRegister(), emitter.Source(0));
    context.Emit(
        context.Align1(Send, 8, Null(), emitter.MessageRegister(), Imm(descriptor)).To(SharedFunction::ThreadSpawner));
}

Status CRyssCommonEOTInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    EmitThreadEnd(CLIREmitter(*this, context), context);
    return Status::Success;
}

LIRPtr<CWelkCommonSyncInstruction> CreateWelkSyncInstruction(CLIRContext& context, SyncOp opcode, uint32_t execWidth)
{
    return context.Create<CWelkCommonSyncInstruction>(opcode, execWidth);
}

LIRPtr<CRyssCommonSyncInstruction> CreateSyncInstruction(CLIRContext& context, bool secondDestination)
{
    return context.Create<CRyssCommonSyncInstruction>(SyncOp::SYNC, 8u, secondDestination);
}

LIRPtr<CRyssCommonEOTInstruction> CreateEndOfThreadInstruction(CLIRContext& context, uint32_t execWidth)
{
    return context.Create<CRyssCommonEOTInstruction>(execWidth);
}

} // namespace Orrin3D
