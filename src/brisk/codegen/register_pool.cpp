/*
 * Hands out the registers of one class while code is emitted, and keeps two records in step: the
 * pool's per-register arrays and the holding entries inside each quad. Requests enter through
 * Allocate, Acquire, Detach or GetConstantRegister; where a live value is in the way, they move it
 * or pass it to Evict and SpillValue, and Bind then rewrites both records. A register's bound quad
 * may be stale, so the code asks FindHolding whether the quad still names that register before
 * trusting it. Take protects a register from being chosen again until Release or ReleaseAll.
 */
#include "brisk/codegen/register_pool.h"

#include "brisk/codegen/context_layout_bindings.h"
#include "brisk/codegen/spill_area.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <algorithm>
#include <cstring>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::COperand;

namespace {

// Larger than any real position, so a value nobody reads ranks as the farthest next use in
// ChooseVictim and is given up first within its group.
constexpr int32_t kNoUse = 0x7FFFFFFF;

// Whether a value takes 64 bits in a register of the class: a double everywhere, and an address in a general-purpose
// register, which a 32-bit move or spill would cut in half.
bool MovesWide(const ExpressionQuad& quad, RegisterClass registerClass)
{
    return HasWideValue(quad) ||
           (registerClass == RegisterClass::Gpr && quad.m_Operands[0].Record.Kind == ValueKind::Address);
}

} // namespace

// The arrays come from new[] uninitialised, so both calls in the body are needed before anything
// reads them. Bindings and spill area are still null here: only RSP leaves the general-purpose
// pool now, and the context base registers leave it at the first Reset after SetBindings.
RegisterPool::RegisterPool(uint32_t count, WGFShaderCompilerEncoder::IEncoder* encoder, RegisterClass registerClass,
                           GeneratorForm form)
    : m_Count(count), m_InPool(new uint8_t[count]), m_Available(new uint8_t[count]), m_Empty(new uint8_t[count]),
      m_HoldsConstant(new uint8_t[count]), m_Pinned(new uint8_t[count]), m_Constant(new std::array<uint32_t, 4>[count]),
      m_BoundNode(new ExpressionQuad*[count]), m_EverUsed(new uint8_t[count]), m_Encoder(encoder),
      m_Class(registerClass), m_Form(form)
{
    Reset();
    ClearEverUsed();
}

// Forgets bindings without telling the quads, whose entries keep naming their old registers. The
// ever-used marks survive, because they cover the whole shader and not one block.
void RegisterPool::Reset()
{
    for (uint32_t r = 0; r < m_Count; ++r) {
        m_InPool[r] = m_Available[r] = m_Empty[r] = 1;
        m_HoldsConstant[r] = m_Pinned[r] = 0;
        m_Constant[r] = {};
        m_BoundNode[r] = nullptr;
    }
    if (m_Class == RegisterClass::Gpr) {
        m_InPool[Reg::RSP] = 0;
        for (uint8_t r = 0; r < m_Count; ++r) {
            if (m_Bindings && m_Bindings->UsesBaseRegister(r)) {
                m_InPool[r] = 0;
            }
        }
    }
    if (m_SpillArea) {
        m_SpillArea->StartBlock();
    }
}

void RegisterPool::ClearEverUsed()
{
    std::memset(m_EverUsed.get(), 0, m_Count);
}

// Changes availability only. Bindings, constants and pinned marks stay, so later quads can still
// find their values in the registers.
void RegisterPool::ReleaseAll()
{
    std::memset(m_Available.get(), 1, m_Count);
}

// A register outside the pool, such as RSP, is ignored; the searches test IsInPool themselves, so
// its availability flag is not what keeps it from being handed out.
void RegisterPool::Take(uint8_t r)
{
    if (IsInPool(r)) {
        m_Available[r] = 0;
        m_EverUsed[r] = 1;
    }
}

// Stored as four equal words, so 5 becomes {5, 5, 5, 5} and one comparison serves both scalar and
// vector lookups.
void RegisterPool::SetConstant(uint8_t r, uint32_t value)
{
    const uint32_t words[4] = {value, value, value, value};
    SetConstantVector(r, words);
}

