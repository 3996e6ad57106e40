// The back end of a compiler: one code generator per form, lane width and CPU level, made on first use and kept for
// the compiler's life, and the flow graph that cuts each shader into blocks and drives the generator through them.
#include "brisk/codegen/code_generator.h"
#include "brisk/dag/flow_graph.h"
#include "brisk/front/compile_stages.h"
#include "brisk/interface/declarations.h"
#include "encoder/encoder.h"

#include <map>
#include <memory>

namespace WGFShaderCompiler {

namespace {

class CCodeGenerationBackEnd final : public ICodeGenerationBackEnd {
public:
    explicit CCodeGenerationBackEnd(ICompilerCallbacks* callbacks) : m_Callbacks(callbacks) {}

    SGeneratorFacts PrepareGenerator(const CodeGenMode& mode, WGFShaderCompilerEncoder::CEncoder& encoder,
                                     uint32_t stage) override
    {
        std::unique_ptr<ICodeGenerator>& cached = m_Generators[mode];
        if (!cached) {
            cached = CreateCodeGenerator(mode.Kind, mode.Width, mode.Level, &encoder, m_Callbacks);
        }
        m_Current = cached.get();
        m_Current->SetStoreStackPointer(stage == ShaderStage::Geometry ? 1 : 0);
        m_Current->SetPixelStage(stage == ShaderStage::Pixel ? 1 : 0);
        return {m_Current->GetForm(), m_Current->GetLaneCount()};
    }

    void GenerateCode(CDeclarations& declarations, DecodedInstruction* records, uint32_t count,
                      CCodeContainer& container) override
    {
        m_Current->BeginShader(&declarations, &container);
        m_FlowGraph.Initialize(&declarations);
        m_FlowGraph.SetCodeGenerator(m_Current);
        // The blocks hold quads that point into the records: they go before the next compile, thrown or not.
        struct SBlockRelease {
            CFlowGraph& Graph;
            ~SBlockRelease() { Graph.ReleaseBlocks(); }
        } release{m_FlowGraph};
        (void)m_FlowGraph.Build(records, count);
        m_Current->Finish();
    }

private:
    ICompilerCallbacks* m_Callbacks;
    std::map<CodeGenMode, std::unique_ptr<ICodeGenerator>> m_Generators;
    ICodeGenerator* m_Current = nullptr;
    CFlowGraph m_FlowGraph;
};

} // namespace

ICodeGenerationBackEnd* CreateCodeGenerationBackEnd(ICompilerCallbacks* callbacks, void*)
{
    return new CCodeGenerationBackEnd(callbacks);
}

} // namespace WGFShaderCompiler
