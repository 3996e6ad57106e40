#pragma once

#include "orrin3d/compiler/lir/traits.h"

namespace Orrin3D {

// The operations of pixel and compute programs, in which a value is one scalar for each of eight channels.
//
// The remarks give the operands as "destinations = sources". Each has the n components that the factory was given
// (the registers of the execution width) unless a number follows it; "work" is a fixed destination, which gets its
// values from AssignDestinationValues. A literal replaces its source, and only the last source of a native
// instruction can be one.
//
// Types: F float; I and U 32 bits; S and US 16 bits; B and UB 8 bits. A narrow value lies in the low part of a dword.
enum class SerialOp : uint8_t {
    // --- COrvCSALUInstruction, all generations

    MOV_I, // result = literal 0

    // clang-format off
    // result = source. The rounding direction in a name is the caller's to set; the conversion ignores it.
    FTOI, ITOF, ITOF_NI, ITOF_PI, ITOF_Z, FTOU, UTOF, UTOF_NI, UTOF_PI, UTOF_Z,
    FTOS, STOF, FTOB, BTOF, FTOUS, USTOF, FTOUB, UBTOF,
    UTOI, ITOU, STOUS, USTOS, BTOUB, UBTOB, UTOS, STOU, UTOB, BTOU, ITOUS, USTOI, ITOUB, UBTOI,
    STOI, ITOS, BTOI, ITOB, USTOU, UTOUS, UBTOU, UTOUB, STOB, BTOS, STOUB, UBTOS, USTOB, BTOUS, USTOUB, UBTOUS,
    IMOV, SMOV, BMOV, FMOV,
    LZD, NOT, FFRC, FRND_NE, FRND_NI, FRND_PI, FRND_Z,
    FCOS, FEXP2, FLOG2, FRCP, FRSQ, FSIN, FSQRT,
    GRADIENT_X, GRADIENT_Y,

    // result = a, b
    AND, OR, XOR, ASR, SHL, SHR,
    FADD, IADD, UADD, SADD, USADD, BADD, UBADD, USUB, USSUB, UBSUB,
    FMUL, SMUL, USMUL, BMUL, UBMUL,
    FPOW, FDIV,
    TGSM_OFFSET_IADD,                           // a is the base of the shared memory
    FMAX, IMAX, UMAX, SMAX, USMAX, BMAX, UBMAX,
    FMIN, IMIN, UMIN, SMIN, USMIN, BMIN, UBMIN,
    FSEL, ISEL, USEL,                           // a where flag source 0 is set, else b; never predicated
    IDIV_Q, IDIV_R, UDIV_Q, UDIV_R,             // result = divisor, dividend
    IMUL, UMUL,                                 // high, low, after Welk work = a, b

    // result = a, b, c for a * b + c
    FMAD, SMAD, USMAD, BMAD, UBMAD,
    IMAD, UMAD,                                 // after Welk a second destination: work (1)
    IMAD_32,                                    // Welk multiplies the low word of a
    // clang-format on

    FLERP,                    // result = t, a, b for t * a + (1 - t) * b
    FDP3,                     // result = a.x, b.x, a.y, b.y, a.z, b.z
    FDP4,                     // the same with a.w, b.w
    AND_COMPOSED,             // pixel mask (1) = four pixel masks (1), the previous value (1); never predicated
    FBARYCENTRICINTERPOLATE,  // result = plane (1), barycentric coordinates (2n); never predicated
    FBARYCENTRICINTERPOLATE2, // the same with the plane in the upper half of its register

    // --- COrvCSALUInstruction, not on Welk

    // clang-format off
    // result = source
    F32TO16, F32TO16_NE, F32TO16_NI, F32TO16_PI, F16TO32,
    DERIV_RTX_FINE, DERIV_RTY_FINE,
    FIRSTBIT_HI, FIRSTBIT_LO, FIRSTBIT_SHI, UBCOUNTBITS, USCOUNTBITS, COUNTBITS, BFREV,

    ISHL, ISHR,   // result = value, shift
    UBFE, IBFE,   // result = width, offset, value
    BFI,          // result = width, offset, insert, base
    UADDC, USUBB, // result, carry or borrow = a, b
    // clang-format on

    // Of the operations from here on only the two PULL ones can be predicated.
    REPLACE_SUBREG,            // result (1) = source (1), but for dword `literal 0`, which gets literal 1; record both
    UNPACK_WORD_TO_DWORD,      // result (2) = sixteen words (1)
    RECALC_SCRATCH_PTR,        // result (1) = the thread's header (1), its scratch pointer moved to a power-of-two slot
    PULL_LINEAR_INTERPOLATION, // result = what completes the descriptor; see SetAuxiliaryWord
    PULL_PERSPECTIVE_INTERPOLATION, // the same

    // Around an atomic that one channel performs for all; ConvertToScalarAtomic makes them.
    SCALAR_ATOMIC_IADD,              // running sum, temporary = increment
    SCALAR_ATOMIC_IADD_PSMASK,       // running sum, work, coverage = increment, channel numbers, pixel mask (1)
    SCALAR_ATOMIC_ALLOC,             // running sum, temporary = literal 0
    SCALAR_ATOMIC_ALLOC_PSMASK,      // running sum, work, coverage = channel numbers, pixel mask (1), literal increment
    SCALAR_ATOMIC_IADD_POST,         // result = running sum, response, increment
    SCALAR_ATOMIC_IADD_POST_PSMASK,  // result, work = running sum, response, increment, coverage
    SCALAR_ATOMIC_ALLOC_POST_PSMASK, // result, work = running sum, response, coverage, literal increment

