/*
 * Runs a compiled kernel of each shader stage on emulated hardware threads and hands back what it
 * wrote, and computes texture reads and interpolated inputs in plain arithmetic, so that the two
 * can be compared bit for bit. A run first copies its resources into surfaces, clears the header,
 * fills the registers with constants and the stage's payload, runs, and then reads the results
 * from URB entries, collected colours or buffer copies. The helpers that fill registers mostly
 * return the next free one, so their calls must stay in payload order. TexelAt ties the two sides
 * together: the surfaces are filled from it, and the reference sampler calls it directly.
 */
#include "tests/orrin3d/kernels/kernel_runner.h"

#include "host/gpu/executor/thread.h"
#include "host/gpu/messages/shared_functions.h"
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"
#include "orrin3d/hardware/compute_payload.h"
#include "orrin3d/shaders/pixel_shader.h"
#include "orrin3d/state/stream/thread_ids.h"
#include "plinth/arithmetic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <sstream>

namespace Tests {
namespace {

using namespace Orrin3D;
namespace Gpu = Host::Gpu;

constexpr uint32_t kRegisterDwords = 8;
constexpr uint32_t kSlotDwords = 4;    // a SIMD4x2 thread keeps each vertex in half of every register
constexpr uint32_t kEntryBytes = 4096; // more than any vertex entry
// A row is the unit in which URB entries are laid out here: as long as one register, 8 dwords, so
// it holds two vectors of 16 bytes.
constexpr uint32_t kRowBytes = 32;
constexpr uint32_t kScratchBytes = 8192; // more than any kernel here spills
// RunComputeKernel gives this much to its one group whatever the shader declares; RunComputeGroups
// sizes its memory from the declaration instead.
constexpr uint32_t kGroupSharedBytes = 32768;
constexpr uint32_t kQuadLanes = 4;
// One payload register of coordinates and masks describes this many lanes, so a run 32 wide needs
// two of them.
constexpr uint32_t kPayloadLanes = 16;
// Four quads of four lanes make up sixteen, so their coordinates take dwords 2 to 5 of the payload
// register; the live mask follows in dword 7.
constexpr uint32_t kFirstQuadDword = 2;
constexpr uint32_t kPixelMaskDword = 7;
constexpr uint32_t kPlaneDwords = 4; // change towards the second vertex, towards the third, unused, value at the first
constexpr uint32_t kEvaluatedSamples = 4; // where eval_sample_index finds its samples

// The processor deviates where the workaround table says it does.
Gpu::SQuirks QuirksOf(const Platform::SAdapterInfo& adapter)
{
    using Platform::Workaround;
    return {.SamplePatternCountsFromOne = adapter.Has(Workaround::AlternatePatternCodes),
            .UntypedMessagesIgnoreQuarter = adapter.Has(Workaround::UntypedMessagesIgnoreQuarter)};
}

// The code from the offset to the end of the program, so it may include kernels that follow the
// one wanted. Nothing is copied: the program must live as long as the span is in use. The offset
// must not lie past the end, which subspan does not check.
std::span<const uint8_t> CodeFrom(const CKernelProgram& program, uint32_t offset)
{
    const std::span<const std::byte> code = program.GetCode().subspan(offset);
    return {reinterpret_cast<const uint8_t*>(code.data()), code.size()};
}

// Reads four dwords from a byte offset. A component that no thread wrote stays an empty optional
// instead of becoming 0, so a comparison can tell a forgotten write from a written zero.
RunVector VectorOf(const Gpu::CTrackedMemory& memory, uint32_t offset)
{
    RunVector vector;
    for (uint32_t component = 0; component < 4; ++component) {
        const Gpu::SValue value = memory.Load(offset + 4 * component);
        if (value.IsWritten()) {
            vector[component] = value.Dword();
        }
    }
    return vector;
}

// The same for values that a message carries, such as the colours of a render-target write: here
// too a component that was never written stays empty.
RunVector VectorOf(const Gpu::Vector& values)
{
    RunVector vector;
    for (uint32_t component = 0; component < 4; ++component) {
        if (values[component].IsWritten()) {
            vector[component] = values[component].Dword();
        }
    }
    return vector;
}

// Direct3D's standard patterns, in sixteenths of a pixel from its centre; a sample outside the pattern, and the one of
// a single-sampled texture, lies at the centre.
Reference::Vector SamplePosition(uint32_t samples, uint32_t sample)
{
    static constexpr std::array<int32_t, 2> kTwo[] = {{4, 4}, {-4, -4}};
    static constexpr std::array<int32_t, 2> kFour[] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
    static constexpr std::array<int32_t, 2> kEight[] = {{1, -3}, {-1, 3},  {5, 1}, {-3, -5},
                                                        {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
    // For a count other than 2, 4 or 8 the span is empty. Each sample then counts as outside the
    // pattern and lies at the centre.
    const std::span<const std::array<int32_t, 2>> pattern = samples == 2   ? std::span(kTwo)
                                                            : samples == 4 ? std::span(kFour)
                                                            : samples == 8 ? std::span(kEight)
                                                                           : std::span<const std::array<int32_t, 2>>();
    if (sample >= pattern.size()) {
        return {0, 0, 0, 0};
    }
    // Turns sixteenths into fractions of a pixel: sample 1 of four is {6, -2}, which gives 0.375
    // and -0.125. WeightsAt takes its offsets in this unit.
    return {std::bit_cast<uint32_t>(pattern[sample][0] / 16.0f), std::bit_cast<uint32_t>(pattern[sample][1] / 16.0f), 0,
            0};
}

// The level that the gradients of the quad ask for: the base-2 logarithm of the longer of their footprints, in texels
// of the first level. In x within the texture's levels, in y as computed.
Reference::Vector LevelOfDetail(const Reference::STextureRequest& request, std::span<const uint32_t> sizes,
                                uint32_t axes, uint32_t levels)
{
    // The gradient is in normalized coordinates, so each axis is scaled by the size of the first
    // level: a gradient of 0.25 across a width of 16 steps over 4 texels, and the logarithm below
    // makes that level 2.
    const auto length = [&](const Reference::Vector& gradient) {
        double squares = 0;
        for (uint32_t axis = 0; axis < axes; ++axis) {
            squares += std::pow(double{std::bit_cast<float>(gradient[axis])} * sizes[axis], 2);
        }
        return std::sqrt(squares);
    };
    // Gradients of zero give a length of 0 and so a level of minus infinity. The second component
    // of the result keeps that value, and the first clamps it to level 0.
    const auto lod = static_cast<float>(std::log2(std::max(length(request.GradientX), length(request.GradientY))));
    // std::clamp hands a NaN straight through, because each of its comparisons is false, so a NaN
    // is replaced before it gets there.
    const float clamped = std::clamp(std::isnan(lod) ? 0 : lod, 0.0f, static_cast<float>(levels - 1));
    return {std::bit_cast<uint32_t>(clamped), std::bit_cast<uint32_t>(lod), 0, 0};
}

// What the fixed functions do after a pixel thread: keep the colours that it wrote.
class CTargetCollector final : public Gpu::IFixedFunctions {
public:
    // The state processor binds the targets in the order of the shader's outputs.
    CTargetCollector(SPixelResult& result, const SBindingLayout& layout, const CPixelShader& shader,
                     const SPixelRun& run)
        : m_Result(result), m_Layout(layout), m_Outputs(shader.Description().RenderTargetOutputs),
          m_WritesCoverage(shader.Description().WritesCoverageMask), m_Run(run)
    {
    }

    bool KernelWritesCoverage() const override { return m_WritesCoverage; }

    // Answers the interpolator's messages from the weights that EvaluateAt reads as well, so that
    // the kernel and the reference start from identical numbers.
    std::array<float, 2> Interpolate(const Gpu::SInterpolation& request) override
    {
        constexpr uint32_t kCentroids = 1;
        // A message may cover more lanes than the run has. Those lanes have no weights to look up,
        // and the NaN spreads into whatever is computed from them.
        if (request.Lane >= m_Run.Lanes.size()) {
            return {NAN, NAN};
        }
        // The centroid's weights cannot be derived from those of the centre, so the run carries
        // them. They lie at index 1 with perspective and at 4 without, as ModeOf numbers the
        // modes.
        if (request.At == Gpu::SInterpolation::Where::Centroid) {
            return m_Run.Lanes[request.Lane].Weights[request.Perspective ? kCentroids : kCentroids + 3];
        }
        if (request.At == Gpu::SInterpolation::Where::Sample) {
            const Reference::Vector place = SamplePosition(kEvaluatedSamples, request.Sample);
            return WeightsAt(m_Run, request.Lane, request.Perspective, std::bit_cast<float>(place[0]),
                             std::bit_cast<float>(place[1]));
        }
        // The message counts its offsets in sixteenths of a pixel, and WeightsAt wants pixels.
        // WeightsAt divides by 16 once more for a reason of its own, the distance that a pixel
        // covers on the triangle, so neither division replaces the other.
        return WeightsAt(m_Run, request.Lane, request.Perspective, request.OffsetX / 16.0f, request.OffsetY / 16.0f);
    }

    void WriteRenderTarget(const Gpu::SRenderTargetWrite& write) override
    {
        // The loop counts pixels within the message, and the result is kept by lane of the thread:
        // pixel 3 of a write whose first lane is 8 lands in lane 11. A wide kernel may thus
        // deliver its lanes in several messages.
        for (uint32_t pixel = 0; pixel < write.LaneCount; ++pixel) {
            const uint32_t lane = write.FirstLane + pixel;
            // A write without a mask covers all its pixels. A pixel that the mask leaves out keeps
            // what earlier writes gave it and is not marked as written by this one.
            if (write.PixelMask && !(*write.PixelMask >> pixel & 1)) {
                continue;
            }
            const Gpu::SRenderTargetWrite::SPixel& values = write.Pixels[pixel];
            // The subtraction is unsigned: an index below the first render target wraps to a huge
            // number, so the one comparison that follows catches indices on both sides of the
            // range.
            const uint32_t output = write.BindingIndex - m_Layout.FirstRenderTarget;
            if (output >= m_Outputs.size()) {
                Gpu::Fail("a render-target write to binding index %u, which has no target", write.BindingIndex);
            }
            // The binding index counts the shader's outputs, while the result is kept by the
            // target that the output names: if output 0 names target 2, its colour goes to place
            // 2. A later write to the same lane and target replaces the colour.
            m_Result.Targets[lane][m_Outputs[output].Target] = VectorOf(values.Color);
            m_Result.Written[lane] = true;
            // Depth and coverage are kept only when the message carries them and the thread really
            // wrote the value, so an untouched register does not pass for a result.
            if (write.HasDepth && values.Depth.IsWritten()) {
                m_Result.Depth[lane] = values.Depth.Dword();
            }
            if (write.HasCoverage && values.Coverage.IsWritten()) {
                m_Result.Coverage[lane] = values.Coverage.Dword();
            }
        }
    }

private:
    // These refer to the caller's objects, so the result, the layout, the shader and the run must
    // all outlive the thread that writes through this collector.
    SPixelResult& m_Result;
    const SBindingLayout& m_Layout;
    const decltype(SPixelShaderDescription::RenderTargetOutputs)& m_Outputs;
    bool m_WritesCoverage;
    const SPixelRun& m_Run;
};

// The vertex stage only lets its threads write their own entries.
class CVertexFixedFunctions final : public Gpu::IFixedFunctions {
public:
    uint32_t OnUrbWrite(const Gpu::SUrbEvent& write) override
    {
        // The runner allocates the entries before the thread starts and puts their handles into
        // the payload, so there is nothing to hand out here, and the handle returned below is just
        // 0.
        if (write.Allocate) {
            Gpu::Fail("a vertex thread asks for a new entry");
        }
        return 0;
    }

    // A hull thread's, of the patch's input control points.
    void ReleaseInputEntry(uint32_t handle) override
    {
        // Each release is counted, but only the first gives the entry back to the URB. A thread
        // that releases an entry twice therefore shows up as a count of 2 instead of touching an
        // entry that is already gone.
        if (++Releases[handle] == 1 && Urb) {
            Urb->Release(handle);
        }
    }

    // The number of releases by handle. RunHullKernel copies the counts into its result once all
    // threads are done.
    std::map<uint32_t, uint32_t> Releases;
    // Not owned. RunHullKernel sets it once the group that holds the URB exists; for the other
    // users of this class it stays null, and releases are merely counted.
    Gpu::CUrb* Urb = nullptr;
};

// Keeps the vertex counts that a geometry thread reports with its last write, and which threads give back which
// input entries.
class CGeometryFixedFunctions final : public Gpu::IFixedFunctions {
public:
    explicit CGeometryFixedFunctions(Gpu::CUrb& urb) : m_Urb(urb) {}

    uint32_t OnUrbWrite(const Gpu::SUrbEvent& write) override
    {
        // Dword 2 of the header of the last write holds the counts of both objects, 16 bits for
        // each, which RunGeometryThread takes apart.
        if (write.EndsThread) {
            Counts = write.Header[2];
        }
        return 0;
    }

    void ReleaseInputEntry(uint32_t handle) override
    {
        // The thread is noted before the entry is looked up, so a second release of the same entry
        // still appears in the list although the URB is left alone.
        ReleasedBy[handle].push_back(Thread);
        if (m_Urb.Contains(handle)) {
            m_Urb.Release(handle);
        }
    }

    // Holds the counts of the thread that ran last. The next thread overwrites them, so they have
    // to be read right after each run.
    Gpu::SValue Counts = Gpu::kUnwritten;
    uint32_t Thread = 0; // that runs now, counted from 0
    std::map<uint32_t, std::vector<uint32_t>> ReleasedBy;

private:
    Gpu::CUrb& m_Urb;
};

// Welk: each complete write of a used entry hands on the vertex in it, with its control word; a write that allocates
// gets a new entry.
class CWelkGeometryFixedFunctions final : public Gpu::IFixedFunctions {
public:
    // A vertex that the thread has handed on, in the order of the writes. The entry stays in the
    // URB, and RunWelkGeometryThread reads it there after the thread has ended.
    struct SWritten {
        uint32_t Handle;
        uint32_t Control;
    };

    explicit CWelkGeometryFixedFunctions(uint32_t entryBytes) : m_EntryBytes(entryBytes) {}

    uint32_t OnUrbWrite(const Gpu::SUrbEvent& write) override
    {
        // One message may both hand on a finished vertex and ask for the entry of the next, so the
        // two conditions are tested independently.
        if (write.Complete && write.Used) {
            Written.push_back({write.Header[0].Field(0, 15).Require("the URB handle"),
                               write.Header[2].Field(0, 6).Require("the control word")});
        }
        return write.Allocate ? Urb->Allocate(m_EntryBytes) : 0;
    }

    // Not owned. The thread object holds the URB and takes this object in its constructor, so the
    // pointer can be set only afterwards, and must be set before the thread runs.
    Gpu::CUrb* Urb = nullptr;
    std::vector<SWritten> Written;

private:
    uint32_t m_EntryBytes;
};

// Gives each texel a number that tells its address: x 2, y 1, slice 0 of level 1 is 1 + 2 + 8 +
// 512 = 523, and its channels are 523, 523.25, 523.5 and 523.75 before scaling. Numbers stay
// distinct while x, y and slice are below 8 and level is below 4. The leading 1 keeps the first
// texel apart from the zeros of a read out of bounds.
Gpu::Texel TexelAt(const SRunTexture& texture, uint32_t x, uint32_t y, uint32_t slice, uint32_t level,
                   uint32_t sample = 0)
{
    const auto number = static_cast<float>(1 + x + 8 * y + 64 * slice + 512 * level + 2048 * sample);
    return {std::bit_cast<uint32_t>(number * texture.Scale), std::bit_cast<uint32_t>((number + 0.25f) * texture.Scale),
            std::bit_cast<uint32_t>((number + 0.5f) * texture.Scale),
            std::bit_cast<uint32_t>((number + 0.75f) * texture.Scale)};
}

// The coordinates that address a texel, without an array index. A cube has three because it is
// addressed by a direction, and the array index of a cube array then follows as the fourth.
uint32_t CoordinateCount(Gpu::SurfaceType type)
{
    using enum Gpu::SurfaceType;
    return type == Texture1D || type == Buffer ? 1 : type == Texture3D || type == Cube ? 3 : 2;
}

constexpr uint32_t kCubeFaces = 6;

template <typename T, typename... Ts>
bool IsAnyOf(T value, Ts... candidates)
{
    return ((value == candidates) || ...);
}

// The face that a direction points at, and where on it: from -1 to 1 along the face's own axes.
std::pair<uint32_t, std::array<float, 2>> FaceOf(float x, float y, float z)
{
    // The axis with the greatest magnitude picks the face; on a tie x goes before y and y before
    // z. The direction (0.5, 0.25, -1) points at face 5 and lies at (-0.5, -0.25) on it, which
    // Sample then maps to coordinates 0.25 and 0.375.
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az) {
        return x > 0 ? std::pair{0u, std::array{-z / ax, -y / ax}} : std::pair{1u, std::array{z / ax, -y / ax}};
    }
    if (ay >= az) {
        return y > 0 ? std::pair{2u, std::array{x / ay, z / ay}} : std::pair{3u, std::array{x / ay, -z / ay}};
    }
    return z > 0 ? std::pair{4u, std::array{x / az, -y / az}} : std::pair{5u, std::array{-x / az, -y / az}};
}

// Each level halves the size, rounded down, but never below one texel: 5 gives 5, 2, 1, 1. A shift
// by 32 or more is undefined in C++, so a level that comes from a shader has to be compared with
// the texture's levels first.
uint32_t LevelSize(uint32_t size, uint32_t level)
{
    return std::max(size >> level, 1u);
}

// Only a volume gets shallower from level to level. An array keeps its length, and a cube has six
// slices for each unit of its depth, so a cube array of 2 has 12 at any level.
uint32_t SlicesAt(const SRunTexture& texture, uint32_t level)
{
    if (texture.Type == Gpu::SurfaceType::Cube) {
        return kCubeFaces * texture.Depth;
    }
    return texture.Type == Gpu::SurfaceType::Texture3D ? LevelSize(texture.Depth, level) : texture.Depth;
}

// The palette of sample positions that the device's surface state names: the standard one from four samples on, the
// two-sample one, and none for a single sample.
uint32_t SamplePatternOf(const SRunTexture& texture)
{
    constexpr uint32_t kStandardPattern = 1;
    constexpr uint32_t kTwoSamplePattern = 3;
    return texture.Samples == 2 ? kTwoSamplePattern : texture.Samples > 2 ? kStandardPattern : 0;
}

// An empty buffer's data may be null, which memcpy must not be given even for no bytes.
void CopyBytes(void* to, const void* from, size_t size)
{
    if (size != 0) {
        std::memcpy(to, from, size);
    }
}

// The driver binds, at each register that the compiler gave the size and level-of-detail queries of a view that the
// program also samples, that view itself; so does the rig.
SRunResources WithMeasuringViews(const CShader& shader, const SRunResources& resources)
{
    // Works on a copy and looks views up in the original, so that a register bound here can never
    // become the source of another. A view without a texture adds nothing, and its measuring
    // register stays unbound.
    SRunResources bound = resources;
    const SShaderBindings& bindings = shader.Bindings();
    for (const SMeasuringView& measuring : std::span(bindings.MeasuringViews).first(bindings.MeasuringViewCount)) {
        if (const auto found = resources.Textures.find(measuring.View); found != resources.Textures.end()) {
            bound.Textures[measuring.Register] = found->second;
        }
    }
    return bound;
}

// The surfaces of the binding table: constant buffers of four floats an element, and textures whose texels tell where
// they lie.
class CBindings final : public Gpu::IBindings {
public:
    // Welk keeps the samples of a pixel together; Ryss gives each sample a slice of its own.
    CBindings(const SBindingLayout& layout, const SRunResources& resources, Platform::Generation generation)
        : m_InterleavesSamples(generation == Platform::Generation::Welk)
    {
        // The blocks that follow all copy the caller's data into m_Memory and point a surface at
        // the copy. A kernel's writes thus never reach the caller's resources; they come back
        // through UnorderedBuffers, UnorderedCounters and Trace.
        for (const auto& [slot, texture] : resources.Textures) {
            AddTexture(layout.Entry(layout.FirstResource, slot), texture);
        }
        constexpr uint32_t kFloat4 = 0;
        for (const auto& [slot, vectors] : resources.ConstantBuffers) {
            std::vector<uint8_t>& bytes = m_Memory.emplace_back(16 * vectors.size());
            CopyBytes(bytes.data(), vectors.data(), bytes.size());
            m_Surfaces[layout.Entry(layout.FirstConstantBuffer, slot)] = {
                .Type = Gpu::SurfaceType::Buffer,
                .FormatCode = kFloat4,
                .Allocation = bytes,
                .Pitch = 16,
                .Width = static_cast<uint32_t>(vectors.size()),
            };
        }
        // Welk reads buffers a dword a channel, in elements of 16 bytes whatever the structure.
        const bool isWelk = generation == Platform::Generation::Welk;
        for (const auto& [slot, words] : resources.Buffers) {
            // Rounded up to whole elements of 16 bytes, padded with zeros. The width below comes
            // from the rounded size: five words become 32 bytes, which makes 2 elements on Welk
            // and 8 where the pitch is 4.
            std::vector<uint8_t>& bytes = m_Memory.emplace_back(Plinth::AlignUp(4 * words.size(), size_t{16}));
            CopyBytes(bytes.data(), words.data(), 4 * words.size());
            const auto stride = resources.BufferStrides.find(slot);
            const bool isStructured = stride != resources.BufferStrides.end() && !isWelk;
            const uint32_t pitch = isWelk ? 16 : isStructured ? stride->second : 4;
            m_Surfaces[layout.Entry(layout.FirstResource, slot)] = {
                .Type = isStructured ? Gpu::SurfaceType::StructuredBuffer : Gpu::SurfaceType::Buffer,
                .Allocation = bytes,
                .Pitch = pitch,
                .Width = static_cast<uint32_t>(bytes.size() / pitch),
            };
        }
        // Each view has a second entry for its counter, which holds one dword.
        for (const auto& [slot, count] : resources.UnorderedCounters) {
            std::vector<uint8_t>& bytes = m_Memory.emplace_back(sizeof(count));
            CopyBytes(bytes.data(), &count, sizeof(count));
            // View n has its data at entry 2n and its counter at 2n + 1: for view 3 these are
            // entries 6 and 7. The compiler's binding layout and the two loops below rely on the
            // same pairing.
            m_Surfaces[layout.Entry(layout.FirstUnorderedAccess, 2 * slot + 1)] = {
                .Type = Gpu::SurfaceType::Buffer, .Allocation = bytes, .Pitch = sizeof(count), .Width = 1};
            m_Counters[slot] = &bytes;
        }
        for (const auto& [slot, view] : resources.TypedUnorderedBuffers) {
            std::vector<uint8_t>& bytes = m_Memory.emplace_back(4 * view.Words.size());
            CopyBytes(bytes.data(), view.Words.data(), bytes.size());
            // The enumerator's value serves directly as the format code of the surface, and the
            // format's own table gives the bytes of an element. The words are taken as they lie in
            // memory, without conversion.
            const uint32_t code = static_cast<uint32_t>(view.Format);
            const uint32_t pitch = Gpu::GetFormat(code).Bytes;
            m_Surfaces[layout.Entry(layout.FirstUnorderedAccess, 2 * slot)] = {
                .Type = Gpu::SurfaceType::Buffer,
                .FormatCode = code,
                .Allocation = bytes,
                .Pitch = pitch,
                .Width = static_cast<uint32_t>(bytes.size() / pitch),
            };
            m_Views[slot] = &bytes;
        }
        for (const auto& [slot, words] : resources.UnorderedBuffers) {
            std::vector<uint8_t>& bytes = m_Memory.emplace_back(4 * words.size());
            CopyBytes(bytes.data(), words.data(), bytes.size());
            const auto stride = resources.UnorderedStrides.find(slot);
            // A view without a stride is raw, with elements of one dword. A stride of 4 gives the
            // same plain buffer, and just the other strides make a structured surface.
            const uint32_t pitch = stride == resources.UnorderedStrides.end() ? 4 : stride->second;
            m_Surfaces[layout.Entry(layout.FirstUnorderedAccess, 2 * slot)] = {
                .Type = pitch == 4 ? Gpu::SurfaceType::Buffer : Gpu::SurfaceType::StructuredBuffer,
                .Allocation = bytes,
                .Pitch = pitch,
                .Width = static_cast<uint32_t>(bytes.size() / pitch),
            };
            m_Views[slot] = &bytes;
        }
        // The trace has two entries, the records and a counter that starts at 0. The record
        // surface has a pitch of 4, so its width counts dwords: 10 slots of 32 bytes are 80
        // elements.
        if (resources.TraceSlots != 0) {
            constexpr uint32_t kRecordBytes = 32;
            m_TraceBuffer = &m_Memory.emplace_back(kRecordBytes * resources.TraceSlots);
            m_Surfaces[layout.Entry(layout.FirstTraceBuffer, 0)] = {.Type = Gpu::SurfaceType::StructuredBuffer,
                                                                    .Allocation = *m_TraceBuffer,
                                                                    .Pitch = 4,
                                                                    .Width = kRecordBytes / 4 * resources.TraceSlots};
            m_TraceCounter = &m_Memory.emplace_back(4);
            m_Surfaces[layout.Entry(layout.FirstTraceBuffer, 1)] = {
                .Type = Gpu::SurfaceType::Buffer, .Allocation = *m_TraceCounter, .Pitch = 4, .Width = 1};
        }
    }

    // Call it after the threads have run. All record slots come back, including those that no
    // thread wrote, which still hold zeros; without trace slots the result is empty.
    SRunTrace Trace() const
    {
        SRunTrace trace;
        if (m_TraceBuffer) {
            CopyBytes(&trace.Claimed, m_TraceCounter->data(), sizeof(trace.Claimed));
            trace.Records.resize(m_TraceBuffer->size() / 4);
            CopyBytes(trace.Records.data(), m_TraceBuffer->data(), m_TraceBuffer->size());
        }
        return trace;
    }

    // The words of typed, raw and structured views alike, since m_Views knows the bytes of each by
    // slot. Before a run they are still the initial contents.
    std::map<uint32_t, std::vector<uint32_t>> UnorderedBuffers() const
    {
        std::map<uint32_t, std::vector<uint32_t>> buffers;
        for (const auto& [slot, bytes] : m_Views) {
            std::vector<uint32_t>& words = buffers[slot];
            words.resize(bytes->size() / 4);
            CopyBytes(words.data(), bytes->data(), bytes->size());
        }
        return buffers;
    }

    std::map<uint32_t, uint32_t> UnorderedCounters() const
    {
        std::map<uint32_t, uint32_t> counters;
        for (const auto& [slot, bytes] : m_Counters) {
            CopyBytes(&counters[slot], bytes->data(), sizeof(uint32_t));
        }
        return counters;
    }

    // A buffer of `bytes` bytes of `fill`, which Welk's data port counts in elements of 16 bytes.
    std::vector<uint8_t>& AddWelkBuffer(uint32_t bindingIndex, uint32_t bytes, uint8_t fill)
    {
        constexpr uint32_t kElementBytes = 16;
        // The memory grows to whole elements, and the fill covers the padding too, so a caller
        // that looks for stray writes may check the vector to its end.
        std::vector<uint8_t>& memory = m_Memory.emplace_back(Plinth::AlignUp(bytes, kElementBytes), fill);
        m_Surfaces[bindingIndex] = {.Type = Gpu::SurfaceType::Buffer,
                                    .Allocation = memory,
                                    .Pitch = kElementBytes,
                                    .Width = static_cast<uint32_t>(memory.size() / kElementBytes)};
        return memory;
    }

    const Gpu::SSurface& Surface(uint32_t bindingIndex) override
    {
        // A kernel that reads a table entry which the resources did not fill fails the run here,
        // instead of quietly reading zeros.
        if (const auto found = m_Surfaces.find(bindingIndex); found != m_Surfaces.end()) {
            return found->second;
        }
        Gpu::Fail("binding index %u has no surface", bindingIndex);
    }

    const Gpu::SSamplerState& Sampler(uint32_t index) override
    {
        // All indices but the one of the comparison sampler share a single state, so the number
        // that a kernel passes matters only for that choice.
        return index == kComparisonSampler ? m_ComparisonSampler : m_Sampler;
    }

private:
    void AddTexture(uint32_t bindingIndex, const SRunTexture& texture)
    {
        constexpr uint32_t kFloat4 = 0;
        // The pitch leaves room for more than the first level: a width of 8 gives rows of 2 * 8 +
        // 8 = 24 texels of 16 bytes, 384 bytes. A buffer has one element to a row instead.
        Gpu::SSurface surface = {.Type = texture.Type,
                                 .FormatCode = kFloat4,
                                 .Pitch = texture.Type == Gpu::SurfaceType::Buffer ? 16 : 16 * (2 * texture.Width + 8),
                                 .Width = texture.Width,
                                 .Height = texture.Height,
                                 .Depth = texture.Depth,
                                 .Arrayed = texture.Arrayed,
                                 .LevelField = texture.Levels - 1,
                                 .Samples = texture.Samples,
                                 .SamplePattern = SamplePatternOf(texture),
                                 .InterleavesSamples = m_InterleavesSamples && texture.Samples > 1};
        uint32_t rows = 0;
        // The first pass writes nothing. It asks the surface where each texel would lie and keeps
        // the greatest row, so the allocation fits the layout without a second formula for it
        // here.
        ForEachTexel(texture,
                     [&](const Gpu::STexelAddress& at) { rows = std::max(rows, surface.PositionOf(at)[1] + 1); });
        const bool isBuffer = texture.Type == Gpu::SurfaceType::Buffer;
        // An image gets one row beyond the last one in use, and a buffer one pitch for each
        // element. The allocation must exist before the second pass, which writes through it.
        surface.Allocation = m_Memory.emplace_back(size_t{surface.Pitch} * (isBuffer ? texture.Width : rows + 1));
        ForEachTexel(texture, [&](const Gpu::STexelAddress& at) {
            surface.Write(at, TexelAt(texture, at.X, at.Y, at.Slice, at.Level, at.Sample));
        });
        m_Surfaces[bindingIndex] = surface;
    }

    template <typename Visit>
    static void ForEachTexel(const SRunTexture& texture, const Visit& visit)
    {
        // Visits just the texels that exist, with each level at its own size, so both passes of
        // AddTexture see the same set.
        for (uint32_t level = 0; level < texture.Levels; ++level) {
            for (uint32_t slice = 0; slice < SlicesAt(texture, level); ++slice) {
                for (uint32_t y = 0; y < LevelSize(texture.Height, level); ++y) {
                    for (uint32_t x = 0; x < LevelSize(texture.Width, level); ++x) {
                        for (uint32_t sample = 0; sample < texture.Samples; ++sample) {
                            visit(Gpu::STexelAddress{x, y, slice, level, sample});
                        }
                    }
                }
            }
        }
    }

    bool m_InterleavesSamples;
    Gpu::SSamplerState m_Sampler = {.Mips = Gpu::MipFilter::Nearest};
    Gpu::SSamplerState m_ComparisonSampler = {.Mips = Gpu::MipFilter::Nearest,
                                              .Comparison = Gpu::ShadowFunction::LessEqual};
    // A deque, because surfaces, views, counters and the trace all refer to these vectors and
    // AddWelkBuffer returns a reference to one. Adding at the end of a deque leaves its elements
    // where they are, which a vector does not promise.
    std::deque<std::vector<uint8_t>> m_Memory;
    std::map<uint32_t, Gpu::SSurface> m_Surfaces;
    std::map<uint32_t, const std::vector<uint8_t>*> m_Views;
    std::map<uint32_t, const std::vector<uint8_t>*> m_Counters;
    std::vector<uint8_t>* m_TraceBuffer = nullptr;
    std::vector<uint8_t>* m_TraceCounter = nullptr;
};

// What the driver puts into one pushed dword. The operation that goes with a constant is applied
// here, and the kernel reads the finished result: Rcp turns 4.0 into 0.25, and IToF turns the
// integer 3 into 3.0. A buffer that is not bound, or an element past its end, gives 0 whatever the
// operation.
uint32_t PushedValue(const SPushedConstant& constant, const SRunResources& resources)
{
    const auto buffer = resources.ConstantBuffers.find(constant.Buffer);
    if (buffer == resources.ConstantBuffers.end() || constant.Element >= buffer->second.size()) {
        return 0;
    }
    const uint32_t word = buffer->second[constant.Element][constant.Component];
    switch (constant.Operation) {
    case ILOpcode::Rcp:
        return std::bit_cast<uint32_t>(1.0f / std::bit_cast<float>(word));
    case ILOpcode::IToF:
        return std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(word)));
    default:
        return word;
    }
}

// The system constants, then the internal registers of the shader that the kernel gathers, in pairs to a hardware
// register.
uint32_t PushConstants(Gpu::CRegisters& registers, uint32_t first, const CShader& shader,
                       const SKernelDescription& description, const SRunResources& resources)
{
    // The driver's own values are all 0 for a single-sampled float target without fog, but for the planes of the
    // centroid, the last of them, which give the two barycentric coordinates unchanged.
    const SSystemConstants& system = description.SystemConstants;
    uint32_t dword = 0;
    for (; dword < system.RegisterCount() * kRegisterDwords; ++dword) {
        registers.Set(first + dword / kRegisterDwords, dword % kRegisterDwords, {0});
    }
    if (system.CentroidPlanes) {
        constexpr uint32_t kSecondPlane = 4;
        const uint32_t planes = first + system.RegisterCount() - 1;
        // With the zeros that the loop above left, the register now holds the planes {1, 0, 0, 0}
        // and {0, 1, 0, 0}. This must follow that loop, which would clear both ones.
        registers.Set(planes, 0, {std::bit_cast<uint32_t>(1.0f)});
        registers.Set(planes, kSecondPlane + 1, {std::bit_cast<uint32_t>(1.0f)});
    }
    const auto& map = shader.Bindings().ConstantBufferMap;
    // Clearing the lowest set bit at each step visits the gathered registers in ascending order
    // and packs them without gaps: for the mask 0b1010, register 1 takes the first four dwords and
    // register 3 the next four.
    for (uint64_t left = description.GatheredConstants; left != 0; left &= left - 1, dword += 4) {
        const auto number = static_cast<uint32_t>(std::countr_zero(left));
        for (uint32_t component = 0; component < 4; ++component) {
            uint32_t value = 0;
            // A register that is not in use, and a component without a constant, are still set, to
            // 0, so that the kernel never meets an unwritten value among its constants.
            if (map.IsInUse(number)) {
                if (const std::optional<SPushedConstant>& constant = map.GetRegisters()[number][component]) {
                    value = PushedValue(*constant, resources);
                }
            }
            registers.Set(first + (dword + component) / kRegisterDwords, (dword + component) % kRegisterDwords,
                          {value});
        }
    }
    // The next part of the payload begins where the description says, not at the last dword
    // written: three gathered registers fill one and a half hardware registers, and nothing may
    // follow in the other half.
    return first + description.PushRegisterCount();
}

// Makes all of register 0 count as written, with zeros. It has to run before handles and
// identifiers are put there, since it would wipe them.
void ClearHeader(Gpu::CRegisters& registers)
{
    for (uint32_t dword = 0; dword < kRegisterDwords; ++dword) {
        registers.Set(0, dword, {0});
    }
}

// One thread of a channel-parallel kernel, with a URB of its own or one that it shares with others.
class CParallelThread {
public:
    // A single slot uses the lower half of each register, so just the first four channels are
    // enabled for it; with two slots all eight are. Without a shared URB the thread allocates from
    // its own.
    CParallelThread(const CKernelProgram& program, uint32_t offset, const Platform::SAdapterInfo& adapter,
                    const SRunResources& resources, Gpu::IFixedFunctions& stage, uint32_t slots,
                    Gpu::CUrb* sharedUrb = nullptr)
        : Urb(sharedUrb ? *sharedUrb : m_OwnUrb), m_Kernel(adapter.Platform.Generation, CodeFrom(program, offset)),
          m_Bindings(program.Description().Bindings, resources, adapter.Platform.Generation),
          m_Functions({.Generation = adapter.Platform.Generation,
                       .Bindings = &m_Bindings,
                       .FixedFunctions = &stage,
                       .Urb = &Urb,
                       .Quirks = QuirksOf(adapter)}),
          m_Thread(m_Kernel, m_Functions,
                   {.DispatchMask = slots == 1 ? 0x0Fu : 0xFFu, .ChannelParallel = true, .ScratchSize = kScratchBytes})
    {
        ClearHeader(m_Thread.Registers());
    }

