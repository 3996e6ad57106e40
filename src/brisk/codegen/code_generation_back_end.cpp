// The back end of a compiler: one code generator per form, lane width and CPU level, made on first use and kept for
// the compiler's life, and the flow graph that cuts each shader into blocks and drives the generator through them.
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/generator_caches.h"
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
    CCodeGenerationBackEnd(ICompilerCallbacks* callbacks, void* extra) : m_Callbacks(callbacks), m_Extra(extra) {}

    SGeneratorFacts PrepareGenerator(const CodeGenMode& mode, WGFShaderCompilerEncoder::CEncoder& encoder,
                                     uint32_t stage) override
    {
        m_Current = &GetCodeGenerator(m_Generators, mode, encoder, m_Callbacks, m_Extra);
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
    void* m_Extra;
    CodeGeneratorCache m_Generators;
    ICodeGenerator* m_Current = nullptr;
    CFlowGraph m_FlowGraph;
};

} // namespace

ICodeGenerationBackEnd* CreateCodeGenerationBackEnd(ICompilerCallbacks* callbacks, void* extra)
{
    return new CCodeGenerationBackEnd(callbacks, extra);
}

} // namespace WGFShaderCompiler
