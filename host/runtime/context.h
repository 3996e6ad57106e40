// What the immediate device and a deferred context have in common: binding, drawing and moving data.
#pragma once

#include "host/runtime/adapter.h"
#include "host/runtime/core_layer.h"
#include "host/runtime/object.h"
#include "host/shader/resources.h"

#include <array>
#include <map>
#include <optional>

namespace Host {

enum class Interface { Direct3D10_0, Direct3D10_1, Direct3D11 };

using Color = std::array<float, 4>;
using Shader::Stage;

inline constexpr uint32_t kKeepCounter = UINT32_MAX;
inline constexpr uint32_t kAppend = UINT32_MAX;

// Any call throws CDriverError when the driver reports an error during it. A context remembers what is bound, keeps it
// alive and sends it again when the driver asks. It announces reading after writing, but leaves it to the caller not
// to bind a resource for both at once. A null handle unbinds, or stands for the default state. A deferred context that
// records for itself calls no driver: it keeps each call, with its own references to the objects, for the context that
// executes the list.
class CContext {
public:
    CContext(const CContext&) = delete;
    CContext& operator=(const CContext&) = delete;

    void SetShader(const CShader& shader) { SetShader(shader.GetStage(), shader); }
    void SetShader(Stage stage, const CShader& shader);
    // One function table and one place of its data for each class instance.
    void SetShader(const CShader& shader, std::span<const uint32_t> tables,
                   std::span<const D3D11DDIARG_POINTERDATA> data);
    // Instance i for interface i, as the reference interpreter takes them.
    void SetShader(const CShader& shader, std::span<const Shader::SClassInstance> instances);
    void SetConstantBuffer(Stage stage, uint32_t slot, const CResource& buffer);
    void SetShaderResource(Stage stage, uint32_t slot, const CShaderResourceView& view);
    // The slots from `first` on in one call to the driver, as the runtime hands on a range of them; null views unbind.
    void SetShaderResources(Stage stage, uint32_t first, const std::vector<CShaderResourceView>& views);
    void SetSampler(Stage stage, uint32_t slot, const CSampler& sampler);
    // For the pixel and the compute stage.
    void SetUnorderedAccessView(Stage stage, uint32_t slot, const CUnorderedAccessView& view,
                                uint32_t counter = kKeepCounter);

    void SetTopology(D3D10_DDI_PRIMITIVE_TOPOLOGY topology);
    void SetInputLayout(const CElementLayout& layout);
    void SetVertexBuffer(uint32_t slot, const CResource& buffer, uint32_t stride, uint32_t offset = 0);
    void SetIndexBuffer(const CResource& buffer, DXGI_FORMAT format = DXGI_FORMAT_R16_UINT, uint32_t offset = 0);
    void SetStreamOutputTargets(std::vector<CResource> buffers, uint32_t offset = 0);
    // Each buffer at its own offset, kAppend where it goes on from its filled size.
    void SetStreamOutputTargets(std::vector<CResource> buffers, std::vector<uint32_t> offsets);

    void SetRenderTargets(std::vector<CRenderTargetView> views, const CDepthStencilView& depthStencil = {});
    // As OMSetRenderTargetsAndUnorderedAccessViews: the pixel stage's views in order from `firstSlot` on, and every
    // other slot of the stage unbound. `counters` holds the hidden counter of each view in turn; views past its end
    // keep theirs.
    void SetRenderTargetsAndUnorderedAccessViews(std::vector<CRenderTargetView> views,
                                                 const CDepthStencilView& depthStencil, uint32_t firstSlot,
                                                 const std::vector<CUnorderedAccessView>& unorderedViews,
                                                 const std::vector<uint32_t>& counters = {});
    void SetBlendState(const CBlendState& state, const Color& factor = {1, 1, 1, 1}, uint32_t sampleMask = ~0u);
    void SetDepthStencilState(const CDepthStencilState& state, uint32_t stencilReference = 0);
    void SetRasterizerState(const CRasterizerState& state);
    void SetViewport(float width, float height) { SetViewports({{0, 0, width, height, 0, 1}}); }
    void SetViewports(std::vector<D3D10_DDI_VIEWPORT> viewports);
    void SetScissorRects(std::vector<D3D10_DDI_RECT> rectangles);
    // Work is skipped when the predicate's result equals the value, a BOOL passed on as the application gave it.
    void SetPredication(const CQuery& predicate, BOOL value = 0);
    void ClearState();
    // The resource's own clamp on its most detailed level, for every view of it; GetResourceMinLOD gives what the
    // last call set, as the runtime keeps it.
    void SetResourceMinLOD(const CResource& resource, float minLod);
    float GetResourceMinLOD(const CResource& resource) const { return resource.Object()->MinLod; }

