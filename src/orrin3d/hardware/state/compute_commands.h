/*
 * Lays out, word by word, the commands and the descriptor that set up a compute kernel. The front
 * end command carries the thread limit, the scratch space and the URB share. The descriptor is
 * indirect state: it lies in memory, and the load command gives its place and length.
 */
#pragma once

#include "orrin3d/hardware/command.h"

namespace Orrin3D {

// Compute kernels run on the media pipeline.
struct MediaFrontEndCommand : CCommand<8> {
    static constexpr SField ScratchBase = Bits(1, 31, 10);
    static constexpr SField ScratchSize = Bits(1, 3, 0);
    // A count less one, so zero still stands for one thread.
    static constexpr SField MaxThreadsMinusOne = Bits(2, 31, 16);
    static constexpr SField UrbEntryCount = Bits(2, 15, 8);
    static constexpr SField BypassGateway = Bit(2, 6);
    static constexpr SField ComputeMode = Bit(2, 2);
    static constexpr SField UrbEntrySize = Bits(4, 31, 16);
    static constexpr SField ConstantAllocationMinusOne = Bits(4, 15, 0);
    constexpr MediaFrontEndCommand() : CCommand{PipelineHeader(CommandPipeline::Media, 0, 0x00, kWordCount)}
    {
        Set(BypassGateway, true);
        Set(ComputeMode, true);
    }
};

// Indirect state: all that the walker needs to know about a kernel.
struct InterfaceDescriptor : CCommand<8> {
    // The low six bits of the word are outside the field, so a kernel has to start at a multiple
    // of 64 bytes.
    static constexpr SField KernelStart = Bits(0, 31, 6);
    static constexpr SField SamplerPointer = Bits(2, 31, 5);
    static constexpr SField SamplerCount = Bits(2, 4, 2);
    static constexpr SField BindingTablePointer = Bits(3, 31, 5);
    static constexpr SField BindingTableCount = Bits(3, 4, 0);
    static constexpr SField ConstantReadLength = Bits(4, 31, 16);
    static constexpr SField ConstantReadOffset = Bits(4, 15, 0);
    static constexpr SField BarrierValue = Bits(5, 31, 24);
    static constexpr SField BarrierEnable = Bit(5, 21);
    // 32 KiB of shared memory is stored as 8.
    static constexpr SField SharedMemorySize = Bits(5, 20, 16); // In units of 4 KiB.
    static constexpr SField BarrierReturnByte = Bits(5, 15, 8);
    static constexpr SField ThreadsPerGroup = Bits(5, 7, 0);
    constexpr InterfaceDescriptor() { Set(BarrierReturnByte, 0xFF); }
};

struct InterfaceDescriptorLoadCommand : CCommand<4> {
    static constexpr SField Length = Word(2);
    static constexpr SField Pointer = Word(3);
    constexpr InterfaceDescriptorLoadCommand() : CCommand{PipelineHeader(CommandPipeline::Media, 0, 0x02, kWordCount)}
    {
        // Covers a single descriptor; loading several in a row takes a multiple of this.
        Set(Length, InterfaceDescriptor::kSize);
    }
};

} // namespace Orrin3D
