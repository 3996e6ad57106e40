// The base of the three DAG builders (scalar, structure-of-arrays, packed): it turns the instruction records of one
// basic block into expression quads in the block's container. The base holds what the flavours share: the per-block
// driver with the control quads around a block, the scratch quads, the temp identifier maps, the operand and
// instruction translation; the flavours supply value numbering and insertion, the per-component register access
// and the instruction switch.
#pragma once

#include "brisk/dag/expression_quad.h"
#include "brisk/dag/operand_record.h"
#include "brisk/interface/decoded_instruction.h"
#include "brisk/interface/opcodes.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace WGFShaderCompiler {

class CBasicBlock;
class CDAGContainer;
class CDeclarations;

using DUDI::DecodedInstruction;
using DUDI::SDecodedOperand;

inline constexpr uint32_t kScratchQuadCount = 5;
inline constexpr uint32_t kNoTempId = 0xFFFFFFFF;
inline constexpr uint8_t kNotComputed = 255;

// The values of one register operand, one record per component x, y, z, w; a double takes two neighbours.
using ValueArray = OperandRecord[4];

// The operands of a sampling, load or gather quad as the translator fetched them.
struct SResourceAccess {
    const OperandRecord* Coordinates = nullptr; // four records
    const OperandRecord* GradientsX = nullptr;
    const OperandRecord* GradientsY = nullptr;
    const OperandRecord* Offsets = nullptr; // the programmable offsets of the gathers
    OperandRecord Resource = {};
    OperandRecord Sampler = {};
    OperandRecord Extra = {}; // the level of detail or the reference value
    const SDecodedOperand* ResourceOperand = nullptr;
    const SDecodedOperand* SamplerOperand = nullptr;
    uint32_t Dimension = 0;
    uint32_t Channel = 0;      // the gathered channel
    uint8_t Mask = 0;          // the read mask of operand 3; for sample_c also the quad's write mask
    uint32_t TexelOffsets = 0; // the immediate offsets u, v, w, a byte each
    uint32_t Kind = 0;         // of the result
};

// Which operands a sampling, load or gather quad takes.
struct SResourceQuadShape {
    uint32_t Kind;
    bool Sampler = true;
    bool Extra = false; // the level of detail or the reference value in operand 3
    bool TexelOffsets = true;
    uint32_t DimensionOperand = 5; // 0 for none
    bool Channel = false;
    bool OffsetsAsGradients = false;
    bool IdentityCopy = false; // the result is taken apart in component order
    bool WriteMaskFromCaller = false;
    bool SelectMasks = false; // operands 1 and 2 read the components that their selection names
};

// The dimension of a resource, view or shared memory that operand `operand` names: the record's own when it states
// one, else its declaration's.
[[nodiscard]] uint32_t ResourceDimensionOf(const CDeclarations& declarations, const DecodedInstruction& record,
                                           uint32_t operand);

class CDAGBuilder {
public:
    virtual ~CDAGBuilder();
    CDAGBuilder(const CDAGBuilder&) = delete;
    CDAGBuilder& operator=(const CDAGBuilder&) = delete;

    // Clears the per-block state; with `restartIdentifiers` the temp identifiers start again from 0.
    virtual void ResetBlockState(bool restartIdentifiers) = 0;
    virtual void SetDeclarations(CDeclarations* declarations) = 0;
    // Builds the quads of the block's records into its container.
    virtual void BuildBlock(CBasicBlock& block);
    virtual void RebuildDag(CDAGContainer& container) = 0;
    virtual void OptimizeBlock(CBasicBlock& block) = 0;

    // The identifier that holds the record's value, or kNoTempId for a record that is no temp.
    [[nodiscard]] uint32_t ResolveTempId(const OperandRecord& record) const;
    // Both throw EResultCode 0x8007000E when the maps cannot grow.
    void GrowAliasMap(uint32_t id);
    void GrowProducerMap(uint32_t id);
    // The quad of the current block that defines a temp record's value, or null.
    [[nodiscard]] ExpressionQuad* FindProducer(const OperandRecord& record) const;

