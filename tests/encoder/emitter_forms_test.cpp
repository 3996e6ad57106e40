// The emitter's methods, assembled and read back with the disassembler. The intended text is written from the
// mnemonic and the operands, never from the encoder's own tables.
#include "emitter_testing.h"

#include "tests/support/objdump_judge.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

using namespace EncoderTest;

namespace {

// Hardware register numbers: the low three bits go into ModRM or SIB and bit 3 into a REX or VEX
// prefix. R12 (12) therefore shares its low bits with RSP (4), and R13 (13) with RBP (5), so these
// pairs meet the same special cases of addressing. RDI has no constant here; the cases pass 7 for
// it.
constexpr uint8_t RAX = 0, RCX = 1, RDX = 2, RBX = 3, RSP = 4, RBP = 5, RSI = 6, R8 = 8, R9 = 9, R12 = 12, R13 = 13,
                  R15 = 15;

const std::array<const char*, 16> kGpr64 = {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi",
                                            "r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15"};

// Hexadecimal with the sign in front, as displacements are printed: 127 gives 0x7f, -128 gives
// -0x80 and 0 gives 0x0. Only 32-bit displacements come in, so negating the 64-bit value cannot
// overflow.
std::string Hex(int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof(text), value < 0 ? "-0x%llx" : "0x%llx",
                  static_cast<unsigned long long>(value < 0 ? -value : value));
    return text;
}

// A memory operand as the disassembler prints it. A zero displacement shows where the encoding must carry one: with
// RBP or R13 as base, and without a base.
std::string Address(int base, int index, int scale, int32_t displacement)
{
    std::string text;
    // The mask catches both 5 and 13: with those low bits, the mode without a displacement means
    // an address with no base register, so a zero byte has to be encoded and is printed.
    // Address(R13, -1, 1, 0) gives 0x0(%r13), while Address(RAX, -1, 1, 0) gives (%rax). A
    // negative base stands for none and is tested first, before the mask is applied.
    const bool needsDisplacement = base < 0 || (base & 7) == RBP;
    if (displacement != 0 || needsDisplacement) {
        text = Hex(displacement);
    }
    text += "(";
    if (base >= 0) {
        text += std::string("%") + kGpr64[base];
    }
    // The comma belongs to the index part, so an address without a base keeps it: Address(-1, R12,
    // 4, 127) gives 0x7f(,%r12,4). The scale is printed even when it is 1, and is ignored when
    // there is no index.
    if (index >= 0) {
        text += std::string(",%") + kGpr64[index] + "," + std::to_string(scale);
    }
    return text + ")";
}

TEST(EmitterForms, MemoryOperandsReachEveryAddressShape)
{
    std::vector<SEmitterCase> cases;
    // RSP and R12 as base force a SIB byte, because their low bits 100 in ModRM announce one; RBP
    // and R13 force a displacement; RAX and R15 are plain bases, one without and one with the
    // extension bit.
    for (uint8_t base : {RAX, RSP, RBP, R12, R13, R15}) {
        // The values straddle the range of a one-byte displacement: 127 and -128 still fit, 128
        // and -129 need four bytes. A wrong choice at the edge would read back as another address,
        // 128 cut to a byte as -0x80.
        for (int32_t displacement : {0, 127, 128, -128, -129}) {
            // The lambda copies base and displacement, since it runs only after the loops have
            // ended.
            cases.push_back({"movaps " + Address(base, -1, 1, displacement) + ",%xmm9",
                             [=](IEncoder& e) { e.MOVAPS(e.Xmm(9), e.MemBaseDisp(base, displacement, 128)); }});
        }
    }
    for (uint8_t base : {RAX, RBP, R13}) {
        // RSP is absent as an index because SIB uses index 100 for no index at all. R12 has the
        // same low bits and is a valid index only through its extension bit; losing that bit would
        // drop the index from the text.
        for (uint8_t index : {RCX, RBP, R9, R12, R13}) {
            // Mem takes the scale as a power of two, while the text shows the factor: code 3 is
            // printed as 1 << 3 = 8.
            for (uint32_t scaleCode : {0u, 3u}) {
                cases.push_back({"mov " + Address(base, index, 1 << scaleCode, 8) + ",%edx",
                                 [=](IEncoder& e) { e.MOV(e.Gpr32(RDX), e.Mem(scaleCode, index, base, 8, 32)); }});
            }
        }
    }
    // Without a base the encoding has room only for a four-byte displacement, so here 0, 127 and
    // 128 all take the same form, and even the zero is printed.
    for (int32_t displacement : {0, 127, 128}) {
        cases.push_back({"add " + Address(-1, R12, 4, displacement) + ",%r8",
                         [=](IEncoder& e) { e.ADD(e.Gpr64(R8), e.MemIndexDisp(2, R12, displacement, 64)); }});
    }
    cases.push_back({"lea 0x8(%rax,%rcx,4),%rdx", [](IEncoder& e) { e.LEA(e.Gpr64(RDX), e.Mem(2, RCX, RAX, 8, 64)); }});
    ExpectEmitterReadsBack(LegacyInstructionTable, cases);
}

