// A compute program of one group that uses every atomic form, shared by the compiler's tests and the driver's.
#pragma once

namespace Test {

// Each word is the target of one atomic instruction, whose threads reach it in the order of their identifiers, so that
// what each returns is fixed. Shared memory holds three variables, so that the later two lie at an offset; the
// structure indexes are literals of 0, 1 and more, and registers. A compare-exchange stores only where its comparand
// (the first operand) matches, so a chain of them passes along only in that order.
inline constexpr char kAtomicForms[] =
    "cs_5_0; dcl_uav_raw u0; dcl_uav_structured u1, 12; dcl_uav_typed_buffer (uint,uint,uint,uint) u2;"
    "dcl_input vThreadIDInGroupFlattened; dcl_tgsm_structured g0, 8, 4; dcl_tgsm_structured g1, 12, 16;"
    "dcl_tgsm_raw g2, 16; dcl_temps 6; dcl_thread_group 16, 1, 1;"
    "mov r0.x, vThreadIDInGroupFlattened.x; imad r1, r0.xxxx, l(1, 3, 5, 1), l(0, 1, 7, 1);"
    "and r0.y, r0.x, l(3); mov r0.z, l(4);"
    "store_structured g1.xyz, r0.x, l(0), r1.xyzx; store_structured g0.xy, l(0), l(0), l(0, 0, 0, 0);"
    "store_structured g0.xy, l(1), l(0), l(0, 0, 0, 0); store_structured g0.x, l(3), l(4), l(0);"
    "store_raw g2.xyzw, l(0), l(0, 0, 0, 0); sync_g_t;"
    "imm_atomic_iadd r2.x, g0, l(1, 4, 0, 0), l(3); imm_atomic_cmp_exch r2.y, g0, l(0, 4, 0, 0), r0.x, r1.w;"
    "imm_atomic_umax r2.z, g1, l(3, 8, 0, 0), r1.z; imm_atomic_xor r2.w, g2, l(4), r1.y;"
    "atomic_iadd g0, l(3, 4, 0, 0), r1.y; atomic_umin g1, r0.yzyy, r1.x; sync_g_t;"
    "ld_structured r3.xyz, r0.x, l(0), g1.zxyw; ld_structured r3.w, l(0), l(4), g0.xxxx;"
    "ld_structured r4.x, l(3), l(4), g0.xxxx; ld_raw r4.y, l(4), g2.xxxx;"
    "imm_atomic_cmp_exch r4.z, u1, l(5, 4, 0, 0), r0.x, r1.w; atomic_umax u1, r0.yzyy, r1.z;"
    "imm_atomic_exch r4.w, u1, l(6, 0, 0, 0), r1.y; atomic_cmp_store u1, l(7, 8, 0, 0), r0.x, r1.w;"
    "imm_atomic_iadd r5.x, u2, r0.yyyy, r1.x; iadd r0.w, r0.y, l(4); atomic_umin u2, r0.wwww, r1.z;"
    "imm_atomic_cmp_exch r5.y, u2, l(9, 0, 0, 0), r0.x, r1.w; imm_atomic_imin r5.z, u0, l(1028), -r1.y;"
    "atomic_cmp_store u0, l(1024), r0.x, r1.w; mov r5.w, l(0);"
    "ishl r0.w, r0.x, l(6); store_raw u0.xyzw, r0.w, r2; iadd r0.w, r0.w, l(16); store_raw u0.xyzw, r0.w, r3;"
    "iadd r0.w, r0.w, l(16); store_raw u0.xyzw, r0.w, r4; iadd r0.w, r0.w, l(16); store_raw u0.xyzw, r0.w, r5;"
    "ret";

} // namespace Test
