/*
 * Calls the entries in the driver's device and DXGI function tables as the runtime would, and
 * checks which device operations they reach, in what order, and which errors they report. Lists of
 * positions say what each entry should reach; CEntryRig makes the arguments and its recording
 * device notes the operations. The same lists run over the 10.0, 10.1 and 11 tables, with object
 * tokens and with empty handles, then with a device that throws, then through the forwarding
 * layer. The tests on the CEntries fixture and the DXGI tests after them pass chosen arguments
 * instead, for the edge cases of single entries. Handles throughout are pointers to slots that
 * hold an object pointer, so the slots must outlive the calls.
 */
#include "d3d10/entry/application_shim.h"
#include "d3d10/entry/device_entries.h"
#include "d3d10/entry/dxgi_functions.h"
#include "d3d10/entry/handles.h"
#include "d3d10/states/state_objects.h"
#include "tests/d3d10/entry/recording_device.h"
#include "tests/d3d10/resources/resource_rig.h"

#include <gmock/gmock.h>

#include <deque>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace Tests {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// Supply asks these traits for the kind of a handle. A handle type is an instance of SDriverHandle
// or SRuntimeHandle with some tag, so the partial specialisations catch it whatever its tag, and a
// new handle type needs no new branch.
template <typename T>
struct SIsDriverHandle : std::false_type {
};
template <typename TTag>
struct SIsDriverHandle<SDriverHandle<TTag>> : std::true_type {
};
template <typename T>
struct SIsRuntimeHandle : std::false_type {
};
template <typename TTag>
struct SIsRuntimeHandle<SRuntimeHandle<TTag>> : std::true_type {
};

// Calls entries as the runtime would, with every argument supplied: handles of objects, records, counts of 1. The
// objects are tokens that the entries hand on without looking into them.
class CEntryRig {
public:
    // With empty handles, an entry finds no objects.
    bool EmptyHandles = false;

    // The parameter types are deduced from the function pointer, and Supply makes one argument for
    // each. The order in which the arguments are made is unspecified, which does no harm because
    // each handle gets a slot of its own.
    template <typename R, typename... TArguments>
    R Call(R (*entry)(TArguments...))
    {
        return entry(Supply<TArguments>()...);
    }

    // The operations that an entry reaches end up in this device's Calls. The rig's device memory
    // points at it, so a copied rig would still call the device of the rig it was copied from.
    CRecordingDevice Device;
    // Stands for the table that the runtime supplies with a new deferred context; Supply puts its
    // address in the creation record.
    D3D11DDI_DEVICEFUNCS ContextFunctions = {};
    // Behind the device pointer, as the application shim keeps it.
    void SetLayer(SDeviceLayer* layer) { m_DevicePrivate.Layer = layer; }

private:
    // Adds a slot and returns a handle to it. An empty handle is still a valid pointer to a slot,
    // and it is the slot that holds null. A deque keeps its elements in place when it grows at the
    // end, so handles given out earlier stay good.
    template <typename THandle>
    THandle NewHandle()
    {
        m_Slots.push_back(EmptyHandles ? nullptr : &m_Token);
        return THandle{&m_Slots.back()};
    }

    // Chooses an argument by its type at compile time. The branches for particular pointer types
    // must stay ahead of the general pointer branch, which would otherwise take them and give them
    // scratch memory.
    template <typename T>
    T Supply()
    {
        using TPointee = std::remove_cv_t<std::remove_pointer_t<T>>;
        // EmptyHandles does not apply to the device: an entry has its device in both passes, and
        // only the objects are missing.
        if constexpr (std::is_same_v<T, D3D10DDI_HDEVICE>) {
            return {&m_DevicePrivate};
        } else if constexpr (SIsDriverHandle<T>::value) {
            return NewHandle<T>();
        } else if constexpr (SIsRuntimeHandle<T>::value) {
            // A null runtime handle names no object to share, so a creation entry goes on to the
            // device. The shared sampler test below shows the other case.
            return T{nullptr};
        } else if constexpr (std::is_same_v<T, const D3D10_DDI_BOX*>) {
            return nullptr; // the whole subresource
        } else if constexpr (std::is_same_v<T, const D3D11DDIARG_CREATEDEFERREDCONTEXT*>) {
            // The new context's private memory is a slot that already holds the rig's device.
            m_Slots.push_back(&Device);
            m_Contexts.push_back({&ContextFunctions, {&m_Slots.back()}, {}, nullptr, 0});
            return &m_Contexts.back();
        } else if constexpr (std::is_same_v<T, const D3D11DDIARG_CREATECOMMANDLIST*>) {
            // The deferred context named here is the rig's own device, so whatever the entry asks
            // of that context is noted in the same Calls.
            m_Lists.push_back({{&m_DevicePrivate}});
            return &m_Lists.back();
        } else if constexpr (std::is_pointer_v<T> && SIsDriverHandle<TPointee>::value) {
            // Four handles are more than the count of 1 that the entries are told. NewHandle adds
            // to m_Slots and not to m_HandleArrays, so the array being walked does not change
            // under the loop.
            for (SDriverHandle<void>& handle : m_HandleArrays.emplace_back()) {
                handle = NewHandle<SDriverHandle<void>>();
            }
            // The cast relies on driver handles of all tags having the layout of
            // SDriverHandle<void>, a single pointer.
            return reinterpret_cast<T>(m_HandleArrays.back().data());
        } else if constexpr (std::is_pointer_v<T>) {
            // Other pointers, whether to records that are read or to results that are written,
            // share one block that starts zeroed. A rig should therefore serve one call when the
            // content of the block matters.
            return reinterpret_cast<T>(m_Scratch);
        } else if constexpr (std::is_floating_point_v<T>) {
            return 0.5f;
        } else {
            // Counts, start slots, flags and enumerators all become 1. An entry that takes a count
            // to set and a count to clear thus does one of each: SetViewports with 1 and 1 reaches
            // its operation twice.
            return static_cast<T>(1);
        }
    }

    // The memory behind the device handle. The device pointer must come first: the CEntries
    // fixture gives the same entries a handle to a lone device pointer, so that is the place where
    // they look for it. The layer stays null unless SetLayer is called.
    struct SDevicePrivate {
        IDevice* Device;
        SDeviceLayer* Layer;
    } m_DevicePrivate{&Device, nullptr};
    // Its address stands for any object. An entry that looked inside would find zeros, not an
    // object of the expected type.
    alignas(16) std::byte m_Token[64] = {};
    alignas(16) std::byte m_Scratch[65536] = {};
    // These four are deques and not vectors because the arguments hold addresses of their elements
    // while further elements are added.
    std::deque<void*> m_Slots;
    std::deque<std::array<SDriverHandle<void>, 4>> m_HandleArrays;
    std::deque<D3D11DDIARG_CREATEDEFERREDCONTEXT> m_Contexts;
    std::deque<D3D11DDIARG_CREATECOMMANDLIST> m_Lists;
};

// One position of a table: the operations that its entry reaches with every argument there, and with empty handles.
template <typename TTable>
struct SPosition {
    // Shown by SCOPED_TRACE, so that a failure in the shared loops names its table member.
    const char* Name;
    // Takes the table as an argument, so one list of positions can drive the driver's own table
    // and the forwarded copy of it.
    std::function<void(CEntryRig&, const TTable&)> Call;
    // The names in the order expected, with repeats. An empty list also makes the loops skip the
    // call with tokens.
    std::vector<std::string> Reaches;
    // Left out for an entry that must have its object: with empty handles it is then expected to
    // reach nothing.
    std::vector<std::string> ReachesWithoutObjects = {};
};

// Builds an SPosition from the name of a table member, and needs an alias or parameter called
// TTable in scope. The lists must be variadic: braces do not shield commas from the preprocessor,
// so {"SoSetTargets", "SoSetTargets"} arrives as two macro arguments that __VA_ARGS__ joins again.
// The lambda captures nothing and reads the member from the table it is handed.
#define POSITION(member, ...)                                                                                          \
    SPosition<TTable>                                                                                                  \
    {                                                                                                                  \
#member, [](CEntryRig & rig, const TTable& table) { rig.Call(table.member); }, __VA_ARGS__                     \
    }

using Ops = std::vector<std::string>;

