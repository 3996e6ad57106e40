#include "tests/support/executable_pages.h"

#include <fstream>
#include <sstream>
#include <string>

namespace Test {

size_t AnonymousExecutableBytes()
{
    std::ifstream maps("/proc/self/maps");
    size_t bytes = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, path;
        unsigned long inode = 0;
        fields >> range >> permissions >> offset >> device >> inode >> path;
        if (permissions.size() < 3 || permissions[1] != 'w' || permissions[2] != 'x' || inode != 0 || !path.empty()) {
            continue;
        }
        const size_t dash = range.find('-');
        bytes += std::stoul(range.substr(dash + 1), nullptr, 16) - std::stoul(range.substr(0, dash), nullptr, 16);
    }
    return bytes;
}

} // namespace Test
