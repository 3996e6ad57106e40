// The data-port messages that address memory by blocks of 16 bytes, by dwords or by bytes.

#include "host/gpu/messages/address_space.h"
#include "host/gpu/messages/receivers.h"

namespace Host::Gpu {
namespace {

constexpr uint32_t kBlockBytes = 16;
constexpr uint32_t kBlockDwords = 4;
constexpr uint32_t kGlobalOffsetDword = 2;

enum class Direction { Read, Write };

// Moves dwords between memory and a message, whose data starts after its header and addresses.
class CTransfer {
public:
    // The address registers follow the header and the data follows them. With a header and one
    // address register, data starts at register 2, so a write of four registers has length 6 and a
    // read has length 2 with four registers in the response.
    CTransfer(const SEnvironment& environment, SMessage& message, Direction direction, uint32_t addressRegisters,
              uint32_t dataRegisters)
        : m_Message(message), m_Space(environment, message), m_Direction(direction),
          m_FirstAddress(message.HasHeader() ? 1 : 0), m_FirstData(m_FirstAddress + addressRegisters)
    {
        // On Welk bit 17 of a write asks for an acknowledgement, which takes one response
        // register.
        const bool acknowledged = environment.IsWelk() && Bit(message.Descriptor, 17);
        if (direction == Direction::Read) {
            message.ExpectLengths(m_FirstData, dataRegisters);
        } else {
            message.ExpectLengths(m_FirstData + dataRegisters, acknowledged ? 1 : 0);
        }
    }

    SValue GlobalOffset() const { return m_Message.HasHeader() ? m_Message.In(0, kGlobalOffsetDword) : SValue{0}; }

    // The sum wraps at 32 bits, so that an offset can be negative.
    SValue Offset(uint32_t dword) const
    {
        // Both parts must be written for the sum to count as written. A global offset of
        // 0xFFFFFFF0 and an own offset of 0x20 give 0x10.
        const SValue own = m_Message.In(m_FirstAddress, dword);
        const SValue global = GlobalOffset();
        return {own.Dword() + global.Dword(), own.Unwritten | global.Unwritten};
    }

