// Assembly's last steps: jump shortening and dropping, constants, far targets, the data table and the failures.
#include "emitter_testing.h"

#include "encoder/code_writer.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace EncoderTest;

namespace {

constexpr uint8_t kNearJump = 0xE9;
constexpr uint8_t kShortJump = 0xEB;

uint16_t Label16(uint32_t label)
{
    return static_cast<uint16_t>(label);
}

// Queues exactly `bytes` bytes (at least 2) of long NOPs.
void Pad(IEncoder& encoder, uint32_t bytes)
{
    using Form = InstructionNode* (IEncoder::*)();
    constexpr Form kNops[] = {nullptr,         nullptr,         &IEncoder::NOP2, &IEncoder::NOP3, &IEncoder::NOP4,
                              &IEncoder::NOP5, &IEncoder::NOP6, &IEncoder::NOP7, &IEncoder::NOP8, &IEncoder::NOP9};
    while (bytes >= 11) {
        encoder.NOP9();
        bytes -= 9;
    }
    if (bytes == 10) {
        encoder.NOP5();
        encoder.NOP5();
    } else {
        (encoder.*kNops[bytes])();
    }
}

struct SJumpCase {
    bool conditional;
    bool forward;
    uint32_t padding;
    bool shortens;
};

// A forward jump is shortened when its target fits a byte measured before the jump itself shrinks: up to 129 bytes
// after a jump's first byte, 130 after a conditional one's; backward up to 126 and 125 bytes before.
TEST(CodeWriter, JumpsBecomeShortExactlyWithinReach)
{
    const SJumpCase cases[] = {
        {false, true, 124, true}, {false, true, 125, false}, {false, false, 126, true}, {false, false, 127, false},
        {true, true, 124, true},  {true, true, 125, false},  {true, false, 125, true},  {true, false, 126, false},
    };
    for (const SJumpCase& test : cases) {
        for (bool shorten : {true, false}) {
            CEncoder encoder(LegacyInstructionTable);
            JitCodeBlock block;
            encoder.SetBranchOptions(shorten, true);
            const uint32_t label = encoder.NewLabel();
            auto jump = [&] {
                test.conditional ? encoder.JZ(encoder.JumpLabel(Label16(label)))
                                 : encoder.JMP(encoder.JumpLabel(Label16(label)));
            };
            if (!test.forward) {
                encoder.BindLabel(label);
            }
            Pad(encoder, test.forward ? 0 + 2 : test.padding);
            const uint64_t jumpStart = test.forward ? 2 : test.padding;
            jump();
            if (test.forward) {
                Pad(encoder, test.padding);
                encoder.BindLabel(label);
            }
            encoder.RET_NEAR();
            const std::vector<uint8_t> code = AssembledCode(encoder, block);
            const bool isShort = shorten && test.shortens;
            const uint32_t nearLength = test.conditional ? 6 : 5;
            const uint32_t jumpLength = isShort ? 2 : nearLength;
            const std::string what = std::string(test.conditional ? "jz " : "jmp ") +
                                     (test.forward ? "forward " : "back ") + std::to_string(test.padding) +
                                     (shorten ? " shortening" : " kept");
            ASSERT_EQ(code.size(), (test.forward ? 2 : 0) + test.padding + jumpLength + 1) << what;
            const uint8_t opcode = code[jumpStart];
            if (isShort) {
                EXPECT_EQ(opcode, test.conditional ? 0x74 : kShortJump) << what;
            } else {
                EXPECT_EQ(opcode, test.conditional ? 0x0F : kNearJump) << what;
            }
            // The displacement reaches the label: right before the RET going forward, at the start going back.
            const int64_t end = static_cast<int64_t>(jumpStart + jumpLength);
            int64_t displacement = 0;
            if (isShort) {
                displacement = static_cast<int8_t>(code[jumpStart + 1]);
            } else {
                int32_t field = 0;
                std::memcpy(&field, &code[jumpStart + nearLength - 4], sizeof(field));
                displacement = field;
            }
            const int64_t target = test.forward ? static_cast<int64_t>(code.size()) - 1 : 0;
            EXPECT_EQ(end + displacement, target) << what;
        }
    }
}

TEST(CodeWriter, AboveOrNotBelowOrEqualKeepsItsNearForm)
{
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock block;
    const uint32_t label = encoder.NewLabel();
    encoder.JNBE(encoder.JumpLabel(Label16(label)));
    encoder.JNZ(encoder.JumpLabel(Label16(label)));
    encoder.NOP2();
    encoder.BindLabel(label);
    const std::vector<uint8_t> code = AssembledCode(encoder, block);
    EXPECT_EQ(code, (std::vector<uint8_t>{0x0F, 0x87, 4, 0, 0, 0, 0x75, 2, 0x66, 0x90}));
}

TEST(CodeWriter, JumpsToTheNextInstructionAreDroppedWhenAllowed)
{
    for (bool drop : {true, false}) {
        CEncoder encoder(LegacyInstructionTable);
        JitCodeBlock block;
        encoder.SetBranchOptions(true, drop);
        const uint32_t skip = encoder.NewLabel();
        const uint32_t back = encoder.NewLabel();
        encoder.BindLabel(back);
        encoder.JMP(encoder.JumpLabel(Label16(skip)));
        encoder.BindLabel(skip);
        encoder.JNZ(encoder.JumpLabel(Label16(back)));
        encoder.CALL_NEAR(encoder.CallLabel(Label16(skip)));
        const std::vector<uint8_t> code = AssembledCode(encoder, block);
        if (drop) {
            EXPECT_EQ(code, (std::vector<uint8_t>{0x75, 0xFE, 0xE8, 0xF9, 0xFF, 0xFF, 0xFF}));
        } else {
            EXPECT_EQ(code, (std::vector<uint8_t>{kShortJump, 0, 0x75, 0xFC, 0xE8, 0xF9, 0xFF, 0xFF, 0xFF}));
        }
    }
}

TEST(CodeWriter, AnUnboundLabelFailsTheAssembly)
{
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock block;
    encoder.JMP(encoder.JumpLabel(Label16(encoder.NewLabel())));
    try {
        (void)encoder.Assemble(block);
        ADD_FAILURE() << "assembled a jump to nowhere";
    } catch (const EResultCode& failure) {
        EXPECT_EQ(failure.Code(), kResultFail);
    }
}

// Requests the encoder cannot take fail with E_FAIL before any of their bytes reach the code.
TEST(CodeWriter, ImpossibleInstructionsFailAndEmitNothing)
{
    struct SCase {
        const char* what;
        std::function<void(IEncoder&)> queue;
    };
    const SCase cases[] = {
        {"RSP as index", [](IEncoder& e) { e.MOV(e.Gpr64(0), e.Mem(0, 4, 0, 0, 64)); }},
        {"mixed widths", [](IEncoder& e) { e.ADD(e.Gpr32(0), e.Gpr64(1)); }},
        {"LOCK on a register move",
         [](IEncoder& e) {
             e.LOCK();
             e.MOV(e.Gpr32(0), e.Gpr32(1));
         }},
        {"YMM on a legacy SSE form", [](IEncoder& e) { e.ADDPS(e.Ymm(1), e.Ymm(2)); }},
        {"no register", [](IEncoder& e) { e.ADD(e.Gpr64(255), e.Gpr64(1)); }},
        {"an unknown number",
         [](IEncoder& e) { e.Emit(kEncoderInstructionCount, e.Gpr64(0), nullptr, nullptr, nullptr); }},
    };
    for (const SCase& test : cases) {
        CEncoder encoder(LegacyInstructionTable);
        JitCodeBlock block;
        encoder.ADD(encoder.Gpr32(0), encoder.Gpr32(1));
        test.queue(encoder);
        try {
            (void)encoder.Assemble(block);
            ADD_FAILURE() << test.what << " was encoded";
        } catch (const EResultCode& failure) {
            EXPECT_EQ(failure.Code(), kResultFail) << test.what;
        }
        EXPECT_EQ(encoder.Writer().BytesWritten(), 2u) << test.what;
    }
}

using AddConstants = void(ZOQ_MS_ABI*)(float* out);

// Each distinct constant is placed once, from the next 32-byte boundary after the code, and holds its value twice.
TEST(CodeWriter, ConstantsArePlacedOnceBehindTheCode)
{
    for (const InstructionTable* table : {&LegacyInstructionTable, &VexInstructionTable}) {
        if (table == &VexInstructionTable && !__builtin_cpu_supports("avx")) {
            continue;
        }
        CEncoder encoder(*table);
        JitCodeBlock block;
        const float first[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        const float second[4] = {0.5f, 0.25f, 0.125f, 8.0f};
        encoder.MOVUPS(encoder.Xmm(0), encoder.MemConstant(first, 128));
        encoder.ADDPS(encoder.Xmm(0), encoder.MemConstant(second, 128));
        encoder.ADDPS(encoder.Xmm(0), encoder.MemConstant(first, 128));
        encoder.MOVUPS(encoder.MemBaseDisp(1, 0, 128), encoder.Xmm(0));
        encoder.RET_NEAR();
        ASSERT_EQ(encoder.Assemble(block), 0u);
        float out[4] = {};
        reinterpret_cast<AddConstants>(block.GetCode())(out);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(out[lane], 2 * first[lane] + second[lane]);
        }
        const uint8_t* code = block.GetCode();
        const uint64_t placed = (block.GetCodeSize() + 31) & ~uint64_t{31};
        ASSERT_EQ(reinterpret_cast<uint64_t>(code) % 32, 0u);
        EXPECT_EQ(std::memcmp(code + placed, first, 16), 0);
        EXPECT_EQ(std::memcmp(code + placed + 16, first, 16), 0);
        EXPECT_EQ(std::memcmp(code + placed + 32, second, 16), 0);
        EXPECT_EQ(std::memcmp(code + placed + 48, second, 16), 0);
        EXPECT_EQ(encoder.Writer().Fixups().size(), 3u);
    }
}

extern "C" ZOQ_MS_ABI uint64_t TripleAndAddOne(uint64_t value)
{
    return value * 3 + 1;
}

using Unary = uint64_t(ZOQ_MS_ABI*)(uint64_t);

void QueueCallThroughAbsolute(IEncoder& encoder, uint64_t target)
{
    encoder.SUB(encoder.Gpr64(4), encoder.Imm(40));
    encoder.CALL_NEAR(encoder.AbsoluteTarget64(target));
    encoder.MOV(encoder.Gpr64(1), encoder.Gpr64(0));
    encoder.CALL_NEAR(encoder.AbsoluteTarget64(target));
    encoder.ADD(encoder.Gpr64(4), encoder.Imm(40));
    encoder.RET_NEAR();
}

uint64_t TwiceTripledPlusOne(uint64_t value)
{
    return TripleAndAddOne(TripleAndAddOne(value));
}

// Where the call at the offset goes.
const uint8_t* CallTarget(const uint8_t* code, uint64_t offset)
{
    EXPECT_EQ(code[offset], 0xE8);
    int32_t displacement = 0;
    std::memcpy(&displacement, code + offset + 1, sizeof(displacement));
    return code + offset + 5 + displacement;
}

// A call to an address beyond the reach of 32 bits goes through one jump stub; a near one is direct.
TEST(CodeWriter, FarTargetsShareAJumpStubAndNearOnesAreDirect)
{
    constexpr uint64_t kFirstCall = 4;
    constexpr uint64_t kSecondCall = 12;
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock far;
    const auto target = reinterpret_cast<uint64_t>(&TripleAndAddOne);
    QueueCallThroughAbsolute(encoder, target);
    ASSERT_EQ(encoder.Assemble(far), 0u);
    EXPECT_EQ(reinterpret_cast<Unary>(far.GetCode())(5), TwiceTripledPlusOne(5));

    const auto here = reinterpret_cast<uint64_t>(far.GetCode());
    const uint64_t distance = here > target ? here - target : target - here;
    const uint8_t* stub = far.GetCode() + ((far.GetCodeSize() + 31) & ~uint64_t{31});
    if (distance >= (uint64_t{1} << 31)) {
        EXPECT_EQ(CallTarget(far.GetCode(), kFirstCall), stub);
        EXPECT_EQ(CallTarget(far.GetCode(), kSecondCall), stub);
        EXPECT_EQ(stub[0], 0xFF);
        EXPECT_EQ(stub[1], 0x25);
        uint64_t address = 0;
        std::memcpy(&address, stub + 8, sizeof(address));
        EXPECT_EQ(address, target);
    } else {
        EXPECT_EQ(reinterpret_cast<uint64_t>(CallTarget(far.GetCode(), kFirstCall)), target);
    }

    // Code in executable memory lies near other code there: the calls need no stub.
    JitCodeBlock nearBlock;
    encoder.Reset(0, 0);
    QueueCallThroughAbsolute(encoder, reinterpret_cast<uint64_t>(far.GetCode()));
    ASSERT_EQ(encoder.Assemble(nearBlock), 0u);
    EXPECT_EQ(reinterpret_cast<Unary>(nearBlock.GetCode())(1), TwiceTripledPlusOne(TwiceTripledPlusOne(1)));
    EXPECT_EQ(CallTarget(nearBlock.GetCode(), kFirstCall), far.GetCode());
    EXPECT_EQ(CallTarget(nearBlock.GetCode(), kSecondCall), far.GetCode());
}

// Where a call through an absolute fix-up leads: its target, or the address that the jump stub it reaches holds.
// Stubs lie in the block behind the code (within `blockBytes` of its start); nothing else is read.
uint64_t CallDestination(const uint8_t* code, uint64_t offset, uint64_t blockBytes)
{
    const uint8_t* landing = CallTarget(code, offset);
    if (landing < code || landing >= code + blockBytes) {
        return reinterpret_cast<uint64_t>(landing);
    }
    EXPECT_EQ(landing[0], 0xFF);
    EXPECT_EQ(landing[1], 0x25);
    int32_t pointer = 0;
    std::memcpy(&pointer, landing + 2, sizeof(pointer));
    uint64_t address = 0;
    std::memcpy(&address, landing + 6 + pointer, sizeof(address));
    return address;
}

// A target that lies within 2^31 bytes of a call's first byte may still lie beyond what the call's displacement,
// measured from the call's end, can express; such a call reaches its target through a stub all the same. The
// targets are never run, so they need not be mapped.
TEST(CodeWriter, CallsAtTheEdgeOfReachStillReachTheirTargets)
{
    constexpr uint64_t kReach = uint64_t{1} << 31;
    constexpr uint8_t kCall[] = {0xE8, 0, 0, 0, 0};
    JitCodeBlock block;
    CCodeWriter writer;
    // Room for the stubs from the start, so that the code does not move once the targets are chosen.
    ASSERT_EQ(writer.Begin(block, 30), 0u);
    const auto code = reinterpret_cast<uint64_t>(block.GetCode());
    if (code < 2 * kReach || code > ~uint64_t{0} - 2 * kReach) {
        GTEST_SKIP() << "the code lies too close to an end of the address space";
    }
    constexpr uint64_t kBlockBytes = 256;
    const uint64_t targets[] = {code - (kReach - 1), code + 5 + kReach - 1, code + 10 + 1000};
    for (const uint64_t target : targets) {
        writer.AddAbsoluteFixup(target);
        writer.Append(kCall, sizeof(kCall));
    }
    writer.Finish(block);
    ASSERT_EQ(reinterpret_cast<uint64_t>(block.GetCode()), code);
    ASSERT_EQ(block.GetCodeSize(), 15u);
    for (uint32_t call = 0; call < std::size(targets); ++call) {
        EXPECT_EQ(CallDestination(block.GetCode(), 5 * call, kBlockBytes), targets[call]) << "call " << call;
    }
    EXPECT_EQ(reinterpret_cast<uint64_t>(CallTarget(block.GetCode(), 10)), targets[2]) << "a near target is direct";
}

TEST(CodeWriter, DataTablesWidenTheirRows)
{
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock block;
    const uint32_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8};
    encoder.SetDataTable(rows, sizeof(rows), 4, true);
    encoder.AttachDataTable(block);
    ASSERT_EQ(block.GetConstantSize(), 8u * 16);
    EXPECT_EQ(block.GetConstantData() % 32, 0u);
    const auto* table = reinterpret_cast<const uint32_t*>(block.GetConstantData());
    const std::vector<uint32_t> expected = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
                                            5, 6, 5, 6, 5, 6, 5, 6, 7, 8, 7, 8, 7, 8, 7, 8};
    EXPECT_EQ(std::vector<uint32_t>(table, table + 32), expected);

    encoder.SetDataTable(rows, sizeof(rows), 1, false);
    encoder.AttachDataTable(block);
    EXPECT_EQ(block.GetConstantSize(), 32u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(block.GetConstantData()), rows, sizeof(rows)), 0);

    // A table replaced or given up before it is attached is freed (the leak checker watches this).
    encoder.SetDataTable(rows, sizeof(rows), 2, false);
    encoder.SetDataTable(rows, sizeof(rows), 3, false);
    encoder.Reset(0, 0);
    encoder.AttachDataTable(block);
    EXPECT_EQ(block.GetConstantSize(), 0u);
    EXPECT_EQ(block.GetConstantData(), 0u);
}

} // namespace
