// What the passes do to chosen programs, and what they must not do.
#include "host/shader/arithmetic.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/il/builder.h"
#include "orrin3d/shaders/il/printer.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "tests/orrin3d/compiler/passes/shader_runs.h"

#include <gmock/gmock.h>

namespace Tests {
namespace {

using namespace Orrin3D;
using enum ILOpcode;
using Host::Shader::Floats;
using testing::HasSubstr;

// r0 starts as small integers that differ between the vertices, r1 and r2 as floats.
const std::string kHead =
    R"(vs_5_0; dcl_constantbuffer cb0[64], dynamicIndexed; dcl_constantbuffer cb1[8], dynamicIndexed
    dcl_resource_structured t0, 16; dcl_input v0; dcl_input v1; dcl_output o0; dcl_output o1; dcl_output o2; dcl_temps 5
    dcl_indexableTemp x0[4], 4; dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3
    dcl_function_table ft0 = {fb0}; dcl_function_table ft1 = {fb1}; dcl_function_table ft2 = {fb2}
    dcl_function_table ft3 = {fb3}; dcl_function_table ft4 = {fb3}
    dcl_interface_dynamicindexed fp0[3][1] = {ft0, ft1, ft2}; dcl_interface_dynamicindexed fp3[2][1] = {ft3, ft4}
    and r0, v1, l(1, 1, 3, 3); mov r1, v0; mov r2, v0.wxyz
)";

SResources Resources()
{
    SResources resources = Host::Shader::Generate({}).Resources;
    // Carries on from the generated cb0, which is taken to hold eight vectors, so that cb0[9] is
    // (9, 4.5, 3, -9) and a wrong element shows by its value.
    for (uint32_t i = 8; i < 64; ++i) {
        resources.ConstantBuffers[0].push_back(Floats(float(i), float(i) / 2, 3, -float(i)));
    }
    // Two structures of 16 bytes, the stride of t0. Indexed by r0.y, which is 0 or 1, a load at
    // offset 4 gives 10 or 11.
    resources.Buffers[0].Words = {1, 10, 20, 30, 0, 11, 21, 31};
    // The leading numbers 2, 0, 1 differ from the positions in the list, so a mix-up shows. The
    // third entry holds what a program reads as this[2].
    resources.ClassInstances = {{2, {1, 2, 3, 4}}, {0, {5, 6, 7, 8}}, {1, {9, 10, 11, 12}}, {4}, {3}};
    return resources;
}

struct SCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Present = {}; // In the prepared program.
    std::vector<std::string> Absent = {};
};

void Check(std::initializer_list<SCase> cases, const Preparation& prepare = RyssPasses())
{
    for (const SCase& row : cases) {
        SCOPED_TRACE(row.Name);
        std::string listing;
        EXPECT_TRUE(KeepsItsMeaning(kHead + row.Text, Resources(), prepare, &listing));
        // Plain substrings: "If" also matches IfUCmp, and "Call" also matches InterfaceCall, so an
        // absent "Call" rules out both.
        for (const std::string& part : row.Present) {
            EXPECT_THAT(listing, HasSubstr(part));
        }
        for (const std::string& part : row.Absent) {
            EXPECT_THAT(listing, testing::Not(HasSubstr(part)));
        }
    }
}

// Has `count` copies of the text, each with its number for # and the next one for @.
std::string Repeat(uint32_t count, const std::string& text)
{
    std::string result;
    for (uint32_t i = 0; i < count; ++i) {
        // Repeat(2, "label l#; call l@; ret") makes l0 call l1 and l1 call l2. The newline added
        // below ends the last statement of a copy.
        for (char letter : text) {
            result += letter == '#'   ? std::to_string(i)
                      : letter == '@' ? std::to_string(i + 1)
                                      : std::string(1, letter);
        }
        result += '\n';
    }
    return result;
}

// Completes an entry function that lacks its final semicolon. The bodies do not commute, so the
// result shows which ran and in what order: from 1, fb0 then fb1 gives 77, the reverse 17. fb3
// takes no tail, which ends a chain of calls through fp3.
std::string Bodies(const std::string& end0, const std::string& end1, const std::string& end2)
{
    return "; mov o1, r0; ret; label fb0; iadd r0, r0, l(10); " + end0 + "; ret; label fb1; imul null, r0, r0, l(7); " +
           end1 + "; ret; label fb2; not r0, r0; " + end2 + "; ret; label fb3; imad r0, r0, l(3), l(1); ret";
}

