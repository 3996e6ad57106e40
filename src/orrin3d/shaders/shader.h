// The hardware layer's shader object. Its life: created, declared and filled with IL; analysed; cut into functions
// and rewritten by the shader compiler; finalized; read by the kernel programs.
//
// Create and the copies report a lack of memory; everything else throws std::bad_alloc, so whoever builds a shader
// does it inside CatchOutOfMemory.
#pragma once

#include "orrin3d/hardware/shader_stage.h"
#include "orrin3d/shaders/cache_data.h"
#include "orrin3d/shaders/constant_buffer_map.h"
#include "orrin3d/shaders/declarations.h"
#include "orrin3d/shaders/function.h"
#include "orrin3d/shaders/linkage.h"
#include "plinth/object.h"

#include <bitset>
#include <compare>

namespace Orrin3D {

inline constexpr uint32_t kShaderResourceCount = 128;
inline constexpr uint32_t kShaderUavCount = 8;
inline constexpr uint32_t kShaderSamplerCount = 16;
inline constexpr uint32_t kShaderConstantBufferCount = 16;
inline constexpr uint32_t kShaderRegisterCount = 32; // Of the inputs and outputs of most stages.
inline constexpr uint32_t kShaderTemporaryCount = 4096;

// A sampler of the program and a view that it samples through it.
struct SSampledPair {
    uint32_t Sampler = 0;
    uint32_t Resource = 0;

    auto operator<=>(const SSampledPair&) const = default;
};

// A resource register that reads the view in another one.
struct SMeasuringView {
    uint32_t Register = 0;
    uint32_t View = 0;
};

// What a whole shader binds. The phases of a hull shader share it with their hull shader.
struct SShaderBindings {
    SShaderBindings(uint32_t inputCount, uint32_t outputCount)
        : InputSignature(inputCount), OutputSignature(outputCount)
    {
    }

    CShaderResourceDecl Resources{kShaderResourceCount};
    CShaderResourceDecl UnorderedAccessViews{kShaderUavCount};
    CShaderResourceDecl DefaultResource{1}; // The buffer that a traced kernel writes to.
    CShaderFiniteDecl Samplers{kShaderSamplerCount};
    // Where the compiler gave each pair of a sampler and a view that the program samples a hardware sampler of its
    // own, the first SampledPairCount entries name the pair of each hardware sampler; otherwise hardware sampler s is
    // the program's sampler s.
    std::array<SSampledPair, kShaderSamplerCount> SampledPairs = {};
    uint32_t SampledPairCount = 0;
    // Where the compiler gave the size and level-of-detail queries of a view that the program also samples a resource
    // register of their own, the first MeasuringViewCount entries name each such register and the view that it
    // stands for.
    std::array<SMeasuringView, kShaderResourceCount> MeasuringViews = {};
    uint32_t MeasuringViewCount = 0;
    CShaderFiniteDecl ConstantBuffers{kShaderConstantBufferCount};
    CShaderFiniteDecl InternalRegisters{kInternalRegisterCount};
    CShaderConstantBufferMap ConstantBufferMap;
    CShaderRegisterDecl InputSignature;
    CShaderRegisterDecl OutputSignature;
    CShaderLinkage Linkage;
    bool UsesCycleCounter = false;
};

// What AnalyzeInstructions finds in the program.
struct SShaderAnalysis {
    using SamplerSet = std::bitset<kShaderSamplerCount>;

    bool HasFlowControl = false; // Other than Ret.
    bool HasCalls = false;
    // Where the walk stands: the ifs and switches open, the loops open, and whether it is past a Label and before
    // the Ret or RetC that ends the subroutine.
    uint32_t ConditionalDepth = 0;
    uint32_t LoopDepth = 0;
    bool InSubroutine = false;
    bool HasPredicates = false;
    bool LoadsRawOrStructured = false;
    bool HasTemporaryArrayElements = false;

    // Which operands have a relative index.
    bool IndexesTemporaries = false;
    bool IndexesInputVertices = false;
    bool IndexesResources = false;
    bool IndexesSamplers = false;
    bool IndexesConstantBuffers = false; // The slot, not the element.

