// Files. Paths are in the Windows form on both targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace OS {

struct SFileMapping {
    intptr_t File;
    intptr_t Mapping;
    void* View;
    size_t Size;
};

enum class FileDisposition { OpenExisting, CreateAlways };

// Maps `size` bytes for reading and writing, shared with other processes. A shorter file is extended with zeros.
// A failure leaves nothing open and `mapping` as it was.
bool MapFile(const char16_t* path, size_t size, FileDisposition disposition, SFileMapping& mapping);
bool UnmapFile(const SFileMapping& mapping);

bool RemoveFile(const char16_t* path);

// True also when the folder exists already.
bool MakeFolder(const char* path);

enum class TextFileMode { Replace, Append };

bool WriteTextFile(const char* path, std::string_view text, TextFileMode mode);

} // namespace OS
