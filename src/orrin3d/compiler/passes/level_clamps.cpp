// A resource's own clamp on its levels makes a load of a level below it read out of bounds, and every read of a view
// that it leaves without a level; lod gives 0 as the clamped level of detail of such a view. Welk's surfaces carry no
// clamp (its sampler states carry it for filtered reads), so a load takes the first level that it may read from a
// pushed value, and turns a level below it into all ones, which lies past the levels of every view; the hardware then
// gives the out-of-bounds result of the view's own format. Where the clamp leaves the view empty the pushed value is
// all ones, below which every level lies, and lod's clamped level is then replaced by 0. A gather reads the view's
// level 0 alone, so once the first readable level is above it (the empty view included) the gathered texels are out of
// bounds: Welk gathers red alone, which is 0 out of bounds in every format, so the result becomes 0. Samples are left
// as they are: a check in front of every one of them would cost every program that samples, for a case that
// applications avoid; the state processor gives a view that the clamp empties a surface of one zero texel instead.
// Only where one hardware sampler serves several views, whose address modes then cannot suit both the zero texel and
// a view that keeps levels, does a sample choose its coordinates by the pushed value, and a sample take the view's
// clamp from pushed values too, which such a sampler cannot carry for views whose clamps differ.
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <bit>
#include <limits>

namespace Orrin3D {
namespace {

using enum ILOpcode;
using namespace IL;

bool HasLevels(ResourceDimension dimension)
{
    return dimension >= ResourceDimension::Texture1D && dimension <= ResourceDimension::Texture3D;
}

// The pushed first levels, four views to an internal register, each taken when a read first needs it; those that an
// earlier pass took are read where it put them, so that the views never take more registers than their slots fill.
class CFirstLevels {
public:
    explicit CFirstLevels(CShader& shader) : m_Shader(shader)
    {
        const auto& registers = shader.Bindings().ConstantBufferMap.GetRegisters();
        for (uint32_t number = 0; number < registers.size(); ++number) {
            for (uint32_t component = 0; component < kComponentCount; ++component) {
                const std::optional<SPushedConstant>& pushed = registers[number][component];
                const SILSource source =
                    SILRegister{ILRegisterType::Internal, number}.Swizzled(SILSwizzle::Replicate(component));
                if (pushed && pushed->Buffer == kViewFirstLevelSource && pushed->Element < m_Sources.size()) {
                    m_Sources[pushed->Element] = source;
                } else if (pushed && (pushed->Buffer == kSampleLevelSource || pushed->Buffer == kViewLodClampSource ||
                                      pushed->Buffer == kSamplerCeilingSource)) {
                    m_Levels.emplace_back(*pushed, source);
                } else {
                    continue;
                }
                // Taken in order, so the last register of them goes on being filled.
                m_Register = number;
                m_Used = component + 1;
            }
        }
    }

    // Nothing when the internal registers have run out. Four views to a register, the internal registers hold a word
    // for every view slot, and on Welk nothing but these passes takes one (an append, which does, needs shader model
    // 5).
    std::optional<SILSource> Of(uint32_t slot)
    {
        if (slot >= m_Sources.size()) {
            return std::nullopt;
        }
        if (!m_Sources[slot]) {
            m_Sources[slot] = Take({kViewFirstLevelSource, slot, 0});
        }
        return m_Sources[slot];
    }

    // The pushed least level of an explicit-level sample of the view through the program's sampler (see
    // kSampleLevelSource). Taken after every first level, so that these words never leave a view without its own.
    std::optional<SILSource> LevelOf(uint32_t slot, uint32_t sampler)
    {
        return Keyed({kSampleLevelSource, slot, sampler});
    }

    // The pushed least level of detail of the view's reads (see kViewLodClampSource), taken as LevelOf's words are.
    std::optional<SILSource> LodClampOf(uint32_t slot) { return Keyed({kViewLodClampSource, slot, 0}); }

    // The pushed highest level of detail of a sample through the program's sampler (see kSamplerCeilingSource), with
    // the sampler's bias or less it.
    std::optional<SILSource> CeilingOf(uint32_t sampler, bool lessBias)
    {
        return Keyed({kSamplerCeilingSource, sampler, lessBias ? 0u : 1u});
    }

private:
    std::optional<SILSource> Keyed(const SPushedConstant& constant)
    {
        for (const auto& [taken, source] : m_Levels) {
            if (taken == constant) {
                return source;
            }
        }
        const std::optional<SILSource> source = Take(constant);
        if (source) {
            m_Levels.emplace_back(constant, *source);
        }
        return source;
    }

