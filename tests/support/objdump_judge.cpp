/*
 * Writes the bytes to a temporary file, runs objdump on it as raw x86 code and parses the printed
 * listing into offsets, texts and lengths. Disassemble summarises the list that DisassembleListing
 * builds, so both give the same reading. If objdump can't be started or prints no listing, the
 * result is empty rather than an error.
 */
#include "tests/support/objdump_judge.h"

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
    // Without a '#', find gives npos and substr keeps the whole text.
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

// The process id separates concurrent processes and the atomic counter separates calls within one,
// so parallel runs don't overwrite each other's input.
std::filesystem::path UniqueFile()
{
    static std::atomic<uint32_t> counter{0};
    return std::filesystem::temp_directory_path() /
           ("mirex_bytes_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".bin");
}

} // namespace

std::vector<SDisassembledInstruction> DisassembleListing(const std::vector<uint8_t>& bytes, EDisassemblyMode mode)
{
    const auto path = UniqueFile();
    {
        // The inner scope closes the stream, which flushes the bytes to disk before objdump opens
        // the file.
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string machine = mode == EDisassemblyMode::Bits64   ? "i386:x86-64"
                                : mode == EDisassemblyMode::Bits32 ? "i386"
                                                                   : "i8086";
    const std::string command = "objdump -D -b binary -m" + machine + " " + path.string() + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string output;
    if (pipe) {
        char buffer[512];
        while (std::fgets(buffer, sizeof(buffer), pipe.get()) != nullptr) {
            output += buffer;
        }
    }
    // Closing the pipe waits for objdump to exit, so the file is removed only after its reader is
    // done.
    pipe.reset();
    std::filesystem::remove(path);

    // A line holds the offset, the bytes and, on the first line of an instruction, its text; a long instruction
    // continues its bytes on lines without text.
    std::vector<SDisassembledInstruction> listing;
    // Skips the header; when the marker is absent, as in an error message, npos is clamped to the
    // output's size and nothing is parsed.
    std::istringstream lines(output.substr(std::min(output.size(), output.find("<.data>:"))));
    std::string line;
    while (std::getline(lines, line)) {
        const auto parts = SplitTabs(line);
        if (parts.size() < 2 || parts[0].find(':') == std::string::npos) {
            continue;
        }
        if (parts.size() >= 3) {
            listing.push_back({std::stoull(parts[0], nullptr, 16), Collapse(parts[2]), 0});
        }
        // A ten-byte instruction printed as seven bytes with text, then three without, adds 7 and
        // then 3 to the same entry.
        if (!listing.empty()) {
            listing.back().length += CountBytes(parts[1]);
        }
    }
    return listing;
}

SDisassembly Disassemble(const std::vector<uint8_t>& bytes, EDisassemblyMode mode)
{
    const std::vector<SDisassembledInstruction> listing = DisassembleListing(bytes, mode);
    SDisassembly result;
    result.instructions = static_cast<uint32_t>(listing.size());
    // With no instructions, the text stays empty and both numbers stay 0.
    if (!listing.empty()) {
        result.text = listing.front().text;
        result.length = listing.front().length;
    }
    return result;
}
