/*
 * Answers sampler messages: filtered samples, gathers, plain loads and queries about a surface. A
 * table gives, for each message type, the action, the source of the level of detail and the order
 * of the parameters. The constructor decodes the descriptor and header and checks the lengths;
 * Answer then evaluates each enabled lane and writes its texel to the response. Parameters are
 * read through Fetch, which also notes whether a lane used a value that was never written.
 */
#include <bit>

#include "host/gpu/floats.h"
#include "host/gpu/messages/receivers.h"
#include "host/gpu/surfaces/texture_filter.h"

namespace Host::Gpu {
namespace {

// U to Ai are consecutive: the array index follows a surface's last coordinate. Lod is also the bias.
enum Parameter : uint8_t { End, U, V, R, Ai, DuDx, DuDy, DvDx, DvDy, DrDx, DrDy, Lod, Ref, Si, Mcs, OffsetU, OffsetV };

enum class Action : uint8_t { Filter, Gather, Load, QueryLod, QuerySize, QuerySamples, LoadControl };
// Quad takes the differences between neighbouring lanes, and BiasedQuad adds the Lod parameter to
// that. Explicit uses Lod alone, and Gradients the derivatives in the message.
enum class LodSource : uint8_t { None, Quad, BiasedQuad, Explicit, Gradients };
// The values are those of the descriptor's two-bit mode field; DecodeDescriptor rejects the
// fourth, 3.
enum class SimdMode : uint32_t { Simd4x2, Simd8, Simd16 };

using Order = std::array<Parameter, 12>;

// The order of the parameters in a message of each form; an empty order with an action that takes parameters means that
// the form does not exist.
struct SMessageType {
    uint32_t Code;
    Action Does;
    LodSource LodFrom;
    Order Welk;
    Order Ryss;
    // For Simd4x2 on either generation, with four parameters to a register.
    Order Slots;
};

constexpr uint32_t kSampleAndKill = 12;
constexpr uint32_t kResponseChannels = 4;

// clang-format off
constexpr SMessageType kMessageTypes[] = {
    {0, Action::Filter, LodSource::Quad, {U, V, R, Ai}, {U, V, R, Ai}, {}},
    {1, Action::Filter, LodSource::BiasedQuad, {U, V, R, Ai, Lod}, {Lod, U, V, R, Ai}, {}},
    {2, Action::Filter, LodSource::Explicit, {U, V, R, Ai, Lod}, {Lod, U, V, R, Ai}, {U, V, R, Ai, Lod}},
    {3, Action::Filter, LodSource::Quad, {U, V, R, Ai, Ref}, {Ref, U, V, R, Ai}, {}},
    {4, Action::Filter, LodSource::Gradients,
        {U, V, R, Ai, DuDx, DuDy, DvDx, DvDy, DrDx, DrDy},
        {U, DuDx, DuDy, V, DvDx, DvDy, R, DrDx, DrDy, Ai},
        {U, V, R, Ai, DuDx, DuDy, DvDx, DvDy, DrDx, DrDy}},
    {5, Action::Filter, LodSource::BiasedQuad, {U, V, R, Ai, Ref, Lod}, {Ref, Lod, U, V, R, Ai}, {}},
    {6, Action::Filter, LodSource::Explicit, {U, V, R, Ai, Ref, Lod}, {Ref, Lod, U, V, R, Ai}, {U, V, R, Ai, Ref, Lod}},
    {7, Action::Load, LodSource::None, {U, V, R, Lod, Si}, {U, Lod, V, R}, {U, V, R, Lod, Si}},
    {8, Action::Gather, LodSource::None, {U, V, R, Ai}, {U, V, R, Ai}, {U, V, R, Ai}},
    {9, Action::QueryLod, LodSource::Quad, {U, V, R, Ai}, {U, V, R, Ai}, {}},
    {10, Action::QuerySize, LodSource::None, {Lod}, {Lod}, {Lod}},
    {11, Action::QuerySamples, LodSource::None, {}, {}, {}},
    {kSampleAndKill, Action::Filter, LodSource::Quad, {U, V, R, Ai}, {U, V, R, Ai}, {}},
    {16, Action::Gather, LodSource::None, {}, {Ref, U, V, R, Ai}, {U, V, R, Ai, Ref}},
    {17, Action::Gather, LodSource::None, {}, {U, V, OffsetU, OffsetV, R}, {U, V, R, Ai, OffsetU, OffsetV}},
    {18, Action::Gather, LodSource::None, {}, {Ref, U, V, OffsetU, OffsetV, R}, {U, V, R, Ref, OffsetU, OffsetV}},
    {20, Action::Filter, LodSource::Gradients, {},
        {Ref, U, DuDx, DuDy, V, DvDx, DvDy, R, DrDx, DrDy, Ai},
        {U, V, R, Ai, DuDx, DuDy, DvDx, DvDy, DrDx, DrDy, Ref}},
    {29, Action::LoadControl, LodSource::None, {}, {U, V, R}, {U, V, R, Lod}},
    {30, Action::Load, LodSource::None, {}, {Si, Mcs, U, V, R}, {U, V, R, Lod, Si, Mcs}},
};
// clang-format on

class CSamplerMessage {
public:
    CSamplerMessage(const SEnvironment& environment, SMessage& message)
        : m_Environment(environment), m_Message(message), m_Surface(SurfaceOf(environment, message)),
          m_FirstParameter(message.HasHeader() ? 1 : 0)
    {
        // The order matters: the header is decoded after the descriptor, and both before the
        // lengths are checked, because the length of a 16-lane response depends on the channels
        // that the header leaves out.
        DecodeDescriptor();
        DecodeHeader();
        CheckLengths();
        const Action action = m_Type->Does;
        if (m_Surface.Type != SurfaceType::Null &&
            (action == Action::Filter || action == Action::Gather || action == Action::QueryLod)) {
            // Only these actions look up a sampler; for the others its index is ignored. SurfaceOf
            // has already faulted if there are no bindings.
            m_Filter.emplace(m_Surface, environment.Bindings->Sampler(Bits(message.Descriptor, 8, 11)));
        }
    }