    // Operand and instruction translation shared by the flavours.
    virtual void SetIdentityComponentMap();
    virtual void BuildImmediateSource(const SDecodedOperand& operand, ValueArray& out, uint32_t kind);
    virtual void BuildCall(uint32_t opcode, const CBasicBlock& block, const OperandRecord& test);
    virtual void BuildConstantBufferAddress(const SDecodedOperand& operand, OperandRecord& address,
                                            const OperandRecord* bufferIndex, const OperandRecord& element);
    virtual void BuildRegisterAddress(const SDecodedOperand& operand, uint32_t reg, OperandRecord& address,
                                      const OperandRecord* offset);
    virtual void LoadIndexRegister(const SDecodedOperand& operand, OperandRecord& out, uint32_t dimension);
    virtual void BuildRelativeIndex(const SDecodedOperand& operand, OperandRecord& out, uint32_t dimension,
                                    uint32_t immediate);
    uint32_t SourceTypeOf(const SDecodedOperand& operand) const;
    virtual void BuildRelativeOffset(const SDecodedOperand& operand, OperandRecord& out, uint32_t dimension,
                                     uint32_t immediate);
    virtual void BuildShiftedIndex(const OperandRecord& in, OperandRecord& out, uint32_t shift, uint8_t mask);
    virtual void BuildOffsetAdd(const OperandRecord& in, OperandRecord& out, uint32_t immediate, uint8_t mask,
                                bool elementOrConstantBuffer);
    virtual void FetchSource(const SDecodedOperand& operand, ValueArray& out, uint32_t kind, bool unswizzled,
                             bool half);
    virtual void WriteDestination(const SDecodedOperand& operand, ValueArray& values, uint32_t kind, bool saturate,
                                  const ValueArray* oldValues, bool finishing);
    virtual void BuildRegisterStore(const SDecodedOperand& operand, const ValueArray& values, uint32_t kind,
                                    uint32_t locationClass, uint32_t dimension);
    virtual OperandRecord& BuildLaneArgument(OperandRecord& out, const OperandRecord& value, uint32_t component,
                                             uint32_t group, uint32_t kind);
    virtual void BuildSample(ValueArray& out, const SResourceAccess& access);
    virtual void BuildSampleD(ValueArray& out, const SResourceAccess& access);
    virtual void BuildSampleL(ValueArray& out, const SResourceAccess& access);
    virtual void BuildSampleCLz(ValueArray& out, const SResourceAccess& access);
    virtual void BuildSampleC(ValueArray& out, const SResourceAccess& access);
    virtual void BuildLoadMS(ValueArray& out, const DecodedInstruction& record);
    virtual void BuildLoad(ValueArray& out, const SResourceAccess& access);
    virtual void BuildBranchToBlock(uint32_t opcode, const CBasicBlock* block, const OperandRecord& test);
    virtual void BuildBranch(uint32_t opcode, uint32_t target, const OperandRecord& test);
    virtual void BuildBinary(uint32_t opcode, ValueArray& out, const ValueArray& a, const ValueArray& b, uint32_t kind);
    // A view of one slice of an array is reached through the routines of an array, which take the slice from the
    // address, whether the shader declares the resource with slices or without; a declaration without them leaves in
    // that place whatever the shader's register holds, so the access is given slice 0 there. Where one quad holds
    // the whole address, that component of it is masked off.
    void ClearUnusedSlice(ValueArray& coordinates, uint32_t dimension);
    virtual void BuildUnary(uint32_t opcode, ValueArray& out, const ValueArray& a, uint32_t kind);
    virtual void BuildTernary(uint32_t opcode, ValueArray& out, const ValueArray& a, const ValueArray& b,
                              const ValueArray& c, uint32_t kind);
    virtual void BuildCarryBorrow(uint32_t opcode, ValueArray& out0, ValueArray& out1, const ValueArray& a,
                                  const ValueArray& b);
    virtual void BuildBitFieldInsert(ValueArray& out, const ValueArray& width, const ValueArray& offset,
                                     const ValueArray& insert, const ValueArray& base);
    virtual void BuildBitFieldExtract(ValueArray& out, const ValueArray& width, const ValueArray& offset,
                                      const ValueArray& source, bool isSigned);
    virtual void BuildSwapc(ValueArray& out0, ValueArray& out1, const ValueArray& condition, const ValueArray& a,
                            const ValueArray& b);
    virtual void BuildAddCarry(ValueArray& sum, ValueArray& carry, const ValueArray& a, const ValueArray& b);
    virtual void BuildSubBorrow(ValueArray& difference, ValueArray& borrow, const ValueArray& a, const ValueArray& b);
    virtual void ApplySourceModifier(const SDecodedOperand& operand, ValueArray& values, uint32_t kind, bool half);
    virtual void BuildReciprocalSqrt(ValueArray& out, const ValueArray& x, uint32_t kind);
    // The slot offset of a register component; the scalar flavour gives the component, the packed flavour 0.
    virtual uint32_t ComponentSlot(uint32_t) { return 0; }
    virtual void ApplySwizzle(ValueArray&, uint32_t) {}
    [[nodiscard]] virtual uint8_t GetComponentMapMask() const;
    [[nodiscard]] virtual uint8_t GetSelectComponentMask(const SDecodedOperand&) const { return 0; }
    [[nodiscard]] virtual uint8_t GetIndexComponentMask(const SDecodedOperand&, uint32_t) const { return 0; }
    virtual void SetSwizzleFromMask(const SDecodedOperand& operand);
    [[nodiscard]] virtual uint8_t GetSwizzledWriteMask(const SDecodedOperand& operand, bool swizzled) const;
    [[nodiscard]] virtual uint8_t GetReadMask(const SDecodedOperand& operand) const;
    [[nodiscard]] virtual uint32_t PackTexelOffsets(const int8_t offsets[3]) const;
    virtual void SetComponentMapFromMask(const SDecodedOperand& operand);
    virtual void SetComponentMapFromTwoMasks(const SDecodedOperand& a, const SDecodedOperand& b);
    virtual void SetSwizzleFromOperand(const SDecodedOperand& operand);
    virtual void BuildImmediateQuad(uint32_t opcode, uint32_t value);
    virtual void BuildPlainQuad(uint32_t opcode);
    virtual void BuildReturn();
    [[nodiscard]] virtual bool HasSourceModifier(const SDecodedOperand& operand) const;
    // The control quads that open and close a block.
    virtual void BeginBlock(CBasicBlock& block);
    virtual void EndBlock(CBasicBlock& block);
    // One of the five scratch quads, or null when all are taken.
    [[nodiscard]] virtual ExpressionQuad* AcquireScratchQuad();
    virtual void ReleaseScratchQuad(ExpressionQuad* quad);

