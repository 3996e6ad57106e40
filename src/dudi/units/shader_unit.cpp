#include "dudi/units/shader_unit.h"

#include "brisk/interface/code_container.h"
#include "brisk/interface/sample_call_record.h"
#include "brisk/interface/sampling_site.h"
#include "dudi/objects/allocator.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/release.h"
#include "dudi/objects/resource.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/stage_code.h"
#include "dudi/sampler/software_sampler.h"
#include "dudi/units/float_mode.h"
#include "platform/ddi/shaders.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cstring>
#include <mutex>
#include <new>

namespace DUDI {

namespace {

using WGFShaderCompiler::ICodeContainer;
using WGFShaderCompiler::IShaderContext;

// Direct3D's filter, address and comparison codes of the default sampler state.
constexpr uint32_t kFilterMinMagMipLinear = 0x15;
constexpr uint32_t kAddressClamp = 3;
constexpr uint32_t kComparisonNever = 1;

// Stands in for a constant buffer whose zero-padded copy cannot be made, and for a slot without a buffer, so that
// reads at constant positions find zeros instead of memory past the buffer or at address 0.
alignas(64) const uint8_t kZeroConstants[kConstantBufferElementLimit * kConstantBufferElementBytes] = {};

uint64_t Address(const void* pointer)
{
    return reinterpret_cast<uint64_t>(pointer);
}

CShaderResourceView* CreateDefaultView() noexcept
{
    try {
        auto* view = new (std::nothrow) CShaderResourceView;
        if (view) {
            view->InitializeDefault();
        }
        return view;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

template <typename T>
void Delete(T*& object)
{
    delete object;
    object = nullptr;
}

} // namespace

std::array<uint32_t, kInterfaceRecordFields> InterfaceThisRecord(uint32_t data)
{
    D3D11DDIARG_POINTERDATA fields;
    static_assert(sizeof(fields) == sizeof(data));
    std::memcpy(&fields, &data, sizeof(fields));
    return {fields.uCBID, fields.uCBOffset, fields.uBaseTex, fields.uBaseSamp};
}

SSamplerDesc DefaultSamplerDescription()
{
    SSamplerDesc description = {};
    description.Filter = kFilterMinMagMipLinear;
    description.AddressU = kAddressClamp;
    description.AddressV = kAddressClamp;
    description.AddressW = kAddressClamp;
    description.MaxAnisotropy = 1;
    description.ComparisonFunc = kComparisonNever;
    std::fill(std::begin(description.BorderColor), std::end(description.BorderColor), 1.0f);
    description.MinLOD = -FLT_MAX;
    description.MaxLOD = FLT_MAX;
    return description;
}

CShaderUnit::~CShaderUnit()
{
    DestroyMembers();
}

static_assert(WGFShaderCompiler::kEmptyResourceEntry == kShaderResourceSlots);

uint32_t CShaderUnit::Initialize(ShaderUnitStage stage, uint32_t lanes, uint32_t flag)
{
    IShaderContext* scalar = WGFShaderCompiler::CreateShaderContext(static_cast<int32_t>(stage), 1, flag);
    IShaderContext* wide =
        scalar ? WGFShaderCompiler::CreateShaderContext(static_cast<int32_t>(stage), lanes, flag) : nullptr;
    return AttachContexts(scalar, wide);
}

uint32_t CShaderUnit::AttachContexts(IShaderContext* scalar, IShaderContext* lanes)
{
    m_scalarContext = scalar;
    m_laneContext = lanes;
    if (!scalar || !lanes) {
        return kOutOfMemory;
    }
    m_emptyEntry = new (std::nothrow) uint64_t(0);
    m_defaultView = m_emptyEntry ? CreateDefaultView() : nullptr;
    m_defaultUnorderedView = m_defaultView ? CreateDefaultView() : nullptr;
    if (m_defaultUnorderedView) {
        const SSamplerDesc description = DefaultSamplerDescription();
        m_defaultSampler = new (std::nothrow) CSampler(&description);
    }
    if (!m_defaultSampler) {
        return kOutOfMemory;
    }
    for (IShaderContext* context : {scalar, lanes}) {
        // The entry past the last slot stays as it is bound here, empty.
        for (uint32_t slot = 0; slot <= WGFShaderCompiler::kEmptyResourceEntry; ++slot) {
            context->SetShaderResource(slot, m_defaultView->GetViewRecord(), m_emptyEntry);
        }
        for (uint32_t slot = 0; slot < kShaderUnorderedAccessSlots; ++slot) {
            context->SetUnorderedAccessView(slot, m_defaultUnorderedView->GetViewRecord());
        }
        for (uint32_t slot = 0; slot < kShaderSamplerSlots; ++slot) {
            context->SetSampler(slot, Address(m_defaultSampler->GetRecord()));
        }
    }
    return 0;
}

void CShaderUnit::DestroyMembers()
{
    for (uint8_t*& copy : m_constantBufferCopies) {
        FreeAligned64(copy);
        copy = nullptr;
    }
    ReleaseAndClear(m_scalarContext);
    ReleaseAndClear(m_laneContext);
    m_currentContext = nullptr;
    Delete(m_defaultView);
    Delete(m_defaultUnorderedView);
    Delete(m_defaultSampler);
    Delete(m_emptyEntry);
}

uint64_t CShaderUnit::SetShader(const SStageBinding& binding, uint32_t selector)
{
    if (!binding.Shader) {
        return 0;
    }
    const CShader& shader = *binding.Shader;
    ICodeContainer* program = (selector & 0xFF) ? shader.m_LaneProgram : shader.m_OneLaneProgram;
    if (!program) {
        return 0;
    }
    switch (program->GetVectorSize()) {
    case 1:
        Bind(m_scalarContext, shader, *program, binding);
        break;
    case 4:
    case 8:
        Bind(m_laneContext, shader, *program, binding);
        break;
    default:
        break;
    }
    m_entryPoint = Address(program->GetCode());
    return m_entryPoint;
}

void CShaderUnit::Bind(IShaderContext* context, const CShader& shader, ICodeContainer& program,
                       const SStageBinding& binding)
{
    m_currentContext = context;
    BindInterfaces(binding);
    BindConstantBuffers(shader, program, binding);
    context->SetIcbValue(program.GetConstantData());
    if (shader.m_UsesResources) {
        PrepareCode(binding, context->GetSimdWidth());
        BindSamplers(binding);
        BindViews(shader, binding);
    }
    BindSamplingSites(program, binding);
    m_contextRecord = context->GetContextRecord(0);
}

// Each interface slot's field holds the function table of the instance bound to it, which the program's dispatch
// switches on; its "this" register holds where the instance keeps its data, which the bodies read. Both are repeated
// in every lane of the context. The runtime may bind fewer instances than the program has slots; the slots left over
// hold no table, as on the hardware path, and neither table 0 nor what an earlier binding left in them.
void CShaderUnit::BindInterfaces(const SStageBinding& binding)
{
    const uint32_t* tables = binding.InterfaceArrays[kInterfaceTables];
    const uint32_t* data = binding.InterfaceArrays[kInterfaceData];
    const uint32_t interfaces =
        tables && data ? std::min(binding.InterfaceCount, WGFShaderCompiler::kMaxInterfaceValues) : 0;
    std::array<uint32_t, WGFShaderCompiler::kMaxInterfaceValues> slots;
    slots.fill(WGFShaderCompiler::kNoFunctionTable);
    std::copy_n(tables, interfaces, slots.begin());
    m_currentContext->SetInterfaceValues(0, slots.data(), static_cast<uint32_t>(slots.size()));
    if (interfaces == 0) {
        return;
    }
    uint8_t* registers = m_currentContext->GetInterfaceThisField();
    if (!registers) {
        return;
    }
    const uint32_t lanes = m_currentContext->GetSimdWidth();
    const size_t registerBytes = size_t{kInterfaceRecordFields} * lanes * sizeof(uint32_t);
    for (uint32_t i = 0; i < interfaces; ++i) {
        const std::array<uint32_t, kInterfaceRecordFields> record = InterfaceThisRecord(data[i]);
        auto* words = reinterpret_cast<uint32_t*>(registers + i * registerBytes);
        for (uint32_t component = 0; component < kInterfaceRecordFields; ++component) {
            std::fill_n(words + component * lanes, lanes, record[component]);
        }
    }
}

// The sampler shaders and view routines that the binding needs are made on its first use, with generators from the
// process pools; a process whose pools were never filled has none to lend, and its views keep reading zeros.
void CShaderUnit::PrepareCode(const SStageBinding& binding, uint32_t lanes)
{
    const CStateManager& manager = GetStateManager();
    if (manager.m_Initialized || manager.m_TexCodeGenerators.Count() != 0) {
        static_cast<void>(PrepareStageCode(binding, lanes));
    }
}

void CShaderUnit::BindConstantBuffers(const CShader& shader, const ICodeContainer& program,
                                      const SStageBinding& binding)
{
    for (uint32_t slot = 0; slot < kShaderConstantBufferSlots; ++slot) {
        if (!shader.m_ConstantBufferDeclared[slot] && !shader.m_DynamicConstantBufferIndex) {
            m_constantBufferElements[slot] = 0;
            continue;
        }
        const CBufferBase* buffer = slot < binding.ConstantBufferCount && binding.ConstantBuffers
                                        ? binding.ConstantBuffers[slot].Buffer
                                        : nullptr;
        BindConstantBuffer(slot, buffer, program.GetMaximum(slot));
    }
}

// A program that reads at a constant position past the buffer's end gets a copy padded with zeros up to that
// element.
void CShaderUnit::BindConstantBuffer(uint32_t slot, const IResource* buffer, int32_t highestElement)
{
    m_constantBufferElements[slot] = 0;
    if (!buffer) {
        m_currentContext->SetConstantBuffer(slot, Address(kZeroConstants), 0);
        return;
    }
    const uint64_t bytes = buffer->GetSubresourceSize(0);
    const auto elements = static_cast<uint32_t>(bytes / kConstantBufferElementBytes);
    const uint64_t data = buffer->GetSubresourceDataOrOverride(0);
    if (highestElement < 0 || static_cast<uint32_t>(highestElement) < elements) {
        m_constantBufferElements[slot] = data ? elements : 0;
        m_currentContext->SetConstantBuffer(slot, data, elements);
        return;
    }
    FreeAligned64(m_constantBufferCopies[slot]);
    const size_t copyBytes = (static_cast<size_t>(highestElement) + 1) * kConstantBufferElementBytes;
    auto* copy = static_cast<uint8_t*>(AllocateAligned64(copyBytes));
    m_constantBufferCopies[slot] = copy;
    if (!copy) {
        m_currentContext->SetConstantBuffer(slot, Address(kZeroConstants), elements);
        return;
    }
    const size_t kept = data ? size_t{elements} * kConstantBufferElementBytes : 0;
    if (kept) {
        std::memcpy(copy, reinterpret_cast<const void*>(data), kept);
    }
    m_constantBufferElements[slot] = data ? elements : 0;
    std::memset(copy + kept, 0, copyBytes - kept);
    m_currentContext->SetConstantBuffer(slot, Address(copy), elements);
}

void CShaderUnit::BindSamplers(const SStageBinding& binding)
{
    for (uint32_t slot = 0; slot < kShaderSamplerSlots; ++slot) {
        CSampler* sampler = slot < binding.SamplerCount && binding.Samplers ? binding.Samplers[slot] : nullptr;
        m_currentContext->SetSampler(slot, Address((sampler ? sampler : m_defaultSampler)->GetRecord()));
    }
}

void CShaderUnit::BindViews(const CShader& shader, const SStageBinding& binding)
{
    const uint32_t declared = shader.m_DynamicResourceIndex
                                  ? kShaderResourceSlots
                                  : std::min(shader.m_ResourceSlotCount, kShaderResourceSlots);
    for (uint32_t slot = 0; slot < declared; ++slot) {
        const SViewEntry* entry = slot < binding.ViewCount && binding.Views ? &binding.Views[slot] : nullptr;
        if (entry && entry->View) {
            // Views are shared by the workers, whose bindings may refresh a view's addresses at once.
            {
                const std::lock_guard lock(entry->View->m_Lock);
                entry->View->UpdateAddresses();
            }
            // The 8 bytes after the view pointer are the entry's extra word that generated code reads.
            m_currentContext->SetShaderResource(slot, entry->View->GetViewRecord(),
                                                reinterpret_cast<const uint64_t*>(&entry->MinLod));
        } else {
            m_currentContext->SetShaderResource(slot, m_defaultView->GetViewRecord(), m_emptyEntry);
        }
    }
}

// A sampling site is a sample at level zero whose coordinates the program may name as constants. The site gets its
// sampler, view and texel offsets, and on a two-dimensional view each axis whose coordinate is known is addressed
// here once; the sampling routine addresses the others itself.
void CShaderUnit::BindSamplingSites(const ICodeContainer& program, const SStageBinding& binding)
{
    uint32_t count = 0;
    const WGFShaderCompiler::SampleCallRecord* records = program.GetGeneratorRecords(&count);
    auto* sites = reinterpret_cast<SamplingSite*>(m_currentContext->GetSampleCoordRecords());
    if (!sites) {
        return;
    }
    for (uint32_t index = 0; index < std::min(count, WGFShaderCompiler::kMaxSampleCallRecords); ++index) {
        SamplingSite& site = sites[index];
        for (SAxisBlock& axis : site.AxisBlock) {
            axis.Done = 0;
        }
        if (records) {
            PrecomputeSite(records[index], binding, site);
        }
    }
}

void CShaderUnit::PrecomputeSite(const WGFShaderCompiler::SampleCallRecord& record, const SStageBinding& binding,
                                 SamplingSite& site)
{
    using WGFShaderCompiler::OperandAddressKind;
    const SViewEntry* entry =
        binding.Views && record.Operand1 < binding.ViewCount ? &binding.Views[record.Operand1] : nullptr;
    CShaderResourceView* view = entry && entry->View ? entry->View : m_defaultView;
    CSampler* sampler =
        binding.Samplers && record.Operand2 < binding.SamplerCount ? binding.Samplers[record.Operand2] : nullptr;
    site.Sampler = &(sampler ? sampler : m_defaultSampler)->GetDescription();
    site.Target = {view->GetViewRecord(), entry ? entry->MinLod : 0.0f, entry ? entry->MinLevel : 0};
    std::memcpy(site.Offsets, &record.Operand4, sizeof(site.Offsets));
    if (view->GetDimension() != kDimensionTexture2D) {
        return;
    }
    for (uint32_t axis = 0; axis < 4; ++axis) {
        const WGFShaderCompiler::OperandAddress& input = record.Inputs[axis];
        float value;
        if (input.Kind == static_cast<uint32_t>(OperandAddressKind::Constant)) {
            std::memcpy(&value, &input.Value, sizeof(value));
        } else if (input.Kind == static_cast<uint32_t>(OperandAddressKind::ConstantBufferElement) &&
                   input.Buffer < kShaderConstantBufferSlots) {
            value = ConstantBufferWord(input.Buffer, input.Offset);
        } else {
            continue;
        }
        PrecomputeSiteAxis(value, site.Offsets, axis, &site);
    }
}

// The word the program's own read of that place gives: the bound buffer's, or 0 past its end as with no buffer.
float CShaderUnit::ConstantBufferWord(uint32_t slot, uint32_t offset) const
{
    const uint64_t data = m_currentContext->GetConstantBuffer(slot);
    float value = 0.0f;
    if (data &&
        uint64_t{offset} + sizeof(value) <= uint64_t{m_constantBufferElements[slot]} * kConstantBufferElementBytes) {
        std::memcpy(&value, reinterpret_cast<const uint8_t*>(data) + offset, sizeof(value));
    }
    return value;
}

CVertexShaderUnit::~CVertexShaderUnit()
{
    DestroyMembers();
}

uint32_t CVertexShaderUnit::InitializeWithAreas(uint32_t lanes, void* fetchedVertices, void* shadedVertices)
{
    if (const uint32_t result = Initialize(ShaderUnitStage::Vertex, lanes, 1)) {
        return result;
    }
    m_scalarContext->SetInputBuffer(0, Address(fetchedVertices));
    m_laneContext->SetInputBuffer(0, Address(fetchedVertices));
    m_laneContext->SetOutputBuffer(0, Address(shadedVertices));
    return 0;
}

CSWCSShaderUnit::~CSWCSShaderUnit()
{
    DestroyMembers();
}

ICodeContainer* CSWCSShaderUnit::Program() const
{
    return m_shader->m_LaneProgram ? m_shader->m_LaneProgram : m_shader->m_OneLaneProgram;
}

bool CSWCSShaderUnit::SetShader(const SComputeBinding* binding)
{
    if (!binding || !binding->Stage.Shader) {
        return false;
    }
    auto* shader = static_cast<CSWCSShader*>(binding->Stage.Shader);
    if (!shader->m_LaneProgram && !shader->m_OneLaneProgram) {
        return false;
    }
    m_shader = shader;
    ICodeContainer* program = Program();
    const uint32_t width = program->GetVectorSize();
    if (width != 1 && width != 4 && width != 8) {
        return true;
    }
    IShaderContext* context = width == 1 ? m_scalarContext : m_laneContext;
    // Without the room for its threads' data, which memory that ran out may have refused, the program cannot run:
    // the dispatch is dropped rather than run over data that is not there.
    if (context->ApplyCodeContainer(program) != 0) {
        return false;
    }
    CShaderUnit::SetShader(binding->Stage, shader->m_LaneProgram ? 1 : 0);
    for (uint32_t slot = 0; slot < kShaderUnorderedAccessSlots; ++slot) {
        if (!shader->m_UnorderedAccessDeclared[slot]) {
            continue;
        }
        CShaderResourceView* view = binding->UnorderedViews[slot];
        if (!view) {
            context->SetUnorderedAccessView(slot, m_defaultUnorderedView->GetViewRecord());
            continue;
        }
        // Typed loads, stores and atomics call the view's routines, which are made for its current layout here; a view
        // whose routines cannot be made reads zeros and keeps nothing, as an unbound one does.
        static_cast<void>(PrepareViewCode(*view));
        SampledTexture* record = view->GetViewRecord();
        if (binding->InitialCounts[slot] != kKeepCounter) {
            record->RecordWord = binding->InitialCounts[slot];
        }
        context->SetUnorderedAccessView(slot, record);
    }
    return true;
}

void CSWCSShaderUnit::RunThreadGroup(const uint32_t groupId[3], uint32_t instance)
{
    const CShaderFloatMode floatMode;
    IShaderContext* context = m_shader->m_LaneProgram ? m_laneContext : m_scalarContext;
    uint8_t* record = context->GetContextRecord(instance);
    context->SetThreadGroupId(groupId, instance);
    RunWithinLoopBound(reinterpret_cast<ShaderEntry>(Program()->GetCode()), record);
}

} // namespace DUDI
