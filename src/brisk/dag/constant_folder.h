// The constant folding pass over a block's DAG: for each quad in schedule order it collects the constants of its
// operands, lets the flavour's simplifications rewrite it, evaluates it when every source is constant, and otherwise
// writes constants into its sources in place of references to constant quads. It also turns register-array and
// constant-buffer accesses with constant addresses into direct ones, and immediate-constant-buffer loads at a
// constant element into the constant itself. A folder belongs to one DAG builder and serves one compile at a time.
#pragma once

#include "brisk/dag/dag_builder_scalar.h"
#include "brisk/dag/operand_record.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <cstdint>
#include <memory>

namespace WGFShaderCompiler {

class CDAGContainer;
class CDeclarations;
class ConstVal;
class ExpressionQuad;
struct CodeGenMode;

// The run-time routine column of a compile's form and level, so that a fold calls what the generated code calls.
[[nodiscard]] WGFShaderCompilerEncoder::HelperCallColumn RoutineColumn(const CodeGenMode& mode);

// What the pass knows of one quad's operands 0 to 3.
struct SOperandConstants {
    uint8_t Constant[4]; // an absent operand, an immediate or the result of a constant quad
    uint32_t Kind[4];    // 0 until an immediate is read
    std::unique_ptr<ConstVal> Value[4];
    uint8_t Substitute[4]; // the constant may be copied into the operand
    bool AllConstant;
};

class ConstantFolder : public IContainerFolder {
public:
    virtual ~ConstantFolder() = default;

    // A hook called for each store and each direct access the folder makes; it does nothing.
    virtual void NoteQuad(ExpressionQuad&) {}
    // A new poisoned value of the flavour. Throws std::bad_alloc.
    [[nodiscard]] virtual ConstVal* CreateConstVal() = 0;
    // Also takes the routine column from the declarations' target when one is set.
    virtual void SetDeclarations(CDeclarations* declarations);

    // One pass over the container in its schedule order; quads rewritten on the way are not revisited.
    void FoldContainer(CDAGContainer& container);
    void FoldContainer(CDAGContainer& container, bool evaluateOnly) override;
    // The pass's work on one quad; the simplifications use it to fold again what they changed.
    void FoldQuad(ExpressionQuad* quad);

    [[nodiscard]] WGFShaderCompilerEncoder::HelperCallColumn GetRoutineColumn() const { return m_RoutineColumn; }
    void SetRoutineColumn(WGFShaderCompilerEncoder::HelperCallColumn column) { m_RoutineColumn = column; }
    [[nodiscard]] bool IsEvaluateOnly() const { return m_EvaluateOnly != 0; }
    void SetEvaluateOnly(bool evaluateOnly) { m_EvaluateOnly = evaluateOnly ? 1 : 0; }

protected:
    explicit ConstantFolder(WGFShaderCompilerEncoder::HelperCallColumn column) : m_RoutineColumn(column) {}

    // The flavour's simplifications; true when the quad was handled.
    virtual bool Fold(ExpressionQuad& quad, SOperandConstants& constants) = 0;
    // Whether a constant may be copied out of this defining quad.
    [[nodiscard]] virtual bool MaySubstitute(const ExpressionQuad* definition) const = 0;
    // The flavour's own substitution rules, after the common ones.
    virtual void AdjustSubstitutableSources(const ExpressionQuad& quad, SOperandConstants& constants) const = 0;
    virtual void SetIndexOperand(ExpressionQuad& quad, const ConstVal& value);
    // The component of an index operand that a flavour reads: word 0 for scalar quads.
    [[nodiscard]] virtual uint32_t IndexWord(const ExpressionQuad& quad, uint32_t operand) const;
    // Both return false when they rewrote the quad.
    virtual bool FoldBufferLoad(ExpressionQuad& quad);
    virtual bool FoldBufferAddress(ExpressionQuad& quad);
    // The value that a folded immediate-constant-buffer load takes, or zero out of range.
    virtual void SetBufferLoadValue(ExpressionQuad& quad, bool inRange, uint32_t element) = 0;
    // Writes the element's byte offset into a user of a folded constant-buffer address.
    virtual void SetElementOffset(ExpressionQuad& user, uint32_t offset) = 0;

    bool FoldIndexedAccess(ExpressionQuad& quad, const ConstVal& index);
    // The simplifications that both flavours share, in their order; `packed` selects the packed variants.
    bool Simplify(ExpressionQuad& quad, SOperandConstants& constants, bool packed);

private:
    struct SSide {
        ExpressionQuad* Definition;
        OperandRecord Record;
        uint32_t Operand;
    };
    bool SelectByConstant(ExpressionQuad& quad, const ConstVal& condition, bool packed);
    void MergeConstantLanes(ExpressionQuad& quad, const SOperandConstants& constants);
    bool DivideByReciprocal(ExpressionQuad& quad, const SSide& constant, const ConstVal& divisor);
    bool SimplifyWithConstant(ExpressionQuad& quad, const SSide& constant, const SSide& variable, const ConstVal& one,
                              bool packed);
    bool ShiftForPowerOfTwo(ExpressionQuad& quad, const SSide& variable, uint32_t factor, bool packed);
    bool SplitDivisionByPowerOfTwo(ExpressionQuad& quad, const ConstVal& divisor, bool packed);

protected:
    void GatherSourceConstants(const ExpressionQuad& quad, SOperandConstants& constants);
    void GetSubstitutableSources(const ExpressionQuad& quad, SOperandConstants& constants) const;

    CDAGContainer* m_Container = nullptr;
    CDeclarations* m_Declarations = nullptr;
    uint8_t m_EvaluateOnly = 1;

private:
    WGFShaderCompilerEncoder::HelperCallColumn m_RoutineColumn;
};

} // namespace WGFShaderCompiler
