// Where generated code finds each thing it reads or writes in the shader context: 48 numbered bindings, each a
// displacement from a base register with the steps of up to two indices. They are derived at every shader start
// from the static context layout of the shader's stage group and lane count, which is copied into the shader's
// code container, so emitters never look fields up while they emit.
#pragma once

#include "brisk/interface/shader_context_layout.h"

#include <array>
#include <cstdint>

namespace WGFShaderCompiler {

class CDeclarations;

// The bindings by number. A binding that a stage group does not define has displacement 0xFFFFFFFF and base 255.
enum class ContextBinding : uint32_t {
    Temps = 0,
    OutputBuffers = 1,
    InputBuffers = 2,
    OutputControlPoints = 3,
    PatchConstants = 4,
    ConstantBufferSizes = 5,
    ConstantBuffers = 6,
    ImmediateConstantBuffer = 7,
    Resources = 8,
    Samplers = 9,
    GeometryCallbackContext = 10,
    GeometryEmitCallbacks = 11,
    GeometryCutCallbacks = 12,
    SamplingContext = 13, // the context that specialised sampling routines run on
    PrimitiveId = 14,
    Scratch = 15,
    ZeroBuffer = 16,
    HeaderWord48 = 17,
    StoredStackPointer = 18,
    SampleCoordinates = 19,
    LaneMask = 20,
    ActiveMask = 21,
    QuadMask = 22,
    MaskStack = 23,
    LaneMaskTable = 24, // the start of section 1
    InterfaceThisBuffers = 25,
    InterfaceBuffers = 26,
    DomainPoint = 27,
    SharedMemory = 28,
    UavRecords = 29,
    UavSizes = 30,
    UavMemory = 31,
    UavCounters = 32,
    SrvSizes = 33,
    SrvMemory = 34,
    UavTransposed = 35,
    GroupValue = 36,
    ThreadValue = 37,
    ThreadValue32L = 38,
    ThreadValue16L = 39,
    DispatchRecord = 40,
    FirstThreadRecord = 41,
    ThreadRecordsEnd = 42,
    CurrentThreadRecord = 43,
    ResumeAddress = 44,
    SharedMemoryRecord = 45,
    MxcsrWords = 46,
    LoopAllowance = 47, // the header word that the head of every loop counts down
    Count = 48,
};

inline constexpr uint32_t kContextBindingCount = static_cast<uint32_t>(ContextBinding::Count);
inline constexpr uint32_t kUnsetDisplacement = 0xFFFFFFFF;

// Fixed places of the context's header.
inline constexpr uint32_t kMaskStackDisplacement = 96;
inline constexpr uint32_t kMaskStackEntrySize = 32;
// The mask stack ends where the header's group values begin: entries 0 to 128, so at most 128 levels above level 0.
inline constexpr uint32_t kMaskStackEntries =
    (InstanceHead::ThreadGroupId - kMaskStackDisplacement) / kMaskStackEntrySize;
static_assert(kMaskStackEntries == 129);

struct ContextFieldLocation {
    uint32_t displacement = kUnsetDisplacement;
    uint32_t scale = 0;   // bytes per step of the first index
    uint32_t stride2 = 0; // bytes per step of the second index
    uint8_t baseRegister = 255;
};

// The static layouts that the bindings are built from. The process's own come from the shader-context code; tests
// may give layouts of their own.
class IStaticLayouts {
public:
    [[nodiscard]] virtual const ShaderContextLayout& Layout(ContextFamily family, uint32_t width) const = 0;
    [[nodiscard]] virtual const SLayoutOffsets& Offsets(ContextFamily family, uint32_t width) const = 0;
    [[nodiscard]] virtual uint32_t SectionStart(ContextFamily family, uint32_t width, uint32_t section) const = 0;
    // Gives the compute layout its group size and the per-thread record room for `bytes` bytes of temporaries.
    virtual void AddThreadStorage(ShaderContextLayout& layout, const uint32_t groupSize[3], uint32_t bytes) const = 0;
    [[nodiscard]] virtual uint32_t SectionSize(const ShaderContextLayout& layout, uint32_t section) const = 0;

protected:
    ~IStaticLayouts() = default;
};

// The process's static layouts.
[[nodiscard]] const IStaticLayouts& ProcessStaticLayouts();

class ContextLayoutBindings {
public:
    ContextLayoutBindings();
    ContextLayoutBindings(const ContextLayoutBindings&) = delete;
    ContextLayoutBindings& operator=(const ContextLayoutBindings&) = delete;

    [[nodiscard]] uint32_t GetOffset(ContextBinding i, uint32_t a = 0, uint32_t b = 0) const;
    [[nodiscard]] uint32_t GetDisplacement(ContextBinding i) const { return Entry(i).displacement; }
    [[nodiscard]] uint32_t GetScale(ContextBinding i) const { return Entry(i).scale; }
    [[nodiscard]] uint32_t GetStride2(ContextBinding i) const { return Entry(i).stride2; }
    [[nodiscard]] uint8_t GetBaseRegister(ContextBinding i) const { return Entry(i).baseRegister; }
    // As GetOffset on the table of the context that sampling routines run on: the graphics table in the compute
    // stage, the shader's own otherwise.
    [[nodiscard]] uint32_t GetActiveOffset(ContextBinding i, uint32_t a = 0, uint32_t b = 0) const;
    // Whether a binding takes r as its base; the general-purpose pool keeps such registers out.
    [[nodiscard]] bool UsesBaseRegister(uint8_t r) const;
    // The register that holds entry parameter i of the generated function, 255 when none.
    [[nodiscard]] uint8_t GetParameterRegister(uint32_t i) const;
    [[nodiscard]] const ContextFieldLocation& Entry(ContextBinding i) const
    {
        return m_Table[static_cast<uint32_t>(i)];
    }
    void SetEntry(ContextBinding i, const ContextFieldLocation& location)
    {
        m_Table[static_cast<uint32_t>(i)] = location;
    }
    // Every entry unset; the shader's stage and table kept as given.
    void Clear(const CDeclarations* declarations, uint32_t stage);
    [[nodiscard]] uint32_t GetStage() const { return m_Stage; }

    friend void BuildContextLayoutBindings(ContextLayoutBindings& bindings, CDeclarations& declarations,
                                           ShaderContextLayout& layout, const IStaticLayouts& layouts);

private:
    using Table = std::array<ContextFieldLocation, kContextBindingCount>;

    const CDeclarations* m_Declarations = nullptr;
    uint32_t m_Stage = 0;
    Table m_Table;
    const Table* m_Active = &m_Table;
    Table m_SecondTable;
};

// Fills the bindings for the declarations' stage, form and width and copies the matching static layout into
// `layout` (the shader's code container's).
void BuildContextLayoutBindings(ContextLayoutBindings& bindings, CDeclarations& declarations,
                                ShaderContextLayout& layout, const IStaticLayouts& layouts);

} // namespace WGFShaderCompiler
