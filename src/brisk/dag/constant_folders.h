// The two flavours of the constant folder: the scalar one serves the scalar and structure-of-arrays builders, the
// packed one the packed builder. They differ in their values' lane count, in where a shared constant may be copied
// into a source, and in details of the simplifications.
#pragma once

#include "brisk/dag/constant_folder.h"

namespace WGFShaderCompiler {

class ConstantFolderScalar final : public ConstantFolder {
public:
    ConstantFolderScalar() : ConstantFolder(WGFShaderCompilerEncoder::HelperCallColumn::ScalarL23) {}
    ConstVal* CreateConstVal() override;

protected:
    bool Fold(ExpressionQuad& quad, SOperandConstants& constants) override;
    bool MaySubstitute(const ExpressionQuad* definition) const override;
    void AdjustSubstitutableSources(const ExpressionQuad& quad, SOperandConstants& constants) const override;
    void SetBufferLoadValue(ExpressionQuad& quad, bool inRange, uint32_t element) override;
    void SetElementOffset(ExpressionQuad& user, uint32_t offset) override;
};

class ConstantFolderPacked final : public ConstantFolder {
public:
    ConstantFolderPacked() : ConstantFolder(WGFShaderCompilerEncoder::HelperCallColumn::PackedL23) {}
    ConstVal* CreateConstVal() override;

protected:
    bool Fold(ExpressionQuad& quad, SOperandConstants& constants) override;
    bool MaySubstitute(const ExpressionQuad* definition) const override;
    void AdjustSubstitutableSources(const ExpressionQuad& quad, SOperandConstants& constants) const override;
    void SetIndexOperand(ExpressionQuad& quad, const ConstVal& value) override;
    uint32_t IndexWord(const ExpressionQuad& quad, uint32_t operand) const override;
    void SetBufferLoadValue(ExpressionQuad& quad, bool inRange, uint32_t element) override;
    void SetElementOffset(ExpressionQuad& user, uint32_t offset) override;
};

} // namespace WGFShaderCompiler
