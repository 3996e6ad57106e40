// The operations of the intermediate language (IL), and what is known of each without seeing its operands.
#pragma once

#include <cstdint>
#include <string_view>

namespace Orrin3D {

// Decides which opcodes and register types a shader may use. Levels are ordered.
enum class ShaderLevel : uint8_t { Model3 = 0, Model4_0 = 1, Model4_1 = 2, Model5_0 = 3 };

// An opcode named like a Direct3D instruction means what that instruction means, operand for operand.
enum class ILOpcode : uint16_t {
    // Moves and selections.
    Nop = 0,
    Mov = 1,
    CmpSelect = 2, // s0 <comparison> s1 ? s2 : s3, on floats.
    ICmpSelect = 3,
    UCmpSelect = 4,
    MovC = 5,           // <test> s0 ? s1 : s2.
    GatherChannels = 6, // Component c is x of source c.
    DMov = 7,
    DMovC = 8,
    SwapC = 9,

    // Float arithmetic.
    Add = 10,
    ACos = 11,
    ASin = 12,
    ATan = 13,
    Clamp = 14,
    Cos = 15,
    Cross = 16, // w is 1.0.
    Div = 17,
    Dp2 = 18,
    Dp3 = 19,
    Dp4 = 20,
    DpH = 21, // dp3(s0, s1) + s1.w.
    Exp = 22, // Base 2.
    ExpE = 23,
    Frc = 24,
    Lerp = 25,
    Log = 26, // Base 2.
    LogE = 27,
    Reserved28 = 28, // 28 to 32 have a shape, but nothing makes or translates them.
    Reserved29 = 29,
    Reserved30 = 30,
    Reserved31 = 31,
    Reserved32 = 32,
    Mad = 33,
    Max = 34,
    Min = 35,
    Mul = 36,
    Normalize2 = 37,
    Normalize3 = 38,
    Normalize4 = 39,
    Pow = 40,
    Rcp = 41,
    RoundNE = 42,
    RoundNI = 43,
    RoundPI = 44,
    RoundZ = 45,
    Rsq = 46,
    Sign = 47,
    Sin = 48,
    SinCosVector = 49, // (cos x, sin x, 0, 1).
    SinCos = 50,
    Sqrt = 51,
    Tan = 52,
    DerivRtx = 53,
    DerivRty = 54,

    // Double arithmetic and half floats.
    DAdd = 55,
    DMul = 56,
    DMad = 57,
    DDiv = 58,
    DRcp = 59,
    DMin = 60,
    DMax = 61,
    F32ToF16 = 62, // Rounds toward zero.
    F32ToF16NE = 63,
    F32ToF16PI = 64,
    F32ToF16NI = 65,
    F16ToF32 = 66,

    // 32-bit integers.
    IAdd = 67,
    IDiv = 68, // Quotient, remainder.
    IMad = 69,
    IMax = 70,
    IMin = 71,
    IMul = 72, // High half, low half.
    INeg = 73,
    UAdd = 74,
    USub = 75,
    UDiv = 76,
    UMad = 77,
    UMax = 78,
    UMin = 79,
    UMul = 80,
    UAddC = 81,
    USubB = 82,
    FirstBitHi = 83,
    FirstBitLo = 84,
    FirstBitSHi = 85,
    Lzd = 86, // Leading zeros.
    USLzd = 87,
    UBLzd = 88,
    IShlSigned = 89, // Shifts whose sources are typed as signed, and so take modifiers.
    IShrSigned = 90,
    UBfe = 91,
    IBfe = 92,
    UBCountBits = 93,
    USCountBits = 94,
    CountBits = 95,
    BfRev = 96,
    Bfi = 97,