TEST(Passes, CombineInstructions)
{
    // The second load replaces its own index by 10 or 11. These two can merge, but a third load
    // indexed by r0.y then reads past the two structures, where the old index would give 20 or 21.
    const std::string load = "ld_structured r0.x, r0.y, l(0), t0.xxxx; ld_structured r0.y, r0.y, l(4), t0.xxxx; ";
    // The first row moves -|x| onto the factors, since |a * b| is |a| * |b|. In the next two the
    // addend depends on the product, as r1.x in channel y or as the index 0 that picks cb0[8], so
    // a fused instruction would read the old value. The second exp of an exp likewise needs the
    // first one's result.
    Check({
        {"mad", "mul r1.xy, r2, v0; add r1.xy, r2, -|r1.xyyy|; mov o0, r1", {"Mad r1.xy, -|r2|, |v0|, r2"}},
        {"addend reads the product", "mul r1.xy, r2, v0; add r1.xy, r1.xyyy, r1.zxxx; mov o0, r1", {}, {"Mad"}},
        {"addend indexed by the product", "mul r0.x, |r1.x|, l(0.0); "
                                          "add r0.x, r0.x, cb0[r0.x + 8].x; mov o0, r0.x"},
        {"product in an array", "mov r0, v0; mul x0[1], r2, v0; add x0[2], r0, r1; add o0, x0[1], x0[2]"},
        {"literal condition", "movc r1, l(0), r1, r2; movc r2.x, l(5), r2.x, r1.y; add o0, r1, r2", {}, {"MovC"}},
        {"mixed literal condition", "movc r1, l(1, 0, 0, 0), r1, r2; mov o0, r1"},
        {"exp", "exp r2.x, r1.x; exp r2.y, r1.z; mov o2, r2", {"Exp r2.xy, r1.xzzw"}},
        {"exp of an exp", "frc r1, r1; exp r1.x, r1.y; exp r1.y, r1.x; mov o2, r1"},
        {"loads", load + "mov o1, r0", {"LdStructured r0.xy"}},
        {"load over its index", load + "ld_structured r0.z, r0.y, l(8), t0.xxxx; mov o1, r0"},
    });
}

TEST(Passes, UnrollLoops)
{
    // r0 grows by 1 in each pass, so o1 shows how many ran.
    const std::string count = "iadd r0, r0, l(1); ", out = "endloop; mov o1, r0; mov o0, r1";
    const auto floats = [&](const std::string& test, const std::string& step) {
        return "mov r3.x, l(0.0); loop; " + test + "; breakc_nz r3.y; " + count + "add r3.x, r3.x, l(" + step + "); " +
               out;
    };
    // Leaves the loop open after a test that admits r3.x as 0, 1 and 2. A row must step r3.x and
    // close the loop with `out`.
    const std::string upTo3 = "mov r3.x, l(0); loop; ige r3.y, r3.x, l(3); breakc_nz r3.y; ",
                      step = "iadd r3.x, r3.x, l(1); ";
    // The number of passes must be what stepping the counter gives. Quarters up to and including
    // 1.0 take five passes; up to 1000.0 they take 4001, and the loop stays. 0.1 is inexact in
    // binary, so dividing the bound by the step could miscount. The step 0x70000000 wraps and
    // meets the bound after nine passes, where a division suggests three. Where r3 goes to o2, the
    // counter's final value matters too.
    Check({
        {"indices",
         upTo3 + "add r1, r1, cb0[r3.x + 1]; " + step + "udiv r4.x, null, r3.x, l(2); add r1, r1, cb0[r4.x + 9]; " +
             out,
         {},
         {"Loop", "cb0["}},
        {"inclusive floats", floats("lt r3.y, l(1.0), r3.x", "0.25"), {}, {"Loop"}},
        {"floats that round", floats("ge r3.y, r3.x, l(10.0)", "0.1") + "; " + floats("ge r3.y, r3.x, l(2.0)", "0.04")},
        {"too many floats", floats("lt r3.y, l(1000.0), r3.x", "0.25"), {"Loop"}},
        {"no pass", "mov r3.x, l(3); loop; ige r3.y, r3.x, l(3); breakc_nz r3.y; " + count + step + out, {}, {"Loop"}},
        {"counter that wraps", "mov r3.x, l(0); loop; uge r3.y, r3.x, l(0xF0000000); breakc_nz r3.y; " + count +
                                   "iadd r3.x, r3.x, l(0x70000000); " + out},
        {"nested",
         upTo3 + "mov r4.x, l(0); loop; ilt r4.y, r4.x, l(2); breakc_z r4.y; " + count +
             "iadd r4.x, r4.x, l(1); endloop; " + step + out,
         {},
         {"Loop"}},
        {"continue in a switch",
         upTo3 + step + "switch r0.x; case l(1); continue; default; break; endswitch; " + count + out},
        {"callee steps the counter", upTo3 + "call l0; " + step + out + "; ret; label l0; " + count + step + "ret"},
        {"one pass", "loop; " + count + "break; not r0, r0; " + out, {}, {"Loop", "Not"}},
        {"counter read after the loop", upTo3 + count + step + out + "; mov o2, r3", {}, {"Loop"}},
        {"float counter read after the loop", floats("lt r3.y, l(1.0), r3.x", "0.25") + "; mov o2, r3", {}, {"Loop"}},
        {"counter stepped twice", upTo3 + count + step + step + out + "; mov o2, r3"},
        {"second exit", upTo3 + count + "ieq r3.z, r0.x, l(2); breakc_nz r3.z; " + step + out + "; mov o2, r3"},
    });
}

