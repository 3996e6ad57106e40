// Samples, gathers and texel loads. There are no neighbours to take gradients from, so the level is always explicit.

#include "orrin3d/compiler/decomposer/parallel/sampler_messages.h"
#include "orrin3d/compiler/decomposer/parallel/translations.h"

#include <limits>

namespace Orrin3D {
namespace {

using enum ParallelOp;
using enum ParallelCompareOp;
using enum ParallelSampleOp;
using Platform::Workaround;
using SValue = SParallelValue;

constexpr uint32_t kXGradient = 3;
constexpr uint32_t kYGradient = 4;
constexpr uint32_t kGradientReference = 5;

struct SSampleRule {
    ILOpcode Opcode;
    ParallelSampleOp Message;
    uint32_t Parameters[2] = {}; // the IL sources that follow the address; 0 is none
};

constexpr SSampleRule kSampleRules[] = {
    {ILOpcode::Ld, LOAD_L},
    {ILOpcode::LdMs, LOAD2DMS, {2}},
    {ILOpcode::SampleL, SAMPLE_L},
    {ILOpcode::SampleCLz, SAMPLE_C_LZ, {3}},
    {ILOpcode::SampleLC, SAMPLE_LC, {3}},
    {ILOpcode::SamplePL, SAMPLE_PL, {3}},
    {ILOpcode::SamplePLC, SAMPLE_PLC, {4, 3}},
    {ILOpcode::Gather4, GATHER4},
    {ILOpcode::Gather4C, GATHER4_C, {3}},
    {ILOpcode::Gather4Po, GATHER4_PO, {1}},
    {ILOpcode::Gather4PoC, GATHER4_PO_C, {1, 4}},
};

// A cube array's index fills w of the address, so the level goes as a parameter of its own: the messages that take
// one, without dividing the address, since the rule's opcode is not a projective one.
constexpr SSampleRule kSeparateLevelRules[] = {
    {ILOpcode::SampleL, SAMPLE_PL, {3}},
    {ILOpcode::SampleLC, SAMPLE_PLC, {3, 4}},
};

const SSampleRule* FindSampleRule(const SDecodedILInstruction& instruction)
{
    const auto* rules = instruction.HasSeparateLevel() ? std::begin(kSeparateLevelRules) : std::begin(kSampleRules);
    const auto* end = instruction.HasSeparateLevel() ? std::end(kSeparateLevelRules) : std::end(kSampleRules);
    const auto* rule = std::find_if(rules, end, [&](const SSampleRule& r) { return r.Opcode == instruction.Opcode; });
    return rule == end ? nullptr : rule;
}

// An address with its gradients.
struct SFootprint {
    SValue Address;
    std::array<SValue, 2> Gradients;
};

class CSampleTranslator {
public:
    explicit CSampleTranslator(CParallelTranslator& translator)
        : t(translator), m_Address(t.LoadSourceOperand(0)),
          m_Messages(t, std::max(GetILResourceSourceIndex(t.Instruction.Opcode), 1u)),
          m_Dimension(m_Messages.Dimension()), m_Response(t.Result(1))
    {
    }

    void DecomposeSample()
    {
        using enum ILOpcode;
        const SSampleRule& rule = *FindSampleRule(t.Instruction);
        const bool projects = IsAnyOf(rule.Opcode, SamplePL, SamplePLC);
        const bool gathers = !t.IsWelk() && IsAnyOf(rule.Opcode, Gather4, Gather4C, Gather4Po, Gather4PoC);
        if (m_Dimension.Coordinates == 0 || (projects && m_Dimension.SizeAxes == 0)) {
            return t.Fail();
        }
        PrepareAddress(projects);
        if (rule.Opcode == Ld && t.IsWelk() && m_Dimension.IsArray && !m_Dimension.IsCube) {
            RejectAbsentSlices();
        }
        // Ryss's sampler wants w of a gather's address to be 0, but for a 2D array; a cube array's index is in w as
        // well, and clearing it would gather from the first cube alone.
        if (gathers && IsAnyOf(rule.Opcode, Gather4, Gather4C) &&
            !(m_Dimension.IsArray && m_Dimension.Coordinates > 1)) {
            t.Move({EditAddress(), kMaskW}, SValue::Int(0));
        }

        std::vector<SValue> parameters = {m_Address};
        for (const uint32_t source : rule.Parameters) {
            if (source != 0) {
                parameters.push_back(t.LoadSourceOperand(source));
            }
        }
        if (rule.Opcode == LdMs) {
            parameters.back() = m_Messages.RejectAbsentSamples(parameters.back());
        }
        // The adapters on which channel-serial loads of samples lose their offsets keep only those here.
        const bool keepsOffsets = gathers || rule.Opcode == LdMs || !t.Has(Workaround::DropTexelOffsets);
        if (rule.Opcode == LdMs && !t.IsWelk()) {
            parameters.push_back(t.NewValue());
            m_Messages.Send(LD_MCS, parameters.back(), {&m_Address, 1});
        }
        COrvCPSampleInstruction& message = m_Messages.Send(rule.Message, m_Response, parameters);
        if (keepsOffsets) {
            AddTexelOffsets(message);
        }
        if (gathers) {
            message.SetGatherChannel(t.Instruction.Sampler().Swizzle[0]);
        }
        m_Messages.Return(m_Response);
    }

