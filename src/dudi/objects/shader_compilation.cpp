#include "dudi/objects/shader_compilation.h"

#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/brisk_exception.h"
#include "brisk/interface/sampler_record.h"
#include "dudi/objects/process_state.h"
#include "dudi/objects/release.h"
#include "dudi/objects/result_codes.h"
#include "dudi/objects/settings.h"
#include "dudi/objects/shader.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>

namespace DUDI {

namespace {

using WGFShaderCompiler::ICodeContainer;

constexpr uint32_t kSampleWithLevel = 3;
constexpr uint32_t kSampleWithDerivatives = 5;
constexpr uint32_t kPixelStage = 0;
constexpr uint32_t kComputeStage = 5;
// The program length is the second token; the parser reads no further than it.
constexpr uint32_t kLengthToken = 1;

// A developer's switch beside the built-in ones: the folder that this variable names when a compiler is made gets the
// listing of every compile, and its file kCodeRecordFile a line of the code that each compile made, so that a tool
// around the driver can show what the CPU compiler made of a shader.
constexpr char kDumpFolderVariable[] = "ZOQ_CPU_SHADER_DUMP";
constexpr char kCodeRecordFile[] = "/code.txt";

const char* DeveloperDumpFolder()
{
    const char* folder = std::getenv(kDumpFolderVariable);
    return folder && *folder ? folder : nullptr;
}

// One line a compile, "serial S: N bytes", S being the serial in the name of the compile's listing. A line that cannot
// be written is left out, as the dump is only a developer's aid.
void RecordCode(const ICodeContainer& container)
{
    if (const char* folder = DeveloperDumpFolder()) {
        std::ofstream(std::string(folder) + kCodeRecordFile, std::ios::app)
            << "serial " << container.GetSerialNumber() << ": " << container.GetCodeSize() << " bytes\n";
    }
}

uint32_t LaneSlot(uint32_t laneCount)
{
    return laneCount == 4 ? 2 : laneCount == 8 ? 3 : 1;
}

struct SDeleteOptions {
    void operator()(WGFShaderCompiler::ICompileOptions* options) const { delete options; }
};

} // namespace

uint64_t CDX10CompilerCallbacks::GetSamplerCodeOffset(uint32_t form, uint32_t dimension, uint32_t laneCount,
                                                      uint8_t levelZero) noexcept
{
    uint32_t index = 0;
    const bool known = (form == kSampleWithLevel || form == kSampleWithDerivatives) &&
                       (dimension == kDimensionTexture1D || dimension == kDimensionTexture2D);
    if (known) {
        const uint32_t kind = (form == kSampleWithDerivatives ? 2 : 0) + (dimension == kDimensionTexture2D ? 1 : 0);
        index = 3 * kind + LaneSlot(laneCount);
    }
    return (levelZero ? kSamplerLevelZeroCodeOffset : kSamplerNormalCodeOffset) + 8 * index;
}

uint64_t CDX10CompilerCallbacks::GetSamplerDescriptionOffset() noexcept
{
    return kSamplerDescriptionOffset;
}

WGFShaderCompiler::ICompiler* CreatePooledCompiler()
{
    CStateManager& manager = GetStateManager();
    WGFShaderCompiler::ICompiler* compiler = WGFShaderCompiler::CreateCompiler(manager.m_CompilerCallbacks.get());
    if (!compiler) {
        return nullptr;
    }
    compiler->SetCallDepthCheck(1);
    if (kBuiltInSettings.CompilerDumpA || kBuiltInSettings.CompilerDumpB) {
        compiler->SetDumpOption(1, kBuiltInSettings.LogFolder);
    } else if (const char* folder = DeveloperDumpFolder()) {
        compiler->SetDumpOption(1, folder);
    }
    return compiler;
}

// A lane-parallel compile that fails for any reason but the compiler's refusal fails the creation: a program kept
// without code would be run by the stages. When the one-lane program is needed (after a refusal, and always for
// hull and domain shaders) but its container cannot be made, the creation fails for lack of memory.
uint32_t CompileShader(uint32_t stage, const uint32_t* bytecode, CShader& shader, bool alsoOneLane)
{
    if (!bytecode) {
        return kInvalidArgument;
    }
    CStateManager& manager = GetStateManager();
    CBorrowed<CBytecodeParser> parser(manager.m_Parsers);
    uint32_t count = 0;
    if (const uint32_t parsed = parser->Parse(bytecode, bytecode[kLengthToken], &count)) {
        return parsed;
    }
    shader.AnalyzeInstructions(parser->GetRecords(), count);
    if (stage == kPixelStage) {
        return kSuccess;
    }
    const std::unique_ptr<WGFShaderCompiler::ICompileOptions, SDeleteOptions> options(
        WGFShaderCompiler::CreateCompileOptions());
    if (!options) {
        return kOutOfMemory;
    }
    options->Reset();
    options->SetCpuLevel(kBuiltInSettings.CompilerProcessorLevel);
    const uint32_t width = shader.GetLaneWidth();
    options->SetSimdWidth(width);
    ICodeContainer* container = WGFShaderCompiler::CreateCodeContainer();
    if (!container) {
        return kOutOfMemory;
    }
    (width != 1 ? shader.m_LaneProgram : shader.m_OneLaneProgram) = container;

    uint32_t result = kSuccess;
    {
        CBorrowed<WGFShaderCompiler::ICompiler> compiler(manager.m_Compilers);
        int32_t compiled = compiler->Compile(container, parser->GetRecords(), count, stage, options.get());
        if (compiled == 0) {
            RecordCode(*container);
        }
        const bool refused = compiled == kCompileNeedsOneLane;
        if (width != 1 && (refused || (alsoOneLane && compiled == 0))) {
            if (refused) {
                ReleaseAndClear(shader.m_LaneProgram);
            }
            shader.m_OneLaneProgram = WGFShaderCompiler::CreateCodeContainer();
            if (shader.m_OneLaneProgram) {
                options->SetSimdWidth(1);
                compiled =
                    compiler->Compile(shader.m_OneLaneProgram, parser->GetRecords(), count, stage, options.get());
                if (compiled == 0) {
                    RecordCode(*shader.m_OneLaneProgram);
                }
            } else {
                result = kOutOfMemory;
            }
        }
        // A compile that ran out of memory says so, so that the creation reports the lack of memory and not a
        // program that the compiler cannot take.
        if (result == kSuccess && compiled != 0) {
            result = compiled == WGFShaderCompiler::BriskCode::OutOfMemory ? kOutOfMemory : kFail;
        }
    }
    if (result == kSuccess) {
        shader.m_Compiled = 1;
    }
    return result;
}

uint32_t CreateComputeShader(const uint32_t* bytecode, CSWCSShader** shader)
{
    *shader = nullptr;
    // Freed however the compile ends, also when a container it fills throws for want of memory.
    std::unique_ptr<CSWCSShader> created(new (std::nothrow) CSWCSShader);
    if (!created) {
        return kOutOfMemory;
    }
    if (const uint32_t result = CompileShader(kComputeStage, bytecode, *created, false)) {
        return result;
    }
    *shader = created.release();
    return kSuccess;
}

} // namespace DUDI
