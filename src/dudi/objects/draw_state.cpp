/*
 * Builds, fills and frees the draw-state record. ConstructCloakingStateRecord places a record in
 * storage from the caller, InitializeCloakingStateRecord then sets the guard band and allocates
 * the arrays of each stage, and DestroyCloakingStateRecord frees them. SetViewport computes from
 * the extents that SetGuardBand stored, so the guard band has to be set first. Running out of
 * memory is reported as a result code, not as an exception.
 */
#include "dudi/objects/draw_state.h"

#include "dudi/objects/result_codes.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace DUDI {

namespace {

// The four-lane block holds the record's twelve values in record order; scale w is the last.
constexpr uint32_t kRecordValues = sizeof(SViewportRecord) / sizeof(float);
constexpr uint32_t kScaleW = kRecordValues - 1;

// The factor by which a guard-band plane lies outside the view volume: `outward` is the plane's distance from the
// centre in units of the half extent, positive when it lies beyond the viewport's own edge. A guard band narrower
// than the viewport would clip visible pixels, so the plane never comes inside the side plane.
float GuardFactor(float outward)
{
    // The order of the arguments matters: std::max returns its first one when the comparison is
    // false, so a NaN from a 0/0 division gives 1.
    return std::max(1.0f, outward);
}

template <typename T>
T* AllocateZeroed(uint32_t count)
{
    // The trailing parentheses zero the elements, so every slot starts unbound; failure gives
    // null.
    return new (std::nothrow) T[count]();
}

} // namespace

SViewportBlock::SViewportBlock() noexcept : Viewports{}, FourLanes{}, GuardBandExtents{}
{
    // SetViewport writes only x, y and z of the offset and scale, so the w values set here, 0 and
    // 1, hold for the record's whole life.
    for (SViewportRecord& record : Viewports) {
        record.Scale[3] = 1.0f;
    }
    for (float& lane : FourLanes[kScaleW]) {
        lane = 1.0f;
    }
}

// Entries 0 and 3 are the lower limits in x and y, entries 2 and 1 the upper ones. A size of 32768
// gives -16384, 16383, 16383, -16384. Viewport records already computed are not updated.
void SetGuardBand(SViewportBlock& block, float size)
{
    const float half = size * 0.5f;
    block.GuardBandExtents[0] = -half;
    block.GuardBandExtents[1] = half - 1.0f;
    block.GuardBandExtents[2] = half - 1.0f;
    block.GuardBandExtents[3] = -half;
}

void SetViewport(SViewportBlock& block, uint32_t index, const SViewport& viewport)
{
    SViewportRecord& record = block.Viewports[index];
    const float* g = block.GuardBandExtents;
    const float width = viewport.Width;
    const float height = viewport.Height;
    // With extents from -16384 to 16383 and a width of 1024, the -x factor is 1 + 32768 / 1024 =
    // 33 and the +x factor is 32766 / 1024 - 1, about 31.
    record.GuardBand[0] = GuardFactor(1.0f - (g[0] * 2.0f) / width);
    record.GuardBand[1] = GuardFactor(1.0f - (g[3] * 2.0f) / height);
    record.GuardBand[2] = GuardFactor((g[2] * 2.0f) / width - 1.0f);
    record.GuardBand[3] = GuardFactor((g[1] * 2.0f) / height - 1.0f);
    record.Scale[0] = width * 0.5f;
    // The scale is negative because projected y points up and pixel rows count down: with height
    // 600 and top 0, y = 1 maps to -300 + 300 = 0 and y = -1 to 600.
    record.Scale[1] = height * -0.5f;
    record.Scale[2] = viewport.MaxDepth - viewport.MinDepth;
    record.Offset[0] = width * 0.5f + viewport.TopLeftX;
    record.Offset[1] = height * 0.5f + viewport.TopLeftY;
    record.Offset[2] = viewport.MinDepth;
    // The four-lane block mirrors viewport 0 only, so it is rebuilt whenever that record changes:
    // rows 0 to 3 hold the guard band, 4 to 7 the offset, 8 to 11 the scale.
    if (index == 0) {
        float values[kRecordValues];
        std::memcpy(values, &record, sizeof(values));
        for (uint32_t value = 0; value < kRecordValues; ++value) {
            std::fill(std::begin(block.FourLanes[value]), std::end(block.FourLanes[value]), values[value]);
        }
    }
}

void SetStageInterfaces(SStageBinding& binding, uint32_t count, const uint32_t* tables, const uint32_t* data)
{
    uint32_t* keptTables = binding.InterfaceArrays[kInterfaceTables];
    uint32_t* keptData = binding.InterfaceArrays[kInterfaceData];
    // One missing array makes the count 0, so the copies below never touch a null pointer. A count
    // of 300 is cut to 253.
    binding.InterfaceCount = keptTables && keptData && tables && data ? std::min(count, kInterfaceEntries) : 0;
    std::copy_n(tables, binding.InterfaceCount, keptTables);
    std::copy_n(data, binding.InterfaceCount, keptData);
}

