/*
 * Builds, lowers and emits the memory accesses that compute programs make through a surface and a
 * byte address: loads, stores and atomics. An access begins either as a generation-neutral macro
 * or directly as a hardware message, and LowerPointerMacro rewrites a macro into a message of the
 * generations after Welk. UpdateValueTables narrows a read to the dwords that are still wanted,
 * which also shortens the response. At emission CPointerEmitter fills the payload, completes the
 * descriptor and sends; it fails on a macro, so lowering has to come first. Tables and opcode
 * arithmetic both depend on the atomics standing in the same order in each opcode family.
 */
#include "orrin3d/compiler/lir/compute/pointer.h"

#include "orrin3d/compiler/lir/emitter.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "orrin3d/compiler/lir/serial/memory.h"

namespace Orrin3D {

using namespace EU;
using enum PointerOp;

namespace {

// Decides whether there is a result (a write has none), whether an unused access may be removed
// (only a read may) and which descriptor is built.
enum class Access : uint8_t { Read, Write, Atomic };

struct SPointerRow {
    std::string_view Name;
    Access Kind;
};

constexpr uint32_t kFirstOpcode = static_cast<uint32_t>(LOAD_RAW_POINTER_MACRO);

// By opcode from the first macro: the macros, Welk's messages, and those of the later generations.
// clang-format off
constexpr SPointerRow kRows[] = {
    {"LOAD_RAW_POINTER_MACRO", Access::Read},
    {"STORE_RAW_POINTER_MACRO", Access::Write},
    {"ATOMIC_POINTER_MACRO_IADD", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_ISUB", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_IMAX", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_IMIN", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_UMAX", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_UMIN", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_AND", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_OR", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_XOR", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_XCHG", Access::Atomic},
    {"ATOMIC_POINTER_MACRO_CMPXCHG", Access::Atomic},
    {"POINTER_BLOCKREAD", Access::Read},
    {"POINTER_SCATTERED_READ", Access::Read},
    {"POINTER_SCATTERED_WRITE", Access::Write},
    {"POINTER_ATOMIC_IADD", Access::Atomic},
    {"POINTER_ATOMIC_ISUB", Access::Atomic},
    {"POINTER_ATOMIC_IMAX", Access::Atomic},
    {"POINTER_ATOMIC_IMIN", Access::Atomic},
    {"POINTER_ATOMIC_UMAX", Access::Atomic},
    {"POINTER_ATOMIC_UMIN", Access::Atomic},
    {"POINTER_ATOMIC_AND", Access::Atomic},
    {"POINTER_ATOMIC_OR", Access::Atomic},
    {"POINTER_ATOMIC_XOR", Access::Atomic},
    {"POINTER_ATOMIC_XCHG", Access::Atomic},
    {"POINTER_ATOMIC_CMPXCHG", Access::Atomic},
    {"POINTER_ALIGNED_DWORD_SCATTERED_READ", Access::Read},
    {"POINTER_SCATTERED_READ", Access::Read},
    {"POINTER_ALIGNED_UNTYPED_READ", Access::Read},
    {"POINTER_BLOCKREAD", Access::Read},
    {"POINTER_ALIGNED_DWORD_SCATTERED_WRITE", Access::Write},
    {"POINTER_SCATTERED_WRITE", Access::Write},
    {"POINTER_ALIGNED_UNTYPED_WRITE", Access::Write},
    {"POINTER_ATOMIC_IADD", Access::Atomic},
    {"POINTER_ATOMIC_ISUB", Access::Atomic},
    {"POINTER_ATOMIC_IMAX", Access::Atomic},
    {"POINTER_ATOMIC_IMIN", Access::Atomic},
    {"POINTER_ATOMIC_UMAX", Access::Atomic},
    {"POINTER_ATOMIC_UMIN", Access::Atomic},
    {"POINTER_ATOMIC_AND", Access::Atomic},
    {"POINTER_ATOMIC_OR", Access::Atomic},
    {"POINTER_ATOMIC_XOR", Access::Atomic},
    {"POINTER_ATOMIC_XCHG", Access::Atomic},
    {"POINTER_ATOMIC_CMPXCHG", Access::Atomic},
};
// clang-format on
static_assert(std::size(kRows) == static_cast<size_t>(POINTER_ATOMIC_CMPXCHG) - kFirstOpcode + 1);

// The opcode must not come before LOAD_RAW_POINTER_MACRO, because the subtraction is unsigned and
// the index is not checked. ATOMIC_POINTER_MACRO_IMAX, for example, is row 4.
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

// The position of an atomic within its family, from 0 for IADD to 10 for CMPXCHG. The families are
// tested from the last to the first, since an opcode of a later family also lies above the start
// of the earlier ones. The position is the same in each family, so it both turns a macro into its
// message and selects the operation code.
uint32_t AtomicIndex(PointerOp opcode)
{
    const PointerOp first = opcode >= POINTER_ATOMIC_IADD        ? POINTER_ATOMIC_IADD
                            : opcode >= WELK_POINTER_ATOMIC_IADD ? WELK_POINTER_ATOMIC_IADD
                                                                 : ATOMIC_POINTER_MACRO_IADD;
    return static_cast<uint32_t>(opcode) - static_cast<uint32_t>(first);
}

// Holds as long as Welk's opcodes form one unbroken range, from the block read to the
// compare-and-exchange.
bool IsWelkForm(PointerOp opcode)
{
    return opcode >= WELK_POINTER_BLOCKREAD && opcode <= WELK_POINTER_ATOMIC_CMPXCHG;
}

bool IsBlockRead(PointerOp opcode)
{
    return opcode == WELK_POINTER_BLOCKREAD || opcode == POINTER_BLOCKREAD;
}

// ScatteredControl encodes the size by its trailing zero bits, so a size that is not a power of
// two would go out as a smaller one: 3 would be sent as 1.
bool IsValidElementSize(uint32_t size)
{
    return size == 1 || size == 2 || size == 4;
}

// The payload: the address, then the data, each a value; or the header of a block read.
uint32_t PayloadValues(PointerOp opcode, uint32_t dataSources)
{
    // A compare-and-exchange message has three values here, the address and two operands; an
    // untyped write of three channels has four. A read sends only its address.
    return RowOf(opcode).Kind == Access::Read ? 1 : 1 + dataSources;
}

// The number of data operands that follow the address. The constructor, the payload length and the
// emitter all go by this count, so they change together.
uint32_t DataSourcesOf(PointerOp opcode, uint32_t channels)
{
    switch (RowOf(opcode).Kind) {
    case Access::Write:
        // One operand for each dword written: the mask 0b0111 gives three. The scattered writes
        // move a single element.
        return opcode == POINTER_ALIGNED_UNTYPED_WRITE || opcode == STORE_RAW_POINTER_MACRO ? channels : 1;
    case Access::Atomic:
        // A macro has room for two operands whichever atomic it names, so all atomic macros share
        // one layout. Of the messages, only compare-and-exchange reads the second.
        return opcode == POINTER_ATOMIC_CMPXCHG || opcode == WELK_POINTER_ATOMIC_CMPXCHG || IsPointerMacro(opcode) ? 2
                                                                                                                   : 1;
    default:
        return 0;
    }
}

} // namespace

// Chooses the message for a macro after Welk, or nothing where no message fits the shape. An
// aligned dword, or several, becomes an untyped transfer; a byte, a word or an unaligned dword
// becomes a byte scattered one.
std::optional<PointerOp> LowerPointerOp(PointerOp macro, const SPointerShape& shape)
{
    const uint32_t channels = static_cast<uint32_t>(std::popcount(shape.Channels));
    // Several channels mean several dwords, so smaller elements are accepted only one at a time.
    if (!IsValidElementSize(shape.ElementSize) || channels == 0 || (channels > 1 && shape.ElementSize != 4)) {
        return std::nullopt;
    }
    const bool dwords = shape.ElementSize == 4 && (channels > 1 || shape.IsDwordAligned);
    // The byte scattered messages move one element per channel of execution, so an unaligned
    // vector has no single message and is refused.
    if (channels > 1 && !shape.IsDwordAligned) {
        return std::nullopt;
    }
    switch (macro) {
    case LOAD_RAW_POINTER_MACRO:
        return dwords ? POINTER_ALIGNED_UNTYPED_READ : POINTER_SCATTERED_READ;
    case STORE_RAW_POINTER_MACRO:
        return dwords ? POINTER_ALIGNED_UNTYPED_WRITE : POINTER_SCATTERED_WRITE;
    default:
        // An atomic works on exactly one dword, and its alignment is not looked at here. The macro
        // test also turns away an opcode that is already a message.
        if (!IsPointerMacro(macro) || channels != 1 || shape.ElementSize != 4) {
            return std::nullopt;
        }
        return static_cast<PointerOp>(static_cast<uint32_t>(POINTER_ATOMIC_IADD) + AtomicIndex(macro));
    }
}

// The same choice for Welk, which has only single-dword messages: vectors, bytes and words yield
// nothing. Alignment is not examined here, but EmitMessage later refuses a write or an atomic that
// is not known to be aligned.
std::optional<PointerOp> LowerWelkPointerOp(PointerOp macro, const SPointerShape& shape)
{
    if (shape.Channels != kMaskX || shape.ElementSize != 4) {
        return std::nullopt;
    }
    switch (macro) {
    case LOAD_RAW_POINTER_MACRO:
        return WELK_POINTER_SCATTERED_READ;
    case STORE_RAW_POINTER_MACRO:
        return WELK_POINTER_SCATTERED_WRITE;
    default:
        if (!IsPointerMacro(macro)) {
            return std::nullopt;
        }
        return static_cast<PointerOp>(static_cast<uint32_t>(WELK_POINTER_ATOMIC_IADD) + AtomicIndex(macro));
    }
}

// Lays out the operands in the order that the other methods index them: surface, address, data,
// then the thread's header where there is one. Among the destinations the result comes first and
// the payload last.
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
    const bool isBlockRead = IsBlockRead(opcode);
    AddSources(2 + GetDataSourceCount(), r);
    // The header has to be the last explicit source, since the emitter finds it by counting back
    // from the end. Macros carry it as well, because Welk's messages need it; LowerPointerMacro
    // leaves it behind.
    if (isBlockRead || IsWelkForm(opcode) || IsPointerMacro(opcode)) {
        AddSource(1); // the thread's header
    }
    if (opcode == LOAD_RAW_POINTER_MACRO) {
        // Destination k stays that of component k, however many components the folding drops.
        m_Shape.IsDwordAligned = false;
        // The mask 0b1010 has a bit width of 4 and gives destinations of 0, r, 0 and r registers.
        // The empty ones for x and z keep y at index 1 and w at index 3.
        for (uint32_t component = 0; component < static_cast<uint32_t>(std::bit_width(m_Shape.Channels)); ++component) {
            AddDestination(HasComponent(m_Shape.Channels, component) ? r : 0);
        }
        return;
    }
    if (kind == Access::Read) {
        // An untyped read returns all its channels in one destination: three channels at two
        // registers each take six. The other reads return a single value.
        AddDestination(isBlockRead ? std::max(r, 1u)
                                   : (opcode == POINTER_ALIGNED_UNTYPED_READ ? GetChannelCount() : 1) * r);
    } else if (kind == Access::Atomic) {
        AddDestination(r);
    }
    if (IsPointerMacro(opcode)) {
        // A macro starts with its alignment unknown, whatever the shape passed in says. While that
        // stays so, LowerPointerOp picks the byte scattered message for a single dword and refuses
        // a vector.
        m_Shape.IsDwordAligned = false;
        return;
    }
    if (!IsWelkForm(opcode)) {
        // The payload must be added after the result, because GetPayloadValue and NeedsPayloadCopy
        // take the last destination for it. For a write it is the only destination. A block read
        // sends just a header, hence one register.
        AddFixedDestination(isBlockRead ? 1 : PayloadValues(opcode, GetDataSourceCount()) * r);
        return;
    }
    // Welk sends from message registers, after a copy of the thread's header.
    SetTrait(LIRTrait::MessageHeader);
    // Has to agree with the length that EmitWelkPayload returns: a compare-and-exchange at 8
    // channels takes 1 + 3 * 1 = 4 registers. A block read is its header alone.
    Message().Length = 1 + (isBlockRead ? 0 : PayloadValues(opcode, GetDataSourceCount()) * r);
}

uint32_t CComputePointerInstruction::GetDataSourceCount() const
{
    return DataSourcesOf(GetOpcode(), GetChannelCount());
}

// Whether the message is sent from a register destination of its own. Welk's forms use message
// registers instead, and a macro is never sent.
bool CComputePointerInstruction::HasPayload() const
{
    return !IsWelkForm(GetOpcode()) && !IsPointerMacro(GetOpcode());
}

ValueNumber CComputePointerInstruction::GetPayloadValue() const
{
    return HasPayload() ? Destinations().back().Value() : COrvLIRInstruction::GetPayloadValue();
}

// An untyped read leaves out the dwords that nothing reads, unless that would be all of them; the values of each dword
// that stays keep their place in the response, one dword after the other.
void CComputePointerInstruction::UpdateValueTables(const CValueSet& liveRegisters, const CValueSet&,
                                                   COrvSSAMappingTable& table)
{
    if (GetOpcode() == LOAD_RAW_POINTER_MACRO) {
        return DropDeadComponents(liveRegisters, table);
    }
    if (GetOpcode() != POINTER_ALIGNED_UNTYPED_READ) {
        return;
    }
    // The values lie channel after channel, with no gap for a channel outside the mask. For xyz at
    // two registers, x has values 0 and 1, y has 2 and 3, z has 4 and 5; if y is dead, values 0,
    // 1, 4 and 5 stay and the mask becomes 0b0101.
    ComponentMask liveChannels = 0;
    CValueList kept;
    for (uint32_t channel = 0, position = 0; channel < kComponentCount; ++channel) {
        CValueList values;
        // The position advances only for channels in the mask; for the others the list stays empty
        // and nothing counts as live.
        while (HasComponent(m_Shape.Channels, channel) && values.size() < m_Registers) {
            values.push_back(Destination().Value(position++));
        }
        if (liveRegisters.ContainsAny(values)) {
            liveChannels |= static_cast<ComponentMask>(1u << channel);
            std::ranges::for_each(values, [&](ValueNumber value) { kept.push_back(value); });
        }
    }
    // The mask and the value list must shrink together, since the emitter takes both the channel
    // control and the response length from the mask. With nothing live the read keeps its full
    // shape.
    if (liveChannels != 0 && liveChannels != m_Shape.Channels) {
        // The instruction leaves the tables under its old values and enters them again under the
        // new ones; changing the list in between keeps the two consistent.
        UnregisterFromValueTables(table);
        Destination().Values = std::move(kept);
        m_Shape.Channels = liveChannels;
        RegisterInValueTables(table);
    }
}

// A neutral load drops the components that nothing reads, unless that would be all of them, and keeps each empty
// destination in its place.
void CComputePointerInstruction::DropDeadComponents(const CValueSet& liveRegisters, COrvSSAMappingTable& table)
{
    ComponentMask liveChannels = 0;
    for (uint32_t component = 0; component < GetDestinationCount(); ++component) {
        if (HasComponent(m_Shape.Channels, component) && liveRegisters.ContainsAny(Destination(component).Values)) {
            liveChannels |= static_cast<ComponentMask>(1u << component);
        }
    }
    if (liveChannels == 0 || liveChannels == m_Shape.Channels) {
        return;
    }
    UnregisterFromValueTables(table);
    // Values are removed by their index across all destinations, so the walk goes from the last to
    // the first and the smaller indices stay valid. With three components of two registers and y
    // dead, the first value of y is 2, and values 3 and then 2 are removed.
    for (uint32_t component = GetDestinationCount(); component-- > 0;) {
        if (!HasComponent(liveChannels, component)) {
            uint32_t first = 0;
            for (uint32_t before = 0; before < component; ++before) {
                first += Destination(before).Size();
            }
            for (uint32_t count = Destination(component).Size(); count-- > 0;) {
                RemoveDestinationValue(first + count);
            }
        }
    }
    // The mask is updated only after the removal and before registering, so that lowering later
    // finds as many channels as there are values left.
    m_Shape.Channels = liveChannels;
    RegisterInValueTables(table);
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
    // A write or an atomic changes memory even when nobody reads a result.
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
    // Without the channel mask the result belongs to no particular channels. Otherwise its class
    // follows the channel group, by quarters at 8 channels and by halves at the wider width.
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
    if (!HasPayload() || IsBlockRead(GetOpcode()) || !IsPayloadDestination(destination) ||
        (shiftsAddress && component < m_Registers)) {
        return std::nullopt;
    }
    // The quotient selects the value and the remainder its register. At 16 channels a value has
    // two registers, so component 3 is register 1 of the first data operand, which is source
    // surface + 2.
    const SPayloadSource place = {GetSurfaceSource() + 1 + component / m_Registers, component % m_Registers};
    // Only a plain register can stand in the payload unchanged; literals and other operands have
    // to be written there by an instruction.
    if (place.Source >= GetSourceCount() || IsSourceLiteral(place.Source) || !Source(place.Source).IsPlain()) {
        return std::nullopt;
    }
    return place;
}

// Without a payload destination a copy is always needed. Welk's positions, which count the header,
// therefore never reach the in-place test.
bool CComputePointerInstruction::NeedsPayloadCopy(uint32_t first, uint32_t count) const
{
    return !HasPayload() || !IsPayloadInPlace(GetDestinationCount() - 1, first, count);
}

namespace {

// The message control of a dword scattered message: its width.
constexpr uint32_t kDwordsSimd8 = 2;
constexpr uint32_t kDwordsSimd16 = 3;
// Of a byte scattered message: the size of each channel's element, as a power of two, from this bit on.
constexpr uint32_t kByteSizeShift = 2;
constexpr uint32_t kBytesSimd16 = 1;
// Of a block read: one 16-byte block into the low half of a register, or two, or four into two registers.
constexpr uint32_t kOneBlock = 0;
constexpr uint32_t kTwoBlocks = 2;
constexpr uint32_t kFourBlocks = 3;
constexpr uint32_t kBlockBytes = 16;
// The dword of a header that adds to every address of its message: in blocks, or for an unaligned read in bytes.
constexpr uint32_t kGlobalOffsetDword = 2;
// A byte address becomes the index of its dword by this shift.
constexpr uint32_t kDwordAddressShift = 2;

// Welk's codes of the atomic operations, in the order of the opcodes.
constexpr uint32_t kWelkAtomicCodes[] = {0, 1, 12, 11, 5, 4, 8, 9, 10, 6, 23};

// Turns one finished instruction into its message. The payload and the descriptor are written
// before the send that reads them, and any form that cannot be encoded is refused before the first
// instruction is emitted.
class CPointerEmitter : CLIREmitter {
public:
    // The registers of a value follow from the width: one at 4 or 8 channels, two at 16.
    // CreateComputePointerInstruction demands the same number, so the payload offsets here match
    // the operands.
    CPointerEmitter(const CComputePointerInstruction& access, COrvCodeGeneratorContext& context)
        : CLIREmitter(access, context), m_Access(access), m_Opcode(access.GetOpcode()), m_Width(access.GetExecWidth()),
          m_Registers(std::max(m_Width / 8, 1u)), m_Surface(access.GetSurfaceSource()), m_IsWelk(IsWelkForm(m_Opcode))
    {
    }

