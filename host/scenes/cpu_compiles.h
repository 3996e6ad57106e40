// What the CPU compiler made of the shaders that the driver compiled for its software pipeline: read from the dump
// that the driver writes for its developers, switched on for as long as this lives, into a folder of its own.
#pragma once

#include "host/shader/shader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Host {

// The driver reads the switch when it makes its compilers, so this comes before the system.
class CCpuCompiles {
public:
    CCpuCompiles();
    ~CCpuCompiles();
    CCpuCompiles(const CCpuCompiles&) = delete;
    CCpuCompiles& operator=(const CCpuCompiles&) = delete;

    struct SCompile {
        uint32_t Serial = 0;
        std::string Listing;               // the compiler's own: the form and width, then the program it parsed
        std::optional<uint64_t> CodeBytes; // none when the compile made no code
    };
    // The compiles of the stage, in the order they ran.
    std::vector<SCompile> Compiles(Shader::Stage stage) const;

private:
    std::filesystem::path m_Folder;
};

} // namespace Host
