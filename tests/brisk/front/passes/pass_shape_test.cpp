// The shapes the record passes leave, one pass at a time: which records stay, go, move or are made.
#include "brisk/front/bytecode_parser.h"
#include "brisk/front/compile_stages.h"
#include "brisk/front/shader_listing.h"
#include "host/shader/assembler.h"
#include "tests/brisk/front/passes/pass_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace WGFShaderCompiler;
using namespace PassTesting;
using enum Opcode;
namespace Ref = Host::Shader;

// Puts one small vertex program per row through a single pass and compares the opcodes that come
// out with the row's list. ShapeCases builds the rows, the suite instantiation turns each row into
// a test named after it, and the test body takes the row's text through the assembler, the parser
// and PrepareInstructions to the pass. Operands are not compared, so a row pins the number and
// order of records and not what they read or write. The text follows a common header that declares
// o1 and eight temps, so a row may use r0 to r7 and no other temps.
struct SShapeCase {
    const char* Name;
    std::string Code;
    PassFunction Pass;
    std::vector<Opcode> Expected;
};

// Joins the copies with nothing between them, so the text must end in its own semicolon, as `mov
// r3, r1;` does. Zero times gives an empty string.
std::string Repeat(const std::string& text, uint32_t times)
{
    std::string repeated;
    for (uint32_t time = 0; time < times; ++time) {
        repeated += text;
    }
    return repeated;
}

