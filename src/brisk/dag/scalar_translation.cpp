// The scalar builder's instruction switch: which sources an instruction fetches, in which value kind, which quads
// it builds of them and where the results go.
#include "brisk/dag/dag_builder_scalar.h"

#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"
#include "encoder/encoder_error.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;

// The bits of 1.0 in single precision, used as the numerator of a reciprocal.
inline constexpr uint32_t kFloatOne = 0x3F800000;
// The highest opcode accepted; 235 and above are refused before a table is asked about them.
inline constexpr uint32_t kLastOpcode = 234;

// Leaves by exception with the general failure code, so nothing after a call to it runs and the
// switch needs no value to carry on with.
[[noreturn]] void CannotTranslate()
{
    throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
}

} // namespace

// Handles the instructions that are one quad per component: fetch, one mapped operation, write. A
// sourceCount of 2 builds a binary operation and any other value a unary one.
void CDAGBuilderScalar::TranslateGeneric(const DecodedInstruction& record, uint32_t sourceCount)
{
    // The kinds are looked up separately because a conversion reads one kind and writes another.
    // Sources are fetched in the first; the operation and the write use the second.
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    uint32_t destination = OperandKindOfOpcode(record.Opcode, false);
    bool half = record.Opcode == ToNumber(F16ToF32);
    ValueArray a = {}, b = {}, result = {};
    // Comes before the fetches, since they load only the components the map asks for.
    SetComponentMapFromMask(record.Operands[0]);
    // The half flag is set just for the conversion from half floats, and just for this first
    // source.
    FetchSource(record.Operands[1], a, source, false, half);
    if (sourceCount == 2) {
        FetchSource(record.Operands[2], b, source, false, false);
        BuildBinary(MapOpcode(record.Opcode), result, a, b, destination);
    } else {
        BuildUnary(MapOpcode(record.Opcode), result, a, destination);
    }
    WriteDestination(record.Operands[0], result, destination, record.Saturate != 0, nullptr, false);
}

// Instructions of two destinations computed from one two-result quad: the products and the divisions.
void CDAGBuilderScalar::TranslateTwoResults(const DecodedInstruction& record, uint32_t pair, uint32_t first,
                                            uint32_t second)
{
    uint32_t kind = OperandKindOfOpcode(record.Opcode, true);
    bool saturate = record.Saturate != 0;
    ValueArray a = {}, b = {}, both = {}, high = {}, low = {};
    // The pair quads serve both destinations, so the map joins the two masks. With .x on the first
    // and .y on the second, both components are computed.
    SetComponentMapFromTwoMasks(record.Operands[0], record.Operands[1]);
    // Operands 0 and 1 are the destinations, so the sources start at 2. Both are fetched before
    // either destination is written, which keeps the old value readable when a register is source
    // and destination at once.
    FetchSource(record.Operands[2], a, kind, false, false);
    FetchSource(record.Operands[3], b, kind, false, false);
    // The cells of both stand for a pair of results and make sense only to the two unary
    // operations that follow, which take out the first and the second half.
    BuildBinary(pair, both, a, b, kind);
    BuildUnary(first, high, both, kind);
    BuildUnary(second, low, both, kind);
    WriteDestination(record.Operands[0], high, kind, saturate, nullptr, false);
    WriteDestination(record.Operands[1], low, kind, saturate, nullptr, false);
}

