/*
 * Chooses the system routine for the platform, compiles it and supplies the instruction sequences
 * that the routines are assembled from. Compile lets the derived class emit its code into the
 * shared context and then takes that code as the only kernel. The offset helpers lay out the
 * surface: one save area for each thread slot, then one flush area for each. The helpers that test
 * channels use r4 as scratch, so a routine must have saved it before.
 */
#include "orrin3d/kernels/system/system_kernel_program.h"

#include <bit>

namespace Orrin3D {

using namespace EU;

namespace {

// Of cr0.0.
constexpr uint32_t kMasksOff = 1u << 1;
constexpr uint32_t kSuppressBreakpoint = 1u << 15;
constexpr uint32_t kInException = 1u << 31;

constexpr uint32_t kOWordSize = 16;
// Also receives the answer to a committed write, so a routine that waits for one has to wait on
// this register.
constexpr uint32_t kTestRegister = 4;

// The codes of 2, 4 and 8 OWords are 2, 3 and 4.
uint32_t BlockControl(uint32_t registers)
{
    // A register is two OWords, so 1, 2 and 4 registers give 2, 3 and 4. Three would give the code
    // of two, so counts must be powers of two.
    return static_cast<uint32_t>(std::bit_width(registers)) + 1;
}

} // namespace

// The caller's reference is emptied first and set only after a successful compile, so a failure
// leaves it empty.
Status CreateSystemInstructionKernelProgram(const SKernelTarget& target, Plinth::CRef<CKernelProgram>& program,
                                            uint32_t saveSurface)
{
    program.Reset();
    return CatchOutOfMemory([&] {
        Plinth::CRef<CKernelProgram> created;
        if (target.IsWelk()) {
            created = Plinth::MakeRef<CWelkSystemInstructionKernelProgram>(target, saveSurface);
        } else if (target.Adapter.Platform.Generation == Platform::Generation::Ryss_0 ||
                   target.Adapter.Platform.Generation == Platform::Generation::Ryss_5) {
            // Ryss_5 saves and restores its threads as Ryss_0 does.
            created = Plinth::MakeRef<CRyssSystemInstructionKernelProgram>(target, saveSurface);
        }
        RETURN_IF_FAILED(created ? created->Compile() : Status::OutOfMemory);
        program = std::move(created);
        return Status::Success;
    });
}

CSystemInstructionKernelProgram::CSystemInstructionKernelProgram(const SKernelTarget& target, uint32_t saveSurface,
                                                                 uint32_t saveSize, uint32_t flushSize)
    : CKernelProgram(nullptr, target.Limits().KernelAlignment), m_SaveSize(saveSize), m_FlushSize(flushSize),
      m_Context(target.Adapter, target.Limits()), m_SaveSurface(saveSurface)
{
}

Status CSystemInstructionKernelProgram::Compile()
{
    // For each thread: 4416 + 262144 = 266560 bytes on Ryss, 5152 + 16384 = 21536 on Welk.
    m_Description.ScratchSize = m_SaveSize + m_FlushSize;
    EmitKernelCode();
    AppendKernel(m_Context.GetCode(), 0);
    return Status::Success;
}

// The source is read in rows of at most eight. One channel takes a scalar, and sixteen dword
// channels take two rows, so they run on into the next register.
void CSystemInstructionKernelProgram::EmitMove(uint32_t channels, SEUOperand to, SEUOperand from)
{
    const uint32_t width = std::min(channels, 8u);
    Emit(Mov, channels, to, channels == 1 ? from.Scalar() : from.Region(width, width, 1));
}

void CSystemInstructionKernelProgram::EmitExceptionEnter()
{
    m_Context.Emit(m_Context.Align1(Nop, 1, Null(), Imm(0)));
    // Changes bit 1 alone; EmitExceptionExit clears it again.
    Emit(Or, 1, Cr0(), Cr0(), Imm(kMasksOff));
}

// The save offset's dword has been restored, and holds the mask of the exception bits by then.
void CSystemInstructionKernelProgram::EmitExceptionExit()
{
    // With the mask 0x00FFFFFF this clears the top eight bits of cr0.1 and leaves the other 24. It
    // works only after r0 has been restored.
    Emit(And, 1, Cr0(1), Cr0(1), SaveOffset());
    Emit(Or, 1, Cr0(), Cr0(), Imm(kSuppressBreakpoint));
    // Clears both bits in one write, with which the thread leaves the routine, so nothing may be
    // emitted after it.
    Emit(And, 1, Cr0(), Cr0(), Imm(~(kInException | kMasksOff)));
}

void CSystemInstructionKernelProgram::EmitWaitNotification()
{
    const SEUOperand notification = Arf(EUArchitectureRegister::Notification, 0, 1);
    m_Context.Emit(m_Context.Align1(Wait, 1, notification, notification, Null()));
}

// The flag must start at zero because the test writes no bits for disabled channels, whose old
// bits would otherwise look enabled.
void CSystemInstructionKernelProgram::EmitClearChannelTest()
{
    Emit(Mov, 16, Grf(kTestRegister).As(UW), ImmWord(0));
    Emit(Mov, 1, Arf(EUArchitectureRegister::Flag), Imm(0));
}

// Goes past Emit on purpose, since that would ignore the channel mask. Zero equals zero in every
// enabled channel, so the flag becomes the mask: channels 0 and 2 give 5. Quarter 0 covers
// channels 0 to 15, quarter 2 channels 16 to 31.
void CSystemInstructionKernelProgram::EmitChannelTest(uint32_t flag, uint32_t quarter)
{
    m_Context.Emit(m_Context.Align1(Cmp, 16, Null().As(UW), Grf(kTestRegister).As(UW).Region(16, 16, 1), ImmWord(0))
                       .Condition(EUCondition::Equal, flag)
                       .Quarter(quarter)
                       .Switch(m_Context.Has(Platform::Workaround::ThreadSwitchOnFlagWrite)));
}

// Byte 1 of the state register is the execution unit, and byte 0 the thread on it.
void CSystemInstructionKernelProgram::EmitSlotOffset(SEUOperand offset, uint32_t areaSize)
{
    // The low word of the destination dword, so the computation needs no other register. Dword 2
    // gives word 4.
    const SEUOperand slot = offset.As(UW).At(2 * offset.Element);
    Emit(Mul, 1, slot, Sr0(1).As(UB), ImmWord(Limits().ThreadsPerExecutionUnit));
    Emit(Add, 1, slot, Sr0(0).As(UB), slot);
    // With eight threads to a unit, thread 2 of unit 3 has slot 26, and 26 * 276 = 7176 OWords on
    // Ryss. The area size must fit a word in OWords; the largest, 262144 bytes, gives 16384.
    Emit(Mul, 1, offset, slot, ImmWord(areaSize / kOWordSize));
}

// Leaves the dword untouched when stateless.
void CSystemInstructionKernelProgram::EmitSaveAreaOffset(SEUOperand offset)
{
    if (!IsStateless()) {
        EmitSlotOffset(offset, m_SaveSize);
    }
}

void CSystemInstructionKernelProgram::EmitFlushAreaOffset()
{
    // Slots are numbered by unit id, so the ids are counted here. With 16 ids of 8 threads, 128
    // save areas of 276 OWords put the first flush area at OWord 35328.
    const uint32_t slotCount = Limits().ExecutionUnitIdCount * Limits().ThreadsPerExecutionUnit;
    EmitSlotOffset(SaveOffset(), m_FlushSize);
    Emit(Add, 1, SaveOffset(), SaveOffset(), Imm(slotCount * m_SaveSize / kOWordSize, D));
}

// The answer to a committed write arrives in r4.
void CSystemInstructionKernelProgram::EmitBlockWrite(SEUOperand header, uint32_t registers, DataPort port, bool commit)
{
    // The message is the header and its data. An answer is asked for only with a commit; otherwise
    // the destination is the null register.
    const uint32_t descriptor = m_Context.GetDescriptors().BuildDataPortWriteDescriptor(
        {1 + registers, commit, true}, DataPortWrite::OWordBlock, BlockControl(registers), m_SaveSurface, commit);
    m_Context.Emit(m_Context
                       .Align1(Send, 16, (commit ? Grf(kTestRegister) : Null()).As(UW), header.As(UW).Region(8, 8, 1),
                               Imm(descriptor))
                       .To(port)
                       .NoMask());
}

// Sends the header alone. The data arrive later, so code that does not read the destination itself
// has to wait for it.
void CSystemInstructionKernelProgram::EmitBlockRead(SEUOperand header, uint32_t registers, DataPort port,
                                                    uint32_t destination)
{
    const uint32_t descriptor = m_Context.GetDescriptors().BuildDataPortReadDescriptor(
        {1, registers, true}, DataPortRead::OWordBlock, BlockControl(registers), port, m_SaveSurface);
    m_Context.Emit(m_Context.Align1(Send, 16, Grf(destination).As(UW), header.As(UW).Region(8, 8, 1), Imm(descriptor))
                       .To(port)
                       .NoMask());
}

} // namespace Orrin3D
