/*
 * Collects what a shader declares, such as temporaries, resource views, shared memory, interfaces
 * and immediate constants, and turns it into register numbers, byte offsets and index masks. The
 * stage, the phase and the declarations have to be set first; AssignTempSlots then lays out the
 * registers of the current phase, and the temp and slot getters answer from that layout. Temp
 * records live in the phase that Phase() returns, so SetCurrentPhase decides which ones a call
 * reads or writes, while views, shared memory and interfaces are common to the phases. An index
 * that RequireBelow refuses ends the call with a thrown EResultCode.
 */
#include "brisk/interface/declarations.h"

#include "brisk/interface/compiler.h"
#include "brisk/interface/decoded_instruction.h"

#include "encoder/encoder_error.h"
#include "plinth/allocator.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace WGFShaderCompiler {

namespace {

using Stage = ShaderStage;

// Stands for a system value without a register. Zero could not do so, because register 0 is a real
// one.
inline constexpr uint32_t kNoRegister = 0xFFFFFFFF;

constexpr bool IsStage(uint32_t kind, ShaderStage stage)
{
    return kind == static_cast<uint32_t>(stage);
}

// Absolute registers of the system values that sit below r0.
struct LowRegister {
    static constexpr uint32_t PrimitiveId = 0;
    static constexpr uint32_t DomainPoint = 1;
    // Register 0 is the primitive ID in geometry, hull and domain shaders but the thread ID in
    // compute shaders, so a low register number means nothing without its stage.
    static constexpr uint32_t ThreadId = 0;
    static constexpr uint32_t ThreadGroupId = 1;
    static constexpr uint32_t ThreadIdInGroup = 2;
    static constexpr uint32_t ThreadIdInGroupFlattened = 3;
};

// A declaration or an index past a table's capacity cannot be translated.
void RequireBelow(uint64_t value, uint64_t capacity)
{
    if (value >= capacity) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
    }
}

// The entry of a fixed table, refusing a number past it.
template <typename Entry>
const Entry& At(const Entry* table, size_t capacity, uint32_t index)
{
    RequireBelow(index, capacity);
    return table[index];
}

bool HasPrimitiveIdRegister(uint32_t stage)
{
    return IsStage(stage, Stage::Geometry) || IsStage(stage, Stage::Hull) || IsStage(stage, Stage::Domain);
}

// Whether the slot lies in a system-value register that the stage has.
bool IsStageRegister(uint32_t kind, ShaderStage owner, uint32_t slot, uint32_t reg)
{
    return IsStage(kind, owner) && CDeclarations::SlotToRegister(slot) == reg;
}

// A byte mask over 16-byte registers that covers an array of `registers` registers.
uint32_t IndexMaskFor(uint32_t registers)
{
    // __builtin_clz is undefined for zero, so an empty array has to leave before it.
    if (registers == 0) {
        return 0;
    }
    // The mask covers the next power of two above the count: 5 registers give highest = 2 and a
    // mask of 16 * 8 - 1 = 127, and 4 registers give 127 as well. The shift is done in 64 bits
    // because highest + 1 can reach 32.
    uint32_t highest = 31 - static_cast<uint32_t>(__builtin_clz(registers));
    return static_cast<uint32_t>((uint64_t{16} << (highest + 1)) - 1);
}

} // namespace

void CDeclarations::SFreeBuffer::operator()(uint8_t* buffer) const noexcept
{
    // The buffer comes from CAllocator::Allocate in SetImmediateConstantBuffer, so it has to go
    // back to the same allocator and not to delete.
    D3D10::CAllocator::Free(buffer);
}

CDeclarations::CDeclarations() : m_SharedMemory(std::make_unique<SSharedMemoryRecord[]>(kMaxSharedMemory))
{
    // Phase 0 must exist before Initialize runs, since ResetPhase writes through Phase().
    m_Phases[0] = std::make_unique<SPhase>();
    Initialize();
}

CDeclarations::~CDeclarations() = default;

// Before AssignTempSlots this is the count from SetAllocatedTempCount. Afterwards it also covers
// the scratch, stage and low system-value registers, but not the indexable arrays.
uint32_t CDeclarations::GetAllocatedTempCount()
{
    return Phase().TempCount;
}

// One more than the highest declared array needs. The extra number is one that GetTempSlot takes
// as addressing the whole register file.
uint32_t CDeclarations::GetTempLimit()
{
    return Phase().IndexableTempCount + 1;
}

