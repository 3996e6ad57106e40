#include "orrin3d/compiler/analysis/optimisation/source_forwarding.h"

#include "orrin3d/compiler/analysis/optimisation/move_forwarding.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

using Platform::Generation;

constexpr ValueNumber kP = 5;
constexpr ValueNumber kQ = 6;
constexpr ValueNumber kMoved = 20;
constexpr ValueNumber kResult = 22;

class MoveForwarding : public testing::Test, public CRewriteFixture {
protected:
    MoveForwarding() : CRewriteFixture(Generation::Ryss_0, ShaderStage::Vertex) {}
};

// An addition reading .yyyy of a move of .wzyx reads .zzzz of the move's source; a negation through a negating move
// ends without one.
TEST_F(MoveForwarding, ParallelReadersComposeSwizzlesAndModifiers)
{
    Write([](COrvLIRInstructionList& list) {
        auto& move = AppendALU(list, ParallelOp::FMOV, kMoved, {kP});
        move.Source().Swizzle = "wzyx";
        move.Source().Negate = true;
        auto& add = AppendALU(list, ParallelOp::FADD, kResult, {kMoved, kQ});
        add.Source(0).Swizzle = "yyyy";
        add.Source(0).Negate = true;
        Use(list, kResult);
    });
    COrvLIRInstruction& add = DefinerOf(kResult);
    EXPECT_TRUE(ForwardParallelMoves(add, Kernel().ValueTable()));
    EXPECT_EQ(add.Source(0).Value(), kP);
    EXPECT_EQ(add.Source(0).Swizzle, SILSwizzle("zzzz"));
    EXPECT_FALSE(add.Source(0).Negate);
    EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(kP, add));
}

// A product with its high and its low half reads its sources in the channels of either: it reads through the move
// too, with the swizzle composed over both.
TEST_F(MoveForwarding, AReaderWithTwoResultsComposesOverTheChannelsOfBoth)
{
    Write([](COrvLIRInstructionList& list) {
        AppendALU(list, ParallelOp::FMOV, kMoved, {kP}).Source().Swizzle = "wzyx";
        auto& product = AppendALU(list, ParallelOp::UMUL, kResult, {kMoved, kQ});
        product.Destination(0).WriteMask = kMaskX;
        product.SetDestination(1, kResult + 1);
        product.Destination(1).WriteMask = kMaskY;
        product.Source(0).Swizzle = "yxzw";
        Use(list, kResult);
        Use(list, kResult + 1);
    });
    COrvLIRInstruction& product = DefinerOf(kResult);
    EXPECT_TRUE(ForwardParallelMoves(product, Kernel().ValueTable()));
    EXPECT_EQ(product.Source(0).Value(), kP);
    EXPECT_EQ(product.Source(0).Swizzle, SILSwizzle("zwzw"));
}

// A partial write keeps x and y of a move's result that wrote x and y of p and kept the rest of q: it keeps them of
// p where the move copied them in place and unmodified, of q where the move kept them too, and of the move otherwise.
TEST_F(MoveForwarding, AKeptValueOfAPartialMoveIsReadWhereTheMoveFoundIt)
{
    struct SCase {
        const char* Name;
        ComponentMask MoveWrites;
        SILSwizzle MoveSwizzle;
        bool Negated;
        ComponentMask Kept;
        ValueNumber Carried;
    };
    constexpr ValueNumber kOlder = 7;
    const SCase kCases[] = {
        {"moved in place", kMaskXY, {}, false, kMaskXY, kP},
        {"moved in place where it writes", kMaskXY, "xyww", false, kMaskXY, kP},
        {"moved swizzled", kMaskXY, "yxzw", false, kMaskXY, kMoved},
        {"moved negated", kMaskXY, {}, true, kMaskXY, kMoved},
        {"moved in part", kMaskX, {}, false, kMaskXY, kMoved},
        {"kept by the move", kMaskZ, "wwww", true, kMaskXY, kOlder},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        Write([&](COrvLIRInstructionList& list) {
            auto& move = AppendALU(list, ParallelOp::FMOV, kMoved, {kP});
            move.Source().Swizzle = row.MoveSwizzle;
            move.Source().Negate = row.Negated;
            move.Destination().WriteMask = row.MoveWrites;
            move.AddImplicitSourcesForPartialWrites();
            move.Source(1).Values = {kOlder};
            auto& add = AppendALU(list, ParallelOp::FADD, kResult, {kQ, kQ});
            add.Destination().WriteMask = kMaskXYZW & ~row.Kept;
            add.AddImplicitSourcesForPartialWrites();
            add.Source(2).Values = {kMoved};
            Use(list, kResult);
        });
        COrvLIRInstruction& add = DefinerOf(kResult);
        EXPECT_EQ(ForwardParallelMoves(add, Kernel().ValueTable()), row.Carried != kMoved);
        EXPECT_EQ(add.Source(2).Value(), row.Carried);
        EXPECT_EQ(add.Source(2).PreservedChannels, row.Kept);
        EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(row.Carried, add));
    }
}

