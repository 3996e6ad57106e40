// The packed builder's instruction switch: one quad per instruction where the operation works on whole vectors, a
// swizzle that both sources share applied once to the result, scalar operands brought into x for the operations
// that take one value, and the double operations laid out one double per two lanes.
#include "brisk/dag/dag_builder_packed.h"

#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;

// The bit pattern of 1.0f, held as an integer because FillImmediates is handed a raw word. Rcp
// uses it as the numerator of its division.
inline constexpr uint32_t kFloatOne = 0x3F800000;
// The highest opcode number accepted. TranslateInstruction compares against it first, so a larger
// number throws before any of the classifying helpers is asked about it.
inline constexpr uint32_t kLastOpcode = 234;
// A swizzle entry names the lane that a component is taken from, so four zero entries copy x to
// all four components.
inline constexpr uint8_t kBroadcastX = 0x00;

// Every refusal here ends in this throw. Because it does not return, the default case of
// TranslateResourceAccess cannot run on into the final write with an empty result.
[[noreturn]] void CannotTranslate()
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

bool Is(uint32_t opcode, Opcode candidate)
{
    return opcode == ToNumber(candidate);
}

// A 32-bit immediate whose components are one value.
bool IsUniformImmediate(const SDecodedOperand& operand)
{
    // A register may also hold one value for all components, but that cannot be told from
    // immediates. Callers test it separately with AreScalarSources.
    if (operand.Type != ToNumber(OperandType::Immediate32)) {
        return false;
    }
    const uint32_t* words = operand.Immediates;
    // A one-component immediate passes on its count alone. Otherwise the four words are compared
    // as bits: {3, 3, 3, 3} is uniform and {3, 3, 3, 4} is not.
    return operand.ComponentCount == ToNumber(DUDI::ComponentCount::One) ||
           std::all_of(words, words + 4, [&](uint32_t word) { return word == words[0]; });
}

} // namespace

// A source modifier forces the float kind; without one the caller's kind stands. Sampling uses
// this for coordinates, gradients and the extra operand, but not for the address of Ld.
uint32_t CDAGBuilderPacked::FloatSourceKind(const SDecodedOperand& operand, uint32_t kind) const
{
    return HasSourceModifier(operand) ? ValueKind::Float : kind;
}

// Picks one translator per opcode. The generic classes are tried first, then TranslateSpecial,
// which reports whether it took the instruction. Whatever it declines goes to
// TranslateResourceAccess, which throws for an opcode it does not list, so an unhandled
// instruction is never dropped silently.
void CDAGBuilderPacked::TranslateInstruction(const DecodedInstruction& record)
{
    uint32_t opcode = record.Opcode;
    // Packed sampling and the transposed raw loads have no packed translation.
    if (opcode > kLastOpcode || IsRejectedByBuilders(opcode) || IsCoarseDerivative(opcode) || Is(opcode, Sample) ||
        Is(opcode, LdRawTransposed) || Is(opcode, DLdRawTransposed)) {
        CannotTranslate();
    }
    // Tested after the refusals above, so an opcode that fails those checks throws even if it
    // would build nothing.
    if (BuildsNoQuads(opcode)) {
        return;
    }
    if (IsGenericBinary(opcode)) {
        TranslateBinary(record);
    } else if (IsGenericUnary(opcode)) {
        TranslateUnary(record);
    } else if (IsShiftOpcode(opcode)) {
        TranslateShift(record);
    } else if (Is(opcode, IMad) || Is(opcode, IMul) || Is(opcode, UDiv) || Is(opcode, IDiv)) {
        TranslateScalarPair(record);
    } else if (Is(opcode, DEq) || Is(opcode, DGe) || Is(opcode, DLt) || Is(opcode, DNe) || Is(opcode, DToF)) {
        TranslateNarrowedDouble(record);
    } else if (!TranslateSpecial(record)) {
        TranslateResourceAccess(record);
    }
}