// The positions of every family, with the operations that differ between the families given by the caller.
template <typename TTable>
std::vector<SPosition<TTable>> CommonPositions(const Ops& setRenderTargets, const char* createResource,
                                               const char* createShaderResourceView, const char* createDepthStencilView,
                                               const char* createBlendState, const char* createStreamOutputShader)
{
    // The same as {} in effect: both give an empty list. The size functions, written with none,
    // are therefore called in the pass with empty handles alone, like the destroy entries.
    const Ops none;
    // A second list equal to the first means that the entry passes a missing object on, as for
    // unbinding: SetDepthStencilState reaches the device with an empty handle. Where there is one
    // list, the entry stops at the empty handle, as SetBlendState, QueryEnd and ResourceMap do.
    // SoSetTargets, SetViewports and SetScissorRects appear twice because one slot is set and one
    // cleared.
    return {
        POSITION(pfnDefaultConstantBufferUpdateSubresourceUP, {"DefaultConstantBufferUpdateSubresourceUP"}),
        POSITION(pfnVsSetConstantBuffers, {"VsSetConstantBuffers"}, {"VsSetConstantBuffers"}),
        POSITION(pfnPsSetShaderResources, {"PsSetShaderResources"}, {"PsSetShaderResources"}),
        POSITION(pfnPsSetShader, {"PsSetShader"}, {"PsSetShader"}),
        POSITION(pfnPsSetSamplers, {"PsSetSamplers"}, {"PsSetSamplers"}),
        POSITION(pfnVsSetShader, {"VsSetShader"}, {"VsSetShader"}),
        POSITION(pfnDrawIndexed, {"DrawIndexed"}, {"DrawIndexed"}),
        POSITION(pfnDraw, {"Draw"}, {"Draw"}),
        POSITION(pfnDynamicIABufferMapNoOverwrite, {"DynamicIABufferMapNoOverwrite"}),
        POSITION(pfnDynamicIABufferUnmap, {"DynamicIABufferUnmap"}),
        POSITION(pfnDynamicConstantBufferMapDiscard, {"DynamicConstantBufferMapDiscard"}),
        POSITION(pfnDynamicIABufferMapDiscard, {"DynamicIABufferMapDiscard"}),
        POSITION(pfnDynamicConstantBufferUnmap, {"DynamicConstantBufferUnmap"}),
        POSITION(pfnPsSetConstantBuffers, {"PsSetConstantBuffers"}, {"PsSetConstantBuffers"}),
        POSITION(pfnIaSetInputLayout, {"IaSetInputLayout"}, {"IaSetInputLayout"}),
        POSITION(pfnIaSetVertexBuffers, {"IaSetVertexBuffers"}, {"IaSetVertexBuffers"}),
        POSITION(pfnIaSetIndexBuffer, {"IaSetIndexBuffer"}, {"IaSetIndexBuffer"}),
        POSITION(pfnDrawIndexedInstanced, {"DrawIndexedInstanced"}, {"DrawIndexedInstanced"}),
        POSITION(pfnDrawInstanced, {"DrawInstanced"}, {"DrawInstanced"}),
        POSITION(pfnDynamicResourceMapDiscard, {"DynamicResourceMapDiscard"}),
        POSITION(pfnDynamicResourceUnmap, {"DynamicResourceUnmap"}),
        POSITION(pfnGsSetConstantBuffers, {"GsSetConstantBuffers"}, {"GsSetConstantBuffers"}),
        POSITION(pfnGsSetShader, {"GsSetShader"}, {"GsSetShader"}),
        POSITION(pfnIaSetTopology, {"IaSetTopology"}, {"IaSetTopology"}),
        POSITION(pfnStagingResourceMap, {"StagingResourceMap"}),
        POSITION(pfnStagingResourceUnmap, {"StagingResourceUnmap"}),
        POSITION(pfnVsSetShaderResources, {"VsSetShaderResources"}, {"VsSetShaderResources"}),
        POSITION(pfnVsSetSamplers, {"VsSetSamplers"}, {"VsSetSamplers"}),
        POSITION(pfnGsSetShaderResources, {"GsSetShaderResources"}, {"GsSetShaderResources"}),
        POSITION(pfnGsSetSamplers, {"GsSetSamplers"}, {"GsSetSamplers"}),
        POSITION(pfnSetRenderTargets, setRenderTargets, setRenderTargets),
        POSITION(pfnShaderResourceViewReadAfterWriteHazard, {"ShaderResourceViewReadAfterWriteHazard"},
                 {"ShaderResourceViewReadAfterWriteHazard"}),
        POSITION(pfnResourceReadAfterWriteHazard, {"ResourceReadAfterWriteHazard"}, {"ResourceReadAfterWriteHazard"}),
        POSITION(pfnSetBlendState, {"SetBlendState"}),
        POSITION(pfnSetDepthStencilState, {"SetDepthStencilState"}, {"SetDepthStencilState"}),
        POSITION(pfnSetRasterizerState, {"SetRasterizerState"}),
        POSITION(pfnQueryEnd, {"QueryEnd"}),
        POSITION(pfnQueryBegin, {"QueryBegin"}),
        POSITION(pfnResourceCopyRegion, {"ResourceCopyRegion"}),
        POSITION(pfnResourceUpdateSubresourceUP, {"ResourceUpdateSubresourceUP"}),
        POSITION(pfnSoSetTargets, {"SoSetTargets", "SoSetTargets"}, {"SoSetTargets", "SoSetTargets"}),
        POSITION(pfnDrawAuto, {"DrawAuto"}, {"DrawAuto"}),
        POSITION(pfnSetViewports, {"SetViewports", "SetViewports"}, {"SetViewports", "SetViewports"}),
        POSITION(pfnSetScissorRects, {"SetScissorRects", "SetScissorRects"}, {"SetScissorRects", "SetScissorRects"}),
        POSITION(pfnClearRenderTargetView, {"ClearRenderTargetView"}, {"ClearRenderTargetView"}),
        POSITION(pfnClearDepthStencilView, {"ClearDepthStencilView"}, {"ClearDepthStencilView"}),
        POSITION(pfnSetPredication, {"SetPredication"}, {"SetPredication"}),
        POSITION(pfnQueryGetData, {"QueryGetData"}),
        POSITION(pfnFlush, {"Flush"}, {"Flush"}),
        POSITION(pfnGenMips, {"GenMips"}, {"GenMips"}),
        POSITION(pfnResourceCopy, {"ResourceCopy"}),
        POSITION(pfnResourceResolveSubresource, {"ResourceResolveSubresource"}),
        POSITION(pfnResourceMap, {"ResourceMap"}),
        POSITION(pfnResourceUnmap, {"ResourceUnmap"}),
        POSITION(pfnResourceIsStagingBusy, {"ResourceIsStagingBusy"}, {"ResourceIsStagingBusy"}),
        POSITION(pfnRelocateDeviceFuncs, none, none),
        POSITION(pfnCalcPrivateResourceSize, none, none),
        POSITION(pfnCalcPrivateOpenedResourceSize, none, none),
        POSITION(pfnCreateResource, {createResource}, {createResource}),
        POSITION(pfnOpenResource, {"OpenResource"}, {"OpenResource"}),
        POSITION(pfnDestroyResource, {}, none),
        POSITION(pfnCalcPrivateShaderResourceViewSize, none, none),
        POSITION(pfnCreateShaderResourceView, {createShaderResourceView}, {createShaderResourceView}),
        POSITION(pfnDestroyShaderResourceView, {}, none),
        POSITION(pfnCalcPrivateRenderTargetViewSize, none, none),
        POSITION(pfnCreateRenderTargetView, {"CreateRenderTargetView"}, {"CreateRenderTargetView"}),
        POSITION(pfnDestroyRenderTargetView, {}, none),
        POSITION(pfnCalcPrivateDepthStencilViewSize, none, none),
        POSITION(pfnCreateDepthStencilView, {createDepthStencilView}, {createDepthStencilView}),
        POSITION(pfnDestroyDepthStencilView, {}, none),
        POSITION(pfnCalcPrivateElementLayoutSize, none, none),
        POSITION(pfnCreateElementLayout, {"CreateElementLayout"}, {"CreateElementLayout"}),
        POSITION(pfnDestroyElementLayout, {}, none),
        POSITION(pfnCalcPrivateBlendStateSize, none, none),
        POSITION(pfnCreateBlendState, {createBlendState}, {createBlendState}),
        POSITION(pfnDestroyBlendState, {}, none),
        POSITION(pfnCalcPrivateDepthStencilStateSize, none, none),
        POSITION(pfnCreateDepthStencilState, {"CreateDepthStencilState"}, {"CreateDepthStencilState"}),
        POSITION(pfnDestroyDepthStencilState, {}, none),
        POSITION(pfnCalcPrivateRasterizerStateSize, none, none),
        POSITION(pfnCreateRasterizerState, {"CreateRasterizerState"}, {"CreateRasterizerState"}),
        POSITION(pfnDestroyRasterizerState, {}, none),
        POSITION(pfnCalcPrivateShaderSize, none, none),
        POSITION(pfnCreateVertexShader, {"CreateVertexShader"}, {"CreateVertexShader"}),
        POSITION(pfnCreateGeometryShader, {"CreateGeometryShader"}, {"CreateGeometryShader"}),
        POSITION(pfnCreatePixelShader, {"CreatePixelShader"}, {"CreatePixelShader"}),
        POSITION(pfnCalcPrivateGeometryShaderWithStreamOutput, none, none),
        POSITION(pfnCreateGeometryShaderWithStreamOutput, {createStreamOutputShader}, {createStreamOutputShader}),
        POSITION(pfnDestroyShader, {}, none),
        POSITION(pfnCalcPrivateSamplerSize, none, none),
        POSITION(pfnCreateSampler, {"CreateSampler"}, {"CreateSampler"}),
        POSITION(pfnDestroySampler, {}, none),
        POSITION(pfnCalcPrivateQuerySize, none, none),
        POSITION(pfnCreateQuery, {"CreateQuery"}, {"CreateQuery"}),
        POSITION(pfnDestroyQuery, {}, none),
        POSITION(pfnCheckFormatSupport, {"CheckFormatSupport"}, {"CheckFormatSupport"}),
        POSITION(pfnCheckMultisampleQualityLevels, {"CheckMultisampleQualityLevels"},
                 {"CheckMultisampleQualityLevels"}),
        POSITION(pfnCheckCounterInfo, {"CheckCounterInfo"}, {"CheckCounterInfo"}),
        POSITION(pfnCheckCounter, {"CheckCounter"}, {"CheckCounter"}),
        // DestroyDevice is judged on its own: it would end the rig's device.
        POSITION(pfnSetTextFilterSize, {"SetTextFilterSize"}, {"SetTextFilterSize"}),
    };
}

