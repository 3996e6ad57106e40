#pragma once

#include "orrin3d/hardware/control_commands.h"

#include <array>

namespace Orrin3D {

// How the last-level cache is shared out, in kilobytes; the registers count it in units of eight.
struct SCacheConfiguration {
    uint32_t SharedLocalMemory = 0;
    uint32_t Urb = 0;
    uint32_t Data = 0;
    uint32_t ReadOnly = 0;
    uint32_t Instruction = 0;
    uint32_t Constant = 0;
    uint32_t Texture = 0;
};

// The partitions that Ryss can be given. The URB column is that of the largest part; smaller parts have half or a
// quarter of it.
inline constexpr std::array<SCacheConfiguration, 21> kCacheConfigurations = {{
    {0, 256, 128, 128, 0, 0, 0},    {0, 256, 32, 0, 64, 32, 128},  {0, 224, 64, 0, 64, 32, 128},
    {0, 224, 128, 0, 64, 32, 64},   {0, 224, 64, 0, 128, 32, 64},  {0, 224, 0, 0, 128, 32, 128},
    {0, 256, 0, 0, 128, 0, 128},    {0, 256, 0, 256, 0, 0, 0},     {0, 224, 32, 0, 96, 32, 128},
    {128, 128, 128, 128, 0, 0, 0},  {128, 128, 64, 0, 64, 64, 64}, {128, 128, 32, 0, 64, 32, 128},
    {128, 128, 32, 0, 128, 32, 64}, {0, 384, 0, 128, 0, 0, 0},     {0, 384, 64, 64, 0, 0, 0},
    {0, 256, 128, 128, 0, 0, 0},    {0, 256, 0, 256, 0, 0, 0},     {0, 224, 32, 256, 0, 0, 0},
    {256, 128, 0, 128, 0, 0, 0},    {256, 64, 64, 128, 0, 0, 0},   {256, 64, 128, 64, 0, 0, 0},
}};

// The configurations that the pipelines run with; the second of each pair on the smallest parts.
inline constexpr uint32_t kRenderCacheConfiguration = 1;
inline constexpr uint32_t kSmallestPartRenderCacheConfiguration = 15;
inline constexpr uint32_t kComputeCacheConfiguration = 9;
inline constexpr uint32_t kSmallestPartComputeCacheConfiguration = 18;

using CacheConfigurationCommands = std::array<RegisterLoadImmediateCommand, 3>;

namespace CacheRegister {
inline constexpr uint32_t kQueueDefaults = 0x00730000;
inline constexpr SField DataUncached = Bit(0, 24);

inline constexpr SField Data = Bits(0, 26, 21);
inline constexpr SField ReadOnly = Bits(0, 19, 14);
inline constexpr SField UrbLowBandwidth = Bit(0, 7);
inline constexpr SField Urb = Bits(0, 6, 1);
inline constexpr SField SharedLocalMemory = Bit(0, 0);

inline constexpr SField Texture = Bits(0, 20, 15);
inline constexpr SField Constant = Bits(0, 13, 8);
inline constexpr SField Instruction = Bits(0, 6, 1);

inline constexpr uint32_t kKilobytesPerUnit = 8;
} // namespace CacheRegister

// The three register writes that put a configuration in place.
constexpr CacheConfigurationCommands MakeCacheConfigurationCommands(const SCacheConfiguration& configuration)
{
    using namespace CacheRegister;
    const auto units = [](uint32_t kilobytes) { return kilobytes / kKilobytesPerUnit; };
    const bool sharedMemory = configuration.SharedLocalMemory != 0;
    return {
        RegisterLoadImmediateCommand(Register::CacheQueueControl,
                                     kQueueDefaults | DataUncached.Place(configuration.Data == 0)),
        RegisterLoadImmediateCommand(Register::CachePartition0, Data.Place(units(configuration.Data)) |
                                                                    ReadOnly.Place(units(configuration.ReadOnly)) |
                                                                    Urb.Place(units(configuration.Urb)) |
                                                                    UrbLowBandwidth.Place(sharedMemory) |
                                                                    SharedLocalMemory.Place(sharedMemory)),
        RegisterLoadImmediateCommand(Register::CachePartition1,
                                     Texture.Place(units(configuration.Texture)) |
                                         Constant.Place(units(configuration.Constant)) |
                                         Instruction.Place(units(configuration.Instruction))),
    };
}

} // namespace Orrin3D
