// The scalar DAG builder: one quad per component (a double takes two neighbouring components). While quads go in,
// it numbers values so that a computation already in the block is reused, and tracks the block's register loads and
// stores to forward stored values, reuse loaded ones, drop overwritten stores and order the accesses. The
// structure-of-arrays builder is the same but for the opcodes of its index arithmetic.
#pragma once

#include "brisk/dag/dag_builder.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace WGFShaderCompiler {

// What the block optimisation asks of a constant folder.
class IContainerFolder {
public:
    // With `evaluateOnly` the folder only evaluates quads whose sources are all constant.
    virtual void FoldContainer(CDAGContainer& container, bool evaluateOnly) = 0;

protected:
    ~IContainerFolder() = default;
};

class CDAGBuilderScalar : public CDAGBuilder {
public:
    CDAGBuilderScalar();
    ~CDAGBuilderScalar() override;

    void ResetBlockState(bool restartIdentifiers) override;
    void SetDeclarations(CDeclarations* declarations) override;
    // Folding runs in OptimizeBlock only when a folder is attached; it changes no result, only the code.
    void SetFolder(IContainerFolder* folder) { m_Folder = folder; }
    void RebuildDag(CDAGContainer& container) override;
    void OptimizeBlock(CBasicBlock& block) override;
    uint32_t ComponentSlot(uint32_t component) override { return component < 4 ? component : 0; }

    void BuildLiteral(const uint32_t words[4], ValueArray& out, uint32_t kind, bool fourComponents) override;
    void BuildRegisterRead(const SDecodedOperand& operand, ValueArray& out, uint32_t kind, uint32_t locationClass,
                           uint32_t dimension) override;
    void BuildIndexedRead(const SDecodedOperand& operand, ValueArray& out, const OperandRecord* address,
                          const OperandRecord* offset, uint32_t kind, uint32_t dimension) override;
    void BuildIndexedWrite(const SDecodedOperand& operand, const ValueArray& values, const OperandRecord* address,
                           const OperandRecord* offset, uint32_t kind, uint32_t dimension) override;
    void BuildSaturate(ValueArray& values, uint32_t kind) override;
    void TranslateResInfo(const DecodedInstruction& record) override;
    void TranslateSampleInfo(const DecodedInstruction& record) override;
    void TranslateSamplePos(const DecodedInstruction& record) override;
    void BuildDotProduct(ValueArray& out, const ValueArray& a, const ValueArray& b, uint32_t kind, uint32_t count);
    void SetComponentMapFromSelect(const SDecodedOperand&) override { SetIdentityComponentMap(); }
    uint32_t AddressAndOpcode(bool) const override { return QOP_AND; }
    uint32_t AddressAddOpcode(bool) const override { return QOP_IADD; }
    uint32_t AddressShiftOpcode() const override { return QOP_ISHL; }
    void MakeShiftedImmediate(uint32_t value, uint32_t shift, OperandRecord& out) override;
    void FinishDestinationValue(const SDecodedOperand& operand, bool finishing, ValueArray& values, uint32_t kind,
                                const ValueArray* oldValues) override;
    void AddComponentQuad(ExpressionQuad& quad, uint8_t mask, uint32_t component) override;
    void BuildResultCopy(ValueArray& out, const OperandRecord& result, const SDecodedOperand* swizzle,
                         uint32_t kind) override;
    void CopyOperand(ValueArray& destination, const ValueArray& source, uint8_t mask) override;
    void TranslateInstruction(const DecodedInstruction& record) override;
    void InsertQuad(ExpressionQuad& quad) override;

    // Value numbering: the temp identifier that already holds the quad's value, or kNoTempId.
    [[nodiscard]] uint32_t FindEquivalentQuad(ExpressionQuad& quad);
    [[nodiscard]] uint32_t FindLiteral(ExpressionQuad& quad);
    [[nodiscard]] uint32_t OptimizeRegisterAccess(ExpressionQuad& quad);
    [[nodiscard]] uint32_t OptimizeAddressedAccess(ExpressionQuad& quad);
    [[nodiscard]] bool QuadsEquivalent(const ExpressionQuad& a, const ExpressionQuad& b) const;
    [[nodiscard]] bool ProducerHoldsLiteral(const OperandRecord& record, const ExpressionQuad* quad) const;
    // The copy-insertion of the optimisation passes; the container index of the quad that holds the value.
    uint32_t AppendQuadCopy(const ExpressionQuad& quad);
    // A source negated twice reads the value itself.
    void FoldDoubleNegations(ExpressionQuad& quad);

