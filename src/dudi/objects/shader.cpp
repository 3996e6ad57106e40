/*
 * Turns a shader's decoded instructions into the facts the pipeline runs on: slots used, register
 * declarations, tessellator and geometry settings, and the lane width. Each derived analysis first
 * runs its base class's walk and then makes its own over the same records. The copy builders and
 * the geometry lane width read the finished declarations, so analysis has to come before them.
 * Copy routines are described as a descriptor list and compiled by a generator borrowed from the
 * state manager. CCodeBlockSet holds the blocks that generated lane code is written to and gives
 * out their entry addresses.
 */
#include "dudi/objects/shader.h"

#include "brisk/interface/code_container.h"
#include "brisk/interface/decoded_instruction.h"
#include "brisk/interface/input_primitives.h"
#include "brisk/interface/opcodes.h"
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/geometry/geometry_topology.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/release.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/settings.h"
#include "dudi/pipeline/vertex_record.h"
#include "dudi/tessellator/tess_fixed_point.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <span>

namespace DUDI {

namespace {

// The register bytes a lane group of a geometry shader can hold per vertex set: beyond this it runs one lane.
constexpr uint32_t kLaneRegisterBudget = 64;
// Both ends belong to the range, which GetLaneWidth of the geometry shader tests against the
// declared output topology.
constexpr uint32_t kFirstPatchTopology = 33;
constexpr uint32_t kLastPatchTopology = 64;
constexpr uint32_t kMaxPatchControlPoints = 32;

constexpr bool IsBetween(uint32_t value, uint32_t first, uint32_t last)
{
    return value >= first && value <= last;
}

// Serves enumeration bounds. The casts to uint32_t make the inner call choose the plain overload
// above, which wins over a template on an exact match, so this does not call itself.
template <typename TCode>
constexpr bool IsBetween(uint32_t value, TCode first, TCode last)
{
    return IsBetween(value, static_cast<uint32_t>(first), static_cast<uint32_t>(last));
}

using WGFShaderCompiler::InputPrimitiveVertices;
using WGFShaderCompiler::kFirstPatchPrimitive;
using WGFShaderCompiler::kLastPatchPrimitive;
using WGFShaderCompiler::Opcode;
using WGFShaderCompiler::ToNumber;

constexpr uint32_t kFirstTessFactorValue = kFirstTessFactorName;

Opcode OpcodeOf(const DecodedInstruction& record)
{
    return static_cast<Opcode>(record.Opcode);
}

// Reads the immediate part alone; a relative index also adds a register value known at run time,
// which IsRelative has to detect separately.
uint32_t FirstIndex(const SDecodedOperand& operand)
{
    return static_cast<uint32_t>(operand.Indices[0].Immediate);
}

bool IsRelative(const SDecodedOperand& operand, uint32_t index)
{
    const auto representation = static_cast<IndexRepresentation>(operand.Representations[index]);
    return representation == IndexRepresentation::Relative ||
           representation == IndexRepresentation::Immediate32PlusRelative;
}

// The x to w bits of a mask-mode operand, as the element declarations keep them.
uint32_t ComponentMask(const SDecodedOperand& operand)
{
    return (operand.GetMask() >> 4) & 0xF;
}

// The register of an input: per-vertex inputs of the geometry and hull stages carry the vertex first.
uint32_t InputRegister(const SDecodedOperand& operand)
{
    return static_cast<uint32_t>(operand.IndexDimension == 2 ? operand.Indices[1].Immediate
                                                             : operand.Indices[0].Immediate);
}

// Null records give an empty span whatever the count, so the analysis loops need no null test of
// their own.
std::span<const DecodedInstruction> Records(const DecodedInstruction* records, uint32_t count)
{
    return {records, records ? count : 0};
}

// Wider than SampleKindOf: comparison, bias and gather forms mark the shader as using resources
// but leave no mark in the sampler-usage table.
bool IsSampleOrGather(Opcode opcode)
{
    switch (opcode) {
    case Opcode::Sample:
    case Opcode::SampleC:
    case Opcode::SampleCLz:
    case Opcode::SampleL:
    case Opcode::SampleD:
    case Opcode::SampleB:
    case Opcode::Gather4:
    case Opcode::Gather4C:
    case Opcode::Gather4Po:
    case Opcode::Gather4PoC:
        return true;
    default:
        return false;
    }
}

bool ReadsResourceWithoutSampler(Opcode opcode)
{
    switch (opcode) {
    case Opcode::Ld:
    case Opcode::LdMs:
    case Opcode::ResInfo:
    case Opcode::SamplePos:
    case Opcode::SampleInfo:
    case Opcode::BufInfo:
    case Opcode::LdUavTyped:
    case Opcode::LdRaw:
    case Opcode::LdStructured:
        return true;
    default:
        return false;
    }
}

// The sampler-usage kind of a sampling opcode; kSampleKinds for the forms the table does not keep.
uint32_t SampleKindOf(Opcode opcode)
{
    // These numbers are the form index of m_SamplerUsage, which CSampler::CompileSamplerShaders
    // turns into a shader kind; renumbering them here would make it build the wrong shaders.
    switch (opcode) {
    case Opcode::SampleL:
        return 0;
    case Opcode::SampleD:
        return 1;
    case Opcode::Sample:
        return 2;
    default:
        return kSampleKinds;
    }
}

bool IsEmit(Opcode opcode)
{
    return opcode == Opcode::Emit || opcode == Opcode::EmitThenCut || opcode == Opcode::EmitStream ||
           opcode == Opcode::EmitThenCutStream;
}

bool IsCut(Opcode opcode)
{
    return opcode == Opcode::Cut || opcode == Opcode::EmitThenCut || opcode == Opcode::CutStream ||
           opcode == Opcode::EmitThenCutStream;
}

// A vertex record begins with two 16-byte header entries; register r is entry r + 2.
constexpr uint32_t kNoComponent = 4;

// The defaults mean that the value was not found; callers test Register against kNotDeclared
// before they use Component.
struct SSystemValueAt {
    uint32_t Register = kNotDeclared;
    uint32_t Component = kNoComponent;
};

// The register holding a system value and its highest component with it.
SSystemValueAt FindSystemValue(const SElementDeclaration& declaration, SystemValue value)
{
    SSystemValueAt found;
    // The scan does not stop at a match, so the last one wins. A position spread over x to w of
    // register 3 gives {3, 3}, which is why callers that copy a whole position use the register
    // and start at component 0.
    for (uint32_t element = 0; element < kDeclarationRegisters; ++element) {
        for (uint32_t component = 0; component < 4; ++component) {
            if (declaration.Elements[element].SystemValues[component] == ToNumber(value)) {
                found = {element, component};
            }
        }
    }
    return found;
}

// Passes the generator's result through; the callers treat nonzero as failure and return it
// unchanged.
uint32_t CompileWithPooledGenerator(const SCopyDescriptorList& list, SCopyRoutine& target)
{
    CBorrowed<CCopyCodeGenerator> generator(GetStateManager().m_CopyGenerators);
    return generator->CompileCopyRoutine(&list, target);
}

} // namespace

// Deletes the blocks of lanes 1 and up, which m_Blocks owns. Lane 0 runs in m_Current, which is
// not deleted here.
CCodeBlockSet::~CCodeBlockSet()
{
    for (WGFShaderCompilerEncoder::JitCodeBlock*& block : m_Blocks) {
        delete block;
        block = nullptr;
    }
}

SLaneRoutine CCodeBlockSet::Routine()
{
    return {m_Current, 0};
}

// Lane 0 takes m_Current and lane n takes m_Blocks[n - 1], so the array is one shorter than the
// lane count. Entries may still be null before a first compile.
SBroadcastTargets CCodeBlockSet::BroadcastTargets()
{
    SBroadcastTargets targets = {};
    targets.Blocks[0] = m_Current;
    for (uint32_t lane = 1; lane < kBroadcastLanes; ++lane) {
        targets.Blocks[lane] = m_Blocks[lane - 1];
    }
    return targets;
}

// Stores back the blocks of lanes 1 and up, using the same shift by one as BroadcastTargets. The
// old pointers are overwritten and not deleted, and the new ones are deleted by the destructor.
// Lane 0 is not stored back.
void CCodeBlockSet::KeepBroadcastBlocks(const SBroadcastTargets& targets)
{
    for (uint32_t lane = 1; lane < kBroadcastLanes; ++lane) {
        m_Blocks[lane - 1] = targets.Blocks[lane];
    }
}

uint64_t CCodeBlockSet::Entry(uint32_t lane) const
{
    // Lane 0 is the current block and lane 3 is m_Blocks[2]. A lane at or past kBroadcastLanes, or
    // one whose block is null, has entry 0.
    const WGFShaderCompilerEncoder::JitCodeBlock* block = lane == 0                ? m_Current
                                                          : lane < kBroadcastLanes ? m_Blocks[lane - 1]
                                                                                   : nullptr;
    return block ? reinterpret_cast<uint64_t>(block->GetCode()) : 0;
}

CShader::~CShader()
{
    ReleaseAndClear(m_OneLaneProgram);
    ReleaseAndClear(m_LaneProgram);
}

// Slot numbers outside the tables are left out: the runtime validates programs, so only a damaged one has them.
void CShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    // The three dynamic-index flags start afresh at each call; the usage and declaration tables
    // below are added to and not cleared.
    m_DynamicConstantBufferIndex = 0;
    m_DynamicResourceIndex = 0;
    m_DynamicSamplerIndex = 0;
    for (const DecodedInstruction& record : Records(records, count)) {
        // The operand count comes from the record and may exceed the array, so it is clamped to
        // the array's size.
        for (uint32_t i = 0; i < std::min(record.OperandCount, kMaxDecodedOperands); ++i) {
            const SDecodedOperand& operand = record.Operands[i];
            switch (static_cast<OperandType>(operand.Type)) {
            case OperandType::ConstantBuffer:
                // With two indices the first is the buffer slot and the second the constant within
                // it. Only a relative slot counts here: cb0[r1.x] leaves the flag clear.
                if (operand.IndexDimension >= 2 && IsRelative(operand, 0)) {
                    m_DynamicConstantBufferIndex = 1;
                }
                break;
            case OperandType::Resource:
                if (IsRelative(operand, 0)) {
                    m_DynamicResourceIndex = 1;
                }
                break;
            case OperandType::Sampler:
                if (IsRelative(operand, 0)) {
                    m_DynamicSamplerIndex = 1;
                }
                break;
            default:
                break;
            }
        }
        const Opcode opcode = OpcodeOf(record);
        if (ReadsResourceWithoutSampler(opcode)) {
            m_UsesResources = 1;
        } else if (IsSampleOrGather(opcode)) {
            m_UsesResources = 1;
            // For sample, sample_l and sample_d, the opcodes that the usage table keeps, operand 2
            // is the resource and operand 3 the sampler.
            const uint32_t slot = FirstIndex(record.Operands[2]);
            const uint32_t sampler = FirstIndex(record.Operands[3]);
            const uint32_t kind = SampleKindOf(opcode);
            // Relies on the resource declaration coming earlier in the program, since that is what
            // fills m_ResourceDimensions. A slot out of range reads as dimension 0, which has no
            // class.
            const uint32_t dimension = slot < kShaderResourceSlots ? m_ResourceDimensions[slot] : 0;
            const bool hasClass = dimension == kDimensionTexture1D || dimension == kDimensionTexture2D;
            if (kind < kSampleKinds && hasClass && sampler < kShaderSamplerSlots) {
                // A sample_l from a Texture2D through sampler 3 sets [3][0][1]; the same from a
                // Texture1D sets [3][0][0].
                m_SamplerUsage[sampler][kind][dimension == kDimensionTexture2D ? 1 : 0] = 1;
            }
        }
        switch (opcode) {
        case Opcode::DclResource:
        case Opcode::DclResourceRaw:
        case Opcode::DclResourceStructured:
            if (const uint32_t slot = FirstIndex(record.Operands[0]); slot < kShaderResourceSlots) {
                m_ResourceSlotDeclared[slot] = 1;
                // One past the highest declared slot, not the number of declarations: t0 and t5
                // together give 6.
                m_ResourceSlotCount = std::max(m_ResourceSlotCount, slot + 1);
                m_ResourceDimensions[slot] = record.Values[0];
            }
            break;
        case Opcode::DclConstantBuffer:
            if (const uint32_t slot = FirstIndex(record.Operands[0]); slot < kShaderConstantBufferSlots) {
                m_ConstantBufferDeclared[slot] = 1;
            }
            break;
        case Opcode::DclUavTyped:
        case Opcode::DclUavRaw:
        case Opcode::DclUavStructured:
            if (const uint32_t slot = FirstIndex(record.Operands[0]); slot < kShaderUnorderedAccessSlots) {
                m_UnorderedAccessDeclared[slot] = 1;
            }
            break;
        default:
            break;
        }
    }
}