// Sorts an instruction through ever more special handling: refusal, no work, the generic forms,
// TranslateCommon, then the switch. A case that breaks leaves its result in r, its kind in
// destination and the component map set to the destination's mask for the write at the end; a case
// that returns has done its own writing.
void CDAGBuilderScalar::TranslateInstruction(const DecodedInstruction& record)
{
    uint32_t opcode = record.Opcode;
    // The range is tested first, so the predicates below are not asked about a number above
    // kLastOpcode.
    if (opcode > kLastOpcode || IsRejectedByBuilders(opcode)) {
        CannotTranslate();
    }
    if (BuildsNoQuads(opcode)) {
        return;
    }
    if (IsGenericBinary(opcode) || IsShiftOpcode(opcode)) {
        TranslateGeneric(record, 2);
        return;
    }
    if (IsGenericUnary(opcode) || IsCoarseDerivative(opcode)) {
        TranslateGeneric(record, 1);
        return;
    }
    uint32_t source = OperandKindOfOpcode(opcode, true);
    uint32_t destination = OperandKindOfOpcode(opcode, false);
    bool saturate = record.Saturate != 0;
    const SDecodedOperand* operands = record.Operands;
    ValueArray s0 = {}, s1 = {}, s2 = {}, s3 = {}, r = {}, t = {};
    // TranslateCommon may finish the instruction itself, leave an integer result in r that still
    // has to be written, or decline, in which case the switch takes over.
    switch (TranslateCommon(record, r)) {
    case ECommonTranslation::Done:
        return;
    case ECommonTranslation::WriteInteger:
        WriteDestination(operands[0], r, ValueKind::Integer, saturate, nullptr, false);
        return;
    case ECommonTranslation::NotCommon:
        break;
    }
    switch (static_cast<Opcode>(opcode)) {
    case Dp2:
    case Dp3:
    case Dp4:
    case DDp2:
        // A dot product needs its source components whatever the destination writes: a result
        // going to .w alone still reads x and y. So the sources are fetched with the identity map
        // and not with the destination's mask.
        SetIdentityComponentMap();
        FetchSource(operands[1], s0, source, false, false);
        FetchSource(operands[2], s1, source, false, false);
        // The last argument counts components. DDp2 falls to 4, because its two doubles fill four
        // of them.
        BuildDotProduct(r, s0, s1, destination, opcode == ToNumber(Dp2) ? 2 : opcode == ToNumber(Dp3) ? 3 : 4);
        break;
    case IMad:
    case UMad: {
        bool isSigned = opcode == ToNumber(IMad);
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        FetchSource(operands[2], s1, source, false, false);
        FetchSource(operands[3], s2, source, false, false);
        // Goes through the wide product and keeps its low half, then adds. The result therefore
        // wraps at 32 bits: 0x10000 times 0x10000 contributes 0 and leaves just the addend.
        BuildBinary(isSigned ? QOP_IMUL_WIDE : QOP_UMUL_WIDE, t, s0, s1, source);
        BuildUnary(isSigned ? QOP_IMUL_LO : QOP_UMUL_LO, s3, t, source);
        BuildBinary(QOP_IADD, r, s3, s2, source);
        break;
    }
    case Mad:
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        FetchSource(operands[2], s1, source, false, false);
        FetchSource(operands[3], s2, source, false, false);
        // Built as a separate multiply and add, so the product is a value of its own that other
        // quads can share.
        BuildBinary(QOP_MUL, t, s0, s1, source);
        BuildBinary(QOP_ADD, r, t, s2, source);
        break;
    case IMul:
        // The order of the last two arguments is the order of the destinations: the high half goes
        // to operand 0 and the low half to operand 1.
        TranslateTwoResults(record, QOP_IMUL_WIDE, QOP_IMUL_HI, QOP_IMUL_LO);
        return;
    case UMul:
        TranslateTwoResults(record, QOP_UMUL_WIDE, QOP_UMUL_HI, QOP_UMUL_LO);
        return;
    case UDiv:
        // Operand 0 receives the quotient and operand 1 the remainder: 7 by 2 gives 3 and 1.
        TranslateTwoResults(record, QOP_UDIV_PAIR, QOP_UDIV_QUOT, QOP_UDIV_REM);
        return;
    case IDiv:
        TranslateTwoResults(record, QOP_IDIV_PAIR, QOP_IDIV_QUOT, QOP_IDIV_REM);
        return;
    case SinCos:
    case DSinCos: {
        bool isDouble = opcode == ToNumber(DSinCos);
        // One fetch feeds both functions, so the map covers the components of either destination.
        // Both results are computed before the first write, which may replace the source register.
        SetComponentMapFromTwoMasks(operands[0], operands[1]);
        FetchSource(operands[2], s0, source, false, false);
        BuildUnary(isDouble ? QOP_DSIN : QOP_SIN, s1, s0, source);
        BuildUnary(isDouble ? QOP_DCOS : QOP_COS, s2, s0, source);
        WriteDestination(operands[0], s1, source, saturate, nullptr, false);
        WriteDestination(operands[1], s2, source, saturate, nullptr, false);
        return;
    }
    case Mov:
    case DMov:
        SetComponentMapFromMask(operands[0]);
        // The fetch itself is the move: it fills r, and the shared write below stores it.
        FetchSource(operands[1], r, source, false, false);
        break;
    case MovC: {
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        // A conditional move passes its values on as bits in the opcode's source kind. Negation
        // and absolute value mean something else on a float, so a source with a modifier is
        // fetched as one. Each of the two is decided by itself.
        uint32_t second = HasSourceModifier(operands[2]) ? ValueKind::Float : source;
        uint32_t third = HasSourceModifier(operands[3]) ? ValueKind::Float : source;
        FetchSource(operands[2], s1, second, false, false);
        FetchSource(operands[3], s2, third, false, false);
        BuildTernary(QOP_MOVC, r, s0, s1, s2, source);
        // Saturation clamps between 0.0 and 1.0, so the write has to treat the bits as a float
        // even where the move did not.
        destination = saturate ? ValueKind::Float : destination;
        break;
    }
    case DMovC:
        // The map is set twice in this case. The conditions are 32 bits wide and lie in components
        // 0 and 1, so these are fetched first; the doubles are then fetched under the
        // destination's mask, where the second one starts at component 2.
        m_ComponentMap[0] = 0;
        m_ComponentMap[1] = 1;
        m_ComponentMap[2] = m_ComponentMap[3] = kNotComputed;
        FetchSource(operands[1], s0, ValueKind::Float, false, false);
        SetComponentMapFromMask(operands[0]);
        if (m_ComponentMap[2] != kNotComputed) {
            s0[2] = s0[1]; // the second double takes the second condition
        }
        FetchSource(operands[2], s1, ValueKind::Double, false, false);
        FetchSource(operands[3], s2, ValueKind::Double, false, false);
        BuildTernary(MapOpcode(opcode), r, s0, s1, s2, ValueKind::Double);
        destination = ValueKind::Double;
        break;
    case DEq:
    case DGe:
    case DLt:
    case DNe:
    case DToF: {
        // The destination's mask is used first just to count its components, because sources and
        // result differ in width: each 32-bit result component takes a double, two components
        // wide.
        SetComponentMapFromMask(operands[0]);
        uint32_t mapped = 0;
        // Counts the mapped entries and empties the map in the same pass, ready for the map of the
        // sources.
        for (uint8_t& entry : m_ComponentMap) {
            mapped += entry != kNotComputed ? 1 : 0;
            entry = kNotComputed;
        }
        // One result component needs one double, components 0 and 1; two or more need both
        // doubles, components 0 to 3. With no result component the map stays empty.
        for (uint32_t c = 0; c < (mapped == 1 ? 2u : mapped >= 2 ? 4u : 0u); ++c) {
            m_ComponentMap[c] = static_cast<uint8_t>(c);
        }
        FetchSource(operands[1], s0, ValueKind::Double, false, false);
        if (opcode == ToNumber(DToF)) {
            BuildUnary(MapOpcode(opcode), t, s0, ValueKind::Double);
        } else {
            FetchSource(operands[2], s1, ValueKind::Double, false, false);
            BuildBinary(MapOpcode(opcode), t, s0, s1, ValueKind::Double);
        }
        // Brings the destination's mask back, both for the loop below and for the write at the
        // end.
        SetComponentMapFromMask(operands[0]);
        uint32_t j = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            if (m_ComponentMap[c] != kNotComputed) {
                // Deals the results, which sit in cells 0 and 2, to the mapped components in
                // order. For a destination of .yw, r[1] takes t[0] and r[3] takes t[2]; a third or
                // fourth component repeats t[2].
                r[c] = t[2 * std::min(j++, 1u)];
            }
        }
        break;
    }
    case FToD:
        m_ComponentMap[0] = 0;
        m_ComponentMap[1] = 1;
        FetchSource(operands[1], s0, source, false, false);
        SetComponentMapFromMask(operands[0]);
        // The second float comes from component 1 but belongs to the double that starts at
        // component 2, so it is moved there before the conversion.
        if (m_ComponentMap[2] != kNotComputed) {
            s0[2] = s0[1];
        }
        BuildUnary(MapOpcode(opcode), r, s0, destination);
        break;
    case DRsq:
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        BuildReciprocalSqrt(r, s0, source);
        break;
    case Rcp:
        SetComponentMapFromMask(operands[0]);
        FetchSource(operands[1], s0, source, false, false);
        // The reciprocal is a division with 1.0 as numerator. The constant is given as integer
        // bits, so they are taken as they stand.
        FillImmediates(s1, ValueKind::Integer, kFloatOne);
        BuildBinary(QOP_DIV, r, s1, s0, destination);
        break;
    case UAddC:
    case USubB:
    case SwapC: {
        // These produce two integer results from one set of sources, so the map joins both masks.
        // The writes pass no saturation, which would clamp as a float.
        SetComponentMapFromTwoMasks(operands[0], operands[1]);
        FetchSource(operands[2], s0, ValueKind::Integer, false, false);
        FetchSource(operands[3], s1, ValueKind::Integer, false, false);
        if (opcode == ToNumber(SwapC)) {
            // Only the swap has a third source: the condition comes first, in operand 2, and the
            // two values after it.
            FetchSource(operands[4], s2, ValueKind::Integer, false, false);
            BuildSwapc(r, t, s0, s1, s2);
        } else {
            BuildCarryBorrow(opcode, r, t, s0, s1);
        }
        WriteDestination(operands[0], r, ValueKind::Integer, false, nullptr, false);
        WriteDestination(operands[1], t, ValueKind::Integer, false, nullptr, false);
        return;
    }
    case Ld:
    case LdMs:
    case Sample:
    case SampleC:
    case SampleCLz:
    case SampleL:
    case SampleD:
    case Gather4:
    case Gather4C:
    case Gather4Po:
    case Gather4PoC:
        // Returns with the map already set to the destination's mask, as the shared write
        // requires.
        TranslateResourceAccess(record, r);
        break;
    case ResInfo:
        TranslateResInfo(record);
        return;
    case SamplePos:
        TranslateSamplePos(record);
        return;
    case SampleInfo:
        TranslateSampleInfo(record);
        return;
    case LdUavTyped:
        BuildLoadTyped(r, record);
        break;
    case LdRaw:
        BuildLoadRaw(r, record);
        break;
    case LdStructured:
        BuildLoadStructured(r, record);
        break;
    case ImmAtomicIAdd:
    case ImmAtomicAnd:
    case ImmAtomicOr:
    case ImmAtomicXor:
    case ImmAtomicExch:
    case ImmAtomicIMax:
    case ImmAtomicIMin:
    case ImmAtomicUMax:
    case ImmAtomicUMin:
        // The returned value goes to operand 0. The map is set only after the build, because the
        // fetches inside are not governed by the destination's mask and the write is.
        BuildImmAtomic(r, record);
        SetComponentMapFromMask(operands[0]);
        break;
    case ImmAtomicCmpExch:
        BuildImmAtomicCmpExch(r, record);
        SetComponentMapFromMask(operands[0]);
        break;
    case ImmAtomicAlloc:
    case ImmAtomicConsume:
        BuildAtomicCounter(r, record);
        SetComponentMapFromMask(operands[0]);
        break;
    case LdRawTransposed:
    case DLdRawTransposed: {
        SetComponentMapFromMask(operands[0]);
        if (destination == ValueKind::Double) {
            // A double needs one address for its two halves, so the odd components are dropped
            // from the map before the address is fetched.
            m_ComponentMap[1] = m_ComponentMap[3] = kNotComputed;
        }
        FetchSource(operands[1], s0, source, false, false);
        // The loads take one address: the first component that is read of it.
        const uint8_t mask = GetComponentMapMask();
        // The lowest set bit names the component: mask 0b0100 gives 2. An empty mask is caught
        // beforehand, since counting the trailing zeros of 0 is undefined.
        const uint32_t first = mask == 0 ? 0 : static_cast<uint32_t>(__builtin_ctz(mask));
        BuildRawTransposedLoad(r, s0[first], operands[2], destination);
        // Brings back the odd components that were dropped for doubles; without them the write
        // would miss the upper halves.
        SetComponentMapFromMask(operands[0]);
        break;
    }
    default:
        // Reached by an opcode within the accepted range that neither the earlier tests nor a case
        // has taken.
        CannotTranslate();
    }
    WriteDestination(operands[0], r, destination, saturate, nullptr, false);
}