TEST(EmitterForms, GeneralPurposeFormsAtEveryWidth)
{
    // The text is in AT&T order, source first, so the operands stand reversed against each call.
    // SIL and SPL need a REX prefix even though their numbers are below 8: without one, numbers 4
    // to 7 at byte width mean AH, CH, DH and BH. Immediates 127 and 128 sit on either side of the
    // one-byte form, and -128 is printed sign-extended to 64 bits. Shifts called with one operand
    // count by CL. Some conditions have two names, so SETNBE reads back as seta.
    const std::vector<SEmitterCase> cases = {
        {"add %sil,%r8b", [](IEncoder& e) { e.ADD(e.Gpr8(R8), e.Gpr8(RSI)); }},
        {"add %spl,%al", [](IEncoder& e) { e.ADD(e.Gpr8(RAX), e.Gpr8(RSP)); }},
        {"add %cx,%r15w", [](IEncoder& e) { e.ADD(e.Gpr16(R15), e.Gpr16(RCX)); }},
        {"add %r12d,%ebx", [](IEncoder& e) { e.ADD(e.Gpr32(RBX), e.Gpr32(R12)); }},
        {"add %r13,%rsp", [](IEncoder& e) { e.ADD(e.Gpr64(RSP), e.Gpr64(R13)); }},
        {"add $0x7f,%rax", [](IEncoder& e) { e.ADD(e.Gpr64(RAX), e.Imm(127)); }},
        {"add $0x80,%rdx", [](IEncoder& e) { e.ADD(e.Gpr64(RDX), e.Imm(128)); }},
        {"sub $0xffffffffffffff80,%r9", [](IEncoder& e) { e.SUB(e.Gpr64(R9), e.Imm(-128)); }},
        {"movabs $0x123456789abcdef0,%r12", [](IEncoder& e) { e.MOV(e.Gpr64(R12), e.Imm64(0x123456789abcdef0)); }},
        {"mov %ecx,0x80(%rbp)", [](IEncoder& e) { e.MOV(e.MemBaseDisp(RBP, 128, 32), e.Gpr32(RCX)); }},
        {"movzbl %dil,%eax", [](IEncoder& e) { e.MOVZX(e.Gpr32(RAX), e.Gpr8(7)); }},
        {"shl %cl,%rdx", [](IEncoder& e) { e.SHL(e.Gpr64(RDX)); }},
        {"shl $0x3,%r9d", [](IEncoder& e) { e.SHL(e.Gpr32(R9), e.Imm8(3)); }},
        {"sar %cl,%eax", [](IEncoder& e) { e.SAR(e.Gpr32(RAX)); }},
        {"shr %cl,%r15", [](IEncoder& e) { e.SHR(e.Gpr64(R15)); }},
        {"imul %rbx", [](IEncoder& e) { e.IMUL(e.Gpr64(RBX)); }},
        {"imul (%rsi),%ecx", [](IEncoder& e) { e.IMUL(e.Gpr32(RCX), e.MemBaseDisp(RSI, 0, 32)); }},
        {"imul $0x21,%rax,%rax", [](IEncoder& e) { e.IMUL(e.Gpr64(RAX), e.Gpr64(RAX), e.Imm(33)); }},
        {"push %r12", [](IEncoder& e) { e.PUSH(e.Gpr64(R12)); }},
        {"pop %rbp", [](IEncoder& e) { e.POP(e.Gpr64(RBP)); }},
        {"seta %al", [](IEncoder& e) { e.SETNBE(e.Gpr8(RAX)); }},
        {"cmovl %r8,%rdx", [](IEncoder& e) { e.CMOVL(e.Gpr64(RDX), e.Gpr64(R8)); }},
        {"xchg %rcx,%rbx", [](IEncoder& e) { e.XCHG(e.Gpr64(RBX), e.Gpr64(RCX)); }},
        {"cmp %eax,0x0(%r13)", [](IEncoder& e) { e.CMP(e.MemBaseDisp(R13, 0, 32), e.Gpr32(RAX)); }},
        {"lock add %eax,(%rcx)",
         [](IEncoder& e) {
             // LOCK queues nothing itself but marks the next instruction, so it has to come first.
             // The case still yields one instruction, as the prefix belongs to the add.
             e.LOCK();
             e.ADD(e.MemBaseDisp(RCX, 0, 32), e.Gpr32(RAX));
         }},
        {"lock cmpxchg %rdx,0x8(%rsi)",
         [](IEncoder& e) {
             e.LOCK();
             e.CMPXCHG(e.MemBaseDisp(RSI, 8, 64), e.Gpr64(RDX));
         }},
        {"cqto", [](IEncoder& e) { e.CQO(); }},
        {"cltq", [](IEncoder& e) { e.CDQE(); }},
        {"cwtl", [](IEncoder& e) { e.CWDE(); }},
        {"ret", [](IEncoder& e) { e.RET_NEAR(); }},
    };
    ExpectEmitterReadsBack(LegacyInstructionTable, cases);
}