// The default is the pipeline's lane count; compute and geometry shaders override it with a width
// that depends on the program.
uint32_t CShader::GetLaneWidth() const
{
    return GetLaneCount();
}

void CSWCSShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CShader::AnalyzeInstructions(records, count);
    for (const DecodedInstruction& record : Records(records, count)) {
        if (OpcodeOf(record) == Opcode::DclThreadGroup) {
            // The threads of one group: 8 x 8 x 1 gives 64.
            m_ThreadCount = record.Values[0] * record.Values[1] * record.Values[2];
        }
    }
}

uint32_t CSWCSShader::GetLaneWidth() const
{
    // Four lanes need a group that divides evenly, so no lane is left without a thread: 64 threads
    // run four lanes, 6 run one. A count of 0 also passes the test and gives 4.
    return m_ThreadCount % 4 == 0 ? 4 : 1;
}

// Builds the input and output declarations. Both are reset before the walk and finished after it,
// so that a second analysis does not mix with the first; the copy builders depend on the finished
// form.
void CSWGPShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CShader::AnalyzeInstructions(records, count);
    ResetDeclaration(m_InputDeclaration);
    ResetDeclaration(m_OutputDeclaration);
    for (const DecodedInstruction& record : Records(records, count)) {
        const SDecodedOperand& operand = record.Operands[0];
        // Both readings of operand 0 are made for every record, but only the declaration cases
        // below use them. For an input such as v[3][1] the register is 1, and FirstIndex would
        // give the vertex, 3.
        const uint32_t input = InputRegister(operand);
        const uint32_t output = FirstIndex(operand);
        const uint32_t mask = ComponentMask(operand);
        const bool inputInRange = input < kDeclarationRegisters, outputInRange = output < kDeclarationRegisters;
        switch (OpcodeOf(record)) {
        case Opcode::DclInput:
            // The primitive id operand names no element register, so it sets a flag in place of an
            // element. Other operand types, such as patch constants, are passed over; the domain
            // shader collects those in a declaration of its own.
            if (operand.Type == ToNumber(OperandType::InputPrimitiveId)) {
                m_UsesPrimitiveId = 1;
            } else if ((operand.Type == ToNumber(OperandType::Input) ||
                        operand.Type == ToNumber(OperandType::InputControlPoint)) &&
                       inputInRange) {
                DeclareElementMask(m_InputDeclaration, input, mask);
            }
            break;
        case Opcode::DclInputSgv:
        case Opcode::DclInputSiv:
            if (inputInRange) {
                DeclareSystemValue(m_InputDeclaration, input, record.Values[0], mask);
            }
            break;
        case Opcode::DclInputPs:
            if (inputInRange) {
                DeclareElementMask(m_InputDeclaration, input, mask);
                // A plain pixel input carries its interpolation mode in Values[0]. In the
                // system-value forms below that place holds the system value, and the mode moves
                // to Values[1].
                DeclareElementInterpolation(m_InputDeclaration, input, record.Values[0]);
            }
            break;
        case Opcode::DclInputPsSgv:
        case Opcode::DclInputPsSiv:
            if (inputInRange) {
                DeclareSystemValue(m_InputDeclaration, input, record.Values[0], mask);
                DeclareElementInterpolation(m_InputDeclaration, input, record.Values[1]);
            }
            break;
        case Opcode::DclOutput: {
            const uint32_t type = operand.Type;
            const bool depth = type == ToNumber(OperandType::OutputDepth) ||
                               type == ToNumber(OperandType::OutputDepthGreaterEqual) ||
                               type == ToNumber(OperandType::OutputDepthLessEqual);
            if (outputInRange) {
                // A depth output counts as the single component x, whatever its operand's mask
                // says.
                DeclareElementMask(m_OutputDeclaration, output, depth ? 1 : mask);
            }
            break;
        }
        case Opcode::DclOutputSgv:
        case Opcode::DclOutputSiv:
            if (outputInRange) {
                DeclareSystemValue(m_OutputDeclaration, output, record.Values[0], mask);
            }
            break;
        default:
            break;
        }
    }
    FinishDeclaration(m_InputDeclaration);
    FinishDeclaration(m_OutputDeclaration);
}