void CDAGBuilderPacked::TranslateBinary(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    uint32_t destination = OperandKindOfOpcode(record.Opcode, false);
    // Decided before either fetch because both must be given the same answer: one swizzle on the
    // result can replace the two source swizzles only if neither source has been swizzled already.
    bool shared = MatchSourceSwizzles(operands[1], operands[2]);
    SetComponentMapFromMask(operands[0]);
    ValueArray a = {}, b = {}, result = {}, old = {};
    FetchSource(operands[1], a, source, shared, false);
    FetchSource(operands[2], b, source, shared, false);
    BuildBinary(MapOpcode(record.Opcode), result, a, b, destination);
    // The previous destination value is passed on to WriteDestination through a pointer. This is
    // the one translator here that does the merge read itself; the others finish through
    // WriteResult.
    ReadDestinationForMerge(operands[0], old, source);
    shared = MatchSourceSwizzles(operands[1], operands[2]);
    WriteDestination(operands[0], result, destination, record.Saturate != 0, &old, shared);
}

void CDAGBuilderPacked::TranslateUnary(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    uint32_t destination = OperandKindOfOpcode(record.Opcode, false);
    SetComponentMapFromMask(operands[0]);
    ValueArray a = {}, result = {};
    // The last argument of FetchSource is true for F16ToF32 alone; every other fetch in these
    // translators passes false.
    FetchSource(operands[1], a, source, false, Is(record.Opcode, F16ToF32));
    BuildUnary(MapOpcode(record.Opcode), result, a, destination);
    WriteResult(operands[0], result, source, destination, record.Saturate != 0);
}

// Chooses between two forms of shift. One count for all components is brought into x and used by
// the plain opcode, while differing counts stay in their lanes and need the QOP_PACKED_ form. A
// count of {4, 4, 4, 4} takes the first path and {1, 2, 3, 4} the second.
void CDAGBuilderPacked::TranslateShift(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    const SDecodedOperand& amount = operands[2];
    // AreScalarSources judges a pair of operands, so the amount is passed twice to ask about it
    // alone.
    bool uniform = IsUniformImmediate(amount) || AreScalarSources(amount, amount);
    SetComponentMapFromMask(operands[0]);
    ValueArray value = {}, count = {}, result = {};
    FetchSource(operands[1], value, ValueKind::Integer, false, false);
    FetchSource(amount, count, ValueKind::Integer, uniform, false);
    uint32_t opcode = 0;
    if (uniform) {
        MoveSelectedComponentToX(amount, count[0], ValueKind::Integer);
        // The map is set from the destination mask again after the move, so that the shift is
        // built for the written components and not for the x lane the count was moved to.
        SetComponentMapFromMask(operands[0]);
        // Anything that is neither IShl nor IShr becomes the unsigned right shift. That relies on
        // IsShiftOpcode having admitted the instruction; a new kind of shift would need its own
        // arm here and in the packed choice below.
        opcode = Is(record.Opcode, IShl) ? QOP_ISHL : Is(record.Opcode, IShr) ? QOP_ISHR : QOP_USHR;
    } else {
        opcode = Is(record.Opcode, IShl)   ? QOP_PACKED_ISHL
                 : Is(record.Opcode, IShr) ? QOP_PACKED_ISHR
                                           : QOP_PACKED_USHR;
    }
    BuildBinary(opcode, result, value, count, ValueKind::Integer);
    WriteResult(operands[0], result, ValueKind::Integer, ValueKind::Integer, record.Saturate != 0);
}

