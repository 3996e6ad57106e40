// The URB messages of channel-parallel code after Welk, and the edits of their headers.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// What the two halves of a thread's registers hold.
enum class URBDispatchMode : uint8_t {
    Single,       // one object: a value is half a register
    DualObject,   // two objects, each with its own inputs
    DualInstance, // two instances of one object
};

// The values that make up a header, which is a whole register.
constexpr uint32_t GetHeaderSize(URBDispatchMode mode)
{
    return mode == URBDispatchMode::Single ? 2 : 1;
}

// A row of an entry, the unit of a message's global offset and of an entry's size, is two vectors.
inline constexpr uint32_t kURBRowVectors = 2;

// The slots of a message, each with its own handle and offset in the header.
constexpr uint32_t GetSlotCount(URBDispatchMode mode)
{
    return mode == URBDispatchMode::Single ? 1 : 2;
}

// Source 0 is the header. The destinations that the creator asks for are each as large as a header; the payload block
// follows them as a fixed destination. In single mode the OWord messages edit a copy of the header.
enum class URBAccessOp : uint8_t {
    WRITE_HWORD, // header, data ...
    WRITE_OWORD, // in single mode the header's copy = header, data
    READ_HWORD,  // has no native form
    READ_OWORD,  // data, and in single mode the header's copy = header
    ATOMIC_INC,  // the old count = header, a dword that is ORed into the descriptor
    ATOMIC_MOV,  // header, a dword for the descriptor
};

constexpr LIRKind KindOf(URBAccessOp)
{
    return LIRKind::URBAccess;
}

struct SURBAccessAttributes {
    URBDispatchMode Mode = URBDispatchMode::DualObject;
    uint32_t GlobalOffset = 0;
    bool PerSlotOffset = false;
    bool EndOfThread = false;  // then there is no response
    bool Complete = false;     // of a read
    bool HeaderSelect = false; // an OWord write in single mode has its data in the upper half
    bool NoInterleave = false; // of an HWord write
};

// One URB message.
class CRyssCPURBAccessInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::URBAccess;

    CRyssCPURBAccessInstruction(CLIRContext& context, URBAccessOp opcode, uint32_t execWidth, uint32_t sourceCount,
                                uint32_t destinationCount, const SURBAccessAttributes& attributes);

    URBAccessOp GetOpcode() const { return OpcodeAs<URBAccessOp>(); }
    const SURBAccessAttributes& Attributes() const { return m_Attributes; }
    uint32_t GetDataSourceCount() const { return GetExplicitSourceCount() - 1; }
    bool IsPerSlotOffset() const { return m_Attributes.PerSlotOffset; }
    void SetNoInterleave() { m_Attributes.NoInterleave = true; }
    void SetEndOfThread();
    // A byte and a word that a creator may keep with the message. Neither the emission nor value numbering reads them.
    uint8_t GetAuxiliaryByte() const { return m_AuxiliaryByte; }
    void SetAuxiliaryByte(uint8_t byte) { m_AuxiliaryByte = byte; }
    uint32_t GetAuxiliaryWord() const { return m_AuxiliaryWord; }
    void SetAuxiliaryWord(uint32_t word) { m_AuxiliaryWord = word; }

    std::string_view GetName() const override;
    bool IsRemovableWhenUnused() const override { return false; }
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override { return true; }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    ValueNumber GetPayloadValue() const override { return Destinations().back().Value(); }
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    SURBAccessAttributes m_Attributes;
    uint8_t m_AuxiliaryByte = 0;
    uint32_t m_AuxiliaryWord = 0;
};

// `sourceCount` includes the header; `destinationCount` does not include the payload block.
LIRPtr<CRyssCPURBAccessInstruction> CreateCPURBAccessInstruction(CLIRContext& context, URBAccessOp opcode,
                                                                 uint32_t execWidth, uint32_t sourceCount,
                                                                 uint32_t destinationCount,
                                                                 const SURBAccessAttributes& attributes);

enum class URBHeaderOp : uint8_t {
    SET_IMM_VALUE, // new header = header
    SET_DYN_VALUE, // new header = header, the value in channel x; only for a dword or one of its words
};

constexpr LIRKind KindOf(URBHeaderOp)
{
    return LIRKind::URBMessageHeader;
}

struct SURBHeaderEdit {
    uint32_t Value = 0; // SET_IMM_VALUE
    uint32_t Dword = 0;
    uint32_t Shift = 0;
    uint32_t Width = 32;
    bool UpperHalf = false; // SET_DYN_VALUE takes the value of the second instance
};

// Sets one field of a URB message's header.
class CRyssCPURBMessageHeaderInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::URBMessageHeader;

    CRyssCPURBMessageHeaderInstruction(CLIRContext& context, URBHeaderOp opcode, uint32_t execWidth,
                                       URBDispatchMode mode, const SURBHeaderEdit& edit);

    URBHeaderOp GetOpcode() const { return OpcodeAs<URBHeaderOp>(); }
    const SURBHeaderEdit& GetEdit() const { return m_Edit; }

    std::string_view GetName() const override;
    bool HasPayload() const override { return true; }
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;

    SURBHeaderEdit m_Edit;
};

// Lets a write store all components of both slots.
inline constexpr SURBHeaderEdit kEnableAllURBChannels = {.Value = 0xFF, .Dword = 5, .Shift = 8, .Width = 24};
// The header's offset of the first slot in its entry; the second slot's is in the next dword.
inline constexpr uint32_t kURBSlotOffsetDword = 3;

LIRPtr<CRyssCPURBMessageHeaderInstruction> CreateCPURBMessageHeaderInstruction(CLIRContext& context, URBHeaderOp opcode,
                                                                               uint32_t execWidth, URBDispatchMode mode,
                                                                               const SURBHeaderEdit& edit);

} // namespace Orrin3D
