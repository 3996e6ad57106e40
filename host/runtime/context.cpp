/*
 * Carries draws, dispatches, clears, copies, queries and maps to the driver. All but the mapping
 * calls first offer themselves to Records as a closure; a context that records keeps it and the
 * method returns. Otherwise Call translates the handles, runs the driver's entry and throws if an
 * error was reported. On execution the closure calls the same method on the context it is given,
 * so replayed work takes the same path as direct work. Map and Unmap turn to routines of their own
 * while recording, and Write is built on those two.
 */
#include "host/runtime/context.h"

#include <cstring>

namespace Host {
namespace {

// The two are picked together, so that an unmap matches the way the resource was mapped.
struct SMapEntries {
    PFND3D10DDI_RESOURCEMAP Map;
    PFND3D10DDI_RESOURCEUNMAP Unmap;
};

// Chooses by usage first and then, for dynamic resources, by bind flags. The order of the tests
// matters: a dynamic buffer bound both as vertex buffer and as shader resource gets the general
// dynamic entries, because the vertex and index entries are left for buffers with no other use.
// `type` affects only Map, never Unmap.
SMapEntries MapEntriesFor(const D3D11DDI_DEVICEFUNCS& table, const SResourceDescription& resource, D3D10_DDI_MAP type)
{
    if (resource.Usage == D3D10_DDI_USAGE_STAGING) {
        return {table.pfnStagingResourceMap, table.pfnStagingResourceUnmap};
    }
    if (resource.Usage != D3D10_DDI_USAGE_DYNAMIC) {
        return {table.pfnResourceMap, table.pfnResourceUnmap};
    }
    // These have a discarding map only, so `type` is not looked at.
    if (resource.Bind & D3D10_DDI_BIND_CONSTANT_BUFFER) {
        return {table.pfnDynamicConstantBufferMapDiscard, table.pfnDynamicConstantBufferUnmap};
    }
    // True if a flag other than the vertex and index ones is set. A map that does not discard then
    // takes the plain entry, but the unmap is still the dynamic one.
    if (resource.Bind & ~(D3D10_DDI_BIND_VERTEX_BUFFER | D3D10_DDI_BIND_INDEX_BUFFER)) {
        return {type == D3D10_DDI_MAP_WRITE_DISCARD ? table.pfnDynamicResourceMapDiscard : table.pfnResourceMap,
                table.pfnDynamicResourceUnmap};
    }
    // Whatever is not a discard counts as a map without overwriting.
    return {type == D3D10_DDI_MAP_WRITE_DISCARD ? table.pfnDynamicIABufferMapDiscard
                                                : table.pfnDynamicIABufferMapNoOverwrite,
            table.pfnDynamicIABufferUnmap};
}

void RequireSize(SBytes data, const SPackedLayout& layout)
{
    // Surplus bytes are refused as well as missing ones. The callers rely on this when they hand
    // on or index the data without further checks.
    if (data.size() != layout.Size()) {
        throw std::invalid_argument("the data do not have the size of their destination");
    }
}

} // namespace

SObject::~SObject()
{
    // An object without a Destroy has nothing to undo in the driver. The private memory is still
    // alive here, as members go only after this body.
    if (Destroy) {
        Destroy(Owner, Private.data());
    }
}

// The entries' own return values are not used; errors arrive through the core layer. One left by a
// direct use of Functions() is thrown under the name of the next call that checks, unless it is
// checked for before.
void CContext::CheckErrors(const char* call)
{
    if (const std::vector<HRESULT> errors = m_CoreLayer.TakeErrors(); !errors.empty()) {
        throw CDriverError(call, errors.front());
    }
}

// The pattern of the methods below: the closure captures its arguments by value and names the
// context it will run on as a parameter, never this one.
void CContext::Draw(uint32_t vertexCount, uint32_t startVertex)
{
    if (Records([=](CContext& context) { context.Draw(vertexCount, startVertex); })) {
        return;
    }
    Call("Draw", Functions().pfnDraw, vertexCount, startVertex);
}

void CContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex)
{
    if (Records([=](CContext& context) { context.DrawIndexed(indexCount, startIndex, baseVertex); })) {
        return;
    }
    Call("DrawIndexed", Functions().pfnDrawIndexed, indexCount, startIndex, baseVertex);
}

void CContext::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex, uint32_t startInstance)
{
    if (Records([=](CContext& context) {
            context.DrawInstanced(vertexCount, instanceCount, startVertex, startInstance);
        })) {
        return;
    }
    Call("DrawInstanced", Functions().pfnDrawInstanced, vertexCount, instanceCount, startVertex, startInstance);
}

void CContext::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                                    int32_t baseVertex, uint32_t startInstance)
{
    if (Records([=](CContext& context) {
            context.DrawIndexedInstanced(indexCount, instanceCount, startIndex, baseVertex, startInstance);
        })) {
        return;
    }
    Call("DrawIndexedInstanced", Functions().pfnDrawIndexedInstanced, indexCount, instanceCount, startIndex, baseVertex,
         startInstance);
}

