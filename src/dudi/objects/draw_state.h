// The draw-state record: everything bound on a switching device that a draw on the CPU reads. The device layer
// writes its current record, copies it into a snapshot for every draw task, and the pipeline reads the snapshot.
#pragma once

#include "plinth/allocator.h"

#include <cstdint>
#include <map>

namespace DUDI {

class CBuffer;
class CBufferBase;
class CElementLayout;
class CShader;
class CShaderWithStreamOutput;
class CSampler;
class CShaderResourceView;
class IResourceView;

constexpr uint32_t kVertexBufferSlots = 32;
constexpr uint32_t kViewportCount = 16;
constexpr uint32_t kOutputViewSlots = 8;
constexpr uint32_t kStreamOutputTargets = 4;
// The sizes of the arrays of a current record's stage binding.
constexpr uint32_t kConstantBufferSlots = 15;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kResourceViewSlots = 128;
constexpr uint32_t kInterfaceEntries = 253;
// Of a stage binding's two class-instance arrays, one entry an instance.
constexpr uint32_t kInterfaceTables = 0;
constexpr uint32_t kInterfaceData = 1;

// Index format read as 32-bit; any other value is read as 16-bit.
constexpr uint32_t kIndexFormat32 = 42;
constexpr uint32_t kIndexFormat16 = 57;

struct SVertexBufferBinding {
    CBuffer* Buffer; // the twin, filled in each snapshot for the slots the input layout uses
    uint64_t Handle; // the device layer's object
    uint32_t Stride;
    uint32_t Offset;
};

struct SConstantBufferEntry {
    CBufferBase* Buffer; // a constant buffer's twin, or a buffer's that a test binds as one
    uint64_t Handle;
};

// A bound view with the clamp computed from the resource's minimum level of detail.
struct SViewEntry {
    CShaderResourceView* View;
    float MinLod;
    uint32_t MinLevel;
};
static_assert(sizeof(SViewEntry) == 16);

// The resources bound to one shader stage. It owns its arrays; a new binding has none.
struct SStageBinding {
    CShader* Shader;
    SConstantBufferEntry* ConstantBuffers;
    uint8_t* ConstantBufferBound;
    uint32_t ConstantBufferCapacity;
    uint32_t ConstantBufferCount; // slots up to the highest bound one
    CSampler** Samplers;
    uint8_t* SamplerBound;
    uint32_t SamplerCapacity;
    uint32_t SamplerCount;
    SViewEntry* Views;
    uint8_t* ViewBound;
    uint32_t ViewCapacity;
    uint32_t ViewCount;
    uint32_t InterfaceCount;
    uint32_t* InterfaceArrays[2]; // the class instances given with the shader: function tables, then packed data
};

// Marks `slot` of a table bound or unbound and keeps `count` one past the highest bound slot: unbinding the last
// counted slot lowers it to one past the next lower bound one.
void NoteSlotBinding(uint8_t* bound, uint32_t& count, uint32_t slot, bool isBound);

// Keeps the first kInterfaceEntries of `count` class instances: the function table and the packed data word of each.
// Without arrays or entries the binding keeps none.
void SetStageInterfaces(SStageBinding& binding, uint32_t count, const uint32_t* tables, const uint32_t* data);

// Frees the arrays of a binding and leaves it without them.
void FreeStageBindingArrays(SStageBinding& binding);
// Gives a binding the arrays of a current record, all zero: 0, or 0x8007000E with the binding left without arrays.
[[nodiscard]] uint32_t AllocateStageBindingArrays(SStageBinding& binding);

enum class Stage : uint32_t { Vertex, Hull, Domain, Geometry, Pixel, Count };

// One viewport as the application gives it.
struct SViewport {
    float TopLeftX;
    float TopLeftY;
    float Width;
    float Height;
    float MinDepth;
    float MaxDepth;
};

// What the clip stage needs of one viewport: the guard-band factors G(-x), G(-y), G(+x), G(+y), then the offset and
// the scale that map the projected position to pixels.
struct SViewportRecord {
    float GuardBand[4];
    float Offset[4];
    float Scale[4];
};
static_assert(sizeof(SViewportRecord) == 48);

struct alignas(16) SViewportBlock {
    SViewportRecord Viewports[kViewportCount];
    float FourLanes[12][4]; // the twelve values of viewport 0, each in the four lanes of a vector
    float GuardBandExtents[4];

