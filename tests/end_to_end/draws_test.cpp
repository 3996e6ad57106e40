#include "host/scenes/targets.h"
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

INSTANTIATE_TEST_SUITE_P(EachGeneration, Draws, testing::Values("welk", "ryss0", "ryss5"));

} // namespace
} // namespace Host
