#include "mirex/instruction_flags.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

std::array<mirex_simple_flags_t, kMirexSimpleFlagsCount> mirex_simple_flags_table{};
std::array<mirex_complex_flags_t, kMirexComplexFlagsCount> mirex_complex_flags_table{};

namespace {

using F = MIREX_FLAG_ENUM_T;
using A = MIREX_FLAG_ACTION_ENUM_T;
using I = MIREX_ICLASS_ENUM_T;

// Flag-set bit of each flag, by flag value. iopl has one bit; nt to id sit one position below their place in the
// flags register.
constexpr uint8_t kFlagBits[] = {0, 11, 7, 6, 4, 2, 0, 10, 18, 12, 9, 17, 16, 15, 13, 8, 20, 19, 27, 28, 29, 30};
static_assert(std::size(kFlagBits) == static_cast<uint32_t>(F::LAST));

constexpr uint32_t kNone = 0;
constexpr uint32_t kMay = kMirexFlagsMayWrite;
constexpr uint32_t kMust = kMirexFlagsMustWrite;

// The most pairs any effect below has (the interrupt return).
constexpr uint32_t kMaxEffectPairs = 20;

struct SFlagEffect {
    uint32_t write_kind = 0;
    uint32_t count = 0;
    std::array<mirex_flag_action_t, kMaxEffectPairs> pairs{};
};

// Not constant: reaching it while the tables are laid out at compile time stops the build at the caller.
void Fail(const char* /*what*/) {}

consteval SFlagEffect Effect(uint32_t write_kind, std::initializer_list<mirex_flag_action_t> pairs)
{
    SFlagEffect effect{write_kind};
    if (pairs.size() == 0 || pairs.size() > kMaxEffectPairs) {
        Fail("an effect has 1 to kMaxEffectPairs pairs");
    }
    for (const mirex_flag_action_t& pair : pairs) {
        effect.pairs[effect.count++] = pair;
    }
    return effect;
}

// The documented flag effects of the instructions. An effect whose name says "ByCount" is that of a shift or rotate
// whose count is in CL: a count of 0 leaves every flag alone, so such a form may write the flags but need not, and
// OF is defined only for a count of 1.
constexpr SFlagEffect kPopFlags = Effect(kMust, {{F::id, A::pop},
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
                                                 {F::cf, A::pop}});
constexpr SFlagEffect kInterruptReturn =
    Effect(kMust, {{F::id, A::pop},   {F::vip, A::pop}, {F::vif, A::pop}, {F::ac, A::pop},  {F::vm, A::tst},
                   {F::vm, A::pop},   {F::rf, A::pop},  {F::nt, A::tst},  {F::nt, A::pop},  {F::iopl, A::tst},
                   {F::iopl, A::pop}, {F::of, A::pop},  {F::df, A::pop},  {F::if_, A::pop}, {F::tf, A::pop},
                   {F::sf, A::pop},   {F::zf, A::pop},  {F::af, A::pop},  {F::pf, A::pop},  {F::cf, A::pop}});
// A software interrupt pushes the flags and enters its handler with tracing, interrupts and nesting cleared.
constexpr SFlagEffect kSoftwareInterrupt = Effect(kMust, {{F::vm, A::tst},
                                                          {F::iopl, A::tst},
                                                          {F::vm, A::zero},
                                                          {F::rf, A::zero},
                                                          {F::nt, A::zero},
                                                          {F::ac, A::zero},
                                                          {F::if_, A::zero},
                                                          {F::tf, A::zero}});
// INTO tests OF first and then interrupts as INT does.
consteval SFlagEffect Preceded(mirex_flag_action_t pair, const SFlagEffect& effect)
{
    if (effect.count >= kMaxEffectPairs) {
        Fail("an effect has 1 to kMaxEffectPairs pairs");
    }
    SFlagEffect preceded{effect.write_kind, 1, {pair}};
    for (uint32_t p = 0; p < effect.count; ++p) {
        preceded.pairs[preceded.count++] = effect.pairs[p];
    }
    return preceded;
}
constexpr SFlagEffect kInterruptOnOverflow = Preceded({F::of, A::tst}, kSoftwareInterrupt);
// The 64-bit system call clears the flags its mask names; its return and the resume from system management mode
// load every flag.
constexpr SFlagEffect kLoadedFlags = Effect(kMust, {{F::id, A::mod},
                                                    {F::vip, A::mod},
                                                    {F::vif, A::mod},
                                                    {F::ac, A::mod},
                                                    {F::vm, A::mod},
                                                    {F::rf, A::mod},
                                                    {F::nt, A::mod},
                                                    {F::iopl, A::mod},
                                                    {F::of, A::mod},
                                                    {F::df, A::mod},
                                                    {F::if_, A::mod},
                                                    {F::tf, A::mod},
                                                    {F::sf, A::mod},
                                                    {F::zf, A::mod},
                                                    {F::af, A::mod},
                                                    {F::pf, A::mod},
                                                    {F::cf, A::mod}});
constexpr SFlagEffect kFastSystemEntry = Effect(kMust, {{F::vm, A::zero}, {F::rf, A::zero}, {F::if_, A::zero}});
constexpr SFlagEffect kLegacySystemReturn = Effect(kMust, {{F::if_, A::one}});
constexpr SFlagEffect kPushFlags = Effect(kNone, {{F::of, A::tst},
                                                  {F::df, A::tst},
                                                  {F::if_, A::tst},
                                                  {F::tf, A::tst},
                                                  {F::sf, A::tst},
                                                  {F::zf, A::tst},
                                                  {F::af, A::tst},
                                                  {F::pf, A::tst},
                                                  {F::cf, A::tst}});

constexpr SFlagEffect kArithmetic = Effect(
    kMust, {{F::of, A::mod}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::mod}, {F::pf, A::mod}, {F::cf, A::mod}});