    void Draw(uint32_t vertexCount, uint32_t startVertex = 0);
    void DrawIndexed(uint32_t indexCount, uint32_t startIndex = 0, int32_t baseVertex = 0);
    void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex = 0,
                       uint32_t startInstance = 0);
    void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex = 0,
                              int32_t baseVertex = 0, uint32_t startInstance = 0);
    void DrawAuto();
    void DrawInstancedIndirect(const CResource& arguments, uint32_t offset = 0);
    void DrawIndexedInstancedIndirect(const CResource& arguments, uint32_t offset = 0);
    void Dispatch(uint32_t x, uint32_t y = 1, uint32_t z = 1);
    void DispatchIndirect(const CResource& arguments, uint32_t offset = 0);

    void Clear(const CRenderTargetView& view, const Color& color);
    void Clear(const CDepthStencilView& view, std::optional<float> depth, std::optional<uint8_t> stencil = {});
    void ClearFloat(const CUnorderedAccessView& view, const Color& values);
    void ClearUint(const CUnorderedAccessView& view, const std::array<uint32_t, 4>& values);

    void Copy(const CResource& destination, const CResource& source);
    void CopyRegion(const CResource& destination, uint32_t destinationSubresource, std::array<uint32_t, 3> corner,
                    const CResource& source, uint32_t sourceSubresource, std::optional<D3D10_DDI_BOX> box = {});
    // Resolves in `format`, or in the destination's where none is given, as the runtime does when the destination is
    // typed.
    void Resolve(const CResource& destination, const CResource& source, uint32_t destinationSubresource = 0,
                 uint32_t sourceSubresource = 0, std::optional<DXGI_FORMAT> format = {});
    void CopyStructureCount(const CResource& destination, uint32_t offset, const CUnorderedAccessView& view);
    void GenerateMips(const CShaderResourceView& view);

    // Data are packed. Update is for default resources; Write maps, with a discard if the resource is dynamic.
    void Update(const CResource& resource, SBytes data, uint32_t subresource = 0,
                std::optional<D3D10_DDI_BOX> box = {});
    void Write(const CResource& resource, SBytes data, uint32_t subresource = 0);

    // Each goes through the entry that suits the resource. A map that was told not to wait may give a null pointer.
    D3D10DDI_MAPPED_SUBRESOURCE Map(const CResource& resource, D3D10_DDI_MAP type, uint32_t subresource = 0,
                                    uint32_t flags = 0);
    void Unmap(const CResource& resource, uint32_t subresource = 0);

    void Begin(const CQuery& query);
    void End(const CQuery& query);

    // The list runs from the default state, as its recording began (Direct3D 11.3, 6.3.3), and leaves the default
    // state bound (6.3.4), or with `restoreContextState` the state bound before, as ExecuteCommandList's
    // RestoreContextState asks.
    void Execute(const CCommandList& list, bool restoreContextState = false);

    // For calling the driver directly. The tables of the older interfaces begin as this one does, but for the entries
    // whose records differ; the rest is null.
    const D3D11DDI_DEVICEFUNCS& Functions() const { return m_Tables.For11; }
    D3D10DDI_HDEVICE Handle() { return {m_Private.data()}; }
    Interface GetInterface() const { return m_Interface; }
    CCoreLayer& CoreLayer() { return m_CoreLayer; }

    // The handle by which this context knows the object.
    template <typename TTag>
    SDriverHandle<TTag> Local(const CHandle<TTag>& handle)
    {
        return {handle ? Localize(handle.Object()) : nullptr};
    }

    // Throws the oldest error that the driver has reported, and forgets the others.
    void CheckErrors(const char* call);

protected:
    explicit CContext(Interface interface);
    ~CContext() = default;

    struct SDefaultStates {
        CBlendState Blend;
        CDepthStencilState DepthStencil;
        CRasterizerState Rasterizer;
    };

    // The private memory by which this context knows the object.
    virtual void* Localize(const std::shared_ptr<SObject>& object) { return object->Private.data(); }

    // Calls `visit` with the family's tag and its table.
    auto VisitTable(auto visit)
    {
        if (m_Interface == Interface::Direct3D10_0) {
            return visit(SFamily10_0(), m_Tables.For10_0);
        }
        return m_Interface == Interface::Direct3D10_1 ? visit(SFamily10_1(), m_Tables.For10_1)
                                                      : visit(SFamily11(), m_Tables.For11);
    }

    // Drops the bindings without a word to the driver.
    void ForgetBindings() { m_Bound = {}; }

    // From then on every call of this context is kept rather than sent, until the recording is taken.
    void StartRecording() { m_Recording.emplace(); }
    bool RecordsItself() const { return m_Recording.has_value(); }
    // The calls kept, oldest first; a new recording begins.
    std::vector<RecordedCall> TakeRecording();
    // Of a recording: ends the queries that it began and did not end, as its end does (Direct3D 11.3, 6.3.6).
    void EndBegunQueries();

    union {
        D3D11DDI_DEVICEFUNCS For11 = {};
        D3D10_1DDI_DEVICEFUNCS For10_1;
        D3D10DDI_DEVICEFUNCS For10_0;
    } m_Tables;
    std::vector<std::byte> m_Private;
    SDefaultStates m_Defaults;

