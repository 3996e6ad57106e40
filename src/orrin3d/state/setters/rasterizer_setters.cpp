/*
 * Records how primitives are clipped, set up and turned into pixels. A state object is applied by
 * running its description through the single setters, so a later call to one of them overrides
 * what the object gave. Fields that map directly to hardware are updated in the command images,
 * mostly through UPDATE_FIELD, whose result tells whether the value changed; the setters use that
 * to request stalls or mark dependent groups only on a real change. Values that must be combined
 * with other state first, such as the line width, the swizzles and the register remap, stay in the
 * record under a dirty flag. The line width reaches its image in a second step, ApplyLineWidth.
 */
#include "orrin3d/state/setters/rasterizer_setters.h"

#include "orrin3d/state/record/state_predicates.h"
#include "orrin3d/state/setters/viewport_setters.h"

namespace Orrin3D {
namespace {

using Platform::Workaround;

// Widths go to the hardware as fixed-point numbers: three fraction bits for points, seven for
// lines. A width of 1.5 is 12 for a point and 192 for a line.
constexpr float kPointWidthScale = 8.0f;
constexpr float kLineWidthScale = 128.0f;

// Turns Invalid and whatever lies above it into Solid, so that the image gets a mode that the
// hardware knows. This needs the real modes to be numbered below Invalid.
FillMode ValidFillMode(FillMode mode)
{
    return mode < FillMode::Invalid ? mode : FillMode::Solid;
}

} // namespace

// Updates a field that has one name in the images of both generations.
#define UPDATE_FIELD(Image, Field, value)                                                                              \
    m_Record.VisitImages([&](auto& images) { return m_Record.Update(images.Image, images.Image.Field, value); })

void CRasterizerSetters::SetRasterizerState(CRasterState* state)
{
    // Bound before the null test, so that unbinding is recorded too even though no value changes.
    m_Record.Bind(m_Record.RasterizerState, state, BindDirty::RasterizerState);
    if (!state) {
        return;
    }
    const SRasterDescription& description = state->Description;
    SetFrontFillMode(description.FrontFill);
    SetBackFillMode(description.BackFill);
    SetCullMode(description.Cull);
    SetFrontCounterClockwise(description.FrontCounterClockwise);
    SetDepthBias(description.DepthBias);
    SetDepthBiasClamp(description.DepthBiasClamp);
    SetSlopeScaledDepthBias(description.SlopeScaledDepthBias);
    SetDepthClipEnable(description.DepthClipEnable);
    // The scissor switch belongs to the viewport setters; a temporary one over the same record is
    // enough, as the state is in the record.
    CViewportSetters(m_Record).SetScissorEnable(description.ScissorEnable);
    SetMultisampleEnable(description.MultisampleEnable, description.MultisampleEnableAlt);
    SetAntialiasedLineEnable(description.AntialiasedLineEnable);
    SetLineWidth(description.LineWidth);
}

void CRasterizerSetters::SetFrontFillMode(FillMode mode)
{
    // The record keeps the mode as it was given while the image gets the valid one, so the two
    // differ for Invalid.
    m_Record.Store(m_Record.Rasterizer.FrontFillMode, mode, BindDirty::FrontFillMode);
    UPDATE_FIELD(Setup, FrontFill, ValidFillMode(mode));
}

void CRasterizerSetters::SetBackFillMode(FillMode mode)
{
    m_Record.Store(m_Record.Rasterizer.BackFillMode, mode, BindDirty::BackFillMode);
    UPDATE_FIELD(Setup, BackFill, ValidFillMode(mode));
}

// The Ryss clipper culls early, so it needs the cull mode and the winding too.
void CRasterizerSetters::SetCullMode(CullMode mode)
{
    UPDATE_FIELD(Setup, Cull, mode);
    if (Environment().IsRyss()) {
        m_Record.Update(m_Record.Images.Clip, ClipCommand::Cull, mode);
    }
}

void CRasterizerSetters::SetFrontCounterClockwise(bool counterClockwise)
{
    UPDATE_FIELD(Setup, FrontCounterClockwise, counterClockwise);
    if (Environment().IsRyss()) {
        m_Record.Update(m_Record.Images.Clip, ClipCommand::FrontCounterClockwise, counterClockwise);
    }
}

void CRasterizerSetters::SetMultisampleEnable(bool enable, bool enableAlt)
{
    // Both switches share one dirty flag with SetLineWidth, and none of the three touches an image
    // here.
    m_Record.Store(m_Record.Rasterizer.MultisampleEnable, enable, SetupDirty::Multisample);
    m_Record.Store(m_Record.Rasterizer.MultisampleEnableAlt, enableAlt, SetupDirty::Multisample);
}

// To be called only after a bias field has really changed, as all callers here do; otherwise an
// unchanged bias would cost a stall on the Ryss hardware that needs one.
void CRasterizerSetters::NoteDepthBiasChange()
{
    if (Environment().IsRyss() && Environment().Has(Workaround::StallOnDepthBiasChange)) {
        m_Record.RequestFlush(Flush::StreamerStall);
    }
}

// The setup attributes' builder turns the bias on or off by these two values, so it must run when they change.
void CRasterizerSetters::SetDepthBias(float bias)
{
    if (UPDATE_FIELD(Setup, DepthBias, bias)) {
        m_Record.Dirty.Mark(KernelGroup::SetupAttributes);
        NoteDepthBiasChange();
    }
}

void CRasterizerSetters::SetSlopeScaledDepthBias(float scale)
{
    if (UPDATE_FIELD(Setup, SlopeScaledDepthBias, scale)) {
        m_Record.Dirty.Mark(KernelGroup::SetupAttributes);
        NoteDepthBiasChange();
    }
}

void CRasterizerSetters::SetDepthBiasClamp(float clamp)
{
    // The clamp does not decide whether the bias is on, so the setup attributes' builder need not
    // run for it.
    if (UPDATE_FIELD(Setup, DepthBiasClamp, clamp)) {
        NoteDepthBiasChange();
    }
}

void CRasterizerSetters::SetDepthBiasEnables(bool solid, bool wireframe, bool point)
{
    bool changed = UPDATE_FIELD(Setup, DepthBiasSolid, solid);
    // The results are joined with |= so that all three fields are written; || would stop at the
    // first change. One stall then covers them together.
    changed |= UPDATE_FIELD(Setup, DepthBiasWireframe, wireframe);
    changed |= UPDATE_FIELD(Setup, DepthBiasPoint, point);
    if (changed) {
        NoteDepthBiasChange();
    }
}

// Sets the viewport transform, the perspective divide and the clipper's action to suit the space
// that positions arrive in. For ScreenSpace, positions are final already: the transform is off,
// the divide is disabled and the clipper accepts everything.
void CRasterizerSetters::SetClipMode(ClipMode mode)
{
    if (UPDATE_FIELD(Setup, ViewportTransform, mode == ClipMode::ClipSpace || mode == ClipMode::PreclippedClipSpace)) {
        m_Record.Dirty.Mark(ViewportDirty::Clip);
    }

    const bool passThrough = mode == ClipMode::ScreenSpace;
    if (m_Record.Update(m_Record.Images.Clip, ClipCommand::PerspectiveDivideDisable, passThrough)) {
        // The action is written only when the divide flag has changed, so the two must always be
        // kept as a pair. Code that set one of them alone would leave this line skipped when it is
        // needed.
        m_Record.Images.Clip.Set(ClipCommand::Action, passThrough ? ClipAction::AcceptAll : ClipAction::Normal);
        if (!Environment().IsRyss() && Environment().Has(Workaround::StallOnClipModeChange)) {
            m_Record.RequestFlush(Flush::StreamerStall);
        }
    }
}

void CRasterizerSetters::SetDepthClipEnable(bool enable)
{
    m_Record.Update(m_Record.Images.Clip, ClipCommand::DepthTest, enable);
}

void CRasterizerSetters::SetViewportClipEnable(bool enable)
{
    m_Record.Update(m_Record.Images.Clip, ClipCommand::ViewportTest, enable);
}

void CRasterizerSetters::SetGuardbandClipEnable(bool enable)
{
    // Also marks the flag that SetGuardbandRectangle uses, since the switch and the rectangle both
    // bear on the guardband's setup.
    m_Record.Update(m_Record.Images.Clip, ClipCommand::GuardbandTest, enable, SetupDirty::Guardband);
}

void CRasterizerSetters::SetPointWidth(float width)
{
    if (Environment().Hardware.PointWidth.Contains(width)) {
        // The cast cuts off what the three fraction bits cannot hold: 1.3 * 8 = 10.4 becomes 10,
        // which is 1.25 pixels.
        UPDATE_FIELD(Setup, PointWidth, static_cast<uint32_t>(width * kPointWidthScale));
    }
}

void CRasterizerSetters::SetPointSizeMin(float width)
{
    if (Environment().Hardware.PointWidth.Contains(width)) {
        // Kept in pixels, without the fixed-point scale. The limits are checked against the
        // hardware's range but not against each other.
        m_Record.Store(m_Record.Rasterizer.PointSizeMin, width, BindDirty::PointSizeRange);
    }
}

void CRasterizerSetters::SetPointSizeMax(float width)
{
    if (Environment().Hardware.PointWidth.Contains(width)) {
        m_Record.Store(m_Record.Rasterizer.PointSizeMax, width, BindDirty::PointSizeRange);
    }
}

void CRasterizerSetters::SetPointSpriteEnable(uint32_t attribute, bool enable)
{
    if (attribute < kSwizzledAttributeCount) {
        m_Record.Store(m_Record.Rasterizer.PointSpriteEnable[attribute], enable, SetupDirty::PointSprites);
    }
}

void CRasterizerSetters::SetPointSpriteOriginLowerLeft(bool lowerLeft)
{
    // The macro pastes the call in as the image's name and evaluates it twice, so
    // AttributeSetupImage must be free of side effects.
    UPDATE_FIELD(AttributeSetupImage(), PointSpriteOriginLowerLeft, lowerLeft);
}

void CRasterizerSetters::SetLineWidth(float width)
{
    if (Environment().Hardware.LineWidth.Contains(width)) {
        // The setup image is left alone, because the width to draw also depends on the bound
        // targets; ApplyLineWidth works it out later.
        m_Record.Store(m_Record.Rasterizer.LineWidth, width, SetupDirty::Multisample);
    }
}

void CRasterizerSetters::ApplyLineWidth()
{
    // GetLineWidth gives the width in pixels from the whole record, so this has to run after the
    // targets and the state are set. A width of 1.0 is written as 128.
    UPDATE_FIELD(Setup, LineWidth, static_cast<uint32_t>(GetLineWidth(m_Record) * kLineWidthScale));
}

void CRasterizerSetters::SetLastPixelEnable(bool enable)
{
    UPDATE_FIELD(Setup, LastPixel, enable);
}

void CRasterizerSetters::SetAntialiasedLineEnable(bool enable)
{
    // The update must stand first in the condition: behind the generation test it would be skipped
    // on Ryss. On Welk hardware with the workaround, the depth buffer's state depends on this
    // switch and is marked for rebuilding.
    if (UPDATE_FIELD(Setup, AntialiasedLines, enable) && !Environment().IsRyss() &&
        Environment().Has(Workaround::NoHierarchicalDepthWithAntialiasedLines)) {
        m_Record.Dirty.Mark(KernelGroup::DepthBuffer);
    }
}

void CRasterizerSetters::SetLineAntialiasingWidth(uint32_t code)
{
    UPDATE_FIELD(PixelDispatch, LineAntialiasingWidth, code);
}

void CRasterizerSetters::SetLineEndCapWidth(uint32_t code)
{
    // Pixel dispatch and setup each have a copy of the code, and the two must agree.
    UPDATE_FIELD(PixelDispatch, LineEndCapWidth, code);
    UPDATE_FIELD(Setup, LineEndCapWidth, code);
}

void CRasterizerSetters::SetLineStippleEnable(bool enable)
{
    UPDATE_FIELD(PixelDispatch, LineStipple, enable);
}

void CRasterizerSetters::SetLineStipplePattern(uint32_t pattern)
{
    if (LineStippleCommand::Pattern.Fits(pattern)) {
        m_Record.Update(m_Record.Images.LineStipple, LineStippleCommand::Pattern, pattern);
    }
}

void CRasterizerSetters::SetLineStippleRepeat(uint32_t count)
{
    // Zero has to be turned away before the divisions below.
    if (count == 0 || count > Environment().Hardware.MaxLineStippleRepeat) {
        return;
    }
    auto& command = m_Record.Images.LineStipple;
    m_Record.Update(command, command.Repeat, count);
    // The hardware wants the reciprocal as well, in fixed point with 16 fraction bits on Ryss and
    // 13 on Welk. A count of 3 gives 65536 / 3 = 21845 or 8192 / 3 = 2730; a count of 1 gives the
    // full 65536 or 8192, so the field needs one bit above the fraction.
    if (Environment().IsRyss()) {
        m_Record.Update(command, command.RyssInverseRepeat, (1u << 16) / count);
    } else {
        m_Record.Update(command, command.WelkInverseRepeat, (1u << 13) / count);
    }
}

void CRasterizerSetters::SetPolygonStippleEnable(bool enable)
{
    UPDATE_FIELD(PixelDispatch, PolygonStipple, enable);
}

void CRasterizerSetters::SetPolygonStippleOffset(uint32_t x, uint32_t y)
{
    // Both offsets are checked first, so a bad one leaves the old pair whole.
    if (StippleOffsetCommand::X.Fits(x) && StippleOffsetCommand::Y.Fits(y)) {
        m_Record.Update(m_Record.Images.StippleOffset, StippleOffsetCommand::X, x);
        m_Record.Update(m_Record.Images.StippleOffset, StippleOffsetCommand::Y, y);
    }
}

void CRasterizerSetters::SetPolygonStipplePattern(std::span<const uint32_t, 32> rows)
{
    for (uint32_t row = 0; row < rows.size(); ++row) {
        m_Record.Update(m_Record.Images.StipplePattern, StipplePatternCommand::FirstRow + row, rows[row]);
    }
}

void CRasterizerSetters::SetAttributeSwizzleEnable(bool enable)
{
    m_Record.Store(m_Record.Rasterizer.AttributeSwizzleEnable, enable, SetupDirty::AttributeSwizzle);
}

void CRasterizerSetters::SetAttributeSwizzleSource(uint32_t attribute, uint32_t source)
{
    if (attribute < kSwizzledAttributeCount && source < kSwizzledAttributeCount) {
        m_Record.Store(m_Record.Rasterizer.SwizzleSource[attribute], source, SetupDirty::AttributeSwizzle);
    }
}

void CRasterizerSetters::SetAttributeSwizzleMode(uint32_t attribute, bool first, bool second, bool third)
{
    if (attribute < kSwizzledAttributeCount) {
        // The first flag is bit 0: first and third without second give 1 + 4 = 5.
        const uint32_t mode = uint32_t{first} | uint32_t{second} << 1 | uint32_t{third} << 2;
        m_Record.Store(m_Record.Rasterizer.SwizzleMode[attribute], mode, SetupDirty::AttributeSwizzleMode);
    }
}

void CRasterizerSetters::SetRemapFlag(bool remap)
{
    m_Record.Store(m_Record.Rasterizer.RemapFlag, remap, BindDirty::RegisterRemap);
}

void CRasterizerSetters::SetRegisterRemap(uint32_t entry, uint32_t value)
{
    constexpr uint32_t kRemapValueCount = 34;
    if (entry < kRemappedRegisterCount && value < kRemapValueCount) {
        m_Record.Store(m_Record.Rasterizer.RegisterRemap[entry], value, BindDirty::RegisterRemap);
    }
}

// The first vertex of a fan's triangle is its number 1: number 0 is the hub.
void CRasterizerSetters::SetProvokingVertexLast(bool last)
{
    // Vertices are numbered from 0, so the last one is 1 in a line and 2 in a triangle.
    UPDATE_FIELD(Setup, LineProvokingVertex, last ? 1 : 0);
    UPDATE_FIELD(Setup, FanProvokingVertex, last ? 2 : 1);
    UPDATE_FIELD(Setup, TriangleProvokingVertex, last ? 2 : 0);
}

} // namespace Orrin3D
