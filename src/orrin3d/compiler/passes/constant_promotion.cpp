// Has the constants that a program reads most pushed with its threads' payload, in internal registers.
#include "orrin3d/compiler/passes/constant_access_list.h"
#include "orrin3d/compiler/passes/data_flow.h"
#include "orrin3d/compiler/passes/passes.h"
#include "orrin3d/compiler/passes/rewriting.h"

#include <bit>

namespace Orrin3D {
namespace {

using enum ILOpcode;
using CAccessList = CShaderDirectConstantBufferAccessList;
using SAccess = CAccessList::SAccess;

bool IsDirectConstant(const SILSource& source)
{
    return source.Is(ILRegisterType::ConstantBuffer) && !source.IsRelative();
}

// What the instruction does to the source that could be done before the value is pushed.
ILOpcode GetPreOperation(const SDecodedILInstruction& instruction, uint32_t source)
{
    if (instruction.Opcode == Rcp || (instruction.Opcode == Div && source == 1)) {
        return Rcp;
    }
    return instruction.Opcode == IToF && !instruction.Sources[source].HasModifier() ? IToF : Nop;
}

// Estimates what each constant costs a function, from how often its code runs and what it has loaded before. A region
// is the code between two instructions of flow control.
class CAccessCollector {
public:
    CAccessList CollectDirectConstantBufferAccesses(const CShaderInstructionList& list)
    {
        constexpr float kDecay = 0.999f; // Of equal reads, the earlier ones have less work to hide their latency.
        for (uint32_t index = 0; index < list.GetInstructionCount(); ++index) {
            const SDecodedILInstruction instruction = list.GetInstruction(index);
            m_Weight *= kDecay;
            for (uint32_t number = 0; number < instruction.Sources.size(); ++number) {
                if (const SILSource& source = instruction.Sources[number]; IsDirectConstant(source)) {
                    m_Region.AddAccess({source.Register, source.Element.Offset(), source.Swizzle.Reads(), index,
                                        m_Weight, GetPreOperation(instruction, number)});
                }
            }
            FollowBranches(instruction.Opcode);
            FollowLoops(instruction.Opcode);
        }
        CloseRegion();
        m_Total.DivideWeightsByComponentCount();
        return std::move(m_Total);
    }

private:
    static constexpr float kIfShare = 0.5f;
    static constexpr float kCaseShare = 0.2f;
    static constexpr float kLoopPasses = 10.0f;

    // What follows an exit from a loop may be skipped, and so is a scope of its own.
    struct SLoop {
        SILNesting Branches;
        bool HasExit = false;
        bool HasScope = false;
    };

    void FollowBranches(ILOpcode opcode)
    {
        const bool opens = IsILIf(opcode) || opcode == Switch;
        const bool closes = IsAnyOf(opcode, EndIf, EndSwitch);
        if (!opens && !closes && !IsAnyOf(opcode, Else, Case, Default)) {
            return;
        }
        if (closes) {
            m_Weight /= opcode == EndIf ? kIfShare : kCaseShare;
            m_Branches.Step(opcode);
        }
        CloseRegion();
        if (IsILIf(opcode) || IsAnyOf(opcode, Case, Default)) {
            std::ranges::fill(m_BlockScopes, CAccessList());
        }
        if (opens) {
            m_Weight *= opcode == Switch ? kCaseShare : kIfShare;
            m_Branches.Step(opcode);
        } else {
            PopScope();
        }
        if (!closes) {
            PushScope();
        }
    }

    void FollowLoops(ILOpcode opcode)
    {
        if (IsILLoopOrSwitchBegin(opcode)) {
            m_Weight *= kLoopPasses;
            m_Loops.push_back({m_Branches});
            CloseRegion();
        } else if (IsILLoopEnd(opcode)) {
            m_Weight /= kLoopPasses;
            if (m_Loops.back().HasScope) {
                PopScope();
            }
            m_Loops.pop_back();
            CloseRegion();
        } else if (IsBetween(opcode, Continue, BreakCmp)) {
            if (!m_Loops.empty() && m_Loops.back().Branches.SwitchDepth == m_Branches.SwitchDepth) {
                m_Loops.back().HasExit = true;
            }
            CloseRegion();
        }
        SLoop* loop = m_Loops.empty() ? nullptr : &m_Loops.back();
        if (loop && loop->HasExit && !loop->HasScope && loop->Branches.IfDepth == m_Branches.IfDepth &&
            loop->Branches.SwitchDepth == m_Branches.SwitchDepth) {
            loop->HasScope = true;
            PushScope();
        }
    }

