/*
 * Generates the four routines of a vertex fetch program: per-vertex elements for one vertex or
 * four lanes, and per-instance elements for one vertex or spread over four lanes.
 * GenerateFetchProgram checks formats and records registers, then WriteRoutine queues each routine
 * on the shared encoder and Assemble stores its code and address. The emitted code tests each
 * input slot's enable flag, computes the element addresses and calls a conversion fragment per
 * element. State, destination and element addresses sit in registers that a callee preserves under
 * the Microsoft x64 convention, so they survive those calls.
 */
#include "dudi/codegen/fetch_code_generator.h"

#include "dudi/codegen/encoder_guard.h"

#include "dudi/formats/fetch_fragments.h"
#include "dudi/ia/fetch_program.h"
#include "dudi/ia/vertex_fetch_state.h"
#include "dudi/objects/element_declaration.h"
#include "dudi/objects/element_layout.h"
#include "dudi/objects/result_codes.h"
#include "encoder/encoder.h"

#include <cstddef>
#include <new>

namespace DUDI {

namespace {

using WGFShaderCompilerEncoder::COperand;
using WGFShaderCompilerEncoder::IEncoder;

namespace Gpr {
constexpr uint8_t Rax = 0;
constexpr uint8_t Rcx = 1;
constexpr uint8_t Rdx = 2;
constexpr uint8_t Rbx = 3; // the fetch state
constexpr uint8_t Rsp = 4;
constexpr uint8_t Rbp = 5;
constexpr uint8_t Rsi = 6;  // the destination
constexpr uint8_t Rdi = 7;  // the slot's element, one vertex
constexpr uint8_t R12 = 12; // the slot's elements of lanes 0 to 3: r12 to r15
} // namespace Gpr

// The caller expects each of these back unchanged: Prologue pushes them in this order and Epilogue
// pops them in reverse. Adding or removing one shifts the stack alignment, which the assertion
// below checks.
constexpr uint8_t kSavedRegisters[] = {Gpr::Rbx, Gpr::Rbp, Gpr::Rsi, Gpr::Rdi, 12, 13, 14, 15};
// The callee's home area, then one converted element per lane; with the saved registers and the return address this
// keeps the stack 16-byte aligned at every call.
constexpr int32_t kShadowBytes = 32;
constexpr int32_t kLaneResults = kShadowBytes;
// 32 + 64 + 8 = 104 bytes; with 64 bytes of saved registers and the 8-byte return address that
// makes 176, or 11 x 16. The MOVAPS stores into the lane results rely on it.
constexpr int32_t kFrameBytes = kShadowBytes + 4 * 16 + 8;
static_assert((8 + 8 * sizeof(kSavedRegisters) + kFrameBytes) % 16 == 0);

constexpr uint32_t kFetchLanes = 4;
constexpr uint32_t kVectorBytes = 16;
constexpr uint32_t kLaneRegisterBytes = kFetchLanes * kVectorBytes;
// SHUFPS control bytes with two bits per lane: 0x55 is 01 four times, which puts component 1 in
// every lane.
constexpr uint8_t kSplat[4] = {0x00, 0x55, 0xAA, 0xFF};

int32_t StreamField(uint32_t slot, size_t field)
{
    return static_cast<int32_t>(offsetof(SVertexFetchState, Streams) + slot * sizeof(SFetchStream) + field);
}

constexpr int32_t kDestination = offsetof(SVertexFetchState, Destination);
constexpr int32_t kInstanceId = offsetof(SVertexFetchState, InstanceId);
constexpr int32_t kElementNumbers = offsetof(SVertexFetchState, ElementNumbers);

enum class Form { OneVertex, Lanes, Broadcast };

// Writes one routine of the program; the encoder's queue is the routine's.
class CRoutineWriter {
public:
    CRoutineWriter(IEncoder& e, Form form) : m_E(e), m_Form(form) {}

    void Prologue()
    {
        for (uint8_t r : kSavedRegisters) {
            m_E.PUSH(m_E.Gpr64(r));
        }
        m_E.SUB(m_E.Gpr64(Gpr::Rsp), m_E.Imm32(kFrameBytes));
        // The argument leaves rcx here because Convert reuses rcx for each fragment's own
        // argument.
        m_E.MOV(m_E.Gpr64(Gpr::Rbx), m_E.Gpr64(Gpr::Rcx));
        m_E.MOV(m_E.Gpr64(Gpr::Rsi), State(kDestination, 64));
    }