TEST(Passes, DecideBranches)
{
    // A listing that lacks one of the two literals shows that the branch was decided.
    const std::string test = "if_nz r0.x; mov o1, l(1); else; mov o1, l(2); endif; ";
    const std::string clear = "mov r0.x, l(0)";
    // What is known of r0.x holds until something writes it, be it in a loop or in a callee that
    // may not even be called. The swap must read both channels first: (0, 1) becomes (1, 0), while
    // one channel after the other would give (1, 1) and take the branch. The index 9000 lies
    // outside the four elements of x0, but its block is not entered, as r0.x is 0 or 1.
    Check({
        {"enclosing condition", "if_nz r0.x; " + test + "endif", {}, {"l(2)"}},
        {"chain of literals", "mov r0.y, l(3); if_nz r0.y; mov r0.x, l(0); endif; " + test, {}, {"l(1)", "If", "p0"}},
        {"cases",
         "if_z r0.x; switch r0.x; case l(1); mov o1, l(77); break; case l(0); mov o1, l(5); break; endswitch; endif",
         {},
         {"l(77)"}},
        {"swap of constants", "mov r0.xy, l(0, 1, 0, 0); mov r0.xy, r0.yxxx; if_nz r0.y; mov o1, l(1); endif"},
        {"write in a loop", "if_nz r0.x; loop; " + clear + "; breakc_z r0.x; endloop; " + test + "endif"},
        {"write in a callee", "if_nz r0.x; call l0; " + test + "endif; ret; label l0; " + clear + "; ret"},
        {"write in a conditional callee",
         "if_nz r0.x; callc_nz r0.y, l0; " + test + "endif; ret; label l0; " + clear + "; ret"},
        {"fact over an interface call", "if_z r0.x; fcall fp0[1][0]; " + test + "endif; ret" + Bodies("", "", "")},
        {"constant over an interface call", clear + "; fcall fp0[1][0]; " + test + "ret" + Bodies("", "", "")},
        {"arrays", "mov r3.x, l(1); mov x0[r3.x + 2], v1; mov o1, x0[3]", {}, {"x0"}},
        {"array element as an index", "mov x0[1].y, r0.z; mov o1, cb0[x0[1].y + 8]", {}, {"x0"}},
        {"wild index in dead code",
         "mov r3.x, l(9000); ult r3.y, r3.x, r0.x; if_nz r3.y; mov x0[r3.x + 0], v1; endif",
         {"x0[r3.x"}},
    });
}

TEST(Passes, PredicateOnlyWhatEveryTranslatorCan)
{
    const auto block = [](const std::string& body) {
        return "if_nz r0.x; " + body + "; endif; mov o0, r1; mov o1, r0";
    };
    // In the first row one arm clears the very register that was tested. The other arm stays right
    // because both follow p0 and not r0.x. Five adds lose their branch, six keep it.
    Check({
        {"both arms", block("mov r0.x, l(0); else; add r1, r1, r2"), {"(!p0) Mov", "(p0) Add"}, {"If"}},
        {"five", block(Repeat(5, "add r1, r1, r2")), {}, {"If"}},
        {"six", block(Repeat(6, "add r1, r1, r2")), {"If"}},
        // The extrema take a predicate, but a short if around them keeps its branch.
        {"extrema", block("max r1, r1, r2; imin r2, r2, r1; umax r1, r1, r2"), {"If"}, {"(!p0)"}},
        {"extrema after arithmetic", block("add r1, r1, r2; min r1, r1, r2"), {"If"}, {"(!p0)"}},
        {"frc", block("frc r1, r1"), {"If"}},
        {"bit field", block("ubfe r0, l(3), l(1), v1"), {"If"}},
        // Predicated, it would write in every channel, where the index of each points.
        {"relative destination", block("mov x0[r0.y + 1], r1"), {"If"}},
    });
}

// An If whose opcode word carries a comparison code is no plain test of its source, so it keeps its branch.
TEST(Passes, PredicateOnlyAnIfWithoutAComparisonCode)
{
    using namespace IL;
    for (const ILComparison comparison : {ILComparison::None, ILComparison::Less}) {
        SCOPED_TRACE(static_cast<int>(comparison));
        Plinth::CRef<CVertexShader> shader;
        ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model4_0, shader), Status::Success);
        shader->DeclareTemporaries(2);
        CILBuilder il(*shader);
        il.Append(SDecodedILInstruction(If, {}, {Temp(0)}).With(ILTest::NonZero).With(comparison));
        il.Op(Add, Temp(1), {Temp(1), Temp(0)});
        il.Op(EndIf);
        il.Op(Ret);
        ASSERT_EQ(il.End(), Status::Success);
        ASSERT_EQ(shader->AnalyzeInstructions(), Status::Success);
        ASSERT_EQ(BuildShaderFunctions(*shader), Status::Success);
        ASSERT_EQ(BuildCallGraph(*shader), Status::Success);
        // The pass runs alone here, so the analysis, the functions and the call graph have to be
        // made before it, in that order.
        ASSERT_EQ(PredicateShortIfBlocks(*shader, 6), Status::Success);
        const std::string listing = PreparedListing(*shader);
        EXPECT_EQ(listing.find("If") != std::string::npos, comparison != ILComparison::None) << listing;
        EXPECT_EQ(listing.find("(!p0) Add") != std::string::npos, comparison == ILComparison::None) << listing;
    }
}

