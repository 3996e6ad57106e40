// The packed DAG builder: a value is one four-component vector, so an instruction usually becomes one quad.
// Swizzles become swizzle quads (a swizzle that both sources share is applied once to the result), partial
// destination masks become merges with the register's old value, and every quad carries the components that its
// readers need. Value numbering, store forwarding through merges, dead-store removal and the folding of swizzle and
// merge chains happen as quads go in; the block optimisation interleaves constant folding with rebuilding the DAG and
// pruning the components nobody reads.
#pragma once

#include "brisk/dag/constant_folders.h"
#include "brisk/dag/dag_builder.h"
#include "brisk/interface/opcodes.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace WGFShaderCompiler {

inline constexpr uint8_t kIdentitySwizzle = 0xE4;
inline constexpr uint32_t kNoProducer = 0xFFFFFFFE; // a stored value without a producing quad

class CDAGBuilderPacked final : public CDAGBuilder {
public:
    // Throws EResultCode 0x8007000E when its scratch quads cannot be made.
    CDAGBuilderPacked();
    ~CDAGBuilderPacked() override;

    void ResetBlockState(bool restartIdentifiers) override;
    void SetDeclarations(CDeclarations* declarations) override;
    void RebuildDag(CDAGContainer& container) override;
    void OptimizeBlock(CBasicBlock& block) override;

    void ApplySwizzle(ValueArray& values, uint32_t kind) override;
    [[nodiscard]] uint8_t GetSelectComponentMask(const SDecodedOperand& operand) const override;
    [[nodiscard]] uint8_t GetIndexComponentMask(const SDecodedOperand& operand, uint32_t dimension) const override;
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
    // One dot product of the first `count` components (2, 3 or 4).
    void BuildDotProduct(ValueArray& out, const ValueArray& a, const ValueArray& b, uint32_t kind, uint32_t count);
    void SetComponentMapFromSelect(const SDecodedOperand& operand) override;
    uint32_t AddressAndOpcode(bool) const override { return QOP_SOA_AND; }
    uint32_t AddressAddOpcode(bool) const override { return QOP_SOA_IADD; }
    uint32_t AddressShiftOpcode() const override { return QOP_SOA_ISHL; }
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
    [[nodiscard]] bool QuadsEquivalent(const ExpressionQuad& a, const ExpressionQuad& b, bool ignoreMasks) const;
    [[nodiscard]] bool ProducerHoldsLiteral(const OperandRecord& record, const ExpressionQuad* quad) const;
    // The value a load takes from the producer of a stored value, looking through merges; kNoProducer without one.
    [[nodiscard]] uint32_t ResolveLoadThroughMerge(ExpressionQuad* stored, ExpressionQuad& load);
    // The swizzle code of applying `outer` to the result of `inner`.
    [[nodiscard]] static uint8_t ComposeSwizzles(uint8_t outer, uint8_t inner);
    [[nodiscard]] uint32_t SimplifyMerge(ExpressionQuad& quad);
    // Whether the two sides of a merge hold one value, so that the merge can take either side everywhere.
    [[nodiscard]] bool SameMergedValue(const ExpressionQuad& a, const ExpressionQuad& b) const;
    [[nodiscard]] uint32_t CollapseSwizzleChain(ExpressionQuad& quad);
    void MergeByWriteMask(const SDecodedOperand& destination, OperandRecord& value, const OperandRecord& old,
                          uint32_t kind);
    void MoveSelectedComponentToX(const SDecodedOperand& operand, OperandRecord& value, uint32_t kind);
    // Sets the current swizzle; true when both sources can share it.
    bool MatchSourceSwizzles(const SDecodedOperand& a, const SDecodedOperand& b);
    [[nodiscard]] bool AreScalarSources(const SDecodedOperand& a, const SDecodedOperand& b) const;
    // The destination's old value where the write leaves components of it; nothing for a full write.
    void ReadDestinationForMerge(const SDecodedOperand& destination, ValueArray& out, uint32_t kind);

