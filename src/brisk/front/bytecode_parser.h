// The CPU side's one reader of Direct3D shader tokens: decodes a whole program into an array of decoded instruction
// records, which the compiler and the shader objects read. A parser is borrowed for one parse at a time; its array
// lives until the next parse or ReleaseRecords.
#pragma once

#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace DUDI {

inline constexpr uint32_t kParseOk = 0;
inline constexpr uint32_t kParseOutOfMemory = 0x8007000E;
// The tokens are not a program this parser can decode: a length of zero or past the end, an opcode above the
// format's last, a 64-bit immediate, or an instruction that runs past the program.
inline constexpr uint32_t kParseInvalid = 0x80004005;

class CBytecodeParser {
public:
    CBytecodeParser() = default;
    ~CBytecodeParser() { ReleaseRecords(); }
    CBytecodeParser(const CBytecodeParser&) = delete;
    CBytecodeParser& operator=(const CBytecodeParser&) = delete;

    // Decodes the program in `tokens`, of which `available` words may be read, into a new record array. Returns
    // kParseOk, or a failure with count 0 and no array. Nothing past the program's length token nor past
    // `available` words is read.
    [[nodiscard]] uint32_t Parse(const uint32_t* tokens, uint32_t available, uint32_t* count);
    void ReleaseRecords();

    [[nodiscard]] DecodedInstruction* GetRecords() const { return m_Records; }
    [[nodiscard]] uint32_t GetMinorVersion() const { return m_MinorVersion; }
    [[nodiscard]] uint32_t GetMajorVersion() const { return m_MajorVersion; }
    // 0 pixel, 1 vertex, 2 geometry, 3 hull, 4 domain, 5 compute.
    [[nodiscard]] uint32_t GetProgramType() const { return m_ProgramType; }
    [[nodiscard]] uint32_t GetProgramLength() const { return m_ProgramLength; }

private:
    [[nodiscard]] uint32_t CountInstructions(uint32_t& count) const;

    const uint32_t* m_Tokens = nullptr;
    uint32_t m_Cursor = 0;
    uint32_t m_ProgramLength = 0;
    uint32_t m_MinorVersion = 0;
    uint32_t m_MajorVersion = 0;
    uint32_t m_ProgramType = 0;
    DecodedInstruction* m_Records = nullptr;
};

} // namespace DUDI
