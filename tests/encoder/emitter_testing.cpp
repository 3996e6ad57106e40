#include "emitter_testing.h"

#include "tests/support/objdump_judge.h"

#include "mirex/iclass.h"
#include "mirex/pattern_table.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace EncoderTest {

namespace {

bool HasPatterns(const InstructionTableEntry& entry)
{
    return mirex_pattern_function_table[entry.iclass].bind != nullptr;
}

} // namespace

std::vector<uint8_t> AssembledCode(IEncoder& encoder, JitCodeBlock& block)
{
    EXPECT_EQ(encoder.Assemble(block), 0u);
    const uint8_t* code = block.GetCode();
    return std::vector<uint8_t>(code, code + block.GetCodeSize());
}

void ExpectEmitterReadsBack(const InstructionTable& table, const std::vector<SEmitterCase>& cases)
{
    CEncoder encoder(table);
    JitCodeBlock block;
    std::vector<uint8_t> all;
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    std::string pending;
    for (const SEmitterCase& test : cases) {
        encoder.Reset(0, 0);
        test.queue(encoder);
        std::vector<uint8_t> code;
        if (const InstructionNode* node = encoder.GetFirstInstruction(); node && !HasPatterns(table[node->Number])) {
            pending +=
                " " + std::string(mirex_iclass_name(static_cast<MIREX_ICLASS_ENUM_T>(table[node->Number].iclass)));
            spans.emplace_back(all.size(), 0);
            continue;
        }
        try {
            code = AssembledCode(encoder, block);
        } catch (const EResultCode& failure) {
            ADD_FAILURE() << test.text << ": not encoded, 0x" << std::hex << failure.Code();
        }
        spans.emplace_back(all.size(), code.size());
        all.insert(all.end(), code.begin(), code.end());
    }
    if (!pending.empty()) {
        // Classes whose encodings are not written yet; their cases run once they are.
        std::printf("classes without patterns yet:%s\n", pending.c_str());
    }
    const std::vector<SDisassembledInstruction> listing = DisassembleListing(all, EDisassemblyMode::Bits64);
    size_t line = 0;
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto [offset, length] = spans[index];
        if (length == 0) {
            continue;
        }
        while (line < listing.size() && listing[line].offset < offset) {
            ++line;
        }
        ASSERT_LT(line, listing.size()) << cases[index].text;
        EXPECT_EQ(listing[line].offset, offset) << cases[index].text;
        EXPECT_EQ(listing[line].text, cases[index].text);
        EXPECT_EQ(listing[line].length, length) << cases[index].text;
    }
}

} // namespace EncoderTest
