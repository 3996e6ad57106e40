// The registers of one class (general-purpose or vector) while a block is generated: which may be handed out, which
// the quad being emitted holds, and which value each keeps (a quad's result, a constant, or a reloadable copy of a
// context field). Registers are allocated on the fly while the quads are emitted; when none is free the value whose
// next use lies farthest away leaves its register, stored to a spill slot only when it is still needed and cannot be
// made again.
#pragma once

#include "brisk/codegen/generator_types.h"

#include <array>
#include <cstdint>
#include <memory>

namespace WGFShaderCompilerEncoder {
class COperand;
class IEncoder;
struct HelperCallDescriptor;
} // namespace WGFShaderCompilerEncoder

namespace WGFShaderCompiler {

class ContextLayoutBindings;
class ExpressionQuad;
class SpillArea;

// One byte per register; non-zero excludes it.
using ExclusionMask = std::array<uint8_t, kPoolRegisterCount>;

class RegisterPool {
public:
    // Throws std::bad_alloc when the arrays cannot be had.
    RegisterPool(uint32_t count, WGFShaderCompilerEncoder::IEncoder* encoder, RegisterClass registerClass,
                 GeneratorForm form);
    RegisterPool(const RegisterPool&) = delete;
    RegisterPool& operator=(const RegisterPool&) = delete;

    void SetSpillArea(SpillArea* spillArea) { m_SpillArea = spillArea; }
    void SetBindings(const ContextLayoutBindings* bindings) { m_Bindings = bindings; }

    // Every register empty and unbound; the general-purpose pool leaves out RSP and the context base registers.
    void Reset();
    // A new shader: no register counts as used by it.
    void ClearEverUsed();
    // After each quad: every register may be handed out again.
    void ReleaseAll();
    void Release(uint8_t r) { m_Available[r] = 1; }

    void SetConstant(uint8_t r, uint32_t value);
    void SetConstantVector(uint8_t r, const uint32_t value[4]);
    // The register that holds the 16 bytes, taken; 255 when none.
    uint8_t FindConstantVector(const uint32_t value[4]);
    // Records that r holds a copy of a context field that may be reloaded at any time.
    void SetPinned(uint8_t r);
    // The given register when it is pinned, or with 255 the first pinned register; taken. 255 when none.
    uint8_t FindPinned(uint8_t r = Reg::None);

    // r becomes the location `location` of the quad's value (or holds nothing for a null quad).
    void Bind(uint8_t r, ExpressionQuad* quad, uint32_t component = 0, uint32_t location = 0);
    // A register for the quad's value (or a scratch register for a null quad), taken by the current operation.
    // Throws BriskException -1 when every register is held.
    uint8_t Allocate(ExpressionQuad* quad = nullptr, uint32_t component = 0, uint8_t preferred = Reg::None,
                     uint32_t location = 0, const uint8_t* exclusion = nullptr, uint8_t victim = Reg::None,
                     uint8_t avoid = Reg::None);
    // Hands out r to hold the quad's result, first moving the value r holds elsewhere when others still need it.
    // Returns the register the result is built in (r, or the copy's register when the old value must stay in r).
    uint8_t Acquire(uint8_t r, ExpressionQuad* quad, uint32_t component = 0, bool onlyIfBound = false,
                    const uint8_t* exclusion = nullptr, bool noCopy = false);
    // Makes r a scratch register of the current operation that may be overwritten: the value it holds is kept
    // elsewhere (another register, or its spill slot) when any quad but the requester still reads it.
    void Detach(uint8_t r, ExpressionQuad* requester);
    // A general-purpose register holding the 32-bit value in all four words; 255 in the vector pool.
    uint8_t GetConstantRegister(uint32_t value);
    void Evict(uint8_t r, ExpressionQuad* requester);
    // Evicts every register of this class that the routine may change.
    void EvictMarked(const WGFShaderCompilerEncoder::HelperCallDescriptor& descriptor, ExpressionQuad* requester);
    void SpillValue(ExpressionQuad* quad, uint32_t location, ExpressionQuad* requester);
    // The nearest position at which the value in r is read; 0x7FFFFFFF when nothing reads it.
    [[nodiscard]] int32_t NextUse(uint8_t r) const;
    // The register whose content is cheapest to give up: no store needed first, then the farthest next use.
    uint8_t ChooseVictim(const uint8_t* exclusion, uint8_t avoid, int32_t* nextUse = nullptr) const;
    [[nodiscard]] uint32_t GetOperandBits(bool is64) const;
    void EmitMove(bool is64, const WGFShaderCompilerEncoder::COperand* destination,
                  const WGFShaderCompilerEncoder::COperand* source);
    void AttachSpillSlot(uint32_t offset, ExpressionQuad* quad);

