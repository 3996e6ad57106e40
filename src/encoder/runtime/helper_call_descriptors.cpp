/*
 * Builds, while the library loads, one table that tells a code generator which routine to call for
 * an operation and which registers that call may change. The rows of kHelperRows name the routines
 * by operation and column; CHelperCallTable turns them into descriptors packed in one array, plus
 * a grid of indices into it. FindHelperCallDescriptor reads the grid and falls back to the first
 * row, so it does not return null. The table is not written after construction, and lookups need
 * it constructed first.
 */
#include "encoder/runtime/helper_call_descriptors.h"

#include "encoder/runtime/log2_exp2.h"
#include "encoder/runtime/log2_exp2_vector8.h"
#include "encoder/runtime/placeholders.h"
#include "encoder/runtime/sin_cos.h"
#include "encoder/runtime/sin_cos_vector8.h"

#include <array>
#include <cstring>

namespace WGFShaderCompilerEncoder {

// Both masks are read in full, so each pointer must lead to at least 16 bytes. The descriptor
// keeps its own copies and no pointer to the caller's masks.
HelperCallDescriptor::HelperCallDescriptor(RuntimeRoutine routineEntry, const uint8_t* gprMask, const uint8_t* xmmMask)
    : routine(routineEntry)
{
    std::memcpy(clobberedGprs.data(), gprMask, clobberedGprs.size());
    std::memcpy(clobberedXmms.data(), xmmMask, clobberedXmms.size());
}

namespace {

constexpr size_t kColumnCount = static_cast<size_t>(HelperCallColumn::Count);

// How a row's vector masks and shared cells follow from what it computes.
enum class RowKind {
    // Log, exp, sine and cosine: the real routines keep most registers.
    Implemented,
    // Gives up XMM1 to XMM15 in each column, leaving only the result register out of the mask.
    SinglePlaceholder,
    // Only the first CPU level calls these.
    Rounding,
    // The SOA columns return four doubles in XMM0 and XMM1, so XMM1 is not listed as clobbered
    // there.
    DoublePlaceholder,
};

// Routines is indexed by HelperCallColumn, so its order must follow that enum. A null entry means
// that the operation has no routine in that column.
struct SHelperRow {
    HelperOperation Operation;
    RowKind Kind;
    RuntimeRoutine Routines[kColumnCount];
};

// Takes five routines for seven columns: vector1 fills both PackedL1 and SoaL1, and vector23 both
// PackedL23 and SoaL23. SharesPackedCell relies on this pairing.
#define ZOQ_SINGLE_ROW(operation, kind, scalar1, vector1, scalar23, vector23, vector8)                                 \
    {                                                                                                                  \
        HelperOperation::operation, kind,                                                                              \
        {                                                                                                              \
            scalar1, vector1, vector1, scalar23, vector23, vector23, vector8                                           \
        }                                                                                                              \
    }
#define ZOQ_SINGLE_PLACEHOLDER_ROW(operation, stem)                                                                    \
    ZOQ_SINGLE_ROW(operation, RowKind::SinglePlaceholder, stem##PlaceholderScalar1, stem##PlaceholderVector1,          \
                   stem##PlaceholderScalar23, stem##PlaceholderVector23, stem##PlaceholderVector8)
// The four nulls cover ScalarL23 to Soa8, where a lookup ends at the default row.
#define ZOQ_ROUNDING_ROW(operation, stem)                                                                              \
    {                                                                                                                  \
        HelperOperation::operation, RowKind::Rounding,                                                                 \
        {                                                                                                              \
            stem##PlaceholderScalar1, stem##PlaceholderPacked1, stem##PlaceholderSOA1, nullptr, nullptr, nullptr,      \
                nullptr                                                                                                \
        }                                                                                                              \
    }
// Packed and SOA have separate routines here. SoaL23 and Soa8 name the same one but still get a
// descriptor each.
#define ZOQ_DOUBLE_ROW(operation, stem)                                                                                \
    {                                                                                                                  \
        HelperOperation::operation, RowKind::DoublePlaceholder,                                                        \
        {                                                                                                              \
            stem##PlaceholderScalar1, stem##PlaceholderPacked1, stem##PlaceholderSOA1, stem##PlaceholderScalar23,      \
                stem##PlaceholderPacked23, stem##PlaceholderSOA23, stem##PlaceholderSOA23                              \
        }                                                                                                              \
    }

// In declaration order; the first row is the default of every column.
constexpr SHelperRow kHelperRows[] = {
    ZOQ_SINGLE_ROW(Log, RowKind::Implemented, Log2Scalar, Log2Vector4, Log2Scalar, Log2Vector4, Log2Vector8),
    ZOQ_SINGLE_ROW(Exp, RowKind::Implemented, Exp2Scalar, Exp2Vector4, Exp2Scalar, Exp2Vector4, Exp2Vector8),
    ZOQ_SINGLE_ROW(Sine, RowKind::Implemented, SinScalar, SinVector4, SinScalar, SinVector4, SinVector8),
    ZOQ_SINGLE_ROW(Cosine, RowKind::Implemented, CosScalar, CosVector4, CosScalar, CosVector4, CosVector8),
    ZOQ_SINGLE_PLACEHOLDER_ROW(Tan, Tan),
    ZOQ_SINGLE_PLACEHOLDER_ROW(Pow, Pow),
    ZOQ_SINGLE_PLACEHOLDER_ROW(Acos, Acos),
    ZOQ_SINGLE_PLACEHOLDER_ROW(Asin, Asin),
    ZOQ_SINGLE_PLACEHOLDER_ROW(Atan, Atan),
    ZOQ_SINGLE_PLACEHOLDER_ROW(Log10, Log10),
    ZOQ_ROUNDING_ROW(DRoundPi, DRoundPi),
    ZOQ_ROUNDING_ROW(DRoundNi, DRoundNi),
    ZOQ_ROUNDING_ROW(DRoundZ, DRoundZ),
    ZOQ_ROUNDING_ROW(DRoundNe, DRoundNe),
    ZOQ_DOUBLE_ROW(DLog, DLog),
    ZOQ_DOUBLE_ROW(DExp, DExp),
    ZOQ_DOUBLE_ROW(DCosine, DCos),
    ZOQ_DOUBLE_ROW(DSine, DSin),
    ZOQ_DOUBLE_ROW(DTan, DTan),
    ZOQ_DOUBLE_ROW(DPow, DPow),
    ZOQ_DOUBLE_ROW(DAcos, DAcos),
    ZOQ_DOUBLE_ROW(DAsin, DAsin),
    ZOQ_DOUBLE_ROW(DAtan, DAtan),
    ZOQ_DOUBLE_ROW(DLog10, DLog10),
};

#undef ZOQ_SINGLE_ROW
#undef ZOQ_SINGLE_PLACEHOLDER_ROW
#undef ZOQ_ROUNDING_ROW
#undef ZOQ_DOUBLE_ROW

constexpr size_t kRowCount = std::size(kHelperRows);

bool IsSoaColumn(HelperCallColumn column)
{
    return column == HelperCallColumn::SoaL1 || column == HelperCallColumn::SoaL23 || column == HelperCallColumn::Soa8;
}

// Picks the vector registers lost by a call, leaving out those that carry the result. The
// reference is to a namespace-scope constant, so it outlives the call.
const RegisterMask& VectorMask(RowKind kind, HelperCallColumn column)
{
    switch (kind) {
    case RowKind::Implemented:
        // The eight-lane column gives up XMM1 to XMM15, the others XMM1 to XMM5, so values in XMM6
        // and above can stay in registers across the narrower calls.
        return column == HelperCallColumn::Soa8 ? AllXmmButResultMask : VolatileXmmMask;
    case RowKind::SinglePlaceholder:
        return AllXmmButResultMask;
    case RowKind::Rounding:
    case RowKind::DoublePlaceholder:
        return IsSoaColumn(column) ? AllXmmButResultPairMask : AllXmmButResultMask;
    }
    return AllXmmButResultMask;
}

// A single-precision row's SOA cell of levels 1 to 3 shares the Packed cell's
// descriptor.
bool SharesPackedCell(RowKind kind, HelperCallColumn column)
{
    // Double rows are left out because their Packed and SOA cells differ in both routine and mask.
    const bool singlePrecision = kind == RowKind::Implemented || kind == RowKind::SinglePlaceholder;
    return singlePrecision && (column == HelperCallColumn::SoaL1 || column == HelperCallColumn::SoaL23);
}

class CHelperCallTable {
public:
    CHelperCallTable()
    {
        // -1 cannot be a descriptor index. The largest possible one is 24 * 7 - 1 = 167, which
        // fits int16_t.
        constexpr int16_t kNone = -1;
        for (size_t row = 0; row < kRowCount; ++row) {
            const SHelperRow& source = kHelperRows[row];
            for (size_t index = 0; index < kColumnCount; ++index) {
                const auto column = static_cast<HelperCallColumn>(index);
                m_Cells[row][index] = kNone;
                if (!source.Routines[index]) {
                    continue;
                }
                // Columns are walked in ascending order, so the Packed cell just before this one
                // is already filled. Separating a SOA column from its Packed column in the enum
                // would copy the wrong index.
                if (SharesPackedCell(source.Kind, column)) {
                    m_Cells[row][index] = m_Cells[row][index - 1];
                    continue;
                }
                // The Log row gives the cells 0, 1, 1, 2, 3, 3, 4, so the Exp row starts at 5. A
                // rounding row adds three descriptors and leaves -1 in its last four cells.
                m_Cells[row][index] = static_cast<int16_t>(m_Count);
                m_Descriptors[m_Count++] = HelperCallDescriptor(source.Routines[index], VolatileGprMask.data(),
                                                                VectorMask(source.Kind, column).data());
            }
        }
    }

    // The column must be below Count, as it is used as an index unchecked; the operation may be
    // any number.
    const HelperCallDescriptor* Find(HelperCallColumn column, uint32_t operation) const
    {
        const size_t index = static_cast<size_t>(column);
        for (size_t row = 0; row < kRowCount; ++row) {
            // DRoundPi (170) has a row, but its Soa8 cell is -1, so that search runs on and ends
            // at the Log descriptor below.
            if (static_cast<uint32_t>(kHelperRows[row].Operation) == operation && m_Cells[row][index] >= 0) {
                return &m_Descriptors[m_Cells[row][index]];
            }
        }
        // The Log row has a routine in all seven columns, so this index is not -1. Another first
        // row would have to keep that true.
        return &m_Descriptors[m_Cells[0][index]];
    }

    // Covers the filled front of the array; the empty descriptors from m_Count on stay out of the
    // span.
    std::span<const HelperCallDescriptor> All() const { return {m_Descriptors.data(), m_Count}; }

private:
    // Held in place: the table is made as the library loads, where an allocation refused has no way to be reported.
    std::array<HelperCallDescriptor, kRowCount * kColumnCount> m_Descriptors;
    size_t m_Count = 0;
    // Index into m_Descriptors, or -1 for no routine. Two cells of a single-precision row may hold
    // the same index.
    int16_t m_Cells[kRowCount][kColumnCount];
};

const CHelperCallTable g_HelperCalls;

} // namespace

// The pointer leads into the shared table, so the caller does not own it. For a single-precision
// row, the Packed and SOA columns of one level give the same pointer.
const HelperCallDescriptor* FindHelperCallDescriptor(HelperCallColumn column, uint32_t operation)
{
    return g_HelperCalls.Find(column, operation);
}

std::span<const HelperCallDescriptor> HelperCallDescriptors()
{
    return g_HelperCalls.All();
}

} // namespace WGFShaderCompilerEncoder
