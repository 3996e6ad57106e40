#include "brisk/codegen/frame_builder.h"

#include "brisk/codegen/generator_types.h"
#include "encoder/encoder.h"

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::COperand;
using WGFShaderCompilerEncoder::EncoderInstruction;
using WGFShaderCompilerEncoder::InstructionNode;

namespace {

constexpr uint32_t Number(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

// The return address leaves a subroutine's stack pointer 8 bytes off the main function's alignment.
constexpr uint32_t kReturnAddressBytes = 8;
constexpr uint32_t kWideAlignmentMask = 0xE0; // AND RSP, -32 as a sign-extended imm8

} // namespace

void FrameBuilder::Reset()
{
    m_PatchList.clear();
    m_ProloguePoint = m_EpiloguePoint = m_ReservePoint = m_ReserveInstruction = nullptr;
}

void FrameBuilder::MarkPrologue()
{
    m_ProloguePoint = m_Encoder->GetInsertPosition();
}

void FrameBuilder::MarkEpilogue()
{
    m_EpiloguePoint = m_Encoder->GetInsertPosition();
}

void FrameBuilder::EmitReserve(uint32_t number, const COperand* first, const COperand* second)
{
    m_ReservePoint = m_Encoder->GetInsertPosition();
    m_ReserveInstruction = m_Encoder->Emit(number, first, second, nullptr, nullptr);
}

void FrameBuilder::EmitRelease()
{
    m_PatchList.push_back(m_Encoder->ADD(m_Encoder->Gpr64(Reg::RSP), m_Encoder->Imm32(0)));
}

InstructionNode* FrameBuilder::Insert(InstructionNode* position, uint32_t number, const COperand* first,
                                      const COperand* second, const COperand* third)
{
    return m_Encoder->InsertInstruction(position, number, first, second, third, nullptr);
}

InstructionNode* FrameBuilder::InsertPageTouches(InstructionNode* position, uint8_t top, uint32_t bytes)
{
    // Each page is read in turn from the top down, so that the stack grows into every one of them.
    for (uint32_t below = kStackPageSize; below <= bytes; below += kStackPageSize) {
        const COperand* word = m_Encoder->MemBaseDisp(top, -static_cast<int32_t>(below), 32);
        position = Insert(position, Number(EncoderInstruction::TEST), word, m_Encoder->Gpr32(Reg::RAX));
    }
    return position;
}

void FrameBuilder::Patch(uint32_t frameBytes)
{
    if (!m_ReserveInstruction) {
        return;
    }
    const uint32_t size = frameBytes + kReturnAddressBytes;
    WGFShaderCompilerEncoder::SetImm32Operands(m_ReserveInstruction, size);
    for (InstructionNode* release : m_PatchList) {
        WGFShaderCompilerEncoder::SetImm32Operands(release, size);
    }
    m_PatchList.clear();
    if (size >= kStackPageSize) {
        // The reservation has moved RSP down by `size`: touch from the old top, RSP + size, downwards.
        InstructionNode* position = m_ReserveInstruction;
        for (uint32_t below = kStackPageSize; below <= size; below += kStackPageSize) {
            const COperand* word =
                m_Encoder->MemBaseDisp(Reg::RSP, static_cast<int32_t>(size) - static_cast<int32_t>(below), 32);
            position = Insert(position, Number(EncoderInstruction::TEST), word, m_Encoder->Gpr32(Reg::RAX));
        }
    }
    m_ReserveInstruction = nullptr;
}

uint32_t FrameBuilder::InsertPrologueEpilogue(const SFrameRequest& request)
{
    const bool wide = m_Encoder->GetVectorBits() == 256;
    const uint32_t vectorBytes = wide ? 32 : 16;
    const uint32_t vectorMove = Number(wide ? EncoderInstruction::MOVUPS : EncoderInstruction::MOVAPS);
    const auto vectorRegister = [&](uint8_t r) { return wide ? m_Encoder->Ymm(r) : m_Encoder->Xmm(r); };

    // The save area below the incoming stack pointer: general registers, padding, vector registers.
    int32_t offset = 0;
    int32_t gprOffsets[8] = {};
    uint32_t savedGprs = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        if (request.UsedGprs[i]) {
            offset -= 8;
            gprOffsets[i] = offset;
            ++savedGprs;
        }
    }
    // RSP is 8 above a multiple of 16 at entry; the padding aligns the vector saves.
    const int32_t pad = static_cast<int32_t>((-8 - 8 * static_cast<int32_t>(savedGprs)) & 15);
    offset -= pad;
    int32_t vectorOffsets[10] = {};
    for (uint32_t i = 0; i < 10; ++i) {
        if (request.UsedVectors[i]) {
            offset -= static_cast<int32_t>(vectorBytes);
            vectorOffsets[i] = offset;
        }
    }
    const uint32_t total = request.FrameBytes + static_cast<uint32_t>(-offset);
    const bool realign = request.VectorForm && request.FrameBytes > 0 && wide;
    const bool reloadStackPointer = request.StoreStackPointer || realign;