    std::optional<SILSource> Take(const SPushedConstant& constant)
    {
        CShaderFiniteDecl& registers = m_Shader.Bindings().InternalRegisters;
        if (!m_Register || m_Used == kComponentCount) {
            const uint32_t number = registers.FirstUndeclared();
            if (!registers.Declare(number)) {
                return std::nullopt;
            }
            m_Register = number;
            m_Used = 0;
        }
        m_Shader.Bindings().ConstantBufferMap.RecordDirectConstantBufferAccess(*m_Register, m_Used, constant);
        return SILRegister{ILRegisterType::Internal, *m_Register}.Swizzled(SILSwizzle::Replicate(m_Used++));
    }

    CShader& m_Shader;
    std::array<std::optional<SILSource>, kShaderResourceCount> m_Sources;
    std::vector<std::pair<SPushedConstant, SILSource>> m_Levels;
    std::optional<uint32_t> m_Register;
    uint32_t m_Used = 0;
};

// Keeps the load's level below the first readable one out of the view.
void AppendLoad(CShader& shader, const SDecodedILInstruction& load, const SILSource& first, CILBuilder& il)
{
    const SILRegister address = Temp(shader.DeclareNewTemporary());
    // An integer copy, so that a modifier of the load's address (a negation) acts as the load's own integer one would.
    il.Op(IAdd, address, {load.Sources[0], Literal(0)});
    il.Op(UCmpSelect, ILComparison::Less, address.Masked(kMaskW),
          {address.Swizzled("w"), first, Literal(UINT32_MAX), address.Swizzled("w")});
    SDecodedILInstruction clamped = load;
    clamped.Sources[0] = address;
    il.Append(clamped);
}

// A multisampled view has its one level, which a clamp above 0 cuts off: the sample load then takes an x address of
// all ones, past the width of every view, and reads out of bounds.
void AppendMultisampleLoad(CShader& shader, const SDecodedILInstruction& load, const SILSource& first, CILBuilder& il)
{
    const SILRegister address = Temp(shader.DeclareNewTemporary());
    il.Mov(address, load.Sources[0]);
    il.Op(UCmpSelect, ILComparison::Equal, address.Masked(kMaskX),
          {first, Literal(0), address.Swizzled("x"), Literal(UINT32_MAX)});
    SDecodedILInstruction clamped = load;
    clamped.Sources[0] = address;
    il.Append(clamped);
}

// The level query of a view left without levels gives 0 as its clamped level of detail (x, before the resource's
// swizzle), and the level of detail itself as ever.
void AppendLevelQuery(CShader& shader, const SDecodedILInstruction& query, const SILSource& first, CILBuilder& il)
{
    const SILRegister result = Temp(shader.DeclareNewTemporary());
    const uint32_t resource = GetILResourceSourceIndex(query.Opcode);
    SDecodedILInstruction unswizzled = query;
    unswizzled.Destinations[0] = result;
    unswizzled.Sources[resource].Swizzle = {};
    il.Append(unswizzled);
    il.Op(UCmpSelect, ILComparison::Equal, result.Masked(kMaskX),
          {first, Literal(UINT32_MAX), Float(0.0f), result.Swizzled("x")});
    SDecodedILInstruction copy(Mov, {query.Destinations[0]}, {result.Swizzled(query.Sources[resource].Swizzle)});
    copy.Predicate = query.Predicate;
    il.Append(copy);
}

// The gather's texels, or 0 in each of them where the view's level 0 lies below its first readable level.
void AppendGather(CShader& shader, const SDecodedILInstruction& gather, const SILSource& first, CILBuilder& il)
{
    const SILDestination& destination = gather.Destinations[0];
    const SILRegister result = Temp(shader.DeclareNewTemporary());
    SDecodedILInstruction gathered = gather;
    gathered.Destinations[0] = result.Masked(destination.Mask);
    gathered.Predicate.reset();
    il.Append(gathered);
    SDecodedILInstruction select(UCmpSelect, {destination}, {first, Literal(0), result, Literal(0)});
    select.Comparison = ILComparison::Equal;
    select.Predicate = gather.Predicate;
    il.Append(select);
}

// The samples whose coordinates a view left without levels moves to its texel's centre: not the projective ones, whose
// coordinates are divided first, nor those that kill or only measure.
bool IsCentrable(ILOpcode opcode)
{
    return IsAnyOf(opcode, Sample, SampleB, SampleD, SampleL, SampleC, SampleCLz, SampleBC, SampleLC, SampleDC);
}

// Where a sample of a view left without levels reads the zero texel that stands for it: the centre of that one texel
// (less the texel offsets, each a whole texel of it), or of a cube's +x face, with slice 0, level 0 and bias 0.
SILSource CentreOf(ResourceDimension dimension, const std::array<int32_t, 3>& offsets)
{
    if (dimension == ResourceDimension::Cube || dimension == ResourceDimension::CubeArray) {
        return Float(1.0f, 0.0f, 0.0f, 0.0f);
    }
    const uint32_t axes = dimension == ResourceDimension::Texture3D ? 3
                          : dimension == ResourceDimension::Texture2D || dimension == ResourceDimension::Texture2DArray
                              ? 2
                              : 1;
    std::array<float, kComponentCount> centre = {};
    for (uint32_t axis = 0; axis < axes; ++axis) {
        centre[axis] = 0.5f - static_cast<float>(offsets[axis]);
    }
    return Float(centre[0], centre[1], centre[2], centre[3]);
}

// The source, or `whereEmptied` where the pushed first level says that the view is left without levels.
SILSource ChosenByFirstLevel(CShader& shader, const SILSource& source, const SILSource& first,
                             const SILSource& whereEmptied, CILBuilder& il)
{
    SILSource value = source;
    if (source.HasModifier()) {
        // The select moves words; a float modifier is applied first.
        const SILRegister modified = Temp(shader.DeclareNewTemporary());
        il.Mov(modified, source);
        value = modified;
    }
    const SILRegister chosen = Temp(shader.DeclareNewTemporary());
    il.Op(UCmpSelect, ILComparison::Equal, chosen, {first, Literal(UINT32_MAX), whereEmptied, value});
    return chosen;
}

// The sample, with its coordinates at the zero texel's centre, and its gradients 0, where the view is left without
// levels.
void AppendCentredSample(CShader& shader, const SDecodedILInstruction& sample, ResourceDimension dimension,
                         const SILSource& first, CILBuilder& il)
{
    SDecodedILInstruction centred = sample;
    centred.Sources[0] =
        ChosenByFirstLevel(shader, sample.Sources[0], first, CentreOf(dimension, sample.TexelOffsets), il);
    if (IsAnyOf(sample.Opcode, SampleD, SampleDC)) {
        for (const uint32_t gradient : {3u, 4u}) {
            centred.Sources[gradient] = ChosenByFirstLevel(shader, sample.Sources[gradient], first, Float(0.0f), il);
        }
    }
    il.Append(centred);
}

// Whether the hardware sampler of the sample may also serve views other than the sample's own: the program indexes
// its samplers, or its sampler samples several views and the compiler gave them no hardware sampler each.
bool SharesItsSampler(const CShader& shader, const SDecodedILInstruction& sample)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    const SILSource& sampler = sample.Sampler();
    return analysis.IndexesSamplers ||
           (shader.Bindings().SampledPairCount == 0 && sampler.Register < analysis.SampledResources.size() &&
            analysis.SampledResources[sampler.Register].count() > 1);
}

bool IsMeasurement(ILOpcode opcode)
{
    return IsAnyOf(opcode, ResInfo, ResInfoUInt, ResInfoRcp, Lod);
}

} // namespace

