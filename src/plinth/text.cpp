/*
 * Appends text to one zero-terminated heap block. Extend makes the room and sets the new length at
 * once, so its caller must then write all the characters and the zero.
 */
#include "plinth/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace Plinth {

char* CString::Extend(size_t characters)
{
    constexpr size_t kLeastGrowth = 128;

    const size_t length = GetLength();
    const size_t needed = length + characters + 1;
    if (!m_Text || needed > m_Capacity) {
        // The first block fits exactly, and later ones get slack: adding 10 characters to 400
        // needs 411 bytes and allocates 611.
        const size_t capacity = m_Text ? needed + std::max(kLeastGrowth, length / 2) : needed;
        CStorage<char> text = AllocateStorage<char>(capacity);
        if (!text) {
            return nullptr;
        }
        View().copy(text.get(), length);
        m_Text = std::move(text);
        m_Capacity = capacity;
    }
    m_Length = length + characters;
    return &m_Text[length];
}

void CString::Assign(std::string_view text)
{
    m_Text.reset();
    Append(text);
}

void CString::Append(std::string_view text)
{
    if (char* end = Extend(text.size())) {
        end[text.copy(end, text.size())] = '\0';
    }
}

void CString::AppendFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);

    // The first pass only measured, and a failed or empty format adds nothing. The argument list
    // is started again because the measuring pass used it up.
    if (char* end = length > 0 ? Extend(static_cast<size_t>(length)) : nullptr) {
        va_start(arguments, format);
        std::vsnprintf(end, static_cast<size_t>(length) + 1, format, arguments);
        va_end(arguments);
    }
}

} // namespace Plinth
