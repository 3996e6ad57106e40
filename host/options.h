// The command line of zoq-host. The parser has a file to itself because it brings in the system's headers, which clash
// with the driver interface's.
#pragma once

#include <string>
#include <vector>

namespace Host {

struct SOptions {
    std::string Driver;
    std::vector<std::string> Adapters;
};

// Ends the program after printing the help or a complaint.
SOptions ParseOptions(int argumentCount, char** arguments);

} // namespace Host
