#pragma once

#include "d3d10/shaders/translation/tokens.h"
#include "orrin3d/shaders/il/instruction.h"

#include <span>

namespace D3D10 {

// A Direct3D operand, with its indices already in the IL's form.
struct SOperand {
    uint32_t Token = 0;
    bool Negate = false;
    bool Absolute = false;
    uint32_t IndexCount = 0;
    std::array<Orrin3D::SILIndex, 2> Indices;
    std::span<const uint32_t> Values; // Of an immediate.

    Tokens::OperandType Type() const { return Tokens::kOperandType(Token); }
    bool Is(Tokens::OperandType type) const { return Type() == type; }
    // The last index, which for v[vertex][register] too is the register.
    uint32_t Number() const { return Indices[IndexCount == 2 ? 1 : 0].Offset(); }
    // The components that a declaration names: its one component, or its mask; otherwise none.
    Orrin3D::ComponentMask GetOperandComponentMask() const;
    Orrin3D::SILSwizzle Swizzle() const;
    // What it names; an operand that the IL has no form for gets the type None, which no instruction accepts.
    Orrin3D::SILRegister ToRegister() const;
};

// One instruction or declaration of a token stream, whose operands and words are read in their order. Reading past its
// end, or an operand of an unknown form, yields zeros and marks it as malformed.
class CTokenInstruction {
public:
    // Takes the instruction at the front off `program`, which must not be empty.
    explicit CTokenInstruction(std::span<const uint32_t>& program);

    bool IsWellFormed() const { return m_IsWellFormed; }
    Tokens::Opcode GetOpcode() const { return Get(Tokens::kOpcode); }
    // A field of the opcode token.
    template <typename T>
    T Get(Tokens::SField<T> field) const
    {
        return field(m_Token);
    }
    std::span<const uint32_t> GetExtendedTokens() const { return m_ExtendedTokens; }

    uint32_t ReadWord();
    std::span<const uint32_t> ReadWords(size_t count);
    std::span<const uint32_t> ReadRest() { return ReadWords(m_Rest.size()); }
    SOperand ReadOperand() { return ReadOperand(false); }

private:
    SOperand ReadOperand(bool isIndex);
    Orrin3D::SILIndex ReadIndex(Tokens::IndexForm form, bool allowsRelative);
    static bool NamesOneComponent(const SOperand& relative);
    // The tokens that extend `token`.
    std::span<const uint32_t> ReadExtension(uint32_t token);
    void Require(bool condition) { m_IsWellFormed = m_IsWellFormed && condition; }

    uint32_t m_Token;
    std::span<const uint32_t> m_ExtendedTokens;
    std::span<const uint32_t> m_Rest;
    bool m_IsWellFormed = true;
};

} // namespace D3D10
