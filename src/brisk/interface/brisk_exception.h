// The CPU shader compiler's one exception and the codes it carries. Inside the compiler every failure is an exception;
// ICompiler::Compile turns each into a result code, and nothing crosses generated code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace WGFShaderCompiler {

// Codes of BriskException, and the results of a failed compile.
struct BriskCode {
    // A missing option key, a form, width and level without a generator, an unknown return type or element width, or
    // any failure of the shader-context layer.
    static constexpr int32_t Invalid = -1;
    // Compile result only: memory ran out.
    static constexpr int32_t OutOfMemory = -2;
    // The executable-memory lock cannot be made, or a quad operand's component mask is unusable. Also the result of
    // any exception that is neither ours nor an allocation failure nor an encoder result.
    static constexpr int32_t Internal = -3;
    // The shader cannot run in the requested vector form; the pipeline compiles it again at width 1.
    static constexpr int32_t FormUnsupported = -4;
    // The CPU level is not one of 0 to 3, is missing on this processor, or lacks an operation.
    static constexpr int32_t CpuLevelUnsupported = -5;
    // Width 8 needs AVX.
    static constexpr int32_t WidthNeedsAvx = -6;
};

class BriskException : public std::domain_error {
public:
    explicit BriskException(int32_t code) : std::domain_error(std::string()), m_Code(code) {}
    BriskException(int32_t code, const std::string& message) : std::domain_error(message), m_Code(code) {}

    [[nodiscard]] int32_t Code() const { return m_Code; }

private:
    int32_t m_Code;
};

} // namespace WGFShaderCompiler
