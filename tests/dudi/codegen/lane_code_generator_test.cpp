/*
 * Checks the generated routines that move vertex registers between one record per vertex and lane
 * records, where four lanes of a component lie side by side. Each routine test compiles a
 * declaration, runs the entry on inputs whose words identify their place, and compares the output
 * with a computed layout. Where registers or components are left out, the destination is filled
 * with a sentinel first, so stray writes show up as well as missing ones. The last test covers the
 * error codes for bad arguments.
 */
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/objects/element_declaration.h"
#include "dudi/pipeline/vertex_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace DUDI {
namespace {

using WGFShaderCompilerEncoder::JitCodeBlock;

// Equals four bytes of the 0xCD that the tests memset into destinations, so an untouched word
// compares equal to it.
constexpr uint32_t kSentinel = 0xCDCDCDCD;

// Registers not listed in `used` stay zero, hence unused. The default mask selects all four
// components, and `count` is independent of `used`, so a test can give a count that does not match
// the listed registers.
SElementDeclaration Declaration(const std::vector<uint32_t>& used, uint32_t count = 32, uint32_t mask = 0xF)
{
    SElementDeclaration declaration = {};
    declaration.ElementCount = count;
    for (uint32_t r : used) {
        declaration.Elements[r].Used = 1;
        declaration.Elements[r].Mask = mask;
    }
    return declaration;
}

// Register r, component c of vertex v holds this.
uint32_t Value(uint32_t v, uint32_t r, uint32_t c)
{
    // Register and component add at most 16 * 31 + 3 = 499, far below the vertex step, so no two
    // places share a value. Vertex 1, register 2, component 3 gives 0x200023.
    return 0x100000 * (v + 1) + 16 * r + c;
}

// Holds 32 registers of 4 components of 4 lanes: lane i of component c of register r is word 16 r
// + 4 c + i.
struct alignas(16) SLaneRecord {
    uint32_t Words[512];
};

struct SGenerator {
    CLaneCodeGenerator Generator;
    JitCodeBlock Block;
    // Points at this object's own Block, so a copied SGenerator would still refer to the block of
    // its source. Entry stays 0 until a compile call fills it.
    SLaneRoutine Routine = {&Block, 0};
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    SGenerator() { EXPECT_EQ(Generator.Initialize(), 0u); }
    LaneRoutineEntry Entry() const { return reinterpret_cast<LaneRoutineEntry>(Routine.Entry); }
};

TEST(LaneCodeGenerator, GatherTransposesTheUsedRegistersOfEachElement)
{
    const std::vector<uint32_t> used = {0, 5, 31};
    const SElementDeclaration declaration = Declaration(used);
    SGenerator g;
    constexpr uint32_t n = 3;
    ASSERT_EQ(g.Generator.CompileGather(&declaration, n, sizeof(SLaneRecord), &g.Routine), 0u);
    std::vector<SVertexRecord> vertices(4 * n);
    std::vector<SVertexRecord*> pointers(4 * n);
    for (uint32_t v = 0; v < 4 * n; ++v) {
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                vertices[v].attributes[r][c] = Value(v, r, c);
        pointers[v] = &vertices[v];
    }
    auto lanes = std::make_unique<SLaneRecord[]>(n);
    std::memset(lanes.get(), 0xCD, n * sizeof(SLaneRecord));
    g.Entry()(pointers.data(), lanes.get());
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t r = 0; r < 32; ++r) {
            const bool isUsed = r == 0 || r == 5 || r == 31;
            for (uint32_t c = 0; c < 4; ++c) {
                // With n = 3, element 1 collects vertices 1, 4, 7 and 10 in lanes 0 to 3.
                for (uint32_t i = 0; i < 4; ++i) {
                    // Lane i of element k is vertex i n + k.
                    EXPECT_EQ(lanes[k].Words[16 * r + 4 * c + i], isUsed ? Value(i * n + k, r, c) : kSentinel);
                }
            }
        }
    }
}

TEST(LaneCodeGenerator, ScatterUndoesGather)
{
    const SElementDeclaration declaration = Declaration({1, 2, 7});
    SGenerator gather;
    SGenerator scatter;
    // One element leaves no second record to step to, so the record stride is given as 0.
    ASSERT_EQ(gather.Generator.CompileGather(&declaration, 1, 0, &gather.Routine), 0u);
    ASSERT_EQ(scatter.Generator.CompileScatter(&declaration, &scatter.Routine), 0u);
    SVertexRecord vertices[4];
    SVertexRecord* pointers[4];
    SVertexRecord copies[4];
    std::memset(copies, 0xCD, sizeof(copies));
    for (uint32_t v = 0; v < 4; ++v) {
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                vertices[v].attributes[r][c] = Value(v, r, c);
        pointers[v] = &vertices[v];
    }
    SLaneRecord lanes;
    gather.Entry()(pointers, &lanes);
    // The scatter entry takes a single table: four vertex destinations, then the lane record in
    // the fifth place. Gather must have run before, as nothing else fills `lanes`.
    void* group[5] = {copies[0].attributes, copies[1].attributes, copies[2].attributes, copies[3].attributes, &lanes};
    scatter.Entry()(group, nullptr);
    for (uint32_t v = 0; v < 4; ++v) {
        for (uint32_t r = 0; r < 32; ++r) {
            const bool isUsed = r == 1 || r == 2 || r == 7;
            for (uint32_t c = 0; c < 4; ++c) {
                EXPECT_EQ(copies[v].attributes[r][c], isUsed ? Value(v, r, c) : kSentinel) << v << " " << r;
            }
        }
    }
}

