/*
 * Checks how instructions and message descriptors are encoded, decoded and printed. Tables of
 * fixed words pin down the bit layouts, while seeded random sweeps encode operands and controls
 * and expect the decoder to return the same values. The sweep helpers work as a chain:
 * RandomHeader, RandomRegister and RandomSource draw values that the chosen layout can hold,
 * EncodeHeader writes the controls, and DecodeHeader reads them back for comparison. The printer
 * tests compare whole lines for known instructions and then feed it random words to see that each
 * listing still ends properly.
 */
#include "tests/orrin3d/compiler/eu/kernel_fixture.h"

namespace Tests {
namespace {

using testing::ElementsAreArray;

TEST(Encoder, ProducesTheHardwaresWords)
{
    const STestKernel welk(Generation::Welk), ryss(Generation::Ryss_0), ryss5(Generation::Ryss_5);
    // Each row states the four words of one instruction. Size 3 has no code of its own and comes
    // out as 4 in bits 21 to 23, where size 8 gives 3. The immediate of source 0 lands in word 3,
    // as 0x3F800000 for 1.0.
    const struct {
        const char* Name;
        // Values a field cannot hold are cut. Sub-register 9 of a float lies at byte 36, and 36
        // modulo 32 leaves 4, seen as 0x00040000 in word 1.
        SEUInstruction Actual;
        // The straddling case splits sub-register 5, binary 101, over two words: its low bits 01
        // set bit 30 of word 2 and its high bit sets bit 0 of word 3.
        SEUInstruction Expected;
    } cases[] = {
        {"Align1 nop", welk.Align1(Nop, 1), {0x7E, 0, 0, 0}},
        {"Align16 nop, size not in the table", welk.Align16(Nop, 3), {0x0080017E, 0x200F0000, 0x000E0004, 0x000E0004}},
        {"Align16 send", ryss.Align16(Send, 1), {0x131, 0x200F0421, 0x000E0004, 0}},
        {"three sources", ryss.Align16(Mad, 1), {0x15B, 0x001E0000, 0x390001C8, 0x00072000}},
        {"add",
         ryss.Align1(Add, 8, Grf(10).As(F), Grf(2).As(F), -Grf(3, 1).As(F).Scalar()).Saturate(),
         {0x80600040, 0x214077BD, 0x008D0040, 0x00004064}},
        {"immediate source 0", welk.Align1(Mov, 1, Grf(1, 3).As(UW), ImmF(1)), {1, 0x202603E9, 0, 0x3F800000}},
        {"straddling sub-register",
         ryss.Align16(Bfe, 8, Grf(1), Grf(0), Grf(0, 5), Grf(0)),
         {0x00600118, 0x011E2800, 0x790001C8, 0x00072001}},
        {"Welk message", welk.MessageMove(4, Grf(0)), {0x00600201, 0x20800022, 0x008D0000, 0}},
        {"Ryss message", ryss.MessageMove(4, Grf(0)), {0x00600201, 0x20800021, 0x008D0000, 0}},
        {"Welk lacks f1 and nibbles", welk.Align1(Nop, 1).Flag(2).Nibble(true), {0x7E, 0, 0, 0}},
        {"Ryss has them", ryss.Align1(Nop, 1).Flag(2).Nibble(true), {0x7E, 0x8000, 0x04000000, 0}},
        {"Welk data port", welk.Align1(Send, 1).To(DataPort::Data), {0x04000031, 0x421, 0, 0}},
        {"Ryss data port", ryss.Align1(Send, 1).To(DataPort::Data), {0x0A000031, 0x421, 0, 0}},
        {"no second data port", ryss.Align1(Send, 1).To(DataPort::SecondData), {0x31, 0x421, 0, 0}},
        {"second data port", ryss5.Align1(Send, 1).To(DataPort::SecondData), {0x0C000031, 0x421, 0, 0}},
        {"jump count", welk.Align1(Else, 8).JumpTarget(7), {0x00600024, 0x0007000C, 0, 0}},
        {"Align1 send", welk.Align1(Send, 1), {0x31, 0x421, 0, 0}},
        {"widest vertical stride",
         welk.Align1(Mov, 8, Grf(1), Grf(2).Region(256, 8, 1)),
         {0x00600001, 0x20200021, 0x012D0040, 0}},
        {"sub-register cut to its field",
         welk.Align1(Mov, 8, Grf(1, 9).As(F), Grf(2).As(F)),
         {0x00600001, 0x202403BD, 0x008D0040, 0}},
    };
    // Requests that a generation does not support leave zeros instead of failing: flag 2 and the
    // second nibble on Welk, or the second data port on Ryss_0.
    for (const auto& [name, actual, expected] : cases) {
        EXPECT_THAT(actual.Words, ElementsAreArray(expected.Words)) << name;
    }
}

TEST(Encoder, NumbersArchitectureRegistersByTheirClass)
{
    using enum EUArchitectureRegister;
    // The high hex digit is the class and the low one the index. Only the accumulator, flag, state
    // and notification rows keep an index of 1; other classes drop it, so Control with index 2 is
    // still 0x80. Classes without a number give 0.
    const struct {
        EUArchitectureRegister Class;
        uint32_t Index;
        uint32_t Number;
    } cases[] = {
        {Null, 3, 0x00},
        {Address, 2, 0x10},
        {Accumulator, 1, 0x21},
        {Flag, 1, 0x31},
        {ChannelEnable, 3, 0x40},
        {StackPointer, 1, 0x60},
        {State, 1, 0x71},
        {Control, 2, 0x80},
        {Notification, 1, 0x91},
        {InstructionPointer, 1, 0xA0},
        {ThreadDependency, 1, 0xB0},
        {Timestamp, 1, 0xC0},
        {FlowControl, 0, 0},
        {Debug, 1, 0xF0},
        {static_cast<EUArchitectureRegister>(0x50), 0, 0},
        {static_cast<EUArchitectureRegister>(0xE0), 0, 0},
    };
    for (const auto& [registerClass, index, number] : cases) {
        EXPECT_EQ(MakeArchitectureRegisterNumber(registerClass, index), number)
            << "class " << static_cast<uint32_t>(registerClass) << ", index " << index;
    }
}

TEST(Encoder, KeepsAQuarterOnlyWhereTheHardwareHasOne)
{
    const STestKernel welk(Generation::Welk), ryss(Generation::Ryss_0);
    // A quarter is eight channels, so the second half is quarter 1 at size 8 and quarter 2 at size
    // 16. Whether it is kept depends on generation, access mode, opcode and size: on Ryss_0 an
    // Align16 Bfe keeps what an Align16 Add loses.
    const std::pair<SEUInstruction, uint32_t> cases[] = {
        {ryss.Align1(Add, 16).Quarter(3), 3},   {ryss.Align1(Add, 1).Quarter(3), 0},
        {ryss.Align16(Add, 16).Quarter(2), 0},  {ryss.Align16(Bfe, 16).Quarter(2), 2},
        {ryss.Align16(Endif, 4).Quarter(3), 3}, {welk.Align1(Add, 16).SecondHalf(), 2},
        {welk.Align16(Add, 8).SecondHalf(), 1}, {ryss.Align16(Add, 8).SecondHalf(), 0},
    };
    for (const auto& [instruction, quarter] : cases) {
        EXPECT_EQ(instruction.Get(EUField::Quarter), quarter) << std::hex << instruction.Words[0];
    }
}

// The operand formats an instruction can have. ThreeSource is encoded in Align16 mode too, but
// packs its operands differently, so the sweep treats it as a layout of its own.
enum class Layout { Align1, Align16, ThreeSource };

// Draws a register whose parts all fit the fields of the layout. The sweep compares whole
// operands, so a value that the encoder had to cut would show up as a false failure.
SEUOperand RandomRegister(CRandom& random, Generation generation, Layout layout)
{
    // Three-source operands are general registers at a 4-byte step, bytes 0 to 28. The type
    // follows the generation because Welk gets only floats here.
    if (layout == Layout::ThreeSource) {
        return Grf(random.Below(128)).AtByte(4 * random.Below(8)).As(generation == Generation::Welk ? F : D);
    }
    const auto type = static_cast<EUType>(random.Below(8));
    // About a quarter of the Align1 operands are addressed through an address register, with an
    // offset of up to 1023 bytes.
    if (layout == Layout::Align1 && random.Below(4) == 0) {
        return Indirect(random.Below(8), random.Below(1024)).As(type);
    }
    // Align1 can start at each of the 32 bytes of a register, Align16 only at byte 0 or 16.
    // Immediates are not drawn here; the sweep puts them into source 1 itself.
    return Register(static_cast<EURegisterFile>(random.Below(3)), random.Below(256))
        .As(type)
        .AtByte(layout == Layout::Align1 ? random.Below(32) : 16 * random.Below(2));
}

SEUOperand RandomSource(CRandom& random, Generation generation, Layout layout)
{
    const SEUOperand source = RandomRegister(random, generation, layout).Negate(random.Coin()).Abs(random.Coin());
    // Shifts left and then right, so that a draw of 0 yields a stride of 0. Draws 1 to 9 yield the
    // powers of two from 1 to 256.
    const uint32_t verticalStride = 1u << random.Below(10) >> 1;
    if (layout == Layout::Align1) {
        return source.Region(verticalStride, 1u << random.Below(5), random.OneOf({0u, 1u, 2u, 4u}));
    }
    // Four selectors of two bits each give the 256 possible swizzles.
    const SEUOperand swizzled = source.Swizzle(random.Below(256));
    // Outside Align1 the width and horizontal stride are fixed at 4 and 1, which is what the
    // decoder reports. With three sources the vertical stride is fixed as well, and only the
    // scalar flag varies.
    return layout == Layout::Align16 ? swizzled.Region(verticalStride, 4, 1)
                                     : swizzled.Region(4, 4, 1).Scalar(random.Coin());
}

// The controls of the first word, as the sweep sets them and as the decoder reads them back.
struct SHeader {
    uint32_t Predicate = 0;
    bool Inverse = false;
    uint32_t Function = 0; // the condition, the math function or the shared function
    uint32_t Quarter = 0;
    bool Nibble = false;
    EUThreadControl Thread = EUThreadControl::None;
    bool Saturate = false;
    bool NoMask = false;
    bool AccumulatorWrite = false;

