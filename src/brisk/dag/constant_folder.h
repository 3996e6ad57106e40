// The constant folder's base: what the evaluator and the flavours' simplifications share. A folder belongs to one
// DAG builder and serves one compile at a time.
#pragma once

#include "encoder/runtime/helper_call_descriptors.h"

#include <cstdint>

namespace WGFShaderCompiler {

class CDAGContainer;
class CDeclarations;
class ConstVal;
class ExpressionQuad;
struct CodeGenMode;

// The run-time routine column of a compile's form and level, so that a fold calls what the generated code calls.
[[nodiscard]] WGFShaderCompilerEncoder::HelperCallColumn RoutineColumn(const CodeGenMode& mode);

class ConstantFolder {
public:
    virtual ~ConstantFolder() = default;

    // A hook called for each store and each direct access the folder makes; it does nothing.
    virtual void NoteQuad(ExpressionQuad&) {}
    // A new poisoned value of the flavour. Throws std::bad_alloc.
    [[nodiscard]] virtual ConstVal* CreateConstVal() = 0;
    // Also takes the routine column from the declarations' target when one is set.
    virtual void SetDeclarations(CDeclarations* declarations);

    [[nodiscard]] WGFShaderCompilerEncoder::HelperCallColumn GetRoutineColumn() const { return m_RoutineColumn; }
    void SetRoutineColumn(WGFShaderCompilerEncoder::HelperCallColumn column) { m_RoutineColumn = column; }
    [[nodiscard]] bool IsEvaluateOnly() const { return m_EvaluateOnly != 0; }
    void SetEvaluateOnly(bool evaluateOnly) { m_EvaluateOnly = evaluateOnly ? 1 : 0; }

protected:
    explicit ConstantFolder(WGFShaderCompilerEncoder::HelperCallColumn column) : m_RoutineColumn(column) {}

    CDAGContainer* m_Container = nullptr;
    CDeclarations* m_Declarations = nullptr;
    uint8_t m_EvaluateOnly = 1;

private:
    WGFShaderCompilerEncoder::HelperCallColumn m_RoutineColumn;
};

} // namespace WGFShaderCompiler
