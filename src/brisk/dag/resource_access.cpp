// The quads of sampling, loads, gathers and buffer information: one quad with its fetched arguments, whose result
// the flavour's result copies take apart.
#include "brisk/dag/dag_builder.h"

#include "brisk/dag/instruction_tables.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/opcodes.h"

#include <algorithm>

namespace WGFShaderCompiler {

namespace {

using DUDI::OperandType;
using DUDI::ToNumber;

// Where the per-lane arguments of a sampling quad go, by argument group.
inline constexpr uint32_t kCoordinateOperands = 7;
// Each lane argument group starts four slots after the one before it, so lane c goes to first + c
// without touching its neighbour: coordinates take 7 to 10, x gradients 11 to 14, y gradients 15
// to 18.
inline constexpr uint32_t kGradientXOperands = 11;
inline constexpr uint32_t kGradientYOperands = 15;
// The gathers with programmable offsets put their offsets where the x gradients would be.
inline constexpr uint32_t kOffsetOperands = 11;

// The group number handed to BuildLaneArgument with each lane's value. It is separate from the
// slot: programmable offsets sit in the x gradients' slots but carry the number shared with the y
// gradients.
struct ArgumentGroup {
    static constexpr uint32_t Coordinates = 1;
    static constexpr uint32_t GradientsX = 2;
    static constexpr uint32_t GradientsYOrOffsets = 3;
};

// Starts from a zeroed record, so the fields SetIntImmediate leaves alone have a known value.
OperandRecord IntImmediate(uint32_t value)
{
    OperandRecord record = {};
    SetIntImmediate(record, value);
    return record;
}

// The declared dimensions whose load address has a component past the texel's place that names no slice.
constexpr uint32_t kDeclaredTexture1D = 2;
constexpr uint32_t kDeclaredTexture2D = 3;
constexpr uint32_t kDeclaredTexture2DMS = 4;
// One past the last component index, 3, so it cannot be mistaken for a component to clear.
constexpr uint32_t kNoUnusedComponent = 4;

// Gives the component of the load address to force to zero, or kNoUnusedComponent for a dimension
// not listed, whose address then stays as fetched. A 2D address yields 2, the component just past
// x and y.
uint32_t UnusedSliceComponent(uint32_t dimension)
{
    switch (dimension) {
    case kDeclaredTexture1D:
        return 1;
    case kDeclaredTexture2D:
    case kDeclaredTexture2DMS:
        return 2;
    default:
        return kNoUnusedComponent;
    }
}

} // namespace

// Edits the address in place, so callers pass an array they own. How the component is cleared
// depends on whether the address is spread over the array's entries or held whole in entry 0.
void CDAGBuilder::ClearUnusedSlice(ValueArray& coordinates, uint32_t dimension)
{
    const uint32_t component = UnusedSliceComponent(dimension);
    if (component == kNoUnusedComponent) {
        return;
    }
    // With several lanes each entry holds one component, so swapping the entry for a constant zero
    // is enough and no quad is built.
    if (m_Lanes > 1) {
        coordinates[component] = IntImmediate(0);
        return;
    }
    // One quad carries all four components of the address (a program of one lane), so replacing an entry of the
    // array would leave the slice in place.
    uint32_t kind = ValueKind::None, words[4] = {};
    // An address without constant words is cleared at run time by an AND. For a 2D address the
    // mask is {~0, ~0, 0, ~0}: three components pass bit for bit and the third becomes zero.
    if (!GetImmediateVector(coordinates[0], kind, words)) {
        uint32_t kept[4] = {~0u, ~0u, ~0u, ~0u};
        kept[component] = 0;
        ValueArray mask = {}, cleared = {};
        SetIntImmediateVector(mask[0], kept, 1);
        uint8_t map[4];
        // The AND has to cover the four components whatever the caller is computing, so the
        // component map is swapped for the identity and put back afterwards. Without the restore,
        // the caller's later fetches and writes would use the wrong components.
        std::copy_n(m_ComponentMap, 4, map);
        SetIdentityComponentMap();
        BuildBinary(QOP_AND, cleared, coordinates, mask, ValueKind::Integer);
        std::copy_n(map, 4, m_ComponentMap);
        coordinates[0] = cleared[0];
    } else if (kind != ValueKind::None) {
        words[component] = 0;
        SetImmediateVector(coordinates[0], words, kind);
    }
}

// A dimension carried by the instruction itself wins over the declared one. Otherwise the
// operand's first index is the register number looked up in the declarations of its type. An
// operand that is no resource, view or shared memory gives 0.
uint32_t ResourceDimensionOf(const CDeclarations& declarations, const DecodedInstruction& record, uint32_t operand)
{
    if (record.ResourceDimension != 0) {
        return record.ResourceDimension;
    }
    const SDecodedOperand& resource = record.Operands[operand];
    auto index = static_cast<uint32_t>(resource.Indices[0].Immediate);
    switch (static_cast<OperandType>(resource.Type)) {
    case OperandType::Resource:
        return declarations.GetResourceDimension(index);
    case OperandType::UnorderedAccessView:
        return declarations.GetUnorderedAccessViewDimension(index);
    case OperandType::ThreadGroupSharedMemory:
        return declarations.GetSharedMemoryDimension(index);
    default:
        return 0;
    }
}

// Puts one value per lane into consecutive slots from firstOperand on. A null array means the
// instruction has no such group, and its slots keep what the scratch quad held, so callers can
// pass each group unconditionally.
void CDAGBuilder::FillLaneArguments(ExpressionQuad& quad, uint32_t firstOperand, const OperandRecord* values,
                                    uint32_t group, uint32_t kind)
{
    if (!values) {
        return;
    }
    for (uint32_t c = 0; c < m_Lanes; ++c) {
        BuildLaneArgument(quad.m_Operands[firstOperand + c].Record, values[c], c, group, kind);
    }
}

// Common path of the sampling, load and gather builders. The access brings the fetched values and
// the shape says which of them this opcode takes. Slot 0 is the result, 1 the resource, 2 the
// sampler, 3 the extra value or a load's dimension, 4 the fixed texel offsets, 6 the gather
// channel, and the lane groups start at 7.
void CDAGBuilder::BuildResourceQuad(uint32_t opcode, ValueArray& out, const SResourceAccess& access,
                                    const SResourceQuadShape& shape)
{
    ExpressionQuad* quad = AcquireScratchQuad();
    // The lane arguments are quads of their own, built before this one takes its operands.
    FillLaneArguments(*quad, kCoordinateOperands, access.Coordinates, ArgumentGroup::Coordinates, shape.Kind);
    FillLaneArguments(*quad, kGradientXOperands, access.GradientsX, ArgumentGroup::GradientsX, shape.Kind);
    // Both the slot and the source array switch on the same flag: a gather with programmable
    // offsets fills 11 onwards from Offsets, the others fill 15 onwards from GradientsY.
    FillLaneArguments(*quad, shape.OffsetsAsGradients ? kOffsetOperands : kGradientYOperands,
                      shape.OffsetsAsGradients ? access.Offsets : access.GradientsY, ArgumentGroup::GradientsYOrOffsets,
                      shape.Kind);
    quad->m_Opcode = opcode;
    // An absent operand gives an empty mask. Otherwise the shape picks the mask function: the
    // multisampled load asks for select masks, the rest use the mask of the operand's first index.
    auto maskOf = [&](const SDecodedOperand* operand) {
        return !operand            ? uint8_t{0}
               : shape.SelectMasks ? GetSelectComponentMask(*operand)
                                   : GetIndexComponentMask(*operand, 0);
    };
    quad->m_Operands[1].Record = access.Resource;
    quad->SetOperandMask(1, maskOf(access.ResourceOperand));
    if (shape.Sampler) {
        quad->m_Operands[2].Record = access.Sampler;
        quad->SetOperandMask(2, maskOf(access.SamplerOperand));
    }
    if (shape.Extra) {
        quad->m_Operands[3].Record = access.Extra;
        quad->SetOperandMask(3, access.Mask);
    }
    if (shape.TexelOffsets) {
        SetFloatImmediate(quad->m_Operands[4].Record, access.TexelOffsets);
    }
    // Zero stands for "no dimension operand", which is unambiguous because slot 0 belongs to the
    // result. A load uses slot 3, the slot of the extra value, so a shape must not ask for both.
    if (shape.DimensionOperand != 0) {
        quad->m_Operands[shape.DimensionOperand].Record = IntImmediate(access.Dimension);
    }
    if (shape.Channel) {
        quad->m_Operands[6].Record = IntImmediate(access.Channel);
    }
    if (shape.WriteMaskFromCaller) {
        quad->SetWriteMask(access.Mask);
    }
    OperandRecord result = {};
    // NewTemp gives the quad its destination and leaves the same temporary in result. That local
    // copy is what the result copies read, since the scratch quad has been released by then.
    quad->m_Operands[0].Record = NewTemp(shape.Kind, &result);
    InsertQuad(*quad);
    ReleaseScratchQuad(quad);
    // A null operand asks for the components in their natural order; otherwise the resource
    // operand's swizzle picks which result component lands in which cell.
    BuildResultCopy(out, result, shape.IdentityCopy ? nullptr : access.ResourceOperand, shape.Kind);
}

void CDAGBuilder::BuildSample(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_SAMPLE, out, access, {.Kind = access.Kind});
}