// A float source of a resource access that carries a modifier is fetched as a float, so that negation and absolute
// value act on the float and not on its bits.
uint32_t CDAGBuilderScalar::FloatSourceKind(const SDecodedOperand& operand, uint32_t kind) const
{
    return HasSourceModifier(operand) ? ValueKind::Float : kind;
}

// Fetches the sources of a load, sample or gather, collects them in one SResourceAccess and lets
// BuildSampling choose the quad. The multisampled load goes its own way, as BuildLoadMS does its
// own fetching.
void CDAGBuilderScalar::TranslateResourceAccess(const DecodedInstruction& record, ValueArray& result)
{
    auto opcode = static_cast<Opcode>(record.Opcode);
    if (opcode == LdMs) {
        SetIdentityComponentMap();
        BuildLoadMS(result, record);
        SetComponentMapFromMask(record.Operands[0]);
        return;
    }
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    const SDecodedOperand* operands = record.Operands;
    bool withOffsets = opcode == Gather4Po || opcode == Gather4PoC;
    // Programmable offsets push the later operands back by one. SampleC has its resource in
    // operand 2, sampler in 3 and reference in 4; Gather4PoC has them in 3, 4 and 5.
    uint32_t resource = withOffsets ? 3 : 2;
    ValueArray coordinates = {}, offsets = {}, resourceValue = {}, samplerValue = {}, extra = {}, gradientsX = {},
               gradientsY = {};
    // Must come before the fetches: the address is needed whole even if the destination takes a
    // single component.
    SetIdentityComponentMap();
    // A load's address is integers, its level included, and a modifier negates them as integers, as it does those
    // of a multisampled load.
    const uint32_t addressKind = opcode == Ld ? source : FloatSourceKind(operands[1], source);
    FetchSource(operands[1], coordinates, addressKind, false, false);
    if (withOffsets) {
        FetchSource(operands[2], offsets, source, false, false);
    }
    FetchSource(operands[resource], resourceValue, source, false, false);
    // The access only points at the local arrays above, so it must be used up before this method
    // returns.
    SResourceAccess access;
    access.Coordinates = coordinates;
    access.Resource = resourceValue[0];
    access.ResourceOperand = &operands[resource];
    access.Dimension = ResourceDimensionOf(Declarations(), record, resource);
    access.TexelOffsets = PackTexelOffsets(record.TexelOffsets);
    access.Kind = OperandKindOfOpcode(record.Opcode, false);
    // A plain load has no sampler operand, so reading one here would take an operand that the
    // instruction does not have.
    if (opcode != Ld) {
        FetchSource(operands[resource + 1], samplerValue, source, false, false);
        access.Sampler = samplerValue[0];
        access.SamplerOperand = &operands[resource + 1];
        // The gathers pass the component selected on the sampler operand as the channel to fetch,
        // in slot 6 of their quad.
        access.Channel = operands[resource + 1].SelectedComponent & 0xFF;
    }
    bool withExtra =
        opcode == SampleC || opcode == SampleCLz || opcode == SampleL || opcode == Gather4C || opcode == Gather4PoC;
    if (withExtra) {
        const SDecodedOperand& operand = operands[resource + 2];
        FetchSource(operand, extra, FloatSourceKind(operand, source), false, false);
        // The reference value or the level is a single number, so only the first cell of the fetch
        // is used.
        access.Extra = extra[0];
    }
    if (opcode == SampleD) {
        // Fixed indices are enough here, because a sample with gradients has no offsets operand
        // that could shift them.
        FetchSource(operands[4], gradientsX, FloatSourceKind(operands[4], source), false, false);
        FetchSource(operands[5], gradientsY, FloatSourceKind(operands[5], source), false, false);
        access.GradientsX = gradientsX;
        access.GradientsY = gradientsY;
    }
    access.Offsets = withOffsets ? offsets : nullptr;
    BuildSampling(opcode, result, access);
    // Replaces the identity map, so that the caller's write goes by the destination's mask.
    SetComponentMapFromMask(operands[0]);
}

