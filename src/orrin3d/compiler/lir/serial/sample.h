#pragma once

#include "orrin3d/compiler/lir/instruction.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

#include <vector>

namespace Orrin3D {

// What a slot of a sampler message holds. An array index is the address component after the last coordinate.
enum class SampleParameter : uint8_t {
    // clang-format off
    U, V, R, CubeIndex,
    DuDx, DuDy, DvDx, DvDy, DrDx, DrDy,
    // clang-format on
    Level, // or bias
    Reference,
    SampleIndex,
    ControlData, // the result of LD_MCS
    OffsetU,
    OffsetV,
};
constexpr uint32_t kSampleParameterCount = static_cast<uint32_t>(SampleParameter::OffsetV) + 1;

constexpr SampleParameter AddressParameter(uint32_t component)
{
    return static_cast<SampleParameter>(component);
}

// Direction 0 is along x, and 1 along y.
constexpr SampleParameter GradientParameter(uint32_t axis, uint32_t direction)
{
    return static_cast<SampleParameter>(static_cast<uint32_t>(SampleParameter::DuDx) + 2 * axis + direction);
}

// A texture's unordered-access view answers size queries through an entry of its own.
enum class SampledSurface : uint8_t { Resource, UnorderedAccessView, UnorderedAccessViewSize };

// All that a sampler message says besides its parameters.
struct SSerialSampleControls {
    uint32_t AddressComponents = 0; // with the array index; 0 for a query
    bool IsArray = false;
    std::array<int32_t, 3> TexelOffsets = {}; // four bits of each count
    // The response has all channels whatever this says. Fewer ask for a header, so that liveness can drop some.
    ComponentMask RequestedChannels = kMaskXYZW;
    uint32_t Resource = 0;
    uint32_t Sampler = 0;

    // The rest is ignored on Welk.
    SampledSurface Surface = SampledSurface::Resource;
    std::optional<uint32_t> GatherChannel = {};
    bool DynamicResource = false; // a source is added to the resource number
    bool DynamicSampler = false;  // and one, shifted left by 8, to the sampler number
};

// One sampler message of a pixel or compute program, for all generations.
//
// The sources are the parameters (n each; see GetParameter), the run-time numbers of resource and sampler (1 each) if
// there are any, and the thread's header (1) if UsesMessageRegisters(). Any parameter may be a literal. Destination 0
// is the response: four channels of n, for SAMPLE_KILLPIX also the mask of survivors, and for SCALAR_RESINFO_UINT one
// register with the four sizes. After Welk the payload block follows as a fixed destination.
class COrvCSSampleInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::SerialSample;

    COrvCSSampleInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                            const SSerialSampleControls& controls);

    SerialOp GetOpcode() const { return OpcodeAs<SerialOp>(); }
    const SSerialSampleControls& GetControls() const { return m_Controls; }
    ComponentMask GetChannelMask() const { return m_ChannelMask; }
    uint32_t GetRegisterCount() const { return GetExecWidth() / 8; } // of a parameter or a channel

    uint32_t GetParameterCount() const { return m_Slots.size(); }
    SampleParameter GetParameter(uint32_t source) const;
    bool IsIntegerParameter(uint32_t source) const;
    uint32_t GetResourceSource() const { return GetParameterCount(); }
    uint32_t GetSamplerSource() const { return GetResourceSource() + m_Controls.DynamicResource; }
    uint32_t GetHeaderSource() const { return GetSamplerSource() + m_Controls.DynamicSampler; }

    std::string_view GetName() const override;
    bool IsSourceUnused(uint32_t i, uint32_t component) const override;
    void UpdateSourceLiveness(const CValueSet& liveRegisters, const CValueSet& liveFlags) override;
    void UpdateValueTables(const CValueSet& liveRegisters, const CValueSet& liveFlags,
                           COrvSSAMappingTable& table) override;
    bool IsDeadCodeCandidate() const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override { return !GetContext().IsWelk() && !Flags().NoMask; }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    std::optional<uint32_t> FindMessageSlot(uint32_t position) const override;
    ValueNumber GetPayloadValue() const override;
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override;
    bool HasAlternateEmission() const override { return m_Controls.DynamicResource || m_Controls.DynamicSampler; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    class CEmitter;

    void AppendToKey(CValueNumberingKey& key) const override;
    bool HasHeaderContent() const;
    uint32_t GetHeaderControls() const;
    uint32_t GetSlotOffset(uint32_t slot) const { return UsesMessageRegisters() + slot * GetRegisterCount(); }
    uint32_t GetFlatPosition(uint32_t source) const;
    bool IsMovedUnchanged(uint32_t source) const;
    ComponentMask FindLiveChannels(const CValueSet& liveRegisters) const;
    void RemoveHeader();
    void NarrowResponse(ComponentMask channels);

    SSerialSampleControls m_Controls;
    CSmallVector<uint8_t, 12> m_Slots; // the place of each parameter in the message; those between them hold 0
    ComponentMask m_ChannelMask = kMaskXYZW;
    bool m_IsHeaderRemovable = false;
};

// The parameters that have a source, in the order of the sources.
std::vector<SampleParameter> GetSampleParameters(const CLIRContext& context, SerialOp opcode,
                                                 const SSerialSampleControls& controls);

// Whether the sampler has no form of sixteen channels for the message, or none that is long enough.
bool IsEightChannelSample(const CLIRContext& context, SerialOp opcode, const SSerialSampleControls& controls);

// The width is 8 or 16.
LIRPtr<COrvCSSampleInstruction> CreateCSSampleInstruction(CLIRContext& context, SerialOp opcode, uint32_t execWidth,
                                                          const SSerialSampleControls& controls);

} // namespace Orrin3D
