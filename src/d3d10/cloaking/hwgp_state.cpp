#include "d3d10/cloaking/hwgp_state.h"

#include "orrin3d/context/query/query_processor.h"
#include "orrin3d/state/record/command_images.h"

#include <algorithm>
#include <bit>
#include <span>

namespace D3D10 {

void SHWGPDirtyState::Clear()
{
    InputAssembly = 0;
    VertexBuffers = 0;
    Stages.fill(0);
    StreamOutput = 0;
    for (std::bitset<kHWGPShaderResourceSlots>& views : ShaderResources) {
        views.reset();
    }
}

void SHWGPDirtyState::SetAll()
{
    InputAssembly = ~0u;
    VertexBuffers = ~0u;
    Stages.fill(~0u);
    StreamOutput = ~0u;
    for (std::bitset<kHWGPShaderResourceSlots>& views : ShaderResources) {
        views.set();
    }
}

CRef<CHWGPState> CHWGPState::Create(bool wideInputSlots)
{
    return Plinth::MakeRef<CHWGPState>(wideInputSlots);
}

CHWGPState::CHWGPState(bool wideInputSlots) : VertexBufferSlotCount(wideInputSlots ? 32 : 16)
{
    Dirty.Clear();
}

} // namespace D3D10

namespace D3D10 {
namespace {

using Orrin3D::DriverFormat;
using Orrin3D::SystemValue;

// The statistics that the software pipeline counts itself while it runs the geometry: the geometry shader's and the
// clipper's.
constexpr uint32_t kAllStatistics = 0x3FF;
constexpr uint32_t kCpuPathStatistics =
    kAllStatistics & ~(Orrin3D::Statistic::GeometryShader | Orrin3D::Statistic::Clipper);

// The output's registers are copied as raw 32-bit words, one element format a component count.
constexpr std::array<DriverFormat, 5> kWordFormats = {DriverFormat::None, DriverFormat::R32_UINT,
                                                      DriverFormat::R32G32_UINT, DriverFormat::R32G32B32_UINT,
                                                      DriverFormat::R32G32B32A32_UINT};
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kPositionBytes = 16;

using ShaderSetter = void (IDevice::*)(CShader*);
using InterfaceShaderSetter = void (IDevice::*)(CShader*, const SClassInstances&);
using ConstantBufferSetter = void (IDevice::*)(uint32_t, CList<CResource>);
using SamplerSetter = void (IDevice::*)(uint32_t, CList<CSamplerState>);
using ViewSetter = void (IDevice::*)(uint32_t, CList<CResourceView>);

// The device's operations for each stage block, in the record's order.
struct SStageOperations {
    ShaderSetter SetShader;
    InterfaceShaderSetter SetShaderWithIfaces;
    ConstantBufferSetter SetConstantBuffers;
    SamplerSetter SetSamplers;
    ViewSetter SetShaderResources;
};

constexpr std::array<SStageOperations, kHWGPStageCount> kStageOperations = {{
    {&IDevice::VsSetShader, &IDevice::VsSetShaderWithIfaces, &IDevice::VsSetConstantBuffers, &IDevice::VsSetSamplers,
     &IDevice::VsSetShaderResources},
    {&IDevice::HsSetShader, &IDevice::HsSetShaderWithIfaces, &IDevice::HsSetConstantBuffers, &IDevice::HsSetSamplers,
     &IDevice::HsSetShaderResources},
    {&IDevice::DsSetShader, &IDevice::DsSetShaderWithIfaces, &IDevice::DsSetConstantBuffers, &IDevice::DsSetSamplers,
     &IDevice::DsSetShaderResources},
    {&IDevice::GsSetShader, &IDevice::GsSetShaderWithIfaces, &IDevice::GsSetConstantBuffers, &IDevice::GsSetSamplers,
     &IDevice::GsSetShaderResources},
}};

bool ReadsRegister(const DUDI::SElementDeclaration& input, uint32_t reg)
{
    return input.Elements[reg].Used != 0;
}

bool AsksPrimitiveId(const DUDI::SElementDeclaration& input, uint32_t reg)
{
    const DUDI::SElementRecord& element = input.Elements[reg];
    return std::ranges::any_of(element.SystemValues, [](uint32_t name) {
        return name == static_cast<uint32_t>(DUDI::SystemValue::PrimitiveId);
    });
}

bool FirstNameIsPosition(const DUDI::SElementDeclaration& input, uint32_t reg)
{
    return input.Elements[reg].SystemValues[0] == static_cast<uint32_t>(DUDI::SystemValue::Position);
}

} // namespace

void CHWGPState::ResetForCpuPath(IDevice& device)
{
    for (const SStageOperations& operations : kStageOperations) {
        (device.*operations.SetShader)(nullptr);
    }
    // The software pipeline streams out itself. Targets left bound on the inner device would keep Welk's geometry
    // stage streaming the vertices that the software pipeline hands it, into the application's buffers, in place of
    // rasterizing them; they are sent again with the rest when the hardware path comes back.
    for (uint32_t target = 0; target < kHWGPStreamOutputTargets; ++target) {
        device.SoSetTargets(target, nullptr, 0);
    }
    ApplyNeeded = true;
    Dirty.SetAll();
}

void CHWGPState::Apply(IDevice& device)
{
    if (!ApplyNeeded) {
        return;
    }
    if (Dirty.InputAssemblyDirty()) {
        ApplyInputAssembly(device);
    }
    ApplyStreamOutput(device);
    for (uint32_t stage = 0; stage < kHWGPStageCount; ++stage) {
        ApplyStage(device, static_cast<HWGPStage>(stage));
    }
    Dirty.Clear();
    ApplyNeeded = false;
}

void CHWGPState::ApplyInputAssembly(IDevice& device)
{
    if (Dirty.InputAssembly & SHWGPDirtyState::kInputLayout) {
        device.IaSetInputLayout(InputLayout);
    }
    if ((Dirty.InputAssembly & SHWGPDirtyState::kTopology) && Topology != 0) {
        device.IaSetTopology(Topology);
    }
    if (Dirty.InputAssembly & SHWGPDirtyState::kIndexBuffer) {
        device.IaSetIndexBuffer(IndexBuffer, IndexFormat, IndexOffset);
    }
    for (uint32_t slot = 0; slot < VertexBufferSlotCount; ++slot) {
        if (Dirty.VertexBuffers & (1u << slot)) {
            const SHWGPVertexBuffer& binding = VertexBuffers[slot];
            CResource* const buffer = binding.Buffer;
            device.IaSetVertexBuffers(slot, CList<CResource>(&buffer, 1), &binding.Stride, &binding.Offset);
        }
    }
}

void CHWGPState::ApplyStreamOutput(IDevice& device)
{
    for (uint32_t target = 0; target < kHWGPStreamOutputTargets; ++target) {
        if (Dirty.StreamOutput & (1u << target)) {
            device.SoSetTargets(target, StreamOutputTargets[target].Buffer, StreamOutputTargets[target].Offset);
        }
    }
}

// A stage's views are sent whole when any of them changed.
void CHWGPState::ApplyStage(IDevice& device, HWGPStage stage)
{
    const SStageOperations& operations = kStageOperations[static_cast<uint32_t>(stage)];
    const SHWGPStageBlock& block = Stage(stage);
    const uint32_t marks = Dirty.Stages[static_cast<uint32_t>(stage)];
    // The shader goes after the constant buffers: binding it puts its class-instance data in slot 14, which the
    // runtime never binds, so the record's empty slot 14 sent after it would leave the interface calls of the
    // hardware path without their data, and a call through them jumping nowhere.
    for (uint32_t slot = 0; slot < kHWGPConstantBufferSlots; ++slot) {
        if (marks & SHWGPDirtyState::ConstantBufferBit(slot)) {
            (device.*operations.SetConstantBuffers)(slot, CList<CResource>(&block.ConstantBuffers[slot], 1));
        }
    }
    if (marks & SHWGPDirtyState::kShader) {
        if (block.ClassInstanceCount == 0) {
            (device.*operations.SetShader)(block.Shader);
        } else if (block.ClassInstanceCount <= kHWGPMaxClassInstances) {
            // The record keeps each instance's pointer data as the word it is.
            std::array<D3D11DDIARG_POINTERDATA, kHWGPMaxClassInstances> data;
            std::ranges::transform(block.ClassInstanceData, data.begin(),
                                   [](uint32_t word) { return std::bit_cast<D3D11DDIARG_POINTERDATA>(word); });
            const SClassInstances instances = {
                std::span<const uint32_t>(block.ClassInstanceTables.data(), block.ClassInstanceCount), data.data()};
            (device.*operations.SetShaderWithIfaces)(block.Shader, instances);
        }
    }
    if (marks & SHWGPDirtyState::kSamplers) {
        (device.*operations.SetSamplers)(0, CList<CSamplerState>(block.Samplers));
    }
    if (Dirty.ShaderResources[static_cast<uint32_t>(stage)].any()) {
        (device.*operations.SetShaderResources)(0, CList<CResourceView>(block.ShaderResources));
    }
}

void SetCpuPathHardwareMode(CDevice& device)
{
    Orrin3D::CRasterizerSetters rasterizer = device.State().Rasterizer();
    rasterizer.SetGuardbandClipEnable(false);
    rasterizer.SetViewportClipEnable(false);
    rasterizer.SetDepthClipEnable(false);
    rasterizer.SetClipMode(Orrin3D::ClipMode::ScreenSpace);
    device.GetQueryProcessor().SetStatisticsMask(kCpuPathStatistics);
}

void SetGpuPathHardwareMode(CDevice& device, bool depthClip, bool backendDraw)
{
    Orrin3D::CRasterizerSetters rasterizer = device.State().Rasterizer();
    rasterizer.SetGuardbandClipEnable(true);
    rasterizer.SetViewportClipEnable(true);
    rasterizer.SetDepthClipEnable(depthClip);
    rasterizer.SetClipMode(backendDraw ? Orrin3D::ClipMode::PreclippedClipSpace : Orrin3D::ClipMode::ClipSpace);
    device.GetQueryProcessor().SetStatisticsMask(kAllStatistics);
}

namespace {

// The elements of a device that holds `elementCount`, into `elements`, of which those past its end are not kept.
void FillOutputVertexElements(const DUDI::SElementDeclaration* output, const DUDI::SElementDeclaration* pixelInput,
                              uint32_t elementCount, std::span<SOutputVertexElement> elements)
{
    const uint32_t position = output->PositionRegister;
    const bool header = output->RenderTargetArrayIndexRegister != DUDI::kNotDeclared ||
                        output->ViewportIndexRegister != DUDI::kNotDeclared;
    uint32_t offset = header ? kHeaderBytes : 0;
    uint32_t next = 0;
    DriverFormat lastFormat = DriverFormat::None;
    // An element of no components has no format that the hardware reads, and stays out.
    const auto set = [&](uint32_t index, SystemValue kind, DriverFormat format, uint32_t at) {
        if (index < elementCount && index < elements.size() && format != DriverFormat::None) {
            elements[index] = {kind, format, at, true};
            lastFormat = format;
        }
    };
    const bool hasPosition = position != DUDI::kNotDeclared && position < DUDI::kDeclarationRegisters;
    const uint32_t positionOffset = offset;
    if (hasPosition) {
        offset += kPositionBytes;
        next = position + 1;
    }
    // The pixel shader's inputs are matched by register, and the graphics processor reads input i from element i
    // but finds the position by its kind. A pixel shader that reads the position's register as something else (its
    // primitive id, most often) needs that element for what the writer copied there, so the position moves to the
    // first element past the pixel shader's registers rather than hiding that input.
    const bool positionShared = hasPosition && pixelInput && ReadsRegister(*pixelInput, position) &&
                                !FirstNameIsPosition(*pixelInput, position);
    if (hasPosition && !positionShared) {
        set(position, SystemValue::Position, kWordFormats[output->Elements[position].ComponentCount], positionOffset);
    }
    if (pixelInput) {
        const uint32_t bound = std::min(std::max(output->ElementCount, pixelInput->ElementCount), elementCount);
        for (uint32_t reg = 0; reg < bound; ++reg) {
            const bool reads = ReadsRegister(*pixelInput, reg);
            const bool primitiveId = AsksPrimitiveId(*pixelInput, reg);
            const uint32_t inputCount = pixelInput->Elements[reg].ComponentCount;
            if (!reads && reg != position) {
                set(reg, SystemValue::None, DriverFormat::R32G32B32A32_UINT, 0);
            } else if (reads && (output->Elements[reg].Used || primitiveId) && !FirstNameIsPosition(*pixelInput, reg)) {
                if (reg != position || positionShared) {
                    const uint32_t count =
                        primitiveId ? inputCount : std::min(inputCount, output->Elements[reg].ComponentCount);
                    set(reg, primitiveId ? SystemValue::PrimitiveId : SystemValue::None, kWordFormats[count], offset);
                }
                offset += 4 * inputCount;
            }
        }
        next = bound;
    }
    if (positionShared) {
        // With no element left past them the position keeps its own number: the input it hides reads wrong, the
        // shape stays right.
        const bool room = next < std::min<size_t>(elementCount, elements.size());
        set(room ? next : position, SystemValue::Position, kWordFormats[output->Elements[position].ComponentCount],
            positionOffset);
        next += room ? 1 : 0;
    }
    if (header) {
        set(next, SystemValue::VertexHeader, lastFormat, 0);
        ++next;
    }
}

} // namespace

std::vector<SOutputVertexElement> ComputeOutputVertexElements(const DUDI::SElementDeclaration* output,
                                                              const DUDI::SElementDeclaration* pixelInput,
                                                              uint32_t elementCount)
{
    if (!output) {
        return {};
    }
    std::vector<SOutputVertexElement> elements(elementCount);
    FillOutputVertexElements(output, pixelInput, elementCount, elements);
    return elements;
}

HRESULT SetupOutputVertexElements(CDevice& device, const DUDI::SElementDeclaration* output,
                                  const DUDI::SElementDeclaration* pixelInput)
{
    if (!output) {
        return E_INVALIDARG;
    }
    Orrin3D::CInputAssemblerSetters input = device.State().InputAssembler();
    const uint32_t capacity = device.State().Environment().Hardware.VertexElementCount;
    // The state processor takes no element past its own, and each back-end draw sets them: on the stack.
    std::array<SOutputVertexElement, Orrin3D::kVertexElementCount> storage = {};
    const std::span elements(storage.data(), std::min<size_t>(capacity, storage.size()));
    FillOutputVertexElements(output, pixelInput, capacity, elements);
    for (uint32_t index = 0; index < elements.size(); ++index) {
        const SOutputVertexElement& element = elements[index];
        input.SetVertexElement(index, {.Kind = element.Kind,
                                       .Format = element.Format,
                                       .Slot = 0,
                                       .Offset = element.Offset,
                                       .SemanticIndex = 0,
                                       .Valid = element.Valid});
        if (element.Valid) {
            input.SetVertexBufferStepRate(0, 0);
            input.SetVertexBufferInstancing(0, Orrin3D::InputClassification::PerVertex);
        }
    }
    return S_OK;
}

} // namespace D3D10
