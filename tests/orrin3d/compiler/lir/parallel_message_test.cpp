/*
 * Builds channel-parallel LIR instructions that send messages, address registers by index or edit
 * headers, compiles them and runs the result on a model of the GPU, then compares descriptors,
 * payloads, URB entries, memory and registers with values worked out by hand. A test places an
 * instruction with fixed register numbers, adjusts it through the returned reference and then
 * executes it, because the adjustments must be in the list before code is emitted. Registers that
 * a test does not preset hold the fixture's Initial pattern, so an expected value names the
 * register and dword that it came from. Intercept routes the messages through Receive, which fills
 * sent and serves the URB, while StreamHere collects streamed vertices instead. A test that runs
 * several programs calls Restart between them; the URB, its handles and the chosen receiver
 * outlast that call.
 */
#include "orrin3d/compiler/lir/parallel/control_data.h"
#include "orrin3d/compiler/lir/parallel/control_point_handle.h"
#include "orrin3d/compiler/lir/parallel/geometry_urb.h"
#include "orrin3d/compiler/lir/parallel/index.h"
#include "orrin3d/compiler/lir/parallel/load.h"
#include "orrin3d/compiler/lir/parallel/sample.h"
#include "orrin3d/compiler/lir/parallel/stream_output_write.h"
#include "orrin3d/compiler/lir/parallel/vertex_urb_write.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <functional>

namespace Orrin3D::Tests {
namespace {

using CWords = std::vector<uint32_t>;
using enum URBDispatchMode;

// Keeps the last message, and has a URB of two entries.
class ParallelMessages : public CEmissionFixture, Host::Gpu::ISharedFunctions, Host::Gpu::IFixedFunctions {
protected:
    // Register numbers. The sources start ten registers before the results, so up to ten
    // one-register sources can be numbered in sequence before they would run into the destination.
    // The payload lies far above both, so building a message overwrites neither unless a test
    // moves them together on purpose.
    static constexpr uint32_t kHeader = 9, kSources = 10, kResult = 20, kPayload = 100, kMessage = 2;

    // Needed before Execute in a test that reads sent or the URB. Tests that look at memory leave
    // it out, since Receive answers nothing but URB messages. One call is enough for a whole loop
    // of restarts.
    void Intercept() { receiver = this; }

    // The presets map a register number to the dwords it starts with, counted from dword 0. The
    // mask has one bit for each channel: 0xFF runs two instances of four channels, 0x0F leaves the
    // second instance off or suits a program that is four channels wide.
    void Execute(const std::map<uint32_t, CWords>& presets = {}, uint32_t dispatchMask = 0xFF)
    {
        Run({.DispatchMask = dispatchMask, .ChannelParallel = true}, presets);
    }

    // The sources get consecutive registers, and the fixed destination the payload's.
    template <typename T>
    T& Place(LIRPtr<T> created)
    {
        // The list takes ownership, and the caller gets a reference for further changes. Whatever
        // a test sets afterwards replaces the numbers given here, so SetSource and SetDestination
        // belong after Place.
        T& instruction = list.Append(std::move(created));
        // With half registers a value number counts halves: source 0 becomes 20, the lower half of
        // r10, and 21 is its upper half. The flag is read here, so a test has to set
        // code.HalfRegisters before it places anything.
        const uint32_t scale = code.HalfRegisters ? 2 : 1;
        ValueNumber source = scale * kSources, result = scale * kResult, payload = scale * kPayload;
        instruction.ForEachSourceValue([&](ValueNumber& value) { value = source++; });
        instruction.ForEachDestinationValue([&](ValueNumber& value) { value = result++; });
        instruction.AssignDestinationValues(payload);
        instruction.Message().Registers[0] = kMessage;
        return instruction;
    }

    // Reads an entry of the URB back, with positions counted in dwords from its start. A dword
    // that no message wrote comes back as 0xDEAD, which tells a gap in the entry from a wrong
    // value.
    CWords Entry(uint32_t slot, uint32_t first, uint32_t count)
    {
        CWords words;
        for (uint32_t dword = first; dword < first + count; ++dword) {
            const Host::Gpu::SValue value = urb.Entry(handles[slot]).Load(4 * dword);
            words.push_back(value.IsWritten() ? value.Dword() : 0xDEAD);
        }
        return words;
    }

    // Dwords 0 and 1 carry the handles of the two entries, which is how a URB message finds its
    // targets. The channel mask sits in bits 8 to 15 of dword 5, so the default gives 0xFF00 and
    // Header(0) leaves that dword zero.
    CWords Header(uint32_t channelMask = 0xFF) const
    {
        return {handles[0], handles[1], 0, 0, 0, channelMask << 8, 0, 0};
    }

    // The model's own shared functions take the messages, and this stage the vertices that they stream.
    void StreamHere() { stage = this; }

    Host::Gpu::SMessage sent;
    std::vector<Host::Gpu::SStreamedVertexWrite> streamed;
    Host::Gpu::CUrb urb;
    // Must stay below urb: members are initialised in the order of their declaration, and both
    // handles are allocated from it.
    const uint32_t handles[2] = {urb.Allocate(256), urb.Allocate(256)};

private:
    void Receive(Host::Gpu::SMessage& message) override
    {
        // The copy is made before the message is handed on, so sent shows it as the program sent
        // it, whatever the handler does to the reference. Messages to other targets, such as the
        // sampler, are recorded and get no answer, so those tests check the payload and not the
        // destination.
        sent = message;
        if (message.Target == Host::Gpu::SharedFunction::Urb) {
            Host::Gpu::CSharedFunctions({.Generation = GetParam(), .FixedFunctions = this, .Urb = &urb})
                .Receive(message);
        }
    }