TEST(Passes, LowerSwitches)
{
    // Within the passes r3.x is 3, 2, 1 and 0; the last takes case 0, the others the default with
    // the body. A continue in the body must skip the imad behind the switch, so one that ends just
    // the switch changes r0.zw.
    const auto looped = [](const std::string& body) {
        return "mov r3.x, l(4); loop; breakc_z r3.x; iadd r3.x, r3.x, l(-1); switch r3.x; case l(0); break; default; " +
               body + "; break; endswitch; imad r0.zw, r0, l(5), r3.x; endloop; mov o1, r0";
    };
    // A continue belongs to the loop, even from two switches deep. In the last row label 1 falls
    // through into the default and writes both x and y.
    Check({
        {"continue", looped("if_nz r0.x; continue; endif; continuec_z r0.y"), {}, {"Switch"}},
        {"continue through two switches",
         looped("switch r0.x; case l(1); continue; case l(0); break; endswitch; not r0.z, r0.z")},
        {"default in the middle", "switch r0.z; case l(1); mov o1.x, l(1); default; mov o1.y, l(2); break; case l(2); "
                                  "mov o1.z, l(3); endswitch"},
    });
    // The Welk passes turn a switch of one label into a compare and branch, and keep one of two
    // labels. The move of 8 behind the break must not take effect.
    Check(
        {
            {"one label", "switch r0.x; case l(1); mov o1, l(7); break; endswitch", {"IfUCmp"}, {"Switch"}},
            {"two labels", "switch r0.z; case l(1); case l(2); mov o1, l(7); break; endswitch", {"Switch"}},
            {"code behind a break", "switch v1.x; case l(1); mov o1, l(7); break; mov o1, l(8); endswitch"},
        },
        WelkPasses());
}

TEST(Passes, LowerAndInlineCalls)
{
    const std::string out = "mov o1, r0; ret; ";
    const std::string large = Repeat(300, "imad r0, r0, l(3), l(#)");
    // In the second row l0 is too long to be copied to three places, but it takes in l1, so label
    // 1 vanishes. In the third the return is met each time, so the not behind it must not touch
    // r0.
    Check({
        {"small ones",
         "call l0; callc_z r0.x, l0; " + out + "label l0; retc_nz r0.y; not r0, r0; ret",
         {},
         {"Call", "RetC"}},
        {"caller that stays",
         "call l0; call l0; call l0; " + out + "label l0; call l1; " + large + "ret; label l1; not r0, r0; ret",
         {"Call label 0"},
         {"label 1"}},
        {"return brought to the top", "call l0; " + out + "label l0; if_nz l(1); ret; endif; not r0, r0; ret"},
    });

    // The reference gives up at this depth.
    SResources resources;
    const auto recursive =
        CreateShader(kHead + "mov r0.x, l(0); call l0; " + out + "label l0; iadd r0.x, r0.x, l(1); call l0; ret",
                     RyssPasses(), resources);
    // Each call adds 1 before it calls again, so 32 means that the calls nest 32 deep and the next
    // one is passed over.
    EXPECT_EQ(RunIL(*recursive, ILForm::AsPrepared, Resources()).Outputs[0][1][0], 32u);
    for (const uint32_t depth : {31, 32}) {
        // Builds subroutines l0 to l(depth - 1), where each calls the next and the last just
        // returns.
        const std::string chain =
            Repeat(depth - 1, "label l#; call l@; ret") + "label l" + std::to_string(depth - 1) + "; ret";
        EXPECT_EQ(CreateShader(kHead + "call l0; ret; " + chain, RyssPasses(), resources)
                      ->Declarations()
                      .PassResults.CallDepthLimited,
                  depth == 32);
    }
    // Label 7 and the function bodies have no code here, so no shader may come out.
    EXPECT_FALSE(CreateShader(kHead + "call l7; ret", RyssPasses(), resources));
    EXPECT_FALSE(CreateShader(kHead + "fcall fp0[0][0]; ret", RyssPasses(), resources));
}