    Status EmitMessage() const
    {
        // The opcode has to belong to the generation being compiled for. A macro that was never
        // lowered ends here too.
        if ((m_Context.GetGeneration() == Platform::Generation::Welk) != m_IsWelk || IsPointerMacro(m_Opcode) ||
            !IsValidElementSize(m_Access.GetShape().ElementSize)) {
            return Status::Failed;
        }
        // The message drops the low bits of a byte address: a read answers with the dword that holds it, which is
        // what an unaligned read is put together from, but a write or an atomic would change the wrong bytes.
        if (m_IsWelk && RowOf(m_Opcode).Kind != Access::Read && !m_Access.GetShape().IsDwordAligned) {
            return Status::Failed;
        }
        if (IsBlockRead(m_Opcode)) {
            return EmitBlockRead();
        }
        if (m_Width != 8 && m_Width != 16) {
            return Status::Failed;
        }
        // EmitData copies registers only, or relies on them being in place already, so literal
        // data is refused up front.
        for (uint32_t i = 0; i < m_Access.GetDataSourceCount(); ++i) {
            if (m_Access.IsSourceLiteral(Address() + 1 + i)) {
                return Status::Failed;
            }
        }
        // Welk's dword messages send a literal address as the dword index, the untyped ones as it stands.
        if (m_Access.IsSourceLiteral(Address()) && !m_IsWelk && !IsUntypedTransfer()) {
            return Status::Failed;
        }
        if (m_IsWelk) {
            EmitHeaderCopy();
        }
        // The payload is emitted while the argument is evaluated, and its length goes into the
        // descriptor. The send must come last, as it reads both the payload and, where used, the
        // address register.
        const uint32_t descriptor = BuildDescriptor(m_IsWelk ? EmitWelkPayload() : EmitPayload());
        // An atomic send takes its descriptor from the address register on every generation, a literal surface's too.
        EmitSend(CompleteDescriptor(descriptor, RowOf(m_Opcode).Kind == Access::Atomic));
        return Status::Success;
    }

private:
    uint32_t Address() const { return m_Surface + 1; }
    uint32_t Header() const { return m_Access.GetExplicitSourceCount() - 1; }
    bool IsDwordMessage() const
    {
        return m_Opcode == POINTER_ALIGNED_DWORD_SCATTERED_READ || m_Opcode == POINTER_ALIGNED_DWORD_SCATTERED_WRITE ||
               m_Opcode == WELK_POINTER_SCATTERED_READ || m_Opcode == WELK_POINTER_SCATTERED_WRITE;
    }
    bool IsUntypedTransfer() const
    {
        return m_Opcode == POINTER_ALIGNED_UNTYPED_READ || m_Opcode == POINTER_ALIGNED_UNTYPED_WRITE;
    }
    // Wider than IsUntypedTransfer: after Welk the atomics are untyped messages as well and go to
    // the same port.
    bool IsUntyped() const
    {
        return !m_IsWelk && (m_Opcode == POINTER_ALIGNED_UNTYPED_READ || m_Opcode == POINTER_ALIGNED_UNTYPED_WRITE ||
                             RowOf(m_Opcode).Kind == Access::Atomic);
    }
    // Sixteen words fill one register just as eight dwords do, so the typed operands of the send
    // span one register at either width. The real amount of data comes from the lengths in the
    // descriptor.
    EUType ResponseType() const { return m_Width == 16 ? UW : UD; }
    // Welk messages start with the header.
    uint32_t FirstPayloadRegister() const { return m_IsWelk ? 1 : 0; }

