// The surface messages of pixel and compute programs after Welk.

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/serial/memory.h"

#include <bit>

namespace Orrin3D {

using namespace EU;

namespace {

// The bits of a typed message's control that select the upper slots.
constexpr uint32_t kTypedUpperSlots = 0x20;
constexpr uint32_t kTypedAtomicUpperSlots = 0x10;

// Dword 7 covers words 14 and 15, and kPixelMaskWord is 14, so a header copied from the pixel-mask
// register has its mask in the same dword as one built here from a literal.
constexpr uint32_t kHeaderMaskDword = 7;
constexpr uint32_t kAllEightSlots = 0xFF;

class CMemoryEmitter : CLIREmitter {
public:
    // Typed messages and scalar atomics carry eight channels even at execution width 16, so
    // m_Channels can be smaller than the execution width. m_Registers is worked out from it (8
    // gives 1, 16 gives 2), which relies on m_Channels being declared first.
    CMemoryEmitter(const CRyssCSMemoryInstruction& access, COrvCodeGeneratorContext& context)
        : CLIREmitter(access, context), m_Access(access), m_Load(access.As<CRyssCSLdInstruction>()),
          m_Channels(access.IsTyped() || access.IsScalarAtomic() ? 8 : access.GetExecWidth()),
          m_Registers(m_Channels / 8), m_Port(context.GetDescriptors().GetSurfacePort(access.IsTyped()))
    {
    }

    Status EmitMessage() const
    {
        const std::optional<uint32_t> surface = BindingTableIndex();
        const std::optional<EUType> dataType = DataType();
        // These checks come ahead of the first emitted instruction, so a failure leaves no
        // half-written message behind.
        if (m_Access.GetContext().IsWelk() || (m_Channels != 8 && m_Channels != 16) || !surface || !dataType) {
            return Status::Failed;
        }
        const bool byLane =
            !m_Load && m_Access.IsTyped() && m_Context.Has(Platform::Workaround::TypedWritesOneLaneAtATime);
        // When lanes are sent one at a time, EmitSendsByLane writes a new header for each send, so
        // a common one would be overwritten at once.
        if (m_Access.UsesMessageRegisters() && !byLane) {
            EmitHeader();
        }
        // The payload goes first because its end position is the message length that the
        // descriptor needs.
        const uint32_t descriptor = BuildDescriptor(EmitPayload(*dataType), *surface);
        if (byLane) {
            EmitSendsByLane(descriptor);
        } else if (m_Access.HasAlternateEmission()) {
            // A load has no data, so the dynamic resource index is the source right after the
            // addresses, and the address count is also its position.
            EmitSend(EmitEUAlternate(descriptor, m_Access.GetAddressSourceCount(), m_Context.GetHighestTextureIndex()));
        } else {
            EmitSend(Imm(descriptor));
        }
        return Status::Success;
    }

private:
    bool IsScalar() const { return m_Access.IsScalarAtomic(); }
    bool HasPixelMask() const { return m_Access.GetStage() == ShaderStage::Pixel && !IsScalar(); }
    // A one-lane message never takes the upper slots, in whichever quarter it stands: its header enables the lower
    // eight slots (0xFF), so with the upper-slot bit it would enable none.
    bool UsesUpperSlots() const { return HasPixelMask() && m_Access.GetChannelGroup() % 2 != 0; }

    SEUOperand Unmodified(uint32_t i, uint32_t component = 0) const
    {
        return SourceOrLiteral(i, component).Negate(false).Abs(false);
    }

    SEUOperand PixelMask() const { return Unmodified(m_Access.GetExplicitSourceCount() - 1); }

    // An atomic that answers runs on the enabled channels alone, whatever a pass has asked of it.
    bool IsUnmasked() const
    {
        return m_Access.Flags().NoMask && (IsScalar() || !m_Load || !m_Access.IsAtomicMessage());
    }

