#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

enum class RenderTargetOp : uint8_t {
    WRITERT_SIMD16,
    WRITERT_SIMD16_REPDATA,           // one colour for all pixels: the constant terms of an attribute's planes (2)
    WRITERT_SIMD16_REPDATA_FASTCLEAR, // the colour is one register as it is
    WRITERT_SIMD8_DUALSRC_LO,         // two colours
    WRITERT_SIMD8_DUALSRC_HI,         // the same for the upper eight of sixteen pixels
    WRITERT_SIMD8_LO,
};

constexpr LIRKind KindOf(RenderTargetOp)
{
    return LIRKind::RenderTargetWrite;
}

// What a message carries. Only the two plain forms have source-0 alpha, and the replicated ones have no depth.
struct SRenderTargetContents {
    uint32_t TargetIndex = 0;  // chooses the blend state
    uint32_t OutputIndex = 0;  // among the targets that the shader writes, which alone are in the binding table
    bool ForcedHeader = false; // so that the pixel mask is sent
    bool HasSourceZeroAlpha = false;
    bool HasOMask = false;
    bool HasColor = true; // without it the colour's registers are sent unwritten
    bool HasSourceDepth = false;
    bool SaturatesColor = false;
    bool SaturatesDepth = false;
};

// Where a source goes in the message.
struct SRenderTargetPart {
    enum class Form : uint8_t { Dwords, Words, PlaneConstants, Register };

    Form Layout = Form::Dwords; // only Dwords can be computed straight into the message
    uint8_t Offset = 0;         // in registers, the header included
    uint8_t Components = 0;     // of the source as it was created
    bool Saturate = false;
};

// Sends the pixels' outputs to one render target. The sources are source-0 alpha, the coverage mask, the colour
// channels and the depth, as far as present; with a header, the thread's header and the pixel mask follow. After Welk
// the message is a fixed destination.
class COrvPSWriteRTInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::RenderTargetWrite;

    COrvPSWriteRTInstruction(CLIRContext& context, RenderTargetOp opcode, const SRenderTargetContents& contents);

    RenderTargetOp GetOpcode() const { return OpcodeAs<RenderTargetOp>(); }
    const SRenderTargetContents& Contents() const { return m_Contents; }
    // Part i is source i.
    std::span<const SRenderTargetPart> GetParts() const { return m_Parts; }
    uint32_t GetHeaderLength() const { return UsesMessageRegisters() ? 2 : 0; }

    void SetLastRenderTarget() { m_IsLastTarget = true; }
    void SetEndOfThread() { SetTrait(LIRTrait::EndOfThread); }
    // The pixels are the second sixteen of the thread.
    void SetSlotGroup() { m_IsSecondSlotGroup = true; }

    std::string_view GetName() const override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override;
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    std::optional<uint32_t> FindMessageSlot(uint32_t position) const override;
    bool ClampsMessageSlot(uint32_t position) const override;
    ValueNumber GetPayloadValue() const override;
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    class CEmitter;

    void AddPart(SRenderTargetPart::Form layout, uint32_t components, bool saturate = false);
    void LayOutColor(uint32_t registers);
    bool IsPlainCopy(uint32_t part) const;
    std::optional<uint32_t> FindPart(uint32_t& position) const;

    SRenderTargetContents m_Contents;
    CSmallVector<SRenderTargetPart, 10> m_Parts;
    bool m_IsLastTarget = false;
    bool m_IsSecondSlotGroup = false;
};

LIRPtr<COrvPSWriteRTInstruction> CreatePSWriteRTInstruction(CLIRContext& context, RenderTargetOp opcode,
                                                            const SRenderTargetContents& contents);

} // namespace Orrin3D
