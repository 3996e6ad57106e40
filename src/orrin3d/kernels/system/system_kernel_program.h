// The system routine, which a thread enters on an exception: it saves the thread's registers to a surface, waits for a
// notification, restores them and returns. It is assembled by hand; the state cache keeps it in the general heap, but
// nothing points the processor at it.
#pragma once

#include "orrin3d/kernels/kernel_program.h"

namespace Orrin3D {

// With this binding-table index the routine uses no surface, and all threads the same area.
inline constexpr uint32_t kStatelessSaveSurface = 255;

// Welk has its own routine, and both steps of Ryss share Ryss_0's. The description's scratch size is what the surface
// needs for each thread.
Status CreateSystemInstructionKernelProgram(const SKernelTarget& target, Plinth::CRef<CKernelProgram>& program,
                                            uint32_t saveSurface = 0);

// The surface holds a save area for every thread slot, and behind all those a flush area for each, whose writing pushes
// the saved state out of the caches.
class CSystemInstructionKernelProgram : public CKernelProgram {
public:
    Status Compile() final;

protected:
    static constexpr uint32_t kBlockRegisters = 4; // The most that one message moves.
    static constexpr uint32_t kOffsetDword = 2;    // Of a block message's header.
    static constexpr uint32_t kExceptionsKept = 0x00FFFFFF;

    CSystemInstructionKernelProgram(const SKernelTarget& target, uint32_t saveSurface, uint32_t saveSize,
                                    uint32_t flushSize);

    virtual void EmitKernelCode() = 0;

    // All of these ignore the channel mask.
    template <typename... TOperands>
    void Emit(EUOpcode opcode, uint32_t channels, TOperands... operands)
    {
        m_Context.Emit(m_Context.Align1(opcode, channels, operands...).NoMask());
    }
    void EmitMove(uint32_t channels, SEUOperand to, SEUOperand from);
    // Waits until a message has written the register.
    void EmitRegisterDependencyWait(uint32_t number) { EmitMove(8, EU::Grf(number), EU::Grf(number)); }

    void EmitExceptionEnter();
    void EmitExceptionExit();
    void EmitWaitNotification();
    // Sets the flag's bits for the enabled ones of 16 channels. It needs zeros in r4.
    void EmitChannelTest(uint32_t flag, uint32_t quarter);
    void EmitClearChannelTest();

    // Computes, in OWords, where the thread's save area begins. Nothing when stateless.
    void EmitSaveAreaOffset(SEUOperand offset);
    void EmitFlushAreaOffset();
    SEUOperand SaveOffset() const { return EU::Grf(Limits().SaveOffsetRegister, Limits().SaveOffsetDword); }

    // Of 1, 2 or 4 registers. The data of a write follows its header.
    void EmitBlockWrite(SEUOperand header, uint32_t registers, DataPort port, bool commit = false);
    void EmitBlockRead(SEUOperand header, uint32_t registers, DataPort port, uint32_t destination);

    const SHardwareLimits& Limits() const { return m_Context.GetLimits(); }
    bool IsStateless() const { return m_SaveSurface == kStatelessSaveSurface; }

    const uint32_t m_SaveSize; // In bytes for each thread, as is the next.
    const uint32_t m_FlushSize;

private:
    void EmitSlotOffset(SEUOperand offset, uint32_t areaSize);

    COrvCodeGeneratorContext m_Context;
    const uint32_t m_SaveSurface;
};

class CWelkSystemInstructionKernelProgram final : public CSystemInstructionKernelProgram {
public:
    CWelkSystemInstructionKernelProgram(const SKernelTarget& target, uint32_t saveSurface);

private:
    void EmitKernelCode() override;
    void SaveMessageRegisters();
    void SaveArchitectureRegisters();
    void SaveGeneralRegisters();
    void RestoreMessageRegisters();
    void RestoreOtherRegisters();
    void EmitSaveBlock(uint32_t registers, uint32_t header, uint32_t offset, bool commit = false);
    void EmitRestoreBlock(uint32_t registers, uint32_t destination, uint32_t offset);
};

class CRyssSystemInstructionKernelProgram final : public CSystemInstructionKernelProgram {
public:
    CRyssSystemInstructionKernelProgram(const SKernelTarget& target, uint32_t saveSurface);

private:
    void EmitKernelCode() override;
    void SaveGeneralRegisters();
    void SaveArchitectureRegisters();
    void RestoreArchitectureRegisters();
    void RestoreGeneralRegisters();
    void EmitHeader(uint32_t header, uint32_t offset, SEUOperand base);
    void EmitStoreBlock(uint32_t registers, uint32_t header, uint32_t offset, std::optional<SEUOperand> base = {});
    void EmitLoadBlock(uint32_t registers, uint32_t header, uint32_t destination, uint32_t offset);
};

} // namespace Orrin3D