// The products and divisions of two sources that each select one component compute in x, and every written
// component takes the x result.
void CDAGBuilderPacked::TranslateScalarPair(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    bool mad = Is(record.Opcode, IMad);
    // IMad has one destination, so its factors are operands 1 and 2 and the addend is 3. The other
    // opcodes have two destinations, which moves their sources to 2 and 3.
    const SDecodedOperand& first = operands[mad ? 1 : 2];
    const SDecodedOperand& second = operands[mad ? 2 : 3];
    bool scalar = AreScalarSources(first, second);
    if (mad) {
        SetComponentMapFromMask(operands[0]);
    } else {
        // One computation feeds both destinations, so the map has to take account of both masks.
        SetComponentMapFromTwoMasks(operands[0], operands[1]);
    }
    ValueArray a = {}, b = {}, both = {}, high = {}, low = {}, addend = {}, sum = {};
    FetchSource(first, a, ValueKind::Integer, scalar, false);
    FetchSource(second, b, ValueKind::Integer, scalar, false);
    if (scalar) {
        MoveSelectedComponentToX(first, a[0], ValueKind::Integer);
        MoveSelectedComponentToX(second, b[0], ValueKind::Integer);
    }
    // Does nothing unless the sources were scalar. In that case only x holds a result, and it must
    // be spread before anything reads the other lanes.
    auto broadcast = [&](ValueArray& value) {
        if (scalar) {
            std::fill_n(m_Swizzle, 4, kBroadcastX);
            ApplySwizzle(value, ValueKind::Integer);
        }
    };
    if (mad) {
        BuildBinary(QOP_IMUL_WIDE, both, a, b, ValueKind::Integer);
        BuildUnary(QOP_IMUL_LO, low, both, ValueKind::Integer);
        // The spread has to come before the addition because the addend keeps a value per
        // component. With scalar factors 3 and 5 and addend {1, 2, 3, 4}, low becomes 15 in every
        // lane and the sum is {16, 17, 18, 19}.
        broadcast(low);
        FetchSource(operands[3], addend, ValueKind::Integer, false, false);
        BuildBinary(QOP_IADD, sum, low, addend, ValueKind::Integer);
        WriteResult(operands[0], sum, ValueKind::Integer, ValueKind::Integer, false);
        return;
    }
    struct SPair {
        Opcode Instruction;
        uint32_t Pair, First, Second;
    };
    // First goes to operand 0 and Second to operand 1, so the order within a row matters. For UDiv
    // of 17 by 5, operand 0 receives the quotient 3 and operand 1 the remainder 2.
    static constexpr SPair kPairs[] = {{IMul, QOP_IMUL_WIDE, QOP_IMUL_HI, QOP_IMUL_LO},
                                       {UDiv, QOP_UDIV_PAIR, QOP_UDIV_QUOT, QOP_UDIV_REM},
                                       {IDiv, QOP_IDIV_PAIR, QOP_IDIV_QUOT, QOP_IDIV_REM}};
    // The result is dereferenced without a check against the end. This holds because the
    // dispatcher sends only IMad, which has returned above, and the three opcodes in the table;
    // another opcode routed here needs a row.
    const SPair* pair = std::find_if(std::begin(kPairs), std::end(kPairs),
                                     [&](const SPair& p) { return Is(record.Opcode, p.Instruction); });
    BuildBinary(pair->Pair, both, a, b, ValueKind::Integer);
    // Both results are taken from the pair before the first write, so a destination that is also a
    // source cannot affect the second result.
    BuildUnary(pair->First, high, both, ValueKind::Integer);
    BuildUnary(pair->Second, low, both, ValueKind::Integer);
    broadcast(high);
    broadcast(low);
    WriteResult(operands[0], high, ValueKind::Integer, ValueKind::Integer, false);
    WriteResult(operands[1], low, ValueKind::Integer, ValueKind::Integer, false);
}

