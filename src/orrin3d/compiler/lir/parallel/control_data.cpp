#include "orrin3d/compiler/lir/parallel/control_data.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum ControlDataOp;

// The address elements: the byte of the block, the byte of the lane bits, and a work element.
constexpr uint32_t kBlockAddress = 0;
constexpr uint32_t kLaneAddress = 1;
constexpr uint32_t kWorkAddress = 2;

// Dwords of the work register: whether an instance is on (its first dword), the shifted stream and the register offset.
constexpr uint32_t kShiftedStreamDword = 1;
constexpr uint32_t kRegisterOffsetDword = 2;

// A vector of the block holds 128 cut bits or 64 stream numbers; the next ones are in the same half of the next
// register, so the address skips the other instance's vector once for each vector before.
constexpr uint32_t kCutsPerVectorShift = 7;
constexpr uint32_t kStreamsPerVectorShift = 6;
constexpr uint32_t kVectorSizeShift = 4;
constexpr uint32_t kVerticesPerByteShift = 3;
constexpr uint32_t kVerticesPerWordMask = 7;

class CControlDataEmitter : CParallelEmitter {
public:
    CControlDataEmitter(const CRyssGSURBHeaderInstruction& header, COrvCodeGeneratorContext& context,
                        bool spansRegisters)
        : CParallelEmitter(header, context), m_Header(header), m_SpansRegisters(spansRegisters),
          m_Block(AddressOf(header.Destination().Value())), m_Work(header.Destination(1).Value())
    {
    }

    void EmitAll() const
    {
        const uint32_t instances = Width() == 8 ? 2 : 1;
        if (instances == 2) {
            EmitNoMask(Mov, 8, Register(m_Work), Imm(0));
            Emit(Align1(Mov, 8, LIRHalf::First, Register(m_Work), Imm(1)));
        }
        CopyBlock();
        for (uint32_t instance = 0; instance < instances; ++instance) {
            if (m_Header.Is(URB_HEADER_SET_CUT)) {
                EmitCutBit(instance, instances == 2);
            } else {
                EmitStreamNumber(instance, instances == 2);
            }
        }
    }

private:
    static SEUOperand Address(uint32_t element) { return A0(element).As(UW); }

    // Four channels wide a value of the block is half a register, and the block may begin in either half: each value
    // is copied on its own dwords, as a copy of a whole register from the last one would overwrite the half after it.
    void CopyBlock() const
    {
        const uint32_t dwords = m_Context.GetElementsPerRegister();
        for (uint32_t i = 0; i < m_Header.Destination().Size(); ++i) {
            const ValueNumber to = m_Header.Destination().Value() + i;
            const ValueNumber from = m_Header.Source().Value() + i;
            if (AddressOf(to) != AddressOf(from)) {
                EmitNoMask(Mov, dwords, Register(to), Register(from));
            }
        }
    }

    SEUOperand Vertex(uint32_t instance) const { return FirstDword(1, instance).As(UW); }
    SEUOperand Work(uint32_t dword) const { return Register(m_Work, dword).Scalar(); }

    // The byte of the block's first register that belongs to the instance.
    uint32_t BlockOf(uint32_t instance) const { return m_Block + kHalfBytes * instance; }

    // At width 4 the vectors of the block follow each other.
    void AddRegisterOffset(uint32_t instance, uint32_t verticesPerVectorShift) const
    {
        if (!m_SpansRegisters || Width() != 8) {
            return;
        }
        const SEUOperand offset = Work(kRegisterOffsetDword);
        EmitNoMask(Shr, 1, offset, Vertex(instance), Imm(verticesPerVectorShift, UW));
        EmitNoMask(Shl, 1, offset, offset, Imm(kVectorSizeShift, UW));
        EmitNoMask(Add, 1, Address(kBlockAddress), Address(kBlockAddress), offset.As(UW));
    }

    // The OR of a half runs only if its instance is on.
    CEUInstructionEncoder OnlyIfOn(CEUInstructionEncoder encoder, uint32_t instance, bool isDual) const
    {
        if (!isDual) {
            return encoder;
        }
        const ValueNumber flag = m_Header.FlagDestination().Value();
        Emit(IntoFlag(m_Context.Align1(Cmp, 1, Null(), Work(kComponentCount * instance), Imm(1)).NoMask(),
                      EUCondition::Equal, flag));
        return encoder.Predicate(flag);
    }

