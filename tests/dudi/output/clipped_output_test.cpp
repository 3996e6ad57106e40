// Random triangles with vertices behind the eye and eight clip distances, clipped in the pre-raster output and
// judged against a double-precision half-space model: every output vertex lies inside every plane, each triangle's
// fans keep the area of the model's clipped polygon, two triangles sharing an edge make bit-identical vertices on
// it, and every fan triangle starts with the provoking vertex's flat attributes.
#include "output_harness.h"
#include "tests/support/seed_range.h"

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <set>

namespace DUDI::Testing {
namespace {

// Registers: 0 position, 1 weights of the triangle's three vertices (linear), 2 flat {triangle, slot}, 3 and 4 the
// eight clip distances.
constexpr uint32_t kWeights = 1, kFlat = 2, kFirstDistances = 3;
constexpr float kGuardBandSize = 768.0f; // factors of 4 for the 256-pixel viewport

using SModelPoint = std::array<double, 12>; // x, y, z, w, then the eight distances

// The layout that the clipper sees. The declaration starts as an uninitialized local, so the reset
// must come first, and FinishDeclaration runs once all elements are in. Two registers with full
// masks carry the eight clip distances.
SElementDeclaration ClipDeclaration()
{
    SElementDeclaration declaration;
    ResetDeclaration(declaration);
    DeclareSystemValue(declaration, 0, static_cast<uint32_t>(SystemValue::Position), 0xF);
    DeclareElementMask(declaration, kWeights, 0x7);
    DeclareElementMask(declaration, kFlat, 0x3);
    for (uint32_t r = kFirstDistances; r < kFirstDistances + 2; ++r) {
        DeclareSystemValue(declaration, r, static_cast<uint32_t>(SystemValue::ClipDistance), 0xF);
    }
    FinishDeclaration(declaration);
    return declaration;
}

// The pixel side reads the weights with linear interpolation, mode 2, and the flat register as
// constant, mode 1. It declares neither the position nor the clip distances, although the clipper
// still needs both.
SElementDeclaration PixelDeclaration()
{
    SElementDeclaration declaration;
    ResetDeclaration(declaration);
    DeclareElementMask(declaration, kWeights, 0x7);
    DeclareElementInterpolation(declaration, kWeights, 2);
    DeclareElementMask(declaration, kFlat, 0x3);
    DeclareElementInterpolation(declaration, kFlat, 1);
    FinishDeclaration(declaration);
    return declaration;
}

// The guard-band factors for -x, -y, +x and +y.
using SGuard = std::array<double, 4>;

// Zero or more means inside. Planes 0 and 1 bound depth by 0 <= z <= w, 2 to 5 are the guard band,
// and 6 to 13 read the clip distances directly. No plane for w is needed, since z >= 0 and w >= z
// already imply w >= 0. With a factor of 4, a point with x = -3 and w = 0.5 is at 4 * 0.5 - 3 = -1
// from plane 2, so outside.
double PlaneDistance(const SModelPoint& p, int plane, const SGuard& guard)
{
    switch (plane) {
    case 0:
        return p[2];
    case 1:
        return p[3] - p[2];
    case 2:
        // SGuard is ordered -x, -y, +x, +y while the planes go -x, +x, -y, +y, so the guard
        // indices run 0, 2, 1, 3. WScale repeats this mapping and has to change along with it.
        return guard[0] * p[3] + p[0];
    case 3:
        return guard[2] * p[3] - p[0];
    case 4:
        return guard[1] * p[3] + p[1];
    case 5:
        return guard[3] * p[3] - p[1];
    default:
        return p[4 + plane - 6];
    }
}

// How much a plane's distance scales w.
double WScale(int plane, const SGuard& guard)
{
    // Planes 2 to 5 in the order of PlaneDistance, mapped to their guard-band factors.
    constexpr int kFactor[] = {0, 2, 1, 3};
    return plane >= 2 && plane < 6 ? guard[kFactor[plane - 2]] : 1.0;
}

// Two depth planes, four guard-band planes and eight clip distances.
constexpr int kModelPlanes = 14;

// Clips a convex polygon against one plane after another, feeding the result of each into the
// next. The polygon is taken by value because it is replaced after each plane, and the loop stops
// once fewer than three vertices remain.
std::vector<SModelPoint> ClipModel(std::vector<SModelPoint> polygon, const SGuard& guard)
{
    for (int plane = 0; plane < kModelPlanes && polygon.size() >= 3; ++plane) {
        std::vector<SModelPoint> out;
        for (size_t i = 0; i < polygon.size(); ++i) {
            // The edge runs from the previous vertex to this one. Adding the size before
            // subtracting 1 keeps the unsigned index from wrapping below zero at i = 0.
            const SModelPoint& a = polygon[(i + polygon.size() - 1) % polygon.size()];
            const SModelPoint& b = polygon[i];
            const double da = PlaneDistance(a, plane, guard), db = PlaneDistance(b, plane, guard);
            // A vertex exactly on the plane counts as inside. Since the signs differ here, da - db
            // cannot be zero; da = 1 and db = -3 give t = 1/4.
            if ((da >= 0) != (db >= 0)) {
                const double t = da / (da - db);
                SModelPoint q;
                // All twelve components are interpolated, including the distances, because the
                // planes still to come are evaluated on this new point.
                for (size_t c = 0; c < q.size(); ++c) {
                    q[c] = a[c] + t * (b[c] - a[c]);
                }
                out.push_back(q);
            }
            // The crossing is pushed before b, which keeps the vertices in order around the
            // polygon; the area formula depends on that order.
            if (db >= 0) {
                out.push_back(b);
            }
        }
        polygon = out;
    }
    return polygon;
}

// Shoelace formula, which needs the points in order around the polygon. The absolute value makes
// the winding irrelevant, and no points give 0. For (0,0), (4,0), (0,3) the terms are 0, 12 and 0,
// so the area is 6.
double ScreenArea(const std::vector<std::array<double, 2>>& points)
{
    double twice = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % points.size()];
        twice += a[0] * b[1] - b[0] * a[1];
    }
    return std::fabs(twice) / 2;
}