// The positions that the 10.1 and 11 tables share beyond the common ones.
template <typename TTable>
std::vector<SPosition<TTable>> ConversionPositions()
{
    // The device has no operation of its own for conversions here: the entries end in the plain
    // copies, and need their resources just as the copies do.
    return {
        POSITION(pfnResourceConvert, {"ResourceCopy"}),
        POSITION(pfnResourceConvertRegion, {"ResourceCopyRegion"}),
    };
}

// The positions that only the 11 table has. Not a template, but it names TTable all the same,
// since POSITION expects it.
std::vector<SPosition<D3D11DDI_DEVICEFUNCS>> Direct3D11Positions()
{
    using TTable = D3D11DDI_DEVICEFUNCS;
    const Ops none;
    // The indirect draws, the indirect dispatch, CommandListExecute and CopyStructureCount have
    // one list because they need their object. Abandoning a command list takes two operations, and
    // the detaching must come first.
    return {
        POSITION(pfnDrawIndexedInstancedIndirect, {"DrawIndexedInstancedIndirect"}),
        POSITION(pfnDrawInstancedIndirect, {"DrawInstancedIndirect"}),
        POSITION(pfnCommandListExecute, {"CommandListExecute"}),
        POSITION(pfnHsSetShaderResources, {"HsSetShaderResources"}, {"HsSetShaderResources"}),
        POSITION(pfnHsSetShader, {"HsSetShader"}, {"HsSetShader"}),
        POSITION(pfnHsSetSamplers, {"HsSetSamplers"}, {"HsSetSamplers"}),
        POSITION(pfnHsSetConstantBuffers, {"HsSetConstantBuffers"}, {"HsSetConstantBuffers"}),
        POSITION(pfnDsSetShaderResources, {"DsSetShaderResources"}, {"DsSetShaderResources"}),
        POSITION(pfnDsSetShader, {"DsSetShader"}, {"DsSetShader"}),
        POSITION(pfnDsSetSamplers, {"DsSetSamplers"}, {"DsSetSamplers"}),
        POSITION(pfnDsSetConstantBuffers, {"DsSetConstantBuffers"}, {"DsSetConstantBuffers"}),
        POSITION(pfnCreateHullShader, {"CreateHullShader"}, {"CreateHullShader"}),
        POSITION(pfnCreateDomainShader, {"CreateDomainShader"}, {"CreateDomainShader"}),
        POSITION(pfnCheckDeferredContextHandleSizes, none, none),
        POSITION(pfnCalcDeferredContextHandleSize, none, none),
        POSITION(pfnCalcPrivateDeferredContextSize, none, none),
        POSITION(pfnCreateDeferredContext, {"CreateDeferredContext"}, {"CreateDeferredContext"}),
        POSITION(pfnAbandonCommandList, {"DetachCommandList", "AbandonCommandList"},
                 {"DetachCommandList", "AbandonCommandList"}),
        POSITION(pfnCalcPrivateCommandListSize, none, none),
        POSITION(pfnCreateCommandList, {"CreateCommandList"}, {"CreateCommandList"}),
        POSITION(pfnDestroyCommandList, {}, none),
        POSITION(pfnCalcPrivateTessellationShaderSize, none, none),
        POSITION(pfnPsSetShaderWithIfaces, {"PsSetShaderWithIfaces"}, {"PsSetShaderWithIfaces"}),
        POSITION(pfnVsSetShaderWithIfaces, {"VsSetShaderWithIfaces"}, {"VsSetShaderWithIfaces"}),
        POSITION(pfnGsSetShaderWithIfaces, {"GsSetShaderWithIfaces"}, {"GsSetShaderWithIfaces"}),
        POSITION(pfnHsSetShaderWithIfaces, {"HsSetShaderWithIfaces"}, {"HsSetShaderWithIfaces"}),
        POSITION(pfnDsSetShaderWithIfaces, {"DsSetShaderWithIfaces"}, {"DsSetShaderWithIfaces"}),
        POSITION(pfnCsSetShaderWithIfaces, {"CsSetShaderWithIfaces"}, {"CsSetShaderWithIfaces"}),
        POSITION(pfnCreateComputeShader, {"CreateComputeShader"}, {"CreateComputeShader"}),
        POSITION(pfnCsSetShader, {"CsSetShader"}, {"CsSetShader"}),
        POSITION(pfnCsSetShaderResources, {"CsSetShaderResources"}, {"CsSetShaderResources"}),
        POSITION(pfnCsSetSamplers, {"CsSetSamplers"}, {"CsSetSamplers"}),
        POSITION(pfnCsSetConstantBuffers, {"CsSetConstantBuffers"}, {"CsSetConstantBuffers"}),
        POSITION(pfnCalcPrivateUnorderedAccessViewSize, none, none),
        POSITION(pfnCreateUnorderedAccessView, {"CreateUnorderedAccessView"}, {"CreateUnorderedAccessView"}),
        POSITION(pfnDestroyUnorderedAccessView, {}, none),
        POSITION(pfnClearUnorderedAccessViewUint, {"ClearUnorderedAccessViewUint"}, {"ClearUnorderedAccessViewUint"}),
        POSITION(pfnClearUnorderedAccessViewFloat, {"ClearUnorderedAccessViewFloat"},
                 {"ClearUnorderedAccessViewFloat"}),
        POSITION(pfnCsSetUnorderedAccessViews, {"CsSetUnorderedAccessViews"}, {"CsSetUnorderedAccessViews"}),
        POSITION(pfnDispatch, {"Dispatch"}, {"Dispatch"}),
        POSITION(pfnDispatchIndirect, {"DispatchIndirect"}),
        POSITION(pfnSetResourceMinLOD, {"SetResourceMinLOD"}, {"SetResourceMinLOD"}),
        POSITION(pfnCopyStructureCount, {"CopyStructureCount"}),
        POSITION(pfnRecycleCommandList, none, none),
        POSITION(pfnRecycleCreateCommandList, {"CreateCommandList"}, {"CreateCommandList"}),
        POSITION(pfnRecycleCreateDeferredContext, {"RecycleCreateDeferredContext"}, {"RecycleCreateDeferredContext"}),
        POSITION(pfnRecycleDestroyCommandList, {}, none),
    };
}

#undef POSITION

// Looks at a table as an array of pointers, so that a member which no list of positions mentions
// is checked as well.
template <typename TTable>
void ExpectEveryPositionFilled(const TTable& table)
{
    // Holds as long as a table consists of nothing but function pointers, each the size of a
    // void*.
    constexpr size_t kCount = sizeof(TTable) / sizeof(void*);
    std::array<void*, kCount> entries;
    // Copying the bytes avoids reading function pointer members through a pointer to another type.
    std::memcpy(entries.data(), &table, sizeof(table));
    for (size_t position = 0; position < kCount; ++position) {
        // EXPECT rather than ASSERT, so that one run names all the gaps. The number counts members
        // from 0 in the order of their declaration.
        EXPECT_NE(entries[position], nullptr) << "position " << position;
    }
}

// The destroy entries, which need real objects, are judged below; here they must leave a handle with a token alone.
template <typename TTable>
void ExpectEveryPositionReachesItsOperation(const TTable& table, const std::vector<SPosition<TTable>>& positions,
                                            SDeviceLayer* layer = nullptr)
{
    // Comes first so that an unfilled position is reported by its number before the loop below
    // calls through the table.
    ExpectEveryPositionFilled(table);
    for (const SPosition<TTable>& position : positions) {
        SCOPED_TRACE(position.Name);
        for (const bool empty : {false, true}) {
            // A new rig for each call gives an empty record, fresh slots and zeroed scratch
            // memory, so no position depends on the one before it.
            CEntryRig rig;
            rig.SetLayer(layer);
            rig.EmptyHandles = empty;
            if (!empty && position.Reaches.empty()) {
                continue; // a destroy entry would free the token
            }
            position.Call(rig, table);
            // Compares order and number as well as names, so an operation reached once too often
            // fails too.
            EXPECT_THAT(rig.Device.Calls, ElementsAreArray(empty ? position.ReachesWithoutObjects : position.Reaches))
                << (empty ? "with empty handles" : "");
        }
    }
}

