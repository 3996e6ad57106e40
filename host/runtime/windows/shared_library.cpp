/*
 * Loads a DLL with the Win32 loader, looks up its exports, and finds the driver's file from the
 * path of the running executable.
 */
#include "host/runtime/shared_library.h"

#include <windows.h>

namespace Host {

CSharedLibrary::CSharedLibrary(const std::filesystem::path& path)
    : m_Handle(LoadLibraryW(std::filesystem::absolute(path).c_str()))
{
    if (!m_Handle) {
        throw std::runtime_error("cannot load " + path.string() + ": error " + std::to_string(GetLastError()));
    }
}

CSharedLibrary::~CSharedLibrary()
{
    FreeLibrary(static_cast<HMODULE>(m_Handle));
}

void* CSharedLibrary::Export(const char* name) const
{
    const FARPROC address = GetProcAddress(static_cast<HMODULE>(m_Handle), name);
    return address ? reinterpret_cast<void*>(address)
                   : throw std::runtime_error(std::string("the library lacks ") + name);
}

std::filesystem::path DefaultDriverPath()
{
    wchar_t program[4096] = {};
    GetModuleFileNameW(nullptr, program, std::size(program));
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    const std::filesystem::path name = "zoq10umd64.dll";
    // For a program in out\bin this prefers out\bin and otherwise answers the path in out without
    // checking it, so a missing driver shows only when the library is loaded.
    return exists(folder / name) ? folder / name : folder.parent_path() / name;
}

} // namespace Host
