#include "orrin3d/compiler/decomposer/serial/sampling.h"

#include "orrin3d/compiler/decomposer/sampling_tables.h"
#include "orrin3d/compiler/decomposer/serial/cube_coordinates.h"
#include "orrin3d/compiler/decomposer/serial/ryss_message_rules.h"
#include "orrin3d/compiler/decomposer/serial/sampler_request.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;
using Platform::Workaround;

namespace {

enum Component : uint32_t { X, Y, Z, W };
enum class LevelFrom : uint8_t { Nowhere, Address, Source3, Zero, Gradients };

struct SSampleForm {
    ILOpcode Opcode;
    SerialOp Message;
    LevelFrom Level = LevelFrom::Nowhere; // or the bias
    uint32_t ReferenceSource = 0;
    bool IsProjective = false;
};

// clang-format off
constexpr SSampleForm kForms[] = {
    {Sample,     SAMPLE},
    {SampleB,    SAMPLE_B,     LevelFrom::Address},
    {SampleL,    SAMPLE_L,     LevelFrom::Address},
    {SampleD,    SAMPLE_G,     LevelFrom::Gradients},
    {SampleC,    SAMPLE_C,     LevelFrom::Nowhere,   3},
    {SampleCLz,  SAMPLE_LC,    LevelFrom::Zero,      3},
    {SampleBC,   SAMPLE_BC,    LevelFrom::Address,   3},
    {SampleLC,   SAMPLE_LC,    LevelFrom::Address,   3},
    {SampleDC,   SAMPLE_LC,    LevelFrom::Gradients, 5},
    {SampleP,    SAMPLE,       LevelFrom::Nowhere,   0, true},
    {SamplePB,   SAMPLE_B,     LevelFrom::Source3,   0, true},
    {SamplePL,   SAMPLE_L,     LevelFrom::Source3,   0, true},
    {SamplePC,   SAMPLE_C,     LevelFrom::Nowhere,   3, true},
    {SamplePBC,  SAMPLE_BC,    LevelFrom::Source3,   4, true},
    {SamplePLC,  SAMPLE_LC,    LevelFrom::Source3,   4, true},
    {SampleKill, SAMPLE_KILLPIX},
    {Lod,        LOD},
    {Gather4,    GATHER4},
    {Gather4C,   GATHER4_C,    LevelFrom::Nowhere,   3},
    {Gather4Po,  GATHER4_PO},
    {Gather4PoC, GATHER4_PO_C, LevelFrom::Nowhere,   4},
};
// clang-format on

const SSampleForm& FormOf(ILOpcode opcode)
{
    return *std::ranges::find(kForms, opcode, &SSampleForm::Opcode);
}

SDimensionInfo DimensionOf(const CSerialTranslator& t, uint32_t resource)
{
    return GetDimensionInfo(t.Stage.GetShader().GetResourceDimension(t.Instruction, t.Instruction.Sources[resource]));
}

// A request with the address of source 0 and the instruction's texel offsets. The address, like the gradients and
// the reference, keeps its source's negate and absolute value: a shader that samples at -r1 means the negated
// coordinates, and dropping the modifiers would sample elsewhere.
CSamplerRequest BeginRequest(CSerialTranslator& t, uint32_t resource, const SDimensionInfo& dimension)
{
    if (dimension.Coordinates == 0) {
        t.Fail();
    }
    CSamplerRequest request(t, resource);
    request.Controls.AddressComponents = dimension.AddressComponents();
    request.Controls.IsArray = dimension.IsArray;
    request.Controls.TexelOffsets = dimension.KeptOffsets(t.Instruction.TexelOffsets);
    request.Controls.RequestedChannels = GetRequestedChannels(t);
    for (uint32_t c = 0; c < dimension.AddressComponents(); ++c) {
        request[AddressParameter(c)] = t.ReadSource(0, c);
    }
    return request;
}

SSerialValue Compute(CSerialTranslator& t, SerialOp opcode, CSerialTranslator::CSources sources, bool saturate = false)
{
    const SSerialValue result = t.NewValue();
    t.Alu(opcode, {result, saturate}, sources);
    return result;
}

// The texel holds Cr, Y, Cb and alpha.
void ConvertYUVToRGB(CSerialTranslator& t, CSerialVector& texel, bool isBT709)
{
    struct SWeights {
        float RedFromCr, GreenFromCb, GreenFromCr, BlueFromCb;
    };
    constexpr SWeights kBT601 = {1.596f, -0.392f, -0.813f, 2.018f}, kBT709 = {1.793f, -0.213f, -0.533f, 2.112f};
    const SWeights& weights = isBT709 ? kBT709 : kBT601;

    const SSerialValue cr = Compute(t, FADD, {texel[X], FloatLiteral(-0.5f)});
    const SSerialValue cb = Compute(t, FADD, {texel[Z], FloatLiteral(-0.5f)});
    const SSerialValue luma =
        Compute(t, FMUL, {Compute(t, FADD, {texel[Y], FloatLiteral(-0.0625f)}), FloatLiteral(1.164f)});
    const auto add = [&](const SSerialValue& sum, const SSerialValue& chroma, float weight, bool isLast) {
        return Compute(t, FADD, {sum, Compute(t, FMUL, {chroma, FloatLiteral(weight)})}, isLast);
    };
    texel[X] = add(luma, cr, weights.RedFromCr, true);
    texel[Y] = add(add(luma, cb, weights.GreenFromCb, false), cr, weights.GreenFromCr, true);
    texel[Z] = add(luma, cb, weights.BlueFromCb, true);
}

LIRCondition ConditionOf(CompareFunction function)
{
    using enum LIRCondition;
    constexpr LIRCondition kConditions[] = {Greater, Greater,  Less,         Equal,  LessEqual,
                                            Greater, NotEqual, GreaterEqual, Patched};
    return function <= SComparisonSamplingKey::kUnsetFunction ? kConditions[static_cast<size_t>(function)] : Greater;
}

// One instruction that takes a sampler.
class CSampleTranslation {
public:
    CSampleTranslation(CSerialTranslator& translator, const SSampleForm& form)
        : t(translator), m_Opcode(t.Instruction.Opcode), m_Form(form),
          m_Key(t.Stage.GetSamplerKey(t.Instruction.Sampler().Register)),
          m_Comparison(t.IsWelk() || m_Key.KillsPixels ? nullptr : CanReplaceComparisonSample(t)),
          m_Dimension(DimensionOf(t, GetILResourceSourceIndex(m_Opcode))),
          m_Request(BeginRequest(t, GetILResourceSourceIndex(m_Opcode), m_Dimension))
    {
    }

