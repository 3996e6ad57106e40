// From the output registers of a pixel program to its render-target writes.

#include "orrin3d/compiler/decomposer/stages/pixel_decomposer.h"
#include "orrin3d/compiler/lir/pixel/render_target_write.h"

#include <bit>

namespace Orrin3D {
namespace {

using Platform::Workaround;

// Turns the output registers of a finished pixel program into render-target writes, the last of
// which ends the thread. DecomposeEpilogue builds a writer that visits the targets in order,
// describes the current target's message once, and then gathers the operands and sends the write
// for each instance. Fog and the clamps for NaN and depth work on staging copies, so the output
// registers keep their values for later targets. The helpers read the current target's index from
// the writer, so it must be set before they run. The prologue must come first: it gives the
// outputs their starting values and sets up the fog attribute.
constexpr uint32_t kAlpha = 3;

struct SComponent {
    uint32_t Register;
    uint32_t Component;
};

// The lowest register with a match wins, and the order of the values matters just within one
// register. Of several matching components the lowest is taken: a mask of 0b1100 gives component
// 2. The result is empty when nothing matches, so callers test it before use.
std::optional<SComponent> FindComponent(const CShaderRegisterDecl& registers, std::initializer_list<SystemValue> values,
                                        ComponentMask among = kMaskXYZW)
{
    for (const uint32_t number : registers) {
        for (const SystemValue value : values) {
            if (const ComponentMask found = registers[number].ComponentsOf(value) & among) {
                return SComponent{number, static_cast<uint32_t>(std::countr_zero(found))};
            }
        }
    }
    return std::nullopt;
}

} // namespace

// Builds the writes of one epilogue. It gathers their operands in the staging values of the sources.
class CWelk_0PixelShaderDecomposer::CTargetWriter {
public:
    CTargetWriter(CWelk_0PixelShaderDecomposer& stage, bool early)
        : m_Stage(stage), m_Symbols(stage.m_Symbols), m_Description(stage.m_Description),
          m_Targets(m_Description.RenderTargetOutputs), m_IsEarly(early)
    {
    }

    // A shader without render targets still ends with a write. The early form needs only the last.
    void WriteTargets(COrvLIRInstructionList& list)
    {
        // With no targets the count is 1, so the loop still runs once with index 0. Code that
        // indexes the targets must therefore check first that the list is not empty.
        const auto count = std::max(static_cast<uint32_t>(m_Targets.size()), 1u);
        for (m_Index = m_IsEarly ? count - 1 : 0; m_Index < count; ++m_Index) {
            m_IsLast = m_Index + 1 == count;
            const SRenderTargetContents contents = DescribeContents();
            for (const CInstanceBuilder build : m_Stage.Instances(list)) {
                Write(build, contents, Gather(build, contents));
            }
            // The number advances once for each target, after all its instances, so the writes of
            // one target share it. It lives in the stage and so carries on from one epilogue to
            // the next.
            ++m_Stage.m_WriteSequenceNumber;
        }
    }

private:
    enum Bank : uint32_t { kAlphaBank, kMaskBank, kColorBank, kSecondColorBank, kDepthBank };
    using COperands = CSmallVector<ValueNumber, 10>;

    // Gives the output register that feeds a target, not the target's place in the list.
    std::optional<uint32_t> FindTarget(uint32_t target) const
    {
        const auto found = std::ranges::find(m_Targets, target, &SRenderTargetOutput::Target);
        return found != m_Targets.end() ? std::optional(found->Register) : std::nullopt;
    }

    // The input whose constant terms are the colour of a replicated write.
    std::optional<uint32_t> FindColorInput() const
    {
        std::optional<uint32_t> last;
        for (const uint32_t number : m_Stage.Inputs()) {
            last = m_Stage.Inputs()[number].ComponentsOf(SystemValue::Color) & kMaskX ? number : last;
        }
        return last;
    }

    // A depth output turns a replicated write into a plain one, because source depth is sent with
    // plain writes alone.
    bool IsReplicated() const { return m_Description.WriteMode == RenderTargetWriteMode::ReplicatedData && !m_Depth; }
    bool IsFastClear() const { return m_Description.WriteMode == RenderTargetWriteMode::FastClear; }
    bool IsPlain() const { return !IsReplicated() && !IsFastClear(); }
    bool IsSaturated(uint32_t number) const { return m_Description.SaturatedOutputs[number]; }