    void Epilogue()
    {
        // A disabled last slot lands here, ahead of the stack release, so that both paths restore
        // the registers.
        BindSkip();
        m_E.ADD(m_E.Gpr64(Gpr::Rsp), m_E.Imm32(kFrameBytes));
        for (size_t i = sizeof(kSavedRegisters); i-- > 0;) {
            m_E.POP(m_E.Gpr64(kSavedRegisters[i]));
        }
        m_E.RET_NEAR();
    }

    // Opens a new slot: a disabled slot skips to the next one.
    void OpenSlot(uint32_t slot)
    {
        // The previous slot's skip label is bound where this slot starts, so at most one label is
        // pending. A skipped slot leaves its destination registers as they were.
        BindSkip();
        m_Skip = m_E.NewLabel();
        m_E.CMP(State(StreamField(slot, offsetof(SFetchStream, Enabled)), 32), m_E.Imm(0));
        m_E.JZ(m_E.JumpLabel(static_cast<uint16_t>(m_Skip)));
    }

    // rdi = slot address + stride x element number, with the element number in eax (a 32-bit product).
    void AddressOneElement(uint32_t slot)
    {
        // Writing eax clears the upper half of rax, so the 64-bit addition below sees the product
        // modulo 2^32: stride 32 and element 5 add 160.
        m_E.IMUL(m_E.Gpr32(Gpr::Rax), State(StreamField(slot, offsetof(SFetchStream, Stride)), 32));
        m_E.MOV(m_E.Gpr64(Gpr::Rdi), State(StreamField(slot, offsetof(SFetchStream, Address)), 64));
        m_E.ADD(m_E.Gpr64(Gpr::Rdi), m_E.Gpr64(Gpr::Rax));
    }

    // r12 + i = slot address + stride x lane i's element number (64-bit products).
    void AddressLaneElements(uint32_t slot)
    {
        // The 32-bit loads zero-extend the stride and the element number, so the 64-bit product
        // loses no bits. rdx can keep the stride for all four lanes because no fragment is called
        // inside this loop.
        m_E.MOV(m_E.Gpr32(Gpr::Rdx), State(StreamField(slot, offsetof(SFetchStream, Stride)), 32));
        for (uint32_t i = 0; i < kFetchLanes; ++i) {
            const uint8_t lane = static_cast<uint8_t>(Gpr::R12 + i);
            m_E.MOV(m_E.Gpr32(Gpr::Rax), State(kElementNumbers + 4 * static_cast<int32_t>(i), 32));
            m_E.IMUL(m_E.Gpr64(Gpr::Rax), m_E.Gpr64(Gpr::Rdx));
            m_E.MOV(m_E.Gpr64(lane), State(StreamField(slot, offsetof(SFetchStream, Address)), 64));
            m_E.ADD(m_E.Gpr64(lane), m_E.Gpr64(Gpr::Rax));
        }
    }

    // Converts the element at `base` + offset; the result is in xmm0.
    void Convert(uint8_t base, uint32_t offset, TexelFetchFragment fragment)
    {
        // The fragment's address is built into the code as an immediate, so a null fragment has to
        // be turned away beforehand. The call may overwrite rax, rcx, rdx and the low xmm
        // registers; nothing may be kept there across it.
        m_E.LEA(m_E.Gpr64(Gpr::Rcx), m_E.MemBaseDisp(base, static_cast<int32_t>(offset), 64));
        m_E.XOR(m_E.Gpr32(Gpr::Rdx), m_E.Gpr32(Gpr::Rdx));
        m_E.MOV(m_E.Gpr64(Gpr::Rax), m_E.Imm64(reinterpret_cast<uint64_t>(fragment)));
        m_E.CALL_NEAR(m_E.Gpr64(Gpr::Rax));
    }

