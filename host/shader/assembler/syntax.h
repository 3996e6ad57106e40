#pragma once

#include "host/shader/assembler/scanner.h"
#include "host/shader/opcodes.h"
#include "host/shader/shader.h"
#include "host/shader/tokens.h"

// The pieces of the assembler's grammar. Each reads from the scanner and gives tokens.
namespace Host::Shader {

using TokenList = std::vector<uint32_t>;

enum class OperandRole { Source, Destination, Declared };

void ParseOperand(CScanner& scanner, OperandRole role, TokenList& tokens);
uint32_t ParseMask(CScanner& scanner);

// Reads "float,float,float,float)" into four bits for each component.
uint32_t ParseReturnTypes(CScanner& scanner);
ResourceDimension DimensionNamed(const CScanner& scanner, std::string_view name);

// Each gives a whole statement but for the length in its first token.
TokenList ParseDeclaration(CScanner& scanner, std::string_view mnemonic);
TokenList ParseInstruction(CScanner& scanner, std::string_view mnemonic);

// A mnemonic is the longest opcode name that it starts with, and then suffixes joined by underscores.
struct SMnemonic {
    Opcode Code;
    std::vector<std::string_view> Suffixes;
};
SMnemonic SplitMnemonic(const CScanner& scanner, std::string_view mnemonic);

} // namespace Host::Shader
