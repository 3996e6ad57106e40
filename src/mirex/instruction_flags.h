#pragma once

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

void mirex_init_flags_table_part1();
void mirex_init_flags_table_part2();
void mirex_init_flags_tables();
