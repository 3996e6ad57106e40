#include "orrin3d/compiler/analysis/allocation/tie_copy_widening.h"

#include "orrin3d/compiler/lir/common/data_movement.h"

#include <algorithm>
#include <limits>
#include <ranges>

namespace Orrin3D {

using enum DataMovementOp;

bool CValueWidths::Raise(ValueNumber value, uint32_t width)
{
    width = std::min<uint32_t>(width, std::numeric_limits<uint8_t>::max());
    if (width <= Get(value)) {
        return false;
    }
    if (value >= m_Widths.size()) {
        m_Widths.resize(value + 1);
    }
    m_Widths[value] = static_cast<uint8_t>(width);
    return true;
}

void CollectValueWidths(const COrvLIRBasicBlock& block, CValueWidths& widths)
{
    for (const COrvLIRInstruction& instruction : block.Instructions) {
        for (const SLIRSource& source : instruction.Sources()) {
            for (const ValueNumber value : source.Values) {
                widths.Raise(value, source.Size());
            }
        }
        for (const SLIRSource& flag : instruction.FlagSources()) {
            if (!flag.IsEmpty()) {
                widths.Raise(flag.Value(), flag.Size());
            }
        }
    }
}

namespace {

bool IsUnmodified(const SLIRSource& source)
{
    return source.IsPlain() && !source.Negate && !source.Absolute && !source.FromAccumulator && !source.Implicit &&
           source.Swizzle.Bits == SILSwizzle().Bits;
}

// A copy of one register value into another that nothing else shapes: no predicate, modifier or saturation.
bool IsOneComponentCopy(const COrvLIRInstruction& copy)
{
    return copy.Is(COPYREG) && !copy.PassState().Removed && !copy.IsPredicated() && copy.GetFlagSourceCount() == 0 &&
           copy.GetFlagDestinationCount() == 0 && copy.GetDestinationCount() == 1 && copy.GetSourceCount() == 1 &&
           copy.Destination().Size() == 1 && copy.Source().Size() == 1 && IsUnmodified(copy.Source()) &&
           !copy.Destination().Saturate && !copy.Destination().Fixed;
}

// Whether `next` copies component `component` of the vector whose first component `first` copies, and writes the
// same lanes in the same way: only then is one copy of the vector the same as the run.
bool ContinuesRun(const COrvLIRInstruction& first, const COrvLIRInstruction* next, uint32_t component)
{
    return next && IsOneComponentCopy(*next) && next->GetExecWidth() == first.GetExecWidth() &&
           next->Flags() == first.Flags() && next->GetChannelGroup() == first.GetChannelGroup() &&
           next->PassState().Placement == first.PassState().Placement &&
           next->Destination().WriteMask == first.Destination().WriteMask &&
           next->Destination().LiveMask == first.Destination().LiveMask &&
           next->Destination().Value() == first.Destination().Value() + component &&
           next->Source().Value() == first.Source().Value() + component;
}

// The copies that follow `first` and continue its run of `width` components; empty when the run is broken.
std::vector<COrvLIRInstruction*> FindCompanions(COrvLIRInstruction& first, uint32_t width)
{
    std::vector<COrvLIRInstruction*> run = {&first};
    for (uint32_t component = 1; component < width; ++component) {
        COrvLIRInstruction* const next = run.back()->GetNext();
        if (!ContinuesRun(first, next, component)) {
            return {};
        }
        run.push_back(next);
    }
    return run;
}

// The wide copy goes in before any of the run is removed, so that a copy that cannot be made leaves the run whole.
void WidenRun(COrvKernelFunctionList& kernel, COrvLIRBasicBlock& block, std::span<COrvLIRInstruction* const> run)
{
    const COrvLIRInstruction& first = *run.front();
    const auto width = static_cast<uint32_t>(run.size());
    auto wide = CreateDataMovementInstruction(kernel.GetContext(), COPYREG, first.GetExecWidth(), width);
    wide->SetDestination(0, first.Destination().Value());
    wide->SetSource(0, first.Source().Value());
    wide->Destination().WriteMask = first.Destination().WriteMask;
    wide->Destination().LiveMask = first.Destination().LiveMask;
    wide->Flags() = first.Flags();
    wide->SetChannelGroup(first.GetChannelGroup());
    wide->PassState().Placement = first.PassState().Placement;
    wide->PassState().PlacementBlock = first.PassState().PlacementBlock;
    block.Insert(run.front(), std::move(wide), kernel.ValueTable());
    for (COrvLIRInstruction* const copy : run) {
        block.RemoveInstruction(*copy, kernel.ValueTable());
    }
}

// Widens the sources of every phi to the width of what the phi defines, until that settles.
void PropagateThroughPhis(COrvKernelFunctionList& kernel, CValueWidths& widths)
{
    for (bool grew = true; grew;) {
        grew = false;
        kernel.ForEachBlock([&](COrvLIRBasicBlock& block) {
            for (const COrvLIRInstruction* phi : block.GetPhis()) {
                const uint32_t width = widths.Get(phi->DestinationValue(0));
                phi->ForEachSourceValue([&](ValueNumber value) { grew |= widths.Raise(value, width); });
            }
        });
    }
}

template <typename Visit>
void ForEachBlockBackwards(COrvKernelFunctionList& kernel, Visit&& visit)
{
    for (COrvKernelFunction& function : kernel.Functions()) {
        std::ranges::for_each(function.Graph.Blocks() | std::views::reverse, visit);
    }
}

} // namespace

void WidenTieCopies(COrvKernelFunctionList& kernel, COrvLIRBasicBlock& block, CValueWidths& widths, bool& changed)
{
    for (COrvLIRInstruction* instruction = block.Instructions.GetFirst(); instruction;) {
        const uint32_t width = IsOneComponentCopy(*instruction) ? widths.Get(instruction->Destination().Value()) : 0;
        const std::vector<COrvLIRInstruction*> run =
            width > 1 ? FindCompanions(*instruction, width) : std::vector<COrvLIRInstruction*>{};
        if (run.empty()) {
            instruction = instruction->GetNext();
            continue;
        }
        instruction = run.back()->GetNext();
        const ValueNumber source = run.front()->Source().Value();
        WidenRun(kernel, block, run);
        for (uint32_t component = 0; component < width; ++component) {
            changed |= widths.Raise(source + component, width);
        }
    }
}

void WidenTieCopies(COrvKernelFunctionList& kernel, TieCopyBlocks blocks)
{
    CValueWidths widths;
    ForEachBlockBackwards(kernel, [&](const COrvLIRBasicBlock& block) { CollectValueWidths(block, widths); });
    for (bool changed = true; changed;) {
        PropagateThroughPhis(kernel, widths);
        changed = false;
        if (blocks == TieCopyBlocks::All) {
            ForEachBlockBackwards(kernel,
                                  [&](COrvLIRBasicBlock& block) { WidenTieCopies(kernel, block, widths, changed); });
            continue;
        }
        // The entry function hands nothing back.
        for (COrvKernelFunction& function : kernel.Functions() | std::views::drop(1)) {
            WidenTieCopies(kernel, function.Graph.GetExit(), widths, changed);
        }
    }
}

} // namespace Orrin3D