// The header that the graphics processor reads holds the render-target array index at byte 4 and the viewport index
// at byte 8; the position follows the 16-byte header when there is one.
uint32_t CSWGPShader::BuildOutputHeaderCopy(bool fromOutput)
{
    // Allocated on the heap without exceptions, so running out of memory comes back as a result
    // code and the list is freed on every return path.
    const std::unique_ptr<SCopyDescriptorList> list(new (std::nothrow) SCopyDescriptorList);
    if (!list) {
        return kOutOfMemory;
    }
    list->Clear();
    const SSystemValueAt target = FindSystemValue(m_OutputDeclaration, SystemValue::RenderTargetArrayIndex);
    const SSystemValueAt viewport = FindSystemValue(m_OutputDeclaration, SystemValue::ViewportArrayIndex);
    const SSystemValueAt position = FindSystemValue(m_OutputDeclaration, SystemValue::Position);
    const bool hasTarget = target.Register != kNotDeclared, hasViewport = viewport.Register != kNotDeclared;
    if (hasTarget) {
        // The arguments read as destination offset 4, source entry, source component, and one
        // word. Adding kFirstRegisterEntry steps over the vertex record's own header entries.
        list->Append(0, 4, target.Register + kFirstRegisterEntry, target.Component, 1, CopyKind::Copy);
    }
    if (hasViewport) {
        list->Append(0, 8, viewport.Register + kFirstRegisterEntry, viewport.Component, 1, CopyKind::Copy);
    }
    // A header holds both indices: the one the shader does not write reads zero, as do its first and last words.
    const bool header = hasTarget || hasViewport;
    if (header) {
        if (!hasTarget) {
            list->Append(0, 4, 0, 0, 1, CopyKind::Zero);
        }
        if (!hasViewport) {
            list->Append(0, 8, 0, 0, 1, CopyKind::Zero);
        }
        list->Append(0, 0, 0, 0, 1, CopyKind::Zero);
        list->Append(0, 12, 0, 0, 1, CopyKind::Zero);
    }
    const bool hasPosition = position.Register != kNotDeclared;
    if (hasPosition) {
        // Output registers hold the position at entry r + 2; otherwise it is read from entry 0,
        // the first header entry of the vertex record. With position in o1 and a viewport index in
        // o2.x, bytes 0, 4 and 12 are zero, byte 8 comes from entry 4 component 0, and the
        // position lands at byte 16, taken from entry 3 or entry 0.
        list->Append(0, header ? 16 : 0, fromOutput ? position.Register + kFirstRegisterEntry : 0, 0, 4,
                     CopyKind::Copy);
    }
    SCopyRoutine& routine = fromOutput ? m_OutputPositionCopy : m_HeaderPositionCopy;
    // Either part may be absent, so the size is 0, 16 or 32.
    const uint32_t size = (header ? 16 : 0) + (hasPosition ? 16 : 0);
    // The size field is written only after the compile succeeds; on failure it keeps its earlier
    // value.
    if (const uint32_t result = CompileWithPooledGenerator(*list, routine)) {
        return result;
    }
    (fromOutput ? m_OutputPositionCopySize : m_HeaderPositionCopySize) = size;
    return kSuccess;
}

