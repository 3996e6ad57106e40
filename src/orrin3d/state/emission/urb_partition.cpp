/*
 * Divides the URB of a Ryss context among the vertex, hull, domain and geometry stages and stores
 * the result in the record's command images. BuildRyssUrbAllocation works out the entry size of
 * the stages in use and the rows that semaphores take, then CUrbPartition turns chunks into entry
 * counts, which SetUrbAllocation checks and stores. The total follows from the cache configuration
 * held in the record, so that has to be chosen before the URB is divided. Without a vertex kernel
 * the element count in the record matters too, so BuildVertexElements has to run earlier.
 */
#include "orrin3d/state/emission/urb_partition.h"

#include "orrin3d/kernels/kernel_description.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"
#include "orrin3d/state/emission/stage_builders.h"
#include "plinth/arithmetic.h"

#include <algorithm>

namespace Orrin3D {
namespace {

using Platform::Capability;

// Entry sizes and semaphore handles are counted in rows of this many bytes, whereas shares and
// start positions are counted in chunks.
constexpr uint32_t kUrbRowSize = 64;
constexpr uint32_t kKilobyte = 1024;
// Kernels give their output sizes in half rows.
constexpr uint32_t kKernelUnitsPerRow = 2;
// The pushed constants take the first two chunks.
constexpr uint32_t kPushConstantChunks = 2;

bool IsSmallestPart(const SWelkStateProcessorContext& record)
{
    return record.Environment->Has(Capability::MinimalConfiguration);
}

uint32_t RowsOf(uint32_t units)
{
    // Rounds up so that an odd half row still gets its place: 3 units take 2 rows.
    return Plinth::DivideRoundingUp(units, kKernelUnitsPerRow);
}

// The share of one stage while the URB is being divided.
struct SStageShare {
    PipelinePosition Stage = PipelinePosition::Vertex;
    SStageUrbLimits Limits;
    uint32_t EntrySize = 1; // In rows.
    // The entry count is kept to a multiple of this; 1 leaves it as it is.
    uint32_t Granularity = 1;
    uint32_t Chunks = 0;
    uint32_t Entries = 0;
};

// Collects the stages, divides the chunks among them and writes the outcome. The calls must come
// in the order AddStage, Divide, Write, with the stages added from vertex to geometry, since the
// fixed fractions are handed out by position and Divide takes the last one added as the neighbour
// of the semaphores.
class CUrbPartition {
public:
    explicit CUrbPartition(SWelkStateProcessorContext& record)
        : m_Record(record), m_Hardware(record.Environment->Hardware)
    {
    }

    void AddStage(PipelinePosition stage, const SStageUrbLimits& limits, uint32_t entrySize)
    {
        // There is no check for room here: the array holds four shares, so a stage may be added
        // once at most.
        SStageShare& share = m_Shares[m_Count++];
        share.Stage = stage;
        share.Limits = limits;
        // A size of 0, as from a vertex stage without elements, becomes one row; EntriesIn divides
        // by it and the command stores the size minus one.
        share.EntrySize = std::max(entrySize, 1u);
        share.Granularity = share.EntrySize > m_Hardware.SmallUrbEntrySize ? 1 : m_Hardware.SmallUrbEntryGranularity;
        // Gives a stage one hexadecimal digit of the mask, so vertex and geometry together read
        // 0x1001.
        m_Mask |= 1u << (4 * static_cast<uint32_t>(stage));
    }

    void Divide(uint32_t semaphoreRows)
    {
        GrantChunks();
        FitEntries();
        if (semaphoreRows != 0) {
            // The reserve comes out of the last stage's entries while its chunks stay as they are,
            // which leaves the rows behind its entries unused. Capping the reserve at the share
            // keeps the unsigned subtraction from wrapping.
            SStageShare& last = m_Shares[m_Count - 1];
            const uint32_t bytes = last.Chunks * m_Hardware.UrbChunkSize;
            const uint32_t reserved = std::min(semaphoreRows * kUrbRowSize, bytes);
            last.Entries = last.Limits.Entries.Clamp(EntriesIn(last, bytes - reserved));
        }
    }

