#include "orrin3d/compiler/decomposer/serial/cube_coordinates.h"

#include "orrin3d/compiler/decomposer/sampling_tables.h"
#include "orrin3d/compiler/lir/common/definitions.h"

#include <limits>

namespace Orrin3D {

using enum SerialOp;

namespace {

void Scale(CSerialTranslator& t, std::span<SSerialValue> values, const SSerialValue& factor)
{
    for (SSerialValue& value : values) {
        const SSerialValue scaled = t.NewValue();
        t.Alu(FMUL, scaled, {factor, value});
        value = scaled;
    }
}

// For a value that only conditional blocks write.
SSerialValue NewDefinedValue(CSerialTranslator& t)
{
    const SSerialValue value = t.NewValue();
    t.ForEachInstance([&] {
        t.SetResult(t.Append(CreateInitInstruction(t.GetLIRContext(), ValueKind::Register, t.GetRegisterCount())), 0,
                    value);
    });
    return value;
}

void ProjectCubeGradientsForFace(CSerialTranslator& t, const SCubeFace& face, const SSerialFootprint& from,
                                 const SSerialFootprint& to)
{
    const std::pair<uint32_t, bool> axes[] = {{face.S, face.NegatesS}, {face.T, face.NegatesT}};
    for (uint32_t i = 0; i < std::size(axes); ++i) {
        const auto [axis, negates] = axes[i];
        const SSerialValue coordinate = from.Position[axis].NegatedIf(negates);
        t.Move(to.Position[i], coordinate);
        for (uint32_t direction = 0; direction < from.Gradients.size(); ++direction) {
            const SSerialFootprint::CAxes& gradient = from.Gradients[direction];
            t.Alu(FMAD, to.Gradients[direction][i],
                  {gradient[face.Major].NegatedIf(face.IsPositive), coordinate, gradient[axis].NegatedIf(negates)});
        }
    }
}

// The face and the place on it are the minor components over the major one (Direct3D 11.3, 7.18.7), which the
// reciprocal of the major component gives only while it is a normal float: from 2^126 on the reciprocal is flushed to
// 0, and of an infinity it is 0, which makes the infinity NaN. So an infinite component is first held at the largest
// float, whose ratio to any other but a huge one is 0 as the infinity's is, and a direction whose longest component
// is 2^64 or more is scaled by 2^64 over it. Gives the factor by which the components were scaled.
SSerialValue BringCubeDirectionIntoRange(CSerialTranslator& t, std::span<SSerialValue> direction)
{
    constexpr float kLargest = std::numeric_limits<float>::max();
    for (SSerialValue& component : direction.first(3)) {
        const SSerialValue held = t.NewValue();
        t.Alu(FMAX, held, {component, FloatLiteral(-kLargest)});
        t.Alu(FMIN, held, {held, FloatLiteral(kLargest)});
        component = held;
    }
    // 2^-64 of the longest component is below 1 where it is short, or flushed to 0, whose reciprocal is infinite:
    // those keep a factor of 1.
    const SSerialValue factor = t.NewValue();
    t.Alu(FMAX, factor, {direction[0].Abs(), direction[1].Abs()});
    t.Alu(FMAX, factor, {factor, direction[2].Abs()});
    t.Alu(FMUL, factor, {factor, FloatLiteral(0x1p-64f)});
    t.Alu(FRCP, factor, {factor});
    t.Alu(FMIN, factor, {factor, FloatLiteral(1)});
    Scale(t, direction.first(3), factor);
    return factor;
}

} // namespace

void NormalizeCubeCoordinates(CSerialTranslator& t, std::span<SSerialValue> direction)
{
    BringCubeDirectionIntoRange(t, direction);
    const SSerialValue scale = t.NewValue();
    t.Alu(FMAX, scale, {direction[0].Abs(), direction[1].Abs()});
    t.Alu(FMAX, scale, {scale, direction[2].Abs()});
    t.Alu(FRCP, scale, {scale});
    Scale(t, direction.first(3), scale);
}

// Among equal magnitudes z goes before y, and y before x (Direct3D 11.3, 7.18.7). The sampler chooses the face again
// from the place on the one named, but keeps the one named where the division by the major component leaves a tied
// one just below 1, so the order here is what it reads.
SSerialValue SelectCubeFace(CSerialTranslator& t, SSerialFootprint& footprint)
{
    const SSerialValue factor = BringCubeDirectionIntoRange(t, footprint.Position);
    for (SSerialFootprint::CAxes& gradient : footprint.Gradients) {
        Scale(t, gradient, factor);
    }
    const SSerialValue face = t.NewValue(), major = t.NewValue(), opposite = t.NewValue();
    t.Move(face, IntLiteral(2 * 2));
    t.Move(major, footprint.Position[2]);
    for (const uint32_t axis : {1u, 0u}) {
        const SSerialValue stays =
            t.Compare(FCMP, major.Abs(), LIRCondition::GreaterEqual, footprint.Position[axis].Abs());
        t.Select(FSEL, major, stays, major, footprint.Position[axis]);
        t.Select(USEL, face, stays, face, IntLiteral(2 * axis));
    }
    t.Alu(IADD, opposite, {face, IntLiteral(1)});
    t.Select(USEL, face, t.Compare(FCMP, major, LIRCondition::Less, FloatLiteral(0)), opposite, face);

    t.Move(major, major.Abs());
    t.Alu(FRCP, major, {major});
    Scale(t, footprint.Position, major);
    for (SSerialFootprint::CAxes& gradient : footprint.Gradients) {
        Scale(t, gradient, major);
    }
    return face;
}

SSerialFootprint ProjectCubeGradients(CSerialTranslator& t, const SSerialFootprint& scaled, const SSerialValue& face)
{
    SSerialFootprint projected;
    projected.Position = {NewDefinedValue(t), NewDefinedValue(t), t.NewValue()};
    for (SSerialFootprint::CAxes& gradient : projected.Gradients) {
        gradient = {NewDefinedValue(t), NewDefinedValue(t)};
        gradient[2] = gradient[1];
    }
    t.Stage.OnNestingDepthChanged(t.Decomposer.GetNestingDepth() + 1);
    for (uint32_t number = 0; number < std::size(kCubeFaces); ++number) {
        t.EmitIfBlock(t.Compare(UCMP, face, LIRCondition::Equal, IntLiteral(number)),
                      [&] { ProjectCubeGradientsForFace(t, kCubeFaces[number], scaled, projected); });
    }
    t.Alu(ITOF, projected.Position[2], {face});
    return projected;
}

} // namespace Orrin3D