// Returns one size for each array number below GetTempLimit. The caller owns the block, which
// comes from CAllocator, and nothing here keeps the pointer.
uint32_t* CDeclarations::GetTempArraySizes()
{
    uint32_t limit = GetTempLimit();
    auto* sizes = static_cast<uint32_t*>(D3D10::CAllocator::Allocate(size_t{limit} * sizeof(uint32_t)));
    if (!sizes) {
        throw std::bad_alloc();
    }
    for (uint32_t x = 0; x < limit; ++x) {
        sizes[x] = GetTempArraySize(static_cast<int32_t>(x));
    }
    return sizes;
}

uint32_t CDeclarations::GetShaderStage()
{
    return m_StageKind;
}

void CDeclarations::Initialize()
{
    m_Target = nullptr;
    m_StageKind = kNoStage;
    m_OptionBits = 0;
    m_InputVertexCount = 0;
    // The buffer belongs to the compile that declared it; a table that is set up again gives it back.
    m_ImmediateConstantBuffer.reset();
    m_ImmediateConstantBufferSize = 0;
    std::fill(std::begin(m_Resources), std::end(m_Resources), SViewEntry{});
    std::fill(std::begin(m_UnorderedAccessViews), std::end(m_UnorderedAccessViews), SViewEntry{});
    m_BuiltInShader = false;
    m_DoublePrecision = false;
    // Holds until a resource other than number 0 is declared, so it is also true for a shader with
    // no resources.
    m_FirstResourceOnly = true;
    m_ScratchTempClaimed = false;
    // Phase 0 has to be current before the ResetPhase call below, which clears the current phase
    // alone. Other phases that exist keep their records until ResetPhase runs while they are
    // current.
    m_CurrentPhase = 0;
    m_LabelCount = 0;
    m_FunctionBodyCount = 0;
    for (std::vector<uint32_t>& tables : m_Interfaces) {
        tables.clear();
    }
    m_FunctionTables.clear();
    m_GsInstanceIdRegister = m_DomainPointRegister = kNoRegister;
    m_ThreadIdRegister = m_ThreadGroupIdRegister = kNoRegister;
    m_ThreadIdInGroupRegister = m_ThreadIdInGroupFlattenedRegister = kNoRegister;
    m_SharedMemoryCount = 0;
    std::fill_n(m_SharedMemory.get(), kMaxSharedMemory, SSharedMemoryRecord{});
    std::fill(std::begin(m_ThreadGroupSize), std::end(m_ThreadGroupSize), 0u);
    ResetPhase();
}

void CDeclarations::Clear()
{
    m_ImmediateConstantBuffer.reset();
    Initialize();
}

void CDeclarations::ResetPhase()
{
    SPhase& phase = Phase();
    phase.TempCount = phase.LowReservedCount = phase.IndexableTempCount = phase.TotalRegisterCount = 0;
    phase.LargestIndexMask = phase.IndexPad = 0;
    phase.ScratchRegister = phase.OutputControlPointIdRegister = kNoRegister;
    phase.ForkInstanceIdRegister = phase.JoinInstanceIdRegister = phase.PrimitiveIdRegister = kNoRegister;
    phase.InstanceCount = 1;
    std::fill(std::begin(phase.Temps), std::end(phase.Temps), STempRecord{});
}

// A phase is created the first time it is entered. Going back to one finds its temps and registers
// as they were left.
void CDeclarations::SetCurrentPhase(uint32_t phase)
{
    RequireBelow(phase, kMaxPhases);
    if (!m_Phases[phase]) {
        m_Phases[phase] = std::make_unique<SPhase>();
    }
    m_CurrentPhase = phase;
}

void CDeclarations::SetShaderStage(uint32_t kind)
{
    m_StageKind = kind;
}

void CDeclarations::SetBuiltInShader(bool flag)
{
    m_BuiltInShader = flag;
}

// The pointer is borrowed, so the target has to outlive the calls that ask for its kind or width.
void CDeclarations::SetTarget(const CodeGenMode* target)
{
    m_Target = target;
}

void CDeclarations::SetOptionBits(uint32_t bits)
{
    m_OptionBits = bits;
}

void CDeclarations::SetPrecisionMode(bool first, bool second)
{
    // Without second the mode is 0 whatever first says; second alone gives 1 and both give 2.
    m_PrecisionMode = second ? (first ? 2 : 1) : 0;
}

void CDeclarations::SetLabelCount(uint32_t count)
{
    m_LabelCount = count;
}

// Has to come before AssignTempSlots, which numbers its own registers from this count.
void CDeclarations::SetAllocatedTempCount(uint32_t count)
{
    Phase().TempCount = count;
}

