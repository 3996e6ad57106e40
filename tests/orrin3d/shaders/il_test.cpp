/*
 * Checks the IL instruction set: which operands an opcode takes, how an instruction is encoded and
 * decoded, and what is refused on the way. One generator of well-formed instructions feeds both
 * the round trip and the truncation test, so both cover an opcode as soon as kILOpcodeCount
 * includes it. Decode takes the stream by reference and moves it past what it has read, so one
 * span can walk a whole list. The last test holds the opcode table against ranges written out by
 * hand.
 */
#include "orrin3d/shaders/il/printer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Orrin3D {
namespace {

using namespace IL;
using enum ILOpcode;
using Instruction = SDecodedILInstruction;

// Works on a copy: the callback edits it and the result is returned. Fields without a constructor
// argument can thus be set inside an initializer or a table row.
template <typename T, typename TChange>
T Changed(T value, TChange change)
{
    change(value);
    return value;
}

const SILIndexRegister kR1Y = Temp(1).Swizzled("y").AsIndexRegister();
const SILIndexRegister kArrayElement = {ILRegisterType::Temporary, 2, 3, 7};
// Uses kR1Y in its own initializer, so it has to stay below it.
const SILRegister kIndexedResource = {ILRegisterType::Resource, 0, {4, kR1Y}};

// Every opcode, and every optional word of the stored form.
std::vector<Instruction> ValidInstructions()
{
    std::vector<Instruction> instructions;
    for (uint32_t code = 0; code < kILOpcodeCount; ++code) {
        // Both conditions are offered to each opcode without asking whether it takes one; the
        // round trip has to come out equal either way.
        Instruction instruction =
            Instruction(static_cast<ILOpcode>(code)).With(ILComparison::LessEqual).With(ILTest::NonZero);
        const SILOpcodeInfo& info = GetILOpcodeInfo(instruction.Opcode);
        for (uint32_t i = 0; i < info.DestinationCount; ++i) {
            // The low four bits of the opcode number serve as the mask, so all sixteen masks take
            // turns, the empty one included. Opcode 187, for example, gets 11, binary 1011.
            instruction.Destinations.push_back(Temp(i).Masked(code % 16));
        }
        for (uint32_t i = 0; i < info.SourceCount; ++i) {
            // Inputs stand at even places and literals at odd ones. The literal carries the opcode
            // number, so swapped operands or a value from another instruction would show.
            instruction.Sources.push_back(i % 2 ? Literal(code) : Input(i).Swizzled("wzyx"));
        }
        // Label, stream, loop flag and sync flags are filled in only for opcodes that have them. A
        // value the stored form has no room for could not come back, and the comparison would
        // fail.
        instruction.Label = info.Has(SILOpcodeInfo::kLabel) ? 77 : 0;
        instruction.Stream = info.Has(SILOpcodeInfo::kStream) ? 3 : 0;
        instruction.LoopFlag = info.Has(SILOpcodeInfo::kLoopFlag);
        instruction.SyncFlags = instruction.Opcode == Sync ? 11 : 0;
        instructions.push_back(instruction);
    }
    const SILRegister array = {ILRegisterType::Temporary, 3, {5, kArrayElement}};
    const SILSource bank = SILRegister{ILRegisterType::ConstantBuffer, 0, {1, kR1Y}, {3, kArrayElement}};
    // Gathers the less common operand forms in one instruction: an indexed and saturated
    // destination, a buffer with both indices relative, a negated absolute value, a vertex input
    // and a predicate.
    instructions.push_back(
        Changed(Instruction(Mad, {array.Masked(kMaskY).Saturated()},
                            {bank.ApplyNegativeAbsolute(ILDataType::Float), VertexInput(2, 1), Float(1, 2, 3, 4)}),
                [](Instruction& mad) {
                    mad.Predicate = SILPredicate{0, "y", true};
                }));
    instructions.push_back(
        Changed(Instruction(SampleL, {Temp(0)}, {Float(0, 1, 2, 3), kIndexedResource, Sampler(1), Temp(2)}),
                [](Instruction& sample) {
                    sample.Dimension = ResourceDimension::CubeArray;
                    // Texel offsets run from -8 to 7, so both ends are here; a packing that lost
                    // the sign or the top bit would not survive the round trip.
                    sample.TexelOffsets = {-8, 0, 7};
                }));
    // A comparison at a level of a cube array: the reference, then the level.
    instructions.push_back(Changed(
        Instruction(SampleLC, {Temp(0)}, {Float(0, 1, 2, 3), Resource(2), Sampler(1), Temp(2), Temp(3).Swizzled("y")}),
        [](Instruction& sample) { sample.Dimension = ResourceDimension::CubeArray; }));
    Instruction record(AppendRecord, {Temp(0), Uav(1)});
    // A record takes a list of sources rather than a fixed few: nine here, where the counts tabled
    // at the end stop at six. Each source needs a prefix, or the append is refused, and each gets
    // a different one so that a mix-up shows.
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
    // The instructions lie back to back, so decoding them in the same order works only if each
    // Decode consumes exactly its own bytes. The empty rest at the end shows that nothing was left
    // over.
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
        // Tries each length from no bytes at all to one byte short. The span carries the cut
        // length, so Decode has to notice the end by itself at whatever field it falls in.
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
    // The words begin at byte 5, off any word boundary, so they are compared as bytes and not read
    // through a uint32_t pointer. The expected words are laid out in the host's byte order.
    EXPECT_EQ(std::memcmp(&bytes[5], expected, sizeof expected), 0);
}

// An index register is one component, stored replicated: a stream whose index names several is refused, not read as
// its first component.
TEST(IL, AnIndexOfSeveralComponentsDoesNotDecode)
{
    std::vector<uint8_t> bytes;
    const SILSource constant = SILRegister{ILRegisterType::ConstantBuffer, 2, {5, kR1Y}};
    Instruction(Mov, {Temp(0)}, {constant}).Encode(bytes);
    Instruction decoded;
    std::span<const uint8_t> stream = bytes;
    // The untouched stream has to decode first; only then can the later refusal be put down to the
    // changed descriptor.
    ASSERT_EQ(decoded.Decode(stream), Status::Success);
    // The index register's descriptor follows its number: r1.y becomes r1.xyzw.
    constexpr uint32_t kReplicatedY = 0x1541, kEveryComponent = 0x3901;
    size_t found = 0;
    // The words of the stream need not lie on word boundaries: look at every byte.
    for (size_t at = 0; at + 4 <= bytes.size(); ++at) {
        uint32_t word = 0;
        std::memcpy(&word, &bytes[at], 4);
        if (word == kReplicatedY) {
            // Overwrites four bytes in place, so the length stays the same and truncation cannot
            // be the reason for the refusal.
            std::memcpy(&bytes[at], &kEveryComponent, 4);
            ++found;
        }
    }
    // No match would mean an unchanged stream, and a second one that unrelated bytes were altered
    // as well. Either would make the refusal below meaningless.
    ASSERT_EQ(found, 1u);
    // The first Decode moved the span forward, so it is set back to the start.
    stream = bytes;
    EXPECT_EQ(Instruction().Decode(stream), Status::Failed);
}

TEST(IL, RefusesOperandsThatDoNotFitTheOpcode)
{
    const SILRegister byOutput = {ILRegisterType::Input, 0, {0, SILIndexRegister{ILRegisterType::Output}}};
    // These are refused by the instruction list itself, with no shader, level or declarations
    // involved. Each row breaks one rule: And, for example, works on unsigned operands, so an
    // integer negation does not fit it, and Gather4Po wants its offsets ahead of the resource.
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
        {"predicate of a second condition register", Changed(Instruction(Mov, {Temp(0)}, {Temp(1)}),
                                                             [](Instruction& mov) {
                                                                 // The number 1 is what gets this refused: the
                                                                 // predicated mad in ValidInstructions uses 0 and is
                                                                 // accepted.
                                                                 mov.Predicate = SILPredicate{1, "x", false};
                                                             })},
    };
    for (const auto& [name, instruction] : cases) {
        CShaderInstructionList list;
        EXPECT_EQ(list.AppendInstruction(instruction), Status::Failed) << name;
        // A refused instruction must leave no bytes behind, or a later decoding of the list would
        // run into a partial one.
        EXPECT_TRUE(list.IsEmpty()) << name;
    }
}

