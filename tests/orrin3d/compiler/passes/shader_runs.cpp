/*
 * Checks that compiling a shader leaves its results alone: one text runs through a reference
 * interpreter and, as IL, both before and after the compiler's passes, and the results are
 * compared. KeepsItsMeaning drives this, with RunReference and RunIL feeding both sides the same
 * generated inputs and their own copies of the resources. Each stage's results are brought to one
 * shape, a list of register sets plus the unordered views, so that FindDifference needs no case
 * per stage. A separate check, FindBreachOfPreparedForm, looks at the instructions themselves for
 * forms that prepared code must not contain.
 */
#include "tests/orrin3d/compiler/passes/shader_runs.h"

#include "host/shader/arithmetic.h"
#include "orrin3d/shaders/compute_shader.h"
#include "orrin3d/shaders/il/printer.h"
#include "tests/d3d10/shaders/fake_shader_host.h"

#include <cstring>

namespace Tests {
namespace {

using namespace Orrin3D;
using Host::Shader::Floats;
using Host::Shader::GenerateInputs;
using Host::Shader::SPatch;
using Type = ILRegisterType;

// Also the seed of the patch constants, the first one that the vertices 0 to 7 leave free.
constexpr uint32_t kVertexRuns = 8;
constexpr uint32_t kPrimitiveId = 5;
// The first three coordinates add up to 1, as barycentric coordinates on a triangle must.
constexpr Vector kDomainPoint = Floats(0.1f, 0.2f, 0.7f, 0);

// v0 holds quarters, v1 integers, and v2 the positions of a quad.
std::vector<Registers> Inputs(uint32_t count)
{
    std::vector<Registers> inputs;
    for (uint32_t i = 0; i < count; ++i) {
        inputs.push_back(GenerateInputs(i));
        // Inputs 0 to 3 become (4.5, 2.5), (5.5, 2.5), (4.5, 3.5) and (5.5, 3.5), the centres of a
        // two by two block of pixels. Later inputs go on downwards, so input 5 is at (5.5, 4.5).
        inputs.back()[2] = Floats(4.5f + float(i % 2), 2.5f + float(i / 2), 0, 1);
    }
    return inputs;
}

std::vector<Registers> ToResults(const std::vector<Host::Shader::SEmittedVertex>& vertices)
{
    std::vector<Registers> results;
    for (const auto& vertex : vertices) {
        results.push_back(vertex.Outputs);
        // Output 3 gives way to the stream and the strip start, so the ordinary comparison of
        // registers covers them too. What the shader wrote to o3 is lost here.
        results.back()[3] = {vertex.Stream, vertex.StartsStrip};
    }
    return results;
}

Registers ToResult(const Registers& targets, bool isDiscarded)
{
    // A discarded pixel gets one fixed value whatever its targets held, so two runs agree on it if
    // both discard, even when the targets they had written differ.
    return isDiscarded ? Registers{Floats(-1, -1, -1, -1)} : targets;
}

std::vector<Registers> ToResults(SPatch patch)
{
    // The constants go last, as one more entry: a patch of three control points gives four
    // results, and number 3 is the constants. The patch is taken by value, so the caller's copy
    // keeps its size.
    patch.ControlPoints.push_back(patch.Constants);
    return patch.ControlPoints;
}

// A compute shader's outputs are in u0, three to a thread.
void MoveOutputsOutOfView(SRunResults& results)
{
    // Emptying the view matters because views are compared bit for bit, while outputs are allowed
    // a tolerance. Both runs pass through here for every stage, so words found in u0 are appended
    // behind the stage's own outputs.
    const std::vector<uint32_t> words = std::exchange(results.Views[0].Words, {});
    // Twelve words are three registers of four. Only whole threads are taken: 30 words give two,
    // and the last 6 are dropped.
    for (size_t at = 0; at + 12 <= words.size(); at += 12) {
        std::memcpy(results.Outputs.emplace_back().data(), &words[at], 3 * sizeof(Vector));
    }
}

// Runs one form of a shader's IL over the generated inputs. It keeps references to the shader and
// the resources, so both must outlive it, and what the threads write to views is found in the
// caller's resources afterwards.
class CILRunner {
public:
    CILRunner(CShader& shader, ILForm form, SResources& resources)
        : m_Shader(shader), m_Form(form), m_Resources(resources)
    {
    }

