// Runs one lane tessellator on given processed factors with the recording step.
#pragma once

#include "tests/dudi/tessellator/recording_step.h"

#include <memory>
#include <span>

namespace DUDI::Testing {

inline constexpr auto kInteger = PartitionGroup::Integer;
inline constexpr auto kOdd = PartitionGroup::FractionalOdd;
inline constexpr auto kEven = PartitionGroup::FractionalEven;
inline constexpr auto kCw = OutputClass::TriangleCw;
inline constexpr auto kCcw = OutputClass::TriangleCcw;
inline constexpr auto kLine = OutputClass::Line;
inline constexpr auto kPoint = OutputClass::Point;

inline constexpr int32_t Fixed(double value)
{
    return static_cast<int32_t>(value * 65536.0);
}

// Processed factors of lane 0 by role, the minimal bit set when every factor is 1.0 and the group keeps the mask.
template <TessDomain Domain, PartitionGroup Group>
SProcessedFactors LaneFactors(std::span<const int32_t> roles)
{
    SProcessedFactors factors{};
    bool minimal = true;
    uint32_t role = 0;
    for (int32_t value : roles) {
        factors.m_factorFixed[role++][0] = value;
        minimal &= value == kFixedOne;
    }
    const bool keepsMask = Domain != TessDomain::Isoline && Group != PartitionGroup::FractionalEven;
    factors.m_minimumTessMask = minimal && keepsMask ? 1 : 0;
    return factors;
}

template <TessDomain Domain, PartitionGroup Group>
SProcessedFactors LaneFactors(std::initializer_list<int32_t> roles)
{
    return LaneFactors<Domain, Group>(std::span(roles.begin(), roles.size()));
}

template <TessDomain Domain, OutputClass Output, PartitionGroup Group, uint32_t Width>
CRecordingStep<Width> RunLane(const SProcessedFactors& factors, uint32_t lane = 0)
{
    static auto points = std::make_unique<SDomainPoints>();
    CRecordingStep<Width> step;
    TessellatePatchLane<Domain, Output, Group>(factors, lane, *points, step);
    return step;
}

} // namespace DUDI::Testing
