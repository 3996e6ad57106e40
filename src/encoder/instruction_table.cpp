#include "encoder/instruction_table.h"

#include "mirex/iclass.h"

namespace WGFShaderCompilerEncoder {

namespace {

using I = MIREX_ICLASS_ENUM_T;
using E = EncoderInstruction;

constexpr uint32_t Class(I iclass)
{
    return static_cast<uint32_t>(iclass);
}

constexpr uint32_t Number(E form)
{
    return static_cast<uint32_t>(form);
}

struct SWidthRow {
    E Form;
    uint32_t Width;
};

// Forms whose operand size no operand shows: the operand-less size variants, and forms whose first operand would give
// a wrong size (a return's or ENTER's 16-bit immediate, the 8-byte exchange's memory operand, the long NOPs, whose
// lengths are their names, and the word and doubleword string forms).
constexpr SWidthRow kWidthRows[] = {
    {E::CBW, 16},    {E::CWD, 16},      {E::IRET, 16},    {E::POPA, 16},  {E::POPF, 16},      {E::PUSHA, 16},
    {E::PUSHF, 16},  {E::CDQ, 32},      {E::CWDE, 32},    {E::IRETD, 32}, {E::POPAD, 32},     {E::POPFD, 32},
    {E::PUSHAD, 32}, {E::PUSHFD, 32},   {E::CDQE, 64},    {E::CQO, 64},   {E::IRETQ, 64},     {E::POPFQ, 64},
    {E::PUSHFQ, 64}, {E::RET_NEAR, 64}, {E::RET_FAR, 64}, {E::ENTER, 64}, {E::CMPXCHG8B, 32}, {E::NOP2, 32},
    {E::NOP3, 32},   {E::NOP4, 32},     {E::NOP5, 32},    {E::NOP6, 32},  {E::NOP7, 32},      {E::NOP8, 32},
    {E::NOP9, 32},   {E::MOVSW, 16},    {E::CMPSW, 16},   {E::LODSW, 16}, {E::STOSW, 16},     {E::SCASW, 16},
    {E::INSW, 16},   {E::OUTSW, 16},    {E::MOVSD, 32},   {E::CMPSD, 32}, {E::LODSD, 32},     {E::STOSD, 32},
    {E::SCASD, 32},  {E::VPEXTRW, 32},
};

struct SRuleRow {
    E Form;
    uint32_t Flags;
};

constexpr SRuleRow kWidthRuleRows[] = {
    {E::OUT, WIDTH_FROM_SECOND},
    {E::CRC32, WIDTH_16_FROM_SECOND},
    {E::PUSH, WIDTH_64_FOR_IMMEDIATE},
    {E::MOVD, WIDTH_32_FOR_MMX},
};

constexpr InstructionTable BuildLegacyTable()
{
    InstructionTable table{};
#define ZOQ_PLAIN_ENTRY(name, count) table[Number(E::name)] = {Class(I::name), 0, 0, 0};
#define ZOQ_NO_ENTRY(name, count)
#define ZOQ_SHIFT_ENTRY(name) table[Number(E::name)] = {Class(I::name), 0, 0, 0};
#define ZOQ_COMPARE_ENTRY(name, iclass, predicate, count)                                                              \
    table[Number(E::name)] = {Class(I::iclass), kTableImmediatePresent | (predicate), 0, 0};
    ZOQ_ENCODER_FORMS(ZOQ_PLAIN_ENTRY, ZOQ_NO_ENTRY, ZOQ_SHIFT_ENTRY)
    ZOQ_ENCODER_COMPARE_FORMS(ZOQ_COMPARE_ENTRY)
#undef ZOQ_PLAIN_ENTRY
#undef ZOQ_NO_ENTRY
#undef ZOQ_SHIFT_ENTRY
#undef ZOQ_COMPARE_ENTRY
    for (const SWidthRow& row : kWidthRows) {
        table[Number(row.Form)].operandWidth = row.Width;
    }
    for (const SRuleRow& row : kWidthRuleRows) {
        table[Number(row.Form)].flags = row.Flags;
    }
    return table;
}

struct SVexMapping {
    I Legacy;
    I Vex;
    uint32_t Flags;
};

// The SSE classes that have a VEX class of the same name with a V in front, by how the VEX form takes its operands:
// the destination repeated as first source, not repeated, repeated between registers only (a register-to-register
// scalar move merges into the destination) or repeated for a load only (a store of half a register has no source
// to merge), and repeated with XMM0 appended (the implicit mask of the variable blends becomes an explicit one).
// clang-format off
#define ZOQ_VEX_REPEAT_FIRST(V, P) \
    V(ADDPD) V(ADDPS) V(ADDSD) V(ADDSS) V(ADDSUBPD) V(ADDSUBPS) V(AESDEC) V(AESDECLAST) V(AESENC) V(AESENCLAST) \
    V(ANDNPD) V(ANDNPS) V(ANDPD) V(ANDPS) V(BLENDPD) V(BLENDPS) V(CMPPD) V(CMPPS) P(CMPSD_XMM, VCMPSD) V(CMPSS) \
    V(CVTSD2SS) V(CVTSI2SD) V(CVTSI2SS) V(CVTSS2SD) V(DIVPD) V(DIVPS) V(DIVSD) V(DIVSS) V(DPPD) V(DPPS) V(HADDPD) \
    V(HADDPS) V(HSUBPD) V(HSUBPS) V(INSERTPS) V(MAXPD) V(MAXPS) V(MAXSD) V(MAXSS) V(MINPD) V(MINPS) V(MINSD) \
    V(MINSS) V(MOVHLPS) V(MOVLHPS) V(MPSADBW) V(MULPD) V(MULPS) V(MULSD) V(MULSS) V(ORPD) V(ORPS) V(PACKSSDW) \
    V(PACKSSWB) V(PACKUSDW) V(PACKUSWB) V(PADDB) V(PADDD) V(PADDQ) V(PADDSB) V(PADDSW) V(PADDUSB) V(PADDUSW) \
    V(PADDW) V(PALIGNR) V(PAND) V(PANDN) V(PAVGB) V(PAVGW) V(PBLENDW) V(PCLMULQDQ) V(PCMPEQB) V(PCMPEQD) \
    V(PCMPEQQ) V(PCMPEQW) V(PCMPGTB) V(PCMPGTD) V(PCMPGTQ) V(PCMPGTW) V(PHADDD) V(PHADDSW) V(PHADDW) V(PHSUBD) \
    V(PHSUBSW) V(PHSUBW) V(PINSRB) V(PINSRD) V(PINSRQ) V(PINSRW) V(PMADDUBSW) V(PMADDWD) V(PMAXSB) V(PMAXSD) \
    V(PMAXSW) V(PMAXUB) V(PMAXUD) V(PMAXUW) V(PMINSB) V(PMINSD) V(PMINSW) V(PMINUB) V(PMINUD) V(PMINUW) V(PMULDQ) \
    V(PMULHRSW) V(PMULHUW) V(PMULHW) V(PMULLD) V(PMULLW) V(PMULUDQ) V(POR) V(PSADBW) V(PSHUFB) V(PSIGNB) V(PSIGND) \
    V(PSIGNW) V(PSLLD) V(PSLLDQ) V(PSLLQ) V(PSLLW) V(PSRAD) V(PSRAW) V(PSRLD) V(PSRLDQ) V(PSRLQ) V(PSRLW) V(PSUBB) \
    V(PSUBD) V(PSUBQ) V(PSUBSB) V(PSUBSW) V(PSUBUSB) V(PSUBUSW) V(PSUBW) V(PUNPCKHBW) V(PUNPCKHDQ) V(PUNPCKHQDQ) \
    V(PUNPCKHWD) V(PUNPCKLBW) V(PUNPCKLDQ) V(PUNPCKLQDQ) V(PUNPCKLWD) V(PXOR) V(RCPSS) V(ROUNDSD) V(ROUNDSS) \
    V(RSQRTSS) V(SHUFPD) V(SHUFPS) V(SQRTSD) V(SQRTSS) V(SUBPD) V(SUBPS) V(SUBSD) V(SUBSS) V(UNPCKHPD) V(UNPCKHPS) \
    V(UNPCKLPD) V(UNPCKLPS) V(XORPD) V(XORPS)
#define ZOQ_VEX_AS_GIVEN(V, P) \
    V(AESIMC) V(AESKEYGENASSIST) V(COMISD) V(COMISS) V(CVTDQ2PD) V(CVTDQ2PS) V(CVTPD2DQ) V(CVTPD2PS) V(CVTPS2DQ) \
    V(CVTPS2PD) V(CVTSD2SI) V(CVTSS2SI) V(CVTTPD2DQ) V(CVTTPS2DQ) V(CVTTSD2SI) V(CVTTSS2SI) V(EXTRACTPS) V(LDDQU) \
    V(LDMXCSR) V(MASKMOVDQU) V(MOVAPD) V(MOVAPS) V(MOVD) V(MOVDDUP) V(MOVDQA) V(MOVDQU) V(MOVMSKPD) V(MOVMSKPS) \
    V(MOVNTDQ) V(MOVNTDQA) V(MOVNTPD) V(MOVNTPS) V(MOVQ) V(MOVSHDUP) V(MOVSLDUP) V(MOVUPD) V(MOVUPS) V(PABSB) \
    V(PABSD) V(PABSW) V(PCMPESTRI) V(PCMPESTRM) V(PCMPISTRI) V(PCMPISTRM) V(PEXTRB) V(PEXTRD) V(PEXTRQ) V(PEXTRW) \
    V(PHMINPOSUW) V(PMOVMSKB) V(PMOVSXBD) V(PMOVSXBQ) V(PMOVSXBW) V(PMOVSXDQ) V(PMOVSXWD) V(PMOVSXWQ) V(PMOVZXBD) \
    V(PMOVZXBQ) V(PMOVZXBW) V(PMOVZXDQ) V(PMOVZXWD) V(PMOVZXWQ) V(PSHUFD) V(PSHUFHW) V(PSHUFLW) V(PTEST) V(RCPPS) \
    V(ROUNDPD) V(ROUNDPS) V(RSQRTPS) V(SQRTPD) V(SQRTPS) V(STMXCSR) V(UCOMISD) V(UCOMISS)
#define ZOQ_VEX_REPEAT_IF_REGISTERS(V, P) P(MOVSD_XMM, VMOVSD) V(MOVSS)
#define ZOQ_VEX_REPEAT_IF_LOAD(V, P) V(MOVHPD) V(MOVHPS) V(MOVLPD) V(MOVLPS)
#define ZOQ_VEX_REPEAT_AND_XMM0(V, P) V(BLENDVPD) V(BLENDVPS) V(PBLENDVB)
// clang-format on

constexpr SVexMapping kVexMappings[] = {
#define ZOQ_MAP(name) {I::name, I::V##name, REPEAT_FIRST},
#define ZOQ_PAIR(legacy, vex) {I::legacy, I::vex, REPEAT_FIRST},
    ZOQ_VEX_REPEAT_FIRST(ZOQ_MAP, ZOQ_PAIR)
#undef ZOQ_MAP
#undef ZOQ_PAIR
#define ZOQ_MAP(name) {I::name, I::V##name, 0},
#define ZOQ_PAIR(legacy, vex) {I::legacy, I::vex, 0},
        ZOQ_VEX_AS_GIVEN(ZOQ_MAP, ZOQ_PAIR)
#undef ZOQ_MAP
#undef ZOQ_PAIR
#define ZOQ_MAP(name) {I::name, I::V##name, REPEAT_FIRST_IF_REGISTERS},
#define ZOQ_PAIR(legacy, vex) {I::legacy, I::vex, REPEAT_FIRST_IF_REGISTERS},
            ZOQ_VEX_REPEAT_IF_REGISTERS(ZOQ_MAP, ZOQ_PAIR)
#undef ZOQ_MAP
#undef ZOQ_PAIR
#define ZOQ_MAP(name) {I::name, I::V##name, REPEAT_FIRST_IF_LOAD},
#define ZOQ_PAIR(legacy, vex) {I::legacy, I::vex, REPEAT_FIRST_IF_LOAD},
                ZOQ_VEX_REPEAT_IF_LOAD(ZOQ_MAP, ZOQ_PAIR)
#undef ZOQ_MAP
#undef ZOQ_PAIR
#define ZOQ_MAP(name) {I::name, I::V##name, REPEAT_FIRST | APPEND_XMM0},
#define ZOQ_PAIR(legacy, vex) {I::legacy, I::vex, REPEAT_FIRST | APPEND_XMM0},
                    ZOQ_VEX_REPEAT_AND_XMM0(ZOQ_MAP, ZOQ_PAIR)
#undef ZOQ_MAP
#undef ZOQ_PAIR
};

static_assert(std::size(kVexMappings) == 161 + 75 + 2 + 4 + 3);

// Widths that only the VEX classes need: the VEX word extract takes no 0x66 operand-size prefix, which would come
// before the VEX prefix and make the instruction undefined, and VZEROUPPER is encoded at 32 bits.
constexpr SWidthRow kVexWidthRows[] = {
    {E::PEXTRW, 32},
    {E::VZEROUPPER, 32},
};

constexpr InstructionTable BuildVexTable()
{
    InstructionTable table = BuildLegacyTable();
    std::array<const SVexMapping*, kMirexIclassCount> byClass{};
    for (const SVexMapping& mapping : kVexMappings) {
        byClass[Class(mapping.Legacy)] = &mapping;
    }
    for (InstructionTableEntry& entry : table) {
        if (const SVexMapping* mapping = byClass[entry.iclass]) {
            entry.iclass = Class(mapping->Vex);
            entry.flags = mapping->Flags | (entry.flags & kWidthRuleFlags);
        }
    }
    for (const SWidthRow& row : kVexWidthRows) {
        table[Number(row.Form)].operandWidth = row.Width;
    }
    return table;
}

} // namespace

constinit const InstructionTable LegacyInstructionTable = BuildLegacyTable();
constinit const InstructionTable VexInstructionTable = BuildVexTable();

} // namespace WGFShaderCompilerEncoder
