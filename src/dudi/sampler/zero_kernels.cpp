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

namespace {

// The calling thread's sink, cleared, so that an atomic on it finds 0 and answers 0, as a read of an unbound view
// does. It lies outside the routine and is never inlined into it: the compiler reaches a thread-local variable of a
// shared library through a call of the platform's own convention that it does not count as a call, and a routine of
// the other convention that touched the variable itself would lose RDI and RSI, which its callers keep.
[[gnu::noinline]] void* ClearedThreadSink() noexcept
{
    alignas(16) static thread_local uint8_t sink[16];
    std::memset(sink, 0, sizeof(sink));
    return sink;
}

} // namespace

void* ZOQ_MS_ABI SinkAddress(const SampledTexture*, const void*)
{
    return ClearedThreadSink();
}

} // namespace DUDI