    void CloseRegion()
    {
        std::vector<CAccessList>& scopes = m_Branches.IsTopLevel() ? m_BlockScopes : m_ComponentScopes;
        m_Branches.IsTopLevel() ? m_Region.ScaleByNewBlockRegisters(scopes) : m_Region.ScaleByNewComponents(scopes);
        m_Total.MergeAccessList(m_Region);
        scopes.back().MergeAccessList(m_Region);
        m_Region = {};
    }

    void PushScope()
    {
        m_BlockScopes.emplace_back();
        m_ComponentScopes.emplace_back();
    }

    void PopScope()
    {
        m_BlockScopes.pop_back();
        m_ComponentScopes.pop_back();
    }

    CAccessList m_Total;
    CAccessList m_Region;
    // What the open scopes have loaded, outside and inside branches.
    std::vector<CAccessList> m_BlockScopes{1};
    std::vector<CAccessList> m_ComponentScopes{1};
    std::vector<SLoop> m_Loops;
    SILNesting m_Branches; // Without the loops.
    float m_Weight = 1.0f;
};

// Two internal registers share a register of the payload, so they are handed out in pairs. Constants that are used
// until about the same time go together, which frees their payload register early.
class CRegisterPacker {
public:
    CRegisterPacker(SShaderBindings& bindings, uint32_t budget) : m_Bindings(bindings)
    {
        for (const uint32_t freeCount : {1u, 2u}) {
            for (uint32_t first = 0; first < kInternalRegisterCount; first += 2) {
                const bool isAffordable = freeCount == 1 || m_Pairs.size() < budget / 2;
                if (isAffordable && uint32_t{IsFree(first)} + uint32_t{IsFree(first + 1)} == freeCount) {
                    m_Pairs.push_back(first);
                    m_FreeRegisterCount += freeCount;
                }
            }
        }
    }

    uint32_t GetFreeRegisterCount() const { return m_FreeRegisterCount; }

    void Place(std::span<const SAccess> accesses)
    {
        // Single components reserve their room in turn, but fill the gaps that the others leave.
        std::vector<const SAccess*> singles;
        for (const SAccess& access : accesses) {
            const auto size = static_cast<uint32_t>(std::popcount(access.Mask));
            std::optional<size_t> slot = FindSlot(size);
            if (!slot && !(slot = OpenPair())) {
                continue;
            }
            TakeRoom(*slot / 2, size);
            size == 1 ? singles.push_back(&access) : Record(access, *slot);
        }
        size_t slot = 0;
        for (const SAccess* access : singles) {
            while (slot < m_Fill.size() && m_Fill[slot] == kComponentCount) {
                ++slot;
            }
            if (slot < m_Fill.size()) {
                Record(*access, slot);
            }
        }
    }

private:
    bool IsFree(uint32_t number) const { return !m_Bindings.InternalRegisters.IsDeclared(number); }
    uint32_t RegisterOf(size_t slot) const { return m_Pairs[slot / 2] + static_cast<uint32_t>(slot % 2); }

    // The first register that the constant completes, or else the first that it fits.
    std::optional<size_t> FindSlot(uint32_t size) const
    {
        if (m_Room.empty() || m_Room.back() < size) {
            return std::nullopt;
        }
        if (size == 1) {
            return m_Fill.size() - 1;
        }
        std::optional<size_t> first;
        for (size_t slot = 0; slot < m_Fill.size(); ++slot) {
            if (m_Room[slot / 2] >= size && m_Fill[slot] + size == kComponentCount) {
                return slot;
            }
            if (!first && m_Room[slot / 2] >= size && m_Fill[slot] + size < kComponentCount) {
                first = slot;
            }
        }
        return first;
    }

    // Returns its first free register.
    std::optional<size_t> OpenPair()
    {
        if (m_Room.size() == m_Pairs.size()) {
            return std::nullopt;
        }
        const size_t first = m_Fill.size();
        m_Room.push_back(m_Room.empty() ? 0 : m_Room.back());
        for (const size_t slot : {first, first + 1}) {
            m_Fill.push_back(IsFree(RegisterOf(slot)) ? 0 : kComponentCount);
            m_Room.back() += kComponentCount - m_Fill.back();
            m_Bindings.InternalRegisters.Declare(RegisterOf(slot));
        }
        return m_Fill[first] == 0 ? first : first + 1;
    }

    void TakeRoom(size_t pair, uint32_t size)
    {
        for (size_t later = pair; later < m_Room.size(); ++later) {
            m_Room[later] -= size;
        }
        for (size_t earlier = 0; earlier < pair; ++earlier) {
            m_Room[earlier] = std::min(m_Room[earlier], m_Room[pair]);
        }
    }

