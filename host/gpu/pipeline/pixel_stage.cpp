/*
 * Turns the covered quads of one primitive into kernel threads and merges what those threads write
 * into the render targets. Shade makes lanes from the quads, tests them at once if the mode allows
 * it, and cuts them into threads. While a thread runs, its render-target writes are only queued;
 * afterwards each lane goes through kills, coverage, late tests and blending. The mode is decoded
 * once in the constructor and blenders are cached by target, so one object serves one fixed state.
 * The setup, depth range and attributes belong to the current Shade call, the lanes and queued
 * writes to the current thread.
 */
#include "host/gpu/pipeline/pixel_stage.h"

#include <bit>
#include <cmath>

#include "host/gpu/pipeline/attribute_setup.h"
#include "host/gpu/pipeline/fast_clear.h"

namespace Host::Gpu {
namespace {

// Ryss's early depth and stencil control; the fourth value is reserved.
enum class EarlyTest : uint32_t { WhenUnobservable, Never, Always, Reserved };

constexpr uint32_t kQuadLanes = 4;
constexpr uint32_t kHalfLanes = 16; // a payload describes this many pixels at a time
// The four quads of a half take dwords 2 to 5 of its payload register, which leaves dword 7 free
// for the pixel mask.
constexpr uint32_t kFirstQuadDword = 2;
constexpr uint32_t kPixelMaskDword = 7;

// Lanes count from the start of the thread, so a write with FirstLane 8 and LaneCount 8 covers
// lanes 8 to 15.
bool Covers(const SRenderTargetWrite& write, uint32_t lane)
{
    return lane >= write.FirstLane && lane < write.FirstLane + write.LaneCount;
}

} // namespace

CPixelStage::CPixelStage(SPipeline& pipeline, const CRasteriser& rasteriser)
    : CProgrammableStage(pipeline, Stage::Pixel), m_Rasteriser(rasteriser),
      m_DepthStencil(pipeline.State, rasteriser.SampleCount())
{
    // Runs in the body because it reads the sample count through m_Rasteriser, which has to be
    // bound first.
    DecodeMode();
}

void CPixelStage::DecodeMode()
{
    const SCommand& dispatch = m_Held.Get(Command::PixelDispatch);
    const bool welk = m_Held.IsWelk();
    const uint32_t stageWord = welk ? dispatch[5] : m_Held.Get(Command::PixelStage)[4];
    const uint32_t positionMode = welk ? Bits(dispatch[6], 16, 17) : Bits(dispatch[1], 17, 18);
    m_Mode.Barycentrics = welk ? Bits(dispatch[6], 10, 15) : Bits(dispatch[1], 11, 16);
    // The values 0 and 1 both give Centre, 2 gives Centroid and 3 gives Sample; the max keeps 0
    // from wrapping round in the subtraction.
    m_Mode.PositionAt = static_cast<Location>(std::max(positionMode, 1u) - 1);
    // The bit asks for one lane per pixel, hence the negation. With a single sample both kinds of
    // dispatch are the same, so the flag stays false.
    m_Mode.PerSample =
        IsEnabled() && m_Rasteriser.SampleCount() > 1 && !(welk ? Bit(dispatch[6], 0) : Bit(dispatch[2], 31));
    m_Mode.UsesDepth = Bit(dispatch[welk ? 5 : 1], 20);
    m_Mode.UsesW = welk ? Bit(dispatch[5], 8) : Bit(dispatch[1], 19);
    m_Mode.UsesCoverage = !welk && Bit(dispatch[1], 10);
    m_Mode.WritesDepth = welk ? Bit(dispatch[5], 21) : Bits(dispatch[1], 23, 24) != 0;
    m_Mode.WritesCoverage = Bit(stageWord, 9);
    m_Mode.FastClears = !welk && Bit(stageWord, 8);

    const bool kills = welk ? Bit(dispatch[5], 22) : Bit(dispatch[1], 25);
    // The Welk layout has no such control here, so its tests are early just when the kernel cannot
    // change their outcome.
    const auto early = welk ? EarlyTest::WhenUnobservable : static_cast<EarlyTest>(Bits(dispatch[1], 21, 22));
    if (IsEnabled() && early == EarlyTest::Reserved) {
        Fail("the early depth and stencil control holds its reserved value");
    }
    // A disabled stage has to test early, because Shade returns right after making the lanes and
    // no later step would test them. Always wins even over a kernel that kills pixels or writes
    // depth; otherwise a kill, a depth output or a coverage output moves the tests behind the
    // kernel.
    m_Mode.TestsEarly =
        !IsEnabled() || early == EarlyTest::Always ||
        (early == EarlyTest::WhenUnobservable && !kills && !m_Mode.WritesDepth && !m_Mode.WritesCoverage);
    if (welk ? Bit(dispatch[5], 11) || Bit(dispatch[5], 13) : Bits(dispatch[1], 3, 4) != 0) {
        Fail("stipple patterns are not modelled");
    }
}

void CPixelStage::Shade(const SPrimitiveSetup& setup, const std::vector<SQuad>& quads)
{
    m_Setup = &setup;
    // Loaded before the lanes are made, since an early test already clamps to the range of this
    // viewport.
    if (m_DepthStencil.UsesDepth()) {
        m_DepthRange = m_Held.Indirect<2>(Pointer::DepthRange, setup.Viewport);
    }
    // Comes before the check for a disabled stage, so that a draw without a kernel still has its
    // depth and stencil tests and its count of passed samples.
    std::vector<SLane> lanes = LanesOf(quads);
    if (!IsEnabled()) {
        return;
    }
    m_Attributes = SetUpAttributes(m_Held, *setup.Primitive, *setup.Provoking);
    // The step uses the m_Lanes that the body has just set. With kernels of 8 and 16 pixels and no
    // width forced by the options, 20 lanes make a thread of 16 and then one of 4 in the 8-pixel
    // kernel.
    for (std::span<SLane> rest = lanes; !rest.empty(); rest = rest.subspan(m_Lanes.size())) {
        const size_t kernel = ChooseKernel(rest.size());
        m_Lanes = rest.first(std::min<size_t>(m_State.Kernels[kernel].Width, rest.size()));
        // At per-sample dispatch a quad can be spread over several threads, and those that hold
        // only its dead samples need not run.
        if (std::ranges::any_of(m_Lanes, &SLane::Alive)) {
            RunThread(kernel);
        }
    }
}

// With per-sample dispatch a quad is followed by itself for each further sample, whether that is alive or not.
std::vector<CPixelStage::SLane> CPixelStage::LanesOf(const std::vector<SQuad>& quads)
{
    const uint32_t sampleMask = m_Held.Get(Command::SampleMask)[1];
    const uint32_t lanesPerQuad = kQuadLanes * (m_Mode.PerSample ? m_Rasteriser.SampleCount() : 1);
    std::vector<SLane> lanes;
    for (const SQuad& quad : quads) {
        bool isAlive = false;
        for (uint32_t i = 0; i < lanesPerQuad; ++i) {
            // Lanes 0 to 3 go left to right and then down, and each further four repeat them for
            // the next sample: lane 6 is the pixel at X, Y + 1 for sample 1.
            SLane& lane = lanes.emplace_back(
                SLane{quad.X + i % 2, quad.Y + i / 2 % 2, i / kQuadLanes, quad.Coverage[i % kQuadLanes] & sampleMask});
            // Covered keeps the mask of the whole pixel for the payload and the centroid, while
            // Alive is narrowed to the one sample that the lane stands for.
            lane.Alive = lane.Covered & (m_Mode.PerSample ? 1u << lane.Sample : UINT32_MAX);
            if (m_Mode.TestsEarly) {
                lane.Alive = Test(lane, std::nullopt);
            }
            isAlive = isAlive || lane.Alive != 0;
        }
        // Only whole quads are dropped. Dead lanes of a live quad stay, because PushPixels takes
        // each fourth lane as the start of a quad.
        if (!isAlive) {
            lanes.resize(lanes.size() - lanesPerQuad);
        }
    }
    return lanes;
}

// The widest kernel that the lanes fill, else the narrowest.
size_t CPixelStage::ChooseKernel(size_t lanes) const
{
    size_t chosen = 0;
    for (size_t i = 0; i < m_State.Kernels.size(); ++i) {
        // A width asked for in the options wins at once, even if the lanes do not fill it.
        if (m_State.Kernels[i].Width == m_Pipeline.Options.PixelWidth) {
            return i;
        }
        // The last fitting entry wins and entry 0 is the fallback, so this relies on the kernels
        // being listed from narrow to wide.
        chosen = m_State.Kernels[i].Width <= lanes ? i : chosen;
    }
    return chosen;
}

void CPixelStage::RunThread(size_t kernel)
{
    const uint32_t width = m_State.Kernels[kernel].Width;
    // The dispatch mask comes from the number of lanes, not from Alive, so the dead lanes of a
    // quad run along with the live ones.
    CRegisters& registers = AddThread(static_cast<uint32_t>(LowMask(static_cast<uint32_t>(m_Lanes.size()))), kernel);
    // Comes after AddThread, which zeroes register 0. A back face with array index 3 and viewport
    // 1 gives 0x08038000.
    registers.Set(
        0, 0,
        {uint32_t{m_Setup->IsBackFacing} << 15 | Bits(m_Setup->ArrayIndex, 0, 10) << 16 | m_Setup->Viewport << 27});
    if (m_Mode.PerSample) {
        // The kernel takes the first sample's pair from each of these.
        constexpr uint32_t kPairShift = 6;
        for (uint32_t dword = 0; dword < kQuadLanes; ++dword) {
            // Replaces bits 6 and 7 only, since dwords 0, 3 and others may already hold set-up
            // values. A first lane with sample 5 has pair 2, which sets 0x80.
            registers.Set(0, dword,
                          {(registers.Get(0, dword).Bits & ~(3u << kPairShift)) | m_Lanes[0].Sample / 2 << kPairShift});
        }
    }
    PushPixels(registers, width);
    // The constants go to the register that the kernel's state names, not to wherever the pixel
    // payload ended; the attributes follow the constants directly.
    const uint32_t firstAttribute = PushConstants(registers, kernel);
    for (uint32_t dword = 0; dword < m_Attributes.size(); ++dword) {
        registers.Set(firstAttribute, dword, m_Attributes[dword]);
    }
    // Counts lanes with a live sample, so dead lanes that only complete a quad are left out, and
    // per-sample dispatch counts each live sample.
    Count(Register::kPixelInvocations, static_cast<uint64_t>(std::ranges::count_if(m_Lanes, &SLane::Alive)));

    const auto place = [&](uint32_t index) {
        return std::to_string(width) + "-pixel kernel, primitive " + std::to_string(m_Setup->Primitive->Id) +
               ", lane " + std::to_string(index) + " at (" + std::to_string(m_Lanes[index].X) + ", " +
               std::to_string(m_Lanes[index].Y) + ")";
    };
    // WriteRenderTarget appends to this list during Run, so the writes of the thread before must
    // be gone by now.
    m_Writes.clear();
    Run([&] { return place(0); });
    for (uint32_t index = 0; index < m_Lanes.size(); ++index) {
        try {
            // Lanes are merged in order once the whole thread has ended; a fault is raised again
            // with the pixel's place, which the code below does not know.
            MergeLane(index);
        } catch (const CFault& fault) {
            Fail("pixel stage, %s: %s", place(index).c_str(), fault.what());
        }
    }
}

void CPixelStage::PushPixels(CRegisters& registers, uint32_t width) const
{
    // Rounds up, so 8 and 16 pixels make one half and 32 make two. Taking registers of eight
    // dwords, one value for each pixel of a half then needs 1, 2 and 2 registers.
    const uint32_t halves = (width + kHalfLanes - 1) / kHalfLanes;
    const uint32_t valueRegisters = width / halves / kRegisterDwords;
    // Register 0 is the thread header and each half has one register for positions and mask, so
    // values start at register 2 for one half and at 3 for two.
    uint32_t start = 1 + halves;
    for (uint32_t half = 0; half < halves; ++half) {
        uint32_t mask = 0;
        uint32_t next = start;
        for (uint32_t i = 0; i < kHalfLanes && half * kHalfLanes + i < m_Lanes.size(); ++i) {
            const SLane& lane = m_Lanes[half * kHalfLanes + i];
            mask |= lane.Alive != 0 ? 1u << i : 0;
            if (i % kQuadLanes == 0) {
                // The first lane of a quad is its upper left pixel, with X in the low and Y in the
                // high 16 bits: 100, 50 becomes 0x00320064.
                registers.Set(1 + half, kFirstQuadDword + i / kQuadLanes, {lane.X | lane.Y << 16});
            }
            // Each lane walks the same layout from the start of the half. After the last lane,
            // next is the end of the half's values, where the other half begins.
            next = start;
            for (uint32_t mode = 0; mode < 6; ++mode) {
                if (Bit(m_Mode.Barycentrics, mode)) {
                    // Modes 0 to 2 are with perspective and 3 to 5 without, so mode 4 is the
                    // centroid without perspective.
                    const std::array<float, 2> weights =
                        WeightsAt(PointOf(lane, static_cast<Location>(mode % 3)), mode < 3);
                    for (uint32_t which = 0; which < weights.size(); ++which) {
                        // The two weights alternate by register. With eight dwords in a register,
                        // lane 9 goes to dword 1 of next + 2 and next + 3.
                        registers.Set(next + i / kRegisterDwords * 2 + which, i % kRegisterDwords,
                                      {FloatBits(weights[which])});
                    }
                    next += 2 * valueRegisters;
                }
            }
            const SVarying values = m_Setup->Plane.At(PointOf(lane, m_Mode.PositionAt));
            // The input coverage mask is the primitive's coverage of the whole pixel under the sample mask, the same
            // for each sample's lane at per-sample dispatch and untouched by the depth and stencil tests (Direct3D
            // 11.3, 16.3.2).
            const std::pair<bool, uint32_t> inputs[] = {
                {m_Mode.UsesDepth, FloatBits(static_cast<float>(values.Depth))},
                {m_Mode.UsesW, FloatBits(static_cast<float>(1 / values.InverseW))},
                {m_Mode.UsesCoverage, lane.Covered}};
            for (const auto& [isUsed, value] : inputs) {
                if (isUsed) {
                    registers.Set(next, i, {value});
                    next += valueRegisters;
                }
            }
        }
        // The same mask fills both halves of the dword, so three live pixels give 0x00070007.
        registers.Set(1 + half, kPixelMaskDword, {mask | mask << 16});
        start = next;
    }
}

// The centroid is the centre of a pixel that is covered wholly or not at all, else its first covered sample.
SPoint CPixelStage::PointOf(const SLane& lane, Location location) const
{
    SPoint offset = {0.5, 0.5};
    // Without per-sample dispatch a lane has no sample of its own, and the Sample location falls
    // through to the pixel centre.
    if (location == Location::Sample && m_Mode.PerSample) {
        offset = m_Rasteriser.SamplePosition(lane.Sample);
    } else if (const uint32_t covered = lane.Covered & static_cast<uint32_t>(LowMask(m_Rasteriser.SampleCount()));
               location == Location::Centroid && covered != 0 && covered != LowMask(m_Rasteriser.SampleCount())) {
        // Of four samples with coverage 0b1100 the first covered one is sample 2.
        offset = m_Rasteriser.SamplePosition(static_cast<uint32_t>(std::countr_zero(covered)));
    }
    return {lane.X + offset.X, lane.Y + offset.Y};
}

std::array<float, 2> CPixelStage::WeightsAt(SPoint point, bool perspective) const
{
    const SVarying values = m_Setup->Plane.At(point);
    const auto weight = [&](size_t i) {
        // Weights divided by W vary linearly over the screen, so dividing them by the interpolated
        // 1/W restores the perspective-correct weight. Two weights are enough, as the three sum to
        // one.
        return static_cast<float>(perspective ? values.WeightsOverW[i] / values.InverseW : values.ScreenWeights[i]);
    };
    return {weight(0), weight(1)};
}

std::array<float, 2> CPixelStage::Interpolate(const SInterpolation& request)
{
    // A kernel can be wider than the lanes it was given, and its spare lanes have no pixel to
    // interpolate at.
    if (request.Lane >= m_Lanes.size()) {
        return {NAN, NAN};
    }
    const SLane& lane = m_Lanes[request.Lane];
    if (request.At == SInterpolation::Where::Centroid) {
        return WeightsAt(PointOf(lane, Location::Centroid), request.Perspective);
    }
    // A sample number wraps at the sample count. Offsets are sixteenths of a pixel from the
    // centre, so -8 is the left or upper edge and 4 gives 0.75.
    const SPoint offset = request.At == SInterpolation::Where::Sample
                              ? m_Rasteriser.SamplePosition(request.Sample % m_Rasteriser.SampleCount())
                              : SPoint{0.5 + request.OffsetX / 16.0, 0.5 + request.OffsetY / 16.0};
    return WeightsAt({lane.X + offset.X, lane.Y + offset.Y}, request.Perspective);
}

// Returns the lane's live samples that pass.
uint32_t CPixelStage::Test(const SLane& lane, std::optional<SValue> depth)
{
    uint32_t passed = 0;
    for (uint32_t sample = 0; sample < m_Rasteriser.SampleCount(); ++sample) {
        if (!Bit(lane.Alive, sample)) {
            continue;
        }
        float value = 0;
        if (m_DepthStencil.UsesDepth()) {
            const SPoint offset = m_Rasteriser.SamplePosition(sample);
            // A depth from the kernel holds for all samples of the lane; without one, each sample
            // takes the plane's depth at its own position.
            value = depth ? AsFloat(depth->Require("the depth output"))
                          : static_cast<float>(m_Setup->Plane.At({lane.X + offset.X, lane.Y + offset.Y}).Depth);
            // The inner fmax returns the other operand for a NaN, so a NaN depth becomes the lower
            // end of the range.
            value = std::fmin(std::fmax(value, AsFloat(m_DepthRange[0])), AsFloat(m_DepthRange[1]));
        }
        passed |= m_DepthStencil.Test({lane.X, lane.Y, m_Setup->ArrayIndex, 0, sample}, value, m_Setup->IsBackFacing)
                      ? 1u << sample
                      : 0;
    }
    if (passed != 0) {
        Count(Register::kPassedSamples, static_cast<uint64_t>(std::popcount(passed)));
    }
    return passed;
}

// The writes take effect when the thread has ended, because any of them can still kill a pixel.
void CPixelStage::WriteRenderTarget(const SRenderTargetWrite& write)
{
    // The point of the tests was chosen from the mode, so a write that disagrees with it would
    // make that choice wrong.
    if (write.HasDepth != m_Mode.WritesDepth || write.HasCoverage != m_Mode.WritesCoverage) {
        Fail("the write has%s depth and%s coverage, but the pixel state says otherwise", write.HasDepth ? "" : " no",
             write.HasCoverage ? "" : " no");
    }
    // Called for its checks, so that an unfit target is reported while the thread is still
    // running; the blender is then cached for the merge.
    TargetOf(write);
    m_Writes.push_back(write);
}

const CBlender& CPixelStage::TargetOf(const SRenderTargetWrite& write)
{
    const std::pair key = {write.BindingIndex, write.TargetIndex};
    if (const auto found = m_Targets.find(key); found != m_Targets.end()) {
        return found->second;
    }
    const SSurface& surface = Surface(write.BindingIndex);
    if (surface.Type != SurfaceType::Null && surface.Samples != m_Rasteriser.SampleCount()) {
        Fail("the render target has %u samples, but the multisample state has %u", surface.Samples,
             m_Rasteriser.SampleCount());
    }
    // Reached once for each pair of binding and target, as later calls return the cached blender
    // above.
    if (!m_Mode.FastClears) {
        FinishMultisampleClear(RecordAt(write.BindingIndex), surface);
    }
    // A map does not move its elements, so references returned earlier stay valid when further
    // targets are added.
    return m_Targets.try_emplace(key, m_Held, write.TargetIndex, surface).first->second;
}

// An antialiased line's coverage of the pixel multiplies the alpha that the kernel wrote, before any test or blend.
SRenderTargetWrite::SPixel CPixelStage::Antialiased(SRenderTargetWrite::SPixel pixel, const SLane& lane) const
{
    if (m_Setup->Antialiasing) {
        // Measured at the pixel centre, so all samples of the pixel get the same factor. An alpha
        // of 1 under a coverage of 0.25 becomes 0.25.
        const double coverage = m_Setup->Antialiasing->CoverageAt({lane.X + 0.5, lane.Y + 0.5});
        for (SValue* alpha : {&pixel.Color[3], &pixel.Source0Alpha}) {
            alpha->Bits = FloatBits(static_cast<float>(AsFloat(alpha->Bits) * coverage));
        }
    }
    return pixel;
}

void CPixelStage::MergeLane(uint32_t index)
{
    SLane& lane = m_Lanes[index];
    std::vector<const SRenderTargetWrite*> writes;
    for (const SRenderTargetWrite& write : m_Writes) {
        if (Covers(write, index)) {
            writes.push_back(&write);
            // One cleared bit kills the pixel for all writes, earlier ones too, so this loop must
            // finish before anything is merged. Lane 10 is bit 2 of a write whose first lane is 8.
            lane.Alive = !write.PixelMask || Bit(*write.PixelMask, index - write.FirstLane) ? lane.Alive : 0;
        }
    }
    // Returns before the check below, so a dead or killed lane need not have a last write.
    if (lane.Alive == 0) {
        return;
    }
    if (writes.empty() || !writes.back()->IsLastTarget) {
        Fail("the thread ended without a last render-target write for the pixel");
    }

    // Coverage, depth and the alpha that counts are the same in every write; the first has that alpha as its own.
    const SRenderTargetWrite& first = *writes.front();
    const SRenderTargetWrite::SPixel pixel = Antialiased(first.Pixels[index - first.FirstLane], lane);
    if (first.HasCoverage) {
        // Both masks are cut to the live samples, so unwritten bits of other samples do not
        // matter.
        lane.Alive = SValue{pixel.Coverage.Bits & lane.Alive, pixel.Coverage.Unwritten & lane.Alive}.Require(
            "the coverage output");
    }
    if (lane.Alive != 0) {
        lane.Alive &= TargetOf(first).CoverageOf(first.HasSource0Alpha ? pixel.Source0Alpha : pixel.Color[3],
                                                 m_Rasteriser.SampleCount());
    }
    // Runs after the kernel's coverage and the alpha have thinned the samples, so that only the
    // remaining ones are tested and counted. Lanes tested early are not tested again.
    if (!m_Mode.TestsEarly) {
        lane.Alive = Test(lane, first.HasDepth ? std::optional(pixel.Depth) : std::nullopt);
    }

    for (const SRenderTargetWrite* write : writes) {
        for (uint32_t sample = 0; sample < m_Rasteriser.SampleCount(); ++sample) {
            if (Bit(lane.Alive, sample) && m_Mode.FastClears) {
                // A fast clear takes only the place of the pixel; the colour that the kernel wrote
                // is not passed on.
                FastClear(RecordAt(write->BindingIndex), Surface(write->BindingIndex), lane.X, lane.Y);
            } else if (Bit(lane.Alive, sample)) {
                TargetOf(*write).Write({lane.X, lane.Y, m_Setup->ArrayIndex, 0, sample},
                                       Antialiased(write->Pixels[index - write->FirstLane], lane),
                                       write->HasSecondColor);
            }
        }
    }
}

} // namespace Host::Gpu
