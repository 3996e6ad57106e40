// The stacks of open constructs while the flow graph cuts blocks: chains of fixed segments, so that pushing never
// moves an entry. Reading or popping an empty stack, or a segment that cannot be had, throws EStackOutOfRange.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace WGFShaderCompiler {

class EStackOutOfRange {};

template <typename T>
class ControlStack {
public:
    static constexpr uint32_t kSegmentSize = 100;

    void Push(T value)
    {
        if (m_Count == m_Segments.size() * kSegmentSize) {
            try {
                m_Segments.push_back(std::make_unique<T[]>(kSegmentSize));
            } catch (const std::bad_alloc&) {
                // Memory that ran out is the compile's lack of memory, reported as such, not a stack out of range.
                throw;
            } catch (...) {
                throw EStackOutOfRange();
            }
        }
        m_Segments[m_Count / kSegmentSize][m_Count % kSegmentSize] = value;
        ++m_Count;
    }
    [[nodiscard]] T Top() const
    {
        if (m_Count == 0) {
            throw EStackOutOfRange();
        }
        return m_Segments[(m_Count - 1) / kSegmentSize][(m_Count - 1) % kSegmentSize];
    }
    T Pop()
    {
        T value = Top();
        --m_Count;
        return value;
    }
    [[nodiscard]] bool Empty() const { return m_Count == 0; }
    [[nodiscard]] uint32_t Count() const { return m_Count; }
    // Entry `depth` below the top (0 the top itself).
    [[nodiscard]] T& FromTop(uint32_t depth)
    {
        if (depth >= m_Count) {
            throw EStackOutOfRange();
        }
        uint32_t index = m_Count - 1 - depth;
        return m_Segments[index / kSegmentSize][index % kSegmentSize];
    }

private:
    std::vector<std::unique_ptr<T[]>> m_Segments;
    uint32_t m_Count = 0;
};

} // namespace WGFShaderCompiler
