// Direct3D's tokenized shader programs, models 4.0 to 5.0.
#pragma once

#include <cstdint>

namespace D3D10::Tokens {

// The values are those stored in the stream and must not be renumbered. 107, 112 and 207 to 212
// are unassigned here, and the 11-bit field can hold values up to 2047, so an opcode read from a
// token need not be one of these.
enum class Opcode : uint32_t {
    Add = 0,
    And = 1,
    Break = 2,
    BreakC = 3,
    Call = 4,
    CallC = 5,
    Case = 6,
    Continue = 7,
    ContinueC = 8,
    Cut = 9,
    Default = 10,
    DerivRtx = 11,
    DerivRty = 12,
    Discard = 13,
    Div = 14,
    Dp2 = 15,
    Dp3 = 16,
    Dp4 = 17,
    Else = 18,
    Emit = 19,
    EmitThenCut = 20,
    EndIf = 21,
    EndLoop = 22,
    EndSwitch = 23,
    Eq = 24,
    Exp = 25,
    Frc = 26,
    FToI = 27,
    FToU = 28,
    Ge = 29,
    IAdd = 30,
    If = 31,
    IEq = 32,
    IGe = 33,
    ILt = 34,
    IMad = 35,
    IMax = 36,
    IMin = 37,
    // Has two destinations, the high and the low half of the product, as UMul does. UDiv likewise
    // writes a quotient and a remainder, so the number of destinations can't be assumed to be one.
    IMul = 38,
    INe = 39,
    INeg = 40,
    IShl = 41,
    IShr = 42,
    IToF = 43,
    Label = 44,
    Ld = 45,
    LdMs = 46,
    Log = 47,
    Loop = 48,
    Lt = 49,
    Mad = 50,
    Min = 51,
    Max = 52,
    // Followed by a word with its full length, since its class takes up the bits where other
    // opcodes have theirs.
    CustomData = 53,
    Mov = 54,
    MovC = 55,
    Mul = 56,
    Ne = 57,
    Nop = 58,
    Not = 59,
    Or = 60,
    ResInfo = 61,
    Ret = 62,
    RetC = 63,
    RoundNE = 64,
    RoundNI = 65,
    RoundPI = 66,
    RoundZ = 67,
    Rsq = 68,
    Sample = 69,
    SampleC = 70,
    SampleCLz = 71,
    SampleL = 72,
    SampleD = 73,
    SampleB = 74,
    Sqrt = 75,
    Switch = 76,
    SinCos = 77,
    UDiv = 78,
    ULt = 79,
    UGe = 80,
    UMul = 81,
    UMad = 82,
    UMax = 83,
    UMin = 84,
    UShr = 85,
    UToF = 86,
    Xor = 87,
    DclResource = 88,
    DclConstantBuffer = 89,
    DclSampler = 90,
    DclIndexRange = 91,
    DclOutputTopology = 92,
    DclInputPrimitive = 93,
    DclMaxOutputVertexCount = 94,
    DclInput = 95,
    DclInputSgv = 96,
    DclInputSiv = 97,
    DclInputPs = 98,
    DclInputPsSgv = 99,
    DclInputPsSiv = 100,
    DclOutput = 101,
    DclOutputSgv = 102,
    DclOutputSiv = 103,
    DclTemps = 104,
    DclIndexableTemp = 105,
    DclGlobalFlags = 106,
    Lod = 108,
    Gather4 = 109,
    SamplePos = 110,
    SampleInfo = 111,
    HsDecls = 113,
    // The three phase opcodes carry no operands. Each starts a phase that lasts until the next one
    // or the end of the program.
    HsControlPointPhase = 114,
    HsForkPhase = 115,
    HsJoinPhase = 116,
    EmitStream = 117,
    CutStream = 118,
    EmitThenCutStream = 119,
    InterfaceCall = 120,
    BufInfo = 121,
    DerivRtxCoarse = 122,
    DerivRtxFine = 123,
    DerivRtyCoarse = 124,
    DerivRtyFine = 125,
    Gather4C = 126,
    // Takes its texel offset from an operand, unlike Gather4, whose offset is a constant in an
    // extended opcode token.
    Gather4Po = 127,
    Gather4PoC = 128,
    Rcp = 129,
    F32ToF16 = 130,
    F16ToF32 = 131,
    UAddC = 132,
    USubB = 133,
    CountBits = 134,
    FirstBitHi = 135,
    FirstBitLo = 136,
    FirstBitSHi = 137,
    UBfe = 138,
    IBfe = 139,
    Bfi = 140,
    BfRev = 141,
    SwapC = 142,
    DclStream = 143,
    DclFunctionBody = 144,
    DclFunctionTable = 145,
    DclInterface = 146,
    DclInputControlPointCount = 147,
    DclOutputControlPointCount = 148,
    DclTessellatorDomain = 149,
    DclTessellatorPartitioning = 150,
    DclTessellatorOutputPrimitive = 151,
    DclHsMaxTessfactor = 152,
    DclHsForkPhaseInstanceCount = 153,
    DclHsJoinPhaseInstanceCount = 154,
    DclThreadGroup = 155,
    DclUavTyped = 156,
    DclUavRaw = 157,
    DclUavStructured = 158,
    DclTgsmRaw = 159,
    DclTgsmStructured = 160,
    DclResourceRaw = 161,
    DclResourceStructured = 162,
    LdUavTyped = 163,
    StoreUavTyped = 164,
    LdRaw = 165,
    StoreRaw = 166,
    LdStructured = 167,
    StoreStructured = 168,
    AtomicAnd = 169,
    AtomicOr = 170,
    AtomicXor = 171,
    AtomicCmpStore = 172,
    AtomicIAdd = 173,
    AtomicIMax = 174,
    AtomicIMin = 175,
    AtomicUMax = 176,
    AtomicUMin = 177,
    // The ImmAtomic forms also return the value from before the operation, so they have a
    // destination that the plain Atomic forms lack.
    ImmAtomicAlloc = 178,
    ImmAtomicConsume = 179,
    ImmAtomicIAdd = 180,
    ImmAtomicAnd = 181,
    ImmAtomicOr = 182,
    ImmAtomicXor = 183,
    ImmAtomicExch = 184,
    ImmAtomicCmpExch = 185,
    ImmAtomicIMax = 186,
    ImmAtomicIMin = 187,
    ImmAtomicUMax = 188,
    ImmAtomicUMin = 189,
    Sync = 190,
    DAdd = 191,
    DMax = 192,
    DMin = 193,
    DMul = 194,
    DEq = 195,
    DGe = 196,
    DLt = 197,
    DNe = 198,
    DMov = 199,
    DMovC = 200,
    DToF = 201,
    FToD = 202,
    EvalSnapped = 203,
    EvalSampleIndex = 204,
    EvalCentroid = 205,
    DclGsInstanceCount = 206,
    Msad = 213,
};
// One above the highest opcode, Msad, so a table of this size can be indexed by opcode. It counts
// the gaps too, and must grow with any opcode added above 213.
inline constexpr uint32_t kOpcodeCount = 214;

// Values from the stream, with 18, 20 and 21 unassigned here. The field is 8 bits wide, so a token
// can hold numbers that aren't listed.
enum class OperandType : uint32_t {
    Temp = 0,
    Input = 1,
    Output = 2,
    IndexableTemp = 3,
    Immediate32 = 4,
    Immediate64 = 5,
    Sampler = 6,
    Resource = 7,
    ConstantBuffer = 8,
    ImmediateConstantBuffer = 9,
    Label = 10,
    InputPrimitiveId = 11,
    OutputDepth = 12,
    Null = 13,
    Rasterizer = 14,
    OutputCoverageMask = 15,
    Stream = 16,
    FunctionBody = 17,
    Interface = 19,
    OutputControlPointId = 22,
    InputForkInstanceId = 23,
    InputJoinInstanceId = 24,
    InputControlPoint = 25,
    OutputControlPoint = 26,
    InputPatchConstant = 27,
    InputDomainPoint = 28,
    ThisPointer = 29,
    UnorderedAccessView = 30,
    ThreadGroupSharedMemory = 31,
    InputThreadId = 32,
    InputThreadGroupId = 33,
    InputThreadIdInGroup = 34,
    InputCoverageMask = 35,
    InputThreadIdInGroupFlattened = 36,
    InputGsInstanceId = 37,
    OutputDepthGreaterEqual = 38,
    OutputDepthLessEqual = 39,
    CycleCounter = 40,
};

enum class ExtendedOpcodeKind : uint32_t { Empty, SampleControls, ResourceDimension };
// These are codes and not counts: Four is stored as 2. The 2-bit field can also hold 3, which has
// no name here.
enum class ComponentCount : uint32_t { None, One, Four };
// Has a meaning only for operands with four components. It decides whether the bits from 4 on are
// a mask, a swizzle or a single component.
enum class SelectionMode : uint32_t { Mask, Swizzle, SelectOne };
// The order matters, because ReadIndex compares forms with <= and >=: every form from Relative on
// has a relative part.
enum class IndexForm : uint32_t { Immediate32, Immediate64, Relative, Immediate32AndRelative, Immediate64AndRelative };

// A run of bits in a token, read as a T.
template <typename T = uint32_t>
struct SField {
    uint32_t Shift;
    uint32_t Width = 1;