    void FetchElement(const SLayoutElement& element, TexelFetchFragment fragment)
    {
        const int32_t reg = static_cast<int32_t>(element.InputRegister);
        if (m_Form == Form::OneVertex) {
            Convert(Gpr::Rdi, element.AlignedByteOffset, fragment);
            m_E.MOVAPS(m_E.MemBaseDisp(Gpr::Rsi, reg * kVectorBytes, 128), m_E.Xmm(0));
        } else if (m_Form == Form::Broadcast) {
            Convert(Gpr::Rdi, element.AlignedByteOffset, fragment);
            for (uint32_t c = 0; c < 4; ++c) {
                // Shuffles a copy, since xmm0 must still hold the whole element for the next
                // component.
                m_E.MOVAPS(m_E.Xmm(1), m_E.Xmm(0));
                m_E.SHUFPS(m_E.Xmm(1), m_E.Xmm(1), m_E.Imm8(kSplat[c]));
                m_E.MOVAPS(Destination(reg, c), m_E.Xmm(1));
            }
        } else {
            // All four lanes are converted to the stack before any is rearranged, as each call
            // returns its result in the same xmm0.
            for (uint32_t i = 0; i < kFetchLanes; ++i) {
                Convert(static_cast<uint8_t>(Gpr::R12 + i), element.AlignedByteOffset, fragment);
                m_E.MOVAPS(m_E.MemBaseDisp(Gpr::Rsp, kLaneResults + 16 * static_cast<int32_t>(i), 128), m_E.Xmm(0));
            }
            // Component c of lane i goes to byte 16 c + 4 i of the register's four rows.
            for (uint32_t c = 0; c < 4; ++c) {
                for (uint32_t i = 0; i < kFetchLanes; ++i) {
                    // For register 2, lane 3 and component 1 the value moves from rsp + 32 + 48 +
                    // 4 = 84 to rsi + 128 + 16 + 12 = 156.
                    const int32_t from = kLaneResults + 16 * static_cast<int32_t>(i) + 4 * static_cast<int32_t>(c);
                    m_E.MOV(m_E.Gpr32(Gpr::Rax), m_E.MemBaseDisp(Gpr::Rsp, from, 32));
                    m_E.MOV(m_E.MemBaseDisp(Gpr::Rsi,
                                            reg * kLaneRegisterBytes + 16 * static_cast<int32_t>(c) +
                                                4 * static_cast<int32_t>(i),
                                            32),
                            m_E.Gpr32(Gpr::Rax));
                }
            }
        }
    }

    const COperand* State(int32_t offset, uint32_t bits) { return m_E.MemBaseDisp(Gpr::Rbx, offset, bits); }

private:
    const COperand* Destination(int32_t reg, uint32_t component)
    {
        return m_E.MemBaseDisp(Gpr::Rsi, reg * kLaneRegisterBytes + 16 * static_cast<int32_t>(component), 128);
    }

    void BindSkip()
    {
        if (m_Skip != 0) {
            m_E.BindLabel(m_Skip);
            m_Skip = 0;
        }
    }

