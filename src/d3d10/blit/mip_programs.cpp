#include "d3d10/blit/mip_programs.h"

#include "orrin3d/shaders/il/builder.h"

#include <array>
#include <bit>

namespace D3D10 {
namespace {

using namespace Orrin3D::IL;
using Orrin3D::CILBuilder;
using Orrin3D::ILOpcode;
using Orrin3D::InterpolationMode;
using Orrin3D::kMaskXYZW;
using Orrin3D::ResourceDimension;
using Orrin3D::SDecodedILInstruction;
using Orrin3D::SILDestination;
using Orrin3D::SILRegister;
using Orrin3D::SILSource;
using Orrin3D::SILSwizzle;
using Orrin3D::SystemValue;

constexpr uint32_t kSource = 0;    // resource t0, the level above
constexpr uint32_t kAttribute = 1; // input 1, from the pass vertices
constexpr uint32_t kPosition = 0;  // input 0 of the load programs: the pixel's centre
constexpr uint32_t kTarget = 0;    // output 0

SILSource Negative(const SILSource& source)
{
    SILSource negated = source;
    negated.Negate = true;
    return negated;
}

// The weight of a tap as a float, then the integers 2, 1 and 0 from which the addresses are made.
SILSource TapConstants(float weight)
{
    return Literal(std::bit_cast<uint32_t>(weight), 2, 1, 0);
}

void DeclareAttribute(Orrin3D::CPixelShader& shader, uint32_t input, SystemValue value)
{
    shader.DeclarePixelInput(input, value, kMaskXYZW, InterpolationMode::Linear);
}

void DeclareTarget(Orrin3D::CPixelShader& shader)
{
    shader.DeclareOutput(kTarget, SystemValue::Color, 0, kMaskXYZW);
}

// One sample of the level at the interpolated coordinate: the filter does the averaging.
Orrin3D::Status EmitSample(Orrin3D::CPixelShader& shader)
{
    shader.DeclareSampler(kLinearSamplerIndex);
    DeclareAttribute(shader, kPosition, SystemValue::None);
    DeclareAttribute(shader, kAttribute, SystemValue::TextureCoordinate);
    DeclareTarget(shader);
    CILBuilder il(shader);
    il.Op(ILOpcode::Sample, Output(kTarget), {Input(kAttribute), Resource(kSource), Sampler(kLinearSamplerIndex)});
    return il.End();
}

// The form of a load program: its constants, which registers play which part, and the taps after the first.
struct SLoadProgram {
    float Weight;
    SILSwizzle Doubling; // of the constants: 2 for each axis of the resource, 0 beyond
    std::span<const SILSwizzle> Taps;
    bool Clamped;
    uint32_t Constants, Base, Limit, Tap, Texel, Sum, Temporaries;
};

// The constants' z is the integer 1 and w is 0, so these add 1 along the axes of each further tap.
constexpr SILSwizzle kTaps1D[] = {"zwww"};
constexpr SILSwizzle kTaps2D[] = {"zwww", "zzww", "wzww"};
constexpr SILSwizzle kTaps3D[] = {"zwww", "zzww", "wzww", "wzzw", "zzzw", "zwzw", "wwzw"};

// A level that has one below it is two texels wide at least, so the 1D taps need no clamp; a 2D or 3D level can be
// one texel thick along one axis while it is wider along another.
constexpr SLoadProgram kLoad1D = {0.5f, "ywww", kTaps1D, false, 0, 1, 0, 1, 2, 3, 4};
constexpr SLoadProgram kLoad2D = {0.25f, "yyww", kTaps2D, true, 3, 5, 4, 0, 2, 1, 6};
constexpr SLoadProgram kLoad3D = {0.125f, "yyyw", kTaps3D, true, 0, 5, 4, 1, 2, 3, 6};

// Fetches the texels by integer address, from twice the destination texel's, and weights each.
Orrin3D::Status EmitLoad(Orrin3D::CPixelShader& shader, const SLoadProgram& form, bool volume)
{
    shader.DeclarePixelInput(kPosition, SystemValue::Position, kMaskXYZW, InterpolationMode::Linear);
    if (form.Clamped) {
        DeclareAttribute(shader, kAttribute, SystemValue::TextureCoordinate);
    }
    DeclareTarget(shader);
    shader.DeclareTemporaries(form.Temporaries);

    const SILRegister constants = Temp(form.Constants), base = Temp(form.Base), limit = Temp(form.Limit);
    const SILRegister tap = Temp(form.Tap), texel = Temp(form.Texel), sum = Temp(form.Sum);
    const SILSource weight = constants.Swizzled("xxxx");
    CILBuilder il(shader);
    il.Mov(constants, TapConstants(form.Weight));
    il.Op(ILOpcode::FToI, base, {Input(kPosition)});
    if (volume) {
        // The destination's depth slice, which the position does not carry.
        il.Op(ILOpcode::FToI, base.Masked(Orrin3D::kMaskZ), {Input(kAttribute).Swizzled("w")});
    }
    if (form.Clamped) {
        il.Op(ILOpcode::FToI, limit, {Input(kAttribute)});
    }
    // The low halves of the products are the first source texel's address; the components beyond the resource's
    // axes, the mip level among them, become 0.
    il.Append(SDecodedILInstruction(ILOpcode::IMul, {texel, base}, {base, constants.Swizzled(form.Doubling)}));
    il.Op(ILOpcode::Ld, texel, {base, Resource(kSource)});
    il.Op(ILOpcode::Mul, sum, {texel, weight});
    for (size_t index = 0; index < form.Taps.size(); ++index) {
        il.Op(ILOpcode::IAdd, tap, {base, constants.Swizzled(form.Taps[index])});
        if (form.Clamped) {
            il.Op(ILOpcode::IMin, tap, {tap, limit});
        }
        il.Op(ILOpcode::Ld, texel, {tap, Resource(kSource)});
        const bool last = index + 1 == form.Taps.size();
        il.Op(ILOpcode::Mad, last ? SILDestination(Output(kTarget)) : SILDestination(sum), {texel, weight, sum});
    }
    return il.End();
}

// The two axes along which a face of a cube extends, and the signs of half a texel along them for the first and the
// second tap. The third and the fourth tap take the opposite signs of the second and the first.
struct SCubeFaceTangents {
    uint32_t First, Second;
    std::array<bool, 2> FirstTap, SecondTap; // true for +h
};

constexpr SCubeFaceTangents kFaceTangents[] = {
    {1, 2, {true, true}, {true, false}},   // +x
    {1, 2, {true, true}, {true, false}},   // -x
    {0, 2, {false, false}, {true, false}}, // +y
    {0, 2, {false, false}, {true, false}}, // -y
    {0, 1, {false, true}, {true, true}},   // +z
    {0, 1, {false, true}, {true, true}},   // -z
};

SILDestination Component(uint32_t temporary, uint32_t component)
{
    return Temp(temporary).Masked(1u << component);
}

SILSource Read(uint32_t temporary, uint32_t component)
{
    return Temp(temporary).Swizzled(SILSwizzle::Replicate(component));
}

// The direction through the destination texel is a corner between four source texels. Half a source texel along both
// axes of the face, in the four combinations of sign, reaches each of their centres; the point sampler returns them
// unfiltered and the program averages them. Only the block of the pass's face runs.
Orrin3D::Status EmitPointSampleCube(Orrin3D::CPixelShader& shader)
{
    shader.DeclareSampler(kPointSamplerIndex);
    shader.DeclarePixelInput(kPosition, SystemValue::Position, kMaskXYZW, InterpolationMode::Linear);
    DeclareAttribute(shader, kAttribute, SystemValue::TextureCoordinate);
    DeclareTarget(shader);
    shader.DeclareTemporaries(7);

    // r0 and r1.xy are the face numbers, r1.z the count of taps.
    constexpr uint32_t kFaces = 0, kMoreFaces = 1, kHalf = 3;
    constexpr uint32_t kFirst = 2, kSecond = 3, kThird = 4, kFourth = 5, kSum = 6;
    CILBuilder il(shader);
    il.Mov(Temp(kFaces), Float(0.0f, 1.0f, 2.0f, 3.0f));
    il.Mov(Temp(kMoreFaces), Float(4.0f, 5.0f, 4.0f, 0.0f));
    for (uint32_t tap : {kFirst, kSecond, kThird, kFourth}) {
        il.Mov(Temp(tap), Input(kAttribute));
    }
    for (uint32_t face = 0; face < std::size(kFaceTangents); ++face) {
        const SILSource number = face < 4 ? Read(kFaces, face) : Read(kMoreFaces, face - 4);
        il.When(ILOpcode::IfUCmp, Input(kPosition).Swizzled("zzzz"), Orrin3D::ILComparison::Equal, number);
        const SCubeFaceTangents& tangents = kFaceTangents[face];
        const uint32_t axes[] = {tangents.First, tangents.Second};
        for (uint32_t axis = 0; axis < 2; ++axis) {
            const uint32_t component = axes[axis];
            const bool up = tangents.FirstTap[axis];
            const SILSource half = Read(kFirst, kHalf);
            il.Op(ILOpcode::Add, Component(kFirst, component), {Read(kFirst, component), up ? half : Negative(half)});
            const SILSource otherHalf = Read(kFourth, kHalf);
            il.Op(ILOpcode::Add, Component(kFourth, component),
                  {Read(kFourth, component), up ? Negative(otherHalf) : otherHalf});
        }
        for (uint32_t axis = 0; axis < 2; ++axis) {
            // The second tap takes each axis from the first tap where their signs agree, else from the fourth.
            const uint32_t component = axes[axis];
            const bool same = tangents.SecondTap[axis] == tangents.FirstTap[axis];
            il.Mov(Component(kSecond, component), Read(same ? kFirst : kFourth, component));
            il.Mov(Component(kThird, component), Read(same ? kFourth : kFirst, component));
        }
        il.Op(ILOpcode::EndIf);
    }
    const SILSource taps = Read(kMoreFaces, 2);
    for (uint32_t tap : {kFirst, kSecond, kThird, kFourth}) {
        il.Op(ILOpcode::Sample, Temp(tap), {Temp(tap), Resource(kSource), Sampler(kPointSamplerIndex)});
    }
    for (uint32_t tap : {kFirst, kSecond, kThird, kFourth}) {
        il.Op(ILOpcode::Div, Temp(tap), {Temp(tap), taps});
    }
    il.Op(ILOpcode::Add, Temp(kSum), {Temp(kFirst), Temp(kSecond)});
    il.Op(ILOpcode::Add, Temp(kSum), {Temp(kSum), Temp(kThird)});
    il.Op(ILOpcode::Add, Temp(kSum), {Temp(kSum), Temp(kFourth)});
    il.Mov(Output(kTarget), Temp(kSum));
    return il.End();
}

constexpr ResourceDimension kDimensions[] = {
    ResourceDimension::Texture1D,
    ResourceDimension::Texture2D,
    ResourceDimension::Texture3D,
    ResourceDimension::Cube,
};

} // namespace

Orrin3D::Status BuildMipProgram(MipProgram program, Orrin3D::CPixelShader& shader)
{
    const auto index = static_cast<uint32_t>(program);
    shader.DeclareResource(kSource, kDimensions[index % std::size(kDimensions)], Orrin3D::ResourceReturnType::Float);
    switch (program) {
    case MipProgram::Sample1D:
    case MipProgram::Sample2D:
    case MipProgram::Sample3D:
    case MipProgram::SampleCube:
        return EmitSample(shader);
    case MipProgram::Load1D:
        return EmitLoad(shader, kLoad1D, false);
    case MipProgram::Load2D:
        return EmitLoad(shader, kLoad2D, false);
    case MipProgram::Load3D:
        return EmitLoad(shader, kLoad3D, true);
    case MipProgram::PointSampleCube:
        return EmitPointSampleCube(shader);
    }
    return Orrin3D::Status::Failed;
}

} // namespace D3D10
