#pragma once

#include "tests/support/objdump_judge.h"

#include "mirex/encoder_request.h"

#include <cstdint>
#include <string>
#include <vector>

// The shorthands of the pattern tests.
using I = MIREX_ICLASS_ENUM_T;
using R = MIREX_REG_ENUM_T;
constexpr auto k64 = EDisassemblyMode::Bits64;
constexpr auto k32 = EDisassemblyMode::Bits32;

// A class with the name that the disassembler gives it.
struct SNamedClass {
    I iclass;
    const char* mnemonic;
};

// Builds requests for the pattern tests the way the emitter's conversion fills them: operands in order, with their
// parts, then encodes them into a buffer whose untouched bytes stay recognisable.
class CPatternRequest {
public:
    explicit CPatternRequest(MIREX_ICLASS_ENUM_T iclass, bool mode64 = true);
    CPatternRequest& Reg(MIREX_REG_ENUM_T reg);
    CPatternRequest& Mem(MIREX_REG_ENUM_T base, MIREX_REG_ENUM_T index, uint32_t scale, int64_t disp,
                         uint32_t dispBytes, uint32_t widthBytes);
    CPatternRequest& Imm(uint32_t value, uint32_t bits = 8);
    // The second immediate byte of the forms that take two.
    CPatternRequest& SecondImm(uint8_t value);
    CPatternRequest& Segment(MIREX_REG_ENUM_T reg);
    mirex_encoder_request_t& Get() { return m_Request; }

private:
    CPatternRequest& Name(MIREX_OPERAND_ENUM_T name);
    mirex_encoder_request_t m_Request{};
    uint32_t m_Registers = 0;
};

struct SPatternEncoding {
    MIREX_ERROR_ENUM_T error = MIREX_ERROR_ENUM_T::NONE;
    std::vector<uint8_t> bytes; // the whole buffer
    uint32_t length = 0;
};

constexpr uint8_t kUntouchedByte = 0xCC;
constexpr uint32_t kPatternBuffer = 15;

[[nodiscard]] SPatternEncoding EncodePattern(CPatternRequest& request);

// Encodes the request and expects the disassembler to read exactly one instruction of the encoded length with the
// given text.
void ExpectReadsAs(CPatternRequest& request, EDisassemblyMode mode, const std::string& text);

// Expects the request to fail with nothing written.
void ExpectRefused(CPatternRequest& request, const std::string& what);

// True when every byte of the buffer is still untouched.
[[nodiscard]] bool NothingWritten(const SPatternEncoding& encoding);

// A memory operand of a sweep: how the request names it and how the disassembler prints it.
struct SSweepAddress {
    MIREX_REG_ENUM_T base;
    MIREX_REG_ENUM_T index;
    uint32_t scale;
    int64_t disp;
    uint32_t dispBytes;
    const char* text;
};

// Awkward addresses of 64-bit mode: RSP, RBP, R12 and R13 bases, SIB with and without base, displacements 0, 127
// and 128, and an absolute address.
extern const std::vector<SSweepAddress> kSweepAddresses64;

// Sweeps an "xmm, xmm/mem, imm8" form: low and high registers, every awkward 64-bit address, one 32-bit-mode address,
// and refusals of the other memory widths, of a missing immediate and of a 16-bit one. The disassembler prints the
// mnemonic followed by the immediate and the operands in reverse order.
void ExpectImmediateSourceFormReadsBack(MIREX_ICLASS_ENUM_T iclass, const std::string& mnemonic, uint32_t memoryBytes);

// Sweeps an "xmm, xmm, xmm/mem, imm8" form the same way, and its "ymm, ymm, ymm/m256, imm8" form when the class has
// one (else expects YMM registers to be refused). The 128-bit memory form reads memoryBytes.
void ExpectThreeSourceImmediateFormReadsBack(MIREX_ICLASS_ENUM_T iclass, const std::string& mnemonic,
                                             uint32_t memoryBytes, bool wide);