TEST(IL, ModifiersAndSwizzlesRewriteLiterals)
{
    EXPECT_EQ(Float(1.0f).ApplyNegate(ILDataType::Float), Float(-1.0f));
    EXPECT_EQ(Literal(5).ApplyNegate(ILDataType::Int), Literal(-5u));
    // Integers are 32-bit words that wrap: -5u is 4294967291 and has the absolute value 5, and -1u
    // has 1.
    EXPECT_EQ(Literal(-5u, 5, 0, -1u).ApplyAbsolute(ILDataType::Int), Literal(5, 5, 0, 1));
    // A double spans two components with its sign in the second. Only the second and fourth words
    // get the top bit, so 2 becomes 0x80000002 while 1 and 3 stay.
    EXPECT_EQ(Literal(1, 2, 3, 4).ApplyNegate(ILDataType::Double), Literal(1, 0x80000002, 3, 0x80000004));
    // A short swizzle repeats its last letter, so wy reads as wyyy and gives 4, 2, 2, 2. The
    // literal's values are moved themselves, since a literal with a shuffled swizzle is refused by
    // the list.
    EXPECT_EQ(Literal(1, 2, 3, 4).Swizzled("wy"), Literal(4, 2, 2, 2));
    // The second swizzle picks from the result of the first: w of yzwx is x, and x of it is y,
    // which makes xy.
    EXPECT_EQ(Temp(0).Swizzled("yzwx").Swizzled("wx"), Temp(0).Swizzled("xy"));
}