    uint32_t OnUrbWrite(const Host::Gpu::SUrbEvent&) override { return 0; }
    void WriteStreamedVertex(const Host::Gpu::SStreamedVertexWrite& write) override { streamed.push_back(write); }
};

// A suite of its own, because the list of generations is bound to a suite's class. Tests that use
// encodings or registers particular to Ryss go here and are not run for Welk.
class RyssParallelMessages : public ParallelMessages {};

INSTANTIATE_TEST_SUITE_P(Generations, ParallelMessages, kAllGenerations);
INSTANTIATE_TEST_SUITE_P(Generations, RyssParallelMessages, kRyssGenerations);

class WelkParallelMessages : public ParallelMessages {};

INSTANTIATE_TEST_SUITE_P(Generations, WelkParallelMessages, testing::Values(Platform::Generation::Welk));

TEST_P(ParallelMessages, SamplerParameters)
{
    using enum ParallelSampleOp;
    // Each pair of characters is a parameter: a source and its channel, a zero, or no matter.
    const struct {
        ParallelSampleOp Opcode;
        // The message type that is expected from bit 12 of the descriptor on. LOAD2DMS differs by
        // generation, in its type as well as in its number of parameters.
        uint32_t Type;
        std::string_view Parameters;
        uint32_t Coordinates = 2;
    } cases[] = {
        {LOAD_L, 7, "0x0y0z0w"},
        {SAMPLE_L, 2, "0x0y0z0w0w"},
        {SAMPLE_PL, 2, "0x0y0z0w1x"},
        {SAMPLE_C_LZ, 6, "0x0y0z0w1x=0"},
        {SAMPLE_G, 4, "0x0y0z0w1x2x1y2y"},
        {SAMPLE_G, 4, "0x0y0z0w1x2x1y2y1z2z", 3},
        {SAMPLE_G, 4, "0x0y0z0w1x2x=0=0", 1},
        {SAMPLE_PLC, 6, "0x0y0z0w1x2x"},
        {RESINFO_UINT, 10, "0x"},
        {LOAD2DMS, IsWelk() ? 7u : 30u, IsWelk() ? "0x0y0z0w1x" : "0x0y0z0w1x2x"},
        {SAMPLEINFO_UINT, 11, ""},
        {SAMPLE_LC, 6, "0x0y0z0w1x0w"},
        {GATHER4, 8, "0x0y0z0w"},
        {GATHER4_C, 16, "0x0y0z0w1x"},
        {GATHER4_PO, 17, "0x0y0z0w1x1y"},
        {GATHER4_PO_C, 18, "0x0y0z2x1x1y"},
        {SAMPLE_G_C, 20, "0x0y0z0w1x2x1y2y=0=03x"},
        {LD_MCS, 29, "0x0y0z"},
    };
    Intercept();
    // Switched on by the test itself, so that the rows need not depend on which generation has the
    // workaround. The SAMPLE_G row with one coordinate then expects zeros where the gradients of a
    // second one would go.
    adapter.WaTable.Set(Platform::Workaround::ZeroUnusedGradients);
    for (const auto& row : cases) {
        Restart();
        auto& sample = Place(CreateCPSampleInstruction(lir, row.Opcode, 8, 1, {row.Coordinates}));
        SCOPED_TRACE(sample.GetName());
        sample.SetResource(5);
        sample.SetSampler(3);
        sample.SetTexelOffsets(-1, 2, 3);
        sample.SetGatherChannel(2);
        // Types from 16 on need a fifth bit above bit 15. On Welk these operations have to be
        // refused when code is emitted, so there is no message to look at and the row ends here.
        if (IsWelk() && row.Type >= 16) {
            EXPECT_EQ(Emit(), Status::Failed);
            continue;
        }
        Execute();
        const auto count = static_cast<uint32_t>(row.Parameters.size() / 2);
        // The length, from bit 25 on, is the header plus one register for every four parameters
        // begun: eleven parameters give 1 + 14 / 4 = 4, and none gives the header alone. The
        // constant holds one register of response, the header bit, sampler 3 in bits 8 and up, and
        // resource 5 in the lowest bits.
        EXPECT_EQ(sent.Descriptor, (1 + (count + 3) / 4) << 25 | 0x180305 | row.Type << 12);
        // The texel offsets -1, 2 and 3 take four bits each, with -1 as 0xF, which makes 0xF23. On
        // Ryss the gather channel 2 joins them from bit 16 on.
        EXPECT_EQ(sent.In(0, 2).Dword(), IsWelk() ? 0xF23u : 0x20F23u);
        // Dword 7 is not edited, so it shows that the rest of the header was copied from the
        // header's source register.
        EXPECT_EQ(sent.In(0, 7).Dword(), Initial(kSources + sample.GetHeaderSource(), 7));
        // Counts parameters twice, once for each instance: i / 2 is the parameter and i % 2 the
        // instance. For i = 9 that is parameter 4 of the second instance, found in register 2 at
        // dword 4. For a zero parameter the search for its channel fails and gives a meaningless
        // dword, which the comparison below then does not use.
        for (uint32_t i = 0; i < 2 * count; ++i) {
            const std::string_view name = row.Parameters.substr(i / 2 * 2);
            const auto dword = static_cast<uint32_t>(4 * (i % 2) + std::string_view("xyzw").find(name[1]));
            EXPECT_EQ(sent.In(1 + i / 8, 4 * (i % 2) + i / 2 % 4).Dword(),
                      name[0] == '=' ? 0 : Initial(kSources + static_cast<uint32_t>(name[0] - '0'), dword))
                << i / 2;
        }
    }
}

// A geometry thread's vectors go two to a register, into consecutive vectors of its entry from the write's row on; a
// last single vector takes a register of its own. A literal takes its slot like any other vector.
TEST_P(WelkParallelMessages, GeometryVectorsTravelTwoToARegister)
{
    const struct {
        uint32_t Vectors;
        uint32_t Row;
        std::optional<uint32_t> Literal;
        // The header and one register for each pair of vectors begun, so 3 vectors need 1 + 2 = 3
        // registers.
        uint32_t Length;
    } cases[] = {
        {0, 0, {}, 1}, {1, 0, {}, 2}, {2, 0, {}, 2}, {3, 1, {}, 3}, {4, 0, 1, 3}, {5, 2, 2, 4},
    };
    constexpr uint32_t kLiteral = 42;
    Intercept();
    for (const auto& row : cases) {
        Restart();
        SCOPED_TRACE(testing::Message() << row.Vectors << " vectors from row " << row.Row);
        auto& write = Place(CreateGSURBInstruction(lir, GeometryURBOp::URB_WRITE, row.Vectors,
                                                   {.GlobalOffset = row.Row, .Used = true}));
        if (row.Literal) {
            write.SetSourceLiteral(*row.Literal, kLiteral);
        }
        // The header is the last source, behind the vectors, so its register moves with their
        // number.
        Execute({{kSources + row.Vectors, Header()}});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].Length(), row.Length);
        EXPECT_FALSE(messages[0].Descriptor >> 10 & 1) << "interleaved";
        for (uint32_t vector = 0; vector < row.Vectors; ++vector) {
            // A row is eight dwords, which is two vectors: with five vectors from row 2 the last
            // one is expected at dword 16 + 16 = 32. Comparing with an empty optional is false, so
            // rows without a literal expect the source registers throughout.
            const CWords expected =
                vector == row.Literal ? CWords(4, kLiteral) : Sequence(Initial(kSources + vector), 4);
            EXPECT_EQ(Entry(0, 8 * row.Row + 4 * vector, 4), expected) << vector;
        }
    }
}

