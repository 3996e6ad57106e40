/*
 * Chooses between scalar, packed and structure-of-arrays code for a shader, from the requested
 * width, the CPU level and the instructions themselves. SelectCodeGenMode builds a FormAnalysis on
 * the stack and asks it questions; the answers come from one pass over the opcodes for the flags
 * and another over opcodes and operands for the costs, each run at most once. Width 1 weighs
 * scalar against packed, widths 4 and 8 either get the vector form or throw, and width 0 lets the
 * analysis decide.
 */
#include "brisk/front/form_selection.h"

#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/compile_options.h"

#include <algorithm>
#include <array>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;
using DUDI::OperandType;
using DUDI::SDecodedOperand;
using DUDI::SelectionMode;

struct SPackedCostRule {
    Opcode Op;
    float LevelOne;
    float LaterLevels; // levels 2 and 3
};

// What the packed form pays beyond its base cost for an instruction; an opcode not listed pays nothing.
constexpr SPackedCostRule kPackedCostRules[] = {
    {IMul, 0.8f, 0.0f}, {UDiv, 0.8f, 0.8f}, {IDiv, 0.8f, 0.8f}, {IMad, 0.8f, 0.8f},
    {Dp2, 0.1f, 0.1f},  {Dp3, 0.2f, 0.2f},  {Dp4, 0.3f, 0.0f},  {Loop, 0.5f, 0.5f},
};

float PackedIncrement(uint32_t opcode, uint32_t level)
{
    // The first match decides. An IMul adds 0.8 at level 1 and nothing at levels 2 and 3, while a
    // UDiv adds 0.8 at each of them.
    for (const SPackedCostRule& rule : kPackedCostRules) {
        if (ToNumber(rule.Op) == opcode) {
            return level == CpuLevel::Sse2 ? rule.LevelOne : rule.LaterLevels;
        }
    }
    return 0.0f;
}

constexpr Opcode kIntegerOpcodes[] = {FToU, IAdd, IEq,  IGe, ILt, IMad, IMax, IMin, IMul, INe,  INeg, IShl, IShr,
                                      IToF, MovC, UDiv, ULt, UGe, UMul, UMad, UMax, UMin, UShr, UToF, IDiv};

bool IsInteger(uint32_t opcode)
{
    return std::ranges::any_of(kIntegerOpcodes, [opcode](Opcode op) { return ToNumber(op) == opcode; });
}

// Both ends are included and the test is on opcode numbers, so the ranges depend on the order of
// the Opcode enumeration: an opcode placed between First and Last is covered without being named.
struct SOpcodeRange {
    Opcode First;
    Opcode Last;
};

// The computations that a wider form speeds up.
constexpr SOpcodeRange kArithmeticRanges[] = {
    {Add, And},     {Div, Dp4},   {Eq, IAdd},    {IEq, IToF},  {Lt, Max},    {MovC, Or},
    {RoundNe, Rsq}, {Sqrt, Sqrt}, {SinCos, Xor}, {DAdd, FToD}, {IDiv, Atan}, {DDiv, DAtan},
};

bool IsArithmetic(uint32_t opcode)
{
    return std::ranges::any_of(kArithmeticRanges, [opcode](const SOpcodeRange& range) {
        return opcode >= ToNumber(range.First) && opcode <= ToNumber(range.Last);
    });
}

bool IsTranscendental(uint32_t opcode)
{
    return opcode == ToNumber(Exp) || opcode == ToNumber(Log) || opcode == ToNumber(SinCos);
}

bool IsCallOrAtomic(uint32_t opcode)
{
    return opcode == ToNumber(Call) || opcode == ToNumber(CallC) ||
           (opcode >= ToNumber(AtomicAnd) && opcode <= ToNumber(ImmAtomicUMin));
}

// The double-precision instructions, of the shader model's and the compiler's own.
constexpr SOpcodeRange kDoubleRanges[] = {{DAdd, FToD}, {DDiv, DAtan}};

bool IsDouble(uint32_t opcode)
{
    return std::ranges::any_of(kDoubleRanges, [opcode](const SOpcodeRange& range) {
        return opcode >= ToNumber(range.First) && opcode <= ToNumber(range.Last);
    });
}

bool IsTransposedLoad(uint32_t opcode)
{
    return opcode == ToNumber(LdRawTransposed) || opcode == ToNumber(DLdRawTransposed);
}

constexpr uint32_t kFullMask = 0xF0;

// Operand counts by selection, over the whole shader.
struct SOperandTally {
    uint32_t Operands = 0;
    uint32_t NonIdentitySwizzles = 0;
    std::array<uint32_t, 4> Selected{};
    uint32_t PartialOutputMasks = 0;
    uint32_t PartialOtherMasks = 0;