// A subroutine A of S instructions called three times and a larger one B of T called twice from an entry function of
// E: the program counts E + S + T; the smaller goes first, each of its inlined calls but the last adds its size less
// the cost of a call, and the last takes the subroutine's own place. With A inlined whole, E + 3S + T - 12 remain.
TEST(Passes, InlineTheSmallerSubroutinesCalledFromSeveralPlacesWhileTheProgramStaysWithinItsSize)
{
    constexpr uint32_t kCallCost = 4;
    constexpr int32_t kSmallSize = 22; // with its label and its return
    constexpr int32_t kLargeSize = 32;
    // What the program has above E + 2S + T once A is inlined whole: 22 - 3 * 4 = 10.
    constexpr int32_t kSizeWithSmallInlined = kSmallSize - 3 * static_cast<int32_t>(kCallCost);
    struct SRow {
        int32_t Spare; // the size limit against E + 2S + T, the size after the first call of A is inlined
        uint32_t SmallCallsLeft;
        uint32_t LargeCallsLeft;
    };
    const std::string text = kHead + "call l0; call l1; call l0; call l1; call l0; mov o1, r0; ret; label l0; " +
                             Repeat(20, "iadd r0.x, r0.x, l(#)") + "ret; label l1; " +
                             Repeat(30, "imad r0.x, r0.x, l(3), l(#)") + "ret";
    // The room is tested with a body's full size, before the cost of the call comes off. Spare 0
    // admits the first copy, as E + S + T plus S just fits. The program then counts E + 2S + T -
    // 4, so the next copy needs a spare of 22 - 4 = 18, and 17 leaves two calls. The third call
    // adds nothing and goes too. B needs 10 + 32 = 42 in the same way.
    for (const SRow row : {
             SRow{-1, 3, 2},
             SRow{0, 2, 2},
             SRow{kSmallSize - kCallCost - 1, 2, 2},
             SRow{kSmallSize - kCallCost, 0, 2},
             SRow{kSizeWithSmallInlined + kLargeSize - 1, 0, 2},
             SRow{kSizeWithSmallInlined + kLargeSize, 0, 0},
         }) {
        // This value matches no row, so a preparation that stops early fails the comparisons
        // below.
        uint32_t callsLeft[2] = {~0u, ~0u};
        const Preparation inline_ = [&](CShader& shader) {
            RETURN_IF_FAILED(shader.AnalyzeInstructions());
            RETURN_IF_FAILED(BuildShaderFunctions(shader));
            RETURN_IF_FAILED(BuildCallGraph(shader));
            const CShaderFunctionsMap& functions = shader.Declarations().MainFunctions;
            const CShaderFunction& entry = **functions.begin();
            // Taken before the inlining, which makes the entry function grow.
            const uint32_t e = entry.Instructions.GetInstructionCount();
            // The arithmetic of the rows rests on these two sizes.
            EXPECT_EQ(functions.Find(0)->Instructions.GetInstructionCount(), static_cast<uint32_t>(kSmallSize));
            EXPECT_EQ(functions.Find(1)->Instructions.GetInstructionCount(), static_cast<uint32_t>(kLargeSize));
            // A spare of -1 turns unsigned here and the sum wraps, which gives the limit less one.
            RETURN_IF_FAILED(InlineSubroutines(shader, e + 2 * kSmallSize + kLargeSize + row.Spare, kCallCost));
            callsLeft[0] = callsLeft[1] = 0;
            for (const SDecodedILInstruction& instruction : entry.Instructions) {
                if (instruction.Opcode == Call) {
                    ++callsLeft[instruction.Label];
                }
            }
            return shader.Finalize();
        };
        SCOPED_TRACE(row.Spare);
        SResources resources = Resources();
        EXPECT_TRUE(CreateShader(text, inline_, resources));
        EXPECT_EQ(callsLeft[0], row.SmallCallsLeft);
        EXPECT_EQ(callsLeft[1], row.LargeCallsLeft);
    }
}

TEST(Passes, SimplifyInterfaceCalls)
{
    const std::string on = "fcall fp3[0][0]";
    // The bodies change r0, so r3.x keeps the index from before the calls. It is 0 or 1, unknown
    // until the shader runs.
    const std::string threeCalls = "mov r3.x, r0.x; fcall fp0[2][0]; fcall fp0[r3.x + 0][0]; fcall fp0[0][0]";
    // A tail can leave the bodies and follow the call if fb0, fb1 and fb2 share it. It must stay
    // where one body lacks it or calls element 1 of fp3 instead of 0.
    Check({
        {"common tail", "fcall fp0[0][0]" + Bodies(on, on, on), {"label 0\nInterfaceCall"}},
        {"common tail of several calls", threeCalls + Bodies(on, on, on), {"Label label 1"}},
        {"two tails of three", threeCalls + Bodies(on, "", on)},
        {"tails on different elements", threeCalls + Bodies(on, on, "fcall fp3[1][0]")},
    });
    // With the instances known, a literal index needs no interface call, and this[2] becomes a
    // literal. The index in r3.x still needs one.
    Check(
        {
            {"bound", "fcall fp0[1][0]; fcall fp0[0][0]" + Bodies(on, "", ""), {}, {"InterfaceCall", "FunctionBody"}},
            {"bound and indexed", threeCalls + Bodies(on, "", on), {"InterfaceCall"}},
            {"instance data",
             "mov r0.xy, this[2].wzyx; iadd r0.zw, this[0], -this[1].yxwz; fcall fp0[0][0]" + Bodies("", "", ""),
             {"l(12, 11, 10, 9)"}},
        },
        WithBindings(Resources(), RyssPasses()));
}