    void Answer()
    {
        // In Simd4x2 a lane is one of two slots, enabled as a unit. Lanes that are not enabled
        // leave the response untouched.
        for (uint32_t lane = 0; lane < m_Lanes; ++lane) {
            if (m_Mode == SimdMode::Simd4x2 ? m_Message.IsSlotEnabled(lane) : m_Message.IsEnabled(lane)) {
                m_UsedUnwritten = false;
                // A null surface gives zeros without Evaluate, which would need the filter that
                // the constructor did not make.
                const Texel texel = m_Surface.Type == SurfaceType::Null ? Texel{} : Evaluate(lane);
                Respond(lane, texel);
            }
        }
        // Without colour keying no pixel is killed.
        for (uint32_t dword = 0; m_Type->Code == kSampleAndKill && dword < kRegisterDwords; ++dword) {
            m_Message.Out(kResponseChannels, dword, {UINT32_MAX});
        }
    }

private:
    void DecodeDescriptor()
    {
        // The type ends just below the mode, so it has 4 bits on Welk and 5 elsewhere. Types from
        // 16 on cannot be expressed on Welk, and their Welk orders are empty.
        const uint32_t modeBit = m_Environment.IsWelk() ? 16 : 17;
        const uint32_t code = Bits(m_Message.Descriptor, 12, modeBit - 1);
        m_Mode = static_cast<SimdMode>(Bits(m_Message.Descriptor, modeBit, modeBit + 1));
        m_Type = std::ranges::find(kMessageTypes, code, &SMessageType::Code);
        if (m_Type != std::end(kMessageTypes)) {
            m_Order =
                m_Mode == SimdMode::Simd4x2 ? &m_Type->Slots : (m_Environment.IsWelk() ? &m_Type->Welk : &m_Type->Ryss);
        }
        // An unknown type leaves the order null, which has to be tested before front(). A type
        // without parameters in this mode is refused too, such as type 0 in Simd4x2; the sample
        // query alone takes none.
        if (m_Order == nullptr || m_Mode > SimdMode::Simd16 ||
            (m_Order->front() == End && m_Type->Does != Action::QuerySamples)) {
            Fail("the sampler has no message of type %u in mode %u", code, static_cast<uint32_t>(m_Mode));
        }
        m_Lanes = m_Mode == SimdMode::Simd4x2 ? 2 : (m_Mode == SimdMode::Simd8 ? 8 : 16);
    }

