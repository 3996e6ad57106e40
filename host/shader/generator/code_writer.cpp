/*
 * Turns patterns of shader assembly into random program text, drawing registers, constants and
 * control flow from one CRandom. Text is added in Write, which expands a pattern and appends its
 * lines after any line that had to prepare an index. Block spreads a count of statements over
 * operations, jumps, calls and nested branches, loops and switches. Begin must come before
 * WriteStatements and End, which read m_Routine and the temporaries that it fills.
 * WriteSubroutines comes after End, because it raises m_Level and does not set it back.
 */
#include "host/shader/generator/code_writer.h"

#include <algorithm>
#include <regex>

namespace Host::Shader {
namespace {

using std::to_string;

// r0-r3 are I, r4-r7 Q, r8-r9 W and r10-r11 A. r12 and r13 live within one statement, r14.x is an index, and from r15
// on each routine has a register whose components count its loops.
constexpr uint32_t kPoolTemps = 12;
// Level 0 counts in r15, the subroutines in r16 to r18 and function bodies in r19, so that a
// called routine cannot disturb the loop it is called from. That leaves r20 for kIndexTemp.
constexpr uint32_t kFirstCounter = 15;
constexpr uint32_t kFunctionBodyLevel = kSubroutineCount + 1;
// Past the counters: the constant index of a statement, in any component.
constexpr uint32_t kIndexTemp = kFirstCounter + kFunctionBodyLevel + 1;
constexpr uint32_t kArraySize = 4;
constexpr uint32_t kMaxDepth = 4;
constexpr std::string_view kComponents = "xyzw";

// Each entry must keep the promise of the pool it writes. Products of Q go to W, as they are
// multiples of 1/16 and the largest result, of dp4, is 4 * 8 * 8 = 256. Q itself gets add_sat but
// no plain add, because 8 + 8 leaves its range. Repeated or empty options raise the odds of a
// form.
constexpr std::string_view kOperations[] = {
    "mov @I, $I",
    "movc @I, $I, $I, $I",
    "{and|or|xor|ishl|ishr|ushr|umin|umax|ult|uge} @I, $I, $I",
    "{iadd|iadd|imin|imax|ieq|ine|ilt|ige} @I, $J, $J",
    "{not|ineg} @I, $I",
    "{imad @I, $J, $J, $J|umad @I, $I, $I, $I}",
    "{imul|umul|udiv} {@I, null|null, @I|r0.xz, r0.yw|r1, r2|r3.yz, r1.xy}, $I, $I",
    "{eq|ne|lt|ge} @I, $W, $W",
    "{ftoi|ftou} @I, $W",
    "and @I, $I, l(15, 7, 3, 1)",
    "and r12, $I, l(7); utof @Q, r12",
    "ishr r12, $I, l(24); itof @W, r12",
    "{mov|mov_sat|frc|round_ne|round_ni|round_pi|round_z} @Q, $Q",
    "{min|max|add_sat} @Q, $Q, $Q",
    "movc{|_sat} @Q, $I, $Q, $Q",
    "round_{ne|ni|pi|z} r12, $W; min r12, r12, l(8.0); max @Q, r12, l(-8.0)",
    "{add|mul|dp2|dp3|dp4}{|||_sat} @W, $Q, $Q",
    "mad{|||_sat} @W, $Q, $Q, $Q",
    "mul @W, $Q, $Q; add &W, $Q",
    "{min|max} @W, $W, $W",
    "{mov|frc} @W, $W",
};

// Quarters from -8 to 8 fit a 16-bit float exactly, so f32tof16 and back gives the same Q.
constexpr std::string_view kModel5Operations[] = {
    "{countbits|firstbit_hi|firstbit_lo|firstbit_shi|bfrev} @I, $I",
    "{ubfe|ibfe} @I, $I, $I, $I",
    "bfi @I, $I, $I, $I, $I",
    "{uaddc|usubb} {@I, null|r0.xz, r0.yw|r1, r2}, $I, $I",
    "swapc {r0.xz, r0.yw|r1, r2|r3.yz, r1.xy}, $I, $I, $I",
    "f32tof16 r12, $Q; f16tof32 @Q, r12",
};

constexpr std::string_view kApproximateOperations[] = {
    "add r12, |r{4|5|8|9}|, l(0.5); {rsq|sqrt|log} @A, r12",
    "add r12, |r{4|5|8|9}|, l(0.3); div @A, $Q, r12",
    "mul r12, $Q, l(0.4); exp{|_sat} @A, r12",
    "sincos {@A, null|null, @A|r10.xz, r10.yw|r10, r11}, $Q",
    "mad @A, $A, l(0.3, -0.45, 0.1, 0.5), $Q",
    "{min|max} @A, $A, $A",
    "movc @A, $I, $A, $A",
    "dp3 @A, $A, l(0.2, -0.3, 0.1, 0.0)",
};

// A double fills two components, so swizzles move whole pairs: zwxy swaps the two doubles. Sums
// and products go to r8 or r9, since 0.25 * 0.25 = 1/16 fits W but not Q.
constexpr std::string_view kDoubleOperations[] = {
    "ftod r12, $Q; ftod r13, $Q; {dadd|dmul|dmin|dmax}{|_sat} r12, {|-}r12.{xyzw|zwxy|xyxy}, {r13|-r13.zwxy}; dtof "
    "r{8|9}.{x|w|xy|yw}, r12",
    "ftod r12, $W; ftod r13, $W; {deq|dne|dlt|dge} r{0|1|2|3}.{x|z|xy|zw}, r12, r13.{xyzw|zwxy}",
    "ftod r12, $W; ftod r13, $Q; {dmovc r12, $I, r12, r13|dmov r12.zw, r13.xyxy}; dtof r{8|9}.xy, r12",
};

// The order in which atomics of one kind reach a word does not matter.
constexpr std::string_view kAtomicOperations[] = {
    "atomic_{iadd u1, l(0)|xor u1, l(4)|umax u1, l(8)|imin u1, l(12)|or u1, l(16)}, %I",
};

char PoolOf(uint32_t temporary)
{
    return "IIIIQQQQWWAA"[temporary];
}

// The options of the choice that begins the text, and its length.
size_t SplitChoice(std::string_view text, std::vector<std::string_view>& options)
{
    // Starts behind the opening brace and needs a balanced choice, as nothing checks for the end
    // of the text. Bars separate options only at depth 0: {a|{b|c}} gives a and {b|c}, and the
    // length 9.
    for (size_t i = 1, start = 1, depth = 0;; ++i) {
        if (depth == 0 && (text[i] == '|' || text[i] == '}')) {
            options.push_back(text.substr(start, i - start));
            start = i + 1;
        }
        if (text[i] == '{') {
            ++depth;
        } else if (text[i] == '}' && depth-- == 0) {
            return i + 1;
        }
    }
}

} // namespace

CCodeWriter::CCodeWriter(const SGeneratorOptions& options, CRandom& random)
    : m_Options(options), m_Features(options.Features), m_Random(random)
{
    const auto add = [&](bool enabled, std::span<const std::string_view> operations) {
        if (enabled) {
            m_Operations.insert(m_Operations.end(), operations.begin(), operations.end());
        }
    };
    add(true, kOperations);
    add(options.Model >= 50, kModel5Operations);
    add(m_Features.ApproximateMath, kApproximateOperations);
    add(m_Features.Doubles, kDoubleOperations);
    add(m_Features.Atomics, kAtomicOperations);
    if (m_Features.ApproximateMath && options.Model >= 50) {
        m_Operations.push_back("add r12, |r{4|5|8|9}|, l(0.5); rcp @A, r12");
    }
}

// Expands the whole pattern before appending, so that lines written meanwhile for an index come
// ahead of the statement that reads it. An empty pattern writes nothing, which Switch and
// WriteSubroutines rely on.
void CCodeWriter::Write(std::string_view pattern)
{
    // Expanding may itself write a line, to prepare an index.
    m_IndexReady = false;
    const std::string lines = Expand(pattern);
    for (size_t start = 0; start < lines.size();) {
        const size_t end = std::min(lines.find("; ", start), lines.size());
        m_Text.append(lines, start, end - start).push_back('\n');
        start = end + 2;
    }
}

std::string CCodeWriter::Expand(std::string_view pattern)
{
    std::string text;
    while (!pattern.empty()) {
        size_t length = 1;
        if (pattern.starts_with("{ ")) {
            text += '{'; // a brace of the assembly text itself
        } else if (pattern[0] == '{') {
            std::vector<std::string_view> options;
            length = SplitChoice(pattern, options);
            text += Expand(options[m_Random.Below(options.size())]);
        } else if (pattern.find_first_of("$@%&") == 0) {
            length = 2;
            text += Placeholder(pattern[0], pattern[1]);
        } else {
            text += pattern[0];
        }
        pattern.remove_prefix(length);
    }
    return text;
}

std::string CCodeWriter::Placeholder(char sigil, char pool)
{
    // After a destination r8.xy this gives "r8.xy, r8". The mask is repeated because another one
    // could reach components that the line before did not write, where an old 512 plus 8 would
    // leave the range of W.
    if (sigil == '&') {
        return m_LastRegister + m_LastMask + ", " + m_LastRegister;
    }
    if (sigil != '@') {
        return Source(pool, sigil == '%');
    }
    m_LastRegister = Temporary(pool);
    m_LastMask = Mask();
    return m_LastRegister + m_LastMask;
}

std::string CCodeWriter::Temporary(char pool)
{
    switch (pool) {
    case 'I':
        return "r" + to_string(m_Random.Below(4));
    case 'Q':
        return "r" + to_string(4 + m_Random.Below(4));
    case 'W':
        return "r" + to_string(8 + m_Random.Below(2));
    default:
        return "r" + to_string(10 + m_Random.Below(2));
    }
}

// An element of x0 (Q) or x1 (I). As in compiled code, only mov touches these.
std::string CCodeWriter::Array(char pool)
{
    const std::string name = pool == 'Q' ? "x0" : "x1";
    if (m_Random.OneIn(3)) {
        return name + Expand("[{0|1|2|3}]");
    }
    // Both forms stay inside the four elements: 0 or 1 plus 1 or 2 gives 1 to 3, and 0 to 3 is
    // used as it is.
    const bool offset = m_Random.OneIn(2);
    // Written at once, so a caller must ask for the element before it writes the mov. The index is
    // in y because the other operand of that mov may still prepare r14.x.
    Write(offset ? "and r14.y, %I, l(1)" : "and r14.y, %I, l(3)");
    return name + Expand(offset ? "[r14.y + {1|2}]" : "[r14.y + 0]");
}

std::string CCodeWriter::Source(char wanted, bool scalar)
{
    char pool = wanted == 'J' ? 'I' : wanted;
    // A Q value also keeps the promises of W and A, so these pools reach constants, inputs and
    // literals through it.
    if ((pool == 'W' || pool == 'A') && m_Random.OneIn(4)) {
        pool = 'Q';
    }
    const bool stored = pool == 'I' || pool == 'Q';
    const std::string buffer = pool == 'Q' ? "cb0" : m_Features.ImmediateConstants && m_Random.OneIn(2) ? "icb" : "cb1";

    std::string text;
    const uint32_t choice = stored ? m_Random.Below(12) : 0;
    if (choice >= 10) {
        return Literal(pool, scalar);
    } else if (choice == 9 && m_Level == 0) {
        text = Expand(pool == 'Q' ? m_Routine.FloatInput : m_Routine.IntegerInput);
    } else if (choice == 8) {
        text = buffer + "[" + to_string(m_Random.Below(kConstantCount)) + "]";
    } else if (choice == 7 && m_Features.IndexedConstants) {
        if (!m_IndexReady) {
            m_Index = ConstantIndex();
        }
        // Set after the call, because the Write in ConstantIndex clears the flag. Further operands
        // of the statement then share m_Index instead of overwriting its register.
        m_IndexReady = true;
        // The index is at most 3, so the highest address is 3 + 4 = 7, the last below
        // kConstantCount.
        text = buffer + "[" + m_Index + Expand(" + {0|1|4}]");
    } else {
        text = Temporary(pool);
    }
    text += Swizzle(scalar);
    if (pool != 'I' && m_Random.OneIn(6)) {
        text = "|" + text + "|";
    }
    return wanted != 'I' && m_Random.OneIn(5) ? "-" + text : text;
}

// Prepares the index of the statement's constants, from 0 to 3, and gives the component that holds it: x of r14, or
// with ConstantIndices any component of its own register, computed or moved there among other components of a literal.
std::string CCodeWriter::ConstantIndex()
{
    if (!m_Features.ConstantIndices) {
        Write("and r14.x, r{0|1|2|3}.{x|y|z|w}, l(3)");
        return "r14.x";
    }
    const std::string name = "r" + to_string(kIndexTemp);
    const char component = kComponents[m_Random.Below(4)];
    if (m_Random.OneIn(2)) {
        Write("and " + name + "." + component + ", r{0|1|2|3}.{x|y|z|w}, l(3)");
        return name + "." + component;
    }
    std::string mask = Mask();
    // The mov has to write the component that is handed back, so a mask such as .xw is widened
    // when that component is y.
    if (mask.find(component) == std::string::npos) {
        mask = ".xyzw";
    }
    std::string literal = "l(";
    for (size_t i = 0; i < 4; ++i) {
        literal += to_string(m_Random.Below(4)) + (i < 3 ? ", " : ")");
    }
    Write("mov " + name + mask + ", " + literal);
    return name + "." + component;
}

std::string CCodeWriter::Literal(char pool, bool scalar)
{
    std::string text = "l(";
    for (uint32_t left = scalar || m_Random.OneIn(3) ? 1 : 4; left > 0; --left) {
        // Integers are printed as signed, so 0xFFFFFFFF becomes -1. The six decimals of to_string
        // hold a quarter exactly, as in -7.750000.
        text += pool == 'I' ? to_string(static_cast<int32_t>(m_Random.Integer())) : to_string(m_Random.Quarters());
        text += left > 1 ? ", " : ")";
    }
    return text;
}

std::string CCodeWriter::Mask()
{
    // 1 plus 0 to 14 cannot be 0, so a destination has at least one component; 5, binary 0101,
    // gives .xz.
    const uint32_t mask = m_Random.OneIn(4) ? 0b1111 : 1 + m_Random.Below(15);
    std::string text = ".";
    for (size_t i = 0; i < 4; ++i) {
        if (mask >> i & 1) {
            text += kComponents[i];
        }
    }
    return text;
}

std::string CCodeWriter::Swizzle(bool scalar)
{
    if (!scalar && m_Random.OneIn(4)) {
        return ".xyzw";
    }
    std::string text = ".";
    while (text.size() <= (scalar ? 1 : 4)) {
        text += kComponents[m_Random.Below(4)];
    }
    return text;
}

void CCodeWriter::DeclareTemporaries()
{
    // This is a count: 20 covers r0 to r19, and r20 is added when ConstantIndex uses a register of
    // its own.
    Write("dcl_temps " + to_string(kIndexTemp + (m_Features.ConstantIndices ? 1 : 0)));
    for (uint32_t array = 0; m_Features.IndexedTemps && array < 2; ++array) {
        Write("dcl_indexableTemp x" + to_string(array) + "[" + to_string(kArraySize) + "], 4");
    }
}

void CCodeWriter::Begin(SRoutine routine)
{
    m_Routine = std::move(routine);
    // r3, r7 and r11 start from literals, the others from inputs. r8 to r10 read FloatInput as
    // well, so it has to deliver values that fit Q, which then fit W and A.
    for (uint32_t i = 0; i < kPoolTemps; ++i) {
        const bool integer = PoolOf(i) == 'I';
        const std::string input = (integer ? m_Routine.IntegerInput : m_Routine.FloatInput) + Swizzle(false);
        Write("mov r" + to_string(i) + ", " + (i % 4 == 3 ? Literal(integer ? 'I' : 'Q', false) : input));
    }
    for (uint32_t i = 0; m_Features.IndexedTemps && i < kArraySize; ++i) {
        Write("mov x0[" + to_string(i) + "], $Q; mov x1[" + to_string(i) + "], $I");
    }
}

void CCodeWriter::WriteStatements(uint32_t count, bool mayReturn)
{
    m_MayReturn = mayReturn;
    Block(count, {});
    m_MayReturn = true;
}

void CCodeWriter::End()
{
    WriteOutputs();
    Write("ret");
}

// All exact temporaries are folded into r12, so that a wrong value in any of them shows.
void CCodeWriter::WriteOutputs()
{
    Write("mov r12, r0");
    // Ends before r10, as A values are inexact. Q and W are multiples of 1/16, so times 16 they
    // are whole and ftoi loses nothing: 0.0625 becomes 1.
    for (uint32_t i = 1; PoolOf(i) != 'A'; ++i) {
        const std::string name = "r" + to_string(i);
        Write(PoolOf(i) == 'I' ? "imad r12, r12, l(31), " + name
                               : "mul r13, " + name + ", l(16.0); ftoi r13, r13; imad r12, r12, l(31), r13");
    }
    Write(m_Features.CompiledShapes ? InParts(m_Routine.Exit) : m_Routine.Exit);
}

// Writes of whole output registers in the exit, some split in two by their components, of which the first may be
// written in both arms of a branch.
std::string CCodeWriter::InParts(std::string_view exit)
{
    // The tables pair up by position: a mask and its complement cover xyzw without overlap, so
    // both must change together.
    constexpr std::string_view kMasks[] = {"x", "y", "z", "w", "xy", "xz", "xw", "yz", "yw", "zw", "xyz", "xyw", "xzw"};
    constexpr std::string_view kComplements[] = {"yzw", "xzw", "xyw", "xyz", "zw", "yw", "yz",
                                                 "xw",  "xz",  "xy",  "w",   "z",  "y"};
    static const std::regex kWholeWrite(R"(^(\w+) (o\d+)(, .*)$)");
    std::string text;
    for (size_t start = 0; start < exit.size();) {
        const size_t end = std::min(exit.find("; ", start), exit.size());
        const std::string statement(exit.substr(start, end - start));
        start = end + 2;
        std::smatch parts;
        std::string written = statement;
        if (std::regex_match(statement, parts, kWholeWrite) && m_Random.OneIn(2)) {
            const uint32_t split = m_Random.Below(std::size(kMasks));
            const auto part = [&](std::string_view mask) {
                return parts[1].str() + " " + parts[2].str() + "." + std::string(mask) + parts[3].str();
            };
            // With split 4, "mov o1, r12" becomes "mov o1.xy, r12; mov o1.zw, r12". The text is
            // still a pattern, so a $W in it is drawn anew for each copy.
            const std::string first = part(kMasks[split]);
            written =
                (m_Random.OneIn(2) ? "if_nz r{0|1|2|3}.{x|y|z|w}; " + first + "; else; " + first + "; endif" : first) +
                "; " + part(kComplements[split]);
        }
        text += (text.empty() ? "" : "; ") + written;
    }
    return text;
}

void CCodeWriter::WriteSubroutines()
{
    const auto write = [&](const std::string& label, uint32_t level, std::string_view entry) {
        m_Level = level;
        Write("label " + label);
        Write(entry);
        Block(2 + m_Options.Size / 8, {});
        Write("ret");
    };
    for (uint32_t i = 0; m_Features.Calls && i < kSubroutineCount; ++i) {
        write("l" + to_string(i), i + 1, "");
    }
    // One body for each pair of class and call site, fb0 to fb3. Their level is beyond both limits
    // in Call, so they call nothing.
    for (uint32_t i = 0; m_Features.Interfaces && i < kClassCount * kCallSiteCount; ++i) {
        write("fb" + to_string(i), kFunctionBodyLevel,
              "mov r12.xy, this[{0|1}].xyxx; mov @I, cb[r12.x + 0][r12.y + 1]");
    }
}

void CCodeWriter::Block(uint32_t count, SScope scope)
{
    const SScope inner = {scope.Depth + 1, scope.Loops, scope.CanBreak};
    while (count > 0) {
        // 0 to 3 may open a nested construct and 4 to 7 may give a jump, call or strip. Whatever
        // is switched off or does not fit becomes an operation, so that each round uses up
        // statements and the block ends.
        const uint32_t choice = m_Random.Below(20);
        const uint32_t nested = scope.Depth < kMaxDepth && choice < 4 ? m_Random.Below(std::min(count, 16u)) : 0;
        if (nested > 0 && choice < 2 && m_Features.Branches) {
            Branch(nested, inner);
        } else if (nested > 0 && choice == 2 && m_Features.Loops && scope.Loops < (m_Level == 0 ? 3 : 1)) {
            // A loop runs at most 4 rounds, so three nested ones make at most 64 passes, and their
            // counters fit x to z of one register.
            Loop(nested, inner);
        } else if (nested > 0 && choice == 3 && m_Features.Switches) {
            Switch(nested, inner);
        } else {
            if (choice == 4 || (choice == 5 && scope.CanBreak)) {
                Jump(scope);
            } else if (choice == 6) {
                Call();
            } else if (choice == 7 && !m_Routine.Cut.empty()) {
                Strip(scope);
            } else {
                Operation();
            }
            // nested may be above 0 here, when its feature is off, and must not be subtracted as
            // well.
            --count;
            continue;
        }
        count -= nested;
    }
}

void CCodeWriter::Operation()
{
    if (m_Features.Sampling && m_Random.OneIn(6)) {
        Sample();
    } else if (m_Features.IndexedTemps && m_Random.OneIn(8)) {
        const char pool = m_Random.Pick({'I', 'Q'});
        const std::string element = Array(pool);
        Write(m_Random.OneIn(2) ? "mov " + element + Mask() + ", $" + pool
                                : std::string("mov @") + pool + ", " + element + Swizzle(false));
    } else {
        Write(m_Operations[m_Random.Below(m_Operations.size())]);
    }
}

// Prepares a test, and gives the end of the instruction that makes it.
std::string CCodeWriter::Condition()
{
    if (m_Random.OneIn(5)) {
        return "_{z|nz} %I";
    }
    Write("{and r12.x, %I, l({1|2|4|16})|{lt|ge} r12.x, %W, %W|{ilt|uge} r12.x, %I, %I}");
    return "_{z|nz} r12.x";
}

void CCodeWriter::Branch(uint32_t count, SScope scope)
{
    const uint32_t otherwise = m_Random.OneIn(2) ? m_Random.Below(count) : 0;
    Write("if" + Condition());
    Block(count - otherwise, scope);
    if (scope.CanBreak && m_Random.OneIn(4)) {
        // Comes last in the arm, so nothing there follows the jump. In a switch outside loops,
        // Loops is 0 and continue would have no target.
        Write(scope.Loops > 0 ? "{break|continue}" : "break");
    }
    if (otherwise > 0) {
        Write("else");
        Block(otherwise, scope);
    }
    Write("endif");
}

// The counter steps before the body, so that continue cannot skip it, or after a body that has no continue.
void CCodeWriter::Loop(uint32_t count, SScope scope)
{
    // The second nested loop of the main routine counts in r15.y, the first of l1 in r17.x. No
    // pool includes these registers, so operations in the body cannot overwrite them.
    const std::string counter = "r" + to_string(kFirstCounter + m_Level) + "." + kComponents[scope.Loops];
    const auto write = [&](std::string pattern) {
        for (size_t at; (at = pattern.find('#')) != pattern.npos;) {
            pattern.replace(at, 1, counter);
        }
        Write(pattern);
    };
    // An integer counter stays within 0 to 3 in the body, where compiled code indexes arrays by it.
    const auto index = [&] {
        if (m_Features.CompiledShapes && m_Features.IndexedTemps && m_Random.OneIn(2)) {
            const char pool = m_Random.Pick({'I', 'Q'});
            const std::string element = std::string(pool == 'Q' ? "x0[" : "x1[") + counter + " + 0]";
            Write(m_Random.OneIn(2) ? "mov " + element + Mask() + ", $" + pool
                                    : std::string("mov @") + pool + ", " + element + Swizzle(false));
        }
    };
    if (m_Random.OneIn(3)) {
        write("mov #, l(0); loop; {ige|uge} r12.x, #, l({1|2|3|4}); breakc_nz r12.x; iadd @I, $I, #");
        index();
        // Operation rather than Block, since a continue would skip the step at the end and the
        // loop might not finish. With a limit of 2 the body sees 0 and 1.
        for (; count > 0; --count) {
            Operation();
        }
        write("iadd #, #, l(1); endloop");
        return;
    }
    // The first header, started at 3, shows the body 2, 1 and 0; the second, with limit 3, shows
    // 1, 2 and 3; the third shows 0.25 to 1.0, all quarters, so that max keeps its result in Q.
    constexpr std::string_view kHeaders[] = {
        "and #, %I, l(3); loop; breakc_z #; iadd #, #, l(-1)",
        "mov #, l(0); loop; ilt r12.x, #, l({2|3}); breakc_z r12.x; iadd #, #, l(1); xor @I, $I, #",
        "mov #, l(0.0); loop; {lt r12.x, l(0.75), #|ge r12.x, #, l(1.0)}; breakc_nz r12.x; add #, #, l(0.25); max @Q, "
        "$Q, #",
    };
    const size_t header = m_Random.Below(std::size(kHeaders));
    write(std::string(kHeaders[header]));
    if (header != 2) {
        index();
    }
    Block(count, {scope.Depth, scope.Loops + 1, true});
    Write("endloop");
}

void CCodeWriter::Switch(uint32_t count, SScope scope)
{
    scope.CanBreak = true;
    Write("and r12.x, %I, l(7); switch r12.x");
    const uint32_t clauses = 1 + m_Random.Below(4);
    const uint32_t fallback = m_Random.Below(clauses + 1);
    uint32_t value = m_Random.Below(8);
    for (uint32_t clause = 0; clause < clauses; ++clause) {
        for (uint32_t labels = m_Random.Below(2) + (clause != fallback); labels > 0; --labels) {
            // Steps of 3 modulo 8 visit all eight values before one repeats, and four clauses take
            // at most 2 labels each, so no case appears twice. From 6 the labels run 1, 4, 7, 2.
            value = (value + 3) % 8;
            Write("case l(" + to_string(value) + ")");
        }
        Write(clause == fallback ? "default" : "");
        // Adding the clause number spreads the remainder: 5 statements over 3 clauses give 1, 2
        // and 2.
        Block((count + clause) / clauses, scope);
        // A body that runs on into the next case ends on an operation, so that it is never empty and never ends on a
        // jump of its own.
        if ((m_Features.FallThroughBodies || m_Features.CompiledShapes) && clause + 1 < clauses && m_Random.OneIn(2)) {
            Operation();
            continue;
        }
        Write("break");
    }
    Write("endswitch");
}

void CCodeWriter::Jump(SScope scope)
{
    if (scope.CanBreak && !m_Random.OneIn(6)) {
        const std::string jump = scope.Loops > 0 ? "{breakc|continuec}" : "breakc";
        Write(jump + Condition());
    } else if (m_Features.Discard && m_Random.OneIn(3)) {
        Write("and r12.x, r{0|1|2|3}.{x|y|z|w}, l(7); ieq r12.x, r12.x, l(5); discard_nz r12.x");
    } else if (m_Features.EarlyReturns &&
               (m_Level > 0 || (m_MayReturn && (scope.Depth > 0 || m_Features.CompiledShapes) && m_Random.OneIn(2)))) {
        if (m_Level == 0) {
            // Must precede Condition: the folding uses r12 and would destroy a test held in r12.x.
            // If the return is not taken, later code writes the outputs again.
            WriteOutputs();
        }
        const bool branch = m_Features.Branches && m_Random.OneIn(2);
        const std::string condition = Condition();
        Write(branch ? "if" + condition + "; ret; endif" : "retc" + condition);
    } else {
        Operation();
    }
}

// Each emit of the main program outside loops runs at most once, so that the declared count of vertices holds; cuts
// may come anywhere, and twice.
void CCodeWriter::Strip(SScope scope)
{
    if (m_Level == 0 && scope.Loops == 0 && m_Random.OneIn(2)) {
        Write(m_Routine.Emit);
    } else {
        Write(m_Random.OneIn(3) ? m_Routine.Cut + "; " + m_Routine.Cut : m_Routine.Cut);
    }
}

// A sample at an explicit level, or a load, of quarters from a view. The coordinates are of every kind: a literal, a
// constant, an indexed constant, an input of the main program or a computed value; the level is 0 more often than not,
// in the two spellings of zero, and past the last level now and then. Or a size query of the view.
void CCodeWriter::Sample()
{
    const std::string view = Expand("t{1|2|3}.{xyzw|xyzw|wzyx|yxxz}");
    if (m_Features.SizeQueries && m_Random.OneIn(3)) {
        Write("{resinfo @Q, l({0|1|2|3|7})|resinfo_rcpFloat @Q, l({0|1|2})|resinfo_uint @I, l({0|2|3})|"
              "and r12.x, $I, l(3); resinfo_uint @I, r12.x|and r12.x, $I, l(3); resinfo @Q, r12.x}, " +
              view);
        return;
    }
    if (m_Random.OneIn(4)) {
        // w selects the level: texels 0 to 3 of level 0, or 0 and 1 of level 1, whose sides are
        // half as long.
        Write("{and r12, $I, l(3, 3, 0, 0)|and r12, $I, l(1, 1, 0, 0); mov r12.w, l(1)}; ld @Q, r12, " + view);
        return;
    }
    // The coordinates are expanded with the line, so that an index that they read is prepared for it.
    std::string coordinates;
    switch (m_Random.Below(5)) {
    case 0: {
        // Separate statements fix the order of the two draws, which one expression would leave
        // open, and with it the text that a seed gives.
        const float u = m_Random.Quarters();
        const float v = m_Random.Quarters();
        coordinates = "l(" + to_string(u) + ", " + to_string(v) + ", 0.0, 0.0)";
        break;
    }
    case 1:
        coordinates = "cb0[{0|1|2|3|4|5|6|7}].{xyzw|zwxy|wxyz}";
        break;
    case 2:
        coordinates = m_Level == 0 ? m_Routine.FloatInput + ".{xyzw|yxwz|zwxy}" : "$Q";
        break;
    default:
        coordinates = "$Q";
        break;
    }
    Write("sample_l @Q, " + coordinates + ", " + view + ", s{0|1}, l({0|0|0.0|1.0|2.0|3.0})");
}

void CCodeWriter::Call()
{
    if (m_Routine.MayCall && m_Features.Interfaces && m_Level < kFunctionBodyLevel && m_Random.OneIn(2)) {
        Write("{fcall fp0[{0|1}]|and r12.x, cb1[0].{x|y|z|w}, l(1); fcall fp0[r12.x + 0]}[{0|1}]");
    } else if (m_Routine.MayCall && m_Features.Calls && m_Level < kSubroutineCount) {
        // Starts at m_Level, so that a routine reaches just the labels after its own and cannot
        // recurse: l0, at level 1, calls l1 or l2.
        const std::string label = "l" + to_string(m_Level + m_Random.Below(kSubroutineCount - m_Level));
        Write(m_Random.OneIn(2) ? "call " + label : "callc" + Condition() + ", " + label);
    } else {
        Operation();
    }
}

} // namespace Host::Shader
