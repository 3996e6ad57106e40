/*
 * Finds the scattered constant loads of one block and appends a reference for each, with the
 * buffer, offset and channel that it reads. An indexed load also needs the value behind its index:
 * the index's definer is looked up in the def-use table and must be a scaling by four, and the
 * scaled value is then followed back through copies. Loads whose indices were scaled separately
 * from one value thus carry the same number. An indexed load whose index has another form is
 * skipped.
 */
#include "orrin3d/compiler/analysis/loads/constant_load_references.h"

#include "orrin3d/compiler/analysis/graph/basic_block.h"
#include "orrin3d/compiler/lir/common/data_movement.h"
#include "orrin3d/compiler/lir/records/ssa_mapping_table.h"
#include "orrin3d/compiler/lir/serial/opcode.h"

namespace Orrin3D {

namespace {

constexpr uint32_t kDirectLoad = 0;
constexpr uint32_t kIndexedLoad = 1;
constexpr uint32_t kElementScale = 4; // bytes of a dword
constexpr uint32_t kElementShift = 2;
// Only the low five bits of a shift count take effect, so a literal of 34 counts as 2.
constexpr uint32_t kShiftBits = 31;

// The last destination that is no payload block or work space.
const SLIRDestination* FindLastResult(const COrvLIRInstruction& instruction)
{
    // The test comes before the decrement, so the unsigned counter ends without wrapping inside
    // the loop, and an instruction without destinations gives null.
    for (uint32_t i = instruction.GetDestinationCount(); i-- > 0;) {
        if (!instruction.IsFixedDestination(i)) {
            return &instruction.Destination(i);
        }
    }
    return nullptr;
}

// Whether the instruction scales its first source by a dword's size.
bool ScalesByElement(const COrvLIRInstruction& instruction)
{
    if (instruction.GetKind() != LIRKind::SerialALU || !instruction.IsSourceLiteral(1)) {
        return false;
    }
    const uint32_t literal = instruction.GetLiteral(1);
    if (instruction.Is(SerialOp::SHL)) {
        return (literal & kShiftBits) == kElementShift;
    }
    return (instruction.Is(SerialOp::IMUL) || instruction.Is(SerialOp::UMUL)) && literal == kElementScale;
}

// The value that the index of an indexed load counts in elements, if it is one.
std::optional<ValueNumber> FindElementIndex(const COrvCommonDataMovementInstruction& load,
                                            const COrvSSAMappingTable& table)
{
    const SLIRSource& index = load.Source(load.GetAddressSource());
    const COrvLIRInstruction* scale = index.IsEmpty() ? nullptr : table.GetDefiningInstruction(index.Value());
    const SLIRDestination* result = scale ? FindLastResult(*scale) : nullptr;
    // The definer was looked up by the first value of the index alone. Comparing the whole lists
    // makes sure that the entire index comes from this one scaling.
    if (!scale || !ScalesByElement(*scale) || !result || result->Values != index.Values || scale->Source().IsEmpty()) {
        return std::nullopt;
    }
    ValueNumber value = scale->Source().Value();
    for (const COrvLIRInstruction* copy = table.GetDefiningInstruction(value);
         copy && copy->Is(DataMovementOp::COPYREG) && !copy->Source().IsEmpty();
         copy = table.GetDefiningInstruction(value)) {
        value = copy->Source().Value();
    }
    return value;
}

} // namespace

void CollectConstantLoadReferences(COrvLIRBasicBlock& block, const COrvSSAMappingTable& table,
                                   std::vector<SConstantLoadReference>& references)
{
    for (COrvLIRInstruction& instruction : block.Instructions) {
        const auto* load = instruction.As<COrvCommonDataMovementInstruction>();
        const bool isDirect = instruction.Is(DataMovementOp::LOADSCATTEREDCONSTANT_I);
        if (!load || (!isDirect && !instruction.Is(DataMovementOp::LOADSCATTEREDCONSTANT)) ||
            load->HasAlternateEmission()) {
            continue;
        }
        // A direct load gets an optional that holds kNoValue, which passes the test below; only an
        // indexed load without a recognised index yields an empty one.
        const std::optional<ValueNumber> index = isDirect ? kNoValue : FindElementIndex(*load, table);
        if (!index) {
            continue;
        }
        references.push_back({.Load = &instruction,
                              .ExecWidth = static_cast<uint8_t>(instruction.GetExecWidth()),
                              .Channel = static_cast<uint8_t>(load->Attributes().ConstantOffset),
                              .BufferIndex = load->Attributes().SurfaceIndex,
                              .Offset = instruction.GetLiteral(0),
                              .IndexValue = *index,
                              .LoadKind = isDirect ? kDirectLoad : kIndexedLoad});
    }
}

} // namespace Orrin3D