// Every position of each family's table, with the operations that it reaches.
std::vector<SPosition<D3D10DDI_DEVICEFUNCS>> Positions10_0()
{
    using TTable = D3D10DDI_DEVICEFUNCS;
    // One view is set and one further slot cleared, which makes two calls for render targets, and
    // the depth-stencil view follows. The list is the same with empty handles, since a null view
    // unbinds.
    const Ops targets = {"SetRenderTargetViews", "SetRenderTargetViews", "SetDepthStencilView"};
    return CommonPositions<TTable>(targets, "CreateResource10", "CreateShaderResourceView10",
                                   "CreateDepthStencilView10", "CreateBlendState10",
                                   "CreateGeometryShaderWithStreamOutput10");
}

std::vector<SPosition<D3D10_1DDI_DEVICEFUNCS>> Positions10_1()
{
    using TTable = D3D10_1DDI_DEVICEFUNCS;
    const Ops targets = {"SetRenderTargetViews", "SetRenderTargetViews", "SetDepthStencilView"};
    // Differs from 10.0 in the shader resource view and the blend state, which have newer creation
    // operations; resources, depth-stencil views and stream-output shaders still go through those
    // of 10.0.
    auto positions =
        CommonPositions<TTable>(targets, "CreateResource10", "CreateShaderResourceView10_1", "CreateDepthStencilView10",
                                "CreateBlendState", "CreateGeometryShaderWithStreamOutput10");
    std::ranges::move(ConversionPositions<TTable>(), std::back_inserter(positions));
    return positions;
}

std::vector<SPosition<D3D11DDI_DEVICEFUNCS>> Positions11()
{
    using TTable = D3D11DDI_DEVICEFUNCS;
    // The call gives one unordered-access view: the seven other slots of the pixel stage are unbound first.
    Ops targets(7, "PsSetUnorderedAccessViews");
    // Eleven operations in all: seven slots unbound, two render targets, the depth-stencil view,
    // and last the one unordered-access view that was given. The order keeps a resource that moves
    // between the two kinds of view from being bound as both.
    targets.insert(targets.end(), {"SetRenderTargetViews", "SetRenderTargetViews", "SetDepthStencilView",
                                   "PsSetUnorderedAccessViews"});
    // The 11 table uses the creation operations without a version suffix throughout.
    auto positions =
        CommonPositions<TTable>(targets, "CreateResource", "CreateShaderResourceView", "CreateDepthStencilView",
                                "CreateBlendState", "CreateGeometryShaderWithStreamOutput");
    std::ranges::move(ConversionPositions<TTable>(), std::back_inserter(positions));
    std::ranges::move(Direct3D11Positions(), std::back_inserter(positions));
    return positions;
}

// Each table goes with the list of its own family; the type of the table ties the two together at
// compile time.
TEST(DeviceEntries, EveryPositionOfEachTableReachesItsOperation)
{
    ExpectEveryPositionReachesItsOperation(DeviceFunctions10_0(), Positions10_0());
    ExpectEveryPositionReachesItsOperation(DeviceFunctions10_1(), Positions10_1());
    ExpectEveryPositionReachesItsOperation(DeviceFunctions11(), Positions11());
}

// An operation that throws, as one whose memory was refused does, is reported and its exception stays in the driver.
template <typename TTable>
void ExpectNoPositionLetsAnExceptionOut(const TTable& table, const std::vector<SPosition<TTable>>& positions)
{
    // Only the pass with tokens is run here, since it reaches an operation wherever the position
    // has one.
    for (const SPosition<TTable>& position : positions) {
        // Without an operation there is nothing that could throw.
        if (position.Reaches.empty()) {
            continue;
        }
        SCOPED_TRACE(position.Name);
        CEntryRig rig;
        rig.Device.Throws = true;
        EXPECT_NO_THROW(position.Call(rig, table));
        // Without this check, an entry that returned early would pass as one that held its
        // exception back. The recording device notes a call before it throws.
        EXPECT_THAT(rig.Device.Calls, testing::Not(IsEmpty()));
    }
}

TEST(DeviceEntries, NoExceptionLeavesAnEntry)
{
    ExpectNoPositionLetsAnExceptionOut(DeviceFunctions10_0(), Positions10_0());
    ExpectNoPositionLetsAnExceptionOut(DeviceFunctions10_1(), Positions10_1());
    ExpectNoPositionLetsAnExceptionOut(DeviceFunctions11(), Positions11());
}

// The tables as the forwarding profile leaves them: the runtime's copy holds forwarders, the layer the driver's own.
template <typename TTable>
struct SForwardedTables {
    // The order matters. Dxgi must hold the driver's own functions before CreateForwardingLayer
    // puts forwarders in their place and keeps the originals in the layer. The last argument, one
    // pointer's size, matches where the layer pointer lies behind the device handles used here.
    SForwardedTables(const TTable& driver, uint32_t interface) : Table(driver), Layer(std::make_unique<SDeviceLayer>())
    {
        FillDxgiFunctions(Arguments(interface));
        CreateForwardingLayer(*Layer, Arguments(interface), sizeof(void*));
    }

    // Can be called again at will: each record points at the same Table and Dxgi of this object,
    // so it must not be used after the object is gone.
    D3D10DDIARG_CREATEDEVICE Arguments(uint32_t interface)
    {
        D3D10DDIARG_CREATEDEVICE arguments = {};
        arguments.Interface = interface;
        // For interface 0xB000B this version brings the eighth DXGI function, which the
        // presentation test at the end calls.
        arguments.Version = 0x20000 | 9;
        // The field is typed for the 10.0 table whatever TTable is. The interface number tells
        // which table really lies there, so the two must agree.
        arguments.pDeviceFuncs = reinterpret_cast<D3D10DDI_DEVICEFUNCS*>(&Table);
        arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions2 = &Dxgi;
        return arguments;
    }

    // Starts as a copy, so the driver's own table, which other tests use, is left as it was.
    TTable Table;
    DXGI1_1_DDI_BASE_FUNCTIONS Dxgi = {};
    // Owned here for the tests that only borrow it. A test that destroys the device through the
    // forwarded table must release it first, because the forwarder ends the layer as well.
    std::unique_ptr<SDeviceLayer> Layer;
};

// Checks each position for a pointer that differs from the driver's own. An equal pointer would
// mean a call that bypasses the layer.
template <typename TTable>
void ExpectEveryPositionForwarded(const TTable& driver, const TTable& forwarded)
{
    constexpr size_t kCount = sizeof(TTable) / sizeof(void*);
    std::array<void*, kCount> own, through;
    std::memcpy(own.data(), &driver, sizeof(driver));
    std::memcpy(through.data(), &forwarded, sizeof(forwarded));
    for (size_t position = 0; position < kCount; ++position) {
        EXPECT_NE(own[position], through[position]) << "position " << position;
    }
}

template <typename TTable>
void ExpectEveryPositionForwardedAndReached(const TTable& driver, uint32_t interface,
                                            const std::vector<SPosition<TTable>>& positions)
{
    // The layer must be handed to the rigs too: the forwarders find the driver's functions through
    // the pointer behind the device handle. The tables object lives to the end of the function, so
    // the borrowed layer does as well.
    SForwardedTables<TTable> tables(driver, interface);
    ExpectEveryPositionForwarded(driver, tables.Table);
    ExpectEveryPositionReachesItsOperation(tables.Table, positions, tables.Layer.get());
}

TEST(DeviceEntries, UnderTheForwardingProfileEveryPositionStillReachesItsOperation)
{
    // The interface number has to match the table's type, since the layer is told the layout by
    // nothing else.
    ExpectEveryPositionForwardedAndReached(DeviceFunctions10_0(), 0xA0000, Positions10_0());
    ExpectEveryPositionForwardedAndReached(DeviceFunctions10_1(), 0xA0004, Positions10_1());
    ExpectEveryPositionForwardedAndReached(DeviceFunctions11(), 0xB000B, Positions11());
}

// A device behind a handle, and handles of objects, as the runtime keeps them.
struct SHandles {
    // Unlike the rig's handles, these can name any object, and the slot stays readable afterwards
    // through the handle.
    template <typename THandle>
    THandle Of(void* object)
    {
        m_Slots.push_back(object);
        return THandle{&m_Slots.back()};
    }

    // Besides standing for a missing object, such a handle serves as the target of a creation
    // entry, which writes the new object into the slot.
    template <typename THandle>
    THandle Empty()
    {
        return Of<THandle>(nullptr);
    }

private:
    std::deque<void*> m_Slots;
};

