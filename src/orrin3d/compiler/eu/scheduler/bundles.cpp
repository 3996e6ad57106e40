/*
 * Cuts a block into consecutive runs of instructions that are scheduled as one, and adds up how
 * long each run holds the issue port. FormBundles starts a builder at the first instruction not
 * yet in a node; Build takes that one, then grows the node by at most one of four rules. The nodes
 * therefore cover the block in order, without gaps or overlap.
 */
#include "orrin3d/compiler/eu/scheduler/bundles.h"

#include <algorithm>

namespace Orrin3D::ISAScheduler {

namespace {

bool IsDescriptorRegister(const SEUOperand& operand)
{
    return operand.Is(EUArchitectureRegister::Address) && operand.GetIndexInClass() == 0 && operand.Byte == 0;
}

// Whether the add computes a descriptor for the send. Only the first of a run starts from something other than a0.0.
bool FeedsDescriptor(const CEUInstructionDecoder& add, const CEUInstructionDecoder& send, bool isFirst)
{
    if (!IsSend(send.GetOpcode()) || !IsDescriptorRegister(send.GetSource(1)) || add.GetOpcode() != EUOpcode::Add ||
        add.GetExecSize() != 1 || !IsDescriptorRegister(add.GetDestination()) || !add.GetSource(1).IsImmediate()) {
        return false;
    }
    const SEUOperand base = add.GetSource(0);
    // A general register as base must have a one-byte type and open the run; a0.0 or the
    // accumulator needs a four-byte type. Later adds must start from a0.0 itself, the value that
    // the add before them left there.
    const uint32_t size = ScaleByDataTypeSize(base.Type, 1);
    if (base.File == EURegisterFile::General) {
        return isFirst && size == 1;
    }
    return size == 4 && (IsDescriptorRegister(base) || (isFirst && base.Is(EUArchitectureRegister::Accumulator)));
}

class CBundleBuilder {
public:
    CBundleBuilder(std::span<const CInstInfo> block, const SLatencyModel& model, uint32_t first)
        : m_Block(block), m_Model(model), m_Node{.First = first}
    {
    }

    SDagNode Build();

private:
    uint32_t GetEnd() const { return m_Node.First + m_Node.Count; }
    bool HasMore(uint32_t count = 1) const { return GetEnd() + count <= m_Block.size(); }
    const CEUInstructionDecoder& Last() const { return m_Block[GetEnd() - 1].GetInstruction(); }
    const CEUInstructionDecoder& Next(uint32_t skip = 0) const { return m_Block[GetEnd() + skip].GetInstruction(); }

    void TakeNext(BundleKind kind);
    void GrowAccumulatorBundle();
    bool GrowDependencyControlBundle();
    bool GrowIndirectSendBundle();
    void GrowAtomicSendBundle();

    std::span<const CInstInfo> m_Block;
    const SLatencyModel& m_Model;
    SDagNode m_Node;
};

SDagNode CBundleBuilder::Build()
{
    const CInstInfo& first = m_Block[m_Node.First];
    TakeNext(BundleKind::None);
    if (first.IsIndirect()) {
        return m_Node;
    }
    if (first.WritesAccumulator()) {
        GrowAccumulatorBundle();
    } else if (!GrowDependencyControlBundle() && !GrowIndirectSendBundle()) {
        GrowAtomicSendBundle();
    }
    return m_Node;
}

void CBundleBuilder::TakeNext(BundleKind kind)
{
    // An execution size of 16 costs 16 / 8 = 2 times the issue cycles; sizes below 8 divide to 0
    // and are raised to 1. Next() goes by Count, so Count has to rise last.
    m_Node.Occupancy += std::max(Next().GetExecSize() / 8, 1u) * m_Model.IssueCycles;
    // Any barrier in a node fences it, not only the last instruction: an atomic barrier send takes in the instruction
    // after it, which must not free the send to move.
    m_Node.IsBarrier |= m_Block[GetEnd()].IsBarrier();
    m_Node.Bundle = kind;
    ++m_Node.Count;
}

// Takes every reader of the accumulator, and what lies between them, up to an instruction that only overwrites it.
void CBundleBuilder::GrowAccumulatorBundle()
{
    // Other instructions are passed over until a later reader shows that they lie inside the run,
    // so those after the last reader stay out. One that both reads and writes the accumulator
    // counts as a reader and keeps the run going.
    for (uint32_t index = GetEnd(); index < m_Block.size(); ++index) {
        const CInstInfo& candidate = m_Block[index];
        if (!candidate.ReadsAccumulator()) {
            if (candidate.WritesAccumulator()) {
                return;
            }
            continue;
        }
        const bool stalls = std::ranges::any_of(m_Block.subspan(m_Node.First, m_Node.Count),
                                                [&](const CInstInfo& member) { return candidate.DependsOn(member); });
        while (GetEnd() < index) {
            TakeNext(BundleKind::Accumulator);
            m_Node.Occupancy += m_Model.Default;
        }
        // For a stalling reader the dependence cost replaces its own issue cycles: from an
        // occupancy of 10 the node goes to 10 + BundleDependence, whatever the reader's width.
        const uint32_t occupancy = m_Node.Occupancy;
        TakeNext(BundleKind::Accumulator);
        if (stalls) {
            m_Node.Occupancy = occupancy + m_Model.BundleDependence;
        }
    }
}

bool CBundleBuilder::GrowDependencyControlBundle()
{
    while (HasMore() && Last().Has(EUField::NoDependencyClear) && Next().Has(EUField::NoDependencyCheck)) {
        TakeNext(BundleKind::DependencyControl);
    }
    return m_Node.Count > 1;
}

bool CBundleBuilder::GrowIndirectSendBundle()
{
    if (!HasMore() || !FeedsDescriptor(Last(), Next(), true)) {
        return false;
    }
    TakeNext(BundleKind::IndirectSend);
    // Each further round needs an add and its send together, so add, send, add to a0.0, send makes
    // one node of four.
    while (HasMore(2) && FeedsDescriptor(Next(), Next(1), false)) {
        TakeNext(BundleKind::IndirectSend);
        TakeNext(BundleKind::IndirectSend);
    }
    return true;
}

void CBundleBuilder::GrowAtomicSendBundle()
{
    // Last() moves with every take, so atomic sends in a row chain up, and the first instruction
    // that is not one closes the node.
    while (HasMore() && IsSend(Last().GetOpcode()) &&
           Last().Get<EUThreadControl>(EUField::ThreadControl) == EUThreadControl::Atomic) {
        TakeNext(BundleKind::AtomicSend);
    }
}

} // namespace

std::vector<SDagNode> FormBundles(std::span<const CInstInfo> block, const SLatencyModel& model)
{
    std::vector<SDagNode> nodes;
    // Build takes at least one instruction, so Count is never 0 and the loop advances.
    for (uint32_t first = 0; first < block.size(); first += nodes.back().Count) {
        nodes.push_back(CBundleBuilder(block, model, first).Build());
    }
    return nodes;
}

} // namespace Orrin3D::ISAScheduler
