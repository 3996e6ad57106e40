/*
 * Emits the Ryss routine that parks a thread on an exception. EmitKernelCode stores the general
 * registers first, because all later steps use r1 to r6 as message headers and staging, and then
 * the architecture registers. It then writes through the flush area, waits for the notification
 * and restores in the opposite order. Stores and loads both go through EmitHeader, which places
 * them relative to the save offset, so that offset has to be computed again whenever its dword has
 * served another purpose.
 */
#include "orrin3d/kernels/system/system_kernel_program.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum EUArchitectureRegister;

// A thread's save area, in bytes. It begins with the general registers.
constexpr uint32_t kAddressArea = 4096;
// Each area from here on is one register of 32 bytes, except the accumulators, which take two:
// 4320 + 64 = 4384.
constexpr uint32_t kFlagArea = 4128; // Dword 7 is the channel mask.
constexpr uint32_t kStateArea = 4160;
constexpr uint32_t kControlArea = 4192;
constexpr uint32_t kInstructionPointerArea = 4224;
constexpr uint32_t kNotificationArea = 4256;
constexpr uint32_t kThreadDependencyArea = 4288;
constexpr uint32_t kAccumulatorArea = 4320;
constexpr uint32_t kTimestampArea = 4384;
constexpr uint32_t kSaveSize = 4416;
constexpr uint32_t kFlushSize = 262144;

constexpr uint32_t kHeader = 1;  // of the messages that move general registers, and of all loads
constexpr uint32_t kStaging = 4; // the header of the other stores, and where the other loads arrive

// r4 lies at byte 128, and r127 at 3968 + 96 = 4064, just before the address registers.
constexpr uint32_t GeneralArea(uint32_t number)
{
    return number * kEURegisterSize;
}

} // namespace

CRyssSystemInstructionKernelProgram::CRyssSystemInstructionKernelProgram(const SKernelTarget& target,
                                                                         uint32_t saveSurface)
    : CSystemInstructionKernelProgram(target, saveSurface, kSaveSize, kFlushSize)
{
}

void CRyssSystemInstructionKernelProgram::EmitKernelCode()
{
    EmitExceptionEnter();
    SaveGeneralRegisters();
    SaveArchitectureRegisters();

    constexpr uint32_t kBlockSize = kBlockRegisters * kEURegisterSize;
    // Replaces the save offset, so the offsets in the loop count from the start of this thread's
    // flush area.
    EmitFlushAreaOffset();
    // 262144 / 128 gives 2048 writes. What they carry does not matter: they send whatever r2 to r5
    // hold.
    for (uint32_t offset = 0; offset < m_FlushSize; offset += kBlockSize) {
        EmitStoreBlock(kBlockRegisters, kHeader, offset);
    }
    // Reads back the last block, at byte 262016. The wait on r4 holds the thread until the answer
    // is there, and only then does it wait for the notification.
    EmitLoadBlock(1, kHeader, kStaging, m_FlushSize - kBlockSize);
    EmitRegisterDependencyWait(kStaging);
    EmitWaitNotification();

    // The dword still points into the flush area; without this the loads would fetch flush data.
    EmitSaveAreaOffset(SaveOffset());
    // These go first, since they load through r1, r4 and r5, which the general registers then
    // overwrite with the thread's own values.
    RestoreArchitectureRegisters();
    RestoreGeneralRegisters();
    EmitExceptionExit();
}

// Messages are made of general registers, so r0 has to serve as the first header; that frees r1 to r4.
void CRyssSystemInstructionKernelProgram::SaveGeneralRegisters()
{
    // Keeps the thread's r0.2 while that dword serves as the header's offset.
    constexpr uint32_t kSpareDword = 4;
    const SEUOperand firstBase = Grf(0, kOffsetDword);
    EmitMove(1, Grf(0, kSpareDword), firstBase);
    EmitSaveAreaOffset(firstBase);
    // Sends r1 to r4, the registers behind the header r0, to byte 32.
    EmitStoreBlock(kBlockRegisters, 0, GeneralArea(1), firstBase);

    const SEUOperand secondBase = Grf(kHeader, kOffsetDword);
    EmitMove(8, Grf(kHeader), Grf(0));
    // EmitHeader added the first store's 2 OWords to r0.2 in place, so the copy in r1 needs a
    // fresh offset.
    EmitSaveAreaOffset(secondBase);
    EmitMove(1, firstBase, Grf(0, kSpareDword));
    // Goes into the dword before r0 is copied to r2, so the saved r0 carries the mask that
    // EmitExceptionExit finds after the restore.
    Emit(Mov, 1, SaveOffset(), Imm(kExceptionsKept));
    EmitMove(8, Grf(kHeader + 1), Grf(0));
    EmitStoreBlock(1, kHeader, GeneralArea(0), secondBase);

    EmitSaveAreaOffset(SaveOffset());
    for (uint32_t number = kBlockRegisters; number < Limits().GeneralRegisterCount; number += kBlockRegisters) {
        // On the first round r4 and r5 must move to r2 and r3 before the next line overwrites them
        // with r6 and r7. r5 has not been saved until then.
        EmitMove(16, Grf(kHeader + 1), Grf(number));
        EmitMove(16, Grf(kHeader + 3), Grf(number + 2));
        EmitStoreBlock(kBlockRegisters, kHeader, GeneralArea(number));
    }
}

