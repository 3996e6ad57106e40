// Stands in for the CPU compiler: answers each compile with the next scripted result (0 when none is left) and
// records what it was given. With `RefuseNextContainer`, the allocation that follows the first compile is refused.
#pragma once

#include "brisk/interface/compiler.h"
#include "tests/support/failing_allocation.h"

#include <deque>
#include <memory>
#include <vector>

namespace DUDI::Testing {

class CScriptedCompiler final : public WGFShaderCompiler::ICompiler {
public:
    void Release() override {}
    int32_t Compile(WGFShaderCompiler::ICodeContainer* container, const DecodedInstruction*, uint32_t count,
                    uint32_t stage, WGFShaderCompiler::ICompileOptions*) override
    {
        Containers.push_back(container);
        Stages.push_back(stage);
        Counts.push_back(count);
        if (RefuseNextContainer && Containers.size() == 1) {
            Refusal = std::make_unique<::Test::CFailingAllocation>(0);
        } else {
            Refusal.reset();
        }
        const int32_t result = Results.empty() ? 0 : Results.front();
        if (!Results.empty()) {
            Results.pop_front();
        }
        return result;
    }
    void SetDumpOption(uint8_t, const char*) override {}
    void SetEncoderFlag(uint8_t) override {}
    void SetCallDepthCheck(uint8_t) override {}

    std::deque<int32_t> Results;
    bool RefuseNextContainer = false;
    std::unique_ptr<::Test::CFailingAllocation> Refusal;
    std::vector<WGFShaderCompiler::ICodeContainer*> Containers;
    std::vector<uint32_t> Stages;
    std::vector<uint32_t> Counts;
};

} // namespace DUDI::Testing
