#include "dudi/sampler/zero_kernels.h"

#include <cstring>

namespace DUDI {

void ZOQ_MS_ABI ZeroResult1(void* result)
{
    std::memset(result, 0, 16);
}

void ZOQ_MS_ABI ZeroResult4(void* result)
{
    std::memset(result, 0, 64);
}

void ZOQ_MS_ABI ZeroResult8(void* result)
{
    std::memset(result, 0, 128);
}

void ZOQ_MS_ABI GatherUnsupported(void* result)
{
    std::memset(result, 0, 16);
}

void ZOQ_MS_ABI ZeroTexel(const SampledTexture*, const void*, void* result)
{
    std::memset(result, 0, 16);
}

void ZOQ_MS_ABI ZeroTexels4(const SampledTexture*, const void*, void* result)
{
    std::memset(result, 0, 64);
}

void ZOQ_MS_ABI ZeroTexels8(const SampledTexture*, const void*, void* result)
{
    std::memset(result, 0, 128);
}

void ZOQ_MS_ABI IgnoreStore(const SampledTexture*, const void*, const void*) {}

void* ZOQ_MS_ABI SinkAddress(const SampledTexture*, const void*)
{
    alignas(16) static thread_local uint8_t sink[16];
    return sink;
}

} // namespace DUDI
