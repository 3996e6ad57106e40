/*
 * Checks how DescribeCounter fills the places it is given with a counter's type, active count and
 * strings. Each test passes a query kind and a set of places, then compares the return code and
 * what was written. SAnswer starts with recognisable values, so that a place left alone can be
 * told from a written one.
 */
#include "d3d10/queries/counter_catalogue.h"

#include <gmock/gmock.h>

namespace Tests {
namespace {

using Orrin3D::QueryKind;

struct SAnswer {
    D3D10DDI_COUNTER_TYPE Type = D3D10DDI_COUNTER_TYPE_FLOAT32;
    uint32_t Active = 99;
    char Name[64] = "untouched", Units[8] = "x", Description[64] = "untouched";
    uint32_t NameLength = sizeof(Name), UnitsLength = sizeof(Units), DescriptionLength = sizeof(Description);

    // The places point into this object, so it must outlive them. Each length goes in as a
    // capacity and comes back as the string's length with its terminator.
    D3D10::SCounterAnswer Places()
    {
        return {&Type, &Active, {Name, &NameLength}, {Units, &UnitsLength}, {Description, &DescriptionLength}};
    }
};

TEST(CounterCatalogue, DescribesACounterByItsKind)
{
    SAnswer answer;
    EXPECT_EQ(D3D10::DescribeCounter(QueryKind::DeviceInformation, answer.Places()), S_OK);
    EXPECT_EQ(answer.Type, D3D10DDI_COUNTER_TYPE_UINT64);
    EXPECT_EQ(answer.Active, 0u) << "the device information takes none of the processor's counters";
    EXPECT_STREQ(answer.Name, "Norvane Device Information");
    EXPECT_STREQ(answer.Description, "Norvane Device Information");
    EXPECT_STREQ(answer.Units, "units");
    // 26 characters and the terminator.
    EXPECT_EQ(answer.NameLength, 27u);
    EXPECT_EQ(answer.UnitsLength, 6u);
    EXPECT_EQ(answer.DescriptionLength, 27u);
}

TEST(CounterCatalogue, AnswersOnlyWhatWasAskedFor)
{
    // A capacity of 0 is no error when there is no text buffer to fill.
    uint32_t nameLength = 0;
    const D3D10::SCounterAnswer lengthOnly = {nullptr, nullptr, {nullptr, &nameLength}, {}, {}};
    EXPECT_EQ(D3D10::DescribeCounter(QueryKind::RyssCounterSet2, lengthOnly), S_OK);
    EXPECT_EQ(nameLength, sizeof("Norvane Performance Counters for Pelt Set 2"));
}

TEST(CounterCatalogue, RefusesAShortBufferWithoutWritingAnything)
{
    SAnswer answer;
    // Only the description is too short, so the untouched name and count show that the lengths are
    // checked before writing starts.
    answer.DescriptionLength = 10;
    EXPECT_EQ(D3D10::DescribeCounter(QueryKind::KernelTrace, answer.Places()), E_INVALIDARG);
    EXPECT_STREQ(answer.Name, "untouched");
    EXPECT_EQ(answer.Active, 99u);
    EXPECT_EQ(answer.NameLength, sizeof(answer.Name));
}

TEST(CounterCatalogue, AKindThatIsNoCounterHasNothingToTell)
{
    for (const QueryKind kind : {QueryKind::None, QueryKind::Occlusion, QueryKind::Stream3OverflowPredicate}) {
        SAnswer answer;
        EXPECT_EQ(D3D10::DescribeCounter(kind, answer.Places()), DXGI_DDI_ERR_UNSUPPORTED);
        // A refusal still clears the count and the lengths, but not the text.
        EXPECT_EQ(answer.Active, 0u);
        EXPECT_EQ(answer.NameLength, 0u);
        EXPECT_EQ(answer.UnitsLength, 0u);
        EXPECT_EQ(answer.DescriptionLength, 0u);
        EXPECT_STREQ(answer.Name, "untouched");
    }
}

} // namespace
} // namespace Tests
