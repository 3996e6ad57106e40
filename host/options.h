// The command line of zoq-host. The parser has a file to itself because it brings in the system's headers, which clash
// with the driver interface's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Host {

enum class HostCommand { Adapters, Scene, Shader, Sheet };

struct SOptions {
    HostCommand Command = HostCommand::Adapters;
    std::string Driver;
    std::vector<std::string> Adapters; // to describe
    std::string Generation = "ryss0";  // to render on
    std::string Device;                // "pass-through", "switching", or empty for the driver's choice

    // scene
    std::string Scene;
    bool ListScenes = false;
    std::string Interface = "11";
    std::string Out;

    // sheet
    std::string SheetOut;

    // shader
    std::string ShaderFile;
    bool Listing = false;
    bool Run = false;
    std::vector<std::string> ConstantsFiles; // of constant buffers 0, 1, ... in order
    uint32_t ComputeWords = 64;              // of a compute shader's u0
    // A class instance for each interface in order: its function table, and the constant buffer, the offset in it, the
    // first view and the first sampler of its data.
    std::vector<std::array<uint32_t, 5>> Instances;
    // Views of textures of two dimensions and float texels, and samplers of the nearest texel.
    struct SViewOption {
        uint32_t Slot = 0;
        uint32_t Width = 0;
        uint32_t Height = 0;
        uint32_t Levels = 0;
        std::string File; // of 32-bit float RGBA texels, level 0 first, each row by row
    };
    std::vector<SViewOption> Views;
    struct SSamplerOption {
        uint32_t Slot = 0;
        bool Wraps = false; // or clamps
    };
    std::vector<SSamplerOption> Samplers;
};

// Ends the program after printing the help, or a complaint in one line.
SOptions ParseOptions(int argumentCount, char** arguments);

} // namespace Host
