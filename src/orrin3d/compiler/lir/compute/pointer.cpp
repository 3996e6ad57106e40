#include "orrin3d/compiler/lir/compute/pointer.h"

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/serial/memory.h"

namespace Orrin3D {

using namespace EU;
using enum PointerOp;

namespace {

enum class Access : uint8_t { Macro, Read, Write, Atomic, Unbuilt };

struct SPointerRow {
    std::string_view Name;
    Access Kind;
};

constexpr uint32_t kFirstOpcode = static_cast<uint32_t>(LOAD_RAW_POINTER_MACRO);

// By opcode from the first macro; the forms between the macros and the messages after Welk belong to Welk.
constexpr SPointerRow kRows[] = {
    {"LOAD_RAW_POINTER_MACRO", Access::Macro},       {"STORE_RAW_POINTER_MACRO", Access::Macro},
    {"ATOMIC_POINTER_MACRO_IADD", Access::Macro},    {"ATOMIC_POINTER_MACRO_ISUB", Access::Macro},
    {"ATOMIC_POINTER_MACRO_IMAX", Access::Macro},    {"ATOMIC_POINTER_MACRO_IMIN", Access::Macro},
    {"ATOMIC_POINTER_MACRO_UMAX", Access::Macro},    {"ATOMIC_POINTER_MACRO_UMIN", Access::Macro},
    {"ATOMIC_POINTER_MACRO_AND", Access::Macro},     {"ATOMIC_POINTER_MACRO_OR", Access::Macro},
    {"ATOMIC_POINTER_MACRO_XOR", Access::Macro},     {"ATOMIC_POINTER_MACRO_XCHG", Access::Macro},
    {"ATOMIC_POINTER_MACRO_CMPXCHG", Access::Macro}, {"POINTER_BLOCKREAD", Access::Unbuilt},
    {"POINTER_SCATTERED_READ", Access::Unbuilt},     {"POINTER_SCATTERED_WRITE", Access::Unbuilt},
    {"POINTER_ATOMIC_IADD", Access::Unbuilt},        {"POINTER_ATOMIC_ISUB", Access::Unbuilt},
    {"POINTER_ATOMIC_IMAX", Access::Unbuilt},        {"POINTER_ATOMIC_IMIN", Access::Unbuilt},
    {"POINTER_ATOMIC_UMAX", Access::Unbuilt},        {"POINTER_ATOMIC_UMIN", Access::Unbuilt},
    {"POINTER_ATOMIC_AND", Access::Unbuilt},         {"POINTER_ATOMIC_OR", Access::Unbuilt},
    {"POINTER_ATOMIC_XOR", Access::Unbuilt},         {"POINTER_ATOMIC_XCHG", Access::Unbuilt},
    {"POINTER_ATOMIC_CMPXCHG", Access::Unbuilt},     {"POINTER_ALIGNED_DWORD_SCATTERED_READ", Access::Read},
    {"POINTER_SCATTERED_READ", Access::Read},        {"POINTER_ALIGNED_UNTYPED_READ", Access::Read},
    {"POINTER_BLOCKREAD", Access::Unbuilt},          {"POINTER_ALIGNED_DWORD_SCATTERED_WRITE", Access::Write},
    {"POINTER_SCATTERED_WRITE", Access::Write},      {"POINTER_ALIGNED_UNTYPED_WRITE", Access::Write},
    {"POINTER_ATOMIC_IADD", Access::Atomic},         {"POINTER_ATOMIC_ISUB", Access::Atomic},
    {"POINTER_ATOMIC_IMAX", Access::Atomic},         {"POINTER_ATOMIC_IMIN", Access::Atomic},
    {"POINTER_ATOMIC_UMAX", Access::Atomic},         {"POINTER_ATOMIC_UMIN", Access::Atomic},
    {"POINTER_ATOMIC_AND", Access::Atomic},          {"POINTER_ATOMIC_OR", Access::Atomic},
    {"POINTER_ATOMIC_XOR", Access::Atomic},          {"POINTER_ATOMIC_XCHG", Access::Atomic},
    {"POINTER_ATOMIC_CMPXCHG", Access::Atomic},
};
static_assert(std::size(kRows) == static_cast<size_t>(POINTER_ATOMIC_CMPXCHG) - kFirstOpcode + 1);

const SPointerRow& RowOf(PointerOp opcode)
{
    return kRows[static_cast<size_t>(opcode) - kFirstOpcode];
}

// The data-cache operation of each atomic, in the order of the opcodes.
constexpr AtomicOperation kAtomicOperations[] = {
    AtomicOperation::Add,
    AtomicOperation::Subtract,
    AtomicOperation::SignedMax,
    AtomicOperation::SignedMin,
    AtomicOperation::UnsignedMax,
    AtomicOperation::UnsignedMin,
    AtomicOperation::And,
    AtomicOperation::Or,
    AtomicOperation::Xor,
    AtomicOperation::Exchange,
    AtomicOperation::CompareExchange,
};

uint32_t AtomicIndex(PointerOp opcode)
{
    const PointerOp first = opcode >= POINTER_ATOMIC_IADD ? POINTER_ATOMIC_IADD : ATOMIC_POINTER_MACRO_IADD;
    return static_cast<uint32_t>(opcode) - static_cast<uint32_t>(first);
}

bool IsValidElementSize(uint32_t size)
{
    return size == 1 || size == 2 || size == 4;
}

// The payload: the address, then the data, each a value.
uint32_t PayloadValues(PointerOp opcode, uint32_t dataSources)
{
    return RowOf(opcode).Kind == Access::Read ? 1 : 1 + dataSources;
}

} // namespace

std::optional<PointerOp> LowerPointerOp(PointerOp macro, const SPointerShape& shape)
{
    const uint32_t channels = static_cast<uint32_t>(std::popcount(shape.Channels));
    if (!IsValidElementSize(shape.ElementSize) || channels == 0 || (channels > 1 && shape.ElementSize != 4)) {
        return std::nullopt;
    }
    const bool dwords = shape.ElementSize == 4 && (channels > 1 || shape.IsDwordAligned);
    if (channels > 1 && !shape.IsDwordAligned) {
        return std::nullopt;
    }
    switch (macro) {
    case LOAD_RAW_POINTER_MACRO:
        return dwords ? POINTER_ALIGNED_UNTYPED_READ : POINTER_SCATTERED_READ;
    case STORE_RAW_POINTER_MACRO:
        return dwords ? POINTER_ALIGNED_UNTYPED_WRITE : POINTER_SCATTERED_WRITE;
    default:
        if (!IsPointerMacro(macro) || channels != 1 || shape.ElementSize != 4) {
            return std::nullopt;
        }
        return static_cast<PointerOp>(static_cast<uint32_t>(POINTER_ATOMIC_IADD) + AtomicIndex(macro));
    }
}

CComputePointerInstruction::CComputePointerInstruction(CLIRContext& context, PointerOp opcode, uint32_t execWidth,
                                                       uint32_t registersPerValue, const SPointerShape& shape)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, LIRTrait::AlwaysOverlaps | LIRTrait::NoKey), m_Shape(shape),
      m_Registers(registersPerValue)
{
    const Access kind = RowOf(opcode).Kind;
    SetTrait(LIRTrait::SideEffects, kind != Access::Read);
    SetTrait(LIRTrait::NoSourceSubstitution, kind != Access::Write);
    SetPredicated(shape.IsPredicated);
    if (shape.IsPredicated) {
        AddPredicate();
    }
    const uint32_t r = registersPerValue;
    AddSources(2 + GetDataSourceCount(), r);
    if (kind == Access::Read) {
        AddDestination((opcode == POINTER_ALIGNED_UNTYPED_READ ? GetChannelCount() : 1) * r);
    } else if (kind == Access::Atomic) {
        AddDestination(r);
    }
    AddFixedDestination(PayloadValues(opcode, GetDataSourceCount()) * r);
}

