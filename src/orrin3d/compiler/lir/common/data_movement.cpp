/*
 * Builds and describes the instruction that moves data: constant loads, scratch reads and writes,
 * register and flag copies, packing, and changes of rounding mode. A table indexed by opcode
 * supplies name, traits and result placement; the traits are adjusted for the generation and
 * handed to the base class before the operands are laid out, since the layout asks about them.
 * Messages and plain moves are laid out separately, and the order in which operands are added is
 * relied on later, by the emitter for the header and surface index and by the payload queries for
 * the last destination. The remaining methods answer the optimizer and register allocator from the
 * opcode, traits and attributes.
 */
#include "orrin3d/compiler/lir/common/data_movement.h"

#include "orrin3d/compiler/lir/records/load_blocks.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"

namespace Orrin3D {

using enum DataMovementOp;

namespace {

// Which channels of its register a result occupies.
enum class Placement : uint8_t { ByChannels, Anywhere, WholeRegisters, FirstQuarter };

// A row that gives only a name has no traits, and its result is placed by the base class's rule
// for the channels in use.
struct SOpcodeRow {
    std::string_view Name;
    LIRTrait Traits = LIRTrait::None;
    Placement Results = Placement::ByChannels;
};

using enum LIRTrait;
constexpr LIRTrait kRead = MessageHeader | ScratchRead;
constexpr LIRTrait kWrite = MessageHeader | SideEffects;
// MergeableConstantLoad does double duty: IsMessage also tests it, which is how the sampler load
// counts as a message although its row has no MessageHeader.
constexpr LIRTrait kIndexedLoad = MergeableConstantLoad | IndexedConstantLoad | AlwaysOverlaps;
constexpr LIRTrait kRounding = SideEffects | SchedulingBarrier | NoValueNumbering;

constexpr SOpcodeRow kRows[] = {
    {"LOADSCATTEREDCONSTANT_I", MessageHeader},
    {"LOADSCATTEREDCONSTANT", MessageHeader | AlwaysOverlaps},
    {"LOADDUALCONSTANT_I", MessageHeader, Placement::Anywhere},
    {"LOADDUALCONSTANT", MessageHeader | kIndexedLoad, Placement::Anywhere},
    {"LOADBLOCKCONSTANT_I", MessageHeader | MergeableConstantLoad, Placement::Anywhere},
    {"LOADBLOCKCONSTANT", MessageHeader | IndexedConstantLoad | AlwaysOverlaps, Placement::Anywhere},
    {"READSCATTEREDSCRATCHREG_FILL_I", kRead | ScratchFill | AlwaysOverlaps | Pinned},
    {"READSCATTEREDSCRATCHREG_FILL_SSS_I", kRead | ScratchFill | AlwaysOverlaps},
    {"READSCATTEREDSCRATCHREG", kRead | AlwaysOverlaps},
    {"READDUALSCRATCHREG_I", kRead, Placement::Anywhere},
    {"READDUALSCRATCHREG", kRead | AlwaysOverlaps, Placement::Anywhere},
    {"READBLOCKSCRATCHREG_FILL_I", kRead | ScratchFill, Placement::Anywhere},
    {"READBLOCKSCRATCHREG_FILL_SSS_I", kRead | ScratchFill, Placement::Anywhere},
    {"READBLOCKSCRATCHREG", kRead, Placement::Anywhere},
    {"WRITESCATTEREDSCRATCHREG", kWrite},
    {"WRITEDUALSCRATCHREG_I", kWrite},
    {"WRITEDUALSCRATCHREG", kWrite},
    {"WRITEBLOCKSCRATCHREG_SPILL_I", kWrite | ScratchSpill},
    {"WRITEBLOCKSCRATCHREG_SPILL_SSS_I", kWrite | ScratchSpill},
    {"WRITEBLOCKSCRATCHREG_I", kWrite},
    {"WRITEBLOCKSCRATCHREG", kWrite},
    {"COPYREG", Copy | PureDefinition | NeverOverlaps},
    {"COPYFLAG", Copy | NeverOverlaps},
    {"FLAGTOREG", FlagToRegister},
    {"REGTOFLAG", RegisterToFlag},
    {"MASKTOFLAG", RegisterToFlag, Placement::WholeRegisters},
    {"REGBITSTOFLAG"},
    {"IRAMP_I", Pinned},
    {"INTERLEAVEWORDS", None, Placement::WholeRegisters},
    {"REPLICATECOMPONENT", ReplicateComponent | AlwaysOverlaps},
    {"REPLICATEVECTOR", ReplicateVector | AlwaysOverlaps},
    {"LOADINDIRECTINPUT", LoadIndirectInput},
    {"INPUTLOOKUPTABLE", InputLookupTable},
    {"BYTEPACK", AlwaysOverlaps},
    {"SHORTPACK", AlwaysOverlaps},
    {"BYTEUNPACK0", AlwaysOverlaps},
    {"SHORTUNPACK0", AlwaysOverlaps},
    {"BYTEUNPACK1", AlwaysOverlaps},
    {"SHORTUNPACK1", AlwaysOverlaps},
    {"BYTEUNPACK2", AlwaysOverlaps},
    {"BYTEUNPACK3", AlwaysOverlaps},
    {"USEREG", SideEffects | UseMarker | NeverOverlaps, Placement::WholeRegisters},
    {"ACTIVE_CHANNEL_MASK", NoValueNumbering, Placement::Anywhere},
    {"GET_ACTIVE_CHANNEL", NoValueNumbering, Placement::WholeRegisters},
    // Its result register serves as work space before the data is read.
    {"GET_VALUE_FROM_ACTIVE_CHANNEL", NoValueNumbering | AlwaysOverlaps, Placement::WholeRegisters},
    {"READDUALINSTANCEINPUTSCRATCHREG", kRead | AlwaysOverlaps, Placement::FirstQuarter},
    {"SET_RTZ", kRounding},
    {"SET_RTPI", kRounding},
    {"SET_RTNI", kRounding},
    {"SET_RTNE", kRounding},
    {"LOADDUALCONSTANT_SAMPLER", kIndexedLoad, Placement::Anywhere},
};
// Compares only the number of rows, with the sampler load as the last opcode. The order has to be
// kept by hand: two swapped rows would still compile and exchange their names, traits and
// placement.
static_assert(std::size(kRows) == static_cast<size_t>(LOADDUALCONSTANT_SAMPLER) + 1);

const SOpcodeRow& RowOf(DataMovementOp opcode)
{
    return kRows[static_cast<size_t>(opcode)];
}

// Asks the table and not the instruction's own traits, because TraitsOf takes MessageHeader away
// from some loads after Welk and those must still be laid out as messages.
bool IsMessage(DataMovementOp opcode)
{
    return HasAny(RowOf(opcode).Traits, MessageHeader | MergeableConstantLoad);
}

// Turns a table row into the traits for one generation. The two dual loads with an index are the
// only opcodes that don't get PropagatesSources.
LIRTrait TraitsOf(DataMovementOp opcode, bool isWelk)
{
    LIRTrait traits = RowOf(opcode).Traits;
    if (opcode != LOADDUALCONSTANT && opcode != LOADDUALCONSTANT_SAMPLER) {
        traits = traits | PropagatesSources;
    }
    if (!isWelk && IsMessage(opcode)) {
        traits = traits | AlwaysOverlaps; // the payload is written before all sources are read
    }
    // The range covers LOADSCATTEREDCONSTANT, LOADDUALCONSTANT_I and LOADDUALCONSTANT, so it
    // depends on these staying adjacent. LOADSCATTEREDCONSTANT_I lies before it and keeps its
    // header.
    if (!isWelk && opcode >= LOADSCATTEREDCONSTANT && opcode <= LOADDUALCONSTANT) {
        traits = Without(traits, MessageHeader);
    }
    return traits;
}

} // namespace

COrvCommonDataMovementInstruction::COrvCommonDataMovementInstruction(CLIRContext& context, DataMovementOp opcode,
                                                                     uint32_t execWidth, uint32_t size,
                                                                     const SDataMovementShape& shape)
    : COrvLIRInstruction(context, kKind, opcode, execWidth, TraitsOf(opcode, context.IsWelk()))
{
    if (IsMessage(opcode)) {
        LayOutMessage(size, shape);
    } else {
        LayOutMove(size, shape);
    }
}

// Lengths count values, of which two fill a register at width 4.
void COrvCommonDataMovementInstruction::LayOutMessage(uint32_t size, const SDataMovementShape& shape)
{
    const bool isWelk = GetContext().IsWelk();
    // At width 4 a value fills half a register, so whole registers are counted in twos here and in
    // the layouts below.
    const uint32_t perRegister = GetExecWidth() == 4 ? 2 : 1;
    if (UsesMessageRegisters()) {
        AddSource(perRegister);
    }
    // Among messages, side effects mark the writes. They get no result, while reads get a
    // destination of the requested size.
    if (HasSideEffects()) {
        Message().Length = LayOutWrite(size, shape.PaddedBlock);
    } else {
        Message().Length = LayOutRead(size);
        AddDestination(size);
        // A run-time surface index is dropped on Welk. Elsewhere it is added after the sources
        // that LayOutRead adds, because the emitter finds it as the last explicit source.
        m_DynamicSurfaceIndex = shape.DynamicSurfaceIndex && !isWelk;
        AddSources(m_DynamicSurfaceIndex ? 1 : 0, 1);
    }
    if (!isWelk) {
        // Rounds the block up to whole registers: at width 4, five values become six. At other
        // widths the remainder is zero. The fixed destination has to be the last one added, since
        // GetPayloadValue takes the last.
        Message().Length += Message().Length % perRegister;
        AddFixedDestination(Message().Length);
    }
}

// Adds the sources that belong to the opcode and returns the length of the message block in
// values, header included. The caller adds the result and the surface index afterwards.
uint32_t COrvCommonDataMovementInstruction::LayOutRead(uint32_t size)
{
    const bool halves = GetExecWidth() == 4;
    const uint32_t header = UsesMessageRegisters() ? 1 : 0;
    // At width 4 a header fills a register of its own, two values, and the addresses begin in the next register:
    // counting the header as one value would leave the block a register short when there is one address.
    const auto withAddresses = [&](uint32_t count) {
        // At width 4 with a header, one address gives max(2, 4) = 4 values, two registers. Four
        // addresses give 5, which LayOutMessage rounds to 6 after Welk. At width 8 with a header,
        // one address gives 2.
        return halves && header ? std::max(1 + count, 4u) : header + count;
    };
    const uint32_t headerAlone = halves ? 2 : 1;

    switch (GetOpcode()) {
    case LOADSCATTEREDCONSTANT:
    case LOADBLOCKCONSTANT:
    case READSCATTEREDSCRATCHREG:
        // On Welk at width 4 the address source is a single value whatever the size of the load.
        AddSource(halves && GetContext().IsWelk() ? 1 : size);
        // A block load puts its element into the header and needs no register of addresses, so after Welk its block
        // at width 4 is the header and the size, as at the other widths.
        if (GetOpcode() == LOADBLOCKCONSTANT && !GetContext().IsWelk()) {
            return header + size;
        }
        return withAddresses(size);
    case LOADDUALCONSTANT_I:
        // One literal for each half of the register, for loads with split offsets.
        ReserveLiterals(2);
        return withAddresses(size);
    case LOADDUALCONSTANT:
    case READDUALSCRATCHREG:
    case READDUALINSTANCEINPUTSCRATCHREG:
        AddSource(1);
        ReserveLiterals(2);
        return withAddresses(1);
    // Size 4 sets aside four registers because EmitSamplerRowLoad4 receives its answer in the
    // message block, one register for each component. Sizes 1 and 2 need as many as their rows.
    case LOADDUALCONSTANT_SAMPLER:
        AddSource(1);
        ReserveLiterals(2);
        // Every row after the first takes its address in the second register, so three rows need two as two do.
        return size == 4 ? 4 : std::min(size, 2u);
    case READSCATTEREDSCRATCHREG_FILL_SSS_I:
        AddSource(1);
        return withAddresses(size);
    case READBLOCKSCRATCHREG_FILL_SSS_I:
    case READBLOCKSCRATCHREG:
        AddSource(1);
        return headerAlone;
    case LOADBLOCKCONSTANT_I:
    case READBLOCKSCRATCHREG_FILL_I:
        return headerAlone;
    // The remaining reads, LOADSCATTEREDCONSTANT_I, READSCATTEREDSCRATCHREG_FILL_I and
    // READDUALSCRATCHREG_I, have addresses in the block but no address source, since their offsets
    // are literal.
    default:
        return withAddresses(size);
    }
}

uint32_t COrvCommonDataMovementInstruction::LayOutWrite(uint32_t size, bool padded)
{
    const bool halves = GetExecWidth() == 4;
    const bool isWelk = GetContext().IsWelk();
    const uint32_t perRegister = halves ? 2 : 1;
    // Header, addresses and data. At width 4 each takes a whole register, so three registers make
    // 6 values; otherwise it is one header register and size registers for each of the others, 5
    // for a size of 2.
    const uint32_t addressesAndData = halves ? 6 : 2 * size + 1;

    switch (GetOpcode()) {
    case WRITEDUALSCRATCHREG_I:
        AddSource(size);
        return isWelk ? addressesAndData : size + 2 * perRegister;
    case WRITEBLOCKSCRATCHREG_SPILL_I:
        AddSource(size);
        // The header and one register of data, which at width 4 are four values, not two.
        return GetExecWidth() == 16 ? 3 : 2 * perRegister;
    case WRITEBLOCKSCRATCHREG_SPILL_SSS_I:
        AddSource(size);
        AddSource(1);
        return 2;
    case WRITEBLOCKSCRATCHREG_I:
        AddSource(size);
        // Padding makes a difference only above width 4, where the part before the data grows from
        // one register to two: with four values of data, 6 instead of 5. At width 4 both choices
        // are 2.
        return isWelk ? addressesAndData : size + (padded ? 2 : perRegister);
    case WRITEBLOCKSCRATCHREG:
        AddSources(2, size);
        return size + perRegister;
    // WRITESCATTEREDSCRATCHREG and WRITEDUALSCRATCHREG, which have an address source as well as
    // the data.
    default:
        AddSources(2, halves ? 1 : size);
        return addressesAndData;
    }
}

void COrvCommonDataMovementInstruction::LayOutMove(uint32_t size, const SDataMovementShape& shape)
{
    switch (GetOpcode()) {
    case COPYFLAG:
        AddFlagSource();
        return AddFlagDestination();
    case REGTOFLAG:
    case MASKTOFLAG:
    case REGBITSTOFLAG:
        // Only REGTOFLAG reads a value as wide as the instruction's size; the other two take one
        // value from which the flag is made.
        AddSource(GetOpcode() == REGTOFLAG ? size : 1);
        return AddFlagDestination();
    case ACTIVE_CHANNEL_MASK:
        return AddFlagDestination();
    case USEREG:
        return AddSources(1, size);
    // The three sources of fixed position come first, so the inputs begin at source 3. The second
    // has the size that INPUTLOOKUPTABLE gives its result, and both opcodes must be created with
    // the same size and TableBlocks to agree.
    case LOADINDIRECTINPUT:
        AddSource(1);
        AddSource(size * shape.TableBlocks);
        AddSource(size);
        AddSources(shape.InputCount, 1);
        return AddDestination(1);
    case INPUTLOOKUPTABLE:
        AddSources(shape.InputCount, 1);
        return AddDestination(size * shape.TableBlocks);
    case GET_ACTIVE_CHANNEL:
        Flags().NoMask = true;
        return AddDestination(1);
    // At width 32 the data is split over two sources, so the single value behind it is source 2
    // instead of source 1, and there is a second destination of four values. The mask is off,
    // which after Welk also puts the results into whole registers.
    case GET_VALUE_FROM_ACTIVE_CHANNEL:
        Flags().NoMask = true;
        AddSources(GetExecWidth() == 32 ? 2 : 1, size);
        AddSource(1);
        AddDestination(1);
        return GetExecWidth() == 32 ? AddDestination(4) : void();
    case FLAGTOREG:
        AddFlagSource();
        return AddDestination(size);
    case IRAMP_I:
        return AddDestination(size);
    case REPLICATECOMPONENT:
    case REPLICATEVECTOR:
        // The two replicating opcodes share a layout and differ only in the region of their
        // source: a scalar for one component, a replicated vector for the other.
        AddSource(1).Scalar = GetOpcode() == REPLICATECOMPONENT;
        Source().Replicated = GetOpcode() == REPLICATEVECTOR;
        return AddDestination(size);
    case INTERLEAVEWORDS:
    case SHORTPACK:
    case BYTEPACK:
        AddSources(GetOpcode() == BYTEPACK ? 4 : 2, size);
        return AddDestination(size);
    default:
        // The rounding opcodes act on no registers and get no operands. Everything else that
        // arrives here, COPYREG and the unpacking opcodes among them, has one source and one
        // result of the same size.
        if (!SetsRoundingMode()) {
            AddSource(size);
            AddDestination(size);
        }
    }
}

std::string_view COrvCommonDataMovementInstruction::GetName() const
{
    return RowOf(GetOpcode()).Name;
}

// Side effects alone are not enough, since USEREG and the rounding opcodes have them without being
// messages. READDUALINSTANCEINPUTSCRATCHREG is counted as well, although its traits describe a
// read.
bool COrvCommonDataMovementInstruction::WritesScratch() const
{
    return (HasSideEffects() && IsMessage(GetOpcode())) || GetOpcode() == READDUALINSTANCEINPUTSCRATCHREG;
}

// A range test, so the four SET_ opcodes have to stay together in the enumeration.
bool COrvCommonDataMovementInstruction::SetsRoundingMode() const
{
    return GetOpcode() >= SET_RTZ && GetOpcode() <= SET_RTNE;
}

// The narrow copy reads the dword that this one reads, sub-register included.
LIRPtr<> COrvCommonDataMovementInstruction::CreateNoMaskCopy()
{
    // Returns null when the instruction is at most eight wide and was itself made uniform. Above
    // that, the instruction is left as it is and a new one, eight wide and of one value, is
    // returned for the caller to insert; it names the same destination value.
    LIRPtr<> copy;
    if (GetExecWidth() > 8) {
        copy = CreateDataMovementInstruction(GetContext(), GetOpcode(), 8, 1);
        copy->SetSourceFixedRegister(0, Source().Value(), Source().SubRegister);
        copy->SetDestination(0, Destination().Value());
        copy->SetChannelGroup(GetChannelGroup());
        copy->Flags() = Flags();
    }
    (copy ? *copy : *this).ConvertToUniform();
    return copy;
}

// For a literal address the element is known exactly: with four elements to a register, literal 13
// is element 1 of register 3, so the mask is 2 and a single use is counted.
SOrvConstantAccess COrvCommonDataMovementInstruction::DescribeDirectConstantAccess(uint32_t elementsPerRegister) const
{
    SOrvConstantAccess access;
    access.SurfaceIndex = m_Attributes.SurfaceIndex;
    access.Offset = static_cast<int32_t>(GetLiteral());
    access.RegisterIndex = static_cast<int32_t>(GetLiteral() / elementsPerRegister);
    access.ElementMask = 1u << GetLiteral() % elementsPerRegister;
    access.ElementUses.resize(elementsPerRegister);
    access.ElementUses[GetLiteral() % elementsPerRegister] = 1;
    return access;
}

SOrvConstantAccess COrvCommonDataMovementInstruction::DescribeConstantAccess(uint32_t elementsPerRegister,
                                                                             ValueNumber address,
                                                                             SILSwizzle swizzle) const
{
    SOrvConstantAccess access;
    access.SurfaceIndex = m_Attributes.SurfaceIndex;
    access.AddressBased = true;
    access.AddressValue = access.BaseAddressValue = address;
    access.AddressSwizzle = swizzle;
    // Must come before the update, which takes the block size from the length of this vector and
    // divides by it.
    access.ElementUses.resize(elementsPerRegister);
    UpdateConstantAccessOffset(static_cast<int32_t>(GetLiteral()), access);
    return access;
}

// The blocks below zero begin one element later: there, offset = block * size + element + 1. Every element's count is
// set anew, so that an element that the old offset read and the new one does not is not counted as read.
void COrvCommonDataMovementInstruction::UpdateConstantAccessOffset(int32_t offset, SOrvConstantAccess& access) const
{
    const auto blockSize = static_cast<int32_t>(access.ElementUses.size());
    // With blocks of four, offset 6 is element 2 of register 1, offset -3 is element 0 of register
    // -1, and offset -4 is element 3 of register -2.
    const int32_t first = offset < 0 ? blockSize + offset % blockSize - 1 : offset % blockSize;
    const auto count = static_cast<int32_t>(Destination().Size() / (GetExecWidth() == 4 ? 2 : 1));
    access.Offset = offset;
    access.RegisterIndex = offset / blockSize - (offset < 0 ? 1 : 0);
    access.ElementMask = 0;
    // A read that runs past the end of the block is cut off there: from element 3 with a count of
    // 2 in a block of four, only element 3 is marked.
    for (int32_t element = 0; element < blockSize; ++element) {
        const uint32_t isRead = element >= first && element < first + count;
        access.ElementMask |= isRead << element;
        access.ElementUses[static_cast<size_t>(element)] = isRead;
    }
}

// Copying a value that is a multiple of the divisor gives a multiple again, so such a COPYREG adds
// nothing to the set and reports no change. All other cases go to the base class.
bool COrvCommonDataMovementInstruction::MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const
{
    const bool staysMultiple = GetOpcode() == COPYREG && IsSourceMultipleOf(0, divisor, nonMultiples);
    return !staysMultiple && COrvLIRInstruction::MarkDefinedValues(divisor, nonMultiples);
}

bool COrvCommonDataMovementInstruction::HasMultipleDestinations() const
{
    return GetOpcode() == ACTIVE_CHANNEL_MASK || COrvLIRInstruction::HasMultipleDestinations();
}

bool COrvCommonDataMovementInstruction::IsRemovableWhenUnused() const
{
    return GetOpcode() == GET_ACTIVE_CHANNEL || COrvLIRInstruction::IsRemovableWhenUnused();
}

// GET_ACTIVE_CHANNEL is kept out even if the base class would accept it, yet IsRemovableWhenUnused
// says yes to it. The two answers are given separately, so a change to one does not carry over to
// the other.
bool COrvCommonDataMovementInstruction::IsDeadCodeCandidate() const
{
    return GetOpcode() == GET_VALUE_FROM_ACTIVE_CHANNEL ||
           (GetOpcode() != GET_ACTIVE_CHANNEL && COrvLIRInstruction::IsDeadCodeCandidate());
}

// A scratch read may not stand in for a later one when the block writes scratch, because the
// contents may have changed in between. Other instructions are not held back here.
bool COrvCommonDataMovementInstruction::IsReusableAcrossEffects(const SBlockEffects& effects) const
{
    return !(Has(ScratchRead) && effects.WritesScratch);
}

LIRPtr<> COrvCommonDataMovementInstruction::PropagateConstants(COrvSSAMappingTable&, COrvRegImmedMap& map)
{
    if (IsCopyRegOrFlag()) {
        ForwardConstants(map);
    }
    return nullptr;
}

RegisterClass COrvCommonDataMovementInstruction::GetDestinationRegisterClass(uint32_t destination) const
{
    // Comes before the table, so a message block, or after Welk any result written with the mask
    // off, takes whole registers even where the row says Anywhere.
    if (IsFixedDestination(destination) || (Flags().NoMask && !GetContext().IsWelk())) {
        return RegisterClass::Whole;
    }
    switch (RowOf(GetOpcode()).Results) {
    case Placement::Anywhere:
        return RegisterClass::Any;
    case Placement::WholeRegisters:
        return RegisterClass::Whole;
    case Placement::FirstQuarter:
        return RegisterClass::FirstQuarter;
    default:
        return COrvLIRInstruction::GetDestinationRegisterClass(destination);
    }
}

// Narrower than GetPayloadValue, which asks only for a payload destination: with message registers
// in use or the mask off, this says no although the destination exists.
bool COrvCommonDataMovementInstruction::HasPayload() const
{
    return HasPayloadDestination() && !UsesMessageRegisters() && !Flags().NoMask;
}

ValueNumber COrvCommonDataMovementInstruction::GetPayloadValue() const
{
    return HasPayloadDestination() ? Destinations().back().Value() : COrvLIRInstruction::GetPayloadValue();
}

// After Welk a count of zero needs no copy; on Welk the answer is yes for any count.
bool COrvCommonDataMovementInstruction::NeedsPayloadCopy(uint32_t, uint32_t count) const
{
    return count != 0 || GetContext().IsWelk();
}

void COrvCommonDataMovementInstruction::AppendToKey(CValueNumberingKey& key) const
{
    // These attributes are not operands, so without them two loads alike in their operands but
    // from different surfaces could get one number. The write and fill counts likewise keep apart
    // scratch accesses whose counts differ.
    key.Append(m_Attributes.SurfaceIndex, m_Attributes.ConstantOffset, m_Attributes.SplitOffsets,
               m_Attributes.TemporaryWriteCount, m_Attributes.OutputWriteCount, m_Attributes.SpillFillCount);
}

// Every generation gets one, Ryss_5 the same as Ryss_0: refusing it there would leave that generation without copies,
// constant loads or scratch, and so without kernels.
LIRPtr<COrvCommonDataMovementInstruction> CreateDataMovementInstruction(CLIRContext& context, DataMovementOp opcode,
                                                                        uint32_t execWidth, uint32_t size,
                                                                        const SDataMovementShape& shape)
{
    return context.Create<COrvCommonDataMovementInstruction>(opcode, execWidth, size, shape);
}

} // namespace Orrin3D
