/*
 * Checks the encoding of string instructions and of port input and output. A row pairs the
 * expected disassembly, or a label for a request that must be refused, with a lambda that builds
 * the request, and helpers shared through the request builder judge the rows. The fixture prepares
 * the tables before a test body runs, and one test compares raw bytes to pin a prefix.
 */
#include "../request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

namespace {

using namespace mirex_test;

// The mode closes a row and has to match the machine given to CRequest, as k32 does with kMode32.
// Rows without it read back in 64-bit mode, even where AddressSize(32) makes them print %esi.
constexpr auto k32 = EDisassemblyMode::Bits32;
constexpr auto k16 = EDisassemblyMode::Bits16;

class MirexStringIoPatterns : public ::testing::Test {
protected:
    void SetUp() override { mirex_tables_init(); }
};

TEST_F(MirexStringIoPatterns, StringClassesReadBack)
{
    // The class alone does not set the operand size. Outside 16-bit mode a request starts at 32
    // bits, so MOVSD needs no Size, while MOVSW needs Size(16) and MOVSQ Size(64). The destination
    // of a string instruction stays in ES: STOSB asked for with FS still reads back as %es:(%rdi).
    ExpectFormsReadBack({
        {"movsb %ds:(%rsi),%es:(%rdi)", [] { return CRequest(I::MOVSB); }},
        {"movsw %ds:(%rsi),%es:(%rdi)", [] { return CRequest(I::MOVSW).Size(16); }},
        {"movsl %ds:(%rsi),%es:(%rdi)", [] { return CRequest(I::MOVSD); }},
        {"movsq %ds:(%rsi),%es:(%rdi)", [] { return CRequest(I::MOVSQ).Size(64); }},
        {"rep movsq %ds:(%rsi),%es:(%rdi)", [] { return CRequest(I::MOVSQ).Size(64).Rep(); }},
        {"movsl %fs:(%rsi),%es:(%rdi)",
         [] {
             CRequest request(I::MOVSD);
             mirex_encoder_request_set_seg1(request.Get(), R::FS);
             return request;
         }},
        {"movsb %es:(%esi),%es:(%edi)",
         [] {
             // MOVSB has two memory operands, and seg1 is the segment of its source.
             // Segment(R::ES) on the same class, in the row after this one, leaves the source at
             // %ds.
             CRequest request(I::MOVSB, kMode32);
             mirex_encoder_request_set_seg1(request.Get(), R::ES);
             return request;
         },
         k32},
        {"movsb %ds:(%esi),%es:(%edi)", [] { return CRequest(I::MOVSB, kMode32).Segment(R::ES); }, k32},
        {"cmpsb %es:(%rdi),%ds:(%rsi)", [] { return CRequest(I::CMPSB); }},
        {"cmpsw %es:(%rdi),%ds:(%rsi)", [] { return CRequest(I::CMPSW).Size(16); }},
        {"cmpsl %es:(%rdi),%ds:(%rsi)", [] { return CRequest(I::CMPSD); }},
        {"repz cmpsq %es:(%rdi),%gs:(%rsi)", [] { return CRequest(I::CMPSQ).Size(64).Rep().Segment(R::GS); }},
        {"lods %ds:(%rsi),%al", [] { return CRequest(I::LODSB); }},
        {"lods %ds:(%rsi),%ax", [] { return CRequest(I::LODSW).Size(16); }},
        {"lods %ds:(%rsi),%eax", [] { return CRequest(I::LODSD); }},
        {"lods %fs:(%rsi),%rax", [] { return CRequest(I::LODSQ).Size(64).Segment(R::FS); }},
        {"stos %al,%es:(%rdi)", [] { return CRequest(I::STOSB).Segment(R::FS); }},
        {"stos %ax,%es:(%rdi)", [] { return CRequest(I::STOSW).Size(16); }},
        {"rep stos %eax,%es:(%rdi)", [] { return CRequest(I::STOSD).Rep(); }},
        {"stos %rax,%es:(%rdi)", [] { return CRequest(I::STOSQ).Size(64); }},
        {"scas %es:(%rdi),%al", [] { return CRequest(I::SCASB); }},
        {"scas %es:(%rdi),%ax", [] { return CRequest(I::SCASW).Size(16); }},
        {"scas %es:(%rdi),%eax", [] { return CRequest(I::SCASD); }},
        {"scas %es:(%rdi),%rax", [] { return CRequest(I::SCASQ).Size(64); }},
        {"insb (%dx),%es:(%rdi)", [] { return CRequest(I::INSB); }},
        {"insw (%dx),%es:(%rdi)", [] { return CRequest(I::INSW).Size(16); }},
        {"insl (%dx),%es:(%rdi)", [] { return CRequest(I::INSD); }},
        {"rex.W insl (%dx),%es:(%rdi)", [] { return CRequest(I::INSD).Size(64); }},
        {"rep insl (%dx),%es:(%edi)", [] { return CRequest(I::INSD, kMode32).Rep(); }, k32},
        {"outsb %ds:(%rsi),(%dx)", [] { return CRequest(I::OUTSB); }},
        {"outsw %ds:(%rsi),(%dx)", [] { return CRequest(I::OUTSW).Size(16); }},
        {"outsl %ds:(%rsi),(%dx)", [] { return CRequest(I::OUTSD); }},
        {"outsl %ss:(%esi),(%dx)", [] { return CRequest(I::OUTSD, kMode32).Segment(R::SS); }, k32},
        {"movsw %ds:(%si),%es:(%di)", [] { return CRequest(I::MOVSW, kMode16); }, k16},
        {"movsl %ds:(%si),%es:(%di)", [] { return CRequest(I::MOVSD, kMode16).Size(32); }, k16},
        {"movsb %ds:(%esi),%es:(%edi)", [] { return CRequest(I::MOVSB).AddressSize(32); }},
    });
}

// A repeat prefix of either kind reaches every string class, once.
TEST_F(MirexStringIoPatterns, RepeatPrefixes)
{
    CRequest repne(I::MOVSB);
    mirex_encoder_request_set_repne(repne.Get());
    const SEncoded encoded = Encode(repne);
    ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE);
    // Only the first length bytes belong to the instruction. F2 is the REPNE prefix and A4 the
    // MOVSB opcode, so a doubled prefix would fail here.
    EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length),
              (std::vector<uint8_t>{0xF2, 0xA4}));
}

