#pragma once

#include <cstdint>
#include <optional>

namespace OS {

enum class RegistryRoot { LocalMachine, CurrentUser };

bool RegistryKeyExists(RegistryRoot root, const char* key);

// Reads a value of any type and of at most `size` bytes over the first bytes of `data`; those after a shorter value
// keep what they held. A longer value, or one that cannot be read, leaves `data` as it was.
bool ReadRegistryValue(RegistryRoot root, const char* key, const char* name, void* data, uint32_t size);

inline std::optional<uint32_t> ReadRegistryDword(RegistryRoot root, const char* key, const char* name)
{
    uint32_t value = 0;
    return ReadRegistryValue(root, key, name, &value, sizeof(value)) ? std::optional(value) : std::nullopt;
}

// Creates the key when it is missing.
bool WriteRegistryDword(RegistryRoot root, const char* key, const char* name, uint32_t value);

} // namespace OS
