/*
 * Answers the questions asked about an opcode while quads are built: which quad opcode it becomes,
 * what kind its operands have, which atomic operation it performs and which class it belongs to.
 * The functions keep no state and search constant tables or opcode lists, so an answer depends on
 * the arguments alone. An opcode without an entry gets a neutral answer (QOP_NONE,
 * ValueKind::None, 0 or false), and only GetResInfoKind throws. Several tests compare ranges of
 * opcode numbers and so depend on the order of the Opcode enumeration.
 */
#include "brisk/dag/instruction_tables.h"

#include "brisk/dag/operand_record.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/opcodes.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace WGFShaderCompiler {

namespace {

using enum Opcode;

// Pairs an instruction with the one quad opcode that computes it.
struct SQuadRule {
    Opcode Instruction;
    QuadOpcode Quad;
};

// Several instructions may share a quad opcode. The conditional control flow instructions and
// Discard all become QOP_TEST, and UMad shares QOP_IMAD because the low 32 bits of a product are
// the same for signed and unsigned factors. Instructions without a one-to-one quad, such as Mad,
// SinCos, IMul and UDiv, have no row, and MapOpcode gives QOP_NONE for them.
constexpr SQuadRule kQuadRules[] = {
    {Add, QOP_ADD},
    {And, QOP_AND},
    {BreakC, QOP_TEST},
    {CallC, QOP_TEST},
    {Case, QOP_CASE},
    {ContinueC, QOP_TEST},
    {DerivRtx, QOP_DERIV_RTX},
    {DerivRty, QOP_DERIV_RTY},
    {Discard, QOP_TEST},
    {Div, QOP_DIV},
    {Dp2, QOP_DP2},
    {Dp3, QOP_DP3},
    {Dp4, QOP_DP4},
    {Eq, QOP_EQ},
    {Exp, QOP_EXP},
    {Frc, QOP_FRC},
    {FToI, QOP_FTOI},
    {FToU, QOP_FTOU},
    {Ge, QOP_GE},
    {IAdd, QOP_IADD},
    {If, QOP_TEST},
    {IEq, QOP_IEQ},
    {IGe, QOP_IGE},
    {ILt, QOP_ILT},
    {IMad, QOP_IMAD},
    {IMax, QOP_IMAX},
    {IMin, QOP_IMIN},
    {INe, QOP_INE},
    {INeg, QOP_INEG},
    {IShl, QOP_ISHL},
    {IShr, QOP_ISHR},
    {IToF, QOP_ITOF},
    {Log, QOP_LOG},
    {Lt, QOP_LT},
    {Min, QOP_MIN},
    {Max, QOP_MAX},
    {MovC, QOP_MOVC},
    {Mul, QOP_MUL},
    {Ne, QOP_NE},
    {Not, QOP_NOT},
    {Or, QOP_OR},
    {RetC, QOP_TEST},
    {RoundNe, QOP_ROUND_NE},
    {RoundNi, QOP_ROUND_NI},
    {RoundPi, QOP_ROUND_PI},
    {RoundZ, QOP_ROUND_Z},
    {Rsq, QOP_RSQ},
    {Sqrt, QOP_SQRT},
    {ULt, QOP_ULT},
    {UGe, QOP_UGE},
    {UMad, QOP_IMAD},
    {UMax, QOP_UMAX},
    {UMin, QOP_UMIN},
    {UShr, QOP_USHR},
    {UToF, QOP_UTOF},
    {Xor, QOP_XOR},
    {DerivRtxCoarse, QOP_DERIV_RTX},
    {DerivRtyCoarse, QOP_DERIV_RTY},
    {F32ToF16, QOP_F32TOF16},
    {F16ToF32, QOP_F16TOF32},
    {CountBits, QOP_COUNTBITS},
    {FirstBitHi, QOP_FIRSTBIT_HI},
    {FirstBitLo, QOP_FIRSTBIT_LO},
    {FirstBitShi, QOP_FIRSTBIT_SHI},
    {Bfrev, QOP_BFREV},
    {DAdd, QOP_DADD},
    {DMax, QOP_DMAX},
    {DMin, QOP_DMIN},
    {DMul, QOP_DMUL},
    {DEq, QOP_DEQ},
    {DGe, QOP_DGE},
    {DLt, QOP_DLT},
    {DNe, QOP_DNE},
    {DMovC, QOP_DMOVC},
    {DToF, QOP_DTOF},
    {FToD, QOP_FTOD},
    {Log10, QOP_LOG10},
    {Pow, QOP_POW},
    {Tan, QOP_TAN},
    {Asin, QOP_ASIN},
    {Acos, QOP_ACOS},
    {Atan, QOP_ATAN},
    {DDiv, QOP_DDIV},
    {DDp2, QOP_DDP2},
    {DFrc, QOP_DFRC},
    {DRoundNe, QOP_DROUND_NE},
    {DRoundNi, QOP_DROUND_NI},
    {DRoundPi, QOP_DROUND_PI},
    {DRoundZ, QOP_DROUND_Z},
    {DSqrt, QOP_DSQRT},
    {DExp, QOP_DEXP},
    {DLog, QOP_DLOG},
    {DLog10, QOP_DLOG10},
    {DPow, QOP_DPOW},
    {DTan, QOP_DTAN},
    {DAsin, QOP_DASIN},
    {DAcos, QOP_DACOS},
    {DAtan, QOP_DATAN},
};

// One kind covers all sources of the instruction; the destination has its own, because conversions
// and some comparisons change it.
struct SKindRule {
    Opcode Instruction;
    uint8_t Sources;
    uint8_t Destination;
};

// Short names for the two kind columns below: the row {FToI, F, I} reads float sources and writes
// an integer.
constexpr uint8_t F = ValueKind::Float;
constexpr uint8_t I = ValueKind::Integer;
constexpr uint8_t D = ValueKind::Double;

// The rows are grouped by kind: float throughout, integer throughout, double throughout, then
// those whose sources and destination differ. Double comparisons are in the last group, with
// double sources and a float destination. View accesses and the doubles from DDiv to DAtan have no
// rows, as OperandKindOfOpcode settles them by range before it looks here.
constexpr SKindRule kKindRules[] = {
    {Add, F, F},
    {DerivRtx, F, F},
    {DerivRty, F, F},
    {DerivRtxCoarse, F, F},
    {DerivRtyCoarse, F, F},
    {Div, F, F},
    {Dp2, F, F},
    {Dp3, F, F},
    {Dp4, F, F},
    {Eq, F, F},
    {Exp, F, F},
    {Frc, F, F},
    {Ge, F, F},
    {Log, F, F},
    {Lt, F, F},
    {Mad, F, F},
    {Min, F, F},
    {Max, F, F},
    {Mov, F, F},
    {Mul, F, F},
    {Ne, F, F},
    {RoundNe, F, F},
    {RoundNi, F, F},
    {RoundPi, F, F},
    {RoundZ, F, F},
    {Rsq, F, F},
    {SinCos, F, F},
    {Sqrt, F, F},
    {Rcp, F, F},
    {F32ToF16, F, F},
    {F16ToF32, F, F},
    {Log10, F, F},
    {Pow, F, F},
    {Tan, F, F},
    {Asin, F, F},
    {Acos, F, F},
    {Atan, F, F},

    {And, I, I},
    {BreakC, I, I},
    {Case, I, I},
    {ContinueC, I, I},
    {Default, I, I},
    {EndSwitch, I, I},
    {IAdd, I, I},
    {If, I, I},
    {IEq, I, I},
    {IGe, I, I},
    {ILt, I, I},
    {IMad, I, I},
    {IMax, I, I},
    {IMin, I, I},
    {IMul, I, I},
    {INe, I, I},
    {INeg, I, I},
    {IShl, I, I},
    {IShr, I, I},
    {Ld, I, I},
    {LdMs, I, I},
    {MovC, I, I},
    {Not, I, I},
    {Or, I, I},
    {Sample, I, I},
    {SampleC, I, I},
    {SampleCLz, I, I},
    {SampleL, I, I},
    {SampleD, I, I},
    {Switch, I, I},
    {UDiv, I, I},
    {ULt, I, I},
    {UGe, I, I},
    {UMul, I, I},
    {UMad, I, I},
    {UMax, I, I},
    {UMin, I, I},
    {UShr, I, I},
    {Xor, I, I},
    {Gather4, I, I},
    {Gather4C, I, I},
    {Gather4Po, I, I},
    {Gather4PoC, I, I},
    {UAddC, I, I},
    {USubB, I, I},
    {CountBits, I, I},
    {FirstBitHi, I, I},
    {FirstBitLo, I, I},
    {FirstBitShi, I, I},
    {Bfrev, I, I},
    {IDiv, I, I},

    {DAdd, D, D},
    {DMax, D, D},
    {DMin, D, D},
    {DMul, D, D},
    {DMov, D, D},
    {DMovC, D, D},

    {CallC, I, 0},
    {Discard, I, 0},
    {RetC, I, 0},
    {FToI, F, I},
    {FToU, F, I},
    {IToF, I, F},
    {ResInfo, I, F},
    {UToF, I, F},
    {LdRawTransposed, I, F},
    {DEq, D, F},
    {DGe, D, F},
    {DLt, D, F},
    {DNe, D, F},
    {DToF, D, F},
    {FToD, F, D},
    {DLdRawTransposed, I, D},
};

// Ties an atomic instruction to the number of its operation.
struct SAtomicRule {
    Opcode Instruction;
    uint32_t Code;
};

// The plain and the Imm form of an operation share a code, so the code alone does not tell which
// form the instruction had: AtomicIAdd and ImmAtomicIAdd both give 2. Codes start at 1, which
// leaves 0 free to mean that the opcode is not an atomic one.
constexpr SAtomicRule kAtomicRules[] = {
    {AtomicAnd, 1},         {ImmAtomicAnd, 1},  {AtomicIAdd, 2},      {ImmAtomicIAdd, 2},     {AtomicIMax, 3},
    {ImmAtomicIMax, 3},     {AtomicIMin, 4},    {ImmAtomicIMin, 4},   {AtomicOr, 5},          {ImmAtomicOr, 5},
    {AtomicUMax, 6},        {ImmAtomicUMax, 6}, {AtomicUMin, 7},      {ImmAtomicUMin, 7},     {AtomicXor, 8},
    {ImmAtomicXor, 8},      {ImmAtomicExch, 9}, {AtomicCmpStore, 10}, {ImmAtomicCmpExch, 10}, {ImmAtomicAlloc, 11},
    {ImmAtomicConsume, 12},
};

// Quad opcodes whose first two sources may change places; for QOP_IMAD those are the factors, not
// the addend. The constant folder has its own, shorter list, which lacks the dot products,
// QOP_IMAD, the halves of wide products and the equality tests, so a change here does not reach
// it.
constexpr QuadOpcode kCommutative[] = {
    QOP_DP2,     QOP_DP3,     QOP_DP4,  QOP_MUL,  QOP_ADD,       QOP_MIN,     QOP_MAX,     QOP_AND,
    QOP_OR,      QOP_XOR,     QOP_IMAD, QOP_IADD, QOP_IMUL_WIDE, QOP_IMUL_LO, QOP_IMUL_HI, QOP_UMUL_WIDE,
    QOP_UMUL_LO, QOP_UMUL_HI, QOP_IMIN, QOP_IMAX, QOP_UMIN,      QOP_UMAX,    QOP_EQ,      QOP_NE,
    QOP_IEQ,     QOP_INE,     QOP_TEST, QOP_CASE, QOP_DMUL,      QOP_DADD,    QOP_DMIN,    QOP_DMAX,
};

// Return types of resinfo and sampleinfo.
struct ResInfoReturn {
    static constexpr uint32_t Float = 0;
    static constexpr uint32_t ReciprocalFloat = 1;
    static constexpr uint32_t UnsignedInteger = 2;
};

// Works on any table whose rows have an Instruction field. The tables are not sorted by opcode, so
// the search is linear; the first match wins, and a second row for the same opcode would never be
// found. Returns null when there is no row.
template <typename Rule>
const Rule* FindRule(const Rule* first, const Rule* last, uint32_t opcode)
{
    for (const Rule* rule = first; rule != last; ++rule) {
        if (ToNumber(rule->Instruction) == opcode) {
            return rule;
        }
    }
    return nullptr;
}

// Both ends belong to the range. An opcode inserted between them in the enumeration becomes a
// declaration here without any change to this function.
bool IsDeclaration(uint32_t opcode)
{
    return opcode >= ToNumber(DclResource) && opcode <= ToNumber(DclIndexableTemp);
}

// Covers the typed, raw, structured and atomic accesses by number, both ends included, and depends
// on the enumeration order just as the declaration test does.
bool IsViewAccess(uint32_t opcode)
{
    return opcode >= ToNumber(LdUavTyped) && opcode <= ToNumber(ImmAtomicUMin);
}

bool IsOneOf(uint32_t opcode, std::initializer_list<Opcode> opcodes)
{
    return std::any_of(opcodes.begin(), opcodes.end(), [&](Opcode candidate) { return ToNumber(candidate) == opcode; });
}

} // namespace