// The swizzle of a resource operand, which selects the components of its result.
void CDAGBuilderScalar::SetSwizzleOfResource(const SDecodedOperand& operand)
{
    SetSwizzleFromOperand(operand);
}

// Builds one query quad per component, each carrying the number of the component it returns,
// unlike the sampling quads, whose combined result is taken apart afterwards.
void CDAGBuilderScalar::TranslateResInfo(const DecodedInstruction& record)
{
    uint32_t source = OperandKindOfOpcode(record.Opcode, true);
    ValueArray level = {}, resource = {}, results = {}, value = {};
    SetIdentityComponentMap();
    FetchSource(record.Operands[1], level, source, false, false);
    FetchSource(record.Operands[2], resource, source, false, false);
    SetComponentMapFromMask(record.Operands[0]);
    uint32_t returnType = record.Values[DUDI::RecordValue::Test];
    uint32_t kind = GetResInfoKind(returnType);
    // Taken before the next statement, which replaces the swizzle by that of the resource operand.
    // The level is a single number shared by the four quads.
    OperandRecord levelValue = level[m_Swizzle[0] & 3];
    SetSwizzleOfResource(record.Operands[2]);
    for (uint32_t k = 0; k < 4; ++k) {
        ExpressionQuad* quad = AcquireScratchQuad();
        quad->m_Opcode = QOP_RESINFO;
        quad->m_Operands[1].Record = levelValue;
        quad->m_Operands[2].Record = resource[0];
        // Return type and component share one immediate, the type in the upper 16 bits: type 1
        // with component 2 gives 65538.
        SetIntImmediate(quad->m_Operands[3].Record, returnType * 65536 + m_Swizzle[k]);
        SetIntImmediate(quad->m_Operands[4].Record, ResourceDimensionOf(Declarations(), record, 2));
        SetIntImmediate(quad->m_Operands[5].Record, PackUpper16(record.Operands[2].Type, 0));
        quad->m_Operands[0].Record = NewTemp(kind, &results[k]);
        AddComponentQuad(*quad, 0xF, k);
        ReleaseScratchQuad(quad);
    }
    // Components that the resource's swizzle names twice end up sharing one query result.
    CopyOperand(value, results, 0xF);
    WriteDestination(record.Operands[0], value, kind, record.Saturate != 0, nullptr, false);
}

