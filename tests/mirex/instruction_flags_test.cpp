#include "request_builder.h"

#include "mirex/instruction_flags.h"
#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace mirex_test;
using F = MIREX_FLAG_ENUM_T;
using A = MIREX_FLAG_ACTION_ENUM_T;

// The flag-set bit of each flag, written out from the flags-register layout: iopl keeps one bit, nt to id sit one
// below their register position, the x87 condition codes take bits 27 to 30.
uint32_t Bit(F flag)
{
    switch (flag) {
    case F::cf:
        return 1u << 0;
    case F::pf:
        return 1u << 2;
    case F::af:
        return 1u << 4;
    case F::zf:
        return 1u << 6;
    case F::sf:
        return 1u << 7;
    case F::tf:
        return 1u << 8;
    case F::if_:
        return 1u << 9;
    case F::df:
        return 1u << 10;
    case F::of:
        return 1u << 11;
    case F::iopl:
        return 1u << 12;
    case F::nt:
        return 1u << 13;
    case F::rf:
        return 1u << 15;
    case F::vm:
        return 1u << 16;
    case F::ac:
        return 1u << 17;
    case F::vif:
        return 1u << 18;
    case F::vip:
        return 1u << 19;
    case F::id:
        return 1u << 20;
    case F::fc0:
        return 1u << 27;
    case F::fc1:
        return 1u << 28;
    case F::fc2:
        return 1u << 29;
    case F::fc3:
        return 1u << 30;
    default:
        return 0;
    }
}

uint32_t Flags(std::initializer_list<F> flags)
{
    uint32_t set = 0;
    for (const F flag : flags) {
        set |= Bit(flag);
    }
    return set;
}

const uint32_t kStatus = Flags({F::of, F::sf, F::zf, F::af, F::pf, F::cf});
const uint32_t kCodes = Flags({F::fc0, F::fc1, F::fc2, F::fc3});

constexpr uint16_t kEmptyIndexes[] = {18,  21,  24,  27,  75,  78,  81,  84,  177, 180, 183, 186,
                                      285, 288, 291, 294, 318, 321, 332, 335, 338, 341, 344, 347,
                                      350, 353, 611, 614, 617, 620, 671, 674, 728, 731, 734, 737};

bool IsEmpty(const mirex_simple_flags_t& record)
{
    return record.count == 0 && record.write_kind == 0 && record.read == 0 && record.written == 0 &&
           record.undefined == 0;
}

std::vector<mirex_flag_action_t> PairsOf(const mirex_simple_flags_t& record)
{
    return {record.pairs.begin(), record.pairs.begin() + record.count};
}

class MirexFlags : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

TEST_F(MirexFlags, EveryRecordsSetsFollowItsPairs)
{
    EXPECT_TRUE(IsEmpty(mirex_simple_flags_table[0]));
    for (uint32_t index = 0; index < kMirexSimpleFlagsCount; ++index) {
        const mirex_simple_flags_t& record = mirex_simple_flags_table[index];
        uint32_t read = 0;
        uint32_t written = 0;
        uint32_t undefined = 0;
        for (const mirex_flag_action_t& pair : PairsOf(record)) {
            if (pair.action == A::tst) {
                read |= Bit(pair.flag);
            } else {
                written |= Bit(pair.flag);
                undefined |= pair.action == A::u ? Bit(pair.flag) : 0;
            }
        }
        EXPECT_EQ(record.read, read) << index;
        EXPECT_EQ(record.written, written) << index;
        EXPECT_EQ(record.undefined, undefined) << index;
        EXPECT_NE(record.write_kind, kMirexFlagsMayWrite | kMirexFlagsMustWrite) << index;
        EXPECT_LE(record.count, 20) << index;
        if (record.count == 0) {
            EXPECT_TRUE(IsEmpty(record)) << index;
        }
    }
    for (const uint16_t index : kEmptyIndexes) {
        EXPECT_TRUE(IsEmpty(mirex_simple_flags_table[index])) << index;
    }

    // Invalid flags and actions are stored but change no set.
    mirex_simple_flags_t record{};
    mirex_flags_add_action(record, F::INVALID, A::mod);
    mirex_flags_add_action(record, F::cf, A::INVALID);
    mirex_flags_add_action(record, F::LAST, A::u);
    EXPECT_EQ(record.count, 3);
    EXPECT_EQ(record.read | record.written | record.undefined, 0u);
    mirex_flag_set_t set = 0;
    mirex_flag_set_add(set, static_cast<F>(40));
    mirex_flag_set_add(set, F::nt);
    EXPECT_EQ(set, 1u << 13);
}