    void EmitHeaderCopy() const { EmitNoMask(Mov, 8, MessageRegister(0), Source(Header())); }

    // The address as the message wants it, into the payload: in dwords for the dword messages and all of Welk's.
    void EmitAddress(uint32_t position) const
    {
        const SEUOperand place = MessageRegister(position).As(m_IsWelk ? D : UD);
        if (m_Access.IsSourceLiteral(Address())) {
            // Shifted as a signed number, as Asr does with an address in a register: byte 20
            // becomes dword 5, and -4 becomes dword -1.
            const auto literal = static_cast<int32_t>(m_Access.GetLiteral(Address()));
            Emit(Align1(Mov, m_Width, OwnHalf(), place, ImmD(m_IsWelk ? literal >> kDwordAddressShift : literal)));
        } else if (IsDwordMessage() || m_IsWelk) {
            // This is never skipped, because the payload holds the shifted address and not the
            // source. MapPayloadToSource accordingly reports no place for the address of these
            // messages.
            Emit(Align1(Asr, m_Width, OwnHalf(), place, Source(Address()).As(D), ImmD(kDwordAddressShift)));
        } else if (m_Access.NeedsPayloadCopy(position, m_Registers)) {
            // Nothing is emitted when the allocator has already put the address into the payload.
            Emit(Align1(Mov, m_Width, OwnHalf(), place, Source(Address()).As(UD)));
        }
    }

