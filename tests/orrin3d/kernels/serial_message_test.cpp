// Every sampler and memory instruction of a pixel shader has to become a kernel, in each width.
#include "tests/orrin3d/kernels/kernel_rig.h"

namespace Tests {
namespace {

using enum Platform::Workaround;

// The ten are switched together, never one at a time: an instruction is compiled once with all of
// them off and once with all of them on. A failure marked "with workarounds" therefore does not
// tell which of them caused it.
constexpr Platform::Workaround kMessageWorkarounds[] = {
    ClampArrayIndex,    CheckMultisampledSlice, SampleAllChannels, CopyTypedResults, UntypedMessagesIgnoreQuarter,
    ShaderTexelOffsets, DropTexelOffsets,       ZeroArraySize,     SampleCount2As4,  ZeroSampleCount,
};

class SerialMessages : public testing::TestWithParam<const char*> {
protected:
    bool IsWelk() const { return m_Rig.Adapter.Platform.Generation == Platform::Generation::Welk; }

    // Each instruction reads r0 and writes r1.
    void ExpectKernels(const std::string& declarations, std::initializer_list<const char*> instructions)
    {
        // The settings stay in the rig's adapter after a pass, so the pass with false has to set
        // every entry again: without it, the second instruction would start with the workarounds
        // that the first left on.
        for (const char* instruction : instructions) {
            for (const bool workarounds : {false, true}) {
                for (const Platform::Workaround workaround : kMessageWorkarounds) {
                    m_Rig.Adapter.Set(workaround, workarounds);
                }
                // Callers leave out the closing semicolon of the declarations and of the
                // instruction, which is added here; they may join several instructions with
                // semicolons of their own. r1 starts as a copy of v0, so that a partial write,
                // such as the one to r1.xz, still leaves y and w defined for the move to o0.
                const auto program = m_Rig.Compile((IsWelk() ? "ps_4_1; " : "ps_5_0; ") + declarations +
                                                   "; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw; dcl_temps 2;"
                                                   "mov r0, v0; mov r1, v0;" +
                                                   instruction + "; mov o0, r1; ret");
                // The null check has to come first, since a failed compile leaves no description
                // to ask. A program that has a kernel in one width alone fails as well.
                EXPECT_TRUE(program && program->Description().Pixel.Simd8.IsPresent &&
                            program->Description().Pixel.Simd16.IsPresent)
                    << declarations << ": " << instruction << (workarounds ? ", with workarounds" : "");
            }
        }
    }

    // Both samplers are declared whatever the instruction, so that one string serves plain samples
    // through s1 and comparisons through s2.
    static std::string Texture(const std::string& dimension)
    {
        return "dcl_sampler s1, mode_default; dcl_sampler s2, mode_comparison; dcl_resource_" + dimension +
               " (float,float,float,float) t3";
    }

    SKernelRig m_Rig{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(, SerialMessages, testing::ValuesIn(kProfiles), [](const auto& each) { return each.param; });

TEST_P(SerialMessages, SamplesOfEveryDimensionCompile)
{
    for (const char* dimension : {"texture1d", "texture1darray", "texture2d", "texture2darray", "texture3d",
                                  "texturecube", "texturecubearray"}) {
        ExpectKernels(Texture(dimension), {
                                              "sample r1, r0, t3.xyzw, s1",
                                              "sample_b r1.xz, -r0, t3.wzyx, s1, r0.y",
                                              "sample_l_sat r1.y, r0, t3.xyzw, s1, l(0)",
                                              "sample_d r1, r0, t3.xyzw, s1, -r0.yzwx, |r0.zwxy|",
                                              "sample_c r1.x, r0, t3.xxxx, s2, r0.w",
                                              "sample_c_lz r1.x, r0, t3.xxxx, s2, l(0.5)",
                                              "lod r1, r0, t3.xyzw, s1",
                                              "resinfo_rcpFloat r1, r0.x, t3.yxwz",
                                          });
    }
}

TEST_P(SerialMessages, LoadsGathersAndQueriesCompile)
{
    ExpectKernels(Texture("buffer"), {"ld r1, r0, t3.xyzw"});
    ExpectKernels(Texture("texture2dmsarray(4)"),
                  {"ldms r1, r0, t3.xyzw, r0.w", "sampleinfo r1, t3.xyzw", "sampleinfo_uint r1.x, rasterizer.x",
                   "samplepos r1.zw, t3.xxxy, r0.x"});
    for (const char* dimension : {"texture2d", "texture2darray"}) {
        // The three gathers with offsets are chained through r1: each takes the result of the one
        // before as its coordinates, so that the last result depends on all three.
        ExpectKernels(Texture(dimension),
                      {"ld_aoffimmi(1,-2,0) r1.xy, r0, t3.xyzw", "resinfo_uint r1, l(0), t3.xyzw",
                       "gather4_aoffimmi(1,0,0) r1, r1, t3.xyzw, s1.x; gather4_aoffimmi(0,1,0) r1, r1, t3.xyzw, s1.x;"
                       "gather4_aoffimmi(1,1,0) r1, r1, t3.xyzw, s1.x"});
        // Gathers that compare, or that take their offsets from a register, belong to shader model
        // 5, and Welk gets a ps_4_1 program.
        if (!IsWelk()) {
            ExpectKernels(Texture(dimension),
                          {"gather4_c r1, r0, t3.xyzw, s2.x, r0.w", "gather4_po r1, r0, r0.zwzw, t3.xyzw, s1.y",
                           "gather4_po_c r1, r0, r0.zwzw, t3.xyzw, s2.x, r0.w"});
        }
    }
}

TEST_P(SerialMessages, MemoryAccessesCompile)
{
    ExpectKernels("dcl_resource_raw t0; dcl_resource_structured t1, 16",
                  {"ld_raw r1.xz, r0.x, t0.wzyx", "ld_structured r1, r0.x, l(0), t1.xyzw"});
    if (IsWelk()) {
        return;
    }
    // Unordered access views in a pixel shader need shader model 5, which is why Welk has returned
    // by now. The atomics come with and without a returned value, on raw, structured and typed
    // views.
    ExpectKernels("dcl_uav_raw u1; dcl_uav_structured u2, 16; dcl_uav_typed_texture2d (uint,uint,uint,uint) u3",
                  {
                      "ld_raw r1.y, r0.x, u1.xyzw; store_raw u1.xy, r0.y, r1",
                      "ld_structured r1, r0.x, r0.y, u2.xyzw; store_structured u2.xyzw, l(1), l(0), r1",
                      "ld_uav_typed r1.x, r0, u3.xyzw; store_uav_typed u3.xyzw, r0, r1",
                      "atomic_iadd u1, l(0), r0.x; atomic_cmp_store u2, r0, r0.z, r0.w; atomic_umax u3, r0, l(7)",
                      "imm_atomic_iadd r1.y, u1, r0.x, l(1); imm_atomic_exch r1.z, u2, r0, r0.z",
                      "imm_atomic_cmp_exch r1.w, u3, r0, r0.z, r0.w",
                      "imm_atomic_alloc r1.x, u2; imm_atomic_consume r1.y, u2",
                      "bufinfo r1.x, u2.xyzw",
                  });
}

} // namespace
} // namespace Tests
