// What the DAG builders know of each instruction opcode: the quad opcode that computes it, the value kinds of its
// sources and destination, the code of an atomic operation, whether it computes anything; and of each quad opcode,
// whether its two sources may be swapped.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

// The quad opcode of an instruction that maps onto one quad per component; 0 for every other instruction.
[[nodiscard]] uint32_t MapOpcode(uint32_t opcode);
// The value kind in which an instruction's sources (or its destination) are handled; 0 when it has none.
[[nodiscard]] uint32_t OperandKindOfOpcode(uint32_t opcode, bool sources);
// The operation code that the atomic quads carry; the plain and the returning form of an operation share it.
[[nodiscard]] uint32_t AtomicOperationCode(uint32_t opcode);
[[nodiscard]] bool IsCommutative(uint32_t quadOpcode);
// False for the moves, declarations and queries that compute nothing of their own.
[[nodiscard]] bool IsComputationOpcode(uint32_t opcode);
// The value kind of a resinfo or sampleinfo result by the instruction's return type; throws BriskException -1
// for a return type that is not float, reciprocal float or unsigned.
[[nodiscard]] uint32_t GetResInfoKind(uint32_t returnType);

// Instructions that the flow graph and the declaration scan take in, and those that build nothing.
[[nodiscard]] bool BuildsNoQuads(uint32_t opcode);
// Instructions that no DAG builder translates.
[[nodiscard]] bool IsRejectedByBuilders(uint32_t opcode);
// One quad of the mapped opcode per value over two sources, or over one; the shifts are apart, since the packed
// builder tells a shift by one amount from a shift by one amount per component.
[[nodiscard]] bool IsGenericBinary(uint32_t opcode);
[[nodiscard]] bool IsGenericUnary(uint32_t opcode);
[[nodiscard]] bool IsShiftOpcode(uint32_t opcode);
// The derivatives that the scalar form computes and the packed form refuses.
[[nodiscard]] bool IsCoarseDerivative(uint32_t opcode);

} // namespace WGFShaderCompiler