// A sum reads a move that wrote x and y of p and kept the rest of an older value: a source whose four selects name
// only kept channels reads the older value through its own swizzle, also with the move's negation, which the kept
// channels never had.
TEST_F(MoveForwarding, ASourceOfOnlyKeptChannelsReadsWhatAPartialMoveKept)
{
    struct SCase {
        const char* Name;
        SILSwizzle Swizzle;
        ComponentMask Writes;
        ValueNumber Read;
    };
    constexpr ValueNumber kOlder = 7;
    const SCase kCases[] = {
        {"kept channels only", "zwzw", kMaskXYZW, kOlder},
        {"a written channel too", "zwxw", kMaskXYZW, kMoved},
        {"a written channel where the sum writes nothing", "zxxx", kMaskX, kMoved},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        Write([&](COrvLIRInstructionList& list) {
            auto& move = AppendALU(list, ParallelOp::FMOV, kMoved, {kP});
            move.Source().Negate = true;
            move.Destination().WriteMask = kMaskXY;
            move.AddImplicitSourcesForPartialWrites();
            move.Source(1).Values = {kOlder};
            auto& add = AppendALU(list, ParallelOp::FADD, kResult, {kMoved, kQ});
            add.Source(0).Swizzle = row.Swizzle;
            add.Destination().WriteMask = row.Writes;
            Use(list, kResult);
        });
        COrvLIRInstruction& add = DefinerOf(kResult);
        EXPECT_EQ(ForwardParallelMoves(add, Kernel().ValueTable()), row.Read != kMoved);
        EXPECT_EQ(add.Source(0).Value(), row.Read);
        EXPECT_EQ(add.Source(0).Swizzle, row.Swizzle);
        EXPECT_FALSE(add.Source(0).Negate);
        EXPECT_TRUE(Kernel().ValueTable().ContainsInstruction(row.Read, add));
    }
}

TEST_F(MoveForwarding, AnIntegerReaderTakesNoFloatModifierAndAClampStays)
{
    Write([](COrvLIRInstructionList& list) {
        AppendALU(list, ParallelOp::FMOV, kMoved, {kP}).Source().Absolute = true;
        AppendALU(list, ParallelOp::FMOV, 21, {kP}).Destination().Saturate = true;
        AppendALU(list, ParallelOp::IADD, kResult, {kMoved, 21});
        Use(list, kResult);
    });
    COrvLIRInstruction& add = DefinerOf(kResult);
    EXPECT_FALSE(ForwardParallelMoves(add, Kernel().ValueTable()));
    EXPECT_EQ(add.Source(0).Value(), kMoved);
    EXPECT_EQ(add.Source(1).Value(), 21u);
}

