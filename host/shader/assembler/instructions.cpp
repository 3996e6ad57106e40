/*
 * Parses an instruction into its opcode token, any extension tokens and its operands. The mnemonic
 * is first split into a known opcode name and the suffixes behind it. Suffixes then either set
 * bits in the opcode token or read a bracketed group from the text and append an extension token.
 * Operands follow in the order destinations, sources, as the opcode table lists them, except for
 * fcall, whose single operand is rearranged. SplitMnemonic serves declarations as well.
 */
#include "host/shader/assembler/syntax.h"

#include <algorithm>

namespace Host::Shader {
namespace {

// Spellings of the reference pages that differ from the listings'.
constexpr std::pair<std::string_view, Opcode> kAliases[] = {
    {"ld2dms", Opcode::LdMs},
    {"emitthencut", Opcode::EmitThenCut},
    {"emitthencut_stream", Opcode::EmitThenCutStream},
    {"dcl_maxoutputvertexcount", Opcode::DclMaxOut},
    {"dcl_gs_instance_count", Opcode::DclGsInstances},
    {"dcl_immediateconstantbuffer", Opcode::CustomData},
};

// Each suffix contributes one bit, so sync_g_t sets two of them through two lookups.
const Keywords kSyncFlags = {
    {"t", OpcodeToken::SyncThreads(1)},
    {"g", OpcodeToken::SyncShared(1)},
    {"ugroup", OpcodeToken::SyncGroupViews(1)},
    {"uglobal", OpcodeToken::SyncGlobalViews(1)},
};

// Returns the opcode token's bits for a suffix, or nothing if the opcode does not take it. A
// present 0 is a valid answer: _z is accepted although it sets no bit.
std::optional<uint32_t> ControlBits(Opcode opcode, std::string_view suffix)
{
    const SOpcodeInfo& info = InfoOf(opcode);
    if (info.Kind == OpcodeKind::Conditional) {
        return FindKeyword({{"z", 0}, {"nz", OpcodeToken::TestNonZero(1)}}, suffix);
    }
    // Position 0 means that the first destination's letter is f, d or m. An opcode without
    // destinations gives npos and so refuses _sat.
    if (suffix == "sat" && info.Destinations.find_first_of("fdm") == 0) {
        return OpcodeToken::Saturate(1);
    }
    switch (opcode) {
    case Opcode::Sync:
        return FindKeyword(kSyncFlags, suffix);
    case Opcode::ResInfo:
        return FindKeyword({{"rcpfloat", OpcodeToken::InfoFormat(InfoFormat::Reciprocal)},
                            {"uint", OpcodeToken::InfoFormat(InfoFormat::Unsigned)}},
                           suffix);
    case Opcode::SampleInfo:
        return FindKeyword({{"uint", OpcodeToken::InfoFormat(InfoFormat::UnsignedSampleCount)}}, suffix);
    default:
        return std::nullopt;
    }
}

uint32_t ParseTexelOffsets(CScanner& scanner)
{
    uint32_t token = ExtendedOpcodeToken::Kind(ExtendedOpcode::SampleControls);
    for (size_t axis = 0; axis < 3; ++axis) {
        scanner.Expect(axis == 0 ? "(" : ",");
        const int32_t offset = scanner.Signed();
        // The range of a four-bit two's complement number, which is the room a token has for each
        // axis.
        if (offset < -8 || offset > 7) {
            scanner.Fail("a texel offset lies between -8 and 7");
        }
        token |= ExtendedOpcodeToken::TexelOffset[axis](offset);
    }
    scanner.Expect(")");
    return token;
}

// Reads "(texture2d)" or, with a stride, "(structured_buffer, stride=16)".
uint32_t ParseDimension(CScanner& scanner)
{
    scanner.Expect("(");
    uint32_t token = ExtendedOpcodeToken::Kind(ExtendedOpcode::Dimension) |
                     ExtendedOpcodeToken::Dimension(DimensionNamed(scanner, scanner.Word()));
    if (scanner.Accept(",")) {
        scanner.Expect("stride");
        scanner.Expect("=");
        token |= ExtendedOpcodeToken::Stride(scanner.Unsigned());
    }
    scanner.Expect(")");
    return token;
}

// The opcode token and its extensions. Suffixes may stand on both sides of the brackets that others bring, as in
// "resinfo_indexable(texture2d)(float,float,float,float)_uint".
TokenList ParseOpcodeTokens(CScanner& scanner, const SMnemonic& mnemonic)
{
    TokenList tokens = {OpcodeToken::Code(mnemonic.Code)};
    // Marks the last token as having a successor and then appends it, so the flag forms a chain
    // and the final token stays unmarked.
    const auto extend = [&](uint32_t token) {
        tokens.back() |= kExtended;
        tokens.push_back(token);
    };
    const auto apply = [&](std::string_view suffix) {
        if (suffix == "aoffimmi") {
            extend(ParseTexelOffsets(scanner));
        } else if (suffix == "indexable") {
            // This suffix brings two bracketed groups and thus two extension tokens, the dimension
            // and then the return types.
            extend(ParseDimension(scanner));
            scanner.Expect("(");
            extend(ExtendedOpcodeToken::Kind(ExtendedOpcode::ReturnTypes) |
                   ExtendedOpcodeToken::ReturnTypes(ParseReturnTypes(scanner)));
        } else if (const auto bits = ControlBits(mnemonic.Code, suffix)) {
            tokens[0] |= *bits;
        } else {
            scanner.Fail("unknown suffix '_" + std::string(suffix) + "'");
        }
    };
    // The order must be that of the text, since a suffix reads its own brackets: in
    // "ld_aoffimmi_indexable(1,0,0)(texture2d)(float,float,float,float)" the offsets come first,
    // then the dimension.
    std::ranges::for_each(mnemonic.Suffixes, apply);
    while (scanner.Accept("_")) {
        apply(scanner.Letters());
    }

    if (scanner.Accept("[precise")) {
        const bool masked = scanner.Accept("(");
        // A bare [precise] covers four components, while [precise(xy)] gives 0b0011.
        tokens[0] |= OpcodeToken::Precise(masked ? ParseMask(scanner) : 0b1111);
        scanner.Expect(masked ? ")]" : "]");
    }
    return tokens;
}

// The text has the call site as a third index of the operand; the tokens have it before the operand.
void ParseInterfaceCall(CScanner& scanner, TokenList& tokens)
{
    TokenList operand;
    ParseOperand(scanner, OperandRole::Source, operand);
    // The call site must be a plain number, because then it is exactly the operand's last word.
    // The type is tested as well, since a register with fewer indices has zero bits in the third
    // form too.
    if (OperandToken::Type.Get<OperandType>(operand[0]) != OperandType::Interface ||
        OperandToken::IndexForms[2].Get<IndexForm>(operand[0]) != IndexForm::Immediate) {
        scanner.Fail("expected fp#[instance][call site]");
    }
    // Lowers the index count from 3 to 2, as the call site leaves the operand.
    operand[0] -= OperandToken::IndexCount(1);
    tokens.push_back(operand.back());
    tokens.insert(tokens.end(), operand.begin(), operand.end() - 1);
}

} // namespace

// Cuts words off the right until the rest is a known name, so the longest name wins and opcodes
// with underscores of their own stay whole. "add_sat" is unknown, so "sat" is cut off and "add" is
// found. The suffixes are views into the mnemonic's text, which must outlive them.
SMnemonic SplitMnemonic(const CScanner& scanner, std::string_view mnemonic)
{
    std::vector<std::string_view> suffixes;
    for (std::string_view name = mnemonic;;) {
        const auto alias = std::ranges::find(kAliases, name, [](const auto& entry) { return entry.first; });
        if (const auto opcode = alias != std::end(kAliases) ? alias->second : FindOpcode(name)) {
            return {*opcode, suffixes};
        }
        const size_t cut = name.rfind('_');
        if (cut == name.npos) {
            scanner.Fail("unknown instruction '" + std::string(mnemonic) + "'");
        }
        // Suffixes are found from right to left; inserting at the front restores their order in
        // the text.
        suffixes.insert(suffixes.begin(), name.substr(cut + 1));
        name = name.substr(0, cut);
    }
}

TokenList ParseInstruction(CScanner& scanner, std::string_view text)
{
    const SMnemonic mnemonic = SplitMnemonic(scanner, text);
    const SOpcodeInfo& info = InfoOf(mnemonic.Code);
    // Without this check a missing suffix would pass as _z, whose bits are 0.
    if (info.Kind == OpcodeKind::Conditional && mnemonic.Suffixes.empty()) {
        scanner.Fail("'" + std::string(text) + "' needs _z or _nz");
    }
    TokenList tokens = ParseOpcodeTokens(scanner, mnemonic);
    if (mnemonic.Code == Opcode::FCall) {
        ParseInterfaceCall(scanner, tokens);
        return tokens;
    }
    // Destinations and Sources have one letter per operand, so their lengths tell which role the
    // operand at i has.
    for (size_t i = 0; i < info.OperandCount(); ++i) {
        if (i > 0) {
            scanner.Expect(",");
        }
        ParseOperand(scanner, i < info.Destinations.size() ? OperandRole::Destination : OperandRole::Source, tokens);
    }
    // Compilers pad this one instruction with a word.
    if (mnemonic.Code == Opcode::SamplePos) {
        tokens.push_back(0);
    }
    return tokens;
}

} // namespace Host::Shader