// The shape is that of a plain sample. What differs is the access: its gradient arrays are set, so
// FillLaneArguments fills the slots from 11 and from 15, which stay unused when those pointers are
// null.
void CDAGBuilder::BuildSampleD(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_SAMPLE_D, out, access, {.Kind = access.Kind});
}

// The extra value in slot 3 is the explicit level of detail.
void CDAGBuilder::BuildSampleL(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_SAMPLE_L, out, access, {.Kind = access.Kind, .Extra = true});
}

// The result copies run in natural order here, so the swizzle of the resource operand is not
// applied to the comparison's result.
void CDAGBuilder::BuildSampleCLz(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_SAMPLE_C_LZ, out, access, {.Kind = access.Kind, .Extra = true, .IdentityCopy = true});
}

// access.Mask serves twice in this flavour: as the mask of the extra operand, the reference value,
// and as the write mask of the quad.
void CDAGBuilder::BuildSampleC(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_SAMPLE_C, out, access, {.Kind = access.Kind, .Extra = true, .WriteMaskFromCaller = true});
}

// The access is const and its coordinates belong to the caller, so the slice is cleared in a local
// copy. load points into that copy, which is fine because BuildResourceQuad finishes with it
// before this method returns.
void CDAGBuilder::BuildLoad(ValueArray& out, const SResourceAccess& access)
{
    ValueArray coordinates = {};
    SResourceAccess load = access;
    if (access.Coordinates) {
        std::copy_n(access.Coordinates, 4, coordinates);
        ClearUnusedSlice(coordinates, access.Dimension);
        load.Coordinates = coordinates;
    }
    // A load has no sampler and no extra value, which leaves slot 3 free for the dimension.
    BuildResourceQuad(QOP_LD, out, load, {.Kind = access.Kind, .Sampler = false, .DimensionOperand = 3});
}