    std::vector<Registers> Run()
    {
        // A hull shader is a series of phases, each with a program of its own, so it can't share
        // the single program built below.
        if (m_Shader.GetStage() == ShaderStage::Hull) {
            return RunHull(static_cast<CHullShader&>(m_Shader));
        }
        const SILProgram program(m_Shader, m_Form);
        const std::vector<Registers> inputs = Inputs(kVertexRuns);
        const SPatch patch = {m_Primitive, GenerateInputs(kVertexRuns)};
        std::vector<CILThread> threads;
        const auto start = [&](SILEnvironment environment) {
            // Every stage handled here gets both values, whether or not it has a use for them.
            environment.Specials.insert({{Type::PrimitiveId, {kPrimitiveId}}, {Type::DomainPoint, kDomainPoint}});
            threads.emplace_back(program, m_Resources, environment);
        };
        switch (m_Shader.GetStage()) {
        case ShaderStage::Vertex:
        case ShaderStage::Pixel:
            // Pixels run as exactly one quad, since RunTogether hands derivatives round among the
            // first four threads.
            for (uint32_t i = 0; i < (m_Shader.GetStage() == ShaderStage::Pixel ? 4 : kVertexRuns); ++i) {
                start({{&inputs[i], 1}});
            }
            break;
        case ShaderStage::Compute:
            // Groups run to their end one after another and leave the thread list empty. Run then
            // returns no results for a compute shader; they are picked out of u0 later.
            for (uint32_t group = 0; group < Host::Shader::kGeneratedGroups; ++group) {
                RunGroup(program, group);
            }
            break;
        default:
            // Geometry and domain shaders run once, on the whole primitive or patch.
            start({m_Primitive, &patch});
        }
        // With no threads this returns at once, because all_of holds for an empty range.
        RunTogether(threads);
        std::vector<Registers> results;
        for (const CILThread& thread : threads) {
            results.push_back(ToResult(thread.Outputs, thread.IsDiscarded));
        }
        // A geometry shader's results are the vertices it emitted, not the registers its thread
        // ended with.
        return m_Shader.GetStage() == ShaderStage::Geometry ? ToResults(threads[0].Emitted) : results;
    }

private:
    // Runs the threads in lockstep: all go on to their next stop or their end, swap values, and
    // resume together.
    static void RunTogether(std::span<CILThread> threads)
    {
        for (;;) {
            std::ranges::for_each(threads, &CILThread::Run);
            if (std::ranges::all_of(threads, &CILThread::HasEnded)) {
                return;
            }
            // Threads must stop equally often. If one has ended while another waits, there is no
            // full set of values to exchange, so the run is given up.
            if (std::ranges::any_of(threads, &CILThread::HasEnded)) {
                throw Host::Shader::CShaderError("the threads have come apart");
            }
            // All values are gathered before the first thread resumes. Places without a thread
            // stay zero, as when a hull phase runs alone, and threads past the fourth receive the
            // quad without adding to it.
            std::array<Vector, 4> quad = {};
            std::ranges::transform(threads.first(std::min(threads.size(), quad.size())), quad.begin(),
                                   &CILThread::Differentiated);
            for (size_t i = 0; i < threads.size(); ++i) {
                threads[i].Resume(quad, i);
            }
        }
    }

    void RunGroup(const SILProgram& program, uint32_t group)
    {
        const SComputeShaderDescription& description = static_cast<CComputeShader&>(m_Shader).Description();
        // Made anew for each group, so nothing carries over from one group to the next. The
        // threads hold its address, which is why it is declared before them.
        std::map<uint32_t, Host::Shader::SBuffer> shared;
        for (uint32_t number : description.SharedMemory) {
            // The size is in bytes and the same for every number: 64 bytes make 16 words, which
            // start at zero.
            shared[number].Words.resize(description.SharedMemorySize / sizeof(uint32_t));
        }
        const auto [width, height, depth] = *description.ThreadGroupSize;
        std::vector<CILThread> threads;
        for (uint32_t flat = 0; flat < width * height * depth; ++flat) {
            // x runs fastest, then y, then z. In a group of 4 by 2 by 2, thread 13 is at x = 13 %
            // 4 = 1, y = 3 % 2 = 1 and z = 3 / 2 = 1.
            const Vector local = {flat % width, flat / width % height, flat / width / height};
            // Groups lie in a row along x, matching the reference's dispatch of kGeneratedGroups
            // by 1 by 1. With a width of 4, local x = 1 in group 2 has thread id 9.
            threads.emplace_back(
                program, m_Resources,
                SILEnvironment{.SharedMemory = &shared,
                               .Specials = {{Type::ThreadId, {group * width + local[0], local[1], local[2]}},
                                            {Type::ThreadGroupId, {group}},
                                            {Type::ThreadIdInGroup, local},
                                            {Type::FlattenedThreadIdInGroup, {flat}}}});
        }
        RunTogether(threads);
    }

