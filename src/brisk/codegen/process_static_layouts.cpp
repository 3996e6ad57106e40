#include "brisk/codegen/context_layout_bindings.h"

namespace WGFShaderCompiler {

namespace {

class CProcessStaticLayouts final : public IStaticLayouts {
public:
    const ShaderContextLayout& Layout(ContextFamily family, uint32_t width) const override
    {
        return GetLayout(family, width);
    }
    const SLayoutOffsets& Offsets(ContextFamily family, uint32_t width) const override
    {
        return GetLayoutOffsets(family, width);
    }
    uint32_t SectionStart(ContextFamily family, uint32_t width, uint32_t section) const override
    {
        return GetSectionStart(family, width, section);
    }
    void AddThreadStorage(ShaderContextLayout& layout, const uint32_t groupSize[3], uint32_t bytes) const override
    {
        layout.SetThreadGroupDims(groupSize[0], groupSize[1], groupSize[2]);
        layout.AllocateInSection2(bytes, 32);
    }
    uint32_t SectionSize(const ShaderContextLayout& layout, uint32_t section) const override
    {
        return layout.GetSectionSize(static_cast<int32_t>(section));
    }
};

const CProcessStaticLayouts g_ProcessStaticLayouts;

} // namespace

const IStaticLayouts& ProcessStaticLayouts()
{
    BuildStaticLayouts();
    return g_ProcessStaticLayouts;
}

} // namespace WGFShaderCompiler
