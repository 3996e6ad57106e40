/*
 * Copies a header and overwrites its first one or two dwords with handles fetched from a block of
 * registers through the address register. Without an index the address is an immediate; with one
 * it is computed in a work register, and both paths end in the same indirect fetch. In dual-object
 * mode the two handles have different addresses, as the handles of the objects alternate by half
 * registers.
 */
#include "orrin3d/compiler/lir/parallel/control_point_handle.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

constexpr uint32_t kHandleBytes = 4;

class CHandleEmitter : CParallelEmitter {
public:
    CHandleEmitter(const CRyssCPICPHandleInstruction& handle, COrvCodeGeneratorContext& context)
        : CParallelEmitter(handle, context), m_Mode(handle.GetMode()), m_Block(AddressOf(handle.Source(1).Value())),
          m_Offset(kHandleBytes * handle.GetControlPoint())
    {
    }

    void EmitHeader() const
    {
        // Has to come first, since the fetches replace dwords of the copy. The block and the index
        // are read after it, so neither may share registers with the new header.
        CopyRegister(Destination(), Register(m_Instruction.Source().Value()));
        if (m_Instruction.Is(ICPHandleOp::SET_ICP_HANDLE)) {
            EmitSetICPHandle();
        } else {
            EmitSetICPHandleDynamic();
        }
    }

private:
    void Fetch(uint32_t slot, uint32_t addressElement, uint32_t slots = 1) const
    {
        EmitNoMask(Mov, slots, Destination().At(slot), Indirect(addressElement).Scalar());
    }

    void EmitSetICPHandle() const
    {
        if (m_Mode != URBDispatchMode::DualObject) {
            EmitNoMask(Mov, 1, A0(), Imm(m_Block + m_Offset));
            // With two slots the scalar source puts the same handle in both.
            Fetch(0, 0, m_Mode == URBDispatchMode::Single ? 1 : 2);
            return;
        }
        // After four handles the next ones are a whole register further on. Control point 5 has
        // offset 20, which becomes 32 + 4 = 36 for the first object and 52 for the second.
        const uint32_t address = m_Block + m_Offset / kHalfBytes * kEURegisterSize + m_Offset % kHalfBytes;
        for (uint32_t object = 0; object < 2; ++object) {
            EmitNoMask(Mov, 1, A0(), Imm(address + kHalfBytes * object));
            Fetch(object, 0);
        }
    }

    // The two addresses are written as dwords, so the second is a0.2.
    void EmitSetICPHandleDynamic() const
    {
        const uint32_t slots = m_Mode == URBDispatchMode::Single ? 1 : 2;
        const SEUOperand offsets = Register(m_Instruction.Destination(1).Value());
        // Leaves the index times 4 in each channel of the vector. EmitInterleavedAddresses relies
        // on this, as it works on x and y separately.
        EmitOnVectors(Mul, kComponentCount * slots, offsets, Broadcast(2), kHandleBytes);
        if (m_Mode == URBDispatchMode::DualObject) {
            EmitInterleavedAddresses(offsets);
        } else {
            EmitNoMask(Add, slots, A0(), slots == 1 ? offsets : OfEachInstance(offsets), Imm(m_Block + m_Offset));
        }
        for (uint32_t slot = 0; slot < slots; ++slot) {
            Fetch(slot, 2 * slot);
        }
    }

    // Channel x gets the offset of the object's half register, and y the offset within that.
    void EmitInterleavedAddresses(const SEUOperand& offsets) const
    {
        // Index 2 with control point 3 gives offset 20. Then y is 20 & 15 = 4, and x is 40 with
        // its low five bits cleared, 32, or 48 for the second object. The addresses are 36 and 52
        // from the block, the same as for a constant control point 5.
        const SEUOperand x = offsets.Mask(kMaskX);
        EmitNoMask(Add, 8, offsets, offsets, Imm(m_Offset));
        EmitOnVectors(And, 8, offsets.Mask(kMaskY), offsets, kHalfBytes - 1);
        EmitOnVectors(Shl, 8, x, offsets, 1);
        EmitOnVectors(And, 8, x, offsets, ~(kEURegisterSize - 1));
        EmitOnVectors(Or, 4, x.At(kComponentCount), offsets.At(kComponentCount), kHalfBytes);
        EmitNoMask(Or, 2, A0(), OfEachInstance(offsets), OfEachInstance(offsets.At(1)));
        // The block is added last, because the ORs before it act as additions only while their
        // operands share no bits.
        EmitNoMask(Add, 2, A0(), A0(), Imm(m_Block));
    }

    // Picks dwords 0 and 4, one from each vector; given offsets.At(1) it picks dwords 1 and 5.
    static SEUOperand OfEachInstance(const SEUOperand& dword) { return dword.Region(8, 2, 4); }

    void EmitOnVectors(EUOpcode opcode, uint32_t channels, const SEUOperand& to, const SEUOperand& from,
                       uint32_t immediate) const
    {
        Emit(m_Context.Align16(opcode, channels, to, from, Imm(immediate)).NoMask());
    }

    URBDispatchMode m_Mode;
    uint32_t m_Block;  // the address of the first handle
    uint32_t m_Offset; // of the control point, were the handles to follow each other
};

} // namespace

CRyssCPICPHandleInstruction::CRyssCPICPHandleInstruction(CLIRContext& context, ICPHandleOp opcode, uint32_t execWidth,
                                                         URBDispatchMode mode, uint32_t blockSize,
                                                         uint32_t controlPoint)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::AlwaysOverlaps), m_Mode(mode),
      m_ControlPoint(controlPoint)
{
    AddSource(GetHeaderSize(mode));
    AddSource(blockSize);
    AddDestination(GetHeaderSize(mode));
    if (opcode == ICPHandleOp::SET_ICP_HANDLE_DYN) {
        AddSource(1);
        AddDestination(1);
    }
}

std::string_view CRyssCPICPHandleInstruction::GetName() const
{
    return Is(ICPHandleOp::SET_ICP_HANDLE) ? "SET_ICP_HANDLE" : "SET_ICP_HANDLE_DYN";
}

void CRyssCPICPHandleInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // Neither value is a source, yet both decide which handle is fetched, so the key has to
    // include them.
    key.Append(m_Mode, m_ControlPoint);
}

Status CRyssCPICPHandleInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    CHandleEmitter(*this, context).EmitHeader();
    return Status::Success;
}

LIRPtr<CRyssCPICPHandleInstruction> CreateCPICPHandleInstruction(CLIRContext& context, ICPHandleOp opcode,
                                                                 uint32_t execWidth, URBDispatchMode mode,
                                                                 uint32_t blockSize, uint32_t controlPoint)
{
    return context.Create<CRyssCPICPHandleInstruction>(opcode, execWidth, mode, blockSize, controlPoint);
}

} // namespace Orrin3D