constexpr SFlagEffect kArithmeticWithCarry = Effect(kMust, {{F::of, A::mod},
                                                            {F::sf, A::mod},
                                                            {F::zf, A::mod},
                                                            {F::af, A::mod},
                                                            {F::pf, A::mod},
                                                            {F::cf, A::tst},
                                                            {F::cf, A::mod}});
constexpr SFlagEffect kIncrement =
    Effect(kMust, {{F::of, A::mod}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::mod}, {F::pf, A::mod}});
constexpr SFlagEffect kLogic = Effect(
    kMust, {{F::of, A::zero}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::zero}});
constexpr SFlagEffect kMultiply =
    Effect(kMust, {{F::of, A::mod}, {F::sf, A::u}, {F::zf, A::u}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::mod}});
// Division, and the moves to and from control and debug registers, leave all six status flags undefined.
constexpr SFlagEffect kStatusUndefined =
    Effect(kMust, {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::u}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::u}});
constexpr SFlagEffect kDecimalAdjust = Effect(kMust, {{F::of, A::u},
                                                      {F::sf, A::mod},
                                                      {F::zf, A::mod},
                                                      {F::af, A::tst},
                                                      {F::af, A::mod},
                                                      {F::pf, A::mod},
                                                      {F::cf, A::tst},
                                                      {F::cf, A::mod}});
constexpr SFlagEffect kAsciiAdjust = Effect(
    kMust,
    {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::u}, {F::af, A::tst}, {F::af, A::mod}, {F::pf, A::u}, {F::cf, A::mod}});
constexpr SFlagEffect kAsciiAdjustMultiply =
    Effect(kMust, {{F::of, A::u}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::u}});

constexpr SFlagEffect kRotateByOne = Effect(kMust, {{F::of, A::mod}, {F::cf, A::mod}});
constexpr SFlagEffect kRotateByMore = Effect(kMust, {{F::of, A::u}, {F::cf, A::mod}});
constexpr SFlagEffect kRotateByCount = Effect(kMay, {{F::of, A::u}, {F::cf, A::mod}});
constexpr SFlagEffect kCarryRotateByOne = Effect(kMust, {{F::of, A::mod}, {F::cf, A::tst}, {F::cf, A::mod}});
constexpr SFlagEffect kCarryRotateByMore = Effect(kMust, {{F::of, A::u}, {F::cf, A::tst}, {F::cf, A::mod}});
constexpr SFlagEffect kCarryRotateByCount = Effect(kMay, {{F::of, A::u}, {F::cf, A::tst}, {F::cf, A::mod}});
constexpr SFlagEffect kShiftByOne =
    Effect(kMust, {{F::of, A::mod}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::mod}});
constexpr SFlagEffect kShiftByMore =
    Effect(kMust, {{F::of, A::u}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::mod}});
constexpr SFlagEffect kShiftByCount =
    Effect(kMay, {{F::of, A::u}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::mod}});

constexpr SFlagEffect kBitTest =
    Effect(kMust, {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::u}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::mod}});
constexpr SFlagEffect kBitScan =
    Effect(kMust, {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::u}});
constexpr SFlagEffect kPopulationCount = Effect(
    kMust, {{F::of, A::zero}, {F::sf, A::zero}, {F::zf, A::mod}, {F::af, A::zero}, {F::pf, A::zero}, {F::cf, A::zero}});
constexpr SFlagEffect kLeadingZeroCount =
    Effect(kMust, {{F::of, A::u}, {F::sf, A::u}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::u}, {F::cf, A::mod}});
// Segment checks, ARPL and the 8- and 16-byte compare-exchanges report in ZF alone.
constexpr SFlagEffect kZeroFlagOnly = Effect(kMust, {{F::zf, A::mod}});
constexpr SFlagEffect kOrderedCompare = Effect(
    kMust, {{F::of, A::zero}, {F::sf, A::zero}, {F::zf, A::mod}, {F::af, A::zero}, {F::pf, A::mod}, {F::cf, A::mod}});
constexpr SFlagEffect kBitwiseTest = Effect(
    kMust, {{F::of, A::zero}, {F::sf, A::zero}, {F::zf, A::mod}, {F::af, A::zero}, {F::pf, A::zero}, {F::cf, A::mod}});
constexpr SFlagEffect kPackedStringCompare = Effect(
    kMust, {{F::of, A::mod}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::zero}, {F::pf, A::zero}, {F::cf, A::mod}});

constexpr SFlagEffect kRepeatedCompare = Effect(kMay, {{F::of, A::mod},
                                                       {F::df, A::tst},
                                                       {F::sf, A::mod},
                                                       {F::zf, A::mod},
                                                       {F::zf, A::tst},
                                                       {F::af, A::mod},
                                                       {F::pf, A::mod},
                                                       {F::cf, A::mod}});
constexpr SFlagEffect kStringCompare = Effect(kMust, {{F::of, A::mod},
                                                      {F::df, A::tst},
                                                      {F::sf, A::mod},
                                                      {F::zf, A::mod},
                                                      {F::af, A::mod},
                                                      {F::pf, A::mod},
                                                      {F::cf, A::mod}});
constexpr SFlagEffect kDirectionOnly = Effect(kNone, {{F::df, A::tst}});
// Port accesses check the I/O privilege level; the port strings also step by the direction flag.
constexpr SFlagEffect kPrivilegeAndDirection = Effect(kNone, {{F::iopl, A::tst}, {F::df, A::tst}});
constexpr SFlagEffect kPrivilegeOnly = Effect(kNone, {{F::iopl, A::tst}});

