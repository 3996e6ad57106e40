/*
 * Runs tables of encoder cases: each case builds a fresh request, encodes it into a buffer of
 * filler bytes, and has the disassembled text, the exact bytes or the refusal checked.
 */
#include "request_builder.h"

#include <gtest/gtest.h>

namespace mirex_test {

void ExpectFormsReadBack(const std::vector<SFormCase>& cases)
{
    for (const auto& c : cases) {
        CRequest request = c.request();
        const SEncoded encoded = Encode(request);
        // ASSERT leaves the function at the first request that fails to encode, so later cases do
        // not run and leftover filler is not disassembled.
        ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE) << c.text;
        const std::vector<uint8_t> bytes(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length);
        const SDisassembly read = Disassemble(bytes, c.mode);
        EXPECT_EQ(read.text, c.text);
        EXPECT_EQ(read.instructions, 1u) << c.text;
        EXPECT_EQ(read.length, encoded.length) << c.text;
    }
}

void ExpectBytes(const std::vector<SBytesCase>& cases)
{
    for (const auto& c : cases) {
        CRequest request = c.request();
        const SEncoded encoded = Encode(request);
        ASSERT_EQ(encoded.error, MIREX_ERROR_ENUM_T::NONE) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(encoded.bytes.begin(), encoded.bytes.begin() + encoded.length), c.bytes)
            << c.name;
    }
}

void ExpectRefused(const std::vector<std::pair<const char*, std::function<CRequest()>>>& cases)
{
    for (const auto& [name, build] : cases) {
        CRequest request = build();
        const SEncoded encoded = Encode(request);
        EXPECT_EQ(encoded.error, MIREX_ERROR_ENUM_T::GENERAL_ERROR) << name;
        // The whole buffer is compared with the filler, so output written before the error shows
        // up too.
        EXPECT_EQ(encoded.bytes, std::vector<uint8_t>(encoded.bytes.size(), kUntouched)) << name;
    }
}

} // namespace mirex_test