TEST(Passes, PushConstants)
{
    const std::string out = "mov o0, r1";
    // In the second row not all constants fit. cb0[63] comes last in the text but is read in the
    // loop, so it goes ahead of others. A constant that serves just as a divisor or the source of
    // a conversion can be pushed with that operation done, so Div, Rcp and IToF vanish; cb0[9].x,
    // also read plainly, keeps its Div. The last row negates the converted value in a subroutine
    // that is long enough to stay one.
    Check({
        {"all fit", Repeat(20, "add r1.x, r1.x, cb0[#].y; add r1.xyz, r1, cb0[#].xzwx") + out, {}, {"cb0"}},
        {"the loop's first",
         Repeat(60, "add r1, r1, cb0[#]") +
             "loop; breakc_z r0.z; iadd r0.z, r0.z, l(-1); add r1, r1, cb0[63]; endloop; " + out,
         {"i31", "cb0["},
         {"cb0[63]"}},
        {"converted", "div o2.x, r1.x, -cb0[9].x; rcp o2.y, cb0[10].y; itof o0, cb1[0].x", {}, {"Div", "Rcp", "IToF"}},
        {"read both ways", "div o2, r1, cb0[9].x; mov o0, cb0[9].x", {"Div"}, {"cb0"}},
        {"negated elsewhere", "itof o0.x, cb1[1].y; call l0; call l0; ret; label l0; itof o0.y, -cb1[1].y; " +
                                  Repeat(600, "not r0, r0") + "ret"},
    });
}

TEST(Passes, LeaveTheirFindingsInTheDeclarations)
{
    SResources resources;
    const auto create = [&](const std::string& text) { return CreateShader(text, RyssPasses(), resources); };
    // `following` includes `last`, so it must be at least 1.
    const auto earlyDiscards = [&](uint32_t following, const std::string& last) {
        return create("ps_5_0; dcl_uav_raw u1; dcl_temps 1; discard_z r0.x\n" + Repeat(following - 1, "not r0, r0") +
                      last)
            ->Declarations()
            .PassResults.EarlyDiscardCount;
    };
    // Ten instructions behind the discard are too few for it to count as early and eleven suffice,
    // but not when the last of them is a store.
    EXPECT_EQ(earlyDiscards(10, "ret"), 0u);
    EXPECT_EQ(earlyDiscards(11, "ret"), 1u);
    EXPECT_EQ(earlyDiscards(11, "store_raw u1.x, l(0), l(0)"), 0u);

    const auto arrays = create(
        "vs_5_0; dcl_input v0; dcl_indexableTemp x0[20], 4; dcl_indexableTemp x1[16], 4; dcl_indexableTemp x2[8], 4\n" +
        Repeat(3, "mov x#[v0.x + 0], v0"));
    // x0 with 20 elements and x2 with 8 stay in registers while x1 with 16 does not, so this is no
    // plain limit on the size of one array.
    for (const uint32_t array : {0, 1, 2}) {
        EXPECT_EQ(arrays->Declarations().TemporaryArrays[array].KeepInRegisters, array != 1);
    }

    // A literal 1 makes both accesses direct, so neither finding may remain. A value read from
    // v[0][0] is unknown until the shader runs, and both must be reported.
    for (const std::string index : {"l(1)", "v[0][0].x"}) {
        const auto shader = create(
            "gs_4_0; dcl_inputprimitive line; dcl_input v[2][0]; dcl_output o0; dcl_output o1; dcl_indexrange o0 2; "
            "dcl_temps 1; mov r0.x, " +
            index + "; mov o[r0.x + 0], v[r0.x + 0][0]");
        EXPECT_EQ(shader->Declarations().Analysis.IndexesInputVertices, index != "l(1)");
        EXPECT_EQ(shader->Declarations().Outputs.HasIndexedRange(), index != "l(1)");
    }

    // A hash of 0 stands for none: the program of 90 gets none, the one of 91 does.
    for (const uint32_t length : {90, 91}) {
        EXPECT_EQ(create("gs_4_0\n" + Repeat(length - 1, "cut"))->GetProgramHash() != 0, length == 91);
    }
}