constexpr SFlagEffect kClearCarry = Effect(kMust, {{F::cf, A::zero}});
constexpr SFlagEffect kSetCarry = Effect(kMust, {{F::cf, A::one}});
constexpr SFlagEffect kComplementCarry = Effect(kMust, {{F::cf, A::tst}, {F::cf, A::mod}});
constexpr SFlagEffect kClearDirection = Effect(kMust, {{F::df, A::zero}});
constexpr SFlagEffect kSetDirection = Effect(kMust, {{F::df, A::one}});
constexpr SFlagEffect kClearInterrupts = Effect(kMust, {{F::iopl, A::tst}, {F::if_, A::zero}});
constexpr SFlagEffect kSetInterrupts = Effect(kMust, {{F::iopl, A::tst}, {F::if_, A::one}});
constexpr SFlagEffect kReadStatus =
    Effect(kMust, {{F::sf, A::tst}, {F::zf, A::tst}, {F::af, A::tst}, {F::pf, A::tst}, {F::cf, A::tst}});
constexpr SFlagEffect kLoadFromAh =
    Effect(kMust, {{F::sf, A::ah}, {F::zf, A::ah}, {F::af, A::ah}, {F::pf, A::ah}, {F::cf, A::ah}});

// The conditions of the jumps, moves and sets.
constexpr SFlagEffect kTestOverflow = Effect(kNone, {{F::of, A::tst}});
constexpr SFlagEffect kTestCarry = Effect(kNone, {{F::cf, A::tst}});
constexpr SFlagEffect kTestZero = Effect(kNone, {{F::zf, A::tst}});
constexpr SFlagEffect kTestSign = Effect(kNone, {{F::sf, A::tst}});
constexpr SFlagEffect kTestParity = Effect(kNone, {{F::pf, A::tst}});
constexpr SFlagEffect kTestCarryZero = Effect(kNone, {{F::cf, A::tst}, {F::zf, A::tst}});
constexpr SFlagEffect kTestSignOverflow = Effect(kNone, {{F::of, A::tst}, {F::sf, A::tst}});
constexpr SFlagEffect kTestSignOverflowZero = Effect(kNone, {{F::of, A::tst}, {F::sf, A::tst}, {F::zf, A::tst}});

// The x87 condition codes. Most x87 operations report a stack fault or the rounding direction in C1 and leave the
// other three undefined; compares and classifications set all four.
constexpr SFlagEffect kFpuC1 = Effect(kMust, {{F::fc0, A::u}, {F::fc1, A::mod}, {F::fc2, A::u}, {F::fc3, A::u}});
constexpr SFlagEffect kFpuC1Cleared =
    Effect(kMust, {{F::fc0, A::u}, {F::fc1, A::zero}, {F::fc2, A::u}, {F::fc3, A::u}});
constexpr SFlagEffect kFpuAllCodes =
    Effect(kMust, {{F::fc0, A::mod}, {F::fc1, A::mod}, {F::fc2, A::mod}, {F::fc3, A::mod}});
// The trigonometric operations report an argument out of range in C2.
constexpr SFlagEffect kFpuReduction =
    Effect(kMust, {{F::fc0, A::u}, {F::fc1, A::mod}, {F::fc2, A::mod}, {F::fc3, A::u}});
constexpr SFlagEffect kFpuUndefined = Effect(kMust, {{F::fc0, A::u}, {F::fc1, A::u}, {F::fc2, A::u}, {F::fc3, A::u}});
constexpr SFlagEffect kFpuCleared =
    Effect(kMust, {{F::fc0, A::zero}, {F::fc1, A::zero}, {F::fc2, A::zero}, {F::fc3, A::zero}});
constexpr SFlagEffect kFpuCompareToFlags =
    Effect(kMust, {{F::zf, A::mod}, {F::pf, A::mod}, {F::cf, A::mod}, {F::fc1, A::mod}});
constexpr SFlagEffect kFpuMoveIfCarry = Effect(kMust, {{F::cf, A::tst}, {F::fc1, A::mod}});
constexpr SFlagEffect kFpuMoveIfZero = Effect(kMust, {{F::zf, A::tst}, {F::fc1, A::mod}});
constexpr SFlagEffect kFpuMoveIfCarryZero = Effect(kMust, {{F::cf, A::tst}, {F::zf, A::tst}, {F::fc1, A::mod}});
constexpr SFlagEffect kFpuMoveIfParity = Effect(kMust, {{F::pf, A::tst}, {F::fc1, A::mod}});

// How the forms of a class touch the flags. Most classes have one effect for all their forms. A shift or rotate
// takes its count from CL or from an immediate: the immediate forms have complex records (nothing for a count of 0,
// `one` for 1, `more` for any other) and the CL forms the effect `each`. A repeatable compare string has two forms,
// the first without a repeat prefix (`each`) and the second with one (`one`), which share one complex record.
enum class EFlagForms : uint8_t {
    Same,
    CountInClOrImmediate,
    Repeatable,
};

struct SClassFlags {
    I iclass;
    uint8_t forms; // as many as the class's bind routine numbers
    const SFlagEffect* each;
    EFlagForms kind = EFlagForms::Same;
    const SFlagEffect* one = nullptr;
    const SFlagEffect* more = nullptr;
    uint8_t immediate_forms = 0; // bit f - 1 set: form f takes an immediate count
};

constexpr SClassFlags Same(I iclass, uint8_t forms, const SFlagEffect& each)
{
    return {iclass, forms, &each};
}

// Shifts and rotates by one register: forms 1, 2, 5 and 6 count in CL, forms 3, 4, 7 and 8 by an immediate.
constexpr uint8_t kShiftImmediateForms = 0b1100'1100;
// The double shifts: forms 1 and 3 count in CL, 2 and 4 by an immediate.
constexpr uint8_t kDoubleShiftImmediateForms = 0b1010;

constexpr SClassFlags Shift(I iclass, const SFlagEffect& by_count, const SFlagEffect& one, const SFlagEffect& more)
{
    return {iclass, 8, &by_count, EFlagForms::CountInClOrImmediate, &one, &more, kShiftImmediateForms};
}

