#include "mirex/pattern_table.h"

std::array<mirex_pattern_functions_t, kMirexIclassCount> mirex_pattern_function_table{};
std::array<std::array<MIREX_OPERAND_ENUM_T, kMirexOperandOrderWidth>, kMirexOperandOrderRows>
    mirex_operand_order_table{};
std::array<uint32_t, kMirexOperandOrderRows> mirex_operand_order_count{};

namespace {

using Op = MIREX_OPERAND_ENUM_T;

struct SOrderRow {
    uint32_t count;
    std::array<Op, kMirexOperandOrderWidth> names;
};

// The operand lists by their fixed row numbers; the bind routines name them by number.
constexpr std::array<SOrderRow, kMirexOperandOrderRows> kOperandOrderRows = {{
    {1, {Op::MEM0}},                               // 0
    {1, {Op::REG0}},                               // 1
    {0, {}},                                       // 2
    {2, {Op::REG0, Op::MEM0}},                     // 3
    {2, {Op::REG0, Op::REG1}},                     // 4
    {1, {Op::RELBR}},                              // 5
    {3, {Op::REG0, Op::REG1, Op::MEM0}},           // 6
    {3, {Op::REG0, Op::REG1, Op::REG2}},           // 7
    {2, {Op::MEM0, Op::REG0}},                     // 8
    {4, {Op::REG0, Op::REG1, Op::REG2, Op::IMM0}}, // 9
    {4, {Op::REG0, Op::REG1, Op::MEM0, Op::IMM0}}, // 10
    {3, {Op::REG0, Op::REG1, Op::IMM0}},           // 11
    {3, {Op::REG0, Op::MEM0, Op::IMM0}},           // 12
    {2, {Op::MEM0, Op::IMM0}},                     // 13
    {2, {Op::REG0, Op::IMM0}},                     // 14
    {4, {Op::REG0, Op::REG1, Op::IMM0, Op::IMM1}}, // 15
    {1, {Op::IMM0}},                               // 16
    {2, {Op::IMM0, Op::REG0}},                     // 17
    {2, {Op::PTR, Op::IMM0}},                      // 18
    {4, {Op::REG0, Op::REG1, Op::MEM0, Op::REG2}}, // 19
    {4, {Op::REG0, Op::REG1, Op::REG2, Op::REG3}}, // 20
    {3, {Op::MEM0, Op::REG0, Op::REG1}},           // 21
    {3, {Op::MEM0, Op::REG0, Op::IMM0}},           // 22
    {2, {Op::IMM0, Op::IMM1}},                     // 23
    {2, {Op::MEM0, Op::REG1}},                     // 24
    {3, {Op::REG0, Op::IMM0, Op::IMM1}},           // 25
    {3, {Op::MEM0, Op::REG1, Op::IMM0}},           // 26
    {2, {Op::REG0, Op::AGEN}},                     // 27
}};

// Registrations seen for each class, so that a class claimed by two pattern files is found.
std::array<uint8_t, kMirexIclassCount> g_RegistrationCounts{};
uint32_t g_RegistrationConflicts = 0;

mirex_pattern_functions_t RecordOf(const mirex_encoder_request_t& request)
{
    return mirex_pattern_function_table[static_cast<uint32_t>(mirex_encoder_request_get_iclass(request))];
}

} // namespace

bool mirex_dispatch_bind(mirex_encoder_request_t& request)
{
    const auto bind = RecordOf(request).bind;
    return bind != nullptr && bind(request);
}

bool mirex_dispatch_emit(mirex_encoder_request_t& request)
{
    const auto emit = RecordOf(request).emit;
    return emit != nullptr && emit(request);
}

void mirex_register_patterns(MIREX_ICLASS_ENUM_T iclass, mirex_pattern_function_t bind, mirex_pattern_function_t emit)
{
    const auto index = static_cast<uint32_t>(iclass);
    if (index == 0 || index >= kMirexIclassCount || bind == nullptr || emit == nullptr) {
        ++g_RegistrationConflicts;
        return;
    }
    if (g_RegistrationCounts[index]++ != 0) {
        ++g_RegistrationConflicts;
        return;
    }
    mirex_pattern_function_table[index] = {bind, emit};
}

uint32_t mirex_pattern_registration_conflicts()
{
    return g_RegistrationConflicts;
}

void mirex_init_pattern_function_tables()
{
    mirex_register_all_pattern_files();
}

void mirex_init_operand_order_table()
{
    for (uint32_t row = 0; row < kMirexOperandOrderRows; ++row) {
        mirex_operand_order_count[row] = kOperandOrderRows[row].count;
        mirex_operand_order_table[row] = kOperandOrderRows[row].names;
    }
}

bool mirex_operand_order_is_row(const mirex_encoder_request_t& request, uint32_t row)
{
    const auto& names = mirex_operand_order_table[row];
    const uint32_t count = mirex_operand_order_count[row];
    if (request.order_count != count) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (request.OrderAt(i) != names[i]) {
            return false;
        }
    }
    return true;
}

bool mirex_operand_order_is(const mirex_encoder_request_t& request, std::initializer_list<MIREX_OPERAND_ENUM_T> names)
{
    if (request.order_count != names.size()) {
        return false;
    }
    uint32_t i = 0;
    for (const auto name : names) {
        if (request.OrderAt(i++) != name) {
            return false;
        }
    }
    return true;
}
