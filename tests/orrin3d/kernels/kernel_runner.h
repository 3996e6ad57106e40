#pragma once

#include "host/gpu/surfaces/surface.h"
#include "host/shader/interpreter.h"
#include "orrin3d/kernels/kernel_program.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/domain_shader.h"
#include "orrin3d/shaders/geometry_shader.h"
#include "orrin3d/shaders/hull_shader.h"

#include <map>
#include <optional>

namespace Tests {

namespace Reference = Host::Shader;

// What a thread left behind: a component is empty where the kernel never wrote it.
using RunVector = std::array<std::optional<uint32_t>, 4>;
using RunRegisters = std::array<RunVector, 32>;

// The constant buffers that the stage has bound, by slot, as vectors of four words. A kernel receives them as the
// state processor would give them: pushed into its payload where its shader says so, else through its binding table.
struct SRunTexture {
    Host::Gpu::SurfaceType Type = Host::Gpu::SurfaceType::Texture2D;
    uint32_t Width = 4;
    uint32_t Height = 1;
    uint32_t Depth = 1; // the elements of an array, or the slices of a volume
    uint32_t Levels = 1;
    bool Arrayed = false;
    uint32_t Samples = 1;
    float Scale = 1; // of every texel's values
};

// Every sampler takes the nearest texel and level; this one also compares with less-equal.
inline constexpr uint32_t kComparisonSampler = 1;

// The formats of typed views that the runner binds: those whose channels are whole dwords, by their codes in surface
// states.
enum class RunFormat : uint32_t { R32G32B32A32Float = 0, R32G32B32A32Uint = 2, R32Float = 216, R32Uint = 215 };

// A typed view of a buffer: its elements one after another, each of the format's channels.
struct SRunTypedBuffer {
    RunFormat Format = RunFormat::R32Uint;
    std::vector<uint32_t> Words;
};

struct SRunResources {
    std::map<uint32_t, std::vector<Reference::Vector>> ConstantBuffers;
    std::map<uint32_t, SRunTexture> Textures; // read through samplers that take the nearest texel and level
    std::map<uint32_t, std::vector<uint32_t>> UnorderedBuffers; // raw views, by slot
    std::map<uint32_t, uint32_t> UnorderedStrides;              // of those that are structured views instead
    std::map<uint32_t, uint32_t> UnorderedCounters;             // the hidden counters of structured views, by slot
    std::map<uint32_t, SRunTypedBuffer> TypedUnorderedBuffers;  // by slot, beside the raw and structured ones
    std::map<uint32_t, std::vector<uint32_t>> Buffers;          // raw shader-resource views, by slot
    std::map<uint32_t, uint32_t> BufferStrides;                 // of those that are structured views instead
    // The samplers whose textures hold Cr, Y, Cb and alpha, which the pixel kernel converts into colours: in BT.709's
    // proportions where true, else in BT.601's. The kernel learns it from its key.
    std::map<uint32_t, bool> YUVSamplers;
    // The sampler of a 2D texture whose comparisons the pixel kernel blends between the four texels around the address,
    // as a bilinear filter does, where its key asks it to compare in the shader.
    std::optional<uint32_t> BilinearComparisonSampler;
    // Of a traced kernel: the records that its buffer has room for, of eight dwords each.
    uint32_t TraceSlots = 0;
};

// What a traced kernel left: the counter of the slots that its threads claimed, and the records in them.
struct SRunTrace {
    uint32_t Claimed = 0;
    std::vector<uint32_t> Records;
};

// The reference's view of the same textures. Every texel holds four floats that tell where it lies.
class CTexelTextures final : public Reference::ITextures {
public:
    explicit CTexelTextures(const SRunResources& resources)
        : m_Textures(resources.Textures), m_YUVSamplers(resources.YUVSamplers),
          m_BilinearComparisonSampler(resources.BilinearComparisonSampler),
          m_TypedViews(resources.TypedUnorderedBuffers)
    {
    }

    // Typed views answer as Direct3D has it: the format's channels, 0 for those it lacks and 1 for a missing alpha,
    // and zeros outside the view, whose stores are dropped. Every view here is a buffer, addressed by element.
    Reference::Vector Read(const Reference::STextureRequest& request) override;
    void Write(uint32_t slot, const Reference::Vector& address, const Reference::Vector& value) override;