    IEncoder& m_E;
    Form m_Form;
    uint32_t m_Skip = 0;
};

// The range test comes first because it guards the index into the declaration. An element whose
// register is not marked as used costs no code.
bool IsFetched(const SLayoutElement& element, const SElementDeclaration* declaration)
{
    return element.InputRegister < kDeclarationRegisters && declaration->Elements[element.InputRegister].Used;
}

// The per-vertex elements: each slot's element address from the lane's element number.
void WritePerVertex(CRoutineWriter& w, IEncoder& e, const CElementLayout& layout,
                    const SElementDeclaration* declaration, Form form)
{
    // Starts at a value meant to match no slot, so the first fetched element opens its own.
    // Neighbouring elements of one slot share the enable test and the addresses; a slot that
    // returns after another is opened again.
    uint32_t slot = kInputSlots;
    for (const SLayoutElement* element : layout.m_PerVertexElements) {
        if (!IsFetched(*element, declaration)) {
            continue;
        }
        if (element->InputSlot != slot) {
            slot = element->InputSlot;
            w.OpenSlot(slot);
            if (form == Form::OneVertex) {
                e.MOV(e.Gpr32(Gpr::Rax), w.State(kElementNumbers, 32));
                w.AddressOneElement(slot);
            } else {
                w.AddressLaneElements(slot);
            }
        }
        w.FetchElement(*element, SelectTexelFetchFragment(static_cast<int32_t>(element->Format)));
    }
}

// The per-instance elements: every instance fetches its element, the instance index divided by the step rate (element
// 0 for step rate 0), so that each piece of a split draw starts with its own instance's data.
void WritePerInstance(CRoutineWriter& w, IEncoder& e, const CElementLayout& layout,
                      const SElementDeclaration* declaration)
{
    uint32_t slot = kInputSlots;
    for (const SLayoutElement* element : layout.m_PerInstanceElements) {
        if (!IsFetched(*element, declaration)) {
            continue;
        }
        if (element->InputSlot != slot) {
            slot = element->InputSlot;
            w.OpenSlot(slot);
            // The rate comes from the first fetched element of the slot's run and is built into
            // the code, while the instance index is read at run time. With rate 3, instance 7
            // fetches element 2.
            const uint32_t stepRate = element->InstanceDataStepRate;
            if (stepRate == 0) {
                e.XOR(e.Gpr32(Gpr::Rax), e.Gpr32(Gpr::Rax));
            } else {
                e.MOV(e.Gpr32(Gpr::Rax), w.State(kInstanceId, 32));
                if (stepRate > 1) {
                    // DIV divides edx:eax, so with edx not cleared the quotient would be wrong or
                    // the division would fault. Rate 1 needs no division.
                    e.XOR(e.Gpr32(Gpr::Rdx), e.Gpr32(Gpr::Rdx));
                    e.MOV(e.Gpr32(Gpr::Rcx), e.Imm32(stepRate));
                    e.DIV(e.Gpr32(Gpr::Rcx));
                }
            }
            w.AddressOneElement(slot);
        }
        w.FetchElement(*element, SelectTexelFetchFragment(static_cast<int32_t>(element->Format)));
    }
}

uint32_t Assemble(IEncoder& e, CFetchProgram& program, FetchRoutine routine)
{
    const uint32_t index = static_cast<uint32_t>(routine);
    WGFShaderCompilerEncoder::JitCodeBlock& block = program.m_Code[index];
    block.Reset();
    if (const uint32_t result = e.Assemble(block); result != kSuccess) {
        return result;
    }
    program.m_Routines[index] = reinterpret_cast<uint64_t>(block.GetCode());
    return kSuccess;
}

uint32_t WriteRoutine(IEncoder& e, const CElementLayout& layout, const SElementDeclaration* declaration,
                      CFetchProgram& program, FetchRoutine routine)
{
    e.Reset(0, 0);
    const bool perInstance = routine == FetchRoutine::PerInstance || routine == FetchRoutine::PerInstanceBroadcast;
    const bool present = perInstance ? program.m_HasPerInstanceElements : program.m_HasPerVertexElements;
    // A layout without elements of this kind still gets a callable routine, one that just returns,
    // so no null test is needed for it.
    if (!present) {
        e.RET_NEAR();
        return Assemble(e, program, routine);
    }
    const Form form = routine == FetchRoutine::PerVertex4             ? Form::Lanes
                      : routine == FetchRoutine::PerInstanceBroadcast ? Form::Broadcast
                                                                      : Form::OneVertex;
    CRoutineWriter writer(e, form);
    writer.Prologue();
    if (perInstance) {
        WritePerInstance(writer, e, layout, declaration);
    } else {
        WritePerVertex(writer, e, layout, declaration, form);
    }
    writer.Epilogue();
    return Assemble(e, program, routine);
}

} // namespace

uint32_t CFetchCodeGenerator::GenerateFetchProgram(const CElementLayout* layout, const SElementDeclaration* declaration,
                                                   CFetchProgram* program, uint32_t lanes)
{
    if (!layout || !program || !declaration || layout->m_ElementCount > kLayoutElementLimit) {
        return kInvalidArgument;
    }
    IEncoder* encoder = m_Encoder.Get();
    if (!encoder || lanes != kFetchLanes) {
        return encoder ? kInvalidArgument : kOutOfMemory;
    }
    program->m_Layout = layout;
    // Set before any routine is written, because WriteRoutine reads both flags to choose between a
    // full routine and a bare return.
    program->m_HasPerVertexElements = !layout->m_PerVertexElements.empty();
    program->m_HasPerInstanceElements = !layout->m_PerInstanceElements.empty();
    for (uint32_t e = 0; e < layout->m_ElementCount; ++e) {
        const SLayoutElement& element = layout->m_Elements[e];
        if (!IsFetched(element, declaration)) {
            continue;
        }
        // Rejecting a format that has no fragment here stops before any code is generated; the
        // writers look the fragment up again without testing it.
        if (!SelectTexelFetchFragment(static_cast<int32_t>(element.Format))) {
            return kFail;
        }
        program->m_Registers[element.InputRegister] = {1, element.InputSlot};
    }
    return GenerateGuarded([&] {
        for (const FetchRoutine routine : {FetchRoutine::PerVertex, FetchRoutine::PerVertex4, FetchRoutine::PerInstance,
                                           FetchRoutine::PerInstanceBroadcast}) {
            if (const uint32_t result = WriteRoutine(*encoder, *layout, declaration, *program, routine);
                result != kSuccess) {
                return result;
            }
        }
        return kSuccess;
    });
}

} // namespace DUDI
