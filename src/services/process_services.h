// What the services need of the process and its files.
#pragma once

#include "platform/files.h"

#include <array>
#include <span>
#include <string_view>

namespace Services {

// Whether this process is the desktop compositor.
bool IsDesktopCompositor();

// A wide path that always ends in a terminator. An append that does not fit fails and changes nothing.
class CWidePath {
public:
    static constexpr size_t kCapacity = 260;

    [[nodiscard]] bool Append(std::u16string_view text) { return AppendCharacters(text); }
    [[nodiscard]] bool AppendAscii(std::string_view text) { return AppendCharacters(text); }

    std::u16string_view View() const { return {m_Text.data(), m_Length}; }
    const char16_t* Text() const { return m_Text.data(); }

private:
    template <typename TChar>
    bool AppendCharacters(std::basic_string_view<TChar> text)
    {
        if (text.size() >= kCapacity - m_Length) {
            return false;
        }
        for (const TChar character : text) {
            m_Text[m_Length++] = static_cast<char16_t>(character);
        }
        return true;
    }

    std::array<char16_t, kCapacity> m_Text{};
    size_t m_Length = 0;
};

// A file that is mapped into memory. It has no destructor, because the metrics files outlive every other object.
class MappedFileRecord {
public:
    [[nodiscard]] bool Open(const CWidePath& path, size_t size, OS::FileDisposition disposition);

    // A close that fails keeps the record, so that it can be tried again. Closing a closed record succeeds.
    bool Close();

    // Fails when no file is mapped or the bytes would not lie inside it.
    [[nodiscard]] bool Write(size_t offset, std::span<const std::byte> bytes);

    void* View() const { return m_Mapping.View; }

private:
    OS::SFileMapping m_Mapping{};
};

} // namespace Services
