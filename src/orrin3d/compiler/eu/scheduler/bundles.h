#pragma once

#include "orrin3d/compiler/eu/scheduler/dependence_dag.h"

namespace Orrin3D::ISAScheduler {

// Cuts a block into the nodes of its graph, as yet without edges.
std::vector<SDagNode> FormBundles(std::span<const CInstInfo> block, const SLatencyModel& model);

} // namespace Orrin3D::ISAScheduler