constexpr SClassFlags DoubleShift(I iclass)
{
    return {iclass,
            4,
            &kShiftByCount,
            EFlagForms::CountInClOrImmediate,
            &kShiftByOne,
            &kShiftByMore,
            kDoubleShiftImmediateForms};
}

constexpr SClassFlags RepeatableCompare(I iclass)
{
    return {iclass, 2, &kStringCompare, EFlagForms::Repeatable, &kRepeatedCompare};
}

// Every class whose forms touch a flag, in class order, with the form counts of its bind routine. The records follow
// these forms one for one (a repeatable compare's two forms share one complex record), so the table fills as many
// records as the forms need and leaves its last indexes empty: nothing reads a record that no form names.
constexpr SClassFlags kClassFlags[] = {
    Same(I::AAA, 1, kAsciiAdjust),
    Same(I::AAD, 1, kAsciiAdjustMultiply),
    Same(I::AAM, 1, kAsciiAdjustMultiply),
    Same(I::AAS, 1, kAsciiAdjust),
    Same(I::ADC, 14, kArithmeticWithCarry),
    Same(I::ADD, 14, kArithmetic),
    Same(I::AND, 14, kLogic),
    Same(I::ARPL, 2, kZeroFlagOnly),
    Same(I::BSF, 2, kBitScan),
    Same(I::BSR, 2, kBitScan),
    Same(I::BT, 4, kBitTest),
    Same(I::BTC, 4, kBitTest),
    Same(I::BTR, 4, kBitTest),
    Same(I::BTS, 4, kBitTest),
    Same(I::CLC, 1, kClearCarry),
    Same(I::CLD, 1, kClearDirection),
    Same(I::CLI, 1, kClearInterrupts),
    Same(I::CMC, 1, kComplementCarry),
    Same(I::CMOVB, 2, kTestCarry),
    Same(I::CMOVBE, 2, kTestCarryZero),
    Same(I::CMOVL, 2, kTestSignOverflow),
    Same(I::CMOVLE, 2, kTestSignOverflowZero),
    Same(I::CMOVNB, 2, kTestCarry),
    Same(I::CMOVNBE, 2, kTestCarryZero),
    Same(I::CMOVNL, 2, kTestSignOverflow),
    Same(I::CMOVNLE, 2, kTestSignOverflowZero),
    Same(I::CMOVNO, 2, kTestOverflow),
    Same(I::CMOVNP, 2, kTestParity),
    Same(I::CMOVNS, 2, kTestSign),
    Same(I::CMOVNZ, 2, kTestZero),
    Same(I::CMOVO, 2, kTestOverflow),
    Same(I::CMOVP, 2, kTestParity),
    Same(I::CMOVS, 2, kTestSign),
    Same(I::CMOVZ, 2, kTestZero),
    Same(I::CMP, 14, kArithmetic),
    RepeatableCompare(I::CMPSB),
    RepeatableCompare(I::CMPSD),
    RepeatableCompare(I::CMPSQ),
    RepeatableCompare(I::CMPSW),
    Same(I::CMPXCHG, 4, kArithmetic),
    Same(I::CMPXCHG16B, 1, kZeroFlagOnly),
    Same(I::CMPXCHG8B, 2, kZeroFlagOnly),
    Same(I::COMISD, 2, kOrderedCompare),
    Same(I::COMISS, 2, kOrderedCompare),
    Same(I::DAA, 1, kDecimalAdjust),
    Same(I::DAS, 1, kDecimalAdjust),
    Same(I::DEC, 5, kIncrement),
    Same(I::DIV, 4, kStatusUndefined),
    Same(I::F2XM1, 1, kFpuC1),
    Same(I::FABS, 1, kFpuC1Cleared),
    Same(I::FADD, 4, kFpuC1),
    Same(I::FADDP, 1, kFpuC1),
    Same(I::FBLD, 1, kFpuC1),
    Same(I::FBSTP, 1, kFpuC1),
    Same(I::FCHS, 1, kFpuC1Cleared),
    Same(I::FCMOVB, 1, kFpuMoveIfCarry),
    Same(I::FCMOVBE, 1, kFpuMoveIfCarryZero),
    Same(I::FCMOVE, 1, kFpuMoveIfZero),
    Same(I::FCMOVNB, 1, kFpuMoveIfCarry),
    Same(I::FCMOVNBE, 1, kFpuMoveIfCarryZero),
    Same(I::FCMOVNE, 1, kFpuMoveIfZero),
    Same(I::FCMOVNU, 1, kFpuMoveIfParity),
    Same(I::FCMOVU, 1, kFpuMoveIfParity),
    Same(I::FCOM, 3, kFpuAllCodes),
    Same(I::FCOMI, 1, kFpuCompareToFlags),
    Same(I::FCOMIP, 1, kFpuCompareToFlags),
    Same(I::FCOMP, 3, kFpuAllCodes),
    Same(I::FCOMPP, 1, kFpuAllCodes),
    Same(I::FCOS, 1, kFpuReduction),
    Same(I::FDECSTP, 1, kFpuC1Cleared),
    Same(I::FDIV, 4, kFpuC1),
    Same(I::FDIVP, 1, kFpuC1),
    Same(I::FDIVR, 4, kFpuC1),
    Same(I::FDIVRP, 1, kFpuC1),
    Same(I::FFREE, 1, kFpuUndefined),
    Same(I::FFREEP, 1, kFpuUndefined),
    Same(I::FIADD, 2, kFpuC1),
    Same(I::FICOM, 2, kFpuAllCodes),
    Same(I::FICOMP, 2, kFpuAllCodes),
    Same(I::FIDIV, 2, kFpuC1),
    Same(I::FIDIVR, 2, kFpuC1),
    Same(I::FILD, 3, kFpuC1),
    Same(I::FIMUL, 2, kFpuC1),
    Same(I::FINCSTP, 1, kFpuC1Cleared),
    Same(I::FIST, 2, kFpuC1),
    Same(I::FISTP, 3, kFpuC1),
    Same(I::FISTTP, 3, kFpuC1),
    Same(I::FISUB, 2, kFpuC1),
    Same(I::FISUBR, 2, kFpuC1),
    Same(I::FLD, 4, kFpuC1),
    Same(I::FLD1, 1, kFpuC1),
    Same(I::FLDCW, 1, kFpuUndefined),
    Same(I::FLDENV, 2, kFpuAllCodes),
    Same(I::FLDL2E, 1, kFpuC1),
    Same(I::FLDL2T, 1, kFpuC1),
    Same(I::FLDLG2, 1, kFpuC1),
    Same(I::FLDLN2, 1, kFpuC1),
    Same(I::FLDPI, 1, kFpuC1),
    Same(I::FLDZ, 1, kFpuC1),
    Same(I::FMUL, 4, kFpuC1),
    Same(I::FMULP, 1, kFpuC1),
    Same(I::FNCLEX, 1, kFpuUndefined),
    Same(I::FNINIT, 1, kFpuCleared),
    Same(I::FNOP, 1, kFpuUndefined),
    Same(I::FNSAVE, 2, kFpuCleared),
    Same(I::FNSTCW, 1, kFpuUndefined),
    Same(I::FNSTENV, 2, kFpuUndefined),
    Same(I::FNSTSW, 2, kFpuUndefined),
    Same(I::FPATAN, 1, kFpuC1),
    Same(I::FPREM, 1, kFpuAllCodes),
    Same(I::FPREM1, 1, kFpuAllCodes),
    Same(I::FPTAN, 1, kFpuReduction),
    Same(I::FRNDINT, 1, kFpuC1),
    Same(I::FRSTOR, 2, kFpuAllCodes),
    Same(I::FSCALE, 1, kFpuC1),
    Same(I::FSIN, 1, kFpuReduction),
    Same(I::FSINCOS, 1, kFpuReduction),
    Same(I::FSQRT, 1, kFpuC1),
    Same(I::FST, 3, kFpuC1),
    Same(I::FSTP, 4, kFpuC1),
    Same(I::FSTPNCE, 1, kFpuC1),
    Same(I::FSUB, 4, kFpuC1),
    Same(I::FSUBP, 1, kFpuC1),
    Same(I::FSUBR, 4, kFpuC1),
    Same(I::FSUBRP, 1, kFpuC1),
    Same(I::FTST, 1, kFpuAllCodes),
    Same(I::FUCOM, 1, kFpuAllCodes),
    Same(I::FUCOMI, 1, kFpuCompareToFlags),
    Same(I::FUCOMIP, 1, kFpuCompareToFlags),
    Same(I::FUCOMP, 1, kFpuAllCodes),
    Same(I::FUCOMPP, 1, kFpuAllCodes),
    Same(I::FXAM, 1, kFpuAllCodes),
    Same(I::FXCH, 1, kFpuC1Cleared),
    Same(I::FXRSTOR, 1, kFpuAllCodes),
    Same(I::FXRSTOR64, 1, kFpuAllCodes),
    Same(I::FXTRACT, 1, kFpuC1),
    Same(I::FYL2X, 1, kFpuC1),
    Same(I::FYL2XP1, 1, kFpuC1),
    Same(I::IDIV, 4, kStatusUndefined),
    Same(I::IMUL, 10, kMultiply),
    Same(I::IN, 4, kPrivilegeOnly),
    Same(I::INC, 5, kIncrement),
    Same(I::INSB, 2, kPrivilegeAndDirection),
    Same(I::INSD, 4, kPrivilegeAndDirection),
    Same(I::INSW, 2, kPrivilegeAndDirection),
    Same(I::INT, 1, kSoftwareInterrupt),
    Same(I::INT1, 1, kSoftwareInterrupt),
    Same(I::INT3, 1, kSoftwareInterrupt),
    Same(I::INTO, 1, kInterruptOnOverflow),
    Same(I::INVEPT, 2, kArithmetic),
    Same(I::INVVPID, 2, kArithmetic),
    Same(I::IRET, 1, kInterruptReturn),
    Same(I::IRETD, 1, kInterruptReturn),
    Same(I::IRETQ, 1, kInterruptReturn),
    Same(I::JB, 4, kTestCarry),
    Same(I::JBE, 4, kTestCarryZero),
    Same(I::JL, 4, kTestSignOverflow),
    Same(I::JLE, 4, kTestSignOverflowZero),
    Same(I::JNB, 4, kTestCarry),
    Same(I::JNBE, 4, kTestCarryZero),
    Same(I::JNL, 4, kTestSignOverflow),
    Same(I::JNLE, 4, kTestSignOverflowZero),
    Same(I::JNO, 4, kTestOverflow),
    Same(I::JNP, 4, kTestParity),
    Same(I::JNS, 4, kTestSign),
    Same(I::JNZ, 4, kTestZero),
    Same(I::JO, 4, kTestOverflow),
    Same(I::JP, 4, kTestParity),
    Same(I::JS, 4, kTestSign),
    Same(I::JZ, 4, kTestZero),
    Same(I::LAHF, 1, kReadStatus),
    Same(I::LAR, 2, kZeroFlagOnly),
    Same(I::LODSB, 2, kDirectionOnly),
    Same(I::LODSD, 2, kDirectionOnly),
    Same(I::LODSQ, 2, kDirectionOnly),
    Same(I::LODSW, 2, kDirectionOnly),
    Same(I::LOOPE, 3, kTestZero),
    Same(I::LOOPNE, 3, kTestZero),
    Same(I::LSL, 2, kZeroFlagOnly),
    Same(I::LZCNT, 2, kLeadingZeroCount),
    Same(I::MOVSB, 2, kDirectionOnly),
    Same(I::MOVSD, 2, kDirectionOnly),
    Same(I::MOVSQ, 2, kDirectionOnly),
    Same(I::MOVSW, 2, kDirectionOnly),
    Same(I::MOV_CR, 4, kStatusUndefined),
    Same(I::MOV_DR, 4, kStatusUndefined),
    Same(I::MUL, 4, kMultiply),
    Same(I::NEG, 4, kArithmetic),
    Same(I::OR, 14, kLogic),
    Same(I::OUT, 4, kPrivilegeOnly),
    Same(I::OUTSB, 2, kPrivilegeAndDirection),
    Same(I::OUTSD, 4, kPrivilegeAndDirection),
    Same(I::OUTSW, 2, kPrivilegeAndDirection),
    Same(I::PCMPESTRI, 2, kPackedStringCompare),
    Same(I::PCMPESTRM, 2, kPackedStringCompare),
    Same(I::PCMPISTRI, 2, kPackedStringCompare),
    Same(I::PCMPISTRM, 2, kPackedStringCompare),
    Same(I::POPCNT, 2, kPopulationCount),
    Same(I::POPF, 1, kPopFlags),
    Same(I::POPFD, 1, kPopFlags),
    Same(I::POPFQ, 1, kPopFlags),
    Same(I::PTEST, 2, kBitwiseTest),
    Same(I::PUSHF, 1, kPushFlags),
    Same(I::PUSHFD, 1, kPushFlags),
    Same(I::PUSHFQ, 1, kPushFlags),
    Shift(I::RCL, kCarryRotateByCount, kCarryRotateByOne, kCarryRotateByMore),
    Shift(I::RCR, kCarryRotateByCount, kCarryRotateByOne, kCarryRotateByMore),
    Shift(I::ROL, kRotateByCount, kRotateByOne, kRotateByMore),
    Shift(I::ROR, kRotateByCount, kRotateByOne, kRotateByMore),
    Same(I::RSM, 1, kLoadedFlags),
    Same(I::SAHF, 1, kLoadFromAh),
    Same(I::SALC, 1, kTestCarry),
    Shift(I::SAR, kShiftByCount, kShiftByOne, kShiftByMore),
    Same(I::SBB, 14, kArithmeticWithCarry),
    RepeatableCompare(I::SCASB),
    RepeatableCompare(I::SCASD),
    RepeatableCompare(I::SCASQ),
    RepeatableCompare(I::SCASW),
    Same(I::SETB, 2, kTestCarry),
    Same(I::SETBE, 2, kTestCarryZero),
    Same(I::SETL, 2, kTestSignOverflow),
    Same(I::SETLE, 2, kTestSignOverflowZero),
    Same(I::SETNB, 2, kTestCarry),
    Same(I::SETNBE, 2, kTestCarryZero),
    Same(I::SETNL, 2, kTestSignOverflow),
    Same(I::SETNLE, 2, kTestSignOverflowZero),
    Same(I::SETNO, 2, kTestOverflow),
    Same(I::SETNP, 2, kTestParity),
    Same(I::SETNS, 2, kTestSign),
    Same(I::SETNZ, 2, kTestZero),
    Same(I::SETO, 2, kTestOverflow),
    Same(I::SETP, 2, kTestParity),
    Same(I::SETS, 2, kTestSign),
    Same(I::SETZ, 2, kTestZero),
    Shift(I::SHL, kShiftByCount, kShiftByOne, kShiftByMore),
    DoubleShift(I::SHLD),
    Shift(I::SHR, kShiftByCount, kShiftByOne, kShiftByMore),
    DoubleShift(I::SHRD),
    Same(I::STC, 1, kSetCarry),
    Same(I::STD, 1, kSetDirection),
    Same(I::STI, 1, kSetInterrupts),
    Same(I::STOSB, 2, kDirectionOnly),
    Same(I::STOSD, 2, kDirectionOnly),
    Same(I::STOSQ, 2, kDirectionOnly),
    Same(I::STOSW, 2, kDirectionOnly),
    Same(I::SUB, 14, kArithmetic),
    Same(I::SYSCALL, 1, kLoadedFlags),
    Same(I::SYSCALL_AMD, 1, kFastSystemEntry),
    Same(I::SYSENTER, 1, kFastSystemEntry),
    Same(I::SYSRET, 2, kLoadedFlags),
    Same(I::SYSRET_AMD, 1, kLegacySystemReturn),
    Same(I::TEST, 10, kLogic),
    Same(I::UCOMISD, 2, kOrderedCompare),
    Same(I::UCOMISS, 2, kOrderedCompare),
    Same(I::VCOMISD, 2, kOrderedCompare),
    Same(I::VCOMISS, 2, kOrderedCompare),
    Same(I::VERR, 2, kZeroFlagOnly),
    Same(I::VERW, 2, kZeroFlagOnly),
    // The virtual-machine instructions report success and their two kinds of failure in CF and ZF and clear the
    // other four status flags.
    Same(I::VMCALL, 1, kArithmetic),
    Same(I::VMCLEAR, 1, kArithmetic),
    Same(I::VMLAUNCH, 1, kArithmetic),
    Same(I::VMPTRLD, 1, kArithmetic),
    Same(I::VMPTRST, 1, kArithmetic),
    Same(I::VMREAD, 4, kArithmetic),
    Same(I::VMRESUME, 1, kArithmetic),
    Same(I::VMWRITE, 4, kArithmetic),
    Same(I::VMXOFF, 1, kArithmetic),
    Same(I::VMXON, 1, kArithmetic),
    Same(I::VPCMPESTRI, 2, kPackedStringCompare),
    Same(I::VPCMPESTRM, 2, kPackedStringCompare),
    Same(I::VPCMPISTRI, 2, kPackedStringCompare),
    Same(I::VPCMPISTRM, 2, kPackedStringCompare),
    Same(I::VPTEST, 4, kBitwiseTest),
    Same(I::VTESTPD, 4, kBitwiseTest),
    Same(I::VTESTPS, 4, kBitwiseTest),
    Same(I::VUCOMISD, 2, kOrderedCompare),
    Same(I::VUCOMISS, 2, kOrderedCompare),
    Same(I::XADD, 4, kArithmetic),
    Same(I::XOR, 14, kLogic),
};