// A view that the clamp leaves without levels is sampled through a surface of one zero texel, but its size and level
// of detail still come from its own levels: the queries of a view that is also sampled read it through a register of
// their own. In the vertex stage, whose table names every bound view at its own slot, such a register may take the
// slot of a view that the program does not read; the table is then written again for the next program.
Status MeasureViewsApart(CShader& shader)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    if (analysis.IndexesResources) {
        return Status::Success;
    }
    SShaderBindings& bindings = shader.Bindings();
    std::array<std::optional<uint32_t>, kShaderResourceCount> registers;
    for (uint32_t view = 0; view < kShaderResourceCount; ++view) {
        const bool sampled =
            std::ranges::any_of(analysis.SampledResources, [&](const auto& views) { return views[view]; });
        const SShaderResourceDeclType* declaration = bindings.Resources.Find(view);
        if (!sampled || !analysis.MeasuredResources[view] || !declaration) {
            continue;
        }
        const uint32_t free = bindings.Resources.FirstUndeclared(bindings.Resources.GetHighest() + 1);
        if (free >= kShaderResourceCount) {
            break;
        }
        bindings.Resources.Declare(free, *declaration);
        bindings.MeasuringViews[bindings.MeasuringViewCount++] = {free, view};
        registers[view] = free;
    }
    if (bindings.MeasuringViewCount == 0) {
        return Status::Success;
    }
    return RewriteFunctions(shader, [&](const CShaderFunction& function, CILBuilder& il) {
        return EditInstructions(function.Instructions, il, [&](SDecodedILInstruction& instruction) {
            if (!IsMeasurement(instruction.Opcode)) {
                return false;
            }
            SILSource& resource = instruction.Sources[1]; // after the level or the coordinates
            if (!resource.Is(ILRegisterType::Resource) || resource.IsRelative() ||
                resource.Register >= kShaderResourceCount || !registers[resource.Register]) {
                return false;
            }
            resource.Register = *registers[resource.Register];
            return true;
        });
    });
}