// Two vectors that start a register go there with one move when they are one literal, one vector, or the two halves of
// one register.
TEST_P(WelkParallelMessages, GeometryVectorsThatFillARegisterTogetherMoveAtOnce)
{
    constexpr uint32_t kLiteral = 42;
    const CWords literal(4, kLiteral), lower = Sequence(Initial(kSources), 4),
                                       upper = Sequence(Initial(kSources, 4), 4);
    const CWords third = Sequence(Initial(kSources + 2), 4);
    const struct {
        std::string_view Name;
        std::function<void(COrvGSURBInstruction&)> Set;
        // The count tells how the first two vectors travelled, since the data alone would look the
        // same: 4 where one move fills their register, 5 where it takes two.
        uint32_t Instructions;
        CWords First, Second;
    } cases[] = {
        {"one literal",
         [](auto& w) {
             w.SetSourceLiteral(0, kLiteral);
             w.SetSourceLiteral(1, kLiteral);
         },
         4, literal, literal},
        {"two literals",
         [](auto& w) {
             w.SetSourceLiteral(0, kLiteral);
             w.SetSourceLiteral(1, kLiteral + 1);
         },
         5, literal, CWords(4, kLiteral + 1)},
        {"one vector", [](auto& w) { w.Source(1).Values[0] = kSources; }, 4, lower, lower},
        {"two halves",
         [](auto& w) {
             // The second vector now names the same register as the first but starts at its dword
             // 4, so the two sources side by side are the whole of r10 in its own order.
             w.Source(1).Values[0] = kSources;
             w.Source(1).SubRegister = 4;
         },
         4, lower, upper},
        {"a swizzled half",
         [](auto& w) {
             // The same register again, but with x and y exchanged. One move could not give its
             // two halves different swizzles, so this pair has to be split.
             w.Source(1).Values[0] = kSources;
             w.Source(1).Swizzle = SILSwizzle("yxzw");
         },
         5,
         lower,
         {lower[1], lower[0], lower[2], lower[3]}},
    };
    Intercept();
    for (const auto& row : cases) {
        Restart();
        SCOPED_TRACE(row.Name);
        auto& write = Place(CreateGSURBInstruction(lir, GeometryURBOp::URB_WRITE, 3, {.Used = true}));
        row.Set(write);
        Execute({{kSources + 3, Header()}});
        EXPECT_EQ(code.GetInstructionCount(), row.Instructions);
        EXPECT_EQ(Entry(0, 0, 4), row.First);
        EXPECT_EQ(Entry(0, 4, 4), row.Second);
        EXPECT_EQ(Entry(0, 8, 4), third);
    }

    // A pair that starts in the middle of a register is moved a vector at a time.
    Restart();
    // Vectors 1 and 2 hold the same literal but lie on either side of a register boundary: vector
    // 1 ends the first data register and vector 2 begins the second. Sharing a value is therefore
    // not enough to join them, and the count stays at 5.
    auto& write = Place(CreateGSURBInstruction(lir, GeometryURBOp::URB_WRITE, 3, {.Used = true}));
    write.SetSourceLiteral(1, kLiteral);
    write.SetSourceLiteral(2, kLiteral);
    Execute({{kSources + 3, Header()}});
    EXPECT_EQ(code.GetInstructionCount(), 5u);
    EXPECT_EQ(Entry(0, 4, 8), CWords(8, kLiteral));
}

// Only a vector that starts a register may have been computed into it; the model then writes what that register held,
// which nothing wrote here.
TEST_P(WelkParallelMessages, AGeometryVectorInItsMessageIsNotMovedThere)
{
    Intercept();
    auto& write = Place(CreateGSURBInstruction(lir, GeometryURBOp::URB_WRITE, 3, {.Used = true}));
    // Slots are counted from the header, which is register 0 of the message. Vector 1 shares
    // register 1 with vector 0 and starts in its middle, so it has no slot of its own to be
    // computed into.
    EXPECT_EQ(write.FindMessageSlot(0), 1u);
    EXPECT_EQ(write.FindMessageSlot(1), std::nullopt);
    EXPECT_EQ(write.FindMessageSlot(2), 2u);
    // The first call marks the source and the second takes the marked ones out. After both, the
    // instruction trusts that the vector is already in its slot and emits no move for it.
    write.SetRemovableSourceValue(2, true);
    write.RemoveMarkedSourceValues();
    Execute({{kSources + 3, Header()}});
    EXPECT_EQ(Entry(0, 0, 4), Sequence(Initial(kSources), 4));
    EXPECT_EQ(Entry(0, 4, 4), Sequence(Initial(kSources + 1), 4));
    EXPECT_EQ(Entry(0, 8, 4), CWords(4, 0xDEAD));
}

// Each pair streams its vector to its index. With a commit the last message alone is answered, into the destination;
// without pairs that message goes to an index that no buffer has.
TEST_P(WelkParallelMessages, StreamedVerticesAnswerTheirCommit)
{
    StreamHere();
    // The index is read from channel y. The zeros around it would show up as index 0 if another
    // channel were taken.
    const CWords firstIndex = {0, 3, 0, 0}, secondIndex = {0, 5, 0, 0};
    const CWords firstData = {10, 11, 12, 13}, secondData = {20, 21, 22, 23};
    for (const auto& [pairs, commits] : {std::pair{2u, false}, {2u, true}, {0u, true}}) {
        Restart();
        streamed.clear();
        SCOPED_TRACE(testing::Message() << pairs << " pairs, commit " << commits);
        // The parentheses make a vector of that many zeros. Braces would make a list of two
        // elements, the number itself and a zero, whatever the number of pairs.
        Place(CreateGSSvbWriteInstruction(lir, std::vector<uint32_t>(pairs, 0), commits));
        Execute({{kSources, firstIndex},
                 {kSources + 1, firstData},
                 {kSources + 2, secondIndex},
                 {kSources + 3, secondData}});
        ASSERT_EQ(messages.size(), std::max(pairs, 1u));
        for (uint32_t i = 0; i < messages.size(); ++i) {
            // Without pairs one message still goes out, and being the last it is the one that
            // carries the commit.
            const bool answered = commits && i + 1 == messages.size();
            EXPECT_EQ(messages[i].ResponseLength(), answered ? 1u : 0u) << i;
        }
        ASSERT_EQ(streamed.size(), messages.size());
        if (pairs == 0) {
            EXPECT_EQ(streamed[0].Index.Dword(), 0x7FFFFFFu);
        }
        for (uint32_t pair = 0; pair < pairs; ++pair) {
            EXPECT_EQ(streamed[pair].Index.Dword(), pair == 0 ? 3u : 5u);
            for (uint32_t channel = 0; channel < 4; ++channel) {
                EXPECT_EQ(streamed[pair].Data[channel].Dword(), (pair == 0 ? firstData : secondData)[channel]);
            }
        }
        // The model's answer to a commit is a register of zeros. Without a commit the destination
        // has to keep its starting pattern, which shows that nothing was sent back.
        EXPECT_EQ(Dwords(kResult), commits ? CWords(8, 0) : Sequence(Initial(kResult))) << "the commit's answer";
    }
}