    // In the token 0x05000036, kInstructionLength gives 5 and kOpcode gives 54, which is Mov.
    // Width must stay below 32, as a shift by the full width of the word is undefined.
    constexpr T operator()(uint32_t token) const { return static_cast<T>(token >> Shift & ((1u << Width) - 1)); }
};

// Of opcode and operand tokens and their extensions: another extended token follows.
inline constexpr SField<bool> kIsExtended{31};

// The opcode token. Which of the bits from 11 on count depends on the opcode.
inline constexpr SField<Opcode> kOpcode{0, 11};
// Counts words, the opcode token included, up to 127. Longer instructions need the separate length
// word.
inline constexpr SField<> kInstructionLength{24, 7};
inline constexpr SField<bool> kSaturate{13};
// For the conditional opcodes, such as If, BreakC and Discard: set, they act on a nonzero
// condition, clear, on a zero one.
inline constexpr SField<bool> kTestNonZero{18};
inline constexpr SField<> kPreciseComponents{19, 4}; // of the components of an operation that must stay precise
inline constexpr SField<> kInfoReturnType{11, 2};
inline constexpr SField<> kSyncFlags{11, 4};
// Reaches up to bit 31 and so overlaps kInstructionLength and kIsExtended, which mean nothing for
// custom data.
inline constexpr SField<> kCustomDataClass{11, 21};
inline constexpr SField<> kResourceDimension{11, 5};
inline constexpr SField<bool> kGloballyCoherent{16};
inline constexpr SField<> kInterpolationMode{11, 4};
// This and the next three are flags of DclGlobalFlags. Their bits have other uses in other
// opcodes: bit 13 is kSaturate in arithmetic ones.
inline constexpr SField<bool> kRefactoringAllowed{11};
inline constexpr SField<bool> kEnableDoublePrecision{12};
inline constexpr SField<bool> kForceEarlyDepthStencil{13};
inline constexpr SField<bool> kEnableRawAndStructuredBuffers{14};
inline constexpr SField<> kPrimitive{11, 6};
// Six bits are needed because a patch can have 32 control points, one more than five bits can
// hold.
inline constexpr SField<> kControlPointCount{11, 6};
inline constexpr SField<> kTessellatorDomain{11, 2};
inline constexpr SField<> kTessellatorMode{11, 3};

// An extended opcode token.
inline constexpr SField<ExtendedOpcodeKind> kExtendedOpcodeKind{0, 6};
// The offsets for u, v and w are 4-bit two's complement numbers from -8 to 7, but the field reads
// them unsigned: -1 comes out as 15 and needs sign extension.
inline constexpr SField<> kTexelOffsets[] = {{9, 4}, {13, 4}, {17, 4}};
inline constexpr SField<> kExtendedDimension{6, 5};

// An operand token.
inline constexpr SField<ComponentCount> kComponents{0, 2};
inline constexpr SField<SelectionMode> kSelectionMode{2, 2};
inline constexpr SField<> kMask{4, 4};
inline constexpr SField<> kSwizzle{4, 8};
// Shares its bits with kMask and kSwizzle, so kSelectionMode has to be checked first. The swizzle
// has two bits for each component, x lowest: 0xE4 is xyzw.
inline constexpr SField<> kSelectedComponent{4, 2};
inline constexpr SField<OperandType> kOperandType{12, 8};
inline constexpr SField<> kIndexCount{20, 2};
// Indexed by the position of the index in the operand, hence an index count above 2 must be
// refused before this is used.
inline constexpr SField<IndexForm> kIndexForms[] = {{22, 3}, {25, 3}};

// An extended operand token.
inline constexpr SField<bool> kNegate{6};
inline constexpr SField<bool> kAbsolute{7};

// The words that follow the operand of a declaration.
inline constexpr SField<> kSystemValueName{0, 16};
inline constexpr SField<> kFirstReturnType{0, 4};
// Shares one word with the array length: 0x00020003 means 3 tables and an array length of 2.
inline constexpr SField<> kInterfaceTableCount{0, 16};
inline constexpr SField<> kInterfaceArrayLength{16, 16};

// Compared with kCustomDataClass. A token of this class is 0x1835: 3 shifted left by 11, plus 53
// for CustomData.
inline constexpr uint32_t kImmediateConstantBufferClass = 3;
// Geometry shader streams are numbered 0 to 3.
inline constexpr uint32_t kStreamCount = 4;

} // namespace D3D10::Tokens