// Takes no counts, as the driver derives the vertex count from how far stream output filled the
// buffer in vertex slot 0.
void CContext::DrawAuto()
{
    if (Records([=](CContext& context) { context.DrawAuto(); })) {
        return;
    }
    Call("DrawAuto", Functions().pfnDrawAuto);
}

// Capturing the reference by value copies the handle, so the buffer outlives the caller's
// variable. The counts in it are read when the draw executes, not when it is recorded; `offset` is
// in bytes.
void CContext::DrawInstancedIndirect(const CResource& arguments, uint32_t offset)
{
    if (Records([=](CContext& context) { context.DrawInstancedIndirect(arguments, offset); })) {
        return;
    }
    Call("DrawInstancedIndirect", Functions().pfnDrawInstancedIndirect, arguments, offset);
}

void CContext::DrawIndexedInstancedIndirect(const CResource& arguments, uint32_t offset)
{
    if (Records([=](CContext& context) { context.DrawIndexedInstancedIndirect(arguments, offset); })) {
        return;
    }
    Call("DrawIndexedInstancedIndirect", Functions().pfnDrawIndexedInstancedIndirect, arguments, offset);
}

// The arguments count thread groups; the shader declares the threads in each.
void CContext::Dispatch(uint32_t x, uint32_t y, uint32_t z)
{
    if (Records([=](CContext& context) { context.Dispatch(x, y, z); })) {
        return;
    }
    Call("Dispatch", Functions().pfnDispatch, x, y, z);
}

void CContext::DispatchIndirect(const CResource& arguments, uint32_t offset)
{
    if (Records([=](CContext& context) { context.DispatchIndirect(arguments, offset); })) {
        return;
    }
    Call("DispatchIndirect", Functions().pfnDispatchIndirect, arguments, offset);
}

// The closure holds its own copy of the colour, so the pointer given to the driver is valid at
// replay too.
void CContext::Clear(const CRenderTargetView& view, const Color& color)
{
    if (Records([=](CContext& context) { context.Clear(view, color); })) {
        return;
    }
    Call("ClearRenderTargetView", Functions().pfnClearRenderTargetView, view, color.data());
}

void CContext::ClearFloat(const CUnorderedAccessView& view, const Color& values)
{
    if (Records([=](CContext& context) { context.ClearFloat(view, values); })) {
        return;
    }
    Call("ClearUnorderedAccessViewFloat", Functions().pfnClearUnorderedAccessViewFloat, view, values.data());
}

void CContext::ClearUint(const CUnorderedAccessView& view, const std::array<uint32_t, 4>& values)
{
    if (Records([=](CContext& context) { context.ClearUint(view, values); })) {
        return;
    }
    Call("ClearUnorderedAccessViewUint", Functions().pfnClearUnorderedAccessViewUint, view, values.data());
}

void CContext::Copy(const CResource& destination, const CResource& source)
{
    if (Records([=](CContext& context) { context.Copy(destination, source); })) {
        return;
    }
    Call("ResourceCopy", Functions().pfnResourceCopy, destination, source);
}

void CContext::CopyRegion(const CResource& destination, uint32_t destinationSubresource, std::array<uint32_t, 3> corner,
                          const CResource& source, uint32_t sourceSubresource, std::optional<D3D10_DDI_BOX> box)
{
    if (Records([=](CContext& context) {
            context.CopyRegion(destination, destinationSubresource, corner, source, sourceSubresource, box);
        })) {
        return;
    }
    // `corner` is the destination's x, y and z. A null box stands for the whole source
    // subresource, and the pointer to a given one need last only for this call.
    Call("ResourceCopyRegion", Functions().pfnResourceCopyRegion, destination, destinationSubresource, corner[0],
         corner[1], corner[2], source, sourceSubresource, box ? &*box : nullptr);
}

void CContext::Resolve(const CResource& destination, const CResource& source, uint32_t destinationSubresource,
                       uint32_t sourceSubresource, std::optional<DXGI_FORMAT> format)
{
    if (Records([=](CContext& context) {
            context.Resolve(destination, source, destinationSubresource, sourceSubresource, format);
        })) {
        return;
    }
    // The optional is recorded as it came, so the destination's format is filled in only when the
    // call reaches the driver.
    Call("ResourceResolveSubresource", Functions().pfnResourceResolveSubresource, destination, destinationSubresource,
         source, sourceSubresource, format.value_or(destination.Description().Format));
}

void CContext::CopyStructureCount(const CResource& destination, uint32_t offset, const CUnorderedAccessView& view)
{
    if (Records([=](CContext& context) { context.CopyStructureCount(destination, offset, view); })) {
        return;
    }
    Call("CopyStructureCount", Functions().pfnCopyStructureCount, destination, offset, view);
}

void CContext::GenerateMips(const CShaderResourceView& view)
{
    if (Records([=](CContext& context) { context.GenerateMips(view); })) {
        return;
    }
    Call("GenMips", Functions().pfnGenMips, view);
}

