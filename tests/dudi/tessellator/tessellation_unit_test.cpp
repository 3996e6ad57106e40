// Drives the tessellation unit as the input assembler does, with C++ functions in the generated code's calling
// convention playing the hull and domain shaders, and judges what reaches the next unit against the lane
// tessellators run on their own.
#include "brisk/interface/shader_context_layout.h"
#include "dudi/tessellator/tessellation_unit.h"
#include "tests/dudi/tessellator/lane_runner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using namespace DUDI;
using namespace DUDI::Testing;

namespace {

// Every edge factor of a patch is control point 0's register 0.x, every inside factor its 0.y; register 1 is the
// patch's mark, which the domain shader hands on through the output control points.
constexpr uint32_t kEdgeLocation = 0;
constexpr uint32_t kInsideLocation = 1;
constexpr uint32_t kMarkRegister = 1;

float Component(const uint8_t* block, uint32_t offset)
{
    float value;
    std::memcpy(&value, block + offset, 4);
    return value;
}

// The stand-in programs run on a record that starts with a context record's head, as every program's record does: the
// pipeline arms the bound on a call's loops there.
using SRecordHead = uint8_t[WGFShaderCompiler::InstanceHead::LoopAllowance + sizeof(int64_t)];

struct SHullContext {
    SRecordHead Head;
    CHullShaderUnit* Unit;
};

// The hull shaders: the patch-constant phase writes the factors, the control-point phase adds 1000 to the mark.
void ZOQ_MS_ABI HullOneLane(void* context)
{
    auto& hull = *static_cast<SHullContext*>(context)->Unit;
    const float* cp0 = reinterpret_cast<const float*>(hull.m_inputPointers[0]);
    hull.PatchConstant(kEdgeLocation, 0) = cp0[0];
    hull.PatchConstant(kInsideLocation, 0) = cp0[1];
    if (hull.m_hasControlPointPhase) {
        for (uint32_t i = 0; i < hull.m_inputControlPointCount; ++i) {
            float* out = reinterpret_cast<float*>(hull.m_outputControlPoints + i * kControlPointBytes);
            std::memcpy(out, hull.m_inputPointers[i], kControlPointBytes);
            out[kMarkRegister * 4] += 1000;
        }
    }
}

void ZOQ_MS_ABI HullFourLane(void* context)
{
    auto& hull = *static_cast<SHullContext*>(context)->Unit;
    for (uint32_t lane = 0; lane < kShaderLanes; ++lane) {
        hull.m_patchConstants[kEdgeLocation][lane] =
            Component(hull.m_inputBlock, CHullShaderUnit::LaneOffset(0, 0, 0, lane));
        hull.m_patchConstants[kInsideLocation][lane] =
            Component(hull.m_inputBlock, CHullShaderUnit::LaneOffset(0, 0, 1, lane));
        if (hull.m_hasControlPointPhase) {
            std::memcpy(hull.m_outputControlPoints, hull.m_inputBlock,
                        hull.m_inputControlPointCount * kShaderLanes * kControlPointBytes);
        }
    }
    if (hull.m_hasControlPointPhase) {
        for (uint32_t lane = 0; lane < kShaderLanes; ++lane) {
            for (uint32_t i = 0; i < hull.m_inputControlPointCount; ++i) {
                const uint32_t offset = CHullShaderUnit::LaneOffset(i, kMarkRegister, 0, lane);
                const float mark = Component(hull.m_outputControlPoints, offset) + 1000;
                std::memcpy(hull.m_outputControlPoints + offset, &mark, 4);
            }
        }
    }
}

// The domain shaders write the domain location to register 0, control point 0's mark to register 1 and the
// primitive ID to register 2.
struct SDomainContext {
    SRecordHead Head;
    CDomainShaderUnit* Unit;
    float* Output;
};

void ZOQ_MS_ABI SetDomainOutput(void* context, void* address)
{
    static_cast<SDomainContext*>(context)->Output = static_cast<float*>(address);
}

void ZOQ_MS_ABI DomainOneLane(void* context)
{
    auto& domain = *static_cast<SDomainContext*>(context);
    const CDomainShaderUnit& unit = *domain.Unit;
    for (uint32_t k = 0; k < 3; ++k) {
        domain.Output[k] = unit.m_domainInput[0][k];
    }
    domain.Output[kMarkRegister * 4] = Component(unit.m_controlPointArea, kMarkRegister * 16);
    domain.Output[8] = static_cast<float>(unit.m_primitiveId[0]);
}

void ZOQ_MS_ABI DomainFourLane(void* context)
{
    CDomainShaderUnit& unit = *static_cast<SDomainContext*>(context)->Unit;
    for (uint32_t lane = 0; lane < kShaderLanes; ++lane) {
        for (uint32_t k = 0; k < 3; ++k) {
            unit.m_laneOutput[0][k][lane] = unit.m_domainInput[k][lane];
        }
        unit.m_laneOutput[kMarkRegister][0][lane] =
            Component(unit.m_controlPointArea, CHullShaderUnit::LaneOffset(0, kMarkRegister, 0, lane));
        unit.m_laneOutput[2][0][lane] = static_cast<float>(unit.m_primitiveId[lane]);
    }
}

struct SReceived {
    uint32_t PrimitiveId;
    float Mark;
    SHandedPrimitive Primitive;
};

// The next unit: keeps every primitive with its ID, the mark and the shader's primitive ID.
class CRecordingUnit : public CPipelineUnit {
public:
    static void Take(CPipelineUnit* next, SVertexRecord** vertices)
    {
        auto& self = *static_cast<CRecordingUnit*>(next);
        SReceived received{self.m_primitiveIds[0], 0, {}};
        received.Primitive.Count = self.VerticesPerPrimitive;
        for (uint32_t k = 0; k < self.VerticesPerPrimitive; ++k) {
            const float* attributes = reinterpret_cast<const float*>(vertices[k]->attributes);
            received.Primitive.Vertices[k] = {attributes[0], attributes[1], attributes[2], 0};
            received.Mark = attributes[kMarkRegister * 4];
            EXPECT_EQ(attributes[8], static_cast<float>(self.m_primitiveIds[0])) << "the domain shader's primitive ID";
            if (self.ReuseIds) {
                self.ReuseIds->push_back(vertices[k]->reuseId);
            }
        }
        self.Received.push_back(received);
    }