// Compares and conversions of doubles give one 32-bit result per double: the sources are read for the doubles that
// the written components need, and the result lanes move to the written components.
void CDAGBuilderPacked::TranslateNarrowedDouble(const DecodedInstruction& record)
{
    const SDecodedOperand* operands = record.Operands;
    bool conversion = Is(record.Opcode, DToF);
    SetComponentMapFromMask(operands[0]);
    uint32_t written = 0;
    // Counts the written components and clears the map in the same pass, as the lanes to read do
    // not follow the mask's positions.
    for (uint8_t& entry : m_ComponentMap) {
        written += entry != kNotComputed ? 1 : 0;
        entry = kNotComputed;
    }
    // Each written component needs one double, which is two source lanes. One written component
    // reads lanes 0 and 1, two read all four, and any other count leaves the map empty.
    for (uint32_t c = 0; c < (written == 1 ? 2u : written == 2 ? 4u : 0u); ++c) {
        m_ComponentMap[c] = static_cast<uint8_t>(c);
    }
    ValueArray a = {}, b = {}, result = {};
    FetchSource(operands[1], a, ValueKind::Double, false, false);
    if (conversion) {
        BuildUnary(MapOpcode(record.Opcode), result, a, ValueKind::Double);
    } else {
        FetchSource(operands[2], b, ValueKind::Double, false, false);
        BuildBinary(MapOpcode(record.Opcode), result, a, b, ValueKind::Double);
    }
    // The map described the source lanes until now. It is rebuilt from the mask because the loop
    // below and the final write need the destination's components.
    SetComponentMapFromMask(operands[0]);
    uint8_t met = 0;
    for (uint8_t i = 0; i < 4; ++i) {
        m_Swizzle[i] = i;
        if (m_ComponentMap[i] != kNotComputed) {
            // Here met is the number of written components already passed. A compare leaves its
            // results in lanes 0 and 2, and DToF in lanes 0 and 1. For mask .yw, the swizzle
            // becomes {0, 0, 2, 2} for a compare, so y takes lane 0 and w lane 2; for DToF it is
            // {0, 0, 2, 1}.
            m_Swizzle[i] = static_cast<uint8_t>(conversion ? met : 2 * met);
            ++met;
        }
    }
    uint32_t destination = OperandKindOfOpcode(record.Opcode, false);
    ApplySwizzle(result, destination);
    WriteResult(operands[0], result, ValueKind::Double, destination, record.Saturate != 0);
}