// Only records what the register contains; the caller emits the load. Any Bind of r must come
// first, since Bind drops the constant mark.
void RegisterPool::SetConstantVector(uint8_t r, const uint32_t value[4])
{
    std::copy(value, value + 4, m_Constant[r].begin());
    if (IsInPool(r)) {
        m_HoldsConstant[r] = 1;
        m_Empty[r] = 0;
    }
}

// Compares bit patterns, so 0.0 and -0.0 are different constants. A register already taken by the
// current operation may be returned again, which makes its users share it.
uint8_t RegisterPool::FindConstantVector(const uint32_t value[4])
{
    for (uint8_t r = 0; r < m_Count; ++r) {
        if (IsInPool(r) && m_HoldsConstant[r] && std::equal(value, value + 4, m_Constant[r].begin())) {
            Take(r);
            return r;
        }
    }
    return Reg::None;
}

void RegisterPool::SetPinned(uint8_t r)
{
    if (IsInPool(r)) {
        m_Pinned[r] = 1;
        m_Empty[r] = 0;
    }
}

uint8_t RegisterPool::FindPinned(uint8_t r)
{
    for (uint8_t candidate = 0; candidate < m_Count; ++candidate) {
        if ((r == Reg::None || candidate == r) && IsInPool(candidate) && m_Pinned[candidate]) {
            Take(candidate);
            return candidate;
        }
    }
    return Reg::None;
}

// Clearing m_Visited is limited to a quad that still names r; one whose value has moved to another
// register needs no regeneration.
void RegisterPool::DropConstant(uint8_t r)
{
    m_HoldsConstant[r] = m_Pinned[r] = 0;
    if (ExpressionQuad* bound = m_BoundNode[r]; bound && bound->FindHolding(r, ToNumber(m_Class)) != kNoHolding) {
        bound->m_Visited = 0;
    }
}

// The order matters: DropConstant needs the old binding to find the quad to regenerate, and the
// old quad's entry must be cleared before the new one is written, because both may belong to the
// same quad. No code is emitted, so the bits in r stay intact until something overwrites them.
void RegisterPool::Bind(uint8_t r, ExpressionQuad* quad, uint32_t component, uint32_t location)
{
    if (m_HoldsConstant[r] || m_Pinned[r]) {
        DropConstant(r);
    }
    if (ExpressionQuad* bound = m_BoundNode[r]) {
        if (const uint32_t entry = bound->FindHolding(r, ToNumber(m_Class)); entry != kNoHolding) {
            bound->SetHolding(Reg::None, ToNumber(RegisterClass::None), entry);
        }
    }
    m_BoundNode[r] = quad;
    if (quad) {
        quad->SetHolding(r, ToNumber(m_Class), location, component);
    }
    if (IsInPool(r)) {
        m_Empty[r] = quad ? 0 : 1;
    }
}

uint8_t RegisterPool::TakeAndBind(uint8_t r, ExpressionQuad* quad, uint32_t component, uint32_t location)
{
    Take(r);
    Bind(r, quad, component, location);
    return r;
}

bool RegisterPool::IsExcluded(const uint8_t* exclusion, uint8_t r) const
{
    return exclusion && exclusion[r] != 0;
}

// Constants and pinned copies are passed over although they need no store, because giving them up
// costs a reload; FindConstantHolder offers them in the next pass.
uint8_t RegisterPool::FindWorthless(const uint8_t* exclusion) const
{
    for (uint8_t r = 0; r < m_Count; ++r) {
        if (IsExcluded(exclusion, r) || !IsInPool(r) || !m_Available[r]) {
            continue;
        }
        const ExpressionQuad* bound = m_BoundNode[r];
        if (m_Empty[r] || (!m_HoldsConstant[r] && !m_Pinned[r] && (!bound || bound->m_Users.Empty()))) {
            return r;
        }
    }
    return Reg::None;
}

uint8_t RegisterPool::FindConstantHolder(const uint8_t* exclusion) const
{
    for (uint8_t r = 0; r < m_Count; ++r) {
        if (!IsExcluded(exclusion, r) && IsInPool(r) && m_Available[r] && (m_HoldsConstant[r] || m_Pinned[r])) {
            return r;
        }
    }
    return Reg::None;
}

