#pragma once

#include "mirex/encoder_request.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <tuple>
#include <type_traits>

// A bind or emit routine of an instruction class. The bind routine tries the class's forms in order, binds the
// fields of the first that fits and records its number in the encode state's form slot; the emit routine writes the
// bytes of that form. Both return true on success.
using mirex_pattern_function_t = bool (*)(mirex_encoder_request_t& request);

struct mirex_pattern_functions_t {
    mirex_pattern_function_t bind = nullptr;
    mirex_pattern_function_t emit = nullptr;
};

// One record per instruction class, indexed by its value; record 0 stays empty. Filled once by
// mirex_init_pattern_function_tables and only read afterwards.
extern std::array<mirex_pattern_functions_t, kMirexIclassCount> mirex_pattern_function_table;

// Run the bind or emit routine of the request's class; an empty record gives false.
[[nodiscard]] bool mirex_dispatch_bind(mirex_encoder_request_t& request);
[[nodiscard]] bool mirex_dispatch_emit(mirex_encoder_request_t& request);

void mirex_init_pattern_function_tables();

// The operand lists of three and four names against which the bind routines match the caller's operand order, by
// fixed row number. Positions past a row's count are INVALID.
constexpr uint32_t kMirexOperandOrderRows = 28;
constexpr uint32_t kMirexOperandOrderWidth = 4;
extern std::array<std::array<MIREX_OPERAND_ENUM_T, kMirexOperandOrderWidth>, kMirexOperandOrderRows>
    mirex_operand_order_table;
extern std::array<uint32_t, kMirexOperandOrderRows> mirex_operand_order_count;

void mirex_init_operand_order_table();

// True when the request's operand order is exactly the given row of the order table.
[[nodiscard]] bool mirex_operand_order_is_row(const mirex_encoder_request_t& request, uint32_t row);

// True when the request's operand order is exactly the given names (up to four).
[[nodiscard]] bool mirex_operand_order_is(const mirex_encoder_request_t& request,
                                          std::initializer_list<MIREX_OPERAND_ENUM_T> names);

// Where each class stands in a table of pattern rows that carry an `iclass` member, made when compiling: a pattern
// routine reaches its class's row in one step instead of walking the table. A class the table does not hold maps to
// the table's size; a class listed twice maps to its first row.
template <const auto& kRows>
inline constexpr auto kMirexRowOfClass = [] {
    static_assert(std::size(kRows) < UINT8_MAX, "a row number must fit a byte");
    std::array<uint8_t, kMirexIclassCount> rows{};
    rows.fill(static_cast<uint8_t>(std::size(kRows)));
    for (size_t row = std::size(kRows); row-- > 0;) {
        rows[static_cast<size_t>(kRows[row].iclass)] = static_cast<uint8_t>(row);
    }
    return rows;
}();

// The row of the class in the table, or null when the table has none.
template <const auto& kRows>
[[nodiscard]] constexpr const auto* mirex_row_of_class(MIREX_ICLASS_ENUM_T iclass)
{
    const auto value = static_cast<size_t>(iclass);
    const size_t row = value < kMirexIclassCount ? kMirexRowOfClass<kRows>[value] : std::size(kRows);
    return row < std::size(kRows) ? &kRows[row] : nullptr;
}

// A table of compact rows written out as whole patterns when compiling: for each row, the patterns that its entries
// stand for, in try order up to the first empty entry, and their count. kExpand makes one pattern of a row's entry.
template <const auto& kRows, auto kExpand>
inline constexpr auto kMirexExpandedRows = [] {
    using TRow = std::remove_cvref_t<decltype(kRows[0])>;
    using TEntry = std::remove_cvref_t<decltype(kRows[0].patterns[0])>;
    using TPattern = decltype(kExpand(kRows[0], kRows[0].patterns[0]));
    constexpr size_t kWidth = std::tuple_size_v<decltype(TRow::patterns)>;
    struct SExpanded {
        std::array<std::array<TPattern, kWidth>, std::size(kRows)> patterns{};
        std::array<size_t, std::size(kRows)> counts{};
    } expanded;
    for (size_t row = 0; row < std::size(kRows); ++row) {
        size_t& count = expanded.counts[row];
        while (count < kWidth && kRows[row].patterns[count] != TEntry::None) {
            expanded.patterns[row][count] = kExpand(kRows[row], kRows[row].patterns[count]);
            ++count;
        }
    }
    return expanded;
}();

// Each file of instruction patterns adds its classes to the table from one registration function, which the table
// initialisation calls. A file named <topic>_patterns.cpp in the patterns folder defines it with
//
//     MIREX_PATTERN_FILE(<topic>)
//     {
//         mirex_register_patterns(MIREX_ICLASS_ENUM_T::ADD, BindAddFamily, EmitAdd);
//     }
//
// and the build lists every such file, so that adding a file needs no edit elsewhere.
#define MIREX_PATTERN_FILE(topic) void mirex_register_patterns_##topic()

// Store the routines of one class. A class registered twice keeps its first routines and is counted in
// mirex_pattern_registration_conflicts, which the tests check.
void mirex_register_patterns(MIREX_ICLASS_ENUM_T iclass, mirex_pattern_function_t bind, mirex_pattern_function_t emit);
[[nodiscard]] uint32_t mirex_pattern_registration_conflicts();

// Calls the registration function of every pattern file; generated by the build.
void mirex_register_all_pattern_files();
