// What one compile produces and the pipeline keeps per compiled shader: the code, its constant data, the layout of the
// context record the code expects, and the facts the code generators record.
#pragma once

#include "brisk/interface/sample_call_record.h"

#include <cstdint>

namespace WGFShaderCompiler {

class IShaderContext;
class ShaderContextLayout;

inline constexpr uint32_t kContainerMaximumCount = 15;

class ICodeContainer {
public:
    virtual void Release() = 0;
    [[nodiscard]] virtual uint64_t GetCodeSize() const = 0;
    [[nodiscard]] virtual uint8_t* GetCode() const = 0;
    // The 32-byte aligned immediate constant data that the code reads, replicated per lane for wide code.
    [[nodiscard]] virtual uint64_t GetConstantData() const = 0;
    [[nodiscard]] virtual uint32_t GetConstantDataSize() const = 0;
    [[nodiscard]] virtual uint32_t GetSerialNumber() const = 0;
    // Calls the code with the context record as its one argument.
    virtual uint64_t Run(void* record) = 0;
    // Runs the code on instance 0 of the context and appends a description of a proxy context's buffers.
    virtual void DumpText(IShaderContext* context) = 0;
    [[nodiscard]] virtual uint32_t GetKind() const = 0;       // CodeGenKind
    [[nodiscard]] virtual uint32_t GetVectorSize() const = 0; // 1, 4 or 8 lanes
    // The highest constant-buffer element the code reads at a constant position from slot `index` (below 15); -1
    // when unknown.
    [[nodiscard]] virtual int32_t GetMaximum(uint32_t index) const = 0;
    [[nodiscard]] virtual bool IsPassThrough() const = 0;
    [[nodiscard]] virtual const SampleCallRecord* GetGeneratorRecords(uint32_t* count) const = 0;
    // Null restores "Shader_".
    virtual void SetDumpName(const char* name) = 0;
    [[nodiscard]] virtual ShaderContextLayout* GetLayout() = 0;
    [[nodiscard]] virtual ShaderContextLayout* GetContextLayout() = 0; // the same layout
    [[nodiscard]] virtual uint32_t GetReserved() const = 0;            // always 0
    virtual ~ICodeContainer() = default;
};

ICodeContainer* CreateCodeContainer() noexcept;

} // namespace WGFShaderCompiler