Status ClampViewLevels(CShader& shader)
{
    CFirstLevels firstLevels(shader);
    const auto selects = [](ILOpcode opcode) { return IsAnyOf(opcode, Ld, LdMs, Lod, Gather4); };
    return ExpandInstructions(shader, selects, [&](const SDecodedILInstruction& read, CILBuilder& il) {
        const bool loads = read.Opcode == Ld || read.Opcode == LdMs;
        const SILSource& resource = read.Sources[loads ? 1 : GetILResourceSourceIndex(read.Opcode)];
        const ResourceDimension dimension = shader.GetResourceDimension(read, resource);
        std::optional<SILSource> first;
        if (resource.Is(ILRegisterType::Resource) && !resource.IsRelative() &&
            (HasLevels(dimension) || (read.Opcode != Ld && dimension > ResourceDimension::Texture3D))) {
            first = firstLevels.Of(resource.Register);
        }
        if (!first) {
            il.Append(read);
        } else if (read.Opcode == Ld) {
            AppendLoad(shader, read, *first, il);
        } else if (read.Opcode == LdMs) {
            AppendMultisampleLoad(shader, read, *first, il);
        } else if (read.Opcode == Gather4) {
            AppendGather(shader, read, *first, il);
        } else {
            AppendLevelQuery(shader, read, *first, il);
        }
    });
}

// The state processor gives a view that the clamp leaves without levels, where the program only samples it, a surface
// of one zero texel, and addresses the hardware samplers that sample nothing else by clamping, so that a border
// sampler reads 0 outside it. A hardware sampler that also samples a view that keeps its levels keeps its address
// modes, and would read its border colour around the zero texel (Direct3D 11.3, 5.8.5): there the sample reads the
// texel's centre instead, chosen by the view's pushed first level.
Status CentreSamplesOfEmptiedViews(CShader& shader)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    const bool shares =
        analysis.IndexesSamplers ||
        (shader.Bindings().SampledPairCount == 0 &&
         std::ranges::any_of(analysis.SampledResources, [](const auto& views) { return views.count() > 1; }));
    if (analysis.IndexesResources || !shares) {
        return Status::Success;
    }
    CFirstLevels firstLevels(shader);
    const auto centred = [&](const SDecodedILInstruction& instruction) -> std::optional<SILSource> {
        const SILSource& resource = instruction.Resource();
        if (!resource.Is(ILRegisterType::Resource) || resource.IsRelative()) {
            return std::nullopt;
        }
        const ResourceDimension dimension = shader.GetResourceDimension(instruction, resource);
        if (dimension < ResourceDimension::Texture1D || dimension > ResourceDimension::CubeArray ||
            !SharesItsSampler(shader, instruction) || !SamplesOnly(shader, resource.Register)) {
            return std::nullopt;
        }
        return firstLevels.Of(resource.Register);
    };
    return ExpandInstructions(shader, IsCentrable, [&](const SDecodedILInstruction& sample, CILBuilder& il) {
        const std::optional<SILSource> first = centred(sample);
        if (!first) {
            il.Append(sample);
            return;
        }
        AppendCentredSample(shader, sample, shader.GetResourceDimension(sample, sample.Resource()), *first, il);
    });
}

