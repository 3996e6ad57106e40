#include "dudi/units/loop_bound.h"

#include "brisk/interface/loop_allowance.h"

#include <atomic>
#include <limits>

namespace DUDI {
namespace {

std::atomic<uint64_t> g_LoopPassLimit = std::numeric_limits<uint64_t>::max();
// A draw or a thread group runs all its calls on one thread, which takes the note when it is done.
thread_local bool t_LoopOverrun = false;

} // namespace

void SetLoopPassLimit(uint64_t passes)
{
    g_LoopPassLimit.store(passes, std::memory_order_relaxed);
}

uint64_t GetLoopPassLimit()
{
    return g_LoopPassLimit.load(std::memory_order_relaxed);
}

void RunWithinLoopBound(ShaderEntry entry, void* record)
{
    auto* words = static_cast<uint8_t*>(record);
    WGFShaderCompiler::ArmLoopAllowance(words, t_LoopOverrun ? 0 : GetLoopPassLimit());
    entry(record);
    t_LoopOverrun = t_LoopOverrun || WGFShaderCompiler::SpentLoopAllowance(words);
}

bool TakeLoopOverrun()
{
    const bool overrun = t_LoopOverrun;
    t_LoopOverrun = false;
    return overrun;
}

} // namespace DUDI
