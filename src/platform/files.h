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

enum class NewFileResult { Created, Exists, Failed };

// Creates `path` as a new file for writing that others may read meanwhile; an existing file is left as it is. On
// success `file` holds the open file, for WriteToFile and CloseFile.
NewFileResult CreateNewFile(const char* path, intptr_t& file);
// Writes all of `text` in one call.
bool WriteToFile(intptr_t file, std::string_view text);
void CloseFile(intptr_t file);

} // namespace OS