    // Narrow integers: B and UB have 8 bits, S and US 16.
    BAdd = 98,
    BDiv = 99,
    BMad = 100,
    BMax = 101,
    BMin = 102,
    BMul = 103,
    BNeg = 104,
    UBAdd = 105,
    UBSub = 106,
    UBDiv = 107,
    UBMad = 108,
    UBMax = 109,
    UBMin = 110,
    UBMul = 111,
    SAdd = 112,
    SDiv = 113,
    SMad = 114,
    SMax = 115,
    SMin = 116,
    SMul = 117,
    SNeg = 118,
    USAdd = 119,
    USSub = 120,
    USDiv = 121,
    USMad = 122,
    USMax = 123,
    USMin = 124,
    USMul = 125,

    // Conversions; NI, PI and Z name the rounding direction.
    FToI = 126,
    FToU = 127,
    FToS = 128,
    FToUS = 129,
    FToB = 130,
    FToUB = 131,
    IToF = 132,
    IToFNI = 133,
    IToFPI = 134,
    IToFZ = 135,
    IToU = 136,
    IToS = 137,
    IToUS = 138,
    IToB = 139,
    IToUB = 140,
    UToF = 141,
    UToFNI = 142,
    UToFPI = 143,
    UToFZ = 144,
    UToI = 145,
    UToS = 146,
    UToUS = 147,
    UToB = 148,
    UToUB = 149,
    SToF = 150,
    SToI = 151,
    SToU = 152,
    SToUS = 153,
    SToB = 154,
    SToUB = 155,
    USToF = 156,
    USToI = 157,
    USToU = 158,
    USToS = 159,
    USToB = 160,
    USToUB = 161,
    BToF = 162,
    BToI = 163,
    BToU = 164,
    BToS = 165,
    BToUS = 166,
    BToUB = 167,
    UBToF = 168,
    UBToI = 169,
    UBToU = 170,
    UBToS = 171,
    UBToUS = 172,
    UBToB = 173,
    DToF = 174,
    DToU = 175,
    DToI = 176,
    FToD = 177,
    UToD = 178,
    IToD = 179,

    // Bitwise operations and comparisons.
    And = 180,
    Not = 181,
    Or = 182,
    IShr = 183,
    IShl = 184,
    UShr = 185,
    Xor = 186,
    Cmp = 187,
    ICmp = 188,
    SCmp = 189,
    BCmp = 190,
    UCmp = 191,
    USCmp = 192,
    UBCmp = 193,
    DCmp = 194,

    // Flow control.
    IfCmp = 195,
    IfICmp = 196,
    IfUCmp = 197,
    If = 198,
    Else = 199,
    EndIf = 200,
    Loop = 201,
    EndLoop = 202,
    Continue = 203,
    ContinueC = 204,
    Break = 205,
    BreakC = 206,
    BreakCmp = 207,
    Call = 208,
    CallC = 209,
    Label = 210,
    Ret = 211,
    RetC = 212,
    Switch = 213,
    Case = 214,
    Default = 215,
    EndSwitch = 216,
    While = 217, // Runs its body as long as the test of s0 holds.
    EndWhile = 218,
    Do = 219,
    Until = 220, // Closes a Do; the loop ends when the test of s0 holds.
    For = 221,   // Counter; initial value, bound, step.
    EndFor = 222,
    InterfaceCall = 223, // Interface operand, literal call site; the label is the interface.
    FunctionBody = 224,  // The label that opens a body of a function table.
    FunctionRet = 225,
    FunctionRetC = 226,

    // Sampling: coordinates, resource, sampler, then what the name asks for. P divides the coordinates by their w.
    Ld = 227,
    Sample = 228,
    SampleB = 229, // See SDecodedILInstruction::LevelOrBias.
    SampleD = 230,
    SampleL = 231, // See SDecodedILInstruction::LevelOrBias.
    SampleP = 232,
    SampleC = 233,
    SampleCLz = 234,
    SampleBC = 235, // Bias in w.
    SampleLC = 236, // See SDecodedILInstruction::LevelOrBias.
    SamplePC = 237,
    SamplePB = 238,  // Bias in s3.
    SamplePL = 239,  // Level in s3.
    SamplePBC = 240, // Bias in s3, reference in s4.
    SamplePLC = 241, // Level in s3, reference in s4.
    SampleKill = 242,
    ResInfo = 243,
    ResInfoUInt = 244,
    ResInfoRcp = 245,
    SampleInfo = 246,
    SampleInfoUInt = 247,
    SamplePos = 248,
    LdMs = 249,
    Gather4 = 250,
    Lod = 251,
    BufInfo = 252,
    SampleDC = 253,