TEST(IL, OpcodesWhoseTranslatorsIgnoreThePredicateAreNotPredicable)
{
    // Both queries must say no here. If such an opcode counted as predicable, an if turned into a
    // predicate would run its instruction whatever the condition.
    for (ILOpcode opcode : {Frc, DAdd, F16ToF32, UAddC, FirstBitSHi, UBfe, Bfi, DToF, IToD}) {
        EXPECT_FALSE(IsILPredicable(opcode)) << GetILOpcodeInfo(opcode).Name;
        EXPECT_FALSE(TakesILPredicate(opcode)) << GetILOpcodeInfo(opcode).Name;
    }
    EXPECT_TRUE(IsILPredicable(Mad));
    // These take a predicate, but a short if around them is not made one.
    for (ILOpcode opcode : {Lerp, Max, UMin, PtrLoad32}) {
        EXPECT_FALSE(IsILPredicable(opcode)) << GetILOpcodeInfo(opcode).Name;
        EXPECT_TRUE(TakesILPredicate(opcode)) << GetILOpcodeInfo(opcode).Name;
    }
}

// The operand counts and types of the stored form, written out by ranges of opcode numbers so that a slip in the
// opcode table shows.
struct SOpcodeRanges {
    // What the query must return for the opcodes in Ranges: an operand count, or the number of a
    // data type, depending on the table.
    uint32_t Value;
    // First and last opcode number, both included; a single opcode is written as the same number
    // twice.
    std::vector<std::pair<uint32_t, uint32_t>> Ranges;
};

// Returns the value of the first row with a range that holds the code, or 0 if none does. The
// tables rely on this and leave out opcodes without operands or without a type. Opcode 9, for
// example, yields 3 sources, 2 destinations and type 3.
uint32_t Lookup(const std::vector<SOpcodeRanges>& table, uint32_t code)
{
    for (const SOpcodeRanges& row : table) {
        for (const auto& [first, last] : row.Ranges) {
            if (code >= first && code <= last) {
                return row.Value;
            }
        }
    }
    return 0;
}

