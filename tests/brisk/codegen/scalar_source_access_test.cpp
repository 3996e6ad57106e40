// The scalar generator's source access on quads made by hand: a source is taken from where its value lies, and a
// producer whose value lies nowhere is refused rather than read from a register that holds something else.
#include "brisk/codegen/code_generator_scalar.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "tests/brisk/codegen/frame_only_generator.h"

#include <gtest/gtest.h>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;

struct SScalarFixture {
    SScalarFixture()
        : Encoder(WGFShaderCompilerEncoder::LegacyInstructionTable),
          Generator((Encoder.Reset(0, 0), &Encoder), nullptr),
          Shader(Generator, {ToNumber(GeneratorForm::Scalar), 1, 1})
    {
    }
    CEncoder Encoder;
    CodeGeneratorScalar<1> Generator;
    SVertexShader Shader;
};

int32_t RefusalOf(const std::function<void()>& access)
{
    try {
        access();
    } catch (const BriskException& refusal) {
        return refusal.Code();
    }
    return 0;
}

TEST(ScalarSourceAccess, RefusesAProducerWhoseValueLiesNowhere)
{
    SScalarFixture fixture;
    ExpressionQuadScalar producer;
    producer.m_Opcode = QOP_IADD;
    producer.m_Operands[0].Record.Kind = ValueKind::Integer;
    producer.m_Visited = 1;
    ExpressionQuadScalar user;
    user.m_Opcode = QOP_IADD;
    user.m_Operands[0].Record.Kind = ValueKind::Integer;
    user.LinkOperand(1, &producer);
    auto& g = fixture.Generator;
    EXPECT_EQ(RefusalOf([&] { (void)g.GetComponentOperand(&user, 1); }), BriskCode::Invalid);
    EXPECT_EQ(RefusalOf([&] { (void)g.LoadComponentToGpr(&user, 1); }), BriskCode::Invalid);
    EXPECT_EQ(RefusalOf([&] { (void)g.LoadSourceToVector(&user, 1); }), BriskCode::Invalid);

    // Once the value has a register, that register is the operand.
    g.GprPool().Bind(Reg::RSI, &producer);
    const Operand held = g.GetComponentOperand(&user, 1);
    ASSERT_TRUE(WGFShaderCompilerEncoder::IsRegisterOperand(held));
    EXPECT_EQ(WGFShaderCompilerEncoder::GetRegisterIndex(held), Reg::RSI);
}

} // namespace
} // namespace WGFShaderCompiler
