// The URB entry of a patch, which the hull kernel writes and the domain kernel reads: a header row with the
// tessellation factors, the patch constants, and then the output control points, each a whole number of rows. A row
// is two registers of four components.
#pragma once

#include <cstdint>

namespace Orrin3D {

class CDomainShader;
class CHullShader;
class CShaderRegisterDecl;

struct SPatchEntryLayout {
    static constexpr uint32_t kHeaderRows = 1;
    static constexpr uint32_t kRegistersPerRow = 2;
    static constexpr uint32_t kHeaderRegisters = kHeaderRows * kRegistersPerRow;

    uint32_t ConstantRows = 0;     // room for the highest patch constant
    uint32_t ControlPointRows = 0; // of one output control point
    uint32_t ControlPointCount = 0;

    uint32_t GetFirstControlPointRow() const { return kHeaderRows + ConstantRows; }
    uint32_t GetControlPointRow(uint32_t point) const { return GetFirstControlPointRow() + point * ControlPointRows; }
    uint32_t GetSizeInRows() const { return GetControlPointRow(ControlPointCount); }
    // In registers from the start of the entry.
    uint32_t GetConstantRegister(uint32_t number) const { return kHeaderRegisters + number; }

    bool operator==(const SPatchEntryLayout&) const = default;
};

// From the patch constants and the registers of one control point, each register at its number.
SPatchEntryLayout GetPatchEntryLayout(const CShaderRegisterDecl& patchConstants,
                                      const CShaderRegisterDecl& controlPoint, uint32_t controlPointCount);

// The entry that the hull shader writes: its patch-constant and output signatures, or else what its phases declare.
// A domain kernel reads this entry whatever the domain shader declares, for a domain shader may read fewer patch
// constants and fewer registers of a control point than the hull shader writes.
SPatchEntryLayout GetPatchEntryLayout(const CHullShader& hull);

// The entry as the domain shader alone describes it, which is the hull shader's when their signatures agree: for a
// domain kernel compiled before it meets its hull shader.
SPatchEntryLayout GetPatchEntryLayout(const CDomainShader& domain);

} // namespace Orrin3D
