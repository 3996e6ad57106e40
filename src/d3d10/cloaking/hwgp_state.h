// The hardware path's geometry state as the application last set it, kept while the software pipeline does the
// geometry work, and sent again to the inner device, as far as it changed, when draws return to the hardware.
#pragma once

#include "d3d10/device/device.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/element_declaration.h"
#include "orrin3d/hardware/driver_format.h"
#include "orrin3d/shaders/system_value.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace D3D10 {

// The stage blocks of the record, in their order.
enum class HWGPStage : uint32_t { Vertex, Hull, Domain, Geometry, Count };

constexpr uint32_t kHWGPStageCount = static_cast<uint32_t>(HWGPStage::Count);
// The record binds what the software pipeline's state record does; above this many class instances a stage's shader
// is not bound at all.
constexpr uint32_t kHWGPConstantBufferSlots = DUDI::kConstantBufferSlots;
constexpr uint32_t kHWGPSamplerSlots = DUDI::kSamplerSlots;
constexpr uint32_t kHWGPShaderResourceSlots = DUDI::kResourceViewSlots;
constexpr uint32_t kHWGPVertexBufferSlots = DUDI::kVertexBufferSlots;
constexpr uint32_t kHWGPStreamOutputTargets = DUDI::kStreamOutputTargets;
constexpr uint32_t kHWGPMaxClassInstances = DUDI::kInterfaceEntries;

// What changed since the record was last applied.
struct SHWGPDirtyState {
    // The bits of `InputAssembly`.
    static constexpr uint32_t kInputLayout = 1u << 0;
    static constexpr uint32_t kTopology = 1u << 1;
    static constexpr uint32_t kIndexBuffer = 1u << 2;
    // The bits of a stage word: the shader, the constant-buffer slots from bit 1 on, and any of the upper sixteen for
    // the samplers.
    static constexpr uint32_t kShader = 1u << 0;
    static constexpr uint32_t kSamplers = 0xFFFF0000u;
    static constexpr uint32_t ConstantBufferBit(uint32_t slot) { return 1u << (slot + 1); }

    uint32_t InputAssembly;
    // Bit i: vertex-buffer slot i.
    uint32_t VertexBuffers;
    std::array<uint32_t, kHWGPStageCount> Stages;
    // Bits 0 to 3: stream-output targets 0 to 3.
    uint32_t StreamOutput;
    std::array<std::bitset<kHWGPShaderResourceSlots>, kHWGPStageCount> ShaderResources;

    void Clear();
    void SetAll();
    bool InputAssemblyDirty() const { return (InputAssembly | VertexBuffers) != 0; }
};

struct SHWGPStageBlock {
    CShader* Shader;
    std::array<CResource*, kHWGPConstantBufferSlots> ConstantBuffers;
    std::array<CSamplerState*, kHWGPSamplerSlots> Samplers;
    std::array<CResourceView*, kHWGPShaderResourceSlots> ShaderResources;
    uint32_t ClassInstanceCount;
    std::array<uint32_t, kHWGPMaxClassInstances> ClassInstanceTables;
    std::array<uint32_t, kHWGPMaxClassInstances> ClassInstanceData;
};

struct SHWGPVertexBuffer {
    CResource* Buffer;
    uint32_t Stride;
    uint32_t Offset;
};

struct SHWGPStreamOutputTarget {
    CResource* Buffer;
    uint32_t Offset;
};

// Holds no references: the objects outlive their bindings, as the device's own state does.
class CHWGPState : public Plinth::CObject<CAllocator> {
public:
    // `wideInputSlots` for an interface with 32 vertex-buffer slots rather than 16. Null without memory.
    static CRef<CHWGPState> Create(bool wideInputSlots);

    explicit CHWGPState(bool wideInputSlots);

    // Takes the hardware path's geometry stages away from `device` while the software pipeline does their work, and
    // marks everything, so that the whole record goes back at the next Apply.
    void ResetForCpuPath(IDevice& device);
    // Sends what changed since the last Apply to `device`, and clears the marks. Does nothing unless the device left
    // the hardware path since.
    void Apply(IDevice& device);

    SHWGPStageBlock& Stage(HWGPStage stage) { return m_Stages[static_cast<uint32_t>(stage)]; }
    const SHWGPStageBlock& Stage(HWGPStage stage) const { return m_Stages[static_cast<uint32_t>(stage)]; }

    uint32_t VertexBufferSlotCount;
    CElementLayout* InputLayout = nullptr;
    D3D10_DDI_PRIMITIVE_TOPOLOGY Topology = {};
    CResource* IndexBuffer = nullptr;
    DXGI_FORMAT IndexFormat = {};
    uint32_t IndexOffset = 0;
    std::array<SHWGPVertexBuffer, kHWGPVertexBufferSlots> VertexBuffers = {};
    std::array<SHWGPStreamOutputTarget, kHWGPStreamOutputTargets> StreamOutputTargets = {};
    // Set when the device left the hardware path, so that the whole record goes back on its return.
    bool ApplyNeeded = false;
    SHWGPDirtyState Dirty;

private:
    void ApplyInputAssembly(IDevice& device);
    void ApplyStreamOutput(IDevice& device);
    void ApplyStage(IDevice& device, HWGPStage stage);

    std::array<SHWGPStageBlock, kHWGPStageCount> m_Stages = {};
};

// The hardware's switches for vertices that the software pipeline already transformed, clipped and projected.
void SetCpuPathHardwareMode(CDevice& device);
// The graphics processor's own geometry, or, for a back-end draw of the software pipeline's output, vertices that
// are clipped but not yet projected.
void SetGpuPathHardwareMode(CDevice& device, bool depthClip, bool backendDraw);

// One vertex element of a draw of the software pipeline's output.
struct SOutputVertexElement {
    Orrin3D::SystemValue Kind;
    Orrin3D::DriverFormat Format;
    uint32_t Offset;
    bool Valid;

    bool operator==(const SOutputVertexElement&) const = default;
};

// The vertex elements with which the graphics processor reads what the software pipeline wrote: an optional 16-byte
// header with the render-target-array and viewport indices, the position, then every further output register in
// register order. Null `output` gives none.
std::vector<SOutputVertexElement> ComputeOutputVertexElements(const DUDI::SElementDeclaration* output,
                                                              const DUDI::SElementDeclaration* pixelInput,
                                                              uint32_t elementCount);
// Programs them on the device's state processor: 0, or E_INVALIDARG for a null output signature.
HRESULT SetupOutputVertexElements(CDevice& device, const DUDI::SElementDeclaration* output,
                                  const DUDI::SElementDeclaration* pixelInput);

} // namespace D3D10
