/*
 * Implements the file functions on POSIX calls. Paths pass through ToNative before they reach the
 * system, and a path it rejects turns into an empty string, on which the call fails in the
 * ordinary way. Mapped files live on without a descriptor, whereas CreateNewFile hands its
 * descriptor to the caller, who must end with CloseFile.
 */
#include "platform/files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OS {
namespace {

using NativePath = std::array<char, PATH_MAX>;

// The path without its namespace prefix and with slashes. One that is too long or not ASCII becomes empty, which
// names no file.
template <typename TChar>
NativePath ToNative(const TChar* text)
{
    constexpr std::string_view kPrefix = "\\??\\";

    std::basic_string_view<TChar> path(text);
    if (std::ranges::equal(path.substr(0, kPrefix.size()), kPrefix)) {
        path.remove_prefix(kPrefix.size());
    }
    // Starts as all zeros, so a rejected path is already the empty string. The strict size test
    // below leaves room for the terminator.
    NativePath native{};
    if (path.size() < native.size() && std::ranges::all_of(path, [](TChar c) { return c <= TChar{0x7F}; })) {
        std::ranges::transform(path, native.begin(), [](TChar c) { return c == '\\' ? '/' : static_cast<char>(c); });
    }
    return native;
}

bool EnsureSize(int file, off_t size)
{
    struct stat status;
    // Grows the file but does not shrink it. Without this, touching a mapped page beyond the end
    // of the file would raise SIGBUS.
    return fstat(file, &status) == 0 && (status.st_size >= size || ftruncate(file, size) == 0);
}

} // namespace

bool MapFile(const char16_t* path, size_t size, FileDisposition disposition, SFileMapping& mapping)
{
    const int creation = disposition == FileDisposition::CreateAlways ? O_CREAT | O_TRUNC : 0;
    const int file = open(ToNative(path).data(), O_RDWR | O_CLOEXEC | creation, 0644);
    if (file < 0) {
        return false;
    }
    // Both failures end as MAP_FAILED, so the descriptor is closed in one place. A size of zero
    // fails too, because mmap refuses it.
    void* view = EnsureSize(file, static_cast<off_t>(size))
                     ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0)
                     : MAP_FAILED;
    // The mapping keeps the file alive by itself.
    close(file);
    if (view == MAP_FAILED) {
        return false;
    }
    // File and Mapping become zero; UnmapFile needs just the view and the size.
    mapping = {.View = view, .Size = size};
    return true;
}

bool UnmapFile(const SFileMapping& mapping)
{
    return munmap(mapping.View, mapping.Size) == 0;
}

bool RemoveFile(const char16_t* path)
{
    return unlink(ToNative(path).data()) == 0;
}

bool MakeFolder(const char* path)
{
    // Makes the last folder of the path; its parents must exist.
    return mkdir(ToNative(path).data(), 0755) == 0 || errno == EEXIST;
}

bool WriteTextFile(const char* path, std::string_view text, TextFileMode mode)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == TextFileMode::Append ? O_APPEND : O_TRUNC);
    const int file = open(ToNative(path).data(), flags, 0644);
    if (file < 0) {
        return false;
    }
    const bool written = write(file, text.data(), text.size()) == std::ssize(text);
    // close comes first in the condition so that it also runs after a failed write.
    return close(file) == 0 && written;
}

NewFileResult CreateNewFile(const char* path, intptr_t& file)
{
    // O_EXCL joins the test and the creation in one step, so of two callers racing for a name just
    // one gets Created.
    const int created = open(ToNative(path).data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created < 0) {
        return errno == EEXIST ? NewFileResult::Exists : NewFileResult::Failed;
    }
    file = created;
    return NewFileResult::Created;
}

bool WriteToFile(intptr_t file, std::string_view text)
{
    // A partial write counts as failure, though the part written stays in the file.
    return write(static_cast<int>(file), text.data(), text.size()) == std::ssize(text);
}

void CloseFile(intptr_t file)
{
    close(static_cast<int>(file));
}

} // namespace OS