uint32_t CComputePointerInstruction::GetDataSourceCount() const
{
    switch (RowOf(GetOpcode()).Kind) {
    case Access::Write:
        return GetOpcode() == POINTER_ALIGNED_UNTYPED_WRITE ? GetChannelCount() : 1;
    case Access::Atomic:
        return GetOpcode() == POINTER_ATOMIC_CMPXCHG ? 2 : 1;
    default:
        return 0;
    }
}

bool CComputePointerInstruction::IsRead() const
{
    return RowOf(GetOpcode()).Kind == Access::Read;
}

std::string_view CComputePointerInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

bool CComputePointerInstruction::IsRemovableWhenUnused() const
{
    return IsRead();
}

// A read may be taken again only where nothing in between wrote memory.
bool CComputePointerInstruction::IsReusableAcrossEffects(const SBlockEffects& effects) const
{
    return !IsRead() || (!effects.WritesUnorderedAccess && !effects.WritesSharedMemory &&
                         !effects.WritesThroughPointer && !effects.Synchronises);
}

RegisterClass CComputePointerInstruction::GetDestinationRegisterClass(uint32_t) const
{
    if (Flags().NoMask) {
        return RegisterClass::Whole;
    }
    return GetExecWidth() == 8 ? QuarterClass(GetChannelGroup()) : HalfClass(GetChannelGroup());
}