    void DecodeHeader()
    {
        if (!m_Message.HasHeader()) {
            return;
        }
        // Only bits 0 to 17 have to be written. Without a header the offsets are 0, all channels
        // are returned and a gather reads channel 0.
        const uint32_t word = m_Message.In(0, 2).Field(0, 17).Require("the sampler's header");
        // Each offset is a signed 4-bit number from -8 to 7, with the first axis in the highest
        // bits: 0x1F0 means +1, -1 and 0.
        m_Offsets = {SignExtend(word >> 8, 4), SignExtend(word >> 4, 4), SignExtend(word, 4)};
        // The header marks the channels to leave out, hence the inversion: 0xE keeps channel 0
        // alone.
        m_Channels = ~Bits(word, 12, 15) & 0xF;
        m_GatherChannel = Bits(word, 16, 17);
    }

    void CheckLengths() const
    {
        // Unused places of an order are End, so the first End gives the number of parameters.
        const auto parameters = static_cast<uint32_t>(std::ranges::find(*m_Order, End) - m_Order->begin());
        // Five parameters take 10 registers with 16 lanes and 5 with 8 lanes; in Simd4x2 they take
        // 2.
        uint32_t longest = parameters * m_Lanes / kRegisterDwords;
        uint32_t response = kResponseChannels + (m_Type->Code == kSampleAndKill ? 1 : 0);
        if (m_Mode == SimdMode::Simd4x2) {
            longest = AlignUp(parameters, 4) / 4;
            response = 1;
        } else if (m_Mode == SimdMode::Simd16) {
            response = 2 * static_cast<uint32_t>(std::popcount(m_Channels));
        }
        // A message may stop early, and Fetch reads what it leaves out as 0, so only one that is
        // too long faults. One register is allowed even if the type has no parameters.
        m_Message.ExpectLengths(std::min(m_Message.Length(), std::max(m_FirstParameter + longest, 1u)), response);
    }

    // With 16 lanes the channels that are left out take no room in the response; with fewer they do.
    void Respond(uint32_t lane, const Texel& texel)
    {
        for (uint32_t channel = 0, place = 0; channel < kResponseChannels; ++channel) {
            if (!Bit(m_Channels, channel)) {
                continue;
            }
            // One unwritten input makes all the channels of the lane unwritten.
            const SValue value = m_UsedUnwritten ? kUnwritten : SValue{texel[channel]};
            if (m_Mode == SimdMode::Simd4x2) {
                m_Message.Out(0, 4 * lane + channel, value);
            } else {
                // With 16 lanes a channel takes two registers, and lanes 8 to 15 run on into the
                // second. If only channels 0 and 2 are kept, channel 2 starts at register 2
                // instead of 4.
                m_Message.Out(m_Mode == SimdMode::Simd16 ? 2 * place++ : channel, lane, value);
            }
        }
    }

    bool Has(Parameter parameter) const { return std::ranges::find(*m_Order, parameter) != m_Order->end(); }

    // Whatever is fetched counts as used by the lane's result. A parameter that the message leaves out is 0.
    uint32_t Fetch(uint32_t parameter, uint32_t lane)
    {
        // Finds the parameter's place in the order and from it the register. With a header and 16
        // lanes, V at place 2 starts at register 1 + 2 * 16 / 8 = 5. In Simd4x2 place 4 is the
        // first dword of the slot's half in the second register.
        const auto place = static_cast<uint32_t>(std::ranges::find(*m_Order, parameter) - m_Order->begin());
        const bool slots = m_Mode == SimdMode::Simd4x2;
        const uint32_t reg = m_FirstParameter + (slots ? place / 4 : place * m_Lanes / kRegisterDwords);
        if (place == m_Order->size() || reg >= m_Message.Length()) {
            return 0;
        }
        const SValue value = m_Message.In(reg, slots ? 4 * lane + place % 4 : lane);
        m_UsedUnwritten |= !value.IsWritten();
        return value.Dword();
    }

    // `step` is the distance between axes in Parameter: 1 for coordinates, 2 for derivatives,
    // since those by x and y alternate. From DuDx the second axis is DvDx.
    Coordinates FetchVector(Parameter first, uint32_t step, uint32_t lane)
    {
        Coordinates vector{};
        for (uint32_t axis = 0; axis < CoordinateCount(m_Surface.Type); ++axis) {
            vector[axis] = AsFloat(Fetch(first + axis * step, lane));
        }
        // With gradients a cube is addressed by s, t (both from -1 to 1) and the number of the face.
        if (m_Surface.Type == SurfaceType::Cube && m_Type->LodFrom == LodSource::Gradients) {
            // The face lies at distance 1 along its main axis, so a position gets 1 as third
            // component. A derivative gets 0, as it moves within the plane of the face.
            return FromCubeFace(AsFloat(Fetch(R, lane)), {vector[0], vector[1], first == U ? 1.0f : 0.0f});
        }
        return vector;
    }

