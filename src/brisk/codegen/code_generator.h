// The code generators of the CPU shader compiler: the interface through which the compiler drives one shader, and
// the base class that every form derives from. The base holds what all forms share (the register pools, the spill
// area, the frame builder and the context bindings, the shader being compiled) and most per-operation emitters; the
// scalar, packed and structure-of-arrays forms override what depends on how values lie in registers, and append
// operations of their own after the base's. N is the CPU level: 1 SSE2, 2 SSE4.1, 3 AVX.
//
// An emitter takes the quad and its opcode and returns whether it generated the quad. Emitters never write bytes:
// each instruction is one request on the encoder, and the prologue and epilogue are inserted once the blocks are done.
#pragma once

#include "brisk/codegen/context_layout_bindings.h"
#include "brisk/codegen/frame_builder.h"
#include "brisk/codegen/generator_types.h"
#include "brisk/codegen/register_pool.h"
#include "brisk/codegen/spill_area.h"
#include "brisk/dag/flow_graph.h"
#include "brisk/interface/sample_call_record.h"

#include <cstdint>
#include <memory>

namespace WGFShaderCompilerEncoder {
class COperand;
class IEncoder;
struct HelperCallDescriptor;
struct InstructionNode;
} // namespace WGFShaderCompilerEncoder

namespace WGFShaderCompiler {

class CBasicBlock;
class CCodeContainer;
class CDAGContainer;
class CDeclarations;
class ExpressionQuad;
class ICompilerCallbacks;
struct OperandRecord;

using Operand = const WGFShaderCompilerEncoder::COperand*;
using QueuedInstruction = WGFShaderCompilerEncoder::InstructionNode*;

// The selector of a whole value (every component) in the source loaders.
inline constexpr uint32_t kWholeValue = 0xFFFFFFFF;

// What the compiler drives for one shader, in this order: SetStoreStackPointer, SetPixelStage, GetForm,
// GetLaneCount, BeginShader, the flow graph's generation (entry, blocks, exit, subroutines, prologue), Finish.
class ICodeGenerator : public IBlockCodeGenerator {
public:
    virtual ~ICodeGenerator() = default;

    virtual void ResetRegisterPools() = 0;
    virtual void BeginShader(CDeclarations* declarations, CCodeContainer* container) = 0;
    bool BindLabel(uint32_t label) override = 0;
    void EmitFunctionEntry() override = 0;
    void EmitFunctionExit() override = 0;
    void EmitCallFrameReserve() override = 0;
    virtual void EmitCallFrameRelease() = 0;
    void PatchCallFrames(bool vectorForm) override = 0;
    uint32_t EmitFunctionPrologue(bool vectorForm) override = 0;
    void BeginBlock(CBasicBlock& block) override = 0;
    // Assembles the queue into the code container's code block. Throws the encoder's failure.
    virtual void Finish() = 0;
    virtual void SetStoreStackPointer(uint8_t flag) = 0;
    virtual void SetPixelStage(uint8_t flag) = 0;
    void SetMaskingEnabled(uint8_t enabled) override = 0;
    void SetInitMaskAtEntry(uint8_t enabled) override = 0;
    uint32_t NewLabel() override = 0;
    [[nodiscard]] virtual uint32_t GetForm() const = 0;
    [[nodiscard]] virtual uint32_t GetCpuLevel() const = 0;
    [[nodiscard]] virtual uint32_t GetLaneCount() const = 0;
};

// Makes the generator of a form, lane width and CPU level. Throws BriskException -1 for a combination that has none,
// and the 32-bit result 0x8007000E when the memory for it cannot be had.
[[nodiscard]] std::unique_ptr<ICodeGenerator> CreateCodeGenerator(uint32_t form, uint32_t width, uint32_t level,
                                                                  WGFShaderCompilerEncoder::IEncoder* encoder,
                                                                  ICompilerCallbacks* routineProvider);

// Whether the constant folder may evaluate a quad of this kind.
[[nodiscard]] bool IsFoldableQuadKind(uint32_t kind);

template <uint32_t N>
class CodeGenerator : public ICodeGenerator {
    static_assert(N >= 1 && N <= 3);

public:
    static constexpr uint32_t kLevel = N;

    ~CodeGenerator() override;
    CodeGenerator(const CodeGenerator&) = delete;
    CodeGenerator& operator=(const CodeGenerator&) = delete;