// The dword messages carry the address in dwords, so only their data stands in the payload as it is.
std::optional<SPayloadSource> CComputePointerInstruction::MapPayloadToSource(uint32_t destination,
                                                                             uint32_t component) const
{
    const bool shiftsAddress =
        GetOpcode() == POINTER_ALIGNED_DWORD_SCATTERED_READ || GetOpcode() == POINTER_ALIGNED_DWORD_SCATTERED_WRITE;
    if (!IsPayloadDestination(destination) || (shiftsAddress && component < m_Registers)) {
        return std::nullopt;
    }
    const SPayloadSource place = {GetSurfaceSource() + 1 + component / m_Registers, component % m_Registers};
    if (place.Source >= GetSourceCount() || IsSourceLiteral(place.Source) || !Source(place.Source).IsPlain()) {
        return std::nullopt;
    }
    return place;
}

bool CComputePointerInstruction::NeedsPayloadCopy(uint32_t first, uint32_t count) const
{
    return !IsPayloadInPlace(GetDestinationCount() - 1, first, count);
}

namespace {

// The message control of a dword scattered message: its width.
constexpr uint32_t kDwordsSimd8 = 2;
constexpr uint32_t kDwordsSimd16 = 3;
// Of a byte scattered message: the size of each channel's element, as a power of two, from this bit on.
constexpr uint32_t kByteSizeShift = 2;
constexpr uint32_t kBytesSimd16 = 1;

class CPointerEmitter : CLIREmitter {
public:
    CPointerEmitter(const CComputePointerInstruction& access, COrvCodeGeneratorContext& context)
        : CLIREmitter(access, context), m_Access(access), m_Width(access.GetExecWidth()), m_Registers(m_Width / 8),
          m_Surface(access.GetSurfaceSource())
    {
    }

    Status EmitMessage() const
    {
        const PointerOp opcode = m_Access.GetOpcode();
        if (m_Context.GetGeneration() == Platform::Generation::Welk || (m_Width != 8 && m_Width != 16) ||
            RowOf(opcode).Kind == Access::Macro || RowOf(opcode).Kind == Access::Unbuilt ||
            m_Access.IsSourceLiteral(Address()) || !IsValidElementSize(m_Access.GetShape().ElementSize)) {
            return Status::Failed;
        }
        for (uint32_t i = 0; i < m_Access.GetDataSourceCount(); ++i) {
            if (m_Access.IsSourceLiteral(Address() + 1 + i)) {
                return Status::Failed;
            }
        }
        const uint32_t length = EmitPayload();
        const uint32_t descriptor = BuildDescriptor(length);
        if (m_Access.IsSourceLiteral(m_Surface)) {
            EmitSend(Imm(descriptor | DescriptorField::BindingTableIndex.Place(m_Access.GetLiteral(m_Surface))));
        } else {
            // The binding-table index is that of the first channel, as every channel's is the same.
            EmitNoMask(Or, 1, A0(), Source(m_Surface).As(UB).Scalar(), Imm(descriptor));
            EmitSend(A0());
        }
        return Status::Success;
    }

private:
    uint32_t Address() const { return m_Surface + 1; }
    bool IsDwordMessage() const
    {
        const PointerOp opcode = m_Access.GetOpcode();
        return opcode == POINTER_ALIGNED_DWORD_SCATTERED_READ || opcode == POINTER_ALIGNED_DWORD_SCATTERED_WRITE;
    }
    bool IsUntyped() const
    {
        const PointerOp opcode = m_Access.GetOpcode();
        return opcode == POINTER_ALIGNED_UNTYPED_READ || opcode == POINTER_ALIGNED_UNTYPED_WRITE ||
               RowOf(opcode).Kind == Access::Atomic;
    }
    EUType ResponseType() const { return m_Width == 8 ? UD : UW; }

