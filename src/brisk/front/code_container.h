// The one implementation of ICodeContainer: the code of one compile in a block of executable memory, its constant
// data, the context layout the code reads and what the code generators record for the pipeline.
#pragma once

#include "brisk/interface/code_container.h"
#include "brisk/interface/shader_context_layout.h"
#include "encoder/jit_code_block.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace WGFShaderCompiler {

inline constexpr const char* kDefaultDumpName = "Shader_";

class CCodeContainer : public ICodeContainer {
public:
    // Throws std::bad_alloc when the executable-memory manager cannot be made.
    CCodeContainer() { m_Maxima.fill(-1); }
    ~CCodeContainer() override = default;
    CCodeContainer(const CCodeContainer&) = delete;
    CCodeContainer& operator=(const CCodeContainer&) = delete;

    void Release() override;
    uint64_t GetCodeSize() const override { return m_CodeBlock.GetCodeSize(); }
    uint8_t* GetCode() const override { return m_CodeBlock.GetCode(); }
    uint64_t GetConstantData() const override { return m_CodeBlock.GetConstantData(); }
    uint32_t GetConstantDataSize() const override { return m_CodeBlock.GetConstantSize(); }
    uint32_t GetSerialNumber() const override { return m_CodeBlock.GetSerial(); }
    uint64_t Run(void* record) override;
    void DumpText(IShaderContext* context) override;
    uint32_t GetKind() const override { return m_Kind; }
    uint32_t GetVectorSize() const override { return m_VectorSize; }
    int32_t GetMaximum(uint32_t index) const override { return m_Maxima[index]; }
    bool IsPassThrough() const override { return m_PassThrough != 0; }
    const SampleCallRecord* GetGeneratorRecords(uint32_t* count) const override;
    void SetDumpName(const char* name) override { m_DumpName = name ? name : kDefaultDumpName; }
    ShaderContextLayout* GetLayout() override { return &m_Layout; }
    ShaderContextLayout* GetContextLayout() override { return &m_Layout; }
    uint32_t GetReserved() const override { return 0; }

    // The name of the description dump.
    virtual void SetName(const char* name) { m_Name = name; }
    [[nodiscard]] virtual const char* GetName() const { return m_Name.c_str(); }

    // Forgets what a previous compile left: the generator records, the maxima and the code block.
    void ResetForCompile()
    {
        m_GeneratorRecordCount = 0;
        m_Maxima.fill(-1);
        m_CodeBlock.Reset();
    }
    // Raises maximum `index` to at least `value`.
    void RaiseMaximum(uint32_t index, int32_t value) { m_Maxima[index] = std::max(m_Maxima[index], value); }
    // Keeps the record unless all kMaxSampleCallRecords are taken.
    void AddGeneratorRecord(const SampleCallRecord& record)
    {
        if (m_GeneratorRecordCount < kMaxSampleCallRecords) {
            m_GeneratorRecords[m_GeneratorRecordCount++] = record;
        }
    }
    void SetKind(uint32_t kind) { m_Kind = kind; }
    void SetVectorSize(uint32_t size) { m_VectorSize = size; }
    void SetPassThrough(bool passThrough) { m_PassThrough = passThrough ? 1 : 0; }
    // The entry becomes the code block's executable address.
    void SetEntryFromCode() { m_Entry = m_CodeBlock.GetCode(); }
    [[nodiscard]] WGFShaderCompilerEncoder::JitCodeBlock& GetCodeBlock() { return m_CodeBlock; }
    [[nodiscard]] const std::string& GetDumpName() const { return m_DumpName; }

private:
    ShaderContextLayout m_Layout;
    uint8_t* m_Entry = nullptr;
    uint32_t m_Kind = 0;
    uint32_t m_VectorSize = 0;
    std::array<int32_t, kContainerMaximumCount> m_Maxima;
    std::array<SampleCallRecord, kMaxSampleCallRecords> m_GeneratorRecords{};
    uint32_t m_GeneratorRecordCount = 0;
    uint8_t m_PassThrough = 0;
    WGFShaderCompilerEncoder::JitCodeBlock m_CodeBlock;
    std::string m_Name;
    std::string m_DumpName = kDefaultDumpName;
};

} // namespace WGFShaderCompiler