    // The register as an operand of this pool's class: a vector register, or a 64- or 32-bit general register.
    [[nodiscard]] const WGFShaderCompilerEncoder::COperand* RegisterOperand(uint8_t r, bool is64) const;

    [[nodiscard]] uint32_t GetCount() const { return m_Count; }
    [[nodiscard]] RegisterClass GetClass() const { return m_Class; }
    [[nodiscard]] bool IsInPool(uint8_t r) const { return r < m_Count && m_InPool[r] != 0; }
    [[nodiscard]] bool IsAvailable(uint8_t r) const { return m_Available[r] != 0; }
    [[nodiscard]] bool IsEmpty(uint8_t r) const { return m_Empty[r] != 0; }
    [[nodiscard]] bool HoldsConstant(uint8_t r) const { return m_HoldsConstant[r] != 0; }
    [[nodiscard]] bool IsPinned(uint8_t r) const { return m_Pinned[r] != 0; }
    [[nodiscard]] bool IsEverUsed(uint8_t r) const { return m_EverUsed[r] != 0; }
    [[nodiscard]] ExpressionQuad* GetBoundNode(uint8_t r) const { return m_BoundNode[r]; }
    // Takes r for the current operation: not available, and used by the shader.
    void Take(uint8_t r);

private:
    // Pass 1 and 2 of an allocation without a preferred register: an unneeded register, then a constant's.
    [[nodiscard]] uint8_t FindWorthless(const uint8_t* exclusion) const;
    [[nodiscard]] uint8_t FindConstantHolder(const uint8_t* exclusion) const;
    [[nodiscard]] bool IsExcluded(const uint8_t* exclusion, uint8_t r) const;
    // Clears a constant or pinned mark; the quad bound to r must be generated again when next needed.
    void DropConstant(uint8_t r);
    [[nodiscard]] bool NeedsNoStore(uint8_t r) const;
    // Moves the live value out of r into another register, or stores it; r is then free of it.
    void MoveOut(uint8_t r, uint8_t victim);
    uint8_t TakeAndBind(uint8_t r, ExpressionQuad* quad, uint32_t component, uint32_t location);

    uint32_t m_Count;
    std::unique_ptr<uint8_t[]> m_InPool;
    std::unique_ptr<uint8_t[]> m_Available;
    std::unique_ptr<uint8_t[]> m_Empty;
    std::unique_ptr<uint8_t[]> m_HoldsConstant;
    std::unique_ptr<uint8_t[]> m_Pinned;
    std::unique_ptr<std::array<uint32_t, 4>[]> m_Constant;
    std::unique_ptr<ExpressionQuad*[]> m_BoundNode;
    std::unique_ptr<uint8_t[]> m_EverUsed;
    SpillArea* m_SpillArea = nullptr;
    WGFShaderCompilerEncoder::IEncoder* m_Encoder;
    RegisterClass m_Class;
    GeneratorForm m_Form;
    const ContextLayoutBindings* m_Bindings = nullptr;
};

} // namespace WGFShaderCompiler
