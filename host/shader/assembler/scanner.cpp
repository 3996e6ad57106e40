/*
 * Cuts assembly text into words, numbers and punctuation by moving one position through a
 * lower-cased copy of it. Accept and Take both begin with Peek, which steps over blanks and
 * comments, so callers need not do so. A token that cannot be read ends in Fail, which throws
 * CShaderError with the line number. The views handed out point into the scanner's own text and
 * must not outlive it.
 */
#include "host/shader/assembler/scanner.h"

#include "host/shader/shader.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <limits>

namespace Host::Shader {
namespace {

bool IsHexadecimal(std::string_view text)
{
    return text.starts_with("0x") || text.starts_with("-0x");
}

} // namespace

std::optional<uint32_t> FindKeyword(Keywords keywords, std::string_view name)
{
    // The match is exact in case, so a table's names must be lower case to be found in scanned
    // text.
    const auto found = std::ranges::find(keywords, name, &SKeyword::Name);
    return found == keywords.end() ? std::nullopt : std::optional(found->Value);
}

CScanner::CScanner(std::string_view text) : m_Text(text)
{
    for (char& character : m_Text) {
        character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    }
}

bool CScanner::NextStatement()
{
    while (Accept("\n") || Accept(";")) {
    }
    return Peek() != '\0';
}

void CScanner::SkipLineBreaks()
{
    while (Accept("\n")) {
    }
}

char CScanner::Peek()
{
    m_Position = std::min(m_Text.find_first_not_of(" \t\r", m_Position), m_Text.size());
    if (m_Text.compare(m_Position, 2, "//") == 0) {
        // Stops at the line break and not behind it, so that a statement still ends there when a
        // comment follows it.
        m_Position = std::min(m_Text.find('\n', m_Position), m_Text.size());
    }
    // At the text's length a std::string yields '\0', which serves as the end mark.
    return m_Text[m_Position];
}

bool CScanner::Accept(std::string_view text)
{
    Peek();
    // Compares a prefix alone: Accept("r1") also matches the start of "r12".
    if (m_Text.compare(m_Position, text.size(), text) != 0) {
        return false;
    }
    m_Position += text.size();
    return true;
}

void CScanner::Expect(std::string_view text)
{
    if (!Accept(text)) {
        Fail("expected '" + std::string(text) + "'");
    }
}

std::string_view CScanner::Take(std::string_view characters)
{
    Peek();
    const size_t start = m_Position;
    m_Position = std::min(m_Text.find_first_not_of(characters, start), m_Text.size());
    return std::string_view(m_Text).substr(start, m_Position - start);
}

std::string_view CScanner::Letters()
{
    return Take("abcdefghijklmnopqrstuvwxyz");
}
std::string_view CScanner::Word()
{
    return Take("abcdefghijklmnopqrstuvwxyz0123456789_");
}
std::string_view CScanner::NumberText()
{
    return Take("abcdefghijklmnopqrstuvwxyz0123456789.#+-");
}

std::optional<uint32_t> CScanner::AcceptKeyword(Keywords keywords)
{
    // Word skips blanks before it reads, so the old position is restored on a miss and the caller
    // can try another table.
    const size_t start = m_Position;
    const auto value = FindKeyword(keywords, Word());
    if (!value) {
        m_Position = start;
    }
    return value;
}

uint32_t CScanner::Keyword(Keywords keywords, std::string_view what)
{
    const auto value = AcceptKeyword(keywords);
    if (!value) {
        Fail("unknown " + std::string(what) + " '" + std::string(Word()) + "'");
    }
    return *value;
}

uint64_t CScanner::ParseInteger(std::string_view text, uint64_t max) const
{
    const bool negative = text.starts_with('-');
    const bool hexadecimal = IsHexadecimal(text);
    // from_chars takes no 0x, and none of the signs for an unsigned value, so both are cut off.
    // The limit applies to the magnitude, and the sign wraps: "-1" gives 2^64 - 1, whose low 32
    // bits are -1 again in Signed.
    const std::string_view digits = text.substr((negative ? 1 : 0) + (hexadecimal ? 2 : 0));
    const char* end = digits.data() + digits.size();
    uint64_t value = 0;
    const auto result = std::from_chars(digits.data(), end, value, hexadecimal ? 16 : 10);
    if (result.ec != std::errc() || result.ptr != end || value > max) {
        Fail("bad number '" + std::string(text) + "'");
    }
    return negative ? 0 - value : value;
}

double CScanner::ParseReal(std::string_view text) const
{
    // Listings write the special values as 1.#INF00, 1.#QNAN0 and -1.#IND00.
    if (text.find('#') != text.npos) {
        using Limits = std::numeric_limits<double>;
        const double value = text.find("#inf") != text.npos ? Limits::infinity() : Limits::quiet_NaN();
        return text.starts_with('-') ? -value : value;
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // Behind the number there may be nothing or one suffix letter, as in "0.5f".
    const std::string_view suffix = text.substr(static_cast<size_t>(result.ptr - text.data()));
    if (result.ec != std::errc() || !(suffix.empty() || suffix == "f" || suffix == "l")) {
        Fail("bad number '" + std::string(text) + "'");
    }
    return value;
}

uint32_t CScanner::Unsigned()
{
    return static_cast<uint32_t>(ParseInteger(Word(), UINT32_MAX));
}
int32_t CScanner::Signed()
{
    return static_cast<int32_t>(ParseInteger(NumberText(), INT32_MAX));
}
double CScanner::Real()
{
    return ParseReal(NumberText());
}

uint32_t CScanner::Literal32()
{
    const std::string_view text = NumberText();
    // "1" becomes the integer 1, but "1.0" and "1e0" become the float bits 0x3F800000.
    if (IsHexadecimal(text) || text.find_first_of(".en") == text.npos) {
        return static_cast<uint32_t>(ParseInteger(text, UINT32_MAX));
    }
    return std::bit_cast<uint32_t>(static_cast<float>(ParseReal(text)));
}

uint64_t CScanner::Literal64()
{
    const std::string_view text = NumberText();
    // Without 0x even a plain "1" is read as a double here, unlike in Literal32.
    return IsHexadecimal(text) ? ParseInteger(text, UINT64_MAX) : std::bit_cast<uint64_t>(ParseReal(text));
}

void CScanner::Fail(const std::string& message) const
{
    const auto line = std::ranges::count(std::string_view(m_Text).substr(0, m_Position), '\n') + 1;
    throw CShaderError("line " + std::to_string(line) + ": " + message);
}

} // namespace Host::Shader
