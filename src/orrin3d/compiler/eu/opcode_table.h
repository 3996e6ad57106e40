#pragma once

#include "orrin3d/compiler/eu/instruction.h"

namespace Orrin3D {

// Opcodes of one class are written alike.
enum class EUOpcodeClass : uint8_t {
    OneSource,
    TwoSourcesWithCondition,
    TwoSources,
    Send,
    Jump,
    Bare,
    Wait,
    CountedFlow, // the jump count lies over the destination
    LoopExit,
    Call,
    Return,
    Math,
    ThreeSource,
    StructuredFlow,
    Branch,
};

struct SEUOpcodeInfo {
    const char* Mnemonic = nullptr; // null for a number that the generation does not use
    EUOpcodeClass Class = EUOpcodeClass::Bare;
    uint8_t SourceCount = 0;
    bool HasDestination = false;

    bool IsFlowControl() const;
};

const SEUOpcodeInfo& GetOpcodeInfo(Platform::Generation generation, EUOpcode opcode);

} // namespace Orrin3D
