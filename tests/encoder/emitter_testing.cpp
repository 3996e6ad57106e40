/*
 * Runs each case alone through one encoder, then joins the code of all cases and has it
 * disassembled in a single pass. The recorded span of a case, its offset and length, ties a line
 * of the listing back to it, so the spans must stay in the order of the cases.
 */
#include "emitter_testing.h"

#include "tests/support/objdump_judge.h"

#include <gtest/gtest.h>

namespace EncoderTest {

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
    for (const SEmitterCase& test : cases) {
        encoder.Reset(0, 0);
        test.queue(encoder);
        std::vector<uint8_t> code;
        try {
            code = AssembledCode(encoder, block);
        } catch (const EResultCode& failure) {
            ADD_FAILURE() << test.text << ": not encoded, 0x" << std::hex << failure.Code();
        }
        // A case that failed to encode still gets a span, of length zero, so the indexes keep
        // matching.
        spans.emplace_back(all.size(), code.size());
        all.insert(all.end(), code.begin(), code.end());
    }
    const std::vector<SDisassembledInstruction> listing = DisassembleListing(all, EDisassemblyMode::Bits64);
    size_t line = 0;
    for (size_t index = 0; index < cases.size(); ++index) {
        const auto [offset, length] = spans[index];
        if (length == 0) {
            ADD_FAILURE() << cases[index].text << ": no code";
            continue;
        }
        // Skips what is left of the previous case when its bytes were read as several
        // instructions, so one failure does not shift the later ones.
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