void FreeStageBindingArrays(SStageBinding& binding)
{
    delete[] binding.ConstantBuffers;
    delete[] binding.ConstantBufferBound;
    delete[] binding.Samplers;
    delete[] binding.SamplerBound;
    delete[] binding.Views;
    delete[] binding.ViewBound;
    delete[] binding.InterfaceArrays[0];
    delete[] binding.InterfaceArrays[1];
    // The shader isn't owned by the binding, so it outlives the reset, which clears all pointers,
    // counts and capacities. A second call therefore finds only null pointers, which delete[]
    // accepts.
    CShader* shader = binding.Shader;
    binding = {};
    binding.Shader = shader;
}

// Expects a binding without arrays: the pointers are overwritten, not freed.
uint32_t AllocateStageBindingArrays(SStageBinding& binding)
{
    binding.ConstantBuffers = AllocateZeroed<SConstantBufferEntry>(kConstantBufferSlots);
    binding.ConstantBufferBound = AllocateZeroed<uint8_t>(kConstantBufferSlots);
    binding.Samplers = AllocateZeroed<CSampler*>(kSamplerSlots);
    binding.SamplerBound = AllocateZeroed<uint8_t>(kSamplerSlots);
    binding.Views = AllocateZeroed<SViewEntry>(kResourceViewSlots);
    binding.ViewBound = AllocateZeroed<uint8_t>(kResourceViewSlots);
    binding.InterfaceArrays[0] = AllocateZeroed<uint32_t>(kInterfaceEntries);
    binding.InterfaceArrays[1] = AllocateZeroed<uint32_t>(kInterfaceEntries);
    // One test after all eight allocations is enough, since the cleanup copes with any mix of null
    // and allocated arrays.
    if (!binding.ConstantBuffers || !binding.ConstantBufferBound || !binding.Samplers || !binding.SamplerBound ||
        !binding.Views || !binding.ViewBound || !binding.InterfaceArrays[0] || !binding.InterfaceArrays[1]) {
        FreeStageBindingArrays(binding);
        return kOutOfMemory;
    }
    binding.ConstantBufferCapacity = kConstantBufferSlots;
    binding.SamplerCapacity = kSamplerSlots;
    binding.ViewCapacity = kResourceViewSlots;
    return kSuccess;
}

void NoteSlotBinding(uint8_t* bound, uint32_t& count, uint32_t slot, bool isBound)
{
    bound[slot] = isBound ? 1 : 0;
    if (isBound) {
        count = std::max(count, slot + 1);
        return;
    }
    // Only unbinding the top slot can lower the count. With slots 0, 2 and 5 bound the count is 6:
    // unbinding 2 leaves it at 6, and unbinding 5 then walks down over the empty slots to 1.
    if (slot + 1 == count) {
        while (count > 0 && !bound[count - 1]) {
            --count;
        }
    }
}

uint32_t CMinLodMap::Store(uint64_t resource, float minLod)
{
    // A new key allocates a map node, which may throw; the exception becomes a result code here.
    // An existing key just has its value replaced.
    try {
        m_Values[resource] = minLod;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kSuccess;
}

float CMinLodMap::Lookup(uint64_t resource) const
{
    const auto found = m_Values.find(resource);
    // A resource that was never stored reads as 0, the same as one stored with 0.
    return found == m_Values.end() ? 0.0f : found->second;
}

void CMinLodMap::Erase(uint64_t resource)
{
    m_Values.erase(resource);
}

uint32_t StoreResourceMinLod(CMinLodMap& map, uint64_t resource, float minLod)
{
    return map.Store(resource, minLod);
}

float LookupResourceMinLod(const CMinLodMap& map, uint64_t resource)
{
    return map.Lookup(resource);
}

void EraseResourceMinLod(CMinLodMap& map, uint64_t resource)
{
    map.Erase(resource);
}

bool IsMinLodMapEmpty(const CMinLodMap& map)
{
    return map.IsEmpty();
}

// `storage` must be large enough for an SDrawState and aligned to 16 bytes. It stays the caller's:
// DestroyCloakingStateRecord ends the record's life but doesn't release the memory.
SDrawState* ConstructCloakingStateRecord(void* storage) noexcept
{
    auto* record = new (storage) SDrawState{};
    record->DepthEnable = 1;
    record->StencilEnable = 1;
    record->FillMode = 3;
    record->CullMode = 1;
    return record;
}

void DestroyCloakingStateRecord(SDrawState* record) noexcept
{
    if (record) {
        // SStageBinding has no destructor, so its arrays must be freed by hand before the record
        // is destroyed.
        for (SStageBinding& binding : record->Stages) {
            FreeStageBindingArrays(binding);
        }
        record->~SDrawState();
    }
}

uint32_t InitializeCloakingStateRecord(SDrawState& record, float guardBandSize)
{
    SetGuardBand(record.ViewportBlock, guardBandSize);
    for (SStageBinding& binding : record.Stages) {
        if (const uint32_t result = AllocateStageBindingArrays(binding)) {
            // Stages done before the failure keep their arrays; DestroyCloakingStateRecord frees
            // them.
            return result;
        }
    }
    return kSuccess;
}

} // namespace DUDI