    // The flavours' register access, literals and saturation.
    virtual void BuildLiteral(const uint32_t words[4], ValueArray& out, uint32_t kind, bool fourComponents) = 0;
    virtual void BuildRegisterRead(const SDecodedOperand& operand, ValueArray& out, uint32_t kind,
                                   uint32_t locationClass, uint32_t dimension) = 0;
    virtual void BuildIndexedRead(const SDecodedOperand& operand, ValueArray& out, const OperandRecord* address,
                                  const OperandRecord* offset, uint32_t kind, uint32_t dimension) = 0;
    virtual void BuildIndexedWrite(const SDecodedOperand& operand, const ValueArray& values,
                                   const OperandRecord* address, const OperandRecord* offset, uint32_t kind,
                                   uint32_t dimension) = 0;
    virtual void BuildSaturate(ValueArray& values, uint32_t kind) = 0;
    virtual void BuildBufInfo(ValueArray& out, const DecodedInstruction& record, uint32_t kind);
    virtual void TranslateResInfo(const DecodedInstruction& record) = 0;
    virtual void TranslateSampleInfo(const DecodedInstruction& record) = 0;
    virtual void TranslateSamplePos(const DecodedInstruction& record) = 0;
    virtual void BuildGather4(ValueArray& out, const SResourceAccess& access);
    virtual void BuildGather4Po(ValueArray& out, const SResourceAccess& access);
    virtual void BuildGather4C(ValueArray& out, const SResourceAccess& access);
    virtual void BuildGather4PoC(ValueArray& out, const SResourceAccess& access);
    virtual void BuildLoadRaw(ValueArray& out, const DecodedInstruction& record);
    virtual void BuildStoreRaw(const DecodedInstruction& record);
    virtual void BuildLoadStructured(ValueArray& out, const DecodedInstruction& record);
    virtual void BuildStoreStructured(const DecodedInstruction& record);
    virtual void BuildLoadTyped(ValueArray& out, const DecodedInstruction& record);
    virtual void BuildStoreTyped(const DecodedInstruction& record);
    // Fills the quad's address operands; true when the view is typed.
    virtual bool SetUavCoordinates(ExpressionQuad& quad, const DecodedInstruction& record, const ValueArray& address,
                                   uint32_t operand);
    virtual void BuildAtomic(const DecodedInstruction& record);
    virtual void BuildAtomicCmpStore(const DecodedInstruction& record);
    virtual void BuildImmAtomic(ValueArray& out, const DecodedInstruction& record);
    virtual void BuildImmAtomicCmpExch(ValueArray& out, const DecodedInstruction& record);
    virtual void BuildAtomicCounter(ValueArray& out, const DecodedInstruction& record);
    virtual void BuildRawTransposedLoad(ValueArray& out, const OperandRecord& address, const SDecodedOperand& resource,
                                        uint32_t kind);

