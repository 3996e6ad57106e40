/*
 * Translates the numbers found in Direct3D shader tokens and signatures into the enumerations of
 * Orrin3D's intermediate language. Opcodes are looked up by binary search in a sorted table, and
 * operand types by a linear search through pairs. System values, resource dimensions and return
 * types index small arrays directly, so there the position of an element is its meaning. A value
 * without a translation gives null or a neutral fallback, never an error status, and it is up to
 * the caller to notice. The tables are constant and the functions keep no state, so they can be
 * called in any order.
 */
#include "d3d10/shaders/translation/opcode_table.h"

namespace D3D10 {
namespace {

using Orrin3D::ILComparison;
using Orrin3D::ILOpcode;
using Tokens::Opcode;

// Rows stand in ascending order of the token opcode's numeric value, which is not alphabetical:
// Min comes before Max. Comparisons fold into one target per operand kind, with the relation in
// the third field: Lt becomes Cmp with Less, ULt becomes UCmp with Less. Four relations are
// enough, because a greater-than test is a less-than with its operands swapped. Unsigned rows need
// no equality, since comparing bits for equality is the same for signed and unsigned integers, and
// IEq and INe cover both.
constexpr SOpcodeTranslation kTranslations[] = {
    {Opcode::Add, ILOpcode::Add},
    {Opcode::And, ILOpcode::And},
    {Opcode::Break, ILOpcode::Break},
    {Opcode::BreakC, ILOpcode::BreakC},
    {Opcode::Call, ILOpcode::Call},
    {Opcode::CallC, ILOpcode::CallC},
    {Opcode::Case, ILOpcode::Case},
    {Opcode::Continue, ILOpcode::Continue},
    {Opcode::ContinueC, ILOpcode::ContinueC},
    {Opcode::Cut, ILOpcode::Cut},
    {Opcode::Default, ILOpcode::Default},
    {Opcode::DerivRtx, ILOpcode::DerivRtx},
    {Opcode::DerivRty, ILOpcode::DerivRty},
    {Opcode::Discard, ILOpcode::Discard},
    {Opcode::Div, ILOpcode::Div},
    {Opcode::Dp2, ILOpcode::Dp2},
    {Opcode::Dp3, ILOpcode::Dp3},
    {Opcode::Dp4, ILOpcode::Dp4},
    {Opcode::Else, ILOpcode::Else},
    {Opcode::Emit, ILOpcode::Emit},
    {Opcode::EmitThenCut, ILOpcode::EmitThenCut},
    {Opcode::EndIf, ILOpcode::EndIf},
    {Opcode::EndLoop, ILOpcode::EndLoop},
    {Opcode::EndSwitch, ILOpcode::EndSwitch},
    {Opcode::Eq, ILOpcode::Cmp, ILComparison::Equal},
    {Opcode::Exp, ILOpcode::Exp},
    {Opcode::Frc, ILOpcode::Frc},
    {Opcode::FToI, ILOpcode::FToI},
    {Opcode::FToU, ILOpcode::FToU},
    {Opcode::Ge, ILOpcode::Cmp, ILComparison::GreaterEqual},
    {Opcode::IAdd, ILOpcode::IAdd},
    {Opcode::If, ILOpcode::If},
    {Opcode::IEq, ILOpcode::ICmp, ILComparison::Equal},
    {Opcode::IGe, ILOpcode::ICmp, ILComparison::GreaterEqual},
    {Opcode::ILt, ILOpcode::ICmp, ILComparison::Less},
    {Opcode::IMad, ILOpcode::IMad},
    {Opcode::IMax, ILOpcode::IMax},
    {Opcode::IMin, ILOpcode::IMin},
    {Opcode::IMul, ILOpcode::IMul},
    {Opcode::INe, ILOpcode::ICmp, ILComparison::NotEqual},
    {Opcode::INeg, ILOpcode::INeg},
    {Opcode::IShl, ILOpcode::IShl},
    {Opcode::IShr, ILOpcode::IShr},
    {Opcode::IToF, ILOpcode::IToF},
    {Opcode::Label, ILOpcode::Label},
    {Opcode::Ld, ILOpcode::Ld},
    {Opcode::LdMs, ILOpcode::LdMs},
    {Opcode::Log, ILOpcode::Log},
    {Opcode::Loop, ILOpcode::Loop},
    {Opcode::Lt, ILOpcode::Cmp, ILComparison::Less},
    {Opcode::Mad, ILOpcode::Mad},
    {Opcode::Min, ILOpcode::Min},
    {Opcode::Max, ILOpcode::Max},
    {Opcode::Mov, ILOpcode::Mov},
    {Opcode::MovC, ILOpcode::MovC},
    {Opcode::Mul, ILOpcode::Mul},
    {Opcode::Ne, ILOpcode::Cmp, ILComparison::NotEqual},
    {Opcode::Nop, ILOpcode::Nop},
    {Opcode::Not, ILOpcode::Not},
    {Opcode::Or, ILOpcode::Or},
    {Opcode::ResInfo, ILOpcode::ResInfo},
    {Opcode::Ret, ILOpcode::Ret},
    {Opcode::RetC, ILOpcode::RetC},
    {Opcode::RoundNE, ILOpcode::RoundNE},
    {Opcode::RoundNI, ILOpcode::RoundNI},
    {Opcode::RoundPI, ILOpcode::RoundPI},
    {Opcode::RoundZ, ILOpcode::RoundZ},
    {Opcode::Rsq, ILOpcode::Rsq},
    {Opcode::Sample, ILOpcode::Sample},
    {Opcode::SampleC, ILOpcode::SampleC},
    {Opcode::SampleCLz, ILOpcode::SampleCLz},
    {Opcode::SampleL, ILOpcode::SampleL},
    {Opcode::SampleD, ILOpcode::SampleD},
    {Opcode::SampleB, ILOpcode::SampleB},
    {Opcode::Sqrt, ILOpcode::Sqrt},
    {Opcode::Switch, ILOpcode::Switch},
    {Opcode::SinCos, ILOpcode::SinCos},
    {Opcode::UDiv, ILOpcode::UDiv},
    {Opcode::ULt, ILOpcode::UCmp, ILComparison::Less},
    {Opcode::UGe, ILOpcode::UCmp, ILComparison::GreaterEqual},
    {Opcode::UMul, ILOpcode::UMul},
    {Opcode::UMad, ILOpcode::UMad},
    {Opcode::UMax, ILOpcode::UMax},
    {Opcode::UMin, ILOpcode::UMin},
    {Opcode::UShr, ILOpcode::UShr},
    {Opcode::UToF, ILOpcode::UToF},
    {Opcode::Xor, ILOpcode::Xor},
    {Opcode::Lod, ILOpcode::Lod},
    {Opcode::Gather4, ILOpcode::Gather4},
    {Opcode::SamplePos, ILOpcode::SamplePos},
    {Opcode::SampleInfo, ILOpcode::SampleInfo},
    {Opcode::EmitStream, ILOpcode::EmitStream},
    {Opcode::CutStream, ILOpcode::CutStream},
    {Opcode::EmitThenCutStream, ILOpcode::EmitThenCutStream},
    {Opcode::InterfaceCall, ILOpcode::InterfaceCall},
    {Opcode::BufInfo, ILOpcode::BufInfo},
    {Opcode::DerivRtxCoarse, ILOpcode::DerivRtxCoarse},
    {Opcode::DerivRtxFine, ILOpcode::DerivRtxFine},
    {Opcode::DerivRtyCoarse, ILOpcode::DerivRtyCoarse},
    {Opcode::DerivRtyFine, ILOpcode::DerivRtyFine},
    {Opcode::Gather4C, ILOpcode::Gather4C},
    {Opcode::Gather4Po, ILOpcode::Gather4Po},
    {Opcode::Gather4PoC, ILOpcode::Gather4PoC},
    {Opcode::Rcp, ILOpcode::Rcp},
    {Opcode::F32ToF16, ILOpcode::F32ToF16},
    {Opcode::F16ToF32, ILOpcode::F16ToF32},
    {Opcode::UAddC, ILOpcode::UAddC},
    {Opcode::USubB, ILOpcode::USubB},
    {Opcode::CountBits, ILOpcode::CountBits},
    {Opcode::FirstBitHi, ILOpcode::FirstBitHi},
    {Opcode::FirstBitLo, ILOpcode::FirstBitLo},
    {Opcode::FirstBitSHi, ILOpcode::FirstBitSHi},
    {Opcode::UBfe, ILOpcode::UBfe},
    {Opcode::IBfe, ILOpcode::IBfe},
    {Opcode::Bfi, ILOpcode::Bfi},
    {Opcode::BfRev, ILOpcode::BfRev},
    {Opcode::SwapC, ILOpcode::SwapC},
    {Opcode::LdUavTyped, ILOpcode::LdUavTyped},
    {Opcode::StoreUavTyped, ILOpcode::StoreUavTyped},
    {Opcode::LdRaw, ILOpcode::LdRaw},
    {Opcode::StoreRaw, ILOpcode::StoreRaw},
    {Opcode::LdStructured, ILOpcode::LdStructured},
    {Opcode::StoreStructured, ILOpcode::StoreStructured},
    {Opcode::AtomicAnd, ILOpcode::AtomicAnd},
    {Opcode::AtomicOr, ILOpcode::AtomicOr},
    {Opcode::AtomicXor, ILOpcode::AtomicXor},
    {Opcode::AtomicCmpStore, ILOpcode::AtomicCmpStore},
    {Opcode::AtomicIAdd, ILOpcode::AtomicIAdd},
    {Opcode::AtomicIMax, ILOpcode::AtomicIMax},
    {Opcode::AtomicIMin, ILOpcode::AtomicIMin},
    {Opcode::AtomicUMax, ILOpcode::AtomicUMax},
    {Opcode::AtomicUMin, ILOpcode::AtomicUMin},
    {Opcode::ImmAtomicAlloc, ILOpcode::ImmAtomicAlloc},
    {Opcode::ImmAtomicConsume, ILOpcode::ImmAtomicConsume},
    {Opcode::ImmAtomicIAdd, ILOpcode::ImmAtomicIAdd},
    {Opcode::ImmAtomicAnd, ILOpcode::ImmAtomicAnd},
    {Opcode::ImmAtomicOr, ILOpcode::ImmAtomicOr},
    {Opcode::ImmAtomicXor, ILOpcode::ImmAtomicXor},
    {Opcode::ImmAtomicExch, ILOpcode::ImmAtomicExch},
    {Opcode::ImmAtomicCmpExch, ILOpcode::ImmAtomicCmpExch},
    {Opcode::ImmAtomicIMax, ILOpcode::ImmAtomicIMax},
    {Opcode::ImmAtomicIMin, ILOpcode::ImmAtomicIMin},
    {Opcode::ImmAtomicUMax, ILOpcode::ImmAtomicUMax},
    {Opcode::ImmAtomicUMin, ILOpcode::ImmAtomicUMin},
    {Opcode::Sync, ILOpcode::Sync},
    {Opcode::DAdd, ILOpcode::DAdd},
    {Opcode::DMax, ILOpcode::DMax},
    {Opcode::DMin, ILOpcode::DMin},
    {Opcode::DMul, ILOpcode::DMul},
    {Opcode::DEq, ILOpcode::DCmp, ILComparison::Equal},
    {Opcode::DGe, ILOpcode::DCmp, ILComparison::GreaterEqual},
    {Opcode::DLt, ILOpcode::DCmp, ILComparison::Less},
    {Opcode::DNe, ILOpcode::DCmp, ILComparison::NotEqual},
    {Opcode::DMov, ILOpcode::DMov},
    {Opcode::DMovC, ILOpcode::DMovC},
    {Opcode::DToF, ILOpcode::DToF},
    {Opcode::FToD, ILOpcode::FToD},
    {Opcode::EvalSnapped, ILOpcode::EvalSnapped},
    {Opcode::EvalSampleIndex, ILOpcode::EvalSampleIndex},
    {Opcode::EvalCentroid, ILOpcode::EvalCentroid},
    {Opcode::Msad, ILOpcode::Msad},
};
// The binary search below depends on this order. A row put in the wrong place stops the build
// here, where otherwise some opcodes would silently no longer be found. Two rows with the same
// source would still pass, and the search would then give the first of them.
static_assert(std::ranges::is_sorted(kTranslations, {}, &SOpcodeTranslation::Source));

} // namespace

// Gives a row of the static table, which stays valid for the whole run and is not the caller's to
// free, or null for an opcode that has no row.
const SOpcodeTranslation* FindTranslation(Opcode opcode)
{
    // Finds the first row whose source is not less than the opcode. For an opcode missing from the
    // middle of the table that is the next higher row, and for one above Msad it is the end.
    const SOpcodeTranslation* row = std::ranges::lower_bound(kTranslations, opcode, {}, &SOpcodeTranslation::Source);
    // The end has to be ruled out before the row is read; the comparison then rejects a neighbour
    // that was found in place of a missing opcode.
    return row != std::end(kTranslations) && row->Source == opcode ? row : nullptr;
}

// Several operand types share one register type, so the result alone does not tell them apart. A
// caller that must distinguish a Temp from an IndexableTemp, or a depth output from a colour
// output, has to keep the operand type as well.
Orrin3D::ILRegisterType TranslateRegisterType(Tokens::OperandType type)
{
    using enum Tokens::OperandType;
    using Type = Orrin3D::ILRegisterType;
    // The order of these rows is free, unlike that of the opcodes. Immediate constants, interfaces
    // and the this pointer count as constant buffers, since a shader's immediate constants and
    // class-instance data are bound as such buffers. The three depth outputs and the coverage mask
    // join the ordinary outputs, and control-point inputs the ordinary inputs.
    static constexpr std::pair<Tokens::OperandType, Type> kTypes[] = {
        {Temp, Type::Temporary},
        {IndexableTemp, Type::Temporary},
        {Input, Type::Input},
        {InputControlPoint, Type::Input},
        {Output, Type::Output},
        {OutputDepth, Type::Output},
        {OutputDepthGreaterEqual, Type::Output},
        {OutputDepthLessEqual, Type::Output},
        {OutputCoverageMask, Type::Output},
        {ConstantBuffer, Type::ConstantBuffer},
        {ImmediateConstantBuffer, Type::ConstantBuffer},
        {Interface, Type::ConstantBuffer},
        {ThisPointer, Type::ConstantBuffer},
        {Sampler, Type::Sampler},
        {Resource, Type::Resource},
        {UnorderedAccessView, Type::UnorderedAccessView},
        {ThreadGroupSharedMemory, Type::SharedMemory},
        {InputPrimitiveId, Type::PrimitiveId},
        {Rasterizer, Type::Rasterizer},
        {InputPatchConstant, Type::PatchConstant},
        {OutputControlPoint, Type::OutputControlPoint},
        {OutputControlPointId, Type::OutputControlPointId},
        {InputForkInstanceId, Type::ForkInstanceId},
        {InputJoinInstanceId, Type::JoinInstanceId},
        {InputDomainPoint, Type::DomainPoint},
        {InputThreadId, Type::ThreadId},
        {InputThreadGroupId, Type::ThreadGroupId},
        {InputThreadIdInGroup, Type::ThreadIdInGroup},
        {InputThreadIdInGroupFlattened, Type::FlattenedThreadIdInGroup},
        {InputGsInstanceId, Type::GeometryInstanceId},
        {CycleCounter, Type::CycleCounter},
        {InputCoverageMask, Type::InputCoverageMask},
    };
    const auto* row = std::ranges::find(kTypes, type, &std::pair<Tokens::OperandType, Type>::first);
    // No row yields None, so None reliably means that the operand type has no register type here.
    return row != std::end(kTypes) ? row->second : Type::None;
}

// Takes the raw number, as signature entries and tokens carry it, rather than an enumeration.
Orrin3D::SystemValue TranslateSystemValue(uint32_t name)
{
    using enum Orrin3D::SystemValue;
    // Indexed by Direct3D's number for the system value, so 1 gives Position, 4 gives
    // RenderTargetArrayIndex and 20 gives TriangleInsideFactor. Adding or removing an element in
    // the middle would shift the meaning of all that follow.
    static constexpr Orrin3D::SystemValue kValues[] = {
        None,
        Position,
        ClipDistance,
        CullDistance,
        RenderTargetArrayIndex,
        ViewportIndex,
        VertexId,
        PrimitiveId,
        InstanceId,
        IsFrontFace,
        SampleIndex,
        QuadU0EdgeFactor,
        QuadV0EdgeFactor,
        QuadU1EdgeFactor,
        QuadV1EdgeFactor,
        QuadUInsideFactor,
        QuadVInsideFactor,
        TriangleU0EdgeFactor,
        TriangleV0EdgeFactor,
        TriangleW0EdgeFactor,
        TriangleInsideFactor,
        LineDetailFactor,
        LineDensityFactor,
    };
    // None serves both for number 0, a register without a system value, and as the fallback, so a
    // caller cannot tell an unknown number from a plain register.
    return LookUp(kValues, name, None);
}

Orrin3D::ResourceDimension TranslateDimension(uint32_t dimension)
{
    using enum Orrin3D::ResourceDimension;
    // Indexed by the dimension number of the resource declaration. Direct3D numbers multisampled
    // textures separately, but here they share the value of the plain ones: 3 and 4 both give
    // Texture2D, 8 and 9 both give Texture2DArray. Whoever needs the sample count must take it
    // from elsewhere.
    static constexpr Orrin3D::ResourceDimension kDimensions[] = {
        Unknown, Buffer,         Texture1D,      Texture2D,      Texture2D, Texture3D,
        Cube,    Texture1DArray, Texture2DArray, Texture2DArray, CubeArray,
    };
    // The last element, CubeArray, has index 10; Unknown is the fallback for numbers beyond it.
    return LookUp(kDimensions, dimension, Unknown);
}

Orrin3D::ResourceReturnType TranslateReturnType(uint32_t type)
{
    using enum Orrin3D::ResourceReturnType;
    // Direct3D counts return types from 1, so element 0 is a filler that matches the fallback. 1
    // gives UNorm, 3 gives SInt and 5 gives Float.
    static constexpr Orrin3D::ResourceReturnType kTypes[] = {UInt, UNorm, SNorm, SInt, UInt, Float};
    // There is no separate value for an unknown type: UInt can come from a genuine 4, from 0 or
    // from the fallback.
    return LookUp(kTypes, type, UInt);
}

} // namespace D3D10
