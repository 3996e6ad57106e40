// One IL instruction as a value, and its stored form.
#pragma once

#include "orrin3d/hardware/status.h"
#include "orrin3d/shaders/il/operand.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>
#include <span>
#include <vector>

namespace Orrin3D {

// Multisampled textures count as Texture2D and Texture2DArray.
enum class ResourceDimension : uint8_t {
    Unknown = 0,
    Buffer = 1,
    Texture1D = 2,
    Texture1DArray = 3,
    Texture2D = 4,
    Texture2DArray = 5,
    Texture3D = 6,
    Cube = 7,
    CubeArray = 8,
};

// What a Sync waits for.
enum ILSyncFlag : uint8_t {
    kSyncThreadsInGroup = 1 << 0,
    kSyncSharedMemory = 1 << 1,
    kSyncGroupUavMemory = 1 << 2,
    kSyncGlobalUavMemory = 1 << 3,
};

// A sequence of operands that stays off the heap up to `kInline` of them.
template <typename T, uint32_t kInline>
class CILOperandList {
public:
    CILOperandList() = default;
    CILOperandList(std::initializer_list<T> operands)
    {
        for (const T& operand : operands) {
            push_back(operand);
        }
    }

    uint32_t size() const { return m_Heap.empty() ? m_InlineCount : static_cast<uint32_t>(m_Heap.size()); }
    bool empty() const { return size() == 0; }
    T* begin() { return m_Heap.empty() ? m_Inline.data() : m_Heap.data(); }
    const T* begin() const { return m_Heap.empty() ? m_Inline.data() : m_Heap.data(); }
    T* end() { return begin() + size(); }
    const T* end() const { return begin() + size(); }

    T& operator[](uint32_t index)
    {
        assert(index < size());
        return begin()[index];
    }
    const T& operator[](uint32_t index) const
    {
        assert(index < size());
        return begin()[index];
    }

    void push_back(T operand)
    {
        if (m_InlineCount < kInline) {
            m_Inline[m_InlineCount++] = operand;
            return;
        }
        if (m_Heap.empty()) {
            m_Heap.assign(m_Inline.begin(), m_Inline.end());
        }
        m_Heap.push_back(operand);
    }

    bool operator==(const CILOperandList& other) const
    {
        return std::equal(begin(), end(), other.begin(), other.end());
    }

private:
    std::array<T, kInline> m_Inline;
    uint32_t m_InlineCount = 0;
    std::vector<T> m_Heap;
};

struct SDecodedILInstruction {
    ILOpcode Opcode = ILOpcode::Nop;
    CILOperandList<SILDestination, 4> Destinations;
    CILOperandList<SILSource, 7> Sources;

    ILComparison Comparison = ILComparison::None;
    ILTest Test = ILTest::None;
    uint8_t SyncFlags = 0;
    bool LoopFlag = false; // Handed on to the hardware's loop head; set on the loop that wraps an entry function.
    std::optional<SILPredicate> Predicate;
    std::optional<ResourceDimension> Dimension; // Needed when the resource is indexed relatively.
    std::array<int32_t, 3> TexelOffsets = {};
    uint32_t Label = 0; // Of calls and function starts.
    uint32_t Stream = 0;

    SDecodedILInstruction() = default;
    explicit SDecodedILInstruction(ILOpcode opcode, std::initializer_list<SILDestination> destinations = {},
                                   std::initializer_list<SILSource> sources = {})
        : Opcode(opcode), Destinations(destinations), Sources(sources)
    {
    }

    SDecodedILInstruction With(ILComparison comparison) const;
    SDecodedILInstruction With(ILTest test) const;
    SDecodedILInstruction WithLabel(uint32_t label) const;

    bool HasTexelOffsets() const { return TexelOffsets != decltype(TexelOffsets){}; }
    ILDataType SourceType(uint32_t source) const { return GetILOperandDataType(Opcode, source); }

    // The operands of a sampling instruction.
    const SILSource& Resource() const { return Sources[GetILResourceSourceIndex(Opcode)]; }
    const SILSource& Sampler() const { return Sources[GetILSamplerSourceIndex(Opcode)]; }

    // SampleL, SampleB and SampleLC keep their level or bias in w of the coordinates. A cube array has its index
    // there, so for one they take a source more, after the others (SampleLC's reference included), whose x is the
    // value. LevelOrBias has it in every component either way.
    bool HasSeparateLevel() const
    {
        return (IsAnyOf(Opcode, ILOpcode::SampleL, ILOpcode::SampleB) && Sources.size() == 4) ||
               (Opcode == ILOpcode::SampleLC && Sources.size() == 5);
    }
    SILSource LevelOrBias() const
    {
        return HasSeparateLevel() ? Sources[Sources.size() - 1].Swizzled("x") : Sources[0].Swizzled("w");
    }

    // Calls `visit(SILRegister&)` for each destination, then for each source.
    template <typename TVisit>
    void ForEachOperand(TVisit visit)
    {
        std::for_each(Destinations.begin(), Destinations.end(), visit);
        std::for_each(Sources.begin(), Sources.end(), visit);
    }
    template <typename TVisit>
    void ForEachOperand(TVisit visit) const
    {
        std::for_each(Destinations.begin(), Destinations.end(), visit);
        std::for_each(Sources.begin(), Sources.end(), visit);
    }

    // Whether the operands fit the opcode. It knows nothing of a shader's declarations.
    Status Validate() const;

    // Appends the stored form of a valid instruction. A literal loses its swizzle.
    void Encode(std::vector<uint8_t>& stream) const;
    // Reads and validates the instruction at the front of `stream`, and drops its bytes from the span.
    Status Decode(std::span<const uint8_t>& stream);

    bool operator==(const SDecodedILInstruction&) const = default;
};

// Whatever takes instructions in program order: a shader or an instruction list.
class IILSink {
public:
    // Fails, and adds nothing, when the instruction is not valid.
    virtual Status AppendInstruction(const SDecodedILInstruction& instruction) = 0;

protected:
    IILSink() = default;
    IILSink(const IILSink&) = default;
    IILSink& operator=(const IILSink&) = default;
    ~IILSink() = default;
};

} // namespace Orrin3D
