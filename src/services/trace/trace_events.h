// The events of the trace provider. Consumers decode by these numbers, so they never change; the gaps are reserved.
#pragma once

#include <cstdint>

namespace Services {

// Each has a switch in the registry.
enum class TraceCategory : uint8_t { Adapter = 1, Render, Resource, State, Query, D3d, Orrin3d, Dxva, OpenGL };

// Names one event by its number and the category whose switch decides whether it is written. It is
// a two-byte aggregate, cheap to pass by value, as CTraceScope and DdiTraceEvent do. The phase,
// begin, end or single, is no part of it, so both ends of a bracketed call carry the same Id.
struct STraceEvent {
    // One byte caps the ids at 255. The highest in use is 196, which leaves 59 above it.
    uint8_t Id;
    // Fixed for the event at compile time. Moving an event to another category changes which
    // switch turns it on, but not how it is decoded.
    TraceCategory Category;
};

// One more than the highest id, 196, and not the number of events below, which is 111: ids 1 to 85
// and 156 have no entry. A table indexed by Id needs this many slots. An event added as 197 raises
// it to 198.
inline constexpr uint32_t kTraceEventCount = 197;

namespace TraceEvents {
// The one event here in the D3d category, and the one below the gap that ends at 86. Its id is
// zero, so a zeroed Id reads as Present and cannot serve as a mark for "no event".
inline constexpr STraceEvent Present{0, TraceCategory::D3d};
// From here the ids run without a break up to 155. Opening and closing an adapter are two events
// with their own ids, not the begin and end of one.
inline constexpr STraceEvent OpenAdapter{86, TraceCategory::Adapter};
inline constexpr STraceEvent CloseAdapter{87, TraceCategory::Adapter};
// Blend state is counted under State. An object kind usually has a run of ids: the size query, the
// creation, the binding and the destruction.
inline constexpr STraceEvent CalcPrivateBlendStateSize{88, TraceCategory::State};
inline constexpr STraceEvent CreateBlendState{89, TraceCategory::State};
inline constexpr STraceEvent SetBlendState{90, TraceCategory::State};
inline constexpr STraceEvent DestroyBlendState{91, TraceCategory::State};
inline constexpr STraceEvent ClearRenderTargetView{92, TraceCategory::Render};
inline constexpr STraceEvent ClearDepthStencilView{93, TraceCategory::Render};
inline constexpr STraceEvent ClearUnorderedAccessView{94, TraceCategory::Render};
// Depth-stencil state goes with Render, unlike blend and rasterizer state, so a trace with just
// State switched on lacks these four events.
inline constexpr STraceEvent CalcPrivateDepthStencilStateSize{95, TraceCategory::Render};
inline constexpr STraceEvent CreateDepthStencilState{96, TraceCategory::Render};
inline constexpr STraceEvent SetDepthStencilState{97, TraceCategory::Render};
inline constexpr STraceEvent DestroyDepthStencilState{98, TraceCategory::Render};
inline constexpr STraceEvent CalcPrivateDepthStencilViewSize{99, TraceCategory::Render};
inline constexpr STraceEvent CreateDepthStencilView{100, TraceCategory::Render};
inline constexpr STraceEvent DestroyDepthStencilView{101, TraceCategory::Render};
// Device lifetime shares the Adapter category with the opening and closing of adapters, so one
// switch shows the whole start and shutdown.
inline constexpr STraceEvent CalcPrivateDeviceSize{102, TraceCategory::Adapter};
inline constexpr STraceEvent CreateDevice{103, TraceCategory::Adapter};
inline constexpr STraceEvent DestroyDevice{104, TraceCategory::Adapter};
inline constexpr STraceEvent Draw{105, TraceCategory::Render};
inline constexpr STraceEvent DrawAuto{106, TraceCategory::Render};
inline constexpr STraceEvent DrawIndexed{107, TraceCategory::Render};
inline constexpr STraceEvent DrawIndexedInstanced{108, TraceCategory::Render};
inline constexpr STraceEvent DrawInstanced{109, TraceCategory::Render};
// Input layouts count as Render, while the other input assembler calls, topology, index buffer and
// vertex buffers, count as State. Both categories must be on to see the whole input setup.
inline constexpr STraceEvent CalcPrivateElementLayoutSize{110, TraceCategory::Render};
inline constexpr STraceEvent CreateElementLayout{111, TraceCategory::Render};
inline constexpr STraceEvent IaSetInputLayout{112, TraceCategory::Render};
inline constexpr STraceEvent DestroyElementLayout{113, TraceCategory::Render};
inline constexpr STraceEvent Flush{114, TraceCategory::Render};
// Mip generation is listed under State, although it does work on a resource, so look for it there
// and not under Render or Resource.
inline constexpr STraceEvent GenMips{115, TraceCategory::State};
inline constexpr STraceEvent IaSetTopology{116, TraceCategory::State};
inline constexpr STraceEvent IaSetIndexBuffer{117, TraceCategory::State};
inline constexpr STraceEvent IaSetVertexBuffers{118, TraceCategory::State};
// The Query category takes in predication and the counter checks as well as the life of a query
// object. QueryBegin and QueryEnd are separate events, each of which can itself be bracketed by a
// begin and an end.
inline constexpr STraceEvent CalcPrivateQuerySize{119, TraceCategory::Query};
inline constexpr STraceEvent CreateQuery{120, TraceCategory::Query};
inline constexpr STraceEvent QueryBegin{121, TraceCategory::Query};
inline constexpr STraceEvent QueryEnd{122, TraceCategory::Query};
inline constexpr STraceEvent SetPredication{123, TraceCategory::Query};
inline constexpr STraceEvent DestroyQuery{124, TraceCategory::Query};
inline constexpr STraceEvent CheckCounter{125, TraceCategory::Query};
inline constexpr STraceEvent CheckCounterInfo{126, TraceCategory::Query};
inline constexpr STraceEvent CalcPrivateRasterizerStateSize{127, TraceCategory::State};
inline constexpr STraceEvent CreateRasterizerState{128, TraceCategory::State};
inline constexpr STraceEvent SetRasterizerState{129, TraceCategory::State};
inline constexpr STraceEvent DestroyRasterizerState{130, TraceCategory::State};
inline constexpr STraceEvent SetScissorRects{131, TraceCategory::State};
inline constexpr STraceEvent SetViewports{132, TraceCategory::State};
// Falls under Adapter with the device events, as do the two format checks at 138 and 139.
inline constexpr STraceEvent RelocateDeviceFuncs{133, TraceCategory::Adapter};
// Render target views belong to Render, like depth-stencil views, but shader resource views belong
// to Resource.
inline constexpr STraceEvent CalcPrivateRenderTargetViewSize{134, TraceCategory::Render};
inline constexpr STraceEvent CreateRenderTargetView{135, TraceCategory::Render};
inline constexpr STraceEvent SetRenderTargets{136, TraceCategory::Render};
inline constexpr STraceEvent DestroyRenderTargetView{137, TraceCategory::Render};
inline constexpr STraceEvent CheckFormatSupport{138, TraceCategory::Adapter};
inline constexpr STraceEvent CheckMultisampleQualityLevels{139, TraceCategory::Adapter};
inline constexpr STraceEvent CalcPrivateResourceSize{140, TraceCategory::Resource};
inline constexpr STraceEvent CalcPrivateOpenedResourceSize{141, TraceCategory::Resource};
inline constexpr STraceEvent CreateResource{142, TraceCategory::Resource};
inline constexpr STraceEvent OpenResource{143, TraceCategory::Resource};
// Binding constant buffers is a State event with one id per stage, so the stage is read from the
// id and needs no argument.
inline constexpr STraceEvent VsSetConstantBuffers{144, TraceCategory::State};
inline constexpr STraceEvent GsSetConstantBuffers{145, TraceCategory::State};
inline constexpr STraceEvent PsSetConstantBuffers{146, TraceCategory::State};
inline constexpr STraceEvent SoSetTargets{147, TraceCategory::State};
inline constexpr STraceEvent DestroyResource{148, TraceCategory::Resource};
inline constexpr STraceEvent ResourceIsStagingBusy{149, TraceCategory::Resource};
inline constexpr STraceEvent ResourceReadAfterWriteHazard{150, TraceCategory::Resource};
inline constexpr STraceEvent ResourceCopy{151, TraceCategory::Resource};
inline constexpr STraceEvent ResourceCopyRegion{152, TraceCategory::Resource};
inline constexpr STraceEvent ResourceUpdateSubresourceUP{153, TraceCategory::Resource};
inline constexpr STraceEvent ResourceResolveSubresource{154, TraceCategory::Resource};
inline constexpr STraceEvent ResourceMap{155, TraceCategory::Resource};
// Id 156 is skipped between the map and its unmap. Closing the gap would shift the numbers after
// it and make consumers decode them as other events.
inline constexpr STraceEvent ResourceUnmap{157, TraceCategory::Resource};
// Dynamic buffers have ids apart from ResourceMap, and the kind of map is part of the id. Both
// input assembler maps, 158 and 159, share the one unmap at 160.
inline constexpr STraceEvent DynamicIABufferMapDiscard{158, TraceCategory::Resource};
inline constexpr STraceEvent DynamicIABufferMapNoOverwrite{159, TraceCategory::Resource};
inline constexpr STraceEvent DynamicIABufferUnmap{160, TraceCategory::Resource};
inline constexpr STraceEvent DynamicConstantBufferMapDiscard{161, TraceCategory::Resource};
inline constexpr STraceEvent DynamicConstantBufferUnmap{162, TraceCategory::Resource};
inline constexpr STraceEvent DynamicResourceMapDiscard{163, TraceCategory::Resource};
inline constexpr STraceEvent DynamicResourceUnmap{164, TraceCategory::Resource};
inline constexpr STraceEvent CalcPrivateShaderResourceViewSize{165, TraceCategory::Resource};
inline constexpr STraceEvent CreateShaderResourceView{166, TraceCategory::Resource};
// Binding shader resources is under Resource, whereas binding constant buffers, samplers and
// shaders is under State. Each of the three stages has its own id.
inline constexpr STraceEvent VsSetShaderResources{167, TraceCategory::Resource};
inline constexpr STraceEvent GsSetShaderResources{168, TraceCategory::Resource};
inline constexpr STraceEvent PsSetShaderResources{169, TraceCategory::Resource};
inline constexpr STraceEvent DestroyShaderResourceView{170, TraceCategory::Resource};
inline constexpr STraceEvent ShaderResourceViewReadAfterWriteHazard{171, TraceCategory::Resource};
inline constexpr STraceEvent CalcPrivateSamplerSize{172, TraceCategory::State};
inline constexpr STraceEvent CreateSampler{173, TraceCategory::State};
inline constexpr STraceEvent VsSetSamplers{174, TraceCategory::State};
inline constexpr STraceEvent GsSetSamplers{175, TraceCategory::State};
inline constexpr STraceEvent PsSetSamplers{176, TraceCategory::State};
// One id serves samplers of all stages, since a sampler object is not tied to a stage until it is
// bound. DestroyShader is likewise a single event.
inline constexpr STraceEvent DestroySampler{177, TraceCategory::State};
inline constexpr STraceEvent SetTextFilterSize{178, TraceCategory::State};
inline constexpr STraceEvent CalcPrivateShaderSize{179, TraceCategory::State};
// Lacks the Size ending of the other CalcPrivate names, so a search for that ending misses it.
inline constexpr STraceEvent CalcPrivateGeometryShaderWithStreamOutput{180, TraceCategory::State};
inline constexpr STraceEvent CreateVertexShader{181, TraceCategory::State};
inline constexpr STraceEvent CreateGeometryShader{182, TraceCategory::State};
inline constexpr STraceEvent CreateGeometryShaderWithStreamOutput{183, TraceCategory::State};
inline constexpr STraceEvent CreatePixelShader{184, TraceCategory::State};
inline constexpr STraceEvent VsSetShader{185, TraceCategory::State};
inline constexpr STraceEvent GsSetShader{186, TraceCategory::State};
inline constexpr STraceEvent PsSetShader{187, TraceCategory::State};
inline constexpr STraceEvent DestroyShader{188, TraceCategory::State};
inline constexpr STraceEvent StagingResourceMap{189, TraceCategory::Resource};
inline constexpr STraceEvent StagingResourceUnmap{190, TraceCategory::Resource};
// Kernel compilation has a category of its own, which allows compile times to be traced without
// the calls around them. The six ids follow no pipeline order: pixel comes first and compute, the
// highest id of the provider, last.
inline constexpr STraceEvent CompilePixelKernel{191, TraceCategory::Orrin3d};
inline constexpr STraceEvent CompileVertexKernel{192, TraceCategory::Orrin3d};
inline constexpr STraceEvent CompileGeometryKernel{193, TraceCategory::Orrin3d};
inline constexpr STraceEvent CompileHullKernel{194, TraceCategory::Orrin3d};
inline constexpr STraceEvent CompileDomainKernel{195, TraceCategory::Orrin3d};
inline constexpr STraceEvent CompileComputeKernel{196, TraceCategory::Orrin3d};
} // namespace TraceEvents

} // namespace Services
