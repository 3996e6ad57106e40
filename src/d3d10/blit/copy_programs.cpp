/*
 * Builds the small pixel programs that draw a copy, one for each form of source. A single builder
 * declares the inputs, output and resource dimension from a table, then emits either a
 * filtered-style sample for cubes or a conversion to integers followed by a load. The shader
 * passed in must be empty, and the status of ending the program is the result.
 */
#include "d3d10/blit/copy_programs.h"

#include "orrin3d/shaders/il/builder.h"

namespace D3D10 {
namespace {

using namespace Orrin3D::IL;
using Orrin3D::ILOpcode;
using Orrin3D::InterpolationMode;
using Orrin3D::ResourceDimension;
using Orrin3D::SystemValue;

// Indexed by the value of CopyProgram, so the order must follow that enum; the assertion below
// checks only the count. The last two entries repeat the 2D forms for multisampled sources.
constexpr ResourceDimension kDimensions[] = {
    ResourceDimension::Buffer,    ResourceDimension::Texture1D,      ResourceDimension::Texture1DArray,
    ResourceDimension::Texture2D, ResourceDimension::Texture2DArray, ResourceDimension::Texture3D,
    ResourceDimension::Cube,      ResourceDimension::Texture2D,      ResourceDimension::Texture2DArray,
};
static_assert(std::size(kDimensions) == kCopyProgramCount);

constexpr uint32_t kSampleIndexInput = 2;

} // namespace

Orrin3D::Status BuildCopyProgram(CopyProgram program, Orrin3D::CPixelShader& shader)
{
    const auto index = static_cast<uint32_t>(program);
    shader.DeclareResource(0, kDimensions[index], Orrin3D::ResourceReturnType::Float);
    shader.DeclarePixelInput(0, SystemValue::None, Orrin3D::kMaskXYZW, InterpolationMode::Linear);
    shader.DeclarePixelInput(1, SystemValue::TextureCoordinate, Orrin3D::kMaskXYZW, InterpolationMode::Linear);
    const bool perSample = IsMultisampleCopy(program);
    if (perSample) {
        shader.Description().RunsPerSample = true;
        shader.DeclarePixelInput(kSampleIndexInput, SystemValue::SampleIndex, Orrin3D::kMaskX,
                                 InterpolationMode::Constant);
    }
    shader.DeclareOutput(0, SystemValue::Color, 0, Orrin3D::kMaskXYZW);
    Orrin3D::CILBuilder il(shader);
    if (program == CopyProgram::Cube) {
        shader.DeclareSampler(0);
        il.Op(ILOpcode::Sample, Output(0), {Input(1), Resource(0), Sampler(0)});
        return il.End();
    }
    shader.DeclareTemporaries(1);
    // Loads take integer coordinates, so an interpolated 5.5 at a pixel centre becomes texel 5.
    il.Op(ILOpcode::FToI, Temp(0), {Input(1)});
    if (perSample) {
        il.Op(ILOpcode::LdMs, Output(0), {Temp(0), Resource(0), Input(kSampleIndexInput).Swizzled("xxxx")});
    } else {
        il.Op(ILOpcode::Ld, Output(0), {Temp(0), Resource(0)});
    }
    return il.End();
}

} // namespace D3D10
