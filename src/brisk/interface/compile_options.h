// What a compile is asked for: the option keys and the feature bits of key 3, the options interface and its one
// implementation, and the code-generation form that a compile settles on.
#pragma once

#include "brisk/interface/brisk_exception.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace WGFShaderCompiler {

struct OptionKey {
    static constexpr int32_t SimdWidth = 0;   // 0 lets the compiler choose; 1, 4 or 8
    static constexpr int32_t CpuLevel = 1;    // CpuLevel; 0 the best available
    static constexpr int32_t ForcedForm = 2;  // a CodeGenKind that overrides the compiler's choice
    static constexpr int32_t FeatureBits = 3; // FeatureBit word; a compile without it fails with -1
};

// CPU levels: each selects the generator and encoder instances built for it.
struct CpuLevel {
    static constexpr uint32_t Best = 0;
    static constexpr uint32_t Sse2 = 1;
    static constexpr uint32_t Sse41 = 2;
    static constexpr uint32_t Avx = 3;
};

// Bits of option key 3. Most switch one pass of the compile driver on; the rest steer the encoder, the DAG builders
// and the code generators.
struct FeatureBit {
    static constexpr uint32_t ShortJumps = 1u << 0;              // 8-bit displacements where the distance fits
    static constexpr uint32_t InlineSubroutines = 1u << 1;       // pass
    static constexpr uint32_t DropJumpToNext = 1u << 2;          // a jump to the very next instruction goes
    static constexpr uint32_t PlainMinMaxRsq = 1u << 3;          // no special-value fix-ups; off by default
    static constexpr uint32_t RotateLoops = 1u << 4;             // pass
    static constexpr uint32_t ConstantFolding = 1u << 5;         // DAG builders and code generators
    static constexpr uint32_t MoveCodeIntoBranches = 1u << 6;    // pass
    static constexpr uint32_t ExpandConditionalBreaks = 1u << 7; // pass
    static constexpr uint32_t ExpandConditionalCalls = 1u << 8;  // pass
    static constexpr uint32_t LeafReadByUser = 1u << 9;          // a leaf with one user is read by it from memory
    static constexpr uint32_t ContractJumpsAgain = 1u << 11;     // pass, after the form is chosen
    static constexpr uint32_t ContractJumpsAndUnroll = 1u << 12; // passes
    static constexpr uint32_t FormConditionalMoves = 1u << 13;   // pass
    static constexpr uint32_t NegationLifting = 1u << 16;        // scalar DAG builder; off by default
    static constexpr uint32_t PassThroughTest = 1u << 20;        // the container records a pass-through shader
    static constexpr uint32_t SampleCallRecords = 1u << 21;      // code generators
};
inline constexpr uint32_t kDefaultFeatureBits = 0xFFFEFFF7;
static_assert(kDefaultFeatureBits == ~(FeatureBit::PlainMinMaxRsq | FeatureBit::NegationLifting));

enum class CodeGenKind : uint32_t { Scalar = 0, Packed = 1, StructureOfArrays = 2 };

constexpr uint32_t ToNumber(CodeGenKind kind)
{
    return static_cast<uint32_t>(kind);
}

// The code-generation form of one compile; also the key of the compiler's generator cache, ordered by kind, then
// width, then level.
struct CodeGenMode {
    uint32_t Kind;  // CodeGenKind
    uint32_t Width; // shader invocations per run: 1, 4 or 8
    uint32_t Level; // CpuLevel 1 to 3

    friend auto operator<=>(const CodeGenMode&, const CodeGenMode&) = default;
};

class ICompileOptions {
public:
    virtual void SetSimdWidth(uint32_t width) = 0;
    virtual void SetCpuLevel(uint32_t level) = 0;
    // Erases every option, then stores the default feature bits.
    virtual void Reset() = 0;
    virtual ~ICompileOptions() = default;
};

// Only the integer member is read anywhere; the setters leave the others cleared.
struct OptionValue {
    uint8_t Flag = 0;
    int32_t Integer = 0;
    float Real = 0.0f;
    std::string Text;
};

class CompileOptionsContainer {
public:
    void Set(int32_t key, int32_t value) { m_Options[key] = OptionValue{0, value, 0.0f, {}}; }
    void Erase(int32_t key) { m_Options.erase(key); }
    void Clear() { m_Options.clear(); }
    [[nodiscard]] std::optional<int32_t> Find(int32_t key) const
    {
        auto found = m_Options.find(key);
        return found == m_Options.end() ? std::nullopt : std::optional<int32_t>(found->second.Integer);
    }
    [[nodiscard]] size_t Count() const { return m_Options.size(); }

private:
    std::map<int32_t, OptionValue> m_Options;
};

class CompileOptions : public CompileOptionsContainer, public ICompileOptions {
public:
    CompileOptions() { CompileOptions::Reset(); }

    void SetSimdWidth(uint32_t width) override { Set(OptionKey::SimdWidth, static_cast<int32_t>(width)); }
    void SetCpuLevel(uint32_t level) override { Set(OptionKey::CpuLevel, static_cast<int32_t>(level)); }
    void Reset() override
    {
        Clear();
        Set(OptionKey::FeatureBits, static_cast<int32_t>(kDefaultFeatureBits));
    }
    // Not on the interface: lets a test force a form (key 2) or switch passes off (key 3).
    void SetOption(int32_t key, int32_t value) { Set(key, value); }

    // Keys 0 and 1 read 0 when missing; any other missing key fails the compile with -1.
    [[nodiscard]] int32_t Read(int32_t key) const
    {
        std::optional<int32_t> value = Find(key);
        if (!value && key != OptionKey::SimdWidth && key != OptionKey::CpuLevel) {
            throw BriskException(BriskCode::Invalid);
        }
        return value.value_or(0);
    }
};

} // namespace WGFShaderCompiler
