// The set of the nine static context layouts and the once-guard around their building. The process has one set,
// behind BuildStaticLayouts and GetLayout; a test may build a set of its own.
#pragma once

#include "brisk/interface/shader_context_layout.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace WGFShaderCompiler {

inline constexpr uint32_t kContextFamilyCount = 3;
inline constexpr uint32_t kContextWidthCount = 3;

// 0, 1, 2 for widths 1, 4, 8; throws BriskException -1 for any other width.
[[nodiscard]] uint32_t ContextWidthIndex(uint32_t width);

// Fills `layout` and `offsets` as the family's static layout of that width.
void BuildLayout(ContextFamily family, uint32_t width, ShaderContextLayout& layout, SLayoutOffsets& offsets);

class CStaticLayoutSet {
public:
    // Called after each layout is built; lets a test hold one builder inside the build.
    using BuildStep = std::function<void(ContextFamily family, uint32_t width)>;

    // Builds every layout not yet built, in the order Cloaking, Compute, Tyx, each at 1, 4 and 8 lanes. A caller that
    // comes while another builds waits until that one has finished. A failed allocation leaves the built layouts
    // built, and the next call goes on with the rest.
    void Build(const BuildStep& afterEach = {});

    [[nodiscard]] bool IsBuilt() const { return m_Built.load(std::memory_order_acquire); }
    [[nodiscard]] const ShaderContextLayout& Layout(ContextFamily family, uint32_t width) const;
    [[nodiscard]] const SLayoutOffsets& Offsets(ContextFamily family, uint32_t width) const;

private:
    struct SEntry {
        ShaderContextLayout Layout;
        SLayoutOffsets Offsets;
        bool Built = false;
    };

    [[nodiscard]] const SEntry& Entry(ContextFamily family, uint32_t width) const;

    SEntry m_Entries[kContextFamilyCount][kContextWidthCount];
    std::mutex m_Mutex;
    std::atomic<bool> m_Built{false};
};

} // namespace WGFShaderCompiler