    // Returns the length of the message.
    uint32_t EmitPayload() const
    {
        uint32_t position = 0;
        const auto move = [&](uint32_t source, bool dwords) {
            if (dwords) {
                Emit(Align1(Asr, m_Width, LIRHalf::First, MessageRegister(position).As(UD), Source(source).As(D),
                            ImmD(2)));
            } else if (m_Access.NeedsPayloadCopy(position, m_Registers)) {
                Emit(Align1(Mov, m_Width, LIRHalf::First, MessageRegister(position).As(UD), Source(source).As(UD)));
            }
            position += m_Registers;
        };
        move(Address(), IsDwordMessage());
        for (uint32_t i = 0; i < m_Access.GetDataSourceCount(); ++i) {
            move(Address() + 1 + i, false);
        }
        return position;
    }

    uint32_t UntypedControl() const
    {
        return (~m_Access.GetShape().Channels & kMaskXYZW) | (m_Width == 8 ? kUntypedSimd8 : kUntypedSimd16);
    }

    uint32_t ScatteredControl() const
    {
        if (IsDwordMessage()) {
            return m_Width == 8 ? kDwordsSimd8 : kDwordsSimd16;
        }
        const auto size = static_cast<uint32_t>(std::countr_zero(m_Access.GetShape().ElementSize));
        return size << kByteSizeShift | (m_Width == 8 ? 0 : kBytesSimd16);
    }

    uint32_t BuildDescriptor(uint32_t length) const
    {
        const CMessageDescriptorKernelLibrary& descriptors = m_Context.GetDescriptors();
        const PointerOp opcode = m_Access.GetOpcode();
        SMessageFrame frame = {.MessageLength = length};
        switch (RowOf(opcode).Kind) {
        case Access::Atomic:
            frame.ResponseLength = m_Registers;
            return descriptors.BuildDataPortWriteDescriptor(
                frame, DataPortWrite::UntypedAtomic,
                static_cast<uint32_t>(kAtomicOperations[AtomicIndex(opcode)]) | (m_Width == 8 ? kAtomicSimd8 : 0) |
                    kAtomicAnswers,
                0);
        case Access::Write:
            if (IsUntyped()) {
                return descriptors.BuildDataPortWriteDescriptor(frame, DataPortWrite::UntypedSurface, UntypedControl(),
                                                                0);
            }
            return descriptors.BuildDataPortWriteDescriptor(
                frame, IsDwordMessage() ? DataPortWrite::DwordScattered : DataPortWrite::ByteScattered,
                ScatteredControl(), 0);
        default:
            if (IsUntyped()) {
                frame.ResponseLength = m_Access.GetChannelCount() * m_Registers;
                return descriptors.BuildDataPortReadDescriptor(frame, DataPortRead::UntypedSurface, UntypedControl(),
                                                               Port(), 0);
            }
            frame.ResponseLength = m_Registers;
            return descriptors.BuildDataPortReadDescriptor(
                frame, IsDwordMessage() ? DataPortRead::DwordScattered : DataPortRead::ByteScattered,
                ScatteredControl(), Port(), 0);
        }
    }

    DataPort Port() const { return IsUntyped() ? m_Context.GetDescriptors().GetSurfacePort(false) : DataPort::Data; }

    void EmitSend(const SEUOperand& descriptor) const
    {
        const SEUOperand response = RowOf(m_Access.GetOpcode()).Kind == Access::Write ? Null() : Destination();
        Emit(Predicated(Align1(Send, m_Width, LIRHalf::First, response.As(ResponseType()),
                               MessageRegister().As(ResponseType()), descriptor))
                 .To(Port()));
    }

    const CComputePointerInstruction& m_Access;
    uint32_t m_Width;
    uint32_t m_Registers;
    uint32_t m_Surface;
};

} // namespace

Status CComputePointerInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CPointerEmitter(*this, context).EmitMessage();
}

LIRPtr<CComputePointerInstruction> CreateComputePointerInstruction(CLIRContext& context, PointerOp opcode,
                                                                   uint32_t execWidth, uint32_t registersPerValue,
                                                                   const SPointerShape& shape)
{
    const Access kind = RowOf(opcode).Kind;
    const bool isUntyped = opcode == POINTER_ALIGNED_UNTYPED_READ || opcode == POINTER_ALIGNED_UNTYPED_WRITE;
    const bool fits = (shape.Channels & ~kMaskXYZW) == 0 && shape.Channels != 0 &&
                      (isUntyped || shape.Channels == kMaskX) && IsValidElementSize(shape.ElementSize);
    if (context.IsWelk() || kind == Access::Macro || kind == Access::Unbuilt || (execWidth != 8 && execWidth != 16) ||
        registersPerValue != execWidth / 8 || !fits) {
        return nullptr;
    }
    return context.Create<CComputePointerInstruction>(opcode, execWidth, registersPerValue, shape);
}

} // namespace Orrin3D
