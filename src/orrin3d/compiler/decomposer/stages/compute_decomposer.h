#pragma once

#include "orrin3d/compiler/decomposer/channel_decomposer.h"
#include "orrin3d/compiler/decomposer/serial/pointer_access.h"
#include "orrin3d/compiler/decomposer/stages/compute_symbol_table.h"
#include "orrin3d/compiler/decomposer/stages/instance_builder.h"
#include "orrin3d/shaders/compute_shader.h"

namespace Orrin3D {

struct SPackingForm;

// How the prologue widens identifiers that arrive as 16-bit words into dwords. The words of eight channels fill half a
// register, those of sixteen a whole one. At eight channels the payload may spread its first identifier over a whole
// register, a word in each dword, and that one serves as it is. Where the index stands for a lone axis, the payload
// carries no words of the axis.
enum class LocalIdUnpack : uint8_t {
    EachRegister = 1,       // every packed register widens, at eight channels into two identifiers
    IndexForAxis = 2,       // eight channels: the index serves, and stands for the axis
    AfterIndex = 3,         // eight channels: the index serves, and two axes follow in one register
    None = 4,               // eight channels: one identifier, which serves
    AfterX = 5,             // eight channels: x serves, and y and z follow in one register
    WideIndexForAxis = 6,   // 16 channels: the index widens, and stands for the axis
    HalvesIndexForAxis = 7, // the same in each half of 32 channels
};

// From what the shader reads, at `registersPerValue` registers of a value in each of `instances` halves.
LocalIdUnpack ChooseLocalIdUnpack(const SComputeShaderDescription& shader, uint32_t registersPerValue,
                                  uint32_t instances);

// Gives the thread-identifier inputs their values, packs bytes and halves of words, and ends the thread. Every other
// opcode goes to the channel decomposer, the pointer opcodes too: this class knows what the program's pointers may
// point into.
//
// On Welk the thread's dispatch fields and its channels' places come as compute_payload.h lays them out; the channels
// that do not run are taken out of the execution mask before the program starts.
class CWelkComputeShaderDecomposer : public COrvShaderDecomposer {
public:
    CWelkComputeShaderDecomposer(const Platform::SAdapterInfo& adapter, const CComputeShader& shader,
                                 CTarv_75ComputeShaderSymbolTable& symbols);

    // The threads of a group at this width; 0 for a group that has no declared size or is empty.
    uint32_t GetGroupThreadCount() const;
    const SPointerFacts* GetPointerFacts() const override { return &m_Pointers; }
    ValueNumber GetSharedMemoryStartValue() const override { return m_Symbols.ComputeHeaderValue; }
    ValueNumber GetScratchSlotValue() const override { return m_Symbols.ComputeHeaderValue; }

protected:
    COrvChannelDecomposer& GetChannelDecomposer() override { return *m_Channels; }
    Status EmitPrologue(COrvLIRInstructionList& list) override;
    Status EmitEpilogue(COrvLIRInstructionList& list) override;
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;

    Status SetupInputs(COrvLIRInstructionList& list);
    virtual Status SetupInput(const CInstanceBuilder& build, uint32_t number, uint32_t component, SystemValue value);
    // Every temporary and pointer is defined before the program reads it, so that no path leaves one without a value.
    void InitializeTemporaries(const CInstanceBuilder& build) const;

    const SComputeShaderDescription& m_Description;
    CTarv_75ComputeShaderSymbolTable& m_Symbols;
    std::unique_ptr<IChannelSerialDecomposer> m_Channels;

private:
    Status DecomposePacking(const SPackingForm& form, const SDecodedILInstruction& instruction,
                            COrvLIRInstructionList& list);

    void EmitExecutionMaskPush(COrvLIRInstructionList& list) const;
    void EmitHeaderSetup(COrvLIRInstructionList& list) const;
    void EmitSharedMemoryHeaderSetup(COrvLIRInstructionList& list) const;
    // One dword of the dispatch register, in every channel.
    ValueNumber ReplicateDispatchField(const CInstanceBuilder& build, uint32_t dword) const;

    SPointerFacts m_Pointers;
};

// The group's number comes in the thread's header, and the identifiers in dwords.
class CRyss_0ComputeShaderDecomposer final : public CWelkComputeShaderDecomposer {
public:
    using CWelkComputeShaderDecomposer::CWelkComputeShaderDecomposer;

    // The prologue finds no slot for the thread: nothing here delivers one.
    ValueNumber GetScratchSlotValue() const override { return 0; }

protected:
    Status EmitPrologue(COrvLIRInstructionList& list) override;
    Status EmitEpilogue(COrvLIRInstructionList& list) override;
    Status DecomposeInstruction(const SILPosition& position, COrvLIRInstructionList& list) override;

private:
    Status DecomposeSync(const SDecodedILInstruction& instruction, COrvLIRInstructionList& list);

    Status UnpackLocalIds(COrvLIRInstructionList& list);
    Status SetupInput(const CInstanceBuilder& build, uint32_t number, uint32_t component, SystemValue value) override;
    void SetupThreadId(const CInstanceBuilder& build, ValueNumber result, uint32_t component) const;
    void SetupGroupId(const CInstanceBuilder& build, ValueNumber result, uint32_t component) const;

    bool m_IsSplitBarrierPlaced = false;
};

} // namespace Orrin3D
