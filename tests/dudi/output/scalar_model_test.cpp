// Unclipped points, lines and triangles through every emitter pair, judged by an unindexed scalar model of
// rejection, pixel coverage and culling that works from the clip-space positions alone.
#include "output_harness.h"
#include "tests/support/seed_range.h"

#include <cmath>
#include <random>
#include <set>
#include <sstream>

namespace DUDI::Testing {
namespace {

// Up to 600 picks from 48 vertices make vertices recur across primitives, which gives the reuse
// cache hits, and sometimes within one, which gives triangles of zero area.
constexpr uint32_t kPoolVertices = 48;
constexpr uint32_t kPrimitives = 200;

struct SConfig {
    uint32_t Vertices; // 1, 2 or 3 a primitive
    bool Reuse;
    bool SecondWriter;
    // Passes Setup a bound of one index per vertex used; otherwise it gets kNoOutputBound, for
    // which the unit's fit test fails.
    bool Fits;
    bool Batches;
    // Widens the first writer's output from 16 to 64 bytes a vertex; the model applies the pixel
    // coverage test only then.
    bool Large;
    uint32_t Cull;
    bool FrontCcw;

    std::string Describe() const
    {
        std::ostringstream text;
        text << "vertices " << Vertices << " reuse " << Reuse << " second " << SecondWriter << " fits " << Fits
             << " batches " << Batches << " large " << Large << " cull " << Cull << " ccw " << FrontCcw;
        return text.str();
    }
};

// Points and lines take just the 16 flag combinations, since the model's coverage and facing rules
// concern triangles. Triangles multiply them by two sizes and five culling setups, so there are 2
// * 16 + 16 * 10 = 192 configurations.
std::vector<SConfig> AllConfigs()
{
    std::vector<SConfig> configs;
    for (uint32_t vertices : {1u, 2u, 3u}) {
        for (int flags = 0; flags < 16; ++flags) {
            // Flags 5, for example, sets bits 0 and 2: reuse and a bound that fits, without a
            // second writer or batches.
            const SConfig base{
                vertices, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0, false, CullMode::None,
                false};
            if (vertices != 3) {
                configs.push_back(base);
                continue;
            }
            for (bool large : {false, true}) {
                for (auto [cull, ccw] : {std::pair{CullMode::None, false},
                                         {CullMode::Front, true},
                                         {CullMode::Front, false},
                                         {CullMode::Back, true},
                                         {CullMode::Back, false}}) {
                    SConfig config = base;
                    config.Large = large;
                    config.Cull = cull;
                    config.FrontCcw = ccw;
                    configs.push_back(config);
                }
            }
        }
    }
    return configs;
}

// A vertex of the model: its screen position in 1/16 pixels, exact in every step of the projection.
struct SModelVertex {
    int64_t X16, Y16;
    // Kept as a flag because the model's X stays finite even when the record's x is set to NaN.
    bool NotANumber;
    double X, Y, W;
};

// One bit for each side plane. The comparisons are strict, so a vertex exactly on a plane is
// inside. Near and far need no bits because BuildPool keeps z between 0 and w.
uint32_t ModelOutside(const SModelVertex& v)
{
    return (v.X < -v.W ? 1u : 0u) | (v.Y < -v.W ? 2u : 0u) | (v.X > v.W ? 4u : 0u) | (v.Y > v.W ? 8u : 0u);
}

// Floor of (fixed + 127) / 256. The pixel centre at 128 gives 0 and 129 gives 1, so a minimum on a
// centre still covers that pixel while a maximum on it does not.
int64_t ModelPixel(int64_t fixed)
{
    const int64_t biased = fixed + 127;
    // Integer division truncates towards zero, so negatives are rounded down by hand: fixed -128
    // gives biased -1 and pixel -1, where plain division would give 0.
    return biased >= 0 ? biased / 256 : -((-biased + 255) / 256);
}

// Whether a triangle passes the coverage and facing tests; fixed point is 1/256 pixel, y grows downwards.
bool ModelTriangleKept(const SModelVertex* v, const SConfig& config)
{
    int64_t fx[3], fy[3];
    for (int k = 0; k < 3; ++k) {
        fx[k] = v[k].X16 * 16;
        fy[k] = v[k].Y16 * 16;
    }
    if (config.Large) {
        const auto [minX, maxX] = std::minmax({fx[0], fx[1], fx[2]});
        const auto [minY, maxY] = std::minmax({fy[0], fy[1], fy[2]});
        // One axis without a centre between its extremes is enough to drop the triangle: x from
        // 25760 to 25952 gives 101 at both ends.
        if (ModelPixel(minX) == ModelPixel(maxX) || ModelPixel(minY) == ModelPixel(maxY)) {
            return false;
        }
    }
    // Twice the signed area, positive for clockwise on screen: (0,0), (256,0), (0,256) gives
    // 65536. Coordinates can differ by 768 pixels, or 196608 units, so the products need 64 bits.
    const int64_t a = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
    // Zero area drops the triangle even with culling off, which covers picks that repeat a vertex.
    if (a == 0) {
        return false;
    }
    if (config.Cull == CullMode::None) {
        return true;
    }
    const bool front = config.FrontCcw ? a < 0 : a > 0;
    return config.Cull == CullMode::Front ? !front : front;
}

class CScalarModelCase {
public:
    CScalarModelCase(const SConfig& config, uint32_t seed) : m_Config(config), m_Random(seed) {}

