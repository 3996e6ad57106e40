// The messages that are decoded here and carried out by the fixed functions.

#include "host/gpu/floats.h"
#include "host/gpu/messages/receivers.h"

namespace Host::Gpu {
namespace {

// The values are the low three bits of the message control. Their order matters: WriteRenderTarget
// tests for sixteen lanes with "<= Replicated" and for invalid kinds with "> Simd8".
enum class TargetWriteKind : uint32_t { Simd16, Replicated, DualSourceLow, DualSourceHigh, Simd8, Image };
enum class InterpolationKind : uint32_t { SharedOffset, Sample, Centroid, OffsetPerLane };

IFixedFunctions& StageOf(const SEnvironment& environment)
{
    return Present(environment.FixedFunctions, "fixed functions");
}

// Returns the number of header registers.
uint32_t ReadTargetHeader(const SMessage& message, SRenderTargetWrite& write)
{
    if (!message.HasHeader()) {
        // Without a header the pixels that write are the channels that the send runs on.
        write.PixelMask = static_cast<uint32_t>(message.EnabledLanes & LowMask(write.LaneCount));
        return 0;
    }
    // The mask in the header covers sixteen pixels, so only the place within a group of sixteen
    // counts. A write with FirstLane 24 and eight lanes takes bits 8 to 15.
    const uint32_t firstPixel = write.FirstLane % 16;
    write.PixelMask = message.In(1, 7).Field(firstPixel, firstPixel + write.LaneCount - 1).Require("the pixel mask");
    // The shorter forms send the thread's first register unchanged.
    if (!write.IsReplicated && !write.HasSecondColor) {
        write.HasSource0Alpha = message.In(0, 0).Field(11, 11).Require("the header") != 0;
        write.TargetIndex = message.In(0, 2).Field(0, 2).Require("the render-target index");
    }
    // ReadPixel starts at this register, and the length check counts it too.
    return 2;
}

// The descriptor does not tell whether coverage and depth are present; the length does.
void InferOptionalParts(uint32_t spareRegisters, bool kernelWritesCoverage, SRenderTargetWrite& write)
{
    // Depth takes one register for eight lanes and two for sixteen, while coverage takes one
    // register in both cases.
    const uint32_t depthRegisters = write.LaneCount / kRegisterDwords;
    // With sixteen lanes an odd count means coverage: 1 is coverage, 2 is depth and 3 is both.
    // With eight lanes 2 is both, but 1 could be either, so the kernel's own declaration decides.
    write.HasCoverage = depthRegisters == 2 ? spareRegisters % 2 == 1
                                            : spareRegisters == 2 || (spareRegisters == 1 && kernelWritesCoverage);
    const uint32_t rest = spareRegisters - (write.HasCoverage ? 1 : 0);
    write.HasDepth = rest != 0;
    // Whatever coverage does not account for must be exactly one depth operand. Five spare
    // registers at sixteen lanes leave 4 where 2 are needed, and fail. A replicated write cannot
    // carry depth at all.
    if (write.HasDepth && (rest != depthRegisters || write.IsReplicated)) {
        Fail("the render-target write has a wrong length");
    }
}

// Reads one lane's operands in the order of the message: source 0 alpha, coverage, color, second
// color, depth. The register is a copy, so each lane starts again at the first operand, and a part
// that is absent must not advance it.
void ReadPixel(const SMessage& message, uint32_t reg, uint32_t lane, SRenderTargetWrite& write)
{
    const auto next = [&] {
        const SValue value = message.In(reg, lane);
        // With sixteen lanes an operand fills two registers, and lanes 8 to 15 are read from the
        // second one.
        reg += write.LaneCount / kRegisterDwords;
        return value;
    };
    SRenderTargetWrite::SPixel& pixel = write.Pixels[lane];
    if (write.HasSource0Alpha) {
        pixel.Source0Alpha = next();
    }
    if (write.HasCoverage) {
        // Coverage is packed as one 16-bit word per pixel, sixteen to a register. FirstLane 8 and
        // lane 3 give word 11, which is the upper half of dword 5.
        const uint32_t word = write.FirstLane % 16 + lane;
        pixel.Coverage = message.In(reg++, word / 2).Field(16 * (word % 2), 16 * (word % 2) + 15);
    }
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // A replicated write has a single color in the first four dwords of one register, which
        // all lanes share.
        pixel.Color[channel] = write.IsReplicated ? message.In(reg, channel) : next();
    }
    if (write.HasSecondColor) {
        std::ranges::generate(pixel.SecondColor, next);
    }
    if (write.HasDepth) {
        pixel.Depth = next();
    }
}

} // namespace