// A move that repeats x of a product into all channels becomes the product of the factors' x selects in all of them,
// and of the same literal; a clamping move, the clamped product, where the product is of floats.
TEST_F(MoveForwarding, ABroadcastOfOneComputedChannelComputesAllOfThem)
{
    struct SCase {
        const char* Name;
        ComponentMask Computed;
        bool HasOtherReader;
        bool Folds;
        ParallelOp Opcode = ParallelOp::FMUL;
        bool Clamps = false;
        bool ByLiteral = false; // the second factor
    };
    constexpr uint32_t kLiteral = 0x40200000;
    constexpr SCase kCases[] = {
        {"x alone", kMaskX, false, true},
        {"x and y", kMaskXY, false, false},
        {"read elsewhere too", kMaskX, true, false},
        {"clamped", kMaskX, false, true, ParallelOp::FMUL, true},
        {"an integer sum", kMaskX, false, true, ParallelOp::IADD},
        {"an integer sum clamped", kMaskX, false, false, ParallelOp::IADD, true},
        {"by a literal", kMaskX, false, true, ParallelOp::FMUL, false, true},
    };
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        Write([&](COrvLIRInstructionList& list) {
            auto& product = AppendALU(list, row.Opcode, kMoved, {kP, kQ});
            product.Source(0).Swizzle = "yyyy";
            product.Source(1).Swizzle = "zwxy";
            product.Destination().WriteMask = row.Computed;
            product.AddImplicitSourcesForPartialWrites();
            product.Source(2).Values = {7};
            if (row.ByLiteral) {
                product.SetSourceLiteral(1, kLiteral);
            }
            auto& move = AppendALU(list, ParallelOp::FMOV, kResult, {kMoved});
            move.Source().Swizzle = "xxxx";
            move.Destination().Saturate = row.Clamps;
            Use(list, kResult);
            if (row.HasOtherReader) {
                Use(list, kMoved);
            }
        });
        ForwardSources(Kernel());
        const COrvLIRInstruction& result = DefinerOf(kResult);
        ASSERT_EQ(result.Is(row.Opcode), row.Folds);
        EXPECT_EQ(result.Destination().Saturate, row.Clamps);
        if (row.Folds) {
            EXPECT_EQ(result.Source(0).Swizzle, SILSwizzle("yyyy"));
            EXPECT_EQ(result.IsSourceLiteral(1), row.ByLiteral);
            if (row.ByLiteral) {
                EXPECT_EQ(result.GetLiteral(1), kLiteral);
            } else {
                EXPECT_EQ(result.Source(1).Swizzle, SILSwizzle("zzzz"));
            }
            EXPECT_EQ(result.Destination().EffectiveMask(), kMaskXYZW);
            EXPECT_EQ(Kernel().ValueTable().GetDefiningInstruction(kMoved), nullptr);
        }
    }
}

// What a broadcast repeats may reach it through a copy of the whole register or a move of x, also one that others
// read too, and is computed in the broadcast's channels all the same; a clamp on the way keeps it a move. A broadcast
// that keeps x of its source computes x as well, and keeps the rest of what it read.
TEST_F(MoveForwarding, ABroadcastFindsWhatItRepeatsThroughCopiesAndMoves)
{
    enum class Link { None, Copy, Move, SharedMove, ClampingMove };
    struct SCase {
        const char* Name;
        Link Between;
        bool KeepsX;
        bool Folds;
    };
    constexpr SCase kCases[] = {
        {"a copy", Link::Copy, false, true},
        {"a move", Link::Move, false, true},
        {"a move that others read", Link::SharedMove, false, true},
        {"a clamping move", Link::ClampingMove, false, false},
        {"keeping x of the product", Link::None, true, true},
        {"keeping x of a move", Link::Move, true, true},
    };
    constexpr ValueNumber kLink = 21;
    constexpr ValueNumber kOther = 23;
    constexpr ValueNumber kKept = 7; // what the product keeps
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        const ValueNumber read = row.Between == Link::None ? kMoved : kLink;
        Write([&](COrvLIRInstructionList& list) {
            auto& product = AppendALU(list, ParallelOp::FMUL, kMoved, {kP, kQ});
            product.Source(0).Swizzle = "yyyy";
            product.Source(1).Swizzle = "zwxy";
            product.Destination().WriteMask = kMaskX;
            product.AddImplicitSourcesForPartialWrites();
            product.Source(2).Values = {kKept};
            if (row.Between == Link::Copy) {
                auto& copy =
                    list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, 8, 1));
                copy.SetDestination(0, kLink);
                copy.SetSource(0, kMoved);
            } else if (row.Between != Link::None) {
                auto& move = AppendALU(list, ParallelOp::FMOV, kLink, {kMoved});
                move.Destination().WriteMask = kMaskX;
                move.Destination().Saturate = row.Between == Link::ClampingMove;
                move.AddImplicitSourcesForPartialWrites();
                move.Source(1).Values = {8};
            }
            if (row.Between == Link::SharedMove) {
                auto& other = AppendALU(list, ParallelOp::FADD, kOther, {kLink, kLink});
                other.Source(0).Swizzle = other.Source(1).Swizzle = "xxxx";
                Use(list, kOther);
            }
            auto& broadcast = AppendALU(list, ParallelOp::FMOV, kResult, {read});
            broadcast.Source().Swizzle = "xxxx";
            if (row.KeepsX) {
                broadcast.Destination().WriteMask = kMaskXYZW & ~kMaskX;
                broadcast.AddImplicitSourcesForPartialWrites();
                broadcast.Source(1).Values = {read};
            }
            Use(list, kResult);
        });
        const LIRPtr<> folded = FoldScalarBroadcast(DefinerOf(kResult), Kernel().ValueTable());
        EXPECT_EQ(folded != nullptr, row.Folds);
        if (!folded) {
            continue;
        }
        if (!folded->Is(ParallelOp::FMUL)) {
            ADD_FAILURE() << folded->GetName();
            continue;
        }
        EXPECT_EQ(folded->Source(0).Value(), kP);
        EXPECT_EQ(folded->Source(0).Swizzle, SILSwizzle("yyyy"));
        EXPECT_EQ(folded->Source(1).Value(), kQ);
        EXPECT_EQ(folded->Source(1).Swizzle, SILSwizzle("zzzz"));
        EXPECT_EQ(folded->Destination().Values, CValueList{kResult});
        EXPECT_EQ(folded->Destination().EffectiveMask(), kMaskXYZW);
        if (row.KeepsX) {
            // The product's own previous value where the broadcast read the product; else what it read, whose x is
            // the product's all the same.
            if (folded->GetImplicitSourceCount() != 1) {
                ADD_FAILURE() << folded->GetImplicitSourceCount() << " previous values";
                continue;
            }
            EXPECT_EQ(folded->Source(2).Values, CValueList{row.Between == Link::None ? kKept : kLink});
            EXPECT_EQ(folded->Source(2).PreservedChannels, 0);
        }
    }
}

