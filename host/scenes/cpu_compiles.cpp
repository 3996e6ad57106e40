/*
 * Collects what the driver's CPU shader compiles leave behind, using a temporary folder that lives
 * as long as the object. The constructor creates the folder and names it in an environment
 * variable; Compiles reads the folder afresh on each call and joins listings to code sizes by
 * serial number. The variable belongs to the whole process, so it can name the folder of only one
 * object at a time.
 */
#include "host/scenes/cpu_compiles.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace Host {
namespace {

// The driver's developer switch, the name of its listings, their extensions by stage, and its record of the code.
constexpr char kDumpFolderVariable[] = "ZOQ_CPU_SHADER_DUMP";
constexpr std::string_view kListingName = "Shader_";
// Indexed by the value of Shader::Stage, so the order must follow that enumeration.
constexpr std::string_view kExtensions[] = {".psa", ".vsa", ".gsa", ".hsa", ".dsa", ".csa"};
constexpr char kCodeRecordFile[] = "code.txt";
constexpr std::string_view kCodeRecordPrefix = "serial ";

void SetVariable(const char* name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        unsetenv(name);
    } else {
        setenv(name, value.c_str(), 1);
    }
#endif
}

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The whole text must be a number that fits 32 bits: "12" gives 12, while "12a" gives nothing.
std::optional<uint32_t> ParseNumber(std::string_view text)
{
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? std::optional(value) : std::nullopt;
}

// "serial S: N bytes", a line a compile that made code.
std::map<uint32_t, uint64_t> ReadCodeRecord(const std::filesystem::path& path)
{
    std::map<uint32_t, uint64_t> sizes;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const size_t colon = line.find(':');
        if (!line.starts_with(kCodeRecordPrefix) || colon == line.npos) {
            continue;
        }
        // In "serial 7: 120 bytes" the colon is at index 8 and the prefix takes 7 characters,
        // which leaves "7". The size is then read after the colon, up to the first character that
        // is not a digit.
        const std::optional<uint32_t> serial =
            ParseNumber(std::string_view(line).substr(kCodeRecordPrefix.size(), colon - kCodeRecordPrefix.size()));
        if (serial) {
            sizes[*serial] = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
        }
    }
    return sizes;
}

} // namespace

CCpuCompiles::CCpuCompiles()
{
    std::random_device random;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    // create_directory answers false for a folder that already exists, so the loop goes on until
    // it has made a new one, which the destructor may then delete whole.
    do {
        m_Folder = temporary / ("zoq-cpu-compiles-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(m_Folder));
    SetVariable(kDumpFolderVariable, m_Folder.string());
}

CCpuCompiles::~CCpuCompiles()
{
    SetVariable(kDumpFolderVariable, "");
    // The overload with an error code does not throw for a file that cannot be removed; an
    // exception leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(m_Folder, ignored);
}

std::vector<CCpuCompiles::SCompile> CCpuCompiles::Compiles(Shader::Stage stage) const
{
    const std::string_view extension = kExtensions[static_cast<size_t>(stage)];
    const std::map<uint32_t, uint64_t> sizes = ReadCodeRecord(m_Folder / kCodeRecordFile);
    std::vector<SCompile> compiles;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(m_Folder)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kListingName) || !name.ends_with(extension)) {
            continue;
        }
        // "Shader_12.psa" has 13 characters, less 7 and 4, which leaves "12". The subtraction
        // cannot wrap, since the prefix has no dot and so cannot overlap the extension.
        const std::optional<uint32_t> serial = ParseNumber(
            std::string_view(name).substr(kListingName.size(), name.size() - kListingName.size() - extension.size()));
        if (!serial) {
            continue;
        }
        SCompile& compile = compiles.emplace_back(SCompile{.Serial = *serial, .Listing = ReadText(entry.path())});
        if (const auto size = sizes.find(*serial); size != sizes.end()) {
            compile.CodeBytes = size->second;
        }
    }
    // Directory iteration has no specified order.
    std::ranges::sort(compiles, {}, &SCompile::Serial);
    return compiles;
}

} // namespace Host
