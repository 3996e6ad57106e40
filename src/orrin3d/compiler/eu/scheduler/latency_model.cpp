/*
 * Holds the cycle estimates for each hardware generation and picks the table that the dependence
 * latencies are read from.
 */
#include "orrin3d/compiler/eu/scheduler/latency_model.h"

namespace Orrin3D::ISAScheduler {

namespace {

// The entries of Result follow the order of RegisterKind and those of Send the numbers of
// SharedFunction, so a change to either enumeration has to be matched here.
constexpr SLatencyModel kWelkLatencies = {
    .IssueCycles = 2,
    .BundleDependence = 14,
    .Default = 2,
    .LeastSend = 18,
    .ReadBeforeWrite = 2,
    .SendReadBeforeWrite = 36,
    .Result = {14, 2, 4, 14, 14, 2},
    .Send = {2, 75, 300, 200, 400, 2, 50, 50, 200, 200, 200, 200, 200, 200, 200, 2},
};

constexpr SLatencyModel kRyssLatencies = [] {
    SLatencyModel model = kWelkLatencies;
    model.BundleDependence = 16;
    model.LeastSend = 20;
    model.SendReadBeforeWrite = 40;
    model.Result = {16, 2, 4, 16, 16, 2};
    model.Send = {2, 75, 300, 200, 400, 2, 50, 50, 200, 60, 400, 50, 200, 200, 200, 2};
    return model;
}();

// What is not set here, such as the send read latency of 40, comes from the Ryss table.
constexpr SLatencyModel kRyss_5Latencies = [] {
    SLatencyModel model = kRyssLatencies;
    model.BundleDependence = 15;
    model.LeastSend = 19;
    model.Send = {2, 75, 300, 200, 200, 2, 50, 50, 200, 200, 200, 50, 200, 200, 200, 2};
    return model;
}();

} // namespace

const SLatencyModel& GetLatencyModel(Platform::Generation generation)
{
    // Relies on the generations being declared in ascending order.
    if (generation >= Platform::Generation::Ryss_5) {
        return kRyss_5Latencies;
    }
    return generation == Platform::Generation::Ryss_0 ? kRyssLatencies : kWelkLatencies;
}

} // namespace Orrin3D::ISAScheduler