    void Translate()
    {
        ChooseMessage();
        if (m_Form.Message == SAMPLE_KILLPIX) {
            // Before any code: a stage that kills no pixels refuses the sample at once.
            t.Record(t.Stage.OnPixelKill());
        }
        if (!t.IsGood()) {
            return;
        }
        ReadParameters();
        PrepareAddress();
        CSerialVector texel = m_Form.Message == SAMPLE_KILLPIX
                                  ? m_Request.SendAndKill(m_Opcode != SampleKill && m_Key.InvertsKillMask)
                                  : m_Request.Send(m_Form.Message);
        if (m_Opcode == Lod) {
            texel[Z] = texel[W] = FloatLiteral(0);
        }
        if (m_Key.ConvertsYUV) {
            ConvertYUVToRGB(t, texel, m_Key.IsBT709);
            texel[W] = IsRyssForm() ? Compute(t, FMOV, {texel[W]}, true) : texel[W];
        }
        if (m_Comparison) {
            EmulateComparison(texel);
        }
        StoreSwizzled(t, texel, t.Instruction.Resource().Swizzle);
    }

private:
    // The forms that the later generations handle in their own way: with the level whatever the sampler says, and
    // with the alpha of a YUV texture saturated.
    bool IsRyssForm() const
    {
        return !t.IsWelk() &&
               (m_Form.Level == LevelFrom::Gradients || m_Comparison ||
                (!m_Key.KillsPixels && IsAnyOf(m_Opcode, Sample, SampleL, SampleC, SampleLC, Gather4, Gather4C)));
    }

    bool HasOffsetSource() const { return IsAnyOf(m_Opcode, Gather4Po, Gather4PoC); }
    bool ComparesAtLevel() const { return m_Form.Message == SAMPLE_BC || m_Form.Message == SAMPLE_LC; }
    std::span<SSerialValue> Coordinates() { return m_Request.Address().first(m_Dimension.Coordinates); }