    // Compares member by member, so a control added to the struct is checked by the sweep without
    // further code, provided DecodeHeader fills it.
    bool operator==(const SHeader&) const = default;
};

// Draws controls that must come back unchanged, apart from the nibble, which the sweep corrects
// for Welk.
SHeader RandomHeader(CRandom& random, Layout layout, EUOpcode opcode, uint32_t size)
{
    SHeader header;
    // Align1 draws from twelve predicates, the other layouts from eight.
    header.Predicate = random.Below(layout == Layout::Align1 ? 12 : 8);
    header.Inverse = random.Coin();
    // One field serves three purposes, so the opcode sets the range: 1 to 13 for a math function,
    // 0 to 15 for a shared function and 0 to 10 for a condition.
    header.Function = opcode == Math ? 1 + random.Below(13) : random.Below(opcode == Send ? 16 : 11);
    // Only sizes that have channel groups keep a quarter; which ones is another test's concern.
    const bool hasQuarter = layout == Layout::Align1 ? size >= 4 && size <= 16 : size == 8;
    // Size 16 covers two quarters and can start only at 0 or 2, while sizes 4 and 8 may use 0 to
    // 3. Other sizes get 0, since a quarter set there would be dropped and the comparison would
    // fail.
    header.Quarter = hasQuarter ? random.Below(size == 16 ? 2 : 4) * (size == 16 ? 2 : 1) : 0;
    header.Nibble = random.Coin();
    header.Thread = static_cast<EUThreadControl>(random.Below(3));
    header.Saturate = random.Coin();
    header.NoMask = random.Coin();
    header.AccumulatorWrite = random.Coin();
    return header;
}

// Writes the controls through the encoder's setters. The opcode must already be in place, because
// it decides which setter fills the function field.
void EncodeHeader(CEUInstructionEncoder& encoder, const SHeader& header, uint32_t flag)
{
    encoder.Predicate(flag, header.Inverse, static_cast<EUPredicate>(header.Predicate));
    // The math function, the shared function and the condition end up in the same bits, so exactly
    // one of the three is written.
    if (encoder.GetInstruction().GetOpcode() == Math) {
        encoder.Function(static_cast<EUMathFunction>(header.Function));
    } else if (IsSend(encoder.GetInstruction().GetOpcode())) {
        encoder.To(static_cast<SharedFunction>(header.Function));
    } else {
        encoder.Condition(static_cast<EUCondition>(header.Function));
    }
    encoder.Quarter(header.Quarter).Nibble(header.Nibble).Saturate(header.Saturate).NoMask(header.NoMask);
    encoder.WriteAccumulator(header.AccumulatorWrite);
    // Both setters act on one field. For an atomic instruction, Switch(false) comes after
    // Atomic(true) and must not clear it again.
    encoder.Atomic(header.Thread == EUThreadControl::Atomic).Switch(header.Thread == EUThreadControl::Switch);
}

// Reads the raw fields without regard to the opcode, so the function comes back as a plain number
// whichever setter wrote it.
SHeader DecodeHeader(const CEUInstructionDecoder& decoder)
{
    using namespace EUField;
    // The values are matched to SHeader by position. Reordering its members means reordering this
    // list, and two swapped flags would still compile.
    return {decoder.Get(Predicate), decoder.Has(PredicateInverse), decoder.Get(FunctionControl),
            decoder.Get(Quarter),   decoder.Has(Nibble),           decoder.Get<EUThreadControl>(ThreadControl),
            decoder.Has(Saturate),  decoder.Has(NoMask),           decoder.Has(AccumulatorWrite)};
}

TEST(Decoder, ReturnsAllThatWasEncoded)
{
    // The seed alone determines a case, so the number in the trace is enough to repeat a failure.
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        SCOPED_TRACE(seed);
        CRandom random(seed);
        const Generation generation = kGenerations[seed % 3];
        const auto layout = static_cast<Layout>(random.Below(3));
        const EUOpcode opcode =
            layout == Layout::ThreeSource ? random.OneOf({Mad, Lrp}) : random.OneOf({Sel, Send, Mul, Math});
        // Gives the six sizes from 1 to 32.
        const uint32_t size = 1u << random.Below(6);
        // Welk has two flag sub-registers to choose from, the later generations four.
        const uint32_t flag = random.Below(generation == Generation::Welk ? 2 : 4);
        const SHeader header = RandomHeader(random, layout, opcode, size);
        SEUOperand destination = RandomRegister(random, generation, layout);
        // Align1 destinations carry a stride and the others a write mask, where an empty mask is a
        // legal draw as well.
        destination = layout == Layout::Align1 ? destination.Stride(random.OneOf({0u, 1u, 2u, 4u}))
                                               : destination.Mask(random.Below(16));
        std::vector<SEUOperand> sources(layout == Layout::ThreeSource ? 3 : 2);
        std::ranges::generate(sources, [&] { return RandomSource(random, generation, layout); });
        // Only the second source of a two-source instruction may become an immediate. It keeps the
        // type already drawn, so the expected operand is complete.
        if (layout != Layout::ThreeSource && random.Coin()) {
            sources[1] = Imm(random.Bits(), sources[1].Type);
        }

        CEUInstructionEncoder encoder(generation,
                                      layout == Layout::Align1 ? EUAccessMode::Align1 : EUAccessMode::Align16, opcode);
        // The size goes in before the header, since the encoder keeps a quarter only at certain
        // sizes.
        encoder.ExecSize(size).Destination(destination);
        EncodeHeader(encoder, header, flag);
        for (uint32_t index = 0; index < sources.size(); ++index) {
            // Writes an unrelated source first and the real one over it. The comparison then also
            // proves that setting a source clears what the earlier one left behind.
            encoder.Source(index, RandomSource(random, generation, layout)).Source(index, sources[index]);
        }

        const CEUInstructionDecoder decoder(generation, encoder);
        ASSERT_EQ(decoder.GetOpcode(), opcode);
        ASSERT_EQ(decoder.GetExecSize(), size);
        ASSERT_EQ(decoder.GetFlag(), flag);
        SHeader expected = header;
        // The nibble is drawn for each generation, so the expectation has to drop it here.
        expected.Nibble &= generation != Generation::Welk; // Welk has no nibbles
        ASSERT_TRUE(DecodeHeader(decoder) == expected) << std::hex << decoder.GetInstruction().Words[0];
        ASSERT_EQ(decoder.GetDestination(), destination);
        for (uint32_t index = 0; index < sources.size(); ++index) {
            ASSERT_EQ(decoder.GetSource(index), sources[index]) << "source " << index;
        }
    }
}

// A source past those of the layout is register 0 of the general file, of type float or of the three sources' type.
TEST(Decoder, ReadsASourceTheLayoutLacksAsAGeneralRegister)
{
    const STestKernel welk(Generation::Welk), ryss(Generation::Ryss_0);
    const struct {
        const char* Name;
        Generation On;
        SEUInstruction Instruction;
        // Counts from 0, so 2 is the first index past a two-source instruction and 3 the first
        // past a three-source one.
        uint32_t Index;
        // Float for the two-source rows whatever the type of their operands. The mad on Ryss_0
        // reports D, the type its three sources share.
        EUType Type;
    } cases[] = {
        {"Align1 add", Generation::Welk, welk.Align1(Add, 8, Grf(4).As(D), Grf(1).As(D), Imm(3, D)), 2, F},
        {"Align16 mul", Generation::Ryss_0, ryss.Align16(Mul, 8, Grf(4).As(D), Grf(1).As(D), Grf(2).As(D)), 7, F},
        {"mad", Generation::Ryss_0, ryss.Align16(Mad, 8, Grf(4).As(D), Grf(1).As(D), Grf(2).As(D), Grf(3).As(D)), 3, D},
        {"Welk mad", Generation::Welk, welk.Align16(Mad, 8, Grf(4), Grf(1), Grf(2), Grf(3)), 5, F},
    };
    for (const auto& [name, on, instruction, index, type] : cases) {
        const CEUInstructionDecoder decoder(on, instruction);
        EXPECT_EQ(decoder.GetSource(index), Grf(0).As(type).Scalar()) << name;
        // The missing source still counts as one register, not zero, so sums over sources must
        // stay within the layout.
        EXPECT_EQ(decoder.CountSourceRegisters(index), 1u) << name;
    }
}

// Jump counts, and a send's descriptor with its end of thread, lie where operands would.
TEST(Decoder, ReturnsJumpsAndMessages)
{
    for (uint32_t seed = 0; seed < 600; ++seed) {
        SCOPED_TRACE(seed);
        CRandom random(seed);
        const STestKernel k(kGenerations[seed % 3]);
        // Both values use the full 16 bits, so an overlap between the two fields would show up in
        // the checks below.
        const auto jumpIP = static_cast<uint16_t>(random.Bits()), updateIP = static_cast<uint16_t>(random.Bits());
        const CEUInstructionDecoder loopExit(k.GetGeneration(), k.Align1(Break, 8).JumpIP(jumpIP).UpdateIP(updateIP));
        ASSERT_EQ(loopExit.Get(EUField::JumpIP), jumpIP);
        ASSERT_EQ(loopExit.Get(EUField::UpdateIP), updateIP);

        // This form keeps its count in the upper half of word 1, where the destination's register
        // would be. The file and type in the lower half must still read as an architecture
        // register of type W.
        const CEUInstructionDecoder counted(k.GetGeneration(), k.Align1(While, 8).JumpTarget(jumpIP));
        ASSERT_EQ(counted.Get(EUField::WelkJumpCount), jumpIP);
        ASSERT_EQ(counted.GetDestination().File, EURegisterFile::Architecture);
        ASSERT_EQ(counted.GetDestination().Type, EUType::W);

        const uint32_t descriptor = random.Bits();
        const SEUOperand payload = Payload(random.Below(128));
        // The descriptor is an ordinary immediate in source 1, so its 32 bits must come back
        // whole.
        const CEUInstructionDecoder send(k.GetGeneration(),
                                         k.Align1(Send, 8, Grf(random.Below(128)), payload, Imm(descriptor)));
        ASSERT_EQ(send.GetSource(0).File, GetMessageRegisterFile(k.GetGeneration()));
        ASSERT_EQ(send.GetSource(0).Number, payload.Number);
        ASSERT_EQ(send.GetSource(1).Number, descriptor);
        // The end of thread has no setter of its own in this test: it is bit 31 of the descriptor,
        // so 0x82000010 ends the thread and 0x02000010 does not.
        ASSERT_EQ(send.Has(EUField::EndOfThread), descriptor >> 31 != 0);
    }
}

TEST(MessageDescriptors, HaveTheHardwaresLayouts)
{
    const CMessageDescriptorKernelLibrary welk(Generation::Welk), ryss(Generation::Ryss_0), ryss5(Generation::Ryss_5);
    // The same request goes to several ports, because both the read type and its number depend on
    // the port. On Ryss_5 the untyped read is 1 in the second port, while the first port lacks it
    // and gets 15.
    const auto surfaceRead = [](const CMessageDescriptorKernelLibrary& library, DataPort port) {
        return library.BuildDataPortReadDescriptor({1, 1}, DataPortRead::UntypedSurface, 0x2E, port, 5);
    };
    // The lengths lead: message length 2 from bit 25, response length 4 from bit 20 and the header
    // at bit 19. Surface 7 and sampler 3 fill the two low bytes. The generations differ in where
    // the SIMD mode starts, bit 16 on Welk and bit 17 on Ryss_0.
    const auto sample = [](const CMessageDescriptorKernelLibrary& library) {
        return library.BuildSamplerDescriptor({2, 4, true}, SamplerSimdMode::Simd16, SamplerMessage::SampleBiasCompare,
                                              3, 7);
    };
    // Oversized values are cut to their field: a message length of 17 becomes 1 in the thread
    // spawner row, and the leading 8 there is the end of thread. A surface message that Welk lacks
    // gives a descriptor of 0.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {sample(welk), 0x044A5307},
        {sample(ryss), 0x044C5307},
        {welk.BuildThreadSpawnerDescriptor({17, 0, false, true}, true), 0x82000010},
        {ryss.BuildGatewayDescriptor({1}, GatewayFunction::Barrier, 1, false), 0x02008004},
        {surfaceRead(ryss, ryss.GetSurfacePort(false)), 0x02116E05},
        {surfaceRead(ryss5, ryss5.GetSurfacePort(false)), 0x02106E05},
        {surfaceRead(ryss5, DataPort::Data), 0x0213EE05},
        {surfaceRead(welk, DataPort::Data), 0},
        // Read types past those that the compute messages use: a dual block is 2; an entry that the port lacks is 15.
        {ryss.BuildDataPortReadDescriptor({1, 1}, DataPortRead::OWordDualBlock, 0x2E, DataPort::Data, 5), 0x0210AE05},
        {ryss.BuildDataPortReadDescriptor({1, 1}, DataPortRead::MediaBlock, 0x2E, DataPort::Data, 5), 0x0213EE05},
        {ryss5.BuildDataPortReadDescriptor({1, 1}, DataPortRead::TypedSurface, 0x2E, DataPort::SecondData, 5),
         0x02116E05},
        {ryss5.BuildDataPortReadDescriptor({1, 1}, DataPortRead::OWordBlock, 0x2E, DataPort::SecondData, 5),
         0x0213EE05},
        {ryss5.BuildDataPortReadDescriptor({1, 1}, DataPortRead::TypedSurface, 0x2E, DataPort::Data, 5), 0x0213EE05},
        {welk.BuildDataPortReadDescriptor({1, 2}, DataPortRead::DwordScattered, 3, DataPort::Constant, 9), 0x0228C309},
        {ryss.BuildDataPortWriteDescriptor({2, 1}, DataPortWrite::UntypedAtomic, 0x37, 0), 0x0411B700},
        {welk.BuildDataPortWriteDescriptor({8, 0, false, true}, DataPortWrite::RenderTarget, 16, 1, true), 0x90039001},
        {welk.BuildDataPortWriteDescriptor({1}, DataPortWrite::UntypedSurface, 0, 0), 0},
        {welk.BuildWelkURBDescriptor({1, 1}, true, 1), 0x02182001},
        {ryss.BuildURBDescriptor({1, 1}, {UrbOpcode::ReadOWord, 0x801, true, true, true}), 0x0219C00B},
        {ryss.BuildURBDescriptor({1, 1}, {UrbOpcode::AtomicIncrement, 0, false, true, true}), 0x02180005},
        // A write has no completion bit; an atomic has neither per-slot offsets nor completion.
        {ryss.BuildURBDescriptor({3, 0, false, true}, {UrbOpcode::WriteHWord, 0x7FF, true, true, true}), 0x86097FF8},
        {ryss5.BuildURBDescriptor({2}, {UrbOpcode::WriteOWord, 5, false, false, true}), 0x04080029},
        {ryss.BuildURBDescriptor({1, 0, false, true}, {UrbOpcode::AtomicMove, 0, false, true}), 0x82080004},
        {ryss.BuildPixelInterpolatorDescriptor({1, 4}, {InterpolatorMessage::SharedOffset, true, true, true, 0x1F, 2}),
         0x0241482F},
        {ryss.BuildScratchDescriptor({2, 0, true}, {true, 0x1005, 1, 0, true}), 0x040F1005},
    };
    for (const auto& row : cases) {
        // The rows carry no names, so the distance from the start of the table identifies the one
        // that failed.
        EXPECT_EQ(row.first, row.second) << "row " << &row - cases;
    }
}