// Data that were computed into their message are not moved there; the model then streams what the message register
// held, which nothing wrote here.
TEST_P(WelkParallelMessages, StreamedDataInTheirMessageAreNotMovedThere)
{
    StreamHere();
    for (const bool inPlace : {false, true}) {
        Restart();
        streamed.clear();
        auto& write = Place(CreateGSSvbWriteInstruction(lir, {0, 0}));
        // The sources alternate between index and data, so source 3 is the data of the second
        // pair. Leaving out its move makes the program one instruction shorter, while the first
        // pair and the second index still arrive.
        write.SetRemovableSourceValue(3, inPlace);
        write.RemoveMarkedSourceValues();
        Execute({{kSources, {0, 3, 0, 0}}, {kSources + 1, {10, 11, 12, 13}}, {kSources + 2, {0, 5, 0, 0}}});
        EXPECT_EQ(code.GetInstructionCount(), inPlace ? 5u : 6u);
        ASSERT_EQ(streamed.size(), 2u);
        EXPECT_EQ(streamed[0].Data[0].Dword(), 10u);
        EXPECT_EQ(streamed[1].Index.Dword(), 5u);
        EXPECT_EQ(streamed[1].Data[0].IsWritten(), !inPlace);
    }
}

// The write's three control flags reach bits 9, 8 and 10 of its first message alone.
TEST_P(WelkParallelMessages, OnlyTheFirstStreamedVertexCarriesTheControlFlags)
{
    StreamHere();
    const struct {
        uint32_t Pairs;
        COrvGSSvbWriteInstruction::CControlFlags Flags;
        // The control field starts at bit 8 of the descriptor, so the flags count 2, 1 and 4 in
        // the order of their declaration: the first and the third together give 6. The row without
        // pairs shows that its lone message carries them too.
        uint32_t Control;
    } cases[] = {
        {2, {true, false, false}, 2}, {2, {false, true, false}, 1}, {2, {false, false, true}, 4},
        {3, {true, true, true}, 7},   {0, {true, false, true}, 6},
    };
    for (const auto& row : cases) {
        Restart();
        streamed.clear();
        SCOPED_TRACE(testing::Message() << row.Pairs << " pairs, control " << row.Control);
        Place(CreateGSSvbWriteInstruction(lir, std::vector<uint32_t>(row.Pairs, 0), false, row.Flags));
        Execute();
        ASSERT_EQ(streamed.size(), std::max(row.Pairs, 1u));
        for (uint32_t i = 0; i < streamed.size(); ++i) {
            EXPECT_EQ(streamed[i].Control, i == 0 ? row.Control : 0u) << i;
        }
    }
}

// The counter write stores the four channels of the index at the start of its buffer's counter; with a commit the
// write is answered into its destination.
TEST_P(WelkParallelMessages, TheCounterWriteAnswersItsCommit)
{
    const CWords index = {7, 8, 9, 10};
    for (const bool commits : {false, true}) {
        Restart();
        SCOPED_TRACE(testing::Message() << "commit " << commits);
        Place(CreateGSIndexWriteInstruction(lir, 0, commits));
        Execute({{kSources, Header()}, {kSources + 1, index}});
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].ResponseLength(), commits ? 1u : 0u);
        // Checked before the comparison below, which would otherwise read past the end of a buffer
        // shorter than four dwords.
        ASSERT_GE(memory[0].size(), 4u);
        EXPECT_EQ(CWords(memory[0].begin(), memory[0].begin() + 4), index);
        EXPECT_EQ(Dwords(kResult), commits ? CWords(8, 0) : Sequence(Initial(kResult))) << "the commit's answer";
    }
}

// Four or eight channels of the index go as blocks of 16 bytes, any other count as dwords. With a payload offset the
// index lands at the place that byte 20 of the header gives, counted in elements; a dword write then goes out on one
// channel, or on as many as it has where those are a power of two. Where blocks alone are trusted, any count but eight
// takes one block.
TEST_P(WelkParallelMessages, TheCounterWriteStoresAsManyElementsAsItIsGiven)
{
    constexpr uint32_t kBlockWrite = 8, kDwordWrite = 11, kPlace = 3;
    const CWords index = {7, 8, 9, 10, 11, 12, 13, 14};
    const struct {
        uint32_t Elements;
        bool PayloadOffset;
        bool InBlocks;
        uint32_t Type, Control, Length;
        // The place times the number of elements, times four where the write goes in blocks, since
        // a block's unit is four dwords. Four elements land at 3 * 4 * 4 = 48, while three
        // elements sent as dwords land at 3 * 3 = 9.
        uint32_t FirstDword;
        CWords Stored;
        SILSwizzle Swizzle = {};
    } cases[] = {
        {8, false, false, kBlockWrite, 2, 2, 0, {7, 8, 9, 10, 11, 12, 13, 14}},
        {4, true, false, kBlockWrite, 0, 2, kPlace * 4 * 4, {7, 8, 9, 10}},
        {8, true, false, kBlockWrite, 2, 2, kPlace * 8 * 4, {7, 8, 9, 10, 11, 12, 13, 14}},
        {1, false, false, kDwordWrite, 2, 3, 0, {7}},
        {1, true, false, kDwordWrite, 2, 3, kPlace, {8}, SILSwizzle("yzwx")},
        {3, true, false, kDwordWrite, 2, 3, kPlace * 3, {7}},
        {1, true, true, kBlockWrite, 0, 2, kPlace * 4, {7}},
        {3, false, true, kBlockWrite, 0, 2, 0, {7}},
        {8, false, true, kBlockWrite, 2, 2, 0, {7, 8, 9, 10, 11, 12, 13, 14}},
    };
    CWords header = Header();
    // Byte 20 is the lowest byte of dword 5. The channel mask begins one byte higher, so the two
    // share the dword as 0xFF03 without touching.
    header[5] |= kPlace; // byte 20
    for (const auto& row : cases) {
        Restart();
        SCOPED_TRACE(testing::Message() << row.Elements << " elements, payload offset " << row.PayloadOffset
                                        << ", in blocks " << row.InBlocks);
        // Set for every row, true or false, so that no row depends on the one before it.
        code.SetStreamOutputIndexInBlocks(row.InBlocks);
        auto& write = Place(row.Elements == 1 ? CreateGSStreamOutIndexWriteInstruction(lir, 0)
                                              : CreateGSIndexWriteInstruction(lir, 0));
        write.SetElementCount(row.Elements);
        if (row.PayloadOffset) {
            write.EnablePayloadOffset();
        }
        // The first channel of the swizzle is what a single element stores: with yzwx the row
        // expects 8, the y of the index, and not 7.
        write.Source(1).Swizzle = row.Swizzle;
        Execute({{kSources, header}, {kSources + 1, index}});
        ASSERT_EQ(messages.size(), 1u);
        const uint32_t descriptor = messages[0].Descriptor;
        EXPECT_EQ(descriptor >> 13 & 0xF, row.Type);
        EXPECT_EQ(descriptor >> 8 & 0x1F, row.Control);
        EXPECT_EQ(messages[0].Length(), row.Length);
        // The whole buffer is compared, with its starting contents everywhere but at the stored
        // dwords, so a write that spills past its elements or lands elsewhere fails as well.
        CWords expected = Sequence(Constant(0, 0), 256);
        std::ranges::copy(row.Stored, expected.begin() + row.FirstDword);
        EXPECT_EQ(memory[0], expected);
    }
}