    Gpu::CRegisters& Registers() { return m_Thread.Registers(); }
    void Run() { m_Thread.Run(); }

private:
    // Members are constructed in the order of their declaration, and this order matters: Urb may
    // refer to m_OwnUrb, m_Functions takes the addresses of the bindings and the URB, and m_Thread
    // takes the kernel and the functions. That is why the public member stands between private
    // ones.
    Gpu::CUrb m_OwnUrb;

public:
    Gpu::CUrb& Urb;

private:
    Gpu::CKernel m_Kernel;
    CBindings m_Bindings;
    Gpu::CSharedFunctions m_Functions;
    Gpu::CThread m_Thread;
};

// Picks the kernel by the width of the run. Any width other than 8 or 16 is taken for 32.
const SPixelKernelVariant& VariantOf(const SPixelKernelDescription& kernel, uint32_t width)
{
    return width == 8 ? kernel.Simd8 : width == 16 ? kernel.Simd16 : kernel.Simd32;
}

// Pixel coordinates, masks, barycentric coordinates and the source depth and w, as the rasteriser hands them over.
// The values of the sixteen lanes from `first` on that one payload register of coordinates and masks describes.
uint32_t PushHalf(Gpu::CRegisters& registers, const SPixelRun& run, const SPixelKernelDescription& kernel,
                  uint32_t half, uint32_t next)
{
    const uint32_t first = kPayloadLanes * half;
    // The first lane must lie within the run, or the unsigned difference wraps; PushPixels checks
    // that before it calls. The last half may hold fewer than sixteen lanes.
    const uint32_t count = std::min<uint32_t>(kPayloadLanes, static_cast<uint32_t>(run.Lanes.size()) - first);
    // The registers that one value takes for these lanes: one at width 8, two at 16, and two at 32
    // as well, because a 32-wide run passes through here twice.
    const uint32_t valueRegisters = std::min(run.Width, kPayloadLanes) / kRegisterDwords;
    uint32_t mask = 0;
    for (uint32_t i = 0; i < count; ++i) {
        mask |= run.Lanes[first + i].IsLive ? 1u << i : 0;
        if (i % kQuadLanes == 0) {
            // Quad q lies at x = 2q and y = 0, and the dword holds both. Lane 20 begins quad 5, so
            // half 1 gets the value 10 in dword 3. InputAt derives the same pixel centres from the
            // lane, so the two must change together.
            registers.Set(1 + half, kFirstQuadDword + i / kQuadLanes, {2 * ((first + i) / kQuadLanes)});
        }
    }
    // The live lanes stand in both halves of the dword. A lane that is not live still gets its
    // coordinates and weights below, as a helper pixel needs them.
    registers.Set(1 + half, kPixelMaskDword, {mask | mask << 16});
    for (uint32_t mode = 0; mode < kBarycentricModes; ++mode) {
        if (!(kernel.BarycentricModes >> mode & 1)) {
            continue;
        }
        for (uint32_t i = 0; i < count; ++i) {
            for (uint32_t which = 0; which < 2; ++which) {
                // For every eight lanes there is a register of first coordinates and then one of
                // second coordinates: the second coordinate of lane 9 goes to register next + 3,
                // dword 1.
                registers.Set(next + i / kRegisterDwords * 2 + which, i % kRegisterDwords,
                              {std::bit_cast<uint32_t>(run.Lanes[first + i].Weights[mode][which])});
            }
        }
        // Advances by the width of the kernel and not by the lanes present, so a run that is not
        // full still puts each value where the kernel looks for it.
        next += 2 * valueRegisters;
    }
    const std::pair<bool, float SPixelLane::*> values[] = {{kernel.UsesSourceDepth, &SPixelLane::Depth},
                                                           {kernel.UsesSourceW, &SPixelLane::W}};
    for (const auto& [isUsed, value] : values) {
        if (isUsed) {
            for (uint32_t i = 0; i < count; ++i) {
                registers.Set(next + i / kRegisterDwords, i % kRegisterDwords,
                              {std::bit_cast<uint32_t>(run.Lanes[first + i].*value)});
            }
            next += valueRegisters;
        }
    }
    return next;
}

// Pixel coordinates, masks, barycentric coordinates and the source depth and w, as the rasteriser hands them over: a
// register of coordinates and masks for every sixteen lanes, then the values of each sixteen in turn.
uint32_t PushPixels(Gpu::CRegisters& registers, const SPixelRun& run, const SPixelKernelDescription& kernel)
{
    // A 32-wide kernel has its second register of coordinates even when the run has sixteen lanes
    // or fewer, so the values start after both; the loop just has nothing to put into it.
    const uint32_t halves = (run.Width + kPayloadLanes - 1) / kPayloadLanes;
    uint32_t next = 1 + halves;
    for (uint32_t half = 0; half < halves && kPayloadLanes * half < run.Lanes.size(); ++half) {
        next = PushHalf(registers, run, kernel, half, next);
    }
    return next;
}

// The index of a mode's weights in SPixelLane, which is also its bit in BarycentricModes: centre,
// centroid and sample with perspective are 0 to 2, and the same without it 3 to 5. All other modes
// give 0, so callers must deal with constant inputs before they ask.
uint32_t ModeOf(InterpolationMode interpolation)
{
    switch (interpolation) {
    case InterpolationMode::LinearCentroid:
        return 1;
    case InterpolationMode::LinearSample:
        return 2;
    case InterpolationMode::NoPerspective:
        return 3;
    case InterpolationMode::NoPerspectiveCentroid:
        return 4;
    case InterpolationMode::NoPerspectiveSample:
        return 5;
    default:
        return 0;
    }
}

// The inputs that have a plane equation, in the order of the payload: all but the front face and the sample index.
std::vector<uint32_t> AttributeInputs(const CShader& shader)
{
    const CShaderInputDecl& inputs = shader.Declarations().Inputs;
    std::vector<uint32_t> numbers;
    for (const uint32_t number : inputs) {
        const SShaderRegisterDeclType& input = inputs[number];
        // An input is left out only when the front face and the sample index are all it holds. One
        // that shares its register with any other component keeps its place, and so the inputs
        // after it keep theirs.
        if ((input.Mask & ~input.ComponentsOf(SystemValue::IsFrontFace) &
             ~input.ComponentsOf(SystemValue::SampleIndex)) != 0) {
            numbers.push_back(number);
        }
    }
    return numbers;
}

void PushAttributes(Gpu::CRegisters& registers, uint32_t first, const SPixelRun& run, const CShader& shader)
{
    // Each component becomes the plane that InputAt evaluates: the differences to the second and
    // third vertex and the value at the first. An attribute takes 16 dwords, two registers, so
    // component 2 of attribute 1 begins at dword 24, the start of the register first + 3.
    const std::vector<uint32_t> inputs = AttributeInputs(shader);
    for (uint32_t attribute = 0; attribute < inputs.size(); ++attribute) {
        const bool isConstant =
            shader.Declarations().Inputs[inputs[attribute]].Interpolation == InterpolationMode::Constant;
        for (uint32_t component = 0; component < 4; ++component) {
            const auto at = [&](uint32_t vertex) {
                return std::bit_cast<float>(run.Vertices[vertex][inputs[attribute]][component]);
            };
            // A constant input has no slope, and its value is passed on as bits, never through
            // float arithmetic, because it may be an integer.
            const uint32_t plane[kPlaneDwords] = {std::bit_cast<uint32_t>(isConstant ? 0.0f : at(1) - at(0)),
                                                  std::bit_cast<uint32_t>(isConstant ? 0.0f : at(2) - at(0)), 0,
                                                  run.Vertices[0][inputs[attribute]][component]};
            const uint32_t dword = (attribute * 4 + component) * kPlaneDwords;
            for (uint32_t i = 0; i < kPlaneDwords; ++i) {
                registers.Set(first + (dword + i) / kRegisterDwords, (dword + i) % kRegisterDwords, {plane[i]});
            }
        }
    }
}

// The outputs of the vertex in each entry, behind its header.
std::vector<RunRegisters> VertexOutputs(Gpu::CUrb& urb, std::span<const uint32_t> handles, const CShader& shader)
{
    const SVertexEntryLayout layout = GetVertexEntryLayout(shader.Declarations());
    std::vector<RunRegisters> outputs(handles.size());
    for (uint32_t slot = 0; slot < handles.size(); ++slot) {
        // Outputs are packed in the order of their numbers, whatever gaps those have: behind a
        // header of two vectors, outputs 0 and 3 lie at bytes 32 and 48.
        uint32_t position = layout.HeaderSize;
        const Gpu::CTrackedMemory& entry = urb.Entry(handles[slot]);
        for (const uint32_t number : shader.Declarations().Outputs) {
            outputs[slot][number] = VectorOf(entry, 16 * position++);
        }
    }
    return outputs;
}

} // namespace

