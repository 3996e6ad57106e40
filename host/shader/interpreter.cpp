/*
 * Runs a shader program on the CPU, one CThread for each vertex, pixel, instance or compute
 * thread. Each Run method checks the stage, gives the threads their inputs and special registers,
 * and collects what they leave behind. Vertex, geometry, hull and domain threads run alone to
 * their end. The pixels of a quad and the threads of a group stop at derivatives or barriers, so
 * Advance runs them in rounds and those that wait at the hindmost place are resumed together.
 */
#include "host/shader/interpreter.h"

#include "host/shader/interpreter/thread.h"

#include <algorithm>

namespace Host::Shader {
namespace {

void RequireStage(const SProgram& program, Stage stage)
{
    if (program.ShaderStage != stage) {
        throw CShaderError("the shader is of another stage");
    }
}

// Run comes back at the end or at a wait. A lone thread has no partner to wait for, so a wait is
// an error.
void RunAlone(CThread& thread)
{
    thread.Run();
    if (!thread.HasEnded()) {
        throw CShaderError("the stage has neither derivatives nor barriers");
    }
}

// Runs each thread until it waits, and gives the waiting thread that is farthest behind, if any.
const CThread* Advance(std::vector<CThread>& threads)
{
    // Stays null once all threads have ended, which stops the loops of the callers. The strict
    // comparison keeps the first of several threads at the same place.
    const CThread* hindmost = nullptr;
    for (CThread& thread : threads) {
        thread.Run();
        if (!thread.HasEnded() && (!hindmost || thread.Place() < hindmost->Place())) {
            hindmost = &thread;
        }
    }
    return hindmost;
}

bool WaitsAt(const CThread& thread, const std::vector<size_t>& place)
{
    return !thread.HasEnded() && thread.Place() == place;
}

} // namespace

CInterpreter::CInterpreter(const SShader& shader, SResources& resources)
    : m_Program(std::make_shared<SProgram>(shader)), m_Resources(resources)
{
}

Registers CInterpreter::RunVertex(const Registers& inputs) const
{
    RequireStage(*m_Program, Stage::Vertex);
    CThread thread(*m_Program, m_Resources, {.Inputs = &inputs});
    RunAlone(thread);
    return thread.Outputs;
}

std::array<SPixelOutput, 4> CInterpreter::RunQuad(const std::array<SPixelInput, 4>& pixels) const
{
    RequireStage(*m_Program, Stage::Pixel);
    std::vector<CThread> threads;
    for (const SPixelInput& pixel : pixels) {
        // The environment points into pixels, which therefore has to outlive the threads.
        threads.emplace_back(*m_Program, m_Resources,
                             SEnvironment{.Inputs = &pixel.Inputs,
                                          .Pixel = &pixel,
                                          .Specials = {{OperandType::InputCoverage, {pixel.Coverage}}}});
    }
    while (const CThread* hindmost = Advance(threads)) {
        // A pixel that took another path lends whatever its registers hold.
        std::array<Vector, 4> quad;
        // The values of all four pixels are gathered before one of them resumes, so that each
        // derivative sees the same state of the quad.
        std::ranges::transform(threads, quad.begin(),
                               [&](const CThread& thread) { return thread.Differentiated(hindmost->Current()); });
        // Copied, because hindmost points at one of the threads that are resumed below. Pixels
        // that wait elsewhere stay there until they are the hindmost.
        const std::vector<size_t> place = hindmost->Place();
        for (size_t i = 0; i < 4; ++i) {
            if (WaitsAt(threads[i], place)) {
                threads[i].Resume(quad, i);
            }
        }
    }

    std::array<SPixelOutput, 4> outputs;
    std::ranges::transform(threads, outputs.begin(), [](const CThread& thread) {
        return SPixelOutput{thread.Outputs, thread.Special(OperandType::Depth),
                            thread.Special(OperandType::OutputCoverage), thread.Discarded};
    });
    return outputs;
}

std::vector<SEmittedVertex> CInterpreter::RunGeometry(std::span<const Registers> vertices, uint32_t primitiveId) const
{
    RequireStage(*m_Program, Stage::Geometry);
    std::vector<SEmittedVertex> emitted;
    // Instances run in turn, so their vertices are joined in instance order.
    for (uint32_t instance = 0; instance < m_Program->GeometryInstances; ++instance) {
        CThread thread(
            *m_Program, m_Resources,
            {.Vertices = vertices,
             .Specials = {{OperandType::PrimitiveId, {primitiveId}}, {OperandType::GsInstanceId, {instance}}}});
        RunAlone(thread);
        emitted.insert(emitted.end(), thread.Emitted.begin(), thread.Emitted.end());
    }
    return emitted;
}

SPatch CInterpreter::RunHull(std::span<const Registers> controlPoints, uint32_t primitiveId) const
{
    RequireStage(*m_Program, Stage::Hull);
    // The points start as a copy of the input, so a program without a control point phase passes
    // them through, cut or extended to the declared count.
    SPatch patch = {{controlPoints.begin(), controlPoints.end()}};
    patch.ControlPoints.resize(m_Program->OutputControlPoints);
    for (const SPhase& phase : m_Program->Phases) {
        const bool makesPoints = phase.Kind == Opcode::HsControlPointPhase;
        const OperandType id = makesPoints                         ? OperandType::OutputControlPointId
                               : phase.Kind == Opcode::HsForkPhase ? OperandType::ForkInstanceId
                                                                   : OperandType::JoinInstanceId;
        for (uint32_t instance = 0; instance < phase.Instances; ++instance) {
            CThread thread(*m_Program, m_Resources,
                           {.Vertices = controlPoints,
                            .Patch = &patch,
                            .Specials = {{OperandType::PrimitiveId, {primitiveId}}, {id, {instance}}}},
                           phase.Start);
            Registers& outputs = makesPoints ? patch.ControlPoints.at(instance) : patch.Constants;
            // A control point starts with empty outputs. Fork and join instances start from the
            // constants written so far, because the assignment after the run replaces the whole
            // set and would lose what earlier instances wrote.
            thread.Outputs = makesPoints ? Registers() : outputs;
            RunAlone(thread);
            outputs = thread.Outputs;
        }
    }
    return patch;
}

Registers CInterpreter::RunDomain(const SPatch& patch, const Vector& domainPoint, uint32_t primitiveId) const
{
    RequireStage(*m_Program, Stage::Domain);
    CThread thread(*m_Program, m_Resources,
                   {.Vertices = patch.ControlPoints,
                    .Patch = &patch,
                    .Specials = {{OperandType::PrimitiveId, {primitiveId}}, {OperandType::DomainPoint, domainPoint}}});
    RunAlone(thread);
    return thread.Outputs;
}

void CInterpreter::RunGroup(const Vector& groupId) const
{
    RequireStage(*m_Program, Stage::Compute);
    // Made anew for each group and shared by its threads alone; 16 bytes become 4 words.
    std::map<uint32_t, SBuffer> shared;
    for (const auto& [number, bytes] : m_Program->SharedBytes) {
        shared[number].Words.resize(bytes / sizeof(uint32_t));
    }

    const auto [width, height, depth] = m_Program->GroupSize;
    std::vector<CThread> threads;
    for (uint32_t flat = 0; flat < width * height * depth; ++flat) {
        // x runs fastest: in a group of 4 by 2 by 1, thread 6 is at (2, 1, 0), and with group 1 in
        // x its global x is 1 * 4 + 2 = 6.
        const Vector local = {flat % width, flat / width % height, flat / width / height};
        const Vector global = {groupId[0] * width + local[0], groupId[1] * height + local[1],
                               groupId[2] * depth + local[2]};
        threads.emplace_back(*m_Program, m_Resources,
                             SEnvironment{.SharedMemory = &shared,
                                          .Specials = {{OperandType::ThreadId, global},
                                                       {OperandType::ThreadGroupId, groupId},
                                                       {OperandType::ThreadIdInGroup, local},
                                                       {OperandType::FlatThreadIdInGroup, {flat}}}});
    }
    while (const CThread* hindmost = Advance(threads)) {
        const std::vector<size_t> barrier = hindmost->Place();
        for (CThread& thread : threads) {
            // A thread that has ended fails this test too, so a barrier that some threads skip is
            // reported instead of passed.
            if (!WaitsAt(thread, barrier)) {
                throw CShaderError("not all threads of the group reach the barrier");
            }
            thread.Resume();
        }
    }
}

void CInterpreter::Dispatch(uint32_t x, uint32_t y, uint32_t z) const
{
    // Groups run one after another. With 3 by 2 by 1, group 4 is (1, 1, 0); a size of 0 runs
    // nothing and so never divides by it.
    for (uint32_t group = 0; group < x * y * z; ++group) {
        RunGroup({group % x, group / x % y, group / x / y});
    }
}

} // namespace Host::Shader