    // The program moves the address by texels of the view's first level, which only a gather is sure to read, the
    // gather that stands for a linear comparison too (its view has one level). Offsets count in texels of the level
    // read (Direct3D 11.3, 22.4.15), and the level of sample_c_lz, or of a comparison at a level, is the one that the
    // sampler's bias and clamps and the resource's clamp choose: its message takes its offsets.
    bool AppliesOffsetsItself() const
    {
        const bool isAffected = m_Form.Message == GATHER4 || m_Form.Message == GATHER4_C || HasOffsetSource();
        return isAffected && t.Has(Workaround::ShaderTexelOffsets) && !m_Request.Controls.DynamicResource &&
               t.Symbols.GatherOffsetResource == m_Request.Controls.Resource;
    }

    void ChooseMessage()
    {
        const bool hasGradients = m_Form.Level == LevelFrom::Gradients;
        if (m_Key.KillsPixels && !hasGradients && !ComparesAtLevel()) {
            IsAnyOf(m_Opcode, Sample, SampleP, SampleKill) ? void(m_Form.Message = SAMPLE_KILLPIX) : t.Fail();
        } else if (m_Key.IgnoresLodAndBias && IsAnyOf(m_Opcode, SampleB, SampleL) && !IsRyssForm()) {
            m_Form = FormOf(Sample);
        } else if (m_Comparison) {
            const bool gathers = m_Opcode == Gather4C || m_Comparison->Filter == TextureFilter::Linear;
            m_Form.Message = gathers ? GATHER4 : m_Opcode == SampleCLz ? SAMPLE_L : SAMPLE;
        } else if (HasOffsetSource() && AppliesOffsetsItself()) {
            m_Form.Message = m_Opcode == Gather4Po ? GATHER4 : GATHER4_C;
        }

        const bool kills = m_Form.Message == SAMPLE_KILLPIX;
        const bool isBuffer = m_Dimension.SizeAxes == 0;
        if ((kills && t.Instruction.Predicate) ||
            (isBuffer && (kills || (!IsRyssForm() && (hasGradients || ComparesAtLevel()))))) {
            t.Fail();
        }
    }

    void ReadParameters()
    {
        using enum SampleParameter;
        m_Request.BindSampler(GetILSamplerSourceIndex(m_Opcode));
        if (m_Opcode == Gather4 || HasOffsetSource()) {
            m_Request.Controls.GatherChannel = t.Instruction.Sampler().Swizzle[X];
        }
        if (m_Comparison || m_Key.ConvertsYUV) {
            m_Request.Controls.RequestedChannels = kMaskXYZW;
        }
        if (m_Form.ReferenceSource != 0) {
            m_Request[Reference] = t.ReadSource(m_Form.ReferenceSource, X);
        }
        if (m_Form.Level == LevelFrom::Address && t.Instruction.HasSeparateLevel()) {
            m_Request[Level] = t.ReadSource(static_cast<uint32_t>(t.Instruction.Sources.size()) - 1, X);
        } else if (m_Form.Level == LevelFrom::Source3) {
            m_Request[Level] = t.ReadSource(3, X);
        } else {
            m_Request[Level] = m_Form.Level == LevelFrom::Address ? t.ReadSource(0, W) : FloatLiteral(0);
        }
        if (HasOffsetSource()) {
            m_Request[OffsetU] = t.ReadSource(1, X);
            m_Request[OffsetV] = t.ReadSource(1, Y);
        }
    }

    void PrepareAddress()
    {
        if (m_Form.Level == LevelFrom::Gradients) {
            PrepareGradients();
        } else if (m_Dimension.IsCube) {
            NormalizeCubeCoordinates(t, Coordinates());
        }
        if (m_Form.IsProjective) {
            DivideByW();
        }
        // The sampler that needs the clamp needs it whichever form sends the index, as the vertex stages have it.
        if (m_Dimension.IsArray && t.Has(Workaround::ClampArrayIndex)) {
            ClampSampleArrayIndex();
        }
        if (AppliesOffsetsItself()) {
            HasOffsetSource() ? ApplyOffsetSource()
                              : ApplyShaderTexelOffsets(t, Coordinates(), m_Request.Controls.TexelOffsets);
        }
    }