TEST_F(MirexFlags, ComplexRecordsChooseBetweenNeighbouringRecords)
{
    uint32_t immediate = 0;
    uint32_t repeat = 0;
    for (const mirex_complex_flags_t& complex : mirex_complex_flags_table) {
        if (complex.kind == 0) {
            EXPECT_EQ(complex.cases, decltype(complex.cases){});
            continue;
        }
        const auto& c = complex.cases;
        if (complex.kind == kMirexFlagsDependOnImmediate) {
            ++immediate;
            EXPECT_EQ(c[0], 0);
            EXPECT_EQ(c[2], c[1] + 1);
            EXPECT_EQ(c[3] | c[4], 0);
            EXPECT_TRUE(std::ranges::find(kEmptyIndexes, c[1] - 1) != std::end(kEmptyIndexes)) << c[1];
            // A count of 1 defines OF; any other count leaves it undefined; nothing else differs.
            auto one = PairsOf(mirex_simple_flags_table[c[1]]);
            auto other = PairsOf(mirex_simple_flags_table[c[2]]);
            ASSERT_EQ(one.size(), other.size()) << c[1];
            for (size_t p = 0; p < one.size(); ++p) {
                if (one[p].flag == F::of) {
                    EXPECT_EQ(one[p].action, A::mod) << c[1];
                    EXPECT_EQ(other[p].action, A::u) << c[1];
                } else {
                    EXPECT_TRUE(one[p] == other[p]) << c[1] << " pair " << p;
                }
            }
            EXPECT_EQ(mirex_simple_flags_table[c[1]].write_kind, kMirexFlagsMustWrite);
            EXPECT_EQ(mirex_simple_flags_table[c[2]].write_kind, kMirexFlagsMustWrite);
        } else {
            ASSERT_EQ(complex.kind, kMirexFlagsDependOnRep);
            ++repeat;
            EXPECT_EQ(c[0] | c[1] | c[2], 0);
            EXPECT_EQ(c[4], c[3] + 1);
            const mirex_simple_flags_t& with = mirex_simple_flags_table[c[3]];
            const mirex_simple_flags_t& without = mirex_simple_flags_table[c[4]];
            EXPECT_EQ(with.write_kind, kMirexFlagsMayWrite) << c[3];
            EXPECT_EQ(without.write_kind, kMirexFlagsMustWrite) << c[4];
            EXPECT_EQ(with.read, Flags({F::df, F::zf})) << c[3];
            EXPECT_EQ(without.read, Bit(F::df)) << c[4];
            EXPECT_EQ(with.written, without.written) << c[3];
        }
    }
    EXPECT_GT(immediate, 0u);
    EXPECT_GT(repeat, 0u);
    // The first repeat-dependent record holds the cases at 137 and 138.
    const auto first_repeat =
        std::ranges::find(mirex_complex_flags_table, kMirexFlagsDependOnRep, &mirex_complex_flags_t::kind);
    ASSERT_NE(first_repeat, mirex_complex_flags_table.end());
    EXPECT_EQ(first_repeat->cases[3], 137);
    const auto first_immediate =
        std::ranges::find(mirex_complex_flags_table, kMirexFlagsDependOnImmediate, &mirex_complex_flags_t::kind);
    EXPECT_EQ(first_immediate->cases[1], 19);
}

struct SRow {
    uint16_t index;
    uint32_t write_kind;
    std::vector<mirex_flag_action_t> pairs;
};

