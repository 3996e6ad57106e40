/*
 * Works out where each piece of runtime state lies for one shader stage and lane count, as a base
 * register, a displacement and two strides. BuildContextLayoutBindings clears the table, picks a
 * layout family and a rule list by stage, and has Fill turn the rules into entries through Locate.
 * GetOffset and GetActiveOffset later evaluate those entries as displacement + a * scale + b *
 * stride2. Compute shaders carry a second, graphics-shaped table, which becomes the active one;
 * for the other stages the active table is the main one. The rule lists and the header words are
 * constant data, so a binding is moved by editing its row.
 */
#include "brisk/codegen/context_layout_bindings.h"

#include "brisk/codegen/generator_types.h"
#include "brisk/interface/declarations.h"

namespace WGFShaderCompiler {

namespace {

using B = ContextBinding;

// Where a binding comes from: a field of the static layout, an added area, the start of section 1, or a fixed
// displacement. Field entries take the field's element size and component stride.
enum class Source : uint8_t { Field, Area, Section1Start, Fixed };

// The added areas of the static layouts.
enum class Area : uint8_t { RegisterFile, ThreadData, Scratch, AuxWord, LargeBlock, SmallBlock, Mxcsr };

// One row of a stage's table, read by Locate. From decides how Value is read and which of the
// other members count: a Field row takes its scale and stride from the layout's field record, so
// the zeros written in those rows have no effect, and AddSection1 is looked at for Field rows
// alone.
struct SBindingRule {
    ContextBinding Binding;
    Source From;
    uint32_t Value;   // field number, Area, or fixed displacement
    uint8_t Base;     // register
    bool AddSection1; // a field of section 1 addressed from the context's start
    uint32_t Scale;   // for areas and fixed entries, in units of 16L bytes when LaneScaled
    uint32_t Stride2;
    // With 16, 4, true a one-lane layout steps by 16 and 4 bytes, four lanes by 64 and 16, eight
    // lanes by 128 and 32.
    bool LaneScaled; // Scale and Stride2 are multiplied by the lane count
};

// Lets an Area sit in the untyped Value member beside field numbers and displacements; AreaOffset
// casts it back.
constexpr uint32_t A(Area area)
{
    return static_cast<uint32_t>(area);
}

// Scale 16L and second stride 4L: one register of L lanes per step, one component per second step.
#define ZOQ_REGISTER_STEPS 16, 4, true

// Everything here hangs off RBX, so each Field row sets AddSection1 to turn an offset within
// section 1 into one from the context's start. OutputBuffers and OutputControlPoints name the same
// field and so resolve to the same place.
constexpr SBindingRule kGraphicsRules[] = {
    {B::Temps, Source::Area, A(Area::RegisterFile), Reg::RBX, false, ZOQ_REGISTER_STEPS},
    {B::OutputBuffers, Source::Field, CloakingField::OutputBuffer, Reg::RBX, true, 0, 0, false},
    {B::InputBuffers, Source::Field, CloakingField::InputBuffer, Reg::RBX, true, 0, 0, false},
    {B::OutputControlPoints, Source::Field, CloakingField::OutputBuffer, Reg::RBX, true, 0, 0, false},
    {B::PatchConstants, Source::Field, CloakingField::AuxBuffer, Reg::RBX, true, 0, 0, false},
    {B::ConstantBufferSizes, Source::Field, CloakingField::CbSize, Reg::RBX, true, 0, 0, false},
    {B::ConstantBuffers, Source::Field, CloakingField::ConstantBuffer, Reg::RBX, true, 0, 0, false},
    {B::ImmediateConstantBuffer, Source::Field, CloakingField::Icb, Reg::RBX, true, 0, 0, false},
    {B::Resources, Source::Field, CloakingField::Resource, Reg::RBX, true, 0, 0, false},
    {B::Samplers, Source::Field, CloakingField::SamplerBuffer, Reg::RBX, true, 0, 0, false},
    {B::GeometryCallbackContext, Source::Field, CloakingField::GsThisCallback, Reg::RBX, true, 0, 0, false},
    {B::GeometryEmitCallbacks, Source::Field, CloakingField::GsEmitCallback, Reg::RBX, true, 0, 0, false},
    {B::GeometryCutCallbacks, Source::Field, CloakingField::GsCutCallback, Reg::RBX, true, 0, 0, false},
    {B::SamplingContext, Source::Area, A(Area::AuxWord), Reg::RBX, false, 0, 0, false},
    {B::PrimitiveId, Source::Field, CloakingField::PrimitiveId, Reg::RBX, true, 0, 0, false},
    {B::Scratch, Source::Area, A(Area::Scratch), Reg::RBX, false, ZOQ_REGISTER_STEPS},
    {B::ZeroBuffer, Source::Field, CloakingField::ZeroBuffer, Reg::RBX, true, 0, 0, false},
    {B::SampleCoordinates, Source::Field, CloakingField::SampleCoord, Reg::RBX, true, 0, 0, false},
    {B::QuadMask, Source::Field, CloakingField::QuadMask, Reg::RBX, true, 0, 0, false},
    {B::LaneMaskTable, Source::Section1Start, 0, Reg::RBX, false, 0, 0, false},
    {B::InterfaceThisBuffers, Source::Field, CloakingField::InterfaceThisBuffer, Reg::RBX, true, 0, 0, false},
    {B::InterfaceBuffers, Source::Field, CloakingField::InterfaceBuffer, Reg::RBX, true, 0, 0, false},
    {B::DomainPoint, Source::Field, CloakingField::Domain, Reg::RBX, true, 0, 0, false},
    {B::SrvSizes, Source::Field, CloakingField::SrvSize, Reg::RBX, true, 0, 0, false},
    {B::SrvMemory, Source::Field, CloakingField::SrvMem, Reg::RBX, true, 0, 0, false},
    {B::MxcsrWords, Source::Area, A(Area::Mxcsr), Reg::RBX, false, 0, 4, false},
};

// Compute spreads its state over three registers: the Field rows go through RDI without a section
// start, the header values and most areas through RBX, and per-thread data through RSI. Temps are
// therefore relative to the thread record in RSI, and moving to another thread means changing that
// register, not the offsets.
constexpr SBindingRule kComputeRules[] = {
    {B::Temps, Source::Area, A(Area::ThreadData), Reg::RSI, false, ZOQ_REGISTER_STEPS},
    {B::ConstantBufferSizes, Source::Field, ComputeField::CbSize, Reg::RDI, false, 0, 0, false},
    {B::ConstantBuffers, Source::Field, ComputeField::ConstantBuffer, Reg::RDI, false, 0, 0, false},
    {B::ImmediateConstantBuffer, Source::Field, ComputeField::Icb, Reg::RDI, false, 0, 0, false},
    {B::Resources, Source::Field, ComputeField::Resource, Reg::RDI, false, 0, 0, false},
    {B::Samplers, Source::Field, ComputeField::SamplerBuffer, Reg::RDI, false, 0, 0, false},
    {B::SamplingContext, Source::Area, A(Area::AuxWord), Reg::RBX, false, 0, 0, false},
    {B::Scratch, Source::Area, A(Area::Scratch), Reg::RBX, false, ZOQ_REGISTER_STEPS},
    {B::ZeroBuffer, Source::Field, ComputeField::ZeroBuffer, Reg::RDI, false, 0, 0, false},
    {B::SampleCoordinates, Source::Field, ComputeField::SampleCoord, Reg::RDI, false, 0, 0, false},
    {B::LaneMaskTable, Source::Fixed, 0, Reg::RDI, false, 0, 0, false},
    {B::InterfaceThisBuffers, Source::Field, ComputeField::InterfaceThisBuffer, Reg::RDI, false, 0, 0, false},
    {B::InterfaceBuffers, Source::Field, ComputeField::InterfaceBuffer, Reg::RDI, false, 0, 0, false},
    {B::SharedMemory, Source::Area, A(Area::LargeBlock), Reg::RBX, false, 0, 0, false},
    {B::UavRecords, Source::Field, ComputeField::Uav, Reg::RDI, false, 0, 0, false},
    {B::UavSizes, Source::Field, ComputeField::UavSize, Reg::RDI, false, 0, 0, false},
    {B::UavMemory, Source::Field, ComputeField::UavMem, Reg::RDI, false, 0, 0, false},
    {B::UavCounters, Source::Field, ComputeField::UavCounter, Reg::RDI, false, 0, 0, false},
    {B::SrvSizes, Source::Field, ComputeField::SrvSize, Reg::RDI, false, 0, 0, false},
    {B::SrvMemory, Source::Field, ComputeField::SrvMem, Reg::RDI, false, 0, 0, false},
    {B::GroupValue, Source::Fixed, InstanceHead::ThreadGroupId, Reg::RBX, false, 0, 4, true},
    {B::ThreadValue, Source::Fixed, 0, Reg::RSI, false, 0, 4, true},
    {B::ResumeAddress, Source::Fixed, 32, Reg::RBX, false, 0, 0, false},
    {B::SharedMemoryRecord, Source::Area, A(Area::SmallBlock), Reg::RBX, false, 0, 0, false},
    {B::MxcsrWords, Source::Area, A(Area::Mxcsr), Reg::RBX, false, 0, 4, false},
};

// Same addressing as the graphics rules, but the field numbers belong to the Tyx family, so these
// rows are valid only with that family's layout.
constexpr SBindingRule kStage7Rules[] = {
    {B::Temps, Source::Area, A(Area::RegisterFile), Reg::RBX, false, ZOQ_REGISTER_STEPS},
    {B::OutputBuffers, Source::Field, TyxField::OutputBuffer, Reg::RBX, true, 0, 0, false},
    {B::InputBuffers, Source::Field, TyxField::InputBuffer, Reg::RBX, true, 0, 0, false},
    {B::ConstantBufferSizes, Source::Field, TyxField::CbSize, Reg::RBX, true, 0, 0, false},
    {B::ConstantBuffers, Source::Field, TyxField::ConstantBuffer, Reg::RBX, true, 0, 0, false},
    {B::ImmediateConstantBuffer, Source::Field, TyxField::Icb, Reg::RBX, true, 0, 0, false},
    {B::Scratch, Source::Area, A(Area::Scratch), Reg::RBX, false, ZOQ_REGISTER_STEPS},
    {B::ZeroBuffer, Source::Field, TyxField::ZeroBuffer, Reg::RBX, true, 0, 0, false},
    {B::LaneMaskTable, Source::Section1Start, 0, Reg::RBX, false, 0, 0, false},
    {B::UavRecords, Source::Field, TyxField::Uav, Reg::RBX, true, 0, 0, false},
    {B::UavSizes, Source::Field, TyxField::UavSize, Reg::RBX, true, 0, 0, false},
    {B::UavMemory, Source::Field, TyxField::UavMem, Reg::RBX, true, 0, 0, false},
    {B::UavTransposed, Source::Field, TyxField::UavTransposed, Reg::RBX, true, 0, 0, false},
    {B::MxcsrWords, Source::Area, A(Area::Mxcsr), Reg::RBX, false, 0, 4, false},
};

#undef ZOQ_REGISTER_STEPS

// The fixed words of the header that every stage group shares, from the context's base register RBX.
struct SFixedWord {
    ContextBinding Binding;
    uint32_t Displacement;
    // Used as it stands, never multiplied by the lane count; Fill gives these entries a second
    // stride of 0.
    uint32_t Scale;
};

// MaskStack is the one indexed entry: step 3 lies at kMaskStackDisplacement + 3 *
// kMaskStackEntrySize. The rest have scale 0, so an index passed for them changes nothing.
constexpr SFixedWord kHeaderWords[] = {
    {B::HeaderWord48, 48, 0},
    {B::StoredStackPointer, 40, 0},
    {B::ActiveMask, 64, 0},
    {B::MaskStack, kMaskStackDisplacement, kMaskStackEntrySize},
    {B::DispatchRecord, InstanceHead::FieldBlock, 0},
    {B::FirstThreadRecord, InstanceHead::ThreadData, 0},
    {B::ThreadRecordsEnd, InstanceHead::ThreadDataEnd, 0},
    {B::CurrentThreadRecord, InstanceHead::ThreadDataCopy, 0},
    {B::LoopAllowance, InstanceHead::LoopAllowance, 0},
};

// The lane-expanded active mask: the last 32 bytes of the header's fixed part.
constexpr uint32_t LaneMaskDisplacement(uint32_t lanes)
{
    // Depends on the lane count, which is why Fill sets this entry itself instead of finding it in
    // the constant header list.
    return InstanceHeadSize(lanes) - 32;
}

uint32_t AreaOffset(const SLayoutOffsets& offsets, uint32_t area)
{
    switch (static_cast<Area>(area)) {
    case Area::RegisterFile:
        return offsets.RegisterFileOffset;
    case Area::ThreadData:
        return offsets.ThreadDataFirstOffset;
    case Area::Scratch:
        return offsets.ScratchOffset;
    case Area::AuxWord:
        return offsets.NestedRecordOffset;
    case Area::LargeBlock:
        return offsets.LargeBlockOffset;
    case Area::SmallBlock:
        return offsets.SmallBlockOffset;
    case Area::Mxcsr:
        return offsets.MxcsrOffset;
    }
    // Reached only when the number matches no enumerator. The switch has no default, so a compiler
    // can warn when a new Area is left out.
    return kUnsetDisplacement;
}

// What Locate needs for one family and lane count. Two members are references, so the layouts they
// come from must stay alive until Fill returns; the finished entries hold plain numbers and keep
// no tie to them.
struct SBuildInput {
    const ShaderContextLayout& Layout;
    const SLayoutOffsets& Offsets;
    uint32_t Section1;
    uint32_t Section2;
    uint32_t Lanes;
};

ContextFieldLocation Locate(const SBindingRule& rule, const SBuildInput& in)
{
    ContextFieldLocation location;
    location.baseRegister = rule.Base;
    const uint32_t laneFactor = rule.LaneScaled ? in.Lanes : 1;
    // For Area and Fixed rows these values are final. With four lanes, Temps get scale 64 and
    // stride 16, so register 3, component 2 lies 3 * 64 + 2 * 16 = 224 bytes past the
    // displacement.
    location.scale = rule.Scale * laneFactor;
    location.stride2 = rule.Stride2 * laneFactor;
    switch (rule.From) {
    case Source::Field: {
        const SFieldRecord& field = in.Layout.GetField(rule.Value);
        location.displacement = field.Offset + (rule.AddSection1 ? in.Section1 : 0);
        // Replaces the scale and stride set above, since a field's own record describes its steps.
        location.scale = static_cast<uint32_t>(field.ElementSize);
        location.stride2 = static_cast<uint32_t>(field.ComponentStride);
        break;
    }
    case Source::Area: {
        const Area area = static_cast<Area>(rule.Value);
        const uint32_t offset = AreaOffset(in.Offsets, rule.Value);
        // The register file's offset counts from section 2, so that section's start is added; the
        // other areas' offsets are used unchanged with the row's base register.
        location.displacement = offset + (area == Area::RegisterFile ? in.Section2 : 0);
        break;
    }
    case Source::Section1Start:
        location.displacement = in.Section1;
        break;
    case Source::Fixed:
        location.displacement = rule.Value;
        break;
    }
    return location;
}

// Count is deduced from the array, so one function serves rule lists of different lengths. It
// writes only the bindings named in the header list, LaneMask and the given rules; others keep
// what they held, which is why the caller clears the table first.
template <size_t Count>
void Fill(ContextLayoutBindings& bindings, const SBindingRule (&rules)[Count], const SBuildInput& in)
{
    for (const SFixedWord& word : kHeaderWords) {
        bindings.SetEntry(word.Binding, {word.Displacement, word.Scale, 0, Reg::RBX});
    }
    bindings.SetEntry(B::LaneMask, {LaneMaskDisplacement(in.Lanes), 0, 0, Reg::RBX});
    for (const SBindingRule& rule : rules) {
        bindings.SetEntry(rule.Binding, Locate(rule, in));
    }
}

// The family must be the one whose field numbers the rule list uses, because GetField is later
// called with those numbers on this layout.
SBuildInput Input(const IStaticLayouts& layouts, ContextFamily family, uint32_t lanes)
{
    return {layouts.Layout(family, lanes), layouts.Offsets(family, lanes), layouts.SectionStart(family, lanes, 1),
            layouts.SectionStart(family, lanes, 2), lanes};
}

// The lane count of the layout: eight or four lanes for the SOA forms, one for the scalar and packed forms.
uint32_t LayoutLanes(const CDeclarations& declarations)
{
    if (declarations.GetTargetKind() != ToNumber(GeneratorForm::StructureOfArrays)) {
        return 1;
    }
    // In the structure-of-arrays form any width other than 8 takes the four-lane layout.
    return declarations.GetSimdWidth() == 8 ? 8 : 4;
}

} // namespace

ContextLayoutBindings::ContextLayoutBindings() = default;

uint32_t ContextLayoutBindings::GetOffset(ContextBinding i, uint32_t a, uint32_t b) const
{
    const ContextFieldLocation& entry = Entry(i);
    return entry.displacement + a * entry.scale + b * entry.stride2;
}

// Same sum as GetOffset but on the table m_Active points to. The two can differ only for compute,
// where this one gives places in the graphics context.
uint32_t ContextLayoutBindings::GetActiveOffset(ContextBinding i, uint32_t a, uint32_t b) const
{
    const ContextFieldLocation& entry = (*m_Active)[static_cast<uint32_t>(i)];
    return entry.displacement + a * entry.scale + b * entry.stride2;
}

// Searches the main table alone, so registers used only by compute's second table are not
// reported. Entries that no rule filled are compared too, with their default register.
bool ContextLayoutBindings::UsesBaseRegister(uint8_t r) const
{
    for (const ContextFieldLocation& entry : m_Table) {
        if (entry.baseRegister == r) {
            return true;
        }
    }
    return false;
}

// The registers match the Base columns of the rules: compute receives RBX, RDI and RSI as
// parameters 0, 1 and 2, the other known stages RBX as parameter 0. Any other index or stage gives
// Reg::None, so a change here must be made in the tables as well.
uint8_t ContextLayoutBindings::GetParameterRegister(uint32_t i) const
{
    if (m_Stage == ShaderStage::Compute) {
        constexpr uint8_t kComputeParameters[] = {Reg::RBX, Reg::RDI, Reg::RSI};
        return i < 3 ? kComputeParameters[i] : Reg::None;
    }
    return m_Stage <= ShaderStage::PipelineStage7 && i == 0 ? Reg::RBX : Reg::None;
}

// Makes the object reusable: without it, a build for another stage would keep entries its rules
// don't name, and m_Active could still select the second table after a compute build.
void ContextLayoutBindings::Clear(const CDeclarations* declarations, uint32_t stage)
{
    m_Declarations = declarations;
    m_Stage = stage;
    m_Table.fill({});
    m_SecondTable.fill({});
    m_Active = &m_Table;
}

// Fills both outputs: the bindings and a copy of the chosen static layout. A stage that matches no
// branch leaves the bindings cleared and the layout as the caller passed it.
void BuildContextLayoutBindings(ContextLayoutBindings& bindings, CDeclarations& declarations,
                                ShaderContextLayout& layout, const IStaticLayouts& layouts)
{
    const uint32_t stage = declarations.GetShaderStage();
    bindings.Clear(&declarations, stage);
    const uint32_t lanes = LayoutLanes(declarations);
    if (stage <= ShaderStage::Domain || stage == ShaderStage::PipelineStage6) {
        layout = layouts.Layout(ContextFamily::Cloaking, lanes);
        Fill(bindings, kGraphicsRules, Input(layouts, ContextFamily::Cloaking, lanes));
    } else if (stage == ShaderStage::PipelineStage7) {
        layout = layouts.Layout(ContextFamily::Tyx, lanes);
        Fill(bindings, kStage7Rules, Input(layouts, ContextFamily::Tyx, lanes));
    } else if (stage == ShaderStage::Compute) {
        // Sampling routines run on a graphics context, so the active table is the graphics one.
        ContextLayoutBindings graphics;
        Fill(graphics, kGraphicsRules, Input(layouts, ContextFamily::Cloaking, lanes));
        // Only the table is copied, not the whole object, and m_Active is then aimed at the member
        // of bindings, because graphics ends with this block.
        bindings.m_SecondTable = graphics.m_Table;
        bindings.m_Active = &bindings.m_SecondTable;
        layout = layouts.Layout(ContextFamily::Compute, lanes);
        Fill(bindings, kComputeRules, Input(layouts, ContextFamily::Compute, lanes));
        // Two per-thread values lie a lane-scaled distance into the thread record.
        bindings.SetEntry(B::ThreadValue32L, {32 * lanes, 0, 0, Reg::RSI});
        // Set by hand because a Fixed row's displacement is not scaled by lanes. With eight lanes
        // this value starts at byte 128 with components 32 bytes apart, and ThreadValue32L lies at
        // byte 256.
        bindings.SetEntry(B::ThreadValue16L, {16 * lanes, 0, 4 * lanes, Reg::RSI});
        // Must follow the assignment of layout, which would overwrite its effect. It works on the
        // caller's copy, while the bindings above were computed from the static layout.
        layouts.AddThreadStorage(layout, declarations.GetThreadGroupSize(), declarations.GetTempStorageSize());
    }
}

} // namespace WGFShaderCompiler