    // The length of a direction does not matter, so that of a cube stays.
    void DivideByW()
    {
        if (m_Dimension.IsCube && m_Form.ReferenceSource == 0) {
            return;
        }
        const SSerialValue scale = Compute(t, FRCP, {CopyOf(t, t.ReadSource(0, W))});
        const auto divide = [&](SSerialValue& value) { value = Compute(t, FMUL, {scale, value}); };
        if (!m_Dimension.IsCube) {
            std::ranges::for_each(Coordinates(), divide);
        }
        if (m_Form.ReferenceSource != 0) {
            divide(m_Request[SampleParameter::Reference]);
        }
    }

    // Only an index at or above the limit takes it: a NaN index stays, which the sampler reads as slice 0 (Direct3D
    // 11.3, 22.4.15), where the limit would read the last.
    void ClampSampleArrayIndex()
    {
        SSerialValue& index = m_Request.Address().back();
        const SSerialValue limit = FloatLiteral(m_Dimension.HighestArrayIndex()), clamped = t.NewValue();
        t.Select(FSEL, clamped, t.Compare(FCMP, index, LIRCondition::GreaterEqual, limit), limit, index);
        index = clamped;
    }

    // Six bits of each offset count.
    void ApplyOffsetSource()
    {
        const SSerialValue unusedBits = IntLiteral(32 - 6);
        const std::array offsets = {m_Request[SampleParameter::OffsetU], m_Request[SampleParameter::OffsetV]};
        for (uint32_t axis = 0; axis < std::min<size_t>(m_Dimension.OffsetAxes, offsets.size()); ++axis) {
            const SSerialValue offset = CopyOf(t, offsets[axis], IMOV), texelSize = t.NewValue();
            t.Alu(SHL, offset, {offset, unusedBits});
            t.Alu(ASR, offset, {offset, unusedBits});
            t.Alu(ITOF, offset, {offset});
            t.Replicate(texelSize, t.Symbols.GatherOffsetConstantValue, axis);
            Coordinates()[axis] = Compute(t, FADD, {Compute(t, FMUL, {texelSize, offset}), Coordinates()[axis]});
        }
        m_Request.Controls.TexelOffsets = {};
    }

    void PrepareGradients()
    {
        SSerialFootprint footprint;
        std::ranges::copy(Coordinates(), footprint.Position.begin());
        for (uint32_t axis = 0; axis < m_Dimension.Coordinates; ++axis) {
            footprint.Gradients[0][axis] = t.ReadSource(3, axis);
            footprint.Gradients[1][axis] = t.ReadSource(4, axis);
        }
        const SSerialValue face = m_Dimension.IsCube ? SelectCubeFace(t, footprint) : SSerialValue();
        // A cube's level comes from the gradients on its face, which spans two units, while the message that takes
        // a level wants the direction itself.
        const SSerialFootprint onFace = m_Dimension.IsCube ? ProjectCubeGradients(t, footprint, face) : footprint;
        if (m_Form.Message == SAMPLE_LC) {
            m_Request[SampleParameter::Level] = ComputeLevel(onFace, m_Dimension.IsCube ? 0.5f : 1.0f);
        } else {
            footprint = onFace;
        }
        for (uint32_t axis = 0; axis < m_Dimension.Coordinates; ++axis) {
            m_Request[AddressParameter(axis)] = footprint.Position[axis];
            m_Request[GradientParameter(axis, 0)] = footprint.Gradients[0][axis];
            m_Request[GradientParameter(axis, 1)] = footprint.Gradients[1][axis];
        }
    }

    // In texels, as floats.
    std::vector<SSerialValue> QueryExtents() const
    {
        const CSerialVector size = m_Request.QuerySize(IntLiteral(0));
        std::vector<SSerialValue> extents;
        for (uint32_t axis = 0; axis < m_Dimension.SizeAxes; ++axis) {
            extents.push_back(Compute(t, UTOF, {size[axis]}));
        }
        return extents;
    }

