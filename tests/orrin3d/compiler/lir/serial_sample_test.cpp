/*
 * Emits sampler messages and checks the values they bring back as well as the descriptor, header
 * and payload that are sent. Place puts one sample into the list with fixed registers, and Settle,
 * where a test calls it, runs liveness on it. Run then executes the list against the bound
 * surface, while Send captures the message without an answer. Results are read before Restart
 * clears the way for the next case. Where message layouts differ, the expectations branch on
 * IsWelk(), and a second suite covers the Ryss generations alone.
 */
#include "host/gpu/bits.h"
#include "orrin3d/compiler/lir/records/constant_map.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/records/value_numbering.h"
#include "orrin3d/compiler/lir/records/value_set.h"
#include "orrin3d/compiler/lir/serial/sample.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

namespace Orrin3D::Tests {
namespace {

using enum SerialOp;
using CDwords = std::vector<uint32_t>;
using Host::Gpu::Bits;

constexpr uint32_t kSource = 10; // parameter i starts at kSource + 2i
constexpr uint32_t kHeader = 3;
constexpr uint32_t kResponse = 40;
constexpr uint32_t kPayload = 60;
constexpr uint32_t kMessage = 2;
constexpr uint32_t kResource = 1;
constexpr uint32_t kUintFormat = 2; // four channels of 32 bits

// What the sampler reads from a descriptor; the message type and the channel mode sit one bit higher after Welk.
struct SSamplerDescriptor {
    uint32_t BindingTableIndex, Sampler, MessageType, SimdMode, ResponseLength, Length;
    bool HasHeader;

    // The message type has four bits on Welk and five later, which pushes the channel mode from
    // bit 16 to bit 17. From bit 19 upward both layouts agree: a length of 2, for instance, is
    // 0x04000000.
    SSamplerDescriptor(uint32_t descriptor, bool isWelk)
        : BindingTableIndex(Bits(descriptor, 0, 7)), Sampler(Bits(descriptor, 8, 11)),
          MessageType(isWelk ? Bits(descriptor, 12, 15) : Bits(descriptor, 12, 16)),
          SimdMode(isWelk ? Bits(descriptor, 16, 17) : Bits(descriptor, 17, 18)),
          ResponseLength(Bits(descriptor, 20, 24)), Length(Bits(descriptor, 25, 28)),
          HasHeader(Bits(descriptor, 19, 19))
    {
    }
};

class CSerialSampleTest : public CEmissionFixture {
protected:
    // With a format of four dwords an element spans 16 bytes, which is what Element counts on:
    // channel 2 of element 8 is dword 34.
    void SetUp() override { surface.FormatCode = kUintFormat; }

    COrvCSSampleInstruction& Place(SerialOp opcode, uint32_t width, SSerialSampleControls controls)
    {
        controls.Resource = kResource;
        LIRPtr<COrvCSSampleInstruction> sample = CreateCSSampleInstruction(lir, opcode, width, controls);
        // The header source marks the end of the ordinary sources. It gets its own register only
        // where the instruction uses message registers.
        for (uint32_t i = 0; i < sample->GetHeaderSource(); ++i) {
            sample->SetSource(i, kSource + 2 * i);
        }
        if (sample->UsesMessageRegisters()) {
            sample->SetSource(sample->GetHeaderSource(), kHeader);
        }
        sample->SetDestination(0, kResponse);
        ValueNumber payload = kPayload;
        sample->AssignDestinationValues(payload);
        sample->Message().Registers[0] = kMessage;
        return list.Append(std::move(sample));
    }

    // Runs liveness with every response channel in use; after Welk that drops a header that has nothing to say.
    static void Settle(COrvCSSampleInstruction& sample)
    {
        CValueSet live;
        for (uint32_t i = 0; i < sample.Destination().Size(); ++i) {
            // With each response value live, no channel is dropped and the response keeps its full
            // length.
            live.Insert(sample.Destination().Value(i));
        }
        COrvSSAMappingTable table;
        sample.UpdateSourceLiveness(live, {});
        sample.UpdateValueTables(live, {}, table);
    }

