#include "host/gpu/pipeline/tessellator.h"

#include <algorithm>
#include <cmath>

#include "host/gpu/floats.h"

namespace Host::Gpu {
namespace {

enum class Domain : uint32_t { Quad, Triangle, Isoline };
enum class Output : uint32_t { Points, Lines, Clockwise, CounterClockwise };
enum class Partitioning : uint32_t { Integer, Odd, Even };

constexpr uint32_t kFirstFactorDword = 7; // the others lie below it, edges before the inside
constexpr double kOne = 65536;            // coordinates have 16 fractional bits

class CMesh {
public:
    explicit CMesh(Output output) : m_Output(output) {}

    uint32_t Point(double u, double v, bool hasW = false)
    {
        const auto fixed = [](double value) { return static_cast<float>(std::round(value * kOne) / kOne); };
        return Add({fixed(u), fixed(v), hasW ? 1 - fixed(u) - fixed(v) : 0});
    }

    uint32_t Add(const DomainPoint& point)
    {
        const auto [found, isNew] = m_Indices.emplace(point, static_cast<uint32_t>(m_Result.Points.size()));
        if (isNew) {
            m_Result.Points.push_back(point);
        }
        return found->second;
    }

    void Line(uint32_t a, uint32_t b) { m_Result.Primitives.push_back({a, b}); }

    // Clockwise is the turn from u to v.
    void Triangle(uint32_t a, uint32_t b, uint32_t c)
    {
        const auto along = [&](uint32_t point, size_t axis) {
            return m_Result.Points[point][axis] - m_Result.Points[a][axis];
        };
        const bool clockwise = along(b, 0) * along(c, 1) > along(b, 1) * along(c, 0);
        m_Result.Primitives.push_back(clockwise == (m_Output == Output::Clockwise) ? std::vector{a, b, c}
                                                                                   : std::vector{a, c, b});
    }