    void DecomposeSampleGradient()
    {
        if (m_Dimension.SizeAxes == 0) {
            return t.Fail();
        }
        m_Address = t.Resolve(m_Address);
        SFootprint footprint = {m_Address, {t.LoadSourceOperand(kXGradient), t.LoadSourceOperand(kYGradient)}};
        const bool compares = t.Instruction.Opcode == ILOpcode::SampleDC;
        if (!compares) {
            ClampArrayIndex();
        }
        if (m_Dimension.IsCube) {
            footprint = PrepareCubeGradientCoordinates(footprint.Gradients);
        }
        if (compares) {
            // The level goes as a parameter of its own, not in w, which a cube array needs for its index.
            const SValue parameters[] = {m_Address, t.LoadSourceOperand(kGradientReference),
                                         ComputeLevel(footprint.Gradients)};
            AddTexelOffsets(m_Messages.Send(SAMPLE_PLC, m_Response, parameters));
        } else {
            const SValue parameters[] = {footprint.Address, footprint.Gradients[0], footprint.Gradients[1]};
            AddTexelOffsets(m_Messages.Send(SAMPLE_G, m_Response, parameters));
        }
        m_Messages.Return(m_Response);
    }

private:
    void AddTexelOffsets(COrvCPSampleInstruction& message) const
    {
        const auto [u, v, r] = m_Dimension.KeptOffsets(t.Instruction.TexelOffsets);
        message.SetTexelOffsets(u, v, r);
    }

    // Puts the channels of the address in their places. The modifiers stay with the message, since they must not reach
    // a level in w.
    SValue EditAddress()
    {
        m_Address = t.Resolve(m_Address.Unmodified(), IMOV).Modified(m_Address.Negate, m_Address.Absolute);
        return m_Address.Plain();
    }

    // A projecting address is resolved with its modifiers before the division, so that they apply to w as to the
    // coordinates: -r0 divides -x by -w, as a pixel shader's projective sample does, rather than negating x / w.
    void PrepareAddress(bool projects)
    {
        if (projects) {
            m_Address = t.Resolve(m_Address);
        }
        if (m_Dimension.IsCube) {
            PrepareCubeCoordinates(projects);
        } else if (projects) {
            const SValue scale = t.NewValue();
            t.MathFunction(FRCP, scale, {m_Address});
            t.Alu(FMUL, {m_Address, (1u << m_Dimension.Coordinates) - 1}, {m_Address, scale.Channel(3)});
        }
        ClampArrayIndex();
    }

    // Of a projection only the sign of w matters to a direction. A projecting address was resolved with its modifiers
    // already, so w is compared as the program wrote it, negated or absolute.
    void PrepareCubeCoordinates(bool projects)
    {
        BringCubeDirectionIntoRange();
        const SValue direction = EditAddress();
        const SValue scale = t.NewValue();
        t.Alu(FMAX, scale, {direction.Channel(0).Abs(), direction.Channel(1).Abs()});
        t.Alu(FMAX, scale, {scale, direction.Channel(2).Abs()});
        if (projects) {
            const SValue w = direction.Channel(3);
            t.Select(FSEL, scale, t.Compare(FCMP, w, LIRCondition::GreaterEqual, -w), scale, -scale);
        }
        t.MathFunction(FRCP, scale, {scale});
        t.Alu(FMUL, {direction, kMaskXYZ}, {direction, scale});
    }