// Like the resource query but without a level: one quad per component, with return type and
// component packed into one immediate.
void CDAGBuilderScalar::TranslateSampleInfo(const DecodedInstruction& record)
{
    ValueArray resource = {}, results = {}, value = {};
    SetIdentityComponentMap();
    SetComponentMapFromMask(record.Operands[0]);
    FetchSource(record.Operands[1], resource, OperandKindOfOpcode(record.Opcode, true), true, false);
    // Its return type is float or unsigned integer.
    uint32_t returnType = record.Values[DUDI::RecordValue::Test];
    // Checked before a scratch quad is taken, so the exception leaves none held.
    if (returnType > 1) {
        throw BriskException(BriskCode::Invalid);
    }
    // The unsigned return type is carried as the integer kind, which has no separate unsigned form
    // here.
    uint32_t kind = returnType == 1 ? ValueKind::Integer : ValueKind::Float;
    SetSwizzleOfResource(record.Operands[1]);
    for (uint32_t k = 0; k < 4; ++k) {
        ExpressionQuad* quad = AcquireScratchQuad();
        quad->m_Opcode = QOP_SAMPLE_INFO;
        quad->m_Operands[1].Record = resource[0];
        SetIntImmediate(quad->m_Operands[2].Record, returnType * 65536 + m_Swizzle[k]);
        SetIntImmediate(quad->m_Operands[3].Record, ResourceDimensionOf(Declarations(), record, 1));
        quad->m_Operands[0].Record = NewTemp(kind, &results[k]);
        AddComponentQuad(*quad, 0xF, k);
        ReleaseScratchQuad(quad);
    }
    CopyOperand(value, results, 0xF);
    WriteDestination(record.Operands[0], value, kind, record.Saturate != 0, nullptr, false);
}

