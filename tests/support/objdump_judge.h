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

// One instruction of a listing: where it starts, its text as above and its length.
struct SDisassembledInstruction {
    uint64_t offset = 0;
    std::string text;
    uint32_t length = 0;
};

// Every instruction the disassembler reads in the bytes, in order, from one run of it.
[[nodiscard]] std::vector<SDisassembledInstruction> DisassembleListing(const std::vector<uint8_t>& bytes,
                                                                       EDisassemblyMode mode);

[[nodiscard]] SDisassembly Disassemble(const std::vector<uint8_t>& bytes, EDisassemblyMode mode);