// Packs every register the pixel shader reads, but its position, one after the other; with `suppliedId` the primitive
// id's word is taken from the register where the pipeline supplies it. Returns the size through `size`.
uint32_t CSWGPShader::BuildPixelCopy(bool suppliedId, SCopyRoutine& routine, uint32_t& size)
{
    const std::unique_ptr<SCopyDescriptorList> list(new (std::nothrow) SCopyDescriptorList);
    if (!list) {
        return kOutOfMemory;
    }
    list->Clear();
    uint32_t offset = 0;
    const uint32_t idOffset = m_InputDeclaration.PrimitiveIdOffset;
    for (uint32_t element = 0; element < kDeclarationRegisters; ++element) {
        const SElementRecord& record = m_InputDeclaration.Elements[element];
        // Position is recognised by its value in component x. A skipped register takes no room, so
        // the registers after it move up in the packed output.
        if (!record.Used || record.ComponentCount == 0 || record.SystemValues[0] == ToNumber(SystemValue::Position)) {
            continue;
        }
        const uint32_t count = record.ComponentCount;
        const uint32_t entry = element + kFirstRegisterEntry;
        // PrimitiveIdOffset is a byte offset over all registers: dividing by the register size
        // gives the register, and the remainder over 4 gives the word. The second test makes sure
        // that word is among those copied.
        if (suppliedId && idOffset / kAttributeRegisterBytes == element &&
            idOffset % kAttributeRegisterBytes / 4 < count) {
            // The words around the id come from the register, the id from the supplied one.
            const uint32_t id = idOffset % kAttributeRegisterBytes / 4;
            // With four components and the id in word 2, words 0 and 1 come from the register,
            // word 2 from the supplied register, and word 3 from the register again. The two tests
            // leave out an empty run when the id is the first or the last word.
            if (id > 0) {
                list->Append(0, offset, entry, 0, id, CopyKind::Copy);
            }
            list->Append(0, offset + 4 * id, kSuppliedPrimitiveIdRegister + kFirstRegisterEntry, id, 1, CopyKind::Copy);
            if (id + 1 < count) {
                list->Append(0, offset + 4 * (id + 1), entry, id + 1, count - id - 1, CopyKind::Copy);
            }
        } else {
            list->Append(0, offset, entry, 0, count, CopyKind::Copy);
        }
        // Packs without padding: a three-component register at offset 0 puts the next one at 12.
        // Both variants advance alike, so an input has the same offset with or without a supplied
        // id.
        offset += 4 * count;
    }
    if (const uint32_t result = CompileWithPooledGenerator(*list, routine)) {
        return result;
    }
    size = offset;
    return kSuccess;
}

