#include "orrin3d/compiler/eu/scheduler/send_descriptor.h"

#include "orrin3d/compiler/eu/message_descriptors.h"

namespace Orrin3D::ISAScheduler {

namespace {

using Platform::Generation;

constexpr auto kReservedFunction = static_cast<SharedFunction>(14);

// Sets of message types. Atomics and fences both read and write.
constexpr uint32_t Types(std::initializer_list<uint32_t> types)
{
    uint32_t set = 0;
    for (const uint32_t type : types) {
        set |= 1u << type;
    }
    return set;
}

struct SMemoryAccess {
    uint32_t Reading = 0;
    uint32_t Writing = 0;
};

// By target, and for the data caches by message type. Every message through the sampler cache reads memory and every
// one through the render cache counts as a write, on every generation: Welk reads its buffers and views through the one
// and writes them through the other, and typed views are read through the render cache too, so a read may not pass a
// write of the same memory however its type is numbered.
SMemoryAccess GetMemoryAccess(Generation generation, SharedFunction target)
{
    if (target == SharedFunction::SamplerCache) {
        return {.Reading = ~0u};
    }
    if (target == SharedFunction::RenderCache) {
        return {.Writing = ~0u};
    }
    if (target == SharedFunction::DataCache && generation >= Generation::Ryss_0) {
        return {Types({0, 1, 2, 3, 4, 5, 6, 7}), ~Types({0, 1, 2, 3, 4, 5})};
    }
    if (target == SharedFunction::SecondDataCache && generation >= Generation::Ryss_5) {
        return {Types({1, 2, 3, 4, 5, 6, 7, 11, 12}), Types({2, 3, 6, 7, 9, 10, 11, 12, 13})};
    }
    return {};
}

} // namespace

std::optional<SendMsgDescriptor> SendMsgDescriptor::Decode(const CEUInstructionDecoder& send)
{
    const SEUOperand descriptor = send.GetSource(1);
    const auto target = send.Get<SharedFunction>(EUField::FunctionControl);
    if (!descriptor.IsImmediate() || descriptor.Number == 0 || target == kReservedFunction) {
        return std::nullopt;
    }
    const auto get = [&](SField field) { return send.Get(field + EUField::Immediate.WordIndex); };
    constexpr SField kWelkUrbSynchronizes = Bit(0, 0);

    const SMemoryAccess access = GetMemoryAccess(send.GetGeneration(), target);
    const uint32_t type = Types({get(DescriptorField::RyssDataPortType)});
    const bool ordersUrb =
        target == SharedFunction::Urb && (send.GetGeneration() != Generation::Welk || get(kWelkUrbSynchronizes) != 0);
    return SendMsgDescriptor{
        .Target = target,
        .MessageLength = get(DescriptorField::MessageLength),
        .ResponseLength = get(DescriptorField::ResponseLength),
        .ReadsMemory = (access.Reading & type) != 0,
        .WritesMemory = (access.Writing & type) != 0,
        .IsBarrier = send.Has(EUField::EndOfThread) || ordersUrb || target == SharedFunction::Gateway,
    };
}

} // namespace Orrin3D::ISAScheduler
