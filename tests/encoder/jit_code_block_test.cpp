#include "encoder/jit_code_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace WGFShaderCompilerEncoder;

namespace {

TEST(JitCodeBlock, SerialsAreUniqueAndIncreasing)
{
    JitCodeBlock first;
    JitCodeBlock second;
    EXPECT_GT(first.GetSerial(), 0u);
    EXPECT_GT(second.GetSerial(), first.GetSerial());
    first.Reset();
    EXPECT_LT(first.GetSerial(), second.GetSerial());
}

TEST(JitCodeBlock, ReallocationKeepsTheBytesWritten)
{
    JitCodeBlock block;
    EXPECT_EQ(block.GetCode(), nullptr);
    uint32_t capacity = 0;
    uint8_t* code = block.Allocate(100, &capacity);
    ASSERT_NE(code, nullptr);
    EXPECT_GE(capacity, 100u);
    std::memset(code, 0x5A, 64);
    block.SetCodeSize(64);
    uint8_t* moved = block.Reallocate(capacity * 2, 64, &capacity);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(block.GetCode(), moved);
    EXPECT_GE(capacity, 200u);
    for (int index = 0; index < 64; ++index) {
        ASSERT_EQ(moved[index], 0x5A);
    }
    // A new allocation gives the old block back and starts empty.
    EXPECT_NE(block.Allocate(10, nullptr), nullptr);
    EXPECT_EQ(block.GetCodeSize(), 0u);
}

TEST(JitCodeBlock, ResetReleasesCodeAndConstants)
{
    JitCodeBlock block;
    (void)block.Allocate(16, nullptr);
    block.SetCodeSize(16);
    auto buffer = std::make_unique<uint8_t[]>(64);
    block.SetConstantData(reinterpret_cast<uint64_t>(buffer.get()));
    block.SetConstantBuffer(std::move(buffer));
    block.SetConstantSize(64);
    block.Reset();
    EXPECT_EQ(block.GetCode(), nullptr);
    EXPECT_EQ(block.GetCodeSize(), 0u);
    EXPECT_EQ(block.GetConstantData(), 0u);
    EXPECT_EQ(block.GetConstantSize(), 0u);
}

} // namespace
