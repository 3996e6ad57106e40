/*
 * Writes small geometry and pixel shaders in IL that draw clears, copies and resolves as
 * rectangles of three vertices. A builder hands a lambda to Build, which creates the shader, lets
 * the lambda declare registers and append instructions, and gives the shader out only when that
 * succeeded. The geometry kernels pass position and attribute on in registers 0 and 1 and choose
 * the array slice in output 2; most pixel kernels take their colour or texture coordinate from
 * input 1, so these numbers must agree on both sides. Declarations have to cover the registers
 * that the instructions then use.
 */
#include "orrin3d/context/clear/clear_kernels.h"

#include "orrin3d/shaders/il/builder.h"

#include <bit>

namespace Orrin3D {
namespace {

using namespace IL;

// Inputs of a clear vertex as the geometry stage sees them, and its outputs.
constexpr uint32_t kPosition = 0, kAttribute = 1, kFirstSlice = 2, kLastSlice = 3;
// Outputs are numbered apart from inputs, so this 2 does not collide with kFirstSlice.
constexpr uint32_t kSliceOutput = 2;
// A rectangle list takes three corners for a rectangle, and the fourth follows from them.
constexpr uint32_t kRectangleVertices = 3;
constexpr uint32_t kCubeFaceCount = 6;

// The corner directions of each cube face, in the order of the rectangle's vertices.
constexpr float kCubeDirections[kCubeFaceCount][kRectangleVertices][3] = {
    {{0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}},
    {{-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f}},
    {{0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f}},
    {{0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f}},
    {{0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}},
    {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}},
};

// How many of the slice inputs a kernel reads.
enum class SliceInputs : uint8_t { None, First, FirstAndLast };

// Sets up what the geometry kernels share: rectangles in, rectangles out, position and attribute
// passed on under the same register numbers, and the slice as render target array index.
// `maxVertices` has to hold three vertices for each slice that one input rectangle reaches: 18
// leaves room for six slices. `slices` must cover the slice inputs that the kernel's code reads.
void DeclareRectangleGeometry(CGeometryShader& shader, SystemValue attribute, uint32_t maxVertices, SliceInputs slices)
{
    SGeometryShaderDescription& description = shader.Description();
    description.InputPrimitive = GeometryInputPrimitive::Rectangle;
    description.OutputTopology = PrimitiveTopology::RectangleList;
    description.MaxOutputVertexCount = maxVertices;
    shader.DeclareTemporaries(1); // the slice that the loop is at
    shader.DeclareInput(kPosition, SystemValue::Position, kMaskXYZW);
    shader.DeclareInput(kAttribute, attribute, kMaskXYZW);
    if (slices != SliceInputs::None) {
        shader.DeclareInput(kFirstSlice, SystemValue::None, kMaskX);
    }
    if (slices == SliceInputs::FirstAndLast) {
        shader.DeclareInput(kLastSlice, SystemValue::None, kMaskX);
    }
    shader.DeclareOutput(kPosition, SystemValue::Position, 0, kMaskXYZW);
    shader.DeclareOutput(kAttribute, attribute, 0, kMaskXYZW);
    shader.DeclareOutput(kSliceOutput, SystemValue::RenderTargetArrayIndex, 0, kMaskX);
}

// Loops from the first slice to the last, emitting the rectangle into each. Kernels that copy also write the slice
// into the texture coordinate, once before the first vertex: the later moves leave that component alone.
void WriteSliceLoop(CILBuilder& il, ComponentMask sliceComponent)
{
    // The attribute components that come from the vertex. With kMaskZ for the slice, x, y and w
    // are copied; with 0 the attribute passes whole and no slice is written into it.
    const ComponentMask rest = kMaskXYZW & ~sliceComponent;
    il.Mov(Temp(0), Input(kFirstSlice));
    il.Op(ILOpcode::Loop);
    // Set once per rectangle and not again for its later vertices, so the kernel relies on outputs
    // keeping their values from one Emit to the next.
    il.Mov(Output(kSliceOutput), Temp(0));
    for (uint32_t vertex = 0; vertex < kRectangleVertices; ++vertex) {
        il.Mov(Output(kPosition), VertexInput(vertex, kPosition));
        if (vertex == 0 && sliceComponent != 0) {
            // The counter is an integer and the texture coordinate a float, so slice 5 travels as
            // 5.0, and a loading pixel kernel turns it back into 5. All three vertices carry the
            // same value, so interpolation has nothing to blend.
            il.Op(ILOpcode::IToF, Output(kAttribute).Masked(sliceComponent), {Temp(0).Swizzled("xxxx")});
        }
        il.Mov(Output(kAttribute).Masked(rest), VertexInput(vertex, kAttribute));
        il.Op(ILOpcode::Emit);
    }
    // Ends the rectangle, so that the next three vertices start a new one and are not joined to
    // this one.
    il.Op(ILOpcode::Cut);
    il.Op(ILOpcode::IAdd, Temp(0), {Temp(0), Literal(1, 0, 0, 0)});
    // The test follows the increment, so the last slice is included: from 2 to 4 the loop emits 2,
    // 3 and 4, then finds 5 greater than 4 and leaves. A rectangle is emitted before the first
    // test, even if the first slice lies beyond the last.
    il.When(ILOpcode::IfUCmp, Temp(0).Swizzled("xxxx"), ILComparison::Greater, Input(kLastSlice).Swizzled("xxxx"));
    il.Op(ILOpcode::Break);
    il.Op(ILOpcode::EndIf);
    il.Op(ILOpcode::EndLoop);
}

// The destination's slice counts in the first temporary, the source's in the second. The position's z only carries
// the first destination slice, so the rasterizer is given 1 there.
void WriteVolumeSliceLoop(CILBuilder& il)
{
    constexpr uint32_t kTarget = 0, kSource = 1;
    // The position is a float, so its z becomes an integer before it can count slices. Vertex 0
    // speaks for the whole rectangle. With z at 5.0 and source slices 2 to 4, slice 2 lands in 5,
    // 3 in 6 and 4 in 7.
    il.Op(ILOpcode::FToI, Temp(kTarget), {VertexInput(0, kPosition).Swizzled("zzzz")});
    il.Mov(Temp(kSource), Input(kFirstSlice));
    // Done once before the loop, because the moves per vertex write only x and y. An unmasked copy
    // there would bring the slice number back into z.
    il.Mov(Output(kPosition), Float(1.0f));
    il.Op(ILOpcode::Loop);
    il.Mov(Output(kSliceOutput), Temp(kTarget));
    for (uint32_t vertex = 0; vertex < kRectangleVertices; ++vertex) {
        il.Mov(Output(kPosition).Masked(kMaskXY), VertexInput(vertex, kPosition));
        if (vertex == 0) {
            il.Op(ILOpcode::IToF, Output(kAttribute).Masked(kMaskZ), {Temp(kSource).Swizzled("xxxx")});
        }
        il.Mov(Output(kAttribute).Masked(kMaskXYZW & ~kMaskZ), VertexInput(vertex, kAttribute));
        il.Op(ILOpcode::Emit);
    }
    il.Op(ILOpcode::Cut);
    il.Op(ILOpcode::IAdd, Temp(kTarget), {Temp(kTarget), Literal(1, 0, 0, 0)});
    il.Op(ILOpcode::IAdd, Temp(kSource), {Temp(kSource), Literal(1, 0, 0, 0)});
    // The source counter alone ends the loop; the target counter advances in step with it and is
    // never compared.
    il.When(ILOpcode::IfUCmp, Temp(kSource).Swizzled("xxxx"), ILComparison::Greater,
            Input(kLastSlice).Swizzled("xxxx"));
    il.Op(ILOpcode::Break);
    il.Op(ILOpcode::EndIf);
    il.Op(ILOpcode::EndLoop);
}

// Unrolled when the kernel is built, not looped in IL, because the directions are literals that
// differ for each face and vertex. It emits 6 * 3 = 18 vertices and reads no slice input: the face
// number is the slice.
void WriteCubeFaces(CILBuilder& il)
{
    for (uint32_t face = 0; face < kCubeFaceCount; ++face) {
        il.Mov(Output(kSliceOutput), Literal(face));
        for (uint32_t vertex = 0; vertex < kRectangleVertices; ++vertex) {
            const std::array<float, 3> direction = CubeFaceDirection(face, vertex);
            il.Mov(Output(kPosition), VertexInput(vertex, kPosition));
            il.Mov(Output(kAttribute).Masked(kMaskXYZ), Float(direction[0], direction[1], direction[2], 1.0f));
            // The w of the vertex's attribute survives beside the direction; the 1.0 in the
            // literal above is masked off.
            il.Mov(Output(kAttribute).Masked(kMaskW), VertexInput(vertex, kAttribute));
            il.Op(ILOpcode::Emit);
        }
        il.Op(ILOpcode::Cut);
    }
}

// The attribute passes through whole, so a source slice in the texture coordinate is the one the
// vertex brought, independent of the slice drawn into.
void WriteSingleSlice(CILBuilder& il)
{
    il.Mov(Output(kSliceOutput).Masked(kMaskX), Input(kFirstSlice));
    for (uint32_t vertex = 0; vertex < kRectangleVertices; ++vertex) {
        il.Mov(Output(kPosition), VertexInput(vertex, kPosition));
        il.Mov(Output(kAttribute), VertexInput(vertex, kAttribute));
        il.Op(ILOpcode::Emit);
    }
    il.Op(ILOpcode::Cut);
}

// The pixel kernels read the position as a plain attribute in input 0, the clear vertex's second attribute in input 1.
void DeclareClearVertexInputs(CPixelShader& shader, SystemValue attribute, InterpolationMode mode)
{
    shader.DeclarePixelInput(kPosition, SystemValue::None, kMaskXYZW, InterpolationMode::Constant);
    shader.DeclarePixelInput(kAttribute, attribute, kMaskXYZW, mode);
}

// Creates the shader, lets `program` fill it and closes the instruction list. A failure of any of
// these, or memory running out in between, returns before `result` is assigned, so the caller's
// reference keeps what it held.
template <typename Shader, typename Program>
Status Build(ShaderLevel level, Plinth::CRef<Shader>& result, Program&& program)
{
    Plinth::CRef<Shader> shader;
    RETURN_IF_FAILED(Shader::Create(level, shader));
    // The declarations and the instruction list live in standard containers, which throw when memory is refused.
    RETURN_IF_FAILED(CatchOutOfMemory([&] {
        CILBuilder il(*shader);
        program(*shader, il);
        // The state processor runs the compiler's passes, which finish the shader.
        return il.End();
    }));
    result = std::move(shader);
    return Status::Success;
}

} // namespace

