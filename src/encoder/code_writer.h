// Turns the encoded instructions of one shader into finished code: it keeps the bytes as they come, remembers what
// can only be settled at the end (label positions, displacements to labels, constants and absolute addresses), and
// then places the constants and jump stubs behind the code, shortens jumps and writes every displacement.
#pragma once

#include "encoder/instruction_build.h"
#include "encoder/instruction_node.h"
#include "encoder/instruction_table.h"
#include "encoder/jit_code_block.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace WGFShaderCompilerEncoder {

enum class FixupKind : uint32_t {
    Jump = 0,            // E9 rel32, field at byte 1
    ConditionalJump = 1, // 0F 8x rel32, field at byte 2
    Call = 2,            // E8 rel32, never shortened
    Constant = 4,        // an instruction that reads an in-record constant, encoded again once it is placed
    Absolute = 5,        // a call or jump to an address, through a jump stub when the address is far
};

struct FixupRecord {
    // Offset of the displacement field, or of the instruction's first byte for a constant.
    uint64_t Position = 0;
    // Label number; the constant's pool index, then its placed address; the absolute address, then its stub.
    uint64_t Target = 0;
    FixupKind Kind = FixupKind::Jump;
    uint64_t Start = 0;
    uint32_t Short = 0;
    // The encoded length of an instruction with a constant.
    uint32_t Length = 0;
    const InstructionNode* Node = nullptr;
    const InstructionTableEntry* Entry = nullptr;

    [[nodiscard]] bool IsLabel() const { return Kind <= FixupKind::Call; }
};

inline constexpr uint32_t kConstantBytes = 16;

// The distinct 16-byte constants of one shader, numbered in the order they were first seen.
class ConstantPool {
public:
    [[nodiscard]] uint32_t Intern(const uint8_t* bytes);
    // Throws EListOutOfRange past the last entry.
    [[nodiscard]] const uint8_t* Entry(uint32_t index) const;
    [[nodiscard]] uint32_t Count() const { return static_cast<uint32_t>(m_Entries.size()); }
    void Clear();

private:
    using SConstant = std::array<uint8_t, kConstantBytes>;
    struct SConstantHash {
        size_t operator()(const SConstant& constant) const;
    };

    std::vector<SConstant> m_Entries;
    std::unordered_map<SConstant, uint32_t, SConstantHash> m_Index;
};

class CCodeWriter {
public:
    CCodeWriter() = default;
    virtual ~CCodeWriter() = default;
    CCodeWriter(const CCodeWriter&) = delete;
    CCodeWriter& operator=(const CCodeWriter&) = delete;

    // Takes a first buffer of 5 bytes per instruction from the code block; 0, or E_OUTOFMEMORY when there is none.
    [[nodiscard]] uint32_t Begin(JitCodeBlock& block, uint32_t instructionCount);
    // Appends one instruction's bytes, growing the buffer when they would fill it. Throws EResultCode.
    void Append(const uint8_t* bytes, uint32_t count);
    [[nodiscard]] uint64_t BytesWritten() const { return m_Written; }

    [[nodiscard]] uint32_t NewLabel() { return m_NextLabel++; }
    // Binds the label to the current offset; a second binding moves it.
    void BindLabel(uint32_t label) { m_Labels[label] = m_Written; }
    [[nodiscard]] std::optional<uint64_t> LabelOffset(uint32_t label) const;

    // Fix-ups of the instruction about to be appended.
    void AddJumpFixup(uint32_t label);
    void AddConditionalJumpFixup(uint32_t label);
    void AddCallFixup(uint32_t label);
    void AddAbsoluteFixup(uint64_t address);
    void AddConstantFixup(const uint8_t* constant, uint32_t length, const InstructionNode* node,
                          const InstructionTableEntry* entry);
    [[nodiscard]] const std::vector<FixupRecord>& Fixups() const { return m_Fixups; }

    // Places constants and stubs, resolves every fix-up and stores the code size. Throws EResultCode for a buffer
    // that cannot grow, a label never bound or an instruction that no longer encodes.
    void Finish(JitCodeBlock& block);
    void Reset(uint32_t tag);

    void SetBranchOptions(bool shortenBranches, bool dropJumpsToNext);
    void SetWriterOption(bool option) { m_WriterOption = option ? 1 : 0; }

    // Keeps the shader's data table, each 16-byte row widened `replication` times, until it is attached.
    void BuildDataTable(const uint32_t* words, uint32_t sizeBytes, uint32_t replication, bool pairOddRows);
    // Hands the data table to the code block (zeros when there is none) and forgets the constants.
    void AttachDataTable(JitCodeBlock& block);

private:
    struct SDataTable {
        std::unique_ptr<uint8_t[]> Storage;
        uint8_t* Table = nullptr;
        uint32_t Rows = 0;
    };

    void AddFixup(const FixupRecord& fixup);
    void Grow();
    void PlaceConstants();
    void ResolveFixups();
    void ShortenLabelFixups();
    void WriteLabelDisplacements();
    void WriteOtherDisplacements();
    [[nodiscard]] uint64_t LabelTarget(const FixupRecord& fixup) const;

    uint8_t* m_Buffer = nullptr;
    uint64_t m_Written = 0;
    JitCodeBlock* m_Block = nullptr;
    uint32_t m_Capacity = 0;
    uint32_t m_NextLabel = 1;
    // In code order.
    std::vector<FixupRecord> m_Fixups;
    std::unordered_map<uint32_t, uint64_t> m_Labels;
    uint32_t m_Tag = 0;
    uint32_t m_WriterOption = 0;
    uint32_t m_Finished = 0;
    ConstantPool m_Pool;
    SDataTable m_DataTable;
    bool m_ShortenBranches = true;
    bool m_DropJumpsToNext = true;
    SEncodeScratch m_Scratch;
};

// Builds what every emitter and code block needs once per process: the encoder library's tables. Later callers wait
// until the work is done; a call that failed leaves it to the next one.
void InitEncoderRuntime();

} // namespace WGFShaderCompilerEncoder