    void Record(const SAccess& access, size_t slot)
    {
        for (uint32_t component = 0; component < kComponentCount; ++component) {
            if (HasComponent(access.Mask, component)) {
                m_Bindings.ConstantBufferMap.RecordDirectConstantBufferAccess(
                    RegisterOf(slot), m_Fill[slot]++, {access.Buffer, access.Element, component, access.Operation});
            }
        }
    }

    SShaderBindings& m_Bindings;
    std::vector<uint32_t> m_Pairs; // The first register of each that may be used.
    uint32_t m_FreeRegisterCount = 0;
    std::vector<uint32_t> m_Fill; // The components taken of each register of the open pairs.
    std::vector<uint32_t> m_Room; // The components not spoken for in each open pair and those before it.
};

bool CanReadInternalRegister(const SDecodedILInstruction& instruction, uint32_t number, SILSwizzle swizzle)
{
    const ILDataType type = instruction.SourceType(number);
    if (type == ILDataType::Double) {
        // Both words of a double must stay in one half of a register.
        return swizzle[0] % 2 == 0 && swizzle[1] == swizzle[0] + 1 && swizzle[2] % 2 == 0 &&
               swizzle[3] == swizzle[2] + 1;
    }
    return !instruction.Sources[number].HasModifier() || type == ILDataType::Float || type == ILDataType::Int;
}

bool PromoteRead(const CShaderConstantBufferMap& map, SDecodedILInstruction& instruction, uint32_t number)
{
    SILSource& source = instruction.Sources[number];
    for (const ILOpcode operation : {GetPreOperation(instruction, number), Nop}) {
        const auto location = map.FindVector(source.Register, source.Element.Offset(), source.Swizzle, operation);
        if (location && CanReadInternalRegister(instruction, number, location->Swizzle)) {
            static_cast<SILRegister&>(source) = {ILRegisterType::Internal, location->Register};
            source.Swizzle = location->Swizzle;
            if (operation != Nop) {
                instruction.Opcode = instruction.Opcode == Div ? Mul : Mov;
            }
            return true;
        }
    }
    return false;
}

bool PromoteReads(CShader& shader, SDecodedILInstruction& instruction)
{
    bool& readsBuffers = shader.Declarations().PassResults.ReadsConstantBuffers;
    bool isChanged = false;
    for (uint32_t number = 0; number < instruction.Sources.size(); ++number) {
        const SILSource& source = instruction.Sources[number];
        isChanged |= IsDirectConstant(source) && PromoteRead(shader.Bindings().ConstantBufferMap, instruction, number);
        readsBuffers |= source.Is(ILRegisterType::ConstantBuffer);
        ForEachIndexRegister(source, [&](const SILIndexRegister& index) {
            readsBuffers |= index.Type == ILRegisterType::ConstantBuffer;
        });
    }
    return isChanged;
}

bool PromoteDirectConstantBufferReadsInList(CShader& shader, const CShaderInstructionList& oldList, CILBuilder& newList)
{
    return EditInstructions(oldList, newList,
                            [&](SDecodedILInstruction& instruction) { return PromoteReads(shader, instruction); });
}

Status PromoteDirectConstantBufferReadsInFunction(CShader& shader, CShaderFunction& function)
{
    return RewriteFunction(function, [&](CILBuilder& il) {
        return PromoteDirectConstantBufferReadsInList(shader, function.Instructions, il);
    });
}

} // namespace

Status BuildDirectConstantBufferAccessLists(CShader& shader, uint32_t budget)
{
    // Only what the entry function reads is weighed; subroutines share in it. Reads elsewhere weigh nothing, and would
    // only widen the masks of the entry's constants, so they are not collected.
    if (shader.GetStage() != ShaderStage::Domain && shader.GetStage() != ShaderStage::Compute) {
        CRegisterPacker packer(shader.Bindings(), budget);
        const CAccessList accesses =
            CAccessCollector().CollectDirectConstantBufferAccesses(shader.GetMainFunction()->Instructions);
        packer.Place(accesses.SelectAccesses(packer.GetFreeRegisterCount()));
    }
    shader.Declarations().PassResults.ReadsConstantBuffers = false;
    for (CShaderFunction* function : shader.GetFunctions()) {
        RETURN_IF_FAILED(PromoteDirectConstantBufferReadsInFunction(shader, *function));
    }
    return Status::Success;
}

} // namespace Orrin3D
