// The failures that the x86 emitter throws. Inside the emitter every failure is an exception; the compiler's compile
// function catches them all and reports a failure.
#pragma once

#include <cstdint>

namespace WGFShaderCompilerEncoder {

inline constexpr uint32_t kResultFail = 0x80004005;        // an instruction that cannot be encoded
inline constexpr uint32_t kResultOutOfMemory = 0x8007000E; // a code buffer that cannot be had or grown

// A result code, of the same width on every target.
class EResultCode {
public:
    explicit EResultCode(uint32_t code) : m_Code(code) {}
    [[nodiscard]] uint32_t Code() const { return m_Code; }

private:
    uint32_t m_Code;
};

// An index beyond the length of one of the emitter's lists.
class EListOutOfRange {};

} // namespace WGFShaderCompilerEncoder