// Gives each test a new recording device and a handle to it. The tests use the 11 table unless
// they name another one.
class CEntries : public testing::Test {
protected:
    const D3D11DDI_DEVICEFUNCS& Table = DeviceFunctions11();
    CRecordingDevice Device;
    // The handle points at this pointer and not at the device itself. There is no layer behind it,
    // which the driver's own entries do not need.
    IDevice* DevicePointer = &Device;
    D3D10DDI_HDEVICE DeviceHandle{&DevicePointer};
    SHandles Handles;
    alignas(16) std::byte Token[64] = {};
};

TEST_F(CEntries, DrawsOfNothingDoNotReachTheDevice)
{
    // The first of the counts is 0 here, and the start of 5 must not make up for it.
    Table.pfnDraw(DeviceHandle, 0, 5);
    Table.pfnDrawIndexed(DeviceHandle, 0, 5, 1);
    // Either count can empty an instanced draw: three vertices in no instances here, no indices in
    // four instances next.
    Table.pfnDrawInstanced(DeviceHandle, 3, 0, 0, 0);
    Table.pfnDrawIndexedInstanced(DeviceHandle, 0, 4, 0, 0, 0);
    Table.pfnDrawIndexedInstanced(DeviceHandle, 3, 0, 0, 0, 0);
    EXPECT_THAT(Device.Calls, IsEmpty());
    // With 3 vertices and 2 instances there is something to draw, which shows that the calls above
    // were held back for their counts and not for some other reason.
    Table.pfnDrawInstanced(DeviceHandle, 3, 2, 0, 0);
    EXPECT_THAT(Device.Calls, ElementsAre("DrawInstanced"));
}

TEST_F(CEntries, AnEmptyBoxCopiesNothingAndReportsNothing)
{
    const auto resource = Handles.Of<D3D10DDI_HRESOURCE>(&Token);
    // The fields are left, top, front, right, bottom, back. The first box has left and right at 4,
    // so no width; the second has top and bottom at 9, so no height; the third is inverted, from
    // left 8 to right 4.
    const D3D10_DDI_BOX boxes[] = {{4, 0, 0, 4, 8, 1}, {0, 9, 0, 4, 9, 1}, {8, 0, 0, 4, 4, 1}};
    for (const D3D10_DDI_BOX& box : boxes) {
        Table.pfnResourceCopyRegion(DeviceHandle, resource, 0, 0, 0, 0, resource, 0, &box);
        Table.pfnResourceUpdateSubresourceUP(DeviceHandle, resource, 0, &box, Token, 4, 4);
    }
    EXPECT_THAT(Device.Calls, IsEmpty());
    // An empty box is a valid request that does nothing, not a mistake, hence no error.
    EXPECT_THAT(Device.Errors, IsEmpty());
    // Four by four in area but with front and back both 5: it has no depth and is passed on all
    // the same.
    const D3D10_DDI_BOX flat = {0, 0, 5, 4, 4, 5}; // front and back are the runtime's to check
    Table.pfnResourceCopyRegion(DeviceHandle, resource, 0, 0, 0, 0, resource, 0, &flat);
    EXPECT_THAT(Device.Calls, ElementsAre("ResourceCopyRegion"));
}

TEST_F(CEntries, AMapThatGivesNoPointerIsAlwaysReported)
{
    // Decides whether a device that is still drawing is reported to the caller.
    constexpr uint32_t kDoNotWait = 0x100000;
    struct SCase {
        const char* Name;
        HRESULT Result;
        bool Mapped;
        uint32_t Flags;
        std::vector<HRESULT> Reported;
    };
    // Each case pairs the device's answer with what must be reported. Still drawing is an error
    // only with kDoNotWait; without the flag nothing is reported. Other failures pass through
    // unchanged, and a success that comes without a pointer turns into E_OUTOFMEMORY, so the
    // caller is not left to use a null pointer.
    const SCase cases[] = {
        {"mapped", S_OK, true, 0, {}},
        {"still drawing, told not to wait",
         DXGI_DDI_ERR_WASSTILLDRAWING,
         false,
         kDoNotWait,
         {DXGI_DDI_ERR_WASSTILLDRAWING}},
        {"still drawing, may wait", DXGI_DDI_ERR_WASSTILLDRAWING, false, 0, {}},
        {"failed", E_INVALIDARG, false, 0, {E_INVALIDARG}},
        {"succeeded without a pointer", S_OK, false, 0, {E_OUTOFMEMORY}},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Its own device for each case, so that Errors holds the reports of that case alone.
        CRecordingDevice device;
        IDevice* pointer = &device;
        device.Result = test.Result;
        device.MapData = test.Mapped ? Token : nullptr;
        D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
        Table.pfnResourceMap({&pointer}, Handles.Of<D3D10DDI_HRESOURCE>(&Token), 0, D3D10_DDI_MAP_WRITE, test.Flags,
                             &mapped);
        EXPECT_THAT(device.Errors, ElementsAreArray(test.Reported));
    }
}

TEST_F(CEntries, AMapNeedsTheResourceAndWhereToPutThePointer)
{
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    // The resource is there, but there is no place for the pointer. The next two calls have the
    // opposite lack, an empty resource handle.
    Table.pfnDynamicIABufferMapDiscard(DeviceHandle, Handles.Of<D3D10DDI_HRESOURCE>(&Token), 0,
                                       D3D10_DDI_MAP_WRITE_DISCARD, 0, nullptr);
    Table.pfnResourceMap(DeviceHandle, Handles.Empty<D3D10DDI_HRESOURCE>(), 0, D3D10_DDI_MAP_READ, 0, &mapped);
    Table.pfnResourceUnmap(DeviceHandle, Handles.Empty<D3D10DDI_HRESOURCE>(), 0);
    // The refusal comes before the device is asked, so nothing is left mapped that the caller
    // could not unmap.
    EXPECT_THAT(Device.Calls, IsEmpty());
    EXPECT_THAT(Device.Errors, ElementsAre(E_INVALIDARG, E_INVALIDARG, E_INVALIDARG));
    // A staging map gives its pointer elsewhere too, so it needs only the resource.
    Table.pfnStagingResourceMap(DeviceHandle, Handles.Of<D3D10DDI_HRESOURCE>(&Token), 0, D3D10_DDI_MAP_READ, 0,
                                nullptr);
    // The one call in the record, as the three refused ones never arrived.
    EXPECT_THAT(Device.Calls, ElementsAre("StagingResourceMap"));
}

// Keeps what the device got for the viewports and for a created resource.
class CArgumentDevice : public CRecordingDevice {
public:
    // Does not call the base class, so Calls stays empty for viewports. The index is kept to show
    // the order and the slots.
    void SetViewports(uint32_t index, const D3D10_DDI_VIEWPORT& viewport) override
    {
        Viewports.emplace_back(index, viewport);
    }
    // Copies the record and its bytes, because what the pointers name need not outlive the call.
    // The null result makes the creation fail in the entry, which does not matter to the test that
    // uses it.
    CRef<CResource> CreateResource10(const D3D10DDIARG_CREATERESOURCE* arguments, HANDLE, CResource*) override
    {
        const D3D10_DDIARG_SUBRESOURCE_UP* data = arguments->pInitialDataUP;
        InitialData = data ? std::optional(*data) : std::nullopt;
        if (data) {
            const auto* bytes = static_cast<const std::byte*>(data->pSysMem);
            // One pitch is the whole content of a buffer, which is a single row.
            Contents.assign(bytes, bytes + data->SysMemPitch);
        }
        return nullptr;
    }

    std::vector<std::pair<uint32_t, D3D10_DDI_VIEWPORT>> Viewports;
    // Empty when the creation came without initial data, which differs from data that is all
    // zeros.
    std::optional<D3D10_DDIARG_SUBRESOURCE_UP> InitialData;
    std::vector<std::byte> Contents;
};

TEST_F(CEntries, ViewportsBeyondThoseSetAreCleared)
{
    CArgumentDevice device;
    IDevice* pointer = &device;
    const D3D10_DDI_VIEWPORT viewports[] = {{1, 2, 3, 4, 0, 1}, {5, 6, 7, 8, 0.5f, 1}};
    // Two viewports to set and three more to clear: slots 0 and 1 get the given ones, and slots 2,
    // 3 and 4 get zeros, five calls in all.
    Table.pfnSetViewports({&pointer}, 2, 3, viewports);
    // ASSERT, because the loop indexes up to 4.
    ASSERT_EQ(device.Viewports.size(), 5u);
    for (uint32_t index = 0; index < 5; ++index) {
        EXPECT_EQ(device.Viewports[index].first, index);
        const D3D10_DDI_VIEWPORT expected = index < 2 ? viewports[index] : D3D10_DDI_VIEWPORT{};
        // The structure is made of floats without padding, so comparing its bytes compares its
        // fields.
        EXPECT_EQ(std::memcmp(&device.Viewports[index].second, &expected, sizeof(expected)), 0) << index;
    }
}