    // The flavours' value numbering, insertion and instruction switch.
    virtual void SetComponentMapFromSelect(const SDecodedOperand& operand) = 0;
    [[nodiscard]] virtual uint32_t AddressAndOpcode(bool elementOrConstantBuffer) const = 0;
    [[nodiscard]] virtual uint32_t AddressAddOpcode(bool elementOrConstantBuffer) const = 0;
    [[nodiscard]] virtual uint32_t AddressShiftOpcode() const = 0;
    // An integer immediate of value << shift.
    virtual void MakeShiftedImmediate(uint32_t value, uint32_t shift, OperandRecord& out) = 0;
    virtual void FinishDestinationValue(const SDecodedOperand& operand, bool finishing, ValueArray& values,
                                        uint32_t kind, const ValueArray* oldValues) = 0;
    // Inserts a per-component quad; the scalar flavour only when the component's bit is set in the mask.
    virtual void AddComponentQuad(ExpressionQuad& quad, uint8_t mask, uint32_t component) = 0;
    // The four components of a resource access's result, selected by the operand's swizzle (identity when null).
    virtual void BuildResultCopy(ValueArray& out, const OperandRecord& result, const SDecodedOperand* swizzle,
                                 uint32_t kind) = 0;
    virtual void CopyOperand(ValueArray& destination, const ValueArray& source, uint8_t mask) = 0;
    // The geometry callbacks, the barrier, view stores and atomics (done), the bit fields and the buffer query (`out`
    // then holds the integer value that the destination takes).
    enum class ECommonTranslation { NotCommon, Done, WriteInteger };
    ECommonTranslation TranslateCommon(const DecodedInstruction& record, ValueArray& out);
    // Translates one instruction record completely.
    virtual void TranslateInstruction(const DecodedInstruction& record) = 0;
    // Takes a filled scratch quad whose operand 0 names a new temp; afterwards that temp, resolved, names the
    // quad's value, whether the quad was appended or an equivalent one found.
    virtual void InsertQuad(ExpressionQuad& quad) = 0;

protected:
    CDAGBuilder() = default;