// True for control flow, declarations and the other listed opcodes that the builders need not turn
// into a computation. This is independent of MapOpcode: If, BreakC, Case and Discard are listed
// here and still have a quad opcode for their condition, so neither answer can be derived from the
// other.
bool BuildsNoQuads(uint32_t opcode)
{
    return IsOneOf(opcode, {Break,
                            BreakC,
                            Call,
                            CallC,
                            Case,
                            Continue,
                            ContinueC,
                            Default,
                            Discard,
                            Else,
                            EndIf,
                            EndLoop,
                            EndSwitch,
                            If,
                            Label,
                            Loop,
                            CustomData,
                            Nop,
                            Ret,
                            RetC,
                            SampleB,
                            Switch,
                            DclResource,
                            DclConstantBuffer,
                            DclSampler,
                            DclIndexRange,
                            DclOutputTopology,
                            DclInputPrimitive,
                            DclMaxOutputVertexCount,
                            DclInput,
                            DclInputSgv,
                            DclInputSiv,
                            DclOutput,
                            DclOutputSiv,
                            DclTemps,
                            DclIndexableTemp,
                            Phase});
}

// The opcodes named here have no row in the quad or kind tables and do not appear in
// BuildsNoQuads. Supporting one, such as DerivRtxFine, therefore takes its removal here as well as
// the table rows it needs. The range at the end also covers each opcode numbered between its two
// ends.
bool IsRejectedByBuilders(uint32_t opcode)
{
    return IsOneOf(opcode, {DclInputPs,
                            DclInputPsSgv,
                            DclInputPsSiv,
                            DclOutputSgv,
                            DclGlobalFlags,
                            Reserved0,
                            Lod,
                            Reserved1,
                            HsDecls,
                            HsControlPointPhase,
                            HsForkPhase,
                            HsJoinPhase,
                            EmitStream,
                            CutStream,
                            EmitThenCutStream,
                            FCall,
                            DerivRtxFine,
                            DerivRtyFine,
                            EvalSnapped,
                            EvalSampleIndex,
                            EvalCentroid,
                            DclGsInstanceCount}) ||
           (opcode >= ToNumber(DclStream) && opcode <= ToNumber(DclResourceStructured));
}

