// The pipeline's shader objects: what the analysis of a program found (declared slots, sampling forms, system
// values, the geometry shader's emit pattern), the code the CPU compiler produced for one lane and for the lane
// count, and the routines generated to move vertices between the stages.
#pragma once

#include "dudi/objects/element_declaration.h"
#include "encoder/jit_code_block.h"
#include "platform/ddi/shaders.h"

#include <cstdint>
#include <shared_mutex>

namespace WGFShaderCompiler {
class ICodeContainer;
}

namespace DUDI {

struct DecodedInstruction;

class CFetchProgram;
class CCopyCodeGenerator;
struct SLaneRoutine;
struct SBroadcastTargets;

constexpr uint32_t kShaderResourceSlots = 128;
constexpr uint32_t kShaderSamplerSlots = 16;
constexpr uint32_t kShaderConstantBufferSlots = 15;
constexpr uint32_t kShaderUnorderedAccessSlots = 8;
// The resource dimensions of the program's declarations that the sampler-usage table and sampler code tell apart.
constexpr uint32_t kDimensionTexture1D = 2;
constexpr uint32_t kDimensionTexture2D = 3;
// Sample kinds and dimension classes of the sampler-usage table.
constexpr uint32_t kSampleKinds = 3;            // sample_l, sample_d, sample
constexpr uint32_t kSampleDimensionClasses = 2; // one-dimensional, two-dimensional

// A register-copy routine and its entry.
struct SCopyRoutine {
    WGFShaderCompilerEncoder::JitCodeBlock Code;
    uint64_t Entry = 0;
};

// The routines a stage-linkage generator made: the current block (initially the embedded one) and up to seven more.
class CCodeBlockSet {
public:
    CCodeBlockSet() = default;
    ~CCodeBlockSet();
    CCodeBlockSet(const CCodeBlockSet&) = delete;
    CCodeBlockSet& operator=(const CCodeBlockSet&) = delete;

    // The single routine of a set: its current block, whose code is the routine's entry.
    [[nodiscard]] SLaneRoutine Routine();
    // The four lanes' blocks of a broadcast set: the current block, then the set's first three further blocks.
    [[nodiscard]] SBroadcastTargets BroadcastTargets();
    // Takes back the blocks that a broadcast generation made.
    void KeepBroadcastBlocks(const SBroadcastTargets& targets);
    // The routine's entry (lane 0 of a broadcast set), or 0 when nothing was generated.
    [[nodiscard]] uint64_t Entry(uint32_t lane = 0) const;

    WGFShaderCompilerEncoder::JitCodeBlock* m_Current = &m_Embedded;
    WGFShaderCompilerEncoder::JitCodeBlock* m_Blocks[7] = {}; // owned
    WGFShaderCompilerEncoder::JitCodeBlock m_Embedded;
    uint8_t m_GeneratorData[64] = {};
};

class CShader {
public:
    CShader() = default;
    virtual ~CShader();
    CShader(const CShader&) = delete;
    CShader& operator=(const CShader&) = delete;

    // Records the program's facts; every derived class runs its base's version first.
    virtual void AnalyzeInstructions(const DecodedInstruction* records, uint32_t count);
    // The lane count for the lane-parallel program: 1, or the process lane count.
    virtual uint32_t GetLaneWidth() const;

    uint8_t m_UsesResources = 0;
    WGFShaderCompiler::ICodeContainer* m_OneLaneProgram = nullptr; // owned
    WGFShaderCompiler::ICodeContainer* m_LaneProgram = nullptr;    // owned
    uint8_t m_Compiled = 0;
    uint8_t m_ResourceSlotDeclared[kShaderResourceSlots] = {};
    uint32_t m_ResourceDimensions[kShaderResourceSlots] = {};
    // Byte 6s + 2k + d: sampler s is used with sample kind k in dimension class d.
    uint8_t m_SamplerUsage[kShaderSamplerSlots][kSampleKinds][kSampleDimensionClasses] = {};
    uint8_t m_ConstantBufferDeclared[kShaderConstantBufferSlots] = {};
    uint8_t m_DynamicConstantBufferIndex = 0;
    uint8_t m_DynamicResourceIndex = 0;
    uint8_t m_DynamicSamplerIndex = 0;
    uint32_t m_ResourceSlotCount = 0;
    uint8_t m_UnorderedAccessDeclared[kShaderUnorderedAccessSlots] = {};
};

// A compute shader.
class CSWCSShader : public CShader {
public:
    void AnalyzeInstructions(const DecodedInstruction* records, uint32_t count) override;
    uint32_t GetLaneWidth() const override;