    // Lifecycle.
    void ResetRegisterPools() override;
    void BeginShader(CDeclarations* declarations, CCodeContainer* container) override;
    bool BindLabel(uint32_t label) override;
    void EmitFunctionEntry() override;
    void EmitFunctionExit() override;
    void EmitCallFrameReserve() override;
    void EmitCallFrameRelease() override;
    void PatchCallFrames(bool vectorForm) override;
    uint32_t EmitFunctionPrologue(bool vectorForm) override;
    // Generates the quads of one block that must exist, each after what it depends on.
    void BeginBlock(CBasicBlock& block) override;
    // Counts the pass against the call's loop allowance, and ends the call when none is left: the stack pointer comes
    // back from the context, so that the end can be taken from any depth of subroutine calls.
    void EmitLoopHead() override;
    void Finish() override;
    void SetStoreStackPointer(uint8_t flag) override { m_StoreStackPointer = flag; }
    void SetPixelStage(uint8_t flag) override { m_PixelStage = flag; }
    void SetMaskingEnabled(uint8_t) override {}
    void SetInitMaskAtEntry(uint8_t) override {}
    uint32_t NewLabel() override;
    uint32_t GetCpuLevel() const override { return N; }
    // An immediate operand of the quad in a vector register; a register that holds it already is reused.
    virtual uint8_t MaterializeConstant(ExpressionQuad* quad, uint32_t i);

    // Form queries and instruction selection, filled by the forms.
    [[nodiscard]] virtual bool IsVectorForm() const = 0;
    [[nodiscard]] virtual uint32_t GetValueLaneCount() const = 0;
    virtual QueuedInstruction EmitImmediateOp(uint32_t code, Operand destination, Operand immediate) = 0;
    virtual QueuedInstruction EmitBinaryOp(uint32_t code, Operand a, Operand b, Operand immediate = nullptr) = 0;
    virtual QueuedInstruction EmitBinaryOp3(uint32_t code, Operand destination, Operand source1, Operand source2,
                                            Operand immediate = nullptr) = 0;
    virtual QueuedInstruction EmitAvxSingleForm(uint32_t form, Operand destination, Operand source1,
                                                Operand source2) = 0;
    virtual QueuedInstruction EmitSingleForm(uint32_t form, Operand destination, Operand source) = 0;
    virtual QueuedInstruction EmitAvxDoubleForm(uint32_t form, Operand destination, Operand source1,
                                                Operand source2) = 0;
    virtual QueuedInstruction EmitDoubleForm(uint32_t form, Operand destination, Operand source) = 0;

    // Source access, filled by the forms: source i of the quad in a register of either class, or as an operand.
    virtual uint8_t LoadComponentToGpr(ExpressionQuad* quad, uint32_t i, uint8_t preferred = Reg::None,
                                       uint32_t selector = kWholeValue) = 0;
    virtual Operand GetComponentOperand(ExpressionQuad* quad, uint32_t i) = 0;
    virtual uint8_t LoadSourceToVector(ExpressionQuad* quad, uint32_t i, uint8_t preferred = Reg::None,
                                       uint32_t selector = kWholeValue) = 0;
    virtual uint32_t CountGprUses(ExpressionQuad* quad) = 0;
    virtual uint32_t CountVectorUses(ExpressionQuad* quad) = 0;
    virtual bool HasSingleUse(ExpressionQuad* quad) = 0;
    virtual bool AllocateLeafRegister(ExpressionQuad* quad, uint32_t& componentOffset, uint8_t& reg) = 0;
    virtual uint32_t GetComponentByteOffset(ExpressionQuad* quad) = 0;
    // Whether GetComponentByteOffset names the one component of the leaf that its readers take.
    virtual bool HasComponentByteOffset(ExpressionQuad*) { return true; }
    virtual uint32_t GetSourceComponent(ExpressionQuad* quad, uint32_t i) = 0;
    virtual uint32_t GetLeafByteOffset(ExpressionQuad* quad) = 0;
    // The math routine that serves an operation code, and the registers it changes.
    virtual const WGFShaderCompilerEncoder::HelperCallDescriptor* GetRoutineDescriptor(uint32_t code) = 0;
    // Leaf loads; false when the load is left to the leaf's single user, which reads it from memory.
    virtual bool EvaluateLeaf(ExpressionQuad* quad, uint8_t force) = 0;
    virtual bool LoadLeafScalar(ExpressionQuad* quad, uint8_t force) = 0;
    virtual bool LoadLeafVector(ExpressionQuad* quad, uint8_t force) = 0;
    virtual bool EmitShift(ExpressionQuad* quad, int32_t opcode) = 0;
    virtual bool EmitIntegerMultiply(ExpressionQuad* quad, int32_t opcode) = 0;
    virtual bool EmitIntegerDivide(ExpressionQuad* quad, int32_t opcode) = 0;
    virtual bool EmitIntegerBinary(ExpressionQuad* quad, int32_t opcode) = 0;
    virtual bool EmitResourceInfo(ExpressionQuad* quad, int32_t opcode) = 0;
    virtual bool EmitSampleInfo(ExpressionQuad* quad, int32_t opcode) = 0;

