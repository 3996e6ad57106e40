// A device, as an application sees one:
//
//     CSystem system("ryss0");
//     CDevice device(system, Interface::Direct3D11);
//     const CResource target = device.CreateResource({.Width = 64, .Height = 64, .Bind =
//     D3D10_DDI_BIND_RENDER_TARGET}); device.SetRenderTargets({device.CreateRenderTargetView(target)});
//     device.SetViewport(64, 64);
//     device.SetShader(device.CreateShader("vs_4_0; ..."));
//     ...
//     device.Draw(3);
//     const std::vector<uint32_t> pixels = device.Read<uint32_t>(target);
#pragma once

#include "host/kernel/graphics_processor.h"
#include "host/kernel/session.h"
#include "host/runtime/context.h"

#include <cstring>
#include <optional>

namespace Host {

// The loaded driver with one open adapter, whose batches run on the model.
struct CSystem {
    explicit CSystem(const SAdapterProfile& profile) : Kernel(profile) {}
    explicit CSystem(std::string_view profile) : CSystem(GetAdapterProfile(profile)) {}

    CKernel Kernel;
    CGraphicsProcessor Gpu{Kernel};
    CDriver Driver;
    CAdapter Adapter{Driver, Kernel};
};

// It begins with the default states bound. A creation that fails throws CDriverError.
class CDevice final : public CContext {
public:
    explicit CDevice(CSystem& system, Interface interface = Interface::Direct3D11) : CDevice(system.Adapter, interface)
    {
    }
    // A Direct3D 11 device asks for `featureLevel` (the creation flags' field: 0 for 10.0, 1 for 10.1, 2 for 11.0) in
    // place of the highest that the adapter offers.
    CDevice(const CAdapter& adapter, Interface interface, std::optional<uint32_t> featureLevel = std::nullopt);
    ~CDevice();

    // The contents are all subresources, packed, one after the other.
    CResource CreateResource(const SResourceDescription& description, SBytes contents = {});
    CResource CreateBuffer(uint32_t bind, SBytes contents, D3D10_DDI_RESOURCE_USAGE usage = D3D10_DDI_USAGE_DEFAULT)
    {
        return CreateResource(BufferDescription(contents.size(), bind, usage), contents);
    }
    // Of a resource that another device of the adapter has created as shared.
    CResource OpenResource(const CResource& shared);

    CShaderResourceView CreateShaderResourceView(const CResource& resource, const SViewDescription& view = {});
    CRenderTargetView CreateRenderTargetView(const CResource& resource, const SViewDescription& view = {});
    CDepthStencilView CreateDepthStencilView(const CResource& resource, const SViewDescription& view = {});
    CUnorderedAccessView CreateUnorderedAccessView(const CResource& resource, const SViewDescription& view = {});

    CShader CreateShader(std::string_view assembly);
    CShader CreateShader(const Shader::SShader& shader);
    // Given a shader of an earlier stage, it streams that one's outputs.
    CShader CreateStreamOutputShader(const Shader::SShader& shader, const SStreamOutputDescription& output);

    CElementLayout CreateElementLayout(const std::vector<D3D10DDIARG_INPUT_ELEMENT_DESC>& elements);
    // Direct3D 10.0 takes the factors and operations of the first target for all.
    CBlendState CreateBlendState(const D3D10_1_DDI_BLEND_DESC& description);
    CDepthStencilState CreateDepthStencilState(const D3D10_DDI_DEPTH_STENCIL_DESC& description);
    CRasterizerState CreateRasterizerState(const D3D10_DDI_RASTERIZER_DESC& description);
    CSampler CreateSampler(const D3D10_DDI_SAMPLER_DESC& description = SamplerDescription());
    CQuery CreateQuery(D3D10DDI_QUERY type, uint32_t miscFlags = 0);

    // What the device answers of a format: its support bits, and its quality levels at a sample count.
    uint32_t FormatSupport(DXGI_FORMAT format);
    uint32_t QualityLevels(DXGI_FORMAT format, uint32_t samples);

    // Asks once; nothing while the result is not there.
    template <typename T>
    std::optional<T> TryGetData(const CQuery& query, uint32_t flags = 0)
    {
        T result = {};
        return TryGetData(query, &result, sizeof(result), flags) ? std::optional(result) : std::nullopt;
    }

    // Lets the processor finish all work first.
    template <typename T = uint64_t>
    T GetData(const CQuery& query)
    {
        Finish();
        return TryGetData<T>(query).value();
    }

    // A subresource, packed. Any but a staging resource is read through a staging copy.
    template <typename T = uint8_t>
    std::vector<T> Read(const CResource& resource, uint32_t subresource = 0)
    {
        const std::vector<std::byte> bytes = ReadBytes(resource, subresource);
        std::vector<T> elements(bytes.size() / sizeof(T));
        std::memcpy(elements.data(), bytes.data(), elements.size() * sizeof(T));
        return elements;
    }

    void Flush();
    // Flushes, and runs the batches that the kernel holds.
    void Finish();

    void Present(const CResource& surface, const CResource& destination = {});
    // From all of the source's first subresource.
    void Blt(const CResource& destination, const D3D10_DDI_RECT& rectangle, const CResource& source, uint32_t flags = 0,
             DXGI_DDI_MODE_ROTATION rotation = DXGI_DDI_MODE_ROTATION_IDENTITY);

    const DXGI1_1_DDI_BASE_FUNCTIONS& DxgiFunctions() const { return m_Dxgi; }
    CKernelSession& Session() { return m_Session; }
    // Whether the adapter's threading caps offer command lists that the driver records itself.
    bool OffersCommandLists() const { return m_OffersCommandLists; }

private:
    friend class CDeferredContext;

    bool TryGetData(const CQuery& query, void* data, uint32_t size, uint32_t flags);
    std::vector<std::byte> ReadBytes(const CResource& resource, uint32_t subresource);
    void RequireDirect3D11(const char* feature) const;
    void Destroy();

    CKernel& m_Kernel;
    CKernelSession m_Session;
    bool m_OffersCommandLists = false;
    DXGI_DDI_BASE_CALLBACKS m_DxgiCallbacks = {CKernelSession::PresentCallback};
    DXGI1_1_DDI_BASE_FUNCTIONS m_Dxgi = {};
};

// Who records a deferred context's command lists. Direct3D's runtime records them itself, and replays them on the
// context that executes them, unless the threading caps offer the driver's own (Direct3D 11.3, 6.4.5); a test of the
// driver's command-list entries asks for those whatever the caps say.
enum class ListRecording { AsTheCapsSay, ByDriver };

// Records command lists, each beginning in the default state (Direct3D 11.3, 6.3.3). Through the driver's entries it
// has its own handle of every object that it is given; recorded by the runtime, each call keeps its own references.
class CDeferredContext final : public CContext {
public:
    explicit CDeferredContext(CDevice& device, ListRecording recording = ListRecording::AsTheCapsSay);
    ~CDeferredContext();

    // After either, the context is ready for the next recording.
    CCommandList Finish();
    void Abandon();

private:
    void* Localize(const std::shared_ptr<SObject>& object) override;
    CCommandList FinishRecordedList();
    D3D11DDIARG_CREATEDEFERREDCONTEXT Arguments();
    void CloseLocalHandles();
    void Recycle();

    CDevice& m_Device;
    std::vector<std::pair<std::shared_ptr<SObject>, std::unique_ptr<SObject>>> m_LocalHandles; // Oldest first.
};

} // namespace Host