// Maps x/w from -1..1 to 0..256 and flips y, so y/w = 1 lands at 0. w must not be zero.
std::array<double, 2> Screen(double x, double y, double w)
{
    return {x / w * 128.0 + 128.0, y / w * -128.0 + 128.0};
}

// Must match the vertex layout written by the register writer passed to Setup, registers 0 to 4 in
// order; Run checks the size before copying. The flat register holds integers, so its floats are
// to be read as bits.
struct SOutputVertex {
    float Registers[5][4];
};

// One random draw in one output mode. Run first stores the guard factors and the corners of each
// triangle, then draws, and the checks afterwards compare the output with those stored values.
class CClipCase {
public:
    CClipCase(uint32_t seed, bool reuse, bool batches, bool fits)
        : m_Random(seed), m_Reuse(reuse), m_Batches(batches), m_Fits(fits)
    {
    }

    void Run()
    {
        COutputHarness h;
        // Has to come before the guard factors are read back from the state below.
        SetTestViewport(*h.State, kGuardBandSize);
        h.Declaration = ClipDeclaration();
        const SElementDeclaration pixel = PixelDeclaration();
        // A multisampled target keeps thin fan triangles, so that their areas add up exactly.
        CSampledResource resource(4);
        CTargetView view;
        view.m_Resource = &resource;
        h.State->OutputViews[0] = &view;
        // The model takes the factors from the state instead of computing them, so it clips
        // against the same guard band as the code under test.
        for (int k = 0; k < 4; ++k) {
            m_Guard[k] = h.State->ViewportBlock.Viewports[0].GuardBand[k];
        }

        // Pairs of triangles (A, B, C) and (B, A, D) that share the edge AB, each with records of its own.
        constexpr uint32_t kPairs = 48;
        // Sized once and not grown afterwards, because the pointers list below keeps addresses of
        // its elements.
        std::vector<SVertexRecord> records(kPairs * 6);
        std::vector<SVertexRecord*> pointers;
        for (uint32_t pair = 0; pair < kPairs; ++pair) {
            const SModelPoint a = RandomPoint(), b = RandomPoint(), c = RandomPoint(), d = RandomPoint();
            // The second triangle walks the shared edge from B to A, so the clipper meets it in
            // the opposite direction and must still make the same vertices. The unshared corner is
            // slot 2 in both, which EdgeVertices relies on.
            const SModelPoint corners[6] = {a, b, c, b, a, d};
            for (uint32_t k = 0; k < 6; ++k) {
                SVertexRecord& record = records[pair * 6 + k];
                const uint32_t triangle = pair * 2 + k / 3;
                // Fill clears the whole record, so it must run before Classify. For pair 1 and k =
                // 4 the triangle is 1 * 2 + 4 / 3 = 3, the slot is 1 and the id is 10; both copies
                // of a shared corner thus have different ids.
                Fill(record, corners[k], triangle, k % 3, pair * 6 + k);
                h.Classify(record, 4);
                pointers.push_back(&record);
                m_Corners[triangle][k % 3] = corners[k];
            }
        }
        h.Setup(m_Reuse, &kRegisterWriter<0, 1, 2, 3, 4>, nullptr, m_Fits ? 100000 : kNoOutputBound, 4, &pixel);
        h.BeginDraw();
        h.Feed(pointers, 3, m_Batches);
        h.EndDraw();

        std::map<uint32_t, std::vector<std::array<SOutputVertex, 3>>> fans;
        const auto vertices = h.OutputVertices();
        // The assertions in Run leave the function at once, since the grouping below would read
        // past the end of an incomplete triangle.
        ASSERT_EQ(vertices.size() % 3, 0u);
        for (size_t v = 0; v < vertices.size(); v += 3) {
            std::array<SOutputVertex, 3> triangle;
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(vertices[v + k].size(), sizeof(SOutputVertex));
                std::memcpy(&triangle[k], vertices[v + k].data(), sizeof(SOutputVertex));
            }
            uint32_t id, slot;
            // The id and slot were stored as integers in float registers, so the bits are copied
            // rather than converted.
            std::memcpy(&id, &triangle[0].Registers[kFlat][0], 4);
            std::memcpy(&slot, &triangle[0].Registers[kFlat][1], 4);
            EXPECT_EQ(slot, 0u) << "a fan triangle starts with the provoking vertex's flat attributes";
            // Guards the grouping: a damaged id would otherwise open a fan that no check below
            // looks at.
            ASSERT_LT(id, 2 * kPairs);
            fans[id].push_back(triangle);
        }
        // Indexing the map creates an empty fan for a triangle without output, so triangles that
        // vanished are checked as well.
        for (uint32_t triangle = 0; triangle < 2 * kPairs; ++triangle) {
            CheckTriangle(triangle, fans[triangle]);
        }
        for (uint32_t pair = 0; pair < kPairs; ++pair) {
            CheckSharedEdge(fans[2 * pair], fans[2 * pair + 1], 2 * pair);
        }
    }

