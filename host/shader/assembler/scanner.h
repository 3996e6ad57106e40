#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace Host::Shader {

struct SKeyword {
    std::string_view Name;
    uint32_t Value;
};
using Keywords = std::initializer_list<SKeyword>;

std::optional<uint32_t> FindKeyword(Keywords keywords, std::string_view name);

// Reads the words, numbers and punctuation of assembly text, in lower case, and skips blanks and comments.
class CScanner {
public:
    explicit CScanner(std::string_view text);

    // Moves to the start of the next statement; false at the end of the text.
    bool NextStatement();
    bool AtStatementEnd() { return Peek() == '\n' || Peek() == ';' || Peek() == '\0'; }
    void SkipLineBreaks();

    char Peek();
    bool AtDigit() { return Peek() >= '0' && Peek() <= '9'; }
    bool Accept(std::string_view text);
    void Expect(std::string_view text);

    std::string_view Letters();
    std::string_view Word(); // letters, digits and underscores
    std::optional<uint32_t> AcceptKeyword(Keywords keywords);
    uint32_t Keyword(Keywords keywords, std::string_view what);

    uint32_t Unsigned();
    int32_t Signed();
    double Real();
    uint32_t Literal32();
    uint64_t Literal64();

    [[noreturn]] void Fail(const std::string& message) const;

private:
    std::string_view Take(std::string_view characters);
    std::string_view NumberText();
    uint64_t ParseInteger(std::string_view text, uint64_t max) const;
    double ParseReal(std::string_view text) const;

    std::string m_Text;
    size_t m_Position = 0;
};

} // namespace Host::Shader
