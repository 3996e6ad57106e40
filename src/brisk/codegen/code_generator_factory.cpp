/*
 * Turns a form, a lane width and a level given as run-time numbers into a generator object whose
 * level is, for most classes, a template argument. The request is checked first, so the selection
 * after it needs no error branch and its last cases stand for whatever the check leaves. The
 * caller owns the result.
 */
#include "brisk/codegen/code_generator.h"
#include "brisk/codegen/code_generator_packed.h"
#include "brisk/codegen/code_generator_scalar.h"
#include "brisk/codegen/code_generator_soa.h"
#include "brisk/codegen/code_generator_soa8.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder_error.h"

#include <new>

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

template <template <uint32_t> class Generator>
std::unique_ptr<ICodeGenerator> CreateAtLevel(uint32_t level, WGFShaderCompilerEncoder::IEncoder* encoder,
                                              ICompilerCallbacks* routineProvider)
{
    switch (level) {
    case 1:
        return std::make_unique<Generator<1>>(encoder, routineProvider);
    case 2:
        return std::make_unique<Generator<2>>(encoder, routineProvider);
    // Level 3 by elimination: HasGenerator has already refused 0 and anything above 3.
    default:
        return std::make_unique<Generator<3>>(encoder, routineProvider);
    }
}

} // namespace

std::unique_ptr<ICodeGenerator> CreateCodeGenerator(uint32_t form, uint32_t width, uint32_t level,
                                                    WGFShaderCompilerEncoder::IEncoder* encoder,
                                                    ICompilerCallbacks* routineProvider)
{
    if (!HasGenerator(form, width, level)) {
        throw BriskException(BriskCode::Invalid, "no code generator for the form, width and level");
    }
    try {
        if (form == ToNumber(GeneratorForm::Scalar)) {
            return CreateAtLevel<CodeGeneratorScalar>(level, encoder, routineProvider);
        }
        if (form == ToNumber(GeneratorForm::Packed)) {
            return CreateAtLevel<CodeGeneratorPacked>(level, encoder, routineProvider);
        }
        // Width decides the class only here. Level 3 with width 8 takes the eight-lane class,
        // while level 2 with width 8 also passes the check but falls through to
        // CodeGeneratorSOA<2>.
        if (level == 3 && width == 8) {
            return std::make_unique<CodeGeneratorSOA8>(encoder, routineProvider);
        }
        return CreateAtLevel<CodeGeneratorSOA>(level, encoder, routineProvider);
    } catch (const std::bad_alloc&) {
        // Running out of memory, in the object itself or in its constructor, leaves as an encoder
        // result code; other exceptions pass through unchanged.
        throw WGFShaderCompilerEncoder::EResultCode(WGFShaderCompilerEncoder::kResultOutOfMemory);
    }
}

} // namespace WGFShaderCompiler