    uint32_t VerticesPerPrimitive = 3;
    std::vector<SReceived> Received;
    std::vector<uint32_t>* ReuseIds = nullptr;
};

// A tessellation unit between a stand-in input assembler and a recording unit.
class CTessellationBench {
public:
    CTessellationBench(uint32_t domain, uint32_t partitioning, uint32_t output, bool fourLane,
                       bool controlPointPhase = true, SClipStage* clip = nullptr, uint32_t controlPoints = 3)
    {
        m_hull.Domain = domain;
        m_hull.Partitioning = partitioning;
        m_hull.OutputPrimitive = output;
        const uint32_t first = domain == 1 ? 10 : domain == 2 ? 6 : 0;
        const uint32_t count = domain == 1 ? 2 : domain == 2 ? 4 : 6;
        for (uint32_t k = 0; k < count; ++k) {
            const bool inside = (domain == 2 && k == 3) || (domain == 3 && k >= 4) || (domain == 1 && k == 1);
            m_hull.FactorLocations[first + k] = inside ? kInsideLocation : kEdgeLocation;
        }
        m_domainContext.Unit = &m_unit->m_domainShaderUnit;
        m_hullContext.Unit = &m_unit->m_hullShaderUnit;
        STessellationPrograms programs;
        programs.HullOneLane = {HullOneLane, &m_hullContext};
        programs.DomainOneLane = {DomainOneLane, &m_domainContext};
        if (fourLane) {
            programs.HullFourLane = {HullFourLane, &m_hullContext};
            programs.DomainFourLane = {DomainFourLane, &m_domainContext};
        }
        programs.SetDomainOutputAddress = SetDomainOutput;
        programs.HullHasControlPointPhase = controlPointPhase;
        programs.DomainReadsPrimitiveId = true;
        EXPECT_EQ(m_unit->Initialize(4), 0u);
        m_unit->Setup(m_hull, programs, 32 + controlPoints, clip);
        m_input.LinkToTessellationUnit(m_unit.get());
        m_unit->LinkToTailUnit(&m_next);
        m_unit->m_pfnNextPrimitive = CRecordingUnit::Take;
        m_next.VerticesPerPrimitive = output == 1 ? 1 : domain == 1 ? 2 : 3;
        m_controlPoints = controlPoints;
    }

