// The values that go into a message and those that come back, for sampler and memory messages alike.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"

namespace Orrin3D {

using CSerialVector = std::array<SSerialValue, kComponentCount>;

// A value that may be written; `move` applies the modifiers.
SSerialValue CopyOf(CSerialTranslator& t, const SSerialValue& value, SerialOp move = SerialOp::FMOV);
// The same value, for ForEachHalf to read.
SSerialValue HalvesOf(CSerialTranslator& t, const SSerialValue& value);
CSerialVector NewVector(CSerialTranslator& t);

// Appends a message for the current position, and the split of its response into channels. With `dropsDeadChannels`
// the channels that nothing reads leave the response. Returns the split.
COrvLIRInstruction& AppendWithResponse(CSerialTranslator& t, LIRPtr<> message, std::span<const SSerialValue> channels,
                                       bool dropsDeadChannels);

// Writes destination 0 from the channels that a resource's swizzle selects.
void StoreSwizzled(CSerialTranslator& t, const CSerialVector& channels, SILSwizzle swizzle);

} // namespace Orrin3D
