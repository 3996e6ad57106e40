/*
 * Builds pixel-stage instructions, emits and runs them, and compares the registers or render
 * target writes that result with values worked out in the test. The fixture also plays the
 * fixed-function hardware: a write that runs lands in the writes vector, and an interpolation
 * request is answered with numbers that spell out what was asked. A test appends instructions,
 * calls Run and then looks at the results; a loop that builds one case after another calls Restart
 * before the next. The generation is the test parameter, and where Welk lacks an operation the
 * tests expect Emit to fail. Registers that a test does not preset hold the pattern that Initial
 * predicts.
 */
#include "orrin3d/compiler/lir/pixel/alu.h"
#include "orrin3d/compiler/lir/pixel/evaluate.h"
#include "orrin3d/compiler/lir/pixel/render_target_write.h"

#include "orrin3d/compiler/lir/common/data_movement.h"
#include "tests/orrin3d/compiler/lir/emission_fixture.h"

#include <cmath>

namespace Orrin3D::Tests {
namespace {

using Host::Gpu::SRenderTargetWrite;
using testing::ElementsAre;
using enum RenderTargetOp;

// Registers hold dwords, so floats go in and are compared as bit patterns. Such a match is exact:
// even 0 and -0 differ.
constexpr uint32_t Bits(float value)
{
    return std::bit_cast<uint32_t>(value);
}

class CPixelTest : public CEmissionFixture, private Host::Gpu::IFixedFunctions {
protected:
    // Register r1 of the payload. The tests put the pixel mask in the low half of its dword 7 and
    // the quad positions in its dwords from 2 on.
    static constexpr uint32_t kPixelMask = 1;
    static constexpr uint32_t kFirstSource = 10;

    // The base class reaches the fixed functions through this pointer, so the overrides below must
    // be in place whenever Run meets a message.
    CPixelTest() { stage = this; }

    // Source i lies at kFirstSource + 2i.
    COrvPSWriteRTInstruction& AppendWrite(RenderTargetOp opcode, const SRenderTargetContents& contents)
    {
        // The parts come first among the sources and take every second register, r10, r12 and so
        // on, which leaves two registers for sixteen channels. Sources after the parts are
        // numbered from 0 again and read r0, then r1.
        auto& write = list.Append(CreatePSWriteRTInstruction(lir, opcode, contents));
        const auto parts = static_cast<uint32_t>(write.GetParts().size());
        for (uint32_t i = 0; i < write.GetSourceCount(); ++i) {
            write.SetSource(i, i < parts ? kFirstSource + 2 * i : i - parts);
        }
        // The message registers start at 112, well clear of the sources from r10 on, so that
        // assembling the message cannot overwrite a part not yet copied.
        ValueNumber message = 112;
        write.AssignDestinationValues(message);
        write.Message().Registers[0] = 1;
        // Only the high dual-source write covers channels 8 to 15. The flag and the channel group
        // must agree on that, and the bool serves as group 0 or 1.
        write.Flags().SecondHalf = opcode == WRITERT_SIMD8_DUALSRC_HI;
        write.SetChannelGroup(write.Flags().SecondHalf);
        // KernelWritesCoverage answers with this during Run, so it has to describe the write
        // appended last.
        m_WritesCoverage = contents.HasOMask;
        // Dropping earlier records lets a test that loops over cases demand exactly one write
        // after its Run.
        writes.clear();
        return write;
    }

    // The result goes to r20 and the message from r30 on; source 0 reads r10, the others r32.
    void AppendEvaluation(const SInterpolation& request)
    {
        auto& evaluate = list.Append(CreatePSEvalInstruction(lir, request));
        evaluate.SetDestination(0, 20);
        ValueNumber message = 30;
        evaluate.AssignDestinationValues(message);
        for (uint32_t i = 0; i < evaluate.GetSourceCount(); ++i) {
            evaluate.SetSource(i, i == 0 ? 10 : 32);
        }
    }

    COrvPSALUInstruction& AppendALU(PixelOp opcode, uint32_t width, ValueNumber result,
                                    std::initializer_list<ValueNumber> sources)
    {
        auto& instruction = list.Append(CreatePSALUInstruction(lir, opcode, width));
        for (SLIRDestination& destination : instruction.Destinations()) {
            // Hands out the current register and moves on by two, so four destinations from r20
            // are r20, r22, r24 and r26. A caller that needs a certain flag register sets it on
            // the returned instruction.
            destination.SetConsecutive(std::exchange(result, result + 2));
        }
        for (uint32_t i = 0; const ValueNumber source : sources) {
            instruction.SetSource(i++, source);
        }
        return instruction;
    }