    // What the typed views hold after the writes.
    const std::map<uint32_t, SRunTypedBuffer>& TypedViews() const { return m_TypedViews; }

private:
    Reference::Vector Sample(const Reference::STextureRequest& request, const SRunTexture& texture) const;
    // The channels of the element, or none outside the view.
    std::span<uint32_t> TypedElement(uint32_t slot, uint32_t element);

    std::map<uint32_t, SRunTexture> m_Textures;
    std::map<uint32_t, bool> m_YUVSamplers;
    std::optional<uint32_t> m_BilinearComparisonSampler;
    std::map<uint32_t, SRunTypedBuffer> m_TypedViews;
};

// Runs the vertex kernel of a program on the model of the processor for one or two vertices in one thread. The shader's
// inputs v0, v1, ... are the vertex-fetch elements in order. Returns the outputs by register number.
std::vector<RunRegisters> RunVertexKernel(const Orrin3D::CKernelProgram& program, const Orrin3D::CShader& shader,
                                          const Platform::SAdapterInfo& adapter,
                                          std::span<const Reference::Registers> inputs,
                                          const SRunResources& resources = {});

// Runs the domain kernel of a program for one or two points of one patch in one thread. The patch's entry is laid out
// as the hull stage leaves it. Returns the outputs of each point by register number.
std::vector<RunRegisters> RunDomainKernel(const Orrin3D::CKernelProgram& program, const Orrin3D::CDomainShader& shader,
                                          const Platform::SAdapterInfo& adapter, const Reference::SPatch& patch,
                                          uint32_t patchId, std::span<const Reference::Vector> points,
                                          const SRunResources& resources = {});

// What the threads of a patch left in its entry: the eight dwords of tessellation factors in its header, the patch
// constants and the output control points, by register number.
struct SHullResult {
    std::array<std::optional<uint32_t>, 8> Factors = {};
    RunRegisters Constants = {};
    std::vector<RunRegisters> ControlPoints;
    SRunTrace Trace;
    // What the threads left in the first URB counter of the entry that the header names; nothing where none counted.
    std::optional<uint32_t> PatchCounter;
    // Of input control points that the threads read through their handles: how often each entry was given back.
    std::vector<uint32_t> InputReleases;
};

// Runs the hull kernel of a program for one patch, with as many threads as its description asks for. The control
// points are the entries of the vertex stage's vertices.
SHullResult RunHullKernel(const Orrin3D::CKernelProgram& program, const Orrin3D::CHullShader& shader,
                          const Platform::SAdapterInfo& adapter, std::span<const Reference::Registers> controlPoints,
                          uint32_t patchId, const SRunResources& resources = {});

// One vertex that a geometry thread left in its output entry. Outputs are by register number, and only the declared
// ones are there.
struct SGeometryVertex {
    uint32_t Stream = 0;
    bool EndsStrip = false;  // its cut bit
    bool HasEndFlag = false; // Welk: the control word it was written with ends its strip itself
    std::array<RunVector, 4> Header = {};
    RunRegisters Outputs = {};
};

struct SGeometryPrimitive {
    std::vector<Reference::Registers> Vertices;
    uint32_t Id = 0;
};

// What the threads of a primitive did with its input entries, where the kernel reads them itself. Threads are counted
// from 0 over the whole run.
struct SGeometryInputRelease {
    std::vector<std::vector<uint32_t>> ReleasedBy; // of each input vertex: the threads that gave its entry back
    uint32_t LastThread = 0;                       // that ran an instance of the primitive
    std::optional<uint32_t> Counter;               // what the threads left in the primitive's counter, if any
};

// Runs a geometry kernel of a program after Welk on the processor model for each instance of each primitive, one or two
// objects to a thread as the kernel's dispatch mode has it, on one URB. `rasterized` chooses the kernel whose vertices
// have a header. Gives the vertices of each instance of each primitive in turn, and in `releases` what became of each
// primitive's input entries.
std::vector<std::vector<SGeometryVertex>> RunGeometryKernel(const Orrin3D::CKernelProgram& program,
                                                            const Orrin3D::CGeometryShader& shader,
                                                            const Platform::SAdapterInfo& adapter,
                                                            std::span<const SGeometryPrimitive> primitives,
                                                            bool rasterized, const SRunResources& resources = {},
                                                            std::vector<SGeometryInputRelease>* releases = nullptr);

// The barycentric coordinates of a lane: at the centre, the centroid and the sample, with perspective and then
// without, as the payload orders them.
inline constexpr uint32_t kBarycentricModes = 6;

struct SPixelLane {
    bool IsLive = true;
    std::array<std::array<float, 2>, kBarycentricModes> Weights = {}; // of the second and third vertex
    float Depth = 0;                                                  // rasterised, and z of the position
    float W = 1;                                                      // of the position
};

struct SPixelRun {
    uint32_t Width = 8;            // the kernel variant
    std::vector<SPixelLane> Lanes; // at most Width; those beyond are not dispatched
    // The values of each input component at the three vertices of the triangle.
    std::array<Reference::Registers, 3> Vertices = {};
};

struct SPixelResult {
    std::array<RunRegisters, 32> Targets = {}; // by lane
    std::array<bool, 32> Written = {};         // a lane that some target write covered
    std::array<std::optional<uint32_t>, 32> Depth = {};
    std::array<std::optional<uint32_t>, 32> Coverage = {};
    std::map<uint32_t, std::vector<uint32_t>> UnorderedBuffers; // as the thread left them, typed ones among them
    std::map<uint32_t, uint32_t> UnorderedCounters;
};

// The value that an input takes at a lane: the pixel's centre for the position, else what the plane of the attribute
// gives there.
Reference::Vector InputAt(const SPixelRun& run, const Orrin3D::CShader& shader, uint32_t lane, uint32_t input);

// The weights of a lane away from its centre, by a number of pixels: each grows by a sixteenth a pixel along its own
// axis. eval_sample_index finds the samples of Direct3D's standard pattern of four.
std::array<float, 2> WeightsAt(const SPixelRun& run, uint32_t lane, bool isPerspective, float offsetX, float offsetY);

// What an eval_ opcode gives at a lane: `where` holds the sixteenths of eval_snapped or the sample of
// eval_sample_index.
Reference::Vector EvaluateAt(const SPixelRun& run, const Orrin3D::CShader& shader, uint32_t lane, uint32_t input,
                             Reference::Opcode opcode, const Reference::Vector& where);

// Runs one thread of the pixel kernel of the width asked for, over lanes that lie in 2 by 2 quads from the origin.
SPixelResult RunPixelKernel(const Orrin3D::CKernelProgram& program, const Orrin3D::CShader& shader,
                            const Platform::SAdapterInfo& adapter, const SPixelRun& run,
                            const SRunResources& resources = {});

// Runs the first thread of one group of a compute kernel that reads no constants: its channels are the threads of the
// group with the flattened identifiers 0 to width - 1, and the group is group 0. The walker fills the channels of
// `channelMask`, or all of the width without one. Returns the raw views as the thread left them.
std::map<uint32_t, std::vector<uint32_t>> RunComputeKernel(const Orrin3D::CKernelProgram& program,
                                                           const Platform::SAdapterInfo& adapter,
                                                           const SRunResources& resources,
                                                           std::optional<uint32_t> channelMask = std::nullopt);

// Runs every group of a dispatch of `groups` through a compute kernel after Welk, as the walker and the state processor
// have it: a group's channels fill its threads in the order of their flattened identifiers, each thread takes the
// group's identifier in its header and then the pushed constants and the identifiers of its channels, and the threads
// of a group share memory of their own and run until each reaches a barrier or its end. Returns the raw and structured
// views as the last group left them.
std::map<uint32_t, std::vector<uint32_t>> RunComputeGroups(const Orrin3D::CKernelProgram& program,
                                                           const Orrin3D::CComputeShader& shader,
                                                           const Platform::SAdapterInfo& adapter,
                                                           const std::array<uint32_t, 3>& groups,
                                                           const SRunResources& resources = {});

// The component as the kernel left it, or an empty word in a failure's message.
std::string ToString(const RunVector& value);

} // namespace Tests
