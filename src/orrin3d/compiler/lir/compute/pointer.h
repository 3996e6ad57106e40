// The memory accesses of compute programs through pointers: a binding-table index and a byte address. The decomposer
// chooses each access in a generation-neutral form, and LowerPointerOp gives the message that the generation sends.
#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

// R is the registers of a value. Sources: the surface (a literal, or R registers of which the first channel's lowest
// byte counts), the byte address (R), then the data (R each); a predicated access has its flag as flag source 0. A
// load or an atomic answers into destination 0; the last destination is the payload that the message is sent from.
enum class PointerOp : uint8_t {
    // The neutral forms, which are never sent. They take the thread's header as their last source and have no payload.
    // A load has a destination of R for each component up to the highest of its shape, empty for one outside it; a
    // store a data source of R for each component; an atomic its operand and a second operand, which only
    // compare-and-write reads.
    LOAD_RAW_POINTER_MACRO = 15,
    STORE_RAW_POINTER_MACRO,
    ATOMIC_POINTER_MACRO_IADD,
    ATOMIC_POINTER_MACRO_ISUB,
    ATOMIC_POINTER_MACRO_IMAX,
    ATOMIC_POINTER_MACRO_IMIN,
    ATOMIC_POINTER_MACRO_UMAX,
    ATOMIC_POINTER_MACRO_UMIN,
    ATOMIC_POINTER_MACRO_AND,
    ATOMIC_POINTER_MACRO_OR,
    ATOMIC_POINTER_MACRO_XOR,
    ATOMIC_POINTER_MACRO_XCHG,
    ATOMIC_POINTER_MACRO_CMPXCHG, // compares with the first operand, stores the second
    // Welk's render-cache messages, which take the thread's header as their last source.
    WELK_POINTER_BLOCKREAD,      // see POINTER_BLOCKREAD
    WELK_POINTER_SCATTERED_READ, // one dword a channel, at a multiple of 4
    WELK_POINTER_SCATTERED_WRITE,
    WELK_POINTER_ATOMIC_IADD, // eight channels
    WELK_POINTER_ATOMIC_ISUB,
    WELK_POINTER_ATOMIC_IMAX,
    WELK_POINTER_ATOMIC_IMIN,
    WELK_POINTER_ATOMIC_UMAX,
    WELK_POINTER_ATOMIC_UMIN,
    WELK_POINTER_ATOMIC_AND,
    WELK_POINTER_ATOMIC_OR,
    WELK_POINTER_ATOMIC_XOR,
    WELK_POINTER_ATOMIC_XCHG,
    WELK_POINTER_ATOMIC_CMPXCHG,
    // The data-cache messages after Welk.
    POINTER_ALIGNED_DWORD_SCATTERED_READ = 42, // one dword a channel, at a multiple of 4
    POINTER_SCATTERED_READ,                    // 1, 2 or 4 bytes a channel, anywhere
    POINTER_ALIGNED_UNTYPED_READ,              // one to four dwords a channel, from a multiple of 4
    POINTER_BLOCKREAD, // the 16 bytes at one offset, for all channels; sources: surface, offset, header
    POINTER_ALIGNED_DWORD_SCATTERED_WRITE,
    POINTER_SCATTERED_WRITE,
    POINTER_ALIGNED_UNTYPED_WRITE,
    POINTER_ATOMIC_IADD,
    POINTER_ATOMIC_ISUB,
    POINTER_ATOMIC_IMAX,
    POINTER_ATOMIC_IMIN,
    POINTER_ATOMIC_UMAX,
    POINTER_ATOMIC_UMIN,
    POINTER_ATOMIC_AND,
    POINTER_ATOMIC_OR,
    POINTER_ATOMIC_XOR,
    POINTER_ATOMIC_XCHG,
    POINTER_ATOMIC_CMPXCHG,
};

constexpr LIRKind KindOf(PointerOp)
{
    return LIRKind::ComputePointer;
}

constexpr bool IsPointerMacro(PointerOp op)
{
    return op >= PointerOp::LOAD_RAW_POINTER_MACRO && op <= PointerOp::ATOMIC_POINTER_MACRO_CMPXCHG;
}

