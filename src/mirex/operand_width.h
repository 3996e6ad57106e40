#pragma once

#include "mirex/encoder_request.h"

#include <cstdint>

// Operand-width codes: the bind routines name the width of a memory operand by one of these, and the width table
// gives its size in bits for each effective operand size. Codes not listed exist only as table rows.
enum class MIREX_WIDTH_CODE : uint8_t {
    Any = 0,
    BoundPair16 = 4,
    BoundPair32 = 5,
    Byte = 6,
    Dword = 7,
    Oword = 8,
    FpInt64 = 22,
    FpReal64 = 23,
    FpuState32 = 24,
    FpuEnvironment16 = 25,
    FpControlWord = 26,
    FpInt16 = 27,
    FpuEnvironment32 = 28,
    FpInt32 = 29,
    FpReal32 = 30,
    FpBcd = 31,
    FpReal80 = 32,
    FpuState16 = 34,
    FxState = 35,
    XState = 36,
    CacheLine = 37,
    FarPointerShort = 38,
    FarPointer = 39,
    PackedDouble = 40,
    PackedSingle = 41,
    Qword = 43,
    DescriptorTableBySize = 44,
    DescriptorTable = 45,
    ScalarDouble = 46,
    ScalarSingle = 48,
    OperandSize = 49,
    Word = 51,
    Yword = 66,
};

constexpr uint32_t kMirexWidthCodeCount = 78;
constexpr uint32_t kMirexEoszCount = 4;

// Widths in bits by code and EOSZ; filled by mirex_init_operand_width_table.
extern uint16_t mirex_operand_width_table[kMirexWidthCodeCount][kMirexEoszCount];

void mirex_init_operand_width_table();

// True when the memory operand's MEM_WIDTH (bytes) is the code's width at the request's EOSZ, or that width is 0.
[[nodiscard]] bool mirex_operand_width_matches(const mirex_encoder_request_t& request, uint32_t code);
[[nodiscard]] inline bool mirex_operand_width_matches(const mirex_encoder_request_t& request, MIREX_WIDTH_CODE code)
{
    return mirex_operand_width_matches(request, static_cast<uint32_t>(code));
}
