/*
 * Keeps the records of a kernel while instructions are emitted into it: which of them end basic
 * blocks, and where interface calls, the bodies they reach and their return points lie.
 * BeginKernel has to come first, as it clears what the previous kernel left. Block ends are
 * instruction indices, so the methods here that insert code shift them too. Call places are kept
 * per variant and outlive their kernel, because ResolveInterfaceCalls later turns those of all
 * variants into distances.
 */
#include "orrin3d/compiler/eu/code_generator_context.h"

#include "orrin3d/compiler/eu/compaction.h"
#include "orrin3d/compiler/eu/far_branches.h"
#include "orrin3d/shaders/linkage.h"

#include <algorithm>
#include <utility>

namespace Orrin3D {

using namespace EU;

void COrvCodeGeneratorContext::BeginKernel(const SKernelSetup& setup)
{
    ClearCode();
    m_Setup = setup;
    m_DoublePrecisionEnabled = false;
    m_BlockEnds.clear();
    // The index is not checked: Variant must be below kVariantCount.
    m_CallTables[setup.Variant] = {};
    m_ReturnLabels.clear();
}

void COrvCodeGeneratorContext::EnableDoublePrecisionMode()
{
    constexpr uint32_t kDoublePrecisionMode = 0x40;
    // The write stands where the first call was made; later calls add nothing until BeginKernel
    // resets the flag.
    if (!m_DoublePrecisionEnabled) {
        Emit(Align1(Or, 1, Cr0(), Cr0(), Imm(kDoublePrecisionMode)).NoMask());
        m_DoublePrecisionEnabled = true;
    }
}

// The ends are compared with the code emitted so far rather than with a last end that starts at 0: so a first block of
// one instruction still ends at instruction 0, and blocks that come before any code leave no end before the first.
void COrvCodeGeneratorContext::RecordBlockEnd()
{
    const uint32_t count = GetInstructionCount();
    if (m_Setup.RecordsBlockEnds && count > (m_BlockEnds.empty() ? 0 : m_BlockEnds.back() + 1)) {
        m_BlockEnds.push_back(count - 1);
    }
}

void COrvCodeGeneratorContext::InsertBlockEnd(uint32_t position)
{
    if (!m_Setup.RecordsBlockEnds) {
        return;
    }
    // Ends at or behind the position belong to instructions that have moved up by one. With ends 4
    // and 7, an insertion at 5 gives 4, 5 and 8.
    const auto later = std::ranges::lower_bound(m_BlockEnds, position);
    std::for_each(later, m_BlockEnds.end(), [](uint32_t& end) { ++end; });
    m_BlockEnds.insert(later, position);
}

Status COrvCodeGeneratorContext::ResolveLabels()
{
    std::vector<SInsertedCode> inserted;
    RETURN_IF_FAILED(COrvKernelLibrary::ResolveLabels(&inserted));
    if (inserted.empty() || !m_Setup.RecordsBlockEnds) {
        return Status::Success;
    }
    std::vector<uint32_t> ends;
    for (const uint32_t end : m_BlockEnds) {
        ends.push_back(SInsertedCode::Moved(inserted, end));
    }
    // Every inserted instruction becomes an end, and so does the one before them, which closes the
    // block they interrupt. Two instructions put before 10, with no earlier insertion, move it to
    // 12: first is 10 and the new ends are 9, 10 and 11.
    for (const SInsertedCode& each : inserted) {
        const uint32_t first = SInsertedCode::Moved(inserted, each.Before) - each.Count;
        for (uint32_t index = first == 0 ? first : first - 1; index < first + each.Count; ++index) {
            ends.push_back(index);
        }
    }
    // The instruction before an insertion may have been an end already, and InsertBlockEnd
    // searches the ends as a sorted list.
    std::ranges::sort(ends);
    const auto repeated = std::ranges::unique(ends);
    ends.erase(repeated.begin(), repeated.end());
    m_BlockEnds = std::move(ends);
    return Status::Success;
}

std::vector<uint32_t> COrvCodeGeneratorContext::TakeBlockEnds()
{
    return std::exchange(m_BlockEnds, {});
}

void COrvCodeGeneratorContext::InsertCallBeforeLastInstruction()
{
    constexpr uint32_t kLastInstructionLabel = 0xFFFF;
    RegisterLabel(kLastInstructionLabel);
    InsertBeforeLastInstruction(Align1(Call, 2, Null().As(D), Null().As(D)).NoMask().JumpIP(kLastInstructionLabel));
    // Only the last end is shifted, so it must be that of the kernel's last instruction, which is
    // now one further on.
    if (!m_BlockEnds.empty()) {
        ++m_BlockEnds.back();
    }
}

uint32_t COrvCodeGeneratorContext::EmitForwardJump()
{
    const uint32_t jump = GetInstructionCount();
    // Adding to the instruction pointer is the jump. The distance stays 0 until LandJump sets it
    // by index, so no code may be inserted before the jump until then.
    Emit(Align1(Add, 1, Ip().As(UD), Ip().As(UD), Imm(0)).NoMask());
    RecordBlockEnd();
    return jump;
}

void COrvCodeGeneratorContext::LandJump(uint32_t jump)
{
    // With the jump at 10 and 14 instructions emitted, it skips from its own start over 4 native
    // instructions, in bytes.
    GetInstructions()[jump].Set(EUField::Immediate, (GetInstructionCount() - jump) * kEUInstructionSize);
}

void COrvCodeGeneratorContext::AddInterfaceCallSite(uint32_t interfaceId, uint32_t callSite, uint32_t returnLabel)
{
    // ResolveInterfaceArray looks calls up by the array's FirstInterface, so that is the id to
    // pass here.
    const uint32_t key = SInterfaceCallTables::CallSiteKey(interfaceId, callSite);
    m_CallTables[m_Setup.Variant].CallSites.try_emplace(key, GetPosition());
    m_ReturnLabels.try_emplace(returnLabel, key);
}

void COrvCodeGeneratorContext::AddFunctionBody(uint32_t interfaceId, uint32_t callSite, uint32_t body)
{
    m_CallTables[m_Setup.Variant].FunctionBodies.try_emplace(SInterfaceCallTables::BodyKey(interfaceId, callSite, body),
                                                             GetPosition());
}

void COrvCodeGeneratorContext::AddReturnPoint(uint32_t label)
{
    // Labels that no call site returns to are ignored. The call site must be added before its
    // label is placed, or resolving fails for want of a return.
    if (const auto site = m_ReturnLabels.find(label); site != m_ReturnLabels.end()) {
        m_CallTables[m_Setup.Variant].Returns.try_emplace(site->second, GetPosition());
    }
}

Status COrvCodeGeneratorContext::ResolveInterfaceCalls(CShaderLinkage& linkage) const
{
    for (uint32_t variant = 0; variant < kVariantCount; ++variant) {
        if (m_CallTables[variant].CallSites.empty()) {
            continue;
        }
        for (SShaderInterfaceDeclType& array : linkage.GetInterfaceArrays()) {
            RETURN_IF_FAILED(ResolveInterfaceArray(variant, array));
        }
    }
    return Status::Success;
}

Status COrvCodeGeneratorContext::ResolveInterfaceArray(uint32_t variant, SShaderInterfaceDeclType& array) const
{
    const SInterfaceCallTables& calls = m_CallTables[variant];
    // Places count jump units; from Ryss_5 on the distances are wanted in bytes.
    const uint32_t scale = GetGeneration() >= Platform::Generation::Ryss_5 ? kEUJumpUnit : 1;
    for (uint32_t callSite = 0; callSite < array.CallSites.size(); ++callSite) {
        SInterfaceCallSite& records = array.CallSites[callSite];
        const uint32_t key = SInterfaceCallTables::CallSiteKey(array.FirstInterface, callSite);
        const auto site = calls.CallSites.find(key);
        const uint32_t passBy = kEUInstructionSize / kEUJumpUnit * scale;
        if (site == calls.CallSites.end()) {
            records.Unbound[variant] = records.Unbound[variant] != 0 ? records.Unbound[variant] : passBy;
        } else if (const auto back = calls.Returns.find(key); back != calls.Returns.end()) {
            // A call at 20 whose bodies return to 60 gives 40 jump units, times the scale.
            records.Unbound[variant] = (back->second - site->second) * scale;
        } else {
            return Status::Failed;
        }
        for (size_t table = 0; table < records.Bodies.size(); ++table) {
            uint32_t& distance = records.Records[table][variant];
            if (site == calls.CallSites.end()) {
                // A kernel of the program that does make the call may have filled it in; else the call is passed by.
                distance = distance != 0 ? distance : passBy;
                continue;
            }
            const auto body = calls.FunctionBodies.find(
                SInterfaceCallTables::BodyKey(array.FirstInterface, callSite, records.Bodies[table]));
            if (body == calls.FunctionBodies.end()) {
                return Status::Failed;
            }
            distance = (body->second - site->second) * scale;
        }
    }
    return Status::Success;
}

uint32_t COrvCodeGeneratorContext::CompactKernel()
{
    const uint32_t size = CompactCode(GetGeneration(), GetInstructions(), m_CallTables[m_Setup.Variant]);
    SetPackedSize(size);
    return size;
}

} // namespace Orrin3D
