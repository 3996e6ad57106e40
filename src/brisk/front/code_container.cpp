#include "brisk/front/code_container.h"

#include "brisk/interface/shader_context.h"
#include "platform/process.h"

namespace WGFShaderCompiler {

namespace {

// Generated code follows the Windows x64 convention on every target; its one argument is the context record.
using ShaderEntry = uint64_t(ZOQ_MS_ABI*)(void* record);

} // namespace

void CCodeContainer::Release()
{
    delete this;
}

uint64_t CCodeContainer::Run(void* record)
{
    return reinterpret_cast<ShaderEntry>(m_Entry)(record);
}

void CCodeContainer::DumpText(IShaderContext* context)
{
    // No context of this compiler keeps its buffers for a description, so running the code is all there is to do.
    Run(context->GetContextRecord(0));
}

const SampleCallRecord* CCodeContainer::GetGeneratorRecords(uint32_t* count) const
{
    *count = m_GeneratorRecordCount;
    return m_GeneratorRecords.data();
}

} // namespace WGFShaderCompiler