// Forms whose operand size no single first operand gives right.
TEST(EmitterForms, OperandSizesThatTheFirstOperandDoesNotGive)
{
    // RET and ENTER take a 16-bit immediate without becoming 16-bit operations. OUT names the port
    // first, yet the data register sets the width: the port is DX in both out %eax and out %al.
    // CRC32 keeps a 32-bit destination while its source is 8 or 16 bits wide, and CMPXCHG8B takes
    // 64-bit memory without the REX.W that tells CMPXCHG16B apart. String instructions are called
    // with no operands, so their width must come from the form itself. MOVSD is the string move
    // here; the scalar move is MOVSD_XMM.
    const std::vector<SEmitterCase> cases = {
        {"ret $0x10", [](IEncoder& e) { e.RET_NEAR(e.Imm16(16)); }},
        {"lretq $0x10", [](IEncoder& e) { e.RET_FAR(e.Imm16(16)); }},
        {"enter $0x20,$0x1", [](IEncoder& e) { e.ENTER(e.Imm16(32), e.Imm8(1)); }},
        {"cmpxchg8b (%rdi)", [](IEncoder& e) { e.CMPXCHG8B(e.MemBaseDisp(7, 0, 64)); }},
        {"cmpxchg16b (%rdi)", [](IEncoder& e) { e.CMPXCHG16B(e.MemBaseDisp(7, 0, 128)); }},
        {"movd %eax,%mm3", [](IEncoder& e) { e.MOVD(e.Mmx(3), e.Gpr32(RAX)); }},
        {"movd (%rcx),%mm1", [](IEncoder& e) { e.MOVD(e.Mmx(1), e.MemBaseDisp(RCX, 0, 32)); }},
        {"movd %mm2,%edx", [](IEncoder& e) { e.MOVD(e.Gpr32(RDX), e.Mmx(2)); }},
        {"push $0x5", [](IEncoder& e) { e.PUSH(e.Imm8(5)); }},
        {"push $0x12345678", [](IEncoder& e) { e.PUSH(e.Imm32(0x12345678)); }},
        {"out %eax,(%dx)", [](IEncoder& e) { e.OUT(e.Gpr16(RDX), e.Gpr32(RAX)); }},
        {"out %ax,$0x80", [](IEncoder& e) { e.OUT(e.Imm8(0x80), e.Gpr16(RAX)); }},
        {"out %al,(%dx)", [](IEncoder& e) { e.OUT(e.Gpr16(RDX), e.Gpr8(RAX)); }},
        {"crc32 %cx,%eax", [](IEncoder& e) { e.CRC32(e.Gpr32(RAX), e.Gpr16(RCX)); }},
        {"crc32 %cl,%eax", [](IEncoder& e) { e.CRC32(e.Gpr32(RAX), e.Gpr8(RCX)); }},
        {"crc32 %rcx,%rax", [](IEncoder& e) { e.CRC32(e.Gpr64(RAX), e.Gpr64(RCX)); }},
        {"movsw %ds:(%rsi),%es:(%rdi)", [](IEncoder& e) { e.MOVSW(); }},
        {"movsl %ds:(%rsi),%es:(%rdi)", [](IEncoder& e) { e.MOVSD(); }},
        {"movsq %ds:(%rsi),%es:(%rdi)", [](IEncoder& e) { e.MOVSQ(); }},
        {"cmpsw %es:(%rdi),%ds:(%rsi)", [](IEncoder& e) { e.CMPSW(); }},
        {"cmpsl %es:(%rdi),%ds:(%rsi)", [](IEncoder& e) { e.CMPSD(); }},
        {"lods %ds:(%rsi),%ax", [](IEncoder& e) { e.LODSW(); }},
        {"lods %ds:(%rsi),%eax", [](IEncoder& e) { e.LODSD(); }},
        {"stos %ax,%es:(%rdi)", [](IEncoder& e) { e.STOSW(); }},
        {"stos %eax,%es:(%rdi)", [](IEncoder& e) { e.STOSD(); }},
        {"scas %es:(%rdi),%ax", [](IEncoder& e) { e.SCASW(); }},
        {"scas %es:(%rdi),%eax", [](IEncoder& e) { e.SCASD(); }},
        {"insw (%dx),%es:(%rdi)", [](IEncoder& e) { e.INSW(); }},
        {"outsw %ds:(%rsi),(%dx)", [](IEncoder& e) { e.OUTSW(); }},
        {"extrq $0x2,$0x1,%xmm1", [](IEncoder& e) { e.EXTRQ(e.Xmm(1), e.Imm8(1), e.Imm8(2)); }},
        {"insertq $0x2,$0x1,%xmm2,%xmm1", [](IEncoder& e) { e.INSERTQ(e.Xmm(1), e.Xmm(2), e.Imm8(1), e.Imm8(2)); }},
    };
    ExpectEmitterReadsBack(LegacyInstructionTable, cases);
}

