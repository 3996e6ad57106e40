/*
 * Folds hand-built expression quads one at a time and checks the opcodes, operands and links that
 * result. TFolderFixture owns the quads, the declarations and a scalar or packed folder; a test
 * makes literals and register loads, joins them with Quad, calls Fold on one quad and inspects the
 * graph in place. Folding can change the quad itself, the quads that read it or its constant
 * source, so the tests look at whichever of these the rule touches. Array and buffer declarations
 * have to be set before Fold runs. Several table-driven tests make a new fixture for each row to
 * keep rows apart.
 */
#include "brisk/dag/const_val.h"
#include "brisk/dag/constant_folders.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/declarations.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <vector>

namespace WGFShaderCompiler {
namespace {

// Gives the raw bits of a float, since operands hold words: B(1.0f) is 0x3F800000. Comparing bits
// also tells negative zero, 0x80000000, from 0, which a float comparison would call equal.
uint32_t B(float value)
{
    return std::bit_cast<uint32_t>(value);
}

// Quads of one flavour, linked as a builder links them, folded one at a time.
template <typename QuadType, typename FolderType>
class TFolderFixture {
public:
    // Slots are assigned once the temp count is known, and the folder then gets a pointer to these
    // declarations. A test that declares an array later has to assign the slots again.
    TFolderFixture()
    {
        m_Declarations.SetShaderStage(1);
        m_Declarations.SetAllocatedTempCount(8);
        m_Declarations.AssignTempSlots();
        m_Folder.SetDeclarations(&m_Declarations);
    }

    // Source n of the list, counted from 0, becomes operand n + 1, as operand 0 is the result. A
    // null source leaves its operand unlinked but still uses up the position, so {nullptr, e, b}
    // fills operands 2 and 3.
    ExpressionQuad* Quad(uint32_t opcode, std::initializer_list<ExpressionQuad*> sources, uint32_t kind = 1)
    {
        ExpressionQuad& quad = m_Quads.emplace_back();
        quad.m_Opcode = opcode;
        quad.m_Operands[0].Record.Kind = kind;
        uint32_t i = 1;
        for (ExpressionQuad* source : sources) {
            if (source != nullptr) {
                // The operand takes a copy of the producer's result record, and the link makes the
                // producer its Definition. Tests that expect a constant to be taken in look for
                // that Definition to become null.
                quad.m_Operands[i].Record = source->m_Operands[0].Record;
                quad.LinkOperand(i, source);
            }
            ++i;
        }
        return &quad;
    }
    // A constant quad: a load of an immediate, as the builder makes for a literal.
    ExpressionQuad* Literal(uint32_t bits, uint32_t kind = ValueKind::Float)
    {
        // Float kind gives a float load, and whatever other kind is passed gives the integer load.
        // The bits go to operand 1, where Immediate(quad, 1) finds them.
        ExpressionQuad* quad = Quad(kind == ValueKind::Float ? QOP_LOAD_FLOAT : QOP_LOAD_INT, {}, kind);
        uint32_t words[4] = {bits, bits, bits, bits};
        SetImmediateVector(quad->m_Operands[1].Record, words, kind);
        // Cleared after the words are written, because all four are the same value. Lanes sets the
        // flag to 1 again for literals whose words differ.
        quad->m_Operands[1].Record.VectorFlag = 0;
        return quad;
    }
    // A value that the folder cannot know: a register load.
    ExpressionQuad* Variable()
    {
        ExpressionQuad* quad = Quad(QOP_LOAD_FLOAT, {});
        // Each variable names the same place, slot 0, but each call makes a quad of its own, and
        // the tests tell variables apart by quad pointer.
        quad->m_Operands[1].Record = OperandRecord{ValueKind::Float, OperandClass::TempLocation, {0, 0, 0, 0}, 0};
        return quad;
    }
    void Fold(ExpressionQuad* quad, bool evaluateOnly = false)
    {
        // Set on each call, because the folder lives as long as the fixture and would otherwise
        // keep the mode of the previous fold.
        m_Folder.SetEvaluateOnly(evaluateOnly);
        m_Folder.FoldQuad(quad);
    }

