// The sampler shaders: small vertex-profile programs, one for each sampler state and way of sampling, that do mip
// selection, addressing and point or linear filtering for compiled shader code. Their source text is kept here and
// compiled by the platform's Direct3D 10 extension library when the system has it; the bytecode is then translated
// by the CPU compiler. Without the library (or without a compiler) there are no sampler shaders and the software
// sampler serves every sample.
#pragma once

#include "brisk/front/bytecode_parser.h"
#include "brisk/interface/sampler_record.h"
#include "platform/process.h"

#include <cstdint>
#include <memory>

namespace WGFShaderCompiler {
class ICodeContainer;
class ICompiler;
} // namespace WGFShaderCompiler

namespace DUDI {

// The result blobs of the extension library, in its object layout: three slots of the system's object model, then
// the data's address and size.
class IExtensionBlob {
public:
    virtual int32_t ZOQ_MS_ABI QueryInterface(const void* interfaceId, void** object) = 0;
    virtual uint32_t ZOQ_MS_ABI AddRef() = 0;
    virtual uint32_t ZOQ_MS_ABI Release() = 0;
    virtual void* ZOQ_MS_ABI GetBufferPointer() = 0;
    virtual size_t ZOQ_MS_ABI GetBufferSize() = 0;

protected:
    ~IExtensionBlob() = default;
};

// The library's compile-from-memory entry: source, its length, file name, macros, include handler, entry point,
// profile, two flag words, thread pump, then the bytecode blob, the message blob and the asynchronous result.
using CompileFromMemoryEntry = int32_t(ZOQ_MS_ABI*)(const char* source, size_t length, const char* fileName,
                                                    const void* macros, void* include, const char* entryPoint,
                                                    const char* profile, uint32_t flags1, uint32_t flags2, void* pump,
                                                    IExtensionBlob** bytecode, IExtensionBlob** messages,
                                                    int32_t* result);

constexpr const char* kExtensionLibrary = "D3Dx10_40.dll";
constexpr const char* kCompileFromMemoryName = "D3DX10CompileFromMemory";

// A test's stand-in for the library: while set, every compiler object made afterwards takes `entry` (null: the
// library is absent) instead of looking in the system folder.
void OverrideSamplerShaderCompileEntry(bool overridden, CompileFromMemoryEntry entry);

// The kinds of sampler shader: a dimension (0 one-dimensional, 1 two-dimensional) and a form (0 sample with a given
// level of detail, 1 with derivatives, 2 reserved): kind = dimension + 2 x form.
constexpr uint32_t kSamplerShaderKinds = 6;

class CSamplerShaderCompiler {
public:
    CSamplerShaderCompiler() noexcept;
    ~CSamplerShaderCompiler();
    CSamplerShaderCompiler(const CSamplerShaderCompiler&) = delete;
    CSamplerShaderCompiler& operator=(const CSamplerShaderCompiler&) = delete;

    // 0, or 0x8007000E when the source buffer or the parser cannot be had. A missing library, entry or compiler is
    // no failure: sampler shaders are then unavailable.
    [[nodiscard]] uint32_t Initialize();

    [[nodiscard]] bool IsAvailable() const { return m_Available; }
    // The whole source text of one sampler shader, in the source buffer; null for a kind without pieces.
    [[nodiscard]] const char* AssembleSource(uint32_t kind, const SSamplerDesc& description, bool levelZero);
    // Assembles and compiles the source: the bytecode blob, or null. A failed or empty compilation makes sampler
    // shaders unavailable for the rest of the process.
    [[nodiscard]] IExtensionBlob* BuildSource(uint32_t kind, const SSamplerDesc& description, bool levelZero);
    // Translates bytecode at `laneCount` lanes: the program, or null.
    [[nodiscard]] WGFShaderCompiler::ICodeContainer* CompileBytecode(uint32_t laneCount, IExtensionBlob* blob);

    // The number given to the next sampler shader built; it names the dumps.
    uint32_t m_Serial = 0;

private:
    void WriteDump(uint32_t kind, bool levelZero, const char* extension, const void* data, size_t size) const;

    std::unique_ptr<CBytecodeParser> m_Parser;
    WGFShaderCompiler::ICompiler* m_Compiler = nullptr; // owned
    CompileFromMemoryEntry m_CompileEntry = nullptr;
    std::unique_ptr<char[]> m_Source;
    size_t m_SourceSize = 0;
    bool m_Available = false;
    std::unique_ptr<OS::CSystemLibrary> m_Library;
};

// The source pieces, kept as the system's text; exposed for the test that reads the text.
struct SSamplerShaderPieces {
    const char* GlobalVariables;
    const char* Entry;
    const char* LevelZeroEntry;
};
const char* SamplerShaderDefinitions();
const char* SamplerShaderCommonCode();
const SSamplerShaderPieces& SamplerShaderPiecesOf(uint32_t kind);

} // namespace DUDI