    [[nodiscard]] ConstantFolderPacked& Folder() { return m_Folder; }

private:
    // A quad of the opcode over the sources; its new temp of `kind` is returned.
    OperandRecord BuildQuad(uint32_t opcode, uint32_t kind, const OperandRecord& a, const OperandRecord* b = nullptr,
                            const OperandRecord* c = nullptr);
    OperandRecord BuildSwizzle(const OperandRecord& value, uint8_t code, uint32_t kind);
    void ReadRegister(const SDecodedOperand& operand, OperandRecord& out, uint32_t kind, uint32_t locationClass,
                      uint32_t dimension, bool readBack);
    void SetAddressOperands(ExpressionQuad& quad, const SDecodedOperand& operand, const OperandRecord* address,
                            const OperandRecord* offset, uint32_t dimension) const;
    void ReadIndexed(const SDecodedOperand& operand, OperandRecord& out, const OperandRecord* address,
                     const OperandRecord* offset, uint32_t kind, uint32_t dimension, bool readBack);
    // The needed and don't-care masks of a read: what the instruction reads, or for a read-back what it keeps.
    bool ReadMasks(const SDecodedOperand& operand, bool readBack, uint8_t& needed, uint8_t& dontCare) const;
    [[nodiscard]] bool OperandsMatch(const QuadOperandSlot& a, const QuadOperandSlot& b) const;
    [[nodiscard]] bool SameAddressedLocation(const ExpressionQuad& a, const ExpressionQuad& b) const;
    [[nodiscard]] bool MayOverlap(const ExpressionQuad& a, const ExpressionQuad& b) const;
    uint32_t ReuseLoad(ExpressionQuad& earlier, const ExpressionQuad& load);
    uint32_t ForwardStore(const ExpressionQuad& store, ExpressionQuad& load);
    uint32_t ReadImmediate(ExpressionQuad& load, const OperandRecord& immediate);
    void RemoveSupersededStore(ExpressionQuad& store, ExpressionQuad& earlier);
    // Links the sources and registers the copy in the container; false when it was dropped.
    bool LinkAndAppend(ExpressionQuadPacked& copy);
    // The positions of the block's accesses of the array, oldest first, or null when it has none; see
    // m_ArrayAccessPositions.
    const std::vector<uint32_t>* ArrayAccesses(int32_t array);

    // Translation steps.
    void TranslateBinary(const DecodedInstruction& record);
    void TranslateUnary(const DecodedInstruction& record);
    void TranslateShift(const DecodedInstruction& record);
    void TranslateScalarPair(const DecodedInstruction& record);
    void TranslateNarrowedDouble(const DecodedInstruction& record);
    void TranslateResourceAccess(const DecodedInstruction& record);
    bool TranslateSpecial(const DecodedInstruction& record);
    // Reads the destination's old value and writes the value into it.
    void WriteResult(const SDecodedOperand& destination, ValueArray& value, uint32_t sourceKind, uint32_t kind,
                     bool saturate, bool deferred = false);
    // The current swizzle of a resource operand applied to an access result, then the destination's map.
    void ApplyResultSwizzle(const SDecodedOperand& resource, const SDecodedOperand& destination, ValueArray& value);
    [[nodiscard]] uint32_t FloatSourceKind(const SDecodedOperand& operand, uint32_t kind) const;

    std::unique_ptr<ExpressionQuadPacked[]> m_ScratchQuads;
    ConstantFolderPacked m_Folder;
    // The block's accesses through an address and its direct accesses of a declared array, filed by array: an
    // addressed access can only meet the accesses of its own array, so it walks that list alone. Filled up to
    // m_IndexedCount quads of m_IndexedContainer as the searches need it.
    std::unordered_map<int32_t, std::vector<uint32_t>> m_ArrayAccessPositions;
    const CDAGContainer* m_IndexedContainer = nullptr;
    uint32_t m_IndexedCount = 0;
};

} // namespace WGFShaderCompiler