    // The logarithm of the longer gradient, measured in texels: `texelsPerUnit` of the extent for each unit of the
    // gradient.
    SSerialValue ComputeLevel(const SSerialFootprint& footprint, float texelsPerUnit) const
    {
        std::vector<SSerialValue> extents = QueryExtents();
        if (texelsPerUnit != 1.0f) {
            for (SSerialValue& extent : extents) {
                extent = Compute(t, FMUL, {extent, FloatLiteral(texelsPerUnit)});
            }
        }
        const auto squaredLength = [&](const SSerialFootprint::CAxes& gradient) {
            SSerialValue sum = FloatLiteral(0);
            for (uint32_t axis = 0; axis < extents.size(); ++axis) {
                const SSerialValue step = Compute(t, FMUL, {extents[axis], gradient[axis]});
                sum = axis == 0 ? Compute(t, FMUL, {step, step}) : Compute(t, FMAD, {step, step, sum});
            }
            return sum;
        };
        const SSerialValue longest =
            Compute(t, FMAX, {squaredLength(footprint.Gradients[0]), squaredLength(footprint.Gradients[1])});
        return Compute(t, FMUL, {Compute(t, FLOG2, {longest}), FloatLiteral(0.5f)});
    }

    // A sample compares the red of its texel, which holds the depth, and answers in every channel, as the sampler
    // does; a gather compares each of its four texels. The sampler takes the reference into the format's range before
    // it compares, NaN as 0 (Direct3D 11.3, 22.4.19): for a normalised format a saturating move does the same, where
    // the reference as it came would fail against every texel at NaN, and compare one above 1 or below 0 as no
    // sampler would.
    void EmulateComparison(CSerialVector& texel)
    {
        const SSerialValue one = CopyOf(t, FloatLiteral(1));
        const SSerialValue reference =
            Compute(t, FMOV, {m_Request[SampleParameter::Reference]}, m_Comparison->ClampsReference);
        const auto compare = [&](const SSerialValue& channel) {
            t.Select(FSEL, channel, t.Compare(FCMP, reference, ConditionOf(m_Comparison->Function), channel), one,
                     FloatLiteral(0));
        };
        if (m_Form.Message != GATHER4) {
            compare(texel[X]);
            texel.fill(texel[X]);
            return;
        }
        std::ranges::for_each(texel, compare);
        if (m_Opcode != Gather4C && m_Comparison->Filter == TextureFilter::Linear) {
            texel.fill(FilterGathered(texel));
        }
    }

    // A gather gives its texels anticlockwise from the lower left.
    SSerialValue FilterGathered(const CSerialVector& corners)
    {
        std::vector<SSerialValue> weights = QueryExtents();
        for (uint32_t axis = 0; axis < weights.size(); ++axis) {
            const SSerialValue position = Compute(t, FMUL, {weights[axis], Coordinates()[axis]});
            weights[axis] = Compute(t, FFRC, {Compute(t, FADD, {position, FloatLiteral(0.5f)})});
        }
        return Compute(t, FLERP,
                       {weights[Y], Compute(t, FLERP, {weights[X], corners[Y], corners[X]}),
                        Compute(t, FLERP, {weights[X], corners[Z], corners[W]})});
    }

