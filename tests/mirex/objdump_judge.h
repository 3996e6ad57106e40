#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the disassembler reads in a run of bytes: the text of the first instruction in its default syntax, with
// whitespace collapsed and any trailing comment removed, the number of instructions and the first one's length.
struct SDisassembly {
    std::string text;
    uint32_t instructions = 0;
    uint32_t length = 0;
};

enum class EDisassemblyMode {
    Bits64,
    Bits32,
    Bits16,
};

[[nodiscard]] SDisassembly Disassemble(const std::vector<uint8_t>& bytes, EDisassemblyMode mode);
