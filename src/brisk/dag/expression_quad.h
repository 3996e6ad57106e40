// The nodes of a basic block's DAG. A quad carries one operation of the compiler's own set, its result in operand 0
// (the value stored by a store, the target of a control quad) and up to nineteen sources, each an operand record with
// the quad that defines it. The links that order the quads are lists on both ends; the container owns every quad of
// its block, a quad owns only its lists. The code generators record in the holdings where a quad's result lives.
#pragma once

#include "brisk/dag/operand_record.h"
#include "brisk/dag/pointer_list.h"
#include "brisk/dag/quad_opcodes.h"
#include "brisk/interface/decoded_instruction.h"

#include <cstdint>

namespace WGFShaderCompiler {

class ConstVal;

inline constexpr uint32_t kQuadOperandSlots = 20;
inline constexpr uint32_t kNoHolding = 0xFFFFFFFF;
inline constexpr uint32_t kNoSpillSlot = 0xFFFFFFFF;
inline constexpr uint8_t kNoRegister = 255;
inline constexpr uint8_t kNoComponent = 255;
// The component code that matches any layout in FindHeldInFile1.
inline constexpr uint32_t kAnyComponents = 5;

struct QuadOperandSlot {
    OperandRecord Record;
    ExpressionQuad* Definition; // the quad whose result the operand reads; null for immediates and places
    uint8_t ReadMask;           // the components read (packed quads)
};

class ExpressionQuad {
public:
    virtual ~ExpressionQuad() = default;

    virtual void Reset();
    // True when q is not null and every user is q (also when there is none).
    [[nodiscard]] virtual bool HasOnlyUser(const ExpressionQuad* q) const;
    [[nodiscard]] virtual bool HasSingleUser() const { return m_Users.Count() == 1; }
    virtual void GetOperand(OperandRecord& out, uint32_t i) const { out = m_Operands[i].Record; }
    [[nodiscard]] virtual ExpressionQuad* GetOperandDefinition(uint32_t i) const { return m_Operands[i].Definition; }
    // Reads or writes an element of the output, or of an input, control-point or patch-constant register file.
    [[nodiscard]] virtual bool AccessesOutput() const;
    [[nodiscard]] virtual bool AccessesInput() const;
    [[nodiscard]] virtual uint32_t CountOutputAccessors() const;
    [[nodiscard]] virtual bool IsStaticLoad() const;
    [[nodiscard]] virtual bool IsStaticStore() const;
    [[nodiscard]] virtual bool AccessesConstantBuffer() const;
    // Nothing reads the quad, and no live quad depends on it.
    [[nodiscard]] virtual bool IsRemovable() const;
    // A load or address quad of an immediate.
    [[nodiscard]] virtual bool IsConstant() const;
    // Operand i's defining quad is a constant load: the operand takes its immediate instead.
    virtual void SubstituteConstantSource(uint32_t i);
    // Leaves the user lists of the defining quads.
    virtual void DetachFromDefinitions();
    // Called when the quad is appended: clears the visited flag and joins an address quad's users.
    virtual void RegisterWithAddress();
    // Every dependency visited and the sources held in registers.
    [[nodiscard]] virtual bool AreOperandsReady() const;
    virtual void SetUnused(uint8_t flag);
    // The visited flag is set once no user is left.
    virtual void RemoveUser(ExpressionQuad* q);

    [[nodiscard]] virtual uint32_t GetImmediateValue(uint32_t i) const = 0;
    virtual void GetWriteMask(uint8_t& out) const = 0;
    virtual void GetOperandMask(uint8_t& out, uint32_t i) const = 0;
    // The quad becomes a load of the value.
    virtual void ReplaceWithConstant(const ConstVal& value, uint32_t kind);
    virtual void ReplaceSourceWithConstant(uint32_t i, const ConstVal& value, uint32_t kind, bool keep);
    // Every user reads `record`, defined by q (which may be null), in place of this quad, which dies.
    virtual void ReplaceUsesWith(ExpressionQuad* q, const OperandRecord& record);
    virtual uint32_t ApplyPendingComponent() = 0;
    // A value of the flavour, poisoned. Throws std::bad_alloc.
    [[nodiscard]] virtual ConstVal* CreateConstVal() const = 0;
    virtual void SetOperandMask(uint32_t i, uint8_t mask) = 0;
    virtual void SetWriteMask(uint8_t mask) = 0;
    // The component that a register access touches, 255 when none is known.
    [[nodiscard]] virtual uint32_t GetAccessComponent() const = 0;