    // Each operand raises the total and at most one other counter. The swizzle xyzw and the full
    // mask raise the total alone, which lowers the share of the operands that cost something.
    void Add(const SDecodedOperand& operand)
    {
        ++Operands;
        switch (static_cast<SelectionMode>(operand.SelectionMode)) {
        case SelectionMode::Swizzle:
            if (operand.Selectors[0] != 0 || operand.Selectors[1] != 1 || operand.Selectors[2] != 2 ||
                operand.Selectors[3] != 3) {
                ++NonIdentitySwizzles;
            }
            break;
        case SelectionMode::SelectOne:
            // Keeps a component number above 3 from indexing past the array; such an operand still
            // counts in the total.
            if (operand.SelectedComponent < Selected.size()) {
                ++Selected[operand.SelectedComponent];
            }
            break;
        case SelectionMode::Mask:
            if (operand.GetMask() != kFullMask) {
                ++(operand.Type == ToNumber(OperandType::Output) ? PartialOutputMasks : PartialOtherMasks);
            }
            break;
        }
    }
};

} // namespace

bool FormAnalysis::UsesCallsOrAtomics()
{
    ComputeFlags();
    return m_UsesCallsOrAtomics;
}

bool FormAnalysis::UsesTransposedLoads()
{
    ComputeFlags();
    return m_UsesTransposedLoads;
}

bool FormAnalysis::UsesDoubles()
{
    ComputeFlags();
    return m_UsesDoubles;
}

float FormAnalysis::ScalarCost()
{
    ComputeCosts();
    return m_ScalarCost;
}

float FormAnalysis::PackedCost()
{
    ComputeCosts();
    return m_PackedCost;
}

int32_t FormAnalysis::WideScore()
{
    ComputeCosts();
    return m_WideScore;
}

void FormAnalysis::ComputeFlags()
{
    if (m_FlagsDone) {
        return;
    }
    for (uint32_t index = 0; index < m_Count; ++index) {
        m_UsesCallsOrAtomics = m_UsesCallsOrAtomics || IsCallOrAtomic(m_Records[index].Opcode);
        m_UsesTransposedLoads = m_UsesTransposedLoads || IsTransposedLoad(m_Records[index].Opcode);
        m_UsesDoubles = m_UsesDoubles || IsDouble(m_Records[index].Opcode);
    }
    m_FlagsDone = true;
}

void FormAnalysis::ComputeCosts()
{
    if (m_CostsDone) {
        return;
    }
    ComputeFlags();
    const float count = static_cast<float>(m_Count);
    // Both costs end up as averages per instruction. For ten instructions the scalar one is (3.1 +
    // 0.3) / 10 = 0.34. The packed one starts at 1.6; two Dp3 make it 2.0, so 0.2 each. If half
    // the operands select the second component, their share adds 0.5 * 0.2 = 0.1 and packed wins
    // at 0.3; if all of them do, it comes to 0.4 and scalar wins.
    float scalarCost = count * 0.31f + 0.3f;
    float packedCost = count * 0.16f;
    uint32_t transcendental = 0;
    uint32_t integer = 0;
    uint32_t arithmetic = 0;
    SOperandTally tally;
    for (uint32_t index = 0; index < m_Count; ++index) {
        const DecodedInstruction& record = m_Records[index];
        packedCost += PackedIncrement(record.Opcode, m_Level);
        transcendental += IsTranscendental(record.Opcode) ? 1 : 0;
        integer += IsInteger(record.Opcode) ? 1 : 0;
        arithmetic += IsArithmetic(record.Opcode) ? 1 : 0;
        for (uint32_t operand = 0; operand < record.OperandCount && operand < DUDI::kMaxDecodedOperands; ++operand) {
            tally.Add(record.Operands[operand]);
        }
    }
    // The floor of 1 keeps the divisions defined for a shader without instructions or operands; an
    // empty one costs 0.3 scalar and 0 packed.
    const float count1 = static_cast<float>(std::max(m_Count, 1u));
    const float operands1 = static_cast<float>(std::max(tally.Operands, 1u));
    auto share = [operands1](uint32_t value) { return static_cast<float>(value) / operands1; };
    m_ScalarCost = scalarCost / count1;
    float packed = share(tally.PartialOutputMasks) * 0.05f;
    packed += share(tally.NonIdentitySwizzles) * 0.1f;
    packed += share(tally.PartialOtherMasks) * 0.1f;
    packed += share(tally.Selected[0]) * 0.05f;
    packed += share(tally.Selected[1]) * 0.2f;
    packed += share(tally.Selected[2]) * 0.2f;
    packed += share(tally.Selected[3]) * 0.2f;
    m_PackedCost = packed + packedCost / count1;
    const float arithmetic1 = static_cast<float>(std::max(arithmetic, 1u));
    // The subtraction is unsigned, so each integer opcode must also lie in an arithmetic range, or
    // the difference could wrap round. With ten instructions, eight of them arithmetic and two of
    // those integer, the gain is 0.6 and the loss 0.125, a score of about 475. If one of the eight
    // is also a SinCos, the loss grows by 1.25 and the score falls to about -775.
    const float gain = static_cast<float>(arithmetic - integer) / count1;
    const float loss =
        (static_cast<float>(transcendental) / arithmetic1) * 10.0f + (static_cast<float>(integer) / arithmetic1) * 0.5f;
    // The cast drops the fraction, so an advantage below 0.001 scores 0, which does not count as a
    // gain from eight lanes.
    m_WideScore = static_cast<int32_t>((gain - loss) * 1000.0f);
    m_CostsDone = true;
}

