/*
 * Checks how the URB is divided among the geometry stages and how the cache configuration sets its
 * size. A test fills a fresh state record, calls the code under test and reads the result back
 * from the command images in that record. The size comes from the selected cache configuration, so
 * the allocation tests select one before they allocate. Several tests then mark the record clean
 * and repeat a call, to show that unchanged input leaves no image dirty.
 */
#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/shaders/vertex_shader.h"
#include "orrin3d/state/emission/urb_partition.h"
#include "tests/orrin3d/state/state_fixture.h"

namespace Orrin3D {
namespace {

// Entries, rows and starting chunk of one stage's part.
struct SPart {
    // The defaults equal what PartOf reads from an image whose fields are all zero, because the
    // size is stored minus one: no entries, 1 row, chunk 0.
    uint32_t Entries = 0;
    uint32_t Rows = 1;
    uint32_t Start = 0;
    bool operator==(const SPart&) const = default;
};

SPart PartOf(const SWelkStateProcessorContext& record, PipelinePosition stage)
{
    const RyssUrbCommand& image = record.Images.Ryss.Urb[static_cast<uint32_t>(stage)];
    return {image.Get(image.Entries), image.Get(image.SizeMinusOne) + 1, image.Get(image.StartChunk)};
}

// GoogleTest prints a failed comparison through this operator. It finds it by argument-dependent
// lookup, so the operator has to stay in the namespace of SPart.
std::ostream& operator<<(std::ostream& out, const SPart& part)
{
    return out << part.Entries << " x " << part.Rows << " rows from chunk " << part.Start;
}

// The kernels report sizes in half rows. The shares and limits worked out by hand, for a 256 KB URB of which 16 KB
// hold the pushed constants, leaving 30 chunks of 8 KB.
TEST(RyssUrb, SharesTheChunksByStageAndPassesOnWhatAStageCannotUse)
{
    struct SCase {
        const char* Name;
        uint32_t VertexUnits;
        std::optional<SKernelDescription> Hull, Domain, Geometry;
        SPart Vertex;
        std::optional<SPart> HullPart, DomainPart, GeometryPart; // Without one, the stage has no entries.
        // Zero is what the handle must read when the geometry kernel uses no semaphore.
        uint32_t GeometrySemaphore = 0;
    };
    // With the 4 control points set below, a hull entry holds 4 * 3 + 5 = 17 half rows, which
    // round up to the 9 rows expected.
    SKernelDescription hull = {.UrbEntrySize = 3, .PatchConstantSize = 5};
    SKernelDescription domain = {.UrbEntrySize = 6};
    SKernelDescription smallGeometry = {.Geometry = {.OutputVertexSizes = {0, 4}, .ControlDataSize = 2}};
    // 8 vertices of 16 make 128, expected as 32 rows, so these vertex sizes count four to a row.
    // The semaphore case gets 24 chunks of 128 rows, room for 96 such entries. The 96th would end
    // at row 4096 and cover the 8 rows kept from 4088 on, so 95 remain.
    SKernelDescription largeGeometry = {.UsesUrbSemaphore = true, .Geometry = {.OutputVertexSizes = {16, 0}}};
    const SCase cases[] = {
        // 3840 entries would fit; the 704 allowed take 6 chunks and the other 24 stay unused.
        {"vertex alone, beyond its most entries", 2, {}, {}, {}, {704, 1, 2}},
        {"vertex alone, large entries", 20, {}, {}, {}, {384, 10, 2}},
        // 3, 9, 6 and 9 chunks; the hull gives 4 back, geometry takes 1 to reach its most and domain the other 3.
        {"all four stages", 8, hull, domain, smallGeometry, {96, 4, 2}, {{64, 9, 5}}, {{384, 3, 10}}, {{320, 4, 19}}},
        // 12 and 18 chunks; vertex gives 6 to geometry, which keeps its semaphore's 8 rows clear at the top.
        {"vertex and geometry with a semaphore",
         2,
         {},
         {},
         largeGeometry,
         {704, 1, 2},
         {},
         {},
         {{95, 32, 8}},
         4096 - 8},
    };
    // The shaders are declared before the loop so that they outlive the records that refer to
    // them.
    Plinth::CRef<CVertexShader> vertexShader;
    Plinth::CRef<CHullShader> hullShader;
    Plinth::CRef<CDomainShader> domainShader;
    Plinth::CRef<CGeometryShader> geometryShader;
    ASSERT_EQ(CVertexShader::Create(ShaderLevel::Model5_0, vertexShader), Status::Success);
    ASSERT_EQ(CHullShader::Create(hullShader), Status::Success);
    ASSERT_EQ(CDomainShader::Create(domainShader), Status::Success);
    ASSERT_EQ(CGeometryShader::Create(ShaderLevel::Model5_0, geometryShader), Status::Success);
    hullShader->Description().OutputControlPointCount = 4;

    for (const SCase& row : cases) {
        SCleanRecord state(kRyss);
        SWelkStateProcessorContext& record = state.Record;
        SelectRenderCacheConfiguration(record);
        // The kernels are indexed by ShaderStage but the URB images by PipelinePosition, so an
        // index of one must not be used for the other. An entry left null means that the stage has
        // no kernel.
        SPerStage<const SKernelDescription*> kernels = {};
        const SKernelDescription vertex = {.UrbEntrySize = row.VertexUnits};
        record.VertexShader = vertexShader.Get();
        kernels[ShaderStage::Vertex] = &vertex;
        if (row.Hull) {
            record.HullShader = hullShader.Get();
            kernels[ShaderStage::Hull] = &*row.Hull;
        }
        if (row.Domain) {
            record.DomainShader = domainShader.Get();
            kernels[ShaderStage::Domain] = &*row.Domain;
        }
        if (row.Geometry) {
            // The one geometry shader serves all rows, so its vertex count is set anew before each
            // build: 8 for the semaphore case, otherwise 3 vertices of 4.
            geometryShader->Description().MaxOutputVertexCount = row.Geometry->UsesUrbSemaphore ? 8 : 3;
            record.GeometryShader = geometryShader.Get();
            kernels[ShaderStage::Geometry] = &*row.Geometry;
        }
        ASSERT_EQ(BuildRyssUrbAllocation(record, kernels), Status::Success) << row.Name;
        EXPECT_EQ(PartOf(record, PipelinePosition::Vertex), row.Vertex) << row.Name;
        // For a stage without a part only the entries count. Its rows and start are replaced by
        // the defaults before the comparison, so whatever the builder leaves in them cannot fail
        // the test.
        const auto expect = [&](PipelinePosition stage, const std::optional<SPart>& part) {
            const SPart written = PartOf(record, stage);
            EXPECT_EQ(part ? written : SPart{written.Entries}, part.value_or(SPart{}))
                << row.Name << ", stage " << static_cast<uint32_t>(stage);
        };
        expect(PipelinePosition::Hull, row.HullPart);
        expect(PipelinePosition::Domain, row.DomainPart);
        expect(PipelinePosition::Geometry, row.GeometryPart);
        const RyssGeometryStageCommand& geometry = record.Images.Ryss.GeometryStage;
        EXPECT_EQ(geometry.Get(geometry.SemaphoreHandle), row.GeometrySemaphore) << row.Name;
        EXPECT_TRUE(record.Dirty.Any(BufferImageDirty::Urb)) << row.Name;

        // With nothing changed, the images stay as they are.
        state.Clean();
        ASSERT_EQ(BuildRyssUrbAllocation(record, kernels), Status::Success) << row.Name;
        EXPECT_TRUE(state.IsClean()) << row.Name;
    }

    // No kernel is passed at all, so the bound geometry shader is what makes the build fail.
    SCleanRecord state(kRyss);
    state.Record.GeometryShader = geometryShader.Get();
    EXPECT_EQ(BuildRyssUrbAllocation(state.Record, {}), Status::Failed) << "a bound stage without a kernel";
}

TEST(RyssUrb, AStagesPartMustFitTheUrbAndSmallEntriesComeInGroupsOfEight)
{
    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    SelectRenderCacheConfiguration(record);
    // Entries of 4 rows are cut down to a multiple of eight, so 100 become 96 rather than 104.
    SetUrbAllocation(record, PipelinePosition::Vertex, 100, 4, 2);
    EXPECT_EQ(PartOf(record, PipelinePosition::Vertex), (SPart{96, 4, 2}));
    // 704 entries of 640 bytes would reach past the URB's 256 KB.
    SetUrbAllocation(record, PipelinePosition::Vertex, 704, 10, 2);
    // Each of these calls breaks one limit: 705 entries are one more than the vertex stage may
    // have, and 11 rows are one more than the 10 it was given above, though 64 such entries would
    // fit the URB. The single check after them suffices, since any accepted call would have
    // replaced the 96 entries.
    SetUrbAllocation(record, PipelinePosition::Vertex, 705, 1, 2);
    SetUrbAllocation(record, PipelinePosition::Vertex, 64, 11, 2);
    EXPECT_EQ(PartOf(record, PipelinePosition::Vertex), (SPart{96, 4, 2}));
    // An entry of 12 rows is large enough to escape the grouping, so the odd count of 33 survives.
    SetUrbAllocation(record, PipelinePosition::Hull, 33, 12, 10);
    EXPECT_EQ(PartOf(record, PipelinePosition::Hull), (SPart{33, 12, 10})) << "large entries are not grouped";
}

// The URB column of each configuration, scaled for the smaller parts.
TEST(RyssCache, TheConfigurationDecidesTheUrbSizeAndItsRegisters)
{
    struct SCase {
        // Without a value the adapter keeps its full size.
        std::optional<Platform::Capability> Part;
        uint32_t RenderUrb, ComputeUrb; // In KB.
    };
    const SCase cases[] = {
        {std::nullopt, 256, 128},
        {Platform::Capability::SmallConfiguration, 128, 64},
        {Platform::Capability::MinimalConfiguration, 64, 32},
    };
    for (const SCase& row : cases) {
        // A fresh record for each row keeps one row's capability from carrying over to the next.
        SCleanRecord state(kRyss);
        if (row.Part) {
            state.Adapter.Set(*row.Part);
        }
        SWelkStateProcessorContext& record = state.Record;
        SelectRenderCacheConfiguration(record);
        EXPECT_EQ(GetUrbSize(record), row.RenderUrb * 1024);
        // Compute is selected on the same record after render, so the size must follow the latest
        // selection, for example from 256 KB down to 128 KB.
        SelectComputeCacheConfiguration(record);
        EXPECT_EQ(GetUrbSize(record), row.ComputeUrb * 1024);
        EXPECT_TRUE(record.Dirty.Any(PipelineDirty::CacheConfiguration));
        EXPECT_NE(record.PendingFlush.Flags & Flush::StreamerStall, 0u) << "the partition changes only when idle";
    }

    SCleanRecord state(kRyss);
    SWelkStateProcessorContext& record = state.Record;
    SetCacheConfiguration(record, 9);
    // 128 KB of shared memory and URB, 128 KB each of data and read-only cache, counted in eights.
    const CacheConfigurationCommands& registers = record.Images.Ryss.CacheRegisters;
    EXPECT_EQ(registers[0].Words()[2], 0x00730000u) << "the data cache is in use";
    // Each 16 stands for 16 * 8 = 128 KB, one for each of the three shares named above.
    EXPECT_EQ(registers[1].Words()[2], 16u << 21 | 16u << 14 | 1u << 7 | 16u << 1 | 1u);
    EXPECT_EQ(registers[2].Words()[2], 0u);
    state.Clean();
    SetCacheConfiguration(record, 9);
    // Configuration 21 must be turned away without touching the record, which is why the number
    // read at the end is still 9.
    SetCacheConfiguration(record, 21);
    EXPECT_TRUE(state.IsClean()) << "the same configuration again, or one that does not exist";
    EXPECT_EQ(record.Derived.CacheConfiguration, 9u);
}

} // namespace
} // namespace Orrin3D
