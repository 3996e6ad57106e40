// The pools hand out registers on the fly, move or store a value that must leave its register, drop what can be made
// again, and keep the context's base registers and RSP out of reach.
#include "brisk/codegen/context_layout_bindings.h"
#include "brisk/codegen/register_pool.h"
#include "brisk/codegen/spill_area.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace WGFShaderCompiler {
namespace {

using WGFShaderCompilerEncoder::CEncoder;
using WGFShaderCompilerEncoder::EncoderInstruction;
using WGFShaderCompilerEncoder::InstructionNode;

// Returns the queued instructions in order without the labels, so that tests can index them and
// check exact counts.
std::vector<const InstructionNode*> Queue(CEncoder& encoder)
{
    std::vector<const InstructionNode*> nodes;
    for (const InstructionNode* node = encoder.GetFirstInstruction(); node; node = node->Next) {
        if (!node->IsLabel) {
            nodes.push_back(node);
        }
    }
    return nodes;
}

bool Is(const InstructionNode* node, EncoderInstruction instruction)
{
    return node->Number == static_cast<uint32_t>(instruction);
}

// Two pools sharing one spill area, with the context's base registers of a stage.
struct SPools {
    // The bindings are filled in before the pools are reset. A pixel stage reserves only RBX for
    // the context, while a compute stage also reserves RSI and RDI.
    explicit SPools(GeneratorForm form, uint32_t stage = ShaderStage::Pixel)
        : Encoder(WGFShaderCompilerEncoder::LegacyInstructionTable), Spills(form, 1),
          Gprs(kPoolRegisterCount, &Encoder, RegisterClass::Gpr, form),
          Vectors(kPoolRegisterCount, &Encoder, RegisterClass::Vector, form)
    {
        Encoder.Reset(0, 0);
        Bindings.Clear(nullptr, stage);
        Bindings.SetEntry(ContextBinding::Scratch, {0, 16, 4, Reg::RBX});
        if (stage == ShaderStage::Compute) {
            Bindings.SetEntry(ContextBinding::Temps, {0, 16, 4, Reg::RSI});
            Bindings.SetEntry(ContextBinding::Resources, {0, 8, 0, Reg::RDI});
        }
        for (RegisterPool* pool : {&Gprs, &Vectors}) {
            pool->SetSpillArea(&Spills);
            pool->SetBindings(&Bindings);
            pool->Reset();
        }
    }

