/*
 * Runs single steps of three data-flow analyses over a block's register slots and answers the
 * per-quad questions that rest on their sets. Both liveness steps pull the successors' in sets
 * into this block's out set and rebuild its in set from that. Lane variance flows the other way,
 * pushing the out set into the successors' in sets and flagging them. Each step returns whether
 * its result changed, so a caller can repeat the steps until the sets settle. The steps work
 * through the DAG container that the derived constructors create, so they must not run after
 * ReleaseContainer.
 */
#include "brisk/dag/basic_block.h"

#include "brisk/dag/expression_quad.h"
#include "brisk/interface/declarations.h"

namespace WGFShaderCompiler {

namespace {

inline constexpr uint32_t kPixelStage = 0;

// The queries below answer false for a null or dead quad, so their callers need not test first.
bool IsLiveQuery(const ExpressionQuad* quad)
{
    return quad && !quad->IsDead();
}

bool ReachesWholeArray(const ExpressionQuad& quad)
{
    return IsAddressedLoad(quad.m_Opcode) || IsAddressedStore(quad.m_Opcode);
}

// The component of a one-component quad that the array sets are asked about.
uint32_t ScalarComponent(const ExpressionQuad& quad)
{
    // A direct access gets 0, which makes HoldsAccess test the quad's own slot unshifted.
    return ReachesWholeArray(quad) ? quad.GetAccessComponent() & 3 : 0;
}

} // namespace

CBasicBlock::CBasicBlock(CDeclarations* declarations, uint32_t labelId, uint32_t registerCount)
    : m_LabelId(labelId), m_Declarations(declarations)
{
    // Four slots for each register, one per component: 8 registers give 32 slots.
    uint32_t slots = registerCount * 4;
    for (SlotSet* set : {&m_LiveIn, &m_LiveOut, &m_VaryingIn, &m_VaryingOut, &m_VaryingInSnapshot, &m_PreviousSet}) {
        InitSlotSet(*set, slots);
    }
    // Until the first UpdateLiveness, each slot counts as read later, so no store looks unneeded
    // too early. The gather then clears this set, and a block without successors ends with an
    // empty one.
    FillSlotSet(m_LiveOut);
    // Outside the pixel stage these two sets are left as default-constructed, so the pixel
    // analysis has no sized sets to work on there.
    if (declarations->GetShaderStage() == kPixelStage) {
        InitSlotSet(m_PixelIn, slots);
        InitSlotSet(m_PixelOut, slots);
        FillSlotSet(m_PixelOut);
    }
}

CBasicBlock::~CBasicBlock() = default;

void CBasicBlock::ReleaseContainer()
{
    m_Container.reset();
}

// The register behind an address is not known here, so one hit anywhere in the array is enough.
// For an array of 3 registers and component 1, that component is tested in registers 0, 1 and 2.
// An array of size 0 gives false.
bool CBasicBlock::HoldsAccess(const SlotSet& set, const ExpressionQuad& quad, uint32_t component) const
{
    if (!ReachesWholeArray(quad)) {
        return TestSlot(set, quad.GetSlot() + component);
    }
    uint32_t registers = m_Declarations->GetTempArraySize(quad.m_Array);
    for (uint32_t r = 0; r < registers; ++r) {
        if (TestSlot(set, m_Declarations->GetTempSlot(quad.m_Array, r, component))) {
            return true;
        }
    }
    return false;
}

// The order of the tests decides the result: an input access varies whatever follows, and the two
// special array indices are ruled out before the divergent region is considered. The flags of the
// dependencies are read as they stand, so those quads must be classified before this one.
bool CBasicBlock::IsVarying(const ExpressionQuad* quad) const
{
    if (!IsLiveQuery(quad)) {
        return false;
    }
    if (quad->AccessesInput()) {
        return true;
    }
    auto array = static_cast<uint32_t>(quad->m_Array);
    if (quad->m_Array >= 0 &&
        (array == m_Declarations->GetDeclaredTempCount() || array == m_Declarations->GetTempLimit())) {
        return false;
    }
    // With some lanes off, even operands that agree between the lanes do not make the result
    // uniform. A quad without dependencies goes on to the later tests.
    if (!quad->m_Dependencies.Empty() && m_InDivergentRegion) {
        return true;
    }
    for (const ExpressionQuad* dependency : quad->m_Dependencies) {
        const ExpressionQuad* value = dependency->m_Operands[0].Definition;
        if (dependency->m_Varying || (value && value->m_Varying)) {
            return true;
        }
    }
    // An addressed load never reaches the slot test at the end: it varies only if operand 1 has no
    // kind and the array holds a varying value on entry.
    if (IsAddressedLoad(quad->m_Opcode)) {
        return quad->m_Operands[1].Record.Kind == ValueKind::None &&
               HoldsAccess(m_VaryingIn, *quad, ScalarComponent(*quad));
    }
    if (quad->IsConstant()) {
        return false;
    }
    return m_Declarations->IsPerLaneSystemValueSlot(quad->GetSlot()) || TestSlot(m_VaryingIn, quad->GetSlot());
}

// Reads m_Live of the dependents, so they must be decided before the quads they depend on. Without
// a live dependent, the answer rests on what later blocks need.
bool CBasicBlock::IsLiveForPixel(const ExpressionQuad* quad) const
{
    if (!IsLiveQuery(quad) || quad->AccessesOutput()) {
        return false;
    }
    for (const ExpressionQuad* dependent : quad->m_ReverseDependencies) {
        const ExpressionQuad* value = dependent->m_Operands[0].Definition;
        if (dependent->m_Live || (value && value->m_Live)) {
            return true;
        }
    }
    return HoldsAccess(m_PixelOut, *quad, ScalarComponent(*quad));
}

// A jump to the fall-through block is visited once. A repeat in the further list is visited again,
// which does no harm while visitors only unite sets or set a flag. Null edges, which RedirectEdges
// can leave, are skipped.
template <typename Visit>
void CBasicBlock::ForEachSuccessor(Visit visit) const
{
    if (m_FallThrough) {
        visit(*m_FallThrough);
    }
    if (m_Jump && m_Jump != m_FallThrough) {
        visit(*m_Jump);
    }
    for (CBasicBlock* successor : m_FurtherSuccessors) {
        if (successor) {
            visit(*successor);
        }
    }
}

// `in` selects which of the successors' sets is gathered, so both liveness analyses share this
// code. The clear makes the result depend on the successors alone, not on an earlier round.
void CBasicBlock::GatherSuccessorSets(SlotSet& out, SlotSet CBasicBlock::*in) const
{
    ClearSlotSet(out);
    ForEachSuccessor([&](const CBasicBlock& successor) { UnionSlotSet(out, successor.*in); });
}

bool CBasicBlock::UpdateLiveness()
{
    // m_PreviousSet is scratch space shared by the three steps and holds a meaningful value only
    // within one call. The copy must come before the set is rebuilt, or the comparison would
    // always find them equal.
    CopySlotSet(m_PreviousSet, m_LiveIn);
    GatherSuccessorSets(m_LiveOut, &CBasicBlock::m_LiveIn);
    SlotSetPair& defined = m_Container->DefinitionGroup();
    CombineSlotSets(m_LiveIn, defined.B, m_LiveOut, defined.A);
    return !SlotSetsEqual(m_LiveIn, m_PreviousSet);
}

bool CBasicBlock::UpdatePixelLiveness()
{
    CopySlotSet(m_PreviousSet, m_PixelIn);
    GatherSuccessorSets(m_PixelOut, &CBasicBlock::m_PixelIn);
    // IsLiveForPixel reads m_PixelOut, so the gather above has to come before the marking.
    m_Container->MarkLiveFromRoots();
    SlotSetPair& defined = m_Container->PixelGroup();
    CombineSlotSets(m_PixelIn, defined.B, m_PixelOut, defined.A);
    return !SlotSetsEqual(m_PixelIn, m_PreviousSet);
}

// Unlike the liveness steps, this one does not rebuild its input: m_VaryingIn only grows here, by
// unions from other blocks' steps.
bool CBasicBlock::UpdateVarying()
{
    CopySlotSet(m_PreviousSet, m_VaryingOut);
    CopySlotSet(m_VaryingInSnapshot, m_VaryingIn);
    m_Container->ScheduleAndClassify();
    SlotSetPair& varying = m_Container->VaryingGroup();
    CombineSlotSets(m_VaryingOut, varying.A, m_VaryingIn, varying.B);
    // The lanes run through a divergent region's blocks in program order whatever their branches decide, so the
    // block after this one also finds what the lanes that were off here kept: a store here that only some lanes made
    // leaves the register different between the lanes, even where the flow graph has no edge from here to a reader.
    if (m_InDivergentRegion && m_Next) {
        UnionSlotSet(m_Next->m_VaryingIn, m_VaryingOut);
        m_Next->m_InChanged = 1;
    }
    // Only the push to the successors is skipped when nothing changed; the block that follows a
    // divergent one has already received the set.
    if (SlotSetsEqual(m_VaryingOut, m_PreviousSet)) {
        return false;
    }
    ForEachSuccessor([&](CBasicBlock& successor) {
        UnionSlotSet(successor.m_VaryingIn, m_VaryingOut);
        successor.m_InChanged = 1;
    });
    return true;
}

void CBasicBlock::AddSwitchCase(CBasicBlock* caseBlock)
{
    m_FurtherSuccessors.Append(caseBlock);
    // Only the first call sets m_FirstCase; later cases just join the successor list.
    if (!m_FirstCase) {
        m_FirstCase = caseBlock;
    }
}

// Reads removed->m_Next, so that link must still be intact. If it is null, the edges become null
// and their entries stay in the successor list.
void CBasicBlock::RedirectEdges(CBasicBlock* removed)
{
    CBasicBlock* next = removed->m_Next;
    bool changed = false;
    auto redirect = [&](CBasicBlock*& edge) {
        if (edge == removed) {
            edge = next;
            changed = true;
        }
    };
    redirect(m_FallThrough);
    redirect(m_Jump);
    for (CBasicBlock*& successor : m_FurtherSuccessors) {
        redirect(successor);
    }
    // The partner is not a flow edge, so moving it does not count as a change and adds no
    // predecessor.
    if (m_Partner == removed) {
        m_Partner = next;
    }
    // However many edges moved, this block is appended once to the next block's predecessors.
    if (changed && next) {
        next->m_Predecessors.Append(this);
    }
}

CBasicBlockScalar::CBasicBlockScalar(CDeclarations* declarations, uint32_t labelId, uint32_t registerCount)
    : CBasicBlock(declarations, labelId, registerCount)
{
    m_Container = std::make_unique<CDAGContainerScalar>();
    m_Container->InitDag(declarations, this, registerCount);
}

bool CBasicBlockScalar::IsLiveOut(const ExpressionQuad* quad) const
{
    if (!IsLiveQuery(quad)) {
        return false;
    }
    return quad->AccessesOutput() || HoldsAccess(m_LiveOut, *quad, ScalarComponent(*quad));
}

CBasicBlockPacked::CBasicBlockPacked(CDeclarations* declarations, uint32_t labelId, uint32_t registerCount)
    : CBasicBlock(declarations, labelId, registerCount)
{
    m_Container = std::make_unique<CDAGContainerPacked>();
    m_Container->InitDag(declarations, this, registerCount);
}

// A packed store can write several components, and one that is read later keeps it live. A mask of
// 0b0101 tests components 0 and 2 only.
bool CBasicBlockPacked::IsLiveOut(const ExpressionQuad* quad) const
{
    if (!IsLiveQuery(quad)) {
        return false;
    }
    if (quad->AccessesOutput()) {
        return true;
    }
    uint8_t mask = 0;
    quad->GetWriteMask(mask);
    for (uint32_t c = 0; c < 4; ++c) {
        if ((mask & (1u << c)) != 0 && HoldsAccess(m_LiveOut, *quad, c)) {
            return true;
        }
    }
    return false;
}

// The mask is built up from zero rather than trimmed: dependents using 0b0011 and a live-out
// component 3 give 0b1011. Dependents' masks are taken as they are now, so narrowing those quads
// first gives a tighter result here. With no dependents and nothing live out, the mask becomes 0.
void CBasicBlockPacked::UpdateWriteMask(ExpressionQuad* quad)
{
    if (!IsLiveQuery(quad) || quad->AccessesOutput()) {
        return;
    }
    uint8_t mask = 0;
    for (const ExpressionQuad* dependent : quad->m_ReverseDependencies) {
        uint8_t theirs = 0;
        dependent->GetWriteMask(theirs);
        mask |= theirs;
    }
    for (uint32_t c = 0; c < 4; ++c) {
        if (HoldsAccess(m_LiveOut, *quad, c)) {
            mask |= static_cast<uint8_t>(1u << c);
        }
    }
    quad->SetWriteMask(mask);
}

} // namespace WGFShaderCompiler