// Runs one thread with one or two vertices, each in its own half of the registers, so more inputs
// than two have no place. The results come back in the order of the inputs. The kernel's writes go
// to the URB entries, which belong to the thread object and are read before it goes away.
std::vector<RunRegisters> RunVertexKernel(const CKernelProgram& program, const CShader& shader,
                                          const Platform::SAdapterInfo& adapter,
                                          std::span<const Reference::Registers> inputs, const SRunResources& given)
{
    const SRunResources resources = WithMeasuringViews(shader, given);
    const SKernelDescription& description = program.Description();
    CVertexFixedFunctions stage;
    const auto slots = static_cast<uint32_t>(inputs.size());
    CParallelThread thread(program, program.GetKernelOffset(0), adapter, resources, stage, slots);
    Gpu::CUrb& urb = thread.Urb;
    Gpu::CRegisters& registers = thread.Registers();
    const uint32_t firstInput = PushConstants(registers, description.DispatchStart, shader, description, resources);
    std::vector<uint32_t> handles;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        handles.push_back(urb.Allocate(kEntryBytes));
        registers.Set(0, slot, {handles.back()});
        // The read window counts rows of two vectors, both in its offset and in its length. Each
        // vector takes a register of its own, of which this slot fills one half: the second vector
        // of slot 1 goes to register firstInput + 1, dwords 4 to 7.
        for (uint32_t dword = 0; dword < 2 * description.UrbRead.Length * kSlotDwords; ++dword) {
            const uint32_t element = description.UrbRead.Offset * 2 + dword / kSlotDwords;
            registers.Set(firstInput + dword / kSlotDwords, slot * kSlotDwords + dword % kSlotDwords,
                          {inputs[slot][element][dword % kSlotDwords]});
        }
    }
    thread.Run();
    return VertexOutputs(urb, handles, shader);
}

