#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// The remarks list the first sources, of one value each; a parameter is channel x of its source. The run-time numbers
// of resource and sampler follow, if there are any, and last comes the header (n), a copy of the thread's first
// register. Destination 0 (n) is the response; after Welk the payload block follows as a fixed destination.
enum class ParallelSampleOp : uint8_t {
    LOAD_L,          // address with the level in w
    SAMPLE_L,        // address with the level in w
    SAMPLE_PL,       // address, level
    SAMPLE_C_LZ,     // address, reference
    SAMPLE_G,        // address, x gradient, y gradient
    SAMPLE_PLC,      // address, reference, level
    RESINFO_UINT,    // level
    LOAD2DMS,        // address, sample index; after Welk also the result of LD_MCS
    SAMPLEINFO_UINT, // none
    SAMPLE_LC,       // address with the level in w, reference
    GATHER4,         // address

    // Not on Welk.
    GATHER4_C,    // address, reference
    GATHER4_PO,   // address, offsets in x and y
    GATHER4_PO_C, // address, offsets, reference
    SAMPLE_G_C,   // address, x gradient, y gradient, reference
    LD_MCS,       // address

    // 4 n = address, header (1). Stands for a group of LOAD_L and has no native form.
    LOAD_L_SIMD8,
};

constexpr LIRKind KindOf(ParallelSampleOp)
{
    return LIRKind::ParallelSample;
}

struct SParallelSampleShape {
    uint32_t AddressComponents = 0; // with the array index
    bool IsArray = false;
    // After Welk a source may be added to the resource number, and one, shifted left by 8, to the sampler number.
    bool DynamicResource = false;
    bool DynamicSampler = false;
};

// One sampler message of channel-parallel code. The modifiers of a sample's address do not apply to the level that
// the decomposer put in its w; those of a load's address apply to its w, which is the program's own.
class COrvCPSampleInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ParallelSample;

    COrvCPSampleInstruction(CLIRContext& context, ParallelSampleOp opcode, uint32_t execWidth, uint32_t components,
                            const SParallelSampleShape& shape);

    ParallelSampleOp GetOpcode() const { return OpcodeAs<ParallelSampleOp>(); }
    // Without the run-time numbers that the generation or the opcode has no use for.
    const SParallelSampleShape& GetShape() const { return m_Shape; }
    uint32_t GetResourceSource() const { return GetSamplerSource() - m_Shape.DynamicSampler; }
    uint32_t GetSamplerSource() const { return GetHeaderSource() - 1; }
    uint32_t GetHeaderSource() const { return GetExplicitSourceCount() - 1; }

    // A number that the descriptor has no room for is ignored.
    void SetResource(uint32_t resource) { m_Resource = resource < 256 ? resource : m_Resource; }
    void SetSampler(uint32_t sampler) { m_Sampler = sampler < 16 ? sampler : m_Sampler; }
    uint32_t GetResource() const { return m_Resource; }
    uint32_t GetSampler() const { return m_Sampler; }
    // Four bits of each count.
    void SetTexelOffsets(int32_t u, int32_t v, int32_t r);
    bool HasTexelOffsets() const { return m_TexelOffsets != 0; }
    // Ignored on Welk, which gathers x.
    void SetGatherChannel(uint32_t channel);
    // Dword 2 of the header, if it has to be set.
    std::optional<uint32_t> GetHeaderControls() const;

    std::string_view GetName() const override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override { return GetDestinationCount() > 1; }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    ValueNumber GetPayloadValue() const override;
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override;
    bool HasAlternateEmission() const override { return m_Shape.DynamicResource || m_Shape.DynamicSampler; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    SParallelSampleShape m_Shape;
    uint32_t m_Resource = 0;
    uint32_t m_Sampler = 0;
    uint32_t m_TexelOffsets = 0;
    std::optional<uint32_t> m_GatherChannel;
};

LIRPtr<COrvCPSampleInstruction> CreateCPSampleInstruction(CLIRContext& context, ParallelSampleOp opcode,
                                                          uint32_t execWidth, uint32_t components,
                                                          const SParallelSampleShape& shape = {});

} // namespace Orrin3D