    // The patches' control-point records, patch p carrying the mark p and its factors.
    void FillPatches(const std::vector<std::pair<float, float>>& factors)
    {
        m_records.assign(factors.size() * m_controlPoints, SVertexRecord{});
        for (uint32_t p = 0; p < factors.size(); ++p) {
            const float values[8] = {factors[p].first, factors[p].second, 0, 0, static_cast<float>(p)};
            std::memcpy(m_records[p * m_controlPoints].attributes, values, sizeof(values));
        }
    }

    // Draws `instances` instances of patches with these (edge, inside) factors; patch p carries the mark p.
    void Draw(const std::vector<std::pair<float, float>>& factors, uint32_t instances)
    {
        FillPatches(factors);
        m_input.m_pfnNextBeginDraw(&m_input);
        uint32_t id = 0;
        for (uint32_t instance = 0; instance < instances; ++instance) {
            m_input.m_pfnNextBeginInstance(&m_input);
            for (uint32_t p = 0; p < factors.size(); ++p) {
                SVertexRecord* patch = &m_records[p * m_controlPoints];
                for (uint32_t i = 0; i < m_controlPoints; ++i) {
                    m_input.m_vertexPtrs[i] = &patch[i];
                }
                m_input.m_nextPrimitiveIds[0] = id++;
                m_input.m_pfnNextPrimitive(m_input.m_nextUnit, m_input.m_vertexPtrs);
            }
        }
        m_input.m_pfnNextEndDraw(&m_input);
    }

    STessDeclaration m_hull;
    SDomainContext m_domainContext{};
    SHullContext m_hullContext{};
    std::unique_ptr<CTessellationUnit> m_unit = std::make_unique<CTessellationUnit>();
    CPipelineUnit m_input;
    CRecordingUnit m_next;
    std::vector<SVertexRecord> m_records;
    uint32_t m_controlPoints;
};

// What the unit must hand on for patch `mark` of these factors: the lane tessellator's own triangles.
std::vector<SHandedPrimitive> ExpectedQuadPatch(float edge, float inside)
{
    SProcessedFactors factors{};
    for (uint32_t role = 0; role < 6; ++role) {
        factors.m_factorFixed[role][0] = Fixed(std::ceil(std::clamp(role < 4 ? edge : inside, 1.0f, 64.0f)));
    }
    factors.m_minimumTessMask = edge <= 1 && inside <= 1 ? 1 : 0;
    auto primitives = RunLane<TessDomain::Quad, kCw, kInteger, 1>(factors).Primitives;
    for (auto& primitive : primitives) {
        for (auto& vertex : primitive.Vertices) {
            vertex.W = 0;
            vertex.Point = 0;
        }
    }
    return primitives;
}

TEST(TessellationUnit, BatchesTessellateEveryPatchOnceInOrder)
{
    std::mt19937 random(2909);
    for (uint32_t patches = 1; patches <= 9; ++patches) {
        for (uint32_t instances = 1; instances <= 3; ++instances) {
            std::vector<std::pair<float, float>> factors;
            for (uint32_t p = 0; p < patches; ++p) {
                factors.push_back({static_cast<float>(1 + random() % 4), static_cast<float>(1 + random() % 4)});
            }
            for (bool fourLane : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << patches << " patches, " << instances << " instances, width " << (fourLane ? 4 : 1));
                CTessellationBench bench(3, 1, 3, fourLane);
                bench.Draw(factors, instances);
                EXPECT_EQ(bench.m_unit->m_shaderWidth, fourLane ? 4u : 1u);
                size_t at = 0;
                for (uint32_t instance = 0; instance < instances; ++instance) {
                    for (uint32_t p = 0; p < patches; ++p) {
                        for (const SHandedPrimitive& expected :
                             ExpectedQuadPatch(factors[p].first, factors[p].second)) {
                            ASSERT_LT(at, bench.m_next.Received.size());
                            const SReceived& received = bench.m_next.Received[at++];
                            ASSERT_EQ(received.PrimitiveId, instance * patches + p);
                            ASSERT_EQ(received.Mark, p + 1000.0f) << "the patch's control points";
                            ASSERT_EQ(received.Primitive, expected);
                        }
                    }
                }
                EXPECT_EQ(at, bench.m_next.Received.size()) << "patches were tessellated more than once";
                EXPECT_EQ(bench.m_unit->m_hullShaderUnit.m_invocationTotal, uint64_t{patches} * instances);
            }
        }
    }
}