const COperand* RegisterPool::RegisterOperand(uint8_t r, bool is64) const
{
    if (m_Class == RegisterClass::Vector) {
        return m_Encoder->VectorRegister(r);
    }
    return is64 ? m_Encoder->Gpr64(r) : m_Encoder->Gpr32(r);
}

// Requires that r is bound and that the bound quad still names r, since the entry is used
// unchecked. With victim equal to r and no other register to be had, Allocate evicts r itself and
// returns it: the value has then left through Evict and no move is needed.
void RegisterPool::MoveOut(uint8_t r, uint8_t victim)
{
    ExpressionQuad* bound = m_BoundNode[r];
    const uint32_t entry = bound->FindHolding(r, ToNumber(m_Class));
    const uint32_t component =
        m_Form == GeneratorForm::Packed ? static_cast<ExpressionQuadPacked*>(bound)->GetHoldingComponents(entry) : 0;
    const uint8_t n = Allocate(bound, component, Reg::None, entry, nullptr, victim);
    if (n != r) {
        const bool wide = MovesWide(*bound, m_Class);
        EmitMove(wide, RegisterOperand(n, wide), RegisterOperand(r, wide));
        // Neither register belongs to the current operation because of the move, so a caller that
        // wants to keep r must take it again, as Detach does.
        m_Available[n] = 1;
        m_Available[r] = 1;
    }
}

// Tries the preferred register, then a worthless one, then a constant's, and only then evicts a
// live value. A preferred register is used regardless of the exclusion mask and of being taken
// already; a value of another quad that is still read is moved out of it first.
uint8_t RegisterPool::Allocate(ExpressionQuad* quad, uint32_t component, uint8_t preferred, uint32_t location,
                               const uint8_t* exclusion, uint8_t victim, uint8_t avoid)
{
    if (preferred != Reg::None) {
        if (m_HoldsConstant[preferred] || m_Pinned[preferred]) {
            DropConstant(preferred);
        } else if (ExpressionQuad* bound = m_BoundNode[preferred];
                   bound && bound != quad && !bound->m_Users.Empty() &&
                   bound->FindHolding(preferred, ToNumber(m_Class)) != kNoHolding) {
            MoveOut(preferred, preferred);
        }
        return TakeAndBind(preferred, quad, component, location);
    }
    if (const uint8_t r = FindWorthless(exclusion); r != Reg::None) {
        return TakeAndBind(r, quad, component, location);
    }
    if (const uint8_t r = FindConstantHolder(exclusion); r != Reg::None) {
        return TakeAndBind(r, quad, component, location);
    }
    const uint8_t v = victim != Reg::None ? victim : ChooseVictim(exclusion, avoid);
    if (v == Reg::None) {
        throw BriskException(BriskCode::Invalid, "every register is held by the operation");
    }
    // Must be read before Evict, which clears the entry.
    const bool hadEntry = quad && quad->FindHolding(v, ToNumber(m_Class)) != kNoHolding;
    const ExpressionQuad* previous = m_BoundNode[v];
    Evict(v, nullptr);
    Take(v);
    // When the quad's own value was the one evicted, as in MoveOut with r as victim, Bind would
    // record v again as the home of a value that has just left it. A cleared m_Visited means the
    // value is to be regenerated, so then the binding goes ahead.
    if (hadEntry && (quad != previous || quad->m_Visited)) {
        return v;
    }
    Bind(v, quad, component, location);
    return v;
}

