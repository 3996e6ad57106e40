// Joining the one-component copies of a vector value into one copy of the vector.
#pragma once

#include "orrin3d/compiler/analysis/kernel_function_list.h"

#include <vector>

namespace Orrin3D {

// For each value, the most components of a source that reads it; a value past the end is read by none.
class CValueWidths {
public:
    uint32_t Get(ValueNumber value) const { return value < m_Widths.size() ? m_Widths[value] : 0; }
    // Whether the value's width grew.
    bool Raise(ValueNumber value, uint32_t width);

private:
    std::vector<uint8_t> m_Widths;
};

void CollectValueWidths(const COrvLIRBasicBlock& block, CValueWidths& widths);

// Replaces each run of one-component copies whose destinations some source reads as one vector by one copy of the
// vector. Sets `changed` when that widened a source, whose own copies may then be joined too.
void WidenTieCopies(COrvKernelFunctionList& kernel, COrvLIRBasicBlock& block, CValueWidths& widths, bool& changed);

enum class TieCopyBlocks : uint8_t {
    SubroutineExits, // in SSA form, where a subroutine hands its results back
    All,             // once the phis are copies
};

// Collects the widths, and widens the copies of the chosen blocks until no source grows any more.
void WidenTieCopies(COrvKernelFunctionList& kernel, TieCopyBlocks blocks);

} // namespace Orrin3D
