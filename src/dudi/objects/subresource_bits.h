// One bit per subresource. Growth reports a failed allocation instead of throwing, so that a twin stays as it was.
#pragma once

#include "plinth/allocator.h"

#include <cstdint>

namespace DUDI {

class CSubresourceBits {
public:
    // Keeps the words below `count` bits and clears the rest; 0 frees the words. False, and nothing changed, when the
    // words cannot be had.
    [[nodiscard]] bool Resize(uint32_t count) noexcept;
    // Grow to index + 1 bits first when the index is past the size.
    [[nodiscard]] bool Set(uint32_t index) noexcept;
    [[nodiscard]] bool Clear(uint32_t index) noexcept;
    // False past the size.
    [[nodiscard]] bool Test(uint32_t index) const noexcept;
    void SetAll() noexcept;
    void ClearAll() noexcept;
    [[nodiscard]] uint32_t Count() const noexcept { return m_Count; }

private:
    Plinth::CStorage<uint32_t> m_Words;
    uint32_t m_Count = 0;
};

} // namespace DUDI
