#pragma once

#include <cstdint>

#include "host/gpu/generation.h"

namespace Host::Gpu {

// In the order of the pipeline, which is also the order of the commands that exist once for each stage.
enum class Stage : uint8_t { Vertex, Hull, Domain, Geometry, Pixel, Compute };

inline constexpr uint32_t kStageCount = 6;

const char* NameOf(Stage stage);

// clang-format off
enum class Command : uint8_t {
    // Carried out at once.
    NoOperation, BatchEnd, Predicate, LoadImmediate, LoadRegister, StoreRegister, StoreValue, PerformanceReport,
    PipeControl, Primitive, Walker,

    // State that the model takes apart when it arrives.
    StateBase, VertexBuffers, StreamedVertexIndex, StreamOutputBuffer,
    WelkBindingTables, WelkSamplers, WelkViewports, WelkOutputMerger,
    BindingTable, Samplers, BlendPointer, DepthStencilPointer, ColorCalculatorPointer, ClipViewportPointer,
    DepthRangePointer, ScissorPointer,

    // State that it holds as it is.
    PipelineSelect, TopologyFilter, Statistics, IndexBuffer, VertexElements, WelkUrb, Urb, PushAllocation, Constants,
    VertexStage, HullStage, Tessellator, DomainStage, GeometryStage, StreamOutput, StreamOutputDeclaration,
    Clip, Setup, AttributeSetup, PixelDispatch, PixelStage, Multisample, SampleMask, DrawingRectangle,
    DepthBuffer, StencilBuffer, HierarchicalDepthBuffer, ClearParameters, SystemInstructionPointer,
    LineParameters, LineStipple, StippleOffset, StipplePattern, Palette, TextFilter, MediaFrontEnd, PayloadLoad,
    DescriptorLoad,
};
// clang-format on

inline constexpr uint32_t kCommandCount = static_cast<uint32_t>(Command::DescriptorLoad) + 1; // the last above

// What stands in front of a command to name its memory.
enum class Tag : uint8_t {
    None,
    Address, // allocation and offset
    Range,   // allocation, size and offset
    Ranges,  // one for each entry
    Bases,   // three allocations
};

struct SCommandFormat {
    uint16_t Code; // the upper half of the header
    uint8_t Generations;
    Command Kind;
    const char* Name;
    uint32_t Dwords;
    Tag Addresses = Tag::None;
    uint32_t EntryDwords = 0;    // of a command that goes on with a list
    Stage Owner = Stage::Vertex; // of a command that exists once for each stage
};

const char* NameOf(Command kind, Stage stage);

// The upper half of a header, without the bit that marks a tag.
uint16_t CodeOf(uint32_t header);

// Faults on a command that the generation does not have.
const SCommandFormat& FindCommand(Generation generation, uint32_t header);

// The command's length in dwords. Faults if the header gives one that the command cannot have.
uint32_t CheckedLength(const SCommandFormat& format, uint32_t header);

} // namespace Host::Gpu
