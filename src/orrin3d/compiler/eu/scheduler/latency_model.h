#pragma once

#include "orrin3d/compiler/eu/instruction.h"

#include <array>

namespace Orrin3D::ISAScheduler {

// What a dependence goes through. None stands for barriers, memory and the URB.
enum class RegisterKind : uint8_t { General, Message, Accumulator, Flag, OtherArchitecture, None };

enum class DependenceType : uint8_t { Barrier, ReadAfterWrite, WriteAfterRead, WriteAfterWrite };

// Estimates in cycles.
struct SLatencyModel {
    uint32_t IssueCycles;      // for every eight channels
    uint32_t BundleDependence; // of an accumulator's reader that also waits for a register of its bundle
    uint32_t Default;
    uint32_t LeastSend;
    uint32_t ReadBeforeWrite;
    uint32_t SendReadBeforeWrite;
    std::array<uint32_t, 6> Result; // by register kind
    std::array<uint32_t, 16> Send;  // by shared function
};

const SLatencyModel& GetLatencyModel(Platform::Generation generation);

} // namespace Orrin3D::ISAScheduler
