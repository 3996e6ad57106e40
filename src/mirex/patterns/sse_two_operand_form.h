#pragma once

#include "mirex/encoder_request.h"
#include "mirex/operand_width.h"

#include <cstdint>
#include <span>

// The legacy-encoded SSE form "xmm, xmm/mem": the destination in ModRM.reg, the source in ModRM.rm, a mandatory
// prefix expressed through REFINING and OSZ, then 0x0F and one opcode byte. Many classes differ only in that prefix,
// the opcode and the width of the memory source, so each topic lists its members as rows and shares this code.
enum class ESseMandatoryPrefix : uint8_t {
    None,
    OperandSize, // 0x66
    Repeat,      // 0xF3
    RepeatNot,   // 0xF2
};

struct SSseTwoOperandMember {
    MIREX_ICLASS_ENUM_T iclass;
    ESseMandatoryPrefix prefix;
    uint8_t opcode;               // the byte after 0x0F
    MIREX_WIDTH_CODE memoryWidth; // a width that does not follow the operand size
};

// The form numbers recorded in the encode state.
constexpr uint16_t kSseFormRegister = 1;
constexpr uint16_t kSseFormMemory = 2;

// Binds the first of the two patterns that fits the request; false when neither does.
[[nodiscard]] bool mirex_bind_sse_two_operand(mirex_encoder_request_t& request, const SSseTwoOperandMember& member);
// Writes 0x0F, the opcode and ModRM, then any SIB byte and displacement of the memory source.
[[nodiscard]] bool mirex_emit_sse_two_operand(mirex_encoder_request_t& request, const SSseTwoOperandMember& member);

// The row of the request's class, or null when the class has none in the table.
[[nodiscard]] const SSseTwoOperandMember* mirex_find_sse_member(std::span<const SSseTwoOperandMember> members,
                                                                MIREX_ICLASS_ENUM_T iclass);

// Binds the mandatory prefix of a row: REFINING for 0xF3 and 0xF2, OSZ for 0x66 and for none (scalar rows leave
// OSZ as the request holds it).
void mirex_bind_sse_mandatory_prefix(mirex_encoder_request_t& request, ESseMandatoryPrefix prefix);

// Writes one whole byte.
void mirex_emit_byte(mirex_encoder_request_t& request, uint8_t value);
// Writes ModRM from MOD and RM with the given reg field.
void mirex_emit_modrm_with_reg(mirex_encoder_request_t& request, uint32_t reg);