namespace {

// The entry of a patch as the hull stage leaves it: a row of factors, the patch constants and then the control
// points, each in whole rows of two registers.
Gpu::CTrackedMemory PatchEntry(const CDomainShader& shader, const Reference::SPatch& patch)
{
    constexpr uint32_t kFactorFill = 0xFAC70000;
    // Two registers make a row, and an odd last one still takes a whole row: 3 registers need 2
    // rows.
    const auto rows = [](uint32_t registers) { return (registers + 1) / 2; };
    const uint32_t constantRows = rows(shader.Description().PatchConstantSignature.GetTableSize());
    const uint32_t pointRows = rows(shader.GetControlPointRegisters().GetTableSize());
    Gpu::CTrackedMemory entry(kRowBytes * (1 + constantRows + pointRows * patch.ControlPoints.size()));
    const auto store = [&](uint32_t row, uint32_t number, const Reference::Vector& vector) {
        for (uint32_t c = 0; c < 4; ++c) {
            entry.Store(kRowBytes * row + 16 * number + 4 * c, {vector[c]});
        }
    };
    // The factors are filled with recognizable numbers, a different one for each dword, so a
    // kernel that reads them in place of a constant or a point gives itself away.
    for (uint32_t c = 0; c < 2 * kSlotDwords; ++c) {
        entry.Store(4 * c, {kFactorFill + c});
    }
    // Runs over whole rows, so the padding behind an odd number of registers is written too. With
    // 2 rows of constants and 1 row a point, point 3 begins at row 1 + 2 + 3 = 6, byte 192.
    for (uint32_t number = 0; number < 2 * constantRows; ++number) {
        store(1, number, patch.Constants[number]);
    }
    for (uint32_t point = 0; point < patch.ControlPoints.size(); ++point) {
        for (uint32_t number = 0; number < 2 * pointRows; ++number) {
            store(1 + constantRows + point * pointRows, number, patch.ControlPoints[point][number]);
        }
    }
    return entry;
}

} // namespace

// Runs one thread for one or two points of a patch. The patch entry is written before the run, its
// read window is copied into registers, and the kernel can fetch the rest through the handle of
// the entry.
std::vector<RunRegisters> RunDomainKernel(const CKernelProgram& program, const CDomainShader& shader,
                                          const Platform::SAdapterInfo& adapter, const Reference::SPatch& patch,
                                          uint32_t patchId, std::span<const Reference::Vector> points,
                                          const SRunResources& given)
{
    const SRunResources resources = WithMeasuringViews(shader, given);
    constexpr uint32_t kPointRegister = 1;
    constexpr uint32_t kPatchHandleDword = 3;
    constexpr uint32_t kPatchIdDword = 7;
    const SKernelDescription& description = program.Description();
    CVertexFixedFunctions stage;
    const auto slots = static_cast<uint32_t>(points.size());
    CParallelThread thread(program, program.GetKernelOffset(0), adapter, resources, stage, slots);
    Gpu::CUrb& urb = thread.Urb;
    Gpu::CRegisters& registers = thread.Registers();
    const uint32_t input = urb.Allocate(kEntryBytes);
    // Replaces the fresh entry as a whole, so from here on its size is that of the patch and not
    // the size that was allocated.
    urb.Entry(input) = PatchEntry(shader, patch);
    std::vector<uint32_t> handles;
    for (uint32_t slot = 0; slot < slots; ++slot) {
        handles.push_back(urb.Allocate(kEntryBytes));
        registers.Set(0, slot, {handles.back()});
        for (uint32_t c = 0; c < 3; ++c) {
            registers.Set(kPointRegister, slot * kSlotDwords + c, {points[slot][c]});
        }
    }
    // The three coordinates of a point leave the fourth dword of each half free, and the patch
    // handle and the patch id take these two places, dwords 3 and 7.
    registers.Set(kPointRegister, kPatchHandleDword, {input});
    registers.Set(kPointRegister, kPatchIdDword, {patchId});
    const uint32_t first = PushConstants(registers, description.DispatchStart, shader, description, resources);
    const Gpu::CTrackedMemory& entry = urb.Entry(input);
    // The values are passed on as the entry holds them, so a dword of the window that was never
    // written remains unwritten in the register.
    for (uint32_t dword = 0; dword < description.UrbRead.Length * kRegisterDwords; ++dword) {
        registers.Set(first + dword / kRegisterDwords, dword % kRegisterDwords,
                      entry.Load(kRowBytes * description.UrbRead.Offset + 4 * dword));
    }
    thread.Run();
    return VertexOutputs(urb, handles, shader);
}

