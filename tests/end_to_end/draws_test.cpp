#include "host/scenes/targets.h"
#include "host/shader/assembler.h"
#include "tests/end_to_end/reference_picture.h"

#include <gmock/gmock.h>

namespace Host {
namespace {

SPicture Background()
{
    return SReferencePicture(kTriangleSize, kTriangleSize, kTriangleBackground).ToPicture();
}

class Draws : public testing::TestWithParam<const char*> {
protected:
    // A predicate whose result is true: samples passed while it ran.
    CQuery PassedPredicate()
    {
        const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
        m_Device.Begin(predicate);
        m_Device.Draw(3);
        m_Device.End(predicate);
        m_Device.Finish();
        m_Device.Clear(m_Target.View, kTriangleBackground);
        return predicate;
    }

    CSystem m_System{GetParam()};
    CDevice m_Device{m_System};
    CTarget m_Target = PrepareTriangle(m_Device);
};

// An indexed draw that starts behind the last index reads zeros, and the index offset that it moved is given back,
// also when the predicate skips it.
TEST_P(Draws, ADrawBehindTheIndicesLeavesTheNextOneWhole)
{
    for (const bool skipped : {false, true}) {
        SCOPED_TRACE(skipped ? "skipped" : "drawn");
        m_Device.Clear(m_Target.View, kTriangleBackground);
        const CQuery predicate = PassedPredicate();
        if (skipped) {
            m_Device.SetPredication(predicate, true);
        }
        m_Device.DrawIndexed(3, 3);
        m_Device.SetPredication({});
        ExpectPicture(m_Target.Read(m_Device), Background());
        m_Device.DrawIndexed(3, 0);
        ExpectPicture(m_Target.Read(m_Device), ExpectedTriangle());
    }
}

TEST_P(Draws, APredicateSkipsTheDrawOnlyWhenItsResultIsTheValue)
{
    for (const bool value : {false, true}) {
        SCOPED_TRACE(value);
        const CQuery predicate = PassedPredicate();
        m_Device.SetPredication(predicate, value);
        m_Device.DrawIndexed(3, 0);
        m_Device.SetPredication({});
        ExpectPicture(m_Target.Read(m_Device), value ? Background() : ExpectedTriangle());
    }
}

// A predicated clear runs only when the predicate's result differs from the value, also when the result is not yet
// known to the CPU and the processor has to decide.
TEST_P(Draws, APredicateSkipsAClearOnlyWhenItsResultIsTheValue)
{
    constexpr Color kCleared = {0, 1, 0, 1};
    for (const bool known : {false, true}) {
        for (const bool value : {false, true}) {
            SCOPED_TRACE(testing::Message() << (known ? "known" : "pending") << ", value " << value);
            const CQuery predicate = m_Device.CreateQuery(D3D10DDI_QUERY_OCCLUSIONPREDICATE);
            m_Device.Begin(predicate);
            m_Device.Draw(3);
            m_Device.End(predicate);
            if (known) {
                m_Device.Finish();
            }
            m_Device.Clear(m_Target.View, kTriangleBackground);
            m_Device.SetPredication(predicate, value);
            m_Device.Clear(m_Target.View, kCleared);
            m_Device.SetPredication({});
            const Color expected = value ? kTriangleBackground : kCleared;
            ExpectPicture(m_Target.Read(m_Device),
                          SReferencePicture(kTriangleSize, kTriangleSize, expected).ToPicture());
        }
    }
}

// A shader that the driver cannot read is reported through the error callback, and the device draws on.
TEST_P(Draws, ABadShaderIsReportedAndTheDeviceDrawsOn)
{
    Shader::SShader bad = Shader::Assemble("ps_4_0; dcl_output o0.xyzw; mov o0, l(1.0, 0, 0, 1.0); ret");
    // The last token is the return; an opcode that no shader model has takes its place.
    constexpr uint32_t kUnknownOpcode = 0x7FF;
    bad.Tokens.back() = (bad.Tokens.back() & ~kUnknownOpcode) | kUnknownOpcode;
    try {
        (void)m_Device.CreateShader(bad);
        ADD_FAILURE() << "the bad shader was accepted";
    } catch (const CDriverError& error) {
        EXPECT_TRUE(FAILED(error.Result));
    }
    m_Device.Draw(3);
    ExpectPicture(m_Target.Read(m_Device), ExpectedTriangle());
}

INSTANTIATE_TEST_SUITE_P(EachGeneration, Draws, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
