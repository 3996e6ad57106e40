#pragma once

#include "orrin3d/compiler/lir/traits.h"

namespace Orrin3D {

// The arithmetic of channel-parallel code, where a value is a vector of four for one or two instances.
//
// Unless a remark says otherwise there is one destination, and the sources are those of the heading, of one value each.
// The forms with _I, _II, _IR and _RI keep immediates beside their sources: fill them with RecordSourceLiteral. Those
// with VF take four packed floats (EncodePackedVectorFloatImmediate). Of the others, the two-source operations but the
// math functions, the dot products included, may have a literal for source 1 (SetSourceLiteral). Work space is a fixed
// destination after the results, so always call AssignDestinationValues. Welk's math functions ignore swizzles.
enum class ParallelOp : uint8_t {
    // No source; literal 0.
    MOV_I,
    VFMOV_I,

    // One source.
    FTOI,
    ITOF,
    FTOU,
    UTOF,
    IMOV,
    FMOV,
    FCOS,
    FEXP2,
    FFRC,
    FLOG2,
    FRCP,
    FACOS, // also a flag destination, and destination 1 of eight values, not fixed, to work in
    FATAN, // likewise, of seven values
    FRND_NI,
    FRND_NE,
    FRND_Z,
    FRND_PI,
    FRSQ,
    FSIN,
    FSQRT,
    FSINCOS,
    NOT,
    READSUBREGISTER, // at width 1: the byte of a register that the source's SubRegister counts

    // One source and literal 0.
    FADD_I,
    VFADD_I,
    FMUL_I,
    VFMUL_I,
    IADD_I,
    UADD_I,
    IMUL_I, // high half, low half =
    UMUL_I, // high half, low half =
    IMUL_I_16BITRESULT,
    UMUL_I_16BITRESULT,
    UOR_I,
    UAND_I,
    UXOR_I,
    SHL_I,
    SHR_I,

    // Two sources.
    AND,
    OR,
    ASR,
    SHL,
    SHR,
    XOR,
    FADD,
    FMUL,
    FPOW,
    FDIV,
    IADD,
    FDP2,
    FDP3,
    FDP4,
    IMUL,   // high half, low half =
    UMUL,   // high half, low half =
    IDIV_Q, // source 0 by source 1, as are the next three
    IDIV_R,
    UDIV_Q,
    UDIV_R,
    FMAX,
    IMAX,
    UMAX,
    FMIN,
    IMIN,
    UMIN,

    // Multiply and add.
    FMAD_II, // source 0 x literal 0 + literal 1
    UMAD_II,
    FMAD_IR, // source 0 x literal 0 + source 1
    IMAD_IR,
    FMAD_RI, // source 0 x source 1 + literal 0
    FMAD,    // source 0 x source 1 + source 2
    IMAD,
    UMAD,
    FLERP, // source 0 x source 1 + (1 - source 0) x source 2

    // Flag source 0 ? source 0 : literal 0 or source 1.
    FSEL_I,
    VFSEL_I,
    ISEL_I,
    USEL_I,
    FSEL,
    ISEL,
    USEL,

    // Not on Welk. One source:
    F32TO16,
    F16TO32,
    FIRSTBIT_HI,
    FIRSTBIT_LO,
    FIRSTBIT_SHI,
    COUNTBITS,
    BFREV,
    // and more:
    ISHL,  // value, count
    ISHR,  // value, count; keeps the sign
    UBFE,  // width, offset, value
    IBFE,  // width, offset, value
    BFI,   // width, offset, insert, base
    UADDC, // sum, carry = two sources
    USUBB, // difference, borrow = two sources

    // Doubles, two to a vector; not on Welk, and never predicated.
    DMOV,
    DMOVC, // a condition of 32 bits for each double, if true, if false; also a flag destination
    DADD,
    DMUL,
    DMAD,
    DMIN,
    DMAX,
    DTOF, // the written channels receive the source's doubles in turn, as for the next two
    DTOU,
    DTOI,
    FTOD, // the doubles come from channels x and y, as for the next two
    UTOD,
    ITOD,
};

constexpr LIRKind KindOf(ParallelOp)
{
    return LIRKind::ParallelALU;
}

} // namespace Orrin3D
