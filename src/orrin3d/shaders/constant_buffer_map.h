#pragma once

#include "orrin3d/shaders/il/operand.h"

#include <vector>

namespace Orrin3D {

inline constexpr uint32_t kInternalRegisterCount = 32;

// Not a constant buffer: the pushed value is the first level that a load may read of the view in resource slot
// Element, as the resource's own clamp on its levels leaves it, and all ones where it leaves none.
inline constexpr uint32_t kViewFirstLevelSource = 0x100;
// Not a constant buffer: the pushed value is the float least level of detail that an explicit-level sample of the view
// in resource slot Element through the program's sampler Component may be given, so that after the sampler's bias it
// is the level at which the resource's own clamp holds it; -inf where the sample's level is left as it is.
inline constexpr uint32_t kSampleLevelSource = 0x101;
// Not a constant buffer: the pushed value is the float least level of detail, counted in the view's levels, to which
// the resource's own clamp holds every read of the view in resource slot Element; -inf where no clamp is in force or
// where it leaves the view no level.
inline constexpr uint32_t kViewLodClampSource = 0x102;
// Not a constant buffer: the pushed value is the float highest level of detail, max(MinLOD, MaxLOD), that a sample
// through the program's sampler Element may take by that sampler's own clamps, less the sampler's bias where Component
// is 0 and with it where it is 1; +inf where the hardware sampler keeps the sampler's MaxLOD, which it raises to reach
// a resource's clamp above it where one sampler serves views whose clamps differ.
inline constexpr uint32_t kSamplerCeilingSource = 0x103;

// One constant-buffer component that is pushed with a thread's payload.
struct SPushedConstant {
    uint32_t Buffer = 0;
    uint32_t Element = 0;
    uint32_t Component = 0;
    ILOpcode Operation = ILOpcode::Nop; // Rcp or IToF: applied to the value before it is pushed.

    bool operator==(const SPushedConstant&) const = default;
};

// Which constants the components of the internal registers hold.
class CShaderConstantBufferMap {
public:
    using SRegister = std::array<std::optional<SPushedConstant>, kComponentCount>;

    struct SLocation {
        uint32_t Register;
        SILSwizzle Swizzle;
    };

    void RecordDirectConstantBufferAccess(uint32_t number, uint32_t component, const SPushedConstant& constant);
    // Where a swizzled constant-buffer element is, when all of it is in one register.
    std::optional<SLocation> FindVector(uint32_t buffer, uint32_t element, SILSwizzle swizzle,
                                        ILOpcode operation) const;

    // By register, up to the highest one in use.
    const std::vector<SRegister>& GetRegisters() const { return m_Registers; }
    bool IsInUse(uint32_t number) const { return number < m_Registers.size() && m_Registers[number] != SRegister{}; }

private:
    std::vector<SRegister> m_Registers;
};

} // namespace Orrin3D
