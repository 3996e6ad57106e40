#pragma once

#include <filesystem>

namespace Host {

// A loaded library. Failures throw std::runtime_error.
class CSharedLibrary {
public:
    explicit CSharedLibrary(const std::filesystem::path& path);
    ~CSharedLibrary();
    CSharedLibrary(const CSharedLibrary&) = delete;
    CSharedLibrary& operator=(const CSharedLibrary&) = delete;

    void* Export(const char* name) const;

private:
    void* m_Handle;
};

// The driver that was built with this program: beside it, or in the folder above.
std::filesystem::path DefaultDriverPath();

} // namespace Host
