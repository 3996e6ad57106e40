/*
 * Emits the Welk routine that parks a thread on an exception, with messages built in the message
 * registers. These are saved first, since building any later message overwrites them; the general
 * registers follow, then the architecture registers. After the flush and the notification they
 * return through r4 to r7, which are themselves restored near the end. m0 stays the header for
 * nearly all messages, and each block's offset is computed anew from the save offset in r0.
 */
#include "orrin3d/kernels/system/system_kernel_program.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum EUArchitectureRegister;

// A thread's save area, in bytes. It begins with r0 and the message registers from m1.
constexpr uint32_t kGeneralArea = 768;
// 768 + 4096, the room of 128 general registers of 32 bytes.
constexpr uint32_t kAddressArea = 4864;
constexpr uint32_t kFlagArea = 4896; // Dword 7 is the channel mask.
constexpr uint32_t kStateArea = 4928;
constexpr uint32_t kControlArea = 4960;
constexpr uint32_t kInstructionPointerArea = 4992;
constexpr uint32_t kNotificationArea = 5024;
constexpr uint32_t kThreadDependencyArea = 5056;
constexpr uint32_t kAccumulatorArea = 5088;
// The accumulators take two registers, so 5088 + 64 ends the area, at 322 OWords.
constexpr uint32_t kSaveSize = 5152;
constexpr uint32_t kFlushSize = 16384;

constexpr uint32_t kStaging = 4; // r4 to r7

// Place 0 belongs to r0, since m0 is given up to be the header. The last, m23, ends at byte 768.
constexpr uint32_t MessageArea(uint32_t number)
{
    return number * kEURegisterSize;
}

constexpr uint32_t GeneralArea(uint32_t number)
{
    return kGeneralArea + number * kEURegisterSize;
}

} // namespace

CWelkSystemInstructionKernelProgram::CWelkSystemInstructionKernelProgram(const SKernelTarget& target,
                                                                         uint32_t saveSurface)
    : CSystemInstructionKernelProgram(target, saveSurface, kSaveSize, kFlushSize)
{
}

void CWelkSystemInstructionKernelProgram::EmitKernelCode()
{
    EmitExceptionEnter();
    // Must come before the first save, which sends m0 as its header.
    EmitMove(8, Mrf(0), Grf(0));
    EmitSaveAreaOffset(SaveOffset());
    SaveMessageRegisters();
    SaveGeneralRegisters();
    // Capturing the channel mask takes r4 as scratch, so the architecture registers come after the general ones.
    SaveArchitectureRegisters();

    constexpr uint32_t kBlockSize = kBlockRegisters * kEURegisterSize;
    EmitFlushAreaOffset();
    for (uint32_t offset = 0; offset < m_FlushSize; offset += kBlockSize) {
        // Only the last of the 128 blocks, at byte 16256, asks for an answer. It arrives in r4,
        // where the next wait looks for it.
        EmitSaveBlock(kBlockRegisters, 0, offset, offset + kBlockSize == m_FlushSize);
    }
    EmitRegisterDependencyWait(kStaging);
    EmitWaitNotification();

    // The flush replaced the save offset, and the restores need it back.
    EmitSaveAreaOffset(SaveOffset());
    RestoreMessageRegisters();
    RestoreOtherRegisters();
    EmitExceptionExit();
}

// The last register of one block, once it is saved, is the header of the next.
void CWelkSystemInstructionKernelProgram::SaveMessageRegisters()
{
    // Once m1 to m4 are stored, m1 is free to carry r0, and m4 to be the next header.
    EmitSaveBlock(4, 0, MessageArea(1));
    EmitMove(8, Mrf(1), Grf(0));
    EmitSaveBlock(1, 0, 0);

    uint32_t header = 4;
    // The headers are m4, m8, m12, m16, m20 and m22. The first sends m5 to m8, the last only m23.
    for (const uint32_t registers : {4, 4, 4, 4, 2, 1}) {
        EmitMove(8, Mrf(header), Grf(0));
        EmitSaveBlock(registers, header, MessageArea(header + 1));
        header += registers;
    }
}