constexpr bool IsPointerAtomic(PointerOp op)
{
    return (op >= PointerOp::ATOMIC_POINTER_MACRO_IADD && op <= PointerOp::ATOMIC_POINTER_MACRO_CMPXCHG) ||
           (op >= PointerOp::WELK_POINTER_ATOMIC_IADD && op <= PointerOp::WELK_POINTER_ATOMIC_CMPXCHG) ||
           op >= PointerOp::POINTER_ATOMIC_IADD;
}

// How an access is shaped besides its opcode.
struct SPointerShape {
    ComponentMask Channels = kMaskX; // the dwords of each channel that an untyped message moves
    uint32_t ElementSize = 4;        // the bytes of each channel of a scattered message: 1, 2 or 4
    bool IsDwordAligned = false;     // every address is a multiple of 4
    bool IsPredicated = false;
};

// The message for a neutral form, or none for a shape that no message of the generation serves. An access of one
// dword whose address may be unaligned goes byte by byte; one of several dwords must be aligned.
std::optional<PointerOp> LowerPointerOp(PointerOp macro, const SPointerShape& shape);
// Welk's messages move one dword a channel, from the dword that holds the address: none for several channels or for
// elements of other sizes. A read from an address that may be unaligned is the caller's to put together.
std::optional<PointerOp> LowerWelkPointerOp(PointerOp macro, const SPointerShape& shape);

class CComputePointerInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::ComputePointer;

    CComputePointerInstruction(CLIRContext& context, PointerOp opcode, uint32_t execWidth, uint32_t registersPerValue,
                               const SPointerShape& shape);

    PointerOp GetOpcode() const { return OpcodeAs<PointerOp>(); }
    const SPointerShape& GetShape() const { return m_Shape; }
    uint32_t GetChannelCount() const { return static_cast<uint32_t>(std::popcount(m_Shape.Channels)); }
    uint32_t GetDataSourceCount() const;
    uint32_t GetRegistersPerValue() const { return m_Registers; }
    // The first of the surface, the address and the data.
    static constexpr uint32_t GetSurfaceSource() { return 0; }
    // A neutral form is made not knowing whether its addresses are aligned; the decomposer may prove that they are.
    void SetDwordAligned(bool aligned) { m_Shape.IsDwordAligned = aligned; }

    std::string_view GetName() const override;
    void UpdateValueTables(const CValueSet& liveRegisters, const CValueSet& liveFlags,
                           COrvSSAMappingTable& table) override;
    bool IsRemovableWhenUnused() const override;
    bool IsReusableAcrossEffects(const SBlockEffects& effects) const override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override;
    std::optional<SPayloadSource> MapPayloadToSource(uint32_t destination, uint32_t component) const override;
    ValueNumber GetPayloadValue() const override;
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override;
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    bool IsPayloadDestination(uint32_t i) const { return i + 1 == GetDestinationCount(); }
    bool IsRead() const;
    void DropDeadComponents(const CValueSet& liveRegisters, COrvSSAMappingTable& table);

    SPointerShape m_Shape;
    uint32_t m_Registers;
};

// Welk's writes and atomics are sent only once their addresses are known to be multiples of 4.
//
// Fails for a message of the other generation, for a width that the message does not have (a Welk atomic has 8
// channels, a block read 4, 8 or 16, every other 8 or 16) and for a shape that the opcode cannot take: an atomic,
// neutral or not, of other than one dword a channel or, neutral, under a predicate.
LIRPtr<CComputePointerInstruction> CreateComputePointerInstruction(CLIRContext& context, PointerOp opcode,
                                                                   uint32_t execWidth, uint32_t registersPerValue,
                                                                   const SPointerShape& shape);

// The message of the generations after Welk that takes the place of a neutral form, with its operands and its
// implicit sources; its payload has no values yet. None where no message serves the form's present shape.
LIRPtr<CComputePointerInstruction> LowerPointerMacro(const CComputePointerInstruction& macro);

} // namespace Orrin3D
