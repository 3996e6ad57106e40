// The operations a decoded instruction record can carry: the tokenized format's opcodes 0 to 206 in their published
// numbering, then the compiler's own operations, which the passes write into the records they build. One table holds,
// per opcode, the operand counts that the bytecode parser decodes and the classes that the passes ask about; the
// opcode names are the encoder's name table.
#pragma once

#include "encoder/nametables/shader_token_names.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace WGFShaderCompiler {

// Numbers each operation and answers compile-time questions about it by table lookup. The
// enumerators have no written values, so a position in this list is the number, and that number
// indexes both kOpcodeInfo and OpcodeNames. A query takes the raw number from a record, checks it
// against a table's length and reads one entry. For a number past the end, the class tests answer
// false, while the two counting functions and the name lookup each have a fallback of their own.
// The data is constant and shared by its readers, so no call has to come before another.
enum class Opcode : uint32_t {
    // Zero has to stay an operation here, because the DecodedInstruction constructor clears the
    // whole record and so leaves this number in its Opcode field. Putting another enumerator first
    // would change what a fresh record means and shift every number below.
    Add,                           // 0
    And,                           // 1
    Break,                         // 2
    // There is one opcode for both forms of the test. Whether the instruction acts on zero or on
    // non-zero is held in the record, in Values[RecordValue::Test], so code that rewrites or
    // copies this instruction must carry that value along with the operand.
    BreakC,                        // 3
    Call,                          // 4
    // Takes two sources, the condition and the label, where the unconditional call has the label
    // alone. A reader looking for the call target therefore cannot use the same operand index for
    // both opcodes.
    CallC,                         // 5
    Case,                          // 6
    Continue,                      // 7
    ContinueC,                     // 8
    Cut,                           // 9
    Default,                       // 10
    DerivRtx,                      // 11
    DerivRty,                      // 12
    // Classed with the control-flow instructions although no block begins or ends here: it can
    // stop a pixel depending on its one source, so it also carries the condition test.
    Discard,                       // 13
    Div,                           // 14
    Dp2,                           // 15
    Dp3,                           // 16
    Dp4,                           // 17
    Else,                          // 18
    Emit,                          // 19
    EmitThenCut,                   // 20
    EndIf,                         // 21
    EndLoop,                       // 22
    EndSwitch,                     // 23
    Eq,                            // 24
    Exp,                           // 25
    Frc,                           // 26
    FToI,                          // 27
    FToU,                          // 28
    Ge,                            // 29
    IAdd,                          // 30
    If,                            // 31
    IEq,                           // 32
    IGe,                           // 33
    ILt,                           // 34
    IMad,                          // 35
    IMax,                          // 36
    IMin,                          // 37
    // Writes two destinations, the high and then the low half of the product, followed by two
    // sources. The sources thus start at operand 2 rather than 1, which code written for IAdd
    // would get wrong. UMul has the same shape.
    IMul,                          // 38
    INe,                           // 39
    INeg,                          // 40
    IShl,                          // 41
    IShr,                          // 42
    IToF,                          // 43
    // Its single operand names the label and is a source, not a result. The row is both control
    // flow and block opening, since a subroutine body starts here.
    Label,                         // 44
    Ld,                            // 45
    // Has one source more than Ld, the sample index, which follows the address and the resource.
    LdMs,                          // 46
    Log,                           // 47
    Loop,                          // 48
    Lt,                            // 49
    Mad,                           // 50
    Min,                           // 51
    Max,                           // 52
    // Has no operands at all: the data hangs off the record as a payload whose size and address
    // lie in Values. DecodedInstruction::OwnsPayload tests for this number, so the record's
    // destructor frees that block, and a plain byte copy of the record would leave two owners of
    // one block.
    CustomData,                    // 53
    Mov,                           // 54
    MovC,                          // 55
    Mul,                           // 56
    Ne,                            // 57
    // The one row of the table that is zero throughout: no operands, no results and no class.
    // Overwriting an instruction with this opcode therefore removes it from the view of any pass
    // that asks only the table.
    Nop,                           // 58
    Not,                           // 59
    Or,                            // 60
    ResInfo,                       // 61
    Ret,                           // 62
    RetC,                          // 63
    RoundNe,                       // 64
    RoundNi,                       // 65
    RoundPi,                       // 66
    RoundZ,                        // 67
    Rsq,                           // 68
    Sample,                        // 69
    SampleC,                       // 70
    SampleCLz,                     // 71
    SampleL,                       // 72
    // The two derivatives after address, resource and sampler make five sources. With the
    // destination that is six operands, exactly kMaxDecodedOperands, so the record has no room for
    // another one. Gather4PoC is the other opcode that fills it.
    SampleD,                       // 73
    SampleB,                       // 74
    Sqrt,                          // 75
    Switch,                        // 76
    // Two destinations and one source, sine first and then cosine. The format lets either
    // destination be the null operand when only one result is wanted, so a reader has to look at
    // the operand type before it treats a destination as a register.
    SinCos,                        // 77
    // Yields the quotient in operand 0 and the remainder in operand 1; the dividend and the
    // divisor are operands 2 and 3.
    UDiv,                          // 78
    ULt,                           // 79
    UGe,                           // 80
    UMul,                          // 81
    UMad,                          // 82
    UMax,                          // 83
    UMin,                          // 84
    UShr,                          // 85
    UToF,                          // 86
    Xor,                           // 87
    DclResource,                   // 88
    DclConstantBuffer,             // 89
    DclSampler,                    // 90
    DclIndexRange,                 // 91
    DclOutputTopology,             // 92
    DclInputPrimitive,             // 93
    DclMaxOutputVertexCount,       // 94
    DclInput,                      // 95
    DclInputSgv,                   // 96
    DclInputSiv,                   // 97
    DclInputPs,                    // 98
    DclInputPsSgv,                 // 99
    DclInputPsSiv,                 // 100
    DclOutput,                     // 101
    DclOutputSgv,                  // 102
    DclOutputSiv,                  // 103
    // An example of a declaration without operands: the table gives 0 destinations and 0 sources,
    // yet 1 result. The operand count and the destination count are thus separate answers, and a
    // loop over destinations has to be bounded by the record's OperandCount as well.
    DclTemps,                      // 104
    DclIndexableTemp,              // 105
    DclGlobalFlags,                // 106
    // Holds place 107. Dropping it would move Lod and everything after it down by one, and the
    // numbers would no longer match those in the bytecode. Reserved1 does the same for 112.
    Reserved0,                     // 107
    Lod,                           // 108
    Gather4,                       // 109
    SamplePos,                     // 110
    SampleInfo,                    // 111
    Reserved1,                     // 112
    HsDecls,                       // 113
    HsControlPointPhase,           // 114
    // This phase and the join phase carry OpensBlock without ControlFlow, so the two classes are
    // independent: a test for one cannot stand in for a test for the other.
    HsForkPhase,                   // 115
    HsJoinPhase,                   // 116
    EmitStream,                    // 117
    CutStream,                     // 118
    EmitThenCutStream,             // 119
    FCall,                         // 120
    BufInfo,                       // 121
    DerivRtxCoarse,                // 122
    DerivRtxFine,                  // 123
    DerivRtyCoarse,                // 124
    DerivRtyFine,                  // 125
    Gather4C,                      // 126
    Gather4Po,                     // 127
    Gather4PoC,                    // 128
    Rcp,                           // 129
    F32ToF16,                      // 130
    F16ToF32,                      // 131
    // The second destination receives the carry of each component, as USubB's receives the borrow.
    // Dropping the instruction because operand 0 is unread is right only if operand 1 is unread
    // too.
    UAddC,                         // 132
    USubB,                         // 133
    CountBits,                     // 134
    FirstBitHi,                    // 135
    FirstBitLo,                    // 136
    FirstBitShi,                   // 137
    UBfe,                          // 138
    IBfe,                          // 139
    Bfi,                           // 140
    Bfrev,                         // 141
    // The only opcode here with two destinations and three sources. The condition is operand 2 and
    // the two values to exchange are operands 3 and 4.
    SwapC,                         // 142
    DclStream,                     // 143
    DclFunctionBody,               // 144
    // Owns a heap payload like CustomData, as does DclInterface below. A new opcode with a payload
    // has to be added to DecodedInstruction::OwnsPayload, or the record's destructor will not
    // release the block.
    DclFunctionTable,              // 145
    DclInterface,                  // 146
    DclInputControlPointCount,     // 147
    DclOutputControlPointCount,    // 148
    DclTessellatorDomain,          // 149
    DclTessellatorPartitioning,    // 150
    DclTessellatorOutputPrimitive, // 151
    DclHsMaxTessFactor,            // 152
    DclHsForkPhaseInstanceCount,   // 153
    DclHsJoinPhaseInstanceCount,   // 154
    DclThreadGroup,                // 155
    DclUavTyped,                   // 156
    DclUavRaw,                     // 157
    DclUavStructured,              // 158
    DclTgsmRaw,                    // 159
    DclTgsmStructured,             // 160
    DclResourceRaw,                // 161
    DclResourceStructured,         // 162
    LdUavTyped,                    // 163
    // The format counts the view as a destination, but the passes count no result, because no
    // register is written. The row {1, 2, 0} gives three operands and zero destinations, so
    // operand 0, which holds the view and its index register, is handled as something the
    // instruction reads. The raw and structured stores follow the same rule.
    StoreUavTyped,                 // 164
    LdRaw,                         // 165
    StoreRaw,                      // 166
    LdStructured,                  // 167
    StoreStructured,               // 168
    // From here to AtomicUMin the atomics return nothing: their memory operand comes first and
    // counts as no result. A pass that deletes instructions without a used result must not take a
    // count of 0 as leave to delete these, since their effect is on memory.
    AtomicAnd,                     // 169
    AtomicOr,                      // 170
    AtomicXor,                     // 171
    // Carries the compare value and the new value besides the address, so it has three sources
    // where the neighbouring atomics have two.
    AtomicCmpStore,                // 172
    AtomicIAdd,                    // 173
    AtomicIMax,                    // 174
    AtomicIMin,                    // 175
    AtomicUMax,                    // 176
    AtomicUMin,                    // 177
    // From here to ImmAtomicUMin the format counts two destinations, the returned value and the
    // memory operand, while the passes count only the first. For this row, {2, 0, 1}, operand 0 is
    // written and operand 1, the view, falls among the sources.
    ImmAtomicAlloc,                // 178
    ImmAtomicConsume,              // 179
    ImmAtomicIAdd,                 // 180
    ImmAtomicAnd,                  // 181
    ImmAtomicOr,                   // 182
    ImmAtomicXor,                  // 183
    ImmAtomicExch,                 // 184
    // The longest of the atomics: {2, 3, 1} makes five operands, of which only operand 0 is a
    // result. The view, the address, the compare value and the new value are operands 1 to 4.
    ImmAtomicCmpExch,              // 185
    ImmAtomicIMax,                 // 186
    ImmAtomicIMin,                 // 187
    ImmAtomicUMax,                 // 188
    ImmAtomicUMin,                 // 189
    // Touches no operand, yet it is classed as control flow, because memory accesses may not be
    // moved across it. Without that class, code that treats a run of other instructions as freely
    // ordered would pass loads and stores over the barrier.
    Sync,                          // 190
    DAdd,                          // 191
    DMax,                          // 192
    DMin,                          // 193
    DMul,                          // 194
    DEq,                           // 195
    DGe,                           // 196
    DLt,                           // 197
    DNe,                           // 198
    DMov,                          // 199
    DMovC,                         // 200
    DToF,                          // 201
    FToD,                          // 202
    EvalSnapped,                   // 203
    EvalSampleIndex,               // 204
    EvalCentroid,                  // 205
    // The last number taken from the bytecode. kLastTokenOpcode is derived from this enumerator,
    // so an operation that the compiler adds for itself belongs below it; placed above, it would
    // fall in the range accepted from a token and shift the published numbers.
    DclGsInstanceCount,            // 206
    // First of the numbers that come from the passes and not from a token. It has the shape of
    // UDiv, two destinations and two sources, so code that handles one can find the operands of
    // the other at the same places.
    IDiv,                          // 207
    Log10,                         // 208
    Pow,                           // 209
    Tan,                           // 210
    Asin,                          // 211
    Acos,                          // 212
    Atan,                          // 213
    LdRawTransposed,               // 214
    DDiv,                          // 215
    DDp2,                          // 216
    DFrc,                          // 217
    DRoundNe,                      // 218
    DRoundNi,                      // 219
    DRoundPi,                      // 220
    DRoundZ,                       // 221
    DSqrt,                         // 222
    DRsq,                          // 223
    DExp,                          // 224
    DLog,                          // 225
    DLog10,                        // 226
    DSinCos,                       // 227
    DPow,                          // 228
    DTan,                          // 229
    DAsin,                         // 230
    DAcos,                         // 231
    DAtan,                         // 232
    DLdRawTransposed,              // 233
    // Differs from the compiler's arithmetic above it: it has no operands and it is classed as
    // control flow, so it separates the code before it from the code after it.
    Phase,                         // 234
    // Must remain last, as kOpcodeCount is taken from it. It is a marker and no operation, but it
    // has a row and a name slot of its own, so the lookups below accept 235 and refuse numbers
    // from 236 up.
    NumOpcodes,                    // 235
};