    // Makes a flag visible as ones and zeros.
    void ShowFlag(COrvLIRInstruction& writer, ValueNumber flag, ValueNumber result)
    {
        // Writer and reader must name the same flag. The writer is already in the list when the
        // reader is appended, which gives the order that the flag needs, and a later writer may
        // then use the flag again.
        writer.FlagDestination().SetConsecutive(flag);
        auto& show = list.Append(CreateDataMovementInstruction(lir, DataMovementOp::FLAGTOREG, 8, 1));
        show.FlagSource().SetConsecutive(flag);
        show.SetDestination(0, result);
    }

    // The writes in the order in which they ran; AppendWrite empties it.
    std::vector<SRenderTargetWrite> writes;

private:
    void WriteRenderTarget(const SRenderTargetWrite& write) override { writes.push_back(write); }
    bool KernelWritesCoverage() const override { return m_WritesCoverage; }

    // The first coordinate tells the lane, the second what was asked.
    std::array<float, 2> Interpolate(const Host::Gpu::SInterpolation& request) override
    {
        using enum Host::Gpu::SInterpolation::Where;
        // Folds the place into one number: 1000 for the centroid, 2000 plus the sample, or 100 x +
        // y for an offset, so x = -3 and y = 5 give -295. A linear request turns the sign around,
        // which an offset of zero would hide.
        const int place = request.At == Centroid ? 1000
                          : request.At == Sample ? 2000 + static_cast<int>(request.Sample)
                                                 : 100 * request.OffsetX + request.OffsetY;
        return {static_cast<float>(request.Lane), static_cast<float>(request.Perspective ? place : -place)};
    }

    bool m_WritesCoverage = false;
};

TEST_P(CPixelTest, EveryPartOfEveryWriteArrives)
{
    for (const RenderTargetOp opcode :
         {WRITERT_SIMD16, WRITERT_SIMD8_LO, WRITERT_SIMD8_DUALSRC_LO, WRITERT_SIMD8_DUALSRC_HI}) {
        const bool isDual = opcode == WRITERT_SIMD8_DUALSRC_LO || opcode == WRITERT_SIMD8_DUALSRC_HI;
        // The bits of options choose the contents: 1 a header, 2 coverage, 4 depth, 8 another
        // target, 16 source 0 alpha, 32 no colour. Dual-source writes stop at 8 and so run through
        // the low three bits, with colour and target 0.
        for (uint32_t options = 0; options < (isDual ? 8u : 64u); ++options) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(opcode) << " with options " << options);
            const SRenderTargetContents contents = {.TargetIndex = options & 8 ? 5u : 0u,
                                                    .OutputIndex = options & 8 ? 2u : 0u,
                                                    .ForcedHeader = (options & 1) != 0,
                                                    .HasSourceZeroAlpha = (options & 16) != 0,
                                                    .HasOMask = (options & 2) != 0,
                                                    .HasColor = (options & 32) == 0,
                                                    .HasSourceDepth = (options & 4) != 0};
            Restart();
            AppendWrite(opcode, contents);
            // The mask in r1 differs from the dispatch mask, so a write with a header shows which
            // of the two it took.
            Run({.DispatchMask = 0xFFFF}, {{kPixelMask, {0, 0, 0, 0, 0, 0, 0, 0xA53C}}});

            ASSERT_EQ(writes.size(), 1u);
            const SRenderTargetWrite& write = writes[0];
            EXPECT_EQ(write.FirstLane, opcode == WRITERT_SIMD8_DUALSRC_HI ? 8u : 0u);
            EXPECT_EQ(write.BindingIndex, contents.OutputIndex);
            EXPECT_EQ(write.TargetIndex, contents.TargetIndex);
            if (contents.ForcedHeader) {
                // The shift binds before the mask: from lane 8 on, eight lanes of 0xA53C give
                // 0xA5, and from lane 0 they give 0x3C.
                EXPECT_EQ(write.PixelMask, 0xA53Cu >> write.FirstLane & ((1u << write.LaneCount) - 1));
            }
            for (uint32_t lane = 0; lane < write.LaneCount; ++lane) {
                const SRenderTargetWrite::SPixel& pixel = write.Pixels[lane];
                std::vector<Host::Gpu::SValue> parts;
                // Appends the values of a part that is present and an empty range otherwise. The
                // calls below must follow the order of the sources, since an absent part takes no
                // number: with coverage and colour alone, coverage comes from r10 and red from
                // r12.
                const auto add = [&](bool present, std::span<const Host::Gpu::SValue> values) {
                    parts.insert(parts.end(), values.begin(), present ? values.end() : values.begin());
                };
                add(contents.HasSourceZeroAlpha, {&pixel.Source0Alpha, 1});
                add(contents.HasOMask, {&pixel.Coverage, 1});
                add(contents.HasColor, pixel.Color);
                add(isDual, pixel.SecondColor);
                add(contents.HasSourceDepth, {&pixel.Depth, 1});
                for (uint32_t i = 0; i < parts.size(); ++i) {
                    // Part i was read from kFirstSource + 2i, and lanes 8 to 15 of a sixteen-pixel
                    // write reach into the second register of the pair.
                    ASSERT_EQ(parts[i].Dword(), Initial(kFirstSource + 2 * i, lane))
                        << "part " << i << " lane " << lane;
                }
            }
        }
    }
}

