// What the code generators record of each sampling call for the pipeline, which reads the records from the code
// container.
#pragma once

#include <cstddef>
#include <cstdint>

namespace WGFShaderCompiler {

enum class OperandAddressKind : uint32_t { Constant = 0, ConstantBufferElement = 1, Unknown = 3 };

// Where a sampling call's input comes from, when the generator can tell.
struct OperandAddress {
    uint32_t Kind;   // OperandAddressKind
    uint32_t Value;  // the constant
    uint8_t Buffer;  // the constant-buffer number
    uint32_t Offset; // byte offset inside that buffer
};
static_assert(sizeof(OperandAddress) == 16);
static_assert(offsetof(OperandAddress, Offset) == 12);

struct SampleCallRecord {
    uint32_t Operand1; // first value of the sampling quad's operand record 1
    uint32_t Operand2;
    OperandAddress Inputs[4]; // one for each of the quad's four input nodes
    uint32_t Operand4;
};
static_assert(sizeof(SampleCallRecord) == 76);
static_assert(offsetof(SampleCallRecord, Inputs) == 8);
static_assert(offsetof(SampleCallRecord, Operand4) == 72);

inline constexpr uint32_t kMaxSampleCallRecords = 32;

} // namespace WGFShaderCompiler