// Each opcode listed has a row in kQuadRules, so MapOpcode gives a real quad opcode for it; a new
// entry needs such a row too. The double comparisons DEq, DGe, DLt and DNe are not included,
// although they also compare two sources.
bool IsGenericBinary(uint32_t opcode)
{
    return IsOneOf(opcode, {Add, And, Div, Eq,  Ge,  IAdd, IEq,  IGe, ILt,  IMax, IMin, INe,  Lt,  Min,  Max,
                            Mul, Ne,  Or,  ULt, UGe, UMax, UMin, Xor, DAdd, DMax, DMin, DMul, Pow, DDiv, DPow});
}

// As with the binary list, each entry has a row in kQuadRules. DToF and FToD have rows as well but
// are not listed: they take one source, yet their source and result differ in width.
bool IsGenericUnary(uint32_t opcode)
{
    return IsOneOf(opcode,
                   {Exp,         Frc,     FToI,  FToU, INeg, IToF,     Log,      Not,       RoundNe,    RoundNi,
                    RoundPi,     RoundZ,  Rsq,   Sqrt, UToF, F32ToF16, F16ToF32, CountBits, FirstBitHi, FirstBitLo,
                    FirstBitShi, Bfrev,   Log10, Tan,  Asin, Acos,     Atan,     DFrc,      DRoundNe,   DRoundNi,
                    DRoundPi,    DRoundZ, DSqrt, DExp, DLog, DLog10,   DTan,     DAsin,     DAcos,      DAtan});
}

