#pragma once

#include <span>
#include <vector>

#include "host/gpu/executor/instruction.h"
#include "host/gpu/tracked_memory.h"

namespace Host::Gpu {

enum class SharedFunction : uint32_t {
    Sampler = 2,
    Gateway = 3,
    SamplerCache = 4,
    RenderCache = 5,
    Urb = 6,
    ThreadSpawner = 7,
    ConstantCache = 9,
    DataCache = 10,
    PixelInterpolator = 11,
    SecondDataCache = 12,
};

// One send, as its shared function sees it.
struct SMessage {
    struct SResponseDword {
        uint32_t Index;
        SValue Value;
    };

    SharedFunction Target = SharedFunction::Sampler;
    uint32_t Descriptor = 0;
    uint32_t ExecSize = 0;
    uint32_t FirstChannel = 0;
    uint32_t EnabledLanes = 0; // bit 0 is the send's first channel
    std::vector<SValue> Payload;
    std::vector<SResponseDword> Response; // dwords that are not listed keep their contents
    CTrackedMemory* Scratch = nullptr;    // the sending thread's
    std::span<uint8_t> ScratchSpace = {}; // where that scratch lies in memory, if anywhere

    bool HasHeader() const { return Bit(Descriptor, 19); }
    uint32_t ResponseLength() const { return Bits(Descriptor, 20, 24); }
    uint32_t Length() const { return Bits(Descriptor, 25, 28); }
    bool EndsThread() const { return Bit(Descriptor, 31); }

    bool IsEnabled(uint32_t lane) const { return Bit(EnabledLanes, lane); }

    // In SIMD4x2 each of the two slots has four channels.
    bool IsSlotEnabled(uint32_t slot) const { return Bits(EnabledLanes, 4 * slot, 4 * slot + 3) != 0; }

    // For both, `dword` may run on into the following registers.
    SValue In(uint32_t reg, uint32_t dword) const
    {
        const uint32_t index = reg * kRegisterDwords + dword;
        if (index >= Payload.size()) {
            Fail("the message is too short: %u registers", Length());
        }
        return Payload[index];
    }

    void Out(uint32_t reg, uint32_t dword, SValue value)
    {
        const uint32_t index = reg * kRegisterDwords + dword;
        if (index >= ResponseLength() * kRegisterDwords) {
            Fail("the response is too short: %u registers", ResponseLength());
        }
        Response.push_back({index, value});
    }

    void FillResponse(SValue value)
    {
        for (uint32_t dword = 0; dword < ResponseLength() * kRegisterDwords; ++dword) {
            Out(0, dword, value);
        }
    }

    void ExpectLengths(uint32_t length, uint32_t responseLength) const
    {
        if (Length() != length || ResponseLength() != responseLength) {
            Fail("message and response have %u and %u registers instead of %u and %u", Length(), ResponseLength(),
                 length, responseLength);
        }
    }
};

// The far side of all messages but those to the gateway and the thread spawner, which the executor answers itself.
class ISharedFunctions {
public:
    virtual void Receive(SMessage& message) = 0;

protected:
    ~ISharedFunctions() = default;
};

} // namespace Host::Gpu