// Builds the plain copy into m_HeaderPositionCopy, the field that BuildOutputHeaderCopy fills when
// it reads from the vertex header, so one shader object holds one or the other. The second routine
// is built only when the shader declares a primitive id.
uint32_t CSWGPShader::BuildPixelInputCopy()
{
    if (const uint32_t result = BuildPixelCopy(false, m_HeaderPositionCopy, m_HeaderPositionCopySize)) {
        return result;
    }
    if (m_InputDeclaration.PrimitiveIdOffset == kNotDeclared) {
        return kSuccess;
    }
    // The size is dropped because it equals the one just stored in m_HeaderPositionCopySize; only
    // the source of the id's word differs.
    uint32_t size = 0;
    return BuildPixelCopy(true, m_SuppliedIdInputCopy, size);
}

CVertexShader::~CVertexShader()
{
    // The count is also bounded by the array size, so the walk stays inside the cache even if the
    // count has gone past it.
    for (uint32_t entry = 0; entry < m_FetchCacheCount && entry < kFetchCacheEntries; ++entry) {
        delete m_FetchCache[entry].Program;
        m_FetchCache[entry].Program = nullptr;
    }
}

// The base walk comes first and fills the declarations; this one adds the tessellator settings and
// where each tessellation factor is written.
void CHullShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CSWGPShader::AnalyzeInstructions(records, count);
    m_HasControlPointPhase = 0;
    for (const DecodedInstruction& record : Records(records, count)) {
        const uint32_t value = record.Values[0];
        switch (OpcodeOf(record)) {
        case Opcode::DclOutputSiv:
            if (value >= kFirstTessFactorValue && value < kFirstTessFactorValue + kTessFactorNames) {
                const SDecodedOperand& operand = record.Operands[0];
                // The location is a word index over the output registers, register * 4 plus the
                // component: a factor in x of register 3 is at word 12. Values outside the range
                // of factor names are ordinary outputs, already handled by the base walk.
                m_TessFactorLocations[value - kFirstTessFactorValue] =
                    FirstIndex(operand) * 4 + MaskToComponentIndex(ComponentMask(operand));
            }
            break;
        case Opcode::HsControlPointPhase:
            m_HasControlPointPhase = 1;
            break;
        case Opcode::DclInputControlPointCount:
            m_InputControlPointCount = value;
            break;
        case Opcode::DclOutputControlPointCount:
            m_OutputControlPointCount = value;
            break;
        case Opcode::DclTessellatorDomain:
            m_Domain = value;
            break;
        case Opcode::DclTessellatorPartitioning:
            m_Partitioning = value;
            break;
        case Opcode::DclTessellatorOutputPrimitive:
            m_OutputPrimitive = value;
            break;
        case Opcode::DclHsMaxTessFactor:
            // The record holds the float's bits, not a number to convert: 0x42800000 means 64.0.
            m_MaxTessFactor = std::bit_cast<float>(value);
            break;
        default:
            break;
        }
    }
}