    SamplerSet NonCubeSamplers;
    SamplerSet CubeSamplers;
    SamplerSet PlainSamplers;
    SamplerSet ComparisonSamplers;
    SamplerSet ExplicitLevelSamplers; // Used with a level or a bias.
    // The resources that each sampler samples. Where either is taken by a relative index, see the Indexes flags.
    std::array<std::bitset<kShaderResourceCount>, kShaderSamplerCount> SampledResources;
    // The resources whose size or level of detail the shader asks for (resinfo, lod).
    std::bitset<kShaderResourceCount> MeasuredResources;
};

// What the shader compiler's passes leave for later passes and for the kernel programs.
struct SShaderPassResults {
    bool EarlyDiscard = false;
    uint32_t EarlyDiscardCount = 0;
    bool CallDepthLimited = false;
    // Through the binding table, where constant promotion left a read in place. Until the pass has looked, every
    // shader is taken to.
    bool ReadsConstantBuffers = true;
    std::optional<uint32_t> ExtendedFormLimitRegister;
};

// The optional features of the processor that a program says it needs.
struct SShaderFeatures {
    bool DoublePrecision = false;
    bool RawAndStructuredBuffers = false; // Below shader model 5.

    // Whether a program that needs `needed` can run where these are present.
    constexpr bool Cover(const SShaderFeatures& needed) const
    {
        return (DoublePrecision || !needed.DoublePrecision) &&
               (RawAndStructuredBuffers || !needed.RawAndStructuredBuffers);
    }
};

// One program with its own registers. A shader shares it with its copies.
struct SShaderDeclarations {
    SShaderDeclarations(uint32_t inputCount, uint32_t outputCount) : Inputs(inputCount), Outputs(outputCount) {}

    CShaderInputDecl Inputs;
    CShaderOutputDecl Outputs;
    CShaderDecl Temporaries;
    CShaderIndexedTemporaryArrayDecl TemporaryArrays{kShaderTemporaryCount};
    bool UsesPrimitiveId = false;
    bool WritesClipOrCullDistance = false;
    bool WritesRenderTargetArrayIndex = false;
    bool WritesViewportIndex = false;
    SShaderFeatures NeededFeatures;
    // Without the program's leave, float operations run as written: a rewrite into what is symbolically equal may
    // give another result of an infinity, a NaN, a signed zero or a denormal (Direct3D 11.3, 22.3.2). An instruction
    // that asks to stay precise keeps the whole program as written.
    bool RefactoringAllowed = false;
    bool HasPreciseInstruction = false;

    bool MayRefactor() const { return RefactoringAllowed && !HasPreciseInstruction; }

    CShaderInstructionList InstructionList; // As it was appended; the passes work on the functions.
    CShaderFunctionsMap MainFunctions;      // The entry function first.
    CShaderFunctionsMap FunctionBodies;

    SShaderAnalysis Analysis;
    SShaderPassResults PassResults;
    bool PassesDone = false; // Set once Finalize succeeds; the passes leave such a program alone.
};

class CShader : public Plinth::CObject<CAllocator>, public IILSink {
public:
    ShaderStage GetStage() const { return m_Stage; }
    ShaderLevel GetLevel() const { return m_Level; }
    SShaderDeclarations& Declarations() { return *m_Declarations; }
    const SShaderDeclarations& Declarations() const { return *m_Declarations; }
    SShaderBindings& Bindings() { return *m_Bindings; }
    const SShaderBindings& Bindings() const { return *m_Bindings; }

    // Another object for the same program, with a kernel of its own; null without memory.
    virtual Plinth::CRef<CShader> Clone() const = 0;
    // Another object with a copy of the program as it stands, for a kernel made for one set of class instances: what
    // the passes and the kernel's compile write (the program, its bindings with the interface call records, the
    // stage's description) is the copy's alone, so that every such copy starts from the program as translated. Null
    // once the program is finalized, or without memory.
    Plinth::CRef<CShader> CloneIfShareable() const;

