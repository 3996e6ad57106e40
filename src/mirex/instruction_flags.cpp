#include "mirex/instruction_flags.h"

#include <initializer_list>
#include <iterator>
#include <span>

std::array<mirex_simple_flags_t, kMirexSimpleFlagsCount> mirex_simple_flags_table{};
std::array<mirex_complex_flags_t, kMirexComplexFlagsCount> mirex_complex_flags_table{};

namespace {

using F = MIREX_FLAG_ENUM_T;
using A = MIREX_FLAG_ACTION_ENUM_T;

// Flag-set bit of each flag, by flag value. iopl has one bit; nt to id sit one position below their place in the
// flags register.
constexpr uint8_t kFlagBits[] = {0, 11, 7, 6, 4, 2, 0, 10, 18, 12, 9, 17, 16, 15, 13, 8, 20, 19, 27, 28, 29, 30};
static_assert(std::size(kFlagBits) == static_cast<uint32_t>(F::LAST));

constexpr uint32_t kNone = 0;
constexpr uint32_t kMay = kMirexFlagsMayWrite;
constexpr uint32_t kMust = kMirexFlagsMustWrite;

struct SFlagEffect {
    uint32_t write_kind;
    std::initializer_list<mirex_flag_action_t> pairs;
};

// The documented flag effects of the instruction families.
const SFlagEffect kPopFlags = {kMust,
                               {{F::id, A::pop},
                                {F::vip, A::tst},
                                {F::vif, A::mod},
                                {F::ac, A::pop},
                                {F::vm, A::tst},
                                {F::rf, A::zero},
                                {F::nt, A::pop},
                                {F::iopl, A::tst},
                                {F::iopl, A::pop},
                                {F::of, A::pop},
                                {F::df, A::pop},
                                {F::if_, A::pop},
                                {F::tf, A::pop},
                                {F::sf, A::pop},
                                {F::zf, A::pop},
                                {F::af, A::pop},
                                {F::pf, A::pop},
                                {F::cf, A::pop}}};
const SFlagEffect kInterruptReturn = {kMust, {{F::id, A::pop}, {F::vip, A::pop},  {F::vif, A::pop},  {F::ac, A::pop},
                                              {F::vm, A::tst}, {F::vm, A::pop},   {F::rf, A::pop},   {F::nt, A::tst},
                                              {F::nt, A::pop}, {F::iopl, A::tst}, {F::iopl, A::pop}, {F::of, A::pop},
                                              {F::df, A::pop}, {F::if_, A::pop},  {F::tf, A::pop},   {F::sf, A::pop},
                                              {F::zf, A::pop}, {F::af, A::pop},   {F::pf, A::pop},   {F::cf, A::pop}}};
const SFlagEffect kFpuAllCodes = {kMust, {{F::fc0, A::mod}, {F::fc1, A::mod}, {F::fc2, A::mod}, {F::fc3, A::mod}}};
const SFlagEffect kFpuC1 = {kMust, {{F::fc0, A::u}, {F::fc1, A::mod}, {F::fc2, A::u}, {F::fc3, A::u}}};
const SFlagEffect kRotateByOne = {kMust, {{F::of, A::mod}, {F::cf, A::mod}}};
const SFlagEffect kRotateByMore = {kMust, {{F::of, A::u}, {F::cf, A::mod}}};
const SFlagEffect kShiftByOne = {
    kMust, {{F::of, A::mod}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::mod}}};
const SFlagEffect kShiftByMore = {
    kMust, {{F::of, A::u}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::mod}}};
const SFlagEffect kArithmetic = {
    kMust, {{F::of, A::mod}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::mod}, {F::pf, A::mod}, {F::cf, A::mod}}};
const SFlagEffect kArithmeticWithCarry = {kMust,
                                          {{F::of, A::mod},
                                           {F::sf, A::mod},
                                           {F::zf, A::mod},
                                           {F::af, A::mod},
                                           {F::pf, A::mod},
                                           {F::cf, A::tst},
                                           {F::cf, A::mod}}};
const SFlagEffect kIncrement = {kMust,
                                {{F::of, A::mod}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::mod}, {F::pf, A::mod}}};
const SFlagEffect kRepeatedCompare = {kMay,
                                      {{F::of, A::mod},
                                       {F::df, A::tst},
                                       {F::sf, A::mod},
                                       {F::zf, A::mod},
                                       {F::zf, A::tst},
                                       {F::af, A::mod},
                                       {F::pf, A::mod},
                                       {F::cf, A::mod}}};
const SFlagEffect kStringCompare = {kMust,
                                    {{F::of, A::mod},
                                     {F::df, A::tst},
                                     {F::sf, A::mod},
                                     {F::zf, A::mod},
                                     {F::af, A::mod},
                                     {F::pf, A::mod},
                                     {F::cf, A::mod}}};
