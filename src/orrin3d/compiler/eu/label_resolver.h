#pragma once

#include "orrin3d/compiler/eu/kernel_library.h"

namespace Orrin3D {

// Turns the label ids in a kernel's branches into distances.
class CLabelResolver {
public:
    // `labels` gives the index of the instruction that each label stands before.
    CLabelResolver(Platform::Generation generation, const SHardwareLimits& limits,
                   const std::unordered_map<uint32_t, uint32_t>& labels, std::span<SEUInstruction> code)
        : m_Generation(generation), m_Limits(limits), m_Labels(labels), m_Code(code)
    {
    }

    Status Resolve();

private:
    Status ResolveInstruction(uint32_t index);
    Status ResolveField(uint32_t index, SField field, std::initializer_list<EUOpcode> landsOn = {});
    Status ResolveRegisterTarget(uint32_t index, const SEUOperand& target);
    void ResolveRelativeJump(uint32_t index);

    Platform::Generation m_Generation;
    const SHardwareLimits& m_Limits;
    const std::unordered_map<uint32_t, uint32_t>& m_Labels;
    std::span<SEUInstruction> m_Code;
};

} // namespace Orrin3D