// The numbers below this come straight from the tokenized format; the parser refuses any other.
inline constexpr uint32_t kLastTokenOpcode = static_cast<uint32_t>(Opcode::DclGsInstanceCount);
// Counts the operations without the marker: 235, for numbers 0 to 234. The table is declared one
// longer, 236 rows, so a check against this constant and a check against the table's size differ
// for the number 235.
inline constexpr uint32_t kOpcodeCount = static_cast<uint32_t>(Opcode::NumOpcodes);

// Bits of SOpcodeInfo::Classes.
struct OpcodeClass {
    // Serves as a row's value only. As a mask it has no bits, so HasOpcodeClass answers false for
    // it whatever the opcode, including opcodes that have no class.
    static constexpr uint8_t None = 0;
    // Each class is a single bit, so a row can hold several: `if` is 1 | 2 | 4 = 7. The field has
    // eight bits and four are taken; a bit above 128 would not fit, and the braces of the table
    // would reject it as a narrowing conversion.
    static constexpr uint8_t ControlFlow = 1;   // ends or joins straight-line code, or orders memory
    // Byte 976 of the record is Values[0], the place that RecordValue::Test names. The opcodes
    // with this bit are BreakC, CallC, ContinueC, Discard, If and RetC, and each of them is
    // control flow as well.
    static constexpr uint8_t ConditionTest = 2; // carries a _z or _nz test in the value at byte 976
    // Marks only the opening side. The closing instructions, EndIf, EndLoop and EndSwitch, carry
    // ControlFlow alone, so a reader that tracks nesting has to recognise them by opcode.
    static constexpr uint8_t OpensBlock = 4;    // the listing indents what follows
    // The double-precision arithmetic, from DAdd on, does not carry this bit, and neither do Mov
    // and MovC, which pass on bits without saying what type they are.
    static constexpr uint8_t FloatResult = 8;   // writes single-precision floats
};