TEST_F(CEntries, AnEmptyStreamOutputVertexBufferOfDirect3D10StartsZeroed)
{
    struct SCase {
        uint32_t BindFlags;
        bool GivenData, Zeroed;
    };
    const uint32_t both = D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_STREAM_OUTPUT;
    // Zeros are supplied only when both bind flags are set and the caller gave no data. Given data
    // is left alone, and a plain vertex buffer stays without initial data.
    const SCase cases[] = {{both, false, true}, {both, true, false}, {D3D10_DDI_BIND_VERTEX_BUFFER, false, false}};
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.BindFlags);
        CArgumentDevice device;
        IDevice* pointer = &device;
        D3D10DDI_MIPINFO mip = {};
        // For a buffer the width of the first level is its size in bytes, so 96 zeros are expected
        // below.
        mip.TexelWidth = 96;
        // Bytes of 7, so that they could not be taken for the driver's own zeros.
        const std::vector<std::byte> given(96, std::byte{7});
        const D3D10_DDIARG_SUBRESOURCE_UP data = {given.data(), 96, 96};
        D3D10DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = &mip;
        arguments.pInitialDataUP = test.GivenData ? &data : nullptr;
        arguments.BindFlags = test.BindFlags;
        // The rule belongs to Direct3D 10, hence the 10.0 table and not the fixture's.
        DeviceFunctions10_0().pfnCreateResource({&pointer}, &arguments, Handles.Empty<D3D10DDI_HRESOURCE>(), {});
        EXPECT_EQ(device.InitialData.has_value(), test.GivenData || test.Zeroed);
        if (test.Zeroed) {
            // The row pitch covers the whole buffer of 96 bytes. The slice pitch has no use for a
            // buffer, and the entry gives it as 1.
            EXPECT_EQ(device.InitialData->SysMemPitch, 96u);
            EXPECT_EQ(device.InitialData->SysMemSlicePitch, 1u);
            EXPECT_EQ(device.Contents, std::vector<std::byte>(96));
        }
    }
}

TEST_F(CEntries, AnUnturnedRotatedPrimaryIsRefused)
{
    for (const bool direct3D11 : {false, true}) {
        SCOPED_TRACE(direct3D11);
        // Refused only when the primary is rotated and the flag is missing. A turn of 270 degrees
        // with the flag passes, and so does no rotation without it.
        for (const auto& [rotation, prerotated, refused] :
             {std::tuple{DXGI_DDI_MODE_ROTATION_ROTATE90, false, true},
              std::tuple{DXGI_DDI_MODE_ROTATION_ROTATE270, true, false},
              std::tuple{DXGI_DDI_MODE_ROTATION_IDENTITY, false, false}}) {
            CRecordingDevice device;
            IDevice* pointer = &device;
            DXGI_DDI_PRIMARY_DESC primary = {};
            primary.ModeDesc.Rotation = rotation;
            primary.Flags = prerotated ? 0x2 : 0;
            D3D11DDIARG_CREATERESOURCE arguments = {};
            arguments.pPrimaryDesc = &primary;
            const auto handle = Handles.Empty<D3D10DDI_HRESOURCE>();
            // The same rule is checked in both tables, since each has a creation entry of its own.
            if (direct3D11) {
                DeviceFunctions11().pfnCreateResource({&pointer}, &arguments, handle, {});
            } else {
                DeviceFunctions10_0().pfnCreateResource({&pointer}, &arguments, handle, {});
            }
            // A refused primary must not reach the device at all; one that is accepted leaves a
            // call, even though the recording device makes no resource from it.
            EXPECT_EQ(device.Calls.empty(), refused) << rotation;
            // A creation that yields nothing is reported too.
            EXPECT_THAT(device.Errors, ElementsAre(refused ? DXGI_DDI_ERR_UNSUPPORTED : E_OUTOFMEMORY));
        }
    }
}

// Has to be a valid description, since CSamplerDevice makes a real sampler from it. The last two
// numbers are the range of levels, 0 to 13.
D3D10_DDI_SAMPLER_DESC PointSampler()
{
    return {D3D10_DDI_FILTER_MIN_MAG_MIP_POINT,
            D3D10_DDI_TEXTURE_ADDRESS_CLAMP,
            D3D10_DDI_TEXTURE_ADDRESS_CLAMP,
            D3D10_DDI_TEXTURE_ADDRESS_CLAMP,
            0,
            1,
            D3D10_DDI_COMPARISON_NEVER,
            {},
            0,
            13};
}

// Makes real samplers, and notes which reach DestroySampler.
class CSamplerDevice : public CRecordingDevice {
public:
    CRef<CSamplerState> CreateSampler(const D3D10_DDI_SAMPLER_DESC& description) override
    {
        // The base class is called for its note in Calls; the sampler itself is made here, or
        // withheld to act out a failure.
        CRecordingDevice::CreateSampler(description);
        return Fail ? nullptr : CSamplerState::Create(description, {});
    }
    void DestroySampler(CRef<CSamplerState> sampler) override
    {
        // Passes a copy of the reference, so that sampler still names the object on the next line.
        CRecordingDevice::DestroySampler(sampler);
        Destroyed = sampler.Get();
    }

    bool Fail = false;
    // Only an address to compare with. The object may be gone once DestroySampler returns, so it
    // must not be read through.
    const CSamplerState* Destroyed = nullptr;
};

TEST_F(CEntries, AStateSharedWithAnotherHandleGoesWithItsLastHandle)
{
    CSamplerDevice device;
    IDevice* pointer = &device;
    const D3D10DDI_HDEVICE handle{&pointer};
    const auto description = PointSampler();
    const auto first = Handles.Empty<D3D10DDI_HSAMPLER>();
    Table.pfnCreateSampler(handle, &description, first, {});
    // The entry has written the sampler into the slot behind the handle, and the handle holds the
    // one reference.
    CSamplerState* sampler = ObjectOf<CSamplerState>(first);
    ASSERT_NE(sampler, nullptr);

    // A deferred context's handle names the immediate handle's object instead of a description.
    void* shared = sampler;
    const auto second = Handles.Empty<D3D10DDI_HSAMPLER>();
    // With no description and a runtime handle that leads to the sampler, the entry takes another
    // reference and leaves the device out of it. The count goes from 1 to 2.
    Table.pfnCreateSampler(handle, nullptr, second, D3D10DDI_HRTSAMPLER{&shared});
    EXPECT_EQ(ObjectOf<CSamplerState>(second), sampler);
    EXPECT_EQ(sampler->GetReferenceCount(), 2u);

    // Takes the count back to 1 and empties the first handle. The device hears nothing yet,
    // because the second handle still needs the sampler.
    Table.pfnDestroySampler(handle, first);
    EXPECT_EQ(device.Destroyed, nullptr);
    EXPECT_EQ(ObjectOf<CSamplerState>(first), nullptr);
    // The last handle hands its reference to the device, which decides how the sampler ends.
    Table.pfnDestroySampler(handle, second);
    EXPECT_EQ(device.Destroyed, sampler);
    // Two creations and two destructions by the runtime, but one of each on the device.
    EXPECT_THAT(device.Calls, ElementsAre("CreateSampler", "DestroySampler"));

    // A null sampler from the device must come out as an error, since the entry itself has no
    // return value to fail with.
    device.Fail = true;
    Table.pfnCreateSampler(handle, &description, Handles.Empty<D3D10DDI_HSAMPLER>(), {});
    EXPECT_THAT(device.Errors, ElementsAre(E_OUTOFMEMORY));
}

TEST_F(CEntries, CountersAndHandleSizesAreAnsweredAsTheRuntimeReadsThem)
{
    D3D10DDI_COUNTER_INFO info = {};
    Device.CounterCount = 8;
    Table.pfnCheckCounterInfo(DeviceHandle, &info);
    // Device-dependent counters are numbered from 0x40000000, so the last of 8 is 0x40000000 + 8 -
    // 1.
    EXPECT_EQ(info.LastDeviceDependentCounter, 0x40000007u);
    EXPECT_EQ(info.NumSimultaneousCounters, 50000u);
    EXPECT_EQ(info.NumDetectableParallelUnits, 1u);
    // With no counters there is no last one, and 0 is given rather than 0x40000000 - 1. The same
    // info is reused, so the zeros below must have been written by the second call.
    Device.CounterCount = 0;
    Table.pfnCheckCounterInfo(DeviceHandle, &info);
    EXPECT_EQ(info.LastDeviceDependentCounter, 0u);
    EXPECT_EQ(info.NumSimultaneousCounters, 0u);

    uint32_t count = 0;
    std::array<D3D11DDI_HANDLESIZE, 13> sizes = {};
    // The runtime asks twice: without an array for the number of sizes, then with an array of that
    // length. No device is needed for the answer, hence the empty handle.
    Table.pfnCheckDeferredContextHandleSizes({}, &count, nullptr);
    EXPECT_EQ(count, 13u);
    Table.pfnCheckDeferredContextHandleSizes({}, &count, sizes.data());
    for (uint32_t type = 0; type < sizes.size(); ++type) {
        // Each entry of the array describes the handle type of its own index, 0 to 12.
        EXPECT_EQ(sizes[type].HandleType, type);
        // Each handle's private memory is one pointer to the object, 8 bytes in a 64-bit build.
        EXPECT_EQ(sizes[type].DriverPrivateSize, 8u);
    }
}