    // `dword` counts from the start of the data and may run past 7 into the registers that follow.
    // The caller checks that the lane is enabled.
    void Move(SValue address, uint32_t dword, uint32_t size = 4)
    {
        if (m_Direction == Direction::Read) {
            m_Message.Out(0, dword, m_Space.Load(address, size));
        } else {
            m_Space.Store(address, m_Message.In(m_FirstData, dword), size);
        }
    }

private:
    SMessage& m_Message;
    CAddressSpace m_Space;
    Direction m_Direction;
    // Must stay declared before m_FirstData, whose initialiser reads it.
    uint32_t m_FirstAddress;
    uint32_t m_FirstData;
};

// The header's global offset is the only address, counted in units of `offsetUnit` bytes, which is
// why a header is compulsory and no address registers are expected.
void TransferBlock(const SEnvironment& environment, SMessage& message, Direction direction, uint32_t offsetUnit)
{
    // By the message control: the low or the high half of a register, or 1, 2 or 4 registers.
    struct SShape {
        uint32_t FirstDword;
        uint32_t Dwords;
    };
    constexpr SShape kShapes[] = {{0, 4}, {4, 4}, {0, 8}, {0, 16}, {0, 32}};

    const uint32_t control = ControlOf(environment, message);
    if (control >= std::size(kShapes) || !message.HasHeader()) {
        Fail("a block message with control %u, or without a header", control);
    }
    const auto [first, count] = kShapes[control];
    // Half a register still occupies a whole one in the message: 4 dwords are rounded up to 8.
    CTransfer transfer(environment, message, direction, 0, AlignUp(count, kRegisterDwords) / kRegisterDwords);
    for (uint32_t i = 0; i < count; ++i) {
        // Dwords beyond the execution size take the enable bits of the lanes again from the start:
        // with 16 lanes, dword 20 follows lane 4. The high-half shape moves dwords 4 to 7 of the
        // register, yet its memory starts at the offset itself, since the address counts from i.
        if (message.IsEnabled((first + i) % std::max(message.ExecSize, kRegisterDwords))) {
            transfer.Move(ByteAddress(transfer.GlobalOffset(), offsetUnit, 4 * i), first + i);
        }
    }
}

// One block for each slot, or four consecutive ones; every register holds one block of both slots.
void TransferDualBlock(const SEnvironment& environment, SMessage& message, Direction direction)
{
    const uint32_t control = ControlOf(environment, message);
    if (control != 0 && control != 2) {
        Fail("a dual block message with control %u", control);
    }
    const uint32_t blocks = control == 0 ? 1 : 4;
    CTransfer transfer(environment, message, direction, 1, blocks);
    for (uint32_t block = 0; block < blocks; ++block) {
        for (uint32_t lane = 0; lane < kRegisterDwords; ++lane) {
            if (message.IsEnabled(lane)) {
                // Each slot's offset stands in the first dword of its half, 0 or 4. Lane 6 in
                // block 1 uses the offset in dword 4, adds 16 + 4 * 2 = 24 bytes and moves dword
                // 14 of the data.
                const SValue offset = transfer.Offset(lane / kBlockDwords * kBlockDwords);
                transfer.Move(ByteAddress(offset, kBlockBytes, block * kBlockBytes + 4 * (lane % kBlockDwords)),
                              block * kRegisterDwords + lane);
            }
        }
    }
}

// Each lane has an offset of its own. Addresses and data take the same number of registers, one
// for 8 lanes and two for 16.
void TransferScattered(const SEnvironment& environment, SMessage& message, Direction direction, uint32_t registers,
                       uint32_t offsetUnit, uint32_t size)
{
    CTransfer transfer(environment, message, direction, registers, registers);
    for (uint32_t lane = 0; lane < registers * kRegisterDwords; ++lane) {
        if (message.IsEnabled(lane)) {
            transfer.Move(ByteAddress(transfer.Offset(lane), offsetUnit), lane, size);
        }
    }
}

void TransferDwords(const SEnvironment& environment, SMessage& message, Direction direction)
{
    const uint32_t control = ControlOf(environment, message);
    if (control != 2 && control != 3) {
        Fail("a scattered message with control %u", control);
    }
    // Control 2 stands for 8 lanes and 3 for 16, so control - 1 is the number of registers.
    // Offsets count dwords here.
    TransferScattered(environment, message, direction, control - 1, 4, 4);
}

void TransferBytes(const SEnvironment& environment, SMessage& message, Direction direction)
{
    // Bit 0 selects 16 lanes, bit 1 must be clear, and the bits above hold the size as a power of
    // two, up to 4 bytes. Control 5 is thus 16 lanes of 2 bytes each.
    const uint32_t control = ControlOf(environment, message);
    if (Bit(control, 1) || control >> 2 > 2) {
        Fail("a byte scattered message with control %u", control);
    }
    TransferScattered(environment, message, direction, Bit(control, 0) ? 2 : 1, 1, 1u << (control >> 2));
}

// Welk's codes differ from the values of AtomicOperation, so they cannot be cast. The table has no
// operation without an operand, so OperandCount gives 1 or 2 for whatever is returned.
AtomicOperation DecodeWelkAtomic(uint32_t code)
{
    using enum AtomicOperation;
    constexpr std::pair<uint32_t, AtomicOperation> kOperations[] = {
        {0, Add},  {1, Subtract},   {4, UnsignedMin}, {5, UnsignedMax},      {6, Move}, {8, And}, {9, Or},
        {10, Xor}, {11, SignedMin}, {12, SignedMax},  {23, CompareAndWrite},
    };
    for (const auto& [known, operation] : kOperations) {
        if (known == code) {
            return operation;
        }
    }
    Fail("unknown atomic operation %u", code);
}

} // namespace

void ReadBlock(const SEnvironment& environment, SMessage& message)
{
    TransferBlock(environment, message, Direction::Read, kBlockBytes);
}

void ReadUnalignedBlock(const SEnvironment& environment, SMessage& message)
{
    TransferBlock(environment, message, Direction::Read, 1);
}

void WriteBlock(const SEnvironment& environment, SMessage& message)
{
    TransferBlock(environment, message, Direction::Write, kBlockBytes);
}

void ReadDualBlock(const SEnvironment& environment, SMessage& message)
{
    TransferDualBlock(environment, message, Direction::Read);
}

void WriteDualBlock(const SEnvironment& environment, SMessage& message)
{
    TransferDualBlock(environment, message, Direction::Write);
}

void ReadScatteredDwords(const SEnvironment& environment, SMessage& message)
{
    TransferDwords(environment, message, Direction::Read);
}

void WriteScatteredDwords(const SEnvironment& environment, SMessage& message)
{
    // Welk's memory fence is an acknowledged write to offset -1, where nothing lies.
    const bool isFence = environment.IsWelk() && Bit(message.Descriptor, 17) && message.In(1, 0) == SValue{UINT32_MAX};
    // A fence ends here: neither the binding nor the lengths are looked at, and no response is
    // written.
    if (!isFence) {
        TransferDwords(environment, message, Direction::Write);
    }
}

void ReadScatteredBytes(const SEnvironment& environment, SMessage& message)
{
    TransferBytes(environment, message, Direction::Read);
}

void WriteScatteredBytes(const SEnvironment& environment, SMessage& message)
{
    TransferBytes(environment, message, Direction::Write);
}

// Welk's atomics: a header, dword offsets, the operand, and last what compare-and-write compares with.
void UpdateScatteredDwords(const SEnvironment& environment, SMessage& message)
{
    const AtomicOperation operation = DecodeWelkAtomic(ControlOf(environment, message));
    // Register 2 holds the operand. For compare-and-write `last` is 3, the value to compare with;
    // for the others it is 2, so that both operands passed below come from the same register.
    const uint32_t last = 1 + OperandCount(operation);
    message.ExpectLengths(last + 1, 1);
    if (message.ExecSize > kRegisterDwords) {
        Fail("an atomic message has room for 8 channels only");
    }
    CAddressSpace space(environment, message);
    // Widened before it is multiplied: a global offset of 0x40000000 becomes 4 GiB and not 0.
    const uint64_t base = uint64_t{message.In(0, kGlobalOffsetDword).Require("the global offset")} * 4;
    // Lanes go one after the other, each storing before the next one loads. Two lanes that add 1
    // to the same dword holding 5 return 5 and 6 and leave 7.
    for (uint32_t lane = 0; lane < kRegisterDwords; ++lane) {
        if (message.IsEnabled(lane)) {
            const SValue address = ByteAddress(message.In(1, lane), 4, base);
            const SAtomicResult result =
                ApplyAtomic(operation, space.Load(address), message.In(last, lane), message.In(2, lane));
            space.Store(address, result.Stored);
            message.Out(0, lane, result.Returned);
        }
    }
}

} // namespace Host::Gpu