// One quad yields the whole position and BuildResultCopy splits it, as for a sample; the
// per-component queries above do without that step.
void CDAGBuilderScalar::TranslateSamplePos(const DecodedInstruction& record)
{
    ValueArray resource = {}, sample = {}, value = {};
    SetIdentityComponentMap();
    FetchSource(record.Operands[1], resource, ValueKind::Float, true, false);
    FetchSource(record.Operands[2], sample, ValueKind::Float, false, false);
    SetComponentMapFromMask(record.Operands[0]);
    SetSwizzleOfResource(record.Operands[1]);
    ExpressionQuad* quad = AcquireScratchQuad();
    quad->m_Opcode = QOP_SAMPLE_POS;
    quad->m_Operands[1].Record = sample[m_Swizzle[0] & 3];
    quad->m_Operands[2].Record = resource[0];
    SetIntImmediate(quad->m_Operands[3].Record, ResourceDimensionOf(Declarations(), record, 1));
    OperandRecord position = {};
    quad->m_Operands[0].Record = NewTemp(ValueKind::Float, &position);
    InsertQuad(*quad);
    ReleaseScratchQuad(quad);
    // Applies the resource operand's selectors to the position, and sets m_Swizzle from them again
    // on the way.
    BuildResultCopy(value, position, &record.Operands[1], ValueKind::Float);
    WriteDestination(record.Operands[0], value, ValueKind::Float, record.Saturate != 0, nullptr, false);
}

} // namespace WGFShaderCompiler
