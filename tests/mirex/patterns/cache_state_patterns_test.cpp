#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

constexpr auto k32 = EDisassemblyMode::Bits32;

class MirexCacheStatePatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

CRequest Area(I iclass, uint32_t bytes, mirex_machine_state_t machine = kMode64)
{
    const R base = machine.machine_mode == kMode64.machine_mode ? R::R12 : R::EAX;
    return CRequest(iclass, machine).Mem(base, R::INVALID, 1, 0x40, 1, bytes);
}

TEST_F(MirexCacheStatePatterns, FormsReadBack)
{
    ExpectFormsReadBack({
        {"invd", [] { return CRequest(I::INVD); }},
        {"wbinvd", [] { return CRequest(I::WBINVD); }},
        {"monitor %rax,%ecx,%edx", [] { return CRequest(I::MONITOR); }},
        {"mwait %eax,%ecx", [] { return CRequest(I::MWAIT); }},
        {"lfence", [] { return CRequest(I::LFENCE); }},
        {"mfence", [] { return CRequest(I::MFENCE); }},
        {"sfence", [] { return CRequest(I::SFENCE); }},
        {"pause", [] { return CRequest(I::PAUSE); }},
        {"pause", [] { return CRequest(I::PAUSE, kMode32); }, k32},
        {"clflush 0x40(%r12)", [] { return Area(I::CLFLUSH, 64); }},
        {"prefetchnta 0x40(%r12)", [] { return Area(I::PREFETCHNTA, 64); }},
        {"prefetcht0 0x40(%r12)", [] { return Area(I::PREFETCHT0, 64); }},
        {"prefetcht1 0x40(%r12)", [] { return Area(I::PREFETCHT1, 64); }},
        {"prefetcht2 0x40(%r12)", [] { return Area(I::PREFETCHT2, 64); }},
        {"prefetch 0x40(%r12)", [] { return Area(I::PREFETCH_EXCLUSIVE, 64); }},
        {"prefetchw 0x40(%r12)", [] { return Area(I::PREFETCH_MODIFIED, 64); }},
        {"fxsave 0x40(%r12)", [] { return Area(I::FXSAVE, 512); }},
        {"fxrstor 0x40(%r12)", [] { return Area(I::FXRSTOR, 512); }},
        {"fxsave64 0x40(%r12)", [] { return Area(I::FXSAVE64, 512); }},
        {"fxrstor64 0x40(%r12)", [] { return Area(I::FXRSTOR64, 512); }},
        {"xsave 0x40(%r12)", [] { return Area(I::XSAVE, 576); }},
        {"xrstor 0x40(%r12)", [] { return Area(I::XRSTOR, 576); }},
        {"xsave64 0x40(%r12)", [] { return Area(I::XSAVE64, 576); }},
        {"xrstor64 0x40(%r12)", [] { return Area(I::XRSTOR64, 576); }},
        {"xsave64 0x40(%r12)", [] { return Area(I::XSAVE, 576).Size(64); }},
        {"fxsave 0x40(%eax)", [] { return Area(I::FXSAVE, 512, kMode32); }, k32},
    });
}

// The disassembler names the third prefetch hint only by its group, so its bytes are checked: 0F 0D /2.
TEST_F(MirexCacheStatePatterns, ReservedPrefetchHint)
{
    CRequest request = Area(I::PREFETCH_RESERVED, 64);
    const SEncoded encoded = Encode(request);
    ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE);
    EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length),
              (std::vector<uint8_t>{0x41, 0x0F, 0x0D, 0x54, 0x24, 0x40}));
}

TEST_F(MirexCacheStatePatterns, ImpossibleRequestsEmitNothing)
{
    ExpectRefused({
        {"CLFLUSH of 8 bytes", [] { return Area(I::CLFLUSH, 8); }},
        {"prefetch of 32 bytes", [] { return Area(I::PREFETCHT0, 32); }},
        {"FXSAVE of 576 bytes", [] { return Area(I::FXSAVE, 576); }},
        {"XSAVE of 512 bytes", [] { return Area(I::XSAVE, 512); }},
        {"XSAVE64 in 32-bit mode", [] { return Area(I::XSAVE64, 576, kMode32); }},
        {"MONITOR with an operand", [] { return CRequest(I::MONITOR).Reg(R::RAX); }},
        {"LFENCE with an operand", [] { return Area(I::LFENCE, 64); }},
    });
}

} // namespace
