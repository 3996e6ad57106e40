/*
 * Clears depth and stencil surfaces, writes out what fast clears left pending, and copies depth
 * together with its stencil. The methods meet in a record kept for each mip level: a fast clear
 * stores its depth and rectangle there and sets ResolveNeeded, and a later resolve draws that
 * rectangle again and takes the flag back. Copies into a surface with hierarchical depth set
 * AuxiliaryStale and then have that depth rebuilt. Code that reads texels directly must resolve
 * the level first, as the copies here do for their source. The draws select a state record of
 * their own, then set the state, then switch the special depth operation on, and switch it off
 * after the draw.
 */
#include "orrin3d/context/clear/tarv75_clear_processor.h"

#include "orrin3d/context/context.h"
#include "orrin3d/state/depth_auxiliary.h"
#include "platform/resource_info_record.h"
#include <algorithm>

#include <cmath>

namespace Orrin3D {
namespace {

constexpr uint32_t kOne = 0x3F800000; // 1.0f

// Takes the ceiling first and then rounds up by mask, so the step must be a power of two. With
// step 8, 8.25 truncates to 8, becomes 9, and (9 + 7) & ~7 gives 16, while 8.0 stays 8.
float RoundUpTo(float value, uint32_t step)
{
    const auto truncated = static_cast<int32_t>(value);
    const int32_t whole = static_cast<float>(truncated) < value ? truncated + 1 : truncated;
    const auto mask = static_cast<int32_t>(step - 1);
    return static_cast<float>((whole + mask) & ~mask);
}

// Drops the fraction and then the low bits, so here too the step must be a power of two: 21.5 with
// step 8 becomes 21 and then 16.
float RoundDownTo(float value, uint32_t step)
{
    return static_cast<float>(static_cast<int32_t>(value) & ~static_cast<int32_t>(step - 1));
}

// The float depth takes a second word for its stencil.
bool IsWideDepth(const CSurfaceResource& surface, const SDepthAuxiliaryRecord& record)
{
    // The layout of the surface comes before that of its parent. The format of the companion view
    // decides only when neither has one.
    const Tallow::ResourceInfo* layout = surface.GetLayout() ? surface.GetLayout() : surface.GetParent().GetLayout();
    const DriverFormat companion = record.CompanionView ? record.CompanionView->GetFormat() : DriverFormat::None;
    return layout ? layout->BitsPerElement == 64
                  : companion == DriverFormat::D32_FLOAT_S8X24_UINT || companion == DriverFormat::X32_G8X24_UINT;
}

} // namespace

// Returns a pointer into the table itself, so changes made through it are seen by later callers.
// The parent's table serves a surface that has none of its own, with the same mip index. A missing
// table or a mip beyond its end gives null, which callers must test.
SDepthAuxiliaryRecord* CTarv_75ClearProcessor::FindDepthRecord(CResource& surface, uint32_t mip)
{
    SDepthAuxiliaryTable* table = surface.GetDepthAuxiliaryTable();
    if (!table) {
        table = surface.GetParent().GetDepthAuxiliaryTable();
    }
    return table && mip < table->Mips.size() ? &table->Mips[mip] : nullptr;
}

// Accepts a null view and gives null for it, as it does for a view that is not of a surface kind.
SDepthAuxiliaryRecord* CTarv_75ClearProcessor::FindViewDepthRecord(const CSurfaceState* view)
{
    CSurfaceResource* surface = view ? SurfaceOf(*view) : nullptr;
    return surface && IsSurfaceKind(view->GetKind()) ? FindDepthRecord(*surface, MipOf(*view)) : nullptr;
}

Status CTarv_75ClearProcessor::Initialize()
{
    // The status is held back until the settings below are made, so they are in place even when
    // the base class reports a failure.
    const Status status = CPrivateClearProcessor::Initialize();
    constexpr uint32_t kVertexBudget = 1024;
    m_VertexBudget = kVertexBudget;
    // A step of 1 fits every whole edge: CanFastClearDepth then skips its edge test and
    // ResolveDepth leaves the recorded rectangle unrounded.
    m_FastClearAlignment = {1, 1};
    return status;
}

Status CTarv_75ClearProcessor::SetClearState(const SClearSetup& setup)
{
    // Selected before the base class sets its state, so that the state goes into the clear's
    // record.
    State().SelectContext(ClearRecord());
    const Status status = COrvClearProcessor::SetClearState(setup);
    // The depth operation is off when this method returns, so a caller that wants it must switch
    // it on afterwards, as ClearDepthStencil does.
    SetDepthClearOperation(false, false, 0.0f, nullptr);
    return status;
}

// Sets up a rectangle draw that has no pixel shader, no colour target and no stencil work, with
// depth writes on. It selects the resolve record itself. A mode other than the two tested at the
// end leaves the depth test as the record has it.
void CTarv_75ClearProcessor::SetResolveState(ResolveMode mode)
{
    CPublicStateProcessor& state = State();
    state.SelectContext(ClearRecord(kResolveRecord));
    COutputMergerSetters output = state.OutputMerger();
    state.InputAssembler().SetPrimitiveTopology(PrimitiveTopology::RectangleList);
    output.SetColorWritesEnabled(false);
    static_cast<void>(state.Bindings().SetRenderTargetView(nullptr, 0));
    output.SetDepthWriteEnable(true);
    state.Rasterizer().SetDepthBiasEnable(false);
    state.Rasterizer().SetDepthBias(0.0f);
    state.Rasterizer().SetSlopeScaledDepthBias(0.0f);
    output.SetStencilWriteEnable(false);
    output.SetStencilTestEnable(false);
    SetPipelineDefaults();
    SetClearVertexElements();
    state.InputAssembler().SetVertexBufferInstancing(0, InputClassification::PerVertex);
    state.InputAssembler().SetVertexBufferStepRate(0, 0);
    output.SetSetupValue10(kClearSetupValue10);
    state.Bindings().SetPixelShader(nullptr);
    // Never fails each sample, so an ordinary draw in this state would store no depth. The draw
    // depends on the mode that is passed to SetDepthResolveMode next.
    if (mode == ResolveMode::Depth) {
        output.SetDepthTestEnable(true);
        output.SetDepthFunc(CompareFunction::Never);
    } else if (mode == ResolveMode::HierarchicalDepth) {
        // Both resolves share one record, which may still hold Never from an earlier depth
        // resolve, so the function is set again here as well as the test.
        output.SetDepthTestEnable(false);
        output.SetDepthFunc(CompareFunction::Always);
    }
}

// Does nothing in this class. Callers pass whether the operation is on, whether the clear is a
// fast one, the depth and the view: ClearDepthStencil passes fast twice before its draw, and false
// and fast after it.
void CTarv_75ClearProcessor::SetDepthClearOperation(bool, bool, float, const CSurfaceState*) {}

// Does nothing in this class. The resolves call it with their mode before the draw and with None
// after it, whether or not the draw succeeded.
void CTarv_75ClearProcessor::SetDepthResolveMode(ResolveMode) {}

// Gives the same steps for any surface and view. They must be powers of two, because ResolveDepth
// rounds with them by mask.
CTarv_75ClearProcessor::SFastClearAlignment CTarv_75ClearProcessor::GetFastClearAlignment(const CSurfaceResource&,
                                                                                          const CSurfaceState*) const
{
    return m_FastClearAlignment;
}

// Decides whether a clear may be left pending in the record. The depth must be part of the clear
// and already valid in the record, and a stencil cleared along with it must be valid too. The
// rectangle is expected to be clamped to the level.
bool CTarv_75ClearProcessor::CanFastClearDepth(const SClearRectangle& rectangle, bool clearDepth, bool clearStencil,
                                               const CSurfaceState& view, const SDepthAuxiliaryRecord& record)
{
    bool fast = clearDepth && record.DepthValid && !Has(Platform::Workaround::NoFastDepthClear) &&
                (!clearStencil || record.StencilValid);
    const CSurfaceResource* surface = SurfaceOf(view);
    if (!surface) {
        return false;
    }
    const SFastClearAlignment alignment = GetFastClearAlignment(*surface, nullptr);
    if (alignment.Width < 2 && alignment.Height < 2) {
        return fast;
    }
    // With a step of 8 an edge at 24 passes and one at 20 fails, since 20 % 8 is 4. One failing
    // edge makes the whole clear an ordinary one.
    const auto alignedTo = [](float edge, uint32_t step) { return static_cast<int32_t>(edge) % step == 0; };
    return fast && alignedTo(rectangle.Left, alignment.Width) && alignedTo(rectangle.Right, alignment.Width) &&
           alignedTo(rectangle.Top, alignment.Height) && alignedTo(rectangle.Bottom, alignment.Height);
}

// Works in a fixed order: bring the record's valid flags up to date, choose between a fast and an
// ordinary clear, write out an older pending clear, draw, and note the result in the record.
Status CTarv_75ClearProcessor::ClearDepthStencil(CSurfaceState& view, const SClearRectangle& rectangle,
                                                 const SDepthStencilClear& clear)
{
    const bool stencil = clear.ClearStencil && HasStencil(view.GetFormat());
    CSurfaceResource* surface = SurfaceOf(view);
    SDepthAuxiliaryRecord* record = FindViewDepthRecord(&view);
    // Without hierarchical depth the record plays no part: the rectangle is drawn as given, the
    // clear is not fast, and no flag changes.
    if (record && !record->HierarchicalDepth) {
        record = nullptr;
    }
    SClearRectangle clamped = rectangle;
    bool fast = false, wholeMip = false;
    Status status = Status::Success;
    if (record) {
        const SImageRange* range = RangeOf(view);
        const auto width = static_cast<float>(record->Width), height = static_cast<float>(record->Height);
        // The level counts as whole only if the view takes in all slices too. On a surface of 6
        // slices a view of slices 0 to 5 qualifies and one of 0 to 4 does not, because the flags
        // stand for all slices of the level at once.
        wholeMip = rectangle.Left <= 0 && rectangle.Top <= 0 && rectangle.Right >= width &&
                   rectangle.Bottom >= height && range->FirstSlice == 0 &&
                   range->LastSlice == surface->GetArraySize() - 1;
        // The whole level is known once it is cleared, whether the draw below is fast or not.
        if (wholeMip) {
            // These flags must be set before CanFastClearDepth reads them. That lets the first
            // clear of a whole level be a fast one, though nothing in the level was valid before
            // it.
            if (clear.ClearDepth) {
                record->DepthValid = true;
                record->AuxiliaryStale = false;
            }
            if (stencil && record->DepthValid && record->Stencil) {
                record->StencilValid = true;
            }
        }
        // The rectangle may end up in the record and be drawn again by a resolve, so it is kept
        // inside the level: edges of -10 and 2000 on a level 1024 wide become 0 and 1024.
        clamped = {std::max(rectangle.Left, 0.0f), std::min(rectangle.Right, width), std::max(rectangle.Top, 0.0f),
                   std::min(rectangle.Bottom, height)};
        fast = CanFastClearDepth(clamped, clear.ClearDepth, stencil, view, *record);
        // A fast clear elsewhere in the level is written out before the new one takes its place in the record.
        if (fast && !wholeMip && record->ResolveNeeded) {
            status = ResolveFastClear(*surface, MipOf(view), DepthResolve::Depth);
        }
    }
    // Stopping here keeps the older clear's depth and rectangle in the record, where the new clear
    // would have replaced them.
    if (!Succeeded(status)) {
        return status;
    }
    // A fast clear of the stencil alone must leave the depth as the last fast clear left it.
    const float depth = fast && stencil && !clear.ClearDepth ? record->FastClearDepth : clear.Depth;
    CRecordSwitch records(State(), ClearRecord());
    RETURN_IF_FAILED(SetClearState(
        {.DepthWrite = clear.ClearDepth, .StencilWrite = stencil, .StencilReference = clear.Stencil, .Target = &view}));
    // Has to follow SetClearState, which ends by switching the operation off.
    SetDepthClearOperation(fast, fast, depth, &view);
    SClearVertices vertices = BuildClearVertices(clamped, depth, {kOne, kOne, kOne, kOne});
    status = DrawDepthStencilSlices(view, vertices);
    // The record takes the new clear only once the draw has succeeded. An ordinary clear of part
    // of the level changes neither flag, since a fast clear may still be pending elsewhere in it.
    if (Succeeded(status) && clear.ClearDepth && record) {
        if (fast) {
            record->FastClearDepth = depth;
            record->FastClearRectangle = {clamped.Left, clamped.Right, clamped.Top, clamped.Bottom};
            record->AuxiliaryStale = false;
            record->ResolveNeeded = true;
        } else if (wholeMip) {
            // Ordinary depth now covers the whole level, so an older fast clear has nothing left
            // to write out.
            record->AuxiliaryStale = false;
            record->ResolveNeeded = false;
        }
    }
    // Switched off in the clear's own record, so that the application's record never sees the operation.
    SetDepthClearOperation(false, fast, depth, &view);
    State().Bindings().SetDepthStencilView(nullptr);
    return status;
}

// Draws one level through the record's companion view, either to write out a pending fast clear or
// to rebuild the hierarchical depth. It returns success without drawing when the flag that belongs
// to the kind is not set, so repeated calls cost little.
Status CTarv_75ClearProcessor::ResolveDepth(CSurfaceResource& surface, SDepthAuxiliaryRecord& record, DepthResolve kind)
{
    if (!record.HierarchicalDepth || !record.CompanionView || (kind == DepthResolve::Depth && !record.ResolveNeeded) ||
        (kind == DepthResolve::HierarchicalDepth && !record.AuxiliaryStale)) {
        return Status::Success;
    }
    // The whole level is the rectangle for rebuilding the hierarchical depth. Writing out a fast
    // clear narrows it to the recorded one below.
    SClearRectangle rectangle = {0.0f, static_cast<float>(record.Width), 0.0f, static_cast<float>(record.Height)};
    if (kind == DepthResolve::Depth) {
        const auto& recorded = record.FastClearRectangle;
        rectangle = {recorded.Left, recorded.Right, recorded.Top, recorded.Bottom};
        const SFastClearAlignment alignment = GetFastClearAlignment(surface, nullptr);
        if (alignment.Width > 1 || alignment.Height > 1) {
            // Rounds inwards, so the draw never reaches outside the cleared area. Whole edges that
            // passed CanFastClearDepth with the same steps come through unchanged: 8 to 24 with
            // step 8 stays 8 to 24.
            rectangle = {RoundUpTo(rectangle.Left, alignment.Width), RoundDownTo(rectangle.Right, alignment.Width),
                         RoundUpTo(rectangle.Top, alignment.Height), RoundDownTo(rectangle.Bottom, alignment.Height)};
        }
    }
    SClearVertices vertices = BuildClearVertices(rectangle, record.FastClearDepth, {kOne, kOne, kOne, kOne});
    const ResolveMode mode = kind == DepthResolve::Depth ? ResolveMode::Depth : ResolveMode::HierarchicalDepth;
    CRecordSwitch records(State(), ClearRecord(kResolveRecord));
    // Comes before SetDepthResolveMode because it selects the record that the mode belongs to.
    SetResolveState(mode);
    SetDepthResolveMode(mode);
    const Status status = DrawDepthStencilSlices(*record.CompanionView, vertices);
    SetDepthResolveMode(ResolveMode::None);
    State().Bindings().SetDepthStencilView(nullptr);
    // Either kind settles both flags. After a failed draw both stay as they were, so a later call
    // tries again.
    if (Succeeded(status)) {
        record.AuxiliaryStale = false;
        record.ResolveNeeded = false;
    }
    return status;
}

// Resolves one level. The two depth kinds go to ResolveDepth alone, the two stencil kinds continue
// to the merge below, and other kinds do nothing. A level without a record counts as a success.
Status CTarv_75ClearProcessor::ResolveFastClear(CSurfaceResource& surface, uint32_t mip, DepthResolve kind)
{
    SDepthAuxiliaryRecord* record = FindDepthRecord(surface, mip);
    if (!record) {
        return Status::Success;
    }
    switch (kind) {
    case DepthResolve::Depth:
    case DepthResolve::HierarchicalDepth:
        return ResolveDepth(surface, *record, kind);
    case DepthResolve::DepthAndStencil:
    case DepthResolve::Stencil:
        break;
    default:
        return Status::Success;
    }
    if (kind == DepthResolve::DepthAndStencil) {
        // The pending depth goes into the texels first. The merge that follows writes the stencil
        // bits and leaves those depth bits alone.
        RETURN_IF_FAILED(ResolveDepth(surface, *record, DepthResolve::Depth));
    }
    // Ryss keeps the stencil apart without hierarchical depth.
    if (!record->StencilValid || !record->Stencil) {
        return Status::Success;
    }
    constexpr uint32_t kWideDepth = 64;
    const bool wide = IsWideDepth(surface, *record);
    // Ryss keeps the float depth as 32 bits a texel in memory laid out for 64: the stencil texels that a shader reads
    // would lie over the depth there, so they go into a surface of their own, and the depth and the stencil that the
    // depth unit uses stay as they are.
    if (wide && State().Environment().IsRyss()) {
        // The merge below dereferences the record's StencilTexture, so this call must come first
        // and its failure must end the method.
        RETURN_IF_FAILED(ProvideStencilTexture(surface, kWideDepth));
        RETURN_IF_FAILED(
            MergeStencilPlane(*record->StencilTexture, mip, surface.GetArraySize() - 1, kWideDepth, *record->Stencil));
        // The next draw reads what the merge wrote.
        State().ResolveResourceHazard();
        // StencilValid stays set on this path, because the depth unit goes on using its own
        // stencil and RefreshShaderStencil needs the flag to bring the shader's surface up to date
        // again.
        return Status::Success;
    }
    RETURN_IF_FAILED(MergeStencilPlane(surface, mip, surface.GetArraySize() - 1, wide ? 64 : 32, *record->Stencil));
    // The texels now hold the stencil, so another call stops at the test above. Until a clear of
    // the whole level sets the flag again, a clear that includes the stencil cannot be fast. For
    // the Stencil kind the flag stays, and each call merges anew.
    if (kind == DepthResolve::DepthAndStencil) {
        record->StencilValid = false;
    }
    return Status::Success;
}

Status CTarv_75ClearProcessor::ResolveViewFastClear(CSurfaceState* view, DepthResolve kind)
{
    CSurfaceResource* surface = view ? SurfaceOf(*view) : nullptr;
    if (!surface || !IsSurfaceKind(view->GetKind())) {
        return Status::Success;
    }
    // Each level keeps its own record: a shader resource view of several levels reads them all, so each of them has its
    // depth and its stencil written out, not the first level's alone.
    const SImageRange* range = RangeOf(*view);
    const uint32_t first = MipOf(*view);
    // A missing range means the first level alone, and a range that ends before the first level is
    // treated the same way. The end is cut to the levels that exist: from level 2 with LastMip 9
    // on a surface of 5 levels, the loop runs from 2 to 4.
    const uint32_t last = std::min(range ? std::max(range->LastMip, first) : first, surface->GetMipCount() - 1);
    for (uint32_t mip = first; mip <= last; ++mip) {
        RETURN_IF_FAILED(ResolveFastClear(*surface, mip, kind));
    }
    return Status::Success;
}

// Resolves all levels in order and stops at the first failure, which leaves the later levels with
// their flags set. A null surface or one of another kind is a success.
Status CTarv_75ClearProcessor::ResolveSurfaceFastClear(CSurfaceResource* surface, DepthResolve kind)
{
    if (!surface || !IsSurfaceKind(surface->GetKind())) {
        return Status::Success;
    }
    for (uint32_t mip = 0; mip < surface->GetMipCount(); ++mip) {
        RETURN_IF_FAILED(ResolveFastClear(*surface, mip, kind));
    }
    return Status::Success;
}

// Only the levels whose stencil a shader has read have a surface of it to bring up to date.
Status CTarv_75ClearProcessor::RefreshShaderStencil(CSurfaceResource& surface)
{
    for (uint32_t mip = 0; mip < surface.GetMipCount(); ++mip) {
        const SDepthAuxiliaryRecord* record = FindDepthRecord(surface, mip);
        // StencilValid is tested as well as the surface, since without it the separate stencil is
        // not the current one and a merge would spread old values.
        if (record && record->StencilTexture && record->StencilValid && record->Stencil) {
            RETURN_IF_FAILED(ResolveFastClear(surface, mip, DepthResolve::Stencil));
        }
    }
    return Status::Success;
}

// Ryss keeps the float depth alone in its memory, and a copy into it makes the surface of its stencil itself: only the
// packed depth holds a stencil to take.
Status CTarv_75ClearProcessor::TakeStencilFromDepth(CSurfaceResource& surface)
{
    for (uint32_t mip = 0; mip < surface.GetMipCount(); ++mip) {
        const SDepthAuxiliaryRecord* record = FindDepthRecord(surface, mip);
        // Levels that do not qualify are passed over without an error, so one call may be made for
        // any surface. Multisampled surfaces are left out altogether.
        if (!record || !record->Stencil || surface.GetSampleCount() > 1 || IsWideDepth(surface, *record)) {
            continue;
        }
        for (uint32_t slice = 0; slice < surface.GetArraySize(); ++slice) {
            // Mip and slice are the same on both sides, and 32 is the texel size because the wide
            // depth was passed over above.
            RETURN_IF_FAILED(ExtractStencil(*record->Stencil, slice, mip, surface, mip, slice, 32));
        }
    }
    return Status::Success;
}

// ResolveNeeded alone is not enough: a level whose depth is not valid has no pending clear to
// report.
bool CTarv_75ClearProcessor::IsFastClearPending(const CSurfaceState* view) const
{
    const SDepthAuxiliaryRecord* record = FindViewDepthRecord(view);
    return record && record->ResolveNeeded && record->DepthValid;
}

// Sets a flag without drawing. A depth resolve that follows uses the depth and rectangle already
// in the record, so those must describe the clear that is being marked. Kinds other than the two
// below change nothing.
void CTarv_75ClearProcessor::MarkFastClear(const CSurfaceState* view, DepthResolve kind)
{
    SDepthAuxiliaryRecord* record = FindViewDepthRecord(view);
    if (!record || !record->DepthValid) {
        return;
    }
    if (kind == DepthResolve::Depth) {
        record->ResolveNeeded = true;
    } else if (kind == DepthResolve::HierarchicalDepth) {
        record->AuxiliaryStale = true;
    }
}

// Rebuilds the hierarchical depth of a single slice, where ResolveDepth draws through the view of
// the whole level. It returns at once unless AuxiliaryStale is set, which is why
// CopySubresourceRaw sets the flag just before the call.
Status CTarv_75ClearProcessor::ResolveDepthClear(const SSubresource& subresource)
{
    SDepthAuxiliaryRecord* record = FindDepthRecord(subresource.Surface, subresource.Mip);
    if (!record || !record->HierarchicalDepth || !record->AuxiliaryStale || !record->CompanionView) {
        return Status::Success;
    }
    const SClearRectangle rectangle = {0.0f, static_cast<float>(record->Width), 0.0f,
                                       static_cast<float>(record->Height)};
    SClearVertices vertices = BuildClearVertices(rectangle, record->FastClearDepth, {kOne, kOne, kOne, kOne});
    CRecordSwitch records(State(), ClearRecord(kResolveRecord));
    SetResolveState(ResolveMode::HierarchicalDepth);
    SetDepthResolveMode(ResolveMode::HierarchicalDepth);
    CClearBinding binding;
    // The binding made here covers one slice, given as both first and last, and takes its format
    // from the companion view.
    Status status = CreateClearSurfaceBinding(subresource.Surface, subresource.Mip, subresource.Slice,
                                              subresource.Slice, record->CompanionView->GetFormat(), true, binding);
    if (Succeeded(status) && binding) {
        status = DrawDepthStencilSlices(*binding.Get(), vertices);
    }
    SetDepthResolveMode(ResolveMode::None);
    State().Bindings().SetDepthStencilView(nullptr);
    if (Succeeded(status)) {
        // ResolveNeeded speaks for all slices of the level, so the draw of one slice may settle it
        // only where there is no other.
        if (subresource.Surface.GetArraySize() == 1) {
            record->ResolveNeeded = false;
        }
        record->AuxiliaryStale = false;
    }
    return status;
}

// Works on mip 0 alone. A pending fast clear of the source is written out first, as the copy would
// otherwise read texels that the clear has not reached.
Status CTarv_75ClearProcessor::CopyDepthSurface(CSurfaceResource& destination, DriverFormat destinationFormat,
                                                CSurfaceResource& source, DriverFormat sourceFormat)
{
    const SDepthAuxiliaryRecord* sourceRecord = FindDepthRecord(source, 0);
    if (sourceRecord && sourceRecord->HierarchicalDepth) {
        RETURN_IF_FAILED(ResolveFastClear(source, 0, DepthResolve::Depth));
    }
    RETURN_IF_FAILED(COrvClearProcessor::CopyDepthSurface(destination, destinationFormat, source, sourceFormat));
    SDepthAuxiliaryRecord* destinationRecord = FindDepthRecord(destination, 0);
    if (destinationRecord && destinationRecord->HierarchicalDepth) {
        // Must be set after the copy and before the resolve, because ResolveDepth skips a level
        // whose flag is not set.
        destinationRecord->AuxiliaryStale = true;
        return ResolveFastClear(destination, 0, DepthResolve::HierarchicalDepth);
    }
    return Status::Success;
}

// Ryss keeps a float depth that it may bind as 32 bits a texel, where a surface of no depth use, or the linear twin
// that takes the CPU's rows, holds the depth and the stencil side by side.
bool CTarv_75ClearProcessor::KeepsDepthAlone(const CSurfaceResource& surface, uint32_t bitsPerElement)
{
    // All four conditions must hold. A surface of 32 bits a texel never qualifies, nor does a
    // linear one, even with depth use on Ryss.
    return bitsPerElement == 64 && State().Environment().IsRyss() && (surface.GetUsage() & Binding::DepthStencil) &&
           surface.GetTiling() != Tiling::Linear;
}

// Between a surface that keeps its depth alone and one that does not only the depth moves, word for texel; other
// copies move the bits as they are.
std::pair<DriverFormat, DriverFormat> CTarv_75ClearProcessor::DepthAloneCopyFormats(const CSurfaceResource& destination,
                                                                                    const CSurfaceResource& source,
                                                                                    uint32_t bitsPerElement)
{
    // The pair holds the destination's format first and the source's second, the order in which
    // CopySubresourceByDraw takes them. When both sides keep the depth alone, or neither does, the
    // layouts agree and one raw format serves both.
    const bool toDepth = KeepsDepthAlone(destination, bitsPerElement);
    const bool fromDepth = KeepsDepthAlone(source, bitsPerElement);
    if (toDepth && !fromDepth) {
        return {DriverFormat::R32_FLOAT, DriverFormat::R32_FLOAT_X8X24};
    }
    if (fromDepth && !toDepth) {
        return {DriverFormat::R32G32_FLOAT, DriverFormat::R32_FLOAT};
    }
    const DriverFormat raw = RawCopyFormat(bitsPerElement);
    return {raw, raw};
}

// Moves the stencil of one subresource as the two sides keep it, then the depth bits as far as they are apart.
Status CTarv_75ClearProcessor::CopyStencilOfSubresource(const SSubresource& destination,
                                                        SDepthAuxiliaryRecord* destinationRecord,
                                                        const SSubresource& source, SDepthAuxiliaryRecord* sourceRecord,
                                                        uint32_t bitsPerElement)
{
    // Four cases follow, by which side has a stencil surface: neither side, the destination alone,
    // the source alone, or both. A null record counts as having none.
    CSurfaceResource* sourceStencil = sourceRecord ? sourceRecord->Stencil.Get() : nullptr;
    // A depth that keeps no stencil beside it takes a surface for the stencil of texels that hold both, which would
    // otherwise be lost.
    if (!sourceStencil && !(destinationRecord && destinationRecord->Stencil) &&
        KeepsDepthAlone(destination.Surface, bitsPerElement) && !KeepsDepthAlone(source.Surface, bitsPerElement)) {
        RETURN_IF_FAILED(CreateRyssStencilSurface(m_Context.GetResourceManager(), destination.Surface));
        // Looked up again because the pointer passed in may have been null or from before the
        // stencil surface existed. The caller's own pointer does not change.
        destinationRecord = FindDepthRecord(destination.Surface, destination.Mip);
    }
    CSurfaceResource* destinationStencil = destinationRecord ? destinationRecord->Stencil.Get() : nullptr;
    const DriverFormat raw = RawCopyFormat(bitsPerElement);
    const auto copy = [&](DriverFormat destinationFormat, DriverFormat sourceFormat) {
        return CopySubresourceByDraw(destination.Surface, destinationFormat, destination.Mip, destination.Slice,
                                     source.Surface, sourceFormat, source.Mip, source.Slice, true);
    };
    if (!sourceStencil && !destinationStencil) {
        const auto [destinationFormat, sourceFormat] =
            DepthAloneCopyFormats(destination.Surface, source.Surface, bitsPerElement);
        return copy(destinationFormat, sourceFormat);
    }
    if (!sourceStencil) {
        // The source texels hold depth and stencil together, so the stencil is taken out of them
        // into the destination's surface before the depth moves.
        RETURN_IF_FAILED(ExtractStencil(*destinationStencil, destination.Slice, destination.Mip, source.Surface,
                                        source.Mip, source.Slice, bitsPerElement));
        const bool wide = bitsPerElement == 64;
        // At 64 bits only the depth word is copied. At 32 bits the whole texel moves as four
        // bytes, so its top byte, the stencil, travels along with the depth.
        return copy(wide ? DriverFormat::R32_FLOAT : DriverFormat::R8G8B8A8_UINT,
                    wide ? DriverFormat::R32_FLOAT_X8X24 : DriverFormat::R8G8B8A8_UINT);
    }
    if (!destinationStencil) {
        // Here the destination has no stencil surface, so depth and stencil are drawn together
        // into its texels in one pass and no further copy is needed.
        return CombineDepthStencil(destination.Surface, destination.Mip, destination.Slice, *sourceStencil,
                                   source.Surface, source.Mip, source.Slice, bitsPerElement);
    }
    // The stencil planes are copied directly; the Ryss copy of auxiliary data is that of the multisample control.
    if (destinationStencil->GetSampleCount() == sourceStencil->GetSampleCount()) {
        RETURN_IF_FAILED(CopyStencilPlane({*destinationStencil, destination.Mip, destination.Slice},
                                          {*sourceStencil, source.Mip, source.Slice}));
    } else {
        // Different sample counts need both records besides the surfaces. Neither can be null
        // here, since each stencil pointer was read from its record.
        RETURN_IF_FAILED(CopyStencilBetweenSampleCounts({*destinationStencil, destination.Mip, destination.Slice},
                                                        *destinationRecord, {*sourceStencil, source.Mip, source.Slice},
                                                        *sourceRecord));
    }
    return copy(raw, raw);
}

// Copies one slice of one level. The source's pending clear is written out first, and the
// destination's hierarchical depth is rebuilt last, for that slice alone.
Status CTarv_75ClearProcessor::CopySubresourceRaw(const SSubresource& destination, const SSubresource& source,
                                                  uint32_t bitsPerElement)
{
    SDepthAuxiliaryRecord* sourceRecord = FindDepthRecord(source.Surface, source.Mip);
    if (sourceRecord && sourceRecord->HierarchicalDepth) {
        RETURN_IF_FAILED(ResolveFastClear(source.Surface, source.Mip, DepthResolve::Depth));
    }
    SDepthAuxiliaryRecord* destinationRecord = FindDepthRecord(destination.Surface, destination.Mip);
    RETURN_IF_FAILED(CopyStencilOfSubresource(destination, destinationRecord, source, sourceRecord, bitsPerElement));
    if (destinationRecord && destinationRecord->HierarchicalDepth) {
        destinationRecord->AuxiliaryStale = true;
        return ResolveDepthClear(destination);
    }
    return Status::Success;
}

Status CTarv_75ClearProcessor::CopySurfaceRaw(CSurfaceResource& destination, uint32_t mip, uint32_t bitsPerElement,
                                              CSurfaceResource& source)
{
    SDepthAuxiliaryRecord* sourceRecord = FindDepthRecord(source, mip);
    if (sourceRecord && sourceRecord->HierarchicalDepth) {
        RETURN_IF_FAILED(ResolveFastClear(source, mip, DepthResolve::Depth));
    }
    SDepthAuxiliaryRecord* destinationRecord = FindDepthRecord(destination, mip);
    const bool sourceStencil = sourceRecord && sourceRecord->Stencil;
    const bool destinationStencil = destinationRecord && destinationRecord->Stencil;
    // Without a stencil surface on either side the level can go in one call. With one, each slice
    // must pass through the case selection of CopyStencilOfSubresource.
    if (!sourceStencil && !destinationStencil) {
        const DriverFormat raw = RawCopyFormat(bitsPerElement);
        RETURN_IF_FAILED(CopySurface(destination, raw, mip, source, raw, true));
    } else {
        // The count is the source's, so the destination must have at least as many slices.
        for (uint32_t slice = 0; slice < source.GetArraySize(); ++slice) {
            RETURN_IF_FAILED(CopyStencilOfSubresource({destination, mip, slice}, destinationRecord,
                                                      {source, mip, slice}, sourceRecord, bitsPerElement));
        }
    }
    if (destinationRecord && destinationRecord->HierarchicalDepth) {
        destinationRecord->AuxiliaryStale = true;
        return ResolveFastClear(destination, mip, DepthResolve::HierarchicalDepth);
    }
    return Status::Success;
}

// The kernels are handed to the state processor and not simply dropped, so State() must still be
// usable while this runs. Entries that hold no kernel are skipped.
CTarv_75ClearProcessor::~CTarv_75ClearProcessor()
{
    for (Plinth::CRef<CPixelShader>& kernel : m_StencilKernels) {
        if (kernel) {
            State().ReleaseShader(std::move(kernel));
        }
    }
}

} // namespace Orrin3D