    void EmitCutBit(uint32_t instance, bool isDual) const
    {
        const SEUOperand vertex = Vertex(instance);
        EmitNoMask(Shr, 1, Address(kBlockAddress), vertex, Imm(kVerticesPerByteShift, UW));
        EmitNoMask(And, 1, Address(kLaneAddress), vertex, Imm(kVerticesPerWordMask, UW));
        AddRegisterOffsetToByte(instance);
        AddRegisterOffset(instance, kCutsPerVectorShift);
        EmitNoMask(Add, 1, Address(kLaneAddress), Address(kLaneAddress),
                   Imm(AddressOf(m_Header.Source(2).Value()), UW));
        const SEUOperand target = Indirect(kBlockAddress).As(UB).Scalar();
        Emit(OnlyIfOn(
            m_Context.Align1(Or, 1, Indirect(kBlockAddress).As(UB), target, Indirect(kLaneAddress).As(UB).Scalar())
                .NoMask(),
            instance, isDual));
    }

    // Eight vertices share a word, two bits each.
    void EmitStreamNumber(uint32_t instance, bool isDual) const
    {
        const SEUOperand vertex = Vertex(instance);
        const SEUOperand shifted = Work(kShiftedStreamDword).As(UW);
        EmitNoMask(And, 1, Address(kBlockAddress), vertex, Imm(kVerticesPerWordMask, UW));
        EmitNoMask(Shl, 1, shifted, Address(kBlockAddress), Imm(1, UW));
        EmitNoMask(Mov, 1, Address(kWorkAddress), Imm(m_Header.GetStream(), UW));
        EmitNoMask(Shl, 1, shifted, Address(kWorkAddress), shifted);
        EmitNoMask(Shr, 1, Address(kWorkAddress), vertex, Imm(kVerticesPerByteShift, UW));
        EmitNoMask(Shl, 1, Address(kWorkAddress), Address(kWorkAddress), Imm(1, UW));
        EmitNoMask(Add, 1, Address(kBlockAddress), Address(kWorkAddress), Imm(BlockOf(instance), UW));
        AddRegisterOffset(instance, kStreamsPerVectorShift);
        const SEUOperand target = Indirect(kBlockAddress).As(UW).Scalar();
        Emit(OnlyIfOn(m_Context.Align1(Or, 1, Indirect(kBlockAddress).As(UW), target, shifted.Scalar()).NoMask(),
                      instance, isDual));
    }

    void AddRegisterOffsetToByte(uint32_t instance) const
    {
        EmitNoMask(Add, 1, Address(kBlockAddress), Address(kBlockAddress), Imm(BlockOf(instance), UW));
    }

    const CRyssGSURBHeaderInstruction& m_Header;
    bool m_SpansRegisters;
    uint32_t m_Block;
    ValueNumber m_Work;
};

} // namespace

CRyssGSURBHeaderInstruction::CRyssGSURBHeaderInstruction(CLIRContext& context, ControlDataOp opcode, uint32_t execWidth,
                                                         uint32_t blockSize, bool spansRegisters, uint32_t stream)
    : COrvLIRInstruction(context, kKind, opcode, execWidth,
                         LIRTrait::AlwaysOverlaps | LIRTrait::NoSourceSubstitution | LIRTrait::NoValueNumbering),
      m_SpansRegisters(spansRegisters), m_Stream(stream)
{
    AddSource(blockSize);
    AddSource(1);
    if (opcode == URB_HEADER_SET_CUT) {
        AddSource(1);
    }
    AddDestination(blockSize);
    AddDestination(1);
    if (execWidth == 8) {
        AddFlagDestination();
    }
}

std::string_view CRyssGSURBHeaderInstruction::GetName() const
{
    return Is(URB_HEADER_SET_CUT) ? "URB_HEADER_SET_CUT" : "URB_HEADER_SET_SID";
}

void CRyssGSURBHeaderInstruction::AppendToKey(CValueNumberingKey& key) const
{
    key.Append(m_SpansRegisters, m_Stream);
}

Status CRyssGSURBHeaderInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    CControlDataEmitter(*this, context, m_SpansRegisters).EmitAll();
    return Status::Success;
}

LIRPtr<CRyssGSURBHeaderInstruction> CreateGSURBHeaderInstruction(CLIRContext& context, ControlDataOp opcode,
                                                                 uint32_t execWidth, uint32_t blockSize,
                                                                 bool spansRegisters, uint32_t stream)
{
    return context.Create<CRyssGSURBHeaderInstruction>(opcode, execWidth, blockSize, spansRegisters, stream);
}

} // namespace Orrin3D
