#include "platform/registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace OS {
namespace {

class CKey {
public:
    enum class Access { Read, Create };

    CKey(RegistryRoot root, const char* key, Access access)
    {
        const HKEY parent = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const LSTATUS status = access == Access::Read
                                   ? RegOpenKeyExA(parent, key, 0, KEY_READ, &m_Key)
                                   : RegCreateKeyExA(parent, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                                                     nullptr, &m_Key, nullptr);
        if (status != ERROR_SUCCESS) {
            m_Key = nullptr;
        }
    }
    ~CKey()
    {
        if (m_Key) {
            RegCloseKey(m_Key);
        }
    }
    CKey(const CKey&) = delete;
    CKey& operator=(const CKey&) = delete;

    operator HKEY() const { return m_Key; }

private:
    HKEY m_Key = nullptr;
};

} // namespace

bool RegistryKeyExists(RegistryRoot root, const char* key)
{
    return CKey(root, key, CKey::Access::Read) != nullptr;
}

bool ReadRegistryValue(RegistryRoot root, const char* key, const char* name, void* data, uint32_t size)
{
    const CKey opened(root, key, CKey::Access::Read);
    if (!opened) {
        return false;
    }
    // A value too long for the buffer leaves it undefined, so the value goes through a buffer of our own.
    std::vector<BYTE> buffer(size);
    DWORD stored = size;
    if (RegQueryValueExA(opened, name, nullptr, nullptr, buffer.data(), &stored) != ERROR_SUCCESS || stored > size) {
        return false;
    }
    std::memcpy(data, buffer.data(), stored);
    return true;
}

bool WriteRegistryDword(RegistryRoot root, const char* key, const char* name, uint32_t value)
{
    const CKey opened(root, key, CKey::Access::Create);
    return opened &&
           RegSetValueExA(opened, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS;
}

} // namespace OS
