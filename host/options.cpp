#include "host/options.h"

#include "host/kernel/profiles.h"
#include "host/runtime/shared_library.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace Host {

SOptions ParseOptions(int argumentCount, char** arguments)
{
    std::vector<std::string> profiles;
    for (const SAdapterProfile& profile : AdapterProfiles()) {
        profiles.emplace_back(profile.Name);
    }
    SOptions options{.Driver = DefaultDriverPath().string(), .Adapters = profiles};

    CLI::App app("Loads the display driver and plays the Direct3D runtime and the kernel-mode driver around it. "
                 "Without a command it describes the adapters.");
    app.add_option("--driver", options.Driver, "The driver library to load")->capture_default_str();
    app.add_option("--adapter", options.Adapters, "The adapters to describe; all by default")
        ->check(CLI::IsMember(profiles));
    app.add_option("--generation", options.Generation, "The graphics processor to render on")
        ->check(CLI::IsMember(profiles))
        ->capture_default_str();

    CLI::App* scene = app.add_subcommand("scene", "Renders a scene, reads it back and tells what the driver did");
    scene->add_option("name", options.Scene, "The scene");
    scene->add_flag("--list", options.ListScenes, "Prints the names of the scenes");
    scene->add_option("--interface", options.Interface, "The interface of the device")
        ->check(CLI::IsMember({"10.0", "10.1", "11"}))
        ->capture_default_str();
    scene->add_option("--out", options.Out, "Where to write the picture, as PNG");
    const auto addDeviceOption = [&](CLI::App* command) {
        command
            ->add_option("--device", options.Device,
                         "The kind of device the driver makes, through its setting; its own choice by default")
            ->check(CLI::IsMember({"pass-through", "switching"}));
    };
    addDeviceOption(scene);

    CLI::App* sheet = app.add_subcommand(
        "sheet", "Renders every scene on every generation through a pass-through and a switching device, and writes "
                 "the two pictures of each side by side, one row a scene, into one PNG");
    sheet->add_option("out", options.SheetOut, "The PNG to write")->required();

    CLI::App* shader = app.add_subcommand("shader", "Has the driver compile a shader, and runs it");
    shader->add_option("file", options.ShaderFile, "A compiled shader, its bare tokens, or assembly text")->required();
    shader->add_flag("--listing", options.Listing,
                     "Prints the kernel, or on the CPU path the CPU compiler's listing of each compile");
    shader->add_flag("--run", options.Run,
                     "Draws or dispatches once and prints output 0 of every vertex that the stage hands on (of each "
                     "output control point and the tessellation factors of a hull shader, of the pixel of a pixel "
                     "shader), or the words of a compute shader's u0");
    shader->add_option("--constants", options.ConstantsFile, "The bytes of constant buffer 0");
    shader->add_option("--words", options.ComputeWords, "The size in words of the buffer at a compute shader's u0")
        ->check(CLI::Range(1u, 1u << 20))
        ->capture_default_str();
    addDeviceOption(shader);
    app.require_subcommand(0, 1);

    try {
        app.parse(argumentCount, arguments);
    } catch (const CLI::CallForHelp& help) {
        std::exit(app.exit(help));
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "zoq-host: %s\n", error.what());
        std::exit(2);
    }
    if (scene->parsed()) {
        options.Command = HostCommand::Scene;
        if (options.Scene.empty() && !options.ListScenes) {
            std::fprintf(stderr, "zoq-host: scene needs a name; zoq-host scene --list names them\n");
            std::exit(2);
        }
    } else if (shader->parsed()) {
        options.Command = HostCommand::Shader;
    } else if (sheet->parsed()) {
        options.Command = HostCommand::Sheet;
    }
    return options;
}

} // namespace Host
