#pragma once

#include "orrin3d/compiler/decomposer/serial/message_values.h"
#include "orrin3d/compiler/lir/serial/sample.h"

namespace Orrin3D {

// What a translator asks of the sampler. Sending it takes as many messages as the dispatch and the opcode need.
class CSamplerRequest {
public:
    // Source `resource` of the instruction names a resource, a view or the rasterizer.
    CSamplerRequest(CSerialTranslator& t, uint32_t resource);
    // Of the sizes of a texture's unordered-access view, which is never indexed at run time.
    CSamplerRequest(CSerialTranslator& t, const SILRegister& view);

    void BindSampler(uint32_t source);
    SSerialValue& operator[](SampleParameter parameter) { return m_Parameters[static_cast<size_t>(parameter)]; }
    std::span<SSerialValue> Address() { return std::span(m_Parameters).first(Controls.AddressComponents); }

    CSerialVector Send(SerialOp opcode) const;
    // A SAMPLE_KILLPIX, which also takes the pixels that the sampler rejects (or the others) out of the pixel mask.
    CSerialVector SendAndKill(bool inverted) const;
    // The sizes of the same resource and the number of its levels, as integers.
    CSerialVector QuerySize(const SSerialValue& level, ComponentMask channels = kMaskXYZW) const;

    SSerialSampleControls Controls;

private:
    // The survivors are one register for each half, whose first bits are the mask.
    CSerialVector Send(SerialOp opcode, const SSerialValue& survivors) const;
    LIRPtr<COrvCSSampleInstruction> CreateMessage(SerialOp opcode) const;
    void SplitParameters(SerialOp opcode);

    CSerialTranslator& t;
    std::array<SSerialValue, kSampleParameterCount> m_Parameters = {};
    ValueNumber m_ResourceIndex = 0; // where they are only known at run time
    ValueNumber m_SamplerIndex = 0;
};

// The channels to request for the instruction's destination.
ComponentMask GetRequestedChannels(const CSerialTranslator& t);

} // namespace Orrin3D