const SFlagEffect kReadStatus = {kMust,
                                 {{F::sf, A::tst}, {F::zf, A::tst}, {F::af, A::tst}, {F::pf, A::tst}, {F::cf, A::tst}}};
const SFlagEffect kSetDirection = {kMust, {{F::df, A::one}}};
const SFlagEffect kClearDirection = {kMust, {{F::df, A::zero}}};
const SFlagEffect kLogic = {
    kMust, {{F::of, A::zero}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::zero}}};
const SFlagEffect kLoadFromAh = {kMust,
                                 {{F::sf, A::ah}, {F::zf, A::ah}, {F::af, A::ah}, {F::pf, A::ah}, {F::cf, A::ah}}};
const SFlagEffect kPrivilegeAndDirection = {kNone, {{F::iopl, A::tst}, {F::df, A::tst}}};
const SFlagEffect kDirectionOnly = {kNone, {{F::df, A::tst}}};
const SFlagEffect kClearCarry = {kMust, {{F::cf, A::zero}}};
const SFlagEffect kSetCarry = {kMust, {{F::cf, A::one}}};
const SFlagEffect kComplementCarry = {kMust, {{F::cf, A::tst}, {F::cf, A::mod}}};
const SFlagEffect kClearInterrupts = {kMust, {{F::iopl, A::tst}, {F::if_, A::zero}}};
const SFlagEffect kSetInterrupts = {kMust, {{F::iopl, A::tst}, {F::if_, A::one}}};
const SFlagEffect kMultiply = {
    kMust, {{F::of, A::mod}, {F::sf, A::u}, {F::zf, A::u}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::mod}}};
const SFlagEffect kDivide = {
    kMust, {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::u}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::u}}};
const SFlagEffect kBitTest = {
    kMust, {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::u}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::mod}}};
const SFlagEffect kBitScan = {
    kMust, {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::u}}};
const SFlagEffect kCountBits = {
    kMust, {{F::of, A::zero}, {F::sf, A::zero}, {F::zf, A::mod}, {F::af, A::zero}, {F::pf, A::zero}, {F::cf, A::zero}}};
const SFlagEffect kOrderedCompare = {
    kMust, {{F::of, A::zero}, {F::sf, A::zero}, {F::zf, A::mod}, {F::af, A::zero}, {F::pf, A::mod}, {F::cf, A::mod}}};
const SFlagEffect kFpuCompareToFlags = {kMust, {{F::zf, A::mod}, {F::pf, A::mod}, {F::cf, A::mod}, {F::fc1, A::mod}}};
const SFlagEffect kTestOverflow = {kNone, {{F::of, A::tst}}};
const SFlagEffect kTestCarry = {kNone, {{F::cf, A::tst}}};
const SFlagEffect kTestZero = {kNone, {{F::zf, A::tst}}};
const SFlagEffect kTestSign = {kNone, {{F::sf, A::tst}}};
const SFlagEffect kTestParity = {kNone, {{F::pf, A::tst}}};
const SFlagEffect kTestCarryZero = {kNone, {{F::cf, A::tst}, {F::zf, A::tst}}};
const SFlagEffect kTestSignOverflow = {kNone, {{F::of, A::tst}, {F::sf, A::tst}}};
const SFlagEffect kTestSignOverflowZero = {kNone, {{F::of, A::tst}, {F::sf, A::tst}, {F::zf, A::tst}}};
const SFlagEffect kPushFlags = {kNone,
                                {{F::of, A::tst},
                                 {F::df, A::tst},
                                 {F::if_, A::tst},
                                 {F::tf, A::tst},
                                 {F::sf, A::tst},
                                 {F::zf, A::tst},
                                 {F::af, A::tst},
                                 {F::pf, A::tst},
                                 {F::cf, A::tst}}};
const SFlagEffect kFpuUndefined = {kMust, {{F::fc0, A::u}, {F::fc1, A::u}, {F::fc2, A::u}, {F::fc3, A::u}}};
const SFlagEffect kDecimalAdjust = {
    kMust, {{F::of, A::u}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::mod}, {F::pf, A::mod}, {F::cf, A::mod}}};

// Where each effect is stored. Indexes followed by an immediate-dependent pair leave the index before it empty.
struct SFlagRecord {
    uint16_t index;
    const SFlagEffect* effect;
};

