#pragma once

#include "orrin3d/compiler/analysis/dataflow/lanes.h"

namespace Orrin3D {

// Reads or writes a variable that stays outside the SSA form. To the passes an import is a definition of unknown
// content that cannot move, and an export is a use with a side effect; both become copies when the form is left.
class CSharedValueInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::SharedValue;
    enum class Direction : uint8_t { Import, Export };

    CSharedValueInstruction(CLIRContext& context, Direction direction, ValueKind kind, ValueNumber shared);

    bool IsImport() const { return OpcodeAs<Direction>() == Direction::Import; }
    std::string_view GetName() const override { return IsImport() ? "IMPORT" : "EXPORT"; }
    Status EmitEU(COrvCodeGeneratorContext&) const override { return Status::Failed; }

    const ValueKind Kind;
    const ValueNumber Shared;
};

// Gives imports and exports to two kinds of variable, so that renaming can treat each function alone and each channel
// as a thread of its own:
// - those that a function hands to another, at calls, entries and returns;
// - those that belong to the whole thread and pass through branches, such as the pixel mask, at every access. What the
//   then-part does to one of these, the else-part must see.
// Liveness must be current; it is not afterwards if anything was inserted, which the result tells.
//
// A function on a call cycle overwrites its own values, so no pass may carry one across a call in it.
bool IsolateCrossFunctionValues(COrvKernelFunctionList& kernel);

} // namespace Orrin3D
