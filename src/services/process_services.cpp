#include "services/process_services.h"

#include "platform/process.h"

#include <algorithm>

namespace Services {

bool IsDesktopCompositor()
{
    constexpr std::string_view kName = "dwm.exe";
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };

    char buffer[CWidePath::kCapacity];
    const std::string_view path = OS::ExecutablePath(buffer);
    return path.size() >= kName.size() &&
           std::ranges::equal(path.substr(path.size() - kName.size()), kName, {}, lower) &&
           OS::IsModuleLoaded("dwmredir.dll") && OS::IsModuleLoaded("dwmcore.dll") && OS::IsModuleLoaded("dwm.exe");
}

bool MappedFileRecord::Open(const CWidePath& path, size_t size, OS::FileDisposition disposition)
{
    return Close() && OS::MapFile(path.Text(), size, disposition, m_Mapping);
}

bool MappedFileRecord::Close()
{
    if (View() && !OS::UnmapFile(m_Mapping)) {
        return false;
    }
    m_Mapping = {};
    return true;
}

bool MappedFileRecord::Write(size_t offset, std::span<const std::byte> bytes)
{
    if (!View() || offset > m_Mapping.Size || bytes.size() > m_Mapping.Size - offset) {
        return false;
    }
    std::ranges::copy(bytes, static_cast<std::byte*>(View()) + offset);
    return true;
}

} // namespace Services