private:
    // Only slots that have been set appear in the maps.
    struct SStageBindings {
        CShader Shader;
        // The class instances bound with it.
        std::vector<uint32_t> Tables;
        std::vector<D3D11DDIARG_POINTERDATA> Data;
        std::map<uint32_t, CResource> ConstantBuffers;
        std::map<uint32_t, CShaderResourceView> Views;
        std::map<uint32_t, CSampler> Samplers;
        std::map<uint32_t, CUnorderedAccessView> UnorderedAccessViews;
    };

    struct SVertexBuffer {
        CResource Buffer;
        uint32_t Stride = 0;
        uint32_t Offset = 0;
    };

    struct SBindings {
        std::map<Stage, SStageBindings> Stages;
        D3D10_DDI_PRIMITIVE_TOPOLOGY Topology = D3D10_DDI_PRIMITIVE_TOPOLOGY_UNDEFINED;
        CElementLayout Layout;
        std::map<uint32_t, SVertexBuffer> VertexBuffers;
        CResource IndexBuffer;
        DXGI_FORMAT IndexFormat = DXGI_FORMAT_UNKNOWN;
        uint32_t IndexOffset = 0;
        std::vector<CResource> StreamOutputTargets;
        std::vector<CRenderTargetView> RenderTargets;
        CDepthStencilView DepthStencilView;
        CBlendState Blend;
        Color BlendFactor = {};
        uint32_t SampleMask = 0;
        CDepthStencilState DepthStencil;
        uint32_t StencilReference = 0;
        CRasterizerState Rasterizer;
        std::vector<D3D10_DDI_VIEWPORT> Viewports;
        std::vector<D3D10_DDI_RECT> ScissorRects;
        CQuery Predicate;
        BOOL PredicateValue = 0;
    };

    // What a recording's map of a subresource gave: memory of the runtime's, which the unmap hands to the list.
    struct SRecordedMap {
        D3D10_DDI_MAP Type;
        std::vector<std::byte> Bytes;
    };

    template <typename TTag>
    SDriverHandle<TTag> Pass(const CHandle<TTag>& handle)
    {
        return Local(handle);
    }
    SDriverHandle<SShaderTag> Pass(const CShader& shader) { return Local(shader); }
    auto Pass(auto argument) { return argument; }

    // Calls an entry, with handles as this context knows them.
    void Call(const char* name, auto entry, const auto&... arguments)
    {
        if (!entry) {
            throw std::invalid_argument(std::string(name) + " needs a later interface");
        }
        entry(Handle(), Pass(arguments)...);
        CheckErrors(name);
    }

    // On a context that records itself, keeps the call, which must hold all that it needs, and says so; the caller
    // then leaves the call at that.
    bool Records(RecordedCall call);
    D3D10DDI_MAPPED_SUBRESOURCE MapForRecording(const CResource& resource, D3D10_DDI_MAP type, uint32_t subresource);
    void UnmapForRecording(const CResource& resource, uint32_t subresource);
    // Binds again what `bound` holds, on a context whose bindings are the default ones.
    void Rebind(const SBindings& bound);

    void NoteWritten(const std::shared_ptr<SObject>& object);
    void NoteRead(const CResource& buffer);
    // The runtime tells the driver which slots of unordered-access views changed: `updated`, the first and the count,
    // where given, or else the slots that the call sets.
    // `counters` gives the hidden counters of slots by number; every other slot keeps its own.
    void SendOutputs(uint32_t clearCount, const std::map<uint32_t, uint32_t>& counters = {},
                     std::optional<std::pair<uint32_t, uint32_t>> updated = {});
    void Refresh(BoundState state, uint32_t base, uint32_t count);
    void RefreshStage(BoundState state, uint32_t base, uint32_t count);

    Interface m_Interface;
    CCoreLayer m_CoreLayer;
    SBindings m_Bound;
    std::optional<std::vector<RecordedCall>> m_Recording;
    std::map<std::pair<std::shared_ptr<SObject>, uint32_t>, SRecordedMap> m_RecordedMaps;
    std::vector<CQuery> m_BegunQueries;
};

} // namespace Host