namespace {

// One object of a geometry thread: a primitive together with an instance number. A thread runs one
// or two of them.
struct SGeometrySlot {
    const SGeometryPrimitive* Primitive;
    uint32_t Instance;
    // The entries of its input vertices, which all instances of the primitive share, where the kernel reads them
    // itself; and its counter's offset among the semaphores.
    const std::vector<uint32_t>* Inputs = nullptr;
    uint32_t Counter = 0;
    // The output entry of this object. RunGeometryThread allocates it and reads the vertices from
    // it after the run.
    uint32_t Entry = 0;
};

// As the stage's command codes the dispatch modes.
enum class GeometryDispatch : uint32_t { Single, DualInstance, DualObject };

// The dword that holds an object's output handle also carries its instance number, from bit 27 up:
// instance 3 adds 0x18000000. That leaves five bits, enough for 32 instances.
constexpr uint32_t kInstanceShift = 27;
// Where the semaphores lie, and the offset of the first primitive's counter among them: dword 2 of the header holds
// both, the offset from bit 24.
constexpr uint32_t kSemaphoreHandle = 0xF00;
// Primitive p counts at offset 5 + p. The offset has the top eight bits of the dword, so a run may
// have at most 251 primitives with counters of their own.
constexpr uint32_t kFirstCounter = 5;
constexpr uint32_t kCounterShift = 24;

// The rows of an input vertex from behind its header: in the halves of two registers for each row when each object has
// its own, else whole registers.
// The entry of an input vertex as the stage before writes it: a header of two vectors, or four when it has distances,
// which later stages know from their inputs that carry them, and then the inputs.
std::vector<Gpu::SValue> InputEntry(const Reference::Registers& vertex, const CShaderInputDecl& inputs)
{
    constexpr uint32_t kHeaderFill = 0xBADBAD00;
    const bool hasDistances =
        inputs.HasSystemValue(SystemValue::ClipDistance) || inputs.HasSystemValue(SystemValue::CullDistance);
    std::vector<Gpu::SValue> dwords((hasDistances ? 4 : 2) * kSlotDwords);
    // The header is filled with numbers of its own, one for each dword, so a kernel that reads a
    // vector too early picks up a value that no input has.
    for (uint32_t i = 0; i < dwords.size(); ++i) {
        dwords[i] = {kHeaderFill + i};
    }
    // Inputs lie at their register numbers, gaps included: input 1 begins at dword 12 behind a
    // header of two vectors and at dword 20 behind one of four.
    for (uint32_t number = 0; number < inputs.GetTableSize(); ++number) {
        for (uint32_t component = 0; component < kSlotDwords; ++component) {
            dwords.push_back({vertex[number][component]});
        }
    }
    return dwords;
}

// The rows of the read window: in the halves of two registers for each row when each object has its own, else whole
// registers. What lies past the entry stays never-written.
uint32_t PushInputVertex(Gpu::CRegisters& registers, uint32_t reg, uint32_t slot, std::span<const Gpu::SValue> entry,
                         const SKernelDescription& description, bool hasOwnHalf)
{
    const uint32_t vectors = 2 * description.UrbRead.Length;
    for (uint32_t vector = 0; vector < vectors; ++vector) {
        for (uint32_t component = 0; component < kSlotDwords; ++component) {
            const uint32_t dword = (2 * description.UrbRead.Offset + vector) * kSlotDwords + component;
            if (dword >= entry.size()) {
                continue;
            }
            // With halves of its own, vector 3 of slot 1 goes to register reg + 3, dwords 4 to 7.
            // Packed, two vectors share a register, so vector 3 goes to reg + 1, dwords 4 to 7,
            // whichever the slot.
            if (hasOwnHalf) {
                registers.Set(reg + vector, slot * kSlotDwords + component, entry[dword]);
            } else {
                registers.Set(reg + vector / 2, vector % 2 * kSlotDwords + component, entry[dword]);
            }
        }
    }
    // The next vertex begins after the full read window, even where the entry was shorter than the
    // window.
    return reg + (hasOwnHalf ? vectors : vectors / 2);
}

void ReadGeometryVertex(const Gpu::CTrackedMemory& entry, uint32_t start, uint32_t headerSize,
                        const CGeometryShader& shader, SGeometryVertex& vertex)
{
    // The header is kept beside the outputs for the caller to check. When nothing is rasterized
    // its size is 0, and the outputs begin at once, packed in the order of their numbers.
    for (uint32_t v = 0; v < headerSize; ++v) {
        vertex.Header[v] = VectorOf(entry, start + 16 * v);
    }
    uint32_t position = headerSize;
    for (const uint32_t number : shader.Declarations().Outputs) {
        vertex.Outputs[number] = VectorOf(entry, start + 16 * position++);
    }
}

std::vector<SGeometryVertex> ReadGeometryEntry(const Gpu::CTrackedMemory& entry, uint32_t count,
                                               const CGeometryShader& shader, const SKernelDescription& description,
                                               bool rasterized)
{
    const SGeometryKernelDescription& geometry = description.Geometry;
    const uint32_t controlBytes = 32 * geometry.ControlDataSize;
    // The kernel has one variant for rasterized vertices and one for vertices that are not, with a
    // vertex size for each; the flag indexes both this table and the start offsets, so both must
    // get the same value.
    const uint32_t vertexBytes = 16 * geometry.OutputVertexSizes[rasterized];
    const bool hasStreams = geometry.ControlDataFormat != 0;
    const uint32_t headerSize = rasterized ? GetVertexEntryLayout(shader.Declarations()).HeaderSize : 0;
    std::vector<SGeometryVertex> vertices(count);
    for (uint32_t i = 0; i < count; ++i) {
        SGeometryVertex& vertex = vertices[i];
        ReadGeometryVertex(entry, controlBytes + i * vertexBytes, headerSize, shader, vertex);
        vertex.Stream = geometry.DefaultStream;
        if (controlBytes != 0) {
            // Each vertex has two bits when they name a stream and one bit when it ends a strip.
            // Vertex 17 with streams begins at bit 34: dword 1, bits 2 and 3. Both widths divide
            // 32, so a field never crosses into the next dword.
            const uint32_t bits = hasStreams ? 2 : 1;
            const uint32_t first = i * bits;
            const uint32_t control =
                Gpu::Bits(entry.Load(4 * (first / 32)).Require("the control data"), first % 32, first % 32 + bits - 1);
            if (hasStreams) {
                vertex.Stream = control;
            } else {
                vertex.EndsStrip = control != 0;
            }
        }
    }
    return vertices;
}

// The entries of the primitive's input vertices, as the stage before leaves them.
std::vector<uint32_t> AllocateInputEntries(Gpu::CUrb& urb, const SGeometryPrimitive& primitive,
                                           const CShaderInputDecl& inputs)
{
    std::vector<uint32_t> handles;
    for (const Reference::Registers& vertex : primitive.Vertices) {
        const std::vector<Gpu::SValue> dwords = InputEntry(vertex, inputs);
        // The entry is exactly as long as the vertex, and the handles keep the order of the
        // primitive's vertices, which the payload and the release report both rely on.
        handles.push_back(urb.Allocate(4 * static_cast<uint32_t>(dwords.size())));
        for (uint32_t dword = 0; dword < dwords.size(); ++dword) {
            urb.Entry(handles.back()).Store(4 * dword, dwords[dword]);
        }
    }
    return handles;
}

// Runs one thread with one or two objects and gives the vertices of each. The URB and the stage
// are the caller's and carry over from thread to thread, so the counts and the output entries are
// read before this returns.
std::vector<std::vector<SGeometryVertex>>
RunGeometryThread(const CKernelProgram& program, const CGeometryShader& shader, const Platform::SAdapterInfo& adapter,
                  std::span<SGeometrySlot> slots, bool rasterized, const SRunResources& resources, Gpu::CUrb& urb,
                  CGeometryFixedFunctions& stage)
{
    const SKernelDescription& description = program.Description();
    const auto mode = static_cast<GeometryDispatch>(description.Geometry.DispatchMode);
    CParallelThread thread(program, description.Geometry.Variants[0].StartOffsets[rasterized], adapter, resources,
                           stage, static_cast<uint32_t>(slots.size()), &urb);
    Gpu::CRegisters& registers = thread.Registers();
    const bool hasOwnHalf = mode == GeometryDispatch::DualObject;
    // The header has one dword for the counter whatever the number of objects, so the first
    // object's counter goes there. The output handles take dwords 0 and 1, before it.
    registers.Set(0, 2, {kSemaphoreHandle | slots[0].Counter << kCounterShift});
    for (uint32_t slot = 0; slot < slots.size(); ++slot) {
        slots[slot].Entry = urb.Allocate(kRowBytes * description.UrbEntrySize);
        registers.Set(0, slot, {slots[slot].Entry | slots[slot].Instance << kInstanceShift});
        if (shader.Declarations().UsesPrimitiveId) {
            registers.Set(1, slot * kSlotDwords, {slots[slot].Primitive->Id});
        }
    }
    // A kernel that reads its inputs itself has a handle for each vertex after the primitive id: each object's four
    // to a half where two objects share a thread, else one after the other.
    if (description.IncludesVertexHandles) {
        const uint32_t first = shader.Declarations().UsesPrimitiveId ? 2 : 1;
        for (uint32_t slot = 0; slot < slots.size(); ++slot) {
            const std::vector<uint32_t>& handles = *slots[slot].Inputs;
            for (uint32_t i = 0; i < handles.size(); ++i) {
                // The place counts dwords from the start of that register: where two objects share
                // a thread, vertex 5 of slot 1 gets 8 + 4 + 1 = 13.
                const uint32_t place =
                    hasOwnHalf ? i / kSlotDwords * kRegisterDwords + slot * kSlotDwords + i % kSlotDwords : i;
                registers.Set(first, place, {handles[i]});
            }
        }
    }
    // Each object starts again at the same register. Two objects with halves of their own then
    // fill both sides of it, and two instances of one primitive write the same values twice, which
    // does no harm.
    for (uint32_t slot = 0; slot < slots.size(); ++slot) {
        uint32_t reg = PushConstants(registers, description.DispatchStart, shader, description, resources);
        for (const Reference::Registers& vertex : slots[slot].Primitive->Vertices) {
            reg = PushInputVertex(registers, reg, slot, InputEntry(vertex, shader.Declarations().Inputs), description,
                                  hasOwnHalf);
        }
    }
    thread.Run();

    std::vector<std::vector<SGeometryVertex>> results;
    for (uint32_t slot = 0; slot < slots.size(); ++slot) {
        // The first object's count is in bits 0 to 15 and the second's in bits 16 to 31.
        const uint32_t count = stage.Counts.Field(16 * slot, 16 * slot + 15).Require("the count of vertices");
        results.push_back(ReadGeometryEntry(urb.Entry(slots[slot].Entry), count, shader, description, rasterized));
    }
    return results;
}

// A thread for each primitive, which begins with the handle of the entry of its first vertex.
std::vector<SGeometryVertex> RunWelkGeometryThread(const CKernelProgram& program, const CGeometryShader& shader,
                                                   const Platform::SAdapterInfo& adapter,
                                                   const SGeometryPrimitive& primitive, bool rasterized,
                                                   const SRunResources& given)
{
    const SRunResources resources = WithMeasuringViews(shader, given);
    constexpr uint32_t kStripEnd = 1;
    constexpr uint32_t kStripStart = 2;
    const SKernelDescription& description = program.Description();
    CWelkGeometryFixedFunctions stage(kEntryBytes);
    CParallelThread thread(program, description.Geometry.Variants[0].StartOffsets[rasterized], adapter, resources,
                           stage, 1);
    // Has to come before the run, because each write that allocates goes through this pointer to
    // the thread's own URB.
    stage.Urb = &thread.Urb;
    Gpu::CRegisters& registers = thread.Registers();
    registers.Set(0, 0, {thread.Urb.Allocate(kEntryBytes)});
    registers.Set(0, 1, {primitive.Id});
    uint32_t reg = PushConstants(registers, description.DispatchStart, shader, description, resources);
    // Each thread has a single primitive, so its vertices are packed, two vectors to a register,
    // with slot 0 throughout.
    for (const Reference::Registers& vertex : primitive.Vertices) {
        reg = PushInputVertex(registers, reg, 0, InputEntry(vertex, shader.Declarations().Inputs), description, false);
    }
    thread.Run();

    const uint32_t headerSize = rasterized ? GetVertexEntryLayout(shader.Declarations()).HeaderSize : 0;
    std::vector<SGeometryVertex> vertices(stage.Written.size());
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        ReadGeometryVertex(thread.Urb.Entry(stage.Written[i].Handle), 0, headerSize, shader, vertices[i]);
        // A strip ends either where the next vertex starts a new one or where the vertex itself
        // carries the end flag; the last vertex has no successor, so for it only the flag counts.
        // HasEndFlag keeps what the kernel itself marked, apart from what follows from the next
        // vertex.
        const bool nextStarts = i + 1 < vertices.size() && (stage.Written[i + 1].Control & kStripStart) != 0;
        vertices[i].HasEndFlag = (stage.Written[i].Control & kStripEnd) != 0;
        vertices[i].EndsStrip = nextStarts || vertices[i].HasEndFlag;
    }
    return vertices;
}

} // namespace

// Outside Welk the result has a list of vertices for each instance of each primitive: instance i
// of primitive p is at p * instances + i, in whatever order the threads ran. On Welk it has one
// list for each primitive, and `releases` stays untouched.
std::vector<std::vector<SGeometryVertex>>
RunGeometryKernel(const CKernelProgram& program, const CGeometryShader& shader, const Platform::SAdapterInfo& adapter,
                  std::span<const SGeometryPrimitive> primitives, bool rasterized, const SRunResources& resources,
                  std::vector<SGeometryInputRelease>* releases)
{
    std::vector<std::vector<SGeometryVertex>> results;
    if (adapter.Platform.Generation == Platform::Generation::Welk) {
        for (const SGeometryPrimitive& primitive : primitives) {
            results.push_back(RunWelkGeometryThread(program, shader, adapter, primitive, rasterized, resources));
        }
        return results;
    }
    // The instances of a primitive share its input entries, and all threads one URB.
    const auto mode = static_cast<GeometryDispatch>(program.Description().Geometry.DispatchMode);
    const uint32_t instances = std::max(shader.Description().InstanceCount, 1u);
    Gpu::CUrb urb;
    CGeometryFixedFunctions stage(urb);
    // Sized once and never grown, because the slots keep pointers to its elements.
    std::vector<std::vector<uint32_t>> inputs(primitives.size());
    struct SThread {
        std::vector<SGeometrySlot> Slots;
        uint32_t Round = 0;  // of the primitive's threads
        uint32_t Result = 0; // where its instances' vertices go
    };
    std::vector<SThread> threads;
    std::vector<SGeometrySlot> slots;
    uint32_t round = 0;
    for (uint32_t p = 0; p < primitives.size(); ++p) {
        if (program.Description().IncludesVertexHandles) {
            inputs[p] = AllocateInputEntries(urb, primitives[p], shader.Declarations().Inputs);
        }
        for (uint32_t instance = 0; instance < instances; ++instance) {
            slots.push_back({&primitives[p], instance, &inputs[p], kFirstCounter + p});
            // A thread takes two objects, and a leftover single one must still go out: at the end
            // of each primitive when the objects are instances of one primitive, else at the end
            // of all. Three instances thus make the threads {0, 1} and {2}.
            const bool isLastOfKind =
                instance + 1 == instances && (mode == GeometryDispatch::DualInstance || p + 1 == primitives.size());
            if (slots.size() == 2 || mode == GeometryDispatch::Single || isLastOfKind) {
                // A thread's results follow those of the thread built before it. This is settled
                // before the sort below, which changes the order of running but not the place of
                // the results.
                const auto result =
                    static_cast<uint32_t>(threads.empty() ? 0 : threads.back().Result + threads.back().Slots.size());
                threads.push_back({std::exchange(slots, {}), round++, result});
            }
        }
        // Numbers the threads afresh for each primitive, so that the sort interleaves them. For
        // pairs of primitives the number goes on counting, and the sort leaves their order alone.
        round = mode == GeometryDispatch::DualObject ? round : 0;
    }
    // The threads of several primitives run side by side, as the processor's do: the first of each primitive, then
    // the second, and so on. Objects of two primitives that share a thread run in order.
    std::ranges::stable_sort(threads, {}, &SThread::Round);
    results.resize(primitives.size() * instances);
    std::vector<uint32_t> lastThreads(primitives.size());
    for (SThread& thread : threads) {
        auto vertices = RunGeometryThread(program, shader, adapter, thread.Slots, rasterized, resources, urb, stage);
        for (uint32_t slot = 0; slot < vertices.size(); ++slot) {
            results[thread.Result + slot] = std::move(vertices[slot]);
            // The distance of the pointer from the start of the span is the primitive's number.
            // Later threads overwrite earlier ones, so what remains is the last thread that worked
            // on it.
            lastThreads[thread.Slots[slot].Primitive - primitives.data()] = stage.Thread;
        }
        ++stage.Thread;
    }
    // Reports only when the caller asked for it and the kernel reads its inputs through handles;
    // otherwise the list stays empty. New elements are appended to whatever the list already
    // holds.
    for (uint32_t p = 0; p < primitives.size() && releases && program.Description().IncludesVertexHandles; ++p) {
        SGeometryInputRelease& release = releases->emplace_back();
        for (const uint32_t handle : inputs[p]) {
            release.ReleasedBy.push_back(stage.ReleasedBy[handle]);
        }
        release.LastThread = lastThreads[p];
        release.Counter = urb.FindCounter(kSemaphoreHandle, kFirstCounter + p);
    }
    return results;
}

