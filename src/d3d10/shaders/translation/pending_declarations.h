#pragma once

#include "orrin3d/shaders/shader.h"

#include <bit>
#include <utility>

namespace D3D10 {

// Direct3D declares a register in pieces. This collects them, so that the shader hears once of each system value in
// each register.
class CPendingDeclarations {
public:
    struct SGroup {
        uint32_t Register;
        Orrin3D::SystemValue Value;
        Orrin3D::ComponentMask Mask;
        Orrin3D::InterpolationMode Interpolation;
    };

    Orrin3D::Status Add(uint32_t number, Orrin3D::SystemValue value, Orrin3D::ComponentMask mask,
                        Orrin3D::InterpolationMode interpolation = Orrin3D::InterpolationMode::Linear)
    {
        Orrin3D::SShaderRegisterDeclType* entry = m_Registers.DeclareComponents(number, value, mask);
        if (!entry) {
            return Orrin3D::Status::Failed;
        }
        entry->Interpolation = interpolation;
        return Orrin3D::Status::Success;
    }

    // Calls `declare(const SGroup&)` in the order of the registers and their components, and forgets everything.
    template <typename TDeclare>
    void Flush(TDeclare declare)
    {
        const Orrin3D::CShaderRegisterDecl registers = std::exchange(m_Registers, NoRegisters());
        for (uint32_t number : registers) {
            const Orrin3D::SShaderRegisterDeclType& entry = registers[number];
            for (Orrin3D::ComponentMask left = entry.Mask; left != 0;) {
                const Orrin3D::SystemValue value = entry.SystemValues[std::countr_zero(left)];
                declare(SGroup{number, value, entry.ComponentsOf(value), entry.Interpolation});
                left &= ~entry.ComponentsOf(value);
            }
        }
    }

private:
    static Orrin3D::CShaderRegisterDecl NoRegisters()
    {
        return Orrin3D::CShaderRegisterDecl(Orrin3D::kShaderRegisterCount);
    }

    Orrin3D::CShaderRegisterDecl m_Registers = NoRegisters();
};

} // namespace D3D10
