#include "host/options.h"

#include "host/kernel/profiles.h"
#include "host/runtime/shared_library.h"

#include <CLI/CLI.hpp>

namespace Host {

SOptions ParseOptions(int argumentCount, char** arguments)
{
    std::vector<std::string> profiles;
    for (const SAdapterProfile& profile : AdapterProfiles()) {
        profiles.emplace_back(profile.Name);
    }
    SOptions options{DefaultDriverPath().string(), profiles};

    CLI::App app("Loads the display driver and plays the Direct3D runtime and the kernel-mode driver around it.");
    app.add_option("--driver", options.Driver, "The driver library to load")->capture_default_str();
    app.add_option("--adapter", options.Adapters, "The adapters to play; all by default")
        ->check(CLI::IsMember(profiles));
    try {
        app.parse(argumentCount, arguments);
    } catch (const CLI::ParseError& error) {
        std::exit(app.exit(error));
    }
    return options;
}

} // namespace Host