    // Declared before the folder that points to it, so it is also destroyed after the folder.
    CDeclarations m_Declarations;
    FolderType m_Folder;
    // A deque keeps references to its elements valid while emplace_back adds more. The links
    // between quads and the pointers that Quad returns depend on that; a vector would move the
    // quads when it grows.
    std::deque<QuadType> m_Quads;
};

using ScalarFolder = TFolderFixture<ExpressionQuadScalar, ConstantFolderScalar>;
using PackedFolder = TFolderFixture<ExpressionQuadPacked, ConstantFolderPacked>;

// Reads the first word alone, which is enough for scalar operands; the lane test indexes Value
// itself.
uint32_t Immediate(const ExpressionQuad* quad, uint32_t operand)
{
    return quad->m_Operands[operand].Record.Value[0];
}

TEST(ConstantFolder, AnAllConstantQuadIsEvaluatedAndAPartlyConstantOneTakesTheConstantOnlyOutsideEvaluateOnly)
{
    // With both sources constant the evaluate-only pass is enough: 2.0 + 3.0 turns the same quad
    // into a load of 5.0, held in operand 1.
    ScalarFolder f;
    ExpressionQuad* sum = f.Quad(QOP_ADD, {f.Literal(B(2.0f)), f.Literal(B(3.0f))});
    f.Fold(sum, true);
    EXPECT_EQ(sum->m_Opcode, QOP_LOAD_FLOAT);
    EXPECT_EQ(Immediate(sum, 1), B(5.0f));

    // x + 4.0 has no known result. The evaluate-only pass leaves the literal linked; the full pass
    // copies 4.0 into operand 2 as an immediate and drops the link.
    ExpressionQuad* x = f.Variable();
    ExpressionQuad* c = f.Literal(B(4.0f));
    ExpressionQuad* partial = f.Quad(QOP_ADD, {x, c});
    f.Fold(partial, true);
    EXPECT_EQ(partial->m_Operands[2].Definition, c);
    f.Fold(partial, false);
    EXPECT_EQ(partial->m_Operands[2].Definition, nullptr);
    EXPECT_EQ(partial->m_Operands[2].Record.Class, OperandClass::Immediate);
    EXPECT_EQ(Immediate(partial, 2), B(4.0f));
}

TEST(ConstantFolder, AConditionTestIsNeverEvaluatedAndKeepsItsComparedReference)
{
    ScalarFolder f;
    ExpressionQuad* condition = f.Literal(1, ValueKind::Integer);
    // One constant is both sources, so the test has all it would need to be evaluated. The full
    // pass must still keep the opcode and the link of operand 2.
    ExpressionQuad* test = f.Quad(QOP_TEST, {condition, condition}, ValueKind::Integer);
    f.Fold(test);
    EXPECT_EQ(test->m_Opcode, QOP_TEST);
    EXPECT_EQ(test->m_Operands[2].Definition, condition);
}

TEST(ConstantFolder, ACommutativeConstantMovesToTheSecondSource)
{
    ScalarFolder f;
    ExpressionQuad* x = f.Variable();
    // 1.5 + x becomes x + 1.5, already in the evaluate-only pass, so later rules can look for the
    // constant in operand 2.
    ExpressionQuad* sum = f.Quad(QOP_ADD, {f.Literal(B(1.5f)), x});
    f.Fold(sum, true);
    EXPECT_EQ(sum->m_Operands[1].Definition, x);
    // Division does not commute: 1.5 / x must keep x in operand 2, or the quotient would be turned
    // upside down.
    ExpressionQuad* difference = f.Quad(QOP_DIV, {f.Literal(B(1.5f)), x});
    f.Fold(difference, true);
    EXPECT_EQ(difference->m_Operands[2].Definition, x);
}

TEST(ConstantFolder, DivisionByAConstantBecomesAMultiplicationWhenTheReciprocalIsNormal)
{
    // 1 / 4.0 is 0.25, and the two zeros give infinities of matching sign. 1 / 1e38 is 1e-38,
    // below the smallest normal float of about 1.18e-38, so that division stays, as does the one
    // by negative infinity, whose reciprocal is a negative zero.
    struct SRow {
        uint32_t Divisor;
        bool Rewritten;
        uint32_t Reciprocal;
    } rows[] = {
        {B(4.0f), true, B(0.25f)}, {0, true, 0x7F800000},  {0x80000000, true, 0xFF800000},
        {B(1e38f), false, 0},      {0xFF800000, false, 0},
    };
    for (const SRow& row : rows) {
        ScalarFolder f;
        ExpressionQuad* quotient = f.Quad(QOP_DIV, {f.Variable(), f.Literal(row.Divisor)});
        f.Fold(quotient);
        EXPECT_EQ(quotient->m_Opcode, row.Rewritten ? QOP_MUL : QOP_DIV) << std::hex << row.Divisor;
        if (row.Rewritten) {
            EXPECT_EQ(Immediate(quotient, 2), row.Reciprocal);
        }
    }
}

TEST(ConstantFolder, InAnEvaluateOnlyPassASharedDivisorStaysAndAnOwnOneTakesTheReciprocal)
{
    ScalarFolder f;
    // The addition below also reads this literal. Writing 0.125 into it for the division would
    // make the addition see 0.125 instead of 8.0, so the division has to stay.
    ExpressionQuad* shared = f.Literal(B(8.0f));
    ExpressionQuad* kept = f.Quad(QOP_DIV, {f.Variable(), shared});
    // The result is not needed; making the quad is what gives the literal its second user.
    f.Quad(QOP_ADD, {f.Variable(), shared});
    f.Fold(kept, true);
    EXPECT_EQ(kept->m_Opcode, QOP_DIV);

    ExpressionQuad* own = f.Literal(B(8.0f));
    ExpressionQuad* rewritten = f.Quad(QOP_DIV, {f.Variable(), own});
    f.Fold(rewritten, true);
    EXPECT_EQ(rewritten->m_Opcode, QOP_MUL);
    // The reciprocal is written into the literal quad itself, so the product still reads a linked
    // constant. This works because the division is the literal's one reader.
    EXPECT_EQ(Immediate(own, 1), B(0.125f));
}

TEST(ConstantFolder, IdentitiesReplaceTheQuadByItsVariableSource)
{
    ScalarFolder f;
    ExpressionQuad* x = f.Variable();
    // x * 1.0 becomes x + (-0.0) and not x + 0.0: adding negative zero leaves each number as it
    // is, while -0.0 + 0.0 would give +0.0. The float case stays an operation; the integer shift
    // below goes away and its reader is pointed at x.
    ExpressionQuad* product = f.Quad(QOP_MUL, {x, f.Literal(B(1.0f))});
    f.Fold(product);
    EXPECT_EQ(product->m_Opcode, QOP_ADD);
    EXPECT_EQ(Immediate(product, 2), 0x80000000u);

    ExpressionQuad* shifted = f.Quad(QOP_ISHL, {x, f.Literal(0, ValueKind::Integer)}, ValueKind::Integer);
    ExpressionQuad* reader = f.Quad(QOP_NOT, {shifted}, ValueKind::Integer);
    f.Fold(shifted);
    EXPECT_EQ(reader->m_Operands[1].Definition, x);

    // A zero count shifts nothing; a zero shifted is not the variable.
    ExpressionQuad* zeroShifted = f.Quad(QOP_ISHL, {f.Literal(0, ValueKind::Integer), x}, ValueKind::Integer);
    ExpressionQuad* other = f.Quad(QOP_NOT, {zeroShifted}, ValueKind::Integer);
    f.Fold(zeroShifted);
    EXPECT_EQ(other->m_Operands[1].Definition, zeroShifted);
}

TEST(ConstantFolder, SelectionByAConstantCondition)
{
    ScalarFolder f;
    ExpressionQuad* a = f.Variable();
    ExpressionQuad* b = f.Variable();
    // Condition 0 selects the last source. The selection is not rewritten in place; its reader is
    // linked straight to b, which is why a reader has to exist before the fold.
    ExpressionQuad* select = f.Quad(QOP_MOVC, {f.Literal(0, ValueKind::Integer), a, b});
    ExpressionQuad* reader = f.Quad(QOP_FABS, {select});
    f.Fold(select);
    EXPECT_EQ(reader->m_Operands[1].Definition, b);

    // The low four bits of the mask mark lanes taken from the first value. {1, 0, 5, 0} gives
    // lanes x and z, so 5. DMOVC works on pairs: the 1 in x marks x and y, the 0 in y leaves z and
    // w, so 3, and the 7s in z and w have no effect.
    struct SRow {
        uint32_t Opcode;
        uint32_t Condition[4];
        uint32_t Mask;
    } rows[] = {
        {QOP_MOVC, {1, 0, 5, 0}, 0x45},
        {QOP_DMOVC, {1, 0, 7, 7}, 0x43},
    };
    for (const SRow& row : rows) {
        PackedFolder p;
        ExpressionQuad* condition = p.Quad(QOP_LOAD_INT, {}, ValueKind::Integer);
        SetImmediateVector(condition->m_Operands[1].Record, row.Condition, ValueKind::Integer);
        ExpressionQuad* merge = p.Quad(row.Opcode, {condition, p.Variable(), p.Variable()});
        p.Fold(merge);
        EXPECT_EQ(merge->m_Opcode, QOP_MERGE_MASK);
        // 0xCF leaves out bits 0x10 and 0x20, which the merge test further down expects as marks
        // of a constant side; here both values are variables.
        EXPECT_EQ(merge->m_Operands[3].Record.Value[0] & 0xCF, row.Mask) << row.Opcode;
    }
}

TEST(ConstantFolder, TwoResultQuadsByPowersOfTwoAndZero)
{
    ScalarFolder f;
    ExpressionQuad* x = f.Variable();
    // 8 is 2 to the power 3, so the low half of x * 8 is x << 3. The low-half quad becomes that
    // shift and reads x directly, after which the wide product has no reader and turns into
    // QOP_NONE.
    ExpressionQuad* wide = f.Quad(QOP_IMUL_WIDE, {x, f.Literal(8, ValueKind::Integer)}, ValueKind::Integer);
    ExpressionQuad* low = f.Quad(QOP_IMUL_LO, {wide}, ValueKind::Integer);
    f.Fold(wide);
    EXPECT_EQ(wide->m_Opcode, QOP_NONE);
    EXPECT_EQ(low->m_Opcode, QOP_ISHL);
    EXPECT_EQ(low->m_Operands[1].Definition, x);
    EXPECT_EQ(Immediate(low, 2), 3u);

    // Two products that stay: by 8 when the high half is read as well, since one left shift cannot
    // supply that half, and by 256 even though the low half alone is read.
    for (uint32_t factor : {8u, 256u}) {
        ExpressionQuad* kept = f.Quad(QOP_IMUL_WIDE, {x, f.Literal(factor, ValueKind::Integer)}, ValueKind::Integer);
        f.Quad(QOP_IMUL_LO, {kept}, ValueKind::Integer);
        if (factor == 8) {
            f.Quad(QOP_IMUL_HI, {kept}, ValueKind::Integer);
        }
        f.Fold(kept);
        EXPECT_EQ(kept->m_Opcode, QOP_IMUL_WIDE) << factor;
    }

    // Unlike the product, an unsigned division by 16 yields both results cheaply: the quotient is
    // x >> 4 and the remainder x & 15. For x = 35 that is 2 and 3.
    ExpressionQuad* pair = f.Quad(QOP_UDIV_PAIR, {x, f.Literal(16, ValueKind::Integer)}, ValueKind::Integer);
    ExpressionQuad* quotient = f.Quad(QOP_UDIV_QUOT, {pair}, ValueKind::Integer);
    ExpressionQuad* remainder = f.Quad(QOP_UDIV_REM, {pair}, ValueKind::Integer);
    f.Fold(pair);
    EXPECT_EQ(quotient->m_Opcode, QOP_USHR);
    EXPECT_EQ(Immediate(quotient, 2), 4u);
    EXPECT_EQ(remainder->m_Opcode, QOP_AND);
    EXPECT_EQ(Immediate(remainder, 2), 15u);

    // A shift is no substitute for signed division, which rounds toward zero: -1 / 16 is 0, but -1
    // >> 4 is -1.
    ExpressionQuad* signedPair = f.Quad(QOP_IDIV_PAIR, {x, f.Literal(16, ValueKind::Integer)}, ValueKind::Integer);
    f.Quad(QOP_IDIV_QUOT, {signedPair}, ValueKind::Integer);
    f.Fold(signedPair);
    EXPECT_EQ(signedPair->m_Opcode, QOP_IDIV_PAIR);

    // Unsigned division by zero is defined for shaders: quotient and remainder are both all ones.
    // Each reader becomes a literal, although x is unknown.
    ExpressionQuad* byZero = f.Quad(QOP_UDIV_PAIR, {x, f.Literal(0, ValueKind::Integer)}, ValueKind::Integer);
    ExpressionQuad* zeroQuotient = f.Quad(QOP_UDIV_QUOT, {byZero}, ValueKind::Integer);
    ExpressionQuad* zeroRemainder = f.Quad(QOP_UDIV_REM, {byZero}, ValueKind::Integer);
    f.Fold(byZero);
    EXPECT_EQ(zeroQuotient->m_Opcode, QOP_LOAD_INT);
    EXPECT_EQ(Immediate(zeroQuotient, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Immediate(zeroRemainder, 1), 0xFFFFFFFFu);
}

TEST(ConstantFolder, PowerOfAConstantBase)
{
    ScalarFolder f;
    ExpressionQuad* y = f.Variable();
    // pow(2, y) is the base-two exponential of y, so the quad keeps y as its single source, moved
    // from operand 2 to operand 1.
    ExpressionQuad* exp = f.Quad(QOP_POW, {f.Literal(B(2.0f)), y});
    f.Fold(exp);
    EXPECT_EQ(exp->m_Opcode, QOP_EXP);
    EXPECT_EQ(exp->m_Operands[1].Definition, y);

    // 1.0 to any power is 1.0, so the reader is linked to the literal that was the base, and no
    // new constant is needed.
    ExpressionQuad* one = f.Literal(B(1.0f));
    ExpressionQuad* unit = f.Quad(QOP_POW, {one, y});
    ExpressionQuad* reader = f.Quad(QOP_FABS, {unit});
    f.Fold(unit);
    EXPECT_EQ(reader->m_Operands[1].Definition, one);
}

// A constant-buffer address quad of buffer b, element e.
ExpressionQuad* BufferAddress(ScalarFolder& f, uint32_t type, uint32_t buffer, uint32_t element)
{
    // The null first source keeps operand 1 free for the register word written below; the element
    // lands in operand 2 and the buffer number in operand 3.
    ExpressionQuad* address =
        f.Quad(QOP_ADDR_CBUF, {nullptr, f.Literal(element, ValueKind::Integer), f.Literal(buffer, ValueKind::Integer)},
               ValueKind::Address);
    // The operand type sits in the upper 16 bits and the lower half stays 0. Folding fills in the
    // buffer number there, as for buffer 14 in the address test.
    address->m_Operands[1].Record =
        OperandRecord{ValueKind::Address, OperandClass::RegisterWord, {type << 16, 0, 0, 0}, 0};
    return address;
}

// Operand types of the shader bytecode, used by BufferAddress as the upper half of the register
// word.
constexpr uint32_t kConstantBufferType = 8;
constexpr uint32_t kImmediateBufferType = 9;

TEST(ConstantFolder, ImmediateConstantBufferLoadsFoldToTheirWordsAndToZeroPastTheEnd)
{
    // Eight words make two elements of four. Element 1 is the last one inside, element 2 the first
    // past the end, and 5000 lies far beyond.
    const uint32_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t element : {1u, 2u, 5000u}) {
        ScalarFolder f;
        f.m_Declarations.SetImmediateConstantBuffer(data, sizeof(data));
        ExpressionQuad* address = BufferAddress(f, kImmediateBufferType, 0, element);
        ExpressionQuad* load = f.Quad(QOP_LOAD_INT_AT, {address}, ValueKind::Integer);
        // The byte offset inside the element: 8 picks the third word. Element 1 starts at byte 16,
        // so the load reads byte 24, which is word 6 of the data and holds 7.
        static_cast<ExpressionQuadScalar*>(load)->m_PendingComponent = 8;
        f.Fold(load);
        EXPECT_EQ(load->m_Opcode, QOP_LOAD_INT) << element;
        EXPECT_EQ(Immediate(load, 1), element == 1 ? 7u : 0u) << element;
    }
}

TEST(ConstantFolder, ConstantBufferAddressesWithConstantIndicesBecomeRegisterAddresses)
{
    ScalarFolder f;
    // Element 4095 starts at byte 4095 * 16 = 65520. The address quad keeps just the register,
    // type 8 with buffer 14, and the byte offset moves to operand 2 of each load that uses it, so
    // both readers have to be updated.
    ExpressionQuad* address = BufferAddress(f, kConstantBufferType, 14, 4095);
    ExpressionQuad* first = f.Quad(QOP_LOAD_FLOAT_AT, {address});
    ExpressionQuad* second = f.Quad(QOP_LOAD_FLOAT_AT, {address});
    f.Fold(address);
    EXPECT_EQ(address->m_Opcode, QOP_ADDR_REG);
    EXPECT_EQ(Immediate(address, 1), kConstantBufferType << 16 | 14);
    EXPECT_EQ(Immediate(first, 2), 65520u);
    EXPECT_EQ(Immediate(second, 2), 65520u);

    // Buffer 14 was still accepted above; 15 is one too many, so the address quad keeps its
    // opcode.
    ExpressionQuad* outside = BufferAddress(f, kConstantBufferType, 15, 0);
    f.Fold(outside);
    EXPECT_EQ(outside->m_Opcode, QOP_ADDR_CBUF);

    // Past the register file, a load reads zero.
    ExpressionQuad* load = f.Quad(QOP_LOAD_FLOAT_AT, {BufferAddress(f, kConstantBufferType, 15, 0)});
    f.Fold(load);
    EXPECT_EQ(load->m_Opcode, QOP_LOAD_FLOAT);
    EXPECT_EQ(Immediate(load, 1), 0u);
}

// A packed literal of four lanes.
ExpressionQuad* Lanes(PackedFolder& f, std::initializer_list<uint32_t> words, uint32_t kind = ValueKind::Float)
{
    // Starts from a literal of four zeros and overwrites the leading words, so a list shorter than
    // four leaves zeros in the remaining lanes.
    ExpressionQuad* quad = f.Literal(0, kind);
    std::copy(words.begin(), words.end(), quad->m_Operands[1].Record.Value);
    quad->m_Operands[1].Record.VectorFlag = 1;
    return quad;
}

TEST(ConstantFolder, APackedMergeTakesItsConstantSideAsAnImmediateWithTheOtherLanesZero)
{
    // The merge mask is 5, lanes x and z from operand 1 and y and w from operand 2. A constant
    // operand 2 therefore keeps {0, 2, 0, 4}, and a constant operand 1 keeps {1, 0, 3, 0}.
    struct SRow {
        const char* Name;
        bool ConstantFirst;
        uint32_t Expected[4];
        uint32_t Mark;
    };
    // Lanes x and z come from the first source.
    const SRow rows[] = {
        {"constant old value", false, {0, B(2.0f), 0, B(4.0f)}, 0x20},
        {"constant new value", true, {B(1.0f), 0, B(3.0f), 0}, 0x10},
    };
    for (const SRow& row : rows) {
        SCOPED_TRACE(row.Name);
        PackedFolder f;
        ExpressionQuad* x = f.Variable();
        ExpressionQuad* c = Lanes(f, {B(1.0f), B(2.0f), B(3.0f), B(4.0f)});
        ExpressionQuad* merge = f.Quad(QOP_MERGE_MASK, {row.ConstantFirst ? c : x, row.ConstantFirst ? x : c});
        // The mask is an immediate in operand 3 and has no producer quad, so it is written by hand
        // after the two sources are linked.
        SetIntImmediate(merge->m_Operands[3].Record, 5);
        f.Fold(merge);
        uint32_t side = row.ConstantFirst ? 1 : 2;
        EXPECT_EQ(merge->m_Opcode, QOP_MERGE_MASK);
        EXPECT_EQ(merge->m_Operands[side].Definition, nullptr);
        EXPECT_EQ(merge->m_Operands[side].Record.Class, OperandClass::Immediate);
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(merge->m_Operands[side].Record.Value[i], row.Expected[i]) << "lane " << i;
        }
        // The lane bits survive and a mark for the constant side is added: 5 | 0x20 is 0x25 for
        // operand 2, and 5 | 0x10 is 0x15 for operand 1.
        EXPECT_EQ(Immediate(merge, 3), 5u | row.Mark);
    }
}

TEST(ConstantFolder, APackedWideProductByOneWhoseLowHalfAloneIsReadIsItsVariable)
{
    // The low half of x * 1 is x itself. If the high half is read too, the wide product has to
    // stay, and the low-half quad with it.
    for (bool highHalfRead : {false, true}) {
        SCOPED_TRACE(highHalfRead ? "the high half is read too" : "only the low half is read");
        PackedFolder f;
        ExpressionQuad* x = f.Variable();
        ExpressionQuad* wide = f.Quad(QOP_IMUL_WIDE, {x, f.Literal(1, ValueKind::Integer)}, ValueKind::Integer);
        ExpressionQuad* low = f.Quad(QOP_IMUL_LO, {wide}, ValueKind::Integer);
        if (highHalfRead) {
            f.Quad(QOP_IMUL_HI, {wide}, ValueKind::Integer);
        }
        ExpressionQuad* sum = f.Quad(QOP_IADD, {low, f.Variable()}, ValueKind::Integer);
        f.Fold(wide);
        // Comparing with !highHalfRead checks both rounds: the sum reads x directly when the low
        // half alone is used, and still reads the low-half quad otherwise.
        EXPECT_EQ(sum->m_Operands[1].Definition == x, !highHalfRead);
        EXPECT_EQ(low->IsDead(), !highHalfRead);
    }
}

TEST(ConstantFolder, AnArrayAccessAtAConstantOffsetBecomesDirect)
{
    for (uint32_t opcode : {QOP_LOAD_FLOAT_AT, QOP_STORE_FLOAT_AT}) {
        SCOPED_TRACE(opcode);
        PackedFolder f;
        // The constructor assigned slots before this array of four registers existed, so they are
        // assigned again. GetTempSlot(0, 2, 0) below relies on the new layout.
        f.m_Declarations.DeclareTemp(0, 4);
        f.m_Declarations.AssignTempSlots();
        ExpressionQuad* access = f.Quad(opcode, {nullptr, f.Literal(32, ValueKind::Integer)});
        access->m_Array = 0;
        // A store keeps the value it writes in operand 0, where other quads have their result, so
        // Quad cannot link it through the source list.
        if (opcode == QOP_STORE_FLOAT_AT) {
            ExpressionQuad* value = f.Variable();
            access->m_Operands[0].Record = value->m_Operands[0].Record;
            access->LinkOperand(0, value);
        }
        f.Fold(access);
        // Byte 32 of an array of vectors is register 2, component x.
        EXPECT_EQ(access->m_Opcode, opcode == QOP_LOAD_FLOAT_AT ? QOP_LOAD_FLOAT : QOP_STORE_FLOAT);
        EXPECT_EQ(access->m_Operands[1].Record.Class, OperandClass::ArrayLocation);
        // 32 / 16 bytes a vector is 2, inside the four declared registers. The folded access names
        // the slot directly and needs no offset.
        EXPECT_EQ(Immediate(access, 1), f.m_Declarations.GetTempSlot(0, 2, 0));
    }
}

TEST(ConstantFolder, AScalarStoreTakesAStoredConstantOnlyWhenNoOtherQuadSharesIt)
{
    for (uint32_t stores : {1u, 2u}) {
        SCOPED_TRACE(stores);
        ScalarFolder f;
        ExpressionQuad* literal = f.Literal(B(7.0f));
        std::vector<ExpressionQuad*> made;
        for (uint32_t k = 0; k < stores; ++k) {
            ExpressionQuad* store = f.Quad(QOP_STORE_FLOAT, {});
            store->m_Operands[0].Record = literal->m_Operands[0].Record;
            store->LinkOperand(0, literal);
            // Slots 0 and 4, so the two stores write different places and share nothing but the
            // literal.
            store->m_Operands[1].Record =
                OperandRecord{ValueKind::Float, OperandClass::TempLocation, {4 * k, 0, 0, 0}, 0};
            made.push_back(store);
        }
        f.Fold(made[0]);
        bool shared = stores > 1;
        // With one store, the literal moves into operand 0 as an immediate and the link goes. With
        // two, the first store keeps reading the shared quad.
        EXPECT_EQ(made[0]->m_Operands[0].Definition, shared ? literal : nullptr);
        EXPECT_EQ(made[0]->m_Operands[0].Record.Class == OperandClass::Immediate, !shared);
    }
}

} // namespace
} // namespace WGFShaderCompiler
