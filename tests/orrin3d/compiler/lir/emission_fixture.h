#pragma once

#include "host/gpu/executor/thread.h"
#include "host/gpu/messages/shared_functions.h"
#include "orrin3d/compiler/eu/code_generator_context.h"
#include "orrin3d/compiler/lir/flow/function.h"
#include "orrin3d/compiler/lir/instruction_list.h"
#include "orrin3d/compiler/lir/printer.h"

#include <gmock/gmock.h>

#include <bit>
#include <cmath>
#include <map>
#include <numeric>

namespace Orrin3D::Tests {

// Emits a list of allocated instructions and runs it on the model of the processor. Dword d of every general register
// r starts as Initial(r, d); dword i of constant buffer b holds Constant(b, i).
class CEmissionFixture : public testing::TestWithParam<Platform::Generation>, private Host::Gpu::IBindings {
protected:
    static constexpr uint32_t Initial(uint32_t reg, uint32_t dword = 0) { return 0x1000 + 8 * reg + dword; }
    static constexpr uint32_t Constant(uint32_t buffer, uint32_t dword) { return 0x100000 * (buffer + 1) + dword; }
    static constexpr uint32_t kTraceBuffer = 6, kTraceCounter = 7;

    class CContext final : public COrvCodeGeneratorContext {
    public:
        using COrvCodeGeneratorContext::COrvCodeGeneratorContext;
        uint32_t GetElementsPerRegister() const override { return HalfRegisters ? 4 : 8; }
        uint32_t GetConstantBufferBindingTableIndex(uint32_t buffer) const override { return buffer; }
        uint32_t GetResourceBindingTableIndex(uint32_t resource) const override { return resource; }
        uint32_t GetUAVBindingTableIndex(uint32_t view) const override { return view; }
        uint32_t GetRenderTargetBindingTableIndex(uint32_t target) const override { return target; }
        uint32_t GetTraceBufferSurfaceIndex(uint32_t) const override { return kTraceBuffer; }
        uint32_t GetTraceCounterSurfaceIndex(uint32_t) const override { return kTraceCounter; }
        uint32_t GetHighestTextureIndex() const override { return 2; }
        uint32_t GetHighestConstantBufferIndex() const override { return HighestConstantBuffer; }

        bool HalfRegisters = false;
        uint32_t HighestConstantBuffer = 2;
    };

    Status Emit()
    {
        for (const COrvLIRInstruction& instruction : list) {
            RETURN_IF_FAILED(instruction.EmitEU(code));
        }
        return code.ResolveLabels();
    }

    // Makes room for another case.
    void Restart()
    {
        while (!list.IsEmpty()) {
            list.Remove(*list.GetFirst());
        }
        code.BeginKernel({});
        memory.clear();
        messages.clear();
    }

