/*
 * Generates AVX code for eight lanes by leaning on the four-lane generator it derives from. A
 * 256-bit packed-integer instruction is split into two 128-bit ones as soon as the base class has
 * emitted it, and Finish throws if one is left. Around each quad, DispatchQuad lets the base class
 * emit its four-lane sequence and then repeats that sequence on the high halves of the registers.
 * The set m_Halves links the two: it holds the nodes that already serve eight lanes, which the
 * repeat skips. Divergent control flow works on lane masks kept in stack levels, and m_MasksStale
 * says when the combined lane mask has to be rebuilt from them.
 */
#include "brisk/codegen/code_generator_soa8.h"

#include "brisk/dag/basic_block.h"
#include "brisk/dag/expression_quad.h"
#include "brisk/interface/brisk_exception.h"
#include "encoder/encoder.h"
#include "encoder/runtime/helper_call_descriptors.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace WGFShaderCompiler {

using WGFShaderCompilerEncoder::EncoderInstruction;
using WGFShaderCompilerEncoder::InstructionNode;

namespace {

// As a lane's mask this means active, so an XOR with it in every lane inverts a mask.
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
// VINSERTF128 and VEXTRACTF128 address the high half with 1.
constexpr uint8_t kHighHalf = 1;
// Distance in memory from the low half of a 256-bit operand to its high half.
constexpr uint32_t kHalfBytes = 16;
constexpr uint32_t kHalfBits = 128;
// One bit a lane.
constexpr uint32_t kEveryLane = 0xFF;

// These macros turn the encoder's own form lists into strings. A form handed to the empty macro
// adds no entry, and the entries must come out in the order of the instruction numbers, because
// the table is indexed by them.
#define ZOQ_SOA8_FORM_NAME(name, count) #name,
#define ZOQ_SOA8_NO_NAME(name, count)
#define ZOQ_SOA8_SHIFT_NAME(name) #name,
#define ZOQ_SOA8_COMPARE_NAME(name, iclass, predicate, count) #name,

// The mnemonic of each instruction number, to tell the integer forms apart.
constexpr const char* kFormNames[] = {ZOQ_ENCODER_FORMS(ZOQ_SOA8_FORM_NAME, ZOQ_SOA8_NO_NAME, ZOQ_SOA8_SHIFT_NAME)
                                          ZOQ_ENCODER_COMPARE_FORMS(ZOQ_SOA8_COMPARE_NAME)};
// An entry too many or too few would shift the names behind it and make the name tests below judge
// the wrong instruction.
static_assert(std::size(kFormNames) == WGFShaderCompilerEncoder::kEncoderInstructionCount);

#undef ZOQ_SOA8_FORM_NAME
#undef ZOQ_SOA8_NO_NAME
#undef ZOQ_SOA8_SHIFT_NAME
#undef ZOQ_SOA8_COMPARE_NAME

// Packed-integer forms that AVX itself has at 256 bits.
constexpr std::string_view kWideInAvx[] = {"PTEST", "VPTEST", "VPERMILPS", "VPERMILPD", "VPERM2F128"};
// Packed-integer forms whose 256-bit version is not two independent 128-bit halves.
constexpr std::string_view kAcrossHalves[] = {"MOVMSK", "MOVSX", "MOVZX", "EXTR", "INSR", "BROADCAST", "PERM"};

// Forms that read or write general-purpose registers or flags, or reach across lanes: a four-lane sequence holding
// one of them cannot be repeated on the high half.
constexpr std::string_view kNotLaneWise[] = {"MOVMSK",   "PTEST",     "COMIS", "EXTR",  "INSR",
                                             "MOVD",     "MOVQ",      "CVTSI", "CVTTS", "CVTSS2SI",
                                             "CVTSD2SI", "BROADCAST", "PERM",  "CALL",  "J"};

// Goes by the prefix alone, so PADDD and VPADDD pass, but so do PTEST and VPERMILPS. IsWideInteger
// therefore has to take out the names in kWideInAvx afterwards.
bool IsPackedIntegerName(std::string_view name)
{
    // VP is tested before P because a VEX name starts with V and would fail the second test.
    if (name.starts_with("VP")) {
        name.remove_prefix(2);
    } else if (name.starts_with("P")) {
        name.remove_prefix(1);
    } else {
        return false;
    }
    return !name.empty();
}

// Parts match anywhere in the name, so MOVMSK covers PMOVMSKB as well as VPMOVMSKB. Such an
// instruction cannot be done as two separate halves.
bool SplitsIntoHalves(std::string_view name)
{
    for (std::string_view part : kAcrossHalves) {
        if (name.find(part) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

constexpr uint32_t Form(EncoderInstruction instruction)
{
    return static_cast<uint32_t>(instruction);
}

} // namespace

// Marks a stretch of emitted code as eight-lane. The constructor remembers the last node before
// the stretch, and the destructor adds the nodes after it to m_Halves, so the object must be
// created before the first instruction it is to cover.
CodeGeneratorSOA8::SOwnNodes::SOwnNodes(CodeGeneratorSOA8& generator)
    : Generator(generator), Before(generator.m_Encoder->GetInsertPosition())
{
}

CodeGeneratorSOA8::SOwnNodes::~SOwnNodes()
{
    // A null Before means the list was empty at construction, so the stretch starts at the first
    // instruction. The walk goes on to the end of the list.
    for (InstructionNode* node = Before ? Before->Next : Generator.m_Encoder->GetFirstInstruction(); node;
         node = node->Next) {
        Generator.m_Halves.insert(node);
    }
}

CodeGeneratorSOA8::CodeGeneratorSOA8(WGFShaderCompilerEncoder::IEncoder* encoder, ICompilerCallbacks* routineProvider)
    : CodeGeneratorSOA<3>(encoder, routineProvider, 8)
{
}

// Helper calls are looked up in the eight-lane column, so that a routine matches the register
// width used here.
const WGFShaderCompilerEncoder::HelperCallDescriptor* CodeGeneratorSOA8::GetRoutineDescriptor(uint32_t code)
{
    return WGFShaderCompilerEncoder::FindHelperCallDescriptor(WGFShaderCompilerEncoder::HelperCallColumn::Soa8, code);
}

// Registers and constants.

Operand CodeGeneratorSOA8::Y(uint8_t r)
{
    return m_Encoder->Ymm(r);
}

Operand CodeGeneratorSOA8::X(uint8_t r)
{
    return m_Encoder->Xmm(r);
}

uint8_t CodeGeneratorSOA8::Scratch()
{
    return m_VectorPool.Allocate();
}

Operand CodeGeneratorSOA8::AllLanes()
{
    return m_Encoder->MemConstant4x32(kAllOnes, VectorBits());
}

// A null operand gives false, which lets callers test unused operand slots directly.
bool CodeGeneratorSOA8::IsYmm(Operand operand)
{
    return operand && operand->IsRegister() && operand->GetClass() == m_Encoder->Ymm(0)->GetClass();
}

// A YMM register becomes the XMM register of the same number, and a memory operand becomes a
// 128-bit one at the same address. Memory is changed on a copy, so the operand passed in keeps its
// width. Immediates, XMM registers and null come back unchanged.
Operand CodeGeneratorSOA8::LowHalfOf(Operand source)
{
    if (IsYmm(source)) {
        return X(source->GetRegisterByte());
    }
    if (source && source->IsMemory()) {
        WGFShaderCompilerEncoder::COperand* low = m_Encoder->CopyMemoryOperand(source);
        low->SetWidth(kHalfBits);
        return low;
    }
    return source;
}

// For a YMM source no code is emitted here: the caller has already extracted the high half and
// passes its register in. Callers that pass null have ruled out a YMM source first. An immediate
// such as a shift count is returned as it is, since it applies to both halves alike.
Operand CodeGeneratorSOA8::HighHalfOf(Operand source, Operand extracted)
{
    if (IsYmm(source)) {
        return extracted;
    }
    if (source && source->IsMemory()) {
        // A constant's 16 bytes repeat, so the move leaves it as it is.
        WGFShaderCompilerEncoder::COperand* high = m_Encoder->CopyMemoryOperand(source);
        high->SetWidth(kHalfBits);
        WGFShaderCompilerEncoder::OffsetMemoryOperand(high, static_cast<int32_t>(kHalfBytes));
        return high;
    }
    return source;
}

// Operations on halves.

void CodeGeneratorSOA8::EmitOnHalves(uint32_t code, uint8_t destination, uint8_t source1, Operand source2,
                                     uint8_t tempA, uint8_t tempB, bool varying)
{
    // Performs one operation on both halves of Y registers. With varying set it runs twice;
    // otherwise it runs on the low halves and the result is copied up, which is right when both
    // halves hold the same values. A temporary passed as Reg::None is allocated when it is needed.
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    // Every high half is read before the low result is written: a 128-bit VEX write clears the upper half of its
    // register, which may be a source's.
    Operand highSource2 = source2;
    if (varying) {
        if (tempA == Reg::None) {
            tempA = Scratch();
        }
        e.VEXTRACTF128(X(tempA), Y(source1), e.Imm8(kHighHalf));
        if (IsYmm(source2)) {
            const uint8_t s = source2->GetRegisterByte();
            // With the same register as both sources, one extraction serves for both and tempB
            // stays untouched.
            if (s == source1) {
                highSource2 = X(tempA);
            } else {
                if (tempB == Reg::None) {
                    tempB = Scratch();
                }
                e.VEXTRACTF128(X(tempB), Y(s), e.Imm8(kHighHalf));
                highSource2 = X(tempB);
            }
        } else {
            highSource2 = HighHalfOf(source2, nullptr);
        }
    }
    // The qualified call goes straight to the base class emitter, as the operands are already
    // halves and need no splitting.
    CodeGeneratorSOA<3>::EmitBinaryOp3(code, X(destination), X(source1), LowHalfOf(source2));
    if (!varying) {
        e.VINSERTF128(Y(destination), Y(destination), X(destination), e.Imm8(kHighHalf));
        return;
    }
    // tempA enters as the high half of source1 and leaves as the high half of the result, so this
    // must come after its last use as a source.
    CodeGeneratorSOA<3>::EmitBinaryOp3(code, X(tempA), X(tempA), highSource2);
    e.VINSERTF128(Y(destination), Y(destination), X(tempA), e.Imm8(kHighHalf));
}

// True for a packed-integer instruction that names a YMM register and that AVX does not offer at
// 256 bits. SplitWideInteger uses it to find work, and Finish uses it to find what was left over.
bool CodeGeneratorSOA8::IsWideInteger(const InstructionNode& node)
{
    // Labels carry no operation, and a number past the table has no name to look up.
    if (node.IsLabel || node.Number >= std::size(kFormNames)) {
        return false;
    }
    const std::string_view name = kFormNames[node.Number];
    if (!IsPackedIntegerName(name)) {
        return false;
    }
    for (std::string_view allowed : kWideInAvx) {
        if (name == allowed) {
            return false;
        }
    }
    // One YMM operand in any position is enough. With XMM operands alone the instruction is a
    // valid four-lane one.
    for (uint32_t i = 0; i < WGFShaderCompilerEncoder::kNodeOperands; ++i) {
        if (IsYmm(node.Operand(i))) {
            return true;
        }
    }
    return false;
}

// Replaces the node with a low operation, a high operation and a VINSERTF128 that joins them. The
// new code goes to the encoder's insert position, so the node must have just been emitted. The
// returned node is the last of the sequence, or the node passed in when nothing had to be split.
QueuedInstruction CodeGeneratorSOA8::SplitWideInteger(QueuedInstruction node)
{
    if (!node || !IsWideInteger(*node)) {
        return node;
    }
    if (!IsYmm(node->Operands[0])) {
        // A four-lane operation that names a source by its full register: the low half is meant.
        NarrowOperands(*node);
        return node;
    }
    // The instruction is left as it stands, and Finish will throw when it meets it.
    if (!SplitsIntoHalves(kFormNames[node->Number])) {
        return node;
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    // The number and the operands are copied out before the node is removed, because the new
    // instructions are built from them.
    const uint32_t number = node->Number;
    std::array<Operand, WGFShaderCompilerEncoder::kNodeOperands> operands{};
    for (uint32_t i = 0; i < operands.size(); ++i) {
        operands[i] = node->Operands[i];
    }
    e.RemoveInstruction(node);
    // A legacy two-operand form also reads its destination.
    const bool readsDestination = kFormNames[number][0] != 'V';
    std::array<Operand, WGFShaderCompilerEncoder::kNodeOperands> high = operands;
    std::array<Operand, WGFShaderCompilerEncoder::kNodeOperands> low = operands;
    // Each distinct register's high half, extracted before the low operation writes anything.
    std::array<uint8_t, WGFShaderCompilerEncoder::kNodeOperands> extractedOf{};
    extractedOf.fill(Reg::None);
    const uint8_t destination = operands[0]->GetRegisterByte();
    // Holds the high half of the result until the final join. A form that reads its destination
    // needs the old high half in it first; for other forms it can take the first source's high
    // half and save a register.
    const uint8_t result = Scratch();
    for (uint32_t i = 0; i < operands.size(); ++i) {
        low[i] = LowHalfOf(operands[i]);
        if (i == 0) {
            high[0] = X(result);
            if (readsDestination) {
                e.VEXTRACTF128(X(result), Y(destination), e.Imm8(kHighHalf));
            }
            continue;
        }
        if (!IsYmm(operands[i])) {
            high[i] = HighHalfOf(operands[i], nullptr);
            continue;
        }
        const uint8_t r = operands[i]->GetRegisterByte();
        // The destination's high half is already in result, so a second extraction is not needed.
        if (r == destination && readsDestination) {
            high[i] = X(result);
            continue;
        }
        uint8_t held = Reg::None;
        // Looks for the same register among the earlier sources, so that VPADDD with one register
        // as both sources extracts it once.
        for (uint32_t j = 1; j < i; ++j) {
            if (IsYmm(operands[j]) && operands[j]->GetRegisterByte() == r) {
                held = extractedOf[j];
            }
        }
        if (held == Reg::None) {
            // VPADDD y1, y2, y3 with result in x4 gives: extract y2 to x4, extract y3 to x5,
            // VPADDD x1, x2, x3, then VPADDD x4, x4, x5, and insert x4 into y1. Sharing x4 works
            // because the high operation reads its sources before it writes.
            held = i == 1 && !readsDestination ? result : Scratch();
            e.VEXTRACTF128(X(held), Y(r), e.Imm8(kHighHalf));
        }
        extractedOf[i] = held;
        high[i] = X(held);
    }
    // The low operation may clear or overwrite the destination's upper half. That does no harm
    // here, as every high half needed has been extracted and the join writes the upper half anew.
    e.Emit(number, low[0], low[1], low[2], low[3]);
    e.Emit(number, high[0], high[1], high[2], high[3]);
    return e.VINSERTF128(Y(destination), Y(destination), X(result), e.Imm8(kHighHalf));
}

// This override and the three after it let the base class choose and emit the form, then split the
// result if it is a wide integer one. The qualified base call keeps them from calling themselves.
// Callers should expect the returned node to be the closing VINSERTF128 after a split.
QueuedInstruction CodeGeneratorSOA8::EmitImmediateOp(uint32_t code, Operand destination, Operand immediate)
{
    return SplitWideInteger(CodeGeneratorSOA<3>::EmitImmediateOp(code, destination, immediate));
}

QueuedInstruction CodeGeneratorSOA8::EmitBinaryOp(uint32_t code, Operand a, Operand b, Operand immediate)
{
    return SplitWideInteger(CodeGeneratorSOA<3>::EmitBinaryOp(code, a, b, immediate));
}

QueuedInstruction CodeGeneratorSOA8::EmitBinaryOp3(uint32_t code, Operand destination, Operand source1, Operand source2,
                                                   Operand immediate)
{
    return SplitWideInteger(CodeGeneratorSOA<3>::EmitBinaryOp3(code, destination, source1, source2, immediate));
}

QueuedInstruction CodeGeneratorSOA8::EmitBinaryByForm(uint32_t form, Operand destination, Operand source)
{
    return SplitWideInteger(CodeGeneratorSOA<3>::EmitBinaryByForm(form, destination, source));
}

void CodeGeneratorSOA8::Finish()
{
    // An emitter that wrote a 256-bit integer instruction directly would need a later instruction set.
    for (InstructionNode* node = m_Encoder->GetFirstInstruction(); node; node = node->Next) {
        if (IsWideInteger(*node)) {
            throw BriskException(BriskCode::Invalid, std::string("an integer operation has no eight-lane form: ") +
                                                         kFormNames[node->Number]);
        }
    }
    CodeGeneratorSOA<3>::Finish();
}

// Four-lane sequences on eight lanes.

bool CodeGeneratorSOA8::DispatchQuad(ExpressionQuad* quad, uint8_t flag)
{
    // The set is emptied at the outermost dispatch. A nested dispatch must keep it, because the
    // outer one still relies on the marks made so far.
    if (m_DispatchDepth == 0) {
        m_Halves.clear();
    }
    // The guard lowers the depth again on every way out, including an exception thrown by the
    // repeat below.
    ++m_DispatchDepth;
    struct SDepth {
        uint32_t& Depth;
        ~SDepth() { --Depth; }
    } depth{m_DispatchDepth};
    // This object is destroyed after RepeatOnHighHalves has run. The quad's nodes are thus
    // unmarked while they are being repeated and marked afterwards, so an enclosing dispatch does
    // not repeat them a second time.
    const SOwnNodes own(*this);
    const bool result = CodeGeneratorSOA<3>::DispatchQuad(quad, flag);
    // Flow control decides on one lane only where every lane agrees; its masked forms are written for eight lanes.
    if (!InRange(quad->m_Opcode, QOP_TEST, QOP_RETURN)) {
        RepeatOnHighHalves(own.Before);
    }
    return result;
}

// Rewrites the node in place to its 128-bit meaning: YMM registers become XMM and wider memory
// operands shrink to their low half. Immediates and operands that are already narrow stay.
void CodeGeneratorSOA8::NarrowOperands(InstructionNode& node)
{
    for (const WGFShaderCompilerEncoder::COperand*& operand : node.Operands) {
        if (IsYmm(operand)) {
            operand = X(operand->GetRegisterByte());
        } else if (operand && operand->IsMemory() && operand->GetWidth() > kHalfBits) {
            operand = LowHalfOf(operand);
        }
    }
}

// Recognises a MOVD or MOVQ that loads XMM register r, the step EmitBroadcastShuffle expects just
// before it.
bool CodeGeneratorSOA8::IsScalarMoveInto(const InstructionNode& node, uint8_t r)
{
    const bool scalarMove =
        node.Number == Form(EncoderInstruction::MOVD) || node.Number == Form(EncoderInstruction::MOVQ);
    return !node.IsLabel && scalarMove && IsXmm(node.Operands[0]) && node.Operands[0]->GetRegisterByte() == r;
}

bool CodeGeneratorSOA8::IsXmm(Operand operand)
{
    return operand && operand->IsRegister() && operand->GetClass() == m_Encoder->Xmm(0)->GetClass();
}

// Turns the four-lane code after the given node into eight-lane code. Each instruction gets a copy
// right behind it that works on registers holding the high halves, and the halves are joined at
// the end. ADDPS x1, x2 becomes: extract y1 to x5, extract y2 to x6, ADDPS x1, x2, ADDPS x5, x6,
// insert x5 into y1. It throws when an instruction cannot be repeated or no register is free.
void CodeGeneratorSOA8::RepeatOnHighHalves(InstructionNode* before)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    // The nodes are listed first, since the second loop inserts instructions and must not visit
    // its own.
    std::vector<InstructionNode*> nodes;
    // Registers named anywhere in the sequence, including further down. None of them may be taken
    // for a high half, or a later instruction would overwrite it.
    ExclusionMask referenced{};
    for (InstructionNode* node = before ? before->Next : e.GetFirstInstruction(); node; node = node->Next) {
        nodes.push_back(node);
        for (uint32_t i = 0; i < WGFShaderCompilerEncoder::kNodeOperands; ++i) {
            const Operand operand = node->Operands[i];
            if (IsXmm(operand) || IsYmm(operand)) {
                referenced[operand->GetRegisterByte()] = 1;
            }
        }
    }
    const auto refuse = [] {
        throw BriskException(BriskCode::Invalid, "a four-lane operation has no eight-lane form");
    };
    // The register that holds each register's high half while the sequence runs a second time.
    std::array<uint8_t, kPoolRegisterCount> highOf{};
    // Reg::None means the register has not been met yet, and so has no high half extracted.
    highOf.fill(Reg::None);
    ExclusionMask written{};
    // Takes the first register that qualifies and marks it as referenced, so that no two registers
    // share one for their high halves.
    const auto takeHigh = [&](uint8_t r) {
        for (uint8_t h = 0; h < m_VectorPool.GetCount(); ++h) {
            const ExpressionQuad* bound = m_VectorPool.GetBoundNode(h);
            // Only a register whose content nothing needs: taking another would mean a spill in mid-sequence.
            const bool worthless =
                m_VectorPool.IsEmpty(h) ||
                (!m_VectorPool.HoldsConstant(h) && !m_VectorPool.IsPinned(h) && (!bound || bound->m_Users.Empty()));
            if (m_VectorPool.IsInPool(h) && m_VectorPool.IsAvailable(h) && worthless && !referenced[h]) {
                m_VectorPool.Take(h);
                referenced[h] = 1;
                highOf[r] = h;
                return;
            }
        }
        refuse();
    };
    for (InstructionNode* node : nodes) {
        // Nodes in m_Halves already cover eight lanes, and the insert and extract instructions
        // handle halves themselves.
        if (node->IsLabel || m_Halves.contains(node) || node->Number == Form(EncoderInstruction::VINSERTF128) ||
            node->Number == Form(EncoderInstruction::VEXTRACTF128)) {
            continue;
        }
        // With an XMM destination, a YMM source means its low half. Narrowing must come first, or
        // the mixture would be refused below.
        if (IsXmm(node->Operands[0])) {
            NarrowOperands(*node);
        }
        bool narrow = false;
        bool wide = false;
        for (uint32_t i = 0; i < WGFShaderCompilerEncoder::kNodeOperands; ++i) {
            narrow = narrow || IsXmm(node->Operands[i]);
            wide = wide || IsYmm(node->Operands[i]);
        }
        // Without an XMM operand the instruction runs once as it is. If it names a YMM register
        // written earlier in the sequence, that register's new high half is still elsewhere until
        // the final join, so the sequence is refused.
        if (!narrow) {
            // A full-width instruction must not read what the four-lane sequence left in a low half alone.
            for (uint32_t i = 0; i < WGFShaderCompilerEncoder::kNodeOperands; ++i) {
                if (IsYmm(node->Operands[i]) && written[node->Operands[i]->GetRegisterByte()]) {
                    refuse();
                }
            }
            continue;
        }
        // Part names match anywhere, so COMIS also covers UCOMISS. A number outside the table
        // gives an empty name, which matches nothing.
        const std::string_view name = node->Number < std::size(kFormNames) ? kFormNames[node->Number] : "";
        for (std::string_view part : kNotLaneWise) {
            if (name.find(part) != std::string_view::npos) {
                refuse();
            }
        }
        std::array<Operand, WGFShaderCompilerEncoder::kNodeOperands> high{};
        for (uint32_t i = 0; i < WGFShaderCompilerEncoder::kNodeOperands; ++i) {
            const Operand operand = node->Operands[i];
            if (!operand) {
                continue;
            }
            // General-purpose registers have no high half, and a 32-bit memory operand has no
            // counterpart 16 bytes further on. Immediates pass and are reused for the copy.
            if (wide || (operand->IsRegister() && !IsXmm(operand)) ||
                (operand->IsMemory() && operand->GetWidth() != kHalfBits)) {
                refuse();
            }
            if (IsXmm(operand)) {
                const uint8_t r = operand->GetRegisterByte();
                // At its first mention the register's high half is extracted in front of the
                // instruction, before a 128-bit VEX write can clear it. This is done for
                // destinations too, because a two-operand form reads the old value.
                if (highOf[r] == Reg::None) {
                    takeHigh(r);
                    m_Halves.insert(e.InsertInstruction(node->Previous, Form(EncoderInstruction::VEXTRACTF128),
                                                        X(highOf[r]), Y(r), e.Imm8(kHighHalf), nullptr));
                }
                high[i] = X(highOf[r]);
            } else {
                high[i] = HighHalfOf(operand, nullptr);
            }
        }
        // Registers that are merely read keep their upper halves, so the closing loop joins just
        // the ones marked here.
        if (IsXmm(node->Operands[0])) {
            written[node->Operands[0]->GetRegisterByte()] = 1;
        }
        // The copy directly follows the original, so both halves go through the operations in the
        // same order.
        m_Halves.insert(e.InsertInstruction(node, node->Number, high[0], high[1], high[2], high[3]));
    }
    // These joins go at the end of the sequence. Until then a written Y register is valid in its
    // low half alone.
    for (uint8_t r = 0; r < kPoolRegisterCount; ++r) {
        if (written[r]) {
            m_Halves.insert(e.VINSERTF128(Y(r), Y(r), X(highOf[r]), e.Imm8(kHighHalf)));
        }
    }
}

// Small hooks.

void CodeGeneratorSOA8::EmitBroadcastShuffle(uint8_t r, uint8_t selector)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    // The word or qword moved into r just before is what every lane receives: it belongs to the eight-lane sequence
    // and is not run again on the high half.
    if (InstructionNode* last = e.GetInsertPosition(); last && IsScalarMoveInto(*last, r)) {
        m_Halves.insert(last);
    }
    const SOwnNodes own(*this);
    // The low half is copied up first because VSHUFPS picks within each half separately. With
    // selector 0 the first component of r then reaches all eight lanes.
    e.VINSERTF128(Y(r), Y(r), X(r), e.Imm8(kHighHalf));
    e.VSHUFPS(Y(r), Y(r), Y(r), e.Imm8(selector));
}

void CodeGeneratorSOA8::EmitUpperStateClear()
{
    // Clearing the upper halves spares SSE code that runs later the cost of switching from AVX
    // state.
    m_Encoder->VZEROUPPER();
}

Operand CodeGeneratorSOA8::GetMaskStackOperand(uint32_t i)
{
    return MaskStackOperand(i, VectorBits());
}

bool CodeGeneratorSOA8::EmitDerivative(ExpressionQuad*, int32_t)
{
    return true;
}

// Execution masks.

void CodeGeneratorSOA8::BeginBlock(CBasicBlock& block)
{
    // The block without a predecessor sets up the masks. Level 0 is filled with all lanes when
    // requested, but the lane mask is not written here, so it is marked stale for the next block
    // that needs it.
    if (!block.m_Previous) {
        m_MasksStale = 0;
        if (m_MaskingEnabled) {
            ResetRegisterPools();
            if (m_InitMaskAtEntry) {
                const uint8_t r = Scratch();
                m_Encoder->MOVAPS(Y(r), AllLanes());
                m_Encoder->MOVAPS(MaskStackLevel(0), Y(r));
            }
            m_MasksStale = 1;
        }
    }
    // The prologue has to settle this block's lane mask before the epilogue runs, since the
    // epilogue may push that mask for a loop and then mark it stale for later blocks.
    EmitBlockMaskPrologue(block);
    CodeGenerator<3>::BeginBlock(block);
    EmitBlockMaskEpilogue(block);
}

// Sets both level 0 and the lane mask to all lanes, so the two agree without a call to
// ComputeActiveMask.
void CodeGeneratorSOA8::EmitAllLanesActive()
{
    ResetRegisterPools();
    const uint8_t r = Scratch();
    m_Encoder->MOVAPS(Y(r), AllLanes());
    m_Encoder->MOVAPS(MaskStackLevel(0), Y(r));
    m_Encoder->MOVAPS(LaneMask(), Y(r));
    ResetRegisterPools();
}

// A lane is active when each mask around the block contains it, so the lane mask is the AND of
// those levels. It reads m_CurrentBlock, which must be set beforehand, and clears m_MasksStale.
void CodeGeneratorSOA8::ComputeActiveMask(uint8_t)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const CBasicBlock& block = *m_CurrentBlock;
    ResetRegisterPools();
    const uint32_t levels[] = {block.m_EnclosingBreakSlot, block.m_EnclosingContinueSlot,
                               block.m_EnclosingConditionSlot};
    m_MasksStale = 0;
    ResetRegisterPools();
    const uint8_t r = Scratch();
    // The form starts as a load and becomes ANDPS after the first level. Slots 3, 0 and 5 with a
    // return mask give MOVAPS from level 3, then ANDPS with levels 5 and 0.
    uint32_t form = static_cast<uint32_t>(EncoderInstruction::MOVAPS);
    const auto combine = [&](uint32_t level) {
        EmitBinaryByForm(form, Y(r), MaskStackLevel(level));
        form = static_cast<uint32_t>(EncoderInstruction::ANDPS);
    };
    for (uint32_t level : levels) {
        // For these three slots 0 means there is no such mask. Level 0 itself holds the lanes that
        // have not returned, and it joins through m_ReturnMask.
        if (level > 0) {
            combine(level);
        }
    }
    if (block.m_ReturnMask) {
        combine(0);
    }
    // Still MOVAPS means that no level applied, so every lane is active.
    if (form == static_cast<uint32_t>(EncoderInstruction::MOVAPS)) {
        e.MOVAPS(Y(r), AllLanes());
    }
    e.MOVAPS(LaneMask(), Y(r));
}

// Decides by the block's control kind whether the lane mask must be rebuilt and whether a switch
// level needs preparing. When it returns false no code was emitted, and a stale flag stays set for
// a later block.
bool CodeGeneratorSOA8::EmitBlockMaskPrologue(CBasicBlock& block)
{
    using K = BlockKind;
    const bool divergent = block.m_InDivergentRegion != 0;
    const bool writesMask = block.m_DivergentControl != 0;
    const bool stale = m_MasksStale != 0;
    // Clear zeroes the default level at a switch, and Merge adds the current lanes to the level of
    // a case or default label.
    enum class Extra { None, Clear, Merge } extra = Extra::None;
    switch (block.m_ControlKind) {
    case K::None:
    case K::Break:
    case K::Continue:
    case K::BreakC:
    case K::ContinueC:
    case K::If:
        if (!stale) {
            return false;
        }
        break;
    case K::Other:
        // A block that does not use the lane mask leaves it stale, so the work is put off until a
        // block needs it.
        if (!stale || !divergent || !BlockNeedsLaneMask(block)) {
            return false;
        }
        break;
    case K::Loop:
    case K::EndIf:
        return false;
    case K::EndLoop:
        // When the jump back is divergent and its target has a divergent continue, the mask is
        // rebuilt even if it is not marked stale.
        if (!(block.m_Target && block.m_Target->m_DivergentContinue && writesMask) && !stale) {
            return false;
        }
        break;
    case K::Else:
    case K::EndSwitch:
        if (!stale || writesMask) {
            return false;
        }
        break;
    case K::Switch:
    case K::Case:
    case K::Default:
        // The lane mask is current, so the rebuild is skipped and just the switch step remains, if
        // the control is divergent.
        if (!stale) {
            if (!writesMask) {
                return false;
            }
            m_CurrentBlock = &block;
            extra = block.m_ControlKind == K::Switch ? Extra::Clear : Extra::Merge;
            goto steps;
        }
        break;
    case K::RetC:
        if (!stale || !(writesMask || (divergent && BlockNeedsLaneMask(block)))) {
            return false;
        }
        break;
    case K::Ret:
        if (!stale || !writesMask) {
            return false;
        }
        break;
    default:
        // Calls, discards and labels always recompute the lane mask.
        break;
    }
    // The lane mask is always computed in full here: there is no separate four-lane active mask.
    m_CurrentBlock = &block;
    // The steps below read the lane mask, so it has to be rebuilt before them.
    ComputeActiveMask(1);
    if (!writesMask) {
        return true;
    }
    if (block.m_ControlKind == K::Switch) {
        extra = Extra::Clear;
    } else if (block.m_ControlKind == K::Case || block.m_ControlKind == K::Default) {
        extra = Extra::Merge;
    }
steps:
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    // During the switch the default level gathers the lanes that some case has claimed, so it must
    // start empty. EmitMaskedBranch8 adds to it, and the Switch case of EmitMaskedJump8 inverts
    // it.
    if (extra == Extra::Clear && block.m_HasDefault) {
        ResetRegisterPools();
        const uint8_t z = Scratch();
        e.VXORPS(Y(z), Y(z), Y(z));
        e.MOVAPS(MaskStackLevel(block.m_DefaultSlot), Y(z));
    } else if (extra == Extra::Merge) {
        // A case or default label adds the lanes that arrive at it.
        ResetRegisterPools();
        const uint8_t r = Scratch();
        e.MOVAPS(Y(r), LaneMask());
        e.VORPS(Y(r), Y(r), MaskStackLevel(block.m_MaskSlot));
        e.MOVAPS(MaskStackLevel(block.m_MaskSlot), Y(r));
    }
    return true;
}

void CodeGeneratorSOA8::EmitBlockMaskEpilogue(CBasicBlock& block)
{
    // Uniform control changes no mask, so there is nothing to push or to mark stale.
    if (!block.m_DivergentControl) {
        return;
    }
    const BlockKind kind = block.m_ControlKind;
    if (kind == BlockKind::Loop) {
        WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
        ResetRegisterPools();
        const uint8_t r = Scratch();
        // A loop that every lane enters pushes all lanes, not the current lane mask.
        e.MOVAPS(Y(r), block.m_InDivergentRegion ? LaneMask() : AllLanes());
        e.MOVAPS(MaskStackLevel(block.m_MaskSlot), Y(r));
        // The continue level sits one slot above the loop's own level. KeepLanes8 relies on the
        // same layout.
        if (block.m_DivergentContinue) {
            e.MOVAPS(MaskStackLevel(block.m_MaskSlot + 1), Y(r));
        }
        m_MasksStale = 1;
        return;
    }
    const auto number = static_cast<uint32_t>(kind);
    // The range test depends on the order of BlockKind: the kinds from Break to EndSwitch must
    // stay together.
    if (InRange(number, static_cast<uint32_t>(BlockKind::Break), static_cast<uint32_t>(BlockKind::EndSwitch)) ||
        kind == BlockKind::RetC || kind == BlockKind::Ret) {
        m_MasksStale = 1;
    }
}

// Flow control under masks.

bool CodeGeneratorSOA8::EmitConditionTest(ExpressionQuad* quad, int32_t opcode)
{
    // Uniform control takes the ordinary path with a real branch. The code below leaves the
    // condition as a value per lane, which the masked branch then turns into a mask.
    if (!m_CurrentBlock->m_DivergentControl) {
        return CodeGenerator<3>::EmitConditionTest(quad, opcode);
    }
    switch (quad->m_Opcode) {
    case QOP_TEST: {
        // The test's value is the condition itself.
        const uint8_t r = LoadSourceToVector(quad, 1);
        // No comparison with the second operand is emitted, so its use by this quad is given up
        // here.
        if (ExpressionQuad* second = quad->m_Operands[2].Definition) {
            second->RemoveUser(quad);
        }
        m_VectorPool.Acquire(r, quad, kAnyComponents);
        return true;
    }
    case QOP_CASE: {
        // Lanes whose selector equals the case value become zero.
        const uint8_t a = LoadSourceToVector(quad, 1);
        const Operand b = GetSourceOperand(quad, 2);
        const uint8_t r = m_VectorPool.Allocate(quad, kAnyComponents);
        // Selectors may differ between the halves, hence varying. The zero lanes produced here are
        // the ones EmitMaskedBranch8 turns into all ones.
        EmitOnHalves(QOP_CASE, r, a, b, Reg::None, Reg::None, true);
        return true;
    }
    case QOP_BRANCH_ZERO:
    case QOP_BRANCH_NONZERO:
        EmitMaskedBranch8(quad, quad->m_Opcode);
        return true;
    case QOP_JUMP:
        EmitMaskedJump8(quad);
        return true;
    case QOP_CALL:
        return EmitSubroutineCall(quad, opcode);
    case QOP_RETURN:
        return EmitSubroutineReturn(quad, opcode);
    default:
        return true;
    }
}

// Removes lanes from the quad mask according to the condition and jumps when none are left. Lanes
// that are inactive in a divergent region must not be removed, whatever their condition holds.
bool CodeGeneratorSOA8::EmitConditionalClear(ExpressionQuad* quad, int32_t opcode)
{
    if (!m_CurrentBlock->m_DivergentControl) {
        return CodeGenerator<3>::EmitConditionalClear(quad, opcode);
    }
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const SOwnNodes own(*this);
    const uint8_t r = m_VectorPool.Acquire(LoadSourceToVector(quad, 1), quad, kAnyComponents);
    const uint8_t t = Scratch();
    const Operand g = e.Gpr32(m_GprPool.Allocate());
    // Bit l of g: the condition of lane l is zero.
    const Operand zero = GetBroadcastConstant(0, kHalfBits);
    // The high half is extracted before the compare writes X(r), which clears the upper half of
    // Y(r). The compare is done in halves because AVX has no 256-bit VPCMPEQD.
    e.VEXTRACTF128(X(t), Y(r), e.Imm8(kHighHalf));
    e.VPCMPEQD(X(r), X(r), zero);
    e.VPCMPEQD(X(t), X(t), zero);
    e.VINSERTF128(Y(r), Y(r), X(t), e.Imm8(kHighHalf));
    e.VMOVMSKPS(g, Y(r));
    // g becomes the lanes that stay: those the condition keeps, and outside divergence every lane counts as active.
    const bool clearsNonZero = static_cast<uint32_t>(opcode) == QOP_DISCARD_NZ;
    if (m_CurrentBlock->m_InDivergentRegion) {
        // The active lanes are the lane mask's, one bit a lane.
        const Operand active = e.Gpr32(m_GprPool.Allocate());
        e.VMOVUPS(Y(t), LaneMask());
        e.VMOVMSKPS(active, Y(t));
        // The inversion makes g the lanes to clear, so that the AND can drop inactive ones. With
        // QOP_DISCARD_NZ, lanes 0 and 1 nonzero and lane 0 alone active, g goes from 0xFC to 0x03,
        // then 0x01, and ends as 0xFE: lane 1 stays.
        if (clearsNonZero) {
            e.XOR(g, e.Imm32(kEveryLane));
        }
        e.AND(g, active);
        e.XOR(g, e.Imm32(kEveryLane));
    } else if (!clearsNonZero) {
        e.XOR(g, e.Imm32(kEveryLane));
    }
    // The AND also sets the zero flag for the jump that follows, so nothing that changes flags may
    // come between them.
    e.AND(GetQuadMaskOperand(), g);
    return EmitJumpIfZero(quad, opcode);
}

// VPTEST of a register with itself sets the zero flag when all its bits are zero, so the jump is
// taken when r holds no lane.
void CodeGeneratorSOA8::LeaveWhenEmpty(ExpressionQuad* quad, uint8_t r)
{
    m_Encoder->VPTEST(Y(r), Y(r));
    EmitJumpIfZero(quad, static_cast<int32_t>(quad->m_Opcode));
}

// Expects stay to hold the lanes that do not break, inactive ones included. On return it holds the
// loop's new level, which callers test for emptiness. The register work is overwritten when the
// target has a divergent continue. False means the target is a switch, and callers then emit no
// jump.
bool CodeGeneratorSOA8::KeepLanes8(uint8_t stay, uint8_t work)
{
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    const CBasicBlock& block = *m_CurrentBlock;
    // The breaking lanes leave the loop's level, and its continue level above it.
    if (block.m_Target && block.m_Target->m_DivergentContinue) {
        const Operand next = MaskStackLevel(block.m_MaskSlot + 1);
        e.VANDPS(Y(work), Y(stay), next);
        e.MOVAPS(next, Y(work));
    }
    const Operand level = MaskStackLevel(block.m_MaskSlot);
    e.VANDPS(Y(stay), Y(stay), level);
    e.MOVAPS(level, Y(stay));
    return !(block.m_Target && block.m_Target->m_ControlKind == BlockKind::Switch);
}

// Turns a per-lane condition into changes of the mask levels, with a jump for when no lane goes
// on. P starts as the lanes whose condition is zero and is then brought into the sense each
// control kind needs.
void CodeGeneratorSOA8::EmitMaskedBranch8(ExpressionQuad* quad, uint32_t code)
{
    using K = BlockKind;
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    CBasicBlock& block = *m_CurrentBlock;
    const K kind = block.m_ControlKind;
    const bool divergent = block.m_InDivergentRegion != 0;
    // The code whose jump is taken when the test is false.
    const uint32_t falseCode = kind == K::If ? QOP_BRANCH_ZERO : QOP_BRANCH_NONZERO;
    const uint8_t source = LoadSourceToVector(quad, 1);
    const uint8_t p = m_VectorPool.Acquire(source, quad, kAnyComponents);
    const Operand zero = GetBroadcastConstant(0, kHalfBits);
    const uint8_t t = Scratch();
    // P: all ones in the lanes whose condition is zero.
    e.VPCMPEQD(X(t), X(p), zero);
    // P may be overwritten with its own high half here, because the low half's result already sits
    // in t.
    e.VEXTRACTF128(X(p), Y(p), e.Imm8(kHighHalf));
    e.VPCMPEQD(X(p), X(p), zero);
    e.VINSERTF128(Y(p), Y(t), X(p), e.Imm8(kHighHalf));
    const Operand all = AllLanes();
    const Operand level = MaskStackLevel(block.m_MaskSlot);
    // For all kinds but If and Switch, P becomes the lanes that do not take the branch. Inactive
    // lanes count among them, so that the later AND leaves their bits in the level alone. For
    // Switch it stays the lanes that match.
    if (kind != K::If) {
        if (code == falseCode) {
            if (divergent) {
                // The lanes that stay are those whose condition is zero, and the inactive ones.
                e.MOVAPS(Y(t), LaneMask());
                e.VXORPS(Y(t), Y(t), all);
                e.VORPS(Y(p), Y(p), Y(t));
            }
        } else {
            if (divergent) {
                e.VANDPS(Y(p), Y(p), LaneMask());
            }
            if (kind != K::Switch) {
                e.VXORPS(Y(p), Y(p), all);
            }
        }
    }
    switch (kind) {
    case K::BreakC:
        if (KeepLanes8(p, t)) {
            LeaveWhenEmpty(quad, p);
        }
        return;
    case K::ContinueC:
        // The lanes that continue leave this level, and the jump is taken once nobody is left to
        // run the rest of the body.
        e.VANDPS(Y(p), Y(p), level);
        e.MOVAPS(level, Y(p));
        LeaveWhenEmpty(quad, p);
        return;
    case K::If:
        // The else lanes go one slot below the if's own level. They must be stored before P is
        // inverted: with QOP_BRANCH_ZERO the lanes in P are the else lanes, and their inverse is
        // the then part.
        if (block.m_HasElse) {
            // The lanes of the else part.
            e.MOVAPS(Y(t), Y(p));
            if (code != falseCode) {
                e.VXORPS(Y(t), Y(t), all);
            }
            if (divergent) {
                e.VANDPS(Y(t), Y(t), LaneMask());
            }
            e.MOVAPS(MaskStackLevel(block.m_MaskSlot - 1), Y(t));
        }
        if (code == falseCode) {
            e.VXORPS(Y(p), Y(p), all);
        }
        if (divergent) {
            e.VANDPS(Y(p), Y(p), LaneMask());
        }
        e.MOVAPS(level, Y(p));
        // The then part is jumped over when no active lane wants it.
        LeaveWhenEmpty(quad, p);
        return;
    case K::Switch:
        // Each case takes the next lower slot and steps over the default's. With slot 7 and
        // default slot 6, the first case stores in 7 and the second in 5. The slot may change
        // here, so the level is looked up again below instead of using the one computed earlier.
        if (block.m_MaskSlot == block.m_DefaultSlot) {
            --block.m_MaskSlot;
        }
        e.MOVAPS(MaskStackLevel(block.m_MaskSlot), Y(p));
        // Adds this case's lanes to the claimed ones, which the default must leave out.
        if (block.m_HasDefault) {
            const Operand clear = MaskStackLevel(block.m_DefaultSlot);
            e.VORPS(Y(p), Y(p), clear);
            e.MOVAPS(clear, Y(p));
        }
        --block.m_MaskSlot;
        return;
    case K::RetC:
        // Level 0 loses the lanes that return here. Outside divergence every lane took part in the
        // test, so P can replace the level outright.
        if (divergent) {
            e.VANDPS(Y(p), Y(p), MaskStackLevel(0));
        }
        e.MOVAPS(MaskStackLevel(0), Y(p));
        LeaveWhenEmpty(quad, p);
        return;
    default:
        LeaveWhenEmpty(quad, p);
        return;
    }
}

// Handles jumps without a condition: the active lanes leave the level the jump refers to, and a
// real jump is emitted for when no lane is left to go on. A switch emits none.
void CodeGeneratorSOA8::EmitMaskedJump8(ExpressionQuad* quad)
{
    using K = BlockKind;
    WGFShaderCompilerEncoder::IEncoder& e = *m_Encoder;
    CBasicBlock& block = *m_CurrentBlock;
    const bool divergent = block.m_InDivergentRegion != 0;
    const auto opcode = static_cast<int32_t>(quad->m_Opcode);
    const Operand all = AllLanes();
    const Operand level = MaskStackLevel(block.m_MaskSlot);
    const uint8_t r = Scratch();
    // R: the lanes that do not take the jump.
    const auto inactive = [&] {
        e.MOVAPS(Y(r), LaneMask());
        e.VXORPS(Y(r), Y(r), all);
    };
    switch (block.m_ControlKind) {
    case K::Break:
        inactive();
        // The second register is scratch space for updating the continue level.
        if (KeepLanes8(r, Scratch())) {
            LeaveWhenEmpty(quad, r);
        }
        return;
    case K::Continue:
        inactive();
        e.VANDPS(Y(r), Y(r), level);
        e.MOVAPS(level, Y(r));
        LeaveWhenEmpty(quad, r);
        return;
    case K::EndLoop:
        // The body runs again while any lane is active.
        e.MOVAPS(Y(r), LaneMask());
        e.VPTEST(Y(r), Y(r));
        EmitJumpIfNotZero(quad, opcode);
        return;
    case K::Else:
        // No mask changes here: the block's level is just tested, and the part that follows is
        // jumped over if it is empty.
        e.MOVAPS(Y(r), level);
        LeaveWhenEmpty(quad, r);
        return;
    case K::Switch: {
        if (!block.m_HasDefault) {
            return;
        }
        const Operand clear = MaskStackLevel(block.m_DefaultSlot);
        // By now the default level holds the lanes claimed by cases, so its inverse is the lanes
        // for the default. Claimed lanes 0 to 2 leave lanes 3 to 7, and in a divergent region the
        // AND drops those that never entered the switch.
        e.MOVAPS(Y(r), clear);
        e.VXORPS(Y(r), Y(r), all);
        if (divergent) {
            e.VANDPS(Y(r), Y(r), LaneMask());
        }
        e.MOVAPS(clear, Y(r));
        if (block.m_MaskSlot == block.m_DefaultSlot) {
            --block.m_MaskSlot;
        }
        return;
    }
    case K::Ret:
        // In a divergent region the active lanes alone return, so the others stay in level 0.
        // Otherwise all lanes return, the level becomes zero and the jump below is taken.
        if (divergent) {
            inactive();
            e.VANDPS(Y(r), Y(r), MaskStackLevel(0));
        } else {
            e.VXORPS(Y(r), Y(r), Y(r));
        }
        e.MOVAPS(MaskStackLevel(0), Y(r));
        LeaveWhenEmpty(quad, r);
        return;
    default:
        EmitJump(quad, opcode);
        return;
    }
}

} // namespace WGFShaderCompiler