    Texel Evaluate(uint32_t lane)
    {
        switch (m_Type->Does) {
        case Action::Filter:
            // The level of detail is fetched only if the filter needs it; otherwise an unwritten
            // bias or neighbouring lane would make the result unwritten for no reason.
            return m_Filter->Sample(FetchLookup(lane), m_Filter->DependsOnLod() ? FetchLod(lane) : 0);
        case Action::Gather:
            return m_Filter->Gather(FetchLookup(lane), m_GatherChannel);
        case Action::Load:
            return Load(lane);
        case Action::QueryLod: {
            const float lod = FetchLod(lane);
            // The first channel is the clamped level and the second the one before clamping, both
            // as the bits of a float.
            return {FloatBits(m_Filter->ClampedLod(lod)), FloatBits(m_Filter->BiasedLod(lod))};
        }
        case Action::QuerySize:
            return QuerySize(lane);
        case Action::QuerySamples:
            return {m_Surface.Samples, 0, 0,
                    m_Surface.SamplePattern + (m_Environment.Quirks.SamplePatternCountsFromOne ? 1 : 0)};
        default:
            // Every sample is stored in full, so the control data says nothing.
            return {};
        }
    }

    SLookup FetchLookup(uint32_t lane)
    {
        SLookup lookup;
        lookup.Position = FetchVector(U, 1, lane);
        lookup.Offsets = m_Offsets;
        // With a single slice the index is not fetched, so it may be unwritten.
        if (m_Surface.Arrayed && m_Surface.Depth > 1 && m_Surface.Type != SurfaceType::Texture3D) {
            // The array index is R after two coordinates and Ai after three.
            lookup.ArrayIndex = AsFloat(Fetch(U + CoordinateCount(m_Surface.Type), lane));
        }
        if (Has(OffsetU)) {
            // These come on top of the header's offsets. They are signed 6-bit numbers from -32 to
            // 31, so 0x3F moves by -1.
            lookup.Offsets[0] += SignExtend(Fetch(OffsetU, lane), 6);
            lookup.Offsets[1] += SignExtend(Fetch(OffsetV, lane), 6);
        }
        if (Has(Ref)) {
            lookup.Reference = AsFloat(Fetch(Ref, lane));
        }
        return lookup;
    }

    float FetchLod(uint32_t lane)
    {
        if (m_Type->LodFrom == LodSource::Explicit) {
            return AsFloat(Fetch(Lod, lane));
        }
        if (m_Type->LodFrom == LodSource::Gradients) {
            return m_Filter->LodFromGradients(FetchVector(U, 1, lane), FetchVector(DuDx, 2, lane),
                                              FetchVector(DuDy, 2, lane));
        }
        // Lanes form quads of four: lane 6 belongs to lanes 4 to 7 and takes its differences from
        // 4, 5 and 6. Those are read whether they are enabled or not. The types that get here have
        // no Simd4x2 form, so there are at least 8 lanes.
        const uint32_t quad = lane / 4 * 4;
        const Coordinates topLeft = FetchVector(U, 1, quad);
        Coordinates alongX = FetchVector(U, 1, quad + 1);
        Coordinates alongY = FetchVector(U, 1, quad + 2);
        for (uint32_t axis = 0; axis < topLeft.size(); ++axis) {
            alongX[axis] -= topLeft[axis];
            alongY[axis] -= topLeft[axis];
        }
        // The bias is the lane's own, while the gradients are shared by the quad.
        const float bias = m_Type->LodFrom == LodSource::BiasedQuad ? AsFloat(Fetch(Lod, lane)) : 0;
        return m_Filter->LodFromGradients(topLeft, alongX, alongY) + bias;
    }