    // A register past a declaration's capacity is ignored; an instruction that names it then fails the analysis.
    virtual void DeclareInput(uint32_t number, SystemValue value, ComponentMask mask);
    virtual void DeclareOutput(uint32_t number, SystemValue value, uint32_t index, ComponentMask mask);
    virtual void DeclareInputRange(uint32_t first, uint32_t last);
    virtual void DeclareOutputRange(uint32_t first, uint32_t last);
    virtual void DeclareTemporaries(uint32_t count);
    virtual void DeclareIndexedTemporaryArray(uint32_t array, uint32_t registerCount);
    virtual void DeclarePrimitiveId() { Declarations().UsesPrimitiveId = true; }
    void DeclareTemporary(uint32_t number) { Declarations().Temporaries.Declare(number); }
    // Declares the temporary after the highest one.
    uint32_t DeclareNewTemporary();
    void DeclareResource(uint32_t number, ResourceDimension dimension, ResourceReturnType type);
    void DeclareTypedUnorderedAccessView(uint32_t number, ResourceDimension dimension, ResourceReturnType type,
                                         bool isGloballyCoherent = false);
    void DeclareRawResource(uint32_t number) { Bindings().Resources.Declare(number, SShaderResourceDeclType::Raw()); }
    void DeclareStructuredResource(uint32_t number, uint32_t stride);
    void DeclareRawUnorderedAccessView(uint32_t number, bool isGloballyCoherent = false);
    void DeclareStructuredUnorderedAccessView(uint32_t number, uint32_t stride, bool isGloballyCoherent = false);
    void DeclareDefaultStructuredResource();
    // The signatures that the runtime gives with a hull or domain shader, declared before its program is translated.
    void DeclareInputSignatureRegister(uint32_t number, SystemValue value, ComponentMask mask)
    {
        Bindings().InputSignature.DeclareComponents(number, value, mask);
    }
    void DeclareOutputSignatureRegister(uint32_t number, SystemValue value, ComponentMask mask)
    {
        Bindings().OutputSignature.DeclareComponents(number, value, mask);
    }
    // A register that the kernel program fills with constant-buffer data before the program runs.
    void DeclareInternalRegister(uint32_t number) { Bindings().InternalRegisters.Declare(number); }
    void UndeclareIndexedTemporaryArray(uint32_t array) { Declarations().TemporaryArrays.Undeclare(array); }
    // Whether the array lives in registers rather than in scratch memory; nothing for an undeclared array.
    void SetIndexedTemporaryArrayFlag(uint32_t array, bool keepInRegisters);
    void EnableCycleCounter() { Bindings().UsesCycleCounter = true; }
    void DeclareNeededFeatures(const SShaderFeatures& features) { Declarations().NeededFeatures = features; }
    void DeclareSampler(uint32_t slot) { Bindings().Samplers.Declare(slot); }
    void DeclareConstantBuffer(uint32_t slot) { Bindings().ConstantBuffers.Declare(slot); }

    Status AppendInstruction(const SDecodedILInstruction& instruction) override;
    bool IsProgramEmpty() const { return Declarations().InstructionList.IsEmpty(); }
    // Replaces the program as it was appended, as a pass that rewrites the whole of it does.
    void SetInstructionList(CShaderInstructionList list) { Declarations().InstructionList = std::move(list); }
    // Frees the appended program once nothing reads it any more.
    void ReleaseInstructionList() { Declarations().InstructionList = CShaderInstructionList(); }
    // Of an operand of `instruction` that names a resource, a view or shared memory.
    ResourceDimension GetResourceDimension(const SDecodedILInstruction& instruction, const SILRegister& resource) const;
    // The declarations of Resource, UnorderedAccessView, SharedMemory or ThreadMemory registers; null if there are
    // none.
    virtual const CShaderResourceDecl* GetResourceDeclaration(ILRegisterType type) const;

    // Records what the program uses, and fails when it breaks its level, its declarations or its block structure.
    virtual Status AnalyzeInstructions();
    // Fails when the instruction is illegal for this shader's level or declarations.
    [[nodiscard]] Status ValidateInstruction(const SDecodedILInstruction& instruction) const;
    // Derives what the kernel programs read, once the passes have run.
    virtual Status Finalize();

