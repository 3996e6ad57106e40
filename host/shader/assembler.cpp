/*
 * Turns a listing into one token stream: the version word and a length word, then the tokens of
 * each statement in text order. Apart from custom data, a statement is parsed without its length,
 * which ParseStatement adds once its tokens are known. The stream's own length and the signatures
 * depend on the whole text and so come last, the commented tables being read after signatures have
 * been derived from the declarations.
 */
#include "host/shader/assembler.h"

#include "host/shader/assembler/syntax.h"
#include "host/shader/signatures.h"

namespace Host::Shader {
namespace {

uint32_t ParseVersion(CScanner& scanner)
{
    scanner.NextStatement();
    const auto stage =
        FindKeyword({{"ps", 0}, {"vs", 1}, {"gs", 2}, {"hs", 3}, {"ds", 4}, {"cs", 5}}, scanner.Letters());
    // The model is ten times the major version plus the minor: _4_1 gives 41, split below into 41
    // / 10 = 4 and 41 % 10 = 1.
    const auto model = FindKeyword({{"_4_0", 40}, {"_4_1", 41}, {"_5_0", 50}}, scanner.Word());
    if (!stage || !model) {
        scanner.Fail("expected a version such as vs_4_0");
    }
    return VersionToken::ProgramType(*stage) | VersionToken::Major(*model / 10) | VersionToken::Minor(*model % 10);
}

// Listings may put an instruction's number and its offset before it.
void SkipNumbering(CScanner& scanner)
{
    while (scanner.AtDigit()) {
        scanner.Unsigned();
    }
    scanner.Accept(":");
}

TokenList ParseStatement(CScanner& scanner)
{
    SkipNumbering(scanner);
    const std::string_view mnemonic = scanner.Word();
    TokenList tokens =
        mnemonic.starts_with("dcl_") ? ParseDeclaration(scanner, mnemonic) : ParseInstruction(scanner, mnemonic);
    if (!scanner.AtStatementEnd()) {
        scanner.Fail(std::string("unexpected '") + scanner.Peek() + "'");
    }
    // ParseImmediateConstants has already put the length of custom data into its second word.
    if (OpcodeToken::Code.Get<Opcode>(tokens[0]) == Opcode::CustomData) {
        return tokens;
    }

    // A list too long for the opcode token has its length in the next word.
    if (tokens.size() > OpcodeToken::Length.Max()) {
        tokens[0] |= kExtended;
        // The + 1 counts the inserted word itself.
        tokens.insert(tokens.begin() + 1, static_cast<uint32_t>(tokens.size() + 1));
    } else {
        tokens[0] |= OpcodeToken::Length(tokens.size());
    }
    return tokens;
}

} // namespace

SShader Assemble(std::string_view text)
{
    CScanner scanner(text);
    SShader shader;
    shader.Tokens = {ParseVersion(scanner), 0};
    while (scanner.NextStatement()) {
        const TokenList statement = ParseStatement(scanner);
        shader.Tokens.insert(shader.Tokens.end(), statement.begin(), statement.end());
    }
    // The count includes the version word and this word.
    shader.Tokens[1] = static_cast<uint32_t>(shader.Tokens.size());
    DeriveSignatures(shader);
    ReadSignatureTables(text, shader);
    return shader;
}

} // namespace Host::Shader