// Without a header the render cache writes the pixels whose channels the message runs on, so each half of a
// sixteen-pixel dispatch sends its write on its own channels.
TEST_P(CPixelTest, AWriteWithoutAHeaderRunsOnItsOwnPixels)
{
    // The halves differ, 0xC3 below and 0x5A above, so a write that ran on the wrong half of the
    // channels would show the wrong mask.
    constexpr uint32_t kDispatched = 0x5AC3;
    for (const RenderTargetOp opcode :
         {WRITERT_SIMD16, WRITERT_SIMD8_LO, WRITERT_SIMD8_DUALSRC_LO, WRITERT_SIMD8_DUALSRC_HI}) {
        SCOPED_TRACE(static_cast<int>(opcode));
        Restart();
        AppendWrite(opcode, {});
        Run({.DispatchMask = kDispatched});
        ASSERT_EQ(writes.size(), 1u);
        const SRenderTargetWrite& write = writes[0];
        EXPECT_EQ(write.PixelMask, kDispatched >> write.FirstLane & ((1u << write.LaneCount) - 1));
    }
}

TEST_P(CPixelTest, AWriteSaturatesAndNamesItsPixels)
{
    // Colour takes sources 0 to 3, which makes source 4 the depth. Red and depth both read the 2.5
    // in dword 1 of r30: red is saturated to 1, while depth must arrive unchanged.
    auto& write = AppendWrite(WRITERT_SIMD16, {.HasSourceDepth = true, .SaturatesColor = true});
    write.SetSourceFixedRegister(0, 30, 1);
    write.SetSourceFixedRegister(4, 30, 1);
    // The slot group moves the write to the upper sixteen pixels, hence a first lane of 16 below.
    write.SetSlotGroup();
    write.SetLastRenderTarget();
    Run({.DispatchMask = 0xFFFF}, {{30, {0, Bits(2.5f)}}});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].FirstLane, 16u);
    EXPECT_TRUE(writes[0].IsLastTarget);
    // The last pixel shows that the one dword was spread over the whole width.
    EXPECT_EQ(writes[0].Pixels[15].Color[0].Dword(), Bits(1));
    EXPECT_EQ(writes[0].Pixels[15].Depth.Dword(), Bits(2.5f));
}

TEST_P(CPixelTest, AReplicatedWriteSendsTheConstantTerms)
{
    AppendWrite(WRITERT_SIMD16_REPDATA, {});
    Run({.DispatchMask = 0xFFFF});
    ASSERT_EQ(writes.size(), 1u);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // The constant term is the last of four dwords. Red is dword 3, green dword 7, and alpha
        // dword 15, which already lies in the second register.
        EXPECT_EQ(writes[0].Pixels[9].Color[channel].Dword(), Initial(kFirstSource, 4 * channel + 3));
    }
}