// The rows stand in groups by pass, and most groups pair a program the pass changes with a close
// neighbour it must leave alone. When a pass gets a new limit or condition, both sides of it
// belong here.
std::vector<SShapeCase> ShapeCases()
{
    // Adapt looks at the function's parameters, so passes with and without the declarations
    // argument fit the same field. A ret before a label has to survive this pass because it ends
    // the main program; without it control would run on into the subroutine.
    const PassFunction remove = Adapt(RemoveEmptyConstructs);
    // One movc can replace an if / else only when both moves write the same components: xy with xy
    // folds, xy with x does not. A move that overwrites the tested r0.x blocks the change, since a
    // later conditional move would test the new value.
    const PassFunction moves = Adapt(FormConditionalMoves);
    // Works in place: the first of the three records takes the condition and the other two become
    // nops, so `loop; if_z; break; endif; endloop; ret` has six records before and after.
    const PassFunction contract = Adapt(ContractConditionalJumps);
    // An expanded callc becomes if, call, endif. In the row the callc directly after the outer if
    // stays, while the one after the inner endif expands although the outer if is still open.
    const PassFunction calls = Adapt(ExpandConditionalCalls);
    // Needs a counter whose start is known from a mov. From 19 the unrolled program would have 40
    // records (the mov, 19 pairs of mul and iadd, the ret) against the 7 it has now, so the loop
    // stays.
    const PassFunction counter = Adapt(UnrollCounterLoops);
    // The compare is kept in each pass of the loop and once more at the end: with r1.x going 0, 1,
    // 2, 3, 4 it runs five times for four bodies, and r2.x ends up as the loop would have left it.
    const PassFunction compare = Adapt(UnrollCompareLoops);
    // The records before the breakc are copied in front of the loop and again to its end, so the
    // loop starts with its exit test. A continue would jump to that test past the copies at the
    // end, which is why such a loop must stay as it is.
    const PassFunction rotate = Adapt(RotateLoops);
    // Records are copied into both branches, and an else is made when there is none, so they still
    // run whichever way the if goes. A record that writes the tested r0.x has to stay in front of
    // the if, which reads it.
    const PassFunction motion = Adapt(MoveCodeIntoBranches);
    // The underscore is there because `inline` is a keyword. In a body with a barrier, a top-level
    // retc becomes an if around what follows it, so two of them give two nested ifs that both
    // close at the end, as the row with `sync_g_t` shows.
    const PassFunction inline_ = Adapt(InlineSubroutines);
    // Tests before the body and counts down, so a start of 3 runs the body for 3, 2 and 1 and
    // leaves at 0: three pairs of mul and iadd.
    const std::string counterLoop = "loop; breakc_z r0.x; mul r1, r1, r2; iadd r0.x, r0.x, l(-1); endloop;";
    return {
        {"empty if blocks go", "mov r0, l(1); if_nz r0.x; else; endif; if_z r0.x; endif; ret", remove, {Mov, Ret}},
        {"an inner empty if goes, the outer stays",
         "if_nz r0.x; if_nz r0.y; endif; endif; ret",
         remove,
         {If, EndIf, Ret}},
        {"a loop that breaks at once goes with its nested loops",
         "loop; break; loop; breakc_nz r0.x; endloop; endloop; mov r1, l(0); ret",
         remove,
         {Mov, Ret}},
        {"what stands before a switch's first case goes",
         "switch r0.x; mov r1, l(1); case l(0); mov r1, l(2); break; endswitch; ret",
         remove,
         {Switch, Case, Mov, Break, EndSwitch, Ret}},
        {"a switch of only a nested switch goes",
         "switch r0.x; switch r0.y; case l(0); break; endswitch; endswitch; ret",
         remove,
         {Ret}},
        {"repeated rets become one; a ret before a label stays",
         "mov r0, l(1); ret; ret; ret; label l0; ret",
         remove,
         {Mov, Ret, Label, Ret}},
        {"if / else of moves to the same place",
         "if_nz r0.x; mov r1.xy, r2; else; mov r1.xy, r3; endif; ret",
         moves,
         {MovC, Ret}},
        {"if / else of moves to different masks",
         "if_nz r0.x; mov r1.xy, r2; else; mov r1.x, r3; endif; ret",
         moves,
         {If, Mov, Else, Mov, EndIf, Ret}},
        {"a move to an output stays in its if", "if_nz r0.x; mov o1, r2; endif; ret", moves, {If, Mov, EndIf, Ret}},
        {"a move that writes the condition stays",
         "if_nz r0.x; mov r0.x, r5.x; mov r2, r0; endif; ret",
         moves,
         {If, Mov, Mov, EndIf, Ret}},
        {"if / break / endif contracts",
         "loop; if_z r0.x; break; endif; endloop; ret",
         contract,
         {Loop, BreakC, Nop, Nop, EndLoop, Ret}},
        {"if / call / endif contracts",
         "if_nz r0.x; call l2; endif; ret; label l2; ret",
         contract,
         {CallC, Nop, Nop, Ret, Label, Ret}},
        {"if / mul / break / endif stays",
         "loop; if_z r0.x; mul r1, r1, r1; break; endif; endloop; ret",
         contract,
         {Loop, If, Mul, Break, EndIf, EndLoop, Ret}},
        {"callc outside an if expands, inside one stays",
         "if_nz r1.x; callc_nz r0.x, l0; if_nz r1.y; endif; callc_z r0.y, l0; endif; ret; label l0; ret",
         calls,
         {If, CallC, If, EndIf, If, Call, EndIf, EndIf, Ret, Label, Ret}},
        {"a counter loop of three passes",
         "mov r0.x, l(3);" + counterLoop + "ret",
         counter,
         {Mov, Mul, IAdd, Mul, IAdd, Mul, IAdd, Ret}},
        {"a counter of 20 stays a loop",
         "mov r0.x, l(20);" + counterLoop + "ret",
         counter,
         {Mov, Loop, BreakC, Mul, IAdd, EndLoop, Ret}},
        {"19 passes would grow the program past three times",
         "mov r0.x, l(19);" + counterLoop + "ret",
         counter,
         {Mov, Loop, BreakC, Mul, IAdd, EndLoop, Ret}},
        {"a breakc_nz counter that is not zero leaves at once",
         "mov r0.x, l(3); loop; mul r1, r1, r2; breakc_nz r0.x; iadd r0.x, r0.x, l(-1); endloop; ret",
         counter,
         {Mov, Mul, Ret}},
        {"a compare loop of four passes",
         "mov r1.x, l(0); loop; ige r2.x, r1.x, l(4); breakc_nz r2.x; mul r3, r3, r3; iadd r1.x, r1.x, l(1);"
         "endloop; ret",
         compare,
         {Mov, IGe, Mul, IAdd, IGe, Mul, IAdd, IGe, Mul, IAdd, IGe, Mul, IAdd, IGe, Ret}},
        {"a loop with an if block stays",
         "mov r1.x, l(0); loop; ige r2.x, r1.x, l(4); breakc_nz r2.x; if_nz r0.x; mul r3, r3, r3; endif;"
         "iadd r1.x, r1.x, l(1); endloop; ret",
         compare,
         {Mov, Loop, IGe, BreakC, If, Mul, EndIf, IAdd, EndLoop, Ret}},
        {"a loop starting with straight-line code rotates",
         "loop; mul r1, r1, r1; add r2, r2, r2; breakc_nz r0.x; mov r3, r1; endloop; ret",
         rotate,
         {Mul, Add, Loop, BreakC, Mov, Mul, Add, EndLoop, Ret}},
        {"a loop with a continue does not rotate",
         "loop; mul r1, r1, r1; breakc_nz r0.x; continuec_z r0.y; mov r3, r1; endloop; ret",
         rotate,
         {Loop, Mul, BreakC, ContinueC, Mov, EndLoop, Ret}},
        {"a loop ending in endif does not rotate",
         "loop; mul r1, r1, r1; breakc_nz r0.x; if_nz r0.y; mov r3, r1; endif; endloop; ret",
         rotate,
         {Loop, Mul, BreakC, If, Mov, EndIf, EndLoop, Ret}},
        {"code after endif moves into both branches",
         "if_nz r0.x; mov r1, r2; endif; mov r3, r1; mov r4, r3; ret",
         motion,
         {If, Mov, Mov, Mov, Else, Mov, Mov, EndIf, Ret}},
        {"ten records after a one-record branch stay",
         "if_nz r0.x; mov r1, r2; endif;" + Repeat("mov r3, r1;", 10) + "ret", motion,
         std::vector<Opcode>{If, Mov, EndIf, Mov, Mov, Mov, Mov, Mov, Mov, Mov, Mov, Mov, Mov, Ret}},
        {"independent records sink into both branches",
         "mul r1, r2, r3; add r4, r5, r6; if_nz r0.x; mov r7, l(1); endif; ret",
         motion,
         {If, Mul, Add, Mov, Else, Mul, Add, EndIf, Ret}},
        {"a record that writes the condition stays",
         "mov r0.x, r7.x; if_nz r0.x; mov r7, l(1); endif; ret",
         motion,
         {Mov, If, Mov, EndIf, Ret}},
        {"a subroutine is inlined and removed",
         "call l0; ret; label l0; mul r1, r1, r1; add r2, r2, r2; ret",
         inline_,
         {Mul, Add, Ret}},
        {"a subroutine with a retc stays; what it calls is inlined into it",
         "call l0; ret; label l0; retc_nz r0.x; call l1; ret; label l1; mul r1, r1, r1; ret",
         inline_,
         {Call, Ret, Label, RetC, Mul, Ret}},
        {"a subroutine with a barrier has its top-level retc turned into an if around the rest, and is inlined",
         "call l0; ret; label l0; sync_g_t; retc_nz r0.x; mul r1, r1, r1; retc_z r0.y; add r2, r2, r2; ret",
         inline_,
         {Sync, If, Mul, If, Add, EndIf, EndIf, Ret}},
        {"a subroutine with a barrier and a retc inside an if stays",
         "call l0; ret; label l0; sync_g_t; if_nz r0.y; retc_nz r0.x; endif; mul r1, r1, r1; ret",
         inline_,
         {Call, Ret, Label, Sync, If, RetC, EndIf, Mul, Ret}},
        {"a subroutine reached only through callc stays",
         "callc_nz r0.x, l0; ret; label l0; mul r1, r1, r1; ret",
         inline_,
         {CallC, Ret, Label, Mul, Ret}},
    };
}