    // A static r# or x# register outside the declared layout cannot be translated.
    void RequireInLayout(int32_t array, uint32_t reg) const;
    void EndSwitchBlock(CBasicBlock& block);
    // Hands a sampling or load instruction to the builder of its opcode; what is not named is gather4_po_c.
    void BuildSampling(Opcode opcode, ValueArray& result, const SResourceAccess& access);
    // One quad of the index arithmetic: the opcode of the input and an integer immediate.
    void BuildIndexQuad(uint32_t opcode, const OperandRecord& in, OperandRecord& out, uint32_t immediate, uint8_t mask);
    void BuildIndexMask(const OperandRecord& in, OperandRecord& out, uint32_t indexMask, uint8_t mask,
                        bool elementOrConstantBuffer);
    void SetSwizzleForFetch(const SDecodedOperand& operand);
    void SetIdentitySwizzle();
    [[nodiscard]] uint32_t SystemValueRegister(uint32_t type) const;
    [[nodiscard]] static bool IsSystemValueRegister(uint32_t type);
    void FetchFileElement(const SDecodedOperand& operand, ValueArray& out, uint32_t kind);
    void BuildFileAddress(const SDecodedOperand& operand, OperandRecord& address, OperandRecord*& addressRecord,
                          uint32_t& element);
    void BuildElementOffset(const SDecodedOperand& operand, uint32_t element, OperandRecord& offset);
    void FetchIndexableTemp(const SDecodedOperand& operand, ValueArray& out, uint32_t kind);
    [[nodiscard]] bool NamesNoConstant(const SDecodedOperand& operand) const;
    void FetchConstantBuffer(const SDecodedOperand& operand, ValueArray& out, uint32_t kind);
    bool FetchImmediateConstantBuffer(const SDecodedOperand& operand, ValueArray& out, uint32_t kind, bool unswizzled,
                                      bool half);
    // An interface or this-pointer operand as an access of its pseudo-array of indexable temporaries.
    [[nodiscard]] SDecodedOperand AsPseudoArray(const SDecodedOperand& operand) const;
    static void FillImmediates(ValueArray& out, uint32_t kind, uint32_t value);
    // Which operands an atomic quad takes: the instruction operand of its view, whether it has a second value, and
    // its opcodes for typed views and for raw or structured ones.
    struct SAtomicShape {
        uint32_t View;
        bool TwoValues;
        uint32_t Typed;
        uint32_t Untyped;
    };
    void NameView(ExpressionQuad& quad, const SDecodedOperand& view);
    void BuildViewLoad(uint32_t opcode, ValueArray& out, const DecodedInstruction& record, uint32_t view,
                       const uint32_t* addressOperands, uint32_t addressCount);
    void BuildViewStore(uint32_t opcode, const DecodedInstruction& record, const uint32_t* addressOperands,
                        uint32_t addressCount);
    void BuildAtomicQuad(const DecodedInstruction& record, const SAtomicShape& shape, ValueArray* out);
    void FillLaneArguments(ExpressionQuad& quad, uint32_t firstOperand, const OperandRecord* values, uint32_t group,
                           uint32_t kind);
    void BuildResourceQuad(uint32_t opcode, ValueArray& out, const SResourceAccess& access,
                           const SResourceQuadShape& shape);

    // The temp alias map: the destination's value is the identifier's (none for its own).
    void SetAlias(const OperandRecord& destination, uint32_t id);
    void SetProducer(const OperandRecord& destination, uint32_t index);
    // A new temp of the kind, also copied into `copy` when it is given.
    OperandRecord NewTemp(uint32_t kind, OperandRecord* copy = nullptr);
    [[nodiscard]] CDeclarations& Declarations() const { return *m_Declarations; }

    struct SLiteral {
        uint32_t Value;
        uint32_t Index; // in the container
    };

    CDAGContainer* m_Container = nullptr;
    uint32_t m_Lanes = 0;              // quads per register instruction: scalar 4, packed 1
    uint32_t m_TempSlotCount = 0;      // 4 x the temp register count (scalar flavour)
    ExpressionQuad* m_Anchors[4] = {}; // the latest result copy of each component
    ExpressionQuad* m_Scratch[kScratchQuadCount] = {};
    uint8_t m_ScratchFree[kScratchQuadCount] = {};
    std::vector<SLiteral> m_Literals;
    uint8_t m_Swizzle[4] = {};
    uint8_t m_ComponentMap[4] = {};
    std::vector<uint32_t> m_Aliases; // per temp identifier the identifier holding the same value, or kNoTempId
    TempIdentifierManager m_Identifiers;
    std::vector<uint32_t> m_Producers; // per temp identifier the container index of its quad, or kNoTempId
    CDeclarations* m_Declarations = nullptr;
};

} // namespace WGFShaderCompiler