TEST(Passes, ConstantLimitOfComputeShadersFollowsTheGroup)
{
    Platform::SAdapterInfo adapter = {};
    adapter.Platform.Generation = Platform::Generation::Ryss_0;
    const CRyssShaderCompiler compiler(adapter, {});
    const auto limit = [&](uint32_t groupSize, bool readsIds = true) {
        CComputeShader shader(ShaderLevel::Model5_0);
        shader.DeclareThreadGroup(groupSize, 1, 1);
        if (readsIds) {
            shader.DeclareInput(0, SystemValue::ThreadId, kMaskXY);
        }
        return compiler.GetDirectConstantBufferLimit(shader);
    };
    EXPECT_EQ(limit(64), 32u);
    // Integer division makes 512 / 33 equal 15; less 8 that is 7, doubled 14. Without identifiers
    // the limit is 30.
    EXPECT_EQ(limit(1024), 2 * (512u / 33 - 8));
    // A group that reads no identifier gives up no payload for them.
    EXPECT_EQ(limit(1024, false), 2 * (512u / 33));
}

TEST(Passes, ReplaceSamplesWithConstant)
{
    SResources resources;
    const auto shader = CreateShader(
        "ps_4_0; dcl_sampler s0, mode_default; dcl_resource_texture2d (float,float,float,float) t0; dcl_output o0; "
        "sample o0.xy, l(0), t0, s0",
        [](CShader& translated) { return ReplaceSamplesWithConstant(translated); }, resources);
    // The resources name no texture, so the colour comes from the replaced instruction. Its write
    // mask xy still holds, hence the zeros.
    EXPECT_EQ(RunIL(*shader, ILForm::AsTranslated, resources).Outputs[0][0], Floats(0.5f, 0.5f, 0, 0));
}

// The forms that only the driver's own programs can hold.
class HandWrittenIL : public testing::Test {
protected:
    void Begin()
    {
        m_Shader = Plinth::MakeRef<CVertexShader>(ShaderLevel::Model5_0);
        m_Shader->DeclareTemporaries(3);
        m_Shader->DeclareInput(0, SystemValue::None, kMaskXYZW);
        m_Shader->DeclareInput(1, SystemValue::None, kMaskXYZW);
        m_Shader->DeclareOutput(1, SystemValue::None, 0, kMaskXYZW);
        m_Il.emplace(*m_Shader);
    }

    // Returns the prepared program.
    std::string ExpectSameMeaning(const SShaderCompilerOptions& options = {})
    {
        // Ends the program with r0 in o1, so a test appends neither that move nor a Ret.
        m_Il->Mov(IL::Output(1), IL::Temp(0));
        m_Il->Op(Ret);
        EXPECT_EQ(m_Il->End(), Status::Success);
        EXPECT_EQ(RyssPasses(options)(*m_Shader), Status::Success);
        // Both runs come after the passes, as the translated form remains beside the prepared one.
        EXPECT_EQ(RunIL(*m_Shader, ILForm::AsPrepared, {}).Outputs, RunIL(*m_Shader, ILForm::AsTranslated, {}).Outputs)
            << ToString(m_Shader->Declarations().InstructionList) << "became\n"
            << PreparedListing(*m_Shader);
        return PreparedListing(*m_Shader);
    }

    Plinth::CRef<CShader> m_Shader;
    std::optional<CILBuilder> m_Il;
};

TEST_F(HandWrittenIL, CountedLoops)
{
    using namespace IL;
    for (const SILSource& bound : {Literal(0), Literal(7), Temp(2).Swizzled("x")}) {
        for (const SILSource& addend : {Literal(1), Temp(1).Swizzled("y")}) {
            for (const bool breaks : {false, true}) {
                Begin();
                m_Il->Op(And, Temp(2), {Input(1), Literal(15)});
                m_Il->Op(For, Temp(1).Masked(kMaskY), {Literal(1), bound, Literal(2)});
                // Makes r0 depend on the number of passes and, with the counter as addend, on the
                // counter's values.
                m_Il->Op(IMad, Temp(0), {Temp(0), Literal(3), addend});
                m_Il->Op(breaks ? Break : Nop);
                m_Il->Op(EndFor);
                // Reads the counter after the loop, so its final value must be right too.
                m_Il->Op(IAdd, Temp(0), {Temp(0), Temp(1)});
                const std::string listing = ExpectSameMeaning({.UnrollFactor = 2});
                // A literal bound or a break in the first pass removes the For. The bound in r2.x,
                // known only at run time, leaves one even when partly unrolled.
                EXPECT_EQ(listing.find("For") == listing.npos, bound.IsLiteral() || breaks) << listing;
            }
        }
    }
}

// A loop end that closes no loop is refused when the program is analysed, and by the loop passes too, should one run
// on such a program, rather than read past their record of open loops.
TEST_F(HandWrittenIL, ALoopEndThatClosesNoLoopIsRefused)
{
    using namespace IL;
    const std::pair<const char*, Status (*)(CShader&)> passes[] = {
        {"unroll",
         [](CShader& shader) {
             return UnrollLoops(shader, {256, 32768, 1});
         }},
        {"single iterations", RemoveSingleIterationLoops},
    };
    for (const auto& [name, pass] : passes) {
        Begin();
        m_Il->Mov(Temp(0), Input(0));
        m_Il->Op(EndLoop);
        m_Il->Mov(IL::Output(1), IL::Temp(0));
        m_Il->Op(Ret);
        ASSERT_EQ(m_Il->End(), Status::Success);
        EXPECT_EQ(m_Shader->AnalyzeInstructions(), Status::Failed);
        // The functions are built in spite of the failed analysis, so that the pass gets to see
        // the stray EndLoop.
        ASSERT_EQ(BuildShaderFunctions(*m_Shader), Status::Success);
        EXPECT_EQ(pass(*m_Shader), Status::Failed) << name;
    }
}