// Checks that the declared settings lie in their ranges, ends included. An input patch needs 1 to
// 32 control points, whereas an output count of 0 is accepted.
bool CHullShader::DeclaresATessellator() const
{
    return IsBetween(m_Domain, TessDomain::Isoline, TessDomain::Quad) &&
           IsBetween(m_Partitioning, TessPartitioning::Integer, TessPartitioning::FractionalEven) &&
           IsBetween(m_OutputPrimitive, TessOutputPrimitive::Point, TessOutputPrimitive::TriangleCcw) &&
           IsBetween(m_InputControlPointCount, 1, kMaxPatchControlPoints) &&
           m_OutputControlPointCount <= kMaxPatchControlPoints;
}

// False when the program declared no control point count or one above 32.
bool CDomainShader::DeclaresItsPatch() const
{
    return IsBetween(m_InputControlPointCount, 1, kMaxPatchControlPoints);
}

// Collects patch constants apart from the control point inputs, because both number their
// registers from 0 and would collide in one declaration.
void CDomainShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CSWGPShader::AnalyzeInstructions(records, count);
    ResetDeclaration(m_PatchConstantDeclaration);
    for (const DecodedInstruction& record : Records(records, count)) {
        const Opcode opcode = OpcodeOf(record);
        const SDecodedOperand& operand = record.Operands[0];
        if ((opcode == Opcode::DclInput || opcode == Opcode::DclInputSiv) &&
            operand.Type == ToNumber(OperandType::InputPatchConstant)) {
            // InputRegister serves here too: a patch constant has one index, so that index is the
            // register.
            if (const uint32_t element = InputRegister(operand); element < kDeclarationRegisters) {
                DeclareElementMask(m_PatchConstantDeclaration, element, ComponentMask(operand));
            }
        } else if (opcode == Opcode::DclInputControlPointCount) {
            m_InputControlPointCount = record.Values[0];
        }
    }
    FinishDeclaration(m_PatchConstantDeclaration);
}

