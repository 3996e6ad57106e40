// A compiled program played by a C++ function with the generated code's convention: the code container reports the
// width, the highest constant element read from slot 0 and the sampling sites the test gives it.
#pragma once

#include "brisk/interface/code_container.h"
#include "brisk/interface/sample_call_record.h"
#include "dudi/objects/shader.h"
#include "platform/process.h"

#include <cstdint>

namespace DUDI {

using StandInCode = void(ZOQ_MS_ABI*)(void* contextRecord);

class CStandInProgram final : public WGFShaderCompiler::ICodeContainer {
public:
    CStandInProgram(uint32_t width, int32_t highestElement, StandInCode code, uint32_t sites = 0)
        : m_width(width), m_highest(highestElement), m_siteCount(sites), m_code(code)
    {
    }

    void Release() override {}
    uint64_t GetCodeSize() const override { return 0; }
    uint8_t* GetCode() const override { return reinterpret_cast<uint8_t*>(m_code); }
    uint64_t GetConstantData() const override { return 0x1230; }
    uint32_t GetConstantDataSize() const override { return 16; }
    uint32_t GetSerialNumber() const override { return 1; }
    uint64_t Run(void* record) override
    {
        m_code(record);
        return 0;
    }
    void DumpText(WGFShaderCompiler::IShaderContext*) override {}
    uint32_t GetKind() const override { return 0; }
    uint32_t GetVectorSize() const override { return m_width; }
    int32_t GetMaximum(uint32_t index) const override { return index == 0 ? m_highest : -1; }
    bool IsPassThrough() const override { return false; }
    const WGFShaderCompiler::SampleCallRecord* GetGeneratorRecords(uint32_t* count) const override
    {
        *count = m_siteCount;
        return m_siteRecords;
    }
    void SetDumpName(const char*) override {}
    WGFShaderCompiler::ShaderContextLayout* GetLayout() override { return nullptr; }
    WGFShaderCompiler::ShaderContextLayout* GetContextLayout() override { return nullptr; }
    uint32_t GetReserved() const override { return 0; }

    uint32_t m_width;
    int32_t m_highest;
    uint32_t m_siteCount;
    const WGFShaderCompiler::SampleCallRecord* m_siteRecords = nullptr;
    StandInCode m_code;
};

// A vertex shader whose one-lane program is the stand-in, reading no vertex or instance ID from its inputs.
inline void UseStandInProgram(CVertexShader& shader, CStandInProgram& program)
{
    shader.m_OneLaneProgram = &program;
    shader.m_InputDeclaration.VertexIdOffset = kNotDeclared;
    shader.m_InputDeclaration.InstanceIdOffset = kNotDeclared;
}

} // namespace DUDI
