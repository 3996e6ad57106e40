/*
 * Defines how a vertex lies in its URB entry and emits the code that fills the entry's header. A
 * scan of the declared outputs finds those with a system value that the header repeats, and
 * EmitVertexHeader then copies them to their fixed places. The layout functions give the entry's
 * size to the stage that writes it and to the one that reads it, through one shared rule.
 * SplitVertexEntry finally cuts the finished list of values into messages. The scan has to succeed
 * before the header is emitted, since it is what bounds the number of distances.
 */
#include "orrin3d/compiler/decomposer/stages/vertex_entry.h"

#include "orrin3d/compiler/decomposer/stages/parallel_registers.h"
#include "orrin3d/compiler/lir/parallel/alu.h"
#include "orrin3d/compiler/lir/parallel/vertex_urb_write.h"

#include <bit>

namespace Orrin3D {
namespace {

constexpr uint32_t kExecWidth = 8;
// Two header registers of four components, from kDistances up to kMaxHeaderSize.
constexpr uint32_t kMaxDistances = 8;

// Packs the distances; those of one output that go into one register share a move.
void EmitDistanceOutputs(COrvLIRInstructionList& list, std::span<const SOutputComponent> distances, ValueNumber first,
                         const std::function<ValueNumber(uint32_t)>& outputValue)
{
    // Each pass emits one move, and the inner loop advances the slot at least once. Take distances
    // in x, y, z of output 2 and x, y of output 3. The first move writes xyz from output 2. The
    // second writes w from x of output 3, and the run stops there because the register is full.
    // The third writes x of the next register from y of output 3.
    for (uint32_t slot = 0; slot < distances.size();) {
        const uint32_t number = distances[slot].Register;
        const ValueNumber packed = first + slot / kComponentCount;
        // Components outside the mask keep their own index; the move does not write them.
        std::array<uint32_t, kComponentCount> selects = {0, 1, 2, 3};
        ComponentMask mask = 0;
        do {
            mask |= 1u << slot % kComponentCount;
            // The bounds test comes before the lookup, as the slot has just moved on.
            selects[slot % kComponentCount] = distances[slot].Component;
        } while (++slot < distances.size() && distances[slot].Register == number && slot % kComponentCount != 0);
        EmitMaskedMove(list, kExecWidth, packed, mask, outputValue(number),
                       {selects[0], selects[1], selects[2], selects[3]});
    }
}

// Into y of the flags: the index, at least 0 and at most the greatest.
void EmitClampedArrayIndex(COrvLIRInstructionList& list, ValueNumber flags, ValueNumber output, uint32_t component)
{
    // Both steps write y of the flags, and the second reads what the first left there. An index of
    // -3 becomes 0, and 5000 becomes 2047.
    const auto bound = [&](ParallelOp opcode, ValueNumber from, uint32_t fromComponent, uint32_t literal) {
        auto& alu = list.Append(CreateCPALUInstruction(list.GetContext(), opcode, kExecWidth));
        alu.SetDestination(0, flags);
        alu.Destination().WriteMask = kMaskY;
        alu.SetSource(0, from);
        alu.Source(0).Swizzle = SILSwizzle::Replicate(fromComponent);
        alu.SetSourceLiteral(1, literal);
    };
    bound(ParallelOp::IMAX, output, component, 0);
    bound(ParallelOp::IMIN, flags, 1, SVertexEntryLayout::kMaxArrayIndex);
}

} // namespace

namespace {

// The producer and the consumers of an entry agree on it through this.
SVertexEntryLayout LayoutOf(bool hasDistances, uint32_t registerCount)
{
    // A single distance already brings both distance registers, so the header has either two or
    // four registers. With distances and three outputs the entry has 7 registers, which is 4
    // pairs.
    return {hasDistances ? SVertexEntryLayout::kMaxHeaderSize : SVertexEntryLayout::kDistances, registerCount};
}

} // namespace

SVertexEntryLayout GetVertexEntryLayout(const SShaderDeclarations& declarations)
{
    return LayoutOf(declarations.WritesClipOrCullDistance, declarations.Outputs.GetDeclaredCount());
}

SVertexEntryLayout GetInputVertexLayout(const CShaderInputDecl& inputs)
{
    return LayoutOf(inputs.HasSystemValue(SystemValue::ClipDistance) ||
                        inputs.HasSystemValue(SystemValue::CullDistance),
                    inputs.GetDeclaredCount());
}

Status ScanVertexOutputs(const CShaderOutputDecl& outputs, SVertexHeaderOutputs& found)
{
    found = {};
    for (const uint32_t number : outputs) {
        const SShaderRegisterDeclType& output = outputs[number];
        // A position counts only if one register holds all four components; if several do, the
        // last one is kept.
        if (output.ComponentsOf(SystemValue::Position) == kMaskXYZW) {
            found.Position = number;
        }
        const auto find = [&](SystemValue value, std::optional<SOutputComponent>& place) {
            if (const ComponentMask components = output.ComponentsOf(value)) {
                // Takes the lowest component that carries the value: a mask of 0b0100 gives
                // component 2. Without such a component the place stays empty.
                place = {number, static_cast<uint32_t>(std::countr_zero(components))};
            }
        };
        find(SystemValue::PointSize, found.PointSize);
        find(SystemValue::RenderTargetArrayIndex, found.ArrayIndex);
        find(SystemValue::ViewportIndex, found.ViewportIndex);
        const ComponentMask distances =
            output.ComponentsOf(SystemValue::ClipDistance) | output.ComponentsOf(SystemValue::CullDistance);
        // Clip and cull distances are packed as one sequence, ordered by register and then by
        // component.
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            if (HasComponent(distances, component)) {
                found.Distances.push_back({number, component});
            }
        }
    }
    // A ninth distance would go to header + 4, one past the four values set aside for the header.
    return found.Distances.size() <= kMaxDistances ? Status::Success : Status::Failed;
}