void WriteRenderTarget(const SEnvironment& environment, SMessage& message)
{
    using enum TargetWriteKind;
    const uint32_t control = ControlOf(environment, message);
    const auto kind = static_cast<TargetWriteKind>(Bits(control, 0, 2));
    // On other generations this kind is caught by the check below, because it is greater than
    // Simd8.
    if (kind == Image && environment.IsWelk()) {
        WriteImage(environment, message);
        return;
    }
    if (kind > Simd8 || message.ResponseLength() != 0) {
        Fail("a render-target write with control %u, or with a response", control);
    }

    SRenderTargetWrite write;
    write.BindingIndex = BindingIndexOf(message);
    write.IsReplicated = kind == Replicated;
    write.HasSecondColor = kind == DualSourceLow || kind == DualSourceHigh;
    write.IsLastTarget = Bit(control, 4);
    write.LaneCount = kind <= Replicated ? 16 : 8;
    // The two parts add up: the high half of a dual-source write in the upper sixteen lanes starts
    // at lane 24.
    write.FirstLane = (Bit(control, 3) ? 16 : 0) + (kind == DualSourceHigh ? 8 : 0);
    const uint32_t header = ReadTargetHeader(message, write);

    const uint32_t values = (write.HasSecondColor ? 8 : 4) + (write.HasSource0Alpha ? 1 : 0);
    // Sixteen lanes with a header and source 0 alpha need 2 + 5 * 16 / 8 = 12 registers. A message
    // of 15 then has 3 to spare, which are coverage and depth.
    const uint32_t required = header + (write.IsReplicated ? 1 : values * write.LaneCount / kRegisterDwords);
    IFixedFunctions& stage = StageOf(environment);
    // A message that is too short wraps this difference to a huge number, which InferOptionalParts
    // rejects as a wrong length.
    InferOptionalParts(message.Length() - required, stage.KernelWritesCoverage(), write);
    // Lanes outside the pixel mask are copied as well, and the stage gets the mask along with
    // them.
    for (uint32_t lane = 0; lane < write.LaneCount; ++lane) {
        ReadPixel(message, header, lane, write);
    }
    stage.WriteRenderTarget(write);
}

void WriteStreamedVertex(const SEnvironment& environment, SMessage& message)
{
    constexpr uint32_t kIndexDword = 5;
    // Bit 17 asks for an acknowledgement and so for one response register. ReceiveDataPortMessage
    // fills it after this function returns.
    message.ExpectLengths(1, Bits(message.Descriptor, 17, 17));
    StageOf(environment)
        .WriteStreamedVertex({BindingIndexOf(message),
                              ControlOf(environment, message),
                              message.In(0, kIndexDword),
                              {message.In(0, 0), message.In(0, 1), message.In(0, 2), message.In(0, 3)}});
}

// The response has a register of each barycentric coordinate for every eight lanes, as the thread's payload has.
void InterpolatePixels(const SEnvironment& environment, SMessage& message)
{
    using Where = SInterpolation::Where;
    const uint32_t descriptor = message.Descriptor;
    const auto kind = static_cast<InterpolationKind>(Bits(descriptor, 12, 13));
    const uint32_t registers = Bit(descriptor, 16) ? 2 : 1;
    const bool perLane = kind == InterpolationKind::OffsetPerLane;
    // Only per-lane offsets need operands, all x before all y. For sixteen lanes x is in registers
    // 0 and 1 and y in 2 and 3; the other kinds send one register whose content is not read.
    message.ExpectLengths(perLane ? 2 * registers : 1, 2 * registers);

    SInterpolation request;
    request.At = kind == InterpolationKind::Sample
                     ? Where::Sample
                     : (kind == InterpolationKind::Centroid ? Where::Centroid : Where::Offset);
    // These bits are also the y offset of the shared form. Both are filled in whatever the kind
    // is, and At tells which kind it was.
    request.Sample = Bits(descriptor, 4, 7);
    request.Perspective = !Bit(descriptor, 14);
    for (uint32_t lane = 0; lane < registers * kRegisterDwords; ++lane) {
        if (!message.IsEnabled(lane)) {
            continue;
        }
        const SValue x = (perLane ? message.In(0, lane) : SValue{descriptor}).Field(0, 3);
        const SValue y = (perLane ? message.In(registers, lane) : SValue{descriptor >> 4}).Field(0, 3);
        request.Lane = (Bit(descriptor, 11) ? 16 : 0) + lane;
        // Offsets are four-bit signed numbers from -8 to 7, so 0xF becomes -1.
        request.OffsetX = SignExtend(x.Bits, 4);
        request.OffsetY = SignExtend(y.Bits, 4);
        const std::array<float, 2> weights = StageOf(environment).Interpolate(request);
        for (uint32_t i = 0; i < weights.size(); ++i) {
            // Lane 11 gets its two weights in dword 3 of registers 2 and 3. A weight computed from
            // an offset that was not written is marked as unwritten too.
            message.Out(lane / kRegisterDwords * 2 + i, lane % kRegisterDwords,
                        x.IsWritten() && y.IsWritten() ? SValue{FloatBits(weights[i])} : kUnwritten);
        }
    }
}

} // namespace Host::Gpu
