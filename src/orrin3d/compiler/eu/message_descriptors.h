#pragma once

#include "orrin3d/compiler/eu/instruction.h"

namespace Orrin3D {

// What every descriptor says about its message. Lengths are in registers, the header included.
struct SMessageFrame {
    uint32_t MessageLength = 0;
    uint32_t ResponseLength = 0;
    bool Header = false;
    bool EndOfThread = false;
};

namespace DescriptorField {
constexpr SField BindingTableIndex = Bits(0, 7, 0);
constexpr SField SamplerIndex = Bits(0, 11, 8);
constexpr SField RyssDataPortType = Bits(0, 17, 14);
constexpr SField Header = Bit(0, 19);
constexpr SField ResponseLength = Bits(0, 24, 20);
constexpr SField MessageLength = Bits(0, 28, 25);
constexpr SField EndOfThread = Bit(0, 31);
} // namespace DescriptorField

// Operations of the data port. Each generation maps them to message types of its own and lacks some.
enum class DataPortRead : uint32_t {
    OWordBlock,
    OWordDualBlock,
    MediaBlock,
    DwordScattered,
    RenderTargetUnorm,
    LoopFilter,
    UnalignedOWordBlock,
    ByteScattered,
    UntypedSurface,
    TypedSurface,
};

enum class DataPortWrite : uint32_t {
    OWordBlock,
    OWordDualBlock,
    MediaBlock,
    DwordScattered,
    RenderTarget,
    StreamedVertexBuffer,
    RenderTargetUnorm,
    FlushRenderCache,
    ByteScattered,
    UntypedSurface,
    TypedSurface,
    UntypedAtomic,
    TypedAtomic,
    MemoryFence,
    CounterAtomic,
    CounterAtomic4x2,
    UntypedAtomic4x2,
    TypedAtomic4x2,
    DwordScatteredAtomic, // Welk's
};

// Bits of the message control of the untyped surface messages, above their four of disabled channels (reads and
// writes) or of the atomic operation.
inline constexpr uint32_t kUntypedSimd16 = 0x10;
inline constexpr uint32_t kUntypedSimd8 = 0x20;
inline constexpr uint32_t kAtomicSimd8 = 0x10;
inline constexpr uint32_t kAtomicAnswers = 0x20;

enum class SamplerSimdMode : uint32_t { Simd4x2, Simd8, Simd16, Simd32 };

enum class SamplerMessage : uint32_t {
    Sample = 0,
    SampleBias = 1,
    SampleLod = 2,
    SampleCompare = 3,
    SampleGradient = 4,
    SampleBiasCompare = 5,
    SampleLodCompare = 6,
    Load = 7,
    Gather4 = 8,
    Lod = 9,
    ResourceInfo = 10,
    SampleInfo = 11,
    SampleKillPixel = 12,
    Gather4Compare = 16,
    Gather4Offset = 17,
    Gather4OffsetCompare = 18,
    SampleGradientCompare = 20,
    LoadMcs = 29,
    Load2DMultisampled = 30,
    Load2DSampleSlice = 31,
};

enum class UrbOpcode : uint32_t { WriteHWord, WriteOWord, ReadHWord, ReadOWord, AtomicMove, AtomicIncrement };

struct SUrbAccess {
    UrbOpcode Opcode;
    uint32_t GlobalOffset = 0;
    bool Interleave = false;
    bool PerSlotOffset = false; // not for atomics
    bool Complete = false;      // reads only
};

enum class GatewayFunction : uint32_t { Barrier = 4 };

enum class InterpolatorMessage : uint32_t { SharedOffset, SamplePosition, Centroid, PerSlotOffset };

struct SInterpolation {
    InterpolatorMessage Message;
    bool Simd16 = false;
    bool SecondSlotGroup = false;
    bool Linear = false;  // without perspective
    uint32_t OffsetX = 0; // SharedOffset: four bits each
    uint32_t OffsetY = 0;
    uint32_t SampleIndex = 0; // SamplePosition
};

struct SScratchAccess {
    bool Write = false;
    uint32_t Offset = 0;
    uint32_t BlockSize = 0;
    uint32_t CacheControl = 0;
    bool DwordChannels = false;
};

// Packs the descriptors that sends carry. Every argument is cut to its field. A message that Welk does not have gives
// 0 there; a data-port operation that a later generation does not have gives the reserved message type.
class CMessageDescriptorKernelLibrary {
public:
    explicit CMessageDescriptorKernelLibrary(Platform::Generation generation) : m_Generation(generation) {}

    uint32_t BuildSamplerDescriptor(SMessageFrame frame, SamplerSimdMode mode, SamplerMessage message, uint32_t sampler,
                                    uint32_t bindingTableIndex) const;

    // A read always has a header on Welk.
    uint32_t BuildDataPortReadDescriptor(SMessageFrame frame, DataPortRead operation, uint32_t control, DataPort port,
                                         uint32_t bindingTableIndex, bool invalidateAfterRead = false) const;

    // A committed write is answered when it has reached memory.
    uint32_t BuildDataPortWriteDescriptor(SMessageFrame frame, DataPortWrite operation, uint32_t control,
                                          uint32_t bindingTableIndex, bool commit = false) const;

    // Where the surface reads, writes and atomics go: Ryss_5 moved them all to its second data cache.
    DataPort GetSurfacePort(bool typed) const;

    // These two always have a header.
    uint32_t BuildWelkURBDescriptor(SMessageFrame frame, bool allocate, uint32_t opcode) const;
    uint32_t BuildURBDescriptor(SMessageFrame frame, const SUrbAccess& access) const;

    // Never has a header.
    uint32_t BuildGatewayDescriptor(SMessageFrame frame, GatewayFunction function, uint32_t notify,
                                    bool acknowledge) const;

    // A compute thread ends with ({1, 0, false, true}, true).
    uint32_t BuildThreadSpawnerDescriptor(SMessageFrame frame, bool resourceSelect, bool requestType = false,
                                          bool opcode = false) const;

    uint32_t BuildPixelInterpolatorDescriptor(SMessageFrame frame, const SInterpolation& interpolation) const;
    uint32_t BuildScratchDescriptor(SMessageFrame frame, const SScratchAccess& access) const;

private:
    bool IsWelk() const { return m_Generation == Platform::Generation::Welk; }

    Platform::Generation m_Generation;
};

} // namespace Orrin3D