    // Holdings: where the code generators keep the result. An index of kNoHolding means any holding.
    [[nodiscard]] virtual bool IsHeld(uint32_t i) const = 0;
    [[nodiscard]] virtual uint32_t FindHeldInFile1(uint32_t components) const = 0;
    [[nodiscard]] virtual uint32_t FindHeldInFile2(uint32_t i) const = 0;
    [[nodiscard]] virtual uint32_t FindHolding(uint8_t reg, uint32_t file) const = 0;
    [[nodiscard]] virtual uint8_t GetHoldingRegister(uint32_t i) const = 0;
    [[nodiscard]] virtual uint32_t GetHoldingFile(uint32_t i) const = 0;
    virtual void SetHolding(uint8_t reg, uint32_t file, uint32_t i, uint32_t components = 0) = 0;
    [[nodiscard]] virtual bool HasSpillSlot(uint32_t i) const = 0;
    virtual void SetSpillSlot(uint32_t slot, uint32_t i) = 0;
    [[nodiscard]] virtual uint32_t GetSpillSlot(uint32_t i) const = 0;
    virtual bool ClearSpillSlot(uint32_t slot) = 0;
    [[nodiscard]] virtual bool HasOtherInFile2(uint32_t i) const = 0;
    virtual void SetOperandConstantAt(uint32_t i, const uint32_t* words, uint32_t kind, bool keep) = 0;
    // The quad becomes a load of the words, unless it is a constant already or a two-result producer.
    virtual void MakeConstant(const uint32_t* words, uint32_t kind) = 0;

    // The slot of a register access: value word 0 of operand 1.
    [[nodiscard]] uint32_t GetSlot() const { return m_Operands[1].Record.Value[0]; }
    [[nodiscard]] bool IsDead() const { return m_Opcode == QOP_NONE; }
    // Register and array stores whose address has no dynamic part.
    [[nodiscard]] bool IsPlainStore() const;
    // Operand 1 is a register-file or constant-buffer address of a constant buffer.
    [[nodiscard]] bool ReadsConstantBuffer() const;
    // Operand 1 is a register-file address of a resource whose index word has 2 in its upper half.
    [[nodiscard]] bool IsPartialStoreSource() const;
    [[nodiscard]] bool IsImmediateMove() const;
    // Operand i reads `definition`'s value: sets the link and joins its users.
    void LinkOperand(uint32_t i, ExpressionQuad* definition);

    uint32_t m_Opcode = QOP_NONE;
    QuadOperandSlot m_Operands[kQuadOperandSlots] = {};
    PointerList m_OrderingPredecessors; // quads emitted earlier: the anchors of resource accesses, emits and cuts
    PointerList m_Dependencies;         // earlier register or array accesses that this access follows
    PointerList m_ReverseDependencies;  // the quads that list this one as a dependency; rebuilt by the container
    PointerList m_MemoryUsers;          // accesses that follow this store or load
    PointerList m_Users;                // one entry per operand that reads this quad's result
    int32_t m_Index = -1;
    uint32_t m_OperandCount = kQuadOperandSlots;
    int32_t m_Array = -1; // the indexable temporary of an array location
    ExpressionQuad* m_LastStore = nullptr;
    uint8_t m_Visited = 0;
    uint8_t m_Expanded = 0;
    uint8_t m_Generation = 0;
    uint8_t m_Varying = 0;
    uint8_t m_Live = 0;

protected:
    ExpressionQuad() = default;
    ExpressionQuad(const ExpressionQuad&) = default;
    ExpressionQuad& operator=(const ExpressionQuad&) = default;
    ExpressionQuad(ExpressionQuad&&) noexcept = default;
    ExpressionQuad& operator=(ExpressionQuad&&) noexcept = default;

    // The words of a value as the flavour writes them: the scalar quad its first 64-bit lane, the packed quad its
    // four 32-bit lanes.
    virtual void ConstantWords(const ConstVal& value, uint32_t words[4]) const = 0;
    // The packed quads list a user once per operand that is redirected to them, the scalar ones once per entry.
    [[nodiscard]] virtual bool ListsUserPerOperand() const = 0;
    // The common steps of MakeConstant; false when the quad must stay as it is.
    [[nodiscard]] bool BeginMakeConstant(uint32_t kind) const;
    void FinishMakeConstant(uint32_t kind);
};

// Lowers the operand count to one past the last slot in use, never below 3.
void TrimOperandCount(ExpressionQuad& quad);

// The holdings of a flavour: N entries of register, file, component layout and spill slot.
template <uint32_t N, bool MatchComponents>
class TQuadHoldings : public ExpressionQuad {
public:
    bool IsHeld(uint32_t i) const override;
    uint32_t FindHeldInFile1(uint32_t components) const override;
    uint32_t FindHeldInFile2(uint32_t i) const override;
    uint32_t FindHolding(uint8_t reg, uint32_t file) const override;
    uint8_t GetHoldingRegister(uint32_t i) const override { return m_Register[i]; }
    uint32_t GetHoldingFile(uint32_t i) const override { return m_File[i]; }
    void SetHolding(uint8_t reg, uint32_t file, uint32_t i, uint32_t components = 0) override;
    bool HasSpillSlot(uint32_t i) const override;
    void SetSpillSlot(uint32_t slot, uint32_t i) override { m_Spill[i] = slot; }
    uint32_t GetSpillSlot(uint32_t i) const override;
    bool ClearSpillSlot(uint32_t slot) override;
    bool HasOtherInFile2(uint32_t i) const override;

