// The stream-output messages of a Welk geometry thread, which streams its primitives out itself.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

#include <array>
#include <vector>

namespace Orrin3D {

enum class GeometryStreamOp : uint8_t {
    SVB_WRITE,   // index, data, index, data ...: one element of a vertex a pair, through the element's own surface
    INDEX_WRITE, // header, index: the counter of a buffer learns how far the buffer is filled
};

constexpr LIRKind KindOf(GeometryStreamOp)
{
    return LIRKind::GeometryStreamWrite;
}

// Each pair becomes a message of one register: the data in the lower half, the index (in vertices, in channel y) in
// the upper half. A pair's surface is that of the element that the constructor gives for it.
//
// A write with a commit has a destination, into which the last message answers once the writes are done, and waits for
// that answer. Without pairs it sends one message to an index that no buffer has, which only waits for the writes
// before it.
//
// The first message alone carries the three control flags of the write, in bits 9, 8 and 10 of its descriptor.
class COrvGSSvbWriteInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryStreamWrite;
    using CControlFlags = std::array<bool, 3>;

    COrvGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements, bool writeCommit = false,
                              CControlFlags controlFlags = {});

    std::span<const uint32_t> GetElements() const { return m_Elements; }
    bool HasWriteCommit() const { return m_WriteCommit; }
    const CControlFlags& GetControlFlags() const { return m_ControlFlags; }

    std::string_view GetName() const override
    {
        return m_WriteCommit ? "GS_SVB_WRITE_WITH_WRITE_COMMIT" : "GS_SVB_WRITE";
    }
    bool IsRemovableWhenUnused() const override { return false; }
    // The commit fills a register.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
    // The data of a pair may be computed into the lower half of the pair's message; its index follows it there.
    std::optional<uint32_t> FindMessageSlot(uint32_t position) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    std::vector<uint32_t> m_Elements;
    bool m_WriteCommit;
    CControlFlags m_ControlFlags;
};

// Writes an index into the counter surface of a buffer in use, the `ordinal`-th of those that the declaration writes.
// Source 0 is the thread's header. It stores the first channels of the index, four unless told: four or eight as
// blocks of 16 bytes, any other count up to eight as dwords at one offset. With a payload offset the index lands at the
// place that byte 20 of the header counts in units of the element count; otherwise at the start of the surface. With a
// commit the write answers into its destination once it is done, and waits for that answer.
class COrvGSIndexWriteInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryStreamWrite;
    static constexpr uint32_t kMaxElements = 8;

    COrvGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal, bool writeCommit = false,
                                uint32_t execWidth = 8);

    uint32_t GetOrdinal() const { return m_Ordinal; }
    bool HasWriteCommit() const { return m_WriteCommit; }
    uint32_t GetElementCount() const { return m_ElementCount; }
    bool HasPayloadOffset() const { return m_PayloadOffset; }

    void SetSingleElement() { SetElementCount(1); }
    void SetElementCount(uint32_t count);
    void EnablePayloadOffset() { m_PayloadOffset = true; }
    void SetEndOfThread() { SetTrait(LIRTrait::EndOfThread); }

    std::string_view GetName() const override { return "GS_SVB_INDEX_WRITE"; }
    bool IsRemovableWhenUnused() const override { return false; }
    // The commit fills a register.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    uint32_t m_Ordinal;
    bool m_WriteCommit;
    uint32_t m_ElementCount = 4;
    bool m_PayloadOffset = false;
};

LIRPtr<COrvGSSvbWriteInstruction>
CreateGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements, bool writeCommit = false,
                            COrvGSSvbWriteInstruction::CControlFlags controlFlags = {});
LIRPtr<COrvGSIndexWriteInstruction> CreateGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal,
                                                                  bool writeCommit = false);
// The write of a single dword, on one channel.
LIRPtr<COrvGSIndexWriteInstruction> CreateGSStreamOutIndexWriteInstruction(CLIRContext& context, uint32_t ordinal,
                                                                           bool writeCommit = false);

} // namespace Orrin3D