void CRyssSystemInstructionKernelProgram::SaveArchitectureRegisters()
{
    const SEUOperand data = Grf(kStaging + 1);
    // Gathers a register in r5, either in one move of several channels or dword by dword, and
    // stores it behind the header r4. Dwords that the moves do not reach keep what r5 held before.
    const auto save = [&](EUArchitectureRegister name, uint32_t channels, uint32_t moves, uint32_t area) {
        for (uint32_t dword = 0; dword < moves; ++dword) {
            EmitMove(channels, data.At(dword), Arf(name, 0, dword));
        }
        EmitStoreBlock(1, kStaging, area);
    };
    // Of these three dwords only the last is restored. State, instruction pointer, notification,
    // thread dependency and timestamp are saved but not loaded back.
    save(Control, 1, 3, kControlArea);
    save(State, 4, 1, kStateArea);
    save(InstructionPointer, 1, 1, kInstructionPointerArea);
    save(Notification, 1, 3, kNotificationArea);
    save(Address, 8, 1, kAddressArea);

    EmitMove(8, data, Acc(0));
    EmitMove(8, data.Next().As(F), Acc(1).As(F));
    EmitStoreBlock(2, kStaging, kAccumulatorArea);

    // Both flags must be read before the channel test overwrites them.
    EmitMove(1, data.At(0), Arf(Flag, 0));
    EmitMove(1, data.At(1), Arf(Flag, 1));
    EmitClearChannelTest();
    for (uint32_t half = 0; half < 2; ++half) {
        // Half 0 tests channels 0 to 15 and half 1, from quarter 2, channels 16 to 31. With
        // channels 0 and 17 enabled, the words in r6 form 0x00020001.
        EmitChannelTest(half, 2 * half);
        EmitMove(1, data.Next().As(UW).At(half), FlagRegister(half));
    }
    EmitMove(1, data.At(7), data.Next());
    EmitStoreBlock(1, kStaging, kFlagArea);

    save(ThreadDependency, 8, 1, kThreadDependencyArea);
    save(Timestamp, 8, 1, kTimestampArea);
}

void CRyssSystemInstructionKernelProgram::RestoreArchitectureRegisters()
{
    const SEUOperand data = Grf(kStaging);
    EmitLoadBlock(2, kHeader, kStaging, kAccumulatorArea);
    EmitMove(8, Acc(0), data);
    EmitMove(8, Acc(1).As(F), data.Next().As(F));
    EmitLoadBlock(1, kHeader, kStaging, kFlagArea);
    EmitMove(1, Arf(Flag, 0), data.At(0));
    EmitMove(1, Arf(Flag, 1), data.At(1));
    EmitLoadBlock(1, kHeader, kStaging, kAddressArea);
    EmitMove(8, A0(), data);
    EmitLoadBlock(1, kHeader, kStaging, kControlArea);
    // The other two dwords of cr0 are not loaded; EmitExceptionExit edits them in place.
    EmitMove(1, Cr0(2), data.At(2));
}

void CRyssSystemInstructionKernelProgram::RestoreGeneralRegisters()
{
    for (uint32_t number = kBlockRegisters; number < Limits().GeneralRegisterCount; number += kBlockRegisters) {
        EmitLoadBlock(kBlockRegisters, kHeader, number, GeneralArea(number));
    }
    // The header r1 is itself overwritten here, so this follows the loop that uses it. The wait is
    // on r4, the last register of the block.
    EmitLoadBlock(kBlockRegisters, kHeader, 1, GeneralArea(1));
    EmitRegisterDependencyWait(kBlockRegisters);
    // r0 serves as its own header and comes last: once it has arrived, the save offset is gone and
    // the exception mask is in its place.
    EmitLoadBlock(1, 0, 0, GeneralArea(0));
    EmitRegisterDependencyWait(0);
}

// Without a surface the offset stands alone and the base is ignored. Otherwise it is added to the
// base: the flag area at byte 4128 becomes 258 OWords.
void CRyssSystemInstructionKernelProgram::EmitHeader(uint32_t header, uint32_t offset, SEUOperand base)
{
    constexpr uint32_t kBaseAddressDword = 5;
    if (IsStateless()) {
        Emit(Mov, 1, Grf(header, kOffsetDword), Imm(BytesToOWords(offset)));
        EmitMove(1, Grf(header, kBaseAddressDword), EU::Null());
    } else {
        Emit(Add, 1, Grf(header, kOffsetDword), base, Imm(BytesToOWords(offset)));
    }
}

// Only SaveGeneralRegisters passes a base, for the stores that run before the save offset's dword
// may be overwritten.
void CRyssSystemInstructionKernelProgram::EmitStoreBlock(uint32_t registers, uint32_t header, uint32_t offset,
                                                         std::optional<SEUOperand> base)
{
    EmitHeader(header, offset, base.value_or(SaveOffset()));
    EmitBlockWrite(Grf(header), registers, DataPort::Data);
}

void CRyssSystemInstructionKernelProgram::EmitLoadBlock(uint32_t registers, uint32_t header, uint32_t destination,
                                                        uint32_t offset)
{
    EmitHeader(header, offset, SaveOffset());
    EmitBlockRead(Grf(header), registers, DataPort::Data, destination);
}

} // namespace Orrin3D