TEST_P(WelkParallelMessages, TheCounterWriteRefusesCountsThatNoMessageStoresAndMayEndTheThread)
{
    // Eight channels are the most that the write takes. A count of zero or one above eight has to
    // fail when code is emitted, before anything could run.
    for (const uint32_t elements : {0u, 9u, 12u}) {
        Restart();
        Place(CreateGSIndexWriteInstruction(lir, 0)).SetElementCount(elements);
        EXPECT_EQ(Emit(), Status::Failed) << elements;
    }
    Restart();
    Place(CreateGSIndexWriteInstruction(lir, 0)).SetEndOfThread();
    // Set before Execute, because here the message itself ends the thread. The store has to take
    // place all the same.
    runsToItsEnd = true;
    Execute({{kSources, Header()}, {kSources + 1, {7, 8, 9, 10}}});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].EndsThread());
    EXPECT_EQ(CWords(memory[0].begin(), memory[0].begin() + 4), CWords({7, 8, 9, 10}));
}

TEST_P(ParallelMessages, ModifiersOfAnAddressActOnItsOwnType)
{
    Intercept();
    // Negating a float flips its sign bit, so 1.0 turns from 0x3F800000 into 0xBF800000. The level
    // of SAMPLE_L is taken from w of the same source as the fifth parameter and must keep its
    // sign, so 2.0 arrives unchanged in register 2.
    Place(CreateCPSampleInstruction(lir, ParallelSampleOp::SAMPLE_L, 8, 1)).Source().Negate = true;
    Execute({{kSources, {0x3F800000, 0, 0, 0x40000000}}});
    EXPECT_EQ(sent.In(1, 0).Dword(), 0xBF800000);
    EXPECT_EQ(sent.In(2, 0).Dword(), 0x40000000u);

    Restart();
    // A load's level is part of its address.
    Place(CreateCPSampleInstruction(lir, ParallelSampleOp::LOAD_L, 8, 1)).Source().Negate = true;
    // Here the address is made of integers, so negation is two's complement: 1 becomes 0xFFFFFFFF
    // and the level 2 becomes 0xFFFFFFFE. Flipping the top bit as for a float would give
    // 0x80000001.
    Execute({{kSources, {1, 0, 0, 2}}});
    EXPECT_EQ(sent.In(1, 0).Dword(), 0xFFFFFFFF);
    EXPECT_EQ(sent.In(1, 3).Dword(), 0xFFFFFFFE);
}

// An address that the register allocator computed into its payload register is not moved there again, also where a
// parameter then takes one of its channels: the reference of GATHER4_PO_C goes into w of that register. The payload
// block is r9 to r11: r9 the header, r10 the address (source 0), r11 the offsets (source 1, moved onto themselves).
TEST_P(RyssParallelMessages, AnAddressInItsPayloadRegisterIsNotMovedThere)
{
    Intercept();
    for (const ParallelSampleOp opcode : {ParallelSampleOp::GATHER4_C, ParallelSampleOp::GATHER4_PO_C}) {
        Restart();
        auto& sample = Place(CreateCPSampleInstruction(lir, opcode, 8, 1, {2}));
        SCOPED_TRACE(sample.GetName());
        // Moves the payload block from r100 down to r9, so that its second register is r10, where
        // Place has already put the address. The assertion below makes sure that the overlap is
        // really there before anything is concluded from it.
        ValueNumber first = kHeader;
        sample.AssignDestinationValues(first);
        ASSERT_FALSE(sample.NeedsPayloadCopy(1, 1));
        Execute();
        // w of each instance: the address's own, or the reference (source 2, channel x).
        const bool hasReferenceInW = opcode == ParallelSampleOp::GATHER4_PO_C;
        for (uint32_t dword = 0; dword < 8; ++dword) {
            const uint32_t wanted =
                hasReferenceInW && dword % 4 == 3 ? Initial(kSources + 2, dword - 3) : Initial(kSources, dword);
            EXPECT_EQ(sent.In(1, dword).Dword(), wanted) << dword;
        }
        EXPECT_EQ(sent.In(2, 0).Dword(), Initial(kSources + 1, 0));
        // Finds moves that write into the address's register. A move into w alone is let through,
        // because that is how the reference gets there; any other mask would mean that the address
        // was copied onto itself.
        const auto writesAddress = [](const SEUInstruction& instruction) {
            return instruction.GetOpcode() == EUOpcode::Mov && instruction.Get(EUField::DstFile) == 1 &&
                   instruction.Get(EUField::DstRegister) == kSources &&
                   instruction.Get(EUField::DstWriteMask) != kMaskW;
        };
        EXPECT_EQ(std::ranges::count_if(code.GetInstructions(), writesAddress), 0) << ToString(list);
    }
}

TEST_P(RyssParallelMessages, RunTimeResourceAndSampler)
{
    Intercept();
    // The bits of the variant choose a run-time resource, a run-time sampler, and whether their
    // values are literals or come from registers. Starting at 1 leaves out the case with none of
    // the three, and variant 4 covers fixed numbers alone.
    for (uint32_t variant = 1; variant < 8; ++variant) {
        const bool resource = variant & 1, sampler = variant & 2, literals = variant & 4;
        Restart();
        auto& sample =
            Place(CreateCPSampleInstruction(lir, ParallelSampleOp::GATHER4, 8, 1, {2, false, resource, sampler}));
        sample.SetResource(1);
        sample.SetSampler(1);
        std::map<uint32_t, CWords> presets;
        // Hands over the same value as a literal or in dword 0 of the source's register, so both
        // ways have to end in the same descriptor. The sampler value 4 << 8 joins the fixed
        // sampler 1 as 0x400 and 0x100, which is 0x500.
        const auto supply = [&](bool present, uint32_t source, uint32_t value) {
            if (present && literals) {
                sample.SetSourceLiteral(source, value);
            } else if (present) {
                presets[kSources + source] = {value};
            }
        };
        supply(resource, sample.GetResourceSource(), 9);
        supply(sampler, sample.GetSamplerSource(), 4 << 8);
        Execute(presets);
        EXPECT_EQ(sent.Descriptor & 0xFFF, (resource ? 3u : 1u) | (sampler ? 0x500u : 0x100u)) << variant;
    }
}