// The batch entry runs whole groups of four patches (32 patches of three control points: eight runs) and hands on
// what the patches would give one by one.
TEST(TessellationUnit, BatchEntryMatchesPatchByPatch)
{
    std::mt19937 random(2910);
    std::vector<std::pair<float, float>> factors;
    for (uint32_t p = 0; p < kBatchVertices / 3; ++p) {
        factors.push_back({static_cast<float>(1 + random() % 5), static_cast<float>(1 + random() % 5)});
    }
    CTessellationBench single(2, 3, 3, true);
    single.Draw(factors, 1);
    CTessellationBench batched(2, 3, 3, true);
    EXPECT_EQ(batched.m_unit->m_hsRunsPerBatch, 8u);
    batched.FillPatches(factors);
    CPipelineUnit& input = batched.m_input;
    input.m_pfnNextBeginDraw(&input);
    input.m_pfnNextBeginInstance(&input);
    for (uint32_t k = 0; k < kBatchVertices; ++k) {
        input.m_vertexPtrs[k] = &batched.m_records[k];
        input.m_nextPrimitiveIds[k / 3] = k / 3;
    }
    input.m_pfnNextBatch(input.m_nextUnit, input.m_vertexPtrs);
    input.m_pfnNextEndDraw(&input);
    ASSERT_EQ(batched.m_next.Received.size(), single.m_next.Received.size());
    for (size_t k = 0; k < single.m_next.Received.size(); ++k) {
        const SReceived& a = single.m_next.Received[k];
        const SReceived& b = batched.m_next.Received[k];
        ASSERT_EQ(a.PrimitiveId, b.PrimitiveId) << k;
        ASSERT_EQ(a.Mark, b.Mark) << k;
        ASSERT_EQ(a.Primitive, b.Primitive) << k;
    }
    EXPECT_EQ(batched.m_unit->m_hullShaderUnit.m_invocationTotal, 32u);
}

// A hull shader without a control-point phase leaves the output control points to the unit: the domain shader
// must read each patch's own control points at either width, never those of an earlier patch or draw.
TEST(TessellationUnit, PassesControlPointsOnWithoutAControlPointPhase)
{
    for (bool fourLane : {false, true}) {
        CTessellationBench bench(2, 1, 3, fourLane, /*controlPointPhase=*/false);
        bench.Draw({{2, 2}, {1, 3}, {3, 1}}, 1);
        ASSERT_FALSE(bench.m_next.Received.empty());
        std::vector<float> marks;
        for (const SReceived& received : bench.m_next.Received) {
            ASSERT_EQ(received.Mark, static_cast<float>(received.PrimitiveId)) << "width " << (fourLane ? 4 : 1);
        }
    }
}

// Each flush closes its run once: patches of one instance are not repeated at the next instance's start, and every
// hull-shader invocation of a draw is counted once however many flushes the draw has.
TEST(TessellationUnit, FlushesCloseTheRunAndCountOnce)
{
    CTessellationBench bench(3, 1, 3, true);
    bench.Draw({{2, 2}}, 2);
    ASSERT_EQ(bench.m_next.Received.size(), 16u);
    EXPECT_EQ(bench.m_next.Received.front().PrimitiveId, 0u);
    EXPECT_EQ(bench.m_next.Received.back().PrimitiveId, 1u);
    EXPECT_EQ(bench.m_unit->m_hullShaderUnit.m_invocationTotal, 2u);
    bench.m_next.Received.clear();
    bench.Draw({{2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}, {2, 2}}, 1);
    EXPECT_EQ(bench.m_next.Received.size(), 6u * 8);
    EXPECT_EQ(bench.m_unit->m_hullShaderUnit.m_invocationTotal, 8u);
    EXPECT_EQ(bench.m_unit->m_hullShaderUnit.m_invocationCount, 6u);
}

TEST(TessellationUnit, CulledPatchesHandNothingOn)
{
    CTessellationBench bench(3, 1, 3, true);
    bench.Draw({{2, 2}, {0, 2}, {-1, 2}, {2, 2}, {1, 1}}, 1);
    std::vector<uint32_t> ids;
    for (const SReceived& received : bench.m_next.Received) {
        if (ids.empty() || ids.back() != received.PrimitiveId) {
            ids.push_back(received.PrimitiveId);
        }
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 3, 4}));
    EXPECT_EQ(bench.m_unit->m_hullShaderUnit.m_invocationTotal, 5u);
}

