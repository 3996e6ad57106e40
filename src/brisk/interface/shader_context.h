// The shader contexts: what the pipeline fills before it runs compiled code and reads after. IShaderContext has one
// implementation per shader family and SIMD width; IUnifiedShaderContext turns a context layout into records in
// memory and stores into their fields.
#pragma once

#include <cstdint>

namespace DUDI {
struct SampledTexture;
}

namespace WGFShaderCompiler {

class ICodeContainer;
class ShaderContextLayout;

inline constexpr uint32_t kGeometryCallbackCount = 10;
inline constexpr uint32_t kMaxInterfaceValues = 256;
// What an interface slot without an instance holds: a function table that no interface lists, so that a call through
// the slot takes none of the dispatch's cases and does nothing.
inline constexpr uint32_t kNoFunctionTable = 0xFFFFFFFF;
// The entry of the resource table past its 128 slots, which the context's holder binds to an empty view and to
// nothing else: generated code lowers a register-indexed slot past the last (or negative, read unsigned) to it, so
// that it reads as a slot with no resource bound.
inline constexpr uint32_t kEmptyResourceEntry = 128;

// Contexts are made with the library's plain new.
class IShaderContext {
public:
    virtual void Release() { delete this; }
    [[nodiscard]] virtual uint8_t* GetContextRecord(uint32_t instance) = 0;
    virtual void SetThreadGroupId(const uint32_t id[3], uint32_t instance) = 0;
    // Takes over the compiled shader's thread-group size and per-thread data. 0, a BriskException code, or -2 when
    // memory ran out; nothing escapes.
    [[nodiscard]] virtual int32_t ApplyCodeContainer(ICodeContainer* container) = 0;
    virtual void SetInputBufferAlias(uint32_t index, uint64_t buffer) = 0;
    virtual void SetInputBuffer(uint32_t index, uint64_t buffer) = 0;
    virtual void SetAuxBufferAlias(uint64_t buffer) = 0;
    virtual void SetAuxBuffer(uint64_t buffer) = 0;
    virtual void SetOutputBufferAlias(uint32_t index, uint64_t buffer) = 0;
    virtual void SetOutputBuffer(uint32_t index, uint64_t buffer) = 0;
    virtual void SetMainOutputBufferAlias(uint64_t buffer) = 0;
    virtual void SetMainOutputBuffer(uint64_t buffer) = 0;
    virtual void SetAuxBuffer2Alias(uint64_t buffer) = 0;
    virtual void SetAuxBuffer2(uint64_t buffer) = 0;
    // `size` is repeated in every lane of the slot's size field.
    virtual void SetConstantBuffer(uint32_t index, uint64_t buffer, uint32_t size) = 0;
    // The address of the immediate constant data, which generated code dereferences: all 64 bits are kept.
    virtual void SetIcbValueAlias(uint64_t value) = 0;
    virtual void SetIcbValue(uint64_t value) = 0;
    // A null view unbinds the slot; `word` (may be null) points at the view's extra word. `index` runs to
    // kEmptyResourceEntry.
    virtual void SetShaderResource(uint32_t index, const DUDI::SampledTexture* view, const uint64_t* word) = 0;
    virtual void SetUnorderedAccessView(uint32_t index, const DUDI::SampledTexture* view) = 0;
    virtual void SetSampler(uint32_t index, uint64_t sampler) = 0;
    // The first of the 352-byte sampling-site records; null for a family without them.
    [[nodiscard]] virtual uint8_t* GetSampleCoordRecords() = 0;
    virtual void SetGeometryCallbacks(const uint64_t callbacks[kGeometryCallbackCount]) = 0;
    // values[k] goes, in every lane, to interface field k; count is at most kMaxInterfaceValues.
    virtual void SetInterfaceValues(uint32_t first, const uint32_t* values, uint32_t count) = 0;
    [[nodiscard]] virtual uint8_t* GetPrimitiveIdField() = 0;
    [[nodiscard]] virtual uint8_t* GetDomainField() = 0;
    [[nodiscard]] virtual uint64_t GetConstantBuffer(uint32_t index) = 0;
    [[nodiscard]] virtual uint8_t* GetInputBufferField() = 0;
    [[nodiscard]] virtual uint8_t* GetInterfaceThisField() = 0;
    [[nodiscard]] virtual uint8_t* GetQuadMaskField() = 0;
    [[nodiscard]] virtual uint32_t GetSimdWidth() = 0;
    virtual void ResetThreadData(uint32_t instance) = 0;
    virtual ~IShaderContext() = default;
};

// Stage 0 to 4 graphics, 5 compute (`parameter` is the number of participating threads' instances), 7 the stage-7
// family; width 1, 4 or 8. Null for anything else and on any failure.
IShaderContext* CreateShaderContext(int32_t stage, uint32_t width, uint32_t parameter) noexcept;

// Every operation but GetInstanceRecord and GetFieldAddress may throw BriskException -1 with a message naming the
// source file and line; Build throws std::bad_alloc when memory runs out.
class IUnifiedShaderContext {
public:
    [[nodiscard]] virtual uint8_t* GetInstanceRecord(uint32_t instance) = 0;
    virtual void Build(const ShaderContextLayout& layout, bool contiguous) = 0;
    virtual int32_t ReserveFieldStorage(uint32_t field, uint32_t size) = 0;
    // Data fields copy their size from the address `value`; pointer fields store `value`.
    virtual int32_t SetField(uint32_t field, uint64_t value) = 0;
    [[nodiscard]] virtual uint8_t* GetFieldAddress(uint32_t field) = 0;
    virtual void SetThreadGroupId(const uint32_t id[3], uint32_t instance) = 0;
    [[nodiscard]] virtual uint32_t GetFieldOffset(uint32_t field) = 0;
    virtual void ResetThreadData(uint32_t instance) = 0;
    // Stores `value` zero-extended into the field's first 8 bytes, whatever its kind.
    virtual int32_t SetFieldValue32(uint32_t field, uint32_t value) = 0;

protected:
    ~IUnifiedShaderContext() = default;
};

} // namespace WGFShaderCompiler
