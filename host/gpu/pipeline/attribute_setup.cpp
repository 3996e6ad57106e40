/*
 * Builds the attribute part of a pixel payload from the setup command. For each attribute it finds
 * the source slot, then takes every component from a constant, the provoking vertex or the
 * primitive's own vertices, and turns the three values into a plane. Unwritten inputs stay
 * unwritten in the result, without a fault.
 */
#include "host/gpu/pipeline/attribute_setup.h"

#include "host/gpu/floats.h"

namespace Host::Gpu {
namespace {

enum class ConstantSource : uint32_t { Zeros, ZerosAndOne, Ones, PrimitiveId };

constexpr uint32_t kEntryCount = 16;

// Where the fields lie in Welk's setup command and Ryss's attribute-setup command.
struct SLayout {
    uint32_t Entries;
    uint32_t PointSprites;
    uint32_t Flat;
};

SValue ConstantOf(ConstantSource source, uint32_t component, uint32_t primitiveId)
{
    if (source == ConstantSource::PrimitiveId) {
        return {primitiveId};
    }
    // ZerosAndOne gives 0, 0, 0, 1 over the four components.
    return {source == ConstantSource::Ones || (source == ConstantSource::ZerosAndOne && component == 3) ? FloatBits(1)
                                                                                                        : 0};
}

SValue Change(SValue from, SValue to)
{
    if (!from.IsWritten() || !to.IsWritten()) {
        return kUnwritten;
    }
    // Equal bits give 0 without a subtraction, so flat integers, or infinities that match, do not
    // turn into a NaN.
    return {from == to ? 0 : FloatBits(AsFloat(to.Bits) - AsFloat(from.Bits))};
}

} // namespace

std::vector<SValue> SetUpAttributes(const CHeldState& state, const SPrimitive& primitive,
                                    const CTrackedMemory& provoking)
{
    const bool welk = state.IsWelk();
    const SCommand& setup = state.Get(welk ? Command::Setup : Command::AttributeSetup);
    const SLayout layout = welk ? SLayout{8, 16, 17} : SLayout{2, 10, 11};
    const bool swizzles = Bit(setup[1], 21);
    const uint32_t count = Bits(setup[1], 22, 27);
    if (welk && count != Bits(state.Get(Command::PixelDispatch)[6], 20, 25)) {
        Fail("setup and pixel dispatch disagree on the number of attributes");
    }
    if (setup[layout.PointSprites] != 0) {
        Fail("point sprites are not modelled");
    }

    std::vector<SValue> planes;
    // On Ryss the pixel stage must ask for attributes, or the result is empty; on Welk the count
    // alone decides.
    for (uint32_t attribute = 0; attribute < count && (welk || Bit(state.Get(Command::PixelStage)[4], 10));
         ++attribute) {
        // On Welk the entry is read even without swizzling, because its constant overrides still
        // apply. Entries are packed two to a dword: attribute 5 is the upper half of the third.
        const bool hasEntry = attribute < kEntryCount && (swizzles || welk);
        const uint32_t entry = hasEntry ? setup[layout.Entries + attribute / 2] >> 16 * (attribute % 2) : 0;
        const uint32_t source = hasEntry && swizzles ? Bits(entry, 0, 4) : attribute;
        for (uint32_t component = 0; component < 4; ++component) {
            const auto at = [&](size_t vertex) {
                if (Bit(entry, 12 + component)) {
                    return ConstantOf(static_cast<ConstantSource>(Bits(entry, 9, 10)), component, primitive.Id);
                }
                // A point or line has fewer than three vertices; the missing ones repeat vertex 0,
                // which makes the change towards them 0.
                const CTrackedMemory& from = Bit(setup[layout.Flat], attribute)
                                                 ? provoking
                                                 : *primitive.Vertices[vertex < primitive.Vertices.size() ? vertex : 0];
                // The read length and offset count pairs of attributes, or 8 dwords. A length of 2
                // admits sources 0 to 3; with an offset of 1, component 2 of source 3 is dword 8 +
                // 12 + 2 = 22.
                return source / 2 < Bits(setup[1], 11, 15)
                           ? DwordOf(from, 8 * Bits(setup[1], 4, 9) + 4 * source + component)
                           : kUnwritten;
            };
            planes.insert(planes.end(), {Change(at(0), at(1)), Change(at(0), at(2)), kUnwritten, at(0)});
        }
    }
    return planes;
}

} // namespace Host::Gpu
