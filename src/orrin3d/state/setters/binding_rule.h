#pragma once

// How binding keeps a resource's tracker up to date; shared by the setters that bind.

#include "orrin3d/state/record/context_record.h"

namespace Orrin3D {

// Records the binding in the tracker. Reading, or accessing in no order, what was last bound for writing is a hazard.
inline void TrackBinding(SWelkStateProcessorContext& record, SBindingTracker& tracker, BindingMask binding,
                         BindingKind kind)
{
    const bool wasWritten = tracker.Kind == BindingKind::Target || tracker.Kind == BindingKind::UnorderedAccess;
    if (wasWritten && kind != BindingKind::Target) {
        record.ResolveResourceHazard();
    }
    tracker.BoundMask |= binding;
    tracker.Kind = kind;
}

// Takes note that the view is bound, and tells whether it has changed since it last was.
inline bool ConsumeChange(CSurfaceState& view, BindingMask binding)
{
    bool changed = view.IsTouched();
    view.MarkBound();
    if (CResource* resource = view.GetResource()) {
        SBindingTracker& tracker = resource->Tracker();
        changed |= (tracker.PendingMask & binding) != 0;
        tracker.PendingMask &= ~binding;
        tracker.BoundMask |= binding;
    }
    return changed;
}

// Puts the view, or null, into the slot. Tells whether the binding has to be emitted again.
template <typename Slot, typename View>
bool BindView(SWelkStateProcessorContext& record, Slot& slot, View* view, BindingMask binding, BindingKind kind)
{
    bool changed = slot != view;
    if (changed) {
        slot = view;
    }
    if (view) {
        changed |= ConsumeChange(*view, binding);
        if (CResource* resource = view->GetResource()) {
            TrackBinding(record, resource->Tracker(), binding, kind);
        }
    }
    return changed;
}

} // namespace Orrin3D