namespace {

// Zero is a multiple of any step, so a thread count of 0, meaning none declared, passes for four
// and for eight lanes.
bool IsMultiple(uint32_t value, uint32_t step)
{
    return value % step == 0;
}

void CheckLevel(uint32_t level)
{
    if (level < CpuLevel::Sse2 || level > CpuLevel::Avx) {
        throw BriskException(BriskCode::CpuLevelUnsupported);
    }
}

uint32_t NarrowKind(FormAnalysis& analysis)
{
    // A tie goes to scalar, because packed must be strictly cheaper.
    return analysis.PackedCost() < analysis.ScalarCost() ? ToNumber(CodeGenKind::Packed)
                                                         : ToNumber(CodeGenKind::Scalar);
}

} // namespace

CodeGenMode SelectCodeGenMode(const DecodedInstruction* records, uint32_t count, uint32_t requestedWidth,
                              uint32_t level, const SFormFacts& facts)
{
    FormAnalysis analysis(records, count, level);
    // Doubles have the packed form alone, whether or not the global flags declare them: a shader may use them without
    // the flag, and the other forms lay doubles out otherwise than the pipeline reads its registers. A forced form
    // takes them as it lays them out.
    const bool doubles = facts.DoublePrecision || (!facts.ForcedForm && analysis.UsesDoubles());
    const bool compute = facts.Compute;
    const uint32_t threads = facts.ThreadCount;
    constexpr uint32_t kScalar = ToNumber(CodeGenKind::Scalar);
    constexpr uint32_t kPacked = ToNumber(CodeGenKind::Packed);
    constexpr uint32_t kSoa = ToNumber(CodeGenKind::StructureOfArrays);

    // Runs before the level checks, so a shader that cannot be vectorised reports FormUnsupported
    // even when the level is wrong too. A compute group must fill its vectors: six threads refuse
    // width 4, and twelve take width 4 but refuse 8.
    auto refuseVector = [&](uint32_t width) {
        if (analysis.UsesCallsOrAtomics() || doubles || (compute && !IsMultiple(threads, width))) {
            throw BriskException(BriskCode::FormUnsupported);
        }
    };
    switch (requestedWidth) {
    case 1:
        CheckLevel(level);
        // Transposed loads need the scalar form and doubles the packed one, so a shader with both
        // has no form left at this width.
        if (analysis.UsesTransposedLoads()) {
            if (doubles) {
                throw BriskException(BriskCode::FormUnsupported);
            }
            return {kScalar, 1, level};
        }
        return {doubles ? kPacked : NarrowKind(analysis), 1, level};
    case 4:
        refuseVector(4);
        CheckLevel(level);
        return {kSoa, 4, level};
    case 8:
        refuseVector(8);
        // The two SSE levels exist but lack the width, so they get a code of their own; CheckLevel
        // then rejects levels outside the known range.
        if (level == CpuLevel::Sse2 || level == CpuLevel::Sse41) {
            throw BriskException(BriskCode::WidthNeedsAvx);
        }
        CheckLevel(level);
        return {kSoa, 8, level};
    case 0: {
        CodeGenMode mode;
        // Here an obstacle to vectors leads to a narrow form instead of an exception. A compute
        // group of 16 threads gets eight lanes on AVX if the score is above 0 and four otherwise;
        // one of 12 gets four at any level; one of 6 falls back to width 1.
        if (!analysis.UsesCallsOrAtomics() && !(compute && !IsMultiple(threads, 4))) {
            const bool wide = level == CpuLevel::Avx && IsMultiple(threads, 8) && analysis.WideScore() > 0;
            mode = {kSoa, wide ? 8u : 4u, level};
        } else {
            mode = {NarrowKind(analysis), 1, level};
        }
        // Comes last because doubles override whichever form was picked above.
        if (doubles) {
            mode = {kPacked, 1, level};
        }
        return mode;
    }
    default:
        return {kScalar, requestedWidth, level};
    }
}

} // namespace WGFShaderCompiler
