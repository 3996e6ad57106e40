#pragma once

#include "orrin3d/compiler/analysis/graph/control_flow_graph.h"
#include "orrin3d/compiler/lir/records/value_set.h"

namespace Orrin3D {

class CShaderFunction;

// The low-level form of the entry function or of one subroutine. The bodies that it calls through interfaces are part
// of its graph.
class COrvKernelFunction {
public:
    COrvKernelFunction(CLIRContext& context, const CShaderFunction* source) : Source(source), Graph(context) {}

    const CShaderFunction* const Source; // null in a kernel that has no IL
    COrvLIRControlFlowGraph Graph;

    // Kept by ComputeLiveValues, for subroutines.
    CValueSet WrittenValues;     // with those of its callees
    CLiveValues LiveAfterReturn; // those of the written values that some caller goes on to read
    // Kept by ComputeMustDefinedValues.
    CValueSet DefinedOnEveryPath;
};

} // namespace Orrin3D