// Holds two separate splits of the same operand list. Destinations and Sources together give the
// length that the parser decodes, while Results says how many of those operands, from the front, a
// pass treats as written. For `add` the splits agree, {1, 2, 1}; for `imm_atomic_iadd`, {2, 2, 1},
// there are four operands and only the first is a result.
struct SOpcodeInfo {
    uint8_t Destinations; // operands decoded before the sources, as the tokenized format counts them
    // Together with Destinations it must not exceed kMaxDecodedOperands, the length of the
    // record's operand array. The largest rows, sample_d and gather4_po_c, reach 1 + 5 = 6.
    uint8_t Sources;
    uint8_t Results; // destinations as the compiler's passes count them: stores and result-less atomics write none
    // An OR of OpcodeClass bits, to be tested with a mask and not compared for equality: a
    // comparison with ControlFlow would miss `if`, whose value is 7.
    uint8_t Classes;
};

// Indexed by opcode, 0 to kOpcodeCount; the compiler's own opcodes carry the counts of the records the passes build.
inline constexpr std::array<SOpcodeInfo, kOpcodeCount + 1> kOpcodeInfo = {{
    {1, 2, 1, OpcodeClass::None},                                                               // 0 add
    {1, 2, 1, OpcodeClass::None},                                                               // 1 and
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 2 break
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::ConditionTest},                           // 3 breakc
    {0, 1, 0, OpcodeClass::ControlFlow},                                                        // 4 call
    {0, 2, 0, OpcodeClass::ControlFlow | OpcodeClass::ConditionTest},                           // 5 callc
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::OpensBlock},                              // 6 case
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 7 continue
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::ConditionTest},                           // 8 continuec
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 9 cut
    {0, 0, 0, OpcodeClass::ControlFlow | OpcodeClass::OpensBlock},                              // 10 default
    {1, 1, 1, OpcodeClass::FloatResult},                                                        // 11 deriv_rtx
    {1, 1, 1, OpcodeClass::FloatResult},                                                        // 12 deriv_rty
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::ConditionTest},                           // 13 discard
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 14 div
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 15 dp2
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 16 dp3
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 17 dp4
    {0, 0, 0, OpcodeClass::ControlFlow | OpcodeClass::OpensBlock},                              // 18 else
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 19 emit
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 20 emitthencut
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 21 endif
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 22 endloop
    {0, 0, 0, OpcodeClass::ControlFlow},                                                        // 23 endswitch
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 24 eq
    {1, 1, 1, OpcodeClass::FloatResult},                                                        // 25 exp
    {1, 1, 1, OpcodeClass::FloatResult},                                                        // 26 frc
    {1, 1, 1, OpcodeClass::FloatResult},                                                        // 27 ftoi
    {1, 1, 1, OpcodeClass::FloatResult},                                                        // 28 ftou
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 29 ge
    {1, 2, 1, OpcodeClass::None},                                                               // 30 iadd
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::ConditionTest | OpcodeClass::OpensBlock}, // 31 if
    {1, 2, 1, OpcodeClass::None},                                                               // 32 ieq
    {1, 2, 1, OpcodeClass::None},                                                               // 33 ige
    {1, 2, 1, OpcodeClass::None},                                                               // 34 ilt
    {1, 3, 1, OpcodeClass::None},                                                               // 35 imad
    {1, 2, 1, OpcodeClass::None},                                                               // 36 imax
    {1, 2, 1, OpcodeClass::None},                                                               // 37 imin
    {2, 2, 2, OpcodeClass::None},                                                               // 38 imul
    {1, 2, 1, OpcodeClass::None},                                                               // 39 ine
    {1, 1, 1, OpcodeClass::None},                                                               // 40 ineg
    {1, 2, 1, OpcodeClass::None},                                                               // 41 ishl
    {1, 2, 1, OpcodeClass::None},                                                               // 42 ishr
    {1, 1, 1, OpcodeClass::None},                                                               // 43 itof
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::OpensBlock},                              // 44 label
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 45 ld
    {1, 3, 1, OpcodeClass::FloatResult},                                                        // 46 ld2dms
    {1, 1, 1, OpcodeClass::FloatResult},                                                        // 47 log
    {0, 0, 0, OpcodeClass::ControlFlow | OpcodeClass::OpensBlock},                              // 48 loop
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 49 lt
    {1, 3, 1, OpcodeClass::FloatResult},                                                        // 50 mad
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 51 min
    {1, 2, 1, OpcodeClass::FloatResult},                                                        // 52 max
    {0, 0, 1, OpcodeClass::None},                                     // 53 dcl_immediateConstantBuffer
    {1, 1, 1, OpcodeClass::None},                                     // 54 mov
    {1, 3, 1, OpcodeClass::None},                                     // 55 movc
    {1, 2, 1, OpcodeClass::FloatResult},                              // 56 mul
    {1, 2, 1, OpcodeClass::FloatResult},                              // 57 ne
    {0, 0, 0, OpcodeClass::None},                                     // 58 nop
    {1, 1, 1, OpcodeClass::None},                                     // 59 not
    {1, 2, 1, OpcodeClass::None},                                     // 60 or
    {1, 2, 1, OpcodeClass::FloatResult},                              // 61 resinfo
    {0, 0, 0, OpcodeClass::ControlFlow},                              // 62 ret
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::ConditionTest}, // 63 retc
    {1, 1, 1, OpcodeClass::FloatResult},                              // 64 round_ne
    {1, 1, 1, OpcodeClass::FloatResult},                              // 65 round_ni
    {1, 1, 1, OpcodeClass::FloatResult},                              // 66 round_pi
    {1, 1, 1, OpcodeClass::FloatResult},                              // 67 round_z
    {1, 1, 1, OpcodeClass::FloatResult},                              // 68 rsq
    {1, 3, 1, OpcodeClass::FloatResult},                              // 69 sample
    {1, 4, 1, OpcodeClass::FloatResult},                              // 70 sample_c
    {1, 4, 1, OpcodeClass::FloatResult},                              // 71 sample_c_lz
    {1, 4, 1, OpcodeClass::FloatResult},                              // 72 sample_l
    {1, 5, 1, OpcodeClass::FloatResult},                              // 73 sample_d
    {1, 4, 1, OpcodeClass::FloatResult},                              // 74 sample_b
    {1, 1, 1, OpcodeClass::FloatResult},                              // 75 sqrt
    {0, 1, 0, OpcodeClass::ControlFlow | OpcodeClass::OpensBlock},    // 76 switch
    {2, 1, 2, OpcodeClass::FloatResult},                              // 77 sincos
    {2, 2, 2, OpcodeClass::None},                                     // 78 udiv
    {1, 2, 1, OpcodeClass::None},                                     // 79 ult
    {1, 2, 1, OpcodeClass::None},                                     // 80 uge
    {2, 2, 2, OpcodeClass::None},                                     // 81 umul
    {1, 3, 1, OpcodeClass::None},                                     // 82 umad
    {1, 2, 1, OpcodeClass::None},                                     // 83 umax
    {1, 2, 1, OpcodeClass::None},                                     // 84 umin
    {1, 2, 1, OpcodeClass::None},                                     // 85 ushr
    {1, 1, 1, OpcodeClass::None},                                     // 86 utof
    {1, 2, 1, OpcodeClass::None},                                     // 87 xor
    {0, 1, 1, OpcodeClass::None},                                     // 88 dcl_resource
    {0, 1, 1, OpcodeClass::None},                                     // 89 dcl_constantBuffer
    {0, 1, 1, OpcodeClass::None},                                     // 90 dcl_sampler
    {0, 1, 1, OpcodeClass::None},                                     // 91 dcl_indexRange
    {0, 0, 1, OpcodeClass::None},                                     // 92 dcl_outputTopology
    {0, 0, 1, OpcodeClass::None},                                     // 93 dcl_inputPrimitive
    {0, 0, 1, OpcodeClass::None},                                     // 94 dcl_maxOutputVertexCount
    {0, 1, 1, OpcodeClass::None},                                     // 95 dcl_input
    {0, 1, 1, OpcodeClass::None},                                     // 96 dcl_input_sgv
    {0, 1, 1, OpcodeClass::None},                                     // 97 dcl_input_siv
    {0, 1, 1, OpcodeClass::None},                                     // 98 dcl_input_ps
    {0, 1, 1, OpcodeClass::None},                                     // 99 dcl_input_ps_sgv
    {0, 1, 1, OpcodeClass::None},                                     // 100 dcl_input_ps_siv
    {0, 1, 1, OpcodeClass::None},                                     // 101 dcl_output
    {0, 1, 1, OpcodeClass::None},                                     // 102 dcl_output_sgv
    {0, 1, 1, OpcodeClass::None},                                     // 103 dcl_output_siv
    {0, 0, 1, OpcodeClass::None},                                     // 104 dcl_temps
    {0, 0, 1, OpcodeClass::None},                                     // 105 dcl_indexableTemp
    {0, 0, 1, OpcodeClass::None},                                     // 106 dcl_globalFlags
    {0, 0, 1, OpcodeClass::None},                                     // 107 reserved0
    {1, 3, 1, OpcodeClass::FloatResult},                              // 108 lod
    {1, 3, 1, OpcodeClass::FloatResult},                              // 109 gather4
    {1, 2, 1, OpcodeClass::FloatResult},                              // 110 samplepos
    {1, 1, 1, OpcodeClass::FloatResult},                              // 111 sampleinfo
    {0, 0, 1, OpcodeClass::None},                                     // 112 reserved1
    {0, 0, 1, OpcodeClass::None},                                     // 113 hs_decls
    {0, 0, 1, OpcodeClass::None},                                     // 114 hs_control_point_phase
    {0, 0, 1, OpcodeClass::OpensBlock},                               // 115 hs_fork_phase
    {0, 0, 1, OpcodeClass::OpensBlock},                               // 116 hs_join_phase
    {0, 1, 1, OpcodeClass::None},                                     // 117 emit_stream
    {0, 1, 1, OpcodeClass::None},                                     // 118 cut_stream
    {0, 1, 1, OpcodeClass::None},                                     // 119 emitthencut_stream
    {0, 3, 1, OpcodeClass::None},                                     // 120 fcall
    {1, 1, 1, OpcodeClass::FloatResult},                              // 121 bufinfo
    {1, 1, 1, OpcodeClass::FloatResult},                              // 122 deriv_rtx_coarse
    {1, 1, 1, OpcodeClass::FloatResult},                              // 123 deriv_rtx_fine
    {1, 1, 1, OpcodeClass::FloatResult},                              // 124 deriv_rty_coarse
    {1, 1, 1, OpcodeClass::FloatResult},                              // 125 deriv_rty_fine
    {1, 4, 1, OpcodeClass::FloatResult},                              // 126 gather4_c
    {1, 4, 1, OpcodeClass::FloatResult},                              // 127 gather4_po
    {1, 5, 1, OpcodeClass::FloatResult},                              // 128 gather4_po_c
    {1, 1, 1, OpcodeClass::FloatResult},                              // 129 rcp
    {1, 1, 1, OpcodeClass::FloatResult},                              // 130 f32tof16
    {1, 1, 1, OpcodeClass::FloatResult},                              // 131 f16tof32
    {2, 2, 2, OpcodeClass::None},                                     // 132 uaddc
    {2, 2, 2, OpcodeClass::None},                                     // 133 usubb
    {1, 1, 1, OpcodeClass::None},                                     // 134 countbits
    {1, 1, 1, OpcodeClass::None},                                     // 135 firstbit_hi
    {1, 1, 1, OpcodeClass::None},                                     // 136 firstbit_lo
    {1, 1, 1, OpcodeClass::None},                                     // 137 firstbit_shi
    {1, 3, 1, OpcodeClass::None},                                     // 138 ubfe
    {1, 3, 1, OpcodeClass::None},                                     // 139 ibfe
    {1, 4, 1, OpcodeClass::None},                                     // 140 bfi
    {1, 1, 1, OpcodeClass::None},                                     // 141 bfrev
    {2, 3, 2, OpcodeClass::None},                                     // 142 swapc
    {0, 1, 1, OpcodeClass::None},                                     // 143 dcl_stream
    {0, 1, 1, OpcodeClass::None},                                     // 144 dcl_function_body
    {0, 1, 1, OpcodeClass::None},                                     // 145 dcl_function_table
    {0, 1, 1, OpcodeClass::None},                                     // 146 dcl_interface
    {0, 0, 1, OpcodeClass::None},                                     // 147 dcl_input_control_point_count
    {0, 0, 1, OpcodeClass::None},                                     // 148 dcl_output_control_point_count
    {0, 0, 1, OpcodeClass::None},                                     // 149 dcl_tessellator_domain
    {0, 0, 1, OpcodeClass::None},                                     // 150 dcl_tessellator_partitioning
    {0, 0, 1, OpcodeClass::None},                                     // 151 dcl_tessellator_output_primitive
    {0, 0, 1, OpcodeClass::None},                                     // 152 dcl_hs_max_tessfactor
    {0, 0, 1, OpcodeClass::None},                                     // 153 dcl_hs_fork_phase_instance_count
    {0, 0, 1, OpcodeClass::None},                                     // 154 dcl_hs_join_phase_instance_count
    {0, 0, 1, OpcodeClass::None},                                     // 155 dcl_thread_group
    {0, 1, 1, OpcodeClass::None},                                     // 156 dcl_uav_typed
    {0, 1, 1, OpcodeClass::None},                                     // 157 dcl_uav_raw
    {0, 1, 1, OpcodeClass::None},                                     // 158 dcl_uav_structured
    {0, 1, 1, OpcodeClass::None},                                     // 159 dcl_tgsm_raw
    {0, 1, 1, OpcodeClass::None},                                     // 160 dcl_tgsm_structured
    {0, 1, 1, OpcodeClass::None},                                     // 161 dcl_resource_raw
    {0, 1, 1, OpcodeClass::None},                                     // 162 dcl_resource_structured
    {1, 2, 1, OpcodeClass::None},                                     // 163 ld_uav_typed
    {1, 2, 0, OpcodeClass::None},                                     // 164 store_uav_typed
    {1, 2, 1, OpcodeClass::None},                                     // 165 ld_raw
    {1, 2, 0, OpcodeClass::None},                                     // 166 store_raw
    {1, 3, 1, OpcodeClass::None},                                     // 167 ld_structured
    {1, 3, 0, OpcodeClass::None},                                     // 168 store_structured
    {1, 2, 0, OpcodeClass::None},                                     // 169 atomic_and
    {1, 2, 0, OpcodeClass::None},                                     // 170 atomic_or
    {1, 2, 0, OpcodeClass::None},                                     // 171 atomic_xor
    {1, 3, 0, OpcodeClass::None},                                     // 172 atomic_cmp_store
    {1, 2, 0, OpcodeClass::None},                                     // 173 atomic_iadd
    {1, 2, 0, OpcodeClass::None},                                     // 174 atomic_imax
    {1, 2, 0, OpcodeClass::None},                                     // 175 atomic_imin
    {1, 2, 0, OpcodeClass::None},                                     // 176 atomic_umax
    {1, 2, 0, OpcodeClass::None},                                     // 177 atomic_umin
    {2, 0, 1, OpcodeClass::None},                                     // 178 imm_atomic_alloc
    {2, 0, 1, OpcodeClass::None},                                     // 179 imm_atomic_consume
    {2, 2, 1, OpcodeClass::None},                                     // 180 imm_atomic_iadd
    {2, 2, 1, OpcodeClass::None},                                     // 181 imm_atomic_and
    {2, 2, 1, OpcodeClass::None},                                     // 182 imm_atomic_or
    {2, 2, 1, OpcodeClass::None},                                     // 183 imm_atomic_xor
    {2, 2, 1, OpcodeClass::None},                                     // 184 imm_atomic_exch
    {2, 3, 1, OpcodeClass::None},                                     // 185 imm_atomic_cmp_exch
    {2, 2, 1, OpcodeClass::None},                                     // 186 imm_atomic_imax
    {2, 2, 1, OpcodeClass::None},                                     // 187 imm_atomic_imin
    {2, 2, 1, OpcodeClass::None},                                     // 188 imm_atomic_umax
    {2, 2, 1, OpcodeClass::None},                                     // 189 imm_atomic_umin
    {0, 0, 0, OpcodeClass::ControlFlow},                              // 190 sync
    {1, 2, 1, OpcodeClass::None},                                     // 191 dadd
    {1, 2, 1, OpcodeClass::None},                                     // 192 dmax
    {1, 2, 1, OpcodeClass::None},                                     // 193 dmin
    {1, 2, 1, OpcodeClass::None},                                     // 194 dmul
    {1, 2, 1, OpcodeClass::None},                                     // 195 deq
    {1, 2, 1, OpcodeClass::None},                                     // 196 dge
    {1, 2, 1, OpcodeClass::None},                                     // 197 dlt
    {1, 2, 1, OpcodeClass::None},                                     // 198 dne
    {1, 1, 1, OpcodeClass::None},                                     // 199 dmov
    {1, 3, 1, OpcodeClass::None},                                     // 200 dmovc
    {1, 1, 1, OpcodeClass::None},                                     // 201 dtof
    {1, 1, 1, OpcodeClass::None},                                     // 202 ftod
    {1, 2, 1, OpcodeClass::None},                                     // 203 eval_snapped
    {1, 2, 1, OpcodeClass::None},                                     // 204 eval_sample_index
    {1, 1, 1, OpcodeClass::None},                                     // 205 eval_centroid
    {0, 0, 1, OpcodeClass::None},                                     // 206 dcl_gs_instance_count
    {2, 2, 2, OpcodeClass::None},                                     // 207 idiv
    {1, 1, 1, OpcodeClass::FloatResult},                              // 208 log10
    {1, 2, 1, OpcodeClass::FloatResult},                              // 209 pow
    {1, 1, 1, OpcodeClass::FloatResult},                              // 210 tan
    {1, 1, 1, OpcodeClass::FloatResult},                              // 211 asin
    {1, 1, 1, OpcodeClass::FloatResult},                              // 212 acos
    {1, 1, 1, OpcodeClass::FloatResult},                              // 213 atan
    {1, 2, 1, OpcodeClass::None},                                     // 214 ld_raw_transposed
    {1, 2, 1, OpcodeClass::None},                                     // 215 ddiv
    {1, 2, 1, OpcodeClass::None},                                     // 216 ddp2
    {1, 1, 1, OpcodeClass::None},                                     // 217 dfrc
    {1, 1, 1, OpcodeClass::None},                                     // 218 dround_ne
    {1, 1, 1, OpcodeClass::None},                                     // 219 dround_ni
    {1, 1, 1, OpcodeClass::None},                                     // 220 dround_pi
    {1, 1, 1, OpcodeClass::None},                                     // 221 dround_z
    {1, 1, 1, OpcodeClass::None},                                     // 222 dsqrt
    {1, 1, 1, OpcodeClass::None},                                     // 223 drsq
    {1, 1, 1, OpcodeClass::None},                                     // 224 dexp
    {1, 1, 1, OpcodeClass::None},                                     // 225 dlog
    {1, 1, 1, OpcodeClass::None},                                     // 226 dlog10
    {2, 1, 2, OpcodeClass::None},                                     // 227 dsincos
    {1, 2, 1, OpcodeClass::None},                                     // 228 dpow
    {1, 1, 1, OpcodeClass::None},                                     // 229 dtan
    {1, 1, 1, OpcodeClass::None},                                     // 230 dasin
    {1, 1, 1, OpcodeClass::None},                                     // 231 dacos
    {1, 1, 1, OpcodeClass::None},                                     // 232 datan
    {1, 2, 1, OpcodeClass::None},                                     // 233 dld_raw_transposed
    {0, 0, 1, OpcodeClass::ControlFlow},                              // 234 phase
    {0, 0, 1, OpcodeClass::None},                                     // 235 num_opcodes
}};
// Compares lengths only; the order of the rows and names is for the maintainer to keep. A new
// opcode needs an enumerator, a row and a name at the same position. The array length comes from
// the enumerators, so a row left out does not change this comparison: the rows after the gap move
// up by one and the last becomes zeros.
static_assert(OpcodeNames.size() == kOpcodeInfo.size());