// With fewer than two users left, the old value is not preserved and r itself is handed over. With
// two or more, the result gets another register n, and r is copied into n so that the operation
// can start from the old content while r keeps it. With noCopy the caller receives n without that
// content.
uint8_t RegisterPool::Acquire(uint8_t r, ExpressionQuad* quad, uint32_t component, bool onlyIfBound,
                              const uint8_t* exclusion, bool noCopy)
{
    ExpressionQuad* bound = m_BoundNode[r];
    if (!bound) {
        if (onlyIfBound) {
            return Reg::None;
        }
        return TakeAndBind(r, quad, component, 0);
    }
    // A register that already holds the quad's own value is handed over like any other: the quad's value then
    // lives only where it is computed. Saving the register first would leave a copy of what it held before, which
    // a later store of the register would take for the quad's value and skip.
    const bool own = bound == quad;
    if (bound->m_Users.Count() >= 2) {
        const uint32_t entry = bound->FindHolding(r, ToNumber(m_Class));
        // Another copy or a spill slot already serves the remaining readers, so r can be
        // overwritten without a move.
        if (m_Form == GeneratorForm::Packed && (bound->HasOtherInFile2(entry) || bound->HasSpillSlot(kNoHolding))) {
            if (own) {
                Bind(r, nullptr, 0, 0);
                Take(r);
                return r;
            }
            return TakeAndBind(r, quad, component, 0);
        }
        const uint32_t quadEntry = quad ? quad->FindHolding(r, ToNumber(m_Class)) : kNoHolding;
        // Passing r as the register to avoid keeps the victim choice from evicting the very value
        // that is to be copied.
        const uint8_t n =
            Allocate(quad, component, Reg::None, quadEntry == kNoHolding ? 0 : quadEntry, exclusion, Reg::None, r);
        if (n == r || noCopy) {
            return n;
        }
        m_BoundNode[r] = own ? nullptr : bound;
        const bool wide = quad && MovesWide(*quad, m_Class);
        EmitMove(wide, RegisterOperand(n, wide), RegisterOperand(r, wide));
        return n;
    }
    if (onlyIfBound) {
        return r;
    }
    // Clearing the binding first makes Bind skip the old quad, whose entry therefore goes on
    // naming r.
    m_BoundNode[r] = nullptr;
    return TakeAndBind(r, quad, component, 0);
}

// Prefers a register move to a store, but only if a worthless register exists; it does not push
// out a constant or another live value for this.
void RegisterPool::Detach(uint8_t r, ExpressionQuad* requester)
{
    ExpressionQuad* bound = m_BoundNode[r];
    const uint32_t entry = bound ? bound->FindHolding(r, ToNumber(m_Class)) : kNoHolding;
    if (entry != kNoHolding && !bound->m_Users.Empty() && !bound->HasOnlyUser(requester)) {
        ExclusionMask keepOut{};
        keepOut[r] = 1;
        if (FindWorthless(keepOut.data()) != Reg::None) {
            // MoveOut passes no exclusion mask, so marking r as taken is what keeps its search
            // from returning r.
            Take(r);
            MoveOut(r, Reg::None);
        } else {
            Evict(r, requester);
        }
    } else if (m_HoldsConstant[r] || m_Pinned[r]) {
        DropConstant(r);
    }
    Bind(r, nullptr, 0, 0);
    // Needed again because MoveOut releases r.
    Take(r);
}

// Reuses a register that already holds the value, otherwise loads one. The vector pool never loads
// here, so its callers must handle 255.
uint8_t RegisterPool::GetConstantRegister(uint32_t value)
{
    for (uint8_t r = 0; r < m_Count; ++r) {
        if (IsInPool(r) && m_HoldsConstant[r] &&
            std::all_of(m_Constant[r].begin(), m_Constant[r].end(), [value](uint32_t w) { return w == value; })) {
            Take(r);
            return r;
        }
    }
    if (m_Class == RegisterClass::Vector) {
        return Reg::None;
    }
    uint8_t r = FindWorthless(nullptr);
    if (r == Reg::None) {
        r = FindConstantHolder(nullptr);
    }
    if (r == Reg::None) {
        r = ChooseVictim(nullptr, Reg::None);
        if (r == Reg::None) {
            throw BriskException(BriskCode::Invalid, "every register is held by the operation");
        }
        Evict(r, nullptr);
    }
    Take(r);
    // Must precede SetConstant: Bind marks r empty and would wipe a constant mark set earlier.
    Bind(r, nullptr, 0, 0);
    SetConstant(r, value);
    const COperand* reg = m_Encoder->Gpr32(r);
    if (value == 0) {
        // XOR changes the flags while MOV does not, so a constant must not be requested between a
        // compare and the instruction that reads its result. Both forms clear the upper half of
        // the 64-bit register.
        m_Encoder->XOR(reg, reg);
    } else {
        m_Encoder->MOV(reg, m_Encoder->Imm32(value));
    }
    return r;
}

