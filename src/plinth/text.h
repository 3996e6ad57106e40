#pragma once

#include "plinth/allocator.h"

#include <string_view>

namespace Plinth {

// A growable text for listings and dumps. What finds no memory is left out; nothing is thrown.
class CString {
public:
    void Assign(std::string_view text);
    void Append(std::string_view text);
    [[gnu::format(gnu_printf, 2, 3)]] void AppendFormat(const char* format, ...);

    // Zero-terminated, and never null.
    const char* GetText() const { return m_Text ? m_Text.get() : ""; }
    size_t GetLength() const { return m_Text ? m_Length : 0; }
    std::string_view View() const { return {GetText(), GetLength()}; }

private:
    // Lengthens the text and returns where the new characters go, with room for the zero after them; or null.
    char* Extend(size_t characters);

    CStorage<char> m_Text;
    size_t m_Length = 0;
    size_t m_Capacity = 0;
};

} // namespace Plinth