    // --- COrvCSALUInstruction through CreateCSALUDPInstruction: eight channels, a double in n = 2 registers

    // clang-format off
    DMOV,                   // result = source
    DMOVC,                  // a temporary flag, result = condition (n/2), value if not zero, value if zero
    DADD, DMUL, DMIN, DMAX, // result = a, b
    DMAD,                   // result = a, b, c
    DTOF, DTOU, DTOI,       // result (n/2), work (2) = source
    FTOD, UTOD, ITOD,       // result, work (2) = source (n/2)

    // --- COrvCSComparisonInstruction

    FCMP, FCMPN, ICMP, UCMP, SCMP, USCMP, BCMP, UBCMP, // flag, and on request a mask of 32 bits = a, b
    DISCARD_FCMP, DISCARD_ICMP, DISCARD_UCMP,          // a temporary flag, pixel mask (1) = a, b, pixel mask (1)
    // clang-format on
    DISCARD_KILLPIX,            // pixel mask (1), temporary (1) = pixel mask (1), the sampler's mask of survivors (1)
    DISCARD_KILLPIX_PREDICATED, // pixel mask (1), temporary (1) = flags survivors and predicate, pixel mask (1)
    DCMP,                       // a temporary flag, mask of 32 bits (1) = a (2), b (2); not on Welk

    // --- Doubles and their halves

    JOIN_DP,  // double (2), work (2) = low (1), high (1)
    SPLIT_DP, // low (1), high (1) = double (2)

    // --- The sample instruction

    LOAD_BUFFER,
    RESINFO_UINT32,
    LOAD,
    LOAD2DMS,
    SAMPLE,
    SAMPLE_B,
    SAMPLE_G,
    SAMPLE_L,
    SAMPLE_C,
    SAMPLE_BC,
    SAMPLE_LC,
    SAMPLE_KILLPIX,
    SAMPLEINFO_UINT,
    SAMPLEINFO_RAST_UINT,
    GATHER4,
    LOD,
    SCALAR_RESINFO_UINT,
    GATHER4_C, // not on Welk, nor are those that follow
    GATHER4_PO,
    GATHER4_PO_C,
    LD_MCS,
    SAMPLE_G_C,

    // --- CWelkCSLdInstruction and CWelkCSStoreInstruction

    WELK_LD_RAW_SRV,        // one dword = byte address, header (1)
    WELK_LD_STRUCTURED_SRV, // the same
    STORE_UAV_TYPED,        // flag of the active channels, header (1), u (1), x (1), y (1), z (1), w (1)

    // --- CRyssCSLdInstruction: response, payload (work) = address, data, dynamic resource index (1), pixel mask (1).
    // The address is a byte offset when raw, an index and an offset when structured, and the coordinates when typed.
    // A load has no data and answers with four channels; an atomic has one operand, or two to compare and exchange.

    LD_RAW_SRV,
    LD_RAW_UAV,
    LD_RAW_TGSM,
    LD_STRUCTURED_SRV,
    LD_STRUCTURED_UAV,
    LD_TYPED_UAV_1D,
    LD_TYPED_UAV_2D,
    LD_TYPED_UAV_3D,
    IMM_ATOMIC_ALLOC_UAV,   // address 0, literal 1
    IMM_ATOMIC_CONSUME_UAV, // address 0
    IMM_ATOMIC_RAW_UAV,     // this and the next five perform an AtomicOperation
    IMM_ATOMIC_STRUCTURED_UAV,
    IMM_ATOMIC_RAW_TGSM,
    IMM_ATOMIC_TYPED_UAV_1D,
    IMM_ATOMIC_TYPED_UAV_2D,
    IMM_ATOMIC_TYPED_UAV_3D,

    // --- CRyssCSStoreInstruction: payload (work) = address, data, pixel mask (1). A store has a source a channel.

    STORE_RAW_UAV,
    STORE_RAW_TGSM,
    STORE_STRUCTURED_UAV,
    STORE_TYPED_UAV_1D,
    STORE_TYPED_UAV_2D,
    STORE_TYPED_UAV_3D,
    ATOMIC_RAW_UAV, // this and the next five perform an AtomicOperation
    ATOMIC_STRUCTURED_UAV,
    ATOMIC_RAW_TGSM,
    ATOMIC_TYPED_UAV_1D,
    ATOMIC_TYPED_UAV_2D,
    ATOMIC_TYPED_UAV_3D,
};

constexpr LIRKind KindOf(SerialOp opcode)
{
    using enum SerialOp;
    return opcode < FCMP              ? LIRKind::SerialALU
           : opcode < JOIN_DP         ? LIRKind::SerialComparison
           : opcode == JOIN_DP        ? LIRKind::SerialJoinDouble
           : opcode == SPLIT_DP       ? LIRKind::SerialSplitDouble
           : opcode < WELK_LD_RAW_SRV ? LIRKind::SerialSample
           : opcode < STORE_UAV_TYPED ? LIRKind::WelkSerialLoad
           : opcode < LD_RAW_SRV      ? LIRKind::WelkSerialStore
           : opcode < STORE_RAW_UAV   ? LIRKind::RyssSerialLoad
                                      : LIRKind::RyssSerialStore;
}

// The word of a pixel-mask register that holds the mask of the first sixteen channels; that of the others follows it.
constexpr uint32_t kPixelMaskWord = 14;

constexpr uint32_t kHighestShaderResource = 127;

} // namespace Orrin3D
