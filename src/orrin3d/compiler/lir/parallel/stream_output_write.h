// The stream-output messages of a Welk geometry thread, which streams its primitives out itself.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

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
class COrvGSSvbWriteInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryStreamWrite;

    COrvGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements, bool writeCommit = false);

    std::span<const uint32_t> GetElements() const { return m_Elements; }
    bool HasWriteCommit() const { return m_WriteCommit; }

    std::string_view GetName() const override
    {
        return m_WriteCommit ? "GS_SVB_WRITE_WITH_WRITE_COMMIT" : "GS_SVB_WRITE";
    }
    bool IsRemovableWhenUnused() const override { return false; }
    // The commit fills a register.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    std::vector<uint32_t> m_Elements;
    bool m_WriteCommit;
};

// Writes the four channels of the index into the first dwords of the counter surface of a buffer in use, the
// `ordinal`-th of those that the declaration writes. Source 0 is the thread's header. With a commit the write answers
// into its destination once it is done, and waits for that answer.
class COrvGSIndexWriteInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::GeometryStreamWrite;

    COrvGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal, bool writeCommit = false);

    uint32_t GetOrdinal() const { return m_Ordinal; }
    bool HasWriteCommit() const { return m_WriteCommit; }

    std::string_view GetName() const override { return "GS_SVB_INDEX_WRITE"; }
    bool IsRemovableWhenUnused() const override { return false; }
    // The commit fills a register.
    RegisterClass GetDestinationRegisterClass(uint32_t) const override { return RegisterClass::Whole; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    uint32_t m_Ordinal;
    bool m_WriteCommit;
};

LIRPtr<COrvGSSvbWriteInstruction> CreateGSSvbWriteInstruction(CLIRContext& context, std::vector<uint32_t> elements,
                                                              bool writeCommit = false);
LIRPtr<COrvGSIndexWriteInstruction> CreateGSIndexWriteInstruction(CLIRContext& context, uint32_t ordinal,
                                                                  bool writeCommit = false);

} // namespace Orrin3D