// Fetches its own sources instead of taking a prepared access, so the caller must have set the
// component map first; the scalar builder sets the identity, because the address is needed whole
// whatever the destination's mask.
void CDAGBuilder::BuildLoadMS(ValueArray& out, const DecodedInstruction& record)
{
    uint32_t kind = OperandKindOfOpcode(record.Opcode, true);
    ValueArray address = {}, resource = {}, sample = {};
    FetchSource(record.Operands[1], address, kind, false, false);
    FetchSource(record.Operands[2], resource, kind, true, false);
    FetchSource(record.Operands[3], sample, kind, true, false);
    ClearUnusedSlice(address, ResourceDimensionOf(Declarations(), record, 2));
    SResourceAccess access;
    access.Coordinates = address;
    access.Resource = resource[0];
    // The sample index travels in the sampler's place, slot 2, as a multisampled load has no
    // sampler.
    access.Sampler = sample[0];
    access.ResourceOperand = &record.Operands[2];
    access.SamplerOperand = &record.Operands[3];
    access.TexelOffsets = PackTexelOffsets(record.TexelOffsets);
    // The sources were fetched in the opcode's source kind; the quad and its result use the
    // destination kind.
    access.Kind = OperandKindOfOpcode(record.Opcode, false);
    BuildResourceQuad(QOP_LD_MS, out, access, {.Kind = access.Kind, .DimensionOperand = 0, .SelectMasks = true});
}

