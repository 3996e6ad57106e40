#pragma once

#include "orrin3d/compiler/lir/instruction.h"

namespace Orrin3D {

struct SOrvConstantAccess;

// The operands in order; n is the size given to the factory. A message's header source is there when
// UsesMessageRegisters() says so, and has two components at width 4. Literal 0 is a message's offset. After Welk a
// message has a payload block as its last, fixed destination, and a load may end with a dynamic surface index.
enum class DataMovementOp : uint8_t {
    LOADSCATTEREDCONSTANT_I,            // n = header; Welk only
    LOADSCATTEREDCONSTANT,              // n = header, dword offsets (n)
    LOADDUALCONSTANT_I,                 // n = header
    LOADDUALCONSTANT,                   // n = header, element index
    LOADBLOCKCONSTANT_I,                // n = header
    LOADBLOCKCONSTANT,                  // n = header, element index (n)
    READSCATTEREDSCRATCHREG_FILL_I,     // n = header
    READSCATTEREDSCRATCHREG_FILL_SSS_I, // n = header, the thread's offset in the shared scratch surface
    READSCATTEREDSCRATCHREG,            // n = header, dword offsets (n)
    READDUALSCRATCHREG_I,               // n = header
    READDUALSCRATCHREG,                 // n = header, offsets
    READBLOCKSCRATCHREG_FILL_I,         // n = header
    READBLOCKSCRATCHREG_FILL_SSS_I,     // n = header, the thread's offset
    READBLOCKSCRATCHREG,                // n = header, block offset
    WRITESCATTEREDSCRATCHREG,           // header, dword offsets (n), data (n)
    WRITEDUALSCRATCHREG_I,              // header, data (n)
    WRITEDUALSCRATCHREG,                // header, offsets (n), data (n)
    WRITEBLOCKSCRATCHREG_SPILL_I,       // header, data (n)
    WRITEBLOCKSCRATCHREG_SPILL_SSS_I,   // header, data (n), the thread's offset
    WRITEBLOCKSCRATCHREG_I,             // header, data (n)
    WRITEBLOCKSCRATCHREG,               // header, data (n), block offset (n)
    COPYREG,                            // n = n
    COPYFLAG,                           // flag = flag
    FLAGTOREG,                          // n = flag
    REGTOFLAG,                          // flag = n
    MASKTOFLAG,                         // flag = the register with the pixel mask
    REGBITSTOFLAG,                      // flag = a register; the sub-register counts words
    IRAMP_I,                            // n = the channel numbers
    INTERLEAVEWORDS,                    // n = low words (n), high words (n)
    REPLICATECOMPONENT,                 // n = one dword, chosen by the sub-register
    REPLICATEVECTOR,                    // n = four dwords
    LOADINDIRECTINPUT,                  // 1 = index, table (n x blocks), channel offsets (n), the inputs
    INPUTLOOKUPTABLE,                   // n x blocks = the inputs
    BYTEPACK,                           // n = four sources (n)
    SHORTPACK,                          // n = two sources (n)
    BYTEUNPACK0,                        // n = n, as are the next five
    SHORTUNPACK0,
    BYTEUNPACK1,
    SHORTUNPACK1,
    BYTEUNPACK2,
    BYTEUNPACK3,
    USEREG,              // a source (n) that stays alive up to here
    ACTIVE_CHANNEL_MASK, // flag =