    CSerialTranslator& t;
    ILOpcode m_Opcode;
    SSampleForm m_Form;
    SSamplerKey m_Key;
    const SComparisonSamplingKey* m_Comparison; // if the shader compares, and not the sampler
    SDimensionInfo m_Dimension;
    CSamplerRequest m_Request;
};

// Welk has no comparison with gradients.
void DecomposeSample(CSerialTranslator& t)
{
    const ILOpcode opcode = t.Instruction.Opcode;
    CSampleTranslation(t, FormOf(t.IsWelk() && opcode == SampleDC ? SampleD : opcode)).Translate();
}

// --- Loads

constexpr uint32_t kLoadedResource = 1;

// Welk's sampler ignores the slice of a surface that is no array, which a view of one slice of an array is, and its
// size query reports no slices for such a surface: a load from any slice but the first is sent out of bounds through
// u instead.
void RejectAbsentSlices(CSerialTranslator& t, CSamplerRequest& request, const SDimensionInfo& dimension)
{
    using enum SampleParameter;
    const uint32_t slice = dimension.Coordinates;
    request[U] = CopyOf(t, request[U], IMOV);
    t.Stage.OnNestingDepthChanged(t.Decomposer.GetNestingDepth() + 1);
    t.EmitIfBlock(t.Compare(ICMP, request[AddressParameter(slice)], LIRCondition::NotEqual, IntLiteral(0)), [&] {
        // The slice count is that of every level, and a multisampled surface has only the first.
        const SSerialValue slices = request.QuerySize(IntLiteral(0))[slice];
        t.Move(Where(t.Compare(UCMP, slices, LIRCondition::Equal, IntLiteral(0)), request[U]), IntLiteral(UINT32_MAX));
    });
}

void DecomposeLoad(CSerialTranslator& t)
{
    const SDimensionInfo dimension = DimensionOf(t, kLoadedResource);
    const bool isBuffer = dimension.SizeAxes == 0;
    CSamplerRequest request = BeginRequest(t, kLoadedResource, dimension);
    if (!isBuffer) {
        request[SampleParameter::Level] = t.ReadSource(0, W);
    }
    if (t.IsWelk() && dimension.IsArray && !dimension.IsCube) {
        RejectAbsentSlices(t, request, dimension);
    }
    StoreSwizzled(t, request.Send(isBuffer ? LOAD_BUFFER : LOAD), t.Instruction.Sources[kLoadedResource].Swizzle);
}

// A copy of `index` that names no sample where the loaded resource lacks the sample it names. The hardware keeps two
// samples as four and tells them apart by their pattern; of four, samples 2 and 3 are none of the resource's, and
// Direct3D loads zero from them as from any sample past the count.
SSerialValue RejectAbsentSamples(CSerialTranslator& t, const SSerialValue& index)
{
    constexpr uint32_t kTwoSamples = 2;
    constexpr uint32_t kStoredSamples = 4; // the first that a surface of two kept as four lacks too
    const uint32_t twoSamplesCode =
        GetSamplePatternCode(SamplePattern::TwoSamples, t.Has(Workaround::AlternatePatternCodes));
    const SSerialValue pattern = CSamplerRequest(t, kLoadedResource).Send(SAMPLEINFO_UINT).back();
    const SSerialValue limit = CopyOf(t, IntLiteral(UINT32_MAX), IMOV);
    t.Move(Where(t.Compare(ICMP, pattern, LIRCondition::GreaterEqual, IntLiteral(twoSamplesCode)), limit),
           IntLiteral(kTwoSamples), IMOV);
    const SSerialValue kept = CopyOf(t, index, IMOV);
    t.Move(Where(t.Compare(UCMP, kept, LIRCondition::GreaterEqual, limit), kept), IntLiteral(kStoredSamples), IMOV);
    return kept;
}

// A multisample load names no sampler, so a sampler that kills pixels never takes it over.
void DecomposeLoadMultisample(CSerialTranslator& t)
{
    using enum SampleParameter;
    const SDimensionInfo dimension = DimensionOf(t, kLoadedResource);
    CSamplerRequest request = BeginRequest(t, kLoadedResource, dimension);
    if (t.Has(Workaround::DropTexelOffsets)) {
        request.Controls.TexelOffsets = {};
    }
    request[SampleIndex] = RejectAbsentSamples(t, t.ReadSource(2, W));
    if (t.IsWelk()) {
        request[Level] = t.ReadSource(0, W);
        if (dimension.IsArray && dimension.Coordinates == 2 && t.Has(Workaround::CheckMultisampledSlice)) {
            RejectAbsentSlices(t, request, dimension);
        }
    } else {
        CSamplerRequest control = request;
        control.Controls.RequestedChannels = kMaskX;
        request[ControlData] = control.Send(LD_MCS)[X];
    }
    StoreSwizzled(t, request.Send(LOAD2DMS), t.Instruction.Sources[kLoadedResource].Swizzle);
}

} // namespace

void DecomposeSampleGradientCompare(CSerialTranslator& t)
{
    SSampleForm form = FormOf(SampleDC);
    form.Message = SAMPLE_G_C;
    CSampleTranslation(t, form).Translate();
}

CSerialTranslation FindSamplingTranslation(const CSerialTranslator& t)
{
    const ILOpcode opcode = t.Instruction.Opcode;
    if (IsAnyOf(opcode, Ld, LdMs)) {
        return opcode == Ld ? DecomposeLoad : DecomposeLoadMultisample;
    }
    return IsILSampleInstruction(opcode) && !(t.IsWelk() && opcode >= Gather4C) ? DecomposeSample : nullptr;
}

} // namespace Orrin3D