void CDAGBuilder::BuildGather4(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_GATHER4, out, access, {.Kind = access.Kind, .Channel = true});
}

// The offsets are run-time values here, one set per lane, so the fixed offsets of slot 4 are left
// out and the lanes' offsets go from slot 11 on.
void CDAGBuilder::BuildGather4Po(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_GATHER4_PO, out, access,
                      {.Kind = access.Kind, .TexelOffsets = false, .Channel = true, .OffsetsAsGradients = true});
}

void CDAGBuilder::BuildGather4C(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(QOP_GATHER4_C, out, access, {.Kind = access.Kind, .Extra = true, .Channel = true});
}

// Combines the two variants: the reference value in slot 3 and per-lane offsets in place of the
// fixed ones.
void CDAGBuilder::BuildGather4PoC(ValueArray& out, const SResourceAccess& access)
{
    BuildResourceQuad(
        QOP_GATHER4_PO_C, out, access,
        {.Kind = access.Kind, .Extra = true, .TexelOffsets = false, .Channel = true, .OffsetsAsGradients = true});
}

// Picks the builder by opcode. The default stands for Gather4PoC, so an opcode that is not listed
// would be built as that gather. The multisampled load must be handled before this call, as
// TranslateResourceAccess does.
void CDAGBuilder::BuildSampling(Opcode opcode, ValueArray& result, const SResourceAccess& access)
{
    switch (opcode) {
    case Opcode::Ld:
        BuildLoad(result, access);
        break;
    case Opcode::Sample:
        BuildSample(result, access);
        break;
    case Opcode::SampleC:
        BuildSampleC(result, access);
        break;
    case Opcode::SampleCLz:
        BuildSampleCLz(result, access);
        break;
    case Opcode::SampleL:
        BuildSampleL(result, access);
        break;
    case Opcode::SampleD:
        BuildSampleD(result, access);
        break;
    case Opcode::Gather4:
        BuildGather4(result, access);
        break;
    case Opcode::Gather4C:
        BuildGather4C(result, access);
        break;
    case Opcode::Gather4Po:
        BuildGather4Po(result, access);
        break;
    default:
        BuildGather4PoC(result, access);
        break;
    }
}

// The query has a single number as its answer, so no result copies are built: the one temporary is
// put in the four cells, and whichever components the destination writes receive the same value.
void CDAGBuilder::BuildBufInfo(ValueArray& out, const DecodedInstruction& record, uint32_t kind)
{
    ValueArray resource = {};
    FetchSource(record.Operands[1], resource, kind, false, false);
    ExpressionQuad* quad = AcquireScratchQuad();
    quad->m_Opcode = QOP_BUFINFO;
    // Tells the quad which type of operand the resource is, in the packed form that
    // TranslateResInfo also passes.
    quad->m_Operands[1].Record = IntImmediate(PackUpper16(record.Operands[1].Type, 0));
    quad->m_Operands[2].Record = resource[0];
    quad->m_Operands[3].Record = IntImmediate(ResourceDimensionOf(Declarations(), record, 1));
    OperandRecord result = {};
    quad->m_Operands[0].Record = NewTemp(kind, &result);
    InsertQuad(*quad);
    ReleaseScratchQuad(quad);
    for (OperandRecord& cell : out) {
        cell = result;
    }
}

} // namespace WGFShaderCompiler
