#include "dudi/units/shader_unit.h"

#include "brisk/interface/code_container.h"
#include "brisk/interface/sampling_site.h"
#include "dudi/objects/resource.h"
#include "dudi/sampler/zero_kernels.h"
#include "tests/dudi/support/lent_pools.h"
#include "tests/dudi/support/view_twins.h"
#include "tests/dudi/units/stand_in_context.h"
#include "tests/dudi/units/stand_in_program.h"
#include "tests/support/failing_allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace DUDI {
namespace {

using WGFShaderCompiler::ICodeContainer;
using WGFShaderCompiler::IShaderContext;

// Plays a compiled shader: reads elements 14 to 21 of constant buffer 0, x only, into the record's result.
void ZOQ_MS_ABI ReadConstantsPastSixteen(void* record)
{
    auto& context = *static_cast<SStandInRecord*>(record);
    const auto* elements = reinterpret_cast<const uint32_t(*)[4]>(context.ConstantBuffers[0]);
    for (uint32_t i = 0; i < 8; ++i) {
        context.Result[i] = elements[14 + i][0];
    }
}

struct SDeleteResource {
    void operator()(IResource* resource) const { delete resource; }
};

// A buffer of `elements` 16-byte constants whose x component is 100 + the element's index.
std::unique_ptr<IResource, SDeleteResource> ConstantBuffer(uint32_t elements)
{
    static D3D10DDI_MIPINFO levels[1];
    levels[0] = {elements * 16, 1, 1, elements * 16, 1, 1};
    D3D11DDIARG_CREATERESOURCE description = {};
    description.pMipInfoList = levels;
    description.ResourceDimension = D3D10DDIRESOURCE_BUFFER;
    description.Format = DXGI_FORMAT_UNKNOWN;
    description.SampleDesc = {1, 0};
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.BindFlags = kBindConstantBuffer | 8; // also a vertex buffer, so that it is a plain buffer
    IResource* resource = nullptr;
    EXPECT_EQ(CreateResource(description, &resource), 0u);
    std::unique_ptr<IResource, SDeleteResource> buffer(resource);
    EXPECT_TRUE(buffer->AllocateSubresourceOverride(0));
    auto* data = reinterpret_cast<uint32_t(*)[4]>(buffer->GetSubresourceDataOrOverride(0));
    for (uint32_t i = 0; i < elements; ++i) {
        data[i][0] = 100 + i;
    }
    return buffer;
}

// A shader unit on stand-in contexts, with a binding of one constant buffer and room for four samplers and views.
struct SUnitFixture {
    SUnitFixture()
    {
        EXPECT_EQ(unit.AttachContexts(scalar, lanes), 0u);
        shader.m_OneLaneProgram = &oneLane;
        shader.m_LaneProgram = &fourLanes;
        shader.m_ConstantBufferDeclared[0] = 1;
        binding.Shader = &shader;
        binding.ConstantBuffers = entries;
        binding.ConstantBufferCount = 1;
        binding.Samplers = samplers;
        binding.Views = views;
    }
    ~SUnitFixture()
    {
        shader.m_OneLaneProgram = nullptr;
        shader.m_LaneProgram = nullptr;
    }

    void BindBuffer(IResource* buffer) { entries[0].Buffer = static_cast<CBuffer*>(buffer); }