    // Pixel stage.
    DerivRtxCoarse = 254,
    DerivRtxFine = 255,
    DerivRtyCoarse = 256,
    DerivRtyFine = 257,
    DiscardCmp = 258,
    DiscardICmp = 259,
    DiscardUCmp = 260,
    Discard = 261,
    Kill = 262, // Discards when the comparison holds for any component.

    // Geometry stage.
    Cut = 263,
    CutStream = 264,
    Emit = 265,
    EmitStream = 266,
    EmitThenCut = 267,
    EmitThenCutStream = 268,

    // Memory.
    LdUavTyped = 269,
    StoreUavTyped = 270,
    LdRaw = 271,
    LdStructured = 272,
    StoreRaw = 273,
    StoreStructured = 274,
    AtomicAnd = 275,
    AtomicOr = 276,
    AtomicXor = 277,
    AtomicCmpStore = 278,
    AtomicIAdd = 279,
    AtomicIMax = 280,
    AtomicIMin = 281,
    AtomicUMax = 282,
    AtomicUMin = 283,
    ImmAtomicAlloc = 284,
    ImmAtomicConsume = 285,
    ImmAtomicIAdd = 286,
    ImmAtomicAnd = 287,
    ImmAtomicOr = 288,
    ImmAtomicXor = 289,
    ImmAtomicExch = 290,
    ImmAtomicCmpExch = 291,
    ImmAtomicIMax = 292,
    ImmAtomicIMin = 293,
    ImmAtomicUMax = 294,
    ImmAtomicUMin = 295,

    // Later additions.
    Gather4C = 296,
    Gather4Po = 297, // Coordinates, offsets, resource, sampler.
    Gather4PoC = 298,
    Reserved299 = 299,
    EvalSnapped = 300,
    EvalSampleIndex = 301,
    EvalCentroid = 302,
    Msad = 303, // Masked sum of absolute byte differences.
    Sync = 304,

    // Compute pointers and packing. An atomic writes the old value and takes its pointer as destination 1.
    PtrCreate = 305,
    PtrDifference = 306,
    PtrAdd = 307,
    PtrCmp = 308,
    PtrStore8 = 309,
    PtrStore16 = 310,
    PtrStore32 = 311,
    PtrLoad8 = 312,
    PtrLoad16 = 313,
    PtrLoad32 = 314,
    BytePack = 315,
    ShortPack = 316,
    ByteUnpack = 317,
    ShortUnpack = 318,
    PtrAtomicIAdd = 319,
    PtrAtomicExch = 320,
    PtrAtomicCmpExch = 321,
    PtrAtomicIMin = 322,
    PtrAtomicUMin = 323,
    PtrAtomicIMax = 324,
    PtrAtomicUMax = 325,
    PtrAtomicAnd = 326,
    PtrAtomicOr = 327,
    PtrAtomicXor = 328,

    AppendRecord = 329, // The extended form: any number of sources, each with a prefix word.
    End = 330,
};
inline constexpr uint32_t kILOpcodeCount = 331;

enum class ILComparison : uint8_t {
    None = 0,
    Greater = 1,
    Equal = 2,
    GreaterEqual = 3,
    Less = 4,
    NotEqual = 5,
    LessEqual = 6,
};

// When a conditional instruction is taken.
enum class ILTest : uint8_t { None = 0, Zero = 1, NonZero = 2 };

enum class ILDataType : uint8_t { None, Float, Int, UInt, Int16, UInt16, Int8, UInt8, Double };

struct SILOpcodeInfo {
    enum Trait : uint8_t {
        kComparison = 1 << 0,     // Needs a comparison code.
        kTest = 1 << 1,           // Needs a test.
        kLoopFlag = 1 << 2,       // Carries the loop flag.
        kLabel = 1 << 3,          // Carries a label, function or interface number.
        kStream = 1 << 4,         // Carries a stream index.
        kTakesPredicate = 1 << 5, // Every translator honours a predicate on it.
        kPredicable = 1 << 6,     // The predication of short ifs may put one on it; it also takes one.
    };

