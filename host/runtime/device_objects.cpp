// How a device creates its objects, and how a deferred context opens them again.

#include "host/kernel/misuse.h"
#include "host/runtime/device.h"
#include "host/shader/assembler.h"

namespace Host {
namespace {

using Table = D3D11DDI_DEVICEFUNCS;

// A pointer to a member of the table, not an entry itself, so that one value serves the device and
// its deferred contexts, each looking it up in its own table.
template <typename TTag>
using DestroyEntry = void (*Table::*)(D3D10DDI_HDEVICE, SDriverHandle<TTag>);

// `create` gets the two handles; `reopen` the context, its handle, and the original's in place of a runtime handle.
template <typename TTag>
CHandle<TTag> Create(CDevice& device, const char* name, size_t size, DestroyEntry<TTag> destroy, auto create,
                     auto reopen)
{
    // The object's address becomes the runtime handle and its private memory the driver handle.
    // Both must stay where they are while the driver knows them, so the object is on the heap
    // before `create` runs.
    const auto object = std::make_shared<SObject>(device, size);
    create(SDriverHandle<TTag>{object->Private.data()}, SRuntimeHandle<TTag>{object.get()});
    // Destroy and Reopen are set only after this check: a refused creation throws with no Destroy
    // attached, so the driver is not asked to destroy what it never made.
    device.CheckErrors(name);
    object->Destroy = [destroy](CContext& context, void* memory) {
        (context.Functions().*destroy)(context.Handle(), {memory});
    };
    // `source` points into the object's own private memory, so this function is of use only while
    // the original lives. Localize keeps a reference to the original beside each local handle.
    object->Reopen = [reopen, source = object->Private.data()](CContext& context, void* memory) {
        reopen(context, SDriverHandle<TTag>{memory}, SRuntimeHandle<TTag>{source});
    };
    return CHandle<TTag>(object);
}

// The runtime's three entries for one kind of object, in the table of the device's family.
#define ENTRIES(table, Kind)                                                                                           \
    "Create" #Kind, (table).pfnCalcPrivate##Kind##Size, (table).pfnCreate##Kind, &Table::pfnCreate##Kind,              \
        DestroyOf(&Table::pfnDestroy##Kind)

// `&Table::pfnDestroy...` has the type of the class that declares the member, which may be a base
// of Table. Deducing TBase accepts either, and the return converts it to a member of Table.
template <typename TTag, typename TBase>
DestroyEntry<TTag> DestroyOf(void (*TBase::*entry)(D3D10DDI_HDEVICE, SDriverHandle<TTag>))
{
    return entry;
}

// For all that is opened again without a record.
auto CreateFrom(CDevice& device, const auto& record, const char* name, auto size, auto create, auto create11,
                auto destroy)
{
    // The first function runs before Create returns, so it may capture by reference. The second is
    // kept in the object and runs much later, so it copies what it needs, here only the entry's
    // member pointer.
    return Create(
        device, name, size(device.Handle(), &record), destroy,
        [&](auto handle, auto runtime) { create(device.Handle(), &record, handle, runtime); },
        [=](CContext& context, auto handle, auto source) {
            (context.Functions().*create11)(context.Handle(), nullptr, handle, source);
        });
}

// A view is opened again with a record that names only the context's own resource.
template <typename TRecord11>
auto CreateView(CDevice& device, const CResource& resource, const auto& record, const char* name, auto size,
                auto create, auto create11, auto destroy)
{
    const auto view = Create(
        device, name, size(device.Handle(), &record), destroy,
        [&](auto handle, auto runtime) { create(device.Handle(), &record, handle, runtime); },
        [=](CContext& context, auto handle, auto source) {
            // The capture holds a copy of `resource`, since the caller's reference may be gone by
            // now. Local turns it into this context's own handle; the device's handle would be the
            // wrong one here. The other fields stay zero, and `source` leads to the original view.
            TRecord11 local = {};
            local.hDrvResource = context.Local(resource);
            (context.Functions().*create11)(context.Handle(), &local, handle, source);
        });
    view.Object()->Resource = resource.Object();
    return view;
}

// For a volume the total is the depth of the first level shown: if that level has 4 slices and
// First is 1, 3 remain. For a buffer it counts elements: 256 bytes with a stride of 16 make 16.
// When Count is left out, First must not exceed the total, because the difference is unsigned.
uint32_t CountOf(const SResourceDescription& resource, const SViewDescription& view)
{
    uint32_t total = resource.ArraySize;
    if (resource.Dimension == D3D10DDIRESOURCE_TEXTURE3D) {
        total = resource.MipInfo(view.FirstMip).TexelDepth;
    } else if (resource.Dimension == D3D10DDIRESOURCE_BUFFER) {
        const uint32_t formatSize = PackedLayout(view.Format.value_or(resource.Format), 1, 1, 1).RowSize;
        total = resource.Width / (resource.Stride ? resource.Stride : formatSize);
    }
    return view.Count.value_or(total - view.First);
}

template <typename TRecord>
TRecord ViewRecord(const CResource& resource, const SViewDescription& view)
{
    TRecord record = {};
    record.hDrvResource = resource.Handle();
    record.Format = view.Format.value_or(resource.Description().Format);
    record.ResourceDimension = view.Dimension.value_or(resource.Description().Dimension);
    return record;
}

// All kinds of textures have the same three words here.
template <typename TRecord>
TRecord OutputViewRecord(const CResource& resource, const SViewDescription& view)
{
    TRecord record = ViewRecord<TRecord>(resource, view);
    record.Tex2D = {view.FirstMip, view.First, CountOf(resource.Description(), view)};
    // Depth-stencil records have no buffer range, so this part is compiled only for records that
    // do. The range shares its storage with the texture words written above, so it is cleared
    // before its two fields are set.
    if constexpr (requires { record.Buffer; }) {
        if (record.ResourceDimension == D3D10DDIRESOURCE_BUFFER) {
            record.Buffer = {};
            record.Buffer.FirstElement = view.First;
            record.Buffer.NumElements = CountOf(resource.Description(), view);
        }
    }
    return record;
}

template <typename TRecord>
TRecord ShaderResourceViewRecord(const CResource& resource, const SViewDescription& view)
{
    TRecord record = ViewRecord<TRecord>(resource, view);
    const uint32_t count = CountOf(resource.Description(), view);
    const uint32_t mipCount = view.MipCount.value_or(resource.Description().MipLevels - view.FirstMip);
    if (record.ResourceDimension == D3D10DDIRESOURCE_BUFFER) {
        record.Buffer = {view.First, count};
        if constexpr (requires { record.BufferEx; }) {
            // Flags and structured buffers need the extended form. The dimension changes with it,
            // since that tells which member of the union is valid. A record type without BufferEx
            // keeps the plain range and drops the flags.
            if (view.Flags || resource.Description().Stride) {
                record.ResourceDimension = D3D11DDIRESOURCE_BUFFEREX;
                record.BufferEx = {view.First, count, view.Flags};
            }
        }
    } else if (record.ResourceDimension == D3D10DDIRESOURCE_TEXTURE3D) {
        // This range has no place for First and Count, so a volume's view shows all slices.
        record.Tex3D = {view.FirstMip, mipCount};
    } else if (record.ResourceDimension != D3D10DDIRESOURCE_TEXTURECUBE) {
        // Reached by 1D and 2D textures, arrays or not, whose ranges have the same four words.
        record.Tex2D = {view.FirstMip, view.First, mipCount, count};
    } else if constexpr (requires { record.TexCube.NumCubes; }) {
        // First stays in faces while the count turns into cubes: 12 faces from face 6 on become a
        // first face of 6 and 2 cubes. A record without NumCubes takes only the mip levels.
        record.TexCube = {view.FirstMip, mipCount, view.First, count / 6};
    } else {
        record.TexCube = {view.FirstMip, mipCount};
    }
    return record;
}

std::vector<D3D10_DDIARG_SUBRESOURCE_UP> SplitContents(const SResourceDescription& description, SBytes contents)
{
    std::vector<D3D10_DDIARG_SUBRESOURCE_UP> subresources;
    size_t offset = 0;
    // Without contents the loop does not run and the list stays empty, which CreateResource passes
    // on as a null pointer. Otherwise the size must match exactly: a 4x4 R8G8B8A8 texture with two
    // levels takes 64 + 16 = 80 bytes.
    for (uint32_t index = 0; !contents.empty() && index < description.SubresourceCount(); ++index) {
        const SPackedLayout layout = description.Layout(index);
        // The total is checked only after the loop, so contents that are too short get here, and
        // min keeps the pointer within them. Given 60 bytes where 80 are needed, the second entry
        // is clamped from offset 64 to 60, and the function throws before anything reads it.
        subresources.push_back(
            {contents.data() + std::min(offset, contents.size()), layout.RowSize, layout.SliceSize()});
        offset += layout.Size();
    }
    if (offset != contents.size()) {
        throw std::invalid_argument("the contents do not have the size of the resource");
    }
    return subresources;
}

uint32_t CpuAccessOf(D3D10_DDI_RESOURCE_USAGE usage)
{
    // The comparison gives 0 or 1, so the product is the write flag for a dynamic resource and no
    // access at all for the remaining usages.
    return usage == D3D10_DDI_USAGE_STAGING ? D3D10_DDI_CPU_ACCESS_READ | D3D10_DDI_CPU_ACCESS_WRITE
                                            : (usage == D3D10_DDI_USAGE_DYNAMIC) * D3D10_DDI_CPU_ACCESS_WRITE;
}

D3D10_DDI_BLEND_DESC BlendFor10_0(const D3D10_1_DDI_BLEND_DESC& description)
{
    const D3D10_DDI_RENDER_TARGET_BLEND_DESC1& first = description.RenderTarget[0];
    D3D10_DDI_BLEND_DESC blend = {description.AlphaToCoverageEnable,
                                  {},
                                  first.SrcBlend,
                                  first.DestBlend,
                                  first.BlendOp,
                                  first.SrcBlendAlpha,
                                  first.DestBlendAlpha,
                                  first.BlendOpAlpha,
                                  {}};
    for (uint32_t i = 0; i < D3D10_DDI_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        // Without independent blending the first target speaks for all. kDefaultBlend fills only
        // that one, so reading RenderTarget[i] regardless would leave the targets from 1 up with a
        // write mask of 0.
        const auto& target = description.IndependentBlendEnable ? description.RenderTarget[i] : first;
        blend.BlendEnable[i] = target.BlendEnable;
        blend.RenderTargetWriteMask[i] = target.RenderTargetWriteMask;
    }
    return blend;
}

// A shader's signatures in both of the forms that the entries take.
class CSignatures {
    // Declared ahead of Plain and Tessellation because members are initialized in order of
    // declaration and both records take pointers into these vectors; Tessellation also reads
    // Plain. An object must therefore outlive the calls that it is passed to, and a copy would
    // still point into the original's vectors.
    std::vector<D3D10DDIARG_SIGNATURE_ENTRY> m_Inputs, m_Outputs, m_PatchConstants;

    static std::vector<D3D10DDIARG_SIGNATURE_ENTRY> Convert(const Shader::Signature& signature)
    {
        std::vector<D3D10DDIARG_SIGNATURE_ENTRY> entries;
        for (const Shader::SSignatureElement& element : signature) {
            entries.push_back({static_cast<D3D10_SB_NAME>(element.Value), element.Register, element.Mask});
        }
        return entries;
    }

public:
    CSignatures(const Shader::Signature& inputs, const Shader::Signature& outputs,
                const Shader::Signature& patchConstants)
        : m_Inputs(Convert(inputs)), m_Outputs(Convert(outputs)), m_PatchConstants(Convert(patchConstants))
    {
    }

    const D3D10DDIARG_STAGE_IO_SIGNATURES Plain = {m_Inputs.data(), static_cast<uint32_t>(m_Inputs.size()),
                                                   m_Outputs.data(), static_cast<uint32_t>(m_Outputs.size())};
    const D3D11DDIARG_TESSELLATION_IO_SIGNATURES Tessellation = {
        Plain.pInputSignature,   Plain.NumInputSignatureEntries,
        Plain.pOutputSignature,  Plain.NumOutputSignatureEntries,
        m_PatchConstants.data(), static_cast<uint32_t>(m_PatchConstants.size())};
};

// Null `code` and `signatures` mean that an existing shader is opened again: `runtime` then
// carries the original's private memory in place of a runtime handle. Compute shaders have no
// signatures to pass, and a stage that is not tested for by name is created as a geometry shader.
void CallCreateShader(CContext& context, Stage stage, const uint32_t* code, const CSignatures* signatures,
                      D3D10DDI_HSHADER handle, D3D10DDI_HRTSHADER runtime)
{
    const Table& table = context.Functions();
    if (stage == Stage::Compute) {
        table.pfnCreateComputeShader(context.Handle(), code, handle, runtime);
    } else if (stage == Stage::Hull || stage == Stage::Domain) {
        const auto create = stage == Stage::Hull ? table.pfnCreateHullShader : table.pfnCreateDomainShader;
        create(context.Handle(), code, handle, runtime, signatures ? &signatures->Tessellation : nullptr);
    } else {
        const auto create = stage == Stage::Vertex  ? table.pfnCreateVertexShader
                            : stage == Stage::Pixel ? table.pfnCreatePixelShader
                                                    : table.pfnCreateGeometryShader;
        create(context.Handle(), code, handle, runtime, signatures ? &signatures->Plain : nullptr);
    }
}

} // namespace

CResource CDevice::CreateResource(const SResourceDescription& description, SBytes contents)
{
    std::vector<D3D10DDI_MIPINFO> levels;
    for (uint32_t level = 0; level < description.MipLevels; ++level) {
        levels.push_back(description.MipInfo(level));
    }
    const std::vector<D3D10_DDIARG_SUBRESOURCE_UP> data = SplitContents(description, contents);
    // The record points at this local copy, so what is written through it cannot reach the
    // caller's description. It has to last only until CreateFrom returns.
    std::optional<DXGI_DDI_PRIMARY_DESC> primary = description.Primary;
    const uint32_t misc = description.Misc | (description.Stride != 0) * D3D11_DDI_RESOURCE_MISC_BUFFER_STRUCTURED;
    const D3D11DDIARG_CREATERESOURCE record = {{levels.data(),
                                                data.empty() ? nullptr : data.data(),
                                                description.Dimension,
                                                description.Usage,
                                                description.Bind,
                                                CpuAccessOf(description.Usage),
                                                misc,
                                                description.Format,
                                                {description.SampleCount, description.SampleQuality},
                                                description.MipLevels,
                                                description.ArraySize,
                                                primary ? &*primary : nullptr},
                                               description.Stride};
    const CResource resource =
        VisitTable([&](auto, auto& table) { return CreateFrom(*this, record, ENTRIES(table, Resource)); });
    resource.Object()->Description = description;
    // Once the driver has destroyed the resource, the runtime's handle of it is gone, and with it every allocation made
    // for it: one that the driver still holds would be freed later through a handle that names nothing, or that names
    // a resource made since at the same place.
    SObject& object = *resource.Object();
    // Localize copies this function to the local handles of deferred contexts, which are closed
    // while the resource may still have its allocations, hence the test of the context. The object
    // is captured by plain reference, as an owning pointer to itself would keep it alive forever.
    object.Destroy = [this, &object, destroy = std::move(object.Destroy)](CContext& context, void* memory) {
        destroy(context, memory);
        if (&context == this && m_Session.Allocations.HasAllocationOf(&object)) {
            ReportMisuse("a destroyed resource keeps its allocations");
        }
    };
    return resource;
}

CResource CDevice::OpenResource(const CResource& shared)
{
    const CAllocationTable& theirs = static_cast<CDevice&>(shared.Object()->Owner).m_Session.Allocations;
    D3DDDI_OPENALLOCATIONINFO allocation = {};
    // The record points at `allocation`, which is still empty when the private size is asked for.
    // It is filled in the create function, where the runtime handle to open it under is first
    // known.
    const D3D10DDIARG_OPENRESOURCE record = {1, &allocation, 0, nullptr, 0};
    HANDLE opened = nullptr;
    try {
        const CResource resource = Create(
            *this, "OpenResource", Functions().pfnCalcPrivateOpenedResourceSize(Handle(), &record),
            DestroyOf(&Table::pfnDestroyResource),
            [&](auto handle, auto runtime) {
                allocation = m_Session.Allocations.Open(theirs.MemoryOf(theirs.Named(shared.Object().get()).at(0)),
                                                        runtime.handle);
                // Set only once Open has returned, so the handler below closes nothing when the
                // opening itself fails. It must precede the driver's call, whose errors can be
                // thrown from there on.
                opened = runtime.handle;
                Functions().pfnOpenResource(Handle(), &record, handle, runtime);
            },
            [](CContext& context, auto handle, auto source) {
                context.Functions().pfnCreateResource(context.Handle(), nullptr, handle, source);
            });
        resource.Object()->Description = shared.Description();
        return resource;
    } catch (const CDriverError&) {
        // A refused open leaves the driver no resource to release later, so what the runtime opened for it is the
        // runtime's to close.
        if (opened) {
            m_Session.Allocations.Deallocate({.hResource = opened});
        }
        throw;
    }
}

CShaderResourceView CDevice::CreateShaderResourceView(const CResource& resource, const SViewDescription& view)
{
    // The record's type follows the device's family, but the one for opening again is the Direct3D
    // 11 one in any case: only a Direct3D 11 device can have deferred contexts.
    return VisitTable([&]<typename TFamily>(TFamily, auto& table) {
        const auto record = ShaderResourceViewRecord<typename TFamily::CreateShaderResourceView>(resource, view);
        return CreateView<SFamily11::CreateShaderResourceView>(*this, resource, record,
                                                               ENTRIES(table, ShaderResourceView));
    });
}

CRenderTargetView CDevice::CreateRenderTargetView(const CResource& resource, const SViewDescription& view)
{
    using Record = D3D10DDIARG_CREATERENDERTARGETVIEW;
    return CreateView<Record>(*this, resource, OutputViewRecord<Record>(resource, view),
                              ENTRIES(Functions(), RenderTargetView));
}

CDepthStencilView CDevice::CreateDepthStencilView(const CResource& resource, const SViewDescription& view)
{
    return VisitTable([&]<typename TFamily>(TFamily, auto& table) {
        auto record = OutputViewRecord<typename TFamily::CreateDepthStencilView>(resource, view);
        if constexpr (requires { record.Flags; }) {
            record.Flags = view.Flags;
        }
        return CreateView<SFamily11::CreateDepthStencilView>(*this, resource, record, ENTRIES(table, DepthStencilView));
    });
}

CUnorderedAccessView CDevice::CreateUnorderedAccessView(const CResource& resource, const SViewDescription& view)
{
    RequireDirect3D11("an unordered-access view");
    using Record = D3D11DDIARG_CREATEUNORDEREDACCESSVIEW;
    Record record = OutputViewRecord<Record>(resource, view);
    // The flags share storage with the texture range; written for a texture, they would overwrite
    // part of it.
    if (record.ResourceDimension == D3D10DDIRESOURCE_BUFFER) {
        record.Buffer.Flags = view.Flags;
    }
    return CreateView<Record>(*this, resource, record, ENTRIES(Functions(), UnorderedAccessView));
}

CShader CDevice::CreateShader(std::string_view assembly)
{
    return CreateShader(Shader::Assemble(assembly));
}

CShader CDevice::CreateShader(const Shader::SShader& shader)
{
    const Stage stage = shader.GetStage();
    // Relies on the order of Stage, in which the stages that need Direct3D 11 follow Geometry.
    if (stage > Stage::Geometry) {
        RequireDirect3D11("a shader of this stage");
    }
    const uint32_t* code = shader.Tokens.data();
    const CSignatures signatures(shader.Inputs, shader.Outputs, shader.PatchConstants);
    // The size is asked with the same code and signatures that the creation gets. Compute takes
    // the plain form here, although its creation entry takes no signatures.
    const size_t size = stage == Stage::Hull || stage == Stage::Domain
                            ? Functions().pfnCalcPrivateTessellationShaderSize(Handle(), code, &signatures.Tessellation)
                            : Functions().pfnCalcPrivateShaderSize(Handle(), code, &signatures.Plain);
    const auto create = [&](auto handle, auto runtime) {
        CallCreateShader(*this, stage, code, &signatures, handle, runtime);
    };
    // Captures only the stage, because `code` and `signatures` are gone by the time a deferred
    // context opens the shader.
    const auto reopen = [stage](CContext& context, auto handle, auto source) {
        CallCreateShader(context, stage, nullptr, nullptr, handle, source);
    };
    return {Create(*this, "CreateShader", size, DestroyOf(&Table::pfnDestroyShader), create, reopen), stage};
}

CShader CDevice::CreateStreamOutputShader(const Shader::SShader& shader, const SStreamOutputDescription& output)
{
    // Without a geometry shader the record carries no code, and the earlier stage's outputs serve
    // as inputs and outputs alike: what a vertex shader writes is what gets streamed.
    const uint32_t* code = shader.GetStage() == Stage::Geometry ? shader.Tokens.data() : nullptr;
    const CSignatures signatures(code ? shader.Inputs : shader.Outputs, shader.Outputs, {});
    const auto make = [&](auto& table, const auto& record) {
        const size_t size = table.pfnCalcPrivateGeometryShaderWithStreamOutput(Handle(), &record, &signatures.Plain);
        const auto create = [&](auto handle, auto runtime) {
            table.pfnCreateGeometryShaderWithStreamOutput(Handle(), &record, handle, runtime, &signatures.Plain);
        };
        const auto reopen = [](CContext& context, auto handle, auto source) {
            context.Functions().pfnCreateGeometryShaderWithStreamOutput(context.Handle(), nullptr, handle, source,
                                                                        nullptr);
        };
        return CShader(Create(*this, "CreateGeometryShaderWithStreamOutput", size, DestroyOf(&Table::pfnDestroyShader),
                              create, reopen),
                       Stage::Geometry);
    };

    const auto count = static_cast<uint32_t>(output.Entries.size());
    if (GetInterface() == Interface::Direct3D11) {
        return make(m_Tables.For11, SFamily11::CreateStreamOutputShader{
                                        code, output.Entries.data(), count, output.Strides.data(),
                                        static_cast<uint32_t>(output.Strides.size()), output.RasterizedStream});
    }
    std::vector<D3D10DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY> entries;
    for (const D3D11DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY& entry : output.Entries) {
        entries.push_back({entry.OutputSlot, entry.RegisterIndex, entry.RegisterMask});
    }
    // Both Direct3D 10 interfaces come here. The record takes a single stride, so only the first
    // is passed, and `at` throws std::out_of_range if there is none. RasterizedStream has no place
    // in it.
    return make(m_Tables.For10_0,
                SFamily10_0::CreateStreamOutputShader{code, entries.data(), count, output.Strides.at(0)});
}

CElementLayout CDevice::CreateElementLayout(const std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC>& elements)
{
    const D3D10DDIARG_CREATEELEMENTLAYOUT record = {elements.data(), static_cast<uint32_t>(elements.size())};
    return CreateFrom(*this, record, ENTRIES(Functions(), ElementLayout));
}

CBlendState CDevice::CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description)
{
    // Only 10.0 needs the narrower record; 10.1 and 11 take the description as it is.
    if (GetInterface() == Interface::Direct3D10_0) {
        return CreateFrom(*this, BlendFor10_0(description), ENTRIES(m_Tables.For10_0, BlendState));
    }
    return CreateFrom(*this, description, ENTRIES(Functions(), BlendState));
}

CDepthStencilState CDevice::CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description)
{
    return CreateFrom(*this, description, ENTRIES(Functions(), DepthStencilState));
}

CRasterizerState CDevice::CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description)
{
    return CreateFrom(*this, description, ENTRIES(Functions(), RasterizerState));
}

CSampler CDevice::CreateSampler(const D3D10_DDI_SAMPLER_DESC& description)
{
    return CreateFrom(*this, description, ENTRIES(Functions(), Sampler));
}

CQuery CDevice::CreateQuery(D3D10DDI_QUERY type, uint32_t miscFlags)
{
    return CreateFrom(*this, D3D10DDIARG_CREATEQUERY{type, miscFlags}, ENTRIES(Functions(), Query));
}

uint32_t CDevice::FormatSupport(DXGI_FORMAT format)
{
    uint32_t support = 0;
    Functions().pfnCheckFormatSupport(Handle(), format, &support);
    return support;
}

uint32_t CDevice::QualityLevels(DXGI_FORMAT format, uint32_t samples)
{
    // A number of levels, so the valid qualities end one below it: 4 levels allow 0 to 3. Zero
    // means that the format cannot be used at this sample count, and is also the answer if the
    // entry writes nothing.
    uint32_t levels = 0;
    Functions().pfnCheckMultisampleQualityLevels(Handle(), format, samples, &levels);
    return levels;
}

} // namespace Host
