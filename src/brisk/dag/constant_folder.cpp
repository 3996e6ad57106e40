#include "brisk/dag/constant_folder.h"

#include "brisk/interface/compile_options.h"
#include "brisk/interface/declarations.h"

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::HelperCallColumn;

HelperCallColumn RoutineColumn(const CodeGenMode& mode)
{
    bool legacy = mode.Level <= CpuLevel::Sse2;
    switch (static_cast<CodeGenKind>(mode.Kind)) {
    case CodeGenKind::Scalar:
        return legacy ? HelperCallColumn::ScalarL1 : HelperCallColumn::ScalarL23;
    case CodeGenKind::Packed:
        return legacy ? HelperCallColumn::PackedL1 : HelperCallColumn::PackedL23;
    default:
        if (mode.Width == 8) {
            return HelperCallColumn::Soa8;
        }
        return legacy ? HelperCallColumn::SoaL1 : HelperCallColumn::SoaL23;
    }
}

void ConstantFolder::SetDeclarations(CDeclarations* declarations)
{
    m_Declarations = declarations;
    if (declarations != nullptr && declarations->GetTarget() != nullptr) {
        m_RoutineColumn = RoutineColumn(*declarations->GetTarget());
    }
}

} // namespace WGFShaderCompiler
