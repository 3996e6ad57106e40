#include "orrin3d/state/emission/ryss_instrumented_state_processor.h"

#include "orrin3d/shaders/il/instruction.h"
#include "services/escapes.h"

#include <array>
#include <span>

namespace Orrin3D {
namespace {

// The trace flag that the escape is sent with while the trace kernel itself is acquired.
constexpr uint32_t kTraceKernelFlag = 32;
constexpr std::array<uint32_t, 3> kTraceKernelGroupSize = {128, 1, 1};
// The stored program of the trace kernel: a synchronisation with its flags, a return and the end.
constexpr std::array<uint32_t, 3> kTraceKernelProgram = {0x00160130, 0x001600D3, 0x0016014A};

} // namespace

CRyssInstrumentedStateProcessor::~CRyssInstrumentedStateProcessor()
{
    ReleaseStateReferences();
}

Status CRyssInstrumentedStateProcessor::PrepareShader(CShader& shader, const SComparisonSamplingKey* variant)
{
    // The escape turns tracing off for the shaders that follow when it fails.
    Record().TraceFlag = Services::QueryInstrumentationEscape().value_or(0);
    if (Record().TraceFlag != 0) {
        shader.DeclareDefaultStructuredResource();
    }
    return CRyssStateProcessor::PrepareShader(shader, variant);
}

Status CRyssInstrumentedStateProcessor::EmitDirtyState()
{
    if (IKernelTraceHandle* handle = GetKernelTraceHandle()) {
        handle->CollectTraceHandles();
    }
    return CRyssStateProcessor::EmitDirtyState();
}

bool CRyssInstrumentedStateProcessor::SelectKernelVariant(CShader& shader, bool traced)
{
    const Plinth::CRef<CPublicStateCacheData> before = shader.KernelEntry;
    const bool selected = Cache().SelectKernelVariant(shader, traced);
    // A bound shader whose kernel changed has its stage programmed again.
    if (shader.KernelEntry != before && Record().GetShader(shader.GetStage()) == &shader) {
        Record().Dirty.Mark(kStageDirtyBits[shader.GetStage()].Shader);
    }
    return selected;
}

CComputeShader* CRyssInstrumentedStateProcessor::GetInstrumentationKernel()
{
    if (!m_TraceKernel) {
        // A failure leaves no kernel, which the caller is prepared for.
        static_cast<void>(BuildInstrumentationKernel());
    }
    return m_TraceKernel.Get();
}

void CRyssInstrumentedStateProcessor::ReleaseStateReferences()
{
    if (m_TraceKernel) {
        ReleaseShader(std::move(m_TraceKernel));
        m_TraceKernel = nullptr;
    }
}

Status CRyssInstrumentedStateProcessor::BuildInstrumentationKernel()
{
    Plinth::CRef<CComputeShader> shader;
    RETURN_IF_FAILED(CComputeShader::Create(GetHighestShaderLevel(), shader));
    if (!shader->Description().ThreadGroupSize) {
        shader->Description().ThreadGroupSize = kTraceKernelGroupSize;
    }
    std::span<const uint8_t> stream(reinterpret_cast<const uint8_t*>(kTraceKernelProgram.data()),
                                    sizeof(kTraceKernelProgram));
    while (!stream.empty()) {
        SDecodedILInstruction instruction;
        RETURN_IF_FAILED(instruction.Decode(stream));
        RETURN_IF_FAILED(shader->AppendInstruction(instruction));
    }
    SWelkStateProcessorContext& record = Record();
    const uint32_t savedFlag = record.TraceFlag;
    record.TraceFlag = kTraceKernelFlag;
    m_TraceKernel = AcquireShader(shader.Get());
    record.TraceFlag = savedFlag;
    return m_TraceKernel ? Status::Success : Status::Failed;
}

} // namespace Orrin3D
