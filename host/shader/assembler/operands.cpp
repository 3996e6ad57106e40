/*
 * Reads operands: registers with their indices and components, and literals. ParseOperand takes
 * the modifiers of a source, lets ParseRegister or ParseLiteral build the operand token and
 * collect the words behind it, and then writes the token, its extension and those words in that
 * order. An index may itself contain a register, so ParseIndex calls ParseOperand again. The role
 * decides whether components are read as a swizzle or as a mask, and what holds if none are
 * written.
 */
#include "host/shader/assembler/syntax.h"

#include <algorithm>

namespace Host::Shader {
namespace {

// What a register is when the text names no components.
enum class Shape {
    // Four components: a full mask, or the identity swizzle where the register is read.
    Vector,
    // One component in every role.
    Scalar,
    Identifier, // a scalar that is declared without components
    View,       // has components only as a source
    Object,
};

// Describes a register by its lower-case letters. The index limits count the number written
// directly after the letters as well as those in brackets, so cb0[4] has two.
struct SRegisterName {
    std::string_view Name;
    OperandType Type;
    Shape Form;
    uint32_t MinIndices;
    uint32_t MaxIndices;
};

// An input may have one index, as in v1, or two, as in v[2][1], where the first chooses the
// vertex. The registers with limits of 0 are complete by name alone.
constexpr SRegisterName kRegisters[] = {
    {"r", OperandType::Temp, Shape::Vector, 1, 1},
    {"v", OperandType::Input, Shape::Vector, 1, 2},
    {"o", OperandType::Output, Shape::Vector, 1, 1},
    {"x", OperandType::IndexableTemp, Shape::Vector, 2, 2},
    {"s", OperandType::Sampler, Shape::Object, 1, 1},
    {"t", OperandType::Resource, Shape::View, 1, 1},
    {"cb", OperandType::ConstantBuffer, Shape::Vector, 2, 2},
    {"icb", OperandType::ImmediateConstantBuffer, Shape::Vector, 1, 1},
    {"l", OperandType::Label, Shape::Object, 1, 1},
    {"vprim", OperandType::PrimitiveId, Shape::Identifier, 0, 0},
    {"odepth", OperandType::Depth, Shape::Scalar, 0, 0},
    {"null", OperandType::Null, Shape::Object, 0, 0},
    {"rasterizer", OperandType::Rasterizer, Shape::View, 0, 0},
    {"omask", OperandType::OutputCoverage, Shape::Identifier, 0, 0},
    {"m", OperandType::Stream, Shape::Object, 1, 1},
    {"fb", OperandType::FunctionBody, Shape::Object, 1, 1},
    {"fp", OperandType::Interface, Shape::Object, 3, 3},
    {"voutputcontrolpointid", OperandType::OutputControlPointId, Shape::Identifier, 0, 0},
    {"vforkinstanceid", OperandType::ForkInstanceId, Shape::Identifier, 0, 0},
    {"vjoininstanceid", OperandType::JoinInstanceId, Shape::Identifier, 0, 0},
    {"vicp", OperandType::InputControlPoint, Shape::Vector, 2, 2},
    {"vocp", OperandType::OutputControlPoint, Shape::Vector, 2, 2},
    {"vpc", OperandType::PatchConstant, Shape::Vector, 1, 1},
    {"vdomain", OperandType::DomainPoint, Shape::Vector, 0, 0},
    {"this", OperandType::This, Shape::Vector, 1, 1},
    {"u", OperandType::UnorderedView, Shape::View, 1, 1},
    {"g", OperandType::SharedMemory, Shape::View, 1, 1},
    {"vthreadid", OperandType::ThreadId, Shape::Vector, 0, 0},
    {"vthreadgroupid", OperandType::ThreadGroupId, Shape::Vector, 0, 0},
    {"vthreadidingroup", OperandType::ThreadIdInGroup, Shape::Vector, 0, 0},
    {"vcoverage", OperandType::InputCoverage, Shape::Scalar, 0, 0},
    {"vthreadidingroupflattened", OperandType::FlatThreadIdInGroup, Shape::Identifier, 0, 0},
    {"vgsinstanceid", OperandType::GsInstanceId, Shape::Identifier, 0, 0},
    {"odepthge", OperandType::DepthGreaterEqual, Shape::Scalar, 0, 0},
    {"odepthle", OperandType::DepthLessEqual, Shape::Scalar, 0, 0},
    {"vcyclecounter", OperandType::CycleCounter, Shape::Vector, 0, 0},
};

constexpr std::string_view kComponents = "xyzw";
constexpr uint32_t kFourComponents = OperandToken::Components(ComponentCount::Four);
constexpr uint32_t kWholeMask = kFourComponents | OperandToken::Mask(0b1111);
constexpr uint32_t kSwizzled = kFourComponents | OperandToken::Selection(SelectionMode::Swizzle);
// Two bits per result component with x in the lowest pair, so this reads x, y, z, w.
constexpr uint32_t kIdentitySwizzle = kSwizzled | OperandToken::Swizzle(0b11'10'01'00);

// Returns the components as numbers, x being 0 and w being 3, in the order written. Repeats are
// allowed here because a swizzle may have them; ParseMask refuses them.
std::vector<uint32_t> ParseComponents(CScanner& scanner)
{
    const std::string_view letters = scanner.Letters();
    if (letters.empty() || letters.size() > 4 || letters.find_first_not_of(kComponents) != letters.npos) {
        scanner.Fail("bad components '" + std::string(letters) + "'");
    }
    std::vector<uint32_t> components;
    for (const char letter : letters) {
        components.push_back(static_cast<uint32_t>(kComponents.find(letter)));
    }
    return components;
}

// One letter selects a component; a short swizzle repeats its last letter.
uint32_t ParseSwizzle(CScanner& scanner)
{
    const std::vector<uint32_t> components = ParseComponents(scanner);
    if (components.size() == 1) {
        return kFourComponents | OperandToken::Selection(SelectionMode::Select) | OperandToken::Selected(components[0]);
    }
    uint32_t swizzle = 0;
    for (size_t i = 0; i < 4; ++i) {
        // For ".xy" the components 0, 1, 1, 1 give 0b01'01'01'00.
        swizzle |= components[std::min(i, components.size() - 1)] << 2 * i;
    }
    return kSwizzled | OperandToken::Swizzle(swizzle);
}

// Gives the component bits for an operand without a "." part. A constant buffer has the identity
// swizzle even where it is declared, unlike other vectors, which get a mask there.
uint32_t ImpliedComponents(const SRegisterName& name, OperandRole role)
{
    constexpr uint32_t kOne = OperandToken::Components(ComponentCount::One);
    switch (name.Form) {
    case Shape::Vector:
        return role == OperandRole::Source || name.Type == OperandType::ConstantBuffer ? kIdentitySwizzle : kWholeMask;
    case Shape::Scalar:
        return kOne;
    case Shape::Identifier:
        return role == OperandRole::Declared ? 0 : kOne;
    case Shape::View:
        return role == OperandRole::Source ? kIdentitySwizzle : 0;
    default:
        return 0;
    }
}

// Reads "3]", "r0.x]" or "r0.x + 3]". Like the compilers, leaves out an offset of 0.
IndexForm ParseIndex(CScanner& scanner, TokenList& tokens)
{
    // Unsigned on purpose of the sum: several numbers add up modulo 2^32, so "r0.x - 1" stores
    // 0xFFFFFFFF.
    uint32_t offset = 0;
    TokenList relative;
    do {
        if (scanner.AtDigit() || scanner.Peek() == '-') {
            offset += scanner.Accept("-") ? 0 - scanner.Unsigned() : scanner.Unsigned();
        } else if (relative.empty()) {
            ParseOperand(scanner, OperandRole::Source, relative);
        } else {
            scanner.Fail("an index takes one register");
        }
    } while (scanner.Accept("+") || scanner.Peek() == '-');
    scanner.Expect("]");

    // A plain index keeps its 0, since without a register there would otherwise be no word at all.
    if (relative.empty() || offset != 0) {
        tokens.push_back(offset);
    }
    // The offset precedes the register's tokens: "r0.x + 3]" gives 3, the token of r0.x and its
    // index 0.
    tokens.insert(tokens.end(), relative.begin(), relative.end());
    return relative.empty() ? IndexForm::Immediate
           : offset != 0    ? IndexForm::ImmediateAndRelative
                            : IndexForm::Relative;
}

// Reads the values up to the closing bracket; the caller has consumed "l(" or "d(" and thereby
// knows the type. The returned token describes them, and the values follow it as words.
uint32_t ParseLiteral(CScanner& scanner, OperandType type, TokenList& values)
{
    size_t count = 0;
    do {
        if (type == OperandType::Immediate64) {
            const uint64_t value = scanner.Literal64();
            // The low half of a double goes first: 1.0 becomes 0 and 0x3FF00000.
            values.insert(values.end(), {static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)});
        } else {
            values.push_back(scanner.Literal32());
        }
        ++count;
    } while (scanner.Accept(","));
    scanner.Expect(")");
    // The test counts words, so l(...) takes one or four values and d(...) one or two; l(1, 2)
    // fails.
    if (count != 1 && values.size() != 4) {
        scanner.Fail("a literal has one value, or fills a register");
    }
    return OperandToken::Type(type) | OperandToken::Components(count == 1 ? ComponentCount::One : ComponentCount::Four);
}

// Returns the operand token without the extension flag and appends the index words to the list
// given. In "cb0[r1.x + 3]" the 0 is the first index and the brackets hold the second.
uint32_t ParseRegister(CScanner& scanner, OperandRole role, TokenList& indices)
{
    const std::string_view letters = scanner.Letters();
    const auto name = std::ranges::find(kRegisters, letters, &SRegisterName::Name);
    if (name == std::end(kRegisters)) {
        scanner.Fail("unknown register '" + std::string(letters) + "'");
    }

    uint32_t token = OperandToken::Type(name->Type);
    uint32_t count = 0;
    if (name->MaxIndices > 0 && scanner.AtDigit()) {
        // The form bits stay 0 here, which is the immediate form.
        indices.push_back(scanner.Unsigned());
        ++count;
    }
    // Stops at the register's limit, so a surplus "[" stays unread for the caller.
    while (count < name->MaxIndices && scanner.Accept("[")) {
        // The form goes into the slot of the index being read, and count moves on to the next.
        token |= OperandToken::IndexForms[count++](ParseIndex(scanner, indices));
    }
    if (count < name->MinIndices) {
        scanner.Fail("'" + std::string(letters) + "' lacks an index");
    }
    token |= OperandToken::IndexCount(count);

    if (!scanner.Accept(".")) {
        return token | ImpliedComponents(*name, role);
    }
    return token | (role == OperandRole::Source ? ParseSwizzle(scanner)
                                                : kFourComponents | OperandToken::Mask(ParseMask(scanner)));
}

} // namespace

// Also used for the mask of [precise(...)]. The result has bit 0 for x up to bit 3 for w.
uint32_t ParseMask(CScanner& scanner)
{
    uint32_t mask = 0;
    for (const uint32_t component : ParseComponents(scanner)) {
        // A bit at or above the new component means a repeat or a wrong order. For "xz", 1 >> 2 is
        // 0 and the mask becomes 0b101; for "zx", 4 >> 0 is not 0 and fails.
        if (mask >> component != 0) {
            scanner.Fail("a mask names components once and in order");
        }
        mask |= 1u << component;
    }
    return mask;
}

void ParseOperand(CScanner& scanner, OperandRole role, TokenList& tokens)
{
    const bool source = role == OperandRole::Source;
    // Modifiers are read for sources alone, with the minus outside the bars as in "-|r0.x|".
    const bool negate = source && scanner.Accept("-");
    const bool absolute = source && scanner.Accept("|");
    // Kept apart because an extension token, if there is one, must stand between the operand token
    // and these words.
    TokenList rest;
    // The literal is tried before the register names, because "l" is also the letter of a label:
    // "l(" starts a literal and "l0" is a label.
    const uint32_t token = source && scanner.Accept("l(")   ? ParseLiteral(scanner, OperandType::Immediate32, rest)
                           : source && scanner.Accept("d(") ? ParseLiteral(scanner, OperandType::Immediate64, rest)
                                                            : ParseRegister(scanner, role, rest);
    if (absolute) {
        scanner.Expect("|");
    }

    if (negate || absolute) {
        const Modifier modifier = !absolute ? Modifier::Negate
                                  : negate  ? Modifier::NegatedAbsolute
                                            : Modifier::Absolute;
        tokens.push_back(token | kExtended);
        tokens.push_back(ExtendedOperandToken::HasModifier(true) | ExtendedOperandToken::Modifiers(modifier));
    } else {
        tokens.push_back(token);
    }
    tokens.insert(tokens.end(), rest.begin(), rest.end());
}

} // namespace Host::Shader
