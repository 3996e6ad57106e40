// Simplifies the calls through interfaces.
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <map>

namespace Orrin3D {
namespace {

using enum ILOpcode;
using InstructionSequence = std::vector<SDecodedILInstruction>;

// Nested bodies multiply when they are inlined; past this length a function keeps its calls.
constexpr uint32_t kMaxSpecializedLength = 1 << 16;

// One method of one array of interfaces.
struct SCallSite {
    uint32_t FirstInterface;
    uint32_t Number;

    auto operator<=>(const SCallSite&) const = default;
};

SCallSite SiteOf(const CShader& shader, const SDecodedILInstruction& call)
{
    return {shader.Bindings().Linkage.FindInterface(call.Label)->FirstInterface, call.Sources[1].LiteralValue(0)};
}

// The register of the interface constant buffer through which the array's first element is called.
uint32_t FirstRecordOf(const CShader& shader, SCallSite site)
{
    return *shader.Bindings().Linkage.GetInterfaceCallSiteRegister(site.FirstInterface, site.Number);
}

const std::vector<uint32_t>& BodiesOf(const CShader& shader, SCallSite site)
{
    return shader.Bindings().Linkage.FindInterface(site.FirstInterface)->CallSites[site.Number].Bodies;
}

std::map<SCallSite, InstructionSequence> FindReachableCalls(const CShader& shader)
{
    std::map<SCallSite, InstructionSequence> calls;
    for (const CShaderFunction* function : GetReachableFunctionsCalleesFirst(shader)) {
        const CShaderInstructionList& list = function->Instructions;
        for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
            if (list.GetOpcode(index) == InterfaceCall) {
                const SDecodedILInstruction call = list.GetInstruction(index);
                calls[SiteOf(shader, call)].push_back(call);
            }
        }
    }
    return calls;
}

// Where all the bodies of a call site end in the same interface call, the callers can make that call instead.
class CForwarderHoister {
public:
    explicit CForwarderHoister(CShader& shader) : m_Shader(shader) {}

    Status HoistForwarders()
    {
        if (m_Shader.GetMainFunction()->ReachesRecursion) {
            return Status::Success;
        }
        const auto calls = FindReachableCalls(m_Shader);
        std::map<uint32_t, uint32_t> siteCounts;
        for (const auto& [site, unused] : calls) {
            for (uint32_t body : BodiesOf(m_Shader, site)) {
                ++siteCounts[body];
            }
        }
        for (const auto& [site, unused] : calls) {
            // Another site's callers would lose the call.
            const auto isShared = [&](uint32_t body) { return siteCounts[body] > 1; };
            if (std::ranges::none_of(BodiesOf(m_Shader, site), isShared)) {
                RETURN_IF_FAILED(HoistForwardingCall(site));
            }
        }
        if (m_Tails.empty()) {
            return Status::Success;
        }
        RETURN_IF_FAILED(ExpandInstructions(m_Shader, OpcodeIs(InterfaceCall),
                                            [this](const auto& call, CILBuilder& il) { AppendWithTail(call, il); }));
        return BuildCallGraph(m_Shader);
    }

private:
    CShaderFunction& Body(uint32_t id) const { return *m_Shader.Declarations().FunctionBodies.Find(id); }

    // The interface call right before the return, with its guard of the call depth; empty without one.
    InstructionSequence IsForwarder(const CShaderInstructionList& body) const
    {
        static constexpr ILOpcode kPlain[] = {InterfaceCall};
        static constexpr ILOpcode kGuarded[] = {IAdd, IfICmp, InterfaceCall, EndIf, IAdd};
        const auto pattern = m_Shader.Declarations().PassResults.CallDepthLimited ? std::span<const ILOpcode>(kGuarded)
                                                                                  : std::span<const ILOpcode>(kPlain);
        const uint32_t last = body.GetInstructionCount() - 1;
        if (last < pattern.size() || body.GetOpcode(last) != FunctionRet) {
            return {};
        }
        InstructionSequence tail;
        for (auto index = static_cast<uint32_t>(last - pattern.size()); index < last; ++index) {
            tail.push_back(body.GetInstruction(index));
        }
        return std::ranges::equal(tail, pattern, {}, &SDecodedILInstruction::Opcode) ? tail : InstructionSequence();
    }

    Status HoistForwardingCall(SCallSite site)
    {
        const std::vector<uint32_t>& bodies = BodiesOf(m_Shader, site);
        const auto tailOf = [this](uint32_t id) { return IsForwarder(Body(id).Instructions); };
        const InstructionSequence tail = bodies.empty() ? InstructionSequence() : tailOf(bodies.front());
        // Where only some bodies forward, or not all alike, the calls stay in the bodies: the program is sound as it
        // stands, and refusing it would fail a valid shader.
        if (tail.empty() || std::ranges::any_of(bodies, [&](uint32_t id) { return tailOf(id) != tail; })) {
            return Status::Success;
        }
        for (uint32_t id : bodies) {
            RETURN_IF_FAILED(RewriteFunction(Body(id), [&](CILBuilder& il) {
                const CShaderInstructionList& list = Body(id).Instructions;
                AppendRange(il, list, 0, static_cast<uint32_t>(list.GetInstructionCount() - 1 - tail.size()));
                il.Op(FunctionRet);
                return true;
            }));
        }
        m_Tails[site] = tail;
        return Status::Success;
    }