// The fill message sends one register as it is: its first four dwords are the colour of every pixel.
TEST_P(CPixelTest, AFillWriteSendsOneRegisterOnEveryGeneration)
{
    AppendWrite(WRITERT_SIMD16_REPDATA_FASTCLEAR, {});
    Run({.DispatchMask = 0xFFFF});
    ASSERT_EQ(writes.size(), 1u);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // Unlike the replicated write above, blue is dword 2 here and not dword 11. Pixel 12
        // stands for the rest.
        EXPECT_EQ(writes[0].Pixels[12].Color[channel].Dword(), Initial(kFirstSource, channel));
    }
}

TEST_P(CPixelTest, SourcesThatAreInTheMessageAreNotCopied)
{
    auto& write = AppendWrite(WRITERT_SIMD16, {});
    if (IsWelk()) {
        // All of green, and the lower half of blue.
        for (const uint32_t position : {2u, 3u, 4u}) {
            // A sixteen-pixel part fills two message registers, so positions 2 and 3 are green and
            // 4 is the first half of blue. The loop just marks them; removal waits until the end,
            // so positions hold still while they are looked up.
            EXPECT_EQ(write.FindMessageSlot(position), position);
            write.SetRemovableSourceValue(position, true);
        }
        write.RemoveMarkedSourceValues();
    } else {
        // Green is named as the third and fourth registers of the payload, exactly where the
        // message wants it.
        write.SetSource(1, write.GetPayloadValue() + 2);
    }
    Run({.DispatchMask = 0xFFFF});
    // Red, alpha and blue, or on Welk its upper half, are still moved, and the message makes four.
    // Nothing was put into the green registers, so green is not compared.
    EXPECT_EQ(code.GetInstructionCount(), 4u);
    ASSERT_EQ(writes.size(), 1u);
    // Lane 9 lies in the upper half, the half of blue that Welk still copies.
    EXPECT_EQ(writes[0].Pixels[9].Color[2].Dword(), Initial(kFirstSource + 4, 9));
    EXPECT_EQ(writes[0].Pixels[9].Color[3].Dword(), Initial(kFirstSource + 6, 9));
}

TEST_P(CPixelTest, PositionsFollowTheQuads)
{
    AppendALU(PixelOp::FX, 16, 20, {kPixelMask});
    AppendALU(PixelOp::FY, 16, 22, {kPixelMask});
    const uint32_t columns[] = {10, 40, 2, 300};
    const uint32_t rows[] = {20, 6, 80, 100};
    // Two dwords go before the positions. Then each quad has one dword, its column in the low half
    // and its row in the high half.
    std::vector<uint32_t> payload = {0, 0};
    for (uint32_t quad = 0; quad < 4; ++quad) {
        payload.push_back(columns[quad] | rows[quad] << 16);
    }
    Run({.DispatchMask = 0xFFFF}, {{kPixelMask, payload}});
    for (uint32_t lane = 0; lane < 16; ++lane) {
        // Within a quad the low bit of the lane steps right and the next bit steps down. Lane 7 is
        // in quad 1 at (40, 6), so it gets 41 and 7.
        EXPECT_EQ(Dwords(20, 16)[lane], Bits(static_cast<float>(columns[lane / 4] + lane % 2)));
        EXPECT_EQ(Dwords(22, 16)[lane], Bits(static_cast<float>(rows[lane / 4] + lane / 2 % 2)));
    }
}