TEST(IL, EveryOpcodeHasItsOperandCountsAndType)
{
    const std::vector<SOpcodeRanges> sources = {
        {1, {{1, 1},     {7, 7},     {11, 13},   {15, 15},   {22, 24},   {26, 27},   {37, 39},   {41, 54},   {59, 59},
             {62, 66},   {73, 73},   {83, 88},   {93, 96},   {104, 104}, {118, 118}, {126, 179}, {181, 181}, {198, 198},
             {204, 204}, {206, 206}, {209, 209}, {212, 214}, {217, 217}, {220, 220}, {226, 226}, {246, 247}, {252, 252},
             {254, 257}, {261, 261}, {302, 302}, {305, 305}, {309, 314}, {317, 320}, {322, 328}}},
        {2, {{10, 10},   {16, 21},   {34, 36},   {40, 40},   {55, 56},   {58, 58},   {60, 61},   {67, 68},
             {70, 72},   {74, 76},   {78, 82},   {89, 90},   {98, 99},   {101, 103}, {105, 107}, {109, 113},
             {115, 117}, {119, 121}, {123, 125}, {180, 180}, {182, 197}, {207, 207}, {223, 223}, {227, 227},
             {243, 245}, {248, 248}, {258, 260}, {262, 262}, {269, 271}, {273, 273}, {275, 277}, {279, 283},
             {286, 290}, {292, 295}, {300, 301}, {306, 308}, {316, 316}, {321, 321}}},
        {3, {{5, 5},     {8, 9},     {14, 14},   {25, 25},   {28, 28},   {33, 33},   {57, 57},   {69, 69},
             {77, 77},   {91, 92},   {100, 100}, {108, 108}, {114, 114}, {122, 122}, {221, 221}, {228, 229},
             {231, 232}, {242, 242}, {249, 251}, {272, 272}, {274, 274}, {278, 278}, {291, 291}, {303, 303}}},
        {4, {{2, 4}, {6, 6}, {29, 29}, {31, 31}, {97, 97}, {233, 239}, {296, 297}, {315, 315}}},
        {5, {{30, 30}, {32, 32}, {230, 230}, {240, 241}, {298, 298}}},
        {6, {{253, 253}}},
    };
    const std::vector<SOpcodeRanges> destinations = {
        {1,
         {{1, 8},
          {10, 49},
          {51, 67},
          {69, 71},
          {73, 75},
          {77, 79},
          {83, 98},
          {100, 106},
          {108, 112},
          {114, 120},
          {122, 194},
          {221, 221},
          {227, 257},
          {269, 283},
          {296, 298},
          {300, 303},
          {305, 316}}},
        {2,
         {{9, 9},
          {50, 50},
          {68, 68},
          {72, 72},
          {76, 76},
          {80, 82},
          {99, 99},
          {107, 107},
          {113, 113},
          {121, 121},
          {284, 295},
          {318, 329}}},
        {4, {{317, 317}}},
    };
    // The row values are numbers of ILDataType, compared after a cast, so renumbering that
    // enumeration breaks this table.
    const std::vector<SOpcodeRanges> types = {
        {1,
         {{1, 2},
          {5, 6},
          {10, 54},
          {62, 66},
          {126, 127},
          {187, 187},
          {195, 195},
          {207, 207},
          {228, 242},
          {246, 246},
          {248, 251},
          {253, 258},
          {262, 262},
          {296, 298}}},
        {2,
         {{3, 3},
          {67, 73},
          {81, 82},
          {84, 85},
          {89, 90},
          {92, 92},
          {132, 135},
          {188, 188},
          {196, 196},
          {221, 221},
          {227, 227},
          {259, 259},
          {307, 307},
          {319, 319},
          {322, 322},
          {324, 324}}},
        {3, {{4, 4},     {9, 9},     {74, 80},   {83, 83},   {86, 86},   {91, 91},   {93, 97},   {141, 144}, {180, 186},
             {191, 191}, {197, 198}, {204, 204}, {206, 206}, {209, 209}, {212, 214}, {217, 217}, {220, 220}, {223, 223},
             {226, 226}, {243, 245}, {247, 247}, {252, 252}, {260, 261}, {269, 279}, {282, 283}, {286, 291}, {294, 295},
             {300, 302}, {305, 306}, {308, 314}, {320, 321}, {323, 323}, {325, 328}}},
        {4, {{112, 118}, {189, 189}}},
        {5, {{87, 87}, {119, 125}, {192, 192}}},
        {6, {{98, 104}, {190, 190}}},
        {7, {{88, 88}, {105, 111}, {193, 193}}},
        {8, {{7, 8}, {55, 61}, {174, 179}, {194, 194}}},
    };
    // The signed atomics take an unsigned address and a signed operand.
    const uint32_t signedAtomics[] = {280, 281, 292, 293};
    // Covers each opcode number below the count. One that the tables do not list is expected to
    // report 0, so a new opcode with operands fails here until it is entered.
    for (uint32_t code = 0; code < kILOpcodeCount; ++code) {
        const auto opcode = static_cast<ILOpcode>(code);
        SCOPED_TRACE(GetILOpcodeInfo(opcode).Name);
        EXPECT_EQ(GetILSourceCount(opcode), Lookup(sources, code));
        EXPECT_EQ(GetILDestinationCount(opcode), Lookup(destinations, code));
        // The four mixed opcodes are left out of the type table, so Lookup would expect 0 for
        // them. The loop below checks them operand by operand.
        if (std::ranges::find(signedAtomics, code) == std::end(signedAtomics)) {
            EXPECT_EQ(static_cast<uint32_t>(GetILOperandDataType(opcode, 0)), Lookup(types, code));
        }
    }
    for (const uint32_t code : signedAtomics) {
        const auto opcode = static_cast<ILOpcode>(code);
        EXPECT_EQ(GetILOperandDataType(opcode, 0), ILDataType::UInt);
        EXPECT_EQ(GetILOperandDataType(opcode, 1), ILDataType::Int);
        // These opcodes have two sources, numbered 0 and 1, so operand 2 does not exist and has no
        // type.
        EXPECT_EQ(GetILOperandDataType(opcode, 2), ILDataType::None);
    }
}

} // namespace
} // namespace Orrin3D
