/*
 * Turns the command line into an SOptions. CLI11 writes plain options straight into the structure,
 * while those made of comma-separated fields are first gathered as text and parsed once the
 * command is known. Small field parsers return nothing on malformed text, and ParseEach turns that
 * into a message and exit code 2. A caller therefore gets back only options that passed these
 * checks, as help and errors end the program here.
 */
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

// Up to `most` unsigned numbers, separated by commas; those left out are 0. Gives how many there were in `count`.
template <size_t most>
std::optional<std::array<uint32_t, most>> NumberFields(std::string_view text, size_t* count = nullptr)
{
    std::array<uint32_t, most> fields = {};
    size_t field = 0;
    // Runs up to and including the text's size, so that an empty text or a trailing comma yields
    // one more, empty field, which is refused below. For "1,2" begin goes 0, 2, 4 and the loop
    // ends with field at 2.
    for (size_t begin = 0; begin <= text.size(); ++field) {
        const size_t end = std::min(text.find(',', begin), text.size());
        const std::string_view digits = text.substr(begin, end - begin);
        // Checked before the number is stored, as one field too many would be written past the
        // array.
        if (field == fields.size()) {
            return std::nullopt;
        }
        // from_chars takes no sign, space or number above 32 bits here, and it stops at the first
        // character that is not a digit. Comparing last with the end refuses "12x", which would
        // otherwise pass as 12.
        const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fields[field]);
        if (digits.empty() || error != std::errc() || last != digits.data() + digits.size()) {
            return std::nullopt;
        }
        begin = end + 1;
    }
    if (count) {
        *count = field;
    }
    return fields;
}

std::optional<std::array<uint32_t, 5>> InstanceFields(const std::string& text)
{
    // One to five numbers will do: "3,1" becomes 3, 1, 0, 0, 0.
    return NumberFields<5>(text);
}

// SLOT,WIDTH,HEIGHT,LEVELS,FILE; the file's name may hold commas itself.
std::optional<SOptions::SViewOption> ViewFields(const std::string& text)
{
    constexpr size_t kNumbers = 4;
    size_t end = std::string::npos;
    // Finds the fourth comma, which parts the numbers from the file's name. In "0,4,4,1,a,b.raw"
    // it is at index 7, so the name is "a,b.raw".
    for (size_t comma = 0; comma < kNumbers; ++comma) {
        end = text.find(',', end == std::string::npos ? 0 : end + 1);
        if (end == std::string::npos) {
            return std::nullopt;
        }
    }
    size_t count = 0;
    const auto fields = NumberFields<kNumbers>(std::string_view(text).substr(0, end), &count);
    // An end + 1 equal to the text's size means that nothing follows the fourth comma, so the
    // file's name is missing.
    if (!fields || count != kNumbers || end + 1 == text.size()) {
        return std::nullopt;
    }
    return SOptions::SViewOption{(*fields)[0], (*fields)[1], (*fields)[2], (*fields)[3], text.substr(end + 1)};
}

// SLOT,wrap or SLOT,clamp.
std::optional<SOptions::SSamplerOption> SamplerFields(const std::string& text)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    const std::string_view mode = std::string_view(text).substr(comma + 1);
    // Allows a single number, so an empty slot is refused, as is anything but digits.
    const auto slot = NumberFields<1>(std::string_view(text).substr(0, comma));
    if (!slot || (mode != "wrap" && mode != "clamp")) {
        return std::nullopt;
    }
    return SOptions::SSamplerOption{(*slot)[0], mode == "wrap"};
}

// Ends the program with a complaint where one of the texts does not parse.
template <typename T>
std::vector<T> ParseEach(const std::vector<std::string>& texts, std::optional<T> (*parse)(const std::string&),
                         const char* option, const char* form)
{
    std::vector<T> parsed;
    for (const std::string& text : texts) {
        // The results keep the order of the command line, which for instances is the order of the
        // shader's interfaces.
        const std::optional<T> fields = parse(text);
        if (!fields) {
            std::fprintf(stderr, "zoq-host: %s %s is not %s\n", option, text.c_str(), form);
            std::exit(2);
        }
        parsed.push_back(*fields);
    }
    return parsed;
}

} // namespace

SOptions ParseOptions(int argumentCount, char** arguments)
{
    std::vector<std::string> profiles;
    for (const SAdapterProfile& profile : AdapterProfiles()) {
        profiles.emplace_back(profile.Name);
    }
    // The defaults must be in place before the options are registered: capture_default_str copies
    // them into the help text, and an option that is not given leaves them as they are.
    SOptions options{.Driver = DefaultDriverPath().string(), .Adapters = profiles};
    std::vector<std::string> instances;
    std::vector<std::string> views;
    std::vector<std::string> samplers;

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
    // Shared by the scene and shader commands; both write to the same field.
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
    // Each given as often as there are buffers, interfaces, views or samplers.
    const auto addRepeatable = [&](const char* name, std::vector<std::string>& values, const char* help) {
        // Each use takes exactly one value, and the uses add up. Without the limit, an option that
        // fills a vector would also swallow the arguments behind it, such as the shader's file.
        shader->add_option(name, values, help)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    addRepeatable("--constants", options.ConstantsFiles,
                  "The bytes of constant buffer 0; given again, of buffers 1, 2, ... in order");
    addRepeatable("--instance", instances,
                  "A class instance for a shader that calls through interfaces, given once for each interface in "
                  "order: TABLE[,BUFFER,OFFSET,VIEW,SAMPLER], its function table and where its data lies, the "
                  "constant buffer and the offset in it, the first view and the first sampler (0 where left out)");
    addRepeatable("--view", views,
                  "A view of a texture of two dimensions that the shader declares: SLOT,WIDTH,HEIGHT,LEVELS,FILE, "
                  "its texels in the file as 32-bit float RGBA, level 0 first, each row by row; repeatable");
    addRepeatable("--sampler", samplers,
                  "A sampler that the shader declares, taking the nearest texel of the nearest level: SLOT,wrap or "
                  "SLOT,clamp; repeatable");
    shader
        ->add_option("--words", options.ComputeWords,
                     "The size in words of a compute shader's views, all zeros: u0, which is read back (raw unless "
                     "declared otherwise), and every other view that it declares, bound as declared; a texture has "
                     "sides as equal as they can be and at least this many elements, each of one word")
        ->check(CLI::Range(1u, 1u << 20))
        ->capture_default_str();
    addDeviceOption(shader);
    // No command at all is allowed and leads to the description of the adapters; two at once are
    // an error.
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
        // The name cannot be marked as required, because --list works without one, so its absence
        // is checked by hand.
        if (options.Scene.empty() && !options.ListScenes) {
            std::fprintf(stderr, "zoq-host: scene needs a name; zoq-host scene --list names them\n");
            std::exit(2);
        }
    } else if (shader->parsed()) {
        options.Command = HostCommand::Shader;
        // Parsed only for the shader command, the one that registers these options.
        options.Instances = ParseEach(instances, InstanceFields, "--instance", "TABLE[,BUFFER,OFFSET,VIEW,SAMPLER]");
        options.Views = ParseEach(views, ViewFields, "--view", "SLOT,WIDTH,HEIGHT,LEVELS,FILE");
        options.Samplers = ParseEach(samplers, SamplerFields, "--sampler", "SLOT,wrap or SLOT,clamp");
    } else if (sheet->parsed()) {
        options.Command = HostCommand::Sheet;
    }
    return options;
}

} // namespace Host