    void Write()
    {
        // Parts are laid end to end behind the pushed constants. With 12 chunks for vertex and 18
        // for geometry, vertex starts at chunk 2 and geometry at 14; the absent hull and domain
        // stages are passed 0 entries of one row and do not move the start.
        uint32_t start = kPushConstantChunks;
        for (PipelinePosition stage :
             {PipelinePosition::Vertex, PipelinePosition::Hull, PipelinePosition::Domain, PipelinePosition::Geometry}) {
            const SStageShare* share = Find(stage);
            SetUrbAllocation(m_Record, stage, share ? share->Entries : 0, share ? share->EntrySize : 1, start);
            start += share ? share->Chunks : 0;
        }
    }

private:
    // Fixed fractions for the usual sets of stages, equal parts for the others.
    void GrantChunks()
    {
        // A URB of 256 KB in chunks of 8 KB, for example, has 32 chunks, of which 30 are left to
        // share. Vertex with geometry then gets 12 and 18; the conversion to an integer drops
        // fractions of a chunk.
        const uint32_t available = GetUrbSize(m_Record) / m_Hardware.UrbChunkSize - kPushConstantChunks;
        const auto part = [&](float fraction) {
            return static_cast<uint32_t>(fraction * static_cast<float>(available));
        };
        constexpr uint32_t kVertexGeometry = 0x1001;
        constexpr uint32_t kTessellation = 0x0111;
        constexpr uint32_t kAllStages = 0x1111;
        switch (m_Mask) {
        case 0x0001:
            return Grant({available});
        case kVertexGeometry:
            return Grant({part(0.4f), part(0.6f)});
        case kTessellation:
            return Grant({part(0.2f), part(0.4f), part(0.4f)});
        case kAllStages:
            return Grant({part(0.1f), part(0.3f), part(0.2f), part(0.3f)});
        default:
            // Reached by sets such as vertex, hull and geometry (0x1011), where 30 chunks give 10
            // to a stage.
            for (uint32_t index = 0; index < m_Count; ++index) {
                m_Shares[index].Chunks =
                    static_cast<uint32_t>(static_cast<float>(available) / static_cast<float>(m_Count));
            }
        }
    }

    // In the order in which the stages were added.
    void Grant(std::initializer_list<uint32_t> chunks)
    {
        uint32_t index = 0;
        for (uint32_t granted : chunks) {
            m_Shares[index++].Chunks = granted;
        }
    }

    uint32_t EntriesIn(const SStageShare& share, uint32_t bytes) const
    {
        // Both steps round down, so the entries stay within the bytes given. In 8192 bytes,
        // entries of 3 rows (192 bytes) fit 42 times, which a granularity of 8 lowers to 40.
        return Plinth::AlignDown(bytes / (share.EntrySize * kUrbRowSize), share.Granularity);
    }

    uint32_t ChunksFor(const SStageShare& share, uint32_t entries) const
    {
        // Rounds down to whole chunks, so a stage keeps a chunk that its entries still use in
        // part, and a shortage of less than one chunk counts as no need.
        return share.EntrySize * kUrbRowSize * entries / m_Hardware.UrbChunkSize;
    }

    // A stage that has room for more than its most entries gives the surplus to those that have less, the last first.
    void FitEntries()
    {
        std::array<SStageShare*, 4> needy = {};
        uint32_t needyCount = 0;
        uint32_t pool = 0;
        for (uint32_t index = 0; index < m_Count; ++index) {
            SStageShare& share = m_Shares[index];
            const uint32_t fitting = EntriesIn(share, share.Chunks * m_Hardware.UrbChunkSize);
            // Settles a first count within the stage's limits; the loop below raises it for stages
            // that receive chunks from the pool.
            share.Entries = share.Limits.Entries.Clamp(fitting);
            if (fitting > share.Limits.Entries.Max) {
                const uint32_t surplus = ChunksFor(share, fitting - share.Limits.Entries.Max);
                share.Chunks -= surplus;
                pool += surplus;
            } else {
                needy[needyCount++] = &share;
            }
        }
        // Goes round again because a count recomputed from new chunks may leave a need of another
        // whole chunk. It ends when the pool is empty or a pass hands out nothing, so chunks that
        // no stage can use stay in the pool.
        for (bool given = true; pool != 0 && given;) {
            given = false;
            // Counts down from the end, so with geometry and vertex both short, geometry is served
            // first. The test comes before the decrement, which keeps the unsigned index from
            // wrapping.
            for (uint32_t index = needyCount; index-- > 0;) {
                SStageShare& share = *needy[index];
                const uint32_t need = ChunksFor(share, share.Limits.Entries.Max - share.Entries);
                const uint32_t taken = std::min(need, pool);
                share.Chunks += taken;
                pool -= taken;
                given |= taken != 0;
                share.Entries =
                    std::min(EntriesIn(share, share.Chunks * m_Hardware.UrbChunkSize), share.Limits.Entries.Max);
            }
        }
    }