// Both indices wrap, so no argument reads outside the table: face 7 gives face 1, and vertex 4
// gives vertex 1.
std::array<float, 3> CubeFaceDirection(uint32_t face, uint32_t vertex)
{
    const float(&direction)[3] = kCubeDirections[face % kCubeFaceCount][vertex % kRectangleVertices];
    return {direction[0], direction[1], direction[2]};
}

// `maxVertices` matters to the kernels that loop over slices; the cube and single-slice kernels
// emit a fixed number of vertices and ignore it.
Status BuildSliceKernel(ShaderLevel level, SliceKernel kernel, uint32_t maxVertices,
                        Plinth::CRef<CGeometryShader>& shader)
{
    return Build(level, shader, [&](CGeometryShader& geometry, CILBuilder& il) {
        switch (kernel) {
        case SliceKernel::Routing:
            DeclareRectangleGeometry(geometry, SystemValue::Color, maxVertices, SliceInputs::FirstAndLast);
            WriteSliceLoop(il, 0);
            break;
        case SliceKernel::CopyOneD:
        case SliceKernel::CopyTwoD:
            DeclareRectangleGeometry(geometry, SystemValue::TextureCoordinate, maxVertices, SliceInputs::FirstAndLast);
            // An array of 1D textures takes its slice in the coordinate's y, an array of 2D
            // textures in z.
            WriteSliceLoop(il, kernel == SliceKernel::CopyOneD ? kMaskY : kMaskZ);
            break;
        case SliceKernel::CubeFaces:
            DeclareRectangleGeometry(geometry, SystemValue::TextureCoordinate, kCubeFaceCount * kRectangleVertices,
                                     SliceInputs::None);
            WriteCubeFaces(il);
            break;
        case SliceKernel::SingleSlice:
            DeclareRectangleGeometry(geometry, SystemValue::TextureCoordinate, kRectangleVertices, SliceInputs::First);
            WriteSingleSlice(il);
            break;
        case SliceKernel::CopyVolume:
            DeclareRectangleGeometry(geometry, SystemValue::TextureCoordinate, maxVertices, SliceInputs::FirstAndLast);
            // This loop counts source and destination slices apart, so it needs two temporaries
            // where the other loop needs one.
            geometry.DeclareTemporaries(2);
            WriteVolumeSliceLoop(il);
            break;
        }
    });
}