    // Negation lifting, switched on by the feature bit.
    void PropagateNegations(CDAGContainer& container);
    // Moves the negation of one operand of a product or quotient behind it; true when the caller must put the
    // negation back after the quad.
    bool TryLiftNegation(ExpressionQuad& quad);
    [[nodiscard]] bool HasUnnegatedTwin(const ExpressionQuad& quad, uint32_t k, uint32_t opcode) const;
    // The quad's users read its negation instead.
    void InsertNegationAfter(ExpressionQuad& quad, uint32_t negation);
    [[nodiscard]] bool IsNegationTransparent(uint32_t opcode) const;
    [[nodiscard]] bool IsCommutativeProduct(uint32_t opcode) const;
    [[nodiscard]] bool IsIntegerSignQuad(const ExpressionQuad* quad) const;

protected:
    // The tracker of direct temp register accesses: per slot the position of the last load since the last store
    // and of the last store, and whether each was 64 bits wide. Sized for the phase's layout.
    struct SRegisterTracker {
        std::vector<uint32_t> LastLoad;
        std::vector<uint32_t> LastStore;
        std::vector<uint8_t> LoadWide;
        std::vector<uint8_t> StoreWide;
    };
    static constexpr uint32_t kNoPosition = 0xFFFFFFFF;

    [[nodiscard]] bool RecordsEqual(const OperandRecord& a, const OperandRecord& b, bool withLiterals) const;
    [[nodiscard]] uint32_t NumberComputation(const ExpressionQuad& quad);
    // The key under which the value index files a computation: its opcode and its first two sources, the sources
    // in either order for a commutative opcode. Two quads that QuadsEquivalent accepts always share a key.
    [[nodiscard]] uint64_t ComputationKey(const ExpressionQuad& quad) const;
    [[nodiscard]] uint64_t SourceKey(const OperandRecord& record) const;
    // Files the quads appended since the last search, in the value index and, for register and memory accesses, in
    // the access list; both start again for another container.
    void IndexComputations();
    // Forwards a stored record into a load: its representative, or for an immediate the load's literal.
    uint32_t ForwardStoredValue(ExpressionQuad& load, const OperandRecord& stored);
    uint32_t TrackTempSlot(ExpressionQuad& quad, uint32_t slot);
    uint32_t ScanRegisterAccesses(ExpressionQuad& quad);
    [[nodiscard]] bool AddressesMatch(const ExpressionQuad& a, const ExpressionQuad& b, bool dynamic) const;
    [[nodiscard]] bool SameElement(const ExpressionQuad& a, const ExpressionQuad& b) const;
    [[nodiscard]] bool MayAlias(const ExpressionQuad& a, const ExpressionQuad& b) const;
    // Steps 4 to 11 of the insertion; returns the new quad's index, or kNoPosition when it was dropped.
    uint32_t AppendResolved(ExpressionQuadScalar& copy, uint32_t operandLimit);
    void TranslateGeneric(const DecodedInstruction& record, uint32_t sourceCount);
    void TranslateTwoResults(const DecodedInstruction& record, uint32_t pair, uint32_t first, uint32_t second);
    void TranslateResourceAccess(const DecodedInstruction& record, ValueArray& result);
    [[nodiscard]] uint32_t FloatSourceKind(const SDecodedOperand& operand, uint32_t kind) const;
    void SetSwizzleOfResource(const SDecodedOperand& operand);

    IContainerFolder* m_Folder = nullptr;
    std::unique_ptr<ExpressionQuadScalar[]> m_ScratchQuads;
    SRegisterTracker m_Tracker;
    // The value index: for each key the newest position of the block's quads filed under it, and for each position
    // the one filed before it under the same key, so that a search compares a new quad only with the quads that can
    // be equivalent to it, newest first, without a list to allocate for every key.
    std::unordered_map<uint64_t, uint32_t> m_ComputationIndex;
    std::vector<uint32_t> m_EarlierOfKey;
    // The positions of the block's loads and stores, direct or addressed, oldest first: the only quads that an
    // addressed access orders itself against or takes its value from.
    std::vector<uint32_t> m_AccessPositions;
    // The same filed by array, oldest first: the accesses through an address, and the direct ones of a declared
    // array. An addressed access can only meet the accesses of its own array, so it walks that list alone.
    std::unordered_map<int32_t, std::vector<uint32_t>> m_ArrayAccessPositions;
    const CDAGContainer* m_IndexedContainer = nullptr;
    uint32_t m_IndexedCount = 0;
};

class CDAGBuilderSOA final : public CDAGBuilderScalar {
public:
    uint32_t AddressAndOpcode(bool elementOrConstantBuffer) const override
    {
        return elementOrConstantBuffer ? QOP_SOA_AND_V : QOP_SOA_AND;
    }
    uint32_t AddressAddOpcode(bool elementOrConstantBuffer) const override
    {
        return elementOrConstantBuffer ? QOP_SOA_IADD_V : QOP_SOA_IADD;
    }
    uint32_t AddressShiftOpcode() const override { return QOP_SOA_ISHL; }
};

} // namespace WGFShaderCompiler
