#include "host/shader/arithmetic.h"
#include "host/shader/assembler.h"
#include "host/shader/interpreter.h"

#include <gtest/gtest.h>

namespace Host::Shader {
namespace {

class Interpreter : public testing::Test, public ITextures {
protected:
    CInterpreter Load(const std::string& text) { return CInterpreter(Assemble(text), m_Resources); }

    Vector Read(const STextureRequest& request) override
    {
        m_Requests.push_back(request);
        return {8, 4, 3, 2};
    }
    void Write(uint32_t, const Vector&, const Vector& value) override { m_Written = value; }

    SResources m_Resources = {.Textures = this};
    std::vector<STextureRequest> m_Requests;
    Vector m_Written = {};
};

TEST_F(Interpreter, FollowsFlowAndIndices)
{
    m_Resources.ConstantBuffers[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    m_Resources.ClassInstances = {{0, {}}, {1, {2, 1}}};
    const std::pair<std::string, Vector> cases[] = {
        // The odd numbers below 10, summed; continue passes through a switch, and break leaves only the switch.
        {"loop; iadd r0.x, r0.x, l(1); ige r0.y, r0.x, l(10); breakc_nz r0.y; and r0.y, r0.x, l(1); switch r0.y; "
         "default; continue;"
         "case l(5); case l(1); break; endswitch; iadd r0.z, r0.z, r0.x; endloop; mov o0.x, r0.z",
         {25}},
        {"switch l(3); case l(1); mov o0.x, l(1); break; endswitch; if_z l(0x80000000); mov o0.y, l(1); else; mov "
         "o0.z, l(1); endif",
         {0, 0, 1}},
        {"call l0; callc_z l(1), l0; call l0; mov o0, r0; ret; label l0; iadd r0.x, r0.x, l(1); retc_nz r0.y; iadd "
         "r0.y, r0.y, l(7); ret",
         {2, 7}},
        {"dcl_indexableTemp x0[3], 4; dcl_immediateConstantBuffer {{0, 0, 0, 0}, {9, 9, 9, 9}}; mov r0.y, l(1); mov "
         "x0[r0.y + 1].x, l(1);"
         "mov o0.x, cb2[x0[2].x].z; mov o0.y, icb[r0.y].x; mov o0.zw, cb2[r0.y + 1]",
         {7, 9}},
        // An index past the end of an indexable array reads 0.
        {"dcl_indexableTemp x0[2], 4; mov x0[1], l(6, 6, 6, 6); mov r0.x, l(1); mov o0, l(1, 1, 1, 1); "
         "mov o0.x, x0[r0.x + 0].x; mov o0.y, x0[r0.x + 1].x",
         {6, 0, 1, 1}},
        {"dcl_function_table ft0 = {fb0, fb0}; dcl_function_table ft1 = {fb0, fb1}; mov r0.x, l(1); fcall "
         "fp0[r0.x][1]; ret; label fb0; ret;"
         "label fb1; mov r0, this[1]; mov o0, cb[r0.x][r0.y]; ret",
         {5, 6, 7, 8}},
    };
    for (const auto& [code, expected] : cases) {
        EXPECT_EQ(Load("vs_5_0; dcl_temps 1;" + code).RunVertex({})[0], expected) << code;
    }
}

TEST_F(Interpreter, RefusesBrokenPrograms)
{
    for (const std::string code : {"loop; endloop", "if_z l(0)", "loop; endif", "break", "mov o0, r0", "call l1",
                                   "label l0; endswitch", "deriv_rtx o0, v0"}) {
        EXPECT_THROW(Load("vs_5_0;" + code).RunVertex({}), CShaderError) << code;
    }
    EXPECT_THROW(Load("cs_5_0; dcl_thread_group 2, 1, 1; retc_z vThreadID.x; sync_g_t").RunGroup({}), CShaderError);
}

TEST_F(Interpreter, QuadsRejoinForDerivativesAndDiscardedPixelsStillServe)
{
    std::array<SPixelInput, 4> quad;
    const float values[] = {1, 3, 10, 17};
    for (uint32_t i = 0; i < 4; ++i) {
        quad[i].Inputs[0] = {Bits(values[i]), i};
    }
    quad[3].Coverage = 0;
    m_Resources.UnorderedBuffers[1].Words = {0};
    const auto out =
        Load("ps_5_0; dcl_temps 1; dcl_uav_raw u1; discard_z v0.y; if_nz v0.y; deriv_rtx r0.y, l(0); endif; add r0.x, "
             "v0.x, v0.x;"
             "deriv_rtx_fine o0.x, r0.x; deriv_rty_fine o0.y, r0.x; deriv_rtx_coarse o0.z, r0.x; deriv_rty o0.w, r0.x;"
             "atomic_iadd u1, l(0), l(1); mov oDepthLE, v0.x; sample_b o1, r0.x, t2.wzyx, s3, l(0.5)")
            .RunQuad(quad);
    EXPECT_TRUE(out[0].Discarded && !out[1].Discarded);
    EXPECT_EQ(out[1].Targets[0], Floats(4, 28, 4, 18));
    EXPECT_EQ(out[2].Targets[0], Floats(14, 18, 4, 18));
    EXPECT_EQ(out[2].Targets[1], (Vector{2, 3, 4, 8}));
    EXPECT_EQ(out[2].Depth, Bits(10));
    EXPECT_FALSE(out[2].Coverage);
    EXPECT_EQ(m_Resources.UnorderedBuffers[1].Words[0], 2u);
    const STextureRequest& request = m_Requests.at(3);
    EXPECT_EQ(std::tuple(request.Slot, request.Sampler, request.Level, request.Address[0], request.GradientX[0],
                         request.GradientY[0]),
              std::tuple(2u, 3u, 0.5f, Bits(34), Bits(4), Bits(18)));
}

TEST_F(Interpreter, AsksTexturesWithEvaluatedOperands)
{
    const Registers out = Load("vs_5_0; dcl_resource_texture2darray (float,float,float,float) t0; resinfo_rcpFloat o0, "
                               "l(0), t0; resinfo_uint o1, l(0), t0;"
                               "gather4_po_c o2, v0, l(63, 2, 0, 0), t0, s0.z, l(0.25); ldms_aoffimmi(-8,7,0) o2, v0, "
                               "t0, l(3); imm_atomic_iadd o3.y, u0, v0, l(5)")
                              .RunVertex({});
    EXPECT_EQ(out[0], Floats(0.125f, 0.25f, 3, 2));
    EXPECT_EQ(out[1], (Vector{8, 4, 3, 2}));
    EXPECT_EQ(std::tuple(m_Requests.at(2).Offset, m_Requests[2].Channel, m_Requests[2].Reference),
              std::tuple(std::array{-1, 2, 0}, 2u, 0.25f));
    EXPECT_EQ(std::tuple(m_Requests.at(3).Offset, m_Requests[3].Sample), std::tuple(std::array{-8, 7, 0}, 3u));
    EXPECT_EQ(std::tuple(out[3][1], m_Written[0]), std::tuple(8u, 13u));
}

TEST_F(Interpreter, GeometryInstancesEmitStripsUpToTheLimit)
{
    const Registers vertices[] = {{Vector{10}}, {Vector{20}}};
    std::vector<std::tuple<uint32_t, bool, uint32_t>> seen;
    for (const SEmittedVertex& vertex :
         Load("gs_5_0; dcl_temps 1; dcl_gsinstances 2; dcl_maxout 4; mov r0.x, vGSInstanceID; iadd o0.x, v[r0.x][0].x, "
              "vPrim;"
              "emit_stream m0; emit_stream m1; emit_then_cut_stream m0; emit_stream m0; emit_stream m0")
             .RunGeometry(vertices, 1)) {
        seen.emplace_back(vertex.Stream, vertex.StartsStrip, vertex.Outputs[0][0]);
    }
    EXPECT_EQ(seen, (decltype(seen){{0, true, 11},
                                    {1, true, 11},
                                    {0, false, 11},
                                    {0, true, 11},
                                    {0, true, 21},
                                    {1, true, 21},
                                    {0, false, 21},
                                    {0, true, 21}}));
}

TEST_F(Interpreter, HullPhasesFeedEachOtherAndTheDomainShader)
{
    const Registers points[] = {{Vector{3}}, {Vector{5}}};
    const SPatch patch =
        Load("hs_5_0; hs_decls; dcl_output_control_point_count 2;"
             "hs_control_point_phase; dcl_temps 1; mov r0.x, vOutputControlPointID; ishl o0.x, v[r0.x][0].x, l(1); ret;"
             "hs_fork_phase; dcl_hs_fork_phase_instance_count 2; dcl_temps 1; mov r0.x, vForkInstanceID.x; iadd "
             "o[r0.x].x, vicp[r0.x][0].x, vocp[r0.x][0].x; ret;"
             "hs_join_phase; iadd o0.y, vpc0.x, vpc1.x; ret")
            .RunHull(points);
    EXPECT_EQ(Load("ds_5_0; mov o0.xy, vpc0; mov o0.z, vicp[1][0].x; mov o0.w, vDomain.y").RunDomain(patch, {0, 77})[0],
              (Vector{9, 24, 10, 77}));
    EXPECT_EQ(Load("hs_5_0; hs_decls; dcl_output_control_point_count 2").RunHull(points).ControlPoints.at(1),
              points[1]);
}

TEST_F(Interpreter, GroupsShareMemoryAcrossBarriers)
{
    m_Resources.Buffers[0].Words = {1, 2, 3, 4, 5, 6, 7};
    m_Resources.UnorderedBuffers[0].Words.resize(8 * 2);
    Load("cs_5_0; dcl_resource_raw t0; dcl_uav_structured u0, 8; dcl_tgsm_structured g0, 4, 4; dcl_thread_group 2, 2, "
         "1; dcl_temps 2;"
         "imad r0.x, vThreadID.y, l(2), vThreadID.x; ishl r0.y, r0.x, l(2); ld_raw r1.x, r0.y, t0.xxxx;"
         "store_structured g0.x, vThreadIDInGroupFlattened, l(0), r1.x; sync_g_t; xor r0.y, vThreadIDInGroupFlattened, "
         "l(3);"
         "ld_structured r1.x, r0.y, l(0), g0.xxxx; bufinfo r1.y, u0; imm_atomic_alloc r0.z, u0; store_structured "
         "u0.xy, r0.z, l(0), r1")
        .Dispatch(1, 3, 1);
    EXPECT_EQ(m_Resources.UnorderedBuffers[0], (SBuffer{{4, 8, 3, 8, 2, 8, 1, 8, 0, 8, 7, 8, 6, 8, 5, 8}, 12}));
}

} // namespace
} // namespace Host::Shader
