// The IL's counterparts of Direct3D's codes.
#pragma once

#include "d3d10/shaders/translation/tokens.h"
#include "orrin3d/shaders/declarations.h"

namespace D3D10 {

struct SOpcodeTranslation {
    Tokens::Opcode Source;
    Orrin3D::ILOpcode Target;
    Orrin3D::ILComparison Comparison = Orrin3D::ILComparison::None;
};

// Null for declarations and for codes that are no instruction.
const SOpcodeTranslation* FindTranslation(Tokens::Opcode opcode);

Orrin3D::ILRegisterType TranslateRegisterType(Tokens::OperandType type);
Orrin3D::SystemValue TranslateSystemValue(uint32_t name);
Orrin3D::ResourceDimension TranslateDimension(uint32_t dimension);
Orrin3D::ResourceReturnType TranslateReturnType(uint32_t type);

// The entry of a table that is indexed by a Direct3D code.
template <typename T, size_t kCount>
constexpr T LookUp(const T (&table)[kCount], uint32_t code, T otherwise)
{
    return code < kCount ? table[code] : otherwise;
}

} // namespace D3D10