    uint32_t m_ThreadCount = 0; // x y z of the thread-group declaration
};

// A shader of the geometry stages, and the pixel shader whose inputs the output packs.
class CSWGPShader : public CShader {
public:
    void AnalyzeInstructions(const DecodedInstruction* records, uint32_t count) override;

    // The routine that packs the header and the position of one vertex for the graphics processor: from the vertex
    // record's header, or from the shader's position output. 0 or a failure code.
    [[nodiscard]] uint32_t BuildOutputHeaderCopy(bool fromOutput);
    // For a pixel shader: the routine that packs the registers it reads, into the header-position target, and, when
    // it reads the primitive id, a second that takes the id from the register where the pipeline supplies it.
    [[nodiscard]] uint32_t BuildPixelInputCopy();

    SElementDeclaration m_InputDeclaration = {};
    SElementDeclaration m_OutputDeclaration = {};
    uint8_t m_UsesPrimitiveId = 0;
    SCopyRoutine m_HeaderPositionCopy;
    uint32_t m_HeaderPositionCopySize = 0;
    SCopyRoutine m_OutputPositionCopy;
    uint32_t m_OutputPositionCopySize = 0;
    SCopyRoutine m_SuppliedIdInputCopy;
    CCodeBlockSet m_OutputLinkage;

private:
    [[nodiscard]] uint32_t BuildPixelCopy(bool suppliedId, SCopyRoutine& routine, uint32_t& size);
};

constexpr uint32_t kFetchCacheEntries = 10;

struct SFetchCacheEntry {
    uint64_t LayoutIdentity;
    CFetchProgram* Program; // owned
};

class CVertexShader final : public CSWGPShader {
public:
    ~CVertexShader() override;

    uint32_t m_FetchCacheCount = 0;
    SFetchCacheEntry m_FetchCache[kFetchCacheEntries] = {};
    std::shared_mutex m_FetchCacheLock;
};

// Tessellation-factor system values 11 to 22.
constexpr uint32_t kFirstTessFactorName = 11;
constexpr uint32_t kTessFactorNames = 12;

class CHullShader final : public CSWGPShader {
public:
    void AnalyzeInstructions(const DecodedInstruction* records, uint32_t count) override;
    // Whether the program declares a tessellator that the pipeline has, and patches of 1 to 32 control points in
    // and 0 to 32 out: the tessellation unit is set up from these alone.
    [[nodiscard]] bool DeclaresATessellator() const;

    CCodeBlockSet m_InputLinkage;
    CCodeBlockSet m_ControlPointRoutines;
    uint32_t m_InputControlPointCount = 0;
    uint32_t m_OutputControlPointCount = 0;
    uint32_t m_Domain = 0;
    uint32_t m_Partitioning = 0;
    uint32_t m_OutputPrimitive = 0;
    float m_MaxTessFactor = 0;
    uint32_t m_HasControlPointPhase = 0;
    // Output register x 4 + component of each factor; 0 when not declared.
    uint32_t m_TessFactorLocations[kTessFactorNames] = {};
};

class CDomainShader final : public CSWGPShader {
public:
    void AnalyzeInstructions(const DecodedInstruction* records, uint32_t count) override;
    // Whether the program takes patches of 1 to 32 control points.
    [[nodiscard]] bool DeclaresItsPatch() const;

