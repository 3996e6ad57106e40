/*
 * Opens a shared object with the dynamic linker, looks up its exports, and finds the driver's file
 * from the path of the running executable.
 */
#include "host/runtime/shared_library.h"

#include <dlfcn.h>

namespace Host {

CSharedLibrary::CSharedLibrary(const std::filesystem::path& path)
    : m_Handle(dlopen(std::filesystem::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (!m_Handle) {
        // Throwing from the constructor means the destructor does not run, so dlclose never gets a
        // null handle.
        throw std::runtime_error(dlerror());
    }
}

CSharedLibrary::~CSharedLibrary()
{
    dlclose(m_Handle);
}

void* CSharedLibrary::Export(const char* name) const
{
    void* address = dlsym(m_Handle, name);
    return address ? address : throw std::runtime_error(dlerror());
}

std::filesystem::path DefaultDriverPath()
{
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::filesystem::path name = "libzoq10umd64.so";
    return exists(folder / name) ? folder / name : folder.parent_path() / name;
}

} // namespace Host
