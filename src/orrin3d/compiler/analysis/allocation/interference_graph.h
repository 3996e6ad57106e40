#pragma once

#include "orrin3d/compiler/analysis/allocation/moves.h"
#include "orrin3d/compiler/analysis/allocation/value_groups.h"

namespace Orrin3D {

// Which values may not share a register. The nodes are single values, so the registers of a group are free for others
// wherever its members are dead. Merged values are one node, which the root of their class stands for.
class COrvLIRInterferenceGraph {
public:
    // Liveness must be current.
    COrvLIRInterferenceGraph(COrvKernelFunctionList& kernel, CValueGroups groups);

    CValueGroups& Groups() { return m_Groups; }
    // Those in deeper loops first.
    std::span<const SMove> GetMoves() const { return m_Moves; }

    ValueNumber Find(ValueNumber value);
    // Of a root. They need not be roots themselves, nor all different.
    std::span<const ValueNumber> GetNeighbours(ValueNumber root) const { return m_Neighbours[root]; }
    bool Interfere(ValueNumber rootA, ValueNumber rootB);
    void MergeNodes(ValueNumber keptRoot, ValueNumber mergedRoot);

private:
    class CBuilder;

    CValueGroups m_Groups;
    std::vector<std::vector<ValueNumber>> m_Neighbours;
    std::vector<ValueNumber> m_Parents;
    std::vector<SMove> m_Moves;
};

} // namespace Orrin3D