// The clip stage classifies every shaded vertex, and vertex numbers run in shading order: consecutively at width 1,
// in blocks of four (spare lanes included) at width 4.
uint32_t g_classified = 0;
void CountVertex(SClipStage*)
{
    ++g_classified;
}
void CountVertices4(SClipStage*, const void*, SVertexRecord* const*)
{
    g_classified += 4;
}

TEST(TessellationUnit, InlineClipTestNumbersVerticesInShadingOrder)
{
    SClipStage clip{};
    clip.ClassifyVertex = CountVertex;
    clip.ClassifyVertices4 = CountVertices4;
    for (bool fourLane : {false, true}) {
        g_classified = 0;
        CTessellationBench bench(3, 1, 1, fourLane, true, &clip);
        std::vector<uint32_t> ids;
        bench.m_next.ReuseIds = &ids;
        bench.Draw({{2, 2}, {1, 1}}, 1);
        // Nine points and the four corners of the minimal patch; at width 4, three batches and one.
        EXPECT_EQ(ids.size(), 13u);
        const uint32_t shaded = fourLane ? 16 : 13;
        EXPECT_EQ(g_classified, shaded);
        EXPECT_EQ(bench.m_unit->m_domainShaderUnit.m_vertexId, shaded);
        // The invocations are the patches' domain points, whatever the lanes that shaded them.
        EXPECT_EQ(bench.m_unit->m_domainShaderUnit.m_invocationTotal, 13u);
        for (uint32_t k = 0; k < ids.size(); ++k) {
            EXPECT_EQ(ids[k], fourLane && k >= 9 ? k + 3 : k);
        }
    }
}

TEST(TessellationUnit, SelectionByDeclaredMode)
{
    struct SSelected {
        UnitEntry Single;
        UnitEntry Batch;
        FinishPatchesFunction Finish;
        bool operator==(const SSelected&) const = default;
    };
    const auto select = [](uint32_t domain, uint32_t partitioning, uint32_t output, bool fourLane, bool clip,
                           uint32_t lanes = 4) {
        SClipStage stage{};
        CTessellationBench bench(domain, partitioning, output, fourLane, true, clip ? &stage : nullptr);
        bench.m_unit->m_laneCount = lanes;
        CPipelineUnit input;
        input.m_pfnNextPrimitive = CTailUnit::TakePrimitive;
        input.m_pfnNextBatch = nullptr;
        bench.m_unit->m_pfnFinishPatches = nullptr;
        input.LinkToTessellationUnit(bench.m_unit.get());
        return SSelected{input.m_pfnNextPrimitive, input.m_pfnNextBatch, bench.m_unit->m_pfnFinishPatches};
    };
    const SSelected integer = select(2, 1, 3, true, false);
    EXPECT_EQ(select(2, 2, 3, true, false), integer) << "pow2 runs as integer";
    EXPECT_EQ(select(1, 1, 2, false, false), select(1, 1, 3, false, false)) << "isoline line and triangle output";
    EXPECT_EQ(select(1, 1, 2, false, false), select(1, 1, 4, false, false));
    EXPECT_NE(select(2, 1, 2, true, false), integer) << "triangle line output has routines of its own";
    EXPECT_NE(select(2, 1, 4, true, false), integer);
    EXPECT_NE(select(2, 1, 3, false, false), integer) << "one-patch mode";
    EXPECT_NE(select(2, 1, 3, true, true), integer) << "inline clip test";
    EXPECT_NE(select(3, 1, 3, true, false), integer);
    const SSelected nothing{CTailUnit::TakePrimitive, nullptr, nullptr};
    for (const auto& [domain, partitioning, output, lanes] : {std::tuple{2u, 0u, 3u, 4u},
                                                              {2u, 5u, 3u, 4u},
                                                              {2u, 1u, 0u, 4u},
                                                              {2u, 1u, 5u, 4u},
                                                              {3u, 1u, 3u, 8u},
                                                              {0u, 1u, 3u, 4u},
                                                              {4u, 1u, 3u, 4u}}) {
        EXPECT_EQ(select(domain, partitioning, output, true, false, lanes), nothing)
            << domain << " " << partitioning << " " << output << " " << lanes;
    }
}

} // namespace
