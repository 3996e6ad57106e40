/*
 * Moves constants between operand records, the lane storage of ConstValImpl and SSE registers.
 * FromOperand fills the lanes from an immediate record, while the vector getters and setters carry
 * them to and from the 128-bit form. The definitions are templates kept in this source file, so
 * the instantiations for one and four lanes must stay here for other files to link.
 */
#include "brisk/dag/const_val.h"

#include "brisk/dag/operand_record.h"

namespace WGFShaderCompiler {

void ConstVal::CopyFrom(const ConstVal&) {}

template <uint32_t N>
void ConstValImpl<N>::FromOperand(const OperandRecord& record)
{
    if (!IsValidQuadOperand(record)) {
        for (uint64_t& word : m_Words) {
            word = kConstValPoison;
        }
        return;
    }
    if (record.Kind == ValueKind::Double) {
        for (uint32_t k = 0; k < kWords64; ++k) {
            // A record without the vector flag repeats its first pair in each 64-bit lane. With
            // the flag, lane 1 reads Value[2] and Value[3]. The low word comes first, so 1.0 is
            // Value[0] = 0 and Value[1] = 0x3FF00000.
            uint32_t first = k != 0 && record.VectorFlag ? 2 * k : 0;
            *UInt64At(k) = uint64_t{record.Value[first + 1]} << 32 | record.Value[first];
        }
        return;
    }
    for (uint32_t i = 0; i < N; ++i) {
        uint32_t word = N > 1 && record.VectorFlag ? record.Value[i] : record.Value[0];
        if (record.Kind == ValueKind::Float) {
            *UInt32At(i) = word;
        } else {
            *Int32At(i) = static_cast<int32_t>(word);
        }
    }
}

template class ConstValImpl<1>;
template class ConstValImpl<4>;

template <typename Self, uint32_t N>
void TConstValFlavour<Self, N>::GetVector32(__m128i& out) const
{
    if constexpr (N == 1) {
        out = _mm_cvtsi32_si128(static_cast<int32_t>(*this->GetUInt32(0)));
    } else {
        out = _mm_loadu_si128(reinterpret_cast<const __m128i*>(this->m_Words));
    }
}

template <typename Self, uint32_t N>
void TConstValFlavour<Self, N>::GetVector64(__m128i& out) const
{
    if constexpr (N == 1) {
        out = _mm_cvtsi64_si128(static_cast<int64_t>(this->m_Words[0]));
    } else {
        GetVector32(out);
    }
}

template <typename Self, uint32_t N>
void TConstValFlavour<Self, N>::SetVector32(const __m128i& in)
{
    if constexpr (N == 1) {
        *this->UInt32At(0) = static_cast<uint32_t>(_mm_cvtsi128_si32(in));
    } else {
        // The unaligned store is needed because m_Words is only sure to have the 8-byte alignment
        // of uint64_t.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(this->m_Words), in);
    }
}

template <typename Self, uint32_t N>
void TConstValFlavour<Self, N>::SetVector64(const __m128i& in)
{
    if constexpr (N == 1) {
        this->m_Words[0] = static_cast<uint64_t>(_mm_cvtsi128_si64(in));
    } else {
        SetVector32(in);
    }
}

template class TConstValFlavour<ConstValScalar, 1>;
template class TConstValFlavour<ConstValPacked, 4>;

} // namespace WGFShaderCompiler
