/*
 * Checks how pointer messages at addresses known at compile time are rewritten. Each test writes a
 * few instructions into a CRewriteFixture, runs one function over the kernel or its value table,
 * and then inspects the instructions that are left. Finding the literal behind a value comes
 * first, since the rewrites depend on a constant address: reads turn into block reads, and other
 * messages take the address as a literal. The tests of block reads set the header value of the
 * symbols before they run the rewrite.
 */
#include "orrin3d/compiler/analysis/optimisation/pointer_block_reads.h"
#include "orrin3d/compiler/lir/common/definitions.h"
#include "orrin3d/compiler/lir/compute/pointer.h"
#include "tests/orrin3d/compiler/analysis/rewrite_fixture.h"

namespace Orrin3D::Tests {
namespace {

constexpr ValueNumber kFour = 210, kOther = 211, kCopy = 212, kMerged = 213, kMixed = 214, kAddress = 215;
// The gaps leave room for two reads: their words start at 220 and 224, their payloads at 230 and
// 234.
constexpr ValueNumber kWords = 220, kPayload = 230, kHeader = 1;

void MoveLiteral(COrvLIRInstructionList& list, ValueNumber to, uint32_t literal)
{
    // The move is created with no sources, and the literal is then recorded as its source 0.
    AppendALU(list, SerialOp::MOV_I, to, {}).RecordSourceLiteral(0, literal);
}

void Phi(COrvLIRInstructionList& list, ValueNumber to, ValueNumber a, ValueNumber b)
{
    auto& phi = list.Append(CreatePhiInstruction(list.GetContext(), ValueKind::Register, 2, to));
    phi.SetDestination(0, to);
    phi.SetSource(0, a);
    phi.SetSource(1, b);
}

// A phi whose inputs all hold one literal, through copies, holds it; one that merges two literals holds none.
TEST(FindConstantValue, FollowsCopiesAndPhisToOneLiteral)
{
    CRewriteFixture fixture;
    COrvKernelFunctionList& kernel = fixture.Write([](COrvLIRInstructionList& list) {
        MoveLiteral(list, kFour, 4);
        MoveLiteral(list, kOther, 8);
        auto& copy = list.Append(CreateDataMovementInstruction(list.GetContext(), DataMovementOp::COPYREG, 8, 1));
        copy.SetDestination(0, kCopy);
        copy.SetSource(0, kFour);
        // One input is the move of 4 itself and the other a copy of it, so both lead to the same
        // literal.
        Phi(list, kMerged, kFour, kCopy);
        Phi(list, kMixed, kMerged, kOther);
        // Both operands are constant, yet the search does not add them up to 12: an addition has
        // no constant value here.
        AppendALU(list, SerialOp::IADD, kAddress, {kFour, kOther});
    });
    const COrvSSAMappingTable& table = kernel.ValueTable();
    EXPECT_EQ(FindConstantValue(kCopy, table), 4u);
    EXPECT_EQ(FindConstantValue(kMerged, table), 4u);
    EXPECT_EQ(FindConstantValue(kMixed, table), std::nullopt);
    EXPECT_EQ(FindConstantValue(kAddress, table), std::nullopt);
    // No instruction of this program defines value 5, so the lookup must cope with a value that
    // has no definer.
    EXPECT_EQ(FindConstantValue(5, table), std::nullopt); // defined elsewhere
}

// Of two reads at constant addresses the aligned one becomes a block read and a copy of each of its words; the
// other, at an address that is not a multiple of 4, stays.
TEST(ReadUniformPointerBlocks, ReadsAConstantAddressAsOneBlock)
{
    CRewriteFixture fixture;
    const auto read = [](COrvLIRInstructionList& list, ValueNumber address, ValueNumber words) {
        // Y and W leave gaps in the channels on purpose: the read returns two words in a row, but
        // in the block they sit at dwords 1 and 3.
        const SPointerShape shape = {.Channels = kMaskY | kMaskW, .IsDwordAligned = true};
        auto& access = list.Append(
            CreateComputePointerInstruction(list.GetContext(), PointerOp::POINTER_ALIGNED_UNTYPED_READ, 8, 1, shape));
        access.SetSourceLiteral(0, 3);
        access.SetSource(1, address);
        access.SetDestination(0, words);
        // Keeps the payloads as far apart as the words: words at 224 give 230 + 224 - 220 = 234.
        ValueNumber payload = kPayload + words - kWords;
        access.AssignDestinationValues(payload);
        Use(list, words);
        // Both words get a reader, so each of them has to be written by whatever replaces the
        // read.
        Use(list, words + 1);
    };
    COrvKernelFunctionList& kernel = fixture.Write([&](COrvLIRInstructionList& list) {
        MoveLiteral(list, kFour, 32);
        // 6 is constant but not a multiple of 4, so this read has to come through unchanged.
        MoveLiteral(list, kOther, 6);
        read(list, kFour, kWords);
        read(list, kOther, kWords + 4);
    });
    fixture.m_Symbols.HeaderValue = kHeader;
    ReadUniformPointerBlocks(kernel);
    // The two lists grow together: entry i of dwords belongs to the instruction at entry i of
    // names. Moves and uses are passed over.
    std::vector<std::string> names;
    std::vector<uint32_t> dwords;
    for (COrvLIRInstruction* instruction : fixture.Code()) {
        if (const auto* pointer = instruction->As<CComputePointerInstruction>()) {
            names.emplace_back(pointer->GetName());
            // For a block read this is its literal address. The read that stays has its address in
            // a register, and 0 is expected for it.
            dwords.push_back(pointer->GetLiteral(1));
        } else if (instruction->Is(DataMovementOp::REPLICATECOMPONENT)) {
            names.emplace_back("REPLICATECOMPONENT");
            // The subregister tells which dword of the block the copy takes.
            dwords.push_back(instruction->Source().SubRegister);
            // The block read comes first, so the list holds 2 entries at the first copy and 3 at
            // the second, which gives kWords and kWords + 1.
            EXPECT_EQ(instruction->Destination().Value(), kWords + dwords.size() - 2);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"POINTER_BLOCKREAD", "REPLICATECOMPONENT", "REPLICATECOMPONENT",
                                               "POINTER_ALIGNED_UNTYPED_READ"}));
    // The block starts at 32, the copies take dwords 1 (Y) and 3 (W), and the last entry is the
    // read at 6.
    EXPECT_EQ(dwords, (std::vector<uint32_t>{32, 1, 3, 0}));
}

// Welk's scattered read takes the dword that holds its address, so a read at 13 reads the block from 12.
TEST(ReadUniformPointerBlocks, ReadsTheDwordOfAConstantAddressAsOneBlockOnWelk)
{
    CRewriteFixture fixture(Platform::Generation::Welk, ShaderStage::Compute);
    COrvKernelFunctionList& kernel = fixture.Write([](COrvLIRInstructionList& list) {
        MoveLiteral(list, kAddress, 13);
        auto& read = list.Append(
            CreateComputePointerInstruction(list.GetContext(), PointerOp::WELK_POINTER_SCATTERED_READ, 8, 1, {}));
        read.SetSourceLiteral(0, 3);
        read.SetSource(1, kAddress);
        read.SetSource(2, kHeader);
        read.SetDestination(0, kWords);
        Use(list, kWords);
    });
    fixture.m_Symbols.HeaderValue = kHeader;
    ReadUniformPointerBlocks(kernel);
    const std::vector<COrvLIRInstruction*> code = fixture.Code();
    const auto block = std::ranges::find_if(
        code, [](COrvLIRInstruction* instruction) { return instruction->Is(PointerOp::WELK_POINTER_BLOCKREAD); });
    // Must stop the test here, as the next check dereferences the iterator.
    ASSERT_NE(block, code.end());
    EXPECT_EQ((*block)->GetLiteral(1), 12u);
    // The block read has to replace the scattered read, not stand beside it.
    EXPECT_EQ(std::ranges::count_if(code,
                                    [](COrvLIRInstruction* instruction) {
                                        return instruction->Is(PointerOp::WELK_POINTER_SCATTERED_READ);
                                    }),
              0);
}

// The messages that can take a literal address get the constant one, as the message would use it; the others, and
// an address that an untyped message could not use, keep their register.
TEST(SetConstantPointerAddresses, GiveTheMessagesThatTakeOneALiteralAddress)
{
    const struct {
        const char* Name;
        Platform::Generation Generation;
        PointerOp Opcode;
        uint32_t Address;
        // Empty where the address must stay in its register. Welk's write at 22 expects 20, the
        // dword that holds the address, whereas the untyped write at 6 is left alone and not
        // rounded down to 4.
        std::optional<uint32_t> Literal;
    } kCases[] = {
        {"Welk write", Platform::Generation::Welk, PointerOp::WELK_POINTER_SCATTERED_WRITE, 22, 20},
        {"Welk atomic", Platform::Generation::Welk, PointerOp::WELK_POINTER_ATOMIC_IADD, 8, std::nullopt},
        {"untyped write", Platform::Generation::Ryss_0, PointerOp::POINTER_ALIGNED_UNTYPED_WRITE, 8, 8},
        {"untyped write, unaligned", Platform::Generation::Ryss_0, PointerOp::POINTER_ALIGNED_UNTYPED_WRITE, 6,
         std::nullopt},
        {"byte write", Platform::Generation::Ryss_5, PointerOp::POINTER_SCATTERED_WRITE, 8, std::nullopt},
    };
    for (const auto& each : kCases) {
        SCOPED_TRACE(each.Name);
        CRewriteFixture fixture(each.Generation, ShaderStage::Compute);
        // Points at the message inside the fixture's program, so the test sees what the rewrite
        // did to that very instruction.
        CComputePointerInstruction* access = nullptr;
        COrvKernelFunctionList& kernel = fixture.Write([&](COrvLIRInstructionList& list) {
            MoveLiteral(list, kAddress, each.Address);
            MoveLiteral(list, kOther, 0x1234);
            const SPointerShape shape = {.IsDwordAligned = true};
            auto& write = list.Append(CreateComputePointerInstruction(list.GetContext(), each.Opcode, 8, 1, shape));
            write.SetSourceLiteral(0, 3);
            write.SetSource(1, kAddress);
            // The data is a constant as well, but only the address, source 1, is checked below.
            write.SetSource(2, kOther);
            access = &write;
        });
        SetConstantPointerAddresses(kernel);
        // Reads the literal only if the source is one, and otherwise yields nullopt, so one
        // comparison covers both the rewritten and the untouched messages.
        EXPECT_EQ(access->IsSourceLiteral(1) ? std::optional(access->GetLiteral(1)) : std::nullopt, each.Literal);
    }
}
} // namespace
} // namespace Orrin3D::Tests