    void AppendWithTail(const SDecodedILInstruction& instruction, CILBuilder& il) const
    {
        il.Append(instruction);
        if (instruction.Opcode != InterfaceCall) {
            return;
        }
        if (const auto tail = m_Tails.find(SiteOf(m_Shader, instruction)); tail != m_Tails.end()) {
            for (const SDecodedILInstruction& hoisted : tail->second) {
                AppendWithTail(hoisted, il);
            }
        }
    }

    CShader& m_Shader;
    std::map<SCallSite, InstructionSequence> m_Tails;
};

// Writes the bound class instances into the program: their data as literals, their bodies in place of the calls.
class CBindingSpecializer {
public:
    explicit CBindingSpecializer(CShader& shader)
        : m_Shader(shader), m_Linkage(shader.Bindings().Linkage), m_Instances(m_Linkage.Bindings->Instances)
    {
    }

    Status SpecializeCallTree()
    {
        for (CShaderFunction* function : GetReachableFunctionsCalleesFirst(m_Shader)) {
            RETURN_IF_FAILED(RewriteFunction(*function, [&](CILBuilder& il) {
                SpecializeFunction(function->Instructions, il);
                return true;
            }));
        }
        return BuildCallGraph(m_Shader);
    }

private:
    void SpecializeFunction(const CShaderInstructionList& list, CILBuilder& il)
    {
        uint32_t length = list.GetInstructionCount();
        for (SDecodedILInstruction instruction : list) {
            if (instruction.Opcode == InterfaceCall && SpecializeInterfaceCall(instruction, length, il)) {
                continue;
            }
            size_t temporariesTaken = 0;
            for (SILSource& source : instruction.Sources) {
                ReplaceInstanceRead(instruction.Opcode, source, temporariesTaken, il);
            }
            il.Append(instruction);
        }
    }

    // Puts the bound body in place of the call, while the function stays within its length; false when the call is
    // to be kept.
    bool SpecializeInterfaceCall(const SDecodedILInstruction& call, uint32_t& length, CILBuilder& il) const
    {
        const CShaderFunction* body = FindBoundBody(call);
        if (!body || length + body->Instructions.GetInstructionCount() > kMaxSpecializedLength) {
            return false;
        }
        length += body->Instructions.GetInstructionCount();
        InlineBody(il, *body);
        return true;
    }

    // Null when the element of the array is chosen at run time, or has nothing bound that fits.
    const CShaderFunction* FindBoundBody(const SDecodedILInstruction& call) const
    {
        const SCallSite site = SiteOf(m_Shader, call);
        const SShaderInterfaceDeclType& array = *m_Linkage.FindInterface(site.FirstInterface);
        const uint32_t element = call.Sources[0].Element.Offset() - FirstRecordOf(m_Shader, site);
        uint32_t position = element;
        for (const SShaderInterfaceDeclType& other : m_Linkage.GetInterfaceArrays()) {
            position += other.FirstInterface < array.FirstInterface ? other.ArrayLength : 0;
        }
        if (call.Sources[0].IsRelative() || element >= array.ArrayLength || position >= m_Instances.size()) {
            return nullptr;
        }
        const auto table = std::ranges::find(array.Tables, m_Instances[position].Table);
        if (table == array.Tables.end()) {
            return nullptr;
        }
        const uint32_t id = BodiesOf(m_Shader, site)[static_cast<size_t>(table - array.Tables.begin())];
        return m_Shader.Declarations().FunctionBodies.Find(id);
    }

    // A read of a bound instance's data becomes its value: a literal for a move, else a temporary set just before.
    void ReplaceInstanceRead(ILOpcode opcode, SILSource& source, size_t& temporariesTaken, CILBuilder& il)
    {
        // Only the instances that are bound have data; the register at the instance count already holds the first
        // call-site record.
        const size_t instanceCount = std::min<size_t>(m_Instances.size(), m_Linkage.GetInterfaceInstanceCount());
        if (!source.Is(ILRegisterType::ConstantBuffer) || source.Register != kInterfaceConstantBuffer ||
            source.IsRelative() || source.Element.Offset() >= instanceCount) {
            return;
        }
        const auto [x, y, z, w] = m_Instances[source.Element.Offset()].Data;
        if (opcode == Mov && !source.HasModifier()) {
            source = IL::Literal(x, y, z, w).Swizzled(source.Swizzle);
            return;
        }
        if (temporariesTaken == m_Temporaries.size()) {
            m_Temporaries.push_back(m_Shader.DeclareNewTemporary());
        }
        const SILRegister temporary = IL::Temp(m_Temporaries[temporariesTaken++]);
        il.Mov(temporary, IL::Literal(x, y, z, w));
        static_cast<SILRegister&>(source) = temporary;
    }

