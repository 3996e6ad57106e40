// The URB entry of a patch, which the hull kernel writes and the domain kernel reads: a header row with the
// tessellation factors, the patch constants, and then the output control points, each a whole number of rows. A row
// is two registers of four components.
#pragma once

#include <cstdint>

namespace Orrin3D {

class CShaderRegisterDecl;

struct SPatchEntryLayout {
    static constexpr uint32_t kHeaderRows = 1;
    static constexpr uint32_t kRegistersPerRow = 2;

    uint32_t ConstantRows = 0;     // room for the highest patch constant
    uint32_t ControlPointRows = 0; // of one output control point
    uint32_t ControlPointCount = 0;

    uint32_t GetFirstControlPointRow() const { return kHeaderRows + ConstantRows; }
    uint32_t GetControlPointRow(uint32_t point) const { return GetFirstControlPointRow() + point * ControlPointRows; }
    uint32_t GetSizeInRows() const { return GetControlPointRow(ControlPointCount); }
    // In registers from the start of the entry.
    uint32_t GetConstantRegister(uint32_t number) const { return kHeaderRows * kRegistersPerRow + number; }
};

// From the patch-constant signature of the hull shader and the registers that carry a control point between the
// stages: the hull's control-point outputs, the domain's control-point inputs.
SPatchEntryLayout GetPatchEntryLayout(const CShaderRegisterDecl& patchConstants,
                                      const CShaderRegisterDecl& controlPoint, uint32_t controlPointCount);

} // namespace Orrin3D
