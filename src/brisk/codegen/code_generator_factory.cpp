#include "brisk/codegen/code_generator.h"
#include "brisk/interface/brisk_exception.h"

namespace WGFShaderCompiler {

namespace {

// Whether a form, lane width and level name a generator: scalar and packed at any level; SOA at four lanes (levels
// 1 and 2 take any width as four), or eight at level 3.
bool HasGenerator(uint32_t form, uint32_t width, uint32_t level)
{
    if (level < 1 || level > 3 || form > ToNumber(GeneratorForm::StructureOfArrays)) {
        return false;
    }
    if (form != ToNumber(GeneratorForm::StructureOfArrays) || level < 3) {
        return true;
    }
    return width == 4 || width == 8;
}

} // namespace

std::unique_ptr<ICodeGenerator> CreateCodeGenerator(uint32_t form, uint32_t width, uint32_t level,
                                                    WGFShaderCompilerEncoder::IEncoder*, ICompilerCallbacks*)
{
    if (!HasGenerator(form, width, level)) {
        throw BriskException(BriskCode::Invalid, "no code generator for the form, width and level");
    }
    // The forms are not written yet: a combination that will have a generator refuses as well.
    throw BriskException(BriskCode::Invalid, "the code generator of the form is not written yet");
}

} // namespace WGFShaderCompiler