    void EmitData(uint32_t position, uint32_t source) const
    {
        if (m_Access.NeedsPayloadCopy(position, m_Registers)) {
            Emit(Align1(Mov, m_Width, OwnHalf(), MessageRegister(position).As(UD), Source(source).As(UD)));
        }
    }

    // Returns the length of the message.
    uint32_t EmitPayload() const
    {
        // The address comes first and each operand follows at a multiple of the registers of a
        // value. A compare-and-exchange at 16 channels puts them at 0, 2 and 4 and returns a
        // length of 6.
        EmitAddress(0);
        uint32_t position = m_Registers;
        for (uint32_t i = 0; i < m_Access.GetDataSourceCount(); ++i, position += m_Registers) {
            EmitData(position, Address() + 1 + i);
        }
        return position;
    }

    // The same after the header; compare-and-write takes the value to store before what it compares with.
    uint32_t EmitWelkPayload() const
    {
        EmitAddress(1);
        const uint32_t data = Address() + 1;
        const bool swaps = m_Opcode == WELK_POINTER_ATOMIC_CMPXCHG;
        uint32_t position = 1 + m_Registers;
        for (uint32_t i = 0; i < m_Access.GetDataSourceCount(); ++i, position += m_Registers) {
            // With two operands the swap reads source data + 1 first and data + 0 second, while
            // the positions in the message still go upwards.
            EmitData(position, swaps ? data + 1 - i : data + i);
        }
        return position;
    }