// The immediate of these opcodes has a literal slot of its own, which is no stand-in for a source: whatever becomes of
// a move that repeats x of one of them, what it reads comes from the same registers and the same immediate.
TEST_F(MoveForwarding, ABroadcastOfAnOperationWithAnImmediateKeepsItsSources)
{
    struct SCase {
        const char* Name;
        ParallelOp Opcode;
        bool IsSelect;
    };
    constexpr SCase kCases[] = {
        {"an integer select", ParallelOp::ISEL_I, true},
        {"an unsigned select", ParallelOp::USEL_I, true},
        {"a float select", ParallelOp::FSEL_I, true},
        {"a multiply-add", ParallelOp::IMAD_IR, false},
    };
    constexpr ValueNumber kFlag = 30;
    constexpr uint32_t kImmediate = 0x1234;
    for (const SCase& row : kCases) {
        SCOPED_TRACE(row.Name);
        Write([&](COrvLIRInstructionList& list) {
            auto& computed = row.IsSelect ? AppendALU(list, row.Opcode, kMoved, {kP})
                                          : AppendALU(list, row.Opcode, kMoved, {kP, kQ});
            if (row.IsSelect) {
                computed.FlagSource().Values = {kFlag};
            }
            computed.RecordSourceLiteral(0, kImmediate);
            computed.Destination().WriteMask = kMaskX;
            computed.AddImplicitSourcesForPartialWrites();
            computed.Source(computed.GetExplicitSourceCount()).Values = {7};
            AppendALU(list, ParallelOp::FMOV, kResult, {kMoved}).Source().Swizzle = "xxxx";
            Use(list, kResult);
        });
        ForwardSources(Kernel());
        const COrvLIRInstruction* result = &DefinerOf(kResult);
        if (result->Is(ParallelOp::FMOV)) {
            result = &DefinerOf(result->Source().Value());
        }
        ASSERT_TRUE(result->Is(row.Opcode));
        EXPECT_EQ(result->Source(0).Value(), kP);
        EXPECT_EQ(result->GetLiteral(0), kImmediate);
        if (row.IsSelect) {
            EXPECT_EQ(result->FlagSource().Value(), kFlag);
        } else {
            EXPECT_EQ(result->Source(1).Value(), kQ);
        }
    }
}