    // The pools keep pointers to the encoder, the spill area and the bindings beside them, so
    // those members are declared first and the fixture has to stay where it was built.
    CEncoder Encoder;
    SpillArea Spills;
    ContextLayoutBindings Bindings;
    RegisterPool Gprs;
    RegisterPool Vectors;
};

// A value with a user, so that it must be kept while it lives in a register.
struct SLiveValue {
    // Value's user list points at User in the same object, so an instance must not be copied or
    // moved after construction.
    explicit SLiveValue(uint32_t opcode = QOP_ADD, int32_t userPosition = 10)
    {
        Value.m_Opcode = opcode;
        User.m_Index = userPosition;
        Value.m_Users.Append(&User);
    }
    ExpressionQuadScalar Value;
    ExpressionQuadScalar User;
};

TEST(RegisterPool, KeepsTheStackPointerAndContextBasesOut)
{
    const struct {
        uint32_t Stage;
        std::set<uint8_t> Kept;
    } rows[] = {
        {ShaderStage::Pixel, {Reg::RSP, Reg::RBX}},
        {ShaderStage::Compute, {Reg::RSP, Reg::RBX, Reg::RSI, Reg::RDI}},
    };
    for (const auto& row : rows) {
        SPools pools(GeneratorForm::Scalar, row.Stage);
        std::set<uint8_t> handedOut;
        // Nothing is released in this loop, so it takes exactly the registers that are not
        // reserved. A register handed out twice would leave the set smaller than the number of
        // calls.
        for (uint32_t i = 0; i < kPoolRegisterCount - row.Kept.size(); ++i) {
            handedOut.insert(pools.Gprs.Allocate());
        }
        EXPECT_EQ(handedOut.size(), kPoolRegisterCount - row.Kept.size());
        for (uint8_t kept : row.Kept) {
            EXPECT_FALSE(handedOut.count(kept)) << "register " << int(kept);
        }
        EXPECT_THROW((void)pools.Gprs.Allocate(), BriskException) << "every register is held";
    }
}

TEST(RegisterPool, MakesAConstantOnceAndZeroWithXor)
{
    SPools pools(GeneratorForm::Scalar);
    const uint8_t zero = pools.Gprs.GetConstantRegister(0);
    // Releasing ends the hold but leaves the constant in its register, so the next request for 0
    // can return the same register without new code.
    pools.Gprs.ReleaseAll();
    EXPECT_EQ(pools.Gprs.GetConstantRegister(0), zero);
    const uint8_t seven = pools.Gprs.GetConstantRegister(7);
    const auto queue = Queue(pools.Encoder);
    // Three requests queue two instructions: an XOR for the first zero, none for the second, and a
    // MOV for 7.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_TRUE(Is(queue[0], EncoderInstruction::XOR));
    EXPECT_TRUE(Is(queue[1], EncoderInstruction::MOV));
    EXPECT_NE(seven, zero);
    // The vector pool makes no constant here, not even zero, and answers Reg::None.
    EXPECT_EQ(pools.Vectors.GetConstantRegister(0), Reg::None);
}

TEST(RegisterPool, MovesALiveValueOutOfAPreferredRegister)
{
    SPools pools(GeneratorForm::Scalar);
    SLiveValue live;
    pools.Gprs.Allocate(&live.Value, 0, Reg::RCX);
    // After the release the value is still bound to RCX but no longer held there, which is what
    // allows the pool to move it.
    pools.Gprs.ReleaseAll();
    ExpressionQuadScalar result;
    EXPECT_EQ(pools.Gprs.Allocate(&result, 0, Reg::RCX), Reg::RCX);
    // Looks for any register that still holds the value; kNoHolding would mean that it had been
    // stored or dropped instead of moved.
    const uint32_t holding = live.Value.FindHeldInFile1(kAnyComponents);
    ASSERT_NE(holding, kNoHolding);
    const uint8_t moved = live.Value.GetHoldingRegister(holding);
    EXPECT_NE(moved, Reg::RCX);
    const auto queue = Queue(pools.Encoder);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(Is(queue[0], EncoderInstruction::MOV));
    // Operand 0 is the destination, so this shows that the MOV writes the value's new register.
    EXPECT_EQ(WGFShaderCompilerEncoder::GetRegisterIndex(queue[0]->Operand(0)), moved);
    EXPECT_EQ(pools.Gprs.GetBoundNode(Reg::RCX), &result);
}

TEST(RegisterPool, StoresALiveValueWhenNoRegisterIsFree)
{
    SPools pools(GeneratorForm::Scalar);
    SLiveValue live;
    pools.Gprs.Allocate(&live.Value, 0, Reg::RCX);
    // The 3 left out are RSP, RBX and RCX: two are reserved and the third holds the live value.
    // The loop therefore takes every other register and leaves no place for a move.
    for (uint32_t i = 0; i < kPoolRegisterCount - 3; ++i) {
        (void)pools.Gprs.Allocate(); // everything else held by the operation
    }
    ExpressionQuadScalar result;
    // RCX is released only after the loop; released earlier, it could have been handed out there.
    pools.Gprs.Release(Reg::RCX);
    EXPECT_EQ(pools.Gprs.Allocate(&result, 0, Reg::RCX), Reg::RCX);
    EXPECT_TRUE(live.Value.HasSpillSlot(kNoHolding));
    EXPECT_EQ(live.Value.FindHeldInFile1(kAnyComponents), kNoHolding);
    const auto queue = Queue(pools.Encoder);
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_TRUE(Is(queue[0], EncoderInstruction::MOV));
    // The MOV is a store to the stack: its destination is memory based on RSP, at the offset
    // recorded as the value's spill slot.
    EXPECT_EQ(WGFShaderCompilerEncoder::GetMemoryBaseRegister(queue[0]->Operand(0)), Reg::RSP);
    EXPECT_EQ(queue[0]->Operand(0)->GetDisplacement(), static_cast<int32_t>(live.Value.GetSpillSlot(kNoHolding)));
}

TEST(RegisterPool, DropsDeadAndRegenerableValuesWithoutAStore)
{
    SPools pools(GeneratorForm::Scalar);
    // With no users this value is dead, so it can be dropped although an add could not be made
    // again for free.
    ExpressionQuadScalar dead;
    dead.m_Opcode = QOP_ADD;
    SLiveValue constant(QOP_LOAD_FLOAT);
    // The operand is an immediate, the bits of 1.0f, so the load can be repeated at any time and
    // needs no slot.
    SetFloatImmediate(constant.Value.m_Operands[1].Record, 0x3F800000);
    // Marks the load as already generated, so that the check below can see eviction clear the
    // mark.
    constant.Value.m_Visited = 1;
    pools.Gprs.Allocate(&dead, 0, Reg::RAX);
    pools.Gprs.Allocate(&constant.Value, 0, Reg::RCX);
    for (uint8_t r : {Reg::RAX, Reg::RCX}) {
        pools.Gprs.Evict(r, nullptr);
    }
    EXPECT_TRUE(Queue(pools.Encoder).empty());
    EXPECT_FALSE(constant.Value.m_Visited) << "made again at its next use";
    EXPECT_FALSE(constant.Value.HasSpillSlot(kNoHolding));
}

TEST(RegisterPool, DetachKeepsTheValueForItsOtherReaders)
{
    SPools pools(GeneratorForm::Scalar);
    SLiveValue shared;
    ExpressionQuadScalar requester;
    // The value now has two readers. Detaching on behalf of the requester leaves the other one, so
    // the value has to survive in another register.
    shared.Value.m_Users.Append(&requester);
    pools.Gprs.Allocate(&shared.Value, 0, Reg::RDX);
    pools.Gprs.ReleaseAll();
    pools.Gprs.Detach(Reg::RDX, &requester);
    EXPECT_EQ(pools.Gprs.GetBoundNode(Reg::RDX), nullptr);
    EXPECT_FALSE(pools.Gprs.IsAvailable(Reg::RDX)) << "the requester holds it as scratch";
    const uint32_t holding = shared.Value.FindHeldInFile1(kAnyComponents);
    ASSERT_NE(holding, kNoHolding);
    EXPECT_NE(shared.Value.GetHoldingRegister(holding), Reg::RDX);

    // A value that only the requester reads is simply given up.
    SLiveValue own;
    pools.Gprs.Allocate(&own.Value, 0, Reg::R8);
    const size_t queued = Queue(pools.Encoder).size();
    // The only user is passed as the requester, so no reader remains: nothing is queued and the
    // value loses its register.
    pools.Gprs.Detach(Reg::R8, &own.User);
    EXPECT_EQ(Queue(pools.Encoder).size(), queued);
    EXPECT_EQ(own.Value.FindHeldInFile1(kAnyComponents), kNoHolding);
}

// A quad that is handed the register already bound to it writes its new value there: no copy of what the register
// held before may stay behind as the quad's, or a later store of the register would be skipped for it.
TEST(RegisterPool, AQuadTakingOverItsOwnRegisterKeepsNoStaleCopy)
{
    SPools pools(GeneratorForm::Scalar);
    SLiveValue own;
    ExpressionQuadScalar secondUser;
    secondUser.m_Index = 11;
    own.Value.m_Users.Append(&secondUser);
    pools.Gprs.Allocate(&own.Value, 0, Reg::RCX);
    // Every other register holds a live value, so that nothing can take the register's old contents for free.
    std::vector<std::unique_ptr<SLiveValue>> others;
    // As in the store test, the count leaves out RSP, RBX and RCX. Each value is allocated on its
    // own because the pool and the value's user list point into it, and growth of the vector must
    // not move it.
    for (uint32_t i = 0; i < kPoolRegisterCount - 3; ++i) {
        others.push_back(std::make_unique<SLiveValue>());
        (void)pools.Gprs.Allocate(&others.back()->Value, 0);
    }
    pools.Gprs.ReleaseAll();
    // The pool may return a register other than RCX. The checks below follow d, whichever it is,
    // and require it to be bound to the quad.
    const uint8_t d = pools.Gprs.Acquire(Reg::RCX, &own.Value, 0);
    ASSERT_NE(d, Reg::None);
    EXPECT_EQ(pools.Gprs.GetBoundNode(d), &own.Value);
    EXPECT_FALSE(own.Value.HasSpillSlot(kNoHolding)) << "a slot would hold what the register held before";
    const uint32_t holding = own.Value.FindHeldInFile1(kAnyComponents);
    ASSERT_NE(holding, kNoHolding);
    EXPECT_EQ(own.Value.GetHoldingRegister(holding), d);
    // Evicting the register now stores the quad's value.
    pools.Gprs.ReleaseAll();
    // The count is taken just before the eviction, so the one extra instruction can only be the
    // store of the new value. A stale copy would have made the pool skip it.
    const size_t queued = Queue(pools.Encoder).size();
    pools.Gprs.Evict(d, nullptr);
    EXPECT_EQ(Queue(pools.Encoder).size(), queued + 1);
    EXPECT_TRUE(own.Value.HasSpillSlot(kNoHolding));
}

TEST(RegisterPool, EvictsWhatARoutineMayChange)
{
    SPools pools(GeneratorForm::Scalar);
    SLiveValue inRax, inRcx, inRdx, inXmm0, inXmm1;
    pools.Gprs.Allocate(&inRax.Value, 0, Reg::RAX);
    pools.Gprs.Allocate(&inRcx.Value, 0, Reg::RCX);
    pools.Gprs.Allocate(&inRdx.Value, 0, Reg::RDX);
    pools.Vectors.Allocate(&inXmm0.Value, 0, 0);
    pools.Vectors.Allocate(&inXmm1.Value, 0, 1);
    // The marks are indexed by register number and the unnamed entries are zero: {1, 1} marks RAX
    // and RCX, and {1} below marks XMM0.
    constexpr uint8_t gprs[16] = {1, 1};
    constexpr uint8_t vectors[16] = {1};
    const WGFShaderCompilerEncoder::HelperCallDescriptor descriptor(nullptr, gprs, vectors);
    // One descriptor serves both pools, and each evicts by the marks for its own register file.
    pools.Gprs.EvictMarked(descriptor, nullptr);
    pools.Vectors.EvictMarked(descriptor, nullptr);
    for (ExpressionQuad* evicted : {&inRax.Value, &inRcx.Value, &inXmm0.Value}) {
        EXPECT_FALSE(evicted->IsHeld(kNoHolding));
        EXPECT_TRUE(evicted->HasSpillSlot(kNoHolding));
    }
    // RDX and XMM1 are not marked, so their values stay bound.
    EXPECT_EQ(pools.Gprs.GetBoundNode(Reg::RDX), &inRdx.Value);
    EXPECT_EQ(pools.Vectors.GetBoundNode(1), &inXmm1.Value);
}

TEST(RegisterPool, StoresAPackedComponentAtItsPlaceInTheSlot)
{
    SPools pools(GeneratorForm::Packed);
    ExpressionQuadPacked packed;
    packed.m_Opcode = QOP_ADD;
    ExpressionQuadPacked user;
    packed.m_Users.Append(&user);
    pools.Gprs.Allocate(&packed, 3, Reg::RAX);
    pools.Gprs.Evict(Reg::RAX, nullptr);
    const auto queue = Queue(pools.Encoder);
    ASSERT_EQ(queue.size(), 1u);
    // The component allocated as 3 lands 8 bytes past the start of the quad's slot, not at the
    // start, where it would overwrite another component.
    EXPECT_EQ(queue[0]->Operand(0)->GetDisplacement(), static_cast<int32_t>(packed.GetSpillSlot(kNoHolding)) + 8);
}

TEST(SpillArea, AlignsASlotToItsSize)
{
    SpillArea spills(GeneratorForm::Scalar, 1);
    ExpressionQuadScalar single;
    ExpressionQuadScalar wide;
    wide.m_Opcode = QOP_DMUL;
    ExpressionQuadScalar user;
    single.m_Users.Append(&user);
    wide.m_Users.Append(&user);
    EXPECT_EQ(spills.AllocateSlot(&single), 0u);
    // The single value fills bytes 0 to 3, so the next free offset is 4. A double needs a multiple
    // of 8, so it is placed at 8 and bytes 4 to 7 become padding.
    EXPECT_EQ(spills.AllocateSlot(&wide), 8u);
    // Records the slot in the quad by hand, so that the detach below has an owner entry to remove.
    wide.SetSpillSlot(8, 0);
    // The area is counted in units of 4 bytes: 4 for the value, 4 of padding and 8 for the double
    // are 16 bytes, or 4 units.
    EXPECT_EQ(spills.GetCurrent(), 4);
    EXPECT_EQ(spills.GetSlotCount(), 3u) << "the value, the padding, the double";

    // A freed slot serves the next value of its size; a new block starts with none.
    single.m_Users.Clear();
    ExpressionQuadScalar next;
    EXPECT_EQ(spills.AllocateSlot(&next), 0u);
    // A detached slot is free at once, and its owner no longer finds its value there.
    spills.DetachSlot(8);
    EXPECT_FALSE(wide.HasSpillSlot(kNoHolding));
    ExpressionQuadScalar nextWide;
    nextWide.m_Opcode = QOP_DADD;
    EXPECT_EQ(spills.AllocateSlot(&nextWide), 8u);
    spills.StartBlock();
    EXPECT_EQ(spills.GetSlotCount(), 0u);
    // The peak covers the whole shader: starting a block drops the slots but keeps the 4 units
    // reached before.
    EXPECT_EQ(spills.GetShaderPeak(), 4);
}

} // namespace
} // namespace WGFShaderCompiler