    uint32_t UntypedControl() const
    {
        // The control names the channels to leave out, so the mask is inverted: for xy, 0b0011,
        // the bits 0b1100 are set.
        return (~m_Access.GetShape().Channels & kMaskXYZW) | (m_Width == 8 ? kUntypedSimd8 : kUntypedSimd16);
    }

    uint32_t ScatteredControl() const
    {
        if (IsDwordMessage()) {
            return m_Width == 8 ? kDwordsSimd8 : kDwordsSimd16;
        }
        // A 2-byte element has one trailing zero bit, so at 16 channels the control is 1 << 2 | 1
        // = 5; a single byte at 8 channels gives 0.
        const auto size = static_cast<uint32_t>(std::countr_zero(m_Access.GetShape().ElementSize));
        return size << kByteSizeShift | (m_Width == 8 ? 0 : kBytesSimd16);
    }

    uint32_t AtomicControl() const
    {
        const uint32_t index = AtomicIndex(m_Opcode);
        if (m_IsWelk) {
            return kWelkAtomicCodes[index];
        }
        // The answer bit is set for each atomic after Welk, in line with the response length that
        // BuildDescriptor gives them, so both must change together.
        return static_cast<uint32_t>(kAtomicOperations[index]) | (m_Width == 8 ? kAtomicSimd8 : 0) | kAtomicAnswers;
    }