// Each long NOP is as many bytes as its name says.
TEST(EmitterForms, LongNopsHaveTheLengthsOfTheirNames)
{
    using Form = InstructionNode* (IEncoder::*)();
    // Position and length are tied: slot 0 holds NOP2 and slot 7 holds NOP9, so the checks below
    // expect index + 2 bytes. A new entry must keep this run without gaps.
    const std::array<Form, 8> forms = {&IEncoder::NOP2, &IEncoder::NOP3, &IEncoder::NOP4, &IEncoder::NOP5,
                                       &IEncoder::NOP6, &IEncoder::NOP7, &IEncoder::NOP8, &IEncoder::NOP9};
    CEncoder encoder(LegacyInstructionTable);
    JitCodeBlock block;
    for (size_t index = 0; index < forms.size(); ++index) {
        encoder.Reset(0, 0);
        (encoder.*forms[index])();
        const std::vector<uint8_t> code = AssembledCode(encoder, block);
        const SDisassembly read = Disassemble(code, EDisassemblyMode::Bits64);
        EXPECT_EQ(code.size(), index + 2);
        // The length alone would also accept a run of shorter NOPs; one instruction is what makes
        // the name true.
        EXPECT_EQ(read.instructions, 1u) << index + 2;
        // The disassembler prints the bytes 66 90 as an exchange of AX with itself, which is why
        // that text counts as a NOP too.
        EXPECT_TRUE(read.text.starts_with("nop") || read.text == "xchg %ax,%ax") << read.text;
    }
}

// One call with the two texts it should give, one for each instruction table.
struct SLevelCase {
    // Null where the legacy form is left unchecked: a store to 64-bit memory takes its operand size from the memory
    // operand and carries a REX.W that the instruction ignores.
    const char* legacy;
    // Never null, unlike the legacy text: the loop below builds a string from it without a test.
    // Forms that exist only with VEX carry the same text in both fields.
    const char* vex;
    std::function<void(IEncoder&)> queue;
};

