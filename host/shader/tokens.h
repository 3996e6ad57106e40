/*
 * Describes the program tokens as bit fields and numbered enumerations. Each SField both extracts
 * its value from a token and packs a value into place, so reading and writing share one
 * description. Fields in a namespace may overlap, and the opcode or another field tells which of
 * them applies.
 */
#pragma once

#include <cstdint>

// The layout of Direct3D's tokenized program format.
namespace Host::Shader {

struct SField {
    uint32_t Shift;
    uint32_t Width;

    // Width must stay below 32, since a shift by the full width is undefined.
    constexpr uint32_t Max() const { return (1u << Width) - 1; }
    template <class T = uint32_t>
    constexpr T Get(uint32_t token) const
    {
        return static_cast<T>(token >> Shift & Max());
    }
    template <class T>
    constexpr uint32_t operator()(T value) const
    {
        // Excess high bits are cut off, so they can't spill into neighbouring fields when the
        // results are combined with OR. Type(30) gives 0x1E000.
        return (static_cast<uint32_t>(value) & Max()) << Shift;
    }
};

// Set in an opcode or operand token that an extended token follows.
constexpr uint32_t kExtended = 1u << 31;

namespace VersionToken {
// 0x00050050 reads as program type 5, compute, version 5.0.
constexpr SField Minor{0, 4}, Major{4, 4}, ProgramType{16, 16};
}

namespace OpcodeToken {
// Length ends at bit 30, just below kExtended.
constexpr SField Code{0, 11}, Length{24, 7};
// Meaningful only for the right opcode: Saturate and SyncGroupViews, for one, are the same bit 13.
constexpr SField Saturate{13, 1}, TestNonZero{18, 1}, Precise{19, 4}, InfoFormat{11, 2};
constexpr SField SyncThreads{11, 1}, SyncShared{12, 1}, SyncGroupViews{13, 1}, SyncGlobalViews{14, 1};
constexpr SField Setting{11, 13}; // the one mode, count or flag set of most declarations
constexpr SField Dimension{11, 5}, SampleCount{16, 7}, GloballyCoherent{16, 1}, HasCounter{23, 1};
// Reaches up to bit 31, over Length and kExtended, so neither can be read from a custom data
// token.
constexpr SField CustomDataClass{11, 21};
} // namespace OpcodeToken

namespace ExtendedOpcodeToken {
constexpr SField Kind{0, 6}, Dimension{6, 5}, Stride{11, 12}, ReturnTypes{6, 16};
// Get does not extend the sign: an offset of -1 is stored as 15 and comes back as 15.
constexpr SField TexelOffset[] = {{9, 4}, {13, 4}, {17, 4}};
} // namespace ExtendedOpcodeToken

namespace OperandToken {
// Mask, Swizzle and Selected all start at bit 4, and Selection tells which one is there. A swizzle
// takes two bits a component, x lowest, so .xyzw is 0xE4.
constexpr SField Components{0, 2}, Selection{2, 2}, Mask{4, 4}, Swizzle{4, 8}, Selected{4, 2}, Type{12, 8},
    IndexCount{20, 2};
constexpr SField IndexForms[] = {{22, 3}, {25, 3}, {28, 3}};
} // namespace OperandToken

namespace ExtendedOperandToken {
constexpr SField HasModifier{0, 6}, Modifiers{6, 8};
}

namespace InterfaceToken {
constexpr SField TableCount{0, 16}, ArrayLength{16, 16};
}

constexpr uint32_t kImmediateConstantBufferClass = 3;

enum class ExtendedOpcode : uint32_t { Empty, SampleControls, Dimension, ReturnTypes };
// The value 1 has two meanings: reciprocal for resinfo, unsigned for sampleinfo.
enum class InfoFormat : uint32_t { Float, Reciprocal, Unsigned, UnsignedSampleCount = 1 };
// Codes rather than counts: Four is stored as 2.
enum class ComponentCount : uint32_t { None, One, Four };
enum class SelectionMode : uint32_t { Mask, Swizzle, Select };
enum class IndexForm : uint32_t { Immediate, Immediate64, Relative, ImmediateAndRelative, Immediate64AndRelative };
// Works as two bits, 1 to negate and 2 for the absolute value, which is taken first.
enum class Modifier : uint32_t { None, Negate, Absolute, NegatedAbsolute };

enum class ResourceDimension : uint32_t {
    Unknown,
    Buffer,
    Texture1D,
    Texture2D,
    Texture2DMs,
    Texture3D,
    TextureCube,
    Texture1DArray,
    Texture2DArray,
    Texture2DMsArray,
    TextureCubeArray,
    RawBuffer,
    StructuredBuffer,
};

// Of each component of a typed view's declaration, four bits a component.
enum class ReturnType : uint32_t { Unorm = 1, Snorm, Sint, Uint, Float, Mixed, Double, Continued, Unused };

// The position is the number stored in OperandToken::Type, so a new entry in the middle would
// renumber all that follow.
enum class OperandType : uint32_t {
    Temp,
    Input,
    Output,
    IndexableTemp,
    Immediate32,
    Immediate64,
    Sampler,
    Resource,
    ConstantBuffer,
    ImmediateConstantBuffer,
    Label,
    PrimitiveId,
    Depth,
    Null,
    Rasterizer,
    OutputCoverage,
    Stream,
    FunctionBody,
    FunctionTable,
    Interface,
    FunctionInput,
    FunctionOutput,
    OutputControlPointId,
    ForkInstanceId,
    JoinInstanceId,
    InputControlPoint,
    OutputControlPoint,
    PatchConstant,
    DomainPoint,
    This,
    UnorderedView,
    SharedMemory,
    ThreadId,
    ThreadGroupId,
    ThreadIdInGroup,
    InputCoverage,
    FlatThreadIdInGroup,
    GsInstanceId,
    DepthGreaterEqual,
    DepthLessEqual,
    CycleCounter,
};

} // namespace Host::Shader
