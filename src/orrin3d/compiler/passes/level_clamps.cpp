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
// a view that keeps levels, does a sample choose its coordinates by the pushed value, and a sample_l raise its level
// to the view's clamp, which such a sampler cannot carry for views whose clamps differ.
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
                } else if (pushed && pushed->Buffer == kSampleLevelSource) {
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
        const SPushedConstant constant{kSampleLevelSource, slot, sampler};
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

private:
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

// Where one hardware sampler serves views whose clamps differ, it carries none of them, and an explicit-level sample
// of a view whose clamp cuts off some of its levels would read those. The clamp applies after the sampler's own
// (Direct3D 11.3, 5.8.4), and the hardware applies the sampler's bias, MinLOD and MaxLOD to the level it is given, so
// a level raised to the view's clamp less the bias gives max(clamp, max(MinLOD, min(MaxLOD, level + bias))) wherever
// the clamp lies at or under MaxLOD. The state processor pushes that least level for each pair of a view and a sampler
// that the program samples so, and -inf where no clamp is in force or where it lies above MaxLOD, which the hardware
// sampler cannot reach; the select then keeps the program's own level, a NaN included. Comparisons are left as they
// are.
Status ClampSharedSampleLevels(CShader& shader)
{
    const SShaderAnalysis& analysis = shader.Declarations().Analysis;
    if (analysis.IndexesResources) {
        return Status::Success;
    }
    CFirstLevels levels(shader);
    const auto clamped = [&](const SDecodedILInstruction& sample) -> std::optional<SILSource> {
        const SILSource& resource = sample.Resource();
        const SILSource& sampler = sample.Sampler();
        if (!resource.Is(ILRegisterType::Resource) || resource.IsRelative() || sampler.IsRelative() ||
            !SharesItsSampler(shader, sample)) {
            return std::nullopt;
        }
        const ResourceDimension dimension = shader.GetResourceDimension(sample, resource);
        if (dimension < ResourceDimension::Texture1D || dimension > ResourceDimension::CubeArray) {
            return std::nullopt;
        }
        return levels.LevelOf(resource.Register, sampler.Register);
    };
    const auto selects = [](ILOpcode opcode) { return opcode == SampleL; };
    return ExpandInstructions(shader, selects, [&](const SDecodedILInstruction& sample, CILBuilder& il) {
        const std::optional<SILSource> least = clamped(sample);
        if (!least) {
            il.Append(sample);
            return;
        }
        // The level is the address's w.
        const SILRegister address = Temp(shader.DeclareNewTemporary());
        const SILRegister raised = Temp(shader.DeclareNewTemporary());
        il.Mov(address, sample.Sources[0]);
        il.Op(Max, raised.Masked(kMaskX), {address.Swizzled("w"), *least});
        il.Op(UCmpSelect, ILComparison::Equal, address.Masked(kMaskW),
              {*least, Literal(std::bit_cast<uint32_t>(-std::numeric_limits<float>::infinity())), address.Swizzled("w"),
               raised.Swizzled("x")});
        SDecodedILInstruction raisedSample = sample;
        raisedSample.Sources[0] = address;
        il.Append(raisedSample);
    });
}

} // namespace Orrin3D