    std::string_view Name;
    uint8_t DestinationCount;
    uint8_t SourceCount;
    ILDataType SourceType;
    ShaderLevel MinimumLevel;
    uint8_t Traits;

    constexpr bool Has(Trait trait) const { return (Traits & trait) != 0; }
};

const SILOpcodeInfo& GetILOpcodeInfo(ILOpcode opcode);
ILDataType GetILOperandDataType(ILOpcode opcode, uint32_t source);

inline uint32_t GetILDestinationCount(ILOpcode opcode)
{
    return GetILOpcodeInfo(opcode).DestinationCount;
}
inline uint32_t GetILSourceCount(ILOpcode opcode)
{
    return GetILOpcodeInfo(opcode).SourceCount;
}
inline bool RequiresILOpcodeField(ILOpcode opcode)
{
    return GetILOpcodeInfo(opcode).Has(SILOpcodeInfo::kComparison);
}
inline bool RequiresILTest(ILOpcode opcode)
{
    return GetILOpcodeInfo(opcode).Has(SILOpcodeInfo::kTest);
}
// Whether a short if around it may become a predicate on it.
inline bool IsILPredicable(ILOpcode opcode)
{
    return GetILOpcodeInfo(opcode).Has(SILOpcodeInfo::kPredicable);
}
// Whether it may carry a predicate at all: the translators refuse one elsewhere rather than drop it.
inline bool TakesILPredicate(ILOpcode opcode)
{
    return GetILOpcodeInfo(opcode).Has(SILOpcodeInfo::kTakesPredicate);
}

// Whether the type has a sign, and so takes the negate and absolute modifiers.
constexpr bool IsSigned(ILDataType type)
{
    using enum ILDataType;
    return type == Float || type == Double || type == Int || type == Int16 || type == Int8;
}

constexpr bool IsBetween(ILOpcode opcode, ILOpcode first, ILOpcode last)
{
    return first <= opcode && opcode <= last;
}

template <typename... TOpcodes>
constexpr bool IsAnyOf(ILOpcode opcode, TOpcodes... candidates)
{
    return ((opcode == candidates) || ...);
}

constexpr bool IsILFlowControlOpcode(ILOpcode opcode)
{
    return IsBetween(opcode, ILOpcode::IfCmp, ILOpcode::FunctionRetC);
}
constexpr bool IsILIf(ILOpcode opcode)
{
    return IsBetween(opcode, ILOpcode::IfCmp, ILOpcode::If);
}
// The openers of the four loop forms.
constexpr bool IsILLoopOrSwitchBegin(ILOpcode opcode)
{
    return IsAnyOf(opcode, ILOpcode::Loop, ILOpcode::While, ILOpcode::Do, ILOpcode::For);
}
constexpr bool IsILLoopEnd(ILOpcode opcode)
{
    return IsAnyOf(opcode, ILOpcode::EndLoop, ILOpcode::EndWhile, ILOpcode::Until, ILOpcode::EndFor);
}
constexpr bool IsILCall(ILOpcode opcode)
{
    return IsAnyOf(opcode, ILOpcode::Call, ILOpcode::CallC, ILOpcode::InterfaceCall);
}
// The calls and the labels that open functions.
constexpr bool IsILCallOrLabelOpcode(ILOpcode opcode)
{
    return IsILCall(opcode) || IsAnyOf(opcode, ILOpcode::Label, ILOpcode::FunctionBody);
}
constexpr bool IsILFunctionStart(ILOpcode opcode)
{
    return IsAnyOf(opcode, ILOpcode::Label, ILOpcode::FunctionBody);
}
constexpr bool IsILReturn(ILOpcode opcode)
{
    return IsAnyOf(opcode, ILOpcode::Ret, ILOpcode::FunctionRet);
}
constexpr bool IsILConditionalReturn(ILOpcode opcode)
{
    return IsAnyOf(opcode, ILOpcode::RetC, ILOpcode::FunctionRetC);
}
constexpr bool IsILDiscard(ILOpcode opcode)
{
    return IsBetween(opcode, ILOpcode::DiscardCmp, ILOpcode::Kill);
}
constexpr bool IsILEmit(ILOpcode opcode)
{
    return IsBetween(opcode, ILOpcode::Emit, ILOpcode::EmitThenCutStream);
}
constexpr bool IsILEmitOrCut(ILOpcode opcode)
{
    return IsBetween(opcode, ILOpcode::Cut, ILOpcode::EmitThenCutStream);
}
constexpr bool IsILCounterOpcode(ILOpcode opcode)
{
    return IsAnyOf(opcode, ILOpcode::ImmAtomicAlloc, ILOpcode::ImmAtomicConsume);
}

// Stores, atomics and counter updates of unordered-access views and shared memory.
constexpr bool IsILMemoryWrite(ILOpcode opcode)
{
    return opcode == ILOpcode::StoreUavTyped || IsBetween(opcode, ILOpcode::StoreRaw, ILOpcode::ImmAtomicUMin);
}

// The opcodes that take a sampler.
constexpr bool IsILSampleInstruction(ILOpcode opcode)
{
    using enum ILOpcode;
    return IsBetween(opcode, Sample, SampleKill) ||
           IsAnyOf(opcode, Gather4, Lod, SampleDC, Gather4C, Gather4Po, Gather4PoC);
}

// The comparison samples that a comparison variant of a pixel shader can do in its own code.
constexpr bool IsShadowComparisonOpcode(ILOpcode opcode)
{
    using enum ILOpcode;
    return IsAnyOf(opcode, SampleC, SampleCLz, SamplePC, Gather4C);
}

// Where a sampling opcode keeps its resource and its sampler; 0 for every other opcode.
constexpr uint32_t GetILResourceSourceIndex(ILOpcode opcode)
{
    if (!IsILSampleInstruction(opcode)) {
        return 0;
    }
    return IsAnyOf(opcode, ILOpcode::Gather4Po, ILOpcode::Gather4PoC) ? 2 : 1;
}
constexpr uint32_t GetILSamplerSourceIndex(ILOpcode opcode)
{
    return IsILSampleInstruction(opcode) ? GetILResourceSourceIndex(opcode) + 1 : 0;
}

// Where a load, a size query or a pointer creation keeps the view or memory that it reads.
constexpr bool IsILViewSourcePosition(ILOpcode opcode, uint32_t source)
{
    using enum ILOpcode;
    switch (source) {
    case 0:
        return IsAnyOf(opcode, BufInfo, PtrCreate);
    case 1:
        return IsAnyOf(opcode, Ld, ResInfo, ResInfoUInt, ResInfoRcp, LdMs, LdUavTyped, LdRaw);
    default:
        return source == 2 && opcode == LdStructured;
    }
}

// How deep in flow control a walk over a program stands.
struct SILNesting {
    int32_t IfDepth = 0;
    int32_t SwitchDepth = 0;
    int32_t LoopDepth = 0;

    // Enters the block that the opcode opens, or leaves the one that it closes.
    constexpr void Step(ILOpcode opcode)
    {
        IfDepth += int32_t{IsILIf(opcode)} - int32_t{opcode == ILOpcode::EndIf};
        SwitchDepth += int32_t{opcode == ILOpcode::Switch} - int32_t{opcode == ILOpcode::EndSwitch};
        LoopDepth += int32_t{IsILLoopOrSwitchBegin(opcode)} - int32_t{IsILLoopEnd(opcode)};
    }
    constexpr bool IsTopLevel() const { return IfDepth == 0 && SwitchDepth == 0 && LoopDepth == 0; }
};

} // namespace Orrin3D
