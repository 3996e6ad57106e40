#pragma once

#include "orrin3d/compiler/eu/scheduler/dependence_dag.h"

namespace Orrin3D::ISAScheduler {

// Joins the nodes of a block by the edges that every order of them has to respect, which `edges` keeps.
void AddDependences(std::span<const CInstInfo> block, std::span<SDagNode> nodes, CEdgeStore& edges);

} // namespace Orrin3D::ISAScheduler
