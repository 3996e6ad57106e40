#include "encoder/runtime/helper_call_descriptors.h"

#include "encoder/runtime/log2_exp2.h"
#include "encoder/runtime/log2_exp2_vector8.h"
#include "encoder/runtime/placeholders.h"
#include "encoder/runtime/sin_cos_vector8.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace WGFShaderCompilerEncoder;

namespace {

constexpr HelperCallColumn kColumns[] = {
    HelperCallColumn::ScalarL1,  HelperCallColumn::PackedL1, HelperCallColumn::SoaL1, HelperCallColumn::ScalarL23,
    HelperCallColumn::PackedL23, HelperCallColumn::SoaL23,   HelperCallColumn::Soa8,
};

constexpr HelperOperation kSingleOperations[] = {
    HelperOperation::Log, HelperOperation::Exp,  HelperOperation::Sine, HelperOperation::Cosine, HelperOperation::Tan,
    HelperOperation::Pow, HelperOperation::Acos, HelperOperation::Asin, HelperOperation::Atan,   HelperOperation::Log10,
};
constexpr HelperOperation kRoundings[] = {HelperOperation::DRoundPi, HelperOperation::DRoundNi,
                                          HelperOperation::DRoundZ, HelperOperation::DRoundNe};
constexpr HelperOperation kDoubleOperations[] = {
    HelperOperation::DLog,  HelperOperation::DExp,   HelperOperation::DCosine, HelperOperation::DSine,
    HelperOperation::DTan,  HelperOperation::DPow,   HelperOperation::DAcos,   HelperOperation::DAsin,
    HelperOperation::DAtan, HelperOperation::DLog10,
};

const HelperCallDescriptor* Find(HelperCallColumn column, HelperOperation operation)
{
    return FindHelperCallDescriptor(column, static_cast<uint32_t>(operation));
}

TEST(HelperCallDescriptors, UnknownOperationsGiveTheColumnsLogDescriptor)
{
    struct SCase {
        HelperCallColumn Column;
        RuntimeRoutine Routine;
        const RegisterMask& Vectors;
    };
    const SCase kCases[] = {
        {HelperCallColumn::ScalarL1, Log2Scalar, VolatileXmmMask},
        {HelperCallColumn::PackedL1, Log2Vector4, VolatileXmmMask},
        {HelperCallColumn::SoaL1, Log2Vector4, VolatileXmmMask},
        {HelperCallColumn::ScalarL23, Log2Scalar, VolatileXmmMask},
        {HelperCallColumn::PackedL23, Log2Vector4, VolatileXmmMask},
        {HelperCallColumn::SoaL23, Log2Vector4, VolatileXmmMask},
        {HelperCallColumn::Soa8, Log2Vector8, AllXmmButResultMask},
    };
    for (const SCase& test : kCases) {
        for (uint32_t operation : {48u, 0u, 170u + 1000u}) {
            const HelperCallDescriptor* descriptor = FindHelperCallDescriptor(test.Column, operation);
            EXPECT_EQ(descriptor->routine, test.Routine);
            EXPECT_EQ(descriptor->clobberedXmms, test.Vectors);
        }
        // The higher levels expand the roundings themselves and have no row for
        // them.
        if (test.Column >= HelperCallColumn::ScalarL23) {
            EXPECT_EQ(Find(test.Column, HelperOperation::DRoundNe)->routine, test.Routine);
        }
    }
}

TEST(HelperCallDescriptors, ColumnsShareAndDifferWhereTheyShould)
{
    for (HelperOperation operation : kSingleOperations) {
        EXPECT_EQ(Find(HelperCallColumn::PackedL1, operation), Find(HelperCallColumn::SoaL1, operation));
        EXPECT_EQ(Find(HelperCallColumn::PackedL23, operation), Find(HelperCallColumn::SoaL23, operation));
        EXPECT_NE(Find(HelperCallColumn::Soa8, operation), Find(HelperCallColumn::SoaL23, operation));
        const bool implemented = operation == HelperOperation::Log || operation == HelperOperation::Exp ||
                                 operation == HelperOperation::Sine || operation == HelperOperation::Cosine;
        const HelperCallDescriptor* level1 = Find(HelperCallColumn::ScalarL1, operation);
        const HelperCallDescriptor* level23 = Find(HelperCallColumn::ScalarL23, operation);
        EXPECT_EQ(level1->routine == level23->routine, implemented);
        EXPECT_EQ(level1->clobberedXmms, implemented ? VolatileXmmMask : AllXmmButResultMask);
    }
    for (HelperOperation operation : kDoubleOperations) {
        const HelperCallDescriptor* packed = Find(HelperCallColumn::PackedL1, operation);
        const HelperCallDescriptor* soa = Find(HelperCallColumn::SoaL1, operation);
        EXPECT_NE(packed->routine, soa->routine);
        EXPECT_EQ(packed->clobberedXmms, AllXmmButResultMask);
        EXPECT_EQ(soa->clobberedXmms, AllXmmButResultPairMask);
        const HelperCallDescriptor* soa8 = Find(HelperCallColumn::Soa8, operation);
        const HelperCallDescriptor* soa23 = Find(HelperCallColumn::SoaL23, operation);
        EXPECT_NE(soa8, soa23);
        EXPECT_EQ(soa8->routine, soa23->routine);
        EXPECT_EQ(soa8->clobberedXmms, AllXmmButResultPairMask);
    }
    for (HelperOperation operation : kRoundings) {
        EXPECT_EQ(Find(HelperCallColumn::SoaL1, operation)->clobberedXmms, AllXmmButResultPairMask);
        EXPECT_EQ(Find(HelperCallColumn::ScalarL1, operation)->clobberedXmms, AllXmmButResultMask);
    }
    EXPECT_EQ(Find(HelperCallColumn::Soa8, HelperOperation::Sine)->routine, SinVector8);
    EXPECT_EQ(Find(HelperCallColumn::Soa8, HelperOperation::Cosine)->routine, CosVector8);
}

TEST(HelperCallDescriptors, PlaceholdersServeOneDescriptorEachButTheSharedSoaCell)
{
    std::map<RuntimeRoutine, int> uses;
    for (const HelperCallDescriptor& descriptor : HelperCallDescriptors()) {
        ++uses[descriptor.routine];
        EXPECT_EQ(descriptor.clobberedXmms[0], 0);
        EXPECT_EQ(descriptor.clobberedGprs, VolatileGprMask);
    }
    EXPECT_EQ(HelperCallDescriptors().size(), 132u);
    std::set<RuntimeRoutine> doubleSoa23;
    for (HelperOperation operation : kDoubleOperations) {
        doubleSoa23.insert(Find(HelperCallColumn::SoaL23, operation)->routine);
    }
    for (const SNamedRoutine& placeholder : PlaceholderRoutines()) {
        EXPECT_EQ(uses[placeholder.Entry], doubleSoa23.count(placeholder.Entry) ? 2 : 1) << placeholder.Name;
    }
}

TEST(HelperCallDescriptors, TheConstructorCopiesItsMasks)
{
    RegisterMask gprs = VolatileGprMask;
    RegisterMask xmms = VolatileXmmMask;
    const HelperCallDescriptor descriptor(nullptr, gprs.data(), xmms.data());
    gprs.fill(7);
    xmms.fill(7);
    EXPECT_EQ(descriptor.routine, nullptr);
    EXPECT_EQ(descriptor.clobberedGprs, VolatileGprMask);
    EXPECT_EQ(descriptor.clobberedXmms, VolatileXmmMask);
}

} // namespace
