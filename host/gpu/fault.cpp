/*
 * Formats a message as printf does, cuts it to 1023 characters and throws it as CFault.
 */
#include "host/gpu/fault.h"

#include <cstdarg>
#include <cstdio>

namespace Host::Gpu {

void Fail(const char* format, ...)
{
    char text[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    throw CFault(text);
}

} // namespace Host::Gpu