TEST_P(ParallelMessages, BufferLoads)
{
    auto& load = Place(CreateCPLdInstruction(lir, ParallelLoadOp::LD_RAW_SRV, 8, 1));
    load.SetResource(1);
    if (!IsWelk()) {
        surface.FormatCode = 0x1FF;
        surface.Pitch = 1;
        surface.Width = 1024;
    }
    // The offsets are in bytes, four for each instance: byte 16 is dword 4 of the resource and
    // byte 64 is dword 16, which is where the two expected runs begin.
    Execute({{kSources, {16, 20, 24, 28, 64, 68, 72, 76}}, {kSources + 1, CWords(8, 0)}});
    EXPECT_EQ(Dwords(kResult, 4), Sequence(Constant(1, 4), 4));
    EXPECT_EQ(Dwords(kResult, 4, 4), Sequence(Constant(1, 16), 4));

    Restart();
    // Intercepted from here on only. The load above needs the model to answer it from the
    // resource, whereas this one is judged by its message.
    Intercept();
    Place(CreateCPLdInstruction(lir, ParallelLoadOp::LD_STRUCTURED_SRV, 8, 1, true)).Destination().WriteMask = kMaskXY;
    Execute({{kSources, CWords(8, 12)}, {kSources + 1, CWords(8, 4)}, {kSources + 2, {1}}});
    const bool isSecond = GetParam() == Platform::Generation::Ryss_5;
    EXPECT_EQ(static_cast<uint32_t>(sent.Target), IsWelk() ? 5u : isSecond ? 12u : 10u);
    EXPECT_EQ(sent.Descriptor, IsWelk() ? 0x0418C200u : isSecond ? 0x02104C01u : 0x02114C01u);
    if (!IsWelk()) {
        // This message has no header, so register 0 is already its payload. Dwords 4 and 5 belong
        // to the second instance: its element index 12, followed by its byte offset 4.
        EXPECT_EQ((CWords{sent.In(0, 4).Dword(), sent.In(0, 5).Dword()}), (CWords{12, 4}));
    }
}

// Behind its header a vertex write is never shorter than three registers.
TEST_P(ParallelMessages, VertexOutputMessagesHaveTheirLengths)
{
    Intercept();
    for (const auto& [outputs, length] : {std::pair{0u, 3u}, {1u, 3u}, {2u, 3u}, {3u, 4u}}) {
        Restart();
        // The header is the source behind the outputs, so its index equals their number.
        Place(CreateVSWriteURBInstruction(lir, outputs)).SetSource(outputs, kHeader);
        Execute({{kHeader, Header(0)}});
        EXPECT_EQ(sent.Length(), length) << outputs;
        EXPECT_TRUE(sent.HasHeader());
        EXPECT_FALSE(sent.EndsThread());
    }
}

// On Ryss the first two outputs start out in each other's message registers.
TEST_P(ParallelMessages, VertexOutputs)
{
    Intercept();
    auto& write = Place(CreateVSWriteURBInstruction(lir, 3));
    // The header takes the first message register, output 0 the next and output 1 the one after,
    // yet each of these two starts where the other has to go. On Ryss, plain moves in sequence
    // would overwrite one before it was read.
    write.SetSource(0, kMessage + 2);
    write.SetSource(1, kMessage + 1);
    write.SetSource(3, kHeader);
    write.SetGlobalOffset(1);
    write.SetEndOfThread();
    COrvRegImmedMap map;
    COrvSSAMappingTable table;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // Records all four channels of the third output as the constant 42. Its register still
        // holds the starting pattern, so finding 42 in the URB proves that the literal was sent
        // and not the register.
        map.SetChannelConstant(kSources + 2, channel, 42);
    }
    write.PropagateConstants(table, map);
    Execute({{kHeader, Header(0)}});
    // The lower half of an output register belongs to the first vertex and the upper half to the
    // second. A global offset of 1 skips one row of eight dwords, so the outputs follow at dwords
    // 8, 12 and 16 of both entries.
    for (uint32_t slot = 0; slot < 2; ++slot) {
        EXPECT_EQ(Entry(slot, 8, 4), Sequence(Initial(kMessage + 2, 4 * slot), 4));
        EXPECT_EQ(Entry(slot, 12, 4), Sequence(Initial(kMessage + 1, 4 * slot), 4));
        EXPECT_EQ(Entry(slot, 16, 4), CWords(4, 42));
    }
    EXPECT_EQ(sent.Descriptor, IsWelk() ? 0x8808C410 : 0x88084008);
}

TEST_P(RyssParallelMessages, URBRowsOfTwoObjects)
{
    Intercept();
    auto& write = Place(CreateCPURBAccessInstruction(lir, URBAccessOp::WRITE_HWORD, 8, 3, 0, {.GlobalOffset = 1}));
    // Puts the second vector where the message wants it, two registers behind the header in the
    // payload, so no move is needed for it and three instructions are enough.
    write.SetSource(2, kPayload + 2);
    Execute({{kSources, Header()}});
    EXPECT_EQ(code.GetInstructionCount(), 3u);
    EXPECT_EQ(sent.Descriptor, 0x06084008u);
    EXPECT_EQ(Entry(1, 8, 4), Sequence(Initial(kSources + 1, 4), 4));
    EXPECT_EQ(Entry(1, 12, 4), Sequence(Initial(kPayload + 2, 4), 4));

    Restart();
    // Reads back what the first program stored, since the URB outlasts the restart. This read
    // counts its offset in vectors of four dwords, so 2 is dword 8, the place that the write
    // reached with an offset of one row of eight.
    Place(CreateCPURBAccessInstruction(lir, URBAccessOp::READ_OWORD, 8, 1, 1, {.GlobalOffset = 2}));
    Execute({{kSources, Header()}});
    EXPECT_EQ(Dwords(kResult), Sequence(Initial(kSources + 1)));
}

// An HWord write of two objects without interleaving clears bit 14; a read that ends the thread wants no answer.
TEST_P(RyssParallelMessages, URBDescriptorsFollowTheirFlags)
{
    Intercept();
    // Compared with the interleaved write of the same size and offset, 0x06084008, the descriptor
    // differs in 0x4000 alone, which is bit 14.
    const SURBAccessAttributes separate = {.GlobalOffset = 1, .NoInterleave = true};
    Place(CreateCPURBAccessInstruction(lir, URBAccessOp::WRITE_HWORD, 8, 3, 0, separate));
    Execute({{kSources, Header()}});
    EXPECT_EQ(sent.Descriptor, 0x06080008u);

    Restart();
    const SURBAccessAttributes last = {.GlobalOffset = 2, .EndOfThread = true};
    Place(CreateCPURBAccessInstruction(lir, URBAccessOp::READ_OWORD, 8, 1, 1, last));
    Execute({{kSources, Header()}});
    EXPECT_TRUE(sent.EndsThread());
    EXPECT_EQ(sent.ResponseLength(), 0u);
}