void CDeclarations::DeclareTemp(uint32_t array, uint32_t registers)
{
    RequireBelow(array, kMaxIndexableTemps);
    SPhase& phase = Phase();
    // First starts at 0, so End equals the size until AssignTempSlots shifts both. Their
    // difference stays the size throughout, which is what GetTempArraySize relies on.
    phase.Temps[array] = STempRecord{0, static_cast<int32_t>(registers)};
    // Arrays can arrive in any order and with gaps: declaring only array 3 makes the count 4.
    phase.IndexableTempCount = std::max(phase.IndexableTempCount, array + 1);
    phase.LargestIndexMask = std::max(phase.LargestIndexMask, IndexMaskFor(registers));
    // A masked byte index can run past the array's own end: 5 registers take 80 bytes, yet a mask
    // of 127 lets the index reach byte 127. The pad, 128 bytes here, gives such an access room
    // behind the last register.
    phase.IndexPad = phase.LargestIndexMask == 0 ? 0 : phase.LargestIndexMask + 1;
}

void CDeclarations::DeclareResource(uint32_t index, uint8_t dimension, uint32_t value)
{
    RequireBelow(index, kMaxResources);
    m_Resources[index] = SViewEntry{dimension, value};
    if (index != 0) {
        m_FirstResourceOnly = false;
    }
}

void CDeclarations::DeclareUnorderedAccessView(uint32_t index, uint8_t dimension, uint32_t value)
{
    RequireBelow(index, kMaxUnorderedAccessViews);
    m_UnorderedAccessViews[index] = SViewEntry{dimension, value};
}

void CDeclarations::DeclareSharedMemory(uint32_t index, uint8_t dimension, uint32_t count, uint32_t stride)
{
    RequireBelow(index, kMaxSharedMemory);
    // Until AssignTempSlots places the block, End is its size in bytes: 16 elements with a stride
    // of 4 give 64.
    m_SharedMemory[index] = SSharedMemoryRecord{0, count * stride, stride, count, dimension};
    m_SharedMemoryCount = std::max(m_SharedMemoryCount, index + 1);
}

// A call names any element of an array as its interface, fp# and the array index adding up to the element (Direct3D
// 11.3, 22.7.19: fp4[2] and fp5[1] of an array fp4[4] are one), so every element lists the array's tables.
void CDeclarations::DeclareInterface(uint32_t index, uint32_t arraySize, const uint32_t* tables, uint32_t count)
{
    const uint32_t elements = std::max(arraySize, 1u);
    // The last element is checked in 64 bits, so a large index and array size cannot wrap back
    // into range. An array size of 0 counts as a single element.
    RequireBelow(uint64_t{index} + elements - 1, kMaxInterfaces);
    for (uint32_t element = index; element < index + elements; ++element) {
        m_Interfaces[element].assign(tables, tables + count);
    }
}

void CDeclarations::DeclareFunctionTable(uint32_t table, const uint32_t* bodies, uint32_t count)
{
    // Table numbers are keys and may be sparse. Declaring a number again replaces its bodies.
    m_FunctionTables[table].assign(bodies, bodies + count);
}

void CDeclarations::DeclareFunctionBody(uint32_t body)
{
    // Tracks the highest body number plus one, not the number of declarations, so repeats and gaps
    // do no harm.
    m_FunctionBodyCount = std::max(m_FunctionBodyCount, body + 1);
}

void CDeclarations::SetPhaseInstanceCount(uint32_t count)
{
    Phase().InstanceCount = count;
}

void CDeclarations::SetInputVertexCount(uint32_t count)
{
    m_InputVertexCount = count;
}

void CDeclarations::SetThreadGroupSize(const uint32_t size[3])
{
    std::copy(size, size + 3, m_ThreadGroupSize);
}

void CDeclarations::SetImmediateConstantBuffer(const void* data, uint32_t bytes)
{
    auto* buffer = static_cast<uint8_t*>(D3D10::CAllocator::Allocate(bytes));
    if (!buffer && bytes != 0) {
        throw std::bad_alloc();
    }
    if (bytes != 0) {
        std::memcpy(buffer, data, bytes);
    }
    // The old buffer is released only once the new copy is complete, so a failed allocation leaves
    // the previous contents and size in place.
    m_ImmediateConstantBuffer.reset(buffer);
    m_ImmediateConstantBufferSize = bytes;
}

void CDeclarations::SetDoublePrecision(bool flag)
{
    m_DoublePrecision = flag;
}