// A serial move that is its source's only reader makes the producer write its result, with its clamp where the
// producer clamps a float; the clamp of an integer result is the move's own.
TEST(SerialMoveForwarding, FoldsAMoveIntoAProducerThatCanTakeIt)
{
    struct SCase {
        SerialOp Producer;
        bool Clamps;
        bool Folds;
    };
    constexpr SCase kCases[] = {
        {SerialOp::FADD, false, true}, {SerialOp::FADD, true, true},
        {SerialOp::IADD, false, true}, {SerialOp::IADD, true, false},
        {SerialOp::FRCP, true, false}, {SerialOp::F32TO16, true, false}, // it clamps the float that it converts
    };
    for (const SCase& row : kCases) {
        CRewriteFixture fixture;
        fixture.Write([&](COrvLIRInstructionList& list) {
            auto& producer = AppendALU(list, row.Producer, 30, {kP});
            if (producer.GetExplicitSourceCount() > 1) {
                producer.SetSource(1, kQ);
            }
            AppendALU(list, SerialOp::FMOV, kResult, {30}).Destination().Saturate = row.Clamps;
            Use(list, kResult);
        });
        ForwardSources(fixture.Kernel());
        const COrvLIRInstruction& result = fixture.DefinerOf(kResult);
        EXPECT_EQ(result.Is(row.Producer), row.Folds) << result.GetName() << " " << row.Clamps;
        EXPECT_EQ(result.Destination().Saturate, row.Clamps);
    }
}

// A copy of a register, which is no ALU instruction, writes the result of the serial move that alone reads it; it
// cannot clamp, so a clamping move stays.
TEST(SerialMoveForwarding, FoldsAMoveIntoACopyUnlessItClamps)
{
    for (const bool clamps : {false, true}) {
        CRewriteFixture fixture;
        fixture.Write([&](COrvLIRInstructionList& list) {
            auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, 8, 1));
            copy.SetSource(0, kP);
            copy.SetDestination(0, 30);
            AppendALU(list, SerialOp::FMOV, kResult, {30}).Destination().Saturate = clamps;
            Use(list, kResult);
        });
        ForwardSources(fixture.Kernel());
        const COrvLIRInstruction& result = fixture.DefinerOf(kResult);
        EXPECT_EQ(result.Is(DataMovementOp::COPYREG), !clamps) << clamps;
        EXPECT_EQ(result.Destination().Saturate, clamps);
    }
}

// A predicated sum keeps, where it does not add, what a move copied: it keeps the move's source. Of a negating move
// it keeps the move's result, for the previous value takes no modifier.
TEST(SerialMoveForwarding, APredicatedWriteKeepsTheSourceOfAPlainMove)
{
    for (const bool negates : {false, true}) {
        SCOPED_TRACE(negates ? "negating move" : "plain move");
        CRewriteFixture fixture;
        fixture.Write([&](COrvLIRInstructionList& list) {
            AppendALU(list, SerialOp::FMOV, kMoved, {kP}).Source().Negate = negates;
            AppendALU(list, SerialOp::FADD, kResult, {kQ, kQ}, true).Source(2).Values = {kMoved};
            Use(list, kResult);
        });
        COrvLIRInstruction& add = fixture.DefinerOf(kResult);
        ASSERT_TRUE(add.Source(2).Implicit);
        EXPECT_EQ(ForwardSerialMoves(add, fixture.Kernel().ValueTable()), !negates);
        EXPECT_EQ(add.Source(2).Value(), negates ? kMoved : kP);
        EXPECT_FALSE(add.Source(2).Negate);
        EXPECT_TRUE(fixture.Kernel().ValueTable().ContainsInstruction(add.Source(2).Value(), add));
    }
}

constexpr ValueNumber kOld = 7;
constexpr ValueNumber kWritten = 20;

// A partial move into x and y of kWritten, which keeps z and w of kOld; then the reader that `read` writes.
void WriteKeptChannelReader(CRewriteFixture& fixture, const std::function<void(COrvLIRInstructionList&)>& read)
{
    fixture.Write([&](COrvLIRInstructionList& list) {
        auto& write = AppendALU(list, ParallelOp::FMOV, kWritten, {kP});
        write.Destination().WriteMask = kMaskXY;
        write.AddImplicitSourcesForPartialWrites();
        write.Source(1).Values = {kOld};
        read(list);
        Use(list, kWritten);
        Use(list, kResult);
    });
    ForwardPreservedChannelReads(fixture.Kernel());
}

