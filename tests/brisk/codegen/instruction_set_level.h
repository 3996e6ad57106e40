// Which instruction-set level a piece of machine code needs, as the disassembler reads it.
#pragma once

#include "tests/support/objdump_judge.h"

#include <cstdint>
#include <string>
#include <vector>

namespace WGFShaderCompiler {

// The highest instruction-set level an instruction needs: 1 SSE2, 2 up to SSE4.1, 3 AVX, 4 anything later.
inline uint32_t RequiredLevel(const std::string& text)
{
    // A text without a space makes find return npos, and substr then keeps it whole.
    const std::string mnemonic = text.substr(0, text.find(' '));
    static const char* const kPastAvx[] = {"vfmadd",      "vfmsub",    "vfnmadd",   "vfnmsub",  "vpbroadcast",
                                           "vbroadcasti", "vperm2i",   "vpermd",    "vpermq",   "vinserti",
                                           "vextracti",   "vpmaskmov", "vgather",   "vpgather", "vpsllv",
                                           "vpsrlv",      "vpsrav",    "vcvtph2ps", "vcvtps2ph"};
    // Has to come before the test for a leading v, which would answer 3 for these. rfind at
    // position 0 matches prefixes only, so vfmadd covers vfmadd213ps.
    for (const char* prefix : kPastAvx) {
        if (mnemonic.rfind(prefix, 0) == 0) {
            return 4;
        }
    }
    if (mnemonic[0] == 'v') {
        // AVX has no integer arithmetic on ymm, so vpaddd gives 4 on ymm and 3 on xmm. The three
        // names excluded start with vp as well but are AVX instructions on ymm.
        const bool integerOnYmm = mnemonic.rfind("vp", 0) == 0 && text.find("ymm") != std::string::npos &&
                                  mnemonic != "vpermilps" && mnemonic != "vpermilpd" && mnemonic != "vptest";
        return integerOnYmm ? 4 : 3;
    }
    static const char* const kSse3To41[] = {
        "pblend",   "blendv",    "blendp",   "ptest",     "pmulld", "pminsd", "pmaxsd",  "pminud", "pmaxud",
        "pminsb",   "pmaxsb",    "pminuw",   "pmaxuw",    "round",  "pextrd", "pextrb",  "pextrq", "pinsrd",
        "pinsrb",   "pinsrq",    "insertps", "extractps", "dpps",   "dppd",   "mpsadbw", "pmovzx", "pmovsx",
        "packusdw", "pcmpeqq",   "phminpos", "movntdqa",  "pshufb", "pabs",   "palignr", "phadd",  "phsub",
        "psign",    "pmaddubsw", "pmulhrsw", "addsub",    "hadd",   "hsub",   "movddup", "lddqu",  "movshdup",
        "movsldup", "popcnt",    "lzcnt",    "tzcnt"};
    for (const char* prefix : kSse3To41) {
        if (mnemonic.rfind(prefix, 0) == 0) {
            return 2;
        }
    }
    // Whatever neither list nor the v test caught counts as SSE2, so a later legacy instruction
    // has to be named above to be noticed.
    return 1;
}

struct SRequiredLevel {
    uint32_t Level = 0;
    std::string Instruction; // the first instruction that needs it
};

inline SRequiredLevel HighestRequiredLevel(const std::vector<uint8_t>& code)
{
    SRequiredLevel highest;
    for (const SDisassembledInstruction& instruction : DisassembleListing(code, EDisassemblyMode::Bits64)) {
        // The strict comparison keeps the first instruction of the highest level; with no
        // instructions the result stays at level 0 with an empty text.
        if (const uint32_t required = RequiredLevel(instruction.text); required > highest.Level) {
            highest = {required, instruction.text};
        }
    }
    return highest;
}

} // namespace WGFShaderCompiler
