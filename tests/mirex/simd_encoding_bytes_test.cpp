/*
 * Checks SIMD encodings both by hand-written tables and by generated sweeps. In the tables a
 * helper fills a CRequest, Case or Refused wraps a copy of it in a closure, and ExpectBytes or
 * ExpectRefused encodes it and compares the buffer. The sweeps build operand shapes, turn each
 * pair of class and shape into a request, and hand the forms that encode to a visitor that checks
 * the prefix bytes. Since a sweep passes over refusals, it ends with a count of the classes it
 * met. The fixture initialises the encoder's tables before each test body builds its requests.
 */
#include "request_builder.h"

#include "mirex/table_init.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The exact bytes of the SIMD forms where the disassembler reads two encodings alike (a register pair under the load
// or the store opcode, the two- or three-byte VEX prefix, a W bit it ignores) or where the prefix order matters, and
// the forms that the classes lack. The expected bytes come from the instruction set's encoding rules, worked out by
// hand.

namespace {

using namespace mirex_test;

class MirexSimdEncodingBytes : public ::testing::Test {
protected:
    // GoogleTest calls this before each test, so a single test can run alone under a filter, and a
    // run of the whole suite repeats the call within one process.
    void SetUp() override { mirex_tables_init(); }
};

// Adds the registers in list order, which becomes the operand order, because CRequest::Reg takes
// the next register slot and appends it to the request's order. An empty list gives a request
// without operands, as EMMS and VZEROUPPER need.
CRequest Regs(I iclass, std::initializer_list<R> regs, mirex_machine_state_t machine = kMode64)
{
    CRequest request(iclass, machine);
    for (const R reg : regs) {
        request.Reg(reg);
    }
    return request;
}

// The immediate follows the registers in the operand order and is declared 8 bits wide. Cases that
// need another width call UImm themselves, and EXTRQ and INSERTQ chain SecondImm for their second
// byte.
CRequest RegsImm(I iclass, std::initializer_list<R> regs, uint32_t imm, mirex_machine_state_t machine = kMode64)
{
    return Regs(iclass, regs, machine).UImm(imm, 8);
}

// The registers, then [RAX] of the given width without displacement.
CRequest RegsThenRax(I iclass, std::initializer_list<R> regs, uint32_t widthBytes)
{
    // With no index and a displacement of zero bytes, the address takes nothing beyond the ModRM
    // byte. With XMM1 in the reg field that byte is 00 001 000, the 0x08 that ends many of the
    // memory cases.
    return Regs(iclass, regs).Mem(R::RAX, R::INVALID, 1, 0, 0, widthBytes);
}

// [RAX] of the given width, then the registers.
CRequest RaxThenRegs(I iclass, uint32_t widthBytes, std::initializer_list<R> regs)
{
    CRequest request(iclass);
    // The memory operand must be named before the registers, since the operand order is what tells
    // a store from a load: VMASKMOVPS expects opcode 2E here and 2C through RegsThenRax. With an
    // empty list it is the only operand, as for LDMXCSR.
    request.Mem(R::RAX, R::INVALID, 1, 0, 0, widthBytes);
    for (const R reg : regs) {
        request.Reg(reg);
    }
    return request;
}

// The name is kept as a bare pointer, so it must outlive the table; string literals do. The
// request may be a chained expression such as RegsImm(...).Size(64), which yields a reference into
// a temporary, because it is copied before that temporary ends.
SBytesCase Case(const char* name, const CRequest& request, std::vector<uint8_t> bytes)
{
    // The closure owns its copy and returns another on each call, so whatever the encoder does to
    // the request it is given, the stored one stays as built.
    return {name, [request] { return request; }, std::move(bytes)};
}

// Wraps the request as Case does, but without bytes: ExpectRefused checks for the error and the
// unchanged filler instead.
std::pair<const char*, std::function<CRequest()>> Refused(const char* name, const CRequest& request)
{
    return {name, [request] { return request; }};
}

// The mandatory prefix comes first, then REX, then the 0x0F escape. PXOR XMM9, XMM2 is 66 44 0F EF
// CA: 44 is REX.R, which extends the reg field, and CA is 11 001 010, so reg 1 becomes 9 and rm is
// 2. A shift by an immediate keeps its register in rm and an opcode extension in reg: PSLLDQ XMM9
// therefore needs REX.B, 41, and F9 is 11 111 001.
TEST_F(MirexSimdEncodingBytes, LegacyIntegerForms)
{
    // Register pairs that both a load and a store opcode could express are pinned to one of them.
    // MOVDQA XMM1, XMM2 takes the store opcode 7F, so the source sits in reg and ModRM is D1,
    // while MOVDQU takes the load opcode 6F with CA. The 3DNow! forms put their opcode last, after
    // any displacement: PFMUL MM1, [RBX+8] ends in 4B 08 B4.
    ExpectBytes({
        Case("paddb mm1, mm2", Regs(I::PADDB, {R::MMX1, R::MMX2}), {0x0F, 0xFC, 0xCA}),
        Case("paddb xmm1, xmm2", Regs(I::PADDB, {R::XMM1, R::XMM2}), {0x66, 0x0F, 0xFC, 0xCA}),
        Case("pxor xmm9, xmm2", Regs(I::PXOR, {R::XMM9, R::XMM2}), {0x66, 0x44, 0x0F, 0xEF, 0xCA}),
        Case("psrlw mm1, 3", RegsImm(I::PSRLW, {R::MMX1}, 3), {0x0F, 0x71, 0xD1, 0x03}),
        Case("psrlw mm1, mm2", Regs(I::PSRLW, {R::MMX1, R::MMX2}), {0x0F, 0xD1, 0xCA}),
        Case("pslldq xmm9, 8", RegsImm(I::PSLLDQ, {R::XMM9}, 8), {0x66, 0x41, 0x0F, 0x73, 0xF9, 0x08}),
        Case("pshufhw", RegsImm(I::PSHUFHW, {R::XMM1, R::XMM2}, 5), {0xF3, 0x0F, 0x70, 0xCA, 0x05}),
        Case("pshuflw", RegsImm(I::PSHUFLW, {R::XMM1, R::XMM2}, 5), {0xF2, 0x0F, 0x70, 0xCA, 0x05}),
        Case("pshufd", RegsImm(I::PSHUFD, {R::XMM1, R::XMM2}, 5), {0x66, 0x0F, 0x70, 0xCA, 0x05}),
        Case("pinsrw xmm1, rdx, 1 at a 64-bit size", RegsImm(I::PINSRW, {R::XMM1, R::RDX}, 1).Size(64),
             {0x66, 0x48, 0x0F, 0xC4, 0xCA, 0x01}),
        Case("movd mm0, eax", Regs(I::MOVD, {R::MMX0, R::EAX}), {0x0F, 0x6E, 0xC0}),
        Case("movd mm0, eax in 32-bit mode", Regs(I::MOVD, {R::MMX0, R::EAX}, kMode32), {0x0F, 0x6E, 0xC0}),
        Case("movd eax, mm1", Regs(I::MOVD, {R::EAX, R::MMX1}), {0x0F, 0x7E, 0xC8}),
        Case("movd xmm1, eax", Regs(I::MOVD, {R::XMM1, R::EAX}), {0x66, 0x0F, 0x6E, 0xC8}),
        Case("movd mm0, r8d", Regs(I::MOVD, {R::MMX0, R::R8D}), {0x41, 0x0F, 0x6E, 0xC0}),
        Case("movq mm0, rax", Regs(I::MOVQ, {R::MMX0, R::RAX}), {0x48, 0x0F, 0x6E, 0xC0}),
        Case("movq xmm1, xmm2", Regs(I::MOVQ, {R::XMM1, R::XMM2}), {0xF3, 0x0F, 0x7E, 0xCA}),
        Case("movq mm1, mm2", Regs(I::MOVQ, {R::MMX1, R::MMX2}), {0x0F, 0x6F, 0xCA}),
        Case("movq [rax], xmm1", RaxThenRegs(I::MOVQ, 8, {R::XMM1}), {0x66, 0x0F, 0xD6, 0x08}),
        Case("movdqa xmm1, xmm2", Regs(I::MOVDQA, {R::XMM1, R::XMM2}), {0x66, 0x0F, 0x7F, 0xD1}),
        Case("movdqu xmm1, xmm2", Regs(I::MOVDQU, {R::XMM1, R::XMM2}), {0xF3, 0x0F, 0x6F, 0xCA}),
        Case("movdq2q mm1, xmm2", Regs(I::MOVDQ2Q, {R::MMX1, R::XMM2}), {0xF2, 0x0F, 0xD6, 0xCA}),
        Case("movq2dq xmm1, mm2", Regs(I::MOVQ2DQ, {R::XMM1, R::MMX2}), {0xF3, 0x0F, 0xD6, 0xCA}),
        Case("emms", Regs(I::EMMS, {}), {0x0F, 0x77}),
        Case("pshufb mm1, mm2", Regs(I::PSHUFB, {R::MMX1, R::MMX2}), {0x0F, 0x38, 0x00, 0xCA}),
        Case("pshufb xmm8, xmm1", Regs(I::PSHUFB, {R::XMM8, R::XMM1}), {0x66, 0x44, 0x0F, 0x38, 0x00, 0xC1}),
        Case("pmovsxbw", Regs(I::PMOVSXBW, {R::XMM1, R::XMM2}), {0x66, 0x0F, 0x38, 0x20, 0xCA}),
        Case("ptest", Regs(I::PTEST, {R::XMM1, R::XMM2}), {0x66, 0x0F, 0x38, 0x17, 0xCA}),
        Case("pextrq rax, xmm1, 1", RegsImm(I::PEXTRQ, {R::RAX, R::XMM1}, 1),
             {0x66, 0x48, 0x0F, 0x3A, 0x16, 0xC8, 0x01}),
        Case("pinsrd xmm1, eax, 2", RegsImm(I::PINSRD, {R::XMM1, R::EAX}, 2), {0x66, 0x0F, 0x3A, 0x22, 0xC8, 0x02}),
        Case("pextrb ecx, xmm2, 3", RegsImm(I::PEXTRB, {R::ECX, R::XMM2}, 3), {0x66, 0x0F, 0x3A, 0x14, 0xD1, 0x03}),
        Case("palignr mm1, mm2, 8", RegsImm(I::PALIGNR, {R::MMX1, R::MMX2}, 8), {0x0F, 0x3A, 0x0F, 0xCA, 0x08}),
        Case("palignr xmm1, xmm2, 8", RegsImm(I::PALIGNR, {R::XMM1, R::XMM2}, 8), {0x66, 0x0F, 0x3A, 0x0F, 0xCA, 0x08}),
        Case("pcmpestri at the default size", RegsImm(I::PCMPESTRI, {R::XMM1, R::XMM2}, 0x0C),
             {0x66, 0x0F, 0x3A, 0x61, 0xCA, 0x0C}),
        Case("pcmpestri at a 64-bit size", RegsImm(I::PCMPESTRI, {R::XMM1, R::XMM2}, 0x0C).Size(64),
             {0x66, 0x48, 0x0F, 0x3A, 0x61, 0xCA, 0x0C}),
        Case("pfadd mm1, mm2", Regs(I::PFADD, {R::MMX1, R::MMX2}), {0x0F, 0x0F, 0xCA, 0x9E}),
        Case("pfmul mm1, [rbx+8]", CRequest(I::PFMUL).Reg(R::MMX1).Mem(R::RBX, R::INVALID, 1, 8, 1, 8),
             {0x0F, 0x0F, 0x4B, 0x08, 0xB4}),
        Case("femms", Regs(I::FEMMS, {}), {0x0F, 0x0E}),
    });
}

// REX.W follows the integer operand of a conversion, not the memory width as such. CVTSI2SD from 8
// bytes at [RAX] reads a quadword integer and gets 48, and from 4 bytes it gets no REX. CVTTSD2SI
// EAX, [RAX] also reads 8 bytes, but they are a double and the result is 32 bits wide, so it has
// no REX either.
TEST_F(MirexSimdEncodingBytes, LegacyFloatForms)
{
    // EXTRQ with immediates has its register in rm, so XMM10 needs REX.B, and the two immediates
    // follow in operand order, 08 then 10. INSERTQ takes opcode 78 with immediates and 79 without.
    // LDMXCSR and STMXCSR share 0F AE and differ only in the reg field: 10 is 00 010 000 and 18 is
    // 00 011 000.
    ExpectBytes({
        Case("addpd", Regs(I::ADDPD, {R::XMM1, R::XMM2}), {0x66, 0x0F, 0x58, 0xCA}),
        Case("addps", Regs(I::ADDPS, {R::XMM1, R::XMM2}), {0x0F, 0x58, 0xCA}),
        Case("addps xmm1, [rax+16]", CRequest(I::ADDPS).Reg(R::XMM1).Mem(R::RAX, R::INVALID, 1, 16, 1, 16),
             {0x0F, 0x58, 0x48, 0x10}),
        Case("xorps xmm8, xmm8", Regs(I::XORPS, {R::XMM8, R::XMM8}), {0x45, 0x0F, 0x57, 0xC0}),
        Case("maxsd xmm15, xmm1", Regs(I::MAXSD, {R::XMM15, R::XMM1}), {0xF2, 0x44, 0x0F, 0x5F, 0xF9}),
        Case("cmpps xmm1, xmm2, 3", RegsImm(I::CMPPS, {R::XMM1, R::XMM2}, 3), {0x0F, 0xC2, 0xCA, 0x03}),
        Case("cmpsd xmm1, xmm2, 3", RegsImm(I::CMPSD_XMM, {R::XMM1, R::XMM2}, 3), {0xF2, 0x0F, 0xC2, 0xCA, 0x03}),
        Case("roundsd xmm0, xmm1, 4", RegsImm(I::ROUNDSD, {R::XMM0, R::XMM1}, 4), {0x66, 0x0F, 0x3A, 0x0B, 0xC1, 0x04}),
        Case("cmpps xmm0, [rax+8], 1", CRequest(I::CMPPS).Reg(R::XMM0).Mem(R::RAX, R::INVALID, 1, 8, 1, 16).UImm(1, 8),
             {0x0F, 0xC2, 0x40, 0x08, 0x01}),
        Case("extractps eax, xmm1, 2", RegsImm(I::EXTRACTPS, {R::EAX, R::XMM1}, 2),
             {0x66, 0x0F, 0x3A, 0x17, 0xC8, 0x02}),
        Case("blendvps", Regs(I::BLENDVPS, {R::XMM1, R::XMM2}), {0x66, 0x0F, 0x38, 0x14, 0xCA}),
        Case("movaps xmm1, xmm2", Regs(I::MOVAPS, {R::XMM1, R::XMM2}), {0x0F, 0x28, 0xCA}),
        Case("movsd xmm1, xmm2", Regs(I::MOVSD_XMM, {R::XMM1, R::XMM2}), {0xF2, 0x0F, 0x10, 0xCA}),
        Case("movups [rax], xmm1", RaxThenRegs(I::MOVUPS, 16, {R::XMM1}), {0x0F, 0x11, 0x08}),
        Case("movmskpd eax, xmm3", Regs(I::MOVMSKPD, {R::EAX, R::XMM3}), {0x66, 0x0F, 0x50, 0xC3}),
        Case("cvtsi2ss xmm0, eax", Regs(I::CVTSI2SS, {R::XMM0, R::EAX}), {0xF3, 0x0F, 0x2A, 0xC0}),
        Case("cvtsi2ss xmm0, rax", Regs(I::CVTSI2SS, {R::XMM0, R::RAX}), {0xF3, 0x48, 0x0F, 0x2A, 0xC0}),
        Case("cvtsi2sd xmm1, qword [rax]", RegsThenRax(I::CVTSI2SD, {R::XMM1}, 8), {0xF2, 0x48, 0x0F, 0x2A, 0x08}),
        Case("cvtsi2sd xmm1, dword [rax]", RegsThenRax(I::CVTSI2SD, {R::XMM1}, 4), {0xF2, 0x0F, 0x2A, 0x08}),
        Case("cvttss2si rax, xmm1", Regs(I::CVTTSS2SI, {R::RAX, R::XMM1}), {0xF3, 0x48, 0x0F, 0x2C, 0xC1}),
        Case("cvttsd2si eax, [rax]", RegsThenRax(I::CVTTSD2SI, {R::EAX}, 8), {0xF2, 0x0F, 0x2C, 0x00}),
        Case("cvtpi2ps xmm0, mm1", Regs(I::CVTPI2PS, {R::XMM0, R::MMX1}), {0x0F, 0x2A, 0xC1}),
        Case("cvttpd2pi mm0, xmm1", Regs(I::CVTTPD2PI, {R::MMX0, R::XMM1}), {0x66, 0x0F, 0x2C, 0xC1}),
        Case("aesenc", Regs(I::AESENC, {R::XMM1, R::XMM2}), {0x66, 0x0F, 0x38, 0xDC, 0xCA}),
        Case("aeskeygenassist", RegsImm(I::AESKEYGENASSIST, {R::XMM0, R::XMM1}, 1),
             {0x66, 0x0F, 0x3A, 0xDF, 0xC1, 0x01}),
        Case("extrq xmm2, 8, 16", RegsImm(I::EXTRQ, {R::XMM2}, 8).SecondImm(16), {0x66, 0x0F, 0x78, 0xC2, 0x08, 0x10}),
        Case("extrq xmm10, 8, 16", RegsImm(I::EXTRQ, {R::XMM10}, 8).SecondImm(16),
             {0x66, 0x41, 0x0F, 0x78, 0xC2, 0x08, 0x10}),
        Case("insertq xmm1, xmm2, 8, 16", RegsImm(I::INSERTQ, {R::XMM1, R::XMM2}, 8).SecondImm(16),
             {0xF2, 0x0F, 0x78, 0xCA, 0x08, 0x10}),
        Case("insertq xmm1, xmm2", Regs(I::INSERTQ, {R::XMM1, R::XMM2}), {0xF2, 0x0F, 0x79, 0xCA}),
        Case("ldmxcsr [rax]", RaxThenRegs(I::LDMXCSR, 4, {}), {0x0F, 0xAE, 0x10}),
        Case("stmxcsr [rax]", RaxThenRegs(I::STMXCSR, 4, {}), {0x0F, 0xAE, 0x18}),
    });
}

// VEX stores its register extensions and the second source inverted. In C5 E8 58 CB, E8 is 1 1101
// 0 00: R unused, 1101 for XMM2, L clear for 128 bits and no implied prefix. The YMM form only
// sets L, giving EC. VADDPD XMM8, XMM9, XMM10 needs the three-byte prefix because XMM10 in rm
// requires the B bit: 41 is 0 1 0 00001, with R and B active and map 1, and 31 is 0 0110 0 01,
// with XMM9 as 0110.
TEST_F(MirexSimdEncodingBytes, VexFloatForms)
{
    // The fourth register of a blend goes into the high half of a trailing byte: 4 gives 40 and 12
    // gives C0. Forms without a second source leave its field at 1111, as in FC for VSQRTPS. A
    // 64-bit general register sets W, which forces the three-byte prefix. For VCVTTPD2DQ from
    // memory the destination is XMM1 either way, so only the memory width chooses L: FD for 32
    // bytes, F9 for 16.
    ExpectBytes({
        Case("vaddps xmm", Regs(I::VADDPS, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xE8, 0x58, 0xCB}),
        Case("vaddps ymm", Regs(I::VADDPS, {R::YMM1, R::YMM2, R::YMM3}), {0xC5, 0xEC, 0x58, 0xCB}),
        Case("vaddpd xmm8, xmm9, xmm10", Regs(I::VADDPD, {R::XMM8, R::XMM9, R::XMM10}), {0xC4, 0x41, 0x31, 0x58, 0xC2}),
        Case("vsubsd", Regs(I::VSUBSD, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xEB, 0x5C, 0xCB}),
        Case("vaddss", Regs(I::VADDSS, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xEA, 0x58, 0xCB}),
        Case("vsqrtps ymm", Regs(I::VSQRTPS, {R::YMM1, R::YMM2}), {0xC5, 0xFC, 0x51, 0xCA}),
        Case("vtestps", Regs(I::VTESTPS, {R::XMM1, R::XMM2}), {0xC4, 0xE2, 0x79, 0x0E, 0xCA}),
        Case("vcomiss", Regs(I::VCOMISS, {R::XMM1, R::XMM2}), {0xC5, 0xF8, 0x2F, 0xCA}),
        Case("vcomisd", Regs(I::VCOMISD, {R::XMM1, R::XMM2}), {0xC5, 0xF9, 0x2F, 0xCA}),
        Case("vaddps xmm1, xmm2, [rax]", RegsThenRax(I::VADDPS, {R::XMM1, R::XMM2}, 16), {0xC5, 0xE8, 0x58, 0x08}),
        Case("vcmpps", RegsImm(I::VCMPPS, {R::XMM1, R::XMM2, R::XMM3}, 1), {0xC5, 0xE8, 0xC2, 0xCB, 0x01}),
        Case("vcmpsd", RegsImm(I::VCMPSD, {R::XMM1, R::XMM2, R::XMM3}, 0), {0xC5, 0xEB, 0xC2, 0xCB, 0x00}),
        Case("vblendps ymm", RegsImm(I::VBLENDPS, {R::YMM1, R::YMM2, R::YMM3}, 5),
             {0xC4, 0xE3, 0x6D, 0x0C, 0xCB, 0x05}),
        Case("vblendvps xmm", Regs(I::VBLENDVPS, {R::XMM1, R::XMM2, R::XMM3, R::XMM4}),
             {0xC4, 0xE3, 0x69, 0x4A, 0xCB, 0x40}),
        Case("vblendvps xmm1, xmm2, [rax], xmm4", RegsThenRax(I::VBLENDVPS, {R::XMM1, R::XMM2}, 16).Reg(R::XMM4),
             {0xC4, 0xE3, 0x69, 0x4A, 0x08, 0x40}),
        Case("vblendvpd ymm12 selector", Regs(I::VBLENDVPD, {R::YMM1, R::YMM2, R::YMM3, R::YMM12}),
             {0xC4, 0xE3, 0x6D, 0x4B, 0xCB, 0xC0}),
        Case("vroundpd ymm", RegsImm(I::VROUNDPD, {R::YMM1, R::YMM2}, 4), {0xC4, 0xE3, 0x7D, 0x09, 0xCA, 0x04}),
        Case("vinsertf128", RegsImm(I::VINSERTF128, {R::YMM1, R::YMM2, R::XMM3}, 1),
             {0xC4, 0xE3, 0x6D, 0x18, 0xCB, 0x01}),
        Case("vextractf128", RegsImm(I::VEXTRACTF128, {R::XMM1, R::YMM2}, 1), {0xC4, 0xE3, 0x7D, 0x19, 0xD1, 0x01}),
        Case("vextractps", RegsImm(I::VEXTRACTPS, {R::EAX, R::XMM1}, 2), {0xC4, 0xE3, 0x79, 0x17, 0xC8, 0x02}),
        Case("vmovaps xmm1, xmm2", Regs(I::VMOVAPS, {R::XMM1, R::XMM2}), {0xC5, 0xF8, 0x28, 0xCA}),
        Case("vmovaps [rax], xmm1", RaxThenRegs(I::VMOVAPS, 16, {R::XMM1}), {0xC5, 0xF8, 0x29, 0x08}),
        Case("vmovupd ymm1, [rax]", RegsThenRax(I::VMOVUPD, {R::YMM1}, 32), {0xC5, 0xFD, 0x10, 0x08}),
        Case("vmovss xmm1, xmm2, xmm3", Regs(I::VMOVSS, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xEA, 0x10, 0xCB}),
        Case("vmovss xmm1, [rax]", RegsThenRax(I::VMOVSS, {R::XMM1}, 4), {0xC5, 0xFA, 0x10, 0x08}),
        Case("vmovsd [rax], xmm1", RaxThenRegs(I::VMOVSD, 8, {R::XMM1}), {0xC5, 0xFB, 0x11, 0x08}),
        Case("vmovhps xmm1, xmm2, [rax]", RegsThenRax(I::VMOVHPS, {R::XMM1, R::XMM2}, 8), {0xC5, 0xE8, 0x16, 0x08}),
        Case("vmovhps [rax], xmm1", RaxThenRegs(I::VMOVHPS, 8, {R::XMM1}), {0xC5, 0xF8, 0x17, 0x08}),
        Case("vmovhlps", Regs(I::VMOVHLPS, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xE8, 0x12, 0xCB}),
        Case("vmovlhps", Regs(I::VMOVLHPS, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xE8, 0x16, 0xCB}),
        Case("vmovmskps eax, ymm1", Regs(I::VMOVMSKPS, {R::EAX, R::YMM1}), {0xC5, 0xFC, 0x50, 0xC1}),
        Case("vbroadcastss xmm1", RegsThenRax(I::VBROADCASTSS, {R::XMM1}, 4), {0xC4, 0xE2, 0x79, 0x18, 0x08}),
        Case("vbroadcastss ymm1", RegsThenRax(I::VBROADCASTSS, {R::YMM1}, 4), {0xC4, 0xE2, 0x7D, 0x18, 0x08}),
        Case("vbroadcastf128", RegsThenRax(I::VBROADCASTF128, {R::YMM1}, 16), {0xC4, 0xE2, 0x7D, 0x1A, 0x08}),
        Case("vmaskmovps load", RegsThenRax(I::VMASKMOVPS, {R::XMM1, R::XMM2}, 16), {0xC4, 0xE2, 0x69, 0x2C, 0x08}),
        Case("vmaskmovps store", RaxThenRegs(I::VMASKMOVPS, 16, {R::XMM2, R::XMM1}), {0xC4, 0xE2, 0x69, 0x2E, 0x08}),
        Case("vldmxcsr", RaxThenRegs(I::VLDMXCSR, 4, {}), {0xC5, 0xF8, 0xAE, 0x10}),
        Case("vstmxcsr", RaxThenRegs(I::VSTMXCSR, 4, {}), {0xC5, 0xF8, 0xAE, 0x18}),
        Case("vzeroupper", Regs(I::VZEROUPPER, {}), {0xC5, 0xF8, 0x77}),
        Case("vzeroupper in 32-bit mode", Regs(I::VZEROUPPER, {}, kMode32), {0xC5, 0xF8, 0x77}),
        Case("vzeroall", Regs(I::VZEROALL, {}), {0xC5, 0xFC, 0x77}),
        Case("vmovntps ymm", RaxThenRegs(I::VMOVNTPS, 32, {R::YMM1}), {0xC5, 0xFC, 0x2B, 0x08}),
        Case("vmovntpd xmm", RaxThenRegs(I::VMOVNTPD, 16, {R::XMM1}), {0xC5, 0xF9, 0x2B, 0x08}),
        Case("vcvtps2pd xmm", Regs(I::VCVTPS2PD, {R::XMM1, R::XMM2}), {0xC5, 0xF8, 0x5A, 0xCA}),
        Case("vcvtps2pd ymm", Regs(I::VCVTPS2PD, {R::YMM1, R::XMM2}), {0xC5, 0xFC, 0x5A, 0xCA}),
        Case("vcvtpd2ps xmm, ymm", Regs(I::VCVTPD2PS, {R::XMM1, R::YMM2}), {0xC5, 0xFD, 0x5A, 0xCA}),
        Case("vcvtpd2dq xmm, ymm", Regs(I::VCVTPD2DQ, {R::XMM1, R::YMM2}), {0xC5, 0xFF, 0xE6, 0xCA}),
        Case("vcvttpd2dq xmm1, m256", RegsThenRax(I::VCVTTPD2DQ, {R::XMM1}, 32), {0xC5, 0xFD, 0xE6, 0x08}),
        Case("vcvttpd2dq xmm1, m128", RegsThenRax(I::VCVTTPD2DQ, {R::XMM1}, 16), {0xC5, 0xF9, 0xE6, 0x08}),
        Case("vcvtdq2pd ymm1, m128", RegsThenRax(I::VCVTDQ2PD, {R::YMM1}, 16), {0xC5, 0xFE, 0xE6, 0x08}),
        Case("vcvtsd2si eax", Regs(I::VCVTSD2SI, {R::EAX, R::XMM1}), {0xC5, 0xFB, 0x2D, 0xC1}),
        Case("vcvtsd2si rax", Regs(I::VCVTSD2SI, {R::RAX, R::XMM1}), {0xC4, 0xE1, 0xFB, 0x2D, 0xC1}),
        Case("vcvttss2si rax, [rax]", RegsThenRax(I::VCVTTSS2SI, {R::RAX}, 4), {0xC4, 0xE1, 0xFA, 0x2C, 0x00}),
        Case("vcvtsi2ss eax", Regs(I::VCVTSI2SS, {R::XMM1, R::XMM2, R::EAX}), {0xC5, 0xEA, 0x2A, 0xC8}),
        Case("vcvtsi2sd rax", Regs(I::VCVTSI2SD, {R::XMM1, R::XMM2, R::RAX}), {0xC4, 0xE1, 0xEB, 0x2A, 0xC8}),
        Case("vcvtsi2ss m32", RegsThenRax(I::VCVTSI2SS, {R::XMM1, R::XMM2}, 4), {0xC5, 0xEA, 0x2A, 0x08}),
        Case("vcvtsi2ss m64", RegsThenRax(I::VCVTSI2SS, {R::XMM1, R::XMM2}, 8), {0xC4, 0xE1, 0xEA, 0x2A, 0x08}),
    });
}

// A VEX shift by an immediate writes to the register in the prefix and reads the one in rm. VPSLLW
// XMM1, XMM2, 3 is C5 F1 71 F2 03: F1 holds 1110 for XMM1, and F2 is 11 110 010, the opcode
// extension 6 with XMM2. VPERMILPS changes both map and opcode with its control operand: E2 and 0C
// for a register, E3 and 04 for an immediate.
TEST_F(MirexSimdEncodingBytes, VexIntegerForms)
{
    // VMOVDQA XMM1, XMM8 could fit the two-byte prefix under the store opcode 7F, where XMM8 would
    // sit in reg. The table expects the load opcode 6F and so the longer C4 C1 prefix. VMOVQ to
    // memory likewise expects the general-register opcode 7E with W set. VPINSRW from RAX sets W
    // and grows to three prefix bytes, while EAX keeps C5.
    ExpectBytes({
        Case("vpaddb", Regs(I::VPADDB, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xE9, 0xFC, 0xCB}),
        Case("vpaddb high", Regs(I::VPADDB, {R::XMM9, R::XMM10, R::XMM11}), {0xC4, 0x41, 0x29, 0xFC, 0xCB}),
        Case("vpaddusb", Regs(I::VPADDUSB, {R::XMM1, R::XMM2, R::XMM3}), {0xC5, 0xE9, 0xDC, 0xCB}),
        Case("vaesenc", Regs(I::VAESENC, {R::XMM1, R::XMM2, R::XMM3}), {0xC4, 0xE2, 0x69, 0xDC, 0xCB}),
        Case("vpshufb", Regs(I::VPSHUFB, {R::XMM1, R::XMM2, R::XMM3}), {0xC4, 0xE2, 0x69, 0x00, 0xCB}),
        Case("vpabsb", Regs(I::VPABSB, {R::XMM1, R::XMM2}), {0xC4, 0xE2, 0x79, 0x1C, 0xCA}),
        Case("vpsllw by 3", RegsImm(I::VPSLLW, {R::XMM1, R::XMM2}, 3), {0xC5, 0xF1, 0x71, 0xF2, 0x03}),
        Case("vpslldq by 4", RegsImm(I::VPSLLDQ, {R::XMM1, R::XMM2}, 4), {0xC5, 0xF1, 0x73, 0xFA, 0x04}),
        Case("vpshufd", RegsImm(I::VPSHUFD, {R::XMM1, R::XMM2}, 0x1B), {0xC5, 0xF9, 0x70, 0xCA, 0x1B}),
        Case("vpshufhw", RegsImm(I::VPSHUFHW, {R::XMM1, R::XMM2}, 0x1B), {0xC5, 0xFA, 0x70, 0xCA, 0x1B}),
        Case("vpshuflw", RegsImm(I::VPSHUFLW, {R::XMM1, R::XMM2}, 0x1B), {0xC5, 0xFB, 0x70, 0xCA, 0x1B}),
        Case("vpalignr", RegsImm(I::VPALIGNR, {R::XMM1, R::XMM2, R::XMM3}, 4), {0xC4, 0xE3, 0x69, 0x0F, 0xCB, 0x04}),
        Case("vpclmulqdq", RegsImm(I::VPCLMULQDQ, {R::XMM1, R::XMM2, R::XMM3}, 0x11),
             {0xC4, 0xE3, 0x69, 0x44, 0xCB, 0x11}),
        Case("vpblendvb", Regs(I::VPBLENDVB, {R::XMM1, R::XMM2, R::XMM3, R::XMM4}),
             {0xC4, 0xE3, 0x69, 0x4C, 0xCB, 0x40}),
        Case("vpblendvb xmm12 selector", Regs(I::VPBLENDVB, {R::XMM1, R::XMM2, R::XMM3, R::XMM12}),
             {0xC4, 0xE3, 0x69, 0x4C, 0xCB, 0xC0}),
        Case("vperm2f128", RegsImm(I::VPERM2F128, {R::YMM1, R::YMM2, R::YMM3}, 0x20),
             {0xC4, 0xE3, 0x6D, 0x06, 0xCB, 0x20}),
        Case("vpermilps ymm by register", Regs(I::VPERMILPS, {R::YMM1, R::YMM2, R::YMM3}),
             {0xC4, 0xE2, 0x6D, 0x0C, 0xCB}),
        Case("vpermilps xmm by immediate", RegsImm(I::VPERMILPS, {R::XMM1, R::XMM2}, 5),
             {0xC4, 0xE3, 0x79, 0x04, 0xCA, 0x05}),
        Case("vpcmpistri", RegsImm(I::VPCMPISTRI, {R::XMM1, R::XMM2}, 0x0C), {0xC4, 0xE3, 0x79, 0x63, 0xCA, 0x0C}),
        Case("vaeskeygenassist", RegsImm(I::VAESKEYGENASSIST, {R::XMM1, R::XMM2}, 1),
             {0xC4, 0xE3, 0x79, 0xDF, 0xCA, 0x01}),
        Case("vpextrb eax", RegsImm(I::VPEXTRB, {R::EAX, R::XMM1}, 3), {0xC4, 0xE3, 0x79, 0x14, 0xC8, 0x03}),
        Case("vpextrb rax", RegsImm(I::VPEXTRB, {R::RAX, R::XMM1}, 3), {0xC4, 0xE3, 0xF9, 0x14, 0xC8, 0x03}),
        Case("vpextrw eax", RegsImm(I::VPEXTRW, {R::EAX, R::XMM1}, 3), {0xC4, 0xE3, 0x79, 0x15, 0xC8, 0x03}),
        Case("vpextrq rax", RegsImm(I::VPEXTRQ, {R::RAX, R::XMM1}, 1), {0xC4, 0xE3, 0xF9, 0x16, 0xC8, 0x01}),
        Case("vpinsrw eax", RegsImm(I::VPINSRW, {R::XMM1, R::XMM2, R::EAX}, 3), {0xC5, 0xE9, 0xC4, 0xC8, 0x03}),
        Case("vpinsrw rax", RegsImm(I::VPINSRW, {R::XMM1, R::XMM2, R::RAX}, 3), {0xC4, 0xE1, 0xE9, 0xC4, 0xC8, 0x03}),
        Case("vpinsrq rax", RegsImm(I::VPINSRQ, {R::XMM1, R::XMM2, R::RAX}, 1), {0xC4, 0xE3, 0xE9, 0x22, 0xC8, 0x01}),
        Case("vpinsrb eax", RegsImm(I::VPINSRB, {R::XMM1, R::XMM2, R::EAX}, 1), {0xC4, 0xE3, 0x69, 0x20, 0xC8, 0x01}),
        Case("vmovd xmm1, eax", Regs(I::VMOVD, {R::XMM1, R::EAX}), {0xC5, 0xF9, 0x6E, 0xC8}),
        Case("vmovd eax, xmm1", Regs(I::VMOVD, {R::EAX, R::XMM1}), {0xC5, 0xF9, 0x7E, 0xC8}),
        Case("vmovq xmm1, xmm2", Regs(I::VMOVQ, {R::XMM1, R::XMM2}), {0xC5, 0xFA, 0x7E, 0xCA}),
        Case("vmovq xmm1, rax", Regs(I::VMOVQ, {R::XMM1, R::RAX}), {0xC4, 0xE1, 0xF9, 0x6E, 0xC8}),
        Case("vmovq rax, xmm1", Regs(I::VMOVQ, {R::RAX, R::XMM1}), {0xC4, 0xE1, 0xF9, 0x7E, 0xC8}),
        Case("vmovq [rax], xmm1 as the general store", RaxThenRegs(I::VMOVQ, 8, {R::XMM1}),
             {0xC4, 0xE1, 0xF9, 0x7E, 0x08}),
        Case("vpmovmskb", Regs(I::VPMOVMSKB, {R::EAX, R::XMM1}), {0xC5, 0xF9, 0xD7, 0xC1}),
        Case("vmovdqa xmm", Regs(I::VMOVDQA, {R::XMM1, R::XMM2}), {0xC5, 0xF9, 0x6F, 0xCA}),
        Case("vmovdqa ymm", Regs(I::VMOVDQA, {R::YMM1, R::YMM2}), {0xC5, 0xFD, 0x6F, 0xCA}),
        Case("vmovdqu xmm", Regs(I::VMOVDQU, {R::XMM1, R::XMM2}), {0xC5, 0xFA, 0x6F, 0xCA}),
        Case("vmovdqu ymm", Regs(I::VMOVDQU, {R::YMM1, R::YMM2}), {0xC5, 0xFE, 0x6F, 0xCA}),
        Case("vmovdqa xmm1, xmm8 keeps the load form", Regs(I::VMOVDQA, {R::XMM1, R::XMM8}),
             {0xC4, 0xC1, 0x79, 0x6F, 0xC8}),
        Case("vmovdqa store", RaxThenRegs(I::VMOVDQA, 16, {R::XMM1}), {0xC5, 0xF9, 0x7F, 0x08}),
        Case("vmovdqu ymm store", RaxThenRegs(I::VMOVDQU, 32, {R::YMM1}), {0xC5, 0xFE, 0x7F, 0x08}),
        Case("vmovntdq xmm", RaxThenRegs(I::VMOVNTDQ, 16, {R::XMM1}), {0xC5, 0xF9, 0xE7, 0x08}),
        Case("vmovntdq ymm", RaxThenRegs(I::VMOVNTDQ, 32, {R::YMM1}), {0xC5, 0xFD, 0xE7, 0x08}),
        Case("vmovntdqa", RegsThenRax(I::VMOVNTDQA, {R::XMM1}, 16), {0xC4, 0xE2, 0x79, 0x2A, 0x08}),
        Case("vlddqu xmm", RegsThenRax(I::VLDDQU, {R::XMM1}, 16), {0xC5, 0xFB, 0xF0, 0x08}),
        Case("vlddqu ymm", RegsThenRax(I::VLDDQU, {R::YMM1}, 32), {0xC5, 0xFF, 0xF0, 0x08}),
        Case("vmaskmovdqu", Regs(I::VMASKMOVDQU, {R::XMM1, R::XMM2}), {0xC5, 0xF9, 0xF7, 0xCA}),
        Case("vptest xmm", Regs(I::VPTEST, {R::XMM1, R::XMM2}), {0xC4, 0xE2, 0x79, 0x17, 0xCA}),
        Case("vptest ymm", Regs(I::VPTEST, {R::YMM1, R::YMM2}), {0xC4, 0xE2, 0x7D, 0x17, 0xCA}),
    });
}

// Requests that name a register of a kind, width or mode that the class has no form for, or operands in an order it
// has no form for.
TEST_F(MirexSimdEncodingBytes, FormsTheClassesLackAreRefused)
{
    // Many of these differ in one property from a form that the tables above accept. PINSRW takes
    // RDX only after Size(64) and EDX only without it, and VADDPS on XMM registers accepts 16
    // bytes of memory but not 32. PBLENDVB and BLENDVPS use XMM0 implicitly, so naming it as a
    // third operand must fail. Registers numbered 8 and up do not exist in 32-bit mode, whether
    // they are a source or a blend selector.
    ExpectRefused({
        Refused("pinsrw rdx at a 32-bit size", RegsImm(I::PINSRW, {R::XMM1, R::RDX}, 1)),
        Refused("pinsrw edx at a 64-bit size", RegsImm(I::PINSRW, {R::XMM1, R::EDX}, 1).Size(64)),
        Refused("pinsrw ax", RegsImm(I::PINSRW, {R::XMM1, R::AX}, 1)),
        Refused("pextrw to memory from mmx", RaxThenRegs(I::PEXTRW, 2, {R::MMX1}).UImm(1, 8)),
        Refused("movd rax", Regs(I::MOVD, {R::MMX0, R::RAX})),
        Refused("movd ax", Regs(I::MOVD, {R::XMM0, R::AX})),
        Refused("movd of 8 bytes", RegsThenRax(I::MOVD, {R::XMM0}, 8)),
        Refused("movq mm0, eax", Regs(I::MOVQ, {R::MMX0, R::EAX})),
        Refused("movq mm0, eax in 32-bit mode", Regs(I::MOVQ, {R::MMX0, R::EAX}, kMode32)),
        Refused("movdqa with mmx", Regs(I::MOVDQA, {R::MMX1, R::MMX2})),
        Refused("movq2dq swapped", Regs(I::MOVQ2DQ, {R::MMX1, R::XMM2})),
        Refused("maskmovq with a general register as segment", Regs(I::MASKMOVQ, {R::MMX1, R::MMX2}).Segment(R::EAX)),
        Refused("pmovmskb rax", Regs(I::PMOVMSKB, {R::RAX, R::XMM1})),
        Refused("emms with an operand", Regs(I::EMMS, {R::MMX0})),
        Refused("pextrq in 32-bit mode", RegsImm(I::PEXTRQ, {R::EAX, R::XMM1}, 1, kMode32)),
        Refused("pinsrq in 32-bit mode", RegsImm(I::PINSRQ, {R::XMM1, R::EAX}, 1, kMode32)),
        Refused("pextrb rax", RegsImm(I::PEXTRB, {R::RAX, R::XMM1}, 1)),
        Refused("pextrb al", RegsImm(I::PEXTRB, {R::AL, R::XMM1}, 1)),
        Refused("pextrd rax", RegsImm(I::PEXTRD, {R::RAX, R::XMM1}, 1)),
        Refused("pinsrq eax", RegsImm(I::PINSRQ, {R::XMM1, R::EAX}, 1)),
        Refused("pextrb with memory second", RegsThenRax(I::PEXTRB, {R::XMM1}, 1).UImm(1, 8)),
        Refused("pinsrb with memory first", RaxThenRegs(I::PINSRB, 1, {R::XMM1}).UImm(1, 8)),
        Refused("pblendvb naming xmm0", Regs(I::PBLENDVB, {R::XMM1, R::XMM2, R::XMM0})),
        Refused("movntdqa from a register", Regs(I::MOVNTDQA, {R::XMM1, R::XMM2})),
        Refused("femms with an operand", Regs(I::FEMMS, {R::MMX0})),
        Refused("pfadd of 16 bytes", RegsThenRax(I::PFADD, {R::MMX1}, 16)),
        Refused("extractps rax", RegsImm(I::EXTRACTPS, {R::RAX, R::XMM1}, 2)),
        Refused("blendvps naming xmm0", Regs(I::BLENDVPS, {R::XMM1, R::XMM2, R::XMM0})),
        Refused("cmpps with a 16-bit immediate", Regs(I::CMPPS, {R::XMM1, R::XMM2}).UImm(1, 16)),
        Refused("movhps between registers", Regs(I::MOVHPS, {R::XMM0, R::XMM1})),
        Refused("movhlps from memory", RegsThenRax(I::MOVHLPS, {R::XMM0}, 8)),
        Refused("movmskpd rax", Regs(I::MOVMSKPD, {R::RAX, R::XMM3})),
        Refused("movntps to a register", Regs(I::MOVNTPS, {R::XMM0, R::XMM1})),
        Refused("cvttsd2si of 4 bytes", RegsThenRax(I::CVTTSD2SI, {R::EAX}, 4)),
        Refused("cvtss2si ax", Regs(I::CVTSS2SI, {R::AX, R::XMM1})),
        Refused("cvtpi2ps from an xmm", Regs(I::CVTPI2PS, {R::XMM0, R::XMM1})),
        Refused("cvtsi2ss rax in 32-bit mode", Regs(I::CVTSI2SS, {R::XMM0, R::RAX}, kMode32)),
        Refused("aesdeclast of 8 bytes", RegsThenRax(I::AESDECLAST, {R::XMM1}, 8)),
        Refused("extrq with one immediate", RegsImm(I::EXTRQ, {R::XMM1}, 8)),
        Refused("ldmxcsr of 8 bytes", RaxThenRegs(I::LDMXCSR, 8, {})),
        Refused("stmxcsr of a register", Regs(I::STMXCSR, {R::EAX})),
        Refused("vaddps xmm of 32 bytes", RegsThenRax(I::VADDPS, {R::XMM1, R::XMM2}, 32)),
        Refused("vaddps ymm of 16 bytes", RegsThenRax(I::VADDPS, {R::YMM1, R::YMM2}, 16)),
        Refused("vaddps of mixed widths", Regs(I::VADDPS, {R::XMM1, R::YMM2, R::XMM3})),
        Refused("vaddps of two registers", Regs(I::VADDPS, {R::XMM1, R::XMM2})),
        Refused("vsqrtps of three registers", Regs(I::VSQRTPS, {R::XMM1, R::XMM2, R::XMM3})),
        Refused("vmovddup xmm of 16 bytes", RegsThenRax(I::VMOVDDUP, {R::XMM1}, 16)),
        Refused("vaddss of 8 bytes", RegsThenRax(I::VADDSS, {R::XMM1, R::XMM2}, 8)),
        Refused("vaddps xmm11 in 32-bit mode", Regs(I::VADDPS, {R::XMM1, R::XMM2, R::XMM11}, kMode32)),
        Refused("vblendvps xmm12 selector in 32-bit mode",
                Regs(I::VBLENDVPS, {R::XMM1, R::XMM2, R::XMM3, R::XMM12}, kMode32)),
        Refused("vinsertf128 of a ymm", RegsImm(I::VINSERTF128, {R::YMM1, R::YMM2, R::YMM3}, 1)),
        Refused("vextractps rax", RegsImm(I::VEXTRACTPS, {R::RAX, R::XMM1}, 2)),
        Refused("vdpps ymm of 16 bytes", RegsThenRax(I::VDPPS, {R::YMM1, R::YMM2}, 16).UImm(1, 8)),
        Refused("vdppd ymm", RegsImm(I::VDPPD, {R::YMM1, R::YMM2, R::YMM3}, 1)),
        Refused("vshufps with a 16-bit immediate", Regs(I::VSHUFPS, {R::XMM1, R::XMM2, R::XMM3}).UImm(1, 16)),
        Refused("vinsertps of 16 bytes", RegsThenRax(I::VINSERTPS, {R::XMM1, R::XMM2}, 16).UImm(1, 8)),
        Refused("vmovss of 8 bytes", RegsThenRax(I::VMOVSS, {R::XMM1}, 8)),
        Refused("vldmxcsr of 8 bytes", RaxThenRegs(I::VLDMXCSR, 8, {})),
        Refused("vcvtps2pd ymm, ymm", Regs(I::VCVTPS2PD, {R::YMM1, R::YMM2})),
        Refused("vcvtss2si ax", Regs(I::VCVTSS2SI, {R::AX, R::XMM1})),
        Refused("vpaddb ymm", Regs(I::VPADDB, {R::YMM1, R::YMM2, R::YMM3})),
        Refused("vpaddb of 8 bytes", RegsThenRax(I::VPADDB, {R::XMM1, R::XMM2}, 8)),
        Refused("vpmovzxbq of 16 bytes", RegsThenRax(I::VPMOVZXBQ, {R::XMM1}, 16)),
        Refused("vpaddb with memory second", RegsThenRax(I::VPADDB, {R::XMM1}, 16).Reg(R::XMM2)),
        Refused("vpsllw by a 16-bit immediate", Regs(I::VPSLLW, {R::XMM1, R::XMM2}).UImm(3, 16)),
        Refused("vpaddb with an immediate", RegsImm(I::VPADDB, {R::XMM1, R::XMM2, R::XMM3}, 1)),
        Refused("vpabsb of three registers", Regs(I::VPABSB, {R::XMM1, R::XMM2, R::XMM3})),
        Refused("vpalignr without its immediate", Regs(I::VPALIGNR, {R::XMM1, R::XMM2, R::XMM3})),
        Refused("vpblendvb xmm12 selector in 32-bit mode",
                Regs(I::VPBLENDVB, {R::XMM1, R::XMM2, R::XMM3, R::XMM12}, kMode32)),
        Refused("vperm2f128 xmm", RegsImm(I::VPERM2F128, {R::XMM1, R::XMM2, R::XMM3}, 0x20)),
        Refused("vpshufd ymm", RegsImm(I::VPSHUFD, {R::YMM1, R::YMM2}, 0x1B)),
        Refused("vpextrw ax", RegsImm(I::VPEXTRW, {R::AX, R::XMM1}, 3)),
        Refused("vpextrq eax", RegsImm(I::VPEXTRQ, {R::EAX, R::XMM1}, 1)),
        Refused("vpinsrq eax", RegsImm(I::VPINSRQ, {R::XMM1, R::XMM2, R::EAX}, 1)),
        Refused("vpextrd rax", RegsImm(I::VPEXTRD, {R::RAX, R::XMM1}, 1)),
        Refused("vpinsrb rax", RegsImm(I::VPINSRB, {R::XMM1, R::XMM2, R::RAX}, 1)),
        Refused("vpinsrd rax", RegsImm(I::VPINSRD, {R::XMM1, R::XMM2, R::RAX}, 1)),
        Refused("vmovd rax", Regs(I::VMOVD, {R::XMM1, R::RAX})),
        Refused("vpmovmskb rax", Regs(I::VPMOVMSKB, {R::RAX, R::XMM1})),
        Refused("vpextrb without an immediate", Regs(I::VPEXTRB, {R::EAX, R::XMM1})),
        Refused("vpextrb of 2 bytes", RaxThenRegs(I::VPEXTRB, 2, {R::XMM1}).UImm(1, 8)),
        Refused("vmovq of 4 bytes", RegsThenRax(I::VMOVQ, {R::XMM1}, 4)),
        Refused("vmovntdqa ymm", RegsThenRax(I::VMOVNTDQA, {R::YMM1}, 32)),
        Refused("vlddqu from a register", Regs(I::VLDDQU, {R::XMM1, R::XMM2})),
        Refused("vmaskmovdqu with memory", RegsThenRax(I::VMASKMOVDQU, {R::XMM1}, 16)),
        Refused("vmovdqa xmm of 32 bytes", RegsThenRax(I::VMOVDQA, {R::XMM1}, 32)),
        Refused("vmovdqa ymm of 16 bytes", RegsThenRax(I::VMOVDQA, {R::YMM1}, 16)),
        Refused("vmovdqa of mixed widths", Regs(I::VMOVDQA, {R::XMM1, R::YMM2})),
        Refused("vmovntdq as a load", RegsThenRax(I::VMOVNTDQ, {R::XMM1}, 16)),
        Refused("vlddqu as a store", RaxThenRegs(I::VLDDQU, 16, {R::XMM1})),
        Refused("vmovntdqa as a store", RaxThenRegs(I::VMOVNTDQA, 16, {R::XMM1})),
    });
}

// The operands of one shape of a sweep: X, Y, P, E and Q stand for an XMM, a YMM, an MMX, a 32-bit and a 64-bit
// general register, M for a memory operand at [RAX] and I for an 8-bit immediate.
struct SSweepShape {
    // One letter for each operand, in operand order; an empty string means no operands. XXMI is
    // two XMM registers, memory and an immediate.
    std::string operands;
    // Zero exactly when the operands hold no M, which MarksQuadword uses as its test for memory.
    uint32_t memoryBytes = 0;
};

// Every shape of up to four operands over the given register kinds, with at most one memory operand and an
// immediate last.
std::vector<SSweepShape> SweepShapes(std::string_view kinds)
{
    // Starts from the empty string and grows by one letter in each pass. Four kinds give 1 + 4 +
    // 16 + 64 + 256 = 341 strings.
    std::vector<std::string> registers = {""};
    for (size_t length = 1; length <= 4; ++length) {
        // The count is taken before the pass appends anything, and the loop goes by index because
        // push_back may move the strings.
        for (size_t i = 0, count = registers.size(); i < count; ++i) {
            // Only strings from the previous pass are extended. Without this test the empty string
            // would yield the one-letter strings again in each pass, and the shapes would hold
            // duplicates.
            if (registers[i].size() == length - 1) {
                for (const char kind : kinds) {
                    registers.push_back(registers[i] + kind);
                }
            }
        }
    }
    std::vector<SSweepShape> shapes;
    for (const std::string& regs : registers) {
        for (const bool immediate : {false, true}) {
            const std::string tail = immediate ? "I" : "";
            // The immediate takes one of the four operand places, so at most three registers can
            // stand before it.
            if (regs.size() + tail.size() <= 4) {
                shapes.push_back({regs + tail});
            }
            // Puts M before, between and after the registers: XY gives MXY, XMY and XYM. The size
            // test does not depend on the position, so it skips the whole loop when no place is
            // left for memory.
            for (size_t at = 0; at <= regs.size() && regs.size() + 1 + tail.size() <= 4; ++at) {
                for (const uint32_t bytes : {1U, 2U, 4U, 8U, 16U, 32U}) {
                    shapes.push_back({regs.substr(0, at) + "M" + regs.substr(at) + tail, bytes});
                }
            }
        }
    }
    // Four register kinds give 2646 shapes: 341 of registers alone, 85 with an immediate, 1878
    // with memory and 342 with both. The sweeps encode each of them for each class, so a fifth
    // kind or operand would multiply their work.
    return shapes;
}

// Turns a shape into a 64-bit mode request. The vector and general registers in it are numbered
// below 8, as is the base RAX, so none needs an extension bit in REX or VEX; the sweeps' prefix
// checks rest on that.
CRequest SweepRequest(I iclass, const SSweepShape& shape)
{
    // The registers of each kind, one for each position of the operand list.
    constexpr std::pair<char, std::array<R, 4>> kRegisters[] = {
        {'X', {R::XMM1, R::XMM2, R::XMM3, R::XMM4}}, {'Y', {R::YMM1, R::YMM2, R::YMM3, R::YMM4}},
        {'P', {R::MMX1, R::MMX2, R::MMX3, R::MMX4}}, {'E', {R::ECX, R::EDX, R::EBX, R::ESI}},
        {'Q', {R::RCX, R::RDX, R::RBX, R::RSI}},
    };
    CRequest request(iclass);
    // Counts registers only; memory and the immediate do not advance it. XMY becomes XMM1, [RAX],
    // YMM2, and no register is named twice within a kind.
    size_t position = 0;
    for (const char operand : shape.operands) {
        if (operand == 'M') {
            request.Mem(R::RAX, R::INVALID, 1, 0, 0, shape.memoryBytes);
        } else if (operand == 'I') {
            request.UImm(5, 8);
        } else {
            const auto* kind = std::ranges::find(kRegisters, operand, &std::pair<char, std::array<R, 4>>::first);
            request.Reg(kind->second[position++]);
        }
    }
    return request;
}

// VEX.W and REX.W mark a 64-bit integer operand: a 64-bit general register, the quadword element of the extracts
// and inserts, the quadword integer that the scalar conversions read, and the general-register form of the VEX
// quadword store.
bool MarksQuadword(I iclass, const SSweepShape& shape)
{
    const bool memory = shape.memoryBytes != 0;
    // A Q operand is enough by itself, even for VPEXTRB, whose RAX form sets W. The other clauses
    // cover quadwords in memory, where no register shows the size. VCVTSI2SS as XXM counts with 8
    // bytes but not with 4. VMOVQ counts only as the store MX; its load XM is expected without W.
    // CVTTSD2SI from 8 bytes is absent because it reads a double.
    return shape.operands.find('Q') != std::string::npos ||
           ((iclass == I::VPEXTRQ || iclass == I::VPINSRQ || iclass == I::PEXTRQ || iclass == I::PINSRQ) && memory) ||
           ((iclass == I::VCVTSI2SS || iclass == I::VCVTSI2SD || iclass == I::CVTSI2SS || iclass == I::CVTSI2SD) &&
            shape.memoryBytes == 8) ||
           (iclass == I::VMOVQ && shape.operands == "MX");
}

// An encoding that a sweep met: the class, the shape, a name for messages and the bytes.
struct SAcceptedForm {
    I iclass;
    // Refers into the shape list of ForEachAcceptedForm, so a visitor may use it during the call
    // but must copy what it wants to keep.
    const SSweepShape& shape;
    std::string name;
    // The whole 15-byte buffer with filler after the instruction, so the checks can index the
    // first few bytes whatever the encoded length. It belongs to one pass of the loop and ends
    // with it.
    const std::vector<uint8_t>& bytes;
};

// Encodes every class in every shape over the given register kinds and shows each form that encodes.
template <typename FVisit>
void ForEachAcceptedForm(std::string_view kinds, FVisit&& visit)
{
    const std::vector<SSweepShape> shapes = SweepShapes(kinds);
    for (uint32_t value = 1; value < kMirexIclassCount; ++value) {
        const I iclass = static_cast<I>(value);
        const std::string name(mirex_iclass_name(iclass));
        for (const SSweepShape& shape : shapes) {
            // No operand size is set, so forms that need an explicit one, such as PINSRW from RDX,
            // do not turn up in the sweeps.
            CRequest request = SweepRequest(iclass, shape);
            const SEncoded encoded = Encode(request);
            // A refusal is no failure here, since the shapes are tried blindly. A class that
            // wrongly refused every shape would pass unnoticed but for the class counts at the end
            // of the tests.
            if (encoded.error == MIREX_ERROR_ENUM_T::NONE) {
                // The name ends in the shape and memory width, as in XXM m16, or XXX m0 without
                // memory.
                visit(SAcceptedForm{iclass, shape,
                                    name + " " + shape.operands + " m" + std::to_string(shape.memoryBytes),
                                    encoded.bytes});
            }
        }
    }
}

constexpr uint8_t kTwoByteVex = 0xC5;
constexpr uint8_t kThreeByteVex = 0xC4;

// The first byte decides, which works because the sweeps run in 64-bit mode, where C4 and C5 can
// only start a VEX prefix. A form with a legacy prefix before VEX does not count as VEX.
bool IsVex(const SAcceptedForm& form)
{
    return form.bytes[0] == kTwoByteVex || form.bytes[0] == kThreeByteVex;
}

// Every VEX form that the classes accept, with low registers at the default operand size, carries no legacy prefix,
// takes the two-byte prefix unless its map or a set W needs three bytes, and sets W exactly for a 64-bit integer
// operand. The disassembler reads a set or clear W alike where the instruction ignores it, and both prefix forms
// alike, so only the bytes show such a fault.
TEST_F(MirexSimdEncodingBytes, VexFormsTakeTheShortestPrefixAndSetWOnlyForQuadwords)
{
    // The map number for the 0F opcodes, the only map that the two-byte prefix can express; 0F 38
    // is map 2 and 0F 3A is map 3.
    constexpr uint8_t kMap0F = 1;
    // Pins how many classes produce at least one VEX form in the sweep. It must change when such a
    // class is added or removed, and an unexpected change means a class lost or gained its forms.
    constexpr size_t kVexClassesOfTheForms = 259;
    std::set<I> vexClasses;
    std::set<I> otherClasses;
    ForEachAcceptedForm("XYEQ", [&](const SAcceptedForm& form) {
        // The class name selects the candidates, not the bytes, so that a V class with a wrong
        // first byte is still seen.
        if (form.name.front() != 'V') {
            return;
        }
        if (!IsVex(form)) {
            // Not an error at once, because names such as VERR begin with V without being VEX
            // instructions. The class is noted and compared with the VEX classes after the sweep.
            otherClasses.insert(form.iclass);
            return;
        }
        vexClasses.insert(form.iclass);
        const bool threeBytes = form.bytes[0] == kThreeByteVex;
        // Only the three-byte prefix has a W bit, the top bit of its last byte; the two-byte
        // prefix implies W clear. The length test matters because the top bit of the byte after C5
        // is the inverted R.
        const bool w = threeBytes && (form.bytes[2] & 0x80) != 0;
        // Checks both directions: a missing W on a quadword fails just as a needless one does.
        EXPECT_EQ(w, MarksQuadword(form.iclass, form.shape)) << form.name;
        if (threeBytes) {
            // The top three bits are R, X and B, inverted, so low registers leave them all set, as
            // in E1, E2 and E3.
            EXPECT_EQ(form.bytes[1] & 0xE0, 0xE0) << form.name << ": no extended register";
            // A long prefix needs a reason. C4 E1 F9 passes because W is set and C4 E2 79 because
            // of map 2, but C4 E1 79 would fail, since C5 F9 says the same.
            EXPECT_TRUE(w || (form.bytes[1] & 0x1F) != kMap0F) << form.name << ": fits the two-byte prefix";
        }
    });
    // Waits for the end of the sweep because a class may show its VEX form before or after another
    // one. This catches a stray legacy prefix in some forms of a class; if it hit them all, the
    // count below would fall.
    for (const I iclass : vexClasses) {
        EXPECT_FALSE(otherClasses.contains(iclass)) << mirex_iclass_name(iclass) << " mixes VEX and other encodings";
    }
    EXPECT_EQ(vexClasses.size(), kVexClassesOfTheForms);
}

// Every legacy form that takes an XMM or MMX register, with low registers at the default operand size, carries at
// most one mandatory prefix and a REX prefix only for REX.W, exactly where a 64-bit integer operand needs it, and
// then the 0x0F escape.
TEST_F(MirexSimdEncodingBytes, LegacySimdFormsCarryOnePrefixAndRexWOnlyForQuadwords)
{
    // REX with W alone. R, X and B must be clear because the sweep uses low registers, so the
    // whole byte can be compared.
    constexpr uint8_t kRexW = 0x48;
    constexpr uint8_t kEscape = 0x0F;
    constexpr uint8_t kMandatoryPrefixes[] = {0x66, 0xF2, 0xF3};
    // The classes of these forms that name a vector register; EMMS, FEMMS, LDMXCSR and STMXCSR name none.
    constexpr size_t kLegacyClassesWithVectorRegisters = 282;
    std::set<I> legacyClasses;
    ForEachAcceptedForm("XPEQ", [&](const SAcceptedForm& form) {
        // Forms with only general registers, memory or an immediate are not SIMD forms for this
        // test, so the many ordinary classes drop out here. The VEX forms have their own test.
        if (form.shape.operands.find_first_of("XP") == std::string::npos || IsVex(form)) {
            return;
        }
        legacyClasses.insert(form.iclass);
        // Steps over at most one prefix. A second one would stand where REX or the escape is
        // expected and fail there. For F3 48 0F 2A C0 the index starts at 1, finds REX.W, and
        // moves to 2 for the escape.
        size_t at = std::ranges::count(kMandatoryPrefixes, form.bytes[0]) != 0 ? 1 : 0;
        // In 64-bit mode the bytes 40 to 4F are REX prefixes, so the high half identifies one
        // whatever its flag bits are.
        const bool rex = (form.bytes[at] & 0xF0) == 0x40;
        EXPECT_EQ(rex, MarksQuadword(form.iclass, form.shape)) << form.name;
        if (rex) {
            EXPECT_EQ(form.bytes[at++], kRexW) << form.name;
        }
        // The index stands after REX only if one was found, so this also proves that nothing else
        // comes between the prefixes and the opcode.
        EXPECT_EQ(form.bytes[at], kEscape) << form.name;
    });
    // Guards the sweep against passing with too few forms, since a class that encodes nothing
    // never reaches the checks above.
    EXPECT_EQ(legacyClasses.size(), kLegacyClassesWithVectorRegisters);
}

} // namespace
