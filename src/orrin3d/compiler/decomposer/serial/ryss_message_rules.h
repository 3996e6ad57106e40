// What the translators of sampler and memory messages look up, or prepare, on the generations after Welk.
#pragma once

#include "orrin3d/compiler/decomposer/serial/serial_translator.h"
#include "orrin3d/compiler/lir/serial/memory.h"

namespace Orrin3D {

// The key for which the shader itself does the comparison of this sampling instruction; null if the sampler does.
const SComparisonSamplingKey* CanReplaceComparisonSample(const CSerialTranslator& t);

// Adds texel offsets, which are then cleared, to coordinates of the symbol table's GatherOffsetResource. Pass the
// coordinates without an array index, which stays as it is.
void ApplyShaderTexelOffsets(CSerialTranslator& t, std::span<SSerialValue> coordinates,
                             std::array<int32_t, 3>& offsets);

// With or without a result; None for an opcode that is no atomic.
AtomicOperation GetAtomicOperation(ILOpcode opcode);

enum class AtomicTarget : uint8_t { RawView, StructuredView, SharedMemory, TypedView };

// The message that performs an atomic opcode. The coordinates count for a typed view only, which has 1 to 3.
std::optional<SerialOp> GetAtomicMessage(ILOpcode opcode, AtomicTarget target, uint32_t coordinateCount);

} // namespace Orrin3D
