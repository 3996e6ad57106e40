/*
 * Sends formatted debug messages to the debugger output and, while an atomic flag is set, to one
 * numbered text file per process. Opening takes the executable's name, makes the folder, claims a
 * free file number and writes a header, all through a single shared file object. The flag starts
 * false and this code only ever clears it, so a caller must set it through LogEnabled before
 * messages reach the file. The header is written whatever the flag says.
 */
#include "dudi/objects/debug_log.h"

#include "dudi/objects/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace DUDI {

namespace {

constexpr const char* kIndicatorKey = "Software\\Norvane\\VEXA\\DUDI10";
constexpr const char* kIndicatorValue = "CloakingIndicator";
constexpr size_t kMessageCapacity = 512;
constexpr size_t kImageNameCapacity = 512;
// Files numbered 00 to 999 are tried, then the log gives up.
constexpr uint32_t kLastFileNumber = 999;

// The process's log file, open from OpenLogFile until the process ends.
class CLogFile {
public:
    ~CLogFile() { Close(); }
    [[nodiscard]] bool IsOpen() const { return m_File != kNoFile; }
    // Replaces the held handle without closing it; the IsOpen test in OpenLogFileIn keeps an open
    // file from being lost here.
    void Adopt(intptr_t file) { m_File = file; }
    void Write(std::string_view text) const
    {
        if (IsOpen()) {
            static_cast<void>(OS::WriteToFile(m_File, text));
        }
    }
    // Resetting the handle makes a second call, or the destructor after CloseLogFile, do nothing.
    void Close()
    {
        if (IsOpen()) {
            OS::CloseFile(m_File);
            m_File = kNoFile;
        }
    }

private:
    static constexpr intptr_t kNoFile = -1;
    intptr_t m_File = kNoFile;
};

CLogFile& LogFile()
{
    static CLogFile file;
    return file;
}

// The first free name "<folder>\<base name>.<nn>.txt", created; false when none could be made.
bool CreateNumberedFile(const std::string& folder, std::string_view baseName)
{
    for (uint32_t number = 0; number <= kLastFileNumber; ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".%02u.txt", number);
        const std::string path = folder + "\\" + std::string(baseName) + suffix;
        intptr_t file = 0;
        // Only a name already taken moves the search on; another failure would most likely repeat
        // for each number, so it ends the loop. With app.exe.00.txt and app.exe.01.txt present,
        // the file becomes app.exe.02.txt.
        switch (OS::CreateNewFile(path.c_str(), file)) {
        case OS::NewFileResult::Created:
            LogFile().Adopt(file);
            return true;
        case OS::NewFileResult::Exists:
            continue;
        case OS::NewFileResult::Failed:
            return false;
        }
    }
    return false;
}

void WriteLogHeader(std::string_view imageName)
{
    const std::time_t now = std::time(nullptr);
    char time[16] = "";
    char date[16] = "";
    // If the local time can't be had, both strings stay empty and the header is still written.
    if (const std::tm* local = std::localtime(&now)) {
        std::strftime(time, sizeof(time), "%H:%M:%S", local);
        std::strftime(date, sizeof(date), "%m/%d/%y", local);
    }
    char header[kMessageCapacity + kImageNameCapacity];
    const int length = std::snprintf(header, sizeof(header), "Log started at %s on %s\r\nProcess: '%.*s'\r\n", time,
                                     date, static_cast<int>(imageName.size()), imageName.data());
    // snprintf returns the length the full text would have had, or a negative value on error, so
    // the length is clamped to 0 through 1023 before it is used on the 1024-byte buffer.
    LogFile().Write(std::string_view(header, std::min<size_t>(std::max(length, 0), sizeof(header) - 1)));
}

} // namespace

std::atomic<bool>& LogEnabled()
{
    static std::atomic<bool> enabled{false};
    return enabled;
}

void LogPrintf(const char* format, ...)
{
    char message[kMessageCapacity];
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to 511 characters and still terminated, which both outputs below rely on.
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    OS::WriteDebugOutput(message);
    if (LogEnabled()) {
        LogFile().Write(message);
    }
}

void OpenLogFile()
{
    OpenLogFileIn(kBuiltInSettings.LogFolder);
}

void OpenLogFileIn(const char* folder)
{
    // An open file is kept, whichever folder is asked for now. An empty folder means no file, and
    // leaves the flag as it was.
    if (LogFile().IsOpen() || folder[0] == '\0') {
        return;
    }
    std::array<char, kImageNameCapacity + 1> buffer;
    std::string_view imageName = OS::ExecutablePath(std::span(buffer));
    if (imageName.empty()) {
        imageName = "unknown process";
    }
    // Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept. "C:\Apps\view.exe" gives "view.exe".
    const std::string_view baseName = imageName.substr(imageName.find_last_of('\\') + 1);
    if (!OS::MakeFolder(folder) || !CreateNumberedFile(folder, baseName)) {
        LogEnabled() = false;
        return;
    }
    WriteLogHeader(imageName);
}

void CloseLogFile()
{
    LogFile().Close();
}

void DebugTraceStub() {}

void WriteCloakingIndicator(const uint32_t* value)
{
    // `value` must not be null, as it is read here. A failed registry write is dropped.
    static_cast<void>(OS::WriteRegistryDword(OS::RegistryRoot::CurrentUser, kIndicatorKey, kIndicatorValue, *value));
}

} // namespace DUDI