// Returns true once the instruction is fully translated and false to leave it to
// TranslateResourceAccess. Cases with two destinations or their own value kind write and return
// themselves; those that break leave their value in r for the shared write at the end.
bool CDAGBuilderPacked::TranslateSpecial(const DecodedInstruction& record)
{
    uint32_t opcode = record.Opcode;
    uint32_t source = OperandKindOfOpcode(opcode, true);
    uint32_t destination = OperandKindOfOpcode(opcode, false);
    bool saturate = record.Saturate != 0;
    const SDecodedOperand* operands = record.Operands;
    ValueArray s0 = {}, s1 = {}, s2 = {}, s3 = {}, r = {}, t = {};
    // TranslateCommon goes first. Done means nothing is left to do, while WriteInteger means that
    // r is filled and still has to be written.
    switch (TranslateCommon(record, r)) {
    case ECommonTranslation::Done:
        return true;
    case ECommonTranslation::WriteInteger:
        WriteResult(operands[0], r, ValueKind::Integer, ValueKind::Integer, saturate);
        return true;
    case ECommonTranslation::NotCommon:
        break;
    }
    switch (static_cast<Opcode>(opcode)) {
    case UMul:
    case UMad:
        // UMul has two destinations and UMad one. Passing operand 0 twice for UMad reduces the two
        // masks to its single one.
        SetComponentMapFromTwoMasks(operands[0], operands[Is(opcode, UMul) ? 1 : 0]);
        FetchSource(operands[Is(opcode, UMul) ? 2 : 1], s0, source, false, false);
        FetchSource(operands[Is(opcode, UMul) ? 3 : 2], s1, source, false, false);
        BuildBinary(QOP_UMUL_WIDE, t, s0, s1, source);
        // The low half is needed by both opcodes: UMul writes it to operand 1 and UMad adds
        // operand 3 to it. For UMul, 0x80000000 times 4 gives 2 in the high half and 0 in the low
        // half.
        BuildUnary(QOP_UMUL_LO, s3, t, source);
        if (Is(opcode, UMul)) {
            BuildUnary(QOP_UMUL_HI, r, t, source);
            WriteResult(operands[0], r, source, source, false);
            WriteResult(operands[1], s3, source, source, false);
            return true;
        }
        FetchSource(operands[3], s2, source, false, false);
        BuildBinary(QOP_IADD, r, s3, s2, source);
        break;
    case Mad:
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        FetchSource(operands[2], s1, source, false, false);
        FetchSource(operands[3], s2, source, false, false);
        BuildBinary(QOP_MUL, t, s0, s1, source);
        BuildBinary(QOP_ADD, r, t, s2, source);
        break;
    case Rcp:
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        // The reciprocal is built as 1.0 divided by the source. The word is already in float form,
        // so it is filled in as an integer and needs no conversion.
        FillImmediates(s1, ValueKind::Integer, kFloatOne);
        BuildBinary(QOP_DIV, r, s1, s0, destination);
        break;
    case Mov:
    case DMov:
        SetComponentMapFromMask(operands[0]);
        // No operation is built for a move: the fetched source is itself the result, and the
        // shared write applies saturation.
        FetchSource(operands[1], r, source, false, false);
        break;
    case MovC:
    case DMovC: {
        bool isDouble = Is(opcode, DMovC);
        uint32_t kind = isDouble ? ValueKind::Double : ValueKind::Float;
        SetComponentMapFromMask(operands[0]);
        if (isDouble) {
            // The condition of DMovC is one 32-bit value per double, so two conditions are read
            // from lanes 0 and 1 whatever the mask is. The map is then set back to the mask for
            // the doubles, which take two lanes each.
            m_ComponentMap[0] = 0;
            m_ComponentMap[1] = 1;
            m_ComponentMap[2] = m_ComponentMap[3] = kNotComputed;
        }
        FetchSource(operands[1], s0, ValueKind::Float, false, false);
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[2], s1, kind, false, false);
        FetchSource(operands[3], s2, kind, false, false);
        BuildTernary(isDouble ? QOP_DMOVC : QOP_MOVC, r, s0, s1, s2, kind);
        WriteResult(operands[0], r, kind, kind, saturate);
        return true;
    }
    case SinCos:
    case DSinCos: {
        bool isDouble = Is(opcode, DSinCos);
        SetComponentMapFromTwoMasks(operands[0], operands[1]);
        FetchSource(operands[2], s2, source, false, false);
        // Sine and cosine are both built from the one fetched angle before either is written, so
        // writing the first destination cannot change the input of the second.
        BuildUnary(isDouble ? QOP_DSIN : QOP_SIN, s0, s2, source);
        BuildUnary(isDouble ? QOP_DCOS : QOP_COS, s1, s2, source);
        WriteResult(operands[0], s0, source, source, saturate);
        WriteResult(operands[1], s1, source, source, saturate);
        return true;
    }
    case Dp2:
    case Dp3:
    case Dp4:
    case DDp2: {
        // The count is in lanes, not elements: the two doubles of DDp2 fill four lanes, so it
        // shares the value of Dp4.
        uint32_t count = Is(opcode, Dp2) ? 2 : Is(opcode, Dp3) ? 3 : 4;
        for (uint8_t c = 0; c < 4; ++c) {
            // The lanes read depend on the length of the product and not on the mask. Dp3 writing
            // only .w still reads x, y and z; the mask returns to the map after the fetches.
            m_ComponentMap[c] = c < count ? c : kNotComputed;
        }
        FetchSource(operands[1], s0, source, false, false);
        FetchSource(operands[2], s1, source, false, false);
        SetComponentMapFromMask(operands[0]);
        BuildDotProduct(r, s0, s1, destination, count);
        break;
    }
    case FToD:
        SetComponentMapFromMask(operands[0]);
        // One float is read per double, and z in the mask stands for the second double. Mask .xyzw
        // reads lanes 0 and 1, .xy only lane 0, and .zw only lane 1. Entry 2 must be tested here,
        // before the next line clears it.
        m_ComponentMap[1] = m_ComponentMap[2] != kNotComputed ? 1 : kNotComputed;
        m_ComponentMap[2] = m_ComponentMap[3] = kNotComputed;
        FetchSource(operands[1], s0, source, false, false);
        SetComponentMapFromMask(operands[0]);
        BuildUnary(QOP_FTOD, r, s0, destination);
        break;
    case DRsq:
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        BuildReciprocalSqrt(r, s0, source);
        break;
    case UAddC:
    case USubB:
    case SwapC:
        // Operands 0 and 1 are both destinations, taking r and t, so the sources start at operand
        // 2. SwapC has a third source in operand 4.
        SetComponentMapFromTwoMasks(operands[0], operands[1]);
        FetchSource(operands[2], s0, ValueKind::Integer, false, false);
        FetchSource(operands[3], s1, ValueKind::Integer, false, false);
        if (Is(opcode, SwapC)) {
            FetchSource(operands[4], s2, ValueKind::Integer, false, false);
            BuildSwapc(r, t, s0, s1, s2);
        } else {
            BuildCarryBorrow(opcode, r, t, s0, s1);
        }
        WriteResult(operands[0], r, ValueKind::Integer, ValueKind::Integer, false);
        WriteResult(operands[1], t, ValueKind::Integer, ValueKind::Integer, false);
        return true;
    case ResInfo:
        TranslateResInfo(record);
        return true;
    case SamplePos:
        TranslateSamplePos(record);
        return true;
    case SampleInfo:
        TranslateSampleInfo(record);
        return true;
    case ImmAtomicAlloc:
    case ImmAtomicConsume:
    case ImmAtomicIAdd:
    case ImmAtomicAnd:
    case ImmAtomicOr:
    case ImmAtomicXor:
    case ImmAtomicExch:
    case ImmAtomicIMax:
    case ImmAtomicIMin:
    case ImmAtomicUMax:
    case ImmAtomicUMin:
    case ImmAtomicCmpExch:
        if (Is(opcode, ImmAtomicAlloc) || Is(opcode, ImmAtomicConsume)) {
            BuildAtomicCounter(r, record);
        } else if (Is(opcode, ImmAtomicCmpExch)) {
            BuildImmAtomicCmpExch(r, record);
        } else {
            BuildImmAtomic(r, record);
        }
        // The value returned by an atomic is in x. The map is taken from the mask only after the
        // operation is built, and the zero swizzle then gives that value to whichever component is
        // written, .w for instance.
        SetComponentMapFromMask(operands[0]);
        std::fill_n(m_Swizzle, 4, kBroadcastX);
        ApplySwizzle(r, destination);
        break;
    default:
        return false;
    }
    WriteResult(operands[0], r, source, destination, saturate);
    return true;
}