Status BuildClearColorKernel(ShaderLevel level, bool marksClear, Plinth::CRef<CPixelShader>& shader)
{
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        // Constant interpolation keeps the colour words as they are. Blending them as floats could
        // alter the bits of an integer colour.
        DeclareClearVertexInputs(pixel, SystemValue::Color, InterpolationMode::Constant);
        pixel.DeclareOutput(0, SystemValue::Color, 0, kMaskXYZW);
        pixel.Description().WriteMode =
            marksClear ? RenderTargetWriteMode::ReplicatedData : RenderTargetWriteMode::Normal;
        il.Mov(Output(0), Input(kAttribute));
    });
}

Status BuildCopyKernel(ShaderLevel level, CopySource source, bool multisampled, Plinth::CRef<CPixelShader>& shader)
{
    constexpr uint32_t kSampleIndexInput = 2;
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        DeclareClearVertexInputs(pixel, SystemValue::TextureCoordinate,
                                 multisampled ? InterpolationMode::LinearSample : InterpolationMode::Linear);
        if (multisampled) {
            pixel.DeclarePixelInput(kSampleIndexInput, SystemValue::SampleIndex, kMaskX, InterpolationMode::Linear);
        }
        pixel.DeclareTemporaries(1);
        const ResourceDimension dimension = source == CopySource::OneD   ? ResourceDimension::Texture1DArray
                                            : source == CopySource::TwoD ? ResourceDimension::Texture2DArray
                                                                         : ResourceDimension::Cube;
        pixel.DeclareResource(0, dimension, ResourceReturnType::Float);
        pixel.DeclareOutput(0, SystemValue::Color, 0, kMaskXYZW);
        // A cube is addressed by a direction, so this branch samples and returns before the
        // conversion to integers, which would turn components of 0.5 and -0.5 into 0.
        if (source == CopySource::Cube) {
            pixel.DeclareSampler(0);
            il.Op(ILOpcode::Sample, Output(0), {Input(kAttribute), Resource(0), Sampler(0)});
            return;
        }
        // Loads address whole texels, and the conversion drops the fraction: a coordinate of 10.5
        // reads texel 10. The slice that the geometry kernel wrote as a float becomes an integer
        // again in the same step.
        il.Op(ILOpcode::FToI, Temp(0), {Input(kAttribute)});
        if (multisampled) {
            il.Op(ILOpcode::LdMs, Output(0), {Temp(0), Resource(0), Input(kSampleIndexInput).Swizzled("xxxx")});
        } else {
            il.Op(ILOpcode::Ld, Output(0), {Temp(0), Resource(0)});
        }
    });
}

Status BuildDepthCopyLoadKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader)
{
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        DeclareClearVertexInputs(pixel, SystemValue::TextureCoordinate, InterpolationMode::Linear);
        pixel.DeclareTemporaries(1);
        pixel.DeclareResource(0, ResourceDimension::Texture2D, ResourceReturnType::Float);
        pixel.DeclareOutput(kDepthOutputRegister, SystemValue::Depth, 0, kMaskX);
        // All four components are converted, so the attribute's w reaches the load along with the
        // coordinate.
        il.Op(ILOpcode::FToI, Temp(0), {Input(kAttribute)});
        il.Op(ILOpcode::Ld, Output(kDepthOutputRegister).Masked(kMaskX), {Temp(0), Resource(0)});
    });
}

Status BuildTexelCopyKernel(ShaderLevel level, bool depth, Plinth::CRef<CPixelShader>& shader)
{
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        pixel.DeclarePixelInput(kPosition, SystemValue::None, kMaskXYZW, InterpolationMode::Constant);
        pixel.DeclarePixelInput(kAttribute, SystemValue::TextureCoordinate, kMaskXYZ, InterpolationMode::Linear);
        pixel.DeclareTemporaries(1);
        pixel.DeclareResource(0, ResourceDimension::Texture2D, ResourceReturnType::Float);
        // Depth has its own output register and a single component, so register, mask and system
        // value have to change together.
        const uint32_t output = depth ? kDepthOutputRegister : 0;
        const ComponentMask mask = depth ? kMaskX : kMaskXYZW;
        pixel.DeclareOutput(output, depth ? SystemValue::Depth : SystemValue::Color, 0, mask);
        // Input 1 is declared here with x, y and z only; the swizzle repeats z where the load
        // would otherwise take a w that is not declared.
        il.Op(ILOpcode::FToI, Temp(0), {Input(kAttribute).Swizzled("xyzz")});
        il.Op(ILOpcode::Ld, Output(output).Masked(mask), {Temp(0).Swizzled("xyzz"), Resource(0)});
    });
}

Status BuildStretchKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader)
{
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        DeclareClearVertexInputs(pixel, SystemValue::TextureCoordinate, InterpolationMode::Linear);
        pixel.DeclareResource(0, ResourceDimension::Texture2DArray, ResourceReturnType::Float);
        pixel.DeclareSampler(0);
        pixel.DeclareOutput(0, SystemValue::Color, 0, kMaskXYZW);
        // The coordinate stays a float, fraction included, since the fraction is what a filter
        // weighs texels by. The source is an array, so z selects the slice.
        il.Op(ILOpcode::Sample, Output(0), {Input(kAttribute), Resource(0), Sampler(0)});
    });
}

