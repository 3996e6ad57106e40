#pragma once

#include "orrin3d/hardware/pipeline_state.h"
#include "orrin3d/shaders/shader.h"

namespace Orrin3D {

inline constexpr uint32_t kPixelOutputCount = 10; // The render targets, depth and coverage.

// How the colour reaches the render target. The last two are for the clear kernels, and force 16-wide dispatch.
enum class RenderTargetWriteMode : uint8_t { Normal, ReplicatedData, FastClear };

enum class PixelExecutionMode : uint8_t {
    Normal,
    AlwaysExecute, // The shader has side effects, so a failing depth test must not skip it.
    EarlyDepthStencil,
};

struct SRenderTargetOutput {
    uint32_t Target;
    uint32_t Register;
};

// The first comparison sample of a 2D texture, and the resources that the same opcode reads through its sampler.
struct SShadowSampling {
    ILOpcode Opcode;
    uint32_t Sampler;
    std::bitset<kShaderResourceCount> Resources = {};

    bool IsShadowResource(uint32_t resource) const { return resource < Resources.size() && Resources.test(resource); }
};

struct SPixelShaderDescription {
    // From the declarations.
    bool WritesDepth = false;
    bool WritesCoverageMask = false;
    ILComparison ConservativeDepth = ILComparison::None; // How the written depth relates to the rasterized one.
    bool UsesPosition = false;
    bool UsesSampleIndex = false;
    bool UsesInputCoverage = false;
    bool RunsPerSample = false;
    bool UsesLinearCentroid = false;
    bool UsesNoPerspectiveCentroid = false;
    // Inputs of these kinds take their interpolation from the pipeline state.
    bool HasColorFromState = false;
    bool HasFogFromState = false;
    bool HasTextureCoordinateFromState = false;
    RenderTargetWriteMode WriteMode = RenderTargetWriteMode::Normal;
    PixelExecutionMode ExecutionMode = PixelExecutionMode::Normal; // Set through CPixelShader::SetExecutionMode.
    uint32_t OwnerValue = 0; // The state layer's; shared by the copies and never read by the shader.

    // With the depth and stencil tests forced before the shader, what it writes to depth is ignored (Direct3D 11.3,
    // 16.12.1), so its kernels send none: Welk would otherwise test after them, with the written depth.
    bool SendsDepth() const { return WritesDepth && ExecutionMode != PixelExecutionMode::EarlyDepthStencil; }

    void SetPixelValue(uint32_t value) { OwnerValue = value; }
    uint32_t GetPixelValue() const { return OwnerValue; }

    // From the analysis.
    bool UsesDiscard = false;
    bool UsesCounters = false;
    bool WritesUnorderedAccessViews = false;
    bool UsesTexelOffsets = false;
    bool EvaluatesCentroids = false;
    bool QueriesRasterizer = false; // sampleinfo or samplepos of the rasterizer
    std::array<uint32_t, kShaderResourceCount> OffsetSampleCounts = {};
    std::optional<SShadowSampling> ShadowSampling;
    std::bitset<kPixelOutputCount> SaturatedOutputs; // Known to end within 0 to 1.

    // From Finalize.
    std::vector<SRenderTargetOutput> RenderTargetOutputs; // In register order.
    bool HasPrimitiveIdInput = false;
    uint32_t AttributeCount = 0;
    uint32_t ConstantInterpolationMask = 0; // By input, leaving out the sample index.
};

// A kernel that comes with its shader and is not compiled. The arrays of three are for 32, 16 and 8 pixels.
struct SOfflinePixelKernel {
    std::span<const uint8_t> Code; // Not owned.
    uint32_t BindingTableEntryCount = 0;
    std::array<bool, 6> BarycentricModes = {}; // Pixel, centroid and sample; with perspective, then without.
    std::array<bool, 3> IsPresent = {};
    std::array<uint32_t, 3> Sizes = {};
    std::array<uint32_t, 3> DispatchStartRegisters = {};
};

// The sampler state that a variant of a pixel shader does its shadow comparisons for, in its own code.
struct SComparisonSamplingKey {
    // Of a variant that is compiled before its function is known, and patched later.
    static constexpr auto kUnsetFunction = static_cast<CompareFunction>(8);

    bool IsValid = false;
    uint32_t Sampler = 0;
    CompareFunction Function = CompareFunction::Always;
    TextureFilter Filter = TextureFilter::Point;
    // The views compared are of normalised formats, whose range of [0, 1] the reference is taken into first.
    bool ClampsReference = false;

    bool operator==(const SComparisonSamplingKey&) const = default;
};

// The owner of a pixel shader's variants.
class IComparisonVariantSelector {
public:
    // Binds the variant that suits the bound sampler and resources.
    virtual bool SelectComparisonVariant() = 0;

protected:
    ~IComparisonVariantSelector() = default;
};

class CPixelShader final : public CShader {
public:
    static Status Create(ShaderLevel level, Plinth::CRef<CPixelShader>& shader) { return Make(shader, level); }
    explicit CPixelShader(ShaderLevel level);
    CPixelShader(const CPixelShader& source);

    SPixelShaderDescription& Description() { return *m_Description; }
    const SPixelShaderDescription& Description() const { return *m_Description; }

    Plinth::CRef<CShader> Clone() const override { return CreateUncheckedCopy(); }
    // A copy even of a finalized program; null without memory.
    Plinth::CRef<CPixelShader> CreateUncheckedCopy() const { return Plinth::MakeRef<CPixelShader>(*this); }

    // A system value that pixels do not have declares nothing.
    void DeclarePixelInput(uint32_t number, SystemValue value, ComponentMask mask, InterpolationMode mode);
    void DeclareInput(uint32_t number, SystemValue value, ComponentMask mask) override;
    void DeclareOutput(uint32_t number, SystemValue value, uint32_t index, ComponentMask mask) override;
    // Makes the rasterized depth an input.
    void AddPositionZInput();
    // Early depth and stencil stay as asked; otherwise a shader that writes views must run for every pixel.
    void SetExecutionMode(PixelExecutionMode mode);
    Status Finalize() override;

    // For the object's owner, which keeps a word and a flag with each object; neither passes to a copy.
    void SetKernelWord(uint64_t word) { m_KernelWord = word; }
    uint64_t GetKernelWord() const { return m_KernelWord; }
    void SetPixelFlag() { m_PixelFlag = true; }
    bool GetPixelFlag() const { return m_PixelFlag; }

    // The resource that is sampled with texel offsets most often, if that is often enough to prepare for.
    std::optional<uint32_t> GetMostOffsetSampledResource() const;

    std::optional<SOfflinePixelKernel> OfflineKernel;

    // Neither passes to a copy.
    IComparisonVariantSelector* VariantSelector = nullptr;
    bool IsComparisonVariant = false;

private:
    void OwnStageDescription() override { OwnCopy(m_Description); }
    void AnalyzeInstruction(const SDecodedILInstruction& instruction) override;
    // The pixel facts are known only for the levels up to shader model 5.0.
    Status FinishAnalysis() override;
    void NoteInputUse(SystemValue value, ComponentMask mask, InterpolationMode mode);
    void NoteShadowSample(const SDecodedILInstruction& instruction);
    void NoteOutputWrite(const SDecodedILInstruction& instruction, const SILDestination& output);
    void ListRenderTargetOutputs();
    void CountAttributes();

    std::shared_ptr<SPixelShaderDescription> m_Description;
    uint64_t m_KernelWord = 0;
    bool m_PixelFlag = false;
};

} // namespace Orrin3D