// Lays out the current phase as low system values, then r0 and up, then scratch and stage
// registers, then the arrays. A hull shader with 5 temps gets scratch 5 and ID registers 6 to 8;
// adding the one low register makes TempCount 10, so an array of 4 registers occupies 10 to 13 and
// the total is 14. It has to run once after the phase's declarations, because each run raises
// TempCount again.
void CDeclarations::AssignTempSlots()
{
    SPhase& phase = Phase();
    // This and the stage registers below are numbered relative to r0. GetTempSlot adds
    // LowReservedCount when it is given a negative array number.
    phase.ScratchRegister = phase.TempCount++;
    if (IsStage(m_StageKind, Stage::Hull)) {
        phase.OutputControlPointIdRegister = phase.TempCount++;
        phase.ForkInstanceIdRegister = phase.TempCount++;
        phase.JoinInstanceIdRegister = phase.TempCount++;
    } else if (IsStage(m_StageKind, Stage::Geometry)) {
        m_GsInstanceIdRegister = phase.TempCount++;
    }
    phase.LowReservedCount = 0;
    if (HasPrimitiveIdRegister(m_StageKind)) {
        phase.PrimitiveIdRegister = LowRegister::PrimitiveId;
        phase.LowReservedCount = 1;
    }
    if (IsStage(m_StageKind, Stage::Domain)) {
        m_DomainPointRegister = LowRegister::DomainPoint;
        // Raises the count of 1 set just above, since the domain point sits in register 1, right
        // behind the primitive ID.
        phase.LowReservedCount = 2;
    } else if (IsStage(m_StageKind, Stage::Compute)) {
        m_ThreadIdRegister = LowRegister::ThreadId;
        m_ThreadGroupIdRegister = LowRegister::ThreadGroupId;
        m_ThreadIdInGroupRegister = LowRegister::ThreadIdInGroup;
        m_ThreadIdInGroupFlattenedRegister = LowRegister::ThreadIdInGroupFlattened;
        phase.LowReservedCount = 4;
    }
    // From here on TempCount is an absolute register number, the first one free for the arrays.
    phase.TempCount += phase.LowReservedCount;

    uint32_t position = phase.TempCount;
    for (uint32_t x = 0; x < phase.IndexableTempCount; ++x) {
        STempRecord& record = phase.Temps[x];
        // A gap in the array numbers has no registers and must not move the position.
        if (record.First == kUnsetPosition) {
            continue;
        }
        int32_t registers = record.End - record.First;
        record.First = static_cast<int32_t>(position);
        record.End = record.First + registers;
        position = static_cast<uint32_t>(record.End);
    }
    phase.TotalRegisterCount = position;

    if (IsStage(m_StageKind, Stage::Compute)) {
        uint32_t offset = 0;
        for (uint32_t g = 0; g < m_SharedMemoryCount; ++g) {
            SSharedMemoryRecord& record = m_SharedMemory[g];
            if (record.Offset == kUnsetPosition) {
                continue;
            }
            // End still holds the size at this point and becomes an absolute end below. Blocks of
            // 64 and 128 bytes therefore land at offsets 0 and 64, with ends at 64 and 192.
            uint32_t size = record.End;
            record.Offset = static_cast<int32_t>(offset);
            record.End = offset + size;
            offset = record.End;
        }
    }
}

uint32_t CDeclarations::GetDeclaredTempCount() const
{
    return Phase().IndexableTempCount;
}

uint32_t CDeclarations::GetTotalTempRegisterCount() const
{
    return Phase().TotalRegisterCount;
}

uint32_t CDeclarations::GetTempArraySize(int32_t array) const
{
    if (array < 0 || static_cast<uint32_t>(array) >= kMaxIndexableTemps) {
        return 0;
    }
    const STempRecord& record = Phase().Temps[array];
    return static_cast<uint32_t>(record.End - record.First);
}

// Slots count components, four to a register, so register 3 component 2 is slot 14.
uint32_t CDeclarations::GetTempSlot(int32_t array, uint32_t reg, uint32_t component) const
{
    const SPhase& phase = Phase();
    auto index = static_cast<uint32_t>(array);
    // The two numbers just past the declared arrays address the register file directly, with reg
    // already absolute.
    if (array >= 0 && (index == phase.IndexableTempCount || index == phase.IndexableTempCount + 1)) {
        return reg * 4 + component;
    }
    if (array >= 0) {
        RequireBelow(index, kMaxIndexableTemps);
        return (static_cast<uint32_t>(phase.Temps[index].First) + reg) * 4 + component;
    }
    // A negative array means an ordinary temp, relative to r0, which lies above the low registers.
    return (phase.LowReservedCount + reg) * 4 + component;
}