Status BuildSampleCopyKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader)
{
    constexpr uint32_t kSampleIndexInput = 2;
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        DeclareClearVertexInputs(pixel, SystemValue::TextureCoordinate, InterpolationMode::Linear);
        // The sample index tells the samples of a pixel apart; the coordinate is interpolated in
        // the plain linear mode and only names the texel.
        pixel.DeclarePixelInput(kSampleIndexInput, SystemValue::SampleIndex, kMaskX, InterpolationMode::Linear);
        pixel.DeclareTemporaries(1);
        pixel.DeclareResource(0, ResourceDimension::Texture2DArray, ResourceReturnType::Float);
        pixel.DeclareOutput(0, SystemValue::Color, 0, kMaskXYZW);
        il.Op(ILOpcode::FToI, Temp(0), {Input(kAttribute)});
        il.Op(ILOpcode::LdMs, Output(0), {Temp(0), Resource(0), Input(kSampleIndexInput).Swizzled("xxxx")});
    });
}

Status BuildAveragingKernel(ShaderLevel level, uint32_t samples, Plinth::CRef<CPixelShader>& shader)
{
    // Refused before a shader is created, so `shader` stays untouched.
    if (samples != 2 && samples != 4 && samples != 8) {
        return Status::Failed;
    }
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        DeclareClearVertexInputs(pixel, SystemValue::TextureCoordinate, InterpolationMode::Linear);
        // Temporary 0 holds the texel's address, 1 the sample just loaded and 2 the running sum.
        pixel.DeclareTemporaries(3);
        pixel.DeclareResource(0, ResourceDimension::Texture2DArray, ResourceReturnType::Float);
        pixel.DeclareOutput(0, SystemValue::Color, 0, kMaskXYZW);
        // Exact in a float for the accepted counts: 0.5, 0.25 and 0.125.
        const float weight = 1.0f / static_cast<float>(samples);
        il.Op(ILOpcode::FToI, Temp(0), {Input(kAttribute)});
        // The first Mad already reads the sum, so it has to start at 0.
        il.Mov(Temp(2), Float(0.0f));
        // Unrolled with the sample number as a literal, so a kernel serves just the count it was
        // built for. With two samples of 0.2 and 0.6 the sum goes 0, 0.1, 0.4.
        for (uint32_t sample = 0; sample < samples; ++sample) {
            il.Op(ILOpcode::LdMs, Temp(1), {Temp(0), Resource(0), Literal(sample)});
            il.Op(ILOpcode::Mad, Temp(2), {Temp(1), Float(weight), Temp(2)});
        }
        il.Mov(Output(0), Temp(2));
    });
}

Status BuildRawCopyKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader)
{
    constexpr uint32_t kSource = 0, kDestination = 1;
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        // Here the position is the real pixel position, not the plain attribute that the other
        // kernels read, so the texel's address needs nothing else from the vertex. Pixel 10.5
        // becomes texel 10 in both views.
        pixel.DeclarePixelInput(kPosition, SystemValue::Position, kMaskXY, InterpolationMode::Linear);
        pixel.DeclareTemporaries(2);
        pixel.DeclareTypedUnorderedAccessView(kSource, ResourceDimension::Texture2D, ResourceReturnType::UInt);
        pixel.DeclareTypedUnorderedAccessView(kDestination, ResourceDimension::Texture2D, ResourceReturnType::UInt);
        // Load and store take the whole temporary as address, while the conversion below fills
        // only x and y; without this move z and w would be unset.
        il.Mov(Temp(0).Masked(kMaskZ | kMaskW), Literal(0));
        il.Op(ILOpcode::FToI, Temp(0).Masked(kMaskXY), {Input(kPosition).Swizzled("xyyy")});
        il.Op(ILOpcode::LdUavTyped, Temp(1).Masked(kMaskX), {Temp(0), Uav(kSource)});
        il.Op(ILOpcode::StoreUavTyped, Uav(kDestination), {Temp(0), Temp(1).Swizzled("xxxx")});
    });
}

Status BuildFillKernel(ShaderLevel level, Plinth::CRef<CPixelShader>& shader)
{
    return Build(level, shader, [&](CPixelShader& pixel, CILBuilder& il) {
        pixel.DeclareOutput(0, SystemValue::Color, 0, kMaskXYZW);
        pixel.Description().WriteMode = RenderTargetWriteMode::FastClear;
        // An integer literal, so every bit of the output is set, which a float 1.0 would not do.
        il.Mov(Output(0), Literal(0xFFFFFFFF));
    });
}

} // namespace Orrin3D