TEST_F(MirexFlags, SampleRowsStandAtTheirIndexes)
{
    constexpr uint32_t W = kMirexFlagsMustWrite;
    constexpr uint32_t w = kMirexFlagsMayWrite;
    const auto all = [](A action) {
        std::vector<mirex_flag_action_t> pairs;
        for (const F flag : {F::of, F::sf, F::zf, F::af, F::pf, F::cf}) {
            pairs.push_back({flag, action});
        }
        return pairs;
    };
    const std::vector<SRow> rows = {
        {1,
         W,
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
          {F::cf, A::pop}}},
        {4, W, {{F::fc0, A::mod}, {F::fc1, A::mod}, {F::fc2, A::mod}, {F::fc3, A::mod}}},
        {6, W, {{F::fc0, A::u}, {F::fc1, A::mod}, {F::fc2, A::u}, {F::fc3, A::u}}},
        {8, 0, {{F::iopl, A::tst}, {F::df, A::tst}}},
        {19, W, {{F::of, A::mod}, {F::cf, A::mod}}},
        {20, W, {{F::of, A::u}, {F::cf, A::mod}}},
        {96, W, all(A::mod)},
        {124, W, {{F::sf, A::tst}, {F::zf, A::tst}, {F::af, A::tst}, {F::pf, A::tst}, {F::cf, A::tst}}},
        {137,
         w,
         {{F::of, A::mod},
          {F::df, A::tst},
          {F::sf, A::mod},
          {F::zf, A::mod},
          {F::zf, A::tst},
          {F::af, A::mod},
          {F::pf, A::mod},
          {F::cf, A::mod}}},
        {138,
         W,
         {{F::of, A::mod},
          {F::df, A::tst},
          {F::sf, A::mod},
          {F::zf, A::mod},
          {F::af, A::mod},
          {F::pf, A::mod},
          {F::cf, A::mod}}},
        {239, W, {{F::df, A::one}}},
        {241,
         W,
         {{F::of, A::zero}, {F::sf, A::mod}, {F::zf, A::mod}, {F::af, A::u}, {F::pf, A::mod}, {F::cf, A::zero}}},
        {408, W, {{F::df, A::zero}}},
        {679, W, {{F::sf, A::ah}, {F::zf, A::ah}, {F::af, A::ah}, {F::pf, A::ah}, {F::cf, A::ah}}},
    };
    for (const SRow& row : rows) {
        const mirex_simple_flags_t& record = mirex_simple_flags_table[row.index];
        EXPECT_EQ(record.write_kind, row.write_kind) << row.index;
        EXPECT_TRUE(PairsOf(record) == row.pairs) << row.index;
    }

    const mirex_simple_flags_t& popf = mirex_simple_flags_table[1];
    EXPECT_NE(popf.read & popf.written & Bit(F::iopl), 0u);
    const mirex_simple_flags_t& fpu = mirex_simple_flags_table[6];
    EXPECT_EQ(fpu.written, kCodes);
    EXPECT_EQ(fpu.undefined, Flags({F::fc0, F::fc2, F::fc3}));

    // The interrupt return pops every system and arithmetic flag and also tests vm, nt and iopl.
    const mirex_simple_flags_t& iret = mirex_simple_flags_table[586];
    EXPECT_EQ(iret.count, 20);
    EXPECT_EQ(iret.read, Flags({F::vm, F::nt, F::iopl}));
    EXPECT_EQ(iret.written, Flags({F::id, F::vip, F::vif, F::ac, F::vm, F::rf, F::nt, F::iopl, F::of, F::df, F::if_,
                                   F::tf, F::sf, F::zf, F::af, F::pf, F::cf}));
    for (const mirex_flag_action_t& pair : PairsOf(iret)) {
        EXPECT_TRUE(pair.action == A::pop || pair.action == A::tst);
    }
}

// Binds the request as an encode would and gives the number of the form its class chose; 0 when it does not bind.
uint16_t BoundForm(CRequest request)
{
    mirex_encode_state_t state{};
    std::array<uint8_t, 15> output{};
    state.length = static_cast<uint32_t>(output.size());
    mirex_encoder_request_t& r = request.Get();
    r.output = output.data();
    r.state = &state;
    const bool bound = mirex_encode_bind_phase(r);
    r.state = nullptr;
    return bound ? state.form : 0;
}

// Which record of a form: its own, or a case of its complex record (numbered as the complex cases are).
enum class ECase { Plain, Immediate1, OtherImmediate, WithRep, WithoutRep };

struct SKnownForm {
    const char* name;
    CRequest request;
    ECase which;
    uint32_t write_kind;
    uint32_t read;
    uint32_t written;
    uint32_t undefined;
};