    // The presets replace initial values, from the start of their registers on.
    void Run(Host::Gpu::SThreadSetup setup, const std::map<uint32_t, std::vector<uint32_t>>& presets = {})
    {
        ASSERT_EQ(Emit(), Status::Success) << ToString(list);
        const std::span<const std::byte> bytes = code.GetCode();
        Host::Gpu::CKernel kernel(GetParam(), {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        Host::Gpu::CSharedFunctions functions({.Generation = GetParam(), .Bindings = this, .FixedFunctions = stage});
        setup.ScratchSize = 1024;
        CRecorder recorder(receiver ? *receiver : functions, messages);
        Host::Gpu::CThread thread(kernel, recorder, setup);
        for (uint32_t dword = 0; dword < m_Registers.size(); ++dword) {
            thread.Registers().Set(0, dword, {dword < 8 ? 0 : Initial(0, dword)});
        }
        for (const auto& [reg, values] : presets) {
            for (uint32_t dword = 0; dword < values.size(); ++dword) {
                thread.Registers().Set(reg, dword, {values[dword]});
            }
        }
        if (runsToItsEnd) {
            thread.Run();
        } else {
            thread.RunUntil(static_cast<uint32_t>(bytes.size()));
        }
        for (uint32_t dword = 0; dword < m_Registers.size(); ++dword) {
            const Host::Gpu::SValue value = thread.Registers().Get(0, dword);
            m_Registers[dword] = value.IsWritten() ? value.Dword() : 0xDEAD;
        }
    }

    // A receiver that answers nothing.
    class CIgnorer final : public Host::Gpu::ISharedFunctions {
    public:
        void Receive(Host::Gpu::SMessage&) override {}
    };

    std::vector<uint32_t> Dwords(uint32_t reg, uint32_t count = 8, uint32_t first = 0) const
    {
        const auto begin = m_Registers.begin() + 8 * reg + first;
        return {begin, begin + count};
    }

    static std::vector<uint32_t> Sequence(uint32_t first, uint32_t count = 8)
    {
        std::vector<uint32_t> values(count);
        std::iota(values.begin(), values.end(), first);
        return values;
    }

    bool IsWelk() const { return lir.IsWelk(); }

    // A call, return or stack set-up of eight channels on `source` with its two literals.
    void AppendFunction(FunctionOp opcode, ValueNumber source, uint32_t first, uint32_t second = 0)
    {
        auto& instruction = list.Append(CreateFunctionInstruction(lir, opcode, 8, 1, 0));
        instruction.SetSource(0, source);
        instruction.RecordSourceLiteral(0, first);
        instruction.RecordSourceLiteral(1, second);
    }

    // One float of each kind that folding tells apart: the infinities, normals, denormals and zeros of either sign, and
    // a NaN.
    template <typename Check>
    void ForEachPairOfFloatKinds(Check&& check) const
    {
        constexpr uint32_t kKinds[] = {0xFF800000, 0xBFC00000, 0x80000003, 0x80000000, 0,
                                       5,          0x40200000, 0x7F800000, 0xFFC00002};
        for (const uint32_t a : kKinds) {
            for (const uint32_t b : kKinds) {
                check(a, b);
            }
        }
    }

    Platform::SAdapterInfo adapter = Describe(GetParam());
    CLIRContext lir{GetParam()};
    COrvLIRInstructionList list{lir};
    CContext code{adapter};
    // What every binding is, and the contents of those that were used.
    Host::Gpu::SSurface surface = {.Type = Host::Gpu::SurfaceType::Buffer, .Allocation = {}, .Pitch = 16, .Width = 64};
    std::map<uint32_t, std::vector<uint32_t>> memory;
    std::map<uint32_t, Host::Gpu::SSurface> layouts; // bindings that are not like `surface`
    Host::Gpu::ISharedFunctions* receiver = nullptr; // takes the messages instead
    Host::Gpu::IFixedFunctions* stage = nullptr;
    std::vector<Host::Gpu::SMessage> messages; // every message of the runs, as it was sent
    // The thread runs up to its end-of-thread message, as a group of its own, whose barriers it passes.
    bool runsToItsEnd = false;

private:
    // Keeps a copy of each message before it is answered.
    class CRecorder final : public Host::Gpu::ISharedFunctions {
    public:
        CRecorder(Host::Gpu::ISharedFunctions& next, std::vector<Host::Gpu::SMessage>& log) : m_Next(next), m_Log(log)
        {
        }

        void Receive(Host::Gpu::SMessage& message) override
        {
            m_Log.push_back(message);
            m_Next.Receive(message);
        }

    private:
        Host::Gpu::ISharedFunctions& m_Next;
        std::vector<Host::Gpu::SMessage>& m_Log;
    };

    static Platform::SAdapterInfo Describe(Platform::Generation generation)
    {
        Platform::SAdapterInfo description = {};
        description.Platform.Generation = generation;
        return description;
    }

    const Host::Gpu::SSurface& Surface(uint32_t buffer) override
    {
        std::vector<uint32_t>& dwords = memory.try_emplace(buffer, Sequence(Constant(buffer, 0), 256)).first->second;
        const auto layout = layouts.find(buffer);
        Host::Gpu::SSurface& bound = m_Bound[buffer] = layout != layouts.end() ? layout->second : surface;
        bound.Allocation = {reinterpret_cast<uint8_t*>(dwords.data()), 4 * dwords.size()};
        return bound;
    }

    const Host::Gpu::SSamplerState& Sampler(uint32_t) override { return m_Sampler; }

    std::array<uint32_t, 8 * 128> m_Registers = {};
    Host::Gpu::SSamplerState m_Sampler = {};
    std::map<uint32_t, Host::Gpu::SSurface> m_Bound;
};

inline const auto kAllGenerations =
    testing::Values(Platform::Generation::Welk, Platform::Generation::Ryss_0, Platform::Generation::Ryss_5);

inline const auto kRyssGenerations = testing::Values(Platform::Generation::Ryss_0, Platform::Generation::Ryss_5);

} // namespace Orrin3D::Tests
