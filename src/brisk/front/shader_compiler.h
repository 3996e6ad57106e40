// The compile driver: the fixed order in which one shader goes from the caller's decoded records to code in a code
// container. Every failure is an exception, which CCompiler turns into the compile's result.
#pragma once

#include "brisk/front/compile_stages.h"
#include "brisk/front/encoder_cache.h"
#include "brisk/interface/compile_options.h"
#include "brisk/interface/compiler.h"
#include "brisk/interface/declarations.h"
#include "brisk/interface/record_operations.h"

#include <cstdint>
#include <memory>
#include <string>

namespace WGFShaderCompilerEncoder {
class CEncoder;
}

namespace WGFShaderCompiler {

class CCodeContainer;
class ICompilerCallbacks;

// Feature bits of option key 3; a missing key throws BriskException -1.
[[nodiscard]] uint32_t ReadFeatureBits(const CompileOptions& options);

inline constexpr const char* kDefaultDumpFolder = "C:\\temp";

class CShaderCompiler {
public:
    CShaderCompiler(ICompilerCallbacks* callbacks, void* extra);
    virtual ~CShaderCompiler();
    CShaderCompiler(const CShaderCompiler&) = delete;
    CShaderCompiler& operator=(const CShaderCompiler&) = delete;

    // Compiles the caller's records (read, never changed) into the container. Returns 0; every failure throws.
    int32_t Compile(CCodeContainer& container, const DecodedInstruction* records, uint32_t count, uint32_t stage,
                    const CompileOptions& options);

    void SetDumpOption(bool enable, const char* folder);
    void SetEncoderFlag(uint8_t flag) { m_EncoderFlag = flag; }
    void SetCallDepthCheck(uint8_t enable) { m_CallDepthCheck = enable; }

    [[nodiscard]] CDeclarations& Declarations() { return m_Declarations; }
    [[nodiscard]] uint32_t GetStage() const { return m_Stage; }
    [[nodiscard]] uint8_t GetEncoderFlag() const { return m_EncoderFlag; }
    [[nodiscard]] bool IsDumpEnabled() const { return m_DumpEnabled != 0; }
    [[nodiscard]] const std::string& GetDumpFolder() const { return m_DumpFolder; }

    // The form of the compile from the records, the requested width (key 0) and level (key 1); `forced` when key 2
    // will override its kind.
    [[nodiscard]] CodeGenMode ChooseCodeGenMode(const DecodedInstruction* records, uint32_t count,
                                                uint32_t requestedWidth, uint32_t requestedLevel, bool forced) const;
    // The encoder of a CPU level, made on first use: levels 1 and 2 share one. Throws BriskException -5 for another
    // level.
    [[nodiscard]] WGFShaderCompilerEncoder::CEncoder& GetEncoder(uint32_t level);

    // The working copy of the caller's instructions, after their declarations are registered, closed by one `ret`.
    // Every copy owns its payload. The hull stage's copy is its restructured phases.
    void PrepareRecords(const DecodedInstruction* records, uint32_t& count, COwnedRecordArray& working);
    // The chosen form, with option key 2's forced kind. Throws BriskException -4 when a shader with doubles is forced
    // into a form other than packed.
    [[nodiscard]] CodeGenMode SettleMode(const CompileOptions& options, const DecodedInstruction* records,
                                         uint32_t count) const;
    // Writes the listing of the caller's records under the container's dump name and serial, and names the
    // container's description after it.
    void DumpCallerRecords(CCodeContainer& container, const DecodedInstruction* records, uint32_t count,
                           const CodeGenMode& mode);

private:
    void BeginCompile(CCodeContainer& container, uint32_t stage);
    // Runs a pass, `pass(records, count)`, and holds the array it returns.
    template <typename Pass>
    static void RunPass(COwnedRecordArray& records, uint32_t& count, Pass&& pass)
    {
        DecodedInstruction* current = records.Get();
        DecodedInstruction* next = pass(current, count);
        if (next != current) {
            // The pass has released the array it was given.
            records.Detach();
            records = COwnedRecordArray(next, true);
        }
    }
    // Runs the pass when the feature bit is set, read afresh from the options.
    template <typename Pass>
    static void RunPassIf(const CompileOptions& options, uint32_t bit, COwnedRecordArray& records, uint32_t& count,
                          Pass&& pass)
    {
        if ((ReadFeatureBits(options) & bit) != 0) {
            RunPass(records, count, pass);
        }
    }
    void RunEarlyPasses(const CompileOptions& options, COwnedRecordArray& records, uint32_t& count,
                        CCodeContainer& container);
    // The encoder of the mode's level, readied, and the code generator of the mode, whose kind and lanes the
    // container takes.
    [[nodiscard]] WGFShaderCompilerEncoder::CEncoder& PrepareCodeGeneration(const CompileOptions& options,
                                                                            CCodeContainer& container);
    void RunLatePasses(const CompileOptions& options, COwnedRecordArray& records, uint32_t& count,
                       const CCodeContainer& container);
    // The code of the records into the container's code block, with the immediate constant data beside it.
    void GenerateCode(WGFShaderCompilerEncoder::CEncoder& encoder, DecodedInstruction* records, uint32_t count,
                      CCodeContainer& container);
    [[nodiscard]] ICodeGenerationBackEnd& BackEnd();

    std::unique_ptr<ICodeGenerationBackEnd> m_BackEnd;
    CEncoderCache m_Encoders;
    ICompilerCallbacks* m_Callbacks;
    void* m_Extra;
    uint32_t m_Stage = 0;
    // The form of the running compile; the declarations point at it.
    CodeGenMode m_Mode{};
    uint8_t m_DumpEnabled = 0;
    std::string m_DumpFolder = kDefaultDumpFolder;
    uint8_t m_CallDepthCheck = 0;
    uint8_t m_EncoderFlag = 0;
    CDeclarations m_Declarations;
};

} // namespace WGFShaderCompiler