void CContext::Begin(const CQuery& query)
{
    if (Records([=](CContext& context) { context.Begin(query); })) {
        // Remembered only while recording, so that a query left open can be ended with the
        // recording.
        m_BegunQueries.push_back(query);
        return;
    }
    Call("QueryBegin", Functions().pfnQueryBegin, query);
}

void CContext::End(const CQuery& query)
{
    if (Records([=](CContext& context) { context.End(query); })) {
        // Compares the objects, so another handle to the same query will do. A query that is ended
        // without a beginning, such as a timestamp, finds nothing to remove.
        std::erase_if(m_BegunQueries, [&](const CQuery& begun) { return begun.Object() == query.Object(); });
        return;
    }
    Call("QueryEnd", Functions().pfnQueryEnd, query);
}

void CContext::Clear(const CDepthStencilView& view, std::optional<float> depth, std::optional<uint8_t> stencil)
{
    if (Records([=](CContext& context) { context.Clear(view, depth, stencil); })) {
        return;
    }
    // Each bool multiplies its flag to the flag or to zero. A depth of 1 without a stencil gives
    // D3D10_DDI_CLEAR_DEPTH alone, and the zero sent as stencil has no effect.
    const uint32_t flags = depth.has_value() * D3D10_DDI_CLEAR_DEPTH | stencil.has_value() * D3D10_DDI_CLEAR_STENCIL;
    Call("ClearDepthStencilView", Functions().pfnClearDepthStencilView, view, flags, depth.value_or(0),
         stencil.value_or(0));
}

void CContext::Update(const CResource& resource, SBytes data, uint32_t subresource, std::optional<D3D10_DDI_BOX> box)
{
    // `data` only views the caller's memory, which may be gone by the time of execution, so the
    // closure owns a copy. The size is checked at replay, and a mismatch throws there.
    if (Records([=, bytes = std::vector(data.begin(), data.end())](CContext& context) {
            context.Update(resource, bytes, subresource, box);
        })) {
        return;
    }
    const SResourceDescription& description = resource.Description();
    // The far edges of a box are exclusive: left 4, right 12, top 0, bottom 8, front 0 and back 1
    // make 8 by 8 by 1, or 256 bytes at four bytes a texel.
    const SPackedLayout layout =
        box ? PackedLayout(description.Format, box->right - box->left, box->bottom - box->top, box->back - box->front)
            : description.Layout(subresource);
    RequireSize(data, layout);
    const auto entry = description.Bind & D3D10_DDI_BIND_CONSTANT_BUFFER
                           ? Functions().pfnDefaultConstantBufferUpdateSubresourceUP
                           : Functions().pfnResourceUpdateSubresourceUP;
    Call("UpdateSubresourceUP", entry, resource, subresource, box ? &*box : nullptr, data.data(), layout.RowSize,
         layout.SliceSize());
}

// Needs no closure of its own, since Map and Unmap each see to recording.
void CContext::Write(const CResource& resource, SBytes data, uint32_t subresource)
{
    const SPackedLayout layout = resource.Description().Layout(subresource);
    // Checked before the map, so that a wrong size does not leave the resource mapped.
    RequireSize(data, layout);
    const bool isDynamic = resource.Description().Usage == D3D10_DDI_USAGE_DYNAMIC;
    // The data cover the whole subresource, so a discard loses nothing that is not written again.
    const auto mapped = Map(resource, isDynamic ? D3D10_DDI_MAP_WRITE_DISCARD : D3D10_DDI_MAP_WRITE, subresource);
    // Row by row, because the mapped rows may lie further apart than the packed ones: 40 bytes of
    // texels may sit in a pitch of 256.
    layout.ForEachRow(mapped, [&](std::byte* row, size_t offset) { std::memcpy(row, &data[offset], layout.RowSize); });
    Unmap(resource, subresource);
}

D3D10DDI_MAPPED_SUBRESOURCE CContext::Map(const CResource& resource, D3D10_DDI_MAP type, uint32_t subresource,
                                          uint32_t flags)
{
    // `flags` is dropped here: the recording gives out memory of its own, with no driver to wait
    // for.
    if (RecordsItself()) {
        return MapForRecording(resource, type, subresource);
    }
    D3D10DDI_MAPPED_SUBRESOURCE mapped = {};
    try {
        Call("Map", MapEntriesFor(Functions(), resource.Description(), type).Map, resource, subresource, type, flags,
             &mapped);
    } catch (const CDriverError& error) {
        // Only a busy resource that the caller asked not to wait for is let through, and `mapped`
        // then goes back as zeroed above. The same error without the flag is thrown like the rest.
        if (error.Result != DXGI_DDI_ERR_WASSTILLDRAWING || !(flags & D3D10_DDI_MAP_FLAG_DONOTWAIT)) {
            throw;
        }
    }
    return mapped;
}

void CContext::Unmap(const CResource& resource, uint32_t subresource)
{
    if (RecordsItself()) {
        return UnmapForRecording(resource, subresource);
    }
    // The map type is a mere filler, as the choice of the unmap entry does not depend on it.
    Call("Unmap", MapEntriesFor(Functions(), resource.Description(), D3D10_DDI_MAP_WRITE).Unmap, resource, subresource);
}

} // namespace Host
