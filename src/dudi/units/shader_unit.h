// The base of every unit that runs a compiled shader program: it owns the program's two shader contexts (one lane and
// the pipeline's lane count), binds a draw's shader and resources into the context that matches the program, and
// keeps the entry point and the context record, so that the owning unit runs the program with one call.
#pragma once

#include "brisk/interface/sampling_site.h"
#include "brisk/interface/shader_context.h"
#include "dudi/objects/draw_state.h"
#include "dudi/objects/sampler.h"
#include "dudi/objects/shader.h"
#include "dudi/objects/shader_resource_view.h"
#include "dudi/units/loop_bound.h"

#include <array>
#include <cstdint>

namespace WGFShaderCompiler {
class ICodeContainer;
struct SampleCallRecord;
} // namespace WGFShaderCompiler

namespace DUDI {

// The stage numbers of the context factory.
enum class ShaderUnitStage : int32_t { Vertex = 1, Geometry = 2, Hull = 3, Domain = 4, Compute = 5 };

// Constant-buffer elements a program can address: the zero block stands in for any of them.
constexpr uint32_t kConstantBufferElementLimit = 4096;
constexpr uint32_t kConstantBufferElementBytes = 16;

// An interface's "this" register in the context: the constant buffer that its instance keeps its data in, the
// offset there, the instance's first texture and its first sampler, from the instance's packed data word.
constexpr uint32_t kInterfaceRecordFields = 4;
std::array<uint32_t, kInterfaceRecordFields> InterfaceThisRecord(uint32_t data);

// The sampler bound in every slot that a draw leaves empty: Direct3D's default sampler state.
SSamplerDesc DefaultSamplerDescription();

class CShaderUnit {
public:
    CShaderUnit() noexcept = default;
    virtual ~CShaderUnit();
    CShaderUnit(const CShaderUnit&) = delete;
    CShaderUnit& operator=(const CShaderUnit&) = delete;

    // Creates the two contexts and the defaults for unbound slots: 0 or 0x8007000E, with what was made left for the
    // destructor.
    [[nodiscard]] virtual uint32_t Initialize(ShaderUnitStage stage, uint32_t lanes, uint32_t flag);
    // Takes over two contexts (either may be null, which fails) and binds the defaults into every resource, sampler
    // and unordered-access slot of both: 0 or 0x8007000E.
    [[nodiscard]] uint32_t AttachContexts(WGFShaderCompiler::IShaderContext* scalar,
                                          WGFShaderCompiler::IShaderContext* lanes);

    // Binds the binding's shader: its four-lane program when the selector's low byte is set, else its one-lane
    // program. Returns the program's entry point; a program of a width other than 1, 4 or 8 binds nothing.
    uint64_t SetShader(const SStageBinding& binding, uint32_t selector);

    void Run() const { RunWithinLoopBound(reinterpret_cast<ShaderEntry>(m_entryPoint), m_contextRecord); }

    WGFShaderCompiler::IShaderContext* m_scalarContext = nullptr; // owned
    WGFShaderCompiler::IShaderContext* m_laneContext = nullptr;   // owned
    WGFShaderCompiler::IShaderContext* m_currentContext = nullptr;
    // Zero-padded copies of constant buffers that a program reads past their end; null until needed.
    uint8_t* m_constantBufferCopies[kShaderConstantBufferSlots] = {};
    // The elements of each slot that hold the bound buffer's data; every element past them reads as 0.
    uint32_t m_constantBufferElements[kShaderConstantBufferSlots] = {};
    uint64_t* m_emptyEntry = nullptr;                      // owned; the extra word of resource slots without a view
    CShaderResourceView* m_defaultView = nullptr;          // owned
    CShaderResourceView* m_defaultUnorderedView = nullptr; // owned; its counter address stays null
    CSampler* m_defaultSampler = nullptr;                  // owned
    uint32_t m_counters[2] = {};
    uint64_t m_entryPoint = 0;
    uint8_t* m_contextRecord = nullptr;

protected:
    void DestroyMembers();

private:
    void Bind(WGFShaderCompiler::IShaderContext* context, const CShader& shader,
              WGFShaderCompiler::ICodeContainer& program, const SStageBinding& binding);
    void BindInterfaces(const SStageBinding& binding);
    void PrepareCode(const SStageBinding& binding, uint32_t lanes);
    void BindConstantBuffers(const CShader& shader, const WGFShaderCompiler::ICodeContainer& program,
                             const SStageBinding& binding);
    void BindConstantBuffer(uint32_t slot, const IResource* buffer, int32_t highestElement);
    void BindSamplers(const SStageBinding& binding);
    void BindViews(const CShader& shader, const SStageBinding& binding);
    void BindSamplingSites(const WGFShaderCompiler::ICodeContainer& program, const SStageBinding& binding);
    void PrecomputeSite(const WGFShaderCompiler::SampleCallRecord& record, const SStageBinding& binding,
                        SamplingSite& site);
    [[nodiscard]] float ConstantBufferWord(uint32_t slot, uint32_t offset) const;
};

// The vertex shader's unit, inside the input assembler: it reads the fetched vertices and, four lanes wide, writes
// the shaded ones.
class CVertexShaderUnit final : public CShaderUnit {
public:
    ~CVertexShaderUnit() override;
    // Initializes for the vertex stage and attaches the two areas: 0 or 0x8007000E.
    [[nodiscard]] uint32_t InitializeWithAreas(uint32_t lanes, void* fetchedVertices, void* shadedVertices);
};

// What the software compute engine binds for a dispatch: the stage's binding, then its eight unordered-access views
// and their initial counter values (all ones keeps a view's counter).
constexpr uint32_t kKeepCounter = 0xFFFFFFFF;

struct SComputeBinding {
    SStageBinding Stage;
    CShaderResourceView* UnorderedViews[kShaderUnorderedAccessSlots];
    uint32_t InitialCounts[kShaderUnorderedAccessSlots];
};

// The compute shader's unit: one dispatcher thread runs each thread group on its own instance record.
class CSWCSShaderUnit final : public CShaderUnit {
public:
    ~CSWCSShaderUnit() override;

    // False for a null binding, or a shader without code. Otherwise binds the shader's program (its four-lane one
    // when it has one) and the unordered-access slots it declares, and returns true.
    bool SetShader(const SComputeBinding* binding);
    // Runs the bound program for one thread group on instance record `instance`, in the shaders' floating-point
    // mode.
    void RunThreadGroup(const uint32_t groupId[3], uint32_t instance);

    CSWCSShader* m_shader = nullptr;

private:
    [[nodiscard]] WGFShaderCompiler::ICodeContainer* Program() const;
};

} // namespace DUDI