// The pointer leads into the constant table, so it stays valid for the whole run and is not to be
// freed. Null is the sign for an unknown number, and the callers turn it into an answer of their
// own instead of passing it on.
constexpr const SOpcodeInfo* FindOpcodeInfo(uint32_t opcode)
{
    // The parameter is unsigned, so one comparison covers both ends: a -1 converted to it becomes
    // 0xFFFFFFFF and gives null. The bound is the table's size, not kOpcodeCount, so 235 still
    // gets the marker's row.
    return opcode < kOpcodeInfo.size() ? &kOpcodeInfo[opcode] : nullptr;
}

// With several bits in the mask, one shared bit is enough. `else` has the value 1 | 4 = 5, so
// asking for ConditionTest | OpensBlock, 6, leaves 4 and answers true although `else` has no test.
// To require all the bits, ask for each in turn.
constexpr bool HasOpcodeClass(uint32_t opcode, uint8_t opcodeClass)
{
    const SOpcodeInfo* info = FindOpcodeInfo(opcode);
    // The pointer is tested first, and the && keeps the row from being read when it is null. An
    // unknown opcode thus belongs to no class.
    return info && (info->Classes & opcodeClass) != 0;
}

// False also for numbers past the table, so a caller that splits code into runs would leave an
// unknown opcode inside a run. Sync and Discard answer true although neither changes the block
// nesting.
constexpr bool IsControlFlowOpcode(uint32_t opcode)
{
    return HasOpcodeClass(opcode, OpcodeClass::ControlFlow);
}
// Ask this before reading Values[RecordValue::Test]. The meaning of the Values words depends on
// the opcode, so for an instruction without the test the same word may hold something else, or the
// zero of a cleared record, which would read as a test for zero.
constexpr bool HasConditionTest(uint32_t opcode)
{
    return HasOpcodeClass(opcode, OpcodeClass::ConditionTest);
}
// True for Case, Default and Else as well, which follow an earlier branch of the same construct.
// The count of opening instructions can therefore be higher than the count of closing ones, and
// the two cannot be matched one to one.
constexpr bool OpensBlock(uint32_t opcode)
{
    return HasOpcodeClass(opcode, OpcodeClass::OpensBlock);
}
// Answers for the opcode alone, without looking at operands or their modifiers. False is not proof
// of an integer result: Mov can copy a float, and an unknown number gives false too.
constexpr bool IsFloatResultOpcode(uint32_t opcode)
{
    return HasOpcodeClass(opcode, OpcodeClass::FloatResult);
}