TEST(LaneCodeGenerator, GatherOneLaneCopiesTheDeclaredComponentsIntoOneColumn)
{
    // Mask 0b1010 selects components 1 and 3, and a count of 3 just reaches register 2.
    const SElementDeclaration declaration = Declaration({2}, 3, 0b1010);
    SGenerator g;
    ASSERT_EQ(g.Generator.CompileGatherLane(&declaration, 2, &g.Routine), 0u);
    SVertexRecord vertices[2];
    for (uint32_t v = 0; v < 2; ++v)
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < 4; ++c)
                vertices[v].attributes[r][c] = Value(v, r, c);
    const SVertexRecord* sources[2] = {&vertices[0], &vertices[1]};
    SLaneRecord lanes;
    std::memset(&lanes, 0xCD, sizeof(lanes));
    // Lane 1 of the first element, lane 3 of the second.
    void* destinations[2] = {&lanes.Words[1], &lanes.Words[3]};
    g.Entry()(sources, destinations);
    // Only words 37 and 45 (lane 1) and 39 and 47 (lane 3) may change; the other 508 must keep the
    // sentinel.
    for (uint32_t w = 0; w < 512; ++w) {
        uint32_t expected = kSentinel;
        if (w == 4 * (4 * 2 + 1) + 1)
            expected = Value(0, 2, 1); // byte 36 L after lane 1
        if (w == 4 * (4 * 2 + 3) + 1)
            expected = Value(0, 2, 3);
        if (w == 4 * (4 * 2 + 1) + 3)
            expected = Value(1, 2, 1);
        if (w == 4 * (4 * 2 + 3) + 3)
            expected = Value(1, 2, 3);
        EXPECT_EQ(lanes.Words[w], expected) << w;
    }
}

TEST(LaneCodeGenerator, BroadcastRoutinesSpreadOneLaneOverRecords)
{
    const SElementDeclaration declaration = Declaration({0, 4});
    CLaneCodeGenerator generator;
    ASSERT_EQ(generator.Initialize(), 0u);
    JitCodeBlock block;
    SBroadcastTargets targets = {};
    // Only block 0 is supplied, and it lives on the stack. The remaining three belong to the
    // caller after the compile, which is why the loop at the end deletes from index 1.
    targets.Blocks[0] = &block;
    ASSERT_EQ(generator.CompileBroadcast(&declaration, 3, &targets), 0u);
    auto source = std::make_unique<SLaneRecord[]>(3);
    for (uint32_t k = 0; k < 3; ++k)
        for (uint32_t w = 0; w < 512; ++w)
            source[k].Words[w] = 1000 * k + w;
    for (uint32_t lane = 0; lane < 4; ++lane) {
        auto destination = std::make_unique<SLaneRecord[]>(3);
        std::memset(destination.get(), 0xCD, 3 * sizeof(SLaneRecord));
        void* table[5] = {destination.get(), nullptr, nullptr, nullptr, source.get()};
        reinterpret_cast<LaneRoutineEntry>(targets.Entries[lane])(table, nullptr);
        for (uint32_t k = 0; k < 3; ++k) {
            for (uint32_t w = 0; w < 512; ++w) {
                const uint32_t r = w / 16;
                const uint32_t row = w / 4;
                // Every lane of a row receives the chosen source lane. For lane 2, k = 1 and w =
                // 65, the row is 16, so 1000 + 64 + 2 = 1066 is expected.
                const uint32_t expected = r == 0 || r == 4 ? 1000 * k + 4 * row + lane : kSentinel;
                ASSERT_EQ(destination[k].Words[w], expected) << lane << " " << k << " " << w;
            }
        }
    }
    for (uint32_t l = 1; l < 4; ++l)
        delete targets.Blocks[l];
}

TEST(LaneCodeGenerator, RefusesWhatItCannotGenerate)
{
    SGenerator g;
    // Register 0 is valid, so the count, one above the 32 registers, is the sole reason to refuse.
    const SElementDeclaration tooLong = Declaration({0}, 33);
    EXPECT_EQ(g.Generator.CompileScatter(&tooLong, &g.Routine), 0x80070057u);
    EXPECT_EQ(g.Generator.CompileScatter(nullptr, &g.Routine), 0x80070057u);
    const SElementDeclaration declaration = Declaration({0});
    EXPECT_EQ(g.Generator.CompileGather(&declaration, 1, 0, nullptr), 0x80070057u);
    // A routine without a block is reported by a different code than a null routine or a bad
    // declaration.
    SLaneRoutine missing = {nullptr, 0};
    EXPECT_EQ(g.Generator.CompileGatherLane(&declaration, 1, &missing), 0x8007000Eu);
}

} // namespace
} // namespace DUDI
