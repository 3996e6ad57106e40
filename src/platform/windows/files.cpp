#include "platform/files.h"

#include <cstdio>
#include <initializer_list>
#include <windows.h>

namespace OS {

bool MapFile(const char16_t* path, size_t size, FileDisposition disposition, SFileMapping& mapping)
{
    const HANDLE file = CreateFileW(
        reinterpret_cast<const wchar_t*>(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, disposition == FileDisposition::CreateAlways ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    const HANDLE section = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), nullptr);
    void* view = section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, size) : nullptr;
    const SFileMapping opened{reinterpret_cast<intptr_t>(file), reinterpret_cast<intptr_t>(section), view, size};
    if (!view) {
        UnmapFile(opened);
        return false;
    }
    mapping = opened;
    return true;
}

bool UnmapFile(const SFileMapping& mapping)
{
    bool closed = !mapping.View || UnmapViewOfFile(mapping.View);
    for (const intptr_t handle : {mapping.Mapping, mapping.File}) {
        closed = (!handle || CloseHandle(reinterpret_cast<HANDLE>(handle))) && closed;
    }
    return closed;
}

bool RemoveFile(const char16_t* path)
{
    return DeleteFileW(reinterpret_cast<const wchar_t*>(path));
}

bool MakeFolder(const char* path)
{
    return CreateDirectoryA(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool WriteTextFile(const char* path, std::string_view text, TextFileMode mode)
{
    std::FILE* file = std::fopen(path, mode == TextFileMode::Append ? "a" : "w");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}

NewFileResult CreateNewFile(const char* path, intptr_t& file)
{
    const HANDLE created =
        CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (created == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_EXISTS ? NewFileResult::Exists : NewFileResult::Failed;
    }
    file = reinterpret_cast<intptr_t>(created);
    return NewFileResult::Created;
}

bool WriteToFile(intptr_t file, std::string_view text)
{
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(file), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

void CloseFile(intptr_t file)
{
    CloseHandle(reinterpret_cast<HANDLE>(file));
}

} // namespace OS