TEST_P(CPixelTest, FogFollowsItsFormulas)
{
    AppendALU(PixelOp::PIXELFOGLINEAR, 16, 20, {10, 12});
    AppendALU(PixelOp::PIXELFOGEXP, 16, 22, {10, 12});
    AppendALU(PixelOp::PIXELFOGEXP2, 16, 24, {10, 12});
    // Reads the three fog results, so it must come after them. At a width of eight it fills one
    // register, and just the first eight lanes are compared.
    AppendALU(PixelOp::LRP, 8, 26, {20, 22, 24});
    std::vector<uint32_t> distances;
    for (int lane = 0; lane < 16; ++lane) {
        // Distances run from -3 to 12. The negative ones show that the magnitude counts, and both
        // ends go past the range of linear fog: below 2 it is held at 1, from 10 on at 0.
        distances.push_back(Bits(static_cast<float>(lane - 3)));
    }
    Run({.DispatchMask = 0xFFFF},
        {{10, distances}, {12, {0, 0, 0, 0, Bits(1.25f), Bits(0.125f), Bits(0.5f), Bits(0.25f)}}});
    for (uint32_t lane = 0; lane < 16; ++lane) {
        const float distance = std::abs(std::bit_cast<float>(distances[lane]));
        const auto result = [&](uint32_t reg) { return std::bit_cast<float>(Dwords(reg, 16)[lane]); };
        // The four parameters in dwords 4 to 7 of r12 are 1.25, 1/8, 1/2 and 1/4. At distance 3
        // the linear factor is 1.25 - 0.375 = 0.875, the exponential one 2^-1.5, and the squared
        // one 2^-(0.75 * 0.75) = 2^-(9/16).
        EXPECT_NEAR(result(20), std::clamp(1.25f - distance / 8, 0.0f, 1.0f), 1e-6);
        EXPECT_NEAR(result(22), std::exp2(-distance / 2), 1e-5);
        EXPECT_NEAR(result(24), std::exp2(-distance * distance / 16), 1e-5);
        if (lane < 8) {
            EXPECT_NEAR(result(26), std::lerp(result(24), result(22), result(20)), 1e-5);
        }
    }
}

TEST_P(CPixelTest, NaNsAreClearedWhereTheMaskSays)
{
    auto& clamp = AppendALU(PixelOp::SIMD_CLAMP_NAN, 8, 20, {10, 10, 10, 10});
    clamp.SetSourceFixedRegister(4, 12, 3);
    clamp.FlagDestination().SetConsecutive(1);
    const uint32_t nan = Bits(NAN);
    Run({.DispatchMask = 0xFE}, {{10, {nan, nan, 7, nan, nan, Bits(INFINITY), 0, 0}}, {12, {0, 0, 0, 0xEF}}});
    // The fourth result, from dword 1 on, since lane 0 is not dispatched. Lanes 1 and 3 lose their
    // NaN. Lane 4 keeps it because bit 4 of 0xEF is clear, and 7 and infinity pass through.
    EXPECT_THAT(Dwords(26, 5, 1), ElementsAre(0, 7, 0, nan, Bits(INFINITY)));
}

TEST_P(CPixelTest, FlagsComeFromThePayload)
{
    ShowFlag(AppendALU(PixelOp::FRONTFACING, 8, 0, {10}), 1, 20);
    ShowFlag(AppendALU(PixelOp::FRONTFACING, 8, 0, {11}), 0, 21);
    ShowFlag(AppendALU(PixelOp::PIXELMASK, 8, 0, {kPixelMask}), 1, 22);
    // Bit 15 alone decides the facing: clear among ones means front, set among zeros means back.
    // The pixel mask takes the low half, 0x25, which is lanes 0, 2 and 5; the 0xFF above it must
    // not show.
    Run({.DispatchMask = 0xFF}, {{10, {0xFFFF7FFF}}, {11, {0x8000}}, {kPixelMask, {0, 0, 0, 0, 0, 0, 0, 0x00FF0025}}});
    EXPECT_THAT(Dwords(20), testing::Each(1u));
    EXPECT_THAT(Dwords(21), testing::Each(0u));
    EXPECT_THAT(Dwords(22), ElementsAre(1, 0, 1, 0, 0, 1, 0, 0));
}

TEST_P(CPixelTest, EachQuadHasTheNextSample)
{
    const PixelOp opcode = IsWelk() ? PixelOp::SIMD_WELK_SAMPLEINDEX : PixelOp::SIMD_RYSS_SAMPLEINDEX;
    AppendALU(opcode, 8, 20, {10, 11});
    AppendALU(opcode, 16, 22, {10, 12});
    // The start sits in the payload shifted left by 5. The 0x40 in r11 means sample 2, so two
    // quads get 2 and 3; a start of 4 gives four quads samples 4 to 7.
    const uint32_t firstOfSixteen = IsWelk() ? 0 : 4;
    Run({.DispatchMask = 0xFFFF}, {{10, {0x03020100}}, {11, {0x40, 0x40, 0x40, 0x40}}, {12, {firstOfSixteen << 5}}});
    EXPECT_THAT(Dwords(20), ElementsAre(2, 2, 2, 2, 3, 3, 3, 3));
    for (uint32_t lane = 0; lane < 16; ++lane) {
        EXPECT_EQ(Dwords(22, 16)[lane], firstOfSixteen + lane / 4);
    }
}