    // The blend state is not known here, so two targets are always sent as two colours of the first as well.
    bool IsDualSource() const
    {
        // The test of the size comes before the list is indexed. With targets 0 and 1, the write
        // of target 0 carries both colours, and target 1 still gets an ordinary write of its own
        // afterwards.
        return IsPlain() && !m_IsEarly && m_Targets.size() == 2 && m_Targets[m_Index].Target == 0 && FindTarget(1) &&
               !m_Stage.Has(Workaround::NoDualSourceBlend);
    }

    SRenderTargetContents DescribeContents() const
    {
        SRenderTargetContents contents;
        contents.TargetIndex = m_Targets.empty() ? 0 : m_Targets[m_Index].Target;
        contents.OutputIndex = m_Index;
        contents.ForcedHeader = m_Description.UsesDiscard || m_Stage.UsesDiscard() ||
                                (m_Depth && m_Stage.Has(Workaround::HeaderWithDepthWrite));
        // With targets 0 and 2, the write of target 2 also carries the alpha of target 0's output,
        // while the write of target 0 does so just under the workaround. A write with two colours
        // leaves it out.
        contents.HasSourceZeroAlpha =
            IsPlain() && !IsDualSource() && m_Targets.size() >= 2 && FindTarget(0) &&
            (m_Targets[m_Index].Target != 0 || m_Stage.Has(Workaround::AlwaysSendSource0Alpha));
        contents.HasOMask = m_Mask && !IsFastClear();
        // An early plain write sends no colour. The check for an empty list also protects the
        // lookup of the saturated register below.
        contents.HasColor =
            !m_Targets.empty() && (IsReplicated() ? FindColorInput().has_value() : IsFastClear() || !m_IsEarly);
        contents.HasSourceDepth = m_Depth && IsPlain();
        contents.SaturatesColor = contents.HasColor && IsSaturated(m_Targets[m_Index].Register);
        contents.SaturatesDepth = m_Depth && IsSaturated(m_Depth->Register);
        return contents;
    }

    // In the order of the message.
    COperands Gather(const CInstanceBuilder& build, const SRenderTargetContents& contents) const
    {
        // Ten operands are the most that can be gathered: a mask, two colours of four components
        // and a depth. The alpha of source zero never joins two colours.
        COperands operands;
        if (contents.HasSourceZeroAlpha) {
            operands.push_back(GatherOutputComponent(build, {*FindTarget(0), kAlpha}, kAlphaBank));
        }
        if (contents.HasOMask) {
            operands.push_back(GatherOutputComponent(build, *m_Mask, kMaskBank));
        }
        if (contents.HasColor) {
            GatherColors(build, operands);
        }
        if (contents.HasSourceDepth) {
            operands.push_back(GatherOutputComponent(build, *m_Depth, kDepthBank));
            ClampConservativeDepth(build, operands.back());
        }
        return operands;
    }

    // Returns a staging copy that the caller may change or split without touching the output
    // itself.
    ValueNumber GatherOutputComponent(const CInstanceBuilder& build, SComponent output, Bank bank) const
    {
        const ValueNumber value = build.Source(bank, output.Component);
        if (!m_Stage.IsOutputIndexed(output.Register)) {
            build.Copy(value, build.Output(output.Register, output.Component));
            return value;
        }
        // The same value first holds the offsets for the scattered read and then receives its
        // result.
        build.Move(DataMovementOp::IRAMP_I, {value});
        auto& read = build.Move(DataMovementOp::READSCATTEREDSCRATCHREG, {value}, {m_Symbols.HeaderValue, value});
        // The offset must match the one the prologue used to store the output. For component 2 of
        // output 1, in instance 1 of 2 with two registers each, it is ((4 * 1 + 2) * 2 + 1) * 2 =
        // 26, added to the base of the outputs.
        read.RecordSourceLiteral(0, m_Symbols.GetOutputScratchBase() +
                                        m_Stage.GetScratchOffset(build, output.Register, output.Component));
        read.Attributes().OutputWriteCount = m_Stage.MessageCounts().OutputWrites;
        return value;
    }