    // Sends the message to nobody, for a look at what it holds.
    const Host::Gpu::SMessage& Send(const std::map<uint32_t, CDwords>& presets = {})
    {
        CIgnorer nobody;
        // The receiver is a local, so the pointer is cleared before the function returns. The
        // result refers into messages and has to be read before Restart.
        receiver = &nobody;
        Run({.DispatchMask = 0xFFFF}, presets);
        receiver = nullptr;
        EXPECT_EQ(messages.size(), 1u);
        return messages.back();
    }

    SSamplerDescriptor Descriptor(const Host::Gpu::SMessage& message) const { return {message.Descriptor, IsWelk()}; }

    uint32_t CountEmitted(EUOpcode opcode) const
    {
        const auto instructions = code.GetInstructions();
        return static_cast<uint32_t>(std::ranges::count_if(instructions, [&](const SEUInstruction& instruction) {
            return instruction.Get(EUField::Opcode) == static_cast<uint32_t>(opcode);
        }));
    }

    // Element i of the bound buffer holds four consecutive dwords.
    static uint32_t Element(uint32_t index, uint32_t channel) { return Constant(kResource, 4 * index + channel); }
};

TEST_P(CSerialSampleTest, LoadsEachChannelsOwnElement)
{
    for (const uint32_t width : {8u, 16u}) {
        const uint32_t registers = width / 8;
        Settle(Place(LOAD_BUFFER, width, {.AddressComponents = 1}));
        CDwords indices(width);
        for (uint32_t lane = 0; lane < width; ++lane) {
            // Five and sixteen share no factor, so no two lanes get the same index: they begin 3,
            // 8, 13, 2. A lane that received another lane's element would show.
            indices[lane] = (5 * lane + 3) % 16;
        }
        Run({.DispatchMask = 0xFFFF}, {{kSource, indices}});
        for (uint32_t channel = 0; channel < 4; ++channel) {
            // The response holds one channel after the other, each in one register at width 8 and
            // two at width 16, so channel 2 starts at 42 or 44.
            const CDwords lanes = Dwords(kResponse + channel * registers, width);
            for (uint32_t lane = 0; lane < width; ++lane) {
                EXPECT_EQ(lanes[lane], Element(indices[lane], channel)) << width << " channel " << channel << lane;
            }
        }
        const SSamplerDescriptor descriptor = Descriptor(messages.at(0));
        EXPECT_EQ(descriptor.MessageType, 7u);
        EXPECT_EQ(descriptor.SimdMode, width == 8 ? 1u : 2u);
        EXPECT_EQ(descriptor.Length, registers);
        EXPECT_EQ(descriptor.ResponseLength, 4 * registers);
        EXPECT_FALSE(descriptor.HasHeader);
        EXPECT_EQ(descriptor.BindingTableIndex, kResource);
        Restart();
    }
}

TEST_P(CSerialSampleTest, NarrowedResponsesSkipTheChannelsThatAreLeftOut)
{
    auto& load = Place(LOAD_BUFFER, 16, {.AddressComponents = 1, .RequestedChannels = kMaskX | kMaskY});
    CValueSet live;
    // At sixteen channels X takes values 40 and 41 and Y takes 42 and 43, so these four are the
    // whole of a two-channel response.
    for (const ValueNumber value : {kResponse, kResponse + 1, kResponse + 2, kResponse + 3}) {
        live.Insert(value);
    }
    COrvSSAMappingTable table;
    load.UpdateSourceLiveness(live, {});
    load.UpdateValueTables(live, {}, table);
    ASSERT_EQ(load.GetChannelMask(), kMaskX | kMaskY);
    const CDwords indices = Sequence(0, 16);
    Run({.DispatchMask = 0xFFFF}, {{kSource, indices}, {kHeader, CDwords(8)}});
    for (uint32_t channel = 0; channel < 2; ++channel) {
        const CDwords lanes = Dwords(kResponse + 2 * channel, 16);
        for (uint32_t lane = 0; lane < 16; ++lane) {
            EXPECT_EQ(lanes[lane], Element(indices[lane], channel)) << "channel " << channel << " lane " << lane;
        }
    }
    const Host::Gpu::SMessage& message = messages.at(0);
    EXPECT_TRUE(Descriptor(message).HasHeader);
    EXPECT_EQ(Descriptor(message).ResponseLength, 4u);
    // Bits 12 to 15 of this header dword stand for X, Y, Z and W, and a set bit leaves its channel
    // out, so Z and W give 0xC000. The header was preset to zeros, so the bits come from the
    // instruction, and the message needs its header to carry them.
    EXPECT_EQ(message.In(0, 2).Dword() & 0xF000, 0xC000u);
}

TEST_P(CSerialSampleTest, LeavesTrailingZerosOut)
{
    // Welk puts the level last, and later generations first.
    const struct {
        uint32_t Level;
        uint32_t WelkLength, RyssLength;
    } cases[] = {{0, 2, 3}, {std::bit_cast<uint32_t>(1.5f), 5, 3}};
    const CDwords u = Sequence(100), v = Sequence(200);
    for (const auto& row : cases) {
        auto& sample = Place(SAMPLE_L, 8, {.AddressComponents = 2});
        // The level is the last parameter on Welk and the third from the end later, ahead of u and
        // v. The assertion below guards this arithmetic.
        const uint32_t level = sample.GetParameterCount() - (IsWelk() ? 1 : 3);
        ASSERT_EQ(sample.GetParameter(level), SampleParameter::Level);
        sample.SetSourceLiteral(level, row.Level);
        Settle(sample);
        std::map<uint32_t, CDwords> presets;
        for (uint32_t i = 0; i < sample.GetParameterCount(); ++i) {
            presets[kSource + 2 * i] = sample.GetParameter(i) == SampleParameter::U ? u : v;
        }
        const Host::Gpu::SMessage& message = Send(presets);
        // On Welk a zero level ends the message and is cut together with the zeros before it,
        // leaving u and v. A level of 1.5 in slot 4 forces slots 2 and 3 to be sent as zeros, for
        // a length of 5. Later generations put the level first, so a zero there cannot be cut and
        // the length stays 3.
        const uint32_t length = IsWelk() ? row.WelkLength : row.RyssLength;
        EXPECT_EQ(Descriptor(message).Length, length) << row.Level;
        EXPECT_EQ(Descriptor(message).MessageType, 2u);
        const uint32_t first = IsWelk() ? 0 : 1;
        for (uint32_t lane = 0; lane < 8; ++lane) {
            EXPECT_EQ(message.In(first, lane).Dword(), u[lane]);
            EXPECT_EQ(message.In(first + 1, lane).Dword(), v[lane]);
            if (length > 2) {
                EXPECT_EQ(message.In(IsWelk() ? 4 : 0, lane).Dword(), row.Level);
            }
            if (IsWelk() && length == 5) {
                EXPECT_EQ(message.In(2, lane).Dword(), 0u);
                EXPECT_EQ(message.In(3, lane).Dword(), 0u);
            }
        }
        Restart();
    }
}

// A negated or absolute parameter reaches the sampler as the value it stands for: a float coordinate changes its sign
// bit, and an integer one is negated as an integer.
TEST_P(CSerialSampleTest, ModifiedParametersArriveAsTheirValues)
{
    const auto floats = [](float first, float step) {
        CDwords lanes;
        for (uint32_t lane = 0; lane < 8; ++lane) {
            lanes.push_back(std::bit_cast<uint32_t>(first + step * static_cast<float>(lane)));
        }
        return lanes;
    };
    const auto apply = [](const CDwords& lanes, const auto& change) {
        CDwords changed;
        std::ranges::transform(lanes, std::back_inserter(changed), change);
        return changed;
    };
    const auto floatNegate = [](uint32_t bits) { return std::bit_cast<uint32_t>(-std::bit_cast<float>(bits)); };
    const auto floatAbs = [](uint32_t bits) { return std::bit_cast<uint32_t>(std::fabs(std::bit_cast<float>(bits))); };
    // Unsigned subtraction wraps, so 5 becomes 0xFFFFFFFB without signed overflow.
    const auto intNegate = [](uint32_t bits) { return 0u - bits; };
    const auto intAbs = [](uint32_t bits) { return static_cast<uint32_t>(std::abs(static_cast<int32_t>(bits))); };
    // Mixed signs exercise both directions. The smallest int is absent, because std::abs has no
    // defined result for it.
    const CDwords ints = {5, 0xFFFFFFFDu, 7, 0xFFFFFFF0u, 0, 1, 2, 3};

    // In the float row u rises from 1.5 and v falls from -0.5, so the negation and the absolute
    // value each change every lane.
    const struct {
        SerialOp Opcode;
        CDwords U, V;
        CDwords NegatedU, AbsoluteV;
    } cases[] = {
        {SAMPLE, floats(1.5f, 1.0f), floats(-0.5f, -0.25f), apply(floats(1.5f, 1.0f), floatNegate),
         apply(floats(-0.5f, -0.25f), floatAbs)},
        {LOAD, ints, ints, apply(ints, intNegate), apply(ints, intAbs)},
    };
    for (const auto& row : cases) {
        auto& sample = Place(row.Opcode, 8, {.AddressComponents = 2});
        SCOPED_TRACE(sample.GetName());
        std::map<uint32_t, CDwords> presets;
        std::optional<uint32_t> uSlot, vSlot;
        for (uint32_t i = 0; i < sample.GetParameterCount(); ++i) {
            const SampleParameter parameter = sample.GetParameter(i);
            presets[kSource + 2 * i] = parameter == SampleParameter::V ? row.V : row.U;
            // Both flags are written for each source, so a parameter other than U or V carries
            // neither.
            sample.Source(i).Negate = parameter == SampleParameter::U;
            sample.Source(i).Absolute = parameter == SampleParameter::V;
            uSlot = parameter == SampleParameter::U ? std::optional(i) : uSlot;
            vSlot = parameter == SampleParameter::V ? std::optional(i) : vSlot;
        }
        ASSERT_TRUE(uSlot && vSlot);
        Settle(sample);
        const Host::Gpu::SMessage& message = Send(presets);
        // Each parameter of these opcodes has the slot of its source, after the header if there is one.
        const uint32_t first = Descriptor(message).HasHeader ? 1 : 0;
        for (uint32_t lane = 0; lane < 8; ++lane) {
            EXPECT_EQ(message.In(first + *uSlot, lane).Dword(), row.NegatedU[lane]) << lane;
            EXPECT_EQ(message.In(first + *vSlot, lane).Dword(), row.AbsoluteV[lane]) << lane;
        }
        Restart();
    }
}

// A sixteen-channel program sends gradients eight channels at a time, each half for its own pixels.
TEST_P(CSerialSampleTest, GradientsGoEightChannelsAtATime)
{
    const SSerialSampleControls controls = {.AddressComponents = 2};
    EXPECT_EQ(Place(SAMPLE_G, 16, controls).EmitEU(code), Status::Failed);
    Restart();
    for (const bool second : {false, true}) {
        auto& sample = Place(SAMPLE_G, 8, controls);
        sample.Flags().SecondHalf = second;  // Welk's choice of a half
        sample.SetQuarterControl(0, second); // that of later generations
        Settle(sample);
        const Host::Gpu::SMessage& message = Send();
        // The second half acts for channels 8 to 15, although the message itself keeps the
        // eight-channel mode.
        EXPECT_EQ(message.FirstChannel, second ? 8u : 0u);
        EXPECT_EQ(Descriptor(message).SimdMode, 1u);
        EXPECT_EQ(Descriptor(message).ResponseLength, 4u);
        // u and v, each with its two gradients; Welk sends those of r and the array index between them.
        EXPECT_EQ(Descriptor(message).Length, IsWelk() ? 8u : 6u);
        Restart();
    }
}

// Known parameters become literals in their own places, after one that already was, and a zero at the end of the
// message is not sent.
TEST_P(CSerialSampleTest, KnownParametersBecomeLiterals)
{
    const auto floatBits = [](float x) { return std::bit_cast<uint32_t>(x); };
    auto& sample = Place(SAMPLE_L, 8, {.AddressComponents = 2});
    std::map<SampleParameter, uint32_t> sources;
    for (uint32_t i = 0; i < sample.GetParameterCount(); ++i) {
        sources[sample.GetParameter(i)] = i;
    }
    const uint32_t u = sources.at(SampleParameter::U), v = sources.at(SampleParameter::V);
    const uint32_t level = sources.at(SampleParameter::Level);
    // u is a literal before the pass and its register is not in the map. The pass has to step over
    // it and still give v and the level their own values.
    sample.SetSourceLiteral(u, floatBits(0.25f));
    COrvRegImmedMap map;
    // The map is keyed by register, so v and the level are entered under the numbers that Place
    // gave them.
    map.SetConstant(kSource + 2 * v, floatBits(0.5f));
    map.SetConstant(kSource + 2 * level, 0);
    COrvSSAMappingTable table;
    table.SetActive(true);
    // The result is null, and the checks below go on reading the same instruction, which the pass
    // has changed in place.
    EXPECT_EQ(sample.PropagateConstants(table, map), nullptr);
    ASSERT_TRUE(sample.IsSourceLiteral(v) && sample.IsSourceLiteral(level));
    Settle(sample);
    const Host::Gpu::SMessage& message = Send();
    // Welk ends with the level, later generations begin with it.
    EXPECT_EQ(Descriptor(message).Length, IsWelk() ? 2u : 3u);
    const uint32_t first = IsWelk() ? 0 : 1;
    for (uint32_t lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(message.In(first, lane).Dword(), floatBits(0.25f));
        EXPECT_EQ(message.In(first + 1, lane).Dword(), floatBits(0.5f));
        if (!IsWelk()) {
            EXPECT_EQ(message.In(0, lane).Dword(), 0u);
        }
    }
}

TEST_P(CSerialSampleTest, HeaderControls)
{
    // The offsets are packed as four-bit numbers with the first on top: -1 is F, so -1, 2 and 7
    // give 0xF27. Gather channel 2 lands at bit 16, as 0x20000.
    const struct {
        SerialOp Opcode;
        SSerialSampleControls Controls;
        uint32_t Controlled; // dword 2 of the header
        uint32_t BindingTableIndex;
    } cases[] = {
        {SAMPLE, {.AddressComponents = 2, .TexelOffsets = {-1, 2, 7}}, 0xF27, kResource},
        {SAMPLEINFO_UINT, {}, 0, kResource},
        {SAMPLEINFO_RAST_UINT, {}, 0, 0}, // of render target 0
        {GATHER4, {.AddressComponents = 2, .GatherChannel = 2}, 0x20000, kResource},
    };
    for (const auto& row : cases) {
        if (IsWelk() && row.Controls.GatherChannel) {
            continue;
        }
        // Settle is not called, since after Welk it would drop a header that has nothing to say,
        // and the SAMPLEINFO rows expect a header with zero controls.
        Place(row.Opcode, 8, row.Controls);
        // The preset runs 0x500, 0x501, 0x502, so dword 0 shows that the header was copied, and
        // dword 2 that the controls replace 0x502 entirely, even when they are zero.
        const Host::Gpu::SMessage& message = Send({{kHeader, Sequence(0x500)}});
        SCOPED_TRACE(list.GetFirst()->GetName());
        EXPECT_TRUE(Descriptor(message).HasHeader);
        EXPECT_EQ(Descriptor(message).BindingTableIndex, row.BindingTableIndex);
        EXPECT_EQ(message.In(0, 0).Dword(), 0x500u);
        EXPECT_EQ(message.In(0, 2).Dword(), row.Controlled);
        Restart();
    }
}

TEST_P(CSerialSampleTest, ResourceSizeOfOneInstance)
{
    Settle(Place(SCALAR_RESINFO_UINT, 8, {}));
    const Host::Gpu::SMessage& message = Send();
    const SSamplerDescriptor descriptor = Descriptor(message);
    EXPECT_EQ(descriptor.Length, 1u);
    EXPECT_EQ(descriptor.ResponseLength, 1u);
    EXPECT_EQ(descriptor.SimdMode, 0u);
    EXPECT_EQ(descriptor.MessageType, 10u);
    EXPECT_FALSE(descriptor.HasHeader);
    EXPECT_EQ(message.In(0, 0).Dword(), 0u);

    Restart();
    Place(SCALAR_RESINFO_UINT, 8, {});
    // The first message got no answer, so a newly placed one runs with the usual receiver, and the
    // surface's width arrives in the first dword of the response.
    Run({.DispatchMask = 0xFF});
    EXPECT_EQ(Dwords(kResponse, 1), CDwords{surface.Width});
}

using CRyssSerialSampleTest = CSerialSampleTest;

TEST_P(CRyssSerialSampleTest, RunTimeResourceAndSampler)
{
    constexpr uint32_t kSampler = 1, kHighest = 2; // the context clamps resource numbers there
    // Bit 0 chooses a run-time resource, bit 1 a run-time sampler and bit 2 literals for them.
    // Starting at 1 leaves out the case with nothing set.
    for (uint32_t variant = 1; variant < 8; ++variant) {
        const bool resource = variant & 1, sampler = variant & 2, literals = variant & 4;
        auto& sample = Place(
            SAMPLE, 8,
            {.AddressComponents = 2, .Sampler = kSampler, .DynamicResource = resource, .DynamicSampler = sampler});
        std::map<uint32_t, CDwords> presets;
        const auto supply = [&](bool present, uint32_t source, uint32_t value) {
            if (present && literals) {
                sample.SetSourceLiteral(source, value);
            } else if (present) {
                presets[kSource + 2 * source] = {value};
            }
        };
        // Index 9 is clamped to 2 and added to resource 1, giving 3.
        supply(resource, sample.GetResourceSource(), 9);
        // The sampler number arrives already shifted to its place in the descriptor, bits 8 to 11,
        // so 4 << 8 on top of sampler 1 gives 5.
        supply(sampler, sample.GetSamplerSource(), 4 << 8);
        Settle(sample);
        const SSamplerDescriptor descriptor = Descriptor(Send(presets));
        EXPECT_EQ(descriptor.BindingTableIndex, resource ? kResource + kHighest : kResource) << variant;
        EXPECT_EQ(descriptor.Sampler, sampler ? kSampler + 4 : kSampler) << variant;
        if (literals) {
            // The finished descriptor is moved into the address register at once.
            EXPECT_EQ(CountEmitted(EUOpcode::Sel) + CountEmitted(EUOpcode::Add), 0u) << variant;
        }
        Restart();
    }
}

TEST_P(CRyssSerialSampleTest, MovesOnlyWhatIsNotInPlace)
{
    const auto movesOf = [&](uint64_t inPlace) {
        auto& sample = Place(SAMPLE, 16, {.AddressComponents = 3});
        Settle(sample);
        sample.Message().InPlaceSources = inPlace;
        EXPECT_EQ(Emit(), Status::Success);
        const uint32_t moves = CountEmitted(EUOpcode::Mov);
        Restart();
        return moves;
    };
    // Parameter i is flat values 2i and 2i + 1.
    EXPECT_EQ(movesOf(0) - movesOf(0b1100), 1u);
    // Subtracting cancels the moves that have nothing to do with parameters. A parameter of
    // sixteen channels takes one move for both of its registers, so three parameters in place save
    // three moves.
    EXPECT_EQ(movesOf(0) - movesOf(0b111111), 3u);
}

TEST_P(CRyssSerialSampleTest, ResourcesAndViewsHaveTheirOwnValues)
{
    // The parameter surface hides the fixture's member of that name inside the lambda. Nothing is
    // emitted here, so the placed instructions may pile up in the list.
    const auto keyOf = [&](SampledSurface surface) {
        return Place(RESINFO_UINT32, 8, {.Surface = surface}).BuildValueNumberingKey();
    };
    const auto resource = keyOf(SampledSurface::Resource);
    // Two empty optionals compare equal, so without this check missing keys would pass the next
    // line.
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource, keyOf(SampledSurface::Resource));
    // Equal keys would let value numbering reuse the answer for one kind of surface as that for
    // the other.
    EXPECT_NE(resource, keyOf(SampledSurface::UnorderedAccessView));
}

INSTANTIATE_TEST_SUITE_P(, CSerialSampleTest, kAllGenerations);
INSTANTIATE_TEST_SUITE_P(, CRyssSerialSampleTest, kRyssGenerations);

} // namespace
} // namespace Orrin3D::Tests