namespace {

constexpr float kNoLevel = -std::numeric_limits<float>::infinity();
constexpr float kNoCeiling = std::numeric_limits<float>::infinity();

// The sample at an explicit level: sample_l, or sample_l_c for a comparison, at the same address, offsets and
// reference. The level goes in the address's w, or in a source of its own where a cube array's index fills w.
SDecodedILInstruction AtLevel(CShader& shader, const SDecodedILInstruction& sample, const SILSource& level,
                              bool separate, CILBuilder& il)
{
    const bool compares = IsAnyOf(sample.Opcode, SampleC, SampleCLz);
    SDecodedILInstruction explicitLevel(compares ? SampleLC : SampleL, {sample.Destinations[0]},
                                        {sample.Sources[0], sample.Resource(), sample.Sampler()});
    explicitLevel.TexelOffsets = sample.TexelOffsets;
    explicitLevel.Dimension = sample.Dimension;
    if (compares) {
        explicitLevel.Sources.push_back(sample.Sources[3]);
    }
    if (separate) {
        // The address is read as it stands, the cube's index in w with it.
        explicitLevel.Sources.push_back(level);
    } else {
        const SILRegister address = Temp(shader.DeclareNewTemporary());
        il.Mov(address, sample.Sources[0]);
        il.Mov(address.Masked(kMaskW), level);
        explicitLevel.Sources[0] = address;
    }
    return explicitLevel;
}

// sample_l's level held between the pushed least and highest ones, or its own where neither is in force (a NaN level
// kept).
void AppendRaisedLevel(CShader& shader, const SDecodedILInstruction& sample, const SILSource& least,
                       const SILSource& ceiling, CILBuilder& il)
{
    const SILRegister raised = Temp(shader.DeclareNewTemporary());
    il.Op(Min, raised.Masked(kMaskX), {sample.LevelOrBias(), ceiling});
    il.Op(Max, raised.Masked(kMaskY), {raised.Swizzled("x"), least});
    il.Op(UCmpSelect, ILComparison::Equal, raised.Masked(kMaskX),
          {ceiling, Literal(std::bit_cast<uint32_t>(kNoCeiling)), sample.LevelOrBias(), raised.Swizzled("y")});
    il.Op(UCmpSelect, ILComparison::Equal, raised.Masked(kMaskX),
          {least, Literal(std::bit_cast<uint32_t>(kNoLevel)), raised.Swizzled("x"), raised.Swizzled("y")});
    SDecodedILInstruction raisedSample = sample;
    if (sample.HasSeparateLevel()) {
        raisedSample.Sources[3] = raised.Swizzled("x");
    } else {
        const SILRegister address = Temp(shader.DeclareNewTemporary());
        il.Mov(address, sample.Sources[0]);
        il.Mov(address.Masked(kMaskW), raised.Swizzled("x"));
        raisedSample.Sources[0] = address;
    }
    il.Append(raisedSample);
}

// A cube's gradients as those of the place on the face that the direction points at (Direct3D 11.3, 7.18.11): of the
// minor components over the major one, by the quotient rule (dm - m / major * dmajor) / major, in x and y. The face is
// the major axis's, z's before y's before x's where magnitudes are equal (7.18.7); the way the face's axes run and the
// major component's sign change the gradients' signs alone, and the level takes only their lengths. Divided by the
// major component rather than multiplied by its reciprocal, which is flushed to 0 from 2^126 on.
std::array<SILSource, 2> FaceGradients(CShader& shader, const SDecodedILInstruction& sample, CILBuilder& il)
{
    const SILRegister direction = Temp(shader.DeclareNewTemporary());
    il.Mov(direction, sample.Sources[0]);
    SILSource magnitude = direction;
    magnitude.Absolute = true;
    const SILRegister longer = Temp(shader.DeclareNewTemporary());
    il.Op(Max, longer.Masked(kMaskX), {magnitude.Swizzled("x"), magnitude.Swizzled("y")});
    // The vector's minor components in x and y, and its major one in z.
    const auto arranged = [&](const SILSource& vector) {
        const SILRegister minorsAndMajor = Temp(shader.DeclareNewTemporary());
        il.Op(CmpSelect, ILComparison::GreaterEqual, minorsAndMajor,
              {magnitude.Swizzled("y"), magnitude.Swizzled("x"), vector.Swizzled("xzyw"), vector.Swizzled("yzxw")});
        il.Op(CmpSelect, ILComparison::GreaterEqual, minorsAndMajor,
              {magnitude.Swizzled("z"), longer.Swizzled("x"), vector.Swizzled("xyzw"), minorsAndMajor});
        return minorsAndMajor;
    };
    const SILRegister place = arranged(direction);
    const SILSource major = place.Swizzled("z");
    il.Op(Div, place.Masked(kMaskXY), {place, major});
    SILSource lessPlace = place;
    lessPlace.Negate = true;
    std::array<SILSource, 2> gradients;
    for (uint32_t gradient = 0; gradient < 2; ++gradient) {
        const SILRegister onFace = arranged(sample.Sources[3 + gradient]);
        il.Op(Mad, onFace.Masked(kMaskXY), {lessPlace, onFace.Swizzled("z"), onFace});
        il.Op(Div, onFace.Masked(kMaskXY), {onFace, major});
        gradients[gradient] = onFace;
    }
    return gradients;
}

// The level of detail that the hardware gives the sample before its sampler's clamps: for sample_d by the isotropic
// rule from the gradients in texels of the view's first level (a cube's on its face, which spans two units), without
// the sampler's bias; for the others the unclamped one of the processor's level query, which carries the sampler's
// bias, with sample_b's own, clamped to its range, added.
SILSource UnclampedLevel(CShader& shader, const SDecodedILInstruction& sample, ResourceDimension dimension,
                         CILBuilder& il)
{
    const SILRegister level = Temp(shader.DeclareNewTemporary());
    SILSource resource = sample.Resource();
    resource.Swizzle = {};
    if (sample.Opcode == SampleD) {
        const uint32_t axes =
            dimension == ResourceDimension::Texture3D                                                     ? 3
            : dimension == ResourceDimension::Texture1D || dimension == ResourceDimension::Texture1DArray ? 1
                                                                                                          : 2;
        const uint32_t mask = (1u << axes) - 1;
        const SILRegister size = Temp(shader.DeclareNewTemporary());
        SDecodedILInstruction measure(ResInfo, {size}, {Literal(0), resource});
        measure.Dimension = sample.Dimension;
        il.Append(measure);
        std::array<SILSource, 2> gradients = {sample.Sources[3], sample.Sources[4]};
        if (dimension == ResourceDimension::Cube || dimension == ResourceDimension::CubeArray) {
            gradients = FaceGradients(shader, sample, il);
            il.Op(Mul, size.Masked(kMaskXY), {size, Float(0.5f)});
        }
        std::array<SILRegister, 2> scaled;
        for (uint32_t gradient = 0; gradient < 2; ++gradient) {
            scaled[gradient] = Temp(shader.DeclareNewTemporary());
            il.Mov(scaled[gradient], Float(0.0f));
            il.Op(Mul, scaled[gradient].Masked(mask), {gradients[gradient], size});
            il.Op(Dp3, level.Masked(gradient == 0 ? kMaskX : kMaskY), {scaled[gradient], scaled[gradient]});
        }
        // log2 of the longer length is half that of its square; max loses a NaN to the other operand, as the rule's
        // maximum does.
        il.Op(Max, level.Masked(kMaskX), {level.Swizzled("x"), level.Swizzled("y")});
        il.Op(Log, level.Masked(kMaskX), {level.Swizzled("x")});
        il.Op(Mul, level.Masked(kMaskX), {level.Swizzled("x"), Float(0.5f)});
        return level.Swizzled("x");
    }
    SDecodedILInstruction query(Lod, {level}, {sample.Sources[0], resource, sample.Sampler()});
    query.Dimension = sample.Dimension;
    il.Append(query);
    if (sample.Opcode == SampleB) {
        const SILRegister bias = Temp(shader.DeclareNewTemporary());
        il.Op(Min, bias.Masked(kMaskX), {sample.LevelOrBias(), Float(15.99f)});
        il.Op(Max, bias.Masked(kMaskX), {bias.Swizzled("x"), Float(-16.0f)});
        il.Op(Add, level.Masked(kMaskY), {level.Swizzled("y"), bias.Swizzled("x")});
    }
    return level.Swizzled("y");
}

// The pushed words of a pair of a view and a sampler: the least level and the highest one less the sampler's bias, and
// for the samples whose level the processor's level query gives, the view's clamp and the highest level with the bias.
struct SClampWords {
    SILSource Least;
    SILSource Ceiling;
    SILSource Clamp;
    SILSource BiasedCeiling;
};

// Where a clamp is in force (the pushed least level is not -inf, or the highest one not +inf), the sample at the level
// so held wherever the level of detail that the hardware would take, before its sampler's clamps, lies outside them;
// the sample as it is elsewhere, and wherever nothing is in force.
void AppendClampedSample(CShader& shader, const SDecodedILInstruction& sample, ResourceDimension dimension,
                         const SClampWords& words, CILBuilder& il)
{
    const bool separate = dimension == ResourceDimension::CubeArray;
    if (sample.Opcode == SampleCLz) {
        // Its level of detail is 0 before the sampler's bias, and sample_l_c at level 0 is sample_c_lz (the
        // pixel stage sends the one message for both), so no branch is needed: the level is max(min(0, highest),
        // least), 0 where neither is in force.
        const SILRegister level = Temp(shader.DeclareNewTemporary());
        il.Op(Min, level.Masked(kMaskX), {Float(0.0f), words.Ceiling});
        il.Op(Max, level.Masked(kMaskX), {level.Swizzled("x"), words.Least});
        il.Append(AtLevel(shader, sample, level.Swizzled("x"), separate, il));
        return;
    }
    // In force where max(least, -highest) is not -inf.
    const SILRegister force = Temp(shader.DeclareNewTemporary());
    SILSource lowered = words.Ceiling;
    lowered.Negate = !lowered.Negate;
    il.Op(Max, force.Masked(kMaskX), {words.Least, lowered});
    il.When(IfCmp, force.Swizzled("x"), ILComparison::NotEqual, Float(kNoLevel));
    const SILDestination& destination = sample.Destinations[0];
    const SILSource level = UnclampedLevel(shader, sample, dimension, il);
    // The level query's level of detail carries the sampler's bias, and is held by the clamp and the highest level with
    // it; the one computed from gradients does not, and is held by the least and highest levels, which lack it.
    const bool biased = sample.Opcode != SampleD;
    const SILSource& low = biased ? words.Clamp : words.Least;
    const SILSource& high = biased ? words.BiasedCeiling : words.Ceiling;
    // Below the low bound the level is the least one; above the high bound the higher of the highest and the least.
    // A level of detail of NaN is neither: the clamps' min and max lose it to the other operand, so that it takes
    // max(MinLOD, MaxLOD) and then the view's clamp (Direct3D 11.3, 3.1, 7.18.11), the level above the high bound.
    // The hardware's own clamp would take the raised MaxLOD instead, so it goes to the explicit form with the levels
    // above the bound: the tests are "not at most the high bound", which a NaN passes.
    const SILRegister held = Temp(shader.DeclareNewTemporary());
    il.Op(Max, held.Masked(kMaskY), {words.Ceiling, words.Least});
    il.Op(CmpSelect, ILComparison::LessEqual, held.Masked(kMaskX), {level, high, words.Least, held.Swizzled("y")});
    const SILRegister own = Temp(shader.DeclareNewTemporary());
    const SILRegister explicitResult = Temp(shader.DeclareNewTemporary());
    SDecodedILInstruction original = sample;
    original.Destinations[0] = own.Masked(destination.Mask);
    original.Predicate.reset();
    il.Append(original);
    SDecodedILInstruction explicitLevel = AtLevel(shader, sample, held.Swizzled("x"), separate, il);
    explicitLevel.Destinations[0] = explicitResult.Masked(destination.Mask);
    explicitLevel.Predicate.reset();
    il.Append(explicitLevel);
    const SILRegister chosen = Temp(shader.DeclareNewTemporary());
    il.Op(CmpSelect, ILComparison::Less, chosen.Masked(destination.Mask), {level, low, explicitResult, own});
    SDecodedILInstruction select(CmpSelect, {destination}, {level, high, chosen, explicitResult});
    select.Comparison = ILComparison::LessEqual;
    select.Predicate = sample.Predicate;
    il.Append(select);
    il.Op(Else);
    il.Append(sample);
    il.Op(EndIf);
}

// lod's clamped level of detail (x, before the resource's swizzle) held to the sampler's highest level and raised to
// the view's clamp.
void AppendClampedLevelQuery(CShader& shader, const SDecodedILInstruction& query, const SILSource& clamp,
                             const SILSource& ceiling, CILBuilder& il)
{
    const SILRegister result = Temp(shader.DeclareNewTemporary());
    const uint32_t resource = GetILResourceSourceIndex(query.Opcode);
    SDecodedILInstruction unswizzled = query;
    unswizzled.Destinations[0] = result;
    unswizzled.Sources[resource].Swizzle = {};
    unswizzled.Predicate.reset();
    il.Append(unswizzled);
    il.Op(Min, result.Masked(kMaskX), {result.Swizzled("x"), ceiling});
    il.Op(Max, result.Masked(kMaskX), {result.Swizzled("x"), clamp});
    SDecodedILInstruction copy(Mov, {query.Destinations[0]}, {result.Swizzled(query.Sources[resource].Swizzle)});
    copy.Predicate = query.Predicate;
    il.Append(copy);
}

} // namespace

