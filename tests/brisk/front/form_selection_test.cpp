// The choice of form: what a requested width refuses, what a free choice falls back to, and the cost model between
// the scalar and the packed form.
#include "brisk/front/form_selection.h"

#include "tests/brisk/front/record_builder.h"

#include <gtest/gtest.h>

using namespace WGFShaderCompiler;
using namespace RecordBuilder;
using DUDI::OperandType;

namespace {

constexpr uint32_t kScalar = ToNumber(CodeGenKind::Scalar);
constexpr uint32_t kPacked = ToNumber(CodeGenKind::Packed);
constexpr uint32_t kSoa = ToNumber(CodeGenKind::StructureOfArrays);
// The codes that a BriskException carries out of SelectCodeGenMode, one for each reason to refuse.
// They are all nonzero, which lets the table use 0 for success.
constexpr int32_t kFailsFormUnsupported = -4, kFailsLevel = -5, kFailsWidthNeedsAvx = -6;

// The program's instructions each get full destination masks and identity swizzles, then a closing ret.
void AddInstructions(CProgram& program, Opcode opcode, uint32_t times, uint32_t destinations, uint32_t sources)
{
    for (uint32_t index = 0; index < times; ++index) {
        DecodedInstruction& record = program.Add(opcode);
        // Destinations come first in the operand array, so the index alone decides between a mask
        // and a swizzle. One destination and two sources give r0, r1, r1.
        for (uint32_t operand = 0; operand < destinations + sources; ++operand) {
            record.Operands[record.OperandCount++] = operand < destinations
                                                         ? Masked(OperandType::Temp, 0, kXyzw)
                                                         : Swizzled(OperandType::Temp, 1, 0, 1, 2, 3);
        }
    }
}

struct SChoiceCase {
    const char* Name;
    Opcode Instruction;
    uint32_t Times;
    SFormFacts Facts;
    // 0 leaves the width to the code under test; another value is a request that must be met or
    // refused, never replaced by a different width.
    uint32_t Width;
    // Unlike the width, 0 is no free choice here: the level must already be resolved, and the last
    // two rows expect 4 and 0 to be refused alike.
    uint32_t Level;
    CodeGenMode Expected; // ignored when Failure is set
    int32_t Failure;
};

// In the rows with threads the chosen width divides the thread count: 4 threads get width 4, 3
// fall back to the packed form, and 12 on AVX get width 4, since 12 / 8 leaves a remainder. When
// the width is requested, the same mismatch is a failure instead of a fallback.
const SChoiceCase kChoices[] = {
    {"a call, free choice", Opcode::Call, 1, {}, 0, 2, {kPacked, 1, 2}, 0},
    {"a call, width 4", Opcode::Call, 1, {}, 4, 2, {}, kFailsFormUnsupported},
    {"an atomic, width 8", Opcode::AtomicIAdd, 1, {}, 8, 3, {}, kFailsFormUnsupported},
    {"2x2x1 threads, free choice", Opcode::Add, 2, {false, true, 4}, 0, 2, {kSoa, 4, 2}, 0},
    {"3x1x1 threads, free choice", Opcode::Add, 2, {false, true, 3}, 0, 2, {kPacked, 1, 2}, 0},
    {"3x1x1 threads, width 4", Opcode::Add, 2, {false, true, 3}, 4, 2, {}, kFailsFormUnsupported},
    {"4 threads, width 8", Opcode::Add, 2, {false, true, 4}, 8, 3, {}, kFailsFormUnsupported},
    {"float arithmetic on AVX", Opcode::Add, 3, {}, 0, 3, {kSoa, 8, 3}, 0},
    {"float arithmetic below AVX", Opcode::Add, 3, {}, 0, 2, {kSoa, 4, 2}, 0},
    {"moves only on AVX", Opcode::Mov, 3, {}, 0, 3, {kSoa, 4, 3}, 0},
    {"exponentials on AVX", Opcode::Exp, 3, {}, 0, 3, {kSoa, 4, 3}, 0},
    {"12 threads on AVX", Opcode::Add, 3, {false, true, 12}, 0, 3, {kSoa, 4, 3}, 0},
    {"width 8 at SSE4.1", Opcode::Add, 1, {}, 8, 2, {}, kFailsWidthNeedsAvx},
    {"width 8 at SSE2", Opcode::Add, 1, {}, 8, 1, {}, kFailsWidthNeedsAvx},
    {"width 8 at AVX", Opcode::Add, 1, {}, 8, 3, {kSoa, 8, 3}, 0},
    {"doubles, free choice", Opcode::DAdd, 1, {true, false, 0}, 0, 3, {kPacked, 1, 3}, 0},
    {"doubles, width 4", Opcode::DAdd, 1, {true, false, 0}, 4, 3, {}, kFailsFormUnsupported},
    {"doubles, width 1", Opcode::DAdd, 1, {true, false, 0}, 1, 1, {kPacked, 1, 1}, 0},
    {"double instructions, free choice", Opcode::FToD, 1, {false, false, 0}, 0, 3, {kPacked, 1, 3}, 0},
    {"double instructions, width 4", Opcode::DMax, 1, {false, false, 0}, 4, 3, {}, kFailsFormUnsupported},
    {"double instructions, form forced", Opcode::DMax, 1, {false, false, 0, true}, 4, 3, {kSoa, 4, 3}, 0},
    {"imul at SSE2", Opcode::IMul, 3, {}, 1, 1, {kScalar, 1, 1}, 0},
    {"imul at SSE4.1", Opcode::IMul, 3, {}, 1, 2, {kPacked, 1, 2}, 0},
    {"imul at AVX", Opcode::IMul, 3, {}, 1, 3, {kPacked, 1, 3}, 0},
    {"transposed loads, width 1", Opcode::LdRawTransposed, 1, {}, 1, 2, {kScalar, 1, 2}, 0},
    {"transposed loads with doubles", Opcode::LdRawTransposed, 1, {true, false, 0}, 1, 2, {}, kFailsFormUnsupported},
    {"width 2", Opcode::Add, 1, {}, 2, 2, {kScalar, 2, 2}, 0},
    {"level 4, width 1", Opcode::Add, 1, {}, 1, 4, {}, kFailsLevel},
    {"level 0, width 4", Opcode::Add, 1, {}, 4, 0, {}, kFailsLevel},
};

TEST(FormSelection, ChoosesOrRefusesEachCase)
{
    for (const SChoiceCase& row : kChoices) {
        CProgram program;
        const uint32_t destinations = GetDestinationCount(ToNumber(row.Instruction));
        const uint32_t operands = GetDecodedOperandCount(ToNumber(row.Instruction));
        // The decoded operand count includes the destinations, so the sources are the difference.
        // For an add that is 3 - 1 = 2.
        AddInstructions(program, row.Instruction, row.Times, destinations, operands - destinations);
        // AddInstructions leaves the program open, so a row with Times 3 ends up with 4 records.
        program.Add(Opcode::Ret);
        try {
            const CodeGenMode mode =
                SelectCodeGenMode(program.Data(), program.Count(), row.Width, row.Level, row.Facts);
            // Reaching this line means nothing was thrown, so a row that expects a failure is
            // caught here. The catch below covers the opposite case: an unexpected throw has its
            // code compared with 0.
            EXPECT_EQ(row.Failure, 0) << row.Name;
            EXPECT_EQ(mode, row.Expected) << row.Name << ": kind " << mode.Kind << ", width " << mode.Width;
        } catch (const BriskException& exception) {
            EXPECT_EQ(exception.Code(), row.Failure) << row.Name;
        }
    }
}

TEST(FormSelection, WeighsPartialMasksAndSingleComponents)
{
    // mov r0.x, r1.y; ret: one partial mask of a register that is no output, one selected y.
    CProgram program;
    program.Add(Opcode::Mov, {Masked(OperandType::Temp, 0, kX), Selected(OperandType::Temp, 1, 1)});
    program.Add(Opcode::Ret);
    FormAnalysis analysis(program.Data(), program.Count(), 2);
    // The cost is averaged over both records, the ret included: (0.62 + 0.3) / 2 = 0.46. The
    // tolerance is needed because these decimal fractions have no exact binary form.
    EXPECT_NEAR(analysis.ScalarCost(), (2 * 0.31 + 0.3) / 2, 1e-6);
    // 0.05 + 0.1 + 0.16 = 0.31, below the scalar 0.46. The weight 0.5 is one operand out of the
    // program's two.
    EXPECT_NEAR(analysis.PackedCost(), 0.5 * 0.1 + 0.5 * 0.2 + 2 * 0.16 / 2, 1e-6);
    // Neither the mov nor the ret counts as float arithmetic, so the score stays at zero.
    EXPECT_EQ(analysis.WideScore(), 0);

    // The same move into an output weighs less, and a dot product adds its own cost.
    CProgram output;
    output.Add(Opcode::Mov, {Masked(OperandType::Output, 0, kX), Selected(OperandType::Temp, 1, 0)});
    output.Add(Opcode::Dp3, {Masked(OperandType::Temp, 0, kXyzw), Swizzled(OperandType::Temp, 1, 1, 0, 2, 3),
                             Swizzled(OperandType::Temp, 1, 0, 1, 2, 3)});
    // No ret is added to this program, so the two records are the mov and the dp3.
    FormAnalysis outputAnalysis(output.Data(), output.Count(), 1);
    // The mov has 2 operands and the dp3 has 3, so one operand now weighs 1 / 5 = 0.2. The sum is
    // 0.04 for the operands plus 0.52 / 2 = 0.26 for the instructions, 0.30 in all.
    EXPECT_NEAR(outputAnalysis.PackedCost(), 0.2 * 0.05 + 0.2 * 0.1 + 0.2 * 0.05 + (2 * 0.16 + 0.2) / 2, 1e-6);
    // dp3 is float arithmetic: (1 - 0) / 2 of the program, times 1000.
    EXPECT_EQ(outputAnalysis.WideScore(), 500);
}

} // namespace