    CShader& m_Shader;
    const CShaderLinkage& m_Linkage;
    const std::vector<SInterfaceBindings::SInstance>& m_Instances;
    std::vector<uint32_t> m_Temporaries; // Each lives for one instruction.
};

// Sends the calls of a site that has several through a function that holds the one interface call.
class CCallSiteMerger {
public:
    explicit CCallSiteMerger(CShader& shader) : m_Shader(shader), m_NextFunctionId(shader.GetFunctionNumberLimit()) {}

    Status MergeCallSites()
    {
        std::vector<std::unique_ptr<CShaderFunction>> functions;
        for (const auto& [site, calls] : FindReachableCalls(m_Shader)) {
            if (calls.size() > 1) {
                RETURN_IF_FAILED(CreateForwardingFunction(site, calls, functions.emplace_back()));
            }
        }
        RETURN_IF_FAILED(ExpandInstructions(m_Shader, OpcodeIs(InterfaceCall),
                                            [this](const auto& call, CILBuilder& il) { Redirect(call, il); }));
        for (auto& function : functions) {
            RETURN_IF_FAILED(m_Shader.RegisterFunction(std::move(function)));
        }
        return BuildCallGraph(m_Shader);
    }

private:
    struct SForwarder {
        uint32_t Label;
        // Tells it the element of the array, when its callers do not agree on one.
        std::optional<SILDestination> Element = {};
    };

    Status CreateForwardingFunction(SCallSite site, const InstructionSequence& calls,
                                    std::unique_ptr<CShaderFunction>& function)
    {
        SForwarder forwarder{m_NextFunctionId++};
        SDecodedILInstruction call = calls.front().WithLabel(site.FirstInterface);
        if (std::ranges::any_of(calls, [&](const auto& other) { return other.Sources[0] != call.Sources[0]; })) {
            forwarder.Element = IL::Temp(m_Shader.DeclareNewTemporary()).Masked(kMaskX);
            call.Sources[0].Element = {FirstRecordOf(m_Shader, site),
                                       forwarder.Element->Swizzled("x").AsIndexRegister()};
        }
        m_Forwarders.emplace(site, forwarder);
        function = std::make_unique<CShaderFunction>(ShaderFunctionKind::Forwarder, forwarder.Label);
        CILBuilder il(function->Instructions);
        il.Append(SDecodedILInstruction(Label).WithLabel(forwarder.Label));
        il.Append(call);
        il.Op(Ret);
        return il.Result();
    }

    void Redirect(const SDecodedILInstruction& call, CILBuilder& il) const
    {
        const SCallSite site = SiteOf(m_Shader, call);
        const auto forwarder = m_Forwarders.find(site);
        if (forwarder == m_Forwarders.end()) {
            return il.Append(call.WithLabel(site.FirstInterface));
        }
        if (const std::optional<SILDestination>& element = forwarder->second.Element) {
            const SILIndex& record = call.Sources[0].Element;
            const SILSource offset = IL::Literal(record.Offset() - FirstRecordOf(m_Shader, site));
            if (const std::optional<SILIndexRegister>& index = record.Relative) {
                const SILRegister name{index->Type, index->Register, {index->Element}};
                il.Op(IAdd, *element, {name.Swizzled(SILSwizzle::Replicate(index->Component)), offset});
            } else {
                il.Mov(*element, offset);
            }
        }
        il.Append(SDecodedILInstruction(Call).WithLabel(forwarder->second.Label));
    }

    CShader& m_Shader;
    uint32_t m_NextFunctionId;
    std::map<SCallSite, SForwarder> m_Forwarders;
};

} // namespace

Status CollapseInterfaceForwarders(CShader& shader)
{
    const CShaderLinkage& linkage = shader.Bindings().Linkage;
    if (linkage.GetInterfaceArrays().empty()) {
        return Status::Success;
    }
    RETURN_IF_FAILED(CForwarderHoister(shader).HoistForwarders());
    if (linkage.Bindings) {
        RETURN_IF_FAILED(CBindingSpecializer(shader).SpecializeCallTree());
    }
    RETURN_IF_FAILED(CCallSiteMerger(shader).MergeCallSites());
    for (const auto& body : shader.Declarations().FunctionBodies) {
        body->InCallTree = body->Reachable;
        body->ExcludedBody = linkage.Bindings && !body->Reachable;
    }
    return Status::Success;
}

} // namespace Orrin3D