TEST_F(CEntries, ADeferredContextGetsTheDirect3D11Table)
{
    D3D11DDI_DEVICEFUNCS contextTable = {};
    // Starts out filled, so that a null afterwards was written by the entry.
    void* contextSlot = &Token;
    const D3D11DDIARG_CREATEDEFERREDCONTEXT arguments = {&contextTable, {&contextSlot}, {}, nullptr, 0};
    // Makes the creation fail. The context's table is filled even then, its slot is cleared, and
    // the error goes to the device that was asked.
    Device.Result = E_OUTOFMEMORY;
    Table.pfnCreateDeferredContext(DeviceHandle, &arguments);
    EXPECT_EQ(std::memcmp(&contextTable, &Table, sizeof(Table)), 0);
    EXPECT_EQ(contextSlot, nullptr);
    EXPECT_THAT(Device.Errors, ElementsAre(E_OUTOFMEMORY));
}

TEST_F(CEntries, AnOperationThatThrowsIsReportedAsOutOfMemory)
{
    Device.Throws = true;
    const float colour[4] = {};
    Table.pfnClearRenderTargetView(DeviceHandle, Handles.Of<D3D10DDI_HRENDERTARGETVIEW>(&Token), colour);
    Table.pfnDraw(DeviceHandle, 3, 0);
    // Both operations were reached before they threw, and each gives one report. The second call
    // shows that the entry works on after an exception.
    EXPECT_THAT(Device.Calls, ElementsAre("ClearRenderTargetView", "Draw"));
    EXPECT_THAT(Device.Errors, ElementsAre(E_OUTOFMEMORY, E_OUTOFMEMORY));
}

TEST_F(CEntries, AHandleWithoutADeviceDoesNothing)
{
    IDevice* none = nullptr;
    // The handle itself is valid; the device pointer behind it is null, as it is after the device
    // was destroyed.
    const D3D10DDI_HDEVICE empty{&none};
    Table.pfnDraw(empty, 3, 0);
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    Table.pfnResourceMap(empty, Handles.Of<D3D10DDI_HRESOURCE>(&Token), 0, D3D10_DDI_MAP_READ, 0, &mapped);
    EXPECT_FALSE(Table.pfnResourceIsStagingBusy(empty, Handles.Of<D3D10DDI_HRESOURCE>(&Token)));
    // Sizes do not depend on a device: the answer is one pointer, as with a device present.
    EXPECT_EQ(Table.pfnCalcPrivateResourceSize(empty, nullptr), 8u);
    // Destroying what is already gone must do nothing.
    Table.pfnDestroyDevice(empty);
    EXPECT_THAT(Device.Calls, IsEmpty());
}

TEST(DxgiFunctions, TheEighthFunctionGoesToRuntimesThatKnowIt)
{
    struct SCase {
        uint32_t Interface, Version;
        bool Eight;
    };
    // The version decides only within some interfaces: 0xA0001 gets the function from 6009 on but
    // not with 6008, while 0xC0000 gets it with version 0. The cases keep a pair on either side of
    // that boundary.
    const SCase cases[] = {
        {0xA0004, 0, false},      {0xA0001, 6009, true},     {0xA0001, 6008, false},
        {0xB000B, 0x20009, true}, {0xB000A, 0x10008, false}, {0xC0000, 0, true},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << test.Interface << " " << test.Version);
        EXPECT_EQ(TakesSharedResourceResolve(test.Interface, test.Version), test.Eight);
        // Starts zeroed, so a null eighth function afterwards means that it was not written. That
        // matters to a runtime whose table ends after the seventh.
        DXGI1_1_DDI_BASE_FUNCTIONS functions = {};
        D3D10DDIARG_CREATEDEVICE arguments = {};
        arguments.Interface = test.Interface;
        arguments.Version = test.Version;
        arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions2 = &functions;
        FillDxgiFunctions(arguments);
        EXPECT_NE(functions.pfnBlt, nullptr);
        EXPECT_EQ(functions.pfnResolveSharedResource != nullptr, test.Eight);
    }
}

TEST(DxgiFunctions, AnswerWithoutADeviceAsTheRuntimeExpects)
{
    DXGI1_1_DDI_BASE_FUNCTIONS functions = {};
    D3D10DDIARG_CREATEDEVICE arguments = {};
    arguments.Interface = 0xB000B;
    arguments.Version = 9;
    arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions2 = &functions;
    FillDxgiFunctions(arguments);

    IDevice* none = nullptr;
    const DXGI_DDI_HDEVICE empty{&none};
    // Rotating a single resource changes nothing, so it succeeds without a device and without
    // looking at the null array. With two there would be work to do, and the missing device is an
    // error.
    DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES one = {empty, nullptr, 1};
    EXPECT_EQ(functions.pfnRotateResourceIdentities(&one), S_OK);
    DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES two = {empty, nullptr, 2};
    EXPECT_EQ(functions.pfnRotateResourceIdentities(&two), E_INVALIDARG);
    // No resources are asked about, so there is nothing to answer and no need for a device.
    DXGI_DDI_ARG_QUERYRESOURCERESIDENCY residency = {empty, nullptr, nullptr, 0};
    EXPECT_EQ(functions.pfnQueryResourceResidency(&residency), S_OK);
    DXGI_DDI_ARG_PRESENT present = {};
    present.hDevice = empty;
    EXPECT_EQ(functions.pfnPresent(&present), E_INVALIDARG);

    CRecordingDevice device;
    IDevice* pointer = &device;
    void* noResource = nullptr;
    // The device is there but the resource is missing, which is refused before the device is
    // called.
    DXGI_DDI_ARG_SETDISPLAYMODE mode = {{&pointer}, {&noResource}, 0};
    EXPECT_EQ(functions.pfnSetDisplayMode(&mode), E_INVALIDARG);
    // Here a missing resource is no error: the question whether it is busy is still put to the
    // device.
    DXGI_DDI_ARG_RESOLVESHAREDRESOURCE resolve = {{&pointer}, {&noResource}};
    EXPECT_EQ(functions.pfnResolveSharedResource(&resolve), S_OK);
    // The recording device answers that the resource is busy, so the device flushes.
    EXPECT_THAT(device.Calls, ElementsAre("ResourceIsStagingBusy", "Flush"));
}

// Notes its end.
class CEndingDevice : public CRecordingDevice {
public:
    // Keeps a reference to the caller's flag, which must outlive the device because the destructor
    // writes to it.
    explicit CEndingDevice(bool& ended) : m_Ended(ended) {}
    ~CEndingDevice() override { m_Ended = true; }

private:
    bool& m_Ended;
};

TEST(DeviceEntries, DestroyingADeviceThatIsStillHeldOnlyEmptiesItsHandle)
{
    bool ended = false;
    CRef<IDevice> held = Plinth::MakeRef<CEndingDevice>(ended);
    ASSERT_TRUE(held);
    // The copy adds a reference and Detach leaves it to the slot, so the count is 2: one for held
    // and one for the handle.
    IDevice* slot = CRef<IDevice>(held).Detach();
    // Gives up the handle's reference and clears the slot. The count drops to 1 and the device
    // lives on.
    DeviceFunctions11().pfnDestroyDevice({&slot});
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(ended);
    EXPECT_EQ(held->GetReferenceCount(), 1u);

    // Hands over the last reference without changing the count, so the destruction through the
    // 10.0 table now ends the device.
    slot = held.Detach();
    DeviceFunctions10_0().pfnDestroyDevice({&slot});
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(ended);
}

// Keeps the surfaces of a blit, and answers with the result it is given.
class CBltDevice : public CRecordingDevice {
public:
    // Does not call the base class, so the call is seen through the kept surfaces and not through
    // Calls.
    HRESULT Blt(const SBltSurface& destination, const SBltSurface& source, DXGI_DDI_MODE_ROTATION, uint32_t) override
    {
        Destination = destination;
        Source = source;
        return Result;
    }
    SBltSurface Destination = {}, Source = {};
    // Hides the member of the same name in CRecordingDevice; Blt answers with this one.
    HRESULT Result = S_OK;
};