    uint32_t BuildDescriptor(uint32_t length) const
    {
        // The surface is left at 0 in each of these descriptors, which lets CompleteDescriptor put
        // in the binding-table index with a plain OR.
        const CMessageDescriptorKernelLibrary& descriptors = m_Context.GetDescriptors();
        SMessageFrame frame = {.MessageLength = length, .Header = m_IsWelk};
        switch (RowOf(m_Opcode).Kind) {
        case Access::Atomic:
            frame.ResponseLength = m_Registers;
            // Atomics are built as writes although they return a value, so the response length has
            // to be set explicitly.
            return descriptors.BuildDataPortWriteDescriptor(
                frame, m_IsWelk ? DataPortWrite::DwordScatteredAtomic : DataPortWrite::UntypedAtomic, AtomicControl(),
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
                // Counts only the channels left in the mask: two live dwords at 16 channels return
                // four registers.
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

    // The descriptor and the send must name the same port, so both ask here. Block reads choose
    // theirs separately.
    DataPort Port() const
    {
        return m_IsWelk      ? DataPort::Render
               : IsUntyped() ? m_Context.GetDescriptors().GetSurfacePort(false)
                             : DataPort::Data;
    }

    // The binding-table index is a literal, or that of the first channel, as every channel's is the same.
    SEUOperand CompleteDescriptor(uint32_t descriptor, bool alwaysInAddressRegister) const
    {
        if (m_Access.IsSourceLiteral(m_Surface)) {
            const uint32_t complete =
                descriptor | DescriptorField::BindingTableIndex.Place(m_Access.GetLiteral(m_Surface));
            if (!alwaysInAddressRegister) {
                return Imm(complete);
            }
            // The writes to the address register ignore the channel mask; otherwise a disabled
            // first channel would leave an earlier descriptor in place.
            EmitNoMask(Mov, 1, A0(), Imm(complete));
        } else {
            // The index is read as one byte and ORed in without a shift, since it occupies the
            // lowest bits of the descriptor.
            EmitNoMask(Or, 1, A0(), Source(m_Surface).As(UB).Scalar(), Imm(descriptor));
        }
        return A0();
    }

    void EmitSend(const SEUOperand& descriptor, uint32_t channels = 0) const
    {
        // A write returns nothing. For the other accesses destination 0 is the result, never the
        // payload.
        const SEUOperand response = RowOf(m_Opcode).Kind == Access::Write ? Null() : Destination();
        const EUType type = m_IsWelk && RowOf(m_Opcode).Kind != Access::Atomic && m_Width == 8 ? UD : ResponseType();
        Emit(Predicated(Align1(Send, channels != 0 ? channels : m_Width, OwnHalf(), response.As(type),
                               MessageRegister().As(type), descriptor))
                 .To(Port()));
    }

    // One block of 16 bytes at a literal offset, or at that of the first channel, for all channels alike: at a
    // multiple of 16 the header counts blocks, elsewhere bytes.
    Status EmitBlockRead() const
    {
        // Widths 4, 8 and 16 read 16, 32 and 64 bytes, into one, one and two registers.
        const uint32_t control = m_Width == 4 ? kOneBlock : m_Width == 8 ? kTwoBlocks : kFourBlocks;
        // The whole descriptor is an immediate here, so the surface must be a literal. The read
        // serves all channels alike, which rules out a channel mask or a predicate.
        if ((m_Width != 4 && m_Width != 8 && m_Width != 16) || !m_Access.IsSourceLiteral(m_Surface) ||
            !m_Access.Flags().NoMask || m_Access.IsPredicated()) {
            return Status::Failed;
        }
        const bool isLiteral = m_Access.IsSourceLiteral(Address());
        const uint32_t literal = m_Access.GetLiteral(Address());
        // Literal 32 is sent as block 2 with the aligned message; literal 20 stays a byte offset
        // and takes the unaligned one. An address in a register always counts as unaligned, and
        // the literal is then not used.
        const bool inBlocks = isLiteral && literal % kBlockBytes == 0;
        EmitHeaderCopy();
        // Has to follow the header copy, which would otherwise overwrite this dword again.
        EmitNoMask(Mov, 1, MessageRegister(0, kGlobalOffsetDword),
                   isLiteral ? Imm(inBlocks ? literal / kBlockBytes : literal) : Source(Address()).Scalar());
        const uint32_t descriptor = m_Context.GetDescriptors().BuildDataPortReadDescriptor(
            {.MessageLength = 1, .ResponseLength = m_Registers, .Header = true},
            inBlocks ? DataPortRead::OWordBlock : DataPortRead::UnalignedOWordBlock, control,
            m_IsWelk ? DataPort::Render : DataPort::Data, m_Access.GetLiteral(m_Surface));
        const SEUOperand response = Destination().As(m_Width == 16 ? UW : UD);
        // Even a read of four dwords is sent with at least 8 channels; the block count in the
        // control limits what is fetched.
        Emit(m_Context
                 .Align1(Send, std::max(m_Width, 8u), response, MessageRegister().As(response.Type), Imm(descriptor))
                 .NoMask()
                 .To(m_IsWelk ? DataPort::Render : DataPort::Data));
        return Status::Success;
    }

    const CComputePointerInstruction& m_Access;
    PointerOp m_Opcode;
    uint32_t m_Width;
    uint32_t m_Registers;
    uint32_t m_Surface;
    bool m_IsWelk;
};

} // namespace

Status CComputePointerInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CPointerEmitter(*this, context).EmitMessage();
}

// The checked way to make an access: it returns null for any combination of opcode, width, shape
// and generation that the messages cannot carry, so callers have to test the result.
LIRPtr<CComputePointerInstruction> CreateComputePointerInstruction(CLIRContext& context, PointerOp opcode,
                                                                   uint32_t execWidth, uint32_t registersPerValue,
                                                                   const SPointerShape& shape)
{
    const Access kind = RowOf(opcode).Kind;
    const bool isMacro = IsPointerMacro(opcode);
    const bool isUntyped = opcode == POINTER_ALIGNED_UNTYPED_READ || opcode == POINTER_ALIGNED_UNTYPED_WRITE;
    const bool isByteScattered = opcode == POINTER_SCATTERED_READ || opcode == POINTER_SCATTERED_WRITE;
    // A neutral load or store may move several dwords, or one element of any size.
    const bool isMacroTransfer = isMacro && kind != Access::Atomic;
    const bool isVector = isUntyped || isMacroTransfer;
    // The mask must be non-empty and within xyzw, and more than x is allowed only for untyped
    // messages and neutral loads and stores. Elements below a dword pass only for byte scattered
    // messages, or for a neutral transfer of x alone.
    const bool fits = (shape.Channels & ~kMaskXYZW) == 0 && shape.Channels != 0 &&
                      (isVector || shape.Channels == kMaskX) && IsValidElementSize(shape.ElementSize) &&
                      (isByteScattered || shape.ElementSize == 4 || (isMacroTransfer && shape.Channels == kMaskX));
    const bool isWide = execWidth == 8 || execWidth == 16;
    // Only block reads may be 4 wide, and Welk's atomics exist for 8 channels alone.
    const bool hasWidth = IsBlockRead(opcode)                            ? execWidth == 4 || isWide
                          : IsWelkForm(opcode) && kind == Access::Atomic ? execWidth == 8
                                                                         : isWide;
    // Macros belong to no generation and can be created on any; a message must belong to the one
    // being compiled for.
    const bool isGeneration = isMacro || context.IsWelk() == IsWelkForm(opcode);
    if (!isGeneration || !hasWidth || registersPerValue != std::max(execWidth / 8, 1u) || !fits ||
        (IsBlockRead(opcode) && shape.IsPredicated) || (isMacro && kind == Access::Atomic && shape.IsPredicated)) {
        return nullptr;
    }
    return context.Create<CComputePointerInstruction>(opcode, execWidth, registersPerValue, shape);
}

// Builds the message that replaces a macro and leaves the macro itself untouched. Null means that
// it cannot be lowered here: on Welk, for an opcode that is no macro, or for a shape without a
// message.
LIRPtr<CComputePointerInstruction> LowerPointerMacro(const CComputePointerInstruction& macro)
{
    const PointerOp opcode = macro.GetOpcode();
    const std::optional<PointerOp> lowered = LowerPointerOp(opcode, macro.GetShape());
    CLIRContext& context = macro.GetContext();
    if (!IsPointerMacro(opcode) || !lowered || context.IsWelk()) {
        return nullptr;
    }
    auto message = CreateComputePointerInstruction(context, *lowered, macro.GetExecWidth(),
                                                   macro.GetRegistersPerValue(), macro.GetShape());
    if (!message) {
        return nullptr;
    }
    // The message has to run for the same channels as the macro, so the flags, the channel group
    // and the predicate with its inversion are all carried over.
    message->Flags() = macro.Flags();
    message->SetChannelGroup(macro.GetChannelGroup());
    message->SetPredicateInverted(macro.IsPredicateInverted());
    if (macro.IsPredicated()) {
        message->FlagSource() = macro.FlagSource();
    }
    // The message reads the first operand of an atomic, and the second only to compare and write; it needs no header.
    for (uint32_t i = 0; i < 2 + message->GetDataSourceCount(); ++i) {
        // Literals are carried over as literals, because the emitter treats them differently, for
        // instance by folding a literal surface into the descriptor.
        if (macro.IsSourceLiteral(i)) {
            message->SetSourceLiteral(i, macro.GetLiteral(i));
        } else {
            message->Source(i) = macro.Source(i);
        }
    }
    if (RowOf(opcode).Kind == Access::Read) {
        // The components that are left, one after the other.
        CValueList values;
        // Empty destinations add nothing, so a load of which x and z remain at two registers each
        // gives four values. That is the size the constructor gave the message, which counted the
        // same reduced mask.
        for (const SLIRDestination& component : macro.Destinations()) {
            std::ranges::for_each(component.Values, [&](ValueNumber value) { values.push_back(value); });
        }
        message->Destination().Values = std::move(values);
    } else if (RowOf(opcode).Kind == Access::Atomic) {
        message->Destination() = macro.Destination();
    }
    message->CopyImplicitSources(macro);
    return message;
}

} // namespace Orrin3D
