/*
 * Builds the processor's brand string from three CPUID leaves of 16 bytes each, 48 in all, so the
 * zeroed 49th byte always ends it.
 */
#include "platform/computer.h"

#include <cpuid.h>
#include <cstring>

namespace OS {

BrandString ReadCpuidBrand()
{
    constexpr unsigned kFirstBrandLeaf = 0x80000002;
    constexpr unsigned kBrandLeafCount = 3;

    BrandString brand{};
    for (unsigned i = 0; i < kBrandLeafCount; ++i) {
        unsigned words[4];
        if (!__get_cpuid(kFirstBrandLeaf + i, &words[0], &words[1], &words[2], &words[3])) {
            // One unsupported leaf discards the parts already copied.
            return {};
        }
        std::memcpy(&brand[i * sizeof(words)], words, sizeof(words));
    }
    return brand;
}

} // namespace OS