uint32_t CDeclarations::GetTempStorageSize() const
{
    uint32_t width = GetSimdWidth();
    if (width != 1 && width != 4 && width != 8) {
        return 0;
    }
    // Sizes are in bytes: 14 registers with a pad of 128 at width 4 need (14 * 16 + 128) * 4 =
    // 1408. With no target set the width is 0, and so is the result.
    return (GetTotalTempRegisterCount() * 16 + Phase().IndexPad) * width;
}

// Gives the mask to apply to a relative index of the given operand type. Zero means that no mask
// is offered, which holds for every operand type in Stage::Tyx.
uint32_t CDeclarations::GetRelativeIndexMask(uint32_t operandType, bool wide) const
{
    if (IsStage(m_StageKind, Stage::Tyx)) {
        return 0;
    }
    switch (operandType) {
    case 1: // input; a geometry shader's vertex index is clamped to its primitive instead
        return wide ? 511 : GetClampedInputVertexCount() != 0 ? 0 : 31;
    case 2: { // output
        bool indexedOutputs = IsStage(m_StageKind, Stage::Vertex) || IsStage(m_StageKind, Stage::Geometry) ||
                              IsStage(m_StageKind, Stage::Hull) || IsStage(m_StageKind, Stage::Domain) ||
                              IsStage(m_StageKind, Stage::BuiltIn);
        return wide && indexedOutputs ? 511 : 0;
    }
    case 3:
        return Phase().LargestIndexMask; // indexable temporary
    case 6:
        return 15; // sampler
    case 7:
        return 0; // resource: the code that reads the table lowers the index to its empty entry
    case 19:
        return 1023; // interface
    case 29:
        return 4095; // this pointer
    default:
        return 0;
    }
}

uint32_t CDeclarations::GetClampedInputVertexCount() const
{
    return IsStage(m_StageKind, Stage::Geometry) ? m_InputVertexCount : 0;
}

uint32_t CDeclarations::GetPhaseInstanceCount() const
{
    return Phase().InstanceCount;
}

uint32_t CDeclarations::GetScratchTemp() const
{
    return Phase().ScratchRegister;
}

uint32_t CDeclarations::GetOutputControlPointIdTemp() const
{
    return Phase().OutputControlPointIdRegister;
}

uint32_t CDeclarations::GetForkInstanceIdTemp() const
{
    return Phase().ForkInstanceIdRegister;
}

uint32_t CDeclarations::GetJoinInstanceIdTemp() const
{
    return Phase().JoinInstanceIdRegister;
}

uint32_t CDeclarations::GetGsInstanceIdTemp() const
{
    return m_GsInstanceIdRegister;
}

// The absolute registers are handed out as relative indices, which wrap below zero.
uint32_t CDeclarations::GetPrimitiveIdTemp() const
{
    // In a hull shader this is 0 - 1 = 0xFFFFFFFF. GetTempSlot adds the LowReservedCount of 1 back
    // in the same 32-bit arithmetic and arrives at register 0.
    return Phase().PrimitiveIdRegister - Phase().LowReservedCount;
}

uint32_t CDeclarations::GetDomainPointTemp() const
{
    return m_DomainPointRegister - Phase().LowReservedCount;
}

uint32_t CDeclarations::GetThreadIdTemp() const
{
    return m_ThreadIdRegister - Phase().LowReservedCount;
}

uint32_t CDeclarations::GetThreadGroupIdTemp() const
{
    return m_ThreadGroupIdRegister - Phase().LowReservedCount;
}

uint32_t CDeclarations::GetThreadIdInGroupTemp() const
{
    return m_ThreadIdInGroupRegister - Phase().LowReservedCount;
}

uint32_t CDeclarations::GetThreadIdInGroupFlattenedTemp() const
{
    return m_ThreadIdInGroupFlattenedRegister - Phase().LowReservedCount;
}

bool CDeclarations::IsPrimitiveIdSlot(uint32_t slot) const
{
    // The primitive ID register belongs to the phase, unlike the domain point and compute
    // registers, so the answer depends on the current phase.
    return HasPrimitiveIdRegister(m_StageKind) && SlotToRegister(slot) == Phase().PrimitiveIdRegister;
}