const SFlagRecord kPart1Records[] = {
    {1, &kPopFlags},
    {4, &kFpuAllCodes},
    {6, &kFpuC1},
    {8, &kPrivilegeAndDirection},
    {19, &kRotateByOne},
    {20, &kRotateByMore},
    {22, &kShiftByOne},
    {23, &kShiftByMore},
    {96, &kArithmetic},
    {97, &kArithmeticWithCarry},
    {98, &kIncrement},
    {124, &kReadStatus},
    {137, &kRepeatedCompare},
    {138, &kStringCompare},
    {139, &kRepeatedCompare},
    {140, &kStringCompare},
    {141, &kDirectionOnly},
    {142, &kClearCarry},
    {143, &kSetCarry},
    {144, &kComplementCarry},
    {145, &kClearInterrupts},
    {146, &kSetInterrupts},
    {147, &kMultiply},
    {148, &kDivide},
    {149, &kBitTest},
    {150, &kBitScan},
    {151, &kCountBits},
    {152, &kOrderedCompare},
    {153, &kFpuCompareToFlags},
    {154, &kTestOverflow},
    {155, &kTestCarry},
    {156, &kTestZero},
    {157, &kTestSign},
    {158, &kTestParity},
    {159, &kTestCarryZero},
    {160, &kTestSignOverflow},
    {161, &kTestSignOverflowZero},
    {162, &kPushFlags},
    {163, &kFpuUndefined},
    {164, &kDecimalAdjust},
    {239, &kSetDirection},
    {241, &kLogic},
    {408, &kClearDirection},
};

const SFlagRecord kPart2Records[] = {
    {586, &kInterruptReturn},
    {679, &kLoadFromAh},
};

struct SComplexRecord {
    uint32_t kind;
    uint16_t first_case;
};

// Immediate-dependent records point at the pair for an immediate of 1 and for any other; REP-dependent ones at the
// pair with and without the prefix.
constexpr SComplexRecord kPart1Complex[] = {
    {kMirexFlagsDependOnImmediate, 19}, // rotates
    {kMirexFlagsDependOnImmediate, 22}, // shifts
    {kMirexFlagsDependOnRep, 137},      // CMPS
    {kMirexFlagsDependOnRep, 139},      // SCAS
};

void StoreRecords(std::span<const SFlagRecord> records)
{
    for (const auto& record : records) {
        mirex_simple_flags_t& target = mirex_simple_flags_table[record.index];
        target = {};
        if ((record.effect->write_kind & kMust) != 0) {
            mirex_flags_set_must_write(target);
        } else if ((record.effect->write_kind & kMay) != 0) {
            mirex_flags_set_may_write(target);
        }
        for (const auto& pair : record.effect->pairs) {
            mirex_flags_add_action(target, pair.flag, pair.action);
        }
    }
}

void StoreComplex(uint32_t first_record, std::span<const SComplexRecord> records)
{
    uint32_t position = first_record;
    for (const auto& record : records) {
        mirex_complex_flags_t& target = mirex_complex_flags_table[position++];
        target = {};
        target.kind = record.kind;
        if (record.kind == kMirexFlagsDependOnImmediate) {
            target.cases[static_cast<uint32_t>(MIREX_FLAG_CASE::Immediate0)] = 0;
            target.cases[static_cast<uint32_t>(MIREX_FLAG_CASE::Immediate1)] = record.first_case;
            target.cases[static_cast<uint32_t>(MIREX_FLAG_CASE::OtherImmediate)] = record.first_case + 1;
        } else {
            target.cases[static_cast<uint32_t>(MIREX_FLAG_CASE::WithRep)] = record.first_case;
            target.cases[static_cast<uint32_t>(MIREX_FLAG_CASE::WithoutRep)] = record.first_case + 1;
        }
    }
}

} // namespace

mirex_flag_set_t mirex_flag_bit(MIREX_FLAG_ENUM_T flag)
{
    const auto value = static_cast<uint32_t>(flag);
    if (value == 0 || value >= std::size(kFlagBits)) {
        return 0;
    }
    return mirex_flag_set_t{1} << kFlagBits[value];
}

void mirex_flag_set_add(mirex_flag_set_t& set, MIREX_FLAG_ENUM_T flag)
{
    set |= mirex_flag_bit(flag);
}

void mirex_flags_set_may_write(mirex_simple_flags_t& record)
{
    record.write_kind |= kMirexFlagsMayWrite;
}

void mirex_flags_set_must_write(mirex_simple_flags_t& record)
{
    record.write_kind |= kMirexFlagsMustWrite;
}

void mirex_flags_add_action(mirex_simple_flags_t& record, MIREX_FLAG_ENUM_T flag, MIREX_FLAG_ACTION_ENUM_T action)
{
    record.pairs[record.count] = {flag, action};
    if (action == A::tst) {
        mirex_flag_set_add(record.read, flag);
    } else if (action != A::INVALID) {
        mirex_flag_set_add(record.written, flag);
        if (action == A::u) {
            mirex_flag_set_add(record.undefined, flag);
        }
    }
    ++record.count;
}

void mirex_init_flags_table_part1()
{
    StoreRecords(kPart1Records);
    StoreComplex(0, kPart1Complex);
}

void mirex_init_flags_table_part2()
{
    StoreRecords(kPart2Records);
}

void mirex_init_flags_tables()
{
    mirex_init_flags_table_part1();
    mirex_init_flags_table_part2();
}
