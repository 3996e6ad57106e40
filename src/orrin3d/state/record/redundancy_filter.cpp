/*
 * Clears the dirty marks of command images that equal what was last written, so that unchanged
 * commands are not recorded again. FilterRedundantImages picks the image set of the record's
 * generation, runs the filters common to both generations, then those of that generation alone.
 * The filters share the record's dirty bits and only clear them: an image that differs but was not
 * marked stays unmarked. The comparison is right only while `written` mirrors what was last
 * emitted. The common non-pipelined filters also decide whether a stall is requested.
 */
#include "orrin3d/state/record/redundancy_filter.h"

#include <algorithm>
#include <span>

namespace Orrin3D {
namespace {

// Tells whether any of them is left to be written.
bool FilterNonPipelined(SWelkStateProcessorContext& record, const SCommandImages& written, const auto& own,
                        const auto& ownWritten)
{
    CDirtyState& dirty = record.Dirty;
    const SCommandImages& images = record.Images;
    const SDerivedState& derived = record.Derived;

    // On Ryss the pipeline select is compared every time, on Welk only while PipelineSelectWritten
    // is unset. An image whose comparison is skipped keeps whatever mark it has, but that mark
    // does not count towards the result. The conditions on the next three images work the same
    // way.
    const bool selectsPipeline = record.Environment->IsRyss() || !derived.PipelineSelectWritten;
    bool changed = selectsPipeline && FilterImage(dirty, images.PipelineSelect, written.PipelineSelect);
    // The filter depends on its own condition alone and runs even when changed is already true.
    // Written as changed || FilterImage(...), the chain would stop at the first image still marked
    // and leave the later ones unfiltered.
    changed |= derived.UsesSystemInstructionPointer &&
               FilterImage(dirty, images.SystemInstructionPointer, written.SystemInstructionPointer);
    changed |= !derived.LineCoverageWritten && FilterImage(dirty, images.LineCoverage, written.LineCoverage);
    changed |= !derived.TextFilterWritten && FilterImage(dirty, images.TextFilter, written.TextFilter);
    changed |= FilterImage(dirty, images.DrawingRectangle, written.DrawingRectangle);
    changed |= FilterImage(dirty, own.StateBaseAddress, ownWritten.StateBaseAddress);
    changed |= FilterImage(dirty, own.ClearParameters, ownWritten.ClearParameters);
    changed |= FilterImage(dirty, own.DepthBuffer, ownWritten.DepthBuffer);
    changed |= FilterImage(dirty, own.Multisample, ownWritten.Multisample);
    changed |= FilterImage(dirty, own.StencilBuffer, ownWritten.StencilBuffer);
    changed |= FilterImage(dirty, own.HierarchicalDepthBuffer, ownWritten.HierarchicalDepthBuffer);
    return changed;
}

void FilterPipelined(SWelkStateProcessorContext& record, const SCommandImages& written, const auto& own,
                     const auto& ownWritten)
{
    CDirtyState& dirty = record.Dirty;
    FilterImage(dirty, record.Images.SampleMask, written.SampleMask);
    FilterImage(dirty, record.Images.IndexBuffer, written.IndexBuffer);
    FilterImage(dirty, record.Images.Statistics, written.Statistics);
    FilterImage(dirty, record.Images.VertexStage, written.VertexStage);
    FilterImage(dirty, record.Images.Clip, written.Clip);
    FilterImage(dirty, own.GeometryStage, ownWritten.GeometryStage);
    FilterImage(dirty, own.PixelDispatch, ownWritten.PixelDispatch);
    // The constants of the hull and domain stages are filtered in
    // FilterRyssStreamOutputAndConstants. The bit is passed explicitly because one element type
    // serves several stages, so a bit fixed in the type could not tell them apart.
    for (ShaderStage stage : {ShaderStage::Vertex, ShaderStage::Geometry, ShaderStage::Pixel}) {
        const auto index = static_cast<uint32_t>(stage);
        FilterImage(dirty, own.Constants[index], ownWritten.Constants[index], kConstantsImageBits[index]);
    }
}

void FilterWelk(CDirtyState& dirty, const SWelkImages& images, const SWelkImages& written)
{
    FilterImage(dirty, images.Setup, written.Setup);
    FilterImage(dirty, images.OutputMergerPointers, written.OutputMergerPointers);
    FilterImage(dirty, images.SamplerPointers, written.SamplerPointers);
    FilterImage(dirty, images.ViewportPointers, written.ViewportPointers);
    FilterImage(dirty, images.BindingTablePointers, written.BindingTablePointers);
    FilterImage(dirty, images.Urb, written.Urb);
    FilterImage(dirty, images.DepthStencilModeRegister, written.DepthStencilModeRegister);
    FilterImage(dirty, images.AttributeModeRegister, written.AttributeModeRegister);
}

// A declaration is written again unless it has entries and they all equal those last written.
void FilterStreamOutputDeclaration(CDirtyState& dirty, const SRyssImages& images, const SRyssImages& written)
{
    // The count must not exceed the size of the entry arrays. Entries past it are left out of the
    // comparison: with three entries now and three written, old values in the fourth place make no
    // difference.
    const uint32_t count = images.StreamOutputEntryCount;
    const auto entries = std::span(images.StreamOutputEntries).first(count);
    // The written entries are viewed only after both counts proved equal, so one count can bound
    // both spans. With two entries now and three written the test ends at the counts; with none it
    // fails at once, and the mark stays either way.
    if (dirty.Any(ImageDirty::StreamOutputDeclaration) && count != 0 && count == written.StreamOutputEntryCount &&
        images.StreamOutputDeclaration == written.StreamOutputDeclaration &&
        std::ranges::equal(entries, std::span(written.StreamOutputEntries).first(count))) {
        dirty.Clear(ImageDirty::StreamOutputDeclaration);
    }
}

// The stream output and the commands of the hull and domain stages' constants and of the pushed constants' shares.
void FilterRyssStreamOutputAndConstants(CDirtyState& dirty, const SRyssImages& images, const SRyssImages& written)
{
    FilterImage(dirty, images.StreamOutputState, written.StreamOutputState);
    FilterStreamOutputDeclaration(dirty, images, written);
    for (uint32_t slot = 0; slot < kStreamOutputTargetCount; ++slot) {
        FilterImage(dirty, images.StreamOutputBuffers[slot], written.StreamOutputBuffers[slot],
                    Nth(BufferImageDirty::StreamOutputBuffers, slot));
    }
    constexpr auto kHull = static_cast<uint32_t>(ShaderStage::Hull);
    constexpr auto kDomain = static_cast<uint32_t>(ShaderStage::Domain);
    FilterImage(dirty, images.Constants[kHull], written.Constants[kHull], BufferImageDirty::HullConstants);
    FilterImage(dirty, images.Constants[kDomain], written.Constants[kDomain], BufferImageDirty::DomainConstants);
    for (uint32_t position = 0; position < images.PushConstantAllocations.size(); ++position) {
        FilterImage(dirty, images.PushConstantAllocations[position], written.PushConstantAllocations[position],
                    Nth(BufferImageDirty::PushConstantAllocations, position));
    }
}

// The images of the stages and pointers that only Ryss has.
void FilterRyss(CDirtyState& dirty, const SRyssImages& images, const SRyssImages& written)
{
    FilterRyssStreamOutputAndConstants(dirty, images, written);
    FilterImage(dirty, images.FrontEnd, written.FrontEnd);
    FilterImage(dirty, images.DescriptorLoad, written.DescriptorLoad);
    FilterImage(dirty, images.CacheRegisters, written.CacheRegisters, PipelineDirty::CacheConfiguration);
    FilterImage(dirty, images.HullStage, written.HullStage);
    FilterImage(dirty, images.Tessellator, written.Tessellator);
    FilterImage(dirty, images.DomainStage, written.DomainStage);
    FilterImage(dirty, images.PixelStage, written.PixelStage);
    FilterImage(dirty, images.Setup, written.Setup);
    FilterImage(dirty, images.AttributeSetup, written.AttributeSetup);
    FilterImage(dirty, images.Urb, written.Urb, BufferImageDirty::Urb);
    FilterImage(dirty, images.ColorCalculatorPointer, written.ColorCalculatorPointer);
    FilterImage(dirty, images.BlendPointer, written.BlendPointer);
    FilterImage(dirty, images.DepthStencilPointer, written.DepthStencilPointer);
    FilterImage(dirty, images.ClipViewportPointer, written.ClipViewportPointer);
    FilterImage(dirty, images.DepthRangePointer, written.DepthRangePointer);
    // One position serves both arrays, so SamplerPointers must be at least as long as
    // BindingTablePointers, and the bits counted from VertexBindingTable and VertexSamplerPointer
    // must follow the order of the arrays.
    for (uint32_t position = 0; position < images.BindingTablePointers.size(); ++position) {
        FilterImage(dirty, images.BindingTablePointers[position], written.BindingTablePointers[position],
                    Nth(ImageDirty::VertexBindingTable, position));
        FilterImage(dirty, images.SamplerPointers[position], written.SamplerPointers[position],
                    Nth(ImageDirty::VertexSamplerPointer, position));
    }
}

} // namespace

void FilterRedundantImages(SWelkStateProcessorContext& record, const SCommandImages& written)
{
    // With nothing marked there is no bit to clear and no stall to ask for, so the images need not
    // be compared.
    if (!record.Dirty.Any(kAll<ImageDirty>, kAll<BufferImageDirty>, kAll<PipelineDirty>, kAll<ComputeDirty>)) {
        return;
    }
    const auto filter = [&](const auto& own, const auto& ownWritten) {
        FilterPipelined(record, written, own, ownWritten);
        // FilterNonPipelined has to stay the left operand, because it clears marks as well as
        // answering. Behind the workaround test it would not run on adapters without that
        // workaround, and their redundant images would stay marked.
        if (FilterNonPipelined(record, written, own, ownWritten) &&
            record.Environment->Has(Platform::Workaround::StallBeforeNonPipelinedState)) {
            record.RequestFlush(Flush::StreamerStall);
        }
    };
    if (record.Environment->IsRyss()) {
        filter(record.Images.Ryss, written.Ryss);
        // Runs after the stall has been decided, so an image still marked here does not ask for
        // one.
        FilterRyss(record.Dirty, record.Images.Ryss, written.Ryss);
    } else {
        filter(record.Images.Welk, written.Welk);
        FilterWelk(record.Dirty, record.Images.Welk, written.Welk);
    }
}

} // namespace Orrin3D