TEST_F(MirexFlags, WellKnownFormsCarryTheirDocumentedEffects)
{
    constexpr uint32_t W = kMirexFlagsMustWrite;
    constexpr uint32_t w = kMirexFlagsMayWrite;
    const uint32_t cf = Bit(F::cf);
    const uint32_t df = Bit(F::df);
    const uint32_t of = Bit(F::of);
    const uint32_t af = Bit(F::af);
    const uint32_t none = 0;
    const auto mem = [](I iclass, uint32_t bytes) { return CRequest(iclass).Mem(R::RAX, R::INVALID, 1, 0, 0, bytes); };
    const std::vector<SKnownForm> forms = {
        {"add eax, ebx", CRequest(I::ADD).Reg(R::EAX).Reg(R::EBX), ECase::Plain, W, none, kStatus, none},
        {"adc eax, ecx", CRequest(I::ADC).Reg(R::EAX).Reg(R::ECX), ECase::Plain, W, cf, kStatus, none},
        {"sbb [rax], ecx", mem(I::SBB, 4).Reg(R::ECX), ECase::Plain, W, cf, kStatus, none},
        {"and [rax], ecx", mem(I::AND, 4).Reg(R::ECX), ECase::Plain, W, none, kStatus, af},
        {"test eax, ecx", CRequest(I::TEST).Reg(R::EAX).Reg(R::ECX), ECase::Plain, W, none, kStatus, af},
        {"inc dword [rax]", mem(I::INC, 4), ECase::Plain, W, none, kStatus & ~cf, none},
        {"neg ecx", CRequest(I::NEG).Reg(R::ECX), ECase::Plain, W, none, kStatus, none},
        {"imul eax, ecx", CRequest(I::IMUL).Reg(R::EAX).Reg(R::ECX), ECase::Plain, W, none, kStatus,
         Flags({F::sf, F::zf, F::af, F::pf})},
        {"div ecx", CRequest(I::DIV).Reg(R::ECX), ECase::Plain, W, none, kStatus, kStatus},
        {"bts eax, ecx", CRequest(I::BTS).Reg(R::EAX).Reg(R::ECX), ECase::Plain, W, none, kStatus, kStatus & ~cf},
        {"bsf eax, ecx", CRequest(I::BSF).Reg(R::EAX).Reg(R::ECX), ECase::Plain, W, none, kStatus,
         kStatus & ~Bit(F::zf)},
        {"popcnt eax, ecx", CRequest(I::POPCNT).Reg(R::EAX).Reg(R::ECX), ECase::Plain, W, none, kStatus, none},
        {"lzcnt eax, ecx", CRequest(I::LZCNT).Reg(R::EAX).Reg(R::ECX), ECase::Plain, W, none, kStatus,
         Flags({F::of, F::sf, F::af, F::pf})},
        {"cmpxchg8b [rax]", mem(I::CMPXCHG8B, 8), ECase::Plain, W, none, Bit(F::zf), none},
        {"shl eax, cl", CRequest(I::SHL).Reg(R::EAX).Reg(R::CL), ECase::Plain, w, none, kStatus, of | af},
        {"shl eax, 1", CRequest(I::SHL).Reg(R::EAX).UImm(1, 8), ECase::Immediate1, W, none, kStatus, af},
        {"shl eax, 5", CRequest(I::SHL).Reg(R::EAX).UImm(5, 8), ECase::OtherImmediate, W, none, kStatus, of | af},
        {"rol byte [rax], 3", mem(I::ROL, 1).UImm(3, 8), ECase::OtherImmediate, W, none, of | cf, of},
        {"rcr byte [rax], cl", mem(I::RCR, 1).Reg(R::CL), ECase::Plain, w, cf, of | cf, of},
        {"rcl r12, 1", CRequest(I::RCL).Size(64).Reg(R::R12).UImm(1, 8), ECase::Immediate1, W, cf, of | cf, none},
        {"shrd r15, r8, 5", CRequest(I::SHRD).Size(64).Reg(R::R15).Reg(R::R8).UImm(5, 8), ECase::OtherImmediate, W,
         none, kStatus, of | af},
        {"shld eax, edx, cl", CRequest(I::SHLD).Reg(R::EAX).Reg(R::EDX).Reg(R::CL), ECase::Plain, w, none, kStatus,
         of | af},
        {"jnbe rel32", CRequest(I::JNBE).Branch(0x100, 4), ECase::Plain, 0, Flags({F::cf, F::zf}), none, none},
        {"jl rel8", CRequest(I::JL).Branch(4, 1), ECase::Plain, 0, Flags({F::sf, F::of}), none, none},
        {"setle al", CRequest(I::SETLE).Reg(R::AL), ECase::Plain, 0, Flags({F::zf, F::sf, F::of}), none, none},
        {"cmovp eax, ecx", CRequest(I::CMOVP).Reg(R::EAX).Reg(R::ECX), ECase::Plain, 0, Bit(F::pf), none, none},
        {"loopne", CRequest(I::LOOPNE).Size(64).Branch(4, 1), ECase::Plain, 0, Bit(F::zf), none, none},
        {"cmpsb", CRequest(I::CMPSB), ECase::WithoutRep, W, df, kStatus, none},
        {"repe cmpsq", CRequest(I::CMPSQ).Size(64).Rep(), ECase::WithRep, w, df | Bit(F::zf), kStatus, none},
        {"rep movsq", CRequest(I::MOVSQ).Size(64).Rep(), ECase::Plain, 0, df, none, none},
        {"insb", CRequest(I::INSB), ECase::Plain, 0, Flags({F::iopl, F::df}), none, none},
        {"std", CRequest(I::STD), ECase::Plain, W, none, df, none},
        {"cli", CRequest(I::CLI), ECase::Plain, W, Bit(F::iopl), Bit(F::if_), none},
        {"cmc", CRequest(I::CMC), ECase::Plain, W, cf, cf, none},
        {"sahf", CRequest(I::SAHF), ECase::Plain, W, none, kStatus & ~of, none},
        {"pushfq", CRequest(I::PUSHFQ).Size(64), ECase::Plain, 0,
         Flags({F::of, F::df, F::if_, F::tf, F::sf, F::zf, F::af, F::pf, F::cf}), none, none},
        {"comiss xmm0, xmm1", CRequest(I::COMISS).Reg(R::XMM0).Reg(R::XMM1), ECase::Plain, W, none, kStatus, none},
        {"vucomisd xmm2, [rax]", CRequest(I::VUCOMISD).Reg(R::XMM2).Mem(R::RAX, R::INVALID, 1, 0, 0, 8), ECase::Plain,
         W, none, kStatus, none},
        {"ptest xmm0, xmm1", CRequest(I::PTEST).Reg(R::XMM0).Reg(R::XMM1), ECase::Plain, W, none, kStatus, none},
        {"vptest ymm0, ymm1", CRequest(I::VPTEST).Reg(R::YMM0).Reg(R::YMM1), ECase::Plain, W, none, kStatus, none},
        {"pcmpistri xmm0, xmm1, 0", CRequest(I::PCMPISTRI).Reg(R::XMM0).Reg(R::XMM1).UImm(0, 8), ECase::Plain, W, none,
         kStatus, none},
        {"fadd st0, st3", CRequest(I::FADD).Reg(R::ST0).Reg(R::ST3), ECase::Plain, W, none, kCodes,
         Flags({F::fc0, F::fc2, F::fc3})},
        {"fcom st0, st1", CRequest(I::FCOM).Reg(R::ST0).Reg(R::ST1), ECase::Plain, W, none, kCodes, none},
        {"fcomi st0, st1", CRequest(I::FCOMI).Reg(R::ST0).Reg(R::ST1), ECase::Plain, W, none,
         Flags({F::zf, F::pf, F::cf, F::fc1}), none},
        {"fcmovbe st0, st2", CRequest(I::FCMOVBE).Reg(R::ST0).Reg(R::ST2), ECase::Plain, W, Flags({F::cf, F::zf}),
         Bit(F::fc1), none},
        {"fninit", CRequest(I::FNINIT), ECase::Plain, W, none, kCodes, none},
    };
    for (const SKnownForm& known : forms) {
        const uint16_t form = BoundForm(known.request);
        ASSERT_NE(form, 0) << known.name;
        CRequest request = known.request;
        const mirex_form_flags_t place = mirex_form_flags(mirex_encoder_request_get_iclass(request.Get()), form);
        uint16_t index = place.simple;
        if (known.which == ECase::Plain) {
            EXPECT_EQ(place.complex, 0) << known.name;
        } else {
            ASSERT_NE(place.complex, 0) << known.name;
            EXPECT_EQ(place.simple, 0) << known.name;
            const mirex_complex_flags_t& complex = mirex_complex_flags_table[place.complex - 1];
            const bool immediate = known.which == ECase::Immediate1 || known.which == ECase::OtherImmediate;
            EXPECT_EQ(complex.kind, immediate ? kMirexFlagsDependOnImmediate : kMirexFlagsDependOnRep) << known.name;
            index = complex.cases[static_cast<uint32_t>(known.which)];
        }
        ASSERT_NE(index, 0) << known.name;
        const mirex_simple_flags_t& record = mirex_simple_flags_table[index];
        EXPECT_EQ(record.write_kind, known.write_kind) << known.name;
        EXPECT_EQ(record.read, known.read) << known.name;
        EXPECT_EQ(record.written, known.written) << known.name;
        EXPECT_EQ(record.undefined, known.undefined) << known.name;
    }

    // Forms that touch no flag, and forms past a class's last, have no record.
    EXPECT_NE(BoundForm(CRequest(I::MOV).Reg(R::EAX).Reg(R::ECX)), 0);
    for (const auto& [iclass, form] : {std::pair{I::MOV, 1}, {I::ADDPS, 1}, {I::ADD, 15}, {I::SHL, 9}, {I::CMPSB, 3}}) {
        const mirex_form_flags_t place = mirex_form_flags(iclass, static_cast<uint16_t>(form));
        EXPECT_EQ(place.simple | place.complex, 0) << mirex_iclass_name(iclass) << " " << form;
    }
}

} // namespace
