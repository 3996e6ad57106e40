// The operations of expression quads: the compiler's own numbering, which the DAG builders produce, the constant
// folder evaluates and the code generators dispatch on. Triplets of loads and stores run float, double, integer.
#pragma once

#include <cstdint>

namespace WGFShaderCompiler {

enum QuadOpcode : uint32_t {
    QOP_NONE = 0,
    QOP_SWIZZLE = 2,    // packed: operand 1 reordered by the swizzle code in operand 2
    QOP_MERGE_MASK = 3, // packed: components of the operand-3 mask from operand 1, the rest from operand 2
    QOP_LOAD_FLOAT = 4,
    QOP_LOAD_DOUBLE = 5,
    QOP_LOAD_INT = 6,
    QOP_ADDR_REG = 7,  // operand 1 the register word of the file, operand 2 an optional outer index
    QOP_ADDR_CBUF = 8, // operand 1 the file, 2 the element index, 3 the buffer number or index
    QOP_STORE_FLOAT = 9,
    QOP_STORE_DOUBLE = 10,
    QOP_STORE_INT = 11,
    QOP_LOAD_FLOAT_AT = 12, // operand 1 the address, operand 2 a byte offset from it
    QOP_LOAD_DOUBLE_AT = 13,
    QOP_LOAD_INT_AT = 14,
    QOP_STORE_FLOAT_AT = 16,
    QOP_STORE_DOUBLE_AT = 17,
    QOP_STORE_INT_AT = 18,
    QOP_LD_MS = 19,
    QOP_LD = 20,
    QOP_LANE_ARGUMENT = 21, // operand 1 the value, 2 the component, 3 the argument group
    QOP_RESULT = 22,        // operand 1 the access, operand 2 (scalar) the component taken
    QOP_SAMPLE_D = 24,
    QOP_SAMPLE = 25,
    QOP_SAMPLE_L = 26,
    QOP_SAMPLE_C_LZ = 27,
    QOP_SAMPLE_C = 28,
    QOP_RESINFO = 29,
    QOP_BUFINFO = 30,
    QOP_EMIT = 31,
    QOP_CUT = 32,
    QOP_DOT = 33, // operand 3 the component mask 3, 7 or 15
    QOP_DP2 = 34,
    QOP_DP3 = 35,
    QOP_DP4 = 36,
    QOP_MUL = 37,
    QOP_ADD = 38,
    QOP_DIV = 39,
    QOP_SQRT = 40,
    QOP_ROUND_PI = 41,
    QOP_ROUND_Z = 42,
    QOP_ROUND_NI = 43,
    QOP_ROUND_NE = 44,
    QOP_EXP = 45,
    QOP_LOG = 46,
    QOP_LOG10 = 47,
    QOP_RSQ = 48,
    QOP_SIN = 49,
    QOP_COS = 50,
    QOP_MIN = 51,
    QOP_MAX = 52,
    QOP_FRC = 53,
    QOP_DERIV_RTX = 54,
    QOP_DERIV_RTY = 55,
    QOP_AND = 56,
    QOP_COUNTBITS = 57,
    QOP_FIRSTBIT_LO = 58,
    QOP_FIRSTBIT_HI = 59,
    QOP_FIRSTBIT_SHI = 60,
    QOP_BFREV = 61,
    QOP_ISHL = 62,
    QOP_ISHR = 63,
    QOP_USHR = 64,
    QOP_NOT = 65,
    QOP_OR = 66,
    QOP_XOR = 67,
    QOP_SOA_IADD = 68, // index arithmetic; the vector forms scale the immediate of a varying byte offset
    QOP_SOA_AND = 69,
    QOP_SOA_ISHL = 70,
    QOP_SOA_IADD_V = 71, // index arithmetic of constant-buffer offsets and element indices
    QOP_SOA_AND_V = 72,
    QOP_PACKED_ISHL = 73, // the bit-field expansions' shifts when the builder has one lane
    QOP_PACKED_USHR = 74,
    QOP_PACKED_ISHR = 75,
    QOP_IMAD = 76,
    QOP_MOVC = 77,
    QOP_SELECT = 78,
    QOP_IADD = 79,
    QOP_IMUL_WIDE = 80,
    QOP_IMUL_LO = 81,
    QOP_IMUL_HI = 82,
    QOP_UMUL_WIDE = 83,
    QOP_UMUL_LO = 84,
    QOP_UMUL_HI = 85,
    QOP_UDIV_PAIR = 86,
    QOP_UDIV_QUOT = 87,
    QOP_UDIV_REM = 88,
    QOP_IDIV_PAIR = 89,
    QOP_IDIV_QUOT = 90,
    QOP_IDIV_REM = 91,
    QOP_IMIN = 92,
    QOP_IMAX = 93,
    QOP_UMIN = 94,
    QOP_UMAX = 95,
    QOP_INEG = 96,
    QOP_FABS = 97,
    QOP_FNEG = 98,
    QOP_FABSNEG = 99,
    QOP_FTOI = 100,
    QOP_ITOF = 101,
    QOP_FTOU = 102,
    QOP_UTOF = 103,
    QOP_F16TOF32 = 104,
    QOP_F32TOF16 = 105,
    QOP_EQ = 106,
    QOP_NE = 107,
    QOP_GE = 108,
    QOP_LT = 109,
    QOP_IEQ = 110,
    QOP_INE = 111,
    QOP_IGE = 112,
    QOP_ILT = 113,
    QOP_UGE = 114,
    QOP_ULT = 115,
    QOP_TEST = 116,           // the condition of a conditional instruction, in operands 1 and 2
    QOP_CASE = 117,           // selector in operand 1 against the case value in operand 2
    QOP_BRANCH_ZERO = 118,    // operand 0 the target label (kEndOfProgram), operand 1 the test
    QOP_JUMP = 119,           // operand 0 the target label
    QOP_BRANCH_NONZERO = 120, // as QOP_BRANCH_ZERO, taken on a non-zero test
    QOP_CALL = 121,           // operand 0 the subroutine's label, operand 1 the test of a conditional call
    QOP_RETURN = 122,
    QOP_DISCARD_NZ = 123,
    QOP_DISCARD_Z = 124,
    QOP_POW = 125,
    QOP_TAN = 126,
    QOP_ASIN = 127,
    QOP_ACOS = 128,
    QOP_ATAN = 129,
    QOP_LD_RAW_TRANSPOSED = 130,
    QOP_SAMPLE_INFO = 131,
    QOP_SAMPLE_POS = 132,
    QOP_GATHER4 = 133,
    QOP_GATHER4_C = 134,
    QOP_GATHER4_PO = 135,
    QOP_GATHER4_PO_C = 136,
    QOP_LD_RAW = 137,
    QOP_STORE_RAW = 138,
    QOP_LD_STRUCTURED = 139,
    QOP_STORE_STRUCTURED = 140,
    QOP_LD_UAV_TYPED = 141,
    QOP_STORE_UAV_TYPED = 142,
    QOP_SYNC = 143,
    QOP_ATOMIC = 144, // atomics without result on a raw or structured view
    QOP_ATOMIC_TYPED = 145,
    QOP_ATOMIC_CMP_STORE = 146,
    QOP_ATOMIC_CMP_STORE_TYPED = 147,
    QOP_IMM_ATOMIC = 148, // atomics that return the old value
    QOP_IMM_ATOMIC_TYPED = 149,
    QOP_IMM_ATOMIC_CMP_EXCH = 150,
    QOP_IMM_ATOMIC_CMP_EXCH_TYPED = 151,
    QOP_IMM_ATOMIC_COUNTER = 152, // allocation and consumption of a structured view's counter
    QOP_DMUL = 153,
    QOP_DDIV = 154,
    QOP_DADD = 155,
    QOP_DEQ = 156,
    QOP_DNE = 157,
    QOP_DLT = 158,
    QOP_DGE = 159,
    QOP_DMIN = 160,
    QOP_DMAX = 161,
    QOP_DDP2 = 162,
    QOP_DABS = 163,
    QOP_DNEG = 164,
    QOP_DABSNEG = 165,
    QOP_DTOF = 166,
    QOP_FTOD = 167,
    QOP_DMOVC = 168,
    QOP_DSQRT = 169,
    QOP_DROUND_PI = 170,
    QOP_DROUND_Z = 171,
    QOP_DROUND_NI = 172,
    QOP_DROUND_NE = 173,
    QOP_DFRC = 174,
    QOP_DEXP = 175,
    QOP_DLOG = 176,
    QOP_DLOG10 = 177,
    QOP_DCOS = 178,
    QOP_DSIN = 179,
    QOP_DPOW = 180,
    QOP_DTAN = 181,
    QOP_DACOS = 182,
    QOP_DASIN = 183,
    QOP_DATAN = 184,
    QOP_DLD_RAW_TRANSPOSED = 185,
    QOP_HABS = 186, // modifiers of the half-precision value in each component's low 16 bits
    QOP_HNEG = 187,
    QOP_HABSNEG = 188,
};

inline constexpr uint32_t kQuadOpcodeCount = 189;
// The branch target that ends the program.
inline constexpr uint32_t kEndOfProgram = 0xFFFFFFFF;

constexpr bool InRange(uint32_t opcode, uint32_t first, uint32_t last)
{
    return opcode >= first && opcode <= last;
}
constexpr bool IsDirectLoad(uint32_t opcode)
{
    return InRange(opcode, QOP_LOAD_FLOAT, QOP_LOAD_INT);
}
constexpr bool IsDirectStore(uint32_t opcode)
{
    return InRange(opcode, QOP_STORE_FLOAT, QOP_STORE_INT);
}
constexpr bool IsAddressedLoad(uint32_t opcode)
{
    return InRange(opcode, QOP_LOAD_FLOAT_AT, QOP_LOAD_INT_AT);
}
constexpr bool IsAddressedStore(uint32_t opcode)
{
    return InRange(opcode, QOP_STORE_FLOAT_AT, QOP_STORE_INT_AT);
}
constexpr bool IsRegisterStore(uint32_t opcode)
{
    return IsDirectStore(opcode) || IsAddressedStore(opcode);
}
// Loads of a direct place or an element address.
constexpr bool IsLoadOrAddress(uint32_t opcode)
{
    return InRange(opcode, QOP_LOAD_FLOAT, QOP_ADDR_CBUF) || IsAddressedLoad(opcode);
}
// Quads whose value is a 64-bit double.
constexpr bool IsDoubleOperation(uint32_t opcode)
{
    return opcode == QOP_LOAD_DOUBLE || opcode == QOP_STORE_DOUBLE || opcode == QOP_LOAD_DOUBLE_AT ||
           opcode == QOP_STORE_DOUBLE_AT || InRange(opcode, QOP_DMUL, QOP_DATAN);
}
// Quads whose evaluation the constant folder must leave alone: leaf loads, resource and sampling operations, memory
// accesses and the geometry callbacks.
constexpr bool IsFoldableOpcode(uint32_t opcode)
{
    return !(opcode == QOP_NONE || IsDirectLoad(opcode) || opcode == QOP_LD_MS || opcode == QOP_LD ||
             opcode == QOP_LANE_ARGUMENT || InRange(opcode, QOP_RESULT + 1, QOP_CUT) ||
             InRange(opcode, QOP_LD_RAW_TRANSPOSED, QOP_STORE_UAV_TYPED) ||
             InRange(opcode, QOP_ATOMIC, QOP_IMM_ATOMIC_COUNTER) || opcode == QOP_DLD_RAW_TRANSPOSED);
}
// Reads of views and shared memory and the atomics, whose value depends on every earlier write to the same memory:
// they are never merged with an equal access.
constexpr bool IsMemoryAccess(uint32_t opcode)
{
    return opcode == QOP_LD_RAW || opcode == QOP_LD_STRUCTURED || opcode == QOP_LD_UAV_TYPED ||
           InRange(opcode, QOP_ATOMIC, QOP_IMM_ATOMIC_COUNTER);
}
// Quads whose value depends on more than their operands: the memory they read changes under them, or they change
// it. Numbering one with an earlier equal quad would lose a write or read a stale value.
constexpr bool IsNeverNumbered(uint32_t opcode)
{
    return opcode == QOP_LANE_ARGUMENT || IsMemoryAccess(opcode) || InRange(opcode, QOP_BRANCH_ZERO, QOP_DISCARD_Z);
}

// Resource accesses run after the result copies of the accesses before them.
constexpr bool IsOrderedResourceAccess(uint32_t opcode)
{
    return opcode == QOP_LD_MS || opcode == QOP_LD || opcode == QOP_LANE_ARGUMENT ||
           InRange(opcode, QOP_SAMPLE_D, QOP_SAMPLE_C) || opcode == QOP_SAMPLE_POS ||
           InRange(opcode, QOP_GATHER4, QOP_STORE_UAV_TYPED) ||
           InRange(opcode, QOP_ATOMIC, QOP_IMM_ATOMIC_CMP_EXCH_TYPED);
}

// Quads kept whether or not anything reads their value: stores, emits, flow control, writes and atomics.
constexpr bool IsRootOpcode(uint32_t opcode)
{
    return IsRegisterStore(opcode) || opcode == QOP_EMIT || opcode == QOP_CUT ||
           InRange(opcode, QOP_BRANCH_ZERO, QOP_DISCARD_Z) || opcode == QOP_STORE_RAW ||
           opcode == QOP_STORE_STRUCTURED || InRange(opcode, QOP_STORE_UAV_TYPED, QOP_IMM_ATOMIC_COUNTER);
}

} // namespace WGFShaderCompiler
