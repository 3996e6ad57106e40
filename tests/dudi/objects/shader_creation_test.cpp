/*
 * Creates shaders of every tested stage from assembled bytecode and checks that the objects come
 * back complete or not at all. The scripted compiler stands behind the lent pools, so results are
 * chosen by the test, while the linkage, gather and stream-output routines are really generated.
 * Two kinds of routine are also called directly on patterned memory, which shows where each word
 * ends up. A creator hands ownership to the caller through its last argument, and the tests move
 * that pointer into a unique_ptr before checking the object.
 */
#include "brisk/interface/code_container.h"
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_creation.h"
#include "host/shader/assembler.h"
#include "tests/dudi/support/lent_pools.h"
#include "tests/dudi/support/scripted_compiler.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace DUDI {
namespace {

using Testing::CScriptedCompiler;

std::vector<uint32_t> Tokens(const std::string& text)
{
    return Host::Shader::Assemble(text).Tokens;
}

class ShaderCreation : public ::testing::Test {
protected:
    // The check sits in SetUp because a fatal assertion returns from its function, which a
    // constructor does not allow.
    void SetUp() override { ASSERT_TRUE(m_Pools.Ready()); }

    // Must be declared before m_Pools, which takes its address: members are built in this order
    // and destroyed in reverse, so the compiler outlives the loan.
    CScriptedCompiler m_Compiler;
    Testing::CLentPools m_Pools{&m_Compiler};
};

const std::string kVertex = "vs_4_0; dcl_input v0; dcl_input v1; dcl_output_siv o0, position; dcl_output o1; "
                            "mov o0, v0; mov o1, v1; ret";
const std::string kHull = "hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3; "
                          "dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer; "
                          "dcl_tessellator_output_primitive output_triangle_cw; hs_control_point_phase; "
                          "dcl_input vicp[3][0]; dcl_output o0; mov o0, vicp[0][0]; ret";
const std::string kDomain = "ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; "
                            "dcl_input vicp[3][0]; dcl_input vpc0; dcl_output_siv o0, position; "
                            "add o0, vicp[0][0], vpc0; ret";
// Three vertices with two input registers each. The gather check below depends on these sizes: 2
// registers x 4 components x 4 lanes gives 32 words for a vertex.
const std::string kGeometry = "gs_4_0; dcl_input v[3][0]; dcl_input v[3][1]; dcl_inputprimitive triangle; "
                              "dcl_outputtopology trianglestrip; dcl_maxout 3; dcl_output_siv o0, position; "
                              "dcl_output o1; mov o0, v[0][0]; mov o1, v[0][1]; emit; mov o0, v[1][0]; "
                              "mov o1, v[1][1]; emit; mov o0, v[2][0]; mov o1, v[2][1]; emit; ret";

template <typename T>
struct SDeleter {
    void operator()(T* shader) const { delete shader; }
};

// Every creator makes its object whole: both programs where the stage needs them, and the linkage routines of its
// lane-parallel program.
TEST_F(ShaderCreation, CreatorsCompileAndGenerateTheirLinkage)
{
    const std::vector<uint32_t> vertex = Tokens(kVertex), hull = Tokens(kHull), domain = Tokens(kDomain),
                                geometry = Tokens(kGeometry);
    CVertexShader* v = nullptr;
    ASSERT_EQ(CreateVertexShader(vertex.data(), &v), 0u);
    // Ownership is taken at once, so that a fatal assertion further down does not leak the shader.
    std::unique_ptr<CVertexShader> vs(v);
    EXPECT_NE(vs->m_LaneProgram, nullptr);
    EXPECT_NE(vs->m_OutputLinkage.Entry(), 0u);
    EXPECT_NE(vs->m_OutputPositionCopy.Entry, 0u);
    EXPECT_NE(vs->m_HeaderPositionCopy.Entry, 0u);
    // The position is written as a full four-component register, 4 x 4 bytes.
    EXPECT_EQ(vs->m_OutputPositionCopySize, 16u);

    CHullShader* h = nullptr;
    ASSERT_EQ(CreateHullShader(hull.data(), &h), 0u);
    std::unique_ptr<CHullShader> hs(h);
    EXPECT_NE(hs->m_LaneProgram, nullptr);
    EXPECT_NE(hs->m_OneLaneProgram, nullptr);
    EXPECT_NE(hs->m_InputLinkage.Entry(), 0u);
    EXPECT_NE(hs->m_ControlPointRoutines.Entry(), 0u);

    CDomainShader* d = nullptr;
    ASSERT_EQ(CreateDomainShader(domain.data(), &d), 0u);
    std::unique_ptr<CDomainShader> ds(d);
    // The domain shader's two input linkages have an entry for each broadcast lane, unlike the
    // other linkages here, which are asked for a single entry.
    for (uint32_t lane = 0; lane < kBroadcastLanes; ++lane) {
        EXPECT_NE(ds->m_ControlPointInputLinkage.Entry(lane), 0u) << lane;
        EXPECT_NE(ds->m_PatchConstantInputLinkage.Entry(lane), 0u) << lane;
    }
    EXPECT_NE(ds->m_OutputLinkage.Entry(), 0u);
    EXPECT_NE(ds->m_InputGathering.Entry(), 0u);
    EXPECT_NE(ds->m_PointRoutines.Entry(), 0u);

    CShaderWithStreamOutput* g = nullptr;
    ASSERT_EQ(CreateGeometryShader(geometry.data(), &g), 0u);
    std::unique_ptr<CShaderWithStreamOutput> gs(g);
    EXPECT_EQ(gs->GetLaneWidth(), 4u);
    EXPECT_NE(gs->m_OutputLinkage.Entry(), 0u);
    EXPECT_NE(gs->m_InputGathering.Entry(), 0u);
    // Without a stream-output declaration the geometry shader reports no stream output.
    EXPECT_EQ(gs->m_hasOutput, 0u);

    // The per-primitive gather steps by one lane group's input registers: 4 lanes x 2 elements x 16 bytes.
    ASSERT_NE(gs->m_PrimitiveRoutines.Entry(), 0u);
    // A record has 34 registers of four words: a header of two, then 32 registers of data.
    // Register r therefore starts at word 8 + 4 * r, which puts register 1 at word 12.
    alignas(16) std::array<uint32_t, 4 * 34> records[4][3] = {};
    const void* pointers[4 * 3];
    for (uint32_t lane = 0; lane < 4; ++lane) {
        for (uint32_t vertex = 0; vertex < 3; ++vertex) {
            // The added 1 keeps the value for lane 0 of vertex 0 apart from the zeros that fill
            // both arrays.
            records[lane][vertex][8 + 4] = 1000 * vertex + lane + 1; // register 1, component x
            // The routine takes its pointers lane by lane, with the three vertices of a lane side
            // by side.
            pointers[3 * lane + vertex] = records[lane][vertex].data();
        }
    }
    alignas(16) std::array<uint32_t, 3 * 32> lanes = {};
    reinterpret_cast<LaneRoutineEntry>(gs->m_PrimitiveRoutines.Entry())(pointers, lanes.data());
    for (uint32_t vertex = 0; vertex < 3; ++vertex) {
        for (uint32_t lane = 0; lane < 4; ++lane) {
            // The output is ordered by vertex, register, component and then lane. Register 1
            // starts 4 x 4 = 16 words into its vertex, so lane 3 of vertex 2 is found at word 64 +
            // 16 + 3 = 83 and holds 2004.
            EXPECT_EQ(lanes[32 * vertex + 16 + lane], 1000 * vertex + lane + 1) << vertex << " " << lane;
        }
    }

    CSWGPShader* p = nullptr;
    const std::vector<uint32_t> pixel =
        Tokens("ps_4_0; dcl_input_ps linear v1.xy; dcl_output o0; mov o0, v1.xyxy; ret");
    // The creators above have already used the compiler, so the pixel shader is judged by the
    // change in the count, not by an empty list.
    const size_t compilesBefore = m_Compiler.Containers.size();
    ASSERT_EQ(CreatePixelShader(pixel.data(), &p), 0u);
    std::unique_ptr<CSWGPShader> ps(p);
    EXPECT_EQ(m_Compiler.Containers.size(), compilesBefore);
    EXPECT_EQ(ps->m_Compiled, 0);
    EXPECT_EQ(ps->m_HeaderPositionCopySize, 8u);
}

TEST_F(ShaderCreation, FailuresLeaveNoObject)
{
    const std::vector<uint32_t> vertex = Tokens(kVertex), hull = Tokens(kHull);
    // An address that is not null shows whether the creator really clears the caller's pointer on
    // failure.
    CVertexShader* v = reinterpret_cast<CVertexShader*>(1);
    m_Compiler.Results = {-1};
    EXPECT_EQ(CreateVertexShader(vertex.data(), &v), 0x80004005u);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(CreateVertexShader(nullptr, &v), 0x80070057u);
    EXPECT_EQ(v, nullptr);

    CHullShader* h = reinterpret_cast<CHullShader*>(1);
    // The queued 0 does not save the hull shader: it needs both forms, and the lane-parallel one
    // has failed.
    m_Compiler.Results = {-3, 0};
    EXPECT_EQ(CreateHullShader(hull.data(), &h), 0x80004005u);
    EXPECT_EQ(h, nullptr);

    CShaderWithStreamOutput* g = reinterpret_cast<CShaderWithStreamOutput*>(1);
    // A null program is accepted below when entries come with it. Here there are none either, so
    // nothing is left to create.
    EXPECT_EQ(CreateGeometryShaderWithStreamOutput(nullptr, nullptr, 0, nullptr, 0, 0, &g), 0x80070057u);
    EXPECT_EQ(g, nullptr);
    // A count of 4 with a null entry array is refused before the entries are read.
    EXPECT_EQ(CreateGeometryShaderWithStreamOutput10(nullptr, nullptr, 4, 16, &g), 0x80070057u);
    EXPECT_EQ(g, nullptr);
}

// What a vertex writer puts in each buffer, given a vertex's registers as the stream-output unit hands them over (the
// record's registers, past its header): 16-byte register r holds 100 r + component.
std::array<std::array<uint32_t, 12>, 4> RunWriter(const CStreamOutput& object, uint32_t stream)
{
    uint32_t source[32 * 4];
    for (uint32_t word = 0; word < 32 * 4; ++word) {
        // Word 9, for example, is component 1 of register 2 and holds 201, so a copied value names
        // its own origin.
        source[word] = 100 * (word / 4) + word % 4;
    }
    std::array<std::array<uint32_t, 12>, 4> buffers;
    for (auto& buffer : buffers) {
        // The fill value cannot come from the source, whose largest word is 3103. Whatever still
        // holds it was not written.
        buffer.fill(0xAAAAAAAA);
    }
    // All four buffers are handed over whatever the stream uses, so that a write to a wrong buffer
    // lands in checked memory.
    const SCopyPointers pointers = {{buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data()},
                                    source};
    reinterpret_cast<CopyRoutineEntry>(object.m_streams[stream].pfnWriteVertex.Entry)(&pointers);
    return buffers;
}

constexpr uint32_t X = 0xAAAAAAAA;

TEST_F(ShaderCreation, StreamWritersPackEachStreamsEntries)
{
    // Stream 0: o1.xy, a gap of two components, o2.z into buffer 0; o3 into buffer 2. Stream 1: o4.yzw into buffer 1.
    const SStreamOutputEntry entries[] = {
        {0, 0, 1, 0x3}, {0, 0, kStreamOutputGap, 0x3}, {0, 0, 2, 0x4}, {0, 2, 3, 0xF}, {1, 1, 4, 0xE},
    };
    struct SCase {
        const char* Name;
        uint32_t FirstEntry, EntryCount;
        std::vector<uint32_t> Strides;
        // Strides derived from the entries count four bytes for each mask bit, gaps included:
        // buffer 0 gets 2 + 2 + 1 components, or 20 bytes, buffer 1 gets 12 and buffer 2 gets 16.
        // Given strides replace these when they reach the highest buffer in use. Two strides do
        // not cover buffer 2, so the derived ones stand for all buffers.
        std::array<uint32_t, 4> Expected;
        // Set when stream 0 is the one stream in use. Stream 1 alone does not count.
        uint32_t SingleStream;
    };
    const SCase cases[] = {
        {"strides from the entries", 0, 5, {}, {20, 12, 16, 0}, 0},
        {"given strides", 0, 5, {64, 32, 48}, {64, 32, 48, 0}, 0},
        {"fewer strides than buffers", 0, 5, {64, 32}, {20, 12, 16, 0}, 0},
        {"stream 0 alone", 0, 4, {}, {20, 0, 16, 0}, 1},
        {"stream 1 alone", 4, 1, {}, {0, 12, 0, 0}, 0},
    };
    for (const SCase& c : cases) {
        CShaderWithStreamOutput* g = nullptr;
        // The null program makes this a shader that does nothing but stream output: no compile
        // takes place and m_Compiled stays 0. The stride pointer is null when no strides are
        // given, and the 1 is the rasterized stream.
        ASSERT_EQ(CreateGeometryShaderWithStreamOutput(nullptr, entries + c.FirstEntry, c.EntryCount,
                                                       c.Strides.empty() ? nullptr : c.Strides.data(),
                                                       static_cast<uint32_t>(c.Strides.size()), 1, &g),
                  0u)
            << c.Name;
        std::unique_ptr<CShaderWithStreamOutput> shader(g);
        EXPECT_EQ(shader->m_Compiled, 0) << c.Name;
        EXPECT_EQ(shader->m_hasOutput, 1u) << c.Name;
        EXPECT_EQ(shader->m_rasterizedStream, 1u) << c.Name;
        EXPECT_EQ(shader->m_singleStream, c.SingleStream) << c.Name;
        for (uint32_t b = 0; b < 4; ++b) {
            EXPECT_EQ(shader->m_bufferStrides[b], c.Expected[b]) << c.Name << " buffer " << b;
        }
    }

    CShaderWithStreamOutput* g = nullptr;
    ASSERT_EQ(CreateGeometryShaderWithStreamOutput(nullptr, entries, 5, nullptr, 0, 0, &g), 0u);
    std::unique_ptr<CShaderWithStreamOutput> shader(g);
    // One bit for each buffer the stream writes: buffers 0 and 2 give 0x5, buffer 1 gives 0x2.
    EXPECT_EQ(shader->m_streamBufferMask[0], 0x5);
    EXPECT_EQ(shader->m_streamBufferMask[1], 0x2);
    EXPECT_EQ(shader->m_streamActive[2], 0);
    const auto stream0 = RunWriter(*shader, 0);
    // The gap moves the write position without writing, so two fill words remain. Then o2.z is
    // packed straight into word 4, not at its own component's place.
    EXPECT_EQ(stream0[0], (std::array<uint32_t, 12>{100, 101, X, X, 202, X, X, X, X, X, X, X}));
    EXPECT_EQ(stream0[1][0], X);
    EXPECT_EQ(stream0[2], (std::array<uint32_t, 12>{300, 301, 302, 303, X, X, X, X, X, X, X, X}));
    const auto stream1 = RunWriter(*shader, 1);
    // The mask leaves out x, and y moves down to word 0.
    EXPECT_EQ(stream1[1], (std::array<uint32_t, 12>{401, 402, 403, X, X, X, X, X, X, X, X, X}));
    EXPECT_EQ(stream1[0][0], X);

    // The older declaration puts every entry on stream 0 with the one stride, which holds for one buffer only.
    const D3D10DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY older[] = {{0, 1, 0xF}, {0, 2, 0x1}, {1, 3, 0x1}};
    // With two entries buffer 0 is the only one, and the given stride of 40 is kept although the
    // entries need just 20 bytes. The third entry adds buffer 1; the given stride is then dropped
    // and the entries decide, with 5 components for buffer 0 and 1 for buffer 1.
    for (const auto& [count, mask, strides] :
         {std::tuple{2u, 0x1, std::array<uint32_t, 2>{40, 0}}, std::tuple{3u, 0x3, std::array<uint32_t, 2>{20, 4}}}) {
        CShaderWithStreamOutput* o = nullptr;
        ASSERT_EQ(CreateGeometryShaderWithStreamOutput10(nullptr, older, count, 40, &o), 0u);
        std::unique_ptr<CShaderWithStreamOutput> old(o);
        EXPECT_EQ(old->m_streamBufferMask[0], mask);
        EXPECT_EQ(old->m_bufferStrides[0], strides[0]) << count;
        EXPECT_EQ(old->m_bufferStrides[1], strides[1]) << count;
        EXPECT_EQ(old->m_singleStream, 1u);
    }
}

} // namespace
} // namespace DUDI