TEST_P(RyssParallelMessages, URBVectorsOfOneObject)
{
    Intercept();
    code.HalfRegisters = true;
    Place(CreateCPURBAccessInstruction(lir, URBAccessOp::WRITE_HWORD, 4, 4, 0, {Single}));
    // Value 101 is the upper half of r50, so the data come from its dword 4 on. With a single
    // object an offset counts vectors of four dwords, and 4 leads to dword 16 of the entry.
    Place(CreateCPURBAccessInstruction(lir, URBAccessOp::WRITE_OWORD, 4, 2, 0, {Single, 4})).SetSource(1, 2 * 50 + 1);
    Place(CreateCPURBAccessInstruction(lir, URBAccessOp::WRITE_OWORD, 4, 2, 1,
                                       {.Mode = Single, .GlobalOffset = 5, .HeaderSelect = true}));
    // Has to follow the first write in the program, because it fetches vector 1 of what that
    // stored, the upper half of r11. The destination is the upper half of r30, and the lower half
    // must keep its contents.
    auto& read = Place(CreateCPURBAccessInstruction(lir, URBAccessOp::READ_OWORD, 4, 1, 2, {Single, 1}));
    read.Destination().Values = {2 * 30 + 1};
    Execute({{kSources, Header()}}, 0xF);
    EXPECT_EQ(Entry(0, 0, 12), Sequence(Initial(kSources + 1), 12));
    EXPECT_EQ(Entry(0, 16, 4), Sequence(Initial(50, 4), 4));
    EXPECT_EQ(Entry(0, 20, 4), Sequence(Initial(kSources + 1), 4));
    EXPECT_EQ(Dwords(30, 4), Sequence(Initial(30), 4));
    EXPECT_EQ(Dwords(30, 4, 4), Sequence(Initial(kSources + 1, 4), 4));
}

TEST_P(RyssParallelMessages, URBCounter)
{
    Intercept();
    // The counter starts at 7, and the instruction has to return the value from before the
    // increment.
    urb.Counter(handles[0], 2) = 7;
    // The counter's number travels in channel y, shifted up by three bits, so 2 is supplied as 16.
    // The swizzle is what selects y; channel x holds zero and would lead to another counter.
    Place(CreateCPURBAccessInstruction(lir, URBAccessOp::ATOMIC_INC, 8, 2, 1, {})).Source(1).Swizzle = "y";
    Execute({{kSources, Header()}, {kSources + 1, {0, 2 << 3}}});
    EXPECT_EQ(sent.Descriptor, 0x02180015u);
    EXPECT_EQ(Dwords(kResult, 1), CWords{7});
}

TEST_P(RyssParallelMessages, HeaderFields)
{
    using enum URBHeaderOp;
    // An edit names a value, a dword, the first bit and the width, and replaces just those bits.
    // Putting 0x5A into eight bits from bit 8 turns 0x12345678 into 0x12345A78, and zero over 24
    // bits leaves 0x78. Without a bit and a width the whole dword is replaced. The run-time rows
    // take channel z: its low half 0xBBBB goes above 0x5678, and the row with the last flag set
    // reads z of the second instance instead.
    const std::tuple<URBHeaderOp, SURBHeaderEdit, uint32_t> cases[] = {
        {SET_IMM_VALUE, {0x5A, 1, 8, 8}, 0x12345A78},
        {SET_IMM_VALUE, {0, 1, 8, 24}, 0x78},
        {SET_IMM_VALUE, {9, 1}, 9},
        {SET_DYN_VALUE, {0, 1, 0, 32, true}, 0xCCCCDDDD},
        {SET_DYN_VALUE, {0, 1, 16, 16}, 0xBBBB5678},
    };
    for (const auto& [opcode, edit, expected] : cases) {
        Restart();
        Place(CreateCPURBMessageHeaderInstruction(lir, opcode, 8, DualObject, edit)).Sources().back().Swizzle = "z";
        Execute({{kSources, {1, 0x12345678, 3}}, {kSources + 1, {0, 0, 0xAAAABBBB, 0, 0, 0, 0xCCCCDDDD}}});
        EXPECT_EQ(Dwords(kResult, 3), (CWords{1, expected, 3}));
    }
}

TEST_P(RyssParallelMessages, ControlPointHandles)
{
    using enum ICPHandleOp;
    constexpr uint32_t kBlock = kSources + 1, kIndex = 50;
    // The index in the instruction is 5, and the run-time one comes from channel y: 6 for the
    // first instance and 1 for the second. In dual instance mode the handles are therefore dwords
    // 5 + 6 = 11 and 5 + 1 = 6 of the block. Single mode writes one handle and leaves the second
    // dword as the header had it.
    const std::tuple<ICPHandleOp, URBDispatchMode, CWords> cases[] = {
        {SET_ICP_HANDLE, Single, {Initial(kBlock, 5), Initial(kSources, 1)}},
        {SET_ICP_HANDLE, DualObject, {Initial(kBlock, 9), Initial(kBlock, 13)}},
        {SET_ICP_HANDLE, DualInstance, {Initial(kBlock, 5), Initial(kBlock, 5)}},
        {SET_ICP_HANDLE_DYN, Single, {Initial(kBlock, 11), Initial(kSources, 1)}},
        {SET_ICP_HANDLE_DYN, DualObject, {Initial(kBlock, 19), Initial(kBlock, 14)}},
        {SET_ICP_HANDLE_DYN, DualInstance, {Initial(kBlock, 11), Initial(kBlock, 6)}},
    };
    for (const auto& [opcode, mode, expected] : cases) {
        Restart();
        code.HalfRegisters = mode == Single;
        auto& handle = Place(CreateCPICPHandleInstruction(lir, opcode, mode == Single ? 4 : 8, mode, 4, 5));
        if (opcode == SET_ICP_HANDLE_DYN) {
            // Scales the register number to the mode, so that source 2 is r50 whether values are
            // counted in halves or in whole registers.
            handle.SetSource(2, kIndex * GetHeaderSize(mode));
            // Taken before the swizzle changes. If the key ignored the swizzle, two handles that
            // read different channels of one register would count as the same value, and one of
            // them would be replaced wrongly.
            const auto key = handle.BuildValueNumberingKey();
            handle.Source(2).Swizzle = "y";
            EXPECT_FALSE(key == handle.BuildValueNumberingKey());
        }
        Execute({{kIndex, {0, 6, 0, 0, 0, 1, 0, 0}}});
        EXPECT_EQ(Dwords(kResult, 2), expected);
        EXPECT_EQ(Dwords(kResult, 6, 2), Sequence(Initial(kSources, 2), 6));
    }
}