consteval bool InClassOrder()
{
    for (size_t row = 1; row < std::size(kClassFlags); ++row) {
        if (kClassFlags[row - 1].iclass >= kClassFlags[row].iclass) {
            return false;
        }
    }
    return true;
}
static_assert(InClassOrder(), "the classes are listed once each, in class order");

// The rows whose index is fixed: the first unit of the walk with the row's effect takes the index.
struct SPinnedRow {
    uint16_t index;
    const SFlagEffect* effect;
};

constexpr SPinnedRow kPinnedRows[] = {
    {1, &kPopFlags},         {4, &kFpuAllCodes},       {6, &kFpuC1},          {8, &kPrivilegeAndDirection},
    {96, &kArithmetic},      {124, &kReadStatus},      {239, &kSetDirection}, {241, &kLogic},
    {408, &kClearDirection}, {586, &kInterruptReturn}, {679, &kLoadFromAh},
};

// The first immediate-dependent unit that rotates without the carry holds the cases at 19 and 20, and the first
// repeatable compare those at 137 and 138.
constexpr uint16_t kFirstRotateTriple = 18;
constexpr uint16_t kFirstRepeatPair = 137;

// The index before the two cases of each immediate-dependent record. It stays empty: with an immediate of 0 the
// form touches no flag, and that case refers to record 0.
constexpr uint16_t kImmediateTriples[] = {18,  21,  24,  27,  75,  78,  81,  84,  177, 180, 183, 186,
                                          285, 288, 291, 294, 318, 321, 332, 335, 338, 341, 344, 347,
                                          350, 353, 611, 614, 617, 620, 671, 674, 728, 731, 734, 737};