    SViewportBlock() noexcept;
};
static_assert(sizeof(SViewportBlock) == 16 * 48 + 12 * 16 + 16);

// Sets the guard-band extents from the hardware's guard-band size.
void SetGuardBand(SViewportBlock& block, float size);
// Computes viewport record `index` (below 16); index 0 also fills the four-lane block.
void SetViewport(SViewportBlock& block, uint32_t index, const SViewport& viewport);

// The minimum level of detail that the application set on resources, keyed by the resource twin's address.
class CMinLodMap {
public:
    // 0, or 0x8007000E with the map unchanged.
    [[nodiscard]] uint32_t Store(uint64_t resource, float minLod);
    [[nodiscard]] float Lookup(uint64_t resource) const;
    void Erase(uint64_t resource);
    [[nodiscard]] bool IsEmpty() const { return m_Values.empty(); }

private:
    std::map<uint64_t, float> m_Values;
};

[[nodiscard]] uint32_t StoreResourceMinLod(CMinLodMap& map, uint64_t resource, float minLod);
[[nodiscard]] float LookupResourceMinLod(const CMinLodMap& map, uint64_t resource);
void EraseResourceMinLod(CMinLodMap& map, uint64_t resource);
[[nodiscard]] bool IsMinLodMapEmpty(const CMinLodMap& map);

struct SStreamOutputTargets {
    CBuffer* Targets[kStreamOutputTargets];
    uint32_t Count;
    CShaderWithStreamOutput* Shader; // the bound geometry shader, or null
};

struct alignas(16) SDrawState {
    CBuffer* IndexBuffer;
    uint64_t IndexBufferHandle;
    uint32_t IndexFormat;
    uint32_t IndexOffset;
    SVertexBufferBinding VertexBuffers[kVertexBufferSlots];
    uint8_t VertexBufferBound[kVertexBufferSlots];
    uint32_t VertexBufferSlotCount;
    uint32_t Topology;
    CElementLayout* InputLayout;
    SStageBinding Stages[static_cast<uint32_t>(Stage::Count)];
    SStreamOutputTargets StreamOutput;
    CMinLodMap MinLods;
    uint8_t DepthEnable;
    uint8_t StencilEnable;
    uint32_t FillMode;
    uint32_t CullMode;
    uint8_t FrontCounterClockwise;
    uint8_t DepthClipEnable; // the clip flag that the clip stage receives
    SViewport ViewportList[kViewportCount];
    IResourceView* OutputViews[kOutputViewSlots];
    IResourceView* DepthStencilView;
    SViewportBlock ViewportBlock;

    SStageBinding& Binding(Stage stage) { return Stages[static_cast<uint32_t>(stage)]; }
    const SStageBinding& Binding(Stage stage) const { return Stages[static_cast<uint32_t>(stage)]; }
};

// Constructs a record in place with its initial values; stage bindings without arrays.
SDrawState* ConstructCloakingStateRecord(void* record) noexcept;
// Destroys a record built by ConstructCloakingStateRecord, with the arrays of its stage bindings.
void DestroyCloakingStateRecord(SDrawState* record) noexcept;
// Sets the guard band from the hardware's size and gives the five stage bindings their arrays: 0 or 0x8007000E.
[[nodiscard]] uint32_t InitializeCloakingStateRecord(SDrawState& record, float guardBandSize);

} // namespace DUDI
