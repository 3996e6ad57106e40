// A value that the constant folders know at compile time: one (scalar) or four (packed) 32-bit lanes, also read as
// one or two 64-bit lanes for doubles. The lanes are raw bits; what they mean is decided by the operation that
// reads them and the value kind that travels beside them.
#pragma once

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace WGFShaderCompiler {

struct OperandRecord;

// Marks a value that nothing has written yet.
inline constexpr uint64_t kConstValPoison = 0x0F00DBAD0F00DBAD;

class ConstVal {
public:
    virtual ~ConstVal() = default;

    [[nodiscard]] virtual const uint32_t* GetUInt32(uint32_t lane) const = 0;
    [[nodiscard]] virtual uint32_t* UInt32At(uint32_t lane) = 0;
    [[nodiscard]] virtual const float* GetFloat(uint32_t lane) const = 0;
    [[nodiscard]] virtual float* FloatAt(uint32_t lane) = 0;
    [[nodiscard]] virtual const int32_t* GetInt32(uint32_t lane) const = 0;
    [[nodiscard]] virtual int32_t* Int32At(uint32_t lane) = 0;
    [[nodiscard]] virtual const uint64_t* GetUInt64(uint32_t lane) const = 0;
    [[nodiscard]] virtual uint64_t* UInt64At(uint32_t lane) = 0;
    [[nodiscard]] virtual const double* GetDouble(uint32_t lane) const = 0;
    [[nodiscard]] virtual double* DoubleAt(uint32_t lane) = 0;
    // Copies the other value's 32-bit lanes, as many as this value has.
    virtual void CopyFrom(const ConstVal& other);
    [[nodiscard]] virtual uint32_t GetComponentCount() const = 0;
    [[nodiscard]] virtual uint32_t GetDoubleCount() const = 0;
    // Both throw std::bad_alloc.
    [[nodiscard]] virtual ConstVal* Clone() const = 0;
    [[nodiscard]] virtual ConstVal* CreateNew() const = 0;
    virtual void SetDouble(double value) = 0;
    virtual void SetFloat(float value) = 0;
    virtual void SetUInt32(uint32_t value) = 0;
    // An immediate record's value; any other record poisons the value.
    virtual void FromOperand(const OperandRecord& record) = 0;
    // The comparisons hold when every lane passes; float and double ones are ordered, so a NaN equals nothing.
    [[nodiscard]] virtual bool AllEqualUInt64(uint64_t value) const = 0;
    [[nodiscard]] virtual bool AllEqualDouble(double value) const = 0;
    [[nodiscard]] virtual bool AllEqualFloat(float value) const = 0;
    [[nodiscard]] virtual bool AllEqualUInt32(uint32_t value) const = 0;
    [[nodiscard]] virtual bool AllNotEqualUInt64(uint64_t value) const = 0;
    [[nodiscard]] virtual bool AllNotEqualDouble(double value) const = 0;
    [[nodiscard]] virtual bool AllNotEqualFloat(float value) const = 0;
    [[nodiscard]] virtual bool AllNotEqualUInt32(uint32_t value) const = 0;
    // Denormal 32-bit lanes become a zero of their own sign.
    virtual void FlushDenormals() = 0;
    virtual void FlushDoubleDenormals() = 0;
    // The lanes as a 128-bit vector; the scalar value pads with zeros and reads only its own lane back.
    virtual void GetVector32(__m128i& out) const = 0;
    virtual void GetVector64(__m128i& out) const = 0;
    virtual void SetVector32(const __m128i& in) = 0;
    virtual void SetVector64(const __m128i& in) = 0;
};

template <uint32_t N>
class ConstValImpl : public ConstVal {
    static constexpr uint32_t kWords64 = (N + 1) / 2;

public:
    ConstValImpl()
    {
        for (uint64_t& word : m_Words) {
            word = kConstValPoison;
        }
    }

    const uint32_t* GetUInt32(uint32_t lane) const override { return Lane<const uint32_t>(lane); }
    uint32_t* UInt32At(uint32_t lane) override { return Lane<uint32_t>(lane); }
    const float* GetFloat(uint32_t lane) const override { return Lane<const float>(lane); }
    float* FloatAt(uint32_t lane) override { return Lane<float>(lane); }
    const int32_t* GetInt32(uint32_t lane) const override { return Lane<const int32_t>(lane); }
    int32_t* Int32At(uint32_t lane) override { return Lane<int32_t>(lane); }
    const uint64_t* GetUInt64(uint32_t lane) const override { return Lane64<const uint64_t>(lane); }
    uint64_t* UInt64At(uint32_t lane) override { return Lane64<uint64_t>(lane); }
    const double* GetDouble(uint32_t lane) const override { return Lane64<const double>(lane); }
    double* DoubleAt(uint32_t lane) override { return Lane64<double>(lane); }
    void CopyFrom(const ConstVal& other) override
    {
        for (uint32_t i = 0; i < N; ++i) {
            *UInt32At(i) = *other.GetUInt32(i);
        }
    }
    uint32_t GetComponentCount() const override { return N; }
    uint32_t GetDoubleCount() const override { return kWords64; }
    void SetDouble(double value) override
    {
        for (uint32_t k = 0; k < kWords64; ++k) {
            *DoubleAt(k) = value;
        }
    }
    void SetFloat(float value) override
    {
        for (uint32_t i = 0; i < N; ++i) {
            *FloatAt(i) = value;
        }
    }
    void SetUInt32(uint32_t value) override
    {
        for (uint32_t i = 0; i < N; ++i) {
            *UInt32At(i) = value;
        }
    }
    void FromOperand(const OperandRecord& record) override;
    bool AllEqualUInt64(uint64_t value) const override
    {
        return All64([&](uint32_t k) { return *GetUInt64(k) == value; });
    }
    bool AllEqualDouble(double value) const override
    {
        return All64([&](uint32_t k) { return *GetDouble(k) == value; });
    }
    bool AllEqualFloat(float value) const override
    {
        return All32([&](uint32_t i) { return *GetFloat(i) == value; });
    }
    bool AllEqualUInt32(uint32_t value) const override
    {
        return All32([&](uint32_t i) { return *GetUInt32(i) == value; });
    }
    bool AllNotEqualUInt64(uint64_t value) const override
    {
        return All64([&](uint32_t k) { return *GetUInt64(k) != value; });
    }
    bool AllNotEqualDouble(double value) const override
    {
        return All64([&](uint32_t k) { return !(*GetDouble(k) == value); });
    }
    bool AllNotEqualFloat(float value) const override
    {
        return All32([&](uint32_t i) { return !(*GetFloat(i) == value); });
    }
    bool AllNotEqualUInt32(uint32_t value) const override
    {
        return All32([&](uint32_t i) { return *GetUInt32(i) != value; });
    }
    void FlushDenormals() override
    {
        for (uint32_t i = 0; i < N; ++i) {
            uint32_t& bits = *UInt32At(i);
            if ((bits & 0x7FFFFFFF) < 0x00800000) {
                bits &= 0x80000000;
            }
        }
    }
    void FlushDoubleDenormals() override {}
    // Calls CopyFrom through the virtual table.
    virtual void Assign(const ConstVal& other) { CopyFrom(other); }

protected:
    // The storage: N 32-bit lanes, read also as 64-bit lanes (the scalar value keeps one full 64-bit word).
    uint64_t m_Words[kWords64];

private:
    template <typename T>
    T* Lane(uint32_t lane) const
    {
        return reinterpret_cast<T*>(const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(m_Words)) + lane);
    }
    template <typename T>
    T* Lane64(uint32_t lane) const
    {
        return reinterpret_cast<T*>(const_cast<uint64_t*>(m_Words) + lane);
    }
    template <typename Test>
    bool All32(Test test) const
    {
        for (uint32_t i = 0; i < N; ++i) {
            if (!test(i)) {
                return false;
            }
        }
        return true;
    }
    template <typename Test>
    bool All64(Test test) const
    {
        for (uint32_t k = 0; k < kWords64; ++k) {
            if (!test(k)) {
                return false;
            }
        }
        return true;
    }
};

// The vector operations and the copies, which differ between the flavours only in their lane count.
template <typename Self, uint32_t N>
class TConstValFlavour : public ConstValImpl<N> {
public:
    ConstVal* Clone() const override { return new Self(static_cast<const Self&>(*this)); }
    ConstVal* CreateNew() const override { return new Self(); }
    void GetVector32(__m128i& out) const override;
    void GetVector64(__m128i& out) const override;
    void SetVector32(const __m128i& in) override;
    void SetVector64(const __m128i& in) override;
};

class ConstValScalar final : public TConstValFlavour<ConstValScalar, 1> {};
class ConstValPacked final : public TConstValFlavour<ConstValPacked, 4> {};

} // namespace WGFShaderCompiler