// One walk keeps the conditional depth (if and switch), the nesting depth (those and loops) and the loop depth. A
// program whose lanes could emit different numbers of vertices runs one lane at a time: one that declares an
// instance count, emits or cuts inside a loop, or may return before an emit.
void CGeometryShader::AnalyzeInstructions(const DecodedInstruction* records, uint32_t count)
{
    CSWGPShader::AnalyzeInstructions(records, count);
    const std::span<const DecodedInstruction> program = Records(records, count);
    int32_t conditional = 0, nesting = 0, loops = 0;
    bool returnedEarly = false;
    // A cut ends the program's last strip when it is the last instruction or only the final return follows it;
    // any other cut starts a new strip that the lanes' records must keep apart, whether or not a later cut ends
    // the program.
    const auto endsProgram = [&program](size_t index) {
        // In a program of 10 instructions, a cut at index 9 ends it, and so does one at index 8
        // when index 9 is ret. A cut at index 8 followed by another cut does not.
        return index + 1 == program.size() || (index + 2 == program.size() && OpcodeOf(program.back()) == Opcode::Ret);
    };
    for (size_t index = 0; index < program.size(); ++index) {
        const DecodedInstruction& record = program[index];
        const Opcode opcode = OpcodeOf(record);
        const bool last = index + 1 == program.size();
        if (loops > 0 && (IsEmit(opcode) || IsCut(opcode))) {
            m_NeedsOneLane = 1;
        }
        // Tested before the switch updates returnedEarly, so it concerns emits that come after a
        // conditional return, not those before it.
        if (returnedEarly && IsEmit(opcode)) {
            m_NeedsOneLane = 1;
        }
        switch (opcode) {
        case Opcode::Call:
        case Opcode::CallC:
        case Opcode::Label:
            // m_SimpleProgram is only cleared in this walk, never set, so one disqualifying
            // instruction is enough.
            m_SimpleProgram = 0;
            break;
        case Opcode::Cut:
            m_CutsInsideConditionals += conditional >= 1 ? 1 : 0;
            m_CutBeforeEnd |= endsProgram(index) ? 0 : 1;
            m_SimpleProgram = 0;
            break;
        case Opcode::Emit:
            // Nesting counts if and switch as well as loops, so an emit inside a plain if also
            // adds to m_EmitsInsideLoops. The loops counter alone tells a real loop.
            if (nesting != 0) {
                ++m_EmitsInsideLoops;
                m_SimpleProgram = 0;
            } else {
                ++m_EmitsOutsideLoops;
            }
            m_EmitsInsideConditionals += conditional >= 1 ? 1 : 0;
            break;
        // Adds to both conditional counters, as an emit followed by a cut would, but leaves the
        // inside and outside loop counters alone.
        case Opcode::EmitThenCut:
            if (conditional >= 1) {
                ++m_EmitsInsideConditionals;
                ++m_CutsInsideConditionals;
            }
            m_CutBeforeEnd |= endsProgram(index) ? 0 : 1;
            m_SimpleProgram = 0;
            break;
        case Opcode::If:
        case Opcode::Switch:
            ++conditional;
            ++nesting;
            break;
        case Opcode::EndIf:
        case Opcode::EndSwitch:
            --conditional;
            --nesting;
            break;
        case Opcode::Loop:
            ++nesting;
            ++loops;
            break;
        case Opcode::EndLoop:
            --nesting;
            --loops;
            break;
        case Opcode::Ret:
        case Opcode::RetC:
            // Any return short of the last instruction makes the program not simple; a conditional
            // one also makes later emits force one lane, since some lanes may already have left.
            if (!last) {
                m_SimpleProgram = 0;
            }
            returnedEarly = returnedEarly || opcode == Opcode::RetC;
            break;
        case Opcode::DclOutputTopology:
            m_OutputTopology = record.Values[0];
            break;
        case Opcode::DclInputPrimitive:
            m_InputPrimitive = record.Values[0];
            break;
        case Opcode::DclMaxOutputVertexCount:
            m_MaxOutputVertexCount = record.Values[0];
            break;
        case Opcode::DclGsInstanceCount:
            m_InstanceCount = record.Values[0];
            // The declaration itself forces one lane, even with an instance count of 1.
            m_NeedsOneLane = 1;
            break;
        case Opcode::EmitStream:
        case Opcode::CutStream:
        case Opcode::EmitThenCutStream:
            if (record.OperandCount >= 1) {
                m_UsesStreamInstructions = 1;
            }
            break;
        default:
            for (uint32_t i = 0; i < std::min(record.OperandCount, kMaxDecodedOperands); ++i) {
                const SDecodedOperand& operand = record.Operands[i];
                // The first index of a geometry input is the vertex, so v[r0.x][1] sets the flag:
                // lanes could then read different vertices.
                if (operand.Type == ToNumber(OperandType::Input) && operand.IndexDimension >= 1 &&
                    IsRelative(operand, 0)) {
                    m_DynamicInputIndex = 1;
                }
            }
            break;
        }
    }
}

