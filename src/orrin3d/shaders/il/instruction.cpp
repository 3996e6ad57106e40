/*
 * Decides whether an instruction is well formed, and makes altered copies of instructions.
 * Validate checks the shape first, then each destination and each source, and stops at the first
 * failure. The operand checks go by register type, and for types that only some opcodes accept
 * they ask the small position predicates at the top.
 */
#include "orrin3d/shaders/il/instruction.h"

namespace Orrin3D {
namespace {

using enum ILOpcode;
using Type = ILRegisterType;

// The range tests here and below depend on the order of the ILOpcode values, so an opcode inserted
// into a range joins it.
bool IsRasterizerPosition(ILOpcode opcode, uint32_t source)
{
    return source == 0 && IsBetween(opcode, SampleInfo, SamplePos);
}

bool IsResourcePosition(ILOpcode opcode, uint32_t source)
{
    if (IsILSampleInstruction(opcode)) {
        return source == GetILResourceSourceIndex(opcode);
    }
    // LdUavTyped is left out because its view is an unordered access view, which
    // IsValidUnindexedSource accepts by another route, and not a resource.
    return IsRasterizerPosition(opcode, source) || (opcode != LdUavTyped && IsILViewSourcePosition(opcode, source));
}

bool IsViewDestinationPosition(ILOpcode opcode, uint32_t destination)
{
    return (destination == 0 && IsBetween(opcode, LdUavTyped, AtomicUMin)) ||
           IsBetween(opcode, ImmAtomicAlloc, ImmAtomicUMin) || opcode == AppendRecord;
}

// The sources that may be a pointer register.
bool IsILGroupAOperand(ILOpcode opcode, uint32_t source)
{
    // Source 0 of MovC is the condition it tests, so only the two values to choose from may be
    // pointers.
    return opcode == Mov || (opcode == MovC && source != 0) || IsBetween(opcode, PtrDifference, PtrCmp) ||
           IsBetween(opcode, PtrStore32, PtrLoad32);
}

// The destinations that may be a pointer register.
bool IsILGroupBOperand(ILOpcode opcode, uint32_t destination)
{
    if (destination == 1) {
        return IsBetween(opcode, PtrAtomicIAdd, PtrAtomicXor);
    }
    return IsAnyOf(opcode, Mov, MovC, PtrLoad32) || IsBetween(opcode, PtrCreate, PtrAdd) ||
           IsBetween(opcode, PtrStore8, PtrStore32);
}

bool IsConditionPosition(ILOpcode opcode, uint32_t source)
{
    return source == 0 && IsAnyOf(opcode, If, ContinueC, BreakC, CallC, RetC, While, Until, FunctionRetC, Discard);
}

bool IsValidDestinationIndex(const SILIndex& index)
{
    return !index.Relative || index.Relative->Type == Type::Temporary || index.Relative->Type == Type::Input;
}

// Sources allow two more register types for the relative part than destinations do. An index
// without a relative part passes the first test, so the dereferences after it are reached only
// when there is one.
bool IsValidSourceIndex(const SILIndex& index)
{
    return IsValidDestinationIndex(index) || index.Relative->Type == Type::ConstantBuffer ||
           index.Relative->Type == Type::Internal;
}

bool IsValidDestination(const SDecodedILInstruction& instruction, uint32_t position)
{
    const SILDestination& destination = instruction.Destinations[position];
    // A mask may use the four component bits and no others.
    if (destination.Outer.IsPresent() || destination.Mask > kMaskXYZW) {
        return false;
    }
    // These types differ in indexing: the first group may have an element index, while all the
    // others must be named directly. Views, shared memory and pointers are also tied to particular
    // opcodes and positions.
    const bool isDirect = !destination.Element.IsPresent();
    switch (destination.Type) {
    case Type::Temporary:
    case Type::Output:
    case Type::HullOutputEntry:
        return IsValidDestinationIndex(destination.Element);
    case Type::Condition:
    case Type::Null:
        return isDirect;
    case Type::UnorderedAccessView:
    case Type::SharedMemory:
        return isDirect && IsViewDestinationPosition(instruction.Opcode, position);
    case Type::Pointer:
        return isDirect && IsILGroupBOperand(instruction.Opcode, position);
    default:
        return false;
    }
}

// A sampler or resource is named either by its register or by a relative element, never by both.
bool IsValidBinding(const SILSource& source)
{
    if (source.HasModifier() || source.Outer.IsPresent()) {
        return false;
    }
    // Register 3 without an index is valid, and so is register 0 with a relative element and an
    // immediate of 3. Register 3 with a relative element is refused, as is an immediate alone.
    return source.Element.Relative ? source.Register == 0 && IsValidSourceIndex(source.Element)
                                   : !source.Element.Immediate;
}

bool IsValidConstantBufferSlot(const SILSource& source)
{
    // The same either-or rule for the slot of a constant buffer, which sits in the outer index.
    // The type of the relative register is checked by the caller.
    return source.Outer.Relative ? source.Register == 0 : !source.Outer.Immediate;
}

// Expects a source without any index; IsValidSource has refused the others before it calls this.
bool IsValidUnindexedSource(const SDecodedILInstruction& instruction, uint32_t position)
{
    const ILOpcode opcode = instruction.Opcode;
    const SILSource& source = instruction.Sources[position];
    const ILDataType type = instruction.SourceType(position);
    switch (source.Type) {
    case Type::Internal:
        return !source.HasModifier() || type == ILDataType::Float || type == ILDataType::Int ||
               type == ILDataType::Double;
    case Type::Condition:
        return IsConditionPosition(opcode, position) && source.Swizzle.IsReplicate();
    case Type::Literal:
        // A literal has one value or a full set. CReader accepts a count of two, for example, so
        // it is here that a decoded literal of that size is refused.
        return (source.LiteralCount == 1 || source.LiteralCount == kComponentCount) && !source.HasModifier() &&
               (source.Swizzle.IsIdentity() || source.Swizzle.IsReplicate());
    case Type::Rasterizer:
        return IsRasterizerPosition(opcode, position) && !source.HasModifier();
    case Type::UnorderedAccessView:
    case Type::SharedMemory:
    case Type::ThreadMemory:
        return IsILViewSourcePosition(opcode, position);
    case Type::Pointer:
        return IsILGroupAOperand(opcode, position);
    case Type::CycleCounter:
        // Only the first two channels are looked at, and they may read x and y alone: a swizzle
        // that starts with yx passes, one that starts with z does not.
        return !source.HasModifier() && (source.Swizzle.Reads(kMaskXY) & ~kMaskXY) == 0;
    case Type::PrimitiveId:
    case Type::OutputControlPointId:
    case Type::ForkInstanceId:
    case Type::JoinInstanceId:
    case Type::DomainPoint:
    case Type::ThreadId:
    case Type::ThreadGroupId:
    case Type::ThreadIdInGroup:
    case Type::FlattenedThreadIdInGroup:
    case Type::GeometryInstanceId:
    case Type::Reserved32:
    case Type::InputCoverageMask:
        return true;
    default:
        return false;
    }
}

bool IsValidSource(const SDecodedILInstruction& instruction, uint32_t position)
{
    const ILOpcode opcode = instruction.Opcode;
    const SILSource& source = instruction.Sources[position];
    // Each source of an AppendRecord needs a nonzero prefix. For other opcodes the prefix is not
    // stored, and Decode sets it to zero.
    if (opcode == AppendRecord && source.Prefix == 0) {
        return false;
    }
    switch (source.Type) {
    case Type::ConstantBuffer:
        if (!IsValidConstantBufferSlot(source)) {
            return false;
        }
        // The slot was the only extra rule for constant buffers; element, outer index and
        // modifiers follow the rules of the other register files.
        [[fallthrough]];
    case Type::Temporary:
    case Type::Input:
    case Type::Output:
    case Type::PatchConstant:
    case Type::OutputControlPoint:
    case Type::HullOutputEntry:
        // Negate and absolute need a signed operand, and the type comes from the opcode and
        // position, not from the register.
        return (!source.HasModifier() || IsSigned(instruction.SourceType(position))) &&
               IsValidSourceIndex(source.Element) && IsValidSourceIndex(source.Outer);
    case Type::Sampler:
        return IsILSampleInstruction(opcode) && position == GetILSamplerSourceIndex(opcode) && IsValidBinding(source);
    case Type::Resource:
        // A resource chosen by a relative index must have its dimension given in the instruction
        // itself.
        return IsResourcePosition(opcode, position) && IsValidBinding(source) &&
               (!source.Element.Relative || instruction.Dimension);
    default:
        return !source.Element.IsPresent() && !source.Outer.IsPresent() &&
               IsValidUnindexedSource(instruction, position);
    }
}

bool HasValidShape(const SDecodedILInstruction& instruction)
{
    // Decoded values are cast straight from bit fields that can hold more than the enums define,
    // such as 7 in the three bits of a comparison. The opcode has to be in range before its table
    // entry is fetched.
    if (instruction.Opcode > End || instruction.Comparison > ILComparison::LessEqual ||
        instruction.Test > ILTest::NonZero) {
        return false;
    }
    const SILOpcodeInfo& info = GetILOpcodeInfo(instruction.Opcode);
    // AppendRecord and instructions with a separate level are excused from the exact source count.
    // A comparison or test is required only where the opcode uses one. An absent dimension passes
    // the last check, because an empty optional compares less than any value.
    return instruction.Destinations.size() == info.DestinationCount &&
           (instruction.Sources.size() == info.SourceCount || instruction.Opcode == AppendRecord ||
            instruction.HasSeparateLevel()) &&
           (!info.Has(SILOpcodeInfo::kComparison) || instruction.Comparison != ILComparison::None) &&
           (!info.Has(SILOpcodeInfo::kTest) || instruction.Test != ILTest::None) &&
           // The offsets belong to the instruction, so that a coordinate of any kind carries them, a literal too:
           // a sample at immediate coordinates with offsets is a valid Direct3D instruction.
           (!instruction.HasTexelOffsets() || !instruction.Sources.empty()) &&
           instruction.Dimension <= ResourceDimension::CubeArray;
}

} // namespace

// Works on a copy and leaves the original as it was, so calls can be chained on a temporary, as
// CILBuilder does.
SDecodedILInstruction SDecodedILInstruction::With(ILComparison comparison) const
{
    SDecodedILInstruction instruction = *this;
    instruction.Comparison = comparison;
    return instruction;
}

SDecodedILInstruction SDecodedILInstruction::With(ILTest test) const
{
    SDecodedILInstruction instruction = *this;
    instruction.Test = test;
    return instruction;
}

SDecodedILInstruction SDecodedILInstruction::WithLabel(uint32_t label) const
{
    SDecodedILInstruction instruction = *this;
    instruction.Label = label;
    return instruction;
}

Status SDecodedILInstruction::Validate() const
{
    // There is one condition register, which every translator reads for a predicate: one that names another is not
    // read as it, but refused.
    bool valid = HasValidShape(*this) && (!Predicate || Predicate->Register == 0);
    // The flag in the loop condition does more than save time: the operand checks look up
    // positions by opcode, and they must not run on an instruction whose shape was refused.
    for (uint32_t i = 0; valid && i < Destinations.size(); ++i) {
        valid = IsValidDestination(*this, i);
    }
    for (uint32_t i = 0; valid && i < Sources.size(); ++i) {
        valid = IsValidSource(*this, i);
    }
    return valid ? Status::Success : Status::Failed;
}

} // namespace Orrin3D