enum class EUnit : uint8_t {
    Plain,     // one record
    Immediate, // an empty index, then the cases for an immediate of 1 and for any other
    Repeat,    // the cases with and without a repeat prefix
};

struct SFlagUnit {
    I iclass = I::INVALID;
    uint8_t form = 0; // the first form the unit describes
    uint8_t forms = 1;
    EUnit kind = EUnit::Plain;
    const SFlagEffect* first = nullptr;
    const SFlagEffect* second = nullptr;
    uint16_t index = 0;   // the unit's first simple record; for an immediate unit its empty index
    uint16_t complex = 0; // 1 + its complex record
};

consteval uint32_t CountUnits()
{
    uint32_t units = 0;
    for (const SClassFlags& c : kClassFlags) {
        units += c.kind == EFlagForms::Repeatable ? 1 : c.forms;
    }
    return units;
}

constexpr uint32_t kUnitCount = CountUnits();

struct SFlagLayout {
    std::array<SFlagUnit, kUnitCount> units{};
    std::array<const SFlagEffect*, kMirexSimpleFlagsCount> records{};
    std::array<uint16_t, kMirexSimpleFlagsCount> complex_at{};    // 1 + the unit whose complex record starts here
    std::array<uint16_t, kMirexComplexFlagsCount> complex_unit{}; // the unit of each complex record
    uint32_t complex_count = 0;
};