    Texel Load(uint32_t lane)
    {
        if (m_Surface.Type == SurfaceType::Cube) {
            Fail("a cube cannot be loaded from");
        }
        const uint32_t coordinates = CoordinateCount(m_Surface.Type);
        std::array<uint32_t, 3> position{};
        for (uint32_t axis = 0; axis < coordinates; ++axis) {
            // Coordinates are integers here, and the sum wraps: position 0 with offset -1 becomes
            // 0xFFFFFFFF, which the range test below turns away.
            position[axis] = Fetch(U + axis, lane) + static_cast<uint32_t>(m_Offsets[axis]);
        }
        const bool isVolume = m_Surface.Type == SurfaceType::Texture3D;
        const uint32_t slice = isVolume ? position[2] : (m_Surface.Arrayed ? Fetch(U + coordinates, lane) : 0);
        const uint32_t sample = m_Surface.Samples > 1 ? Fetch(Si, lane) : 0;
        // Buffers, multisampled surfaces and messages with control data have only level 0, so
        // their Lod is neither fetched nor able to make the result unwritten.
        const uint32_t lod = m_Surface.IsBuffer() || m_Surface.Samples > 1 || Has(Mcs) ? 0 : Fetch(Lod, lane);
        const uint32_t level = m_Surface.FirstLevel + lod;
        // A level that the resource's clamp cuts off is out of range too (Direct3D 11.3, 5.8.5).
        if (lod > m_Surface.LevelField || m_Surface.IsLevelCutOff(lod) || position[0] >= m_Surface.LevelWidth(level) ||
            position[1] >= m_Surface.LevelHeight(level) || slice >= m_Surface.SliceCount(level) ||
            sample >= m_Surface.Samples) {
            // What is returned out of range depends on the format, so it need not be all zeros.
            return GetFormat(m_Surface.FormatCode).OutOfBounds();
        }
        // A volume's slice is its depth coordinate and counts from the start of the volume, so the
        // first slice of the surface state is not added.
        const bool fromFirstSlice =
            isVolume || (m_Surface.Samples > 1 && m_Environment.Quirks.MultisampledLoadsIgnoreFirstSlice);
        return m_Surface.Read(
            {position[0], position[1], (fromFirstSlice ? 0 : m_Surface.FirstSlice) + slice, level, sample});
    }

    Texel QuerySize(uint32_t lane)
    {
        // A buffer has no levels, so Lod is not fetched; the width goes to the first channel and
        // the others are 0.
        if (m_Surface.IsBuffer()) {
            return {m_Surface.Width};
        }
        const uint32_t lod = Fetch(Lod, lane);
        const uint32_t levels = m_Surface.LevelField + 1;
        // Beyond the last level the sizes are 0, but the number of levels is still reported.
        if (lod >= levels) {
            return {0, 0, 0, levels};
        }
        const uint32_t level = m_Surface.FirstLevel + lod;
        const uint32_t elements = m_Surface.Arrayed ? m_Surface.Depth : 0;
        if (m_Surface.Type == SurfaceType::Texture1D) {
            // The number of array elements takes the place of the height here, and that of the
            // depth below. It is 0 for a surface that is not an array.
            return {m_Surface.LevelWidth(level), elements, 0, levels};
        }
        const uint32_t depth = m_Surface.Type == SurfaceType::Texture3D ? m_Surface.SliceCount(level) : elements;
        return {m_Surface.LevelWidth(level), m_Surface.LevelHeight(level), depth, levels};
    }

    const SEnvironment& m_Environment;
    SMessage& m_Message;
    const SSurface& m_Surface;
    uint32_t m_FirstParameter;
    const SMessageType* m_Type = nullptr;
    const Order* m_Order = nullptr;
    SimdMode m_Mode = SimdMode::Simd8;
    uint32_t m_Lanes = 0;
    std::array<int32_t, 3> m_Offsets{};
    uint32_t m_Channels = 0xF;
    uint32_t m_GatherChannel = 0;
    // Empty for a null surface and for loads and the other queries.
    std::optional<CTextureFilter> m_Filter;
    // Concerns the current lane only: Answer clears it before each lane, Fetch sets it and Respond
    // reads it.
    bool m_UsedUnwritten = false;
};

} // namespace

void ReceiveSamplerMessage(const SEnvironment& environment, SMessage& message)
{
    // The constructor makes its checks before Answer writes anything, so a malformed message
    // faults without a partial response.
    CSamplerMessage(environment, message).Answer();
}

} // namespace Host::Gpu