// Ignores whether r is taken. A constant or pinned copy is dropped without a store, and the quad
// bound to it is marked for regeneration. An ordinary value goes through SpillValue, after which
// m_BoundNode may still point to the quad although its entry is cleared.
void RegisterPool::Evict(uint8_t r, ExpressionQuad* requester)
{
    ExpressionQuad* bound = m_BoundNode[r];
    if (!m_HoldsConstant[r] && !m_Pinned[r]) {
        if (bound) {
            if (const uint32_t entry = bound->FindHolding(r, ToNumber(m_Class)); entry != kNoHolding) {
                SpillValue(bound, entry, requester);
            }
        }
        return;
    }
    m_HoldsConstant[r] = m_Pinned[r] = 0;
    if (bound) {
        if (const uint32_t entry = bound->FindHolding(r, ToNumber(m_Class)); entry != kNoHolding) {
            bound->m_Visited = 0;
            bound->SetHolding(Reg::None, ToNumber(RegisterClass::None), entry);
        }
    }
    m_BoundNode[r] = nullptr;
    m_Empty[r] = 1;
}

void RegisterPool::EvictMarked(const WGFShaderCompilerEncoder::HelperCallDescriptor& descriptor,
                               ExpressionQuad* requester)
{
    const auto& marks = m_Class == RegisterClass::Gpr ? descriptor.clobberedGprs : descriptor.clobberedXmms;
    for (uint8_t r = 0; r < m_Count; ++r) {
        if (marks[r]) {
            Evict(r, requester);
        }
    }
}

// Removes one holding entry by the cheapest means: forget it if the value survives elsewhere or is
// no longer needed, regenerate it if it is a constant, and store it otherwise.
void RegisterPool::SpillValue(ExpressionQuad* quad, uint32_t location, ExpressionQuad* requester)
{
    bool hasOtherCopy = false;
    bool readsConstantBuffer = false;
    switch (m_Form) {
    case GeneratorForm::Scalar:
        // Scalar quads are treated as having two entries, so location must be 0 or 1; for location
        // 1 this asks about entry 0.
        hasOtherCopy = quad->IsHeld(1 - location);
        break;
    case GeneratorForm::Packed:
        hasOtherCopy = quad->HasOtherInFile2(location);
        break;
    case GeneratorForm::StructureOfArrays:
        // Address and double operations count as having no other copy here, whatever their second
        // entry says.
        hasOtherCopy = quad->m_Opcode != QOP_ADDR_REG && quad->m_Opcode != QOP_ADDR_CBUF &&
                       !IsDoubleOperation(quad->m_Opcode) && quad->HasOtherInFile2(location);
        readsConstantBuffer = quad->ReadsConstantBuffer();
        break;
    }
    const auto clearEntry = [&] { quad->SetHolding(Reg::None, ToNumber(RegisterClass::None), location); };
    // If the requester is the only user, nothing is saved, so it must already have what it needs
    // from the register.
    if (quad->HasSpillSlot(location) || quad->m_Users.Empty() || hasOtherCopy || quad->HasOnlyUser(requester)) {
        clearEntry();
        return;
    }
    if (quad->IsConstant() && !readsConstantBuffer && quad->m_ReverseDependencies.Empty()) {
        clearEntry();
        quad->m_Visited = 0;
        return;
    }
    const uint32_t offset = m_SpillArea->AllocateSlot(quad);
    uint32_t extra = 0;
    if (m_Form == GeneratorForm::Packed && m_Class == RegisterClass::Gpr) {
        const uint32_t component = static_cast<ExpressionQuadPacked*>(quad)->GetHoldingComponents(location);
        // Places a packed component at its own word of the slot: component 3 gives 4 * (3 - 1) = 8
        // bytes, while 0, 1 and anything above 4 give 0.
        extra = component >= 2 && component <= 4 ? 4 * (component - 1) : 0;
    }
    quad->SetSpillSlot(offset, location);
    // Read before Bind clears the entry. The store below still finds the value, as Bind emits
    // nothing.
    const uint8_t r = quad->GetHoldingRegister(location);
    Bind(r, nullptr, 0, 0);
    const bool wide = MovesWide(*quad, m_Class);
    // GetOperandBits answers 32 for every general-purpose register, so a 64-bit address or double
    // needs its width chosen here.
    const uint32_t width = m_Class == RegisterClass::Gpr && wide ? 64 : GetOperandBits(wide);
    EmitMove(wide, m_Encoder->MemBaseDisp(Reg::RSP, static_cast<int32_t>(offset + extra), width),
             RegisterOperand(r, wide));
}