// The shifts are kept apart from IsGenericBinary, so a caller that tests only that function does
// not see them, although MapOpcode knows all three.
bool IsShiftOpcode(uint32_t opcode)
{
    return IsOneOf(opcode, {IShl, IShr, UShr});
}

// The plain derivatives count as coarse, in line with kQuadRules, where DerivRtx and
// DerivRtxCoarse lead to the same quad opcode.
bool IsCoarseDerivative(uint32_t opcode)
{
    return IsOneOf(opcode, {DerivRtx, DerivRty, DerivRtxCoarse, DerivRtyCoarse});
}

// QOP_NONE means only that there is no direct counterpart; it is not an error and does not say
// that the opcode is rejected.
uint32_t MapOpcode(uint32_t opcode)
{
    const SQuadRule* rule = FindRule(std::begin(kQuadRules), std::end(kQuadRules), opcode);
    return rule ? rule->Quad : QOP_NONE;
}

// Gives the kind of the sources or, with `sources` false, of the destination. FToI gives Float for
// the sources and Integer for the destination, whereas an opcode in one of the two ranges gives
// the same kind for both.
uint32_t OperandKindOfOpcode(uint32_t opcode, bool sources)
{
    // The ranges come before the table, so a kind row added for an opcode inside them would have
    // no effect.
    if (IsViewAccess(opcode) || (opcode >= ToNumber(DDiv) && opcode <= ToNumber(DAtan))) {
        return IsViewAccess(opcode) ? ValueKind::Integer : ValueKind::Double;
    }
    const SKindRule* rule = FindRule(std::begin(kKindRules), std::end(kKindRules), opcode);
    if (!rule) {
        return ValueKind::None;
    }
    return sources ? rule->Sources : rule->Destination;
}

