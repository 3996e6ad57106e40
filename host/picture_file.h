// Pictures as PNG files. A file of its own, for the same reason as the options.
#pragma once

#include <cstdint>
#include <string>

namespace Host {

// Pixels R8G8B8A8, row by row. False when the file cannot be written.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint32_t* pixels);

} // namespace Host