// Thirty-two channels of eight samples are all the samples of one quad; of four samples, those of two quads.
TEST_P(CPixelTest, ThirtyTwoChannelsTakeTheirSamplesFromTheTable)
{
    if (IsWelk()) {
        AppendALU(PixelOp::SIMD_WELK_SAMPLEINDEX, 32, 20, {10, 11});
        EXPECT_EQ(Emit(), Status::Failed);
        return;
    }
    for (const uint32_t samples : {4u, 8u}) {
        SCOPED_TRACE(testing::Message() << samples << " samples");
        Restart();
        AppendALU(PixelOp::SIMD_RYSS_SAMPLEINDEX, 32, 20, {10, 11});
        // With four samples the second dword repeats the first. Lane 21 is in quad 5, which is
        // byte 1 of the second dword: sample 5 of eight, or sample 1 of four.
        const uint32_t lastFour = samples == 8 ? 0x07060504 : 0x03020100;
        // By the reckoning of the narrower widths 0xC0 would start at sample 6. The first quad
        // still gets sample 0.
        Run({.DispatchMask = 0xFFFFFFFF}, {{10, {0x03020100, lastFour}}, {11, {0xC0}}});
        for (uint32_t lane = 0; lane < 32; ++lane) {
            EXPECT_EQ(Dwords(20, 32)[lane], lane / 4 % samples) << "lane " << lane;
        }
    }
}

TEST_P(CPixelTest, TheInterpolatorIsAskedForTheRightPlace)
{
    using enum InterpolatorMessage;
    // The second number is what Interpolate answers. For per-slot offsets x comes from r10 and y
    // from r32, so 7 and -2 give 700 - 2 = 698.
    const std::pair<SInterpolation, float> cases[] = {
        {{.Message = Centroid, .Linear = true}, -1000},
        {{.Message = SamplePosition, .Simd16 = true, .SampleIndex = 5}, 2005},
        {{.Message = SharedOffset, .OffsetX = static_cast<uint32_t>(-3), .OffsetY = 5}, -295},
        {{.Message = PerSlotOffset, .Simd16 = true}, 698},
    };
    for (const auto& [request, place] : cases) {
        Restart();
        AppendEvaluation(request);
        if (IsWelk()) {
            EXPECT_EQ(Emit(), Status::Failed);
            continue;
        }
        Run({.DispatchMask = 0xFFFF}, {{10, std::vector(16, 7u)}, {32, std::vector(16, static_cast<uint32_t>(-2))}});
        // The answer holds x and y for eight lanes in two registers and then the same for the next
        // eight. A sixteen-channel request is therefore checked in r22 and r23, whose dword 7
        // belongs to lane 15.
        const uint32_t last = request.Simd16 ? 22 : 20;
        EXPECT_EQ(Dwords(last)[7], Bits(request.Simd16 ? 15 : 7));
        EXPECT_EQ(Dwords(last + 1)[7], Bits(place));
    }
}

// The centroid of sixteen channels is asked for by the header alone and answered in four registers; a shared offset
// travels in the descriptor's low byte, x in its low nibble.
TEST_P(CPixelTest, TheInterpolatorsDescriptorsCarryTheRequest)
{
    using enum InterpolatorMessage;
    const SInterpolation centroid = {.Message = Centroid, .Simd16 = true};
    const SInterpolation offset = {.Message = SharedOffset, .OffsetX = 3, .OffsetY = 5};
    for (const SInterpolation& request : {centroid, offset}) {
        Restart();
        AppendEvaluation(request);
        if (IsWelk()) {
            EXPECT_EQ(Emit(), Status::Failed);
            continue;
        }
        Run({.DispatchMask = 0xFFFF});
        ASSERT_EQ(messages.size(), 1u);
        if (request.Message == Centroid) {
            EXPECT_EQ(messages[0].Length(), 1u);
            // Two coordinates for sixteen lanes are 32 dwords, four registers of eight.
            EXPECT_EQ(messages[0].ResponseLength(), 4u);
        } else {
            EXPECT_EQ(messages[0].Descriptor & 0xFF, 0x53u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Generations, CPixelTest, kAllGenerations);

} // namespace
} // namespace Orrin3D::Tests