    // Not on Welk.
    GET_ACTIVE_CHANNEL,              // 1 =
    GET_VALUE_FROM_ACTIVE_CHANNEL,   // 1 (and work space of 4 at width 32) = data (n) for each instance, channel
    READDUALINSTANCEINPUTSCRATCHREG, // n = header, offsets
    SET_RTZ,
    SET_RTPI,
    SET_RTNI,
    SET_RTNE,
    LOADDUALCONSTANT_SAMPLER, // n = element index
};

constexpr LIRKind KindOf(DataMovementOp)
{
    return LIRKind::DataMovement;
}

// What shapes the operands, besides the opcode and the size.
struct SDataMovementShape {
    bool DynamicSurfaceIndex = false;
    uint32_t InputCount = 0; // indirect inputs
    uint32_t TableBlocks = 0;
    bool PaddedBlock = false; // WRITEBLOCKSCRATCHREG_I reserves one more payload register
};

struct SDataMovementAttributes {
    uint32_t SurfaceIndex = 0;   // the constant buffer
    uint32_t ConstantOffset = 0; // scattered constant loads: the component
    bool SplitOffsets = false;   // a dual load takes the offset of its second half from literal 1
    // The writes that came before a scratch read, so that value numbering does not take it for an earlier one.
    uint32_t TemporaryWriteCount = 0;
    uint32_t OutputWriteCount = 0; // or of array elements
    uint32_t SpillFillCount = 0;
    bool UseMark = false;              // a USEREG whose value keeps its number through renaming
    std::optional<uint8_t> SourceSlot; // noted by the pass that rewrites constant addresses
};

// Moves data without computing: copies, constant loads, scratch accesses and packing, for all generations.
class COrvCommonDataMovementInstruction final : public COrvLIRInstruction {
public:
    static constexpr LIRKind kKind = LIRKind::DataMovement;

    COrvCommonDataMovementInstruction(CLIRContext& context, DataMovementOp opcode, uint32_t execWidth, uint32_t size,
                                      const SDataMovementShape& shape);

    DataMovementOp GetOpcode() const { return OpcodeAs<DataMovementOp>(); }
    SDataMovementAttributes& Attributes() { return m_Attributes; }
    const SDataMovementAttributes& Attributes() const { return m_Attributes; }
    bool IsSpillMarked() const { return m_Attributes.UseMark; }
    bool WritesScratch() const;
    bool SetsRoundingMode() const;
    // The source that follows the header, if there is one.
    uint32_t GetAddressSource() const { return UsesMessageRegisters() ? 1 : 0; }

    // Turns a copy of a uniform value into its single-channel form: in place up to width 8, else as a replacement.
    LIRPtr<> CreateNoMaskCopy();

    SOrvConstantAccess DescribeDirectConstantAccess(uint32_t elementsPerRegister) const;
    SOrvConstantAccess DescribeConstantAccess(uint32_t elementsPerRegister, ValueNumber address,
                                              SILSwizzle swizzle) const;
    void UpdateConstantAccessOffset(int32_t offset, SOrvConstantAccess& access) const;

    std::string_view GetName() const override;
    bool MarkDefinedValues(uint32_t divisor, CValueSet& nonMultiples) const override;
    bool HasMultipleDestinations() const override;
    bool IsRemovableWhenUnused() const override;
    bool IsDeadCodeCandidate() const override;
    bool IsReusableAcrossEffects(const SBlockEffects& effects) const override;
    LIRPtr<> PropagateConstants(COrvSSAMappingTable& table, COrvRegImmedMap& map) override;
    RegisterClass GetDestinationRegisterClass(uint32_t destination) const override;
    bool HasPayload() const override;
    ValueNumber GetPayloadValue() const override;
    bool NeedsPayloadCopy(uint32_t first, uint32_t count) const override;
    bool HasAlternateEmission() const override { return m_DynamicSurfaceIndex; }
    Status EmitEU(COrvCodeGeneratorContext& context) const override;

private:
    void AppendToKey(CValueNumberingKey& key) const override;
    bool HasPayloadDestination() const { return !GetContext().IsWelk() && Message().Length > 0; }
    uint32_t LayOutRead(uint32_t size);
    uint32_t LayOutWrite(uint32_t size, bool padded);
    void LayOutMessage(uint32_t size, const SDataMovementShape& shape);
    void LayOutMove(uint32_t size, const SDataMovementShape& shape);

    SDataMovementAttributes m_Attributes;
    bool m_DynamicSurfaceIndex = false;
};

LIRPtr<COrvCommonDataMovementInstruction> CreateDataMovementInstruction(CLIRContext& context, DataMovementOp opcode,
                                                                        uint32_t execWidth, uint32_t size,
                                                                        const SDataMovementShape& shape = {});

} // namespace Orrin3D