    void Run()
    {
        COutputHarness h;
        h.State->CullMode = m_Config.Cull;
        h.State->FrontCounterClockwise = m_Config.FrontCcw;
        BuildPool(h);
        std::vector<SVertexRecord*> pointers;
        std::vector<uint32_t> picks;
        std::uniform_int_distribution<uint32_t> pick(0, kPoolVertices - 1);
        for (uint32_t p = 0; p < kPrimitives * m_Config.Vertices; ++p) {
            picks.push_back(pick(m_Random));
            pointers.push_back(&m_Pool[picks.back()]);
        }
        const SOutputVertexWriter* first = m_Config.Large ? &kRegisterWriter<1, 1, 1, 1> : &kRegisterWriter<1>;
        const SOutputVertexWriter* second = m_Config.SecondWriter ? &kRegisterWriter<2> : nullptr;
        const uint32_t bound = m_Config.Fits ? kPrimitives * m_Config.Vertices : kNoOutputBound;
        h.Setup(m_Config.Reuse, first, second, bound, m_Config.Vertices == 3 ? 4 : m_Config.Vertices);
        h.BeginDraw();
        h.Feed(pointers, m_Config.Vertices, m_Config.Batches);
        h.EndDraw();

        std::vector<uint32_t> expected;
        uint64_t passed = 0;
        std::set<uint32_t> distinct;
        for (uint32_t p = 0; p < kPrimitives; ++p) {
            const uint32_t* indices = &picks[p * m_Config.Vertices];
            const int outcome = ModelPrimitive(indices);
            // Culled triangles count here too, because the clipper's total is compared before
            // coverage and facing remove any.
            passed += outcome >= 1;
            if (outcome == 2) {
                for (uint32_t k = 0; k < m_Config.Vertices; ++k) {
                    expected.push_back(indices[k]);
                    distinct.insert(indices[k]);
                }
            }
        }
        std::vector<uint32_t> actual;
        for (const std::vector<uint8_t>& vertex : h.OutputVertices()) {
            ASSERT_EQ(vertex.size(), h.Unit->m_vertexSize);
            uint32_t tag, secondTag;
            std::memcpy(&tag, vertex.data(), 4);
            actual.push_back(tag);
            if (m_Config.SecondWriter) {
                // The second writer's bytes follow the first's, so tag 5 must be paired with 36
                // from the same record.
                std::memcpy(&secondTag, vertex.data() + first->Size, 4);
                EXPECT_EQ(secondTag, tag * 7 + 1);
            }
        }
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(h.Unit->m_clipInvocationTotal, kPrimitives);
        EXPECT_EQ(h.Unit->m_clipPrimitiveTotal, passed);
        EXPECT_EQ(h.Unit->m_totalPrimitiveCount, expected.size() / m_Config.Vertices);
        EXPECT_EQ(h.Unit->m_totalVertexCount, expected.size());
        // With reuse each vertex of the one batch is written once; without, once a use.
        const uint64_t written = m_Config.Reuse ? distinct.size() : expected.size();
        EXPECT_EQ(h.Unit->m_vertexBytesWritten, written * h.Unit->m_vertexSize);
    }

private:
    // Fills each record and its model twin from the same numbers. Positions reach one viewport
    // width beyond each edge, yet primitives that cross an edge are expected whole, not cut.
    void BuildPool(COutputHarness& h)
    {
        // A third of the vertices crowd into two pixels, so that thin and pixel-free triangles are common.
        std::uniform_int_distribution<int64_t> wide(-256 * 16, 512 * 16), narrow(100 * 16, 102 * 16);
        std::uniform_int_distribution<int> wPower(0, 2), depth(0, 8), dice(0, 29);
        for (uint32_t i = 0; i < kPoolVertices; ++i) {
            SVertexRecord& record = m_Pool[i];
            std::memset(&record, 0, sizeof(record));
            const bool crowd = i % 3 == 0;
            SModelVertex& v = m_Model[i];
            v.X16 = crowd ? narrow(m_Random) : wide(m_Random);
            v.Y16 = crowd ? narrow(m_Random) : wide(m_Random);
            // Powers of two keep scaling by w exact: pixel 100 with w = 2 gives x = -0.4375, which
            // projects back to 100.
            v.W = static_cast<double>(1 << wPower(m_Random));
            // Screen x = (x / w) 128 + 128 and y = (y / w) (-128) + 128, both exact in float.
            v.X = (v.X16 / 16.0 / 128.0 - 1.0) * v.W;
            v.Y = (1.0 - v.Y16 / 16.0 / 128.0) * v.W;
            v.NotANumber = dice(m_Random) == 0;
            const float z = static_cast<float>(v.W * depth(m_Random) / 8.0);
            SetPosition(record, v.NotANumber ? NAN : static_cast<float>(v.X), static_cast<float>(v.Y), z,
                        static_cast<float>(v.W));
            record.attributes[1][0] = i;
            record.attributes[2][0] = i * 7 + 1;
            // The id equals the pool index, so the set of distinct picks predicts what the cache
            // writes.
            record.reuseId = i;
            h.Classify(record, 4);
        }
    }