    const SStageShare* Find(PipelinePosition stage) const
    {
        const auto found = std::find_if(m_Shares.begin(), m_Shares.begin() + m_Count,
                                        [&](const SStageShare& share) { return share.Stage == stage; });
        // Null tells Write that the stage was not added.
        return found != m_Shares.begin() + m_Count ? &*found : nullptr;
    }

    SWelkStateProcessorContext& m_Record;
    const SHardwareDescription& m_Hardware;
    std::array<SStageShare, 4> m_Shares = {};
    uint32_t m_Count = 0;
    uint32_t m_Mask = 0;
};

// The semaphores of the hull and geometry threads sit at the top of the URB, geometry highest; the last stage's
// entries stay clear of them.
uint32_t AssignUrbSemaphores(SWelkStateProcessorContext& record, bool hull, bool geometry)
{
    const SHardwareDescription& hardware = record.Environment->Hardware;
    const uint32_t rows = GetUrbSize(record) / kUrbRowSize;
    const uint32_t hullRows = Plinth::DivideRoundingUp(hardware.HullSemaphoreDwordCount * 4, kUrbRowSize);
    const uint32_t geometryRows = Plinth::DivideRoundingUp(hardware.GeometrySemaphoreDwordCount * 4, kUrbRowSize);
    // Counted in rows from the start of the URB. With 1000 rows, 4 for geometry and 2 for hull,
    // geometry gets handle 996, hull gets 994 and the function returns 6; without geometry the
    // hull handle would be 998.
    const uint32_t geometryHandle = geometry ? rows - geometryRows : 0;
    const uint32_t hullHandle = hull ? (geometry ? geometryHandle : rows) - hullRows : 0;
    SRyssImages& images = record.Images.Ryss;
    // Should the semaphores need more rows than there are, the unsigned subtraction wraps to a
    // value above the row count, and the handle already in the image is kept.
    if (hullHandle <= rows) {
        record.Update(images.HullStage, HullStageCommand::SemaphoreHandle, hullHandle);
    }
    if (geometryHandle <= rows) {
        record.Update(images.GeometryStage, RyssGeometryStageCommand::SemaphoreHandle, geometryHandle);
    }
    return (hull ? hullRows : 0) + (geometry ? geometryRows : 0);
}

} // namespace

void SetCacheConfiguration(SWelkStateProcessorContext& record, uint32_t configuration)
{
    // Leaving early for the configuration already in force avoids a needless stall, and an index
    // beyond the table is ignored, as GetUrbSize uses the stored one to index it.
    if (configuration >= kCacheConfigurations.size() || configuration == record.Derived.CacheConfiguration) {
        return;
    }
    record.Derived.CacheConfiguration = configuration;
    record.Images.Ryss.CacheRegisters = MakeCacheConfigurationCommands(kCacheConfigurations[configuration]);
    record.Dirty.Mark(PipelineDirty::CacheConfiguration);
    record.RequestFlush(Flush::StreamerStall);
}

void SelectRenderCacheConfiguration(SWelkStateProcessorContext& record)
{
    SetCacheConfiguration(record,
                          IsSmallestPart(record) ? kSmallestPartRenderCacheConfiguration : kRenderCacheConfiguration);
}

void SelectComputeCacheConfiguration(SWelkStateProcessorContext& record)
{
    SetCacheConfiguration(record,
                          IsSmallestPart(record) ? kSmallestPartComputeCacheConfiguration : kComputeCacheConfiguration);
}

uint32_t GetUrbSize(const SWelkStateProcessorContext& record)
{
    // The table gives the size for the full configuration in kilobytes: 256 there means 64 KB on
    // the smallest part and 128 KB on a small one. The smallest part is tested first and so takes
    // precedence.
    const uint32_t bytes = kCacheConfigurations[record.Derived.CacheConfiguration].Urb * kKilobyte;
    if (IsSmallestPart(record)) {
        return bytes / 4;
    }
    return record.Environment->Has(Capability::SmallConfiguration) ? bytes / 2 : bytes;
}

void SetUrbAllocation(SWelkStateProcessorContext& record, PipelinePosition stage, uint32_t entries, uint32_t entrySize,
                      uint32_t start)
{
    const SHardwareDescription& hardware = record.Environment->Hardware;
    constexpr SStageUrbLimits SHardwareDescription::*kLimits[] = {
        &SHardwareDescription::VertexUrb, &SHardwareDescription::HullUrb, &SHardwareDescription::DomainUrb,
        &SHardwareDescription::GeometryUrb};
    const SStageUrbLimits& limits = hardware.*kLimits[static_cast<uint32_t>(stage)];
    if (!limits.Entries.Contains(entries) || !limits.EntrySize.Contains(entrySize) ||
        uint64_t{entries} * entrySize * kUrbRowSize + uint64_t{start} * hardware.UrbChunkSize > GetUrbSize(record)) {
        return;
    }
    const uint32_t groups = hardware.UrbEntryGranularity;
    if (entries != 0 && entrySize <= groups) {
        // Done after the check against the URB, which still holds because the count can only go
        // down.
        entries = Plinth::AlignDown(entries, groups);
    }
    RyssUrbCommand& image = record.Images.Ryss.Urb[static_cast<uint32_t>(stage)];
    record.Update(image, RyssUrbCommand::Entries, entries, BufferImageDirty::Urb);
    record.Update(image, RyssUrbCommand::SizeMinusOne, entrySize - 1, BufferImageDirty::Urb);
    record.Update(image, RyssUrbCommand::StartChunk, start, BufferImageDirty::Urb);
}

Status BuildRyssUrbAllocation(SWelkStateProcessorContext& record, const SPerStage<const SKernelDescription*>& kernels)
{
    const SHardwareDescription& hardware = record.Environment->Hardware;
    const SKernelDescription* vertex = kernels[ShaderStage::Vertex];
    const SKernelDescription* hull = kernels[ShaderStage::Hull];
    const SKernelDescription* domain = kernels[ShaderStage::Domain];
    const SKernelDescription* geometry = kernels[ShaderStage::Geometry];
    // Tested before the record is touched, so a failure leaves the earlier allocation in place; it
    // also makes the kernel pointers of bound shaders usable below.
    if ((record.VertexShader && !vertex) || (record.HullShader && !hull) || (record.DomainShader && !domain) ||
        (record.GeometryShader && !geometry)) {
        return Status::Failed;
    }

    // Without a vertex kernel the fetched elements go on, four to a row.
    constexpr uint32_t kElementsPerRow = 4;
    CUrbPartition partition(record);
    partition.AddStage(PipelinePosition::Vertex, hardware.VertexUrb,
                       vertex ? RowsOf(vertex->UrbEntrySize)
                              : Plinth::DivideRoundingUp(record.Derived.VertexElementCount, kElementsPerRow));
    if (record.HullShader) {
        const uint32_t points = record.HullShader->Description().OutputControlPointCount;
        // One entry holds a whole patch: the output of its control points and the patch constants.
        // With 4 units a point, 3 points and 5 units of constants, 4 * 3 + 5 + 1 = 18 units make 9
        // rows.
        partition.AddStage(PipelinePosition::Hull, hardware.HullUrb,
                           RowsOf(hull->UrbEntrySize * points + hull->PatchConstantSize + 1));
    }
    if (record.DomainShader) {
        partition.AddStage(PipelinePosition::Domain, hardware.DomainUrb, RowsOf(domain->UrbEntrySize));
    }
    if (record.GeometryShader) {
        // One entry holds what a geometry thread may emit at most, so the larger of the two vertex
        // sizes counts. Sizes 3 and 5 with 3 vertices give (15 + 1) / 2 = 8, and control data of 1
        // makes 9 units, or 5 rows.
        const std::array<uint32_t, 2>& sizes = geometry->Geometry.OutputVertexSizes;
        const uint32_t vertices = record.GeometryShader->Description().MaxOutputVertexCount;
        partition.AddStage(
            PipelinePosition::Geometry, hardware.GeometryUrb,
            RowsOf((std::max(sizes[0], sizes[1]) * vertices + 1) / 2 + geometry->Geometry.ControlDataSize));
    }

    BuildRyssPushConstantPartition(record);
    const uint32_t semaphoreRows = AssignUrbSemaphores(record, record.HullShader && hull->UsesUrbSemaphore,
                                                       record.GeometryShader && geometry->UsesUrbSemaphore);
    // Needs the semaphore rows first, since they decide how far the last stage's entries may
    // reach.
    partition.Divide(semaphoreRows);
    partition.Write();
    return Status::Success;
}

} // namespace Orrin3D