    std::optional<uint32_t> BindingTableIndex() const
    {
        const uint32_t index = m_Access.GetResourceIndex();
        // A typed message goes to an unordered-access view whatever register type was set. An
        // untyped one whose type is still None gets no index, and EmitMessage then fails.
        switch (m_Access.IsTyped() ? ILRegisterType::UnorderedAccessView : m_Access.GetResourceRegisterType()) {
        case ILRegisterType::UnorderedAccessView:
            return m_Load && m_Load->IsCounterAccess() ? m_Context.GetUAVCounterBindingTableIndex(index)
                                                       : m_Context.GetUAVBindingTableIndex(index);
        case ILRegisterType::SharedMemory:
            return m_Context.GetSharedMemoryBindingTableIndex();
        case ILRegisterType::Resource:
            return m_Access.HasSideEffects() ? std::nullopt
                                             : std::optional(m_Context.GetResourceBindingTableIndex(index));
        default:
            return std::nullopt;
        }
    }

    std::optional<EUType> DataType() const
    {
        if (m_Load || !m_Access.IsTyped() || m_Access.IsAtomicMessage()) {
            return UD;
        }
        constexpr EUType kTypes[] = {F, UD, D, UD, D}; // by ResourceReturnType
        // At this point the message is typed, not atomic and does not answer, so the cast meets a
        // typed store. If its element type is unset or lies past SInt, the table has no entry for
        // it and EmitMessage fails.
        const std::optional<ResourceReturnType> type = m_Access.As<CRyssCSStoreInstruction>()->GetElementType();
        return type && *type <= ResourceReturnType::SInt ? std::optional(kTypes[static_cast<size_t>(*type)])
                                                         : std::nullopt;
    }

    // A compute shader can only load one channel of a typed view.
    uint32_t ChannelMask() const
    {
        const bool firstOnly = m_Load && m_Access.IsTyped() && m_Access.GetStage() == ShaderStage::Compute;
        return m_Access.GetChannelMask() & (firstOnly ? 1u : kMaskXYZW);
    }

    uint32_t CountSentData() const
    {
        if (m_Access.IsAtomicMessage()) {
            // The allocation's literal 1 is a source but is not sent in the ordinary form. As a
            // scalar atomic the allocation becomes an Add, and then the summed operand has to go
            // along.
            return m_Access.Is(SerialOp::IMM_ATOMIC_ALLOC_UAV) && !IsScalar() ? 0 : m_Access.GetDataSourceCount();
        }
        // A store sends the unbroken run of channels from x upwards: mask 0b0011 sends two
        // operands. A load has no data sources, so the minimum is 0.
        return std::min<uint32_t>(m_Access.GetDataSourceCount(), static_cast<uint32_t>(std::countr_one(ChannelMask())));
    }

    void EmitHeader() const
    {
        if (!HasPixelMask()) {
            return EmitNoMask(Mov, 1, MessageRegister(0, kHeaderMaskDword), Imm(kAllEightSlots));
        }
        EmitNoMask(Mov, 8, MessageRegister(), PixelMask());
        // In channel group 1 the enables are bits 8 to 15 of the mask. The shift brings them down
        // to the low byte, so 0x3C0F becomes 0x3C and the message tests the right eight channels.
        if (UsesUpperSlots() && !m_Access.IsTyped() &&
            m_Context.Has(Platform::Workaround::UntypedMessagesIgnoreQuarter)) {
            EmitNoMask(Shr, 8, MessageRegister(), MessageRegister(), Imm(8));
        }
    }

    // Returns the length of the message.
    uint32_t EmitPayload(EUType dataType) const
    {
        const uint32_t addresses = m_Access.GetAddressSourceCount();
        // Counts registers from the start of the message, where a header takes register 0. With a
        // header, two addresses and one data operand at 16 channels it ends at 1 + 3 * 2 = 7.
        // Operands already in place advance it too.
        uint32_t position = m_Access.UsesMessageRegisters();
        for (uint32_t i = 0; i < addresses + CountSentData(); ++i, position += m_Registers) {
            // At execution width 16 the sum fills two registers. The move takes element 7 of the
            // second, which is channel 15, into element 0, where the one-channel send finds it.
            if (IsScalar() && i >= addresses) {
                // The last channel of the running sum holds the total.
                EmitNoMask(Mov, 1, MessageRegister(position), Unmodified(i, m_Access.Source(i).Size() - 1).At(7));
            } else if (m_Access.NeedsPayloadCopy(position, m_Registers)) {
                const EUType type = i < addresses ? UD : dataType;
                Emit(Align1(Mov, m_Channels, LIRHalf::First, MessageRegister(position).As(type), Unmodified(i).As(type))
                         .NoMask(IsUnmasked()));
            }
        }
        return position;
    }