// Handles loads and sampling, which first build a whole result and only then fit it to the
// destination through the resource operand's swizzle and the write mask.
void CDAGBuilderPacked::TranslateResourceAccess(const DecodedInstruction& record)
{
    auto opcode = static_cast<Opcode>(record.Opcode);
    const SDecodedOperand* operands = record.Operands;
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    uint32_t destination = OperandKindOfOpcode(record.Opcode, false);
    ValueArray result = {};
    // Addresses and coordinates need their own components whatever the destination mask is, so all
    // lanes are enabled until the result has been built.
    SetIdentityComponentMap();
    switch (opcode) {
    case LdUavTyped:
        BuildLoadTyped(result, record);
        ApplyResultSwizzle(operands[2], operands[0], result);
        break;
    case LdRaw:
        BuildLoadRaw(result, record);
        ApplyResultSwizzle(operands[2], operands[0], result);
        break;
    case LdStructured:
        BuildLoadStructured(result, record);
        // A structured load has one address operand more than the loads above, so the resource
        // whose swizzle is applied is operand 3 instead of 2.
        ApplyResultSwizzle(operands[3], operands[0], result);
        break;
    case LdMs:
        BuildLoadMS(result, record);
        ApplyResultSwizzle(operands[2], operands[0], result);
        break;
    case Ld:
    case SampleC:
    case SampleCLz:
    case SampleL:
    case SampleD:
    case Gather4:
    case Gather4C:
    case Gather4Po:
    case Gather4PoC: {
        bool withOffsets = opcode == Gather4Po || opcode == Gather4PoC;
        // The offset operand of the Gather4Po forms sits at index 2 and pushes the resource to 3.
        // The sampler and the extra operand are indexed relative to the resource, so they shift
        // along with it.
        uint32_t resource = withOffsets ? 3 : 2;
        ValueArray coordinates = {}, offsets = {}, resourceValue = {}, samplerValue = {}, extra = {}, gradientsX = {},
                   gradientsY = {};
        // A load's address is integers, its level included, and a modifier negates them as integers, as it does those
        // of a multisampled load.
        const uint32_t addressKind = opcode == Ld ? source : FloatSourceKind(operands[1], source);
        FetchSource(operands[1], coordinates, addressKind, false, false);
        if (withOffsets) {
            FetchSource(operands[2], offsets, source, false, false);
        }
        FetchSource(operands[resource], resourceValue, source, true, false);
        SResourceAccess access;
        access.Coordinates = coordinates;
        // Null marks the absence of an offset operand, which an array of empty values would not
        // tell apart from one that was given.
        access.Offsets = withOffsets ? offsets : nullptr;
        access.Resource = resourceValue[0];
        access.ResourceOperand = &operands[resource];
        access.Dimension = ResourceDimensionOf(Declarations(), record, resource);
        access.TexelOffsets = PackTexelOffsets(record.TexelOffsets);
        access.Kind = destination;
        // Ld has no sampler operand, so reading the one after the resource would go past its
        // operands; the sampler fields keep their initial values.
        if (opcode != Ld) {
            FetchSource(operands[resource + 1], samplerValue, source, true, false);
            access.Sampler = samplerValue[0];
            access.SamplerOperand = &operands[resource + 1];
            access.Channel = operands[resource + 1].SelectedComponent & 0xFF;
        }
        // These opcodes have one more operand after the sampler: a level for SampleL and a
        // reference value for the comparison forms.
        bool withExtra =
            opcode == SampleC || opcode == SampleCLz || opcode == SampleL || opcode == Gather4C || opcode == Gather4PoC;
        if (withExtra) {
            const SDecodedOperand& operand = operands[resource + 2];
            // The level of detail is read as an integer unless a modifier makes it a float.
            uint32_t kind = opcode == SampleL ? ValueKind::Integer : source;
            FetchSource(operand, extra, FloatSourceKind(operand, kind), false, false);
            access.Extra = extra[0];
            access.Mask = GetSelectComponentMask(operand);
        }
        if (opcode == SampleD) {
            // SampleD has its coordinates, resource and sampler in operands 1 to 3, so the
            // gradients are 4 and 5. Each gets its kind separately, since a modifier may be on
            // just one of them.
            FetchSource(operands[4], gradientsX, FloatSourceKind(operands[4], source), false, false);
            FetchSource(operands[5], gradientsY, FloatSourceKind(operands[5], source), false, false);
            access.GradientsX = gradientsX;
            access.GradientsY = gradientsY;
        }
        BuildSampling(opcode, result, access);
        // These two comparison samples skip the resource swizzle. The map is still the identity at
        // this point, so it has to be narrowed to the written components here. Gather4C and
        // Gather4PoC do take the swizzle.
        if (opcode == SampleC || opcode == SampleCLz) {
            SetComponentMapFromMask(operands[0]);
        } else {
            ApplyResultSwizzle(operands[resource], operands[0], result);
        }
        break;
    }
    default:
        // Reached by an opcode that no earlier translator claimed.
        CannotTranslate();
    }
    WriteResult(operands[0], result, source, destination, record.Saturate != 0);
}

} // namespace WGFShaderCompiler