TEST(DxgiFunctions, ABltCopiesTheWholeSourceInElements)
{
    struct SCase {
        DXGI_FORMAT Format;
        uint32_t Subresource;
        int32_t Width, Height;
    };
    // The sizes are in elements, not texels. A BC1 element is a block of 4 by 4 texels, so 64 by
    // 64 texels make 16 by 16 elements. For the plain format an element is a texel, and
    // subresource 2 is the level of 64 >> 2 = 16.
    const SCase cases[] = {
        {DXGI_FORMAT_BC1_UNORM, 0, 16, 16},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 0, 64, 64},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 2, 16, 16},
    };
    for (const SCase& test : cases) {
        SCOPED_TRACE(test.Format);
        CResourceRig rig;
        std::array<D3D10DDI_MIPINFO, 3> mips = {};
        for (uint32_t level = 0; level < mips.size(); ++level) {
            // Three levels of 64, 32 and 16 texels, with the physical size equal to the texel
            // size.
            mips[level] = {64u >> level, 64u >> level, 1, 64u >> level, 64u >> level, 1};
        }
        D3D10DDIARG_CREATERESOURCE arguments = {};
        arguments.pMipInfoList = mips.data();
        arguments.ResourceDimension = D3D10DDIRESOURCE_TEXTURE2D;
        arguments.BindFlags = D3D10_DDI_BIND_SHADER_RESOURCE;
        arguments.Format = test.Format;
        arguments.SampleDesc = {1, 0};
        arguments.MipLevels = 3;
        arguments.ArraySize = 1;
        CRef<CResource> source;
        // A real resource is needed, as the blit reads its format and its levels to find the size
        // of the source.
        ASSERT_TRUE(CResource::Create(rig, &arguments, nullptr, nullptr, source));

        // This table type ends before pfnResolveSharedResource. The interface and version left at
        // 0 below must therefore be ones that do not get the eighth function.
        DXGI_DDI_BASE_FUNCTIONS functions = {};
        D3D10DDIARG_CREATEDEVICE device = {};
        device.DXGIBaseDDI.pDXGIDDIBaseFunctions = &functions;
        FillDxgiFunctions(device);
        CBltDevice blitter;
        IDevice* pointer = &blitter;
        void* sourceSlot = source.Get();
        void* destinationSlot = nullptr;
        // Destination subresource 1, then left 2, top 3, right 40 and bottom 50. The numbers all
        // differ, so that a mix-up of two fields would show.
        DXGI_DDI_ARG_BLT blt = {{&pointer},
                                {&destinationSlot},
                                1,
                                2,
                                3,
                                40,
                                50,
                                {&sourceSlot},
                                test.Subresource,
                                0,
                                DXGI_DDI_MODE_ROTATION_IDENTITY};
        // The destination slot is null, and the surface passed to the device has a null resource
        // in turn; the entry does not refuse it.
        EXPECT_EQ(functions.pfnBlt(&blt), S_OK);
        EXPECT_EQ(blitter.Source.Resource, source.Get());
        EXPECT_EQ(blitter.Source.Subresource, test.Subresource);
        EXPECT_EQ(blitter.Source.Rectangle.right, test.Width);
        EXPECT_EQ(blitter.Source.Rectangle.bottom, test.Height);
        EXPECT_EQ(blitter.Source.Rectangle.left, 0);
        EXPECT_EQ(blitter.Destination.Resource, nullptr);
        EXPECT_EQ(blitter.Destination.Subresource, 1u);
        EXPECT_EQ(blitter.Destination.Rectangle.left, 2);
        EXPECT_EQ(blitter.Destination.Rectangle.bottom, 50);
        // What the device answers is the blit's result.
        blitter.Result = E_OUTOFMEMORY;
        EXPECT_EQ(functions.pfnBlt(&blt), E_OUTOFMEMORY);
    }
}

// The forwarded size functions note what the driver answered; the forwarded DestroyDevice ends the layer too.
TEST(DeviceEntries, TheForwardingLayerNotesSizesAndGoesWithItsDevice)
{
    // Uses the 11 table under another interface number than the tests above.
    SForwardedTables<D3D11DDI_DEVICEFUNCS> tables(DeviceFunctions11(), 0xB000A);
    bool ended = false;
    CRef<IDevice> device = Plinth::MakeRef<CEndingDevice>(ended);
    ASSERT_TRUE(device);
    // The same layout as the rig's private memory, device first and layer behind it. Both are
    // given up by their owners here, so the forwarded DestroyDevice is what ends them.
    struct {
        IDevice* Device;
        SDeviceLayer* Layer;
    } memory{device.Detach(), tables.Layer.release()};
    const D3D10DDI_HDEVICE handle{&memory};
    EXPECT_EQ(tables.Table.pfnCalcPrivateQuerySize(handle, nullptr), sizeof(void*));
    // The index of the function in the table, worked out from its byte offset. Sizes is indexed by
    // the same number.
    const auto position =
        static_cast<size_t>(reinterpret_cast<const std::byte*>(&tables.Table.pfnCalcPrivateQuerySize) -
                            reinterpret_cast<const std::byte*>(&tables.Table)) /
        sizeof(void*);
    EXPECT_EQ(memory.Layer->Sizes[position], sizeof(void*));
    // The neighbour was not called, so its note is still 0; the size went to the right place.
    EXPECT_EQ(memory.Layer->Sizes[position - 1], 0u);
    // The layer has to last until the driver's own DestroyDevice has been called through it, and
    // only then can it go. Both slots are cleared.
    tables.Table.pfnDestroyDevice(handle);
    EXPECT_TRUE(ended);
    EXPECT_EQ(memory.Device, nullptr);
    EXPECT_EQ(memory.Layer, nullptr);
}

// Each presentation function reaches the device as the driver's own does.
TEST(DxgiFunctions, UnderTheForwardingProfileEachReachesItsOperation)
{
    SForwardedTables<D3D11DDI_DEVICEFUNCS> tables(DeviceFunctions11(), 0xB000B);
    // Filled from the same arguments but not forwarded, to serve as the measure for tables.Dxgi.
    DXGI1_1_DDI_BASE_FUNCTIONS own = {};
    D3D10DDIARG_CREATEDEVICE arguments = tables.Arguments(0xB000B);
    arguments.DXGIBaseDDI.pDXGIDDIBaseFunctions2 = &own;
    // Fills only own: the copied record was pointed away from tables.Dxgi, whose forwarders stay
    // in place.
    FillDxgiFunctions(arguments);
    // The blit, which would need a real resource here, is forwarded as well.
    ASSERT_NE(tables.Dxgi.pfnResolveSharedResource, own.pfnResolveSharedResource);
    ASSERT_NE(tables.Dxgi.pfnBlt, own.pfnBlt);

    // Runs seven functions against a new device and returns the operations and the results. Both
    // runs get the same memory layout with the layer in it, so the functions are the only
    // difference.
    const auto run = [&](const DXGI1_1_DDI_BASE_FUNCTIONS& functions) {
        CRecordingDevice device;
        std::array<std::byte, 64> token = {};
        void* resource = token.data();
        struct {
            IDevice* Device;
            SDeviceLayer* Layer;
        } memory{&device, tables.Layer.get()};
        const DXGI_DDI_HDEVICE handle{&memory};
        // Two handles to one token are enough, as the recording device does not look into the
        // resources.
        const D3D10DDI_HRESOURCE resources[2] = {{&resource}, {&resource}};
        DXGI_DDI_RESIDENCY status[2] = {};
        DXGI_GAMMA_CONTROL_CAPABILITIES gamma = {};
        DXGI_DDI_ARG_PRESENT present = {};
        present.hDevice = handle;
        DXGI_DDI_ARG_GET_GAMMA_CONTROL_CAPS caps = {handle, &gamma};
        DXGI_DDI_ARG_SETDISPLAYMODE mode = {handle, resources[0], 0};
        DXGI_DDI_ARG_SETRESOURCEPRIORITY priority = {handle, resources[0], 1};
        DXGI_DDI_ARG_QUERYRESOURCERESIDENCY residency = {handle, resources, status, 2};
        DXGI_DDI_ARG_ROTATE_RESOURCE_IDENTITIES rotate = {handle, resources, 2};
        DXGI_DDI_ARG_RESOLVESHAREDRESOURCE resolve = {handle, resources[0]};
        // The elements of a braced list are evaluated from left to right, so the functions run in
        // this order, on which the expected list of operations depends.
        std::vector<HRESULT> results = {
            functions.pfnPresent(&present),
            functions.pfnGetGammaCaps(&caps),
            functions.pfnSetDisplayMode(&mode),
            functions.pfnSetResourcePriority(&priority),
            functions.pfnQueryResourceResidency(&residency),
            functions.pfnRotateResourceIdentities(&rotate),
            functions.pfnResolveSharedResource(&resolve),
        };
        return std::pair(device.Calls, results);
    };
    const auto [ownCalls, ownResults] = run(own);
    const auto [forwardedCalls, forwardedResults] = run(tables.Dxgi);
    // Seven functions but eight operations: resolving the shared resource asks whether it is busy
    // and then flushes.
    EXPECT_THAT(ownCalls,
                ElementsAre("Present", "GetGammaCaps", "SetDisplayMode", "SetResourcePriority",
                            "QueryResourceResidency", "RotateResourceIdentities", "ResourceIsStagingBusy", "Flush"));
    // The forwarders must add nothing, drop nothing and keep the order, and the results must come
    // back unchanged.
    EXPECT_EQ(forwardedCalls, ownCalls);
    EXPECT_EQ(forwardedResults, ownResults);
}

} // namespace
} // namespace Tests