    Status RegisterFunction(std::unique_ptr<CShaderFunction> function);
    // A function for the body and one for each of its aliases.
    Status CreateLabelFunctions(uint32_t body, std::vector<std::unique_ptr<CShaderFunction>>& functions) const;
    // The main functions, then the function bodies.
    std::vector<CShaderFunction*> GetFunctions() const;
    // Null until the program has been cut into functions.
    CShaderFunction* GetMainFunction() const;
    // A label that no main function has.
    uint32_t GetFunctionNumberLimit() const;

    void ComputeHash();
    void SetProgramHash(uint64_t hash) { m_ProgramHash = hash; }
    uint64_t GetProgramHash() const { return m_ProgramHash; } // 0 unless it was computed or set.
    // The 32-bit hash by which the state processor knows a program: the low half of the program hash.
    uint32_t GetContentHash() const { return static_cast<uint32_t>(m_ProgramHash); }
    // A value that whoever created the object keeps with it.
    void SetOwnerWord(uint32_t word) { m_OwnerWord = word; }
    uint32_t GetOwnerWord() const { return m_OwnerWord; }

    // The state processor's: the cache entry of this object's kernel, and whether that kernel is to trace itself.
    Plinth::CRef<CPublicStateCacheData> KernelEntry;
    bool IsTraced = false;

protected:
    CShader(ShaderStage stage, ShaderLevel level, uint32_t inputCount, uint32_t outputCount,
            std::shared_ptr<SShaderBindings> bindings = nullptr);
    CShader(const CShader&) = default;

    template <typename TShader, typename... TArguments>
    static Status Make(Plinth::CRef<TShader>& shader, TArguments&&... arguments)
    {
        shader.Reset();
        RETURN_IF_FAILED(
            CatchOutOfMemory([&] { shader = Plinth::MakeRef<TShader>(std::forward<TArguments>(arguments)...); }));
        return shader ? Status::Success : Status::OutOfMemory;
    }

    const std::shared_ptr<SShaderBindings>& ShareBindings() const { return m_Bindings; }
    void SetBindings(std::shared_ptr<SShaderBindings> bindings) { m_Bindings = std::move(bindings); }
    // Gives this object a copy of the program that it shared with the object it was copied from; it may throw
    // std::bad_alloc.
    void OwnDeclarations() { OwnCopy(m_Declarations); }
    // The same for the stage's description, where it has one that the passes or the kernel's compile write.
    virtual void OwnStageDescription() {}
    template <typename T>
    static void OwnCopy(std::shared_ptr<T>& shared)
    {
        shared = std::make_shared<T>(*shared);
    }

    virtual void AnalyzeInstruction(const SDecodedILInstruction& instruction);
    virtual Status FinishAnalysis() { return Status::Success; }
    // For the register types that only some stages have.
    virtual bool IsStageRegisterDeclared(const SILRegister&) const { return false; }
    bool IsDeclaredIn(const CShaderRegisterDecl& declaration, const SILRegister& operand) const;

private:
    // Takes again from the declarations what the passes may have changed.
    [[nodiscard]] Status FinalizeDeclarations();
    void AnalyzeSampling(const SDecodedILInstruction& instruction);
    void AnalyzeOperand(const SILRegister& operand);
    bool IsLegal(const SILRegister& operand) const;
    bool IsLegalDestination(const SILRegister& operand) const;
    bool IsLegalTemporary(const SILRegister& operand) const;

    ShaderStage m_Stage;
    ShaderLevel m_Level;
    std::shared_ptr<SShaderDeclarations> m_Declarations;
    std::shared_ptr<SShaderBindings> m_Bindings;
    uint64_t m_ProgramHash = 0;
    uint32_t m_OwnerWord = 0;
};

// Whether the program reads the view in `slot` through samples and through no size or level-of-detail query, which
// see the view's own levels, other than through a register of their own.
bool SamplesOnly(const CShader& shader, uint32_t slot);

} // namespace Orrin3D
