// The dispatch of data movement, and the expansions that send no message.

#include "orrin3d/compiler/eu/instruction.h"
#include "orrin3d/compiler/lir/common/data_movement_emitter.h"

namespace Orrin3D {

using namespace EU;
using enum DataMovementOp;

namespace {

// Byte offset, within the source register, of the word that MASKTOFLAG inverts into a flag.
constexpr uint32_t kPixelMaskByte = 28;
// Largest byte address that EmitGetValueFromActiveChannel puts straight into an indirect operand.
// With 32-byte registers r15 (byte 480) still fits and r16 (byte 512) does not.
constexpr uint32_t kGreatestIndirectOffset = 511;
constexpr SField kRoundingMode = Bits(0, 5, 4); // of cr0.0

// The enumerator values go into the control register field as they are, so their order must not
// change. NearestEven has to stay 0, because EmitSetRoundingMode selects it by clearing the field
// alone.
enum class RoundingMode : uint32_t { NearestEven, Up, Down, TowardZero };

// Flat byte address in the register file, the form that address registers and indirect operands
// take: with 32-byte registers, r3 at byte 16 gives 112.
uint32_t ByteAddress(const SEUOperand& operand)
{
    return operand.Number * kEURegisterSize + operand.GetByteOffset();
}

} // namespace

Status COrvCommonDataMovementInstruction::EmitEU(COrvCodeGeneratorContext& context) const
{
    return CDataMovementEmitter(*this, context).EmitDataMovement();
}

// Checks width and operand sizes before anything is emitted. The emitters below rely on these
// limits and do not test them again.
bool CDataMovementEmitter::IsSupported() const
{
    // Depends on the order of the opcodes: on Welk everything from GET_ACTIVE_CHANNEL on is
    // refused, elsewhere only the immediate scattered load.
    if (IsWelk() ? m_Opcode >= GET_ACTIVE_CHANNEL : m_Opcode == LOADSCATTEREDCONSTANT_I) {
        return false;
    }
    const bool splitOffsets = m_Move.Attributes().SplitOffsets;
    switch (m_Opcode) {
    // Reached on Welk only, since the test above has refused it for the others.
    case LOADSCATTEREDCONSTANT_I:
    case INTERLEAVEWORDS:
    case REPLICATECOMPONENT:
    case ACTIVE_CHANNEL_MASK:
        return HasWidth({8, 16});
    case LOADSCATTEREDCONSTANT:
        return HasWidth({8, 16, 32});
    case READSCATTEREDSCRATCHREG_FILL_SSS_I:
    case READBLOCKSCRATCHREG_FILL_SSS_I:
    case WRITEBLOCKSCRATCHREG_SPILL_SSS_I:
        return m_Width >= 8;
    case LOADDUALCONSTANT_I:
    case REPLICATEVECTOR:
    case INPUTLOOKUPTABLE:
        return m_Width == 8;
    case LOADDUALCONSTANT:
    case LOADBLOCKCONSTANT_I:
        return GetResultRegisters() >= 1 && GetResultRegisters() <= 4 &&
               (m_Width <= 8 || splitOffsets || m_Opcode == LOADBLOCKCONSTANT_I);
    case LOADDUALCONSTANT_SAMPLER:
        // The conditional binds more loosely than the ||. Four registers need width 8 and unsplit
        // offsets; other sizes need width 4 or 8, or split offsets at any width.
        return m_Move.Destination().Size() == 4 ? m_Width == 8 && !splitOffsets : HasWidth({4, 8}) || splitOffsets;
    case READSCATTEREDSCRATCHREG:
    case READBLOCKSCRATCHREG:
    case IRAMP_I:
        // The subtraction is unsigned, so an empty destination wraps to a huge number and is
        // refused along with sizes above 2. One or two registers pass.
        return m_Move.Message().DestinationCount == 0 && m_Move.Destination().Size() - 1 < 2;
    case WRITESCATTEREDSCRATCHREG:
        return m_Context.GetDispatchWidth() >= 8;
    case COPYREG:
        return HasWidth({1, 4, 8, 16});
    case FLAGTOREG:
    case REGTOFLAG:
        return HasWidth({4, 8, 16});
    default:
        // Also relies on opcode order: those numbered from BYTEPACK through BYTEUNPACK3 need 4, 8
        // or 16 channels, and opcodes outside that range and without a case above pass at any
        // width.
        return m_Opcode < BYTEPACK || m_Opcode > BYTEUNPACK3 || HasWidth({4, 8, 16});
    }
}

// An unsupported move fails before the first instruction, so the failure leaves nothing half
// emitted.
Status CDataMovementEmitter::EmitDataMovement() const
{
    if (!IsSupported()) {
        return Status::Failed;
    }
    // clang-format off
    switch (m_Opcode) {
    case LOADSCATTEREDCONSTANT_I:
    case LOADSCATTEREDCONSTANT:              EmitLoadScatteredConstant(); break;
    case LOADDUALCONSTANT_I:                 EmitLoadDualConstantImmediate(); break;
    case LOADDUALCONSTANT:                   EmitLoadDualConstant(); break;
    case LOADBLOCKCONSTANT_I:                EmitLoadBlockConstantImmediate(); break;
    case LOADBLOCKCONSTANT:                  EmitLoadBlockConstant(); break;
    case LOADDUALCONSTANT_SAMPLER:           m_Move.Destination().Size() == 4 ? EmitSamplerRowLoad4()
                                                                              : EmitSamplerRowLoad(); break;
    case READSCATTEREDSCRATCHREG_FILL_I:
    case READSCATTEREDSCRATCHREG_FILL_SSS_I: EmitReadScatteredScratchFill(); break;
    // One register means 8 channels and two mean 16; IsSupported has ruled out other sizes. The
    // offsets come straight from source 1 and the read starts at component 0.
    case READSCATTEREDSCRATCHREG:            EmitScatteredRead({8 * m_Move.Destination().Size()}, Source(1), 0); break;
    case READDUALSCRATCHREG_I:
    case READDUALSCRATCHREG:
    case READDUALINSTANCEINPUTSCRATCHREG:    EmitReadDualScratch(); break;
    case READBLOCKSCRATCHREG_FILL_I:
    // Fills and spills share one emitter: a fill passes the destination as the data, a spill
    // passes source 1.
    case READBLOCKSCRATCHREG_FILL_SSS_I:     EmitBlockTransfer(m_Move.Destination(), false); break;
    case READBLOCKSCRATCHREG:                EmitReadBlockScratch(); break;
    case WRITESCATTEREDSCRATCHREG:           EmitWriteScatteredScratch(); break;
    case WRITEDUALSCRATCHREG_I:
    case WRITEDUALSCRATCHREG:                EmitWriteDualScratch(); break;
    case WRITEBLOCKSCRATCHREG_SPILL_I:
    case WRITEBLOCKSCRATCHREG_SPILL_SSS_I:   EmitBlockTransfer(m_Move.Source(1), true); break;
    case WRITEBLOCKSCRATCHREG_I:
    case WRITEBLOCKSCRATCHREG:               EmitWriteBlockScratch(); break;
    case COPYREG:                            EmitCopyReg(); break;
    case COPYFLAG:
    case FLAGTOREG:
    case REGTOFLAG:
    case MASKTOFLAG:
    case REGBITSTOFLAG:                      EmitFlagMove(); break;
    case IRAMP_I:                            EmitIntegerRamp(m_Move.Destination().Size()); break;
    case INTERLEAVEWORDS:                    EmitInterleaveWords(); break;
    case REPLICATECOMPONENT:
    case REPLICATEVECTOR:                    EmitReplicate(); break;
    case LOADINDIRECTINPUT:                  EmitLoadIndirectInput(); break;
    case INPUTLOOKUPTABLE:                   EmitInputLookupTable(); break;
    case BYTEPACK:                           EmitPack(UB); break;
    case SHORTPACK:                          EmitPack(UW); break;
    case BYTEUNPACK0:                        EmitUnpackedPart(UB, 0); break;
    case BYTEUNPACK1:                        EmitUnpackedPart(UB, 1); break;
    case BYTEUNPACK2:                        EmitUnpackedPart(UB, 2); break;
    case BYTEUNPACK3:                        EmitUnpackedPart(UB, 3); break;
    case SHORTUNPACK0:                       EmitUnpackedPart(UW, 0); break;
    case SHORTUNPACK1:                       EmitUnpackedPart(UW, 1); break;
    case USEREG:                             break;
    case ACTIVE_CHANNEL_MASK:                EmitActiveChannelMask(); break;
    case GET_ACTIVE_CHANNEL:                 EmitGetActiveChannel(); break;
    case GET_VALUE_FROM_ACTIVE_CHANNEL:      EmitGetValueFromActiveChannel(); break;
    case SET_RTZ:
    case SET_RTPI:
    case SET_RTNI:
    case SET_RTNE:                           EmitSetRoundingMode(); break;
    }
    // clang-format on
    return Status::Success;
}

void CDataMovementEmitter::EmitCopyReg() const
{
    const SLIRSource& source = m_Move.Source();
    const SLIRDestination& destination = m_Move.Destination();
    // A copy of a value onto itself moves nothing, unless it reads from a sub-register or spreads a dword or four.
    if (source.IsPlain() && source.Value() == destination.Value()) {
        return;
    }
    // Values are moved in groups as large as the width covers. At width 16 with 8 elements to a
    // register, one move takes two values, so a destination of 3 needs two moves, for components 0
    // and 2.
    const uint32_t perValue = m_Context.GetElementsPerRegister();
    const uint32_t perMove = std::max(m_Width / perValue, 1u);
    const uint32_t moves = std::max((destination.Size() + perMove - 1) / perMove, 1u);
    // From the top down, unless that would overwrite what is still to be read.
    const bool upward = source.Value() - destination.Value() < destination.Size();
    for (uint32_t move = 0; move < moves; ++move) {
        const uint32_t component = perMove * (upward ? move : moves - 1 - move);
        // Past component 0 a move is cut to what is left, so that it does not write beyond the
        // destination: for component 2 of 3 at width 16 that is 8 channels.
        const uint32_t channels =
            component == 0 ? m_Width : std::min(m_Width, (destination.Size() - component) * perValue);
        Emit(Align1(Mov, channels, OwnHalf(), Destination(0, component), Source(0, component)));
    }
}

// A flag becomes 0 or 1 in each channel's dword, and any nonzero dword becomes a set flag, so a
// value survives the way there and back.
void CDataMovementEmitter::EmitFlagMove() const
{
    if (m_Opcode == FLAGTOREG) {
        for (uint32_t half = 0; half < (HasSplitResult() ? 2u : 1u); ++half) {
            const uint32_t channels = HasSplitResult() ? 8 : m_Width;
            // The zero must come first: the predicated move then writes 1 only where the flag is
            // set and leaves the 0 in the other enabled channels.
            Emit(Align1(Mov, channels, HalfOf(half), Result(half), Imm(0)));
            Emit(Align1(Mov, channels, HalfOf(half), Result(half), Imm(1)).Predicate(m_Move.FlagSource().Value()));
        }
        return;
    }
    const ValueNumber flag = m_Move.FlagDestination().Value();
    if (m_Opcode == REGTOFLAG) {
        Emit(IntoFlag(Align1(Cmp, m_Width, LIRHalf::First, Null(), Source(0), Imm(0)), EUCondition::NotEqual, flag));
    } else if (m_Opcode == MASKTOFLAG) {
        // The word is inverted on its way into the flag, so a bit set in the mask ends up clear.
        const SEUOperand mask = Register(m_Move.Source().Value()).AtByte(kPixelMaskByte).As(UW).Scalar();
        EmitNoMask(Not, m_Width, FlagRegister(flag), mask);
    } else if (m_Opcode == REGBITSTOFLAG) {
        // The bits go over raw, without a compare, in a single move of one word. The sub-register
        // therefore counts words here.
        EmitNoMask(Mov, 1, FlagRegister(flag),
                   Register(m_Move.Source().Value()).As(UW).At(m_Move.Source().SubRegister));
    } else if (flag != m_Move.FlagSource().Value()) {
        // Reached by COPYFLAG, which emits nothing when both flags are the same.
        EmitNoMask(Mov, 1, FlagRegister(flag), FlagRegister(m_Move.FlagSource().Value()));
    }
}

// Only the enabled channels run the compare, so only their bits are set.
void CDataMovementEmitter::EmitActiveChannelMask() const
{
    const ValueNumber flag = m_Move.FlagDestination().Value();
    // Clearing has to ignore the channel mask, or disabled channels would keep old bits. It also
    // gives the compare below its operand.
    EmitNoMask(Mov, 1, FlagRegister(flag), ImmWord(0));
    // Reads the flag just cleared, and 0 differs from 1, so the condition holds in each channel
    // that runs. With channels 0, 1 and 3 enabled the flag becomes 0x000b. Masking is switched
    // back on for this instruction, since without it disabled channels would be set as well.
    const auto compare = Align1(Cmp, m_Width, OwnHalf(), Null().As(UW), FlagRegister(flag).Scalar(), ImmWord(1));
    Emit(IntoFlag(compare, EUCondition::NotEqual, flag).NoMask(false));
}

// Writes a ramp to one or two registers, the second being the first plus 8. The scattered scratch
// fill uses it to give each channel an offset of its own.
void CDataMovementEmitter::EmitIntegerRamp(uint32_t registers) const
{
    for (uint32_t half = 0; half < registers; ++half) {
        const SEUOperand ramp = Destination().Next(half);
        const CEUInstructionEncoder upper = Align1(Mov, 8, HalfOf(half), ramp, kUpperRamp);
        Emit(upper);
        // Overwrites the first four of the eight channels just written, so it must come second. It
        // takes over the quarter of the wider move so that both run under the same part of the
        // channel mask.
        Emit(Align1(Mov, 4, HalfOf(half), ramp, kLowerRamp).Quarter(upper.GetInstruction().Get(EUField::Quarter)));
        if (half != 0) {
            Emit(Align1(Add, 8, LIRHalf::Second, ramp, ramp, Imm(8)));
        }
    }
}

// Puts the low word of source 1 above the low word of source 0: 0x1234 and 0xabcd give 0xabcd1234.
// The shifted half waits in the accumulator, so nothing that writes the accumulator may come
// between the multiply and the last Or.
void CDataMovementEmitter::EmitInterleaveWords() const
{
    const auto lowWords = [&](uint32_t i, uint32_t half) {
        // Steps over every second word, which leaves the low word of each dword. A scalar has only
        // one and needs no region.
        return m_Move.Source(i).Scalar ? Source(i).As(UW) : Source(i).Next(half).As(UW).Region(16, 8, 2);
    };
    // The multiply by 0x10000 is a shift left by 16. It is emitted once at full width, and each
    // half of the result then reads its own part of the accumulator.
    Emit(Align1(Mul, m_Width, LIRHalf::First, Acc(), lowWords(1, 0), Imm(0x10000)));
    for (uint32_t half = 0; half < (HasSplitResult() ? 2u : 1u); ++half) {
        Emit(Align1(Or, HasSplitResult() ? 8 : m_Width, HalfOf(half), Result(half), Acc(half), lowWords(0, half)));
    }
}

void CDataMovementEmitter::EmitReplicate() const
{
    const bool isVector = m_Opcode == REPLICATEVECTOR;
    // A row of four dwords with vertical stride 0 starts over at the same place, so channels 0 to
    // 3 and 4 to 7 both get the whole vector. A component is a single dword read by all channels.
    const SEUOperand source = isVector ? Source(0).Region(0, 4, 1) : Source(0).Scalar();
    if (HasSplitResult()) {
        Emit(Align1(Mov, 8, LIRHalf::First, Result(0), source));
        Emit(Align1(Mov, 8, LIRHalf::Second, Result(1), source));
    } else {
        Emit(Align1(Mov, m_Width, isVector ? LIRHalf::First : OwnHalf(), Result(), source));
    }
}

// Each channel looks the address of its input up in the table, adds its own offset, and reads there.
void CDataMovementEmitter::EmitLoadIndirectInput() const
{
    const auto emit = [&](EUOpcode opcode, const auto&... operands) {
        Emit(m_Context.Align1(opcode, m_Width, operands...).NoMask(m_Move.Flags().NoMask));
    };
    const auto lowWords = [&](uint32_t i) {
        return m_Move.Source(i).Scalar ? Source(i).As(UW) : Source(i).As(UW).Region(8, 4, 2);
    };
    const SEUOperand addresses = A0().As(UW);
    // With an address per row and rows of one element, each channel reads through its own address
    // word.
    const SEUOperand addressed = Indirect(0).Region(SEURegion::kPerRowAddress, 1, 0);
    // Source 0 is a byte offset into the table, whose register is source 1. With 32-byte
    // registers, a table in r10 and an offset of 6 (slot 3, at two bytes a slot) give address 326.
    emit(Add, addresses, lowWords(0), ImmWord(Source(1).Number * kEURegisterSize));
    // Replaces the table address by the entry found there plus source 2: an entry of 160 (r5) and
    // an offset of 8 give 168, and the last move reads r5 at byte 8. Each step consumes the
    // address left by the one before, so the order is fixed.
    emit(Add, addresses, addressed.As(UW), lowWords(2));
    emit(Mov, Result(), addressed);
}

// A word for each input slot: the byte address of its register, or that of the first source for a slot not in use.
void CDataMovementEmitter::EmitInputLookupTable() const
{
    const uint32_t registers = m_Move.Destination().Size();
    const uint32_t fallback = m_Move.GetSourceCount() > 0 ? ByteAddress(Register(m_Move.Source().Value())) : 0;
    // Two table words go into each dword, the lower slot in the low word: a fallback of 64 gives
    // 0x00400040.
    const uint32_t fallbackPair = fallback | fallback << 16;
    for (uint32_t component = 0; component < registers; ++component) {
        // The whole table is first filled with the fallback, so that the loop below writes only
        // the dwords that differ.
        EmitNoMask(Mov, 8, Destination(0, component), Imm(fallbackPair));
    }

    uint32_t nextSource = 0;
    // Takes the next source for each used slot, so it must be called exactly once per slot and in
    // ascending order. The sources are expected in slot order, without entries for unused slots.
    const auto addressOf = [&](uint32_t slot) {
        const bool used = slot <= m_Context.GetHighestInputRegister() && m_Context.IsInputInIndexedRange(slot) &&
                          nextSource < m_Move.GetSourceCount();
        return used ? ByteAddress(Register(m_Move.Source(nextSource++).Value())) : fallback;
    };
    for (uint32_t dword = 0; dword < registers * kDwordsPerRegister; ++dword) {
        // Fetched in a statement of its own because the operands of | have no fixed order of
        // evaluation, and the high slot could otherwise take the low slot's source.
        const uint32_t low = addressOf(2 * dword);
        const uint32_t pair = low | addressOf(2 * dword + 1) << 16;
        // With sources r4, r5 and r6 for slots 0, 2 and 3 and 32-byte registers, dword 0 is 128 in
        // both words, equal to the fill, and is skipped. Dword 1 becomes 0x00c000a0.
        if (pair != fallbackPair) {
            EmitNoMask(Mov, 1, Destination(0, dword / kDwordsPerRegister).At(dword % kDwordsPerRegister), Imm(pair));
        }
    }
}

// Moves one byte or word of every dword of a source to one of the destination, whose others stay as they are. Each
// channel reads its own dword: at four channels the second row starts two dwords on.
void CDataMovementEmitter::EmitPackedPart(EUType type, uint32_t source, uint32_t fromElement, uint32_t toElement) const
{
    // Elements from one dword to the next: 4 for bytes, 2 for words.
    const uint32_t stride = 4 / ScaleByDataTypeSize(type, 1);
    // One move handles at most eight channels, a register of dwords. Sixteen channels take two,
    // each under its own half of the mask.
    const uint32_t channels = std::min(m_Width, 8u);
    const uint32_t row = channels / 2;
    for (uint32_t half = 0; half < m_Width / channels; ++half) {
        const SEUOperand from = Source(source, half).As(type).At(fromElement);
        // The destination stride is what spares the other parts of each dword, and lets EmitPack
        // fill them one by one.
        Emit(Align1(Mov, channels, HalfOf(half), Destination(0, half).As(type).At(toElement).Stride(stride),
                    m_Move.Source(source).Scalar ? from : from.Region(row * stride, row, stride)));
    }
}

// The part is widened to the whole dword of each channel, so the bytes above it become 0.
void CDataMovementEmitter::EmitUnpackedPart(EUType type, uint32_t element) const
{
    const uint32_t stride = 4 / ScaleByDataTypeSize(type, 1);
    const uint32_t channels = std::min(m_Width, 8u);
    const uint32_t row = channels / 2;
    for (uint32_t half = 0; half < m_Width / channels; ++half) {
        const SEUOperand from = Source(0, half).As(type).At(element);
        Emit(Align1(Mov, channels, HalfOf(half), Destination(0, half).As(UD),
                    m_Move.Source().Scalar ? from : from.Region(row * stride, row, stride)));
    }
}

// The low part of source n lands in part n: bytes 0x11, 0x22, 0x33 and 0x44 become 0x44332211.
// With fewer sources the upper parts keep their contents. The destination is written while later
// sources are still to be read, so one sharing its register would lose its low part.
void CDataMovementEmitter::EmitPack(EUType type) const
{
    for (uint32_t part = 0; part < m_Move.GetExplicitSourceCount(); ++part) {
        EmitPackedPart(type, part, 0, part);
    }
}

// Borrows f0, which waits in the result's second dword, to collect the enabled channels.
// Four channels wide a value takes half a register, which may be the upper one: the result, the channel and the
// picked value are placed where their values lie, not at the start of their registers.
void CDataMovementEmitter::EmitGetActiveChannel() const
{
    const SEUOperand flags = FlagRegister(0).As(UD);
    const SEUOperand result = Register(m_Move.Destination().Value());
    const uint32_t channels = std::min(m_Width, 16u);
    // Saved before the compares overwrite f0, which may hold a flag still in use. The result's
    // second dword is lost to this.
    EmitNoMask(Mov, 1, result.At(1), flags);
    for (uint32_t half = 0; half < m_Width / channels; ++half) {
        // A compare covers at most 16 channels. At width 32 the second runs on quarter 2 and fills
        // the other half of f0.
        const auto compare = m_Context.Align1(Cmp, channels, Null().As(F), Grf(0), Grf(0)).Quarter(2 * half);
        // Comparing r0 with itself for inequality, unmasked, clears the bits. The masked compare
        // for equality then sets them for the enabled channels only.
        Emit(IntoFlag(compare, EUCondition::NotEqual, half).NoMask());
        Emit(IntoFlag(compare, EUCondition::Equal, half));
    }
    // The lowest set bit is the number of the first enabled channel: binary 1100 gives 2. Only the
    // first dword is written, so the saved f0 beside it is still there to be restored.
    EmitNoMask(Fbl, 1, result, flags);
    EmitNoMask(Mov, 1, flags, result.At(1));
}

// Fetches the data of one channel, whose number is the last explicit source, by reading its
// register through an address.
void CDataMovementEmitter::EmitGetValueFromActiveChannel() const
{
    const SLIRSource& data = m_Move.Source();
    const SEUOperand result = Register(m_Move.Destination().Value());
    if (data.Scalar) {
        return EmitNoMask(Mov, 1, result, Source(0).Scalar());
    }
    // All channels share the four dwords of a replicated value, of which the swizzle picks one.
    if (data.Replicated) {
        const SEUOperand shared = Source(0).Scalar();
        return EmitNoMask(Mov, 1, result, shared.At(shared.Element + data.Swizzle[0]));
    }
    uint32_t address = ByteAddress(Register(data.Value(), data.Swizzle[0]));
    // At width 32 the data comes as two sources of 16 channels, but one index can only reach
    // across both if they are adjacent and hold a dword per channel. Otherwise both are copied
    // side by side into destination 1, at components 0 and 2.
    if (m_Width == 32 && (data.Value(1) + 1 != m_Move.Source(1).Value() || m_Move.Source(1).Scalar)) {
        address = ByteAddress(Grf(Destination(1).Number, data.Swizzle[0]));
        EmitNoMask(Mov, 16, Destination(1, 0), Source(0));
        Emit(m_Context.Align1(Mov, 16, Destination(1, 2), Source(1)).NoMask().Quarter(2));
    }
    SEUOperand channel = Register(m_Move.Source(m_Move.GetExplicitSourceCount() - 1).Value());
    // An address too large for the operand is added to the channel number instead, in dwords. With
    // 32-byte registers, r20 starts at byte 640, so channel 5 becomes 165, which the shift turns
    // into byte 660. The result serves as the temporary, as the last move overwrites it anyway.
    if (address > kGreatestIndirectOffset) {
        EmitNoMask(Add, 1, result.As(D), channel.As(D), Imm(address / 4, D));
        channel = result;
        address = 0;
    }
    constexpr uint32_t kAddressElement = 2;
    // Turns the channel number into a byte offset, four bytes a channel. The address element must
    // be the one that the indirect read below names.
    EmitNoMask(Shl, 1, A0(kAddressElement).As(UW), channel, Imm(2));
    EmitNoMask(Mov, 1, result, Indirect(kAddressElement, address).Scalar());
}

void CDataMovementEmitter::EmitSetRoundingMode() const
{
    const RoundingMode mode = m_Opcode == SET_RTZ    ? RoundingMode::TowardZero
                              : m_Opcode == SET_RTPI ? RoundingMode::Up
                              : m_Opcode == SET_RTNI ? RoundingMode::Down
                                                     : RoundingMode::NearestEven;
    // Clears just bits 5:4, so the other controls in the register keep their settings. The Or then
    // adds 0x10 for up, 0x20 for down or 0x30 for toward zero.
    EmitNoMask(And, 1, Cr0(), Cr0(), Imm(~kRoundingMode.Mask()));
    if (mode != RoundingMode::NearestEven) {
        EmitNoMask(Or, 1, Cr0(), Cr0(), Imm(kRoundingMode.Place(static_cast<uint32_t>(mode))));
    }
}

} // namespace Orrin3D