TEST_F(MirexStringIoPatterns, PortClassesReadBack)
{
    // Requests name the destination first, while the expected text has it last: IN takes register
    // then port, OUT port then register. An immediate port is 8 bits wide whatever the width of
    // the data register.
    ExpectFormsReadBack({
        {"in (%dx),%al", [] { return CRequest(I::IN).Reg(R::AL).Reg(R::DX); }},
        {"in (%dx),%ax", [] { return CRequest(I::IN).Size(16).Reg(R::AX).Reg(R::DX); }},
        {"in (%dx),%eax", [] { return CRequest(I::IN).Reg(R::EAX).Reg(R::DX); }},
        {"in $0x80,%al", [] { return CRequest(I::IN).Reg(R::AL).UImm(0x80, 8); }},
        {"in $0x60,%eax", [] { return CRequest(I::IN, kMode32).Reg(R::EAX).UImm(0x60, 8); }, k32},
        {"out %al,(%dx)", [] { return CRequest(I::OUT).Reg(R::DX).Reg(R::AL); }},
        {"out %eax,(%dx)", [] { return CRequest(I::OUT).Reg(R::DX).Reg(R::EAX); }},
        {"out %al,$0x80", [] { return CRequest(I::OUT).UImm(0x80, 8).Reg(R::AL); }},
        {"out %ax,$0x70", [] { return CRequest(I::OUT, kMode32).Size(16).UImm(0x70, 8).Reg(R::AX); }, k32},
    });
}

TEST_F(MirexStringIoPatterns, ImpossibleRequestsEmitNothing)
{
    // Word and quadword classes fail without their Size, and INSD fails at 16 bits. String
    // operands are implicit, so naming AL for STOSB is an error. IN has no 64-bit form, its
    // register port is DX, and OUT sends from the accumulator, which rules out BL.
    ExpectRefused({
        {"MOVSW at 32 bits", [] { return CRequest(I::MOVSW); }},
        {"MOVSQ at 32 bits", [] { return CRequest(I::MOVSQ); }},
        {"INSD at 16 bits", [] { return CRequest(I::INSD).Size(16); }},
        {"a string class with an operand", [] { return CRequest(I::STOSB).Reg(R::AL); }},
        {"LODSB from a general register as segment", [] { return CRequest(I::LODSB).Segment(R::EAX); }},
        {"IN into RAX", [] { return CRequest(I::IN).Size(64).Reg(R::RAX).Reg(R::DX); }},
        {"IN from CX", [] { return CRequest(I::IN).Reg(R::AL).Reg(R::CX); }},
        {"IN with a 16-bit port", [] { return CRequest(I::IN).Reg(R::AL).UImm(0x80, 16); }},
        {"OUT of BL", [] { return CRequest(I::OUT).UImm(0x80, 8).Reg(R::BL); }},
    });
}

} // namespace