class PassShape : public testing::TestWithParam<SShapeCase> {};

TEST_P(PassShape, LeavesTheRecordsItShould)
{
    const SShapeCase& row = GetParam();
    const Ref::SShader shader = Ref::Assemble("vs_5_0; dcl_output o1.xyzw; dcl_temps 8;" + row.Code);
    DUDI::CBytecodeParser parser;
    uint32_t count = 0;
    // ASSERT and not EXPECT, because the steps below read the parser's records and count.
    ASSERT_EQ(parser.Parse(shader.Tokens.data(), static_cast<uint32_t>(shader.Tokens.size()), &count), DUDI::kParseOk);
    const auto compiler = std::make_unique<CShaderCompiler>(nullptr, nullptr);
    uint32_t declarations = 0;
    // The declarations leave the list here, which is why the expected opcodes begin with the first
    // instruction and never name a dcl.
    CWorkingRecords records =
        PrepareInstructions(*compiler, ToNumber(ShaderStage::Vertex), parser.GetRecords(), count, declarations);
    // The pass may return another array and count; `records` takes both over, so nothing read from
    // it before this call may be used afterwards.
    records.Run(*compiler, row.Pass);
    std::vector<Opcode> opcodes;
    for (uint32_t index = 0; index < records.Count(); ++index) {
        opcodes.push_back(static_cast<Opcode>(records[index].Opcode));
    }
    // Compares the whole list, so a record too many at the end fails as surely as a missing one.
    EXPECT_EQ(opcodes, row.Expected) << records.Listing();
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique. `if
// / break / endif contracts` becomes `if___break___endif_contracts`, so two rows must differ in
// more than punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, PassShape, testing::ValuesIn(ShapeCases()), [](const auto& info) {
    std::string name;
    for (const char* c = info.param.Name; *c; ++c) {
        // The cast matters because isalnum is undefined for negative values, which a plain char
        // can hold.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
});

} // namespace