    CStandInContext* scalar = new CStandInContext(1);
    CStandInContext* lanes = new CStandInContext(4);
    CShaderUnit unit;
    CStandInProgram oneLane{1, 21, ReadConstantsPastSixteen};
    CStandInProgram fourLanes{4, 21, ReadConstantsPastSixteen, 2};
    CVertexShader shader;
    SConstantBufferEntry entries[1] = {};
    CSampler* samplers[4] = {};
    SViewEntry views[4] = {};
    SStageBinding binding = {};
};

std::vector<uint32_t> Result(const CStandInContext& context)
{
    return {std::begin(context.m_record.Result), std::end(context.m_record.Result)};
}

TEST(ShaderUnit, AProgramReadingPastItsConstantBufferReadsZerosThere)
{
    struct SCase {
        uint32_t Elements;
        int32_t Highest;
        bool OwnData;
        std::vector<uint32_t> Expected;
    };
    const SCase cases[] = {
        {16, 21, false, {114, 115, 0, 0, 0, 0, 0, 0}},
        {32, 21, true, {114, 115, 116, 117, 118, 119, 120, 121}},
        {22, 21, true, {114, 115, 116, 117, 118, 119, 120, 121}},
        {18, 21, false, {114, 115, 116, 117, 0, 0, 0, 0}},
    };
    for (const SCase& c : cases) {
        SUnitFixture fixture;
        fixture.oneLane.m_highest = c.Highest;
        const auto buffer = ConstantBuffer(c.Elements);
        fixture.BindBuffer(buffer.get());
        EXPECT_EQ(fixture.unit.SetShader(fixture.binding, 0), reinterpret_cast<uint64_t>(&ReadConstantsPastSixteen));
        fixture.unit.Run();
        EXPECT_EQ(Result(*fixture.scalar), c.Expected) << c.Elements;
        EXPECT_EQ(fixture.scalar->m_record.ConstantBufferSizes[0], c.Elements);
        EXPECT_EQ(fixture.scalar->m_record.ConstantBuffers[0] == buffer->GetSubresourceDataOrOverride(0), c.OwnData);
        EXPECT_EQ(fixture.scalar->m_record.ImmediateConstants, 0x1230u);
    }
}

// Without memory for the padded copy, and for a declared slot that the draw leaves empty, the program still reads
// zeros rather than the memory after the buffer or at address 0.
TEST(ShaderUnit, ConstantsWithoutACopyOrABufferReadAsZeros)
{
    SUnitFixture fixture;
    const auto buffer = ConstantBuffer(16);
    fixture.BindBuffer(buffer.get());
    {
        const ::Test::CFailingAllocation refuseCopy(0);
        fixture.unit.SetShader(fixture.binding, 0);
        EXPECT_TRUE(refuseCopy.Struck());
    }
    EXPECT_NE(fixture.scalar->m_record.ConstantBuffers[0], buffer->GetSubresourceDataOrOverride(0));
    fixture.unit.Run();
    EXPECT_EQ(Result(*fixture.scalar), std::vector<uint32_t>(8, 0));

    fixture.binding.ConstantBufferCount = 0;
    fixture.unit.SetShader(fixture.binding, 0);
    EXPECT_NE(fixture.scalar->m_record.ConstantBuffers[0], 0u);
    EXPECT_EQ(fixture.scalar->m_record.ConstantBufferSizes[0], 0u);
    fixture.unit.Run();
    EXPECT_EQ(Result(*fixture.scalar), std::vector<uint32_t>(8, 0));
}

// A sampler slot the draw leaves empty holds Direct3D's default sampler, never null, in both contexts and after a
// draw that bound fewer samplers than the last.
TEST(ShaderUnit, UnboundSamplerSlotsHoldTheDefaultSampler)
{
    SUnitFixture fixture;
    fixture.shader.m_UsesResources = 1;
    const SSamplerDesc point = {0, 1, 1, 1, 0, 1, 1, {}, 0, 0};
    CSampler bound(&point);
    fixture.samplers[1] = &bound;
    fixture.binding.SamplerCount = 2;
    fixture.unit.SetShader(fixture.binding, 1);
    const SStandInRecord& record = fixture.lanes->m_record;
    EXPECT_EQ(record.Samplers[1], reinterpret_cast<uint64_t>(bound.GetRecord()));
    for (uint32_t slot : {0u, 2u, 15u}) {
        ASSERT_NE(record.Samplers[slot], 0u) << slot;
        const auto* sampler = reinterpret_cast<const SSamplerRecord*>(record.Samplers[slot]);
        EXPECT_EQ(sampler->Description.Filter, 0x15u);
        EXPECT_EQ(sampler->Description.AddressU, 3u);
        EXPECT_EQ(sampler->Description.AddressW, 3u);
        EXPECT_EQ(sampler->Description.MaxAnisotropy, 1u);
        EXPECT_EQ(sampler->Description.ComparisonFunc, 1u);
        EXPECT_EQ(sampler->Description.BorderColor[3], 1.0f);
        EXPECT_EQ(sampler->Description.MaxLOD, FLT_MAX);
        EXPECT_EQ(sampler->Description.MinLOD, -FLT_MAX);
    }
    EXPECT_NE(fixture.scalar->m_record.Samplers[7], 0u);
}

TEST(ShaderUnit, DeclaredViewSlotsBeyondTheBindingHoldTheDefaultView)
{
    SUnitFixture fixture;
    fixture.shader.m_UsesResources = 1;
    fixture.shader.m_ResourceSlotCount = 4;
    CShaderResourceView view;
    view.InitializeDefault();
    fixture.views[1] = {&view, 2.5f, 3};
    fixture.binding.ViewCount = 2;
    fixture.unit.SetShader(fixture.binding, 1);
    const SStandInRecord& record = fixture.lanes->m_record;
    EXPECT_EQ(record.Views[1], view.GetViewRecord());
    EXPECT_EQ(record.ViewWords[1], reinterpret_cast<const uint64_t*>(&fixture.views[1].MinLod));
    // Slots left unbound, and the entry past the last slot that an index past it reads.
    for (uint32_t slot : {0u, 2u, 3u, 100u, WGFShaderCompiler::kEmptyResourceEntry}) {
        EXPECT_EQ(record.Views[slot], fixture.unit.m_defaultView->GetViewRecord()) << slot;
        EXPECT_EQ(*record.ViewWords[slot], 0u) << slot;
    }
}

// Each interface slot takes the function table of its instance, and its "this" register, in every lane, the
// constant buffer (bits 12-15 of the packed data), the offset (0-11), the first texture (20-26) and sampler (16-19).
TEST(ShaderUnit, InterfacesTakeTheTablesAndThisRegistersOfTheirInstances)
{
    SUnitFixture fixture;
    uint32_t tables[2] = {1, 0};
    uint32_t data[2] = {0x07F3'5ABCu | 0x8000'0000u, 0x0010'1001u};
    fixture.binding.InterfaceCount = 2;
    fixture.binding.InterfaceArrays[kInterfaceTables] = tables;
    fixture.binding.InterfaceArrays[kInterfaceData] = data;
    fixture.unit.SetShader(fixture.binding, 1);
    // The slots past the bound instances hold no table.
    std::vector<uint32_t> slots(WGFShaderCompiler::kMaxInterfaceValues, WGFShaderCompiler::kNoFunctionTable);
    slots[0] = 1;
    slots[1] = 0;
    EXPECT_EQ(fixture.lanes->m_interfaceValues, slots);
    EXPECT_TRUE(fixture.scalar->m_interfaceValues.empty());
    const std::vector<uint32_t> expected = {0x5,  0x5, 0x5, 0x5, 0xABC, 0xABC, 0xABC, 0xABC, 0x7F, 0x7F, 0x7F,
                                            0x7F, 0x3, 0x3, 0x3, 0x3,   0x1,   0x1,   0x1,   0x1,  0x1,  0x1,
                                            0x1,  0x1, 0x1, 0x1, 0x1,   0x1,   0x0,   0x0,   0x0,  0x0};
    const std::vector<uint32_t>& registers = fixture.lanes->m_thisRegisters;
    EXPECT_EQ(std::vector<uint32_t>(registers.begin(), registers.begin() + 32), expected);
    EXPECT_EQ(registers[32], 0u);
}

// A binding refreshes each view's addresses from its resource, and gives a view without routines its routines.
TEST(ShaderUnit, BindingAViewRefreshesItsAddressesAndMakesItsRoutines)
{
    Testing::CLentPools pools(nullptr);
    ASSERT_TRUE(pools.Ready());
    SUnitFixture fixture;
    fixture.shader.m_UsesResources = 1;
    fixture.shader.m_ResourceSlotCount = 1;
    const Testing::STwin twin(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 1);
    const Testing::CViewPtr view = Testing::MakeView(
        Testing::TextureView(D3D10DDIRESOURCE_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1), twin.Resource);
    ASSERT_EQ(view->m_NeedsCode, 1);
    view->GetViewRecord()->BaseAddress = 0;
    fixture.views[0] = {view.get(), 0.0f, 0};
    fixture.binding.ViewCount = 1;
    fixture.unit.SetShader(fixture.binding, 1);
    EXPECT_EQ(view->GetViewRecord()->BaseAddress, twin.Data(0));
    EXPECT_EQ(view->m_NeedsCode, 0);
    EXPECT_EQ(fixture.lanes->m_record.Views[0], view->GetViewRecord());
}

// A site's coordinates that are constants or constant-buffer elements are addressed once at binding, on the bound
// view and sampler with the site's offsets: texel floor(8 u) + 1 across and floor(8 v) down, clamped. On a view that
// is not two-dimensional the sampling routine addresses every axis itself.
TEST(ShaderUnit, SamplingSitesAddressTheirKnownAxesOnTwoDimensionalViews)
{
    using WGFShaderCompiler::OperandAddressKind;
    const auto buffer = ConstantBuffer(4);
    const float v = 0.6f;
    std::memcpy(reinterpret_cast<uint8_t*>(buffer->GetSubresourceDataOrOverride(0)) + 16 + 4, &v, 4);
    WGFShaderCompiler::SampleCallRecord site = {};
    site.Operand1 = 0;
    site.Operand2 = 1;
    site.Operand4 = 0x01; // one texel across
    const float u = 0.3f;
    site.Inputs[0].Kind = static_cast<uint32_t>(OperandAddressKind::Constant);
    std::memcpy(&site.Inputs[0].Value, &u, 4);
    site.Inputs[1] = {static_cast<uint32_t>(OperandAddressKind::ConstantBufferElement), 0, 0, 16 + 4};
    site.Inputs[2].Kind = site.Inputs[3].Kind = static_cast<uint32_t>(OperandAddressKind::Unknown);
    SSamplerDesc description = DefaultSamplerDescription();
    description.Filter = 0; // point
    description.MinLOD = 0;
    CSampler sampler(&description);
    for (const D3D10DDIRESOURCE_TYPE dimension : {D3D10DDIRESOURCE_TEXTURE2D, D3D10DDIRESOURCE_TEXTURE3D}) {
        SCOPED_TRACE(dimension);
        SUnitFixture fixture;
        fixture.BindBuffer(buffer.get());
        fixture.fourLanes.m_siteRecords = &site;
        fixture.fourLanes.m_siteCount = 1;
        fixture.shader.m_UsesResources = 1;
        fixture.shader.m_ResourceSlotCount = 1;
        const Testing::STwin twin(dimension, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 1, 0, 0, 8);
        const Testing::CViewPtr view =
            Testing::MakeView(Testing::TextureView(dimension, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1), twin.Resource);
        fixture.views[0] = {view.get(), 0.0f, 0};
        fixture.binding.ViewCount = 1;
        fixture.samplers[1] = &sampler;
        fixture.binding.SamplerCount = 2;
        fixture.unit.SetShader(fixture.binding, 1);
        const SamplingSite& bound = fixture.lanes->m_sites[0];
        EXPECT_EQ(bound.Sampler, &sampler.GetDescription());
        EXPECT_EQ(bound.Target.Texture, view->GetViewRecord());
        EXPECT_EQ(bound.Offsets[0], 1);
        const bool twoDimensional = dimension == D3D10DDIRESOURCE_TEXTURE2D;
        EXPECT_EQ(bound.AxisBlock[0].Done, twoDimensional ? 1 : 0);
        EXPECT_EQ(bound.AxisBlock[1].Done, twoDimensional ? 1 : 0);
        EXPECT_EQ(bound.AxisBlock[2].Done, 0);
        if (twoDimensional) {
            EXPECT_EQ(bound.AxisBlock[0].Coord[0], 3);
            EXPECT_EQ(bound.AxisBlock[1].Coord[0], 4);
        }
    }
}

// Unordered-access slots that nothing binds hold a record with no elements whose loads answer zeros and whose
// stores do nothing.
TEST(ShaderUnit, UnboundUnorderedAccessSlotsHoldAnEmptyRecord)
{
    SUnitFixture fixture;
    for (CStandInContext* context : {fixture.scalar, fixture.lanes}) {
        for (const SampledTexture* record : context->m_record.UnorderedViews) {
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->ElementCount, 0u);
            EXPECT_EQ(record->ArraySize, 0u);
            EXPECT_EQ(record->MipLevels, 0u);
            EXPECT_EQ(record->StoreRoutine, AsViewRoutine(IgnoreStore));
            EXPECT_EQ(record->LoadSlots.Load4, AsViewRoutine(ZeroTexels4));
            EXPECT_EQ(record->LevelRoutine[0], AsViewRoutine(ZeroTexel));
        }
    }
    EXPECT_NE(fixture.scalar->m_record.UnorderedViews[0], fixture.unit.m_defaultView->GetViewRecord());
}

// Only widths 1, 4 and 8 bind; any other leaves the last binding, while the entry point follows the program.
TEST(ShaderUnit, AProgramOfAnotherWidthLeavesThePreviousBinding)
{
    SUnitFixture fixture;
    const auto buffer = ConstantBuffer(32);
    fixture.BindBuffer(buffer.get());
    fixture.unit.SetShader(fixture.binding, 1);
    uint8_t* record = fixture.unit.m_contextRecord;
    EXPECT_EQ(record, fixture.lanes->GetContextRecord(0));
    EXPECT_EQ(fixture.unit.m_currentContext, fixture.lanes);
    // The lane program's two sampling sites get their axis flags cleared.
    fixture.lanes->m_sites[1].AxisBlock[2].Done = 1;
    fixture.unit.SetShader(fixture.binding, 1);
    EXPECT_EQ(fixture.lanes->m_sites[1].AxisBlock[2].Done, 0);

    fixture.oneLane.m_width = 2;
    const auto other = ConstantBuffer(32);
    fixture.BindBuffer(other.get());
    EXPECT_EQ(fixture.unit.SetShader(fixture.binding, 0), reinterpret_cast<uint64_t>(&ReadConstantsPastSixteen));
    EXPECT_EQ(fixture.unit.m_currentContext, fixture.lanes);
    EXPECT_EQ(fixture.unit.m_contextRecord, record);
    EXPECT_EQ(fixture.scalar->m_record.ConstantBuffers[0], 0u);
}

// Plays a compute program: records the floating-point mode it runs in.
uint32_t g_computeMode = 0;
void ZOQ_MS_ABI RecordComputeMode(void*)
{
    g_computeMode = _mm_getcsr();
}

// The compute unit binds the declared unordered-access slots: a bound view with its initial count when one is
// given, the empty record where none is bound; a thread group runs on its instance in the shaders' mode.
TEST(ComputeShaderUnit, BindsDeclaredUnorderedViewsAndRunsThreadGroups)
{
    CSWCSShaderUnit unit;
    auto* scalar = new CStandInContext(1);
    auto* lanes = new CStandInContext(4);
    ASSERT_EQ(unit.AttachContexts(scalar, lanes), 0u);
    CStandInProgram program{4, -1, RecordComputeMode};
    CSWCSShader shader;
    shader.m_LaneProgram = &program;
    shader.m_UnorderedAccessDeclared[0] = shader.m_UnorderedAccessDeclared[1] = shader.m_UnorderedAccessDeclared[2] = 1;
    CShaderResourceView counted, kept;
    counted.InitializeDefault();
    kept.InitializeDefault();
    kept.GetViewRecord()->RecordWord = 77;
    SComputeBinding binding = {};
    binding.Stage.Shader = &shader;
    binding.UnorderedViews[0] = &counted;
    binding.UnorderedViews[2] = &kept;
    binding.UnorderedViews[3] = &counted; // not declared
    std::fill(std::begin(binding.InitialCounts), std::end(binding.InitialCounts), kKeepCounter);
    binding.InitialCounts[0] = 5;

    EXPECT_FALSE(unit.SetShader(nullptr));
    ASSERT_TRUE(unit.SetShader(&binding));
    EXPECT_EQ(lanes->m_applied, &program);
    const SStandInRecord& record = lanes->m_record;
    EXPECT_EQ(record.UnorderedViews[0], counted.GetViewRecord());
    EXPECT_EQ(counted.GetViewRecord()->RecordWord, 5u);
    EXPECT_EQ(record.UnorderedViews[1], unit.m_defaultUnorderedView->GetViewRecord());
    EXPECT_EQ(record.UnorderedViews[2], kept.GetViewRecord());
    EXPECT_EQ(kept.GetViewRecord()->RecordWord, 77u);
    EXPECT_EQ(record.UnorderedViews[3], unit.m_defaultUnorderedView->GetViewRecord());

    const uint32_t callerMode = 0x1F80 | 0x6000; // round toward zero
    _mm_setcsr(callerMode);
    const uint32_t group[3] = {3, 1, 2};
    unit.RunThreadGroup(group, 2);
    EXPECT_EQ(_mm_getcsr(), callerMode);
    _mm_setcsr(0x1F80);
    EXPECT_EQ(g_computeMode & 0xFFC0u, 0x9FC0u);
    EXPECT_EQ(std::vector<uint32_t>(lanes->m_groupId, lanes->m_groupId + 3), std::vector<uint32_t>({3, 1, 2}));
    EXPECT_EQ(lanes->m_groupInstance, 2u);
    shader.m_LaneProgram = nullptr;
}

// Each refused allocation of the real initialization is reported, and the destructor frees what was made.
TEST(ShaderUnit, InitializeReportsEveryRefusedAllocation)
{
    for (size_t failing = 0;; ++failing) {
        ASSERT_LT(failing, 200u);
        CVertexShaderUnit unit;
        alignas(16) static uint8_t fetched[4 * 512], shaded[4 * 512];
        const ::Test::CFailingAllocation failure(failing);
        const uint32_t result = unit.InitializeWithAreas(4, fetched, shaded);
        if (!failure.Struck()) {
            ASSERT_EQ(result, 0u);
            EXPECT_EQ(unit.m_scalarContext->GetSimdWidth(), 1u);
            EXPECT_EQ(unit.m_laneContext->GetSimdWidth(), 4u);
            return;
        }
        EXPECT_EQ(result, 0x8007000Eu) << "refusing allocation " << failing;
    }
}

} // namespace
} // namespace DUDI