    SElementDeclaration m_PatchConstantDeclaration = {};
    uint32_t m_InputControlPointCount = 0;
    CCodeBlockSet m_ControlPointInputLinkage;
    CCodeBlockSet m_PatchConstantInputLinkage;
    CCodeBlockSet m_InputGathering;
    CCodeBlockSet m_PointRoutines;
};

class CGeometryShader : public CSWGPShader {
public:
    void AnalyzeInstructions(const DecodedInstruction* records, uint32_t count) override;
    // Whether the program declares an input primitive and an output topology that the pipeline has: its units are
    // chosen by these alone.
    [[nodiscard]] bool DeclaresItsPrimitives() const;
    // 1 when the program's emit pattern keeps it off the lane-parallel path.
    uint32_t GetLaneWidth() const override;
    uint32_t GetProgramWidth() const { return GetLaneWidth(); }
    // The lane-parallel program's linkage: the output scatter, the input gathering of one lane and the per-primitive
    // gather, with a pooled linkage generator. 0 at once without a lane-parallel program; else the first failure.
    [[nodiscard]] uint32_t BuildLinkage();
    // Vertices of one input primitive, by the declared input primitive; 0 for an undeclared one.
    [[nodiscard]] uint32_t InputPrimitiveVertexCount() const;

    uint32_t m_OutputTopology = 0;
    uint32_t m_InputPrimitive = 0;
    uint32_t m_MaxOutputVertexCount = 0;
    CCodeBlockSet m_InputGathering;
    CCodeBlockSet m_PrimitiveRoutines;
    uint8_t m_SimpleProgram = 1;
    uint32_t m_EmitsOutsideLoops = 0;
    uint32_t m_EmitsInsideLoops = 0;
    uint32_t m_CutsInsideConditionals = 0;
    uint32_t m_EmitsInsideConditionals = 0;
    uint8_t m_DynamicInputIndex = 0;
    uint8_t m_CutBeforeEnd = 0;
    uint8_t m_UsesStreamInstructions = 0;
    uint32_t m_InstanceCount = 1;
    // Set by the analysis when the program declares an instance count, emits or cuts inside a loop, or returns
    // conditionally before an emit: such a program runs one lane at a time.
    uint8_t m_NeedsOneLane = 0;
};

struct SStreamWriter {
    SCopyRoutine pfnWriteVertex;
    uint32_t Reserved = 0;
};

constexpr uint32_t kStreamCount = 4;
constexpr uint32_t kNoRasterizedStream = 0xFFFFFFFF;
// A declaration entry whose register is this only leaves room in its buffer.
constexpr uint32_t kStreamOutputGap = 0xFFFFFFFF;

// One entry of a stream-output declaration, as the runtime gives it.
using SStreamOutputEntry = D3D11DDIARG_STREAM_OUTPUT_DECLARATION_ENTRY;

struct SStreamOutputDeclaration {
    const SStreamOutputEntry* Entries;
    uint32_t EntryCount;
    const uint32_t* Strides; // bytes, one a buffer from buffer 0
    uint32_t StrideCount;
};

// The stream-output part of a geometry shader: one vertex writer per stream and what the declaration names.
class CStreamOutput {
public:
    CStreamOutput() = default;
    virtual ~CStreamOutput() = default;

    // Sets the buffer strides (the given ones, or what the entries add up to) and generates one vertex writer per
    // stream that names a buffer: 0, 0x80070057 for a stream with more entries than a routine can copy, or the
    // generator's failure.
    [[nodiscard]] uint32_t BuildStreamWriters(CCopyCodeGenerator& generator,
                                              const SStreamOutputDeclaration& declaration);

    SStreamWriter m_streams[kStreamCount];
    uint32_t m_bufferStrides[kStreamCount] = {};
    uint8_t m_bufferUsed[kStreamCount] = {};
    uint8_t m_streamActive[kStreamCount] = {};
    uint8_t m_streamBufferMask[kStreamCount] = {};
    uint32_t m_singleStream = 1;
    uint32_t m_hasOutput = 0;
    uint32_t m_rasterizedStream = 0;
};

class CShaderWithStreamOutput final : public CGeometryShader, public CStreamOutput {};

} // namespace DUDI