uint32_t AtomicOperationCode(uint32_t opcode)
{
    const SAtomicRule* rule = FindRule(std::begin(kAtomicRules), std::end(kAtomicRules), opcode);
    return rule ? rule->Code : 0;
}

// Takes a quad opcode, unlike the other tests here, which take instruction opcodes. Both are plain
// uint32_t, so the compiler does not catch a mix-up; pass the result of MapOpcode.
bool IsCommutative(uint32_t quadOpcode)
{
    for (QuadOpcode commutative : kCommutative) {
        if (commutative == quadOpcode) {
            return true;
        }
    }
    return false;
}

// Defined by exclusion: an opcode not ruled out here counts as a computation, and that includes
// control flow such as If as well as any opcode added later. Mov is excluded, but MovC and DMov
// are not.
bool IsComputationOpcode(uint32_t opcode)
{
    return opcode != ToNumber(CustomData) && opcode != ToNumber(Mov) && opcode != ToNumber(ResInfo) &&
           !IsDeclaration(opcode) && opcode != ToNumber(SamplePos) && opcode != ToNumber(SampleInfo);
}

// Gives the result kind that the return type asks for: 0 and 1 give Float, 2 gives Integer. The
// kind table knows only Float for the destination of ResInfo, so the unsigned form has to be
// resolved here.
uint32_t GetResInfoKind(uint32_t returnType)
{
    switch (returnType) {
    case ResInfoReturn::Float:
    case ResInfoReturn::ReciprocalFloat:
        return ValueKind::Float;
    case ResInfoReturn::UnsignedInteger:
        return ValueKind::Integer;
    default:
        // Any other return type is refused, as no kind could be given for its result.
        throw BriskException(BriskCode::Invalid);
    }
}

} // namespace WGFShaderCompiler