// A later reader of kOld through a swizzle that reads only z and w reads kWritten instead; one that also reads x keeps
// kOld.
TEST(PreservedChannelReads, LaterReadersOfKeptChannelsReadTheNewerValue)
{
    for (const auto& [swizzle, moves] : {std::pair{SILSwizzle("zwzw"), true}, std::pair{SILSwizzle("xwzw"), false}}) {
        CRewriteFixture fixture(Generation::Ryss_0, ShaderStage::Vertex);
        WriteKeptChannelReader(fixture, [&](COrvLIRInstructionList& list) {
            AppendALU(list, ParallelOp::FADD, kResult, {kOld, kQ}).Source(0).Swizzle = swizzle;
        });
        EXPECT_EQ(fixture.DefinerOf(kResult).Source(0).Value(), moves ? kWritten : kOld);
    }
}

// Each source is judged by the channels that it reads: of an addition of kOld.zw and kOld.xy, only the first reads
// kWritten.
TEST(PreservedChannelReads, EachSourceOfAReaderIsRedirectedByItsOwnChannels)
{
    CRewriteFixture fixture(Generation::Ryss_0, ShaderStage::Vertex);
    WriteKeptChannelReader(fixture, [](COrvLIRInstructionList& list) {
        auto& add = AppendALU(list, ParallelOp::FADD, kResult, {kOld, kOld});
        add.Destination().WriteMask = kMaskXY;
        add.Source(0).Swizzle = SILSwizzle("zwzw");
        add.Source(1).Swizzle = SILSwizzle("xyxy");
    });
    const COrvLIRInstruction& add = fixture.DefinerOf(kResult);
    EXPECT_EQ(add.Source(0).Value(), kWritten);
    EXPECT_EQ(add.Source(1).Value(), kOld);
    EXPECT_TRUE(fixture.Kernel().ValueTable().ContainsInstruction(kWritten, add));
    EXPECT_TRUE(fixture.Kernel().ValueTable().ContainsInstruction(kOld, add));
}

// A dot product reads all four channels of its sources whatever it writes: one into x of kOld.zxzw takes x too, which
// the partial write changed, and so goes on reading kOld.
TEST(PreservedChannelReads, ADotProductKeepsTheOlderValueOfAChannelThatItsMaskAloneWouldNotRead)
{
    CRewriteFixture fixture(Generation::Ryss_0, ShaderStage::Vertex);
    WriteKeptChannelReader(fixture, [](COrvLIRInstructionList& list) {
        auto& dot = AppendALU(list, ParallelOp::FDP4, kResult, {kOld, kQ});
        dot.Destination().WriteMask = kMaskX;
        dot.Source(0).Swizzle = SILSwizzle("zxzw");
    });
    EXPECT_EQ(fixture.DefinerOf(kResult).Source(0).Value(), kOld);
}

// The previous value that a dot product into some channels carries on is read only in the channels that it keeps: one
// into x and y of kOld keeps z and w, which the partial write kept too, and so carries kWritten on; one into x alone
// keeps y as well, and goes on carrying kOld. Its sources read all four channels of kOld and keep it.
TEST(PreservedChannelReads, ADotProductCarriesTheNewerValueOnWhereItKeepsOnlyKeptChannels)
{
    for (const auto& [mask, moves] : {std::pair{kMaskXY, true}, std::pair{kMaskX, false}}) {
        CRewriteFixture fixture(Generation::Ryss_0, ShaderStage::Vertex);
        WriteKeptChannelReader(fixture, [&](COrvLIRInstructionList& list) {
            auto& dot = AppendALU(list, ParallelOp::FDP4, kResult, {kOld, kQ});
            dot.Destination().WriteMask = mask;
            dot.Source(0).Swizzle = SILSwizzle("zwzw");
            dot.AddImplicitSourcesForPartialWrites();
            dot.Source(2).Values = {kOld};
        });
        const COrvLIRInstruction& dot = fixture.DefinerOf(kResult);
        EXPECT_EQ(dot.Source(2).Value(), moves ? kWritten : kOld) << static_cast<uint32_t>(mask);
        EXPECT_EQ(dot.Source(0).Value(), kOld) << static_cast<uint32_t>(mask);
        EXPECT_TRUE(fixture.Kernel().ValueTable().ContainsInstruction(dot.Source(2).Value(), dot));
    }
}

} // namespace
} // namespace Orrin3D::Tests