// Copies each register to m1, behind the header m0, and stores it in its area. This needs the
// message registers and r4 saved already.
void CWelkSystemInstructionKernelProgram::SaveArchitectureRegisters()
{
    EmitMove(8, Mrf(1), Acc(0));
    EmitMove(8, Mrf(2), Acc(1));
    EmitSaveBlock(2, 0, kAccumulatorArea);

    constexpr std::pair<EUArchitectureRegister, uint32_t> kAreas[] = {
        {Address, kAddressArea},
        {Control, kControlArea},
        {Flag, kFlagArea},
        {Notification, kNotificationArea},
        {State, kStateArea},
        {InstructionPointer, kInstructionPointerArea},
        {ThreadDependency, kThreadDependencyArea},
    };
    for (const auto& [name, area] : kAreas) {
        EmitMove(8, Mrf(1), Arf(name));
        // The flag has been copied to m1 by now, so the test may overwrite it. The mask of the 16
        // channels then passes through r4 into dword 7 of that copy.
        if (name == Flag) {
            EmitClearChannelTest();
            EmitChannelTest(0, 0);
            EmitMove(1, Grf(kStaging), Arf(Flag));
            EmitMove(1, Mrf(1, 7), Grf(kStaging));
        }
        EmitSaveBlock(1, 0, area);
    }
}

void CWelkSystemInstructionKernelProgram::SaveGeneralRegisters()
{
    // The first round also stores r0 as it is now, with the save offset in it; the end of the
    // method replaces that copy.
    for (uint32_t number = 0; number < Limits().GeneralRegisterCount; number += kBlockRegisters) {
        EmitMove(16, Mrf(1), Grf(number));
        EmitMove(16, Mrf(3), Grf(number + 2));
        EmitSaveBlock(kBlockRegisters, 0, GeneralArea(number));
    }
    // The mask enters r0, r0 is copied to m1, and only then is the offset computed again. In
    // another order the stored r0 would lack the mask, or the last save would go to a wrong place.
    Emit(Mov, 1, SaveOffset(), Imm(kExceptionsKept));
    EmitMove(8, Mrf(1), Grf(0));
    EmitSaveAreaOffset(SaveOffset());
    EmitSaveBlock(1, 0, GeneralArea(0));
}

void CWelkSystemInstructionKernelProgram::RestoreMessageRegisters()
{
    constexpr uint32_t kOddBlock = 9; // Has three registers; those after it begin at even numbers.
    for (const uint32_t first : {1u, 5u, kOddBlock, 12u, 16u, 20u}) {
        // Loads four registers each time, also for the block of three.
        EmitRestoreBlock(kBlockRegisters, kStaging, MessageArea(first));
        EmitMove(16, Mrf(first), Grf(kStaging));
        // For the block at m9 this moves m11 alone; m12 comes with the next block.
        EmitMove(first == kOddBlock ? 8 : 16, Mrf(first + 2), Grf(kStaging + 2));
    }
}

// The staging registers come last but for r0, which holds the save offset.
void CWelkSystemInstructionKernelProgram::RestoreOtherRegisters()
{
    // Starts at r8, because r4 to r7 are still needed to stage the registers below.
    for (uint32_t number = kStaging + kBlockRegisters; number < Limits().GeneralRegisterCount;
         number += kBlockRegisters) {
        EmitRestoreBlock(kBlockRegisters, number, GeneralArea(number));
    }
    EmitRestoreBlock(1, kStaging, kAddressArea);
    EmitMove(8, A0(), Grf(kStaging));
    EmitRestoreBlock(1, kStaging, kFlagArea);
    EmitMove(8, Arf(Flag), Grf(kStaging));
    EmitRestoreBlock(1, kStaging, kControlArea);
    EmitMove(1, Cr0(2), Grf(kStaging, 2));

    // Loads r4 to r7 and waits on r7, then loads r0 to r3 and waits on r3. r0 has to be in the
    // last block, because its arrival replaces the save offset with the exception mask.
    for (const uint32_t first : {kStaging, 0u}) {
        EmitRestoreBlock(kBlockRegisters, first, GeneralArea(first));
        EmitRegisterDependencyWait(first + kBlockRegisters - 1);
    }
    // EmitExceptionExit reads the mask from r0 next.
    EmitRegisterDependencyWait(0);
}

// The offset is a fresh sum each time, so one header can serve many saves. The flag area at byte
// 4896 adds 306 OWords. The data are the registers right behind the header.
void CWelkSystemInstructionKernelProgram::EmitSaveBlock(uint32_t registers, uint32_t header, uint32_t offset,
                                                        bool commit)
{
    Emit(Add, 1, Mrf(header, kOffsetDword), SaveOffset(), Imm(BytesToOWords(offset)));
    EmitBlockWrite(Mrf(header), registers, DataPort::Render, commit);
}

// Changes only the offset in m0, which must still hold the copy of r0.
void CWelkSystemInstructionKernelProgram::EmitRestoreBlock(uint32_t registers, uint32_t destination, uint32_t offset)
{
    Emit(Add, 1, Mrf(0, kOffsetDword), SaveOffset(), Imm(BytesToOWords(offset)));
    EmitBlockRead(Mrf(0), registers, DataPort::Render, destination);
}

} // namespace Orrin3D
