/*
 * Declares the functions that answer messages, and the helpers that take a message's descriptor
 * apart. The receivers share one signature: the environment supplies what the thread can reach,
 * and the message supplies the request and takes the response. Bits 0 to 7 of the descriptor name
 * the binding and the control field starts at bit 8.
 */
#pragma once

#include "host/gpu/executor/message.h"
#include "host/gpu/messages/environment.h"

// The far side of each kind of message. CSharedFunctions chooses among them.
namespace Host::Gpu {

void ReceiveSamplerMessage(const SEnvironment& environment, SMessage& message);
void ReceiveUrbMessage(const SEnvironment& environment, SMessage& message);

void InterpolatePixels(const SEnvironment& environment, SMessage& message);
void WriteRenderTarget(const SEnvironment& environment, SMessage& message);
void WriteStreamedVertex(const SEnvironment& environment, SMessage& message);

void ReadBlock(const SEnvironment& environment, SMessage& message);
void ReadUnalignedBlock(const SEnvironment& environment, SMessage& message);
void WriteBlock(const SEnvironment& environment, SMessage& message);
void ReadDualBlock(const SEnvironment& environment, SMessage& message);
void WriteDualBlock(const SEnvironment& environment, SMessage& message);
void ReadScatteredDwords(const SEnvironment& environment, SMessage& message);
void WriteScatteredDwords(const SEnvironment& environment, SMessage& message);
void ReadScatteredBytes(const SEnvironment& environment, SMessage& message);
void WriteScatteredBytes(const SEnvironment& environment, SMessage& message);
void UpdateScatteredDwords(const SEnvironment& environment, SMessage& message);

void ReadUntyped(const SEnvironment& environment, SMessage& message);
void WriteUntyped(const SEnvironment& environment, SMessage& message);
void UpdateUntyped(const SEnvironment& environment, SMessage& message);
void ReadTyped(const SEnvironment& environment, SMessage& message);
void WriteTyped(const SEnvironment& environment, SMessage& message);
void UpdateTyped(const SEnvironment& environment, SMessage& message);
void WriteImage(const SEnvironment& environment, SMessage& message);

// Of a data-port message.
inline uint32_t BindingIndexOf(const SMessage& message)
{
    return Bits(message.Descriptor, 0, 7);
}

// The field has 5 bits on Welk and 6 on the other generations. What it means depends on the
// message, so the receiver must reject values that it does not know.
inline uint32_t ControlOf(const SEnvironment& environment, const SMessage& message)
{
    return Bits(message.Descriptor, 8, environment.IsWelk() ? 12 : 13);
}

// Looks 254 and 255 up like any other index. Code that gives them a special meaning, as
// CAddressSpace does, has to test for them first.
inline const SSurface& SurfaceOf(const SEnvironment& environment, const SMessage& message)
{
    return Present(environment.Bindings, "binding table").Surface(BindingIndexOf(message));
}

} // namespace Host::Gpu