    uint8_t m_Register[N];
    uint32_t m_File[N];
    uint32_t m_Components[N];
    uint32_t m_Spill[N];

protected:
    TQuadHoldings() { ClearHoldings(); }
    void ClearHoldings();
};

// The scalar and structure-of-arrays quads: one component each, a double in two holdings.
class ExpressionQuadScalar final : public TQuadHoldings<2, false> {
public:
    ExpressionQuadScalar() = default;
    ExpressionQuadScalar(const ExpressionQuadScalar&) = default;
    ExpressionQuadScalar& operator=(const ExpressionQuadScalar&) = default;
    ExpressionQuadScalar(ExpressionQuadScalar&&) noexcept = default;
    ExpressionQuadScalar& operator=(ExpressionQuadScalar&&) noexcept = default;

    void Reset() override;
    uint32_t GetImmediateValue(uint32_t i) const override;
    void GetWriteMask(uint8_t& out) const override { out = 0; }
    void GetOperandMask(uint8_t& out, uint32_t) const override { out = 0; }
    // Folds the pending component into operand 1's location; returns the amount added.
    uint32_t ApplyPendingComponent() override;
    ConstVal* CreateConstVal() const override;
    void SetOperandMask(uint32_t, uint8_t) override {}
    void SetWriteMask(uint8_t) override {}
    uint32_t GetAccessComponent() const override;
    void SetOperandConstantAt(uint32_t i, const uint32_t* words, uint32_t kind, bool keep) override;
    void MakeConstant(const uint32_t* words, uint32_t kind) override;

protected:
    void ConstantWords(const ConstVal& value, uint32_t words[4]) const override;
    bool ListsUserPerOperand() const override { return false; }

public:
    // Byte offset (component x 4) of the component that an address-based access reaches, 255 when none.
    uint8_t m_PendingComponent = kNoComponent;
};

// The packed quads: one quad for the four components of a register.
class ExpressionQuadPacked final : public TQuadHoldings<5, true> {
public:
    ExpressionQuadPacked() = default;
    ExpressionQuadPacked(const ExpressionQuadPacked&) = default;
    ExpressionQuadPacked& operator=(const ExpressionQuadPacked&) = default;
    ExpressionQuadPacked(ExpressionQuadPacked&&) noexcept = default;
    ExpressionQuadPacked& operator=(ExpressionQuadPacked&&) noexcept = default;

    void Reset() override;
    // Defined for single-component write masks.
    uint32_t GetImmediateValue(uint32_t i) const override;
    void GetWriteMask(uint8_t& out) const override { out = m_NeededMask; }
    void GetOperandMask(uint8_t& out, uint32_t i) const override { out = m_Operands[i].ReadMask; }
    uint32_t ApplyPendingComponent() override { return 0; }
    ConstVal* CreateConstVal() const override;
    void SetOperandMask(uint32_t i, uint8_t mask) override { m_Operands[i].ReadMask = mask; }
    void SetWriteMask(uint8_t mask) override { m_NeededMask = mask; }
    uint32_t GetAccessComponent() const override;
    void SetOperandConstantAt(uint32_t i, const uint32_t* words, uint32_t kind, bool keep) override;
    void MakeConstant(const uint32_t* words, uint32_t kind) override;

    [[nodiscard]] uint32_t GetHoldingComponents(uint32_t i) const { return m_Components[i]; }
    [[nodiscard]] uint32_t FindFreeHolding() const;
    // Moves holding i into the lowest free holding.
    void CompactHolding(uint32_t i);
    // Both are loads of the same place.
    [[nodiscard]] bool HasSameAddress(const ExpressionQuad& q) const;
    [[nodiscard]] bool HasSingleComponentMask() const;

protected:
    void ConstantWords(const ConstVal& value, uint32_t words[4]) const override;
    bool ListsUserPerOperand() const override { return true; }

public:
    uint8_t m_NeededMask = 0;   // the result components that are read
    uint8_t m_DontCareMask = 0; // the components whose value does not matter
};

} // namespace WGFShaderCompiler