private:
    SModelPoint RandomPoint()
    {
        // The ranges make all cases common: about a fifth of the vertices get a negative w, and
        // about a third of the clip distances are negative.
        std::uniform_real_distribution<double> xy(-3.0, 3.0), z(-1.0, 2.0), w(-0.5, 2.0), distance(-1.0, 2.0);
        SModelPoint p;
        // Rounded to float at once, so the model starts from exactly the values that Fill later
        // writes into the records.
        p[0] = static_cast<float>(xy(m_Random));
        p[1] = static_cast<float>(xy(m_Random));
        p[2] = static_cast<float>(z(m_Random));
        p[3] = static_cast<float>(w(m_Random));
        for (int i = 0; i < 8; ++i) {
            p[4 + i] = static_cast<float>(distance(m_Random));
        }
        return p;
    }

    static void Fill(SVertexRecord& record, const SModelPoint& p, uint32_t triangle, uint32_t slot, uint32_t id)
    {
        std::memset(&record, 0, sizeof(record));
        SetPosition(record, static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                    static_cast<float>(p[3]));
        float weights[4] = {};
        // One weight is 1 and the others 0, so a clipped vertex carries its own mix of the three
        // corners in this register.
        weights[slot == 0 ? 0 : slot == 1 ? 1 : 2] = 1.0f;
        std::memcpy(record.attributes[kWeights], weights, sizeof(weights));
        record.attributes[kFlat][0] = triangle;
        record.attributes[kFlat][1] = slot;
        for (int i = 0; i < 8; ++i) {
            const float d = static_cast<float>(p[4 + i]);
            // Distance i goes to register 3 + i / 4, component i % 4; distance 5 lands in register
            // 4, component 1.
            std::memcpy(&record.attributes[kFirstDistances + i / 4][i % 4], &d, 4);
        }
        record.reuseId = id;
    }

    // Tells which triangles must produce no output at all. The x and y tests use the viewport
    // edge, w times 1, and not the guard band: a triangle with all x between w and 4w has area in
    // the model but is expected to be dropped. All three corners must be strictly outside the same
    // plane, so a corner on the plane keeps the triangle.
    bool TriviallyRejected(uint32_t triangle) const
    {
        const auto& c = m_Corners.at(triangle);
        auto allOutside = [&](auto outside) { return outside(c[0]) && outside(c[1]) && outside(c[2]); };
        for (int axis = 0; axis < 2; ++axis) {
            if (allOutside([&](const SModelPoint& p) { return p[axis] < -p[3]; }) ||
                allOutside([&](const SModelPoint& p) { return p[axis] > p[3]; })) {
                return true;
            }
        }
        for (int plane = 0; plane < 2; ++plane) {
            if (allOutside([&](const SModelPoint& p) { return PlaneDistance(p, plane, m_Guard) < 0; })) {
                return true;
            }
        }
        for (int i = 0; i < 8; ++i) {
            if (allOutside([&](const SModelPoint& p) { return p[4 + i] < 0; })) {
                return true;
            }
        }
        return false;
    }

    void CheckTriangle(uint32_t triangle, const std::vector<std::array<SOutputVertex, 3>>& fan)
    {
        SCOPED_TRACE("triangle " + std::to_string(triangle));
        const auto& c = m_Corners[triangle];
        // Must come before the area comparison, because the model clips to the guard band and
        // would report area for triangles that lie beside the viewport.
        if (TriviallyRejected(triangle)) {
            EXPECT_TRUE(fan.empty());
            return;
        }
        double outputArea = 0;
        for (const auto& t : fan) {
            std::vector<std::array<double, 2>> screen;
            for (const SOutputVertex& v : t) {
                const float* p = v.Registers[0];
                // Inside every plane within an ulp of w; the distances, interpolated from values near 1 and never
                // put on their plane, within an ulp of 1 or of w.
                auto ulp = [](float value) { return std::nextafter(value, INFINITY) - value; };
                // Measured in float steps although the comparison runs in double: for a w between
                // 1 and 2 the step is 2^-23, about 1.2e-7. A guard-band plane multiplies w by its
                // factor, so WScale widens the allowance by the same amount.
                const double tolerance = ulp(std::fabs(p[3]));
                const double distanceTolerance = ulp(std::max(1.0f, std::fabs(p[3])));
                SModelPoint point;
                for (int k = 0; k < 4; ++k) {
                    point[k] = p[k];
                }
                for (int i = 0; i < 8; ++i) {
                    point[4 + i] = v.Registers[kFirstDistances + i / 4][i % 4];
                }
                for (int plane = 0; plane < kModelPlanes; ++plane) {
                    const double allowed = plane < 6 ? WScale(plane, m_Guard) * tolerance : distanceTolerance;
                    EXPECT_GE(PlaneDistance(point, plane, m_Guard), -allowed)
                        << "plane " << plane << " vertex " << p[0] << " " << p[1] << " " << p[2] << " " << p[3];
                }
                screen.push_back(Screen(p[0], p[1], p[3]));
            }
            // Areas are added without sign, so overlapping or flipped fan triangles raise the
            // total instead of cancelling out.
            outputArea += ScreenArea(screen);
        }
        const std::vector<SModelPoint> model = ClipModel({c[0], c[1], c[2]}, m_Guard);
        std::vector<std::array<double, 2>> modelScreen;
        for (const SModelPoint& p : model) {
            modelScreen.push_back(Screen(p[0], p[1], p[3]));
        }
        const double modelArea = model.size() >= 3 ? ScreenArea(modelScreen) : 0.0;
        // Relative to the area but with a floor: an area of 5000 may be off by 5, while below 1
        // the limit stays at 0.001. A sliver smaller than that may therefore have an empty fan.
        EXPECT_NEAR(outputArea, modelArea, 1e-3 * std::max(1.0, modelArea))
            << fan.size() << " fan triangles, " << model.size() << " model vertices; corners " << Describe(c);
    }

    static std::string Describe(const std::array<SModelPoint, 3>& corners)
    {
        std::string text;
        for (const SModelPoint& p : corners) {
            text += "(";
            for (double value : p) {
                text += std::to_string(value) + " ";
            }
            text += ") ";
        }
        return text;
    }

    // Vertices on the shared edge have no weight of the third vertex, in both triangles.
    static std::set<std::vector<uint32_t>> EdgeVertices(const std::vector<std::array<SOutputVertex, 3>>& fan)
    {
        // A set, because neighbouring fan triangles repeat vertices and the two fans may list the
        // edge in a different order.
        std::set<std::vector<uint32_t>> edge;
        for (const auto& t : fan) {
            for (const SOutputVertex& v : t) {
                // An exact comparison works because A and B both carry a weight of exactly 0 here,
                // and interpolating between zeros stays zero.
                if (v.Registers[kWeights][2] == 0.0f) {
                    // The position and the distances; the weights of A and B stand in other slots in the two.
                    std::vector<uint32_t> bits(12);
                    std::memcpy(bits.data(), v.Registers[0], 16);
                    // Copies both distance registers at once, which needs them to be adjacent: 16
                    // bytes of position fill words 0 to 3 and 32 bytes of distances fill words 4
                    // to 11. Compared as words, values that differ in the last bit, or only in the
                    // sign of zero, count as different.
                    std::memcpy(bits.data() + 4, v.Registers[kFirstDistances], 32);
                    edge.insert(bits);
                }
            }
        }
        return edge;
    }

    void CheckSharedEdge(const std::vector<std::array<SOutputVertex, 3>>& first,
                         const std::vector<std::array<SOutputVertex, 3>>& second, uint32_t triangle)
    {
        // If one triangle was dropped whole, its side of the edge is missing while the neighbour
        // may still show it, for example with the edge beyond the viewport but within the guard
        // band.
        if (TriviallyRejected(triangle) || TriviallyRejected(triangle + 1)) {
            return;
        }
        EXPECT_EQ(EdgeVertices(first), EdgeVertices(second)) << "shared edge of triangles " << triangle;
    }

    std::mt19937 m_Random;
    bool m_Reuse, m_Batches, m_Fits;
    // In the order of SGuard; filled by Run before any check uses it.
    SGuard m_Guard = {};
    // The unclipped corners by triangle id, the same id that the flat register carries through the
    // clipper.
    std::map<uint32_t, std::array<SModelPoint, 3>> m_Corners;
};

TEST(PreRastOutput, ClippedTrianglesMatchTheHalfSpaceModel)
{
    for (uint32_t mode = 0; mode < 8; ++mode) {
        // The three low bits of the mode switch the options independently, so eight modes cover
        // all combinations; mode 5 has reuse and fits on and batches off.
        const bool reuse = mode & 1, batches = mode & 2, fits = mode & 4;
        for (uint32_t seed : ::Test::Seeds(8)) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " reuse " + std::to_string(reuse) + " batches " +
                         std::to_string(batches) + " fits " + std::to_string(fits));
            CClipCase run(seed, reuse, batches, fits);
            run.Run();
            // A failed assertion inside Run only returns from Run, so the loop has to ask for it.
            // Stopping at the first failing run keeps the report to one seed and mode, named by
            // the trace.
            if (HasFailure()) {
                return;
            }
        }
    }
}

} // namespace
} // namespace DUDI::Testing