namespace {

// A group of threads that share one URB and run until each reaches a barrier or its end.
class CParallelGroup {
public:
    CParallelGroup(const CKernelProgram& program, const Platform::SAdapterInfo& adapter, const SRunResources& resources,
                   Gpu::IFixedFunctions& stage)
        : m_Kernel(adapter.Platform.Generation, CodeFrom(program, program.GetKernelOffset(0))),
          m_Bindings(program.Description().Bindings, resources, adapter.Platform.Generation),
          m_Functions({.Generation = adapter.Platform.Generation,
                       .Bindings = &m_Bindings,
                       .FixedFunctions = &stage,
                       .Urb = &Urb,
                       .Quirks = QuirksOf(adapter)})
    {
    }

    // The registers returned stay valid while more threads are added, since the deque does not
    // move its elements. All threads have to be added before Run, which gathers them into one
    // group.
    Gpu::CRegisters& AddThread()
    {
        Gpu::CThread& thread = m_Threads.emplace_back(
            m_Kernel, m_Functions,
            Gpu::SThreadSetup{.DispatchMask = 0xFF, .ChannelParallel = true, .ScratchSize = kScratchBytes});
        ClearHeader(thread.Registers());
        return thread.Registers();
    }

    void Run()
    {
        std::vector<Gpu::CThread*> group;
        for (Gpu::CThread& thread : m_Threads) {
            group.push_back(&thread);
        }
        Gpu::CThread::RunGroup(group);
    }

    SRunTrace Trace() const { return m_Bindings.Trace(); }

    Gpu::CUrb Urb;

private:
    Gpu::CKernel m_Kernel;
    CBindings m_Bindings;
    Gpu::CSharedFunctions m_Functions;
    std::deque<Gpu::CThread> m_Threads;
};

} // namespace

// Runs a patch with one thread for each instance of the hull kernel. All of them share the output
// entry and the entry of counters, and each knows its share of the work by its instance number
// alone.
SHullResult RunHullKernel(const CKernelProgram& program, const CHullShader& shader,
                          const Platform::SAdapterInfo& adapter, std::span<const Reference::Registers> controlPoints,
                          uint32_t patchId, const SRunResources& given)
{
    const SRunResources resources = WithMeasuringViews(shader, given);
    constexpr uint32_t kHandleDword = 0;
    constexpr uint32_t kPatchIdDword = 1;
    constexpr uint32_t kInstanceDword = 2;
    // The instance number begins one bit lower on the first Ryss: instance 2 adds 0x20000 there
    // and 0x40000 on the others.
    const uint32_t instanceShift = adapter.Platform.Generation == Platform::Generation::Ryss_0 ? 16 : 17;
    const SKernelDescription& description = program.Description();
    const SHullShaderDescription& hull = shader.Description();
    CVertexFixedFunctions stage;
    CParallelGroup group(program, adapter, resources, stage);
    stage.Urb = &group.Urb;
    const uint32_t output = group.Urb.Allocate(kEntryBytes);
    // The low bits of the header's instance dword name the entry of the patch's counters.
    const uint32_t counters = group.Urb.Allocate(kEntryBytes);
    // Control points too large for the payload stay in entries of their own, whose handles follow the header.
    std::vector<uint32_t> inputs;
    for (const Reference::Registers& point : controlPoints) {
        if (description.IncludesVertexHandles) {
            const std::vector<Gpu::SValue> dwords = InputEntry(point, shader.Bindings().InputSignature);
            inputs.push_back(group.Urb.Allocate(4 * static_cast<uint32_t>(dwords.size())));
            for (uint32_t dword = 0; dword < dwords.size(); ++dword) {
                group.Urb.Entry(inputs.back()).Store(4 * dword, dwords[dword]);
            }
        }
    }
    for (uint32_t instance = 0; instance < description.HullInstanceCount; ++instance) {
        Gpu::CRegisters& registers = group.AddThread();
        registers.Set(0, kHandleDword, {output});
        registers.Set(0, kPatchIdDword, {patchId});
        registers.Set(0, kInstanceDword, {counters | instance << instanceShift});
        for (uint32_t i = 0; i < inputs.size(); ++i) {
            registers.Set(1, i, {inputs[i]});
        }
        uint32_t reg = PushConstants(registers, description.DispatchStart, shader, description, resources);
        for (const Reference::Registers& point : controlPoints) {
            // Each control point takes one register for each row of the read window. When the
            // window is empty nothing is written and the register does not advance.
            PushInputVertex(registers, reg, 0, InputEntry(point, shader.Bindings().InputSignature), description, false);
            reg += description.UrbRead.Length;
        }
    }
    group.Run();
    SHullResult result;
    result.Trace = group.Trace();
    result.PatchCounter = group.Urb.FindCounter(counters, 0);
    for (const uint32_t input : inputs) {
        // A handle that no thread released gets a count of 0 from the map, so the result has one
        // number for each control point, in their order, when the points were passed by handle,
        // and is empty otherwise.
        result.InputReleases.push_back(stage.Releases[input]);
    }

    // The entry: a row of factors, the patch constants, and then each control point, all in whole rows.
    const auto rows = [](uint32_t registers) { return (registers + 1) / 2; };
    const uint32_t constantRows = rows(hull.PatchConstantSignature.GetTableSize());
    const uint32_t pointRows = rows(shader.Bindings().OutputSignature.GetTableSize());
    const Gpu::CTrackedMemory& entry = group.Urb.Entry(output);
    for (uint32_t dword = 0; dword < result.Factors.size(); ++dword) {
        if (const Gpu::SValue value = entry.Load(4 * dword); value.IsWritten()) {
            result.Factors[dword] = value.Dword();
        }
    }
    // Covers whole rows, the padding behind an odd register included, where a vector that was
    // never written stays empty. The layout is the one that PatchEntry builds for the domain
    // stage.
    for (uint32_t number = 0; number < 2 * constantRows; ++number) {
        result.Constants[number] = VectorOf(entry, kRowBytes + 16 * number);
    }
    result.ControlPoints.resize(hull.OutputControlPointCount);
    for (uint32_t point = 0; point < hull.OutputControlPointCount; ++point) {
        for (uint32_t number = 0; number < 2 * pointRows; ++number) {
            result.ControlPoints[point][number] =
                VectorOf(entry, kRowBytes * (1 + constantRows + point * pointRows) + 16 * number);
        }
    }
    return result;
}

// The value that a pixel kernel should see for an input at a lane, computed from the planes that
// PushAttributes hands to the thread. A constant input returns the first vertex's bits without any
// arithmetic.
Reference::Vector InputAt(const SPixelRun& run, const CShader& shader, uint32_t lane, uint32_t input)
{
    const SShaderRegisterDeclType& declaration = shader.Declarations().Inputs[input];
    Reference::Vector value = run.Vertices[0][input];
    if (declaration.Interpolation == InterpolationMode::Constant) {
        return value;
    }
    for (uint32_t component = 0; component < 4; ++component) {
        const auto at = [&](uint32_t vertex) { return std::bit_cast<float>(run.Vertices[vertex][input][component]); };
        const std::array<float, 2>& weights = run.Lanes[lane].Weights[ModeOf(declaration.Interpolation)];
        value[component] = std::bit_cast<uint32_t>(at(0) + weights[0] * (at(1) - at(0)) + weights[1] * (at(2) - at(0)));
    }
    const ComponentMask position = declaration.ComponentsOf(SystemValue::Position);
    const uint32_t quad = lane / kQuadLanes, within = lane % kQuadLanes;
    // The position is not interpolated but follows from the lane: lane 6 is in quad 1, second row,
    // first column, so its centre is at 2.5 and 1.5. Depth and w come from the run, and other
    // components of the same register keep their interpolated values.
    const float centre[] = {2.0f * quad + within % 2 + 0.5f, within / 2 + 0.5f, run.Lanes[lane].Depth,
                            run.Lanes[lane].W};
    for (uint32_t component = 0; component < 4; ++component) {
        if (HasComponent(position, component)) {
            value[component] = std::bit_cast<uint32_t>(centre[component]);
        }
    }
    return value;
}

// Moves the weights of a pixel's centre by an offset in pixels. In these runs a whole pixel
// changes a weight by 1/16, the first along x and the second along y: 0.375 and -0.125 move them
// by 0.0234375 and -0.0078125. The interpolator and EvaluateAt both come here, which keeps them
// equal.
std::array<float, 2> WeightsAt(const SPixelRun& run, uint32_t lane, bool isPerspective, float offsetX, float offsetY)
{
    constexpr uint32_t kCentres = 0, kCentresWithoutPerspective = 3;
    const std::array<float, 2>& centre = run.Lanes[lane].Weights[isPerspective ? kCentres : kCentresWithoutPerspective];
    return {centre[0] + offsetX / 16, centre[1] + offsetY / 16};
}

Reference::Vector EvaluateAt(const SPixelRun& run, const CShader& shader, uint32_t lane, uint32_t input,
                             Reference::Opcode opcode, const Reference::Vector& where)
{
    const InterpolationMode mode = shader.Declarations().Inputs[input].Interpolation;
    if (mode == InterpolationMode::Constant) {
        return run.Vertices[0][input];
    }
    const bool isPerspective =
        IsAnyOf(mode, InterpolationMode::Linear, InterpolationMode::LinearCentroid, InterpolationMode::LinearSample);
    // The offsets are the low four bits of x and y, with their sign.
    const auto sixteenths = [&](uint32_t axis) {
        // The shift up and back drops all but four bits and spreads the sign: 7 stays 7, 8 becomes
        // -8 and 15 becomes -1.
        return static_cast<float>(static_cast<int32_t>(where[axis] << 28) >> 28);
    };
    // The centre is the starting point, and it stays for any opcode that the branches below do not
    // name.
    std::array<float, 2> weights = WeightsAt(run, lane, isPerspective, 0, 0);
    if (opcode == Reference::Opcode::EvalCentroid) {
        weights = run.Lanes[lane].Weights[isPerspective ? 1 : 4];
    } else if (opcode == Reference::Opcode::EvalSnapped) {
        weights = WeightsAt(run, lane, isPerspective, sixteenths(0) / 16, sixteenths(1) / 16);
    } else if (opcode == Reference::Opcode::EvalSampleIndex) {
        // An index of 4 or more has no sample in the pattern and so evaluates at the centre.
        const Reference::Vector place = SamplePosition(kEvaluatedSamples, where[0]);
        weights = WeightsAt(run, lane, isPerspective, std::bit_cast<float>(place[0]), std::bit_cast<float>(place[1]));
    }
    Reference::Vector value;
    for (uint32_t component = 0; component < 4; ++component) {
        const auto at = [&](uint32_t vertex) { return std::bit_cast<float>(run.Vertices[vertex][input][component]); };
        value[component] = std::bit_cast<uint32_t>(at(0) + weights[0] * (at(1) - at(0)) + weights[1] * (at(2) - at(0)));
    }
    return value;
}

// Runs one thread with the lanes of the run, at most 32, on the kernel of the run's width. The
// shader must be a pixel shader, which the cast below takes for granted.
SPixelResult RunPixelKernel(const CKernelProgram& program, const CShader& shader, const Platform::SAdapterInfo& adapter,
                            const SPixelRun& run, const SRunResources& given)
{
    const SRunResources resources = WithMeasuringViews(shader, given);
    const Platform::Generation generation = adapter.Platform.Generation;
    const SKernelDescription& description = program.Description();
    const SPixelKernelVariant& variant = VariantOf(description.Pixel, run.Width);
    SPixelResult result;
    CTargetCollector targets(result, description.Bindings, static_cast<const CPixelShader&>(shader), run);
    Gpu::CKernel kernel(generation, CodeFrom(program, variant.StartOffset));
    CBindings bindings(description.Bindings, resources, generation);
    Gpu::CSharedFunctions functions(
        {.Generation = generation, .Bindings = &bindings, .FixedFunctions = &targets, .Quirks = QuirksOf(adapter)});
    uint32_t dispatch = 0;
    // Enables all lanes of the run, also those that are not live: helper pixels have to compute
    // for the derivatives of their quad. Which lanes are live is told by the mask in the payload.
    for (uint32_t lane = 0; lane < run.Lanes.size(); ++lane) {
        dispatch |= 1u << lane;
    }
    Gpu::CThread thread(kernel, functions, {.DispatchMask = dispatch, .ScratchSize = kScratchBytes});
    Gpu::CRegisters& registers = thread.Registers();
    ClearHeader(registers);
    PushPixels(registers, run, description.Pixel);
    // The constants begin at the register that the variant names, not where PushPixels stopped,
    // and the attributes follow them.
    PushAttributes(registers, PushConstants(registers, variant.DispatchStart, shader, description, resources), run,
                   shader);
    thread.Run();
    result.UnorderedBuffers = bindings.UnorderedBuffers();
    result.UnorderedCounters = bindings.UnorderedCounters();
    return result;
}

