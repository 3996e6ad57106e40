#include "dudi/objects/process_state.h"

#include "brisk/front/bytecode_parser.h"
#include "dudi/codegen/copy_code_generator.h"
#include "dudi/codegen/lane_code_generator.h"
#include "dudi/codegen/sampler_shaders.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/shader_compilation.h"
#include "dudi/sampler/tex_code_generator.h"
#include "encoder/encoder.h"

#include "platform/computer.h"
#include "platform/thread.h"

#include <algorithm>
#include <memory>
#include <new>

namespace DUDI {

// The record lives as long as the library, and goes with it when a program unloads the library.
CSWGP10MachineType* GetMachineType()
{
    static CSWGP10MachineType record;
    return &record;
}

uint32_t GetLaneCount()
{
    const CSWGP10MachineType* record = GetMachineType();
    return record ? record->m_LaneCount : 0;
}

void YieldProcessor() noexcept
{
    OS::YieldThread();
}

CStateManager::CStateManager() noexcept
{
    ResetDeclaration(m_DefaultOutputDeclaration);
    m_CompilerCallbacks.reset(new (std::nothrow) CDX10CompilerCallbacks);
}

namespace {

// Pushes a made object into its pool, which then owns it: 0, or 0x8007000E when the object or the pool's list node
// cannot be had (the object is then destroyed).
template <typename T>
uint32_t Pool(CPool<T>& pool, std::unique_ptr<T> object)
{
    if (!object || !pool.Push(object.get())) {
        return kOutOfMemory;
    }
    object.release();
    return kSuccess;
}

template <typename T>
std::unique_ptr<T> Make()
{
    return std::unique_ptr<T>(new (std::nothrow) T);
}

template <typename TGenerator>
std::unique_ptr<TGenerator> MakeGenerator()
{
    std::unique_ptr<TGenerator> generator = Make<TGenerator>();
    return generator && generator->Initialize() == kSuccess ? std::move(generator) : nullptr;
}

struct SReleaseCompiler {
    void operator()(WGFShaderCompiler::ICompiler* compiler) const { compiler->Release(); }
};

} // namespace

// Torn down at process exit: every pooled object, whatever the number of sets that repeated, partly failed
// initializations added, also when no initialization ever completed.
CStateManager::~CStateManager()
{
    while (m_Parsers.Count() || m_Compilers.Count() || m_CopyGenerators.Count() || m_Encoders.Count() ||
           m_StreamOutputGenerators.Count() || m_TexCodeGenerators.Count() || m_LinkageGenerators.Count()) {
        DestroyObjectSet();
    }
    delete m_SamplerShaders.TryPop();
}

void CStateManager::DestroyObjectSet()
{
    delete m_Parsers.TryPop();
    if (WGFShaderCompiler::ICompiler* compiler = m_Compilers.TryPop()) {
        compiler->Release();
    }
    delete m_CopyGenerators.TryPop();
    delete m_Encoders.TryPop();
    delete m_StreamOutputGenerators.TryPop();
    delete m_TexCodeGenerators.TryPop();
    delete m_LinkageGenerators.TryPop();
}

// One object of each kind, in the order the pools are declared to their borrowers. A compiler that cannot be made
// is not pooled: its borrowers would call through null.
uint32_t CStateManager::AddObjectSet()
{
    std::unique_ptr<SEncoderRecord> record = Make<SEncoderRecord>();
    if (record && record->Fetch.Initialize() != kSuccess) {
        record.reset();
    }
    if (const uint32_t result = Pool(m_Encoders, std::move(record))) {
        return result;
    }
    if (const uint32_t result = Pool(m_Parsers, Make<CBytecodeParser>())) {
        return result;
    }
    if (const uint32_t result = Pool(m_CopyGenerators, MakeGenerator<CCopyCodeGenerator>())) {
        return result;
    }
    if (const uint32_t result = Pool(m_StreamOutputGenerators, MakeGenerator<CCopyCodeGenerator>())) {
        return result;
    }
    if (const uint32_t result = Pool(m_LinkageGenerators, MakeGenerator<CLaneCodeGenerator>())) {
        return result;
    }
    std::unique_ptr<CTexCodeGenerator> textures = Make<CTexCodeGenerator>();
    if (textures && !InitTexCodeGenerator(textures.get())) {
        textures.reset();
    }
    if (const uint32_t result = Pool(m_TexCodeGenerators, std::move(textures))) {
        return result;
    }
    std::unique_ptr<WGFShaderCompiler::ICompiler, SReleaseCompiler> compiler(CreatePooledCompiler());
    if (!compiler || !m_Compilers.Push(compiler.get())) {
        return kOutOfMemory;
    }
    compiler.release();
    return kSuccess;
}

// A system that cannot count its processors still gets one set, or every borrower would wait for ever.
uint32_t CStateManager::InitializeProcessState()
{
    std::lock_guard lock(m_Lock);
    if (m_Initialized) {
        return kSuccess;
    }
    m_ProcessorCount = CountLogicalProcessors();
    const uint32_t sets = std::max(1u, m_ProcessorCount);
    for (uint32_t set = 0; set < sets; ++set) {
        if (const uint32_t result = AddObjectSet()) {
            return result;
        }
    }
    // One sampler-shader compiler serves the process; without a compiler of its own or the extension library it
    // leaves sampler shaders unavailable, which is no failure.
    if (m_SamplerShaders.Count() == 0) {
        std::unique_ptr<CSamplerShaderCompiler> samplerShaders = Make<CSamplerShaderCompiler>();
        if (samplerShaders && samplerShaders->Initialize() != kSuccess) {
            samplerShaders.reset();
        }
        if (const uint32_t result = Pool(m_SamplerShaders, std::move(samplerShaders))) {
            return result;
        }
    }
    for (uint32_t element = 0; element < kDeclarationRegisters; ++element) {
        DeclareElementMask(m_DefaultOutputDeclaration, element, 0xF);
    }
    FinishDeclaration(m_DefaultOutputDeclaration);
    m_Initialized = true;
    return kSuccess;
}

uint32_t InitializeProcessState()
{
    return GetStateManager().InitializeProcessState();
}

CStateManager& GetStateManager()
{
    static CStateManager manager;
    return manager;
}

uint32_t CountLogicalProcessors()
{
    return OS::GetProcessorCount();
}

} // namespace DUDI