    // 0: rejected, 1: passed the clip-code tests but culled, 2: written.
    int ModelPrimitive(const uint32_t* indices)
    {
        // A bit survives only if every vertex is outside that same plane. Codes 1 and 5 leave 1
        // and reject; codes 1 and 4 leave 0 and pass.
        uint32_t all = 0xF;
        bool notANumber = false;
        for (uint32_t k = 0; k < m_Config.Vertices; ++k) {
            all &= ModelOutside(m_Model[indices[k]]);
            notANumber |= m_Model[indices[k]].NotANumber;
        }
        if (all || notANumber) {
            return 0;
        }
        if (m_Config.Vertices < 3) {
            return 2;
        }
        const SModelVertex triangle[3] = {m_Model[indices[0]], m_Model[indices[1]], m_Model[indices[2]]};
        return ModelTriangleKept(triangle, m_Config) ? 2 : 1;
    }

    SConfig m_Config;
    std::mt19937 m_Random;
    SVertexRecord m_Pool[kPoolVertices];
    SModelVertex m_Model[kPoolVertices];
};

TEST(PreRastOutput, UnclippedPrimitivesMatchTheScalarModelForEveryEmitterPair)
{
    for (const SConfig& config : AllConfigs()) {
        for (uint32_t seed : ::Test::Seeds(6)) {
            SCOPED_TRACE(config.Describe() + " seed " + std::to_string(seed));
            auto run = std::make_unique<CScalarModelCase>(config, seed);
            run->Run();
            // Stops at the first failing case, so its trace is not buried under later ones.
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
} // namespace DUDI::Testing