    uint32_t AtomicControl() const
    {
        const AtomicOperation operation = IsScalar() ? AtomicOperation::Add : m_Access.GetAtomicOperation();
        // Typed atomics state which half of the slots they use, untyped ones how wide they are. An
        // untyped Add of 16 channels that does not answer is plain 5; a typed one in the upper
        // slots is 0x15.
        const uint32_t slots =
            m_Access.IsTyped() ? (UsesUpperSlots() ? kTypedAtomicUpperSlots : 0) : (m_Channels == 8 ? kAtomicSimd8 : 0);
        return static_cast<uint32_t>(operation) | slots | (m_Load ? kAtomicAnswers : 0);
    }

    uint32_t TransferControl() const
    {
        const uint32_t slots = m_Access.IsTyped() ? (UsesUpperSlots() ? kTypedUpperSlots : 0)
                                                  : (m_Channels == 8 ? kUntypedSimd8 : kUntypedSimd16);
        // A set bit leaves its channel out: mask 0b0011 gives 0b1100, and in the upper slots of a
        // typed message 0x2C.
        return (~ChannelMask() & kMaskXYZW) | slots;
    }

    uint32_t BuildDescriptor(uint32_t length, uint32_t surface) const
    {
        const CMessageDescriptorKernelLibrary& descriptors = m_Context.GetDescriptors();
        const bool typed = m_Access.IsTyped();
        SMessageFrame frame = {.MessageLength = length, .Header = m_Access.UsesMessageRegisters()};
        if (m_Access.IsAtomicMessage()) {
            frame.ResponseLength = m_Load ? m_Registers : 0;
            return descriptors.BuildDataPortWriteDescriptor(
                frame, typed ? DataPortWrite::TypedAtomic : DataPortWrite::UntypedAtomic, AtomicControl(), surface);
        }
        if (!m_Load) {
            return descriptors.BuildDataPortWriteDescriptor(
                frame, typed ? DataPortWrite::TypedSurface : DataPortWrite::UntypedSurface, TransferControl(), surface);
        }
        // Channels that are left out take no room in the response: three channels at 16 wide take
        // 3 * 2 = 6 registers.
        frame.ResponseLength = static_cast<uint32_t>(std::popcount(ChannelMask())) * m_Registers;
        return descriptors.BuildDataPortReadDescriptor(
            frame, typed ? DataPortRead::TypedSurface : DataPortRead::UntypedSurface, TransferControl(), m_Port,
            surface);
    }

    void EmitSend(const SEUOperand& descriptor) const
    {
        const EUType type = m_Channels == 8 ? UD : UW;
        const SEUOperand response = m_Load ? Destination() : Null();
        // A scalar atomic executes on one channel, although its descriptor still describes eight.
        Emit(Align1(Send, IsScalar() ? 1 : m_Channels, LIRHalf::First, response.As(type), MessageRegister().As(type),
                    descriptor)
                 .NoMask(IsUnmasked())
                 .To(m_Port));
    }

    void EmitSendsByLane(uint32_t descriptor) const
    {
        // The payload is already in place and stays as it is between the sends; the header alone
        // changes, enabling a single slot each time.
        for (uint32_t lane = 0; lane < (IsScalar() ? 1 : 8); ++lane) {
            // Lane 3 gives 0x8 in the lower slots and 0x800 in the upper ones, which is where the
            // pixel mask keeps that lane's bit.
            const SEUOperand slot = Imm(1u << (lane + (UsesUpperSlots() ? 8 : 0)));
            if (HasPixelMask()) {
                // A lane that the pixel mask leaves out gets an empty header mask, so its send
                // writes nothing.
                EmitNoMask(And, 8, MessageRegister(), PixelMask(), slot);
            } else {
                EmitNoMask(Mov, 1, MessageRegister(0, kHeaderMaskDword), slot);
            }
            EmitSend(Imm(descriptor));
        }
    }

    const CRyssCSMemoryInstruction& m_Access;
    const CRyssCSLdInstruction* m_Load; // null for a message that does not answer
    uint32_t m_Channels;
    uint32_t m_Registers; // of each operand in the message
    DataPort m_Port;
};

} // namespace

Status CRyssCSMemoryInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CMemoryEmitter(*this, context).EmitMessage();
}

} // namespace Orrin3D
