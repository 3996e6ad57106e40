/*
 * Turns a seed into the text of a random shader by expanding patterns. Expand copies a pattern and
 * replaces the capitals that stand for something; a block letter goes to Block, which picks
 * further patterns and hands them back to Expand. An SScope travels down this recursion by value
 * and tells what is permitted at that point. Together with the patterns it keeps loops finite,
 * jumps inside a block that accepts them, and calls free of recursion.
 */
#include "tests/orrin3d/compiler/passes/flow_programs.h"

#include "host/shader/generator/random.h"

namespace Tests {
namespace {

// R is one of three variables, K a small number, Z a test, C the innermost loop's counter (or else a variable), N a
// subroutine that may be called, and M records the state. B is a block; in L a block of a loop that may be continued,
// in U one of a loop that may not, and in S one of a switch.
const std::vector<std::string_view> kSimple = {
    "M",
    "M",
    "mov R, l(K)",
    "mov R, l(K)",
    "mov r0.xyz, r0.yzxx",
    "and R, v1.x, l(3); and R, v1.z, l(1)",
    "iadd R, R, l(-1)",
    "iadd R, C, l(K)",
    "mov R, C",
    "ieq R, R, l(K)",
    "udiv R, R, C, l(2)",
    "imul null, R, R, R",
    "movc r0.xy, l(K, K, 0, 0), r0.yzxx, l(K)",
    "iadd r1, r1, cb1[R + 1]",
    "iadd r1, r1, cb1[C + 0]",
    "mov x0[K], r1; iadd r1, r1, x0[K]",
    "mov r3.x, l(K); mov x0[r3.x + 0].y, R",
    "ult r3.x, R, l(4); if_nz r3.x; mov r3.y, l(9); ult r3.x, r3.y, l(4); if_nz r3.x; mov x0[r3.y + 0], r1; endif; "
    "endif",
    "iadd r1.z, r1.z, r3.w",
};
// Two of the counted loops step C after their body, where a continue would skip the step, so that
// body is a U. The one that steps C ahead of its body can have an L.
const std::vector<std::string_view> kNested = {
    "if_Z R; B endif",
    "if_Z R; B endif",
    "if_Z R; B else; B endif",
    "switch R; case l(K); S break; endswitch",
    "switch R; default; S break; endswitch",
    "switch R; case l(0); S break; case l(1); case l(2); S break; endswitch",
    "switch R; case l(2); S default; S break; case l(0); S case l(1); S endswitch",
    "loop; U break; U endloop",
    "mov C, l(K); loop; ige r3.w, C, l(K); breakc_nz r3.w; U iadd C, C, l(1); endloop",
    "mov C, l(0); loop; uge r3.w, l(K), C; breakc_z r3.w; iadd C, C, l(2); L endloop",
    "and r3.z, v1.y, l(7); mov C, l(-1); loop; ilt r3.w, C, r3.z; breakc_z r3.w; U iadd C, C, l(1); endloop",
};
const std::vector<std::string_view> kBreaks = {"break", "breakc_Z R", "if_Z R; break; endif"};
const std::vector<std::string_view> kContinues = {"continue", "continuec_Z R", "if_Z R; continue; endif"};
const std::vector<std::string_view> kReturns = {"retc_Z R", "if_Z R; M; ret; endif"};
const std::vector<std::string_view> kCalls = {"call lN", "callc_Z R, lN"};

constexpr uint32_t kFunctionCount = 3;
constexpr uint32_t kMaxDepth = 3;

struct SScope {
    uint32_t Function;
    uint32_t Depth = 0;
    uint32_t Loops = 0;
    bool MayBreak = false;
    bool MayContinue = false;
};

class CFlowWriter {
public:
    explicit CFlowWriter(uint32_t seed) : m_Random(seed) {}

    std::string Write()
    {
        // r4 to r6 hold the loop counters, one register for each of the three functions, so a
        // called function leaves its caller's counters alone.
        std::string text =
            "vs_5_0; dcl_constantbuffer cb1[8], dynamicIndexed; dcl_input v1; dcl_output o1; dcl_temps 7; "
            "dcl_indexableTemp x0[4], 4; and r0, v1.wzyx, l(3, 1, 1, 0)\n";
        text += Expand("B B B M; ret\n", {0});
        for (uint32_t function = 1; function < kFunctionCount; ++function) {
            text += "label l" + std::to_string(function) + Expand("; B ret\n", {function});
        }
        return text;
    }

private:
    std::string Block(SScope scope)
    {
        std::string text;
        // A block at depth 4 draws no nested pattern, which ends the recursion. At most three
        // counted loops can thus enclose one another, within the four components of a counter
        // register.
        ++scope.Depth;
        for (uint32_t count = m_Random.Below(4); count > 0; --count) {
            const uint32_t choice = m_Random.Below(20);
            // A choice whose condition fails falls through to kSimple: a 9 outside a loop gives a
            // plain instruction.
            const auto& patterns = choice < 8 && scope.Depth <= kMaxDepth                ? kNested
                                   : choice == 8 && scope.MayBreak                       ? kBreaks
                                   : (choice == 9 || choice == 10) && scope.MayContinue  ? kContinues
                                   : choice == 11 && m_Random.OneIn(2)                   ? kReturns
                                   : choice == 12 && scope.Function + 1 < kFunctionCount ? kCalls
                                                                                         : kSimple;
            const std::string_view pattern = patterns[m_Random.Below(patterns.size())];
            SScope inner = scope;
            // A pattern that sets C opens a counted loop, and its own C already means the new
            // counter: in function 0 the outer loop counts in r4.x and one inside it in r4.y.
            inner.Loops += pattern.find("mov C") != pattern.npos ? 1 : 0;
            text += Expand(pattern, inner) + "\n";
        }
        return text;
    }

    std::string Expand(std::string_view pattern, SScope scope)
    {
        std::string text;
        for (const char letter : pattern) {
            if (letter == 'R' || (letter == 'C' && scope.Loops == 0)) {
                text += m_Random.Pick({"r0.x", "r0.x", "r0.y", "r0.z"});
            } else if (letter == 'C') {
                text += "r" + std::to_string(4 + scope.Function) + "." + "xyzw"[scope.Loops - 1];
            } else if (letter == 'K') {
                text += std::to_string(m_Random.Below(4));
            } else if (letter == 'N') {
                // Calls go to higher functions alone, so none can recurse: 0 calls 1 or 2, 1 calls
                // 2, and Block keeps kCalls from 2. Below therefore gets at least 1.
                text += std::to_string(scope.Function + 1 + m_Random.Below(kFunctionCount - scope.Function - 1));
            } else if (letter == 'Z') {
                text += m_Random.Pick({"z", "nz"});
            } else if (letter == 'M') {
                text += "imad r1, r1, l(" + std::to_string(2 * m_Random.Below(500) + 3) + "), r0; iadd o1, r1, l(1)";
            } else if (std::string_view("BLUS").find(letter) != std::string_view::npos) {
                // B inherits the right to break, and the other block letters grant it. A switch
                // inside an L loop still permits a continue, while U withdraws it until another L.
                text += Block({scope.Function, scope.Depth, scope.Loops, scope.MayBreak || letter != 'B',
                               letter == 'L' || (scope.MayContinue && letter != 'U')});
            } else {
                text += letter;
            }
        }
        return text;
    }

    Host::Shader::CRandom m_Random;
};

} // namespace

std::string WriteFlowProgram(uint32_t seed)
{
    return CFlowWriter(seed).Write();
}

} // namespace Tests
