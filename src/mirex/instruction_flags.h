#pragma once

#include "mirex/iclass.h"

#include <array>
#include <cstdint>

// How instruction forms read and write the arithmetic flags, the system flags and the x87 condition codes. The
// encoder itself never reads these tables; they describe the instructions for analyses built on the library.
enum class MIREX_FLAG_ENUM_T : uint32_t {
    INVALID,
    of,
    sf,
    zf,
    af,
    pf,
    cf,
    df,
    vif,
    iopl,
    if_, // "if"
    ac,
    vm,
    rf,
    nt,
    tf,
    id,
    vip,
    fc0,
    fc1,
    fc2,
    fc3,
    LAST,
};

enum class MIREX_FLAG_ACTION_ENUM_T : uint32_t {
    INVALID,
    u,   // left undefined
    tst, // read
    mod, // written with a result-dependent value
    zero,
    pop, // loaded from the stack
    ah,  // loaded from AH
    one,
    LAST,
};

using mirex_flag_set_t = uint32_t;

struct mirex_flag_action_t {
    MIREX_FLAG_ENUM_T flag = MIREX_FLAG_ENUM_T::INVALID;
    MIREX_FLAG_ACTION_ENUM_T action = MIREX_FLAG_ACTION_ENUM_T::INVALID;
    bool operator==(const mirex_flag_action_t&) const = default;
};

constexpr uint32_t kMirexFlagPairCapacity = 25;
constexpr uint32_t kMirexFlagsMayWrite = 1u << 0;
constexpr uint32_t kMirexFlagsMustWrite = 1u << 1;

// The flag effect of one instruction form.
struct mirex_simple_flags_t {
    uint8_t count = 0;
    uint32_t write_kind = 0;
    std::array<mirex_flag_action_t, kMirexFlagPairCapacity> pairs{};
    mirex_flag_set_t read = 0;
    mirex_flag_set_t written = 0;
    mirex_flag_set_t undefined = 0;
};

constexpr uint32_t kMirexFlagsDependOnRep = 1u << 0;
constexpr uint32_t kMirexFlagsDependOnImmediate = 1u << 1;

// Indexes of the simple records that a complex record chooses between.
enum class MIREX_FLAG_CASE : uint32_t {
    Immediate0,
    Immediate1,
    OtherImmediate,
    WithRep,
    WithoutRep,
    Count,
};

// A flag effect that depends on the immediate or on a repeat prefix.
struct mirex_complex_flags_t {
    uint32_t kind = 0;
    std::array<uint16_t, static_cast<uint32_t>(MIREX_FLAG_CASE::Count)> cases{};
};

constexpr uint32_t kMirexSimpleFlagsCount = 869;
constexpr uint32_t kMirexComplexFlagsCount = 52;

extern std::array<mirex_simple_flags_t, kMirexSimpleFlagsCount> mirex_simple_flags_table;
extern std::array<mirex_complex_flags_t, kMirexComplexFlagsCount> mirex_complex_flags_table;

// The bit of a flag in a flag set; 0 for INVALID and values past the x87 condition codes.
[[nodiscard]] mirex_flag_set_t mirex_flag_bit(MIREX_FLAG_ENUM_T flag);
void mirex_flag_set_add(mirex_flag_set_t& set, MIREX_FLAG_ENUM_T flag);
void mirex_flags_set_may_write(mirex_simple_flags_t& record);
void mirex_flags_set_must_write(mirex_simple_flags_t& record);
// Appends a pair and updates the read, written and undefined sets. The caller keeps within the capacity.
void mirex_flags_add_action(mirex_simple_flags_t& record, MIREX_FLAG_ENUM_T flag, MIREX_FLAG_ACTION_ENUM_T action);

// Where the flag effect of one form of a class is kept. A form whose effect depends on its immediate count or on a
// repeat prefix has no simple record of its own but a complex record that chooses between simple records.
struct mirex_form_flags_t {
    uint16_t simple = 0;  // 0: the form touches no flag, or the class has no such form
    uint16_t complex = 0; // 1 + the complex record; 0: none
};

// The records of form `form` (counted from 1, as the bind routines number them) of a class.
[[nodiscard]] mirex_form_flags_t mirex_form_flags(MIREX_ICLASS_ENUM_T iclass, uint16_t form);

// The tables are built in two steps over the index range: records 1 to kMirexFlagsFirstStepLast and the complex
// records whose cases lie there, then the rest.
constexpr uint32_t kMirexFlagsFirstStepLast = 570;
void mirex_init_flags_table_part1();
void mirex_init_flags_table_part2();
void mirex_init_flags_tables();
