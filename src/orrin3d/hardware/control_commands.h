// The commands that steer the command streamer and synchronise the pipeline, and the header of a batch.
#pragma once

#include "orrin3d/hardware/command.h"
#include "orrin3d/hardware/registers.h"

namespace Orrin3D {

// The values go unchanged into the four-bit Type field of BatchHeader, which starts out as
// Graphics, so a compute batch has to replace it.
enum class BatchType : uint32_t { Graphics = 3, Compute = 6 };

// Opens every batch. It is for the kernel-mode driver, not for the processor.
struct BatchHeader : CCommand<4> {
    static constexpr SField Signature = Bits(0, 15, 0);
    static constexpr SField Type = Bits(0, 19, 16);
    // Ten bits hold at most 1023, and Set silently cuts a larger value, so the caller has to stay
    // within that.
    static constexpr SField TailKilobytes = Bits(1, 9, 0); // the state area and one more
    static constexpr SField FlushesAfterWalker = Bit(2, 2);
    static constexpr SField Client = Bits(3, 12, 0);
    static constexpr SField UsesTags = Bit(3, 13);

    // Only the fixed fields are filled: word 0 becomes 0x00030AEB and word 3 becomes 0x2003. The
    // tail size and the walker flag stay zero until someone sets them.
    constexpr BatchHeader()
    {
        constexpr uint32_t kSignature = 0x0AEB;
        constexpr uint32_t kDirect3D10Client = 3;
        Set(Signature, kSignature);
        Set(Type, BatchType::Graphics);
        Set(Client, kDirect3D10Client);
        Set(UsesTags, true);
    }
};

// A no-op that can leave an identifier in a register, for a debugger to find.
struct MarkerCommand : CCommand<1> {
    // A default marker is all zero, the plain no-op. Leaving an identifier takes this bit as well
    // as the 22-bit value.
    static constexpr SField WritesIdentifier = Bit(0, 22);
    static constexpr SField Identifier = Bits(0, 21, 0);
};

struct ArbitrationCheckCommand : CCommand<1> {
    constexpr ArbitrationCheckCommand() : CCommand{ControlHeader(0x05, kWordCount)} {}
};

struct ArbitrationSwitchCommand : CCommand<1> {
    // Zero by default, so enabling takes an explicit Set.
    static constexpr SField Enable = Bit(0, 0);
    constexpr ArbitrationSwitchCommand() : CCommand{ControlHeader(0x08, kWordCount)} {}
};

struct BatchEndCommand : CCommand<1> {
    // A single word is shorter than the two that the length leaves out, so LengthOf gives 0 and
    // the whole command is 0x05000000.
    constexpr BatchEndCommand() : CCommand{ControlHeader(0x0A, kWordCount)} {}
};

// These numbers are stored as they are in a two-bit field. The value 1 has no name, and closing
// the gap would change the encoding.
enum class PredicateLoad : uint32_t { Keep = 0, Load = 2, LoadInverted = 3 };
enum class PredicateCombine : uint32_t { Set, And, Or, Xor };
enum class PredicateCompare : uint32_t { True, False, SourcesEqual, DeltasEqual };

struct PredicateCommand : CCommand<1> {
    static constexpr SField Load = Bits(0, 7, 6);
    static constexpr SField Combine = Bits(0, 4, 3);
    static constexpr SField Compare = Bits(0, 1, 0);
    // Keep, Set and True are all zero, so a default command carries exactly those three choices.
    constexpr PredicateCommand() : CCommand{ControlHeader(0x0C, kWordCount)} {}
};

struct TopologyFilterCommand : CCommand<1> {
    static constexpr SField Topology = Bits(0, 5, 0);
    constexpr TopologyFilterCommand() : CCommand{ControlHeader(0x0D, kWordCount)} {}
};

struct RangeCommand : CCommand<2> {
    static constexpr SField High = Bits(1, 28, 16);
    static constexpr SField Low = Bits(1, 13, 0);
    constexpr RangeCommand() : CCommand{ControlHeader(0x19, kWordCount)} {}
};

struct ValueStoreCommand : CCommand<5> {
    static constexpr SField UsesGlobalAddress = Bit(0, 22);
    // The field starts at bit 2, so the address has to be a multiple of four; its low two bits are
    // not stored.
    static constexpr SField Address = Bits(2, 31, 2);
    static constexpr SField ValueLow = Word(3);
    static constexpr SField ValueHigh = Word(4);
    // The global-address flag is part of the header from the start: five words give length 3, and
    // the word is 0x10400003. Word 1 has no field and stays zero.
    constexpr ValueStoreCommand() : CCommand{ControlHeader(0x20, kWordCount) | UsesGlobalAddress.Mask()} {}
};

struct RegisterLoadImmediateCommand : CCommand<3> {
    static constexpr SField Target = Bits(1, 31, 2);
    static constexpr SField Value = Word(2);
    constexpr explicit RegisterLoadImmediateCommand(Register target = {}, uint32_t value = 0)
        : CCommand{ControlHeader(0x22, kWordCount), 0, value}
    {
        // SetAligned keeps the byte offset in place: 0x2358 is stored as 0x2358, where a plain Set
        // would shift it to 0x8D60.
        SetAligned(Target, static_cast<uint32_t>(target));
    }
};

// Moves a word between a register and the memory that the tag names.
template <uint32_t Opcode>
struct RegisterTransferCommand : CCommand<3> {
    // Offsets are kept only up to bit 25 here, while the immediate load above keeps all the upper
    // bits.
    static constexpr SField RegisterOffset = Bits(1, 25, 2);
    static constexpr SField Address = Bits(2, 31, 2);
    constexpr explicit RegisterTransferCommand(Register which = {}) : CCommand{ControlHeader(Opcode, kWordCount)}
    {
        SetAligned(RegisterOffset, static_cast<uint32_t>(which));
    }
};
using RegisterStoreCommand = RegisterTransferCommand<0x24>;
using RegisterLoadFromMemoryCommand = RegisterTransferCommand<0x29>;

struct PerformanceReportCommand : CCommand<3> {
    static constexpr SField UsesGlobalAddress = Bit(1, 0);
    // The address needs 64-byte alignment, as the word's low bits are left to flags such as the
    // one above. Setting either field preserves the other.
    static constexpr SField Address = Bits(1, 31, 6);
    constexpr PerformanceReportCommand() : CCommand{ControlHeader(0x28, kWordCount)} {}
};

struct BatchBufferStartCommand : CCommand<2> {
    static constexpr SField Address = Bits(1, 31, 2);
    constexpr BatchBufferStartCommand() : CCommand{ControlHeader(0x31, kWordCount)} {}
};

// What a pipe control writes to its address once the work before it has finished.
enum class PostSyncOperation : uint32_t { None, WriteValue, WriteDepthCount, WriteTimestamp };

struct PipeControlCommand : CCommand<5> {
    static constexpr SField FlushDepthCache = Bit(1, 0);
    static constexpr SField StallAtScoreboard = Bit(1, 1);
    static constexpr SField InvalidateStateCache = Bit(1, 2);
    static constexpr SField InvalidateConstantCache = Bit(1, 3);
    static constexpr SField InvalidateVertexCache = Bit(1, 4);
    static constexpr SField FlushDataCache = Bit(1, 5);
    static constexpr SField InvalidateTextureCache = Bit(1, 10);
    static constexpr SField InvalidateInstructionCache = Bit(1, 11);
    static constexpr SField FlushRenderCache = Bit(1, 12);
    static constexpr SField DepthStall = Bit(1, 13);
    // Zero is None, so a default command writes nothing. The values to write are in words 3 and 4.
    static constexpr SField PostSync = Bits(1, 15, 14);
    static constexpr SField StreamerStall = Bit(1, 20);
    static constexpr SField RyssUsesGlobalAddress = Bit(1, 24);
    // The same choice sits in another word than the Ryss flag, so code that sets it has to pick
    // the field by device.
    static constexpr SField WelkUsesGlobalAddress = Bit(2, 2);
    static constexpr SField ValueLow = Word(3);
    static constexpr SField ValueHigh = Word(4);
    // This is a graphics pipeline command, not a control one, so its header is 0x7A000003. No
    // flush, invalidation or stall is requested until its bit is set.
    constexpr PipeControlCommand() : CCommand{PipelineHeader(CommandPipeline::Graphics, 2, 0, kWordCount)} {}
};

} // namespace Orrin3D
