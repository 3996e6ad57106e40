#pragma once

#include "orrin3d/compiler/eu/encoder.h"
#include "orrin3d/compiler/eu/message_descriptors.h"
#include "orrin3d/hardware/hardware_limits.h"
#include "orrin3d/hardware/status.h"

#include <concepts>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace Orrin3D {

struct SInsertedCode;

// The instruction stream of the kernel being emitted, with its labels. When all is emitted, ResolveLabels comes first;
// then the scheduler and ApplyDependencyControl in either order; compaction is last.
class COrvKernelLibrary {
public:
    // The adapter outlives the library, and its generation has an instruction set.
    explicit COrvKernelLibrary(const Platform::SAdapterInfo& adapter, const SHardwareLimits& limits = {});

    const Platform::SAdapterInfo& GetAdapter() const { return m_Adapter; }
    Platform::Generation GetGeneration() const { return m_Adapter.Platform.Generation; }
    bool Has(Platform::Workaround workaround) const { return m_Adapter.Has(workaround); }
    const SHardwareLimits& GetLimits() const { return m_Limits; }
    const CMessageDescriptorKernelLibrary& GetDescriptors() const { return m_Descriptors; }
    EURegisterFile GetMessageRegisterFile() const { return Orrin3D::GetMessageRegisterFile(GetGeneration()); }

    // For a processor that stores a stream-output buffer's index only as blocks of 16 or 32 bytes. The platform record
    // does not tell which processors those are, so it stays off unless the kernel's owner sets it.
    bool WritesStreamOutputIndexInBlocks() const { return m_StreamOutputIndexInBlocks; }
    void SetStreamOutputIndexInBlocks(bool inBlocks) { m_StreamOutputIndexInBlocks = inBlocks; }

    // Starts an instruction. The operands, if any, are the destination and then the sources.
    [[nodiscard]] CEUInstructionEncoder Encode(EUAccessMode mode, EUOpcode opcode, uint32_t channels,
                                               std::initializer_list<SEUOperand> operands = {}) const;
    [[nodiscard]] CEUInstructionEncoder Align1(EUOpcode opcode, uint32_t channels,
                                               const std::same_as<SEUOperand> auto&... operands) const
    {
        return Encode(EUAccessMode::Align1, opcode, channels, {operands...});
    }
    [[nodiscard]] CEUInstructionEncoder Align16(EUOpcode opcode, uint32_t channels,
                                                const std::same_as<SEUOperand> auto&... operands) const
    {
        return Encode(EUAccessMode::Align16, opcode, channels, {operands...});
    }

    // A move into a message's register that ignores the channel mask, as headers need.
    [[nodiscard]] CEUInstructionEncoder MessageMove(uint32_t messageRegister, const SEUOperand& source,
                                                    uint32_t channels = 8,
                                                    EUAccessMode mode = EUAccessMode::Align1) const;

    // Appends an instruction, with the fix-ups that the hardware needs of it and of the one before.
    void Emit(SEUInstruction instruction);

    // Places a label before the next instruction. A label keeps its first place.
    void RegisterLabel(uint32_t label);

    // Replaces the label ids in all branches by distances, and puts in what carries a branch farther than its field
    // reaches, telling where. Fails for an unknown label, or a distance that no form reaches.
    Status ResolveLabels(std::vector<SInsertedCode>* inserted = nullptr);

    // Lets neighbouring writes of one register overlap, and moves atomic sends down to the send that ends their run.
    void ApplyDependencyControl();

    uint32_t GetInstructionCount() const { return static_cast<uint32_t>(m_Code.size()); }

    // Once compacted, the code is no longer one instruction to a record: it is packed, and zeros fill the rest.
    std::span<SEUInstruction> GetInstructions() { return m_Code; }
    std::span<const SEUInstruction> GetInstructions() const { return m_Code; }

    // The kernel's bytes: after compaction only the packed ones.
    std::span<const std::byte> GetCode() const
    {
        return std::as_bytes(GetInstructions())
            .first(m_PackedSize.value_or(GetInstructionCount() * kEUInstructionSize));
    }

protected:
    ~COrvKernelLibrary() = default;

    void ClearCode();
    void InsertBeforeLastInstruction(const SEUInstruction& instruction);

    // In bytes, from the start of the records.
    void SetPackedSize(uint32_t bytes) { m_PackedSize = bytes; }

private:
    void SwitchThreadBeforeSend(const SEUInstruction& send);

    const Platform::SAdapterInfo& m_Adapter;
    bool m_StreamOutputIndexInBlocks = false;
    SHardwareLimits m_Limits;
    CMessageDescriptorKernelLibrary m_Descriptors;
    std::vector<SEUInstruction> m_Code;
    std::unordered_map<uint32_t, uint32_t> m_Labels; // from id to instruction index
    std::optional<uint32_t> m_PackedSize;
};

} // namespace Orrin3D
