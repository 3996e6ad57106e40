/*
 * Routes each message that a thread sends to the function that carries it out. Receive first sorts
 * out the sampler, the Urb and, except on Welk, the pixel interpolator, and hands the rest to the
 * data-port path. That path takes a type code from the descriptor and looks it up in tables chosen
 * by generation and target. The tables are constant, so a data-port message type exists only where
 * a row lists it, and a code without a row ends in Fail.
 */
#include "host/gpu/messages/shared_functions.h"

#include <algorithm>

#include "host/gpu/messages/receivers.h"

namespace Host::Gpu {
namespace {

using Receiver = void (*)(const SEnvironment&, SMessage&);

struct SMessageType {
    uint32_t Code;
    Receiver Receive;
};

// Every access is complete when its send is, so a fence has nothing to wait for.
void Fence(const SEnvironment&, SMessage& message)
{
    message.FillResponse({0});
}

constexpr SMessageType kWelkReadPort[] = {
    {0, ReadBlock}, {2, ReadDualBlock}, {5, ReadUnalignedBlock}, {6, ReadScatteredDwords}};
constexpr SMessageType kWelkRenderCache[] = {
    {0, ReadBlock},
    {2, ReadDualBlock},
    {5, ReadUnalignedBlock},
    {6, ReadScatteredDwords},
    {7, UpdateScatteredDwords},
    {8, WriteBlock},
    {9, WriteDualBlock},
    {11, WriteScatteredDwords},
    {12, WriteRenderTarget},
    {13, WriteStreamedVertex},
};

constexpr SMessageType kRyssReadPort[] = {
    {0, ReadBlock}, {1, ReadUnalignedBlock}, {2, ReadDualBlock}, {3, ReadScatteredDwords}};
constexpr SMessageType kRyssRenderCache[] = {{7, Fence}, {12, WriteRenderTarget}};
constexpr SMessageType kRyssDataCache[] = {
    {0, ReadBlock},
    {1, ReadUnalignedBlock},
    {2, ReadDualBlock},
    {3, ReadScatteredDwords},
    {4, ReadScatteredBytes},
    {7, Fence},
    {8, WriteBlock},
    {10, WriteDualBlock},
    {11, WriteScatteredDwords},
    {12, WriteScatteredBytes},
};

// The surface messages are spread over two ports on Ryss_0; Ryss_5 gathers them in a port of their own.
constexpr SMessageType kUntypedMessages[] = {{5, ReadUntyped}, {6, UpdateUntyped}, {13, WriteUntyped}};
constexpr SMessageType kTypedMessages[] = {{5, ReadTyped}, {6, UpdateTyped}, {13, WriteTyped}};
constexpr SMessageType kSecondDataCache[] = {{1, ReadUntyped}, {2, UpdateUntyped}, {5, ReadTyped},
                                             {6, UpdateTyped}, {9, WriteUntyped},  {13, WriteTyped}};

// First and Last are both inclusive. Types only views one of the tables above, which therefore
// have to be static data.
struct SPort {
    Generation First;
    Generation Last;
    SharedFunction Function;
    std::span<const SMessageType> Types;
};

using enum Generation;

// A generation can have two rows for one target: on Ryss_0 the data cache uses kRyssDataCache and
// kUntypedMessages, and the render cache has two rows as well. The first match wins, so the codes
// in such a pair of tables must not overlap.
constexpr SPort kPorts[] = {
    {Welk, Welk, SharedFunction::SamplerCache, kWelkReadPort},
    {Welk, Welk, SharedFunction::ConstantCache, kWelkReadPort},
    {Welk, Welk, SharedFunction::RenderCache, kWelkRenderCache},
    {Ryss_0, Ryss_5, SharedFunction::SamplerCache, kRyssReadPort},
    {Ryss_0, Ryss_5, SharedFunction::ConstantCache, kRyssReadPort},
    {Ryss_0, Ryss_5, SharedFunction::RenderCache, kRyssRenderCache},
    {Ryss_0, Ryss_5, SharedFunction::DataCache, kRyssDataCache},
    {Ryss_0, Ryss_0, SharedFunction::DataCache, kUntypedMessages},
    {Ryss_0, Ryss_0, SharedFunction::RenderCache, kTypedMessages},
    {Ryss_5, Ryss_5, SharedFunction::SecondDataCache, kSecondDataCache},
};

void ReceiveDataPortMessage(const SEnvironment& environment, SMessage& message)
{
    // Welk's code has four bits and Ryss's has five. Bit 17 is part of the code on Ryss but is the
    // acknowledgement flag on Welk.
    const uint32_t code = environment.IsWelk() ? Bits(message.Descriptor, 13, 16) : Bits(message.Descriptor, 14, 18);
    for (const SPort& port : kPorts) {
        if (port.Function != message.Target || environment.Generation < port.First ||
            environment.Generation > port.Last) {
            continue;
        }
        // A miss moves on to the next row. Code 5 to the data cache on Ryss_0 is not in
        // kRyssDataCache and is then found in kUntypedMessages as ReadUntyped.
        if (const auto type = std::ranges::find(port.Types, code, &SMessageType::Code); type != port.Types.end()) {
            type->Receive(environment, message);
            // Welk's writes can ask to be acknowledged.
            if (environment.IsWelk() && Bit(message.Descriptor, 17)) {
                message.FillResponse({0});
            }
            return;
        }
    }
    Fail("shared function %u has no message of type %u", static_cast<uint32_t>(message.Target), code);
}

} // namespace

void CSharedFunctions::Receive(SMessage& message)
{
    if (message.Target == SharedFunction::Sampler) {
        ReceiveSamplerMessage(m_Environment, message);
    } else if (message.Target == SharedFunction::Urb) {
        ReceiveUrbMessage(m_Environment, message);
    } else if (message.Target == SharedFunction::PixelInterpolator && !m_Environment.IsWelk()) {
        // On Welk this target falls through to the data ports, where no row names it, so the
        // message fails.
        InterpolatePixels(m_Environment, message);
    } else {
        ReceiveDataPortMessage(m_Environment, message);
    }
}

} // namespace Host::Gpu
