// Hand-written programs for each rewrite the passes make: every one must compute what it did before, checked by the
// reference interpreter after each pass, and the pass named in its row must have changed it (or, for a form that
// must be refused, left it alone).
#include "host/shader/generator.h"
#include "tests/brisk/front/passes/pass_harness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace PassTesting;
namespace Ref = Host::Shader;

constexpr const char* kVertexHeader =
    "vs_5_0; dcl_input v0.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 10;";
constexpr const char* kComputeHeader = "cs_5_0; dcl_uav_raw u0; dcl_thread_group 1, 1, 1; dcl_temps 10;";

struct SMeaningCase {
    const char* Name;
    const char* Header;
    const char* Code;
    const char* Pass;     // the pass that must act on the program
    bool PassActs = true; // false: the pass must leave the program as it is
};

// A counter that the output makes visible: each case accumulates into r9 and ends by writing it.
const SMeaningCase kCases[] = {
    // Counter loops.
    {"counter down from 3 with breakc_z", kVertexHeader,
     "mov r0.x, l(3); loop; breakc_z r0.x; iadd r9.x, r9.x, l(5); iadd r0.x, r0.x, l(-1); endloop;"
     "mov o0, r9; mov o1, r0",
     "UnrollCounterLoops"},
    {"counter with breakc_nz that leaves at once", kVertexHeader,
     "mov r0.x, l(2); loop; iadd r9.x, r9.x, l(7); breakc_nz r0.x; iadd r9.y, r9.y, l(1); endloop; mov o0, r9",
     "UnrollCounterLoops"},
    {"counter stepped before and after its test", kVertexHeader,
     "mov r0.x, l(7); loop; iadd r0.x, r0.x, l(-1); breakc_z r0.x; iadd r9.x, r9.x, r0.x; iadd r0.x, r0.x, l(-1);"
     "endloop; mov o0, r9; mov o1, r0",
     "UnrollCounterLoops"},
    // A counter whose tested component y is the old x: the step of y is not y's own.
    {"two-component counter whose y steps from x", kVertexHeader,
     "mov r0.xy, l(1, 3, 0, 0); loop; breakc_z r0.y; iadd r9.x, r9.x, l(1); iadd r0.xy, r0.yxyy, l(-1, -1, 0, 0);"
     "endloop; mov o0, r9; mov o1, r0",
     "UnrollCounterLoops", false},
    // uaddc's second destination, the carry, is the counter.
    {"counter written as a second destination", kVertexHeader,
     "mov r0.x, l(3); loop; breakc_z r0.x; iadd r9.x, r9.x, l(1); iadd r0.x, r0.x, l(-1);"
     "uaddc r5.x, r0.x, r0.x, l(0); endloop; mov o0, r9; mov o1, r0",
     "UnrollCounterLoops", false},
    // The loop's counter is set by each caller; the walk back must not cross into the main program.
    {"counter set before a call, in another function", kVertexHeader,
     "mov r0.x, l(2); call l0; mov r0.x, l(7); mov o0, r9; ret;"
     "label l0; retc_nz r8.x; loop; breakc_z r0.x; iadd r9.x, r9.x, l(1); iadd r0.x, r0.x, l(-1); endloop; ret",
     "UnrollCounterLoops", false},
    {"counter set in the other branch", kVertexHeader,
     "mov r0.x, l(2); if_nz v0.x; mov r0.x, l(5); else; loop; breakc_z r0.x; iadd r9.x, r9.x, l(1);"
     "iadd r0.x, r0.x, l(-1); endloop; endif; mov o0, r9",
     "UnrollCounterLoops", false},
    {"counter stepped in a loop inside the loop", kVertexHeader,
     "mov r0.x, l(4); mov r1.x, l(0); loop; breakc_z r0.x; iadd r9.x, r9.x, l(1); loop; ige r2.x, r1.x, l(2);"
     "breakc_nz r2.x; iadd r1.x, r1.x, l(1); iadd r0.x, r0.x, l(-1); endloop; mov r1.x, l(0); endloop;"
     "mov o0, r9; mov o1, r0",
     "UnrollCounterLoops", false},
    // Compare loops, each comparison and test.
    {"ige counter-first, breakc_nz", kVertexHeader,
     "mov r1.x, l(0); loop; ige r2.x, r1.x, l(4); breakc_nz r2.x; iadd r9.x, r9.x, r1.x; iadd r1.x, r1.x, l(1);"
     "endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops"},
    {"ilt counter-first, breakc_z", kVertexHeader,
     "mov r1.x, l(0); loop; ilt r2.x, r1.x, l(4); breakc_z r2.x; iadd r9.x, r9.x, r1.x; iadd r1.x, r1.x, l(1);"
     "endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops"},
    {"ieq with a step of 3", kVertexHeader,
     "mov r1.x, l(1); loop; ieq r2.x, r1.x, l(13); breakc_nz r2.x; iadd r9.x, r9.x, r1.x; iadd r1.x, r1.x, l(3);"
     "endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops"},
    {"ine counting down", kVertexHeader,
     "mov r1.x, l(5); loop; ine r2.x, r1.x, l(0); breakc_z r2.x; iadd r9.x, r9.x, r1.x; iadd r1.x, r1.x, l(-1);"
     "endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops"},
    // Immediate first: 5 < i leaves, i = 0, 2, 4, 6 passes three times.
    {"ilt immediate-first, breakc_nz", kVertexHeader,
     "mov r1.x, l(0); loop; ilt r2.x, l(5), r1.x; breakc_nz r2.x; iadd r9.x, r9.x, l(1); iadd r1.x, r1.x, l(2);"
     "endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops"},
    {"ige immediate-first, breakc_z", kVertexHeader,
     "mov r1.x, l(0); loop; ige r2.x, l(5), r1.x; breakc_z r2.x; iadd r9.x, r9.x, l(1); iadd r1.x, r1.x, l(2);"
     "endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops"},
    {"ilt immediate-first against the largest integer", kVertexHeader,
     "mov r1.x, l(0); loop; ilt r2.x, l(0x7fffffff), r1.x; breakc_z r2.x; iadd r9.x, r9.x, l(1);"
     "iadd r1.x, r1.x, l(1); endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops", false},
    // The comparison of y reads the counter's y, which is not the one that steps.
    {"comparison of y against a two-component counter", kVertexHeader,
     "mov r1.xy, l(0, 10, 0, 0); loop; ilt r2.xy, r1.xyxx, l(100, 3, 0, 0); breakc_z r2.y;"
     "iadd r9.x, r9.x, l(1); iadd r1.x, r1.x, l(1); endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops"},
    {"counter stepped in an if block before the loop", kVertexHeader,
     "mov r1.x, l(0); if_nz v0.x; iadd r1.x, r1.x, l(2); endif; loop; ige r2.x, r1.x, l(4); breakc_nz r2.x;"
     "iadd r9.x, r9.x, l(1); iadd r1.x, r1.x, l(1); endloop; mov o0, r9; mov o1, r1",
     "UnrollCompareLoops", false},
    // while (i++ < 4) store: the counter ends at 5, which the store after the loop shows.
    {"store-only loop whose counter steps after its comparison", kComputeHeader,
     "mov r0.x, l(0); loop; ilt r1.x, r0.x, l(4); iadd r0.x, r0.x, l(1); breakc_z r1.x;"
     "store_raw u0.x, l(0), l(7); endloop; store_raw u0.x, l(4), r0.x; store_raw u0.x, l(8), r1.x",
     "UnrollCompareLoops"},
    {"store-only loop of many passes", kComputeHeader,
     "mov r0.x, l(0); loop; ige r1.x, r0.x, l(1000); breakc_nz r1.x; store_raw u0.x, l(0), l(9);"
     "iadd r0.x, r0.x, l(1); endloop; store_raw u0.x, l(4), r0.x; store_raw u0.x, l(8), r1.x",
     "UnrollCompareLoops"},
    // Rotation: the counter comes from the input, so no unrolling stands in the way.
    {"loop rotated to start at its breakc", kVertexHeader,
     "ftoi r0.x, v0.x; and r0.x, r0.x, l(7); loop; iadd r1.x, r1.x, l(1); ige r2.x, r1.x, r0.x; breakc_nz r2.x;"
     "iadd r9.x, r9.x, r1.x; endloop; mov o0, r9",
     "RotateLoops"},
    // Conditional moves.
    {"if / else of two moves becomes movc", kVertexHeader,
     "ftoi r0.x, v0.x; if_nz r0.x; mov r1.xy, l(1, 2, 0, 0); else; mov r1.xy, l(3, 4, 0, 0); endif; mov o0, r1",
     "FormConditionalMoves"},
    {"if of one move becomes movc of the old value", kVertexHeader,
     "mov r1, l(5, 6, 7, 8); ftoi r0.x, v0.x; if_z r0.x; mov r1.xz, l(1, 2, 3, 4); endif; mov o0, r1",
     "FormConditionalMoves"},
    {"moves to two elements of an indexable temp stay apart", kVertexHeader,
     "dcl_indexableTemp x0[2], 4; mov x0[0], l(0); mov x0[1], l(0); mov r0.x, l(0); mov r1.x, l(1);"
     "ftoi r2.x, v0.x; and r2.x, r2.x, l(0);"
     "if_nz r2.x; mov x0[r0.x].x, l(1); else; mov x0[r1.x].x, l(2); endif; mov o0, x0[0]; mov o1, x0[1]",
     "FormConditionalMoves", false},
    // Code motion.
    {"code after endif moves into both branches", kVertexHeader,
     "ftoi r0.x, v0.x; if_nz r0.x; iadd r1.x, r1.x, l(1); endif; iadd r2.x, r1.x, l(3); imul null, r3.x, r2.x, l(5);"
     "mov o0, r2; mov o1, r3",
     "MoveCodeIntoBranches"},
    {"independent code sinks into both branches", kVertexHeader,
     "ftoi r0.x, v0.y; mul r1, v0, v0; add r4, v0, l(1.0, 1.0, 1.0, 1.0); if_nz r0.x;"
     "add r5, r1, l(0.5, 0.5, 0.5, 0.5); else; add r5, r4, r1; endif; mov o0, r5; mov o1, r4",
     "MoveCodeIntoBranches"},
    // The store must stay before the load that stays in front of the `if`.
    {"a store does not sink past a load of the same memory", kComputeHeader,
     "mov r1.x, l(5); store_raw u0.x, l(0), r1.x; ld_raw r2.x, l(0), u0.xxxx; if_nz r2.x; iadd r3.x, r3.x, l(1); endif;"
     "store_raw u0.x, l(4), r3.x",
     "MoveCodeIntoBranches"},
    // The buffer that a register names is read before the register is written again, as class-instance data is.
    {"a read of a buffer that a register names does not sink past a write of the register", kVertexHeader,
     "dcl_constantbuffer cb0[2], dynamicIndexed; dcl_constantbuffer cb1[2], dynamicIndexed; mov r2.x, l(1);"
     "mov r3, cb[r2.x + 0][1]; mul r4, v0, v0; ftoi r2.x, v0.x; if_nz r2.x; iadd r9, r9, r3; else; add r9, r4, r3;"
     "endif; mov o0, r9",
     "MoveCodeIntoBranches"},
    // Calls.
    {"a subroutine is inlined", kVertexHeader,
     "mov r1.x, l(2); call l0; call l0; mov o0, r9; ret; label l0; iadd r9.x, r9.x, r1.x; ret", "InlineSubroutines"},
    {"conditional calls and returns in nested subroutines", kVertexHeader,
     "ftoi r0.x, v0.x; callc_nz r0.x, l1; call l1; mov o0, r9; ret; label l1; call l2; retc_z r0.x;"
     "iadd r9.x, r9.x, l(1); ret; label l2; iadd r9.y, r9.y, l(1); ret",
     "InlineSubroutines"},
};

class PassCases : public testing::TestWithParam<SMeaningCase> {};

TEST_P(PassCases, KeepTheirMeaning)
{
    const SMeaningCase& row = GetParam();
    Ref::SGeneratedProgram program;
    program.Text = std::string(row.Header) + row.Code;
    program.Resources.UnorderedBuffers[0].Words.assign(4, 0);
    for (uint32_t buffer = 0; buffer < 2; ++buffer) {
        program.Resources.ConstantBuffers[buffer] = {{buffer, 1, 2, 3}, {10 + buffer, 11, 12, 13}};
    }
    program.Groups = {1, 1, 1};
    ChangeCounts changes;
    ASSERT_TRUE(CheckMeaning(program, row.Name, changes));
    EXPECT_EQ(changes[row.Pass] != 0, row.PassActs) << row.Pass;
}

INSTANTIATE_TEST_SUITE_P(Rows, PassCases, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.Name; *c; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
});

} // namespace
