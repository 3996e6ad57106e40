/*
 * Looks up a source's constant, literal or propagated, and brings it into the form that an
 * operation of a given type would see; an unknown source gives no value.
 */
#include "orrin3d/compiler/lir/serial/known_sources.h"

namespace Orrin3D {

std::optional<uint32_t> FindKnownSource(const COrvLIRInstruction& instruction, uint32_t i, EUType type,
                                        const COrvRegImmedMap& map)
{
    const std::optional<uint32_t> bits = instruction.IsSourceLiteral(i)
                                             ? instruction.GetLiteral(i)
                                             : instruction.LookupSourceConstant(i, ConstantType::Unsigned, map);
    if (!bits) {
        return std::nullopt;
    }
    const SLIRSource& source = instruction.Source(i);
    // Modifiers count for register sources only; a literal is taken as it stands.
    const bool isRegister = !instruction.IsSourceLiteral(i);
    const bool absolute = isRegister && source.Absolute;
    const bool negate = isRegister && source.Negate;
    if (type == EUType::F) {
        return ApplySourceModifiers(*bits, ConstantType::Float, absolute, negate);
    }
    const auto extend = [type](uint32_t value) { return static_cast<uint32_t>(ReadInteger(type, value)); };
    // Extends again after the modifiers, since they can leave the type's range: as a signed word,
    // 0x8000 is -32768, negates to 32768 and must wrap back to -32768.
    return extend(ApplySourceModifiers(extend(*bits), ConstantType::Signed, absolute && IsSigned(type), negate));
}

} // namespace Orrin3D
