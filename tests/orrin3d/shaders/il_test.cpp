#include "orrin3d/shaders/il/printer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Orrin3D {
namespace {

using namespace IL;
using enum ILOpcode;
using Instruction = SDecodedILInstruction;

template <typename T, typename TChange>
T Changed(T value, TChange change)
{
    change(value);
    return value;
}

const SILIndexRegister kR1Y = Temp(1).Swizzled("y").AsIndexRegister();
const SILIndexRegister kArrayElement = {ILRegisterType::Temporary, 2, 3, 7};
const SILRegister kIndexedResource = {ILRegisterType::Resource, 0, {4, kR1Y}};

// Every opcode, and every optional word of the stored form.
std::vector<Instruction> ValidInstructions()
{
    std::vector<Instruction> instructions;
    for (uint32_t code = 0; code < kILOpcodeCount; ++code) {
        Instruction instruction =
            Instruction(static_cast<ILOpcode>(code)).With(ILComparison::LessEqual).With(ILTest::NonZero);
        const SILOpcodeInfo& info = GetILOpcodeInfo(instruction.Opcode);
        for (uint32_t i = 0; i < info.DestinationCount; ++i) {
            instruction.Destinations.push_back(Temp(i).Masked(code % 16));
        }
        for (uint32_t i = 0; i < info.SourceCount; ++i) {
            instruction.Sources.push_back(i % 2 ? Literal(code) : Input(i).Swizzled("wzyx"));
        }
        instruction.Label = info.Has(SILOpcodeInfo::kLabel) ? 77 : 0;
        instruction.Stream = info.Has(SILOpcodeInfo::kStream) ? 3 : 0;
        instruction.LoopFlag = info.Has(SILOpcodeInfo::kLoopFlag);
        instruction.SyncFlags = instruction.Opcode == Sync ? 11 : 0;
        instructions.push_back(instruction);
    }
    const SILRegister array = {ILRegisterType::Temporary, 3, {5, kArrayElement}};
    const SILSource bank = SILRegister{ILRegisterType::ConstantBuffer, 0, {1, kR1Y}, {3, kArrayElement}};
    instructions.push_back(
        Changed(Instruction(Mad, {array.Masked(kMaskY).Saturated()},
                            {bank.ApplyNegativeAbsolute(ILDataType::Float), VertexInput(2, 1), Float(1, 2, 3, 4)}),
                [](Instruction& mad) {
                    mad.Predicate = SILPredicate{1, "y", true};
                }));
    instructions.push_back(
        Changed(Instruction(SampleL, {Temp(0)}, {Float(0, 1, 2, 3), kIndexedResource, Sampler(1), Temp(2)}),
                [](Instruction& sample) {
                    sample.Dimension = ResourceDimension::CubeArray;
                    sample.TexelOffsets = {-8, 0, 7};
                }));
    Instruction record(AppendRecord, {Temp(0), Uav(1)});
    for (uint32_t i = 1; i <= 9; ++i) {
        record.Sources.push_back(Changed(Literal(i, 2, 3, 4), [&](SILSource& source) { source.Prefix = i; }));
    }
    instructions.push_back(record);
    return instructions;
}

TEST(IL, SurvivesEncodingAndDecoding)
{
    const std::vector<Instruction> instructions = ValidInstructions();
    CShaderInstructionList list;
    for (const Instruction& instruction : instructions) {
        ASSERT_EQ(list.AppendInstruction(instruction), Status::Success) << ToString(instruction);
    }
    std::span<const uint8_t> stream = list.GetTokens();
    for (const Instruction& expected : instructions) {
        Instruction decoded;
        ASSERT_EQ(decoded.Decode(stream), Status::Success) << ToString(expected);
        EXPECT_TRUE(decoded == expected) << ToString(expected) << " became " << ToString(decoded);
    }
    EXPECT_TRUE(stream.empty());
}

TEST(IL, TruncatedInstructionsDoNotDecode)
{
    for (const Instruction& instruction : ValidInstructions()) {
        std::vector<uint8_t> bytes;
        instruction.Encode(bytes);
        for (size_t length = 0; length < bytes.size(); ++length) {
            std::span<const uint8_t> stream(bytes.data(), length);
            ASSERT_EQ(Instruction().Decode(stream), Status::Failed) << ToString(instruction) << " cut to " << length;
        }
    }
}

// Shaders are recognised by the hash of their stored form.
TEST(IL, StoredFormIsFixed)
{
    std::vector<uint8_t> bytes;
    Instruction(Loop).Encode(bytes);
    const SILSource constant = SILRegister{ILRegisterType::ConstantBuffer, 2, {5, kR1Y}};
    Instruction(Cmp, {Output(3).Masked(kMaskXY).Saturated()}, {constant.ApplyNegate(ILDataType::Float), Literal(9)})
        .With(ILComparison::Less)
        .Encode(bytes);

    const uint32_t expected[] = {187 | 4 << 9, 3, 0x4C3, 2, 0x67906, 1, 0x1541, 5, 1, 0x3909, 9};
    ASSERT_EQ(bytes.size(), 5 + sizeof expected);
    EXPECT_EQ(bytes[0], 201);
    EXPECT_EQ(std::memcmp(&bytes[5], expected, sizeof expected), 0);
}

TEST(IL, RefusesOperandsThatDoNotFitTheOpcode)
{
    const SILRegister byOutput = {ILRegisterType::Input, 0, {0, SILIndexRegister{ILRegisterType::Output}}};
    const std::pair<const char*, Instruction> cases[] = {
        {"a source is missing", Instruction(Add, {Temp(0)}, {Temp(1)})},
        {"no comparison", Instruction(Cmp, {Temp(0)}, {Temp(1), Temp(2)})},
        {"no test", Instruction(If, {}, {Temp(0)})},
        {"writes an input", Instruction(Mov, {Input(0)}, {Temp(0)})},
        {"sampler before resource", Instruction(Sample, {Temp(0)}, {Temp(0), Sampler(0), Resource(0)})},
        {"offsets come before the resource",
         Instruction(Gather4Po, {Temp(0)}, {Temp(0), Resource(0), Sampler(0), Temp(1)})},
        {"indexed resource without dimension", Instruction(Ld, {Temp(0)}, {Temp(0), kIndexedResource})},
        {"negated unsigned", Instruction(And, {Temp(0)}, {Temp(0), SILSource(Temp(1)).ApplyNegate(ILDataType::Int)})},
        {"shuffled literal",
         Instruction(Mov, {Temp(0)}, {Changed(Literal(1), [](SILSource& source) { source.Swizzle = "wzyx"; })})},
        {"output as index", Instruction(Mov, {Temp(0)}, {byOutput})},
        {"view in arithmetic", Instruction(Mov, {Uav(0)}, {Temp(0)})},
        {"no prefix", Instruction(AppendRecord, {Temp(0), Uav(0)}, {Temp(0)})},
    };
    for (const auto& [name, instruction] : cases) {
        CShaderInstructionList list;
        EXPECT_EQ(list.AppendInstruction(instruction), Status::Failed) << name;
        EXPECT_TRUE(list.IsEmpty()) << name;
    }
}

TEST(IL, ModifiersAndSwizzlesRewriteLiterals)
{
    EXPECT_EQ(Float(1.0f).ApplyNegate(ILDataType::Float), Float(-1.0f));
    EXPECT_EQ(Literal(5).ApplyNegate(ILDataType::Int), Literal(-5u));
    EXPECT_EQ(Literal(-5u, 5, 0, -1u).ApplyAbsolute(ILDataType::Int), Literal(5, 5, 0, 1));
    EXPECT_EQ(Literal(1, 2, 3, 4).ApplyNegate(ILDataType::Double), Literal(1, 0x80000002, 3, 0x80000004));
    EXPECT_EQ(Literal(1, 2, 3, 4).Swizzled("wy"), Literal(4, 2, 2, 2));
    EXPECT_EQ(Temp(0).Swizzled("yzwx").Swizzled("wx"), Temp(0).Swizzled("xy"));
}

TEST(IL, OpcodesWhoseTranslatorsIgnoreThePredicateAreNotPredicable)
{
    for (ILOpcode opcode : {Frc, DAdd, F16ToF32, UAddC, FirstBitSHi, UBfe, Bfi, DToF, IToD}) {
        EXPECT_FALSE(IsILPredicable(opcode)) << GetILOpcodeInfo(opcode).Name;
    }
    EXPECT_TRUE(IsILPredicable(Mad));
}

} // namespace
} // namespace Orrin3D