    STessellation Finish()
    {
        m_Result.Kind =
            m_Output == Output::Points ? Shape::Point : (m_Output == Output::Lines ? Shape::Line : Shape::Triangle);
        if (m_Output == Output::Points) {
            m_Result.Primitives.clear();
            for (uint32_t point = 0; point < m_Result.Points.size(); ++point) {
                m_Result.Primitives.push_back({point});
            }
        }
        return std::move(m_Result);
    }

private:
    Output m_Output;
    STessellation m_Result;
    std::map<DomainPoint, uint32_t> m_Indices;
};

uint32_t SegmentsOf(float factor, Partitioning partitioning, const SCommand& command)
{
    const float lowest = partitioning == Partitioning::Even ? 2 : 1;
    const float highest = AsFloat(command[partitioning == Partitioning::Odd ? 2 : 3]);
    const float clamped = std::fmin(std::fmax(factor, lowest), highest);
    const auto segments = static_cast<uint32_t>(std::ceil(clamped));
    const bool isWhole = clamped == std::ceil(clamped) && (segments % 2 == 1) == (partitioning == Partitioning::Odd);
    if (partitioning != Partitioning::Integer && !isWhole) {
        Fail("the fractional tessellation factor %g is not modelled", static_cast<double>(factor));
    }
    return segments;
}

void DivideIsolines(CMesh& mesh, uint32_t segments, uint32_t lines)
{
    for (double line = 0; line < lines; ++line) {
        for (double segment = 0; segment < segments; ++segment) {
            const uint32_t start = mesh.Point(segment / segments, line / lines);
            mesh.Line(start, mesh.Point((segment + 1) / segments, line / lines));
        }
    }
}

// The diagonals point to the centre.
void DivideQuad(CMesh& mesh, double segments)
{
    for (double row = 0; row < segments; ++row) {
        for (double column = 0; column < segments; ++column) {
            const auto corner = [&](double right, double down) {
                return mesh.Point((column + right) / segments, (row + down) / segments);
            };
            std::array corners = {corner(0, 0), corner(1, 0), corner(1, 1), corner(0, 1)};
            if ((2 * column < segments) != (2 * row < segments)) {
                std::ranges::rotate(corners, corners.begin() + 1);
            }
            mesh.Triangle(corners[0], corners[1], corners[2]);
            mesh.Triangle(corners[0], corners[2], corners[3]);
        }
    }
}

// Concentric rings, each with two segments less on an edge than the one around it.
void DivideTriangle(CMesh& mesh, uint32_t segments)
{
    const auto point = [&](uint32_t ring, uint32_t edge, uint32_t step) {
        const double inward = 2.0 * ring / (3 * segments);
        const double along = static_cast<double>(ring + step) / segments - inward / 2;
        std::array weights = {inward, 1 - inward - along, along};
        std::ranges::rotate(weights, weights.begin() + edge);
        return mesh.Point(weights[0], weights[1], true);
    };
    uint32_t ring = 0;
    for (; segments - 2 * ring >= 2; ++ring) {
        const uint32_t outer = segments - 2 * ring;
        for (uint32_t edge = 0; edge < 3; ++edge) {
            for (uint32_t step = 0; step < outer; ++step) {
                const uint32_t apex = 2 * step < outer ? std::min(step, outer - 2) : step - 1;
                const std::array corners = {point(ring, edge, step), point(ring, edge, step + 1),
                                            point(ring + 1, edge, apex)};
                mesh.Triangle(corners[0], corners[1], corners[2]);
                if (step != 0 && step + 1 != outer) {
                    const std::array inner = {point(ring + 1, edge, step - 1), point(ring + 1, edge, step)};
                    mesh.Triangle(inner[0], inner[1], corners[apex == step ? 0 : 1]);
                }
            }
        }
    }
    if (segments % 2 == 1) {
        const std::array centre = {point(ring, 0, 0), point(ring, 1, 0), point(ring, 2, 0)};
        mesh.Triangle(centre[0], centre[1], centre[2]);
    }
}

} // namespace

STessellation Tessellate(const SCommand& tessellator, const CTrackedMemory& patch)
{
    const auto domain = static_cast<Domain>(Bits(tessellator[1], 4, 5));
    const auto output = static_cast<Output>(Bits(tessellator[1], 8, 9));
    const auto partitioning = static_cast<Partitioning>(Bits(tessellator[1], 12, 13));
    if (domain > Domain::Isoline || partitioning > Partitioning::Even ||
        (output != Output::Points && (output == Output::Lines) != (domain == Domain::Isoline))) {
        Fail("the tessellator's domain, output and partitioning (0x%x) do not go together", tessellator[1]);
    }
    const auto factor = [&](uint32_t index) {
        return AsFloat(DwordOf(patch, kFirstFactorDword - index).Require("a tessellation factor"));
    };
    const uint32_t edges = 4 - static_cast<uint32_t>(domain);
    for (uint32_t edge = 0; edge < edges; ++edge) {
        if (!(factor(edge) > 0)) {
            return {};
        }
    }

    CMesh mesh(output);
    const uint32_t segments = SegmentsOf(factor(0), partitioning, tessellator);
    if (domain == Domain::Isoline) {
        DivideIsolines(mesh, segments, SegmentsOf(factor(1), Partitioning::Integer, tessellator));
        return mesh.Finish();
    }
    for (uint32_t index = 1; index < 2 * edges - 2; ++index) {
        if (SegmentsOf(factor(index), partitioning, tessellator) != segments) {
            Fail("unequal tessellation factors (%g and %g) are not modelled", static_cast<double>(factor(0)),
                 static_cast<double>(factor(index)));
        }
    }
    if (domain == Domain::Quad) {
        DivideQuad(mesh, segments);
    } else {
        DivideTriangle(mesh, segments);
    }
    return mesh.Finish();
}

} // namespace Host::Gpu
