/*
 * Gathers what a compute shader declares and uses, and decides whether it is valid. The
 * declaration methods and AnalyzeInstruction only record into the description; FinishAnalysis then
 * places the memory regions and checks inputs, thread group and shader level, so it has to run
 * after them. The description's own methods tell how many registers the thread ids take in the
 * payload, and whether they can be packed.
 */
#include "orrin3d/shaders/compute_shader.h"

#include "plinth/arithmetic.h"

#include <bit>

namespace Orrin3D {
namespace {

constexpr uint32_t kInputRegisterCount = 4; // One for each kind of thread id.
constexpr uint64_t kMemoryAlignment = 4;
constexpr uint64_t kMaxMemorySize = 32768;
constexpr uint32_t kMaxThreadGroupSize = 1024;

// The two fences of unordered-access memory exclude each other.
bool IsBarrier(const SDecodedILInstruction& instruction)
{
    constexpr uint32_t kBothFences = kSyncGroupUavMemory | kSyncGlobalUavMemory;
    // A sync of the group's threads counts with one of these fences or none; with both it does
    // not.
    return instruction.Opcode == ILOpcode::Sync && (instruction.SyncFlags & kSyncThreadsInGroup) != 0 &&
           (instruction.SyncFlags & kBothFences) != kBothFences;
}

// Places the regions one after the other.
Status LayOut(CShaderResourceDecl& regions, uint32_t& totalSize)
{
    // The sum has 64 bits and is checked after each region, before it is cut to 32 at the end.
    uint64_t size = 0;
    for (uint32_t number : regions) {
        SShaderResourceDeclType& region = *regions.Find(number);
        // Takes no room here and is not checked either.
        if (region.IsPlacedAtRunTime) {
            continue;
        }
        // After a region of 6 bytes the next one starts at 8.
        size = Plinth::AlignUp(size, kMemoryAlignment);
        region.Offset = static_cast<uint32_t>(size);
        size += region.GetByteSize();
        if (region.IsTyped() || size > kMaxMemorySize) {
            return Status::Failed;
        }
    }
    totalSize = static_cast<uint32_t>(size);
    return Status::Success;
}

bool HoldsOnlyThreadIds(const SShaderRegisterDeclType& input)
{
    using enum SystemValue;
    // Only x, y and z may hold a vector id, and only x the flattened one. A thread id declared in
    // xyzw fails, because its w is in the mask but not in the result; so does a component with any
    // other value.
    const ComponentMask vectors =
        input.ComponentsOf(ThreadId) | input.ComponentsOf(ThreadGroupId) | input.ComponentsOf(ThreadIdInGroup);
    return input.Mask == ((vectors & kMaskXYZ) | (input.ComponentsOf(FlattenedThreadIdInGroup) & kMaskX));
}

bool IsValidThreadGroup(const std::array<uint32_t, 3>& size)
{
    // The extents are checked first, so the product stays within 2^30 and cannot overflow. 32 x 32
    // x 1 passes with 1024, 64 x 32 x 1 fails, and so does an extent of 0.
    return std::ranges::all_of(size, [](uint32_t extent) { return extent >= 1 && extent <= kMaxThreadGroupSize; }) &&
           size[0] * size[1] * size[2] <= kMaxThreadGroupSize;
}

} // namespace

// Only a single axis used together with the flattened index can prevent packing, because the
// packed form gives the pair one place. That works when the two are equal, which they are if the
// other extents are 1.
bool SComputeShaderDescription::CanPackThreadIds() const
{
    const ComponentMask axes = GetLocalIdAxes();
    if (FlattenedThreadIdMask == 0 || std::popcount(axes) != 1) {
        return true;
    }
    // Without a known size the two cannot be shown to be equal.
    if (!ThreadGroupSize) {
        return false;
    }
    const auto axis = static_cast<uint32_t>(std::countr_zero(axes));
    uint32_t across = 1;
    for (uint32_t other = 0; other < ThreadGroupSize->size(); ++other) {
        // For axis x, a group of 64 x 1 x 1 gives 1 and can be packed; 8 x 8 x 1 gives 8 and
        // cannot.
        across *= other == axis ? 1 : (*ThreadGroupSize)[other];
    }
    return across == 1;
}

uint32_t SComputeShaderDescription::GetThreadIdRegisterCount(uint32_t width, bool arePacked) const
{
    const auto axes = static_cast<uint32_t>(std::popcount(GetLocalIdAxes()));
    const uint32_t ids = axes + (FlattenedThreadIdMask != 0 ? 1 : 0);
    if (!arePacked) {
        // Each identifier has a dword per channel: four of them at 16 channels take 8 registers.
        return ids * width / 8;
    }
    // Sixteen words fill a register; eight channels spread a lone identifier, or the first, over a whole one. A lone
    // axis beside the index takes no room.
    constexpr uint32_t kPackedCounts[][5] = {{0, 1, 1, 2, 2}, {0, 1, 2, 3, 4}, {0, 2, 4, 6, 8}};
    // Widths 8, 16 and 32 select rows 0, 1 and 2. Three axes at 16 channels take 3 registers,
    // where unpacked they take 6.
    return kPackedCounts[width / 16][axes == 1 ? 1 : ids];
}

CComputeShader::CComputeShader(ShaderLevel level)
    : CShader(ShaderStage::Compute, level, kInputRegisterCount, 0),
      m_Description(std::make_shared<SComputeShaderDescription>())
{
}

// A value may be declared in several parts, so the masks add up. Values other than these four
// change no mask here; FinishAnalysis turns them down.
void CComputeShader::DeclareInput(uint32_t number, SystemValue value, ComponentMask mask)
{
    SComputeShaderDescription& description = Description();
    description.ThreadIdMask |= value == SystemValue::ThreadId ? mask : 0;
    description.ThreadGroupIdMask |= value == SystemValue::ThreadGroupId ? mask : 0;
    description.ThreadIdInGroupMask |= value == SystemValue::ThreadIdInGroup ? mask : 0;
    description.FlattenedThreadIdMask |= value == SystemValue::FlattenedThreadIdInGroup ? mask : 0;
    CShader::DeclareInput(number, value, mask);
}

void CComputeShader::DeclareThreadGroup(uint32_t x, uint32_t y, uint32_t z)
{
    // The first declaration counts and later ones are ignored. The extents are not checked until
    // FinishAnalysis.
    if (!Description().ThreadGroupSize && !Description().HasNoThreadGroup) {
        Description().ThreadGroupSize = {x, y, z};
    }
}

void CComputeShader::DeclareRawSharedMemory(uint32_t number, uint32_t byteCount)
{
    SShaderResourceDeclType region = SShaderResourceDeclType::Raw();
    // A raw region counts its elements in bytes, a structured one in strides. LayOut sets the
    // offsets of both later.
    region.ElementCount = byteCount;
    Description().SharedMemory.Declare(number, region);
}

void CComputeShader::DeclareStructuredSharedMemory(uint32_t number, uint32_t stride, uint32_t count)
{
    SShaderResourceDeclType region = SShaderResourceDeclType::Structured(stride);
    region.ElementCount = count;
    Description().SharedMemory.Declare(number, region);
}

const CShaderResourceDecl* CComputeShader::GetResourceDeclaration(ILRegisterType type) const
{
    if (type == ILRegisterType::SharedMemory) {
        return &Description().SharedMemory;
    }
    return type == ILRegisterType::ThreadMemory ? &Description().ThreadMemory : CShader::GetResourceDeclaration(type);
}

bool CComputeShader::IsStageRegisterDeclared(const SILRegister& operand) const
{
    return operand.Is(ILRegisterType::Pointer) && Description().Pointers.IsDeclared(operand.Register);
}

void CComputeShader::AnalyzeInstruction(const SDecodedILInstruction& instruction)
{
    // Once set by one instruction, these stay set for the whole shader.
    Description().UsesCounters |= IsILCounterOpcode(instruction.Opcode);
    Description().UsesBarrier |= IsBarrier(instruction);
    CShader::AnalyzeInstruction(instruction);
}

Status CComputeShader::FinishAnalysis()
{
    SComputeShaderDescription& description = Description();
    // Shared and thread memory are laid out apart, each from offset 0 and with its own limit of
    // 32768 bytes.
    RETURN_IF_FAILED(LayOut(description.SharedMemory, description.SharedMemorySize));
    RETURN_IF_FAILED(LayOut(description.ThreadMemory, description.ThreadMemorySize));

    const CShaderInputDecl& inputs = Declarations().Inputs;
    const bool hasValidInputs =
        std::ranges::all_of(inputs, [&](uint32_t number) { return HoldsOnlyThreadIds(inputs[number]); });
    // A shader that declared no size passes only if it is marked as having no thread group.
    const bool hasValidGroup =
        description.ThreadGroupSize ? IsValidThreadGroup(*description.ThreadGroupSize) : description.HasNoThreadGroup;
    return hasValidInputs && hasValidGroup && GetLevel() >= ShaderLevel::Model4_1 ? Status::Success : Status::Failed;
}

} // namespace Orrin3D