    void GatherColors(const CInstanceBuilder& build, COperands& operands) const
    {
        // This operand is the attribute register itself and not a staging copy, so nothing here
        // may modify it. HasColor has already established that the input exists.
        if (IsReplicated()) {
            return operands.push_back(m_Symbols.GetAttributeRegister(*FindColorInput(), 0));
        }
        const uint32_t number = m_Targets[m_Index].Register;
        for (uint32_t component = 0; component < (IsFastClear() ? 1 : kComponentCount); ++component) {
            operands.push_back(GatherOutputComponent(build, {number, component}, kColorBank));
        }
        if (IsFastClear()) {
            return build.Split(operands.back());
        }
        // The test is on the output register, not on the target's number. Fog comes before the NaN
        // clamp so that the clamp sees the blended colour; the second colour is gathered later and
        // gets neither.
        if (m_Stage.m_Key.Fog.IsEnabled && number == 0) {
            ApplyPixelFog(build);
        }
        if (m_Stage.Has(Workaround::ClampColorNaN)) {
            ClampColorNaN(build);
        }
        for (uint32_t component = 0; IsDualSource() && component < kComponentCount; ++component) {
            operands.push_back(GatherOutputComponent(build, {*FindTarget(1), component}, kSecondColorBank));
        }
    }

    // An attribute's distance already lies in the fog factor's register, where the result replaces
    // it. A depth written by the shader takes precedence over the rasterized one and is read here
    // before its conservative clamp.
    void ComputeFogFactor(const CInstanceBuilder& build) const
    {
        const SFogKey& fog = m_Stage.m_Key.Fog;
        const uint32_t instance = m_Stage.PayloadInstance(build);
        ValueNumber distance = m_Stage.FogFactor(build);
        if (fog.Source == FogSource::W) {
            distance = m_Symbols.SourceWValues[instance];
        } else if (fog.Source == FogSource::Depth) {
            distance =
                m_Depth ? GatherOutputComponent(build, *m_Depth, kDepthBank) : m_Symbols.SourceDepthValues[instance];
        }
        const PixelOp formula = fog.Function == FogFunction::Linear        ? PixelOp::PIXELFOGLINEAR
                                : fog.Function == FogFunction::Exponential ? PixelOp::PIXELFOGEXP
                                                                           : PixelOp::PIXELFOGEXP2;
        build.Add(CreatePSALUInstruction(build.Context(), formula, build.Width()), {m_Stage.FogFactor(build)},
                  {distance, m_Symbols.FogParametersValue});
    }

    // Blends the gathered colour toward the fog's, whose components begin the fog parameters.
    void ApplyPixelFog(const CInstanceBuilder& build) const
    {
        // Without a function, the prologue has interpolated the factor itself, and it is used as
        // it is.
        if (m_Stage.m_Key.Fog.Function != FogFunction::None) {
            ComputeFogFactor(build);
        }
        const ValueNumber factor = build.Result(0, 0);
        const ValueNumber fogColor = build.Result(0, 1);
        build.ALU(SerialOp::FMOV, factor, {m_Stage.FogFactor(build)}).Destination().Saturate = true;
        build.Split(factor);
        for (uint32_t component = 0; component < kAlpha; ++component) {
            const ValueNumber color = build.Source(kColorBank, component);
            // The colour must be saturated before the blend, since saturating in the write comes
            // too late: 3.0 blended halfway toward a fog of 0 would give 1.5 and be written as 1,
            // instead of 0.5.
            if (IsSaturated(0)) {
                build.ALU(SerialOp::FMOV, color, {color}).Destination().Saturate = true;
            }
            build.Move(DataMovementOp::REPLICATECOMPONENT, {fogColor}, {m_Symbols.FogParametersValue})
                .Source()
                .SubRegister = component;
            build.Split(fogColor);
            build.Split(color);
            // The blend runs eight pixels at a time, hence the splits above and the join below. A
            // factor of 1 keeps the colour and 0 gives the fog's; alpha is left alone.
            for (uint32_t half = 0; half < build.Registers(); ++half) {
                build.AddForHalf(half, CreatePSALUInstruction(build.Context(), PixelOp::LRP, 8), {color + half},
                                 {factor + half, color + half, fogColor + half});
            }
            build.Join(color);
        }
    }

    void ClampColorNaN(const CInstanceBuilder& build) const
    {
        COrvPSALUInstruction& clamp = SetFlag(build, PixelOp::SIMD_CLAMP_NAN, {});
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            clamp.SetDestination(component, build.Source(kColorBank, component));
            clamp.SetSource(component, build.Source(kColorBank, component));
        }
        // The masks follow the four colour components as source 4, selected by the target's
        // number.
        clamp.SetSourceFixedRegister(kComponentCount, m_Symbols.NaNClampMasksValue, m_Targets[m_Index].Target);
    }

