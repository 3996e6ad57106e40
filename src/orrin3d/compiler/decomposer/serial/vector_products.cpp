/*
 * Expands dot products, cross products and normalisation into scalar arithmetic for the
 * channel-serial translator. FindVectorTranslation maps an opcode to a function, which emits
 * through the translator it is handed and keeps no state of its own. Each function reads all the
 * source components it needs before it writes a result, then stores its results from within
 * ComputeChannels.
 */
#include "orrin3d/compiler/decomposer/serial/vector_products.h"

namespace Orrin3D {

using enum ILOpcode;
using enum SerialOp;

namespace {

using CVector = std::array<SSerialValue, kComponentCount>;
enum Component : uint32_t { X, Y, Z, W };

// Entries outside the mask stay default, with value number 0 and no literal, so a caller must ask
// for every component it will use.
CVector ReadVector(CSerialTranslator& t, uint32_t source, ComponentMask channels)
{
    CVector vector;
    t.ForEachComponent(channels, [&](uint32_t c) { vector[c] = t.ReadSource(source, c); });
    return vector;
}

// The products of x and of the further components, added in that order.
SSerialValue SumProducts(CSerialTranslator& t, const CVector& a, const CVector& b, std::span<const Component> further)
{
    const SSerialValue sum = t.NewValue();
    t.Alu(FMUL, sum, {a[X], b[X]});
    for (const Component c : further) {
        // The running sum is both source and destination, so one value serves the whole chain.
        t.Alu(FMAD, sum, {a[c], b[c], sum});
    }
    return sum;
}

void DecomposeDotProduct(CSerialTranslator& t)
{
    const ILOpcode opcode = t.Instruction.Opcode;
    // DpH counts as 3 because its fourth term is b.w alone; that is why only b is read with all
    // four components.
    const uint32_t count = opcode == Dp2 ? 2 : opcode == Dp4 ? 4 : 3;
    const ComponentMask channels = (1u << count) - 1;
    const CVector a = ReadVector(t, 0, channels), b = ReadVector(t, 1, opcode == DpH ? kMaskXYZW : channels);

    // In each branch only the last instruction writes dot, so saturation acts on the complete sum
    // and not on a partial one.
    const SSerialResult dot(t.NewValue(), t.Instruction.Destinations[0].Saturate);
    if (opcode == DpH) {
        t.Alu(FADD, dot, {b[W], SumProducts(t, a, b, std::array{Y, Z})});
    } else if (opcode == Dp2 || !t.IsWelk()) {
        // The y product is always the last. The tail of this array is empty for Dp2, {Z} for Dp3
        // and {W, Z} for Dp4, so Dp4 adds x, w, z, y in that order.
        constexpr std::array kMiddle = {W, Z};
        t.Alu(FMAD, dot, {a[Y], b[Y], SumProducts(t, a, b, std::span(kMiddle).last(count - 2))});
    } else if (opcode == Dp3) {
        t.Alu(FDP3, dot, {a[X], b[X], a[Y], b[Y], a[Z], b[Z]});
    } else {
        t.Alu(FDP4, dot, {a[X], b[X], a[Y], b[Y], a[Z], b[Z], a[W], b[W]});
    }
    t.ComputeChannels([&](uint32_t c) { t.MergeResult(0, c, dot.Value); });
}

void DecomposeCrossProduct(CSerialTranslator& t)
{
    const CVector a = ReadVector(t, 0, kMaskXYZ), b = ReadVector(t, 1, kMaskXYZ);
    t.ComputeChannels([&](uint32_t c) {
        if (c == W) {
            return t.MergeResult(0, c, FloatLiteral(1));
        }
        // For c = 0 these are 1 and 2, which gives a.y * b.z - a.z * b.y; for c = 2 they wrap
        // round to 0 and 1.
        const uint32_t next = (c + 1) % 3, previous = (c + 2) % 3;
        const SSerialValue subtrahend = t.NewValue();
        t.Alu(FMUL, subtrahend, {a[previous], -b[next]});
        t.Alu(FMAD, t.FinalResult(0, c), {a[next], b[previous], subtrahend});
    });
}

template <uint32_t kCount>
void DecomposeNormalize(CSerialTranslator& t)
{
    constexpr std::array kFurther = {Y, Z, W};
    // Written channels past kCount are scaled too, though they do not count towards the length:
    // Normalize2 writing xyzw reads all four but sums only x and y.
    const CVector vector = ReadVector(t, 0, ((1u << kCount) - 1) | t.WrittenChannels());
    const SSerialValue scale = SumProducts(t, vector, vector, std::span(kFurther).first(kCount - 1));
    t.Alu(FRSQ, scale, {scale});
    t.ComputeChannels([&](uint32_t c) { t.Alu(FMUL, t.FinalResult(0, c), {vector[c], scale}); });
}

} // namespace

CSerialTranslation FindVectorTranslation(const CSerialTranslator& t)
{
    // clang-format off
    switch (t.Instruction.Opcode) {
    case Dp2:
    case Dp3:
    case Dp4:
    case DpH:        return DecomposeDotProduct;
    case Cross:      return DecomposeCrossProduct;
    case Normalize2: return DecomposeNormalize<2>;
    case Normalize3: return DecomposeNormalize<3>;
    case Normalize4: return DecomposeNormalize<4>;
    default:         return nullptr;
    }
    // clang-format on
}

} // namespace Orrin3D