// Operands 0 to the count minus one of a record are destinations, the rest sources. Opcodes outside the table
// count one, as every opcode that no rule names.
constexpr uint32_t GetDestinationCount(uint32_t opcode)
{
    // Uses Results, not Destinations, so the answer follows the passes' split: 2 for `imul`, 0 for
    // `store_structured`, 1 for `imm_atomic_alloc`.
    const SOpcodeInfo* info = FindOpcodeInfo(opcode);
    // The fallback of 1 matches the declarations in the table, which also count one result whether
    // or not they have an operand. The value alone does not show that operand 0 exists.
    return info ? info->Results : 1;
}

// The operand count that the parser stores in a record of this opcode.
constexpr uint32_t GetDecodedOperandCount(uint32_t opcode)
{
    // Reads the other split, the one of the token stream. Subtracting GetDestinationCount from
    // this result gives the number of sources only when there are operands: for `dcl_temps` it
    // would be 0 - 1, which wraps round in unsigned arithmetic.
    const SOpcodeInfo* info = FindOpcodeInfo(opcode);
    // `sample_d` gives 1 + 5 = 6 and `store_raw` 1 + 2 = 3. The fallback is 0 here, against 1 for
    // the destinations, so an unknown opcode makes no claim on the operand array.
    return info ? info->Destinations + info->Sources : 0;
}

// Empty for a number past the table.
constexpr std::string_view GetOpcodeName(uint32_t opcode)
{
    // Checks the name table's own length, which the assertion above holds equal to that of
    // kOpcodeInfo. The empty view has a null data pointer, so a caller has to use its size and not
    // hand the pointer to a function that expects a C string.
    return opcode < OpcodeNames.size() ? OpcodeNames[opcode] : std::string_view();
}

// Needed because a scoped enumeration does not convert to an integer by itself, while records keep
// the opcode as a plain uint32_t. DecodedInstruction::OwnsPayload uses it for just such
// comparisons.
constexpr uint32_t ToNumber(Opcode opcode)
{
    // The enumeration's underlying type is uint32_t too, so the cast keeps every value as it is,
    // including a number with no enumerator.
    return static_cast<uint32_t>(opcode);
}

} // namespace WGFShaderCompiler
