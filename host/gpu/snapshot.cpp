/*
 * Gathers the state behind one draw or dispatch into a map from names to dwords, for comparison
 * between runs. TakeSnapshot starts the map with the work command itself, and the Add functions
 * each write their own entries into it. Held commands go in with their heap offsets masked out,
 * while AddStage and AddIndirectStates follow the offsets and copy what they find. A kernel
 * carries no length, so BoundKernels has KernelSize decode its instructions to find the end.
 */
#include "host/gpu/snapshot.h"

#include <algorithm>

#include "host/gpu/executor/instruction.h"
#include "host/gpu/pipeline/stage_state.h"

namespace Host::Gpu {
namespace {

using Dwords = std::vector<uint32_t>;

// The dwords of a command that hold heap offsets, as a bit each.
uint32_t OffsetDwords(Command kind, bool welk)
{
    // Folds the numbers into one mask: set(1, 3) is 0b1010.
    const auto set = [](auto... dwords) { return ((1u << dwords) | ...); };
    switch (kind) {
    case Command::VertexStage:
    case Command::DomainStage:
    case Command::GeometryStage:
        return set(1, 3);
    case Command::HullStage:
        return set(3, 4);
    case Command::PixelDispatch:
        return welk ? set(1, 3, 7, 8) : 0;
    case Command::PixelStage:
        return set(1, 3, 6, 7);
    case Command::MediaFrontEnd:
        return set(1);
    default:
        return 0;
    }
}

Dwords DwordsOf(std::span<const uint8_t> bytes)
{
    Dwords dwords(bytes.size() / 4);
    // Copied as bytes because the source need not be aligned to a dword.
    std::copy_n(bytes.data(), 4 * dwords.size(), reinterpret_cast<uint8_t*>(dwords.data()));
    return dwords;
}

// An allocation goes by its size, which is the same from run to run.
void AppendAddress(Dwords& dwords, const SAddress& address)
{
    // The contents behind the address are left out, so two buffers of equal size, offset and range
    // look the same here.
    dwords.insert(dwords.end(), {static_cast<uint32_t>(address.Allocation.Bytes.size()), address.Offset, address.Size});
}

void AddCommands(const CHeldState& state, bool compute, Snapshot& snapshot)
{
    state.ForEachCommand([&](Command kind, Stage, const SCommand& command) {
        // The contents that these stand for come from AddStage and the interface descriptor
        // instead.
        const bool isReplaced =
            kind == Command::Constants || kind == Command::PayloadLoad || kind == Command::DescriptorLoad;
        // A dispatch keeps MediaFrontEnd alone and a draw keeps everything else.
        if (isReplaced || (kind == Command::MediaFrontEnd) != compute) {
            return;
        }
        // The held command stays untouched, as the masking below works on this copy.
        Dwords& dwords = snapshot[command.Format->Name] = command.Dwords;
        for (uint32_t i = 0; i < dwords.size(); ++i) {
            // Only the low six bits of an offset dword survive, so 0x12345 becomes 0x05. The test
            // of i against 32 comes first because the mask has no bits for later dwords.
            dwords[i] = i < 32 && Bit(OffsetDwords(kind, state.IsWelk()), i) ? Bits(dwords[i], 0, 5) : dwords[i];
        }
        for (const SAddress& address : command.Addresses) {
            AppendAddress(dwords, address);
        }
    });
}

void AddBuffers(const CHeldState& state, Snapshot& snapshot)
{
    for (const auto& [slot, buffer] : state.VertexBuffers) {
        // The assignment yields the new entry itself, to which the address is then appended: six
        // dwords in all.
        AppendAddress(
            snapshot["vertex buffer " + std::to_string(slot)] = {buffer.Pitch, buffer.PerInstance, buffer.StepRate},
            buffer.Data);
    }
    for (size_t slot = 0; slot < state.StreamOutputBuffers.size(); ++slot) {
        const SStreamOutputBuffer& buffer = state.StreamOutputBuffers[slot];
        AppendAddress(snapshot["stream-output buffer " + std::to_string(slot)] = {buffer.Pitch}, buffer.Data);
    }
}

void AddIndirectStates(const CHeldState& state, Snapshot& snapshot)
{
    // Sizes are in bytes, so the 64 of the blend state become 16 dwords.
    const std::pair<Pointer, uint32_t> sizes[] = {
        {Pointer::Blend, 64},           {Pointer::DepthStencil, 12},
        {Pointer::ColorCalculator, 24}, {Pointer::ClipViewport, state.IsWelk() ? 16 : 64},
        {Pointer::SetupViewport, 32},   {Pointer::DepthRange, 8},
        {Pointer::Scissor, 8}};
    for (const auto& [pointer, size] : sizes) {
        // A pointer that was never set gives no entry, which keeps it distinct from one to zeroed
        // state.
        if (const auto offset = state.FindOffset(pointer)) {
            snapshot[NameOf(pointer)] = DwordsOf(state.DynamicState.At(*offset, size, NameOf(pointer)));
        }
    }
}

void AddStage(const CHeldState& state, Stage stage, Snapshot& snapshot)
{
    const SStageState decoded = DecodeStage(state, stage);
    const std::string name = NameOf(stage);
    // BoundKernels decodes the same stage again and keeps the order, so kernels[i] belongs to
    // decoded.Kernels[i].
    const auto kernels = BoundKernels(state, stage);
    for (size_t i = 0; i < kernels.size(); ++i) {
        const uint32_t width = decoded.Kernels[i].Width;
        // The width keeps a stage's kernels apart, as in "pixel kernel 16"; a width of 0 adds
        // nothing to the name.
        snapshot[name + " kernel" + (width != 0 ? " " + std::to_string(width) : "")] = DwordsOf(kernels[i]);
    }
    if (!decoded.Constants.empty()) {
        snapshot[name + " constants"] = DwordsOf(decoded.Constants);
    }
    if (decoded.SamplerTable) {
        // This dword is itself a heap offset, so it is zeroed to keep placement in the heap from
        // showing.
        constexpr size_t kBorderColorPointer = 2;
        (snapshot[name + " sampler 0"] =
             DwordsOf(state.DynamicState.At(*decoded.SamplerTable, 16, "a sampler")))[kBorderColorPointer] = 0;
    }
    const Dwords* table = decoded.BindingTable ? state.FindBindingTable(*decoded.BindingTable) : nullptr;
    for (size_t index = 0; table != nullptr && index < table->size(); ++index) {
        // Entries without a surface are skipped but still counted, so the name gives the slot in
        // the table.
        if (const SSurfaceRecord* surface = state.FindSurface((*table)[index])) {
            AppendAddress(snapshot[name + " binding " + std::to_string(index)] =
                              Dwords(surface->State.begin(), surface->State.end()),
                          surface->Data);
        }
    }
}

// Whether the branch has a second target. The others (endif, else, case and while) leave its field to whatever their
// encoding puts there: on Ryss that is a source's swizzle.
bool HasUpdateTarget(const SInstruction& instruction)
{
    constexpr Opcode kTwoTargets[] = {Opcode::If, Opcode::Break, Opcode::Cont, Opcode::Brc};
    return std::ranges::find(kTwoTargets, instruction.Operation) != std::end(kTwoTargets);
}

// Ends after the last instruction that ends the thread or returns and that no jump passes.
size_t KernelSize(Generation generation, std::span<const uint8_t> code)
{
    // The furthest jump target so far, in bytes from the kernel's start. Backward jumps never
    // raise it past code already decoded.
    int64_t furthest = 0;
    for (int64_t offset = 0;;) {
        const SInstruction instruction = DecodeInstruction(generation, code.subspan(static_cast<size_t>(offset)));
        if (instruction.ExecutedBy == Unit::Flow) {
            const int32_t update = HasUpdateTarget(instruction) ? instruction.UpdateBytes : 0;
            furthest = std::max(furthest, offset + std::max(instruction.JumpBytes, update));
        }
        const SOperand& descriptor = instruction.Sources[1];
        // Bit 31 of a send's descriptor ends the thread. It can be read here only from an
        // immediate, so a send with its descriptor in a register does not count as an end.
        const bool endsThread = instruction.ExecutedBy == Unit::Send && descriptor.Mode == Addressing::Immediate &&
                                Bit(descriptor.Immediate, 31);
        // Advanced before the test, so that the size includes the ending instruction.
        offset += instruction.Length;
        // A target equal to offset is still reachable, hence the strict comparison. With a jump
        // from 0 to 48, a return at 16 that ends at 32 does not stop the walk, but one from 48 to
        // 64 does, giving 64.
        if ((endsThread || instruction.Operation == Opcode::Ret) && offset > furthest) {
            return static_cast<size_t>(offset);
        }
    }
}

} // namespace

Snapshot TakeSnapshot(const CHeldState& state, const SCommand& work)
{
    const bool compute = work.Format->Kind == Command::Walker;
    Snapshot snapshot = {{work.Format->Name, work.Dwords}};
    AddCommands(state, compute, snapshot);
    if (compute) {
        const std::array<uint32_t, 8> descriptor = InterfaceDescriptor(state);
        // Dwords 2 and 3 keep only their low five bits, 0x1234 becoming 0x14, and dwords 0, 6 and
        // 7 are left out. AddStage supplies the kernel and tables themselves.
        snapshot["interface descriptor"] = {descriptor[1], Bits(descriptor[2], 0, 4), Bits(descriptor[3], 0, 4),
                                            descriptor[4], descriptor[5]};
        AddStage(state, Stage::Compute, snapshot);
        return snapshot;
    }
    AddBuffers(state, snapshot);
    AddIndirectStates(state, snapshot);
    for (const Stage stage : {Stage::Vertex, Stage::Hull, Stage::Domain, Stage::Geometry, Stage::Pixel}) {
        AddStage(state, stage, snapshot);
    }
    return snapshot;
}

std::vector<std::vector<uint8_t>> BoundKernels(const CHeldState& state, Stage stage)
{
    std::vector<std::vector<uint8_t>> kernels;
    for (const SKernelEntry& kernel : DecodeStage(state, stage).Kernels) {
        // Called for its check of the offset alone, since subspan makes none.
        state.Instructions.At(kernel.Offset, 0, "a kernel");
        const std::span<const uint8_t> code = state.Instructions.Bytes.subspan(kernel.Offset);
        // The bytes are copied, so the result does not depend on the state's lifetime.
        kernels.emplace_back(code.data(), code.data() + KernelSize(state.GetGeneration(), code));
    }
    return kernels;
}

} // namespace Host::Gpu