    void ClampConservativeDepth(const CInstanceBuilder& build, ValueNumber depth) const
    {
        const std::optional<SComponent> rasterized = FindComponent(m_Stage.Inputs(), {SystemValue::Position}, kMaskZ);
        if (m_Description.ConservativeDepth != ILComparison::None && rasterized) {
            // With GreaterEqual, an output of 0.3 over a rasterized depth of 0.5 is sent as 0.5.
            // If the shader declares no position z input, the depth goes out unclamped.
            build.ALU(m_Description.ConservativeDepth == ILComparison::GreaterEqual ? SerialOp::FMAX : SerialOp::FMIN,
                      depth, {depth, build.Input(rasterized->Register, rasterized->Component)});
        }
    }

    RenderTargetOp ChooseMessage(const CInstanceBuilder& build, uint32_t half) const
    {
        using enum RenderTargetOp;
        if (!IsPlain()) {
            return IsFastClear() ? WRITERT_SIMD16_REPDATA_FASTCLEAR : WRITERT_SIMD16_REPDATA;
        }
        if (IsDualSource()) {
            return half == 0 ? WRITERT_SIMD8_DUALSRC_LO : WRITERT_SIMD8_DUALSRC_HI;
        }
        return build.Width() == 16 ? WRITERT_SIMD16 : WRITERT_SIMD8_LO;
    }

    // Two colours go eight pixels at a time.
    void Write(const CInstanceBuilder& build, const SRenderTargetContents& contents, const COperands& operands) const
    {
        const uint32_t messages = IsDualSource() ? build.Registers() : 1;
        if (messages > 1) {
            // After the split, adding the half to an operand names the register of those eight
            // pixels.
            std::ranges::for_each(operands, [&](ValueNumber operand) { build.Split(operand); });
        }
        for (uint32_t half = 0; half < messages; ++half) {
            auto& write = build.AddForHalf(
                half, CreatePSWriteRTInstruction(build.Context(), ChooseMessage(build, half), contents));
            for (uint32_t i = 0; i < operands.size(); ++i) {
                write.SetSource(i, operands[i] + half);
            }
            // The header and pixel mask follow the operands, so their places depend on the
            // contents: after four colour components they are sources 4 and 5.
            if (write.UsesMessageRegisters()) {
                write.SetSource(operands.size(), m_Symbols.HeaderValue);
                write.SetSource(operands.size() + 1, build.PixelMask());
            }
            MarkWrite(write, m_Stage.PayloadInstance(build), half + 1 == messages);
        }
    }

    void MarkWrite(COrvPSWriteRTInstruction& write, uint32_t instance, bool endsInstance) const
    {
        write.PassState().SequenceIndex = m_Stage.IsWelk() ? 0 : m_Stage.m_WriteSequenceNumber;
        if (instance != 0) {
            write.SetSlotGroup();
        }
        if (m_IsLast) {
            write.SetLastRenderTarget();
        }
        // With two targets and two instances, both writes of the second target are marked as last,
        // but just the one of instance 1 ends the thread. Nothing sent after that would be
        // executed.
        if (m_IsLast && endsInstance && instance + 1 == m_Stage.m_InstanceCount) {
            write.SetEndOfThread();
        }
    }

    CWelk_0PixelShaderDecomposer& m_Stage;
    const COrvPixelShaderSymbolTable& m_Symbols;
    const SPixelShaderDescription& m_Description;
    const std::vector<SRenderTargetOutput>& m_Targets;
    const bool m_IsEarly;
    // This initializer and the next read the stage and the description, so those members must stay
    // declared above them.
    const std::optional<SComponent> m_Mask = FindComponent(m_Stage.Outputs(), {SystemValue::CoverageMask});
    const std::optional<SComponent> m_Depth =
        m_Description.SendsDepth()
            ? FindComponent(m_Stage.Outputs(),
                            {SystemValue::Depth, SystemValue::DepthGreaterEqual, SystemValue::DepthLessEqual})
            : std::nullopt;
    uint32_t m_Index = 0; // in the list of targets
    bool m_IsLast = false;
};

Status CWelk_0PixelShaderDecomposer::EmitEpilogue(COrvLIRInstructionList& list)
{
    DecomposeEpilogue(list, false);
    return Status::Success;
}

void CWelk_0PixelShaderDecomposer::DecomposeEpilogue(COrvLIRInstructionList& list, bool early)
{
    // The trace's end has to precede the writes, because the last write ends the thread.
    EmitKernelTraceEnd(list);
    CTargetWriter(*this, early).WriteTargets(list);
    EmitHeaderUse(list);
}

} // namespace Orrin3D