// Four channels wide a value of the block is half a register, so the block of two may begin in either half. Its copy
// into a new place must neither reach past the block nor be skipped where only the half differs.
TEST_P(RyssParallelMessages, CutBitCopiesItsBlockAndNothingElse)
{
    constexpr uint32_t kVertex = 50, kWork = 60, kLaneBits = 0x10204080;
    const std::tuple<const char*, ValueNumber, ValueNumber> cases[] = {
        {"to the start of another register", 2 * kSources, 2 * kResult},
        {"to the upper half of another register", 2 * kSources, 2 * kResult + 1},
        {"to the other half of the register that it begins in", 2 * kSources + 1, 2 * kSources},
    };
    for (const auto& [place, from, to] : cases) {
        SCOPED_TRACE(place);
        Restart();
        code.HalfRegisters = true;
        auto& mark = Place(CreateGSURBHeaderInstruction(lir, ControlDataOp::URB_HEADER_SET_CUT, 4, 2, false, 0));
        mark.SetSource(0, from);
        mark.SetSource(1, 2 * kVertex);
        mark.SetSource(2, 2 * kVertex + 1);
        mark.SetDestination(0, to);
        // The second destination is scratch space in r60, outside the registers that are compared
        // below.
        mark.SetDestination(1, 2 * kWork);
        // Vertex 13 is bit 5 of byte 1, and takes byte 5 of the lane bits, which begin in dword 4.
        Execute({{kVertex, {13, 0, 0, 0, 0, kLaneBits}}}, 0xF);
        // Dword d of the registers from kSources on starts as Initial(kSources) + d.
        const uint32_t span = 8 * (kResult + 2 - kSources);
        CWords expected = Sequence(Initial(kSources), span);
        // Turns a value number, counted in halves of four dwords, into a distance from the start
        // of r10: value 21 gives 84 - 80 = 4, and value 41 gives 84, the upper half of r20.
        const uint32_t source = 4 * from - 8 * kSources, target = 4 * to - 8 * kSources;
        // The block is two halves, eight dwords. Its contents are generated from the starting
        // pattern and not copied from the expected registers, so the case where source and target
        // overlap comes out right too.
        std::iota(&expected[target], &expected[target + 8], Initial(kSources) + source);
        // Byte 1 of the lane bits 0x10204080 is 0x40, and it goes into byte 1 of the block's first
        // dword, which sets 0x4000 there.
        expected[target] |= (kLaneBits >> 8 & 0xFF) << 8;
        for (const uint32_t reg : {kSources, kResult}) {
            const auto first = expected.begin() + 8 * (reg - kSources);
            EXPECT_EQ(Dwords(reg, 16), CWords(first, first + 16)) << "r" << reg << " and the register after it";
        }
    }
}

TEST_P(RyssParallelMessages, IndexedReads)
{
    using enum ParallelIndexOp;
    const std::tuple<ParallelIndexOp, uint32_t, CWords> cases[] = {
        {GET_INDEXED_REG, 8, {Initial(kSources + 3), Initial(kSources + 1, 4)}},
        {GET_INDEXED_REG, 4, {Initial(kSources, 12), Initial(kResult, 4)}},
        {GET_INDEXED_REG_INPUT_DUALINSTANCE, 8, {Initial(kSources, 12), Initial(kSources, 4)}},
    };
    for (const auto& [opcode, width, expected] : cases) {
        Restart();
        code.HalfRegisters = width == 4;
        auto& read = Place(CreateCPIndexInstruction(lir, opcode, width, 4));
        // The number of r50 in units of the width: 50 for eight channels, and 100 for four, where
        // values are halves.
        read.SetSource(1, 50 * 8 / width);
        read.Source(1).Swizzle = "z";
        read.RecordSourceLiteral(0, 1);
        // The indices are in channel z, 2 for the first instance and 0 for the second, and the
        // nines would lead far outside the array. The elements expected are one above these, 3 and
        // 1. Eight wide they are whole registers, so r13 and r11; in the other two cases they are
        // halves, so dwords 12 and 4 from r10 on.
        Execute({{50, {9, 9, 2, 9, 9, 9, 0, 9}}});
        EXPECT_EQ(Dwords(kResult, 4), Sequence(expected[0], 4));
        EXPECT_EQ(Dwords(kResult, 4, 4), Sequence(expected[1], 4));
    }
}

TEST_P(RyssParallelMessages, LookupTable)
{
    Place(CreateCPIndexInstruction(lir, ParallelIndexOp::GET_INDEXED_LOOKUP_TABLE, 8, 2));
    // The expected byte is the index plus 16, counted from the start of r10. Index 20 gives byte
    // 36, the lowest byte of dword 1 in r11, which is 0x44; index 1 gives byte 17, the second byte
    // of dword 4 in r10, which is 0x55. The byte found fills the four channels of its instance.
    Execute({{kSources, {0, 0, 0, 0, 0x5500}}, {kSources + 1, {0, 0x44}}, {kSources + 2, {20, 0, 0, 0, 1}}});
    EXPECT_EQ(Dwords(kResult), (CWords{0x44, 0x44, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55}));
}

TEST_P(RyssParallelMessages, IndexedWriteSparesAnInstanceThatIsOff)
{
    for (const uint32_t dispatchMask : {0xFFu, 0x0Fu}) {
        Restart();
        // The new array overlaps the old.
        Place(CreateCPIndexInstruction(lir, ParallelIndexOp::SET_INDEXED_REG, 8, 3)).SetDestination(0, kSources - 1);
        // The first instance writes element 2 and the second element 1, as r13 says. The new array
        // starts one register below the old one, so the copy has to go upwards: a register written
        // before it was read would lose an element.
        Execute({{kSources + 3, {2, 0, 0, 0, 1, 0, 0, 0}}}, dispatchMask);
        // The copied array is complete whatever the mask. Only the replaced element depends on it:
        // dwords 16 to 19 take the lower half of r14, and dwords 12 to 15 take its upper half if
        // the second instance is on.
        CWords expected = Sequence(Initial(kSources), 24);
        std::iota(&expected[16], &expected[20], Initial(kSources + 4));
        if (dispatchMask == 0xFF) {
            std::iota(&expected[12], &expected[16], Initial(kSources + 4, 4));
        }
        EXPECT_EQ(Dwords(kSources - 1, 24), expected);
    }
}

// Each instance stores its own half of the element's register; where the first instance's is the upper half, the
// second's wraps round to the lower half of that register, not into the register after it.
TEST_P(RyssParallelMessages, IndexedWriteOfAnElementInItsUpperHalfTakesTheLowerHalfForTheSecondInstance)
{
    auto& store = Place(CreateCPIndexInstruction(lir, ParallelIndexOp::SET_INDEXED_REG, 8, 3));
    // Source 2 is the element to store, in r14, and now begins at its dword 4. The first instance
    // therefore stores dwords 4 to 7 into element 2, and the second stores dwords 0 to 3 into the
    // upper half of element 1.
    store.Source(2).SubRegister = 4;
    Execute({{kSources + 3, {2, 0, 0, 0, 1, 0, 0, 0}}});
    CWords expected = Sequence(Initial(kSources), 24);
    std::iota(&expected[16], &expected[20], Initial(kSources + 4, 4));
    std::iota(&expected[12], &expected[16], Initial(kSources + 4));
    EXPECT_EQ(Dwords(kResult, 24), expected);
}

} // namespace
} // namespace Orrin3D::Tests
