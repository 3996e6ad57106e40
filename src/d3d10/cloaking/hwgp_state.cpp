#include "d3d10/cloaking/hwgp_state.h"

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