    // Prologue: the stack pointer moves first, so nothing is ever stored below it; R11 keeps the incoming one, and
    // the registers are saved relative to it.
    const COperand* rsp = m_Encoder->Gpr64(Reg::RSP);
    const COperand* r11 = m_Encoder->Gpr64(Reg::R11);
    InstructionNode* at = m_ProloguePoint;
    at = Insert(at, Number(EncoderInstruction::MOV), r11, rsp);
    if (reloadStackPointer) {
        at = Insert(at, Number(EncoderInstruction::MOV),
                    m_Encoder->MemBaseDisp(Reg::RCX, static_cast<int32_t>(request.StackPointerDisplacement), 64), rsp);
    }
    at = Insert(at, Number(EncoderInstruction::SUB), rsp, m_Encoder->Imm32(total));
    if (realign) {
        at = Insert(at, Number(EncoderInstruction::AND), rsp, m_Encoder->Imm8(kWideAlignmentMask));
    }
    // The realignment may take the stack pointer up to 31 bytes further down.
    at = InsertPageTouches(at, Reg::R11, total + (realign ? 32 : 0));
    for (uint32_t i = 0; i < 8; ++i) {
        if (request.UsedGprs[i]) {
            at = Insert(at, Number(EncoderInstruction::MOV), m_Encoder->MemBaseDisp(Reg::R11, gprOffsets[i], 64),
                        m_Encoder->Gpr64(kSavedGprs[i]));
        }
    }
    for (uint32_t i = 0; i < 10; ++i) {
        if (request.UsedVectors[i]) {
            at = Insert(at, vectorMove,
                        m_Encoder->MemBaseDisp(Reg::R11, vectorOffsets[i], static_cast<int32_t>(vectorBytes * 8)),
                        vectorRegister(static_cast<uint8_t>(kFirstSavedVector + i)));
        }
    }

    // Epilogue: R11 gets the incoming stack pointer back before anything is restored, the registers are loaded from
    // where they were saved, and only then does the stack pointer return.
    at = m_EpiloguePoint;
    if (reloadStackPointer) {
        at = Insert(at, Number(EncoderInstruction::MOV), r11,
                    m_Encoder->MemBaseDisp(request.StackPointerBase,
                                           static_cast<int32_t>(request.StackPointerDisplacement), 64));
    } else {
        at = Insert(at, Number(EncoderInstruction::LEA), r11,
                    m_Encoder->MemBaseDisp(Reg::RSP, static_cast<int32_t>(total), 64));
    }
    for (uint32_t i = 0; i < 8; ++i) {
        if (request.UsedGprs[i]) {
            at = Insert(at, Number(EncoderInstruction::MOV), m_Encoder->Gpr64(kSavedGprs[i]),
                        m_Encoder->MemBaseDisp(Reg::R11, gprOffsets[i], 64));
        }
    }
    for (uint32_t i = 0; i < 10; ++i) {
        if (request.UsedVectors[i]) {
            at = Insert(at, vectorMove, vectorRegister(static_cast<uint8_t>(kFirstSavedVector + i)),
                        m_Encoder->MemBaseDisp(Reg::R11, vectorOffsets[i], static_cast<int32_t>(vectorBytes * 8)));
        }
    }
    Insert(at, Number(EncoderInstruction::MOV), rsp, r11);

    if (InstructionNode* first = m_Encoder->GetFirstInstruction()) {
        m_Encoder->RemoveNop(first);
    }
    return total;
}

} // namespace WGFShaderCompiler
