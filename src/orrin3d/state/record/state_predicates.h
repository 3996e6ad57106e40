#pragma once

// Questions that the emission asks of a context record.

#include "orrin3d/state/record/context_record.h"

#include <optional>

namespace Orrin3D {

class CSurfaceResource;
struct SDepthAuxiliaryRecord;

// Depth clears and resolves draw with neither a shader nor a test.
bool IsDepthOperation(const SWelkStateProcessorContext& record);

// That of the bound object, or else the one that the separate values give.
DepthStencilImage GetEffectiveDepthStencil(const SWelkStateProcessorContext& record);

bool IsStencilWriteEffective(const SWelkStateProcessorContext& record);

// A depth resolve writes although its comparison is "never", which `allowNever` accounts for.
bool IsDepthWriteEffective(const SWelkStateProcessorContext& record, bool allowNever);

// Whether primitives have to get past the clipper at all.
bool IsRasterizationNeeded(const SWelkStateProcessorContext& record);

// Whether the shader's output number `output` reaches an enabled channel of a bound target.
bool WritesRenderTarget(const SWelkStateProcessorContext& record, uint32_t output, const CPixelShader* shader);
bool WritesAnyRenderTarget(const SWelkStateProcessorContext& record, const CPixelShader* shader);

// Whether the first target blends with the pixel shader's second colour.
bool UsesSecondColorFactors(const SWelkStateProcessorContext& record);

// Whether the stage's kernel takes pushed constants: the internal registers that its shader declares, or on the pixel
// stage the driver's own constants.
bool ShaderDeclaresObjects(const SWelkStateProcessorContext& record, ShaderStage stage);

// Whether the stage's kernel reads a constant buffer through its binding table, so that binding another buffer
// needs another table. A hull shader has no program of its own: its phases read.
bool ReadsConstantBuffersThroughTable(const SWelkStateProcessorContext& record, ShaderStage stage);

// How alpha to coverage reaches the hardware. Where the adapter lacks it at the record's sample count, target i's
// alpha test stands in for it (at one half, when that target does not test alpha itself) and the coverage bit is off.
// A pixel shader that writes the coverage mask turns off both.
struct SAlphaCoverage {
    bool Coverage = false;
    bool Emulated = false; // The adapter tests alpha in place of coverage at this sample count.
};
SAlphaCoverage GetAlphaCoverage(const SWelkStateProcessorContext& record, bool alphaToCoverage);
bool IsAlphaTested(const SWelkStateProcessorContext& record, bool alphaToCoverage, bool alphaTest);

// With several samples, where multisampled rectangles have to start even and end odd, the last column and row that the
// first scissor and the drawing rectangle both reach; nothing where that does not apply, or where a geometry shader
// picks viewports and so reaches past the first scissor.
struct SRectangleEnd {
    uint32_t Right = 0;
    uint32_t Bottom = 0;
};
std::optional<SRectangleEnd> GetMultisampleRectangleEnd(const SWelkStateProcessorContext& record);

// The topology that reaches the clipper.
PrimitiveTopology GetOutputTopology(const SWelkStateProcessorContext& record);

// Of the first target that the pixel shader writes, or else of the depth buffer; null unless that is two-dimensional.
const CSurfaceResource* GetMultisampleSource(const SWelkStateProcessorContext& record);
// The view of that resource: a render-target view or the depth-stencil view.
const CSurfaceState* GetMultisampleSourceView(const SWelkStateProcessorContext& record);
uint32_t GetSampleCount(const SWelkStateProcessorContext& record);

// How many viewports the primitives can select.
uint32_t GetViewportCount(const SWelkStateProcessorContext& record);

// The record of the view's mip level, or null.
SDepthAuxiliaryRecord* GetDepthAuxRecord(const CSurfaceState* view);

SChannelMask GetFormatMissingChannels(DriverFormat format);

// Blending must not take the padding of these formats for alpha.
constexpr bool IsRenderedWithPaddingAsAlpha(DriverFormat format)
{
    return format == DriverFormat::B8G8R8X8_UNORM || format == DriverFormat::B8G8R8X8_UNORM_SRGB;
}

// How the rasterizer samples: bit 0 with several samples, bit 1 by the alternative rule for lines.
uint32_t GetRasterizationMode(const SWelkStateProcessorContext& record);

// In pixels: that of the rasterizer state, or on a multisampled target with MultisampleEnable the width of the
// quadrilaterals that lines are drawn as.
float GetLineWidth(const SWelkStateProcessorContext& record);

} // namespace Orrin3D