    // One instruction by its encoder form number; an unlisted number queues a NOP.
    virtual QueuedInstruction EmitBinaryByForm(uint32_t form, Operand destination, Operand source);
    virtual QueuedInstruction EmitUnaryByForm(uint32_t form, Operand operand);
    virtual void EmitBroadcastShuffle(uint8_t r, uint8_t selector);
    // Brackets every call of an outside routine; the eight-lane form clears the upper vector state.
    virtual void EmitUpperStateClear() {}
    // One quad: the precision switch of a double-precision quad, its emitter, the release of its temporaries.
    virtual void GenerateQuad(ExpressionQuad* quad, uint8_t flag);
    // A quad after everything it depends on, then the dependents it made ready.
    virtual void GenerateNode(ExpressionQuad* quad, uint8_t flag);

    // Source operands, constants and register-file addressing.
    virtual bool GetStaticConstantBufferAccess(ExpressionQuad* node, uint32_t& buffer, uint32_t& element);
    virtual Operand GetSourceOperand(ExpressionQuad* quad, uint32_t i);
    virtual Operand GetSourceOperand64(ExpressionQuad* quad, uint32_t i);
    virtual Operand GetIndexedOperand(ExpressionQuad* user, ExpressionQuad* node, uint32_t byteOffset, uint32_t width);
    virtual Operand GetBroadcastConstant(uint32_t value, uint32_t width);
    virtual Operand GetVectorConstant(const uint32_t* words, uint32_t width);
    virtual Operand GetImmediateOperand64(const OperandRecord& record);
    virtual Operand GetImmediateOperand(const OperandRecord& record);
    virtual uint8_t TakeLocationRegister(ExpressionQuad* node, RegisterClass registerClass, uint32_t argument);
    virtual uint8_t CopyAcrossClasses(ExpressionQuad* quad, uint32_t i, RegisterClass registerClass);
    virtual uint8_t LoadNodeIntoRegister(ExpressionQuad* stop, ExpressionQuad* node, uint32_t location,
                                         uint8_t preferred, uint32_t form, uint32_t width, RegisterPool& pool,
                                         uint32_t element);
    virtual uint32_t GetTempAddress(uint8_t& base, uint32_t temp);
    virtual Operand GetTempOperand(ExpressionQuad* node, uint32_t component, uint32_t width);
    virtual Operand GetRegisterFileOperand(ExpressionQuad* node, uint32_t element, uint8_t index = Reg::None);

    // Shader-context fields as memory operands.
    // Throws BriskException -4 past the last mask-stack entry: the shader must run at width 1.
    virtual Operand GetMaskStackOperand(uint32_t i);
    virtual Operand GetActiveMaskOperand(int32_t displacement, uint32_t width);
    virtual Operand GetBinding21Operand();
    virtual Operand GetQuadMaskOperand();
    virtual Operand GetSection1Operand(uint8_t offsetRegister);
    virtual Operand GetScratchOperand(uint32_t entry, int32_t displacement, uint32_t width);
    virtual Operand GetResourceEntryOperand64(uint32_t i);
    virtual Operand GetResourceIndexedOperand64(uint8_t offsetRegister);
    virtual Operand GetResourceEntryOperand(uint32_t i, int32_t displacement, uint32_t width);
    virtual Operand GetResourceIndexedOperand(uint8_t offsetRegister, int32_t displacement, uint32_t width);
    virtual Operand GetUavRecordPointerOperand(uint32_t i);
    virtual Operand GetBinding35Operand(uint32_t i);
    virtual Operand GetViewFieldOperand(uint32_t operandType, uint32_t i, uint32_t part, uint32_t width,
                                        uint32_t component);
    virtual Operand GetSharedMemoryRecordOperand(uint32_t field);
    virtual Operand GetSharedMemoryOperand(uint32_t declaration);
    virtual Operand GetThreadSwitchOperand(uint32_t word);
    virtual Operand GetSamplerEntryOperand(uint32_t i);
    virtual Operand GetSamplerIndexedOperand(uint8_t indexRegister);
    // Null for a kind other than 0 (context), 1 (emit) and 2 (cut).
    virtual Operand GetGeometryCallbackOperand(uint32_t kind, uint32_t stream);
    virtual Operand GetZeroBufferOperand(uint32_t width);
    virtual Operand GetConstantBufferSizeOperand(uint32_t i, uint32_t width);
    // May write `scratch`; the operand reads it.
    virtual Operand GetConstantBufferSizeScaledOperand(uint8_t indexRegister, uint8_t scratch, uint32_t width);
    virtual Operand GetConstantBufferSizeIndexedOperand(uint8_t offsetRegister, uint32_t width);
    // Word 0 the caller's control word (single precision), word 1 with denormals honoured (double precision).
    virtual Operand GetMxcsrOperand(uint32_t word);
    virtual uint32_t GetResourceEntryStride();
    // Lowers a resource number held in `index` (unsigned) to the table's empty entry and scales it to its entry's
    // offset; the limit's scratch register avoids the registers `exclusion` marks.
    void ScaleResourceIndex(uint8_t index, const uint8_t* exclusion = nullptr);
    virtual uint32_t GetConstantBufferSizeStride();
    virtual uint32_t GetLaneIndexMask();
    virtual uint8_t GetLaneShift();
    virtual uint8_t LoadSource(ExpressionQuad* quad, uint32_t i, uint8_t preferred = Reg::None);
    // Routes a quad to the emitter of its opcode; the forms put their own routing in front.
    virtual bool DispatchQuad(ExpressionQuad* quad, uint8_t flag);
    virtual bool GenerateNothing(ExpressionQuad* quad, int32_t opcode);