TEST_F(HandWrittenIL, BranchOnAComparisonBecomesASelection)
{
    using namespace IL;
    for (const uint32_t compared : {1, 2}) {
        Begin();
        m_Il->Mov(Temp(compared), Input(0));
        m_Il->Op(CmpSelect, ILComparison::Less, Temp(1).Masked(kMaskX),
                 {Temp(compared), Float(0.5f), Float(1), Float(0)});
        m_Il->When(If, ILTest::Zero, Temp(1).Swizzled("x"));
        m_Il->Mov(Temp(0), Input(0));
        m_Il->Op(Else);
        m_Il->Mov(Temp(0), Input(1));
        m_Il->Op(EndIf);
        // With r1 compared, the CmpSelect overwrites x of the compared value with 1 or 0, so the
        // test cannot be repeated at the branch and the If remains. r2 survives, and a selection
        // can compare it again. The predication limit of 0 keeps predicates from removing the If
        // instead.
        EXPECT_EQ(ExpectSameMeaning({.PredicationLimit = 0}).find("If") == std::string::npos, compared == 2);
    }
}

TEST_F(HandWrittenIL, RecordsAreAppendedWhileTheyFit)
{
    using namespace IL;
    const auto typed = [](SILSource source, uint32_t type) {
        source.Prefix = type;
        return source;
    };
    Begin();
    m_Shader->Bindings().UnorderedAccessViews.Declare(1, SShaderResourceDeclType::Raw());
    m_Il->Append(SDecodedILInstruction(AppendRecord, {Output(1), Uav(1)},
                                       {typed(Temp(2), 1), typed(Literal(70, 71, 0, 0), 6), typed(Literal(80), 3)}));
    ASSERT_EQ(m_Il->End(), Status::Success);
    SShaderCompilerOptions options;
    options.Enable(ShaderPass::LowerExtendedFormInstructions);
    ASSERT_EQ(RyssPasses(options)(*m_Shader), Status::Success);
    ASSERT_EQ(m_Shader->Declarations().PassResults.ExtendedFormLimitRegister, 1u);

    // The limit is in vector 1, as the register checked above says, of the buffer behind the
    // shader's own slots. Its 40 bytes are the ten words below.
    SResources resources = {.ConstantBuffers = {{kShaderConstantBufferCount, {{}, {40}}}}};
    resources.UnorderedBuffers[1].Words = {4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    SRunResults results = RunIL(*m_Shader, ILForm::AsPrepared, resources);
    // A record takes six words, 24 bytes. The first fills bytes 4 to 27; the second would end at
    // 52, beyond 40, and is not written. The first word still advances for each of the eight
    // vertices, to 196.
    EXPECT_THAT(results.Views[1].Words, testing::ElementsAre(4 + 8 * 24, 2, 6, 70, 71, 3, 80, 0, 0, 0));
    EXPECT_EQ(results.Outputs[0][1][0], 0u);
    EXPECT_EQ(results.Outputs[1][1][0], UINT32_MAX);
}

// The main loop of a partly unrolled loop ends U steps before the bound; a signed bound near the least integer must not
// wrap round to a large one and let the main loop run past the bound.
TEST(Passes, PartlyUnrolledSignedLoopNearTheLeastIntegerRunsItsPasses)
{
    // Steps of 2^30 - 1 from -2^31 take 1, 1, 2 and 3 passes to reach these bounds. Two steps
    // below 0x80000005 wraps to 7, which would let the counter run on.
    for (const uint32_t bound : {0x80000005u, 0x80000001u, 0xC0000000u, 5u}) {
        SCOPED_TRACE(bound);
        SResources resources;
        // Read from a buffer, the bound stays unknown to the passes, so the loop cannot be
        // unrolled whole.
        resources.ConstantBuffers[0] = {{bound, 0, 0, 0}};
        std::string listing;
        EXPECT_TRUE(KeepsItsMeaning(
            "vs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0; dcl_temps 3\n"
            "mov r2.x, cb0[0].x; mov r0.x, l(0); mov r1.x, l(-2147483648); loop; ige r1.y, r1.x, r2.x; "
            "breakc_nz r1.y; iadd r0.x, r0.x, l(1); iadd r1.x, r1.x, l(1073741823); endloop; mov o0, r0.xxxx; ret",
            resources, RyssPasses({.UnrollFactor = 2}), &listing))
            << listing;
        EXPECT_THAT(listing, HasSubstr("Loop"));
    }
}

} // namespace
} // namespace Tests