    std::vector<Registers> RunHull(const CHullShader& hull)
    {
        // The control points begin as a copy of the input vertices, so points that no phase writes
        // keep their input. Phases read the original vertices and the patch so far separately.
        SPatch patch = {m_Primitive};
        for (const CHullMiniShader* phase : hull.GetPhases()) {
            const SILProgram program(*phase, m_Form);
            const auto* constants = dynamic_cast<const CPatchConstantShader*>(phase);
            // A patch constant phase runs by its own instance count, the others once per output
            // control point.
            const uint32_t count = constants ? constants->InstanceCount : hull.Description().OutputControlPointCount;
            for (uint32_t instance = 0; instance < count; ++instance) {
                CILThread thread(
                    program, m_Resources,
                    {.Vertices = m_Primitive,
                     .Patch = &patch,
                     .Specials = {{Type::PrimitiveId, {kPrimitiveId}}, {Type::OutputControlPointId, {instance}}}});
                // Constants build up over phases and instances, so each thread starts from those
                // already written; starting empty would wipe earlier ones when its outputs are
                // stored back. A control point starts cleared. Its number must lie within the
                // input primitive's size, or at() throws.
                thread.Outputs = constants ? patch.Constants : Registers();
                RunTogether({&thread, 1});
                (constants ? patch.Constants : patch.ControlPoints.at(instance)) = thread.Outputs;
            }
        }
        return ToResults(patch);
    }

