/*
 * Bytes are written to a temporary file, objdump is run on that file through a pipe, and its
 * listing is parsed into an SDisassembly. The helpers name the file, split listing lines at tabs,
 * count hex bytes and tidy the instruction text. A failed run raises no error here: without the
 * listing marker the result keeps its defaults, an empty text and zero counts.
 */
#include "objdump_judge.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>

namespace {

std::string Collapse(const std::string& text)
{
    std::istringstream words(text.substr(0, text.find('#')));
    std::string word;
    std::string result;
    while (words >> word) {
        result += (result.empty() ? "" : " ") + word;
    }
    return result;
}

std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(line);
    while (std::getline(stream, part, '\t')) {
        parts.push_back(part);
    }
    return parts;
}

uint32_t CountBytes(const std::string& hex)
{
    std::istringstream stream(hex);
    std::string byte;
    uint32_t count = 0;
    while (stream >> byte) {
        ++count;
    }
    return count;
}

std::filesystem::path UniqueFile()
{
    // The process id separates concurrent processes and the atomic counter separates calls within
    // one.
    static std::atomic<uint32_t> counter{0};
    return std::filesystem::temp_directory_path() /
           ("mirex_bytes_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".bin");
}

} // namespace

SDisassembly Disassemble(const std::vector<uint8_t>& bytes, EDisassemblyMode mode)
{
    const auto path = UniqueFile();
    {
        // The inner scope closes and flushes the stream before objdump opens the file.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string machine = mode == EDisassemblyMode::Bits64   ? "i386:x86-64"
                                : mode == EDisassemblyMode::Bits32 ? "i386"
                                                                   : "i8086";
    const std::string command = "objdump -D -b binary -m" + machine + " " + path.string() + " 2>&1";
    SDisassembly result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    if (pipe) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) {
            output += buffer;
        }
    }
    // pclose waits for objdump to exit, so the file is removed only after it has been read.
    pipe.reset();
    std::filesystem::remove(path);

    // When the marker is missing, find returns npos and min turns it into the size, so substr
    // yields an empty listing instead of throwing.
    std::istringstream lines(output.substr(std::min(output.size(), output.find("<.data>:"))));
    std::string line;
    while (std::getline(lines, line)) {
        const auto parts = SplitTabs(line);
        if (parts.size() < 2 || parts[0].find(':') == std::string::npos) {
            continue;
        }
        // A long instruction wraps onto a line that has an address and bytes but no text, hence
        // two parts. For 10 bytes split 7 and 3, the first line raises the count to 1 and both
        // lines add to the length.
        const bool starts_instruction = parts.size() >= 3;
        if (starts_instruction) {
            ++result.instructions;
            if (result.instructions == 1) {
                result.text = Collapse(parts[2]);
            }
        }
        if (result.instructions == 1) {
            result.length += CountBytes(parts[1]);
        }
    }
    return result;
}
