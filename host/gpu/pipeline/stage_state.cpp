/*
 * Decodes the held commands into what a shader stage needs to start threads, and checks how the
 * URB is divided among the stages. DecodeStage picks the decoder for the stage and, for all but
 * compute, adds binding table, samplers and pushed constants once the stage proves enabled;
 * compute takes all of these from its interface descriptor and payload command. Welk and Ryss
 * place the same fields in different dwords, so most helpers branch on the generation.
 * CheckUrbPartition reads only enable bits, sizes and offsets, and shares EnablesThreads and
 * PushedRegisters with the full decoding so that both agree on which stages run and what they are
 * pushed.
 */
#include "host/gpu/pipeline/stage_state.h"

#include <bit>

#include "host/gpu/executor/instruction.h"
#include "host/gpu/fault.h"

namespace Host::Gpu {
namespace {

uint32_t KernelOffset(uint32_t word)
{
    // Kernels start at multiples of 64 bytes; the low six bits are no part of the offset, so
    // 0x1A47 gives 0x1A40.
    return Bits(word, 6, 31) << 6;
}

// Every stage keeps the size code and the base of its scratch space in one dword.
void DecodeScratch(uint32_t word, SStageState& stage)
{
    stage.ScratchCode = Bits(word, 0, 3);
    stage.ScratchBase = Bits(word, 10, 31) << 10;
}

// Vertex, hull, domain and geometry stage lay out these three dwords alike.
SStageState DecodeCommon(bool enabled, uint32_t kernel, uint32_t scratch, uint32_t read, uint32_t firstRegister,
                         bool statistics)
{
    SStageState stage;
    if (enabled) {
        // A stage that is switched off keeps an empty kernel list, though its other fields are
        // still filled in.
        stage.Kernels = {{KernelOffset(kernel), firstRegister}};
    }
    DecodeScratch(scratch, stage);
    stage.ReadOffset = Bits(read, 4, 9);
    stage.ReadLength = Bits(read, 11, 16);
    stage.HasStatistics = statistics;
    return stage;
}

// The first pointer is the 8-pixel kernel's, or that of the only kernel; else 32 has the second and 16 the third.
std::vector<SKernelEntry> PixelKernels(uint32_t enables, std::array<uint32_t, 3> pointers, uint32_t firstRegisters)
{
    // Indexed by width, 8, 16 and 32, and giving the pointer's place. With 8 and 16 enabled, the
    // 16-pixel kernel comes from pointer 2; with 16 alone, from pointer 0.
    constexpr uint32_t kSlots[] = {0, 2, 1};
    std::vector<SKernelEntry> kernels;
    for (uint32_t i = 0; i < 3; ++i) {
        if (Bit(enables, i)) {
            const uint32_t slot = std::has_single_bit(enables) ? 0 : kSlots[i];
            // The first registers lie in the opposite order to the pointers: slot 0 has bits 16 to
            // 22, slot 1 bits 8 to 14 and slot 2 bits 0 to 6. The kernels come out from narrowest
            // to widest.
            kernels.push_back(
                {KernelOffset(pointers[slot]), Bits(firstRegisters, 16 - 8 * slot, 22 - 8 * slot), 8u << i});
        }
    }
    if (kernels.empty()) {
        Fail("pixel threads are to be dispatched, but no width is enabled");
    }
    return kernels;
}

SStageState DecodePixel(const CHeldState& state)
{
    const SCommand& dispatch = state.Get(Command::PixelDispatch);
    // On Welk one command holds both halves, so `command` and `dispatch` are the same; on Ryss the
    // kernels are in the stage command, while the bits for dispatch and statistics are in the
    // other.
    const SCommand& command = state.IsWelk() ? dispatch : state.Get(Command::PixelStage);
    SStageState stage;
    DecodeScratch(command[3], stage);
    stage.HasStatistics = Bit(dispatch[state.IsWelk() ? 4 : 1], 31);
    if (state.IsWelk() && Bit(dispatch[5], 19)) {
        stage.Kernels = PixelKernels(Bits(command[5], 0, 2), {command[1], command[7], command[8]}, command[4]);
    } else if (!state.IsWelk() && Bit(dispatch[1], 29)) {
        stage.Kernels = PixelKernels(Bits(command[4], 0, 2), {command[1], command[6], command[7]}, command[5]);
    }
    return stage;
}

SStageState DecodeCompute(const CHeldState& state)
{
    const std::array<uint32_t, 8> descriptor = InterfaceDescriptor(state);
    SStageState stage;
    // Compute has no enable bit: whoever decodes it has threads to run. Their constants start at
    // register 1.
    stage.Kernels = {{KernelOffset(descriptor[0]), 1}};
    DecodeScratch(state.Get(Command::MediaFrontEnd)[1], stage);
    stage.ReadOffset = Bits(descriptor[4], 0, 15);
    stage.ReadLength = Bits(descriptor[4], 16, 31);
    stage.HasStatistics = true;
    const auto pointer = [](uint32_t word) {
        // An offset of 0 means that there is no table. The five bits below it are dropped, as
        // tables start at multiples of 32 bytes.
        return Bits(word, 5, 31) == 0 ? std::nullopt : std::optional(Bits(word, 5, 31) << 5);
    };
    stage.SamplerTable = pointer(descriptor[2]);
    stage.BindingTable = pointer(descriptor[3]);
    // Without a read length the payload command is not looked up at all, and Constants stays as it
    // was made.
    if (stage.ReadLength != 0) {
        const SCommand& load = state.Get(Command::PayloadLoad);
        stage.Constants = state.DynamicState.At(load[3], Bits(load[2], 0, 16), "the thread payload");
    }
    return stage;
}

// The command of a vertex, hull, domain or geometry stage, and the bit of it that dispatches the stage's threads.
bool EnablesThreads(const CHeldState& state, Stage stage, const SCommand& c)
{
    switch (stage) {
    case Stage::Hull:
        return Bit(c[2], 31);
    case Stage::Geometry:
        return state.IsWelk() ? Bit(c[6], 15) : Bit(c[5], 0);
    default:
        return Bit(c[5], 0);
    }
}

SStageState DecodeCommands(const CHeldState& state, Stage stage)
{
    if (stage == Stage::Pixel) {
        return DecodePixel(state);
    }
    if (stage == Stage::Vertex) {
        const SCommand& c = state.Get(Command::VertexStage);
        return DecodeCommon(EnablesThreads(state, stage, c), c[1], c[3], c[4], Bits(c[4], 20, 24), Bit(c[5], 10));
    }
    if (stage == Stage::Geometry) {
        const SCommand& c = state.Get(Command::GeometryStage);
        return DecodeCommon(EnablesThreads(state, stage, c), c[1], c[3], c[4], Bits(c[4], 0, 3), Bit(c[5], 10));
    }
    // Welk has no hull or domain stage. This must come before their commands are asked for, and
    // the empty state leaves them without kernels.
    if (state.IsWelk()) {
        return {};
    }
    if (stage == Stage::Hull) {
        const SCommand& c = state.Get(Command::HullStage);
        return DecodeCommon(EnablesThreads(state, stage, c), c[3], c[4], c[5], Bits(c[5], 19, 23), Bit(c[2], 29));
    }
    const SCommand& c = state.Get(Command::DomainStage);
    SStageState domain =
        DecodeCommon(EnablesThreads(state, stage, c), c[1], c[3], c[4], Bits(c[4], 20, 24), Bit(c[5], 10));
    // The domain stage's read length is one bit wider than the field that DecodeCommon reads: a
    // length of 64 sets only bit 17 and would come out there as 0.
    domain.ReadLength = Bits(c[4], 11, 17);
    return domain;
}

// The registers of constants that the stage's threads receive.
uint32_t PushedRegisters(const CHeldState& state, Stage stage)
{
    const SCommand& command = state.Get(Command::Constants, stage);
    if (state.IsWelk()) {
        // Welk stores the count less one, so 0 means one register and 31 means 32; only the
        // header's bit 12 can say that there are none. Ryss stores the count itself.
        return Bit(command[0], 12) ? Bits(command[1], 0, 4) + 1 : 0;
    }
    // On Ryss the pixel stage command has a switch of its own for pushed constants, which
    // overrides the count.
    return stage == Stage::Pixel && !Bit(state.Get(Command::PixelStage)[4], 11) ? 0 : Bits(command[1], 0, 15);
}

// The command of a vertex, hull, domain or geometry stage.
Command StageCommandOf(Stage stage)
{
    switch (stage) {
    case Stage::Hull:
        return Command::HullStage;
    case Stage::Domain:
        return Command::DomainStage;
    case Stage::Geometry:
        return Command::GeometryStage;
    default:
        return Command::VertexStage;
    }
}

// Ryss: whether the command of a vertex, hull, domain, geometry or pixel stage was sent and dispatches its threads.
bool RunsThreads(const CHeldState& state, Stage stage)
{
    if (stage == Stage::Pixel) {
        // Uses Find where the decoders use Get, so that a command that was never sent counts as a
        // stage that does not run.
        const SCommand* dispatch = state.Find(Command::PixelDispatch);
        return dispatch && Bit((*dispatch)[1], 29) && state.Find(Command::PixelStage);
    }
    const SCommand* command = state.Find(StageCommandOf(stage));
    return command && EnablesThreads(state, stage, *command);
}

std::span<const uint8_t> PushedConstants(const CHeldState& state, Stage stage)
{
    const SCommand& command = state.Get(Command::Constants, stage);
    const bool welk = state.IsWelk();
    // Welk marks the further buffers in use by header bits, Ryss by lengths other than 0. The
    // check comes before the early return below, so it holds even if buffer 0 pushes nothing.
    if (welk ? Bits(command[0], 13, 15) != 0 : (Bits(command[1], 16, 31) | command[2]) != 0) {
        Fail("%s constant buffers 1 to 3 have addresses that no tag resolves", NameOf(stage));
    }
    const uint32_t registers = PushedRegisters(state, stage);
    if (registers == 0) {
        return {};
    }
    const uint32_t bytes = registers * kRegisterBytes;
    // The allocation is counted in kilobytes: a size of 4 has room for 4096 bytes.
    if (!welk && bytes > 1024 * Bits(state.Get(Command::PushAllocation, stage)[1], 0, 4)) {
        Fail("the %s stage's push allocation is too small for %u bytes of constants", NameOf(stage), bytes);
    }
    // The offset is a multiple of 32. On Welk the five bits below it in the same dword are the
    // register count that PushedRegisters reads.
    return state.DynamicState.At(Bits(command[welk ? 1 : 3], 5, 31) << 5, bytes, "the pushed constants");
}

} // namespace

SStageState DecodeStage(const CHeldState& state, Stage stage)
{
    if (stage == Stage::Compute) {
        return DecodeCompute(state);
    }
    SStageState decoded = DecodeCommands(state, stage);
    // Only an enabled stage has its tables and constants looked up, so constants that
    // PushedConstants rejects do not stop a draw that leaves the stage off.
    if (decoded.IsEnabled()) {
        decoded.BindingTable = state.FindOffset(Pointer::BindingTable, stage);
        decoded.SamplerTable = state.FindOffset(Pointer::Samplers, stage);
        decoded.Constants = PushedConstants(state, stage);
    }
    return decoded;
}

uint32_t UrbEntryBytes(const CHeldState& state, Stage stage)
{
    uint32_t entries = 0;
    uint32_t bytes = 0;
    if (state.IsWelk()) {
        const SCommand& urb = state.Get(Command::WelkUrb);
        entries = stage == Stage::Vertex ? Bits(urb[1], 0, 15) : Bits(urb[2], 8, 17);
        // Sizes are stored less one, in units of 128 bytes on Welk and 64 on Ryss: a code of 1
        // means 256 bytes on the one and 128 on the other. On Welk every stage but the vertex
        // stage reads dword 2.
        bytes = 128 * (1 + (stage == Stage::Vertex ? Bits(urb[1], 16, 23) : Bits(urb[2], 0, 2)));
    } else {
        const uint32_t word = state.Get(Command::Urb, stage)[1];
        entries = Bits(word, 0, 15);
        bytes = 64 * (1 + Bits(word, 16, 24));
    }
    if (entries == 0) {
        Fail("the %s stage has no URB entries", NameOf(stage));
    }
    return bytes;
}

SUrbLayout CheckUrbPartition(const CHeldState& state, CRegisterFile& registers)
{
    constexpr uint32_t kCachePartition = 0xB020;
    constexpr uint32_t kCacheUnitBytes = 8 * 1024;
    constexpr uint32_t kChunkBytes = 8 * 1024;
    constexpr uint32_t kPushConstantBytes = 16 * 1024;
    SUrbLayout layout = {.Bytes = Bits(registers[kCachePartition], 1, 6) * kCacheUnitBytes};
    // Every draw checks this, also one whose work does not run, so nothing is decoded but the enable bits and sizes.
    for (const Stage stage : {Stage::Vertex, Stage::Hull, Stage::Domain, Stage::Geometry}) {
        // The vertex stage's entries are checked even if it dispatches no threads.
        if (stage != Stage::Vertex && !EnablesThreads(state, stage, state.Get(StageCommandOf(stage)))) {
            continue;
        }
        const uint32_t word = state.Get(Command::Urb, stage)[1];
        const uint64_t start = uint64_t{Bits(word, 25, 29)} * kChunkBytes;
        // `end` is exclusive. A start of 2, 704 entries and a size code of 1 give bytes 16384 to
        // 106496, as 704 * 128 = 90112. Starts of 0 and 1 fall into the 16 KB kept for pushed
        // constants and fail.
        const uint64_t end = start + uint64_t{Bits(word, 0, 15)} * 64 * (1 + Bits(word, 16, 24));
        if (start < kPushConstantBytes || end > layout.Bytes) {
            Fail("the %s stage's URB entries (bytes %llu to %llu) lie outside the URB's %u bytes behind the pushed "
                 "constants",
                 NameOf(stage), static_cast<unsigned long long>(start), static_cast<unsigned long long>(end),
                 layout.Bytes);
        }
        for (const SUrbArea& earlier : layout.Areas) {
            // Areas that merely touch do not overlap. Only entries are in the list at this point,
            // as the constants are added after this loop.
            if (start < earlier.End && earlier.First < end) {
                Fail("the %s stage's URB entries overlap those of an earlier stage", NameOf(stage));
            }
        }
        layout.Areas.push_back({std::string("the ") + NameOf(stage) + " stage's entries", start, end});
    }
    // Each stage's constants lie at the start of its allocation in the area at the bottom of the URB.
    constexpr uint32_t kKilobyte = 1024;
    for (const Stage stage : {Stage::Vertex, Stage::Hull, Stage::Domain, Stage::Geometry, Stage::Pixel}) {
        const SCommand* allocation = state.Find(Command::PushAllocation, stage);
        if (!allocation || !state.Find(Command::Constants, stage) || !RunsThreads(state, stage)) {
            continue;
        }
        if (const uint32_t bytes = PushedRegisters(state, stage) * kRegisterBytes; bytes != 0) {
            // Counted in kilobytes, unlike the entries' start, which is in chunks of 8 KB. The
            // area covers the bytes really pushed, not the whole allocation.
            const uint64_t start = uint64_t{Bits((*allocation)[1], 16, 19)} * kKilobyte;
            layout.Areas.push_back(
                {std::string("the ") + NameOf(stage) + " stage's pushed constants", start, start + bytes});
        }
    }
    return layout;
}

std::array<uint32_t, 8> InterfaceDescriptor(const CHeldState& state)
{
    const uint32_t offset = state.Get(Command::DescriptorLoad)[3];
    // An offset of 0 counts as no descriptor, so one cannot lie at the very start of the dynamic
    // state.
    if (offset == 0) {
        Fail("the pointer to the interface descriptor is 0");
    }
    return state.DynamicState.Load<std::array<uint32_t, 8>>(offset, "the interface descriptor");
}

} // namespace Host::Gpu