    // The face and the place on it are the minor components over the major one (Direct3D 11.3, 7.18.7), which the
    // reciprocal of the major component gives only while it is a normal float: from 2^126 on the reciprocal is flushed
    // to 0, and of an infinity it is 0, which makes the infinity NaN. So an infinite component is first held at the
    // largest float, whose ratio to any other but a huge one is 0 as the infinity's is, and a direction whose longest
    // component is 2^64 or more is scaled by 2^64 over it. Gives the factor by which the components were scaled.
    SValue BringCubeDirectionIntoRange()
    {
        constexpr float kLargest = std::numeric_limits<float>::max();
        const SValue direction = EditAddress();
        t.Alu(FMAX, {direction, kMaskXYZ}, {direction, SValue::Float(-kLargest)});
        t.Alu(FMIN, {direction, kMaskXYZ}, {direction, SValue::Float(kLargest)});
        // 2^-64 of the longest component is below 1 where it is short, or flushed to 0, whose reciprocal is infinite:
        // those keep a factor of 1.
        const SValue factor = t.NewValue();
        t.Alu(FMAX, factor, {direction.Channel(0).Abs(), direction.Channel(1).Abs()});
        t.Alu(FMAX, factor, {factor, direction.Channel(2).Abs()});
        t.Alu(FMUL, factor, {factor, SValue::Float(0x1p-64f)});
        t.MathFunction(FRCP, factor, {factor});
        t.Alu(FMIN, factor, {factor, SValue::Float(1)});
        t.Alu(FMUL, {direction, kMaskXYZ}, {direction, factor});
        return factor;
    }

    // Welk's sampler ignores the slice of a surface that is no array, which a view of one slice is, and its size query
    // reports 0 elements for such a surface: a load of any slice but 0 is sent out of bounds through x instead.
    void RejectAbsentSlices()
    {
        const uint32_t slice = m_Dimension.Coordinates;
        const SValue level = t.NewValue();
        t.Move(level, SValue::Int(0));
        const SValue size = m_Messages.QuerySize(level);
        const SValue address = EditAddress();
        const SValue absent = t.NewValue();
        t.Select(USEL_I, absent, t.Compare(ICMP, size.Channel(slice), LIRCondition::Equal, SValue::Int(0)),
                 address.Channel(slice), SValue::Int(0));
        t.Select(USEL_I, {address, kMaskX}, t.Compare(ICMP, absent, LIRCondition::Equal, SValue::Int(0)), address,
                 SValue::Int(UINT32_MAX));
    }

    // The index of a load is an integer, whose bits are below the limit's and must pass unchanged. Only an index at
    // or above the limit takes it: a NaN index stays, which the sampler reads as slice 0 (Direct3D 11.3, 22.4.15),
    // where the limit would read the last.
    void ClampArrayIndex()
    {
        if (m_Dimension.IsArray && t.Has(Workaround::ClampArrayIndex)) {
            const SValue address = EditAddress();
            const SValue limit = SValue::Float(m_Dimension.HighestArrayIndex());
            const SValue reaches = t.Compare(FCMP, address, LIRCondition::GreaterEqual, limit);
            t.Select(USEL_I, {address, 1u << m_Dimension.Coordinates}, -reaches, address, limit);
        }
    }

    // Gives the number of the face, and leaves the major coordinate in `major`. Ties go to z, then to y (Direct3D 11.3,
    // 7.18.7).
    SValue SelectCubeFace(const SValue& major)
    {
        const SValue face = t.NewValue();
        t.Move(face, SValue::Int(4));
        t.Move(major, m_Address.Channel(2));
        for (const uint32_t axis : {1u, 0u}) {
            const SValue stays =
                t.Compare(FCMP, major.Abs(), LIRCondition::GreaterEqual, m_Address.Channel(axis).Abs());
            t.Select(FSEL, major, stays, major, m_Address.Channel(axis));
            t.Select(USEL_I, face, stays, face, SValue::Int(2 * axis));
        }
        const SValue isNegative = t.Compare(FCMP, major, LIRCondition::Less, SValue::Float(0));
        t.Alu(IADD_I, SParallelResult(face).Where(isNegative), {face, SValue::Int(1)});
        return face;
    }