// Walks the classes and their forms in order and gives each unit its indexes: the pinned rows first, then the
// immediate units to the reserved triples in order, then everything else to the free indexes in order.
consteval SFlagLayout BuildLayout()
{
    SFlagLayout layout;
    uint32_t count = 0;
    for (const SClassFlags& c : kClassFlags) {
        if (c.kind == EFlagForms::Repeatable) {
            layout.units[count++] = {c.iclass, 1, 2, EUnit::Repeat, c.one, c.each};
            continue;
        }
        for (uint8_t form = 1; form <= c.forms; ++form) {
            const bool immediate = (c.immediate_forms >> (form - 1) & 1) != 0;
            layout.units[count++] = immediate ? SFlagUnit{c.iclass, form, 1, EUnit::Immediate, c.one, c.more}
                                              : SFlagUnit{c.iclass, form, 1, EUnit::Plain, c.each};
        }
    }

    std::array<bool, kMirexSimpleFlagsCount> taken{};
    taken[0] = true;
    for (const uint16_t triple : kImmediateTriples) {
        taken[triple] = taken[triple + 1] = taken[triple + 2] = true;
    }
    const auto place = [&](SFlagUnit& unit, uint16_t index) {
        unit.index = index;
        if (unit.kind != EUnit::Plain) {
            layout.complex_at[index] = static_cast<uint16_t>(&unit - layout.units.data() + 1);
        }
        if (unit.kind == EUnit::Immediate) {
            layout.records[index + 1] = unit.first;
            layout.records[index + 2] = unit.second;
        } else if (unit.kind == EUnit::Repeat) {
            layout.records[index] = unit.first;
            layout.records[index + 1] = unit.second;
            taken[index] = taken[index + 1] = true;
        } else {
            layout.records[index] = unit.first;
            taken[index] = true;
        }
    };
    const auto first_unplaced = [&](EUnit kind, const SFlagEffect* effect) -> SFlagUnit& {
        for (SFlagUnit& unit : layout.units) {
            if (unit.index == 0 && unit.kind == kind && (effect == nullptr || unit.first == effect)) {
                return unit;
            }
        }
        Fail("no unit for a fixed index");
        return layout.units[0];
    };

    for (const SPinnedRow& row : kPinnedRows) {
        if (taken[row.index]) {
            Fail("a fixed row on a reserved index");
        }
        place(first_unplaced(EUnit::Plain, row.effect), row.index);
    }
    place(first_unplaced(EUnit::Immediate, &kRotateByOne), kFirstRotateTriple);
    place(first_unplaced(EUnit::Repeat, nullptr), kFirstRepeatPair);

    // The remaining immediate units fill the triples in order; a triple left over keeps its first index empty and
    // gives its two cases back to the ordinary records.
    uint32_t next_triple = 0;
    for (SFlagUnit& unit : layout.units) {
        if (unit.kind != EUnit::Immediate || unit.index != 0) {
            continue;
        }
        while (next_triple < std::size(kImmediateTriples) && kImmediateTriples[next_triple] == kFirstRotateTriple) {
            ++next_triple;
        }
        if (next_triple == std::size(kImmediateTriples)) {
            Fail("more immediate-dependent forms than reserved triples");
        }
        place(unit, kImmediateTriples[next_triple++]);
    }
    for (; next_triple < std::size(kImmediateTriples); ++next_triple) {
        const uint16_t triple = kImmediateTriples[next_triple];
        if (triple != kFirstRotateTriple) {
            taken[triple + 1] = taken[triple + 2] = false;
        }
    }

    uint32_t cursor = 1;
    for (SFlagUnit& unit : layout.units) {
        if (unit.index != 0) {
            continue;
        }
        // No repeatable compare comes before the pinned one.
        const uint32_t width = unit.kind == EUnit::Repeat ? 2 : 1;
        uint32_t index = width == 2 ? std::max<uint32_t>(cursor, kFirstRepeatPair) : cursor;
        while (index + width <= kMirexSimpleFlagsCount && (taken[index] || (width == 2 && taken[index + 1]))) {
            ++index;
        }
        if (index + width > kMirexSimpleFlagsCount) {
            Fail("more records than the table holds");
        }
        place(unit, static_cast<uint16_t>(index));
        if (width == 1) {
            cursor = index + 1;
        }
    }

    // Complex records are numbered in the order of their cases.
    for (const uint16_t at : layout.complex_at) {
        if (at == 0) {
            continue;
        }
        if (layout.complex_count == kMirexComplexFlagsCount) {
            Fail("more complex records than the table holds");
        }
        layout.complex_unit[layout.complex_count++] = static_cast<uint16_t>(at - 1);
        layout.units[at - 1].complex = static_cast<uint16_t>(layout.complex_count);
    }
    return layout;
}

