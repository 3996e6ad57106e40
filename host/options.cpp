#include "host/options.h"

#include "host/kernel/profiles.h"
#include "host/runtime/shared_library.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace Host {
namespace {

// Up to five unsigned numbers, separated by commas; those left out are 0.
std::optional<std::array<uint32_t, 5>> InstanceFields(const std::string& text)
{
    std::array<uint32_t, 5> fields = {};
    size_t field = 0;
    for (size_t begin = 0; begin <= text.size(); ++field) {
        const size_t end = std::min(text.find(',', begin), text.size());
        const std::string_view digits = std::string_view(text).substr(begin, end - begin);
        if (field == fields.size()) {
            return std::nullopt;
        }
        const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fields[field]);
        if (digits.empty() || error != std::errc() || last != digits.data() + digits.size()) {
            return std::nullopt;
        }
        begin = end + 1;
    }
    return fields;
}

} // namespace

SOptions ParseOptions(int argumentCount, char** arguments)
{
    std::vector<std::string> profiles;
    for (const SAdapterProfile& profile : AdapterProfiles()) {
        profiles.emplace_back(profile.Name);
    }
    SOptions options{.Driver = DefaultDriverPath().string(), .Adapters = profiles};
    std::vector<std::string> instances;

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
    shader
        ->add_option("--constants", options.ConstantsFiles,
                     "The bytes of constant buffer 0; given again, of buffers 1, 2, ... in order")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    shader
        ->add_option("--instance", instances,
                     "A class instance for a shader that calls through interfaces, given once for each interface in "
                     "order: TABLE[,BUFFER,OFFSET,VIEW,SAMPLER], its function table and where its data lies, the "
                     "constant buffer and the offset in it, the first view and the first sampler (0 where left out)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    shader
        ->add_option("--words", options.ComputeWords,
                     "The size in words of a compute shader's buffers, all zeros: u0, which is read back (raw "
                     "unless declared structured), and every other raw or structured view that it declares, bound as "
                     "declared")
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
        for (const std::string& instance : instances) {
            const std::optional<std::array<uint32_t, 5>> fields = InstanceFields(instance);
            if (!fields) {
                std::fprintf(stderr, "zoq-host: --instance %s is not TABLE[,BUFFER,OFFSET,VIEW,SAMPLER]\n",
                             instance.c_str());
                std::exit(2);
            }
            options.Instances.push_back(*fields);
        }
    } else if (sheet->parsed()) {
        options.Command = HostCommand::Sheet;
    }
    return options;
}

} // namespace Host