// Where one hardware sampler serves views whose clamps differ, it carries none of them, and a sample of a view whose
// clamp cuts off some of its levels would read those. The clamp applies after the sampler's own (Direct3D 11.3,
// 5.8.4), and the hardware applies the sampler's bias, MinLOD and MaxLOD to the level it is given, so a level raised
// to the view's clamp less the bias gives max(clamp, max(MinLOD, min(MaxLOD, level + bias))). The state processor
// pushes that least level for each pair of a view and a sampler that the program samples so, -inf where no clamp is
// in force. A clamp above MaxLOD, which the text reads all the same (5.8.6.2), the hardware sampler reaches because
// the state processor raises its MaxLOD to the highest clamp of its views; the program then holds every level through
// it to the sampler's own max(MinLOD, MaxLOD), pushed per sampler, +inf where the MaxLOD is left as it is. sample_l's
// level is held between the two, and kept as it is where neither is in force (a NaN included). The samples whose
// level the hardware computes take the explicit form at the level so held wherever their biased level of detail lies
// outside the two, which gives the same result, and keep their own form elsewhere: behind a branch on the pushed
// words, so that a draw without a clamp in force pays a compare and a jump. sample, sample_b and sample_c read the
// level of detail from the processor's level query (whose unclamped level of detail carries the sampler's bias),
// sample_d computes it from its gradients by the isotropic rule (7.18.11), a cube's projected onto its face first,
// within the precision that a level of detail is held to (7.18.16.1), and sample_c_lz's is the sampler's bias alone
// (22.4.20), so that it needs no branch. The explicit form filters isotropically, which the text allows for an
// anisotropic sampler as an approximation of its footprint (7.18.11). A cube array's explicit form takes the level in a
// source of its own, beside the index in w, as the sampler's explicit-level messages do. A level of detail of NaN,
// which the clamps make max(MinLOD, MaxLOD) before the view's clamp (3.1), takes the explicit form at the level above
// the high bound, where the hardware would hold it to the raised MaxLOD. lod's clamped level of detail is held to the
// sampler's highest level and raised to the view's clamp, pushed per view.
Status ClampSharedSampleLevels(CShader& shader)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    if (analysis.IndexesResources) {
        return Status::Success;
    }
    CFirstLevels levels(shader);
    const auto shared = [&](const SDecodedILInstruction& sample) {
        const SILSource& resource = sample.Resource();
        const SILSource& sampler = sample.Sampler();
        if (!resource.Is(ILRegisterType::Resource) || resource.IsRelative() || sampler.IsRelative() ||
            !SharesItsSampler(shader, sample)) {
            return false;
        }
        const ResourceDimension dimension = shader.GetResourceDimension(sample, resource);
        return dimension >= ResourceDimension::Texture1D && dimension <= ResourceDimension::CubeArray;
    };
    const auto selects = [](ILOpcode opcode) {
        return IsAnyOf(opcode, SampleL, Sample, SampleB, SampleC, SampleCLz, SampleD, Lod);
    };
    return ExpandInstructions(shader, selects, [&](const SDecodedILInstruction& sample, CILBuilder& il) {
        if (!shared(sample)) {
            il.Append(sample);
            return;
        }
        // A level query may read its view through a register of its own (see MeasureViewsApart).
        uint32_t view = sample.Resource().Register;
        const SShaderBindings& bindings = shader.Bindings();
        for (uint32_t measuring = 0; measuring < bindings.MeasuringViewCount; ++measuring) {
            if (bindings.MeasuringViews[measuring].Register == view) {
                view = bindings.MeasuringViews[measuring].View;
            }
        }
        const uint32_t sampler = sample.Sampler().Register;
        const bool queried = IsAnyOf(sample.Opcode, Lod, Sample, SampleB, SampleC);
        const std::optional<SILSource> clamp = queried ? levels.LodClampOf(view) : std::nullopt;
        const std::optional<SILSource> biasedCeiling = queried ? levels.CeilingOf(sampler, false) : std::nullopt;
        if (sample.Opcode == Lod) {
            clamp&& biasedCeiling ? AppendClampedLevelQuery(shader, sample, *clamp, *biasedCeiling, il)
                                  : il.Append(sample);
            return;
        }
        const std::optional<SILSource> least = levels.LevelOf(view, sampler);
        const std::optional<SILSource> ceiling = levels.CeilingOf(sampler, true);
        if (!least || !ceiling || (queried && (!clamp || !biasedCeiling))) {
            il.Append(sample);
        } else if (sample.Opcode == SampleL) {
            AppendRaisedLevel(shader, sample, *least, *ceiling, il);
        } else {
            AppendClampedSample(shader, sample, shader.GetResourceDimension(sample, sample.Resource()),
                                {*least, *ceiling, clamp.value_or(*least), biasedCeiling.value_or(*ceiling)}, il);
        }
    });
}

} // namespace Orrin3D
