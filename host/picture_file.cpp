/*
 * Compiles the stb PNG writer into this translation unit, with its warnings silenced, behind one
 * call for tightly packed four-byte pixels.
 */
#include "host/picture_file.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FOPEN_S
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace Host {

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint32_t* pixels)
{
    // Bytes from one row to the next, without padding: 640 pixels give 2560.
    const int rowSize = static_cast<int>(width * sizeof(uint32_t));
    return stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), 4, pixels, rowSize) != 0;
}

} // namespace Host