bool CDeclarations::IsDomainPointSlot(uint32_t slot) const
{
    return IsStageRegister(m_StageKind, Stage::Domain, slot, m_DomainPointRegister);
}

bool CDeclarations::IsThreadIdSlot(uint32_t slot) const
{
    return IsStageRegister(m_StageKind, Stage::Compute, slot, m_ThreadIdRegister);
}

bool CDeclarations::IsThreadGroupIdSlot(uint32_t slot) const
{
    return IsStageRegister(m_StageKind, Stage::Compute, slot, m_ThreadGroupIdRegister);
}

bool CDeclarations::IsThreadIdInGroupSlot(uint32_t slot) const
{
    return IsStageRegister(m_StageKind, Stage::Compute, slot, m_ThreadIdInGroupRegister);
}

bool CDeclarations::IsThreadIdInGroupFlattenedSlot(uint32_t slot) const
{
    return IsStageRegister(m_StageKind, Stage::Compute, slot, m_ThreadIdInGroupFlattenedRegister);
}

bool CDeclarations::IsPerLaneSystemValueSlot(uint32_t slot) const
{
    // The thread group ID is left out on purpose of this list, having its own test in
    // IsThreadGroupIdSlot.
    return IsThreadIdSlot(slot) || IsThreadIdInGroupSlot(slot) || IsThreadIdInGroupFlattenedSlot(slot) ||
           IsPrimitiveIdSlot(slot) || IsDomainPointSlot(slot);
}

uint8_t CDeclarations::GetResourceDimension(uint32_t index) const
{
    return At(m_Resources, kMaxResources, index).Dimension;
}

uint8_t CDeclarations::GetUnorderedAccessViewDimension(uint32_t index) const
{
    return At(m_UnorderedAccessViews, kMaxUnorderedAccessViews, index).Dimension;
}

uint8_t CDeclarations::GetSharedMemoryDimension(uint32_t index) const
{
    return At(m_SharedMemory.get(), kMaxSharedMemory, index).Dimension;
}

uint32_t CDeclarations::GetResourceDeclaration(uint32_t operandType, uint32_t index) const
{
    if (operandType == DUDI::ToNumber(DUDI::OperandType::Resource)) {
        return At(m_Resources, kMaxResources, index).Value;
    }
    if (operandType == DUDI::ToNumber(DUDI::OperandType::UnorderedAccessView)) {
        return At(m_UnorderedAccessViews, kMaxUnorderedAccessViews, index).Value;
    }
    // Operand types other than these two give 0 without a check of the index.
    return 0;
}

uint32_t CDeclarations::GetSharedMemoryOffset(uint32_t index) const
{
    return static_cast<uint32_t>(At(m_SharedMemory.get(), kMaxSharedMemory, index).Offset);
}

uint32_t CDeclarations::GetSharedMemoryStride(uint32_t index) const
{
    return At(m_SharedMemory.get(), kMaxSharedMemory, index).Stride;
}

uint32_t CDeclarations::GetSharedMemoryElementCount(uint32_t index) const
{
    return At(m_SharedMemory.get(), kMaxSharedMemory, index).ElementCount;
}

uint32_t CDeclarations::GetThreadGroupThreadCount() const
{
    return m_ThreadGroupSize[0] * m_ThreadGroupSize[1] * m_ThreadGroupSize[2];
}

uint32_t CDeclarations::GetInterfaceFunctionTableCount(uint32_t index) const
{
    RequireBelow(index, kMaxInterfaces);
    return static_cast<uint32_t>(m_Interfaces[index].size());
}

uint32_t CDeclarations::GetInterfaceFunctionTable(uint32_t index, uint32_t position) const
{
    RequireBelow(index, kMaxInterfaces);
    RequireBelow(position, m_Interfaces[index].size());
    return m_Interfaces[index][position];
}

uint32_t CDeclarations::GetFunctionTableBody(uint32_t table, uint32_t position) const
{
    // Looks the table up without inserting it, which operator[] would do. A table that was not
    // declared is refused like a position past its end.
    auto found = m_FunctionTables.lower_bound(table);
    if (found == m_FunctionTables.end() || found->first != table) {
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultFail);
    }
    RequireBelow(position, found->second.size());
    return found->second[position];
}

uint32_t CDeclarations::GetTargetKind() const
{
    // Kind and width both read as 0 until SetTarget has supplied a target.
    return m_Target ? m_Target->Kind : 0;
}

uint32_t CDeclarations::GetSimdWidth() const
{
    return m_Target ? m_Target->Width : 0;
}

} // namespace WGFShaderCompiler