    // Gives the address (s, t, face, array index) and the gradients of s and t, and brings m_Address onto the unit
    // cube.
    SFootprint PrepareCubeGradientCoordinates(std::array<SValue, 2> gradients)
    {
        const SValue factor = BringCubeDirectionIntoRange();
        for (SValue& gradient : gradients) {
            t.Alu(FMUL, gradient, {gradient, factor});
        }
        const SValue scale = t.NewValue();
        const SValue face = SelectCubeFace(scale);
        t.Move(scale, scale.Abs());
        t.MathFunction(FRCP, scale, {scale});
        t.Alu(FMUL, {m_Address, kMaskXYZ}, {m_Address, scale});

        const SFootprint onFace = {t.NewValue(), {t.NewValue(), t.NewValue()}};
        t.Move(onFace.Address, m_Address);
        for (uint32_t i = 0; i < gradients.size(); ++i) {
            t.Alu(FMUL, gradients[i], {gradients[i], scale});
            gradients[i] = gradients[i].Plain();
            t.Move(onFace.Gradients[i], SValue::Float(0));
        }
        for (uint32_t number = 0; number < std::size(kCubeFaces); ++number) {
            t.EmitIfCompareImmediate(face.Channel(0), LIRCondition::Equal, number);
            EmitCubeFaceGradients(kCubeFaces[number], gradients, onFace);
            t.EmitEndIf();
        }
        t.Alu(ITOF, {onFace.Address, kMaskZ}, {face});
        return onFace;
    }

    // By the quotient rule; the address and the gradients are divided by the major coordinate already. Scaling the
    // gradients alone would drop the part of a gradient along the major axis, which still moves an address that lies
    // off the face's centre, and would give the sampler too fine a level.
    void EmitCubeFaceGradients(const SCubeFace& face, const std::array<SValue, 2>& gradients, const SFootprint& onFace)
    {
        const auto project = [&](ComponentMask channel, uint32_t axis, bool negates) {
            const SValue coordinate = m_Address.Channel(axis).NegatedIf(negates);
            t.Move({onFace.Address, channel}, coordinate);
            for (uint32_t i = 0; i < gradients.size(); ++i) {
                const SValue inward = gradients[i].Channel(face.Major).NegatedIf(face.IsPositive);
                t.Alu(FMAD, {onFace.Gradients[i], channel},
                      {inward, coordinate, gradients[i].Channel(axis).NegatedIf(negates)});
            }
        };
        project(kMaskX, face.S, face.NegatesS);
        project(kMaskY, face.T, face.NegatesT);
    }

    // The logarithm of the longer gradient, in texels. The coordinates of a cube's face span 2. Only the extents count:
    // an array index has no texels to cross, and what the size query gives beside the extents is no length.
    SValue ComputeLevel(const std::array<SValue, 2>& gradients)
    {
        constexpr ParallelOp kSquareOf[] = {FMUL, FDP2, FDP3};
        const SValue level = t.NewValue();
        t.Move(level, SValue::Int(0));
        const SValue size = m_Messages.QuerySize(level);
        t.Alu(UTOF, size, {size});
        if (m_Dimension.IsCube) {
            t.Alu(FMUL_I, size, {size, SValue::Float(0.5f)});
        }
        for (const SValue& gradient : gradients) {
            t.Alu(FMUL, gradient, {gradient, size});
            t.Alu(kSquareOf[m_Dimension.SizeAxes - 1], gradient, {gradient.Plain(), gradient.Plain()});
        }
        t.Alu(FMAX, level, {gradients[0].Plain().Channel(0), gradients[1].Plain().Channel(0)});
        t.MathFunction(FLOG2, level, {level});
        t.Alu(FMUL_I, level, {level, SValue::Float(0.5f)});
        return level;
    }

    CParallelTranslator& t;
    SValue m_Address;
    CParallelSamplerMessages m_Messages;
    SDimensionInfo m_Dimension;
    SValue m_Response;
};

} // namespace

CParallelTranslation FindSamplingTranslation(const CParallelTranslator& t)
{
    if (IsAnyOf(t.Instruction.Opcode, ILOpcode::SampleD, ILOpcode::SampleDC)) {
        return [](CParallelTranslator& translator) { CSampleTranslator(translator).DecomposeSampleGradient(); };
    }
    if (FindSampleRule(t.Instruction)) {
        return [](CParallelTranslator& translator) { CSampleTranslator(translator).DecomposeSample(); };
    }
    return nullptr;
}

} // namespace Orrin3D