namespace {

// Welk's shared memory is one surface for the groups that run at once, each in the part of its slot. The group here
// takes a slot in the middle, and the other parts must stay as they were.
constexpr uint32_t kWelkSharedMemorySlots = 4;
constexpr uint32_t kWelkGroupSlot = 2;
constexpr uint8_t kOtherGroupsByte = 0xA5;
// The memory of which each thread has its own part is one surface for the threads that run at once. This thread takes
// a slot in the middle, and the other parts must stay as they were.
constexpr uint32_t kWelkThreadSlots = 4;
constexpr uint32_t kWelkThreadSlot = 1;
constexpr uint8_t kOtherThreadsByte = 0x5A;

// After the pushed constants: the dispatch register of group 0 with the channels that the walker filled, and the place
// of each channel in the group as words, x, y and z, for the flattened identifiers 0 to width - 1. The header gives the
// group its slot in the shared-memory surface.
void SetWelkComputePayload(Gpu::CRegisters& registers, const SKernelDescription& description, uint32_t channelMask)
{
    using namespace WelkComputePayload;
    const uint32_t dispatch = 1 + description.PushRegisterCount();
    const std::array<uint32_t, 3>& size = description.GroupSize;
    for (uint32_t dword = 0; dword < kRegisterDwords; ++dword) {
        registers.Set(dispatch, dword, {0});
    }
    for (uint32_t axis = 0; axis < size.size(); ++axis) {
        registers.Set(dispatch, kGroupSizeDword + axis, {size[axis]});
    }
    // The layout counts these fields in words, and registers are set by the dword, hence the
    // halving. The value goes into the low half and leaves the high one at 0.
    registers.Set(dispatch, kExecutionMaskWord / 2, {channelMask});
    registers.Set(dispatch, kSharedMemorySizeWord / 2, {description.SharedMemorySize});
    // Shifting by the zeros below the mask puts the slot at the lowest bit of its field.
    registers.Set(0, kSharedMemorySlotDword, {kWelkGroupSlot << std::countr_zero(kSharedMemorySlotMask)});
    registers.Set(0, kScratchHeaderDword, {kWelkThreadSlot << kScratchSlotShift});
    constexpr uint32_t kWordsPerDword = 2;
    for (uint32_t axis = 0; axis < kIdentifierRegisters; ++axis) {
        for (uint32_t dword = 0; dword < kRegisterDwords; ++dword) {
            uint32_t words = 0;
            for (uint32_t half = 0; half < kWordsPerDword; ++half) {
                const uint32_t lane = dword * kWordsPerDword + half;
                // Takes the flattened identifier apart: in a group of 4 by 2 by 2, lane 13 is x =
                // 13 % 4 = 1, y = 13 / 4 % 2 = 1 and z = 13 / 8 % 2 = 1. The maxima keep a size of
                // 0 from dividing by zero.
                const uint32_t below = axis == 0 ? 1 : axis == 1 ? size[0] : size[0] * size[1];
                const uint32_t place = lane / std::max(below, 1u) % std::max(size[axis], 1u);
                // Even lanes take the low word and odd lanes the high one, so a register holds one
                // axis for sixteen lanes. All sixteen are filled even when the kernel is narrower.
                words |= place << 16 * half;
            }
            registers.Set(dispatch + 1 + axis, dword, {words});
        }
    }
}

} // namespace

// Runs a single thread, the first of group 0, and gives the words of its views afterwards. It
// pushes no constants, and outside Welk it puts the identifiers right behind the header. A channel
// mask lets it run with some of the channels only.
std::map<uint32_t, std::vector<uint32_t>> RunComputeKernel(const CKernelProgram& program,
                                                           const Platform::SAdapterInfo& adapter,
                                                           const SRunResources& resources,
                                                           std::optional<uint32_t> channelMask)
{
    const SKernelDescription& description = program.Description();
    const uint32_t width = description.SimdWidth;
    const auto all = static_cast<uint32_t>(Plinth::LowBits(width));
    const uint32_t filled = channelMask.value_or(all);
    // A Welk thread starts with every channel of its width and finds those that were filled in its payload.
    const bool isWelk = adapter.Platform.Generation == Platform::Generation::Welk;
    // The kernels are numbered by width: 8, 16 and 32 give 0, 1 and 2.
    Gpu::CKernel kernel(adapter.Platform.Generation, CodeFrom(program, program.GetKernelOffset(width / 16)));
    CBindings bindings(description.Bindings, resources, adapter.Platform.Generation);
    CVertexFixedFunctions stage;
    // The group's shared memory, as large as a group may have.
    Gpu::CTrackedMemory shared(kGroupSharedBytes);
    Gpu::CSharedFunctions functions({.Generation = adapter.Platform.Generation,
                                     .Bindings = &bindings,
                                     .FixedFunctions = &stage,
                                     .SharedMemory = &shared,
                                     .Quirks = QuirksOf(adapter)});
    Gpu::CThread thread(kernel, functions, {.DispatchMask = isWelk ? all : filled, .ScratchSize = kScratchBytes});
    Gpu::CRegisters& registers = thread.Registers();
    ClearHeader(registers);
    const uint32_t sharedBytes = description.SharedMemorySize;
    // The surface is added after the thread was built but before it runs, which works because the
    // functions hold a pointer to the bindings. It stays null when the kernel uses no shared
    // memory, and that also guards the division in the check below.
    const std::vector<uint8_t>* welkShared =
        isWelk && sharedBytes != 0 ? &bindings.AddWelkBuffer(description.Bindings.SharedMemory,
                                                             kWelkSharedMemorySlots * sharedBytes, kOtherGroupsByte)
                                   : nullptr;
    const uint32_t threadBytes = description.ThreadMemorySize;
    const std::vector<uint8_t>* welkThreadMemory =
        isWelk && threadBytes != 0 ? &bindings.AddWelkBuffer(description.Bindings.ThreadMemory,
                                                             kWelkThreadSlots * threadBytes, kOtherThreadsByte)
                                   : nullptr;
    if (isWelk) {
        SetWelkComputePayload(registers, description, filled);
    } else {
        // The payload after the header: the flattened identifiers, one register for every eight channels.
        constexpr uint32_t kChannelsPerRegister = 8;
        for (uint32_t lane = 0; lane < width; ++lane) {
            registers.Set(1 + lane / kChannelsPerRegister, lane % kChannelsPerRegister, {lane});
        }
    }
    thread.Run();
    // Dividing by the size of a part gives the slot that a byte belongs to: with 64 bytes a group,
    // bytes 128 to 191 are slot 2, the group's own. A byte of any other slot must still hold the
    // fill.
    for (uint32_t byte = 0; welkShared && byte < welkShared->size(); ++byte) {
        if (byte / sharedBytes != kWelkGroupSlot && (*welkShared)[byte] != kOtherGroupsByte) {
            Gpu::Fail("byte %u of the shared-memory surface, outside the group's part, was written", byte);
        }
    }
    for (uint32_t byte = 0; welkThreadMemory && byte < welkThreadMemory->size(); ++byte) {
        if (byte / threadBytes != kWelkThreadSlot && (*welkThreadMemory)[byte] != kOtherThreadsByte) {
            Gpu::Fail("byte %u of the per-thread memory surface, outside the thread's part, was written", byte);
        }
    }
    return bindings.UnorderedBuffers();
}

namespace {

// The dwords of the header that hold the group's identifier, x, y and z; the register where the payload begins, after
// the header; and the unit of a group's shared memory.
constexpr uint32_t kGroupIdDwords[] = {1, 6, 7};
constexpr uint32_t kComputePayloadRegister = 1;
constexpr uint32_t kSharedMemoryUnit = 4096;

// The identifiers of a thread's channels as the state processor writes them after its pushed constants.
void PushThreadIds(Gpu::CRegisters& registers, uint32_t first, const CThreadIdWriter& ids, uint32_t thread,
                   uint32_t registerCount)
{
    // The writer fills a block of bytes in the layout that the kernel expects, with identifiers of
    // 16 or 32 bits, so the dwords are copied as they are and not interpreted.
    std::vector<std::byte> block(size_t{registerCount} * kRowBytes);
    ids.WriteThreadIds(thread, block);
    for (uint32_t dword = 0; dword < block.size() / 4; ++dword) {
        uint32_t value;
        std::memcpy(&value, &block[4 * dword], sizeof(value));
        registers.Set(first + dword / kRegisterDwords, dword % kRegisterDwords, {value});
    }
}

} // namespace

// Runs all groups of a dispatch one after the other, the threads of a group together so that they
// can meet at barriers. The views are shared by all groups and returned once at the end.
std::map<uint32_t, std::vector<uint32_t>> RunComputeGroups(const CKernelProgram& program, const CComputeShader& shader,
                                                           const Platform::SAdapterInfo& adapter,
                                                           const std::array<uint32_t, 3>& groups,
                                                           const SRunResources& given)
{
    const SRunResources resources = WithMeasuringViews(shader, given);
    const Platform::Generation generation = adapter.Platform.Generation;
    if (generation == Platform::Generation::Welk) {
        Gpu::Fail("a Welk runs its compute groups otherwise");
    }
    const SKernelDescription& description = program.Description();
    const SComputeShaderDescription& group = shader.Description();
    const uint32_t width = description.SimdWidth;
    // Without a declared size the group has no channels and hence no threads, and the views come
    // back unchanged.
    const auto [sizeX, sizeY, sizeZ] = group.ThreadGroupSize.value_or(std::array<uint32_t, 3>{});
    const uint32_t channels = sizeX * sizeY * sizeZ;
    const uint32_t threads = Plinth::DivideRoundingUp(channels, width);
    // A barrier opens once the announced number of threads has arrived. If the group had another
    // number, it would open too early or not at all, so the run stops before any thread starts.
    if (description.UsesBarrier && description.ThreadsPerGroup != threads) {
        Gpu::Fail("the barrier waits for %u threads, but a group has %u", description.ThreadsPerGroup, threads);
    }
    const uint32_t pushed = description.PushRegisterCount();
    // What a thread receives is its constants and then its identifiers, so the rest of its
    // registers are the identifiers'.
    const uint32_t idRegisters = description.PerThreadRegisterCount - pushed;
    const CThreadIdWriter ids(group, width, description.ThreadIdsAre16Bit);
    // The last thread takes the channels that remain: a group of 25 at width 16 has two threads,
    // the second with 9 lanes. When the division leaves nothing over, the last thread is full.
    const uint32_t lastLanes = channels % width != 0 ? channels % width : width;
    const uint32_t scratch = std::max(kScratchBytes, description.ScratchSize);
    std::optional<uint32_t> barrierRegister;
    if (description.UsesBarrier && description.BarrierValue != 0) {
        barrierRegister = description.BarrierValue;
    }

    Gpu::CKernel kernel(generation, CodeFrom(program, program.GetKernelOffset(width / 16)));
    // Built once for the whole dispatch, so that each group sees what earlier groups wrote to the
    // views, while the shared memory below starts anew with each group.
    CBindings bindings(description.Bindings, resources, generation);
    CVertexFixedFunctions stage;
    for (uint32_t z = 0; z < groups[2]; ++z) {
        for (uint32_t y = 0; y < groups[1]; ++y) {
            for (uint32_t x = 0; x < groups[0]; ++x) {
                Gpu::CTrackedMemory shared(Plinth::AlignUp(group.SharedMemorySize, kSharedMemoryUnit));
                Gpu::CSharedFunctions functions({.Generation = generation,
                                                 .Bindings = &bindings,
                                                 .FixedFunctions = &stage,
                                                 .SharedMemory = &shared,
                                                 .Quirks = QuirksOf(adapter)});
                // The group is run through pointers to its threads, so they live in a deque, which
                // does not move them as it grows.
                std::deque<Gpu::CThread> running;
                std::vector<Gpu::CThread*> members;
                for (uint32_t thread = 0; thread < threads; ++thread) {
                    const uint32_t lanes = thread + 1 == threads ? lastLanes : width;
                    Gpu::CThread& added = running.emplace_back(kernel, functions,
                                                               Gpu::SThreadSetup{
                                                                   .DispatchMask = Plinth::LowBits(lanes),
                                                                   .ScratchSize = scratch,
                                                                   .BarrierRegister = barrierRegister,
                                                               });
                    Gpu::CRegisters& registers = added.Registers();
                    ClearHeader(registers);
                    for (uint32_t axis = 0; const uint32_t id : {x, y, z}) {
                        registers.Set(0, kGroupIdDwords[axis++], {id});
                    }
                    const uint32_t first =
                        PushConstants(registers, kComputePayloadRegister, shader, description, resources);
                    // The identifiers differ from thread to thread and come right behind the
                    // constants, which are the same for all threads.
                    PushThreadIds(registers, first, ids, thread, idRegisters);
                    members.push_back(&added);
                }
                Gpu::CThread::RunGroup(members);
            }
        }
    }
    return bindings.UnorderedBuffers();
}