// The same calls at every instruction-set level: the legacy table keeps the SSE encodings, the VEX table gives the
// VEX forms with the destination repeated where they have a first source.
TEST(EmitterForms, SseCallsAtEveryInstructionSetLevel)
{
    // The destination is repeated where the result keeps part of it or reads it: MOVSS between
    // registers keeps the upper lanes and has three operands with VEX, but its load clears them
    // and has two. MOVHPS and MOVLPD replace one half, so their loads repeat it and their stores
    // do not. BLENDVPS takes its mask from XMM0 without naming it in the call; VEX encodes that
    // register as a fourth operand. The number after _P is the compare predicate and reads back as
    // a name: 1 is lt, 5 nlt, 6 nle, 29 ge_oq.
    const std::vector<SLevelCase> cases = {
        {"addps %xmm2,%xmm1", "vaddps %xmm2,%xmm1,%xmm1", [](IEncoder& e) { e.ADDPS(e.Xmm(1), e.Xmm(2)); }},
        {"addps (%rsp),%xmm9", "vaddps (%rsp),%xmm9,%xmm9",
         [](IEncoder& e) { e.ADDPS(e.Xmm(9), e.MemBaseDisp(RSP, 0, 128)); }},
        {"mulss %xmm15,%xmm8", "vmulss %xmm15,%xmm8,%xmm8", [](IEncoder& e) { e.MULSS(e.Xmm(8), e.Xmm(15)); }},
        {"movss %xmm2,%xmm1", "vmovss %xmm2,%xmm1,%xmm1", [](IEncoder& e) { e.MOVSS(e.Xmm(1), e.Xmm(2)); }},
        {"movss (%rax),%xmm1", "vmovss (%rax),%xmm1",
         [](IEncoder& e) { e.MOVSS(e.Xmm(1), e.MemBaseDisp(RAX, 0, 32)); }},
        {"movss %xmm1,(%rax)", "vmovss %xmm1,(%rax)",
         [](IEncoder& e) { e.MOVSS(e.MemBaseDisp(RAX, 0, 32), e.Xmm(1)); }},
        {"movsd %xmm3,%xmm4", "vmovsd %xmm3,%xmm4,%xmm4", [](IEncoder& e) { e.MOVSD_XMM(e.Xmm(4), e.Xmm(3)); }},
        {"movhps (%rax),%xmm1", "vmovhps (%rax),%xmm1,%xmm1",
         [](IEncoder& e) { e.MOVHPS(e.Xmm(1), e.MemBaseDisp(RAX, 0, 64)); }},
        {nullptr, "vmovhps %xmm1,(%rax)", [](IEncoder& e) { e.MOVHPS(e.MemBaseDisp(RAX, 0, 64), e.Xmm(1)); }},
        {"movlpd (%rax),%xmm1", "vmovlpd (%rax),%xmm1,%xmm1",
         [](IEncoder& e) { e.MOVLPD(e.Xmm(1), e.MemBaseDisp(RAX, 0, 64)); }},
        {nullptr, "vmovlpd %xmm1,(%rax)", [](IEncoder& e) { e.MOVLPD(e.MemBaseDisp(RAX, 0, 64), e.Xmm(1)); }},
        {"blendvps %xmm0,%xmm2,%xmm1", "vblendvps %xmm0,%xmm2,%xmm1,%xmm1",
         [](IEncoder& e) { e.BLENDVPS(e.Xmm(1), e.Xmm(2)); }},
        {"pblendvb %xmm0,%xmm5,%xmm3", "vpblendvb %xmm0,%xmm5,%xmm3,%xmm3",
         [](IEncoder& e) { e.PBLENDVB(e.Xmm(3), e.Xmm(5)); }},
        {"cmpltps %xmm2,%xmm1", "vcmpltps %xmm2,%xmm1,%xmm1", [](IEncoder& e) { e.CMPPS_P1(e.Xmm(1), e.Xmm(2)); }},
        {"cmpnlesd %xmm2,%xmm1", "vcmpnlesd %xmm2,%xmm1,%xmm1",
         [](IEncoder& e) { e.CMPSD_XMM_P6(e.Xmm(1), e.Xmm(2)); }},
        {"cmpnltpd %xmm2,%xmm1", "vcmpnltpd %xmm2,%xmm1,%xmm1", [](IEncoder& e) { e.CMPPD_P5(e.Xmm(1), e.Xmm(2)); }},
        {"aesimc %xmm2,%xmm1", "vaesimc %xmm2,%xmm1", [](IEncoder& e) { e.AESIMC(e.Xmm(1), e.Xmm(2)); }},
        {"aeskeygenassist $0x5,%xmm2,%xmm1", "vaeskeygenassist $0x5,%xmm2,%xmm1",
         [](IEncoder& e) { e.AESKEYGENASSIST(e.Xmm(1), e.Xmm(2), e.Imm8(5)); }},
        {"pshufd $0x1b,%xmm10,%xmm11", "vpshufd $0x1b,%xmm10,%xmm11",
         [](IEncoder& e) { e.PSHUFD(e.Xmm(11), e.Xmm(10), e.Imm8(0x1b)); }},
        {"pinsrd $0x2,%eax,%xmm1", "vpinsrd $0x2,%eax,%xmm1,%xmm1",
         [](IEncoder& e) { e.PINSRD(e.Xmm(1), e.Gpr32(RAX), e.Imm8(2)); }},
        {"pextrw $0x3,%xmm1,(%rax)", "vpextrw $0x3,%xmm1,(%rax)",
         [](IEncoder& e) { e.PEXTRW(e.MemBaseDisp(RAX, 0, 16), e.Xmm(1), e.Imm8(3)); }},
        {"cvtsi2ss %rax,%xmm1", "vcvtsi2ss %rax,%xmm1,%xmm1", [](IEncoder& e) { e.CVTSI2SS(e.Xmm(1), e.Gpr64(RAX)); }},
        {"cvttss2si %xmm1,%eax", "vcvttss2si %xmm1,%eax", [](IEncoder& e) { e.CVTTSS2SI(e.Gpr32(RAX), e.Xmm(1)); }},
        {"movd %xmm1,%eax", "vmovd %xmm1,%eax", [](IEncoder& e) { e.MOVD(e.Gpr32(RAX), e.Xmm(1)); }},
        {"movq %rax,%xmm1", "vmovq %rax,%xmm1", [](IEncoder& e) { e.MOVQ(e.Xmm(1), e.Gpr64(RAX)); }},
        {"pslld $0x4,%xmm6", "vpslld $0x4,%xmm6,%xmm6", [](IEncoder& e) { e.PSLLD(e.Xmm(6), e.Imm8(4)); }},
        {"ldmxcsr 0x4(%rsp)", "vldmxcsr 0x4(%rsp)", [](IEncoder& e) { e.LDMXCSR(e.MemBaseDisp(RSP, 4, 32)); }},
        {"vzeroupper", "vzeroupper", [](IEncoder& e) { e.VZEROUPPER(); }},
        {"cvtps2pd %xmm2,%xmm1", "vcvtps2pd %xmm2,%xmm1", [](IEncoder& e) { e.CVTPS2PD(e.Xmm(1), e.Xmm(2)); }},
        {"cvtpd2ps (%rax),%xmm1", "vcvtpd2psx (%rax),%xmm1",
         [](IEncoder& e) { e.CVTPD2PS(e.Xmm(1), e.MemBaseDisp(RAX, 0, 128)); }},
        {"cvtdq2pd 0x8(%rsp),%xmm12", "vcvtdq2pd 0x8(%rsp),%xmm12",
         [](IEncoder& e) { e.CVTDQ2PD(e.Xmm(12), e.MemBaseDisp(RSP, 8, 64)); }},
        {"cvttpd2dq %xmm9,%xmm1", "vcvttpd2dq %xmm9,%xmm1", [](IEncoder& e) { e.CVTTPD2DQ(e.Xmm(1), e.Xmm(9)); }},
        {"cvtsd2si %xmm1,%r12", "vcvtsd2si %xmm1,%r12", [](IEncoder& e) { e.CVTSD2SI(e.Gpr64(R12), e.Xmm(1)); }},
        {"cvttsd2si (%rax),%edx", "vcvttsd2si (%rax),%edx",
         [](IEncoder& e) { e.CVTTSD2SI(e.Gpr32(RDX), e.MemBaseDisp(RAX, 0, 64)); }},
        {"cvtsi2sdl (%rax),%xmm1", "vcvtsi2sdl (%rax),%xmm1,%xmm1",
         [](IEncoder& e) { e.CVTSI2SD(e.Xmm(1), e.MemBaseDisp(RAX, 0, 32)); }},
        {"roundps $0x4,%xmm2,%xmm1", "vroundps $0x4,%xmm2,%xmm1",
         [](IEncoder& e) { e.ROUNDPS(e.Xmm(1), e.Xmm(2), e.Imm8(4)); }},
        {"roundss $0x1,0x0(%r13),%xmm1", "vroundss $0x1,0x0(%r13),%xmm1,%xmm1",
         [](IEncoder& e) { e.ROUNDSS(e.Xmm(1), e.MemBaseDisp(R13, 0, 32), e.Imm8(1)); }},
        {"shufps $0x1b,%xmm2,%xmm1", "vshufps $0x1b,%xmm2,%xmm1,%xmm1",
         [](IEncoder& e) { e.SHUFPS(e.Xmm(1), e.Xmm(2), e.Imm8(0x1b)); }},
        {"dpps $0xff,%xmm2,%xmm1", "vdpps $0xff,%xmm2,%xmm1,%xmm1",
         [](IEncoder& e) { e.DPPS(e.Xmm(1), e.Xmm(2), e.Imm8(0xff)); }},
        {"insertps $0x10,%xmm2,%xmm1", "vinsertps $0x10,%xmm2,%xmm1,%xmm1",
         [](IEncoder& e) { e.INSERTPS(e.Xmm(1), e.Xmm(2), e.Imm8(0x10)); }},
        {"extractps $0x2,%xmm1,%eax", "vextractps $0x2,%xmm1,%eax",
         [](IEncoder& e) { e.EXTRACTPS(e.Gpr32(RAX), e.Xmm(1), e.Imm8(2)); }},
        {"blendvpd %xmm0,%xmm2,%xmm1", "vblendvpd %xmm0,%xmm2,%xmm1,%xmm1",
         [](IEncoder& e) { e.BLENDVPD(e.Xmm(1), e.Xmm(2)); }},
        {"pextrq $0x1,%xmm1,(%rax)", "vpextrq $0x1,%xmm1,(%rax)",
         [](IEncoder& e) { e.PEXTRQ(e.MemBaseDisp(RAX, 0, 64), e.Xmm(1), e.Imm8(1)); }},
        {"pextrb $0x3,%xmm1,%ecx", "vpextrb $0x3,%xmm1,%ecx",
         [](IEncoder& e) { e.PEXTRB(e.Gpr32(RCX), e.Xmm(1), e.Imm8(3)); }},
        {"pinsrq $0x1,%r9,%xmm1", "vpinsrq $0x1,%r9,%xmm1,%xmm1",
         [](IEncoder& e) { e.PINSRQ(e.Xmm(1), e.Gpr64(R9), e.Imm8(1)); }},
        {"pinsrb $0x1,(%rax),%xmm1", "vpinsrb $0x1,(%rax),%xmm1,%xmm1",
         [](IEncoder& e) { e.PINSRB(e.Xmm(1), e.MemBaseDisp(RAX, 0, 8), e.Imm8(1)); }},
        {nullptr, "vmovq %xmm1,(%rax)", [](IEncoder& e) { e.MOVQ(e.MemBaseDisp(RAX, 0, 64), e.Xmm(1)); }},
        {"movq %xmm2,%xmm1", "vmovq %xmm2,%xmm1", [](IEncoder& e) { e.MOVQ(e.Xmm(1), e.Xmm(2)); }},
        {"movd (%rax),%xmm1", "vmovd (%rax),%xmm1", [](IEncoder& e) { e.MOVD(e.Xmm(1), e.MemBaseDisp(RAX, 0, 32)); }},
        {"pmovmskb %xmm1,%eax", "vpmovmskb %xmm1,%eax", [](IEncoder& e) { e.PMOVMSKB(e.Gpr32(RAX), e.Xmm(1)); }},
        {"vaddps %ymm3,%ymm2,%ymm1", "vaddps %ymm3,%ymm2,%ymm1",
         [](IEncoder& e) { e.VADDPS(e.Ymm(1), e.Ymm(2), e.Ymm(3)); }},
        {"vinsertf128 $0x1,%xmm3,%ymm2,%ymm1", "vinsertf128 $0x1,%xmm3,%ymm2,%ymm1",
         [](IEncoder& e) { e.VINSERTF128(e.Ymm(1), e.Ymm(2), e.Xmm(3), e.Imm8(1)); }},
        {"vextractf128 $0x1,%ymm12,(%rsp)", "vextractf128 $0x1,%ymm12,(%rsp)",
         [](IEncoder& e) { e.VEXTRACTF128(e.MemBaseDisp(RSP, 0, 128), e.Ymm(12), e.Imm8(1)); }},
        {"vblendvps %ymm4,%ymm3,%ymm2,%ymm1", "vblendvps %ymm4,%ymm3,%ymm2,%ymm1",
         [](IEncoder& e) { e.VBLENDVPS(e.Ymm(1), e.Ymm(2), e.Ymm(3), e.Ymm(4)); }},
        {"vcvtps2pd %xmm2,%ymm1", "vcvtps2pd %xmm2,%ymm1", [](IEncoder& e) { e.VCVTPS2PD(e.Ymm(1), e.Xmm(2)); }},
        {"vcvtpd2dq %ymm2,%xmm1", "vcvtpd2dq %ymm2,%xmm1", [](IEncoder& e) { e.VCVTPD2DQ(e.Xmm(1), e.Ymm(2)); }},
        {"vpermilps $0x1b,%ymm2,%ymm1", "vpermilps $0x1b,%ymm2,%ymm1",
         [](IEncoder& e) { e.VPERMILPS(e.Ymm(1), e.Ymm(2), e.Imm8(0x1b)); }},
        {"vpermilpd %ymm3,%ymm2,%ymm1", "vpermilpd %ymm3,%ymm2,%ymm1",
         [](IEncoder& e) { e.VPERMILPD(e.Ymm(1), e.Ymm(2), e.Ymm(3)); }},
        {"vroundpd $0x4,0x80(%rax),%ymm1", "vroundpd $0x4,0x80(%rax),%ymm1",
         [](IEncoder& e) { e.VROUNDPD(e.Ymm(1), e.MemBaseDisp(RAX, 128, 256), e.Imm8(4)); }},
        {"vcmpge_oqps %ymm3,%ymm2,%ymm1", "vcmpge_oqps %ymm3,%ymm2,%ymm1",
         [](IEncoder& e) { e.VCMPPS_P29(e.Ymm(1), e.Ymm(2), e.Ymm(3)); }},
    };
    std::vector<SEmitterCase> legacy;
    std::vector<SEmitterCase> vex;
    for (const SLevelCase& test : cases) {
        // A std::string must not be built from a null pointer, so unchecked legacy texts are
        // filtered here; their calls still run with the VEX table.
        if (test.legacy) {
            legacy.push_back({test.legacy, test.queue});
        }
        vex.push_back({test.vex, test.queue});
    }
    // The legacy list also holds forms named with a V, such as VADDPS on YMM registers: they must
    // encode as VEX even with this table.
    ExpectEmitterReadsBack(LegacyInstructionTable, legacy);
    ExpectEmitterReadsBack(VexInstructionTable, vex);
}

TEST(EmitterForms, VexTableTakesWideRegistersOnSseForms)
{
    // Only the VEX table is used, since the SSE encodings have no 256-bit form. ADDPS with YMM1
    // and YMM2 reads back with YMM1 twice, while MOVUPS, a plain load, has no first source and
    // keeps two operands.
    const std::vector<SEmitterCase> cases = {
        {"vaddps %ymm2,%ymm1,%ymm1", [](IEncoder& e) { e.ADDPS(e.Ymm(1), e.Ymm(2)); }},
        {"vxorps %ymm14,%ymm14,%ymm14", [](IEncoder& e) { e.XORPS(e.Ymm(14), e.Ymm(14)); }},
        {"vmovups (%rcx),%ymm3", [](IEncoder& e) { e.MOVUPS(e.Ymm(3), e.MemBaseDisp(RCX, 0, 256)); }},
    };
    ExpectEmitterReadsBack(VexInstructionTable, cases);
}

} // namespace
