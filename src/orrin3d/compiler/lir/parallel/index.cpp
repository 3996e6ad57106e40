#include "orrin3d/compiler/lir/parallel/index.h"

#include "orrin3d/compiler/lir/parallel/parallel_emitter.h"

namespace Orrin3D {

using namespace EU;

namespace {

using enum ParallelIndexOp;

// The address elements that locate the elements of the two instances.
constexpr uint32_t kFirstAddress = 2;
constexpr uint32_t kSecondAddress = 3;

class CIndexEmitter : CParallelEmitter {
public:
    using CParallelEmitter::CParallelEmitter;

    void EmitGetIndexedRegister() const
    {
        ComputeIndexAddress(m_Instruction.Source().Value(), 0);
        EmitMasked(Mov, Width(), Destination(), Indirect(kFirstAddress).Region(SEURegion::kPerRowAddress, 4, 1));
    }

    // With two instances each has its own half of the table's registers, so its bytes come in runs of 16. Each
    // instance's offset is read back from the channel of the destination that the and and the add computed from its
    // index, wherever in its register the index lies.
    void EmitGetIndexedLookupTable() const
    {
        const uint32_t table = AddressOf(m_Instruction.Source().Value());
        if (Width() == 8) {
            const SEUOperand offsets = Destination();
            EmitMasked(And, 8, offsets, Index(), Imm(kHalfBytes));
            EmitMasked(Add, 8, offsets, offsets, Index());
            for (uint32_t instance = 0; instance < 2; ++instance) {
                const SEUOperand offset = Register(m_Instruction.Destination().Value(), 4 * instance + IndexChannel());
                EmitNoMask(Add, 4, Address(4 * instance), offset.As(UW).Scalar(),
                           ImmWord(table + kHalfBytes * instance));
            }
        } else {
            EmitNoMask(Add, 4, Address(0), FirstDword(1).As(UW), ImmWord(table));
        }
        EmitMasked(Mov, Width(), Destination(), Indirect(0).As(UB).Region(SEURegion::kPerRowAddress, 1, 0));
    }

    // No instruction covers the second instance alone. Its store runs regardless, into the work space if it is off.
    void EmitSetIndexedRegister() const
    {
        CopyArray();
        const bool isDual = Width() == 8;
        ComputeIndexAddress(m_Instruction.Destination().Value(),
                            isDual ? AddressOf(m_Instruction.Destination(1).Value()) : 0);
        const SEUOperand element = Source(2);
        EmitMasked(Mov, 4, Indirect(kFirstAddress), element);
        if (isDual) {
            EmitNoMask(Mov, 4, Indirect(kSecondAddress), element.IsScalar() ? element : OtherHalf(element));
        }
    }

private:
    static SEUOperand Address(uint32_t element) { return A0(element).As(UW); }
    SEUOperand Index() const { return Register(m_Instruction.Source(1).Value(), m_Instruction.Source(1).SubRegister); }
    uint32_t IndexChannel() const { return m_Instruction.Source(1).Swizzle[0]; }

    // The half of the element's register that the first instance does not read: a value in the upper half wraps
    // round to the lower half of the same register.
    static SEUOperand OtherHalf(const SEUOperand& element)
    {
        return element.AtByte((element.GetByteOffset() + kHalfBytes) % kEURegisterSize);
    }

    void EmitMasked(EUOpcode opcode, uint32_t channels, const std::same_as<SEUOperand> auto&... operands) const
    {
        Emit(Align1(opcode, channels, LIRHalf::First, operands...));
    }

    // If the second instance is off, its address becomes `fallback`.
    void ComputeIndexAddress(ValueNumber array, uint32_t fallback) const
    {
        const bool isShared = m_Instruction.Is(GET_INDEXED_REG_INPUT_DUALINSTANCE);
        const uint32_t elementBytes = Width() == 8 && !isShared ? kEURegisterSize : kHalfBytes;
        const uint32_t first = AddressOf(array) + m_Instruction.GetLiteral() * elementBytes;
        const uint32_t second = first + (isShared ? 0 : kHalfBytes);
        EmitNoMask(Mov, 8, Address(0), ImmWord(fallback - second));
        EmitMasked(Shl, Width(), Address(0), Index().As(UW).Region(2 * Width(), Width(), 2),
                   ImmWord(static_cast<uint32_t>(std::countr_zero(elementBytes))));
        EmitNoMask(Add, 1, Address(kFirstAddress), Address(IndexChannel()), ImmWord(first));
        if (Width() == 8) {
            EmitNoMask(Add, 1, Address(kSecondAddress), Address(kComponentCount + IndexChannel()), ImmWord(second));
        }
    }

    // The arrays may overlap.
    void CopyArray() const
    {
        const SLIRDestination& to = m_Instruction.Destination();
        const SLIRSource& from = m_Instruction.Source();
        const bool upward = std::ranges::count(to.Values, from.Value()) != 0;
        for (uint32_t step = 0; step < to.Size() && to.Value() != from.Value(); ++step) {
            const uint32_t k = upward ? step : to.Size() - 1 - step;
            EmitNoMask(Mov, Width(), Register(to.Value(k)), Register(from.Value(k)));
        }
    }
};

} // namespace

CRyssCPIndexInstruction::CRyssCPIndexInstruction(CLIRContext& context, ParallelIndexOp opcode, uint32_t execWidth,
                                                 uint32_t size, uint32_t parameter)
    : COrvLIRInstruction(context, kKind, opcode, execWidth,
                         LIRTrait::AlwaysOverlaps | LIRTrait::NoSourceSubstitution | LIRTrait::NoValueNumbering),
      m_Parameter(parameter)
{
    const bool stores = opcode == SET_INDEXED_REG;
    AddSource(size);
    AddSources(stores ? 2 : 1, 1);
    AddDestination(stores ? size : 1);
    if (stores && execWidth == 8) {
        AddFixedDestination(1);
    }
}

std::string_view CRyssCPIndexInstruction::GetName() const
{
    constexpr std::string_view kNames[] = {"GET_INDEXED_REG", "GET_INDEXED_REG_INPUT_DUALINSTANCE",
                                           "GET_INDEXED_LOOKUP_TABLE", "SET_INDEXED_REG"};
    return kNames[static_cast<size_t>(GetOpcode())];
}

RegisterClass CRyssCPIndexInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    return Is(SET_INDEXED_REG) ? RegisterClass::Whole : GetParallelRegisterClass(*this, destination);
}

std::optional<SPayloadSource> CRyssCPIndexInstruction::MapPayloadToSource(uint32_t destination,
                                                                          uint32_t component) const
{
    return HasPayload() && destination == 0 ? std::optional(SPayloadSource{0, component}) : std::nullopt;
}

Status CRyssCPIndexInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    const CIndexEmitter emitter(*this, context);
    if (Is(SET_INDEXED_REG)) {
        emitter.EmitSetIndexedRegister();
    } else if (Is(GET_INDEXED_LOOKUP_TABLE)) {
        emitter.EmitGetIndexedLookupTable();
    } else {
        emitter.EmitGetIndexedRegister();
    }
    return Status::Success;
}

LIRPtr<CRyssCPIndexInstruction> CreateCPIndexInstruction(CLIRContext& context, ParallelIndexOp opcode,
                                                         uint32_t execWidth, uint32_t size, uint32_t parameter)
{
    return context.Create<CRyssCPIndexInstruction>(opcode, execWidth, size, parameter);
}

} // namespace Orrin3D