void EmitVertexHeader(COrvLIRInstructionList& list, const SVertexEntryLayout& layout,
                      const SVertexHeaderOutputs& outputs, ValueNumber header,
                      const std::function<ValueNumber(uint32_t)>& outputValue)
{
    // The steps below write single components, and only for outputs that exist. Zeroing first
    // gives the rest a defined value, such as array index 0.
    for (uint32_t i = 0; i < layout.HeaderSize; ++i) {
        EmitLiteralMove(list, kExecWidth, header + i, 0);
    }
    if (outputs.Position) {
        EmitRegisterCopy(list, kExecWidth, header + SVertexEntryLayout::kPosition, outputValue(*outputs.Position));
    }
    if (outputs.PointSize) {
        // Replicating the chosen component brings it to w, whichever component the shader wrote it
        // in.
        EmitMaskedMove(list, kExecWidth, header + SVertexEntryLayout::kFlags, kMaskW,
                       outputValue(outputs.PointSize->Register), SILSwizzle::Replicate(outputs.PointSize->Component));
    }
    if (outputs.ArrayIndex) {
        EmitClampedArrayIndex(list, header + SVertexEntryLayout::kFlags, outputValue(outputs.ArrayIndex->Register),
                              outputs.ArrayIndex->Component);
    }
    if (outputs.ViewportIndex) {
        EmitMaskedMove(list, kExecWidth, header + SVertexEntryLayout::kFlags, kMaskZ,
                       outputValue(outputs.ViewportIndex->Register),
                       SILSwizzle::Replicate(outputs.ViewportIndex->Component));
    }
    EmitDistanceOutputs(list, outputs.Distances, header + SVertexEntryLayout::kDistances, outputValue);
}

// The offset of a message is where its first register lies in the entry, in pairs. Every message but the last is
// full, so that is always a whole pair.
std::vector<SVertexEntryWrite> SplitVertexEntry(std::span<const ValueNumber> entry)
{
    // The messages are views into the caller's values, which have to outlive them. An empty entry
    // gives no message, and so none that is marked last.
    std::vector<SVertexEntryWrite> writes;
    for (uint32_t first = 0; first < entry.size(); first += COrvVSWriteURBInstruction::kMaxOutputs) {
        const size_t count = std::min<size_t>(entry.size() - first, COrvVSWriteURBInstruction::kMaxOutputs);
        writes.push_back({entry.subspan(first, count), first / 2, first + count == entry.size()});
    }
    return writes;
}

} // namespace Orrin3D
