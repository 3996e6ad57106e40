/*
 * Gives the default answers of a stage to what its threads may send: a fault that says what the
 * stage lacks. A stage overrides those that it supports.
 */
#include "host/gpu/messages/environment.h"

namespace Host::Gpu {

void IFixedFunctions::WriteRenderTarget(const SRenderTargetWrite&)
{
    Fail("this stage cannot write a render target");
}

std::array<float, 2> IFixedFunctions::Interpolate(const SInterpolation&)
{
    Fail("this stage has no pixels to interpolate at");
}

uint32_t IFixedFunctions::OnUrbWrite(const SUrbEvent& write)
{
    // A plain write needs no action from the stage, so only a request for a new entry faults. The
    // 0 is no handle; none was asked for.
    if (write.Allocate) {
        Fail("this stage cannot allocate URB entries");
    }
    return 0;
}

std::array<SValue, 8> IFixedFunctions::Synchronise(const SUrbEvent&)
{
    Fail("this stage cannot synchronise with its fixed function");
}

void IFixedFunctions::WriteStreamedVertex(const SStreamedVertexWrite&)
{
    Fail("this stage cannot stream vertices out");
}

void IFixedFunctions::ReleaseInputEntry(uint32_t handle)
{
    Fail("this stage has no input entry %u to take back", handle);
}

} // namespace Host::Gpu