constexpr SFlagLayout kLayout = BuildLayout();

void StoreSimple(uint32_t index)
{
    mirex_simple_flags_t& target = mirex_simple_flags_table[index];
    target = {};
    const SFlagEffect* effect = kLayout.records[index];
    if (effect == nullptr) {
        return;
    }
    if ((effect->write_kind & kMust) != 0) {
        mirex_flags_set_must_write(target);
    } else if ((effect->write_kind & kMay) != 0) {
        mirex_flags_set_may_write(target);
    }
    for (uint32_t pair = 0; pair < effect->count; ++pair) {
        mirex_flags_add_action(target, effect->pairs[pair].flag, effect->pairs[pair].action);
    }
}

uint16_t CaseOf(MIREX_FLAG_CASE which)
{
    return static_cast<uint16_t>(which);
}

void StoreComplex(uint32_t number)
{
    mirex_complex_flags_t& target = mirex_complex_flags_table[number];
    target = {};
    if (number >= kLayout.complex_count) {
        return;
    }
    const SFlagUnit& unit = kLayout.units[kLayout.complex_unit[number]];
    if (unit.kind == EUnit::Immediate) {
        target.kind = kMirexFlagsDependOnImmediate;
        target.cases[CaseOf(MIREX_FLAG_CASE::Immediate0)] = 0;
        target.cases[CaseOf(MIREX_FLAG_CASE::Immediate1)] = static_cast<uint16_t>(unit.index + 1);
        target.cases[CaseOf(MIREX_FLAG_CASE::OtherImmediate)] = static_cast<uint16_t>(unit.index + 2);
    } else {
        target.kind = kMirexFlagsDependOnRep;
        target.cases[CaseOf(MIREX_FLAG_CASE::WithRep)] = unit.index;
        target.cases[CaseOf(MIREX_FLAG_CASE::WithoutRep)] = static_cast<uint16_t>(unit.index + 1);
    }
}

// The first simple record past a complex record's cases decides the step that stores it.
bool InFirstStep(uint32_t number)
{
    return number < kLayout.complex_count &&
           kLayout.units[kLayout.complex_unit[number]].index + 1u <= kMirexFlagsFirstStepLast;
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

mirex_form_flags_t mirex_form_flags(MIREX_ICLASS_ENUM_T iclass, uint16_t form)
{
    const auto* unit = std::find_if(kLayout.units.begin(), kLayout.units.end(), [&](const SFlagUnit& u) {
        return u.iclass == iclass && form >= u.form && form < u.form + u.forms;
    });
    if (unit == kLayout.units.end()) {
        return {};
    }
    if (unit->kind == EUnit::Plain) {
        return {unit->index, 0};
    }
    return {0, unit->complex};
}

void mirex_init_flags_table_part1()
{
    for (uint32_t index = 0; index <= kMirexFlagsFirstStepLast; ++index) {
        StoreSimple(index);
    }
    for (uint32_t number = 0; number < kMirexComplexFlagsCount && InFirstStep(number); ++number) {
        StoreComplex(number);
    }
}

void mirex_init_flags_table_part2()
{
    for (uint32_t index = kMirexFlagsFirstStepLast + 1; index < kMirexSimpleFlagsCount; ++index) {
        StoreSimple(index);
    }
    for (uint32_t number = 0; number < kMirexComplexFlagsCount; ++number) {
        if (!InFirstStep(number)) {
            StoreComplex(number);
        }
    }
}

void mirex_init_flags_tables()
{
    mirex_init_flags_table_part1();
    mirex_init_flags_table_part2();
}