    // Branches, subroutines, geometry callbacks and the barrier.
    virtual bool EmitJump(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitJumpIfZero(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitJumpIfNotZero(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitGeometryEmit(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitGeometryCut(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitConditionalClear(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitThreadGroupBarrier(ExpressionQuad* quad, int32_t opcode);
    // Arithmetic, sign-mask, address and compare emitters.
    virtual bool EmitAddressSum(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitRegisterFileLoad(ExpressionQuad* quad, int32_t opcode);
    [[nodiscard]] uint32_t InputVerticesOf(const ExpressionQuad* quad) const;
    [[nodiscard]] uint32_t ClampInputVertexElement(const ExpressionQuad* quad, uint32_t element) const;
    [[nodiscard]] uint8_t LoadInputVertexLimit(ExpressionQuad* quad);
    void ClampToLimit(uint8_t index, uint8_t limit);
    [[nodiscard]] uint8_t ClampInputVertexIndex(ExpressionQuad* quad, uint8_t index);
    virtual bool EmitSignMaskOperation(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitBinaryOperation(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSwappedBinaryOperation(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitUnaryOperation(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIntegerUnaryOperation(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIntegerTest(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitGprCompare(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSubroutineCall(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSubroutineReturn(ExpressionQuad* quad, int32_t opcode);
    // Resource and sampler routine calls.
    virtual bool EmitViewRoutineCall(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitStagedViewRoutineCall(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSampleDispatch(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSampleCall(ExpressionQuad* quad, uint8_t resourceRegister, uint8_t samplerRegister);
    virtual bool EmitFastSampleCall(ExpressionQuad* quad, uint8_t routineRegister, uint8_t resourceRegister);
    // Bounds-checked buffer and memory access.
    virtual bool EmitBufferAccessCall(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitRawBufferAccess(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitStructuredBufferAccess(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSharedMemoryAccess(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitUniformSharedMemoryLoad(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitTypedUavAccess(ExpressionQuad* quad, int32_t opcode);
    // W is the value to store of a compare-exchange, else a work register; W and R may be null when not locked.
    virtual bool EmitAtomicOperation(uint32_t code, Operand memory, Operand value, Operand second, Operand result,
                                     bool locked);
    virtual bool EmitMemoryAtomic(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitCounterAtomic(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIndexedLoad(ExpressionQuad* quad, int32_t opcode);
    // Rounding, conversions and half precision.
    virtual bool EmitDirectedRound(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitRoundNearestEven(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIntToFloat(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitFloatToInt(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitFloatToUint(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitUintToFloat(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitHalfToFloat(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitFloatToHalf(ExpressionQuad* quad, int32_t opcode);
    // Routine calls, call arguments and result parts. Arguments 1 to 4 only; returns the 8 bytes of the argument.
    virtual uint32_t EmitCallArgument(uint32_t number, uint32_t unused, Operand source, uint32_t form);
    virtual bool BindResultPart(ExpressionQuad* quad, uint32_t part);
    virtual bool BindFirstResult(ExpressionQuad* quad, int32_t opcode);
    virtual bool BindSecondResult(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitScratchLoad(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitScratchStore(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitUnaryRoutineCall(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitBinaryRoutineCall(ExpressionQuad* quad, int32_t opcode);
    // Float min/max, fraction, derivatives and queries.
    virtual bool EmitMinMax(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitFraction(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitSamplePosition(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitBufferInfo(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDerivative(ExpressionQuad* quad, int32_t opcode);
    // The displacement of a sampling routine's entry in the view record; 0 when there is none.
    virtual uint32_t GetResourceRoutineOffset(uint32_t opcode, bool flagA, bool flagB);
    // Double precision.
    virtual bool EmitDoubleBinary(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleBinarySwapped(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleUnary(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleMinMax(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleSignOp(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleToFloat(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitFloatToDouble(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleMoveConditional(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleRound(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleRoundNearestEven(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitDoubleFraction(ExpressionQuad* quad, int32_t opcode);
    // Bit counting and first-bit search.
    virtual void EmitScalarPopCount(Operand x, Operand t);
    virtual bool EmitCountBits(ExpressionQuad* quad, int32_t opcode) = 0;
    virtual void ReverseLaneBits(Operand reg);
    virtual bool EmitBfrev(ExpressionQuad* quad, int32_t opcode);
    virtual void EmitFirstBitScan(Operand x, Operand destination, uint32_t code);
    // destination = (mask AND source) OR (NOT mask AND destination); the copies may be null.
    virtual void EmitMaskBlend(Operand destination, Operand source, Operand mask, Operand sourceCopy, Operand maskCopy);
    virtual bool EmitFirstBit(ExpressionQuad* quad, int32_t opcode);
    // Integer compare, min/max, select and the remaining emitters.
    virtual bool EmitIntegerCompare(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitReciprocalSqrt(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitIntegerMinMax(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitMoveConditional(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitNotNegate(ExpressionQuad* quad, int32_t opcode);
    // False when the operation cannot take its source from memory.
    virtual bool EmitMemorySourceOperation(ExpressionQuad* quad, uint8_t flag);
    virtual bool EmitConstantBufferAddress(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitConditionTest(ExpressionQuad* quad, int32_t opcode);
    virtual bool EmitMaskSelect(ExpressionQuad* quad, int32_t opcode);
    virtual bool RecordSampleCall(ExpressionQuad* quad);
    virtual bool DescribeOperandAddress(ExpressionQuad* input, OperandAddress& address);
    // The steps of a sample-call record that every form shares. Open: false when the call cannot have one (not a
    // level-0 sample_l with literal view and sampler numbers, or the table is full), else the record with those
    // numbers. Keep: the record is kept only when `described`, which it returns.
    [[nodiscard]] bool OpenSampleCallRecord(ExpressionQuad* quad, SampleCallRecord& record) const;
    bool KeepSampleCallRecord(const SampleCallRecord& record, bool described);
    // A leaf that reads a constant-buffer element that the compile can name, and which.
    bool ReadsNamedConstantElement(ExpressionQuad* input, uint32_t& buffer, uint32_t& element);
    [[nodiscard]] static OperandAddress ConstantAddress(uint32_t word);
    [[nodiscard]] static OperandAddress ConstantElementAddress(uint32_t buffer, uint32_t element,
                                                               uint32_t byteInElement);
    [[nodiscard]] static OperandAddress UnknownAddress();
    // The forms append their own operations after this one.

    // The frame of a call of an outside routine: SUB RSP by the 32-byte register-argument area plus 8 bytes for each
    // argument past the fourth, a multiple of 16; returns the bytes. The stack arguments are written only after it,
    // at StackArgumentOperand, so that nothing is ever stored below the stack pointer; an operand of a spill slot
    // made before the reservation is that many bytes further from the new RSP.
    uint32_t EmitOutsideCallReserve(uint32_t argumentCount);
    // Argument `number` (5 and up) of the call whose frame was just reserved.
    Operand StackArgumentOperand(uint32_t number, uint32_t width = 64);
    void EmitOutsideCallRelease(uint32_t bytes);
    // Vacates every register that an outside routine may change (RAX, RCX, RDX, R8 to R11 and every vector
    // register), spilling the values that are still read.
    void EvictForOutsideCall(ExpressionQuad* quad);
    // Moves 32-bit component `from` of a vector register to position `to`.
    bool MoveComponent(Operand reg, int8_t from, int8_t to);
    // x - floor(x) of the doubles in XMM x, below 1.0, without a rounding instruction (level 1).
    void EmitFloorFractionWithoutRounding(uint8_t x);
    // Source i as the form's value operand (a component, or the whole vector value).
    Operand OperandHook(ExpressionQuad* quad, uint32_t i);
    // Source i in a register of the form's value class.
    uint8_t RegisterHook(ExpressionQuad* quad, uint32_t i, uint8_t preferred = Reg::None,
                         uint32_t selector = kWholeValue);

    [[nodiscard]] RegisterPool& GprPool() { return m_GprPool; }
    [[nodiscard]] RegisterPool& VectorPool() { return m_VectorPool; }
    [[nodiscard]] RegisterPool& ValuePool() { return *m_ValuePool; }
    [[nodiscard]] SpillArea& Spills() { return *m_SpillArea; }
    [[nodiscard]] const ContextLayoutBindings& Bindings() const { return *m_Bindings; }
    [[nodiscard]] WGFShaderCompilerEncoder::IEncoder& Encoder() { return *m_Encoder; }
    [[nodiscard]] uint32_t GetFrameSize() const { return m_FrameSize; }
    [[nodiscard]] uint32_t GetExitLabel() const { return m_ExitLabel; }

protected:
    // `layouts` are the static context layouts that BeginShader binds from; they outlive the generator.
    // Throws std::bad_alloc from the pools, and the 32-bit result 0x8007000E when the rest cannot be made.
    CodeGenerator(WGFShaderCompilerEncoder::IEncoder* encoder, GeneratorForm form, ICompilerCallbacks* routineProvider,
                  uint32_t laneCount, const IStaticLayouts& layouts);

    // Entry i of the mask stack at the given width; throws BriskException -4 past the last entry.
    Operand MaskStackOperand(uint32_t i, uint32_t width);
    // The memory operand [base + displacement] of a context binding at the given indices.
    Operand ContextOperand(ContextBinding binding, uint32_t a, uint32_t b, int32_t extra, uint32_t width);
    [[nodiscard]] uint32_t FloatControlMode() const;
    [[nodiscard]] uint32_t Stage() const;
    // Source i as an operand: a register, a spill slot, a context field or a constant; 64-bit values when is64.
    Operand SourceOperand(ExpressionQuad* quad, uint32_t i, bool is64);
    // The operand of vector register r at the encoder's vector width.
    Operand Vector(uint8_t r);
    // Replaces the denormal floats of the four lanes of XMM register r by zeros of their sign. Double operations run
    // with denormals honoured, so the conversions between floats and doubles flush their float side themselves.
    void EmitFlushFloatDenormals(uint8_t r);
    // The label a branch quad names: its operand-0 word, or the exit label for the end of the program.
    [[nodiscard]] uint16_t BranchLabel(const ExpressionQuad* quad) const;

    // The steps of the inline raw, structured and shared-memory accesses of the AVX level, which the eight-lane form
    // takes on each 128-bit half. A lane's access moves the words of each component c of `Mask` between memory at
    // [Base + Address x 2^Scale + Offset + 4c] and their staged words in the scratch entries.
    struct SLaneAccess {
        uint32_t Mask;
        bool Store;
        bool Masked;     // a store that skips the lanes that are not active
        uint8_t Word;    // the general-purpose register that each word passes through
        uint8_t Address; // the general-purpose register of the lane's byte address or structure index
        uint8_t Base;
        uint8_t Scale;
        int32_t Offset;
        // A raw view, whose limit word of each component bounds the byte address; structures and shared memory
        // are not checked word by word.
        bool Limited;
        uint32_t Type;
        uint32_t View;
        uint32_t Stride; // of a structure
    };
    // What decides the code of a shared-memory access.
    struct SSharedAccess {
        bool Structured;
        bool Store;
        const OperandRecord* ImmediateOffset; // of a structured access, or null
        bool KnownAddress;                    // a structured load at an immediate index and offset
        bool Uniform;                         // a structured load at an index and offset that no lane varies
    };
    // Whether a view's accesses can be written inline: its number is an immediate and the stage's context holds its
    // limit words and memory address.
    [[nodiscard]] bool HasInlineView(ExpressionQuad* quad, uint32_t operandType);
    // The common entry of a raw or structured access: the emitter that takes it when it is not written inline
    // (shared memory's, or the routine call for a view or offset that the inline code cannot take), else null.
    using Emitter = bool (CodeGenerator::*)(ExpressionQuad*, int32_t);
    Emitter AccessEmitterElsewhere(ExpressionQuad* quad, bool structured);
    // Zeroes vector register `zero` (all its bits), loads the view's memory address into the access's base register
    // and, for a load, zeroes the loaded entry, so that the components a lane skips read as 0.
    void BeginViewAccess(const SLaneAccess& access, uint8_t zero);
    // The immediate byte offset of a structured access to a view that the code can take inline: of a view whose
    // accesses can be, at an offset that needs no check when running (IsInlineStructureOffset). Null otherwise.
    const OperandRecord* InlineStructureOffset(ExpressionQuad* quad, uint32_t operandType);
    // The lane access of a raw view (null offset) or a structured one, with its three general-purpose registers.
    SLaneAccess ViewLaneAccess(ExpressionQuad* quad, bool store, const OperandRecord* structureOffset);
    // The lane access of shared memory, with its two general-purpose registers, and what decides its code.
    SLaneAccess SharedLaneAccess(ExpressionQuad* quad, bool store);
    [[nodiscard]] SSharedAccess DescribeSharedAccess(ExpressionQuad* quad, int32_t opcode);
    // Lane 0's 16 bytes of shared memory, at its offset in `offsets`, staged for every lane.
    void EmitSharedLoadAtLaneZero(const SLaneAccess& access, uint8_t offsets, uint8_t work);
    // Whether a store skips the lanes that are not active: one of several lanes in a divergent block.
    [[nodiscard]] bool IsMaskedStore(bool store) const;
    // Source i with lane l's word in element l of a vector register: the value's own register in the forms of
    // several lanes, and at one lane the component, wherever the form keeps it, moved into element 0.
    uint8_t LoadLaneWords(ExpressionQuad* quad, uint32_t i);
    // The word of lane `position` of a 128-bit register into a general-purpose register or memory.
    void ExtractLaneWord(uint32_t position, Operand destination, Operand half);
    // Zeroes the staged words of each component of `mask` in the loaded entry (the whole entry at one lane) from a
    // zeroed register.
    void ClearLoadedComponents(uint32_t mask, uint8_t zero);
    // The four words in the low 128 bits of `words` as the loaded entry: whole at one lane, else each component of
    // `mask` staged for every lane.
    void ReplicateLoadedComponents(uint32_t mask, uint8_t words, uint8_t work);
    // Jumps to `skip` when the lane is not active.
    void SkipInactiveLane(uint32_t lane, uint16_t skip);
    // One staged word of a lane between its scratch entry and memory, through general-purpose register `word`.
    void MoveLaneWord(bool store, uint32_t c, uint32_t lane, Operand memory, uint8_t word);
    // The access of one lane, whose words are at element `position` of the 128-bit registers: skipped when it is
    // not active, or when its word of `skips` (none when null) is not zero.
    void EmitLaneAccess(const SLaneAccess& access, uint32_t lane, uint32_t position, Operand skips, Operand addresses);
    // The address scale that takes a structure stride whole (2 for 4 bytes, 3 for 8), else 0: the index is scaled
    // first.
    [[nodiscard]] static uint8_t StructureScale(uint32_t stride);
    // Each lane's structure index times the stride.
    void EmitIndexTimesStride(Operand destination, Operand index, uint32_t stride);
    // A structured load at one address for all lanes, lane 0's: its check (its word of `skips`), its scaled index
    // (element 0 of `indices`) and one fetch of the components up to the highest, staged for every lane.
    void EmitUniformStructureLoad(const SLaneAccess& access, uint8_t skips, uint8_t indices, uint8_t work);
    // Each lane's byte offset in the shared-memory block, wrapped into its 32 KB: from the structure index (null for
    // a raw access) times the stride, and the byte offsets (unused when `immediateOffset` gives them), word-aligned.
    void EmitSharedMemoryOffsets(Operand into, Operand work, Operand index, Operand offsets, uint32_t stride,
                                 uint32_t start, const OperandRecord* immediateOffset);

    CDAGContainer* m_CurrentDag = nullptr;
    RegisterPool m_GprPool;
    RegisterPool m_VectorPool;
    RegisterPool* m_ValuePool;
    std::unique_ptr<SpillArea> m_SpillArea;
    WGFShaderCompilerEncoder::IEncoder* m_Encoder;
    std::unique_ptr<FrameBuilder> m_Frame;
    CBasicBlock* m_CurrentBlock = nullptr;
    uint32_t m_FrameSize = 0;
    uint8_t m_StoreStackPointer = 0;
    uint8_t m_PixelStage = 0;
    ICompilerCallbacks* m_RoutineProvider;
    uint32_t m_SampleRecordCount = 0;
    CCodeContainer* m_CodeContainer = nullptr;
    CDeclarations* m_Declarations = nullptr;
    std::unique_ptr<ContextLayoutBindings> m_Bindings;
    uint32_t m_ExitLabel = 0;
    // Where a call whose loops used up its allowance leaves: past the compute stage's thread loop, at the epilogue.
    uint32_t m_OverrunLabel = 0;
    const IStaticLayouts& m_Layouts;

private:
    // MIN or MAX (of floats, or of doubles in the forms that keep a double in one register) of `first` and `second`
    // into `first`, with -0 the lesser of two zeros; `scratch` is overwritten.
    void EmitOrderedMinMax(uint32_t code, Operand first, Operand second, Operand scratch);
    // The call of the geometry shader's emit or cut callback of the quad's stream.
    void EmitGeometryCallback(ExpressionQuad* quad, uint32_t kind);
    // The call of a math routine whose arguments are in XMM0 and XMM1; binds XMM0 to the quad as its result.
    void EmitMathRoutineCall(ExpressionQuad* quad, uint32_t code,
                             const WGFShaderCompilerEncoder::HelperCallDescriptor& routine);
    // Source i, an index, in a general-purpose register that a call does not overwrite.
    uint8_t LoadIndexOutsideArguments(ExpressionQuad* quad, uint32_t i);
    // The view record of a buffer access by its operand type: a resource entry (immediate or indexed), an
    // unordered-access view's record pointer, or the shared-memory record.
    Operand BufferViewRecordOperand(ExpressionQuad* quad, uint32_t operandType);
    // Source i into a scratch entry, one word a lane.
    void StageScratchOperand(ExpressionQuad* quad, uint32_t i, uint32_t entry);
    // Argument `number` of the call whose frame was just reserved, through `form` (MOV or LEA); a stack argument
    // that is not a register goes through `work`.
    void PlaceCallArgument(uint32_t number, uint32_t form, Operand source, Operand work);
    // A 32-bit field of the shared-memory view record.
    Operand SharedRecordField(uint32_t field);
    // The displacement of a scratch load's or store's component in its entry.
    uint32_t ScratchComponentDisplacement(ExpressionQuad* quad);
    // Jumps to `unbound` when the record pointer in `record` is null or the record's routine at `routine` is.
    void EmitUnboundTest(Operand record, int32_t routine, uint16_t unbound);
    // The atomics of a typed view, of shared memory and of a raw or structured view.
    bool EmitTypedAtomic(ExpressionQuad* quad, uint32_t opcode);
    bool EmitSharedMemoryAtomic(ExpressionQuad* quad, uint32_t opcode);
    bool EmitViewAtomic(ExpressionQuad* quad, uint32_t opcode);
    // Jumps to `outside` unless 0 <= value <= limit, both compared as signed 32-bit words.
    void EmitSkipUnlessWithin(Operand value, Operand limit, uint16_t outside);
    // The 32-bit result of an atomic, moved into a new vector register bound to the quad.
    void BindAtomicResult(ExpressionQuad* quad, uint8_t result);
    // The location of a general-purpose value: the width code of the quad's write mask.
    uint32_t GprLocationOf(ExpressionQuad* quad);
    // Resource and sampler calls: a field of a resource-table entry by slot or scaled index register; the resource
    // index scaled to a byte offset (none for an immediate slot); the one-lane per-level routine register; the view
    // pointer in a register that no argument takes, with the volatile registers vacated; a call through the view.
    Operand ResourceEntryField(uint8_t index, uint32_t slot, int32_t field, uint32_t width);
    uint8_t LoadResourceIndex(ExpressionQuad* quad);
    uint8_t SelectLevelRoutine(uint8_t index, uint32_t slot, bool requestsLevel = true);
    uint8_t LoadViewForCall(ExpressionQuad* quad, uint8_t index, uint32_t slot);
    void EmitViewCall(uint8_t view, int32_t routine, uint8_t level, uint32_t arguments);
    [[nodiscard]] static ExclusionMask CallArgumentRegisters();
    [[nodiscard]] static uint8_t ArgumentRegister(uint32_t number);
    // sample_l at level 0 where the sampler state may hold a routine specialised for it.
    bool IsFastLevelZero(ExpressionQuad* quad, uint32_t opcode);
    Operand SamplerPointerOperand(ExpressionQuad* quad, uint8_t sampler);
    // The shader's precision switch around a double-precision quad.
    [[nodiscard]] bool SwitchesPrecision(const ExpressionQuad& quad) const;
    void GenerateReadyDependents(ExpressionQuad* quad);
};

extern template class CodeGenerator<1>;
extern template class CodeGenerator<2>;
extern template class CodeGenerator<3>;

} // namespace WGFShaderCompiler
