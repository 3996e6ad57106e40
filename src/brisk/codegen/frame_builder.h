// Remembers where a shader function's prologue and epilogue go and which queued instructions reserve and release a
// subroutine's frame, so that both can be completed once every block is generated and the frame sizes are known.
#pragma once

#include <cstdint>
#include <vector>

namespace WGFShaderCompilerEncoder {
class COperand;
class IEncoder;
struct InstructionNode;
} // namespace WGFShaderCompilerEncoder

namespace WGFShaderCompiler {

// Windows commits a thread's stack one page at a time, each on the first touch of the page below the last.
inline constexpr uint32_t kStackPageSize = 4096;

// What the prologue saves and how the frame is set up.
struct SFrameRequest {
    uint32_t FrameBytes = 0;               // spill slots, a multiple of 16
    bool UsedGprs[8] = {};                 // RSI, RDI, RBX, RBP, R12 to R15
    bool UsedVectors[10] = {};             // XMM6 to XMM15
    bool VectorForm = false;               // packed and SOA code
    uint32_t StackPointerDisplacement = 0; // the context word that keeps the incoming stack pointer
    uint8_t StackPointerBase = 0;          // its base register at run time
    bool StoreStackPointer = false;
};

// The callee-saved registers in the order they are saved.
inline constexpr uint8_t kSavedGprs[8] = {6, 7, 3, 5, 12, 13, 14, 15};
inline constexpr uint8_t kFirstSavedVector = 6;

class FrameBuilder {
public:
    explicit FrameBuilder(WGFShaderCompilerEncoder::IEncoder* encoder) : m_Encoder(encoder) { Reset(); }

    void Reset();
    // The prologue and epilogue go after the encoder's last queued instruction.
    void MarkPrologue();
    void MarkEpilogue();
    // Queues a subroutine's stack reservation (instruction number and operands), to be sized by Patch.
    void EmitReserve(uint32_t number, const WGFShaderCompilerEncoder::COperand* first,
                     const WGFShaderCompilerEncoder::COperand* second);
    // Queues ADD RSP, 0 for a return of the current subroutine.
    void EmitRelease();
    // Gives the current subroutine's reservation and releases their size (plus the return address's 8 bytes), and
    // touches the frame's pages when it is a page or more.
    void Patch(uint32_t frameBytes);
    // Inserts the main function's prologue and epilogue. Returns the bytes by which the stack pointer moves.
    uint32_t InsertPrologueEpilogue(const SFrameRequest& request);

    [[nodiscard]] WGFShaderCompilerEncoder::InstructionNode* GetProloguePoint() const { return m_ProloguePoint; }
    [[nodiscard]] WGFShaderCompilerEncoder::InstructionNode* GetEpiloguePoint() const { return m_EpiloguePoint; }
    [[nodiscard]] uint32_t GetPatchCount() const { return static_cast<uint32_t>(m_PatchList.size()); }

private:
    // Inserts after `position` and returns the new instruction.
    WGFShaderCompilerEncoder::InstructionNode* Insert(WGFShaderCompilerEncoder::InstructionNode* position,
                                                      uint32_t number, const WGFShaderCompilerEncoder::COperand* first,
                                                      const WGFShaderCompilerEncoder::COperand* second = nullptr,
                                                      const WGFShaderCompilerEncoder::COperand* third = nullptr);
    // After a stack pointer has moved down by `bytes`, reads one word of each page between it and `top`, from the
    // top down. Returns the last instruction inserted.
    WGFShaderCompilerEncoder::InstructionNode* InsertPageTouches(WGFShaderCompilerEncoder::InstructionNode* position,
                                                                 uint8_t top, uint32_t bytes);

    WGFShaderCompilerEncoder::InstructionNode* m_ProloguePoint = nullptr;
    WGFShaderCompilerEncoder::InstructionNode* m_EpiloguePoint = nullptr;
    WGFShaderCompilerEncoder::InstructionNode* m_ReservePoint = nullptr;
    WGFShaderCompilerEncoder::InstructionNode* m_ReserveInstruction = nullptr;
    std::vector<WGFShaderCompilerEncoder::InstructionNode*> m_PatchList;
    WGFShaderCompilerEncoder::IEncoder* m_Encoder;
};

} // namespace WGFShaderCompiler