// Returns the line for one instruction as a standard string, so that matchers and failure messages
// can use it after the local text is gone.
std::string Print(Generation generation, const SEUInstruction& instruction)
{
    Plinth::CString text;
    PrintInstruction({generation, instruction}, text);
    return text.GetText();
}

TEST(Printer, WritesEachLayout)
{
    const STestKernel k(Generation::Ryss_0);
    // Padding is part of the expected text. Sub-registers are printed in elements, so byte 8 of a
    // float register is r2.2, and jump counts are signed, so 0xFFFE is -2. A 16-wide instruction
    // in quarter 1 prints ERROR, as it could start only at quarter 0 or 2. The second nibble
    // appears as N2 for Align1 but not for Align16.
    const std::pair<SEUInstruction, const char*> cases[] = {
        {k.Align1(Add, 8, Grf(10).As(F), Grf(2).As(F), Grf(3).As(F)),
         "      add       (8) r10.0<1>:f   r2.0<8;8,1>:f   r3.0<8;8,1>:f   { Align1, Q1 }"},
        {k.Align1(Send, 16, Null(), Grf(1), Imm(0x82000010)).To(SharedFunction::ThreadSpawner).Quarter(1),
         "     send      (16) null.0<1>:ud  r1.0<8;8,1>:ud 0x27 0x02000010 { Align1ERROR }"},
        {k.Align16(Cmp, 4, Grf(1).Mask(5), -Grf(2, 4).Abs().Swizzle(0x1B), Imm(7, W))
             .Condition(EUCondition::Less)
             .Predicate(3, true, EUPredicate::Y),
         "(-f1.1.y      )       cmp.l.f1.1         (4) r1.0.xz:ud  -(abs)r2.4<4>.wzyx:ud 0x0007:w   { Align16, Q1 }"},
        {k.Align16(Mad, 8, Grf(1).Mask(0), Grf(2, 3).As(F).Scalar(), Grf(3).As(F), Grf(4).As(F)).Saturate(),
         "      mad.sat   (8)  null  r2.3<0>.r:f   r3.0<4>.xyzw:f   r4.0<4>.xyzw:f   { Align16, Q1 }"},
        {k.Align1(Mov, 1, Cr0(1), Indirect(7, 32).As(UB)).NoMask().Switch(),
         "      mov       (1) cr0.1:ud  r[a0.7,32]<4;4,1>:ub  { Align1, Switch, NoMask }"},
        {k.Align1(Break, 8).JumpIP(0xFFFE).UpdateIP(4), "    break       (8)   -2    4   { Align1, Q1 }"},
        {k.Align16(Add, 8, Grf(1).Mask(0), Grf(2), Grf(3)),
         "      add       (8) r1.0.:ud  r2.0<4>.xyzw:ud  r3.0<4>.xyzw:ud  { Align16, Q1 }"},
        {k.Align1(Mov, 8, Grf(1).As(UB).AtByte(3), Grf(2).As(F).AtByte(8)),
         "      mov       (8) r1.3<1>:ub  r2.2<8;8,1>:f   { Align1, Q1 }"},
        {k.Align1(Mov, 4, Grf(1).As(DF), Grf(2).As(DF).Region(4, 4, 1)).Nibble(true),
         "      mov       (4) r1.0<1>:df   r2.0<4;4,1>:df   { Align1, Q1, N2 }"},
        {k.Align16(Mad, 4, Grf(1).As(DF), Grf(2).As(DF), Grf(3).As(DF), Grf(4).As(DF)).Nibble(true),
         "      mad       (4) r1.0.xyzw:df   r2.0<4>.xyzw:df   r3.0<4>.xyzw:df   r4.0<4>.xyzw:df   { Align16, Q1 }"},
    };
    for (const auto& [instruction, line] : cases) {
        EXPECT_EQ(Print(Generation::Ryss_0, instruction), line);
    }
    const STestKernel welk(Generation::Welk);
    // A Welk jump prints its count from the destination's place and no destination. Fork also
    // shows its source, without the region that was set on it.
    EXPECT_EQ(Print(Generation::Welk, welk.Align1(Else, 8).JumpTarget(6)), "     else  (8)   6   { Align1, Q1 }");
    EXPECT_EQ(Print(Generation::Welk, welk.Align1(Fork, 8, Null(), Sr0(8).As(UB).Region(16, 16, 1)).JumpTarget(4)),
              "     fork  (8)  sr0.8:ub   4   { Align1, Q1 }");
}

TEST(Printer, RendersAnyBytes)
{
    CRandom random(1);
    for (uint32_t round = 0; round < 30000; ++round) {
        // The noise covers invalid opcodes, types and sizes, so the printer has to give some text
        // for each field value instead of relying on a valid instruction.
        const SEUInstruction noise = {random.Bits(), random.Bits(), random.Bits(), random.Bits()};
        ASSERT_TRUE(Print(kGenerations[round % 3], noise).ends_with(" }"));
        Plinth::CString listing;
        // Noise with the compacted bit set is read as an 8-byte instruction, so the 16 bytes may
        // not be listed as a single one. The test therefore looks only at how the listing ends.
        PrintKernel(kGenerations[round % 3], std::as_bytes(std::span(&noise, 1)), listing);
        ASSERT_TRUE(listing.View().ends_with(" }\n"));
    }
}

} // namespace
} // namespace Tests