namespace {

// Direct3D's video colour spaces: the luma from 16/256 up, scaled to the full range, and the chroma about its middle.
Reference::Vector ColorOfYUV(const Reference::Vector& texel, bool isBT709)
{
    const auto at = [&](uint32_t channel) { return double{std::bit_cast<float>(texel[channel])}; };
    // The texel holds Cr in red, luma in green and Cb in blue. A texel of 0.5 in all three has no
    // chroma and a luma of 1.164 * 0.4375, a grey of about 0.509. Alpha passes through unchanged.
    const double cr = at(0) - 0.5, luma = 1.164 * (at(1) - 0.0625), cb = at(2) - 0.5;
    const double red = luma + (isBT709 ? 1.793 : 1.596) * cr;
    const double green = luma - (isBT709 ? 0.213 : 0.392) * cb - (isBT709 ? 0.533 : 0.813) * cr;
    const double blue = luma + (isBT709 ? 2.112 : 2.018) * cb;
    const auto saturated = [](double value) {
        return std::bit_cast<uint32_t>(static_cast<float>(std::clamp(value, 0.0, 1.0)));
    };
    return {saturated(red), saturated(green), saturated(blue), texel[3]};
}

} // namespace

// The words of one element of a typed view, for reading and writing alike. It is empty when the
// slot has no view or the element does not fit in whole, and callers treat that as an access out
// of bounds.
std::span<uint32_t> CTexelTextures::TypedElement(uint32_t slot, uint32_t element)
{
    const auto found = m_TypedViews.find(slot);
    if (found == m_TypedViews.end()) {
        return {};
    }
    const RunFormat format = found->second.Format;
    const uint32_t channels = format == RunFormat::R32Float || format == RunFormat::R32Uint ? 1 : 4;
    std::vector<uint32_t>& words = found->second.Words;
    // The product is taken in 64 bits: in 32 bits, element 0x40000000 with 4 channels would wrap
    // to 0 and pass for the first element.
    if (uint64_t{element} * channels + channels > words.size()) {
        return {};
    }
    return std::span(words).subspan(size_t{element} * channels, channels);
}

void CTexelTextures::Write(uint32_t slot, const Reference::Vector& address, const Reference::Vector& value)
{
    const std::span<uint32_t> element = TypedElement(slot, address[0]);
    // Copies as many channels as the format has, one or four. Out of bounds the element is empty,
    // so the write is dropped.
    std::copy_n(value.begin(), element.size(), element.begin());
}

Reference::Vector CTexelTextures::Read(const Reference::STextureRequest& request)
{
    using Reference::Opcode;
    if (request.File == Reference::OperandType::UnorderedView) {
        const std::span<const uint32_t> element = TypedElement(request.Slot, request.Address[0]);
        if (element.empty()) {
            return {};
        }
        const RunFormat format = m_TypedViews.at(request.Slot).Format;
        const bool isInteger = format == RunFormat::R32Uint || format == RunFormat::R32G32B32A32Uint;
        // Channels that the format lacks read as 0, and alpha as 1, an integer or a float like the
        // format. An element out of bounds is different: it returned above with zeros in all four
        // channels.
        Reference::Vector texel = {0, 0, 0, isInteger ? 1 : std::bit_cast<uint32_t>(1.0f)};
        std::copy(element.begin(), element.end(), texel.begin());
        return texel;
    }
    const auto found = m_Textures.find(request.Slot);
    if (found == m_Textures.end()) {
        return {};
    }
    const Reference::Vector texel = Sample(request, found->second);
    const auto yuv = m_YUVSamplers.find(request.Sampler);
    // The conversion belongs to filtered samples alone. Loads, gathers and comparisons get the
    // stored channels even when their sampler is one of these.
    const bool converts = yuv != m_YUVSamplers.end() &&
                          IsAnyOf(request.Operation, Opcode::Sample, Opcode::SampleB, Opcode::SampleL, Opcode::SampleD);
    return converts ? ColorOfYUV(texel, yuv->second) : texel;
}

// Computes what a request should return from TexelAt and the texture's shape alone, without
// touching a surface. Queries and loads return early; what follows picks in turn the face, the
// level, the slice and the texel.
Reference::Vector CTexelTextures::Sample(const Reference::STextureRequest& request, const SRunTexture& texture) const
{
    using Reference::Opcode;
    const uint32_t coordinates = CoordinateCount(texture.Type);
    const bool isVolume = texture.Type == Gpu::SurfaceType::Texture3D;
    const bool isBuffer = texture.Type == Gpu::SurfaceType::Buffer;
    if (request.Operation == Opcode::SampleInfo) {
        return {texture.Samples, 0, 0, 0};
    }
    if (request.Operation == Opcode::BufInfo) {
        return {texture.Width, texture.Width, texture.Width, texture.Width};
    }
    if (request.Operation == Opcode::SamplePos) {
        return SamplePosition(texture.Samples, request.Sample);
    }
    if (request.Operation == Opcode::ResInfo) {
        const uint32_t level = request.Address[0];
        // A level that does not exist has sizes of 0, but the number of levels is still reported.
        if (level >= texture.Levels) {
            return {0, 0, 0, texture.Levels};
        }
        Reference::Vector sizes = {LevelSize(texture.Width, level), LevelSize(texture.Height, level), 0,
                                   texture.Levels};
        // The depth of a volume, else the length of an array: in whole cubes for a cube array.
        const bool isCube = texture.Type == Gpu::SurfaceType::Cube;
        // The array length goes right behind the coordinates: a 1D array of 5 gives {width, 5, 0,
        // levels}, a 2D array has it in the third component. A texture that is not an array gets 0
        // there, which also clears the height that a 1D texture was given above.
        sizes[isVolume || isCube ? 2 : coordinates] = isVolume          ? SlicesAt(texture, level)
                                                      : texture.Arrayed ? texture.Depth
                                                                        : 0;
        return sizes;
    }
    const uint32_t sizes[] = {texture.Width, texture.Height, texture.Depth};
    if (request.Operation == Opcode::Lod) {
        return LevelOfDetail(request, sizes, isVolume ? 3 : coordinates, texture.Levels);
    }
    if (request.Operation == Opcode::Ld || request.Operation == Opcode::LdMs) {
        const bool isMultisampled = request.Operation == Opcode::LdMs;
        const uint32_t level = isBuffer || isMultisampled ? 0 : request.Address[3];
        const uint32_t sample = isMultisampled ? request.Sample : 0;
        if (sample >= texture.Samples) {
            return {};
        }
        std::array<uint32_t, 3> at = {};
        for (uint32_t axis = 0; axis < coordinates; ++axis) {
            // A negative offset wraps in unsigned arithmetic: address 0 with offset -1 becomes
            // 0xFFFFFFFF, which the bounds check below rejects like any other texel outside.
            at[axis] = request.Address[axis] + static_cast<uint32_t>(request.Offset[axis]);
        }
        const uint32_t slice = isVolume ? at[2] : texture.Arrayed ? request.Address[coordinates] : 0;
        // The level is compared first, because LevelSize shifts by it and an arbitrary number from
        // the shader could be 32 or more. Out of bounds a load gives zeros; it is never clamped to
        // the edge as a sample is.
        if (level >= texture.Levels || at[0] >= LevelSize(sizes[0], level) || at[1] >= LevelSize(sizes[1], level) ||
            slice >= SlicesAt(texture, level)) {
            return {};
        }
        return TexelAt(texture, at[0], at[1], slice, level, sample);
    }
    std::array<float, 4> address;
    for (uint32_t axis = 0; axis < 4; ++axis) {
        address[axis] = std::bit_cast<float>(request.Address[axis]);
    }
    uint32_t face = 0;
    if (texture.Type == Gpu::SurfaceType::Cube) {
        const auto [found, onFace] = FaceOf(address[0], address[1], address[2]);
        face = found;
        // Maps the face from -1 to 1 onto 0 to 1, as for a 2D texture. The fourth component stays,
        // since it holds the index of a cube array.
        address = {(onFace[0] + 1) / 2, (onFace[1] + 1) / 2, 0, address[3]};
    }
    const auto coordinate = [&](uint32_t axis) { return address[axis]; };
    // The nearest level that the sampler allows: the one asked for, else the one of the gradients, and the bias; a cube
    // takes its first level.
    float lod = 0;
    if (request.Operation == Opcode::SampleL) {
        lod = request.Level;
    } else if (IsAnyOf(request.Operation, Opcode::Sample, Opcode::SampleB, Opcode::SampleC, Opcode::SampleD) &&
               texture.Type != Gpu::SurfaceType::Cube) {
        // Takes the level before clamping, so that the bias is added first: a level of -1 with a
        // bias of 1 gives 0, while clamping first would give 1.
        lod = std::bit_cast<float>(LevelOfDetail(request, sizes, isVolume ? 3 : coordinates, texture.Levels)[1]) +
              (request.Operation == Opcode::SampleB ? request.Level : 0);
    }
    lod = std::isnan(lod) ? 0 : std::clamp(lod, 0.0f, static_cast<float>(texture.Levels - 1));
    // Rounds to the nearest level, with halves going up: 1.4 gives 1 and 1.5 gives 2. Operations
    // that neither branch names stay at level 0.
    const auto level = static_cast<uint32_t>(lod + 0.5f);
    const auto sizeAt = [&](uint32_t axis) { return static_cast<int32_t>(LevelSize(sizes[axis], level)); };
    // Coordinates snap to 1/256 of a texel.
    const auto texelOf = [&](uint32_t axis, double shift) {
        // Rounding comes before the floor, so a coordinate just short of an edge counts as on it:
        // 0.24999 of 16 texels is 3.99984, which snaps to 4 and gives texel 4 instead of 3. The
        // offset is in whole texels and is added after the floor.
        const double texels = std::nearbyint(double{coordinate(axis)} * sizeAt(axis) * 256) / 256;
        return static_cast<int32_t>(std::floor(texels + shift)) + request.Offset[axis];
    };
    const auto clamped = [&](uint32_t axis, int32_t texel) {
        // Addresses outside the texture take the nearest edge texel. Callers add their neighbour
        // steps before clamping, so at the border both neighbours may be the same texel.
        return static_cast<uint32_t>(std::clamp(texel, 0, sizeAt(axis) - 1));
    };
    uint32_t slice = 0;
    if (texture.Arrayed) {
        // The array index rounds to the nearest slice instead of being cut off, after it is
        // clamped to the array.
        slice = static_cast<uint32_t>(
            std::nearbyint(std::clamp(coordinate(coordinates), 0.0f, static_cast<float>(texture.Depth - 1))));
    }
    if (texture.Type == Gpu::SurfaceType::Cube) {
        // Faces lie one after another within each cube: face 4 of cube 2 is slice 6 * 2 + 4 = 16.
        slice = kCubeFaces * slice + face;
    }
    const bool compares =
        IsAnyOf(request.Operation, Opcode::SampleC, Opcode::SampleCLz, Opcode::Gather4C, Opcode::Gather4PoC);
    // The comparison sampler passes where the reference is at most the texel's red.
    const auto compared = [&](uint32_t texel) {
        return std::bit_cast<uint32_t>(request.Reference <= std::bit_cast<float>(texel) ? 1.0f : 0.0f);
    };
    if (IsAnyOf(request.Operation, Opcode::Gather4, Opcode::Gather4Po, Opcode::Gather4C, Opcode::Gather4PoC)) {
        // The shift by half a texel finds the upper left of the four texels whose centres surround
        // the address; x and y then step to the others. Comparisons always look at red, other
        // gathers at the requested channel.
        const auto tap = [&](int32_t x, int32_t y) {
            const Gpu::Texel texel =
                TexelAt(texture, clamped(0, texelOf(0, -0.5) + x), clamped(1, texelOf(1, -0.5) + y), slice, level);
            return compares ? compared(texel[0]) : texel[request.Channel];
        };
        // The four results go round from the lower left: lower left, lower right, upper right,
        // upper left.
        return {tap(0, 1), tap(1, 1), tap(1, 0), tap(0, 0)};
    }
    if (compares && request.Sampler == m_BilinearComparisonSampler && texture.Type == Gpu::SurfaceType::Texture2D &&
        !texture.Arrayed) {
        // Each of the four texels around the address weighs by how near its centre lies.
        const auto weight = [&](uint32_t axis) {
            // Measures from texel centres: 0.3 of 4 texels is 1.2, less the half 0.7, so the
            // right-hand texels weigh 0.7 and the left-hand ones 0.3.
            const double texels = double{coordinate(axis)} * sizeAt(axis) - 0.5;
            return texels - std::floor(texels);
        };
        const auto passes = [&](int32_t x, int32_t y) {
            const Gpu::Texel texel =
                TexelAt(texture, clamped(0, texelOf(0, -0.5) + x), clamped(1, texelOf(1, -0.5) + y), slice, level);
            return double{std::bit_cast<float>(compared(texel[0]))};
        };
        const double across = weight(0), down = weight(1);
        // Each texel is compared first and the outcomes, 0 or 1, are blended, so the result is the
        // weighted share of texels that pass. Blending the texels before one comparison would give
        // only 0 or 1.
        const double top = std::lerp(passes(0, 0), passes(1, 0), across);
        const double bottom = std::lerp(passes(0, 1), passes(1, 1), across);
        const auto blended = std::bit_cast<uint32_t>(static_cast<float>(std::lerp(top, bottom, down)));
        return {blended, blended, blended, blended};
    }
    const uint32_t y = coordinates > 1 ? clamped(1, texelOf(1, 0)) : 0;
    const Gpu::Texel texel =
        TexelAt(texture, clamped(0, texelOf(0, 0)), y, isVolume ? clamped(2, texelOf(2, 0)) : slice, level);
    if (compares) {
        const uint32_t result = compared(texel[0]);
        return {result, result, result, result};
    }
    return texel;
}

std::string ToString(const RunVector& value)
{
    // Prints each component in hexadecimal without a prefix, with a space before it, and names
    // those that were never written, so that a failure message shows them apart from zeros.
    std::ostringstream text;
    text << std::hex;
    for (const std::optional<uint32_t>& component : value) {
        text << ' ';
        if (component) {
            text << *component;
        } else {
            text << "unwritten";
        }
    }
    return text.str();
}

} // namespace Tests