// Only the success of OutputKind matters here; the local variable is there to receive the kind and
// is then dropped. An input primitive with no vertices is refused.
bool CGeometryShader::DeclaresItsPrimitives() const
{
    GeometryOutput output = GeometryOutput::Points;
    return InputPrimitiveVertices(m_InputPrimitive) != 0 && GeometryTopology::OutputKind(m_OutputTopology, &output);
}

uint32_t CGeometryShader::InputPrimitiveVertexCount() const
{
    return InputPrimitiveVertices(m_InputPrimitive);
}

// Chooses between the full lane count and one lane. It needs the finished declarations and the
// flags of AnalyzeInstructions, so it is meaningful only after the analysis.
uint32_t CGeometryShader::GetLaneWidth() const
{
    // Lanes in a group run the same instructions, so cuts or emits under a condition, or vertices
    // picked at run time, rule the group out.
    const bool divergent = m_DynamicInputIndex || m_CutsInsideConditionals || m_EmitsInsideConditionals;
    // The budget takes 4 per element and vertex: 4 elements and 4 vertices give 64, which still
    // fits, while 6 elements and 3 vertices give 72 and run one lane. More than 4 vertices fail
    // whatever the element count.
    const bool outputTooLarge = m_MaxOutputVertexCount > 4 ||
                                m_OutputDeclaration.ElementCount * m_MaxOutputVertexCount * 4 > kLaneRegisterBudget;
    // The same sum for the input: a triangle with 5 elements per vertex gives 60 and fits, one
    // with 6 gives 72 and does not.
    const bool inputTooLarge =
        m_InputDeclaration.ElementCount * InputPrimitiveVertices(m_InputPrimitive) * 4 > kLaneRegisterBudget;
    const bool patches = (m_OutputTopology >= kFirstPatchTopology && m_OutputTopology <= kLastPatchTopology) ||
                         (m_InputPrimitive >= kFirstPatchPrimitive && m_InputPrimitive <= kLastPatchPrimitive);
    if (!kBuiltInSettings.GeometryLaneBuffers || divergent || outputTooLarge || inputTooLarge ||
        m_UsesStreamInstructions || patches || m_NeedsOneLane) {
        return 1;
    }
    return GetLaneCount();
}

} // namespace DUDI
