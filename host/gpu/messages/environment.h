#pragma once

#include <optional>

#include "host/gpu/messages/urb.h"
#include "host/gpu/surfaces/sampler_state.h"
#include "host/gpu/surfaces/surface.h"

namespace Host::Gpu {

// A stage's binding table and sampler table. Both fault on an index beyond the table, and the references stay valid
// until the message has been answered.
class IBindings {
public:
    virtual const SSurface& Surface(uint32_t bindingIndex) = 0;
    virtual const SSamplerState& Sampler(uint32_t index) = 0;

protected:
    ~IBindings() = default;
};

using Vector = std::array<SValue, 4>;

// Values may be never-written: only the fixed functions know which pixels and channels reach a result, and must
// Require those.
struct SRenderTargetWrite {
    struct SPixel {
        Vector Color;
        Vector SecondColor;
        SValue Source0Alpha;
        SValue Coverage;
        SValue Depth;
    };

    uint32_t BindingIndex = 0;
    uint32_t TargetIndex = 0; // for the blend state; from the header, else 0
    uint32_t FirstLane = 0;   // of the thread, that Pixels[0] stands for
    uint32_t LaneCount = 0;
    std::optional<uint32_t> PixelMask; // from the header, bit 0 for Pixels[0]; without one the dispatched mask holds
    bool IsLastTarget = false;
    bool IsReplicated = false;
    bool HasSecondColor = false;
    bool HasSource0Alpha = false;
    bool HasCoverage = false;
    bool HasDepth = false;
    std::array<SPixel, 16> Pixels;
};

struct SInterpolation {
    enum class Where : uint8_t { Offset, Sample, Centroid };

    uint32_t Lane = 0; // of the thread
    Where At = Where::Centroid;
    uint32_t Sample = 0;
    int32_t OffsetX = 0; // sixteenths of a pixel from its centre
    int32_t OffsetY = 0;
    bool Perspective = true;
};

// Told after the data of a URB write has been stored, and for Welk's synchronisation message. What the header's dwords
// mean beyond handles, offsets and masks depends on the stage.
struct SUrbEvent {
    std::array<SValue, 8> Header;
    bool Used = false;     // Welk
    bool Complete = false; // Welk
    bool Allocate = false; // Welk
    bool EndsThread = false;
};

struct SStreamedVertexWrite {
    uint32_t BindingIndex = 0;
    uint32_t Control = 0; // the descriptor's three flag bits
    SValue Index;
    Vector Data;
};

// The stage that dispatched a thread. It overrides what its kernels may send; everything else faults.
class IFixedFunctions {
public:
    virtual void WriteRenderTarget(const SRenderTargetWrite& write);

    // Whether a write of eight pixels with one register after its colours carries coverage in front or depth behind.
    virtual bool KernelWritesCoverage() const { return false; }

    // The two barycentric coordinates.
    virtual std::array<float, 2> Interpolate(const SInterpolation& request);

    // Returns the handle of a new entry if the write asks for one.
    virtual uint32_t OnUrbWrite(const SUrbEvent& write);

    // Returns the response: a new handle if asked for, then the write index of each stream-output buffer.
    virtual std::array<SValue, 8> Synchronise(const SUrbEvent& request);

    virtual void WriteStreamedVertex(const SStreamedVertexWrite& write);

    // A read with the complete bit: the threads are done with the input entry, which goes back to the stage.
    virtual void ReleaseInputEntry(uint32_t handle);

protected:
    ~IFixedFunctions() = default;
};

// Deviations of a stepping that the adapter's workaround table announces.
struct SQuirks {
    bool SamplePatternCountsFromOne = false;   // in the answer to a sample-information query
    bool UntypedMessagesIgnoreQuarter = false; // and take the low byte of the pixel mask for either half
    // Loads from a multisampled array start at slice 0 of the surface, whatever slice its state names first.
    bool MultisampledLoadsIgnoreFirstSlice = false;
    // Multisampled surfaces of signed 8- and 16-bit integers cannot be used with control data beside their samples.
    bool NoAuxiliaryOfMultisampledSmallSignedIntegers = false;
};

// All that a thread's messages can reach. A message to something that is left null faults.
struct SEnvironment {
    Host::Gpu::Generation Generation = Generation::Ryss_0;
    IBindings* Bindings = nullptr;
    IFixedFunctions* FixedFunctions = nullptr;
    CUrb* Urb = nullptr;
    CTrackedMemory* SharedMemory = nullptr; // of the thread group
    SQuirks Quirks = {};

    bool IsWelk() const { return Generation == Generation::Welk; }
};

template <typename T>
T& Present(T* unit, const char* name)
{
    if (unit == nullptr) {
        Fail("the thread has no %s", name);
    }
    return *unit;
}

} // namespace Host::Gpu