// Takes the smallest m_Index among the users: readers at 12 and 30 give 12.
int32_t RegisterPool::NextUse(uint8_t r) const
{
    const ExpressionQuad* bound = m_BoundNode[r];
    if (!bound) {
        return kNoUse;
    }
    int32_t nearest = kNoUse;
    for (const ExpressionQuad* user : bound->m_Users) {
        nearest = std::min(nearest, user->m_Index);
    }
    return nearest;
}

// Only ranks candidates; SpillValue decides, and may still store a constant that has reverse
// dependencies.
bool RegisterPool::NeedsNoStore(uint8_t r) const
{
    const ExpressionQuad* bound = m_BoundNode[r];
    return m_HoldsConstant[r] || m_Pinned[r] || !bound || bound->IsConstant();
}

// Keeps the best candidate of two groups, and any register that needs no store beats all that do:
// one next read at 5 without a store is chosen over one next read at 40 with a store. Ties keep
// the lowest number. If nothing qualifies, the result is 255 and the reported next use is -1.
uint8_t RegisterPool::ChooseVictim(const uint8_t* exclusion, uint8_t avoid, int32_t* nextUse) const
{
    uint8_t best[2] = {Reg::None, Reg::None};
    int32_t bestUse[2] = {-1, -1};
    for (uint8_t r = 0; r < m_Count; ++r) {
        if (IsExcluded(exclusion, r) || !IsInPool(r) || !m_Available[r] || r == avoid) {
            continue;
        }
        const int group = NeedsNoStore(r) ? 0 : 1;
        const int32_t use = NextUse(r);
        if (use > bestUse[group]) {
            best[group] = r;
            bestUse[group] = use;
        }
    }
    const int group = best[0] != Reg::None ? 0 : 1;
    if (nextUse) {
        *nextUse = bestUse[group];
    }
    return best[group];
}

uint32_t RegisterPool::GetOperandBits(bool is64) const
{
    if (m_Class == RegisterClass::Gpr) {
        return 32;
    }
    if (m_Form != GeneratorForm::Scalar) {
        return m_Encoder->GetVectorBits();
    }
    return is64 ? 64 : 32;
}

// For general-purpose registers the operands alone set the width, so is64 must agree with how they
// were made.
void RegisterPool::EmitMove(bool is64, const COperand* destination, const COperand* source)
{
    if (m_Class == RegisterClass::Gpr) {
        m_Encoder->MOV(destination, source);
    } else if (m_Form != GeneratorForm::Scalar) {
        // Both instructions fault on unaligned memory, so slots used by the vector forms must be
        // aligned to the vector width.
        is64 ? m_Encoder->MOVAPD(destination, source) : m_Encoder->MOVAPS(destination, source);
    } else if (is64) {
        m_Encoder->MOVSD_XMM(destination, source);
    } else if (WGFShaderCompilerEncoder::IsRegisterOperand(destination) &&
               WGFShaderCompilerEncoder::IsRegisterOperand(source)) {
        // Between registers MOVSS would merge into the old destination; MOVAPS copies the whole
        // register and so does not depend on it. With memory, MOVSS touches just four bytes.
        m_Encoder->MOVAPS(destination, source);
    } else {
        m_Encoder->MOVSS(destination, source);
    }
}

// Links slot and quad in both directions for entry 0 but emits no store, so the slot's content has
// to come from elsewhere.
void RegisterPool::AttachSpillSlot(uint32_t offset, ExpressionQuad* quad)
{
    m_SpillArea->SetSlotOwner(offset, quad);
    quad->SetSpillSlot(offset, 0);
}

} // namespace WGFShaderCompiler