    CShader& m_Shader;
    ILForm m_Form;
    SResources& m_Resources;
    const std::vector<Registers> m_Primitive = Inputs(Host::Shader::kGeneratedVertices);
};

SInterfaceBindings BindingsOf(const SResources& resources)
{
    SInterfaceBindings bindings;
    for (const Host::Shader::SClassInstance& instance : resources.ClassInstances) {
        bindings.Instances.push_back({instance.This, instance.FunctionTable});
    }
    return bindings;
}

// Where a kernel has the address of a body, the interpreter has its number.
void BindClassInstances(CShaderLinkage& linkage, SResources& resources)
{
    for (SShaderInterfaceDeclType& array : linkage.GetInterfaceArrays()) {
        for (SInterfaceCallSite& site : array.CallSites) {
            // Records must already have room for as many entries as there are bodies. The number
            // goes into the first component.
            std::ranges::transform(site.Bodies, site.Records.begin(), [](uint32_t body) { return Vector{body}; });
        }
    }
    std::vector<Vector>& registers = resources.ConstantBuffers[kInterfaceConstantBuffer];
    // The table is written into these registers, so they need their full size first. A failed
    // build is reported by the test, but the run still goes on.
    registers.resize(linkage.GetInterfaceDataRegisterCount());
    EXPECT_TRUE(linkage.BuildInterfaceDataTable(registers, BindingsOf(resources)));
}

std::vector<const CShader*> ProgramsOf(const CShader& shader)
{
    // The pointers are borrowed from the shader and are good only while it lives.
    if (const auto* hull = dynamic_cast<const CHullShader*>(&shader)) {
        const std::vector<CHullMiniShader*> phases = hull->GetPhases();
        return {phases.begin(), phases.end()};
    }
    return {&shader};
}

// Returns an empty string if the results agree, otherwise the first difference found. Views must
// be equal exactly; outputs may differ by a tolerance that depends on the register number.
std::string FindDifference(const SRunResults& expected, const SRunResults& actual)
{
    // Equal sizes are settled first because the loop below indexes both lists by the expected
    // one's length.
    if (actual.Outputs.size() != expected.Outputs.size() || actual.Views != expected.Views) {
        return "the number of results or the views differ";
    }
    for (size_t thread = 0; thread < expected.Outputs.size(); ++thread) {
        for (uint32_t output = 0; output < Registers().size(); ++output) {
            const Vector &wanted = expected.Outputs[thread][output], &got = actual.Outputs[thread][output];
            if (!Matches(wanted, got, Host::Shader::GeneratedTolerance(output))) {
                return "o" + std::to_string(output) + " of thread " + std::to_string(thread) + " is " +
                       Host::Shader::ToString(got) + ", not " + Host::Shader::ToString(wanted);
            }
        }
    }
    return "";
}

// A double takes two neighbouring words of one half of a register.
bool SplitsAPushedDouble(const SDecodedILInstruction& instruction)
{
    for (uint32_t number = 0; number < instruction.Sources.size(); ++number) {
        const SILSwizzle swizzle = instruction.Sources[number].Swizzle;
        // xyzw and zwxy pass, since each pair starts at an even component and goes on to the next.
        // yzxy is split: its first pair starts at component 1.
        if (instruction.Sources[number].Is(ILRegisterType::Internal) &&
            instruction.SourceType(number) == ILDataType::Double &&
            (swizzle[0] % 2 != 0 || swizzle[1] != swizzle[0] + 1 || swizzle[2] % 2 != 0 ||
             swizzle[3] != swizzle[2] + 1)) {
            return true;
        }
    }
    return false;
}

// Names the first rule the function breaks, or returns an empty string. A function may leave only
// through its last instruction.
std::string FindBreachInFunction(const CShaderFunction& function, const CShaderFunctionsMap& functions,
                                 bool mayKeepSwitches)
{
    const CShaderInstructionList& list = function.Instructions;
    // The test for an empty list comes first, as the count is reduced by one to find the last
    // instruction.
    if (list.GetInstructionCount() == 0 || !IsILReturn(list.GetOpcode(list.GetInstructionCount() - 1))) {
        return "a function does not end in its return";
    }
    // Stops short of the last instruction, the one place where a return belongs.
    for (uint32_t index = 0; index + 1 < list.GetInstructionCount(); ++index) {
        const SDecodedILInstruction instruction = list.GetInstruction(index);
        const ILOpcode opcode = instruction.Opcode;
        const CShaderFunction* callee = opcode == ILOpcode::Call ? functions.Find(instruction.Label) : nullptr;
        if (IsILReturn(opcode) || IsILConditionalReturn(opcode) || opcode == ILOpcode::CallC) {
            return "a function returns early or calls on a condition";
        }
        // Finding the label isn't enough: a function not marked reachable is left out of these
        // checks and of the listing.
        if (opcode == ILOpcode::Call && (!callee || !callee->Reachable)) {
            return "a call has no compiled callee";
        }
        if (opcode == ILOpcode::Switch && !mayKeepSwitches) {
            return "a switch is left";
        }
        if (SplitsAPushedDouble(instruction)) {
            return "a pushed double is split";
        }
        if (instruction.Predicate && std::ranges::any_of(instruction.Destinations, [](const SILDestination& written) {
                return written.IsRelative();
            })) {
            return "a predicated instruction writes through a relative index";
        }
    }
    return {};
}

} // namespace

Preparation WelkPasses(const SShaderCompilerOptions& options)
{
    // Captures a copy of the options, so the preparation may be kept after the caller's options
    // are gone. Each shader gets a new compiler.
    return [=](CShader& shader) { return CWelkShaderCompiler({}).RunPasses(shader, options); };
}

Preparation RyssPasses(const SShaderCompilerOptions& options)
{
    return [=](CShader& shader) { return CRyssShaderCompiler({}, {}).RunPasses(shader, options); };
}

Preparation WithBindings(const SResources& resources, const Preparation& prepare)
{
    // The bindings are copied now, so later changes to the resources don't reach them. They are
    // set before prepare runs, which lets the passes see them.
    return [bindings = BindingsOf(resources), prepare](CShader& shader) {
        shader.Bindings().Linkage.Bindings = bindings;
        return prepare(shader);
    };
}

SRunResults RunReference(const Host::Shader::SShader& shader, SResources resources)
{
    using enum Host::Shader::Stage;
    const Host::Shader::CInterpreter interpreter(shader, resources);
    const std::vector<Registers> inputs = Inputs(kVertexRuns), primitive = Inputs(Host::Shader::kGeneratedVertices);
    SRunResults results;
    switch (shader.GetStage()) {
    case Vertex:
        for (const Registers& vertex : inputs) {
            results.Outputs.push_back(interpreter.RunVertex(vertex));
        }
        break;
    case Pixel:
        // The same first four inputs that the IL run gives its pixel threads, in the same order.
        for (const auto& pixel : interpreter.RunQuad({{{inputs[0]}, {inputs[1]}, {inputs[2]}, {inputs[3]}}})) {
            results.Outputs.push_back(ToResult(pixel.Targets, pixel.Discarded));
        }
        break;
    case Geometry:
        results.Outputs = ToResults(interpreter.RunGeometry(primitive, kPrimitiveId));
        break;
    case Hull:
        results.Outputs = ToResults(interpreter.RunHull(primitive, kPrimitiveId));
        break;
    case Domain:
        // Control points, constants, domain point and primitive id must equal those in
        // CILRunner::Run, or the two sides would differ for any shader that reads them.
        results.Outputs = {interpreter.RunDomain({primitive, GenerateInputs(kVertexRuns)}, kDomainPoint, kPrimitiveId)};
        break;
    case Compute:
        interpreter.Dispatch(Host::Shader::kGeneratedGroups, 1, 1);
        break;
    }
    // Read only after the shader has run, so that the views include its writes.
    results.Views = resources.UnorderedBuffers;
    MoveOutputsOutOfView(results);
    return results;
}

SRunResults RunIL(CShader& shader, ILForm form, SResources resources)
{
    // Must come before the run, whose calls through interfaces depend on these records and
    // registers. The resources are a copy, so each form starts from the same contents.
    BindClassInstances(shader.Bindings().Linkage, resources);
    // Members in braces are evaluated from left to right, so the shader has run before the views
    // are copied.
    SRunResults results = {CILRunner(shader, form, resources).Run(), resources.UnorderedBuffers};
    MoveOutputsOutOfView(results);
    return results;
}

Plinth::CRef<CShader> CreateShader(const std::string& text, const Preparation& prepare, SResources& resources)
{
    CFakeShaderHost host;
    // Set before Create, so that the host has it when the shader is made.
    host.Prepare = prepare;
    const Plinth::CRef<D3D10::CShader> shader = host.Create(text);
    // The shader's immediate constants are handed back through the resources, for the IL runs to
    // read. Eight words fill two registers.
    if (const auto* buffer = shader ? shader->GetImmediateConstantBuffer() : nullptr) {
        const std::vector<uint32_t>& words = static_cast<const CFakeShaderHost::SBuffer*>(buffer)->Words;
        std::vector<Vector>& constants = resources.ConstantBuffers[kImmediateConstantBuffer];
        constants.resize(words.size() / kComponentCount);
        std::memcpy(constants.data(), words.data(), constants.size() * sizeof(Vector));
    }
    return shader ? shader->GetHardwareShader() : nullptr;
}

std::string PreparedListing(const CShader& shader)
{
    std::string listing;
    for (const CShader* program : ProgramsOf(shader)) {
        for (const CShaderFunction* function : program->GetFunctions()) {
            // Unreachable functions are left out, so the listing shows just the code that can run.
            listing += function->Reachable ? ToString(function->Instructions) : "";
        }
    }
    return listing;
}

std::string FindBreachOfPreparedForm(const CShader& shader, bool mayKeepSwitches)
{
    for (const CShader* program : ProgramsOf(shader)) {
        for (const CShaderFunction* function : program->GetFunctions()) {
            if (function->Reachable) {
                // Callees are looked up among the functions of the same program, so a hull phase
                // is checked against its own.
                const std::string breach =
                    FindBreachInFunction(*function, program->Declarations().MainFunctions, mayKeepSwitches);
                if (!breach.empty()) {
                    return breach;
                }
            }
        }
    }
    return {};
}

::testing::AssertionResult KeepsItsMeaning(const std::string& text, SResources resources, const Preparation& prepare,
                                           std::string* listing)
{
    // The reference runs first, on resources that CreateShader has not yet added to.
    const SRunResults expected = RunReference(Host::Shader::Assemble(text), resources);
    const Plinth::CRef<CShader> shader = CreateShader(text, prepare, resources);
    if (!shader) {
        return ::testing::AssertionFailure() << "the creation failed\n" << text;
    }
    if (listing) {
        *listing = PreparedListing(*shader);
    }
    // Both forms come from the one shader. The translated form goes first, so a fault already
    // there is reported as "before" and not blamed on the passes.
    for (const ILForm form : {ILForm::AsTranslated, ILForm::AsPrepared}) {
        std::string difference;
        try {
            difference = FindDifference(expected, RunIL(*shader, form, resources));
        } catch (const std::exception& error) {
            // An exception counts as a difference, so the failure still shows the shader and its
            // listing.
            difference = error.what();
        }
        if (!difference.empty()) {
            return ::testing::AssertionFailure()
                   << (form == ILForm::AsTranslated ? "before" : "after") << " the passes " << difference << "\n"
                   << text << "\nbecame\n"
                   << PreparedListing(*shader);
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace Tests
